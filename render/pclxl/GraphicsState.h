// The writers of the printer's graphics state: colour space, brush and pen,
// line attributes, raster operation, transparency modes, clip and page
// transform. Each remembers what it last wrote on the page (the cache of
// the renderer context) and writes nothing when asked for the same value
// again; a write that fails leaves the cache as it was, so the next request
// writes again. All return 0 or -1.
//
// Also the coordinate frames with which path, rectangle and cursor writers
// bring far-away points into PCL XL's 16-bit range (origin moved, page
// scaled, undone right after the operator), and the copy of the clip path
// in force.
#pragma once

#include <cstdint>

#include <windows.h>

#include "RendererContext.h"
#include "win/winddi.h"

namespace kzr {

namespace pxl {
// Graphics-state operators and attributes.
inline constexpr uint8_t kSetBrushSource = 0x63, kSetClipReplace = 0x62, kSetClipRectangle = 0x68,
                         kSetClipToPage = 0x69, kSetColorSpace = 0x6A, kSetCursor = 0x6B, kSetFillMode = 0x6E,
                         kSetLineDash = 0x70, kSetLineCap = 0x71, kSetLineJoin = 0x72, kSetMiterLimit = 0x73,
                         kSetPageDefaultCTM = 0x74, kSetPageOrigin = 0x75, kSetPageRotation = 0x76,
                         kSetPageScale = 0x77, kSetPaintTxMode = 0x78, kSetPenSource = 0x79, kSetPenWidth = 0x7A,
                         kSetROP = 0x7B, kSetSourceTxMode = 0x7C, kSetClipMode = 0x7F;
inline constexpr uint16_t kPaletteDepth = 0x02, kColorSpace = 0x03, kNullBrush = 0x04, kNullPen = 0x05,
                          kPaletteData = 0x06, kPatternSelectID = 0x08, kGrayLevel = 0x09, kRGBColor = 0x0B,
                          kPatternOrigin = 0x0C, kPageAngle = 0x29, kPageOrigin = 0x2A, kPageScale = 0x2B,
                          kROP3 = 0x2C, kTxMode = 0x2D, kBoundingBox = 0x42, kDashOffset = 0x43,
                          kFillMode = 0x46, kLineCapStyle = 0x47, kLineJoinStyle = 0x48, kMiterLength = 0x49,
                          kLineDashStyle = 0x4A, kPenWidth = 0x4B, kPoint = 0x4C, kNumberOfPoints = 0x4D,
                          kSolidLine = 0x4E, kPointType = 0x50, kClipRegion = 0x53, kClipMode = 0x54,
                          kEndPoint = 0x45;
inline constexpr uint8_t kGray = 1, kRgb = 2;  // colour spaces
}  // namespace pxl

// Everything unknown, so that the first use on the page writes; the text
// attributes too (ResetTextAttributes).
void ResetGraphicsStateCache(RendererContext* context);
// Every text attribute and the font written again with the next text, as
// after a page start and the removal of a downloaded font.
void ResetTextAttributes(RendererContext* context);

int SetColorSpace(RendererContext* context, uint8_t space);
int SetColorSpacePalette(RendererContext* context, uint8_t space, uint8_t depth, uint32_t length,
                         const uint8_t* palette);
int SetNullBrush(RendererContext* context);
int SetGrayBrush(RendererContext* context, uint8_t level);
int SetRgbBrush(RendererContext* context, uint8_t r, uint8_t g, uint8_t b);
int SetNullPen(RendererContext* context);
int SetGrayPen(RendererContext* context, uint8_t level);
int SetRgbPen(RendererContext* context, uint8_t r, uint8_t g, uint8_t b);
int SetFillMode(RendererContext* context, uint8_t mode);
int SetMiterLimitWhole(RendererContext* context, uint16_t limit);
// A whole-numbered limit as uint16, any other as real32.
int SetMiterLimit(RendererContext* context, float limit);
int SetLineCap(RendererContext* context, uint8_t cap);
int SetLineJoin(RendererContext* context, uint8_t join);
int SetSolidLine(RendererContext* context);
int SetLineDash(RendererContext* context, uint32_t count, const uint16_t* entries, uint16_t offset);
int SetPenWidth(RendererContext* context, uint16_t width);
int SetClipReplacePath(RendererContext* context);
int SetClipRect(RendererContext* context, int32_t left, int32_t top, int32_t right, int32_t bottom);
int SetClipToPage(RendererContext* context);
int SetClipModeEvenOdd(RendererContext* context);
int SetPaintTxMode(RendererContext* context, uint8_t mode);
int SetSourceTxMode(RendererContext* context, uint8_t mode);
int SetRop(RendererContext* context, uint8_t rop3);
int SetPageOrigin(RendererContext* context, int16_t x, int16_t y);
// The angle brought into -360..360 by whole turns.
int SetPageRotation(RendererContext* context, int32_t angle);
// An angle that is not a whole number of degrees, as real32.
int SetPageRotationReal(RendererContext* context, float angle);
int SetPageScale(RendererContext* context, float sx, float sy);
// The page origin moved by (dx, dy) in steps that fit 16 bits (at least one).
int SetPageOriginSteps(RendererContext* context, int64_t dx, int64_t dy);

// The placement of a logical page on the sheet: m11, m12, m21, m22, dx, dy
// as in a GDI XFORM, over the base rotation of the page's rotation code.
// Mirrors, turns and shears are written as they are (signed scales, angles
// and, for a shear, a turn-scale-turn sequence), never dropped.
int SetPageTransform(RendererContext* context, const float matrix[6]);

// A temporary frame: the page origin moved and the page scaled so that
// far-away coordinates fit 16 bits.
struct CoordinateFrame {
  int32_t originX, originY;
  int16_t rotation;
  float scaleX, scaleY;
};
inline constexpr CoordinateFrame kIdentityFrame{0, 0, 0, 1.0f, 1.0f};
int ApplyCoordinateFrame(RendererContext* context, const CoordinateFrame& frame);
int UndoCoordinateFrame(RendererContext* context, const CoordinateFrame& frame);

// The clip path in force. A flat path is segment headers (PATHDATA layout:
// flags, count, pointer to the points) followed by all points in 28.4.
// 0 empty or unusable, 1 equal to the path in force, 2 different and now
// kept, 3 different and not kept.
int ClipPathCacheCompare(RendererContext* context, PATHOBJ* path, const BYTE* flat, uint32_t bytes,
                         uint32_t segments);
// The byte size of a flat copy of the path, (2 * segments + points) * 8.
uint32_t MeasurePath(PATHOBJ* path, uint32_t* segments);
// The flat copy into the buffer; 1, or 0 without writing.
int FlattenPath(BYTE* buffer, PATHOBJ* path, uint32_t bytes, uint32_t segments);

}  // namespace kzr
