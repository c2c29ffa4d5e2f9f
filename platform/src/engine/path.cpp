// Paths: subpaths of line and bezier runs in 28.4 fixed point, built with
// the PATHOBJ_b* calls and enumerated one run at a time.
#include <cmath>

#include "internal/engine.h"

namespace qvplat::engine {
namespace {

raster::Point ToPixel(const POINTFIX& p) { return {(p.x + 8) >> 4, (p.y + 8) >> 4}; }

void Bezier(const POINTFIX& p0, const POINTFIX& p1, const POINTFIX& p2, const POINTFIX& p3,
            std::vector<raster::Point>* out) {
  const double length = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                        std::hypot(p3.x - p2.x, p3.y - p2.y);
  const int steps = std::max(4, std::min(256, static_cast<int>(length / 16.0 / 2.0)));
  for (int i = 1; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps, u = 1 - t;
    const double x = u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x;
    const double y = u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y;
    out->push_back(ToPixel(POINTFIX{static_cast<FIX>(std::lround(x)), static_cast<FIX>(std::lround(y))}));
  }
}

// The run that takes the next points of the open subpath.
PathRun& RunFor(Path* path, bool bezier) {
  if (!path->open) {
    path->runs.push_back({PD_BEGINSUBPATH | PD_ENDSUBPATH, {path->current}});
    path->open = true;
  }
  PathRun* last = &path->runs.back();
  const bool lastBezier = (last->flags & PD_BEZIERS) != 0;
  if (lastBezier != bezier && !(last->points.size() == 1 && (last->flags & PD_BEGINSUBPATH))) {
    last->flags &= ~static_cast<FLONG>(PD_ENDSUBPATH);
    path->runs.push_back({PD_ENDSUBPATH | (bezier ? PD_BEZIERS : 0u), {}});
    last = &path->runs.back();
  }
  if (bezier) last->flags |= PD_BEZIERS;
  return *last;
}

}  // namespace

std::vector<std::vector<raster::Point>> FlattenPath(PATHOBJ* po, std::vector<bool>* closed) {
  std::vector<std::vector<raster::Point>> polygons;
  Path* path = PathOf(po);
  if (path == nullptr) return polygons;
  POINTFIX last{};
  for (const PathRun& run : path->runs) {
    size_t i = 0;
    if (run.flags & PD_BEGINSUBPATH) {
      polygons.emplace_back();
      if (closed) closed->push_back(false);
      if (run.points.empty()) continue;
      last = run.points[0];
      polygons.back().push_back(ToPixel(last));
      i = 1;
    }
    if (polygons.empty()) continue;
    if (run.flags & PD_BEZIERS) {
      for (; i + 2 < run.points.size(); i += 3) {
        Bezier(last, run.points[i], run.points[i + 1], run.points[i + 2], &polygons.back());
        last = run.points[i + 2];
      }
    } else {
      for (; i < run.points.size(); ++i) {
        last = run.points[i];
        polygons.back().push_back(ToPixel(last));
      }
    }
    if ((run.flags & PD_CLOSEFIGURE) && closed) closed->back() = true;
  }
  return polygons;
}

}  // namespace qvplat::engine

using namespace qvplat::engine;

extern "C" {

PATHOBJ* WINAPI EngCreatePath() {
  auto* path = new Path;
  Paths().Add(path);
  return &path->po;
}

VOID WINAPI EngDeletePath(PATHOBJ* ppo) {
  Path* path = PathOf(ppo);
  if (path == nullptr) return;
  Paths().Remove(path);
  delete path;
}

VOID WINAPI PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  if (Path* path = PathOf(ppo)) path->next = 0;
}

BOOL WINAPI PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  Path* path = PathOf(ppo);
  if (path == nullptr || ppd == nullptr) return FALSE;
  if (path->next >= path->runs.size()) {
    ppd->flags = 0;
    ppd->count = 0;
    ppd->pptfx = nullptr;
    return FALSE;
  }
  PathRun& run = path->runs[path->next++];
  ppd->flags = run.flags;
  ppd->count = static_cast<ULONG>(run.points.size());
  ppd->pptfx = run.points.data();
  return path->next < path->runs.size() ? TRUE : FALSE;
}

VOID WINAPI PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx) {
  Path* path = PathOf(ppo);
  if (path == nullptr || prectfx == nullptr) return;
  bool any = false;
  RECTFX r{};
  for (const PathRun& run : path->runs)
    for (const POINTFIX& p : run.points) {
      if (!any) {
        r = {p.x, p.y, p.x, p.y};
        any = true;
      }
      r.xLeft = std::min(r.xLeft, p.x);
      r.yTop = std::min(r.yTop, p.y);
      r.xRight = std::max(r.xRight, p.x);
      r.yBottom = std::max(r.yBottom, p.y);
    }
  *prectfx = r;
}

BOOL WINAPI PATHOBJ_bMoveTo(PATHOBJ* ppo, POINTFIX ptfx) {
  Path* path = PathOf(ppo);
  if (path == nullptr) return FALSE;
  path->open = false;
  path->current = ptfx;
  return TRUE;
}

BOOL WINAPI PATHOBJ_bPolyLineTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) {
  Path* path = PathOf(ppo);
  if (path == nullptr || pptfx == nullptr) return FALSE;
  if (cptfx == 0) return TRUE;
  PathRun& run = RunFor(path, false);
  run.points.insert(run.points.end(), pptfx, pptfx + cptfx);
  path->current = pptfx[cptfx - 1];
  ppo->cCurves += cptfx;
  return TRUE;
}

BOOL WINAPI PATHOBJ_bPolyBezierTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) {
  Path* path = PathOf(ppo);
  if (path == nullptr || pptfx == nullptr || cptfx % 3 != 0) return FALSE;
  if (cptfx == 0) return TRUE;
  PathRun& run = RunFor(path, true);
  run.points.insert(run.points.end(), pptfx, pptfx + cptfx);
  path->current = pptfx[cptfx - 1];
  ppo->fl |= PO_BEZIERS;
  ppo->cCurves += cptfx / 3;
  return TRUE;
}

BOOL WINAPI PATHOBJ_bCloseFigure(PATHOBJ* ppo) {
  Path* path = PathOf(ppo);
  if (path == nullptr || !path->open || path->runs.empty()) return FALSE;
  path->runs.back().flags |= PD_CLOSEFIGURE;
  path->current = path->runs[0].points.empty() ? path->current : path->current;
  path->open = false;
  return TRUE;
}

PATHOBJ* WINAPI CLIPOBJ_ppoGetPath(CLIPOBJ* pco) {
  if (!Clips().Has(pco) || pco->iDComplexity == DC_TRIVIAL) return nullptr;
  auto* clip = reinterpret_cast<Clip*>(pco);
  PATHOBJ* po = EngCreatePath();
  for (const RECTL& r : clip->rects) {
    PATHOBJ_bMoveTo(po, POINTFIX{r.left * 16, r.top * 16});
    POINTFIX corners[3] = {{r.right * 16, r.top * 16}, {r.right * 16, r.bottom * 16}, {r.left * 16, r.bottom * 16}};
    PATHOBJ_bPolyLineTo(po, corners, 3);
    PATHOBJ_bCloseFigure(po);
  }
  return po;
}

}  // extern "C"
