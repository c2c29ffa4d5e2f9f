#include "DecorationPlacement.h"

#include <algorithm>
#include <cmath>

namespace Kzpf {

namespace {

constexpr double kPlacementPi = 3.1415925;

uint16_t TileCount(float page, float step) {
  // The tiles that cover the page, at least one; the step is at least one
  // pixel.
  const double s = std::max(1.0, static_cast<double>(step));
  double count = std::trunc(page / s);
  if (count * s < page) count += 1;
  return static_cast<uint16_t>(std::clamp(count, 1.0, 65535.0));
}

}  // namespace

DecorationSize GetPageExtent(const PageInfo& info, bool absolute) {
  const float* r = absolute ? info.frame : info.page;
  return {std::fabs(r[2] - r[0]), std::fabs(r[3] - r[1])};
}

uint32_t ComputeDecorationLayout(DecorationSize page, DecorationSize object, int angle, int border, uint16_t position,
                                 POINT offset, DecorationLayout* layout) {
  if (layout == nullptr) return 0;
  angle %= 360;
  if (angle < 0) angle += 360;
  const double radians = angle * 3.1415927 / 180;
  const auto c = static_cast<float>(std::cos(radians));
  const auto s = static_cast<float>(std::sin(radians));
  *layout = DecorationLayout{c, s, -s, c, 0, 0, 0, 0, 0, 0};
  const float bw = object.width;
  const float bh = object.height;
  float boundW = bw;
  float boundH = bh;
  if (border == 2) {
    layout->originX = bw / 2 - (bw / 2 * c + bh / 2 * s);
    layout->originY = bh / 2 - (-s * bw / 2 + bh / 2 * c);
  } else {
    const int f = angle <= 90 ? angle : angle <= 180 ? 180 - angle : angle <= 270 ? angle - 180 : 360 - angle;
    const auto fs = static_cast<float>(std::sin(f / 180.0 * kPlacementPi));
    const auto fc = static_cast<float>(std::cos(f / 180.0 * kPlacementPi));
    boundW = bw * fc + bh * fs;
    boundH = bw * fs + bh * fc;
    if (angle <= 90) {
      layout->originX = 0;
      layout->originY = bw * fs;
    } else if (angle <= 180) {
      layout->originX = bw * fc;
      layout->originY = bw * fs + bh * fc;
    } else if (angle <= 270) {
      layout->originX = bw * fc + bh * fs;
      layout->originY = bh * fc;
    } else {
      layout->originX = bh * fs;
      layout->originY = 0;
    }
  }
  if (position == 0) {
    layout->stepX = std::max(1.0f, boundW);
    layout->stepY = std::max(1.0f, boundH);
    layout->columns = TileCount(page.width, layout->stepX);
    layout->rows = TileCount(page.height, layout->stepY);
    const uint32_t tiles = static_cast<uint32_t>(layout->columns) * layout->rows;
    if (tiles > kMaxDecorationTiles) {
      // Fewer rows: the tiles still start at the top-left corner.
      layout->rows = static_cast<uint16_t>(std::max<uint32_t>(1, kMaxDecorationTiles / layout->columns));
      if (layout->columns > kMaxDecorationTiles) layout->columns = static_cast<uint16_t>(kMaxDecorationTiles);
    }
    return static_cast<uint32_t>(layout->columns) * layout->rows;
  }
  const int across = position >> 8;
  const int down = position & 0xFF;
  if (across == 2) layout->originX += page.width / 2 - boundW / 2;
  if (across == 3) layout->originX += page.width - boundW;
  layout->originX += static_cast<float>(offset.x);
  if (down == 2) layout->originY += page.height / 2 - boundH / 2;
  if (down == 3) layout->originY += page.height - boundH;
  layout->originY -= static_cast<float>(offset.y);
  return 1;
}

bool TransformDecorationPoint(const DecorationLayout& layout, float x, float y, uint32_t i, float* outX, float* outY) {
  const bool tiled = layout.columns != 0 || layout.rows != 0;
  if (tiled && i >= static_cast<uint32_t>(layout.columns) * layout.rows) return false;
  float tx = layout.m0 * x + layout.m1 * y + layout.originX;
  float ty = layout.m2 * x + layout.m3 * y + layout.originY;
  if (tiled) {
    tx += static_cast<float>(i % layout.columns) * layout.stepX;
    ty += static_cast<float>(i / layout.columns) * layout.stepY;
  }
  if (outX != nullptr) *outX = tx;
  if (outY != nullptr) *outY = ty;
  return true;
}

}  // namespace Kzpf
