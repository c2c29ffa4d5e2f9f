// GDI's path bracket: the drawing calls made between BeginPath and EndPath
// record device-coordinate figures (text as its glyph outlines), which
// GetPath reads back in logical units and StrokePath, FillPath and
// StrokeAndFillPath paint through the raster core (on a printer DC: hand
// the path to the printer's driver). Figures are filled as
// their alternating union; a figure drawn the other way round inside
// another (a ring) leaves its inside empty under both fill modes.
#include <algorithm>
#include <cmath>

#include "gdi/gdi.h"
#include "gdi/printer_dc.h"

using namespace qvplat;
using namespace qvplat::gdi;
using raster::Region;

namespace {

// Records figures into the DC's path and later paints them or reads them back. The path holds two
// parallel arrays, points and their types, with one flag for whether recording is open and one for
// whether a figure is under way. The recording functions return false when no bracket is open and
// otherwise add points already converted to device coordinates. EndPath must close the bracket
// before GetPath or a painting call accepts the path. Painting takes the path out of the DC, then
// either flattens it for the raster core or hands its curves to the printer driver.
constexpr double kEllipseKappa = 0.5522847498;

void PathAdd(DcPath& path, POINT device, BYTE type) {
  path.points.push_back(device);
  path.types.push_back(type);
}

// A line or curve needs a figure to continue: one starts at the current
// position when none has.
void PathEnsureFigure(Dc& dc) {
  // The caller must have made sure that the DC has a path, as it is dereferenced unchecked.
  DcPath& path = *dc.path;
  if (path.figureStarted) return;
  PathAdd(path, WorldToDevice(dc, dc.state.pos), PT_MOVETO);
  path.figureStarted = true;
}

// Marks the last recorded point, so PT_LINETO (2) becomes 3. With no figure under way it marks
// nothing. Clearing the flag makes the next line or curve start a new figure.
void PathCloseFigure(DcPath& path) {
  if (path.figureStarted && !path.types.empty()) path.types.back() |= PT_CLOSEFIGURE;
  path.figureStarted = false;
}

// Takes two control points and an end point in logical units; the curve starts at the last
// recorded point. The current position moves to the end point so that further segments join on.
void PathBezier(Dc& dc, const POINT* pts) {
  PathEnsureFigure(dc);
  for (int i = 0; i < 3; ++i) PathAdd(*dc.path, WorldToDevice(dc, pts[i]), PT_BEZIERTO);
  dc.state.pos = pts[2];
}

// The figures of a path as polygons in surface coordinates, curves
// flattened, with whether each was closed.
struct PathFigure {
  std::vector<raster::Point> points;
  bool closed = false;
};

std::vector<PathFigure> PathFigures(const DcPath& path, const Target& t) {
  std::vector<PathFigure> figures;
  auto at = [&t](const POINT& p) { return raster::Point{p.x + t.originX, p.y + t.originY}; };
  for (size_t i = 0; i < path.points.size(); ++i) {
    const BYTE kind = path.types[i] & ~PT_CLOSEFIGURE;
    // A path whose first point isn't a move still gets a figure to hold it.
    if (kind == PT_MOVETO || figures.empty()) figures.push_back({});
    PathFigure& f = figures.back();
    // Curve points come in threes, taken together here. An incomplete group falls through and is
    // kept as straight corners.
    if (kind == PT_BEZIERTO && i + 2 < path.points.size() && !f.points.empty()) {
      const raster::Point p0 = f.points.back(), p1 = at(path.points[i]), p2 = at(path.points[i + 1]),
                          p3 = at(path.points[i + 2]);
      // The length along the control points, horizontal plus vertical, bounds the curve's size. A
      // quarter of it gives the segment count: 200 units give 50 segments, 10 give the minimum of
      // 4, and 2000 the maximum of 256.
      const double span = std::abs(p1.x - p0.x) + std::abs(p1.y - p0.y) + std::abs(p2.x - p1.x) +
                          std::abs(p2.y - p1.y) + std::abs(p3.x - p2.x) + std::abs(p3.y - p2.y);
      const int steps = std::clamp(static_cast<int>(span / 4), 4, 256);
      // Starts at 1 because the curve's first point is already in the figure. The last step has u
      // = 1 and lands exactly on p3.
      for (int s = 1; s <= steps; ++s) {
        const double u = static_cast<double>(s) / steps, v = 1 - u;
        const double x = v * v * v * p0.x + 3 * v * v * u * p1.x + 3 * v * u * u * p2.x + u * u * u * p3.x;
        const double y = v * v * v * p0.y + 3 * v * v * u * p1.y + 3 * v * u * u * p2.y + u * u * u * p3.y;
        f.points.push_back({static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))});
      }
      // Moves on to the curve's third point, which is the one carrying the close mark tested
      // below.
      i += 2;
    } else if (kind == PT_MOVETO || kind == PT_LINETO || kind == PT_BEZIERTO) {
      f.points.push_back(at(path.points[i]));
    }
    if (path.types[i] & PT_CLOSEFIGURE) f.closed = true;
  }
  return figures;
}

