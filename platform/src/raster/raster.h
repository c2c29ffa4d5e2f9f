// The raster core of the platform layer: 32-bit surfaces, clip regions,
// raster operations, shapes, blits and text. GDI's device contexts draw
// through it, and so will the renderer's graphics engine; it knows nothing of
// handles, DCs or windows.
//
// Pixels are 32-bit values with blue, green, red and a fourth byte (alpha
// where a surface has one) in memory order, as a 32-bit DIB holds them.
// Coordinates are device pixels; rectangles include their left and top edge
// and exclude the right and bottom one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvplat::raster {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  Rect Intersect(const Rect& o) const;
  Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  bool operator==(const Rect&) const = default;
};

struct Point {
  int x = 0, y = 0;
};

// A colour as GDI's COLORREF gives it (red in the low byte) turned into a
// pixel, and back.
inline uint32_t PixelFromColor(uint32_t colorref) {
  return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}
inline uint32_t ColorFromPixel(uint32_t pixel) {
  return ((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16);
}

// A view of pixels owned elsewhere (an image, a DIB section's bits). Row y
// starts at `pixels + y * stride`; a bottom-up DIB has a negative stride.
struct Surface {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  ptrdiff_t stride = 0;  // in pixels
  uint32_t* Row(int y) const { return pixels + y * stride; }
  Rect Bounds() const { return {0, 0, width, height}; }
  bool Valid() const { return pixels != nullptr && width > 0 && height > 0; }
};

// Pixels owned: a window's backing store, a compatible bitmap.
class Image {
 public:
  Image() = default;
  Image(int width, int height, uint32_t fill = 0);
  Surface View() { return {data_.empty() ? nullptr : data_.data(), width_, height_, width_}; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::vector<uint32_t>& data() { return data_; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> data_;
};

// A set of pixels as y-x banded rectangles: no two overlap, rectangles of one
// band share top and bottom, and bands and the rectangles in them are sorted.
class Region {
 public:
  Region() = default;
  explicit Region(const Rect& r);
  static Region FromRects(const std::vector<Rect>& rects);  // any rectangles, overlapping or not
  enum class Op { And, Or, Xor, Diff };
  static Region Combine(const Region& a, const Region& b, Op op);
  const std::vector<Rect>& rects() const { return rects_; }
  bool Empty() const { return rects_.empty(); }
  Rect Bounds() const;
  bool Contains(int x, int y) const;
  bool Intersects(const Rect& r) const;
  void Offset(int dx, int dy);
  bool operator==(const Region& o) const { return rects_ == o.rects_; }
  // Clips the horizontal run [x0, x1) of row y: calls f(xa, xb) for each part inside.
  template <class F>
  void ClipSpan(int y, int x0, int x1, F&& f) const {
    for (const Rect& r : rects_) {
      if (r.top > y) break;
      if (r.bottom <= y) continue;
      int a = x0 > r.left ? x0 : r.left;
      int b = x1 < r.right ? x1 : r.right;
      if (a < b) f(a, b);
    }
  }

 private:
  std::vector<Rect> rects_;
};

// Polygon fill rules (GDI's ALTERNATE and WINDING).
enum class FillRule { EvenOdd = 1, Winding = 2 };
// The pixels inside a polygon, as GDI fills it (the right and bottom edges left out).
Region PolygonRegion(const std::vector<Point>& points, FillRule rule);
Region EllipseRegion(const Rect& bounds);
Region RoundRectRegion(const Rect& bounds, int ellipseWidth, int ellipseHeight);

// What a brush paints: a colour, a hatch over a background, or a picture
// repeated from the brush origin.
struct Pattern {
  enum class Kind { Solid, Hatch, Image };
  Kind kind = Kind::Solid;
  uint32_t color = 0;    // pixel; for a hatch, the lines
  uint32_t back = 0;     // a hatch's background
  bool transparentBack = false;
  int hatch = 0;         // HS_* style
  std::vector<uint32_t> image;  // Kind::Image, top row first
  int imageWidth = 0, imageHeight = 0;
  int originX = 0, originY = 0;
  // The pixel at device (x, y); `covered` false where a transparent hatch leaves it.
  uint32_t At(int x, int y, bool* covered) const;
};

// Binary raster operation (GDI's R2_* codes, 1 to 16) of pen or brush P
// with destination D.
inline uint32_t Rop2(int code, uint32_t p, uint32_t d) {
  const unsigned t = static_cast<unsigned>(code - 1) & 15u;
  uint32_t r = 0;
  if (t & 1) r |= ~p & ~d;
  if (t & 2) r |= ~p & d;
  if (t & 4) r |= p & ~d;
  if (t & 8) r |= p & d;
  return r;
}
// Ternary raster operation (the high byte of a ROP3 code) of pattern P,
// source S and destination D.
uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d);

// -- Painting. Every call draws only inside `clip` and the surface.
void FillRegion(const Surface& s, const Region& clip, const Region& area, const Pattern& pattern, int rop2 = 13);
void FillRect(const Surface& s, const Region& clip, const Rect& r, uint32_t pixel);
// A one-pixel-wide run of points; pen styles are patterns of on and off
// pixels along the line (empty: solid). A wide pen draws a square of
// `width` pixels at every point.
struct Stroke {
  uint32_t pixel = 0;
  int width = 1;
  int rop2 = 13;
  std::vector<uint8_t> dashes;  // on, off, on, off ... lengths in pixels
  uint32_t back = 0;            // the gaps' colour where `opaqueGaps`
  bool opaqueGaps = false;
};
// Draws from a to b, leaving b out (as LineTo does); `phase` carries the
// dash position from one segment to the next.
void Line(const Surface& s, const Region& clip, Point a, Point b, const Stroke& stroke, int* phase = nullptr);
void EllipseOutline(const Surface& s, const Region& clip, const Rect& bounds, const Stroke& stroke);

// Copies with a raster operation: destination rectangle `dst` from the source
// at (sx, sy), with pattern `pattern` for the codes that use it. The source
// may be the destination itself (overlap handled).
void Blit(const Surface& d, const Region& clip, const Rect& dst, const Surface* src, int sx, int sy,
          const Pattern* pattern, uint8_t rop);
// Stretches source rectangle `from` onto `dst` (mirrored when their widths or
// heights differ in sign); nearest pixel, or an area average where `smooth`.
void StretchBlit(const Surface& d, const Region& clip, const Rect& dst, const Surface& src, const Rect& from,
                 const Pattern* pattern, uint8_t rop, bool smooth, bool mirrorX, bool mirrorY);
// AlphaBlend: constant alpha `constant` (0-255); with `perPixel` the source is
// premultiplied and carries its own alpha.
void AlphaBlit(const Surface& d, const Region& clip, const Rect& dst, const Surface& src, const Rect& from,
               uint8_t constant, bool perPixel);
// The source rectangle `from` onto the parallelogram of d whose upper-left,
// upper-right and lower-left corners are (x, y) pairs in `corners` (PlgBlt):
// each target pixel whose centre lies inside takes the source pixel it maps
// back to. With `mask`, only where the mask pixel of the same source offset
// from `maskOrigin` is not black.
void ParallelogramBlit(const Surface& d, const Region& clip, const double corners[6], const Surface& src,
                       const Rect& from, const Surface* mask, Point maskOrigin);
// Copies the source where its pixel differs from `transparent` (TransparentBlt).
void TransparentBlit(const Surface& d, const Region& clip, const Rect& dst, const Surface& src, const Rect& from,
                     uint32_t transparent);

// -- Fonts and text (FreeType glyphs, faces found through fontconfig).
struct FontRequest {
  std::u16string face;  // a Windows face name; empty for the default sans face
  int height = 0;       // LOGFONT's lfHeight in pixels: < 0 character height, > 0 cell height, 0 default
  int width = 0;        // average width; 0 for the face's own
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  int charset = 1;
  int escapement = 0;   // tenths of a degree; only 0 is drawn
};

struct FontMetrics {
  int height = 0, ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0;
  int aveCharWidth = 0, maxCharWidth = 0, weight = 400;
  bool italic = false, underline = false, strikeOut = false, fixedPitch = false;
  int charset = 0;
  int firstChar = 32, lastChar = 0xFFFC, defaultChar = 0x1F, breakChar = 32;
  std::u16string face;  // the Windows face name the font answers to
};

class Font {
 public:
  // Never null: a face that is not installed falls back as Windows
  // substitutes faces (the default sans face at worst).
  static std::shared_ptr<Font> Open(const FontRequest& request);
  virtual ~Font() = default;
  virtual const FontMetrics& Metrics() const = 0;
  // The advance of each character (pixels), as the text would be drawn.
  virtual std::vector<int> Advances(std::u16string_view text) const = 0;
  int Width(std::u16string_view text) const;
  // Draws text with its baseline at y, the first character's origin at x;
  // `dx` (when given) are the advances to use.
  virtual void Draw(const Surface& s, const Region& clip, int x, int y, std::u16string_view text,
                    uint32_t pixel, const int* dx = nullptr) const = 0;
  // The glyph outlines of the text with its baseline at y and the first
  // character's origin at x, as figures of move-to (6), line-to (2) and
  // cubic Bezier (4, in runs of three) points, the last point of each
  // figure marked closed (bit 0). False when the face has no outlines.
  struct OutlinePoint {
    double x = 0, y = 0;
    uint8_t type = 0;
  };
  virtual bool Outline(std::u16string_view text, int x, int y, std::vector<OutlinePoint>* out) const {
    (void)text, (void)x, (void)y, (void)out;
    return false;
  }
  // The files of the installed faces (for EnumFontFamilies): family names.
  static std::vector<std::u16string> Families();
};

// The Windows face names the layer answers to, with the installed family
// each stands for; for EnumFontFamiliesW.
std::vector<std::u16string> WindowsFaceNames();

// The font file that stands for a request, as Font::Open picks it: the file,
// the face's index in it, whether the weight or slant is simulated, and the
// Windows face name the font answers to. False when no face is installed.
struct FontFile {
  std::string path;
  int index = 0;
  bool embolden = false;
  bool oblique = false;
  std::u16string face;
};
bool FindFontFile(const FontRequest& request, FontFile* file);
// The fonts the process added from memory changed (fontmem.cpp): what the
// face lookups remembered is asked again.
void FontsAddedChanged();

// -- PNG files (libpng). The surface's fourth byte is left out unless
// `alpha`. False when the file cannot be written.
bool WritePng(const Surface& s, const std::string& path, bool alpha = false);
// Reads a PNG into an image (premultiplied alpha in the fourth byte); false for a damaged file.
bool ReadPng(const uint8_t* data, size_t size, Image* out);

}  // namespace qvplat::raster
