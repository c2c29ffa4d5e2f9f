/*
 * Runs the controls of the accounting dialog and the print-time user-details prompt, with the
 * handlers that adjust the framework's constraint answers for them. Typed owner names and billing
 * ids pass through OnUpdate, which cuts them to their byte limit and writes a cut text back while
 * busy_ blocks re-entry. AccountMode decides whether a setting's _Admin or _User feature is used.
 * In the prompt, AccountSpecify names the entry the OK button waits for: the edits switch the
 * button directly as the text changes, and its constraint handler applies the same rule to stored
 * values. CDlgEnterUserDetails therefore sets AccountSpecify before the base class initialises the
 * dialog.
 */
#include "AccountingControls.h"

#include <algorithm>

#include "ComputedFeatures.h"
#include "CstDialogMessages.h"
#include "CustomizeRecords.h"
#include "KzText.h"
#include "MailboxControls.h"
#include "Secrets.h"
#include "ValueConversions.h"

namespace Kzpf {
namespace {

// Levels handed back to the constraint framework: 9 is the least the OK button gets while its
// required entry is empty, 10 takes "UseTool" out of the accounting systems.
constexpr int32_t kLevelDisabled = 9;
constexpr int32_t kLevelHidden = 10;

// An entry without a feature gives an empty string, whatever the failed lookup left in the
// variable.
std::string LayoutFeatureOf(IDataMgr& data, const std::string& name) {
  std::string feature;
  if (!data.GetLayoutFeature(name, feature)) feature.clear();
  return feature;
}

// Only the success of the read counts here; the value is dropped.
bool Readable(IDataMgr& data, const char* feature) {
  std::string value;
  return SUCCEEDED(data.GetValue(std::string(feature), value));
}

// For callers that must tell an unreadable feature from one that holds some value, as EntryDecides
// does with "AccountSpecify".
bool ReadIfAny(IDataMgr& data, const char* feature, std::string& value) {
  return SUCCEEDED(data.GetValue(std::string(feature), value));
}

// The text cut to `maxBytes` of the ANSI code page, never inside a
// double-byte character.
std::u16string AnsiPrefix(const std::u16string& text, int32_t maxBytes) {
  const UINT codePage = GetACP();
  std::u16string kept;
  int32_t bytes = 0;
  for (char16_t c : text) {
    char buffer[8] = {};
    const int width = WideCharToMultiByte(codePage, 0, &c, 1, buffer, sizeof buffer, nullptr, nullptr);
    // A character counts at least one byte, even when its conversion yields none. With maxBytes 5
    // and three double-byte characters the count goes 2, 4, and the third would make 6, so two are
    // kept. The loop stops there, so a narrower character further on is not pulled forward.
    const int32_t count = width == 2 && IsDBCSLeadByteEx(codePage, static_cast<BYTE>(buffer[0])) ? 2 : std::max(width, 1);
    if (bytes + count > maxBytes) break;
    bytes += count;
    kept += c;
  }
  return kept;
}

// The binding's text into it and into the window when they differ.
void KeepText(CEditBox& box, const std::u16string& text) {
  CDspInfo* binding = box.GetDspInfo();
  // The comparison is with the binding, so a text that needed no cut leaves the window alone and
  // the caret where the user has it.
  if (binding == nullptr || binding->GetText() == text) return;
  binding->SetText(text);
  box.SetText(text);
  // Rewriting the window loses the caret position; 0 and -1 select the whole text.
  if (box.GetControlWindow() != nullptr) SendMessageW(box.GetControlWindow(), EM_SETSEL, 0, -1);
}

// Stars when the account mode's setting hides the entry.
void MaskWhenHidden(IDataMgr& data, HWND edit, const char* hideBase) {
  std::string mode;
  // The mode's value is not used here: the read only makes sure there is an account mode, since
  // AccountModeFeature would otherwise fall back to the "_User" setting.
  if (edit == nullptr || !ReadIfAny(data, "AccountMode", mode)) return;
  if (ReadValue(data, AccountModeFeature(data, hideBase).c_str()) == "True") MaskSecretEdit(edit);
}

// Whether the account specification makes `entry` ("JobOwner" or
// "BillingID") decide the OK button; on a "Morvane" device an unreadable
// specification lets the entry decide when its own feature can be read.
bool EntryDecides(IDataMgr& data, const char* specification, const char* ownFeature) {
  std::string specify;
  const bool readable = ReadIfAny(data, "AccountSpecify", specify);
  if (readable && specify == specification) return true;
  // A specification that can be read but names another entry ends up false here, because the
  // fallback needs it to be unreadable.
  return ReadValue(data, "pfsst_DevicePF") == "Morvane" && !readable && Readable(data, ownFeature);
}

void EnableOk(IDataMgr& data, HWND dialog, bool enable) {
  // A layout without the OK button is passed over silently.
  if (const HWND ok = LayoutWindow(data, dialog, "BTN_D030_OK")) EnableWindow(ok, enable);
}

}  // namespace

// "HideAccountID" becomes "HideAccountID_Admin" in mode "Administrator"; every other mode value
// gives "HideAccountID_User". The mode is read anew at each call, so the result should not be kept
// across a change of mode.
std::string AccountModeFeature(IDataMgr& data, const std::string& base) {
  return base + (ReadValue(data, "AccountMode") == "Administrator" ? "_Admin" : "_User");
}

// ---- CEditBox_JobOwnerName ------------------------------------------------------

LRESULT CEditBox_JobOwnerName::OnUpdate(CMsgInfo& msg) {
  if (GetDspInfo() == nullptr || busy_) return 1;
  CEditBox::OnUpdate(msg);
  // Writing the cut text to the window can notify this control again; busy_ makes that inner call
  // return at once instead of cutting and writing a second time.
  busy_ = true;
  KeepText(*this, TruncateToMaxBytes(GetText()));
  busy_ = false;
  return 1;
}

bool CEditBox_JobOwnerName::IsLengthValid(const std::u16string& text) {
  // The test for emptiness comes first so that an empty text is judged by CheckText alone.
  if (!text.empty() && IsAllWhiteSpace(text)) return false;
  return CheckText(text);
}

// Prepares the login name that Update later shows. It is cut to the byte limit of the current
// binding, so it has to be fetched again whenever the binding changes; without a binding the limit
// is 0 and the name empty.
void CEditBox_JobOwnerName_Init::OnBindingChanged(uint32_t flags, bool selectionChanged) {
  CEditBox::OnBindingChanged(flags, selectionChanged);
  std::u16string user;
  if (GetCurrentUserName(&user)) {
    loginName_ = AnsiPrefix(user, GetDspInfo() != nullptr ? GetDspInfo()->GetMaxLength() : 0);
  } else {
    // String 13076 stands in when the system gives no user name; it is not cut to the limit.
    GetDataMgr().LoadString(13076u, loginName_);
  }
  // The fallback text of the box must belong to the newly bound feature, not to the one before.
  GetDataMgr().GetValue(GetFeatureName(), previous_);
}

// The base update runs first, and the login name then replaces what it showed, in the binding as
// well as in the window, so the name is also what gets stored.
LRESULT CEditBox_JobOwnerName_Init::Update(CMsgInfo& msg) {
  const LRESULT result = CEditBox::Update(msg);
  const bool login = GetFeatureName() == "JobOwnerName_LoginName";
  if (login && GetDspInfo() != nullptr) {
    GetDspInfo()->SetText(loginName_);
    if (GetControlWindow() != nullptr) SetWindowTextW(GetControlWindow(), loginName_.c_str());
  }
  // Sent in both cases: a box bound to another feature after the login name has to become editable
  // again.
  if (GetControlWindow() != nullptr) SendMessageW(GetControlWindow(), EM_SETREADONLY, login ? TRUE : FALSE, 0);
  return result;
}

// The login name is not typed by the user and passes unchecked. For other features
// CEditBoxSBCS::Validate is called by name, so no override between that class and this one takes
// part.
bool CEditBox_JobOwnerName_Init::Validate(CMsgInfo& msg) {
  if (GetFeatureName() == "JobOwnerName_LoginName") return true;
  return CEditBoxSBCS::Validate(msg);
}

// ---- Passwords ------------------------------------------------------------------

CEditBox_JobOwnerNamePassword::~CEditBox_JobOwnerNamePassword() { WipeSecret(previous_); }

// The mask is set before the base class initialises the control, so a text it puts into the window
// appears as stars from the start.
LRESULT CEditBox_JobOwnerNamePassword::InitControl(CMsgInfo& msg) {
  MaskSecretEdit(GetControlWindow());
  return CEditBoxSBCS::InitControl(msg);
}

// Length is counted in UTF-16 units. With a minimum of 4 and a maximum of 12, an empty text
// passes, 3 units are refused, 4 to 12 pass and 13 are refused; CheckText must agree in each
// accepted case. Without a binding there are no limits to test.
bool CEditBox_JobOwnerNamePassword::IsLengthValid(const std::u16string& text) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return true;
  const int32_t length = static_cast<int32_t>(text.size());
  return (text.empty() || length >= binding->GetMinLength()) && length <= binding->GetMaxLength() && CheckText(text);
}

