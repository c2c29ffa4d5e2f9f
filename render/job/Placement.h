// Where a logical page lands on the physical side: one affine matrix that
// moves the page into its N-up cell, scales it to fit (or by the zoom),
// turns it by a quarter when page and paper differ in orientation, applies
// the image shift and the alignment inside the cell and, for some back
// sides, turns it by 180 degrees. Also the arithmetic of booklets: how the
// pages split into sheet subsets and which page goes into which slot.
//
// Pure computation over plain numbers in device dots; a matrix is six
// floats (a, b, c, d, tx, ty) mapping (x, y) to (a x + c y + tx, b x + d y + ty).
#pragma once

#include <cstdint>

namespace kzr {

// m becomes the product that applies m first and then n.
void MultiplyMatrix(float m[6], const float n[6]);
// A translation given in m's own axes.
void TranslateMatrix(float m[6], float x, float y);

// A cell on the sheet, in dots; y grows up the sheet, y0 is the lower edge
// (PlaceCell hands it out measured down from the sheet's top).
struct CellRect {
  float left, y1, right, y0;
};
static_assert(sizeof(CellRect) == 16);

// The numbers one placement is computed from, in dots. The placement works
// in upward coordinates: y measured up from the bottom edge of the page (and
// of the sheet), the drawing's own downward y being flipped on the way in and
// out (ComposePlacementMatrix). The printable box of the logical page is
// (left, bottom, right, top) with width right - left and height top - bottom;
// the usable box of the sheet is left, right, y0 (its bottom edge) and y1 (its
// top edge), rows of cells counted up from y0.
struct PlacementParams {
  float extentX, extentY;
  float printLeft, printBottom, printRight, printTop;
  float sheetX, sheetY;
  float usableLeft, usableY1, usableRight, usableY0;
  float areaLeft, areaRight, areaTop, areaBottom;  // image-area margins
  uint32_t turn180;                                // 0 none, 1 landscape paper, 2 portrait paper, 3 always
  uint32_t zoomOn;
  float zoomPercent;
  uint32_t freeScale;
  float scaleAcross, scaleDown;                    // 10000 = 1:1
  uint32_t paperLandscape, documentLandscape, nupRotates, sheetRotated;
  uint32_t duplexBinding;                          // 0 simplex, 1 or 2
  uint32_t shiftEdge;                              // 0 none, 1-4
  float shiftFirst, shiftSecond;                   // simplex and front sides; back sides
  uint32_t keepOppositeEdge;
  float gutter;
  uint32_t nupOrder, nup, columns, rows;
  uint32_t alignment;                              // 0 none, 1-4
  uint32_t extraShift;
  float extraAcross, extraDown;
};

// (column, row) of the k-th cell (from 0) of a columns x rows grid in reading order 0-7.
void ImageOrder(uint32_t columns, uint32_t rows, uint32_t order, uint32_t k, uint32_t* column, uint32_t* row);
CellRect CellRectangle(const PlacementParams& p, uint32_t column, uint32_t row);
float FitScale(const PlacementParams& p);
float CellScale(const PlacementParams& p, const CellRect& cell);
// The reading order of the cells for the job's N, sheet rotation and N-up order.
uint32_t CellImageOrder(const PlacementParams& p);
// Moves the usable box for the image shift of side `side` (1-based).
void ImageShiftAdjust(PlacementParams* p, uint32_t side);
// The alignment code after the remapping of duplex back sides.
uint32_t SideAlignment(const PlacementParams& p, uint32_t side);
void AlignMatrix(const PlacementParams& p, uint32_t side, float scale, float cellScale, float out[6]);
// cellScale out: the scale of the cell (for the alignment).
void CellMatrix(const PlacementParams& p, uint32_t cellNumber, float fitScale, float out[6], CellRect* cell,
                float* cellScale);
// Cell number 1-32, side number 1 or 2; the rectangle's y values measured from the sheet's bottom.
int PlaceCell(float matrix[6], const PlacementParams& params, uint32_t cellNumber, uint32_t side, CellRect* rect);
// The alignment of a booklet N-up cell by the logical page's index.
uint32_t LandscapeAlignment(uint32_t index, uint32_t sheetRotated, uint32_t code);

// ---- Booklets -------------------------------------------------------------------------------------
struct BookletSubset {
  uint16_t first, last;
};
static_assert(sizeof(BookletSubset) == 4);
inline constexpr uint16_t kBlankSlot = 0xFF9C;
// The number of subsets when entries is null, else fills them and answers 0.
int BookletSubsets(uint32_t totalPages, int reverse, uint32_t sheetsPerSubset, BookletSubset* entries);
uint16_t BookletSides(uint16_t first, uint16_t last, int firstSheetSingle);
uint16_t BookletSlot(uint16_t first, uint16_t last, uint16_t index, int frontRule, int sideRule, int sideFlag,
                     int firstSheetSingle);

}  // namespace kzr
