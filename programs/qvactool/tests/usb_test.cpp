// The USB route against the printer simulator's simulated USB device: the
// search that keeps only the settings' models, the exchanges over the
// device file, and a printer that never answers failing the exchange in
// bounded time instead of holding the worker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <string>
#include <vector>
#include <random>

#include "ApSearch.h"
#include "PrinterService.h"
#include "PrinterSim.h"
#include "Queues.h"
#include "StartOptions.h"
#include "UsbConnect.h"
#include "fresh_machine.h"
#include "qvplat/devices.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/devio.h"

namespace {

using namespace qvactool;

class UsbRoute : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    static std::mt19937 random{std::random_device{}()};
    qvsim::SimulatorOptions options;
    options.rawPort = 0;
    options.snmpPort = 0;
    options.rebootTime = std::chrono::milliseconds(50);
    options.usbDevice = "@qv-actool-usb-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(random());
    options_ = options;
    StartPrinter();
    ASSERT_TRUE(qvplat::AddUsbPrinter({u"USB\\VID_2A7B&PID_7410\\QV7410S0001", 1, qvplat::FromUtf8(options_.usbDevice),
                                       u"USB001", u"Printer P7410"}));
    service.features = &features;
    service.fileMode = &fileMode;
    service.settings = &settings;
    settings.usbIds = {u"\"QUORVEL PRINTER P7410\""};
  }
  void TearDown() override {
    printer_.reset();
    FreshMachine::TearDown();
  }
  // The printer (again) with the options as they are now.
  void StartPrinter() {
    printer_.reset();
    printer_ = std::make_unique<qvsim::PrinterSimulator>(options_);
    std::string why;
    ASSERT_TRUE(printer_->Start(&why)) << why;
  }
  qvsim::SimulatorOptions options_;
  std::unique_ptr<qvsim::PrinterSimulator> printer_;
  unsigned features = kFeaturePanel;
  int fileMode = 0;
  int checkWlan = 0;
  ToolSettings settings;
  PrinterInfoService service;
};

