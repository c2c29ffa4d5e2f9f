// Paths as PCL XL vectors: one Rectangle or Ellipse operator when the path
// is exactly that shape, otherwise NewPath with line and Bezier runs and
// PaintPath; curves are never flattened. The pen and the brush are the
// call's brushes, the line attributes its own.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Brush.h"
#include "Clip.h"
#include "DeviceParams.h"
#include "Drawing.h"
#include "GraphicsState.h"
#include "JobControl.h"
#include "JobServices.h"
#include "PageState.h"
#include "PclXl.h"
#include "Placement.h"

namespace kzr {
namespace {

enum Shape { kEllipseShape = 1, kRectangleShape = 2, kGeneralShape = 3 };

// Indexed by the low four bits of a mix, so mix 16 uses entry 0.
constexpr uint8_t kMixRop[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                 0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

// The low byte of the result comes from the low byte of the mix and the high byte from the next
// one: 0x0D0D gives 0xF0F0.
uint16_t RopPair(MIX mix) {
  return static_cast<uint16_t>(kMixRop[mix & 0xF] | (kMixRop[(mix >> 8) & 0xF] << 8));
}

// A missing line counts as solid, so callers that go on to read its flags must test the pointer
// themselves.
bool SolidStyle(const LINEATTRS* line) { return line == nullptr || line->pstyle == nullptr || line->cstyle == 0; }

// The first segment of a path that is one closed axis-aligned rectangle
// starting with a horizontal edge.
bool OneRectangle(PATHOBJ* path, POINTFIX corners[4]) {
  // The path is enumerated several times in one call, so each reading has to start from the
  // beginning.
  PATHOBJ_vEnumStart(path);
  PATHDATA data{};
  const bool more = PATHOBJ_bEnum(path, &data) != FALSE;
  // Further records, a curve, an open figure or another number of points all rule the rectangle
  // out.
  if (more || data.count != 4 || !(data.flags & PD_CLOSEFIGURE) || (data.flags & PD_BEZIERS)) return false;
  const POINTFIX* p = data.pptfx;
  // The edges must run horizontal, vertical, horizontal, vertical; a rectangle begun with a
  // vertical edge is drawn as a general path.
  if (!(p[1].y == p[0].y && p[2].x == p[1].x && p[3].y == p[2].y && p[0].x == p[3].x)) return false;
  std::memcpy(corners, p, 4 * sizeof(POINTFIX));
  return true;
}

// Kind 1 strokes, kind 2 fills, and another value does both. An outline is given the operator of
// its shape only where the pen needs no transform and no dashes; otherwise it is a general path.
int ClassifyPath(PATHOBJ* path, const LINEATTRS* line, XFORMOBJ* xform, int kind) {
  if (path->fl & PO_ELLIPSE) {
    if (kind == 2) return kEllipseShape;
    if (SolidStyle(line) && line != nullptr && !(line->fl & LA_GEOMETRIC)) return kEllipseShape;
  }
  POINTFIX corners[4];
  if (!OneRectangle(path, corners)) return kGeneralShape;
  if (kind != 2) {
    if (!SolidStyle(line)) return kGeneralShape;
    // A geometric pen under a transform needs PaintInPenSpace, which DrawShape reaches only for a
    // general shape. Without a transform object the same choice is made.
    if (line != nullptr && (line->fl & LA_GEOMETRIC)) {
      XFORML x{};
      if (xform == nullptr || XFORMOBJ_iGetXform(xform, &x) != GX_IDENTITY) return kGeneralShape;
    }
  }
  return kRectangleShape;
}

// True when a rectangular clip cuts into a path that is itself a rectangle, so that the fill can
// be cut by arithmetic and needs no clip in the stream. A clip that holds the whole bounds gives
// false.
bool RectClipCutsRect(PATHOBJ* path, CLIPOBJ* clip, const RECTL& bounds) {
  if (clip == nullptr || clip->iDComplexity != DC_RECT) return false;
  const RECTL& c = clip->rclBounds;
  if (bounds.left >= c.left && bounds.top >= c.top && bounds.right <= c.right && bounds.bottom <= c.bottom) return false;
  POINTFIX corners[4];
  return path == nullptr || OneRectangle(path, corners);
}

int WriteBoxOperator(RendererContext* context, int32_t l, int32_t t, int32_t r, int32_t b, uint8_t op) {
  POINTL corners[2] = {{l, t}, {r, b}};
  CoordinateFrame frame{};
  // The corners go out as 16-bit values, so the frame must be made and applied before they are
  // narrowed, and undone after the operator.
  MakeCoordinateFrame(context, 2, corners, &frame);
  if (ApplyCoordinateFrame(context, frame) != 0) return -1;
  // In PCL XL the operands and their attribute come before the operator byte that uses them.
  if (PxlWriteBox(context, static_cast<int16_t>(corners[0].x), static_cast<int16_t>(corners[0].y),
                  static_cast<int16_t>(corners[1].x), static_cast<int16_t>(corners[1].y)) != 0 ||
      PxlWriteAttrId(context, pxl::kBoundingBox) != 0 || PxlWriteByte(context, op) != 0)
    return -1;
  return UndoCoordinateFrame(context, frame);
}

// A geometric pen's width and dashes are in world units while the points
// went out in device space: PaintPath runs under the pen's world transform
// times the page placement, and the placement is put back afterwards.
int PaintInPenSpace(RendererContext* context, const XFORML& world, ULONG type, bool strokeOnly) {
  // Identity, for a page on which no placement has been set.
  float saved[6] = {1, 0, 0, 1, 0, 0};
  PageRecorder* recorder = context->pageRecorder;
  if (recorder != nullptr && recorder->holder.block != nullptr && recorder->holder.block->set)
    std::memcpy(saved, recorder->holder.block->matrix, sizeof(saved));
  float pen[6] = {world.eM11, world.eM12, world.eM21, world.eM22, world.eDx, world.eDy};
  // For a pure scale only the two diagonal factors are taken over.
  if (type == GX_SCALE) pen[1] = pen[2] = pen[4] = pen[5] = 0;
  MultiplyMatrix(pen, saved);
  if (RecordPlacement(context, pen) != 0) return -1;
  const int painted = (strokeOnly ? SetNullBrush(context) : 0) | PxlWriteByte(context, pxl::kPaintPath);
  // The placement goes back even when painting failed, so that later drawing does not run under
  // the pen's transform.
  const int restored = RecordPlacement(context, saved);
  return painted != 0 || restored != 0 ? -1 : 0;
}

// The path as the operator of its shape (the attributes are set).
bool DrawShape(RendererContext* context, int kind, int shape, PATHOBJ* path, CLIPOBJ* clip, bool cutsRect,
               XFORMOBJ* xform, const LINEATTRS* line, const RECTFX& fx) {
  if (shape == kEllipseShape) {
    if (kind == 1 && SetNullBrush(context) != 0) return false;
    if (kind == 2 && SetNullPen(context) != 0) return false;
    // Path coordinates are 28.4 fixed point; the shift by 4 gives whole pixels, rounded down.
    return WriteEllipse(context, fx.xLeft >> 4, fx.yTop >> 4, fx.xRight >> 4, fx.yBottom >> 4) == 0;
  }
  if (shape == kRectangleShape) {
    POINTFIX c[4];
    if (!OneRectangle(path, c)) return false;
    // Points 1 and 3 are opposite corners in either drawing direction. From (0,0), (160,0),
    // (160,80), (0,80) they give left 0, right 160, top 0, bottom 80, that is a box of 10 by 5
    // pixels.
    int32_t l = std::min(c[1].x, c[3].x), r = std::max(c[1].x, c[3].x);
    int32_t t = std::min(c[1].y, c[3].y), b = std::max(c[1].y, c[3].y);
    if (l == r && t == b) ++r, ++b;
    if (cutsRect) {
      const RECTL& k = clip->rclBounds;
      // The clip is in pixels and the corners in sixteenths: a clip edge at 100 cuts a right side
      // of 2000 down to 1600, which is pixel 100 again.
      l = std::max(l, k.left * 16), t = std::max(t, k.top * 16), r = std::min(r, k.right * 16), b = std::min(b, k.bottom * 16);
    }
    if (kind == 1 && SetNullBrush(context) != 0) return false;
    if (kind == 2 && SetNullPen(context) != 0) return false;
    return WriteRectangle(context, l >> 4, t >> 4, r >> 4, b >> 4) == 0;
  }
  if (!WriteClipPath(context, path, nullptr, 0)) return false;
  if (kind == 2 && SetNullPen(context) != 0) return false;
  if (kind != 2 && line != nullptr && (line->fl & LA_GEOMETRIC) && xform != nullptr) {
    XFORML world{};
    const ULONG type = XFORMOBJ_iGetXform(xform, &world);
    // PaintInPenSpace sets the null brush itself for a stroke, so this return skips nothing that
    // is needed.
    if (type != GX_IDENTITY) return PaintInPenSpace(context, world, type, kind == 1) == 0;
  }
  if (kind == 1 && SetNullBrush(context) != 0) return false;
  return PxlWriteByte(context, pxl::kPaintPath) == 0;
}

}  // namespace

uint16_t MixRopPair(MIX mix) { return RopPair(mix); }

int WriteRectangle(RendererContext* context, int32_t l, int32_t t, int32_t r, int32_t b) {
  return WriteBoxOperator(context, l, t, r, b, pxl::kRectangle);
}

int WriteEllipse(RendererContext* context, int32_t l, int32_t t, int32_t r, int32_t b) {
  return WriteBoxOperator(context, l, t, r, b, pxl::kEllipse);
}

int WriteLineStyle(RendererContext* context, uint32_t count, const float* array, float state, FLONG flags,
                   float scale) {
  if (count == 0 || array == nullptr) return SetSolidLine(context);
  std::vector<uint16_t> entries(count);
  float offset = state;
  // The dash array sent begins with a drawn part, so a style that starts with a gap is rotated by
  // one entry and the offset moved past the entry put in front. {3, 5} from state 0 becomes {5, 3}
  // with offset 5: first the gap of 3, then the dash of 5.
  if (flags & LA_STARTGAP) {
    entries[0] = static_cast<uint16_t>(scale * array[count - 1]);
    for (uint32_t i = 1; i < count; ++i) entries[i] = static_cast<uint16_t>(scale * array[i - 1]);
    offset = state + array[count - 1];
  } else {
    for (uint32_t i = 0; i < count; ++i) entries[i] = static_cast<uint16_t>(scale * array[i]);
  }
  return SetLineDash(context, count, entries.data(), static_cast<uint16_t>(scale * offset));
}

int SetLineAttributes(RendererContext* context, const LINEATTRS* line) {
  // The flag also decides how the unions are read: width, style entries and state are floats for a
  // geometric line and integers for a cosmetic one.
  if (line->fl & LA_GEOMETRIC) {
    const uint8_t join = line->iJoin == JOIN_BEVEL ? 2 : (line->iJoin == JOIN_MITER ? 0 : 1);
    const uint8_t cap = line->iEndCap == ENDCAP_ROUND ? 1 : (line->iEndCap == ENDCAP_SQUARE ? 2 : 0);
    if (SetLineJoin(context, join) != 0 || SetLineCap(context, cap) != 0) return -1;
    // Limits below 1 are raised to 1.
    SetMiterLimit(context, std::max(1.0f, line->eMiterLimit));
    if (SetPenWidth(context, static_cast<uint16_t>(line->elWidth.e)) != 0) return -1;
    std::vector<float> style;
    for (ULONG i = 0; i < line->cstyle && line->pstyle != nullptr; ++i) style.push_back(line->pstyle[i].e);
    return WriteLineStyle(context, static_cast<uint32_t>(style.size()), style.data(), line->elStyleState.e,
                          line->fl, 1.0f);
  }
  if (SetPenWidth(context, static_cast<uint16_t>(line->elWidth.l)) != 0) return -1;
  // The alternate style is one unit on and one off, without scaling; the line's own style array is
  // not used.
  if (line->fl & LA_ALTERNATE) {
    const float alternate[2] = {1, 1};
    return WriteLineStyle(context, 2, alternate, 0, 0, 1.0f);
  }
  // A value outside 1 to 24 becomes 24. At a resolution of 600 a style unit is then 24 device
  // units long, so a dash of 3 becomes 72; at 1200 it becomes 144.
  uint64_t u = GetParamChecked(context, 0x01D3, 1, 1);
  if (u < 1 || u > 24) u = 24;
  uint32_t resolution = GetParamUShort(context, 0x0014);
  if (resolution == 0) resolution = 600;
  std::vector<float> style;
  for (ULONG i = 0; i < line->cstyle && line->pstyle != nullptr; ++i) style.push_back(static_cast<float>(line->pstyle[i].l));
  return WriteLineStyle(context, static_cast<uint32_t>(style.size()), style.data(),
                        static_cast<float>(line->elStyleState.l), line->fl,
                        static_cast<float>(u * resolution / 600));
}

BOOL PathOutput(RendererContext* context, int kind, SURFOBJ*, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                BRUSHOBJ* stroke, BRUSHOBJ* fill, POINTL* brushOrigin, LINEATTRS* line, MIX mix, FLONG options) {
  if (path == nullptr) return FALSE;
  if (context->flags & kFlagJobFailed) return FALSE;
  // Images still held back must go out first, or they would land on top of this path.
  if (BeginDrawing(context) != 0 || FlushPendingImages(context, 1) != 0) return FALSE;
  // The fill mode matters only when something is filled, so a pure stroke may pass any options.
  if (kind != 1 && options != FP_ALTERNATEMODE && options != FP_WINDINGMODE) return FALSE;
  // The clip.
  RECTFX fx{};
  PATHOBJ_vGetBounds(path, &fx);
  // Right and bottom are exclusive and rounded outwards: 160 sixteenths, exactly pixel 10, gives
  // 11.
  RECTL bounds{fx.xLeft >> 4, fx.yTop >> 4, (fx.xRight + 16) >> 4, (fx.yBottom + 16) >> 4};
  // Stamps of the page decoration are drawn without the call's clip, or
  // with it but without the path's bounds.
  const bool stamp = IsStampActive(context) != 0;
  // Only for pure fills: cutting a stroked rectangle would draw an outline along the clip's edge.
  const bool cutsRect = !stamp && kind == 2 && RectClipCutsRect(path, clip, bounds);
  if (cutsRect) {
    // DrawShape cuts the corners itself, so a clip left from earlier drawing is first widened to
    // the page.
    if (context->clip.kind != kClipNone && SetClipToPage(context) != 0) return FALSE;
    context->clip.kind = kClipNone;
  } else if (!StampIgnoresClip(context) && ApplyClip(context, clip, stamp ? nullptr : &bounds, nullptr) != 1) {
    return FALSE;
  }
  const int shape = ClassifyPath(path, line, xform, kind);
  LINEATTRS dot{};
  if (shape == kRectangleShape && kind != 2 && line != nullptr) {
    POINTFIX c[4];
    // A rectangle shrunk to a point gets round joins. The change is made in a copy that outlives
    // the drawing below, and the caller's line stays as it was.
    if (OneRectangle(path, c) && c[1].x == c[3].x && c[1].y == c[3].y) {
      dot = *line;
      dot.iJoin = JOIN_ROUND;
      line = &dot;
    }
  }
  // The attributes; pass 1 is a see-through stamp's second, hatched pass.
  auto attributes = [&](int pass) {
    if (kind != 2 && SetLineAttributes(context, line) != 0) return false;
    const uint16_t pair = RopPair(mix);
    if (kind != 2 && !RealizeBrushSource(context, pass ? kStampPen : kPen, brushOrigin, stroke, &pair)) return false;
    if (kind != 1) {
      if (!RealizeBrushSource(context, pass ? kStampBrush : kBrush, brushOrigin, fill, &pair)) return false;
      if (SetFillMode(context, options == FP_ALTERNATEMODE ? 1 : 0) != 0) return false;
    }
    return true;
  };
  // The attributes come first because DrawShape may then replace the unused pen or brush by a null
  // one. The second pass has to set them again for the same reason.
  if (!attributes(0) || !DrawShape(context, kind, shape, path, clip, cutsRect, xform, line, fx)) return FALSE;
  if (!HatchedStampActive(context)) return TRUE;
  return attributes(1) && DrawShape(context, kind, shape, path, clip, cutsRect, xform, line, fx) ? TRUE : FALSE;
}

}  // namespace kzr
