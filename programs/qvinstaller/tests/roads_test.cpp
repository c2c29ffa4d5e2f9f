// The installer's roads to a printer, driven through its screens against
// the printer simulator: the wireless set-up through the printer's soft
// access point and Windows Connect Now, the USB cable with its count of the
// model's printers, and the one-click search's Ethernet stage with the
// configuration tool's answers, and that stage again between the real
// programs; each ends in the installation program's arguments.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "PrinterSim.h"
#include "Screens.h"
#include "UXMessageBox.h"
#include "WirelessEngine.h"
#include "installer_machine.h"
#include "qvplat/devices.h"
#include "qvplat/text.h"
#include "win/processes.h"
#include "wifi_environment.h"

namespace {

using namespace qvinst;
using namespace qvinst_test;
namespace env = qvtest::wifi;

class RoadsTest : public InstallerMachine {
 protected:
  void SetUp() override {
    InstallerMachine::SetUp();
    SetDiagnosticSink([this](const std::u16string& line) {
      std::lock_guard guard(lock_);
      output_ += line;
    });
  }
  void TearDown() override {
    app_.reset();
    SetDiagnosticSink(nullptr);
    InstallerMachine::TearDown();
  }
  std::u16string Output() {
    std::lock_guard guard(lock_);
    return output_;
  }
  // A printer of the simulator in its wireless set-up mode.
  std::unique_ptr<qvsim::PrinterSimulator> SoftApPrinter(const std::string& model, const std::string& pin) {
    qvsim::SimulatorOptions o;
    o.rawPort = 0;
    o.snmpPort = 0;
    o.softAccessPoint = true;
    o.softApName = "P7410-2B3C";
    o.model = model;
    o.wpsPin = pin;
    o.serialNumber = "QV7410S0042";
    o.wlMacAddress = "0080921A2B3C";
    auto printer = std::make_unique<qvsim::PrinterSimulator>(o);
    std::string why;
    EXPECT_TRUE(printer->Start(&why)) << why;
    return printer;
  }
  // A printer of the simulator on a USB device of its own.
  std::unique_ptr<qvsim::PrinterSimulator> UsbPrinter(const std::string& model) {
    static std::mt19937 random{std::random_device{}()};
    qvsim::SimulatorOptions o;
    o.rawPort = 0;
    o.snmpPort = 0;
    o.model = model;
    o.usbDevice = "@qv-inst-usb-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(random());
    auto printer = std::make_unique<qvsim::PrinterSimulator>(o);
    std::string why;
    EXPECT_TRUE(printer->Start(&why)) << why;
    return printer;
  }
  static qvplat::UsbPrinterDevice Device(const qvsim::PrinterSimulator& printer, int n) {
    return {u"USB\\VID_2A7B&PID_7410\\QV7410S000" + qvplat::FromUtf8(std::to_string(n)), static_cast<DWORD>(n),
            qvplat::FromUtf8(printer.options().usbDevice), u"USB00" + qvplat::FromUtf8(std::to_string(n)),
            qvplat::FromUtf8(printer.options().model)};
  }
  // From the Wi-Fi status on to the search (which is over too soon to be
  // waited for).
  static void StartTheSearch(ScreenScript& script) {
    script.Then(IDD_CONFIRM_WIFI_STATUS, "", [](HWND w, CTemplateDlg*) { Press(w, IDC_NEXT); });
  }

