// The header and footer's texts: dates in each order, times, the font
// colour, and page-number patterns from the data files filled in safely.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeaderFooter.h"
#include "PrintDecoration.h"

namespace {

using namespace Kzpf;

TEST(HeaderFooter, DatesTimesAndColours) {
  SYSTEMTIME when{};
  when.wYear = 2024;
  when.wMonth = 12;
  when.wDay = 31;
  when.wHour = 9;
  when.wMinute = 5;
  EXPECT_EQ(FormatHeaderFooterDate(when, 0), u"12/31/2024");
  EXPECT_EQ(FormatHeaderFooterDate(when, 1), u"31/12/2024");
  EXPECT_EQ(FormatHeaderFooterDate(when, 2), u"2024/12/31");
  EXPECT_EQ(FormatHeaderFooterTime(when), u"09:05");
  EXPECT_EQ(GetHeaderFooterColour("Blue"), 0xCC6633u);
  EXPECT_EQ(GetHeaderFooterColour("Magenta"), 0u) << "outside the table: black";
  const int order = HeaderFooterDateOrder();
  EXPECT_TRUE(order >= 0 && order <= 2);
}

TEST(HeaderFooter, PatternsAreSubstitutedNeverUsedAsAFormat) {
  struct Case {
    const char16_t* pattern;
    std::u16string text;
  } cases[] = {
      {u"Page %d", u"Page 3"},
      {u"%2d / %1d", u"7 / 3"},
      {u"%D%d", u"7"},              // the hidden one takes the first argument
      {u"100%% %s %n %x", u"100% name %n %x"},  // no printf conversion ever runs
      {u"%9d!", u"!"},              // an argument that does not exist prints nothing
      {u"%", u"%"},
  };
  const std::vector<PositionalArgument> arguments = {{u"", 3}, {u"", 7}};
  for (const Case& c : cases) {
    std::vector<PositionalArgument> args = arguments;
    if (std::u16string(c.pattern).find(u"%s") != std::u16string::npos) args = {{u"name", 0}};
    EXPECT_EQ(FormatPositional(c.pattern, args, 64), c.text) << std::string(c.text.begin(), c.text.end());
  }
  EXPECT_EQ(FormatPositional(u"Page %d", {{u"", 123456}}, 8), u"Page ") << "a piece that does not fit is left out";
}

// The name a header prints for the user: the printing thread's, or the
// job's owner when the thread runs as SYSTEM or has no name (never the
// machine's default logon user); a name of blanks is "UnknownUser".
TEST(HeaderFooter, TheLoginNameIsTheJobOwnersWhenThePrintingThreadIsSystem) {
  struct Case {
    const char16_t* thread;
    const char16_t* owner;
    const char16_t* printed;
  } cases[] = {
      {u"alice", u"bob", u"alice"},     {u"SYSTEM", u"bob", u"bob"}, {u"", u"bob", u"bob"},
      {u"system", u"bob", u"system"},   {u"SYSTEM", u"", u"UnknownUser"},
      {u" \u3000 ", u"bob", u"UnknownUser"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Kzpf::HeaderFooterLoginName(c.thread, c.owner), std::u16string(c.printed))
        << std::string(c.thread, c.thread + std::char_traits<char16_t>::length(c.thread));
  }
}

}  // namespace
