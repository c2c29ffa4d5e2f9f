// What the renderer last wrote of the printer's graphics state on the
// current page, so that a setter asked for the same value again writes
// nothing. Reset to "unknown" at every page start, where the printer's
// state is its default.
#pragma once

#include <cstdint>

namespace kzr {

// Brush or pen source.
inline constexpr uint8_t kSourceNull = 0, kSourceGray = 1, kSourceRgb = 2, kSourcePattern = 3, kSourceUnknown = 4;

struct SourceCache {
  uint8_t state;  // kSource*
  uint8_t gray;
  uint8_t rgb[3];
  uint8_t patternSpace;  // 255 unknown
  uint8_t patternDepth;
  int32_t patternPaletteLength;  // -1: too long to compare
  uint8_t patternPalette[768];
  int32_t patternDataLength;  // 0: not comparable
  uint8_t patternData[192];
};

// Cached clip of the stream: 0 whole page, 1 rectangle, 2 path, 4 unknown.
struct GraphicsStateCache {
  uint8_t colourSpace;  // 255 unknown
  uint8_t paletteDepth;
  uint16_t paletteLength;  // 0 none
  uint8_t palette[768];
  SourceCache brush;
  SourceCache pen;
  uint8_t fillMode;
  uint8_t lineCap;
  uint8_t lineJoin;
  uint8_t paintTxMode;
  uint8_t sourceTxMode;
  uint8_t clipState;
  uint8_t clipValid;  // 255 at reset, 0 after every clip write
  uint8_t clipMode;
  int32_t miterWhole;  // -1 unknown
  float miterReal;     // -1 unknown
  int32_t dashCount;   // 0 solid, -1 unknown
  uint16_t dashOffset;
  uint16_t dash[20];
  int32_t penWidth;  // -1 unknown
  int32_t rop;       // -1 unknown
  int32_t clipRect[4];
};

}  // namespace kzr
