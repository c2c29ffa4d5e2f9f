// GDI drawing calls: lines, shapes, region fills, pixels, text, bitmaps and
// blits, each through the raster core into the DC's target.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gdi/dib.h"
#include "gdi/gdi.h"
#include "gdi/printer_dc.h"
#include "qvplat/text.h"

using namespace qvplat;
using namespace qvplat::gdi;
using raster::Region;

namespace {

// What one drawing call works with: the DC, its target and clip.
struct Drawing {
  // Holding the shared pointer keeps the DC alive for the whole call.
  std::shared_ptr<Dc> dc;
  Target target;
  Region clip;
  // ok and draws() answer different questions. A handle can be a DC that has no surface behind it,
  // and most calls here then report success without drawing, while a handle that is no DC fails.
  bool ok = false;  // the handle is a DC
  bool draws() const { return target.surface.Valid(); }
};

// The clip is worked out against the target, so it stays empty when there is no surface. Callers
// must test ok before touching dc, and draws() before touching the surface. Printer DCs also come
// through here and are split off afterwards with PrinterOf.
Drawing Begin(HDC hdc) {
  Drawing d;
  d.dc = ResolveDc(hdc);
  if (!d.dc) return d;
  d.ok = true;
  d.target = d.dc->CurrentTarget();
  if (d.draws()) d.clip = d.dc->Clip(d.target);
  return d;
}

std::shared_ptr<Pen> PenOf(const Dc& dc) { return Resolve<Pen>(dc.state.pen); }
std::shared_ptr<Brush> BrushOf(const Dc& dc) { return Resolve<Brush>(dc.state.brush); }
// The style is masked because lopnStyle can carry other flags beside the line style. A handle that
// resolves to no pen counts as a null pen, so callers may dereference the pen once this returns
// false.
bool NullPen(const Pen* p) { return !p || (p->logpen.lopnStyle & PS_STYLE_MASK) == PS_NULL; }
// A missing brush is treated like BS_NULL, which lets fills skip it without an error.
bool NullBrush(const Brush* b) { return !b || b->logbrush.lbStyle == BS_NULL; }

// The pattern is built for each call from the DC, the brush and the target together. rop2 is a
// parameter because some callers pass the DC's own mode and others force R2_COPYPEN or R2_NOT.
void FillArea(const Drawing& d, const Region& area, const Brush& brush, int rop2) {
  if (!d.draws() || NullBrush(&brush)) return;
  raster::FillRegion(d.target.surface, d.clip, area, PatternOf(*d.dc, brush, d.target), rop2);
}

// Joins the points with lines in the selected pen. A single point draws nothing, as a line needs
// two ends. A close with two points is ignored, since it would run back over the one segment and,
// under an inverting rop2, undo it.
void StrokePath(const Drawing& d, const std::vector<raster::Point>& pts, bool close) {
  auto pen = PenOf(*d.dc);
  if (!d.draws() || NullPen(pen.get()) || pts.empty()) return;
  raster::Stroke st = StrokeOf(*d.dc, *pen);
  // One phase is shared by the whole figure, so a dash pattern carries on round a vertex instead
  // of starting afresh with each segment.
  int phase = 0;
  for (size_t i = 0; i + 1 < pts.size(); ++i) raster::Line(d.target.surface, d.clip, pts[i], pts[i + 1], st, &phase);
  if (close && pts.size() > 2) raster::Line(d.target.surface, d.clip, pts.back(), pts.front(), st, &phase);
}

// Orders two opposite corners, so (9, 2) and (3, 7) give left 3, top 2, right 9, bottom 7. Drawing
// code below relies on this when a caller passes the corners reversed.
raster::Rect Normal(const raster::Point& a, const raster::Point& b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// The pixels of a blit's rectangle: a negative extent runs back from the
// origin's own pixel, so (3, -4) covers 0 to 3.
raster::Rect Extent(const raster::Point& origin, int w, int h) {
  // For origin 3 and width -4, x0 is 3 - 4 + 1 = 0 and the exclusive right edge is 0 + 4 = 4. The
  // + 1 is what keeps the origin's own pixel inside. A zero extent gives an empty rectangle.
  const int x0 = w < 0 ? origin.x + w + 1 : origin.x, y0 = h < 0 ? origin.y + h + 1 : origin.y;
  return {x0, y0, x0 + std::abs(w), y0 + std::abs(h)};
}

// The cumulative extent of each character, with the DC's character extra.
std::vector<int> Advances(const Dc& dc, const raster::Font& font, std::u16string_view text) {
  // Each entry is one character's own advance, not a running total: DrawText and
  // GetTextExtentExPointW add the entries up themselves. The character extra therefore goes on
  // each entry exactly once.
  std::vector<int> a = font.Advances(text);
  if (dc.state.charExtra)
    for (auto& v : a) v += dc.state.charExtra;
  return a;
}

// Lays the string out in logical units first, then maps its top left corner to the surface and
// draws from there. dx, opaque and clipRect may each be null. Callers deal with recorded paths and
// printer DCs before coming here.
void DrawText(const Drawing& d, int x, int y, std::u16string_view text, const int* dx, const RECT* opaque,
              const RECT* clipRect) {
  const Dc& dc = *d.dc;
  auto font = FontOf(dc);
  const raster::FontMetrics& m = font->Metrics();
  // A caller's dx replaces the font's advances completely, so the DC's character extra is not
  // added to it. It must hold one entry for each character of text.
  std::vector<int> advances = dx ? std::vector<int>(dx, dx + text.size()) : Advances(dc, *font, text);
  int width = 0;
  for (int a : advances) width += a;
  // TA_CENTER contains the TA_RIGHT bit, and TA_BASELINE contains the TA_BOTTOM bit, so the wider
  // value has to be compared in full and tested first. With x 100 and width 50, centred text
  // starts at 75 and right-aligned text at 50.
  const UINT align = dc.state.textAlign;
  int left = x;
  if ((align & TA_CENTER) == TA_CENTER)
    left = x - width / 2;
  else if (align & TA_RIGHT)
    left = x - width;
  // top is the top of the character cell. Font::Draw is later given top plus the ascent, so with
  // TA_BASELINE the ascent cancels out and the baseline lands on y.
  int top = y;
  if ((align & TA_BASELINE) == TA_BASELINE)
    top = y - m.ascent;
  else if (align & TA_BOTTOM)
    top = y - m.height;
  if (!d.draws()) return;
  Region clip = d.clip;
  // The narrowed clip is a local copy, so the clip rectangle affects this string and leaves the
  // Drawing as it was.
  if (clipRect) clip = Region::Combine(clip, Region(dc.ToSurface(d.target, *clipRect)), Region::Op::And);
  const uint32_t bk = raster::PixelFromColor(dc.state.bkColor);
  // This must come before the glyphs, which would otherwise be painted over. The rectangle also
  // takes the place of the cell background that OPAQUE mode would fill below.
  if (opaque) raster::FillRect(d.target.surface, d.clip, dc.ToSurface(d.target, *opaque), bk);
  raster::Point origin = dc.ToSurface(d.target, left, top);
  if (dc.state.bkMode == OPAQUE && !opaque)
    raster::FillRect(d.target.surface, clip, {origin.x, origin.y, origin.x + width, origin.y + m.height}, bk);
  font->Draw(d.target.surface, clip, origin.x, origin.y + m.ascent, text, raster::PixelFromColor(dc.state.textColor),
             advances.data());
}

// The pixels of a DIB given as a BITMAPINFO and its bits, top row first.
std::optional<raster::Image> DecodeParts(const BITMAPINFO* bmi, const void* bits, UINT usage, const Dc& dc) {
  // The bits are checked before the header is parsed, so a null pointer is reported as a bad
  // parameter whatever the header says.
  if (!bits) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  auto format = ParseDibInfo(bmi, usage, &dc);
  if (!format) return std::nullopt;
  raster::Image image(format->width, format->height);
  const auto* p = static_cast<const uint8_t*>(bits);
  for (int y = 0; y < format->height; ++y) {
    // RowOffset finds where picture row y is stored, so the loop itself need not know which way up
    // the DIB is. StretchDIBits has to convert its source row to match this order.
    const uint8_t* row = p + format->RowOffset(y);
    uint32_t* out = image.View().Row(y);
    for (int x = 0; x < format->width; ++x) out[x] = format->Read(row, x);
  }
  return image;
}

// A printer DC's figure of logical points.
DevicePath PrinterFigure(const Dc& dc, const POINT* pts, size_t n, bool close) {
  DevicePath path;
  // pts[0] is read next, so an empty figure has to leave here with an empty path.
  if (n == 0) return path;
  path.MoveTo(DeviceFix(dc, pts[0].x, pts[0].y));
  std::vector<POINTFIX> rest;
  for (size_t i = 1; i < n; ++i) rest.push_back(DeviceFix(dc, pts[i].x, pts[i].y));
  path.LineTo(rest);
  if (close) path.Close();
  return path;
}

HBITMAP RegisterBitmap(std::shared_ptr<GdiBitmap> b) { return reinterpret_cast<HBITMAP>(RegisterHandle(std::move(b))); }

}  // namespace

namespace qvplat::gdi {

// Fills a rectangle with a given brush instead of the selected one, and always as a plain copy,
// whatever rop2 the DC has set.
bool FillWithBrush(HDC hdc, const RECT& r, HBRUSH hbr) {
  Drawing d = Begin(hdc);
  if (!d.ok) return false;
  auto brush = Resolve<Brush>(hbr);
  if (!brush) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (auto* printer = PrinterOf(d.dc)) {
    const POINT corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    const HGDIOBJ selected = printer->state.brush;
    // DrawPath has no brush parameter, so hbr is put into the DC's state for this one call. The
    // old selection goes back before returning, also when DrawPath fails; otherwise the caller's
    // brush would stay selected.
    printer->state.brush = hbr;
    const bool ok = printer->DrawPath(PrinterFigure(*printer, corners, 4, true), true, false);
    printer->state.brush = selected;
    return ok;
  }
  if (!d.draws()) return true;
  FillArea(d, Region(d.dc->ToSurface(d.target, r)), *brush, R2_COPYPEN);
  return true;
}

}  // namespace qvplat::gdi

extern "C" {

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
  auto dc = ResolveDc(hdc);
  if (!dc) return FALSE;
  // The old position is handed out before anything changes, and also when a path is being
  // recorded. In that case PathMoveTo takes the new point and this function does not set the
  // position itself.
  if (old) *old = dc->state.pos;
  if (PathMoveTo(*dc, {x, y})) return TRUE;
  dc->state.pos = {x, y};
  return TRUE;
}

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  Drawing d = Begin(hdc);
  if (!d.ok) return FALSE;
  if (PathLineTo(*d.dc, {x, y})) return TRUE;
  // The start point has to be saved before the position is overwritten. The position moves before
  // drawing, so it advances even if there is no surface or the printer call fails.
  POINT from = d.dc->state.pos;
  d.dc->state.pos = {x, y};
  if (auto* printer = PrinterOf(d.dc)) {
    const POINT line[2] = {from, {x, y}};
    return printer->DrawPath(PrinterFigure(*printer, line, 2, false), false, true);
  }
  StrokePath(d, {d.dc->ToSurface(d.target, from.x, from.y), d.dc->ToSurface(d.target, x, y)}, false);
  return TRUE;
}

