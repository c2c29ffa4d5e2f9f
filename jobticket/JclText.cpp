/*
 * Checks, trims and converts text that goes into job lines or is compared with a printer model's
 * character rules. The rule checks measure bytes in the system's ANSI code page, while
 * CCheckStringCode works in the code page that GetDxdCodePage gives for the model. Wide text is
 * first converted to bytes and then put through the same narrow checks. CCheckStringCode loads its
 * range and inhibit lists once, in the constructor, and Walk later tests characters against them.
 */
#include "JclText.h"

#include <cctype>

#include "DeviceModelMgr.h"
#include "KzText.h"
#include "ValueConversions.h"

namespace Kzpf {

namespace {

// In a single-byte code page no byte is a lead byte, so the loops built on this advance one byte
// at a time.
bool IsLead(BYTE b, UINT codePage) { return IsDBCSLeadByteEx(codePage, b) != FALSE; }

// The text in the code page, and whether every character had a form there.
std::string ToCodePage(const std::u16string& text, UINT codePage, bool* complete) {
  *complete = false;
  // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here. Callers
  // can thus tell empty input (empty result, complete) from a failed conversion (empty result, not
  // complete).
  if (text.empty()) {
    *complete = true;
    return {};
  }
  const int length = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), length, nullptr, 0, nullptr,
                                         nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<size_t>(needed), '\0');
  // The no-best-fit flag keeps Windows from substituting a similar character silently; a character
  // without a form becomes the default character and sets this. The converted text is returned
  // even then, so callers must look at `complete`.
  BOOL usedDefault = FALSE;
  const int done = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), length, out.data(), needed,
                                       nullptr, &usedDefault);
  if (done <= 0) return {};
  out.resize(static_cast<size_t>(done));
  *complete = usedDefault == FALSE;
  return out;
}

}  // namespace

std::vector<TextCheckRule> DefaultTextCheckRules() {
  // Five entries come back: four rules and a closing one of zeros, which a loop over the vector
  // meets as well.
  return {
      {kRuleComputerName, 0x0008000F, 0, 32},
      {kRuleOwnerName, 0x000C000F, 0, 32},
      {kRuleJobName, 0x000E000F, 0, 64},
      {kRuleDocumentName, 0x000E000F, 0, 260},
      {0, 0, 0, 0},
  };
}

// Walks from the start because a trail byte can have the same value as a lead byte, so a position
// can't be judged alone. With one single-byte and two double-byte characters (5 bytes) and a limit
// of 4, kept goes 1, 3 and stops, leaving 3 bytes. True only when the text got shorter.
bool CutAnsiText(std::string* text, size_t maxBytes, UINT codePage) {
  if (text == nullptr) return false;
  const size_t original = text->size();
  // Walk whole characters; stop before one that would cross the limit.
  size_t kept = 0;
  while (kept < text->size()) {
    const size_t width = IsLead(static_cast<BYTE>((*text)[kept]), codePage) ? 2 : 1;
    if (kept + width > maxBytes) break;
    kept += width;
  }
  // A lone lead byte at the end counts as two, which can put kept one past the size; without this
  // test resize would then add a zero byte.
  if (kept < text->size()) text->resize(kept);
  return text->size() != original;
}

bool IsBlankText(std::string_view text) {
  // Empty text is not blank; CheckTextByRule turns it away before it asks.
  if (text.empty()) return false;
  const UINT codePage = GetACP();
  for (size_t i = 0; i < text.size();) {
    const BYTE b = static_cast<BYTE>(text[i]);
    if (IsLead(b, codePage)) {
      if (i + 1 >= text.size()) return false;
      // A two-byte character is blank when it is the ideographic space.
      WCHAR wide[2] = {};
      if (MultiByteToWideChar(codePage, 0, text.data() + i, 2, wide, 2) != 1 || wide[0] != u'\x3000') return false;
      i += 2;
      continue;
    }
    if (b != ' ') return false;
    ++i;
  }
  return true;
}

