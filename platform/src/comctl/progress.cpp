// The progress bar: a sunken well that fills from the left (or from the
// bottom, PBS_VERTICAL) in blocks, or smoothly with PBS_SMOOTH.
#include <algorithm>

#include "comctl/comctl.h"
#include "comctl/control.h"
#include "windows.h"

namespace qvplat::comctl {
namespace {

struct ProgressState : ControlBase {
  int low = 0, high = 100, pos = 0, step = 10;
  COLORREF bar = CLR_DEFAULT, back = CLR_DEFAULT;
};


LRESULT SetPos(HWND hwnd, ProgressState& s, int pos) {
  const int old = s.pos;
  s.pos = std::clamp(pos, std::min(s.low, s.high), std::max(s.low, s.high));
  if (s.pos != old) InvalidateRect(hwnd, nullptr, FALSE);
  return old;
}

void Paint(HWND hwnd, ProgressState& s, HDC hdc) {
  RECT r;
  GetClientRect(hwnd, &r);
  HBRUSH back = CreateSolidBrush(s.back == CLR_DEFAULT ? GetSysColor(COLOR_BTNFACE) : s.back);
  FillRect(hdc, &r, back);
  DeleteObject(back);
  const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  const bool vertical = (style & PBS_VERTICAL) != 0;
  DrawEdge(hdc, &r, BDR_SUNKENOUTER, BF_RECT);
  InflateRect(&r, -2, -2);
  const int length = vertical ? r.bottom - r.top : r.right - r.left;
  const int span = s.high - s.low;
  const int filled = span > 0 ? static_cast<int>(static_cast<long long>(s.pos - s.low) * length / span) : 0;
  HBRUSH bar = CreateSolidBrush(s.bar == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : s.bar);
  if (style & PBS_SMOOTH) {
    RECT f = r;
    if (vertical) f.top = f.bottom - filled;
    else f.right = f.left + filled;
    FillRect(hdc, &f, bar);
  } else {
    // Blocks two thirds as long as the bar is thick, two pixels apart.
    const int thick = vertical ? r.right - r.left : r.bottom - r.top;
    const int block = std::max(2, thick * 2 / 3);
    for (int at = 0; at < filled; at += block + 2) {
      RECT b = r;
      const int end = std::min(at + block, length);
      if (vertical) {
        b.bottom = r.bottom - at;
        b.top = r.bottom - end;
      } else {
        b.left = r.left + at;
        b.right = r.left + end;
      }
      FillRect(hdc, &b, bar);
    }
  }
  DeleteObject(bar);
}

LRESULT Message(HWND hwnd, ProgressState& state, UINT msg, WPARAM wp, LPARAM lp) {
  ProgressState* sp = &state;
  switch (msg) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
      const LRESULT old = MAKELONG(static_cast<WORD>(sp->low), static_cast<WORD>(sp->high));
      if (msg == PBM_SETRANGE) {
        sp->low = static_cast<short>(LOWORD(lp));
        sp->high = static_cast<short>(HIWORD(lp));
      } else {
        sp->low = static_cast<int>(wp);
        sp->high = static_cast<int>(lp);
      }
      SetPos(hwnd, *sp, sp->pos);
      InvalidateRect(hwnd, nullptr, FALSE);
      return old;
    }
    case PBM_GETRANGE:
      if (auto* r = reinterpret_cast<PBRANGE*>(lp)) *r = {sp->low, sp->high};
      return wp ? sp->low : sp->high;
    case PBM_SETPOS:
      return SetPos(hwnd, *sp, static_cast<int>(wp));
    case PBM_DELTAPOS:
      return SetPos(hwnd, *sp, sp->pos + static_cast<int>(wp));
    case PBM_GETPOS:
      return sp->pos;
    case PBM_SETSTEP: {
      const int old = sp->step;
      sp->step = static_cast<int>(wp);
      return old;
    }
    case PBM_GETSTEP:
      return sp->step;
    case PBM_STEPIT: {
      // Past the end the bar starts again from the beginning.
      int next = sp->pos + sp->step;
      if (next > sp->high) next = sp->low + (next - sp->high);
      if (next < sp->low) next = sp->high - (sp->low - next);
      const int old = sp->pos;
      SetPos(hwnd, *sp, next);
      return old;
    }
    case PBM_SETBARCOLOR:
    case PBM_SETBKCOLOR: {
      COLORREF& c = msg == PBM_SETBARCOLOR ? sp->bar : sp->back;
      const COLORREF old = c;
      c = static_cast<COLORREF>(lp);
      InvalidateRect(hwnd, nullptr, FALSE);
      return static_cast<LRESULT>(old);
    }
    case PBM_GETBARCOLOR:
      return static_cast<LRESULT>(sp->bar);
    case PBM_GETBKCOLOR:
      return static_cast<LRESULT>(sp->back);
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

void RegisterProgress() { RegisterControl(PROGRESS_CLASSW, ControlProc<ProgressState, Paint, Message, 0>, 0); }

}  // namespace qvplat::comctl