TEST_F(UsbRoute, TheSearchListsOnlyTheSettingsModelsWithTheirDevicePathAndPort) {
  // The same printer behind a device another driver serves: never a USB
  // printer of the class driver's, whatever it answers.
  qvplat::UsbPrinterDevice scanner{u"USB\\VID_2A7B&PID_7411\\QV7410S0002", 2, qvplat::FromUtf8(options_.usbDevice),
                                   u"USB002", u"Scanner"};
  scanner.service = u"usbscan";
  ASSERT_TRUE(qvplat::AddUsbPrinter(scanner));
  const std::vector<std::u16string> model = {u"\"quorvel printer p7410\""};
  const struct {
    const char* name;
    std::vector<std::u16string> ids;
    int osMajor;
    std::vector<std::u16string> locations;
    int found;
  } cases[] = {
      {"the model, compared without case", {u"\"Other\"", u"\"quorvel printer p7410\""}, 6, {}, 1},
      {"another maker's model", {u"\"Other Printer 100\""}, 6, {}, 0},
      {"the model without its quotes is not the model", {u"Quorvel Printer P7410"}, 6, {}, 0},
      {"no models in the settings", {}, 6, {}, 0},
      {"an older system: the location named in the settings", model, 5, {u"LPT1", u"usb001"}, 1},
      {"an older system: a location the settings do not name", model, 5, {u"USB002"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.usbIds = c.ids;
    settings.locationInfos = c.locations;
    service.osMajorVersion = [&c] { return c.osMajor; };
    CBidiQueues bidi;
    ASSERT_EQ(service.SearchUsbPrinters(&bidi), c.found);
    if (c.found == 0) continue;
    const PrnInfoData& p = service.printers[0];
    EXPECT_EQ(p.connectKind, 1);
    EXPECT_EQ(p.usbPort, 1u);
    EXPECT_EQ(p.usbLocation, u"USB001");
    EXPECT_EQ(p.usbPath, qvplat::DeviceInterfacePath(GUID_DEVINTERFACE_USBPRINT, u"USB\\VID_2A7B&PID_7410\\QV7410S0001"));
  }
}

// A wireless set-up asks the printer for its wireless interface (when the
// start wants it checked) and for its wireless MAC (when the settings test
// the connection).
TEST_F(UsbRoute, AWirelessSetUpChecksTheInterfaceAndReadsTheWirelessMac) {
  const struct {
    const char* name;
    bool interface;
    int checkWlan;
    unsigned connectTest;
    const char* mac;
    int found, noWireless;
    std::u16string listedMac;
  } cases[] = {
      {"interface and MAC", true, 1, 1, "0080921A2B3C", 1, 0, u"0080921A2B3C"},
      {"lower-case digits kept", true, 1, 1, "0080921a2b3c", 1, 0, u"0080921a2b3c"},
      {"no interface: left out and counted", false, 1, 1, "0080921A2B3C", 0, 1, u""},
      {"no interface but not checked", false, 0, 1, "0080921A2B3C", 1, 0, u"0080921A2B3C"},
      {"no connection test: no MAC asked", true, 1, 0, "0080921A2B3C", 1, 0, u""},
      {"eleven digits", true, 1, 1, "0080921A2B3", 1, 0, u""},
      {"a digit that is no hex digit", true, 1, 1, "0080921A2B3G", 1, 0, u""},
      {"thirteen characters", true, 1, 1, "0080921A2B3C0", 1, 0, u""},
  };
  features = kFeatureWireless;
  service.checkWlan = &checkWlan;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options_.wirelessInterface = c.interface;
    options_.wlMacAddress = c.mac;
    StartPrinter();
    checkWlan = c.checkWlan;
    settings.connectTest = c.connectTest;
    int noWireless = -1;
    ASSERT_EQ(service.SearchUsbPrinters(nullptr, &noWireless), c.found);
    EXPECT_EQ(noWireless, c.noWireless);
    if (c.found) {
      EXPECT_EQ(service.printers[0].macAddress, c.listedMac);
    }
  }
}

TEST_F(UsbRoute, TheSetupCheckAndTheSettingJobGoOverTheDevice) {
  ASSERT_EQ(service.SearchUsbPrinters(nullptr), 1);
  service.SelectPrinter(0, 1);
  int32_t state = -1;
  EXPECT_TRUE(service.CheckSetupEnabled(&state));
  EXPECT_EQ(state, 0);
  const size_t before = printer_->PjlLines().size();
  ASSERT_TRUE(service.SendSettings());
  std::vector<std::string> sent;
  for (int i = 0; i < 100; ++i) {
    const auto lines = printer_->PjlLines();
    sent.assign(lines.begin() + static_cast<long>(std::min(before, lines.size())), lines.end());
    if (!sent.empty() && sent.back() == "@PJL REBOOT") break;
    Sleep(20);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"@PJL DEFAULT LANG=ENGLISH", "@PJL REBOOT"}));
}

TEST_F(UsbRoute, AQueryThePrinterNeverAnswersFailsAfterItsTriesInsteadOfHanging) {
  ASSERT_EQ(service.SearchUsbPrinters(nullptr), 1);
  UsbPrinterLink link;
  std::vector<std::u16string> lines;
  const auto began = std::chrono::steady_clock::now();
  // A comment has no reply: every read after the write comes back empty.
  EXPECT_FALSE(link.Query(service.printers[0], u"@PJL COMMENT no reply\r\n", &lines));
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_TRUE(lines.empty());
  EXPECT_GE(took, std::chrono::milliseconds(UsbPrinterLink::kTries * UsbPrinterLink::kIntervalMs * 9 / 10));
  EXPECT_LT(took, std::chrono::seconds(10));
}

