// The printer's access-point scan read from its reply lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ApSearch.h"

namespace {

using namespace qvactool;

// The three lines the printer sends for one access point. The index is written as a single digit,
// so n must stay within 0 to 9; the cap test below builds its own lines for that reason.
std::vector<std::u16string> Entry(int n, std::u16string ssid, std::u16string mode, std::u16string quality) {
  const std::u16string d = u"DATA " + std::u16string(1, static_cast<char16_t>(u'0' + n)) + u" ";
  return {d + u"SSID=" + ssid, d + u"Encryption Mode=" + mode, d + u"Link Quality=" + quality};
}

// The count is passed as text and is not taken from the entries, so a case can announce a number
// that differs from what follows.
std::vector<std::u16string> Reply(std::u16string count, std::vector<std::vector<std::u16string>> entries) {
  std::vector<std::u16string> lines = {u"DATASTATUS=1", u"FINDDATANUM=" + count};
  for (auto& e : entries) lines.insert(lines.end(), e.begin(), e.end());
  return lines;
}

// Indices count the kept entries, not the printer's: cafe is DATA 4 in the reply but index 1 here,
// and index 2 is already out of range.
TEST(AccessPoints, TheScanReplyAsAList) {
  ApSearch search;
  ASSERT_TRUE(search.TakeReply(Reply(u"5", {Entry(0, u"\"office\"", u"3", u"1"), Entry(1, u"\"\"", u"0", u"1"),
                                          Entry(2, u"guest", u"2", u"1"), Entry(3, u"lab", u"6", u"4"),
                                          Entry(4, u"cafe", u"1", u"3")})));
  // Empty SSID, unknown security (2) and unknown quality (4) are left out.
  EXPECT_EQ(search.GetApCount(), 2);
  ApInfo ap;
  EXPECT_EQ(search.GetFirstAp(&ap), 0);
  EXPECT_EQ(ap.ssid, u"office");
  EXPECT_EQ(ap.security, 3);
  EXPECT_EQ(search.GetNextAp(&ap), 1);
  EXPECT_EQ(ap.ssid, u"cafe");
  // The printer's mode is translated, not copied: mode 1 becomes security 2, while mode 3 stays 3.
  EXPECT_EQ(ap.security, 2);
  EXPECT_EQ(ap.linkQuality, 3);
  EXPECT_EQ(search.GetNextAp(&ap), -1);
  EXPECT_EQ(search.GetNextAp(&ap), 0) << "the end rewinds";
  EXPECT_FALSE(search.GetAp(2, &ap));
}

TEST(AccessPoints, RepliesThatGiveNoList) {
  // A data status of -1 means the line was missing. A status that was read stays readable even
  // when TakeReply fails.
  struct Case {
    const char* name;
    std::vector<std::u16string> lines;
    int32_t dataStatus;
  } cases[] = {
      {"no lines", {}, -1},
      {"no data status", {u"FINDDATANUM=1"}, -1},
      {"no scan data", {u"DATASTATUS=0", u"FINDDATANUM=1"}, 0},
      {"data but a count of 0", Reply(u"0", {Entry(0, u"office", u"0", u"1")}), 1},
      {"an SSID that would break out of a PJL value", Reply(u"1", {Entry(0, u"\"a\"b\"", u"0", u"1")}), 1},
  };
  for (const auto& c : cases) {
    ApSearch search;
    EXPECT_FALSE(search.TakeReply(c.lines)) << c.name;
    EXPECT_EQ(search.GetDataStatus(), c.dataStatus) << c.name;
    EXPECT_EQ(search.GetApCount(), 0) << c.name;
  }
}

TEST(AccessPoints, APrinterCountBeyondTheCapIsNotFollowed) {
  // The count is above the signed 32-bit maximum of 2147483647, and 70 complete entries follow, so
  // the list ends at the cap and not for want of data.
  std::vector<std::u16string> lines = {u"DATASTATUS=1", u"FINDDATANUM=4000000000"};
  for (int n = 0; n < 70; ++n) {
    std::u16string num;
    for (char ch : std::to_string(n)) num += static_cast<char16_t>(ch);
    const std::u16string d = u"DATA " + num + u" ";
    lines.insert(lines.end(), {d + u"SSID=ap" + num, d + u"Encryption Mode=0", d + u"Link Quality=2"});
  }
  ApSearch search;
  ASSERT_TRUE(search.TakeReply(lines));
  EXPECT_EQ(search.GetApCount(), ApSearch::kMaxAccessPoints);
}

}  // namespace
