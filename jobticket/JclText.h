// The text checks of the job header: the limits and the character repertoire
// that the printer accepts for the texts users and applications supply
// (document, computer, user, owner and job names), the checks that keep such
// a text from ending a PJL line or a quoted value, the byte-length cut that
// never splits a double-byte character, and the encoding the printer reads
// passcodes and passwords in.
//
// Narrow texts are in the system ANSI code page (GetACP) unless a function
// says otherwise; "lead byte" always means a lead byte of that code page.
// Nothing here keeps state or throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace Kzpf {

class IDeviceModelMgr;

// ---- Length and blank checks ------------------------------------------------
// Flag bits of a check rule.
inline constexpr uint32_t kCheckKeepDoubleByte = 0x8;   // with kCheckCut: never cut a two-byte character
inline constexpr uint32_t kCheckLengthOnly = 0x10000;   // only the maximum is tested
inline constexpr uint32_t kCheckCut = 0x20000;          // cut the text to the maximum
inline constexpr uint32_t kCheckRejectBlank = 0x40000;  // a text of blanks only fails (with a low bit set)

// Result codes of a failed check.
inline constexpr WORD kCheckResultNone = 0;      // also for an empty text
inline constexpr WORD kCheckResultBlank = 1;     // blanks only (wide: not representable in ANSI)
inline constexpr WORD kCheckResultTooShort = 2;
inline constexpr WORD kCheckResultTooLong = 3;

// One row of the rule table.
struct TextCheckRule {
  uint16_t id;
  uint32_t flags;
  uint16_t minimum;
  uint16_t maximum;
};

inline constexpr uint16_t kRuleComputerName = 1;
inline constexpr uint16_t kRuleOwnerName = 2;
inline constexpr uint16_t kRuleJobName = 8;
inline constexpr uint16_t kRuleDocumentName = 9;

// The rule table every writer starts from (the last row answers any id not
// in the table).
std::vector<TextCheckRule> DefaultTextCheckRules();

// False, with the code, when the text fails; true when it passes. With
// kCheckCut the text may be shortened in place.
bool CheckTextByRule(std::string* text, uint32_t flags, uint16_t minimum, uint16_t maximum, WORD* code);
// The same for a wide text, checked in its ANSI form; a cut is copied back.
bool CheckWideTextByRule(std::u16string* text, uint32_t flags, uint16_t minimum, uint16_t maximum, WORD* code);
// Not empty and made only of spaces and the code page's ideographic space.
bool IsBlankText(std::string_view text);

// Removes bytes from the end so that the text takes at most `maxBytes`, never
// leaving half of a two-byte character of `codePage` (one that would cross
// the limit is dropped whole). True when anything was removed.
bool CutAnsiText(std::string* text, size_t maxBytes, UINT codePage);

// ---- Values inside job-header lines -------------------------------------------
// A text that may stand inside a PJL line or a quoted value: no control
// character (below 0x20, DEL) and no double quote.
bool IsSafeLineText(std::string_view text);
bool IsSafeLineText(std::u16string_view text);
// An unquoted word: letters, digits and underscores, an optional leading
// minus sign; not empty.
bool IsWordValue(std::string_view text);
// An unquoted number: an optional minus sign and at least one digit.
bool IsNumberValue(std::string_view text);

// ---- Character repertoire of a description option ------------------------------
// The characters an option of the description allows ("*MinMaxSb:",
// "*MinMaxDb:", "*InhibitCharsSb:", "*InhibitCharsDb:", each a list of
// comma-separated hexadecimal numbers), tested in the description's code
// page.
class CCheckStringCode {
 public:
  // The lists of an option of the feature ...
  CCheckStringCode(IDeviceModelMgr* manager, const std::string& feature, const std::string& option);
  // ... or of the feature itself (the text boxes bound to it).
  CCheckStringCode(IDeviceModelMgr* manager, const std::string& feature);
  virtual ~CCheckStringCode();

  // A typed text: true when the code page cannot size it, when no
  // single-byte ranges are given and either no double-byte ranges are given
  // or `singleByteOnly` is set; else every character must have a form in the
  // code page, lie in a range and not be inhibited, and with `singleByteOnly`
  // no character may take two bytes.
  bool CheckString(const std::u16string& text, bool singleByteOnly) const;
  // A text already in the description's code page (IsAllowed).
  bool CheckAnsiText(const char* text) const { return IsAllowed(text); }

  // Allowed: no ranges given, or every character lies in a range and is not
  // inhibited.
  bool IsAllowed(const char* text) const;
  // The same after converting to the description's code page; a character
  // that has no form there is not allowed.
  bool IsAllowedWide(const std::u16string& text) const;

  // The lists as read (for tests).
  const std::vector<BYTE>& SingleByteRanges() const { return singleRanges_; }
  const std::vector<BYTE>& DoubleByteRanges() const { return doubleRanges_; }

 private:
  bool Walk(const std::string& bytes, UINT codePage, bool singleByteOnly = false) const;
  void ReadList(const char* key, std::vector<BYTE>* list);

  std::vector<BYTE> singleRanges_;
  std::vector<BYTE> singleInhibited_;
  std::vector<BYTE> doubleRanges_;
  std::vector<BYTE> doubleInhibited_;
  IDeviceModelMgr* manager_;
  std::string feature_;
  std::string option_;
};

// Parses one list value: hexadecimal numbers separated by commas, the low
// byte of each non-zero number appended.
void AppendHexByteList(std::string_view text, std::vector<BYTE>* list);

// A capability of the description ("CapSupport_DOCMON" for the global
// attribute "*CapSupport_DOCMON:"): true exactly when it reads "True" (case
// included); false without a manager or the attribute.
bool IsDxdFlagTrue(IDeviceModelMgr* manager, const char* flag);

// ---- The printer's key encoding ------------------------------------------------
// The form in which the printer reads passcodes, passwords and PINs: the
// bytes XORed with a fixed four-byte key, then Base64. It is an encoding the
// printer needs, not protection (anyone who reads the job can undo it), so
// neither the plain nor the encoded form is ever logged. An empty text, or a
// failure, gives "".
std::string EncodeKeyForPrinter(std::string_view secret);

}  // namespace Kzpf
