#include "PageList.h"

namespace Kzpf {

namespace {

bool IsPageDigit(char c) { return c >= '0' && c <= '9'; }

// The number whose digits start at `i` (0 without digits), saturated at
// kPageOpenEnd; `i` moves past the digits.
int32_t ReadPageNumber(const std::string& word, size_t& i) {
  int64_t value = 0;
  while (i < word.size() && IsPageDigit(word[i])) {
    value = value * 10 + (word[i] - '0');
    if (value > kPageOpenEnd) value = kPageOpenEnd;
    ++i;
  }
  return static_cast<int32_t>(value);
}

// The comma-separated items of a page list, each from its first character
// that is neither a space nor a comma up to the next comma.
std::vector<std::string> PageListItems(const std::string& text) {
  std::vector<std::string> items;
  size_t from = 0;
  while (true) {
    const size_t start = text.find_first_not_of(" ,", from);
    if (start == std::string::npos) break;
    const size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return items;
}

void ParsePageItem(const std::string& item, std::vector<PageRange>& ranges) {
  // Spaces right after a hyphen go, then (walking backwards) those right
  // before one, so "2 - 4" is one word.
  std::string joined;
  for (size_t i = 0; i < item.size(); ++i) {
    if (item[i] == ' ' && !joined.empty() && joined.back() == '-') continue;
    joined += item[i];
  }
  std::string tight;
  for (size_t i = joined.size(); i-- > 0;) {
    if (joined[i] == ' ' && !tight.empty() && tight.back() == '-') continue;
    tight += joined[i];
  }
  std::string squeezed(tight.rbegin(), tight.rend());

  size_t wordStart = 0;
  while (wordStart < squeezed.size()) {
    size_t wordEnd = squeezed.find(' ', wordStart);
    if (wordEnd == std::string::npos) wordEnd = squeezed.size();
    const std::string word = squeezed.substr(wordStart, wordEnd - wordStart);
    wordStart = wordEnd + 1;
    size_t i = 0;
    while (i < word.size()) {
      const char c = word[i];
      if (c == ' ') {
        ++i;
        continue;
      }
      PageRange range;
      if (c == '-') {
        range = {kPageOpenStart, kPageOpenEnd};
        if (i + 1 < word.size() && word[i + 1] != '-') {
          size_t j = i + 1;
          range.second = ReadPageNumber(word, j);
          i = j;
        } else {
          ++i;
        }
      } else if (!IsPageDigit(c)) {
        ++i;  // no caller lets such a character through; never stand still on it
        continue;
      } else {
        range.first = ReadPageNumber(word, i);
        range.second = range.first;
        if (i < word.size() && word[i] == '-') {
          ++i;
          if (i < word.size() && word[i] != '-') {
            range.second = ReadPageNumber(word, i);
          } else {
            range.second = kPageOpenEnd;
          }
        }
      }
      ranges.push_back(range);
    }
  }
}

}  // namespace

void ParsePageList(const std::string& text, std::vector<PageRange>& ranges) {
  for (const std::string& item : PageListItems(text)) ParsePageItem(item, ranges);
}

int CheckPageList(const std::string& text, int32_t minimum, int32_t maximum) {
  if (text.empty()) return 0;
  bool digit = false;
  for (char c : text) {
    if (IsPageDigit(c)) {
      digit = true;
    } else if (c != ' ' && c != ',' && c != '-') {
      return 1;
    }
  }
  if (!digit) return 2;
  for (size_t i = 0; i < text.size();) {
    if (!IsPageDigit(text[i])) {
      ++i;
      continue;
    }
    const int32_t value = ReadPageNumber(text, i);
    if (value < minimum || value > maximum) return 3;
  }
  for (const std::string& item : PageListItems(text)) {
    std::vector<PageRange> ranges;
    ParsePageItem(item, ranges);
    int openEnds = 0;
    for (const PageRange& range : ranges) {
      if (range.second < range.first) return 4;
      openEnds += (range.first == kPageOpenStart) + (range.second == kPageOpenEnd);
      if (openEnds > 1) return 5;
    }
  }
  return 0;
}

}  // namespace Kzpf
