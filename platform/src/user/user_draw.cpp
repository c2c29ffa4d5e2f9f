// USER's drawing: system colours and metrics of the classic look, rectangles,
// edges and frame controls, DrawTextW, icons and cursors.
#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "gdi/gdi.h"
#include "internal/kobject.h"
#include "internal/window.h"
#include "qvplat/text.h"
#include <map>
#include "windows.h"

using namespace qvplat;

namespace {

// East Asian text has no spaces between its words: a line may break between
// any two ideographs, kana, Hangul or full-width forms (and between one of
// them and other text), but never before closing punctuation, a small kana
// or the prolonged-sound mark.
bool IsEastAsian(char16_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}
bool BreaksBetween(char16_t before, char16_t after) {
  static constexpr std::u16string_view kNoLineStart =
      u"、。，．・：；？！ー々ゝゞヽヾぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ）〕］｝〉》」』】〙〗〟｠"
      u")]}.,:;?!%";
  if (!IsEastAsian(before) && !IsEastAsian(after)) return false;
  return kNoLineStart.find(after) == std::u16string_view::npos && after != u' ';
}

// The "Windows Classic" scheme.
const COLORREF kColors[31] = {
    RGB(212, 208, 200),  // COLOR_SCROLLBAR
    RGB(58, 110, 165),   // COLOR_BACKGROUND
    RGB(10, 36, 106),    // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(212, 208, 200),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(212, 208, 200),  // COLOR_ACTIVEBORDER
    RGB(212, 208, 200),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(10, 36, 106),    // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(212, 208, 200),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(212, 208, 200),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(64, 64, 64),     // COLOR_3DDKSHADOW
    RGB(212, 208, 200),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
    RGB(181, 181, 181),  // 25 (unused)
    RGB(0, 0, 128),      // COLOR_HOTLIGHT
    RGB(166, 202, 240),  // COLOR_GRADIENTACTIVECAPTION
    RGB(192, 192, 192),  // COLOR_GRADIENTINACTIVECAPTION
    RGB(10, 36, 106),    // COLOR_MENUHILIGHT
    RGB(212, 208, 200),  // COLOR_MENUBAR
};

HBRUSH SysBrush(int index) {
  static HBRUSH brushes[31] = {};
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 31; ++i) {
      HBRUSH b = CreateSolidBrush(kColors[i]);
      if (auto o = gdi::Resolve<gdi::Brush>(b)) o->shared = true;  // never deleted
      brushes[i] = b;
    }
  });
  return index >= 0 && index < 31 ? brushes[index] : nullptr;
}

void Line(HDC hdc, int x0, int y0, int x1, int y1, COLORREF c) {
  HPEN pen = CreatePen(PS_SOLID, 1, c);
  HGDIOBJ old = SelectObject(hdc, pen);
  POINT prev;
  MoveToEx(hdc, x0, y0, &prev);
  LineTo(hdc, x1, y1);
  MoveToEx(hdc, prev.x, prev.y, nullptr);
  SelectObject(hdc, old);
  DeleteObject(pen);
}

void Fill(HDC hdc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(hdc, &r, b);
  DeleteObject(b);
}

// One ring of an edge: top-left and bottom-right colours.
void Ring(HDC hdc, const RECT& r, COLORREF tl, COLORREF br, UINT flags) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  if (flags & BF_TOP) Line(hdc, r.left, r.top, r.right - 1, r.top, tl);
  if (flags & BF_LEFT) Line(hdc, r.left, r.top, r.left, r.bottom - 1, tl);
  if (flags & BF_BOTTOM) Line(hdc, r.left, r.bottom - 1, r.right, r.bottom - 1, br);
  if (flags & BF_RIGHT) Line(hdc, r.right - 1, r.top, r.right - 1, r.bottom, br);
}

COLORREF Sys(int i) { return GetSysColor(i); }

// Draws a glyph of lines into a frame control's rectangle.
void Glyph(HDC hdc, const RECT& r, UINT type, UINT state, COLORREF color) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int cx = r.left + w / 2, cy = r.top + h / 2;
  const int off = (state & DFCS_PUSHED) ? 1 : 0;
  auto tri = [&](int dir, int size) {  // 0 up, 1 down, 2 left, 3 right
    for (int i = 0; i < size; ++i) {
      if (dir == 0) Line(hdc, cx - i + off, cy - size / 2 + i + off, cx + i + 1 + off, cy - size / 2 + i + off, color);
      if (dir == 1) Line(hdc, cx - i + off, cy + size / 2 - i + off, cx + i + 1 + off, cy + size / 2 - i + off, color);
      if (dir == 2) Line(hdc, cx - size / 2 + i + off, cy - i + off, cx - size / 2 + i + off, cy + i + 1 + off, color);
      if (dir == 3) Line(hdc, cx + size / 2 - i + off, cy - i + off, cx + size / 2 - i + off, cy + i + 1 + off, color);
    }
  };
  const int size = std::max(2, std::min(w, h) / 4 + 1);
  if (type == DFC_SCROLL) {
    switch (state & 0xFF) {
      case DFCS_SCROLLUP: tri(0, size); break;
      case DFCS_SCROLLDOWN:
      case DFCS_SCROLLCOMBOBOX: tri(1, size); break;
      case DFCS_SCROLLLEFT: tri(2, size); break;
      case DFCS_SCROLLRIGHT: tri(3, size); break;
      default: break;
    }
  } else if (type == DFC_CAPTION) {
    const int s = std::max(3, std::min(w, h) - 4);
    const int x0 = cx - s / 2 + off - 1, y0 = cy - s / 2 + off;
    switch (state & 0xFF) {
      case DFCS_CAPTIONCLOSE:
        for (int t = 0; t < 2; ++t) {
          Line(hdc, x0 + t, y0, x0 + s + t, y0 + s, color);
          Line(hdc, x0 + s - 1 + t, y0, x0 - 1 + t, y0 + s, color);
        }
        break;
      case DFCS_CAPTIONMIN: Fill(hdc, RECT{x0, y0 + s - 2, x0 + s - 1, y0 + s}, color); break;
      case DFCS_CAPTIONMAX:
      case DFCS_CAPTIONRESTORE: {
        RECT box{x0, y0 - 1, x0 + s + 1, y0 + s};
        HBRUSH b = CreateSolidBrush(color);
        FrameRect(hdc, &box, b);
        DeleteObject(b);
        Line(hdc, x0, y0, x0 + s + 1, y0, color);
        break;
      }
      case DFCS_CAPTIONHELP: {
        LOGFONTW lf{};
        lf.lfHeight = -(h - 4);
        lf.lfWeight = FW_BOLD;
        std::u16string face = u"MS Shell Dlg";
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        HFONT f = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(hdc, f);
        int mode = SetBkMode(hdc, TRANSPARENT);
        COLORREF tc = SetTextColor(hdc, color);
        RECT rr = r;
        OffsetRect(&rr, off, off);
        DrawTextW(hdc, u"?", 1, &rr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SetTextColor(hdc, tc);
        SetBkMode(hdc, mode);
        SelectObject(hdc, old);
        DeleteObject(f);
        break;
      }
      default: break;
    }
  }
}

