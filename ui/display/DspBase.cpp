/*
 * Ties one layout entry to a live dialog: window messages enter at DspPageProc or DspDialogProc,
 * which recover the display from the window and hand a CMsgInfo to OnMessage. From there a message
 * either goes to a single control, found by window or id, or runs over the whole control list, as
 * a refresh does. The window must be attached before the controls are created, because they are
 * made with its handle and given the tool tip that attaching creates. Settings live in the data
 * manager, so a refresh settles the constraints there before the controls update.
 */
#include "DspBase.h"

#include "CtrCreator.h"
#include "qvplat/guard.h"
#include "win/commctrl.h"
#include "win/shellapi.h"

namespace Kzpf {

bool CDspBase::IsToolTipEnabled() {
  std::string value;
  // A setting that cannot be read counts as on, and the comparison is exact: "Off" disables tool
  // tips, "off" or an empty value does not.
  if (FAILED(data_->GetValue(std::string("pfsst_UseToolTip"), value))) return true;
  return value != "Off";
}

std::u16string LayoutTitle(IDataMgr& data, const std::string& name) {
  std::u16string library, text;
  DWORD id = 0;
  // "Title" is asked only when the "Name" look-up itself fails; a "Name" found with id 0 ends in
  // an empty title.
  if ((data.GetLayoutResource(name, "Name", library, id) || data.GetLayoutResource(name, "Title", library, id)) &&
      id != 0) {
    if (!data.LoadString(library, id, text)) {
      std::u16string libraries;
      data.GetResourceDllName("String", libraries);
      if (!data.LoadString(libraries, id, text)) text.clear();
    }
  }
  return text;
}

CDspBasic::CDspBasic(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
    : CDspBase(session, data, name, mayChange) {
  std::u16string library;
  DWORD id = 0;
  if (data->GetLayoutResource(name, "Resource", library, id)) resourceId_ = id;
  std::string topic;
  data->GetLayoutAttrID(topic, "*HelpTopic:", name);
  helpTopic_ = topic;
  title_ = LayoutTitle(*data, name);
}

CDspBasic::~CDspBasic() { controls_.clear(); }

void CDspBasic::AddControl(std::unique_ptr<CCtrlBase> control) {
  if (control == nullptr) return;
  // Init gets a null tip when the control wants none or when no tip window exists yet, so
  // AttachWindow has to run before controls are added.
  CToolTip* tip = control->IsToolTipEnabled() && toolTip_.GetWindow() != nullptr ? &toolTip_ : nullptr;
  if (!control->Init(tip)) return;
  controls_.push_back(std::move(control));
}

bool CDspBasic::AttachWindow(HWND window) {
  window_ = window;
  // The window stores a bare pointer, so the display has to outlive the window; otherwise later
  // messages would reach a deleted object.
  SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(this));
  return toolTip_.Create(window, 256);
}

INT_PTR CDspBasic::OnMessage(CMsgInfo& msg) {
  switch (msg.message) {
    case WM_DESTROY: return OnDestroy(msg);
    case WM_DRAWITEM: return OnDrawItem(msg);
    case WM_NOTIFY: return OnNotify(msg);
    case WM_HELP: return OnHelp(msg);
    case WM_CONTEXTMENU: return OnContextMenu(msg);
    case WM_COMMAND: OnCommand(msg); return 0;
    case WM_HSCROLL: OnHScroll(msg); return 0;
    case WM_CTLCOLORSTATIC: return OnCtlColorStatic(msg);
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED:
    case WM_APP_REFRESH: return UpdateControls(msg);
    case WM_APP_HOTKEYTABLE: UpdateHotKeyTable(msg); return 0;
    default: return 0;
  }
}

INT_PTR CDspBasic::UpdateControls(CMsgInfo& msg) {
  // The levels must be current before the first control updates. The results are OR-ed, so one
  // reported change is enough, yet every control is still updated.
  GetDataMgr()->UpdateConstraintLevels();
  INT_PTR changed = 0;
  for (auto& control : controls_) changed |= control->Update(msg);
  return changed;
}

INT_PTR CDspBasic::UpdateHotKeyTable(CMsgInfo&) {
  std::string table;
  // The strings are joined in control order without a separator, and the result replaces the whole
  // stored table.
  for (auto& control : controls_) table += control->GetHotKeys();
  GetDataMgr()->SetValue(std::string("HotKeyTable"), table);
  return 1;
}

INT_PTR CDspBasic::OnNotify(CMsgInfo& msg) {
  const UINT code = msg.message == WM_NOTIFY && msg.lParam != 0 ? reinterpret_cast<const NMHDR*>(msg.lParam)->code : 0;
  switch (code) {
    case NM_CLICK: return OnClick(msg);
    case NM_DBLCLK: return OnDblClk(msg);
    case LVN_ITEMCHANGED: return OnItemChanged(msg);
    case LVN_KEYDOWN: return OnKeyDown(msg);
    case TTN_GETDISPINFOW: return OnGetDispInfo(msg);
    case UDN_DELTAPOS: return OnDeltaPos(msg);
    case DTN_DATETIMECHANGE: return OnDateTimeChange(msg);
    default: return 0;
  }
}

INT_PTR CDspBasic::OnDrawItem(CMsgInfo& msg) {
  CCtrlBase* control = FindControlForMessage(msg);
  return control ? control->OnDrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(msg.lParam)) : 0;
}

