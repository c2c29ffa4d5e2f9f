// World transforms of device contexts (the advanced graphics mode).
#include <cmath>

#include "gdi/gdi.h"

namespace qvplat::gdi {

namespace {

// The determinant is taken in double and compared with an absolute limit, so a very small scale
// counts as singular: 1e-7 on both axes gives about 1e-14 and is refused. A NaN among the four
// coefficients fails the comparison too.
bool XformIsInvertible(const XFORM& x) { return std::fabs(double(x.eM11) * x.eM22 - double(x.eM12) * x.eM21) > 1e-12; }

}  // namespace

// The world result is rounded to whole units before ToDevice sees it, halves going away from zero:
// with eM11 1.5 and eDx 10, x = 3 gives 14.5, hence 15.
POINT WorldToDevice(const Dc& dc, POINT p) {
  const XFORM& x = dc.state.world;
  const double wx = p.x * double(x.eM11) + p.y * double(x.eM21) + x.eDx;
  const double wy = p.x * double(x.eM12) + p.y * double(x.eM22) + x.eDy;
  return dc.ToDevice({static_cast<LONG>(std::lround(wx)), static_cast<LONG>(std::lround(wy))});
}

// Takes off the viewport and window origins first, then the translation, then applies the inverse
// 2x2 matrix. With a scale of 2 and eDx 10, px = 30 gives 20 * 2 / 4 = 10.
POINT DeviceToWorld(const Dc& dc, POINT p) {
  const DcState& s = dc.state;
  const double px = p.x - s.viewportOrg.x + s.windowOrg.x;
  const double py = p.y - s.viewportOrg.y + s.windowOrg.y;
  const XFORM& x = s.world;
  // A singular matrix would make the divisions by det below meaningless, so the point is returned
  // with only the origins undone.
  if (!XformIsInvertible(x)) return {static_cast<LONG>(px), static_cast<LONG>(py)};
  const double det = double(x.eM11) * x.eM22 - double(x.eM12) * x.eM21;
  const double dx = px - x.eDx, dy = py - x.eDy;
  return {static_cast<LONG>(std::lround((dx * x.eM22 - dy * x.eM21) / det)),
          static_cast<LONG>(std::lround((dy * x.eM11 - dx * x.eM12) / det))};
}

}  // namespace qvplat::gdi

using namespace qvplat::gdi;

extern "C" {

int WINAPI GetGraphicsMode(HDC hdc) {
  auto dc = qvplat::gdi::ResolveDc(hdc);
  return dc ? dc->state.graphicsMode : 0;
}

// `a` acts first, then `b`: scaling by 2 and then moving by 10 gives eDx 10, the reverse order 20.
// The product is built in a local, so `out` may be `a` or `b` itself.
BOOL WINAPI CombineTransform(LPXFORM out, const XFORM* a, const XFORM* b) {
  if (out == nullptr || a == nullptr || b == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Row vectors: [x y 1] * A * B.
  const XFORM r{a->eM11 * b->eM11 + a->eM12 * b->eM21,
                a->eM11 * b->eM12 + a->eM12 * b->eM22,
                a->eM21 * b->eM11 + a->eM22 * b->eM21,
                a->eM21 * b->eM12 + a->eM22 * b->eM22,
                a->eDx * b->eM11 + a->eDy * b->eM21 + b->eDx,
                a->eDx * b->eM12 + a->eDy * b->eM22 + b->eDy};
  *out = r;
  return TRUE;
}

BOOL WINAPI SetWorldTransform(HDC hdc, const XFORM* xf) {
  auto dc = qvplat::gdi::ResolveDc(hdc);
  if (!dc || xf == nullptr || dc->state.graphicsMode != GM_ADVANCED || !XformIsInvertible(*xf)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  dc->state.world = *xf;
  return TRUE;
}

// Unlike the two setters, this works in any graphics mode.
BOOL WINAPI GetWorldTransform(HDC hdc, LPXFORM xf) {
  auto dc = qvplat::gdi::ResolveDc(hdc);
  if (!dc || xf == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *xf = dc->state.world;
  return TRUE;
}

BOOL WINAPI ModifyWorldTransform(HDC hdc, const XFORM* xf, DWORD mode) {
  auto dc = qvplat::gdi::ResolveDc(hdc);
  if (!dc || dc->state.graphicsMode != GM_ADVANCED) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Starting from the identity leaves MWT_IDENTITY nothing to do, and `xf` may be null for it.
  XFORM result{1, 0, 0, 1, 0, 0};
  switch (mode) {
    case MWT_IDENTITY:
      break;
    case MWT_LEFTMULTIPLY:
      if (xf == nullptr) return FALSE;
      // Here `xf` acts on points before the current transform; in the right multiply it acts after
      // it.
      CombineTransform(&result, xf, &dc->state.world);
      break;
    case MWT_RIGHTMULTIPLY:
      if (xf == nullptr) return FALSE;
      CombineTransform(&result, &dc->state.world, xf);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  // Checked on the product, since two accepted matrices can combine into a refused one: a 1e-4
  // scale applied twice has determinant 1e-16. The DC keeps its old transform then.
  if (!XformIsInvertible(result)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  dc->state.world = result;
  return TRUE;
}

}  // extern "C"
