// The bit-block calls: solid and brush rectangles, bitmaps as images, ROPs
// the printer cannot apply handed back to the engine, which splits them
// into calls that come back through the hooks.
#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <cstring>

#include "Brush.h"
#include "Clip.h"
#include "DeviceParams.h"
#include "Drawing.h"
#include "GraphicsState.h"
#include "ImageBatch.h"
#include "ImageOutput.h"
#include "JobControl.h"
#include "JobServices.h"
#include "PclXl.h"

namespace kzr {
namespace {

// Callers may pass a mirrored rectangle with its edges swapped; here 300..100 becomes 100..300, so
// that widths are not negative and the clip comparisons hold.
RECTL Normalised(RECTL r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

// The rectangle to draw after the clip choice; false when a write failed.
bool ChooseRectClip(RendererContext* context, const BlitCall& call, const SIZEL& sourceSize, RECTL* draw) {
  *draw = Normalised(*call.targetRect);
  CLIPOBJ* clip = call.clip;
  // A fill cut to a rectangle looks the same as a fill drawn under that rectangle as clip. So a
  // target that sticks out of a rectangle clip is intersected with it and drawn under the
  // whole-page clip: 0..200 against a clip of 50..120 is written as 50..120. A target already
  // inside, or one whose size differs from the source window, goes through ApplyClip.
  const bool sameSize = sourceSize.cx == draw->right - draw->left && sourceSize.cy == draw->bottom - draw->top;
  if (sameSize && clip != nullptr && clip->iDComplexity == DC_RECT) {
    const RECTL b = clip->rclBounds;
    const bool inside = draw->left >= b.left && draw->top >= b.top && draw->right <= b.right && draw->bottom <= b.bottom;
    if (!inside) {
      // The intersected rectangle needs the page clip in force, as an older, narrower clip would
      // cut it again. An unknown clip is reset through SetClipToPage; a known rectangle or path
      // needs just the operator below.
      if (context->clip.kind == kClipUnknown) {
        if (SetClipToPage(context) != 0) return false;
        context->clip.kind = kClipNone;
      }
      if (context->clip.kind != kClipNone) {
        if (PxlWriteByte(context, pxl::kSetClipToPage) != 0) return false;
        // Both records of the clip have to follow the operator just written, or later clip
        // decisions would rest on a clip the printer no longer has.
        context->graphicsStateCache.clipState = 0;
        context->clip.kind = kClipNone;
      }
      *draw = RECTL{std::max(draw->left, b.left), std::max(draw->top, b.top), std::min(draw->right, b.right),
                    std::min(draw->bottom, b.bottom)};
      return true;
    }
  }
  // ApplyClip gets a copy, so the caller still draws the whole normalised rectangle whatever
  // becomes of the bounds.
  RECTL bounds = *draw;
  return ApplyClip(context, clip, &bounds, nullptr) == 1;
}

// A solid colour (COLORREF-like 0x00BBGGRR from a brush) as the brush.
bool WriteSolidBrush(RendererContext* context, ULONG colour) {
  // Conversion works in blue, green, red order: 0x00112233 is split into 0x11, 0x22, 0x33, and a
  // converted colour is handed to SetRgbBrush backwards, red first.
  const uint8_t bgr[3] = {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                          static_cast<uint8_t>(colour)};
  uint8_t out[3] = {};
  // The answer chooses the colour space: 2 leaves one gray value in out[0], 1 leaves three
  // components, and anything else fails the fill. The space is set before the brush, whose value
  // is read in it.
  const int kind = ConvertSolidColours(context, bgr, out, 1, 1);
  if (kind == 2) return SetColorSpace(context, pxl::kGray) == 0 && SetGrayBrush(context, out[0]) == 0;
  if (kind == 1) return SetColorSpace(context, pxl::kRgb) == 0 && SetRgbBrush(context, out[2], out[1], out[0]) == 0;
  return false;
}

// Blackness and whiteness become an ordinary fill with a black or white brush. Held-back images
// are flushed first, since they were drawn earlier and must lie underneath.
BOOL SolidRectangle(RendererContext* context, const BlitCall& call, const SIZEL& size, bool white) {
  if (FlushPendingImages(context, 1) != 0) return FALSE;
  RECTL draw{};
  if (!ChooseRectClip(context, call, size, &draw)) return FALSE;
  if (!WriteSolidBrush(context, white ? 0xFFFFFF : 0)) return FALSE;
  SetFillMode(context, 1);
  SetNullPen(context);
  // 0xF0 copies the pattern, here the solid brush just set, and transparency mode 0 is opaque, so
  // nothing left by an earlier call mixes with the fill.
  if (SetRop(context, 0xF0) != 0 || SetPaintTxMode(context, 0) != 0 || SetSourceTxMode(context, 0) != 0) return FALSE;
  WriteRectangle(context, draw.left, draw.top, draw.right, draw.bottom);
  return TRUE;
}

// Sets no ROP of its own: the low 16 bits of the call's ROP, foreground and background halves
// together, go to RealizeBrushSource with the brush.
BOOL BrushRectangle(RendererContext* context, const BlitCall& call, const SIZEL& size) {
  if (FlushPendingImages(context, 1) != 0) return FALSE;
  RECTL draw{};
  if (!ChooseRectClip(context, call, size, &draw)) return FALSE;
  const POINTL origin = call.brushOrigin != nullptr ? *call.brushOrigin : POINTL{0, 0};
  const uint16_t pair = static_cast<uint16_t>(call.rop);
  // A see-through stamp fills the rectangle a second time, in the hatch's second pass.
  const int passes = HatchedStampActive(context) ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    if (!RealizeBrushSource(context, pass == 0 ? kBrush : kStampBrush, &origin, call.brush, &pair)) return FALSE;
    SetNullPen(context);
    SetFillMode(context, 1);
    WriteRectangle(context, draw.left, draw.top, draw.right, draw.bottom);
  }
  return TRUE;
}

// The held-back images go out first because the engine's calls come back through the hooks and
// draw on top of them. Only the two stretch modes pass a source rectangle; the other modes pass a
// point, as EngBitBlt takes the size from the target.
BOOL ToEngine(RendererContext* context, const BlitCall& call, RECTL* sourceRect, POINTL* sourcePoint) {
  if (FlushPendingImages(context, 1) != 0) return FALSE;
  if (call.mode == BlitMode::Stretch || call.mode == BlitMode::StretchRop)
    return EngStretchBltROP(call.target, call.source, call.mask, call.clip, call.xlate, call.colorAdjustment,
                            call.brushOrigin, call.targetRect, sourceRect, call.maskPoint, call.stretchMode,
                            call.brush, call.rop);
  return EngBitBlt(call.target, call.source, call.mask, call.clip, call.xlate, call.targetRect, sourcePoint,
                   call.maskPoint, call.brush, call.brushOrigin, call.rop);
}

// A ROP3 ignores the pattern when its two hex digits are equal: 0xCC does, 0xB8 does not. 0x00,
// 0x55, 0xAA and 0xFF are not in the table and answer true; BlitOperation settles those four in
// its switch before it comes to an image.
bool UsesPattern(uint8_t rop3) {
  static constexpr uint8_t kNoPattern[] = {0x11, 0x22, 0x33, 0x44, 0x66, 0x77, 0x88, 0x99, 0xBB, 0xCC, 0xDD, 0xEE};
  return std::find(std::begin(kNoPattern), std::end(kNoPattern), rop3) == std::end(kNoPattern);
}

}  // namespace

// Decides whether an image is scaled down before it is sent. On 1 the request holds a heap reducer
// that the caller must release and free; on 0 the request is untouched and the image goes out at
// its own size.
int ChooseImageReduction(RendererContext* context, ReductionRecord* request, SURFOBJ* source, const RECTL& destination,
                         SIZEL size, uint8_t rop3) {
  const uint32_t b = BitsPerPixelOfFormat(source->iBitmapFormat);
  // Only plain source copies with more than 8 bits per pixel qualify.
  if (rop3 != 0xCC || b <= 8) return 0;
  const uint64_t enabled = GetParamChecked(context, 0x0516, 1, 1), limit = GetParamChecked(context, 0x015E, 2, 2);
  if (enabled == 0 || limit == 0 || enabled == 0xFFFFFFFFu || limit == 0xFFFFFFFFu) return 0;
  auto* reducer = static_cast<Reducer*>(std::calloc(1, sizeof(Reducer)));
  if (reducer == nullptr) return 0;
  reducer->active = 1;
  reducer->resolutionX = GetParamUShort(context, 0x0014);
  reducer->resolutionY = GetParamUShort(context, 0x0015);
  reducer->limit = static_cast<uint16_t>(limit);
  uint16_t tw = 0, th = 0;
  const RECTL d = Normalised(destination);
  // One smaller direction is enough: 1000 x 800 reduced to 1000 x 400 is kept, while a result of
  // 1000 x 800 or more both ways is dropped. The reducer is freed here because the request does
  // not hold it yet.
  if (reducer->resolutionX == 0 || reducer->resolutionY == 0 ||
      !ComputeReducedSize(static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy),
                          static_cast<uint32_t>(d.right - d.left), static_cast<uint32_t>(d.bottom - d.top), &tw, &th,
                          reducer) ||
      (tw >= size.cx && th >= size.cy)) {
    std::free(reducer);
    return 0;
  }
  request->reducer = reducer;
  request->outputWidth = tw;
  request->outputHeight = th;
  return 1;
}

