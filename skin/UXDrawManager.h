// The library's stateless drawing operations: gradient bands, background
// fills by effect, tiling a source area, copying a picture at an opacity,
// styled lines and bitmap sizes. Each creates the GDI objects it needs and
// frees them before it returns; nothing selected into the DCs it is given
// changes except through the drawing itself.
#pragma once

#include "akgdi.h"

namespace UXStyle {

class CUXDrawManager {
 public:
  virtual ~CUXDrawManager() = default;

  // The bitmap's width and height; `size` is left as it was for a handle
  // that describes no bitmap.
  void GetBitmapSize(HBITMAP bitmap, SIZE& size) const;
  // 64 bands from `begin` towards `end` (the last band is 63/64 of the way);
  // bands with no extent are skipped.
  void FillGradient(COLORREF begin, COLORREF end, const RECT& rect, HDC dc, bool horizontal) const;
  // Effects: 1 horizontal and 2 vertical gradient begin -> end; 3 and 4 the
  // same to the middle and back; 5 and 6 begin -> middle -> end in halves;
  // anything else a solid fill of `begin`.
  void FillBackground(HDC dc, const RECT& rect, int effect, COLORREF begin, COLORREF middle, COLORREF end) const;
  // Repeats the tile at (sx, sy) of `src` over the destination area.
  void TileCopy(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int tileWidth,
                int tileHeight) const;
  // Copies `src` from its origin over the area at `opacity` percent (100 or
  // more: a plain copy; 0 leaves the destination as it was).
  void BlendCopy(HDC src, HDC dst, int x, int y, int width, int height, int opacity) const;
  static DWORD MixPixel(DWORD dst, DWORD src, double srcWeight, double dstWeight);
  // Types: 2 dash, 3 dot, 4 dash-dot, 5 dash-dot-dot, 6 double (a second
  // line twice the thickness below a horizontal one or right of a vertical
  // one), anything else solid. A thickness below 1 draws nothing.
  void DrawStyledLine(HDC dc, int thickness, int x1, int y1, int x2, int y2, COLORREF colour, int type) const;
};

}  // namespace UXStyle
