// The small services: the OS codes of every system the library tells apart,
// the checks of typed addresses, the PJL echo job's reply reading.
#include <gtest/gtest.h>

#include "OsInfo.h"
#include "PjlEchoJob.h"

namespace {

using qvdisc::OsVersion;

TEST(OsCode, EverySystemHasItsThreeCodes) {
  struct Case {
    const char* system;
    OsVersion v;
    int basic, extended, nodes;
  } cases[] = {
      {"95", {1, 4, 0, 950}, 1, 1, 1},
      {"98", {1, 4, 10, 1998}, 2, 2, 2},
      {"98 SE build", {1, 4, 10, 0x045A0000}, 3, 3, 3},
      {"Me", {1, 4, 90, 3000}, 3, 3, 3},
      {"NT 3.51", {2, 3, 51, 1057}, 11, 11, 11},
      {"NT 4", {2, 4, 0, 1381}, 12, 12, 12},
      {"2000 server", {2, 5, 0, 2195, 3}, 14, 14, 14},
      {"XP Home", {2, 5, 1, 2600, 1, 0x200}, 15, 15, 15},
      {"XP Professional", {2, 5, 1, 2600, 1, 0}, 16, 16, 16},
      {"XP x64 under WOW64", {2, 5, 2, 3790, 1, 0, true}, 16, 16, 102},
      {"Server 2003", {2, 5, 2, 3790, 3}, 17, 17, 17},
      {"Server 2003 under WOW64", {2, 5, 2, 3790, 3, 0, true}, 17, 17, 103},
      {"5.3", {2, 5, 3, 0}, 255, 255, 12},
      {"Vista", {2, 6, 0, 6000}, 18, 18, 107},
      {"7", {2, 6, 1, 7600}, 18, 20, 109},
      {"8 server", {2, 6, 2, 9200, 3}, 19, 23, 112},
      // A system past the newest the codes name takes the newest codes.
      {"10", {2, 10, 0, 19045}, 18, 22, 111},
      {"Server 2022", {2, 10, 0, 20348, 3}, 19, 23, 112},
      {"unreadable", {0, 0, 0, 0, 1, 0, false, false}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qvdisc::OsCodeOf(c.v), c.basic) << c.system;
    EXPECT_EQ(qvdisc::OsCodeExtendedOf(c.v), c.extended) << c.system;
    EXPECT_EQ(qvdisc::OsCodeNodesOf(c.v), c.nodes) << c.system;
  }
}

TEST(TypedAddress, FourDecimalPartsWithoutLeadingZeros) {
  struct Case {
    const char* typed;
    const char* canonical;  // null: refused
  } cases[] = {
      {"192.168.0.10", "192.168.0.10"},
      {"10.0.0.1", "10.0.0.1"},
      {"192.168.001.010", nullptr},  // not read as octal
      {"10.1", nullptr},
      {"256.1.1.1", nullptr},
      {"1.2.3.4.5", nullptr},
      {"1.2.3.", nullptr},
      {" 1.2.3.4", nullptr},
      {"0x0A.0.0.1", nullptr},
      {"0.0.0.0", nullptr},
      {"255.255.255.255", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::string text = c.typed;
    EXPECT_EQ(qvdisc::NormalizeIPAddressText(&text), c.canonical != nullptr) << c.typed;
    EXPECT_EQ(text, c.canonical ? c.canonical : c.typed) << c.typed;
  }
}

TEST(TypedAddress, MasksAreContiguousAndGatewaysInsideTheSubnet) {
  EXPECT_TRUE(qvdisc::IsSubnetMask("255.255.255.0"));
  EXPECT_TRUE(qvdisc::IsSubnetMask("255.255.254.0"));
  EXPECT_TRUE(qvdisc::IsSubnetMask("128.0.0.0"));
  EXPECT_FALSE(qvdisc::IsSubnetMask("255.0.255.0"));
  EXPECT_FALSE(qvdisc::IsSubnetMask("0.0.0.0"));
  EXPECT_FALSE(qvdisc::IsSubnetMask("255.255.255.255"));
  EXPECT_TRUE(qvdisc::IsGatewayInSubnet("192.168.0.1", "192.168.0.20", "255.255.255.0"));
  EXPECT_FALSE(qvdisc::IsGatewayInSubnet("192.168.1.1", "192.168.0.20", "255.255.255.0"));
  EXPECT_FALSE(qvdisc::IsGatewayInSubnet("192.168.0.0", "192.168.0.20", "255.255.255.0"));
  EXPECT_FALSE(qvdisc::IsGatewayInSubnet("192.168.0.255", "192.168.0.20", "255.255.255.0"));
}

TEST(PjlEchoJob, TheJobHasOneLineEndBetweenItsExitSequences) {
  qvdisc::PjlEchoJob job;
  job.SetCommand("@PJL INFO ID\r\n");
  EXPECT_EQ(job.BuildJob(), "\x1b%-12345X@PJL INFO ID\r\n\x1b%-12345X");
  job.SetCommand("@PJL INFO ID");
  EXPECT_EQ(job.BuildJob(), "\x1b%-12345X@PJL INFO ID\n\x1b%-12345X");
}

TEST(PjlEchoJob, RepliesAreReadLineByLine) {
  qvdisc::PjlEchoJob job;
  job.SetCommand("@PJL INFO ID\r\n");
  job.SetReply("@PJL INFO ID\r\n\"Printer P7410\"\r\n\f");
  ASSERT_TRUE(job.IsEchoed());
  EXPECT_EQ(job.CutBody(), "\"Printer P7410\"\r\n");
  std::string line;
  ASSERT_TRUE(job.FirstLine(&line));
  EXPECT_EQ(line, "\"Printer P7410\"");
  EXPECT_FALSE(job.NextLine(&line));
  // An empty line ends the reading; a body without a line break has none.
  job.SetReply("@PJL INFO ID\r\nA\n\nB\n\f");
  ASSERT_TRUE(job.FirstLine(&line));
  EXPECT_FALSE(job.NextLine(&line));
  job.SetReply("@PJL INFO ID\r\nno break");
  EXPECT_FALSE(job.FirstLine(&line));
}

TEST(PjlEchoJob, AnEchoCommandNeedsItsEchoAndAShortReplyIsNotCutBelowNothing) {
  qvdisc::PjlEchoJob job;
  job.SetCommand("@PJL ECHO 7410\r\n");
  job.SetReply("");
  EXPECT_FALSE(job.IsEchoed());
  EXPECT_EQ(job.CutBody(), "");
  job.SetReply("@PJL ECHO 7410\r\n\f");
  EXPECT_TRUE(job.IsEchoed());
  // The last byte goes only when it is the form feed.
  job.SetCommand("@PJL INFO ID\r\n");
  job.SetReply("@PJL INFO ID\r\n\"X\"\r\n");
  EXPECT_EQ(job.CutBody(), "\"X\"\r\n");
  // A printer that never stops talking is cut at the cap.
  job.SetReply(std::string(qvdisc::kMaxPjlReply + 100, 'x'));
  EXPECT_EQ(job.reply().size(), qvdisc::kMaxPjlReply);
}

}  // namespace
