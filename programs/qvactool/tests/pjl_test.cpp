// The PJL exchange's text rules: framing, when a reply is complete, its
// body, lines and blocks, the reply map of several queries and the
// KEY=VALUE map, each as a table of the printer's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PjlJob.h"
#include "StartOptions.h"
#include "fresh_machine.h"
#include "qvplat/text.h"

namespace {

using namespace qvactool;

const std::u16string kEsc = u"\x1b";
const std::u16string kFf = u"\x0c";

TEST(PjlExchange, JobsAreFramedInTheUniversalExitLanguage) {
  struct Case {
    std::u16string commands, framed;
  } cases[] = {
      {u"@PJL INFO ID\r\n", kEsc + u"%-12345X@PJL INFO ID\r\n" + kEsc + u"%-12345X"},
      {u"@PJL REBOOT", kEsc + u"%-12345X@PJL REBOOT\n" + kEsc + u"%-12345X"},
      {u"", kEsc + u"%-12345X\n" + kEsc + u"%-12345X"},
  };
  for (const auto& c : cases) {
    PjlJob job;
    job.SetCommands(c.commands);
    EXPECT_EQ(job.Frame(), c.framed);
    EXPECT_EQ(job.Framed(), c.framed);
  }
}

TEST(PjlExchange, AReplyIsCompleteWhenItRepeatsItsQueryLine) {
  struct Case {
    const char* name;
    std::u16string commands, received;
    bool complete;
    std::vector<std::u16string> lines;
  } cases[] = {
      {"the model's name", u"@PJL INFO ID\r\n", u"@PJL INFO ID\r\n\"P7410\"\r\n" + kFf, true, {u"\"P7410\""}},
      {"another variable that begins the same", u"@PJL INFO ID\r\n", u"@PJL INFO IDX\r\n\"P7410\"\r\n" + kFf, false, {u"\"P7410\""}},
      {"nothing yet", u"@PJL INFO ID\r\n", u"", false, {}},
      {"an echo passes whatever came", u"@PJL ECHO 1234\r\n", u"", true, {}},
      {"a last line without its line feed is not given", u"@PJL INFO IWATCPIP\r\n",
       u"@PJL INFO IWATCPIP\r\nIPMODE=AUTO\r\n\r\nIPADDRESS=10.0", true, {u"IPMODE=AUTO", u""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PjlJob job;
    job.SetCommands(c.commands);
    job.SetReceived(c.received);
    EXPECT_EQ(job.IsEchoReply(), c.complete);
    std::vector<std::u16string> lines;
    std::u16string line;
    for (bool more = job.GetFirstLine(&line); more; more = job.GetNextLine(&line)) lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
  }
  PjlJob job;
  job.SetReceived(u"@PJL INFO ID\r\n\"P7410\"\r\n" + kFf);
  EXPECT_EQ(job.GetReplyBody(), u"\"P7410\"\r\n") << "without the echoed line and the form feed";
}

TEST(PjlExchange, TheRepliesOfSeveralQueriesAreSortedByTheirQueryLine) {
  PjlReplyMap map{{u"@PJL DINQUIRE FAX_SET_COUNTRY\r\n", {u"old"}},
                  {u"@PJL DINQUIRE FAX_SET_G3ID\r\n", {u"old"}},
                  {u"@PJL DINQUIRE FAX_SET_LINE\r\n", {u"kept"}}};
  PjlJob job;
  // Answered in another order than asked; G3ID unknown to the printer; a
  // reply to LINE_TYPE is no reply to LINE.
  job.SetReceived(u"@PJL DINQUIRE FAX_SET_G3ID\r\n?\r\n" + kFf + u"@PJL DINQUIRE FAX_SET_LINE_TYPE\r\nPSTN\r\n" + kFf +
                  u"@PJL DINQUIRE FAX_SET_COUNTRY\r\nJAPAN\r\nextra\r\n" + kFf);
  EXPECT_FALSE(job.ParseReplyMap(map)) << "LINE found no block of its own";
  EXPECT_EQ(map[u"@PJL DINQUIRE FAX_SET_COUNTRY\r\n"], (std::vector<std::u16string>{u"JAPAN", u"extra"}));
  EXPECT_TRUE(map[u"@PJL DINQUIRE FAX_SET_G3ID\r\n"].empty()) << "matched, with nothing before the ?";
  EXPECT_EQ(map[u"@PJL DINQUIRE FAX_SET_LINE\r\n"], std::vector<std::u16string>{u"kept"}) << "unmatched keeps its list";
  map.erase(u"@PJL DINQUIRE FAX_SET_LINE\r\n");
  EXPECT_TRUE(job.ParseReplyMap(map));
  PjlJob partial;
  partial.SetReceived(u"@PJL DINQUIRE FAX_SET_COUNTRY\r\nJAP");
  EXPECT_FALSE(partial.ParseReplyMap(map)) << "no block yet";
}

TEST(PjlExchange, KeyValueLines) {
  struct Case {
    const char16_t* line;
    bool added;
    const char16_t* key;
    const char16_t* value;
  } cases[] = {
      {u"IPMODE=AUTO", true, u"IPMODE", u"AUTO"},
      {u"SSID=\"Office net\"", true, u"SSID", u"Office net"},
      {u"A=B=C", true, u"A", u"B=C"},
      {u"=B", false, nullptr, nullptr},
      {u"EMPTY=", false, nullptr, nullptr},
      {u"NOSEPARATOR", false, nullptr, nullptr},
      {u"IPMODE=MANUAL", true, u"IPMODE", u"AUTO"},  // the first value stays
  };
  KeyValueMap map;
  for (const auto& c : cases) {
    EXPECT_EQ(map.AddLine(c.line, u"="), c.added) << qvplat::ToUtf8(c.line);
    if (c.key) {
      std::u16string value;
      EXPECT_TRUE(map.Lookup(c.key, &value));
      EXPECT_EQ(value, c.value);
    }
  }
  map.AddLine(u"MASK=ff", u"=");
  map.AddLine(u"GW=192.168.0.1/24", u"=");
  DWORD n = 0;
  EXPECT_TRUE(map.LookupNumber(u"MASK", &n, 16));
  EXPECT_EQ(n, 255u);
  EXPECT_FALSE(map.LookupNumber(u"MASK", &n, 37));
  std::u16string a, b;
  EXPECT_TRUE(map.LookupPair(u"GW", u"/", &a, &b));
  EXPECT_EQ(a, u"192.168.0.1");
  EXPECT_EQ(b, u"24");
  EXPECT_EQ(MapLanguage(0x0C04), 1028);
  EXPECT_EQ(MapLanguage(0x0809), 1033);
  EXPECT_EQ(MapLanguage(0x0416), 0x0416);
}

class PjlCodePage : public qvtest::FreshMachine {};

TEST_F(PjlCodePage, TextTheCodePageCannotHoldIsRefused) {
  std::string bytes;
  EXPECT_TRUE(WideToAnsi(u"Office-1", &bytes));
  EXPECT_EQ(bytes, "Office-1");
  EXPECT_FALSE(WideToAnsi(u"\u4e2d\u6587", &bytes)) << "no '?' sent in their place";
  EXPECT_FALSE(WideToAnsi(u"", &bytes));
  std::u16string text;
  EXPECT_TRUE(AnsiToWide("IPMODE=AUTO", 11, &text));
  EXPECT_EQ(text, u"IPMODE=AUTO");
  EXPECT_FALSE(AnsiToWide("x", 0, &text));
}

}  // namespace
