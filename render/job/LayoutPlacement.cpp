#include "LayoutPlacement.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Feed.h"
#include "PageRecords.h"
#include "PaperGeometry.h"

namespace kzr {

float TenthsToDots(float length, uint16_t resolution) { return length * resolution / 254.0f; }

PlacementParams BuildPlacementParams(const EvaluatedLayout& l, const PaperGeometryRecord& g,
                                     const PaperGeometryRecord& s) {
  const uint16_t across = l.resolutionAcross, down = l.resolutionDown;
  const auto x = [across](float v) { return TenthsToDots(v, across); };
  const auto y = [down](float v) { return TenthsToDots(v, down); };
  PlacementParams p{};
  const bool landscape = l.paperOrientation == 1;
  float width = g.width, height = g.height, left = g.leftMargin, top = g.topMargin;
  float printWidth = g.printWidth, printHeight = g.printHeight;
  if (landscape) {
    std::swap(width, height);
    std::swap(left, top);
    std::swap(printWidth, printHeight);
  }
  p.extentX = x(width), p.extentY = y(height);
  p.printLeft = x(left), p.printRight = x(left + printWidth);
  // Measured up from the bottom edges (see PlacementParams).
  p.printTop = p.extentY - y(top), p.printBottom = p.extentY - y(top + printHeight);
  p.sheetX = x(s.width), p.sheetY = y(s.height);
  p.usableLeft = x(s.leftMargin), p.usableRight = x(s.leftMargin + s.printWidth);
  p.usableY0 = p.sheetY - y(s.topMargin + s.printHeight), p.usableY1 = p.sheetY - y(s.topMargin);
  // Horizontal margins at the across resolution on a portrait page, at the down one on a landscape page.
  const uint16_t horizontal = landscape ? down : across, vertical = landscape ? across : down;
  p.areaLeft = TenthsToDots(g.areaLeft, horizontal), p.areaRight = TenthsToDots(g.areaRight, horizontal);
  p.areaTop = TenthsToDots(g.areaTop, vertical), p.areaBottom = TenthsToDots(g.areaBottom, vertical);
  p.turn180 = l.turn180;
  p.zoomOn = l.zoomOn, p.zoomPercent = l.zoomPercent;
  p.scaleAcross = l.scaleAcross, p.scaleDown = l.scaleDown;
  p.paperLandscape = landscape, p.documentLandscape = l.landscape;
  p.nupRotates = l.nupRotates, p.sheetRotated = l.sheetRotated;
  p.duplexBinding = l.duplexBinding;
  p.shiftEdge = l.shiftEdge;
  p.shiftFirst = x(l.shiftAcross), p.shiftSecond = x(l.shiftDown);
  p.keepOppositeEdge = l.shiftKeepsOppositeEdge;
  p.nupOrder = l.nupOrder, p.nup = l.nup, p.columns = l.gridAcross, p.rows = l.gridDown;
  p.alignment = l.alignment;
  p.extraShift = l.extraShift == 1 ? 1 : 0;
  p.extraAcross = x(l.extraAcross), p.extraDown = x(l.extraDown);
  return p;
}

int NupPlacementFrom(const EvaluatedLayout& l, const PaperGeometryRecord& g, const PaperGeometryRecord& s,
                     const NupRequest& r, float matrix[6]) {
  if (matrix == nullptr || r.cell >= 32 || r.side > 1) return -1;
  const PlacementParams p = BuildPlacementParams(l, g, s);
  float cell[6];
  PlaceCell(cell, p, r.cell + 1, r.side + 1, nullptr);
  // The drawing's own y-down space: from the printable area onto the page,
  // through the placement, back onto the sheet.
  ComposePlacementMatrix(cell, matrix, p.extentY, p.printLeft, p.extentY - p.printTop, p.sheetY);
  if (r.manualDuplex && r.side == 1 && l.duplexBinding == (r.mirrored ? 1u : 2u)) {
    const float turn[6] = {-1, 0, 0, -1, p.sheetX, p.sheetY};
    MultiplyMatrix(matrix, turn);
  }
  return 0;
}

int NupCellRectangleFrom(const EvaluatedLayout& l, const PaperGeometryRecord& g, const PaperGeometryRecord& s,
                         uint32_t cell, uint32_t side, int32_t rect[4]) {
  if (rect == nullptr || cell >= 32 || side > 1) return -1;
  float matrix[6];
  CellRect c{};
  PlaceCell(matrix, BuildPlacementParams(l, g, s), cell + 1, side + 1, &c);
  rect[0] = static_cast<int32_t>(c.left), rect[1] = static_cast<int32_t>(c.y1);
  rect[2] = static_cast<int32_t>(c.right), rect[3] = static_cast<int32_t>(c.y0);
  return 0;
}

// ---- Over the context ---------------------------------------------------------------------------------
namespace {

constexpr int32_t kBypassTray = 4;

bool Mirrored(const RendererContext* c) {
  return c->jobSettings.manualDuplex && c->currentMediaSource == kBypassTray;
}
uint32_t SideIndex(const RendererContext* c) { return c->counters.sidesOnSheet % 2; }
uint32_t CellIndex(const RendererContext* c) { return c->counters.nupPosition % 32; }

int PlaceOn(RendererContext* c, const EvaluatedLayout& l, const PaperGeometryRecord& logical,
            const PaperGeometryRecord& physical, uint32_t cell, float m[6]) {
  // Without a paper (no printable area, or no resolution) there is nothing
  // to place against: the drawing stays where it is.
  if (logical.printWidth == 0 || logical.printHeight == 0 || physical.printWidth == 0 ||
      physical.printHeight == 0 || l.resolutionAcross == 0 || l.resolutionDown == 0) {
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    std::copy(identity, identity + 6, m);
    return 0;
  }
  const NupRequest r{cell, SideIndex(c), c->jobSettings.manualDuplex ? 1 : 0, Mirrored(c) ? 1 : 0};
  if (NupPlacementFrom(l, logical, physical, r, m) != 0) return -1;
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(m[i])) return -1;
  return 0;
}

// One upright page on the whole of a 1 by 1 grid.
void OnePagePerSide(EvaluatedLayout* l) {
  l->zoomOn = 0, l->zoomPercent = 100;
  l->scaleAcross = l->scaleDown = 10000;
  l->nup = 1, l->gridAcross = l->gridDown = 1;
  l->nupOrder = 0, l->nupRotates = 0;
  l->shiftEdge = 0, l->shiftAcross = l->shiftDown = 0;
  l->turn180 = 0;
}

bool TurnSetting(uint8_t mode, bool landscape) {
  return (mode == 1 && landscape) || (mode == 2 && !landscape) || mode == 3;
}

// The physical paper as the page in the first cell, upright or (landscape)
// turned as a landscape page stands on it; `page` is the paper with the
// image-area margins that say where the drawing's origin lands.
int PaperInFirstCell(RendererContext* c, const PaperGeometryRecord& page, bool landscape, float m[6]) {
  EvaluatedLayout l = c->layout.evaluated;
  OnePagePerSide(&l);
  l.paperOrientation = l.landscape = l.sheetRotated = landscape ? 1 : 0;
  l.alignment = 0;
  l.bookletNup = 0;
  l.extraShift = 0;
  return PlaceOn(c, l, page, c->layout.physicalRecord, 0, m);
}

}  // namespace