// previous_ belongs to a base class and still exists while this destructor runs, so it is wiped
// before its memory is released.
CEditBox_BillingIDPassword::~CEditBox_BillingIDPassword() { WipeSecret(previous_); }

LRESULT CEditBox_BillingIDPassword::InitControl(CMsgInfo& msg) {
  MaskSecretEdit(GetControlWindow());
  return CEditBoxSBCS::InitControl(msg);
}

// Finds the matching billing id by name: "EDT_D001_BillingIDPassword" leads to
// "EDT_D001_BillingID", and "EDT_D030_BillingIDPassword_Popup" to "EDT_D030_BillingID_Popup". A
// name without that part, an entry without a feature or an unreadable id all give false, so the
// password is disabled only for an id known to be empty.
bool CEditBox_BillingIDPassword::BillingIdEmpty() {
  std::string entry = GetName();
  const size_t at = entry.find("BillingIDPassword");
  if (at == std::string::npos) return false;
  entry.replace(at, std::string("BillingIDPassword").size(), "BillingID");
  const std::string feature = LayoutFeatureOf(GetDataMgr(), entry);
  std::u16string id;
  return !feature.empty() && SUCCEEDED(GetDataMgr().GetValue(feature, id)) && id.empty();
}

// Hidden outranks disabled: a password the base class hides is not brought back by an empty
// billing id.
int CEditBox_BillingIDPassword::GetState(HWND window) {
  const int state = CEditBoxSBCS::GetState(window);
  return state != kStateHidden && BillingIdEmpty() ? kStateDisabled : state;
}

