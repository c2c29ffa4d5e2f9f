// The language monitor's routines on a port record of their own: port
// kinds, job texts and names, the device ID and its status block, the PJL
// reply parser, the variable store, addresses and the community.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LangMon.h"
#include "PrinterSim.h"
#include "StatusMonitorTree.h"
#include "fresh_machine.h"
#include "StatusSettings.h"
#include "qvplat/accounts.h"
#include "qvplat/devices.h"
#include "qvplat/machine.h"

namespace qvlm {
namespace {

class LmUnit : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    ASSERT_TRUE(ProcessAttach());
    port = CreatePortContext(u"USB001", u"P7410");
    ASSERT_NE(port, nullptr);
    port->portKind = kKindClassified | kKindUsb | kKindBidi;
  }
  void TearDown() override {
    FreePortContext(port);
    g_lm.pacePercent = 100;
    qvtest::FreshMachine::TearDown();
  }

  std::vector<uint32_t> Words(const char* name, size_t count) {
    std::vector<uint32_t> w(count, 0xDEADBEEF);
    if (!ReadVariable(port, name, w.data(), count * 4)) w.clear();
    return w;
  }

  // Hands text to the reply parser as the reply reader does, keeping an
  // unfinished reply for the next piece.
  void Replies(const std::string& piece) {
    std::string text = remainder + piece;
    remainder.clear();
    const char* cursor = text.c_str();
    uint32_t flags = 0;
    for (;;) {
      int r = ParseReplyStep(text.c_str(), &cursor, port, &flags, false);
      if (r == 0 && *cursor) continue;
      if (r == 1) remainder = cursor;
      break;
    }
  }

  PortContext* port = nullptr;
  std::string remainder;
};

TEST_F(LmUnit, PortKindsComeFromTheirNames) {
  struct Case {
    const char16_t* name;
    uint32_t kind;
  };
  for (const Case& c : {Case{u"USB001", kKindUsb | kKindBidi}, Case{u"usb128", kKindUsb | kKindBidi},
                        Case{u"USB000", kKindOtherLocal}, Case{u"USB129", kKindOtherLocal},
                        Case{u"USB1", kKindOtherLocal}, Case{u"USB", kKindOtherLocal},
                        Case{u"USBx1", kKindOtherLocal}, Case{u"KZUSB_any", kKindUsb | kKindBidi},
                        Case{u"COM1", kKindSerial}, Case{u"COM0", kKindOtherLocal}, Case{u"COM", kKindOtherLocal},
                        Case{u"\\\\server\\queue", kKindShare}, Case{u"\\\\server\\queue\\x", kKindOtherLocal}}) {
    PortContext* p = CreatePortContext(c.name, nullptr);
    ClassifyPort(p);
    EXPECT_EQ(p->portKind, kKindClassified | c.kind) << std::string(c.name, c.name + WideLength(c.name));
    FreePortContext(p);
  }
}

// A text that ends inside the part is no match, and is never read past its end.
TEST(LmText, APartIsFoundOnlyWhereItStandsWhole) {
  struct Case {
    const char16_t* text;
    const char16_t* part;
    bool found;
  } cases[] = {{u"Quorvel WSD Port", u"WSD", true}, {u"WSD", u"WSD", true}, {u"xWS", u"WSD", false},
               {u"W", u"WSD", false},          {u"", u"WSD", false},       {nullptr, u"WSD", false},
               {u"WSD", u"", false}};
  for (const Case& c : cases) {
    // On the heap at its exact size, so a read past the terminator shows.
    std::unique_ptr<char16_t[]> text;
    if (c.text) {
      const size_t n = WideLength(c.text) + 1;
      text = std::make_unique<char16_t[]>(n);
      std::copy(c.text, c.text + n, text.get());
    }
    EXPECT_EQ(WideContains(text.get(), c.part), c.found) << (c.text ? std::string(c.text, c.text + WideLength(c.text)) : "null");
  }
}

