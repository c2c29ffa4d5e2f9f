// The fields the description declares itself: the catalogue that finds
// them and the generic adapter that serves them, with the text and font
// handling every adapter shares.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DdmAdapter.h"
#include "DdmFeature.h"
#include "ddm_description.h"
#include "ddm_fake_manager.h"
#include "fresh_machine.h"

namespace {

using namespace Kzpf;
using ddmtest::Feature;

class DdmCatalogue : public qvtest::FreshMachine {
 protected:
  void Use(const std::string& pdlKind) {
    description_ = ddmtest::Describe(
        Feature("Count", "    *DdmMap: 0x7001\n    *InputType: Integer\n    *DataType: DWORD\n") +
        Feature("Colour", "    *DdmMap: 0x7002\n    *InputType: PickOne\n    *DataType: BYTE\n") +
        Feature("Name", "    *DdmMap: 0x7003\n    *InputType: Text\n    *DataType: STR(32)\n") +
        Feature("Face", "    *DdmMap: 0x7004\n    *InputType: Logfont\n    *DataType: BYTE(92)\n") +
        Feature("Twin", "    *DdmMap: 28673\n    *InputType: Text\n") +
        Feature("Odd", "    *DdmMap: 0x7005\n    *InputType: Slider\n") +
        Feature("Plain", "    *DdmMap: 0x7006\n") + Feature("Reserved", "    *DdmMap: 0x2012\n") +
        Feature("PaperSize", "    *DdmMap: 0x7007\n") +
        Feature("Wide", "    *DdmMap: 0x7008\n    *InputType: Integer\n    *DataType: DWORD(2)\n") +
        Feature("Strange", "    *DdmMap: 0x7009\n    *InputType: Integer\n    *DataType: QUAD\n") +
        Feature("Unmapped", "    *InputType: Integer\n"));
    ASSERT_NE(description_, nullptr);
    manager_ = std::make_unique<ddmtest::FakeDdm>();
    manager_->SetDeviceDescription(description_.get());
    manager_->values["PDLKind"] = pdlKind;
    manager_->Options("Colour", {"Red", "Green", "Blue"});
    manager_->OptionAttribute("Colour", "Red", "*DdmMap:", {"3"});
    manager_->OptionAttribute("Colour", "Blue", "*DdmMap:", {"0x10"});
    manager_->Options("PaperSize", {"A4", "Letter"});
    manager_->OptionAttribute("PaperSize", "A4", "FormID", {"9"});
    manager_->OptionAttribute("PaperSize", "A4", "*DdmMap:", {"99"});
    manager_->OptionAttribute("PaperSize", "Letter", "FormID", {"1"});
    manager_->featureAttributes[{"Count", "*MinValue:"}] = {"1"};
    manager_->featureAttributes[{"Count", "*MaxValue:"}] = {"9"};
    manager_->featureAttributes[{"Wide", "*MaxValue:"}] = {"5"};
    manager_->Build();
  }
  CDdmFeature catalogue() { return CDdmFeature(manager_.get()); }

