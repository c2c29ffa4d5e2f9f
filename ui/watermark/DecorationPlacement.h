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

}  // namespace Kzpf
