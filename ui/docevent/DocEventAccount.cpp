// What the per-DC handler does for the printer's accounting: the user's
// details asked at STARTDOC (through the maker's accounting tool or the
// driver's own dialog), the stored account values checked, the entered
// details written into the job's accounting record at STARTDOCPOST, and
// the accounting web page opened for the job's user.
#include "AccountPrompts.h"
#include "ComputedFeatures.h"
#include "CstHandler.h"
#include "DataMgr.h"
#include "DocEvent.h"
#include "KzText.h"
#include "SettingsSession.h"
#include "win/shellapi.h"

namespace Kzpf {

int CDocEvent::PromptAccounting() {
  std::string system;
  if (!ReadText("AccountingSystem", &system)) return 1;
  HWND owner = GetActiveWindow();
  if (system == "UseTool") {
    if (!CFeature_AccountingSystem::IsAccountingToolInstalled()) return 1;
    userDetails_ = {};
    bool cancelled = false;
    userDetailsEntered_ = AskAccountingTool(owner, &userDetails_, &cancelled);
    if (!userDetailsEntered_) {
      if (cancelled) SetLastError(ERROR_PRINT_CANCELLED);
      return -1;
    }
    return 1;
  }
  if (system == "Standard" &&
      IsAccountPopupRequired(session_->Manager(), GetJobAttributeText(&table_, kJobAttrJobType))) {
    IDataMgr& data = session_->Data();
    // The dialog's entries are checked against the printer's rules; the
    // data manager gets a constraint handler of its own for the dialog's
    // time when it has none.
    std::unique_ptr<ICstHandler> rules;
    ICstHandler* before = data.GetCstHandler();
    if (before == nullptr) {
      rules = CCstHandler::Create(description_, &session_->Manager());
      data.SetCstHandler(rules.get());
    }
    const int result = PromptEnterUserDetails(data, owner);
    if (before == nullptr) data.SetCstHandler(nullptr);
    if (result == 2) {
      SetLastError(ERROR_PRINT_CANCELLED);
      return -1;
    }
  }
  return 1;
}

int CDocEvent::CheckAccountSettings() {
  // Account values matter only to a printer whose accounting is on (without
  // it the job header carries none of them), and not when the accounting
  // tool gave the job's details.
  std::string system;
  if (!ReadText("AccountingSystem", &system) || system == "None" || userDetailsEntered_) return 1;
  return CheckAccountValues(session_->Data(), GetActiveWindow());
}

void CDocEvent::MarkUserDetailsEntered() {
  if (userDetailsEntered_) MarkAccountingRecordEntered(&table_);
}

void CDocEvent::StoreUserDetails() {
  if (userDetailsEntered_) StoreEnteredUserDetails(&table_, &userDetails_);
}

bool CDocEvent::OpenAccountingWebPage() {
  if (jobStarted_) return false;
  std::string system, selection;
  if (!ReadText("AccountingSystem", &system) || system == "None") return false;
  if (!ReadText("AccountIDSelection", &selection) || selection == "BillingID") return false;
  std::u16string url;
  if (FAILED(session_->Manager().GetValue(std::string("SpecifyURL"), url))) return false;
  const AccountingRecord record = GetJobAccountingRecord(&table_);
  std::u16string user;
  if ((record.flags & kAccountFlagPromptSet) != 0) {
    user = record.prompt[kAccountOwnerName];
  } else if ((record.flags & (kAccountFlagNoOverrides | kAccountFlagEnterName)) != 0) {
    user = record.settings[kAccountOwnerName];
  } else {
    user = Utf8ToWide(GetJobAttributeText(&table_, kJobAttrUserName));
  }
  const std::u16string address = AccountingWebAddress(url, user);
  if (address.empty()) return false;
  const HINSTANCE opened = ShellExecuteW(nullptr, u"open", address.c_str(), nullptr, nullptr, SW_SHOW);
  return reinterpret_cast<INT_PTR>(opened) > 32;
}

}  // namespace Kzpf
