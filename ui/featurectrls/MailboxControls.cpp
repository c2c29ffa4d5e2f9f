/*
 * Runs the edit boxes and dialogs that ask for a mailbox user id, a mailbox number or a CAC
 * password. The edit boxes correct their text while the user types, and the dialogs mask their
 * secret fields once the base class has set them up, then check the input on OK. Controls are
 * found by layout entry name through LayoutWindow, and settings pass through the data manager, so
 * a change made by one control can clear or disable another.
 */
#include "MailboxControls.h"

#include "CstDialogMessages.h"
#include "Secrets.h"
#include "ValueConversions.h"

namespace Kzpf {

HWND LayoutWindow(IDataMgr& data, HWND dialog, const std::string& entry, const char* key) {
  std::u16string library;
  DWORD id = 0;
  if (dialog == nullptr || !data.GetLayoutResource(entry, key, library, id)) return nullptr;
  return GetDlgItem(dialog, static_cast<int>(id));
}

// A failed read gives the same empty string as an empty setting, so callers that compare with a
// word such as "True" take their other branch.
std::string ReadValue(IDataMgr& data, const char* feature) {
  std::string value;
  if (FAILED(data.GetValue(std::string(feature), value))) value.clear();
  return value;
}

std::u16string StringDlls(IDataMgr& data) {
  std::u16string libraries;
  data.GetResourceDllName("String", libraries);
  return libraries;
}

// ---- CEditBox_PrivateMailboxUserID ----------------------------------------------

LRESULT CEditBox_PrivateMailboxUserID::OnUpdate(CMsgInfo& msg) {
  CEditBox::OnUpdate(msg);
  IDataMgr& data = GetDataMgr();
  if (CDspInfo* binding = GetDspInfo(); binding != nullptr && GetControlWindow() != nullptr) {
    std::u16string text = GetText();
    const std::u16string before = text;
    // The limit counts bytes in the device's code page, not characters, so a character that needs
    // two bytes uses up two. The text is written back only if it was really cut, which spares the
    // box a needless change while the user types.
    if (TruncateToByteLength(&text, GetDxdCodePage(data.GetDeviceModelMgr()),
                             static_cast<DWORD>(std::max<int32_t>(0, binding->GetMaxLength()))) &&
        text != before) {
      SetText(text);
    }
  }
  const HWND passcode = LayoutWindow(data, GetDialogWindow(), "EDT_D092_SecurePrintPasscode", "Resource");
  const HWND title = LayoutWindow(data, GetDialogWindow(), "EDT_D092_SecurePrintPasscode", "Title");
  // Read again after the cut above, so the passcode follows the text the box now holds.
  const bool empty = GetText().empty();
  if (passcode == nullptr || title == nullptr) return 1;
  if (empty) {
    // No user id, no stored passcode: cleared at once, not only on OK.
    data.SetValue(std::string("SecurePrintPasscode"), std::string());
    SetWindowTextW(passcode, u"");
  }
  EnableWindow(passcode, !empty);
  EnableWindow(title, !empty);
  return 1;
}

// ---- CEditBox_MailBoxNumber -----------------------------------------------------

void CEditBox_MailBoxNumber::SetValueText(int32_t shown) {
  if (shown == 0) {
    SetText(std::u16string());
    return;
  }
  CEditBox_Value::SetValueText(shown);
}

// `text` is also an output: a number out of range comes back without its last digit, while text
// with a non-digit comes back unchanged. OnUpdate tells the two refusals apart by this. With a
// scale of 1 and a maximum of 999, "1000" becomes "100" and the result is true.
bool CEditBox_MailBoxNumber::IsInvalidText(std::u16string& text) {
  if (text.empty()) return false;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return true;
  }
  // More digits than an int holds are out of any range: one digit back.
  int64_t number = 0;
  for (char16_t c : text) {
    number = number * 10 + (c - u'0');
    // Stopping here keeps a long run of digits from overflowing the 64-bit number.
    if (number > INT32_MAX) break;
  }
  const int64_t stored = number * GetScale();
  if (stored >= GetMinimum() && stored <= GetMaximum()) return false;
  text = text.substr(0, text.size() - 1);
  return true;
}

