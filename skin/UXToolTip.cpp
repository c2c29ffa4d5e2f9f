/*
 * Shows a tip window for the tool under the mouse, as a plain box or a balloon with a pointer.
 * RelayEvent follows the messages, FindTool matches the point to a registered tool, and Prepare
 * stores it and waits for the show timer. OnTimer then lets ShowNext measure, place and shape the
 * window, and OnPaint makes the waiting tool the current one. m_state keeps the steps apart: 0
 * while idle, 1 from showing on, 3 during hiding. Messages must reach RelayEvent, through
 * PreTranslateMessage or a direct call, for tips to appear.
 */
#include "UXToolTip.h"

#include <algorithm>

#include "akapp.h"

namespace UXStyle {

namespace {

// Messages and metrics the window system's header may not name.
#ifndef WM_NCRBUTTONDOWN
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONDBLCLK 0x00A6
#define WM_NCMBUTTONDOWN 0x00A7
#define WM_NCMBUTTONDBLCLK 0x00A9
#endif
#ifndef SM_XVIRTUALSCREEN
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#endif

constexpr UINT_PTR kShowTimer = 256;
constexpr UINT_PTR kHideTimer = 257;
constexpr UINT kRepaintMessage = WM_USER + 101;
constexpr const char16_t* kClassName = u"CUXToolTip";

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool EmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

// The low two bits of the direction say where along the edge the anchor sits: 0 near the start, 1
// near the end, else the middle. The upper part gives the side: 0 below the cursor, 16 above, 32
// to its right, 48 to its left, so XOR with 16 swaps to the opposite side. The result holds the
// window size including the anchor's depth, and the point of the window that must lie on the
// cursor.
UXTipPlacement UXPlaceTip(SIZE body, int d, POINT cursor, const RECT& screen, int, int ah, int m) {
  int W = body.cx, H = body.cy;
  if (d >= 0 && d <= 18) H += ah;
  else if (d >= 32 && d <= 50) W += ah;
  const int px = cursor.x, py = cursor.y;
  const int SL = screen.left, ST = screen.top, SR = screen.right, SB = screen.bottom;
  const int side = d & 0xF0;
  const auto withPlace = [&](int place) { return (d & ~3) | place; };
  // Along the bar: first the horizontal fit.
  if (side == 0 || side == 16) {
    switch (d & 3) {
      case 0:
        // With a width of 200, a margin of 26, the cursor at 900 and a screen from 0 to 1000, the
        // tip would reach 1074. Turned to place 1 it starts at 726, which fits; if that were off
        // the screen too, the middle would be taken.
        if (px + W - m > SR) d = px - W + m < SL ? withPlace(2) : withPlace(1);
        break;
      case 1:
        if (px + m - W < SL) d = px - m + W <= SR ? withPlace(0) : withPlace(2);
        break;
      default:
        if (px - SL <= m) d = withPlace(0);
        else if (SR - px <= m) d = withPlace(1);
    }
  } else if (side == 32) {
    if (px + W > SR) d ^= 16;
  } else if (side == 48) {
    if (px - W < SL) d ^= 16;
  }
  // Then the vertical fit with the direction so far.
  if (d >= 0 && d <= 2) {
    // A flip is not tested again: where neither side has room, the opposite one stands.
    if (py + H > SB) d ^= 16;
  } else if (d >= 16 && d <= 18) {
    if (py - H < ST) d ^= 16;
  } else if (d >= 32) {
    switch (d & 3) {
      case 0:
        if (py + H - m > SB) d = py - H + m < ST ? withPlace(2) : withPlace(1);
        break;
      case 1:
        if (py + m - H < ST) d = py - m + H <= SB ? withPlace(0) : withPlace(2);
        break;
      default:
        if (py - ST <= m) d = withPlace(0);
        else if (SB - py <= m) d = withPlace(1);
    }
  }
  UXTipPlacement p{d, W, H, {0, 0}};
  const int place = d & 3;
  const bool horizontalSide = (d & 0xF0) <= 16;
  if (horizontalSide) {
    p.anchor.y = (d & 0xF0) == 16 ? H : 0;
    if (place == 0) p.anchor.x = m;
    else if (place == 1) p.anchor.x = W - m;
    else {
      p.anchor.x = W / 2;
      // The middle slides to keep the tip on the screen: at 950, with a width of 200 and an edge
      // at 1000, it would end at 1050, so the anchor moves from 100 to 150 and the tip ends at
      // 1000.
      if (px + W / 2 > SR && px - W / 2 >= SL) p.anchor.x += px + W / 2 - SR;
      else if (px + W / 2 <= SR && px - W / 2 < SL) p.anchor.x += px - W / 2 - SL;
    }
    if (place != 1 && px - p.anchor.x < SL) p.anchor.x = px - SL;
    if (place == 1 && px - p.anchor.x + W > SR) p.anchor.x = px - SR + W;
  } else {
    p.anchor.x = (d & 0xF0) == 48 ? W : 0;
    if (place == 0) p.anchor.y = m;
    else if (place == 1) p.anchor.y = H - m;
    else {
      p.anchor.y = H / 2;
      if (py + H / 2 > SB && py - H / 2 >= ST) p.anchor.y += py + H / 2 - SB;
      else if (py + H / 2 <= SB && py - H / 2 < ST) p.anchor.y += py - H / 2 - ST;
    }
    if (place != 1 && py - p.anchor.y < ST) p.anchor.y = py - ST;
    if (place == 1 && py - p.anchor.y + H > SB) p.anchor.y = py - SB + H;
  }
  return p;
}

IMPLEMENT_DYNAMIC(CUXToolTip, CWnd)

BEGIN_MESSAGE_MAP(CUXToolTip, CWnd)
  ON_WM_PAINT()
  ON_WM_TIMER()
  ON_WM_SETCURSOR()
  ON_WM_ACTIVATEAPP()
  ON_MESSAGE(kRepaintMessage, OnRepaint)
END_MESSAGE_MAP()

CUXToolTip::CUXToolTip() {
  m_renderer.SetMaxWidth(0);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  if (!::GetClassInfoExW(instance, kClassName, &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    if (!::RegisterClassExW(&wc)) AfxThrowResourceException();
  }
}

CUXToolTip::~CUXToolTip() {
  if (m_border) ::DeleteObject(m_border);
  if (m_background) ::DeleteObject(m_background);
  if (m_saved) ::DeleteObject(m_saved);
  FreeRegion();
}

// Leaves in m_saved what the tip will cover, without the tip itself. ShowNext calls it before the
// window appears, so the picture is ready for the first OnPaint.
void CUXToolTip::SaveUnder(const CRect& screen) {
  if (m_saved) ::DeleteObject(m_saved);
  m_saved = nullptr;
  HDC ref = ::GetDC(m_hWnd);
  m_saved = ::CreateCompatibleBitmap(ref, screen.Width(), screen.Height());
  HDC mem = ::CreateCompatibleDC(ref);
  ::ReleaseDC(m_hWnd, ref);
  HGDIOBJ old = ::SelectObject(mem, m_saved);
  const RECT all{0, 0, screen.Width(), screen.Height()};
  ::FillRect(mem, &all, ::GetSysColorBrush(COLOR_DESKTOP));
  // The screen is the top-level windows, each holding its own pixels:
  // copied from the bottom up, each over the ones it covers.
  std::vector<HWND> tops;
  ::EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&tops));
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    if (*it == m_hWnd || !::IsWindowVisible(*it)) continue;
    CRect place, part;
    ::GetWindowRect(*it, &place);
    if (!part.IntersectRect(&place, &screen)) continue;
    // A window DC counts from the window's outer corner, hence the two offsets: for a saved area
    // from 100 and a window from 40, the copy starts at 60 in the window and at 0 in the bitmap.
    HDC window = ::GetWindowDC(*it);
    ::BitBlt(mem, part.left - screen.left, part.top - screen.top, part.Width(), part.Height(), window,
             part.left - place.left, part.top - place.top, SRCCOPY);
    ::ReleaseDC(*it, window);
  }
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
}

