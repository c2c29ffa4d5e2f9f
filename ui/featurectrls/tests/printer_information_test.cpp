// The printer information dialog of the shipped P7410's printer properties
// (its own description alone, with the device-configuration library beside
// the driver): the Configuration tab's button opens it, its button reads the
// trays and memory from the printer's SNMP agent at the address of the
// queue's port, and the result box says how it went.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <windows.h>

#include "JobDialogClasses.h"
#include "PrinterSim.h"
#include "joboptions_model.h"

namespace ui = qvtest::ui;

namespace {

const kzfwtest::InstalledTemplate& ShippedP7410() {
  static const kzfwtest::InstalledTemplate made({}, {}, {qvplat::ModuleOutputDir() / "kzzadc.so"});
  return made;
}

class PrinterInformation : public kzjobtest::JobOptionsSession {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return ShippedP7410(); }
};

TEST_F(PrinterInformation, TheConfigurationTabsDialogReadsTheTraysAndMemoryFromThePrinter) {
  std::string why;
  if (!qvsim::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
  qvsim::SimulatorOptions options;
  options.rawPort = 0;
  options.v3User = false;
  options.inputTrays = {"Tray 1", "Tray 2", "Tray 3", "MP Tray"};
  options.memoryMegabytes = 512;
  qvsim::PrinterSimulator printer(options);
  ASSERT_TRUE(printer.Start(&why)) << why;

  Set("TrayComposition", "2Tray");
  Set("InstalledMemory", "256MB");
  Set("CapsInputBinsChanged", "Off");
  const struct {
    bool answering;
    const char16_t* result;
    const char* trays;
    const char* memory;
  } cases[] = {{true, u"The printer's configuration was read.", "3Tray", "512MB"},
               {false, u"The printer's configuration could not be read.", "3Tray", "512MB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answering ? "answering" : "silent");
    printer.SetSnmpAnswering(c.answering);
    std::u16string before, shown, button;
    const INT_PTR result = WithUser(
        [&](HWND dialog) {
          before = ui::TextOf(Item(dialog, "EDT_D038_ADCResult"));
          button = ui::TextOf(Item(dialog, "BTN_D038_GetPrinterInfomation"));
          ui::Click(Item(dialog, "BTN_D038_GetPrinterInfomation"));
          ui::Pump();
          shown = ui::TextOf(Item(dialog, "EDT_D038_ADCResult"));
          qvtest::Screenshot(dialog, std::string("printer-information-") + (c.answering ? "read" : "silent") + ".png");
          ui::Click(GetDlgItem(dialog, IDOK));
        },
        [&] { return Open("DLG_D038_BiDirectionalCommunication"); });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(before, u"") << "a result of before is not shown again";
    EXPECT_EQ(button, u"Get Printer Information");
    EXPECT_EQ(shown, c.result);
    EXPECT_EQ(Value("TrayComposition"), c.trays);
    EXPECT_EQ(Value("InstalledMemory"), c.memory);
  }
  EXPECT_EQ(Value("CapsInputBinsChanged"), "On") << "the capability answers are made anew";
  EXPECT_EQ(printer.Jobs().size(), 0u) << "a question is no job";
}

}  // namespace