BOOL WINAPI Polyline(HDC hdc, const POINT* pts, int n) {
  Drawing d = Begin(hdc);
  // One point is not a line, so fewer than two fail. Unlike LineTo and PolylineTo, this call
  // neither starts from the current position nor moves it.
  if (!d.ok || !pts || n < 2) return FALSE;
  if (auto* printer = PrinterOf(d.dc))
    return printer->DrawPath(PrinterFigure(*printer, pts, static_cast<size_t>(n), false), false, true);
  std::vector<raster::Point> v;
  for (int i = 0; i < n; ++i) v.push_back(d.dc->ToSurface(d.target, pts[i].x, pts[i].y));
  StrokePath(d, v, false);
  return TRUE;
}

BOOL WINAPI PolylineTo(HDC hdc, const POINT* pts, DWORD n) {
  Drawing d = Begin(hdc);
  if (!d.ok || !pts || n == 0) return FALSE;
  // Recording is tested once up front, so the whole run of points goes to the path and nothing is
  // drawn.
  if (PathRecording(*d.dc)) {
    for (DWORD i = 0; i < n; ++i) PathLineTo(*d.dc, pts[i]);
    return TRUE;
  }
  if (auto* printer = PrinterOf(d.dc)) {
    // The current position becomes the first vertex, so it must be copied before it is replaced by
    // the last point. The surface branch below keeps the same order.
    std::vector<POINT> line{printer->state.pos};
    line.insert(line.end(), pts, pts + n);
    printer->state.pos = pts[n - 1];
    return printer->DrawPath(PrinterFigure(*printer, line.data(), line.size(), false), false, true);
  }
  std::vector<raster::Point> v{d.dc->ToSurface(d.target, d.dc->state.pos.x, d.dc->state.pos.y)};
  for (DWORD i = 0; i < n; ++i) v.push_back(d.dc->ToSurface(d.target, pts[i].x, pts[i].y));
  d.dc->state.pos = pts[n - 1];
  StrokePath(d, v, false);
  return TRUE;
}

