// The list view: items of one or more columns (subitems), drawn as report
// rows under a header control; the other views show the same items as one
// column of small icons and labels. A change of an item's state asks the
// parent (LVN_ITEMCHANGING, which may refuse) and tells it
// (LVN_ITEMCHANGED); a column button pressed is LVN_COLUMNCLICK, the
// header's own notifications are passed on to the parent as well. The
// parent may draw rows itself through NM_CUSTOMDRAW.
#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "comctl/comctl.h"
#include "comctl/control.h"
#include "qvplat/text.h"

namespace qvplat::comctl {
namespace {

// The text holds a value only while callback is false: ReadCellText empties it when the parent
// supplies the text. The image here is read for subitems alone, since SetItem stores the picture
// of subitem 0 in Item::image.
struct Cell {
  std::u16string text;
  bool callback = false;  // LPSTR_TEXTCALLBACKW: the parent supplies it
  int image = -1;
};

// cells holds at least the item's own cell, which sorting on insertion and label editing index
// without a check. It grows when SetItem writes a higher subitem, so it may be shorter than the
// column list and readers of a subitem compare against its size first.
struct Item {
  std::vector<Cell> cells;  // [0] is the item, the rest its subitems
  int image = -1;           // I_IMAGECALLBACK asks the parent
  LPARAM param = 0;
  // LVIS_ bits. Bits 12 to 15 hold a one-based state image number, 0 for none; with check boxes 1
  // is unchecked and 2 is checked.
  UINT state = 0;
  // Counted in small icon widths, so an indent moves nothing while no small image list is set.
  int indent = 0;
};

// subItem is the index into Item::cells that this column shows. It is kept apart from the column's
// position, so adding or removing a column never moves the cells of the items.
struct Column {
  int fmt = LVCFMT_LEFT, cx = 0, subItem = 0, image = -1;
  std::u16string text;
};

// Everything one list window remembers. Positions in items and columns are plain indexes, so code
// that inserts, erases or reorders either vector has to bring mark, editing and the header into
// step with it.
struct ListState : ControlBase {
  std::vector<Item> items;
  std::vector<Column> columns;
  HWND header = nullptr;
  // Indexed by the LVSIL_ value itself: normal, small, state. Null means no list is set, and the
  // width helpers then give 0.
  HIMAGELIST images[3] = {};
  DWORD exStyle = 0;
  // CLR_DEFAULT is kept as it is and turned into a system colour at each use, so a list without
  // colours of its own follows the system's.
  COLORREF back = CLR_DEFAULT, text = CLR_DEFAULT, textBack = CLR_DEFAULT;
  int top = 0;      // first row shown
  int scrollX = 0;  // pixels scrolled to the right
  int mark = -1;    // the selection mark (shift-click anchor)
  // edit, editing and editProc belong together: EditLabel sets them, and a non-null edit means
  // that a label edit is running. LabelEditProc relies on this to tell a live edit from one that
  // is already ending.
  HWND edit = nullptr;  // the label being edited, and its item
  int editing = -1;
  WNDPROC editProc = nullptr;
  bool placingBars = false;  // the bars' own frame changes come back as WM_SIZE
  ~ListState() override {
    // Image lists are the control's own unless LVS_SHAREIMAGELISTS said otherwise;
    // the window procedure clears them before then in that case.
    for (HIMAGELIST& h : images)
      if (h) ImageList_Destroy(h);
  }
};

constexpr int kPad = 6;  // a label's inset from its cell's sides

DWORD View(HWND hwnd) { return StyleOf(hwnd) & LVS_TYPEMASK; }
bool Report(HWND hwnd) { return View(hwnd) == LVS_REPORT; }
// An owner-data list holds no items of its own: the parent answers for each.
bool OwnerData(HWND hwnd) { return (StyleOf(hwnd) & LVS_OWNERDATA) != 0; }
int Count(const ListState& s) { return static_cast<int>(s.items.size()); }
// Also used to check an index again after a notification, because the parent may delete items
// while it handles one.
bool Valid(const ListState& s, int i) { return i >= 0 && i < Count(s); }
COLORREF Back(const ListState& s) { return s.back == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : s.back; }

// Measures in a device context of its own, so it works outside painting too. The old font is
// selected back before the context is released.
int TextHeight(HWND hwnd, const ListState& s) {
  HDC hdc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(hdc, FontOf(s));
  TEXTMETRICW tm{};
  GetTextMetricsW(hdc, &tm);
  SelectObject(hdc, old);
  ReleaseDC(hwnd, hdc);
  return tm.tmHeight;
}

// The row must hold the text with 4 pixels to spare and the small and state images with 1. Text 16
// high gives 20, and small icons 32 high raise that to 33. The added 4 also keeps the result above
// zero for the code that divides by it.
int RowHeight(HWND hwnd, const ListState& s) {
  int h = TextHeight(hwnd, s) + 4;
  int cx = 0, cy = 0;
  if (s.images[LVSIL_SMALL] && ImageList_GetIconSize(s.images[LVSIL_SMALL], &cx, &cy)) h = std::max(h, cy + 1);
  if (s.images[LVSIL_STATE] && ImageList_GetIconSize(s.images[LVSIL_STATE], &cx, &cy)) h = std::max(h, cy + 1);
  return h;
}

// Gives 0 when no header shows, so that rows start at the top of the client area. Otherwise it is
// the height Layout last gave the header window.
int HeaderHeight(HWND hwnd, const ListState& s) {
  if (!Report(hwnd) || !s.header || !IsWindowVisible(s.header)) return 0;
  RECT r;
  GetWindowRect(s.header, &r);
  return r.bottom - r.top;
}

// The width that can be scrolled across. Outside the report view there is one column as wide as
// the client area; a report without columns gives 0.
int TotalWidth(HWND hwnd, const ListState& s) {
  if (!Report(hwnd)) {
    RECT c;
    GetClientRect(hwnd, &c);
    return c.right;
  }
  int w = 0;
  for (const Column& c : s.columns) w += c.cx;
  return w;
}

// Counts whole rows. A client area 200 high with a header of 24 and rows of 20 gives 176 / 20 = 8.
// The minimum of 1 keeps paging and EnsureVisible working in a window too low for one row.
int PerPage(HWND hwnd, const ListState& s) {
  RECT c;
  GetClientRect(hwnd, &c);
  return std::max(1, (c.bottom - HeaderHeight(hwnd, s)) / RowHeight(hwnd, s));
}

// The column that shows a subitem, in the report's order.
int ColumnLeft(const ListState& s, int column) {
  // The sum of the widths before the column, without scrolling. Callers that need client
  // coordinates add the row's left edge, which already holds -scrollX.
  int x = 0;
  for (int k = 0; k < column; ++k) x += s.columns[k].cx;
  return x;
}

// No clipping is done: a row above top gets a rectangle above the header's lower edge, and one
// past the page lies below the window. With a header of 24, rows of 20 and top 5, item 7 runs from
// 64 to 84.
RECT RowRect(HWND hwnd, const ListState& s, int i) {
  const int h = RowHeight(hwnd, s);
  const int y = HeaderHeight(hwnd, s) + (i - s.top) * h;
  return {-s.scrollX, y, -s.scrollX + std::max(TotalWidth(hwnd, s), 1), y + h};
}

bool Checkboxes(const ListState& s) { return (s.exStyle & LVS_EX_CHECKBOXES) != 0; }

// Check boxes take a fixed 16 pixels and go before a state image list, the same order DrawRow uses
// when it draws them.
int StateWidth(const ListState& s) {
  if (Checkboxes(s)) return 16;
  int cx = 0, cy = 0;
  return s.images[LVSIL_STATE] && ImageList_GetIconSize(s.images[LVSIL_STATE], &cx, &cy) ? cx : 0;
}
int IconWidth(const ListState& s) {
  int cx = 0, cy = 0;
  return s.images[LVSIL_SMALL] && ImageList_GetIconSize(s.images[LVSIL_SMALL], &cx, &cy) ? cx : 0;
}

// The parts of an item's first cell: state image, icon, label.
struct Parts {
  // The state, icon and label rectangles lie side by side in that order and share the row's top
  // and bottom. A part that is not in use has no width.
  RECT bounds, state, icon, label;
};
// Drawing, hit testing, item rectangles and the label edit all take their positions from here, so
// they agree on where a part is. The index must be valid, as the item is read without a check.
Parts PartsOf(HWND hwnd, const ListState& s, int i) {
  Parts p;
  p.bounds = RowRect(hwnd, s, i);
  const int firstWidth = Report(hwnd) && !s.columns.empty() ? s.columns[0].cx : p.bounds.right - p.bounds.left;
  // With scrollX 10, check boxes, icons 16 wide and an indent of 1, x starts at -10 + 2 + 16 = 8.
  // The state image then takes 8 to 24, the icon 24 to 40, and the label begins at 40.
  int x = p.bounds.left + 2 + s.items[i].indent * IconWidth(s);
  p.state = {x, p.bounds.top, x + StateWidth(s), p.bounds.bottom};
  x = p.state.right;
  p.icon = {x, p.bounds.top, x + IconWidth(s), p.bounds.bottom};
  x = p.icon.right;
  // A first column narrower than its images would put the label's right edge before its left; the
  // maximum makes the label empty instead.
  p.label = {x, p.bounds.top, std::max<int>(x, p.bounds.left + firstWidth), p.bounds.bottom};
  return p;
}

// The text of a cell, asking the parent (LVN_GETDISPINFOW) where it keeps it.
std::u16string TextOf(HWND hwnd, ListState& s, int i, int sub) {
  const Item& item = s.items[i];
  if (sub < 0) return {};
  // An owner-data list skips the stored cells and goes straight to the parent. In other lists a
  // subitem that was never set reads as empty text.
  if (!OwnerData(hwnd)) {
    if (sub >= static_cast<int>(item.cells.size())) return {};
    if (!item.cells[sub].callback) return item.cells[sub].text;
  }
  // The parent may write into this buffer or point pszText at text of its own, so the answer is
  // read through di.item.pszText and not from the buffer.
  char16_t buffer[260] = {};
  NMLVDISPINFOW di{};
  di.item.mask = LVIF_TEXT;
  di.item.iItem = i;
  di.item.iSubItem = sub;
  di.item.pszText = buffer;
  di.item.cchTextMax = 260;
  di.item.lParam = item.param;
  // The item reference is not used after this call, since the parent's handler may change the
  // list.
  NotifyParent(hwnd, &di.hdr, LVN_GETDISPINFOW);
  if (!di.item.pszText || di.item.pszText == LPSTR_TEXTCALLBACKW) return {};
  std::u16string out;
  // Stops after 259 characters, so an answer that fills the buffer without a terminator still
  // ends, and longer text behind the parent's own pointer is cut at the same length.
  for (int k = 0; k < 259 && di.item.pszText[k]; ++k) out += di.item.pszText[k];
  return out;
}

int ImageOf(HWND hwnd, ListState& s, int i) {
  const Item& item = s.items[i];
  // A stored index is returned as it is, -1 for no picture. When the parent has to be asked, the
  // request starts at -1, so a parent that does not answer leaves the item without an icon.
  if (item.image != I_IMAGECALLBACK) return item.image;
  NMLVDISPINFOW di{};
  di.item.mask = LVIF_IMAGE;
  di.item.iItem = i;
  di.item.lParam = item.param;
  di.item.iImage = -1;
  NotifyParent(hwnd, &di.hdr, LVN_GETDISPINFOW);
  return di.item.iImage;
}

void UpdateScrollBars(HWND hwnd, ListState& s) {
  // ShowScrollBar below changes the window's frame, which leads back through WM_SIZE or
  // WM_STYLECHANGED to Layout and here. The flag makes that inner call return, so it cannot decide
  // anew while one bar is placed and the other is not.
  if ((StyleOf(hwnd) & LVS_NOSCROLL) || s.placingBars) return;
  // Both bars are decided on the area without them, as Windows does: a bar
  // another's narrowing brought in goes again when the list grows to fit.
  RECT c;
  GetClientRect(hwnd, &c);
  const DWORD style = StyleOf(hwnd);
  const int barWidth = GetSystemMetrics(SM_CXVSCROLL), barHeight = GetSystemMetrics(SM_CYHSCROLL);
  // Adds back the bars shown now, so the result does not depend on them: a client width of 183
  // beside a bar of 17 counts as 200.
  const int fullWidth = c.right + (style & WS_VSCROLL ? barWidth : 0);
  const int fullHeight = c.bottom + (style & WS_HSCROLL ? barHeight : 0);
  const int row = RowHeight(hwnd, s), head = HeaderHeight(hwnd, s);
  auto perPage = [&](int height) { return std::max(1, (height - head) / row); };
  const int total = TotalWidth(hwnd, s);
  bool vertical = Count(s) > perPage(fullHeight);
  bool horizontal = Report(hwnd) && total > fullWidth - (vertical ? barWidth : 0);
  // A horizontal bar takes height and can push the last row out. At a full height of 124, a header
  // of 24 and rows of 20, five items fit; a bar of 17 leaves 83 / 20 = 4 rows, so a vertical bar
  // is needed too and the width is judged again.
  if (horizontal && !vertical) {
    vertical = Count(s) > perPage(fullHeight - barHeight);
    horizontal = total > fullWidth - (vertical ? barWidth : 0);
  }
  const int width = fullWidth - (vertical ? barWidth : 0);
  const int page = perPage(fullHeight - (horizontal ? barHeight : 0));
  // Everything fits: no bar, and the view starts at the top.
  if (!vertical) s.top = 0;
  // The last page stays full: 20 items at 8 a page let top reach 12. Callers may therefore set top
  // to any value and leave the limits to this function, as Scroll and EnsureVisible do.
  s.top = std::clamp(s.top, 0, std::max(0, Count(s) - page));
  if (!horizontal) s.scrollX = 0;
  s.scrollX = std::clamp(s.scrollX, 0, std::max(0, total - width));
  // The range ends at the last item and the page is given in rows, so the furthest thumb position
  // is count - page, the same limit as the clamp above.
  SCROLLINFO v{sizeof v, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, Count(s) - 1), static_cast<UINT>(page),
               s.top, 0};
  SetScrollInfo(hwnd, SB_VERT, &v, TRUE);
  SCROLLINFO h{sizeof h, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, total - 1), static_cast<UINT>(width),
               s.scrollX, 0};
  SetScrollInfo(hwnd, SB_HORZ, &h, TRUE);
  // Each bar's change comes back as WM_STYLECHANGED before the client area
  // follows it: what was decided here holds for both.
  s.placingBars = true;
  ShowScrollBar(hwnd, SB_VERT, vertical);
  ShowScrollBar(hwnd, SB_HORZ, horizontal);
  s.placingBars = false;
}

