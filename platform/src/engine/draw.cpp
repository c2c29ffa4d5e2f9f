// The engine's own drawing: blits, stretches, transparent and alpha blits,
// gradients, lines, paths and text, painted into the surface's pixels by
// the raster core.
#include <algorithm>
#include <cmath>

#include "internal/engine.h"

using namespace qvplat;
using namespace qvplat::engine;

namespace {

// Draws into a surface's pixels on behalf of the engine's Eng functions. They share one course:
// open the target with PixelAccess, check the arguments, read any source with ReadPixels, turn the
// clip and brush into a region and a pattern, let the raster core or a local loop paint, then call
// Commit and return TRUE. Failed checks go through Fail, which sets the last error, and return
// without Commit. Plain blits and stretches meet in Stretch, while masked blits, gradients and
// glyphs are worked out pixel by pixel within the spans the clip lets through. Rectangles are put
// in order here first, so callers may pass them with their sides swapped.
raster::Rect RectOf(const RECTL& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

// The ROP2 code of a MIX (its low byte, 1 to 16).
int Rop2Of(MIX mix) {
  // Only the foreground mix in the low byte counts: 0x0D0D gives 13, R2_COPYPEN. A zero or a code
  // above 16 falls back to the same plain copy.
  const int code = static_cast<int>(mix & 0xFF);
  return code >= 1 && code <= 16 ? code : R2_COPYPEN;
}

// Lets a caller set the error and return FALSE in one statement.
BOOL Fail() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Stretches (or copies) src's rectangle onto dst's through the raster core.
BOOL Stretch(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, RECTL* prclSrc,
             BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4, bool smooth) {
  PixelAccess dst(psoDest);
  if (!dst.Ok() || prclDest == nullptr) return Fail();
  raster::Image source;
  // The source is read through pxlo for the destination, so its pixels can be combined directly
  // with the target's.
  if (psoSrc != nullptr && !ReadPixels(psoSrc, pxlo, psoDest, &source)) return Fail();
  const raster::Region clip = ClipRegion(pco, dst.View().Bounds());
  const raster::Pattern pattern = PatternOf(pbo, dst, pptlBrush);
  // Only the foreground ROP is used here; EngBitBlt deals with a differing background ROP itself
  // when there is a mask.
  const uint8_t rop = static_cast<uint8_t>(rop4 & 0xFF);
  const raster::Rect to = RectOf(*prclDest);
  // Without a source the ROP works on the pattern and the destination alone, as in a pattern fill.
  if (psoSrc == nullptr) {
    raster::Blit(dst.View(), clip, to, nullptr, 0, 0, &pattern, rop);
  } else {
    // Without a source rectangle the source is taken from its top left corner at the target's
    // size, so nothing is scaled.
    const raster::Rect from = prclSrc != nullptr ? RectOf(*prclSrc) : raster::Rect{0, 0, to.Width(), to.Height()};
    // RectOf loses the direction, so mirroring is found from the raw rectangles. Only one of the
    // two running backwards mirrors the picture: a target from 50 to 10 with a source from 0 to 40
    // is flipped, but with a source from 40 to 0 the two reversals cancel out.
    const bool mirrorX = prclSrc != nullptr && ((prclDest->right < prclDest->left) != (prclSrc->right < prclSrc->left));
    const bool mirrorY = prclSrc != nullptr && ((prclDest->bottom < prclDest->top) != (prclSrc->bottom < prclSrc->top));
    raster::Surface view = source.View();
    // Equal sizes need no scaling, but a mirrored copy still has to go through StretchBlit even
    // when the sizes match.
    if (from.Width() == to.Width() && from.Height() == to.Height() && !mirrorX && !mirrorY)
      raster::Blit(dst.View(), clip, to, &view, from.left, from.top, &pattern, rop);
    else
      raster::StretchBlit(dst.View(), clip, to, view, from, &pattern, rop, smooth, mirrorX, mirrorY);
  }
  dst.Commit();
  return TRUE;
}

}  // namespace

extern "C" {

BOOL WINAPI EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
  PixelAccess access(pso);
  if (!access.Ok() || prcl == nullptr) return Fail();
  const raster::Surface& view = access.View();
  // The region is the whole surface, so the fill is cut at its bounds and by no other clip. iColor
  // is a value in the surface's own format, which PixelOf turns into a pixel.
  raster::FillRect(view, raster::Region(view.Bounds()), RectOf(*prcl), access.PixelOf(iColor));
  access.Commit();
  return TRUE;
}

BOOL WINAPI EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  if (prclTrg == nullptr) return Fail();
  const raster::Rect to = RectOf(*prclTrg);
  // The mask picks between the two ROP bytes of rop4, so when both are equal, as in 0xCCCC, it
  // can't change the result and the simpler path serves.
  if (psoMask == nullptr || ((rop4 >> 8) & 0xFF) == (rop4 & 0xFF)) {
    RECTL from{0, 0, to.Width(), to.Height()};
    // A blit has no source size of its own, so the source rectangle takes the target's size and
    // Stretch sees equal dimensions.
    if (pptlSrc != nullptr) from = {pptlSrc->x, pptlSrc->y, pptlSrc->x + to.Width(), pptlSrc->y + to.Height()};
    return Stretch(psoTrg, psoSrc, pco, pxlo, prclTrg, psoSrc != nullptr ? &from : nullptr, pbo, pptlBrush,
                   rop4 & 0xFF, false);
  }
  // A masked blit: the foreground ROP where the mask bit is set, the
  // background ROP elsewhere.
  PixelAccess dst(psoTrg);
  raster::Image mask, source;
  if (!dst.Ok() || !ReadPixels(psoMask, nullptr, nullptr, &mask)) return Fail();
  if (psoSrc != nullptr && !ReadPixels(psoSrc, pxlo, psoTrg, &source)) return Fail();
  const raster::Region clip = ClipRegion(pco, dst.View().Bounds());
  const raster::Pattern pattern = PatternOf(pbo, dst, pptlBrush);
  const int mx = pptlMask ? pptlMask->x : 0, my = pptlMask ? pptlMask->y : 0;
  const int sx = pptlSrc ? pptlSrc->x : 0, sy = pptlSrc ? pptlSrc->y : 0;
  for (int y = to.top; y < to.bottom; ++y) {
    // ClipSpan calls back with the visible pieces of the row, each from a up to but not including
    // b.
    clip.ClipSpan(y, to.left, to.right, [&](int a, int b) {
      for (int x = a; x < b; ++x) {
        // The mask point belongs to the target's top left corner: with mx 3 and to.left 10, the
        // pixel at x 12 looks up mask column 5.
        const int px = mx + x - to.left, py = my + y - to.top;
        // Pixels beyond the mask's edges count as clear and get the background ROP. With a rop4 of
        // 0xAACC, set pixels copy the source and the others leave the target alone.
        const bool on = px >= 0 && py >= 0 && px < mask.width() && py < mask.height() &&
                        (mask.data()[static_cast<size_t>(py) * mask.width() + px] & 0xFFFFFF) != 0;
        const uint8_t rop = static_cast<uint8_t>(on ? rop4 & 0xFF : (rop4 >> 8) & 0xFF);
        // With no source, or outside its bounds, the ROP gets 0 as the source pixel instead of
        // reading past the image.
        uint32_t s = 0;
        if (!source.data().empty()) {
          const int qx = sx + x - to.left, qy = sy + y - to.top;
          if (qx >= 0 && qy >= 0 && qx < source.width() && qy < source.height())
            s = source.data()[static_cast<size_t>(qy) * source.width() + qx];
        }
        bool covered = true;
        const uint32_t p = pattern.At(x, y, &covered);
        uint32_t& d = dst.View().Row(y)[x];
        // The ROP may change only the 24 colour bits; the target's top byte is kept.
        d = (raster::Rop3(rop, p, s, d) & 0x00FFFFFF) | (d & 0xFF000000u);
      }
    });
  }
  dst.Commit();
  return TRUE;
}

