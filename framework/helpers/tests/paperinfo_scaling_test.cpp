// Paper measures, printable areas and fit-to-paper scaling over a table of
// paper sizes, and the regional paper table by the machine's locale.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PaperInfo.h"
#include "featurestate_fake_manager.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace Kzpf {
namespace {

using helperstest::FakeManager;

// One paper: size and the margins of its imageable area, micrometres.
struct Paper {
  // Option keyword of the PaperSize feature under which Add stores the measures.
  const char* keyword;
  int width, length;
  // Note the order: left, right, top, bottom. The ImageableArea attribute uses another one, and
  // Add converts between them.
  int left, right, top, bottom;
};

// A4 with uneven margins, A5, a document area of 200 x 287 mm on A4 and an
// output area of 138 x 200 mm on A5.
const Paper kPapers[] = {
    {"A4", 210000, 297000, 5000, 7000, 3000, 4000},
    {"A5", 148000, 210000, 5000, 5000, 5000, 5000},
    {"Doc200x287", 210000, 297000, 5000, 5000, 5000, 5000},
    {"Out138x200", 148000, 210000, 5000, 5000, 5000, 5000},
    {"KZL_3", 100000, 150000, 0, 0, 0, 0},
};

// Fills a fake manager with paper sizes, imageable areas and origins, which the tests then adjust.
// The functions build on one another: the printer area comes from the origin or the PostScript
// area, the output area adds margin shift and poster tiles to it, and the fit scale compares the
// document area with the output area. A change to one setting can therefore move the results of
// several of these functions.
class PaperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Paper& p : kPapers) Add(p);
    mgr.SetOptionAttribute("PaperSize", "A4", "*PrintableOrigin:", {"(200,200)"});
    // Different values across and down, a whole and a half inch, so that swapped axes would be
    // noticed.
    mgr.SetOptionAttribute("PaperSize", "A5", "*PrintableOrigin:", {"(1200,600)"});
    // The form's own origin is zero while that of "SpecifySize" is not, so the printable size
    // tells which of the two was used.
    mgr.SetOptionAttribute("PaperSize", "KZL_3", "*PrintableOrigin:", {"(0,0)"});
    mgr.SetOptionAttribute("PaperSize", "SpecifySize", "*CustPrintableOriginX:", {"120"});
    mgr.SetOptionAttribute("PaperSize", "SpecifySize", "*CustPrintableOriginY:", {"240"});
    // Current paper that "SameAsPaperSize" resolves to until a test changes it.
    mgr.values["PaperSize"] = "A4";
    // Selects the area taken from the origin; tests switch to "PS" to get the imageable area
    // instead. Margins stays unset until a test sets it.
    mgr.values["PDLKind"] = "KOVA";
  }
  void Add(const Paper& p) {
    mgr.SetOptionAttribute("PaperSize", p.keyword, "PaperDimension",
                           {std::to_string(p.width), std::to_string(p.length)});
    // Top, bottom, right, left: heights above the lower edge, distances from
    // the left edge.
    mgr.SetOptionAttribute("PaperSize", p.keyword, "ImageableArea",
                           {std::to_string(p.length - p.top), std::to_string(p.bottom),
                            std::to_string(p.width - p.right), std::to_string(p.left)});
  }
  // Both measures start at -1, so a failed call returns a pair that no expected size equals,
  // besides recording the failure.
  std::pair<int32_t, int32_t> Output(const std::string& paper) {
    int32_t w = -1, l = -1;
    EXPECT_TRUE(GetOutputPrintableSize(&mgr, paper, &w, &l)) << paper;
    return {w, l};
  }
  std::pair<int32_t, int32_t> Document(const std::string& paper) {
    int32_t w = -1, l = -1;
    EXPECT_TRUE(GetDocumentPrintableSize(&mgr, paper, &w, &l)) << paper;
    return {w, l};
  }

  FakeManager mgr;
};