TEST_F(LmUnit, JobHeadersAndTrailers) {
  char out[1024];
  JobLineOptions local{true, true, true, "0300000000000000000000AB"};
  BuildJobHeader(out, sizeof out, local, port);
  EXPECT_STREQ(out,
               "\x1b%-12345X@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n"
               "@PJL INFO STATUS\r\n@PJL JOB NAME=\"0300000000000000000000AB\"\r\n");
  BuildJobTrailer(out, sizeof out, local, port);
  EXPECT_STREQ(out, "\x1b%-12345X@PJL EOJ NAME=\"0300000000000000000000AB\"\r\n\x1b%-12345X");
  port->psTrailerPrefix = 1;
  BuildJobTrailer(out, sizeof out, local, port);
  EXPECT_STREQ(out, "\x04\x1b%-12345X@PJL EOJ NAME=\"0300000000000000000000AB\"\r\n\x1b%-12345X");

  port->portKind = kKindClassified | kKindBidi | kKindTcpIp | kKindNetwork;
  JobLineOptions network{false, true, false, "ABCDEF"};
  BuildJobHeader(out, sizeof out, network, port);
  EXPECT_STREQ(out, "\x1b%-12345X@PJL SET JOBATTR=\"@JCID=ABCDEF\"\r\n");
  network.jobLine = false;  // the job data carries its own job id
  EXPECT_EQ(BuildJobHeader(out, sizeof out, network, port), 0u);
}

TEST_F(LmUnit, JobNames) {
  const uint8_t check[] = "123456789";
  EXPECT_EQ(Crc16Arc(check, 9), 0xBB3D);  // the CRC-16/ARC check value
  qvplat::SetMachineSetting("computername", "AB");
  char name[kJobNameSize];
  MakeLocalJobName(name);
  char crc[5];
  std::snprintf(crc, sizeof crc, "%04X", Crc16Arc(reinterpret_cast<const uint8_t*>("AB"), 2));
  EXPECT_EQ(std::string(name).substr(0, 16), std::string("034142000000") + crc) << name;
  EXPECT_EQ(std::strlen(name), 24u);
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    MakeNetworkJobName(name);
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9A-F]{32}"))) << name;
    seen.insert(name);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST_F(LmUnit, TheJobsOwnJobIdAndLanguage) {
  std::string data = std::string("\x1b%-12345X@PJL JOB\r\n@PJL SET JOBATTR=\"@JCID=DRIVER42\"\r\n") +
                     "@PJL ENTER LANGUAGE=PCLXL\r\n) HP-PCL XL";
  std::strcpy(port->jobName, "MONITOR");
  SniffJobData(port, reinterpret_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size()));
  EXPECT_STREQ(port->jobName, "DRIVER42");
  EXPECT_EQ(port->jcidInData, 1u);
  EXPECT_EQ(port->dataLanguage, 2);
  EXPECT_EQ(port->dataStartsWithUel, 1u);

  // An empty job id is blanked in the data; the monitor's name stays.
  port->dataLanguage = 0;
  std::strcpy(port->jobName, "MONITOR");
  std::string empty = "\x1b%-12345X@PJL SET JOBATTR=\"@JCID=\"\r\n@PJL ENTER LANGUAGE=POSTSCRIPT\r\n";
  SniffJobData(port, reinterpret_cast<BYTE*>(empty.data()), static_cast<DWORD>(empty.size()));
  EXPECT_EQ(empty.substr(9, 26), "@PJL SET JOBATTR=\"      \"\r");
  EXPECT_STREQ(port->jobName, "MONITOR");
  EXPECT_EQ(port->jcidInData, 0u);
  EXPECT_EQ(port->dataLanguage, 1);
  EXPECT_EQ(port->postScriptData, 1u);

  // A job id longer than a name is cut to one, and terminated.
  port->dataLanguage = 0;
  std::string huge = "\x1b%-12345X@PJL SET JOBATTR=\"@JCID=" + std::string(300, 'Z') + "\"\r\n";
  SniffJobData(port, reinterpret_cast<BYTE*>(huge.data()), static_cast<DWORD>(huge.size()));
  EXPECT_EQ(std::strlen(port->jobName), kJobNameSize - 1);

  port->dataLanguage = 0;
  std::string ps = "%!PS-Adobe-3.0\n";
  SniffJobData(port, reinterpret_cast<BYTE*>(ps.data()), static_cast<DWORD>(ps.size()));
  EXPECT_EQ(port->dataLanguage, 1);
}

