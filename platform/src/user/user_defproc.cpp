// DefWindowProcW and the classic non-client area: frame, caption with its
// buttons, client edges and the window's own scroll bars; the screenshot of
// a window.
#include <algorithm>
#include <cstring>
#include <utility>

#include "gdi/gdi.h"
#include "display.h"
#include "internal/window.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "windows.h"
#include "qvplat/guard.h"

namespace qvplat::user {
namespace {

// Parts the window does not have keep empty rectangles. Painting and hit testing rely on this: an
// empty rectangle is skipped when drawing and contains no point.
struct Frame {
  RECT window;   // window coordinates (0, 0 at the top-left corner)
  int border = 0;     // frame thickness
  int edge = 0;       // client edge thickness
  RECT caption{};     // empty without a caption
  RECT menuBar{};     // below the caption; empty without a menu
  RECT vscroll{}, hscroll{};
};

// Works from the outside in, with `top` moving down past frame, caption and menu bar. Painting,
// hit testing and WM_NCCALCSIZE all use this result, so a change here moves all three together.
// The callers hold Lock() while it reads the window.
Frame Measure(const Window& w) {
  Frame f;
  f.window = {0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
  // The first match wins, so a sizing frame takes precedence over a dialog frame, and that over a
  // thin border.
  if (w.style & WS_THICKFRAME)
    f.border = GetSystemMetrics(SM_CXFRAME);
  else if ((w.style & WS_DLGFRAME) || (w.exStyle & WS_EX_DLGMODALFRAME))
    f.border = GetSystemMetrics(SM_CXDLGFRAME);
  else if (w.style & WS_BORDER)
    f.border = 1;
  if (w.exStyle & WS_EX_CLIENTEDGE) f.edge = 2;
  else if (w.exStyle & WS_EX_STATICEDGE) f.edge = 1;
  int top = f.border;
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Testing for a nonzero result would
  // give a caption to a window that has just a border.
  if ((w.style & WS_CAPTION) == WS_CAPTION) {
    const int h = (w.exStyle & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
    // The rectangle is one pixel shorter than the metric, leaving a row for the separator line.
    // With a frame of 4 and a caption metric of 19, it spans rows 4 to 21, row 22 is the line, and
    // `top` becomes 23.
    f.caption = {f.border, f.border, f.window.right - f.border, f.border + h - 1};
    top += h;
  }
  // Child windows get no menu bar; in Win32 the menu argument of a child's creation is its control
  // identifier.
  if (w.menu && !(w.style & WS_CHILD)) {
    f.menuBar = {f.border, top, f.window.right - f.border, top + MenuBarHeight()};
    top += MenuBarHeight();
  }
  const int in = f.border + f.edge;
  const RECT inner{in, top + f.edge, f.window.right - in, f.window.bottom - in};
  // When both bars are present each is shortened by the other's thickness, leaving a square corner
  // that belongs to neither.
  if (w.style & WS_VSCROLL)
    f.vscroll = {inner.right - GetSystemMetrics(SM_CXVSCROLL), inner.top, inner.right,
                 inner.bottom - ((w.style & WS_HSCROLL) ? GetSystemMetrics(SM_CYHSCROLL) : 0)};
  if (w.style & WS_HSCROLL)
    f.hscroll = {inner.left, inner.bottom - GetSystemMetrics(SM_CYHSCROLL),
                 inner.right - ((w.style & WS_VSCROLL) ? GetSystemMetrics(SM_CXVSCROLL) : 0), inner.bottom};
  return f;
}

// Caption buttons from the right: close, then maximise and minimise, or help.
struct CaptionButtons {
  RECT close{}, max{}, min{}, help{};
};

// Places the buttons from right to left. With a caption of {4, 4, 196, 22} and SM_CXSIZE 18, each
// button is 16 by 14: close starts at x 178, maximise at 160 after a 2-pixel gap, and minimise at
// 144 with no gap.
CaptionButtons ButtonsOf(const Window& w, const Frame& f) {
  CaptionButtons b;
  if (IsRectEmpty(&f.caption) || !(w.style & WS_SYSMENU)) return b;
  const int h = f.caption.bottom - f.caption.top;
  const int bw = GetSystemMetrics(SM_CXSIZE) - 2, bh = h - 4;
  int right = f.caption.right - 2;
  b.close = {right - bw, f.caption.top + 2, right, f.caption.top + 2 + bh};
  right = b.close.left - 2;
  // Either box style yields both buttons, and the painter greys the one whose style is absent. The
  // help button therefore appears only on windows with neither box.
  if (w.style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) {
    b.max = {right - bw, b.close.top, right, b.close.bottom};
    b.min = {b.max.left - bw, b.close.top, b.max.left, b.close.bottom};
  } else if (w.exStyle & WS_EX_CONTEXTHELP) {
    b.help = {right - bw, b.close.top, right, b.close.bottom};
  }
  return b;
}

// Each of the two fonts is created on first use and kept for later calls, so callers must not
// delete it. Caption font settings changed afterwards are not picked up.
HFONT CaptionFont(bool small) {
  static HFONT fonts[2] = {};
  if (!fonts[small]) {
    NONCLIENTMETRICSW m{};
    m.cbSize = sizeof m;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
    fonts[small] = CreateFontIndirectW(small ? &m.lfSmCaptionFont : &m.lfCaptionFont);
  }
  return fonts[small];
}

// Draws one-pixel columns. The end colour is approached but not reached: going from 0 to 100 over
// 4 columns gives 0, 25, 50 and 75.
void Gradient(HDC hdc, const RECT& r, COLORREF a, COLORREF b) {
  const int w = std::max<int>(1, r.right - r.left);
  for (int x = r.left; x < r.right; ++x) {
    const int t = x - r.left;
    auto mix = [&](int ca, int cb) { return ca + (cb - ca) * t / w; };
    RECT col{x, r.top, x + 1, r.bottom};
    HBRUSH br = CreateSolidBrush(RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)), mix(GetBValue(a), GetBValue(b))));
    FillRect(hdc, &col, br);
    DeleteObject(br);
  }
}

}  // namespace

