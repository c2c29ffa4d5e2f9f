/*
 * Writes the PCL XL operators for colours, lines, clip and page transform, and remembers in the
 * context what was written, so that most setters write nothing for a value already in force. A new
 * value enters the cache after its write has succeeded; the setters return 0, or -1 for a failed
 * write or a refused argument. Transform operators build on the matrix in force, so they are
 * written at each call and mark a clip rectangle or path as stale. The last part keeps a flat copy
 * of the clip path in context->clip and tells ApplyClip whether a new path equals it.
 */
#include "GraphicsState.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Clip.h"
#include "PclXl.h"

namespace kzr {
namespace {

GraphicsStateCache& Cache(RendererContext* context) { return context->graphicsStateCache; }

// One attribute of one typed ubyte value, then its id.
int UByteAttr(RendererContext* context, uint8_t value, uint16_t id) {
  return PxlWriteUByte(context, value) == 0 && PxlWriteAttrId(context, id) == 0 ? 0 : -1;
}

int Op(RendererContext* context, uint8_t code) { return PxlWriteByte(context, code); }

// The unknown state matches none of the states the source setters test for, so the next brush or
// pen colour is written.
void ResetSource(SourceCache* s) {
  std::memset(s, 0, sizeof(*s));
  s->state = kSourceUnknown;
  s->patternSpace = 255;
}

// A transform write makes a clip rectangle in force stale: it was given in
// the old user space.
void TransformWritten(RendererContext* context) {
  // State 0, the page clip, does not depend on user space and stays valid. State 4 passes none of
  // the shortcuts in SetClipRect and SetClipToPage, so the next clip is written again.
  if (Cache(context).clipState != 0) Cache(context).clipState = 4;
}

int16_t Clamp16(int64_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// Moler-Morrison: sqrt(a*a + b*b) without overflow; three rounds reach
// full single precision.
float Hypotenuse(float a, float b) {
  // p becomes the larger side and q the smaller, so their ratio is at most 1 and its square cannot
  // overflow as a*a could. For 3 and 4, p goes from 4 to about 4.9863 after one round and about
  // 5.0000 after two.
  float p = std::fabs(a), q = std::fabs(b);
  if (p < q) std::swap(p, q);
  // Both sides are zero here, and q / p would be 0 / 0.
  if (p == 0.0f) return 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float r = (q / p) * (q / p);
    const float s = r / (4.0f + r);
    p += 2.0f * s * p;
    q *= s;
  }
  return p;
}

int WriteAngle(RendererContext* context, float degrees) {
  // Angles computed with atan2 carry rounding noise: 45.00003 is written as the integer 45, while
  // 53.13 goes out as a real.
  const float whole = std::round(degrees);
  if (std::fabs(degrees - whole) < 1e-4f) return SetPageRotation(context, static_cast<int32_t>(whole));
  return SetPageRotationReal(context, degrees);
}

float Degrees(float radians) { return radians * 57.29577951308232f; }

}  // namespace

// The zero fill alone would look like settings in force, such as a solid line (dash count 0) or
// the page clip (clip state 0). Those fields therefore get values that stand for unknown, and the
// next setter call writes.
void ResetGraphicsStateCache(RendererContext* context) {
  if (context == nullptr) return;
  GraphicsStateCache& c = Cache(context);
  std::memset(&c, 0, sizeof(c));
  c.colourSpace = 255;
  ResetSource(&c.brush);
  ResetSource(&c.pen);
  c.fillMode = c.lineCap = c.lineJoin = 255;
  c.miterWhole = -1;
  c.miterReal = -1.0f;
  c.dashCount = -1;
  c.penWidth = -1;
  c.rop = -1;
  c.paintTxMode = c.sourceTxMode = 255;
  c.clipState = 4;
  c.clipValid = 255;
  c.clipMode = 255;
  ResetTextAttributes(context);
}

// Also the last step of ResetGraphicsStateCache. Called on its own it needs a context that is not
// null.
void ResetTextAttributes(RendererContext* context) {
  TextAttributeCache& t = context->textAttributes;
  t = TextAttributeCache{};
  t.resendAll = 1;
  t.scale[0] = t.scale[1] = 1.0f;
  std::strcpy(t.fontName, "No Font");
}

int SetColorSpace(RendererContext* context, uint8_t space) {
  GraphicsStateCache& c = Cache(context);
  // Under the same space a palette still in force makes a write necessary, because setting the
  // space without palette data is what drops it.
  if (c.colourSpace == space && c.paletteLength == 0) return 0;
  // Colours set under another space do not carry over. They are forgotten before the write, so a
  // failure can at worst cause a repeated colour operator.
  if (c.colourSpace != space) c.brush.state = c.pen.state = kSourceUnknown;
  if (UByteAttr(context, space, pxl::kColorSpace) != 0 || Op(context, pxl::kSetColorSpace) != 0) return -1;
  c.colourSpace = space;
  c.paletteLength = 0;
  return 0;
}

int SetColorSpacePalette(RendererContext* context, uint8_t space, uint8_t depth, uint32_t length,
                         const uint8_t* palette) {
  if (palette == nullptr && length != 0) return -1;
  uint32_t padded = 0;
  // The data is padded with zero bytes to 2, 16 or 256 entries, of three bytes for RGB and one
  // byte otherwise. Three RGB colours, 9 bytes, are written as 48.
  if (space == pxl::kRgb) {
    if (length > 768) return -1;
    padded = length <= 6 ? 6 : (length <= 48 ? 48 : 768);
  } else {
    if (length > 256) return -1;
    padded = length <= 2 ? 2 : (length <= 16 ? 16 : 256);
  }
  GraphicsStateCache& c = Cache(context);
  // The length compared is the caller's, not the padded one. An empty palette does not match here
  // and is written each time.
  if (c.colourSpace == space && c.paletteDepth == depth && c.paletteLength == length && length != 0 &&
      std::memcmp(c.palette, palette, length) == 0)
    return 0;
  if (c.colourSpace != space) c.brush.state = c.pen.state = kSourceUnknown;
  uint8_t bytes[768] = {};
  if (length) std::memcpy(bytes, palette, length);
  if (UByteAttr(context, space, pxl::kColorSpace) != 0 || UByteAttr(context, depth, pxl::kPaletteDepth) != 0 ||
      PxlWriteUByteArray(context, padded, bytes) != 0 || PxlWriteAttrId(context, pxl::kPaletteData) != 0 ||
      Op(context, pxl::kSetColorSpace) != 0)
    return -1;
  c.colourSpace = space;
  c.paletteDepth = depth;
  c.paletteLength = static_cast<uint16_t>(length);
  if (length) std::memcpy(c.palette, palette, length);
  return 0;
}

namespace {
// Brush and pen share these helpers. The cache entry and the operator passed in must belong to the
// same one, or a pen colour would be remembered as the brush.
int SetNullSource(RendererContext* context, SourceCache* s, uint16_t attr, uint8_t op) {
  if (s->state == kSourceNull) return 0;
  if (UByteAttr(context, 0, attr) != 0 || Op(context, op) != 0) return -1;
  s->state = kSourceNull;
  return 0;
}
int SetGraySource(RendererContext* context, SourceCache* s, uint8_t level, uint8_t op) {
  // The level counts only together with the state: after gray 0 and then a null source, a second
  // gray 0 is written although s->gray still holds 0.
  if (s->state == kSourceGray && s->gray == level) return 0;
  if (UByteAttr(context, level, pxl::kGrayLevel) != 0 || Op(context, op) != 0) return -1;
  s->state = kSourceGray;
  s->gray = level;
  return 0;
}
int SetRgbSource(RendererContext* context, SourceCache* s, uint8_t r, uint8_t g, uint8_t b, uint8_t op) {
  const uint8_t rgb[3] = {r, g, b};
  if (s->state == kSourceRgb && std::memcmp(s->rgb, rgb, 3) == 0) return 0;
  if (PxlWriteUByteArray(context, 3, rgb) != 0 || PxlWriteAttrId(context, pxl::kRGBColor) != 0 ||
      Op(context, op) != 0)
    return -1;
  s->state = kSourceRgb;
  std::memcpy(s->rgb, rgb, 3);
  return 0;
}
}  // namespace

int SetNullBrush(RendererContext* context) {
  return SetNullSource(context, &Cache(context).brush, pxl::kNullBrush, pxl::kSetBrushSource);
}
int SetGrayBrush(RendererContext* context, uint8_t level) {
  return SetGraySource(context, &Cache(context).brush, level, pxl::kSetBrushSource);
}
int SetRgbBrush(RendererContext* context, uint8_t r, uint8_t g, uint8_t b) {
  return SetRgbSource(context, &Cache(context).brush, r, g, b, pxl::kSetBrushSource);
}
int SetNullPen(RendererContext* context) {
  return SetNullSource(context, &Cache(context).pen, pxl::kNullPen, pxl::kSetPenSource);
}
int SetGrayPen(RendererContext* context, uint8_t level) {
  return SetGraySource(context, &Cache(context).pen, level, pxl::kSetPenSource);
}
int SetRgbPen(RendererContext* context, uint8_t r, uint8_t g, uint8_t b) {
  return SetRgbSource(context, &Cache(context).pen, r, g, b, pxl::kSetPenSource);
}

namespace {
// The cached field must be the one that belongs to the attribute and operator given, as nothing
// here can check it.
int SetByteItem(RendererContext* context, uint8_t* cached, uint8_t value, uint16_t attr, uint8_t op) {
  if (*cached == value) return 0;
  if (UByteAttr(context, value, attr) != 0 || Op(context, op) != 0) return -1;
  *cached = value;
  return 0;
}
}  // namespace

int SetFillMode(RendererContext* context, uint8_t mode) {
  return SetByteItem(context, &Cache(context).fillMode, mode, pxl::kFillMode, pxl::kSetFillMode);
}
int SetLineCap(RendererContext* context, uint8_t cap) {
  return SetByteItem(context, &Cache(context).lineCap, cap, pxl::kLineCapStyle, pxl::kSetLineCap);
}
int SetLineJoin(RendererContext* context, uint8_t join) {
  return SetByteItem(context, &Cache(context).lineJoin, join, pxl::kLineJoinStyle, pxl::kSetLineJoin);
}
int SetPaintTxMode(RendererContext* context, uint8_t mode) {
  return SetByteItem(context, &Cache(context).paintTxMode, mode, pxl::kTxMode, pxl::kSetPaintTxMode);
}
// Paint and source mode use the same attribute; the operator tells them apart, so each needs a
// cache field of its own.
int SetSourceTxMode(RendererContext* context, uint8_t mode) {
  return SetByteItem(context, &Cache(context).sourceTxMode, mode, pxl::kTxMode, pxl::kSetSourceTxMode);
}

int SetMiterLimitWhole(RendererContext* context, uint16_t limit) {
  GraphicsStateCache& c = Cache(context);
  if (c.miterWhole == limit) return 0;
  if (PxlWriteUInt16(context, limit) != 0 || PxlWriteAttrId(context, pxl::kMiterLength) != 0 ||
      Op(context, pxl::kSetMiterLimit) != 0)
    return -1;
  c.miterWhole = limit;
  // The integer and the real form set the same miter limit, so writing one voids what is
  // remembered of the other.
  c.miterReal = -1.0f;
  return 0;
}

int SetMiterLimit(RendererContext* context, float limit) {
  // 10.0 goes out as the 16-bit integer 10 and 2.5 as a real. Negative, fractional, too large and
  // NaN limits all fail this test.
  if (limit >= 0.0f && limit <= 65535.0f && std::floor(limit) == limit)
    return SetMiterLimitWhole(context, static_cast<uint16_t>(limit));
  GraphicsStateCache& c = Cache(context);
  if (c.miterReal == limit) return 0;
  if (PxlWriteReal32(context, limit) != 0 || PxlWriteAttrId(context, pxl::kMiterLength) != 0 ||
      Op(context, pxl::kSetMiterLimit) != 0)
    return -1;
  c.miterReal = limit;
  c.miterWhole = 0xFFFF;
  return 0;
}

int SetSolidLine(RendererContext* context) {
  GraphicsStateCache& c = Cache(context);
  // A cached count of 0 means a solid line, and -1 an unknown pattern.
  if (c.dashCount == 0) return 0;
  if (UByteAttr(context, 0, pxl::kSolidLine) != 0 || Op(context, pxl::kSetLineDash) != 0) return -1;
  c.dashCount = 0;
  return 0;
}

int SetLineDash(RendererContext* context, uint32_t count, const uint16_t* entries, uint16_t offset) {
  if (count == 0 || entries == nullptr) return SetSolidLine(context);
  GraphicsStateCache& c = Cache(context);
  // The count is tested before memcmp, which keeps the comparison within the 20 entries that are
  // remembered.
  if (count <= 20 && c.dashCount == static_cast<int32_t>(count) && c.dashOffset == offset &&
      std::memcmp(c.dash, entries, count * sizeof(uint16_t)) == 0)
    return 0;
  if (PxlWriteUInt16Array(context, count, entries) != 0 || PxlWriteAttrId(context, pxl::kLineDashStyle) != 0)
    return -1;
  if (offset != 0 && (PxlWriteUInt16(context, offset) != 0 || PxlWriteAttrId(context, pxl::kDashOffset) != 0))
    return -1;
  if (Op(context, pxl::kSetLineDash) != 0) return -1;
  // A pattern too long to remember makes the cache unknown; otherwise a later call could match an
  // older pattern that is no longer in force.
  if (count > 20) {
    c.dashCount = -1;
  } else {
    c.dashCount = static_cast<int32_t>(count);
    c.dashOffset = offset;
    std::memcpy(c.dash, entries, count * sizeof(uint16_t));
  }
  return 0;
}

int SetPenWidth(RendererContext* context, uint16_t width) {
  GraphicsStateCache& c = Cache(context);
  if (c.penWidth == width) return 0;
  if (PxlWriteUInt16(context, width) != 0 || PxlWriteAttrId(context, pxl::kPenWidth) != 0 ||
      Op(context, pxl::kSetPenWidth) != 0)
    return -1;
  c.penWidth = width;
  return 0;
}

// Written at each call: this cache knows that a path is the clip, but not which one. ApplyClip
// settles that through ClipPathCacheCompare before it writes the path.
int SetClipReplacePath(RendererContext* context) {
  if (UByteAttr(context, 0, pxl::kClipRegion) != 0 || Op(context, pxl::kSetClipReplace) != 0) return -1;
  Cache(context).clipState = 2;
  Cache(context).clipValid = 0;
  return 0;
}

int SetClipRect(RendererContext* context, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  GraphicsStateCache& c = Cache(context);
  const int32_t rect[4] = {left, top, right, bottom};
  if (c.clipState == 1 && c.clipValid == 0 && std::memcmp(c.clipRect, rect, sizeof(rect)) == 0) return 0;
  POINTL corners[2] = {{left, top}, {right, bottom}};
  // Brings corners beyond 16 bits into range for the int16_t casts below. A left edge of 0 and a
  // right edge of 40000 have their centre at 20000 and become -20000 and 20000.
  CoordinateFrame frame{};
  MakeCoordinateFrame(context, 2, corners, &frame);
  if (ApplyCoordinateFrame(context, frame) != 0) return -1;
  if (UByteAttr(context, 0, pxl::kClipRegion) != 0 ||
      PxlWriteBox(context, static_cast<int16_t>(corners[0].x), static_cast<int16_t>(corners[0].y),
                  static_cast<int16_t>(corners[1].x), static_cast<int16_t>(corners[1].y)) != 0 ||
      PxlWriteAttrId(context, pxl::kBoundingBox) != 0 || Op(context, pxl::kSetClipRectangle) != 0)
    return -1;
  if (UndoCoordinateFrame(context, frame) != 0) return -1;
  // Set after the undo, whose transform operators would otherwise turn the state back to 4. The
  // rectangle remembered is the caller's, not the moved one, so the next call compares like with
  // like.
  c.clipState = 1;
  c.clipValid = 0;
  std::memcpy(c.clipRect, rect, sizeof(rect));
  return 0;
}

int SetClipToPage(RendererContext* context) {
  GraphicsStateCache& c = Cache(context);
  if (c.clipState == 0) return 0;
  if (Op(context, pxl::kSetClipToPage) != 0) return -1;
  c.clipState = 0;
  c.clipValid = 0;
  return 0;
}

int SetClipModeEvenOdd(RendererContext* context) {
  return SetByteItem(context, &Cache(context).clipMode, 1, pxl::kClipMode, pxl::kSetClipMode);
}

int SetRop(RendererContext* context, uint8_t rop3) {
  GraphicsStateCache& c = Cache(context);
  if (c.rop == rop3) return 0;
  if (UByteAttr(context, rop3, pxl::kROP3) != 0 || Op(context, pxl::kSetROP) != 0) return -1;
  c.rop = rop3;
  return 0;
}

// The move is relative to the origin in force. Two equal calls add up, so the second cannot be
// skipped as a repeat.
int SetPageOrigin(RendererContext* context, int16_t x, int16_t y) {
  if (PxlWriteSInt16XY(context, x, y) != 0 || PxlWriteAttrId(context, pxl::kPageOrigin) != 0 ||
      Op(context, pxl::kSetPageOrigin) != 0)
    return -1;
  TransformWritten(context);
  return 0;
}

int SetPageRotation(RendererContext* context, int32_t angle) {
  // Brings the angle into -360 to 360 and keeps its sign: 450 gives 449 % 360 + 1 = 90, -450 gives
  // -90, and 720 gives 360 rather than 0.
  if (angle < -360) angle = -((-angle - 1) % 360) - 1;
  else if (angle > 360) angle = (angle - 1) % 360 + 1;
  if (PxlWriteSInt16(context, static_cast<int16_t>(angle)) != 0 || PxlWriteAttrId(context, pxl::kPageAngle) != 0 ||
      Op(context, pxl::kSetPageRotation) != 0)
    return -1;
  TransformWritten(context);
  return 0;
}

int SetPageRotationReal(RendererContext* context, float angle) {
  if (PxlWriteReal32(context, angle) != 0 || PxlWriteAttrId(context, pxl::kPageAngle) != 0 ||
      Op(context, pxl::kSetPageRotation) != 0)
    return -1;
  TransformWritten(context);
  return 0;
}

int SetPageScale(RendererContext* context, float sx, float sy) {
  if (PxlWriteReal32XY(context, sx, sy) != 0 || PxlWriteAttrId(context, pxl::kPageScale) != 0 ||
      Op(context, pxl::kSetPageScale) != 0)
    return -1;
  TransformWritten(context);
  return 0;
}

int SetPageOriginSteps(RendererContext* context, int64_t dx, int64_t dy) {
  // An offset of 40000 takes two operators, 32767 and then 7233. The body runs at least once, so
  // (0, 0) still writes an operator.
  do {
    const int16_t x = Clamp16(dx), y = Clamp16(dy);
    if (SetPageOrigin(context, x, y) != 0) return -1;
    dx -= x;
    dy -= y;
  } while (dx != 0 || dy != 0);
  return 0;
}

// Replaces the page transform instead of adding to the last one. m holds the two rows of the
// linear part and then the origin; the linear part is split into the turns and scales that the
// operators can express.
int SetPageTransform(RendererContext* context, const float m[6]) {
  if (context == nullptr || m == nullptr) return -1;
  // A matrix that is no number, or an origin beyond any sheet, would be
  // written in 16-bit origin steps without end.
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(m[i])) return -1;
  constexpr float kFarthest = 1.0e7f;  // dots: kilometres at any resolution
  // At this limit an origin takes 306 steps.
  if (std::fabs(m[4]) > kFarthest || std::fabs(m[5]) > kFarthest) return -1;
  const float m11 = m[0], m12 = m[1], m21 = m[2], m22 = m[3];
  // The linear part as a scale then a turn of user coordinates; a shear as
  // turn, scale, turn (its singular values).
  float firstTurn = 0, lastTurn = 0, sx = 1, sy = 1;
  bool shear = false;
  if (m12 == 0 && m21 == 0) {
    if (m11 > 0 && m22 > 0) {
      sx = m11, sy = m22;
    } else if (m11 < 0 && m22 < 0) {
      // Two negative scales equal a half turn: -2 and -3 become 180 degrees with scales 2 and 3.
      lastTurn = 180, sx = -m11, sy = -m22;
    } else {
      // A mirror: the signed scale says so.
      if (PxlComment(context, "MIRROR!!!") != 0) return -1;
      sx = m11, sy = m22;
    }
  } else if (m11 == 0 && m22 == 0) {
    // A turn by 90 degrees has the rows (0, -sx) and (sy, 0), so m12 = -2 and m21 = 3 give 90 with
    // scales 2 and 3. With both signs reversed the turn is 270.
    lastTurn = 90;
    if ((m12 < 0 && m21 > 0) || (m12 > 0 && m21 < 0)) {
      if (m12 > 0) lastTurn = 270;
      sx = std::fabs(m12), sy = std::fabs(m21);
    } else {
      // Equal signs mean a mirror: m12 = 2 and m21 = 3 give 90 degrees with scales -2 and 3.
      if (PxlComment(context, "MIRROR!!!") != 0) return -1;
      sx = -m12, sy = m21;
    }
  } else {
    if (PxlComment(context, "CTM!!!") != 0) return -1;
    const float rowX = Hypotenuse(m11, m12);
    const float dot = m11 * m21 + m12 * m22;
    // Rows at right angles mean there is no shear. The tolerance grows with the products, so small
    // and large scales are judged alike.
    if (std::fabs(dot) <= 1e-6f * (std::fabs(m11 * m21) + std::fabs(m12 * m22) + 1e-30f)) {
      // A turn by any angle with a scale: rows (sx cos, -sx sin), (sy sin, sy cos).
      const float theta = std::atan2(-m12, m11);
      lastTurn = Degrees(theta);
      sx = rowX;
      // The second row measured along its expected direction, negative for a mirror. Rows (3, -4)
      // and (4, 3) give a turn of 53.13 degrees and a scale of 5 on both axes.
      sy = m21 * std::sin(theta) + m22 * std::cos(theta);
    } else {
      // A shear: turn, scale on the axes, turn (the singular values).
      const float e = (m11 + m22) / 2, f = (m11 - m22) / 2, g = (m21 + m12) / 2, h = (m21 - m12) / 2;
      const float q = Hypotenuse(e, h), r = Hypotenuse(f, g);
      const float a1 = std::atan2(g, f), a2 = std::atan2(h, e);
      // sx * sy equals the determinant, so sy is negative for a mirrored shear. Rows (1, 0) and
      // (1, 1) give scales of about 1.618 and 0.618, a first turn of -31.7 degrees and a last turn
      // of 58.3.
      sx = q + r;
      sy = q - r;
      shear = true;
      firstTurn = Degrees((a2 - a1) / 2);
      lastTurn = Degrees((a2 + a1) / 2);
    }
  }
  int base = 0;
  // The page's own rotation lies beneath the caller's matrix. Codes other than 2, 3 and 4 give a
  // turn of 0, which is still written.
  switch (context->rotationCode) {
    case 2: base = 180; break;
    case 3: base = 90; break;
    case 4: base = 270; break;
    default: break;
  }
  if (SetPageRotation(context, base) != 0 || Op(context, pxl::kSetPageDefaultCTM) != 0) return -1;
  // Op does not mark the clip as stale, unlike the setters for origin, rotation and scale, so it
  // is done here.
  TransformWritten(context);
  // The origin goes before turn and scale, which would otherwise turn and scale the offset too.
  // The casts drop fractions.
  if (SetPageOriginSteps(context, static_cast<int64_t>(m[4]), static_cast<int64_t>(m[5])) != 0) return -1;
  if (shear) {
    // Operators apply to user space before those already in force: the
    // last turn written is the first applied.
    if (WriteAngle(context, firstTurn) != 0 || SetPageScale(context, sx, sy) != 0) return -1;
    return WriteAngle(context, lastTurn);
  }
  // Writing the turn before the scale means a point is scaled first and turned afterwards, as the
  // split above assumes.
  if (WriteAngle(context, lastTurn) != 0) return -1;
  return SetPageScale(context, sx, sy);
}

