// The printer initialise event of a model of the "Morvane" device platform:
// on a USB port the installed options are read from the printer (the
// printer simulator plugged in as the port's USB printer, asked through the
// local printer-information library) and stored as the device
// configuration; on another port nothing is asked. A program of its own:
// the loader keeps one description per driver in the process.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PrinterSim.h"
#include "installed_p7410.h"
#include "qvcoredrv/UiHost.h"
#include "qvplat/devices.h"
#include "qvplat/machine.h"
#include "win/winspool.h"

namespace {

// The P7410 as a model of the Morvane platform made by another maker.
const kzfwtest::InstalledTemplate& MorvaneTemplate() {
  static const std::string kPlatform =
      "*Feature: pfsst_DevicePF\n{\n    *Name: \"Device Platform\"\n    *OEMDataType: TEMPORARY\n"
      "    *DataType: BYTE\n    *InputType: PickOne\n    *DefaultOption: Morvane\n"
      "    *Option: Morvane\n    {\n        *Name: \"Morvane\"\n        *Value: 0\n    }\n}\n\n"
      "*Feature: pfsst_OEM\n{\n    *Name: \"Maker\"\n    *OEMDataType: TEMPORARY\n"
      "    *DataType: BYTE\n    *InputType: PickOne\n    *DefaultOption: Quorvel\n"
      "    *Option: Quorvel\n    {\n        *Name: \"Quorvel\"\n        *Value: 0\n    }\n}\n\n";
  static const kzfwtest::InstalledTemplate made(
      {{"P7410_Model.dxi", "*Feature: pfsst_FeatureSet\n", kPlatform + "*Feature: pfsst_FeatureSet\n"},
       // Its installed options are the device's, kept apart from the
       // printer's own data.
       {"P7410_Options.dxi", "*Name: \"Printer Memory\"\n    *OEMDataType: PRINTERDATA",
        "*Name: \"Printer Memory\"\n    *OEMDataType: EXTERNAL_PRINTERDATA"}},
      {},
      {qvplat::ModuleOutputDir() / "kzpii.so"});
  return made;
}

class MorvaneInitialise : public kzfwtest::InstalledP7410 {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return MorvaneTemplate(); }

  void TearDown() override {
    plugin_.reset();
    core_.reset();
    if (device_) device_->Stop();
    device_.reset();
    kzfwtest::InstalledP7410::TearDown();
  }
  // The simulator as the printer of USB001, with two trays and 1 GB.
  void PlugUsbPrinter() {
    ASSERT_NO_FATAL_FAILURE(kzfwtest::InstallDriverModule("kzpii.so", u"kzpii.dll"));
    const std::string device = "@qv-usb-update-" + std::to_string(GetCurrentProcessId());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\USB Monitor\\Ports\\USB001", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string wide = qvplat::FromUtf8(device);
    RegSetValueExW(key, u"Device", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    qvsim::SimulatorOptions options;
    options.rawPort = 0;
    options.snmpPort = 0;
    options.usbDevice = device;
    options.configLines = {"IN TRAYS [2 ENUMERATED]", "\tINTRAY1", "\tINTRAY2", "MEMORY=1048576"};
    device_ = std::make_unique<qvsim::PrinterSimulator>(options);
    std::string why;
    ASSERT_TRUE(device_->Start(&why)) << why;
    ASSERT_TRUE(qvplat::AddUsbPrinter({u"USB\\VID_2A7B&PID_7410\\QV7410S0001", 1, wide, u"USB001", u"Printer P7410"}));
  }
  void MovePrinterTo(const std::u16string& port) {
    DWORD needed = 0;
    GetPrinterW(printer(), 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(printer(), 2, info.data(), needed, &needed));
    auto* record = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    std::u16string name = port;
    record->pPortName = name.data();
    ASSERT_TRUE(SetPrinterW(printer(), 2, info.data(), 0)) << GetLastError();
  }
  void Initialise() {
    core_ = std::make_unique<qvcoredrv::CoreDriverInstance>(kzfwtest::SessionDataFile(printer(), "P7410.gpd"), u"P7410");
    ASSERT_TRUE(core_->Ok()) << core_->Error();
    std::string error;
    plugin_ = qvcoredrv::UiPlugin::LoadModule(u"kzdrvui.dll", printer(), *core_, &error);
    ASSERT_NE(plugin_, nullptr) << error;
    ASSERT_FALSE(plugin_->DefaultDevmode(u"P7410").empty());
    ASSERT_EQ(plugin_->PrinterEvent(installed().printerName, PRINTER_EVENT_INITIALIZE, 0), S_OK);
  }
  // The installed memory a new session of the queue starts with.
  std::string StoredMemory() {
    kzfwtest::InstalledManager session;
    session.Start(printer(), description(), "P7410.gpd", u"P7410", 0);
    std::string value;
    return SUCCEEDED(session.manager->GetValue(std::string("InstalledMemory"), value)) ? value : "?";
  }

  std::unique_ptr<qvsim::PrinterSimulator> device_;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core_;
  std::unique_ptr<qvcoredrv::UiPlugin> plugin_;
};

TEST_F(MorvaneInitialise, OnlyAPrinterOnAUsbPortIsAskedForItsOptions) {
  const struct {
    const char16_t* port;
    const char* memory;
    bool asked;
  } rows[] = {{u"IP_127.0.0.1", "256MB", false}, {u"USB001", "1024MB", true}};
  ASSERT_NO_FATAL_FAILURE(PlugUsbPrinter());
  ASSERT_EQ(StoredMemory(), "256MB");
  for (const auto& row : rows) {
    SCOPED_TRACE(qvplat::ToUtf8(row.port));
    ASSERT_NO_FATAL_FAILURE(MovePrinterTo(row.port));
    const size_t before = device_->PjlLines().size();
    ASSERT_NO_FATAL_FAILURE(Initialise());
    EXPECT_EQ(device_->PjlLines().size() > before, row.asked);
    EXPECT_EQ(StoredMemory(), row.memory) << "32 units of 32 MB from the printer";
    plugin_.reset();
    core_.reset();
  }
}

}  // namespace
