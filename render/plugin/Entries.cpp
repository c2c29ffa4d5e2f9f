// The hooked drawing and font entry points and the two hook tables.
#include <cmath>
#include <cstdint>
#include <vector>

#include "DllLocks.h"
#include "Drawing.h"
#include "Plugin.h"
#include "TraceLog.h"
#include "qvplat/guard.h"

namespace kzr {

// Document, page and escape entry points (DocEntries.cpp).
BOOL WINAPI DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
BOOL WINAPI DrvEndDoc(SURFOBJ* pso, FLONG fl);
BOOL WINAPI DrvStartPage(SURFOBJ* pso);
BOOL WINAPI DrvSendPage(SURFOBJ* pso);
ULONG WINAPI DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

namespace {

// Sets the error code and yields FALSE in one expression, so a failed check can be passed straight
// to Result and still be traced.
BOOL Invalid() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Passes the value through unchanged. Because its argument is evaluated first, the trace and the
// time are taken after the drawing call has finished.
BOOL Result(const char* name, BOOL result) {
  TraceOut("%s RetValue = %d", name, result);
  TraceTime(name);
  return result;
}

}  // namespace

BOOL WINAPI DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                        POINTL* pptlSrc) {
  TraceIn("DrvCopyBits(%p, %p, %p)", static_cast<void*>(psoSrc), static_cast<void*>(pco), static_cast<void*>(pxlo));
  if (psoDest == nullptr || psoSrc == nullptr || prclDest == nullptr) return Result("DrvCopyBits", Invalid());
  BOOL result;
  // Pixels can be taken only from a bitmap surface. For a source of another type the target
  // rectangle is erased with 0xFFFFFFFF and that result is returned, whatever the type of the
  // destination.
  if (psoSrc->iType != STYPE_BITMAP) {
    result = EngEraseSurface(psoDest, prclDest, 0xFFFFFFFF);
  } else if (psoDest->iType == STYPE_DEVICE) {
    // BlitCall is filled by position, so the nulls matter: this copy has a source point but no
    // source rectangle, mask or brush. The operation 0xCCCC is a plain source copy for both halves
    // of the ROP4.
    BlitCall call{BlitMode::Copy, psoDest, psoSrc, nullptr, pco, pxlo, prclDest, nullptr, pptlSrc,
                  nullptr,        nullptr, nullptr, nullptr, 0,    0xCCCC};
    result = BlitOperation(ContextOfSurface(psoDest), call);
  } else {
    // A bitmap source with a destination that is not a device surface is refused as a bad
    // parameter.
    result = Invalid();
  }
  return Result("DrvCopyBits", result);
}

BOOL WINAPI DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                      POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  TraceIn("DrvBitBlt(%p, %p, %p)", static_cast<void*>(psoSrc), static_cast<void*>(psoMask), static_cast<void*>(pco));
  // The source is not required, because a raster operation may use only the brush or the target.
  if (psoTrg == nullptr || prclTrg == nullptr) return Result("DrvBitBlt", Invalid());
  RendererContext* context = ContextOfSurface(psoTrg);
  if (context == nullptr) return Result("DrvBitBlt", FALSE);
  // The slot after the target rectangle is the source rectangle and stays null: a bit-block
  // transfer is not scaled, so the source point is enough.
  BlitCall call{BlitMode::BitBlt, psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, nullptr, pptlSrc,
                pptlMask,         pbo,    pptlBrush, nullptr, 0,   rop4};
  return Result("DrvBitBlt", BlitOperation(context, call));
}

namespace {
// DrvStretchBlt and DrvStretchBltROP: the same checks and one blit, with a
// brush and raster operation of their own for the latter.
BOOL StretchEntry(const char* name, BlitMode mode, SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                  XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                  POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, ROP4 rop4) {
  TraceIn("%s(%p, %p, %p)", name, static_cast<void*>(psoSrc), static_cast<void*>(psoMask), static_cast<void*>(pco));
  // The source rectangle is required here, unlike in DrvBitBlt, since the scaling follows from the
  // two rectangles and no source point is passed on.
  if (psoDest == nullptr || prclSrc == nullptr) return Result(name, Invalid());
  RendererContext* context = ContextOfSurface(psoDest);
  if (context == nullptr) return Result(name, FALSE);
  // The halftone origin travels in the slot that DrvBitBlt uses for the brush origin, and the
  // source point is null. A change to the field order of BlitCall has to be carried through all
  // three initializers.
  BlitCall call{mode,     psoDest, psoSrc,    psoMask, pco,   pxlo, prclDest, prclSrc, nullptr,
                pptlMask, pbo,     pptlHTOrg, pca,     iMode, rop4};
  return Result(name, BlitOperation(context, call));
}
}  // namespace