void CheckMark(HDC hdc, int x, int y, COLORREF c) {
  // The classic 7 x 7 tick.
  for (int i = 0; i < 3; ++i) {
    Line(hdc, x, y + 2 + i, x + 3, y + 5 + i, c);
    Line(hdc, x + 2, y + 4 + i, x + 7, y - 1 + i, c);
  }
}

void RadioImage(HDC hdc, const RECT& r, UINT state) {
  const int size = std::min(r.right - r.left, r.bottom - r.top);
  const int x0 = r.left, y0 = r.top;
  const double c = size / 2.0;
  raster::Rect box{0, 0, size, size};
  raster::Region outer = raster::EllipseRegion(box);
  raster::Region mid = raster::EllipseRegion({1, 1, size - 1, size - 1});
  raster::Region inner = raster::EllipseRegion({2, 2, size - 2, size - 2});
  const bool grey = (state & (DFCS_INACTIVE | DFCS_PUSHED)) != 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      if (!outer.Contains(x, y)) continue;
      const bool upperLeft = (x + 0.5 - c) + (y + 0.5 - c) < 0;
      COLORREF color;
      if (!mid.Contains(x, y))
        color = upperLeft ? Sys(COLOR_3DSHADOW) : Sys(COLOR_3DHILIGHT);
      else if (!inner.Contains(x, y))
        color = upperLeft ? Sys(COLOR_3DDKSHADOW) : Sys(COLOR_3DLIGHT);
      else
        color = grey ? Sys(COLOR_3DFACE) : Sys(COLOR_WINDOW);
      SetPixelV(hdc, x0 + x, y0 + y, color);
    }
  if (state & DFCS_CHECKED) {
    const int d = std::max(4, size / 3);
    const int o = (size - d) / 2;
    HBRUSH b = CreateSolidBrush((state & DFCS_INACTIVE) ? Sys(COLOR_GRAYTEXT) : Sys(COLOR_WINDOWTEXT));
    HRGN dot = CreateEllipticRgn(x0 + o, y0 + o, x0 + o + d, y0 + o + d);
    POINT org;
    GetViewportOrgEx(hdc, &org);
    POINT wo;
    GetWindowOrgEx(hdc, &wo);
    OffsetRgn(dot, 0, 0);
    FillRgn(hdc, dot, b);
    DeleteObject(dot);
    DeleteObject(b);
  }
}

raster::Pattern SolidPattern(uint32_t pixel) {
  raster::Pattern p;
  p.color = pixel;
  return p;
}

// The icons of message boxes and the application icon, drawn once.
std::shared_ptr<raster::Image> SystemIconImage(int id, int size) {
  auto image = std::make_shared<raster::Image>(size, size, 0);
  raster::Surface s = image->View();
  raster::Region all(s.Bounds());
  auto px = [](COLORREF c) { return raster::PixelFromColor(c) | 0xFF000000u; };
  const double k = size / 32.0;
  auto R = [&](int l, int t, int r, int b) {
    return raster::Rect{static_cast<int>(l * k), static_cast<int>(t * k), static_cast<int>(r * k), static_cast<int>(b * k)};
  };
  auto text = [&](const char16_t* t, COLORREF c, int height) {
    raster::FontRequest fr;
    fr.face = u"Times New Roman";
    fr.height = -static_cast<int>(height * k);
    fr.weight = 700;
    auto font = raster::Font::Open(fr);
    const int w = font->Width(t);
    const auto& m = font->Metrics();
    font->Draw(s, all, (size - w) / 2, (size - m.height) / 2 + m.ascent, t, px(c));
  };
  switch (id) {
    case 32513: {  // IDI_HAND: a red disc with a white cross
      raster::FillRegion(s, all, raster::EllipseRegion(R(1, 1, 31, 31)), SolidPattern(px(RGB(255, 0, 0))));
      raster::Stroke st;
      st.pixel = px(RGB(255, 255, 255));
      st.width = std::max(2, static_cast<int>(3 * k));
      raster::Line(s, all, {static_cast<int>(10 * k), static_cast<int>(10 * k)}, {static_cast<int>(22 * k), static_cast<int>(22 * k)}, st);
      raster::Line(s, all, {static_cast<int>(22 * k), static_cast<int>(10 * k)}, {static_cast<int>(10 * k), static_cast<int>(22 * k)}, st);
      break;
    }
    case 32515: {  // IDI_EXCLAMATION: a yellow triangle with "!"
      std::vector<raster::Point> tri{{size / 2, static_cast<int>(2 * k)}, {size - 1, size - static_cast<int>(3 * k)},
                                     {0, size - static_cast<int>(3 * k)}};
      raster::FillRegion(s, all, raster::PolygonRegion(tri, raster::FillRule::Winding), SolidPattern(px(RGB(255, 255, 0))));
      raster::Stroke st;
      st.pixel = px(0);
      for (size_t i = 0; i < 3; ++i) raster::Line(s, all, tri[i], tri[(i + 1) % 3], st);
      text(u"!", 0, 20);
      break;
    }
    case 32514:    // IDI_QUESTION
    case 32516: {  // IDI_ASTERISK: a white bubble with a blue "i"
      raster::FillRegion(s, all, raster::EllipseRegion(R(1, 1, 31, 31)), SolidPattern(px(RGB(255, 255, 255))));
      raster::Stroke st;
      st.pixel = px(RGB(128, 128, 128));
      raster::EllipseOutline(s, all, R(1, 1, 31, 31), st);
      text(id == 32514 ? u"?" : u"i", RGB(0, 0, 255), 22);
      break;
    }
    default: {  // IDI_APPLICATION and the rest: a small window
      raster::FillRect(s, all, R(2, 4, 30, 28), px(RGB(255, 255, 255)));
      raster::FillRect(s, all, R(2, 4, 30, 9), px(RGB(10, 36, 106)));
      raster::Stroke st;
      st.pixel = px(0);
      raster::Rect b = R(2, 4, 30, 28);
      raster::Line(s, all, {b.left, b.top}, {b.right - 1, b.top}, st);
      raster::Line(s, all, {b.right - 1, b.top}, {b.right - 1, b.bottom - 1}, st);
      raster::Line(s, all, {b.right - 1, b.bottom - 1}, {b.left, b.bottom - 1}, st);
      raster::Line(s, all, {b.left, b.bottom - 1}, {b.left, b.top}, st);
      break;
    }
  }
  return image;
}

