// GDI objects (pens, brushes, fonts, regions, stock objects), selecting them
// into DCs, the DC's drawing state and clipping.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "gdi/dib.h"
#include "gdi/gdi.h"
#include "qvplat/text.h"

namespace qvplat::gdi {

using raster::Region;

// Holds the handle-based drawing objects and the per-DC state that uses them. The creation
// functions build an object, register it and return its handle; SelectObject stores that handle in
// the DC's state, except for a region, whose contents are copied into the clip. When something is
// drawn, helpers such as PatternOf, StrokeOf and FontOf resolve the stored handles and mix in the
// DC's colours, modes and origins. The clip is kept in device coordinates, and Dc::Clip shifts it
// by the target's origin into surface coordinates. SaveDC and RestoreDC copy the whole state,
// while a bitmap's selectedInto mark lives outside it and must be kept in step. Stock objects are
// built once, on first use, and shared between DCs.
int Pen::Describe(int size, void* out) const {
  if (!out) return sizeof(LOGPEN);
  if (size < static_cast<int>(sizeof(LOGPEN))) return 0;
  std::memcpy(out, &logpen, sizeof(LOGPEN));
  return sizeof(LOGPEN);
}

// All or nothing: a null buffer returns the size needed without looking at size, and a buffer
// shorter than LOGBRUSH returns 0 with nothing written.
int Brush::Describe(int size, void* out) const {
  if (!out) return sizeof(LOGBRUSH);
  if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
  std::memcpy(out, &logbrush, sizeof(LOGBRUSH));
  return sizeof(LOGBRUSH);
}

// Unlike pens and brushes, a short buffer is filled with as much as fits: a size of 10 copies the
// first 10 bytes and returns 10. A larger size is cut to sizeof(LOGFONTW), so the copy never reads
// past logfont.
int FontObject::Describe(int size, void* out) const {
  if (!out) return sizeof(LOGFONTW);
  if (size <= 0) return 0;
  const int n = std::min(size, static_cast<int>(sizeof(LOGFONTW)));
  std::memcpy(out, &logfont, static_cast<size_t>(n));
  return n;
}

int RegionObject::Describe(int, void*) const { return 0; }

std::shared_ptr<Dc> ResolveDc(HDC hdc) { return ResolveHandleAs<Dc>(reinterpret_cast<HANDLE>(hdc)); }
HDC RegisterDc(std::shared_ptr<Dc> dc) { return reinterpret_cast<HDC>(RegisterHandle(std::move(dc))); }

std::shared_ptr<GdiBitmap> ResolveBitmap(HGDIOBJ h) { return Resolve<GdiBitmap>(h); }

namespace {

// The flag is set before registration, so the object already carries it when its handle first
// exists.
HGDIOBJ Keep(std::shared_ptr<GdiObject> object) {
  object->shared = true;  // stock objects are never deleted
  return RegisterHandle(std::move(object));
}

// Builds the pen for both the public creators and the stock table. A negative width becomes 0,
// which StrokeOf later raises to one pixel. The dash list holds dash and gap lengths in turn, so
// PS_DASHDOT is 9 on, 6 off, 3 on, 6 off and repeats after 24.
HPEN MakePen(int style, int width, COLORREF color, bool stock = false) {
  auto pen = std::make_shared<Pen>();
  pen->logpen.lopnStyle = static_cast<UINT>(style);
  pen->logpen.lopnWidth = {std::max(width, 0), 0};
  pen->logpen.lopnColor = color & 0xFFFFFF;
  switch (style & PS_STYLE_MASK) {
    case PS_DASH: pen->dashes = {18, 6}; break;
    case PS_DOT: pen->dashes = {3, 3}; break;
    case PS_DASHDOT: pen->dashes = {9, 6, 3, 6}; break;
    case PS_DASHDOTDOT: pen->dashes = {9, 3, 3, 3, 3, 3}; break;
    case PS_ALTERNATE: pen->dashes = {1, 1}; break;
    // Solid, null and user styles leave the list empty, and StrokeOf takes an empty list to mean
    // that there are no gaps to fill.
    default: break;
  }
  if (stock) return static_cast<HPEN>(Keep(pen));
  return reinterpret_cast<HPEN>(RegisterHandle(pen));
}

HBRUSH MakeBrush(const LOGBRUSH& lb, bool stock = false) {
  auto brush = std::make_shared<Brush>();
  brush->logbrush = lb;
  brush->pattern.color = raster::PixelFromColor(lb.lbColor);
  if (lb.lbStyle == BS_HATCHED) {
    brush->pattern.kind = raster::Pattern::Kind::Hatch;
    brush->pattern.hatch = static_cast<int>(lb.lbHatch);
  }
  if (stock) return static_cast<HBRUSH>(Keep(brush));
  return reinterpret_cast<HBRUSH>(RegisterHandle(brush));
}

// Keeps the caller's LOGFONTW for Describe and opens the raster font at once from a translated
// request, so selecting the font later costs no lookup by name.
HFONT MakeFont(const LOGFONTW& lf, bool stock = false) {
  auto font = std::make_shared<FontObject>();
  font->logfont = lf;
  // A caller may fill all LF_FACESIZE characters without a terminator; this must come before the
  // face name is read below.
  font->logfont.lfFaceName[LF_FACESIZE - 1] = 0;
  raster::FontRequest r;
  r.face = font->logfont.lfFaceName;
  r.height = lf.lfHeight;
  r.width = std::abs(lf.lfWidth);
  // In a LOGFONTW a weight of 0 means "don't care", and it is taken as normal weight, 400. logfont
  // still holds the 0 that was passed in.
  r.weight = lf.lfWeight == 0 ? 400 : lf.lfWeight;
  r.italic = lf.lfItalic != 0;
  r.underline = lf.lfUnderline != 0;
  r.strikeOut = lf.lfStrikeOut != 0;
  r.charset = lf.lfCharSet;
  r.escapement = lf.lfEscapement;
  font->font = raster::Font::Open(r);
  if (stock) return static_cast<HFONT>(Keep(font));
  return reinterpret_cast<HFONT>(RegisterHandle(font));
}

// The structure starts zeroed and at most LF_FACESIZE - 1 characters are copied, so the face name
// stays terminated even when it is cut. As usual in GDI, a positive height is the cell height and
// a negative one the character height.
LOGFONTW Logfont(int height, int weight, const char16_t* face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  std::u16string name(face);
  std::copy_n(name.data(), std::min<size_t>(name.size(), LF_FACESIZE - 1), lf.lfFaceName);
  return lf;
}

// The array is indexed directly by the stock constants. Slots that Stock does not assign, 9 and
// DEFAULT_PALETTE, stay null, and GetStockObject deals with both before it indexes.
struct StockObjects {
  HGDIOBJ objects[20] = {};
  HBITMAP bitmap = nullptr;  // the 1 x 1 bitmap of a new memory DC
};

// The static is initialised exactly once, even when several threads arrive together, and is not
// freed, so the handles last until the process ends. Nothing called from the initialiser may call
// Stock() itself, because re-entering a static that is still being initialised is undefined.
const StockObjects& Stock() {
  static StockObjects* stock = [] {
    auto* s = new StockObjects;
    auto solid = [](COLORREF c) { return MakeBrush(LOGBRUSH{BS_SOLID, c, 0}, true); };
    s->objects[WHITE_BRUSH] = solid(RGB(255, 255, 255));
    s->objects[LTGRAY_BRUSH] = solid(RGB(192, 192, 192));
    s->objects[GRAY_BRUSH] = solid(RGB(128, 128, 128));
    s->objects[DKGRAY_BRUSH] = solid(RGB(64, 64, 64));
    s->objects[BLACK_BRUSH] = solid(RGB(0, 0, 0));
    s->objects[NULL_BRUSH] = MakeBrush(LOGBRUSH{BS_NULL, 0, 0}, true);
    s->objects[WHITE_PEN] = MakePen(PS_SOLID, 0, RGB(255, 255, 255), true);
    s->objects[BLACK_PEN] = MakePen(PS_SOLID, 0, 0, true);
    s->objects[NULL_PEN] = MakePen(PS_NULL, 0, 0, true);
    s->objects[OEM_FIXED_FONT] = MakeFont(Logfont(12, 400, u"Courier New"), true);
    s->objects[ANSI_FIXED_FONT] = MakeFont(Logfont(12, 400, u"Courier New"), true);
    s->objects[ANSI_VAR_FONT] = MakeFont(Logfont(12, 400, u"MS Sans Serif"), true);
    s->objects[SYSTEM_FONT] = MakeFont(Logfont(16, 700, u"System"), true);
    // Both constants give the same handle, so the two compare equal.
    s->objects[DEVICE_DEFAULT_FONT] = s->objects[SYSTEM_FONT];
    s->objects[SYSTEM_FIXED_FONT] = MakeFont(Logfont(16, 400, u"Courier New"), true);
    s->objects[DEFAULT_GUI_FONT] = MakeFont(Logfont(-11, 400, u"MS Shell Dlg"), true);
    auto dcBrush = std::make_shared<Brush>();
    // One object serves all DCs: the flag makes PatternOf take the colour from the DC in use, and
    // the white in logbrush is only what Describe reports.
    dcBrush->dcBrush = true;
    dcBrush->logbrush = {BS_SOLID, RGB(255, 255, 255), 0};
    s->objects[DC_BRUSH] = Keep(dcBrush);
    auto dcPen = std::make_shared<Pen>();
    // Works like the DC brush: StrokeOf sees the flag and uses the DC's dcPenColor instead of
    // logpen's colour.
    dcPen->dcPen = true;
    s->objects[DC_PEN] = Keep(dcPen);
    auto bitmap = std::make_shared<GdiBitmap>();
    bitmap->width = bitmap->height = 1;
    bitmap->pixels.assign(1, 0);
    bitmap->bitsPerPixel = 1;
    s->bitmap = static_cast<HBITMAP>(Keep(bitmap));
    return s;
  }();
  return *stock;
}

// Turns a region into the code the region and clip functions return: no area is NULLREGION, one
// rectangle SIMPLEREGION, more than one COMPLEXREGION. Callers report ERROR themselves before they
// get here.
int Complexity(const Region& r) {
  if (r.Empty()) return NULLREGION;
  return r.rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Puts the corners in order, so callers may pass them either way round: {10, 20, 0, 5} becomes {0,
// 5, 10, 20}.
raster::Rect ToRect(const RECT& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

HRGN MakeRegion(Region region) {
  auto object = std::make_shared<RegionObject>();
  object->region = std::move(region);
  return reinterpret_cast<HRGN>(RegisterHandle(object));
}

// Sets the last error on failure, so callers only need to return their own failure value.
std::shared_ptr<RegionObject> ResolveRegion(HRGN h) {
  auto r = Resolve<RegionObject>(h);
  if (!r) SetLastError(ERROR_INVALID_HANDLE);
  return r;
}

}  // namespace

// Gives a DC its starting objects. Only a memory DC gets a bitmap, since only that kind draws into
// state.bitmap; the other fields keep the values they have.
void SelectDefaults(Dc& dc) {
  const StockObjects& s = Stock();
  dc.state.pen = s.objects[BLACK_PEN];
  dc.state.brush = s.objects[WHITE_BRUSH];
  dc.state.font = s.objects[SYSTEM_FONT];
  if (dc.kind == Dc::Kind::Memory) dc.state.bitmap = s.bitmap;
}

void ReleaseDcObjects(Dc& dc) {
  auto release = [&](HGDIOBJ h) {
    // The stock bitmap can sit in many DCs at once, so it has no single owner and its mark is left
    // alone here and in SelectObject and RestoreDC.
    if (h == Stock().bitmap) return;
    if (auto b = ResolveBitmap(h)) b->selectedInto = nullptr;
  };
  release(dc.state.bitmap);
  for (auto& saved : dc.saved) release(saved.bitmap);
}

// Finds the surface the DC draws on at this moment. If the bitmap handle does not resolve, or a
// window DC has no window, the target comes back as constructed, so callers check surface.Valid()
// where it matters.
Target Dc::CurrentTarget() const {
  Target t;
  if (kind == Kind::Memory) {
    if (auto b = ResolveBitmap(state.bitmap)) {
      // The hold is taken before the view and travels inside the Target, so it lasts as long as
      // the caller keeps using the surface.
      t.hold = HoldDib(b);
      t.surface = b->View();
      t.visible = Region(t.surface.Bounds());
    }
  } else if (kind == Kind::Window && window) {
    WindowTarget(&t);
  }
  return t;
}

// Intersects the target's visible area with the paint region and the selected clip; whichever of
// the two is unset sets no limit. Both are in device coordinates and are moved by the target's
// origin first: with origin (8, 30), a clip of {0, 0, 100, 50} becomes {8, 30, 108, 80}. The
// result is in surface coordinates.
Region Dc::Clip(const Target& t) const {
  Region clip = t.visible;
  auto withDevice = [&](const Region& device) {
    // Offset changes a region in place, so a copy is moved and the DC's own region stays as it
    // was.
    Region r = device;
    r.Offset(t.originX, t.originY);
    clip = Region::Combine(clip, r, Region::Op::And);
  };
  if (paintRegion) withDevice(*paintRegion);
  if (state.clip) withDevice(*state.clip);
  return clip;
}

// Combines a brush with the DC as it stands at drawing time, working on a copy so that the shared
// brush object is not changed.
raster::Pattern PatternOf(const Dc& dc, const Brush& brush, const Target& t) {
  raster::Pattern p = brush.pattern;
  if (brush.dcBrush) p.color = raster::PixelFromColor(dc.state.dcBrushColor);
  if (p.kind == raster::Pattern::Kind::Hatch) {
    // The background belongs to the DC, not the brush, so one hatch brush draws differently after
    // SetBkColor or SetBkMode.
    p.back = raster::PixelFromColor(dc.state.bkColor);
    p.transparentBack = dc.state.bkMode == TRANSPARENT;
  }
  // The brush origin is relative to the DC, and adding the target's origin gives surface
  // coordinates: (2, 3) with a target at (8, 30) becomes (10, 33).
  POINT origin = {dc.state.brushOrg.x + t.originX, dc.state.brushOrg.y + t.originY};
  p.originX = origin.x;
  p.originY = origin.y;
  return p;
}

// Combines a pen with the DC's raster operation and background. The pen style is not examined, so
// a PS_NULL pen yields an ordinary one-pixel stroke and has to be recognised from logpen by the
// code that draws.
raster::Stroke StrokeOf(const Dc& dc, const Pen& pen) {
  raster::Stroke s;
  s.pixel = raster::PixelFromColor(pen.dcPen ? dc.state.dcPenColor : pen.logpen.lopnColor);
  s.width = std::max<int>(1, pen.logpen.lopnWidth.x);
  s.rop2 = dc.state.rop2;
  s.dashes = pen.dashes;
  s.back = raster::PixelFromColor(dc.state.bkColor);
  // Gaps are filled with the background colour only in OPAQUE mode, and only for pens that have
  // gaps.
  s.opaqueGaps = dc.state.bkMode == OPAQUE && !pen.dashes.empty();
  return s;
}

// Falls back to the system font when the selected handle no longer resolves to a font, for
// instance after it was deleted.
std::shared_ptr<raster::Font> FontOf(const Dc& dc) {
  if (auto f = Resolve<FontObject>(dc.state.font)) return f->font;
  return Resolve<FontObject>(Stock().objects[SYSTEM_FONT])->font;
}

// Returns a copy. An empty region is a legal result, so failure is reported through ok and not
// through the region.
Region RegionOf(HRGN hrgn, bool* ok) {
  auto r = ResolveRegion(hrgn);
  *ok = r != nullptr;
  return r ? r->region : Region();
}

}  // namespace qvplat::gdi

using namespace qvplat;
using namespace qvplat::gdi;

extern "C" {

HPEN WINAPI CreatePen(int style, int width, COLORREF color) {
  // The range takes in PS_USERSTYLE, which ExtCreatePen passes through here.
  if ((style & PS_STYLE_MASK) > PS_ALTERNATE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return MakePen(style, width, color);
}

HPEN WINAPI CreatePenIndirect(const LOGPEN* lp) {
  if (!lp) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

// Builds an ordinary pen through CreatePen and then adds the extended data to it. Of the LOGBRUSH
// only the colour is used.
HPEN WINAPI ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* lb, DWORD count, const DWORD* dashes) {
  // A user style names its dashes and gaps (at most 16, not all zero);
  // no other style takes any.
  const bool user = (style & PS_STYLE_MASK) == PS_USERSTYLE;
  // The order of the tests matters: count and the pointer are checked before all_of reads the
  // array. Two dashes of {0, 0} are refused, while {0, 4} passes.
  if (!lb || (user && (count == 0 || count > 16 || dashes == nullptr ||
                       std::all_of(dashes, dashes + count, [](DWORD d) { return d == 0; }))) ||
      (!user && (count != 0 || dashes != nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HPEN pen = CreatePen(static_cast<int>(style & PS_STYLE_MASK), static_cast<int>(width), lb->lbColor);
  // A printer DC draws geometric pens with their end caps and joins.
  if (auto made = Resolve<Pen>(pen)) {
    // CreatePen saw only the masked style, so the full value with its type, cap and join bits is
    // stored here. The handle refers to this same object, which is why the change reaches later
    // users of the pen.
    made->extStyle = style;
    if (user) made->userStyle.assign(dashes, dashes + count);
  }
  return pen;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) { return MakeBrush(LOGBRUSH{BS_SOLID, color & 0xFFFFFF, 0}); }

HBRUSH WINAPI CreateHatchBrush(int hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return MakeBrush(LOGBRUSH{BS_HATCHED, color & 0xFFFFFF, static_cast<ULONG_PTR>(hatch)});
}

// Copies the bitmap's pixels into the brush, so later drawing into the bitmap does not change the
// brush. The handle kept in logbrush is for Describe only.
HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm) {
  auto bitmap = ResolveBitmap(hbm);
  if (!bitmap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto brush = std::make_shared<Brush>();
  brush->logbrush = {BS_PATTERN, 0, reinterpret_cast<ULONG_PTR>(hbm)};
  brush->pattern.kind = raster::Pattern::Kind::Image;
  brush->monochrome = bitmap->bitsPerPixel == 1;
  // Must stay in scope until the rows below have been copied, since they are read through the
  // view.
  auto hold = HoldDib(bitmap);
  raster::Surface v = bitmap->View();
  brush->pattern.imageWidth = v.width;
  brush->pattern.imageHeight = v.height;
  // Rows are appended one after another without padding, whatever the surface's row spacing, so
  // pixel (x, y) ends up at index y * imageWidth + x. A 4 x 2 bitmap gives 8 entries.
  for (int y = 0; y < v.height; ++y) brush->pattern.image.insert(brush->pattern.image.end(), v.Row(y), v.Row(y) + v.width);
  return reinterpret_cast<HBRUSH>(RegisterHandle(brush));
}

// lbHatch has two meanings here: a hatch index for BS_HATCHED and a bitmap handle for BS_PATTERN.
// BS_NULL returns the shared stock handle instead of a new object.
HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_NULL: return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED: return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return MakeFont(*lf);
}

HFONT WINAPI CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charset, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  // The flags are compared with 0 before they are narrowed; a plain cast to BYTE would turn 0x100
  // into 0 and lose the flag.
  lf.lfItalic = static_cast<BYTE>(italic != 0);
  lf.lfUnderline = static_cast<BYTE>(underline != 0);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
  lf.lfCharSet = static_cast<BYTE>(charset);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  if (face) {
    std::u16string name(face);
    std::copy_n(name.data(), std::min<size_t>(name.size(), LF_FACESIZE - 1), lf.lfFaceName);
  }
  return MakeFont(lf);
}

// The palette comes from StockPalette and not from the table. An index outside the table, or 9,
// which names no stock object, returns null without setting an error.
HGDIOBJ WINAPI GetStockObject(int i) {
  if (i == DEFAULT_PALETTE) return StockPalette();
  if (i < 0 || i >= 20 || i == 9) return nullptr;
  return Stock().objects[i];
}

// Finds the object's type by trying casts in turn, stores the handle in the matching slot and
// returns the one it replaces, so that the caller can select it back later. Regions and bitmaps
// follow rules of their own.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  auto dc = ResolveDc(hdc);
  if (!dc) return nullptr;
  auto object = ResolveHandle(h);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  DcState& s = dc->state;
  HGDIOBJ previous = nullptr;
  if (std::dynamic_pointer_cast<Pen>(object)) {
    previous = s.pen;
    s.pen = h;
  } else if (std::dynamic_pointer_cast<Brush>(object)) {
    previous = s.brush;
    s.brush = h;
  } else if (std::dynamic_pointer_cast<FontObject>(object)) {
    previous = s.font;
    s.font = h;
  } else if (auto region = std::dynamic_pointer_cast<RegionObject>(object)) {
    // The region is copied, so changing or deleting it later leaves the clip alone. There is no
    // previous handle to give back; the return value is the complexity code cast to a handle.
    s.clip = region->region;
    return reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(Complexity(region->region)));
  } else if (auto bitmap = std::dynamic_pointer_cast<GdiBitmap>(object)) {
    if (dc->kind != Dc::Kind::Memory) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    const bool stockBitmap = h == Stock().bitmap;
    // Selecting a bitmap again into the DC that already holds it is allowed.
    if (!stockBitmap && bitmap->selectedInto && bitmap->selectedInto != hdc) {
      return nullptr;  // a bitmap is selected into one DC at a time
    }
    previous = s.bitmap;
    // The old mark is cleared before the new one is set. When the same bitmap is selected again,
    // the reverse order would leave it with no owner although it is still selected.
    if (auto old = ResolveBitmap(previous); old && previous != Stock().bitmap) old->selectedInto = nullptr;
    s.bitmap = h;
    if (!stockBitmap) bitmap->selectedInto = hdc;
  } else {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return previous;
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  auto dc = ResolveDc(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN: return dc->state.pen;
    case OBJ_BRUSH: return dc->state.brush;
    case OBJ_FONT: return dc->state.font;
    case OBJ_BITMAP: return dc->state.bitmap;
    // A null palette in the state means that none was selected, so the stock palette is reported.
    case OBJ_PAL: return dc->state.palette ? dc->state.palette : StockPalette();
    default: return nullptr;
  }
}

// A handle that does not resolve gives a null object; every cast of null is null, so it falls
// through to the error at the end.
DWORD WINAPI GetObjectType(HGDIOBJ h) {
  auto object = ResolveHandle(h);
  if (std::dynamic_pointer_cast<Pen>(object)) return OBJ_PEN;
  if (std::dynamic_pointer_cast<Brush>(object)) return OBJ_BRUSH;
  if (std::dynamic_pointer_cast<FontObject>(object)) return OBJ_FONT;
  if (std::dynamic_pointer_cast<GdiBitmap>(object)) return OBJ_BITMAP;
  if (std::dynamic_pointer_cast<RegionObject>(object)) return OBJ_REGION;
  if (std::dynamic_pointer_cast<Palette>(object)) return OBJ_PAL;
  if (auto dc = std::dynamic_pointer_cast<Dc>(object)) return dc->kind == Dc::Kind::Memory ? OBJ_MEMDC : OBJ_DC;
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

// Expects the enclosing function's handle parameter to be called hdc, and declares dcvar in that
// function's scope. It expands to two statements, so it cannot be the body of an if without
// braces.
#define QV_DC_OR(dcvar, fail)   \
  auto dcvar = ResolveDc(hdc);  \
  if (!dcvar) return fail

COLORREF WINAPI SetDCBrushColor(HDC hdc, COLORREF color) {
  QV_DC_OR(dc, CLR_INVALID);
  // Stores the new colour and returns the old one in one step. The high byte of a COLORREF is
  // dropped, so only the 24 colour bits are kept.
  return std::exchange(dc->state.dcBrushColor, color & 0xFFFFFF);
}
COLORREF WINAPI SetDCPenColor(HDC hdc, COLORREF color) {
  QV_DC_OR(dc, CLR_INVALID);
  return std::exchange(dc->state.dcPenColor, color & 0xFFFFFF);
}
COLORREF WINAPI GetDCBrushColor(HDC hdc) {
  QV_DC_OR(dc, CLR_INVALID);
  return dc->state.dcBrushColor;
}

// Returns the number of saved states after the push, which is this state's level counted from 1
// and can be handed to RestoreDC.
int WINAPI SaveDC(HDC hdc) {
  QV_DC_OR(dc, 0);
  dc->saved.push_back(dc->state);
  return static_cast<int>(dc->saved.size());
}

// A positive n is an absolute level, a negative one counts back from the newest. With 3 states
// saved, -1 means level 3 and -3 means level 1, while 0 and -4 are refused.
BOOL WINAPI RestoreDC(HDC hdc, int n) {
  QV_DC_OR(dc, FALSE);
  const int count = static_cast<int>(dc->saved.size());
  const int level = n < 0 ? count + n + 1 : n;
  if (level < 1 || level > count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HGDIOBJ oldBitmap = dc->state.bitmap;
  // The state is copied out before the resize destroys its entry. Restoring level 2 of 3 takes
  // saved[1] and keeps one entry, so level 3 is discarded as well.
  dc->state = dc->saved[static_cast<size_t>(level - 1)];
  dc->saved.resize(static_cast<size_t>(level - 1));
  // The copied state changes the bitmap handle but not the marks on the bitmaps themselves, so
  // these are moved by hand: the one going out is released and the one coming back is claimed for
  // this DC.
  if (oldBitmap != dc->state.bitmap) {
    if (auto b = ResolveBitmap(oldBitmap); b && oldBitmap != Stock().bitmap) b->selectedInto = nullptr;
    if (auto b = ResolveBitmap(dc->state.bitmap); b && dc->state.bitmap != Stock().bitmap) b->selectedInto = hdc;
  }
  return TRUE;
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF c) {
  QV_DC_OR(dc, CLR_INVALID);
  return std::exchange(dc->state.textColor, c & 0xFFFFFF);
}
COLORREF WINAPI GetTextColor(HDC hdc) {
  QV_DC_OR(dc, CLR_INVALID);
  return dc->state.textColor;
}
COLORREF WINAPI SetBkColor(HDC hdc, COLORREF c) {
  QV_DC_OR(dc, CLR_INVALID);
  return std::exchange(dc->state.bkColor, c & 0xFFFFFF);
}
COLORREF WINAPI GetBkColor(HDC hdc) {
  QV_DC_OR(dc, CLR_INVALID);
  return dc->state.bkColor;
}
int WINAPI SetBkMode(HDC hdc, int mode) {
  QV_DC_OR(dc, 0);
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(dc->state.bkMode, mode);
}
int WINAPI GetBkMode(HDC hdc) {
  QV_DC_OR(dc, 0);
  return dc->state.bkMode;
}
int WINAPI SetROP2(HDC hdc, int rop2) {
  QV_DC_OR(dc, 0);
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(dc->state.rop2, rop2);
}
int WINAPI GetROP2(HDC hdc) {
  QV_DC_OR(dc, 0);
  return dc->state.rop2;
}
UINT WINAPI SetTextAlign(HDC hdc, UINT align) {
  auto dc = ResolveDc(hdc);
  // 0 is a valid alignment (left and top), so failure needs a value of its own.
  if (!dc) return 0xFFFFFFFFu;  // GDI_ERROR
  return std::exchange(dc->state.textAlign, align);
}
UINT WINAPI GetTextAlign(HDC hdc) {
  auto dc = ResolveDc(hdc);
  if (!dc) return 0xFFFFFFFFu;
  return dc->state.textAlign;
}
int WINAPI SetPolyFillMode(HDC hdc, int mode) {
  QV_DC_OR(dc, 0);
  if (mode != ALTERNATE && mode != WINDING) return 0;
  return std::exchange(dc->state.polyFill, mode);
}
int WINAPI SetStretchBltMode(HDC hdc, int mode) {
  QV_DC_OR(dc, 0);
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return std::exchange(dc->state.stretchMode, mode);
}
int WINAPI GetStretchBltMode(HDC hdc) {
  QV_DC_OR(dc, 0);
  return dc->state.stretchMode;
}
int WINAPI SetMapMode(HDC hdc, int mode) {
  QV_DC_OR(dc, 0);
  if (mode != MM_TEXT) {  // only device units are drawn in
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  return std::exchange(dc->state.mapMode, mode);
}
int WINAPI GetMapMode(HDC hdc) {
  QV_DC_OR(dc, 0);
  return dc->state.mapMode;
}
int WINAPI SetGraphicsMode(HDC hdc, int mode) {
  QV_DC_OR(dc, 0);
  if (mode != GM_COMPATIBLE && mode != GM_ADVANCED) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(dc->state.graphicsMode, mode);
}
int WINAPI SetTextCharacterExtra(HDC hdc, int extra) {
  auto dc = ResolveDc(hdc);
  // Any ordinary spacing, 0 included, may be the previous value, so failure is reported as the
  // lowest int.
  if (!dc) return static_cast<int>(0x80000000u);
  return std::exchange(dc->state.charExtra, extra);
}

// One body for the viewport, window and brush origins, with the field chosen by member pointer.
// The old value is handed out before it is overwritten. With offset set, x and y are added to it:
// (5, 5) moved by (3, -2) becomes (8, 3).
static BOOL SetPoint(HDC hdc, POINT DcState::*field, int x, int y, LPPOINT old, bool offset) {
  QV_DC_OR(dc, FALSE);
  POINT& p = dc->state.*field;
  if (old) *old = p;
  p = offset ? POINT{p.x + x, p.y + y} : POINT{x, y};
  return TRUE;
}
static BOOL GetPoint(HDC hdc, POINT DcState::*field, LPPOINT out) {
  QV_DC_OR(dc, FALSE);
  if (!out) return FALSE;
  *out = dc->state.*field;
  return TRUE;
}

BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  return SetPoint(hdc, &DcState::viewportOrg, x, y, old, false);
}
BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT p) { return GetPoint(hdc, &DcState::viewportOrg, p); }
BOOL WINAPI OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  return SetPoint(hdc, &DcState::viewportOrg, x, y, old, true);
}
BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  return SetPoint(hdc, &DcState::windowOrg, x, y, old, false);
}
BOOL WINAPI GetWindowOrgEx(HDC hdc, LPPOINT p) { return GetPoint(hdc, &DcState::windowOrg, p); }
BOOL WINAPI OffsetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  return SetPoint(hdc, &DcState::windowOrg, x, y, old, true);
}
BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  return SetPoint(hdc, &DcState::brushOrg, x, y, old, false);
}
BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT p) { return GetPoint(hdc, &DcState::pos, p); }

// Converts the points in place. A null array or a count of 0 or less changes nothing and still
// succeeds, provided the DC is valid.
BOOL WINAPI LPtoDP(HDC hdc, LPPOINT pts, int c) {
  QV_DC_OR(dc, FALSE);
  for (int i = 0; pts && i < c; ++i) pts[i] = WorldToDevice(*dc, pts[i]);
  return TRUE;
}
BOOL WINAPI DPtoLP(HDC hdc, LPPOINT pts, int c) {
  QV_DC_OR(dc, FALSE);
  for (int i = 0; pts && i < c; ++i) pts[i] = DeviceToWorld(*dc, pts[i]);
  return TRUE;
}

// -- Regions
HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) {
  return MakeRegion(Region(ToRect(RECT{x1, y1, x2, y2})));
}
HRGN WINAPI CreateRectRgnIndirect(const RECT* r) {
  if (!r) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(r->left, r->top, r->right, r->bottom);
}
HRGN WINAPI CreateEllipticRgn(int x1, int y1, int x2, int y2) {
  return MakeRegion(raster::EllipseRegion(ToRect(RECT{x1, y1, x2, y2})));
}
HRGN WINAPI CreateEllipticRgnIndirect(const RECT* r) {
  if (!r) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateEllipticRgn(r->left, r->top, r->right, r->bottom);
}
HRGN WINAPI CreateRoundRectRgn(int x1, int y1, int x2, int y2, int w, int h) {
  return MakeRegion(raster::RoundRectRegion(ToRect(RECT{x1, y1, x2, y2}), w, h));
}
// Zero points are accepted and passed on as an empty list; a negative count or an unknown fill
// mode is refused.
HRGN WINAPI CreatePolygonRgn(const POINT* pts, int n, int mode) {
  if (!pts || n < 0 || (mode != ALTERNATE && mode != WINDING)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<raster::Point> points;
  for (int i = 0; i < n; ++i) points.push_back({pts[i].x, pts[i].y});
  return MakeRegion(raster::PolygonRegion(points, mode == WINDING ? raster::FillRule::Winding : raster::FillRule::EvenOdd));
}

// Writes into an existing region, so dst must already be a valid handle. RGN_COPY returns before b
// is resolved, so b may be null in that mode.
int WINAPI CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  auto d = ResolveRegion(dst);
  auto ra = ResolveRegion(a);
  if (!d || !ra) return ERROR;
  if (mode == RGN_COPY) {
    d->region = ra->region;
    return Complexity(d->region);
  }
  auto rb = ResolveRegion(b);
  if (!rb || mode < RGN_AND || mode > RGN_DIFF) return ERROR;
  // The order follows the constants RGN_AND (1) to RGN_DIFF (4), so mode - 1 is the index: RGN_OR,
  // 2, picks ops[1]. The range check above must stay in front of it.
  static const Region::Op ops[] = {Region::Op::And, Region::Op::Or, Region::Op::Xor, Region::Op::Diff};
  // Combine returns a new region that is assigned afterwards, so dst may be the same handle as a
  // or b.
  d->region = Region::Combine(ra->region, rb->region, ops[mode - 1]);
  return Complexity(d->region);
}

