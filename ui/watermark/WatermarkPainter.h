// Draws one watermark (WatermarkData) on a graphics context: a text or time
// stamp with its font, colour, density, angle and circle or square border,
// or a BMP picture at a scale and density, at one of nine positions with
// offsets, or repeated over the page. Geometry is in logical units of one
// screen pixel (the painter's GDIInfo); the placement ends with a scale to
// the back end's resolution, so one computation serves screen and printer.
//
// Hardened against the record's numbers: angles are taken mod 360, density
// is clamped to 0-100, and a repeated watermark steps at least one unit and
// places at most kMaxTiles tiles.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "GdiObjects.h"
#include "MiniGdi.h"
#include "WatermarkInfo.h"

namespace Kzpf {

class CWatermarkPainter {
 public:
  static constexpr size_t kMaxTiles = 4096;

  CWatermarkPainter(CGraphics* graphics, HDC measuring, SIZE surface, RECT placement, RECT margins);
  virtual ~CWatermarkPainter() = default;

  bool DrawText();
  bool DrawBitmap();
  bool GetExtent(RECT* out);
  bool GetBorderRect(RECT* out);

  WatermarkData data{};
  bool colour = true;
  bool transparent = false;
  float drawingScale = 1.0f;
  float fontScale = 1.0f;

  // The building blocks, for the print-time code and the tests.
  LOGFONTW MakeDeviceFont() const;
  SIZE MeasureText() const;
  float GetBorderWidth() const;
  SIZE GetTextBoxExtent() const;
  SIZE GetRotatedExtent(SIZE size) const;
  SIZE GetBitmapExtent(const CBitmap& bitmap, int percent) const;
  COLORREF GetDrawColour() const;
  POINT ComputePosition(SIZE box) const;
  bool SetPlacement(POINT origin, int x, int y, double angle);
  std::vector<POINT> BuildTileGrid(SIZE step) const;

 private:
  bool DrawTextWithBorder(const RECT& rect);
  bool DrawTextRepeated(SIZE ext);
  bool DrawBitmapRepeated(CBitmap& bitmap, SIZE ext);
  int Density() const;
  double Angle() const;
  std::u16string Text() const;

  CGraphics* graphics_;
  HDC measuring_;
  SIZE surface_;
  RECT placement_;
  RECT margins_;
  GDIInfo screen_;
};

}  // namespace Kzpf
