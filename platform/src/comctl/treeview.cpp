// The tree view: items under items, drawn with the classic dotted lines and
// plus/minus boxes, one chosen item (the caret). A change of the chosen
// item asks the parent (TVN_SELCHANGING) and tells it (TVN_SELCHANGED);
// expanding asks and tells likewise (TVN_ITEMEXPANDING/-ED).
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "comctl/comctl.h"
#include "comctl/control.h"
#include "windows.h"

// Holds a tree of items and shows it as a flat list of rows. An HTREEITEM is the address of an
// item, and the set of live items decides whether a handle from outside may be followed. Rows
// flattens the expanded part of the tree, and painting, hit testing, scrolling and keyboard moves
// all work on indexes into that list. User input goes through Select and Expand, which ask the
// parent before changing state and tell it afterwards. Delete takes items out of the tree, the
// live set and the caret together, and these three must stay in step.
struct _TREEITEM {
  std::u16string text;
  // TVIS_ flags in the low bits, with the state image number in bits 12 to 15.
  UINT state = 0;
  // The field children is the program's word that the item has some, so a button can be drawn
  // before any are inserted; kids holds the real ones.
  int image = 0, selectedImage = 0, children = 0;
  LPARAM param = 0;
  // Top items point to the invisible root, and the root itself has null, which ends walks up the
  // tree.
  _TREEITEM* parent = nullptr;
  // In display order; first and last place here also decide how the dotted lines are drawn.
  std::vector<_TREEITEM*> kids;
};