TEST_F(LmUnit, DeviceIdTrailingSpaces) {
  EXPECT_TRUE(DeviceIdAcceptable("MFG:Quorvel;MDL:Printer P7410;"));
  EXPECT_TRUE(DeviceIdAcceptable(("MFG:Quorvel;MDL:Printer P7410;" + std::string(10, ' ')).c_str()));
  EXPECT_FALSE(DeviceIdAcceptable(("MFG:Quorvel;MDL:Printer P7410;" + std::string(300, ' ')).c_str()));
  EXPECT_FALSE(DeviceIdAcceptable("MFG:Quorvel;MDL:Printer P7410"));
}

TEST_F(LmUnit, TheStatusBlockSetsTheStatus) {
  port->modelBits = kP7410Model;
  auto deviceId = [](std::vector<uint8_t> block) {
    return "MFG:Quorvel;MDL:Printer P7410;CMD:NMPS-C,NPDL;STS:" + qvsim::Base64(block) + ";";
  };
  std::vector<uint8_t> block = qvsim::StatusBlock(qvsim::PrinterState::kPrinting);  // device code 93
  block[17] = 0x77;  // toner word, remaining 0x77
  block[14] = 0;     // memory: 16 MB
  uint32_t code = 0;
  ParseDeviceId(deviceId(block).c_str(), port, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(Words("PrinterStatus", 3), (std::vector<uint32_t>{0, 0, 1}));
  EXPECT_EQ(Words("IconState", 1), std::vector<uint32_t>{0});
  BYTE toner[4] = {};
  ASSERT_TRUE(ReadVariable(port, "TonerRemain", toner, 4));
  EXPECT_EQ(toner[3], 254);
  EXPECT_EQ(Words("PrinterMemory", 1), std::vector<uint32_t>{16384});
  EXPECT_EQ(Words("EmulationInfo", 3), (std::vector<uint32_t>{2, 0, 5}));
  EXPECT_STREQ(port->deviceModel, "Printer P7410");
  char model[64] = {};
  ASSERT_TRUE(ReadVariable(port, "PrinterModel", model, 64));
  EXPECT_STREQ(model, "Quorvel Printer P7410");

  block[17] = 0x7F;
  block[12] = 7;   // another format: no usable status
  block[14] = 5;   // and its byte 14 is no memory size
  ParseDeviceId(deviceId(block).c_str(), port, &code);
  EXPECT_EQ(code, 0xFFFFu);
  EXPECT_EQ(Words("PrinterStatus", 3), (std::vector<uint32_t>{0x80000, 0x200, 0}));
  EXPECT_EQ(Words("PrinterMemory", 1), std::vector<uint32_t>{16384});
  EXPECT_EQ(port->memoryMb, 16u);

  // A block shorter than its layout is zero-filled: no format, no status.
  BYTE decoded[kStatusBlockSize];
  std::memset(decoded, 0xAA, sizeof decoded);
  ASSERT_EQ(DecodeStatusBlock("AAAB;", decoded), 1);
  EXPECT_EQ(decoded[12], 0);
  EXPECT_EQ(decoded[76], 0);
  EXPECT_EQ(DecodeStatusBlock("A!AA", decoded), 0);  // a bad character inside a group
}

TEST_F(LmUnit, RepliesSetTheirVariables) {
  Replies("@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"Ready\"\r\nONLINE=TRUE\r\n\f");
  BYTE display[132] = {};
  ASSERT_TRUE(ReadVariable(port, "PrinterDisplay", display, 132));
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(display + 4)), u"Ready");

  // A reply split across two reads is taken when its second part comes.
  Replies("@PJL INFO STATUS\r\nDISPLAY=\"" + std::string(40, 'x'));
  Replies("\"\r\n\f");
  ASSERT_TRUE(ReadVariable(port, "PrinterDisplay", display, 132));
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(display + 4)), std::u16string(32, u'x'));

  Replies("@PJL INFO VARIABLES\r\nOUTBIN=OUTTRAY2 [2 ENUMERATED]\r\n\tOUTTRAY1\r\n\tOUTTRAY2\r\n"
          "COPIES=1 [2 RANGE]\r\n\t1\r\n\t999\r\nPAPERTYPE2=HEAVY\r\nPAPERTYPE3=SHEAVY\r\nPAPERTYPE7=LABEL\r\n\f");
  EXPECT_EQ(Words("OppOuttray", 1), std::vector<uint32_t>{2});
  EXPECT_EQ(Words("OppPaperType2", 1), std::vector<uint32_t>{18});
  EXPECT_EQ(Words("OppPaperType3", 1), std::vector<uint32_t>{18});
  EXPECT_EQ(Words("OppPaperType", 1), std::vector<uint32_t>{6});
  Replies("@PJL INFO VARIABLES\r\nOUTBIN=OUTTRAY3\r\n\f");
  EXPECT_EQ(Words("OppOuttray", 1), std::vector<uint32_t>{2});

  // A single output tray ends nothing: the duplex unit after it is read,
  // and the reply after this one too.
  Replies("@PJL INFO CONFIG\r\nOUT TRAYS [1 ENUMERATED]\r\n\tOUTTRAY1\r\nDUPLEX\r\n\f"
          "@PJL DINQUIRE LANG\r\nFRENCH\r\n\f");
  EXPECT_TRUE(HasOption(1, 1, port));
  EXPECT_FALSE(HasOption(6001, 6001, port));
  EXPECT_EQ(port->displayLanguage, 2u);
  EXPECT_TRUE(remainder.empty()) << remainder;
  Replies("@PJL INFO CONFIG\r\nOUT TRAYS OUTTRAY2\r\n\f");
  EXPECT_TRUE(HasOption(6001, 6001, port));

  port->displayLanguage = 9;
  Replies("@PJL DINQUIRE LANG\r\nKLINGON\r\n\f");
  EXPECT_EQ(port->displayLanguage, 0u);
  Replies("@PJL DINQUIRE LANG\r\nGERMAN\r\n\f");
  EXPECT_EQ(port->displayLanguage, 3u);
}

