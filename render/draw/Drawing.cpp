#include "Drawing.h"

#include "JobControl.h"

namespace kzr {

BOOL BlitOperation(RendererContext* context, const BlitCall& call) {
  if (call.mode == BlitMode::Copy && call.source == nullptr) return FALSE;
  return BeginDrawing(context) == 0 ? TRUE : FALSE;
}

BOOL PathOutput(RendererContext* context, int /*kind*/, SURFOBJ*, PATHOBJ* path, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*,
                BRUSHOBJ*, POINTL*, LINEATTRS*, MIX, FLONG) {
  if (path == nullptr) return FALSE;
  return BeginDrawing(context) == 0 ? TRUE : FALSE;
}

BOOL RealizeBrush(RendererContext*, BRUSHOBJ* brush, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) {
  return brush != nullptr && BRUSHOBJ_pvAllocRbrush(brush, sizeof(ULONG)) != nullptr ? TRUE : FALSE;
}

BOOL AlphaBlendOutput(RendererContext* context, SURFOBJ*, SURFOBJ* source, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*,
                      BLENDOBJ*) {
  if (source == nullptr) return FALSE;
  return BeginDrawing(context) == 0 ? TRUE : FALSE;
}

BOOL TransparentBltOutput(RendererContext* context, SURFOBJ*, SURFOBJ* source, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*,
                          ULONG) {
  if (source == nullptr) return FALSE;
  return BeginDrawing(context) == 0 ? TRUE : FALSE;
}

int LoadDeviceFonts(RendererContext* context) {
  context->offeredDeviceFonts = 0;
  context->deviceFontTableCount = 0;
  return 0;
}

IFIMETRICS* GetDeviceFontMetrics(RendererContext*, ULONG) { return nullptr; }
FD_KERNINGPAIR* GetDeviceFontKerning(RendererContext*, ULONG, ULONG* count) {
  if (count) *count = 0;
  return nullptr;
}
FD_GLYPHSET* GetDeviceFontGlyphSet(RendererContext*, ULONG) { return nullptr; }
int32_t GetGlyphWidth(RendererContext*, ULONG, uint16_t) { return -1; }
LONG QueryFontData(RendererContext*, DHPDEV, FONTOBJ*, ULONG, HGLYPH, GLYPHDATA*, PVOID, ULONG) {
  return static_cast<LONG>(FD_ERROR);
}

}  // namespace kzr