BOOL WINAPI SetRectRgn(HRGN h, int l, int t, int r, int b) {
  auto rg = ResolveRegion(h);
  if (!rg) return FALSE;
  rg->region = Region(ToRect(RECT{l, t, r, b}));
  return TRUE;
}
int WINAPI OffsetRgn(HRGN h, int x, int y) {
  auto rg = ResolveRegion(h);
  if (!rg) return ERROR;
  rg->region.Offset(x, y);
  return Complexity(rg->region);
}
int WINAPI GetRgnBox(HRGN h, LPRECT out) {
  auto rg = ResolveRegion(h);
  if (!rg || !out) return ERROR;
  raster::Rect b = rg->region.Bounds();
  *out = {b.left, b.top, b.right, b.bottom};
  return Complexity(rg->region);
}
BOOL WINAPI PtInRegion(HRGN h, int x, int y) {
  auto rg = ResolveRegion(h);
  return rg && rg->region.Contains(x, y);
}
BOOL WINAPI RectInRegion(HRGN h, const RECT* r) {
  auto rg = ResolveRegion(h);
  return rg && r && rg->region.Intersects(ToRect(*r));
}
BOOL WINAPI EqualRgn(HRGN a, HRGN b) {
  auto ra = ResolveRegion(a), rb = ResolveRegion(b);
  // ERROR is 0, so a bad handle reads as FALSE.
  if (!ra || !rb) return ERROR;
  return ra->region == rb->region;
}

