// Jobs the printer holds instead of printing at once: secure jobs with a
// passcode, sample jobs, delayed jobs, jobs filed in a mailbox. ACPR writes
// the hold mode, the delayed print time and the passcode or box key;
// USERNAME the owner of a held job; JOBNAME the name it is listed under.
//
// A protected job whose protection cannot be written (a secure job without
// a passcode, a mailbox password the model cannot carry, a key that cannot
// be encoded) is refused as a whole: it never goes out unprotected.
#include <cstdio>
#include <cstdlib>

#include "JclText.h"
#include "JclWriters.h"
#include "JobAttributeTable.h"
#include "JobClock.h"
#include "KzText.h"
#include "ValueConversions.h"

namespace Kzpf {

void CJclWriter_ACPR::Write(std::string& out) {
  switch (GetJobTypeCode()) {
    case kJobSecure:
      WriteSecurePrint(out);
      break;
    case kJobSample:
      AddSetLine(out, "HOLD", "PROOF", false);
      break;
    case kJobDelayed:
      WriteDelayedPrint(out);
      break;
    case kJobSaveToMailBox:
      WriteSaveToMailbox(out);
      break;
    case kJobPrivateMailBox:
      WritePrivateMailbox(out);
      break;
    case kJobPublicMailBox:
      AddSetLine(out, "HOLD", "STORE", false);
      AddSetLine(out, "HOLDTYPE", "PUBLIC", false);
      break;
    default:
      break;
  }
}

void CJclWriter_ACPR::WriteEncodedPasscode(std::string& out, const std::string& passcode) {
  const std::string encoded = EncodeKeyForPrinter(passcode);
  if (encoded.empty()) {
    RefuseJob("the passcode cannot be encoded");
    return;
  }
  AddSetLine(out, HasCapability("CapSupport_ENCRYPTPIN") ? "HOLDENCRYPTKEY" : "HOLDKEY", encoded, true);
}

void CJclWriter_ACPR::WriteSecurePrint(std::string& out) {
  AddSetLine(out, "HOLD", "STORE", false);
  const std::string passcode = GetJobAttributeText(Table(), kJobAttrSecurePasscode);
  if (passcode.empty()) {
    RefuseJob("a secure job without a passcode");
    return;
  }
  AddSetLine(out, "HOLDTYPE", "SECURE", false);
  WriteEncodedPasscode(out, passcode);
}

void CJclWriter_ACPR::WritePrivateMailbox(std::string& out) {
  AddSetLine(out, "HOLD", "STORE", false);
  AddSetLine(out, "HOLDTYPE", "PRIVATE", false);
  const std::string passcode = GetJobAttributeText(Table(), kJobAttrSecurePasscode);
  if (passcode.empty()) return;
  WriteEncodedPasscode(out, passcode);
}

void CJclWriter_ACPR::WriteSaveToMailbox(std::string& out) {
  AddSetLine(out, "HOLD", "BOXSTORE", false);
  std::string password;
  ReadAnsi("MailboxPassword", password);
  if (!password.empty()) {
    if (!HasCapability("CapSupport_ENCRYPTPIN")) {
      RefuseJob("the model cannot carry the mailbox password");
      return;
    }
    const std::string encoded = EncodeKeyForPrinter(password);
    if (encoded.empty()) {
      RefuseJob("the mailbox password cannot be encoded");
      return;
    }
    AddSetLine(out, "HOLDTYPE", "PRIVATE", false);
    AddSetLine(out, "BOXENCRYPTKEY", encoded, true);
  }
  std::string number;
  ReadAnsi("MailboxNumber", number);
  if (!number.empty()) AddSetNumber(out, "BOXNUMBER", number);
}

void CJclWriter_ACPR::WriteDelayedPrint(std::string& out) {
  int value = 0;
  if (!ReadInt("DelayedPrintTime", value)) return;
  const int hours = (value & 0xFFFF) / 256;
  const int minutes = (value & 0xFFFF) % 256;
  if (hours > 23 || minutes > 59) {
    LogDroppedLine("PRTM", "the delayed print time is not a time of day");
    return;
  }
  IJobClock* clock = GetJobClock();
  SYSTEMTIME when = clock->LocalTime(0);
  if (hours * 60 + minutes < when.wHour * 60 + when.wMinute) when = clock->LocalTime(86400);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%4d:%02d:%02d:%02d:%02d", when.wYear, when.wMonth, when.wDay, hours, minutes);
  AddJobAttr(out, "PRTM", buffer);
}

void CJclWriter_USERNAME::Write(std::string& out) {
  switch (GetJobTypeCode()) {
    case kJobSecure:
    case kJobSample:
    case kJobPrivateMailBox:
    case kJobPublicMailBox:
      break;
    default:
      return;
  }
  const std::string user = GetJobAttributeText(Table(), kJobAttrSecureUserId);
  // A secure job is released at the printer under its user name: held with
  // its key but without the name, nobody could ever print it.
  if (GetJobTypeCode() == kJobSecure && (user.empty() || !IsSafeLineText(user))) {
    RefuseJob("a secure job whose user name (USERNAME) cannot be written");
    return;
  }
  if (!user.empty()) AddSetLine(out, "USERNAME", user, true);
}

void CJclWriter_JOBNAME::Write(std::string& out) {
  const JobTypeCode type = GetJobTypeCode();
  if (type == kJobNormal || type == kJobFax || type == kJobForm) return;
  std::u16string name;
  std::string docType;
  if (ReadValue("RetrieveDocType", docType) && docType == "Manual") {
    ReadWide("RetrieveDocName", name);
    if (!CCheckStringCode(Manager(), "PJLInfo", "JOBNAME").IsAllowedWide(name)) return;
  } else {
    const char* feature = IsValue("pfsst_DeviceType", "Printer") && IsValue("pfsst_PJLDocNameSameAsMF_Ponly", "True")
                              ? "MFPJLInfo_Ponly"
                              : "PJLInfo";
    std::string maxLength;
    if (!ReadOptionAttribute(feature, "JOBNAME", "*MaxLength:", maxLength)) return;
    if (!SetRuleMaxLength(kRuleJobName, static_cast<uint16_t>(std::strtoul(maxLength.c_str(), nullptr, 10)))) return;
    WCHAR buffer[261] = {};
    GetJobAttributeWideText(Table(), kJobAttrDocumentName, buffer, sizeof buffer);
    name = buffer;
    const UINT codePage = GetDxdCodePage(Manager());
    const int bytes = name.empty() ? 0
                                   : WideCharToMultiByte(codePage, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
    WORD code = 0;
    if (bytes <= 0 || !CheckWideText(kRuleJobName, &name, &code)) name.clear();
    if (!name.empty() && IsValue("pfsst_FeatureSet", "KZ") &&
        !CCheckStringCode(Manager(), feature, "JOBNAME").IsAllowedWide(name)) {
      return;
    }
  }
  if (!name.empty()) AddJobNameLine(out, name);
}

}  // namespace Kzpf