// Checks the stored password, not the text in the window. A box that is unbound, not editable or
// without a billing id passes, since the user could not correct it there.
bool CEditBox_BillingIDPassword::Validate(CMsgInfo&) {
  if (GetDspInfo() == nullptr || !IsEditable() || BillingIdEmpty()) return true;
  IDataMgr& data = GetDataMgr();
  CSecretText stored;
  // An unreadable password counts as length 0 and so fails any minimum above 0.
  if (FAILED(data.GetValue(GetFeatureName(), stored.get()))) stored.get().clear();
  const int least = GetMinDigitPasscode(data);
  if (static_cast<int>(stored.get().size()) >= least) return true;
  CCstMessage_55 message(&data, StringDlls(data), GetDialogWindow());
  message.ShowFor(GetFeatureName(), least);
  // The window goes back to the stored text, so the user corrects the value that was actually
  // measured.
  ShowStoredText();
  if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
  return false;
}

// ---- CEditBox_BillingID ---------------------------------------------------------

bool CEditBox_BillingID::IsLengthValid(const std::u16string& text) {
  if (!text.empty() && IsAllWhiteSpace(text)) return false;
  return CheckText(text);
}

// Works in a fixed order: store the typed text, switch the password and its title, write back a
// cut text, and only then apply the binding and ask for a refresh.
LRESULT CEditBox_BillingID::OnUpdate(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || busy_) return 1;
  IDataMgr& data = GetDataMgr();
  std::u16string text = GetText();
  const bool enable = !text.empty();
  if (enable) {
    // The uncut text is stored first; KeepText below compares the cut one with it and rewrites the
    // window when they differ.
    binding->SetText(text);
    text = TruncateToMaxBytes(text);
  }
  // PasswordEntry is virtual, so the prompt's billing id switches the prompt's own password with
  // this same code.
  const HWND password = LayoutWindow(data, GetDialogWindow(), PasswordEntry(), "Resource");
  const HWND title = LayoutWindow(data, GetDialogWindow(), PasswordEntry(), "Title");
  const bool both = password != nullptr && title != nullptr;
  bool wasEnabled = false;
  if (both) {
    // Read before EnableWindow changes it; the last step needs the state from before this
    // keystroke.
    wasEnabled = IsWindowEnabled(password) != FALSE;
    EnableWindow(password, enable);
    EnableWindow(title, enable);
  }
  busy_ = true;
  KeepText(*this, text);
  busy_ = false;
  // Applied only when the password's state was already right. Going from "" to "1" flips it, so
  // nothing is applied or refreshed here; going from "1" to "12" leaves it enabled, and a valid
  // text is applied. A layout lacking the password or its title applies nothing either.
  if (both && wasEnabled == enable && IsLengthValid(text) && binding->ApplySelection()) msg.PostRefresh();
  return 1;
}

