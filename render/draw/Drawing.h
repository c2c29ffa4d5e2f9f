// The renderer's drawing operations behind the hooked entry points: blits
// and bitmaps, paths, text, brush realisation, transparent blits and alpha
// blending, and the device fonts offered to GDI. Each begins the page it
// draws on (BeginDrawing) before it writes.
//
// Text goes out as downloaded soft fonts (Text.cpp); the other drawing
// calls so far open the page and write nothing of the drawing itself; the
// device offers no device fonts.
#pragma once

#include <cstdint>

#include <windows.h>

#include "RendererContext.h"
#include "win/winddi.h"

namespace kzr {

enum class BlitMode { Copy, BitBlt, Stretch, StretchRop };

struct BlitCall {
  BlitMode mode;
  SURFOBJ* target;
  SURFOBJ* source;
  SURFOBJ* mask;
  CLIPOBJ* clip;
  XLATEOBJ* xlate;
  RECTL* targetRect;
  RECTL* sourceRect;
  POINTL* sourcePoint;
  POINTL* maskPoint;
  BRUSHOBJ* brush;
  POINTL* brushOrigin;
  COLORADJUSTMENT* colorAdjustment;
  ULONG stretchMode;
  ROP4 rop;
};
BOOL BlitOperation(RendererContext* context, const BlitCall& call);
// A bitmap as an image (the blit's last step): window, ROP, brush, clip,
// trimming, reduction.
BOOL BlitBitmapToImage(RendererContext* context, CLIPOBJ* clip, SURFOBJ* source, SIZEL size, POINTL origin,
                       const RECTL& destination, XLATEOBJ* xlate, BRUSHOBJ* brush, POINTL* brushOrigin, uint8_t rop3);

// kind 1 stroke, 2 fill, 3 stroke and fill.
BOOL PathOutput(RendererContext* context, int kind, SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                BRUSHOBJ* stroke, BRUSHOBJ* fill, POINTL* brushOrigin, LINEATTRS* line, MIX mix, FLONG options);
// What text runs learn of their fonts and keep for the context's later
// runs (the resident font substituted for each font, the resident fonts'
// width records); freed with the context.
void ReleaseTextRoutes(RendererContext* context);
BOOL TextOutput(RendererContext* context, SURFOBJ* surface, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip,
                RECTL* extra, RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* origin, MIX mix);
BOOL RealizeBrush(RendererContext* context, BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                  XLATEOBJ* xlate, ULONG hatch);
BOOL AlphaBlendOutput(RendererContext* context, SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                      RECTL* targetRect, RECTL* sourceRect, BLENDOBJ* blend);
BOOL TransparentBltOutput(RendererContext* context, SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip,
                          XLATEOBJ* xlate, RECTL* targetRect, RECTL* sourceRect, ULONG transparent);

// The raster-operation pair (foreground ROP3 low, background high) of a GDI mix.
uint16_t MixRopPair(MIX mix);

// Device fonts.
int LoadDeviceFonts(RendererContext* context);
// The IFIMETRICS of face (1 ... count), or null.
IFIMETRICS* GetDeviceFontMetrics(RendererContext* context, ULONG face);
FD_KERNINGPAIR* GetDeviceFontKerning(RendererContext* context, ULONG face, ULONG* count);
FD_GLYPHSET* GetDeviceFontGlyphSet(RendererContext* context, ULONG face);
// The glyph's width in font units, -1 when the face has no width for it.
int32_t GetGlyphWidth(RendererContext* context, ULONG face, uint16_t glyph);
LONG QueryFontData(RendererContext* context, DHPDEV device, FONTOBJ* font, ULONG mode, HGLYPH glyph,
                   GLYPHDATA* data, PVOID buffer, ULONG size);

}  // namespace kzr
