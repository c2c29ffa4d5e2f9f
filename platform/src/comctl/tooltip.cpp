// Tool tips: a pop-up that names the tool under the mouse. Tools are
// windows (TTF_IDISHWND) or rectangles of a window; with TTF_SUBCLASS the
// tip watches the tool's mouse moves itself, else the program relays them
// (TTM_RELAYEVENT). A tool without text asks its window (TTN_GETDISPINFOW).
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "comctl/comctl.h"
#include "windows.h"

namespace qvplat::comctl {
namespace {

// Keeps a list of tools for each tip window and times when the tip appears and goes. Mouse
// messages reach Relay through TTM_RELAYEVENT, sent by the program or by WatchProc; Relay finds
// the tool and starts the show timer, whose end calls Show. Show gets the text, sizes and places
// the window and starts the second timer, which ends in Pop. TTM_POPUP and tracking call Show
// without the wait. The state lives from WM_NCCREATE to WM_NCDESTROY, while the map of watched
// windows is shared by all tips.
struct Tool {
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  RECT rect{};
  HINSTANCE hinst = nullptr;
  bool callback = false;
  std::u16string text;
  LPARAM lParam = 0;
};

// The current tool is an index into the tools or -1, and can be set while the tip is still hidden
// and waiting for its timer. Code that erases a tool must correct it.
struct TipState {
  std::vector<Tool> tools;
  int current = -1;
  bool active = true, shown = false, tracking = false;
  // Zero or less means one unbroken line; a positive width turns on word wrapping.
  int maxWidth = -1;
  // Both in milliseconds. An autopop of 0 leaves the tip up until something else hides it.
  int initial = 500, autopop = 5000;
  // In screen coordinates, as it goes straight to SetWindowPos.
  POINT trackAt{0, 0};
  // The text is kept from the last Show, so a repaint never has to ask the program for it again.
  std::u16string shownText, title;
  // Belongs to whoever sent WM_SETFONT and is not deleted here; null means the stock GUI font.
  HFONT font = nullptr;
};

constexpr UINT_PTR kShowTimer = 1, kPopTimer = 2;

// Null before WM_NCCREATE has stored the state and after WM_NCDESTROY has freed it; TipProc checks
// for both.
TipState* StateOf(HWND hwnd) { return reinterpret_cast<TipState*>(GetWindowLongPtrW(hwnd, 0)); }

// The windows a tip watches, and what ran them before.
struct Watched {
  WNDPROC old = nullptr;
  std::vector<HWND> tips;
};
std::map<HWND, Watched>& WatchedWindows() {
  // Never freed, so it is still there for window messages that arrive while static objects are
  // being destroyed.
  static auto* m = new std::map<HWND, Watched>;
  return *m;
}

// The window to watch or to centre on. Notices go to the tool's hwnd in either case.
HWND ToolWindow(const Tool& t) { return (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd; }

// The pair of window and id names a tool. TTM_ADDTOOLW refuses a pair already present, so one
// match is enough.
int Find(TipState& s, HWND hwnd, UINT_PTR id) {
  for (size_t i = 0; i < s.tools.size(); ++i)
    if (s.tools[i].hwnd == hwnd && s.tools[i].id == id) return static_cast<int>(i);
  return -1;
}

// The tool under a point given in `window`'s client coordinates.
int ToolAt(TipState& s, HWND window, POINT p) {
  // Where rectangles overlap, the tool added first wins.
  for (size_t i = 0; i < s.tools.size(); ++i) {
    const Tool& t = s.tools[i];
    // A tool that is a whole window matches on its handle, and the point isn't looked at.
    if (t.flags & TTF_IDISHWND) {
      if (reinterpret_cast<HWND>(t.id) == window) return static_cast<int>(i);
    } else if (t.hwnd == window && PtInRect(&t.rect, p)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::u16string TextOf(HWND tip, TipState& s, Tool& t) {
  if (!t.callback) {
    // ReadTool's form for a string resource: the mark 0xFFFF and then the id, so id 101 is stored
    // as 0xFFFF, 101. Both places must change together.
    if (!t.text.empty() && t.text[0] == 0xFFFF && t.text.size() == 2) {
      WCHAR buf[512];
      const int n = LoadStringW(t.hinst, t.text[1], buf, 512);
      return std::u16string(buf, n > 0 ? n : 0);
    }
    return t.text;
  }
  NMTTDISPINFOW nm{};
  nm.hdr = {tip, t.id, TTN_GETDISPINFOW};
  nm.uFlags = static_cast<int>(t.flags);
  nm.lParam = t.lParam;
  // Points at the built-in buffer beforehand, so the parent may fill that buffer, set a pointer of
  // its own, or give a resource id with hinst.
  nm.lpszText = nm.szText;
  SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&nm));
  std::u16string text;
  // Must be tested before the pointer is read as text, since a resource id is a small number and
  // not an address.
  if (IS_INTRESOURCE(nm.lpszText) && nm.lpszText) {
    WCHAR buf[512];
    const int n = LoadStringW(nm.hinst, static_cast<UINT>(reinterpret_cast<uintptr_t>(nm.lpszText)), buf, 512);
    text.assign(buf, n > 0 ? n : 0);
  } else if (nm.lpszText && nm.lpszText != LPSTR_TEXTCALLBACKW) {
    text = nm.lpszText;
  }
  // The parent asks for its answer to be kept: the tool stops being a callback and later showings
  // use the stored text.
  if (nm.uFlags & TTF_DI_SETITEM) {
    t.callback = false;
    t.text = text;
  }
  (void)s;
  return text;
}

SIZE Measure(HWND tip, TipState& s, const std::u16string& text) {
  HDC hdc = GetDC(tip);
  HGDIOBJ old = SelectObject(hdc, s.font ? static_cast<HGDIOBJ>(s.font) : GetStockObject(DEFAULT_GUI_FONT));
  // Without a maximum width the rectangle is wide enough that a single line isn't limited. The
  // drawing flags here must match Paint's, or the text won't fit the window made for it.
  RECT r{0, 0, s.maxWidth > 0 ? s.maxWidth : 0x7FFF, 0};
  const UINT wrap = s.maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE;
  const UINT prefix = (GetWindowLongW(tip, GWL_STYLE) & TTS_NOPREFIX) ? DT_NOPREFIX : 0;
  DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | wrap | prefix);
  SelectObject(hdc, old);
  ReleaseDC(tip, hdc);
  return {r.right - r.left, r.bottom - r.top};
}

// Hides the tip and cancels a showing still pending. The current tool is left alone but is needed
// for TTN_POP, so callers must pop before they change the index or erase the tool.
void Pop(HWND tip, TipState& s) {
  KillTimer(tip, kShowTimer);
  KillTimer(tip, kPopTimer);
  if (!s.shown) return;
  // Cleared before the notice goes out, so a Pop called from the parent's handler returns early
  // and TTN_POP isn't sent twice.
  s.shown = false;
  ShowWindow(tip, SW_HIDE);
  if (s.current >= 0 && s.current < static_cast<int>(s.tools.size())) {
    NMHDR nm{tip, s.tools[s.current].id, TTN_POP};
    SendMessageW(s.tools[s.current].hwnd, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
  }
}

// Also serves to refresh a visible tip after its text or position changed. It then fetches,
// measures and places again, but sends no second TTN_SHOW.
void Show(HWND tip, TipState& s) {
  if (s.current < 0 || s.current >= static_cast<int>(s.tools.size())) return;
  Tool& t = s.tools[s.current];
  const std::u16string text = TextOf(tip, s, t);
  // No text means no tip, and a tip already up is taken down.
  if (text.empty()) {
    Pop(tip, s);
    return;
  }
  s.shownText = text;
  SIZE sz = Measure(tip, s, text);
  const bool balloon = (GetWindowLongW(tip, GWL_STYLE) & TTS_BALLOON) != 0;
  const int pad = balloon ? 8 : 3;
  // A plain tip for text of 50 by 13 becomes 58 by 19. Paint takes off 4 at each side and 3 above
  // and below, which leaves exactly 50 by 13.
  const int w = sz.cx + 2 * pad + 2, h = sz.cy + 2 * pad;
  POINT at{};
  if (s.tracking && (t.flags & TTF_TRACK)) {
    at = s.trackAt;
  } else if (t.flags & TTF_CENTERTIP) {
    RECT r;
    if (t.flags & TTF_IDISHWND) GetWindowRect(ToolWindow(t), &r);
    else {
      r = t.rect;
      MapWindowPoints(t.hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
    }
    // Centred two pixels below the tool: a tool from 100 to 200 and a tip 58 wide give a left edge
    // of 150 - 29 = 121.
    at = {(r.left + r.right) / 2 - w / 2, r.bottom + 2};
  } else {
    GetCursorPos(&at);
    at.y += 20;  // below the arrow cursor
  }
  // SWP_NOACTIVATE lets the tip appear without taking activation from the window being used.
  SetWindowPos(tip, HWND_TOPMOST, at.x, at.y, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(tip, nullptr, TRUE);
  if (!s.shown) {
    s.shown = true;
    NMHDR nm{tip, t.id, TTN_SHOW};
    SendMessageW(t.hwnd, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
  }
  // Setting a running timer starts it over, so each refresh gives the full time again. A tracked
  // tip stays until the program ends it.
  if (!s.tracking && s.autopop > 0) SetTimer(tip, kPopTimer, static_cast<UINT>(s.autopop), nullptr);
}

void Relay(HWND tip, TipState& s, const MSG& m) {
  // While the program tracks a tip, the mouse must neither move it to another tool nor hide it.
  if (!s.active || s.tracking) return;
  switch (m.message) {
    case WM_MOUSEMOVE: {
      const int at = ToolAt(s, m.hwnd, {GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)});
      // Moves over the same tool before its tip shows go on and restart the timer, so the mouse
      // has to rest: with 500 ms, moves at 0 and 300 show the tip at 800.
      if (at == s.current && (s.shown || at < 0)) return;
      if (at != s.current) Pop(tip, s);
      s.current = at;
      if (at >= 0) SetTimer(tip, kShowTimer, static_cast<UINT>(std::max(1, s.initial)), nullptr);
      return;
    }
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
    case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP:
      // A press or release hides the tip and forgets the tool, so the next move over it counts as
      // a fresh entry with the full delay.
      Pop(tip, s);
      s.current = -1;
      return;
    default:
      return;
  }
}

LRESULT CALLBACK WatchProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto it = WatchedWindows().find(hwnd);
  if (it == WatchedWindows().end()) return DefWindowProcW(hwnd, msg, wp, lp);
  // A copy, because the messages sent below can run code that changes the map or this list of
  // tips.
  const Watched w = it->second;
  if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || msg == WM_MOUSELEAVE) {
    MSG m{hwnd, msg, wp, lp, 0, {0, 0}};
    for (HWND tip : w.tips)
      if (IsWindow(tip)) SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
  }
  if (msg == WM_NCDESTROY) {
    // The old procedure is restored and the entry dropped before the message goes on, as the
    // handle may later belong to a new window. The copy still holds the procedure for the last
    // call.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(w.old));
    WatchedWindows().erase(hwnd);
  }
  return CallWindowProcW(w.old, hwnd, msg, wp, lp);
}

void Watch(HWND tip, HWND window) {
  if (!window || !IsWindow(window)) return;
  auto& all = WatchedWindows();
  auto it = all.find(window);
  // Each window is hooked once, however many tips watch it. A second hook would record WatchProc
  // as its own predecessor, and the call at its end would never stop.
  if (it == all.end()) {
    Watched w;
    w.old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchProc)));
    it = all.emplace(window, w).first;
  }
  // A tip listed twice would get each mouse message twice.
  if (std::find(it->second.tips.begin(), it->second.tips.end(), tip) == it->second.tips.end())
    it->second.tips.push_back(tip);
}

// Takes the tip off the lists but leaves the windows hooked. With no tips left, WatchProc just
// passes messages on until the window is destroyed.
void Unwatch(HWND tip) {
  for (auto& [window, w] : WatchedWindows()) w.tips.erase(std::remove(w.tips.begin(), w.tips.end(), tip), w.tips.end());
}

// Fills a tool from the caller's structure, going by cbSize. A null lpszText leaves the stored
// text as it was, so TTM_SETTOOLINFOW can change other fields without losing it.
bool ReadTool(const TTTOOLINFOW* in, Tool* t) {
  if (!in || in->cbSize < TTTOOLINFOW_V1_SIZE) return false;
  t->flags = in->uFlags;
  t->hwnd = in->hwnd;
  t->id = in->uId;
  t->rect = in->rect;
  t->hinst = in->hinst;
  t->callback = in->lpszText == LPSTR_TEXTCALLBACKW;
  if (!t->callback && in->lpszText) {
    if (IS_INTRESOURCE(in->lpszText)) {
      t->text = std::u16string(1, 0xFFFF);
      t->text += static_cast<char16_t>(reinterpret_cast<uintptr_t>(in->lpszText));
    } else {
      t->text = in->lpszText;
    }
  }
  // The older, shorter structure ends before lParam, so reading it there would run past the
  // caller's memory.
  if (in->cbSize >= TTTOOLINFOW_V2_SIZE) t->lParam = in->lParam;
  return true;
}

// The caller must have set cbSize. The text isn't written; TTM_GETTEXTW fetches that.
void WriteTool(const Tool& t, TTTOOLINFOW* out) {
  out->uFlags = t.flags;
  out->hwnd = t.hwnd;
  out->uId = t.id;
  out->rect = t.rect;
  out->hinst = t.hinst;
  if (out->cbSize >= TTTOOLINFOW_V2_SIZE) out->lParam = t.lParam;
}

void Paint(HWND tip, TipState& s, HDC hdc) {
  RECT r;
  GetClientRect(tip, &r);
  HBRUSH back = GetSysColorBrush(COLOR_INFOBK);
  const bool balloon = (GetWindowLongW(tip, GWL_STYLE) & TTS_BALLOON) != 0;
  FillRect(hdc, &r, back);
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_INFOTEXT));
  HGDIOBJ oldPen = SelectObject(hdc, pen);
  HGDIOBJ oldBrush = SelectObject(hdc, back);
  if (balloon) RoundRect(hdc, r.left, r.top, r.right, r.bottom, 12, 12);
  else Rectangle(hdc, r.left, r.top, r.right, r.bottom);
  SelectObject(hdc, oldBrush);
  SelectObject(hdc, oldPen);
  DeleteObject(pen);
  HGDIOBJ oldFont = SelectObject(hdc, s.font ? static_cast<HGDIOBJ>(s.font) : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, GetSysColor(COLOR_INFOTEXT));
  const int pad = balloon ? 8 : 3;
  // The same padding as in Show, plus a pixel at each side for the border; the two must change
  // together.
  InflateRect(&r, -pad - 1, -pad);
  const UINT prefix = (GetWindowLongW(tip, GWL_STYLE) & TTS_NOPREFIX) ? DT_NOPREFIX : 0;
  DrawTextW(hdc, s.shownText.c_str(), static_cast<int>(s.shownText.size()), &r,
            (s.maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE) | prefix);
  SelectObject(hdc, oldFont);
}