// Changes the DC's clip, with the region taken in device coordinates and copied. A null region
// removes the clip and is accepted only with RGN_COPY.
int WINAPI ExtSelectClipRgn(HDC hdc, HRGN h, int mode) {
  QV_DC_OR(dc, ERROR);
  DcState& s = dc->state;
  if (!h) {
    if (mode != RGN_COPY) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return ERROR;
    }
    s.clip.reset();
  } else {
    auto rg = ResolveRegion(h);
    if (!rg) return ERROR;
    if (mode == RGN_COPY || !s.clip) {
      if (mode == RGN_COPY || mode == RGN_AND || mode == RGN_OR)
        s.clip = rg->region;
      else if (mode == RGN_DIFF || mode == RGN_XOR) {
        // Against "no clip" (the whole device).
        Target t = dc->CurrentTarget();
        // A very large rectangle stands for the unlimited device. Its width, 0x8000000, still fits
        // in an int, with room to shift it by an origin.
        Region all(raster::Rect{-0x4000000, -0x4000000, 0x4000000, 0x4000000});
        s.clip = Region::Combine(all, rg->region, mode == RGN_DIFF ? Region::Op::Diff : Region::Op::Xor);
      } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
      }
    } else {
      static const Region::Op ops[] = {Region::Op::And, Region::Op::Or, Region::Op::Xor, Region::Op::Diff};
      if (mode < RGN_AND || mode > RGN_DIFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
      }
      s.clip = Region::Combine(*s.clip, rg->region, ops[mode - 1]);
    }
  }
  Target t = dc->CurrentTarget();
  // Reports the clip that is really in force, visible area and paint region included. When there
  // is no surface and that result is empty, the DC's own clip is reported instead, or an empty
  // region if it has none.
  return Complexity(dc->Clip(t).Empty() && !t.surface.Valid() ? (s.clip ? *s.clip : Region()) : dc->Clip(t));
}

