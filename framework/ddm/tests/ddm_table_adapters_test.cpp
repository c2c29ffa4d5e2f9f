// The option-table adapters: offset stacking, watermark options, input-image
// profile, accounting, folding, separator sheets, centre margin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddm_fake_manager.h"

namespace {

using ddmtest::FakeDdm;

// A manager of a PCL model with the table features at their first option.
class DdmTables : public testing::Test {
 protected:
  void SetUp() override {
    m_.values = {{"PDLKind", "PCL"},          {"OffsetStacking", "None"},   {"WatermarkOptions", "Foreground"},
                 {"ProfileInputImage", "None"}, {"AccountingSystem", "None"}, {"FoldingType", "Off"},
                 {"SeparatorOptions", "None"},  {"CenterMargin", "Off"}};
    m_.Options("WatermarkOptions", {"Foreground", "Transparency", "Background"});
    m_.Build();
  }
  // Writes the field and says what became of the feature.
  std::string Set(WORD id, int32_t value, const char* feature, HRESULT expected = S_OK) {
    EXPECT_EQ(m_.SetDdmValue(nullptr, 0, id, value), expected) << std::hex << id << " = " << std::dec << value;
    return m_.Value(feature);
  }
  std::vector<int32_t> Possible(WORD id) {
    std::vector<int32_t> values;
    m_.GetDdmPossibleValues(id, values);
    return values;
  }
  FakeDdm m_;
};

TEST_F(DdmTables, OffsetStackingPerPageOnlyWhilePerSetOffsetsNothing) {
  m_.values["OffsetStacking"] = "OffsetPerPage";
  EXPECT_EQ(m_.Field(0x014B), 0);
  EXPECT_EQ(m_.Field(0x01DA), 1);
  EXPECT_EQ(Set(0x01DA, 2, "OffsetStacking"), "OffsetPerCollate");
  EXPECT_EQ(Set(0x014B, 2, "OffsetStacking"), "OffsetPerSet");
  EXPECT_EQ(Set(0x01DA, 1, "OffsetStacking"), "OffsetPerSet");  // field 331 reads 2: ignored
  EXPECT_EQ(Set(0x014B, 3, "OffsetStacking"), "OffsetPerSet");  // unknown value: ignored
  EXPECT_EQ(Set(0x014B, 1, "OffsetStacking"), "OffsetPerJob");
  EXPECT_EQ(Possible(0x014B), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(Possible(0x01DA), (std::vector<int32_t>{0, 1, 2}));
  m_.values["OffsetStacking"] = "Sideways";  // no row
  HRESULT hr = S_OK;
  m_.Field(0x014B, &hr);
  EXPECT_EQ(hr, E_FAIL);
}

TEST_F(DdmTables, WatermarkOptionsKeepZeroesAndNeedTheBackgroundOption) {
  m_.values["WatermarkOptions"] = "Transparency";
  m_.writes.clear();
  EXPECT_EQ(Set(0x053A, 0, "WatermarkOptions"), "Transparency");  // both 0
  EXPECT_TRUE(m_.writes.empty());
  EXPECT_EQ(Set(0x0507, 0, "WatermarkOptions"), "Foreground");
  EXPECT_EQ(Set(0x053A, 1, "WatermarkOptions"), "Background");
  m_.Options("WatermarkOptions", {"Foreground", "Transparency"});
  m_.values["WatermarkOptions"] = "Foreground";
  EXPECT_EQ(Set(0x053A, 1, "WatermarkOptions"), "Foreground");  // no "Background" on this model
}

TEST_F(DdmTables, InputImageProfileMovesBetweenItsThreeStates) {
  EXPECT_EQ(Set(0x0518, 1, "ProfileInputImage"), "FileName");
  EXPECT_EQ(Set(0x0519, 1, "ProfileInputImage"), "Monitor");
  EXPECT_EQ(Set(0x0519, 0, "ProfileInputImage"), "FileName");
  EXPECT_EQ(Set(0x0518, 0, "ProfileInputImage"), "None");
  EXPECT_EQ(Set(0x0519, 0, "ProfileInputImage"), "None");  // nothing to do
  m_.values.erase("ProfileInputImage");
  Set(0x0518, 1, "ProfileInputImage", E_FAIL);
}

TEST_F(DdmTables, AccountingSwitchesAndRefusesOtherValues) {
  m_.values["AccountingSystem"] = "UseTool";
  EXPECT_EQ(Set(0x1453, 1, "AccountingSystem"), "UseTool");
  EXPECT_EQ(Set(0x1442, 0, "AccountingSystem"), "Standard");
  EXPECT_EQ(Set(0x1453, 0, "AccountingSystem"), "None");
  EXPECT_EQ(Set(0x1453, 1, "AccountingSystem"), "Standard");
  EXPECT_EQ(Set(0x1442, 1, "AccountingSystem"), "UseTool");
  EXPECT_EQ(Set(0x1453, 2, "AccountingSystem", E_FAIL), "UseTool");
}

TEST_F(DdmTables, FoldingCombinesKindAndSideAndRefusesOtherSides) {
  // Field 450, the side, is this adapter's own; field 465 (the staple
  // variant of the multiple fold) has no adapter here.
  EXPECT_EQ(m_.Field(0x01C2), 0);
  EXPECT_EQ(Set(0x01C2, 1, "FoldingType"), "Off");  // no single-sheet fold: nothing to do
  m_.values["FoldingType"] = "ZTriFoldSingleOutside";
  EXPECT_EQ(Set(0x01C0, 3, "FoldingType"), "CTriFoldSingleOutside");
  EXPECT_EQ(Set(0x01C2, 0, "FoldingType"), "CTriFoldSingleInside");
  EXPECT_EQ(Set(0x01C0, 4, "FoldingType"), "BiFoldSingleInside");
  EXPECT_EQ(Set(0x01C0, 1, "FoldingType", E_FAIL), "BiFoldSingleInside");
  // A side other than inside or outside is refused, not used to find a row.
  EXPECT_EQ(Set(0x01C2, 2, "FoldingType", E_FAIL), "BiFoldSingleInside");
  EXPECT_EQ(Set(0x01C2, -1, "FoldingType", E_FAIL), "BiFoldSingleInside");
  // The multiple bi-fold asks field 465, which no adapter serves here.
  EXPECT_EQ(Set(0x01C0, 5, "FoldingType", E_FAIL), "BiFoldSingleInside");
  m_.values["FoldingType"] = "BiFoldAndStapleMultiple";
  EXPECT_EQ(m_.Field(0x01C0), 5);
  EXPECT_EQ(Possible(0x01C0), (std::vector<int32_t>{0, 4, 5, 3, 2}));
  EXPECT_EQ(Set(0x01C0, 0, "FoldingType"), "Off");
}

TEST_F(DdmTables, SeparatorSheetsAndCentreMarginTakeTheFirstMatchingRow) {
  m_.values["SeparatorOptions"] = "Printed";
  EXPECT_EQ(Set(0x01B9, 0, "SeparatorOptions"), "None");  // not "Blank"
  EXPECT_EQ(Set(0x0521, 1, "SeparatorOptions"), "Blank");
  m_.writes.clear();
  EXPECT_EQ(Set(0x0521, 1, "SeparatorOptions"), "Blank");
  EXPECT_TRUE(m_.writes.empty());

  m_.values["CenterMargin"] = "Auto";
  EXPECT_EQ(Set(0x050B, 1, "CenterMargin"), "Auto");  // both non-zero
  EXPECT_EQ(Set(0x050C, 0, "CenterMargin"), "Off");
  EXPECT_EQ(Set(0x050B, 1, "CenterMargin"), "On");
  EXPECT_EQ(Set(0x050C, 7, "CenterMargin", E_FAIL), "On");
}

}  // namespace