BOOL WINAPI PolyPolygon(HDC hdc, const POINT* pts, const INT* counts, int polygons) {
  Drawing d = Begin(hdc);
  if (!d.ok || !pts || !counts || polygons <= 0) return FALSE;
  if (auto* printer = PrinterOf(d.dc)) {
    // The figures are gathered into one path and drawn by a single call, so they are filled
    // together. A count below 2 returns before that call, and nothing has been printed by then.
    DevicePath path;
    size_t first = 0;
    for (int p = 0; p < polygons; ++p) {
      if (counts[p] < 2) return FALSE;
      const POINT* figure = pts + first;
      path.MoveTo(DeviceFix(*printer, figure[0].x, figure[0].y));
      std::vector<POINTFIX> rest;
      for (int i = 1; i < counts[p]; ++i) rest.push_back(DeviceFix(*printer, figure[i].x, figure[i].y));
      path.LineTo(rest);
      path.Close();
      // The vertices of the polygons lie back to back in pts. With counts 4 and 3, the second
      // figure starts at pts + 4.
      first += static_cast<size_t>(counts[p]);
    }
    return printer->DrawPath(path, true, true);
  }
  const raster::FillRule rule = d.dc->state.polyFill == WINDING ? raster::FillRule::Winding : raster::FillRule::EvenOdd;
  size_t at = 0;
  for (int p = 0; p < polygons; ++p) {
    if (counts[p] < 2) return FALSE;
    std::vector<raster::Point> v;
    // at is not reset between polygons, because it indexes the one shared vertex array. With
    // counts 3 and 4, the second polygon takes entries 3 to 6.
    for (int i = 0; i < counts[p]; ++i, ++at) v.push_back(d.dc->ToSurface(d.target, pts[at].x, pts[at].y));
    if (auto brush = BrushOf(*d.dc)) FillArea(d, raster::PolygonRegion(v, rule), *brush, d.dc->state.rop2);
    // The outline follows the fill, so the pen lies on top of the brush along the edge.
    StrokePath(d, v, true);
  }
  return TRUE;
}

// Passes the address of a local count to make a list of one polygon. The checks for null points
// and too few vertices are those of PolyPolygon.
BOOL WINAPI Polygon(HDC hdc, const POINT* pts, int n) {
  INT count = n;
  return PolyPolygon(hdc, pts, &count, 1);
}

