// The tab control: a row of tabs over a raised panel. Choosing a tab asks
// the parent first (TCN_SELCHANGING, which may refuse) and tells it after
// (TCN_SELCHANGE); TCM_SETCURSEL changes the tab without asking.
#include <algorithm>
#include <string>
#include <vector>

#include "comctl/comctl.h"
#include "comctl/control.h"
#include "windows.h"

namespace qvplat::comctl {
namespace {

// Keeps a list of tabs with one chosen index per control window, and lays out, paints and
// hit-tests them from that state. Layout works out the rectangles afresh at each call, from the
// font, padding and set sizes, so painting, mouse hits and TCM_GETITEMRECT agree without a cache
// to maintain. Clicks, keys and TCM_SETCURFOCUS go through Choose, which talks to the parent,
// while TCM_SETCURSEL writes the index directly. Handlers that add or remove items must also
// correct the chosen index and invalidate the window. RegisterTab has to run before a window of
// this class can be created.
struct TabItem {
  std::u16string text;
  int image = -1;
  LPARAM param = 0;
  DWORD state = 0;
};

// The chosen index is -1 or a valid position in the items. Items are held by position alone, so an
// insert or erase before the chosen tab has to move the index with it.
struct TabState : ControlBase {
  std::vector<TabItem> items;
  int current = -1;
  int focus = -1;
  int minWidth = -1;  // -1: the control's own minimum
  // Added on both sides of the text: a label 50 wide makes a tab of 50 + 2 * 6 = 62.
  int padX = 6, padY = 3;
  // Zero in either member means that size comes from the text. The height counts by itself; the
  // width counts only with TCS_FIXEDWIDTH.
  SIZE fixed{0, 0};  // TCM_SETITEMSIZE
};


// The lift of the chosen tab above the others, and the panel's border.
constexpr int kLift = 2;
constexpr int kBorder = 4;

// A set height wins outright, and then font and vertical padding play no part. Otherwise a font 13
// high with padding 3 gives 13 + 2 * 3 + 1 = 20.
int RowHeight(HWND hwnd, const TabState& s) {
  if (s.fixed.cy > 0) return s.fixed.cy;
  HDC hdc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(hdc, FontOf(s));
  TEXTMETRICW tm;
  GetTextMetricsW(hdc, &tm);
  SelectObject(hdc, old);
  ReleaseDC(hwnd, hdc);
  return tm.tmHeight + 2 * s.padY + 1;
}

// The tabs' rectangles in client coordinates, on one row from the left.
std::vector<RECT> Layout(HWND hwnd, const TabState& s) {
  std::vector<RECT> out;
  const int h = RowHeight(hwnd, s);
  HDC hdc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(hdc, FontOf(s));
  // Starting at kLift leaves room for the first tab to widen to the left edge when it is chosen.
  int x = kLift;
  // Only a negative value falls back to 42, so a program can set a minimum of 0.
  const int minWidth = s.minWidth >= 0 ? s.minWidth : 42;
  for (const TabItem& item : s.items) {
    int w = s.fixed.cx;
    if (w <= 0 || !(GetWindowLongW(hwnd, GWL_STYLE) & TCS_FIXEDWIDTH)) {
      SIZE sz{};
      GetTextExtentPoint32W(hdc, item.text.c_str(), static_cast<int>(item.text.size()), &sz);
      // With padding 6, a text 20 wide needs 32 and is raised to 42; a text 50 wide gets 62.
      w = std::max(sz.cx + 2 * s.padX, minWidth);
    }
    // Right edges are exclusive, so neighbours touch without sharing a pixel: widths 42 and 62
    // give 2..44 and 44..106.
    out.push_back({x, kLift, x + w, kLift + h});
    x += w;
  }
  SelectObject(hdc, old);
  ReleaseDC(hwnd, hdc);
  return out;
}

// Returns the first tab in item order that holds the point, or -1. The chosen tab's rectangle is
// enlarged because it is painted larger than its layout slot.
int HitTest(HWND hwnd, const TabState& s, POINT p, UINT* flags) {
  std::vector<RECT> rects = Layout(hwnd, s);
  for (size_t i = 0; i < rects.size(); ++i) {
    RECT r = rects[i];
    if (static_cast<int>(i) == s.current) InflateRect(&r, kLift, kLift);
    if (PtInRect(&r, p)) {
      // The flags pointer is optional, as the mouse handler passes none. A hit counts as on the
      // label wherever in the tab it falls.
      if (flags) *flags = TCHT_ONITEMLABEL;
      return static_cast<int>(i);
    }
  }
  if (flags) *flags = TCHT_NOWHERE;
  return -1;
}

// Another tab chosen redraws the row of tabs and the panel's top edge
// alone: the panel's inside is where the program's page shows, often a
// sibling window over it that a redraw of the whole control would cover.
void InvalidateTabs(HWND hwnd, const TabState& s) {
  RECT client;
  GetClientRect(hwnd, &client);
  // For a row 20 high this is 2 + 20 + 4 + 2 = 28 pixels, cut to the client height in a small
  // control.
  RECT row{0, 0, client.right, std::min<LONG>(client.bottom, kLift + RowHeight(hwnd, s) + kBorder + kLift)};
  InvalidateRect(hwnd, &row, TRUE);
}

// A user's choice of tab: the parent may refuse it.
void Choose(HWND hwnd, TabState& s, int index) {
  // Choosing the current tab again stays silent. The arrow keys rely on this: Left on tab 0 clamps
  // to 0 and ends here without a notice.
  if (index < 0 || index >= static_cast<int>(s.items.size()) || index == s.current) return;
  // The question comes before any change, so a refusal leaves nothing to undo.
  if (NotifyParent(hwnd, TCN_SELCHANGING)) return;
  // The index moves before TCN_SELCHANGE, so a parent that sends TCM_GETCURSEL from its handler
  // gets the new tab.
  s.current = s.focus = index;
  InvalidateTabs(hwnd, s);
  NotifyParent(hwnd, TCN_SELCHANGE);
}

void Paint(HWND hwnd, TabState& s, HDC hdc) {
  RECT client;
  GetClientRect(hwnd, &client);
  FillRect(hdc, &client, GetSysColorBrush(COLOR_BTNFACE));
  std::vector<RECT> rects = Layout(hwnd, s);
  const int rowBottom = kLift + RowHeight(hwnd, s);
  // The panel begins where the unlifted tabs end: at 22 for a row 20 high.
  RECT panel{0, rowBottom, client.right, client.bottom};
  if (!(GetWindowLongW(hwnd, GWL_STYLE) & TCS_BUTTONS)) DrawEdge(hdc, &panel, EDGE_RAISED, BF_RECT);
  HGDIOBJ oldFont = SelectObject(hdc, FontOf(s));
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
  // A system brush, which must not be deleted, unlike the three pens created above.
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  // The chosen tab last: it stands over its neighbours and the panel's edge.
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(rects.size()); ++i)
    if (i != s.current) order.push_back(i);
  if (s.current >= 0 && s.current < static_cast<int>(rects.size())) order.push_back(s.current);
  for (int i : order) {
    RECT r = rects[i];
    const bool chosen = i == s.current;
    if (chosen) {
      // A slot of 44,2 to 106,22 becomes 42,0 to 108,23. The extra row at the bottom paints over
      // the panel's top edge, so tab and panel look joined.
      InflateRect(&r, kLift, 0);
      r.top -= kLift;
      r.bottom += 1;
    }
    // Leaves the outline's pixels free at the left, top and right but runs to the bottom, where a
    // tab has no line of its own.
    RECT inside{r.left + 1, r.top + 1, r.right - 1, r.bottom};
    FillRect(hdc, &inside, face);
    HGDIOBJ oldPen = SelectObject(hdc, light);
    MoveToEx(hdc, r.left, r.bottom - 1, nullptr);
    LineTo(hdc, r.left, r.top + 2);
    LineTo(hdc, r.left + 2, r.top);
    LineTo(hdc, r.right - 2, r.top);
    // The dark line goes on from where the light one stopped, since changing pens keeps the
    // current position. A MoveToEx or a reordering here would break the corner.
    SelectObject(hdc, dark);
    LineTo(hdc, r.right - 1, r.top + 1);
    LineTo(hdc, r.right - 1, r.bottom);
    SelectObject(hdc, shadow);
    MoveToEx(hdc, r.right - 2, r.top + 1, nullptr);
    LineTo(hdc, r.right - 2, r.bottom);
    SelectObject(hdc, oldPen);
    RECT text = r;
    if (chosen) OffsetRect(&text, 0, -1);
    const std::u16string& label = s.items[i].text;
    DrawTextW(hdc, label.c_str(), static_cast<int>(label.size()), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (chosen && GetFocus() == hwnd) {
      RECT f = r;
      InflateRect(&f, -3, -3);
      DrawFocusRect(hdc, &f);
    }
  }
  // The pens can go now because each pass of the loop put the old pen back; a pen still selected
  // must not be deleted.
  DeleteObject(light);
  DeleteObject(shadow);
  DeleteObject(dark);
  SelectObject(hdc, oldFont);
}

// Touches only the fields named in the mask. The same code therefore fills a fresh item on insert
// and changes part of an existing one on TCM_SETITEMW.
bool ReadItem(const TCITEMW* in, TabItem* item) {
  if (!in) return false;
  if (in->mask & TCIF_TEXT) item->text = in->pszText ? std::u16string(in->pszText) : std::u16string();
  if (in->mask & TCIF_IMAGE) item->image = in->iImage;
  if (in->mask & TCIF_PARAM) item->param = in->lParam;
  // Bits outside dwStateMask survive: state 0101 with mask 0011 and new value 0010 becomes 0110.
  if (in->mask & TCIF_STATE) item->state = (item->state & ~in->dwStateMask) | (in->dwState & in->dwStateMask);
  return true;
}

LRESULT Message(HWND hwnd, TabState& state, UINT msg, WPARAM wp, LPARAM lp) {
  TabState* sp = &state;
  switch (msg) {
    case WM_LBUTTONDOWN: {
      const int hit = HitTest(hwnd, *sp, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, nullptr);
      // A click beside the tabs neither takes the focus nor changes the choice.
      if (hit < 0) return 0;
      const DWORD style = GetWindowLongW(hwnd, GWL_STYLE);
      if (!(style & TCS_FOCUSNEVER)) SetFocus(hwnd);
      Choose(hwnd, *sp, hit);
      return 0;
    }
    case WM_LBUTTONUP:
      NotifyParent(hwnd, NM_CLICK);
      return 0;
    case WM_RBUTTONUP:
      NotifyParent(hwnd, NM_RCLICK);
      return 0;
    case WM_KEYDOWN: {
      NMTCKEYDOWN nm{};
      nm.wVKey = static_cast<WORD>(wp);
      nm.flags = static_cast<UINT>(lp);
      NotifyParent(hwnd, &nm.hdr, TCN_KEYDOWN);
      // Counted after TCN_KEYDOWN, so tabs the parent added or removed in its handler are taken
      // into account.
      const int n = static_cast<int>(sp->items.size());
      if (n == 0) return 0;
      // The ends clamp and do not wrap. With no tab chosen (-1), both Left and Right come out at
      // tab 0.
      if (wp == VK_LEFT) Choose(hwnd, *sp, std::max(0, sp->current - 1));
      else if (wp == VK_RIGHT) Choose(hwnd, *sp, std::min(n - 1, sp->current + 1));
      else if (wp == VK_HOME) Choose(hwnd, *sp, 0);
      else if (wp == VK_END) Choose(hwnd, *sp, n - 1);
      return 0;
    }
    case TCM_GETITEMCOUNT:
      return static_cast<LRESULT>(sp->items.size());
    case TCM_INSERTITEMW: {
      TabItem item;
      if (!ReadItem(reinterpret_cast<const TCITEMW*>(lp), &item)) return -1;
      // A position past the end appends: 10 in a control of three tabs becomes 3.
      const int at = std::clamp(static_cast<int>(wp), 0, static_cast<int>(sp->items.size()));
      sp->items.insert(sp->items.begin() + at, item);
      // The first tab put into an empty control becomes chosen without a notice. Inserting at or
      // before the chosen tab shifts it: with 2 chosen, an insert at 1 makes it 3.
      if (sp->current < 0) sp->current = sp->focus = 0;
      else if (at <= sp->current) ++sp->current;
      InvalidateRect(hwnd, nullptr, TRUE);
      return at;
    }
    case TCM_SETITEMW:
    case TCM_GETITEMW: {
      const int i = static_cast<int>(wp);
      auto* item = reinterpret_cast<TCITEMW*>(lp);
      if (i < 0 || i >= static_cast<int>(sp->items.size()) || !item) return FALSE;
      TabItem& t = sp->items[i];
      if (msg == TCM_SETITEMW) {
        ReadItem(item, &t);
        // The whole control is redrawn, as a new text can change this tab's width and move the
        // tabs after it.
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
      }
      if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
        // Keeps a place for the closing zero: ten characters into a buffer of eight copies seven,
        // and the caller isn't told of the cut.
        const size_t n = std::min<size_t>(t.text.size(), item->cchTextMax - 1);
        std::copy_n(t.text.data(), n, item->pszText);
        item->pszText[n] = 0;
      }
      if (item->mask & TCIF_IMAGE) item->iImage = t.image;
      if (item->mask & TCIF_PARAM) item->lParam = t.param;
      if (item->mask & TCIF_STATE) item->dwState = t.state & item->dwStateMask;
      return TRUE;
    }
    case TCM_DELETEITEM: {
      const int i = static_cast<int>(wp);
      if (i < 0 || i >= static_cast<int>(sp->items.size())) return FALSE;
      sp->items.erase(sp->items.begin() + i);
      // Windows leaves no tab chosen when the chosen one goes.
      if (i == sp->current) sp->current = -1;
      else if (i < sp->current) --sp->current;
      // Erasing tab 1 while 3 is chosen leaves 2 chosen, and the focus index follows.
      sp->focus = sp->current;
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case TCM_DELETEALLITEMS:
      sp->items.clear();
      sp->current = sp->focus = -1;
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case TCM_GETCURSEL:
      return sp->current;
    case TCM_SETCURSEL: {
      const int i = static_cast<int>(wp);
      // The caller can't tell a bad index from a control that had no tab chosen before: both
      // answer -1.
      if (i < 0 || i >= static_cast<int>(sp->items.size())) return -1;
      const int old = sp->current;
      sp->current = sp->focus = i;
      InvalidateTabs(hwnd, *sp);
      return old;
    }
    case TCM_GETCURFOCUS:
      return sp->focus;
    case TCM_SETCURFOCUS:
      // Unlike TCM_SETCURSEL this counts as a user's choice, so the parent is asked and may
      // refuse.
      Choose(hwnd, *sp, static_cast<int>(wp));
      return 0;
    case TCM_GETROWCOUNT:
      return sp->items.empty() ? 0 : 1;
    case TCM_GETITEMRECT: {
      const int i = static_cast<int>(wp);
      std::vector<RECT> rects = Layout(hwnd, *sp);
      if (i < 0 || i >= static_cast<int>(rects.size()) || !lp) return FALSE;
      *reinterpret_cast<RECT*>(lp) = rects[i];
      return TRUE;
    }
    case TCM_HITTEST: {
      auto* info = reinterpret_cast<TCHITTESTINFO*>(lp);
      if (!info) return -1;
      return HitTest(hwnd, *sp, info->pt, &info->flags);
    }
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return 0;
      const int head = kLift + RowHeight(hwnd, *sp);
      // The two branches must stay exact inverses. With a row 20 high, head is 22 and the top
      // moves by 22 + 4 - 2 = 24, so a 200 by 100 window gives the display area 4,24 to 196,96,
      // and back again.
      if (wp) {  // display area -> window rectangle
        r->left -= kBorder;
        r->right += kBorder;
        r->bottom += kBorder;
        r->top -= head + kBorder - 2;
      } else {
        r->left += kBorder;
        r->right -= kBorder;
        r->bottom -= kBorder;
        r->top += head + kBorder - 2;
      }
      return 0;
    }
    case TCM_SETMINTABWIDTH: {
      // Reports the minimum in force, so 42 where none was set. A negative new value restores that
      // default.
      const int old = sp->minWidth >= 0 ? sp->minWidth : 42;
      sp->minWidth = static_cast<int>(lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return old;
    }
    case TCM_SETITEMSIZE: {
      const SIZE old = sp->fixed;
      // Width in the low word, height in the high word; a zero returns that size to being measured
      // from the text.
      sp->fixed = {LOWORD(lp), HIWORD(lp)};
      InvalidateRect(hwnd, nullptr, TRUE);
      return MAKELONG(old.cx, old.cy);
    }
    case TCM_SETPADDING:
      sp->padX = LOWORD(lp);
      sp->padY = HIWORD(lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case TCM_SETITEMEXTRA:
      return TRUE;
    case TCM_GETIMAGELIST:
    case TCM_SETIMAGELIST:
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

// DLGC_WANTARROWS stops a dialog from using the arrow keys to move between controls, so they
// arrive as WM_KEYDOWN.
void RegisterTab() { RegisterControl(WC_TABCONTROLW, ControlProc<TabState, Paint, Message, DLGC_WANTARROWS | DLGC_WANTCHARS, true>, CS_DBLCLKS); }

}  // namespace qvplat::comctl
