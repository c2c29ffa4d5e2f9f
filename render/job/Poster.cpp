// Posters: one stored page enlarged over columns x rows sheets. The page is
// placed on a sheet as large as all the tiles together; each tile is a
// replay of the page with that placement moved by the tile's place in the
// grid, in the order the enlargement's turn gives.
#include <cstring>
#include <utility>

#include "JobServices.h"
#include "LayoutPlacement.h"
#include "PageRecords.h"
#include "PageState.h"
#include "Placement.h"

namespace kzr {

int PosterLayout(const EvaluatedLayout& layout, const PaperGeometryRecord& page, const PaperGeometryRecord& physical,
                 PosterTileLayout* tiles) {
  if (tiles == nullptr) return -1;
  *tiles = PosterTileLayout{};
  const uint16_t columns = layout.tilesAcross, rows = layout.tilesDown;
  if (columns == 0 || rows == 0) return -1;
  // The sheet as large as the tiles' printable areas together, within the paper's margins.
  PaperGeometryRecord enlarged = physical;
  const uint32_t printWidth = uint32_t{physical.printWidth} * columns, printHeight = uint32_t{physical.printHeight} * rows;
  const uint32_t width = printWidth + 2u * physical.leftMargin, height = printHeight + 2u * physical.topMargin;
  if (width > 0xFFFF || height > 0xFFFF) return -1;
  enlarged.printWidth = static_cast<uint16_t>(printWidth), enlarged.printHeight = static_cast<uint16_t>(printHeight);
  enlarged.width = static_cast<uint16_t>(width), enlarged.height = static_cast<uint16_t>(height);
  EvaluatedLayout one = layout;
  one.nup = 1, one.gridAcross = one.gridDown = 1;
  // Two tiles side by side (a poster of one column and two rows) are as wide
  // as a landscape page: a landscape page lies on them as it is, an upright
  // one turned a quarter (the page rotation code tells the printer so), its
  // top along their left edge. Either is placed as the landscape page it is
  // there, unturned on upright sheets.
  const bool acrossTwo = columns == 2 && rows == 1;
  const bool turned = acrossTwo && one.paperOrientation == 0;
  PaperGeometryRecord placed = page;
  if (acrossTwo) {
    std::swap(placed.width, placed.height);
    std::swap(placed.leftMargin, placed.topMargin);
    std::swap(placed.printWidth, placed.printHeight);
    std::swap(placed.areaLeft, placed.areaTop);
    std::swap(placed.areaRight, placed.areaBottom);
    one.paperOrientation = 0, one.landscape = 0, one.sheetRotated = 0;
  }
  const NupRequest request{0, 0, 0, 0};
  if (NupPlacementFrom(one, placed, enlarged, request, tiles->transform) != 0) return -1;
  if (turned) {
    const float across = TenthsToDots(page.printWidth, one.resolutionAcross != 0 ? one.resolutionAcross : 600);
    float turn[6] = {0, -1, 1, 0, 0, across};
    MultiplyMatrix(turn, tiles->transform);
    std::memcpy(tiles->transform, turn, sizeof(turn));
  }
  if (!UsableMatrix(tiles->transform)) return -1;
  tiles->tileWidth = TenthsToDots(physical.printWidth, layout.resolutionAcross != 0 ? layout.resolutionAcross : 600);
  tiles->tileHeight = TenthsToDots(physical.printHeight, layout.resolutionDown != 0 ? layout.resolutionDown : 600);
  return PosterTileOrder(tiles->transform, columns, rows, &tiles->order);
}

int ReplayPosterTile(RendererContext* context, const PosterTileLayout& tiles, uint16_t page, uint32_t n) {
  const PosterOrder& o = tiles.order;
  if (n >= uint32_t{o.columns} * o.rows) return -1;
  int column = 0, row = 0;
  PosterTilePosition(o, n, &column, &row);
  if (column < 0 || row < 0 || column >= o.columns || row >= o.rows) return -1;
  // The walk over the grid in its order must reach the same place.
  int c = o.columnStart, r = o.rowStart;
  for (uint32_t step = 0; step < n; ++step) {
    if (o.rowMajor) {
      if (c == o.columnEnd) c = o.columnStart, r += o.rowStep;
      else c += o.columnStep;
    } else {
      if (r == o.rowEnd) r = o.rowStart, c += o.columnStep;
      else r += o.rowStep;
    }
  }
  if (c != column || r != row) return -1;
  float matrix[1][6];
  std::memcpy(matrix[0], tiles.transform, sizeof(matrix[0]));
  matrix[0][4] -= static_cast<float>(column) * tiles.tileWidth;
  matrix[0][5] -= static_cast<float>(row) * tiles.tileHeight;
  return ReplayPage(context, page, kReplayOpening, matrix, kNoPage, context->jobSettings.colourMode,
                    -1);
}

int ReplayPosterPage(RendererContext* context, int32_t page) {
  if (context == nullptr || context->channel == nullptr) return -1;
  OutputChannel* channel = context->channel;
  if (page < 0) {
    if (channel->recordedPageCount == 0) return -1;
    page = channel->firstPageIndex + channel->recordedPageCount - 1;
  }
  const uint16_t number = static_cast<uint16_t>(page);
  EvaluatedLayout layout = context->layout.evaluated;
  PaperGeometryRecord paper = context->layout.logicalRecord;
  int result = LoadPagePaper(context, &paper, &layout.paperOrientation, number);
  PosterTileLayout tiles{};
  if (PosterLayout(layout, paper, context->layout.physicalRecord, &tiles) != 0) return -1;
  const uint32_t count = uint32_t{tiles.order.columns} * tiles.order.rows;
  const bool reverse = context->jobSettings.reverseOrder != 0;
  for (uint32_t k = 0; k < count; ++k) result |= ReplayPosterTile(context, tiles, number, reverse ? count - 1 - k : k);
  if (context->pageRecorder != nullptr) ResetPlacement(&context->pageRecorder->holder);
  return result;
}

}  // namespace kzr
