// The USB printers of the model: the class driver's printers whose answer to
// "@PJL INFO ID" is the model's, and the printer devices plug and play gave
// the model's driver.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "PrinterListModel.h"
#include "PnpDevices.h"
#include "PrinterSim.h"
#include "WsdLibrary.h"
#include "Settings.h"
#include "discovery_machine.h"
#include "qvplat/devices.h"
#include "qvplat/recorded_calls.h"
#include "win/setupapi.h"

namespace {

class UsbPrinters : public qvdisctest::DiscoveryMachine {
 protected:
  // A simulated printer of `model` behind USB port `number`.
  void Plug(const std::string& model, DWORD number) {
    qvsim::SimulatorOptions options;
    options.rawPort = 0;
    options.snmpPort = 0;
    options.model = model;
    options.usbDevice = "@qv-discover-core-usb-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(number);
    auto printer = std::make_unique<qvsim::PrinterSimulator>(options);
    std::string why;
    ASSERT_TRUE(printer->Start(&why)) << why;
    printers_.push_back(std::move(printer));
    const std::u16string serial = u"QV7410S000" + qvplat::FromUtf8(std::to_string(number));
    ASSERT_TRUE(qvplat::AddUsbPrinter({u"USB\\VID_2A7B&PID_7410\\" + serial, number, qvplat::FromUtf8(options.usbDevice),
                                       u"USB00" + qvplat::FromUtf8(std::to_string(number)), qvplat::FromUtf8(model)}));
  }
  std::vector<std::unique_ptr<qvsim::PrinterSimulator>> printers_;
};

TEST_F(UsbPrinters, TheModelsOwnAreCountedByTheirAnswerAndTheDevicesByTheirDriver) {
  qvdisc::CPrinterListModel model;
  model.LoadModelSettings(qvdisctest::kModelIni);
  EXPECT_EQ(model.CountConnectedUsbPrinters(), 0);
  Plug("Printer P7410", 1);
  Plug("Printer P9000", 2);
  EXPECT_EQ(model.CountConnectedUsbPrinters(), 1) << "another model's answer is not the model's";
  EXPECT_EQ(model.CountPnpPrintersWithDriver(), 0);
  ASSERT_TRUE(qvplat::AddDeviceNode({u"USBPRINT\\QUORVELP7410\\7&1A2B&0&USB001", GUID_DEVCLASS_PRINTER, u"Printer",
                                     qvplat::FromUtf8(qvdisctest::kMainDriver)}));
  ASSERT_TRUE(qvplat::AddDeviceNode({u"USBPRINT\\QUORVELP9000\\7&1A2B&0&USB002", GUID_DEVCLASS_PRINTER, u"Printer",
                                     u"Quorvel Printer P9000"}));
  EXPECT_EQ(model.CountPnpPrintersWithDriver(), 1);
}

}  // namespace

namespace {

class Watcher : public qvdisctest::DiscoveryMachine {};

TEST_F(Watcher, ANewQueueOfTheModelsDriverIsACountedChange) {
  qvdisc::SetPacePercent(5);
  EXPECT_EQ(qvdisc::ModelDriverNames(qvdisctest::kModelIni), std::vector<std::string>{qvdisctest::kMainDriver});
  qvdisc::CPrinterWatcher watcher;
  ASSERT_TRUE(watcher.Start(qvdisctest::kModelIni));
  AddQueue("Quorvel P7410 USB", "LPT2:");
  int change = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (change == 0 && std::chrono::steady_clock::now() < deadline) {
    change = watcher.TakeChange();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(change, 1);
  watcher.Stop();
}

}  // namespace

namespace {

class NodePass : public qvdisctest::DiscoveryMachine {};

// The node pass asks plug and play to look again at the printer port nodes
// and the model's own; an empty device text of the model selects nothing
// (it would be found in every node).
TEST_F(NodePass, TheModelsNodesAreLookedAtAgainAndEmptyTextsSelectNothing) {
  ASSERT_TRUE(qvplat::AddDeviceNode({u"USBPRINT\\QUORVELP7410\\7&1A2B&0&USB001", GUID_DEVCLASS_PRINTER, u"Printer",
                                     qvplat::FromUtf8(qvdisctest::kMainDriver)}));
  ASSERT_TRUE(qvplat::AddDeviceNode({u"USB\\VID_046D&PID_C52B\\5&2F3&0&2", GUID_DEVCLASS_PRINTER, u"Printer",
                                     u"Another maker's printer"}));
  struct Case {
    const char* pnpKey;
    const char* pnpName;
    const char* vidPid;
    bool model;
  } cases[] = {{"USBPRINT\\QUORVELP7410", "QUORVELP7410", "VID_2A7B&PID_7410", true}, {"", "", "", false}};
  size_t before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pnpKey);
    qvdisc::CPrinterWatcher watcher;
    watcher.SetDeviceTexts(c.pnpKey, c.pnpName, c.vidPid, "");
    watcher.ScanNodes();
    const std::vector<std::string> calls = qvplat::RecordedCalls("CM_Reenumerate_DevNode");
    std::vector<std::string> asked(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
    before = calls.size();
    bool model = false;
    for (const std::string& call : asked) {
      EXPECT_EQ(call.find("VID_046D"), std::string::npos) << call;
      model = model || call.find("QUORVELP7410") != std::string::npos;
    }
    EXPECT_EQ(model, c.model);
  }
}

}  // namespace

