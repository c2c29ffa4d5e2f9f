// The USB printers of the model: the class driver's printers whose answer to
// "@PJL INFO ID" is the model's, and the printer devices plug and play gave
// the model's driver.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>
#include <thread>

#include "PrinterListModel.h"
#include "PnpDevices.h"
#include "PrinterSim.h"
#include "Settings.h"
#include "discovery_machine.h"
#include "qvplat/devices.h"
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