TEST_F(LmUnit, AReplyThatNeverEndsIsDroppedOnItsThirdPass) {
  Replies("@PJL INFO STATUS\r\nCODE=10001\r\nDISPL");
  Replies("");
  Replies("");  // third pass of the same text: skipped to its form feed
  Replies("AY=\"Lost\"\r\n\f@PJL DINQUIRE LANG\r\nFRENCH\r\n\f");
  EXPECT_EQ(port->displayLanguage, 2u);
  BYTE display[132] = {};
  if (ReadVariable(port, "PrinterDisplay", display, 132)) {
    EXPECT_NE(std::u16string(reinterpret_cast<char16_t*>(display + 4)), u"Lost");
  }
}

TEST_F(LmUnit, TheVariableStore) {
  StatusVariableRecord* r = FindStatusVariable("PrinterExtStatus", port->statusVariables, port, true);
  ASSERT_NE(r, nullptr);
  uint32_t v = 5;
  EXPECT_EQ(SetVariableValue(r, &v, false), 1);
  EXPECT_EQ(SetVariableValue(r, &v, false), 0);  // the same value: nothing to deliver
  EXPECT_EQ(SetVariableValue(r, &v, true), 1);   // always reported
  BYTE bins[40] = {3};
  StatusVariableRecord* b = FindStatusVariable("PrinterBinConfig", port->statusVariables, port, false);
  ASSERT_EQ(SetVariableValue(b, bins, false), 1);
  EXPECT_EQ(VariableSize(b), 40);
  // A counted variable cannot be made empty by the generic lookup.
  EXPECT_EQ(FindStatusVariable("EmulationInfo", port->statusVariables, port, true), nullptr);
  port->modelBits = {0, 0x5};
  EXPECT_EQ(FindStatusVariable("OppPaperType5", port->statusVariables, port, false), nullptr);
  EXPECT_EQ(FindStatusVariable("OppPowerSaveTime2", port->statusVariables, port, false), nullptr);
  EXPECT_NE(FindStatusVariable("OppPaperType4", port->statusVariables, port, false), nullptr);
}

