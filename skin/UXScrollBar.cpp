/*
 * Computes where the parts of a scroll bar lie, draws them from the skin and turns mouse input
 * into scroll requests to the parent. Painting and hit testing both go through Layout(), so what
 * is seen and what is clicked agree. The bar does not move its own position: it sends a request,
 * and the owner answers with SBM_SETSCROLLINFO, which updates m_state. During a thumb drag m_track
 * overrides that position until the button is released.
 */
#include "UXScrollBar.h"

#include <algorithm>

namespace UXStyle {

// Worked example: length 200, tile 17, range 0 to 99, page 10, position 45. The track is 200 - 34
// = 166, the thumb 10 * 166 / 100 = 16 and the offset 45 * (166 - 16) / 90 = 75, so the thumb
// covers 92 to 108. At position 90 it ends at 183, where the second arrow starts.
UXScrollLayout UXScrollGeometry(int length, int tile, const UXScrollState& state, int position) {
  UXScrollLayout out;
  out.length = length;
  // Widened before subtracting, since the span of two ints can exceed an int.
  const long long range = static_cast<long long>(state.max) - state.min + 1;
  const long long free = range - static_cast<long long>(state.page);
  const int track = std::max(length - 2 * tile, 0);
  int thumb = 0;
  if (track > 5 && free > 0 && range > 0) {
    thumb = static_cast<int>(static_cast<unsigned long long>(state.page) * static_cast<unsigned long long>(track) /
                             static_cast<unsigned long long>(range));
    // A long range would shrink the thumb to nothing, so it keeps at least 6 pixels; the test
    // above ensures the track has room for them.
    thumb = std::max(thumb, 6);
    thumb = std::min(thumb, track);
  }
  // When the arrows leave no track, they share the bar: a length of 30 with tiles of 17 gives each
  // 15 pixels.
  const int arrow = track == 0 ? length / 2 : tile;
  long long offset = 0;
  if (free > 0 && range > 0) {
    const long long p = std::clamp<long long>(static_cast<long long>(position) - state.min, 0, free);
    offset = p * (track - thumb) / free;
  } else {
    // With nothing to scroll, the empty thumb sits in the middle, splitting the track into equal
    // before and after halves.
    offset = (track - thumb) / 2;
  }
  out.firstArrowEnd = arrow;
  out.thumbStart = arrow + static_cast<int>(offset);
  out.thumbEnd = out.thumbStart + thumb;
  out.secondArrowStart = length - arrow;
  return out;
}

UXScrollPart UXScrollHitTest(const UXScrollLayout& l, int along) {
  if (along < 0 || along >= l.length) return kPartNone;
  if (along < l.firstArrowEnd) return kPartFirstArrow;
  if (along >= l.secondArrowStart) return kPartSecondArrow;
  if (l.thumbEnd > l.thumbStart) {
    if (along < l.thumbStart) return kPartTrackBefore;
    if (along < l.thumbEnd) return kPartThumb;
    return kPartTrackAfter;
  }
  return along < l.thumbStart ? kPartTrackBefore : kPartTrackAfter;
}

}  // namespace UXStyle

namespace UXStyle {

namespace {
constexpr UINT_PTR kRepeatTimer = 100;
}

IMPLEMENT_DYNAMIC(CSkinScrollBar, CScrollBar)

void CSkinScrollBar::SetBitmap(HBITMAP skin) {
  m_bitmap = skin;
  BITMAP bm{};
  if (skin && ::GetObjectW(skin, sizeof bm, &bm)) {
    m_tile = bm.bmWidth / 9;
    m_tileHeight = bm.bmHeight / 3;
  } else {
    m_tile = m_tileHeight = 0;
  }
  if (!m_hWnd || !m_tile) return;
  CRect r;
  GetWindowRect(&r);
  if (CWnd* parent = GetParent()) parent->ScreenToClient(&r);
  if (Vertical()) MoveWindow(r.left, r.top, m_tile, r.Height());
  else MoveWindow(r.left, r.top, r.Width(), m_tile);
}

UXScrollLayout CSkinScrollBar::Layout() const {
  // A negative m_track means that no drag is under way.
  return UXScrollGeometry(m_length, m_tile, m_state, m_track >= 0 ? m_track : m_state.pos);
}

UXScrollPart CSkinScrollBar::HitAt(int along, int across) const {
  if (across < 0 || across >= std::max(m_tile, 1)) return kPartNone;
  return UXScrollHitTest(Layout(), along);
}

// The code goes in the low word and the position in the high word, which holds 16 bits;
// SBM_GETSCROLLINFO reports the full track position.
void CSkinScrollBar::Send(int code, int position) {
  if (CWnd* owner = GetParent())
    owner->SendMessage(Vertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, position),
                       reinterpret_cast<LPARAM>(m_hWnd));
}

