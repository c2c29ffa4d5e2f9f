// Page lists as typed into the add dialogs: the ranges they give, and the
// check a typed or stored text passes before it is used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PageList.h"

namespace {

using Kzpf::CheckPageList;
using Kzpf::kPageOpenEnd;
using Kzpf::kPageOpenStart;
using Kzpf::PageRange;
using Kzpf::ParsePageList;

std::vector<PageRange> Parse(const std::string& text) {
  std::vector<PageRange> ranges;
  ParsePageList(text, ranges);
  return ranges;
}

TEST(PageList, TextsGiveTheirRanges) {
  struct Case {
    const char* text;
    std::vector<PageRange> ranges;
  } cases[] = {
      {"1, 3, 5-7", {{1, 1}, {3, 3}, {5, 7}}},
      {"10-", {{10, kPageOpenEnd}}},
      {"-4", {{kPageOpenStart, 4}}},
      {"2 - 4", {{2, 4}}},
      {"2   -   4", {{2, 4}}},
      {"1 2", {{1, 1}, {2, 2}}},  // two words in one item
      {" ,, 7 ,", {{7, 7}}},
      {"", {}},
      {" , ,  ", {}},
      {"-", {{kPageOpenStart, kPageOpenEnd}}},
      {"0-3", {{0, 3}}},
      {"99999999999", {{kPageOpenEnd, kPageOpenEnd}}},  // digit runs saturate
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.ranges) << '"' << c.text << '"';
}

TEST(PageList, AnyTextEndsEvenWithCharactersNoCallerLetsThrough) {
  // Stored texts reach the parser unchecked; it must always move on.
  for (const char* text : {"a", "1x-", "--", "5-x", "x-5", "1-2-3-", "\x01\xff", "- - -"}) {
    std::vector<PageRange> ranges;
    ParsePageList(text, ranges);
    EXPECT_LE(ranges.size(), 8u) << text;
  }
}

TEST(PageList, TheCheckNamesWhatIsWrong) {
  struct Case {
    const char* text;
    int code;
  } cases[] = {
      {"", 0},        {"1, 3, 5-7", 0}, {"10-", 0},     {"1a", 1},   {"1;2", 1}, {" - ,", 2},
      {"0", 3},       {"1000", 3},      {"5-3", 4},     {"1, -", 5},    {"-3-", 5}, {"1-, 4-", 0},
      {"2 - 4", 0},   {"4 - 2", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckPageList(c.text, 1, 999), c.code) << '"' << c.text << '"';
}

}  // namespace
