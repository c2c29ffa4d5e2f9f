// Sizes that come from description values: Unidrv master units (also values
// that give no unit to divide by), and the derived finishing size of perfect
// binding (also when its limits cannot be read).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "PaperSizeFeatures.h"
#include "PerfectBindingFeatures.h"
#include "papersize_fixture.h"

namespace {

// A description with A6 (4960 x 7016 at 1/1200 inch), a size known by its
// form name and one the spooler lacks, with
// the free size and its limits; `masterUnits` is the whole global line. The
// description's own features keep their values in memory ("TEMPORARY").
std::string PaperDescription(const std::string& masterUnits) {
  return masterUnits +
         "\n*Feature: PaperSize\n{\n    *GPDKeywordMap: PaperSize\n    *DefaultOption: A6\n"
         "    *Option: A6\n    {\n        *GPDKeywordMap: A6\n        *dmPaperSize: 70\n"
         "        *PageDimensions: (4960,7016)\n        *PrintableOrigin: (100,100)\n"
         "        *PrintableArea: (4760,6816)\n    }\n"
         "    *Option: ByName\n    {\n        *GPDKeywordMap: A5\n        *rcRegisterNameID: \"a5\"\n    }\n"
         "    *Option: Unknown\n    {\n        *GPDKeywordMap: B5\n        *rcRegisterNameID: \"No Such Form\"\n    }\n"
         "    *Option: SpecifySize\n    {\n        *GPDKeywordMap: CUSTOMSIZE\n"
         "        *CustPrintableOriginX: 100\n        *CustPrintableOriginY: 100\n"
         "        *MaxPrintableWidth: 4000\n    }\n}\n"
         "*Feature: CustomPageWidth\n{\n    *OEMDataType: TEMPORARY\n    *DataType: DWORD\n    *MinValue: 762\n    *MaxValue: 2159\n"
         "    *DefaultOption: 1000\n}\n"
         "*Feature: CustomPageLength\n{\n    *OEMDataType: TEMPORARY\n    *DataType: DWORD\n    *MinValue: 1270\n    *MaxValue: 3556\n"
         "    *DefaultOption: 1500\n}\n";
}

struct UnitsCase {
  const char* name;
  const char* line;                  // the "*MasterUnits:" line, or none
  std::vector<int32_t> dimension;    // A6
  // SpecifySize, 100 x 150 mm; empty: cannot be worked out. At 1200 units
  // the printable band (84.7 mm) is narrower than the paper less both
  // origins, so it is centred.
  std::vector<int32_t> freeArea;
};
void PrintTo(const UnitsCase& c, std::ostream* os) { *os << c.name; }

class MasterUnits : public papertest::InstalledPaper, public ::testing::WithParamInterface<UnitsCase> {};

TEST_P(MasterUnits, SizesFollowTheUnitsOrCannotBeWorkedOut) {
  const UnitsCase& c = GetParam();
  Kzpf::CDeviceModelMgr& mgr = Manager("P7410.gpd", Describe(PaperDescription(c.line)));
  auto* paper = dynamic_cast<Kzpf::CFeature_PaperSize_Uni*>(mgr.FindFeature("PaperSize"));
  ASSERT_NE(paper, nullptr);
  // A size without "*dmPaperSize:" is found by its registered name (case
  // aside); one whose form the spooler lacks is not offered.
  EXPECT_EQ(Options(mgr, "PaperSize"), (std::vector<std::string>{"A6", "ByName", "SpecifySize"}));
  EXPECT_EQ(Ints(mgr, "PaperSize", "ByName", "FormID"), (std::vector<int32_t>{DMPAPER_A5}));
  EXPECT_EQ(Ints(mgr, "PaperSize", "ByName", "PaperDimension"), (std::vector<int32_t>{148000, 210000}));
  EXPECT_EQ(Ints(mgr, "PaperSize", "A6", "PaperDimension"), c.dimension);
  // The free size is read from the features while the manager initialises
  // the settings.
  ASSERT_EQ(mgr.Initialize(1, 0, 0), S_OK);
  EXPECT_EQ(Ints(mgr, "PaperSize", "SpecifySize", "ImageableArea"), c.freeArea);
}

// Without usable units a size falls back to the spooler's form (A6 is
// 105 x 148 mm there) and the free size's area cannot be worked out.
INSTANTIATE_TEST_SUITE_P(
    Units, MasterUnits,
    ::testing::Values(
        UnitsCase{"Default1200", "", {104986, 148505}, {7667, 147884, 92333, 2116}},
        UnitsCase{"Units600", "*MasterUnits: (600,600)", {209973, 297010}, {4233, 145767, 95767, 4233}},
        UnitsCase{"Units50", "*MasterUnits: (50,50)", {105000, 148000}, {}},
        UnitsCase{"Units0", "*MasterUnits: (0,0)", {105000, 148000}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Perfect binding ----

// Body paper, cut method with its allowances, finishing limits; `lengthMax`
// empty leaves the length's maximum out. Values are kept in memory.
std::string BindingDescription(int bodyWidth, int widthMin, int widthMax, const std::string& lengthMax,
                               const std::string& cut = "CutMinForeEdge") {
  std::string text =
      "*Feature: PaperSize\n{\n    *OEMDataType: TEMPORARY\n    *DataType: CHAR(64)\n    *DefaultOption: A4\n"
      "    *Option: A4\n    {\n        *dmPaperSize: 9\n        *MMDimensions: (" +
      std::to_string(bodyWidth) +
      ",297)\n    }\n    *Option: Letter\n    {\n        *dmPaperSize: 1\n        *MMDimensions: (216,279)\n    }\n}\n"
      "*Feature: BodyPaperSize\n{\n    *OEMDataType: TEMPORARY\n    *DataType: CHAR(64)\n    *DefaultOption: A4\n    *Option: A4\n    *Option: Letter\n}\n"
      "*Feature: CoverPaperSize\n{\n    *OEMDataType: TEMPORARY\n    *DataType: CHAR(64)\n    *Option: A4\n}\n"
      "*Feature: FinishingSize\n{\n    *OEMDataType: TEMPORARY\n    *DataType: CHAR(64)\n    *Option: SpecifySize\n}\n"
      "*Feature: CutMethod\n{\n    *OEMDataType: TEMPORARY\n    *DataType: CHAR(64)\n    *DefaultOption: " +
      cut +
      "\n    *Option: CutMinForeEdge\n    {\n        *MinLength: 1000\n        *MaxLength: 2000\n    }\n"
      "    *Option: Auto\n}\n"
      "*Feature: FinishingSizeWidth\n{\n    *OEMDataType: TEMPORARY\n    *DataType: DWORD\n    *MinValue: " +
      std::to_string(widthMin) + "\n    *MaxValue: " + std::to_string(widthMax) +
      "\n    *DefaultOption: 123\n}\n"
      "*Feature: FinishingSizeLength\n{\n    *OEMDataType: TEMPORARY\n    *DataType: DWORD\n    *MinValue: 100\n" +
      (lengthMax.empty() ? std::string() : "    *MaxValue: " + lengthMax + "\n") +
      "    *DefaultOption: 234\n}\n";
  return text;
}

class PerfectBinding : public papertest::InstalledPaper {
 protected:
  std::vector<int32_t> Finished(Kzpf::CDeviceModelMgr& mgr) {
    return Ints(mgr, "FinishingSize", "SpecifySize", "PaperDimension");
  }
};

TEST_F(PerfectBinding, FinishedSizeIsTheBodyLessTheAllowancesWithinTheLimits) {
  struct Case {
    int bodyWidth, widthMin, widthMax;
    std::vector<int32_t> finished;
  };
  const std::vector<Case> cases = {
      {210, 100, 200, {20000, 27700}},  // 200 x 277
      {140, 150, 120, {12000, 27700}},  // 130 is above the maximum of an inverted range
      {120, 150, 120, {15000, 27700}},  // 110: the maximum is tested first, then the minimum
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bodyWidth);
    Kzpf::CDeviceModelMgr& mgr = Manager("P7410.gpd", Describe(BindingDescription(c.bodyWidth, c.widthMin,
                                                                                    c.widthMax, "300")));
    EXPECT_EQ(Ints(mgr, "BodyPaperSize", "A4", "PaperDimension"), (std::vector<int32_t>{c.bodyWidth * 100, 29700}));
    EXPECT_EQ(Finished(mgr), c.finished);
  }
}

// One limit that cannot be read must not clamp every size to 0 x 0 and
// report success.
TEST_F(PerfectBinding, AMissingLimitIsAFailureNotAZeroSize) {
  Kzpf::CDeviceModelMgr& mgr = Manager("P7410.gpd", Describe(BindingDescription(210, 100, 200, "")));
  auto* finishing =
      dynamic_cast<Kzpf::CFeature_PaperSize_PerfectBinding_FinishingSize*>(mgr.FindFeature("FinishingSize"));
  ASSERT_NE(finishing, nullptr);
  EXPECT_FALSE(finishing->LimitsRead());
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  EXPECT_EQ(mgr.GetOptionAttribute("FinishingSize", "SpecifySize", "PaperDimension", &type, &data, &size), E_FAIL);

  // "Auto" takes the finishing values as they are and needs no limits.
  ASSERT_EQ(mgr.SetValue(std::string("CutMethod"), std::string("Auto")), S_OK);
  EXPECT_EQ(Finished(mgr), (std::vector<int32_t>{12300, 23400}));
}

// The limits live in features the factory may make after "FinishingSize":
// they are read when the size is first worked out.
TEST_F(PerfectBinding, LimitsOfLaterFeaturesAreReadWhenNeeded) {
  std::string text = BindingDescription(210, 100, 200, "300");
  // FinishingSize before the two limit features in description order.
  Kzpf::CDeviceModelMgr& mgr = Manager("P7410.gpd", Describe(text));
  auto* finishing =
      dynamic_cast<Kzpf::CFeature_PaperSize_PerfectBinding_FinishingSize*>(mgr.FindFeature("FinishingSize"));
  ASSERT_NE(finishing, nullptr);
  EXPECT_FALSE(finishing->LimitsRead());
  EXPECT_EQ(Finished(mgr), (std::vector<int32_t>{20000, 27700}));
  EXPECT_TRUE(finishing->LimitsRead());
}

TEST_F(PerfectBinding, DefaultsFollowTheCountry) {
  struct Case {
    const char* locale;
    const char* body;
    const char* cover;
  };
  for (const Case& c : {Case{"en-US", "Letter", "Tabloid"}, Case{"de-DE", "A4", "A3"}}) {
    SCOPED_TRACE(c.locale);
    qvplat::SetMachineSetting("locale", c.locale);
    Kzpf::CDeviceModelMgr& mgr = Manager("P7410.gpd", Describe(BindingDescription(210, 100, 200, "300")));
    EXPECT_EQ(Text(mgr, "BodyPaperSize", "DefaultOption"), c.body);
    EXPECT_EQ(Text(mgr, "FinishingSize", "DefaultOption"), c.body);
    EXPECT_EQ(Text(mgr, "CoverPaperSize", "DefaultOption"), c.cover);
  }
}

}  // namespace