BOOL WINAPI EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                        POINTL* pptlSrc) {
  // Both ROP bytes are 0xCC, source copy, so EngBitBlt needs neither mask nor brush.
  return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
}

BOOL WINAPI EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT*,
                          POINTL*, RECTL* prclDest, RECTL* prclSrc, POINTL*, ULONG iMode) {
  if (psoSrc == nullptr || prclSrc == nullptr) return Fail();
  // Only HALFTONE asks for smooth scaling; the other stretch modes are passed on as not smooth.
  return Stretch(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, nullptr, nullptr, 0xCC, iMode == HALFTONE);
}

BOOL WINAPI EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ* pxlo,
                             COLORADJUSTMENT*, POINTL*, RECTL* prclDest, RECTL* prclSrc, POINTL*, ULONG iMode,
                             BRUSHOBJ* pbo, ROP4 rop4) {
  // Unlike EngStretchBlt this accepts a null source, since a ROP may need only the brush and the
  // target.
  return Stretch(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pbo, nullptr, rop4 & 0xFF, iMode == HALFTONE);
}

BOOL WINAPI EngPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT*,
                      POINTL*, POINTFIX* pptfx, RECTL* prcl, POINTL*, ULONG) {
  PixelAccess dst(psoTrg);
  raster::Image source;
  if (!dst.Ok() || pptfx == nullptr || prcl == nullptr || !ReadPixels(psoSrc, pxlo, psoTrg, &source)) return Fail();
  // The corners are in 28.4 fixed point, sixteenths of a pixel: 24 becomes 1.5.
  const double corners[6] = {pptfx[0].x / 16.0, pptfx[0].y / 16.0, pptfx[1].x / 16.0,
                             pptfx[1].y / 16.0, pptfx[2].x / 16.0, pptfx[2].y / 16.0};
  // Twice the signed area of the triangle the three corners span. Corners (0,0), (10,0) and (0,5)
  // give 10 * 5 - 0 = 50; three on one line give 0 and are refused, since they span no
  // parallelogram to map the source onto.
  const double det = (corners[2] - corners[0]) * (corners[5] - corners[1]) -
                     (corners[3] - corners[1]) * (corners[4] - corners[0]);
  if (det == 0) return Fail();
  raster::ParallelogramBlit(dst.View(), ClipRegion(pco, dst.View().Bounds()), corners, source.View(), RectOf(*prcl),
                            nullptr, {0, 0});
  dst.Commit();
  return TRUE;
}

