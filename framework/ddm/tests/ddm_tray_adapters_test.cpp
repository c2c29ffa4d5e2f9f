// The paper in the printer's sources and the installed options.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "CustomizeRecords.h"
#include "DdmAdapter.h"
#include "Form.h"
#include "ddm_fake_manager.h"
#include "installed_p7410.h"

namespace {

using ddmtest::FakeDdm;

// Size, direction, type, width, length and colour ids of tray slot s.
constexpr WORD SizeId(int s) { return static_cast<WORD>(0x1801 + s - 1); }
constexpr WORD DirectionId(int s) { return static_cast<WORD>(0x1810 + s - 1); }
constexpr WORD TypeId(int s) { return static_cast<WORD>(0x181F + s - 1); }
constexpr WORD WidthId(int s) { return static_cast<WORD>(0x182E + s - 1); }
constexpr WORD LengthId(int s) { return static_cast<WORD>(0x183D + s - 1); }
constexpr WORD ColorId(int s) { return static_cast<WORD>(0x1897 + s - 1); }
constexpr WORD FeederSizeId(int f) { return static_cast<WORD>(0x184C + f - 1); }

void DescribeTrays(FakeDdm& m) {
  m.values["PDLKind"] = "PCL";
  m.values["TrayComposition"] = "2Tray";
  for (int t = 1; t <= 8; ++t) {
    const std::string n = std::to_string(t);
    m.values["PaperSize_Tray" + n] = "A4";
    m.values["PaperDirection_Tray" + n] = "LEF";
    m.values["PaperType_Tray" + n] = "Plain";
    m.values["PaperWidth_Tray" + n] = "21000";
    m.values["PaperLength_Tray" + n] = "29700";
    m.values["PaperColor_Tray" + n] = "White";
  }
  m.PaperSizes({{"A4", 9}, {"Letter", 1}});
  m.Options("OutputPaperSize", {"SameAsPaperSize", "A4", "Letter", "KZC_1", "KZL_1"});
  m.Options("PaperType", {"Plain", "Thick"});
  m.OptionAttribute("PaperType", "Plain", "*DdmMap:", {"1"});
  m.OptionAttribute("PaperType", "Thick", "*DdmMap:", {"0x0A"});
  m.Options("BypassPaperType", {"Label"});
  m.OptionAttribute("BypassPaperType", "Label", "*DdmMap:", {"30"});
  m.Options("PaperColor", {"White", "Blue"});
  m.OptionAttribute("PaperColor", "White", "*DdmMap:", {"1"});
  m.OptionAttribute("PaperColor", "Blue", "*DdmMap:", {"4"});
}

class DdmTrays : public testing::Test {
 protected:
  void SetUp() override {
    DescribeTrays(m_);
    m_.Build();
  }
  HRESULT Set(WORD id, int32_t value) { return m_.SetDdmValue(nullptr, 0, id, value); }
  FakeDdm m_;
};

TEST_F(DdmTrays, EveryFieldOfEachSlotReadsItsTraysFeature) {
  EXPECT_EQ(m_.Field(SizeId(2)), 9);
  EXPECT_EQ(m_.Field(DirectionId(2)), 1);  // LEF
  EXPECT_EQ(m_.Field(TypeId(2)), 1);
  EXPECT_EQ(m_.Field(WidthId(2)), 210);
  EXPECT_EQ(m_.Field(LengthId(2)), 297);
  EXPECT_EQ(m_.Field(ColorId(2)), 1);
  EXPECT_EQ(m_.Field(SizeId(11)), 9);  // the slot of tray 8
  for (WORD id : {SizeId(8), DirectionId(12), FeederSizeId(1), WidthId(15)}) {
    HRESULT hr = E_FAIL;
    EXPECT_EQ(m_.Field(id, &hr), 0) << std::hex << id;  // no feature: 0
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(Set(id, 9), S_OK);  // and writes change nothing
  }
  // The 120 ids slot by slot, six fields each.
  std::vector<WORD> ids;
  m_.FindAdapter(SizeId(1))->GetIds(ids);
  ASSERT_EQ(ids.size(), 120u);
  EXPECT_EQ(std::vector<WORD>(ids.begin(), ids.begin() + 6),
            (std::vector<WORD>{WidthId(1), LengthId(1), SizeId(1), DirectionId(1), TypeId(1), ColorId(1)}));
  EXPECT_EQ(std::set<WORD>(ids.begin(), ids.end()).size(), 120u);
  std::vector<int32_t> values{1};
  EXPECT_TRUE(m_.GetDdmPossibleValues(SizeId(1), values));
  EXPECT_TRUE(values.empty());
}

TEST_F(DdmTrays, TrayCompositionHidesTraysThreeToSix) {
  EXPECT_EQ(m_.Field(SizeId(5)), 273);
  EXPECT_EQ(m_.Field(WidthId(6)), 0);
  EXPECT_EQ(m_.Field(SizeId(3)), 9);
  m_.values["TrayComposition"] = "4TrayHC";
  EXPECT_EQ(m_.Field(SizeId(3)), 273);
  EXPECT_EQ(m_.Field(LengthId(4)), 0);
  EXPECT_EQ(m_.Field(SizeId(5)), 9);
}

TEST_F(DdmTrays, UnknownPaperAndTheSlotsThatExist) {
  m_.values["PaperSize_Tray1"] = "*Size:100000,200000";
  EXPECT_EQ(m_.Field(SizeId(1)), 275);
  m_.values["PaperSize_Tray1"] = "Gone";
  m_.values["PaperSize_Tray7"] = "Gone";
  EXPECT_EQ(m_.Field(SizeId(1)), 273);
  EXPECT_EQ(m_.Field(SizeId(7)), 0);  // without a feeder tray 7 does not exist
  m_.Options("HCFTray", {"None", "HCF1A3"});
  m_.values["HCFTray"] = "None";
  EXPECT_EQ(m_.Field(SizeId(7)), 273);
  m_.values["PaperType_Tray1"] = "*Undefined";
  EXPECT_EQ(m_.Field(TypeId(1)), 28);
  m_.values["PaperColor_Tray1"] = "Pink";
  EXPECT_EQ(m_.Field(ColorId(1)), 0);
}

TEST_F(DdmTrays, FeedersTakeTheIdsOfTraySevenAndEight) {
  m_.Options("HCFTray", {"None", "HCF1A3", "HCF2", "HCF2A3"});
  m_.values["PaperSize_Tray7"] = "Letter";
  m_.values["PaperSize_Tray8"] = "A4";
  m_.values["HCFTray"] = "HCF2";
  EXPECT_EQ(m_.Field(FeederSizeId(2)), 1);
  EXPECT_EQ(m_.Field(SizeId(7)), 0);
  EXPECT_EQ(m_.Field(FeederSizeId(1)), 0);
  m_.values["HCFTray"] = "HCF2A3";
  EXPECT_EQ(m_.Field(FeederSizeId(3)), 1);
  EXPECT_EQ(m_.Field(FeederSizeId(4)), 9);  // tray 8's
  m_.values["HCFTray"] = "HCF1A3";
  EXPECT_EQ(m_.Field(FeederSizeId(1)), 1);
  EXPECT_EQ(m_.Field(FeederSizeId(4)), 0);
  // A dimension written through the feeder reaches tray 7 and its size
  // follows, through the feeder's own size id.
  m_.values["PaperSize_Tray7"] = "*Size:100000,200000";
  EXPECT_EQ(Set(static_cast<WORD>(0x1879), 1500), S_OK);  // feeder 1 width
  EXPECT_EQ(m_.Value("PaperWidth_Tray7"), "150000");
  EXPECT_EQ(m_.Value("PaperSize_Tray7"), "*Size:150000,29700");
}

TEST_F(DdmTrays, WritesMapBackToOptionsAndRefuseUnknownValues) {
  EXPECT_EQ(Set(SizeId(1), 1), S_OK);
  EXPECT_EQ(m_.Value("PaperSize_Tray1"), "Letter");
  EXPECT_EQ(Set(SizeId(1), 273), S_OK);
  EXPECT_EQ(m_.Value("PaperSize_Tray1"), "*Undefined");
  EXPECT_EQ(Set(SizeId(1), 70), E_FAIL);
  EXPECT_EQ(m_.Value("PaperSize_Tray1"), "*Undefined");
  m_.writes.clear();
  EXPECT_EQ(Set(SizeId(1), 0), S_OK);
  EXPECT_EQ(Set(SizeId(1), 262), S_OK);  // no form at that place
  EXPECT_TRUE(m_.writes.empty());

  EXPECT_EQ(Set(TypeId(1), 10), S_OK);
  EXPECT_EQ(m_.Value("PaperType_Tray1"), "Thick");
  EXPECT_EQ(Set(TypeId(1), 30), S_OK);
  EXPECT_EQ(m_.Value("PaperType_Tray1"), "Label");
  EXPECT_EQ(Set(TypeId(1), 28), S_OK);
  EXPECT_EQ(m_.Value("PaperType_Tray1"), "*Undefined");
  EXPECT_EQ(Set(TypeId(1), 99), E_FAIL);
  EXPECT_EQ(Set(ColorId(1), 4), S_OK);
  EXPECT_EQ(m_.Value("PaperColor_Tray1"), "Blue");
  EXPECT_EQ(Set(ColorId(1), 28), E_FAIL);

  // The feed direction's codes swap under "FB".
  EXPECT_EQ(Set(DirectionId(1), 2), S_OK);
  EXPECT_EQ(m_.Value("PaperDirection_Tray1"), "SEF");
  m_.values["pfsst_FeedDirection"] = "FB";
  EXPECT_EQ(m_.Field(DirectionId(1)), 1);
  EXPECT_EQ(Set(DirectionId(1), 2), S_OK);
  EXPECT_EQ(m_.Value("PaperDirection_Tray1"), "LEF");
  EXPECT_EQ(Set(DirectionId(1), 5), S_OK);
  EXPECT_EQ(m_.Value("PaperDirection_Tray1"), "*Undefined");

  // A size given by its dimensions, with no form near them.
  m_.values["PaperWidth_Tray2"] = "10000";
  m_.values["PaperLength_Tray2"] = "20000";
  EXPECT_EQ(Set(SizeId(2), 275), S_OK);
  EXPECT_EQ(m_.Value("PaperSize_Tray2"), "*Size:10000,20000");
  EXPECT_EQ(Set(WidthId(2), 0x7FFFFFFF), E_FAIL);  // would not fit back
}

TEST_F(DdmTrays, InstalledOptionsByPosition) {
  m_.Options("TrayComposition", {"2Tray", "3Tray", "4TrayHC"});
  m_.Options("InstalledMemory", {"256MB", "512MB"});
  m_.values["InstalledMemory"] = "512MB";
  EXPECT_EQ(m_.Field(0x1105), 0);
  EXPECT_EQ(m_.Field(0x1103), 1);
  EXPECT_EQ(Set(0x1105, 2), S_OK);
  EXPECT_EQ(m_.Value("TrayComposition"), "4TrayHC");
  EXPECT_EQ(m_.Field(0x1105), 2);
  // A position the list does not have is refused.
  EXPECT_EQ(Set(0x1105, 3), E_FAIL);
  EXPECT_EQ(Set(0x1103, -1), E_FAIL);
  EXPECT_EQ(m_.Value("TrayComposition"), "4TrayHC");
  std::vector<int32_t> values;
  EXPECT_TRUE(m_.GetDdmPossibleValues(0x1105, values));
  EXPECT_EQ(values, (std::vector<int32_t>{0, 1, 2}));
  m_.values["InstalledMemory"] = "1GB";
  HRESULT hr = S_OK;
  EXPECT_EQ(m_.Field(0x1103, &hr), 0);
  EXPECT_EQ(hr, E_FAIL);
}

TEST(DdmTrayModules, FixedCodesOfTheOlderModels) {
  for (const char* model : {"0x7B3", "0x864"}) {
    SCOPED_TRACE(model);
    const bool single = std::string(model) == "0x864";
    FakeDdm m;
    m.values = {{"PDLKind", "PCL"}, {"TrayComposition", "4TrayHC"}};
    m.globals["*ModelID:"] = model;
    m.Build();
    EXPECT_EQ(m.Field(0x1105), single ? 1 : 2);
    EXPECT_EQ(m.SetDdmValue(nullptr, 0, 0x1105, 2), S_OK);
    EXPECT_EQ(m.Value("TrayComposition"), single ? "4Tray" : "4TrayHC");
    EXPECT_EQ(m.SetDdmValue(nullptr, 0, 0x1105, 7), S_OK);
    EXPECT_EQ(m.Value("TrayComposition"), "4Tray");
    std::vector<int32_t> values;
    EXPECT_FALSE(m.GetDdmPossibleValues(0x1105, values));  // false, with the list filled
    EXPECT_EQ(values, single ? std::vector<int32_t>{1} : (std::vector<int32_t>{1, 2}));
  }
}

// Paper sizes that name the printer's custom forms.
class DdmTrayForms : public kzfwtest::InstalledP7410 {};

TEST_F(DdmTrayForms, CustomFormsReadByTheirPlaceAndAreFoundByTheirSize) {
  FakeDdm m;
  DescribeTrays(m);
  m.globals = {{"*MaxLocalForm:", "20"}, {"*MaxCommonForm:", "20"}};
  m.SetPrinterHandle(printer());
  m.SetDeviceDescription(description());
  m.Build();
  Kzpf::CForm* forms = Kzpf::CForm::GetInstance(&m);
  forms->Reload();
  Kzpf::FormRecord form;
  form.formType = Kzpf::kFormTypeLocal;
  form.formName = u"Postcard";
  form.width = 100000;
  form.length = 148000;
  ASSERT_TRUE(forms->Add(form));
  std::vector<Kzpf::FormRecord> list;
  forms->GetForms(&list, Kzpf::kFormSelectCommon | Kzpf::kFormSelectLocal, false);
  // The process keeps the forms it knew when a machine has none to load:
  // the new form is found by its name.
  size_t place = list.size();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].formName == u"Postcard") place = i;
  }
  ASSERT_LT(place, list.size());
  ASSERT_LT(place, 5u) << "more forms than the first five codes name";
  const Kzpf::FormRecord postcard = list[place];
  m.Options("OutputPaperSize", {"SameAsPaperSize", "A4", postcard.keyword});

  // A local form's keyword is no common form: it reads as a size by its
  // dimensions; its place in the list is what a write of 262 + place names.
  m.values["PaperSize_Tray1"] = postcard.keyword;
  EXPECT_EQ(m.Field(SizeId(1)), 275);
  m.values["PaperSize_Tray1"] = "A4";
  EXPECT_EQ(m.SetDdmValue(nullptr, 0, SizeId(1), static_cast<int32_t>(262 + place)), S_OK);
  EXPECT_EQ(m.Value("PaperSize_Tray1"), postcard.keyword);
  m.values["PaperSize_Tray1"] = "A4";
  EXPECT_EQ(m.SetDdmValue(nullptr, 0, SizeId(1), static_cast<int32_t>(262 + list.size())), S_OK);  // beyond the list
  EXPECT_EQ(m.Value("PaperSize_Tray1"), "A4");
  // Dimensions within 100 of the form's, either way round, find it (when no
  // form before it is as near).
  m.values["PaperWidth_Tray2"] = "148500";  // 1485 against the form's length 1480
  m.values["PaperLength_Tray2"] = "99500";  // 995 against its width 1000
  EXPECT_EQ(m.SetDdmValue(nullptr, 0, SizeId(2), 275), S_OK);
  EXPECT_EQ(m.Value("PaperSize_Tray2"), postcard.keyword);
  forms->Delete(postcard);
}

}  // namespace