TEST_F(PaperTest, PaperInfoHoldsSizeAreaAndMargins) {
  std::unique_ptr<CPaperInfo> info = CPaperInfo::Create(&mgr, "A4");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Paper(), "A4");
  EXPECT_EQ(info->PaperWidth(), 210000);
  EXPECT_EQ(info->PaperLength(), 297000);
  EXPECT_EQ(info->PrintableWidth(), 198000);
  EXPECT_EQ(info->PrintableLength(), 290000);
  EXPECT_EQ(info->LeftMargin(), 5000);
  EXPECT_EQ(info->RightMargin(), 7000);
  EXPECT_EQ(info->TopMargin(), 3000);
  EXPECT_EQ(info->BottomMargin(), 4000);
  EXPECT_EQ(info->Manager(), &mgr);

  mgr.values["PaperSize"] = "A5";
  // The keyword is replaced by the current paper, so Paper() reports "A5" and not the text passed
  // in.
  info = CPaperInfo::Create(&mgr, "SameAsPaperSize");
  EXPECT_EQ(info->Paper(), "A5");
  EXPECT_EQ(info->PaperWidth(), 148000);

  // Without an imageable area only the size is known; without a size
  // nothing is.
  mgr.optionAttributes.erase({"PaperSize", "A5", "ImageableArea"});
  info = CPaperInfo::Create(&mgr, "A5");
  EXPECT_EQ(info->PaperWidth(), 148000);
  EXPECT_EQ(info->PrintableWidth(), 0);
  EXPECT_EQ(info->RightMargin(), 0);
  mgr.optionAttributes.erase({"PaperSize", "A4", "PaperDimension"});
  // The imageable area of A4 is still stored, yet the printable width is zero: the area is not
  // used without the paper size.
  info = CPaperInfo::Create(&mgr, "A4");
  EXPECT_EQ(info->PaperWidth(), 0);
  EXPECT_EQ(info->PrintableWidth(), 0);
}

// With "PS" the imageable area decides and Margins has no effect. Otherwise the origin is taken
// off on both sides, and nothing is taken off when Margins is "None" or the paper has no origin,
// although Doc200x287 does have an imageable area.
TEST_F(PaperTest, PrinterAreaComesFromTheOriginOrThePostScriptArea) {
  struct Case {
    const char* name;
    const char* paper;
    const char* pdl;
    const char* margins;
    int32_t width, length;
  };
  const Case cases[] = {
      // (200,200) of 1/1200 inch is 4233 micrometres on each side.
      {"origin", "A4", "KOVA", "Standard", 210000 - 2 * 4233, 297000 - 2 * 4233},
      {"origin of a whole inch", "A5", "KOVA", "Standard", 148000 - 2 * 25400, 210000 - 2 * 12700},
      {"no margins", "A4", "KOVA", "None", 210000, 297000},
      {"PostScript", "A4", "PS", "Standard", 198000, 290000},
      {"PostScript ignores Margins", "A4", "PS", "None", 198000, 290000},
      // A local form prints with the origin of the free size, not its own.
      {"local form", "KZL_3", "KOVA", "Standard", 100000 - 2 * 2540, 150000 - 2 * 5080},
      {"no origin", "Doc200x287", "KOVA", "Standard", 210000, 297000},
  };
  for (const auto& c : cases) {
    // Both settings are written for each row, so no row depends on what the one before it left
    // behind.
    mgr.values["PDLKind"] = c.pdl;
    mgr.values["Margins"] = c.margins;
    std::unique_ptr<CPaperInfo> info = CPaperInfo::Create(&mgr, c.paper);
    int32_t w = -1, l = -1;
    // A failure ends the test here, before the measures are compared.
    ASSERT_TRUE(GetPrinterPrintableSize(&mgr, c.paper, *info, &w, &l)) << c.name;
    EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(l, c.length) << c.name;
  }
  mgr.values["PDLKind"] = "PS";
  // Create still returns an object for an unknown paper, but one without measures; the area call
  // then fails and leaves both outputs at -1.
  std::unique_ptr<CPaperInfo> info = CPaperInfo::Create(&mgr, "Unknown");
  int32_t w = -1, l = -1;
  EXPECT_FALSE(GetPrinterPrintableSize(&mgr, "Unknown", *info, &w, &l));
  EXPECT_EQ(w, -1);
  EXPECT_EQ(l, -1);
}

// One unit is 25400 / 1200 micrometres: 1200 gives 25400, 600 gives 12700, and 200 gives 4233.3,
// cut to 4233.
TEST_F(PaperTest, OriginsConvertFromTwelveHundredthsOfAnInch) {
  DWORD x = 0, y = 0;
  ASSERT_TRUE(GetPrintableOrigin(&mgr, "A5", &x, &y));
  EXPECT_EQ(x, 25400u);
  EXPECT_EQ(y, 12700u);
  mgr.values["PaperSize"] = "A4";
  ASSERT_TRUE(GetPrintableOrigin(&mgr, "SameAsPaperSize", &x, &y));
  EXPECT_EQ(x, 4233u);
  // This paper has a size and an imageable area but no origin, which is reported as a failure and
  // not as an origin of zero.
  EXPECT_FALSE(GetPrintableOrigin(&mgr, "Doc200x287", &x, &y));
  // One text lacks the brackets, one the comma and one the closing bracket; each has to be refused
  // although its numbers are readable.
  for (const char* malformed : {"200,200", "(200 200)", "(200,200"}) {
    mgr.SetOptionAttribute("PaperSize", "A5", "*PrintableOrigin:", {malformed});
    EXPECT_FALSE(GetPrintableOrigin(&mgr, "A5", &x, &y)) << malformed;
  }
  DWORD value = 0;
  ASSERT_TRUE(GetCustomPrintableOrigin(&mgr, "*CustPrintableOriginY:", &value));
  EXPECT_EQ(value, 5080u);
  // This attribute was not set up for "SpecifySize", so there is nothing to convert.
  EXPECT_FALSE(GetCustomPrintableOrigin(&mgr, "*MaxPrintableWidth:", &value));
}