int LogicalPagePlacement(RendererContext* c, float m[6]) {
  if (c == nullptr || m == nullptr) return -1;
  if (c->layout.evaluated.bookletNup && c->bookletHalfMark) return BookletNupPlacement(c, m);
  EvaluatedLayout l = c->layout.evaluated;
  if (l.bookletNup && l.nup != 0)
    l.alignment = LandscapeAlignment(c->counters.logicalPageCounter / l.nup, l.sheetRotated, l.alignment);
  return PlaceOn(c, l, c->layout.logicalRecord, c->layout.physicalRecord, CellIndex(c), m);
}

int ShiftedPlacement(RendererContext* c, float m[6], int landscape) {
  if (c == nullptr || m == nullptr) return -1;
  EvaluatedLayout l = c->layout.evaluated;
  OnePagePerSide(&l);
  l.paperOrientation = landscape ? 1 : 0;
  l.sheetRotated = l.landscape;  // without the N-up quarter turn
  PaperGeometryRecord page = c->layout.physicalRecord;
  page.areaLeft = page.areaRight = page.leftMargin;
  page.areaTop = page.areaBottom = page.topMargin;
  return PlaceOn(c, l, page, c->layout.physicalRecord, CellIndex(c), m);
}

int FirstCellPlacement(RendererContext* c, float m[6]) {
  if (c == nullptr || m == nullptr) return -1;
  PaperGeometryRecord page = c->layout.physicalRecord;
  page.areaLeft = page.areaRight = page.areaTop = page.areaBottom = 0;
  return PaperInFirstCell(c, page, false, m);
}

