// The wireless engine: the check as a table of simulated Wi-Fi states, and
// the WPS registration against the printer simulator's soft access point
// through the platform's Function Discovery and Windows Connect Now.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "InstallerCore.h"
#include "PrinterSim.h"
#include "WirelessEngine.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "wifi_environment.h"
#include "win/com.h"

namespace {

using namespace qvinst;
namespace env = qvtest::wifi;

class WirelessTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    InstallerPace().SetPercent(2);
    qvplat::SetMachineSetting("winver", "6.1.7601");
    module_ = BindWlanApi();
    ASSERT_NE(module_, nullptr);
    g_InstallState = InstallState();
    g_InstallState.ModelName = u"Printer P7410";
    g_bStopSearch = 0;
    SetDiagnosticSink([this](const std::u16string& line) {
      std::lock_guard guard(lock_);
      output_ += line;
    });
  }
  void TearDown() override {
    EndWcnEngine();
    UnbindWlanApi(module_);
    SetDiagnosticSink(nullptr);
    InstallerPace().SetPercent(0);
    CoUninitialize();
    FreshMachine::TearDown();
  }
  std::u16string Output() {
    std::lock_guard guard(lock_);
    return output_;
  }
  HMODULE module_ = nullptr;
  std::mutex lock_;
  std::u16string output_;
};

TEST_F(WirelessTest, TheCheckWantsTheSystemTheHostedNetworkAndAConnectedProfile) {
  struct Case {
    const char* name;
    const char* version;
    DWORD hosted;
    DWORD initError;
    std::vector<env::Network> first, second;  // second: a later interface, connected
    int result;
    std::u16string ssid;
  } cases[] = {
      {"Windows 7", "6.1.7601", wlan_hosted_network_idle, 0, {}, {{"Home Net", u"Home profile", true}}, 1, u"Home Net"},
      {"Windows 10 too", "10.0.19045", wlan_hosted_network_idle, 0, {}, {{"Home Net", u"Home profile", true}}, 1,
       u"Home Net"},
      {"Vista", "6.0.6002", wlan_hosted_network_idle, 0, {}, {{"Home Net", u"Home profile", true}}, 0, u"Home Net"},
      {"no hosted network", "6.1.7601", wlan_hosted_network_unavailable, 0, {}, {{"Home Net", u"Home profile", true}},
       0, u"Home Net"},
      {"connected without a profile", "6.1.7601", wlan_hosted_network_idle, 0, {}, {{"Cafe", u"", true}}, 0,
       u"earlier"},
      {"the later connected interface", "6.1.7601", wlan_hosted_network_idle, 0, {{"First", u"First", true}},
       {{"Second", u"Second", true}}, 1, u"Second"},
      {"the hosted network's set-up fails", "6.1.7601", wlan_hosted_network_idle, ERROR_ACCESS_DENIED, {},
       {{"Home Net", u"Home profile", true}}, 0, u"earlier"},
  };
  for (const Case& c : cases) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, env::kEnvironmentKey);
    qvplat::SetMachineSetting("winver", c.version);
    env::StartService(c.hosted);
    if (c.initError) env::SetHostedNetworkInitError(c.initError);
    env::AddInterface(0, u"First adapter",
                      c.first.empty() ? wlan_interface_state_disconnected : wlan_interface_state_connected, c.first);
    env::AddInterface(1, u"Second adapter", wlan_interface_state_connected, c.second);
    g_InstallState.SSID = u"earlier";
    output_.clear();
    EXPECT_EQ(CheckWirelessConnection(), c.result) << c.name;
    EXPECT_EQ(g_InstallState.SSID, c.ssid) << c.name;
    if (c.initError) {
      EXPECT_NE(Output().find(u"WlanEnumInterfaces failed with error: 5\n"), std::u16string::npos) << c.name;
    }
  }
  WlanEntryPoints none;
  std::swap(none, g_Wlan);
  EXPECT_EQ(CheckWirelessConnection(), 0) << "no WLAN calls";
  std::swap(none, g_Wlan);
}

TEST(WpsPin, FourDigitsOrEightWithTheirChecksum) {
  for (const char* pin : {"1234", "12345670", "87654325", "00000000"}) EXPECT_TRUE(IsValidWpsPin(pin)) << pin;
  for (const char* pin : {"", "123", "12345", "12345678", "1234567a", "abcd", "123456700"})
    EXPECT_FALSE(IsValidWpsPin(pin)) << pin;
}

// The registration against simulated printers in set-up mode.
class RegistrationTest : public WirelessTest {
 protected:
  void SetUp() override {
    WirelessTest::SetUp();
    env::ConnectedHome(u"Home Net", u"correct horse battery");
    ASSERT_EQ(CheckWirelessConnection(), 1);
    g_DiscoveryWaitMs = 90000;
    g_ConnectWaitMs = 5000;
  }
  std::unique_ptr<qvsim::PrinterSimulator> Printer(const std::string& name, const std::string& model = "Printer P7410",
                                                   bool silent = false) {
    qvsim::SimulatorOptions o;
    o.rawPort = 0;
    o.snmpPort = 0;
    o.softAccessPoint = true;
    o.softApName = name;
    o.model = model;
    o.softApSilent = silent;
    o.wpsPin = "87654325";
    o.serialNumber = "QV7410S0042";
    o.wlMacAddress = "0080921A2B3C";
    auto printer = std::make_unique<qvsim::PrinterSimulator>(o);
    std::string why;
    EXPECT_TRUE(printer->Start(&why)) << why;
    return printer;
  }
};