// Run after a change of size, style, font, columns or images. The header is placed before the
// scroll bars are worked out, because UpdateScrollBars takes the header's height from its window.
void Layout(HWND hwnd, ListState& s) {
  if (!s.header) return;
  RECT c;
  GetClientRect(hwnd, &c);
  const bool shown = Report(hwnd) && !(StyleOf(hwnd) & LVS_NOCOLUMNHEADER);
  if (!shown) {
    ShowWindow(s.header, SW_HIDE);
  } else {
    // Starting at -scrollX makes the header move sideways with the rows. The width reaches at
    // least to the client's right edge and 200 pixels past the columns. The header answers
    // HDM_LAYOUT by filling in wp, which then places it.
    RECT r{-s.scrollX, 0, std::max<int>(c.right, TotalWidth(hwnd, s) + 200), c.bottom};
    WINDOWPOS wp{};
    HDLAYOUT l{&r, &wp};
    SendMessageW(s.header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&l));
    SetWindowPos(s.header, nullptr, wp.x, wp.y, wp.cx, wp.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
  UpdateScrollBars(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Custom draw: asks the parent at one stage; CDRF_DODEFAULT when it has no opinion.
LRESULT CustomDraw(HWND hwnd, NMLVCUSTOMDRAW* cd, DWORD stage) {
  // The parent answers both by the return value and by writing into the structure, so colours it
  // sets at the item stage are there for DrawRow to read afterwards.
  cd->nmcd.dwDrawStage = stage;
  return NotifyParent(hwnd, &cd->nmcd.hdr, NM_CUSTOMDRAW);
}

void DrawCell(HWND hwnd, ListState& s, HDC hdc, int i, int column, const RECT& cell, COLORREF fg, COLORREF bg,
              bool fill) {
  // Null outside the report view and in a report without columns; the cell then shows the item's
  // own text, aligned left.
  const Column* col = Report(hwnd) && column < static_cast<int>(s.columns.size()) ? &s.columns[column] : nullptr;
  const int sub = col ? col->subItem : 0;
  RECT t = cell;
  if (sub > 0 && (s.exStyle & LVS_EX_SUBITEMIMAGES) && s.images[LVSIL_SMALL] &&
      sub < static_cast<int>(s.items[i].cells.size()) && s.items[i].cells[sub].image >= 0) {
    ImageList_Draw(s.images[LVSIL_SMALL], s.items[i].cells[sub].image, hdc, t.left + 2,
                   (t.top + t.bottom - 16) / 2, ILD_TRANSPARENT);
    // The left edge moves past the picture before the fill below, which would otherwise paint over
    // it. The text starts after it as well.
    t.left += IconWidth(s) + 2;
  }
  if (fill && bg != CLR_NONE) {
    HBRUSH b = CreateSolidBrush(bg);
    FillRect(hdc, &t, b);
    DeleteObject(b);
  }
  const std::u16string text = TextOf(hwnd, s, i, sub);
  SetTextColor(hdc, fg);
  SetBkMode(hdc, TRANSPARENT);
  // The first cell already starts behind its images and needs just 2 pixels; the other cells are
  // inset by kPad on both sides.
  RECT tr{t.left + (sub == 0 ? 2 : kPad), t.top, t.right - kPad, t.bottom};
  const int fmt = col ? (col->fmt & LVCFMT_JUSTIFYMASK) : LVCFMT_LEFT;
  const UINT align = fmt == LVCFMT_RIGHT ? DT_RIGHT : fmt == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
  // A cell no wider than its insets gets no text: a subitem column 12 wide loses 6 on either side
  // and has nothing left.
  if (tr.right > tr.left)
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &tr,
              align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

// Paints from back to front: the row's background, the full-row highlight, state image, icon,
// cells, then the focus rectangle. wants is the parent's answer to the paint stage; without
// CDRF_NOTIFYITEMDRAW in it the parent is not asked about the row.
void DrawRow(HWND hwnd, ListState& s, HDC hdc, int i, LRESULT wants) {
  Item& item = s.items[i];
  const Parts p = PartsOf(hwnd, s, i);
  const bool focused = GetFocus() == hwnd;
  // This is whether the selection shows, not whether the item is selected: without the focus it is
  // hidden unless LVS_SHOWSELALWAYS is set. The parent still gets CDIS_SELECTED from the real
  // state.
  const bool selected = (item.state & LVIS_SELECTED) && (focused || (StyleOf(hwnd) & LVS_SHOWSELALWAYS));
  NMLVCUSTOMDRAW cd{};
  cd.nmcd.hdc = hdc;
  cd.nmcd.rc = p.bounds;
  cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
  cd.nmcd.lItemlParam = item.param;
  cd.nmcd.uItemState = ((item.state & LVIS_SELECTED) ? CDIS_SELECTED : 0) |
                       ((item.state & LVIS_FOCUSED) && focused ? CDIS_FOCUS : 0);
  cd.clrText = s.text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : s.text;
  cd.clrTextBk = s.textBack == CLR_DEFAULT ? Back(s) : s.textBack;
  LRESULT itemAnswer = CDRF_DODEFAULT;
  HGDIOBJ savedFont = nullptr;
  if (wants & CDRF_NOTIFYITEMDRAW) {
    itemAnswer = CustomDraw(hwnd, &cd, CDDS_ITEMPREPAINT);
    if (itemAnswer & CDRF_SKIPDEFAULT) return;
    // CDRF_NEWFONT means the parent has selected a font into hdc, which is then left in place.
    // Otherwise the list's font is selected again, so a font set for an earlier row does not carry
    // over.
    if (!(itemAnswer & CDRF_NEWFONT)) savedFont = SelectObject(hdc, FontOf(s));
  }
  // The highlight colours win over clrText, so a colour from the parent shows on a selected row
  // only where the highlight does not reach.
  const COLORREF fg = selected ? GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT) : cd.clrText;
  const COLORREF hi = GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
  const bool fullRow = (s.exStyle & LVS_EX_FULLROWSELECT) != 0;
  // Paint has already filled the client area with the list's background, so a fill is needed only
  // when the row's colour differs from it.
  if (cd.clrTextBk != Back(s) && cd.clrTextBk != CLR_NONE) {
    HBRUSH b = CreateSolidBrush(cd.clrTextBk);
    FillRect(hdc, &p.bounds, b);
    DeleteObject(b);
  }
  if (selected && fullRow) {
    HBRUSH b = CreateSolidBrush(hi);
    RECT r = p.bounds;
    // The highlight starts at the icon and leaves the indent and the state image on the plain
    // background.
    r.left = p.icon.left;
    FillRect(hdc, &r, b);
    DeleteObject(b);
  }
  // The state image: a check box, or the state image list's picture.
  const UINT stateImage = (item.state & LVIS_STATEIMAGEMASK) >> 12;
  if (Checkboxes(s) && stateImage) {
    RECT c{p.state.left + 1, (p.state.top + p.state.bottom) / 2 - 6, p.state.left + 14, (p.state.top + p.state.bottom) / 2 + 7};
    DrawFrameControl(hdc, &c, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (stateImage == 2 ? DFCS_CHECKED : 0));
  } else if (s.images[LVSIL_STATE] && stateImage) {
    // State image numbers start at 1 and image lists at 0, so state image 1 is picture 0.
    ImageList_Draw(s.images[LVSIL_STATE], static_cast<int>(stateImage) - 1, hdc, p.state.left,
                   p.state.top, ILD_TRANSPARENT);
  }
  const int image = ImageOf(hwnd, s, i);
  if (s.images[LVSIL_SMALL] && image >= 0)
    ImageList_Draw(s.images[LVSIL_SMALL], image, hdc, p.icon.left, p.icon.top,
                   ILD_TRANSPARENT | (selected && focused ? ILD_SELECTED : 0));
  // At least one pass is made, so a report that has no columns yet still draws the item's label.
  const int columns = Report(hwnd) ? std::max(1, static_cast<int>(s.columns.size())) : 1;
  for (int c = 0; c < columns; ++c) {
    RECT cell = c == 0 ? p.label : RECT{p.bounds.left + ColumnLeft(s, c), p.bounds.top,
                                        p.bounds.left + ColumnLeft(s, c) + s.columns[c].cx, p.bounds.bottom};
    // The first cell ends at its column's edge even where the images reach past it; DrawCell then
    // finds no room and leaves the text out.
    if (c == 0 && Report(hwnd) && !s.columns.empty()) cell.right = p.bounds.left + s.columns[0].cx;
    COLORREF cfg = fg, cbg = CLR_NONE;
    bool fill = false;
    if (c == 0 && selected && !fullRow) {
      // Only the label is highlighted, as wide as its text.
      const std::u16string text = TextOf(hwnd, s, i, 0);
      SIZE sz{};
      GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &sz);
      RECT h = cell;
      // A text 50 wide gets a highlight of 50 + 4 + 6 = 60 pixels, or less when the column ends
      // first. The focus rectangle below uses the same sum so that the two coincide.
      h.right = std::min<int>(cell.right, cell.left + sz.cx + 4 + kPad);
      HBRUSH b = CreateSolidBrush(hi);
      FillRect(hdc, &h, b);
      DeleteObject(b);
    }
    // With just the label highlighted, the other columns stand on the ordinary background and need
    // the ordinary text colour to be readable.
    if (c > 0 && selected && !fullRow) cfg = cd.clrText;
    if (itemAnswer & CDRF_NOTIFYSUBITEMDRAW) {
      // A copy for each subitem, so colours the parent sets for one cell are not passed on to the
      // next.
      NMLVCUSTOMDRAW sub = cd;
      sub.iSubItem = c < static_cast<int>(s.columns.size()) ? s.columns[c].subItem : 0;
      sub.nmcd.rc = cell;
      const LRESULT a = CustomDraw(hwnd, &sub, CDDS_ITEMPREPAINT | CDDS_SUBITEM);
      if (a & CDRF_SKIPDEFAULT) continue;
      if (!selected) {
        cfg = sub.clrText;
        // Filled only when the parent chose a background other than the row's, which is already
        // painted.
        if (sub.clrTextBk != cd.clrTextBk) cbg = sub.clrTextBk, fill = true;
      }
    }
    DrawCell(hwnd, s, hdc, i, c, cell, cfg, cbg, fill);
  }
  if ((item.state & LVIS_FOCUSED) && focused) {
    // Around the row, or around the label's text as its highlight is.
    RECT f = p.bounds;
    f.left = p.icon.left;
    if (!fullRow) {
      const std::u16string text = TextOf(hwnd, s, i, 0);
      SIZE sz{};
      GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &sz);
      f = p.label;
      f.right = std::min<int>(Report(hwnd) && !s.columns.empty() ? p.bounds.left + s.columns[0].cx : f.right,
                              f.left + sz.cx + 4 + kPad);
    }
    DrawFocusRect(hdc, &f);
  }
  if (itemAnswer & CDRF_NOTIFYPOSTPAINT) CustomDraw(hwnd, &cd, CDDS_ITEMPOSTPAINT);
  if (savedFont) SelectObject(hdc, savedFont);
}

// The parent is asked first and may do all the drawing itself. Otherwise the visible rows are
// drawn, then the grid lines over them, and the parent is told last if it asked for that.
void Paint(HWND hwnd, ListState& s, HDC hdc) {
  RECT c;
  GetClientRect(hwnd, &c);
  // The header is a child window that paints itself: the rows never paint
  // over it, whichever of the two is painted last.
  const int headerHeight = HeaderHeight(hwnd, s);
  IntersectClipRect(hdc, 0, headerHeight, c.right, c.bottom);
  HBRUSH back = CreateSolidBrush(Back(s));
  FillRect(hdc, &c, back);
  DeleteObject(back);
  NMLVCUSTOMDRAW cd{};
  cd.nmcd.hdc = hdc;
  cd.nmcd.rc = c;
  const LRESULT wants = CustomDraw(hwnd, &cd, CDDS_PREPAINT);
  if (wants & CDRF_SKIPDEFAULT) return;
  HGDIOBJ oldFont = SelectObject(hdc, FontOf(s));
  // PerPage counts whole rows; one more is drawn for the row cut off at the bottom. last is one
  // past the final row, which is why the cache hint below ends at last - 1.
  const int first = s.top, last = std::min(Count(s), s.top + PerPage(hwnd, s) + 1);
  if (OwnerData(hwnd) && first < last) {
    // The parent may fetch the rows about to be drawn in one go.
    NMLVCACHEHINT hint{};
    hint.iFrom = first;
    hint.iTo = last - 1;
    NotifyParent(hwnd, &hint.hdr, LVN_ODCACHEHINT);
  }
  const int hh = HeaderHeight(hwnd, s);
  IntersectClipRect(hdc, 0, hh, c.right, c.bottom);
  for (int i = first; i < last; ++i) DrawRow(hwnd, s, hdc, i, wants);
  if ((s.exStyle & LVS_EX_GRIDLINES) && Report(hwnd)) {
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    const int h = RowHeight(hwnd, s);
    // Each line lies on the last pixel of its row: with a header of 24 and rows of 20 the first is
    // at 43. The lines go on to the bottom of the window, below the last item too.
    for (int y = hh + h - 1; y < c.bottom; y += h) MoveToEx(hdc, 0, y, nullptr), LineTo(hdc, c.right, y);
    for (int k = 1, x = -s.scrollX; k <= static_cast<int>(s.columns.size()); ++k) {
      x += s.columns[k - 1].cx;
      MoveToEx(hdc, x - 1, hh, nullptr), LineTo(hdc, x - 1, c.bottom);
    }
    // The pen must be out of the device context before it can be deleted.
    SelectObject(hdc, oldPen);
    DeleteObject(pen);
  }
  SelectObject(hdc, oldFont);
  if (wants & CDRF_NOTIFYPOSTPAINT) CustomDraw(hwnd, &cd, CDDS_POSTPAINT);
}

// ---- Items and their states

LRESULT NotifyItem(HWND hwnd, const ListState& s, UINT code, int i, int sub, UINT newState, UINT oldState,
                   UINT changed, POINT at = {0, 0}) {
  // The return value is the parent's answer, which SetState and DeleteAll act on. An index that is
  // not an item, such as the -1 of a column click, is sent with an lParam of 0.
  NMLISTVIEW nm{};
  nm.iItem = i;
  nm.iSubItem = sub;
  nm.uNewState = newState;
  nm.uOldState = oldState;
  nm.uChanged = changed;
  nm.ptAction = at;
  nm.lParam = Valid(s, i) ? s.items[i].param : 0;
  return NotifyParent(hwnd, &nm.hdr, code);
}

// A state change: asks, applies, tells; false when refused or nothing changed.
bool SetState(HWND hwnd, ListState& s, int i, UINT state, UINT mask) {
  const Item& item = s.items[i];
  // Bits outside the mask stay as they were: a selected item given LVIS_FOCUSED for both state and
  // mask ends up selected and focused.
  const UINT next = (item.state & ~mask) | (state & mask);
  // Setting the state an item already has sends no notification and repaints nothing.
  if (next == item.state) return false;
  const UINT old = item.state;
  // One item has the focus: the one that has it loses it first.
  if ((next & LVIS_FOCUSED) && !(old & LVIS_FOCUSED))
    for (int k = 0; k < Count(s); ++k)
      if (k != i && (s.items[k].state & LVIS_FOCUSED)) SetState(hwnd, s, k, 0, LVIS_FOCUSED);
  // A nonzero answer refuses the change. The state is still the old one here, so there is nothing
  // to undo.
  if (NotifyItem(hwnd, s, LVN_ITEMCHANGING, i, 0, next, old, LVIF_STATE)) return false;
  s.items[i].state = next;
  InvalidateRect(hwnd, nullptr, TRUE);
  NotifyItem(hwnd, s, LVN_ITEMCHANGED, i, 0, next, old, LVIF_STATE);
  return true;
}

// Deselects the others before selecting the item, each through SetState, so the parent hears of
// every change and may refuse it. An index of -1 just clears the selection and the mark, and
// leaves the focus where it was.
void SelectOnly(HWND hwnd, ListState& s, int i) {
  for (int k = 0; k < Count(s); ++k)
    if (k != i && (s.items[k].state & LVIS_SELECTED)) SetState(hwnd, s, k, 0, LVIS_SELECTED);
  if (Valid(s, i)) SetState(hwnd, s, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  s.mark = i;
}

void EnsureVisible(HWND hwnd, ListState& s, int i) {
  const int page = PerPage(hwnd, s);
  // Scrolls no further than needed. Going up, the item becomes the top row; going down, it becomes
  // the last whole one: with 8 rows a page and top 0, item 10 gives top 3, which shows rows 3 to
  // 10.
  if (i < s.top) s.top = i;
  else if (i >= s.top + page) s.top = i - page + 1;
  UpdateScrollBars(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
}

void ReadCellText(Cell& cell, LPCWSTR text) {
  // LPSTR_TEXTCALLBACKW is a marker value and no address, so it is compared before anything reads
  // through the pointer. A null pointer gives empty text.
  cell.callback = text == LPSTR_TEXTCALLBACKW;
  cell.text = cell.callback || !text ? u"" : text;
}

// Returns the index the item really got, which may differ from the one asked for, or -1 when
// nothing was inserted. The starting state is stored directly, so no LVN_ITEMCHANGING or
// LVN_ITEMCHANGED is sent for it.
int Insert(HWND hwnd, ListState& s, const LVITEMW* in) {
  // An owner-data list's items come from LVM_SETITEMCOUNT alone.
  if (!in || in->iSubItem != 0 || OwnerData(hwnd)) return -1;
  Item item;
  item.cells.resize(1);
  if (in->mask & LVIF_TEXT) ReadCellText(item.cells[0], in->pszText);
  if (in->mask & LVIF_IMAGE) item.image = in->iImage;
  if (in->mask & LVIF_PARAM) item.param = in->lParam;
  if (in->mask & LVIF_INDENT) item.indent = in->iIndent;
  if (in->mask & LVIF_STATE) item.state = in->state & in->stateMask;
  // Check boxes start unchecked.
  if (Checkboxes(s) && !(item.state & LVIS_STATEIMAGEMASK)) item.state |= INDEXTOSTATEIMAGEMASK(1);
  // An index past the end appends and a negative one inserts at the front. In a list with a sort
  // style the search below replaces it.
  int at = std::clamp(in->iItem, 0, Count(s));
  const DWORD style = StyleOf(hwnd);
  if (style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
    const bool up = (style & LVS_SORTASCENDING) != 0;
    at = 0;
    while (at < Count(s)) {
      const int c = CompareNoCase(s.items[at].cells[0].text, item.cells[0].text);
      // Stops at the first item that belongs after the new one, so equal texts keep the order they
      // came in: a new b among a, b, b, c goes to index 3. The search relies on the items being in
      // order already.
      if (up ? c > 0 : c < 0) break;
      ++at;
    }
  }
  s.items.insert(s.items.begin() + at, std::move(item));
  // The mark stays on the same item, which moves down one when the new item goes in at or before
  // it.
  if (s.mark >= at) ++s.mark;
  NotifyItem(hwnd, s, LVN_INSERTITEM, at, 0, 0, 0, 0);
  UpdateScrollBars(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
  return at;
}

// The parent is told while the item is still in the list, so it can read the item and free what
// lParam stands for. The item is erased afterwards, and UpdateScrollBars pulls top back if the
// list became too short for it.
bool Delete(HWND hwnd, ListState& s, int i) {
  if (!Valid(s, i)) return false;
  NotifyItem(hwnd, s, LVN_DELETEITEM, i, 0, 0, 0, 0);
  if (!Valid(s, i)) return false;  // the parent deleted it meanwhile
  s.items.erase(s.items.begin() + i);
  if (s.mark == i) s.mark = -1;
  else if (s.mark > i) --s.mark;
  UpdateScrollBars(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
  return true;
}

bool DeleteAll(HWND hwnd, ListState& s) {
  // A parent answering TRUE to LVN_DELETEALLITEMS hears of no single item.
  const bool quiet = Count(s) > 0 && NotifyItem(hwnd, s, LVN_DELETEALLITEMS, -1, 0, 0, 0, 0);
  // All items are still in place during these notifications; the list is cleared after the last of
  // them. An empty list sends neither kind.
  if (!quiet)
    for (int i = 0; i < Count(s); ++i) NotifyItem(hwnd, s, LVN_DELETEITEM, i, 0, 0, 0, 0);
  s.items.clear();
  s.top = 0;
  s.mark = -1;
  UpdateScrollBars(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
  return true;
}

bool SetItem(HWND hwnd, ListState& s, const LVITEMW* in) {
  if (!in || !Valid(s, in->iItem) || in->iSubItem < 0) return false;
  Item& item = s.items[in->iItem];
  const int sub = in->iSubItem;
  // In the report view a subitem needs a column to exist. The other views have no such limit, so
  // there the cells grow to whatever subitem is written.
  if (sub > 0 && Report(hwnd) && sub >= static_cast<int>(std::max<size_t>(s.columns.size(), 1))) return false;
  if (sub >= static_cast<int>(item.cells.size())) item.cells.resize(sub + 1);
  if (in->mask & LVIF_TEXT) ReadCellText(item.cells[sub], in->pszText);
  if (in->mask & LVIF_IMAGE) (sub == 0 ? item.image : item.cells[sub].image) = in->iImage;
  // Param, indent and state exist once for each item, so they are ignored when a subitem is named.
  if (sub == 0) {
    if (in->mask & LVIF_PARAM) item.param = in->lParam;
    if (in->mask & LVIF_INDENT) item.indent = in->iIndent;
    // Goes through SetState, so the parent may refuse the state; the call still returns true for
    // the other fields.
    if (in->mask & LVIF_STATE) SetState(hwnd, s, in->iItem, in->state, in->stateMask);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
  return true;
}

bool GetItem(HWND hwnd, ListState& s, LVITEMW* out) {
  if (!out || !Valid(s, out->iItem) || out->iSubItem < 0) return false;
  const Item& item = s.items[out->iItem];
  const int sub = out->iSubItem;
  if ((out->mask & LVIF_TEXT) && out->pszText && out->cchTextMax > 0) {
    const std::u16string text = TextOf(hwnd, s, out->iItem, sub);
    // cchTextMax counts the terminator: room for 4 takes 3 characters and the zero.
    const size_t n = std::min<size_t>(text.size(), out->cchTextMax - 1);
    std::copy_n(text.data(), n, out->pszText);
    out->pszText[n] = 0;
  }
  if (out->mask & LVIF_IMAGE)
    out->iImage = sub == 0 ? item.image : sub < static_cast<int>(item.cells.size()) ? item.cells[sub].image : -1;
  if (out->mask & LVIF_PARAM) out->lParam = item.param;
  if (out->mask & LVIF_INDENT) out->iIndent = item.indent;
  if (out->mask & LVIF_STATE) out->state = item.state & out->stateMask;
  return true;
}

// The search leaves out start itself, and a negative start begins at the first item, or at the
// last when searching upward. An item must have all the state bits asked for; with none asked for,
// the next item matches.
int NextItem(const ListState& s, int start, UINT flags) {
  const int step = (flags & (LVNI_ABOVE | LVNI_TOLEFT)) ? -1 : 1;
  const UINT want = (flags & LVNI_SELECTED ? LVIS_SELECTED : 0) | (flags & LVNI_FOCUSED ? LVIS_FOCUSED : 0) |
                    (flags & LVNI_CUT ? LVIS_CUT : 0) | (flags & LVNI_DROPHILITED ? LVIS_DROPHILITED : 0);
  for (int i = start < 0 ? (step > 0 ? 0 : Count(s) - 1) : start + step; Valid(s, i); i += step)
    if ((s.items[i].state & want) == want) return i;
  return -1;
}

int Find(HWND hwnd, ListState& s, int start, const LVFINDINFOW* f) {
  if (!f || Count(s) == 0) return -1;
  const int n = Count(s);
  const int from = start < 0 ? 0 : start + 1;
  // With five items and start 3, wrapping visits 4, 0, 1, 2 and finally 3 itself; without it only
  // 4 is visited. A start at or past the last item leaves nothing to search unless wrapping.
  const int span = (f->flags & LVFI_WRAP) ? n : n - std::min(from, n);
  for (int k = 0; k < span; ++k) {
    const int i = (from + k) % n;
    // A search by param looks at nothing else, so text flags given along with it have no effect.
    if (f->flags & LVFI_PARAM) {
      if (s.items[i].param == f->lParam) return i;
      continue;
    }
    if (!(f->flags & (LVFI_STRING | LVFI_PARTIAL | LVFI_SUBSTRING)) || !f->psz) continue;
    const std::u16string text = TextOf(hwnd, s, i, 0);
    // LVFI_SUBSTRING is treated like LVFI_PARTIAL: the text has to begin with the string. Case is
    // ignored in both kinds of comparison.
    const bool prefix = (f->flags & (LVFI_PARTIAL | LVFI_SUBSTRING)) != 0;
    if (prefix ? StartsWithNoCase(text, f->psz) : EqualNoCase(text, f->psz)) return i;
  }
  return -1;
}

int HitTest(HWND hwnd, ListState& s, LVHITTESTINFO* h, bool subItems) {
  RECT c;
  GetClientRect(hwnd, &c);
  h->flags = 0;
  h->iItem = h->iSubItem = -1;
  const int hh = HeaderHeight(hwnd, s);
  // The outside flags can combine, for example below and to the right at once. Any of them ends
  // the test with no item.
  if (h->pt.y < hh) h->flags |= LVHT_ABOVE;
  if (h->pt.y >= c.bottom) h->flags |= LVHT_BELOW;
  if (h->pt.x < 0) h->flags |= LVHT_TOLEFT;
  if (h->pt.x >= c.right) h->flags |= LVHT_TORIGHT;
  if (h->flags) return -1;
  // With a header of 24, rows of 20 and top 5, a point at y 70 gives 46 / 20 = 2 and so item 7.
  const int i = s.top + (h->pt.y - hh) / RowHeight(hwnd, s);
  if (!Valid(s, i)) {
    h->flags = LVHT_NOWHERE;
    return -1;
  }
  const Parts p = PartsOf(hwnd, s, i);
  const int x = h->pt.x;
  // In the report view everything right of the icon counts as the label, up to the end of the row,
  // whichever column it is in. A point in the indent or the small left margin hits no part and so
  // no item.
  if (x >= p.state.left && x < p.state.right) h->flags = LVHT_ONITEMSTATEICON;
  else if (x >= p.icon.left && x < p.icon.right) h->flags = LVHT_ONITEMICON;
  else if (x >= p.label.left && x < (Report(hwnd) ? p.bounds.right : p.label.right)) h->flags = LVHT_ONITEMLABEL;
  else h->flags = LVHT_NOWHERE;
  if (subItems && Report(hwnd)) {
    for (int col = 0, left = p.bounds.left; col < static_cast<int>(s.columns.size()); ++col) {
      // The column under the point is turned into the subitem it shows. Without subItems the
      // result stays at 0.
      if (x >= left && x < left + s.columns[col].cx) h->iSubItem = s.columns[col].subItem;
      left += s.columns[col].cx;
    }
  }
  if (h->flags == LVHT_NOWHERE) return -1;
  if (h->iSubItem < 0) h->iSubItem = 0;
  h->iItem = i;
  return i;
}

// ---- Columns

bool ReadColumn(const LVCOLUMNW* in, Column* c) {
  // Takes only the fields named in the mask, so LVM_SETCOLUMNW leaves the rest of a column alone.
  // Negative widths and subitems become 0.
  if (!in) return false;
  if (in->mask & LVCF_FMT) c->fmt = in->fmt;
  if (in->mask & LVCF_WIDTH) c->cx = std::max(0, in->cx);
  if (in->mask & LVCF_TEXT) c->text = in->pszText && in->pszText != LPSTR_TEXTCALLBACKW ? in->pszText : u"";
  if (in->mask & LVCF_SUBITEM) c->subItem = std::max(0, in->iSubItem);
  if (in->mask & LVCF_IMAGE) c->image = in->iImage;
  return true;
}

// Copies one column to the header item at the same index. The two lists must stay equal in order
// and length, because the header's notifications name a column by that index. The column has to be
// in s.columns already.
void SyncHeaderItem(ListState& s, int i, bool insert) {
  if (!s.header) return;
  const Column& c = s.columns[i];
  HDITEMW h{};
  h.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT | (c.image >= 0 ? HDI_IMAGE : 0);
  h.pszText = const_cast<LPWSTR>(c.text.c_str());
  h.cxy = c.cx;
  h.fmt = HDF_STRING | (c.fmt & LVCFMT_JUSTIFYMASK) | ((c.fmt & LVCFMT_IMAGE) ? HDF_IMAGE : 0);
  h.iImage = c.image;
  SendMessageW(s.header, insert ? HDM_INSERTITEMW : HDM_SETITEMW, i, reinterpret_cast<LPARAM>(&h));
}

int TextWidth(HWND hwnd, const ListState& s, const std::u16string& text) {
  HDC hdc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(hdc, FontOf(s));
  SIZE sz{};
  GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &sz);
  SelectObject(hdc, old);
  ReleaseDC(hwnd, hdc);
  return sz.cx;
}

bool SetColumnWidth(HWND hwnd, ListState& s, int col, int cx) {
  if (!Report(hwnd)) {
    if (col != 0) return false;
  } else if (col < 0 || col >= static_cast<int>(s.columns.size())) {
    return false;
  }
  if (s.columns.empty()) return false;
  Column& c = s.columns[col];
  if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER) {
    int widest = 0;
    // Asks the parent for the text of each item whose text it supplies, so automatic sizing of a
    // long list can send many notifications.
    for (int i = 0; i < Count(s); ++i) widest = std::max(widest, TextWidth(hwnd, s, TextOf(hwnd, s, i, c.subItem)));
    // In the first column the images stand before the text. A text 80 wide with check boxes and
    // icons of 16 gives 80 + 12 + 16 + 16 + 2 = 126.
    widest += 2 * kPad + (col == 0 ? StateWidth(s) + IconWidth(s) + 2 : 0);
    if (cx == LVSCW_AUTOSIZE_USEHEADER) {
      widest = std::max(widest, TextWidth(hwnd, s, c.text) + 2 * kPad + 6);
      // The last column takes the rest of the width.
      if (col == static_cast<int>(s.columns.size()) - 1) {
        RECT r;
        GetClientRect(hwnd, &r);
        widest = std::max(widest, static_cast<int>(r.right) - ColumnLeft(s, col));
      }
    }
    cx = widest;
  }
  c.cx = std::max(0, cx);
  SyncHeaderItem(s, col, false);
  Layout(hwnd, s);
  return true;
}

// ---- Sorting

bool Sort(HWND hwnd, ListState& s, PFNLVCOMPARE compare, LPARAM param, bool byIndex) {
  if (!compare) return false;
  // The indexes are sorted and the items stay where they are meanwhile, so a comparison by index
  // can still look items up by their old positions.
  std::vector<int> order(s.items.size());
  std::iota(order.begin(), order.end(), 0);
  // The sort is stable: items the callback calls equal keep their order, so sorting by one column
  // after another keeps the earlier order within ties.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return byIndex ? compare(a, b, param) < 0 : compare(s.items[a].param, s.items[b].param, param) < 0;
  });
  std::vector<Item> sorted;
  sorted.reserve(order.size());
  int mark = -1;
  for (size_t k = 0; k < order.size(); ++k) {
    // The mark follows its item. Items C, A, B give the order 1, 2, 0, and a mark on C moves from
    // 0 to 2. Selection and focus need no such step, being part of the item.
    if (order[k] == s.mark) mark = static_cast<int>(k);
    sorted.push_back(std::move(s.items[order[k]]));
  }
  s.items = std::move(sorted);
  s.mark = mark;
  InvalidateRect(hwnd, nullptr, TRUE);
  return true;
}

// ---- Input

void Activate(HWND hwnd, ListState& s, UINT code, int i, int sub, POINT at) {
  NMITEMACTIVATE nm{};
  nm.iItem = i;
  nm.iSubItem = sub;
  nm.ptAction = at;
  nm.lParam = Valid(s, i) ? s.items[i].param : 0;
  if (GetKeyState(VK_SHIFT) < 0) nm.uKeyFlags |= 0x0002;    // LVKF_SHIFT
  if (GetKeyState(VK_CONTROL) < 0) nm.uKeyFlags |= 0x0001;  // LVKF_CONTROL
  NotifyParent(hwnd, &nm.hdr, code);
}

void ToggleCheck(HWND hwnd, ListState& s, int i) {
  // A checked item (2) becomes unchecked (1); an unchecked one, or one with no state image yet,
  // becomes checked. SetState lets the parent refuse this.
  const UINT image = (s.items[i].state & LVIS_STATEIMAGEMASK) >> 12;
  SetState(hwnd, s, i, INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
}

// ---- Label editing

void EndEdit(HWND hwnd, ListState& s, bool keep) {
  if (!s.edit) return;
  // The text is read while the edit is still the list's, then the edit is let go (no second end).
  std::u16string text(static_cast<size_t>(GetWindowTextLengthW(s.edit)) + 1, u'\0');
  // The string was made one longer to take the terminator; it is now cut to the characters really
  // copied.
  text.resize(static_cast<size_t>(GetWindowTextW(s.edit, text.data(), static_cast<int>(text.size()))));
  // Cleared before the parent is told and the window destroyed: either can take the focus from the
  // edit, and LabelEditProc would then end the edit a second time.
  HWND edit = std::exchange(s.edit, nullptr);
  const int i = std::exchange(s.editing, -1);
  // Read before the edit is destroyed, because the focus leaves it then. The list takes the focus
  // back only if the edit had it, not after the user moved to another window.
  const bool hadFocus = GetFocus() == edit;
  if (Valid(s, i)) {
    NMLVDISPINFOW di{};
    di.item.mask = LVIF_TEXT | LVIF_PARAM;
    di.item.iItem = i;
    di.item.lParam = s.items[i].param;
    // A null text tells the parent that the edit was cancelled.
    di.item.pszText = keep ? text.data() : nullptr;
    di.item.cchTextMax = keep ? static_cast<int>(text.size()) + 1 : 0;
    // TRUE from the parent keeps the new text; an item whose text the parent holds is the parent's to change.
    if (NotifyParent(hwnd, &di.hdr, LVN_ENDLABELEDITW) && keep && Valid(s, i) && !OwnerData(hwnd) &&
        !s.items[i].cells[0].callback) {
      s.items[i].cells[0].text = text;
    }
  }
  // The edit is the plain edit again while it goes.
  if (s.editProc) SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s.editProc));
  DestroyWindow(edit);
  if (hadFocus) SetFocus(hwnd);
  InvalidateRect(hwnd, nullptr, TRUE);
}

LRESULT CALLBACK LabelEditProc(HWND edit, UINT msg, WPARAM wp, LPARAM lp) {
  HWND list = GetParent(edit);
  auto* s = reinterpret_cast<ListState*>(GetWindowLongPtrW(list, 0));
  // Once EndEdit has let go of this window, its remaining messages get the default handling and no
  // longer touch the list's state.
  if (!s || s->edit != edit) return DefWindowProcW(edit, msg, wp, lp);
  const WNDPROC base = s->editProc;
  switch (msg) {
    case WM_GETDLGCODE:
      // Enter and Esc end the edit, not the dialog around the list.
      return CallWindowProcW(base, edit, msg, wp, lp) | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      if (wp == VK_RETURN || wp == VK_ESCAPE) {
        // Enter keeps the text and Esc drops it. The edit is destroyed on return, so the key must
        // not go on to its own procedure.
        EndEdit(list, *s, wp == VK_RETURN);
        return 0;
      }
      break;
    case WM_CHAR:
      if (wp == u'\r' || wp == 27) return 0;
      break;
    case WM_KILLFOCUS: {
      // The edit's procedure has to see the message first, since EndEdit destroys the window.
      // Losing the focus keeps the text, as Enter does.
      const LRESULT r = CallWindowProcW(base, edit, msg, wp, lp);
      EndEdit(list, *s, true);
      return r;
    }
    default:
      break;
  }
  return CallWindowProcW(base, edit, msg, wp, lp);
}

// Returns the edit window, or null when the item does not exist, the parent refuses or the window
// cannot be made. An edit still running is ended first with its text kept, so there is one at a
// time.
HWND EditLabel(HWND hwnd, ListState& s, int i) {
  EndEdit(hwnd, s, true);
  if (!Valid(s, i)) return nullptr;
  if (GetFocus() != hwnd) SetFocus(hwnd);
  std::u16string text = TextOf(hwnd, s, i, 0);
  NMLVDISPINFOW di{};
  di.item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
  di.item.iItem = i;
  di.item.lParam = s.items[i].param;
  di.item.state = s.items[i].state;
  di.item.pszText = text.data();
  di.item.cchTextMax = static_cast<int>(text.size()) + 1;
  if (NotifyParent(hwnd, &di.hdr, LVN_BEGINLABELEDITW)) return nullptr;  // the parent refused
  // The parent may have deleted items while it was asked.
  if (!Valid(s, i)) return nullptr;
  // Scrolling comes before measuring, because the label's rectangle depends on top.
  EnsureVisible(hwnd, s, i);
  const Parts p = PartsOf(hwnd, s, i);
  RECT r = p.label;
  if (Report(hwnd) && !s.columns.empty()) r.right = p.bounds.left + s.columns[0].cx;
  // A narrow column still gives an edit at least 40 pixels wide.
  r.right = std::max<int>(r.right, r.left + 40);
  HWND edit = CreateWindowExW(0, u"Edit", text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, r.left,
                              r.top - 1, r.right - r.left, r.bottom - r.top + 2, hwnd, nullptr,
                              reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE)), nullptr);
  if (!edit) return nullptr;
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(s)), FALSE);
  // Set before the window procedure is exchanged and the focus moved: LabelEditProc compares
  // against s.edit and would give the edit's messages the default handling.
  s.edit = edit;
  s.editing = i;
  s.editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LabelEditProc)));
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SetFocus(edit);
  return edit;
}