// ---- The accounting system --------------------------------------------------------

bool CCstHandler_AccountingSystem::GetConstrainedOptions(const DEVMODEW* devmode, DWORD devmodeSize,
                                                         const std::string& feature, CCstOptionsInfo& options) {
  // The wrapped handler's list comes first and is only added to; when it fails, its failure is
  // passed on.
  if (!CCstHandler_Override::GetConstrainedOptions(devmode, devmodeSize, feature, options)) return false;
  if (!toolAvailable_) options.Add("UseTool", kLevelHidden, std::string());
  return true;
}

// A control that already has its binding is left as it is, so calling Init again does not rebuild
// the list.
bool CComboBox_AccountingSystem::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  IDataMgr& data = GetDataMgr();
  const bool tool = ReadValue(data, "pfsst_FeatureSet") == "KZ" && CFeature_AccountingSystem::IsAccountingToolInstalled();
  // Done before the binding is created, so the list does not start on an option its handler is
  // about to hide.
  if (!tool && ReadValue(data, "AccountingSystem") == "UseTool") {
    data.SetValue(std::string("AccountingSystem"), std::string("None"));
  }
  // The binding receives a plain pointer to this handler, so the control has to hold on to it.
  handler_ = std::make_unique<CCstHandler_AccountingSystem>(data.GetCstHandler(), tool);
  SetDspInfo(CreateDspInfo(data, LayoutFeatureOf(data, GetName()), handler_.get()));
  FillList();
  SetToolTip(toolTip);
  if (!IsAvailable()) {
    SetDisplayState(kStateHidden);
    return false;
  }
  return true;
}

// ---- How the job owner is given ---------------------------------------------------

bool CCstHandler_SpecifyJobOwnerName_ComboBox::CheckChange(const DEVMODEW* devmode, DWORD devmodeSize,
                                                           const std::string& feature, const std::string& option,
                                                           CWhyCstInfo& why, bool clear) {
  if (!CCstHandler_Override::CheckChange(devmode, devmodeSize, feature, option, why, clear)) return false;
  // Replaces whatever kind the wrapped check has set, so a change it lets through raises no
  // question.
  why.SetKind(kCstSilentChange);
  return true;
}

bool CCstHandler_SpecifyJobOwnerName_ComboBox::ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize,
                                                             const std::string& feature, const std::string& option,
                                                             CFinalSolutionsInfo& solutions) {
  if (!CCstHandler_Override::ResolveChange(devmode, devmodeSize, feature, option, solutions)) return false;
  // The password is cleared as one of the change's solutions, not by a direct write, so merely
  // resolving does not touch the settings here. The account mode at this moment decides between
  // the _Admin and the _User password.
  solutions.SetSolution(AccountModeFeature(*data_, "JobOwnerNamePassword"), std::string());
  return true;
}

bool CComboBox_SpecifyJobOwnerName::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  // The base class may refuse the control; only when it accepts is the binding set to one that
  // goes through the handler.
  if (!CComboBox::Init(toolTip)) return false;
  IDataMgr& data = GetDataMgr();
  handler_ = std::make_unique<CCstHandler_SpecifyJobOwnerName_ComboBox>(data.GetCstHandler(), &data);
  SetDspInfo(CreateDspInfo(data, LayoutFeatureOf(data, GetName()), handler_.get()));
  return true;
}

// ---- The reset button -------------------------------------------------------------

bool CButton_DefaultAccounting::UsesFrameworkReset() {
  // False only for a user without the right to change settings in mode "User"; that case alone
  // takes the reset below.
  return GetUIInfo().HasChangePermission() || ReadValue(GetDataMgr(), "AccountMode") != "User";
}