// The imageable area replaces the origin once ImageableAreaSetting and SpecifyMargins are both on,
// with Margins "Standard" and PDLKind "KOVA". Changing PDLKind alone to "PCL" brings back the
// origin-based area, 201534 x 288534.
TEST_F(PaperTest, DocumentAreaUsesTheMarginsOnlyForStandardKovaMargins) {
  mgr.values["Margins"] = "Standard";
  EXPECT_EQ(Document("A4"), std::make_pair(210000 - 2 * 4233, 297000 - 2 * 4233));
  mgr.values["ImageableAreaSetting"] = "On";
  mgr.values["SpecifyMargins"] = "On";
  EXPECT_EQ(Document("A4"), std::make_pair(198000, 290000));
  mgr.values["PDLKind"] = "PCL";
  EXPECT_EQ(Document("A4"), std::make_pair(210000 - 2 * 4233, 297000 - 2 * 4233));
}

// When the margin on the shifted side is smaller than the shift, that dimension loses the shift
// and the opposite margin. For "Portrait_Left" the left margin of 5000 is below 20000, so the
// width becomes 210000 - 7000 - 20000 = 183000 and the length stays.
TEST_F(PaperTest, MarginShiftCutsTheSideWhoseMarginIsTooSmall) {
  mgr.values["Margins"] = "None";  // printer area: the whole sheet
  mgr.values["MarginShiftAutoFit"] = "On";
  // The setting counts tenths of a millimetre, so 200 corresponds to 20000 micrometres in the
  // sizes below.
  mgr.values["MarginShiftSide1"] = "200";  // 20 mm
  struct Case {
    const char* position;
    int32_t width, length;
  };
  // A4 margins: left 5, right 7, top 3, bottom 4 mm.
  const Case cases[] = {
      {"Landscape_Left", 210000, 297000 - 3000 - 20000},  {"Portrait_Bottom", 210000, 297000 - 3000 - 20000},
      {"Landscape_Right", 210000, 297000 - 4000 - 20000}, {"Portrait_Top", 210000, 297000 - 4000 - 20000},
      {"Portrait_Left", 210000 - 7000 - 20000, 297000},   {"Landscape_Top", 210000 - 7000 - 20000, 297000},
      {"Portrait_Right", 210000 - 5000 - 20000, 297000},  {"Landscape_Bottom", 210000 - 5000 - 20000, 297000},
      {"NoShift", 210000, 297000},                        {"Center", 210000, 297000},
  };
  for (const auto& c : cases) {
    mgr.values["MarginShiftPosition"] = c.position;
    EXPECT_EQ(Output("A4"), std::make_pair(c.width, c.length)) << c.position;
  }
  // A margin that already holds the shift is left alone.
  Add({"Wide", 210000, 297000, 25000, 5000, 5000, 5000});
  mgr.values["MarginShiftPosition"] = "Portrait_Left";
  // The left margin of 25000 already exceeds the shift of 20000, so not even the right margin is
  // taken off.
  EXPECT_EQ(Output("Wide"), std::make_pair(210000, 297000));
  EXPECT_EQ(Output("A5"), std::make_pair(148000 - 5000 - 20000, 210000));
  mgr.values["MarginShiftAutoFit"] = "Off";
  EXPECT_EQ(Output("A4"), std::make_pair(210000, 297000));
  mgr.values["MarginShiftAutoFit"] = "On";
  mgr.values["PDLKind"] = "PS";
  // With "PS" the shift has no effect, even though it is switched on: the result is the plain
  // imageable area of A4.
  EXPECT_EQ(Output("A4"), std::make_pair(198000, 290000));
}

