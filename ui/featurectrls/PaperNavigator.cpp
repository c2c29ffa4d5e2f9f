#include "PaperNavigator.h"

#include <algorithm>

#include "DataMgr.h"
#include "MailboxControls.h"

namespace Kzpf {
namespace {

constexpr int kStatusInfoItem = 31109;
constexpr int kGuidanceInfoItem = 31163;
constexpr UINT kFinishText = 31196;
constexpr DWORD kStepPicture = 31120;

void SetDirect(IDataMgr& data, const char* feature, const std::string& value) {
  data.SetValue(std::string(feature), value);
}

bool InMacroOf(IDataMgr& data, const char* macro, const char* feature, const std::string& value) {
  StringVector values;
  if (!data.EvaluateMacro(macro, feature, values)) return false;
  return std::find(values.begin(), values.end(), value) != values.end();
}

std::u16string Text(IDataMgr& data, UINT id) {
  std::u16string text;
  if (!data.LoadString(id, text)) text.clear();
  return text;
}

// 1, 2 or 3 by the name's "_StepN" end; 0 for another.
int StepOf(const std::string& name) {
  for (int step = 1; step <= 3; ++step) {
    const std::string end = "_Step" + std::to_string(step);
    if (name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0) return step;
  }
  return 0;
}

std::string Status(IDataMgr& data) { return ReadValue(data, "MFNaviStatus"); }

void ShowAndEnable(HWND window, bool on) {
  if (window == nullptr) return;
  ShowWindow(window, on ? SW_SHOW : SW_HIDE);
  EnableWindow(window, on ? TRUE : FALSE);
}

}  // namespace

std::string ObjectTypeOf(IDataMgr& data, const std::string& paper, const std::string& paperType, bool* viaRules) {
  if (viaRules != nullptr) *viaRules = false;
  if (InMacroOf(data, "@CM_PaperSize_CanSelectWhen_MFNavi_ObjectEnvelope", "MFNaviPaperSize", paper)) return "Envelope";
  if (InMacroOf(data, "@CM_PaperSize_CanSelectWhen_MFNavi_ObjectPostcard", "MFNaviPaperSize", paper)) return "Postcard";
  if (InMacroOf(data, "@CM_PaperSize_Fixed_CanOutput", "MFNaviPaperSize", paper)) {
    if (viaRules != nullptr) *viaRules = true;
    return "Other";
  }
  if (InMacroOf(data, "@CM_PaperType_CanSelectWhen_MFNavi_ObjectEnvelope", "MFNaviPaperType", paperType)) {
    return "Envelope";
  }
  if (InMacroOf(data, "@CM_PaperType_CanSelectWhen_MFNavi_ObjectPostcard", "MFNaviPaperType", paperType)) {
    return "Postcard";
  }
  return "Other";
}

void CenterTextVertically(HWND dialog, int id) {
  const HWND control = dialog != nullptr ? GetDlgItem(dialog, id) : nullptr;
  if (control == nullptr) return;
  RECT client{};
  GetClientRect(control, &client);
  WCHAR text[257] = {};
  GetWindowTextW(control, text, 257);
  HDC dc = GetDC(control);
  if (dc == nullptr) return;
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT measured = client;
  DrawTextW(dc, text, -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(control, dc);
  const int spare = (client.bottom - client.top) - (measured.bottom - measured.top);
  if (spare / 2 < 1) return;
  RECT window{};
  GetWindowRect(control, &window);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&window), 2);
  MoveWindow(control, window.left, window.top + spare / 2, window.right - window.left,
             window.bottom - window.top - spare, FALSE);
}

// ---- The dialog -------------------------------------------------------------------

INT_PTR CDlgMFNavi::OnInitDialog(CMsgInfo& msg) {
  IDataMgr& data = *GetDataMgr();
  std::string paper = ReadValue(data, "OutputPaperSize");
  const std::string bin = ReadValue(data, "InputBin");
  if (paper == "SameAsPaperSize") paper = ReadValue(data, "PaperSize");
  SetDirect(data, "MFNaviPaperSize", paper);
  const std::string paperType = ReadValue(data, bin != "Bypass" ? "PaperType" : "BypassPaperType");
  SetDirect(data, "MFNaviPaperType", paperType);
  SetDirect(data, "MFNaviSourceTray", bin != "Bypass" ? "Tray1" : "Bypass");
  const std::string feed = ReadValue(data, "pfsst_FeedDirection") == "LR" ? "Landscape" : "Portrait";
  SetDirect(data, "BypassFeedOrienation", feed);
  SetDirect(data, "TrayFeedOrienation", feed);
  SetDirect(data, "MFNaviStatus", "page1");
  bool viaRules = false;
  const std::string object = ObjectTypeOf(data, paper, paperType, &viaRules);
  if (viaRules) {
    data.ChangeOption(std::string("MFNaviObjectType"), object, data.GetCstHandler(), GetHwnd());
  } else {
    SetDirect(data, "MFNaviObjectType", object);
  }
  return CDspDlg::OnInitDialog(msg);
}

