// Where a logical page lands on its side, and the arithmetic of booklets.
#include <gtest/gtest.h>

#include <array>

#include "Placement.h"

namespace kzrtest {
namespace {

using namespace kzr;
using Matrix = std::array<float, 6>;

// A 1000 x 2000 dot page on the same sheet: printable 900 x 1800 with
// margins of 50 across and 100 down, one page per side (y measured up from
// the bottom edges).
PlacementParams OnePage() {
  PlacementParams p{};
  p.extentX = 1000, p.extentY = 2000;
  p.printLeft = 50, p.printRight = 950, p.printBottom = 100, p.printTop = 1900;
  p.sheetX = 1000, p.sheetY = 2000;
  p.usableLeft = 50, p.usableRight = 950, p.usableY0 = 100, p.usableY1 = 1900;
  p.areaLeft = 50, p.areaRight = 50, p.areaTop = 100, p.areaBottom = 100;
  p.nup = 1, p.columns = 1, p.rows = 1;
  return p;
}

Matrix Place(const PlacementParams& p, uint32_t cell = 1, uint32_t side = 1, CellRect* rect = nullptr) {
  Matrix m{};
  EXPECT_EQ(PlaceCell(m.data(), p, cell, side, rect), 0);
  return m;
}

TEST(PlacementTest, MatricesComposeFirstThenSecond) {
  float m[6] = {0, 1, -1, 0, 10, 20};  // a quarter turn, then moved
  const float n[6] = {2, 0, 0, 3, 5, 7};
  MultiplyMatrix(m, n);
  EXPECT_EQ((Matrix{m[0], m[1], m[2], m[3], m[4], m[5]}), (Matrix{0, 3, -2, 0, 25, 67}));
  TranslateMatrix(m, 1, 1);  // in the matrix's own axes
  EXPECT_EQ(m[4], 23);
  EXPECT_EQ(m[5], 70);
}

TEST(PlacementTest, ReadingOrdersOfAGrid) {
  const struct {
    uint32_t order;
    std::array<std::array<uint32_t, 2>, 4> cells;
  } cases[] = {
      {0, {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}}},
      {1, {{{0, 0}, {0, 1}, {1, 0}, {1, 1}}}},
      {2, {{{1, 0}, {0, 0}, {1, 1}, {0, 1}}}},
      {4, {{{0, 1}, {1, 1}, {0, 0}, {1, 0}}}},
      {7, {{{1, 1}, {1, 0}, {0, 1}, {0, 0}}}},
  };
  for (const auto& c : cases)
    for (uint32_t k = 0; k < 4; ++k) {
      uint32_t column = 9, row = 9;
      ImageOrder(2, 2, c.order, k, &column, &row);
      EXPECT_EQ((std::array<uint32_t, 2>{column, row}), c.cells[k]) << "order " << c.order << " index " << k;
    }
}

TEST(PlacementTest, OnePageOnItsOwnSheet) {
  CellRect rect{};
  // The printable box onto the usable box, which is the same one.
  EXPECT_EQ(Place(OnePage(), 1, 1, &rect), (Matrix{1, 0, 0, 1, 0, 0}));
  // The rectangle's y values are measured down from the sheet's top.
  EXPECT_EQ(rect.left, 50);
  EXPECT_EQ(rect.right, 950);
  EXPECT_EQ(rect.y0, 1900);
  EXPECT_EQ(rect.y1, 100);
}

TEST(PlacementTest, TurnedHalfWayAboutThePrintableBox) {
  PlacementParams p = OnePage();
  p.turn180 = 2;  // portrait paper
  EXPECT_EQ(Place(p), (Matrix{-1, 0, 0, -1, 1000, 2000}));
  p.turn180 = 1;  // landscape paper only
  EXPECT_EQ(Place(p), (Matrix{1, 0, 0, 1, 0, 0}));
}

TEST(PlacementTest, ZoomScalesOnceAndAlignmentFollowsTheBackSide) {
  PlacementParams p = OnePage();
  p.zoomOn = 1, p.zoomPercent = 50;
  EXPECT_EQ(FitScale(p), 0.5f);
  EXPECT_EQ(CellScale(p, CellRectangle(p, 0, 0)), 1.0f);
  // Without alignment the half-size page keeps the usable box's top-left
  // corner; alignment 1 takes it to the top-right one, 2 to the bottom-right.
  EXPECT_EQ(Place(p), (Matrix{0.5f, 0, 0, 0.5f, 25, 950}));
  p.alignment = 1;
  EXPECT_EQ(Place(p), (Matrix{0.5f, 0, 0, 0.5f, 475, 950}));
  // Binding 1 turns alignment 1 into 2 on back sides of duplex jobs.
  p.duplexBinding = 1;
  EXPECT_EQ(SideAlignment(p, 2), 2u);
  EXPECT_EQ(Place(p, 1, 2), (Matrix{0.5f, 0, 0, 0.5f, 475, 50}));
  EXPECT_EQ(Place(p, 1, 3), (Matrix{0.5f, 0, 0, 0.5f, 475, 950}));
  p.duplexBinding = 2;  // 0<->1, 2<->3 without a rotated sheet
  EXPECT_EQ(SideAlignment(p, 2), 0u);
  p.alignment = 4;
  EXPECT_EQ(SideAlignment(p, 2), 4u);
}

TEST(PlacementTest, ImageShiftMovesTheUsableBoxAndFlipsOnBackSides) {
  PlacementParams p = OnePage();
  p.shiftEdge = 1, p.shiftFirst = 200, p.shiftSecond = 200;
  CellRect rect{};
  EXPECT_EQ(Place(p, 1, 1, &rect), (Matrix{1, 0, 0, 1, 150, 0}));
  EXPECT_EQ(rect.left, 200);
  // Binding 2 shifts the back side towards the other edge.
  p.duplexBinding = 2;
  EXPECT_EQ(Place(p, 1, 2, &rect), (Matrix{1, 0, 0, 1, -150, 0}));
  EXPECT_EQ(rect.right, 800);
  // Keeping the opposite edge narrows the box instead of moving it.
  p.keepOppositeEdge = 1;
  PlacementParams shifted = p;
  ImageShiftAdjust(&shifted, 1);
  EXPECT_EQ(shifted.usableLeft, 200);
  EXPECT_EQ(shifted.usableRight, 950);
}

TEST(PlacementTest, TheExtraShiftMovesThePageAcrossAndDownTheSheet) {
  PlacementParams p = OnePage();
  p.extraShift = 1, p.extraAcross = 30, p.extraDown = 40;
  // Upward coordinates: down the sheet is -y.
  EXPECT_EQ(Place(p), (Matrix{1, 0, 0, 1, 30, -40}));
}

TEST(PlacementTest, TwoUpOnARotatedSheet) {
  PlacementParams p = OnePage();
  p.nup = 2, p.rows = 2, p.sheetRotated = 1, p.nupRotates = 1;
  // No order reads as the regular one: the lower cell first, the left one
  // once the sheet is turned to read its pages.
  EXPECT_EQ(CellImageOrder(p), 1u);
  p.nupOrder = 2;  // converse: the upper cell first
  EXPECT_EQ(CellImageOrder(p), 5u);
  EXPECT_FLOAT_EQ(FitScale(p), 0.70710675f);
  CellRect rect{};
  const Matrix first = Place(p, 1, 1, &rect);
  EXPECT_EQ(rect.y0, 1000);  // the upper cell, down from the sheet's top
  EXPECT_EQ(rect.y1, 100);
  // Scaled once: the 1800-dot page height across the 900-dot cell.
  const float s = 0.5f;
  EXPECT_FLOAT_EQ(first[0], 0);
  EXPECT_FLOAT_EQ(first[1], s);
  EXPECT_FLOAT_EQ(first[2], -s);
  EXPECT_FLOAT_EQ(first[4], 1900 * s + 50);
  // Turned a quarter with its top along the cell's left side: the page's
  // top-left corner at the cell's lower left, its bottom-left corner across.
  auto at = [&first](float x, float y) {
    return std::array<float, 2>{first[0] * x + first[2] * y + first[4], first[1] * x + first[3] * y + first[5]};
  };
  EXPECT_NEAR(at(50, 1900)[0], 50, 1e-3);
  EXPECT_NEAR(at(50, 1900)[1], 1000, 1e-3);
  EXPECT_NEAR(at(50, 100)[0], 50 + 1800 * s, 1e-2);
  EXPECT_NEAR(at(950, 1900)[1], 1000 + 900 * s, 1e-2);
  // Cell numbers wrap around the grid: 3 is cell 1 again.
  EXPECT_EQ(Place(p, 3), first);
  EXPECT_NE(Place(p, 2), first);
}

TEST(PlacementTest, APageLargerThanItsSheetIsScaledOnce) {
  // The page as before on a sheet of half its height and width: it fits at
  // one half, and the printable box then fills the usable one.
  PlacementParams p = OnePage();
  p.sheetX = 500, p.sheetY = 1000;
  p.usableLeft = 25, p.usableRight = 475, p.usableY0 = 50, p.usableY1 = 950;
  EXPECT_FLOAT_EQ(FitScale(p), 0.5f);
  const Matrix m = Place(p);
  EXPECT_FLOAT_EQ(m[0], 0.5f);
  EXPECT_FLOAT_EQ(m[3], 0.5f);
  auto at = [&m](float x, float y) { return std::array<float, 2>{m[0] * x + m[4], m[3] * y + m[5]}; };
  EXPECT_NEAR(at(50, 100)[0], 25, 1e-3);
  EXPECT_NEAR(at(950, 1900)[0], 475, 1e-3);
  EXPECT_NEAR(at(950, 1900)[1] - at(50, 100)[1], 900, 1e-3);
}

TEST(PlacementTest, CellNumbersBeyondTheGridWrap) {
  PlacementParams p = OnePage();
  p.nup = 4, p.columns = 2, p.rows = 2;
  EXPECT_EQ(Place(p, 6), Place(p, 2));
  EXPECT_NE(Place(p, 6), Place(p, 1));
}

TEST(PlacementTest, LandscapeAlignmentOfBookletCells) {
  EXPECT_EQ(LandscapeAlignment(1, 1, 0), 3u);
  EXPECT_EQ(LandscapeAlignment(1, 0, 0), 1u);
  EXPECT_EQ(LandscapeAlignment(3, 0, 3), 2u);
  EXPECT_EQ(LandscapeAlignment(1, 0, 4), 4u);
  EXPECT_EQ(LandscapeAlignment(2, 0, 3), 3u);
  EXPECT_EQ(LandscapeAlignment(2, 0, 9), 4u);
}

TEST(BookletTest, SubsetsSplitTheSheetsEvenly) {
  EXPECT_EQ(BookletSubsets(10, 0, 2, nullptr), 2);
  BookletSubset s[2] = {};
  ASSERT_EQ(BookletSubsets(10, 0, 2, s), 0);
  EXPECT_EQ(s[0].first, 0);
  EXPECT_EQ(s[0].last, 7);
  EXPECT_EQ(s[1].first, 8);
  EXPECT_EQ(s[1].last, 9);  // clamped from 11
  ASSERT_EQ(BookletSubsets(10, 1, 2, s), 0);
  EXPECT_EQ(s[1].last, 7);
  EXPECT_EQ(s[0].first, 8);
  EXPECT_EQ(BookletSubsets(10, 0, 0, s), -1);
  EXPECT_EQ(BookletSubsets(0, 0, 2, nullptr), 0);
}

TEST(BookletTest, SidesAndSlots) {
  EXPECT_EQ(BookletSides(0, 9, 1), 7);
  EXPECT_EQ(BookletSides(0, 9, 0), 6);
  EXPECT_EQ(BookletSides(8, 9, 1), 2);
  // Pages 0-3 on one sheet: g = 2 sides.
  EXPECT_EQ(BookletSlot(0, 3, 0, 0, 0, 0, 0), 2);
  EXPECT_EQ(BookletSlot(0, 3, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(BookletSlot(0, 3, 1, 0, 0, 1, 0), 2);
  EXPECT_EQ(BookletSlot(0, 3, 0, 0, 1, 1, 0), 3);
  // A slot past the last page is blank.
  EXPECT_EQ(BookletSlot(0, 2, 0, 0, 1, 1, 0), kBlankSlot);
  EXPECT_EQ(BookletSlot(0, 1, 0, 0, 0, 0, 0), kBlankSlot);
}

}  // namespace
}  // namespace kzrtest
