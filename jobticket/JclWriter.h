// The writer objects of the job header: one subclass per job attribute or
// PJL line, each run once by a maker (JclMaker.h) and destroyed. This base
// holds what every writer reads (the device-model manager, the job data, the
// job's page description language, its line end, its own copy of the text
// rules) and the line formats and queries they share.
//
// Every line goes through one of the formats below, and every value through
// one check there: a value that could end a PJL line or a quoted value (a
// control character or a double quote), an unquoted value with other than
// its own characters, or a line longer than the 1023 bytes a line may take,
// leaves its line out and is logged by its key alone. Values are never cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "JclText.h"

namespace Kzpf {

class IDeviceModelMgr;
class JobAttributeTable;

// The job's page description language, from "PDLKind".
enum PdlKind : int32_t { kPdlPostScript = 0, kPdlPcl = 1, kPdlKova = 2, kPdlRhdl = 3 };

// The two numbers the renderer works out at job start.
struct JclJobNumbers {
  int32_t bookletValue;  // BKTP of a booklet job, 0 otherwise
  int32_t side2Start;    // the page side 2 of a manual-duplex job starts with, -1 when not used
};

// The job type, from entry 17 of the job data.
enum JobTypeCode : int {
  kJobNormal = 0,
  kJobSecure = 1,
  kJobSample = 2,
  kJobDelayed = 3,
  kJobFax = 4,
  kJobSaveToMailBox = 5,
  kJobForm = 6,
  kJobPrivateMailBox = 7,
  kJobPublicMailBox = 8,
};
JobTypeCode JobTypeCodeOf(std::string_view jobType);

// The longest line a format composes (its 1024-byte buffer with the NUL).
inline constexpr size_t kMaxJclLine = 1023;

// The platform values that gate single lines.
inline constexpr const char* kMorvane = "Morvane";
inline constexpr const char* kCsrDecomp = "CSRDecomp";

class CJclWriter {
 public:
  CJclWriter(IDeviceModelMgr* manager, JobAttributeTable* table);
  CJclWriter(const CJclWriter&) = delete;
  CJclWriter& operator=(const CJclWriter&) = delete;
  virtual ~CJclWriter();

  // Appends zero or more complete lines.
  virtual void Write(std::string& out);

  // Set by the maker before Write: the PDL kind (and with it the line end)
  // and, for the writers that use them, the job numbers.
  void SetPdlKind(int32_t kind);
  void SetJobNumbers(const JclJobNumbers* numbers) { jobNumbers_ = numbers; }
  int32_t GetPdlKind() const { return pdlKind_; }
  const std::string& LineEnd() const { return lineEnd_; }

  // Set when the job cannot go out as its settings ask (a protected job
  // whose protection cannot be written): the maker then fails the job.
  bool RefusedJob() const { return !refusal_.empty(); }
  const std::string& RefusalReason() const { return refusal_; }

  // ---- Line formats ----
  // "@PJL SET name=\"value\"" (quoted) or "@PJL SET name=value" (a word).
  void AddSetLine(std::string& out, const char* name, std::string_view value, bool quoted);
  // "@PJL SET name=value" for a number (digits, an optional minus sign).
  void AddSetNumber(std::string& out, const char* name, std::string_view value);
  // "@PJL SET JOBNAME=\"name\"".
  void AddJobNameLine(std::string& out, const std::u16string& name);
  // "@PJL SET JOBATTR=\"text\""; nothing at all for an empty text.
  void AddJobAttrText(std::string& out, std::string_view text);
  // "@PJL SET JOBATTR=\"@key=value\"".
  void AddJobAttr(std::string& out, const char* key, std::string_view value);
  void AddJobAttrWide(std::string& out, const char* key, const std::u16string& value);
  // A line made of a fixed head and a value, neither converted to UTF-8
  // unless `utf8Value` is set and the model takes UTF-8 (then the value is).
  void AddCommentLine(std::string& out, std::string_view head, std::string_view value, bool utf8Value = false);

  // ---- Queries ----
  // The global attribute "*<name>:" reads "True".
  bool HasCapability(const char* name);
  JobTypeCode GetJobTypeCode();
  // The current value, else the first "DefaultOption".
  bool GetValueOrDefault(const char* feature, std::string& value);
  // The current value reads exactly as `text`.
  bool IsValue(const char* feature, const char* text);
  // The current value (option keyword or text, UTF-8); emptied on failure.
  bool ReadValue(const char* feature, std::string& value);
  bool ReadInt(const char* feature, int& value);
  bool ReadWide(const char* feature, std::u16string& value);
  // A text setting in the ANSI code page.
  bool ReadAnsi(const char* feature, std::string& value);
  // The first value of an option attribute.
  bool ReadOptionAttribute(const char* feature, const char* option, const char* key, std::string& value);
  // PS jobs only on a model whose "pfsst_PostScript" reads "CSRDecomp".
  bool PassesPostScriptGate();
  // "pfsst_DevicePF" is "Morvane" or cannot be read.
  bool IsMorvaneOrUnreadable();
  // The feature is usable (its constraint level below 9).
  bool IsFeatureVisible(const char* feature);

  // ---- Text checks ----
  bool CheckText(uint16_t rule, std::string* text, WORD* code);
  bool CheckWideText(uint16_t rule, std::u16string* text, WORD* code);
  bool SetRuleMaxLength(uint16_t rule, uint16_t maximum);

 protected:
  IDeviceModelMgr* Manager() const { return manager_; }
  JobAttributeTable* Table() const { return table_; }
  const JclJobNumbers* JobNumbers() const { return jobNumbers_; }
  bool IsPs() const { return pdlKind_ == kPdlPostScript; }
  bool IsKova() const { return pdlKind_ == kPdlKova; }
  bool IsFaxOrForm() { JobTypeCode c = GetJobTypeCode(); return c == kJobFax || c == kJobForm; }

  // Marks the job as one that must not go out (logged with the reason).
  void RefuseJob(const char* reason);
  // Logs a line left out, by its key; the value is never logged.
  void LogDroppedLine(std::string_view key, const char* reason);
  // Appends a composed narrow line (converted to UTF-8 on UTF-8 models when
  // `convert`) and the line end, or logs and leaves it out when it is too
  // long.
  void AppendLine(std::string& out, std::string_view key, const std::string& line, bool convert);

 private:
  const TextCheckRule& RuleOf(uint16_t rule) const;
  bool TakesUtf8();

  IDeviceModelMgr* manager_;
  JobAttributeTable* table_;
  int32_t pdlKind_ = kPdlPostScript;
  const JclJobNumbers* jobNumbers_ = nullptr;
  std::string lineEnd_ = "\r\n";
  std::vector<TextCheckRule> rules_;
  std::string refusal_;
  int utf8_ = -1;  // the model takes UTF-8: -1 not yet asked
};

}  // namespace Kzpf