#define KZPF_FORWARD(Display, Control)                  \
  INT_PTR CDspBasic::Display(CMsgInfo& msg) {           \
    CCtrlBase* control = FindControlForMessage(msg);    \
    return control ? control->Control(msg) : 0;         \
  }
KZPF_FORWARD(OnCommand, OnCommand)
KZPF_FORWARD(OnHScroll, OnHScroll)
KZPF_FORWARD(OnDateTimeChange, OnDateTimeChange)
KZPF_FORWARD(OnDeltaPos, OnDeltaPos)
KZPF_FORWARD(OnClick, OnClick)
KZPF_FORWARD(OnDblClk, OnDblClk)
KZPF_FORWARD(OnItemChanged, OnItemChanged)
KZPF_FORWARD(OnKeyDown, OnKeyDown)
KZPF_FORWARD(OnGetDispInfo, GetToolTipText)
KZPF_FORWARD(OnCtlColorStatic, OnCtlColorStatic)
#undef KZPF_FORWARD

INT_PTR CDspBasic::OnContextMenu(CMsgInfo& msg) {
  CCtrlBase* control = FindControlForMessage(msg);
  // The titles are compared only when neither window nor id matched, so a right click on a
  // control's label still reaches that control.
  if (control == nullptr) control = FindControlByTitle(msg);
  return control ? control->OnContextMenu(msg) : 0;
}

INT_PTR CDspBasic::OnHelp(CMsgInfo& msg) {
  CCtrlBase* control = FindControlForMessage(msg);
  if (control == nullptr) control = FindControlByTitle(msg);
  return control ? control->OnHelp(msg) : 0;
}

INT_PTR CDspBasic::InitControls(CMsgInfo& msg) {
  for (auto& control : controls_) {
    control->InitControl(msg);
    control->EnsureTitleText();
  }
  // In the WM_INITDIALOG convention 1 lets the dialog manager choose the focus, while 0 keeps the
  // focus set here; a focus control without a resource id therefore also answers 1.
  if (focusControl_.empty()) return 1;
  std::u16string library;
  DWORD id = 0;
  if (!GetDataMgr()->GetLayoutResource(focusControl_, "Resource", library, id)) return 1;
  SetFocus(GetDlgItem(window_, static_cast<int>(id)));
  return 0;
}

INT_PTR CDspBasic::OnDestroy(CMsgInfo&) {
  std::u16string helpFile;
  // Nothing is closed unless this help file has a window of type "main" open; HH_CLOSE_ALL then
  // closes all help windows the process opened, not just that one.
  if (GetUIInfo() != nullptr && GetUIInfo()->GetHelpFilePath(helpFile) &&
      HtmlHelpW(GetDesktopWindow(), helpFile.c_str(), HH_GET_WIN_HANDLE, reinterpret_cast<DWORD_PTR>(u"main")) !=
          nullptr)
    HtmlHelpW(nullptr, nullptr, HH_CLOSE_ALL, 0);
  return 0;
}