void Click(HWND hwnd, ListState& s, POINT p, bool right, bool twice) {
  EndEdit(hwnd, s, true);
  // Read before the list takes the focus. A click that merely brings the focus to the list must
  // not start a label edit.
  const bool hadFocus = GetFocus() == hwnd;
  if (GetFocus() != hwnd) SetFocus(hwnd);
  LVHITTESTINFO h{};
  h.pt = p;
  const int i = HitTest(hwnd, s, &h, true);
  const bool multi = !(StyleOf(hwnd) & LVS_SINGLESEL);
  if (i < 0) {
    // A click on no item clears the selection (not with the right button in Windows' list either).
    if (!right && multi && GetKeyState(VK_CONTROL) >= 0) SelectOnly(hwnd, s, -1);
    else if (!right) SelectOnly(hwnd, s, -1);
  } else if (!right && (h.flags & LVHT_ONITEMSTATEICON) && Checkboxes(s)) {
    // A click on the check box changes the check alone and leaves selection, focus and mark as
    // they are.
    ToggleCheck(hwnd, s, i);
  } else if (multi && !right && GetKeyState(VK_CONTROL) < 0) {
    // The selection bit is flipped and the focus set in one change: a selected item ends up
    // focused and not selected. The mark moves here, so a later Shift click extends from this
    // item.
    SetState(hwnd, s, i, (s.items[i].state ^ LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    s.mark = i;
  } else if (multi && !right && GetKeyState(VK_SHIFT) < 0 && Valid(s, s.mark)) {
    // The mark stays where it is, so further Shift clicks turn about it: with the mark at 3, a
    // click on 7 selects 3 to 7 and a following one on 1 selects 1 to 3.
    const int lo = std::min(s.mark, i), hi = std::max(s.mark, i);
    for (int k = 0; k < Count(s); ++k)
      if (k < lo || k > hi) SetState(hwnd, s, k, 0, LVIS_SELECTED);
    for (int k = lo; k <= hi; ++k) SetState(hwnd, s, k, LVIS_SELECTED, LVIS_SELECTED);
    SetState(hwnd, s, i, LVIS_FOCUSED, LVIS_FOCUSED);
  } else if (!(right && (s.items[i].state & LVIS_SELECTED))) {
    // A click on the label of the item already chosen, in a list that had the
    // focus, edits the label where LVS_EDITLABELS allows.
    const bool edit = !right && !twice && hadFocus && (StyleOf(hwnd) & LVS_EDITLABELS) && (h.flags & LVHT_ONITEMLABEL) &&
                      h.iSubItem == 0 && (s.items[i].state & (LVIS_SELECTED | LVIS_FOCUSED)) == (LVIS_SELECTED | LVIS_FOCUSED) &&
                      NextItem(s, -1, LVNI_SELECTED) == i && NextItem(s, i, LVNI_SELECTED) < 0;
    // The test for editing had to come before this call, which would make any clicked item look
    // chosen already. A right click on a selected item does not get here, so a selection of
    // several items survives it.
    SelectOnly(hwnd, s, i);
    if (edit) {
      // The click is reported before the edit opens, and the return keeps it from being reported
      // twice.
      Activate(hwnd, s, NM_CLICK, i, 0, p);
      EditLabel(hwnd, s, i);
      return;
    }
  }
  Activate(hwnd, s, right ? (twice ? NM_RDBLCLK : NM_RCLICK) : (twice ? NM_DBLCLK : NM_CLICK), i,
           i < 0 ? -1 : h.iSubItem, p);
  // A left double click on an item is reported twice: as NM_DBLCLK and then as the activation that
  // Enter also sends.
  if (twice && !right && i >= 0) Activate(hwnd, s, LVN_ITEMACTIVATE, i, h.iSubItem, p);
}

void Key(HWND hwnd, ListState& s, WPARAM vk) {
  NMLVKEYDOWN nm{};
  nm.wVKey = static_cast<WORD>(vk);
  NotifyParent(hwnd, &nm.hdr, LVN_KEYDOWN);
  // Checked after the notification, so the parent hears of keys in an empty list too and may empty
  // the list while handling one.
  if (Count(s) == 0) return;
  const int focus = NextItem(s, -1, LVNI_FOCUSED);
  int to = focus;
  switch (vk) {
    case VK_UP: to = std::max(0, focus - 1); break;
    case VK_DOWN: to = std::min(Count(s) - 1, focus + 1); break;
    case VK_HOME: to = 0; break;
    case VK_END: to = Count(s) - 1; break;
    case VK_PRIOR: to = std::max(0, focus - PerPage(hwnd, s)); break;
    // With no focused item focus is -1; counting from 0 instead makes Page Down land on item 8 for
    // a page of 8, the same as from the first item.
    case VK_NEXT: to = std::min(Count(s) - 1, std::max(0, focus) + PerPage(hwnd, s)); break;
    case VK_SPACE:
      if (Checkboxes(s) && focus >= 0) ToggleCheck(hwnd, s, focus);
      return;
    case VK_RETURN:
      if (focus >= 0) Activate(hwnd, s, LVN_ITEMACTIVATE, focus, 0, {0, 0});
      return;
    default: return;
  }
  if (to < 0) to = 0;
  // At either end of the list the key leads back to the same item, and there is nothing to do if
  // that item is selected.
  if (to == focus && (s.items[to].state & LVIS_SELECTED)) return;
  SelectOnly(hwnd, s, to);
  EnsureVisible(hwnd, s, to);
}

// Takes steps, not positions, and may overshoot: UpdateScrollBars limits both values. That has to
// happen before Layout, which places the header by scrollX.
void Scroll(HWND hwnd, ListState& s, int rows, int dx) {
  EndEdit(hwnd, s, true);  // the label would scroll away from its edit
  s.top += rows;
  s.scrollX += dx;
  UpdateScrollBars(hwnd, s);
  Layout(hwnd, s);
}

LRESULT Message(HWND hwnd, ListState& s, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      // Created without a size and hidden; Layout gives it its place and shows it if the view and
      // style call for it.
      s.header = CreateWindowExW(0, WC_HEADERW, u"", WS_CHILD | HDS_BUTTONS | HDS_HORZ, 0, 0, 0, 0, hwnd, nullptr,
                                 reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE)), nullptr);
      Layout(hwnd, s);
      return 0;
    case WM_DESTROY:
      // The edit is a child: it goes with the list, as the plain edit it was.
      if (s.edit && s.editProc) SetWindowLongPtrW(s.edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s.editProc));
      s.edit = nullptr;
      s.editing = -1;
      // The parent still hears of the items on the way out, so it can free what belongs to them.
      // Shared image lists are dropped after that, so the destructor leaves them alone.
      DeleteAll(hwnd, s);
      if (StyleOf(hwnd) & LVS_SHAREIMAGELISTS)
        for (HIMAGELIST& h : s.images) h = nullptr;
      return 0;
    case WM_SETFONT:
      // The header gets the font before Layout asks it for its height.
      if (s.header) SendMessageW(s.header, WM_SETFONT, wp, lp);
      Layout(hwnd, s);
      return 0;
    case WM_SIZE:
    case WM_STYLECHANGED:
      Layout(hwnd, s);
      return 0;
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(lp);
      if (!nm || nm->hwndFrom != s.header) return 0;
      // The header's notifications go on to the list's parent, as Windows' list passes them.
      const LRESULT answer = SendMessageW(GetParent(hwnd), WM_NOTIFY, wp, lp);
      auto* h = reinterpret_cast<NMHEADERW*>(lp);
      if (nm->code == HDN_ITEMCLICKW && !(StyleOf(hwnd) & LVS_NOSORTHEADER)) {
        NotifyItem(hwnd, s, LVN_COLUMNCLICK, -1, h->iItem, 0, 0, 0);
      } else if (nm->code == HDN_ITEMCHANGEDW && h->pitem && (h->pitem->mask & HDI_WIDTH) &&
                 h->iItem >= 0 && h->iItem < static_cast<int>(s.columns.size())) {
        // The header already has this width, so it is just recorded. Sending it back through
        // SyncHeaderItem would set the header item again for nothing.
        s.columns[h->iItem].cx = h->pitem->cxy;
        UpdateScrollBars(hwnd, s);
        InvalidateRect(hwnd, nullptr, TRUE);
      } else if (nm->code == HDN_DIVIDERDBLCLICKW && !answer) {
        // A nonzero answer from the parent suppresses the automatic width.
        SetColumnWidth(hwnd, s, h->iItem, LVSCW_AUTOSIZE_USEHEADER);
      }
      return answer;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      Click(hwnd, s, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, msg == WM_RBUTTONDOWN, false);
      return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
      Click(hwnd, s, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, msg == WM_RBUTTONDBLCLK, true);
      return 0;
    case WM_KEYDOWN:
      Key(hwnd, s, wp);
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL: {
      const bool v = msg == WM_VSCROLL;
      SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
      GetScrollInfo(hwnd, v ? SB_VERT : SB_HORZ, &si);
      // Vertical steps are rows and horizontal ones pixels. The horizontal page is the visible
      // width that UpdateScrollBars stored in the bar.
      const int line = v ? 1 : 16, page = v ? PerPage(hwnd, s) : static_cast<int>(si.nPage);
      int to = v ? s.top : s.scrollX;
      switch (LOWORD(wp)) {
        case SB_LINEUP: to -= line; break;
        case SB_LINEDOWN: to += line; break;
        case SB_PAGEUP: to -= page; break;
        case SB_PAGEDOWN: to += page; break;
        // Taken from the scroll information because the message itself carries just 16 bits of the
        // position.
        case SB_THUMBTRACK: case SB_THUMBPOSITION: to = si.nTrackPos; break;
        case SB_TOP: to = 0; break;
        // This lies past the furthest valid position; UpdateScrollBars brings it back to the last
        // full page.
        case SB_BOTTOM: to = si.nMax; break;
        default: return 0;
      }
      Scroll(hwnd, s, v ? to - s.top : 0, v ? 0 : to - s.scrollX);
      return 0;
    }
    case WM_MOUSEWHEEL:
      // Turning the wheel forward gives a positive delta and scrolls up: 120 moves by -3 rows,
      // -240 by 6.
      Scroll(hwnd, s, -3 * static_cast<short>(HIWORD(wp)) / 120, 0);  // three rows a notch
      return 0;
    case LVM_GETITEMCOUNT:
      return Count(s);
    case LVM_INSERTITEMW:
      return Insert(hwnd, s, reinterpret_cast<const LVITEMW*>(lp));
    case LVM_SETITEMW:
      return SetItem(hwnd, s, reinterpret_cast<const LVITEMW*>(lp));
    case LVM_GETITEMW:
      return GetItem(hwnd, s, reinterpret_cast<LVITEMW*>(lp));
    case LVM_SETITEMTEXTW: {
      auto* in = reinterpret_cast<const LVITEMW*>(lp);
      if (!in) return FALSE;
      LVITEMW item = *in;
      // The caller need not fill in the mask, and the other fields of its structure are ignored
      // because the copy asks for the text alone.
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(wp);
      return SetItem(hwnd, s, &item);
    }
    case LVM_GETITEMTEXTW: {
      auto* out = reinterpret_cast<LVITEMW*>(lp);
      if (!out || !Valid(s, static_cast<int>(wp)) || !out->pszText || out->cchTextMax <= 0) return 0;
      const std::u16string text = TextOf(hwnd, s, static_cast<int>(wp), out->iSubItem);
      const size_t n = std::min<size_t>(text.size(), out->cchTextMax - 1);
      std::copy_n(text.data(), n, out->pszText);
      out->pszText[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case LVM_SETITEMSTATE: {
      auto* in = reinterpret_cast<const LVITEMW*>(lp);
      const int i = static_cast<int>(wp);
      if (!in) return FALSE;
      // An index of -1 applies the state to all items, each with its own notifications.
      if (i == -1) {
        for (int k = 0; k < Count(s); ++k) SetState(hwnd, s, k, in->state, in->stateMask);
        return TRUE;
      }
      if (!Valid(s, i)) return FALSE;
      SetState(hwnd, s, i, in->state, in->stateMask);
      // Selecting an item by message also makes it the start for a following Shift click.
      if ((in->state & in->stateMask & LVIS_SELECTED)) s.mark = i;
      return TRUE;
    }
    case LVM_GETITEMSTATE:
      return Valid(s, static_cast<int>(wp)) ? s.items[wp].state & static_cast<UINT>(lp) : 0;
    case LVM_DELETEITEM:
      return Delete(hwnd, s, static_cast<int>(wp));
    case LVM_DELETEALLITEMS:
      return DeleteAll(hwnd, s);
    case LVM_GETNEXTITEM:
      return NextItem(s, static_cast<int>(wp), LOWORD(lp));
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(s.items.begin(), s.items.end(), [](const Item& i) { return i.state & LVIS_SELECTED; });
    case LVM_GETSELECTIONMARK:
      return s.mark;
    case LVM_SETSELECTIONMARK: {
      const int old = s.mark;
      s.mark = static_cast<int>(lp);
      return old;
    }
    case LVM_FINDITEMW:
      return Find(hwnd, s, static_cast<int>(wp), reinterpret_cast<const LVFINDINFOW*>(lp));
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
      auto* h = reinterpret_cast<LVHITTESTINFO*>(lp);
      return h ? HitTest(hwnd, s, h, msg == LVM_SUBITEMHITTEST) : -1;
    }
    case LVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      const int i = static_cast<int>(wp);
      if (!r || !Valid(s, i)) return FALSE;
      const Parts p = PartsOf(hwnd, s, i);
      // On entry r->left holds the code of the wanted part, so it must be read before the
      // rectangle is written over it.
      switch (r->left) {
        case LVIR_BOUNDS: *r = p.bounds; break;
        case LVIR_ICON: *r = p.icon; break;
        case LVIR_LABEL: *r = p.label; break;
        case LVIR_SELECTBOUNDS: *r = {p.icon.left, p.bounds.top, p.label.right, p.bounds.bottom}; break;
        default: return FALSE;
      }
      return TRUE;
    }
    case LVM_GETSUBITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      const int i = static_cast<int>(wp);
      if (!r || !Valid(s, i) || !Report(hwnd)) return FALSE;
      // The caller passes the subitem in top and the wanted part in left; both are read before the
      // result overwrites them.
      const int sub = r->top;
      const Parts p = PartsOf(hwnd, s, i);
      if (sub == 0) {
        *r = r->left == LVIR_ICON ? p.icon : r->left == LVIR_LABEL ? p.label : p.bounds;
        return TRUE;
      }
      // Searched by subItem because a column's position need not equal the subitem it shows. The
      // first column that shows it wins.
      for (int c = 0; c < static_cast<int>(s.columns.size()); ++c)
        if (s.columns[c].subItem == sub) {
          const int left = p.bounds.left + ColumnLeft(s, c);
          *r = {left, p.bounds.top, left + s.columns[c].cx, p.bounds.bottom};
          return TRUE;
        }
      return FALSE;
    }
    case LVM_ENSUREVISIBLE:
      if (!Valid(s, static_cast<int>(wp))) return FALSE;
      EnsureVisible(hwnd, s, static_cast<int>(wp));
      return TRUE;
    case LVM_SCROLL:
      // In the report view dy is in pixels, taken in whole rows.
      Scroll(hwnd, s, static_cast<int>(lp) / RowHeight(hwnd, s), static_cast<int>(wp));
      return TRUE;
    case LVM_GETTOPINDEX:
      return s.top;
    case LVM_GETCOUNTPERPAGE:
      return PerPage(hwnd, s);
    case LVM_REDRAWITEMS:
    case LVM_UPDATE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case LVM_APPROXIMATEVIEWRECT: {
      const int n = static_cast<int>(wp) < 0 ? Count(s) : static_cast<int>(wp);
      const int w = Report(hwnd) ? TotalWidth(hwnd, s) : (LOWORD(lp) == 0xFFFF ? TotalWidth(hwnd, s) : LOWORD(lp));
      const int hh = Report(hwnd) && !(StyleOf(hwnd) & LVS_NOCOLUMNHEADER) && s.header
                         ? [&] {
                             // The header is asked how high it would be in a made-up area, so the
                             // answer does not depend on its present size or on whether it shows.
                             RECT r{0, 0, 1000, 1000};
                             WINDOWPOS pos{};
                             HDLAYOUT l{&r, &pos};
                             SendMessageW(s.header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&l));
                             return pos.cy;
                           }()
                         : 0;
      return MAKELONG(w, hh + n * RowHeight(hwnd, s));
    }
    case LVM_INSERTCOLUMNW: {
      Column c;
      // The index asked for is the default subitem; LVCF_SUBITEM in the mask replaces it. It is
      // taken before the position is limited to the end of the list.
      c.subItem = static_cast<int>(wp);
      if (!ReadColumn(reinterpret_cast<const LVCOLUMNW*>(lp), &c)) return -1;
      const int at = std::clamp(static_cast<int>(wp), 0, static_cast<int>(s.columns.size()));
      // The column goes in before the header is told, since SyncHeaderItem reads it from here.
      s.columns.insert(s.columns.begin() + at, c);
      SyncHeaderItem(s, at, true);
      Layout(hwnd, s);
      return at;
    }
    case LVM_SETCOLUMNW: {
      const int i = static_cast<int>(wp);
      if (i < 0 || i >= static_cast<int>(s.columns.size())) return FALSE;
      ReadColumn(reinterpret_cast<const LVCOLUMNW*>(lp), &s.columns[i]);
      SyncHeaderItem(s, i, false);
      Layout(hwnd, s);
      return TRUE;
    }
    case LVM_GETCOLUMNW: {
      const int i = static_cast<int>(wp);
      auto* out = reinterpret_cast<LVCOLUMNW*>(lp);
      if (i < 0 || i >= static_cast<int>(s.columns.size()) || !out) return FALSE;
      const Column& c = s.columns[i];
      if (out->mask & LVCF_FMT) out->fmt = c.fmt;
      if (out->mask & LVCF_WIDTH) out->cx = c.cx;
      if (out->mask & LVCF_SUBITEM) out->iSubItem = c.subItem;
      if (out->mask & LVCF_IMAGE) out->iImage = c.image;
      if (out->mask & LVCF_ORDER) out->iOrder = i;
      if ((out->mask & LVCF_TEXT) && out->pszText && out->cchTextMax > 0) {
        const size_t n = std::min<size_t>(c.text.size(), out->cchTextMax - 1);
        std::copy_n(c.text.data(), n, out->pszText);
        out->pszText[n] = 0;
      }
      return TRUE;
    }
    case LVM_DELETECOLUMN: {
      const int i = static_cast<int>(wp);
      if (i < 0 || i >= static_cast<int>(s.columns.size())) return FALSE;
      // Only the column goes. The items keep the texts of its subitem, and a new column with the
      // same subItem shows them again.
      s.columns.erase(s.columns.begin() + i);
      if (s.header) SendMessageW(s.header, HDM_DELETEITEM, i, 0);
      Layout(hwnd, s);
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: {
      const int i = static_cast<int>(wp);
      return i >= 0 && i < static_cast<int>(s.columns.size()) ? s.columns[i].cx : 0;
    }
    case LVM_SETCOLUMNWIDTH:
      // Read as a signed 16-bit value, so that the negative LVSCW_AUTOSIZE codes survive.
      return SetColumnWidth(hwnd, s, static_cast<int>(wp), static_cast<short>(LOWORD(lp)));
    case LVM_GETHEADER:
      return reinterpret_cast<LRESULT>(s.header);
    case LVM_GETSTRINGWIDTHW:
      return lp ? TextWidth(hwnd, s, reinterpret_cast<LPCWSTR>(lp)) : 0;
    case LVM_SORTITEMS:
    case LVM_SORTITEMSEX:
      if (OwnerData(hwnd)) return FALSE;  // the parent orders its own items
      return Sort(hwnd, s, reinterpret_cast<PFNLVCOMPARE>(lp), static_cast<LPARAM>(wp), msg == LVM_SORTITEMSEX);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const DWORD old = s.exStyle;
      // A mask of 0 means that all bits are replaced; otherwise bits outside the mask keep their
      // value.
      const DWORD mask = wp ? static_cast<DWORD>(wp) : 0xFFFFFFFFu;
      s.exStyle = (s.exStyle & ~mask) | (static_cast<DWORD>(lp) & mask);
      // When check boxes are switched on, items without a state image become unchecked and so get
      // a box to draw. The bits are written directly, with no notification to the parent.
      if ((s.exStyle & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES))
        for (Item& item : s.items)
          if (!(item.state & LVIS_STATEIMAGEMASK)) item.state |= INDEXTOSTATEIMAGEMASK(1);
      Layout(hwnd, s);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return s.exStyle;
    case LVM_SETIMAGELIST: {
      if (wp > LVSIL_STATE) return 0;
      HIMAGELIST old = s.images[wp];
      // The list now holds the new image list and destroys it at its end unless
      // LVS_SHAREIMAGELISTS is set. The previous one is handed back and not destroyed here.
      s.images[wp] = reinterpret_cast<HIMAGELIST>(lp);
      Layout(hwnd, s);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST:
      return wp <= LVSIL_STATE ? reinterpret_cast<LRESULT>(s.images[wp]) : 0;
    case LVM_SETBKCOLOR:
    case LVM_SETTEXTCOLOR:
    case LVM_SETTEXTBKCOLOR:
      (msg == LVM_SETBKCOLOR ? s.back : msg == LVM_SETTEXTCOLOR ? s.text : s.textBack) = static_cast<COLORREF>(lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case LVM_GETBKCOLOR:
      return Back(s);
    case LVM_GETTEXTCOLOR:
      return s.text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : s.text;
    case LVM_GETTEXTBKCOLOR:
      return s.textBack == CLR_DEFAULT ? Back(s) : s.textBack;
    case LVM_SETITEMCOUNT: {
      if (!OwnerData(hwnd)) {
        // For an ordinary list the count is a hint to reserve memory, limited to 100000 items; no
        // items are added.
        s.items.reserve(static_cast<size_t>(std::clamp<WPARAM>(wp, 0, 100000)));
        return TRUE;
      }
      // The items are the parent's; the list keeps only their selection and focus.
      const size_t n = static_cast<size_t>(std::min<WPARAM>(wp, 0x7FFFFFFF));
      EndEdit(hwnd, s, false);
      // New entries are marked so that text and image both come from the parent. Entries that
      // remain keep their selection and focus when the count changes.
      Item blank;
      blank.cells.resize(1);
      blank.cells[0].callback = true;
      blank.image = I_IMAGECALLBACK;
      s.items.resize(n, blank);
      if (s.mark >= Count(s)) s.mark = -1;
      if (!(lp & LVSICF_NOSCROLL)) s.top = std::clamp(s.top, 0, std::max(0, Count(s) - PerPage(hwnd, s)));
      UpdateScrollBars(hwnd, s);
      if (!(lp & LVSICF_NOINVALIDATEALL)) InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case LVM_EDITLABELW:
      if (static_cast<int>(wp) == -1) {
        EndEdit(hwnd, s, false);
        return 0;
      }
      return reinterpret_cast<LRESULT>(EditLabel(hwnd, s, static_cast<int>(wp)));
    case LVM_GETEDITCONTROL:
      return reinterpret_cast<LRESULT>(s.edit);
    case LVM_CANCELEDITLABEL:
      EndEdit(hwnd, s, false);
      return 0;
    case LVM_GETVIEW:
      return View(hwnd);
    case LVM_SETVIEW:
      if (wp > LV_VIEW_LIST) return -1;
      // The LV_VIEW_ numbers up to LV_VIEW_LIST equal the LVS_ type bits, so the value goes into
      // the style unchanged.
      SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>((StyleOf(hwnd) & ~LVS_TYPEMASK) | wp));
      Layout(hwnd, s);
      return 1;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

// CS_DBLCLKS is needed for the double-click messages that Message turns into NM_DBLCLK and item
// activation; without it Windows sends a second button press instead.
void RegisterListView() {
  RegisterControl(WC_LISTVIEWW, ControlProc<ListState, Paint, Message, DLGC_WANTARROWS | DLGC_WANTCHARS, true>,
                  CS_DBLCLKS);
}

}  // namespace qvplat::comctl
