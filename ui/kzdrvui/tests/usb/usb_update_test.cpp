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
#include "qvplat/machine.h"
#include "../usb_printer.h"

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
  ASSERT_NO_FATAL_FAILURE(kzuitest::PlugUsbPrinter(device_));
  ASSERT_EQ(StoredMemory(), "256MB");
  for (const auto& row : rows) {
    SCOPED_TRACE(qvplat::ToUtf8(row.port));
    ASSERT_NO_FATAL_FAILURE(kzuitest::MovePrinterTo(printer(), row.port));
    const size_t before = device_->PjlLines().size();
    ASSERT_NO_FATAL_FAILURE(Initialise());
    EXPECT_EQ(device_->PjlLines().size() > before, row.asked);
    EXPECT_EQ(StoredMemory(), row.memory) << "32 units of 32 MB from the printer";
    plugin_.reset();
    core_.reset();
  }
}

}  // namespace
