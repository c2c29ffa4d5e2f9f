// GDI's objects (pens, brushes, fonts, regions) and device contexts over the
// raster core, shared by the drawing calls and USER's painting (the interface
// GDI offers the window system).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "gdi/resources_gdi.h"
#include "raster/raster.h"
#include "win/gdi.h"
#include "win/gdi_paths.h"
#include "win/window.h"

namespace qvplat::gdi {

// What GetDeviceCaps answers of a DC's device.
struct DeviceCapsInfo {
  int technology = DT_RASDISPLAY;
  int dpiX = 96;
  int dpiY = 96;
  int width = 0;  // printable area in pixels
  int height = 0;
  int widthMm = 0;
  int heightMm = 0;
  int physicalWidth = 0;  // printers: the paper in pixels
  int physicalHeight = 0;
  int bitsPixel = 32;  // the screen is true colour; printers here are monochrome rasters
  int offsetX = 0;     // printers: the unprintable margin in pixels
  int offsetY = 0;
};
DeviceCapsInfo ScreenCaps();
// The screen of the display the process's windows show on, once the window
// system has opened one: it is the screen's size from then on.
void SetDisplayScreenSize(int width, int height);

class Pen : public GdiObject {
 public:
  LOGPEN logpen{};
  std::vector<uint8_t> dashes;
  DWORD extStyle = 0;  // ExtCreatePen's whole style (type, end cap, join)
  std::vector<DWORD> userStyle;  // PS_USERSTYLE's dashes and gaps
  bool dcPen = false;  // DC_PEN: the colour is the DC's
  int Describe(int size, void* out) const override;
};

class Brush : public GdiObject {
 public:
  LOGBRUSH logbrush{};
  raster::Pattern pattern;  // colours for Solid and Hatch; the picture for Image
  bool dcBrush = false;
  bool monochrome = false;  // a pattern of a 1-bit bitmap: the DC's text and background colours
  int Describe(int size, void* out) const override;
};

class FontObject : public GdiObject {
 public:
  LOGFONTW logfont{};
  std::shared_ptr<raster::Font> font;  // opened when made
  int Describe(int size, void* out) const override;
};

class Palette : public GdiObject {
 public:
  std::vector<PALETTEENTRY> entries;
  mutable std::mutex lock;
  // GetObjectW answers the number of entries in a WORD.
  int Describe(int size, void* out) const override;
};
// DEFAULT_PALETTE: the 20 reserved colours.
HGDIOBJ StockPalette();

class RegionObject : public GdiObject {
 public:
  raster::Region region;
  int Describe(int size, void* out) const override;
};

// Where a DC's drawing lands: a surface, the DC's origin on it, and the
// pixels it may touch (surface coordinates).
struct Target {
  raster::Surface surface;
  std::shared_ptr<void> hold;  // a DIB section's pixels kept current (HoldDib)
  int originX = 0, originY = 0;
  raster::Region visible;
};

struct DcState {
  HGDIOBJ pen = nullptr, brush = nullptr, font = nullptr, bitmap = nullptr, palette = nullptr;
  COLORREF textColor = 0, bkColor = 0xFFFFFF, dcBrushColor = 0xFFFFFF, dcPenColor = 0;
  int bkMode = OPAQUE, rop2 = R2_COPYPEN, polyFill = ALTERNATE, stretchMode = BLACKONWHITE, mapMode = MM_TEXT;
  UINT textAlign = 0;
  int charExtra = 0;
  POINT pos{0, 0}, viewportOrg{0, 0}, windowOrg{0, 0}, brushOrg{0, 0};
  std::optional<raster::Region> clip;  // device coordinates
  int graphicsMode = GM_COMPATIBLE;
  XFORM world{1, 0, 0, 1, 0, 0};  // logical to page units; only GM_ADVANCED changes it
};

// A DC's path: device-coordinate points with their PT_* types, being
// recorded between BeginPath and EndPath (open) or closed and ready to be
// painted or read.
struct DcPath {
  bool open = true;
  std::vector<POINT> points;
  std::vector<BYTE> types;
  bool figureStarted = false;  // a move-to has started the current figure
};

class Dc : public KernelObject {
 public:
  // Info: CreateICW's information context, a device's capabilities without pixels.
  enum class Kind { Window, Printer, Memory, Info };
  Dc(Kind kind, DeviceCapsInfo caps) : kind(kind), caps(caps) {}
  const Kind kind;
  DeviceCapsInfo caps;  // a printer DC's change with ResetDCW
  HWND window = nullptr;     // Window: the window drawn into
  bool wholeWindow = false;  // GetWindowDC: the non-client area too
  std::optional<raster::Region> paintRegion;  // BeginPaint: the update region, DC device coordinates
  bool fromBeginPaint = false;
  DcState state;
  std::vector<DcState> saved;
  std::optional<DcPath> path;

