/*
 * Turns GDI brushes into PCL XL pen and brush sources. RealizeBrushImpl packs a hatch or bitmap
 * brush into one record; RealizeBrushSource later fetches that record, sets the raster operation
 * and picks a solid colour, a two-colour pattern or a colour pattern. Colours pass through
 * ConvertColors, which settles gray or RGB output, and patterns end in WritePatternSource, which
 * remembers the last one sent for the pen and for the brush in the context's graphics state cache.
 * Constant-alpha blends and hatched stamps reuse the two-colour path with 8 x 8 dithers.
 */
#include "Brush.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DeviceParams.h"
#include "GraphicsState.h"
#include "ImageCodec.h"
#include "ImageOutput.h"
#include "JobServices.h"
#include "PclXl.h"

namespace kzr {
namespace {

// The six hatch styles, 16 x 16, rows of 32 bits (16 pattern bits, then 16
// ones); a 0 bit is the hatch line.
void HatchRows(uint32_t style, uint8_t out[64]) {
  for (int r = 0; r < 16; ++r) {
    uint32_t line = 0;  // bit c set: column c is on the line
    // The mask wraps columns past the right edge so that diagonals join up when the pattern is
    // tiled: row 15 of style 2 marks columns 15 and 0.
    auto on = [&](int c) { line |= 1u << (c & 15); };
    const bool horizontal = r == 7 || r == 8;
    switch (style) {
      case 0: if (horizontal) line = 0xFFFF; break;
      case 1: on(7), on(8); break;
      case 2: on(r), on(r + 1); break;
      case 3: on(15 - r), on(16 - r); break;
      case 4: if (horizontal) line = 0xFFFF; on(7), on(8); break;
      default: on(r), on(r + 1), on(15 - r), on(16 - r); break;
    }
    // Inverts and mirrors the line: style 1 has columns 7 and 8 set (0x0180), which gives 0xFE7F
    // and the row FE 7F FF FF.
    uint16_t bits = 0;  // most significant bit is column 0
    for (int c = 0; c < 16; ++c)
      if (!(line & (1u << c))) bits |= static_cast<uint16_t>(0x8000 >> c);
    out[r * 4] = static_cast<uint8_t>(bits >> 8);
    out[r * 4 + 1] = static_cast<uint8_t>(bits);
    out[r * 4 + 2] = out[r * 4 + 3] = 0xFF;
  }
}

constexpr uint8_t kAlphaRows[8] = {0x00, 0x11, 0x11, 0x55, 0x55, 0x77, 0x77, 0xFF};
// Indexed like kAlphaRows by the alpha's top three bits; a 0 leaves parameter 0x015C as it is.
constexpr uint16_t kAlphaResolution[8] = {0, 600, 600, 300, 300, 600, 600, 0};

// Splits 0x00BBGGRR into the byte order the conversion takes: 0x000000FF, pure red, becomes 00 00
// FF.
void Bgr(ULONG colour, uint8_t out[3]) {
  out[0] = static_cast<uint8_t>(colour >> 16);
  out[1] = static_cast<uint8_t>(colour >> 8);
  out[2] = static_cast<uint8_t>(colour);
}

// The colours (BGR pixels) for the printer: 1 RGB, 2 gray, 0 failure.
int ConvertColors(RendererContext* context, const uint8_t* bgr, uint32_t count, uint32_t rows, uint8_t* out) {
  CheckColourContent(context, bgr, count, rows, nullptr, 0, kImageRgb, 24);
  // The colours were just tested: the colour state word speaks for them.
  const int r = ConvertSolidColours(context, bgr, out, count, rows, true, true);
  // Callers size their data by this result: gray output holds one byte per pixel, RGB output
  // three. Any other conversion result is folded into 0.
  return r == 1 || r == 2 ? r : 0;
}

uint32_t Resolution(RendererContext* context) {
  const uint32_t r = GetParamUShort(context, 0x0014);
  // A zero parameter counts as 600, so PatternExtent does not shrink a pattern to nothing.
  return r != 0 ? r : 600;
}

// Device pixels of n pattern pixels.
uint16_t PatternExtent(RendererContext* context, uint32_t n, int patternKind) {
  const uint32_t resolution = Resolution(context);
  uint32_t patternResolution = GetParamUShort(context, 0x015C);
  // A zero pattern resolution must leave here, since it is the divisor below.
  if (GetParamShort(context, 0x0182) == 1 || patternResolution == 0) return static_cast<uint16_t>(n);
  // 1200 / patternResolution / (hatch ? 2 : 1) as the factor.
  const uint32_t divisor = patternKind == 1 ? 2 : 1;
  // 64-bit arithmetic, because n * resolution * 1200 can pass 32 bits. With a device resolution of
  // 600 and a pattern resolution of 300, 16 pixels become 32, or 16 for a hatch (kind 1), whose
  // extent is halved.
  return static_cast<uint16_t>(static_cast<uint64_t>(n) * resolution * 1200 / patternResolution / divisor / 1200);
}

// Lets four operations through for a pen, none of which reads the source; the rest become 0xF0,
// which simply paints the pen.
uint8_t PenRop(uint8_t rop) { return rop == 0xA0 || rop == 0xAA || rop == 0xF0 || rop == 0xFA ? rop : 0xF0; }

const uint8_t* PaletteOf(const RealizedBrush* r) {
  return reinterpret_cast<const uint8_t*>(r) + r->paletteOffset;
}
ULONG PaletteEntry(const RealizedBrush* r, uint32_t i) {
  // A record without a palette still yields two distinct colours: entry 0 reads as black, later
  // ones as white.
  if (i >= r->paletteCount) return i == 0 ? 0 : 0xFFFFFF;
  const uint8_t* p = PaletteOf(r) + 4 * i;  // blue, green, red as the device's BGR value
  return static_cast<ULONG>(p[2] | (p[1] << 8) | (p[0] << 16));
}

int ColourPattern(RendererContext* context, int code, const POINTL* origin, const RealizedBrush* r);

}  // namespace

BOOL WriteSolidColor(RendererContext* context, ULONG colour, int code) {
  uint8_t bgr[3], out[3] = {};
  Bgr(colour, bgr);
  const int kind = ConvertColors(context, bgr, 1, 1, out);
  if (kind == 0) return FALSE;
  const uint8_t space = kind == 2 ? pxl::kGray : pxl::kRgb;
  // The colour space goes out before the colour so that the value is read as one gray level or as
  // three components. The converted pixel is blue first, hence the order 2, 1, 0.
  auto pen = [&] {
    return SetColorSpace(context, space) == 0 &&
           (kind == 2 ? SetGrayPen(context, out[0]) : SetRgbPen(context, out[2], out[1], out[0])) == 0;
  };
  auto brush = [&] {
    return SetColorSpace(context, space) == 0 &&
           (kind == 2 ? SetGrayBrush(context, out[0]) : SetRgbBrush(context, out[2], out[1], out[0])) == 0;
  };
  bool ok = true;
  if (code == kPen || code == kPenAndBrush) ok = pen();
  // A failed pen stops here, so the brush is not written after an error.
  if (ok && (code == kBrush || code == kPenAndBrush)) ok = brush();
  return ok ? TRUE : FALSE;
}

int WritePatternSource(RendererContext* context, int brush, uint8_t space, uint8_t depth, uint32_t paletteLength,
                       const uint8_t* palette, uint8_t mapping, uint8_t colorDepth, uint16_t width, uint16_t height,
                       uint16_t destWidth, uint16_t destHeight, uint8_t padMultiple, uint32_t dataLength,
                       const uint8_t* data, int16_t originX, int16_t originY) {
  // Pen and brush have separate records, because setting one source leaves the other in force.
  SourceCache& cached = brush ? context->graphicsStateCache.brush : context->graphicsStateCache.pen;
  // A match on colour space, palette and pattern bytes means the source is already set, and
  // nothing is written. The length tests come before each memcmp, which keeps the compares inside
  // the stored buffers.
  if (cached.state == kSourcePattern && cached.patternSpace == space &&
      cached.patternPaletteLength == static_cast<int32_t>(paletteLength) &&
      (paletteLength == 0 ||
       (cached.patternDepth == depth && std::memcmp(cached.patternPalette, palette, paletteLength) == 0)) &&
      cached.patternDataLength == static_cast<int32_t>(dataLength) && dataLength <= 192 &&
      std::memcmp(cached.patternData, data, dataLength) == 0)
    return 0;
  // Without a palette the pixels carry their colours themselves, so a plain colour space is
  // enough; otherwise the palette travels with the colour space.
  const int spaceWritten = paletteLength == 0 ? SetColorSpace(context, space)
                                              : SetColorSpacePalette(context, space, depth, paletteLength, palette);
  if (spaceWritten != 0) return -1;
  // In PCL XL a value precedes its attribute id, and the operator comes after all its attributes.
  // The pattern is defined under id 0, the same id that is selected below.
  if (PxlWriteUByte(context, mapping) != 0 || PxlWriteAttrId(context, pxl::kColorMapping) != 0 ||
      PxlWriteUByte(context, colorDepth) != 0 || PxlWriteAttrId(context, pxl::kColorDepth) != 0 ||
      PxlWriteUInt16(context, width) != 0 || PxlWriteAttrId(context, pxl::kSourceWidth) != 0 ||
      PxlWriteUInt16(context, height) != 0 || PxlWriteAttrId(context, pxl::kSourceHeight) != 0 ||
      PxlWriteUInt16XY(context, destWidth, destHeight) != 0 || PxlWriteAttrId(context, pxl::kDestinationSize) != 0 ||
      PxlWriteSInt16(context, 0) != 0 || PxlWriteAttrId(context, pxl::kPatternDefineID) != 0 ||
      PxlWriteUByte(context, 0) != 0 || PxlWriteAttrId(context, pxl::kPatternPersistence) != 0 ||
      PxlWriteByte(context, pxl::kBeginRastPattern) != 0)
    return -1;
  if (PxlWriteUInt16(context, 0) != 0 || PxlWriteAttrId(context, pxl::kStartLine) != 0 ||
      PxlWriteUInt16(context, height) != 0 || PxlWriteAttrId(context, pxl::kBlockHeight) != 0 ||
      PxlWriteUByte(context, pxl::kNoCompression) != 0 || PxlWriteAttrId(context, pxl::kCompressMode) != 0)
    return -1;
  // Padding to 4 bytes is the PCL XL default and needs no attribute. The tightly packed rows of a
  // 24-bit pattern pass 1 and must announce it.
  if (padMultiple != 0 && padMultiple != 4 &&
      (PxlWriteUByte(context, padMultiple) != 0 || PxlWriteAttrId(context, pxl::kPadBytesMultiple) != 0))
    return -1;
  if (PxlWriteByte(context, pxl::kReadRastPattern) != 0 || PxlWriteData(context, dataLength, data) != 0 ||
      PxlWriteByte(context, pxl::kEndRastPattern) != 0)
    return -1;
  if (PxlWriteSInt16(context, 0) != 0 || PxlWriteAttrId(context, pxl::kPatternSelectID) != 0) return -1;
  // The origin is an attribute of the source operator below, so it has to be written before it; a
  // zero origin is left out.
  if ((originX != 0 || originY != 0) &&
      (PxlWriteSInt16XY(context, originX, originY) != 0 || PxlWriteAttrId(context, pxl::kPatternOrigin) != 0))
    return -1;
  if (PxlWriteByte(context, brush ? pxl::kSetBrushSource : pxl::kSetPenSource) != 0) return -1;
  // The record changes only after the whole sequence has been written, so a source that failed
  // halfway is not remembered as set.
  cached.state = kSourcePattern;
  cached.patternSpace = space;
  cached.patternDepth = depth;
  // A palette over 768 bytes (256 RGB entries) is not kept; length -1 matches no later palette, so
  // the next call writes its pattern anew.
  cached.patternPaletteLength = paletteLength > 768 ? -1 : static_cast<int32_t>(paletteLength);
  if (paletteLength <= 768 && paletteLength) std::memcpy(cached.patternPalette, palette, paletteLength);
  // Data over 192 bytes, the size of 8 x 8 RGB pixels, is not kept either. Its length is stored as
  // 0, which differs from the length of any pattern that has data.
  cached.patternDataLength = dataLength > 192 ? 0 : static_cast<int32_t>(dataLength);
  if (dataLength <= 192 && dataLength) std::memcpy(cached.patternData, data, dataLength);
  return 0;
}

int WriteStampHatchSource(RendererContext* context, int code, ULONG colour, int secondPass) {
  // Two bits in eight of every row are 0 and take the foreground.
  static constexpr uint8_t kStampRows[8] = {0xBB, 0xBB, 0xEE, 0xEE, 0xBB, 0xBB, 0xEE, 0xEE};
  uint8_t rows[32] = {};
  // Eight pixels fill one byte, but rows are padded to 4 bytes, so the pattern byte goes to every
  // fourth position.
  for (int r = 0; r < 8; ++r) rows[4 * r] = kStampRows[r];
  // Both passes must run in order: ANDing with black clears the hatch pixels and ANDing with white
  // keeps the others; ORing then puts the colour into the cleared pixels, while black leaves the
  // rest alone.
  if (SetRop(context, secondPass ? 0xFA : 0xA0) != 0) return -1;
  return secondPass ? WriteMonoPattern(context, code, 1, colour, 0x000000, nullptr, 8, 8, rows, -1)
                    : WriteMonoPattern(context, code, 1, 0x000000, 0xFFFFFF, nullptr, 8, 8, rows, -1);
}

int WriteMonoPattern(RendererContext* context, int code, int background, ULONG foreground, ULONG backColour,
                     const POINTL* origin, uint32_t width, uint32_t height, const uint8_t* bits, int patternKind) {
  // Pen and brush are written one after the other, each with its own cache record; a pen failure
  // ends the call.
  if (code == kPenAndBrush) {
    if (WriteMonoPattern(context, kPen, background, foreground, backColour, origin, width, height, bits, patternKind))
      return -1;
    return WriteMonoPattern(context, kBrush, background, foreground, backColour, origin, width, height, bits,
                            patternKind);
  }
  const bool opaque = background == 1;
  // Resets both transparency modes first: an earlier transparent pattern may have left them on,
  // and a white solid would then not show.
  auto solid = [&](ULONG colour) {
    if (SetPaintTxMode(context, 0) != 0 || SetSourceTxMode(context, 0) != 0) return -1;
    return WriteSolidColor(context, colour, code) ? 0 : -1;
  };
  // With equal colours the bits make no difference, so no pattern is needed.
  if (opaque && foreground == backColour) return solid(foreground);
  // Uniform?
  const uint32_t rowBytes = (width + 7) / 8, stride = (width + 31) / 32 * 4;
  // The first pixel stands for all in the test below. A pattern of zero height counts as uniform
  // foreground.
  const int first = height == 0 || bits == nullptr ? 0 : (bits[0] >> 7) & 1;
  bool uniform = true;
  for (uint32_t y = 0; y < height && uniform; ++y)
    for (uint32_t x = 0; x < width && uniform; ++x) uniform = ((bits[y * stride + x / 8] >> (7 - x % 8)) & 1) == first;
  (void)rowBytes;
  if (uniform) {
    // A transparent pattern made of background bits alone paints nothing, so it becomes a null pen
    // or brush instead of a colour.
    if (!opaque && first == 1) {
      if (SetPaintTxMode(context, 0) != 0 || SetSourceTxMode(context, 0) != 0) return -1;
      return code == kPen ? SetNullPen(context) : SetNullBrush(context);
    }
    return solid(first == 1 ? backColour : foreground);
  }
  // Mode 1 makes white pixels see-through, which is how the background bits of a transparent
  // pattern vanish.
  if (SetPaintTxMode(context, opaque ? 0 : 1) != 0 || SetSourceTxMode(context, opaque ? 0 : 1) != 0) return -1;
  uint8_t colours[6], converted[6] = {};
  Bgr(foreground, colours);
  Bgr(opaque ? backColour : 0xFFFFFF, colours + 3);
  // A transparent pattern converts its foreground alone; its background has to stay exactly white
  // and is put into the palette directly.
  const int kind = ConvertColors(context, colours, opaque ? 2 : 1, 1, converted);
  if (kind == 0) return -1;
  uint8_t palette[6];
  uint32_t length = 0;
  if (kind == 2) {
    // A white foreground would vanish along with the background in transparent mode, so it is
    // lowered from 255 to 254, which still prints.
    palette[0] = !opaque && converted[0] == 255 ? 254 : converted[0];
    palette[1] = opaque ? converted[1] : 255;
    length = 2;
  } else {
    // Converted pixels are blue, green, red; the palette red, green, blue.
    palette[0] = converted[2], palette[1] = converted[1], palette[2] = converted[0];
    // The same step for RGB: only pure white is lowered, as a colour such as 255, 255, 0 is not
    // see-through.
    if (!opaque && palette[0] == 255 && palette[1] == 255 && palette[2] == 255) palette[0] = palette[1] = palette[2] = 254;
    if (opaque) palette[3] = converted[5], palette[4] = converted[4], palette[5] = converted[3];
    else palette[3] = palette[4] = palette[5] = 255;
    length = 6;
  }
  const int16_t ox = origin ? static_cast<int16_t>(origin->x) : 0, oy = origin ? static_cast<int16_t>(origin->y) : 0;
  // Bit 0 picks palette entry 0, the foreground, and bit 1 the background. The bits go out as they
  // are, at 4 bytes a row up to 32 pixels: a 16 x 16 hatch sends 64 bytes.
  return WritePatternSource(context, code == kBrush, kind == 2 ? pxl::kGray : pxl::kRgb, 2, length, palette, 1, 0,
                            static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                            PatternExtent(context, width, patternKind), PatternExtent(context, height, patternKind), 4,
                            height * stride, bits, ox, oy);
}

namespace {

int ColourPattern(RendererContext* context, int code, const POINTL* origin, const RealizedBrush* r) {
  if (code == kPenAndBrush)
    return ColourPattern(context, kPen, origin, r) != 0 ? -1 : ColourPattern(context, kBrush, origin, r);
  // Colour patterns are always opaque, so white pixels in them do cover the page.
  if (SetPaintTxMode(context, 0) != 0 || SetSourceTxMode(context, 0) != 0) return -1;
  const uint8_t* bits = reinterpret_cast<const uint8_t*>(r) + sizeof(RealizedBrush);
  const int16_t ox = origin ? static_cast<int16_t>(origin->x) : 0, oy = origin ? static_cast<int16_t>(origin->y) : 0;
  const uint16_t dw = PatternExtent(context, r->width, 0), dh = PatternExtent(context, r->height, 0);
  if (r->format == 5) {
    // Rows padded to 4 bytes in the record; packed for the conversion.
    const uint32_t stride = (r->width * 3 + 3) / 4 * 4;
    // A row of 3 pixels takes 12 bytes in the record but 9 here. ConvertColors has no stride
    // parameter and needs the rows back to back.
    std::vector<uint8_t> packed(static_cast<size_t>(r->width) * r->height * 3);
    for (uint32_t y = 0; y < r->height; ++y)
      std::memcpy(packed.data() + static_cast<size_t>(y) * r->width * 3, bits + static_cast<size_t>(y) * stride, r->width * 3u);
    bool same = true;
    // Compares each pixel with the first; a one-coloured bitmap is sent as a solid colour instead
    // of a pattern.
    for (size_t i = 3; i < packed.size() && same; i += 3) same = std::memcmp(&packed[i], &packed[0], 3) == 0;
    if (same && !packed.empty())
      return WriteSolidColor(context, packed[2] | (packed[1] << 8) | (packed[0] << 16), code) ? 0 : -1;
    std::vector<uint8_t> converted(packed.size());
    const int kind = ConvertColors(context, packed.data(), r->width, r->height, converted.data());
    if (kind == 0) return -1;
    // Gray conversion leaves a third of the bytes. RGB keeps its length but must be turned from
    // blue first to red first for the printer.
    uint32_t length = static_cast<uint32_t>(packed.size());
    if (kind == 2) length /= 3;
    else SwapRedBlue(converted.data(), r->width, r->height);
    return WritePatternSource(context, code == kBrush, kind == 2 ? pxl::kGray : pxl::kRgb, 0, 0, nullptr, 0, 2,
                              static_cast<uint16_t>(r->width), static_cast<uint16_t>(r->height), dw, dh, 1, length,
                              converted.data(), ox, oy);
  }
  // An index has at most 8 bits, so entries past 256 could not be reached.
  const uint32_t count = std::min<uint32_t>(r->paletteCount, 256);
  std::vector<uint8_t> palette(count * 3), converted(count * 3);
  bool same = true;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = PaletteOf(r) + 4 * i;
    // Record entries are 4 bytes wide; the conversion takes 3, so the fourth is dropped.
    std::memcpy(&palette[3 * i], p, 3);
    if (i && std::memcmp(&palette[3 * i], &palette[0], 3) != 0) same = false;
  }
  // Indexed pixels have no meaning without a palette, so the brush fails. This test also guards
  // the entry 0 used next.
  if (count == 0) return -1;
  if (same) return WriteSolidColor(context, PaletteEntry(r, 0), code) ? 0 : -1;
  const int kind = ConvertColors(context, palette.data(), count, 1, converted.data());
  if (kind == 0) return -1;
  uint32_t length = count * 3;
  if (kind == 2) length = count;
  else SwapRedBlue(converted.data(), count, 1);
  // Has to equal the row size RealizeBrushImpl stored: 9 pixels take 8 bytes at 4 bits and 12
  // bytes at 8 bits.
  const uint32_t rowBytes = r->format == 2 ? (r->width + 7) / 8 * 4 : (r->width + 3) / 4 * 4;
  // Only the palette was converted; the indices are sent straight from the record, padding
  // included.
  return WritePatternSource(context, code == kBrush, kind == 2 ? pxl::kGray : pxl::kRgb, 2, length, converted.data(),
                            1, r->format == 2 ? 1 : 2, static_cast<uint16_t>(r->width),
                            static_cast<uint16_t>(r->height), dw, dh, 4, r->height * rowBytes, bits, ox, oy);
}

}  // namespace

