/*
 * Builds the transform that puts a page into its cell on a sheet, and works out which pages share
 * the sides of a booklet. PlaceCell drives the first part on its own copy of the parameters: it
 * shifts the usable box, takes an overall fit, then multiplies in the cell matrix and the
 * alignment matrix, in that order because the alignment needs the scale the cell step returns.
 * Matrices are six floats acting on row vectors, and y grows upward. The booklet functions are
 * integer arithmetic and share nothing with the matrix code.
 */
#include "Placement.h"

#include <algorithm>
#include <utility>

namespace kzr {
namespace {

void Set(float m[6], float a, float b, float c, float d, float tx, float ty) {
  m[0] = a, m[1] = b, m[2] = c, m[3] = d, m[4] = tx, m[5] = ty;
}
float PrintWidth(const PlacementParams& p) { return p.printRight - p.printLeft; }
float PrintHeight(const PlacementParams& p) { return p.printTop - p.printBottom; }
float UsableWidth(const PlacementParams& p) { return p.usableRight - p.usableLeft; }
float UsableHeight(const PlacementParams& p) { return p.usableY1 - p.usableY0; }
// Sides count from 1 here, so an even number is the back of a sheet.
bool DuplexBack(const PlacementParams& p, uint32_t side) { return p.duplexBinding != 0 && side % 2 == 0; }

}  // namespace

// Sets m to m times n, so a point goes through the old m first and then n. The product is built in
// r because elements of m are still needed after the first result.
void MultiplyMatrix(float m[6], const float n[6]) {
  const float r[6] = {m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
                      m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
                      m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
  std::copy(r, r + 6, m);
}

// Puts the move in front of m, so x and y are in the coordinates m takes in and are scaled and
// turned by it.
void TranslateMatrix(float m[6], float x, float y) {
  m[4] += m[0] * x + m[2] * y;
  m[5] += m[1] * x + m[3] * y;
}

// The order acts as three flags: 1 fills columns first, 2 counts columns from the right, 4 counts
// rows from the far end. Row 0 is the lowest in CellRectangle, so orders 4 to 7 start at the top.
// With 3 columns, 2 rows, order 4 and k of 4 the result is column 1, row 0, the middle of the
// bottom row. k has to be below c times r, or the mirrored orders wrap round.
void ImageOrder(uint32_t c, uint32_t r, uint32_t order, uint32_t k, uint32_t* column, uint32_t* row) {
  if (c == 0) c = 1;
  if (r == 0) r = 1;
  uint32_t m = 0, o = 0;
  switch (order) {
    case 1: m = k / r, o = k % r; break;
    case 2: m = c - 1 - k % c, o = k / c; break;
    case 3: m = c - 1 - k / r, o = k % r; break;
    case 4: m = k % c, o = r - 1 - k / c; break;
    case 5: m = k / r, o = r - 1 - k % r; break;
    case 6: m = c - 1 - k % c, o = r - 1 - k / c; break;
    case 7: m = c - 1 - k / r, o = r - 1 - k % r; break;
    default: m = k % c, o = k / c; break;
  }
  *column = m;
  *row = o;
}

CellRect CellRectangle(const PlacementParams& p, uint32_t column, uint32_t row) {
  const float w = UsableWidth(p) / static_cast<float>(std::max(p.columns, 1u));
  const float h = UsableHeight(p) / static_cast<float>(std::max(p.rows, 1u));
  CellRect cell;
  cell.left = static_cast<float>(column) * w + p.usableLeft;
  cell.right = static_cast<float>(column + 1) * w + p.usableLeft;
  cell.y0 = static_cast<float>(row) * h + p.usableY0;
  cell.y1 = static_cast<float>(row + 1) * h + p.usableY0;
  return cell;
}

float FitScale(const PlacementParams& p) {
  if (p.zoomOn) return p.zoomPercent / 100.0f;
  const float a = p.paperLandscape ? PrintWidth(p) : PrintHeight(p);
  const float b = p.paperLandscape ? PrintHeight(p) : PrintWidth(p);
  const float w = UsableWidth(p), h = UsableHeight(p);
  if (!p.nupRotates) return std::min(h / a, w / b);
  // The factor is the square root of two. A 595 by 842 page on a usable box of the same size gives
  // 841.5 / 842 and 595.4 / 595, so about 1. For a plain fit CellMatrix divides this scale out
  // again.
  return std::min(w * 1.4142135f / a, h * 0.5f * 1.4142135f / b);
}

// Fits the unscaled printable box into the cell. Under zoom it returns 1, since FitScale has
// already supplied the whole scale.
float CellScale(const PlacementParams& p, const CellRect& cell) {
  if (p.zoomOn) return 1.0f;
  const float a = p.paperLandscape ? PrintWidth(p) : PrintHeight(p);
  const float b = p.paperLandscape ? PrintHeight(p) : PrintWidth(p);
  const float width = cell.right - cell.left, height = cell.y1 - cell.y0;
  // Two quarter turns cancel out, so a landscape document on a turned sheet is measured like a
  // portrait one on an upright sheet.
  const bool across = (p.documentLandscape != 0) != (p.sheetRotated != 0);
  const float c = across ? width : height, f = across ? height : width;
  return std::min(c / a, f / b);
}

// The results are ImageOrder codes. On a turned sheet the page's right points up the sheet and its
// foot points right, so one reading order needs two codes: across and then down is 4 upright, but
// 1 turned, climbing the first column before the next.
uint32_t CellImageOrder(const PlacementParams& p) {
  const uint32_t o = p.nupOrder;
  if (p.nup <= 1) return 4;
  if (p.nup == 2) {
    // No order given (0) reads as the regular one.
    const bool first = o == 0 || o == 1 || o == 3 || o == 4;
    return p.sheetRotated ? (first ? 1 : 5) : (first ? 5 : 1);
  }
  // Orders outside 3-6 name no reading for larger grids: they read as 3
  // does, across and then down the page as it stands upright.
  if (p.sheetRotated) {
    switch (o) {
      case 4: return 0;
      case 5: return 5;
      case 6: return 4;
      default: return 1;
    }
  }
  switch (o) {
    case 4: return 5;
    case 5: return 6;
    case 6: return 7;
    default: return 4;
  }
}

// The tables turn shiftEdge into 0 left, 1 bottom, 2 top or 3 right. Opposite edges add up to 3,
// which is why 3 - e changes sides on the back. This moves the usable box, so it has to run before
// the scales and cells are measured from it.
void ImageShiftAdjust(PlacementParams* p, uint32_t side) {
  static constexpr uint32_t kLandscape[5] = {0, 1, 2, 3, 0}, kPortrait[5] = {0, 0, 3, 1, 2};
  if (p->shiftEdge < 1 || p->shiftEdge > 4) return;
  uint32_t e = p->paperLandscape ? kLandscape[p->shiftEdge] : kPortrait[p->shiftEdge];
  float t = p->shiftFirst;
  if (DuplexBack(*p, side)) {
    const bool flip = (p->duplexBinding == 2 && (p->shiftEdge == 1 || p->shiftEdge == 2)) ||
                      (p->duplexBinding == 1 && (p->shiftEdge == 3 || p->shiftEdge == 4));
    if (flip) e = 3 - e;
    t = p->shiftSecond;
  }
  const bool keep = p->keepOppositeEdge != 0;
  // The vertical edges are measured down from the sheet's top: the top
  // margin and the bottom edge of the usable box.
  float top = p->sheetY - p->usableY1, bottom = p->sheetY - p->usableY0;
  switch (e) {
    case 0:
      // The shift is a minimum margin: a box already further in stays put. The right edge is moved
      // first because its step depends on the old left edge; with keep set the box narrows instead
      // of moving.
      if (t > p->usableLeft) {
        if (!keep) p->usableRight += t - p->usableLeft;
        p->usableLeft = t;
      }
      if (keep) p->usableRight -= p->gutter;
      break;
    case 1: {
      // The excess is how far the bottom margin falls short of t. With a sheet height of 842 and
      // bottom at 822 the margin is 20, so t of 50 gives 30 and bottom becomes 792.
      const float excess = t - p->sheetY + bottom;
      if (excess > 0) {
        bottom -= excess;
        if (!keep) top -= excess;
      }
      break;
    }
    case 2:
      if (t > top) {
        if (!keep) bottom += t - top;
        top = t;
      }
      break;
    default: {
      const float excess = t - p->sheetX + p->usableRight;
      if (excess > 0) {
        p->usableRight -= excess;
        if (!keep) p->usableLeft -= excess;
      }
      if (keep) p->usableLeft += p->gutter;
      break;
    }
  }
  p->usableY1 = p->sheetY - top;
  p->usableY0 = p->sheetY - bottom;
}

// Mirrors a corner code for the back of the sheet: swap exchanges left and right, 3 - q exchanges
// top and bottom. A turned sheet exchanges the two cases, and codes above 3 pass unchanged.
uint32_t SideAlignment(const PlacementParams& p, uint32_t side) {
  uint32_t q = p.alignment;
  if (!DuplexBack(p, side) || q > 3) return q;
  const auto swap = [](uint32_t v) { return v ^ 1u; };  // 0<->1, 2<->3
  if (p.duplexBinding == 2) return p.sheetRotated ? 3 - q : swap(q);
  return p.sheetRotated ? swap(q) : 3 - q;
}

namespace {

// The scales across and down the page's printable box.
void BoxScales(const PlacementParams& p, float fit, float* sx, float* sy) {
  // Free scales are in ten-thousandths, so 8500 is 0.85.
  if (p.freeScale) {
    *sx = p.scaleAcross / 10000.0f, *sy = p.scaleDown / 10000.0f;
    if (!p.paperLandscape) std::swap(*sx, *sy);
  } else {
    *sx = *sy = fit;
  }
}

bool QuarterTurned(const PlacementParams& p) { return p.paperLandscape != p.documentLandscape; }

// The extent of the placed page on the sheet, across and up.
void PlacedExtent(const PlacementParams& p, float fit, float cellScale, float* across, float* up) {
  float sx = 1, sy = 1;
  BoxScales(p, fit, &sx, &sy);
  float w = PrintWidth(p), h = PrintHeight(p);
  // This swap precedes the scaling and the one for a turned sheet follows it, matching CellMatrix,
  // which scales between its two turns.
  if (QuarterTurned(p)) std::swap(w, h);
  w *= sx * cellScale, h *= sy * cellScale;
  if (p.sheetRotated) std::swap(w, h);
  *across = w, *up = h;
}

}  // namespace

void AlignMatrix(const PlacementParams& p, uint32_t side, float scale, float cellScale, float out[6]) {
  // Factors from the page's top-left corner as it stands upright in its
  // cell; on a turned sheet the page's top lies along the cell's left side.
  static constexpr float kFlat[5][2] = {{0, 0}, {1, 0}, {1, -1}, {0, -1}, {1, -1}};
  static constexpr float kTurned[5][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {1, 1}};
  const uint32_t q = std::min(SideAlignment(p, side), 4u);
  const float dx = p.sheetRotated ? kTurned[q][0] : kFlat[q][0];
  const float dy = p.sheetRotated ? kTurned[q][1] : kFlat[q][1];
  float across = 0, up = 0;
  PlacedExtent(p, scale, cellScale, &across, &up);
  // The room left over in the cell. A 200 by 300 page in a 300 by 400 cell leaves 100 each way: on
  // an upright sheet code 2 moves it by 100, 0 and the centring code 4 by 50, 50.
  const float wx = UsableWidth(p) / static_cast<float>(std::max(p.columns, 1u)) - across;
  const float wy = UsableHeight(p) / static_cast<float>(std::max(p.rows, 1u)) - up;
  const float half = q == 4 ? 0.5f : 1.0f;
  // The cell placement leaves the page at the cell's bottom-left corner; an
  // upright page starts from the cell's top.
  Set(out, 1, 0, 0, 1, dx * wx * half, (p.sheetRotated ? 0.0f : wy) + dy * wy * half);
}

void CellMatrix(const PlacementParams& p, uint32_t n, float s0, float out[6], CellRect* cellOut, float* scaleOut) {
  // The printable box onto the origin with its bottom-left corner there,
  // turned a quarter when the page and the paper differ in orientation.
  if (p.paperLandscape && !p.documentLandscape) Set(out, 0, 1, -1, 0, p.printTop, -p.printLeft);
  else if (p.documentLandscape && !p.paperLandscape) Set(out, 0, -1, 1, 0, -p.printBottom, p.printRight);
  else Set(out, 1, 0, 0, 1, -p.printLeft, -p.printBottom);
  float sx = 1, sy = 1;
  BoxScales(p, s0, &sx, &sy);
  float scale[6];
  Set(scale, sx, 0, 0, sy, 0, 0);
  MultiplyMatrix(out, scale);
  const uint32_t cells = std::max(p.columns, 1u) * std::max(p.rows, 1u);
  uint32_t column = 0, row = 0;
  // n counts from 1 and wraps at the grid, so page 5 on four cells lands in the first cell again.
  ImageOrder(p.columns, p.rows, CellImageOrder(p), (n - 1) % cells, &column, &row);
  const CellRect cell = CellRectangle(p, column, row);
  // The cell's fit is measured against the unscaled printable box, so the
  // box, already scaled by s0, takes only what is left of it; taken as a
  // second factor it would shrink a page that does not fit its paper twice
  // (an A4 page on A5 paper at half its size, 2-up pages at a third).
  float f = p.freeScale ? 1.0f : CellScale(p, cell);
  // With s0 of 0.8 and a cell fit of 0.4, f becomes 0.5 and the total is 0.4. Under zoom the
  // division would cancel the requested scale.
  if (!p.freeScale && !p.zoomOn && s0 > 0) f /= s0;
  float place[6];
  if (p.sheetRotated) {
    // A quarter turn that leaves the page's top along the cell's left side.
    const float h = (QuarterTurned(p) ? PrintWidth(p) : PrintHeight(p)) * sy;
    Set(place, 0, f, -f, 0, cell.left + f * h, cell.y0);
  } else {
    Set(place, f, 0, 0, f, cell.left, cell.y0);
  }
  MultiplyMatrix(out, place);
  if (cellOut) *cellOut = cell;
  if (scaleOut) *scaleOut = f;
}

int PlaceCell(float m[6], const PlacementParams& params, uint32_t n, uint32_t side, CellRect* rect) {
  PlacementParams p = params;
  Set(m, 1, 0, 0, 1, 0, 0);
  const float u = p.paperLandscape ? p.areaBottom : p.areaLeft;
  const float v = p.paperLandscape ? p.areaLeft : p.areaTop;
  // Moves the printable box's top-left corner onto the image area's. The area's margin counts down
  // from the top, hence the sign: with extentY 842, printTop 822 and v 30 the move is -10, taking
  // 822 to 812.
  TranslateMatrix(m, u - p.printLeft, -(v - p.extentY + p.printTop));
  if (p.shiftEdge != 0) ImageShiftAdjust(&p, side);
  if (p.extraShift) {
    bool turn = !p.documentLandscape;
    if (p.nup == 2 || p.nup == 8 || p.nup == 32) turn = !turn;
    // The amounts move the box down the sheet; its y values grow upward.
    if (turn) {
      p.usableLeft += p.extraAcross, p.usableRight += p.extraAcross;
      p.usableY0 -= p.extraDown, p.usableY1 -= p.extraDown;
    } else {
      p.usableLeft -= p.extraDown, p.usableRight -= p.extraDown;
      p.usableY0 -= p.extraAcross, p.usableY1 -= p.extraAcross;
    }
  }
  if ((p.turn180 == 1 && p.paperLandscape) || (p.turn180 == 2 && !p.paperLandscape) || p.turn180 == 3) {
    // A half turn about the centre of the printable box leaves its bounds as they were, so the
    // steps below can go on using them.
    const float turn[6] = {-1, 0, 0, -1, p.printRight + p.printLeft, p.printTop + p.printBottom};
    MultiplyMatrix(m, turn);
  }
  const float s0 = FitScale(p);
  float cellMatrix[6], align[6], f = 1;
  CellRect cell{};
  CellMatrix(p, n, s0, cellMatrix, &cell, &f);
  MultiplyMatrix(m, cellMatrix);
  AlignMatrix(p, side, s0, f, align);
  MultiplyMatrix(m, align);
  if (rect) {
    rect->left = cell.left;
    rect->right = cell.right;
    // The rectangle is reported downward from the sheet's top, so y0, the cell's bottom, is the
    // larger of the two.
    rect->y0 = p.sheetY - cell.y0;
    rect->y1 = p.sheetY - cell.y1;
  }
  return 0;
}

// For an odd index the corner is mirrored with the same pairs as in SideAlignment: code 1 becomes
// 2 on a turned sheet and 0 otherwise. Codes above 4 come back as 4.
uint32_t LandscapeAlignment(uint32_t index, uint32_t sheetRotated, uint32_t code) {
  if (index % 2 == 1) {
    static constexpr uint32_t kTurned[4] = {3, 2, 1, 0}, kFlat[4] = {1, 0, 3, 2};
    return code < 4 ? (sheetRotated ? kTurned[code] : kFlat[code]) : 4;
  }
  return code <= 4 ? code : 4;
}

// Without entries it returns the number of subsets, so a caller can size the array first; with
// entries it fills them and returns 0. Sheets are spread evenly: 37 pages need 10 sheets, and at
// most 4 per subset gives three subsets of 4, 3 and 3 sheets, holding pages 0-15, 16-27 and 28-36.
// Reversing changes the array order, not the page ranges.
int BookletSubsets(uint32_t total, int reverse, uint32_t perSubset, BookletSubset* entries) {
  if (perSubset == 0) return -1;
  const uint32_t sheets = (total + 3) / 4;
  const uint32_t count = (sheets + perSubset - 1) / perSubset;
  if (entries == nullptr) return static_cast<int>(count);
  if (count == 0) return 0;
  const uint32_t base = sheets / count, extra = sheets % count;
  uint32_t next = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t pages = (base + (i < extra ? 1 : 0)) * 4;
    BookletSubset& e = entries[reverse ? count - 1 - i : i];
    e.first = static_cast<uint16_t>(next);
    e.last = static_cast<uint16_t>(std::min(next + pages - 1, total - 1));
    next = e.last + 1u;
  }
  return 0;
}

// Four pages fill a sheet of two sides, rounded up: pages 0 to 7 give 4 sides. With single set and
// first at 0 the count is odd, here 14 / 4 * 2 - 1 = 5.
uint16_t BookletSides(uint16_t first, uint16_t last, int single) {
  if (single && first == 0) return static_cast<uint16_t>((last + 7) / 4 * 2 - 1);
  return static_cast<uint16_t>((last - first + 4) / 4 * 2);
}

// Gives the page for one half of side i, which must be below the side count. Without sideFlag the
// sides run from the middle outward, with it from the outside inward. For pages 0 to 7 and the
// other settings 0, sides 0 to 3 get 4, 2, 6, 0; sideRule 1 gives the other halves, 3, 5, 1, 7.
uint16_t BookletSlot(uint16_t first, uint16_t last, uint16_t i, int frontRule, int sideRule, int sideFlag,
                     int single) {
  const uint32_t g = BookletSides(first, last, single);
  uint32_t page;
  if (!sideFlag) {
    const uint32_t t = ((i + (first == 0 && g == i + 1u && single ? 1u : 0u)) % 2) ^ (frontRule == 1 ? 1u : 0u);
    page = t != (sideRule == 1 ? 1u : 0u) ? first + g - i - 1 : first + g + i;
  } else {
    // After a single first side the parity moves on by one, so side 1 again counts as a front.
    const uint32_t t = ((i + (first == 0 && single && i != 0 ? 1u : 0u)) % 2) ^ (frontRule == 1 ? 1u : 0u);
    page = t != (sideRule == 1 ? 1u : 0u) ? first + 2 * g - i - 1 : first + i;
  }
  // Pages past the end are the padding of the last sheet: pages 0 to 5 still take 4 sides, and 6
  // and 7 come out blank.
  return page > last ? kBlankSlot : static_cast<uint16_t>(page);
}

}  // namespace kzr
