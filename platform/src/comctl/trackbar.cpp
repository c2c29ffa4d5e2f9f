// The trackbar: a thumb on a channel between a minimum and a maximum. The
// user's moves reach the parent as WM_HSCROLL (WM_VSCROLL when vertical)
// with a TB_* code, each run of them closed by TB_ENDTRACK; a program's
// TBM_SETPOS tells nobody.
#include <algorithm>
#include <cmath>
#include <vector>

#include "comctl/comctl.h"
#include "comctl/control.h"
#include "windows.h"

namespace qvplat::comctl {
namespace {

// Keeps a value between two ends and converts it both ways between number and pixel. Channel gives
// the groove, Coordinate places a value on it, ValueAt reads a pixel back, and Thumb builds its
// rectangle from the first two; painting and mouse handling share these, so what is drawn is what
// can be grabbed. Keys, clicks and drags go through Move, which clamps, stores and repaints before
// Tell reports to the parent. The TBM_ messages write the state directly and skip Tell.
struct TrackState : ControlBase {
  int low = 0, high = 100, pos = 0;
  int line = 1, page = 20;
  int freq = 1;
  std::vector<int> tics;
  bool dragging = false;
};

DWORD Style(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
bool Vertical(HWND hwnd) { return (Style(hwnd) & TBS_VERT) != 0; }

// In pixels: the thumb's extent along the channel, its extent across it, and the gap left at both
// ends of the channel. The thumb sizes are odd so that it has a middle pixel.
constexpr int kThumbLong = 11, kThumbShort = 21, kMargin = 8;

RECT Channel(HWND hwnd) {
  RECT c;
  GetClientRect(hwnd, &c);
  // A horizontal channel sits at half the height but no lower than 8 + 10 = 18, so a tall control
  // keeps its spare room below the thumb, where the ticks go.
  const int mid = Vertical(hwnd) ? c.right / 2 : std::min<int>(c.bottom / 2, kMargin + kThumbShort / 2);
  if (Vertical(hwnd)) return {mid - 2, kMargin, mid + 2, c.bottom - kMargin};
  return {kMargin, mid - 2, c.right - kMargin, mid + 2};
}

int Coordinate(HWND hwnd, const TrackState& s, int value) {
  RECT ch = Channel(hwnd);
  // The thumb's centre travels the channel less one thumb length, so the thumb stays inside at
  // both ends. In a client area 200 wide the channel runs from 8 to 192 and len is 173; value 50
  // of 0 to 100 lands at 8 + 5 + 86 = 99.
  const int len = (Vertical(hwnd) ? ch.bottom - ch.top : ch.right - ch.left) - kThumbLong;
  // An empty range would divide by zero; with 1 its single value sits at the start.
  const int span = std::max(1, s.high - s.low);
  return (Vertical(hwnd) ? ch.top : ch.left) + kThumbLong / 2 +
         static_cast<int>(static_cast<long long>(value - s.low) * len / span);
}

int ValueAt(HWND hwnd, const TrackState& s, int coordinate) {
  RECT ch = Channel(hwnd);
  const int start = (Vertical(hwnd) ? ch.top : ch.left) + kThumbLong / 2;
  const int len = std::max(1, (Vertical(hwnd) ? ch.bottom - ch.top : ch.right - ch.left) - kThumbLong);
  // The inverse of Coordinate, rounded to the nearest value: with the same 200 pixels, 99 gives 86
  // * 100 / 173 = 49.7, so 50. Positions beyond the channel, common while the mouse is captured,
  // are clamped below.
  const int v = s.low + static_cast<int>(std::lround(static_cast<double>(coordinate - start) * (s.high - s.low) / len));
  return std::clamp(v, s.low, s.high);
}

RECT Thumb(HWND hwnd, const TrackState& s) {
  RECT ch = Channel(hwnd);
  const int at = Coordinate(hwnd, s, s.pos);
  if (Vertical(hwnd)) {
    const int mid = (ch.left + ch.right) / 2;
    // The + 1 makes up for right and bottom being exclusive, which gives the full 21 by 11 pixels
    // around the centre.
    return {mid - kThumbShort / 2, at - kThumbLong / 2, mid + kThumbShort / 2 + 1, at + kThumbLong / 2 + 1};
  }
  const int mid = (ch.top + ch.bottom) / 2;
  return {at - kThumbLong / 2, mid - kThumbShort / 2, at + kThumbLong / 2 + 1, mid + kThumbShort / 2 + 1};
}

void Tell(HWND hwnd, int code, int pos) {
  // The position shares wParam with the code and so has 16 bits; a parent with a larger range has
  // to read TBM_GETPOS.
  SendMessageW(GetParent(hwnd), Vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos),
               reinterpret_cast<LPARAM>(hwnd));
}

// A move by the user: the position changes, then the parent hears the code.
void Move(HWND hwnd, TrackState& s, int to, int code) {
  to = std::clamp(to, s.low, s.high);
  if (to != s.pos) {
    s.pos = to;
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  // The parent is told even when clamping left the position as it was. Only the two thumb codes
  // carry a position; the others send 0.
  Tell(hwnd, code, code == TB_THUMBTRACK || code == TB_THUMBPOSITION ? s.pos : 0);
}

void Paint(HWND hwnd, TrackState& s, HDC hdc) {
  RECT c;
  GetClientRect(hwnd, &c);
  // The parent may choose the background, as it does for a static control; a null answer falls
  // back to the button face colour.
  HBRUSH back = reinterpret_cast<HBRUSH>(
      SendMessageW(GetParent(hwnd), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(hwnd)));
  FillRect(hdc, &c, back ? back : GetSysColorBrush(COLOR_BTNFACE));
  RECT ch = Channel(hwnd);
  DrawEdge(hdc, &ch, EDGE_SUNKEN, BF_RECT);
  const DWORD style = Style(hwnd);
  if (!(style & TBS_NOTICKS)) {
    std::vector<int> marks{s.low, s.high};
    // The ends are already in the list, so automatic ticks run strictly between them. A frequency
    // of 0 or less would never reach high, hence the test.
    if ((style & TBS_AUTOTICKS) && s.freq > 0)
      for (int v = s.low + s.freq; v < s.high; v += s.freq) marks.push_back(v);
    marks.insert(marks.end(), s.tics.begin(), s.tics.end());
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
    HGDIOBJ old = SelectObject(hdc, pen);
    RECT t = Thumb(hwnd, s);
    for (int v : marks) {
      const int at = Coordinate(hwnd, s, v);
      const int len = v == s.low || v == s.high ? 4 : 3;
      if (Vertical(hwnd)) {
        // Ticks start two pixels past the thumb's far edge. That edge does not depend on the
        // position, so one rectangle serves all marks.
        MoveToEx(hdc, t.right + 2, at, nullptr);
        LineTo(hdc, t.right + 2 + len, at);
      } else {
        MoveToEx(hdc, at, t.bottom + 2, nullptr);
        LineTo(hdc, at, t.bottom + 2 + len);
      }
    }
    // The pen must be out of the device context before it can be deleted.
    SelectObject(hdc, old);
    DeleteObject(pen);
  }
  if (!(style & TBS_NOTHUMB)) {
    RECT t = Thumb(hwnd, s);
    FillRect(hdc, &t, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(hdc, &t, EDGE_RAISED, BF_RECT);
  }
  if (GetFocus() == hwnd) DrawFocusRect(hdc, &c);
}

LRESULT Message(HWND hwnd, TrackState& state, UINT msg, WPARAM wp, LPARAM lp) {
  TrackState* sp = &state;
  switch (msg) {
    case WM_KEYDOWN: {
      // Right and down grow the value, as Windows' trackbar does.
      int to = sp->pos, code = -1;
      switch (wp) {
        case VK_RIGHT: case VK_DOWN: to += sp->line, code = TB_LINEDOWN; break;
        case VK_LEFT: case VK_UP: to -= sp->line, code = TB_LINEUP; break;
        case VK_NEXT: to += sp->page, code = TB_PAGEDOWN; break;
        case VK_PRIOR: to -= sp->page, code = TB_PAGEUP; break;
        case VK_HOME: to = sp->low, code = TB_TOP; break;
        case VK_END: to = sp->high, code = TB_BOTTOM; break;
        default: return 0;
      }
      // The target may lie outside the range here; Move clamps it. Keys not listed above have
      // already returned without telling the parent.
      Move(hwnd, *sp, to, code);
      Tell(hwnd, TB_ENDTRACK, 0);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT t = Thumb(hwnd, *sp);
      if (PtInRect(&t, p)) {
        sp->dragging = true;
        // Capture keeps moves and the button's release coming here when the mouse leaves the
        // window.
        SetCapture(hwnd);
        return 0;
      }
      const int at = Vertical(hwnd) ? p.y : p.x;
      const int thumbAt = Coordinate(hwnd, *sp, sp->pos);
      // A click on the channel moves one page towards the mouse but not past it. From 50 with a
      // page of 20, a click at 90 gives 70, and a click at 60 gives 60.
      if (at < thumbAt) Move(hwnd, *sp, std::max(sp->pos - sp->page, ValueAt(hwnd, *sp, at)), TB_PAGEUP);
      else Move(hwnd, *sp, std::min(sp->pos + sp->page, ValueAt(hwnd, *sp, at)), TB_PAGEDOWN);
      Tell(hwnd, TB_ENDTRACK, 0);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (sp->dragging) {
        const int at = Vertical(hwnd) ? GET_Y_LPARAM(lp) : GET_X_LPARAM(lp);
        Move(hwnd, *sp, ValueAt(hwnd, *sp, at), TB_THUMBTRACK);
      }
      return 0;
    case WM_LBUTTONUP:
      if (sp->dragging) {
        sp->dragging = false;
        ReleaseCapture();
        // The final position goes out before TB_ENDTRACK, which closes the run.
        Tell(hwnd, TB_THUMBPOSITION, sp->pos);
        Tell(hwnd, TB_ENDTRACK, 0);
      }
      return 0;
    case TBM_GETPOS:
      return sp->pos;
    case TBM_SETPOS:
      sp->pos = std::clamp(static_cast<int>(lp), sp->low, sp->high);
      if (wp) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case TBM_GETRANGEMIN:
      return sp->low;
    case TBM_GETRANGEMAX:
      return sp->high;
    case TBM_SETRANGE:
      // Both ends come packed as signed 16-bit halves; without the cast to short, -50 would read
      // as 65486.
      sp->low = static_cast<short>(LOWORD(lp));
      sp->high = static_cast<short>(HIWORD(lp));
      sp->pos = std::clamp(sp->pos, sp->low, std::max(sp->low, sp->high));
      if (wp) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX:
      (msg == TBM_SETRANGEMIN ? sp->low : sp->high) = static_cast<int>(lp);
      // Setting the ends one at a time can leave low above high for a while, so the bounds are put
      // in order first. From 0 to 100 with position 40, a minimum of 200 moves the position to
      // 100, and a maximum of 300 then moves it to 200.
      sp->pos = std::clamp(sp->pos, std::min(sp->low, sp->high), std::max(sp->low, sp->high));
      if (wp) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case TBM_SETTIC:
      // The ends have ticks of their own, so only values strictly between them are taken.
      if (static_cast<int>(lp) <= sp->low || static_cast<int>(lp) >= sp->high) return FALSE;
      sp->tics.push_back(static_cast<int>(lp));
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case TBM_CLEARTICS:
      sp->tics.clear();
      if (wp) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case TBM_GETNUMTICS: {
      if (Style(hwnd) & TBS_NOTICKS) return 0;
      // This count must follow the list of marks in Paint: 0 to 100 with a frequency of 20 gives 2
      // ends and 4 between, 6 in all.
      int n = 2 + static_cast<int>(sp->tics.size());
      if ((Style(hwnd) & TBS_AUTOTICKS) && sp->freq > 0)
        for (int v = sp->low + sp->freq; v < sp->high; v += sp->freq) ++n;
      return n;
    }
    case TBM_SETTICFREQ:
      sp->freq = static_cast<int>(wp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case TBM_SETPAGESIZE:
    case TBM_SETLINESIZE: {
      int& v = msg == TBM_SETPAGESIZE ? sp->page : sp->line;
      const int old = v;
      v = static_cast<int>(lp);
      return old;
    }
    case TBM_GETPAGESIZE:
      return sp->page;
    case TBM_GETLINESIZE:
      return sp->line;
    case TBM_GETTHUMBRECT:
      if (lp) *reinterpret_cast<RECT*>(lp) = Thumb(hwnd, *sp);
      return 0;
    case TBM_GETCHANNELRECT:
      if (lp) *reinterpret_cast<RECT*>(lp) = Channel(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

// DLGC_WANTARROWS makes a dialog leave the arrow keys to the trackbar instead of moving the focus
// with them.
void RegisterTrackbar() { RegisterControl(TRACKBAR_CLASSW, ControlProc<TrackState, Paint, Message, DLGC_WANTARROWS>, 0); }

}  // namespace qvplat::comctl
