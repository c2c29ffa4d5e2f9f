/*
 * Computes the size, colour and place of a watermark and draws it as filled paths or as a picture.
 * DrawText and DrawBitmap first find the extent of the box, then ComputePosition or BuildTileGrid
 * gives the place of its centre, and SetPlacement turns that into the world transform under which
 * the shape is drawn from its own top left corner. Positions are relative to the middle of the
 * surface with y pointing up, while extents and surface coordinates have y pointing down. The
 * public fields, data above all, must be set before the calls, since each method reads them
 * afresh.
 */
#include "WatermarkPainter.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Kzpf {

namespace {

constexpr double kPainterPi = 3.1415925;  // as the placement has always turned
constexpr double kInchPerMm = 0.03937008;
constexpr float kMaxTileImagePixels = 13791008.0f;

int Trunc(double v) { return static_cast<int>(v); }

}  // namespace

CWatermarkPainter::CWatermarkPainter(CGraphics* graphics, HDC measuring, SIZE surface, RECT placement, RECT margins)
    : graphics_(graphics), measuring_(measuring), surface_(surface), placement_(placement), margins_(margins) {}

int CWatermarkPainter::Density() const { return std::clamp<int>(data.density, 0, 100); }

// The remainder of a negative number is negative in C++, so a full turn is added: -30 becomes 330.
// The result is always in 0 to 359, which GetRotatedExtent relies on.
double CWatermarkPainter::Angle() const {
  const int a = data.angle % 360;
  return a < 0 ? a + 360 : a;
}

std::u16string CWatermarkPainter::Text() const {
  const char16_t* end = std::find(data.text, data.text + 65, u'\0');
  return std::u16string(data.text, end);
}

// Points become pixels at 72 points to the inch, and the negative height asks GDI for the
// character height rather than the cell height. At 96 pixels per inch and fontScale 1, 48 points
// give -64.
LOGFONTW CWatermarkPainter::MakeDeviceFont() const {
  LOGFONTW font = data.font;
  font.lfWidth = -MulDiv(Trunc(data.font.lfWidth * fontScale + 0.5), screen_.logPixelsX, 72);
  font.lfHeight = -MulDiv(Trunc(data.font.lfHeight * fontScale + 0.5), screen_.logPixelsY, 72);
  return font;
}