BOOL WINAPI DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                          COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                          ULONG iMode) {
  // A plain stretch has no brush and copies the source, so it passes null and 0xCCCC where the ROP
  // variant passes the caller's values.
  return StretchEntry("DrvStretchBlt", BlitMode::Stretch, psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg,
                      prclDest, prclSrc, pptlMask, iMode, nullptr, 0xCCCC);
}

BOOL WINAPI DrvStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                             COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                             POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, ROP4 rop4) {
  return StretchEntry("DrvStretchBltROP", BlitMode::StretchRop, psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg,
                      prclDest, prclSrc, pptlMask, iMode, pbo, rop4);
}

BOOL WINAPI DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                            XLATEOBJ* pxlo, ULONG iHatch) {
  TraceIn("DrvRealizeBrush(%p, %p, %p)", static_cast<void*>(psoTarget), static_cast<void*>(psoPattern),
          static_cast<void*>(psoMask));
  // A missing target gives a null context instead of an early return, so RealizeBrush is called in
  // that case too and its answer is what gets traced.
  RendererContext* context = psoTarget != nullptr ? ContextOfSurface(psoTarget) : nullptr;
  return Result("DrvRealizeBrush", RealizeBrush(context, pbo, psoTarget, psoPattern, psoMask, pxlo, iHatch));
}

namespace {
// The three path entry points share these checks and differ by kind: 1 strokes, 2 fills, 3 does
// both. Unused arguments come in as null or 0.
BOOL PathEntry(const char* name, int kind, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* stroke,
               BRUSHOBJ* fill, POINTL* org, LINEATTRS* line, MIX mix, FLONG options) {
  TraceIn("%s(%p, %p, %p)", name, static_cast<void*>(ppo), static_cast<void*>(pco), static_cast<void*>(pxo));
  if (pso == nullptr || ppo == nullptr) return Result(name, Invalid());
  // Both kinds that stroke need line attributes; a fill passes null for them and skips these
  // tests.
  if (kind != 2) {
    if (line == nullptr) return Result(name, Invalid());
    // The width of a geometric line is given in world coordinates, so it cannot be turned into
    // device units without the transform. A cosmetic line may come without one.
    if ((line->fl & LA_GEOMETRIC) && pxo == nullptr) return Result(name, Invalid());
  }
  RendererContext* context = ContextOfSurface(pso);
  if (context == nullptr) return Result(name, FALSE);
  return Result(name, PathOutput(context, kind, pso, ppo, pco, pxo, stroke, fill, org, line, mix, options));
}
}  // namespace

BOOL WINAPI DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                          LINEATTRS* plineattrs, MIX mix) {
  return PathEntry("DrvStrokePath", 1, pso, ppo, pco, pxo, pbo, nullptr, pptlBrushOrg, plineattrs, mix, 0);
}

BOOL WINAPI DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                        FLONG flOptions) {
  // The brush goes into the fill slot and the stroke slot stays null, the reverse of
  // DrvStrokePath.
  return PathEntry("DrvFillPath", 2, pso, ppo, pco, nullptr, nullptr, pbo, pptlBrushOrg, nullptr, mix, flOptions);
}

BOOL WINAPI DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                 LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                 FLONG flOptions) {
  // The single mix is the one given for the fill; the interface supplies no separate one for the
  // stroke.
  return PathEntry("DrvStrokeAndFillPath", 3, pso, ppo, pco, pxo, pboStroke, pboFill, pptlBrushOrg, plineattrs,
                   mixFill, flOptions);
}

BOOL WINAPI DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                          RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  TraceIn("DrvAlphaBlend(%p, %p, %p)", static_cast<void*>(psoSrc), static_cast<void*>(pco), static_cast<void*>(pxlo));
  RendererContext* context = psoDest != nullptr ? ContextOfSurface(psoDest) : nullptr;
  const BOOL result = AlphaBlendOutput(context, psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
  Result("DrvAlphaBlend", result);
  // The real result goes only to the trace. The engine is told TRUE either way, so a failed blend
  // does not show to the caller, and the trace is the place to look for it.
  return TRUE;
}

BOOL WINAPI DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                              RECTL* prclSrc, ULONG iTransColor, ULONG /*ulReserved*/) {
  TraceIn("DrvTransparentBlt(%p, %p, %p)", static_cast<void*>(psoSrc), static_cast<void*>(pco),
          static_cast<void*>(pxlo));
  RendererContext* context = psoDst != nullptr ? ContextOfSurface(psoDst) : nullptr;
  const BOOL result = TransparentBltOutput(context, psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor);
  Result("DrvTransparentBlt", result);
  // As with the alpha blend, a FALSE from the output routine is traced but not returned.
  return TRUE;
}

