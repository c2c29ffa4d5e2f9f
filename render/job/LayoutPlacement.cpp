#include "LayoutPlacement.h"

#include <utility>

#include "Feed.h"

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
  p.printTop = y(top), p.printBottom = y(top + printHeight);
  p.sheetX = x(s.width), p.sheetY = y(s.height);
  p.usableLeft = x(s.leftMargin), p.usableRight = x(s.leftMargin + s.printWidth);
  p.usableY0 = y(s.topMargin), p.usableY1 = y(s.topMargin + s.printHeight);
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
  ComposePlacementMatrix(cell, matrix, p.extentY, p.printLeft, p.printTop, p.sheetY);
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

}  // namespace kzr