bool HatchedStampActive(RendererContext* context) {
  return IsStampActive(context) != 0 && GetStampPageValue(context) != 0;
}

bool StampIgnoresClip(RendererContext* context) {
  // The booklet header and footer switch is not evaluated: it counts as off.
  const bool bookletSwitch = false;
  const JobSettings& s = context->jobSettings;
  // Outside stamp mode the header mode alone decides.
  if (context->stampMode == 0) return context->headerMode != 0 && !bookletSwitch;
  if (!s.headerStamping && !s.footerStamping) return false;
  // With footer stamping alone and no header mode this gives false, so the clip still applies.
  return context->headerMode != 0 ? !bookletSwitch : s.headerStamping != 0;
}

BOOL RealizeBrushSource(RendererContext* context, int code, const POINTL* origin, BRUSHOBJ* brush,
                        const uint16_t* pair) {
  // Bit 7 is set in 254 and 255 but not in the codes 1 to 3, so it marks the second pass; the next
  // line brings the code back to a plain pen or brush.
  const int secondPass = (code & 0x80) ? 1 : 0;
  if (code & 0x80) code = code == kStampPen ? kPen : kBrush;
  if (brush == nullptr) {
    // Without a brush the colour source stays as it was; just the raster operation, if given, and
    // the opaque modes are set.
    if (pair != nullptr) {
      const uint8_t rop = static_cast<uint8_t>(*pair);
      if (SetRop(context, code == kPen ? PenRop(rop) : rop) != 0) return FALSE;
    }
    return SetPaintTxMode(context, 0) == 0 && SetSourceTxMode(context, 0) == 0 ? TRUE : FALSE;
  }
  // GDI puts 0xFFFFFFFF here for a brush that is not a solid colour; its realized record is needed
  // then.
  const bool solid = brush->iSolidColor != 0xFFFFFFFFu;
  const RealizedBrush* r = nullptr;
  if (!solid) {
    r = static_cast<const RealizedBrush*>(BRUSHOBJ_pvGetRbrush(brush));
    if (r == nullptr) return FALSE;
  }
  bool transparent = false;
  if (pair != nullptr) {
    // A background operation of 0xAA leaves the destination untouched, which means a transparent
    // background: the pair 0xAAF0 paints the foreground with 0xF0 and skips the background bits.
    transparent = (*pair >> 8) == 0xAA;
    const uint8_t rop = static_cast<uint8_t>(*pair);
    if (SetRop(context, code == kPen ? PenRop(rop) : rop) != 0) return FALSE;
  }
  const int background = transparent ? 2 : 1;
  // r is null for a solid brush, so `solid` has to be tested first, here and when the colour is
  // chosen. Kind 6 is handled as a solid of palette entry 0.
  if (solid || r->kind == 6) {
    const ULONG colour = solid ? brush->iSolidColor : PaletteEntry(r, 0);
    if (HatchedStampActive(context)) {
      // The stamp's colour still decides an automatic page's colour mode.
      uint8_t pixel[3];
      Bgr(colour, pixel);
      if (CheckColourContent(context, pixel, 1, 1, nullptr, 0, kImageRgb, 24) == -1) return FALSE;
      if (SetPaintTxMode(context, 1) != 0 || SetSourceTxMode(context, 1) != 0) return FALSE;
      return WriteStampHatchSource(context, code, colour, secondPass) == 0 ? TRUE : FALSE;
    }
    if (SetPaintTxMode(context, 0) != 0 || SetSourceTxMode(context, 0) != 0) return FALSE;
    return WriteSolidColor(context, colour, code);
  }
  if (r->kind <= 5) {
    uint8_t rows[64];
    HatchRows(r->kind, rows);
    // Hatch lines are 0 bits and take palette entry 1, while the ground takes entry 0: the reverse
    // of the 1-bit bitmaps below. Size 16 is given here because a hatch record stores no width or
    // height.
    return WriteMonoPattern(context, code, background, PaletteEntry(r, 1), PaletteEntry(r, 0), origin, 16, 16, rows,
                            1) == 0
               ? TRUE
               : FALSE;
  }
  const uint8_t* bits = reinterpret_cast<const uint8_t*>(r) + sizeof(RealizedBrush);
  // In a 1-bit bitmap the bit is the palette index, so entry 0 goes with the 0 bits that
  // WriteMonoPattern paints as foreground.
  if (r->format == 1)
    return WriteMonoPattern(context, code, background, PaletteEntry(r, 0), PaletteEntry(r, 1), origin, r->width,
                            r->height, bits, 0) == 0
               ? TRUE
               : FALSE;
  if (r->format == 2 || r->format == 3 || r->format == 5) return ColourPattern(context, code, origin, r) == 0 ? TRUE : FALSE;
  return FALSE;
}