int WINAPI SelectClipRgn(HDC hdc, HRGN h) { return ExtSelectClipRgn(hdc, h, RGN_COPY); }

// Shared by IntersectClipRect and ExcludeClipRect. The corners are converted from logical to
// device coordinates first, and ToRect then puts them in order.
static int ClipWithRect(HDC hdc, int l, int t, int r, int b, bool exclude) {
  QV_DC_OR(dc, ERROR);
  POINT a = dc->ToDevice({l, t}), z = dc->ToDevice({r, b});
  Region rect(ToRect(RECT{a.x, a.y, z.x, z.y}));
  DcState& s = dc->state;
  if (!s.clip) {
    Target tg = dc->CurrentTarget();
    // With no clip set there is nothing to cut from, so the whole surface is used, written in
    // device coordinates. A 200 x 100 surface with origin (8, 30) gives {-8, -30, 192, 70}, which
    // Dc::Clip shifts back to {0, 0, 200, 100}.
    raster::Rect whole = tg.surface.Valid()
                             ? raster::Rect{-tg.originX, -tg.originY, tg.surface.width - tg.originX, tg.surface.height - tg.originY}
                             : raster::Rect{-0x4000000, -0x4000000, 0x4000000, 0x4000000};
    s.clip = Region(whole);
  }
  s.clip = Region::Combine(*s.clip, rect, exclude ? Region::Op::Diff : Region::Op::And);
  return Complexity(*s.clip);
}