void CUXToolTip::FreeRegion() {
  if (m_region) ::DeleteObject(m_region);
  m_region = nullptr;
}

// The window is made without a size; ShowNext gives it one for each tip. A plain tip gets an
// anchor of size 0, for which ShowNext builds no triangle.
BOOL CUXToolTip::Create(CWnd* parent, bool balloon) {
  m_parent = parent;
  if (!CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, nullptr, WS_POPUP, 0, 0, 0, 0, HwndOf(parent), nullptr))
    return FALSE;
  m_roundW = m_roundH = 0;
  m_marginX = balloon ? 12 : 3;
  m_marginY = balloon ? 12 : 1;
  m_anchorWidth = m_anchorHeight = balloon ? 16 : 0;
  m_anchorMargin = balloon ? 26 : 0;
  m_renderer.SetRepaintNotify(m_hWnd, kRepaintMessage, 0);
  return TRUE;
}

// Tools are filed by window handle, so the window must exist already. A record with the same
// rectangle is replaced, which also lets a caller change a text. Rectangles may overlap; FindTool
// takes the one added first.
void CUXToolTip::AddTool(CWnd* window, const CString& text, const RECT* rect, int id) {
  if (!window) return;
  UXToolInfo info;
  info.id = id;
  if (rect) info.rect = *rect;
  info.text = text;
  auto& list = m_tools[window->m_hWnd];
  for (auto& existing : list)
    if (SameRect(existing.rect, info.rect)) {
      existing = info;
      return;
    }
  list.push_back(info);
}

