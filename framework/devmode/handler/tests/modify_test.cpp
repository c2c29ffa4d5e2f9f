// The rules between the public DEVMODE fields and the driver's features, on
// a manager whose settings the test writes down.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "HostFlag.h"
#include "ModifyDevmode.h"
#include "featurestate_fake_manager.h"

using namespace Kzpf;
using helperstest::FakeManager;

namespace {

// The host flag is process-wide, so each test starts as Unidrv and TearDown sets it back to
// unknown. A test may therefore switch to Pscript halfway without the next one inheriting it.
class ModifyDevmode : public ::testing::Test {
 protected:
  void SetUp() override { SetPscriptHostFlag(kHostUnidrv); }
  void TearDown() override { SetPscriptHostFlag(kHostUnknown); }
  FakeManager m;
};

// SyncTrueTypeOption is given the side to write and reads the other one. It answers false when
// that other side cannot be read, and then nothing is synchronised.
TEST_F(ModifyDevmode, TheTrueTypeChoiceFollowsInBothDirections) {
  struct Case {
    const char* keyword;  // the side written
    std::map<std::string, std::string> values;
    const char* expected;
  };
  // TTOption depends only on the font choice, but the way back also looks at the old TrueTypeFont.
  // SubDev fits both UsePrinterFont, which stays, and UseTrueTypeFont, which becomes the replacing
  // variant. Bitmap contradicts UsePrinterFont, so the feature turns to UseTrueTypeFont.
  const Case cases[] = {
      {"TTOption", {{"TrueTypeFont", "UseTrueTypeFont"}, {"TTOption", "SubDev"}}, "Bitmap"},
      {"TTOption", {{"TrueTypeFont", "UsePrinterFont"}, {"TTOption", "Bitmap"}}, "SubDev"},
      {"TrueTypeFont", {{"TTOption", "SubDev"}, {"TrueTypeFont", "UseTrueTypeFont"}},
       "UseTrueTypeFontReplacePrinterFont"},
      {"TrueTypeFont", {{"TTOption", "SubDev"}, {"TrueTypeFont", "UsePrinterFont"}}, "UsePrinterFont"},
      {"TrueTypeFont", {{"TTOption", "Bitmap"}, {"TrueTypeFont", "UsePrinterFont"}}, "UseTrueTypeFont"},
  };
  for (const Case& c : cases) {
    // Each case gets its own manager, because a value left by the case before would change what
    // the rule reads.
    FakeManager fake;
    fake.values = c.values;
    CModifyDevmode modify(&fake);
    EXPECT_TRUE(modify.SyncTrueTypeOption(c.keyword));
    EXPECT_EQ(fake.values[c.keyword], c.expected) << c.keyword;
  }
  // The fixture's manager is still empty here, so TrueTypeFont has no value from which TTOption
  // could be derived.
  CModifyDevmode modify(&m);
  EXPECT_FALSE(modify.SyncTrueTypeOption("TTOption")) << "nothing to read";
  EXPECT_FALSE(modify.SyncTrueTypeOption("Other"));
}

TEST_F(ModifyDevmode, ThePaperSourceFollowsOnlyWhenTheApplicationChoosesIt) {
  // The two sources differ from the start, so a copy in either direction shows. Under "Auto" the
  // rule still reports success but leaves InputBin at Tray1: true means the rule was handled, not
  // that a value changed.
  m.values = {{"PaperTraySelectionMethod", "Auto"}, {"InputBin", "Tray1"}, {"DefaultSource", "Tray2"}};
  CModifyDevmode modify(&m);
  EXPECT_TRUE(modify.SyncPaperSource("InputBin"));
  EXPECT_EQ(m.values["InputBin"], "Tray1");
  m.values["PaperTraySelectionMethod"] = "Application";
  EXPECT_TRUE(modify.SyncPaperSource("InputBin"));
  EXPECT_EQ(m.values["InputBin"], "Tray2");
  // The steps share one manager: Tray2 was copied in the step before and has to survive a public
  // source of FormSource.
  m.values["DefaultSource"] = "FormSource";
  EXPECT_TRUE(modify.SyncPaperSource("InputBin"));
  EXPECT_EQ(m.values["InputBin"], "Tray2") << "never the form source";
  // The form source is held back in one direction only. When DefaultSource is the side written, it
  // takes FormSource from InputBin like any other tray.
  m.values["InputBin"] = "FormSource";
  m.values["DefaultSource"] = "Tray1";
  EXPECT_TRUE(modify.SyncPaperSource("DefaultSource"));
  EXPECT_EQ(m.values["DefaultSource"], "FormSource");
}

TEST_F(ModifyDevmode, ALimitedColourModeIsGrayOnBothSides) {
  // The limit outranks the driver's own choice. OutputColor is first forced from Color to Gray,
  // and the public ColorMode then follows as Mono, although ApplicationSpecifyDmColor is on and
  // both sides said Color.
  m.values = {{"OutputColor", "Color"}, {"LimitColorMode", "On"}, {"ApplicationSpecifyDmColor", "On"},
              {"ColorMode", "Color"}};
  CModifyDevmode modify(&m);
  EXPECT_TRUE(modify.SyncColorModeFromOutputColor());
  EXPECT_EQ(m.values["OutputColor"], "Gray");
  EXPECT_EQ(m.values["ColorMode"], "Mono");

  // The application's monochrome reaches the driver only when it may
  // specify the colour.
  FakeManager app;
  // 0x0800 is DM_COLOR in the Windows DEVMODE, the bit that marks the colour field as set. With it
  // and the permission present, the application's Mono turns OutputColor to Gray.
  app.values = {{"OutputColor", "Color"}, {"ApplicationSpecifyDmColor", "On"}, {"ColorMode", "Mono"},
                {"DMFields", std::to_string(0x0800)}};
  CModifyDevmode fromApp(&app);
  EXPECT_TRUE(fromApp.SyncOutputColorFromColorMode());
  EXPECT_EQ(app.values["OutputColor"], "Gray");
  // OutputColor is put back to Color while ColorMode is still Mono from the step before. Without
  // the permission the flow reverses: Mono is ignored and replaced by the driver's Color.
  app.values["OutputColor"] = "Color";
  app.values["ApplicationSpecifyDmColor"] = "Off";
  app.values["HalftonePrint"] = "On";
  EXPECT_TRUE(fromApp.SyncOutputColorFromColorMode());
  EXPECT_EQ(app.values["OutputColor"], "Color");
  EXPECT_EQ(app.values["ColorMode"], "Color") << "overwritten from the driver's colour";
}

TEST_F(ModifyDevmode, ZoomAndCollationFollowTheirFeatures) {
  // DMFields is kept as decimal text. 0x0010 | 0x8000 is "32784"; once the scale bit is dropped
  // "32768" remains, so the collate bit must survive. The zoom itself falls back from 50 to 100.
  m.values = {{"ApplyZoomToApplication", "Off"}, {"DMFields", std::to_string(0x0010 | 0x8000)}, {"AppZoomValue", "50"}};
  CModifyDevmode modify(&m);
  EXPECT_TRUE(modify.SyncApplicationZoom());
  EXPECT_EQ(m.values["AppZoomValue"], "100");
  EXPECT_EQ(m.values["DMFields"], std::to_string(0x8000));

  SetPscriptHostFlag(kHostPscript);
  struct Case {
    std::map<std::string, std::string> values;
    bool collateStays;
  };
  // The collate bit goes only where DeviceCollate is present and reads exactly "False". A missing
  // value counts as collation being available, whichever the device is.
  const Case cases[] = {
      {{{"pfsst_DevicePF", "Morvane"}, {"ElectronicSort", "On"}, {"DeviceCollate", "True"}}, true},
      {{{"pfsst_DevicePF", "Morvane"}, {"ElectronicSort", "On"}, {"DeviceCollate", "False"}}, false},
      {{{"pfsst_DevicePF", "Other"}}, true},  // no hard-disk feature: it reads as there
      {{{"pfsst_DevicePF", "Morvane"}}, true},  // through the manager a failed read is empty, not "False"
  };
  for (const Case& c : cases) {
    FakeManager fake;
    fake.values = c.values;
    // The surroundings are the same for each case: collation is wanted, spooling is not through a
    // metafile, and the collate bit is the only one set. Any other DMFields text afterwards
    // therefore means that the rule touched the field.
    fake.values["Collate"] = "On";
    fake.values["MetafileSpool"] = "False";
    fake.values["DMFields"] = std::to_string(0x8000);
    CModifyDevmode collate(&fake);
    EXPECT_TRUE(collate.SyncCollateFlag(nullptr));
    EXPECT_EQ(fake.values["DMFields"] == std::to_string(0x8000), c.collateStays) << fake.values["pfsst_DevicePF"];
  }
}

TEST_F(ModifyDevmode, AFreeSizeTakesThePublicSides) {
  // Length and width differ on purpose, so swapped sides would fail the two checks below.
  m.values = {{"PaperSize", "SpecifySize"}, {"PaperLength", "2970"}, {"PaperWidth", "2100"}};
  CModifyDevmode modify(&m);
  EXPECT_TRUE(modify.SyncCustomPaperSize());
  EXPECT_EQ(m.values["CustomPageWidth"], "2100");
  EXPECT_EQ(m.values["CustomPageLength"], "2970");
  // An object built over no manager must answer with an error instead of using the null pointer.
  EXPECT_EQ(CModifyDevmode(static_cast<IDeviceModelMgr*>(nullptr)).SetFeatureText("X", "1"), E_FAIL);
}

// The two runs the plug-ins make: before a save the public fields take the
// features' choices, when an application's document opens the features take
// the public fields'; under Unidrv each rule of its direction runs, under
// Pscript only its own (the TrueType choice and the paper source are left).
TEST_F(ModifyDevmode, EachDirectionRunsTheRulesOfItsHost) {
  // Both hosts start from this one set, so a different outcome further down comes from the host
  // flag alone.
  const std::map<std::string, std::string> features = {
      {"TrueTypeFont", "UseTrueTypeFont"}, {"TTOption", "SubDev"},
      {"PaperTraySelectionMethod", "Application"}, {"InputBin", "Tray1"}, {"DefaultSource", "Tray2"},
      {"OutputColor", "Gray"}, {"ApplicationSpecifyDmColor", "On"}, {"ColorMode", "Color"},
      {"ApplyZoomToApplication", "Off"}, {"AppZoomValue", "50"}, {"DMFields", std::to_string(0x0010 | 0x8000)}};
  m.values = features;
  CModifyDevmode toPublic(&m);
  toPublic.SyncPublicFieldsFromFeatures();
  EXPECT_EQ(m.values["TTOption"], "Bitmap");
  // In this direction InputBin is the source, so Tray1 overwrites the public Tray2. The opposite
  // run below starts from the same two trays and ends with Tray2 in InputBin.
  EXPECT_EQ(m.values["DefaultSource"], "Tray1");
  EXPECT_EQ(m.values["ColorMode"], "Mono");
  EXPECT_EQ(m.values["AppZoomValue"], "100");
  EXPECT_EQ(m.values["DMFields"], std::to_string(0x8000)) << "no scale without the zoom";

  FakeManager app;
  // Each public value here contradicts its feature, for instance Bitmap against UsePrinterFont and
  // Mono against Color, so every check below needs its rule to have run.
  app.values = {{"TTOption", "Bitmap"}, {"TrueTypeFont", "UsePrinterFont"},
                {"PaperTraySelectionMethod", "Application"}, {"InputBin", "Tray1"}, {"DefaultSource", "Tray2"},
                {"OutputColor", "Color"}, {"ApplicationSpecifyDmColor", "On"}, {"ColorMode", "Mono"},
                {"DMFields", std::to_string(0x0800)},
                {"PaperSize", "SpecifySize"}, {"PaperLength", "2970"}, {"PaperWidth", "2100"}};
  CModifyDevmode toFeatures(&app);
  toFeatures.SyncFeaturesFromPublicFields();
  EXPECT_EQ(app.values["TrueTypeFont"], "UseTrueTypeFont");
  EXPECT_EQ(app.values["InputBin"], "Tray2");
  EXPECT_EQ(app.values["OutputColor"], "Gray");
  EXPECT_EQ(app.values["CustomPageWidth"], "2100");
  EXPECT_EQ(app.values["CustomPageLength"], "2970");

  // Under Pscript the same features leave TTOption and DefaultSource as they were. The zoom rule
  // still resets 50 to 100 but does not take the scale bit out of DMFields.
  SetPscriptHostFlag(kHostPscript);
  FakeManager ps;
  ps.values = features;
  CModifyDevmode psPublic(&ps);
  psPublic.SyncPublicFieldsFromFeatures();
  EXPECT_EQ(ps.values["TTOption"], "SubDev");
  EXPECT_EQ(ps.values["DefaultSource"], "Tray2");
  EXPECT_EQ(ps.values["AppZoomValue"], "100");
  EXPECT_EQ(ps.values["DMFields"], std::to_string(0x0010 | 0x8000)) << "Pscript keeps the scale field";
}

}  // namespace