int WINAPI IntersectClipRect(HDC hdc, int l, int t, int r, int b) { return ClipWithRect(hdc, l, t, r, b, false); }
int WINAPI ExcludeClipRect(HDC hdc, int l, int t, int r, int b) { return ClipWithRect(hdc, l, t, r, b, true); }

int WINAPI GetClipBox(HDC hdc, LPRECT out) {
  QV_DC_OR(dc, ERROR);
  if (!out) return ERROR;
  Target t = dc->CurrentTarget();
  Region clip = dc->Clip(t);
  // Dc::Clip works in surface coordinates, so the origin is taken off again to get back to device
  // coordinates.
  clip.Offset(-t.originX, -t.originY);
  raster::Rect b = clip.Bounds();
  // Back to logical coordinates.
  const DcState& s = dc->state;
  // Going from device to logical subtracts the viewport origin and adds the window origin. With
  // the viewport at 10 and the window at 0, device x 0 is reported as -10.
  const int dx = s.windowOrg.x - s.viewportOrg.x, dy = s.windowOrg.y - s.viewportOrg.y;
  *out = {b.left + dx, b.top + dy, b.right + dx, b.bottom + dy};
  return Complexity(clip);
}

// Returns 1 with the clip copied into h, 0 with h left unchanged when no clip is set, and -1 for a
// bad handle. Only the selected clip counts here, not the paint region or the visible area.
int WINAPI GetClipRgn(HDC hdc, HRGN h) {
  QV_DC_OR(dc, -1);
  auto rg = ResolveRegion(h);
  if (!rg) return -1;
  if (!dc->state.clip) return 0;
  rg->region = *dc->state.clip;
  return 1;
}

BOOL WINAPI PtVisible(HDC hdc, int x, int y) {
  QV_DC_OR(dc, -1);
  Target t = dc->CurrentTarget();
  // The point is logical while Dc::Clip is in surface coordinates, so it has to be converted with
  // the same target before the test.
  raster::Point p = dc->ToSurface(t, x, y);
  return dc->Clip(t).Contains(p.x, p.y);
}

BOOL WINAPI RectVisible(HDC hdc, const RECT* r) {
  QV_DC_OR(dc, FALSE);
  if (!r) return FALSE;
  Target t = dc->CurrentTarget();
  return dc->Clip(t).Intersects(dc->ToSurface(t, *r));
}

}  // extern "C"
