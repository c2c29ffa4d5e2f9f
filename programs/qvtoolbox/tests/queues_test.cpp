// From a queue to its printer, and the queues' bidirectional support, which
// the tool box switches off while it talks to the printer and gives back
// afterwards, also when the tool box that switched it off did not end well.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/Queues.h"
#include "fresh_machine.h"
#include "qvdrvinst/DriverInstall.h"
#include "qvplat/machine.h"
#include "tcpip_port.h"
#include "win/winsock2.h"

namespace qvtb {
namespace {

class QueuesTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
    Install(u"P7410", u"IP_127.0.0.1");
    Install(u"P7410 Copy", u"IP_127.0.0.1");
  }
  void TearDown() override {
    WSACleanup();
    qvtest::FreshMachine::TearDown();
  }
  void Install(const std::u16string& name, const std::u16string& port) {
    qvdrvinst::InstallOptions options;
    options.dataDir = qvdrvinst::FindShippedData({});
    options.printerName = name;
    options.portName = port;
    qvdrvinst::InstallP7410(options);
    SetBidi(name, true);
  }
  static DWORD Attributes(const std::u16string& name) {
    HANDLE h = nullptr;
    std::u16string n = name;
    if (!OpenPrinterW(n.data(), &h, nullptr)) return 0;
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    GetPrinterW(h, 2, info.data(), needed, &needed);
    ClosePrinter(h);
    return reinterpret_cast<PRINTER_INFO_2W*>(info.data())->Attributes;
  }
  static bool Bidi(const std::u16string& name) { return Attributes(name) & PRINTER_ATTRIBUTE_ENABLE_BIDI; }
  static void SetBidi(const std::u16string& name, bool on) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string n = name;
    ASSERT_TRUE(OpenPrinterW(n.data(), &h, &all));
    DWORD needed = 0;
    GetPrinterW(h, 5, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(h, 5, info.data(), needed, &needed));
    auto* p5 = reinterpret_cast<PRINTER_INFO_5W*>(info.data());
    p5->Attributes = on ? p5->Attributes | PRINTER_ATTRIBUTE_ENABLE_BIDI : p5->Attributes & ~PRINTER_ATTRIBUTE_ENABLE_BIDI;
    ASSERT_TRUE(SetPrinterW(h, 5, info.data(), 0));
    ClosePrinter(h);
  }
};

TEST_F(QueuesTest, AQueueLeadsToItsPrintersAddress) {
  std::u16string address;
  int32_t kind = 0;
  // The queue name in any letter case.
  ASSERT_TRUE(ResolveQueueTarget(u"p7410 copy", &address, &kind));
  EXPECT_EQ(address, u"127.0.0.1");
  EXPECT_EQ(kind, 2);
  EXPECT_FALSE(ResolveQueueTarget(u"No Such Queue", &address, &kind));

  // The driver install's port of a network printer holds the address as its
  // host name, with no IP address (a version-2 port).
  qvtest::TcpIpPort port;
  port.name = u"NtwkPort00";
  port.host = u"127.0.0.3";
  port.version = 2;
  ASSERT_TRUE(qvtest::AddTcpIpPort(port));
  Install(u"Found", u"NtwkPort00");
  ASSERT_TRUE(ResolveQueueTarget(u"Found", &address, &kind));
  EXPECT_EQ(address, u"127.0.0.3");
  EXPECT_EQ(kind, 2);

  std::u16string host;
  EXPECT_EQ(AddressFamilyOf(u"::1"), 6);
  EXPECT_EQ(AddressFamilyOf(u"printer.example"), -1);
  ASSERT_TRUE(HostOfLocation(u"http://[fe80::1]/wsd/print", &host));
  EXPECT_EQ(host, u"fe80::1");
  ASSERT_TRUE(HostOfLocation(u"https://10.0.0.7", &host));
  EXPECT_EQ(host, u"10.0.0.7");
  EXPECT_FALSE(HostOfLocation(u"ftp://10.0.0.7/", &host));
}

TEST_F(QueuesTest, BothQueuesOfThePrinterAreSwitchedOffAndBackAndNothingElseChanges) {
  const DWORD before = Attributes(u"P7410");
  BidiSuspender suspender;
  EXPECT_EQ(suspender.Suspend(u"127.0.0.1", 2), 2);
  EXPECT_FALSE(Bidi(u"P7410"));
  EXPECT_FALSE(Bidi(u"P7410 Copy"));
  EXPECT_EQ(Attributes(u"P7410"), before & ~PRINTER_ATTRIBUTE_ENABLE_BIDI);
  suspender.Restore();
  EXPECT_TRUE(Bidi(u"P7410"));
  EXPECT_TRUE(Bidi(u"P7410 Copy"));
  EXPECT_EQ(Attributes(u"P7410"), before);

  // A queue already without bidirectional support is neither recorded nor switched on.
  SetBidi(u"P7410 Copy", false);
  BidiSuspender again;
  EXPECT_EQ(again.Suspend(u"127.0.0.1", 2), 1);
  again.Restore();
  EXPECT_FALSE(Bidi(u"P7410 Copy"));
  // Another printer's address touches nothing.
  BidiSuspender other;
  EXPECT_EQ(other.Suspend(u"127.0.0.2", 2), 0);
}

TEST_F(QueuesTest, QueuesLeftSwitchedOffByAToolBoxThatDiedAreGivenBack) {
  BidiSuspender suspender;
  ASSERT_EQ(suspender.Suspend(u"127.0.0.1", 2), 2);
  // A tool box that is still running keeps its queues.
  BidiSuspender::RestoreLeftOver();
  EXPECT_FALSE(Bidi(u"P7410"));
  // The record of this process moves to one that has ended, as a killed
  // tool box leaves it.
  HKEY from = nullptr, to = nullptr;
  const std::u16string root = u"SOFTWARE\\Quorvel\\Tool Box\\Suspended Queues\\";
  const std::u16string mine = root + qvplat::FromUtf8(std::to_string(GetCurrentProcessId()));
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, mine.c_str(), 0, KEY_READ, &from), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (root + u"4000000").c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &to,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegCopyTreeW(from, nullptr, to), ERROR_SUCCESS);
  RegCloseKey(from);
  RegCloseKey(to);
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, mine.c_str()), ERROR_SUCCESS);

  BidiSuspender::RestoreLeftOver();
  EXPECT_TRUE(Bidi(u"P7410"));
  EXPECT_TRUE(Bidi(u"P7410 Copy"));
  HKEY gone = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (root + u"4000000").c_str(), 0, KEY_READ, &gone), ERROR_SUCCESS);
}

}  // namespace
}  // namespace qvtb