BOOL WINAPI EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                              RECTL* prclSrc, ULONG iTransColor, ULONG) {
  PixelAccess dst(psoDst);
  raster::Image source;
  if (!dst.Ok() || prclDst == nullptr || prclSrc == nullptr || !ReadPixels(psoSrc, pxlo, psoDst, &source))
    return Fail();
  // The transparent colour is a value of the source's format.
  raster::Image key;
  uint32_t transparent = raster::PixelFromColor(iTransColor) | 0xFF000000u;
  // In these formats iTransColor is an index into the colour table, so the source surface has to
  // look up its colour. The top byte is set to 0xFF on both routes, giving the key one form.
  if (psoSrc->iBitmapFormat == BMF_1BPP || psoSrc->iBitmapFormat == BMF_4BPP || psoSrc->iBitmapFormat == BMF_8BPP) {
    PixelAccess src(psoSrc);
    transparent = src.PixelOf(iTransColor) | 0xFF000000u;
  }
  raster::TransparentBlit(dst.View(), ClipRegion(pco, dst.View().Bounds()), RectOf(*prclDst), source.View(),
                          RectOf(*prclSrc), transparent);
  dst.Commit();
  return TRUE;
}

BOOL WINAPI EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                          RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  PixelAccess dst(psoDest);
  raster::Image source;
  if (!dst.Ok() || prclDest == nullptr || prclSrc == nullptr || pBlendObj == nullptr ||
      !ReadPixels(psoSrc, pxlo, psoDest, &source))
    return Fail();
  const bool perPixel = (pBlendObj->BlendFunction.AlphaFormat & AC_SRC_ALPHA) != 0;
  // The low 24 bits stay as ReadPixels delivered them, and only the top byte is replaced from the
  // surface's memory, where AlphaBlit is to find each pixel's alpha.
  if (perPixel && psoSrc->iBitmapFormat == BMF_32BPP) {
    // The fourth byte of a 32-bit source is its alpha.
    for (int y = 0; y < source.height(); ++y) {
      // lDelta is negative when the rows are stored bottom up, so the offset has to be signed: row
      // 2 with an lDelta of -400 lies 800 bytes before pvScan0.
      const auto* row = static_cast<const uint8_t*>(psoSrc->pvScan0) + static_cast<ptrdiff_t>(y) * psoSrc->lDelta;
      for (int x = 0; x < source.width(); ++x) {
        uint32_t& p = source.data()[static_cast<size_t>(y) * source.width() + x];
        p = (p & 0x00FFFFFF) | (uint32_t{row[4 * x + 3]} << 24);
      }
    }
  }
  // The constant alpha is passed along with the per-pixel flag, so the raster core handles both in
  // one blend.
  raster::AlphaBlit(dst.View(), ClipRegion(pco, dst.View().Bounds()), RectOf(*prclDest), source.View(),
                    RectOf(*prclSrc), pBlendObj->BlendFunction.SourceConstantAlpha, perPixel);
  dst.Commit();
  return TRUE;
}

