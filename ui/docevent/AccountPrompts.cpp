/*
 * Decides from stored settings whether a job must ask for its owner's details, and moves the
 * entered details into the job's accounting record. Most settings are read as text through small
 * helpers, with the feature name completed for the current account mode. A pop-up setting of "On"
 * leads to the dialog, and "Off" leads to the check of the stored values instead. Nothing is kept
 * here between calls: all state lives in the data manager, job table and details that the caller
 * passes in.
 */
#include "AccountPrompts.h"

#include <cstring>
#include <memory>

#include <string.h>

#include "CstDialogMessages.h"
#include "CstHandler.h"
#include "DataMgr.h"
#include "DeviceModelMgr.h"
#include "DspCreator.h"
#include "DspSession.h"
#include "JobAttributeTable.h"
#include "KzText.h"
#include "SystemEnv.h"
#include "SystemUIInfo.h"
#include "UICommand.h"
#include "UserDetails.h"

namespace Kzpf {

namespace {

// A failed read gives an empty string, so an unreadable setting matches none of the named values
// it is compared with.
template <typename Source>
std::string Read(Source& source, const std::string& feature) {
  std::string value;
  if (FAILED(source.GetValue(feature, value))) value.clear();
  return value;
}

template <typename Source>
std::u16string ReadWide(Source& source, const std::string& feature) {
  std::u16string value;
  if (FAILED(source.GetValue(feature, value))) value.clear();
  return value;
}

// The feature of the account mode: `base` + "_Admin" or "_User".
template <typename Source>
std::string OfMode(Source& source, const char* base) {
  // An unreadable mode counts as the user's: "AccountPopup" then becomes "AccountPopup_User".
  return std::string(base) + (Read(source, "AccountMode") == "Administrator" ? "_Admin" : "_User");
}

// Only the URL's letters are folded, so `scheme` must be given in lower case. A URL that is
// nothing but the scheme fails.
bool HasScheme(const std::u16string& url, const std::u16string& scheme) {
  if (url.size() <= scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    char16_t c = url[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

// The accounting record's field `field` set to `text` (cut to the field).
void PutField(BYTE* record, const AccountingField& field, const WCHAR* text) {
  // Clearing the whole field first removes the tail of a longer old text and supplies the
  // terminator. The loop leaves the last character zero: a field of 4 takes "ABCDE" as "ABC".
  std::memset(record + field.offset, 0, field.chars * 2);
  for (size_t i = 0; i + 1 < field.chars && text[i] != 0; ++i) {
    record[field.offset + 2 * i] = static_cast<BYTE>(text[i]);
    record[field.offset + 2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
}

}  // namespace

void MarkAccountingRecordEntered(JobAttributeTable* table) {
  if (table == nullptr || JobAttributeTable::TypeOf(kJobAttrAccounting) != kJobAttrTypeRecord) return;
  BYTE record[kAccountingRecordSize] = {};
  if (!JobAttributeTableCopyAccountData(table, record)) return;
  record[3] |= 0x80;  // bit 31 of the little-endian flags
  JobAttributeTableSetBytes(table, kJobAttrAccounting, record, sizeof record);
}

void StoreEnteredUserDetails(JobAttributeTable* table, UserDetails* details) {
  if (table == nullptr || details == nullptr) return;
  BYTE record[kAccountingRecordSize] = {};
  if (JobAttributeTableCopyAccountData(table, record)) {
    static constexpr WCHAR kEmpty[1] = {0};
    PutField(record, kAccountSettingsSet[kAccountOwnerName], details->userId);
    PutField(record, kAccountSettingsSet[kAccountId], details->accountId);
    PutField(record, kAccountSettingsSet[kAccountOwnerPassword], details->password);
    PutField(record, kAccountSettingsSet[kAccountBillingId], kEmpty);
    PutField(record, kAccountSettingsSet[kAccountBillingPassword], kEmpty);
    JobAttributeTableSetBytes(table, kJobAttrAccounting, record, sizeof record);
  }
  // The entered password lives on only in the job's record.
  explicit_bzero(record, sizeof record);
  // This runs even when the record could not be read. A plain memset before the end of a buffer's
  // life may be optimised away; explicit_bzero is not.
  explicit_bzero(details, sizeof *details);
}

bool IsAccountPopupRequired(IDeviceModelMgr& manager, const std::string& jobType) {
  std::string mode;
  // Read directly because OfMode would take a failure for user mode; without a readable mode there
  // is no pop-up.
  if (FAILED(manager.GetValue(std::string("AccountMode"), mode))) return false;
  if (Read(manager, OfMode(manager, "AccountPopup")) != "On") return false;
  const std::string selection = Read(manager, "AccountIDSelection");
  const std::string accounting = Read(manager, "SelectAccountingID");
  if (selection == "UserID_AccountID" && accounting == "None") return false;
  // A fax job is stricter: "BillingID", or an accounting choice of "None", is enough to skip the
  // pop-up.
  if (jobType == "Fax" && (selection == "BillingID" || accounting == "None")) return false;
  return true;
}

int PromptEnterUserDetails(IDataMgr& data, HWND owner) {
  std::u16string libraries;
  data.GetResourceDllName("String", libraries);
  CPrintingUIInfo system(data.GetPrinterHandle());
  CDspSession session(system);
  CDspCreator creator;
  std::unique_ptr<CDspDlg> dialog = creator.CreateDlg(session, data, true, "DLG_D030_EnterUserDetails");
  // Stays 2 when no dialog could be created, so that case ends in the same message as a cancel.
  INT_PTR result = 2;
  if (dialog != nullptr) {
    dialog->SetParentWindow(owner);
    CUICmd_OpenDlg command(dialog.get(), data);
    result = command.Execute();
    dialog.reset();
    // In a protected mode process the settings are not saved, yet the confirmed dialog still
    // returns 1.
    if (result == 1 && !IsProtectedModeProcess()) data.SaveSettings(data.GetPrinterHandle(), 4);
  }
  if (result != 1) {
    CCstMessage_76(&data, libraries, owner).Show();
    return 2;
  }
  return 1;
}

int CheckAccountValues(IDataMgr& data, HWND owner) {
  // Any value but "Off", an unreadable one included, passes without a check.
  if (Read(data, OfMode(data, "AccountPopup")) != "Off") return 1;
  const std::string ownerName =
      Read(data, OfMode(data, "SpecifyJobOwnerName")) == "EnterName" ? OfMode(data, "JobOwnerName") : "JobOwnerName_LoginName";
  const std::string selection = Read(data, "AccountIDSelection");
  const std::string accounting = Read(data, "SelectAccountingID");
  std::u16string libraries;
  data.GetResourceDllName("String", libraries);
  if (!ReadWide(data, ownerName).empty() || selection == "BillingID" || accounting == "AccountID" ||
      accounting == "None") {
    // The password length matters only when a billing ID is in use and filled in.
    if (selection == "UserID_AccountID" || ReadWide(data, OfMode(data, "BillingID")).empty()) return 1;
    const std::string password = OfMode(data, "BillingIDPassword");
    const std::string minimum = Read(data, "MinDigitPasscode");
    int digits = 0;
    for (char c : minimum) {
      // Parsing stops at the first non-digit, and before `digits` could overflow: "12345" ends as
      // 1234. Empty text gives 0, which means no minimum.
      if (c < '0' || c > '9' || digits > 1000) break;
      digits = digits * 10 + (c - '0');
    }
    if (ReadWide(data, password).size() < static_cast<size_t>(digits)) {
      CCstMessage_55(&data, libraries, owner).ShowFor(password, digits);
      return -1;
    }
    return 1;
  }
  CCstMessage_75(&data, libraries, owner).Show();
  return -1;
}

std::u16string AccountingWebAddress(const std::u16string& specifiedUrl, const std::u16string& userName) {
  if (userName.empty() || userName == u"UnknownUser") return {};
  // Only a web address: ShellExecute would open a local file or start a
  // program just as readily.
  const bool web = HasScheme(specifiedUrl, u"http://") || HasScheme(specifiedUrl, u"https://");
  if (!web) return {};
  const size_t host = specifiedUrl.find(u"//") + 2;
  if (host >= specifiedUrl.size() || specifiedUrl[host] == u'/') return {};
  for (char16_t c : specifiedUrl)
    if (c <= u' ' || c == 0x7F || c == u'"') return {};
  return specifiedUrl + u"?kzid=" + Utf8ToWide(UrlEncode(WideToUtf8(userName)));
}

}  // namespace Kzpf