TEST_F(LmUnit, HostsOfDeviceLocations) {
  struct Case {
    const char* location;
    const char* host;
  };
  for (const Case& c : {Case{"http://192.168.1.5/ws/device", "192.168.1.5"},
                        Case{"https://10.0.0.1:443/ws", "10.0.0.1"}, Case{"http://[fe80::1]:5357/ws", "fe80::1"},
                        Case{"http://[2001:db8::7]/x", "2001:db8::7"}, Case{"ftp://host/x", nullptr}}) {
    char host[64] = "unchanged";
    int found = ExtractHost(c.location, "http://", host, sizeof host) ||
                ExtractHost(c.location, "https://", host, sizeof host);
    if (c.host) {
      EXPECT_TRUE(found) << c.location;
      EXPECT_STREQ(host, c.host);
    } else {
      EXPECT_FALSE(found) << c.location;
    }
  }
}

TEST_F(LmUnit, TheCommunityFromTheStatusMonitorTree) {
  EXPECT_EQ(ReadCommunity(), nullptr);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  auto setSelector = [&](const std::u16string& s) {
    RegSetValueExW(key, u"SelectCN", 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                   static_cast<DWORD>((s.size() + 1) * 2));
  };
  setSelector(u"DefaultCN");
  char* community = ReadCommunity();
  EXPECT_STREQ(community, "public");
  FreeText(community);
  std::u16string chosen = u"secret-Community-of-31-letters";
  chosen += u'!';
  ASSERT_EQ(chosen.size(), 31u);
  auto scrambled = qvstatus::ScrambleCommunity(chosen);
  EXPECT_EQ(scrambled.size(), 31u);
  RegSetValueExW(key, u"ChangeCN00", 0, REG_BINARY, scrambled.data(), static_cast<DWORD>(scrambled.size()));
  setSelector(u"ChangeCN00");
  community = ReadCommunity();
  EXPECT_STREQ(community, "secret-Community-of-31-letters!");
  FreeText(community);
  // A selector that is only the beginning of "ChangeCN00" names a value of
  // its own: missing, there is no community; present, it is that value.
  setSelector(u"Change");
  EXPECT_EQ(ReadCommunity(), nullptr);
  auto own = qvstatus::ScrambleCommunity(u"short-name");
  RegSetValueExW(key, u"Change", 0, REG_BINARY, own.data(), static_cast<DWORD>(own.size()));
  community = ReadCommunity();
  EXPECT_STREQ(community, "short-name");
  FreeText(community);
  RegCloseKey(key);

  // Saved by the settings editor into its protected key: the monitor reads
  // it as the spooler's work does (as SYSTEM); other accounts read nothing.
  qvstatus::CStatusSettingsStore editor;
  editor.community = u"site-secret";
  ASSERT_EQ(editor.SaveCommunity(), 1);
  qvplat::SetMachineSetting("administrators", "Admin");
  EXPECT_EQ(ReadCommunity(), nullptr);
  {
    qvplat::RunAs spooler(qvplat::kSystemAccount);
    community = ReadCommunity();
    EXPECT_STREQ(community, "site-secret");
    FreeText(community);
  }
}

