// Labels and push buttons.
#include "Controls.h"

#include "CtrCreator.h"
#include "DataMgr.h"
#include "KzText.h"
#include "Menu.h"
#include "win/commctrl.h"

namespace Kzpf {
namespace {

// An edit box whose check was put off while Defaults or Cancel was pressed
// names itself to the button with this message (lParam: its id).
constexpr UINT WM_APP_DEFERRED_KILLFOCUS = WM_APP_EDITCHECK;

// Exact, case-sensitive comparison; an empty list matches nothing.
bool IsOneOf(const std::string& text, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (text == name) return true;
  }
  return false;
}

}  // namespace

// ---- Labels -------------------------------------------------------------------

CStaticText::CStaticText(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                         const std::string& ownerName, int textKind)
    : CCtrlBase(ui, data, dialog, name, textKind), ownerName_(ownerName) {}

// The title is rewritten only when GetChangeFlags reports something, so a derived class can force
// new text by adding a flag there.
LRESULT CStaticText::Update(CMsgInfo&) {
  if (GetChangeFlags() != 0) SetTitleText();
  Refresh();
  return 1;
}

// Adds the description of the feature's current value to the change check. If it differs from the
// extra text held so far, the new one is stored and kChangedFeature is set, which makes
// CStaticText::Update rewrite the title.
uint32_t CStaticTextDescription::GetChangeFlags() {
  uint32_t flags = CStaticText::GetChangeFlags();
  std::string value;
  // Without a current value the previous description stays as it is.
  if (FAILED(GetDataMgr().GetValue(GetFeatureName(), value))) return flags;
  StringVector values;
  std::u16string description;
  if (SUCCEEDED(GetDataMgr().GetOptionAttribute(GetFeatureName(), value, "*Description:", values)) &&
      !values.empty()) {
    description = Utf8ToWide(values.front());
  }
  // A value with no "*Description:" leaves the new text empty, which differs from an earlier
  // description and so clears it.
  if (description != GetExtraText()) {
    SetExtraText(description);
    flags |= kChangedFeature;
  }
  return flags;
}

// Shows the string for the current "Units" value and writes it on every update, whatever the
// change flags say.
LRESULT CStaticText_Units::Update(CMsgInfo&) {
  GetChangeFlags();
  std::string unit;
  std::u16string text;
  if (SUCCEEDED(GetDataMgr().GetValue(std::string("Units"), unit))) {
    // "Inches", for example, loads string 13094. An unlisted unit gives 0, and that or a failed
    // load leaves the label empty.
    const UINT id = unit == "Millimeter" ? 13093 : unit == "Inches" ? 13094 : unit == "Point" ? 35235 : 0;
    if (id == 0 || !GetDataMgr().LoadString(id, text)) text.clear();
  }
  if (GetDialogWindow() != nullptr) SetDlgItemTextW(GetDialogWindow(), GetControlID(), text.c_str());
  Refresh();
  return 1;
}

// Sets no text; it only has the binding, if there is one, renew its state.
LRESULT CStaticControl::Update(CMsgInfo&) {
  GetChangeFlags();
  if (GetDspInfo() != nullptr) GetDspInfo()->UpdateState();
  Refresh();
  return 1;
}

// ---- CButton ------------------------------------------------------------------

CButton::CButton(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                 const std::string& ownerName)
    : CCtrlBase(ui, data, dialog, name, kTextKindNone), ownerName_(ownerName) {}

CButton::~CButton() {
  const HWND window = GetSubclassWindow();
  if (savedProc_ != nullptr && window != nullptr && IsWindow(window)) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(savedProc_));
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  }
}

// These buttons raise the "IsDefultCancelBtnDown" value while pressed; see OnButtonMessage.
bool CButton::IsDefaultOrCancel() const { return IsOneOf(GetFeatureName(), {"Defaults", "Cancel", "DefaultAll"}); }

// Runs the action named by the feature's "*Action:": the first value is the kind, the second its
// target. "Help" is decided by name before the attribute is read and, like a failed read, returns
// without asking for a refresh. An empty or unlisted action only takes the focus and refreshes.
LRESULT CButton::OnCommand(CMsgInfo& msg) {
  const HWND button = GetControlWindow();
  auto focus = [button] {
    if (button != nullptr) SetFocus(button);
  };
  if (GetFeatureName() == "Help") {
    OnHelpButton();
    focus();
    return 0;
  }
  StringVector action;
  if (FAILED(GetDataMgr().GetFeatureAttribute(GetFeatureName(), "*Action:", action))) return 1;
  const std::string what = action.empty() ? std::string() : action[0];
  const std::string target = action.size() > 1 ? action[1] : std::string();
  if (what == "OpenMenu") {
    if (!target.empty()) OpenMenu(target);
    focus();
  } else if (what == "OpenDialog") {
    if (!target.empty()) OpenDialogAction(target);
    focus();
  } else if (what == "Default") {
    // Focus moves to the button before the reset here, while "DefaultAll" below moves it
    // afterwards.
    focus();
    ExecuteDefault();
  } else if (what == "DefaultAll") {
    ExecuteDefaultAll();
    focus();
  } else {
    focus();
  }
  msg.PostRefresh();
  return 1;
}