int ShiftedCellPlacement(RendererContext* c, float m[6], float shiftX, float shiftY, int landscape) {
  if (c == nullptr || m == nullptr) return -1;
  // A decoration is drawn over the printable area, as the header and footer
  // dialog shows it: its origin is the paper's printable corner, not the
  // paper's own (where a header would stand in the margin the printer
  // cannot print on), or the corner of the user's own margins.
  PaperGeometryRecord page = c->layout.physicalRecord;
  page.areaLeft = page.areaRight = page.leftMargin;
  page.areaTop = page.areaBottom = page.topMargin;
  if (uint16_t user[4]; UserMarginsInForce(c, user)) {
    page.areaLeft = user[0], page.areaRight = user[1];
    page.areaTop = user[2], page.areaBottom = user[3];
  }
  if (PaperInFirstCell(c, page, landscape != 0, m) != 0) return -1;
  const EvaluatedLayout& l = c->layout.evaluated;
  const uint16_t across = l.resolutionAcross != 0 ? l.resolutionAcross : 600;
  const uint16_t down = l.resolutionDown != 0 ? l.resolutionDown : 600;
  // The paper's margins moved in tenths of a millimetre, as the geometry
  // record keeps them; the move is what shifts the drawing.
  const PaperGeometryRecord& paper = c->layout.physicalRecord;
  float left = paper.leftMargin, top = paper.topMargin;
  if (landscape) {
    left += shiftY * 254 / down, top += shiftX * 254 / across;
  } else {
    left += shiftX * 254 / across, top -= shiftY * 254 / down;
  }
  // Kept as numbers of their own: a margin moved past the paper's edge
  // would not fit the record's unsigned field.
  const float dx = TenthsToDots(left - paper.leftMargin, across);
  const float dy = TenthsToDots(top - paper.topMargin, down);
  const float move[6] = {1, 0, 0, 1, dx, -dy};
  MultiplyMatrix(m, move);
  const JobSettings& s = c->jobSettings;
  const bool half = c->bookletHalfMark != 0;
  const bool bookletWhole = s.bookletMode && !(l.bookletNup && half);
  const float turn[6] = {-1, 0, 0, -1, TenthsToDots(paper.width, across), TenthsToDots(paper.height, down)};
  if ((bookletWhole && !landscape) ||
      (l.nup <= 1 && !s.bookletMode && TurnSetting(l.turn180, landscape != 0)))
    MultiplyMatrix(m, turn);
  if (bookletWhole && l.bookletBinding == 2) MultiplyMatrix(m, turn);
  return 0;
}

int PlacementLandscape(RendererContext* c) {
  if (c == nullptr) return 0;
  const EvaluatedLayout& l = c->layout.evaluated;
  const bool booklet = c->jobSettings.bookletMode != 0;
  const bool b = booklet ? l.landscape != 0 : l.paperOrientation == 1;
  bool r = l.nupRotates ? l.landscape == 0 : (l.nup <= 1 ? b : l.landscape != 0);
  const bool half = c->bookletHalfMark != 0;
  if (booklet && !(l.bookletNup && half)) r = !r;
  return r ? 1 : 0;
}

}  // namespace kzr
