// The list box and the combo box (simple, drop-down and drop-down list, owner
// drawn or not), whose list is a list box of its own.
#include <algorithm>
#include <cstring>

#include "internal/window.h"
#include "qvplat/text.h"
#include "windows.h"

namespace qvplat::user {
namespace {

constexpr UINT kChosen = WM_USER + 0x7F01;  // the drop-down list tells its combo box an item was chosen
constexpr int kEditId = 1001, kListId = 1000;

struct Item {
  std::u16string text;
  ULONG_PTR data = 0;
  bool selected = false;
  int height = 0;
};

struct ListState : ControlState {
  std::vector<Item> items;
  int cur = -1;      // the selection of a single-selection list
  int caret = -1;    // the item with the focus rectangle
  int anchor = -1;
  int top = 0;
  int itemHeight = 0;
  bool focused = false, tracking = false;
  bool scrolls = false;  // made with a vertical scroll bar: shown while not all entries fit
  HWND combo = nullptr;  // the combo box a list serves
};

bool HasStrings(DWORD style) {
  return !(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (style & LBS_HASSTRINGS);
}
bool MultiSel(DWORD style) { return (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

// The control whose parent hears of the list: the combo box a list belongs
// to, else the list itself.
HWND NotifyTarget(HWND list, const ListState& s) { return s.combo ? s.combo : list; }

void NotifyList(HWND list, const ListState& s, UINT code) {
  if (s.combo) return;  // a combo box's list reports to the combo box itself
  if (!(StyleOf(list) & LBS_NOTIFY)) return;
  HWND parent = GetParent(list);
  if (parent) SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), code), reinterpret_cast<LPARAM>(list));
}

int ItemHeight(HWND hwnd, ListState& s) {
  if (s.itemHeight > 0) return s.itemHeight;
  HDC hdc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(hdc, ControlFont(hwnd));
  TEXTMETRICW tm;
  GetTextMetricsW(hdc, &tm);
  SelectObject(hdc, old);
  ReleaseDC(hwnd, hdc);
  s.itemHeight = tm.tmHeight;
  return s.itemHeight;
}

int Visible(HWND hwnd, ListState& s) {
  RECT r;
  GetClientRect(hwnd, &r);
  return std::max(1, static_cast<int>(r.bottom) / std::max(1, ItemHeight(hwnd, s)));
}

void UpdateScroll(HWND hwnd, ListState& s) {
  if (!s.scrolls) return;
  // The bar shows only while some entries do not fit, unless the list asks
  // to keep it (greyed) with LBS_DISABLENOSCROLL.
  const bool needed = static_cast<int>(s.items.size()) > Visible(hwnd, s);
  if (!(StyleOf(hwnd) & LBS_DISABLENOSCROLL) && needed != ((StyleOf(hwnd) & WS_VSCROLL) != 0))
    ShowScrollBar(hwnd, SB_VERT, needed);
  if (!(StyleOf(hwnd) & WS_VSCROLL)) return;
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, static_cast<int>(s.items.size()) - 1),
                static_cast<UINT>(Visible(hwnd, s)), s.top, 0};
  SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

void EnsureVisible(HWND hwnd, ListState& s, int index) {
  if (index < 0) return;
  const int n = Visible(hwnd, s);
  if (index < s.top) s.top = index;
  if (index >= s.top + n) s.top = index - n + 1;
  s.top = std::max(0, std::min(s.top, std::max(0, static_cast<int>(s.items.size()) - n)));
  UpdateScroll(hwnd, s);
}

void Redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, TRUE); }

int Compare(HWND hwnd, ListState& s, const Item& a, const Item& b) {
  if (HasStrings(StyleOf(hwnd))) return CompareNoCase(a.text, b.text);
  HWND target = NotifyTarget(hwnd, s);
  COMPAREITEMSTRUCT cis{static_cast<UINT>(s.combo ? ODT_COMBOBOX : ODT_LISTBOX), static_cast<UINT>(GetDlgCtrlID(target)),
                        target, static_cast<UINT>(-1), a.data, static_cast<UINT>(-1), b.data, 0};
  return static_cast<int>(SendMessageW(GetParent(target), WM_COMPAREITEM, cis.CtlID, reinterpret_cast<LPARAM>(&cis)));
}

int Insert(HWND hwnd, ListState& s, int at, LPARAM lp, bool sorted) {
  Item item;
  if (HasStrings(StyleOf(hwnd))) {
    if (!lp) return LB_ERR;
    item.text = reinterpret_cast<LPCWSTR>(lp);
  } else {
    item.data = static_cast<ULONG_PTR>(lp);
  }
  if (sorted) {
    at = 0;
    while (at < static_cast<int>(s.items.size()) && Compare(hwnd, s, s.items[static_cast<size_t>(at)], item) <= 0) ++at;
  } else if (at < 0 || at > static_cast<int>(s.items.size())) {
    if (at != -1) return LB_ERR;
    at = static_cast<int>(s.items.size());
  }
  if (StyleOf(hwnd) & LBS_OWNERDRAWVARIABLE) {
    MEASUREITEMSTRUCT mis{ODT_LISTBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), static_cast<UINT>(at), 0,
                          static_cast<UINT>(ItemHeight(hwnd, s)), item.data};
    SendMessageW(GetParent(NotifyTarget(hwnd, s)), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    item.height = static_cast<int>(mis.itemHeight);
  }
  s.items.insert(s.items.begin() + at, item);
  if (s.cur >= at) ++s.cur;
  if (s.caret >= at) ++s.caret;
  UpdateScroll(hwnd, s);
  Redraw(hwnd);
  return at;
}

bool Valid(const ListState& s, WPARAM index) { return index < s.items.size(); }

int FindItem(const ListState& s, int after, LPCWSTR text, bool exact) {
  if (!text) return LB_ERR;
  const std::u16string want = text;
  const int n = static_cast<int>(s.items.size());
  for (int step = 1; step <= n; ++step) {
    const int i = ((after < 0 ? -1 : after) + step) % n;
    const std::u16string& t = s.items[static_cast<size_t>(i)].text;
    if (exact ? EqualNoCase(t, want) : (t.size() >= want.size() && EqualNoCase(t.substr(0, want.size()), want))) return i;
  }
  return LB_ERR;
}