// Lengths are in bytes. The text is cut in place before the later tests, so it may have changed
// even when the answer is false. Null or empty text fails with kCheckResultNone, so the code alone
// does not show success.
bool CheckTextByRule(std::string* text, uint32_t flags, uint16_t minimum, uint16_t maximum, WORD* code) {
  WORD ignored = 0;
  WORD& result = code != nullptr ? *code : ignored;
  result = kCheckResultNone;
  if (text == nullptr || text->empty()) return false;
  // This flag overrides the rest: no cut, no blank test and no minimum. A maximum of 0 is a real
  // limit here, whereas the test further down takes it as no limit.
  if ((flags & kCheckLengthOnly) != 0) {
    if (text->size() <= maximum) return true;
    result = kCheckResultTooLong;
    return false;
  }
  if ((flags & kCheckCut) != 0 && text->size() >= maximum) {
    if ((flags & kCheckKeepDoubleByte) != 0) {
      CutAnsiText(text, maximum, GetACP());
    } else {
      text->resize(maximum);
    }
    // A cut can leave nothing, for instance when the limit is 1 and the first character takes two
    // bytes.
    if (text->empty()) return false;
  }
  if (maximum > 0 && text->size() > maximum) {
    result = kCheckResultTooLong;
    return false;
  }
  // The blank flag works only if at least one of the low sixteen flag bits is set as well.
  if ((flags & 0xFFFF) != 0 && (flags & kCheckRejectBlank) != 0 && IsBlankText(*text)) {
    result = kCheckResultBlank;
    return false;
  }
  if (minimum > 0 && text->size() < minimum) {
    result = kCheckResultTooShort;
    return false;
  }
  return true;
}

// The limits count ANSI bytes, so five double-byte characters measure 10. Unlike the narrow check,
// this one leaves the caller's text alone on failure. A character with no ANSI form is reported
// with the blank code.
bool CheckWideTextByRule(std::u16string* text, uint32_t flags, uint16_t minimum, uint16_t maximum, WORD* code) {
  WORD ignored = 0;
  WORD& result = code != nullptr ? *code : ignored;
  result = kCheckResultNone;
  if (text == nullptr) return false;
  bool complete = false;
  std::string narrow = ToCodePage(*text, GetACP(), &complete);
  if (!complete) {
    result = kCheckResultBlank;
    return false;
  }
  if (!CheckTextByRule(&narrow, flags, minimum, maximum, &result)) return false;
  const std::u16string back = AnsiToWide(narrow);
  // Carries a cut made on the bytes back to the wide text, and never makes the text longer.
  if (back.size() <= text->size()) *text = back;
  return true;
}

// A line break would end a job line early and a quote would close a quoted value. The cast to BYTE
// matters: with a signed char, bytes from 0x80 up would be negative and fail the first test. Empty
// text passes.
bool IsSafeLineText(std::string_view text) {
  for (char c : text) {
    const BYTE b = static_cast<BYTE>(c);
    if (b < 0x20 || b == 0x7F || b == '"') return false;
  }
  return true;
}

bool IsSafeLineText(std::u16string_view text) {
  for (char16_t c : text) {
    if (c < 0x20 || c == 0x7F || c == u'"') return false;
  }
  return true;
}

// Takes one leading minus, so "-12_a" passes while "-", "--1" and empty text fail. The cast is
// needed because isalnum is undefined for negative values.
bool IsWordValue(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// Checks the form only: there is no range test, so a digit string too long for an integer passes.
// "+5" and "1.5" fail.
bool IsNumberValue(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Reads comma-separated hex numbers, with or without 0x, and appends the low byte of each:
// "0x20,7E" adds 0x20 and 0x7E. A two-byte code must be listed as two numbers, since 0x8140 would
// add just 0x40. Zero and empty fields add nothing.
void AppendHexByteList(std::string_view text, std::vector<BYTE>* list) {
  while (!text.empty()) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    unsigned long value = 0;
    while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
      value = (value << 4) | static_cast<unsigned long>(c <= '9' ? c - '0' : c - 'a' + 10);
      value &= 0xFFFFFFFFul;
      ++i;
    }
    if (value != 0) list->push_back(static_cast<BYTE>(value & 0xFF));
    if (i >= text.size() || text[i] != ',') {
      const size_t comma = text.find(',', i);
      if (i >= text.size() || comma == std::string_view::npos) return;
      // The number stopped before its comma: what follows up to the comma is
      // dropped with it.
      text.remove_prefix(comma + 1);
      continue;
    }
    text.remove_prefix(i + 1);
  }
}

CCheckStringCode::CCheckStringCode(IDeviceModelMgr* manager, const std::string& feature, const std::string& option)
    : manager_(manager), feature_(feature), option_(option) {
  ReadList("*MinMaxSb:", &singleRanges_);
  ReadList("*MinMaxDb:", &doubleRanges_);
  ReadList("*InhibitCharsSb:", &singleInhibited_);
  ReadList("*InhibitCharsDb:", &doubleInhibited_);
}

bool IsDxdFlagTrue(IDeviceModelMgr* manager, const char* flag) {
  if (manager == nullptr || flag == nullptr) return false;
  std::string value;
  return SUCCEEDED(manager->GetGlobalAttribute(std::string("*") + flag + ":", value)) && value == "True";
}