  std::unique_ptr<CDeviceDescription_PlugIn_bin> description_;
  std::unique_ptr<ddmtest::FakeDdm> manager_;
};

TEST_F(DdmCatalogue, DeclaredFeaturesAreMappedByTheirFirstDeclaration) {
  ASSERT_NO_FATAL_FAILURE(Use("PCL"));
  CDdmFeature map = catalogue();
  std::vector<WORD> ids;
  map.GetIds(ids, kDdmInputAny);
  // Ascending; "Twin" loses 0x7001 to "Count"; "Odd" has an input type that
  // is none of the four; 0x2012 counts outside PostScript.
  EXPECT_EQ(ids, (std::vector<WORD>{0x2012, 0x7001, 0x7002, 0x7003, 0x7004, 0x7006, 0x7007, 0x7008, 0x7009}));
  ids.clear();
  map.GetIds(ids, kDdmInputInteger);
  EXPECT_EQ(ids, (std::vector<WORD>{0x7001, 0x7008, 0x7009}));

  struct Case {
    WORD id;
    const char* feature;
    int inputType, size;
  };
  for (const Case& c : {Case{0x7001, "Count", kDdmInputInteger, 4}, Case{0x7003, "Name", kDdmInputText, 64},
                        Case{0x7004, "Face", kDdmInputLogfont, 92}, Case{0x7006, "Plain", kDdmInputPickOne, 4},
                        Case{0x7008, "Wide", kDdmInputInteger, 8}, Case{0x7009, "Strange", kDdmInputInteger, 0}}) {
    SCOPED_TRACE(c.feature);
    std::string feature;
    int inputType = -1, size = -1;
    ASSERT_TRUE(map.GetFieldInfo(c.id, &feature, &inputType, &size));
    EXPECT_EQ(feature, c.feature);
    EXPECT_EQ(inputType, c.inputType);
    EXPECT_EQ(size, c.size);
  }
  EXPECT_FALSE(map.GetFieldInfo(0x7005, nullptr, nullptr, nullptr));

  ASSERT_NO_FATAL_FAILURE(Use("PS"));
  ids.clear();
  catalogue().GetIds(ids, kDdmInputAny);
  EXPECT_EQ(ids.front(), 0x7001);  // 0x2012 is not published under PostScript
}

TEST_F(DdmCatalogue, OptionValuesConvertBothWaysAndPaperSizeUsesItsFormIds) {
  ASSERT_NO_FATAL_FAILURE(Use("PCL"));
  CDdmFeature map = catalogue();
  std::vector<int32_t> values{42};
  EXPECT_TRUE(map.GetPossibleValues(0x7002, values));
  EXPECT_EQ(values, (std::vector<int32_t>{3, 16}));  // "Green" has no value
  std::string option;
  EXPECT_TRUE(map.ValueToOption(0x7002, 16, &option));
  EXPECT_EQ(option, "Blue");
  EXPECT_FALSE(map.ValueToOption(0x7002, 4, &option));
  int32_t value = 0;
  EXPECT_TRUE(map.OptionToValue(0x7002, "Red", &value));
  EXPECT_EQ(value, 3);
  EXPECT_FALSE(map.OptionToValue(0x7002, "Green", &value));
  EXPECT_FALSE(map.OptionToValue(0x7001, "Red", &value));  // not a PickOne field

  EXPECT_TRUE(map.OptionToValue(0x7007, "A4", &value));
  EXPECT_EQ(value, 9);
  EXPECT_TRUE(map.ValueToOption(0x7007, 1, &option));
  EXPECT_EQ(option, "Letter");

  // An Integer field offers its minimum and maximum, and nothing without both.
  EXPECT_TRUE(map.GetPossibleValues(0x7001, values));
  EXPECT_EQ(values, (std::vector<int32_t>{1, 9}));
  EXPECT_FALSE(map.GetPossibleValues(0x7008, values));
  EXPECT_TRUE(values.empty());
  EXPECT_FALSE(map.GetPossibleValues(0x7003, values));
}

TEST_F(DdmCatalogue, SimpleMapServesNumbersOptionsTextsAndFonts) {
  ASSERT_NO_FATAL_FAILURE(Use("PCL"));
  ddmtest::FakeDdm& m = *manager_;
  m.values["Count"] = "12abc";
  EXPECT_EQ(m.Field(0x7001), 12);
  EXPECT_EQ(m.SetDdmValue(nullptr, 0, 0x7001, -4), S_OK);
  EXPECT_EQ(m.Value("Count"), "-4");

  m.values["Colour"] = "Blue";
  EXPECT_EQ(m.Field(0x7002), 16);
  EXPECT_EQ(m.SetDdmValue(nullptr, 0, 0x7002, 3), S_OK);
  EXPECT_EQ(m.Value("Colour"), "Red");
  EXPECT_EQ(m.SetDdmValue(nullptr, 0, 0x7002, 4), E_FAIL);
  EXPECT_EQ(m.Value("Colour"), "Red");
  m.values["Colour"] = "Green";
  HRESULT hr = S_OK;
  m.Field(0x7002, &hr);
  EXPECT_EQ(hr, E_FAIL);  // an option without a value

  // A field wider than an integer is not read as one.
  m.values["Wide"] = "1";
  m.Field(0x7008, &hr);
  EXPECT_EQ(hr, E_FAIL);

  int type = -1;
  EXPECT_EQ(m.GetDdmFieldSize(0x7001, &type), 4);
  EXPECT_EQ(type, kDdmTypeInteger);
  EXPECT_EQ(m.GetDdmFieldSize(0x7003, &type), 32);
  EXPECT_EQ(type, kDdmTypeText);
  EXPECT_EQ(m.GetDdmFieldSize(0x7004, &type), 60);
  EXPECT_EQ(type, kDdmTypeFont);

  // Texts: a buffer below the field's size is told the size; the text is cut
  // to the buffer; a longer reservation than the field is refused unread.
  m.values["Name"] = std::string(40, 'n');
  char buffer[64];
  unsigned length = 0;
  EXPECT_EQ(m.GetDdmStringA(nullptr, 0, 0x7003, buffer, &length), E_FAIL);
  EXPECT_EQ(length, 32u);
  std::memset(buffer, 'x', sizeof buffer);
  length = 32;
  EXPECT_EQ(m.GetDdmStringA(nullptr, 0, 0x7003, buffer, &length), S_OK);
  EXPECT_EQ(std::string(buffer), std::string(31, 'n'));
  m.writes.clear();
  EXPECT_EQ(m.SetDdmStringA(nullptr, 0, 0x7003, "short", 33), E_FAIL);
  EXPECT_TRUE(m.writes.empty());
  // The text is read within the bytes the caller reserved.
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(m.SetDdmStringA(nullptr, 0, 0x7003, unterminated, 3), S_OK);
  EXPECT_EQ(m.Value("Name"), "abc");
  const WCHAR* ref = nullptr;
  ASSERT_EQ(m.GetDdmStringRef(nullptr, 0, 0x7003, &ref), S_OK);
  EXPECT_EQ(std::u16string(ref), u"abc");
  // A text operation on a number field fails.
  EXPECT_EQ(m.SetDdmStringA(nullptr, 0, 0x7001, "1", 2), E_FAIL);

  // Fonts keep their numbers and face name through both forms, stored with
  // the field's own size.
  LOGFONTA font{};
  font.lfHeight = -13;
  font.lfWeight = 700;
  font.lfItalic = 1;
  std::memset(font.lfFaceName, 'F', sizeof font.lfFaceName);  // no NUL inside the field
  ASSERT_EQ(m.SetDdmLogFontA(0x7004, font), S_OK);
  EXPECT_EQ(m.binaries["Face"].size(), 92u);
  LOGFONTA back{};
  ASSERT_EQ(m.GetDdmLogFontA(0x7004, &back), S_OK);
  EXPECT_EQ(back.lfHeight, -13);
  EXPECT_EQ(back.lfWeight, 700);
  EXPECT_EQ(back.lfItalic, 1);
  EXPECT_EQ(std::string(back.lfFaceName), std::string(31, 'F'));
  EXPECT_EQ(m.SetDdmLogFontA(0x7003, font), E_FAIL);  // not a font field
}

TEST_F(DdmCatalogue, RequisiteFieldsHaveFixedValuesAndIgnoreWrites) {
  ddmtest::FakeDdm m;
  m.values["PDLKind"] = "PCL";
  m.featureAttributes[{"PaperSize", "*DdmMap:"}] = {};  // read, but without a value: not mapped
  m.featureAttributes[{"OutputColor", "*DdmMap:"}] = {"0x010E"};
  m.Build();
  CDdmAdapter* requisite = m.FindAdapter(0x0008);
  ASSERT_NE(requisite, nullptr);
  std::vector<WORD> ids;
  requisite->GetIds(ids);
  EXPECT_EQ(ids, (std::vector<WORD>{0x010F, 0x0526, 0x0008, 0x017F, 0x054B}));
  EXPECT_EQ(m.SetDdmValue(nullptr, 0, 0x0008, 3), S_OK);
  EXPECT_EQ(m.Field(0x0008), 9);
  EXPECT_EQ(m.Field(0x010F), 1);
  EXPECT_EQ(m.Field(0x0526), 0);
  std::vector<int32_t> values;
  EXPECT_TRUE(m.GetDdmPossibleValues(0x0008, values));
  EXPECT_EQ(values, std::vector<int32_t>{9});
}

}  // namespace
