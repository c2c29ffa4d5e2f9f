// What every common control does the same way: its state object lives in
// the first pointer of its window's extra bytes from WM_NCCREATE to
// WM_NCDESTROY; it paints all of itself (no separate erase, so no flicker)
// for WM_PAINT and WM_PRINTCLIENT alike; it keeps the font it is given; it
// redraws on focus and enable changes, telling the parent NM_SETFOCUS and
// NM_KILLFOCUS where Windows' control does. A control supplies its state
// (derived from ControlBase), its painter and its own messages.
#pragma once

#include "win/commctrl.h"
#include "windows.h"

namespace qvplat::comctl {

struct ControlBase {
  HFONT font = nullptr;
  virtual ~ControlBase() = default;
};

// The font the control draws with: its own, else the dialog font.
inline HFONT FontOf(const ControlBase& s) {
  return s.font ? s.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// WM_NOTIFY to the parent with the header filled in from the control; the
// parent's answer.
inline LRESULT NotifyParent(HWND hwnd, NMHDR* head, UINT code) {
  head->hwndFrom = hwnd;
  head->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  head->code = code;
  return SendMessageW(GetParent(hwnd), WM_NOTIFY, head->idFrom, reinterpret_cast<LPARAM>(head));
}
inline LRESULT NotifyParent(HWND hwnd, UINT code) {
  NMHDR head{};
  return NotifyParent(hwnd, &head, code);
}

inline DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

// The window procedure of a control kind: `Paint(hwnd, state, dc)` draws
// the whole client area, `Message(hwnd, state, msg, wp, lp)` answers every
// message the base does not (DefWindowProcW for what it does not know).
template <class State, void (*Paint)(HWND, State&, HDC), LRESULT (*Message)(HWND, State&, UINT, WPARAM, LPARAM),
          UINT DlgCode, bool FocusNotices = false>
LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* s = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, 0));
  if (msg == WM_NCCREATE && !s) {
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(new State));
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  if (!s) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, 0, 0);
      delete s;
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      Paint(hwnd, *s, hdc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      Paint(hwnd, *s, reinterpret_cast<HDC>(wp));
      return 0;
    case WM_SETFONT:
      // Kept here, and passed on for a control whose children take it too.
      s->font = reinterpret_cast<HFONT>(wp);
      if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
      Message(hwnd, *s, msg, wp, lp);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE:
      return DlgCode;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      Message(hwnd, *s, msg, wp, lp);  // for a control whose children follow
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, TRUE);
      if (FocusNotices) NotifyParent(hwnd, msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
      Message(hwnd, *s, msg, wp, lp);  // for a control that hands the focus on
      return 0;
    default:
      return Message(hwnd, *s, msg, wp, lp);
  }
}

}  // namespace qvplat::comctl
