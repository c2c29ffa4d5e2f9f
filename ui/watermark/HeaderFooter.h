// Header and footer at print time: the 768-byte record that travels to the
// renderer (render-data item 0x2004) and comes back from it
// (KOVAESC_GETHEADERFOOTER), the date and time texts in the user's date
// order, the font colour, and the page-number text. Texts from the data
// files (the page-number pattern) are substituted here, never handed to a
// printf format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

struct HeaderFooterRecord {
  int32_t enabled;
  int16_t positions[6];  // user name, user ID, document name, page number, date, time; -1 not printed
  char16_t userName[64];
  char16_t userId[33];
  char16_t documentName[261];
  uint16_t pageNumber;
  char16_t date[11];
  char16_t time[6];
};
static_assert(sizeof(HeaderFooterRecord) == 768);
static_assert(offsetof(HeaderFooterRecord, userName) == 16 && offsetof(HeaderFooterRecord, userId) == 144 &&
              offsetof(HeaderFooterRecord, documentName) == 210 && offsetof(HeaderFooterRecord, pageNumber) == 732 &&
              offsetof(HeaderFooterRecord, date) == 734 && offsetof(HeaderFooterRecord, time) == 756);

// The user's short-date order (LOCALE_IDATE): 0 month first, 1 day first,
// 2 year first (also for a larger value or a failed query).
int HeaderFooterDateOrder();
// "12/31/2024", "31/12/2024" or "2024/12/31".
std::u16string FormatHeaderFooterDate(const SYSTEMTIME& when, int order);
// "09:05".
std::u16string FormatHeaderFooterTime(const SYSTEMTIME& when);
// HFFontColor's word as a colour; a word outside the table is black, the
// colour of a header left unset.
COLORREF GetHeaderFooterColour(const std::string& word);

// One argument of a positional pattern: a text for %s, a number for %d.
struct PositionalArgument {
  std::u16string text;
  long long number = 0;
};
// The pattern with its placeholders ("%s", "%d", "%2s" for the second
// argument, "%S"/"%D" taking an argument but printing nothing, "%%" a
// per cent sign) filled in; a piece that would not fit below `limit`
// characters is left out. Nothing in the pattern is ever a printf format.
std::u16string FormatPositional(const std::u16string& pattern, const std::vector<PositionalArgument>& arguments,
                                size_t limit);

}  // namespace Kzpf