// A reply that stops partway (the cable pulled) is no answer, wherever it
// stops; the same reply whole is read.
TEST_F(UsbRoute, AReplyCutOffAfterItsStartIsNotTaken) {
  ASSERT_EQ(service.SearchUsbPrinters(nullptr), 1);
  const std::string whole = "@PJL INFO ID\r\n\"Quorvel Printer P7410\"\r\n\f";
  const struct {
    const char* name;
    size_t keep;
    bool taken;
  } cases[] = {
      {"within the echo", 6, false},
      {"after the echo", 14, false},
      {"in the value", 22, false},
      {"before the form feed", whole.size() - 1, false},
      {"whole", whole.size(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    printer_->CutNextUsbReply(c.keep);
    UsbPrinterLink link;
    std::vector<std::u16string> lines;
    EXPECT_EQ(link.Query(service.printers[0], u"@PJL INFO ID\r\n", &lines), c.taken);
    EXPECT_EQ(lines.empty(), !c.taken);
  }
}

TEST_F(UsbRoute, AnExchangeWithADeviceThatIsGoneFailsAtOnce) {
  PrnInfoData gone;
  gone.connectKind = 1;
  gone.usbPath = u"\\\\?\\usb#vid_2a7b&pid_7410#gone#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
  UsbPrinterLink link;
  std::vector<std::u16string> lines;
  EXPECT_FALSE(link.Query(gone, u"@PJL INFO ID\r\n", &lines));
  EXPECT_FALSE(link.SendJob(gone, u"@PJL REBOOT\r\n"));
  gone.usbPath.clear();
  EXPECT_FALSE(link.SendJob(gone, u"@PJL REBOOT\r\n"));
}

}  // namespace

namespace {

using namespace qvactool;

// The simulator as a user starts it by hand (docs/qvactool.md): its USB
// device becomes the machine's USB printer while it runs, and its agent
// answers as a P7410 with a MAC, so the tool finds it on either road.
class HandStartedSimulator : public qvtest::FreshMachine {};

TEST_F(HandStartedSimulator, ItsUsbPrinterAndItsAgentAnswerTheTool) {
  static std::mt19937 random{std::random_device{}()};
  const std::string address = "127." + std::to_string(20 + random() % 200) + "." + std::to_string(random() % 250) +
                              "." + std::to_string(1 + random() % 250);
  const std::string snmpPort = std::to_string(20000 + random() % 20000);
  const std::string program = (qvplat::ModuleOutputDir() / "printersim").string();
  const std::filesystem::path said = qvplat::MachineRoot() / "printersim.out";
  const std::string command = program + " --address " + address + " --raw-port " +
                              std::to_string(20000 + random() % 20000) + " --snmp-port " + snmpPort +
                              " --usb @qv-actool-hand-" + std::to_string(random()) + " --machine " +
                              qvplat::MachineRoot().string() + " >" + said.string() + " 2>&1";
  FILE* simulator = popen(command.c_str(), "w");  // its standard input ends it
  ASSERT_NE(simulator, nullptr);
  std::vector<qvconnect::UsbPrinterInterface> found;
  for (int i = 0; i < 200 && found.empty(); ++i) {
    found = qvconnect::EnumUsbPrinters();
    if (found.empty()) Sleep(50);
  }
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].portName, u"USB001");
  ToolSettings settings;
  settings.usbIds = {u"\"Quorvel Printer P7410\""};
  settings.sysObjectIds = {u"1.3.6.1.4.1.32473.2.10898.2.100.10.51.1345795074"};  // the shipped settings'
  settings.locationInfos = {u"USB001"};
  unsigned features = kFeatureIp;
  PrinterInfoService service;
  service.features = &features;
  service.settings = &settings;
  service.snmpPort = static_cast<uint16_t>(std::stoi(snmpPort));
  EXPECT_EQ(service.SearchUsbPrinters(nullptr), 1) << "the model answers over its device";
  // Its wireless scan has a network of each security to choose.
  std::vector<std::u16string> lines;
  ASSERT_TRUE(service.usbLink->Query(service.printers.at(0), ApSearch::kQuery, &lines));
  ApSearch scan;
  ASSERT_TRUE(scan.TakeReply(lines));
  std::vector<std::pair<std::u16string, int32_t>> networks;
  ApInfo ap;
  for (int32_t i = scan.GetFirstAp(&ap); i >= 0; i = scan.GetNextAp(&ap)) networks.emplace_back(ap.ssid, ap.linkQuality);
  EXPECT_EQ(networks, (std::vector<std::pair<std::u16string, int32_t>>{{u"QvHome", 1}, {u"QvOffice", 2}, {u"QvGuest", 3}}));
  int32_t check = -1;
  for (int i = 0; i < 100 && check != 0; ++i) {
    check = service.CheckPrinterAddress(qvplat::FromUtf8(address));
    if (check != 0) Sleep(100);  // its agent comes up after the device
  }
  EXPECT_EQ(check, 0) << "the P7410's sysObjectID";
  EXPECT_EQ(service.ReadMacAddress(address), u"008092741001");
  // What the printer was told, as its user asks for it: the model's query
  // over the device.
  std::fputs("pjl\n", simulator);
  std::fflush(simulator);
  std::string out;
  for (int i = 0; i < 100 && out.find("end of pjl") == std::string::npos; ++i) {
    Sleep(50);
    std::ifstream in(said);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(out.find("\n@PJL INFO ID\n"), std::string::npos) << out;
  pclose(simulator);
  EXPECT_TRUE(qvconnect::EnumUsbPrinters().empty()) << "the device goes with the simulator";
}

}  // namespace
