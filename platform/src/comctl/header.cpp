// The header control: a row of column buttons over a list. A click on a
// button tells the parent HDN_ITEMCLICK; dragging a divider asks first
// (HDN_BEGINTRACK, which may refuse), tells each move (HDN_TRACK) and the
// end (HDN_ENDTRACK), then changes the width as HDM_SETITEM would, with
// HDN_ITEMCHANGING (which may refuse) and HDN_ITEMCHANGED.
#include <algorithm>
#include <string>
#include <vector>

#include "comctl/comctl.h"
#include "comctl/control.h"
#include "kernel/actctx.h"

namespace qvplat::comctl {
namespace {

// The defaults stand for whatever the mask of an inserted item leaves out, such as a width of 100.
struct HeaderItem {
  std::u16string text;
  int cxy = 100, fmt = HDF_LEFT | HDF_STRING, image = -1;
  LPARAM param = 0;
  HBITMAP bitmap = nullptr;
};

struct HeaderState : ControlBase {
  std::vector<HeaderItem> items;
  HIMAGELIST images = nullptr;
  int pressed = -1;  // the button held down
  bool pressedIn = false;
  int tracking = -1;  // the divider being dragged
  // Mouse x and column width when the drag began. Each new width is worked out from these two, so
  // errors do not add up over many moves.
  int trackFrom = 0, trackWidth = 0;
  // Made under the common controls 6 (the program's manifest or an active
  // context asks for them): drawn in their look from then on.
  bool styled = qvplat::kernel::CommonControlsVersion() == 6;
};

constexpr int kDivider = 4;  // the grip either side of a divider, in pixels
constexpr int kPad = 6;      // text inset from a button's sides

// Follows the control's current font, so a new font changes the height at the next HDM_LAYOUT.
int Height(HWND hwnd, const HeaderState& s) {
  HDC hdc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(hdc, FontOf(s));
  TEXTMETRICW tm{};
  GetTextMetricsW(hdc, &tm);
  SelectObject(hdc, old);
  ReleaseDC(hwnd, hdc);
  return tm.tmHeight + 7;
}

// The left edge is the sum of the widths before it: with widths 100, 50 and 80, item 2 spans 150
// to 230. `i` must be a valid index.
RECT ItemRect(HWND hwnd, const HeaderState& s, int i) {
  RECT c;
  GetClientRect(hwnd, &c);
  int x = 0;
  for (int k = 0; k < i; ++k) x += s.items[k].cxy;
  return {x, 0, x + s.items[i].cxy, c.bottom};
}

// Returns the column under the point, or -1 with HHT_NOWHERE. Columns are tried from the left and
// the divider before the body, so with a first width of 100, x from 96 to 104 is the divider of
// column 0, though 102 lies inside column 1. A column of width 0 shares its right edge with the
// one before it, which is found first.
int HitTest(HWND hwnd, const HeaderState& s, POINT p, UINT* flags) {
  RECT c;
  GetClientRect(hwnd, &c);
  *flags = HHT_NOWHERE;
  if (p.y < 0 || p.y >= c.bottom) return -1;
  for (int i = 0; i < static_cast<int>(s.items.size()); ++i) {
    RECT r = ItemRect(hwnd, s, i);
    if (std::abs(p.x - r.right) <= kDivider) {
      // The right-hand grip of a divider belongs to the column left of it.
      *flags = HHT_ONDIVIDER;
      return i;
    }
    if (p.x >= r.left && p.x < r.right) {
      *flags = HHT_ONHEADER;
      return i;
    }
  }
  return -1;
}

// Returns the parent's answer; for HDN_BEGINTRACK and HDN_ITEMCHANGING anything but 0 is a
// refusal. `changed` may be left null when there is no item data to show.
LRESULT Notify(HWND hwnd, UINT code, int item, HDITEMW* changed = nullptr) {
  NMHEADERW nm{};
  nm.iItem = item;
  nm.pitem = changed;
  return NotifyParent(hwnd, &nm.hdr, code);
}

// The look of the common controls 6 (a program whose manifest asks for
// them): flat white buttons parted by thin lines over a light rule, as the
// system's visual style draws them, where the older controls are raised grey.
void PaintStyledButton(HDC hdc, const RECT& r, bool down) {
  HBRUSH face = CreateSolidBrush(down ? RGB(217, 235, 249) : RGB(255, 255, 255));
  // Stops one pixel short of the bottom to keep the rule that Paint has drawn there.
  const RECT inside{r.left, r.top, r.right, r.bottom - 1};
  FillRect(hdc, &inside, face);
  DeleteObject(face);
  HBRUSH line = CreateSolidBrush(RGB(229, 229, 229));
  const RECT divider{r.right - 1, r.top, r.right, r.bottom - 1};
  FillRect(hdc, &divider, line);
  DeleteObject(line);
}

void Paint(HWND hwnd, HeaderState& s, HDC hdc) {
  RECT c;
  GetClientRect(hwnd, &c);
  const bool styled = s.styled;
  // The background must cover the whole client area, because the base answers WM_ERASEBKGND
  // without erasing.
  if (styled) {
    FillRect(hdc, &c, GetSysColorBrush(COLOR_WINDOW));
    HBRUSH rule = CreateSolidBrush(RGB(213, 213, 213));
    const RECT bottom{c.left, c.bottom - 1, c.right, c.bottom};
    FillRect(hdc, &bottom, rule);
    DeleteObject(rule);
  } else {
    FillRect(hdc, &c, GetSysColorBrush(COLOR_BTNFACE));
  }
  HGDIOBJ oldFont = SelectObject(hdc, FontOf(s));
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, GetSysColor(IsWindowEnabled(hwnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  for (int i = 0; i < static_cast<int>(s.items.size()); ++i) {
    const HeaderItem& item = s.items[i];
    RECT r = ItemRect(hwnd, s, i);
    // Later columns lie further right still, so none of them can be visible.
    if (r.left >= c.right) break;
    const bool down = i == s.pressed && s.pressedIn;
    if (styled) PaintStyledButton(hdc, r, down);
    else DrawEdge(hdc, &r, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | (down ? BF_FLAT : 0));
    // A pressed button in the older look moves its content one pixel right and down; the styled
    // one only changes colour.
    const int shift = down && !styled ? 1 : 0;
    RECT t{r.left + kPad + shift, r.top + 1 + shift, r.right - kPad, r.bottom - 1};
    if ((item.fmt & HDF_IMAGE) && s.images && item.image >= 0) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(s.images, &cx, &cy);
      ImageList_Draw(s.images, item.image, hdc, t.left, (r.top + r.bottom - cy) / 2, ILD_TRANSPARENT);
      // The text begins after the image.
      t.left += cx + kPad / 2;
    }
    if (item.fmt & (HDF_SORTUP | HDF_SORTDOWN)) {
      // The sort mark: a small triangle at the right, pointing the way of the order.
      const int ax = t.right - 8, ay = (r.top + r.bottom) / 2;
      const bool up = (item.fmt & HDF_SORTUP) != 0;
      POINT tri[3] = {{ax, up ? ay + 2 : ay - 2}, {ax + 8, up ? ay + 2 : ay - 2}, {ax + 4, up ? ay - 2 : ay + 2}};
      HGDIOBJ oldBrush = SelectObject(hdc, GetSysColorBrush(COLOR_BTNSHADOW));
      HGDIOBJ oldPen = SelectObject(hdc, GetStockObject(NULL_PEN));
      Polygon(hdc, tri, 3);
      SelectObject(hdc, oldPen);
      SelectObject(hdc, oldBrush);
      // Reserves the 8 pixels of the mark and a gap of 4, so long text gets its ellipsis before
      // reaching it.
      t.right -= 12;
    }
    const UINT align = (item.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT    ? DT_RIGHT
                       : (item.fmt & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                                    : DT_LEFT;
    // A narrow column may have no room left between the insets, image and mark.
    if (t.right > t.left)
      DrawTextW(hdc, item.text.c_str(), static_cast<int>(item.text.size()), &t,
                align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  SelectObject(hdc, oldFont);
}

// Takes over only the members named in the mask, so the rest of `item` keeps its values. Text is
// copied; a null or callback text becomes empty, and a negative width becomes 0. Fails only for a
// null `in`.
bool ReadItem(const HDITEMW* in, HeaderItem* item) {
  if (!in) return false;
  if (in->mask & HDI_TEXT) item->text = in->pszText && in->pszText != LPSTR_TEXTCALLBACKW ? in->pszText : u"";
  if (in->mask & HDI_WIDTH) item->cxy = std::max(0, in->cxy);
  if (in->mask & HDI_FORMAT) item->fmt = in->fmt;
  if (in->mask & HDI_LPARAM) item->param = in->lParam;
  if (in->mask & HDI_IMAGE) item->image = in->iImage;
  if (in->mask & HDI_BITMAP) item->bitmap = in->hbm;
  return true;
}

// A change of an item: the parent may refuse it first.
bool Change(HWND hwnd, HeaderState& s, int i, const HDITEMW& in) {
  // The parent gets a copy, as `in` is const, while the item itself is set from `in`. A refusal
  // leaves the item as it was and sends no HDN_ITEMCHANGED.
  HDITEMW copy = in;
  if (Notify(hwnd, HDN_ITEMCHANGINGW, i, &copy)) return false;
  ReadItem(&in, &s.items[i]);
  InvalidateRect(hwnd, nullptr, TRUE);
  Notify(hwnd, HDN_ITEMCHANGEDW, i, &copy);
  return true;
}

void EndTrack(HWND hwnd, HeaderState& s, int x) {
  const int i = s.tracking;
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that handler then finds
  // no drag to cancel.
  s.tracking = -1;
  ReleaseCapture();
  HDITEMW item{};
  item.mask = HDI_WIDTH;
  // A width of 100 grabbed at x 98 and let go at 130 becomes 100 + 130 - 98 = 132. Dragging past
  // the column's left edge gives 0.
  item.cxy = std::max(0, s.trackWidth + x - s.trackFrom);
  Notify(hwnd, HDN_ENDTRACKW, i, &item);
  Change(hwnd, s, i, item);
}

LRESULT Message(HWND hwnd, HeaderState& s, UINT msg, WPARAM wp, LPARAM lp) {
  const int count = static_cast<int>(s.items.size());
  switch (msg) {
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click. Off the dividers it is treated
    // as an ordinary press, so fast clicking still counts each click.
    case WM_LBUTTONDBLCLK: {
      UINT flags = 0;
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      const int i = HitTest(hwnd, s, p, &flags);
      if (i < 0) return 0;
      if (flags == HHT_ONDIVIDER) {
        if (msg == WM_LBUTTONDBLCLK) {
          Notify(hwnd, HDN_DIVIDERDBLCLICKW, i);
          return 0;
        }
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        item.cxy = s.items[i].cxy;
        // A refusal returns before any state or capture is set, so the following moves do nothing.
        if (Notify(hwnd, HDN_BEGINTRACKW, i, &item)) return 0;
        s.tracking = i;
        s.trackFrom = p.x;
        s.trackWidth = s.items[i].cxy;
        // Keeps the moves and the release coming while the mouse is outside the control.
        SetCapture(hwnd);
        return 0;
      }
      // Without HDS_BUTTONS a press is ignored, so HDN_ITEMCLICK is never sent.
      if (StyleOf(hwnd) & HDS_BUTTONS) {
        s.pressed = i;
        s.pressedIn = true;
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (s.tracking >= 0) {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        item.cxy = std::max(0, s.trackWidth + p.x - s.trackFrom);
        // Any answer but 0 ends the drag at once, with the width reached so far.
        if (Notify(hwnd, HDN_TRACKW, s.tracking, &item)) {
          EndTrack(hwnd, s, p.x);
          return 0;
        }
        // With HDS_FULLDRAG the column follows the mouse; otherwise its width changes only in
        // EndTrack.
        if (StyleOf(hwnd) & HDS_FULLDRAG) Change(hwnd, s, s.tracking, item);
      } else if (s.pressed >= 0) {
        RECT r = ItemRect(hwnd, s, s.pressed);
        const bool in = PtInRect(&r, p) != 0;
        // Repaints only when the pointer crosses the button's edge, not on each move.
        if (in != s.pressedIn) {
          s.pressedIn = in;
          InvalidateRect(hwnd, nullptr, TRUE);
        }
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      if (s.tracking >= 0) {
        EndTrack(hwnd, s, GET_X_LPARAM(lp));
      } else if (s.pressed >= 0) {
        // Saved first, since `pressed` must be cleared before ReleaseCapture brings
        // WM_CAPTURECHANGED.
        const int i = s.pressed;
        const bool in = s.pressedIn;
        s.pressed = -1;
        ReleaseCapture();
        InvalidateRect(hwnd, nullptr, TRUE);
        // Releasing outside the button cancels the click. The parent is told last, when the
        // control's own state is settled.
        if (in) Notify(hwnd, HDN_ITEMCLICKW, i);
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window took the capture: the press or drag is dropped with no HDN_ITEMCLICK or
      // HDN_ENDTRACK. After the control's own releases both are already -1 and nothing happens.
      if (s.pressed >= 0 || s.tracking >= 0) {
        s.pressed = s.tracking = -1;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case HDM_GETITEMCOUNT:
      return count;
    case HDM_INSERTITEMW: {
      HeaderItem item;
      if (!ReadItem(reinterpret_cast<const HDITEMW*>(lp), &item)) return -1;
      // An index past the end appends: 10 with three items inserts at 3, and the answer tells the
      // place used.
      const int at = std::clamp(static_cast<int>(wp), 0, count);
      s.items.insert(s.items.begin() + at, item);
      InvalidateRect(hwnd, nullptr, TRUE);
      return at;
    }
    case HDM_DELETEITEM: {
      const int i = static_cast<int>(wp);
      if (i < 0 || i >= count) return FALSE;
      s.items.erase(s.items.begin() + i);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case HDM_GETITEMW: {
      const int i = static_cast<int>(wp);
      auto* out = reinterpret_cast<HDITEMW*>(lp);
      if (i < 0 || i >= count || !out) return FALSE;
      const HeaderItem& t = s.items[i];
      if ((out->mask & HDI_TEXT) && out->pszText && out->cchTextMax > 0) {
        // cchTextMax counts the terminator: with 4, "Name" comes back as "Nam".
        const size_t n = std::min<size_t>(t.text.size(), out->cchTextMax - 1);
        std::copy_n(t.text.data(), n, out->pszText);
        out->pszText[n] = 0;
      }
      if (out->mask & HDI_WIDTH) out->cxy = t.cxy;
      if (out->mask & HDI_FORMAT) out->fmt = t.fmt;
      if (out->mask & HDI_LPARAM) out->lParam = t.param;
      if (out->mask & HDI_IMAGE) out->iImage = t.image;
      if (out->mask & HDI_BITMAP) out->hbm = t.bitmap;
      // Columns stand in index order, so order and index are the same here, in HDM_ORDERTOINDEX
      // and in HDM_GETORDERARRAY.
      if (out->mask & HDI_ORDER) out->iOrder = i;
      return TRUE;
    }
    case HDM_SETITEMW: {
      const int i = static_cast<int>(wp);
      auto* in = reinterpret_cast<const HDITEMW*>(lp);
      if (i < 0 || i >= count || !in) return FALSE;
      return Change(hwnd, s, i, *in);
    }
    case HDM_GETITEMRECT: {
      const int i = static_cast<int>(wp);
      auto* r = reinterpret_cast<RECT*>(lp);
      if (i < 0 || i >= count || !r) return FALSE;
      *r = ItemRect(hwnd, s, i);
      return TRUE;
    }
    case HDM_HITTEST: {
      auto* h = reinterpret_cast<HDHITTESTINFO*>(lp);
      if (!h) return -1;
      h->iItem = HitTest(hwnd, s, h->pt, &h->flags);
      return h->iItem;
    }
    case HDM_LAYOUT: {
      // Where the header goes in the rectangle its parent gives: across its top.
      auto* l = reinterpret_cast<HDLAYOUT*>(lp);
      if (!l || !l->prc || !l->pwpos) return FALSE;
      // A hidden header takes no height, leaving the whole rectangle to the list.
      const int h = (StyleOf(hwnd) & HDS_HIDDEN) ? 0 : Height(hwnd, s);
      *l->pwpos = WINDOWPOS{hwnd, nullptr, l->prc->left, l->prc->top, l->prc->right - l->prc->left, h, SWP_NOZORDER};
      // The parent's rectangle shrinks to what is left below the header. Nothing is moved here;
      // the caller applies the WINDOWPOS.
      l->prc->top += h;
      return TRUE;
    }
    case HDM_SETIMAGELIST: {
      // The old list goes back to the caller and is not destroyed here.
      HIMAGELIST old = s.images;
      s.images = reinterpret_cast<HIMAGELIST>(lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case HDM_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(s.images);
    case HDM_ORDERTOINDEX:
      return static_cast<int>(wp);
    case HDM_GETORDERARRAY: {
      auto* order = reinterpret_cast<int*>(lp);
      // The array must be exactly as long as the number of items, or nothing is written.
      if (!order || static_cast<int>(wp) != count) return FALSE;
      for (int i = 0; i < count; ++i) order[i] = i;
      return TRUE;
    }
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

// CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive, and with it HDN_DIVIDERDBLCLICK.
void RegisterHeader() { RegisterControl(WC_HEADERW, ControlProc<HeaderState, Paint, Message, 0>, CS_DBLCLKS); }

}  // namespace qvplat::comctl