// One part from its tile: copied when it is tile-sized, else stretched, or
// (the track) the tile repeated along the part.
void CSkinScrollBar::Tile(HDC dc, HDC skin, int column, int row, int start, int end, bool stretch) const {
  const int t = m_tile;
  // The horizontal bar's tiles lie four columns further on: with 17-pixel tiles, track column 3
  // starts at 51 for a vertical bar and at 119 for a horizontal one.
  const int sx = (Vertical() ? column : column + 4) * t, sy = row * m_tileHeight;
  const int n = end - start;
  if (n <= 0) return;
  auto blit = [&](int at, int len, int from, int fromLen) {
    if (Vertical()) ::StretchBlt(dc, 0, at, t, len, skin, sx, sy + from, t, fromLen, SRCCOPY);
    else ::StretchBlt(dc, at, 0, len, t, skin, sx + from, sy, fromLen, t, SRCCOPY);
  };
  if (stretch || n == t) {
    blit(start, n, 0, t);
    return;
  }
  // The last tile is cut, not squeezed: a part from 17 to 60 gets pieces of 17, 17 and 9 pixels.
  for (int at = start; at < end; at += t) blit(at, std::min(t, end - at), 0, std::min(t, end - at));
}

void CSkinScrollBar::Paint(HDC dc) {
  // A zero tile must not get further, because Tile() advances by the tile size and would not end.
  if (!m_bitmap || !m_tile) return;
  HDC skin = ::CreateCompatibleDC(dc);
  HGDIOBJ old = ::SelectObject(skin, m_bitmap);
  const UXScrollLayout l = Layout();
  auto rowOf = [&](int part) {
    // A held part looks pressed just while the pointer is on it; a dragged thumb keeps that look
    // wherever the pointer goes.
    if ((m_pressed == part && !m_pressedLeft) || (part == kPartThumb && m_dragging)) return 2;
    return m_hover == part ? 1 : 0;
  };
  Tile(dc, skin, 0, rowOf(kPartFirstArrow), 0, l.firstArrowEnd, true);
  Tile(dc, skin, 1, rowOf(kPartSecondArrow), l.secondArrowStart, l.length, true);
  Tile(dc, skin, 3, 0, l.firstArrowEnd, l.thumbStart, false);
  Tile(dc, skin, 3, 0, l.thumbEnd, l.secondArrowStart, false);
  if (l.thumbEnd > l.thumbStart) {
    // Caps of 3 pixels from the tile's ends, its middle repeated between them.
    const int row = rowOf(kPartThumb), t = m_tile, sx = (Vertical() ? 2 : 6) * t, sy = row * m_tileHeight;
    const int a = l.thumbStart, b = l.thumbEnd, cap = std::min(3, (b - a) / 2);
    auto piece = [&](int at, int len, int from, int fromLen) {
      if (len <= 0) return;
      if (Vertical()) ::StretchBlt(dc, 0, at, t, len, skin, sx, sy + from, t, fromLen, SRCCOPY);
      else ::StretchBlt(dc, at, 0, len, t, skin, sx + from, sy, fromLen, t, SRCCOPY);
    };
    piece(a, cap, 0, cap);
    // With 17-pixel tiles the middle repeats in steps of 11, so a 40-pixel thumb has caps of 3
    // around pieces of 11, 11, 11 and 1.
    for (int at = a + cap; at < b - cap; at += std::max(t - 6, 1))
      piece(at, std::min(std::max(t - 6, 1), b - cap - at), 3, std::min(std::max(t - 6, 1), b - cap - at));
    piece(b - cap, cap, t - cap, cap);
  }
  ::SelectObject(skin, old);
  ::DeleteDC(skin);
}

void CSkinScrollBar::OnMouse(int along, int across) {
  const UXScrollLayout l = Layout();
  if (m_dragging) {
    const long long range = static_cast<long long>(m_state.max) - m_state.min + 1;
    const long long free = range - m_state.page;
    const int track = std::max(m_length - 2 * m_tile, 0);
    const int thumb = l.thumbEnd - l.thumbStart;
    long long pos = m_dragPos;
    // Measured from the point where the drag began, so rounding errors do not add up over many
    // moves. With 90 free positions and 150 free pixels, 50 pixels move 30 positions. A thumb that
    // fills the track has no free pixels to divide by.
    if (track != thumb) pos += static_cast<long long>(along - m_dragAlong) * free / (track - thumb);
    if (pos < m_state.min) pos = m_state.min;
    else pos = std::min<long long>(pos, range - m_state.page);
    if (pos != m_track) {
      m_track = static_cast<int>(pos);
      Invalidate(FALSE);
      Send(SB_THUMBTRACK, m_track);
    }
    return;
  }
  const int hit = HitAt(along, across);
  // While a part is held, the hover stays frozen and moves only record whether the pointer is
  // still on that part, which the repeat timer checks.
  if (m_pressed != kPartNone) {
    const bool left = hit != m_pressed;
    if (left != m_pressedLeft) {
      m_pressedLeft = left;
      Invalidate(FALSE);
    }
    return;
  }
  if (hit != m_hover) {
    m_hover = hit;
    Invalidate(FALSE);
  }
}