// The order is origin, turn, scale, and an identity frame writes nothing. Points written inside
// the frame must already have been converted to it, as MakeCoordinateFrame and FrameAbsolutePoint
// do.
int ApplyCoordinateFrame(RendererContext* context, const CoordinateFrame& f) {
  if ((f.originX != 0 || f.originY != 0) && SetPageOriginSteps(context, f.originX, f.originY) != 0) return -1;
  if (f.rotation != 0 && SetPageRotation(context, f.rotation) != 0) return -1;
  if ((f.scaleX != 1.0f || f.scaleY != 1.0f) && SetPageScale(context, f.scaleX, f.scaleY) != 0) return -1;
  return 0;
}

// Inverse values in reverse order, since each operator works in the space left by those before it.
// An origin of 40000 with a scale of 4 is undone by a scale of 0.25 and then an origin of -40000.
int UndoCoordinateFrame(RendererContext* context, const CoordinateFrame& f) {
  if ((f.scaleX != 1.0f || f.scaleY != 1.0f) && SetPageScale(context, 1.0f / f.scaleX, 1.0f / f.scaleY) != 0)
    return -1;
  if (f.rotation != 0 && SetPageRotation(context, -f.rotation) != 0) return -1;
  // Negated in 64 bits, because -2147483648 has no positive 32-bit counterpart.
  if ((f.originX != 0 || f.originY != 0) &&
      SetPageOriginSteps(context, -static_cast<int64_t>(f.originX), -static_cast<int64_t>(f.originY)) != 0)
    return -1;
  return 0;
}

