// Who owns the job and what it is charged to, on printers that run an
// accounting system: the owner's name (JOAU), the owner's password (JOEP or
// JOAP), the billing ID and its password (ACID, ACEP); the computer that
// sends the job (CNAM) and the ready-made attribute text of the job-owner
// library.
//
// A printer with "CapSupport_JBA" takes the owner and passwords from the
// accounting record of the job data; one without it from the settings. The
// passwords arrive already in the printer's encoded form (the record) or are
// encoded here (the settings).
#include <cstdlib>

#include "JclWriters.h"
#include "JobAttributeTable.h"
#include "KzText.h"

namespace Kzpf {

namespace {

bool AccountingInUse(CJclWriter& writer) {
  std::string system;
  return writer.ReadValue("AccountingSystem", system) && system != "None";
}

// The override of `entry` (27 to 30), as wide text; false when none applies.
bool ReadOverride(JobAttributeTable* table, int entry, std::u16string* text) {
  WCHAR buffer[65] = {};
  if (GetJobAttributeLength(table, entry) > sizeof buffer) return false;
  if (!GetJobAttributeAccountText(table, entry, buffer, sizeof buffer)) return false;
  *text = buffer;
  return true;
}

// The "*MaxLength:" of the option `key` of "PJLInfo" as the maximum of the
// rule; false when it cannot be read or set.
bool SetMaxLengthFromPjlInfo(CJclWriter& writer, const char* key, uint16_t rule) {
  std::string maxLength;
  if (!writer.ReadOptionAttribute("PJLInfo", key, "*MaxLength:", maxLength)) return false;
  return writer.SetRuleMaxLength(rule, static_cast<uint16_t>(std::strtoul(maxLength.c_str(), nullptr, 10)));
}

}  // namespace

// ---- JOAU ----

bool CJclWriter_JOAU::WriteOwnerOverride(std::string& out) {
  std::u16string text;
  if (!ReadOverride(Table(), kJobAttrOverrideJoau, &text)) return false;
  AddJobAttrWide(out, "JOAU", text);
  return true;
}

void CJclWriter_JOAU::Write(std::string& out) {
  if (!AccountingInUse(*this)) return;
  if (WriteOwnerOverride(out)) return;
  if (HasCapability("CapSupport_JBA")) {
    WriteOwnerFromAccountRecord(out);
  } else {
    WriteOwnerFromSettings(out);
  }
}

void CJclWriter_JOAU::WriteOwnerFromSettings(std::string& out) {
  std::string mode;
  ReadValue("AccountMode", mode);
  std::string specify;
  std::string ownerName;
  if (mode == "User" || mode == "Admin") {
    ReadValue(("SpecifyJobOwnerName_" + mode).c_str(), specify);
    ReadAnsi(("JobOwnerName_" + mode).c_str(), ownerName);
  }
  std::string owner;
  if (specify == "LoginName") {
    owner = "@" + GetJobAttributeText(Table(), kJobAttrUserName) + "\\" +
            GetJobAttributeText(Table(), kJobAttrComputerName);
  } else if (specify == "EnterName") {
    owner = "@" + ownerName;
  }
  AddJobAttr(out, "JOAU", owner);
}

void CJclWriter_JOAU::WriteOwnerFromAccountRecord(std::string& out) {
  const AccountingRecord record = GetJobAccountingRecord(Table());
  if ((record.flags & kAccountFlagPromptSet) != 0) {
    WriteCheckedOwner(out, record.prompt[kAccountOwnerName], false);
  } else if ((record.flags & (kAccountFlagEnterName | kAccountFlagNoOverrides)) != 0) {
    WriteCheckedOwner(out, record.settings[kAccountOwnerName], false);
  } else {
    std::u16string login = AnsiToWide(GetJobAttributeText(Table(), kJobAttrUserName));
    if (login.size() > 256) login.clear();
    WriteCheckedOwner(out, login, true);
  }
}

void CJclWriter_JOAU::WriteCheckedOwner(std::string& out, std::u16string name, bool loginName) {
  if (!SetMaxLengthFromPjlInfo(*this, "JOAU", kRuleOwnerName)) return;
  std::string selection;
  ReadValue("AccountIDSelection", selection);
  WORD code = 0;
  const bool passed = CheckWideText(kRuleOwnerName, &name, &code);
  const std::u16string unknown = AnsiToWide(kUnknownUser);
  if (loginName) {
    if (!passed || name == unknown) return;
    AddJobAttrWide(out, "JOAU", selection == "BillingID" ? unknown : name);
    return;
  }
  if (passed && selection != "BillingID" && CCheckStringCode(Manager(), "PJLInfo", "JOAU").IsAllowedWide(name)) {
    AddJobAttrWide(out, "JOAU", name);
    return;
  }
  AddJobAttrWide(out, "JOAU", unknown);
}

// ---- JOEP ----

bool CJclWriter_JOEP::WritePasswordOverride(std::string& out) {
  std::u16string text;
  if (!ReadOverride(Table(), kJobAttrOverrideJoep, &text)) return false;
  AddJobAttrWide(out, "JOEP", text);
  return true;
}

void CJclWriter_JOEP::Write(std::string& out) {
  if (!AccountingInUse(*this)) return;
  if (WritePasswordOverride(out)) return;
  if (HasCapability("CapSupport_JBA")) {
    WritePasswordFromAccountRecord(out);
  } else {
    WritePasswordFromSettings(out);
  }
}

void CJclWriter_JOEP::WritePasswordFromSettings(std::string& out) {
  std::string mode;
  ReadValue("AccountMode", mode);
  std::string password;
  if (mode == "User" || mode == "Admin") ReadAnsi(("JobOwnerNamePassword_" + mode).c_str(), password);
  if (password.empty()) return;
  AddJobAttr(out, HasCapability("CapSupport_ENCRIPTPIN") ? "JOEP" : "JOAP", EncodeKeyForPrinter(password));
}

void CJclWriter_JOEP::WritePasswordFromAccountRecord(std::string& out) {
  std::string selection;
  ReadValue("AccountIDSelection", selection);
  if (selection == "BillingID") {
    AddJobAttr(out, "JOEP", "");
    return;
  }
  AddJobAttrWide(out, "JOEP", GetJobAccountingRecord(Table()).ActiveSet()[kAccountOwnerPassword]);
}

// ---- ACID, ACEP ----

bool CJclWriter_ACID::WriteBillingIdOverride(std::string& out) {
  std::u16string text;
  if (!ReadOverride(Table(), kJobAttrOverrideAcid, &text)) return false;
  AddJobAttrWide(out, "ACID", text);
  return true;
}

bool CJclWriter_ACID::WriteBillingPasswordOverride(std::string& out) {
  std::u16string text;
  if (!ReadOverride(Table(), kJobAttrOverrideAcep, &text)) return false;
  AddJobAttrWide(out, "ACEP", text);
  return true;
}

void CJclWriter_ACID::Write(std::string& out) {
  if (!AccountingInUse(*this) || !HasCapability("CapSupport_JBA")) return;
  std::string system;
  std::string selection;
  ReadValue("AccountingSystem", system);
  ReadValue("AccountIDSelection", selection);
  if (system == "UseTool" || (selection != "BillingID" && selection != "UseAll")) return;
  if (IsFaxOrForm() || !HasCapability("CapSupport_JBA_CHARGE")) return;
  const AccountingRecord record = GetJobAccountingRecord(Table());
  const auto& set = record.ActiveSet();
  if (!WriteBillingIdOverride(out) && !set[kAccountBillingId].empty()) {
    AddJobAttrWide(out, "ACID", set[kAccountBillingId]);
  }
  if (!WriteBillingPasswordOverride(out) && !set[kAccountBillingId].empty()) {
    AddJobAttrWide(out, "ACEP", set[kAccountBillingPassword]);
  }
}

// ---- CNAM, JOBATTR ----

void CJclWriter_CNAM::Write(std::string& out) {
  if (!SetMaxLengthFromPjlInfo(*this, "CNAM", kRuleComputerName)) return;
  std::string name = GetJobAttributeText(Table(), kJobAttrComputerName);
  WORD code = 0;
  if (!CheckText(kRuleComputerName, &name, &code) ||
      !CCheckStringCode(Manager(), "PJLInfo", "CNAM").IsAllowed(name.c_str())) {
    name = kUnknownHost;
  }
  AddJobAttr(out, "CNAM", name);
}

void CJclWriter_JOBATTR::Write(std::string& out) {
  AddJobAttrText(out, GetJobAttributeText(Table(), kJobAttrOwnerAttribute));
}

}  // namespace Kzpf