// A printer DC has no surface: its path goes to the driver whole, curves
// as curves, in the device units the figures were recorded in.
DevicePath PathForDriver(const DcPath& path) {
  DevicePath out;
  // FIX has four fraction bits, so device coordinate 10 becomes 160.
  auto fix = [](const POINT& p) { return POINTFIX{static_cast<FIX>(p.x * 16), static_cast<FIX>(p.y * 16)}; };
  for (size_t i = 0; i < path.points.size(); ++i) {
    const BYTE kind = path.types[i] & ~PT_CLOSEFIGURE;
    // Tracks the last point the segment used, as a curve's close mark is on its third point and
    // not its first.
    size_t last = i;
    if (kind == PT_BEZIERTO && i + 2 < path.points.size()) {
      out.BezierTo({fix(path.points[i]), fix(path.points[i + 1]), fix(path.points[i + 2])});
      last = i + 2;
    } else if (kind == PT_LINETO) {
      out.LineTo({fix(path.points[i])});
    } else {
      out.MoveTo(fix(path.points[i]));
    }
    if (path.types[last] & PT_CLOSEFIGURE) out.Close();
    i = last;
  }
  return out;
}

// Paints and empties the DC's closed path.
BOOL PathPaint(HDC hdc, bool fill, bool stroke) {
  auto dc = qvplat::gdi::ResolveDc(hdc);
  if (!dc) return FALSE;
  if (!dc->path || dc->path->open) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The path leaves the DC before anything is painted, so it is gone even when painting fails or
  // there is no surface, and a second painting call is refused.
  const DcPath path = std::move(*dc->path);
  dc->path.reset();
  if (PrinterDc* printer = PrinterOf(dc)) {
    const DevicePath shape = PathForDriver(path);
    // An empty path succeeds without reaching the driver.
    return shape.Empty() || printer->DrawPath(shape, fill, stroke) ? TRUE : FALSE;
  }
  const Target target = dc->CurrentTarget();
  if (!target.surface.Valid()) return TRUE;
  const Region clip = dc->Clip(target);
  const std::vector<PathFigure> figures = PathFigures(path, target);
  // The fill comes before the stroke so that the outline lies on top of it.
  if (fill) {
    auto brush = Resolve<Brush>(dc->state.brush);
    if (brush && brush->logbrush.lbStyle != BS_NULL) {
      const raster::FillRule rule =
          dc->state.polyFill == WINDING ? raster::FillRule::Winding : raster::FillRule::EvenOdd;
      Region area;
      for (const PathFigure& f : figures) {
        // The fill mode only decides the inside of a single figure that crosses itself; between
        // figures the Xor does. Figures of fewer than three points have no area.
        if (f.points.size() > 2) area = Region::Combine(area, raster::PolygonRegion(f.points, rule), Region::Op::Xor);
      }
      raster::FillRegion(target.surface, clip, area, PatternOf(*dc, *brush, target), dc->state.rop2);
    }
  }
  if (stroke) {
    auto pen = Resolve<Pen>(dc->state.pen);
    if (pen && (pen->logpen.lopnStyle & PS_STYLE_MASK) != PS_NULL) {
      const raster::Stroke st = StrokeOf(*dc, *pen);
      for (const PathFigure& f : figures) {
        // The phase is carried from segment to segment, so a dash pattern runs on round corners
        // and begins afresh with each figure.
        int phase = 0;
        for (size_t i = 0; i + 1 < f.points.size(); ++i) {
          raster::Line(target.surface, clip, f.points[i], f.points[i + 1], st, &phase);
        }
        // A closed figure doesn't repeat its first point, so the closing side is drawn here. With
        // two points it would only retrace the line.
        if (f.closed && f.points.size() > 2) raster::Line(target.surface, clip, f.points.back(), f.points.front(), st, &phase);
      }
    }
  }
  return TRUE;
}

}  // namespace