BOOL WINAPI EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ*, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                            ULONG nMesh, RECTL*, POINTL*, ULONG ulMode) {
  PixelAccess dst(psoDest);
  if (!dst.Ok() || pVertex == nullptr || pMesh == nullptr) return Fail();
  const raster::Region clip = ClipRegion(pco, dst.View().Bounds());
  // Vertex colours have 16 bits per channel and the pixel 8, so the high byte is kept: 0xFF00
  // becomes 0xFF. Red goes to bits 16 to 23, green to 8 to 15 and blue to the lowest.
  auto pixel = [](double r, double g, double b) {
    return (static_cast<uint32_t>(r) >> 8 << 16) | (static_cast<uint32_t>(g) >> 8 << 8) | (static_cast<uint32_t>(b) >> 8);
  };
  if (ulMode == GRADIENT_FILL_TRIANGLE) {
    const auto* triangles = static_cast<const GRADIENT_TRIANGLE*>(pMesh);
    for (ULONG m = 0; m < nMesh; ++m) {
      const GRADIENT_TRIANGLE& t = triangles[m];
      // The indices come from the caller's mesh, so each one is checked before pVertex is read.
      if (t.Vertex1 >= nVertex || t.Vertex2 >= nVertex || t.Vertex3 >= nVertex) return Fail();
      const TRIVERTEX &a = pVertex[t.Vertex1], &b = pVertex[t.Vertex2], &c = pVertex[t.Vertex3];
      const double det = static_cast<double>(b.x - a.x) * (c.y - a.y) - static_cast<double>(c.x - a.x) * (b.y - a.y);
      // A triangle with no area paints nothing, and its zero would be the divisor of the weights
      // below.
      if (det == 0) continue;
      const int left = std::min({a.x, b.x, c.x}), right = std::max({a.x, b.x, c.x});
      const int top = std::min({a.y, b.y, c.y}), bottom = std::max({a.y, b.y, c.y});
      for (int y = top; y < bottom; ++y)
        clip.ClipSpan(y, left, right, [&](int x0, int x1) {
          for (int x = x0; x < x1; ++x) {
            // The three values are the weights of the corners and add up to 1. For (0,0), (4,0),
            // (0,4) det is 16, and the point (1,1) gets 0.5, 0.25 and 0.25. Dividing by the signed
            // det makes them positive inside for either winding, so a negative one means the pixel
            // lies outside.
            const double l1 = ((b.x - x) * (c.y - y) - (c.x - x) * (b.y - y)) / det;
            const double l2 = ((c.x - x) * (a.y - y) - (a.x - x) * (c.y - y)) / det;
            const double l3 = 1 - l1 - l2;
            if (l1 < 0 || l2 < 0 || l3 < 0) continue;
            dst.View().Row(y)[x] = pixel(l1 * a.Red + l2 * b.Red + l3 * c.Red, l1 * a.Green + l2 * b.Green + l3 * c.Green,
                                         l1 * a.Blue + l2 * b.Blue + l3 * c.Blue);
          }
        });
    }
  } else {
    const auto* rects = static_cast<const GRADIENT_RECT*>(pMesh);
    for (ULONG m = 0; m < nMesh; ++m) {
      if (rects[m].UpperLeft >= nVertex || rects[m].LowerRight >= nVertex) return Fail();
      const TRIVERTEX &a = pVertex[rects[m].UpperLeft], &b = pVertex[rects[m].LowerRight];
      const raster::Rect r = RectOf(RECTL{a.x, a.y, b.x, b.y});
      // Any mode but the triangle one comes here, and any but GRADIENT_FILL_RECT_V runs from left
      // to right.
      const bool vertical = ulMode == GRADIENT_FILL_RECT_V;
      for (int y = r.top; y < r.bottom; ++y)
        clip.ClipSpan(y, r.left, r.right, [&](int x0, int x1) {
          for (int x = x0; x < x1; ++x) {
            // Dividing by the size less one lets the last pixel reach the second colour in full:
            // with 5 rows the divisor is 4 and the fractions are 0, 0.25, 0.5, 0.75 and 1. The
            // minimum of 1 avoids dividing by zero in a rectangle one pixel across.
            const double span = vertical ? std::max(1, r.Height() - 1) : std::max(1, r.Width() - 1);
            const double f = (vertical ? y - r.top : x - r.left) / span;
            dst.View().Row(y)[x] = pixel(a.Red + f * (b.Red - a.Red), a.Green + f * (b.Green - a.Green),
                                         a.Blue + f * (b.Blue - a.Blue));
          }
        });
    }
  }
  dst.Commit();
  return TRUE;
}