// ---- The clip path in force ------------------------------------------------------------------------

uint32_t MeasurePath(PATHOBJ* path, uint32_t* segments) {
  if (segments) *segments = 0;
  if (path == nullptr) return 0;
  uint64_t count = 0, points = 0;
  PATHOBJ_vEnumStart(path);
  PATHDATA data{};
  BOOL more = FALSE;
  do {
    more = PATHOBJ_bEnum(path, &data);
    if (data.count == 0 && data.flags == 0) break;
    ++count;
    points += data.count;
  } while (more);
  // Allows 16 bytes for each record header and 8 for each point: one record of 4 points needs (2 +
  // 4) * 8 = 48.
  const uint64_t bytes = (2 * count + points) * 8;
  // A size beyond 32 bits is reported as 0, the same answer as for an empty path, and
  // ClipPathCacheCompare refuses both.
  if (bytes > 0xFFFFFFFFu) return 0;
  if (segments) *segments = static_cast<uint32_t>(count);
  return static_cast<uint32_t>(bytes);
}

// Lays out the record headers first, then the points of the records end to end, with each header
// pointing into this same buffer. The size and record count must come from MeasurePath on the same
// path. A plain byte copy of the block is not enough, as its headers would still point into the
// old one.
int FlattenPath(BYTE* buffer, PATHOBJ* path, uint32_t bytes, uint32_t segments) {
  if (buffer == nullptr || path == nullptr || bytes == 0 || segments == 0) return 0;
  std::memset(buffer, 0, bytes);
  auto* headers = reinterpret_cast<PATHDATA*>(buffer);
  auto* points = reinterpret_cast<POINTFIX*>(buffer + static_cast<size_t>(segments) * sizeof(PATHDATA));
  const BYTE* end = buffer + bytes;
  PATHOBJ_vEnumStart(path);
  PATHDATA data{};
  uint32_t i = 0;
  BOOL more = FALSE;
  do {
    more = PATHOBJ_bEnum(path, &data);
    if (data.count == 0 && data.flags == 0) break;
    // Tested before anything is stored, so a path that yields more records or points than were
    // measured cannot run past the buffer.
    if (i == segments || reinterpret_cast<const BYTE*>(points + data.count) > end) return 0;
    headers[i].flags = data.flags;
    headers[i].count = data.count;
    headers[i].pptfx = points;
    if (data.count) std::memcpy(points, data.pptfx, data.count * sizeof(POINTFIX));
    points += data.count;
    ++i;
  } while (more);
  // Fewer records than measured fail too, since the remaining headers would be empty.
  return i == segments ? 1 : 0;
}

