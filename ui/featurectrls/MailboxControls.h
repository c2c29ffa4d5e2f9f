// Job storage and access: the private-mailbox dialog and its user id, the
// mailbox number of the save-to-mailbox dialog, and the dialog that asks for
// the CAC password the driver settings hold.
#pragma once

#include <string>

#include "DspTab.h"
#include "FeatureControls.h"

namespace Kzpf {

// The user id of the private mailbox: emptying it clears the stored
// passcode at once and disables the passcode edit and its title.
class CEditBox_PrivateMailboxUserID : public CEditBox_SecurePrintUserID {
 public:
  using CEditBox_SecurePrintUserID::CEditBox_SecurePrintUserID;
  LRESULT OnUpdate(CMsgInfo& msg) override;
};

// A mailbox number: 0 shows as an empty box; a digit that takes the number
// out of its range is taken back as it is typed.
class CEditBox_MailBoxNumber : public CEditBox_Value {
 public:
  using CEditBox_Value::CEditBox_Value;
  void SetValueText(int32_t shown) override;
  bool IsInvalidText(std::u16string& text) override;
  LRESULT OnUpdate(CMsgInfo& msg) override;
};

// Opens only when the user id can be read; the passcode shows stars.
class CDlgPrivateMailbox : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  INT_PTR OnOK(CMsgInfo& msg) override;
};

// The public mailbox: the user id and the name the job is stored under,
// no passcode; it opens, as the private one does, only when the user id
// can be read.
class CDlgPublicMailbox : public CDlgPrivateMailbox {
 public:
  using CDlgPrivateMailbox::CDlgPrivateMailbox;
};

// The save-to-mailbox dialog: its mailbox password shows stars.
class CDlgSaveToMailbox : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
};

// OK compares the typed password with "CACPassword" (kept as a salted
// hash, compared in constant time); Cancel switches "CACMode" and closes
// as accepted.
class CDlgCACPassword : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  INT_PTR OnOK(CMsgInfo& msg) override;
  INT_PTR OnCancel(CMsgInfo& msg) override;
};

// The dialog item of a layout entry's "Resource" or "Title"; null when the
// entry or the item is missing.
HWND LayoutWindow(IDataMgr& data, HWND dialog, const std::string& entry, const char* key = "Resource");
// Reads `feature` as narrow text; empty when it cannot be read.
std::string ReadValue(IDataMgr& data, const char* feature);
// The description's "String" libraries.
std::u16string StringDlls(IDataMgr& data);

}  // namespace Kzpf