BOOL WINAPI DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                       BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  TraceIn("DrvTextOut(%p, %p, %p)", static_cast<void*>(pstro), static_cast<void*>(pfo), static_cast<void*>(pco));
  RendererContext* context = pso != nullptr ? ContextOfSurface(pso) : nullptr;
  // Text without a context returns FALSE before the output routine is reached, and no error code
  // is set here.
  if (context == nullptr) return Result("DrvTextOut", FALSE);
  return Result("DrvTextOut",
                TextOutput(context, pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix));
}

namespace {
// The context of a font query and a face in 1 .. the offered device fonts.
RendererContext* FontQueryContext(DHPDEV dhpdev, ULONG face) {
  RendererContext* context = dhpdev != nullptr ? ContextOf(reinterpret_cast<PDEVOBJ>(dhpdev)) : nullptr;
  // Faces count from 1, so with three offered fonts 1 to 3 pass, while 0 and 4 are refused. With
  // no fonts offered each face fails.
  if (context == nullptr || face < 1 || face > context->offeredDeviceFonts) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return context;
}
}  // namespace

PIFIMETRICS WINAPI DrvQueryFont(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR* pid) {
  TraceIn("DrvQueryFont(%p, %lu, %p)", reinterpret_cast<void*>(iFile), static_cast<unsigned long>(iFace),
          static_cast<void*>(pid));
  TraceIn("Font Face = %ld", static_cast<long>(iFace));
  // The identifier is cleared before any check, so the caller finds a defined value on the failing
  // paths too.
  if (pid != nullptr) *pid = 0;
  PIFIMETRICS result = nullptr;
  // An invalid face leaves the result null with an error code set by FontQueryContext; missing
  // descriptors also give null, but set no error here.
  if (RendererContext* context = FontQueryContext(dhpdev, iFace))
    result = context->deviceFontDescriptors != nullptr ? GetDeviceFontMetrics(context, iFace) : nullptr;
  // The pointer is cut to 32 bits for the trace, so a 64-bit process logs only its lower half.
  TraceOut("DrvQueryFont RetValue = 0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(result)));
  TraceTime("DrvQueryFont");
  return result;
}

PVOID WINAPI DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR* pid) {
  TraceIn("DrvQueryFontTree(%p, %lu, %lu)", reinterpret_cast<void*>(iFile), static_cast<unsigned long>(iFace),
          static_cast<unsigned long>(iMode));
  TraceIn("Font Face = %ld", static_cast<long>(iFace));
  if (pid != nullptr) *pid = 0;
  PVOID result = nullptr;
  if (RendererContext* context = FontQueryContext(dhpdev, iFace)) {
    if (iMode == QFT_KERNPAIRS) {
      TraceIn("Mode = QFT_KERNPAIRS");
      ULONG count = 0;
      FD_KERNINGPAIR* pairs =
          context->deviceFontDescriptors != nullptr ? GetDeviceFontKerning(context, iFace, &count) : nullptr;
      // The count decides: with no pairs the result is null, even if a pointer came back.
      result = count != 0 ? pairs : nullptr;
    } else if (iMode == QFT_GLYPHSET) {
      TraceIn("Mode = QFT_GLYPHSET");
      // The glyph set is fetched under the lock, so two threads asking at once do not run
      // GetDeviceFontGlyphSet side by side from here. The kerning branch takes no lock.
      EnterGlyphSetLock();
      result = GetDeviceFontGlyphSet(context, iFace);
      LeaveGlyphSetLock();
    } else {
      TraceIn("Invalid iMode: %d", static_cast<int>(iMode));
      // An unknown mode returns null like an empty kerning table, and the error code is what tells
      // the two apart.
      SetLastError(ERROR_INVALID_PARAMETER);
    }
  }
  TraceOut("DrvQueryFontTree RetValue = 0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(result)));
  TraceTime("DrvQueryFontTree");
  return result;
}

LONG WINAPI DrvQueryFontData(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd, PVOID pv,
                             ULONG cjSize) {
  TraceIn("DrvQueryFontData(%p, %lu, %lu)", static_cast<void*>(pfo), static_cast<unsigned long>(iMode),
          static_cast<unsigned long>(hg));
  RendererContext* context = dhpdev != nullptr ? ContextOf(reinterpret_cast<PDEVOBJ>(dhpdev)) : nullptr;
  // The face is not range-checked here, unlike in the other font queries; without a context the
  // answer is FD_ERROR, not 0.
  const LONG result = context != nullptr ? QueryFontData(context, dhpdev, pfo, iMode, hg, pgd, pv, cjSize)
                                         : static_cast<LONG>(FD_ERROR);
  TraceOut("DrvQueryFontData RetValue = %ld", static_cast<long>(result));
  TraceTime("DrvQueryFontData");
  return result;
}

BOOL WINAPI DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH* phg, PVOID pvWidths,
                                  ULONG cGlyphs) {
  TraceIn("DrvQueryAdvanceWidths(%p, %lu, %p)", static_cast<void*>(pfo), static_cast<unsigned long>(iMode),
          static_cast<void*>(phg));
  RendererContext* context = dhpdev != nullptr ? ContextOf(reinterpret_cast<PDEVOBJ>(dhpdev)) : nullptr;
  if (pfo == nullptr || phg == nullptr || pvWidths == nullptr || context == nullptr ||
      (iMode != QAW_GETWIDTHS && iMode != QAW_GETEASYWIDTHS))
    return Result("DrvQueryAdvanceWidths", Invalid());
  // An empty request succeeds before the face and the transform are looked at, so it can succeed
  // even for a face outside the range.
  if (cGlyphs == 0) return Result("DrvQueryAdvanceWidths", TRUE);
  if (pfo->iFace < 1 || pfo->iFace > context->offeredDeviceFonts) return Result("DrvQueryAdvanceWidths", Invalid());
  XFORMOBJ* xform = FONTOBJ_pxoGetXform(pfo);
  IFIMETRICS* metrics = GetDeviceFontMetrics(context, pfo->iFace);
  if (context->deviceFontDescriptors == nullptr || xform == nullptr || metrics == nullptr)
    return Result("DrvQueryAdvanceWidths", FALSE);
  // A horizontal vector of 4096 font units is transformed to device space to learn the scale. The
  // large length keeps precision, and as a power of two it can be divided out by a shift of 12
  // below.
  POINTL vector{4096, 0};
  POINTFIX device{};
  if (!XFORMOBJ_bApplyXform(xform, XF_LTOFX, 1, &vector, &device)) return Result("DrvQueryAdvanceWidths", FALSE);
  // Taking the length of the transformed vector makes the widths independent of rotation. Squaring
  // in double avoids the overflow that 32-bit products would meet. XF_LTOFX yields 28.4 fixed
  // point, so the length counts sixteenths of a pixel.
  const auto length = static_cast<int64_t>(std::sqrt(static_cast<double>(device.x) * device.x +
                                                     static_cast<double>(device.y) * device.y));
  auto* widths = static_cast<USHORT*>(pvWidths);
  for (ULONG i = 0; i < cGlyphs; ++i) {
    // Only the low 16 bits of the glyph handle select the glyph. A width of -1 means none was
    // found, and the font's average width takes its place so that the text still advances.
    int32_t w = GetGlyphWidth(context, pfo->iFace, static_cast<uint16_t>(phg[i] & 0xFFFF));
    if (w == -1) w = metrics->fwdAveCharWidth;
    // Gives the width in sixteenths, rounded to a whole pixel. At a scale of 1/8 the length is
    // 8192; a glyph of 500 units gives 8192 * 500 / 4096 = 1000, or 62.5 pixels, and (1000 + 8)
    // with the low four bits cleared is 1008, exactly 63 pixels.
    widths[i] = static_cast<USHORT>((((length * w) >> 12) + 8) & ~int64_t{0xF});
  }
  return Result("DrvQueryAdvanceWidths", TRUE);
}

