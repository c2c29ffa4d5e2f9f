// Where a decoration object (a text, a bordered text, a picture) goes on the
// printed page at print time: at one of nine places or tiled over the page,
// turned for text, in device pixels of the print DC. Pure geometry: the
// drawing on the DC and the paper-offset escapes use it.
//
// Hardened: angles are taken mod 360, a tile steps at least one pixel, and
// at most kMaxDecorationTiles tiles are laid, so an empty text or a zero
// picture never tiles for ever.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "PageDecoration.h"

namespace Kzpf {

inline constexpr uint32_t kMaxDecorationTiles = 4096;

struct DecorationLayout {
  float m0 = 1, m1 = 0, m2 = 0, m3 = 1;  // rotation
  float originX = 0, originY = 0;
  float stepX = 0, stepY = 0;
  uint16_t columns = 0, rows = 0;  // both 0 for a placed object
};

struct DecorationSize {
  float width = 0;
  float height = 0;
};

// The page's extent by the absolute flag: the first rectangle (the
// printable frame) when set, else the second (the page); origins unused.
DecorationSize GetPageExtent(const PageInfo& info, bool absolute);

// Lays an object of `object` extent out on the page: `position` a placement
// code (0 tiles it), `border` 0 none, 1 square, 2 circle, `offset` the
// user's offset in device pixels (x right, y up). The number of
// repetitions: 1 for a placed object.
uint32_t ComputeDecorationLayout(DecorationSize page, DecorationSize object, int angle, int border, uint16_t position,
                                 POINT offset, DecorationLayout* layout);

// The device point of object point `p` in repetition `i`; false (out
// unchanged) past the last tile.
bool TransformDecorationPoint(const DecorationLayout& layout, float x, float y, uint32_t i, float* outX, float* outY);

// What a drawing call tells the renderer: KOVAESC_SETPAPEROFFSET with the
// offset of the next repetition (device pixels); a result below 1 fails.
using PaperOffsetSender = int (*)(HDC hdc, int x, int y, void* user);

struct DecorationTarget {
  HDC hdc = nullptr;
  PaperOffsetSender sendOffset = nullptr;  // none: nothing is sent
  void* user = nullptr;
};

// A text (font in device units, lfEscapement its turn) at a place or tiled,
// with its border (0 none, 1 square, 2 circle). `offset` is the user's
// (watermarks only). True after drawing; the DC's state is restored and
// every object made is deleted.
bool DrawDecorationText(const DecorationTarget& target, DecorationSize page, uint16_t position, const LOGFONTW& font,
                        const std::u16string& text, COLORREF colour, int border, bool absolute, POINT offset);
// A picture block of LoadDibFile at `resolution` dots per inch and `scale`
// percent, placed or tiled; SRCAND when transparent. False for no DC or a
// failed paper offset of a tile; a picture that cannot be drawn is no
// failure.
bool DrawDecorationBitmap(const DecorationTarget& target, DecorationSize page, uint16_t position,
                          const std::vector<BYTE>& picture, int resolution, int scale, bool transparent, POINT offset);

}  // namespace Kzpf