  std::mutex lock_;
  std::u16string output_;
};

TEST_F(RoadsTest, TheWirelessRoadJoinsThePrinterAndHandsItsNameAndAddressOn) {
  env::ConnectedHome(u"Caf\u00e9 Net", u"correct horse battery");
  auto printer = SoftApPrinter("Printer P7410", "12345670");  // the sample's PinDummy
  LoadSettings();
  ScreenScript script;
  StartTheSearch(script);
  std::u16string network, device;
  script
      .Then(IDD_PRINTER_FOUND, "inst_road_wireless_found",
            [&](HWND w, CTemplateDlg*) {
              network = ItemText(w, 1029);
              device = ItemText(w, 1102);
              SetDlgItemTextW(w, 1032, u"Hall P7410  ");
              Press(w, IDC_NEXT);
            })
      .Then(IDD_PRINTER_FOUND_CONNECT, "inst_road_wireless_connecting", nullptr);
  script.Start(20000);
  app_->RunScreens(SCR_CONFIRM_WIFI_STATUS);
  app_->StopPrinterSearch();
  EXPECT_EQ(script.Failure(), "");
  EXPECT_NE(device.find(u"Printer P7410"), std::u16string::npos) << qvplat::ToUtf8(device);
  EXPECT_NE(device.find(u"QV7410S0042"), std::u16string::npos);
  EXPECT_NE(device.find(u"00:80:92:1A:2B:3C"), std::u16string::npos);
  const qvsim::WirelessJoin join = printer->Join();
  EXPECT_TRUE(join.joined);
  EXPECT_EQ(join.ssid, "Caf\xc3\xa9 Net");
  EXPECT_EQ(join.key, "correct horse battery");
  EXPECT_EQ(join.pin, "12345670");
  const auto runs = StandInRuns(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(ArgsOf(runs[0]), (std::vector<std::string>{"C:\\Setup\\Setup\\install.exe", "/wireless",
                                                       "/ssid:#43#61#66#e9#20#4e#65#74", "/name:Hall P7410",
                                                       "/mac:0080921a2b3c", "/cvn:0x0009"}));
  // The network's key went to the printer alone.
  for (const std::string& line : runs[0]) EXPECT_EQ(line.find("horse"), std::string::npos) << line;
  EXPECT_EQ(Output().find(u"horse"), std::u16string::npos);
}

TEST_F(RoadsTest, AWrongPinOrAnotherModelLeadsToTheUsbCableAndNoKeyLeaves) {
  env::ConnectedHome(u"Home Net", u"correct horse battery");
  LoadSettings();
  for (const bool otherModel : {false, true}) {
    SCOPED_TRACE(otherModel);
    // A PIN with a valid checksum that is not the printer's; or the right
    // PIN on a model the installer is not for.
    auto printer = otherModel ? SoftApPrinter("Printer P9000", "12345670") : SoftApPrinter("Printer P7410", "87654325");
    ScreenScript script;
    StartTheSearch(script);
    if (!otherModel) {
      script.Then(IDD_PRINTER_FOUND, "", [](HWND w, CTemplateDlg*) { Press(w, IDC_NEXT); });
    }
    script.Then(IDD_CONNECT, otherModel ? "" : "inst_road_wireless_refused",
                [](HWND w, CTemplateDlg*) { PostMessageW(w, WM_PEER_EXIT, 0, 0); });
    script.Start(20000);
    app_->RunScreens(SCR_CONFIRM_WIFI_STATUS);
    app_->StopPrinterSearch();
    EXPECT_EQ(script.Failure(), "");
    const qvsim::WirelessJoin join = printer->Join();
    EXPECT_FALSE(join.joined);
    EXPECT_EQ(join.key, "");
    if (otherModel) {
      EXPECT_EQ(join.registrations, 0) << "another model never hears of the network";
    }
  }
  EXPECT_TRUE(StandInRuns(0).empty()) << "nothing installed";
  EXPECT_EQ(Output().find(u"horse"), std::u16string::npos);
}

// The cable screens count the attached printers of the model: none keeps
// the cable screen, two ask for one, one is told to end its wireless
// set-up mode and its installation starts.
TEST_F(RoadsTest, TheUsbRoadCountsTheModelsPrintersAndEndsTheOnesSetUpMode) {
  auto a = UsbPrinter("Printer P7410");
  auto b = UsbPrinter("Printer P7410");
  auto other = UsbPrinter("Printer P9000");
  ASSERT_TRUE(qvplat::AddUsbPrinter(Device(*other, 3)));
  LoadSettings();
  ScreenScript script;
  script.Then(IDD_CONNECT, "inst_road_usb_connect", [](HWND w, CTemplateDlg*) { PostMessageW(w, WM_CLOSE, 0, 0); })
      // The exit question holds the count while both cables go in, so that
      // the count sees them together; Return lets it go on.
      .ThenBox("",
               [&](HWND w, CTemplateDlg*) {
                 ASSERT_TRUE(qvplat::AddUsbPrinter(Device(*a, 1)));
                 ASSERT_TRUE(qvplat::AddUsbPrinter(Device(*b, 2)));
                 Press(w, IDOK);
               })
      .Then(IDD_DISCONNECT, "inst_road_usb_disconnect",
            [&](HWND, CTemplateDlg*) { ASSERT_TRUE(qvplat::RemoveDevice(Device(*b, 2).instanceId)); })
      .Then(IDD_SENDING_COMMAND, "inst_road_usb_sending", nullptr);
  script.Start(20000);
  app_->RunScreens(SCR_CONNECT);
  EXPECT_EQ(script.Failure(), "");
  // Once Return lets the count go on it may move to the next screen before
  // the script sees the cable screen in front again (the optimised build).
  std::vector<UINT> seen = script.Seen();
  if (seen.size() == 4) seen.insert(seen.begin() + 2, IDD_CONNECT);
  EXPECT_EQ(seen, (std::vector<UINT>{IDD_CONNECT, 0, IDD_CONNECT, IDD_DISCONNECT, IDD_SENDING_COMMAND}));
  auto saw = [](const qvsim::PrinterSimulator& p, const char* command) {
    for (const std::string& line : p.PjlLines())
      if (line.find(command) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(saw(*a, "@PJL IWA3CWIMODECANCEL"));
  EXPECT_FALSE(saw(*b, "@PJL IWA3CWIMODECANCEL")) << "unplugged before";
  EXPECT_FALSE(saw(*other, "@PJL IWA3CWIMODECANCEL")) << "another model is no printer of the installer's";
  EXPECT_TRUE(saw(*other, "@PJL INFO ID")) << "asked who it is";
  const auto runs = StandInRuns(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(ArgsOf(runs[0]), (std::vector<std::string>{"C:\\Setup\\Setup\\install.exe", "/usb", "/lang:1033"}))
      << "no network name: the template without it";
}

// The one-click search without wireless: the configuration tool searches
// the network on the installer's behalf and answers each start; a "not
// found" starts it again, a "found" starts the installation.
TEST_F(RoadsTest, TheEthernetStageStartsTheToolUntilItFindsThePrinter) {
  SetKey(u"Setting", u"SupportWireless", u"OFF");
  SetKey(u"Setting", u"ConfigurePrint", u"Setup\\install.exe");
  // The tool has a round of the search's waits (a second at the real pace)
  // to start and answer, and a loaded machine takes that long to start a
  // program: the real pace, and a stage longer than the worker's ten rounds
  // (it ends as soon as the printer is found).
  SetKey(u"Setting", u"SearchTimeOut", u"15");
  InstallerPace().SetPercent(100);
  LoadSettings();
  std::atomic<HWND> search{nullptr};
  std::atomic<bool> done{false};
  std::thread tool([&] {
    // Answers each start of the tool: not found three times, then found.
    // It answers until the run is over (the worker's rounds bound it), not
    // for a count of looks: on a loaded machine a start takes seconds.
    size_t answered = 0;
    const DWORD until = GetTickCount() + 120000;
    while (!done && answered < 4 && static_cast<int>(until - GetTickCount()) > 0) {
      if (search && StandInRuns(0).size() > answered) {
        ++answered;
        PostMessageW(search, WM_SEARCH_RESULT, answered == 4 ? 1 : 0, 0);
      }
      Sleep(5);
    }
  });
  ScreenScript script;
  script.Then(IDD_TOP_SCREEN, "", [](HWND w, CTemplateDlg*) { Press(w, IDC_NEXT); })
      .ThenBox("", [](HWND w, CTemplateDlg*) { Press(w, IDOK); })
      .Then(IDD_SEARCH_PRINTER, "", [&](HWND w, CTemplateDlg*) { search = w; });
  script.Start(20000);
  app_->RunScreens(SCR_TOP);
  done = true;
  tool.join();
  app_->StopPrinterSearch();
  EXPECT_EQ(script.Failure(), "");
  const auto runs = StandInRuns(5);
  ASSERT_EQ(runs.size(), 5u);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(ArgsOf(runs[i]), (std::vector<std::string>{"C:\\Setup\\Setup\\install.exe", "/search_ethernet"})) << i;
  EXPECT_EQ(ArgsOf(runs[4]),
            (std::vector<std::string>{"C:\\Setup\\Setup\\install.exe", "/ethernet", "/oneclick", "/lang:1033"}));
}

// The Ethernet worker waits for the tool in rounds of a second: a stop
// ends it within one, at the real pace.
TEST_F(RoadsTest, TheEthernetWorkerStopsWithinASecond) {
  SetKey(u"Setting", u"SupportWireless", u"OFF");
  SetKey(u"Setting", u"ConfigurePrint", u"Setup\\install.exe");
  LoadSettings();
  InstallerPace().SetPercent(100);
  app_->m_bOneClickSearch = 1;
  app_->StartPrinterSearch(true);
  ASSERT_EQ(StandInRuns(1).size(), 1u) << "the tool was started";
  const auto before = std::chrono::steady_clock::now();
  app_->StopPrinterSearch();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  EXPECT_EQ(app_->m_bEthernetWaiting, 0);
}

// An answer of the tool's that nobody waits for counts for nothing.
TEST_F(RoadsTest, ASearchResultOutsideTheEthernetStageIsIgnored) {
  LoadSettings();
  ScreenScript script;
  script.Then(IDD_MAIN_MENU, "", [](HWND w, CTemplateDlg*) {
    SendMessageW(w, WM_SEARCH_RESULT, 1, 0);
    PostMessageW(w, WM_PEER_EXIT, 0, 0);
  });
  script.Start();
  app_->RunScreens(SCR_MAIN_MENU);
  EXPECT_EQ(script.Failure(), "");
  EXPECT_EQ(app_->m_bSearchFound, 0);
  EXPECT_EQ(app_->m_bSearchAnswered, 0);
}

}  // namespace

// The Ethernet road of the real programs: the installer's process starts
// the configuration tool's, whose broadcast finds the simulator's printer
// on a link of the test's own network and tells the installer's search
// screen; the installer ends by starting the one-click installation.
class RealProgramsTest : public InstallerMachine {
 protected:
  void TearDown() override {
    if (installer_.hProcess) {
      if (WaitForSingleObject(installer_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(installer_.hProcess, 1);
      CloseHandle(installer_.hProcess);
      CloseHandle(installer_.hThread);
    }
    if (printer_) printer_->Stop();
    if (link_) std::system("ip link del qvinst0 2>/dev/null");
    InstallerMachine::TearDown();
  }
  // A shown top-level window of the installer's process: the one titled
  // `title`, or for an empty title one not titled as the screens (a
  // message box).
  HWND InstallerWindow(const std::u16string& title) const {
    struct Search {
      DWORD pid;
      const std::u16string* title;
      HWND found;
    } search{installer_.dwProcessId, &title, nullptr};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
          auto* s = reinterpret_cast<Search*>(lp);
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          if (pid != s->pid || !IsWindowVisible(h)) return TRUE;
          WCHAR text[260] = {};
          const int n = GetWindowTextW(h, text, 260);
          const std::u16string shown(text, n > 0 ? static_cast<size_t>(n) : 0);
          if (s->title->empty() ? shown == kScreenTitle : shown != *s->title) return TRUE;
          s->found = h;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }
  HWND WaitForInstallerWindow(const std::u16string& title) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (HWND h = InstallerWindow(title)) return h;
      if (WaitForSingleObject(installer_.hProcess, 25) == WAIT_OBJECT_0) return nullptr;
    }
    return nullptr;
  }

  static constexpr const char16_t* kScreenTitle = u"P7410 Printer Setting Utility";
  PROCESS_INFORMATION installer_{};
  std::unique_ptr<qvsim::PrinterSimulator> printer_;
  bool link_ = false;
};

TEST_F(RealProgramsTest, TheToolsBroadcastFindsThePrinterOfTheLinkAndTheInstallationStarts) {
  std::string why;
  if (!qvsim::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
  if (std::system("ip link add qvinst0 type veth peer name qvinst1 2>/dev/null && "
                  "ip addr add 10.77.0.1/24 brd 10.77.0.255 dev qvinst0 && "
                  "ip addr add 10.77.0.2/24 brd 10.77.0.255 dev qvinst1 && "
                  "ip link set qvinst0 up && ip link set qvinst1 up && "
                  "ip route add default dev qvinst0 2>/dev/null") != 0)
    GTEST_SKIP() << "no virtual link can be made in the private network (ip link add ... type veth)";
  link_ = true;
  qvsim::SimulatorOptions o;
  o.address = "10.77.0.2";
  o.rawPort = 0;
  o.snmpPort = 161;
  o.snmpAnyAddress = true;
  o.v3User = false;
  o.macAddress = "00:80:92:1a:2b:3c";
  o.objectId = "1.3.6.1.4.1.52031.1.7410";
  printer_ = std::make_unique<qvsim::PrinterSimulator>(o);
  ASSERT_TRUE(printer_->Start(&why)) << why;

  // The tool beside the installer, with its search mode's settings.
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Setup\\qvinstaller.exe", "qvinstaller"));
  CreateDirectoryW(u"C:\\Setup\\Tool", nullptr);
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Setup\\Tool\\qvactool.exe", "qvactool"));
  const struct {
    const char16_t *section, *key, *value;
  } entries[] = {
      {u"General Setting", u"MUTEX_NAME", u"QvAcToolRoad"},
      {u"General Setting", u"SUPPORT_FEATURE", u"Wireless"},
      {u"General Setting", u"SUPPORT_CONNECTIONTYPE", u"NET"},
      {u"General Setting", u"WAITING_PRINTER_RESTART_TIME", u"15"},
      {u"Net Prn Search", u"SYSOBJECTID_NUM", u"1"},
      {u"Net Prn Search", u"SYSOBJECTID_0", u"1.3.6.1.4.1.52031.1.7410"},
      {u"Check IP Setting", u"SUPPORT_IP_COMPARE", u"NONE"},
      {u"Check IP Setting", u"SUPPORT_CONNECT_TEST", u"NONE"},
      {u"Finaly", u"CHANGETO_NEWPORT", u"OFF"},
      {u"Finaly", u"EXECUTE_INSTALLER", u"OFF"},
      {u"Utility Language Setting", u"SUPPORT_UTIL_LANG_NUM", u"1"},
      {u"Utility Language Setting", u"UTIL_LANG_0", u"1033"},
      {u"Wireless Setting", u"AP_USB_DISCOVERY", u"OFF"},
      {u"Wireless Setting", u"CHECK_WLSTICK", u"OFF"},
      {u"Wireless Setting", u"CHECK_WIRELESS_SETTING", u"OFF"},
      {u"Wireless Setting", u"3CLICK_COMMAND", u"..\\qvinstaller.exe"},
  };
  for (const auto& e : entries)
    ASSERT_TRUE(WritePrivateProfileStringW(e.section, e.key, e.value, u"C:\\Setup\\Tool\\qvactool.ini"));
  SetKey(u"Setting", u"SupportWireless", u"OFF");
  SetKey(u"Setting", u"ConfigurePrint", u"Tool\\qvactool");
  SetKey(u"Setting", u"SearchTimeOut", u"5");

  STARTUPINFOW si{};
  si.cb = sizeof si;
  std::u16string line = u"C:\\Setup\\qvinstaller.exe";
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &installer_));
  HWND top = WaitForInstallerWindow(kScreenTitle);
  ASSERT_NE(top, nullptr) << "the top screen shows";
  PostMessageW(top, WM_COMMAND, MAKEWPARAM(IDC_NEXT, BN_CLICKED), 0);
  HWND notice = WaitForInstallerWindow(u"");
  ASSERT_NE(notice, nullptr) << "the firewall notice shows";
  PostMessageW(notice, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);

  // The tool's search at the programs' own pace.
  std::vector<std::vector<std::string>> runs;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  while (runs.empty() && std::chrono::steady_clock::now() < deadline) runs = StandInRuns(1);
  ASSERT_EQ(runs.size(), 1u) << "the installation was never started";
  EXPECT_EQ(ArgsOf(runs[0]),
            (std::vector<std::string>{"C:\\Setup\\Setup\\install.exe", "/ethernet", "/oneclick", "/lang:1033"}));
  EXPECT_EQ(WaitForSingleObject(installer_.hProcess, 20000), WAIT_OBJECT_0) << "the installer ends";
}