namespace {
// Equal headers (flags, count) and equal points.
bool SameFlatPath(const BYTE* a, const BYTE* b, uint32_t segments) {
  const auto* ha = reinterpret_cast<const PATHDATA*>(a);
  const auto* hb = reinterpret_cast<const PATHDATA*>(b);
  for (uint32_t i = 0; i < segments; ++i) {
    // Compared field by field, because the point addresses differ between two buffers even when
    // the paths are equal.
    if (ha[i].flags != hb[i].flags || ha[i].count != hb[i].count) return false;
    if (ha[i].count && std::memcmp(ha[i].pptfx, hb[i].pptfx, ha[i].count * sizeof(POINTFIX)) != 0) return false;
  }
  return true;
}

// A copy of a flat path whose headers point into the copy; null when the
// source's headers point outside its bytes.
BYTE* Allocate(RendererContext* context, uint32_t bytes) {
  // The block is not zeroed, and the result is null when the heap has no room.
  return static_cast<BYTE*>(HeapAlloc(context->heap, 0, bytes));
}

void Release(RendererContext* context, void* block) {
  if (block != nullptr) HeapFree(context->heap, 0, block);
}

BYTE* CopyFlatPath(RendererContext* context, const BYTE* flat, uint32_t bytes, uint32_t segments) {
  if (static_cast<uint64_t>(segments) * sizeof(PATHDATA) > bytes) return nullptr;
  auto* copy = Allocate(context, bytes);
  if (copy == nullptr) return nullptr;
  // This brings over flags and counts. The copied point addresses still lead to the source and are
  // replaced in the loop.
  std::memcpy(copy, flat, bytes);
  auto* headers = reinterpret_cast<PATHDATA*>(copy);
  auto* points = reinterpret_cast<POINTFIX*>(copy + static_cast<size_t>(segments) * sizeof(PATHDATA));
  const auto* source = reinterpret_cast<const PATHDATA*>(flat);
  uint64_t used = static_cast<uint64_t>(segments) * sizeof(PATHDATA);
  for (uint32_t i = 0; i < segments; ++i) {
    // Summed in 64 bits and tested before the copy, so a huge count can neither wrap nor overrun.
    // With 16-byte headers, one record in 48 bytes may hold 4 points (16 + 32 = 48) but not 5
    // (56).
    used += static_cast<uint64_t>(source[i].count) * sizeof(POINTFIX);
    if (used > bytes || (source[i].count && source[i].pptfx == nullptr)) {
      Release(context, copy);
      return nullptr;
    }
    if (source[i].count) std::memcpy(points, source[i].pptfx, source[i].count * sizeof(POINTFIX));
    headers[i].pptfx = points;
    points += source[i].count;
  }
  return copy;
}

// Leaves clip.kind as it is, which is why the comparison below also tests the path for null.
void DropCache(RendererContext* context) {
  Release(context, context->clip.path);
  context->clip.path = nullptr;
  context->clip.pathBytes = 0;
  context->clip.pathSegments = 0;
}
}  // namespace