// An icon's pixels, premultiplied, from its DIB (colour bits and AND mask) or PNG image.
std::shared_ptr<raster::Image> DecodeIcon(const UserIcon& icon) {
  if (icon.image.empty()) return SystemIconImage(icon.systemId, std::max<int>(icon.width, 16));
  auto image = std::make_shared<raster::Image>();
  if (raster::ReadPng(icon.image.data(), icon.image.size(), image.get())) return image;
  if (icon.image.size() < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER h;
  std::memcpy(&h, icon.image.data(), sizeof h);
  if (h.biSize < sizeof h || h.biWidth <= 0 || h.biHeight <= 0 || h.biWidth > 1024 || h.biHeight > 2048) return nullptr;
  const int width = h.biWidth, height = h.biHeight / 2;
  std::vector<uint8_t> copy = icon.image;
  BITMAPINFOHEADER* ch = reinterpret_cast<BITMAPINFOHEADER*>(copy.data());
  ch->biHeight = height;
  size_t colors = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount)) : 0;
  const size_t colorBytes = ((static_cast<size_t>(width) * h.biBitCount + 31) / 32) * 4 * height;
  const size_t maskOffset = h.biSize + colors * 4 + colorBytes;
  auto decoded = DecodeDib(copy.data(), std::min(copy.size(), maskOffset));
  if (!decoded) return nullptr;
  *image = raster::Image(width, height);
  raster::Surface v = image->View();
  const size_t maskStride = ((static_cast<size_t>(width) + 31) / 32) * 4;
  bool anyAlpha = false;
  if (h.biBitCount == 32)
    for (uint32_t p : decoded->pixels) anyAlpha |= (p >> 24) != 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t p = decoded->pixels[static_cast<size_t>(y) * width + x];
      uint32_t a = 255;
      if (anyAlpha) {
        a = p >> 24;
      } else {
        const size_t row = static_cast<size_t>(height - 1 - y);  // the mask is bottom-up
        const size_t at = maskOffset + row * maskStride + static_cast<size_t>(x / 8);
        if (at < icon.image.size() && ((icon.image[at] >> (7 - x % 8)) & 1)) a = 0;
      }
      auto pm = [&](uint32_t c) { return (c * a + 127) / 255; };
      v.Row(y)[x] = pm(p & 0xFF) | (pm((p >> 8) & 0xFF) << 8) | (pm((p >> 16) & 0xFF) << 16) | (a << 24);
    }
  return image;
}

}  // namespace