BOOL WINAPI EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL*, MIX mix) {
  PixelAccess dst(pso);
  if (!dst.Ok() || pbo == nullptr) return Fail();
  raster::Stroke stroke;
  // The line takes the brush's single colour, not its pattern, so no brush origin is needed.
  stroke.pixel = PatternOf(pbo, dst, nullptr).color;
  stroke.rop2 = Rop2Of(mix);
  raster::Line(dst.View(), ClipRegion(pco, dst.View().Bounds()), {x1, y1}, {x2, y2}, stroke);
  dst.Commit();
  return TRUE;
}

BOOL WINAPI EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pbo, POINTL*,
                          LINEATTRS* plineattrs, MIX mix) {
  PixelAccess dst(pso);
  if (!dst.Ok() || ppo == nullptr || pbo == nullptr) return Fail();
  raster::Stroke stroke;
  stroke.pixel = PatternOf(pbo, dst, nullptr).color;
  stroke.rop2 = Rop2Of(mix);
  // Only a geometric line carries its width as a float in elWidth. It is rounded, and at least 1,
  // so a width of 0.3 still draws; other lines keep the stroke's default width.
  if (plineattrs != nullptr && (plineattrs->fl & LA_GEOMETRIC))
    stroke.width = std::max(1, static_cast<int>(std::lround(plineattrs->elWidth.e)));
  const raster::Region clip = ClipRegion(pco, dst.View().Bounds());
  std::vector<bool> closed;
  // FlattenPath reports for each polygon whether it is closed, under the same index.
  const auto polygons = FlattenPath(ppo, &closed);
  for (size_t i = 0; i < polygons.size(); ++i) {
    const auto& p = polygons[i];
    // Handed from segment to segment so that the count runs on round the corners; each polygon
    // starts again at 0.
    int phase = 0;
    for (size_t k = 1; k < p.size(); ++k) raster::Line(dst.View(), clip, p[k - 1], p[k], stroke, &phase);
    // The closing side isn't among the points, so it is drawn from the last one back to the first,
    // continuing the same phase.
    if (closed[i] && p.size() > 1) raster::Line(dst.View(), clip, p.back(), p.front(), stroke, &phase);
  }
  dst.Commit();
  return TRUE;
}

