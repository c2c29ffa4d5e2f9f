// Loading settings from a merged devmode over the installed P7410 queue: the
// first-use settings of a new default, applied once, and the pre-configured
// two-sided printing.
#include <gtest/gtest.h>

#include <string>

#include "DevmodeHandler.h"
#include "DriverInfo.h"
#include "HostFlag.h"
#include "KzFile.h"
#include "PrinterData.h"
#include "installed_p7410.h"
#include "win/printcore.h"

using namespace Kzpf;

namespace {

class LoadFromDevmode : public kzfwtest::InstalledP7410 {
 protected:
  std::string CoreOption(kzfwtest::InstalledManager& made, const char* feature) {
    PCSTR option = nullptr;
    DEVMODEW* devmode = made.core->Devmode();
    if (FAILED(made.core->Helper()->GetOption(devmode, made.core->DevmodeSize(), feature, &option)) || !option) {
      return "<none>";
    }
    return option;
  }
};

TEST_F(LoadFromDevmode, ANewDefaultGetsItsFirstUseSettingsOnce) {
  kzfwtest::InstalledManager made;
  ASSERT_NO_FATAL_FAILURE(made.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  PrivateDevmodeBlock* block = made.privateBlock;
  DEVMODEW* devmode = made.core->Devmode();
  ASSERT_EQ(block->bFirstUse, 1);
  block->bLetterRegion = 1;  // built for a user whose locale prefers Letter
  ASSERT_EQ(CoreOption(made, "PaperSize"), "A4");
  made.handler->LoadFeaturesFromDevmode(devmode, block, made.core->Helper());
  EXPECT_EQ(CoreOption(made, "PaperSize"), "LETTER");
  EXPECT_EQ(devmode->dmICMIntent, 1u) << "Unidrv: saturation";
  EXPECT_EQ(block->bFirstUse, 0);

  // Not first use any more: the user's paper stays.
  const PRINT_FEATURE_OPTION a4{"PaperSize", "A4"};
  DWORD written = 0, result = 0;
  ASSERT_EQ(made.core->Helper()->SetOptions(devmode, made.core->DevmodeSize(), FALSE, &a4, 1, &written, &result),
            S_OK);
  made.handler->LoadFeaturesFromDevmode(devmode, block, made.core->Helper());
  EXPECT_EQ(CoreOption(made, "PaperSize"), "A4");
}

TEST_F(LoadFromDevmode, PreConfiguredTwoSidedPrintingBecomesTheCoreDriversOption) {
  // The administrator's customisation file asks for short-edge duplex.
  const std::u16string cfg = FindDependentFile(printer(), u".cfg");
  ASSERT_FALSE(cfg.empty());
  ASSERT_TRUE(WritePrivateProfileStringW(u"DEFAULT", u"Duplex.default", u"duplex_short", cfg.c_str()));
  kzfwtest::InstalledManager made;
  ASSERT_NO_FATAL_FAILURE(made.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  made.privateBlock->bFirstUse = 1;
  made.handler->LoadFeaturesFromDevmode(made.core->Devmode(), made.privateBlock, made.core->Helper());
  EXPECT_EQ(CoreOption(made, "Duplex"), "HORIZONTAL");
}

TEST_F(LoadFromDevmode, TheDevmodeEmulationSetsTheColourOnlyWhenSwitchedOn) {
  // The customisation file's emulation section follows the document's colour.
  const std::u16string cfg = FindDependentFile(printer(), u".cfg");
  ASSERT_TRUE(WritePrivateProfileStringW(u"DME,1", u"color.mode", u"1", cfg.c_str()));
  kzfwtest::InstalledManager made;
  ASSERT_NO_FATAL_FAILURE(made.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  DEVMODEW in = *made.core->Devmode();
  OEMDMPARAM param{};
  param.hPrinter = printer();
  param.pPublicDMIn = &in;
  param.pPublicDMOut = made.core->Devmode();
  param.pOEMDMOut = made.privateBlock;
  in.dmColor = 2;  // a colour document; this printer knows only "Gray"
  EXPECT_EQ(made.handler->ApplyDmeCustomization(&param), S_OK) << "switched off: nothing happens";
  ASSERT_TRUE(SetPrinterDataString(printer(), u"DriverSettings", u"DevmodeEmulation", u"On"));
  EXPECT_EQ(made.handler->ApplyDmeCustomization(&param), E_FAIL) << "\"Color\" cannot be set";
  in.dmColor = 1;
  EXPECT_EQ(made.handler->ApplyDmeCustomization(&param), S_OK);
  EXPECT_EQ(made.handler->ApplyDmeCustomization(nullptr), E_FAIL);
}

}  // namespace
