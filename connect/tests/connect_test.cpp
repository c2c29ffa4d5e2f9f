// The printer connection's PJL text rules (framing, the two readers of a
// reply, when a reply is whole, the KEY=VALUE map, the code page) and the
// value name that carries a query through the spooler port, each as a
// table of the printer's answers.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvconnect/Connection.h"
#include "qvconnect/Pjl.h"
#include "qvconnect/PortAddress.h"
#include "qvconnect/SpoolerPjl.h"
#include "qvplat/devices.h"
#include "qvplat/text.h"

namespace qvconnect {
namespace {

TEST(PjlReplyTest, FramesTheCommandWithTheUniversalExit) {
  PjlExchange x;
  EXPECT_EQ(x.Frame(u"@PJL INFO IWADEVICE\r\n"), u"\x1b%-12345X@PJL INFO IWADEVICE\r\n\x1b%-12345X");
  EXPECT_EQ(x.LastCommand(), u"@PJL INFO IWADEVICE\r\n");
}

struct ParseCase {
  const char16_t* text;
  bool ok;
  std::vector<std::pair<std::u16string, std::u16string>> entries;
};

TEST(PjlReplyTest, CutsRepliesIntoEntries) {
  const ParseCase cases[] = {
      // Two queries in one command: two entries in order.
      {u"@PJL DINQUIRE DENSITY\r\n3\r\n\f@PJL INFO IWADEVICE\r\nSERIALNUM=X1\r\nSERVICETAG=T\r\n\f", true,
       {{u"@PJL DINQUIRE DENSITY\r\n", u"3"}, {u"@PJL INFO IWADEVICE\r\n", u"SERIALNUM=X1\r\nSERVICETAG=T"}}},
      // An echo line with "=": key before it; the body, else the rest of the line.
      {u"@PJL DEFAULT DENSITY=3\r\n\f", true, {{u"@PJL DEFAULT DENSITY", u"3\r\n"}}},
      {u"@PJL IWAPWD PNLENCRYPTPWD=\"x\"\r\nRESULT=OK\r\n\f", true, {{u"@PJL IWAPWD PNLENCRYPTPWD", u"RESULT=OK"}}},
      // A body shorter than its line end: empty, never cut below zero.
      {u"@PJL INFO X\r\n\f", true, {{u"@PJL INFO X\r\n", u""}}},
      {u"@PJL INFO X\r\nA\f", true, {{u"@PJL INFO X\r\n", u""}}},
      // No form feed: no entry.
      {u"@PJL INFO X\r\n1\r\n", false, {}},
      // "?" in the second block fails, the first entry stays.
      {u"@PJL DINQUIRE A\r\n1\r\n\f@PJL DINQUIRE B\r\n?\r\n\f", false, {{u"@PJL DINQUIRE A\r\n", u"1"}}},
      {u"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    PjlExchange x;
    EXPECT_EQ(x.SetReplyText(c.text, true), c.ok);
    ASSERT_EQ(x.Replies().size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(x.Replies()[i].key, c.entries[i].first);
      EXPECT_EQ(x.Replies()[i].value, c.entries[i].second);
    }
  }
}

TEST(PjlReplyTest, KeepsEveryBlockOfAChunkAndHonoursTheClearFlag) {
  PjlExchange x;
  const char chunk[] = "@PJL DINQUIRE A\r\n1\r\n\f@PJL DINQUIRE B\r\n2\r\n\f";
  x.AppendChunk(chunk, sizeof chunk - 1);
  ASSERT_TRUE(x.Parse());
  EXPECT_EQ(x.Replies().size(), 2u);
  // Reading on without clearing adds to what the page has.
  EXPECT_TRUE(x.SetReplyText(u"@PJL DINQUIRE C\r\n3\r\n\f", false));
  EXPECT_EQ(x.Replies().size(), 3u);
  EXPECT_TRUE(x.SetReplyText(u"@PJL DINQUIRE C\r\n3\r\n\f", true));
  EXPECT_EQ(x.Replies().size(), 1u);
}

TEST(PjlReplyTest, VariablesMatchOnlyAtTheStartOfALine) {
  const std::u16string answer = u"WLIPADDRESS=10.0.0.9\r\nIPADDRESS=192.168.1.5\r\nTZ_HOUR=9\r\nHOUR=14";
  struct {
    const char16_t* name;
    bool found;
    const char16_t* value;
  } cases[] = {{u"IPADDRESS", true, u"192.168.1.5"}, {u"HOUR", true, u"14"}, {u"hour", true, u"14"},
               {u"TZ_HOUR", true, u"9"}, {u"ADDRESS", false, u""}, {u"MINUTE", false, u""}};
  for (const auto& c : cases) {
    std::u16string value;
    EXPECT_EQ(FindVariable(answer, c.name, &value), c.found);
    if (c.found) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(PjlReplyTest, UserTextThatCouldEndTheLineIsRefused) {
  EXPECT_TRUE(SafePjlValue(u"Office 2"));
  for (const char16_t* bad : {u"a\r\n@PJL REBOOT", u"x\ny", u"say \"hi\""}) EXPECT_FALSE(SafePjlValue(bad));
}

const std::u16string kEsc = u"\x1b";
const std::u16string kFf = u"\x0c";

TEST(PjlJobTest, JobsAreFramedInTheUniversalExitLanguage) {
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

TEST(PjlJobTest, AReplyBelongsToItsQueryLineAndIsWholeWithItsFormFeed) {
  struct Case {
    const char* name;
    std::u16string commands, received;
    bool belongs, whole;
    std::vector<std::u16string> lines;
  } cases[] = {
      {"the model's name", u"@PJL INFO ID\r\n", u"@PJL INFO ID\r\n\"P7410\"\r\n" + kFf, true, true, {u"\"P7410\""}},
      {"another variable that begins the same", u"@PJL INFO ID\r\n", u"@PJL INFO IDX\r\n\"P7410\"\r\n" + kFf, false,
       false, {u"\"P7410\""}},
      {"nothing yet", u"@PJL INFO ID\r\n", u"", false, false, {}},
      {"an echo is whole once anything came", u"@PJL ECHO 1234\r\n", u"@PJL ECHO 1234\r\n", true, true, {}},
      {"an echo with nothing yet", u"@PJL ECHO 1234\r\n", u"", true, false, {}},
      {"cut off after its start: not whole", u"@PJL INFO IWATCPIP\r\n",
       u"@PJL INFO IWATCPIP\r\nIPMODE=AUTO\r\n\r\nIPADDRESS=10.0", true, false, {u"IPMODE=AUTO", u""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PjlJob job;
    job.SetCommands(c.commands);
    job.SetReceived(c.received);
    EXPECT_EQ(job.IsEchoReply(), c.belongs);
    EXPECT_EQ(job.IsCompleteReply(), c.whole);
    std::vector<std::u16string> lines;
    std::u16string line;
    for (bool more = job.GetFirstLine(&line); more; more = job.GetNextLine(&line)) lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
  }
  PjlJob job;
  job.SetReceived(u"@PJL INFO ID\r\n\"P7410\"\r\n" + kFf);
  EXPECT_EQ(job.GetReplyBody(), u"\"P7410\"\r\n") << "without the echoed line and the form feed";
}

// What a read does with the bytes so far: stops at its whole reply, keeps
// reading a start, drops another query's reply so the next is read alone.
TEST(PjlJobTest, TheReadJudgeStopsAtTheWholeReplyAndDropsAnotherQuerys) {
  struct Case {
    const char* name;
    std::string bytes;
    bool whole;
    bool kept;
  } cases[] = {
      {"whole", "@PJL INFO ID\r\n\"P7410\"\r\n\f", true, true},
      {"its start", "@PJL INFO ID\r\n\"P74", false, true},
      {"the first bytes of its echo", "@PJL IN", false, true},
      {"another query's whole reply", "@PJL INFO IDX\r\n\"other\"\r\n\f", false, false},
      {"another query's reply, longer than the echo", "@PJL INFO CONFIG\r\nDU", false, false},
  };
  const ReplyJudge judge = EchoReplyJudge(u"@PJL INFO ID\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.bytes;
    EXPECT_EQ(judge(&bytes), c.whole);
    EXPECT_EQ(bytes.empty(), !c.kept);
  }
}

// The spooler port's channel: the framed query's bytes, two to a unit, end
// with a zero byte after "GetPJL:"; a query the code page cannot hold, or
// too long for the monitor to read, is not sent at all.
TEST(SpoolerPjlTest, TheQueryIsPackedIntoTheValueName) {
  const std::u16string name = SpoolerPjlValueName(u"@PJL INFO ID\r\n");
  ASSERT_EQ(name.substr(0, 7), u"GetPJL:");
  std::string bytes;
  for (char16_t unit : name.substr(7)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  EXPECT_EQ(std::string(bytes.c_str()), "\x1b%-12345X@PJL INFO ID\r\n\x1b%-12345X");
  EXPECT_EQ(name.size() - 7, (bytes.size() + 1) / 2);
  EXPECT_EQ(SpoolerPjlValueName(u"@PJL COMMENT " + std::u16string(5000, u'x') + u"\r\n"), u"");
}

TEST(PjlJobTest, TheRepliesOfSeveralQueriesAreSortedByTheirQueryLine) {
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

TEST(PjlJobTest, KeyValueLines) {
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
}

TEST(PjlReplyTest, AValueIsTheTextBetweenItsMarkers) {
  const std::u16string body = u"SERVICETAG=7\r\nFWVER=201402010000\r\nMCUVER=1.0.5";
  struct Case {
    const char16_t* begin;
    const char16_t* end;
    const char16_t* value;
  } cases[] = {
      {u"FWVER=", u"\r\n", u"201402010000"},
      {u"MCUVER=", u"\r\n", u"1.0.5"},  // no line end after it: to the text's end
      {u"NOSUCH=", u"\r\n", u""},
      {u"", u"\r\n", u""},
      {u"SERVICETAG=", u"", u"7\r\nFWVER=201402010000\r\nMCUVER=1.0.5"},
      {u"FWVER=", u"SERVICE", u"201402010000\r\nMCUVER=1.0.5"},  // the end searched from the begin marker on
      {u"FWVER=201402010000", u"FWVER", u""},  // an end before the value's start
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractValue(body, c.begin, c.end), c.value) << ToAnsi(c.begin);
}

TEST(PortAddressTest, TheHostOfALocationUrl) {
  struct Case {
    const char16_t* location;
    const char16_t* scheme;
    const char16_t* host;
  } cases[] = {
      {u"http://192.168.0.20/ws/printer", u"http://", u"192.168.0.20"},
      {u"HTTP://[FE80::2]:5357/x", u"http://", u"fe80::2"},
      {u"https://printer.example:443/", u"https://", u"printer.example"},
      {u"http://10.0.0.9", u"http://", u"10.0.0.9"},
      {u"ftp://10.0.0.8/", u"http://", nullptr},
  };
  for (const Case& c : cases) {
    std::u16string host;
    EXPECT_EQ(HostOfLocation(c.location, c.scheme, &host), c.host != nullptr) << ToAnsi(c.location);
    if (c.host) {
      EXPECT_EQ(host, c.host);
    }
  }
  std::u16string id;
  ASSERT_TRUE(UsbIdentityOfPath(u"\\\\?\\USB#VID_2A7B&PID_7410#QV7410S0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", &id));
  EXPECT_EQ(id, u"QV7410S0001");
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
  EXPECT_EQ(SpoolerPjlValueName(u"@PJL COMMENT \u4e2d\r\n"), u"") << "nothing carried with '?' in its place";
  std::u16string reply;
  EXPECT_FALSE(QueryPjlThroughSpooler(u"No such queue", u"@PJL INFO ID\r\n", &reply));
}

class UsbPorts : public qvtest::FreshMachine {};

// The device behind a USB port: the printer class driver's interfaces only,
// or, for the update checker, any interface whose port number forms the
// name ("USB" and at least three digits, any case); the first one listed
// wins, and an interface without a port number serves no port.
TEST_F(UsbPorts, APortIsFoundByItsNumberAndTheCheckerTakesAnyDriversInterface) {
  struct Device {
    const char16_t* id;
    DWORD port;
    const char16_t* service;
  } devices[] = {{u"USB\\VID_2A7B&PID_7410\\A1", 1, u"usbprint"},
                 {u"USB\\VID_2A7B&PID_7410\\B1000", 1000, u"vendorusb"},
                 {u"USB\\VID_2A7B&PID_7410\\C1", 1, u"vendorusb"},
                 {u"USB\\VID_2A7B&PID_7410\\D7", 7, u"vendorusb"}};
  std::vector<std::u16string> paths;
  for (const Device& d : devices) {
    qvplat::UsbPrinterDevice device;
    device.instanceId = d.id;
    device.portNumber = d.port;
    device.device = u"@qv-connect-test";
    device.service = d.service;
    std::u16string path;
    ASSERT_TRUE(qvplat::AddUsbPrinter(device, &path));
    paths.push_back(path);
  }
  struct Case {
    const char16_t* port;
    UsbService service;
    int device;  // -1: none
  } cases[] = {{u"usb001", UsbService::kPrinterClass, 0}, {u"USB1000", UsbService::kPrinterClass, -1},
               {u"USB007", UsbService::kPrinterClass, -1}, {u"usb001", UsbService::kAny, 0},
               {u"USB1000", UsbService::kAny, 1},         {u"usb007", UsbService::kAny, 3},
               {u"USB07", UsbService::kAny, -1},           {u"USB000", UsbService::kAny, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(qvplat::ToUtf8(c.port) + (c.service == UsbService::kAny ? " any" : " usbprint"));
    EXPECT_EQ(UsbPrinterPort::FindDevicePath(c.port, c.service), c.device < 0 ? u"" : paths[c.device]);
  }
}

}  // namespace

}  // namespace qvconnect