BOOL RealizeBrushImpl(RendererContext* context, BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, XLATEOBJ* xlate,
                      ULONG hatch) {
  // The null test on the context comes before IsValidContext; a pattern surface is required only
  // when no hatch style is given.
  if (brush == nullptr || target == nullptr || context == nullptr || !IsValidContext(context) ||
      (hatch > 5 && pattern == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint32_t bits = 0, bpp = 0, format = 0;
  if (hatch > 5) {
    // Bitmaps of 16, 24 and 32 bits are all stored as 24-bit pixels, so later code handles a
    // single direct-colour format.
    switch (pattern->iBitmapFormat) {
      case BMF_1BPP: bpp = 1, format = 1; break;
      case BMF_4BPP: bpp = 4, format = 2; break;
      case BMF_8BPP: bpp = 8, format = 3; break;
      case BMF_16BPP: case BMF_24BPP: case BMF_32BPP: bpp = 24, format = 5; break;
      default: return FALSE;
    }
    bits = (static_cast<uint32_t>(pattern->sizlBitmap.cx) * bpp + 31) / 32 * 4 *
           static_cast<uint32_t>(pattern->sizlBitmap.cy);
  }
  // Only a table translation gives a palette to copy; in other cases the count stays 0 and
  // PaletteEntry falls back to black and white.
  const ULONG* table = xlate != nullptr && (xlate->flXlate & XO_TABLE) ? XLATEOBJ_piVector(xlate) : nullptr;
  const uint32_t count = table != nullptr ? xlate->cEntries : 0;
  // One block holds record, bits and palette, so GDI frees them together with the brush. An 8 x 8
  // bitmap of 4 bits with 16 entries takes 40 + 32 + 64 = 136 bytes, with the palette at offset
  // 72.
  auto* r = static_cast<RealizedBrush*>(BRUSHOBJ_pvAllocRbrush(brush, bits + 4 * count + sizeof(RealizedBrush)));
  if (r == nullptr) return FALSE;
  // Clearing the block also zeroes the row padding, which is sent and compared with the pattern;
  // equal bitmaps then give equal bytes.
  std::memset(r, 0, bits + 4 * count + sizeof(RealizedBrush));
  r->kind = hatch;
  r->paletteCount = count;
  r->paletteOffset = bits + static_cast<uint32_t>(sizeof(RealizedBrush));
  if (count) std::memcpy(reinterpret_cast<uint8_t*>(r) + r->paletteOffset, table, 4 * count);
  if (hatch > 5) {
    r->width = static_cast<uint32_t>(pattern->sizlBitmap.cx);
    r->height = static_cast<uint32_t>(pattern->sizlBitmap.cy);
    r->flags = static_cast<uint16_t>(pattern->fjBitmap | BMF_TOPDOWN);
    r->format = format;
    uint8_t* out = reinterpret_cast<uint8_t*>(r) + sizeof(RealizedBrush);
    const uint32_t stride = (r->width * bpp + 31) / 32 * 4;
    // The real depth of the surface is needed for reading, since bpp is 24 for all the
    // direct-colour formats.
    const uint32_t source = BitsPerPixelOfFormat(pattern->iBitmapFormat);
    for (uint32_t y = 0; y < r->height; ++y) {
      // lDelta is signed: in a bottom-up surface it is negative and the rows are found backwards
      // from pvScan0, the top row.
      const uint8_t* row = static_cast<const uint8_t*>(pattern->pvScan0) + static_cast<ptrdiff_t>(pattern->lDelta) * y;
      uint8_t* dst = out + static_cast<size_t>(stride) * y;
      if (format != 5) {
        // Copies the bytes that hold pixels and leaves the padding zero: 9 pixels of 1 bit copy 2
        // bytes of a 4-byte row.
        std::memcpy(dst, row, std::min<uint32_t>(stride, (r->width * bpp + 7) / 8));
        continue;
      }
      for (uint32_t x = 0; x < r->width; ++x) {
        uint32_t v = 0;
        if (source == 24) {
          v = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
        } else {
          v = source == 16 ? (row[2 * x] | (row[2 * x + 1] << 8))
                           : (row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16));
          if (xlate != nullptr) v = XLATEOBJ_iXlate(xlate, v);
        }
        // Stores the low byte first, which ColourPattern reads back as blue, green, red.
        dst[3 * x] = static_cast<uint8_t>(v), dst[3 * x + 1] = static_cast<uint8_t>(v >> 8),
        dst[3 * x + 2] = static_cast<uint8_t>(v >> 16);
      }
    }
  }
  brush->pvRbrush = r;
  return TRUE;
}

int AlphaBlendRop(RendererContext* context, const BLENDFUNCTION& blend, uint16_t* pair) {
  if (blend.BlendOp != 0 || blend.BlendFlags != 0 || (blend.AlphaFormat != 0 && blend.AlphaFormat != 1)) return 0;
  if (context == nullptr || !IsValidContext(context)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The two extremes need no dither: 255 copies the source (0xCCCC), 0 keeps the destination
  // (0xAAAA). For the values between, the caller's pair is left unchanged.
  if (blend.SourceConstantAlpha == 255 || blend.SourceConstantAlpha == 0) {
    *pair = blend.SourceConstantAlpha == 255 ? 0xCCCC : 0xAAAA;
    return SetRop(context, static_cast<uint8_t>(*pair)) == 0 ? 1 : 0;
  }
  if (SetRop(context, static_cast<uint8_t>(*pair >> 8)) != 0) return 0;
  // Kept so that the pattern resolution, changed below for this one dither, can be put back.
  uint32_t saved = GetParamUShort(context, 0x015C);
  if (SetPaintTxMode(context, 1) != 0 || SetSourceTxMode(context, 1) != 0) return 0;
  // Eight steps of 32 alpha values each: 128 gives index 4, and with it a pattern resolution of
  // 300.
  const int index = blend.SourceConstantAlpha >> 5;
  if (kAlphaResolution[index] != 0) {
    const uint32_t resolution = kAlphaResolution[index];
    // Must come before WriteMonoPattern, because PatternExtent reads this parameter: at 600 device
    // dots the 8 pixels of index 4 become 16.
    SetDeviceParam(0x015C, context, &resolution);
  }
  uint8_t rows[32];
  for (int r = 0; r < 8; ++r) rows[4 * r] = kAlphaRows[index], rows[4 * r + 1] = rows[4 * r + 2] = rows[4 * r + 3] = 0;
  // With operation 0xA0 the black 0 bits clear the destination and the white 1 bits keep it, which
  // opens the dither's holes in the page.
  const int ok = SetRop(context, 0xA0) == 0 &&
                 WriteMonoPattern(context, kBrush, 1, 0x000000, 0xFFFFFF, nullptr, 8, 8, rows, -1) == 0;
  // Runs whether or not the pattern was written, so that later brushes get their usual scale.
  SetDeviceParam(0x015C, context, &saved);
  return ok ? 1 : 0;
}

}  // namespace kzr