INT_PTR CDlgMFNavi::OnOK(CMsgInfo& msg) {
  IDataMgr& data = *GetDataMgr();
  ICstHandler* handler = data.GetCstHandler();
  const std::string paper = ReadValue(data, "MFNaviPaperSize");
  const std::string paperType = ReadValue(data, "MFNaviPaperType");
  const std::string tray = ReadValue(data, "MFNaviSourceTray");
  data.ChangeOptionSilently(std::string("InputBin"), tray, handler);
  data.ChangeOptionSilently(std::string(tray != "Bypass" ? "PaperType" : "BypassPaperType"), paperType, handler);
  if (paper != "SpecifySize") {
    data.ChangeOptionSilently(std::string("PaperSize"), paper, handler);
    data.ChangeOptionSilently(std::string("OutputPaperSize"), paper, handler);
  } else {
    data.ChangeOptionSilently(std::string("PaperSize"), std::string("SpecifySize"), handler);
    data.ChangeOptionSilently(std::string("OutputPaperSize"), std::string("SameAsPaperSize"), handler);
  }
  if (Status(data) == "page3") SetDirect(data, "MFNaviStatus", "page0");
  return CDspDlg::OnOK(msg);
}

INT_PTR CDlgMFNavi::OnCancel(CMsgInfo& msg) {
  SetDirect(*GetDataMgr(), "MFNaviStatus", "page0");
  return CDspDlg::OnCancel(msg);
}

// ---- Buttons ----------------------------------------------------------------------

LRESULT CButton_MFNaviNext::OnCommand(CMsgInfo& msg) {
  IDataMgr& data = GetDataMgr();
  const std::string status = Status(data);
  if (status == "page1") {
    SetDirect(data, "MFNaviStatus", "page2");
  } else if (status == "page2") {
    StringVector guidance;
    if (data.EvaluateMacro("@CM_MFNaviGuidance_SelectWhen_StatusPage3", "MFNaviPaperSize", guidance) &&
        guidance.size() == 1) {
      SetDirect(data, "MFNaviGuidance", guidance.front());
    }
    data.ChangeOptionSilently(std::string("MFNaviStatus"), std::string("page3"), data.GetCstHandler());
  }
  msg.PostRefresh();
  return CButton::OnCommand(msg);
}

LRESULT CButton_MFNaviBack::OnCommand(CMsgInfo& msg) {
  IDataMgr& data = GetDataMgr();
  const std::string status = Status(data);
  if (status == "page2") SetDirect(data, "MFNaviStatus", "page1");
  if (status == "page3") SetDirect(data, "MFNaviStatus", "page2");
  msg.PostRefresh();
  return CButton::OnCommand(msg);
}

void CButton_MFNaviBack::Refresh() {
  const HWND window = GetControlWindow();
  const int state = GetState(window);
  if (window != nullptr && GetFocus() == window && (state == kStateDisabled || state == kStateHidden) &&
      GetDialogWindow() != nullptr) {
    SendMessageW(GetDialogWindow(), WM_NEXTDLGCTL, 0, FALSE);
  }
  CButton::Refresh();
}

std::u16string CButton_MFNaviOk::GetDisplayText() { return Text(GetDataMgr(), kFinishText); }

LRESULT CButton_MFNaviOk::InitControl(CMsgInfo& msg) {
  const LRESULT result = CButton::InitControl(msg);
  if (GetControlWindow() != nullptr) SetWindowTextW(GetControlWindow(), GetDisplayText().c_str());
  if (Status(GetDataMgr()) == "page1") ShowAndEnable(GetControlWindow(), false);
  return result;
}

LRESULT CButton_MFNaviOk::Update(CMsgInfo&) {
  ShowAndEnable(GetControlWindow(), Status(GetDataMgr()) == "page3");
  return 0;
}

LRESULT CRadioButtons_ObjectType::OnCommand(CMsgInfo& msg) {
  msg.PostRefresh();
  return CRadioButtons::OnCommand(msg);
}

// ---- Pictures ---------------------------------------------------------------------

LRESULT CBitmapCtrl_ObjectType::Update(CMsgInfo& msg) {
  CBitmapCtrl::Update(msg);
  Refresh();
  if (GetControlWindow() != nullptr) RedrawWindow(GetControlWindow(), nullptr, nullptr, RDW_INVALIDATE);
  return 1;
}

LRESULT CBitmapCtrl_GuidanceBitmap::Update(CMsgInfo& msg) {
  CBitmapCtrl::Update(msg);
  Refresh();
  if (GetControlWindow() != nullptr) RedrawWindow(GetControlWindow(), nullptr, nullptr, RDW_INVALIDATE);
  return 1;
}