// OnStateChanged runs on every call, OnBindingChanged only when the feature itself changed.
// SubclassButton can be repeated because it does nothing once a procedure is saved.
void CButton::UpdateDisplay(uint32_t flags, bool selectionChanged) {
  if (flags & kChangedFeature) OnBindingChanged(flags, selectionChanged);
  OnStateChanged(flags, selectionChanged);
  SubclassButton();
}

std::u16string CButton::GetDisplayText() {
  // The kind is reset first, because it would otherwise persist from an earlier call made while
  // the button still had an open action.
  SetTextKind(kTextKindNone);
  if (HasOpenAction() && GetFeatureName() != "OpenVersions") SetTextKind(kTextKindOpensDialog);
  return CCtrlBase::GetDisplayText();
}

int CButton::RestrictState(int state) {
  // OK, Cancel, Help and buttons that open something keep the given state; only the others go
  // through the base class's restriction.
  if (IsOneOf(GetFeatureName(), {"OK", "Cancel", "Help"}) || HasOpenAction()) return state;
  return CCtrlBase::RestrictState(state);
}

// Builds the menu for this one use: the entry is destroyed on return, so it lives only as long as
// DropDown runs. Nothing drops if no entry was created or it is not a CMenu.
void CButton::DropMenu(const std::string& menuName, HWND below) {
  CCtrCreator creator(GetUIInfo(), GetDataMgr());
  std::unique_ptr<CMenuEntry> entry = creator.CreateMenuEntry(GetDialogWindow(), kLayoutMenu, menuName, 1);
  if (auto* menu = dynamic_cast<CMenu*>(entry.get())) menu->DropDown(below);
}

void CButton::OpenMenu(const std::string& menuName) { DropMenu(menuName, GetControlWindow()); }

void CButton::OpenDialogAction(const std::string& dialogName) {
  // A third "*Action:" value (the start page of a property sheet) is the
  // framework's to read: it knows the sheet and hands the page on.
  IDisplayServices* services = Services();
  if (services != nullptr) services->OpenDialog(GetDataMgr(), dialogName, GetDialogWindow(), GetControlWindow());
}

// Resets with the kDisplay scope for ownerName_; false also covers the case of no display
// services. The two methods below differ only in the scope they pass.
bool CButton::ExecuteDefault() {
  IDisplayServices* services = Services();
  return services != nullptr && services->ResetDefaults(GetDataMgr(), DefaultsScope::kDisplay, ownerName_);
}

bool CButton::ExecuteDefaultFuncID1646() {
  IDisplayServices* services = Services();
  return services != nullptr && services->ResetDefaults(GetDataMgr(), DefaultsScope::kDisplayFunc1646, ownerName_);
}

bool CButton::ExecuteDefaultAll() {
  IDisplayServices* services = Services();
  return services != nullptr && services->ResetDefaults(GetDataMgr(), DefaultsScope::kAll, ownerName_);
}

void CButton::OnHelpButton() {
  std::string down;
  GetDataMgr().GetValue(std::string("IsHelpHotKeyDown"), down);
  // With the hot key value set, this call only consumes it: the value returns to "False", the
  // button takes the focus and no topic is shown. The next call shows help as usual.
  if (down == "True") {
    GetDataMgr().SetValue(std::string("IsHelpHotKeyDown"), std::string("False"));
    if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
    return;
  }
  std::string topic;
  GetDataMgr().GetLayoutAttrID(topic, "*HelpTopic:", ownerName_);
  ShowHelpTopic(GetUIInfo(), topic);
}

// The object pointer goes in before the procedure, so ButtonProc finds it from the first message
// on. The guard keeps a second call from saving ButtonProc as its own predecessor, which would
// make it call itself without end.
void CButton::SubclassButton() {
  const HWND window = GetSubclassWindow();
  if (savedProc_ != nullptr || window == nullptr) return;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  savedProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CButton::ButtonProc)));
}

