/*
 * Works out where a text or picture lands on a print page and paints it with GDI, once or as
 * tiles. A text is measured, boxed by its border and given a layout (rotation, origin, tile steps)
 * by ComputeDecorationLayout; TransformDecorationPoint then turns points of that box into page
 * points, tile by tile. Pictures are not turned, so they skip the layout and share just TileCount
 * and the tile cap. A position code holds the column in its high byte and the row in its low byte;
 * 0 means tiling.
 */
#include "DecorationPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Kzpf {

namespace {

constexpr double kPlacementPi = 3.1415925;

uint16_t TileCount(float page, float step) {
  // The tiles that cover the page, at least one; the step is at least one
  // pixel.
  const double s = std::max(1.0, static_cast<double>(step));
  // Whole tiles first, then one more for a remainder: page 1000 with step 300 gives 3, and since
  // 900 < 1000 it becomes 4.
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
  // The remainder keeps the sign in C++, so -90 stays -90 and needs the added 360 to become 270;
  // the quadrant tests below rely on 0 to 359.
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
  // A circle looks the same at any turn, so its box is not enlarged; the origin is chosen so that
  // the box centre maps onto itself.
  if (border == 2) {
    layout->originX = bw / 2 - (bw / 2 * c + bh / 2 * s);
    layout->originY = bh / 2 - (-s * bw / 2 + bh / 2 * c);
  } else {
    // Folds the angle into 0 to 90 (120 and 300 both give 60), so that the sums below give the
    // size of the upright rectangle around the turned box.
    const int f = angle <= 90 ? angle : angle <= 180 ? 180 - angle : angle <= 270 ? angle - 180 : 360 - angle;
    const auto fs = static_cast<float>(std::sin(f / 180.0 * kPlacementPi));
    const auto fc = static_cast<float>(std::cos(f / 180.0 * kPlacementPi));
    boundW = bw * fc + bh * fs;
    boundH = bw * fs + bh * fc;
    // Turning about the object's own corner pushes parts of it to negative coordinates; the origin
    // moves the bounding rectangle back to 0, 0. At 90 degrees the point (w, 0) maps to (0, -w),
    // so originY is w.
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
    // 100 columns by 50 rows are 5000 tiles, over the cap of 4096, so the rows drop to 4096 / 100
    // = 40.
    if (tiles > kMaxDecorationTiles) {
      // Fewer rows: the tiles still start at the top-left corner.
      layout->rows = static_cast<uint16_t>(std::max<uint32_t>(1, kMaxDecorationTiles / layout->columns));
      if (layout->columns > kMaxDecorationTiles) layout->columns = static_cast<uint16_t>(kMaxDecorationTiles);
    }
    return static_cast<uint32_t>(layout->columns) * layout->rows;
  }
  // 0x0203 is centred across and at the bottom; a byte other than 2 or 3 leaves the object at the
  // left or top. Columns and rows stay 0, which marks a placed object for
  // TransformDecorationPoint.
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
  // Also guards the divisions below: with 0 columns the product is 0 and the call ends here. Tiles
  // run row by row, so with 5 columns i = 7 is column 2, row 1.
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

bool DrawDecorationText(const DecorationTarget& target, DecorationSize page, uint16_t position, const LOGFONTW& font,
                        const std::u16string& text, COLORREF colour, int border, bool absolute, POINT offset) {
  HDC hdc = target.hdc;
  if (hdc == nullptr) return false;
  const int saved = SaveDC(hdc);
  SetMapMode(hdc, MM_TEXT);
  SetTextAlign(hdc, 0);
  SetViewportOrgEx(hdc, 0, 0, nullptr);
  SetBkMode(hdc, TRANSPARENT);
  SelectClipRgn(hdc, nullptr);
  HFONT hfont = CreateFontIndirectW(&font);
  HGDIOBJ oldFont = SelectObject(hdc, hfont);
  RECT measured{0, 0, 0, 0};
  DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &measured, DT_CALCRECT | DT_NOCLIP);
  float w = static_cast<float>(measured.right - measured.left);
  const float h = static_cast<float>(measured.bottom - measured.top);
  if (font.lfItalic) w += h * 0.2679492f;
  POINT windowOrigin{0, 0};
  GetWindowOrgEx(hdc, &windowOrigin);
  HPEN pen = nullptr;
  HBRUSH hollow = nullptr;
  HGDIOBJ oldPen = nullptr;
  HGDIOBJ oldBrush = nullptr;
  float penWidth = 0;
  DecorationSize box{w, h};
  float textX = 0, textY = 0;
  if (border == 1 || border == 2) {
    penWidth = static_cast<float>(static_cast<int>(-font.lfHeight * (font.lfWeight == 700 ? 0.07 : 0.06) + 0.5));
    LOGPEN logpen{PS_SOLID, POINT{static_cast<LONG>(penWidth), 0}, colour};
    pen = CreatePenIndirect(&logpen);
    LOGBRUSH logbrush{BS_NULL, 0, 0};
    hollow = CreateBrushIndirect(&logbrush);
    oldPen = SelectObject(hdc, pen);
    oldBrush = SelectObject(hdc, hollow);
    if (border == 1) {
      // A text of 100 by 20 with pen 2 gets a box of 122 by 26 and starts at (11, 3) in it.
      box = {1.2f * w + penWidth, 1.2f * h + penWidth};
    } else {
      // The diameter spans the text's diagonal, so its corners lie within the circle: 30 by 40
      // with pen 2 gives 50 + 4 = 54.
      const float d = std::sqrt(w * w + h * h) + 2 * penWidth;
      box = {d, d};
    }
    textX = box.width / 2 - w / 2;
    textY = box.height / 2 - h / 2;
  }
  const int angle = static_cast<int>(font.lfEscapement / 10.0 + 0.5);
  DecorationLayout layout;
  const uint32_t n = ComputeDecorationLayout(page, box, angle, border, position, offset, &layout);
  // GDI subtracts the window origin from a logical point, so it is added here to cancel that out.
  layout.originX += static_cast<float>(windowOrigin.x);
  layout.originY += static_cast<float>(windowOrigin.y);
  SetROP2(hdc, R2_COPYPEN);
  SetTextColor(hdc, colour);
  float firstX = 0, firstY = 0;
  TransformDecorationPoint(layout, textX, textY, 0, &firstX, &firstY);
  for (uint32_t i = 0; i < n; ++i) {
    float px = 0, py = 0;
    if (!TransformDecorationPoint(layout, textX, textY, i, &px, &py)) break;
    int paperX = 0, paperY = 0;
    if (position == 0) {
      paperX = static_cast<int>(px - firstX);
      paperY = static_cast<int>(py - firstY);
    } else if (!absolute) {
      paperX = static_cast<int>(firstX);
      paperY = static_cast<int>(firstY);
    }
    if ((position == 0 || !absolute) && target.sendOffset != nullptr) target.sendOffset(hdc, paperX, paperY, target.user);
    // What was sent as paper offset is taken off the text's drawing point, so the two still add up
    // to its place: a tile at 250 with tile 0 at 10 sends 240 and draws at 10.
    if (!absolute) {
      px -= static_cast<float>(paperX);
      py -= static_cast<float>(paperY);
    }
    TextOutW(hdc, static_cast<int>(px), static_cast<int>(py), text.c_str(), static_cast<int>(text.size()));
    if (border == 1) {
      // The pen is centred on the outline, so half its width is kept inside the box; the corners
      // go through the same transform as the text and turn with it.
      const float half = penWidth / 2;
      const float corners[4][2] = {{half, half}, {box.width - half, half}, {box.width - half, box.height - half},
                                   {half, box.height - half}};
      POINT polygon[4];
      for (int k = 0; k < 4; ++k) {
        float cx = 0, cy = 0;
        TransformDecorationPoint(layout, corners[k][0], corners[k][1], i, &cx, &cy);
        polygon[k] = {static_cast<LONG>(cx) - (position == 0 ? paperX : 0), static_cast<LONG>(cy) - (position == 0 ? paperY : 0)};
      }
      Polygon(hdc, polygon, 4);
    } else if (border == 2) {
      float cx = 0, cy = 0;
      TransformDecorationPoint(layout, box.width / 2, box.height / 2, i, &cx, &cy);
      const int shiftX = position == 0 ? paperX : 0;
      const int shiftY = position == 0 ? paperY : 0;
      Ellipse(hdc, static_cast<int>(cx - box.width / 2 + penWidth / 2 + 0.5f) - shiftX,
              static_cast<int>(cy - box.height / 2 + penWidth / 2 + 0.5f) - shiftY,
              static_cast<int>(cx + box.width / 2 - penWidth / 2 + 0.5f) - shiftX,
              static_cast<int>(cy + box.height / 2 - penWidth / 2 + 0.5f) - shiftY);
    }
  }
  // GDI does not delete a pen, brush or font that is still selected into a DC, so the old ones go
  // back first.
  SelectObject(hdc, oldFont);
  if (oldPen != nullptr) SelectObject(hdc, oldPen);
  if (oldBrush != nullptr) SelectObject(hdc, oldBrush);
  DeleteObject(hfont);
  if (pen != nullptr) DeleteObject(pen);
  if (hollow != nullptr) DeleteObject(hollow);
  RestoreDC(hdc, saved);
  return true;
}

bool DrawDecorationBitmap(const DecorationTarget& target, DecorationSize page, uint16_t position,
                          const std::vector<BYTE>& picture, int resolution, int scale, bool transparent, POINT offset) {
  HDC hdc = target.hdc;
  if (hdc == nullptr) return false;
  const int saved = SaveDC(hdc);
  if (saved == 0) return false;
  SetMapMode(hdc, MM_TEXT);
  SetViewportOrgEx(hdc, 0, 0, nullptr);
  SelectClipRgn(hdc, nullptr);
  bool ok = true;
  if (picture.size() >= 40) {
    BITMAPINFOHEADER header{};
    std::memcpy(&header, picture.data(), 40);
    // Pixels start after the header and 4 bytes per colour, at 1064 for 256 colours. LoadDibFile
    // writes the real count into biClrUsed, which this sum depends on.
    const size_t bitsAt = 40 + static_cast<size_t>(header.biClrUsed) * 4;
    const double ppmX = header.biXPelsPerMeter < 1 ? 3780 : header.biXPelsPerMeter;
    const double ppmY = header.biYPelsPerMeter < 1 ? 3780 : header.biYPelsPerMeter;
    // Pixels / ppm are metres; times 1000 for millimetres and scale / 100 leaves the factor 10.
    // 378 pixels at 3780 per metre, 100 percent and 600 dpi are 100 mm, or 2362 device pixels.
    const int dw = static_cast<int>(10 / ppmX * header.biWidth * scale * resolution / 25.4);
    const int dh = static_cast<int>(10 / ppmY * std::abs(header.biHeight) * scale * resolution / 25.4);
    const DWORD rop = transparent ? SRCAND : SRCCOPY;
    const auto* info = reinterpret_cast<const BITMAPINFO*>(picture.data());
    if (dw > 0 && dh > 0 && bitsAt <= picture.size()) {
      const BYTE* bits = picture.data() + bitsAt;
      if (position != 0) {
        const int across = position >> 8;
        const int down = position & 0xFF;
        int x = across == 2 ? static_cast<int>((page.width - dw) * 0.5f) : across == 3 ? static_cast<int>(page.width - dw) : 0;
        int y = down == 2 ? static_cast<int>((page.height - dh) * 0.5f) : down == 3 ? static_cast<int>(page.height - dh) : 0;
        x += static_cast<int>(offset.x + 0.5);
        y -= static_cast<int>(offset.y + 0.5);
        StretchDIBits(hdc, x, y, dw, dh, 0, 0, header.biWidth, header.biHeight, bits, info, DIB_RGB_COLORS, rop);
      } else {
        const uint32_t columns = TileCount(page.width, static_cast<float>(dw));
        const uint32_t rows = std::min<uint32_t>(TileCount(page.height, static_cast<float>(dh)),
                                                 std::max<uint32_t>(1, kMaxDecorationTiles / columns));
        for (uint32_t c = 0; c < columns && ok; ++c) {
          for (uint32_t r = 0; r < rows; ++r) {
            if (target.sendOffset != nullptr &&
                target.sendOffset(hdc, dw * static_cast<int>(c), dh * static_cast<int>(r), target.user) < 1) {
              ok = false;
              break;
            }
            // Each tile is drawn at 0, 0; the paper offset just sent is what moves it.
            StretchDIBits(hdc, 0, 0, dw, dh, 0, 0, header.biWidth, header.biHeight, bits, info, DIB_RGB_COLORS, rop);
          }
        }
      }
    }
  }
  RestoreDC(hdc, saved);
  return ok;
}

}  // namespace Kzpf