int CButton_DefaultAccounting::RestrictState(int state) {
  // Without the framework's restriction the button stays usable for the user whom ExecuteDefault
  // serves itself.
  return UsesFrameworkReset() ? CButton::RestrictState(state) : state;
}

bool CButton_DefaultAccounting::ExecuteDefault() {
  if (UsesFrameworkReset()) return CButton::ExecuteDefault();
  IDataMgr& data = GetDataMgr();
  // Only _User features are reset, so the administrator's settings stay. Options return to the
  // first default the description gives; one without a default keeps its value.
  for (const char* feature : {"AccountPopup_User", "DisplayPreviousAccountSettings_User", "HideJobOwnerName_User",
                              "HideAccountID_User", "SpecifyJobOwnerName_User"}) {
    StringVector defaults;
    if (FAILED(data.GetFeatureAttribute(std::string(feature), std::string("DefaultOption"), defaults)) ||
        defaults.empty()) {
      continue;
    }
    if (defaults.front() != ReadValue(data, feature)) data.SetValue(std::string(feature), defaults.front());
  }
  // These are free texts, so their reset value is simply empty.
  for (const char* feature : {"JobOwnerName_User", "JobOwnerNamePassword_User", "AccountID_User", "BillingID_User",
                              "BillingIDPassword_User"}) {
    data.SetValue(std::string(feature), std::u16string());
  }
  return true;
}

// ---- CDlgAccounting ---------------------------------------------------------------

INT_PTR CDlgAccounting::OnInitDialog(CMsgInfo& msg) {
  const INT_PTR result = CDspDlg::OnInitDialog(msg);
  // Masking works on the dialog's window and entries, so it follows the base class's
  // initialisation.
  MaskSecretEntries(*GetDataMgr(), GetHwnd(), GetName());
  return result;
}

INT_PTR CDlgAccounting::OnOK(CMsgInfo& msg) {
  IDataMgr& data = *GetDataMgr();
  const HWND owner = LayoutWindow(data, GetHwnd(), "EDT_D001_JobOwnerName");
  // A missing or disabled owner entry is not asked for, since the user could not fill it in.
  if (owner != nullptr && IsWindowEnabled(owner)) {
    WCHAR text[257] = {};
    GetWindowTextW(owner, text, 257);
    // Only a completely empty text is stopped here; a blank is a character and passes this test.
    // Returning before the base OnOK keeps its handling of the button from running.
    if (text[0] == 0) {
      CCstMessage_75 message(&data, StringDlls(data), GetHwnd());
      message.Show();
      SetFocus(owner);
      return 0;
    }
  }
  return CDspDlg::OnOK(msg);
}

// ---- The user-details prompt --------------------------------------------------------

LRESULT CEditBox_JobOwnerName_Popup::InitControl(CMsgInfo& msg) {
  MaskWhenHidden(GetDataMgr(), GetControlWindow(), "HideJobOwnerName");
  return Update(msg);
}

// The base class runs first, so the OK button is judged by the text after the cut.
LRESULT CEditBox_JobOwnerName_Popup::OnUpdate(CMsgInfo& msg) {
  CEditBox_JobOwnerName::OnUpdate(msg);
  IDataMgr& data = GetDataMgr();
  if (!EntryDecides(data, "JobOwner", "JobOwnerName_Popup")) return 1;
  const std::string selected = ReadValue(data, "SelectAccountingID");
  // With "AccountID" or "None" selected the owner name is optional and OK stays enabled even when
  // it is empty; any other selection needs a text.
  EnableOk(data, GetDialogWindow(), selected == "AccountID" || selected == "None" || !GetText().empty());
  return 1;
}

LRESULT CEditBox_AccountID_Popup::InitControl(CMsgInfo& msg) {
  MaskWhenHidden(GetDataMgr(), GetControlWindow(), "HideAccountID");
  return Update(msg);
}

LRESULT CEditBox_BillingID_Popup::InitControl(CMsgInfo& msg) {
  MaskWhenHidden(GetDataMgr(), GetControlWindow(), "HideJobOwnerName");
  return Update(msg);
}

LRESULT CEditBox_BillingID_Popup::OnUpdate(CMsgInfo& msg) {
  CEditBox_BillingID::OnUpdate(msg);
  IDataMgr& data = GetDataMgr();
  // When the specification names another entry the button is left alone, so the two edits do not
  // overrule each other.
  if (EntryDecides(data, "BillingID", "BillingID_Popup")) EnableOk(data, GetDialogWindow(), !GetText().empty());
  return 1;
}