namespace qvplat::gdi {

// A path that EndPath has finished still exists but no longer records.
bool PathRecording(const Dc& dc) { return dc.path && dc.path->open; }

bool PathMoveTo(Dc& dc, POINT p) {
  if (!PathRecording(dc)) return false;
  PathAdd(*dc.path, WorldToDevice(dc, p), PT_MOVETO);
  dc.path->figureStarted = true;
  dc.state.pos = p;
  return true;
}

// The point is converted with the transform in force now, while the current position stays
// logical. A later change of transform leaves recorded points where they are.
bool PathLineTo(Dc& dc, POINT p) {
  if (!PathRecording(dc)) return false;
  PathEnsureFigure(dc);
  PathAdd(*dc.path, WorldToDevice(dc, p), PT_LINETO);
  dc.state.pos = p;
  return true;
}

// Ends any figure under way, then records a closed one of its own. For 0, 0, 10, 5 that is a move
// to (0,0) and lines to (0,5), (10,5) and (10,0). The helpers move the current position, so it is
// saved and put back.
bool PathRectangle(Dc& dc, int l, int t, int r, int b) {
  if (!PathRecording(dc)) return false;
  const POINT keep = dc.state.pos;
  PathCloseFigure(*dc.path);
  PathMoveTo(dc, {l, t});
  PathLineTo(dc, {l, b});
  PathLineTo(dc, {r, b});
  PathLineTo(dc, {r, t});
  PathCloseFigure(*dc.path);
  dc.state.pos = keep;
  return true;
}

bool PathEllipse(Dc& dc, int l, int t, int r, int b) {
  if (!PathRecording(dc)) return false;
  const POINT keep = dc.state.pos;
  const double cx = (l + r) / 2.0, cy = (t + b) / 2.0, rx = (r - l) / 2.0, ry = (b - t) / 2.0;
  // Distance of the control points from each arc's ends. A box of 0, 0, 200, 100 has radii 100 and
  // 50, giving 55.2 and 27.6: the first arc leaves (200,50) through (200,22) and (155,0) to
  // (100,0).
  const double kx = rx * kEllipseKappa, ky = ry * kEllipseKappa;
  auto pt = [](double x, double y) { return POINT{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))}; };
  PathCloseFigure(*dc.path);
  PathMoveTo(dc, pt(r, cy));
  // Four quarter arcs, counter-clockwise on the page as GDI records them.
  const POINT arcs[12] = {pt(r, cy - ky), pt(cx + kx, t), pt(cx, t),  pt(cx - kx, t), pt(l, cy - ky), pt(l, cy),
                          pt(l, cy + ky), pt(cx - kx, b), pt(cx, b),  pt(cx + kx, b), pt(r, cy + ky), pt(r, cy)};
  // Each arc starts where the one before ended, and the last ends on the starting point. The
  // figure is thus 13 points, one move and twelve for curves.
  for (int i = 0; i < 12; i += 3) PathBezier(dc, arcs + i);
  PathCloseFigure(*dc.path);
  dc.state.pos = keep;
  return true;
}

bool PathText(Dc& dc, int x, int y, std::u16string_view text) {
  if (!PathRecording(dc)) return false;
  auto font = FontOf(dc);
  const raster::FontMetrics& m = font->Metrics();
  const UINT align = dc.state.textAlign;
  const int width = font->Width(text);
  // The outline upright with its baseline's start at the origin, then
  // moved by the alignment and turned by the font's escapement about the
  // point given, as the text is drawn.
  double shift = 0, drop = m.ascent;
  // TA_CENTER contains the TA_RIGHT bit, and TA_BASELINE the TA_BOTTOM bit, so the wider value
  // must be compared whole and first.
  if ((align & TA_CENTER) == TA_CENTER) {
    shift = -(width / 2);
  } else if (align & TA_RIGHT) {
    shift = -width;
  }
  if ((align & TA_BASELINE) == TA_BASELINE) {
    drop = 0;
  } else if (align & TA_BOTTOM) {
    // Raises the baseline by the descent, so that the bottom of the text rests on y. By default
    // the baseline lies the ascent below y, putting the top there.
    drop = -m.descent;
  }
  LONG escapement = 0;
  if (auto selected = Resolve<FontObject>(dc.state.font)) escapement = selected->logfont.lfEscapement % 3600;
  // Escapement is in tenths of a degree, so 900 is a quarter turn.
  const double turn = escapement * 3.14159265358979323846 / 1800, c = std::cos(turn), s = std::sin(turn);
  std::vector<raster::Font::OutlinePoint> outline;
  // Without an outline nothing is added and the figure under way is left open, but the call still
  // counts as handled.
  if (!font->Outline(text, 0, 0, &outline)) return true;
  PathCloseFigure(*dc.path);
  const POINT keep = dc.state.pos;
  for (const auto& p : outline) {
    const double u = p.x + shift, v = p.y + drop;
    // Turns counter-clockwise on a page whose y grows downwards: at 900, a point 10 along the
    // baseline lands at (x, y - 10), so the text runs upwards.
    const POINT logical{static_cast<LONG>(std::lround(x + u * c + v * s)),
                        static_cast<LONG>(std::lround(y - u * s + v * c))};
    PathAdd(*dc.path, WorldToDevice(dc, logical), p.type);
  }
  dc.path->figureStarted = false;
  dc.state.pos = keep;
  return true;
}

}  // namespace qvplat::gdi

