/*
 * Draws gradients, tiles, blended copies and styled lines with plain GDI on device contexts the
 * caller supplies. FillBackground turns an effect number into one or two FillGradient calls or a
 * solid fill. BlendCopy reads source and target into PixelCopy objects, mixes them pixel by pixel
 * with MixPixel and writes the result back. Pens, brushes and bitmaps made here are also deleted
 * here, and when one can't be created that piece of drawing is left out without an error to the
 * caller.
 */
#include "UXDrawManager.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace UXStyle {

// For a null or unreadable bitmap size keeps its old value, so callers should set it beforehand.
void CUXDrawManager::GetBitmapSize(HBITMAP bitmap, SIZE& size) const {
  BITMAP bm{};
  if (!bitmap || ::GetObjectW(bitmap, sizeof bm, &bm) == 0) return;
  size.cx = bm.bmWidth;
  size.cy = bm.bmHeight;
}

void CUXDrawManager::FillGradient(COLORREF begin, COLORREF end, const RECT& rect, HDC dc, bool horizontal) const {
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  const int extent = horizontal ? w : h;
  for (int i = 0; i < 64; ++i) {
    // Band 0 has the pure begin colour, while the last band still holds 1/64 of it: from 0 to 255
    // a channel ends at 251.
    const int n = 64 - i;
    const COLORREF c = RGB((GetRValue(begin) * n + GetRValue(end) * i) / 64, (GetGValue(begin) * n + GetGValue(end) * i) / 64,
                           (GetBValue(begin) * n + GetBValue(end) * i) / 64);
    // Each band starts where the previous one ended, so rounding leaves no gaps: an extent of 100
    // gives 0-1, 1-3, 3-4 and so on up to 100.
    const int from = (i * extent) >> 6;
    const int to = (i * extent + extent) >> 6;
    // Extents below 64 have fewer pixels than bands; at 32 every second band is empty.
    if (to - from <= 0) continue;
    RECT band = rect;
    if (horizontal) {
      band.left = rect.left + from;
      band.right = rect.left + to;
    } else {
      band.top = rect.top + from;
      band.bottom = rect.top + to;
    }
    HBRUSH brush = ::CreateSolidBrush(c);
    if (!brush) continue;
    ::FillRect(dc, &band, brush);
    ::DeleteObject(brush);
  }
}

void CUXDrawManager::FillBackground(HDC dc, const RECT& rect, int effect, COLORREF begin, COLORREF middle,
                                    COLORREF end) const {
  const int midX = rect.left + (rect.right - rect.left) / 2;
  const int midY = rect.top + (rect.bottom - rect.top) / 2;
  // The halves share the middle coordinate, and FillRect leaves out the right and bottom edges, so
  // they neither overlap nor leave a gap. An odd width of 5 splits into 2 and 3.
  RECT first = rect, second = rect;
  if (effect == 3 || effect == 5) {
    first.right = midX;
    second.left = midX;
  } else if (effect == 4 || effect == 6) {
    first.bottom = midY;
    second.top = midY;
  }
  switch (effect) {
    case 1: FillGradient(begin, end, rect, dc, true); break;
    case 2: FillGradient(begin, end, rect, dc, false); break;
    case 3:
    case 4:
      // The second half runs backwards, so begin lies on both outer edges and end in the middle;
      // the middle colour plays no part here.
      FillGradient(begin, end, first, dc, effect == 3);
      FillGradient(end, begin, second, dc, effect == 3);
      break;
    case 5:
    case 6:
      FillGradient(begin, middle, first, dc, effect == 5);
      FillGradient(middle, end, second, dc, effect == 5);
      break;
    default: {
      HBRUSH brush = ::CreateSolidBrush(begin);
      if (!brush) return;
      ::FillRect(dc, &rect, brush);
      ::DeleteObject(brush);
    }
  }
}

void CUXDrawManager::TileCopy(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int tileWidth,
                              int tileHeight) const {
  if (tileWidth <= 0 || tileHeight <= 0) return;  // a tile of no size would never cover the area
  // The last column and row are cut to fit: a width of 100 with tiles of 30 gives columns of 30,
  // 30, 30 and 10.
  for (int cx = x; cx < x + width; cx += tileWidth)
    for (int cy = y; cy < y + height; cy += tileHeight)
      ::BitBlt(dst, cx, cy, std::min(tileWidth, x + width - cx), std::min(tileHeight, y + height - cy), src, sx, sy,
               SRCCOPY);
}

