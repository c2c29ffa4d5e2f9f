/*
 * Forwards brush realisation to RealizeBrushImpl; the unnamed fifth parameter, the mask surface,
 * is not passed on.
 */
#include "Drawing.h"

#include "Brush.h"
#include "JobControl.h"

namespace kzr {

BOOL RealizeBrush(RendererContext* context, BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ*,
                  XLATEOBJ* xlate, ULONG hatch) {
  return RealizeBrushImpl(context, brush, target, pattern, xlate, hatch);
}

}  // namespace kzr