BOOL WINAPI Rectangle(HDC hdc, int l, int t, int r, int b) {
  Drawing d = Begin(hdc);
  if (!d.ok) return FALSE;
  if (PathRectangle(*d.dc, l, t, r, b)) return TRUE;
  if (auto* printer = PrinterOf(d.dc)) {
    const POINT corners[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
    return printer->DrawPath(PrinterFigure(*printer, corners, 4, true), true, true);
  }
  if (!d.draws()) return TRUE;
  // The box excludes its right and bottom edges, so the last pixel column is right - 1 and the
  // last row is bottom - 1. The outline below is drawn on those.
  raster::Rect box = Normal(d.dc->ToSurface(d.target, l, t), d.dc->ToSurface(d.target, r, b));
  auto pen = PenOf(*d.dc);
  auto brush = BrushOf(*d.dc);
  if (NullPen(pen.get())) {
    // Without a pen the fill stops one pixel short on the right and bottom.
    if (brush) FillArea(d, Region(raster::Rect{box.left, box.top, box.right - 1, box.bottom - 1}), *brush, d.dc->state.rop2);
    return TRUE;
  }
  // The fill leaves out the one pixel that a thin pen covers. For a box from 10 to 20 the brush
  // paints 11 to 18 and the pen paints 10 and 19. Overlap would show with a rop2 that combines
  // with the pixels already there.
  if (brush) FillArea(d, Region(raster::Rect{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}), *brush, d.dc->state.rop2);
  // A pen width of 0 counts as one pixel.
  const int w = std::max<int>(1, pen->logpen.lopnWidth.x);
  if (w == 1) {
    StrokePath(d, {{box.left, box.top}, {box.right - 1, box.top}, {box.right - 1, box.bottom - 1}, {box.left, box.bottom - 1}},
               true);
  } else {
    // A wide pen is centred on the outline.
    Region outer(raster::Rect{box.left - w / 2, box.top - w / 2, box.right - 1 + (w + 1) / 2, box.bottom - 1 + (w + 1) / 2});
    // For width 3 and a box from 10 to 20, outer runs from 9 to 21 and inner from 12 to 18. Their
    // difference covers 9 to 11 and 18 to 20, three pixels centred on the outline's 10 and 19. The
    // two rounded halves keep the total at w for odd and even widths alike.
    Region inner(raster::Rect{box.left + (w + 1) / 2, box.top + (w + 1) / 2, box.right - 1 - w / 2, box.bottom - 1 - w / 2});
    // The frame is a region, not a set of lines, so a temporary solid brush with the pen's colour
    // fills it. The DC's rop2 still applies.
    Brush penBrush;
    penBrush.logbrush.lbStyle = BS_SOLID;
    penBrush.pattern.color = StrokeOf(*d.dc, *pen).pixel;
    FillArea(d, Region::Combine(outer, inner, Region::Op::Diff), penBrush, d.dc->state.rop2);
  }
  return TRUE;
}

BOOL WINAPI RoundRect(HDC hdc, int l, int t, int r, int b, int w, int h) {
  Drawing d = Begin(hdc);
  if (!d.ok) return FALSE;
  if (auto* printer = PrinterOf(d.dc)) {
    // The sides, and a quarter of the corner's ellipse (w by h, at most the
    // box) at each corner, each control point 0.5523 of its radius out.
    const POINTFIX a = DeviceFix(*printer, std::min(l, r), std::min(t, b));
    const POINTFIX z = DeviceFix(*printer, std::max(l, r), std::max(t, b));
    // Device points are in 28.4 fixed point, 16 units to a pixel, and w is the full width of the
    // corner ellipse, so its radius is w * 16 / 2 = w * 8. A w of 20 gives 160 units, or 10
    // pixels. Half the box is the upper limit, at which neighbouring corners meet and the side
    // between them shrinks to nothing.
    const double rx = std::min<double>(std::abs(w) * 8.0, (z.x - a.x) / 2.0);
    const double ry = std::min<double>(std::abs(h) * 8.0, (z.y - a.y) / 2.0), k = 0.5522847498;
    auto at = [](double x, double y) { return POINTFIX{static_cast<FIX>(std::lround(x)), static_cast<FIX>(std::lround(y))}; };
    const double x0 = a.x, y0 = a.y, x1 = z.x, y1 = z.y;
    DevicePath path;
    // The path starts where the top left corner ends and runs along the top, then right, bottom
    // and left. Each curve starts at the end of the line before it, and the last one returns to
    // this first point, so the order of the calls matters.
    path.MoveTo(at(x0 + rx, y0));
    path.LineTo({at(x1 - rx, y0)});
    path.BezierTo({at(x1 - rx + k * rx, y0), at(x1, y0 + ry - k * ry), at(x1, y0 + ry)});
    path.LineTo({at(x1, y1 - ry)});
    path.BezierTo({at(x1, y1 - ry + k * ry), at(x1 - rx + k * rx, y1), at(x1 - rx, y1)});
    path.LineTo({at(x0 + rx, y1)});
    path.BezierTo({at(x0 + rx - k * rx, y1), at(x0, y1 - ry + k * ry), at(x0, y1 - ry)});
    path.LineTo({at(x0, y0 + ry)});
    path.BezierTo({at(x0, y0 + ry - k * ry), at(x0 + rx - k * rx, y0), at(x0 + rx, y0)});
    path.Close();
    return printer->DrawPath(path, true, true);
  }
  if (!d.draws()) return TRUE;
  raster::Rect box = Normal(d.dc->ToSurface(d.target, l, t), d.dc->ToSurface(d.target, r, b));
  Region shape = raster::RoundRectRegion(box, w, h);
  auto pen = PenOf(*d.dc);
  // The brush fills the entire shape first and the pen's ring then goes over its edge. With a null
  // pen the fill is left reaching the edge.
  if (auto brush = BrushOf(*d.dc)) FillArea(d, shape, *brush, d.dc->state.rop2);
  if (!NullPen(pen.get())) {
    raster::Rect in{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
    // The inner shape is one pixel smaller on each side, so its corner ellipse loses 2 in width
    // and height: 10 becomes 8. Very small corners stop at 0 instead of going negative. What
    // remains of the outer shape is a thin ring.
    Region inner = raster::RoundRectRegion(in, std::max(0, w - 2), std::max(0, h - 2));
    Brush penBrush;
    penBrush.pattern.color = StrokeOf(*d.dc, *pen).pixel;
    FillArea(d, Region::Combine(shape, inner, Region::Op::Diff), penBrush, d.dc->state.rop2);
  }
  return TRUE;
}

BOOL WINAPI Ellipse(HDC hdc, int l, int t, int r, int b) {
  Drawing d = Begin(hdc);
  if (!d.ok) return FALSE;
  if (PathEllipse(*d.dc, l, t, r, b)) return TRUE;
  if (auto* printer = PrinterOf(d.dc)) {
    // Four quarter curves, each control point 0.5523 of the radius out.
    const POINTFIX a = DeviceFix(*printer, l, t), z = DeviceFix(*printer, r, b);
    // The centre and radii come from the two corners in fixed point. Taking the absolute value
    // lets the corners arrive in either order.
    const double cx = (a.x + z.x) / 2.0, cy = (a.y + z.y) / 2.0, rx = std::abs(z.x - a.x) / 2.0,
                 ry = std::abs(z.y - a.y) / 2.0, k = 0.5522847498;
    auto at = [](double x, double y) { return POINTFIX{static_cast<FIX>(std::lround(x)), static_cast<FIX>(std::lround(y))}; };
    DevicePath path;
    path.MoveTo(at(cx + rx, cy));
    // The twelve points are four curves of three: two control points and an end point, each curve
    // starting at the end of the one before. They begin at the rightmost point and come back to
    // it.
    path.BezierTo({at(cx + rx, cy + k * ry), at(cx + k * rx, cy + ry), at(cx, cy + ry),
                   at(cx - k * rx, cy + ry), at(cx - rx, cy + k * ry), at(cx - rx, cy),
                   at(cx - rx, cy - k * ry), at(cx - k * rx, cy - ry), at(cx, cy - ry),
                   at(cx + k * rx, cy - ry), at(cx + rx, cy - k * ry), at(cx + rx, cy)});
    path.Close();
    return printer->DrawPath(path, true, true);
  }
  if (!d.draws()) return TRUE;
  raster::Rect box = Normal(d.dc->ToSurface(d.target, l, t), d.dc->ToSurface(d.target, r, b));
  auto pen = PenOf(*d.dc);
  // The fill goes first so that the outline stays visible on top of it.
  if (auto brush = BrushOf(*d.dc)) FillArea(d, raster::EllipseRegion(box), *brush, d.dc->state.rop2);
  if (!NullPen(pen.get())) raster::EllipseOutline(d.target.surface, d.clip, box, StrokeOf(*d.dc, *pen));
  return TRUE;
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
  Drawing d = Begin(hdc);
  if (!d.ok || !d.draws()) return CLR_INVALID;
  raster::Point p = d.dc->ToSurface(d.target, x, y);
  // This test stands between the caller's coordinates and the direct write into the row below, so
  // it must stay ahead of it. It relies on the clip lying within the surface.
  if (!d.clip.Contains(p.x, p.y)) return CLR_INVALID;
  d.target.surface.Row(p.y)[p.x] = raster::PixelFromColor(color);
  // Dropping the top byte means a successful call cannot return CLR_INVALID, which has it set.
  // SetPixelV depends on that to tell success from failure.
  return color & 0xFFFFFF;
}

BOOL WINAPI SetPixelV(HDC hdc, int x, int y, COLORREF color) { return SetPixel(hdc, x, y, color) != CLR_INVALID; }

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  Drawing d = Begin(hdc);
  if (!d.ok || !d.draws()) return CLR_INVALID;
  raster::Point p = d.dc->ToSurface(d.target, x, y);
  // Reading obeys the clip as well: a pixel that exists but is clipped out gives CLR_INVALID.
  if (!d.clip.Contains(p.x, p.y)) return CLR_INVALID;
  return raster::ColorFromPixel(d.target.surface.Row(p.y)[p.x]);
}

// -- Regions drawn
static BOOL PaintRegion(HDC hdc, HRGN hrgn, HBRUSH hbr, int rop2, bool useSelected) {
  Drawing d = Begin(hdc);
  if (!d.ok) return FALSE;
  bool ok = false;
  Region area = RegionOf(hrgn, &ok);
  if (!ok) return FALSE;
  std::shared_ptr<Brush> brush = useSelected ? BrushOf(*d.dc) : Resolve<Brush>(hbr);
  // R2_NOT inverts the destination and uses no brush colour, so InvertRgn may pass none. The other
  // callers need a brush that resolves.
  if (!brush && rop2 != R2_NOT) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!d.draws()) return TRUE;
  // A region is moved by the origin alone, without scaling. If logical (0, 0) maps to (5, 7) and
  // the target's origin is (100, 50), the region shifts by (105, 57).
  POINT o = d.dc->ToDevice({0, 0});
  area.Offset(o.x + d.target.originX, o.y + d.target.originY);
  Brush black;
  FillArea(d, area, brush ? *brush : black, rop2);
  return TRUE;
}

