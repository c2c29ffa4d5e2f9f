// Thin black lines the renderer draws on a sheet of its own accord: the
// frames around N-up cells and the dashed corner and centre marks of poster
// tiles. Written in device pixels under the identity placement.
#pragma once

#include <cstdint>

#include "RendererContext.h"

namespace kzr {

// (x2, y2) as the end point of a LinePath, through a coordinate frame when far out.
int WriteLineTo(RendererContext* context, int32_t x, int32_t y);
// NewPath, SetCursor, LinePath, PaintPath.
int WriteLineSegment(RendererContext* context, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
struct PlacementParams;
// Frames around the first `count` cells of side `side` (0 or 1) placed by `params`.
int DrawNupFramesFor(RendererContext* context, const PlacementParams& params, uint32_t count, uint32_t side,
                     uint16_t xResolution, uint16_t yResolution);
// The marks of one sheet of width by height pixels at the resolutions given.
int DrawEdgeMarksOn(RendererContext* context, int32_t width, int32_t height, uint16_t xResolution,
                    uint16_t yResolution);

}  // namespace kzr