LRESULT CALLBACK CButton::ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CButton*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // With no object stored there is no saved procedure to reach, so default handling is all that
  // remains.
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  CMsgInfo msg(message, wParam, lParam, self->GetDialogWindow());
  return self->OnButtonMessage(msg);
}

// Tracks presses of the Defaults and Cancel buttons and remembers an edit box whose check was put
// off. The deferral message ends here; all others go on to the button's former procedure.
LRESULT CButton::OnButtonMessage(CMsgInfo& msg) {
  const HWND window = GetSubclassWindow();
  if (msg.message == WM_APP_DEFERRED_KILLFOCUS) {
    pendingEdit_ = static_cast<int>(static_cast<uint32_t>(msg.lParam));
    return 1;
  }
  if (msg.message == WM_LBUTTONDOWN && IsDefaultOrCancel()) {
    GetDataMgr().SetValue(std::string("IsDefultCancelBtnDown"), std::string("True"));
  } else if (msg.message == WM_LBUTTONUP && IsDefaultOrCancel()) {
    // Cleared before the message is passed on, so the value is already "False" when the button's
    // own procedure reports the click.
    GetDataMgr().SetValue(std::string("IsDefultCancelBtnDown"), std::string("False"));
    // The coordinates are signed, since a captured mouse can be released left of or above the
    // button: a low word of 0xFFFB is -5, not 65531.
    const int x = static_cast<short>(LOWORD(msg.lParam));
    const int y = static_cast<short>(HIWORD(msg.lParam));
    RECT client{};
    GetClientRect(window, &client);
    // The right and bottom edges are exclusive: in a client area 75 wide, x = 74 is inside and x =
    // 75 is outside.
    const bool outside = x < 0 || y < 0 || x >= client.right || y >= client.bottom;
    if (outside && pendingEdit_ != 0) {
      // No click comes: the edit box checks its text after all.
      PostMessageW(GetDialogWindow(), WM_COMMAND, MAKEWPARAM(pendingEdit_, EN_KILLFOCUS), 0);
      pendingEdit_ = 0;
    }
  }
  return savedProc_ != nullptr ? CallWindowProcW(savedProc_, window, msg.message, msg.wParam, msg.lParam)
                               : DefWindowProcW(window, msg.message, msg.wParam, msg.lParam);
}

// ---- CButtonSummary -------------------------------------------------------------

CButtonSummary::CButtonSummary(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                               const std::string& ownerName, const std::string& summaryName)
    : CButton(ui, data, dialog, name, ownerName), summaryName_(summaryName) {}

LRESULT CButtonSummary::InitControl(CMsgInfo& msg) {
  std::u16string libraries;
  GetDataMgr().GetResourceDllName("Layout", libraries);
  const HMODULE module = GetDataMgr().LoadModule(libraries, 3045, RT_GROUP_ICON, 0);
  // Shared: the system keeps it, nobody destroys it.
  HANDLE icon = module != nullptr ? LoadImageW(module, MAKEINTRESOURCEW(3045), IMAGE_ICON, 0, 0, LR_SHARED) : nullptr;
  if (GetControlWindow() != nullptr) {
    // Sent even when the icon could not be loaded; the button then gets a null image.
    SendMessageW(GetControlWindow(), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
  }
  return Update(msg);
}

// Drops the menu below the control that summaryName_ resolves to, or below the button itself if
// the layout has no such resource or the dialog no such control.
void CButtonSummary::OpenMenu(const std::string& menuName) {
  std::u16string library;
  DWORD id = 0;
  HWND below = nullptr;
  if (GetDataMgr().GetLayoutResource(summaryName_, "Resource", library, id)) {
    below = GetDlgItem(GetDialogWindow(), static_cast<int>(id));
  }
  DropMenu(menuName, below != nullptr ? below : GetControlWindow());
}

std::u16string CButton_DOT::GetDisplayText() {
  // Calls the base class directly, because CButton's version would reset the kind to none for a
  // button without an open action.
  SetTextKind(kTextKindOpensDialog);
  return CCtrlBase::GetDisplayText();
}

// For "PS" and "PCL" the reset uses the kDisplayFunc1646 scope instead of kDisplay. A failed read
// clears the name and so takes the ordinary reset.
bool CButton_Advanced::ExecuteDefault() {
  std::string pdl;
  if (FAILED(GetDataMgr().GetValue(std::string("PDLKind"), pdl))) pdl.clear();
  if (pdl == "PS" || pdl == "PCL") return ExecuteDefaultFuncID1646();
  return CButton::ExecuteDefault();
}

}  // namespace Kzpf