// Mixes the three colour bytes and leaves the top byte 0. A target of 200 at 0.75 and a source of
// 100 at 0.25 give 175. The weights should add up to 1, because a sum of 300 would wrap to 44
// instead of stopping at 255.
DWORD CUXDrawManager::MixPixel(DWORD dst, DWORD src, double srcWeight, double dstWeight) {
  DWORD out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double v = ((src >> shift) & 0xFF) * srcWeight + ((dst >> shift) & 0xFF) * dstWeight;
    out |= (static_cast<DWORD>(static_cast<int>(v)) & 0xFF) << shift;
  }
  return out;
}

namespace {

// A 32-bit bottom-up DIB section of the area, filled from `from` at (x, y).
struct PixelCopy {
  HBITMAP bitmap = nullptr;
  DWORD* bits = nullptr;
  PixelCopy(HDC compatible, HDC mem, HDC from, int x, int y, int width, int height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* p = nullptr;
    bitmap = ::CreateDIBSection(compatible, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<DWORD*>(p);
    // Here bits is null too, which is what BlendCopy tests before it touches pixels.
    if (!bitmap) return;
    HGDIOBJ old = ::SelectObject(mem, bitmap);
    ::BitBlt(mem, 0, 0, width, height, from, x, y, SRCCOPY);
    ::SelectObject(mem, old);
  }
  ~PixelCopy() {
    if (bitmap) ::DeleteObject(bitmap);
  }
  // A copy would own the same bitmap and delete it a second time.
  PixelCopy(const PixelCopy&) = delete;
  PixelCopy& operator=(const PixelCopy&) = delete;
};

}  // namespace

// Opacity is a percentage; from 100 up it is a plain copy. The source is read from its origin, and
// x and y apply to the target alone.
void CUXDrawManager::BlendCopy(HDC src, HDC dst, int x, int y, int width, int height, int opacity) const {
  if (opacity >= 100) {
    ::BitBlt(dst, x, y, width, height, src, 0, 0, SRCCOPY);
    return;
  }
  if (width <= 0 || height <= 0) return;
  HDC mem = ::CreateCompatibleDC(dst);
  if (!mem) return;
  {
    // Both copies have the same size and row order, so one index means the same pixel in each. The
    // inner block destroys them before mem is deleted.
    PixelCopy source(src, mem, src, 0, 0, width, height);
    PixelCopy target(dst, mem, dst, x, y, width, height);
    if (source.bits && target.bits) {
      const double s = opacity / 100.0;
      const double d = 1.0 - s;
      const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
      for (size_t i = 0; i < n; ++i) target.bits[i] = MixPixel(target.bits[i], source.bits[i], s, d);
      HGDIOBJ old = ::SelectObject(mem, target.bitmap);
      ::BitBlt(dst, x, y, width, height, mem, 0, 0, SRCCOPY);
      ::SelectObject(mem, old);
    }
  }
  ::DeleteDC(mem);
}

void CUXDrawManager::DrawStyledLine(HDC dc, int thickness, int x1, int y1, int x2, int y2, COLORREF colour,
                                    int type) const {
  if (thickness <= 0) return;
  int style = PS_SOLID;
  switch (type) {
    case 2: style = PS_DASH; break;
    case 3: style = PS_DOT; break;
    case 4: style = PS_DASHDOT; break;
    case 5: style = PS_DASHDOTDOT; break;
    default: break;
  }
  // GDI draws the broken styles only with pens 1 wide; thicker ones come out solid.
  HPEN pen = ::CreatePen(style, thickness, colour);
  if (!pen) return;
  HGDIOBJ old = ::SelectObject(dc, pen);
  ::MoveToEx(dc, x1, y1, nullptr);
  ::LineTo(dc, x2, y2);
  if (type == 6) {
    const int t = 2 * thickness;
    if (x1 != x2) {
      y1 += t;
      y2 += t;
    }
    if (y1 == y2) {
      ::MoveToEx(dc, x1, y1, nullptr);
      ::LineTo(dc, x2, y2);
    } else {
      ::MoveToEx(dc, x1 + t, y1, nullptr);
      ::LineTo(dc, x2 + t, y2);
    }
  }
  ::SelectObject(dc, old);
  ::DeleteObject(pen);
}

}  // namespace UXStyle