const std::vector<UXToolInfo>* CUXToolTip::ToolsOf(HWND window) const {
  auto it = m_tools.find(window);
  return it == m_tools.end() ? nullptr : &it->second;
}

void CUXToolTip::SetBorder(COLORREF colour, int width, int height) {
  if (m_border) ::DeleteObject(m_border);
  m_border = nullptr;
  if (width && height) {
    m_border = ::CreateSolidBrush(colour);
    m_borderWidth = width;
    m_borderHeight = height;
  }
}

// ---- Following the mouse

bool CUXToolTip::OverTip(POINT screen) const {
  if (!m_hWnd || !::IsWindowVisible(m_hWnd)) return false;
  RECT r;
  ::GetWindowRect(m_hWnd, &r);
  return screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom;
}

void CUXToolTip::RestartHideTimer() {
  if (m_hideDelay != 0 && !(m_current.behaviour & kUXTipNoHideTimer)) SetTimer(kHideTimer, m_hideDelay);
}

// Returns FALSE in each case, so the message goes on to its window: the tip only watches.
BOOL CUXToolTip::RelayEvent(MSG* pMsg) {
  if (!pMsg || !m_hWnd) return FALSE;
  switch (pMsg->message) {
    case WM_MOUSEMOVE: {
      POINT pt = pMsg->pt;
      // Windows also sends mouse moves when the pointer has not moved, for instance after a window
      // appears beneath it. Acting on those would let a tip hide itself as it comes up.
      if (pt.x == m_last.x && pt.y == m_last.y) break;
      m_last = pt;
      if (OverTip(pt) && !(m_current.behaviour & kUXTipFollowCursor)) {
        if (m_current.behaviour & kUXTipRestartOverTip) RestartHideTimer();
        else Hide();
        break;
      }
      HWND window = nullptr;
      UXToolInfo info;
      if (!FindTool(pt, &window, &info)) {
        m_currentTool = nullptr;
        // Hide does nothing in state 0, so a tip that is still waiting has to be stopped here.
        KillTimer(kShowTimer);
        Hide();
        break;
      }
      // m_currentTool and m_current change in OnPaint, so this holds once the tip has been
      // painted. Until then each move goes to Prepare, which starts the show delay again.
      if (window == m_currentTool && SameRect(info.rect, m_current.rect)) {
        if (m_current.behaviour & kUXTipFollowCursor) {
          RestartHideTimer();
          SetWindowPos(nullptr, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (m_current.behaviour & kUXTipRestartInTool) {
          RestartHideTimer();
        } else if (!(m_current.behaviour & kUXTipForgetOnHide)) {
          // The tool stays noted as current, so its tip does not come back until the mouse has
          // been elsewhere. With kUXTipForgetOnHide the next branch prepares it anew.
          Hide();
        } else {
          Prepare(window, info);
        }
        break;
      }
      Prepare(window, info);
      break;
    }
    case WM_LBUTTONDOWN:
      // The link is looked up and activated before HideNow, while the tip is still in place.
      if (OverTip(pMsg->pt)) {
        POINT client = pMsg->pt;
        ::ScreenToClient(m_hWnd, &client);
        const int link = m_renderer.HitTestLink(client);
        if (link >= 0) m_renderer.ActivateLink(link);
      }
      HideNow();
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONDBLCLK:
      HideNow();
      break;
    default:
      break;
  }
  return FALSE;
}

BOOL CUXToolTip::PreTranslateMessage(MSG* pMsg) {
  RelayEvent(pMsg);
  return CWnd::PreTranslateMessage(pMsg);
}

bool CUXToolTip::FindTool(POINT screen, HWND* window, UXToolInfo* info) const {
  HWND hit = ::WindowFromPoint(screen);
  if (!hit) return false;
  HWND tool = nullptr;
  HWND parent = ::GetParent(hit);
  WCHAR cls[32] = {};
  if (parent) ::GetClassNameW(parent, cls, 32);
  if (parent && ::lstrcmpiW(cls, u"combobox") == 0 &&
      (static_cast<DWORD>(::GetWindowLongW(parent, GWL_STYLE)) & 3) == CBS_DROPDOWN) {
    tool = parent;  // the edit of a drop-down combo box counts as the combo box
  } else {
    POINT client = screen;
    ::ScreenToClient(hit, &client);
    // WindowFromPoint passes over disabled windows and gives what lies behind them, such as their
    // parent. Asking that window for its child finds the disabled one after all, and no tip is
    // shown for it.
    tool = ::ChildWindowFromPoint(hit, client);
    if (!tool || !::IsWindowEnabled(tool)) return false;
  }
  auto it = m_tools.find(tool);
  if (it == m_tools.end() || it->second.empty()) return false;
  const auto& list = it->second;
  // A single record with an empty rectangle stands for the whole window. Among several, an empty
  // one can never match, as the right and bottom edges do not count.
  if (list.size() == 1 && EmptyRect(list.front().rect)) {
    *window = tool;
    *info = list.front();
    return true;
  }
  POINT client = screen;
  ::ScreenToClient(tool, &client);
  for (const auto& record : list)
    if (client.x >= record.rect.left && client.x < record.rect.right && client.y >= record.rect.top &&
        client.y < record.rect.bottom) {
      *window = tool;
      *info = record;
      return true;
    }
  return false;
}

// Waiting and shown tools are kept apart, so m_current still describes the old tip until the next
// one is painted. With no delay the timer's handler is called directly and makes the same check.
void CUXToolTip::Prepare(HWND window, const UXToolInfo& info) {
  if (m_state == 1) Hide();
  m_nextTool = window;
  m_next = info;
  if (m_showDelay == 0) OnTimer(kShowTimer);
  else SetTimer(kShowTimer, m_showDelay);
}

void CUXToolTip::OnTimer(UINT_PTR id) {
  if (id == kShowTimer) {
    KillTimer(kShowTimer);
    POINT now{};
    ::GetCursorPos(&now);
    // The tip appears only if the pointer still rests where RelayEvent last saw it; a move that
    // did not pass through there keeps it from showing.
    const bool still = now.x == m_last.x && now.y == m_last.y;
    if (still && m_state == 0) {
      m_state = 1;
      ShowNext();
    } else if (!still && m_state == 1) {
      Hide();
    }
    return;
  }
  if (id == kHideTimer) {
    KillTimer(kShowTimer);
    KillTimer(kHideTimer);
    Hide();
    return;
  }
  Default();
}

void CUXToolTip::Hide() {
  if (m_state != 1) return;
  KillTimer(kShowTimer);
  KillTimer(kHideTimer);
  // State 3 lasts while ShowWindow sends its messages, so a call to Hide from one of them returns
  // at once and a timer shows nothing.
  m_state = 3;
  if (m_current.behaviour & kUXTipForgetOnHide) m_currentTool = nullptr;
  ShowWindow(SW_HIDE);
  m_state = 0;
}

// Unlike Hide it works in any state, so it also stops a tip that is still waiting for its delay.
void CUXToolTip::HideNow() {
  KillTimer(kShowTimer);
  KillTimer(kHideTimer);
  m_state = 3;
  if (m_current.behaviour & kUXTipForgetOnHide) m_currentTool = nullptr;
  if (IsWindowVisible()) ShowWindow(SW_HIDE);
  m_state = 0;
}

void CUXToolTip::OnActivateApp(BOOL bActive, DWORD) {
  if (!bActive) HideNow();
}

BOOL CUXToolTip::DestroyWindow() {
  if (m_hWnd) HideNow();
  return CWnd::DestroyWindow();
}

// ---- Showing

void CUXToolTip::ShowNext() {
  UXToolInfo& info = m_next;
  if (!(info.mask & 1)) info.style = m_defaultStyle;
  if (!(info.mask & 4)) std::copy(std::begin(m_defaultColours), std::end(m_defaultColours), info.colours);
  if (!(info.mask & 8)) info.direction = m_defaultDirection;
  if (!(info.mask & 16)) info.behaviour = m_defaultBehaviour;
  if (!(info.mask & 32)) info.transparency = m_defaultTransparency;
  POINT pt = m_last;
  if (m_notify) {
    UXToolTipNotify nm{{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), kUXTipShowing}, m_nextTool, &pt, &info};
    m_notify->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&nm));
  }
  // Tested after the notification, which gives the receiver the chance to supply the text or to
  // suppress the tip by clearing it.
  if (info.text.IsEmpty()) return;

  HDC dc = ::GetDC(m_hWnd);
  SIZE size = m_renderer.Measure(dc, std::u16string(info.text.GetString()));
  ::ReleaseDC(m_hWnd, dc);
  if (m_renderer.GetMaxWidth() != 0) size.cx = m_renderer.GetMaxWidth();
  // With margins of 12 and a measured text of 100 x 20, the text rectangle is 76 x 68 and moves to
  // (12, 12), and the body is 100 x 92, which leaves 12 free on each side.
  m_textRect = CRect(0, 0, size.cx - 2 * m_marginX, size.cy + 4 * m_marginY);
  m_textRect.OffsetRect(m_marginX, m_marginY);
  m_bodyRect = CRect(0, 0, size.cx, size.cy + 6 * m_marginY);

  // The virtual screen spans all monitors, so left and top can be negative.
  const RECT screen{::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
                    ::GetSystemMetrics(SM_XVIRTUALSCREEN) + ::GetSystemMetrics(SM_CXVIRTUALSCREEN),
                    ::GetSystemMetrics(SM_YVIRTUALSCREEN) + ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  const UXTipPlacement place = UXPlaceTip(SIZE{m_bodyRect.Width(), m_bodyRect.Height()}, info.direction, pt, screen,
                                          m_anchorWidth, m_anchorHeight, m_anchorMargin);
  m_direction = place.direction;
  const int side = m_direction & 0xF0;
  if (side == 0) {
    m_textRect.OffsetRect(0, m_anchorHeight);
    m_bodyRect.OffsetRect(0, m_anchorHeight);
  } else if (side == 32) {
    m_textRect.OffsetRect(m_anchorHeight, 0);
    m_bodyRect.OffsetRect(m_anchorHeight, 0);
  }
  m_windowRect = CRect(0, 0, place.width, place.height);

  // The region: the body as a rounded rectangle and the anchor's triangle.
  CRect body = m_windowRect;
  if (side == 0) body.top = m_anchorHeight;
  else if (side == 16) body.bottom = place.height - m_anchorHeight;
  else if (side == 32) body.left = m_anchorHeight;
  else body.right = place.width - m_anchorHeight;
  FreeRegion();
  m_region = ::CreateRoundRectRgn(body.left, body.top, body.right + 1, body.bottom + 1, m_roundW, m_roundH);
  if (m_anchorWidth && m_anchorHeight) {
    const bool horizontal = side <= 16;
    const int start = horizontal ? body.left : body.top;
    const int end = horizontal ? body.right : body.bottom;
    const int edge = side == 0 ? body.top : side == 16 ? body.bottom : side == 32 ? body.left : body.right;
    // a and b are the ends of the triangle's base on the body's edge. With an edge from 0 to 200,
    // a margin of 26 and a width of 16, place 0 gives 26 and 42, place 1 gives 174 and 158, and a
    // middle anchor at 100 gives 92 and 108.
    int a = 0, b = 0;
    switch (m_direction & 3) {
      case 0: a = start + m_anchorMargin; b = a + m_anchorWidth; break;
      case 1: a = end - m_anchorMargin; b = a - m_anchorWidth; break;
      default: a = (horizontal ? place.anchor.x : place.anchor.y) - m_anchorWidth / 2; b = a + m_anchorWidth;
    }
    POINT tri[3] = {place.anchor, horizontal ? POINT{a, edge} : POINT{edge, a}, horizontal ? POINT{b, edge} : POINT{edge, b}};
    HRGN triangle = ::CreatePolygonRgn(tri, 3, WINDING);
    if (triangle) {
      ::CombineRgn(m_region, m_region, triangle, RGN_OR);
      ::DeleteObject(triangle);
    }
  }

  // The background: the body filled by its effect, the anchor band tiled from one line of it.
  if (m_background) ::DeleteObject(m_background);
  HDC screenDc = ::GetDC(m_hWnd);
  m_background = ::CreateCompatibleBitmap(screenDc, place.width, place.height);
  HDC mem = ::CreateCompatibleDC(screenDc);
  HGDIOBJ old = ::SelectObject(mem, m_background);
  RECT all{0, 0, place.width, place.height};
  ::FillRect(mem, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  m_draw.FillBackground(mem, m_bodyRect, info.effect, info.colours[0], info.colours[1], info.colours[2]);
  if (side == 0)
    m_draw.TileCopy(mem, 0, 0, place.width, m_anchorHeight, mem, 0, m_bodyRect.top + 1, place.width, 1);
  else if (side == 16)
    m_draw.TileCopy(mem, 0, m_bodyRect.bottom, place.width, m_anchorHeight, mem, 0, m_bodyRect.bottom - 1, place.width, 1);
  else if (side == 32)
    m_draw.TileCopy(mem, 0, 0, m_anchorHeight, place.height, mem, m_bodyRect.left + 1, 0, 1, place.height);
  else
    m_draw.TileCopy(mem, m_bodyRect.right, 0, m_anchorHeight, place.height, mem, m_bodyRect.right - 1, 0, 1, place.height);
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
  ::ReleaseDC(m_hWnd, screenDc);

  m_transparency = info.transparency;
  // What the tip is blended over: the pixels it is about to cover.
  if (m_transparency != 0)
    SaveUnder(CRect(CPoint(pt.x - place.anchor.x, pt.y - place.anchor.y), CSize(place.width, place.height)));
  // SetWindowRgn takes the handle away, while m_region is still needed by OnPaint to frame the
  // border.
  HRGN copy = ::CreateRectRgn(0, 0, 0, 0);
  ::CombineRgn(copy, m_region, nullptr, RGN_COPY);
  SetWindowRgn(copy, FALSE);  // the window owns the copy
  SetWindowPos(&CWnd::wndTopMost, pt.x - place.anchor.x, pt.y - place.anchor.y, place.width, place.height,
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  Invalidate(FALSE);
}

void CUXToolTip::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  // From here on the waiting tool is the current one, and RelayEvent goes by its behaviour flags.
  m_currentTool = m_nextTool;
  m_current = m_next;
  const int w = m_windowRect.Width(), h = m_windowRect.Height();
  if (m_background && w > 0 && h > 0) {
    HDC mem = ::CreateCompatibleDC(dc);
    HBITMAP composed = ::CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ old = ::SelectObject(mem, composed);
    HDC bg = ::CreateCompatibleDC(dc);
    HGDIOBJ oldBg = ::SelectObject(bg, m_background);
    ::BitBlt(mem, 0, 0, w, h, bg, 0, 0, SRCCOPY);
    if (!m_current.text.IsEmpty() && m_renderer.HasText()) m_renderer.Draw(mem, m_textRect);
    if (m_border && m_borderWidth && m_borderHeight && m_region) DrawBorder(mem, m_region);
    if (m_transparency == 0 || !m_saved) {
      ::BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
    } else {
      // Blended over what was under the tip when it showed; the window's
      // region clips both.
      HDC under = ::CreateCompatibleDC(dc);
      HGDIOBJ oldUnder = ::SelectObject(under, m_saved);
      ::BitBlt(dc, 0, 0, w, h, under, 0, 0, SRCCOPY);
      ::SelectObject(under, oldUnder);
      ::DeleteDC(under);
      // The saved pixels were just put back, so a repaint blends with them and not with the result
      // of the last paint. A transparency of 30 passes 70 here.
      m_draw.BlendCopy(mem, dc, 0, 0, w, h, 100 - m_transparency);
    }
    ::SelectObject(bg, oldBg);
    ::DeleteDC(bg);
    ::SelectObject(mem, old);
    ::DeleteObject(composed);
    ::DeleteDC(mem);
  }
  ::EndPaint(m_hWnd, &ps);
}

// Skipped for a transparent tip, which then keeps its picture until it is painted for another
// reason.
LRESULT CUXToolTip::OnRepaint(WPARAM, LPARAM) {
  if (m_transparency == 0 && m_repaintOnCallback) {
    Invalidate(FALSE);
    UpdateWindow();
  }
  return 0;
}

void CUXToolTip::DrawBorder(HDC dc, HRGN region) {
  if (m_border) ::FrameRgn(dc, region, m_border, m_borderWidth, m_borderHeight);
}

// The renderer gets the first say, in client coordinates; TRUE keeps the default handling from
// setting the cursor again.
BOOL CUXToolTip::OnSetCursor(CWnd*, UINT, UINT) {
  POINT pt{};
  ::GetCursorPos(&pt);
  ::ScreenToClient(m_hWnd, &pt);
  if (!m_renderer.OnSetCursor(pt)) ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
  return TRUE;
}

}  // namespace UXStyle
