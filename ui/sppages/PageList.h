// Page lists: the texts a user types to place inserts ("InsertPages") and
// exception pages ("ExceptionPages"), e.g. "1, 3, 5-7, 10-". Items are
// separated by ","; within an item, spaces next to "-" are ignored and other
// spaces separate words; each word is a run of N, N-M, N- and -M.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Kzpf {

// (first, last); a single page N is (N, N).
using PageRange = std::pair<int32_t, int32_t>;
constexpr int32_t kPageOpenStart = INT32_MIN;  // "-M": every page up to M
constexpr int32_t kPageOpenEnd = INT32_MAX;    // "N-": N and every later page

// Appends the ranges of `text` to `ranges`. Digit runs saturate at
// kPageOpenEnd; a character that is not a digit, space, comma or hyphen is
// stepped over, so the parse always ends (stored texts reach it unchecked).
void ParsePageList(const std::string& text, std::vector<PageRange>& ranges);

// The check a typed or stored page list passes before it is used:
//   0 valid (or empty), 1 a character other than a digit, space, "," or "-",
//   2 no digit at all, 3 a number below `minimum` or above `maximum`,
//   4 a range whose last page is below its first, 5 two open ends in one item.
int CheckPageList(const std::string& text, int32_t minimum, int32_t maximum);

}  // namespace Kzpf