BOOL WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr) { return PaintRegion(hdc, hrgn, hbr, R2_COPYPEN, false); }
BOOL WINAPI PaintRgn(HDC hdc, HRGN hrgn) { return PaintRegion(hdc, hrgn, nullptr, R2_COPYPEN, true); }
BOOL WINAPI InvertRgn(HDC hdc, HRGN hrgn) { return PaintRegion(hdc, hrgn, nullptr, R2_NOT, false); }

BOOL WINAPI FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int w, int h) {
  bool ok = false;
  Region area = RegionOf(hrgn, &ok);
  if (!ok) return FALSE;
  Region inner = area;
  // A pixel stays in inner when the points w to its left and right and h above and below are in
  // the region too. For a square from 0 to 10 with w and h of 1, the shifted copies leave 1 to 9,
  // and the difference is a ring one pixel thick.
  for (auto [dx, dy] : {std::pair{w, 0}, {-w, 0}, {0, h}, {0, -h}}) {
    Region moved = area;
    moved.Offset(dx, dy);
    inner = Region::Combine(inner, moved, Region::Op::And);
  }
  // FillRgn takes a handle, so the ring is put into a temporary region object. The result is
  // stored first so that the handle can be deleted on success and on failure.
  HRGN frame = CreateRectRgn(0, 0, 0, 0);
  auto object = Resolve<RegionObject>(frame);
  object->region = Region::Combine(area, inner, Region::Op::Diff);
  BOOL result = FillRgn(hdc, frame, hbr);
  DeleteObject(frame);
  return result;
}

// -- Text
BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR text, int c) {
  Drawing d = Begin(hdc);
  if (!d.ok) return FALSE;
  // A null text is accepted when the count is 0, and the view below then uses an empty literal,
  // because it cannot be built from a null pointer.
  if (c < 0 || (c > 0 && !text)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string_view s(text ? text : u"", static_cast<size_t>(c));
  if (PathText(*d.dc, x, y, s)) return TRUE;
  if (auto* printer = PrinterOf(d.dc)) return printer->DrawText(x, y, s, nullptr, 0, nullptr);
  // With TA_UPDATECP the x and y passed in are ignored and the text starts at the current
  // position. That position then moves on by the text's width: for a width of 40, an extra of 2
  // and 5 characters, by 50.
  if (d.dc->state.textAlign & TA_UPDATECP) {
    x = d.dc->state.pos.x;
    y = d.dc->state.pos.y;
    d.dc->state.pos.x += FontOf(*d.dc)->Width(s) + d.dc->state.charExtra * c;
  }
  DrawText(d, x, y, s, nullptr, nullptr, nullptr);
  return TRUE;
}

BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT c, const INT* dx) {
  Drawing d = Begin(hdc);
  if (!d.ok) return FALSE;
  if (c > 0 && !text) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string_view s(text ? text : u"", c);
  if (PathText(*d.dc, x, y, s)) return TRUE;
  if (auto* printer = PrinterOf(d.dc)) return printer->DrawText(x, y, s, dx, options, rect);
  // One rectangle serves two purposes, chosen by the option bits, and may be used for both. A null
  // rect passes through as null, so the options then have no effect.
  DrawText(d, x, y, s, dx, (options & ETO_OPAQUE) ? rect : nullptr, (options & ETO_CLIPPED) ? rect : nullptr);
  return TRUE;
}

BOOL WINAPI GetTextExtentExPointW(HDC hdc, LPCWSTR text, int c, int maxExtent, LPINT fit, LPINT dx, LPSIZE size) {
  auto dc = ResolveDc(hdc);
  if (!dc) return FALSE;
  if (c < 0 || (c > 0 && !text) || !size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto font = FontOf(*dc);
  std::vector<int> a = Advances(*dc, *font, std::u16string_view(text ? text : u"", static_cast<size_t>(c)));
  int total = 0, fitted = 0;
  for (int i = 0; i < c; ++i) {
    // With advances 5, 6 and 7 and a limit of 12, the totals are 5, 11 and 18, so two characters
    // fit. The loop does not stop at the limit: dx gets a running total for every character and
    // size covers the whole string.
    total += a[static_cast<size_t>(i)];
    if (dx) dx[i] = total;
    if (total <= maxExtent) fitted = i + 1;
  }
  if (fit) *fit = fitted;
  size->cx = total;
  size->cy = font->Metrics().height;
  return TRUE;
}

BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int c, LPSIZE size) {
  // The limit of 0 does no harm, because it affects the fitted count alone and no pointer is
  // passed for that.
  return GetTextExtentExPointW(hdc, text, c, 0, nullptr, nullptr, size);
}

// The structure is cleared first, so members that have no counterpart in FontMetrics read as zero.
// The pitch byte comes to 0x27 for a variable-pitch font (1 | 2 | 4 | FF_SWISS) and 0x36 for a
// fixed one (2 | 4 | FF_MODERN).
static void FillTextMetrics(const raster::FontMetrics& m, TEXTMETRICW* tm) {
  *tm = {};
  tm->tmHeight = m.height;
  tm->tmAscent = m.ascent;
  tm->tmDescent = m.descent;
  tm->tmInternalLeading = m.internalLeading;
  tm->tmExternalLeading = m.externalLeading;
  tm->tmAveCharWidth = m.aveCharWidth;
  tm->tmMaxCharWidth = m.maxCharWidth;
  tm->tmWeight = m.weight;
  tm->tmDigitizedAspectX = 96;
  tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = static_cast<WCHAR>(m.firstChar);
  tm->tmLastChar = static_cast<WCHAR>(m.lastChar);
  tm->tmDefaultChar = static_cast<WCHAR>(m.defaultChar);
  tm->tmBreakChar = static_cast<WCHAR>(m.breakChar);
  tm->tmItalic = m.italic ? 255 : 0;
  tm->tmUnderlined = m.underline ? 255 : 0;
  tm->tmStruckOut = m.strikeOut ? 255 : 0;
  // TMPF_FIXED_PITCH set means variable pitch; TMPF_VECTOR | TMPF_TRUETYPE.
  tm->tmPitchAndFamily = static_cast<BYTE>((m.fixedPitch ? 0 : 1) | 2 | 4 | (m.fixedPitch ? FF_MODERN : FF_SWISS));
  tm->tmCharSet = static_cast<BYTE>(m.charset);
}

BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
  auto dc = ResolveDc(hdc);
  if (!dc) return FALSE;
  if (!tm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (auto* printer = PrinterOf(dc)) return printer->TextMetrics(tm);
  FillTextMetrics(FontOf(*dc)->Metrics(), tm);
  return TRUE;
}

int WINAPI GetTextFaceW(HDC hdc, int c, LPWSTR name) {
  auto dc = ResolveDc(hdc);
  if (!dc) return 0;
  const std::u16string& face = FontOf(*dc)->Metrics().face;
  // Without a buffer the call returns the size needed, counting the terminating zero.
  if (!name) return static_cast<int>(face.size()) + 1;
  if (c <= 0) return 0;
  // c counts the terminating zero as well, so one place is kept for it. Asking for Arial with c 4
  // copies three letters and returns 4. The check above keeps c - 1 from going negative.
  const size_t n = std::min(face.size(), static_cast<size_t>(c - 1));
  std::copy_n(face.data(), n, name);
  name[n] = 0;
  return static_cast<int>(n) + 1;
}

BOOL WINAPI GetCharWidth32W(HDC hdc, UINT first, UINT last, LPINT out) {
  auto dc = ResolveDc(hdc);
  if (!dc) return FALSE;
  // The upper limit makes the cast to char16_t below exact and keeps the counter from wrapping
  // round. out must have room for last - first + 1 values.
  if (!out || last < first || last > 0xFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto font = FontOf(*dc);
  // The widths are the font's own. The DC's character extra is not added, unlike in the text
  // extent calls.
  for (UINT c = first; c <= last; ++c) {
    char16_t ch = static_cast<char16_t>(c);
    out[c - first] = font->Advances(std::u16string_view(&ch, 1))[0];
  }
  return TRUE;
}

int WINAPI EnumFontFamiliesExW(HDC hdc, LPLOGFONTW lf, FONTENUMPROCW proc, LPARAM lParam, DWORD) {
  auto dc = ResolveDc(hdc);
  if (!dc || !proc) return 0;
  std::u16string wanted = lf ? std::u16string(lf->lfFaceName) : std::u16string();
  std::vector<std::u16string> names = raster::WindowsFaceNames();
  // This is what the caller gets when no family matches, so an unknown name does not look like a
  // callback that stopped the listing.
  int result = 1;
  for (const std::u16string& name : names) {
    if (!wanted.empty() && !EqualNoCase(wanted, name)) continue;
    static const struct {
      int weight;
      bool italic;
      const char16_t* style;
    } styles[] = {{400, false, u"Regular"}, {700, false, u"Bold"}, {400, true, u"Italic"}, {700, true, u"Bold Italic"}};
    for (const auto& style : styles) {
      ENUMLOGFONTEXW elf{};
      elf.elfLogFont.lfHeight = -11;
      elf.elfLogFont.lfWeight = style.weight;
      elf.elfLogFont.lfItalic = style.italic;
      elf.elfLogFont.lfCharSet = lf ? lf->lfCharSet : DEFAULT_CHARSET;
      elf.elfLogFont.lfOutPrecision = OUT_TT_PRECIS;
      // At most LF_FACESIZE - 1 characters are copied into a zeroed structure, which leaves the
      // terminating zero in place for names that are cut off.
      std::copy_n(name.data(), std::min<size_t>(name.size(), LF_FACESIZE - 1), elf.elfLogFont.lfFaceName);
      std::copy_n(name.data(), std::min<size_t>(name.size(), LF_FULLFACESIZE - 1), elf.elfFullName);
      std::u16string st(style.style);
      std::copy_n(st.data(), st.size(), elf.elfStyle);
      // The font is opened with the same face, height, weight and slant as reported in elf, so the
      // metrics handed to the callback belong to that style.
      raster::FontRequest r;
      r.face = name;
      r.height = -11;
      r.weight = style.weight;
      r.italic = style.italic;
      NEWTEXTMETRICW ntm{};
      // NEWTEXTMETRICW begins with the same members as TEXTMETRICW, which is why one pointer can
      // serve for both here and in the callback.
      FillTextMetrics(raster::Font::Open(r)->Metrics(), reinterpret_cast<TEXTMETRICW*>(&ntm));
      ntm.ntmSizeEM = 11;
      ntm.ntmCellHeight = static_cast<UINT>(ntm.tmHeight);
      ntm.ntmAvgWidth = static_cast<UINT>(ntm.tmAveCharWidth);
      result = proc(&elf.elfLogFont, reinterpret_cast<TEXTMETRICW*>(&ntm), TRUETYPE_FONTTYPE, lParam);
      // A callback returning 0 ends the listing at once, across families as well as styles.
      if (result == 0) return 0;
      if (wanted.empty()) break;  // one call per family without a name
    }
  }
  return result;
}

int WINAPI EnumFontFamiliesW(HDC hdc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lParam) {
  // A null family asks for every family, with one call each. A given name leads to four calls, one
  // per style.
  if (!family) return EnumFontFamiliesExW(hdc, nullptr, proc, lParam, 0);
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  std::u16string name(family);
  std::copy_n(name.data(), std::min<size_t>(name.size(), LF_FACESIZE - 1), lf.lfFaceName);
  return EnumFontFamiliesExW(hdc, &lf, proc, lParam, 0);
}

// -- Bitmaps
HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  // The DC is checked for being valid and nothing more: the bitmap's size and contents do not
  // depend on it.
  if (!ResolveDc(hdc)) return nullptr;
  if (cx < 0 || cy < 0 || cx > 32767 || cy > 32767) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_shared<GdiBitmap>();
  // A size of 0 is accepted and raised to 1, so the bitmap has at least one pixel.
  b->width = std::max(cx, 1);
  b->height = std::max(cy, 1);
  b->pixels.assign(static_cast<size_t>(b->width) * b->height, 0);
  return RegisterBitmap(b);
}