extern "C" {

BOOL WINAPI BeginPath(HDC hdc) {
  auto dc = qvplat::gdi::ResolveDc(hdc);
  if (!dc) return FALSE;
  dc->path.emplace();  // an earlier path is dropped
  return TRUE;
}

BOOL WINAPI EndPath(HDC hdc) {
  auto dc = qvplat::gdi::ResolveDc(hdc);
  if (!dc || !PathRecording(*dc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The path stays in the DC for GetPath or painting. A figure left unclosed remains so, and
  // stroking draws no closing side for it.
  dc->path->open = false;
  return TRUE;
}

BOOL WINAPI AbortPath(HDC hdc) {
  auto dc = qvplat::gdi::ResolveDc(hdc);
  if (!dc) return FALSE;
  // Drops a finished path as well as one being recorded, and succeeds when there is none.
  dc->path.reset();
  return TRUE;
}

BOOL WINAPI CloseFigure(HDC hdc) {
  auto dc = qvplat::gdi::ResolveDc(hdc);
  if (!dc || !PathRecording(*dc) || !dc->path->figureStarted) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The current position isn't moved back to the figure's start: the next line begins a new figure
  // where the last one ended.
  PathCloseFigure(*dc->path);
  return TRUE;
}

BOOL WINAPI PolyBezierTo(HDC hdc, const POINT* pts, DWORD count) {
  auto dc = qvplat::gdi::ResolveDc(hdc);
  // Each curve takes three points, so 6 points make two curves and 7 are refused before anything
  // is recorded.
  if (!dc || pts == nullptr || count % 3 != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (PathRecording(*dc)) {
    for (DWORD i = 0; i < count; i += 3) PathBezier(*dc, pts + i);
    return TRUE;
  }
  if (qvplat::gdi::PrinterOf(dc)) return qvplat::gdi::PrinterPolyBezierTo(hdc, pts, count);
  // Outside a bracket the curve is drawn as a path of its own.
  std::optional<DcPath> kept = std::move(dc->path);
  dc->path.emplace();
  PathEnsureFigure(*dc);
  for (DWORD i = 0; i < count; i += 3) PathBezier(*dc, pts + i);
  // StrokePath refuses a path that is still open.
  dc->path->open = false;
  const BOOL drawn = StrokePath(hdc);
  dc->path = std::move(kept);
  return drawn;
}

int WINAPI GetPath(HDC hdc, LPPOINT pts, LPBYTE types, int size) {
  auto dc = qvplat::gdi::ResolveDc(hdc);
  if (!dc || !dc->path || dc->path->open || size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const DcPath& path = *dc->path;
  const int count = static_cast<int>(path.points.size());
  // A size of 0 asks only for the number of points, so the buffers may be null.
  if (size == 0) return count;
  // A buffer that is too small gets nothing, rather than the part that fits.
  if (size < count || pts == nullptr || types == nullptr) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    // Converts back with the transform in force now, which gives other coordinates than were drawn
    // if it changed since. The path stays in the DC.
    pts[i] = DeviceToWorld(*dc, path.points[static_cast<size_t>(i)]);
    types[i] = path.types[static_cast<size_t>(i)];
  }
  return count;
}

BOOL WINAPI StrokePath(HDC hdc) { return PathPaint(hdc, false, true); }
BOOL WINAPI FillPath(HDC hdc) { return PathPaint(hdc, true, false); }
// Filling and stroking have to be one call, because FillPath alone uses up the path and a
// StrokePath after it would fail.
BOOL WINAPI StrokeAndFillPath(HDC hdc) { return PathPaint(hdc, true, true); }

}  // extern "C"
