// Painting into surfaces: fills, lines, blits with raster operations, stretching and blending.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "raster/raster.h"

namespace qvplat::raster {

// Negative sizes become an empty image. The pixel count is multiplied as size_t so that a large
// image does not overflow int. `data_` is sized from the two members, so they must be declared
// before it in the class.
Image::Image(int width, int height, uint32_t fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      data_(static_cast<size_t>(width_) * static_cast<size_t>(height_), fill) {}

// Gives the pattern's colour at a surface position. `*covered` becomes false just for the gaps of
// a hatch with a transparent background; the background colour is returned even then, so a caller
// that wants gaps left alone must test the flag.
uint32_t Pattern::At(int x, int y, bool* covered) const {
  *covered = true;
  switch (kind) {
    case Kind::Solid:
      return color;
    case Kind::Hatch: {
      // The second modulo keeps the result in 0..7 left of or above the origin, where C++'s % is
      // negative: an offset of -3 gives -3, then 5, then 5.
      const int px = ((x - originX) % 8 + 8) % 8, py = ((y - originY) % 8 + 8) % 8;
      bool on = false;
      switch (hatch) {
        case 0: on = py == 4; break;                                 // HS_HORIZONTAL
        case 1: on = px == 4; break;                                 // HS_VERTICAL
        case 2: on = px == py; break;                                // HS_FDIAGONAL
        case 3: on = px == 7 - py; break;                            // HS_BDIAGONAL
        case 4: on = px == 4 || py == 4; break;                      // HS_CROSS
        default: on = px == py || px == 7 - py; break;               // HS_DIAGCROSS
      }
      if (on) return color;
      if (transparentBack) *covered = false;
      return back;
    }
    case Kind::Image: {
      // An image without pixels falls back to the plain colour, which also avoids a modulo by
      // zero.
      if (imageWidth <= 0 || imageHeight <= 0) return color;
      const int px = ((x - originX) % imageWidth + imageWidth) % imageWidth;
      const int py = ((y - originY) % imageHeight + imageHeight) % imageHeight;
      return image[static_cast<size_t>(py) * imageWidth + px];
    }
  }
  return color;
}

// Combines pattern, source and destination bit by bit. Bit i of `code` is the result for the
// inputs whose values spell i, with p as 4, s as 2 and d as 1. The cases in the switch are
// shortcuts and must agree with the loop below.
uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  switch (code) {  // the common ones without the general sum
    case 0xCC: return s;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    case 0xF0: return p;
    case 0x55: return ~d;
    case 0x66: return s ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x33: return ~s;
    case 0x5A: return p ^ d;
    case 0xAA: return d;
    default: break;
  }
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!(code & (1 << i))) continue;
    // Adds the bits where the three inputs form combination i. Code 0xC0 has bits 6 and 7 set,
    // giving (p & s & ~d) | (p & s & d), which is p & s.
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

namespace {

// The high nibble holds the results for p = 1 and the low nibble those for p = 0; if they are
// equal the pattern has no influence. 0xF0 differs and needs it, 0xCC does not.
bool UsesPattern(uint8_t rop) { return ((rop >> 4) & 0x0F) != (rop & 0x0F); }
// The same test for the source: the shift lines up the results for s = 1 (bits 2, 3, 6, 7) with
// those for s = 0. For 0xCC that compares 0x33 with 0, so the source is needed; for 0xF0 both
// sides are 0x30.
bool UsesSource(uint8_t rop) { return ((rop >> 2) & 0x33) != (rop & 0x33); }

// Callers index rows directly by the rectangles of this region, so the cut to the surface bounds
// is what keeps them inside the pixel memory.
Region ClipToSurface(const Surface& s, const Region& clip, const Rect& area) {
  return Region::Combine(clip, Region(area.Intersect(s.Bounds())), Region::Op::And);
}

}  // namespace

void FillRegion(const Surface& s, const Region& clip, const Region& area, const Pattern& pattern, int rop2) {
  if (!s.Valid()) return;
  // Cut to the surface as well as to the clip, because the loops below write through the row
  // pointer without further checks.
  Region target = Region::Combine(Region::Combine(clip, area, Region::Op::And), Region(s.Bounds()), Region::Op::And);
  // With a solid pattern and operation 13 the old pixel does not matter, so whole spans are filled
  // without calling At or Rop2.
  const bool solidCopy = pattern.kind == Pattern::Kind::Solid && rop2 == 13;
  for (const Rect& r : target.rects())
    for (int y = r.top; y < r.bottom; ++y) {
      uint32_t* row = s.Row(y);
      if (solidCopy) {
        std::fill(row + r.left, row + r.right, pattern.color);
        continue;
      }
      for (int x = r.left; x < r.right; ++x) {
        bool covered = true;
        uint32_t p = pattern.At(x, y, &covered);
        // The gaps of a transparent hatch keep what was there, whatever the operation.
        if (covered) row[x] = Rop2(rop2, p, row[x]);
      }
    }
}

void FillRect(const Surface& s, const Region& clip, const Rect& r, uint32_t pixel) {
  Pattern p;
  p.color = pixel;
  FillRegion(s, clip, Region(r), p);
}

namespace {

// The pen's square with its top-left corner at (left, top).
void PlotSquare(const Surface& s, const Region& clip, int left, int top, uint32_t pixel, int rop2, int width) {
  for (int yy = top; yy < top + width; ++yy) {
    // Rows are checked here and columns in the ClipSpan call, so callers may pass squares that lie
    // partly or wholly outside the surface.
    if (yy < 0 || yy >= s.height) continue;
    uint32_t* row = s.Row(yy);
    clip.ClipSpan(yy, std::max(left, 0), std::min(left + width, s.width), [&](int a, int b) {
      for (int xx = a; xx < b; ++xx) row[xx] = Rop2(rop2, pixel, row[xx]);
    });
  }
}

// A pen of width w covers the pixels within half its width of the point:
// an even width's extra pixel goes up and to the left, as on Windows (a
// 2-pixel line along a window's edge shows one pixel of it).
void Plot(const Surface& s, const Region& clip, int x, int y, uint32_t pixel, int rop2, int width) {
  // At x = 5, a width of 1 covers pixel 5, a width of 2 covers 4 and 5, and a width of 3 covers 4
  // to 6.
  PlotSquare(s, clip, x - width / 2, y - width / 2, pixel, rop2, width);
}

// Where a wide pen's square starts across the line, for the exact centre
// `centre`: the first pixel within half the width of it.
int WideStart(double centre, int width) { return static_cast<int>(std::ceil(centre - width / 2.0)); }

// Whether the dash pattern is "on" at step `n`; the gaps are painted in
// the background colour where they are opaque.
int DashState(const Stroke& st, int n) {
  // Returns 1 for a dash and 0 for a gap. No pattern, or one whose lengths are all zero, means a
  // solid line; the zero total must be caught before the modulo.
  if (st.dashes.empty()) return 1;
  int total = 0;
  for (uint8_t d : st.dashes) total += d;
  if (total == 0) return 1;
  n %= total;
  for (size_t i = 0; i < st.dashes.size(); ++i) {
    // Entries alternate between dash and gap, starting with a dash. With {3, 2}, step 4 leaves 1
    // after the first entry and falls in the second, a gap; step 5 wraps to 0 and is a dash again.
    if (n < st.dashes[i]) return i % 2 == 0 ? 1 : 0;
    n -= st.dashes[i];
  }
  return 1;
}

}  // namespace

// Paints from `a` up to but not including `b`, so joined segments do not paint their shared point
// twice, which would show with an operation like XOR. `phase`, if given, carries the dash step
// from one segment to the next; without it the pattern starts afresh.
void Line(const Surface& s, const Region& clip, Point a, Point b, const Stroke& st, int* phase) {
  if (!s.Valid()) return;
  if (st.width > 1) {
    // A wide pen follows the exact centre line across it: rounding it to
    // the thin line's steps would put a step into the band of a nearly
    // straight edge, a notch where it crosses a pixel boundary.
    const int dx = b.x - a.x, dy = b.y - a.y;
    const bool alongX = std::abs(dx) >= std::abs(dy);
    // One square is placed per pixel of the longer axis. When `a` equals `b` this is zero and the
    // loop does not run, so the division by `steps` below is never by zero.
    const int steps = alongX ? std::abs(dx) : std::abs(dy);
    const int step = (alongX ? dx : dy) < 0 ? -1 : 1;
    const int across = alongX ? dy : dx;
    int n = phase ? *phase : 0;
    for (int i = 0; i < steps; ++i) {
      const int on = DashState(st, n++);
      if (!on && !st.opaqueGaps) continue;
      const uint32_t pixel = on ? st.pixel : st.back;
      const int along = (alongX ? a.x : a.y) + i * step - st.width / 2;
      // The exact position on the shorter axis. From (0,0) to (10,3), step 5 has its centre at
      // 1.5, and a pen of width 2 then starts at ceil(0.5) = 1.
      const double centre = (alongX ? a.y : a.x) + static_cast<double>(i) * across / steps;
      const int start = WideStart(centre, st.width);
      if (alongX) PlotSquare(s, clip, along, start, pixel, st.rop2, st.width);
      else PlotSquare(s, clip, start, along, pixel, st.rop2, st.width);
    }
    if (phase) *phase = n;
    return;
  }
  // Bresenham's algorithm for all directions: `dy` is kept negative, so `err` balances the two
  // axes in integers and the signs sx and sy choose the direction.
  int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
  int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int err = dx + dy;
  int x = a.x, y = a.y;
  int n = phase ? *phase : 0;
  while (!(x == b.x && y == b.y)) {
    int on = DashState(st, n++);
    if (on)
      Plot(s, clip, x, y, st.pixel, st.rop2, st.width);
    else if (st.opaqueGaps)
      Plot(s, clip, x, y, st.back, st.rop2, st.width);
    // Taken once, before either axis moves, so both tests see the same error and a diagonal step
    // can happen. From (0,0) to (4,2) the painted points are (0,0), (1,1), (2,1) and (3,2).
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  if (phase) *phase = n;
}

void EllipseOutline(const Surface& s, const Region& clip, const Rect& b, const Stroke& st) {
  if (b.Empty()) return;
  // The outline is the ellipse's pixels that have a neighbour outside it.
  Region inside = EllipseRegion(b);
  // Neighbours are looked up in the whole ellipse, not a clipped one, so the edge of the surface
  // or clip does not show up as an outline. The clipping is left to Plot.
  for (const Rect& r : inside.rects())
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (!inside.Contains(x - 1, y) || !inside.Contains(x + 1, y) || !inside.Contains(x, y - 1) ||
            !inside.Contains(x, y + 1))
          Plot(s, clip, x, y, st.pixel, st.rop2, st.width);
}

// Copies without scaling: destination pixel (x, y) reads the source at (x - dst.left + sx, y -
// dst.top + sy). The code decides which inputs are needed, so `src` may be null for a pattern or
// destination operation; a code that needs a source draws nothing without one.
void Blit(const Surface& d, const Region& clip, const Rect& dst, const Surface* src, int sx, int sy,
          const Pattern* pattern, uint8_t rop) {
  if (!d.Valid()) return;
  const bool needSource = UsesSource(rop);
  const bool needPattern = UsesPattern(rop);
  if (needSource && (src == nullptr || !src->Valid())) return;
  Rect area = dst;
  if (needSource) {
    // Only the part the source covers.
    Rect fromSrc{dst.left - sx, dst.top - sy, dst.left - sx + src->width, dst.top - sy + src->height};
    // Shrinks the target so the source is not read outside its bounds. With dst.left = 10, sx = -3
    // and a source 5 wide, the source covers columns 13 to 17.
    area = area.Intersect(fromSrc);
  }
  Region target = ClipToSurface(d, clip, area);
  if (target.Empty()) return;
  // A copy of the source keeps overlapping moves within one surface right.
  std::vector<uint32_t> copy;
  const Rect tb = target.Bounds();
  if (needSource) {
    // Sized to the bounds of what will be painted, not the whole source, and filled before the
    // first write to the destination.
    copy.resize(static_cast<size_t>(tb.Width()) * tb.Height());
    for (int y = tb.top; y < tb.bottom; ++y) {
      const uint32_t* row = src->Row(y - dst.top + sy);
      std::copy(row + (tb.left - dst.left + sx), row + (tb.right - dst.left + sx),
                copy.begin() + static_cast<size_t>(y - tb.top) * tb.Width());
    }
  }
  Pattern solid;
  const Pattern& pat = pattern ? *pattern : solid;
  for (const Rect& r : target.rects())
    for (int y = r.top; y < r.bottom; ++y) {
      uint32_t* row = d.Row(y);
      // Shifted back by tb.left so that the loop can index the copy's row with the destination's
      // x.
      const uint32_t* srow = needSource ? copy.data() + static_cast<size_t>(y - tb.top) * tb.Width() - tb.left : nullptr;
      for (int x = r.left; x < r.right; ++x) {
        bool covered = true;
        uint32_t p = needPattern ? pat.At(x, y, &covered) : 0;
        uint32_t sp = needSource ? srow[x] : 0;
        row[x] = Rop3(rop, p, sp, row[x]);
      }
    }
}

namespace {

// Maps destination pixel x of a span of `dw` onto source [from0, from0 + fw).
int MapCoord(int i, int dw, int fw, bool mirror) {
  // Samples at the centre of the destination pixel, in long long so the product does not overflow.
  // Shrinking 4 to 2 picks source pixels 1 and 3; enlarging 2 to 4 picks 0, 0, 1, 1. Mirroring
  // then counts from the far end.
  int v = static_cast<int>((static_cast<long long>(2 * i + 1) * fw) / (2LL * dw));
  if (v >= fw) v = fw - 1;
  return mirror ? fw - 1 - v : v;
}

// The mean of the source pixels that destination pixel (i, j) covers. Shrinking 5 to 2 averages
// columns 0-1 and then 2-4, so neighbouring blocks meet without gap or overlap. It reads `src`
// unchecked, so `from` must lie inside it; ForEachMapped makes sure of that.
uint32_t AverageArea(const Surface& src, const Rect& from, int i, int j, int dw, int dh, bool mx, bool my) {
  const int fw = from.Width(), fh = from.Height();
  int x0 = static_cast<int>(static_cast<long long>(i) * fw / dw), x1 = static_cast<int>(static_cast<long long>(i + 1) * fw / dw);
  int y0 = static_cast<int>(static_cast<long long>(j) * fh / dh), y1 = static_cast<int>(static_cast<long long>(j + 1) * fh / dh);
  // On an axis that is enlarged the range can come out empty; one pixel is then used.
  if (x1 <= x0) x1 = x0 + 1;
  if (y1 <= y0) y1 = y0 + 1;
  uint64_t sum[4] = {0, 0, 0, 0};
  int n = 0;
  for (int y = y0; y < y1 && y < fh; ++y)
    for (int x = x0; x < x1 && x < fw; ++x) {
      // Mirroring changes the pixel read, not the block's limits, so the blocks stay the same size
      // either way round.
      int px = mx ? fw - 1 - x : x, py = my ? fh - 1 - y : y;
      uint32_t v = src.Row(from.top + py)[from.left + px];
      for (int c = 0; c < 4; ++c) sum[c] += (v >> (8 * c)) & 0xFF;
      ++n;
    }
  if (n == 0) return 0;
  uint32_t out = 0;
  // Each byte is averaged on its own, and adding n / 2 first rounds to nearest: a sum of 7 over 2
  // pixels gives 4.
  for (int c = 0; c < 4; ++c) out |= static_cast<uint32_t>((sum[c] + n / 2) / n) << (8 * c);
  return out;
}

// Calls f(x, y, sourcePixel) for every destination pixel inside the clip.
template <class F>
void ForEachMapped(const Surface& d, const Region& clip, const Rect& dst, const Surface& src, const Rect& from,
                   bool smooth, bool mx, bool my, F&& f) {
  if (!d.Valid() || !src.Valid() || dst.Empty() || from.Empty()) return;
  // The clipped rectangle serves only as a test. The scale still comes from the full `from`, so a
  // rectangle reaching past the source keeps its proportions and the destination pixels without a
  // source pixel are left alone.
  Rect fromClipped = from.Intersect(src.Bounds());
  if (fromClipped != from) {
    if (fromClipped.Empty()) return;
  }
  Region target = ClipToSurface(d, clip, dst);
  const int dw = dst.Width(), dh = dst.Height(), fw = from.Width(), fh = from.Height();
  for (const Rect& r : target.rects())
    for (int y = r.top; y < r.bottom; ++y) {
      const int j = y - dst.top;
      const int sy = from.top + MapCoord(j, dh, fh, my);
      if (!smooth && (sy < 0 || sy >= src.height)) continue;
      uint32_t* row = d.Row(y);
      for (int x = r.left; x < r.right; ++x) {
        const int i = x - dst.left;
        uint32_t sp;
        // Averaging is for shrinking on at least one axis and needs `from` wholly inside the
        // source; otherwise the nearest pixel is taken, even when smooth was asked for.
        if (smooth && (fw > dw || fh > dh) && fromClipped == from) {
          sp = AverageArea(src, from, i, j, dw, dh, mx, my);
        } else {
          const int sx = from.left + MapCoord(i, dw, fw, mx);
          if (sx < 0 || sx >= src.width || sy < 0 || sy >= src.height) continue;
          sp = src.Row(sy)[sx];
        }
        f(row[x], x, y, sp);
      }
    }
}

}  // namespace

void StretchBlit(const Surface& d, const Region& clip, const Rect& dst, const Surface& src, const Rect& from,
                 const Pattern* pattern, uint8_t rop, bool smooth, bool mx, bool my) {
  Pattern solid;
  const Pattern& pat = pattern ? *pattern : solid;
  // A copy when drawing within one surface.
  Image copy;
  const Surface* source = &src;
  Surface copyView;
  // Reading and writing the same pixels would pick up values already painted, so the source is
  // copied first. `copy` is declared outside this block because `source` points into it until the
  // drawing ends.
  if (src.pixels == d.pixels) {
    copy = Image(src.width, src.height);
    copyView = copy.View();
    for (int y = 0; y < src.height; ++y) std::copy(src.Row(y), src.Row(y) + src.width, copyView.Row(y));
    source = &copyView;
  }
  ForEachMapped(d, clip, dst, *source, from, smooth, mx, my, [&](uint32_t& out, int x, int y, uint32_t sp) {
    bool covered = true;
    // The pattern is evaluated at the destination position, so it does not stretch with the image.
    uint32_t p = UsesPattern(rop) ? pat.At(x, y, &covered) : 0;
    out = Rop3(rop, p, sp, out);
  });
}

// Blends the source over the destination, with `constant` scaling the whole source and, if
// `perPixel`, the top byte adding an alpha for each pixel. The nearest source pixel is used,
// without averaging.
void AlphaBlit(const Surface& d, const Region& clip, const Rect& dst, const Surface& src, const Rect& from,
               uint8_t constant, bool perPixel) {
  ForEachMapped(d, clip, dst, src, from, false, false, false, [&](uint32_t& out, int, int, uint32_t sp) {
    uint32_t result = 0;
    // The + 127 rounds the division by 255 to nearest. An alpha of 128 with a constant of 255
    // stays 128.
    const uint32_t srcAlpha = perPixel ? ((sp >> 24) * constant + 127) / 255 : constant;
    for (int c = 0; c < 4; ++c) {
      uint32_t s = (sp >> (8 * c)) & 0xFF;
      uint32_t dv = (out >> (8 * c)) & 0xFF;
      // Premultiplied source: s * constant / 255 + d * (1 - srcAlpha / 255).
      uint32_t sc = perPixel ? (s * constant + 127) / 255 : (s * constant + 127) / 255;
      // With a constant of 128 and no per-pixel alpha, a source byte of 200 over 100 gives 100 +
      // 50 = 150.
      uint32_t v = sc + (dv * (255 - srcAlpha) + 127) / 255;
      // Without per-pixel alpha the source's top byte is not used: the source counts as opaque,
      // and the constant alone is blended into the destination's top byte.
      if (c == 3 && !perPixel) v = srcAlpha + (dv * (255 - srcAlpha) + 127) / 255;
      // The limit matters for pixels whose colour exceeds their alpha: 255 with alpha 0 over 255
      // would sum to 510 and spill into the next byte.
      result |= std::min<uint32_t>(v, 255) << (8 * c);
    }
    out = result;
  });
}

void TransparentBlit(const Surface& d, const Region& clip, const Rect& dst, const Surface& src, const Rect& from,
                     uint32_t transparent) {
  ForEachMapped(d, clip, dst, src, from, false, false, false, [&](uint32_t& out, int, int, uint32_t sp) {
    // The top byte is left out of the comparison but is copied along with the colour.
    if ((sp & 0xFFFFFF) != (transparent & 0xFFFFFF)) out = sp;
  });
}

// Draws `from` into the parallelogram whose corners A, B and C are given as x, y pairs; the fourth
// corner follows from them. Walking the target pixels and mapping each back leaves no holes, which
// pushing source pixels forward would do when enlarging.
void ParallelogramBlit(const Surface& d, const Region& clip, const double corners[6], const Surface& src,
                       const Rect& from, const Surface* mask, Point maskOrigin) {
  // Source (u, v) in [0, 1) maps to A + u (B - A) + v (C - A); each target
  // pixel centre is mapped back.
  const double ax = corners[0], ay = corners[1];
  const double ux = corners[2] - ax, uy = corners[3] - ay;
  const double vx = corners[4] - ax, vy = corners[5] - ay;
  const double det = ux * vy - uy * vx;
  // The determinant is zero when the edges are parallel or one has no length; there is then no
  // area to fill and no inverse mapping.
  if (det == 0 || from.Width() <= 0 || from.Height() <= 0) return;
  const double xs[4] = {ax, ax + ux, ax + vx, ax + ux + vx}, ys[4] = {ay, ay + uy, ay + vy, ay + uy + vy};
  // floor and ceil widen the box to whole pixels; the test on u and v below decides what really
  // lies inside.
  const Rect box = Rect{static_cast<int>(std::floor(*std::min_element(xs, xs + 4))),
                        static_cast<int>(std::floor(*std::min_element(ys, ys + 4))),
                        static_cast<int>(std::ceil(*std::max_element(xs, xs + 4))),
                        static_cast<int>(std::ceil(*std::max_element(ys, ys + 4)))}
                       .Intersect(d.Bounds());
  for (int y = box.top; y < box.bottom; ++y)
    clip.ClipSpan(y, box.left, box.right, [&](int a, int b) {
      for (int x = a; x < b; ++x) {
        const double px = x + 0.5 - ax, py = y + 0.5 - ay;
        // Solves the two equations for u and v by Cramer's rule. With corners (0,0), (10,0),
        // (0,10), the pixel x = 3 has its centre at 3.5, so u = 0.35; a source 20 wide then gives
        // column 7.
        const double u = (px * vy - py * vx) / det, v = (py * ux - px * uy) / det;
        // The upper ends are excluded, so adjoining parallelograms do not both claim a centre on a
        // shared edge, and the column and row below stay within `from`.
        if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
        const int ox = static_cast<int>(u * from.Width()), oy = static_cast<int>(v * from.Height());
        const int sx = from.left + ox, sy = from.top + oy;
        if (sx < 0 || sy < 0 || sx >= src.width || sy >= src.height) continue;
        if (mask) {
          // The mask is addressed by the offset within `from`, not by the source position. Pixels
          // beyond the mask, or black in it apart from the top byte, are not painted.
          const int mx = maskOrigin.x + ox, my = maskOrigin.y + oy;
          if (mx < 0 || my < 0 || mx >= mask->width || my >= mask->height) continue;
          if ((mask->Row(my)[mx] & 0xFFFFFF) == 0) continue;
        }
        d.Row(y)[x] = src.Row(sy)[sx];
      }
    });
}

}  // namespace qvplat::raster
