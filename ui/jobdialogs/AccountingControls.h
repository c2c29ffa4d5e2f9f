// The accounting dialog and the print-time user-details prompt: the job
// owner name (the login name when the settings ask for it), the job owner
// password, the billing id and its password, the accounting system and how
// the job owner is given, the reset of the accounting settings, and the OK
// button that waits for the entry the settings require.
//
// Passwords show stars whatever the template says, and the copy of the
// last good text a password box keeps is wiped when the box goes.
#pragma once

#include <memory>
#include <string>

#include "CstHandlerOverride.h"
#include "DspTab.h"
#include "FeatureControls.h"

namespace Kzpf {

// ---- Text fields ------------------------------------------------------------------

// Held to its byte limit as it is typed (never half a character); blanks
// alone are refused, an empty text is accepted.
class CEditBox_JobOwnerName : public CEditBoxMBCS {
 public:
  using CEditBoxMBCS::CEditBoxMBCS;
  LRESULT OnUpdate(CMsgInfo& msg) override;
  bool IsLengthValid(const std::u16string& text) override;
};

// Bound to "JobOwnerName_LoginName" it shows the login name, read-only.
class CEditBox_JobOwnerName_Init : public CEditBox_JobOwnerName {
 public:
  using CEditBox_JobOwnerName::CEditBox_JobOwnerName;
  bool Validate(CMsgInfo& msg) override;
  LRESULT Update(CMsgInfo& msg) override;
  void OnBindingChanged(uint32_t flags, bool selectionChanged) override;
  const std::u16string& LoginName() const { return loginName_; }

 private:
  std::u16string loginName_;
};

// A password: stars, an empty one is accepted even below the minimum.
class CEditBox_JobOwnerNamePassword : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;
  ~CEditBox_JobOwnerNamePassword() override;
  LRESULT InitControl(CMsgInfo& msg) override;
  bool IsLengthValid(const std::u16string& text) override;
};

// Emptying it disables its password and the password's title.
class CEditBox_BillingID : public CEditBoxMBCS_UserID {
 public:
  using CEditBoxMBCS_UserID::CEditBoxMBCS_UserID;
  LRESULT OnUpdate(CMsgInfo& msg) override;
  bool IsLengthValid(const std::u16string& text) override;

 protected:
  // The password entry this billing id enables.
  virtual const char* PasswordEntry() const { return "EDT_D001_BillingIDPassword"; }
};

// At OK the stored password must have "MinDigitPasscode" characters. It
// stays disabled, and is not asked for, while its billing id is empty: the
// refresh of the dialog keeps it so as typing leaves it.
class CEditBox_BillingIDPassword : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;
  ~CEditBox_BillingIDPassword() override;
  LRESULT InitControl(CMsgInfo& msg) override;
  bool Validate(CMsgInfo& msg) override;
  int GetState(HWND window) override;

 private:
  bool BillingIdEmpty();
};

// ---- The accounting dialog ----------------------------------------------------

// "UseTool" only where the accounting tool is there.
class CCstHandler_AccountingSystem : public CCstHandler_Override {
 public:
  CCstHandler_AccountingSystem(ICstHandler* wrapped, bool toolAvailable)
      : CCstHandler_Override(wrapped), toolAvailable_(toolAvailable) {}
  bool GetConstrainedOptions(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                             CCstOptionsInfo& options) override;

 private:
  bool toolAvailable_;
};

class CComboBox_AccountingSystem : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;

 private:
  std::unique_ptr<CCstHandler_AccountingSystem> handler_;
};

// A new way of giving the job owner goes through silently and clears the
// job owner password of the account mode.
class CCstHandler_SpecifyJobOwnerName_ComboBox : public CCstHandler_Override {
 public:
  CCstHandler_SpecifyJobOwnerName_ComboBox(ICstHandler* wrapped, IDataMgr* data)
      : CCstHandler_Override(wrapped), data_(data) {}
  using CCstHandler_Override::CheckChange;
  bool CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature, const std::string& option,
                   CWhyCstInfo& why, bool clear) override;
  bool ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                     const std::string& option, CFinalSolutionsInfo& solutions) override;

 private:
  IDataMgr* data_;
};

class CComboBox_SpecifyJobOwnerName : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;

 private:
  std::unique_ptr<CCstHandler_SpecifyJobOwnerName_ComboBox> handler_;
};

// A user without the right to change settings may still reset their own
// accounting entries in user mode.
class CButton_DefaultAccounting : public CButton {
 public:
  using CButton::CButton;
  int RestrictState(int state) override;
  bool ExecuteDefault() override;

 private:
  bool UsesFrameworkReset();
};

// OK asks for a job owner name while its edit is enabled.
class CDlgAccounting : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR UpdateControls(CMsgInfo& msg) override { return CDspBasic::UpdateControls(msg); }
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  INT_PTR OnOK(CMsgInfo& msg) override;
};

// ---- The user-details prompt ----------------------------------------------------

class CEditBox_JobOwnerName_Popup : public CEditBox_JobOwnerName {
 public:
  using CEditBox_JobOwnerName::CEditBox_JobOwnerName;
  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT OnUpdate(CMsgInfo& msg) override;
};

class CEditBox_AccountID_Popup : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;
  LRESULT InitControl(CMsgInfo& msg) override;
};

class CEditBox_BillingID_Popup : public CEditBox_BillingID {
 public:
  using CEditBox_BillingID::CEditBox_BillingID;
  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT OnUpdate(CMsgInfo& msg) override;

 protected:
  const char* PasswordEntry() const override { return "EDT_D030_BillingIDPassword_Popup"; }
};

// Level 9 (shown disabled) while the entry the settings require is empty.
class CCstHandler_EnterUserDetailsOk : public CCstHandler_Override {
 public:
  CCstHandler_EnterUserDetailsOk(ICstHandler* wrapped, IDataMgr* data) : CCstHandler_Override(wrapped), data_(data) {}
  int32_t GetConstraintLevel(const std::string& feature) override;

 private:
  IDataMgr* data_;
};

class CButton_EnterUserDetailsOk : public CButton {
 public:
  using CButton::CButton;
  bool Init(CToolTip* toolTip) override;

 private:
  std::unique_ptr<CCstHandler_EnterUserDetailsOk> handler_;
};

class CDlgEnterUserDetails : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
};

// The feature of the account mode: `base` + "_Admin" in administrator
// mode, else `base` + "_User".
std::string AccountModeFeature(IDataMgr& data, const std::string& base);

}  // namespace Kzpf