// The mode is read as columns x rows. "1x2" is the exception to plain multiplication: its tiles
// are turned, so A5 gives 210000 x 296000 and not 148000 x 420000. A mode that cannot be parsed,
// such as "4" or "2x", leaves a single sheet.
TEST_F(PaperTest, PosterPrintingMultipliesTheOutputArea) {
  mgr.values["Margins"] = "None";
  mgr.values["PageLayout"] = "Poster";
  struct Case {
    const char* mode;
    int32_t width, length;
  };
  const Case cases[] = {
      {"2x2", 2 * 148000, 2 * 210000},
      {"1x2", 210000, 2 * 148000},  // two tiles one above the other, side by side
      {"3x1", 3 * 148000, 210000},
      {"4", 148000, 210000},
      {"2x", 148000, 210000},
  };
  for (const auto& c : cases) {
    mgr.values["PosterMode"] = c.mode;
    EXPECT_EQ(Output("A5"), std::make_pair(c.width, c.length)) << c.mode;
  }
  // The mode stays readable as "2x2" but has no effect unless PageLayout is "Poster".
  mgr.values["PageLayout"] = "Normal";
  mgr.values["PosterMode"] = "2x2";
  EXPECT_EQ(Output("A5"), std::make_pair(148000, 210000));
}

// 65535 tiles of 148000 micrometres make 9699180000, far beyond the largest int32_t of 2147483647.
// The call fails without writing its outputs, and the fit scale built on it becomes 0.
TEST_F(PaperTest, APosterBeyondThirtyTwoBitsIsNoSize) {
  mgr.values["Margins"] = "None";
  mgr.values["PageLayout"] = "Poster";
  mgr.values["PosterMode"] = "65535x65535";
  int32_t w = -1, l = -1;
  EXPECT_FALSE(GetOutputPrintableSize(&mgr, "A5", &w, &l));
  EXPECT_EQ(w, -1);
  EXPECT_EQ(ComputeFitScalePercent(&mgr, "A4", "A5"), 0);
}

// The separator is a lower-case x. Missing columns count as 0, but missing rows make the text
// invalid. Counts are cut to 16 bits, so 70000 becomes 4464.
TEST_F(PaperTest, PosterTilesParseColumnsAndRows) {
  struct Case {
    const char* mode;  // null: unreadable
    bool result;
    WORD columns, rows;
  };
  const Case cases[] = {
      {"2x3", true, 2, 3},   {"x4", true, 0, 4},       {"10x10", true, 10, 10}, {"70000x2", true, 70000 & 0xFFFF, 2},
      {"2x", false, 9, 9},   {"2X2", false, 9, 9},     {"", false, 9, 9},       {nullptr, false, 9, 9},
  };
  for (const auto& c : cases) {
    // A null mode removes the feature, because the mode of the row before would otherwise still be
    // readable.
    if (c.mode != nullptr) mgr.values["PosterMode"] = c.mode;
    else mgr.values.erase("PosterMode");
    // Neither 9 occurs as a parsed count, so the rows that fail also prove that the outputs are
    // left alone.
    WORD columns = 9, rows = 9;
    EXPECT_EQ(GetPosterTiles(&mgr, &columns, &rows), c.result) << (c.mode ? c.mode : "(unreadable)");
    EXPECT_EQ(columns, c.columns);
    EXPECT_EQ(rows, c.rows);
  }
}

// Each ratio is taken in thousandths, raised by 5 and divided by 10, dropping the rest; the
// smaller one counts, so the page fits both ways. For A5 onto A4 the width gives 198000 / 138000,
// 1434 + 5, hence 143, and the length 1450 + 5, hence 145. The result is 143.
TEST_F(PaperTest, FitScaleIsTheSmallerRatioOfThePrintableAreas) {
  mgr.values["PDLKind"] = "PS";  // the imageable areas as they stand
  struct Case {
    const char* document;
    const char* output;
    int32_t percent;
  };
  const Case cases[] = {
      // Width 690 + 5 -> 69; length 696.86 + 5 -> 70.
      {"Doc200x287", "Out138x200", 69},
      {"A4", "A4", 100},
      {"A5", "A5", 100},
      {"A5", "A4", 143},
      {"A4", "A5", 69},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComputeFitScalePercent(&mgr, c.document, c.output), c.percent) << c.document << " -> " << c.output;
  }
  mgr.values["Margins"] = "Standard";
  mgr.values["PDLKind"] = "KOVA";
  EXPECT_EQ(ComputeFitScalePercent(&mgr, "A4", "A4"), 100);
  // The document keyword resolves to the current paper A4, so this has to match the line above.
  EXPECT_EQ(ComputeFitScalePercent(&mgr, "SameAsPaperSize", "A4"), 100);
}