// Gives 1 when the path equals the one in force, 2 when it differs and is now cached, 3 when it
// differs but no copy could be made, and 0 when it is empty or cannot be read. No operator is
// written here; after 2 or 3 that is left to the caller.
int ClipPathCacheCompare(RendererContext* context, PATHOBJ* path, const BYTE* flat, uint32_t bytes,
                         uint32_t segments) {
  ClipState& clip = context->clip;
  if (flat != nullptr) {
    if (bytes == 0 || segments == 0) return 0;
    // Kind 2 is kClipPath. A cached path that has since given way to a rectangle or the page does
    // not count, as it has to be written again.
    if (clip.kind == 2 && clip.path != nullptr && clip.pathBytes == bytes && clip.pathSegments == segments &&
        SameFlatPath(static_cast<const BYTE*>(clip.path), flat, segments))
      return 1;
    // The old copy is freed before the new one is made, so flat must not point into it.
    DropCache(context);
    BYTE* copy = CopyFlatPath(context, flat, bytes, segments);
    if (copy == nullptr) return 3;
    clip.path = copy;
    clip.pathBytes = bytes;
    clip.pathSegments = segments;
    return 2;
  }
  if (path == nullptr) return 0;
  uint32_t count = 0;
  const uint32_t size = MeasurePath(path, &count);
  if (size == 0 || count == 0) return 0;
  if (clip.kind == 2 && clip.path != nullptr && clip.pathBytes == size && clip.pathSegments == count) {
    // Equal size and record count make a match possible, so the path is flattened next to the
    // cached one. If there is no room for both, control falls through to free the old copy, try
    // again and report a change.
    BYTE* scratch = Allocate(context, size);
    if (scratch != nullptr) {
      if (!FlattenPath(scratch, path, size, count)) {
        Release(context, scratch);
        return 0;
      }
      if (SameFlatPath(static_cast<const BYTE*>(clip.path), scratch, count)) {
        Release(context, scratch);
        return 1;
      }
      // The scratch copy becomes the cache: its headers point into itself.
      DropCache(context);
      clip.path = scratch;
      clip.pathBytes = size;
      clip.pathSegments = count;
      return 2;
    }
  }
  DropCache(context);
  BYTE* copy = Allocate(context, size);
  if (copy == nullptr) return 3;
  // The old copy is already gone, so a failure here leaves the cache empty.
  if (!FlattenPath(copy, path, size, count)) {
    Release(context, copy);
    return 0;
  }
  clip.path = copy;
  clip.pathBytes = size;
  clip.pathSegments = count;
  return 2;
}

}  // namespace kzr
