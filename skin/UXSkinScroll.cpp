/*
 * Wraps a window in a frame with skinned bars by moving it into the limit window and replacing its
 * window procedure. User actions travel from a bar through Forward() to the window, and the
 * window's scroll state comes back through Sync(), after painting, after a forwarded request or on
 * a timer. Layout() places everything when the frame's size or the window's styles change.
 * m_updating marks the frame's own work, during which SkinProc neither blocks moves nor reacts to
 * the results. Unskin() undoes the wrapping and also runs when the window is destroyed.
 */
#include "UXSkinScroll.h"

#include <algorithm>

namespace UXStyle {

namespace {
constexpr UINT kLayoutMessage = WM_USER + 100;
constexpr UINT_PTR kSyncTimer = 100;
}  // namespace

BEGIN_MESSAGE_MAP(CUXSkinScrollWnd, CWnd)
  ON_WM_SIZE()
  ON_WM_TIMER()
  ON_WM_PAINT()
  ON_MESSAGE(kLayoutMessage, OnLayout)
  ON_MESSAGE(WM_VSCROLL, OnBarScroll)
  ON_MESSAGE(WM_HSCROLL, OnBarHScroll)
END_MESSAGE_MAP()

CUXSkinScrollWnd* CUXSkinScrollWnd::FrameOf(HWND window) {
  // The user data is a frame pointer just while SkinProc is the window's procedure, so that is
  // checked before the cast.
  if (!window || reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(window, GWLP_WNDPROC)) != &SkinProc) return nullptr;
  return reinterpret_cast<CUXSkinScrollWnd*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

BOOL CUXSkinScrollWnd::Attach(CWnd* window, HBITMAP skin) {
  // One frame wraps one window: a frame that already has a handle refuses a second.
  if (!window || !window->m_hWnd || m_hWnd) return FALSE;
  m_skin = skin;
  m_width = 17;
  HWND h = window->m_hWnd;
  // A pop-up (a combo box's drop-down list) gets a pop-up frame of the same
  // owner, in screen coordinates, and becomes the limit window's child: a
  // child frame would be clipped to the owner it was made in.
  m_popup = !(::GetWindowLongW(h, GWL_STYLE) & WS_CHILD);
  HWND parent = m_popup ? ::GetWindow(h, GW_OWNER) : ::GetParent(h);
  CRect r;
  ::GetWindowRect(h, &r);
  // A child's position is relative to its parent's client area, while GetWindowRect gives screen
  // coordinates.
  if (!m_popup) ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  const int id = ::GetDlgCtrlID(h);
  DWORD style = (m_popup ? WS_POPUP : WS_CHILD) | 0x100;
  // Shown as the window is meant to be: a dialog's control is skinned while
  // the dialog itself is still hidden.
  if (::GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) style |= WS_VISIBLE;
  DWORD ex = WS_EX_CONTROLPARENT;
  const DWORD wex = static_cast<DWORD>(::GetWindowLongW(h, GWL_EXSTYLE));
  if (wex & WS_EX_TOOLWINDOW) ex |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  // The border and edge move from the window to the frame, and the space inside shrinks to match:
  // 200 by 100 with a client edge of 2 pixels leaves 196 by 96.
  CSize inner = r.Size();
  if (::GetWindowLongW(h, GWL_STYLE) & WS_BORDER) {
    CWnd::ModifyStyle(h, WS_BORDER, 0, SWP_FRAMECHANGED);
    style |= WS_BORDER;
    inner.cx -= 2 * ::GetSystemMetrics(SM_CXBORDER);
    inner.cy -= 2 * ::GetSystemMetrics(SM_CXBORDER);
  }
  if (wex & WS_EX_CLIENTEDGE) {
    CWnd::ModifyStyleEx(h, WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
    ex |= WS_EX_CLIENTEDGE;
    inner.cx -= 2 * ::GetSystemMetrics(SM_CXEDGE);
    inner.cy -= 2 * ::GetSystemMetrics(SM_CXEDGE);
  }
  // A pop-up's menu argument is a menu, not an id.
  if (!CreateEx(ex, AfxRegisterWndClass(0), u"CUXSkinScrollWnd", style, r.left, r.top, r.Width(), r.Height(), parent,
                m_popup ? nullptr : reinterpret_cast<HMENU>(static_cast<INT_PTR>(id))))
    return FALSE;
  ::SetWindowPos(m_hWnd, h, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  m_limit.CreateEx(WS_EX_CONTROLPARENT, AfxRegisterWndClass(0), u"LIMIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0,
                   0, m_hWnd, reinterpret_cast<HMENU>(200));
  m_hbar.Create(WS_CHILD, CRect(0, 0, 0, 0), this, 100);
  m_vbar.Create(WS_CHILD | SBS_VERT, CRect(0, 0, 0, 0), this, 101);
  m_hbar.SetBitmap(skin);
  m_vbar.SetBitmap(skin);
  m_wrapped = h;
  ::SetParent(h, m_limit.m_hWnd);
  if (m_popup) ::SetWindowLongW(h, GWL_STYLE, (::GetWindowLongW(h, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
  ::SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_previous = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SkinProc)));
  // Without this mark SkinProc would add SWP_NOMOVE and SWP_NOSIZE to the frame's own placement.
  m_updating = 1;
  ::MoveWindow(h, 0, 0, inner.cx, inner.cy, TRUE);
  m_updating = 0;
  Layout();
  // Catches scroll changes that the window makes without a message that SkinProc acts on.
  SetTimer(kSyncTimer, 500);
  return TRUE;
}

CUXSkinScrollWnd* SkinWindowScrollBars(CWnd* window, HBITMAP skin) {
  auto* frame = new CUXSkinScrollWnd;
  if (!frame->Attach(window, skin)) {
    delete frame;
    return nullptr;
  }
  // Marks the frame as heap-made, so Unskin() deletes it; one attached directly stays its
  // creator's to free.
  frame->m_owned = true;
  return frame;
}

int CUXSkinScrollWnd::Unskin(HWND window) {
  CUXSkinScrollWnd* frame = FrameOf(window);
  if (!frame) return 1;
  CRect r;
  frame->GetWindowRect(&r);
  HWND parent = frame->m_popup ? nullptr : ::GetParent(frame->m_hWnd);
  if (parent) ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(frame->m_previous));
  ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  if (frame->m_popup) ::SetWindowLongW(window, GWL_STYLE, (::GetWindowLongW(window, GWL_STYLE) & ~WS_CHILD) | WS_POPUP);
  ::SetParent(window, parent);
  ::MoveWindow(window, r.left, r.top, r.Width(), r.Height(), TRUE);
  // The window has already left the limit window, since destroying the frame destroys its children
  // too. Clearing the handle makes any late Layout(), Sync() or Forward() do nothing.
  frame->m_wrapped = nullptr;
  frame->DestroyWindow();
  if (frame->m_owned) delete frame;
  return 0;
}

int UnskinWindowScrollBars(CWnd* window) { return window ? CUXSkinScrollWnd::Unskin(window->m_hWnd) : 1; }

LRESULT CALLBACK CUXSkinScrollWnd::SkinProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CUXSkinScrollWnd* frame = reinterpret_cast<CUXSkinScrollWnd*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!frame) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  // Copied because Unskin() may delete the frame before the WM_DESTROY call needs the procedure.
  const WNDPROC previous = frame->m_previous;
  if (message == WM_DESTROY) {
    Unskin(hwnd);  // the frame goes first; the window's own ending follows
    return ::CallWindowProcW(previous, hwnd, message, wParam, lParam);
  }
  if (message == WM_WINDOWPOSCHANGING && !frame->m_updating) {
    // The frame gives the window its place: a move of the window's own (a
    // combo box placing its list) would take it out of the limit window.
    reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
  }
  const LRESULT r = ::CallWindowProcW(previous, hwnd, message, wParam, lParam);
  if (frame->m_updating) return r;
  switch (message) {
    case WM_ERASEBKGND:
    case WM_PAINT:
      // The window has finished painting here, so its scroll information reflects what it now
      // shows.
      frame->Sync(frame->m_vbar, SB_VERT, true);
      frame->Sync(frame->m_hbar, SB_HORZ, true);
      break;
    case WM_STYLECHANGED:
    case WM_SIZE:
      // Posted rather than called, so the window finishes handling its change before it is moved
      // again.
      frame->PostMessage(kLayoutMessage);  // its bars may have come or gone
      break;
    default:
      break;
  }
  return r;
}

