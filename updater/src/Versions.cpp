// Versions and firmware texts.
#include "qvupd/Versions.h"

#include <climits>

#include "qvplat/text.h"

namespace qvupd {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Letters go on past f up to 35 and the base then turns down what is too high: 'f' is 15 in base
// 16 and -1 in base 10.
int DigitValue(char16_t c, int base) {
  int v = -1;
  if (c >= u'0' && c <= u'9') v = c - u'0';
  else if (c >= u'a' && c <= u'z') v = c - u'a' + 10;
  else if (c >= u'A' && c <= u'Z') v = c - u'A' + 10;
  return v < base ? v : -1;
}

// Has no failure result: leading blanks and one sign are taken, reading stops at the first
// character that is no digit of the base, and a text without digits gives 0. In base 10, "12b"
// gives 12.
int32_t ParseBase(std::u16string_view text, int base) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  if (base == 16 && i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
      i + 2 < text.size() && DigitValue(text[i + 2], 16) >= 0)
    i += 2;
  long long value = 0;
  for (; i < text.size(); ++i) {
    int d = DigitValue(text[i], base);
    if (d < 0) break;
    // Once the value is past INT_MAX + 1 further digits are read but not added, so the long long
    // cannot overflow; the two checks below then clamp the result.
    if (value <= INT_MAX + 1ll) value = value * base + d;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

int CompareVersion(const Version4* a, const Version4* b) {
  if (!a) return 3;
  if (!b) return a->IsZero() ? 0 : 1;
  for (int i = 0; i < 4; ++i) {
    if (a->part[i] > b->part[i]) return 1;
    if (a->part[i] < b->part[i]) return 2;
  }
  return 0;
}

// Twelve digits are tried first, since a V form can also be 12 characters long, as "V255.255.255"
// is. The first two groups may be empty, the last may not. A third dot falls into the last group
// and fails the digit test there.
int ClassifyFirmwareVersion(std::u16string_view text) {
  if (text.size() == 12) {
    bool digits = true;
    for (char16_t c : text) digits = digits && IsDigit(c);
    if (digits) return kFirmwareTwelveDigits;
  }
  if (text.size() < 6 || text.size() > 12 || text[0] != u'V') return kFirmwareInvalid;
  std::u16string_view rest = text.substr(1);
  std::u16string_view groups[3];
  for (int g = 0; g < 2; ++g) {
    size_t dot = rest.find(u'.');
    if (dot == std::u16string_view::npos) return kFirmwareInvalid;
    groups[g] = rest.substr(0, dot);
    rest = rest.substr(dot + 1);
  }
  groups[2] = rest;
  for (int g = 0; g < 3; ++g) {
    const std::u16string_view group = groups[g];
    if (group.size() > 3 || (g == 2 && group.empty())) return kFirmwareInvalid;
    int value = 0;
    for (char16_t c : group) {
      if (!IsDigit(c)) return kFirmwareInvalid;
      value = value * 10 + (c - u'0');
    }
    if (value > 255) return kFirmwareInvalid;
  }
  return kFirmwareVForm;
}

int32_t ParseDecimal(std::u16string_view text) { return ParseBase(text, 10); }
int32_t ParseHex(std::u16string_view text) { return ParseBase(text, 16); }

// Parts the text does not name keep their default, and anything after the fourth part is ignored.
Version4 ParseVersionText(std::u16string_view text) {
  Version4 v;
  for (int i = 0; i < 4 && !text.empty(); ++i) {
    size_t dot = text.find(u'.');
    std::u16string_view part = text.substr(0, dot);
    // A part is at most 15 characters long; a longer one is read by its first 15.
    v.part[i] = static_cast<uint32_t>(ParseDecimal(part.substr(0, 15)));
    if (dot == std::u16string_view::npos) break;
    text = text.substr(dot + 1);
  }
  return v;
}

// "012345000678" gives 12345 and 678. The length is not checked: in a text shorter than 12
// characters the halves overlap, so "42" gives 42 twice.
void SplitTwelveDigits(std::u16string_view text, uint32_t* high, uint32_t* low) {
  *high = static_cast<uint32_t>(ParseDecimal(text.substr(0, 6)));
  *low = static_cast<uint32_t>(ParseDecimal(text.size() >= 6 ? text.substr(text.size() - 6) : text));
}

Version4 ParseVForm(std::u16string_view text) {
  while (!text.empty() && text.front() == u'V') text.remove_prefix(1);
  Version4 v = ParseVersionText(text);
  v.part[3] = 0;
  return v;
}

std::u16string FormatVersion(const Version4& v) {
  return qvplat::Format(u"%u.%u.%u.%u", v.part[0], v.part[1], v.part[2], v.part[3]);
}
// The padding brings back the zeros the split lost, so 12345 and 678 give "012345000678" again. It
// is a least width: a half above 999999 makes the text longer.
std::u16string FormatTwelveDigits(uint32_t high, uint32_t low) { return qvplat::Format(u"%06u%06u", high, low); }
std::u16string FormatVForm(const Version4& v) { return qvplat::Format(u"V%u.%u.%u", v.part[0], v.part[1], v.part[2]); }
std::u16string FormatThreeParts(const Version4& v) { return qvplat::Format(u"%u.%u.%u", v.part[0], v.part[1], v.part[2]); }

}  // namespace qvupd