TEST_F(RegistrationTest, ThePrinterJoinsThePcsNetworkWithItsPinAndTheKeyIsInNoOutput) {
  auto printer = Printer("P7410-2B3C");
  g_InstallState.MacAddress = u"earlier";
  ASSERT_EQ(FindWcnPrinter("87654325"), 0) << std::string(Output().begin(), Output().end());
  EXPECT_EQ(g_InstallState.MacAddress, u"0080921a2b3c");
  EXPECT_EQ(g_WcnDeviceInfo.modelName, u"Printer P7410");
  EXPECT_EQ(g_WcnDeviceInfo.serialNumber, u"QV7410S0042");
  EXPECT_EQ(g_WcnDeviceInfo.deviceName, u"P7410-2B3C");
  EXPECT_EQ(ConnectWcnPrinter(), 0);
  const qvsim::WirelessJoin join = printer->Join();
  EXPECT_TRUE(join.joined);
  EXPECT_EQ(join.ssid, "Home Net");
  EXPECT_EQ(join.key, "correct horse battery");
  EXPECT_EQ(join.pin, "87654325");
  ReleaseWcnResources();
  EXPECT_EQ(Output().find(u"correct horse"), std::u16string::npos);
  EXPECT_NE(Output().find(u"INFO: IWCNConnectNotify::ConnectSucceeded was invoked"), std::u16string::npos);
  EndWcnEngine();
  EXPECT_EQ(WcnObjectCount(), 0) << "every sink let go";
}

TEST_F(RegistrationTest, AWrongPinAnotherModelOrASecondPrinterOfTheModelEndTheRegistration) {
  {
    auto printer = Printer("P7410-2B3C");
    ASSERT_EQ(FindWcnPrinter("12345670"), 0);
    EXPECT_EQ(ConnectWcnPrinter(), 1) << "the printer refuses the PIN";
    EXPECT_FALSE(printer->Join().joined);
    EXPECT_NE(Output().find(u"ConnectFailed was invoked"), std::u16string::npos);
    ReleaseWcnResources();
  }
  {
    auto other = Printer("P9000-0001", "Printer P9000");
    output_.clear();
    EXPECT_EQ(FindWcnPrinter("87654325"), 1);
    EXPECT_NE(Output().find(u"This printer is not supported."), std::u16string::npos);
    EXPECT_NE(Output().find(u"Device was NOT found by Function Discovery."), std::u16string::npos);
    EXPECT_EQ(ConnectWcnPrinter(), 1);
    ReleaseWcnResources();
    EXPECT_EQ(other->Join().registrations, 0) << "another model never hears of the network";
  }
  {
    auto first = Printer("P7410-0001");
    auto second = Printer("P7410-0002");
    EXPECT_EQ(FindWcnPrinter("87654325"), 1);
    EXPECT_EQ(ConnectWcnPrinter(), 1);
    ReleaseWcnResources();
    EXPECT_EQ(first->Join().registrations + second->Join().registrations, 0)
        << "with two printers of the model the key goes to neither";
    EXPECT_NE(Output().find(u"More than one printer of the model"), std::u16string::npos);
  }
}

TEST_F(RegistrationTest, ASilentPrinterTimesOutAndAStopEndsTheWaitsAtOnce) {
  auto printer = Printer("P7410-2B3C", "Printer P7410", true);
  g_ConnectWaitMs = 10000;  // 200 ms at the test's pace
  ASSERT_EQ(FindWcnPrinter("87654325"), 0);
  EXPECT_EQ(ConnectWcnPrinter(), 1);
  ReleaseWcnResources();

  // No printer: the discovery would wait its whole time but for the stop.
  printer.reset();
  g_DiscoveryWaitMs = 3600000;
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(env::kEnvironmentKey) + u"\\SoftAccessPoints").c_str());
  env::SetScanTime(3600000);
  std::thread stopper([] {
    Sleep(200);
    CSingleLock lock(&g_csInstaller, TRUE);
    g_bStopSearch = 1;
    SignalWaitingSinksLocked();
  });
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(FindWcnPrinter("87654325"), 1);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
  EndWcnEngine();
  EXPECT_EQ(WcnObjectCount(), 0) << "the search that was still going let go of its sink";
  g_bStopSearch = 0;
}

TEST_F(RegistrationTest, APolicyProfileOrNoPinIsNoRegistration) {
  auto printer = Printer("P7410-2B3C");
  EXPECT_EQ(FindWcnPrinter(""), 1);
  EXPECT_EQ(FindWcnPrinter(nullptr), 1);
  env::AddProfile(0, env::ProfileXml(u"Home Net", u"Home Net", u"policy"), true);
  EXPECT_EQ(FindWcnPrinter("87654325"), 1);
  ReleaseWcnResources();
  EXPECT_EQ(printer->Join().registrations, 0);
}

}  // namespace
