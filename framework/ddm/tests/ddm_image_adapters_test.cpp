// Image adjustment, toner save, colour temperature, font sizes, stamp,
// bidirectional communication, negative image, gamma, colour matching,
// densities and gradation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ddm_description.h"
#include "ddm_fake_manager.h"
#include "fresh_machine.h"

namespace {

using ddmtest::FakeDdm;

// Checks the image, font and communication fields against the feature options behind them. Start
// makes a new fake manager for one page description language and builds it, because the language
// decides which adapters exist; SetUp picks "PCL" and some tests start again with another. Option
// values, printer traits and the model id can be changed after that, since the adapters look them
// up on each call. The last test builds its own manager over a small description, to follow fields
// that pass their reads and writes on to other fields.
class DdmImage : public testing::Test {
 protected:
  void Start(const char* pdlKind) {
    m_ = std::make_unique<FakeDdm>();
    // These values must be in place before Build: the negative image field, for one, exists only
    // for "PS" with a "Mono" imager.
    m_->values = {{"PDLKind", pdlKind}, {"pfsst_ImagerType", "Mono"}, {"TonerSave", "Off"}};
    m_->Build();
  }
  void SetUp() override { Start("PCL"); }
  HRESULT Set(WORD id, int32_t value) { return m_->SetDdmValue(nullptr, 0, id, value); }
  std::unique_ptr<FakeDdm> m_;
};

TEST_F(DdmImage, TonerSaveOnOffAndLevelsByTheModelsKind) {
  struct Case {
    const char* option;
    int32_t on, level;
  };
  // "On" and "Lighter" share level 2, and an unknown option counts as on but has level 0, so the
  // level alone does not tell whether toner save is on.
  for (const Case& c : {Case{"Off", 0, 0}, Case{"Light", 1, 1}, Case{"Lighter", 1, 2}, Case{"On", 1, 2},
                        Case{"Lightest", 1, 3}, Case{"Other", 1, 0}}) {
    m_->values["TonerSave"] = c.option;
    EXPECT_EQ(m_->Field(0x0528), c.on) << c.option;
    EXPECT_EQ(m_->Field(0x720F), c.level) << c.option;
  }
  // A model with levels: switching on picks "Lighter"; a level is kept.
  m_->values["pfsst_TonerSave"] = "On";
  m_->values["TonerSave"] = "Off";
  EXPECT_EQ(Set(0x0528, 1), S_OK);
  EXPECT_EQ(m_->Value("TonerSave"), "Lighter");
  // Switching on must not reset a level already chosen: "Light" stays, while "Off" above became
  // "Lighter".
  m_->values["TonerSave"] = "Light";
  EXPECT_EQ(Set(0x0528, 1), S_OK);
  EXPECT_EQ(m_->Value("TonerSave"), "Light");
  EXPECT_EQ(Set(0x720F, 3), S_OK);
  EXPECT_EQ(m_->Value("TonerSave"), "Lightest");
  // A plain switch: on is "On", levels change nothing.
  m_->values["pfsst_TonerSave"] = "Off";
  m_->values["TonerSave"] = "Off";
  EXPECT_EQ(Set(0x0528, 1), S_OK);
  EXPECT_EQ(m_->Value("TonerSave"), "On");
  // A model without levels accepts the write and keeps "On", so S_OK does not mean that the level
  // was stored.
  EXPECT_EQ(Set(0x720F, 2), S_OK);
  EXPECT_EQ(m_->Value("TonerSave"), "On");
  EXPECT_EQ(Set(0x0528, 0), S_OK);
  EXPECT_EQ(m_->Value("TonerSave"), "Off");
  m_->refused.insert("TonerSave");
  EXPECT_EQ(Set(0x0528, 1), E_FAIL);
}

TEST_F(DdmImage, TemperatureAndGammaUseTheFeatureOfThePdl) {
  for (const char* kind : {"PS", "PCL"}) {
    SCOPED_TRACE(kind);
    // A new manager for each language keeps the options of the first pass out of the second.
    Start(kind);
    const std::string temperature = std::string(kind) == "PS" ? "RGBColorTemperature" : "ProColorTemperature";
    const std::string gamma = std::string(kind) == "PS" ? "RGBGammaCorrection" : "ProGammaCorrection";
    m_->values[temperature] = "9300K";
    m_->values[gamma] = "Off";
    EXPECT_EQ(m_->Field(0x011F), 2);
    // Gamma codes run from "Lightest" at 0 to "Off" at 5, so 6 is the first value refused, and the
    // refusal leaves the option as it was.
    EXPECT_EQ(m_->Field(0x0120), 5);
    EXPECT_EQ(Set(0x011F, 1), S_OK);
    EXPECT_EQ(m_->Value(temperature), "6500K");
    EXPECT_EQ(Set(0x011F, 3), E_FAIL);
    EXPECT_EQ(Set(0x0120, 6), E_FAIL);
    EXPECT_EQ(m_->Value(gamma), "Off");
    EXPECT_EQ(Set(0x0120, 0), S_OK);
    EXPECT_EQ(m_->Value(gamma), "Lightest");
  }
}

TEST_F(DdmImage, FontSizesInTenthsAndWholePoints) {
  // The option is text in points and the field counts tenths: "10.5" reads as 105, and 7 is
  // written as "0.7" with its leading zero.
  m_->values["FontSetupNotAppFontSize"] = "10.5";
  EXPECT_EQ(m_->Field(0x0181), 105);
  EXPECT_EQ(Set(0x0181, 95), S_OK);
  EXPECT_EQ(m_->Value("FontSetupNotAppFontSize"), "9.5");
  EXPECT_EQ(Set(0x0181, 7), S_OK);
  EXPECT_EQ(m_->Value("FontSetupNotAppFontSize"), "0.7");
  m_->values.erase("FontSetupNotAppFontSize");
  HRESULT hr = E_FAIL;
  // A missing option is not an error here: the call succeeds without touching the output, so a
  // caller must set its variable beforehand.
  EXPECT_EQ(m_->Field(0x0181, &hr), -12345);  // left as it was
  EXPECT_EQ(hr, S_OK);
  // The read takes the number in front of the unit, and the write stores the bare number, so
  // "12pt" does not get its unit back.
  m_->values["HFFontSize"] = "12pt";
  EXPECT_EQ(m_->Field(0x0167), 12);
  EXPECT_EQ(Set(0x0167, 9), S_OK);
  EXPECT_EQ(m_->Value("HFFontSize"), "9");
}

TEST_F(DdmImage, BidiFollowsTheFeatureOfTheFeatureSet) {
  m_->values = {{"PDLKind", "PCL"}, {"pfsst_FeatureSet", "MN"}, {"BiDirectionalCommunication", "On"},
                {"GetTrayInfomation", "Off"}};
  EXPECT_EQ(m_->Field(0x144F), 1);
  EXPECT_EQ(Set(0x144F, 0), S_OK);
  EXPECT_EQ(m_->Value("BiDirectionalCommunication"), "Off");
  m_->values["pfsst_FeatureSet"] = "KZ";
  EXPECT_EQ(m_->Field(0x144F), 0);
  // Both features hold "Off" by now, so it is this write, not the read before it, that shows which
  // feature "KZ" uses.
  EXPECT_EQ(Set(0x144F, 1), S_OK);
  EXPECT_EQ(m_->Value("GetTrayInfomation"), "On");
  EXPECT_EQ(Set(0x144F, 2), E_FAIL);
}

TEST_F(DdmImage, ColourMatchingAndNegativeImage) {
  Start("KOVA");
  m_->values["GraphicsMode"] = "Expert";
  // One number stands for two options. Code 3 is "Expert" with "ICMAdjustment"; writing 2 changes
  // only the graphics mode, and writing 4 changes the adjustment mode.
  m_->values["ImageAdjustmentMode"] = "ICMAdjustment";
  EXPECT_EQ(m_->Field(0x0125), 3);
  EXPECT_EQ(Set(0x0125, 2), S_OK);
  EXPECT_EQ(m_->Value("GraphicsMode"), "General");
  EXPECT_EQ(m_->Value("ImageAdjustmentMode"), "ICMAdjustment");
  EXPECT_EQ(Set(0x0125, 4), S_OK);
  EXPECT_EQ(m_->Value("ImageAdjustmentMode"), "ComplementaryColorConversion");
  m_->values["GraphicsMode"] = "Custom";
  HRESULT hr = E_FAIL;
  EXPECT_EQ(m_->Field(0x0125, &hr), -12345);  // an option outside the table leaves the value
  EXPECT_EQ(hr, S_OK);

  Start("PS");
  m_->values["NegativeImage"] = "True";
  EXPECT_EQ(m_->Field(0x721F), 1);
  EXPECT_EQ(Set(0x721F, 5), S_OK);
  EXPECT_EQ(m_->Value("NegativeImage"), "False");
}

TEST_F(DdmImage, DensitiesAreOneBitPerLevelShiftedByRange) {
  // The bit number is the range's base (0 low, 8 middle, 16 high) plus the level plus 3. Middle -2
  // gives bit 9, 0x200; high 3 gives bit 22, 0x400000.
  m_->values["MiddleDensity_Black"] = "-2";
  EXPECT_EQ(m_->Field(0x0192), 0x200);
  // Level 5 lies outside -3 to 3 and reads as level 0, which is bit 3, 0x08.
  m_->values["LowDensity_Cyan"] = "5";
  EXPECT_EQ(m_->Field(0x0188), 0x08);
  EXPECT_EQ(Set(0x018A, 0x400000), S_OK);
  EXPECT_EQ(m_->Value("HighDensity_Cyan"), "3");
  // 0x30 has two bits set and so names no single level; level 0 is stored.
  EXPECT_EQ(Set(0x0188, 0x30), S_OK);
  EXPECT_EQ(m_->Value("LowDensity_Cyan"), "0");
  std::vector<int32_t> values;
  m_->GetDdmPossibleValues(0x0189, values);
  EXPECT_EQ(values, (std::vector<int32_t>{0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000}));
}

TEST_F(DdmImage, GradationIsInvertedForTheOlderModelGroups) {
  for (const char* model : {"0x0855", "0x0A40"}) {
    SCOPED_TRACE(model);
    const bool inverted = std::string(model) == "0x0855";
    m_->globals["*ModelID:"] = model;
    m_->values["GradationCorrection"] = "On";
    // For 0x0855 "On" reads as 0, so writing 0 leaves it "On"; for 0x0A40 the same write stores
    // "Off".
    EXPECT_EQ(m_->Field(0x0556), inverted ? 0 : 1);
    EXPECT_EQ(Set(0x0556, 0), S_OK);
    EXPECT_EQ(m_->Value("GradationCorrection"), inverted ? "On" : "Off");
  }
}

class DdmForwarding : public qvtest::FreshMachine {};

TEST_F(DdmForwarding, AdjustedObjectsStampAndFieldsOfOtherAdapters) {
  // The fields the forwarding adapters read, as a description declares them.
  std::string text;
  // The feature names carry the id in decimal: 0x0112 is 274 and 0x011D is 285.
  for (int id = 0x0112; id <= 0x011D; ++id) {
    text += ddmtest::Feature("Adjust" + std::to_string(id), "    *DdmMap: " + std::to_string(id) +
                                                                "\n    *InputType: Integer\n");
  }
  text += ddmtest::Feature("Separate", "    *DdmMap: 0x0522\n    *InputType: Integer\n");
  text += ddmtest::Feature("StampName", "    *DdmMap: 0x0129\n    *InputType: Text\n    *DataType: STR(32)\n");
  text += ddmtest::Feature("StampColour", "    *DdmMap: 0x073F\n    *InputType: Integer\n");
  auto description = ddmtest::Describe(text);
  FakeDdm m;
  // The manager gets a plain pointer, so the description is declared first and outlives it. It has
  // to be set before Build, which makes the adapters for the fields it declares.
  m.SetDeviceDescription(description.get());
  m.values = {{"PDLKind", "PCL"}, {"Separate", "1"}, {"StampName", "Draft"}, {"StampColour", "3"}};
  // All twelve fields need a value, because a single unreadable one makes the whole read of 0x0111
  // fail, as the erased "Adjust274" shows below.
  for (int id = 0x0112; id <= 0x011D; ++id) m.values["Adjust" + std::to_string(id)] = "0";
  m.Build();
  m.values["Adjust279"] = "2";  // 0x0117
  m.values["Adjust280"] = "1";  // 0x0118
  EXPECT_EQ(m.Field(0x0111), 3);
  m.values["Separate"] = "0";
  m.values["Adjust282"] = "1";  // 0x011A
  EXPECT_EQ(m.Field(0x0111), 7);
  m.values.erase("Adjust274");  // a tested field that cannot be read
  HRESULT hr = S_OK;
  m.Field(0x0111, &hr);
  EXPECT_EQ(hr, E_FAIL);

  char name[32] = {};
  unsigned length = sizeof name;
  ASSERT_EQ(m.GetDdmStringA(nullptr, 0, 0x012A, name, &length), S_OK);
  EXPECT_EQ(std::string(name), "Draft");
  EXPECT_EQ(m.SetDdmStringA(nullptr, 0, 0x012A, "Copy", 5), S_OK);
  EXPECT_EQ(m.Value("StampName"), "Copy");
  EXPECT_EQ(m.Field(0x012D), 3);
  EXPECT_EQ(m.SetDdmValue(nullptr, 0, 0x012D, 4), S_OK);
  EXPECT_EQ(m.Value("StampColour"), "4");
}

}  // namespace