void CUXSkinScrollWnd::Sync(CSkinScrollBar& bar, int which, bool redraw) {
  if (!m_wrapped || !bar.m_hWnd) return;
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  // A window without scroll information counts as an empty range, not as an error.
  if (!::GetScrollInfo(m_wrapped, which, &si)) si = {sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  const UXScrollState& s = bar.State();
  // Unchanged state is not sent, so repeated paints and timer ticks do not redraw the bar.
  if (s.min != si.nMin || s.max != si.nMax || s.page != si.nPage || s.pos != si.nPos) {
    si.fMask = SIF_ALL;
    bar.SendMessage(SBM_SETSCROLLINFO, redraw && !m_updating, reinterpret_cast<LPARAM>(&si));
  }
  // A page that covers the range disables the bar: with a page of 10, a maximum of 99 enables it
  // and 9 does not.
  bar.EnableWindow(si.nMax >= static_cast<int>(si.nPage));
}

void CUXSkinScrollWnd::Layout() {
  if (!m_wrapped) return;
  const DWORD style = static_cast<DWORD>(::GetWindowLongW(m_wrapped, GWL_STYLE));
  const bool vertical = style & WS_VSCROLL, horizontal = style & WS_HSCROLL;
  const bool left = ::GetWindowLongW(m_wrapped, GWL_EXSTYLE) & WS_EX_LEFTSCROLLBAR;
  CRect c;
  GetClientRect(&c);
  // The skinned bar's thickness and the system bar's are kept apart, as they may differ.
  const int w = m_width, b = ::GetSystemMetrics(SM_CXVSCROLL);
  const int x = vertical && left ? w : 0;
  const int width = std::max<int>(0, c.Width() - (vertical ? w : 0));
  const int height = std::max<int>(0, c.Height() - (horizontal ? w : 0));
  m_updating = 1;
  m_limit.MoveWindow(x, 0, width, height);
  // The window is wider and higher than the limit by its own bars, which
  // the limit window's edge hides.
  ::MoveWindow(m_wrapped, vertical && left ? -b : 0, 0, width + (vertical ? b : 0), height + (horizontal ? b : 0), TRUE);
  m_vbar.MoveWindow(left ? 0 : c.Width() - w, 0, w, height);
  m_hbar.MoveWindow(x, c.Height() - w, width, w);
  m_vbar.ShowWindow(vertical ? SW_SHOW : SW_HIDE);
  m_hbar.ShowWindow(horizontal ? SW_SHOW : SW_HIDE);
  // 0 is no corner box, 1 one at the bottom left, 2 one at the bottom right.
  m_corner = vertical && horizontal ? (left ? 1 : 2) : 0;
  m_updating = 0;
  Sync(m_vbar, SB_VERT, true);
  Sync(m_hbar, SB_HORZ, true);
  Invalidate(FALSE);
}

LRESULT CUXSkinScrollWnd::OnLayout(WPARAM, LPARAM) {
  Layout();
  return 0;
}

void CUXSkinScrollWnd::OnSize(UINT, int cx, int cy) {
  Default();
  // A frame without area, as when collapsed, keeps its last arrangement.
  if (cx && cy) Layout();
}

void CUXSkinScrollWnd::Forward(UINT message, WPARAM wParam) {
  if (!m_wrapped) return;
  m_updating = 1;
  ::SendMessageW(m_wrapped, message, wParam, 0);
  m_updating = 0;
  // During a drag the bar shows its own track position, so it is not synchronised. On release, the
  // new position arrives here before the bar drops its track position.
  if (LOWORD(wParam) != SB_THUMBTRACK) {
    Sync(message == WM_VSCROLL ? m_vbar : m_hbar, message == WM_VSCROLL ? SB_VERT : SB_HORZ, true);
  }
}

LRESULT CUXSkinScrollWnd::OnBarScroll(WPARAM wParam, LPARAM) {
  Forward(WM_VSCROLL, wParam);
  return 0;
}

LRESULT CUXSkinScrollWnd::OnBarHScroll(WPARAM wParam, LPARAM) {
  Forward(WM_HSCROLL, wParam);
  return 0;
}

void CUXSkinScrollWnd::OnTimer(UINT_PTR id) {
  if (id != kSyncTimer) {
    Default();
    return;
  }
  // A bar being dragged is left alone, so the timer does not disturb it.
  if (m_vbar.IsWindowVisible() && m_vbar.TrackPosition() < 0) Sync(m_vbar, SB_VERT, true);
  if (m_hbar.IsWindowVisible() && m_hbar.TrackPosition() < 0) Sync(m_hbar, SB_HORZ, true);
}

void CUXSkinScrollWnd::OnPaint() {
  PAINTSTRUCT ps;
  // Runs even when there is no corner to draw, because the update region must be validated or
  // WM_PAINT would keep coming.
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  if (m_corner && m_skin) {
    CRect c;
    GetClientRect(&c);
    HDC skin = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(skin, m_skin);
    const int t = m_width;
    const int x = m_corner == 1 ? 0 : c.right - t;
    ::BitBlt(dc, x, c.bottom - t, t, t, skin, 8 * t, m_corner == 1 ? t : 0, SRCCOPY);
    ::SelectObject(skin, old);
    ::DeleteDC(skin);
  }
  ::EndPaint(m_hWnd, &ps);
}

}  // namespace UXStyle