BOOL WINAPI EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                        FLONG flOptions) {
  PixelAccess dst(pso);
  if (!dst.Ok() || ppo == nullptr || pbo == nullptr) return Fail();
  const raster::FillRule rule = (flOptions & FP_WINDINGMODE) ? raster::FillRule::Winding : raster::FillRule::EvenOdd;
  raster::Region area;
  for (const auto& polygon : FlattenPath(ppo, nullptr)) {
    // Fewer than three points enclose no area.
    if (polygon.size() < 3) continue;
    const raster::Region part = raster::PolygonRegion(polygon, rule);
    // Each polygon becomes a region of its own and is merged into the total. For a square from 3
    // to 7 inside one from 0 to 10, even-odd uses Xor, which cuts the inner square out as a hole.
    area = raster::Region::Combine(
        area, part, rule == raster::FillRule::Winding ? raster::Region::Op::Or : raster::Region::Op::Xor);
  }
  raster::FillRegion(dst.View(), ClipRegion(pco, dst.View().Bounds()), area, PatternOf(pbo, dst, pptlBrushOrg),
                     Rop2Of(mix));
  dst.Commit();
  return TRUE;
}

BOOL WINAPI EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                 LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                 FLONG flOptions) {
  // The fill comes first so that the outline lies on top of it. If the fill fails, the && skips
  // the stroke and the whole call returns FALSE.
  return EngFillPath(pso, ppo, pco, pboFill, pptlBrushOrg, mixFill, flOptions) &&
         EngStrokePath(pso, ppo, pco, pxo, pboStroke, pptlBrushOrg, plineattrs, mixFill);
}

BOOL WINAPI EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL*, RECTL* prclOpaque,
                       BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL*, MIX) {
  PixelAccess dst(pso);
  if (!dst.Ok() || pstro == nullptr || pfo == nullptr || pboFore == nullptr) return Fail();
  const raster::Region clip = ClipRegion(pco, dst.View().Bounds());
  // The background has to be painted before the glyphs, or it would cover them.
  if (prclOpaque != nullptr && pboOpaque != nullptr)
    raster::FillRegion(dst.View(), clip, raster::Region(RectOf(*prclOpaque)), PatternOf(pboOpaque, dst, nullptr));
  const uint32_t ink = PatternOf(pboFore, dst, nullptr).color;
  // Puts the enumeration back to the first glyph, so an earlier pass over the string leaves
  // nothing out.
  STROBJ_vEnumStart(pstro);
  ULONG count = 0;
  GLYPHPOS* glyphs = nullptr;
  bool more = true;
  while (more) {
    // FALSE means that no glyphs remain after this batch, not that the batch is empty, so the loop
    // below still runs for it before the while ends.
    more = STROBJ_bEnum(pstro, &count, &glyphs) != FALSE;
    for (ULONG i = 0; i < count; ++i) {
      GLYPHDATA* data = nullptr;
      HGLYPH hg = glyphs[i].hg;
      // A glyph without a bitmap is passed over, and the rest of the text is still drawn.
      if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&data)) != 1 || data == nullptr ||
          data->gdf.pgb == nullptr)
        continue;
      const GLYPHBITS* bits = data->gdf.pgb;
      // Rows hold one bit per pixel and are padded to whole bytes: a glyph 9 pixels wide takes 2
      // bytes per row.
      const int stride = (bits->sizlBitmap.cx + 7) / 8;
      // ptlOrigin leads from the glyph's position on the baseline to the top left corner of its
      // bitmap, and is often negative upwards.
      const int ox = glyphs[i].ptl.x + bits->ptlOrigin.x, oy = glyphs[i].ptl.y + bits->ptlOrigin.y;
      for (int y = 0; y < bits->sizlBitmap.cy; ++y)
        clip.ClipSpan(oy + y, ox, ox + bits->sizlBitmap.cx, [&](int a, int b) {
          for (int x = a; x < b; ++x) {
            // Counted from the glyph's own left edge, not from the start of the clipped span, so a
            // partly hidden glyph still shows the right columns.
            const int gx = x - ox;
            // The leftmost pixel is the highest bit of a byte: column 10 is in byte 1 under the
            // mask 0x20. Clear bits leave the target as it was, so the background shows through.
            if (bits->aj[y * stride + gx / 8] & (0x80 >> (gx % 8))) dst.View().Row(oy + y)[x] = ink;
          }
        });
    }
  }
  dst.Commit();
  return TRUE;
}

}  // extern "C"