namespace {

class WsdBinding : public qvdisctest::DiscoveryMachine {};

// A wsdfind.dll that lacks one of the five functions is another set-up's:
// none of its functions is called.
TEST_F(WsdBinding, ALibraryLackingAFunctionIsNotCalled) {
  ASSERT_NO_FATAL_FAILURE(qvdisctest::PlaceModule("qvdisctest_partial_wsdfind.so", u"C:\\Setup\\bin\\wsdfind.dll"));
  unsetenv("QVDISCTEST_WSDFIND_CALLS");
  qvdisc::CWsdLibrary library;
  library.Load("C:\\Setup\\bin\\");
  EXPECT_FALSE(library.loaded());
  EXPECT_FALSE(library.SetFilter(u"Printer P7410"));
  EXPECT_EQ(library.Enumerate(100), 0);
  EXPECT_EQ(library.FirstDevice(), nullptr);
  EXPECT_EQ(std::getenv("QVDISCTEST_WSDFIND_CALLS"), nullptr);
}

// A device whose texts fill their 260 units has no terminator: each is read
// within its own field, 259 units of it, and the last one not past the
// record's end.
TEST_F(WsdBinding, ADeviceWhoseTextsFillTheirFieldsIsReadInsideItsRecord) {
  ASSERT_NO_FATAL_FAILURE(qvdisctest::PlaceModule("qvdisctest_full_fields_wsdfind.so", u"C:\\Setup\\bin\\wsdfind.dll"));
  qvdisc::CPrinterListModel model;
  model.LoadModelSettings(qvdisctest::kModelIni);
  ASSERT_EQ(model.SearchWsdPrinters(), 1);
  qvdisc::DiscoveredPrinterInfo found{};
  ASSERT_TRUE(model.GetFoundEntry(0, &found));
  EXPECT_EQ(qvdisc::Field(found.displayName), std::string(259, 'N'));
  EXPECT_EQ(qvdisc::Field(found.hostName), std::string(sizeof found.hostName - 1, 'I'));
  EXPECT_EQ(qvdisc::Field(found.ipAddress), std::string(sizeof found.ipAddress - 1, 'A'));
  EXPECT_EQ(qvdisc::Field(found.macText), std::string(sizeof found.macText - 1, 'M'));
}

// The texts of a record and the monitor's PnP-X answer as the library
// reads them: up to the first terminator, within their bytes.
TEST(WsdTexts, AreReadUpToTheirTerminatorWithinTheirBytes) {
  auto record = std::make_unique<qvdisc::WsdDeviceRecord>();
  std::fill(std::begin(record->mac), std::end(record->mac), u'M');
  EXPECT_EQ(qvdisc::WsdFieldText(record->mac), std::string(259, 'M'));
  std::fill(std::begin(record->name), std::end(record->name), u'\0');
  std::memcpy(record->name, u"P7410 \u00e9", 7 * sizeof(char16_t));
  EXPECT_EQ(qvdisc::WsdFieldText(record->name), qvplat::ToAnsi(u"P7410 \u00e9"));
  const struct {
    std::vector<BYTE> answer;
    std::string text;
  } cases[] = {
      {{'u', 0, 'r', 0, 'n', 0, 0, 0, 'x', 0}, "urn"},
      {{'u', 0, 'r', 0, 'n'}, "ur"},  // an odd last byte is half a unit
      {{'u', 0, 'r', 0}, "ur"},       // no terminator: the bytes end it
      {{}, ""},
  };
  for (const auto& c : cases) {
    // Each answer in a block of exactly its size, as the monitor filled it.
    auto block = std::make_unique<BYTE[]>(c.answer.size());
    std::copy(c.answer.begin(), c.answer.end(), block.get());
    EXPECT_EQ(qvdisc::PnpxIdText(block.get(), c.answer.size()), c.text);
  }
}

}  // namespace
