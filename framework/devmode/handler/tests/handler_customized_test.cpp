// The customised driver's options over the installed, customised P7410
// queue (InstalledTemplate::Customized): what a merge, a new default's first
// use and the printer's initialisation put in for the locked and customised
// settings, and the order in which the renderer's merge applies them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DevmodeHandler.h"
#include "DriverCustomizeInfo.h"
#include "DriverInfo.h"
#include "HostFlag.h"
#include "PrinterData.h"
#include "installed_p7410.h"
#include "win/printcore.h"

using namespace Kzpf;

namespace {

class CustomizedDriver : public kzfwtest::CustomizedP7410 {
 protected:
  void SetUp() override {
    kzfwtest::CustomizedP7410::SetUp();
    SetPscriptHostFlag(kHostUnidrv);
  }
  void TearDown() override {
    SetPscriptHostFlag(kHostUnknown);
    kzfwtest::CustomizedP7410::TearDown();
  }
  static std::string CoreOption(kzfwtest::InstalledManager& made, const char* feature) {
    PCSTR option = nullptr;
    if (FAILED(made.core->Helper()->GetOption(made.core->Devmode(), made.core->DevmodeSize(), feature, &option)) ||
        option == nullptr) {
      return "<none>";
    }
    return option;
  }
  static std::string Setting(kzfwtest::InstalledManager& made, const char* feature) {
    std::string value;
    made.manager->GetValue(std::string(feature), value);
    return value;
  }
  static void SetCore(kzfwtest::InstalledManager& made, const char* feature, const char* option) {
    const PRINT_FEATURE_OPTION pair{feature, option};
    DWORD written = 0, result = 0;
    ASSERT_EQ(made.core->Helper()->SetOptions(made.core->Devmode(), made.core->DevmodeSize(), FALSE, &pair, 1,
                                              &written, &result),
              S_OK);
  }
};

// A merged devmode of later use: the locked resolution reaches the public
// fields and the locked paper source goes in through its device-data
// number. The locked paper type is no option of the core driver: the flag
// says it could not be put in there (the user cannot change it anyway).
TEST_F(CustomizedDriver, AMergeTakesTheLockedResolutionAndTray) {
  kzfwtest::InstalledManager made;
  ASSERT_NO_FATAL_FAILURE(made.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  DEVMODEW* devmode = made.core->Devmode();
  PrivateDevmodeBlock* block = made.privateBlock;
  block->bFirstUse = 0;
  EXPECT_EQ(made.manager->SetValue(std::string("PaperType"), std::string("Plain")), S_FALSE) << "locked";
  devmode->dmPrintQuality = 600;
  devmode->dmYResolution = 600;
  devmode->dmDefaultSource = 1;
  EXPECT_FALSE(made.handler->ApplyDriverCustomization(devmode, block, made.core->Helper()));
  EXPECT_EQ(devmode->dmPrintQuality, 300);
  EXPECT_EQ(devmode->dmYResolution, 300);
  EXPECT_EQ(devmode->dmDefaultSource, 3) << "Tray2's device-data number";
  EXPECT_EQ(Setting(made, "PaperType"), "Thick1");
}

// A tray chosen by the driver, not the application, is the user's.
TEST_F(CustomizedDriver, ATrayTheDriverChoosesIsNotTouched) {
  kzfwtest::InstalledManager made;
  ASSERT_NO_FATAL_FAILURE(made.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  ASSERT_EQ(made.manager->SetValue(std::string("PaperTraySelectionMethod"), std::string("Driver")), S_OK);
  DEVMODEW* devmode = made.core->Devmode();
  made.privateBlock->bFirstUse = 0;
  devmode->dmDefaultSource = 1;
  made.handler->ApplyDriverCustomization(devmode, made.privateBlock, made.core->Helper());
  EXPECT_EQ(devmode->dmDefaultSource, 1);
}

// A new default's first use puts every customised option in: the locked
// two-sided printing reaches the core driver over what the user had.
TEST_F(CustomizedDriver, AFirstUseTakesTheLockedTwoSidedPrinting) {
  kzfwtest::InstalledManager made;
  ASSERT_NO_FATAL_FAILURE(made.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  ASSERT_NO_FATAL_FAILURE(SetCore(made, "Duplex", "NONE"));
  made.privateBlock->bFirstUse = 1;
  made.handler->LoadFeaturesFromDevmode(made.core->Devmode(), made.privateBlock, made.core->Helper());
  EXPECT_EQ(CoreOption(made, "Duplex"), "VERTICAL");
  EXPECT_EQ(made.privateBlock->bFirstUse, 0);
  // Later merges leave two-sided printing to the user.
  ASSERT_NO_FATAL_FAILURE(SetCore(made, "Duplex", "NONE"));
  made.handler->ApplyDriverCustomization(made.core->Devmode(), made.privateBlock, made.core->Helper());
  EXPECT_EQ(CoreOption(made, "Duplex"), "NONE");
}

// The printer's initialisation under Pscript gives the settings with a
// customised default their customised option, once the driver is known
// to be customised.
TEST_F(CustomizedDriver, InitialisationUnderPscriptTakesTheCustomisedDefaults) {
  kzfwtest::InstalledManager made;
  ASSERT_NO_FATAL_FAILURE(made.Start(printer(), description(), "P7410.ppd", u"P7410", 0));
  SetPscriptHostFlag(kHostPscript);
  ASSERT_EQ(made.manager->SetValue(std::string("JobTimeOut"), std::string("T0")), S_OK);
  made.handler->ApplyCustomizedDefaults(made.manager.get());
  EXPECT_EQ(Setting(made, "JobTimeOut"), "T0") << "not known to be customised yet";
  ASSERT_TRUE(CDriverCustomizeInfo(made.manager.get(), nullptr, printer()).SaveToPrinterData());
  EXPECT_TRUE(made.handler->ApplyCustomizedDefaults(made.manager.get()));
  EXPECT_EQ(Setting(made, "JobTimeOut"), "T60");
  SetPscriptHostFlag(kHostUnidrv);
  ASSERT_EQ(made.manager->SetValue(std::string("JobTimeOut"), std::string("T0")), S_OK);
  made.handler->ApplyCustomizedDefaults(made.manager.get());
  EXPECT_EQ(Setting(made, "JobTimeOut"), "T0") << "Unidrv keeps no such defaults";
}

// The renderer's merge: the devmode emulation takes the resolution of the
// user's own default, and the customised driver's locked resolution comes
// after it, so the lock is what prints.
TEST_F(CustomizedDriver, TheRenderersMergePutsTheLocksOverTheEmulation) {
  const std::u16string cfg = FindDependentFile(printer(), u".cfg");
  ASSERT_FALSE(cfg.empty());
  ASSERT_TRUE(WritePrivateProfileStringW(u"DME,1", u"resolution.mode", u"0", cfg.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(u"DME,1", u"resolution.merge", u"0", cfg.c_str()));
  ASSERT_TRUE(SetPrinterDataString(printer(), u"DriverSettings", u"DevmodeEmulation", u"On"));
  kzfwtest::InstalledManager made;
  ASSERT_NO_FATAL_FAILURE(made.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  DEVMODEW* devmode = made.core->Devmode();
  // The user's own default prints at 600 dpi.
  std::vector<BYTE> user(reinterpret_cast<BYTE*>(devmode), reinterpret_cast<BYTE*>(devmode) + made.core->DevmodeSize());
  reinterpret_cast<DEVMODEW*>(user.data())->dmPrintQuality = 600;
  reinterpret_cast<DEVMODEW*>(user.data())->dmYResolution = 600;
  PRINTER_INFO_9W perUser{reinterpret_cast<DEVMODEW*>(user.data())};
  ASSERT_TRUE(SetPrinterW(printer(), 9, reinterpret_cast<LPBYTE>(&perUser), 0));

  CDevmodeHandler renderer(printer(), CDevmodeHandler::kRenderPlugIn);
  const DWORD size = renderer.GetSize(nullptr);
  made.privateBlock->bFirstUse = 0;
  std::vector<BYTE> in(reinterpret_cast<BYTE*>(made.privateBlock), reinterpret_cast<BYTE*>(made.privateBlock) + size);
  std::vector<BYTE> inPublic = user;
  OEMDMPARAM param{};
  param.cbSize = sizeof(param);
  param.hPrinter = printer();
  param.pPublicDMIn = reinterpret_cast<DEVMODEW*>(inPublic.data());
  param.pPublicDMOut = devmode;
  param.pOEMDMIn = in.data();
  param.pOEMDMOut = made.privateBlock;
  param.cbBufSize = size;
  EXPECT_EQ(AnswerRenderMergeRequest(renderer, &param, made.core->Helper()), S_OK);
  EXPECT_EQ(devmode->dmPrintQuality, 300);
  EXPECT_EQ(devmode->dmYResolution, 300);
}

}  // namespace