  // The target of drawing now; an invalid surface where nothing is drawn.
  Target CurrentTarget() const;
  // A window's DC: where the window's pixels are now. The window system
  // makes window DCs of its own kind that answer this; GDI knows no windows.
  virtual bool WindowTarget(Target*) const { return false; }
  // Device coordinates (of this DC) of a logical point.
  POINT ToDevice(POINT p) const {
    return {p.x - state.windowOrg.x + state.viewportOrg.x, p.y - state.windowOrg.y + state.viewportOrg.y};
  }
  // The surface point of a logical point, for a target.
  raster::Point ToSurface(const Target& t, int x, int y) const {
    POINT d = ToDevice({x, y});
    return {d.x + t.originX, d.y + t.originY};
  }
  raster::Rect ToSurface(const Target& t, const RECT& r) const {
    raster::Point a = ToSurface(t, r.left, r.top), b = ToSurface(t, r.right, r.bottom);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  }
  // The clip in surface coordinates: visible pixels, the DC's clip, the paint region.
  raster::Region Clip(const Target& t) const;
};

std::shared_ptr<Dc> ResolveDc(HDC hdc);
HDC RegisterDc(std::shared_ptr<Dc> dc);
void SelectDefaults(Dc& dc);
// Lets go of what the DC holds (its bitmap) before it goes.
void ReleaseDcObjects(Dc& dc);

template <class T>
std::shared_ptr<T> Resolve(HGDIOBJ h) {
  return std::dynamic_pointer_cast<T>(ResolveHandle(h));
}
std::shared_ptr<GdiBitmap> ResolveBitmap(HGDIOBJ h);

// The pattern of a brush for a DC (the DC's brush colour for DC_BRUSH, the
// brush origin), and a pen's stroke.
raster::Pattern PatternOf(const Dc& dc, const Brush& brush, const Target& t);
raster::Stroke StrokeOf(const Dc& dc, const Pen& pen);
// The font selected into a DC (the system font when none).
std::shared_ptr<raster::Font> FontOf(const Dc& dc);
raster::Region RegionOf(HRGN hrgn, bool* ok);

// Logical to device coordinates with the world transform (LPtoDP), and back.
POINT WorldToDevice(const Dc& dc, POINT p);
POINT DeviceToWorld(const Dc& dc, POINT p);
// While a path bracket is open the drawing calls add to the path instead of
// drawing (logical coordinates in, the current position kept); each answers
// false when the DC records no path.
bool PathRecording(const Dc& dc);
bool PathMoveTo(Dc& dc, POINT p);
bool PathLineTo(Dc& dc, POINT p);
bool PathRectangle(Dc& dc, int l, int t, int r, int b);
bool PathEllipse(Dc& dc, int l, int t, int r, int b);
// The text's glyph outlines at (x, y) by the DC's font and text alignment.
bool PathText(Dc& dc, int x, int y, std::u16string_view text);

// Fills a rectangle (logical coordinates) with a brush; FillRect's body.
bool FillWithBrush(HDC hdc, const RECT& r, HBRUSH brush);

}  // namespace qvplat::gdi
