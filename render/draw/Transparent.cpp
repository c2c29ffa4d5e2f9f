// Transparent blits and alpha blending on a printer that has neither: a
// colour key or an alpha below one half becomes a 1-bit mask drawn with a
// whitened copy of the source in raster-operation passes; a constant alpha
// becomes a dither pattern under the blit.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Brush.h"
#include "Drawing.h"
#include "ImageOutput.h"
#include "JobControl.h"

namespace kzr {
namespace {

// A surface description with bits of its own.
struct SurfaceCopy {
  SURFOBJ surface;
  // Allocated with malloc; whoever declares the SurfaceCopy frees it.
  uint8_t* bits;
};

// Duplicates the pixels so that BuildMask can whiten some of them without touching the caller's
// surface. Size, format and row step are taken over unchanged; only the pointers and the handle
// are replaced.
bool MakeSurfaceCopy(SURFOBJ* source, SurfaceCopy* copy) {
  const size_t rowBytes = static_cast<size_t>(std::abs(source->lDelta));
  const size_t bytes = rowBytes * static_cast<size_t>(source->sizlBitmap.cy);
  copy->surface = *source;
  // malloc may answer a request for 0 bytes with null, so at least one byte is asked for and null
  // can only mean failure.
  copy->bits = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
  if (copy->bits == nullptr) return false;
  // The rows in their order, scan 0 at the same distance from the start.
  const uint8_t* first = static_cast<const uint8_t*>(source->pvScan0);
  // With a negative row step scan 0 lies at the highest address. For 10 rows and a step of -4 the
  // block starts 36 bytes before pvScan0, and the copy's own scan 0 is put 36 bytes into its
  // buffer.
  if (source->lDelta < 0) first += source->lDelta * (source->sizlBitmap.cy - 1);
  std::memcpy(copy->bits, first, bytes);
  copy->surface.pvBits = copy->bits;
  copy->surface.pvScan0 = source->lDelta < 0 ? copy->bits + rowBytes * (source->sizlBitmap.cy - 1) : copy->bits;
  copy->surface.hsurf = nullptr;
  return true;
}

bool MakeMaskSurface(SIZEL size, SurfaceCopy* mask) {
  // Rows are packed to whole bytes with no further padding: 17 pixels take 3 bytes.
  const size_t rowBytes = (static_cast<size_t>(size.cx) + 7) / 8;
  mask->bits = static_cast<uint8_t*>(std::malloc(rowBytes * size.cy + 1));
  if (mask->bits == nullptr) return false;
  // A set bit means the pixel is drawn. The mask starts with all of them set, and BuildMask only
  // ever clears bits.
  std::memset(mask->bits, 0xFF, rowBytes * size.cy + 1);
  mask->surface = SURFOBJ{};
  mask->surface.sizlBitmap = size;
  mask->surface.pvBits = mask->surface.pvScan0 = mask->bits;
  mask->surface.lDelta = static_cast<LONG>(rowBytes);
  mask->surface.cjBits = static_cast<ULONG>(rowBytes * size.cy);
  mask->surface.iBitmapFormat = BMF_1BPP;
  mask->surface.fjBitmap = BMF_TOPDOWN;
  return true;
}

// Index 0 black, 1 white.
struct TwoColours {
  XLATEOBJ xlate;
  ULONG table[2];
};
void MakeTwoColourTranslation(TwoColours* t) {
  t->table[0] = 0x000000;
  t->table[1] = 0xFFFFFF;
  t->xlate = XLATEOBJ{};
  t->xlate.flXlate = XO_TABLE;
  t->xlate.cEntries = 2;
  // The translation points into its own object, so a TwoColours must stay where it is while a blit
  // uses it; a copy would still point at the first one's table.
  t->xlate.pulXlate = t->table;
}

// Gives the raw pixel value before any colour translation. Below 8 bits the leftmost pixel sits in
// the highest bits: pixel 3 of a 1-bit row starting with 0x10 is 1. Wider pixels are put together
// with the low byte first.
uint32_t ReadPixel(const uint8_t* row, uint32_t bits, uint32_t j) {
  switch (bits) {
    case 1: return (row[j / 8] >> (7 - j % 8)) & 1;
    case 4: return (j & 1) ? row[j / 2] & 0xF : row[j / 2] >> 4;
    case 8: return row[j];
    case 16: return row[2 * j] | (row[2 * j + 1] << 8);
    case 24: return row[3 * j] | (row[3 * j + 1] << 8) | (row[3 * j + 2] << 16);
    default: return row[4 * j] | (row[4 * j + 1] << 8) | (row[4 * j + 2] << 16) | (uint32_t{row[4 * j + 3]} << 24);
  }
}

// The inverse of ReadPixel. Neighbours sharing a byte are kept: writing 0xF to pixel 1 of a 4-bit
// row starting with 0xAB leaves 0xAF.
void WritePixel(uint8_t* row, uint32_t bits, uint32_t j, uint32_t v) {
  switch (bits) {
    case 1: row[j / 8] = static_cast<uint8_t>((row[j / 8] & ~(0x80 >> (j % 8))) | ((v & 1) << (7 - j % 8))); break;
    case 4:
      row[j / 2] = (j & 1) ? static_cast<uint8_t>((row[j / 2] & 0xF0) | (v & 0xF))
                           : static_cast<uint8_t>((row[j / 2] & 0x0F) | ((v & 0xF) << 4));
      break;
    case 8: row[j] = static_cast<uint8_t>(v); break;
    case 16: row[2 * j] = static_cast<uint8_t>(v), row[2 * j + 1] = static_cast<uint8_t>(v >> 8); break;
    case 24: for (int k = 0; k < 3; ++k) row[3 * j + k] = static_cast<uint8_t>(v >> (8 * k)); break;
    default: for (int k = 0; k < 4; ++k) row[4 * j + k] = static_cast<uint8_t>(v >> (8 * k)); break;
  }
}

// The source value that the translation makes white, or -1.
int64_t FindWhiteValue(SURFOBJ* source, XLATEOBJ* xlate) {
  // Up to 8 bits the translation table is searched, and without a table there is no answer. Wider
  // formats have no such table to walk, so a few likely whites are put through the translation
  // instead. The 64-bit result keeps every pixel value apart from -1.
  const uint32_t bits = BitsPerPixelOfFormat(source->iBitmapFormat);
  auto white = [&](uint32_t v) { return (XLATEOBJ_iXlate(xlate, v) & 0xFFFFFF) == 0xFFFFFF; };
  if (bits <= 8) {
    const ULONG* table = TableOf(xlate);
    if (table == nullptr) return -1;
    for (ULONG i = 0; i < xlate->cEntries; ++i)
      if ((table[i] & 0xFFFFFF) == 0xFFFFFF) return i;
    return -1;
  }
  if (bits == 16) {
    for (uint32_t v : {0xFFFFu, 0x7FFFu, 0xFFFEu})
      if (white(v)) return v;
    return -1;
  }
  if (bits == 24) return white(0xFFFFFF) ? 0xFFFFFF : -1;
  // White with the unused byte at the top, then with it at the bottom.
  for (uint32_t v : {0xFFFFFFu, 0xFFFFFF00u})
    if (white(v)) return v;
  return -1;
}

// Clears the mask where `hide` says, whitening the copy there when it can.
template <typename Hide>
int BuildMask(SURFOBJ* source, XLATEOBJ* xlate, SurfaceCopy* copy, SurfaceCopy* mask, bool* whiteFound, Hide hide) {
  const uint32_t bits = BitsPerPixelOfFormat(source->iBitmapFormat);
  // A format without a known pixel size cannot be read; 0 sends the caller to the engine's own
  // routine.
  if (bits == 0) return 0;
  const int64_t whiteValue = FindWhiteValue(source, xlate);
  *whiteFound = whiteValue != -1;
  for (LONG y = 0; y < source->sizlBitmap.cy; ++y) {
    // The signed row step makes this work for both row orders, since pvScan0 is scan 0 in the
    // source and in the copy.
    const uint8_t* row = static_cast<const uint8_t*>(source->pvScan0) + static_cast<ptrdiff_t>(source->lDelta) * y;
    uint8_t* out = static_cast<uint8_t*>(copy->surface.pvScan0) + static_cast<ptrdiff_t>(copy->surface.lDelta) * y;
    uint8_t* m = mask->bits + static_cast<size_t>(mask->surface.lDelta) * y;
    for (LONG j = 0; j < source->sizlBitmap.cx; ++j) {
      if (!hide(ReadPixel(row, bits, static_cast<uint32_t>(j)))) continue;
      // Pixel 10 is bit 0x20 of byte 1, so that byte is ANDed with 0xDF.
      m[j / 8] &= static_cast<uint8_t>(~(0x80 >> (j % 8)));
      if (*whiteFound) WritePixel(out, bits, static_cast<uint32_t>(j), static_cast<uint32_t>(whiteValue));
    }
  }
  return 1;
}

}  // namespace

// Draws the masked source by raster operations alone, never reading the target back. Which passes
// run depends on whether BuildMask could whiten the hidden pixels of `prepared`. A failing pass
// ends the sequence with FALSE.
BOOL BlitMaskComposite(RendererContext* context, SURFOBJ* target, SURFOBJ* source, SURFOBJ* prepared, SURFOBJ* mask,
                       CLIPOBJ* clip, XLATEOBJ* sourceXlate, XLATEOBJ* maskXlate, RECTL* targetRect,
                       RECTL* sourceRect, bool whiteFound) {
  struct Pass {
    SURFOBJ* surface;
    XLATEOBJ* xlate;
    ROP4 rop;
  };
  // OR with the mask turns the target white where the source shows and leaves the rest; AND with
  // the prepared copy then puts the source on the white part, while its whitened pixels keep the
  // target.
  const Pass set[] = {{mask, maskXlate, 0xEEEE}, {prepared, sourceXlate, 0x8888}};
  // Without a white value: XOR with the source, clear where the mask is set, XOR again. A shown
  // pixel goes T^S, 0, S; a hidden one goes T^S, T^S, T. Both XOR passes need the same unaltered
  // source to cancel out.
  const Pass clear[] = {{source, sourceXlate, 0x6666}, {mask, maskXlate, 0x2222}, {source, sourceXlate, 0x6666}};
  const Pass* passes = whiteFound ? set : clear;
  const int count = whiteFound ? 2 : 3;
  for (int i = 0; i < count; ++i) {
    BlitCall call{BlitMode::Stretch, target, passes[i].surface, nullptr, clip, passes[i].xlate, targetRect, sourceRect,
                  nullptr, nullptr, nullptr, nullptr, nullptr, 0, passes[i].rop};
    if (!BlitOperation(context, call)) return FALSE;
  }
  return TRUE;
}

// Returns FALSE at once, with nothing drawn, unless bit 2 of transparencyMethod is set. Past that,
// any step that fails here ends in EngTransparentBlt.
BOOL TransparentBltOutput(RendererContext* context, SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                          RECTL* targetRect, RECTL* sourceRect, ULONG transparent) {
  if (context == nullptr || !(context->jobSettings.transparencyMethod & 2)) return FALSE;
  if (sourceRect == nullptr || source == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return EngTransparentBlt(target, source, clip, xlate, targetRect, sourceRect, transparent, 0);
  }
  BOOL drawn = FALSE;
  if (BitsPerPixelOfFormat(source->iBitmapFormat) != 0) {
    // Zeroed so that both bits pointers can be freed below even when an earlier step of the chain
    // failed and the mask was never made.
    SurfaceCopy copy{}, mask{};
    TwoColours colours{};
    MakeTwoColourTranslation(&colours);
    bool white = false;
    // The key is compared with the raw source pixel, not with its translated colour.
    if (MakeSurfaceCopy(source, &copy) && MakeMaskSurface(source->sizlBitmap, &mask) &&
        BuildMask(source, xlate, &copy, &mask, &white, [&](uint32_t v) { return v == transparent; }))
      drawn = BlitMaskComposite(context, target, source, &copy.surface, &mask.surface, clip, xlate, &colours.xlate,
                                targetRect, sourceRect, white);
    std::free(copy.bits);
    std::free(mask.bits);
  }
  if (drawn) return TRUE;
  return EngTransparentBlt(target, source, clip, xlate, targetRect, sourceRect, transparent, 0);
}

// Needs bit 1 of transparencyMethod, as TransparentBltOutput needs bit 2. Per-pixel alpha takes
// the mask route, a constant alpha the pattern route, and a failure in either falls back to
// EngAlphaBlend.
BOOL AlphaBlendOutput(RendererContext* context, SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                      RECTL* targetRect, RECTL* sourceRect, BLENDOBJ* blend) {
  if (context == nullptr || !(context->jobSettings.transparencyMethod & 1)) return FALSE;
  if (sourceRect == nullptr || source == nullptr || blend == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BLENDFUNCTION& f = blend->BlendFunction;
  BOOL drawn = FALSE;
  if (f.AlphaFormat == AC_SRC_ALPHA) {
    // Only 32-bit pixels have a byte to hold alpha.
    if (source->iBitmapFormat != BMF_32BPP)
      return EngAlphaBlend(target, source, clip, xlate, targetRect, sourceRect, blend);
    SurfaceCopy copy{}, mask{};
    TwoColours colours{};
    MakeTwoColourTranslation(&colours);
    bool white = false;
    // As a signed number the pixel is negative exactly when the top alpha bit is set, so alpha
    // 0x80 is drawn and 0x7F is hidden.
    if (MakeSurfaceCopy(source, &copy) && MakeMaskSurface(source->sizlBitmap, &mask) &&
        BuildMask(source, xlate, &copy, &mask, &white, [](uint32_t v) { return static_cast<int32_t>(v) >= 0; }))
      drawn = BlitMaskComposite(context, target, source, &copy.surface, &mask.surface, clip, xlate, &colours.xlate,
                                targetRect, sourceRect, white);
    std::free(copy.bits);
    std::free(mask.bits);
  } else {
    // 0xCA takes the source where the pattern is 1 and keeps the target where it is 0.
    // AlphaBlendRop gets the address and may change the value.
    uint16_t pair = 0xCACA;
    // The two calls report success differently, 0 for the first and 1 for the second; drawing has
    // to be begun before the pattern is prepared.
    if (BeginDrawing(context) == 0 && AlphaBlendRop(context, f, &pair) == 1) {
      BlitCall call{BlitMode::StretchRop, target, source, nullptr, clip, xlate, targetRect, sourceRect,
                    nullptr, nullptr, nullptr, nullptr, nullptr, HALFTONE, pair};
      drawn = BlitOperation(context, call);
    }
  }
  if (drawn) return TRUE;
  return EngAlphaBlend(target, source, clip, xlate, targetRect, sourceRect, blend);
}

}  // namespace kzr