bool CDspBasic::ValidateControls(CMsgInfo& msg) {
  for (auto& control : controls_)
    if (!control->Validate(msg)) return false;
  return true;
}

bool CDspBasic::ApplyControls(CMsgInfo& msg) {
  // Nothing here can refuse: the answer is true whatever the controls do, so bad input has to be
  // stopped by ValidateControls beforehand.
  for (auto& control : controls_) control->Apply(msg);
  return true;
}

CCtrlBase* CDspBasic::FindControlForMessage(CMsgInfo& msg) {
  // Id 0 stands for a message without an id and is not compared; WM_HSCROLL, for one, is matched
  // by its window alone.
  int id = 0;
  if (msg.message == WM_DRAWITEM) id = static_cast<int>(msg.wParam);
  else if (msg.message == WM_NOTIFY) id = msg.lParam != 0 ? static_cast<int>(reinterpret_cast<const NMHDR*>(msg.lParam)->idFrom) : 0;
  else if (msg.message == WM_COMMAND) id = LOWORD(msg.wParam);
  const HWND window = msg.GetControlWindow();
  for (auto& control : controls_) {
    if (window != nullptr && control->IsControlWindow(window)) return control.get();
    if (id != 0 && control->HasControlID(id)) return control.get();
  }
  return nullptr;
}

CCtrlBase* CDspBasic::FindControlByTitle(CMsgInfo& msg) {
  const HWND window = msg.GetControlWindow();
  for (auto& control : controls_)
    if (control->IsTitleWindow(window)) return control.get();
  return nullptr;
}

void CDspBasic::CreateControls() {
  StringList names;
  GetDataMgr()->EnumLayout(GetName(), names, false);
  CCtrCreator creator(*GetUIInfo(), *GetDataMgr());
  // The order of the names becomes the control order, which later decides the order of matching,
  // validation and hot keys.
  for (const std::string& name : names) {
    std::unique_ptr<CCtrlBase> control = creator.CreateControl(name, window_, GetName(), controlContext_);
    if (control != nullptr) AddControl(std::move(control));
  }
}

void CDspBasic::SyncUnits() {
  StringVector defaults;
  if (FAILED(GetDataMgr()->GetFeatureAttribute("Units", "DefaultOption", defaults)) || defaults.empty()) return;
  std::string current;
  if (FAILED(GetDataMgr()->GetValue(std::string("Units"), current))) return;
  // Only the first default counts, and equal values cause no write: with defaults {"A", "B"}, a
  // current "B" is replaced by "A", a current "A" is left alone.
  if (current != defaults.front()) GetDataMgr()->SetValue(std::string("Units"), defaults.front());
}

namespace {

INT_PTR Dispatch(CDspBasic* display, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages such as WM_SETFONT arrive before WM_INITDIALOG, while DWLP_USER is still 0.
  if (display == nullptr) return 0;
  CMsgInfo msg(message, wParam, lParam, window);
  return display->OnMessage(msg);
}

}  // namespace

INT_PTR CALLBACK DspPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return qvplat::Guarded<INT_PTR>("DspPageProc", 0, [&]() -> INT_PTR {
    CDspBasic* display = nullptr;
    if (message == WM_INITDIALOG) {
      const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
      display = page != nullptr ? reinterpret_cast<CDspBasic*>(page->lParam) : nullptr;
      if (display == nullptr) return 0;
      // Attaching precedes the dispatch so that OnMessage finds window and tool tip in place; a
      // tool tip that cannot be made does not stop the page.
      display->AttachWindow(window);
    } else {
      display = reinterpret_cast<CDspBasic*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    return Dispatch(display, window, message, wParam, lParam);
  });
}

INT_PTR CALLBACK DspDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return qvplat::Guarded<INT_PTR>("DspDialogProc", 0, [&]() -> INT_PTR {
    CDspBasic* display = nullptr;
    if (message == WM_INITDIALOG) {
      display = reinterpret_cast<CDspBasic*>(lParam);
      if (display == nullptr) return 0;
      display->AttachWindow(window);
    } else {
      display = reinterpret_cast<CDspBasic*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    return Dispatch(display, window, message, wParam, lParam);
  });
}

}  // namespace Kzpf
