// Drawing on a printer DC: each GDI call becomes the engine's objects (a
// path, a brush, a clip, a font and its string, a bitmap and its colour
// translation) and the driver's hooked entry point, or the engine's own
// drawing where the driver hooks none, as GDI hands a printer driver its
// drawing. Device coordinates are the printable area's, the surface's own.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gdi/dib.h"
#include "gdi/printer_dc.h"
#include "qvplat/engine.h"
#include "qvplat/wow64.h"

namespace {

namespace engine = qvplat::engine;
using qvplat::gdi::Brush;
using qvplat::gdi::DevicePath;
using qvplat::gdi::Pen;
using qvplat::gdi::PrinterDc;

// COLORREF (red in the low byte) to the device's colour (blue in the low byte).
ULONG DeviceColour(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

MIX MixOf(int rop2) { return static_cast<MIX>(rop2 | (rop2 << 8)); }

// The objects of one drawing call, freed when the call is done; the call
// runs in the 64-bit print host for a 32-bit program (qvplat/wow64.h).
struct PrinterCall {
  qvplat::PrintHostScope host;
  CLIPOBJ* clip = nullptr;
  BRUSHOBJ* brush = nullptr;
  XFORMOBJ* xform = nullptr;
  PATHOBJ* path = nullptr;
  HSURF pattern = nullptr;         // a pattern brush's bitmap
  std::vector<FLOAT_LONG> dashes;  // a styled pen's LINEATTRS.pstyle
  PrinterCall() = default;
  PrinterCall(const PrinterCall&) = delete;
  PrinterCall& operator=(const PrinterCall&) = delete;
  ~PrinterCall() {
    if (path != nullptr) EngDeletePath(path);
    if (xform != nullptr) engine::DeleteXform(xform);
    if (brush != nullptr) engine::DeleteBrush(brush);
    if (pattern != nullptr) EngDeleteSurface(pattern);
    if (clip != nullptr) EngDeleteClip(clip);
  }
};

template <typename F>
F Hooked(const PrinterDc& dc, FLONG hook, ULONG index) {
  if (!(dc.info.hooks & hook)) return nullptr;
  return reinterpret_cast<F>(engine::DeviceFunction(dc.info.engine, index));
}

template <typename F>
F DriverFunction(const PrinterDc& dc, ULONG index) {
  return reinterpret_cast<F>(engine::DeviceFunction(dc.info.engine, index));
}

// A pattern brush's picture as the bitmap GDI hands the driver: a 1-bit
// one, its two colours the DC's text and background colours, for a
// monochrome pattern; else 32 bits a pixel.
HSURF PatternBitmap(const PrinterDc& dc, const Brush& brush) {
  const qvplat::raster::Pattern& p = brush.pattern;
  if (p.imageWidth <= 0 || p.imageHeight <= 0 ||
      p.image.size() < static_cast<size_t>(p.imageWidth) * static_cast<size_t>(p.imageHeight))
    return nullptr;
  const SIZEL size{p.imageWidth, p.imageHeight};
  HBITMAP bitmap = EngCreateBitmap(size, 0, brush.monochrome ? BMF_1BPP : BMF_32BPP, BMF_TOPDOWN, nullptr);
  if (bitmap == nullptr) return nullptr;
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
  for (int y = 0; y < p.imageHeight; ++y) {
    auto* row = static_cast<uint8_t*>(so->pvScan0) + static_cast<ptrdiff_t>(so->lDelta) * y;
    const uint32_t* from = p.image.data() + static_cast<size_t>(y) * p.imageWidth;
    for (int x = 0; x < p.imageWidth; ++x) {
      if (!brush.monochrome)
        std::memcpy(row + 4 * x, &from[x], 4);
      else if ((from[x] & 0xFFFFFF) != 0)  // a set bit: the background
        row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  EngUnlockSurface(so);
  if (brush.monochrome) {
    const ULONG colours[2] = {dc.state.textColor & 0xFFFFFF, dc.state.bkColor & 0xFFFFFF};
    engine::SetBitmapPalette(reinterpret_cast<HSURF>(bitmap), colours, 2);
  }
  return reinterpret_cast<HSURF>(bitmap);
}

// A bitmap stretched onto the device rectangle with the DC's stretching
// mode (DrvStretchBlt, or the engine's where the driver hooks none).
BOOL StretchOnto(const PrinterDc& dc, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target, RECTL* from,
                 POINTL* brushOrigin) {
  const ULONG mode = static_cast<ULONG>(dc.state.stretchMode);
  if (auto drv = Hooked<PFN_DrvStretchBlt>(dc, HOOK_STRETCHBLT, INDEX_DrvStretchBlt))
    return drv(dc.info.surface, source, nullptr, clip, xlate, nullptr, brushOrigin, target, from, nullptr, mode);
  return EngStretchBlt(dc.info.surface, source, nullptr, clip, xlate, nullptr, brushOrigin, target, from, nullptr,
                       mode);
}

// The engine's brush of a GDI brush on the DC; null for a hollow one. A
// pattern's bitmap is the call's to free.
BRUSHOBJ* BrushFor(const PrinterDc& dc, const Brush& brush, PrinterCall& call) {
  const COLORREF colour = brush.dcBrush ? dc.state.dcBrushColor : brush.logbrush.lbColor;
  switch (brush.logbrush.lbStyle) {
    case BS_NULL: return nullptr;
    case BS_HATCHED:
      return engine::CreateHatchBrush(static_cast<ULONG>(brush.logbrush.lbHatch), DeviceColour(colour),
                                      DeviceColour(dc.state.bkColor), dc.info.engine);
    case BS_PATTERN:
      call.pattern = PatternBitmap(dc, brush);
      if (call.pattern != nullptr) return engine::CreatePatternBrush(call.pattern, dc.info.engine);
      return engine::CreateSolidBrush(DeviceColour(colour));
    default: return engine::CreateSolidBrush(DeviceColour(colour));
  }
}

// The dashes and gaps of a pen's style: a cosmetic pen's in style units (a
// unit the device's style step, 1/25 inch here), a geometric pen's in
// pixels, its standard styles in multiples of the pen's width. Empty for a
// solid line.
std::vector<FLOAT_LONG> DashesOf(const Pen& pen, bool geometric, LONG width) {
  std::vector<LONG> units;
  switch (pen.logpen.lopnStyle & PS_STYLE_MASK) {
    case PS_DASH: units = geometric ? std::vector<LONG>{3, 1} : std::vector<LONG>{6, 2}; break;
    case PS_DOT: units = {1, 1}; break;
    case PS_DASHDOT: units = geometric ? std::vector<LONG>{3, 1, 1, 1} : std::vector<LONG>{3, 2, 1, 2}; break;
    case PS_DASHDOTDOT: units = {3, 1, 1, 1, 1, 1}; break;
    case PS_USERSTYLE:
      for (DWORD d : pen.userStyle) units.push_back(static_cast<LONG>(std::min<DWORD>(d, 0x7FFF)));
      break;
    default: break;
  }
  const bool user = (pen.logpen.lopnStyle & PS_STYLE_MASK) == PS_USERSTYLE;
  std::vector<FLOAT_LONG> out;
  for (LONG u : units) {
    FLOAT_LONG v{};
    if (geometric)
      v.e = static_cast<FLOATL>(user ? u : u * width);
    else
      v.l = u;
    out.push_back(v);
  }
  return out;
}

// The stroke of a pen: cosmetic up to one device pixel, geometric (with the
// pen's end caps and joins) beyond.
bool StrokeFor(const PrinterDc& dc, const Pen& pen, PrinterCall& call, LINEATTRS* line) {
  if ((pen.logpen.lopnStyle & PS_STYLE_MASK) == PS_NULL) return false;
  *line = LINEATTRS{};
  const COLORREF colour = pen.dcPen ? dc.state.dcPenColor : pen.logpen.lopnColor;
  call.brush = engine::CreateSolidBrush(DeviceColour(colour));
  const LONG width = pen.logpen.lopnWidth.x;
  const DWORD styleKind = pen.logpen.lopnStyle & PS_STYLE_MASK;
  if (width <= 1) {
    line->elWidth.l = 1;
    if (styleKind == PS_ALTERNATE) {
      line->fl = LA_ALTERNATE;
      return true;
    }
    call.dashes = DashesOf(pen, false, 1);
    line->cstyle = static_cast<ULONG>(call.dashes.size());
    line->pstyle = call.dashes.empty() ? nullptr : call.dashes.data();
    return true;
  }
  line->fl = LA_GEOMETRIC;
  call.dashes = DashesOf(pen, true, width);
  line->cstyle = static_cast<ULONG>(call.dashes.size());
  line->pstyle = call.dashes.empty() ? nullptr : call.dashes.data();
  const DWORD style = pen.extStyle;
  const bool ext = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
  const DWORD cap = ext ? style & PS_ENDCAP_MASK : 0, join = ext ? style & PS_JOIN_MASK : 0;
  line->iEndCap = cap == 0x200 ? ENDCAP_BUTT : cap == 0x100 ? ENDCAP_SQUARE : ENDCAP_ROUND;
  line->iJoin = join == 0x2000 ? JOIN_MITER : join == 0x1000 ? JOIN_BEVEL : JOIN_ROUND;
  line->elWidth.e = static_cast<FLOATL>(width);
  line->eMiterLimit = 10.0f;
  call.xform = engine::CreateXform(XFORML{1, 0, 0, 1, 0, 0});
  return true;
}

// The printer's face of a name for a bold or italic run, as the font
// mapper takes it: the printer names the bold and italic faces of a family
// by the regular one's name and style words ("Courier Bd It").
bool StyleWordsOnly(std::u16string_view rest) {
  static constexpr std::u16string_view kWords[] = {u"Bd",   u"It",     u"Ob",     u"Obl", u"BdIt",
                                                   u"BdOb", u"Bold",   u"Italic", u"Oblique"};
  while (!rest.empty()) {
    const size_t end = std::min(rest.find(u' '), rest.size());
    if (std::find(std::begin(kWords), std::end(kWords), rest.substr(0, end)) == std::end(kWords)) return false;
    rest = end < rest.size() ? rest.substr(end + 1) : std::u16string_view();
  }
  return true;
}

bool OfFamily(std::u16string_view face, std::u16string_view asked) {
  if (face == asked) return true;
  return face.size() > asked.size() + 1 && face.substr(0, asked.size()) == asked && face[asked.size()] == u' ' &&
         StyleWordsOnly(face.substr(asked.size() + 1));
}

const char16_t* IfiText(const IFIMETRICS* ifi, PTRDIFF offset) {
  return reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + offset);
}

}  // namespace

namespace qvplat::gdi {

void DevicePath::MoveTo(POINTFIX p) { ops_.push_back({Op::Move, {p}}); }
void DevicePath::LineTo(const std::vector<POINTFIX>& points) {
  if (!points.empty()) ops_.push_back({Op::Line, points});
}
void DevicePath::BezierTo(const std::vector<POINTFIX>& points) {
  if (!points.empty()) ops_.push_back({Op::Bezier, points});
}
void DevicePath::Close() { ops_.push_back({Op::Close, {}}); }

PATHOBJ* DevicePath::Make() const {
  PATHOBJ* path = EngCreatePath();
  if (path == nullptr) return nullptr;
  for (const auto& [op, points] : ops_) {
    std::vector<POINTFIX> copy = points;
    switch (op) {
      case Op::Move: PATHOBJ_bMoveTo(path, copy[0]); break;
      case Op::Line: PATHOBJ_bPolyLineTo(path, copy.data(), static_cast<ULONG>(copy.size())); break;
      case Op::Bezier: PATHOBJ_bPolyBezierTo(path, copy.data(), static_cast<ULONG>(copy.size())); break;
      case Op::Close: PATHOBJ_bCloseFigure(path); break;
    }
  }
  return path;
}

POINTFIX DeviceFix(const Dc& dc, LONG x, LONG y) {
  const POINT d = dc.ToDevice({x, y});
  return POINTFIX{static_cast<FIX>(d.x * 16), static_cast<FIX>(d.y * 16)};
}

RECTL DevicePath::Bounds() const {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool any = false;
  auto take = [&](double x, double y) {
    if (!any || x < left) left = x;
    if (!any || y < top) top = y;
    if (!any || x > right) right = x;
    if (!any || y > bottom) bottom = y;
    any = true;
  };
  // A curve's extremes along one axis: where its derivative
  // (a - 2b + c) t^2 + 2 (b - a) t + a is zero inside it.
  auto extremes = [](double p0, double p1, double p2, double p3, double out[2]) {
    const double a = p1 - p0, b = p2 - p1, c = p3 - p2;
    const double qa = a - 2 * b + c, qb = 2 * (b - a);
    int n = 0;
    if (std::fabs(qa) < 1e-12) {
      if (std::fabs(qb) > 1e-12) out[n++] = -a / qb;
    } else if (const double d = qb * qb - 4 * qa * a; d >= 0) {
      out[n++] = (-qb + std::sqrt(d)) / (2 * qa);
      out[n++] = (-qb - std::sqrt(d)) / (2 * qa);
    }
    return n;
  };
  POINTFIX at{0, 0};
  for (const auto& [op, points] : ops_) {
    if (op != Op::Bezier) {
      for (const POINTFIX& p : points) take(p.x, p.y), at = p;
      continue;
    }
    for (size_t i = 0; i + 2 < points.size(); i += 3) {
      const POINTFIX p0 = at, p1 = points[i], p2 = points[i + 1], p3 = points[i + 2];
      take(p0.x, p0.y), take(p3.x, p3.y);
      double ts[4];
      int n = extremes(p0.x, p1.x, p2.x, p3.x, ts);
      n += extremes(p0.y, p1.y, p2.y, p3.y, ts + n);
      for (int k = 0; k < n; ++k) {
        const double t = ts[k], u = 1 - t;
        if (!(t > 0 && t < 1)) continue;
        const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        take(w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y);
      }
      at = p3;
    }
  }
  // 28.4 to whole pixels, every pixel the shape touches.
  return RECTL{static_cast<LONG>(std::floor(left / 16)), static_cast<LONG>(std::floor(top / 16)),
               static_cast<LONG>(std::ceil(right / 16)), static_cast<LONG>(std::ceil(bottom / 16))};
}

CLIPOBJ* PrinterDc::MakeClip(const RECTL& drawn, bool* visible, const RECTL* limit) const {
  // The surface is the printable area the driver told GDI of: as GDI does,
  // nothing is drawn beyond it. A drawing that lies within it and within
  // no clip of the DC's goes unclipped; one that lies wholly outside is
  // not handed to the driver at all.
  const RECTL surface{0, 0, info.surface != nullptr ? info.surface->sizlBitmap.cx : 0,
                      info.surface != nullptr ? info.surface->sizlBitmap.cy : 0};
  auto meet = [](const RECTL& a, const RECTL& b) {
    return RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
  };
  auto empty = [](const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; };
  const RECTL area = limit != nullptr ? meet(surface, *limit) : surface;
  std::vector<RECTL> rects;
  if (!state.clip) {
    if (!empty(area)) rects.push_back(area);
  } else {
    for (const raster::Rect& r : state.clip->rects())
      if (const RECTL part = meet(RECTL{r.left, r.top, r.right, r.bottom}, area); !empty(part)) rects.push_back(part);
  }
  bool seen = false;
  for (const RECTL& r : rects) seen = seen || !empty(meet(r, drawn));
  if (visible != nullptr) *visible = seen;
  const bool inside = drawn.left >= area.left && drawn.top >= area.top && drawn.right <= area.right &&
                      drawn.bottom <= area.bottom;
  if (!state.clip && inside) return engine::CreateClip(nullptr, 0);
  if (rects.empty()) rects.push_back(RECTL{0, 0, 0, 0});  // nothing of the page is visible
  return engine::CreateClip(rects.data(), rects.size());
}

bool PrinterDc::DrawPath(const DevicePath& shape, bool fill, bool stroke) {
  if (shape.Empty()) return true;
  SURFOBJ* surface = info.surface;
  POINTL origin{state.brushOrg.x, state.brushOrg.y};
  const RECTL bounds = shape.Bounds();
  if (fill) {
    auto brush = Resolve<Brush>(state.brush);
    PrinterCall call;
    bool visible = false;
    if (brush != nullptr && brush->logbrush.lbStyle != BS_NULL) call.clip = MakeClip(bounds, &visible);
    if (visible) {
      call.brush = BrushFor(*this, *brush, call);
      call.path = shape.Make();
      const FLONG mode = state.polyFill == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE;
      BOOL ok = FALSE;
      if (auto drv = Hooked<PFN_DrvFillPath>(*this, HOOK_FILLPATH, INDEX_DrvFillPath))
        ok = drv(surface, call.path, call.clip, call.brush, &origin, MixOf(state.rop2), mode);
      else
        ok = EngFillPath(surface, call.path, call.clip, call.brush, &origin, MixOf(state.rop2), mode);
      if (!ok) return false;
    }
  }
  if (stroke) {
    auto pen = Resolve<Pen>(state.pen);
    PrinterCall call;
    LINEATTRS line{};
    if (pen != nullptr && StrokeFor(*this, *pen, call, &line)) {
      // The line's width reaches past the path's points: half of it, more
      // at a square end, as far as the mitre limit at a mitred corner.
      const float spread = line.iJoin == JOIN_MITER ? std::max(1.0f, static_cast<float>(line.eMiterLimit))
                           : line.iEndCap == ENDCAP_SQUARE ? 1.5f
                                                           : 1.0f;
      const LONG reach = (line.fl & LA_GEOMETRIC) ? static_cast<LONG>(std::ceil(line.elWidth.e * spread / 2)) + 1 : 1;
      bool visible = false;
      call.clip = MakeClip(RECTL{bounds.left - reach, bounds.top - reach, bounds.right + reach, bounds.bottom + reach},
                           &visible);
      if (visible) {
        call.path = shape.Make();
        BOOL ok = FALSE;
        if (auto drv = Hooked<PFN_DrvStrokePath>(*this, HOOK_STROKEPATH, INDEX_DrvStrokePath))
          ok = drv(surface, call.path, call.clip, call.xform, call.brush, &origin, &line, MixOf(state.rop2));
        else
          ok = EngStrokePath(surface, call.path, call.clip, call.xform, call.brush, &origin, &line, MixOf(state.rop2));
        if (!ok) return false;
      }
    }
  }
  return true;
}

FONTOBJ* PrinterDc::RealiseFont(const LOGFONTW& logfont, int em, bool* isDevice, std::vector<LONG>* deviceAdvances,
                                std::u16string_view text, LONG escapement, LONG orientation) {
  escapement %= 3600, orientation %= 3600;
  if (escapement < 0) escapement += 3600;
  if (orientation < 0) orientation += 3600;
  const std::u16string face(logfont.lfFaceName, std::char_traits<char16_t>::length(logfont.lfFaceName));
  const bool bold = logfont.lfWeight >= 600, italic = logfont.lfItalic != 0;
  *isDevice = false;
  // A device font the driver offers under the face name, as GDI realises
  // it: the face's metrics and glyph set, and the advances the driver gives.
  auto query = DriverFunction<PFN_DrvQueryFont>(*this, INDEX_DrvQueryFont);
  auto tree = DriverFunction<PFN_DrvQueryFontTree>(*this, INDEX_DrvQueryFontTree);
  auto widths = DriverFunction<PFN_DrvQueryAdvanceWidths>(*this, INDEX_DrvQueryAdvanceWidths);
  if (query != nullptr && tree != nullptr && widths != nullptr && !face.empty() &&
      logfont.lfOutPrecision != OUT_TT_ONLY_PRECIS) {
    ULONG chosen = 0;
    int bestPenalty = 0;
    for (ULONG i = 1; i <= info.dev.cFonts; ++i) {
      ULONG_PTR id = 0;
      IFIMETRICS* ifi = query(info.surface->dhpdev, 0, i, &id);
      if (ifi == nullptr) continue;
      const std::u16string_view name = IfiText(ifi, ifi->dpwszFaceName);
      const std::u16string_view family = IfiText(ifi, ifi->dpwszFamilyName);
      if (!OfFamily(name, face) && face != family) continue;
      // A turned run needs a face the driver can turn.
      const bool rightAngles = escapement % 900 == 0 && orientation % 900 == 0;
      if ((escapement != 0 || orientation != 0) && !(ifi->flInfo & FM_INFO_ARB_XFORMS) &&
          !(rightAngles && (ifi->flInfo & FM_INFO_90DEGREE_ROTATIONS)))
        continue;
      const bool faceBold = ifi->usWinWeight >= 600, faceItalic = (ifi->fsSelection & FM_SEL_ITALIC) != 0;
      // A weight or slant the run does not ask for cannot be taken back;
      // one it lacks can be simulated. The asked name itself wins ties.
      int penalty = (faceBold != bold ? (faceBold ? 40 : 10) : 0) + (faceItalic != italic ? (faceItalic ? 40 : 10) : 0);
      if (face != name) penalty += 1;
      if (chosen == 0 || penalty < bestPenalty) chosen = i, bestPenalty = penalty;
    }
    if (chosen != 0) {
      const auto key = std::make_tuple(face, em, static_cast<int>(chosen), bold, italic, escapement, orientation);
      FONTOBJ*& font = fonts_[key];
      ULONG_PTR id = 0;
      IFIMETRICS* ifi = query(info.surface->dhpdev, 0, chosen, &id);
      if (font == nullptr) {
        auto* glyphs = static_cast<FD_GLYPHSET*>(tree(info.surface->dhpdev, 0, chosen, QFT_GLYPHSET, &id));
        font = engine::CreateDeviceFont(chosen, ifi, glyphs, em, info.gdi.ulLogPixelsX);
        if (font == nullptr) {
          fonts_.erase(key);
          return nullptr;
        }
        engine::SetFontAngles(font, escapement, orientation);
        if (bold && ifi->usWinWeight < 600) font->flFontType |= FO_SIM_BOLD;
        if (italic && !(ifi->fsSelection & FM_SEL_ITALIC)) font->flFontType |= FO_SIM_ITALIC;
      }
      STROBJ* plain = engine::CreateString(font, text, 0, 0);
      std::vector<HGLYPH> handles;
      for (ULONG i = 0; plain != nullptr && i < plain->cGlyphs; ++i) handles.push_back(plain->pgp[i].hg);
      engine::DeleteString(plain);
      std::vector<USHORT> advances(handles.size());
      if (!handles.empty() && !widths(info.surface->dhpdev, font, QAW_GETWIDTHS, handles.data(), advances.data(),
                                      static_cast<ULONG>(handles.size())))
        return nullptr;
      deviceAdvances->clear();
      for (USHORT a : advances) deviceAdvances->push_back((a + 8) >> 4);  // 28.4 to pixels
      *isDevice = true;
      return font;
    }
  }
  const auto key = std::make_tuple(face, em, 0, bold, italic, escapement, orientation);
  FONTOBJ*& font = fonts_[key];
  if (font == nullptr) {
    font = engine::CreateFont(face.empty() ? std::u16string(u"Arial") : face, em, bold ? 700 : 400, italic,
                              info.gdi.ulLogPixelsX);
    if (font == nullptr) {
      fonts_.erase(key);
      return nullptr;
    }
    engine::SetFontAngles(font, escapement, orientation);
  }
  return font;
}

bool PrinterDc::TextMetrics(TEXTMETRICW* tm) {
  qvplat::PrintHostScope host;
  LOGFONTW logfont{};
  if (auto selected = Resolve<FontObject>(state.font)) logfont = selected->logfont;
  const int dpi = static_cast<int>(info.gdi.ulLogPixelsY);
  const int em = logfont.lfHeight < 0 ? -logfont.lfHeight : logfont.lfHeight > 0 ? logfont.lfHeight : dpi / 6;
  bool isDevice = false;
  std::vector<LONG> advances;
  FONTOBJ* font = RealiseFont(logfont, em, &isDevice, &advances, u"x");
  IFIMETRICS* ifi = font != nullptr ? FONTOBJ_pifi(font) : nullptr;
  if (ifi == nullptr || ifi->fwdUnitsPerEm <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const double scale = static_cast<double>(em) / ifi->fwdUnitsPerEm;
  *tm = TEXTMETRICW{};
  tm->tmAscent = static_cast<LONG>(std::lround(ifi->fwdWinAscender * scale));
  tm->tmDescent = static_cast<LONG>(std::lround(ifi->fwdWinDescender * scale));
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  tm->tmAveCharWidth = static_cast<LONG>(std::lround(ifi->fwdAveCharWidth * scale));
  tm->tmMaxCharWidth = static_cast<LONG>(std::lround(ifi->fwdMaxCharInc * scale));
  tm->tmWeight = logfont.lfWeight != 0 ? logfont.lfWeight : ifi->usWinWeight;
  tm->tmItalic = logfont.lfItalic;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = dpi;
  tm->tmPitchAndFamily = static_cast<BYTE>(isDevice ? TMPF_DEVICE : TMPF_TRUETYPE | TMPF_VECTOR);
  return true;
}

bool PrinterDc::DrawText(int x, int y, std::u16string_view text, const int* dx, UINT options, const RECT* rect) {
  LOGFONTW logfont{};
  if (auto selected = Resolve<FontObject>(state.font)) logfont = selected->logfont;
  const int dpi = static_cast<int>(info.gdi.ulLogPixelsY);
  int em = logfont.lfHeight < 0 ? -logfont.lfHeight : logfont.lfHeight > 0 ? logfont.lfHeight : dpi / 6;
  // The baseline runs at the escapement; the glyphs stand at it too unless
  // the advanced graphics mode lets the orientation differ.
  const LONG escapement = logfont.lfEscapement;
  const LONG orientation = state.graphicsMode == GM_ADVANCED ? logfont.lfOrientation : escapement;
  bool isDevice = false;
  std::vector<LONG> advances;
  FONTOBJ* font = RealiseFont(logfont, em, &isDevice, &advances, text, escapement, orientation);
  IFIMETRICS* ifi = font != nullptr ? FONTOBJ_pifi(font) : nullptr;
  if (font != nullptr && ifi != nullptr && logfont.lfHeight > 0 && ifi->fwdUnitsPerEm > 0 &&
      ifi->fwdWinAscender + ifi->fwdWinDescender > 0) {
    // A positive height is the character cell's: the em is smaller.
    em = static_cast<int>(std::lround(static_cast<double>(logfont.lfHeight) * ifi->fwdUnitsPerEm /
                                      (ifi->fwdWinAscender + ifi->fwdWinDescender)));
    font = RealiseFont(logfont, em, &isDevice, &advances, text, escapement, orientation);
    ifi = font != nullptr ? FONTOBJ_pifi(font) : nullptr;
  }
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A TrueType run the application gives no advances keeps the font's own
  // (fractional) ones.
  const bool ownAdvances = !isDevice && dx == nullptr && state.charExtra == 0;
  if (!isDevice) advances = engine::TextAdvances(font, text);
  if (dx != nullptr) advances.assign(dx, dx + text.size());
  if (state.charExtra != 0 && dx == nullptr)
    for (LONG& a : advances) a += state.charExtra;
  LONG width = 0;
  for (LONG a : advances) width += a;
  const double scale = ifi != nullptr && ifi->fwdUnitsPerEm > 0 ? static_cast<double>(em) / ifi->fwdUnitsPerEm : 0;
  const LONG ascent = ifi != nullptr ? static_cast<LONG>(std::lround(ifi->fwdWinAscender * scale)) : em;
  const LONG descent = ifi != nullptr ? static_cast<LONG>(std::lround(ifi->fwdWinDescender * scale)) : 0;
  // The baseline's direction on the page (y down) and the glyphs' down.
  const double turn = escapement * 3.14159265358979323846 / 1800, along = std::cos(turn), rise = std::sin(turn);
  auto at = [&](POINT from, double a, double d) {
    return POINT{from.x + static_cast<LONG>(std::lround(a * along + d * rise)),
                 from.y + static_cast<LONG>(std::lround(d * along - a * rise))};
  };
  if (state.textAlign & TA_UPDATECP) {
    x = state.pos.x;
    y = state.pos.y;
    state.pos = at(state.pos, width, 0);
  }
  const UINT align = state.textAlign;
  const double shift =
      (align & TA_CENTER) == TA_CENTER ? -static_cast<double>(width / 2) : (align & TA_RIGHT) ? -width : 0;
  const double drop = (align & TA_BASELINE) == TA_BASELINE ? 0 : (align & TA_BOTTOM) ? -descent : ascent;
  const POINT start = at(ToDevice({x, y}), shift, drop);
  const LONG left = start.x, baseline = start.y;

  // The background: the given rectangle, or the text's cell (turned with
  // the baseline) when the DC draws text opaque.
  POINT cell[4] = {at(start, 0, -ascent), at(start, width, -ascent), at(start, width, descent),
                         at(start, 0, descent)};
  const bool opaqueRect = (options & ETO_OPAQUE) && rect != nullptr;
  if (opaqueRect) {
    const POINT a = ToDevice({rect->left, rect->top}), b = ToDevice({rect->right, rect->bottom});
    const RECTL box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    cell[0] = {box.left, box.top}, cell[1] = {box.right, box.top}, cell[2] = {box.right, box.bottom},
    cell[3] = {box.left, box.bottom};
  }
  // What the run covers: its cell (the rectangle when it is opaque), with
  // room for a glyph that leans past its advance.
  auto boundsOf = [](const POINT* corners, LONG room) {
    RECTL r{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (int i = 1; i < 4; ++i) {
      r.left = std::min(r.left, corners[i].x), r.top = std::min(r.top, corners[i].y);
      r.right = std::max(r.right, corners[i].x), r.bottom = std::max(r.bottom, corners[i].y);
    }
    return RECTL{r.left - room, r.top - room, r.right + room + 1, r.bottom + room + 1};
  };
  const POINT glyphCell[4] = {at(start, 0, -ascent), at(start, width, -ascent), at(start, width, descent),
                              at(start, 0, descent)};
  const RECTL textBounds = boundsOf(glyphCell, em / 2 + 1);
  const RECTL backgroundBounds = boundsOf(cell, 0);
  RECTL limit{};
  const bool clipped = (options & ETO_CLIPPED) && rect != nullptr;
  if (clipped) {
    const POINT a = ToDevice({rect->left, rect->top}), b = ToDevice({rect->right, rect->bottom});
    limit = RECTL{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  }
  PrinterCall call;
  bool textVisible = false;
  call.clip = MakeClip(textBounds, &textVisible, clipped ? &limit : nullptr);
  SURFOBJ* surface = info.surface;
  POINTL origin{0, 0};
  if (opaqueRect || state.bkMode == OPAQUE) {
    DevicePath background;
    background.MoveTo(POINTFIX{cell[0].x * 16, cell[0].y * 16});
    background.LineTo({POINTFIX{cell[1].x * 16, cell[1].y * 16}, POINTFIX{cell[2].x * 16, cell[2].y * 16},
                       POINTFIX{cell[3].x * 16, cell[3].y * 16}});
    background.Close();
    PrinterCall fill;
    bool visible = false;
    fill.clip = MakeClip(backgroundBounds, &visible);
    if (visible) {
      fill.brush = engine::CreateSolidBrush(DeviceColour(state.bkColor));
      fill.path = background.Make();
      auto drv = Hooked<PFN_DrvFillPath>(*this, HOOK_FILLPATH, INDEX_DrvFillPath);
      const BOOL filled =
          drv != nullptr ? drv(surface, fill.path, fill.clip, fill.brush, &origin, MixOf(R2_COPYPEN), FP_ALTERNATEMODE)
                         : EngFillPath(surface, fill.path, fill.clip, fill.brush, &origin, MixOf(R2_COPYPEN),
                                       FP_ALTERNATEMODE);
      if (!filled) return false;
    }
  }
  if (text.empty() || !textVisible) return true;
  STROBJ* string = engine::CreateString(font, text, left, baseline, ownAdvances ? nullptr : advances.data());
  if (string == nullptr) return false;
  call.brush = engine::CreateSolidBrush(DeviceColour(state.textColor));
  BOOL ok = FALSE;
  if (auto drv = Hooked<PFN_DrvTextOut>(*this, HOOK_TEXTOUT, INDEX_DrvTextOut))
    ok = drv(surface, string, font, call.clip, nullptr, nullptr, call.brush, call.brush, &origin, MixOf(R2_COPYPEN));
  else
    ok = EngTextOut(surface, string, font, call.clip, nullptr, nullptr, call.brush, call.brush, &origin,
                    MixOf(R2_COPYPEN));
  engine::DeleteString(string);
  return ok != FALSE;
}

bool PrinterDc::DrawDib(int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs, const void* bits,
                        const BITMAPINFO* bmi, bool copy) {
  if (bits == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto format = ParseDibInfo(bmi, DIB_RGB_COLORS, this);
  if (!format) return false;
  ULONG engineFormat = 0;
  switch (format->bits) {
    case 1: engineFormat = BMF_1BPP; break;
    case 4: engineFormat = BMF_4BPP; break;
    case 8: engineFormat = BMF_8BPP; break;
    case 16: engineFormat = BMF_16BPP; break;
    case 24: engineFormat = BMF_24BPP; break;
    default: engineFormat = BMF_32BPP; break;
  }
  const SIZEL size{format->width, format->height};
  // A top-down DIB's rows are the engine bitmap's as they lie (the driver
  // only reads its source): the bitmap stands on the caller's memory for the
  // call. A bottom-up one is copied into top-down rows.
  const bool inPlace = !format->bottomUp;
  HBITMAP bitmap = EngCreateBitmap(size, static_cast<LONG>(format->Stride()), engineFormat,
                                   BMF_TOPDOWN | (inPlace ? BMF_USERMEM : 0), inPlace ? const_cast<void*>(bits) : nullptr);
  if (bitmap == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  SURFOBJ* source = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
  if (!inPlace) {
    const auto* from = static_cast<const uint8_t*>(bits);
    const size_t rowBytes = std::min<size_t>(format->Stride(), static_cast<size_t>(std::abs(source->lDelta)));
    for (int y = 0; y < format->height; ++y)
      std::memcpy(static_cast<uint8_t*>(source->pvScan0) + static_cast<ptrdiff_t>(source->lDelta) * y,
                  from + format->RowOffset(y), rowBytes);
  }
  std::vector<ULONG> table(format->colors.begin(), format->colors.end());
  if (!table.empty()) {
    std::vector<ULONG> palette;  // COLORREF values
    for (ULONG c : table) palette.push_back(DeviceColour(c));  // the swap is its own inverse
    engine::SetBitmapPalette(reinterpret_cast<HSURF>(bitmap), palette.data(), static_cast<ULONG>(palette.size()));
  }
  XLATEOBJ* xlate = nullptr;
  if (format->bits == 16)
    xlate = format->bitfields ? engine::CreateBitfieldsXlate(format->masks[0], format->masks[1], format->masks[2])
                              : engine::CreateBitfieldsXlate(0x7C00, 0x03E0, 0x001F);
  else
    xlate = engine::CreateXlate(table.empty() ? nullptr : table.data(), static_cast<ULONG>(table.size()));
  // A bottom-up DIB counts its source rows from the bottom.
  const int top = format->bottomUp ? format->height - ys - hs : ys;
  RECTL sourceRect{std::min(xs, xs + ws), std::min(top, top + hs), std::max(xs, xs + ws), std::max(top, top + hs)};
  const POINT a = ToDevice({xd, yd}), b = ToDevice({xd + wd, yd + hd});
  RECTL target{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  if (copy) {
    target.right = target.left + (sourceRect.right - sourceRect.left);
    target.bottom = target.top + (sourceRect.bottom - sourceRect.top);
  }
  PrinterCall call;
  bool visible = false;
  call.clip = MakeClip(target, &visible);
  SURFOBJ* surface = info.surface;
  POINTL brushOrigin{0, 0};
  BOOL ok = TRUE;  // a picture wholly off the page is not drawn
  if (visible && copy) {
    POINTL at{sourceRect.left, sourceRect.top};
    if (auto drv = Hooked<PFN_DrvCopyBits>(*this, HOOK_COPYBITS, INDEX_DrvCopyBits))
      ok = drv(surface, source, call.clip, xlate, &target, &at);
    else
      ok = EngCopyBits(surface, source, call.clip, xlate, &target, &at);
  } else if (visible) {
    ok = StretchOnto(*this, source, call.clip, xlate, &target, &sourceRect, &brushOrigin);
  }
  engine::DeleteXlate(xlate);
  EngUnlockSurface(source);
  EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
  return ok != FALSE;
}

bool PrinterDc::DrawBlit(int xd, int yd, int wd, int hd, const raster::Surface* source, raster::Rect from,
                         bool mirrorX, bool mirrorY, DWORD rop) {
  const POINT a = ToDevice({xd, yd}), b = ToDevice({xd + wd, yd + hd});
  RECTL target{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  if (target.left == target.right || target.top == target.bottom) return true;
  const auto rop3 = static_cast<uint8_t>(rop >> 16);
  const ROP4 rop4 = static_cast<ROP4>(rop3) | (static_cast<ROP4>(rop3) << 8);
  PrinterCall call;
  bool visible = false;
  call.clip = MakeClip(target, &visible);
  if (!visible) return true;
  if (((rop3 >> 4) & 0x0F) != (rop3 & 0x0F)) {  // the ROP reads the pattern
    auto brush = Resolve<Brush>(state.brush);
    if (brush != nullptr && brush->logbrush.lbStyle != BS_NULL) call.brush = BrushFor(*this, *brush, call);
  }
  SURFOBJ* surface = info.surface;
  POINTL brushOrigin{state.brushOrg.x, state.brushOrg.y};
  auto bitBlt = [&](SURFOBJ* from, XLATEOBJ* xlate, POINTL* at) {
    if (auto drv = Hooked<PFN_DrvBitBlt>(*this, HOOK_BITBLT, INDEX_DrvBitBlt))
      return drv(surface, from, nullptr, call.clip, xlate, &target, at, nullptr, call.brush, &brushOrigin, rop4);
    if (from != nullptr && rop3 == 0xCC) {
      if (auto drv = Hooked<PFN_DrvCopyBits>(*this, HOOK_COPYBITS, INDEX_DrvCopyBits))
        return drv(surface, from, call.clip, xlate, &target, at);
    }
    return EngBitBlt(surface, from, nullptr, call.clip, xlate, &target, at, nullptr, call.brush, &brushOrigin, rop4);
  };
  if (source == nullptr) return bitBlt(nullptr, nullptr, nullptr) != FALSE;

  // The source's pixels as a bitmap of the engine: as they are for a copy
  // the driver stretches, else already at the device rectangle's size.
  from = from.Intersect(source->Bounds());
  if (from.Width() <= 0 || from.Height() <= 0) return true;
  const LONG tw = target.right - target.left, th = target.bottom - target.top;
  const bool stretched = tw != from.Width() || th != from.Height();
  const bool driverStretches = stretched && rop3 == 0xCC;
  raster::Image picture(driverStretches || !stretched ? from.Width() : tw, driverStretches || !stretched ? from.Height() : th);
  const raster::Rect whole{0, 0, picture.width(), picture.height()};
  raster::StretchBlit(picture.View(), raster::Region(whole), whole, *source, from, nullptr, 0xCC,
                      state.stretchMode == HALFTONE, mirrorX, mirrorY);
  const SIZEL size{picture.width(), picture.height()};
  HBITMAP bitmap = EngCreateBitmap(size, size.cx * 4, BMF_32BPP, BMF_TOPDOWN | BMF_USERMEM, picture.data().data());
  if (bitmap == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  SURFOBJ* pixels = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
  XLATEOBJ* xlate = engine::CreateXlate(nullptr, 0);
  BOOL ok = FALSE;
  POINTL at{0, 0};
  if (!driverStretches) {
    ok = bitBlt(pixels, xlate, &at);
  } else {
    RECTL sourceRect{0, 0, size.cx, size.cy};
    ok = StretchOnto(*this, pixels, call.clip, xlate, &target, &sourceRect, &brushOrigin);
  }
  engine::DeleteXlate(xlate);
  EngUnlockSurface(pixels);
  EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
  return ok != FALSE;
}

}  // namespace qvplat::gdi

namespace {

// The points of cubic curves flattened into lines, for a DC that draws
// pixels itself.
std::vector<POINT> FlattenBeziers(POINT start, const POINT* points, DWORD count) {
  std::vector<POINT> out{start};
  POINT p0 = start;
  for (DWORD i = 0; i + 2 < count; i += 3) {
    const POINT p1 = points[i], p2 = points[i + 1], p3 = points[i + 2];
    constexpr int kSteps = 16;
    for (int s = 1; s <= kSteps; ++s) {
      const double t = static_cast<double>(s) / kSteps, u = 1 - t;
      const double x = u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x;
      const double y = u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y;
      out.push_back(POINT{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))});
    }
    p0 = p3;
  }
  return out;
}

BOOL Beziers(HDC hdc, POINT start, const POINT* points, DWORD count) {
  if (auto printer = qvplat::gdi::ResolvePrinterDc(hdc)) {
    DevicePath path;
    path.MoveTo(qvplat::gdi::DeviceFix(*printer, start.x, start.y));
    std::vector<POINTFIX> rest;
    for (DWORD i = 0; i < count; ++i) rest.push_back(qvplat::gdi::DeviceFix(*printer, points[i].x, points[i].y));
    path.BezierTo(rest);
    return printer->DrawPath(path, false, true);
  }
  const std::vector<POINT> line = FlattenBeziers(start, points, count);
  return Polyline(hdc, line.data(), static_cast<int>(line.size()));
}

}  // namespace

extern "C" {

BOOL WINAPI PolyBezier(HDC hdc, const POINT* points, DWORD count) {
  if (points == nullptr || count < 4 || (count - 1) % 3 != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Beziers(hdc, points[0], points + 1, count - 1);
}

}  // extern "C"

BOOL qvplat::gdi::PrinterPolyBezierTo(HDC hdc, const POINT* points, DWORD count) {
  if (points == nullptr || count == 0 || count % 3 != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  POINT start{};
  if (!GetCurrentPositionEx(hdc, &start)) return FALSE;
  const BOOL ok = Beziers(hdc, start, points, count);
  MoveToEx(hdc, points[count - 1].x, points[count - 1].y, nullptr);
  return ok;
}
