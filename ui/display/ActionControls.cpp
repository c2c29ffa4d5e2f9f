#include "ActionControls.h"

#include <algorithm>
#include <cstdlib>

#include "DataMgr.h"
#include "DxdSingleton.h"
#include "JobTypeCheck.h"
#include "KzText.h"
#include "UserRegistry.h"
#include "win/shellapi.h"

namespace Kzpf {
namespace {

std::string ReadActionSetting(IDataMgr& data, const char* feature) {
  std::string value;
  if (FAILED(data.GetValue(std::string(feature), value))) value.clear();
  return value;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(char16_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

bool IsIpv4(std::u16string_view text) {
  int parts = 0;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t dot = std::min(text.find(u'.', at), text.size());
    const std::u16string_view part = text.substr(at, dot - at);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), IsDigit)) return false;
    int value = 0;
    for (char16_t c : part) value = value * 10 + (c - u'0');
    if (value > 255) return false;
    ++parts;
    at = dot + 1;
    if (dot == text.size()) break;
  }
  return parts == 4;
}

// Eight groups of up to four hex digits, "::" once for a run of zeros, an
// IPv4 tail allowed; no zone.
bool IsIpv6(std::u16string_view text) {
  if (text.size() < 2 || text.size() > 45) return false;
  const size_t gap = text.find(u"::");
  if (gap != std::u16string_view::npos && text.find(u"::", gap + 1) != std::u16string_view::npos) return false;
  int groups = 0;
  auto count = [&](std::u16string_view side, bool last) {
    if (side.empty()) return true;
    size_t at = 0;
    while (true) {
      const size_t colon = std::min(side.find(u':', at), side.size());
      const std::u16string_view group = side.substr(at, colon - at);
      if (last && colon == side.size() && group.find(u'.') != std::u16string_view::npos) {
        if (!IsIpv4(group)) return false;
        groups += 2;
        return true;
      }
      if (group.empty() || group.size() > 4 || !std::all_of(group.begin(), group.end(), IsHexDigit)) return false;
      ++groups;
      if (colon == side.size()) return true;
      at = colon + 1;
    }
  };
  if (gap == std::u16string_view::npos) return count(text, true) && groups == 8;
  return count(text.substr(0, gap), false) && count(text.substr(gap + 2), true) && groups < 8;
}

// Labels of letters, digits and "-", none empty, none beginning or ending
// with "-", at most 63 characters each and 253 in all.
bool IsHostName(std::u16string_view text) {
  if (text.empty() || text.size() > 253) return false;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t dot = std::min(text.find(u'.', at), text.size());
    const std::u16string_view label = text.substr(at, dot - at);
    if (label.empty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-') return false;
    for (char16_t c : label) {
      if (!IsDigit(c) && !(c >= u'a' && c <= u'z') && !(c >= u'A' && c <= u'Z') && c != u'-') return false;
    }
    if (dot == text.size()) break;
    at = dot + 1;
  }
  return true;
}

void OpenInShell(const std::u16string& address) {
  ShellExecuteW(nullptr, reinterpret_cast<LPCWSTR>(u"open"), reinterpret_cast<LPCWSTR>(address.c_str()),
                reinterpret_cast<LPCWSTR>(u""), reinterpret_cast<LPCWSTR>(u""), SW_SHOW);
}

// The shift below a missing finisher onto the window (and, given, its title).
void ShiftWithoutFinisher(CCtrlBase& control, bool title) {
  POINT shift{};
  if (!GetLayoutShiftWithoutFinisher(control.GetDataMgr(), shift)) return;
  if (control.GetControlWindow() != nullptr) control.MoveByFontUnits(shift, control.GetControlWindow());
  if (title && control.GetTitleWindow() != nullptr) control.MoveByFontUnits(shift, control.GetTitleWindow());
}

}  // namespace

std::optional<std::u16string> PrinterWebPageAddress(std::u16string_view host) {
  std::u16string_view bare = host;
  if (bare.size() >= 2 && bare.front() == u'[' && bare.back() == u']') {
    bare = bare.substr(1, bare.size() - 2);
    if (!IsIpv6(bare)) return std::nullopt;
  }
  if (IsIpv6(bare)) return u"http://[" + std::u16string(bare) + u"]/";
  if (IsIpv4(bare) || IsHostName(bare)) return u"http://" + std::u16string(bare) + u"/";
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
  if (GetFeatureName() == "InvokeBidi") {
    StartStatusProgram();
  } else {
    OpenPrinterWebPage();
  }
  if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
  return CButton::OnCommand(msg);
}

// The device's address comes with the device-configuration retrieval, which
// this driver does not have yet: no address, no page.
bool CButton_PrinterStatus::GetDeviceAddress(std::u16string&) { return false; }

bool CButton_PrinterStatus::OpenPrinterWebPage() {
  std::u16string host;
  if (!GetDeviceAddress(host)) return false;
  const std::optional<std::u16string> address = PrinterWebPageAddress(host);
  if (!address) return false;
  OpenInShell(*address);
  return true;
}

// The printer's bidirectional status program is not part of this driver yet.
bool CButton_PrinterStatus::StartStatusProgram() { return false; }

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

CActionBitmap_BidiLink::~CActionBitmap_BidiLink() {
  if (polling_ && GetControlWindow() != nullptr && IsWindow(GetControlWindow())) {
    KillTimer(GetControlWindow(), kTimerId);
  }
}

bool CActionBitmap_BidiLink::Init(CToolTip* toolTip) {
  if (ReadActionSetting(GetDataMgr(), "BiDirectionalCommunication") == "On" && !polling_ && GetControlWindow() != nullptr) {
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
  ShowForState();
  return 1;
}

bool CActionBitmap_BidiLink::PollLinkState() {
  IDataMgr& data = GetDataMgr();
  const HANDLE printer = data.GetPrinterHandle();
  DWORD state = 0;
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

bool CActionBitmap_BidiLink::OnLButtonDown(CMsgInfo&) { return true; }

// ---- Controls that move without a finisher ------------------------------------

bool CComboBox_OutputMethod::Init(CToolTip* toolTip) {
  ShiftWithoutFinisher(*this, true);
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

bool CButton_DefaultPaperOutput::ExecuteDefault() {
  const std::string pdl = ReadActionSetting(GetDataMgr(), "PDLKind");
  if (pdl == "PCL" || pdl == "KOVA" || pdl == "RHDL") {
    GetDataMgr().SetValue(std::string("FavoriteCurrentSelName"), std::u16string());
  }
  if (pdl == "PS" || pdl == "PCL" || pdl == "RHDL") return ExecuteDefaultFuncID1646();
  return CButton::ExecuteDefault();
}

}  // namespace Kzpf
