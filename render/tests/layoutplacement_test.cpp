// The placement of logical pages from the evaluated layout and the paper
// geometry records.
#include <gtest/gtest.h>

#include <array>

#include "LayoutPlacement.h"

namespace kzrtest {
namespace {

using namespace kzr;

// Checks how a logical page is mapped onto a sheet by passing hand-built records straight to the
// placement functions, with no job or printer involved. The two builders supply the paper and the
// layout, and a test changes its own copy of the layout for another case. Paper sizes are in
// tenths of a millimetre and results in dots, so at 600 dpi a width of 2100 becomes 2100 * 600 /
// 254, about 4960.6.
PaperGeometryRecord A4() {
  PaperGeometryRecord g{};
  g.paperCode = 9, g.width = 2100, g.height = 2970, g.printWidth = 2017, g.printHeight = 2860;
  g.leftMargin = 42, g.topMargin = 55;
  g.areaLeft = 42, g.areaRight = 41, g.areaTop = 55, g.areaBottom = 55;
  g.fits = 1;
  return g;
}

// Two-up gets one column of two rows on a turned sheet; any other count keeps a 1 by 1 grid.
EvaluatedLayout Layout(uint16_t nup = 1) {
  EvaluatedLayout l{};
  l.resolutionAcross = l.resolutionDown = 600;
  l.zoomPercent = 100;
  l.scaleAcross = l.scaleDown = 10000;
  l.nup = nup;
  l.gridAcross = 1, l.gridDown = nup == 2 ? 2 : 1;
  l.nupRotates = nup == 2;
  l.sheetRotated = nup == 2;
  return l;
}

TEST(LayoutPlacementTest, TheParametersInDots) {
  PlacementParams p = BuildPlacementParams(Layout(), A4(), A4());
  EXPECT_FLOAT_EQ(p.extentX, 2100 * 600 / 254.0f);
  EXPECT_FLOAT_EQ(p.printLeft, 42 * 600 / 254.0f);
  EXPECT_FLOAT_EQ(p.printBottom, 2970 * 600 / 254.0f - (55 + 2860) * 600 / 254.0f);  // measured up
  EXPECT_FLOAT_EQ(p.usableRight, (42 + 2017) * 600 / 254.0f);
  EXPECT_EQ(p.columns, 1u);
  // Landscape paper exchanges the logical page's axes, not the sheet's.
  EvaluatedLayout l = Layout();
  l.paperOrientation = 1;
  p = BuildPlacementParams(l, A4(), A4());
  EXPECT_FLOAT_EQ(p.extentX, 2970 * 600 / 254.0f);
  EXPECT_FLOAT_EQ(p.printRight, (55 + 2860) * 600 / 254.0f);
  EXPECT_FLOAT_EQ(p.sheetX, 2100 * 600 / 254.0f);
  EXPECT_EQ(p.paperLandscape, 1u);
}

TEST(LayoutPlacementTest, CellsAndSidesOutOfRangeFail) {
  float m[6];
  int32_t rect[4];
  EXPECT_EQ(NupPlacementFrom(Layout(), A4(), A4(), {32, 0, 0, 0}, m), -1);
  EXPECT_EQ(NupPlacementFrom(Layout(), A4(), A4(), {0, 2, 0, 0}, m), -1);
  // The limits are fixed, not taken from the layout's grid: cell 31 passes even though this layout
  // is one-up.
  EXPECT_EQ(NupPlacementFrom(Layout(), A4(), A4(), {31, 1, 0, 0}, m), 0);
  EXPECT_EQ(NupCellRectangleFrom(Layout(), A4(), A4(), 32, 0, rect), -1);
}

TEST(LayoutPlacementTest, TwoUpCellsShareTheUsableArea) {
  int32_t first[4], second[4];
  ASSERT_EQ(NupCellRectangleFrom(Layout(2), A4(), A4(), 0, 0, first), 0);
  ASSERT_EQ(NupCellRectangleFrom(Layout(2), A4(), A4(), 1, 0, second), 0);
  EXPECT_EQ(first[0], second[0]);
  EXPECT_EQ(first[2], second[2]);
  // The first page in the lower half (the left one as the turned sheet is read).
  EXPECT_EQ(second[3], first[1]);  // one ends where the other starts
  // Edges are cut to whole dots, not rounded: 129.9 gives 129 here, and 6885.8 gives 6885 below.
  EXPECT_EQ(second[1], static_cast<int32_t>(55 * 600 / 254.0f));
  EXPECT_EQ(first[3], static_cast<int32_t>((55 + 2860) * 600 / 254.0f));
}

TEST(LayoutPlacementTest, ManualDuplexTurnsTheBackOfTheSheet) {
  EvaluatedLayout l = Layout();
  l.duplexBinding = 2;
  std::array<float, 6> front{}, back{}, plain{};
  ASSERT_EQ(NupPlacementFrom(l, A4(), A4(), {0, 1, 0, 0}, plain.data()), 0);
  ASSERT_EQ(NupPlacementFrom(l, A4(), A4(), {0, 0, 1, 0}, front.data()), 0);
  ASSERT_EQ(NupPlacementFrom(l, A4(), A4(), {0, 1, 1, 0}, back.data()), 0);
  const float x = 2100 * 600 / 254.0f, y = 2970 * 600 / 254.0f;
  // A half turn of the sheet sends x to 4960.6 - x and y to 7015.7 - y, so the four linear terms
  // change sign and each offset is subtracted from the sheet's extent.
  const std::array<float, 6> turned = {-plain[0], -plain[1], -plain[2], -plain[3], x - plain[4], y - plain[5]};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(back[i], turned[i]) << i;
  // From the bypass tray the other binding turns.
  ASSERT_EQ(NupPlacementFrom(l, A4(), A4(), {0, 1, 1, 1}, back.data()), 0);
  EXPECT_EQ(back, plain);
  l.duplexBinding = 1;
  ASSERT_EQ(NupPlacementFrom(l, A4(), A4(), {0, 1, 1, 1}, back.data()), 0);
  EXPECT_FLOAT_EQ(back[0], -plain[0]);
}

}  // namespace
}  // namespace kzrtest