extern "C" {

DWORD WINAPI GetSysColor(int index) { return index >= 0 && index < 31 ? kColors[index] : 0; }

HBRUSH WINAPI GetSysColorBrush(int index) { return SysBrush(index); }

int WINAPI GetSystemMetrics(int index) {
  const int screenW = gdi::ScreenCaps().width, screenH = gdi::ScreenCaps().height;
  switch (index) {
    case SM_CXSCREEN: case SM_CXVIRTUALSCREEN: return screenW;
    case SM_CYSCREEN: case SM_CYVIRTUALSCREEN: return screenH;
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL: case SM_CYVTHUMB: case SM_CXHTHUMB: return 16;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER: case SM_CYBORDER: case SM_CXFOCUSBORDER: case SM_CYFOCUSBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 19;
    case SM_CXFULLSCREEN: return screenW;
    case SM_CYFULLSCREEN: return screenH - 19 - 30;
    case SM_CXMIN: case SM_CXMINTRACK: return 112;
    case SM_CYMIN: case SM_CYMINTRACK: return 27;
    case SM_CXSIZE: case SM_CYSIZE: case SM_CXMENUSIZE: case SM_CYMENUSIZE: return 18;
    case SM_CXFRAME: case SM_CYFRAME: return 4;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: return 4;
    case SM_CXICONSPACING: case SM_CYICONSPACING: return 75;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CYSMCAPTION: return 15;
    case SM_CXSMSIZE: return 12;
    case SM_CYSMSIZE: return 14;
    case SM_CXMAXIMIZED: return screenW + 8;
    case SM_CYMAXIMIZED: return screenH - 30 + 8;
    case SM_CXMENUCHECK: case SM_CYMENUCHECK: return 13;
    case SM_CMONITORS: return 1;
    case SM_REMOTESESSION: return 0;
    default: return 0;
  }
}

static std::atomic<DWORD> g_foregroundLockTimeout{200000};

BOOL WINAPI SystemParametersInfoW(UINT action, UINT param, PVOID out, UINT) {
  auto shellFont = [](LOGFONTW* lf, LONG weight) {
    *lf = {};
    lf->lfHeight = -11;
    lf->lfWeight = weight;
    lf->lfCharSet = DEFAULT_CHARSET;
    std::u16string face = u"Tahoma";
    std::copy(face.begin(), face.end(), lf->lfFaceName);
  };
  switch (action) {
    case SPI_GETNONCLIENTMETRICS: {
      auto* m = static_cast<NONCLIENTMETRICSW*>(out);
      if (!m || (param != sizeof(NONCLIENTMETRICSW) && param != sizeof(NONCLIENTMETRICSW) - 4) ||
          (m->cbSize != sizeof(NONCLIENTMETRICSW) && m->cbSize != sizeof(NONCLIENTMETRICSW) - 4)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      const UINT size = m->cbSize;
      std::memset(reinterpret_cast<uint8_t*>(m) + 4, 0, size - 4);
      m->iBorderWidth = 1;
      m->iScrollWidth = m->iScrollHeight = 16;
      m->iCaptionWidth = m->iCaptionHeight = 18;
      shellFont(&m->lfCaptionFont, FW_BOLD);
      m->iSmCaptionWidth = 12;
      m->iSmCaptionHeight = 15;
      shellFont(&m->lfSmCaptionFont, FW_BOLD);
      m->iMenuWidth = m->iMenuHeight = 18;
      shellFont(&m->lfMenuFont, FW_NORMAL);
      shellFont(&m->lfStatusFont, FW_NORMAL);
      shellFont(&m->lfMessageFont, FW_NORMAL);
      return TRUE;
    }
    case SPI_GETICONTITLELOGFONT:
      if (!out) return FALSE;
      shellFont(static_cast<LOGFONTW*>(out), FW_NORMAL);
      return TRUE;
    case SPI_GETWORKAREA:
      if (!out) return FALSE;
      *static_cast<RECT*>(out) = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) - 30};
      return TRUE;
    case SPI_GETKEYBOARDCUES:  // mnemonics and focus rectangles always shown
    case SPI_GETFLATMENU:
      if (!out) return FALSE;
      *static_cast<BOOL*>(out) = action == SPI_GETKEYBOARDCUES;
      return TRUE;
    // The session's foreground lock time-out (Windows' default 200 s): kept,
    // so that a program that lowers it for a moment can put it back.
    case SPI_GETFOREGROUNDLOCKTIMEOUT:
      if (!out) return FALSE;
      *static_cast<DWORD*>(out) = g_foregroundLockTimeout.load();
      return TRUE;
    case SPI_SETFOREGROUNDLOCKTIMEOUT:
      g_foregroundLockTimeout = static_cast<DWORD>(reinterpret_cast<uintptr_t>(out));
      return TRUE;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

UINT WINAPI GetDpiForWindow(HWND hwnd) { return IsWindow(hwnd) ? 96 : 0; }

// ---- Rectangles and fills
static HBRUSH BrushArg(HBRUSH b) {
  // (COLOR_* + 1) stands for the system colour's brush.
  const auto v = reinterpret_cast<uintptr_t>(b);
  if (v > 0 && v <= 31) return SysBrush(static_cast<int>(v - 1));
  return b;
}

int WINAPI FillRect(HDC hdc, const RECT* r, HBRUSH b) {
  if (!r) return 0;
  return gdi::FillWithBrush(hdc, *r, BrushArg(b)) ? 1 : 0;
}

int WINAPI FrameRect(HDC hdc, const RECT* r, HBRUSH b) {
  if (!r) return 0;
  if (r->right <= r->left || r->bottom <= r->top) return 1;
  b = BrushArg(b);
  RECT sides[4] = {{r->left, r->top, r->right, r->top + 1},
                   {r->left, r->bottom - 1, r->right, r->bottom},
                   {r->left, r->top, r->left + 1, r->bottom},
                   {r->right - 1, r->top, r->right, r->bottom}};
  for (auto& s : sides)
    if (!gdi::FillWithBrush(hdc, s, b)) return 0;
  return 1;
}

BOOL WINAPI InvertRect(HDC hdc, const RECT* r) {
  if (!r) return FALSE;
  return PatBlt(hdc, r->left, r->top, r->right - r->left, r->bottom - r->top, DSTINVERT);
}

BOOL WINAPI DrawFocusRect(HDC hdc, const RECT* r) {
  if (!r) return FALSE;
  auto dc = gdi::ResolveDc(hdc);
  if (!dc) return FALSE;
  // Every other pixel of the outline, inverted (XOR twice removes it).
  for (int x = r->left; x < r->right; ++x) {
    if ((x - r->left) % 2) continue;
    PatBlt(hdc, x, r->top, 1, 1, DSTINVERT);
    PatBlt(hdc, x, r->bottom - 1, 1, 1, DSTINVERT);
  }
  for (int y = r->top + 1; y < r->bottom - 1; ++y) {
    if ((y - r->top) % 2) continue;
    PatBlt(hdc, r->left, y, 1, 1, DSTINVERT);
    PatBlt(hdc, r->right - 1, y, 1, 1, DSTINVERT);
  }
  return TRUE;
}

BOOL WINAPI DrawEdge(HDC hdc, LPRECT rc, UINT edge, UINT flags) {
  if (!rc || !gdi::ResolveDc(hdc)) return FALSE;
  RECT r = *rc;
  COLORREF outerTL = 0, outerBR = 0, innerTL = 0, innerBR = 0;
  const bool soft = (flags & BF_SOFT) != 0;
  if (flags & (BF_FLAT | BF_MONO)) {
    const COLORREF c = (flags & BF_MONO) ? Sys(COLOR_WINDOWFRAME) : Sys(COLOR_3DSHADOW);
    outerTL = outerBR = c;
    innerTL = innerBR = (flags & BF_MONO) ? Sys(COLOR_WINDOW) : Sys(COLOR_3DFACE);
  } else {
    if (edge & BDR_RAISEDOUTER) {
      outerTL = soft ? Sys(COLOR_3DHILIGHT) : Sys(COLOR_3DLIGHT);
      outerBR = Sys(COLOR_3DDKSHADOW);
    } else if (edge & BDR_SUNKENOUTER) {
      outerTL = soft ? Sys(COLOR_3DDKSHADOW) : Sys(COLOR_3DSHADOW);
      outerBR = Sys(COLOR_3DHILIGHT);
    }
    if (edge & BDR_RAISEDINNER) {
      innerTL = soft ? Sys(COLOR_3DLIGHT) : Sys(COLOR_3DHILIGHT);
      innerBR = Sys(COLOR_3DSHADOW);
    } else if (edge & BDR_SUNKENINNER) {
      innerTL = soft ? Sys(COLOR_3DSHADOW) : Sys(COLOR_3DDKSHADOW);
      innerBR = Sys(COLOR_3DLIGHT);
    }
  }
  const bool hasOuter = (edge & BDR_OUTER) || (flags & (BF_FLAT | BF_MONO));
  const bool hasInner = (edge & BDR_INNER) || (flags & (BF_FLAT | BF_MONO));
  if (flags & BF_DIAGONAL) {
    Line(hdc, r.left, r.bottom - 1, r.right, r.top - 1, outerBR);
  } else {
    if (hasOuter) {
      Ring(hdc, r, outerTL, outerBR, flags);
      if (flags & BF_LEFT) ++r.left;
      if (flags & BF_TOP) ++r.top;
      if (flags & BF_RIGHT) --r.right;
      if (flags & BF_BOTTOM) --r.bottom;
    }
    if (hasInner) {
      Ring(hdc, r, innerTL, innerBR, flags);
      if (flags & BF_LEFT) ++r.left;
      if (flags & BF_TOP) ++r.top;
      if (flags & BF_RIGHT) --r.right;
      if (flags & BF_BOTTOM) --r.bottom;
    }
  }
  if (flags & BF_MIDDLE) Fill(hdc, r, (flags & BF_MONO) ? Sys(COLOR_WINDOW) : Sys(COLOR_3DFACE));
  if (flags & BF_ADJUST) *rc = r;
  return TRUE;
}

BOOL WINAPI DrawFrameControl(HDC hdc, LPRECT rc, UINT type, UINT state) {
  if (!rc || !gdi::ResolveDc(hdc)) return FALSE;
  RECT r = *rc;
  const bool inactive = (state & DFCS_INACTIVE) != 0;
  switch (type) {
    case DFC_BUTTON: {
      const UINT kind = state & 0x1F;
      if (kind == DFCS_BUTTONPUSH) {
        if (state & (DFCS_PUSHED | DFCS_CHECKED)) {
          if (state & DFCS_FLAT) {
            DrawEdge(hdc, &r, EDGE_SUNKEN, BF_RECT | BF_MIDDLE | BF_FLAT);
          } else {
            DrawEdge(hdc, &r, BDR_SUNKENOUTER, BF_RECT | BF_MONO);
            RECT in = r;
            InflateRect(&in, -1, -1);
            DrawEdge(hdc, &in, BDR_SUNKENOUTER, BF_RECT | BF_MIDDLE | BF_FLAT);
          }
        } else {
          // A button's raised edge is the soft one: white outside, the light face inside (a
          // window's frame has them the other way round).
          DrawEdge(hdc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_SOFT | ((state & DFCS_FLAT) ? BF_FLAT : 0));
        }
        if (state & DFCS_ADJUSTRECT) InflateRect(rc, -2, -2);
        return TRUE;
      }
      // Check box or radio button: a square of 13 pixels at most.
      const int size = std::min({static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top), 13});
      RECT box{r.left, r.top + (r.bottom - r.top - size) / 2, r.left + size, r.top + (r.bottom - r.top - size) / 2 + size};
      if (kind & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE)) {
        RadioImage(hdc, box, state);
        return TRUE;
      }
      DrawEdge(hdc, &box, EDGE_SUNKEN, BF_RECT);
      RECT inner = box;
      InflateRect(&inner, -2, -2);
      const bool grey = inactive || (state & DFCS_PUSHED) || ((kind & DFCS_BUTTON3STATE) && (state & DFCS_CHECKED));
      Fill(hdc, inner, grey ? Sys(COLOR_3DFACE) : Sys(COLOR_WINDOW));
      if (state & DFCS_CHECKED) {
        const COLORREF tick = inactive || (kind & DFCS_BUTTON3STATE) ? Sys(COLOR_GRAYTEXT) : Sys(COLOR_WINDOWTEXT);
        CheckMark(hdc, inner.left + (inner.right - inner.left - 7) / 2, inner.top + (inner.bottom - inner.top - 7) / 2, tick);
      }
      return TRUE;
    }
    case DFC_CAPTION:
    case DFC_SCROLL: {
      if ((state & 0xFF) == DFCS_SCROLLSIZEGRIP) {
        Fill(hdc, r, Sys(COLOR_3DFACE));
        for (int i = 0; i < 3; ++i) {
          const int o = 4 * i + 2;
          Line(hdc, r.right - o - 1, r.bottom - 1, r.right, r.bottom - o - 2, Sys(COLOR_3DHILIGHT));
          Line(hdc, r.right - o, r.bottom - 1, r.right, r.bottom - o - 1, Sys(COLOR_3DSHADOW));
          Line(hdc, r.right - o + 1, r.bottom - 1, r.right, r.bottom - o, Sys(COLOR_3DSHADOW));
        }
        return TRUE;
      }
      if (state & DFCS_PUSHED) {
        if (state & DFCS_FLAT)
          DrawEdge(hdc, &r, EDGE_SUNKEN, BF_RECT | BF_MIDDLE | BF_FLAT);
        else
          DrawEdge(hdc, &r, BDR_SUNKENOUTER | BDR_SUNKENINNER, BF_RECT | BF_MIDDLE | BF_SOFT);
      } else {
        DrawEdge(hdc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE | ((state & DFCS_FLAT) ? BF_FLAT : 0));
      }
      RECT glyph = r;
      InflateRect(&glyph, -2, -2);
      if (inactive) {
        RECT shifted = glyph;
        OffsetRect(&shifted, 1, 1);
        Glyph(hdc, shifted, type, state & ~DFCS_PUSHED, Sys(COLOR_3DHILIGHT));
        Glyph(hdc, glyph, type, state & ~DFCS_PUSHED, Sys(COLOR_3DSHADOW));
      } else {
        Glyph(hdc, glyph, type, state, Sys(COLOR_BTNTEXT));
      }
      return TRUE;
    }
    case DFC_MENU:
    case DFC_POPUPMENU: {
      const UINT kind = state & 0xFF;
      if (kind == DFCS_MENUCHECK)
        CheckMark(hdc, r.left + (r.right - r.left - 7) / 2, r.top + (r.bottom - r.top - 7) / 2, 0);
      else if (kind == DFCS_MENUBULLET)
        Ellipse(hdc, r.left + (r.right - r.left) / 2 - 3, r.top + (r.bottom - r.top) / 2 - 3,
                r.left + (r.right - r.left) / 2 + 3, r.top + (r.bottom - r.top) / 2 + 3);
      else
        Glyph(hdc, r, DFC_SCROLL, DFCS_SCROLLRIGHT, 0);
      return TRUE;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

// ---- Text
struct DrawnLine {
  std::u16string text;
  int prefixAt = -1;  // index of the character to underline
};

static std::u16string Ellipsize(HDC hdc, const std::u16string& text, int width, UINT format) {
  SIZE sz{};
  GetTextExtentPoint32W(hdc, text.data(), static_cast<int>(text.size()), &sz);
  if (sz.cx <= width) return text;
  const std::u16string dots = u"...";
  if (format & DT_PATH_ELLIPSIS) {
    size_t slash = text.find_last_of(u"\\/");
    std::u16string tail = slash == std::u16string::npos ? text : text.substr(slash);
    for (size_t keep = slash == std::u16string::npos ? 0 : slash; keep > 0; --keep) {
      std::u16string candidate = text.substr(0, keep) + dots + tail;
      GetTextExtentPoint32W(hdc, candidate.data(), static_cast<int>(candidate.size()), &sz);
      if (sz.cx <= width) return candidate;
    }
  }
  for (size_t keep = text.size(); keep > 0; --keep) {
    std::u16string candidate = text.substr(0, keep - 1) + dots;
    GetTextExtentPoint32W(hdc, candidate.data(), static_cast<int>(candidate.size()), &sz);
    if (sz.cx <= width) return candidate;
  }
  return dots;
}

int WINAPI DrawTextExW(HDC hdc, LPWSTR text, int count, LPRECT rc, UINT format, void*) {
  auto dc = gdi::ResolveDc(hdc);
  if (!dc || !rc) return 0;
  if (!text) {
    if (count != 0) SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string src = count < 0 ? std::u16string(text) : std::u16string(text, static_cast<size_t>(count));
  TEXTMETRICW tm;
  GetTextMetricsW(hdc, &tm);
  const int lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
  const int width = rc->right - rc->left;
  auto measure = [&](const std::u16string& s) {
    SIZE sz{};
    GetTextExtentPoint32W(hdc, s.data(), static_cast<int>(s.size()), &sz);
    return static_cast<int>(sz.cx);
  };
  // Prefixes first: "&x" underlines x, "&&" is "&".
  auto stripPrefix = [&](const std::u16string& s, int* at) {
    std::u16string out;
    *at = -1;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == u'&' && !(format & DT_NOPREFIX)) {
        if (i + 1 < s.size() && s[i + 1] == u'&') {
          out += u'&';
          ++i;
          continue;
        }
        if (i + 1 < s.size()) *at = static_cast<int>(out.size());
        continue;
      }
      out += s[i];
    }
    return out;
  };
  // Paragraphs.
  std::vector<std::u16string> paragraphs;
  if (format & DT_SINGLELINE) {
    std::u16string one;
    for (char16_t c : src)
      if (c != u'\r' && c != u'\n') one += c;
    paragraphs.push_back(one);
  } else {
    std::u16string cur;
    for (size_t i = 0; i < src.size(); ++i) {
      if (src[i] == u'\r' || src[i] == u'\n') {
        paragraphs.push_back(cur);
        cur.clear();
        if (src[i] == u'\r' && i + 1 < src.size() && src[i + 1] == u'\n') ++i;
      } else {
        cur += src[i];
      }
    }
    paragraphs.push_back(cur);
  }
  if (format & DT_EXPANDTABS)
    for (auto& p : paragraphs) {
      std::u16string e;
      for (char16_t c : p) e += c == u'\t' ? std::u16string(8, u' ') : std::u16string(1, c);
      p = e;
    }
  std::vector<DrawnLine> lines;
  for (const std::u16string& para : paragraphs) {
    int at = -1;
    std::u16string plain = stripPrefix(para, &at);
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE) || measure(plain) <= width) {
      lines.push_back({plain, at});
      continue;
    }
    // Word wrap: break after spaces, and between East Asian characters; a
    // word longer than the line breaks where it must.
    size_t start = 0;
    while (start < plain.size()) {
      size_t end = start, lastBreak = std::u16string::npos, eastAsianCut = std::u16string::npos;
      while (end < plain.size()) {
        if (measure(plain.substr(start, end - start + 1)) > width) break;
        if (plain[end] == u' ') lastBreak = end;
        else if (end + 1 < plain.size() && BreaksBetween(plain[end], plain[end + 1])) eastAsianCut = end + 1;
        ++end;
      }
      if (end >= plain.size()) {
        lines.push_back({plain.substr(start), at >= static_cast<int>(start) ? at - static_cast<int>(start) : -1});
        break;
      }
      size_t cut = lastBreak != std::u16string::npos ? lastBreak + 1 : std::max(end, start + 1);
      if (eastAsianCut != std::u16string::npos &&
          (lastBreak == std::u16string::npos || eastAsianCut > lastBreak + 1)) {
        cut = eastAsianCut;
      } else if (lastBreak == std::u16string::npos && !(format & DT_EDITCONTROL)) {
        // Without a space the word runs on to its end.
        size_t wordEnd = plain.find(u' ', end);
        cut = wordEnd == std::u16string::npos ? plain.size() : wordEnd + 1;
      }
      std::u16string piece = plain.substr(start, cut - start);
      while (!piece.empty() && piece.back() == u' ') piece.pop_back();
      const int pat = at >= static_cast<int>(start) && at < static_cast<int>(cut) ? at - static_cast<int>(start) : -1;
      lines.push_back({piece, pat});
      start = cut;
      while (start < plain.size() && plain[start] == u' ') ++start;
    }
  }
  if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS))
    for (auto& l : lines) {
      std::u16string e = Ellipsize(hdc, l.text, width, format);
      if (e != l.text) {
        if (l.prefixAt >= static_cast<int>(e.size()) - 3) l.prefixAt = -1;
        l.text = e;
        if ((format & DT_MODIFYSTRING) && count < 0) {
          std::copy(e.begin(), e.end(), text);
          text[e.size()] = 0;
        }
      }
    }
  int maxWidth = 0;
  for (auto& l : lines) maxWidth = std::max(maxWidth, measure(l.text));
  const int total = lineHeight * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    if (!(format & DT_WORDBREAK) || maxWidth > width || true) rc->right = rc->left + maxWidth;
    rc->bottom = rc->top + total;
    return total;
  }
  int y = rc->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rc->top + (rc->bottom - rc->top - lineHeight) / 2;
    else if (format & DT_BOTTOM) y = rc->bottom - lineHeight;
  }
  const int firstY = y;
  UINT align = SetTextAlign(hdc, TA_LEFT | TA_TOP);
  int saved = SaveDC(hdc);
  if (!(format & DT_NOCLIP)) IntersectClipRect(hdc, rc->left, rc->top, rc->right, rc->bottom);
  for (auto& l : lines) {
    const int w = measure(l.text);
    int x = rc->left;
    if (format & DT_CENTER) x = rc->left + (width - w) / 2;
    else if (format & DT_RIGHT) x = rc->right - w;
    if (!(format & DT_PREFIXONLY)) TextOutW(hdc, x, y, l.text.data(), static_cast<int>(l.text.size()));
    if (l.prefixAt >= 0 && !(format & DT_HIDEPREFIX) && l.prefixAt < static_cast<int>(l.text.size())) {
      const int ux = x + measure(l.text.substr(0, static_cast<size_t>(l.prefixAt)));
      const int uw = measure(l.text.substr(static_cast<size_t>(l.prefixAt), 1));
      RECT u{ux, y + tm.tmAscent + 1, ux + uw, y + tm.tmAscent + 2};
      Fill(hdc, u, GetTextColor(hdc));
    }
    y += lineHeight;
  }
  RestoreDC(hdc, saved);
  SetTextAlign(hdc, align);
  return (firstY - rc->top) + total;
}