void PaintScrollBar(HDC hdc, const RECT& r, const ScrollState& s, bool vertical, bool enabled) {
  if (IsRectEmpty(&r)) return;
  // Each arrow is limited to half the bar, so on a very short bar the two shrink instead of
  // overlapping.
  const int arrow = vertical ? std::min<int>(GetSystemMetrics(SM_CYVSCROLL), (r.bottom - r.top) / 2)
                             : std::min<int>(GetSystemMetrics(SM_CXHSCROLL), (r.right - r.left) / 2);
  RECT a = r, b = r;
  if (vertical) {
    a.bottom = a.top + arrow;
    b.top = b.bottom - arrow;
  } else {
    a.right = a.left + arrow;
    b.left = b.right - arrow;
  }
  // A page that covers the whole range leaves nothing to scroll. With a range of 0 to 99, a page
  // of 99 still scrolls and a page of 100 does not.
  const bool scrollable = enabled && s.max > s.min && (s.page == 0 || s.page <= s.max - s.min);
  const UINT inactive = scrollable ? 0 : DFCS_INACTIVE;
  DrawFrameControl(hdc, &a, DFC_SCROLL, (vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | inactive);
  DrawFrameControl(hdc, &b, DFC_SCROLL, (vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | inactive);
  RECT track = r;
  if (vertical) {
    track.top = a.bottom;
    track.bottom = b.top;
  } else {
    track.left = a.right;
    track.right = b.left;
  }
  // The track is a checkerboard of the face and highlight colours.
  HBITMAP pattern = CreateCompatibleBitmap(hdc, 2, 2);
  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(mem, pattern);
  SetPixelV(mem, 0, 0, GetSysColor(COLOR_3DHILIGHT));
  SetPixelV(mem, 1, 1, GetSysColor(COLOR_3DHILIGHT));
  SetPixelV(mem, 1, 0, GetSysColor(COLOR_3DFACE));
  SetPixelV(mem, 0, 1, GetSysColor(COLOR_3DFACE));
  // The bitmap is taken out of the memory DC before it is used for the brush and deleted, as GDI
  // does not delete a bitmap that is still selected into a DC.
  SelectObject(mem, old);
  DeleteDC(mem);
  HBRUSH checker = CreatePatternBrush(pattern);
  FillRect(hdc, &track, checker);
  DeleteObject(checker);
  DeleteObject(pattern);
  // A bar that cannot scroll still shows its track and greyed arrows, but no thumb.
  if (!scrollable) return;
  const int length = vertical ? track.bottom - track.top : track.right - track.left;
  // Both ends are inclusive. For a track of 100 pixels, range 0 to 99, page 10 and position 45,
  // the range is 100, the thumb 10 pixels, the travel 90 and the offset 45. At the last position,
  // 90, the offset is also 90 and the thumb touches the far arrow.
  const int range = s.max - s.min + 1;
  // The thumb is proportional to the page but at least 8 pixels long; without a page it is as long
  // as an arrow. The product is taken in long long because large ranges could overflow an int. The
  // next line keeps it within a short track.
  int thumb = s.page ? std::max<int>(8, static_cast<int>(static_cast<long long>(length) * s.page / range)) : arrow;
  thumb = std::min(thumb, length);
  const int travel = range - std::max<int>(s.page, 1);
  const int offset = travel > 0 ? static_cast<int>(static_cast<long long>(length - thumb) * (s.pos - s.min) / travel) : 0;
  RECT t = track;
  if (vertical) {
    t.top += offset;
    t.bottom = t.top + thumb;
  } else {
    t.left += offset;
    t.right = t.left + thumb;
  }
  DrawEdge(hdc, &t, EDGE_RAISED, BF_RECT | BF_MIDDLE);
}

namespace {

LRESULT HitTest(HWND hwnd, POINT screen) {
  auto w = Find(hwnd);
  if (!w) return HTNOWHERE;
  RECT wr = WindowScreenRect(*w);
  // Measure and the client rectangle use window coordinates, so the screen point is converted
  // once, before any comparison.
  POINT p{screen.x - wr.left, screen.y - wr.top};
  Frame f;
  {
    std::lock_guard guard(Lock());
    f = Measure(*w);
  }
  if (!PtInRect(&f.window, p)) return HTNOWHERE;
  RECT client = w->client;
  if (PtInRect(&client, p)) return HTCLIENT;
  if (PtInRect(&f.menuBar, p)) return HTMENU;
  if (PtInRect(&f.vscroll, p)) return HTVSCROLL;
  if (PtInRect(&f.hscroll, p)) return HTHSCROLL;
  if (PtInRect(&f.caption, p)) {
    CaptionButtons b = ButtonsOf(*w, f);
    if (PtInRect(&b.close, p)) return HTCLOSE;
    if (PtInRect(&b.help, p)) return HTHELP;
    if (PtInRect(&b.max, p)) return HTMAXBUTTON;
    if (PtInRect(&b.min, p)) return HTMINBUTTON;
    return HTCAPTION;
  }
  // Whatever is left counts as border: the frame, the client edge, the line under the caption and
  // the corner between two scroll bars.
  return HTBORDER;
}

// Sets the DC's text and background colours as well as choosing the brush, so that text drawn by
// the control matches its background. The brush belongs to the system and must not be deleted.
HBRUSH DefaultCtlColor(HDC hdc, UINT msg) {
  const bool window = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
  SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(hdc, GetSysColor(window ? COLOR_WINDOW : COLOR_3DFACE));
  if (msg == WM_CTLCOLORSCROLLBAR) return GetSysColorBrush(COLOR_SCROLLBAR);
  return GetSysColorBrush(window ? COLOR_WINDOW : COLOR_3DFACE);
}

// The window whose frame WM_NCACTIVATE draws now, and in which state: the
// message says it, while the thread's active window is still the one before.
thread_local HWND t_ncActivating = nullptr;
// Has meaning only while `t_ncActivating` names a window. Both are per thread, so painting on
// another thread is not affected.
thread_local bool t_ncActivatingActive = false;

}  // namespace

void PaintNonClient(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) return;
  Frame f;
  CaptionButtons buttons;
  std::u16string title;
  DWORD style, exStyle;
  ScrollState vs, hs;
  {
    // Geometry, title, styles and scroll positions are copied under one lock, so the drawing below
    // works from values that belong together without holding the lock throughout.
    std::lock_guard guard(Lock());
    f = Measure(*w);
    buttons = ButtonsOf(*w, f);
    title = w->text;
    style = w->style;
    exStyle = w->exStyle;
    vs = w->vscroll;
    hs = w->hscroll;
  }
  if (f.border == 0 && f.edge == 0 && IsRectEmpty(&f.vscroll) && IsRectEmpty(&f.hscroll) && IsRectEmpty(&f.menuBar)) return;
  HDC hdc = GetWindowDC(hwnd);
  // `r` shrinks as parts are drawn; later its top tells the client edge where to begin.
  RECT r = f.window;
  const bool framed = (style & (WS_DLGFRAME | WS_THICKFRAME)) || (exStyle & WS_EX_DLGMODALFRAME);
  if (framed) {
    DrawEdge(hdc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    HBRUSH face = GetSysColorBrush(COLOR_3DFACE);
    // DrawEdge has already used 2 pixels and moved `r` inwards, so the loop starts at 2. A border
    // of 4 gets two more rings in the face colour.
    for (int i = 2; i < f.border; ++i) {
      FrameRect(hdc, &r, face);
      InflateRect(&r, -1, -1);
    }
  } else if (f.border == 1) {
    FrameRect(hdc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    InflateRect(&r, -1, -1);
  }
  if (!IsRectEmpty(&f.caption)) {
    const bool active = t_ncActivating == hwnd ? t_ncActivatingActive
                                               : Input().active == hwnd || GetForegroundWindow() == hwnd;
    RECT cap = f.caption;
    Gradient(hdc, cap, GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION),
             GetSysColor(active ? COLOR_GRADIENTACTIVECAPTION : COLOR_GRADIENTINACTIVECAPTION));
    // Fills the row that Measure left free between the caption and what lies below it.
    RECT line{cap.left, cap.bottom, cap.right, cap.bottom + 1};
    FillRect(hdc, &line, GetSysColorBrush(COLOR_3DFACE));
    int textLeft = cap.left + 2;
    const bool modal = (exStyle & WS_EX_DLGMODALFRAME) != 0;
    if ((style & WS_SYSMENU) && !modal && !(exStyle & WS_EX_TOOLWINDOW)) {
      // The window's own icons come before those of its class, and small ones before large ones.
      // The stock application icon is the last resort.
      HICON icon = w->iconSmall ? w->iconSmall : (w->iconBig ? w->iconBig : w->cls->iconSmall ? w->cls->iconSmall : w->cls->icon);
      if (!icon) icon = LoadIconW(nullptr, IDI_APPLICATION);
      DrawIconEx(hdc, cap.left + 1, cap.top + (cap.bottom - cap.top - 16) / 2, icon, 16, 16, 0, nullptr, DI_NORMAL);
      textLeft = cap.left + 20;
    }
    int textRight = cap.right - 2;
    // The maximise button needs no entry, because it appears together with the minimise button,
    // which lies further left.
    for (const RECT* b : {&buttons.min, &buttons.help, &buttons.close})
      if (!IsRectEmpty(b)) textRight = std::min<int>(textRight, b->left - 2);
    HGDIOBJ oldFont = SelectObject(hdc, CaptionFont((exStyle & WS_EX_TOOLWINDOW) != 0));
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    RECT text{textLeft, cap.top, textRight, cap.bottom};
    DrawTextW(hdc, title.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(hdc, oldFont);
    if (!IsRectEmpty(&buttons.close)) {
      const bool noClose = (w->cls->style & CS_NOCLOSE) != 0 || CloseGreyed(hwnd);
      DrawFrameControl(hdc, &buttons.close, DFC_CAPTION, DFCS_CAPTIONCLOSE | (noClose ? DFCS_INACTIVE : 0));
    }
    if (!IsRectEmpty(&buttons.help)) DrawFrameControl(hdc, &buttons.help, DFC_CAPTION, DFCS_CAPTIONHELP);
    if (!IsRectEmpty(&buttons.max))
      DrawFrameControl(hdc, &buttons.max, DFC_CAPTION,
                       (w->maximized ? DFCS_CAPTIONRESTORE : DFCS_CAPTIONMAX) | ((style & WS_MAXIMIZEBOX) ? 0 : DFCS_INACTIVE));
    if (!IsRectEmpty(&buttons.min))
      DrawFrameControl(hdc, &buttons.min, DFC_CAPTION, DFCS_CAPTIONMIN | ((style & WS_MINIMIZEBOX) ? 0 : DFCS_INACTIVE));
    r.top = f.caption.bottom + 1;
  }
  HMENU menu = nullptr;
  {
    std::lock_guard guard(Lock());
    menu = w->menu;
  }
  // The menu is read again after the measurement, so the bar is painted only if it was measured
  // and a menu is still attached.
  if (!IsRectEmpty(&f.menuBar) && menu) {
    PaintMenuBar(hdc, menu, f.menuBar);
    r.top = f.menuBar.bottom;
  }
  // The edge surrounds the client area and scroll bars, so it begins below the caption or menu bar
  // and inside the frame.
  if (f.edge) {
    RECT e{f.border, r.top, f.window.right - f.border, f.window.bottom - f.border};
    DrawEdge(hdc, &e, f.edge == 2 ? EDGE_SUNKEN : BDR_SUNKENOUTER, BF_RECT);
  }
  const bool enabled = !(style & WS_DISABLED);
  PaintScrollBar(hdc, f.vscroll, vs, true, enabled);
  PaintScrollBar(hdc, f.hscroll, hs, false, enabled);
  // The square between the two bars belongs to neither, so it has to be filled separately.
  if (!IsRectEmpty(&f.vscroll) && !IsRectEmpty(&f.hscroll)) {
    RECT corner{f.vscroll.left, f.hscroll.top, f.vscroll.right, f.hscroll.bottom};
    FillRect(hdc, &corner, GetSysColorBrush(COLOR_3DFACE));
  }
  ReleaseDC(hwnd, hdc);
}

}  // namespace qvplat::user

using namespace qvplat;
using namespace qvplat::user;

namespace qvplat {

namespace {

// The window as a person sees it, into `image`: painted where due first.
bool Picture(HWND hwnd, raster::Image* image) {
  auto w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // Painting is done from the top-level window because a child has its pixels in that window's
  // surface, from which they are copied further down.
  PaintTree(TopLevelOf(hwnd));
  if (TopLevelOf(hwnd) == hwnd) {
    // What a person sees of a window: it and the shown pop-ups it owns (a
    // dropped list, a menu, a tool tip) composed as on the desktop.
    std::vector<HWND> owned;
    for (HWND t : TopLevelWindows()) {
      if (t == hwnd || !IsWindowVisible(t)) continue;
      // Follows the whole chain of owners, so a pop-up owned by another pop-up is included too.
      for (HWND o = GetWindow(t, GW_OWNER); o; o = GetWindow(o, GW_OWNER))
        if (o == hwnd) {
          owned.push_back(t);
          break;
        }
    }
    for (HWND t : owned) PaintTree(t);
    std::lock_guard guard(Lock());
    if (!w->surface) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    // The picture grows to hold pop-ups that reach outside the window. A window at (100,
    // 100)-(300, 200) with a list at (120, 190)-(220, 260) gives a picture of 200 by 160;
    // uncovered parts show the desktop colour.
    RECT all = WindowScreenRect(*w);
    for (HWND t : owned)
      if (auto tw = Find(t)) {
        RECT r = WindowScreenRect(*tw);
        UnionRect(&all, &all, &r);
      }
    // COLORREF keeps red in the lowest byte, while the image has blue there and alpha at the top.
    // Red and blue are swapped: 0x00A56E3A becomes 0xFF3A6EA5.
    const COLORREF desk = GetSysColor(COLOR_BACKGROUND);
    const uint32_t deskPixel = 0xFF000000u | ((desk & 0xFF) << 16) | (desk & 0xFF00) | ((desk >> 16) & 0xFF);
    *image = raster::Image(all.right - all.left, all.bottom - all.top, deskPixel);
    raster::Surface out = image->View();
    const raster::Region clip(out.Bounds());
    // Bottom first: the window, then its pop-ups from the lowest to the topmost.
    std::vector<HWND> order{hwnd};
    order.insert(order.end(), owned.rbegin(), owned.rend());
    for (HWND t : order) {
      auto tw = Find(t);
      // A pop-up that has gone since the list was made, or has no surface, is left out without
      // failing the picture.
      if (!tw || !tw->surface) continue;
      raster::Surface src = tw->surface->View();
      RECT r = WindowScreenRect(*tw);
      raster::Rect to{r.left - all.left, r.top - all.top, r.left - all.left + src.width, r.top - all.top + src.height};
      const raster::Pattern none;
      raster::Blit(out, clip, to, &src, 0, 0, &none, 0xCC);
    }
    return true;
  }
  auto top = Find(TopLevelOf(hwnd));
  std::lock_guard guard(Lock());
  if (!top || !top->surface) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  raster::Surface s = top->surface->View();
  // A child window: its part of the surface.
  RECT wr = WindowScreenRect(*w), tr = WindowScreenRect(*top);
  // A child reaching past its top-level window's surface is cut to the visible part, so the
  // picture may be smaller than the child. One that lies wholly outside has no pixels and fails.
  raster::Rect part = raster::Rect{wr.left - tr.left, wr.top - tr.top, wr.right - tr.left, wr.bottom - tr.top}.Intersect(s.Bounds());
  if (part.Empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  *image = raster::Image(part.Width(), part.Height());
  // Copied row by row because the surface is usually wider than the part, while the image's rows
  // follow each other without a gap.
  for (int y = 0; y < part.Height(); ++y)
    std::copy_n(s.Row(part.top + y) + part.left, part.Width(), image->data().data() + static_cast<size_t>(y) * part.Width());
  return true;
}

}  // namespace

// On failure the last error tells the causes apart: Picture sets its own when there is nothing to
// show, and ERROR_WRITE_FAULT means the file could not be written.
bool WriteWindowPng(HWND hwnd, const std::string& path) {
  raster::Image image;
  if (!Picture(hwnd, &image)) return false;
  if (!raster::WritePng(image.View(), path)) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

// The outputs are written only on success. The size is read before the pixel data is moved out of
// the image.
bool WindowPixels(HWND hwnd, std::vector<uint32_t>* pixels, int* width, int* height) {
  raster::Image image;
  if (!Picture(hwnd, &image)) return false;
  *width = image.width();
  *height = image.height();
  *pixels = std::move(image.data());
  return true;
}

}  // namespace qvplat

extern "C" {

LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (!proc) return 0;
  return qvplat::Guarded<LRESULT>("window procedure", 0, [&] { return proc(hwnd, msg, wp, lp); });
}

LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      std::lock_guard guard(Lock());
      // A creation name can also be a resource identifier, given as a pointer value up to 0xFFFF
      // or as a string starting with 0xFFFF. Neither is text, and reading through the first would
      // fault.
      if (cs && cs->lpszName && reinterpret_cast<uintptr_t>(cs->lpszName) > 0xFFFF && cs->lpszName[0] != 0xFFFF)
        w->text = cs->lpszName;
      w->vscroll.shown = (w->style & WS_VSCROLL) != 0;
      w->hscroll.shown = (w->style & WS_HSCROLL) != 0;
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      // This holds for both forms of the message, since NCCALCSIZE_PARAMS begins with the window's
      // proposed rectangle.
      RECT* r = reinterpret_cast<RECT*>(lp);
      if (!r) return 0;
      std::lock_guard guard(Lock());
      Frame f = Measure(*w);
      const int in = f.border + f.edge;
      // The added 1 is the separator row that the caption rectangle leaves out. With a frame of 4
      // and a caption rectangle 18 high, the client area starts at 23, just as in Measure.
      int top = in + (IsRectEmpty(&f.caption) ? 0 : f.caption.bottom - f.caption.top + 1) +
                (IsRectEmpty(&f.menuBar) ? 0 : f.menuBar.bottom - f.menuBar.top);
      r->left += in;
      r->top += top;
      r->right -= in;
      r->bottom -= in;
      if (w->style & WS_VSCROLL) r->right -= GetSystemMetrics(SM_CXVSCROLL);
      if (w->style & WS_HSCROLL) r->bottom -= GetSystemMetrics(SM_CYHSCROLL);
      // A window smaller than its own frame gets an empty client area instead of an inverted one.
      if (r->right < r->left) r->right = r->left;
      if (r->bottom < r->top) r->bottom = r->top;
      return 0;
    }
    case WM_NCPAINT:
      PaintNonClient(hwnd);
      return 0;
    case WM_NCACTIVATE:
      if (!(w->style & WS_CHILD)) {
        w->ncPaint = true;
        // PaintNonClient takes the caption state from this pair while it is set, so it is set just
        // before the call and cleared after it. Later repaints go by the real active window again.
        t_ncActivating = hwnd;
        t_ncActivatingActive = wp != FALSE;
        PaintNonClient(hwnd);
        t_ncActivating = nullptr;
        w->ncPaint = false;
      }
      return TRUE;
    case WM_NCHITTEST:
      // The macros sign-extend, which matters on desktops with monitors left of or above the
      // primary one, where coordinates are negative.
      return HitTest(hwnd, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
    case WM_NCLBUTTONDOWN:
      if (wp == HTCLOSE && !CloseGreyed(hwnd)) SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, lp);
      if (wp == HTHELP) SendMessageW(hwnd, WM_SYSCOMMAND, SC_CONTEXTHELP, lp);
      if (wp == HTMENU) {
        HMENU menu = nullptr;
        Frame f;
        {
          std::lock_guard guard(Lock());
          menu = w->menu;
          f = Measure(*w);
        }
        RECT wr = WindowScreenRect(*w);
        RECT bar = f.menuBar;
        // The bar is measured in window coordinates but the click arrives in screen coordinates,
        // so the bar is moved to match.
        OffsetRect(&bar, wr.left, wr.top);
        if (menu) MenuBarClick(hwnd, menu, bar, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      }
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits are used internally by the system and have to be masked off: 0xF063
      // still means SC_CLOSE, 0xF060.
      switch (wp & 0xFFF0) {
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        default: return 0;
      }
    case WM_CLOSE:
      // Closing passes through WM_SYSCOMMAND, then WM_CLOSE, then here, so a program can stop it
      // by handling either message itself.
      DestroyWindow(hwnd);
      return 0;
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPWSTR>(lp);
      if (!out || wp == 0) return 0;
      std::lock_guard guard(Lock());
      // `wp` counts the terminator. With room for 5 characters, "Caption" is cut to "Capt" plus
      // the zero, and the result is 4.
      const size_t n = std::min(w->text.size(), static_cast<size_t>(wp - 1));
      std::copy_n(w->text.data(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard guard(Lock());
      return static_cast<LRESULT>(w->text.size());
    }
    case WM_SETTEXT: {
      {
        std::lock_guard guard(Lock());
        // A null text clears the title.
        w->text = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
        if (!w->parent) shared::Publish(*w);
      }
      if ((w->style & WS_CAPTION) == WS_CAPTION) {
        raster::Region none;  // the caption only
        Invalidate(hwnd, &none, false, false, true);
      }
      return TRUE;
    }
    case WM_PAINT: {
      // The empty pair marks the window's update region as painted; without it WM_PAINT would keep
      // coming back.
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      return 0;
    case WM_ERASEBKGND: {
      HBRUSH brush = w->cls->background;
      // Returning 0 tells the caller that the background was not erased, so a class without a
      // brush leaves that to its own painting.
      if (!brush) return 0;
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wp), &r, brush);
      return 1;
    }
    case WM_WINDOWPOSCHANGED: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
      // WM_SIZE and WM_MOVE originate here, so a window procedure that handles WM_WINDOWPOSCHANGED
      // without passing it on does not get them from this change.
      if (pos && !(pos->flags & SWP_NOSIZE)) {
        RECT c;
        GetClientRect(hwnd, &c);
        if (w->minimized) SendMessageW(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
        else SendMessageW(hwnd, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
      }
      if (pos && !(pos->flags & SWP_NOMOVE)) {
        std::lock_guard guard(Lock());
        // WM_MOVE reports the client area's origin, not the window's: a window at (100, 50) with a
        // client offset of (4, 23) reports (104, 73).
        POINT o{w->rect.left + w->client.left, w->rect.top + w->client.top};
        SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
      }
      return 0;
    }
    case WM_SETREDRAW:
      w->redraw = wp != 0;
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_F1) {
        // F1 becomes WM_HELP for this window; if it is a child that does not handle it, the
        // WM_HELP case below hands it up to the parent.
        HELPINFO hi{sizeof(HELPINFO), HELPINFO_WINDOW, static_cast<int>(GetDlgCtrlID(hwnd)), hwnd, 0, {0, 0}};
        GetCursorPos(&hi.MousePos);
        SendMessageW(hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Bit 29 says that Alt is held. The command goes to the top-level window because the focus
      // is often in a child, and it is posted so that this key message is finished first.
      if (wp == VK_F4 && (lp & (1 << 29))) PostMessageW(TopLevelOf(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:  // a control that does not scroll passes the wheel to its parent
    case WM_HELP:
    case WM_CONTEXTMENU:
      // Each parent that also leaves the message to this default passes it on again, so it climbs
      // until someone handles it or a window that is not a child is reached.
      if (w->style & WS_CHILD) return SendMessageW(w->parent, msg, wp, lp);
      return 0;
    case WM_MOUSEACTIVATE:
      if (w->style & WS_CHILD) {
        // The parent is asked first, and a nonzero answer from it settles the matter.
        LRESULT r = SendMessageW(w->parent, WM_MOUSEACTIVATE, wp, lp);
        if (r) return r;
      }
      return MA_ACTIVATE;
    case WM_SETCURSOR:
      // A parent may set the cursor before the child does, and TRUE ends the search. Otherwise the
      // class cursor applies to the client area alone.
      if ((w->style & WS_CHILD) && SendMessageW(w->parent, WM_SETCURSOR, wp, lp)) return TRUE;
      if (LOWORD(lp) == HTCLIENT && w->cls->cursor) {
        SetCursor(w->cls->cursor);
        return TRUE;
      }
      return FALSE;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(DefaultCtlColor(reinterpret_cast<HDC>(wp), msg));
    case WM_GETICON:
      return reinterpret_cast<LRESULT>(wp == ICON_BIG ? w->iconBig : w->iconSmall);
    case WM_SETICON: {
      // The previous icon is handed back to the sender, not destroyed here. The frame is then
      // invalidated, because the caption shows the icon.
      HICON old = wp == ICON_BIG ? std::exchange(w->iconBig, reinterpret_cast<HICON>(lp))
                                 : std::exchange(w->iconSmall, reinterpret_cast<HICON>(lp));
      if (!(w->style & WS_CHILD)) Invalidate(hwnd, nullptr, false, false, true);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_CHANGEUISTATE:
    case WM_UPDATEUISTATE:
      return 0;
    case WM_QUERYUISTATE:
      return 0;  // focus rectangles and mnemonics both shown
    case WM_SHOWWINDOW:
    case WM_GETDLGCODE:
    default:
      return 0;
  }
}

}  // extern "C"
