// Brushes and pens: a GDI brush becomes a null source, a gray level, an
// RGB colour or a raster pattern defined on the spot (the six hatch
// styles, 1-bit and colour pattern brushes, the dither of a constant
// alpha). The pattern in force is remembered and not sent again.
#pragma once

#include <cstdint>

#include <windows.h>

#include "RendererContext.h"
#include "win/winddi.h"

namespace kzr {

// The record DrvRealizeBrush makes (GDI allocates it with the brush).
struct RealizedBrush {
  uint32_t width, height;
  uint32_t format;  // 1, 2, 3 (1, 4, 8 bits), 5 (24 bits)
  uint16_t flags;
  uint16_t reserved0;
  uint32_t paletteCount;
  uint32_t paletteOffset;  // from the record's start
  uint32_t kind;           // hatch style 0..5, else a pattern brush
  uint32_t reserved[3];
  // Pattern bits follow, rows padded to 4 bytes; then the palette.
};
static_assert(sizeof(RealizedBrush) == 40);

inline constexpr int kPen = 1, kBrush = 2, kPenAndBrush = 3;
// The pen and the brush of a hatched stamp's second pass.
inline constexpr int kStampPen = 255, kStampBrush = 254;

BOOL RealizeBrushImpl(RendererContext* context, BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, XLATEOBJ* xlate,
                      ULONG hatch);
// The brush (or pen) of a drawing; `pair` the raster-operation pair
// (foreground low byte, background high byte) or null.
BOOL RealizeBrushSource(RendererContext* context, int code, const POINTL* origin, BRUSHOBJ* brush,
                        const uint16_t* pair);
// A colour (0x00BBGGRR) as the pen and/or brush.
BOOL WriteSolidColor(RendererContext* context, ULONG colour, int code);
int WriteMonoPattern(RendererContext* context, int code, int background, ULONG foreground, ULONG backColour,
                     const POINTL* origin, uint32_t width, uint32_t height, const uint8_t* bits, int patternKind);
// A see-through stamp in two passes of a 25 % hatch: the first blackens the
// hatch pixels (DPa, black on white), the second ORs `colour` (0x00BBGGRR)
// into them (DPo, the colour on black).
int WriteStampHatchSource(RendererContext* context, int code, ULONG colour, int secondPass);
// A see-through stamp of the page decoration is being drawn: every fill and
// stroke goes out twice, the second time with the source codes 254 (brush)
// and 255 (pen).
bool HatchedStampActive(RendererContext* context);
// Stamps are drawn without the call's clip (header mode, or stamp mode with
// header stamping, or with footer stamping under header mode).
bool StampIgnoresClip(RendererContext* context);
int WritePatternSource(RendererContext* context, int brush, uint8_t space, uint8_t depth, uint32_t paletteLength,
                       const uint8_t* palette, uint8_t mapping, uint8_t colorDepth, uint16_t width, uint16_t height,
                       uint16_t destWidth, uint16_t destHeight, uint8_t padMultiple, uint32_t dataLength,
                       const uint8_t* data, int16_t originX, int16_t originY);
// 1 when the blend is handled: `pair` becomes the ROP pair to blit with.
int AlphaBlendRop(RendererContext* context, const BLENDFUNCTION& blend, uint16_t* pair);

// Path shapes (also used for rectangles of blits).
int WriteRectangle(RendererContext* context, int32_t l, int32_t t, int32_t r, int32_t b);
int WriteEllipse(RendererContext* context, int32_t l, int32_t t, int32_t r, int32_t b);

}  // namespace kzr