HBITMAP WINAPI CreateBitmap(int w, int h, UINT planes, UINT bits, const void* data) {
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767 || planes != 1 || (bits != 1 && bits != 32 && bits != 24)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_shared<GdiBitmap>();
  b->width = w;
  b->height = h;
  b->bitsPerPixel = static_cast<int>(bits);
  // Each pixel takes a full 32-bit entry whatever depth was asked for. bitsPerPixel remembers that
  // depth, and PlgBlt reads it to recognise a mask.
  b->pixels.assign(static_cast<size_t>(w) * h, 0);
  if (data) {
    const auto* p = static_cast<const uint8_t*>(data);
    // Source rows are padded to 16 bits. A 1-bit row of 17 pixels takes 4 bytes, and a 24-bit row
    // of 5 pixels holds 15 bytes and takes 16.
    const size_t stride = bits == 1 ? ((static_cast<size_t>(w) + 15) / 16) * 2 : ((static_cast<size_t>(w) * bits + 15) / 16) * 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // In a 1-bit row the leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted
        // down by 7 - 2 = 5. Set bits become white and clear bits black. Since rows are aligned to
        // two bytes only, 32-bit pixels are copied with memcpy.
        const uint8_t* row = p + stride * y;
        uint32_t v;
        if (bits == 1)
          v = (row[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFF : 0;
        else if (bits == 24)
          v = row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16);
        else
          std::memcpy(&v, row + x * 4, 4);
        b->pixels[static_cast<size_t>(y) * w + x] = v;
      }
  }
  return RegisterBitmap(b);
}

int WINAPI StretchDIBits(HDC hdc, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs, const void* bits,
                         const BITMAPINFO* bmi, UINT usage, DWORD rop) {
  Drawing d = Begin(hdc);
  if (!d.ok) return 0;
  if (auto* printer = PrinterOf(d.dc)) {
    if (usage != DIB_RGB_COLORS) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return printer->DrawDib(xd, yd, wd, hd, xs, ys, ws, hs, bits, bmi, false) ? std::abs(hs) : 0;
  }
  // Decoding comes before the surface check, so a malformed DIB fails even when there is nothing
  // to draw on.
  auto decoded = DecodeParts(bmi, bits, usage, *d.dc);
  if (!decoded) return 0;
  if (!d.draws()) return std::abs(hs);
  raster::Surface src = decoded->View();
  // A bottom-up DIB counts its source rows from the bottom.
  int top = bmi->bmiHeader.biHeight > 0 ? src.height - ys - hs : ys;
  // In a bottom-up DIB 100 rows high, ys 10 and hs 20 give a top of 100 - 10 - 20 = 70, so picture
  // rows 70 to 89 are used. The min and max turn negative extents into an ordered rectangle.
  raster::Rect from{std::min(xs, xs + ws), std::min(top, top + hs), std::max(xs, xs + ws), std::max(top, top + hs)};
  raster::Point a = d.dc->ToSurface(d.target, xd, yd), z = d.dc->ToSurface(d.target, xd + wd, yd + hd);
  raster::Rect to = Normal(a, z);
  // Ordering the rectangles loses the direction, so it is kept here. A mirror is needed when just
  // one of the two extents is negative; two negative ones cancel out.
  const bool mx = (wd < 0) != (ws < 0), my = (hd < 0) != (hs < 0);
  raster::Pattern pat;
  if (auto brush = BrushOf(*d.dc)) pat = PatternOf(*d.dc, *brush, d.target);
  // The raster operation is the third byte of rop: SRCCOPY, 0x00CC0020, gives 0xCC.
  raster::StretchBlit(d.target.surface, d.clip, to, src, from, &pat, static_cast<uint8_t>(rop >> 16),
                      d.dc->state.stretchMode == HALFTONE, mx, my);
  return std::abs(hs);
}

int WINAPI SetDIBitsToDevice(HDC hdc, int xd, int yd, DWORD w, DWORD h, int xs, int ys, UINT, UINT lines,
                             const void* bits, const BITMAPINFO* bmi, UINT usage) {
  if (auto printer = ResolvePrinterDc(hdc)) {
    if (usage != DIB_RGB_COLORS) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const int wi = static_cast<int>(w), hi = static_cast<int>(h);
    return printer->DrawDib(xd, yd, wi, hi, xs, ys, wi, hi, bits, bmi, true) ? static_cast<int>(lines) : 0;
  }
  // The same extents on both sides make this an unscaled copy. StretchDIBits returns the absolute
  // source height, so a height of 0 ends in 0 here too.
  if (StretchDIBits(hdc, xd, yd, static_cast<int>(w), static_cast<int>(h), xs, ys, static_cast<int>(w),
                    static_cast<int>(h), bits, bmi, usage, SRCCOPY) == 0)
    return 0;
  return static_cast<int>(lines);
}

// -- Blits
static bool SourceOf(HDC hdc, int x, int y, std::shared_ptr<Dc>* dc, Target* t, raster::Point* p) {
  *dc = ResolveDc(hdc);
  // The DC is handed back through a shared pointer so that it lives as long as the caller uses its
  // surface. A source DC without a surface still counts as success, and callers check the surface
  // themselves.
  if (!*dc) return false;
  *t = (*dc)->CurrentTarget();
  *p = (*dc)->ToSurface(*t, x, y);
  return true;
}

// In a ternary raster code the source is the second lowest index bit, so the code ignores it when
// results two places apart agree. For 0xCC the two sides are 0x33 and 0, so a source is needed;
// for PATCOPY's 0xF0 both are 0x30, so it is not.
static bool NeedsSource(DWORD rop) {
  const uint8_t r = static_cast<uint8_t>(rop >> 16);
  return ((r >> 2) & 0x33) != (r & 0x33);
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop) {
  return StretchBlt(hdc, x, y, cx, cy, src, x1, y1, cx, cy, rop);
}

BOOL WINAPI StretchBlt(HDC hdc, int xd, int yd, int wd, int hd, HDC src, int xs, int ys, int ws, int hs, DWORD rop) {
  Drawing d = Begin(hdc);
  if (!d.ok) return FALSE;
  const bool needSource = NeedsSource(rop);
  std::shared_ptr<Dc> sdc;
  Target st;
  raster::Point sp;
  // The source handle is looked at when the operation uses it, so PatBlt can pass null.
  if (needSource && !SourceOf(src, xs, ys, &sdc, &st, &sp)) return FALSE;
  if (auto* printer = PrinterOf(d.dc)) {
    if (!needSource) return printer->DrawBlit(xd, yd, wd, hd, nullptr, {}, false, false, rop);
    if (!st.surface.Valid()) return TRUE;
    const bool mx = (wd < 0) != (ws < 0), my = (hd < 0) != (hs < 0);
    return printer->DrawBlit(xd, yd, wd, hd, &st.surface, Extent(sp, ws, hs), mx, my, rop);
  }
  if (!d.draws()) return TRUE;
  raster::Pattern pat;
  if (auto brush = BrushOf(*d.dc)) pat = PatternOf(*d.dc, *brush, d.target);
  const uint8_t code = static_cast<uint8_t>(rop >> 16);
  raster::Rect to = Extent(d.dc->ToSurface(d.target, xd, yd), wd, hd);
  if (!needSource) {
    raster::Blit(d.target.surface, d.clip, to, nullptr, 0, 0, &pat, code);
    return TRUE;
  }
  if (!st.surface.Valid()) return TRUE;
  raster::Rect from = Extent(sp, ws, hs);
  // Equal and positive extents need no scaling or mirroring, which allows the direct blit.
  // Negative extents take the stretching route even when the sizes match.
  if (ws == wd && hs == hd && wd > 0 && hd > 0) {
    raster::Blit(d.target.surface, d.clip, to, &st.surface, from.left, from.top, &pat, code);
  } else {
    const bool mx = (wd < 0) != (ws < 0), my = (hd < 0) != (hs < 0);
    raster::StretchBlit(d.target.surface, d.clip, to, st.surface, from, &pat, code,
                        d.dc->state.stretchMode == HALFTONE, mx, my);
  }
  return TRUE;
}