void DrawItem(HWND hwnd, HDC hdc, ListState& s, int i, const RECT& r) {
  const DWORD style = StyleOf(hwnd);
  const Item& item = s.items[static_cast<size_t>(i)];
  const bool selected = MultiSel(style) ? item.selected : i == s.cur;
  const bool focus = s.focused && i == s.caret;
  if (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) {
    HWND target = NotifyTarget(hwnd, s);
    // The control named is the combo box for a combo box's list, as the
    // owner finds its control by it (a class framework reflects by it).
    DRAWITEMSTRUCT dis{static_cast<UINT>(s.combo ? ODT_COMBOBOX : ODT_LISTBOX), static_cast<UINT>(GetDlgCtrlID(target)),
                       static_cast<UINT>(i), ODA_DRAWENTIRE, 0, target, hdc, r, item.data};
    if (selected) dis.itemState |= ODS_SELECTED;
    if (focus) dis.itemState |= ODS_FOCUS;
    if (!IsWindowEnabled(hwnd)) dis.itemState |= ODS_DISABLED;
    SendMessageW(GetParent(target), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    return;
  }
  if (selected) {
    FillRect(hdc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    SetTextColor(hdc, IsWindowEnabled(hwnd) ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT));
  }
  SetBkMode(hdc, TRANSPARENT);
  RECT t = r;
  t.left += 2;
  DrawTextW(hdc, item.text.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_EXPANDTABS);
  if (focus) DrawFocusRect(hdc, &r);
}

void PaintList(HWND hwnd, HDC hdc, ListState& s) {
  HGDIOBJ old = SelectObject(hdc, ControlFont(hwnd));
  HBRUSH bk = ControlColor(hwnd, hdc, WM_CTLCOLORLISTBOX);
  RECT client;
  GetClientRect(hwnd, &client);
  FillRect(hdc, &client, bk);
  const int h = ItemHeight(hwnd, s);
  int y = 0;
  for (int i = s.top; i < static_cast<int>(s.items.size()) && y < client.bottom; ++i) {
    const int ih = s.items[static_cast<size_t>(i)].height ? s.items[static_cast<size_t>(i)].height : h;
    RECT r{0, y, client.right, y + ih};
    DrawItem(hwnd, hdc, s, i, r);
    y += ih;
  }
  if (s.items.empty() && s.focused && !s.combo) {
    RECT r{0, 0, client.right, h};
    DrawFocusRect(hdc, &r);
  }
  SelectObject(hdc, old);
}

int ItemAt(HWND hwnd, ListState& s, int y) {
  const int h = ItemHeight(hwnd, s);
  if (y < 0) return -1;
  const int i = s.top + y / std::max(1, h);
  return i < static_cast<int>(s.items.size()) ? i : -1;
}

// Moves the selection as the user does; notifies when it changed.
void Choose(HWND hwnd, ListState& s, int index, bool notify) {
  if (index < 0 || index >= static_cast<int>(s.items.size())) return;
  const DWORD style = StyleOf(hwnd);
  bool changed = false;
  if (MultiSel(style)) {
    if (style & LBS_MULTIPLESEL) {
      s.items[static_cast<size_t>(index)].selected = !s.items[static_cast<size_t>(index)].selected;
      changed = true;
    } else {
      for (size_t i = 0; i < s.items.size(); ++i) {
        bool sel = static_cast<int>(i) == index;
        changed |= s.items[i].selected != sel;
        s.items[i].selected = sel;
      }
    }
  } else {
    changed = s.cur != index;
    s.cur = index;
  }
  s.caret = s.anchor = index;
  EnsureVisible(hwnd, s, index);
  Redraw(hwnd);
  if (changed && notify) NotifyList(hwnd, s, LBN_SELCHANGE);
}

}  // namespace

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto sp = StateOf<ListState>(hwnd);
  if (!sp) return 0;
  ListState& s = *sp;
  const DWORD style = StyleOf(hwnd);
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      if (style & LBS_COMBOBOX) s.combo = cs ? reinterpret_cast<HWND>(cs->lpCreateParams) : nullptr;
      s.scrolls = (style & WS_VSCROLL) != 0;
      if (style & LBS_OWNERDRAWFIXED) {
        MEASUREITEMSTRUCT mis{static_cast<UINT>(s.combo ? ODT_COMBOBOX : ODT_LISTBOX),
                              static_cast<UINT>(GetDlgCtrlID(NotifyTarget(hwnd, s))), 0, 0,
                              static_cast<UINT>(ItemHeight(hwnd, s)), 0};
        HWND target = NotifyTarget(hwnd, s);
        if (GetParent(target)) SendMessageW(GetParent(target), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
        if (mis.itemHeight > 0) s.itemHeight = static_cast<int>(mis.itemHeight);
      }
      UpdateScroll(hwnd, s);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      PaintList(hwnd, hdc, s);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintList(hwnd, reinterpret_cast<HDC>(wp), s);
      return 0;
    case WM_MOUSEACTIVATE:
      // A combo box's dropped list is clicked without taking the activation
      // (and the focus) from the window of its combo box.
      if (s.combo && !(StyleOf(hwnd) & WS_CHILD)) return MA_NOACTIVATE;
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_ERASEBKGND:
      return 1;
    case WM_SIZE:
      // Grown, the list shows what fits instead of empty room below its last item.
      s.top = std::max(0, std::min(s.top, static_cast<int>(s.items.size()) - Visible(hwnd, s)));
      UpdateScroll(hwnd, s);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      SetPropW(hwnd, u"qv.font", reinterpret_cast<HANDLE>(wp));
      if (!(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE))) s.itemHeight = 0;
      if (!(style & LBS_NOINTEGRALHEIGHT) && !s.combo) {
        // Integral height: the list shows whole items only.
        RECT wr, cr;
        GetWindowRect(hwnd, &wr);
        GetClientRect(hwnd, &cr);
        const int h = ItemHeight(hwnd, s);
        const int rows = std::max(1, static_cast<int>(cr.bottom) / std::max(1, h));
        const int extra = (wr.bottom - wr.top) - cr.bottom;
        if (cr.bottom != rows * h)
          SetWindowPos(hwnd, nullptr, 0, 0, wr.right - wr.left, rows * h + extra, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      if (lp) Redraw(hwnd);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetPropW(hwnd, u"qv.font"));
    case WM_SETFOCUS:
      s.focused = true;
      if (s.caret < 0 && !s.items.empty()) s.caret = s.cur >= 0 ? s.cur : 0;
      Redraw(hwnd);
      NotifyList(hwnd, s, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s.focused = false;
      Redraw(hwnd);
      NotifyList(hwnd, s, LBN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!s.combo && GetFocus() != hwnd) SetFocus(hwnd);
      const int i = ItemAt(hwnd, s, GET_Y_LPARAM(lp));
      if (i >= 0) Choose(hwnd, s, i, true);
      if (msg == WM_LBUTTONDBLCLK && i >= 0) NotifyList(hwnd, s, LBN_DBLCLK);
      SetCapture(hwnd);
      s.tracking = true;
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s.tracking && !MultiSel(style)) {
        const int i = ItemAt(hwnd, s, GET_Y_LPARAM(lp));
        if (i >= 0 && i != s.cur) Choose(hwnd, s, i, !s.combo);
      }
      return 0;
    case WM_LBUTTONUP:
      if (s.tracking) {
        s.tracking = false;
        ReleaseCapture();
        if (s.combo) {
          RECT r;
          GetClientRect(hwnd, &r);
          const bool inside = PtInRect(&r, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
          SendMessageW(s.combo, kChosen, inside, 0);
        }
      }
      return 0;
    case WM_KEYDOWN: {
      const int n = static_cast<int>(s.items.size());
      if (n == 0) return 0;
      int at = s.caret >= 0 ? s.caret : (s.cur >= 0 ? s.cur : 0);
      const int page = std::max(1, Visible(hwnd, s) - 1);
      switch (wp) {
        case VK_UP: case VK_LEFT: at = std::max(0, (s.caret < 0 ? 1 : at) - 1); break;
        case VK_DOWN: case VK_RIGHT: at = s.caret < 0 && s.cur < 0 ? 0 : std::min(n - 1, at + 1); break;
        case VK_HOME: at = 0; break;
        case VK_END: at = n - 1; break;
        case VK_PRIOR: at = std::max(0, at - page); break;
        case VK_NEXT: at = std::min(n - 1, at + page); break;
        case VK_SPACE:
          if (style & LBS_MULTIPLESEL) Choose(hwnd, s, at, true);
          return 0;
        default: return DefWindowProcW(hwnd, msg, wp, lp);
      }
      if (style & LBS_MULTIPLESEL) {
        s.caret = at;
        EnsureVisible(hwnd, s, at);
        Redraw(hwnd);
      } else {
        Choose(hwnd, s, at, true);
      }
      return 0;
    }
    case WM_CHAR: {
      if (!HasStrings(style) || wp < 0x20) return 0;
      char16_t c = static_cast<char16_t>(wp);
      int i = FindItem(s, s.caret, std::u16string(1, c).c_str(), false);
      if (i >= 0) Choose(hwnd, s, i, true);
      return 0;
    }
    case WM_VSCROLL: {
      const int n = static_cast<int>(s.items.size()), page = Visible(hwnd, s);
      switch (LOWORD(wp)) {
        case SB_LINEUP: s.top--; break;
        case SB_LINEDOWN: s.top++; break;
        case SB_PAGEUP: s.top -= page; break;
        case SB_PAGEDOWN: s.top += page; break;
        case SB_THUMBPOSITION: case SB_THUMBTRACK: s.top = HIWORD(wp); break;
        case SB_TOP: s.top = 0; break;
        case SB_BOTTOM: s.top = n; break;
        default: return 0;
      }
      s.top = std::max(0, std::min(s.top, std::max(0, n - page)));
      UpdateScroll(hwnd, s);
      Redraw(hwnd);
      return 0;
    }
    case LB_ADDSTRING:
      return Insert(hwnd, s, -1, lp, (style & LBS_SORT) != 0);
    case LB_INSERTSTRING:
      return Insert(hwnd, s, static_cast<int>(wp), lp, false);
    case LB_DELETESTRING: {
      if (!Valid(s, wp)) return LB_ERR;
      const int i = static_cast<int>(wp);
      if (!HasStrings(style) || (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE))) {
        HWND target = NotifyTarget(hwnd, s);
        DELETEITEMSTRUCT dis{static_cast<UINT>(s.combo ? ODT_COMBOBOX : ODT_LISTBOX), static_cast<UINT>(GetDlgCtrlID(target)),
                             static_cast<UINT>(i), target, s.items[static_cast<size_t>(i)].data};
        if (GetParent(target)) SendMessageW(GetParent(target), WM_DELETEITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      }
      s.items.erase(s.items.begin() + i);
      if (s.cur == i) s.cur = -1;
      else if (s.cur > i) --s.cur;
      if (s.caret >= static_cast<int>(s.items.size())) s.caret = static_cast<int>(s.items.size()) - 1;
      UpdateScroll(hwnd, s);
      Redraw(hwnd);
      return static_cast<LRESULT>(s.items.size());
    }
    case LB_RESETCONTENT:
      s.items.clear();
      s.cur = s.caret = s.anchor = -1;
      s.top = 0;
      UpdateScroll(hwnd, s);
      Redraw(hwnd);
      return 0;
    case LB_GETCOUNT:
      return static_cast<LRESULT>(s.items.size());
    case LB_GETCURSEL:
      if (MultiSel(style)) return s.caret;
      return s.cur;
    case LB_SETCURSEL: {
      if (MultiSel(style)) return LB_ERR;
      const int i = static_cast<int>(wp);
      if (i < 0 || i >= static_cast<int>(s.items.size())) {
        s.cur = -1;
        Redraw(hwnd);
        return LB_ERR;
      }
      s.cur = s.caret = i;
      EnsureVisible(hwnd, s, i);
      Redraw(hwnd);
      return i;
    }
    case LB_GETSEL:
      if (!Valid(s, wp)) return LB_ERR;
      return MultiSel(style) ? s.items[wp].selected : static_cast<int>(wp) == s.cur;
    case LB_SETSEL: {
      if (!MultiSel(style)) return LB_ERR;
      const int i = static_cast<int>(lp);
      if (i == -1) {
        for (auto& it : s.items) it.selected = wp != 0;
      } else {
        if (!Valid(s, static_cast<WPARAM>(i))) return LB_ERR;
        s.items[static_cast<size_t>(i)].selected = wp != 0;
        s.caret = i;
      }
      Redraw(hwnd);
      return 0;
    }
    case LB_GETSELCOUNT: {
      if (!MultiSel(style)) return LB_ERR;
      return std::count_if(s.items.begin(), s.items.end(), [](const Item& i) { return i.selected; });
    }
    case LB_GETSELITEMS: {
      if (!MultiSel(style)) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lp);
      int n = 0;
      for (size_t i = 0; i < s.items.size() && n < static_cast<int>(wp); ++i)
        if (s.items[i].selected) {
          if (out) out[n] = static_cast<int>(i);
          ++n;
        }
      return n;
    }
    case LB_GETTEXT: {
      if (!Valid(s, wp)) return LB_ERR;
      const Item& it = s.items[wp];
      if (!lp) return LB_ERR;
      if (!HasStrings(style)) {
        std::memcpy(reinterpret_cast<void*>(lp), &it.data, sizeof it.data);
        return sizeof it.data;
      }
      auto* out = reinterpret_cast<LPWSTR>(lp);
      std::copy(it.text.begin(), it.text.end(), out);
      out[it.text.size()] = 0;
      return static_cast<LRESULT>(it.text.size());
    }
    case LB_GETTEXTLEN:
      if (!Valid(s, wp)) return LB_ERR;
      return HasStrings(style) ? static_cast<LRESULT>(s.items[wp].text.size()) : static_cast<LRESULT>(sizeof(ULONG_PTR));
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      if (!HasStrings(style)) {
        for (size_t i = 0; i < s.items.size(); ++i)
          if (s.items[i].data == static_cast<ULONG_PTR>(lp)) return static_cast<LRESULT>(i);
        return LB_ERR;
      }
      return FindItem(s, static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), msg == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
      const int i = FindItem(s, static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), false);
      if (i < 0) return LB_ERR;
      if (MultiSel(style)) return i;
      s.cur = s.caret = i;
      EnsureVisible(hwnd, s, i);
      Redraw(hwnd);
      return i;
    }
    case LB_GETITEMDATA:
      if (!Valid(s, wp)) return LB_ERR;
      return static_cast<LRESULT>(s.items[wp].data);
    case LB_SETITEMDATA:
      if (!Valid(s, wp)) return LB_ERR;
      s.items[wp].data = static_cast<ULONG_PTR>(lp);
      return TRUE;
    case LB_GETTOPINDEX:
      return s.top;
    case LB_SETTOPINDEX:
      if (!Valid(s, wp) && !(wp == 0 && s.items.empty())) return LB_ERR;
      s.top = static_cast<int>(wp);
      UpdateScroll(hwnd, s);
      Redraw(hwnd);
      return 0;
    case LB_GETITEMHEIGHT:
      if ((style & LBS_OWNERDRAWVARIABLE) && Valid(s, wp) && s.items[wp].height) return s.items[wp].height;
      return ItemHeight(hwnd, s);
    case LB_SETITEMHEIGHT:
      if (LOWORD(lp) == 0 || LOWORD(lp) > 255) return LB_ERR;
      if ((style & LBS_OWNERDRAWVARIABLE) && Valid(s, wp)) s.items[wp].height = LOWORD(lp);
      else s.itemHeight = LOWORD(lp);
      UpdateScroll(hwnd, s);
      Redraw(hwnd);
      return 0;
    case LB_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r || (!Valid(s, wp) && !(wp == 0 && s.items.empty()))) return LB_ERR;
      RECT client;
      GetClientRect(hwnd, &client);
      const int h = ItemHeight(hwnd, s);
      const int y = (static_cast<int>(wp) - s.top) * h;
      *r = {0, y, client.right, y + h};
      return 1;
    }
    case LB_ITEMFROMPOINT: {
      const int y = GET_Y_LPARAM(lp);
      const int i = s.top + std::max(0, y) / std::max(1, ItemHeight(hwnd, s));
      RECT client;
      GetClientRect(hwnd, &client);
      const bool outside = y < 0 || y >= client.bottom || i >= static_cast<int>(s.items.size());
      return MAKELRESULT(std::min<int>(i, std::max(0, static_cast<int>(s.items.size()) - 1)), outside ? 1 : 0);
    }
    case LB_GETCARETINDEX:
      return s.caret;
    case LB_SETCARETINDEX:
      if (!Valid(s, wp)) return LB_ERR;
      s.caret = static_cast<int>(wp);
      EnsureVisible(hwnd, s, s.caret);
      Redraw(hwnd);
      return 0;
    case LB_GETANCHORINDEX:
      return s.anchor;
    case LB_SETANCHORINDEX:
      if (!Valid(s, wp)) return LB_ERR;
      s.anchor = static_cast<int>(wp);
      return 0;
    case LB_INITSTORAGE:
      s.items.reserve(s.items.size() + wp);
      return static_cast<LRESULT>(s.items.capacity());
    case LB_SETTABSTOPS:
    case LB_SETHORIZONTALEXTENT:
    case LB_SETCOLUMNWIDTH:
      return TRUE;
    case LB_GETHORIZONTALEXTENT:
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

