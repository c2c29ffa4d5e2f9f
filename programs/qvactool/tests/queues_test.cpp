// The queues' bidirectional support switched off for the printer found and
// back on at the end, also for queues a former run left off; and the IPv6
// address texts as tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PortChange.h"
#include "Queues.h"
#include "fresh_machine.h"
#include "queue_machine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "tcpip_port.h"
#include "win/registry.h"
#include "win/winspool.h"

namespace {

using namespace qvactool;

// Each test gets a fresh machine with the test driver on it and builds its own queues. The helpers
// look at the outcome from outside, through the spooler and the registry, so the tests compare the
// machine's real state with what the tool's calls return.
class QueueBidi : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    // The machine has to be set up before the driver, whose files and registration go onto it.
    FreshMachine::SetUp();
    qvactool_test::AddTestDriver();
  }
  static void AddQueue(std::u16string name, std::u16string port) { qvactool_test::AddQueue(std::move(name), std::move(port)); }
  static bool BidiOn(const std::u16string& name) { return qvactool_test::BidiOn(name); }
  // An empty text means that the queue could not be opened or read.
  static std::u16string PortOf(const std::u16string& name) {
    HANDLE h = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &h, nullptr)) return {};
    DWORD need = 0;
    GetPrinterW(h, 2, nullptr, 0, &need);
    std::vector<BYTE> buffer(need);
    std::u16string port;
    // The port name points into the buffer, so it is copied into a string before the buffer goes.
    if (GetPrinterW(h, 2, buffer.data(), need, &need)) port = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data())->pPortName;
    ClosePrinter(h);
    return port;
  }
  // The address a port really has, read from its key under the Standard TCP/IP monitor. A missing
  // key or value, or a text too long for the buffer, gives an empty result.
  static std::u16string PortAddress(const std::u16string& port) {
    WCHAR text[64] = {};
    // In bytes: 64 characters of two bytes are 128.
    DWORD size = sizeof text;
    const std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\" + port;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), u"IPAddress", RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
      return {};
    return text;
  }
};

// Two queues share LPT1: and a third is on LPT2:, so a count of 2 proves that the port selects the
// queues. The inner block drops the first object without Restore, which plays the crash.
TEST_F(QueueBidi, TheQueuesOfThePortAreSwitchedOffAndBackOnAlsoAfterACrash) {
  AddQueue(u"P7410", u"LPT1:");
  AddQueue(u"P7410 (copy)", u"LPT1:");
  AddQueue(u"Other", u"LPT2:");
  {
    CBidiQueues run;
    EXPECT_EQ(run.SuspendForPort(u"LPT1:"), 2);
    EXPECT_FALSE(BidiOn(u"P7410"));
    EXPECT_FALSE(BidiOn(u"P7410 (copy)"));
    EXPECT_TRUE(BidiOn(u"Other")) << "another port";
    // The count covers queues switched off by this very call; both are off by now, so it is 0
    // while the names stay at two.
    EXPECT_EQ(run.SuspendForPort(u"LPT1:"), 0) << "already off: not recorded twice";
    EXPECT_EQ(run.Names().size(), 2u);
    // The run ends without its clean-up.
  }
  // A new object lists no names of its own, yet its Restore brings both queues back. The record
  // therefore outlives the object that made it.
  CBidiQueues next;
  EXPECT_TRUE(next.Names().empty());
  next.Restore();
  EXPECT_TRUE(BidiOn(u"P7410")) << "the former run's queues come back on at the next start";
  EXPECT_TRUE(BidiOn(u"P7410 (copy)"));
  CBidiQueues again;
  // The queue's port is "LPT2:" with its colon, so "LPT2" matches nothing and the queue keeps its
  // support.
  EXPECT_EQ(again.SuspendForPort(u"LPT2"), 0) << "the port's name compared exactly";
  again.Restore();
  EXPECT_TRUE(BidiOn(u"Other"));
  HKEY record = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\qvactool", 0, KEY_READ, &record),
            ERROR_FILE_NOT_FOUND)
      << "once every queue is back on, nothing of the record stays";
}

TEST(Ipv6Text, ValidationExpansionAndComparison) {
  struct Valid {
    const char16_t* text;
    bool valid;
  } valid[] = {{u"::1", true},         {u"fe80::1", true},      {u"1:2:3:4:5:6:7:8", true}, {u"1::2::3", false},
               {u"12345::1", false},   {u"g::1", false},        {u"1:2:3:4:5:6:7:8:9", false}, {u"", false},
               {u"FE80::ABCD", true}};
  // The table covers a second "::", a group of five digits, a letter outside hex, nine groups and
  // the empty text.
  for (const auto& v : valid) EXPECT_EQ(ipv6::IsValidAddress(v.text), v.valid) << qvplat::ToUtf8(v.text);
  // Expansion writes upper case without leading zeros. "fe80::1" has two groups, so "::" becomes
  // six zeros to make eight; "1:2:3:4:5:6:7::8" already has eight, which leaves "::" nothing to
  // stand for.
  struct Expanded {
    const char16_t* text;
    const char16_t* expanded;  // null: refused
  } expanded[] = {{u"fe80::1", u"FE80:0:0:0:0:0:0:1"}, {u"::", u"0:0:0:0:0:0:0:0"},
                  {u"1:2:3:4:5:6:7::8", nullptr},      {u"2001:db8::", u"2001:DB8:0:0:0:0:0:0"}};
  for (const auto& e : expanded) {
    std::u16string out;
    EXPECT_EQ(ipv6::Expand(e.text, &out), e.expanded != nullptr) << qvplat::ToUtf8(e.text);
    if (e.expanded) {
      EXPECT_EQ(out, e.expanded);
    }
  }
  std::u16string full;
  ASSERT_TRUE(ipv6::ToFullForm(u"FE80::1", &full));
  // Unlike the expansion, the full form is lower case with four digits in each group.
  EXPECT_EQ(full, u"fe80:0000:0000:0000:0000:0000:0000:0001");
  EXPECT_FALSE(ipv6::ToFullForm(u"1:2:3:4:5:6:7:8:9:a", &full)) << "more groups than an address has";
  // Case, leading zeros and the "::" short form make no difference to the comparison.
  EXPECT_TRUE(ipv6::IsSameAddress(u"2001:db8::1", u"2001:0DB8:0:0:0:0:0:0001"));
  EXPECT_FALSE(ipv6::IsSameAddress(u"2001:db8::1", u"2001:db8::2"));
}