LRESULT CALLBACK TipProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  TipState* sp = StateOf(hwnd);
  if (!sp && msg != WM_NCCREATE) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_NCCREATE:
      SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(new TipState));
      // A tip stays above its owner and never takes the focus.
      SetWindowLongW(hwnd, GWL_EXSTYLE, GetWindowLongW(hwnd, GWL_EXSTYLE) | WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_NCDESTROY:
      // Taken off the watch lists before the state goes. Clearing the stored pointer then sends
      // later messages to DefWindowProcW.
      Unwatch(hwnd);
      delete sp;
      SetWindowLongPtrW(hwnd, 0, 0);
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_NCHITTEST:
      // Lets the mouse through to the window beneath, so a tip under the cursor doesn't cut off
      // the moves that govern it.
      return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_ERASEBKGND:
      // Paint fills the whole client area itself, so erasing first would only add flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      Paint(hwnd, *sp, hdc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETFONT:
      sp->font = reinterpret_cast<HFONT>(wp);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(sp->font);
    case WM_TIMER:
      if (wp == kShowTimer) {
        // Window timers repeat, and this one must fire once for each wait.
        KillTimer(hwnd, kShowTimer);
        Show(hwnd, *sp);
      } else if (wp == kPopTimer) {
        Pop(hwnd, *sp);
      }
      return 0;
    case TTM_ADDTOOLW: {
      Tool t;
      if (!ReadTool(reinterpret_cast<const TTTOOLINFOW*>(lp), &t)) return FALSE;
      if (Find(*sp, t.hwnd, t.id) >= 0) return FALSE;
      sp->tools.push_back(t);
      if (t.flags & TTF_SUBCLASS) Watch(hwnd, ToolWindow(t));
      return TRUE;
    }
    case TTM_DELTOOLW: {
      const auto* in = reinterpret_cast<const TTTOOLINFOW*>(lp);
      if (!in) return 0;
      const int i = Find(*sp, in->hwnd, in->uId);
      if (i < 0) return 0;
      if (i == sp->current) {
        // Pop needs the tool still in the list to send TTN_POP, so it comes before the erase.
        Pop(hwnd, *sp);
        sp->current = -1;
      } else if (i < sp->current) {
        // Removing tool 1 while 3 is current moves the index to 2, which is the same tool.
        --sp->current;
      }
      sp->tools.erase(sp->tools.begin() + i);
      return 0;
    }
    case TTM_NEWTOOLRECTW:
    case TTM_UPDATETIPTEXTW:
    case TTM_SETTOOLINFOW: {
      const auto* in = reinterpret_cast<const TTTOOLINFOW*>(lp);
      if (!in) return 0;
      const int i = Find(*sp, in->hwnd, in->uId);
      if (i < 0) return 0;
      Tool& t = sp->tools[i];
      if (msg == TTM_NEWTOOLRECTW) {
        t.rect = in->rect;
      } else if (msg == TTM_UPDATETIPTEXTW) {
        // Read into a spare tool so that only the text, and hinst if given, change. Unlike
        // TTM_SETTOOLINFOW, a null text here empties the tool's text.
        Tool text;
        text.hinst = in->hinst;
        TTTOOLINFOW copy = *in;
        copy.cbSize = TTTOOLINFOW_V1_SIZE;
        ReadTool(&copy, &text);
        t.callback = text.callback;
        t.text = text.text;
        if (in->hinst) t.hinst = in->hinst;
        if (i == sp->current && sp->shown) Show(hwnd, *sp);
      } else {
        const bool wasWatched = t.flags & TTF_SUBCLASS;
        ReadTool(in, &t);
        // Only a newly set flag needs this; a tool that already had it was hooked earlier.
        if (!wasWatched && (t.flags & TTF_SUBCLASS)) Watch(hwnd, ToolWindow(t));
      }
      return 0;
    }
    case TTM_GETTOOLINFOW:
    case TTM_GETCURRENTTOOLW: {
      auto* out = reinterpret_cast<TTTOOLINFOW*>(lp);
      // A tool whose tip is still waiting for its timer doesn't count as current here.
      const int i = msg == TTM_GETCURRENTTOOLW ? (sp->shown ? sp->current : -1)
                                               : (out ? Find(*sp, out->hwnd, out->uId) : -1);
      if (msg == TTM_GETCURRENTTOOLW && !out) return i >= 0;
      if (i < 0 || !out) return FALSE;
      WriteTool(sp->tools[i], out);
      return TRUE;
    }
    case TTM_GETTEXTW: {
      auto* out = reinterpret_cast<TTTOOLINFOW*>(lp);
      if (!out || !out->lpszText) return 0;
      const int i = Find(*sp, out->hwnd, out->uId);
      // The room in characters, taken as 80 when the caller gives none. The closing zero takes
      // one, so at most 79 are then copied.
      const size_t room = wp ? static_cast<size_t>(wp) : 80;
      std::u16string text = i >= 0 ? TextOf(hwnd, *sp, sp->tools[i]) : u"";
      const size_t n = std::min(text.size(), room - 1);
      std::copy_n(text.data(), n, out->lpszText);
      out->lpszText[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case TTM_GETTOOLCOUNT:
      return static_cast<LRESULT>(sp->tools.size());
    case TTM_HITTESTW: {
      // Mirrors the layout of the caller's TTHITTESTINFOW, so the order and types of the fields
      // must stay.
      struct HitTest {
        HWND hwnd;
        POINT pt;
        TTTOOLINFOW ti;
      };
      auto* h = reinterpret_cast<HitTest*>(lp);
      if (!h) return FALSE;
      const int i = ToolAt(*sp, h->hwnd, h->pt);
      if (i < 0) return FALSE;
      if (h->ti.cbSize >= TTTOOLINFOW_V1_SIZE) WriteTool(sp->tools[i], &h->ti);
      return TRUE;
    }
    case TTM_RELAYEVENT:
      if (lp) Relay(hwnd, *sp, *reinterpret_cast<const MSG*>(lp));
      return 0;
    case TTM_ACTIVATE:
      sp->active = wp != 0;
      if (!sp->active) Pop(hwnd, *sp);
      return 0;
    case TTM_SETDELAYTIME: {
      // Read as a signed 16-bit number, so -1 restores the default and 32767 is the longest delay.
      const int v = static_cast<short>(LOWORD(lp));
      if (wp == TTDT_INITIAL) sp->initial = v < 0 ? 500 : v;
      else if (wp == TTDT_AUTOPOP) sp->autopop = v < 0 ? 5000 : v;
      else if (wp == TTDT_AUTOMATIC) sp->initial = v < 0 ? 500 : v, sp->autopop = v < 0 ? 5000 : v * 10;
      return 0;
    }
    case TTM_SETMAXTIPWIDTH: {
      const int old = sp->maxWidth;
      sp->maxWidth = static_cast<int>(lp);
      return old;
    }
    case TTM_GETMAXTIPWIDTH:
      return sp->maxWidth;
    case TTM_POP:
      Pop(hwnd, *sp);
      return 0;
    case TTM_POPUP: {
      // With no current tool the first one is taken. The pending timer is dropped, as the tip is
      // shown at once.
      if (sp->current < 0 && !sp->tools.empty()) sp->current = 0;
      KillTimer(hwnd, kShowTimer);
      Show(hwnd, *sp);
      return 0;
    }
    case TTM_UPDATE:
      if (sp->shown) Show(hwnd, *sp);
      return 0;
    case TTM_TRACKACTIVATE: {
      const auto* in = reinterpret_cast<const TTTOOLINFOW*>(lp);
      if (!wp) {
        // Ending the tracking lets Relay follow the mouse again.
        sp->tracking = false;
        Pop(hwnd, *sp);
        return 0;
      }
      const int i = in ? Find(*sp, in->hwnd, in->uId) : -1;
      if (i < 0) return 0;
      sp->tracking = true;
      sp->current = i;
      Show(hwnd, *sp);
      return 0;
    }
    case TTM_TRACKPOSITION:
      // Signed, so points on a screen left of or above the main one keep their sign. The place is
      // stored even when no tip is up, for the next tracked showing.
      sp->trackAt = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (sp->tracking && sp->shown) Show(hwnd, *sp);
      return 0;
    case TTM_SETTITLEW:
      sp->title = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
      return TRUE;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

// CS_SAVEBITS has the system keep what the tip covers, so the windows below needn't repaint when
// it goes.
void RegisterToolTip() { RegisterControl(TOOLTIPS_CLASSW, TipProc, CS_SAVEBITS); }

}  // namespace qvplat::comctl