SIZE CWatermarkPainter::MeasureText() const {
  const LOGFONTW logical = MakeDeviceFont();
  HFONT font = CreateFontIndirectW(&logical);
  HGDIOBJ old = SelectObject(measuring_, font);
  const std::u16string text = Text();
  RECT r{0, 0, 0, 0};
  ::DrawTextW(measuring_, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
  // The former font goes back first, because a font that is still selected into a device context
  // must not be deleted.
  SelectObject(measuring_, old);
  DeleteObject(font);
  SIZE size{r.right - r.left, r.bottom - r.top};
  // The slant of an italic font leans out of the measured rectangle, so the width grows with the
  // height: a height of 100 adds 26.
  if (data.font.lfItalic == 1) size.cx += Trunc(size.cy * 0.2679492);
  return size;
}

// The width follows the font height: 64 pixels give 3.84, or 4.48 at weight 700, before
// drawingScale. The border code is not consulted, so ComputePosition insets a text without a
// border by half this width too; pictures get 0.
float CWatermarkPainter::GetBorderWidth() const {
  if (data.type != kWmText && data.type != kWmTimeStamp) return 0;
  const float height = static_cast<float>(-MakeDeviceFont().lfHeight);
  return height * (data.font.lfWeight == 700 ? 0.07f : 0.06f) * drawingScale;
}

SIZE CWatermarkPainter::GetTextBoxExtent() const {
  const SIZE t = MeasureText();
  const float bw = GetBorderWidth();
  // The square leaves 20 percent more than the text in each direction, plus the line width. A text
  // of 300 by 40 with a line of 3.84 gives 363 by 51.
  if (data.border == 2) return {Trunc(t.cx * 1.2 + bw), Trunc(t.cy * 1.2 + bw)};
  if (data.border == 1) {
    // The diagonal of the text is the smallest diameter that encloses it. The same 300 by 40 text
    // gives 302.65 + 3.84, cut to 306.
    const int d = Trunc(bw + std::sqrt(double(t.cx) * t.cx + double(t.cy) * t.cy));
    return {d, d};
  }
  return t;
}

// The angle is folded into 0 to 90 degrees, where sine and cosine are not negative, as the
// bounding box is the same for the mirrored angles. 330 degrees count as 30, so a box of 200 by
// 100 becomes 223 by 186.
SIZE CWatermarkPainter::GetRotatedExtent(SIZE size) const {
  double a = Angle();
  if (a > 270) {
    a = 360 - a;
  } else if (a > 180) {
    a = a - 180;
  } else if (a > 90) {
    a = 180 - a;
  }
  const double t = a / 180 * kPainterPi;
  return {Trunc(size.cx * std::cos(t) + size.cy * std::sin(t)), Trunc(size.cx * std::sin(t) + size.cy * std::cos(t))};
}

SIZE CWatermarkPainter::GetBitmapExtent(const CBitmap& bitmap, int percent) const {
  // Pixels divided by pixels per metre, times 1000, are millimetres, which then go through inches
  // to screen pixels. A picture 1000 pixels wide at 3937 per metre is about 254 mm, so 960 pixels
  // at 96 per inch and 100 percent.
  const double w = double(bitmap.Width()) / bitmap.ResolutionX() * 1000 * kInchPerMm * screen_.logPixelsX * percent / 100 + 0.5;
  // A bitmap stored from the top row down has a negative height, hence the absolute value.
  const double h = double(std::abs(bitmap.Height())) / bitmap.ResolutionY() * 1000 * kInchPerMm * screen_.logPixelsY * percent / 100 + 0.5;
  return {Trunc(w), Trunc(h)};
}

COLORREF CWatermarkPainter::GetDrawColour() const {
  const int keep = Density();
  // Density 100 keeps the channel and 0 turns it white; a channel of 0 at density 50 becomes 127.
  auto light = [keep](int c) { return static_cast<BYTE>(c + (255 - c) * (100 - keep) / 100); };
  BYTE r = light(GetRValue(data.color));
  BYTE g = light(GetGValue(data.color));
  BYTE b = light(GetBValue(data.color));
  // Grey is taken from the channels after they are lightened, so density acts in the same way with
  // and without colour.
  if (!colour) r = g = b = static_cast<BYTE>(0.3 * r + 0.6 * g + 0.1 * b);
  return RGB(r, g, b);
}

// Returns where the centre of the box goes, relative to the middle of the page and with y upwards.
// The box must already be the rotated one, or a turned text would reach over the edge.
POINT CWatermarkPainter::ComputePosition(SIZE box) const {
  // Offsets are tenths of a millimetre, hence the division by 10: 100 is 10 mm, about 37.8 pixels
  // at 96 per inch.
  const float offX = static_cast<float>(data.horizontal * kInchPerMm * screen_.logPixelsX / 10);
  const float offY = static_cast<float>(data.vertical * kInchPerMm * screen_.logPixelsY / 10);
  const float hb = GetBorderWidth() * 0.5f;
  const int halfPW = (placement_.right - placement_.left) / 2;
  const int halfPH = (placement_.bottom - placement_.top) / 2;
  const int halfW = box.cx / 2;
  const int halfH = box.cy / 2;
  float x = offX;
  float y = offY;
  const int p = data.position;
  // The nine codes run row by row, so 5, "Right", is column 2 and row 1. With a placement 800
  // wide, a box of 200, hb 2 and no margins or offset, column 0 gives 100 + 2 - 400 = -298. A code
  // outside 0 to 8 leaves only the offsets from the middle.
  if (p >= 0 && p <= 8) {
    const int column = p % 3;
    const int row = p / 3;
    x = column == 0   ? halfW + offX + hb - halfPW + margins_.left
        : column == 1 ? margins_.left + offX - margins_.right
                      : halfPW - margins_.right + offX - halfW - hb;
    y = row == 0   ? halfPH - margins_.top + offY - halfH - hb
        : row == 1 ? margins_.bottom + offY - margins_.top
                   : halfH + offY + hb - halfPH + margins_.bottom;
  }
  return {Trunc(x), Trunc(y)};
}

bool CWatermarkPainter::SetPlacement(POINT origin, int x, int y, double angle) {
  // Starting from the identity makes each call independent of the last one, which the tile loops
  // need.
  graphics_->worldTransform = XFORM{1, 0, 0, 1, 0, 0};
  graphics_->Translate(static_cast<float>(origin.x), static_cast<float>(origin.y));
  // With y flipped to point up, a positive angle turns counter-clockwise and a positive y moves
  // up; the second flip below restores the direction of the surface.
  graphics_->Combine(XFORM{1, 0, 0, -1, 0, 0});
  const double t = angle / 180 * kPainterPi;
  graphics_->Combine(XFORM{static_cast<float>(std::cos(t)), static_cast<float>(std::sin(t)),
                           static_cast<float>(-std::sin(t)), static_cast<float>(std::cos(t)), 0, 0});
  // The scale stands before the move to x and y, so drawingScale enlarges the shape about its
  // centre and leaves the position alone.
  graphics_->Scale(drawingScale, drawingScale);
  graphics_->Translate(static_cast<float>(x), static_cast<float>(y));
  graphics_->Combine(XFORM{1, 0, 0, -1, 0, 0});
  graphics_->Translate(static_cast<float>(surface_.cx / 2), static_cast<float>(surface_.cy / 2));
  // Without a known resolution the transform stays in screen pixels. A back end of 600 per inch
  // with a screen of 96 gets a factor of 6.25.
  if (graphics_->resolutionX > 0 && graphics_->resolutionY > 0) {
    graphics_->Scale(static_cast<float>(graphics_->resolutionX) / screen_.logPixelsX,
                     static_cast<float>(graphics_->resolutionY) / screen_.logPixelsY);
  }
  return true;
}

std::vector<POINT> CWatermarkPainter::BuildTileGrid(SIZE step) const {
  // A step of at least one unit, and no more tiles than a page can use.
  const LONG w = std::max<LONG>(step.cx, 1);
  const LONG h = std::max<LONG>(step.cy, 1);
  std::vector<POINT> grid;
  // Tiles go down one column before the next begins, so at the limit it is the right-hand columns
  // that are left out. A surface of 800 by 600 with a step of 300 by 250 gives 3 columns of 3, the
  // last ones running over the edge.
  for (LONG gx = 0; gx < surface_.cx; gx += w) {
    for (LONG gy = 0; gy < surface_.cy; gy += h) {
      if (grid.size() == kMaxTiles) return grid;
      grid.push_back({gx, gy});
    }
  }
  return grid;
}

bool CWatermarkPainter::DrawTextWithBorder(const RECT& rect) {
  const CFont font(MakeDeviceFont());
  const COLORREF c = GetDrawColour();
  std::unique_ptr<CBrush> brush;
  if (transparent) {
    brush = std::make_unique<CHatchBrush>(1, c);
  } else {
    brush = std::make_unique<CSolidBrush>(c);
  }
  const float bw = GetBorderWidth();
  const float hb = bw * 0.5f;
  const SIZE t = MeasureText();
  // The two outlines lie half a line width inside and outside the rectangle, so the band between
  // them is as wide as the border.
  const RECT inner{Trunc(rect.left + hb + 0.5), Trunc(rect.top + hb + 0.5), Trunc(rect.right - hb + 0.5), Trunc(rect.bottom - hb + 0.5)};
  const RECT outer{Trunc(rect.left - hb + 0.5), Trunc(rect.top - hb + 0.5), Trunc(rect.right + hb + 0.5), Trunc(rect.bottom + hb + 0.5)};
  CPath border;
  POINT origin{0, 0};
  bool any = false;
  if (data.border == 2) {
    any |= border.RectangleToPath(outer);
    // Reverse has to come between the two outlines, while the path holds only the first one.
    border.Reverse();
    any |= border.RectangleToPath(inner);
    // Half of the 20 percent that GetTextBoxExtent added goes before the text, which centres it in
    // the square.
    origin = {Trunc(t.cx * 0.2 * 0.5 + bw + 0.5), Trunc(t.cy * 0.2 * 0.5 + bw + 0.5)};
  } else if (data.border == 1) {
    any |= border.EllipseToPath(outer);
    border.Reverse();
    any |= border.EllipseToPath(inner);
    origin = {Trunc((rect.right - rect.left - t.cx) / 2 + hb + 0.5), Trunc((rect.bottom - rect.top - t.cy) / 2 + hb + 0.5)};
  }
  CPath text;
  any |= text.TextToPath(Text(), font, origin);
  if (!border.points.empty()) any |= graphics_->DrawPath(*brush, border);
  if (!text.points.empty()) any |= graphics_->DrawPath(*brush, text);
  return any;
}

bool CWatermarkPainter::DrawTextRepeated(SIZE ext) {
  // Turning a circle does not change its extent, so only other boxes need the rotated size as
  // their step.
  const SIZE box = data.border == 1 ? ext : GetRotatedExtent(ext);
  const CFont font(MakeDeviceFont());
  const COLORREF c = GetDrawColour();
  std::unique_ptr<CBrush> brush;
  if (transparent) {
    brush = std::make_unique<CHatchBrush>(1, c);
  } else {
    brush = std::make_unique<CSolidBrush>(c);
  }
  const float bw = GetBorderWidth();
  const float hb = bw * 0.5f;
  const SIZE t = MeasureText();
  const RECT inner{Trunc(hb + 0.5), Trunc(hb + 0.5), Trunc(ext.cx - hb + 0.5), Trunc(ext.cy - hb + 0.5)};
  const RECT outer{Trunc(-hb + 0.5), Trunc(-hb + 0.5), Trunc(ext.cx + hb + 0.5), Trunc(ext.cy + hb + 0.5)};
  CPath border;
  POINT origin{0, 0};
  bool any = false;
  if (data.border == 2) {
    any |= border.RectangleToPath(inner);
    border.Reverse();
    any |= border.RectangleToPath(outer);
    origin = {Trunc(t.cx * 0.2 * 0.5 + bw), Trunc(t.cy * 0.2 * 0.5 + bw)};
  } else if (data.border == 1) {
    any |= border.EllipseToPath(inner);
    border.Reverse();
    any |= border.EllipseToPath(outer);
    origin = {Trunc((ext.cx - t.cx) / 2 + hb + 0.5), Trunc((ext.cy - t.cy) / 2 + hb + 0.5)};
  }
  CPath text;
  any |= text.TextToPath(Text(), font, origin);
  const int halfPW = (placement_.right - placement_.left) / 2;
  const int halfPH = (placement_.bottom - placement_.top) / 2;
  const int v = Trunc(hb + 0.5);
  // The paths are built once above, and only the transform changes from tile to tile. With a
  // placement of 800 by 600, a box of 200 by 100 and v 2, the tile at (200, 0) has its centre at x
  // -98 and y 248.
  for (const POINT& g : BuildTileGrid(box)) {
    SetPlacement({-(ext.cx / 2), -(ext.cy / 2)}, box.cx / 2 - halfPW + v + g.x, halfPH - g.y - v - box.cy / 2, Angle());
    if (!border.points.empty()) any |= graphics_->DrawPath(*brush, border);
    if (!text.points.empty()) any |= graphics_->DrawPath(*brush, text);
  }
  return any;
}

bool CWatermarkPainter::DrawText() {
  // An empty text counts as done, not as a failure.
  if (Text().empty()) return true;
  const SIZE ext = GetTextBoxExtent();
  if (data.repeatOnWholePage) return DrawTextRepeated(ext);
  const POINT origin{-(ext.cx / 2), -(ext.cy / 2)};
  const SIZE box = data.border == 1 ? ext : GetRotatedExtent(ext);
  const POINT at = ComputePosition(box);
  SetPlacement(origin, at.x, at.y, Angle());
  DrawTextWithBorder(RECT{0, 0, ext.cx, ext.cy});
  return true;
}

bool CWatermarkPainter::DrawBitmapRepeated(CBitmap& bitmap, SIZE ext) {
  const std::vector<POINT> grid = BuildTileGrid(ext);
  const float n = static_cast<float>(grid.size());
  const float w = static_cast<float>(bitmap.Width());
  const float h = static_cast<float>(std::abs(bitmap.Height()));
  const float s = data.scale;
  const float est = std::min(kMaxTileImagePixels, (w * 0.0039f * 200 * s / 100) * (h * 0.0039f * 200 * s / 100) * n);
  // This factor per side holds the total over all tiles to 15 times the pixels of the source,
  // whatever their number.
  double k = std::sqrt(15.0 / n);
  const double full = w * k * h * k * n;
  if (full > kMaxTileImagePixels) {
    // Solved for k so that w * k * h * k * n equals the limit.
    k = std::sqrt(kMaxTileImagePixels / w / h / n);
  } else if (est > full) {
    if (w * h * n > kMaxTileImagePixels) {
      // The equality is exact because std::min returned the constant itself. For 60 tiles of 1000
      // by 800 at scale 100, k starts at 0.5 with 12,000,000 pixels in all; the estimate hits the
      // limit, and k rises to about 0.536.
      if (est == kMaxTileImagePixels) k = std::sqrt(kMaxTileImagePixels / w / h / n);
    } else {
      k = 1;
    }
  }
  // The extent was computed before this, so resampling changes the number of pixels and not the
  // size on the page.
  bitmap.Resample(k);
  const int halfPW = (placement_.right - placement_.left) / 2;
  const int halfPH = (placement_.bottom - placement_.top) / 2;
  for (const POINT& g : grid) {
    SetPlacement({-(ext.cx / 2), -(ext.cy / 2)}, ext.cx / 2 - halfPW + g.x, halfPH - g.y - ext.cy / 2, 0);
    graphics_->DrawBitmap(bitmap, RECT{0, 0, ext.cx, ext.cy});
  }
  return !grid.empty();
}

bool CWatermarkPainter::DrawBitmap() {
  const char16_t* end = std::find(data.bitmapPath, data.bitmapPath + 261, u'\0');
  const std::u16string path(data.bitmapPath, static_cast<size_t>(end - data.bitmapPath));
  if (path.empty()) return true;
  CBitmap bitmap(path);
  if (!bitmap.Load() || !bitmap.IsLoaded()) return false;
  bitmap.ApplyDensity(static_cast<uint16_t>(Density()));
  if (!colour) bitmap.ConvertToGrey();
  if (data.scale <= 0) return false;
  const SIZE ext = GetBitmapExtent(bitmap, data.scale);
  if (data.repeatOnWholePage) return DrawBitmapRepeated(bitmap, ext);
  const POINT at = ComputePosition(ext);
  SetPlacement({-(ext.cx / 2), -(ext.cy / 2)}, at.x, at.y, 0);
  graphics_->DrawBitmap(bitmap, RECT{0, 0, ext.cx, ext.cy});
  return true;
}

// The size of the whole mark with its rotation, for text; a picture is not turned. The result is
// zeroed first and stays so when the picture cannot be loaded.
bool CWatermarkPainter::GetExtent(RECT* out) {
  if (out == nullptr) return false;
  *out = RECT{0, 0, 0, 0};
  SIZE size{};
  if (data.type != kWmText && data.type != kWmTimeStamp) {
    const char16_t* end = std::find(data.bitmapPath, data.bitmapPath + 261, u'\0');
    CBitmap bitmap(std::u16string(data.bitmapPath, static_cast<size_t>(end - data.bitmapPath)));
    if (!bitmap.Load() || !bitmap.IsLoaded()) return false;
    size = GetBitmapExtent(bitmap, data.scale);
  } else {
    size = GetTextBoxExtent();
    if (data.border != 1) size = GetRotatedExtent(size);
  }
  *out = RECT{0, 0, size.cx, size.cy};
  return true;
}

// Answers only for a single mark that has an offset; otherwise it returns false and leaves the
// result untouched.
bool CWatermarkPainter::GetBorderRect(RECT* out) {
  if (out == nullptr || (data.horizontal == 0 && data.vertical == 0) || data.repeatOnWholePage) return false;
  RECT extent{};
  if (!GetExtent(&extent)) return false;
  const SIZE box{extent.right, extent.bottom};
  const POINT at = ComputePosition(box);
  // These are the left and top edges of the box in surface coordinates. The y of the position
  // points up, so it is subtracted. With a surface 800 wide, x 100 and a box of 200, the left edge
  // is 400 and the right one 600, before half the border is added.
  const int cx = surface_.cx / 2 + at.x - box.cx / 2;
  const int cy = surface_.cy / 2 - at.y - box.cy / 2;
  const int e = Trunc(GetBorderWidth() * 0.5 + 0.5);
  *out = RECT{cx - e, cy - e, box.cx + cx + e, box.cy + cy + e};
  return true;
}

}  // namespace Kzpf