// States the rule of the two popup edits once more for the framework's own evaluation of the
// button. A change to one has to be made in the other, or the button would flip between typing and
// refresh.
int32_t CCstHandler_EnterUserDetailsOk::GetConstraintLevel(const std::string& feature) {
  const int32_t level = CCstHandler_Override::GetConstraintLevel(feature);
  IDataMgr& data = *data_;
  std::string specify;
  const char* required = nullptr;
  if (!ReadIfAny(data, "AccountSpecify", specify)) {
    if (ReadValue(data, "pfsst_DevicePF") == "Morvane") {
      // Without a specification the owner name is required where it can be read, else the billing
      // id.
      required = Readable(data, "JobOwnerName_Popup") ? "JobOwnerName_Popup" : "BillingID_Popup";
    }
  } else if (specify == "JobOwner") {
    const std::string selected = ReadValue(data, "SelectAccountingID");
    if (selected != "AccountID" && selected != "None") required = "JobOwnerName_Popup";
  } else if (specify == "BillingID") {
    required = "BillingID_Popup";
  }
  if (required == nullptr) return level;
  std::u16string entry;
  if (FAILED(data.GetValue(std::string(required), entry))) return level;
  // Only ever raises the level: 0 becomes 9 for an empty entry, while a stricter 10 from the
  // wrapped handler stays 10.
  return entry.empty() ? std::max(level, kLevelDisabled) : level;
}

bool CButton_EnterUserDetailsOk::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  IDataMgr& data = GetDataMgr();
  handler_ = std::make_unique<CCstHandler_EnterUserDetailsOk>(data.GetCstHandler(), &data);
  const std::string feature = LayoutFeatureOf(data, GetName());
  SetDspInfo(CreateDspInfo(data, feature, handler_.get()));
  // The tool tip is optional, so a null pointer only skips it.
  if (toolTip != nullptr) toolTip->AddTool(GetControlWindow());
  if (!IsAvailable()) {
    SetDisplayState(kStateHidden);
    return false;
  }
  return true;
}

INT_PTR CDlgEnterUserDetails::OnInitDialog(CMsgInfo& msg) {
  IDataMgr& data = *GetDataMgr();
  std::string mode;
  // Earlier entries are dropped only on an explicit "False"; without an account mode, or with any
  // other value, they stay for the prompt to show.
  if (ReadIfAny(data, "AccountMode", mode) &&
      ReadValue(data, AccountModeFeature(data, "DisplayPreviousAccountSettings").c_str()) == "False") {
    StringList entries;
    data.EnumLayout(GetName(), entries, false);
    for (const std::string& entry : entries) {
      StringVector features;
      if (!data.GetLayoutFeatures(entry, features)) continue;
      for (const std::string& feature : features) {
        StringVector defaults;
        // A feature with no default or with several has no single value to return to and is left
        // alone.
        if (SUCCEEDED(data.GetFeatureAttribute(feature, std::string("DefaultOption"), defaults)) &&
            defaults.size() == 1) {
          data.SetValue(feature, defaults.front());
        }
      }
    }
  }
  // Read after the reset above, which may have changed it. The writes to AccountSpecify must
  // precede the base class's initialisation, since the controls and the OK rule read it; other
  // selections leave it as it was.
  const std::string selection = ReadValue(data, "AccountIDSelection");
  if (selection == "UserID_AccountID") data.SetValue(std::string("AccountSpecify"), std::string("JobOwner"));
  if (selection == "BillingID") data.SetValue(std::string("AccountSpecify"), std::string("BillingID"));
  std::string again, accounting;
  // With all kinds offered but "None" selected, the billing id becomes the required entry,
  // replacing any specification set before.
  if (ReadIfAny(data, "AccountIDSelection", again) && ReadIfAny(data, "SelectAccountingID", accounting) &&
      again == "UseAll" && accounting == "None") {
    data.SetValue(std::string("AccountSpecify"), std::string("BillingID"));
  }
  const INT_PTR result = CDspDlg::OnInitDialog(msg);
  MaskSecretEntries(data, GetHwnd(), GetName());
  return result;
}

}  // namespace Kzpf
