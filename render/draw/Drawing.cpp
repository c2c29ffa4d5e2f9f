#include "Drawing.h"

#include "Brush.h"
#include "JobControl.h"

namespace kzr {

BOOL RealizeBrush(RendererContext* context, BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ*,
                  XLATEOBJ* xlate, ULONG hatch) {
  return RealizeBrushImpl(context, brush, target, pattern, xlate, hatch);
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