BOOL BlitBitmapToImage(RendererContext* context, CLIPOBJ* clip, SURFOBJ* source, SIZEL size, POINTL origin,
                       const RECTL& destination, XLATEOBJ* xlate, BRUSHOBJ* brush, POINTL* brushOrigin,
                       uint8_t rop3) {
  if (source == nullptr) return FALSE;
  if (xlate == nullptr && source->iBitmapFormat != BMF_24BPP) return FALSE;
  // The window is cut to the bitmap so that no pixel outside it is read: origin.x -10 with a width
  // of 100 becomes 0 and 90.
  if (origin.x < 0) size.cx += origin.x, origin.x = 0;
  if (origin.y < 0) size.cy += origin.y, origin.y = 0;
  size.cx = std::min<LONG>(size.cx, source->sizlBitmap.cx - origin.x);
  size.cy = std::min<LONG>(size.cy, source->sizlBitmap.cy - origin.y);
  if (size.cx <= 0 || size.cy <= 0) return TRUE;
  // Nothing shows of an image without area, or of one wholly outside the
  // clip or the page: it is not sent (an interpreter gives up the rest of
  // the job over an image of no size).
  {
    const RECTL d = Normalised(destination);
    if (d.right <= d.left || d.bottom <= d.top) return TRUE;
    if (clip != nullptr && clip->iDComplexity != DC_TRIVIAL) {
      const RECTL& b = clip->rclBounds;
      if (d.right <= b.left || d.left >= b.right || d.bottom <= b.top || d.top >= b.bottom) return TRUE;
    }
    const PaperRecord& paper = context->documentPaper;
    const int64_t dpi = context->deviceResolution;
    // Paper lengths are in 1/18432 inch, so 156672 units (8.5 inches) at 600 dpi give 5100 dots. A
    // page size of 0 switches off the test against the far edges.
    const int64_t pageWidth = int64_t{paper.width} * dpi / 18432, pageHeight = int64_t{paper.height} * dpi / 18432;
    if (d.right <= 0 || d.bottom <= 0) return TRUE;
    if (pageWidth > 0 && pageHeight > 0 && (d.left >= pageWidth || d.top >= pageHeight)) return TRUE;
  }
  const bool mask = IsBlackWhiteSource(source, origin, xlate, brush, rop3, static_cast<uint32_t>(size.cx),
                                       static_cast<uint32_t>(size.cy)) == 1;
  if (SetRop(context, rop3) != 0) return FALSE;
  // The brush is realized only for a ROP that reads it. Otherwise both transparency modes are set
  // to opaque, so that a see-through mode from an earlier call does not reach this image.
  if (brush != nullptr && UsesPattern(rop3)) {
    const POINTL at = brushOrigin != nullptr ? *brushOrigin : POINTL{0, 0};
    if (!RealizeBrushSource(context, kBrush, &at, brush, nullptr)) return FALSE;
  } else if (SetPaintTxMode(context, 0) != 0 || SetSourceTxMode(context, 0) != 0) {
    return FALSE;
  }
  // A held-back image keeps its clip until the batch is drawn.
  RECTL bounds = Normalised(destination);
  if (!BatchingImages(context) && ApplyClip(context, clip, &bounds, nullptr) != 1) return FALSE;
  // Trimming to a rectangle clip (device parameter 0x7245): the parts of a
  // 1:1 image outside the clip are not sent; the destination shrinks with
  // the window so that nothing is stretched.
  RECTL target = Normalised(destination);
  const uint64_t trim = GetParamChecked(context, 0x7245, 4, 4);
  // A mirrored destination is left out, since cutting its left side would have to cut the right
  // side of the source.
  if (trim != 0 && trim != kParamError && clip != nullptr && clip->iDComplexity == DC_RECT &&
      size.cx == target.right - target.left && size.cy == target.bottom - target.top &&
      destination.left <= destination.right && destination.top <= destination.bottom) {
    const RECTL& b = clip->rclBounds;
    // With a target of 100..300, a clip of 150..250 and origin.x 0, the left cut gives origin 50,
    // width 150 and target 150..300; the right cut then gives width 100 and target 150..250.
    if (target.left < b.left) origin.x += b.left - target.left, size.cx -= b.left - target.left, target.left = b.left;
    if (target.top < b.top) origin.y += b.top - target.top, size.cy -= b.top - target.top, target.top = b.top;
    if (target.right > b.right) size.cx -= target.right - b.right, target.right = b.right;
    if (target.bottom > b.bottom) size.cy -= target.bottom - b.bottom, target.bottom = b.bottom;
    if (size.cx <= 0 || size.cy <= 0) return TRUE;  // nothing of it shows
  } else {
    // The destination goes on as it came, with swapped edges kept, so that the output routines can
    // still see the mirroring.
    target = destination;
  }
  ReductionRecord reduction{};
  if (ChooseImageReduction(context, &reduction, source, target, size, rop3)) {
    // The reduction counts as active only once the reducer is initialised; if that fails, the
    // reducer is still released below.
    if (InitReducer(reduction.reducer, static_cast<uint16_t>(size.cx), static_cast<uint16_t>(size.cy),
                    reduction.outputWidth, reduction.outputHeight))
      reduction.active = 1;
  }
  const float scale[6] = {1, 0, 0, 1, 0, 0};
  const int written = mask ? OutputMaskImage(context, source, size, origin, target, xlate, scale, &reduction)
                           : OutputImage(context, source, size, origin, target, xlate, scale, clip, &reduction,
                                         rop3 == 0xCC ? 1 : 0);
  // Runs whether or not the image was written. ReleaseReducer comes before free because it needs
  // the record.
  if (reduction.reducer != nullptr) {
    ReleaseReducer(reduction.reducer);
    std::free(reduction.reducer);
  }
  return written == 1 ? TRUE : FALSE;
}

