// The page and paper geometry records, the custom-size check and the paper
// source of each side.
#include <gtest/gtest.h>

#include <cstring>

#include "PaperGeometry.h"

namespace kzrtest {
namespace {

using namespace kzr;

// A4 portrait in 1/18432 inch: 2100 x 2970 tenths of a millimetre,
// printable 2017 x 2860.
PaperInputs A4() {
  // A size in tenths of a millimetre is value * 254 / 18432: 152391 gives 2100, and the printable
  // width 149391 - 3000 = 146391 gives 2017.
  PaperInputs in{};
  in.width = 152391, in.height = 215524;
  in.left = 3000, in.right = 149391, in.top = 4000, in.bottom = 211524;
  in.paperCode = 9;
  in.hasDocumentPaper = 1;
  in.deviceWidth = in.width, in.deviceHeight = in.height;
  in.deviceLeft = in.left, in.deviceRight = in.right, in.deviceTop = in.top, in.deviceBottom = in.bottom;
  in.orientation = 1;
  in.devicePaperCode = 9;
  in.formatVersion = 512;
  return in;
}

// The record comes back even when the call fails, so a test can check what was filled before the
// error. Starting at -1 makes a landscape output that was not written differ from 0 and 1.
PaperGeometryRecord Page(const PaperInputs& in, int expected = 0, int* landscape = nullptr) {
  PaperGeometryRecord g{};
  int l = -1, user = -1;
  EXPECT_EQ(ComputePageGeometryRecord(in, &g, &l, &user), expected);
  if (landscape) *landscape = l;
  return g;
}

TEST(PaperGeometryTest, TheRecordsLayoutIsLittleEndianSixteenBitFields) {
  PaperGeometryRecord g = Page(A4());
  // Low byte first: 0x34, 0x08 is 0x0834 = 2100. The side margins differ, 42 and 41, and with the
  // printable 2017 they add up to 2100. Comparing raw bytes catches a moved or resized field that
  // checks by name would miss.
  const uint8_t expected[32] = {9, 0,    0x34, 0x08, 0x9A, 0x0B, 0xE1, 0x07, 0x2C, 0x0B, 42, 0, 55, 0, 0, 0,
                                0, 0,    42,   0,    41,   0,    55,   0,    55,   0,    0,  0, 1,  0, 0, 0};
  EXPECT_EQ(std::memcmp(&g, expected, sizeof(expected)), 0);
}

TEST(PaperGeometryTest, LandscapeAndTheOrientationParameter) {
  PaperInputs in = A4();
  // The record turns with this flag, so printHeight takes the portrait printable width, 2017. The
  // landscape output follows in.orientation instead: 1 gives 0, 2 gives 1.
  in.landscape = 1;
  int landscape = 0;
  PaperGeometryRecord g = Page(in, 0, &landscape);
  EXPECT_EQ(g.width, 2970);
  EXPECT_EQ(g.printHeight, 2017);
  EXPECT_EQ(landscape, 0);  // parameter 7 says portrait
  in.orientation = 2;
  Page(in, 0, &landscape);
  EXPECT_EQ(landscape, 1);
  // Any other value fails, after the record was filled.
  in.orientation = 3;
  g = Page(in, -1);
  EXPECT_EQ(g.width, 2970);
  EXPECT_EQ(g.fits, 1u);
}

TEST(PaperGeometryTest, EdgeToEdgeExceptForUserDefinedPaper) {
  PaperInputs in = A4();
  in.edgeToEdge = 1;
  PaperGeometryRecord g = Page(in);
  EXPECT_EQ(g.leftMargin, 0);
  EXPECT_EQ(g.topMargin, 0);
  EXPECT_EQ(g.printWidth, 2100);
  EXPECT_EQ(g.printHeight, 2970);
  EXPECT_EQ(g.areaRight, 0);
  // devicePaperCode stays 9, so it is paperCode alone that brings the margins back while
  // edgeToEdge is still set.
  in.paperCode = 256;
  g = Page(in);
  EXPECT_EQ(g.leftMargin, 42);
  EXPECT_EQ(g.printWidth, 2017);
}

TEST(PaperGeometryTest, DeviceImageAreaMarginsOnlyWhenTheyLeaveAnArea) {
  PaperInputs in = A4();
  in.deviceAreaMargins = 1;
  // Left and right together take 1000 + 1200 = 2200 of a 2100 wide sheet, so the page's own 42 and
  // 41 stand. With 100 on the right, 1000 remain and the device margins count.
  in.areaMargins[0] = 1000, in.areaMargins[1] = 1200, in.areaMargins[2] = 10, in.areaMargins[3] = 10;
  PaperGeometryRecord g = Page(in);
  EXPECT_EQ(g.areaLeft, 42);
  EXPECT_EQ(g.areaRight, 41);
  in.areaMargins[1] = 100;
  g = Page(in);
  EXPECT_EQ(g.areaLeft, 1000);
  EXPECT_EQ(g.areaRight, 100);
  EXPECT_EQ(g.areaTop, 10);
}

TEST(PaperGeometryTest, UserSizeMark) {
  PaperInputs in = A4();
  in.resource.present = 1;
  in.resource.mediaSize = 0xFF, in.resource.mediaSizeHigh = 0xFF;
  PaperGeometryRecord g{};
  int landscape = 0, user = 0;
  ComputePageGeometryRecord(in, &g, &landscape, &user);
  EXPECT_EQ(user, 1);
  // Both bytes must be 0xFF. The output still holds 1 from the first call, so this one has to
  // write the 0 itself.
  in.resource.mediaSizeHigh = 0;
  ComputePageGeometryRecord(in, &g, &landscape, &user);
  EXPECT_EQ(user, 0);
}

TEST(PaperGeometryTest, PhysicalPaperAndItsLimits) {
  PaperInputs in = A4();
  in.resource.present = 1;
  in.resource.minWidth = 1000, in.resource.maxWidth = 2200, in.resource.minHeight = 1000,
  in.resource.maxHeight = 3000;
  // The paper is 2100 wide. Limit 0 reports no fit even below a maximum of 2200, limit 2 compares
  // (2100 is over 2000), and limit 7 reports a fit whatever the maximum. The 77 set before each
  // call shows whether the flag was written at all.
  const struct {
    uint8_t limit;
    uint32_t version;
    uint16_t maxWidth;
    uint32_t fits;
  } cases[] = {
      {0, 512, 2200, 0}, {2, 512, 2200, 1}, {2, 512, 2000, 0}, {7, 512, 2000, 1},
      {0, 511, 2200, 77},  // older device data leaves the flag as it was
  };
  for (const auto& c : cases) {
    in.resource.limit = c.limit, in.formatVersion = c.version, in.resource.maxWidth = c.maxWidth;
    PaperGeometryRecord g{};
    g.fits = 77;
    ASSERT_EQ(ComputePaperGeometryRecord(in, &g), 0);
    EXPECT_EQ(g.fits, c.fits) << int(c.limit) << " " << c.version << " " << c.maxWidth;
    EXPECT_EQ(g.areaLeft, 42);
    EXPECT_EQ(g.areaRight, 42);  // the left margin on both sides
    EXPECT_EQ(g.areaBottom, 55);
  }
  PaperGeometryRecord g{};
  in.devicePaperCode = 267;  // the document paper's own code
  in.paperCode = 70;
  ComputePaperGeometryRecord(in, &g);
  EXPECT_EQ(g.paperCode, 70);
  in.edgeToEdge = 1;
  ComputePaperGeometryRecord(in, &g);
  EXPECT_EQ(g.printWidth, 2100);
  EXPECT_EQ(g.areaTop, 0);
}

TEST(PaperGeometryTest, CustomSizes) {
  PaperResourceFacts custom{};
  custom.present = 1;
  custom.mediaSize = 'Q';
  custom.sizePairs[0][0] = 1000, custom.sizePairs[1][0] = 2000;
  PaperResourceFacts fixed = custom;
  fixed.mediaSize = 2;
  fixed.sizePairs[1][0] = 1000;
  PaperResourceFacts wrong = custom;
  wrong.mediaSize = 2;
  PaperResourceFacts fixedCustom = fixed;
  fixedCustom.mediaSize = 'Q';
  // A4 gives size 2 and a zero extent even though that record's mediaSize is 'Q'. For 2159 x 2794
  // a 'Q' record passes the size on as the extent. A record of size 2 is accepted when its two
  // first size entries are equal (1000 and 1000) and fails when they differ, yet size and extent
  // are filled on that failure too.
  const struct {
    const PaperResourceFacts* record;
    uint16_t width, height;
    int result;
    uint8_t size;
    uint16_t extent[2];
  } cases[] = {
      {&custom, 2100, 2970, 0, 2, {0, 0}},
      {&custom, 2159, 2794, 0, 'Q', {2159, 2794}},
      {&fixed, 2159, 2794, 0, 2, {0, 0}},
      {&fixedCustom, 2159, 2794, 0, 'Q', {2159, 2794}},
      {&wrong, 2159, 2794, -1, 2, {2159, 2794}},
  };
  for (const auto& c : cases) {
    PaperGeometryRecord g{};
    g.width = c.width, g.height = c.height;
    uint8_t size = 0;
    uint16_t extent[2] = {9, 9};
    EXPECT_EQ(CheckCustomPaper(&g, c.record, &size, extent), c.result);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(extent[0], c.extent[0]);
    EXPECT_EQ(extent[1], c.extent[1]);
  }
  PaperResourceFacts none{};
  PaperGeometryRecord g{};
  uint8_t size = 0;
  uint16_t extent[2];
  EXPECT_EQ(CheckCustomPaper(&g, &none, &size, extent), -1);
  EXPECT_EQ(CheckCustomPaper(&g, nullptr, &size, extent), -1);
}

TEST(SheetSourceTest, FirstSheetFromItsOwnSource) {
  SheetSourceInputs in{};
  in.source = 15, in.alternateSource = 4, in.pagesPerSide = 1;
  // Simplex: the first side only, then the mode is over.
  SheetSourceState s{1, 7, 0, 0};
  // The state carries over from call to call, so the sides are asked in order. Side 0 takes 7 but
  // already stores 4 for the sheets that follow.
  EXPECT_EQ(SelectSheetSourceFrom(in, &s), 7);
  EXPECT_EQ(s.storedSource, 4);
  in.sideCounter = 1;
  EXPECT_EQ(SelectSheetSourceFrom(in, &s), 4);
  EXPECT_EQ(s.firstSheetMode, 0);
  // Duplex: both sides of the first sheet, unless it goes single-sided.
  in.duplex = 1, in.firstSourceDuplexAllowed = 1;
  // The simplex run ended with the mode at 0, so the state is set up anew.
  s = {1, 7, 0, 0};
  for (uint16_t side : {0, 1}) {
    in.sideCounter = side;
    EXPECT_EQ(SelectSheetSourceFrom(in, &s), 7) << side;
  }
  in.sideCounter = 2;
  EXPECT_EQ(SelectSheetSourceFrom(in, &s), 4);
  in.firstSourceDuplexAllowed = 0;
  s = {1, 7, 0, 0};
  in.sideCounter = 0;
  EXPECT_EQ(SelectSheetSourceFrom(in, &s), 7);
  EXPECT_EQ(s.firstSheetSingle, 1);
  in.sideCounter = 1;
  EXPECT_EQ(SelectSheetSourceFrom(in, &s), 4);
}

TEST(SheetSourceTest, SourcesThatCancelTheFirstSheetAndStoredSources) {
  SheetSourceInputs in{};
  in.source = 2, in.alternateSource = 4, in.pagesPerSide = 1;
  SheetSourceState s{3, 7, 0, 0};
  EXPECT_EQ(SelectSheetSourceFrom(in, &s), 2);  // a source other than 15 cancels the mode
  EXPECT_EQ(s.firstSheetMode, 0);
  in.sourceMode = 2, in.alternateSource = 258;
  s = {1, 7, 0, 0};
  EXPECT_EQ(SelectSheetSourceFrom(in, &s), 2);
  EXPECT_EQ(s.firstSheetMode, 0);
  // Booklets and N-up keep the job's first source.
  in.alternateSource = 5, in.booklet = 1;
  s = {0, 7, 0, 0};
  EXPECT_EQ(SelectSheetSourceFrom(in, &s), 5);
  // The changed input shows that the 5 comes from the state: side 0 stored it, and later sides
  // ignore the 6. The state must therefore not be reset between these calls.
  in.sideCounter = 1, in.alternateSource = 6;
  EXPECT_EQ(SelectSheetSourceFrom(in, &s), 5);
  in.booklet = 0, in.pagesPerSide = 2;
  EXPECT_EQ(SelectSheetSourceFrom(in, &s), 5);
}

}  // namespace
}  // namespace kzrtest