int WINAPI DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rc, UINT format) {
  return DrawTextExW(hdc, const_cast<LPWSTR>(text), count, rc, format & ~DT_MODIFYSTRING, nullptr);
}

BOOL WINAPI GrayStringW(HDC hdc, HBRUSH, void*, LPARAM data, int count, int x, int y, int, int) {
  COLORREF old = SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
  BOOL ok = TextOutW(hdc, x, y, reinterpret_cast<LPCWSTR>(data),
                     count ? count : static_cast<int>(WLen(reinterpret_cast<LPCWSTR>(data))));
  SetTextColor(hdc, old);
  return ok;
}

BOOL WINAPI DrawStateW(HDC hdc, HBRUSH, DRAWSTATEPROC proc, LPARAM data, WPARAM wdata, int x, int y, int cx, int cy,
                       UINT flags) {
  const UINT kind = flags & 0xF;
  const bool disabled = (flags & DSS_DISABLED) != 0;
  auto once = [&](int dx, int dy, COLORREF color) {
    if (kind == DST_TEXT || kind == DST_PREFIXTEXT) {
      auto* t = reinterpret_cast<LPCWSTR>(data);
      const int n = wdata ? static_cast<int>(wdata) : static_cast<int>(WLen(t));
      RECT r{x + dx, y + dy, x + dx + (cx ? cx : 10000), y + dy + (cy ? cy : 10000)};
      COLORREF old = SetTextColor(hdc, color);
      int mode = SetBkMode(hdc, TRANSPARENT);
      DrawTextW(hdc, t, n, &r, (kind == DST_TEXT ? DT_NOPREFIX : 0) | ((flags & DSS_HIDEPREFIX) ? DT_HIDEPREFIX : 0));
      SetBkMode(hdc, mode);
      SetTextColor(hdc, old);
    } else if (kind == DST_ICON) {
      DrawIconEx(hdc, x + dx, y + dy, reinterpret_cast<HICON>(data), cx, cy, 0, nullptr, DI_NORMAL);
    } else if (kind == DST_BITMAP) {
      HDC mem = CreateCompatibleDC(hdc);
      HGDIOBJ old = SelectObject(mem, reinterpret_cast<HBITMAP>(data));
      BitBlt(hdc, x + dx, y + dy, cx, cy, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    } else if (kind == DST_COMPLEX && proc) {
      POINT org;
      OffsetViewportOrgEx(hdc, x + dx, y + dy, &org);
      proc(hdc, data, wdata, cx, cy);
      SetViewportOrgEx(hdc, org.x, org.y, nullptr);
    }
  };
  if (disabled && (kind == DST_TEXT || kind == DST_PREFIXTEXT)) {
    once(1, 1, GetSysColor(COLOR_3DHILIGHT));
    once(0, 0, GetSysColor(COLOR_3DSHADOW));
  } else {
    once(0, 0, GetTextColor(hdc));
  }
  return TRUE;
}

BOOL WINAPI DrawIconEx(HDC hdc, int x, int y, HICON hicon, int cx, int cy, UINT, HBRUSH background, UINT flags) {
  auto icon = ResolveHandleAs<UserIcon>(hicon);
  gdi::Target t;
  auto dc = gdi::ResolveDc(hdc);
  if (!icon || !dc) {
    if (!icon) SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return FALSE;
  }
  if (!icon->decoded) icon->decoded = DecodeIcon(*icon);
  if (!icon->decoded) return FALSE;
  if (cx == 0) cx = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : icon->width;
  if (cy == 0) cy = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : icon->height;
  if (background) {
    RECT r{x, y, x + cx, y + cy};
    FillRect(hdc, &r, background);
  }
  t = dc->CurrentTarget();
  if (!t.surface.Valid()) return TRUE;
  raster::Point at = dc->ToSurface(t, x, y);
  raster::Surface src = icon->decoded->View();
  raster::AlphaBlit(t.surface, dc->Clip(t), {at.x, at.y, at.x + cx, at.y + cy}, src, src.Bounds(), 255, true);
  return TRUE;
}

BOOL WINAPI DrawIcon(HDC hdc, int x, int y, HICON icon) { return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE); }