TEST_F(LmUnit, AConnectToAPrinterThatNeverAnswersGivesUp) {
  std::string why;
  if (!qvsim::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
  g_lm.pacePercent = 5;  // the 10 s time-out: half a second
  // A printer whose connection queue is full: the kernel leaves new
  // connection requests unanswered, as a printer that hangs does.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0), filler = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(9100);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  const auto start = std::chrono::steady_clock::now();
  {
    PjlSocketClient client(false, false);
    EXPECT_EQ(client.Connect("127.0.0.1"), 0);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(400));
  EXPECT_LT(took, std::chrono::seconds(5));
  ::close(filler);
  ::close(listener);
}

// A tool-box exchange ends with the printer's reply: the printer keeps its
// PJL connection open, as printers do, and the exchange does not wait for
// it to close (that took the whole receive time-out with the port held).
TEST_F(LmUnit, AToolBoxExchangeEndsWithTheReplyNotWithTheConnection) {
  std::string why;
  if (!qvsim::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(9100);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  const std::string reply = "@PJL INFO ID\r\n\"Quorvel Printer P7410\"\r\n\f";
  std::thread printer([&] {
    int c = ::accept(listener, nullptr, nullptr);
    char request[256];
    if (c >= 0 && ::recv(c, request, sizeof request, 0) > 0) {
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      char rest;
      ::recv(c, &rest, 1, 0);  // open until the monitor closes it
    }
    if (c >= 0) ::close(c);
  });
  const std::string request = "\x1b%-12345X@PJL INFO ID\r\n\x1b%-12345X";
  char got[8192] = {};
  size_t received = 0;
  const auto start = std::chrono::steady_clock::now();
  {
    PjlSocketClient client(true, true);
    EXPECT_EQ(client.Exchange("127.0.0.1", request.data(), request.size(), got, sizeof got, &received), 1);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  printer.join();
  ::close(listener);
  EXPECT_EQ(std::string(got, received), reply);
  // One pause before the first look, one short pause after the reply; the
  // receive time-out is 10 s.
  EXPECT_LT(took, std::chrono::seconds(4));
}

TEST_F(LmUnit, TheLocationOfAWsdPrinterFromItsDeviceInterface) {
  const GUID printers = {0xC30ECEA0, 0x11EF, 0x4EF9, {0xB0, 0x2E, 0x6A, 0xF8, 0x1E, 0x6E, 0x65, 0xC0}};
  const GUID devices = {0xF8580555, 0x8CDF, 0x4396, {0xBA, 0xEA, 0xA9, 0x37, 0xCF, 0xF9, 0x4D, 0x5A}};
  char host[64] = {};
  // No WSD printer class: the device class is asked instead.
  ASSERT_TRUE(qvplat::AddDeviceInterface(devices, u"SWD\\DAFWSDProvider\\uuid:aaaa", u"https://10.0.0.7/ws/dev"));
  EXPECT_EQ(FindWsdLocation(u"uuid:aaaa", host, sizeof host), 1);
  EXPECT_STREQ(host, "10.0.0.7");
  // Devices are matched by their path, in lower case; a device that is gone
  // is not listed.
  ASSERT_TRUE(qvplat::AddDeviceInterface(printers, u"SWD\\DAFWSDProvider\\UUID:BBBB", u"HTTP://[FE80::2]:5357/x"));
  ASSERT_TRUE(qvplat::AddDeviceInterface(printers, u"SWD\\DAFWSDProvider\\uuid:cccc", u"http://10.0.0.9/x"));
  EXPECT_EQ(FindWsdLocation(u"uuid:bbbb", host, sizeof host), 1);
  EXPECT_STREQ(host, "fe80::2");
  EXPECT_EQ(FindWsdLocation(u"uuid:aaaa", host, sizeof host), 0) << "the printer class lists devices";
  ASSERT_TRUE(qvplat::RemoveDevice(u"SWD\\DAFWSDProvider\\uuid:cccc"));
  EXPECT_EQ(FindWsdLocation(u"uuid:cccc", host, sizeof host), 0);
  // A location without either scheme ends the search.
  ASSERT_TRUE(qvplat::AddDeviceInterface(printers, u"SWD\\DAFWSDProvider\\uuid:dddd", u"ftp://10.0.0.8/"));
  EXPECT_EQ(FindWsdLocation(u"uuid:dddd", host, sizeof host), 0);
}

}  // namespace
}  // namespace qvlm
