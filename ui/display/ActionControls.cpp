/*
 * Turns clicks and timer ticks on a few driver tab controls into actions outside the settings: a
 * web page, a status program, a picture that follows the printer's link. The status button either
 * starts the bidirectional program or asks the device for its address, has it checked and built
 * into an http address, and only then calls the shell. The link picture reads a per-user registry
 * value on a timer and keeps the last state, so that it redraws only on a change. The remaining
 * controls adjust their position, visibility or defaults before handing over to their base class.
 */
#include "ActionControls.h"

#include <algorithm>
#include <cstdlib>

#include "AdcRetrieval.h"
#include "BidiProgram.h"
#include "DataMgr.h"
#include "DeviceModelMgr.h"
#include "DxdSingleton.h"
#include "JobTypeCheck.h"
#include "KzText.h"
#include "UserRegistry.h"
#include "qvplat/host_names.h"
#include "qvplat/text.h"
#include "win/shellapi.h"

namespace Kzpf {
namespace {

// A failed read gives an empty string, so a missing setting simply matches none of the option
// names it is compared with.
std::string ReadActionSetting(IDataMgr& data, const char* feature) {
  std::string value;
  if (FAILED(data.GetValue(std::string(feature), value))) value.clear();
  return value;
}

void OpenInShell(const std::u16string& address) {
  ShellExecuteW(nullptr, reinterpret_cast<LPCWSTR>(u"open"), reinterpret_cast<LPCWSTR>(address.c_str()),
                reinterpret_cast<LPCWSTR>(u""), reinterpret_cast<LPCWSTR>(u""), SW_SHOW);
}

// The shift below a missing finisher onto the window (and, given, its title).
void ShiftWithoutFinisher(CCtrlBase& control, bool title) {
  POINT shift{};
  // False means that no shift applies, and both windows stay where the layout put them.
  if (!GetLayoutShiftWithoutFinisher(control.GetDataMgr(), shift)) return;
  if (control.GetControlWindow() != nullptr) control.MoveByFontUnits(shift, control.GetControlWindow());
  if (title && control.GetTitleWindow() != nullptr) control.MoveByFontUnits(shift, control.GetTitleWindow());
}

}  // namespace

std::optional<std::u16string> PrinterWebPageAddress(std::u16string_view host) {
  std::u16string_view bare = host;
  if (bare.size() >= 2 && bare.front() == u'[' && bare.back() == u']') {
    bare = bare.substr(1, bare.size() - 2);
    if (!qvplat::IsIpv6Literal(bare)) return std::nullopt;
  }
  if (qvplat::IsIpv6Literal(bare)) return u"http://[" + std::u16string(bare) + u"]/";
  if (qvplat::IsIpv4Literal(bare) || qvplat::IsHostName(bare)) return u"http://" + std::u16string(bare) + u"/";
  return std::nullopt;
}

bool IsWebAddress(std::u16string_view address) {
  auto startsWith = [&](std::u16string_view scheme) {
    if (address.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
      char16_t c = address[i];
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  // The number is both the scheme's length and the verdict: 0 stands for neither scheme.
  const size_t start = startsWith(u"https://") ? 8 : startsWith(u"http://") ? 7 : 0;
  if (start == 0) return false;
  // A host must follow, and nothing the shell could take for something else.
  const std::u16string_view rest = address.substr(start);
  const size_t hostEnd = std::min(rest.find_first_of(u"/?#"), rest.size());
  if (hostEnd == 0) return false;
  return std::none_of(address.begin(), address.end(), [](char16_t c) { return c <= u' ' || c == u'"' || c == 0x7F; });
}

// ---- Printer status -----------------------------------------------------------

LRESULT CButton_PrinterStatus::OnCommand(CMsgInfo& msg) {
  // The outcome of either action is not passed on; the base class handles the click whether or not
  // something opened.
  if (GetFeatureName() == "InvokeBidi") {
    StartStatusProgram();
  } else {
    OpenPrinterWebPage();
  }
  if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
  return CButton::OnCommand(msg);
}

// The device's address, as the device-configuration library reports it
// for the printer's port (or the address the settings name): the retrieval
// that only asks for the address applies nothing.
bool CButton_PrinterStatus::GetDeviceAddress(std::u16string& host) {
  // The retrieval needs a device model manager, and host is written only when an address was
  // found.
  if (GetDataMgr().GetDeviceModelMgr() == nullptr) return false;
  CADCInfomationControl retrieval(GetDialogWindow(), GetDataMgr());
  std::string address;
  if (retrieval.Retrieve(2, &address) != kAdcOk || address.empty()) return false;
  host = qvplat::FromAnsi(address);
  return true;
}

bool CButton_PrinterStatus::OpenPrinterWebPage() {
  // A printer the local back end serves has no web page: its status
  // monitor shows it instead.
  if (IDeviceModelMgr* manager = GetDataMgr().GetDeviceModelMgr()) {
    CADCInfomationControl retrieval(GetDialogWindow(), manager);
    if (retrieval.UsesLocalAdc()) return LaunchLocalStatusMonitor(*manager);
  }
  std::u16string host;
  if (!GetDeviceAddress(host)) return false;
  // What the device reported is passed on only in the form built here; a reply that is not a plain
  // host ends without a call to the shell.
  const std::optional<std::u16string> address = PrinterWebPageAddress(host);
  if (!address) return false;
  OpenInShell(*address);
  return true;
}

bool CButton_PrinterStatus::StartStatusProgram() { return StartBidiStatusProgram(GetDataMgr()); }

bool StartBidiStatusProgram(IDataMgr& data) {
  IDeviceModelMgr* manager = data.GetDeviceModelMgr();
  CBidiExe program;
  // The order matters: the program is executed only after it was initialised from an existing
  // manager.
  return manager != nullptr && program.Initialize(*manager) && program.Execute(true);
}

LRESULT CButton_ExecuteWebSite::OnCommand(CMsgInfo&) {
  std::u16string site;
  if (GetDataMgr().LoadString(8311, site) && IsWebAddress(site)) OpenInShell(site);
  return 1;
}

// ---- Pictures -----------------------------------------------------------------

LRESULT CActionBitmap_Corporation::InitControl(CMsgInfo& msg) {
  const LRESULT result = Update(msg);
  const int32_t id = GetBitmapID();
  HMODULE module = GetBitmapModule(id);
  // The picture is loaded only to be measured and is deleted at once. SWP_NOMOVE makes the two
  // zero coordinates meaningless, so the window changes its size but not its place.
  if (HBITMAP bitmap = module != nullptr ? LoadBitmapResource(module, id) : nullptr) {
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    DeleteObject(bitmap);
    if (GetControlWindow() != nullptr) {
      SetWindowPos(GetControlWindow(), nullptr, 0, 0, info.bmWidth, info.bmHeight, SWP_NOMOVE | SWP_NOZORDER);
    }
  }
  return result;
}

bool CActionBitmap_Corporation::OnLButtonDown(CMsgInfo&) {
  std::u16string site;
  if (GetDataMgr().LoadString(8311, site) && !site.empty()) OpenInShell(site);
  return true;
}

// The timer belongs to the window, which may already be destroyed, and its timer with it, when
// this object goes.
CActionBitmap_BidiLink::~CActionBitmap_BidiLink() {
  if (polling_ && GetControlWindow() != nullptr && IsWindow(GetControlWindow())) {
    KillTimer(GetControlWindow(), kTimerId);
  }
}

bool CActionBitmap_BidiLink::Init(CToolTip* toolTip) {
  if (ReadActionSetting(GetDataMgr(), "BiDirectionalCommunication") == "On" && !polling_ && GetControlWindow() != nullptr) {
    // The flag records whether the timer really started. Nothing here reads the link before the
    // first tick, so the picture stays hidden until then.
    polling_ = SetTimer(GetControlWindow(), kTimerId, kPollMs, nullptr) != 0;
  }
  return CCtrlBase::Init(toolTip);
}

void CActionBitmap_BidiLink::ShowForState() {
  const HWND window = GetControlWindow();
  if (window == nullptr) return;
  ShowWindow(window, linkState_ == 1 ? SW_SHOW : SW_HIDE);
  EnableWindow(window, linkState_ == 1);
}

LRESULT CActionBitmap_BidiLink::Update(CMsgInfo& msg) {
  CBitmapCtrl::Update(msg);
  // This follows the base update so that the link state has the last word on visibility.
  ShowForState();
  return 1;
}

bool CActionBitmap_BidiLink::PollLinkState() {
  IDataMgr& data = GetDataMgr();
  const HANDLE printer = data.GetPrinterHandle();
  DWORD state = 0;
  // A value that cannot be read counts as 0, no link, so the picture disappears when the entry
  // does.
  if (!ReadUserPrinterDword(printer, GetDriverRegKeyPath(printer), u"Printer Bidi", u"BidiLink", &state)) state = 0;
  if (state == linkState_) return false;
  linkState_ = state;
  return true;
}

LRESULT CActionBitmap_BidiLink::OnMessage(CMsgInfo& msg) {
  if (polling_ && msg.message == WM_TIMER && msg.wParam == kTimerId) {
    // Only the picture follows the link: a refresh of the whole display
    // would mark the sheet changed every five seconds.
    if (PollLinkState()) {
      ShowForState();
      Redraw();
    }
    return 0;
  }
  return CActionBitmap::OnMessage(msg);
}

bool CActionBitmap_BidiLink::OnLButtonDown(CMsgInfo&) {
  StartBidiStatusProgram(GetDataMgr());
  return true;
}

// ---- Controls that move without a finisher ------------------------------------

bool CComboBox_OutputMethod::Init(CToolTip* toolTip) {
  ShiftWithoutFinisher(*this, true);
  // An unavailable control is hidden and reports false without the base initialisation.
  if (!IsAvailable()) {
    SetDisplayState(kStateHidden);
    return false;
  }
  return CComboBox::Init(toolTip);
}

bool CBitmapCtrl_OutputColor::Init(CToolTip* toolTip) {
  ShiftWithoutFinisher(*this, false);
  return CCtrlBase::Init(toolTip);
}

bool CBitmapCtrl_Favorites::Init(CToolTip* toolTip) {
  ShiftWithoutFinisher(*this, false);
  if (!IsAvailable()) {
    SetDisplayState(kStateHidden);
    return false;
  }
  return CCtrlBase::Init(toolTip);
}

// The two tests overlap on purpose of the data: "PCL" and "RHDL" clear the selected favourite's
// name and run the special function, "KOVA" clears the name but takes the button's ordinary
// defaults, "PS" runs the special function and keeps the name, and other values take the ordinary
// defaults alone.
bool CButton_DefaultPaperOutput::ExecuteDefault() {
  const std::string pdl = ReadActionSetting(GetDataMgr(), "PDLKind");
  if (pdl == "PCL" || pdl == "KOVA" || pdl == "RHDL") {
    GetDataMgr().SetValue(std::string("FavoriteCurrentSelName"), std::u16string());
  }
  if (pdl == "PS" || pdl == "PCL" || pdl == "RHDL") return ExecuteDefaultFuncID1646();
  return CButton::ExecuteDefault();
}

}  // namespace Kzpf