LRESULT CSkinScrollBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // The state is kept here and not passed to the base class, so the fields in m_state are what
    // this bar draws and reports.
    case SBM_SETSCROLLINFO: {
      const auto* si = reinterpret_cast<const SCROLLINFO*>(lParam);
      if (!si) return 0;
      if (si->fMask & SIF_PAGE) m_state.page = si->nPage;
      if (si->fMask & SIF_POS) m_state.pos = si->nPos;
      if (si->fMask & SIF_RANGE) {
        m_state.min = si->nMin;
        m_state.max = si->nMax;
      }
      if (wParam) Invalidate(FALSE);
      return 1;
    }
    case SBM_GETSCROLLINFO: {
      auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
      if (!si) return 0;
      si->nPage = m_state.page;
      si->nPos = m_state.pos;
      si->nTrackPos = m_track >= 0 ? m_track : m_state.pos;
      si->nMin = m_state.min;
      si->nMax = m_state.max;
      return 1;
    }
    case WM_SIZE:
      m_length = Vertical() ? static_cast<short>(HIWORD(lParam)) : static_cast<short>(LOWORD(lParam));
      break;
    case WM_ERASEBKGND:
      // Claiming the erase avoids a flash of background before the tiles are drawn.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(m_hWnd, &ps);
      Paint(dc);
      ::EndPaint(m_hWnd, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      // Capture keeps moves and the release coming here when the pointer leaves the bar.
      SetCapture();
      const int hit = HitAt(Along(lParam), Across(lParam));
      if (hit == kPartThumb) {
        m_dragging = true;
        m_dragAlong = Along(lParam);
        m_dragPos = m_state.pos;
        m_track = m_state.pos;
      } else if (hit != kPartNone) {
        m_pressed = hit;
        m_pressedLeft = false;
        // The part code is itself the request, such as SB_LINEUP for 0. The first one goes out at
        // once, and the timer repeats it every 100 milliseconds.
        Send(hit);
        SetTimer(kRepeatTimer, 100);
      }
      Invalidate(FALSE);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (!m_trackingLeave) {
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, 0};
        // Leave tracking works once per request, so WM_MOUSELEAVE clears the flag and the next
        // move asks again.
        m_trackingLeave = ::TrackMouseEvent(&tme) != FALSE;
      }
      OnMouse(Along(lParam), Across(lParam));
      return 0;
    case WM_MOUSELEAVE:
      m_trackingLeave = false;
      OnMouse(-1, -1);
      return 0;
    case WM_LBUTTONUP:
      ::ReleaseCapture();
      if (m_dragging) {
        m_dragging = false;
        // Sent before m_track is cleared, so the owner can still query the final position and set
        // it; otherwise the thumb would jump back to the old one.
        Send(SB_THUMBPOSITION, m_track);
        m_track = -1;
      } else if (m_pressed != kPartNone) {
        KillTimer(kRepeatTimer);
        m_pressed = kPartNone;
      }
      Invalidate(FALSE);
      return 0;
    case WM_LBUTTONDBLCLK:
      return 0;
    case WM_TIMER:
      if (wParam != kRepeatTimer) break;
      // Leaving the held part pauses the repeat but keeps the timer, so it resumes when the
      // pointer returns.
      if (m_pressed == kPartNone || m_pressedLeft) return 0;
      if (m_pressed == kPartFirstArrow) {
        if (m_state.pos == m_state.min) KillTimer(kRepeatTimer);
        else Send(SB_LINEUP);
      } else if (m_pressed == kPartSecondArrow) {
        if (m_state.pos == m_state.max) KillTimer(kRepeatTimer);
        else Send(SB_LINEDOWN);
      } else {
        // A timer message carries no mouse position, so the pointer is asked for; paging stops
        // once the thumb has reached it.
        POINT p{};
        ::GetCursorPos(&p);
        ScreenToClient(&p);
        if (HitAt(Vertical() ? p.y : p.x, Vertical() ? p.x : p.y) == kPartThumb) KillTimer(kRepeatTimer);
        else Send(m_pressed);
      }
      return 0;
    default:
      break;
  }
  return CScrollBar::WindowProc(message, wParam, lParam);
}

}  // namespace UXStyle