TEST_F(QueueBidi, ANetworkPrinterMatchedByItsAddressLosesItsQueuesBidiForTheRun) {
  const std::u16string ports = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
  for (const char16_t* port : {u"IP_10.0.0.5", u"IP_10.0.0.6"}) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (ports + port).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const std::u16string address = std::u16string(port).substr(3);
    RegSetValueExW(key, u"IPAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(address.c_str()),
                   static_cast<DWORD>((address.size() + 1) * 2));
    RegCloseKey(key);
  }
  AddQueue(u"P7410 Network", u"IP_10.0.0.5");
  AddQueue(u"Other Network", u"IP_10.0.0.6");
  CBidiQueues run;
  EXPECT_EQ(run.SuspendForAddress(u"10.0.0.5"), 1);
  EXPECT_FALSE(BidiOn(u"P7410 Network"));
  EXPECT_TRUE(BidiOn(u"Other Network"));
  run.Restore();
  EXPECT_TRUE(BidiOn(u"P7410 Network"));
}

// The module from the program's folder re-points a queue: a network port
// takes the new address, a queue on another port moves to a network port of
// that address; a missing module is 100.
TEST_F(QueueBidi, ThePortModuleOfTheProgramsFolderRepointsTheQueue) {
  // The closing backslash is needed, as the module's name is appended directly below.
  const std::u16string folder = u"C:\\Program Files\\Quorvel\\Setup\\";
  SetProgramFolder(folder);
  // Has to run before the copy below, while the folder holds no module.
  EXPECT_EQ(ChangePortSetting(u"P7410", u"", u"192.168.0.10"), 100) << "no module there yet";
  bool ok = false;
  const std::filesystem::path host = qvplat::ToHostPathForWriting(folder + u"portedit.dll", &ok);
  ASSERT_TRUE(ok);
  std::filesystem::create_directories(host.parent_path());
  std::error_code ec;
  // The host's shared object is stored under the Windows name the tool looks for. With the error
  // code a failed copy ends in the assertion below instead of an exception.
  std::filesystem::copy_file(std::filesystem::path(QV_MODULE_PATH_VALUE) / "portedit.so", host, ec);
  ASSERT_FALSE(ec) << ec.message();
  qvtest::TcpIpPort network;
  network.name = u"IP_10.0.0.5";
  network.host = u"10.0.0.5";
  ASSERT_TRUE(qvtest::AddTcpIpPort(network));
  AddQueue(u"P7410 Network", u"IP_10.0.0.5");
  AddQueue(u"P7410 Local", u"LPT1:");
  EXPECT_EQ(ChangePortSetting(u"P7410 Network", u"", u"10.0.0.6"), 0);
  EXPECT_EQ(PortOf(u"P7410 Network"), u"IP_10.0.0.5");
  EXPECT_EQ(PortAddress(u"IP_10.0.0.5"), u"10.0.0.6");
  // LPT1: has no address to change, so the queue moves to a port named "IP_" plus the new address.
  EXPECT_EQ(ChangePortSetting(u"P7410 Local", u"", u"192.168.0.10"), 0);
  EXPECT_EQ(PortOf(u"P7410 Local"), u"IP_192.168.0.10");
  EXPECT_EQ(PortAddress(u"IP_192.168.0.10"), u"192.168.0.10");
  // The results differ by cause: 100 for the missing module, 2 for an unknown queue, 1 for a
  // refused address.
  EXPECT_EQ(ChangePortSetting(u"No Such Queue", u"", u"192.168.0.10"), 2);
  EXPECT_EQ(ChangePortSetting(u"P7410 Local", u"", u"10.0.0.7 & del"), 1) << "only a numeric address";
  for (const char16_t* notAnAddress : {u"999.999.999.999", u"1..2.3", u"cafe.bad", u"fe80::1::2", u""}) {
    EXPECT_EQ(ChangePortSetting(u"P7410 Local", u"", notAnAddress), 1) << qvplat::ToUtf8(notAnAddress);
  }
  EXPECT_EQ(PortOf(u"P7410 Local"), u"IP_192.168.0.10") << "the queue stays where it was";
  // The folder is set by a free function and not through the fixture, so it is cleared for the
  // tests that follow.
  SetProgramFolder(u"");
}

}  // namespace
