// Features whose values are derived from, or kept in step with, other
// settings.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DerivedFeatures.h"
#include "DxdSingleton.h"
#include "PrinterData.h"
#include "TableModelMgr.h"
#include "UserRegistry.h"
#include "features_fixture.h"

using namespace Kzpf;
using specialtest::SpecialFeatureTest;

namespace {

// ---- InputBin and the core driver's InputSlot ------------------------------------

class InputBin : public SpecialFeatureTest {
 protected:
  // Prepares one InputBin feature and the core slot it is kept in step with. The map comes from an
  // attribute whose name depends on the driver kind. Tray2 and Tray2b both map to LOWER, Manual
  // maps to nothing, and no option maps to ENVELOPE, which gives the tests a shared, a missing and
  // an unmatched slot.
  void Build(bool unidrv) {
    container_.unidrv = unidrv;
    const char* key = unidrv ? "*GPDKeywordMap:" : "*PPDKeywordMap:";
    bin_ = Make<CFeature_InputBin>("InputBin", {"Auto", "Tray2b", "Tray2", "Tray1", "Manual"});
    for (auto [own, core] : std::vector<std::pair<const char*, const char*>>{
             {"Auto", "AUTO"}, {"Tray1", "UPPER"}, {"Tray2", "LOWER"}, {"Tray2b", "LOWER"}})
      description_->SetOptionAttribute("InputBin", own, key, core);
    // The mapping attributes have to be set before this call, because the map is built from them.
    bin_->BuildOptionMap(&container_);  // as the factory does
    // The core driver's input slot, a feature of the core model.
    core_->Add("InputSlot", {"AUTO", "UPPER", "LOWER", "ENVELOPE"});
    // With the description model refusing InputSlot, a changed slot value can only have landed in
    // the core model, which is where the tests look for it.
    description_->refuseWrites.insert("InputSlot");
    // Entered by hand because Make would add the feature to the description model. A failed ASSERT
    // here ends only Build, not the calling test, and would leave the starting values below unset.
    ASSERT_TRUE(manager_->EnterFeature(
        "InputSlot", std::make_unique<CFeature>(&*manager_, &container_, "InputSlot", kModelKindCore, 0)));
    // Auto maps to AUTO, so the two settings start in agreement and each test creates its own
    // disagreement.
    description_->values["InputBin"] = "Auto";
    core_->values["InputSlot"] = "AUTO";
  }
  CFeature_InputBin* bin_ = nullptr;
};

TEST_F(InputBin, WritesPushTheMappedSlotUnderPscript) {
  Build(false);
  DWORD result = 0;
  ASSERT_EQ(bin_->SetValue("Tray1", &result), S_OK);
  EXPECT_EQ(core_->values["InputSlot"], "UPPER");
  ASSERT_EQ(bin_->SetValue("Manual", &result), S_OK);
  EXPECT_EQ(core_->values["InputSlot"], "UPPER") << "an unmapped option pushes nothing";

  // The devmode form takes keyword and option pairs, and it has to push the slot just as the text
  // form does.
  PRINT_FEATURE_OPTION pair{"InputBin", "Tray2"};
  DWORD written = 0;
  ASSERT_EQ(bin_->SetValue(nullptr, 0, FALSE, &pair, 1, &written, &result), S_OK);
  EXPECT_EQ(core_->values["InputSlot"], "LOWER");

  // A refused InputSlot write does not fail the InputBin write; a refused
  // InputBin write pushes nothing.
  core_->refuseWrites.insert("InputSlot");
  EXPECT_EQ(bin_->SetValue("Auto", &result), S_OK);
  EXPECT_EQ(description_->values["InputBin"], "Auto");
  // The core model must accept InputSlot again, or the slot check below would pass merely because
  // the push was refused. Both models then refuse InputBin so that its write has nowhere to
  // succeed.
  core_->refuseWrites.clear();
  description_->refuseWrites.insert("InputBin");
  core_->refuseWrites.insert("InputBin");
  EXPECT_EQ(bin_->SetValue("Tray1", &result), E_FAIL);
  // LOWER is left from the Tray2 write: the push for Auto was refused, and Tray1 was never stored.
  // UPPER here would mean the slot was pushed before the InputBin write had succeeded.
  EXPECT_EQ(core_->values["InputSlot"], "LOWER");
}

TEST_F(InputBin, ReadFollowsAChangedSlot) {
  Build(false);
  // Changes the slot behind the feature's back: the stored Auto maps to AUTO, which no longer
  // matches LOWER.
  core_->values["InputSlot"] = "LOWER";
  // Tray2 and Tray2b both map to LOWER. Tray2 wins although the option list names Tray2b first, so
  // the order of that list does not decide.
  EXPECT_EQ(Value(bin_), "Tray2") << "the first option in key order mapped onto LOWER";
  EXPECT_EQ(description_->values["InputBin"], "Tray2") << "and stored";

  // The macro's options may not be chosen.
  auto macros = cstfake::CompileDescriptionText(
      cstfake::MacroText({{"CM_InputBin_CannotSelectWhen_HCFTray", "LIST(Tray2)"}}));
  ASSERT_NE(macros, nullptr);
  manager_->SetDeviceDescription(macros.get());
  // Puts the disagreement back, since the previous read stored Tray2. With Tray2 barred by the
  // macro, the search moves on to Tray2b, the other option for LOWER.
  description_->values["InputBin"] = "Auto";
  EXPECT_EQ(Value(bin_), "Tray2b");
  EXPECT_EQ(core_->values["InputSlot"], "LOWER");

  // Agreeing values are left alone.
  size_t writes = description_->writes.size();
  EXPECT_EQ(Value(bin_), "Tray2b");
  // Counting writes also catches a needless rewrite of the same value, which comparing values
  // would miss.
  EXPECT_EQ(description_->writes.size(), writes);
  // The manager was given a raw pointer to macros, which is destroyed when this test body ends,
  // before TearDown drops the manager. The fixture's description has to be put back first.
  manager_->SetDeviceDescription(description());
}

// The slot normally decides a read. When no option maps to it, as with ENVELOPE, the direction
// turns round: the stored Tray1 stays and its own slot, UPPER, is written to the core model.
TEST_F(InputBin, ReadPushesItsOwnSlotWhenNoOptionMapsTheCurrentOne) {
  Build(false);
  description_->values["InputBin"] = "Tray1";
  core_->values["InputSlot"] = "ENVELOPE";
  EXPECT_EQ(Value(bin_), "Tray1");
  EXPECT_EQ(core_->values["InputSlot"], "UPPER");
  // An unreadable slot counts as agreeing.
  core_->values.erase("InputSlot");
  EXPECT_EQ(Value(bin_), "Tray1");
  // Uses count because indexing the map would itself create the entry whose absence is being
  // checked.
  EXPECT_EQ(core_->values.count("InputSlot"), 0u);
}

// The text form returns the option it has just adopted, but this form returns the value from
// before the adjustment. Stored Auto with slot UPPER gives Auto to the caller and leaves Tray1 in
// the settings.
TEST_F(InputBin, DevmodeReadWritesTheDevmodeButReturnsWhatItRead) {
  Build(false);
  core_->values["InputSlot"] = "UPPER";
  const char* option = nullptr;
  ASSERT_EQ(bin_->GetValue(nullptr, 0, &option), S_OK);
  EXPECT_STREQ(option, "Auto") << "the value first read";
  EXPECT_EQ(description_->values["InputBin"], "Tray1") << "the devmode now holds the slot's option";
  // The text handed out survives the write the read made.
  EXPECT_STREQ(option, "Auto");
}

// Tray1 maps to UPPER here as well, yet under Unidrv a slot of LOWER neither changes the option
// read nor gets overwritten by it.
TEST_F(InputBin, UnidrvLeavesTheSlotAlone) {
  Build(true);
  DWORD result = 0;
  ASSERT_EQ(bin_->SetValue("Tray1", &result), S_OK);
  core_->values["InputSlot"] = "LOWER";
  EXPECT_EQ(Value(bin_), "Tray1");
  EXPECT_EQ(core_->values["InputSlot"], "LOWER");
}

// ---- DefaultSource -------------------------------------------------------------------

TEST_F(SpecialFeatureTest, DefaultSourceReadsFormSourceFromTheDevmode) {
  auto* source = Make<CFeature_DefaultSource>("DefaultSource", {"Auto", "FormSource"});
  // Names the option to report when a DEVMODE asks for the form source; the feature's own stored
  // value stays Auto throughout this test.
  ASSERT_TRUE(source->SetFormSource("FormSource"));
  description_->values["DefaultSource"] = "Auto";
  EXPECT_EQ(Value(source), "Auto") << "no public DEVMODE";

  DEVMODEW dm{};
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmDefaultSource = DMBIN_FORMSOURCE;
  manager_->SetPublicDevmode(&dm);
  EXPECT_EQ(Value(source), "FormSource");
  const char* option = nullptr;
  ASSERT_EQ(source->GetValue(nullptr, 0, &option), S_OK);
  EXPECT_STREQ(option, "FormSource") << "a null devmode reads the public one";

  DEVMODEW other{};
  other.dmSize = sizeof(DEVMODEW);
  // A source other than DMBIN_FORMSOURCE falls back to the stored Auto. The public DEVMODE still
  // says form source at this point, so this also shows that a block passed in takes the place of
  // the public one.
  other.dmDefaultSource = 7;
  ASSERT_EQ(source->GetValue(&other, sizeof(other), &option), S_OK);
  EXPECT_STREQ(option, "Auto");
  other.dmDefaultSource = DMBIN_FORMSOURCE;
  ASSERT_EQ(source->GetValue(&other, sizeof(other), &option), S_OK);
  EXPECT_STREQ(option, "FormSource");
  // A block too short to hold the paper source is not read there.
  constexpr DWORD kShort = offsetof(DEVMODEW, dmDefaultSource);
  // The field still holds DMBIN_FORMSOURCE, so reading past the limit would show up as FormSource.
  // Here the byte count passed in is short while dmSize is full; the next call reverses that, and
  // either limit alone must stop the read.
  ASSERT_EQ(source->GetValue(&other, kShort, &option), S_OK);
  EXPECT_STREQ(option, "Auto");
  other.dmSize = kShort;
  ASSERT_EQ(source->GetValue(&other, sizeof(other), &option), S_OK);
  EXPECT_STREQ(option, "Auto") << "the block says it ends before the field";
}

// ---- WarningDisplaying ---------------------------------------------------------------

class WarningDisplaying : public SpecialFeatureTest {
 protected:
  void SetUp() override {
    SpecialFeatureTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // before using the models and printer it prepares.
    if (HasFatalFailure()) return;
    warning_ = Make<CFeature_WarningDisplaying>("WarningDisplaying", {"Show", "NotShow"}, {{"DefaultOption", "Show"}});
    ASSERT_TRUE(GetPrinterId(printer(), &id_));
  }
  // Returns false when the value is absent, which the tests use to tell a removed choice from a
  // stored one.
  bool Stored(const std::u16string& name, std::u16string* value) {
    return CCurrentUserRegAccess(kDontShowAgainKey).ReadString(name.c_str(), value);
  }
  // The feature records a choice in the registry only if this per-user printer key exists, so a
  // test that expects registry values must call this before SetValue.
  void MakePrinterKey() {
    std::u16string path;
    ASSERT_TRUE(GetPrinterRegKeyPath(printer(), GetDriverRegKeyPath(printer()), &path));
    ASSERT_TRUE(EnsureUserPrinterKey(printer(), GetDriverRegKeyPath(printer()), path));
  }
  CFeature_WarningDisplaying* warning_ = nullptr;
  std::u16string id_;
};

// A printer with no record gets its DefaultOption, and merely reading must not create the key or
// write the setting, or the printer would stop looking new.
TEST_F(WarningDisplaying, NewPrinterReadsTheDefaultAndLeavesTheRegistry) {
  EXPECT_EQ(Value(warning_), "Show");
  EXPECT_FALSE(CCurrentUserRegAccess(kDontShowAgainKey).KeyExists());
  EXPECT_TRUE(description_->writes.empty());
}

TEST_F(WarningDisplaying, ChoiceIsKeptPerUserAndPrinter) {
  MakePrinterKey();
  DWORD result = 0;
  ASSERT_EQ(warning_->SetValue("NotShow", &result), S_OK);
  std::u16string value;
  // A choice takes two values: the printer's id holds "no" for NotShow, and the id with
  // IsInitialized added marks that a choice was made at all.
  ASSERT_TRUE(Stored(id_, &value));
  EXPECT_EQ(value, u"no");
  ASSERT_TRUE(Stored(id_ + u"IsInitialized", &value));
  EXPECT_EQ(value, u"On");
  EXPECT_EQ(description_->values["WarningDisplaying"], "NotShow");

  // The registry decides a read and the stored setting follows it.
  description_->values["WarningDisplaying"] = "Show";
  EXPECT_EQ(Value(warning_), "NotShow");
  EXPECT_EQ(description_->values["WarningDisplaying"], "NotShow");

  PRINT_FEATURE_OPTION pair{"WarningDisplaying", "Show"};
  DWORD written = 0;
  ASSERT_EQ(warning_->SetValue(nullptr, 0, FALSE, &pair, 1, &written, &result), S_OK);
  // Show is stored by removing the id value. The marker remains, so a missing id now means a
  // deliberate Show and not a printer never seen.
  EXPECT_FALSE(Stored(id_, &value));
  ASSERT_TRUE(Stored(id_ + u"IsInitialized", &value));
  EXPECT_EQ(value, u"On");
  const char* option = nullptr;
  ASSERT_EQ(warning_->GetValue(nullptr, 0, &option), S_OK);
  EXPECT_STREQ(option, "Show");
}

TEST_F(WarningDisplaying, WithoutThePrintersKeyOnlyTheSettingIsWritten) {
  DWORD result = 0;
  ASSERT_EQ(warning_->SetValue("NotShow", &result), S_OK);
  std::u16string value;
  EXPECT_FALSE(Stored(id_, &value));
  EXPECT_FALSE(Stored(id_ + u"IsInitialized", &value));
  EXPECT_EQ(description_->values["WarningDisplaying"], "NotShow");
  description_->refuseWrites.insert("WarningDisplaying");
  // Both models must refuse the keyword for the setting's write to fail, as in the InputBin test.
  core_->refuseWrites.insert("WarningDisplaying");
  EXPECT_EQ(warning_->SetValue("Show", &result), E_FAIL) << "the setting's write decides the result";
}

TEST_F(WarningDisplaying, FailuresAreNotAnswersWithoutAnIdentityOrADefault) {
  featuretest::TestManager bare;  // no printer, no identity
  // Built directly, not through Make, so that it belongs to the bare manager while still using the
  // fixture's models.
  CFeature_WarningDisplaying noPrinter(&bare, &container_, "WarningDisplaying", description_->Node("WarningDisplaying"),
                                       0);
  const char* option = nullptr;
  EXPECT_EQ(noPrinter.GetValue(&option), E_FAIL);
  DWORD result = 0;
  EXPECT_EQ(noPrinter.SetValue("Show", &result), E_FAIL);
  // This manager fails every proper call with E_FAIL, so E_INVALIDARG shows that the null pointer
  // is checked before the printer's identity.
  EXPECT_EQ(noPrinter.GetValue(nullptr), E_INVALIDARG);

  // A printer never seen, whose description gives no default: no value.
  auto* bareFeature = Make<CFeature_WarningDisplaying>("WarningDisplaying2");
  EXPECT_EQ(bareFeature->GetValue(&option), E_FAIL);
  EXPECT_EQ(option, nullptr);
}

// ---- FunctionSettings -----------------------------------------------------------------

TEST_F(SpecialFeatureTest, FunctionSettingsFollowTheFinishing) {
  auto* fs = Make<CFeature_FunctionSettings>("FunctionSettings");
  // A stored value that no rule yields, so returning it would reveal that the setting was read
  // instead of worked out.
  description_->values["FunctionSettings"] = "FS_Stored";
  EXPECT_EQ(Value(fs), "FS_Default") << "no finishing feature reads";
  struct Case {
    // The keys are ordered by pointer, not by text. That affects only the order in which values
    // are set and the label is put together.
    std::map<const char*, const char*> values;
    const char* expected;
  };
  // Rows that set several features fix the precedence. Offset with punching has its own result,
  // punching beats stapling, stapling beats folding, and an interposer beats the stacker. A front
  // cover from Tray1 is no interposer, so there the stacker decides. Values such as None, Off and
  // False count as not set.
  const std::vector<Case> cases = {
      {{{"OffsetStacking", "On"}, {"PunchHoleInMenu", "2Holes"}}, "FS_Punch_Offset"},
      {{{"OffsetStacking", "On"}, {"PunchHoleInMenu", "None"}}, "FS_Offset"},
      {{{"OffsetStacking", "None"}, {"PunchHoleInMenu", "3Holes"}, {"StapleInMenu", "TopLeft"}}, "FS_Punch"},
      {{{"StapleInMenu", "TopLeft"}, {"FoldingType", "ZTriFoldSingleInside"}}, "FS_Staple"},
      {{{"StapleInMenu", "Off"}, {"FoldingType", "BiFoldAndStapleMultiple"}}, "FS_SaddleStaple"},
      {{{"FoldingType", "BiFoldMutiple"}}, "FS_BiFold"},
      {{{"FoldingType", "CTriFoldSingleOutside"}}, "FS_CFold"},
      {{{"FoldingType", "ZTriFoldSingleOutside"}}, "FS_ZFold"},
      {{{"AddBackCover", "On"}, {"BackCoverTray", "Interposer"}}, "FS_Interposer"},
      {{{"InsertSeparators", "True"}, {"SeparatorTray", "Interposer"}, {"Stacker", "True"}}, "FS_Interposer"},
      {{{"AddFrontCover", "On"}, {"FrontCoverTray", "Tray1"}, {"Stacker", "True"}}, "FS_HCStacker"},
      {{{"Stacker", "False"}, {"FoldingType", "None"}}, "FS_Default"},
  };
  for (const Case& c : cases) {
    // Features made by earlier rows stay in the manager, so their values are erased to keep one
    // row from leaking into the next.
    for (const char* k : {"OffsetStacking", "PunchHoleInMenu", "StapleInMenu", "FoldingType", "AddFrontCover",
                          "FrontCoverTray", "AddBackCover", "BackCoverTray", "InsertSeparators", "SeparatorTray",
                          "Stacker"})
      description_->values.erase(k);
    std::string label;
    for (const auto& [k, v] : c.values) {
      Set(k, v);
      label += std::string(k) + "=" + v + " ";
    }
    EXPECT_EQ(Value(fs), c.expected) << label;
  }
}

// ---- SpecifyZoomValue --------------------------------------------------------------

class SpecifyZoom : public SpecialFeatureTest {
 protected:
  void SetUp() override {
    SpecialFeatureTest::SetUp();
    if (HasFatalFailure()) return;
    zoom_ = Make<CFeature_SpecifyZoomValue>("SpecifyZoomValue");
    // Odd is an option without dimensions, so PaperModel fails the request for its size.
    Make("PaperSize", {"A4", "A5", "Tiny", "Odd"});
    description_->dimensions["A4"] = {210000, 297000};
    description_->dimensions["A5"] = {148000, 210000};
    description_->dimensions["Tiny"] = {10, 10};
    Set("OutputPaperSize", "A5");
    Set("PaperSize", "A4");
    Set("ApplicationZoom", "Off");
    // Differs from every fit percentage in these tests, so a result of 125 can only be the stored
    // value.
    description_->values["SpecifyZoomValue"] = "125";
  }
  CFeature_SpecifyZoomValue* zoom_ = nullptr;
};

TEST_F(SpecifyZoom, FitPercentageWhileTheApplicationDoesNotZoom) {
  // 148 / 210 -> 709 / 10 = 70; 210 / 297 -> 712 / 10 = 71.
  EXPECT_EQ(Value(zoom_), "70");
  const char* option = nullptr;
  ASSERT_EQ(zoom_->GetValue(nullptr, 0, &option), S_OK);
  EXPECT_STREQ(option, "70");
  description_->values["OutputPaperSize"] = "A4";
  EXPECT_EQ(Value(zoom_), "100");
  description_->values["ApplicationZoom"] = "On";
  EXPECT_EQ(Value(zoom_), "125") << "the stored value";
}

TEST_F(SpecifyZoom, NoPercentageIsNoValue) {
  // A paper whose size cannot be read: nothing to divide by.
  description_->values["PaperSize"] = "Odd";
  EXPECT_EQ(Value(zoom_), "<" + std::to_string(E_FAIL) + ">");
  // A percentage beyond four digits is not cut to another one.
  description_->values["PaperSize"] = "Tiny";
  description_->values["OutputPaperSize"] = "A4";
  // From 10 to 210000 is a factor of 21000, or 2100000 percent, which has seven digits. It must
  // fail, since a shortened number would look like a valid zoom.
  EXPECT_EQ(Value(zoom_), "<" + std::to_string(E_FAIL) + ">");
  // Either paper unreadable.
  description_->values["PaperSize"] = "A4";
  description_->values.erase("OutputPaperSize");
  EXPECT_EQ(Value(zoom_), "<" + std::to_string(E_FAIL) + ">");
  description_->values.erase("PaperSize");
  description_->values["OutputPaperSize"] = "A5";
  // Starts as a non-null pointer to prove that a failed read clears the caller's pointer.
  const char* option = "stale";
  EXPECT_EQ(zoom_->GetValue(nullptr, 0, &option), E_FAIL);
  EXPECT_EQ(option, nullptr);
}

// ---- IndependentScaling, MarginShiftPosition -----------------------------------------

TEST_F(SpecialFeatureTest, IndependentScalingOnlyWhenTheCustomisationShowsIt) {
  auto* scaling = Make<CFeature_IndependentScaling>("IndependentScaling", {"On", "Off"});
  description_->values["IndependentScaling"] = "On";
  EXPECT_EQ(Value(scaling), "Off") << "the file does not show it";
  featuretest::TestManager bare;  // no printer: no customisation file
  CFeature_IndependentScaling none(&bare, &container_, "IndependentScaling", description_->Node("IndependentScaling"),
                                   0);
  EXPECT_EQ(Value(&none), "Off");
  // The same feature has already answered Off, so the change to On shows that the customisation
  // file is consulted again on a later read.
  Customize("IndependentScaling.display=2");  // 2: SHOW
  EXPECT_EQ(Value(scaling), "On");
  const char* option = nullptr;
  ASSERT_EQ(scaling->GetValue(nullptr, 0, &option), S_OK);
  EXPECT_STREQ(option, "On");
}

TEST_F(SpecialFeatureTest, MarginShiftPositionTextFormsIgnoreTheLock) {
  manager_->customized = true;
  auto* shift = Make<CFeature_MarginShiftPosition>(
      "MarginShiftPosition", {"NoShift", "Portrait_Left"},
      {{"*CustomizeFlag:", "NotChange"}, {"*CustomizedDefault:", "NoShift"}, {"DefaultOption", "NoShift"}});
  // Confirms that the lock is in force; without it the successful text write below would prove
  // nothing.
  ASSERT_TRUE(shift->IsLocked());
  DWORD result = 0;
  ASSERT_EQ(shift->SetValue("Portrait_Left", &result), S_OK);
  EXPECT_EQ(description_->values["MarginShiftPosition"], "Portrait_Left");
  EXPECT_EQ(Value(shift), "Portrait_Left");
  // The devmode forms keep the lock.
  PRINT_FEATURE_OPTION pair{"MarginShiftPosition", "Portrait_Left"};
  DWORD written = 0;
  // S_FALSE passes the SUCCEEDED macro, so a caller has to compare with S_OK to notice that the
  // lock held the write back.
  EXPECT_EQ(shift->SetValue(nullptr, 0, FALSE, &pair, 1, &written, &result), S_FALSE);
  const char* option = nullptr;
  ASSERT_EQ(shift->GetValue(nullptr, 0, &option), S_OK);
  // Portrait_Left is still the stored value, but the locked devmode read answers with the default,
  // NoShift.
  EXPECT_STREQ(option, "NoShift");
  BYTE data[2] = {1, 2};
  EXPECT_EQ(shift->SetValue(data, 2), E_FAIL);
}

}  // namespace