BOOL BlitOperation(RendererContext* context, const BlitCall& call) {
  if (context == nullptr || !IsValidContext(context)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (call.mode == BlitMode::Copy && call.source == nullptr) return FALSE;
  if (call.targetRect == nullptr) return FALSE;
  if (context->flags & kFlagJobFailed) return FALSE;
  if (BeginDrawing(context) != 0) return FALSE;
  // A missing source rectangle is replaced by the target's, and a missing point by the rectangle's
  // corner; a point without a rectangle gets a window of the target's size below.
  RECTL sourceRect = call.sourceRect != nullptr ? *call.sourceRect : *call.targetRect;
  POINTL sourcePoint = call.sourcePoint != nullptr ? *call.sourcePoint : POINTL{sourceRect.left, sourceRect.top};
  if (call.sourceRect == nullptr && call.sourcePoint != nullptr) {
    // The copy and bit-block entries: the source window has the destination's size.
    sourceRect = RECTL{sourcePoint.x, sourcePoint.y, sourcePoint.x + std::abs(call.targetRect->right - call.targetRect->left),
                       sourcePoint.y + std::abs(call.targetRect->bottom - call.targetRect->top)};
  }
  const SIZEL size{std::abs(sourceRect.right - sourceRect.left), std::abs(sourceRect.bottom - sourceRect.top)};
  const uint16_t rop = static_cast<uint16_t>(call.rop);
  // The low byte is the ROP where the mask is set, the high byte the one where it is clear. The
  // cases up to 0xAAAA need no source pixels, apart from masked calls sent to the engine.
  switch (rop) {
    case 0x0000: return SolidRectangle(context, call, size, false);
    case 0xFFFF: return SolidRectangle(context, call, size, true);
    case 0x0505: case 0x0A0A: case 0x0F0F: case 0x5050: case 0x5555: case 0x5A5A: case 0x5F5F: case 0xA0A0:
    case 0xA5A5: case 0xAFAF: case 0xF0F0: case 0xF5F5: case 0xFAFA:
      return BrushRectangle(context, call, size);
    // The high byte 0xAA leaves the destination alone where the mask is clear. Without a mask
    // bitmap the brush decides this, so a brush fill is enough.
    case 0xAAA0: case 0xAAF0:
      if (call.mask == nullptr) return BrushRectangle(context, call, size);
      return ToEngine(context, call, &sourceRect, &sourcePoint);
    // 0xAA keeps the destination as it is, so only the held-back images are written.
    case 0xAAAA: return FlushPendingImages(context, 1) == 0 ? TRUE : FALSE;
    case 0xCCAA:
      if (call.mask == nullptr && call.brush != nullptr) return TRUE;
      break;
    default: break;
  }
  // Equal halves, as in 0xCCCC, make the mask irrelevant, so the call can go out as an image;
  // 0xAACC falls to the engine.
  if ((rop & 0xFF) == (rop >> 8) && call.source != nullptr) {
    // Comes before the image is output, because BlitBitmapToImage asks BatchingImages whether to
    // apply the clip now or leave it to the batch.
    if (PrepareImageBatch(context, static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy),
                          BitsPerPixelOfFormat(call.source->iBitmapFormat), static_cast<uint8_t>(rop)) != 0)
      return FALSE;
    return BlitBitmapToImage(context, call.clip, call.source, size, POINTL{sourceRect.left, sourceRect.top},
                             *call.targetRect, call.xlate, call.brush, call.brushOrigin, static_cast<uint8_t>(rop));
  }
  return ToEngine(context, call, &sourceRect, &sourcePoint);
}

}  // namespace kzr