// option_ stays empty here, which makes ReadList take the feature's own attributes instead of an
// option's.
CCheckStringCode::CCheckStringCode(IDeviceModelMgr* manager, const std::string& feature)
    : manager_(manager), feature_(feature) {
  ReadList("*MinMaxSb:", &singleRanges_);
  ReadList("*MinMaxDb:", &doubleRanges_);
  ReadList("*InhibitCharsSb:", &singleInhibited_);
  ReadList("*InhibitCharsDb:", &doubleInhibited_);
}

CCheckStringCode::~CCheckStringCode() = default;

// The values are joined into one list, so a range may continue from one value into the next. A
// failed read leaves the list empty, the same as a model that sets no rule.
void CCheckStringCode::ReadList(const char* key, std::vector<BYTE>* list) {
  if (manager_ == nullptr) return;
  std::vector<std::string> values;
  const HRESULT read = option_.empty() ? manager_->GetFeatureAttribute(feature_, key, values)
                                       : manager_->GetOptionAttribute(feature_, option_, key, values);
  if (FAILED(read)) return;
  for (const std::string& value : values) AppendHexByteList(value, list);
}

// A character passes when it lies in at least one range and is not inhibited. Double-byte ranges
// take four bytes: 0x81,0x40,0x9F,0xFC spans 0x8140 to 0x9FFC, so 0x82A0 is inside. With no
// single-byte ranges, every single-byte character fails, so callers first handle the case of no
// ranges.
bool CCheckStringCode::Walk(const std::string& bytes, UINT codePage, bool singleByteOnly) const {
  for (size_t i = 0; i < bytes.size();) {
    const BYTE b = static_cast<BYTE>(bytes[i]);
    if (IsLead(b, codePage)) {
      if (singleByteOnly || i + 1 >= bytes.size()) return false;
      const unsigned code = b * 256u + static_cast<BYTE>(bytes[i + 1]);
      bool inRange = false;
      // If the list is not made of whole groups of four, none of it is used and double-byte
      // characters are refused.
      if (doubleRanges_.size() % 4 == 0) {
        for (size_t r = 0; r + 3 < doubleRanges_.size(); r += 4) {
          const unsigned low = doubleRanges_[r] * 256u + doubleRanges_[r + 1];
          const unsigned high = doubleRanges_[r + 2] * 256u + doubleRanges_[r + 3];
          if (code >= low && code <= high) inRange = true;
        }
      }
      if (!inRange) return false;
      for (size_t k = 0; k + 1 < doubleInhibited_.size(); k += 2) {
        if (code == doubleInhibited_[k] * 256u + doubleInhibited_[k + 1]) return false;
      }
      i += 2;
      continue;
    }
    bool inRange = false;
    for (size_t r = 0; r + 1 < singleRanges_.size(); r += 2) {
      if (b >= singleRanges_[r] && b <= singleRanges_[r + 1]) inRange = true;
    }
    if (!inRange) return false;
    for (BYTE inhibited : singleInhibited_) {
      if (b == inhibited) return false;
    }
    ++i;
  }
  return true;
}

// Without ranges the text passes and the inhibit lists are not consulted.
bool CCheckStringCode::IsAllowed(const char* text) const {
  if (text == nullptr || (singleRanges_.empty() && doubleRanges_.empty())) return true;
  return Walk(text, GetDxdCodePage(manager_));
}

bool CCheckStringCode::IsAllowedWide(const std::u16string& text) const {
  const UINT codePage = GetDxdCodePage(manager_);
  bool complete = false;
  const std::string bytes = ToCodePage(text, codePage, &complete);
  if (bytes.empty()) return true;
  if (singleRanges_.empty() && doubleRanges_.empty()) return true;
  // Must come before Walk, because the default character put in for an unmappable one could itself
  // lie in a range.
  if (!complete) return false;
  return Walk(bytes, codePage);
}

bool CCheckStringCode::CheckString(const std::u16string& text, bool singleByteOnly) const {
  const UINT codePage = GetDxdCodePage(manager_);
  bool complete = false;
  const std::string bytes = ToCodePage(text, codePage, &complete);
  if (bytes.empty()) return true;
  // Under singleByteOnly the double-byte ranges do not count, so a model with only those leaves
  // nothing to test. Once single-byte ranges exist, Walk refuses the first lead byte it meets.
  if (singleRanges_.empty() && (doubleRanges_.empty() || singleByteOnly)) return true;
  if (!complete) return false;
  return Walk(bytes, codePage, singleByteOnly);
}

std::string EncodeKeyForPrinter(std::string_view secret) { return EncodeScrambledText(secret); }

}  // namespace Kzpf