CBitmapCtrl_StatusStep::CBitmapCtrl_StatusStep(CControlUIState& ui, IDataMgr& data, HWND dialog,
                                               const std::string& name)
    : CBitmapCtrl(ui, data, dialog, name) {
  static constexpr int kStepTextItems[] = {0, 31103, 31105, 31107};
  const int textItem = kStepTextItems[StepOf(name)];
  std::u16string layouts;
  data.GetResourceDllName("Layout", layouts);
  const HMODULE module = data.LoadModule(layouts, kStepPicture, RT_BITMAP, 0);
  const HWND text = dialog != nullptr && textItem != 0 ? GetDlgItem(dialog, textItem) : nullptr;
  if (module == nullptr || text == nullptr || GetControlWindow() == nullptr) return;
  auto bitmap = static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(kStepPicture), IMAGE_BITMAP, 0, 0, 0));
  if (bitmap == nullptr) return;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  DeleteObject(bitmap);
  RECT rect{};
  GetWindowRect(GetControlWindow(), &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  MoveWindow(text, rect.left + 3, rect.top, std::max<LONG>(0, info.bmWidth - 21), info.bmHeight, FALSE);
}

LRESULT CBitmapCtrl_StatusStep::Update(CMsgInfo& msg) {
  CBitmapCtrl::Update(msg);
  if (GetControlWindow() != nullptr) RedrawWindow(GetControlWindow(), nullptr, nullptr, RDW_INVALIDATE);
  return 1;
}

// ---- Texts ------------------------------------------------------------------------

CStaticText_StatusStep::CStaticText_StatusStep(CControlUIState& ui, IDataMgr& data, HWND dialog,
                                               const std::string& name, const std::string& ownerName, int textKind)
    : CStaticText(ui, data, dialog, name, ownerName, textKind) {
  static constexpr UINT kStepTexts[] = {0, 31117, 31118, 31119};
  text_ = Text(data, kStepTexts[StepOf(name)]);
}

LRESULT CStaticText_StatusStep::InitControl(CMsgInfo&) {
  if (GetControlWindow() != nullptr) SetWindowTextW(GetControlWindow(), text_.c_str());
  CenterTextVertically(GetDialogWindow(), GetControlID());
  return 1;
}

LRESULT CStaticText_StatusStep::Update(CMsgInfo&) {
  CenterTextVertically(GetDialogWindow(), GetControlID());
  if (GetControlWindow() != nullptr) InvalidateRect(GetControlWindow(), nullptr, TRUE);
  return 1;
}

LRESULT CStaticText_StatusStep::OnCtlColorStatic(CMsgInfo& msg) {
  auto dc = reinterpret_cast<HDC>(msg.wParam);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
}

CStaticText_StatusText::~CStaticText_StatusText() {
  if (brush_ != nullptr) DeleteObject(brush_);
}

LRESULT CStaticText_StatusText::InitControl(CMsgInfo&) {
  if (brush_ == nullptr) brush_ = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  if (GetControlID() == kStatusInfoItem && GetControlWindow() != nullptr) {
    SetWindowTextW(GetControlWindow(), Text(GetDataMgr(), 31114).c_str());
    CenterTextVertically(GetDialogWindow(), GetControlID());
  }
  return 1;
}

LRESULT CStaticText_StatusText::Update(CMsgInfo&) {
  if (GetControlID() != kStatusInfoItem || GetControlWindow() == nullptr) return 1;
  const std::string status = Status(GetDataMgr());
  const UINT id = status == "page1" ? 31114 : status == "page2" ? 31115 : status == "page3" ? 31116 : 0;
  SetWindowTextW(GetControlWindow(), id != 0 ? Text(GetDataMgr(), id).c_str() : u"");
  return 1;
}

LRESULT CStaticText_StatusText::OnCtlColorStatic(CMsgInfo& msg) {
  auto dc = reinterpret_cast<HDC>(msg.wParam);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkMode(dc, TRANSPARENT);
  return reinterpret_cast<LRESULT>(brush_);
}

LRESULT CStaticText_GuidanceText::InitControl(CMsgInfo&) {
  if (brush_ == nullptr) brush_ = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  if (Status(GetDataMgr()) == "page1") ShowAndEnable(GetControlWindow(), false);
  return 1;
}

LRESULT CStaticText_GuidanceText::Update(CMsgInfo&) {
  IDataMgr& data = GetDataMgr();
  if (Status(data) != "page3") {
    ShowAndEnable(GetControlWindow(), false);
    return 1;
  }
  if (GetControlID() == kGuidanceInfoItem && GetControlWindow() != nullptr) {
    std::u16string name;
    if (!data.GetOptionDisplayName(std::string("MFNaviGuidance"), ReadValue(data, "MFNaviGuidance"), name)) {
      name.clear();
    }
    SetWindowTextW(GetControlWindow(), name.c_str());
  }
  ShowAndEnable(GetControlWindow(), true);
  return 1;
}

}  // namespace Kzpf