LRESULT CEditBox_MailBoxNumber::OnUpdate(CMsgInfo&) {
  // SetText below can bring this handler up again; busy_ ends that inner call at once.
  if (busy_ || GetControlWindow() == nullptr) return 1;
  std::u16string text = GetText();
  const std::u16string typed = text;
  bool digitsOnly = true;
  for (char16_t c : text) digitsOnly = digitsOnly && c >= u'0' && c <= u'9';
  // Only the digit that overflows the range goes; other refusals wait for
  // the focus to leave, where the box says why.
  if (digitsOnly && IsInvalidText(text) && text != typed) {
    busy_ = true;
    SetText(text);
    busy_ = false;
  }
  return 1;
}

// ---- CDlgPrivateMailbox ---------------------------------------------------------

INT_PTR CDlgPrivateMailbox::OnInitDialog(CMsgInfo& msg) {
  std::u16string userId;
  if (FAILED(GetDataMgr()->GetValue(std::string("SecurePrintUserID"), userId))) return 0;
  const INT_PTR result = CDspDlg::OnInitDialog(msg);
  MaskSecretEdit(LayoutWindow(*GetDataMgr(), GetHwnd(), "EDT_D092_SecurePrintPasscode"));
  MaskSecretEntries(*GetDataMgr(), GetHwnd(), GetName());
  return result;
}

INT_PTR CDlgSaveToMailbox::OnInitDialog(CMsgInfo& msg) {
  const INT_PTR result = CDspDlg::OnInitDialog(msg);
  MaskSecretEntries(*GetDataMgr(), GetHwnd(), GetName());
  return result;
}

INT_PTR CDlgPrivateMailbox::OnOK(CMsgInfo& msg) {
  // A failed check returns before EndDialog, so the dialog stays open for correction.
  if (!Validate(msg)) return 0;
  return EndDialog(GetHwnd(), IDOK);
}

// ---- CDlgCACPassword ------------------------------------------------------------

INT_PTR CDlgCACPassword::OnInitDialog(CMsgInfo& msg) {
  // Emptied before the base class sets the dialog up, so an earlier entry is not there to be
  // shown.
  GetDataMgr()->SetValue(std::string("CACPasswordUI"), std::string());
  const INT_PTR result = CDspDlg::OnInitDialog(msg);
  MaskSecretEdit(LayoutWindow(*GetDataMgr(), GetHwnd(), "EDT_D094_CACPassword"));
  MaskSecretEntries(*GetDataMgr(), GetHwnd(), GetName());
  return result;
}

INT_PTR CDlgCACPassword::OnOK(CMsgInfo& msg) {
  IDataMgr& data = *GetDataMgr();
  const HWND edit = LayoutWindow(data, GetHwnd(), "EDT_D094_CACPassword");
  // With the edit missing or disabled there is nothing to compare, and OK goes straight to the
  // base class.
  if (edit != nullptr && IsWindowEnabled(edit)) {
    WCHAR buffer[256] = {};
    GetWindowTextW(edit, buffer, 256);
    CSecretText typed{std::u16string(buffer)};
    // The plain array would otherwise keep the password on the stack after `typed` has its copy.
    WipeBytes(buffer, sizeof(buffer));
    CSecretText stored;
    if (FAILED(data.GetValue(std::string("CACPassword"), stored.get()))) stored.get().clear();
    std::string replacement;
    if (!PasswordMatchesStored(typed.get(), stored.get(), &replacement)) {
      CCstMessage_K001 message(&data, StringDlls(data), GetHwnd());
      message.Show();
      SetFocus(edit);
      return 0;
    }
    // A password the settings held in the clear (or hashed too cheaply) is
    // kept as a full hash from now on.
    if (!replacement.empty()) data.SetValue(std::string("CACPassword"), replacement);
  }
  return CDspDlg::OnOK(msg);
}

INT_PTR CDlgCACPassword::OnCancel(CMsgInfo& msg) {
  IDataMgr& data = *GetDataMgr();
  // A mode that cannot be read arrives as an empty string and is therefore set to "True".
  data.SetValue(std::string("CACMode"), std::string(ReadValue(data, "CACMode") == "True" ? "False" : "True"));
  return CDspDlg::OnOK(msg);
}

}  // namespace Kzpf