// ---- Combo box
namespace {

struct ComboState : ControlState {
  HWND edit = nullptr, list = nullptr;
  bool dropped = false, focused = false, pressed = false;
  int fieldHeight = 0;
  int droppedHeight = 0;  // of the whole control when dropped
  int droppedWidth = 0;
  int minVisible = 0;  // CB_SETMINVISIBLE; 0 while no program set it
  int selAtDrop = -1;
  bool extendedUi = false;
  bool fitting = false;  // the control sizes itself to its field
};

DWORD Kind(DWORD style) { return style & 3; }

void ComboNotify(HWND combo, UINT code) { NotifyParent(combo, code); }

// The sunken edge a drop-down combo box draws inside its own client area
// (it has no non-client frame, so a program painting the box itself paints
// over the whole of it); a simple one has its frame around the client.
int InnerEdge(HWND combo) { return Kind(StyleOf(combo)) == CBS_SIMPLE ? 0 : GetSystemMetrics(SM_CXEDGE); }

RECT ButtonRect(HWND combo) {
  RECT r;
  GetClientRect(combo, &r);
  if (Kind(StyleOf(combo)) == CBS_SIMPLE) return {};
  auto s = StateOf<ComboState>(combo);
  const int e = InnerEdge(combo);
  return {r.right - e - GetSystemMetrics(SM_CXVSCROLL), r.top + e, r.right - e,
          r.top + e + (s ? s->fieldHeight + 2 : r.bottom - 2 * e)};
}

RECT FieldRect(HWND combo) {
  RECT r;
  GetClientRect(combo, &r);
  auto s = StateOf<ComboState>(combo);
  const int e = InnerEdge(combo);
  RECT f{r.left + e + 1, r.top + e + 1, r.right - e - 1, r.top + e + 1 + (s ? s->fieldHeight : 16)};
  if (Kind(StyleOf(combo)) != CBS_SIMPLE) f.right = ButtonRect(combo).left - 1;
  return f;
}

// The height of a drop-down combo box's window: its selection field's and
// the edges around it.
int FieldWindowHeight(HWND combo, const ComboState& s) {
  RECT wr, cr;
  GetWindowRect(combo, &wr);
  GetClientRect(combo, &cr);
  return s.fieldHeight + 2 + (wr.bottom - wr.top) - cr.bottom + 2 * InnerEdge(combo);
}

// The control's own height is the selection field's (the list drops below
// it); a simple combo box keeps its height and lays its list out again.
void FitToField(HWND combo, ComboState& s) {
  if (Kind(StyleOf(combo)) != CBS_SIMPLE) {
    RECT wr;
    GetWindowRect(combo, &wr);
    s.fitting = true;
    SetWindowPos(combo, nullptr, 0, 0, wr.right - wr.left, FieldWindowHeight(combo, s),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    s.fitting = false;
  }
  SendMessageW(combo, WM_SIZE, 0, 0);
}

int Selected(ComboState& s) { return s.list ? static_cast<int>(SendMessageW(s.list, LB_GETCURSEL, 0, 0)) : -1; }

std::u16string ItemText(ComboState& s, int i) {
  if (!s.list || i < 0) return {};
  LRESULT n = SendMessageW(s.list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  if (n < 0) return {};
  std::u16string t(static_cast<size_t>(n) + 4, 0);
  SendMessageW(s.list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
  t.resize(static_cast<size_t>(n));
  return t;
}

void SyncEdit(HWND combo, ComboState& s) {
  if (!s.edit) return;
  const std::u16string t = ItemText(s, Selected(s));
  SendMessageW(s.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
  SendMessageW(s.edit, EM_SETSEL, 0, -1);
  (void)combo;
}

void ShowList(HWND combo, ComboState& s, bool show, bool accept) {
  if (Kind(StyleOf(combo)) == CBS_SIMPLE || show == s.dropped || !s.list) return;
  if (show) {
    ComboNotify(combo, CBN_DROPDOWN);
    s.selAtDrop = Selected(s);
    RECT wr;
    GetWindowRect(combo, &wr);
    const int width = std::max<int>(s.droppedWidth, wr.right - wr.left);
    const int itemH = static_cast<int>(SendMessageW(s.list, LB_GETITEMHEIGHT, 0, 0));
    const int count = static_cast<int>(SendMessageW(s.list, LB_GETCOUNT, 0, 0));
    int height = std::max(itemH, s.droppedHeight - (wr.bottom - wr.top));
    if (s.minVisible > 0) height = std::max(height, std::min(count, s.minVisible) * itemH + 2);
    height = std::min(height, std::max(1, count) * itemH + 2);
    SetWindowPos(s.list, HWND_TOP, wr.left, wr.bottom, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    s.dropped = true;
    InvalidateRect(combo, nullptr, TRUE);
    return;
  }
  s.dropped = false;
  ShowWindow(s.list, SW_HIDE);
  const int now = Selected(s);
  if (!accept && now != s.selAtDrop) {
    SendMessageW(s.list, LB_SETCURSEL, static_cast<WPARAM>(s.selAtDrop), 0);
    SyncEdit(combo, s);
  }
  ComboNotify(combo, accept ? CBN_SELENDOK : CBN_SELENDCANCEL);
  ComboNotify(combo, CBN_CLOSEUP);
  if (accept && now != s.selAtDrop) ComboNotify(combo, CBN_SELCHANGE);
  InvalidateRect(combo, nullptr, TRUE);
}

// A keyboard or list choice while the list is closed: the selection moves at once.
void Step(HWND combo, ComboState& s, int to) {
  const int count = static_cast<int>(SendMessageW(s.list, LB_GETCOUNT, 0, 0));
  if (count == 0) return;
  to = std::max(0, std::min(to, count - 1));
  if (to == Selected(s)) return;
  SendMessageW(s.list, LB_SETCURSEL, static_cast<WPARAM>(to), 0);
  SyncEdit(combo, s);
  InvalidateRect(combo, nullptr, TRUE);
  if (!s.dropped) ComboNotify(combo, CBN_SELCHANGE);
  else ComboNotify(combo, CBN_SELCHANGE);
}

void PaintCombo(HWND combo, HDC hdc, ComboState& s) {
  const DWORD style = StyleOf(combo);
  RECT client;
  GetClientRect(combo, &client);
  HBRUSH face = ControlColor(combo, hdc, WM_CTLCOLORSTATIC);
  if (Kind(style) == CBS_SIMPLE) {
    FillRect(hdc, &client, face);
    return;
  }
  HGDIOBJ old = SelectObject(hdc, ControlFont(combo));
  const bool enabled = IsWindowEnabled(combo);
  RECT edge = client;
  DrawEdge(hdc, &edge, EDGE_SUNKEN, BF_RECT);
  const int e = InnerEdge(combo);
  InflateRect(&client, -e, -e);
  RECT button = ButtonRect(combo);
  DrawFrameControl(hdc, &button, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (s.pressed ? DFCS_PUSHED | DFCS_FLAT : 0) |
                                                  (enabled ? 0 : DFCS_INACTIVE));
  if (Kind(style) == CBS_DROPDOWNLIST) {
    RECT field = FieldRect(combo);
    HBRUSH bk = ControlColor(combo, hdc, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    RECT around{client.left, client.top, button.left, button.bottom};
    FillRect(hdc, &around, bk);
    const int sel = Selected(s);
    const bool highlight = s.focused && !s.dropped;
    if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
      DRAWITEMSTRUCT dis{ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(combo)), static_cast<UINT>(sel), ODA_DRAWENTIRE,
                         ODS_COMBOBOXEDIT, combo, hdc, field, 0};
      if (sel >= 0) dis.itemData = static_cast<ULONG_PTR>(SendMessageW(s.list, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
      if (highlight) dis.itemState |= ODS_SELECTED | ODS_FOCUS;
      if (!enabled) dis.itemState |= ODS_DISABLED;
      SendMessageW(GetParent(combo), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    } else {
      if (highlight) {
        RECT hl = field;
        InflateRect(&hl, -1, -1);
        FillRect(hdc, &hl, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      } else {
        SetTextColor(hdc, enabled ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT));
      }
      SetBkMode(hdc, TRANSPARENT);
      RECT t = field;
      t.left += 2;
      const std::u16string text = ItemText(s, sel);
      DrawTextW(hdc, text.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      if (highlight) {
        RECT f = field;
        InflateRect(&f, -1, -1);
        DrawFocusRect(hdc, &f);
      }
    }
  } else {
    RECT around{client.left, client.top, button.left, button.bottom};
    FillRect(hdc, &around, ControlColor(combo, hdc, WM_CTLCOLOREDIT));
  }
  SelectObject(hdc, old);
  (void)face;
}

}  // namespace

LRESULT CALLBACK ComboBoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto sp = StateOf<ComboState>(hwnd);
  if (!sp) return 0;
  ComboState& s = *sp;
  const DWORD style = StyleOf(hwnd);
  switch (msg) {
    case WM_NCCREATE: {
      // A simple combo box has a sunken client edge; a drop-down one draws
      // its edge itself, in its client area.
      auto w = Find(hwnd);
      {
        std::lock_guard guard(Lock());
        if (Kind(w->style) == CBS_SIMPLE) w->exStyle |= WS_EX_CLIENTEDGE;
        w->style &= ~(WS_BORDER | WS_VSCROLL | WS_HSCROLL);
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      HINSTANCE instance = cs ? cs->hInstance : nullptr;
      DWORD listStyle = WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_COMBOBOX;
      if (style & CBS_SORT) listStyle |= LBS_SORT;
      if (style & CBS_OWNERDRAWFIXED) listStyle |= LBS_OWNERDRAWFIXED;
      if (style & CBS_OWNERDRAWVARIABLE) listStyle |= LBS_OWNERDRAWVARIABLE;
      if (style & CBS_HASSTRINGS) listStyle |= LBS_HASSTRINGS;
      RECT client;
      GetClientRect(hwnd, &client);
      s.fieldHeight = 16;
      if (Kind(style) == CBS_SIMPLE) {
        s.list = CreateWindowExW(WS_EX_CLIENTEDGE, u"ComboLBox", nullptr, listStyle | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(kListId)), instance, hwnd);
      } else {
        // A pop-up's menu argument is a menu bar: its id is set apart.
        s.list = CreateWindowExW(WS_EX_TOOLWINDOW, u"ComboLBox", nullptr, listStyle | WS_POPUP | WS_BORDER, 0, 0, 0, 0, hwnd,
                                 nullptr, instance, hwnd);
        if (s.list) SetWindowLongPtrW(s.list, GWLP_ID, kListId);
      }
      if (Kind(style) != CBS_DROPDOWNLIST) {
        s.edit = CreateWindowExW(0, u"Edit", nullptr, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | ES_NOHIDESEL, 0, 0, 0, 0, hwnd,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(kEditId)), instance, nullptr);
      }
      RECT wr;
      GetWindowRect(hwnd, &wr);
      s.droppedHeight = wr.bottom - wr.top;
      if (!s.list) return -1;
      // The height it was made with is the dropped one's; the window is
      // its field's from the start, before any font comes.
      FitToField(hwnd, s);
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      // A drop-down combo box keeps its field's height: a program's larger
      // height sets how far the list drops (a smaller one, as a layout
      // moving the control at its present size gives, leaves that alone).
      auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
      if (Kind(style) != CBS_SIMPLE && pos && !(pos->flags & SWP_NOSIZE)) {
        const int field = FieldWindowHeight(hwnd, s);
        if (!s.fitting && pos->cy > field) s.droppedHeight = pos->cy;
        pos->cy = field;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
    case WM_SETFONT: {
      SetPropW(hwnd, u"qv.font", reinterpret_cast<HANDLE>(wp));
      if (s.list) SendMessageW(s.list, WM_SETFONT, wp, FALSE);
      if (s.edit) SendMessageW(s.edit, WM_SETFONT, wp, FALSE);
      HDC hdc = GetDC(hwnd);
      HGDIOBJ old = SelectObject(hdc, reinterpret_cast<HFONT>(wp) ? reinterpret_cast<HGDIOBJ>(wp) : GetStockObject(SYSTEM_FONT));
      TEXTMETRICW tm;
      GetTextMetricsW(hdc, &tm);
      SelectObject(hdc, old);
      ReleaseDC(hwnd, hdc);
      if (!(style & CBS_OWNERDRAWFIXED) || s.fieldHeight == 16) s.fieldHeight = tm.tmHeight + 2;
      if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
        MEASUREITEMSTRUCT mis{ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(hwnd)), static_cast<UINT>(-1), 0,
                              static_cast<UINT>(s.fieldHeight), 0};
        SendMessageW(GetParent(hwnd), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
        if (mis.itemHeight > 0) s.fieldHeight = static_cast<int>(mis.itemHeight);
      }
      FitToField(hwnd, s);
      if (lp) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetPropW(hwnd, u"qv.font"));
    case WM_SIZE: {
      RECT field = FieldRect(hwnd);
      if (s.edit) MoveWindow(s.edit, field.left + 1, field.top, field.right - field.left - 1, field.bottom - field.top, TRUE);
      if (Kind(style) == CBS_SIMPLE && s.list) {
        RECT client;
        GetClientRect(hwnd, &client);
        MoveWindow(s.list, 0, field.bottom + 1, client.right, std::max<int>(0, client.bottom - field.bottom - 1), TRUE);
      }
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      PaintCombo(hwnd, hdc, s);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
      auto* m = reinterpret_cast<MSG*>(lp);
      if (s.dropped && m && m->message == WM_KEYDOWN && (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE))
        code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETFOCUS:
      if (s.edit) {
        SetFocus(s.edit);
        SendMessageW(s.edit, EM_SETSEL, 0, -1);
        return 0;
      }
      if (!s.focused) {
        s.focused = true;
        ComboNotify(hwnd, CBN_SETFOCUS);
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_KILLFOCUS:
      if (s.edit) return 0;
      if (s.dropped) ShowList(hwnd, s, false, true);
      s.focused = false;
      ComboNotify(hwnd, CBN_KILLFOCUS);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lp) == s.edit && s.edit) {
        switch (HIWORD(wp)) {
          case EN_SETFOCUS:
            if (!s.focused) {
              s.focused = true;
              ComboNotify(hwnd, CBN_SETFOCUS);
            }
            break;
          case EN_KILLFOCUS:
            if (s.dropped) ShowList(hwnd, s, false, true);
            s.focused = false;
            ComboNotify(hwnd, CBN_KILLFOCUS);
            break;
          case EN_CHANGE: ComboNotify(hwnd, CBN_EDITCHANGE); break;
          case EN_UPDATE: ComboNotify(hwnd, CBN_EDITUPDATE); break;
          default: break;
        }
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (Kind(style) == CBS_SIMPLE) return 0;
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT button = ButtonRect(hwnd);
      if (Kind(style) == CBS_DROPDOWN && !PtInRect(&button, p)) return 0;
      // A list-only box has no edit: with nothing focused, it still takes the focus.
      if (GetFocus() != hwnd && (!s.edit || GetFocus() != s.edit)) SetFocus(hwnd);
      if (s.dropped) ShowList(hwnd, s, false, true);
      else ShowList(hwnd, s, true, false);
      return 0;
    }
    case WM_KEYDOWN:
      switch (wp) {
        case VK_F4:
          if (!s.extendedUi) ShowList(hwnd, s, !s.dropped, true);
          return 0;
        case VK_UP:
        case VK_DOWN:
          if (GetKeyState(VK_MENU) < 0) {
            ShowList(hwnd, s, !s.dropped, true);
            return 0;
          }
          Step(hwnd, s, Selected(s) < 0 ? 0 : Selected(s) + (wp == VK_UP ? -1 : 1));
          return 0;
        case VK_HOME: Step(hwnd, s, 0); return 0;
        case VK_END: Step(hwnd, s, static_cast<int>(SendMessageW(s.list, LB_GETCOUNT, 0, 0)) - 1); return 0;
        case VK_PRIOR: Step(hwnd, s, Selected(s) - 8); return 0;
        case VK_NEXT: Step(hwnd, s, Selected(s) + 8); return 0;
        case VK_RETURN:
          if (s.dropped) ShowList(hwnd, s, false, true);
          return 0;
        case VK_ESCAPE:
          if (s.dropped) ShowList(hwnd, s, false, false);
          return 0;
        default:
          return DefWindowProcW(hwnd, msg, wp, lp);
      }
    case WM_SYSKEYDOWN:
      if (wp == VK_DOWN || wp == VK_UP) {
        ShowList(hwnd, s, !s.dropped, true);
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_CHAR:
      if (Kind(style) == CBS_DROPDOWNLIST && wp >= 0x20) {
        char16_t c = static_cast<char16_t>(wp);
        std::u16string one(1, c);
        LRESULT i = SendMessageW(s.list, LB_FINDSTRING, static_cast<WPARAM>(Selected(s)), reinterpret_cast<LPARAM>(one.c_str()));
        if (i >= 0) Step(hwnd, s, static_cast<int>(i));
      }
      return 0;
    case kChosen:
      // From the list: an item clicked, or the pointer let go elsewhere.
      ShowList(hwnd, s, false, wp != 0);
      if (wp) SyncEdit(hwnd, s);
      if (s.edit) SetFocus(s.edit);
      return 0;
    case WM_SETTEXT:
      if (s.edit) return SendMessageW(s.edit, WM_SETTEXT, wp, lp);
      {
        LRESULT i = SendMessageW(s.list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lp);
        if (i < 0) return CB_ERR;
        SendMessageW(s.list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
      }
    case WM_GETTEXT: {
      if (s.edit) return SendMessageW(s.edit, WM_GETTEXT, wp, lp);
      auto* out = reinterpret_cast<LPWSTR>(lp);
      if (!out || wp == 0) return 0;
      std::u16string t = ItemText(s, Selected(s));
      const size_t n = std::min(t.size(), static_cast<size_t>(wp - 1));
      std::copy_n(t.data(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      if (s.edit) return SendMessageW(s.edit, WM_GETTEXTLENGTH, 0, 0);
      return static_cast<LRESULT>(ItemText(s, Selected(s)).size());
    case WM_ENABLE:
      if (s.edit) EnableWindow(s.edit, static_cast<BOOL>(wp));
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_DESTROY:
      if (s.list && (Kind(style) != CBS_SIMPLE)) DestroyWindow(s.list);
      s.list = nullptr;
      return 0;
    // Item messages go to the list.
    case CB_ADDSTRING: return SendMessageW(s.list, LB_ADDSTRING, wp, lp);
    case CB_INSERTSTRING: return SendMessageW(s.list, LB_INSERTSTRING, wp, lp);
    case CB_DELETESTRING: return SendMessageW(s.list, LB_DELETESTRING, wp, lp);
    case CB_RESETCONTENT:
      SendMessageW(s.list, LB_RESETCONTENT, 0, 0);
      if (s.edit) SendMessageW(s.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
      InvalidateRect(hwnd, nullptr, TRUE);
      return CB_OKAY;
    case CB_GETCOUNT: return SendMessageW(s.list, LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL: return SendMessageW(s.list, LB_GETCURSEL, 0, 0);
    case CB_SETCURSEL: {
      LRESULT r = SendMessageW(s.list, LB_SETCURSEL, wp, 0);
      SyncEdit(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case CB_GETLBTEXT: return SendMessageW(s.list, LB_GETTEXT, wp, lp);
    case CB_GETLBTEXTLEN: return SendMessageW(s.list, LB_GETTEXTLEN, wp, lp);
    case CB_FINDSTRING: return SendMessageW(s.list, LB_FINDSTRING, wp, lp);
    case CB_FINDSTRINGEXACT: return SendMessageW(s.list, LB_FINDSTRINGEXACT, wp, lp);
    case CB_SELECTSTRING: {
      LRESULT r = SendMessageW(s.list, LB_SELECTSTRING, wp, lp);
      if (r >= 0) {
        SyncEdit(hwnd, s);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return r;
    }
    case CB_GETITEMDATA: return SendMessageW(s.list, LB_GETITEMDATA, wp, lp);
    case CB_SETITEMDATA: return SendMessageW(s.list, LB_SETITEMDATA, wp, lp);
    case CB_GETTOPINDEX: return SendMessageW(s.list, LB_GETTOPINDEX, 0, 0);
    case CB_SETTOPINDEX: return SendMessageW(s.list, LB_SETTOPINDEX, wp, 0);
    case CB_INITSTORAGE: return SendMessageW(s.list, LB_INITSTORAGE, wp, lp);
    case CB_GETITEMHEIGHT:
      if (static_cast<int>(wp) == -1) return s.fieldHeight;
      return SendMessageW(s.list, LB_GETITEMHEIGHT, wp, 0);
    case CB_SETITEMHEIGHT:
      if (static_cast<int>(wp) == -1) {
        if (lp <= 0 || lp > 255) return CB_ERR;
        s.fieldHeight = static_cast<int>(lp);
        FitToField(hwnd, s);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
      }
      return SendMessageW(s.list, LB_SETITEMHEIGHT, wp, lp);
    case CB_SHOWDROPDOWN:
      ShowList(hwnd, s, wp != 0, true);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return s.dropped;
    case CB_GETDROPPEDCONTROLRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return CB_ERR;
      GetWindowRect(hwnd, r);
      r->bottom = r->top + s.droppedHeight;
      return TRUE;
    }
    case CB_SETDROPPEDWIDTH:
      s.droppedWidth = static_cast<int>(wp);
      return s.droppedWidth;
    case CB_SETMINVISIBLE:
      if (static_cast<int>(wp) <= 0) return FALSE;
      s.minVisible = static_cast<int>(wp);
      return TRUE;
    case CB_GETMINVISIBLE:
      return s.minVisible > 0 ? s.minVisible : 30;  // Windows' default
    case CB_GETDROPPEDWIDTH: {
      RECT wr;
      GetWindowRect(hwnd, &wr);
      return std::max<int>(s.droppedWidth, wr.right - wr.left);
    }
    case CB_SETEXTENDEDUI:
      s.extendedUi = wp != 0;
      return CB_OKAY;
    case CB_GETEXTENDEDUI:
      return s.extendedUi;
    case CB_LIMITTEXT:
      if (!s.edit) return FALSE;
      SendMessageW(s.edit, EM_LIMITTEXT, wp, 0);
      return TRUE;
    case CB_GETEDITSEL:
      if (!s.edit) return CB_ERR;
      return SendMessageW(s.edit, EM_GETSEL, wp, lp);
    case CB_SETEDITSEL:
      if (!s.edit) return CB_ERR;
      SendMessageW(s.edit, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lp))),
                   static_cast<LPARAM>(static_cast<short>(HIWORD(lp))));
      return TRUE;
    case CB_GETCOMBOBOXINFO:
      return GetComboBoxInfo(hwnd, reinterpret_cast<PCOMBOBOXINFO>(lp));
    case CB_SETHORIZONTALEXTENT:
      return 0;
    case CB_GETHORIZONTALEXTENT:
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace qvplat::user

using namespace qvplat;
using namespace qvplat::user;

extern "C" {

BOOL WINAPI GetComboBoxInfo(HWND combo, PCOMBOBOXINFO info) {
  if (!Get(combo)) return FALSE;
  char16_t cls[16];
  if (!GetClassNameW(combo, cls, 16) || !EqualNoCase(cls, u"ComboBox")) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!info || info->cbSize != sizeof(COMBOBOXINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto s = StateOf<ComboState>(combo);
  info->rcItem = FieldRect(combo);
  info->rcButton = ButtonRect(combo);
  info->stateButton = Kind(StyleOf(combo)) == CBS_SIMPLE ? STATE_SYSTEM_INVISIBLE : (s->pressed ? STATE_SYSTEM_PRESSED : 0);
  info->hwndCombo = combo;
  info->hwndItem = s->edit ? s->edit : combo;
  info->hwndList = s->list;
  return TRUE;
}

}  // extern "C"