namespace qvplat::comctl {
namespace {

struct TreeState : ControlBase {
  _TREEITEM root;  // the invisible root; its kids are the top items
  // The items inserted and not yet deleted, without the root. This set owns them; the kids lists
  // only point.
  std::set<_TREEITEM*> live;
  // The item that carries TVIS_SELECTED, or null. Select changes both together.
  _TREEITEM* caret = nullptr;
  // An index into Rows, not a pixel offset, so folding or deleting items above changes which item
  // it means.
  int top = 0;  // the first row shown
  int indent = 19;
  // Borrowed handles: the destructor leaves the lists alone, and replacing one hands the old one
  // back.
  HIMAGELIST images = nullptr, stateImages = nullptr;  // TVSIL_NORMAL, TVSIL_STATE
  // The invalid colour means that the program chose none, and the system's window colours are used
  // when painting.
  COLORREF back = CLR_INVALID_COLOR, text = CLR_INVALID_COLOR;
  static constexpr COLORREF CLR_INVALID_COLOR = 0xFFFFFFFF;
  ~TreeState() override {
    for (_TREEITEM* t : live) delete t;
  }
};


// Looks the address up without following it, so a stale or made-up handle can be tested. Handles
// in messages must pass here before they are used.
bool Valid(TreeState& s, HTREEITEM h) { return h && s.live.count(h); }

DWORD Style(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

SIZE ImageSize(HIMAGELIST list) {
  int cx = 0, cy = 0;
  if (!list || !ImageList_GetIconSize(list, &cx, &cy)) return {0, 0};
  return {cx, cy};
}

int RowHeight(HWND hwnd, TreeState& s) {
  HDC hdc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(hdc, FontOf(s));
  TEXTMETRICW tm;
  GetTextMetricsW(hdc, &tm);
  SelectObject(hdc, old);
  ReleaseDC(hwnd, hdc);
  // A row is as tall as its text or its pictures, whichever is taller.
  const int images = std::max(ImageSize(s.images).cy, ImageSize(s.stateImages).cy);
  // At least 16 pixels, and the font's height plus 3: a 16 pixel font gives 19, and a 32 pixel
  // image list raises that to 32.
  return std::max({16, static_cast<int>(tm.tmHeight) + 3, images});
}

// What comes before an item's text: its state image (a check box under
// TVS_CHECKBOXES without a state list of the program's), then its image.
int StateWidth(HWND hwnd, const TreeState& s) {
  if (s.stateImages) return ImageSize(s.stateImages).cx;
  return (GetWindowLongW(hwnd, GWL_STYLE) & TVS_CHECKBOXES) ? 16 : 0;
}
// The 3 is the gap between picture and text.
int ImageWidth(const TreeState& s) { return s.images ? ImageSize(s.images).cx + 3 : 0; }

// The items a person sees, top to bottom, with their depth.
void Visible(_TREEITEM* parent, int depth, std::vector<std::pair<_TREEITEM*, int>>* out) {
  for (_TREEITEM* k : parent->kids) {
    out->push_back({k, depth});
    // A closed item's kids are passed over whole, even those that are themselves marked expanded;
    // that mark takes effect again when the item opens.
    if (k->state & TVIS_EXPANDED) Visible(k, depth + 1, out);
  }
}

// Built afresh on each call, so nothing has to be kept up to date when the tree changes. The
// result is a snapshot: a call that can reach the parent may delete items that it still lists.
std::vector<std::pair<_TREEITEM*, int>> Rows(TreeState& s) {
  std::vector<std::pair<_TREEITEM*, int>> rows;
  Visible(&s.root, 0, &rows);
  return rows;
}

// True on a promise alone, so an item whose kids are made on demand can be opened.
bool HasChildren(const _TREEITEM* t) { return !t->kids.empty() || t->children > 0; }

void Fill(const _TREEITEM* t, TVITEMW* out) {
  out->hItem = const_cast<_TREEITEM*>(t);
  if (out->mask & TVIF_TEXT && out->pszText && out->cchTextMax > 0) {
    // Long text is cut to leave room for the terminator: a buffer of 4 gets three characters and a
    // zero.
    const size_t n = std::min<size_t>(t->text.size(), out->cchTextMax - 1);
    std::copy_n(t->text.data(), n, out->pszText);
    out->pszText[n] = 0;
  }
  // With no state mask given, the low 16 bits are returned. NotifyTree relies on this, as it sets
  // no mask.
  if (out->mask & TVIF_STATE) out->state = t->state & (out->stateMask ? out->stateMask : 0xFFFF);
  if (out->mask & TVIF_IMAGE) out->iImage = t->image;
  if (out->mask & TVIF_SELECTEDIMAGE) out->iSelectedImage = t->selectedImage;
  if (out->mask & TVIF_CHILDREN) out->cChildren = HasChildren(t) ? 1 : 0;
  if (out->mask & TVIF_PARAM) out->lParam = t->param;
}

void Take(_TREEITEM* t, const TVITEMW& in) {
  // A pointer of -1 is the mark for text supplied on request, not an address, so it must not be
  // read; it is stored as no text.
  if (in.mask & TVIF_TEXT) t->text = in.pszText && in.pszText != reinterpret_cast<LPWSTR>(-1) ? in.pszText : u"";
  // Only bits in the mask change: state 0x0020 with mask 0xF000 and new state 0x2000 becomes
  // 0x2020.
  if (in.mask & TVIF_STATE) t->state = (t->state & ~in.stateMask) | (in.state & in.stateMask);
  if (in.mask & TVIF_IMAGE) t->image = in.iImage;
  if (in.mask & TVIF_SELECTEDIMAGE) t->selectedImage = in.iSelectedImage;
  if (in.mask & TVIF_CHILDREN) t->children = in.cChildren;
  if (in.mask & TVIF_PARAM) t->param = in.lParam;
}

// The parent's answer is passed back, and for the codes that ask, nonzero means refusal. A null
// item leaves its half of the structure zero apart from the mask. Text is not filled in.
LRESULT NotifyTree(HWND hwnd, UINT code, UINT action, _TREEITEM* oldItem, _TREEITEM* newItem) {
  NMTREEVIEWW nm{};
  nm.action = action;
  nm.itemOld.mask = nm.itemNew.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
  if (oldItem) Fill(oldItem, &nm.itemOld);
  if (newItem) Fill(newItem, &nm.itemNew);
  return NotifyParent(hwnd, &nm.hdr, code);
}

void EnsureVisible(HWND hwnd, TreeState& s, _TREEITEM* t) {
  // Ancestors must be opened before Rows is called, or the item would not be in the list. They
  // open without notifying the parent. The caller repaints.
  for (_TREEITEM* p = t->parent; p && p != &s.root; p = p->parent) p->state |= TVIS_EXPANDED;
  std::vector<std::pair<_TREEITEM*, int>> rows = Rows(s);
  RECT client;
  GetClientRect(hwnd, &client);
  // Whole rows only, and at least 1 so that a very low window still gets a usable top.
  const int shown = std::max(1, static_cast<int>(client.bottom / RowHeight(hwnd, s)));
  for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    if (rows[i].first == t) {
      // Scrolls as little as needed. With 10 rows shown from row 0, item 12 gives a top of 12 - 10
      // + 1 = 3, which makes it the last row; an item above the top becomes the first.
      if (i < s.top) s.top = i;
      else if (i >= s.top + shown) s.top = i - shown + 1;
    }
}

// Makes t the caret, or clears it when t is null. Returns false only when the parent refuses;
// choosing the present caret succeeds with no notification.
bool Select(HWND hwnd, TreeState& s, _TREEITEM* t, UINT action) {
  if (t == s.caret) return true;
  if (NotifyTree(hwnd, TVN_SELCHANGINGW, action, s.caret, t)) return false;
  // Read again after the question, since the parent's handler may have deleted the old caret, and
  // Delete then sets it to null.
  _TREEITEM* old = s.caret;
  if (old && Valid(s, old)) old->state &= ~TVIS_SELECTED;
  s.caret = t;
  if (t) {
    t->state |= TVIS_SELECTED;
    EnsureVisible(hwnd, s, t);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
  NotifyTree(hwnd, TVN_SELCHANGEDW, action, old, t);
  return true;
}

bool Expand(HWND hwnd, TreeState& s, _TREEITEM* t, UINT code) {
  // The low two bits hold the action; modifier flags above them are dropped.
  code &= 0x3;
  const bool open = (t->state & TVIS_EXPANDED) != 0;
  const bool want = code == TVE_TOGGLE ? !open : code == TVE_EXPAND;
  // Nothing to do counts as success if the item is already as wanted, and as failure if it has no
  // children to show.
  if (want == open || !HasChildren(t)) return want == open;
  if (NotifyTree(hwnd, TVN_ITEMEXPANDINGW, want ? TVE_EXPAND : TVE_COLLAPSE, nullptr, t)) return false;
  // An item that promised children and still has none once asked stays
  // closed, not expanded once: its children may come later, and the next
  // expanding asks again.
  if (want && t->kids.empty()) return false;
  // The once flag outlives folding. TVM_EXPAND reads it to decide whether the parent still has to
  // be asked.
  if (want) t->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
  else t->state &= ~TVIS_EXPANDED;
  // Folding away the chosen item chooses the folded one.
  if (!want && s.caret)
    for (_TREEITEM* p = s.caret->parent; p; p = p->parent)
      if (p == t) {
        // Choosing t does not undo the fold: EnsureVisible opens the ancestors of t, not t itself.
        Select(hwnd, s, t, TVC_UNKNOWN);
        break;
      }
  InvalidateRect(hwnd, nullptr, TRUE);
  NotifyTree(hwnd, TVN_ITEMEXPANDEDW, want ? TVE_EXPAND : TVE_COLLAPSE, nullptr, t);
  return true;
}

// Removes t with everything below it, deepest first. Each inner call takes its item out of the
// kids list, which is what ends the loop above. For the root only the contents go.
void Delete(HWND hwnd, TreeState& s, _TREEITEM* t) {
  while (!t->kids.empty()) Delete(hwnd, s, t->kids.front());
  if (t == &s.root) return;
  // Sent while the item is still linked and allocated, so the parent can free what the item's
  // param refers to.
  NotifyTree(hwnd, TVN_DELETEITEMW, 0, t, nullptr);
  auto& sib = t->parent->kids;
  sib.erase(std::find(sib.begin(), sib.end(), t));
  // The caret is dropped without TVN_SELCHANGED, and no neighbour is chosen in its place.
  if (s.caret == t) s.caret = nullptr;
  s.live.erase(t);
  delete t;
}

// Reports shown as false, with an empty rectangle, when the item lies under a closed one. An item
// merely scrolled out of view still counts as shown, and its y is then negative or beyond the
// client area.
RECT ItemRect(HWND hwnd, TreeState& s, _TREEITEM* t, bool textOnly, bool* shown) {
  std::vector<std::pair<_TREEITEM*, int>> rows = Rows(s);
  const int h = RowHeight(hwnd, s);
  RECT client;
  GetClientRect(hwnd, &client);
  *shown = false;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    if (rows[i].first != t) continue;
    *shown = true;
    const int y = (i - s.top) * h;
    if (!textOnly) return {0, y, client.right, y + h};
    const bool atRoot = (Style(hwnd) & (TVS_LINESATROOT)) != 0;
    // Lines at the root add one column on the left. At depth 1 with that style and an indent of
    // 19, x is 2 * 19 + 3 = 41; check boxes without images then put the text at 57.
    const int x = (rows[i].second + (atRoot ? 1 : 0)) * s.indent + 3;
    HDC hdc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(hdc, FontOf(s));
    SIZE sz{};
    GetTextExtentPoint32W(hdc, t->text.c_str(), static_cast<int>(t->text.size()), &sz);
    SelectObject(hdc, old);
    ReleaseDC(hwnd, hdc);
    const int lead = StateWidth(hwnd, s) + ImageWidth(s);
    return {x + lead, y, x + lead + sz.cx + 4, y + h};
  }
  return {};
}

void Paint(HWND hwnd, TreeState& s, HDC hdc) {
  RECT client;
  GetClientRect(hwnd, &client);
  const bool enabled = IsWindowEnabled(hwnd);
  HBRUSH back = CreateSolidBrush(s.back != TreeState::CLR_INVALID_COLOR ? s.back : GetSysColor(COLOR_WINDOW));
  FillRect(hdc, &client, back);
  DeleteObject(back);
  HGDIOBJ oldFont = SelectObject(hdc, FontOf(s));
  SetBkMode(hdc, TRANSPARENT);
  const DWORD style = Style(hwnd);
  const int h = RowHeight(hwnd, s);
  std::vector<std::pair<_TREEITEM*, int>> rows = Rows(s);
  HPEN dots = CreatePen(PS_DOT, 1, GetSysColor(COLOR_GRAYTEXT));
  HPEN box = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_GRAYTEXT));
  HPEN ink = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
  const bool atRoot = (style & TVS_LINESATROOT) != 0;
  const bool focused = GetFocus() == hwnd;
  // Custom draw: the parent is asked per item only when it asks for that at the start.
  NMTVCUSTOMDRAW cd{};
  cd.nmcd.hdc = hdc;
  cd.nmcd.rc = client;
  // One structure serves all stages, so what the parent writes into it in one stage is still there
  // in the next unless it is set again.
  auto ask = [&](DWORD stage) {
    cd.nmcd.dwDrawStage = stage;
    return NotifyParent(hwnd, &cd.nmcd.hdr, NM_CUSTOMDRAW);
  };
  const LRESULT wants = ask(CDDS_PREPAINT);
  // A parent that skips the default drawing gets the background but no items; the stage after
  // painting is still reported if it asked for it.
  for (int i = s.top; i < static_cast<int>(rows.size()) && !(wants & CDRF_SKIPDEFAULT); ++i) {
    const int y = (i - s.top) * h;
    if (y > client.bottom) break;
    _TREEITEM* t = rows[i].first;
    const int level = rows[i].second + (atRoot ? 1 : 0);
    LRESULT itemAnswer = CDRF_DODEFAULT;
    COLORREF customText = CLR_DEFAULT, customBack = CLR_DEFAULT;
    if (wants & CDRF_NOTIFYITEMDRAW) {
      cd.nmcd.rc = {0, y, client.right, y + h};
      cd.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(t);
      cd.nmcd.lItemlParam = t->param;
      cd.nmcd.uItemState = (t == s.caret ? CDIS_SELECTED : 0) | (t == s.caret && focused ? CDIS_FOCUS : 0);
      cd.iLevel = rows[i].second;
      cd.clrText = s.text != TreeState::CLR_INVALID_COLOR ? s.text : GetSysColor(COLOR_WINDOWTEXT);
      cd.clrTextBk = s.back != TreeState::CLR_INVALID_COLOR ? s.back : GetSysColor(COLOR_WINDOW);
      // Kept for comparison after the call: only a colour the parent changed counts as custom, and
      // an untouched one follows the normal rules.
      const COLORREF givenText = cd.clrText, givenBack = cd.clrTextBk;
      itemAnswer = ask(CDDS_ITEMPREPAINT);
      if (itemAnswer & CDRF_SKIPDEFAULT) continue;
      if (cd.clrText != givenText) customText = cd.clrText;
      if (cd.clrTextBk != givenBack) customBack = cd.clrTextBk;
      // A font the parent selected for the previous item would otherwise carry over to this one.
      if (!(itemAnswer & CDRF_NEWFONT)) SelectObject(hdc, FontOf(s));
    }
    // The middle of the column just left of the item's pictures and text: at level 1 with an
    // indent of 19, 0 + 9 + 3 = 12. Level 0 has no such column, so lines and buttons are left out
    // there.
    const int cx = (level - 1) * s.indent + s.indent / 2 + 3, cy = y + h / 2;
    if ((style & TVS_HASLINES) && level > 0) {
      HGDIOBJ old = SelectObject(hdc, dots);
      MoveToEx(hdc, cx, cy, nullptr);
      LineTo(hdc, cx + s.indent / 2, cy);
      // Up to the item above, down to the next sibling.
      MoveToEx(hdc, cx, t == t->parent->kids.front() && t->parent == &s.root ? cy : y, nullptr);
      // The last sibling's line stops at its own middle; for others it runs on to the next row.
      LineTo(hdc, cx, t == t->parent->kids.back() ? cy : y + h);
      // The lines of the ancestors that have siblings below.
      int ax = cx - s.indent;
      // Each step goes one ancestor up and one column left. At level 3 with an indent of 19, cx is
      // 50 and the ancestors' lines are at 31 and 12. Without lines at the root the top item's
      // column falls below zero, which ends the loop.
      for (_TREEITEM* p = t->parent; p != &s.root && ax > 0; p = p->parent, ax -= s.indent)
        if (p != p->parent->kids.back()) {
          MoveToEx(hdc, ax, y, nullptr);
          LineTo(hdc, ax, y + h);
        }
      SelectObject(hdc, old);
    }
    if ((style & TVS_HASBUTTONS) && HasChildren(t) && level > 0) {
      RECT b{cx - 4, cy - 4, cx + 5, cy + 5};
      // Covers the dotted lines that would otherwise show through the box.
      FillRect(hdc, &b, GetSysColorBrush(COLOR_WINDOW));
      HGDIOBJ old = SelectObject(hdc, box);
      MoveToEx(hdc, b.left, b.top, nullptr);
      LineTo(hdc, b.right - 1, b.top);
      LineTo(hdc, b.right - 1, b.bottom - 1);
      LineTo(hdc, b.left, b.bottom - 1);
      LineTo(hdc, b.left, b.top);
      SelectObject(hdc, ink);
      MoveToEx(hdc, cx - 2, cy, nullptr);
      LineTo(hdc, cx + 3, cy);
      // The horizontal stroke alone is the minus; a closed item gets the vertical one too, which
      // makes the plus.
      if (!(t->state & TVIS_EXPANDED)) {
        MoveToEx(hdc, cx, cy - 2, nullptr);
        LineTo(hdc, cx, cy + 3);
      }
      // Here old is the pen from before the box, so this one call also takes out the ink pen.
      SelectObject(hdc, old);
    }
    bool shown = false;
    RECT text = ItemRect(hwnd, s, t, true, &shown);
    // Pictures are placed leftwards from the text, in the same way as in HitTest; the two must
    // change together.
    const int imageLeft = text.left - ImageWidth(s), stateLeft = imageLeft - StateWidth(hwnd, s);
    const UINT stateImage = (t->state & TVIS_STATEIMAGEMASK) >> 12;
    if (s.stateImages) {
      // State image n is image n of the state list; 0 draws none.
      if (stateImage > 0)
        ImageList_Draw(s.stateImages, static_cast<int>(stateImage), hdc, stateLeft, cy - ImageSize(s.stateImages).cy / 2,
                       ILD_TRANSPARENT);
    } else if (style & TVS_CHECKBOXES) {
      RECT c{stateLeft + 1, cy - 6, stateLeft + 14, cy + 7};
      // State image 2 is the ticked box; 1, and 0 for an item never touched, draw an empty one.
      DrawFrameControl(hdc, &c, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (stateImage == 2 ? DFCS_CHECKED : 0));
    }
    if (s.images) {
      // The selected item shows its selected image; the overlay comes from the state.
      int index = t == s.caret ? t->selectedImage : t->image;
      if (index == I_IMAGECALLBACK) {
        NMTVDISPINFOW di{};
        di.item.mask = t == s.caret ? TVIF_SELECTEDIMAGE : TVIF_IMAGE;
        di.item.hItem = t;
        di.item.state = t->state;
        di.item.lParam = t->param;
        // The answer is not stored, so the parent is asked at each painting. The structure starts
        // zeroed, so a parent that does nothing gets image 0.
        NotifyParent(hwnd, &di.hdr, TVN_GETDISPINFOW);
        index = t == s.caret ? di.item.iSelectedImage : di.item.iImage;
      }
      if (index >= 0)
        ImageList_Draw(s.images, index, hdc, imageLeft, cy - ImageSize(s.images).cy / 2,
                       ILD_TRANSPARENT | (t->state & TVIS_OVERLAYMASK));
    }
    // Without focus the caret is marked only under TVS_SHOWSELALWAYS, and then in the button
    // colour. A marked item ignores custom colours.
    const bool chosen = t == s.caret && (focused || (style & TVS_SHOWSELALWAYS));
    if (chosen) {
      FillRect(hdc, &text, GetSysColorBrush(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
      SetTextColor(hdc, GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    } else {
      if (customBack != CLR_DEFAULT) {
        HBRUSH b = CreateSolidBrush(customBack);
        FillRect(hdc, &text, b);
        DeleteObject(b);
      }
      // Disabled comes first, so grey wins over both the parent's colour and the control's own.
      SetTextColor(hdc, !enabled                     ? GetSysColor(COLOR_GRAYTEXT)
                        : customText != CLR_DEFAULT ? customText
                        : (s.text != TreeState::CLR_INVALID_COLOR ? s.text : GetSysColor(COLOR_WINDOWTEXT)));
    }
    RECT inner = text;
    inner.left += 2;
    DrawTextW(hdc, t->text.c_str(), static_cast<int>(t->text.size()), &inner,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (t == s.caret && focused) DrawFocusRect(hdc, &text);
    if (itemAnswer & CDRF_NOTIFYPOSTPAINT) {
      cd.nmcd.rc = {0, y, client.right, y + h};
      ask(CDDS_ITEMPOSTPAINT);
    }
  }
  if (wants & CDRF_NOTIFYPOSTPAINT) {
    cd.nmcd.rc = client;
    ask(CDDS_POSTPAINT);
  }
  DeleteObject(dots);
  DeleteObject(box);
  DeleteObject(ink);
  SelectObject(hdc, oldFont);
}

_TREEITEM* HitTest(HWND hwnd, TreeState& s, POINT p, UINT* flags) {
  std::vector<std::pair<_TREEITEM*, int>> rows = Rows(s);
  const int h = RowHeight(hwnd, s);
  *flags = TVHT_NOWHERE;
  // Division rounds towards zero, so a point just above the window would otherwise count as the
  // first row.
  if (p.y < 0) return nullptr;
  // With a top of 3 and rows 19 high, y = 45 gives 3 + 2 = row 5.
  const int i = s.top + p.y / h;
  if (i >= static_cast<int>(rows.size())) return nullptr;
  _TREEITEM* t = rows[i].first;
  bool shown = false;
  RECT text = ItemRect(hwnd, s, t, true, &shown);
  const bool atRoot = (Style(hwnd) & TVS_LINESATROOT) != 0;
  const int level = rows[i].second + (atRoot ? 1 : 0);
  const int cx = (level - 1) * s.indent + s.indent / 2 + 3;
  const int imageLeft = text.left - ImageWidth(s), stateLeft = imageLeft - StateWidth(hwnd, s);
  // The order matters: label, pictures and button are tried before the indent, which covers all
  // that is left of the text. The button zone reaches 5 pixels to either side of its middle,
  // slightly more than the box drawn, and is reported for items without children too.
  if (p.x >= text.left && p.x < text.right) *flags = TVHT_ONITEMLABEL;
  else if (s.images && p.x >= imageLeft && p.x < text.left) *flags = TVHT_ONITEMICON;
  else if (stateLeft < imageLeft && p.x >= stateLeft && p.x < imageLeft) *flags = TVHT_ONITEMSTATEICON;
  else if (level > 0 && p.x >= cx - 5 && p.x <= cx + 5) *flags = TVHT_ONITEMBUTTON;
  else if (p.x < text.left) *flags = TVHT_ONITEMINDENT;
  else *flags = TVHT_ONITEMRIGHT;
  return t;
}

void ToggleCheck(HWND hwnd, _TREEITEM* t) {
  const UINT image = (t->state & TVIS_STATEIMAGEMASK) >> 12;
  // Ticked (2) becomes unticked (1), and anything else becomes ticked, so an item with no state
  // image yet is ticked by the first toggle. The parent is not notified.
  t->state = (t->state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Answers TVM_GETNEXTITEM and the arrow keys. The codes handled before the Valid test ignore from;
// those after it need a live item. Null means there is none in that direction.
_TREEITEM* Next(TreeState& s, _TREEITEM* from, UINT code) {
  if (code == TVGN_ROOT) return s.root.kids.empty() ? nullptr : s.root.kids.front();
  if (code == TVGN_CARET) return s.caret;
  if (code == TVGN_FIRSTVISIBLE || code == TVGN_LASTVISIBLE) {
    std::vector<std::pair<_TREEITEM*, int>> rows = Rows(s);
    if (rows.empty()) return nullptr;
    // Folding or deleting can leave top beyond the last row, hence the limit. The last visible
    // item is the last row of the expanded tree, not the last one on the screen.
    return code == TVGN_FIRSTVISIBLE ? rows[std::min<size_t>(s.top, rows.size() - 1)].first : rows.back().first;
  }
  if (code == TVGN_DROPHILITE) return nullptr;
  if (!from || !Valid(s, from)) return nullptr;
  switch (code) {
    case TVGN_CHILD: return from->kids.empty() ? nullptr : from->kids.front();
    // The root is internal, so a top item reports no parent.
    case TVGN_PARENT: return from->parent == &s.root ? nullptr : from->parent;
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
      auto& sib = from->parent->kids;
      auto it = std::find(sib.begin(), sib.end(), from);
      if (code == TVGN_NEXT) return it + 1 == sib.end() ? nullptr : *(it + 1);
      return it == sib.begin() ? nullptr : *(it - 1);
    }
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
      std::vector<std::pair<_TREEITEM*, int>> rows = Rows(s);
      for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].first == from) {
          if (code == TVGN_NEXTVISIBLE) return i + 1 < rows.size() ? rows[i + 1].first : nullptr;
          return i > 0 ? rows[i - 1].first : nullptr;
        }
      // Reached when the item lies under a closed one and so has no row.
      return nullptr;
    }
    default:
      return nullptr;
  }
}

LRESULT Message(HWND hwnd, TreeState& state, UINT msg, WPARAM wp, LPARAM lp) {
  TreeState* sp = &state;
  switch (msg) {
    case WM_DESTROY:
      // Done while the window still exists, so the parent gets TVN_DELETEITEM for each item; the
      // destructor frees items without telling anyone.
      Delete(hwnd, *sp, &sp->root);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(hwnd);
      UINT flags = 0;
      _TREEITEM* t = HitTest(hwnd, *sp, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, &flags);
      if (!t) return 0;
      // The button folds or unfolds without choosing the item, and without NM_CLICK.
      if (flags == TVHT_ONITEMBUTTON) {
        Expand(hwnd, *sp, t, TVE_TOGGLE);
        return 0;
      }
      // Clicking the state image ticks a check box; a program's own state images are its to change.
      if (flags == TVHT_ONITEMSTATEICON && (StyleOf(hwnd) & TVS_CHECKBOXES)) {
        ToggleCheck(hwnd, t);
        return 0;
      }
      // A nonzero answer means the parent dealt with the click, and the caret stays put.
      if (NotifyParent(hwnd, msg == WM_LBUTTONDOWN ? NM_CLICK : NM_DBLCLK)) return 0;
      Select(hwnd, *sp, t, TVC_BYMOUSE);
      if (msg == WM_LBUTTONDBLCLK) Expand(hwnd, *sp, t, TVE_TOGGLE);
      return 0;
    }
    case WM_RBUTTONDOWN:
      return 0;
    case WM_RBUTTONUP:
      if (!NotifyParent(hwnd, NM_RCLICK)) {
        POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        // WM_CONTEXTMENU carries screen coordinates, while the mouse message came in client ones.
        ClientToScreen(hwnd, &p);
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(p.x, p.y));
      }
      return 0;
    case WM_KEYDOWN: {
      NMTVKEYDOWN nm{};
      nm.wVKey = static_cast<WORD>(wp);
      NotifyParent(hwnd, &nm.hdr, TVN_KEYDOWN);
      // Caret and rows are read after TVN_KEYDOWN, because its handler may change the tree.
      _TREEITEM* c = sp->caret;
      std::vector<std::pair<_TREEITEM*, int>> rows = Rows(*sp);
      if (rows.empty()) return 0;
      // With nothing chosen, whatever key is pressed first chooses the top row and does nothing
      // else.
      if (!c) {
        Select(hwnd, *sp, rows.front().first, TVC_BYKEYBOARD);
        return 0;
      }
      switch (wp) {
        case VK_DOWN:
          if (_TREEITEM* n = Next(*sp, c, TVGN_NEXTVISIBLE)) Select(hwnd, *sp, n, TVC_BYKEYBOARD);
          break;
        case VK_UP:
          if (_TREEITEM* n = Next(*sp, c, TVGN_PREVIOUSVISIBLE)) Select(hwnd, *sp, n, TVC_BYKEYBOARD);
          break;
        case VK_HOME: Select(hwnd, *sp, rows.front().first, TVC_BYKEYBOARD); break;
        case VK_END: Select(hwnd, *sp, rows.back().first, TVC_BYKEYBOARD); break;
        case VK_RIGHT:
          // The first press opens the item and the next goes to its first child. VK_LEFT mirrors
          // this: it closes, then goes to the parent.
          if (HasChildren(c) && !(c->state & TVIS_EXPANDED)) Expand(hwnd, *sp, c, TVE_EXPAND);
          else if (!c->kids.empty()) Select(hwnd, *sp, c->kids.front(), TVC_BYKEYBOARD);
          break;
        case VK_LEFT:
          if (c->state & TVIS_EXPANDED) Expand(hwnd, *sp, c, TVE_COLLAPSE);
          else if (c->parent != &sp->root) Select(hwnd, *sp, c->parent, TVC_BYKEYBOARD);
          break;
        case VK_ADD: Expand(hwnd, *sp, c, TVE_EXPAND); break;
        case VK_SUBTRACT: Expand(hwnd, *sp, c, TVE_COLLAPSE); break;
        case VK_SPACE:
          if (Style(hwnd) & TVS_CHECKBOXES) ToggleCheck(hwnd, c);
          break;
        case VK_RETURN: NotifyParent(hwnd, NM_RETURN); break;
        default: break;
      }
      return 0;
    }
    case WM_MOUSEWHEEL: {
      const int n = static_cast<int>(Rows(*sp).size());
      // One wheel notch is 120, so it moves 120 / 40 = 3 rows: up from row 10 goes to 7. The cast
      // to short keeps the sign, and the limits keep at least the last row in view.
      sp->top = std::clamp(sp->top - static_cast<short>(HIWORD(wp)) / 40, 0, std::max(0, n - 1));
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case TVM_INSERTITEMW: {
      const auto* in = reinterpret_cast<const TVINSERTSTRUCTW*>(lp);
      if (!in) return 0;
      _TREEITEM* parent = in->hParent == TVI_ROOT || !in->hParent ? &sp->root : in->hParent;
      if (parent != &sp->root && !Valid(*sp, parent)) return 0;
      auto t = std::make_unique<_TREEITEM>();
      Take(t.get(), in->item);
      // An inserted item cannot arrive chosen; the flag would then disagree with the caret.
      t->state &= ~TVIS_SELECTED;
      t->parent = parent;
      auto& kids = parent->kids;
      auto at = kids.end();
      if (in->hInsertAfter == TVI_FIRST) {
        at = kids.begin();
      } else if (in->hInsertAfter == TVI_SORT) {
        // Goes before the first sibling whose text sorts after it, so equal texts keep their order
        // of insertion. With "a" and "c" present, "b" goes before "c". This gives a sorted list
        // only if the siblings are already in order.
        at = std::find_if(kids.begin(), kids.end(), [&](_TREEITEM* k) { return lstrcmpiW(k->text.c_str(), t->text.c_str()) > 0; });
      } else if (in->hInsertAfter && in->hInsertAfter != TVI_LAST) {
        // If the item to follow is not a child of this parent, the new one stays at the end.
        auto it = std::find(kids.begin(), kids.end(), in->hInsertAfter);
        if (it != kids.end()) at = it + 1;
      }
      _TREEITEM* raw = t.release();
      kids.insert(at, raw);
      // From here on the returned handle passes Valid.
      sp->live.insert(raw);
      InvalidateRect(hwnd, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(raw);
    }
    case TVM_DELETEITEM: {
      auto* t = reinterpret_cast<_TREEITEM*>(lp);
      if (t == TVI_ROOT || !t) {
        Delete(hwnd, *sp, &sp->root);
        // No rows are left, so the old scroll position would mean nothing.
        sp->top = 0;
      } else if (Valid(*sp, t)) {
        Delete(hwnd, *sp, t);
      } else {
        return FALSE;
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case TVM_EXPAND: {
      auto* t = reinterpret_cast<_TREEITEM*>(lp);
      if (!Valid(*sp, t)) return FALSE;
      const UINT code = static_cast<UINT>(wp) & 3;
      const bool open = (t->state & TVIS_EXPANDED) != 0;
      const bool want = code == TVE_TOGGLE ? !open : code == TVE_EXPAND;
      if (want == open) return FALSE;
      // An item's first expanding is asked about and told of, as a user's
      // is (its children may be made then); a program's later ones are not.
      if (want && !(t->state & TVIS_EXPANDEDONCE)) return Expand(hwnd, *sp, t, code) ? TRUE : FALSE;
      // Later changes by a program only flip the flag: no notification, and the caret stays where
      // it is even inside a folded item.
      if (want) t->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
      else t->state &= ~TVIS_EXPANDED;
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case TVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return FALSE;
      // The caller passes the item's handle in the first bytes of the rectangle that receives the
      // answer, so it is read before anything is written there.
      _TREEITEM* t = *reinterpret_cast<_TREEITEM**>(r);
      if (!Valid(*sp, t)) return FALSE;
      bool shown = false;
      RECT got = ItemRect(hwnd, *sp, t, wp != 0, &shown);
      if (!shown) return FALSE;
      *r = got;
      return TRUE;
    }
    case TVM_GETCOUNT:
      return static_cast<LRESULT>(sp->live.size());
    case TVM_GETINDENT:
      return sp->indent;
    case TVM_SETINDENT:
      sp->indent = std::max(static_cast<int>(wp), 8);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case TVM_GETNEXTITEM:
      return reinterpret_cast<LRESULT>(Next(*sp, reinterpret_cast<_TREEITEM*>(lp), static_cast<UINT>(wp)));
    case TVM_SELECTITEM: {
      auto* t = reinterpret_cast<_TREEITEM*>(lp);
      // Null passes here because it is how a program clears the selection.
      if (t && !Valid(*sp, t)) return FALSE;
      if (wp == TVGN_CARET) return Select(hwnd, *sp, t, TVC_UNKNOWN);
      if (wp == TVGN_FIRSTVISIBLE && t) {
        std::vector<std::pair<_TREEITEM*, int>> rows = Rows(*sp);
        for (int i = 0; i < static_cast<int>(rows.size()); ++i)
          if (rows[i].first == t) sp->top = i;
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
      }
      return wp == TVGN_DROPHILITE;
    }
    case TVM_ENSUREVISIBLE: {
      auto* t = reinterpret_cast<_TREEITEM*>(lp);
      if (!Valid(*sp, t)) return FALSE;
      EnsureVisible(hwnd, *sp, t);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case TVM_HITTEST: {
      auto* info = reinterpret_cast<TVHITTESTINFO*>(lp);
      if (!info) return 0;
      info->hItem = HitTest(hwnd, *sp, info->pt, &info->flags);
      return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_GETITEMW: {
      auto* item = reinterpret_cast<TVITEMW*>(lp);
      if (!item || !Valid(*sp, item->hItem)) return FALSE;
      Fill(item->hItem, item);
      return TRUE;
    }
    case TVM_SETITEMW: {
      const auto* item = reinterpret_cast<const TVITEMW*>(lp);
      if (!item || !Valid(*sp, item->hItem)) return FALSE;
      // The chosen state survives whatever the program writes: moving the selection is left to
      // Select, which keeps flag and caret in step.
      const bool wasSelected = item->hItem->state & TVIS_SELECTED;
      Take(item->hItem, *item);
      item->hItem->state = (item->hItem->state & ~TVIS_SELECTED) | (wasSelected ? TVIS_SELECTED : 0);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case TVM_GETITEMSTATE: {
      auto* t = reinterpret_cast<_TREEITEM*>(wp);
      if (!Valid(*sp, t)) return 0;
      return t->state & static_cast<UINT>(lp);
    }
    case TVM_SORTCHILDREN:
    case TVM_SORTCHILDRENCB: {
      _TREEITEM* parent = nullptr;
      PFNTVCOMPARE compare = nullptr;
      LPARAM sortParam = 0;
      if (msg == TVM_SORTCHILDRENCB) {
        const auto* cb = reinterpret_cast<const TVSORTCB*>(lp);
        if (!cb || !cb->lpfnCompare) return FALSE;
        parent = cb->hParent;
        compare = cb->lpfnCompare;
        sortParam = cb->lParam;
      } else {
        parent = reinterpret_cast<_TREEITEM*>(lp);
      }
      if (!parent || parent == TVI_ROOT) parent = &sp->root;
      else if (!Valid(*sp, parent)) return FALSE;
      // Sorts one level only; grandchildren keep their order. A program's callback gets the two
      // params, not the texts, and a negative result puts the first item ahead. Equal items keep
      // their order.
      std::stable_sort(parent->kids.begin(), parent->kids.end(), [&](_TREEITEM* a, _TREEITEM* b) {
        return compare ? compare(a->param, b->param, sortParam) < 0 : lstrcmpiW(a->text.c_str(), b->text.c_str()) < 0;
      });
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case TVM_GETVISIBLECOUNT: {
      RECT client;
      GetClientRect(hwnd, &client);
      // How many whole rows fit in the window, whether or not there are items to fill them.
      return client.bottom / RowHeight(hwnd, *sp);
    }
    case TVM_SETBKCOLOR: {
      const COLORREF old = sp->back;
      sp->back = static_cast<COLORREF>(lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      // Going through int makes the unset colour come back as -1 where LRESULT is 64 bits wide,
      // instead of 4294967295.
      return static_cast<LRESULT>(static_cast<int>(old));
    }
    case TVM_SETTEXTCOLOR: {
      const COLORREF old = sp->text;
      sp->text = static_cast<COLORREF>(lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return static_cast<LRESULT>(static_cast<int>(old));
    }
    case TVM_GETIMAGELIST:
      if (wp == TVSIL_NORMAL) return reinterpret_cast<LRESULT>(sp->images);
      if (wp == TVSIL_STATE) return reinterpret_cast<LRESULT>(sp->stateImages);
      return 0;
    case TVM_SETIMAGELIST: {
      HIMAGELIST* slot = wp == TVSIL_NORMAL ? &sp->images : wp == TVSIL_STATE ? &sp->stateImages : nullptr;
      if (!slot) return 0;
      // The list replaced goes back to the caller and is not destroyed here. Row height follows
      // the new list at once, as it is measured at each use.
      HIMAGELIST old = std::exchange(*slot, reinterpret_cast<HIMAGELIST>(lp));
      InvalidateRect(hwnd, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

// CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive at all; without it a double click would be
// two plain presses and would not toggle the item.
void RegisterTree() { RegisterControl(WC_TREEVIEWW, ControlProc<TreeState, Paint, Message, DLGC_WANTARROWS | DLGC_WANTCHARS, true>, CS_DBLCLKS); }

}  // namespace qvplat::comctl
