// The clip of a drawing and the coding of coordinates. ApplyClip turns a
// GDI clip object into PCL XL clip operators and writes nothing when the
// clip in force already does; WriteClipPath writes a GDI path (or a flat
// copy of one) as NewPath, SetCursor, LinePath and BezierPath runs and
// CloseSubPath. Points are written in the smallest PCL XL point type that
// holds a run, relative when that is not larger, and a run that leaves the
// 16-bit range moves the page origin (and scales) around its operator.
#pragma once

#include <cstdint>

#include <windows.h>

#include "GraphicsState.h"
#include "RendererContext.h"
#include "win/winddi.h"

namespace kzr {

namespace pxl {
inline constexpr uint8_t kCloseSubPath = 0x84, kNewPath = 0x85, kPaintPath = 0x86, kBezierPath = 0x93,
                         kBezierRelPath = 0x95, kEllipse = 0x98, kLinePath = 0x9B, kLineRelPath = 0x9D,
                         kRectangle = 0xA0;
// Point types.
inline constexpr uint8_t kPointUByte = 0, kPointSByte = 1, kPointUInt16 = 2, kPointSInt16 = 3, kNoPoint = 255;
}  // namespace pxl

// Clip state of the context (ClipState::kind).
inline constexpr uint32_t kClipNone = 0, kClipRectangle = 1, kClipPath = 2, kClipUnknown = 3;

// A flat copy of a clip path (see ClipPathCacheCompare).
struct SavedClipPath {
  const BYTE* flat;
  uint32_t bytes;
  uint32_t segments;
};

// 1 when the clip in force is right for the drawing, 0 when writing failed
// or the clip path could not be read. `bounds` is normalised when given.
int ApplyClip(RendererContext* context, CLIPOBJ* clip, RECTL* bounds, const SavedClipPath* saved);
// 1 when the whole path was written. Either a path object or `count` path
// records (PATHDATA, points in 28.4).
int WriteClipPath(RendererContext* context, PATHOBJ* path, const PATHDATA* records, uint32_t count);

// The identity when every coordinate fits 16 bits; otherwise the points are
// moved to the centre of their box (and scaled down) in place.
int MakeCoordinateFrame(RendererContext* context, uint32_t count, POINTL* points, CoordinateFrame* frame);
POINTL FrameAbsolutePoint(const CoordinateFrame& frame, POINTL point);
POINTL FrameRelativePoint(const CoordinateFrame& frame, POINTL point, POINTL reference);
// Bit 0 eUByte, bit 1 eSByte, bit 2 eUInt16, bit 3 eSInt16.
uint32_t PointTypeMask(int64_t v);
// The coded points (x then y each, 1 or 2 bytes) of as many of `points` as
// one type holds; the caller frees the array with std::free. `taken` is 0
// with no array when no point fits, -1 on failure. With `reference` and
// `relative` given, relative coordinates are chosen unless absolute ones
// are strictly smaller; `reference` then moves to the last point taken
// (every third with `bezier`).
uint8_t* BuildPointArray(uint32_t count, const POINTL* points, const CoordinateFrame& frame, uint8_t* type,
                         int32_t* taken, POINTL* reference, int* relative, bool bezier);
int WriteSetCursor(RendererContext* context, POINTL point);
// One point in its smallest type through a coordinate frame, as the
// attribute `attribute` of the operator `op` (SetCursor, LinePath ...);
// 0, or -1 when a write failed.
int WritePointOperator(RendererContext* context, POINTL point, uint8_t attribute, uint8_t op);
// The line or Bezier points of one path record after its start point, from
// the current point, which moves to the last point written.
int WriteLineRun(RendererContext* context, uint32_t count, const POINTL* points, POINTL* current);
int WriteBezierRun(RendererContext* context, uint32_t count, const POINTL* points, POINTL* current);

}  // namespace kzr
