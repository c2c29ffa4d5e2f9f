#include "Marks.h"

#include <utility>

#include "Clip.h"
#include "DeviceParams.h"
#include "GraphicsState.h"
#include "JobServices.h"
#include "LayoutPlacement.h"
#include "PageState.h"
#include "PclXl.h"
#include "Placement.h"

namespace kzr {
namespace {

constexpr uint8_t kRoundJoin = 1, kRoundCap = 1, kRgb = 2;

// A quarter of a point at the resolution, and half of it rounded up for the inset.
struct LineWidths {
  float qx, qy;
  int32_t hx, hy;
  uint16_t pen;
};
LineWidths WidthsFor(uint16_t xResolution, uint16_t yResolution) {
  LineWidths w{};
  w.qx = (xResolution != 0 ? xResolution : 600) * 0.25f / 72;
  w.qy = (yResolution != 0 ? yResolution : 600) * 0.25f / 72;
  w.hx = static_cast<int32_t>((w.qx + 1.999f) * 0.5f);
  w.hy = static_cast<int32_t>((w.qy + 1.999f) * 0.5f);
  w.pen = static_cast<uint16_t>((static_cast<int>(w.qx) + static_cast<int>(w.qy) + 1) / 2);
  return w;
}

// The placement's "set" flag, cleared while the marks are written in device pixels.
int32_t SuspendPlacement(RendererContext* context) {
  PageRecorder* recorder = context->pageRecorder;
  if (recorder == nullptr || recorder->holder.block == nullptr) return 0;
  const int32_t set = recorder->holder.block->set;
  recorder->holder.block->set = 0;
  return set;
}

int ResumePlacement(RendererContext* context, int32_t set) {
  PageRecorder* recorder = context->pageRecorder;
  if (recorder == nullptr || recorder->holder.block == nullptr) return 0;
  static constexpr float kIdentity[6] = {1, 0, 0, 1, 0, 0};
  const int result = SetPlacement(&recorder->holder, kIdentity);
  recorder->holder.block->set = set;
  ResetPlacement(&recorder->holder);
  return result;
}

}  // namespace

int WriteLineTo(RendererContext* context, int32_t x, int32_t y) {
  return WritePointOperator(context, POINTL{x, y}, pxl::kEndPoint, pxl::kLinePath);
}

int WriteLineSegment(RendererContext* context, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (PxlWriteByte(context, pxl::kNewPath) != 0 || WriteSetCursor(context, POINTL{x1, y1}) != 0 ||
      WriteLineTo(context, x2, y2) != 0)
    return -1;
  return PxlWriteByte(context, pxl::kPaintPath);
}

int DrawEdgeMarksOn(RendererContext* context, int32_t width, int32_t height, uint16_t xResolution,
                    uint16_t yResolution) {
  if (context == nullptr) return -1;
  const LineWidths w = WidthsFor(xResolution, yResolution);
  const int32_t markX = 100 * (xResolution != 0 ? xResolution : 600) / 254;
  const int32_t markY = 100 * (yResolution != 0 ? yResolution : 600) / 254;
  const int32_t set = SuspendPlacement(context);
  const uint16_t dash[2] = {static_cast<uint16_t>((xResolution / 15) & 0xFF),
                            static_cast<uint16_t>((xResolution / 60) & 0xFF)};
  int result = SetClipToPage(context) | SetPenWidth(context, w.pen) | SetLineJoin(context, kRoundJoin) |
               SetLineCap(context, kRoundCap) | SetLineDash(context, 2, dash, 0) | SetNullBrush(context) |
               SetRop(context, 0xF0) | SetColorSpace(context, kRgb) | SetRgbPen(context, 0, 0, 0);
  const int32_t l = w.hx, r = width - w.hx, t = w.hy, b = height - w.hy;
  const int32_t cx = width / 2, cy = height / 2;
  const int32_t segments[12][4] = {
      {l, t, l + markX, t},           {l, t, l, t + markY},                    // top left
      {r, t, r - markX, t},           {r, t, r, t + markY},                    // top right
      {l, b, l + markX, b},           {l, b, l, b - markY},                    // bottom left
      {r, b, r - markX, b},           {r, b, r, b - markY},                    // bottom right
      {cx - markX / 2, t, cx + markX / 2, t}, {cx - markX / 2, b, cx + markX / 2, b},  // top and bottom middle
      {l, cy - markY / 2, l, cy + markY / 2}, {r, cy - markY / 2, r, cy + markY / 2},  // left and right middle
  };
  for (const auto& s : segments)
    if (result == 0) result |= WriteLineSegment(context, s[0], s[1], s[2], s[3]);
  result |= ResumePlacement(context, set);
  return result != 0 ? -1 : 0;
}

int DrawNupFramesFor(RendererContext* context, const PlacementParams& params, uint32_t count, uint32_t side,
                     uint16_t xResolution, uint16_t yResolution) {
  if (context == nullptr) return -1;
  const LineWidths w = WidthsFor(xResolution, yResolution);
  const int32_t set = SuspendPlacement(context);
  int result = SetClipToPage(context) | SetPenWidth(context, w.pen) | SetLineJoin(context, kRoundJoin) |
               SetLineCap(context, kRoundCap) | SetSolidLine(context) | SetColorSpace(context, kRgb) |
               SetNullBrush(context) | SetRop(context, 0xF0) | SetColorSpace(context, kRgb) |
               SetRgbPen(context, 0, 0, 0);
  for (uint32_t i = 0; i < count && result == 0; ++i) {
    float matrix[6];
    CellRect cell{};
    PlaceCell(matrix, params, i + 1, side + 1, &cell);
    const int32_t l = static_cast<int32_t>(cell.left) + w.hx, r = static_cast<int32_t>(cell.right) - w.hx;
    const int32_t t = static_cast<int32_t>(cell.y1) + w.hy, b = static_cast<int32_t>(cell.y0) - w.hy;
    result |= WriteLineSegment(context, l, t, l, b) | WriteLineSegment(context, l, b, r, b) |
              WriteLineSegment(context, r, b, r, t) | WriteLineSegment(context, r, t, l, t);
  }
  result |= ResumePlacement(context, set);
  return result != 0 ? -1 : 0;
}

int DrawPosterMarks(RendererContext* context) {
  if (context == nullptr) return -1;
  // The marks stand on each tile sheet, not on the enlarged page the tile
  // shows a part of: the sheet's own placement is written into the page
  // first (forced, as the page's is the one the replay puts in force).
  // The tile sheets lie as the page does, but for the two upright sheets a
  // poster of one column and two rows lays side by side.
  const EvaluatedLayout& l = context->layout.evaluated;
  const bool acrossTwo = l.tilesAcross == 2 && l.tilesDown == 1;
  const int landscape = l.paperOrientation == 1 && !acrossTwo ? 1 : 0;
  float sheetPlacement[6] = {1, 0, 0, 1, 0, 0};
  PageRecorder* recorder = context->pageRecorder;
  if (recorder == nullptr || recorder->holder.block == nullptr ||
      ShiftedPlacement(context, sheetPlacement, landscape) != 0)
    return -1;
  recorder->holder.block->set = 0;
  if (SetPlacement(&recorder->holder, sheetPlacement) != 0) return -1;
  // The placement's origin is the sheet's printable corner: the marks run
  // along the printable area's edges, where the printer prints them.
  const PageGeometry& sheet = context->layout.physical;
  // Drawn in the placement's own axes: a lying sheet's across its length.
  int32_t width = sheet.printWidth, height = sheet.printHeight;
  if (landscape) std::swap(width, height);
  const uint16_t x = static_cast<uint16_t>(GetDeviceParamValue(context, 0x0014, kParamUShort));
  const uint16_t y = static_cast<uint16_t>(GetDeviceParamValue(context, 0x0015, kParamUShort));
  return DrawEdgeMarksOn(context, width, height, x, y);
}

}  // namespace kzr