BOOL WINAPI PlgBlt(HDC hdc, const POINT* points, HDC src, int xs, int ys, int w, int h, HBITMAP hmask, int xm,
                   int ym) {
  Drawing d = Begin(hdc);
  if (!d.ok) return FALSE;
  std::shared_ptr<Dc> sdc;
  Target st;
  raster::Point sp;
  if (!SourceOf(src, xs, ys, &sdc, &st, &sp)) return FALSE;
  if (!points || w <= 0 || h <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<GdiBitmap> mask;
  if (hmask) {
    mask = ResolveBitmap(hmask);
    if (!mask) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // The stored pixels look the same at every depth, so the recorded depth is what tells a mask
    // from a colour bitmap.
    if (mask->bitsPerPixel != 1) {
      SetLastError(ERROR_INVALID_PARAMETER);  // a mask is a monochrome bitmap
      return FALSE;
    }
  }
  if (!d.draws() || !st.surface.Valid()) return TRUE;
  // Holds x and y in turn for three corners. As PlgBlt defines them, they are the upper left,
  // upper right and lower left of the parallelogram; the fourth follows from these.
  double corners[6];
  for (int i = 0; i < 3; ++i) {
    const raster::Point p = d.dc->ToSurface(d.target, points[i].x, points[i].y);
    corners[2 * i] = p.x;
    corners[2 * i + 1] = p.y;
  }
  raster::Rect from{sp.x, sp.y, sp.x + w, sp.y + h};
  raster::Surface source = st.surface;
  raster::Image copy;
  // Equal pixel pointers mean that source and destination are the same bitmap, even if the DCs
  // differ.
  if (source.pixels == d.target.surface.pixels) {
    // Turning a picture within one bitmap reads the pixels it overwrites.
    const raster::Rect inside = from.Intersect(source.Bounds());
    copy = raster::Image(std::max(inside.Width(), 1), std::max(inside.Height(), 1));
    for (int y = inside.top; y < inside.bottom; ++y)
      std::memcpy(copy.View().Row(y - inside.top), source.Row(y) + inside.left, inside.Width() * 4u);
    source = copy.View();
    // The rectangle is restated relative to the copy, whose top left is inside's. A from starting
    // at 40 becomes 0, while one starting at -5, where inside starts at 0, stays at -5, so the
    // parts beyond the source keep their place in the mapping.
    from = {from.left - inside.left, from.top - inside.top, from.right - inside.left, from.bottom - inside.top};
  }
  // The hold is a named local so that it lasts through the blit that reads maskView.
  auto maskHold = HoldDib(mask);
  raster::Surface maskView = mask ? mask->View() : raster::Surface{};
  raster::ParallelogramBlit(d.target.surface, d.clip, corners, source, from, mask ? &maskView : nullptr, {xm, ym});
  return TRUE;
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  // Null is passed as the source below, so an operation that would read it is turned away here.
  if (NeedsSource(rop)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return StretchBlt(hdc, x, y, w, h, nullptr, 0, 0, w, h, rop);
}

BOOL WINAPI AlphaBlend(HDC hdc, int xd, int yd, int wd, int hd, HDC src, int xs, int ys, int ws, int hs,
                       BLENDFUNCTION f) {
  Drawing d = Begin(hdc);
  if (!d.ok) return FALSE;
  std::shared_ptr<Dc> sdc;
  Target st;
  raster::Point sp;
  if (!SourceOf(src, xs, ys, &sdc, &st, &sp)) return FALSE;
  if (wd < 0 || hd < 0 || ws < 0 || hs < 0 || f.BlendOp != AC_SRC_OVER || f.BlendFlags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  raster::Rect from{sp.x, sp.y, sp.x + ws, sp.y + hs};
  // With a source 100 pixels wide, a rectangle from 90 to 110 is cut to 90 to 100 by the
  // intersection, no longer equals itself and is refused.
  if (st.surface.Valid() && from.Intersect(st.surface.Bounds()) != from) {
    SetLastError(ERROR_INVALID_PARAMETER);  // the source rectangle must lie inside the source
    return FALSE;
  }
  if (!d.draws() || !st.surface.Valid()) return TRUE;
  raster::Point a = d.dc->ToSurface(d.target, xd, yd);
  raster::AlphaBlit(d.target.surface, d.clip, {a.x, a.y, a.x + wd, a.y + hd}, st.surface, from,
                    f.SourceConstantAlpha, (f.AlphaFormat & AC_SRC_ALPHA) != 0);
  return TRUE;
}

BOOL WINAPI TransparentBlt(HDC hdc, int xd, int yd, int wd, int hd, HDC src, int xs, int ys, int ws, int hs,
                           UINT transparent) {
  Drawing d = Begin(hdc);
  if (!d.ok) return FALSE;
  std::shared_ptr<Dc> sdc;
  Target st;
  raster::Point sp;
  if (!SourceOf(src, xs, ys, &sdc, &st, &sp)) return FALSE;
  // Zero extents are refused here, while AlphaBlend refuses only negative ones.
  if (wd <= 0 || hd <= 0 || ws <= 0 || hs <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!d.draws() || !st.surface.Valid()) return TRUE;
  raster::Point a = d.dc->ToSurface(d.target, xd, yd);
  // The transparent colour arrives as a COLORREF and is converted to the surface's pixel layout,
  // so it can be compared with source pixels directly.
  raster::TransparentBlit(d.target.surface, d.clip, {a.x, a.y, a.x + wd, a.y + hd}, st.surface,
                          {sp.x, sp.y, sp.x + ws, sp.y + hs}, raster::PixelFromColor(transparent));
  return TRUE;
}

// The surface calls above write their pixels before they return, so there is no batch to send.
BOOL WINAPI GdiFlush() { return TRUE; }

}  // extern "C"
