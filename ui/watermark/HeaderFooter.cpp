/*
 * Turns header and footer data into short texts: dates in one of three orders, 24-hour times, a
 * colour for a colour word, and a pattern with its arguments filled in. The functions share no
 * state and need no order of calls, except that the date order usually comes from
 * HeaderFooterDateOrder.
 */
#include "HeaderFooter.h"

#include <cstdio>

namespace Kzpf {

namespace {

std::u16string HfAscii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string HfTwoDigits(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", v);
  return HfAscii(text);
}

}  // namespace

int HeaderFooterDateOrder() {
  WCHAR text[4] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDATE, text, 4) <= 0) return 2;
  // The answer is one digit as text; an empty one gives 0 - 48 and so falls back to 2.
  const int order = text[0] - u'0';
  return order >= 0 && order <= 1 ? order : 2;
}

std::u16string FormatHeaderFooterDate(const SYSTEMTIME& when, int order) {
  const std::u16string year = HfAscii(std::to_string(when.wYear));
  const std::u16string month = HfTwoDigits(when.wMonth);
  const std::u16string day = HfTwoDigits(when.wDay);
  std::u16string text = order == 0 ? month + u"/" + day + u"/" + year
                        : order == 1 ? day + u"/" + month + u"/" + year
                                     : year + u"/" + month + u"/" + day;
  // The record's date field has room for ten characters and a terminator.
  if (text.size() > 10) text.resize(10);
  return text;
}

std::u16string FormatHeaderFooterTime(const SYSTEMTIME& when) {
  // The remainders keep both parts at two digits, so the text fits the six-character time field
  // with its terminator.
  return HfTwoDigits(when.wHour % 100) + u":" + HfTwoDigits(when.wMinute % 100);
}

COLORREF GetHeaderFooterColour(const std::string& word) {
  static const std::pair<const char*, COLORREF> kColours[] = {
      {"Black", 0x000000},  {"Red", 0x0033FF},  {"Orange", 0x3399FF}, {"Yellow", 0x00CCFF},
      {"Green", 0x658963},  {"Blue", 0xCC6633}, {"Purple", 0x93518D}};
  for (const auto& [name, colour] : kColours) {
    if (word == name) return colour;
  }
  return 0x000000;
}

std::u16string FormatPositional(const std::u16string& pattern, const std::vector<PositionalArgument>& arguments,
                                size_t limit) {
  std::u16string out;
  size_t next = 0;
  auto append = [&out, limit](const std::u16string& piece) {
    // Staying strictly below the limit leaves room for a terminator. A piece is added whole or not
    // at all, and a shorter one after it may still fit.
    if (out.size() + piece.size() < limit) out += piece;
  };
  std::u16string literal;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    if (c != u'%' || i + 1 >= pattern.size()) {
      literal += c;
      continue;
    }
    const char16_t d = pattern[i + 1];
    size_t index = 0;
    char16_t kind = 0;
    if (d == u'%') {
      literal += u'%';
      ++i;
      continue;
    }
    if (d >= u'1' && d <= u'9' && i + 2 < pattern.size() &&
        (pattern[i + 2] == u's' || pattern[i + 2] == u'S' || pattern[i + 2] == u'd' || pattern[i + 2] == u'D')) {
      index = static_cast<size_t>(d - u'1');
      kind = pattern[i + 2];
      i += 2;
    } else if (d == u's' || d == u'S' || d == u'd' || d == u'D') {
      // Numbered placeholders do not move this counter: "%2s %s" prints the second argument, then
      // the first.
      index = next++;
      kind = d;
      i += 1;
    } else {
      literal += c;  // no placeholder: the per cent sign stands as it is
      continue;
    }
    append(literal);
    literal.clear();
    if (index >= arguments.size() || kind == u'S' || kind == u'D') continue;
    append(kind == u's' ? arguments[index].text : HfAscii(std::to_string(arguments[index].number)));
  }
  append(literal);
  return out;
}

}  // namespace Kzpf