HICON WINAPI CopyIcon(HICON hicon) {
  auto icon = ResolveHandleAs<UserIcon>(hicon);
  if (!icon) return nullptr;
  auto copy = std::make_shared<UserIcon>(*icon);
  copy->shared = false;
  return static_cast<HICON>(RegisterHandle(copy));
}

HICON WINAPI CreateIconIndirect(void*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

HCURSOR WINAPI LoadCursorW(HINSTANCE module, LPCWSTR name) {
  if (module && name) return static_cast<HCURSOR>(LoadImageW(module, name, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  // The system's cursors are never drawn headless: one shared object per name serves every call.
  static std::mutex m;
  static std::map<uintptr_t, HCURSOR> cursors;
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard guard(m);
  const uintptr_t key = IS_INTRESOURCE(name) ? reinterpret_cast<uintptr_t>(name) : std::hash<std::u16string>{}(name);
  auto it = cursors.find(key);
  if (it != cursors.end()) return it->second;
  auto c = std::make_shared<UserIcon>();
  c->width = c->height = 32;
  c->shared = true;
  c->systemId = IS_INTRESOURCE(name) ? static_cast<int>(key) : 0;
  c->cursor = true;
  HCURSOR h = static_cast<HCURSOR>(RegisterHandle(c));
  cursors[key] = h;
  return h;
}

BOOL WINAPI DestroyCursor(HCURSOR c) { return DestroyIcon(c); }

BOOL WINAPI GetIconInfo(HICON hicon, PICONINFO info) {
  auto icon = ResolveHandleAs<UserIcon>(hicon);
  if (!icon || !info) {
    SetLastError(icon ? ERROR_INVALID_PARAMETER : ERROR_INVALID_CURSOR_HANDLE);
    return FALSE;
  }
  const int w = std::max<LONG>(icon->width, 1), h = std::max<LONG>(icon->height, 1);
  info->fIcon = icon->cursor ? FALSE : TRUE;
  info->xHotspot = static_cast<DWORD>(icon->cursor ? icon->hotX : w / 2);
  info->yHotspot = static_cast<DWORD>(icon->cursor ? icon->hotY : h / 2);
  // The picture drawn on black and on white: where the two agree it is
  // opaque (mask 0), where they differ the background shows (mask 1).
  auto drawOn = [&](COLORREF back) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateBitmap(w, h, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    HBRUSH brush = CreateSolidBrush(back);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    DrawIconEx(dc, 0, 0, hicon, w, h, 0, nullptr, DI_NORMAL);
    SelectObject(dc, old);
    DeleteDC(dc);
    return bm;
  };
  HBITMAP onBlack = drawOn(RGB(0, 0, 0)), onWhite = drawOn(RGB(255, 255, 255));
  auto black = ResolveHandleAs<GdiBitmap>(onBlack), white = ResolveHandleAs<GdiBitmap>(onWhite);
  if (black && white) {
    for (size_t i = 0; i < black->pixels.size() && i < white->pixels.size(); ++i) {
      const bool clear = (black->pixels[i] & 0xFFFFFF) != (white->pixels[i] & 0xFFFFFF);
      white->pixels[i] = clear ? 0xFFFFFFu : 0;
      if (clear) black->pixels[i] = 0;
    }
  }
  info->hbmColor = onBlack;
  info->hbmMask = onWhite;
  return TRUE;
}

// ---- Rectangle helpers
BOOL WINAPI SetRect(LPRECT r, int l, int t, int rr, int b) {
  if (!r) return FALSE;
  *r = {l, t, rr, b};
  return TRUE;
}
BOOL WINAPI SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
BOOL WINAPI CopyRect(LPRECT d, const RECT* s) {
  if (!d || !s) return FALSE;
  *d = *s;
  return TRUE;
}
BOOL WINAPI InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}
BOOL WINAPI OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
BOOL WINAPI IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
BOOL WINAPI IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right), std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *d = {};
    return FALSE;
  }
  *d = r;
  return TRUE;
}
BOOL WINAPI UnionRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  if (IsRectEmpty(a)) return CopyRect(d, b) && !IsRectEmpty(b);
  if (IsRectEmpty(b)) return CopyRect(d, a);
  *d = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
  return TRUE;
}
BOOL WINAPI SubtractRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  RECT r = *a, i;
  if (IntersectRect(&i, a, b)) {
    if (i.top == r.top && i.bottom == r.bottom) {
      if (i.left == r.left) r.left = i.right;
      else if (i.right == r.right) r.right = i.left;
    } else if (i.left == r.left && i.right == r.right) {
      if (i.top == r.top) r.top = i.bottom;
      else if (i.bottom == r.bottom) r.bottom = i.top;
    }
  }
  *d = r;
  return !IsRectEmpty(&r);
}
BOOL WINAPI PtInRect(const RECT* r, POINT p) {
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

int WINAPI MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long v = static_cast<long long>(number) * numerator;
  long long half = std::llabs(denominator) / 2;
  long long r = (v >= 0) == (denominator > 0) ? (std::llabs(v) + half) / std::llabs(denominator)
                                              : -((std::llabs(v) + half) / std::llabs(denominator));
  if (r > 0x7FFFFFFF || r < -0x7FFFFFFFLL - 1) return -1;
  return static_cast<int>(r);
}

}  // extern "C"