ULONG WINAPI DrvGetGlyphMode(DHPDEV, FONTOBJ* pfo) {
  TraceIn("DrvGetGlyphMode(%p)", static_cast<void*>(pfo));
  TraceOut("DrvGetGlyphMode RetValue = %ld", static_cast<long>(FO_HGLYPHS));
  TraceTime("DrvGetGlyphMode");
  // The answer is the same for each font: the driver is to be handed glyph handles, not bitmaps or
  // outlines.
  return FO_HGLYPHS;
}

// The host table's pass-throughs to the engine.
ULONG WINAPI DrvDitherColor(DHPDEV, ULONG, ULONG, ULONG*) { return DCR_SOLIDCOLOR; }

BOOL WINAPI DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                            PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
  // The engine does the whole fill and its result is dropped, so the hook reports TRUE even if the
  // engine failed. The line and parallelogram hooks below work the same way.
  EngGradientFill(psoDest, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode);
  return TRUE;
}

BOOL WINAPI DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
                      MIX mix) {
  EngLineTo(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
  return TRUE;
}

BOOL WINAPI DrvPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl,
                      ULONG iMode) {
  EngPlgBlt(psoTrg, psoSrc, psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl, iMode);
  return TRUE;
}

namespace {
// Every hook goes to the engine behind the guard: no exception unwinds into
// the graphics engine.
template <auto F>
PFN Fn() {
  // Each entry point gets its own instance of the guard, chosen at compile time. The cast erases
  // the signature, so the compiler cannot tell if a function has the wrong parameters for its
  // index.
  return reinterpret_cast<PFN>(&qvplat::GuardedEntry<F>::Call);
}

// The hooks in the order the engine is handed them (21 for a host, 25 for
// the special host, which is also given the four marked).
struct Hook {
  // Pairs the engine's function index with the guarded entry. The index alone tells the engine
  // which signature to call with, so index and function must be changed together.
  DRVFN entry;
  // True leaves the hook out of the normal table, so the engine is not told there that this driver
  // implements the function.
  bool specialHostOnly;
};
// One list feeds both tables. A new hook is added here once, and its flag decides which hosts
// receive it; the counts named above then change as well.
const Hook kHooks[] = {
    {{INDEX_DrvAlphaBlend, Fn<DrvAlphaBlend>()}, false},
    {{INDEX_DrvBitBlt, Fn<DrvBitBlt>()}, false},
    {{INDEX_DrvCopyBits, Fn<DrvCopyBits>()}, false},
    {{INDEX_DrvDitherColor, Fn<DrvDitherColor>()}, true},
    {{INDEX_DrvFillPath, Fn<DrvFillPath>()}, false},
    {{INDEX_DrvGetGlyphMode, Fn<DrvGetGlyphMode>()}, false},
    {{INDEX_DrvGradientFill, Fn<DrvGradientFill>()}, true},
    {{INDEX_DrvLineTo, Fn<DrvLineTo>()}, true},
    {{INDEX_DrvPlgBlt, Fn<DrvPlgBlt>()}, true},
    {{INDEX_DrvQueryAdvanceWidths, Fn<DrvQueryAdvanceWidths>()}, false},
    {{INDEX_DrvQueryFont, Fn<DrvQueryFont>()}, false},
    {{INDEX_DrvQueryFontData, Fn<DrvQueryFontData>()}, false},
    {{INDEX_DrvQueryFontTree, Fn<DrvQueryFontTree>()}, false},
    {{INDEX_DrvRealizeBrush, Fn<DrvRealizeBrush>()}, false},
    {{INDEX_DrvStretchBlt, Fn<DrvStretchBlt>()}, false},
    {{INDEX_DrvStretchBltROP, Fn<DrvStretchBltROP>()}, false},
    {{INDEX_DrvStrokeAndFillPath, Fn<DrvStrokeAndFillPath>()}, false},
    {{INDEX_DrvStrokePath, Fn<DrvStrokePath>()}, false},
    {{INDEX_DrvTextOut, Fn<DrvTextOut>()}, false},
    {{INDEX_DrvTransparentBlt, Fn<DrvTransparentBlt>()}, false},
    {{INDEX_DrvStartDoc, Fn<DrvStartDoc>()}, false},
    {{INDEX_DrvEndDoc, Fn<DrvEndDoc>()}, false},
    {{INDEX_DrvStartPage, Fn<DrvStartPage>()}, false},
    {{INDEX_DrvSendPage, Fn<DrvSendPage>()}, false},
    {{INDEX_DrvEscape, Fn<DrvEscape>()}, false},
};

std::vector<DRVFN> MakeTable(bool specialHost) {
  std::vector<DRVFN> table;
  for (const Hook& hook : kHooks) {
    // Skipping entries keeps the order of the rest, so the normal table is the special one without
    // its marked hooks.
    if (specialHost || !hook.specialHostOnly) table.push_back(hook.entry);
  }
  return table;
}
}  // namespace

const DRVFN* HookTable(bool specialHost, ULONG* count) {
  // Both tables are built together on the first call and then kept, and C++ makes that first
  // initialization happen once even with several threads. The vectors are not changed afterwards,
  // so the returned pointer stays valid between calls.
  static const std::vector<DRVFN> normal = MakeTable(false), host = MakeTable(true);
  const std::vector<DRVFN>& table = specialHost ? host : normal;
  // The count may be left out by passing null; the table has no end marker, so a caller that walks
  // it needs this number.
  if (count) *count = static_cast<ULONG>(table.size());
  return table.data();
}

}  // namespace kzr
