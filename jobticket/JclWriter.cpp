/*
 * Composes PJL header lines for the writer subclasses and reads the settings those lines depend
 * on. A maker sets the PDL kind, which also fixes the line end, and then calls Write; the subclass
 * queries the manager or the job table and passes each value to one of the Add functions. These
 * check the value, build the line and append it with its line end, or log the key and leave the
 * output untouched. The UTF-8 answer, the text rules and the refusal reason are kept per writer,
 * so nothing carries over to the next one.
 */
#include "JclWriter.h"

#include "DebugLog.h"
#include "DeviceModelMgr.h"
#include "JobAttributeTable.h"
#include "KzText.h"

namespace Kzpf {

// The match is exact and case-sensitive: "Fax" gives kJobFax (4), while "fax", an empty text or
// any unlisted type gives kJobNormal.
JobTypeCode JobTypeCodeOf(std::string_view jobType) {
  static const std::pair<const char*, JobTypeCode> kCodes[] = {
      {"SecurePrint", kJobSecure},       {"SamplePrint", kJobSample},       {"DelayedPrint", kJobDelayed},
      {"Fax", kJobFax},                  {"SaveToMailBox", kJobSaveToMailBox}, {"Form", kJobForm},
      {"PrivateMailBox", kJobPrivateMailBox}, {"PublicMailBox", kJobPublicMailBox},
  };
  for (const auto& [text, code] : kCodes) {
    if (jobType == text) return code;
  }
  return kJobNormal;
}

// Neither pointer is owned, so both objects must outlive the writer. The rules are a private copy,
// which lets SetRuleMaxLength change a limit for this writer alone.
CJclWriter::CJclWriter(IDeviceModelMgr* manager, JobAttributeTable* table)
    : manager_(manager), table_(table), rules_(DefaultTextCheckRules()) {}

CJclWriter::~CJclWriter() = default;

void CJclWriter::Write(std::string& /*out*/) {}

void CJclWriter::SetPdlKind(int32_t kind) {
  pdlKind_ = kind;
  // Must run before any line is appended, because the format functions read lineEnd_ at the moment
  // they append.
  lineEnd_ = kind == kPdlPostScript ? "\r\n" : "\n";
}

void CJclWriter::RefuseJob(const char* reason) {
  // The first reason is kept and later ones are only logged. The reason must not be empty, since
  // RefusedJob tests this text for emptiness.
  if (refusal_.empty()) refusal_ = reason;
  CLog log;
  log << "Job header: the job is refused: " << reason << "\n";
}

void CJclWriter::LogDroppedLine(std::string_view key, const char* reason) {
  CLog log;
  log << "Job header: line " << std::string(key) << " left out: " << reason << "\n";
}

bool CJclWriter::TakesUtf8() {
  // The capability is looked up on the first call only; -1 marks it as not yet asked, and 0 or 1
  // is reused afterwards.
  if (utf8_ < 0) utf8_ = HasCapability("CapSupport_UTF8") ? 1 : 0;
  return utf8_ == 1;
}

void CJclWriter::AppendLine(std::string& out, std::string_view key, const std::string& line, bool convert) {
  // The limit excludes the line end. A line of 1023 bytes passes and one of 1024 is dropped whole,
  // so no partial line reaches the output.
  if (line.size() > kMaxJclLine) {
    LogDroppedLine(key, "longer than a line may be");
    return;
  }
  out += convert && TakesUtf8() ? AnsiToUtf8(line) : line;
  out += lineEnd_;
}

void CJclWriter::AddSetLine(std::string& out, const char* name, std::string_view value, bool quoted) {
  // The two forms need different checks: quotes let a value hold spaces or punctuation, whereas an
  // unquoted one must be a single word.
  if (quoted ? !IsSafeLineText(value) : !IsWordValue(value)) {
    LogDroppedLine(name, quoted ? "the value holds a control character or a quote" : "the value is not a word");
    return;
  }
  std::string line = std::string("@PJL SET ") + name + "=";
  if (quoted) {
    line += '"';
    line += value;
    line += '"';
  } else {
    line += value;
  }
  AppendLine(out, name, line, true);
}

void CJclWriter::AddSetNumber(std::string& out, const char* name, std::string_view value) {
  if (!IsNumberValue(value)) {
    LogDroppedLine(name, "the value is not a number");
    return;
  }
  AppendLine(out, name, std::string("@PJL SET ") + name + "=" + std::string(value), true);
}

void CJclWriter::AddJobNameLine(std::string& out, const std::u16string& name) {
  if (!IsSafeLineText(std::u16string_view(name))) {
    LogDroppedLine("JOBNAME", "the value holds a control character or a quote");
    return;
  }
  // A UTF-8 model gets the name straight from UTF-16, because going through ANSI would lose
  // characters outside the code page. The fixed text takes 19 bytes, leaving 1004 for the encoded
  // name: 334 three-byte characters (1002 bytes) fit, 335 do not.
  if (TakesUtf8()) {
    const std::string line = "@PJL SET JOBNAME=\"" + WideToUtf8(name) + "\"";
    if (line.size() > kMaxJclLine) {
      LogDroppedLine("JOBNAME", "longer than a line may be");
      return;
    }
    out += line;
    out += lineEnd_;
    return;
  }
  // Conversion is off because this branch is reached only when the model does not take UTF-8.
  AppendLine(out, "JOBNAME", "@PJL SET JOBNAME=\"" + WideToAnsi(name) + "\"", false);
}

void CJclWriter::AddJobAttrText(std::string& out, std::string_view text) {
  if (text.empty()) return;
  if (!IsSafeLineText(text)) {
    LogDroppedLine("JOBATTR", "the text holds a control character or a quote");
    return;
  }
  AppendLine(out, "JOBATTR", "@PJL SET JOBATTR=\"" + std::string(text) + "\"", true);
}

void CJclWriter::AddJobAttr(std::string& out, const char* key, std::string_view value) {
  if (!IsSafeLineText(value)) {
    LogDroppedLine(key, "the value holds a control character or a quote");
    return;
  }
  // Key "CNAM" with value "pc1" gives @PJL SET JOBATTR="@CNAM=pc1". The key is not checked, so
  // callers must pass fixed text.
  AppendLine(out, key, std::string("@PJL SET JOBATTR=\"@") + key + "=" + std::string(value) + "\"", true);
}

void CJclWriter::AddJobAttrWide(std::string& out, const char* key, const std::u16string& value) {
  if (!IsSafeLineText(std::u16string_view(value))) {
    LogDroppedLine(key, "the value holds a control character or a quote");
    return;
  }
  if (TakesUtf8()) {
    const std::string line = std::string("@PJL SET JOBATTR=\"@") + key + "=" + WideToUtf8(value) + "\"";
    if (line.size() > kMaxJclLine) {
      LogDroppedLine(key, "longer than a line may be");
      return;
    }
    out += line;
    out += lineEnd_;
    return;
  }
  AppendLine(out, key, std::string("@PJL SET JOBATTR=\"@") + key + "=" + WideToAnsi(value) + "\"", false);
}

// Only the value is checked; the head goes out as given and must be fixed text. No quotes are
// added around the value.
void CJclWriter::AddCommentLine(std::string& out, std::string_view head, std::string_view value, bool utf8Value) {
  if (!IsSafeLineText(value)) {
    LogDroppedLine(head, "the value holds a control character or a quote");
    return;
  }
  const std::string converted = utf8Value && TakesUtf8() ? AnsiToUtf8(std::string(value)) : std::string(value);
  if (head.size() + value.size() > kMaxJclLine) {
    LogDroppedLine(head, "longer than a line may be");
    return;
  }
  out += head;
  out += converted;
  out += lineEnd_;
}

bool CJclWriter::HasCapability(const char* name) { return IsDxdFlagTrue(manager_, name); }

JobTypeCode CJclWriter::GetJobTypeCode() { return JobTypeCodeOf(GetJobAttributeText(table_, kJobAttrJobType)); }

bool CJclWriter::ReadValue(const char* feature, std::string& value) {
  // Cleared first so that a missing manager cannot leave the caller with an earlier value.
  value.clear();
  return manager_ != nullptr && SUCCEEDED(manager_->GetValue(std::string(feature), value));
}

bool CJclWriter::ReadInt(const char* feature, int& value) {
  value = 0;
  return manager_ != nullptr && SUCCEEDED(manager_->GetValue(std::string(feature), value));
}

bool CJclWriter::ReadWide(const char* feature, std::u16string& value) {
  value.clear();
  return manager_ != nullptr && SUCCEEDED(manager_->GetValue(std::string(feature), value));
}

bool CJclWriter::ReadAnsi(const char* feature, std::string& value) {
  std::u16string wide;
  value.clear();
  if (!ReadWide(feature, wide)) return false;
  value = WideToAnsi(wide);
  return true;
}

bool CJclWriter::GetValueOrDefault(const char* feature, std::string& value) {
  if (ReadValue(feature, value)) return true;
  std::vector<std::string> defaults;
  // Reached when the current value cannot be read; a value that reads successfully but is empty is
  // returned as it is, without trying the default.
  if (manager_ != nullptr && SUCCEEDED(manager_->GetFeatureAttribute(std::string(feature), "DefaultOption", defaults)) &&
      !defaults.empty()) {
    value = defaults.front();
    return true;
  }
  value.clear();
  return false;
}

bool CJclWriter::IsValue(const char* feature, const char* text) {
  std::string value;
  return ReadValue(feature, value) && value == text;
}

bool CJclWriter::ReadOptionAttribute(const char* feature, const char* option, const char* key, std::string& value) {
  std::vector<std::string> values;
  value.clear();
  if (manager_ == nullptr || FAILED(manager_->GetOptionAttribute(feature, option, key, values)) || values.empty()) {
    return false;
  }
  value = values.front();
  return true;
}

// Jobs in other languages pass without the setting being read; a PostScript job fails when it is
// unreadable.
bool CJclWriter::PassesPostScriptGate() { return !IsPs() || IsValue("pfsst_PostScript", kCsrDecomp); }

bool CJclWriter::IsMorvaneOrUnreadable() {
  std::string platform;
  // An unreadable platform, including a null manager, counts as a match.
  return !ReadValue("pfsst_DevicePF", platform) || platform == kMorvane;
}

bool CJclWriter::IsFeatureVisible(const char* feature) {
  auto* manager = dynamic_cast<CDeviceModelMgr*>(manager_);
  // Visibility is known only to the concrete manager class; with a null or different manager the
  // feature counts as visible.
  return manager == nullptr || manager->IsFeatureShown(feature);
}

const TextCheckRule& CJclWriter::RuleOf(uint16_t rule) const {
  for (const TextCheckRule& row : rules_) {
    if (row.id == rule) return row;
  }
  // Unknown ids fall back to the last row, so the table must never be empty and its catch-all row
  // must stay last.
  return rules_.back();
}

bool CJclWriter::CheckText(uint16_t rule, std::string* text, WORD* code) {
  const TextCheckRule& row = RuleOf(rule);
  return CheckTextByRule(text, row.flags, row.minimum, row.maximum, code);
}

bool CJclWriter::CheckWideText(uint16_t rule, std::u16string* text, WORD* code) {
  const TextCheckRule& row = RuleOf(rule);
  return CheckWideTextByRule(text, row.flags, row.minimum, row.maximum, code);
}

bool CJclWriter::SetRuleMaxLength(uint16_t rule, uint16_t maximum) {
  for (TextCheckRule& row : rules_) {
    // Id 0 is refused even if a row carries it. An unknown id changes nothing and returns false,
    // unlike RuleOf, which falls back.
    if (row.id == rule && row.id != 0) {
      row.maximum = maximum;
      return true;
    }
  }
  return false;
}

}  // namespace Kzpf