// Zero is the answer for any scale that cannot be worked out, so a caller has to treat it as a
// failure and not as a percentage.
TEST_F(PaperTest, FitScaleOfAnAreaThatCannotBeWorkedOutIsZero) {
  // No measures at all: a document area of 0 x 0 must not be divided by.
  EXPECT_EQ(ComputeFitScalePercent(&mgr, "Unknown", "A4"), 0);
  EXPECT_EQ(ComputeFitScalePercent(&mgr, "A4", "Unknown"), 0);
  // Margins larger than the paper.
  Add({"Negative", 10000, 10000, 8000, 8000, 8000, 8000});
  mgr.values["PDLKind"] = "PS";
  // Its printable width is 10000 - 8000 - 8000 = -6000. A negative area is refused as the document
  // and, on the next line, as the output.
  EXPECT_EQ(ComputeFitScalePercent(&mgr, "Negative", "A4"), 0);
  EXPECT_EQ(ComputeFitScalePercent(&mgr, "A4", "Negative"), 0);
  // A ratio no percentage can hold.
  Add({"Dot", 2, 2, 0, 1, 0, 1});
  Add({"Huge", 2000000000, 2000000000, 0, 0, 0, 0});
  // The document area is 1 x 1 micrometre and the output 2000000000 each way, so the percentage
  // would be 200000000000, too large for int32_t.
  EXPECT_EQ(ComputeFitScalePercent(&mgr, "Dot", "Huge"), 0);
  EXPECT_EQ(ComputeFitScalePercent(nullptr, "A4", "A4"), 0);
  int32_t w = 0, l = 0;
  // A missing output pointer for either measure makes the area calls fail.
  EXPECT_FALSE(GetDocumentPrintableSize(&mgr, "A4", nullptr, &l));
  EXPECT_FALSE(GetOutputPrintableSize(&mgr, "A4", &w, nullptr));
}

TEST_F(PaperTest, FeatureTest) {
  EXPECT_TRUE(IsFeatureSetTo(&mgr, "PaperSize", "A4"));
  EXPECT_FALSE(IsFeatureSetTo(&mgr, "PaperSize", "A5"));
  // A feature that cannot be read compares equal to an empty text, so a test against "" does not
  // show that the feature exists.
  EXPECT_TRUE(IsFeatureSetTo(&mgr, "Missing", ""));
  // A null manager gives false before any comparison of values.
  EXPECT_FALSE(IsFeatureSetTo(nullptr, "PaperSize", "A4"));
}

class RegionalPaper : public qvtest::FreshMachine {};

// The locale is given here as a decimal identifier, and the record found must carry the country
// code that belongs to it: "1033" leads to 1 and "1028" to 886. The lookup is repeated after each
// change of locale, so it has to follow the current setting.
TEST_F(RegionalPaper, TheUsersCountryChoosesItsRecord) {
  struct Case {
    const char* locale;
    DWORD country;
    const char* paperSystem;
    const char* size16K;
  };
  const Case cases[] = {
      {"1033", 1, "Inch", "Taiwan"},   {"1031", 49, "Legal13", "Taiwan"}, {"2057", 44, "Legal13", "Taiwan"},
      {"1046", 55, "Legal", "Taiwan"}, {"1041", 81, "Mm", "Taiwan"},      {"1042", 82, "Kai", "Taiwan"},
      {"2052", 86, "Kai", "GCO"},      {"1028", 886, "Kai", "Taiwan"},
  };
  for (const auto& c : cases) {
    qvplat::SetMachineSetting("locale", c.locale);
    const RegionalPaperEntry* entry = FindRegionalPaperEntry();
    // Ends the test when no record is found, since the next lines dereference the pointer.
    ASSERT_NE(entry, nullptr) << c.locale;
    EXPECT_EQ(entry->countryCode, c.country);
    EXPECT_STREQ(entry->paperSystem, c.paperSystem) << c.locale;
    EXPECT_STREQ(entry->size16K, c.size16K) << c.locale;
  }
}

// The comparison is strict, so a country entered twice fails as well as one out of order. A new
// record has to go in at the place its code calls for.
TEST(RegionalPaperTable, StandsInAscendingOrderOfCountry) {
  // Starts at 1 because each record is compared with the one before it.
  for (size_t i = 1; i < RegionalPaperTable.size(); ++i) {
    EXPECT_LT(RegionalPaperTable[i - 1].countryCode, RegionalPaperTable[i].countryCode) << i;
  }
}

}  // namespace
}  // namespace Kzpf
