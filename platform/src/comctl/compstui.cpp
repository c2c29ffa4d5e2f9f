// The print system's common property-sheet UI. A session is a tree of
// handles: the callers' sheet functions (PFNPROPSHEETUI), the pages they
// add and the option-item sets (COMPROPSHEETUI) shown on the standard
// tree-view page. The sheet itself is an ordinary property sheet of all
// the pages in tree order.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "comctl/comctl.h"
#include "win/compstui.h"
#include "windows.h"

namespace qvplat::comctl {
namespace {

// Node owns its tree page through a unique_ptr, which needs this name now and the full type
// wherever a Node is destroyed.
struct TreePage;

// One element of a session's tree; its address is the handle given to callers. kind tells which
// fields count: a caller node has pfn and info, the other two kinds hold pages, and an item set
// may have a tree page too. Parents own their kids, and none is removed before the session ends,
// so the address stays valid until then.
struct Node {
  enum Kind { kCaller, kPage, kItems } kind = kCaller;
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> kids;
  // kCaller
  PFNPROPSHEETUI pfn = nullptr;
  // Handed to pfn by pointer, so what the caller writes into it is still there at the next call;
  // CallCaller replaces just the Reason.
  PROPSHEETUI_INFO info{};
  // kPage / kItems
  std::vector<HPROPSHEETPAGE> pages;
  // The property page's lParam points at this object, so it has to outlive the sheet.
  std::unique_ptr<TreePage> tree;
  LRESULT result = 0;  // CPSFUNC_SET_RESULT's value for this handle
};

// Lives on the stack of CommonPropertySheetUIW for one run. sheet is set while the sheet's message
// loop runs and tells AddItems and AddPage to send new pages to it at once; start is a plain
// pointer into the tree under root.
struct Session {
  std::unique_ptr<Node> root;
  HWND owner = nullptr;
  HWND sheet = nullptr;
  Node* start = nullptr;
};

// Allocated once and not destroyed, like the list in Handles, so both still work for code that
// runs during program exit.
std::mutex& Lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
// The live handles and the session each belongs to.
std::vector<std::pair<Node*, Session*>>& Handles() {
  static auto* v = new std::vector<std::pair<Node*, Session*>>;
  return *v;
}
// Compares addresses without following them, so an unknown handle yields null and leaves *node
// alone. The lock covers the search, not the use of the returned session.
Session* SessionOf(HANDLE h, Node** node) {
  std::lock_guard guard(Lock());
  for (auto& [n, s] : Handles())
    if (n == h) {
      *node = n;
      return s;
    }
  return nullptr;
}
void Track(Node* n, Session* s) {
  std::lock_guard guard(Lock());
  Handles().push_back({n, s});
}
// Drops all handles of the session in one go. This has to happen before the Session frees its
// nodes, or the list would keep dangling pointers.
void Untrack(Session* s) {
  std::lock_guard guard(Lock());
  auto& v = Handles();
  v.erase(std::remove_if(v.begin(), v.end(), [&](auto& p) { return p.second == s; }), v.end());
}

// Own pages first, then the kids in the order they were added. A root with kids X (two pages) and
// Y (one) gives X1, X2, Y1; the start page's index is a position in this list.
void CollectPages(Node* n, std::vector<HPROPSHEETPAGE>* out) {
  out->insert(out->end(), n->pages.begin(), n->pages.end());
  for (auto& k : n->kids) CollectPages(k.get(), out);
}

// The search starts with n itself, so a caller node is its own answer.
Node* CallerOf(Node* n) {
  while (n && n->kind != Node::kCaller) n = n->parent;
  return n;
}

// ---- Strings of the common UI and of the callers

std::u16string StandardString(UINT id) {
  switch (id) {
    case IDS_CPSUI_SETTING: return u"Setting";
    case IDS_CPSUI_OPTIONS: return u"Options";
    case IDS_CPSUI_SLASH_SEP: return u" / ";
    case IDS_CPSUI_ABOUT: return u"About";
    default: return {};
  }
}

// A caller's string may be null, a pointer, or a resource id packed into the pointer. Ids in the
// common UI's own range come from StandardString and are not looked up in the caller's module;
// other ids are loaded from that module, and a failed load gives an empty text.
std::u16string Text(HINSTANCE module, LPCWSTR s) {
  if (!s) return {};
  if (!IS_INTRESOURCE(s)) return s;
  const UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(s));
  if (id >= IDS_CPSUI_STRID_FIRST && id <= IDS_CPSUI_STRID_LAST) return StandardString(id);
  // Room for 511 characters and the terminator; a longer resource string is cut.
  WCHAR buf[512];
  const int n = LoadStringW(module, id, buf, 512);
  return std::u16string(buf, n > 0 ? n : 0);
}

// ---- The standard tree-view page

struct TreePage {
  COMPROPSHEETUI* cps = nullptr;  // the caller's, read and written in place
  Node* node = nullptr;
  // psp.pResource points at these bytes, so they must not be resized once the page has been
  // created.
  std::vector<uint8_t> tmpl;
  std::u16string tabName;
  HWND hwnd = nullptr, tree = nullptr, name = nullptr, combo = nullptr, edit = nullptr, updown = nullptr,
       push = nullptr, extChk = nullptr, extPush = nullptr;
  // Holds neither the heading nor hidden items; a tree item not found here counts as no option
  // item.
  std::vector<std::pair<HTREEITEM, int>> shown;  // tree item -> option item index
  std::vector<int> comboParams;                  // combo position -> OPTPARAM index
  // Index into pOptItem, or -1 when the heading or nothing is selected. ShowControls sets it from
  // the tree's selection.
  int current = -1;
  HTREEITEM named = nullptr;  // the item whose label lost its value to the controls beside it
  bool filling = false;       // the page sets its own controls: no change to report
};

TreePage* PageOf(HWND hwnd) { return reinterpret_cast<TreePage*>(GetWindowLongPtrW(hwnd, DWLP_USER)); }

bool CanUpdate(const TreePage& t) { return (t.cps->Flags & CPSUIF_UPDATE_PERMISSION) != 0; }

// Choice types give the text of the selected parameter, numeric types the number and its unit: Sel
// 3 with the unit "mm" gives "3 mm". A choice whose Sel is outside 0 to Count - 1 gives an empty
// text, as do the remaining types, and Label then leaves out the colon.
std::u16string ValueText(const TreePage& t, const OPTITEM& item) {
  const OPTTYPE* type = item.pOptType;
  if (!type || !type->pOptParam) return {};
  switch (type->Type) {
    case TVOT_COMBOBOX:
    case TVOT_LISTBOX:
    case TVOT_2STATES:
    case TVOT_3STATES:
      if (item.Sel >= 0 && item.Sel < type->Count) return Text(t.cps->hInstCaller, type->pOptParam[item.Sel].pData);
      return {};
    case TVOT_UDARROW:
    case TVOT_TRACKBAR:
    case TVOT_SCROLLBAR: {
      const std::string digits = std::to_string(item.Sel);
      std::u16string v(digits.begin(), digits.end());
      // Parameter 0 carries the unit, parameter 1 the range that ShowControls reads.
      const std::u16string unit = Text(t.cps->hInstCaller, type->pOptParam[0].pData);
      if (!unit.empty()) v += u" " + unit;
      return v;
    }
    default:
      return {};
  }
}

// Builds name, value and ticked extension: "Paper: A4 / Glossy" for the name "Paper", the value
// "A4" and a ticked box with the checked name "Glossy" and no separator of its own.
std::u16string Label(const TreePage& t, const OPTITEM& item) {
  std::u16string label = Text(t.cps->hInstCaller, item.pName);
  const std::u16string value = ValueText(t, item);
  if (!value.empty()) label += u": " + value;
  // pExtChkBox and pExtPush are one union in OPTITEM, so OPTIF_EXT_IS_EXTPUSH has to be tested
  // before the box's fields are read.
  if ((item.Flags & OPTIF_ECB_CHECKED) && item.pExtChkBox && !(item.Flags & OPTIF_EXT_IS_EXTPUSH)) {
    std::u16string sep = Text(t.cps->hInstCaller, item.pExtChkBox->pSeparator);
    label += (sep.empty() ? u" / " : sep) + Text(t.cps->hInstCaller, item.pExtChkBox->pCheckedName);
  }
  return label;
}

// Asks the caller's callback and hands back its action for Act. A missing callback counts as no
// action. A negative index reports the first item, which covers a page where the heading is
// selected; with a null item array there is no call.
LONG Callback(TreePage& t, WORD reason, int index, LONG oldSel) {
  if (!t.cps->pfnCallBack) return CPSUICB_ACTION_NONE;
  CPSUICBPARAM p{};
  p.cbSize = sizeof p;
  p.Reason = reason;
  p.hDlg = t.hwnd;
  p.pOptItem = t.cps->pOptItem;
  p.cOptItem = t.cps->cOptItem;
  p.Flags = t.cps->Flags;
  p.pCurItem = index >= 0 ? &t.cps->pOptItem[index] : t.cps->pOptItem;
  p.OldSel = oldSel;
  p.UserData = t.cps->UserData;
  p.Result = CPSUI_OK;
  return p.pCurItem ? t.cps->pfnCallBack(&p) : CPSUICB_ACTION_NONE;
}

void ShowControls(TreePage& t);

// The tree after the items: each item under the nearest earlier one of a
// lower level, all under the heading; hidden items and their children left out.
void Rebuild(TreePage& t) {
  // Filling and selecting raise TVN_SELCHANGED; while this is set TreePageProc does not take that
  // for the user's choice.
  t.filling = true;
  SendMessageW(t.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  t.shown.clear();
  // The old tree item is gone, so its handle must not be compared with the new ones.
  t.named = nullptr;
  HTREEITEM heading = TVI_ROOT;
  const std::u16string title = Text(t.cps->hInstCaller, t.cps->pOptItemName);
  if (!title.empty()) {
    TVINSERTSTRUCTW in{};
    in.hParent = TVI_ROOT;
    in.hInsertAfter = TVI_LAST;
    in.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
    in.item.pszText = const_cast<LPWSTR>(title.c_str());
    // The heading is no option item and is not entered in shown, so selecting it leaves current at
    // -1.
    in.item.lParam = -1;
    in.item.state = in.item.stateMask = TVIS_EXPANDED;
    heading = TreeView_InsertItem(t.tree, &in);
  }
  std::vector<std::pair<int, HTREEITEM>> chain;  // level -> the last tree item at it
  // 256 lies above any level a BYTE can hold and so means that nothing is hidden. With levels 0, 1
  // (hidden), 2, 1 the item at level 2 is skipped, and the last one ends the hidden branch because
  // 1 is not greater than 1.
  int hiddenBelow = 256;
  HTREEITEM select = nullptr;
  for (int i = 0; i < t.cps->cOptItem; ++i) {
    OPTITEM& item = t.cps->pOptItem[i];
    if (item.Level > hiddenBelow) continue;
    hiddenBelow = 256;
    if (item.Flags & OPTIF_HIDE) {
      hiddenBelow = item.Level;
      continue;
    }
    while (!chain.empty() && chain.back().first >= item.Level) chain.pop_back();
    const std::u16string label = Label(t, item);
    TVINSERTSTRUCTW in{};
    // What is left of the chain ends with a lower level than the item's. For levels 0, 1, 2, 1 the
    // fourth item pops 2 and 1 and lands under the first.
    in.hParent = chain.empty() ? heading : chain.back().second;
    in.hInsertAfter = TVI_LAST;
    in.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
    in.item.pszText = const_cast<LPWSTR>(label.c_str());
    in.item.lParam = i;
    in.item.state = (item.Flags & OPTIF_COLLAPSE) ? 0 : TVIS_EXPANDED;
    in.item.stateMask = TVIS_EXPANDED;
    HTREEITEM h = TreeView_InsertItem(t.tree, &in);
    t.shown.push_back({h, i});
    chain.push_back({item.Level, h});
    // The item that was current before wins over OPTIF_INITIAL_TVITEM wherever it stands in the
    // list; among initial items the first counts.
    if (i == t.current || (!select && (item.Flags & OPTIF_INITIAL_TVITEM))) select = h;
  }
  // Neither of them is shown: take the first visible item, or none when the tree has no items.
  if (!select && !t.shown.empty()) select = t.shown.front().first;
  (void)TreeView_SelectItem(t.tree, select);
  t.filling = false;
  // The notification for the new selection was ignored above, so the controls are brought in line
  // here.
  ShowControls(t);
}

// The answer of a callback: OPTIF_CHANGED items are shown anew.
void Act(TreePage& t, LONG action) {
  if (action != CPSUICB_ACTION_OPTIF_CHANGED && action != CPSUICB_ACTION_REINIT_ITEMS) return;
  Rebuild(t);
  // Cleared for the whole set once it has been redrawn; CHANGEONCE is left for the caller.
  for (int i = 0; i < t.cps->cOptItem; ++i) t.cps->pOptItem[i].Flags &= ~OPTIF_CHANGED;
}

void SetItemText(HWND tree, HTREEITEM h, const std::u16string& text) {
  TVITEMW item{};
  item.mask = TVIF_TEXT;
  item.hItem = h;
  item.pszText = const_cast<LPWSTR>(text.c_str());
  TreeView_SetItem(tree, &item);
}

// The controls of the selected item sit in the tree beside its name, as
// the print system's own page shows them; `at` is the next free place.
int Dlu(HWND page, int x) {
  // Horizontal dialog units to pixels; MapDialogRect scales by the page's font, so the widths
  // follow it.
  RECT r{0, 0, x, 0};
  MapDialogRect(page, &r);
  return r.right;
}

// The width a control beside the label gets: what it asks, shrunk (to no
// less than `least`) so that `after` more pixels still fit inside the tree.
int Fit(const TreePage& t, const POINT& at, int wants, int least, int after) {
  RECT tree{};
  GetWindowRect(t.tree, &tree);
  // `at` is in page coordinates, while GetWindowRect answers in screen coordinates.
  MapWindowPoints(nullptr, t.hwnd, reinterpret_cast<POINT*>(&tree), 2);
  // With the tree's right edge at 400, at.x 250 and 74 pixels to follow, the room is 72: a control
  // that wants 165 and needs 75 gets 75, since `least` wins over the room.
  const int room = tree.right - 4 - at.x - after;
  return std::max(least, std::min(wants, room));
}

// Puts the control level with the row of t.named and moves `at` past it, so calls in sequence line
// up from left to right. t.named must be set; ShowControls sets it for an item that has a control.
void PlaceBeside(TreePage& t, HWND control, POINT& at, int width, bool keepHeight = false) {
  RECT size{0, 0, width, 0};
  RECT itemRect{};
  std::memcpy(&itemRect, &t.named, sizeof t.named);  // the item goes in the rectangle's place
  SendMessageW(t.tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&itemRect));
  // Four pixels more than the row, and placed two above it, so an 18 pixel row gets a control 22
  // high that overhangs by two on either side.
  int height = std::max<int>(itemRect.bottom - itemRect.top + 4, 16);
  // A combo box's own height is its selection field's; its list drops below.
  RECT now{};
  if (keepHeight && GetWindowRect(control, &now)) height = now.bottom - now.top;
  SetWindowPos(control, HWND_TOP, at.x, at.y - 2, size.right, height, SWP_NOACTIVATE);
  at.x += size.right + 4;
}

// Brings the labels, current and the controls in line with the tree's selection. The controls are
// hidden first; those the item uses are then filled, enabled, placed and shown from left to right,
// the value's control before the extension's. The caller's items are read anew, so a repeated call
// picks up what a callback changed in them.
void ShowControls(TreePage& t) {
  // Setting texts and numbers raises WM_COMMAND, which TreePageProc ignores while this is set. It
  // is a flag and not a counter: returning from here clears it, whatever it was before.
  t.filling = true;
  for (HWND c : {t.combo, t.edit, t.updown, t.push, t.extChk, t.extPush}) ShowWindow(c, SW_HIDE);
  HTREEITEM chosen = TreeView_GetSelection(t.tree);
  // The item left behind gets its full label back, with the value it has now.
  if (t.named != nullptr && t.named != chosen) {
    for (auto& [h, i] : t.shown)
      if (h == t.named) SetItemText(t.tree, h, Label(t, t.cps->pOptItem[i]));
    t.named = nullptr;
  }
  t.current = -1;
  for (auto& [h, i] : t.shown)
    if (h == chosen) t.current = i;
  if (t.current < 0) {
    SetWindowTextW(t.name, u"");
    t.filling = false;
    return;
  }
  // The selected item's label keeps its name; its value is in the controls.
  {
    const OPTITEM& shownItem = t.cps->pOptItem[t.current];
    // The test of pExtChkBox covers an extended push button as well, which sits in the same union.
    const bool hasControl = (shownItem.pOptType && shownItem.pOptType->pOptParam) || shownItem.pExtChkBox;
    if (hasControl) {
      t.named = chosen;
      SetItemText(t.tree, chosen, Text(t.cps->hInstCaller, shownItem.pName) + u":");
    }
  }
  // Measured after the label was shortened, because the label's right edge is where the first
  // control begins.
  POINT at{0, 0};
  if (t.named != nullptr) {
    RECT itemRect{};
    std::memcpy(&itemRect, &t.named, sizeof t.named);  // the item goes in the rectangle's place
    // TRUE asks for the rectangle of the text and not of the whole row.
    if (SendMessageW(t.tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&itemRect))) {
      POINT corner{itemRect.right + 4, itemRect.top};
      // The controls are children of the page, not of the tree, so the corner is needed in page
      // coordinates.
      MapWindowPoints(t.tree, t.hwnd, &corner, 1);
      at = corner;
    }
  }
  OPTITEM& item = t.cps->pOptItem[t.current];
  const std::u16string name = Text(t.cps->hInstCaller, item.pName);
  SetWindowTextW(t.name, (name + u":").c_str());
  const bool usable = CanUpdate(t) && !(item.Flags & OPTIF_DISABLED);
  const OPTTYPE* type = item.pOptType;
  const bool extShown = item.pExtChkBox && !(item.Flags & OPTIF_EXT_HIDE);
  // Room kept free for the extension while the first control is sized; 60 and 70 have to match the
  // widths used when the extension is placed below.
  const int extWidth = extShown ? Dlu(t.hwnd, (item.Flags & OPTIF_EXT_IS_EXTPUSH) ? 60 : 70) + 4 : 0;
  if (type && type->pOptParam) {
    switch (type->Type) {
      case TVOT_COMBOBOX:
      case TVOT_LISTBOX:
      case TVOT_2STATES:
      case TVOT_3STATES: {
        SendMessageW(t.combo, CB_RESETCONTENT, 0, 0);
        t.comboParams.clear();
        // comboParams grows in step with the list. With parameters 0, 1, 2 and 1 hidden it becomes
        // {0, 2}, so list position 1 means parameter 2. If Sel is the hidden one, the box shows no
        // selection.
        for (int p = 0; p < type->Count; ++p) {
          if (type->pOptParam[p].Flags & OPTPF_HIDE) continue;
          const std::u16string text = Text(t.cps->hInstCaller, type->pOptParam[p].pData);
          SendMessageW(t.combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
          // Before the push_back the size is the position of the string just added.
          if (p == item.Sel) SendMessageW(t.combo, CB_SETCURSEL, t.comboParams.size(), 0);
          t.comboParams.push_back(p);
        }
        EnableWindow(t.combo, usable);
        PlaceBeside(t, t.combo, at, Fit(t, at, Dlu(t.hwnd, 110), Dlu(t.hwnd, 50), extWidth), true);
        ShowWindow(t.combo, SW_SHOW);
        break;
      }
      case TVOT_UDARROW:
      case TVOT_TRACKBAR:
      case TVOT_SCROLLBAR: {
        // The lower bound is the low word of IconID read as signed, so 0xFFF6 means -10; the upper
        // bound is lParam. Without a second parameter the range is 0 to 100. The EN_CHANGE branch
        // of TreePageProc works out the same range and must stay in step.
        const int lo = type->Count > 1 ? static_cast<int>(static_cast<short>(type->pOptParam[1].IconID)) : 0;
        const int hi = type->Count > 1 ? static_cast<int>(type->pOptParam[1].lParam) : 100;
        SendMessageW(t.updown, UDM_SETRANGE32, lo, hi);
        SendMessageW(t.updown, UDM_SETPOS32, 0, item.Sel);
        SetDlgItemInt(t.hwnd, IDD_TV_EDIT, static_cast<UINT>(item.Sel), TRUE);
        EnableWindow(t.edit, usable);
        EnableWindow(t.updown, usable);
        PlaceBeside(t, t.edit, at, Dlu(t.hwnd, 40));
        // Takes back the gap, so the arrows touch the edit field.
        at.x -= 4;
        PlaceBeside(t, t.updown, at, Dlu(t.hwnd, 10));
        ShowWindow(t.edit, SW_SHOW);
        ShowWindow(t.updown, SW_SHOW);
        break;
      }
      case TVOT_PUSHBUTTON:
        SetWindowTextW(t.push, name.c_str());
        // Without permission a push button still opens what it shows.
        EnableWindow(t.push, !(item.Flags & OPTIF_DISABLED));
        PlaceBeside(t, t.push, at, Fit(t, at, Dlu(t.hwnd, 70), Dlu(t.hwnd, 40), extWidth));
        ShowWindow(t.push, SW_SHOW);
        break;
      default:
        break;
    }
  }
  if (item.pExtChkBox && !(item.Flags & OPTIF_EXT_HIDE)) {
    // Unlike the main push button, the extension needs update permission even when it is a push
    // button.
    const bool extUsable = usable && !(item.Flags & OPTIF_EXT_DISABLED);
    if (item.Flags & OPTIF_EXT_IS_EXTPUSH) {
      SetWindowTextW(t.extPush, Text(t.cps->hInstCaller, item.pExtPush->pTitle).c_str());
      EnableWindow(t.extPush, extUsable);
      PlaceBeside(t, t.extPush, at, Fit(t, at, Dlu(t.hwnd, 60), Dlu(t.hwnd, 30), 0));
      ShowWindow(t.extPush, SW_SHOW);
    } else {
      SetWindowTextW(t.extChk, Text(t.cps->hInstCaller, item.pExtChkBox->pTitle).c_str());
      SendMessageW(t.extChk, BM_SETCHECK, (item.Flags & OPTIF_ECB_CHECKED) ? BST_CHECKED : BST_UNCHECKED, 0);
      EnableWindow(t.extChk, extUsable);
      PlaceBeside(t, t.extChk, at, Fit(t, at, Dlu(t.hwnd, 70), Dlu(t.hwnd, 30), 0));
      ShowWindow(t.extChk, SW_SHOW);
    }
  }
  t.filling = false;
}

// The user changed the current item's value.
void Changed(TreePage& t, LONG oldSel, WORD reason) {
  // The new value is already in the item; oldSel is there for the callback alone. t.current must
  // be a valid index, which the check at the head of WM_COMMAND ensures.
  OPTITEM& item = t.cps->pOptItem[t.current];
  // CHANGEONCE stays until the caller clears it: what changed since apply.
  item.Flags |= OPTIF_CHANGED | OPTIF_CHANGEONCE;
  LONG action = CPSUICB_ACTION_OPTIF_CHANGED;
  if (item.Flags & OPTIF_CALLBACK) {
    const LONG answer = Callback(t, reason, t.current, oldSel);
    // The item itself changed whatever the callback answers.
    action = answer == CPSUICB_ACTION_REINIT_ITEMS ? answer : CPSUICB_ACTION_OPTIF_CHANGED;
  }
  Act(t, action);
  // Marks the page as changed and enables the sheet's Apply button.
  PropSheet_Changed(GetParent(t.hwnd), t.hwnd);
}

// dlu holds left, top, right and bottom in dialog units and is converted in place, as a copy.
// Controls without WS_VISIBLE start hidden; the places given to the value controls are
// provisional, as PlaceBeside moves them.
HWND Child(HWND page, const char16_t* cls, const char16_t* text, DWORD style, int id, RECT dlu, HFONT font) {
  MapDialogRect(page, &dlu);
  HWND c = CreateWindowExW(0, cls, text, WS_CHILD | style, dlu.left, dlu.top, dlu.right - dlu.left, dlu.bottom - dlu.top,
                           page, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
  SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return c;
}

// The page's dialog procedure, with the TreePage kept in DWLP_USER. Notifications from the tree
// and the controls become writes to the caller's items and callbacks, and a callback's action goes
// through Act. The sheet's page notifications are passed on as callbacks too.
INT_PTR CALLBACK TreePageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    // The sheet passes the page's PROPSHEETPAGEW in lp; its lParam is the TreePage that AddItems
    // put there.
    auto* t = reinterpret_cast<TreePage*>(reinterpret_cast<const PROPSHEETPAGEW*>(lp)->lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(t));
    // Needed before Rebuild, which converts units and coordinates through t.hwnd.
    t->hwnd = hwnd;
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    t->tree = Child(hwnd, WC_TREEVIEWW, u"", WS_VISIBLE | WS_TABSTOP | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES |
                                                 TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                    IDD_TV_TREE, {7, 7, 245, 211}, font);
    SetWindowLongW(t->tree, GWL_EXSTYLE, GetWindowLongW(t->tree, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
    // The selected item's controls lie over the tree: it paints around them.
    SetWindowLongW(t->tree, GWL_STYLE, GetWindowLongW(t->tree, GWL_STYLE) | WS_CLIPSIBLINGS);
    // The name of the selected item, for readers of the page; the item's
    // label in the tree shows it.
    t->name = Child(hwnd, u"Static", u"", 0, IDD_TV_NAME, {7, 158, 245, 166}, font);
    // The 80 units of height include the list that drops down.
    t->combo = Child(hwnd, u"ComboBox", u"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, IDD_TV_COMBO,
                     {7, 170, 160, 250}, font);
    t->edit = Child(hwnd, u"Edit", u"", WS_TABSTOP | WS_BORDER | ES_NUMBER, IDD_TV_EDIT, {7, 170, 57, 184}, font);
    t->updown = Child(hwnd, UPDOWN_CLASSW, u"", UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, IDD_TV_UPDOWN,
                      {57, 170, 67, 184}, font);
    // With the buddy set, the arrows write into the edit field, and its EN_CHANGE carries the
    // number into the item.
    SendMessageW(t->updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(t->edit), 0);
    t->push = Child(hwnd, u"Button", u"", WS_TABSTOP, IDD_TV_PUSH, {7, 170, 107, 184}, font);
    t->extChk = Child(hwnd, u"Button", u"", WS_TABSTOP | BS_AUTOCHECKBOX, IDD_TV_EXTCHK, {7, 190, 245, 200}, font);
    t->extPush = Child(hwnd, u"Button", u"", WS_TABSTOP, IDD_TV_EXTPUSH, {7, 190, 107, 204}, font);
    // Comes last, since it fills and places the controls made above.
    Rebuild(*t);
    return TRUE;
  }
  TreePage* tp = PageOf(hwnd);
  if (!tp) return FALSE;
  TreePage& t = *tp;
  switch (msg) {
    case WM_NOTIFY: {
      const NMHDR* nm = reinterpret_cast<const NMHDR*>(lp);
      if (nm->hwndFrom == t.tree && nm->code == TVN_SELCHANGEDW && !t.filling) {
        // The caller hears of the item first and then its controls show: a
        // caption it gives the page's buttons for the item is the one they
        // take (set before, the controls would show the previous item's).
        const HTREEITEM chosen = TreeView_GetSelection(t.tree);
        // t.current still names the previous item until ShowControls runs, so the new one is
        // looked up here.
        int selected = -1;
        for (auto& [h, i] : t.shown)
          if (h == chosen) selected = i;
        LONG action = CPSUICB_ACTION_NONE;
        if (selected >= 0 && (t.cps->pOptItem[selected].Flags & OPTIF_CALLBACK))
          action = Callback(t, CPSUICB_REASON_OPTITEM_SETFOCUS, selected, t.cps->pOptItem[selected].Sel);
        ShowControls(t);
        Act(t, action);
        return TRUE;
      }
      // Opening or closing a branch moves the selected item's controls.
      if (nm->hwndFrom == t.tree && nm->code == TVN_ITEMEXPANDEDW && !t.filling) {
        ShowControls(t);
        return TRUE;
      }
      LONG_PTR answer = 0;
      switch (nm->code) {
        case PSN_SETACTIVE:
          // The answer stays 0, which lets the page change go ahead, here as in PSN_KILLACTIVE.
          Act(t, Callback(t, CPSUICB_REASON_SETACTIVE, t.current, 0));
          break;
        case PSN_KILLACTIVE:
          Act(t, Callback(t, CPSUICB_REASON_KILLACTIVE, t.current, 0));
          break;
        case PSN_APPLY: {
          const LONG action = Callback(t, CPSUICB_REASON_APPLYNOW, t.current, 0);
          // PSNRET_INVALID_NOCHANGEPAGE keeps the sheet open on this page. With another action the
          // answer stays 0, which accepts the apply; ITEMS_APPLIED is turned into OPTIF_CHANGED
          // because Act would pass over it.
          if (action == CPSUICB_ACTION_NO_APPLY_EXIT) answer = PSNRET_INVALID_NOCHANGEPAGE;
          else Act(t, action == CPSUICB_ACTION_ITEMS_APPLIED ? CPSUICB_ACTION_OPTIF_CHANGED : action);
          break;
        }
        default:
          return FALSE;
      }
      // A dialog procedure gives its answer to a notification through DWLP_MSGRESULT, and
      // returning TRUE makes it count.
      SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, answer);
      return TRUE;
    }
    case WM_COMMAND: {
      // Covers the notifications that ShowControls causes itself, and keeps -1 from being used as
      // an index below.
      if (t.filling || t.current < 0) return FALSE;
      OPTITEM& item = t.cps->pOptItem[t.current];
      const int id = LOWORD(wp), code = HIWORD(wp);
      if (id == IDD_TV_COMBO && code == CBN_SELCHANGE) {
        const int pos = static_cast<int>(SendMessageW(t.combo, CB_GETCURSEL, 0, 0));
        if (pos < 0 || pos >= static_cast<int>(t.comboParams.size())) return TRUE;
        const int param = t.comboParams[pos];
        // A disabled option cannot be chosen: the choice goes back.
        if ((item.pOptType->pOptParam[param].Flags & OPTPF_DISABLED) || param == item.Sel) {
          ShowControls(t);
          return TRUE;
        }
        // Kept before Sel is overwritten: the callback finds the new value in the item and the old
        // one in OldSel.
        const LONG old = item.Sel;
        item.Sel = param;
        Changed(t, old, CPSUICB_REASON_SEL_CHANGED);
        return TRUE;
      }
      if (id == IDD_TV_EDIT && code == EN_CHANGE) {
        BOOL ok = FALSE;
        const int v = static_cast<int>(GetDlgItemInt(hwnd, IDD_TV_EDIT, &ok, TRUE));
        const OPTTYPE* type = item.pOptType;
        const int lo = type->Count > 1 ? static_cast<int>(static_cast<short>(type->pOptParam[1].IconID)) : 0;
        const int hi = type->Count > 1 ? static_cast<int>(type->pOptParam[1].lParam) : 100;
        // Half-typed input is passed over: with a range of 10 to 200, typing 1 changes nothing and
        // the 5 after it stores 15. The number already stored is no change either.
        if (!ok || v < lo || v > hi || v == item.Sel) return TRUE;
        const LONG old = item.Sel;
        item.Sel = v;
        Changed(t, old, CPSUICB_REASON_SEL_CHANGED);
        return TRUE;
      }
      if (id == IDD_TV_PUSH && code == BN_CLICKED) {
        // The button is shown just for an item with a type and parameters, so both pointers are
        // set.
        const OPTPARAM& p = item.pOptType->pOptParam[0];
        LONG action = CPSUICB_ACTION_NONE;
        // With this style pData is a function of the caller's that takes the press in place of the
        // page's callback; it needs no OPTIF_CALLBACK.
        if (p.Style == PUSHBUTTON_TYPE_CALLBACK && p.pData) {
          _CPSUICALLBACK fn = reinterpret_cast<_CPSUICALLBACK>(p.pData);
          CPSUICBPARAM cb{};
          cb.cbSize = sizeof cb;
          cb.Reason = CPSUICB_REASON_PUSHBUTTON;
          cb.hDlg = hwnd;
          cb.pOptItem = t.cps->pOptItem;
          cb.cOptItem = t.cps->cOptItem;
          cb.Flags = t.cps->Flags;
          cb.pCurItem = &item;
          cb.OldSel = item.Sel;
          cb.UserData = t.cps->UserData;
          action = fn(&cb);
        } else if (item.Flags & OPTIF_CALLBACK) {
          action = Callback(t, CPSUICB_REASON_PUSHBUTTON, t.current, item.Sel);
        }
        Act(t, action);
        return TRUE;
      }
      if (id == IDD_TV_EXTCHK && code == BN_CLICKED) {
        // BS_AUTOCHECKBOX has toggled the box itself, and the flag follows. Sel is unchanged, so
        // it serves as the old value as well.
        item.Flags ^= OPTIF_ECB_CHECKED;
        item.Flags |= OPTIF_CHANGED;
        Changed(t, item.Sel, CPSUICB_REASON_ECB_CHANGED);
        return TRUE;
      }
      if (id == IDD_TV_EXTPUSH && code == BN_CLICKED) {
        // The press itself changes no item, so it bypasses Changed and does not enable the Apply
        // button.
        Act(t, Callback(t, CPSUICB_REASON_EXTPUSH, t.current, item.Sel));
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// The tree page's template: a page of the usual size without controls (the
// page makes them), named by the tab.
std::vector<uint8_t> TreePageTemplate(const std::u16string& title) {
  std::vector<uint8_t> t;
  auto u16 = [&](uint16_t v) {
    // Low byte first, so 0x1234 is stored as 34 12.
    t.push_back(static_cast<uint8_t>(v));
    t.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  };
  // 1 and 0xFFFF mark the extended template form. DS_SHELLFONT requires the font fields at the
  // end.
  u16(1), u16(0xFFFF), u32(0), u32(0), u32(WS_CHILD | WS_CAPTION | DS_CONTROL | DS_SHELLFONT);
  // No controls, position 0, 0, and 252 by 218 dialog units.
  u16(0), u16(0), u16(0), u16(252), u16(218);
  // No menu and the default dialog class. The title after them becomes the tab's text, as AddItems
  // sets no PSP_USETITLE for this page.
  u16(0), u16(0);
  for (char16_t c : title) u16(c);
  u16(0);
  u16(8), u16(FW_NORMAL), t.push_back(0), t.push_back(DEFAULT_CHARSET);
  for (char16_t c : std::u16string(u"MS Shell Dlg")) u16(c);
  u16(0);
  return t;
}

// Checks the caller's set, makes a node with one property page for each DLGPAGE and hangs it under
// `at`. Returns the node as the handle and the number of pages in *count; on failure returns 0 and
// puts the error code there instead. count may be null. The tree page keeps cps by pointer, so the
// caller must leave the set in place while the sheet runs.
LONG_PTR AddItems(Session& s, Node* at, COMPROPSHEETUI* cps, DWORD* count) {
  auto fail = [&](LONG code) {
    if (count) *count = static_cast<DWORD>(code);
    return static_cast<LONG_PTR>(0);
  };
  if (!cps || cps->cbSize != sizeof(COMPROPSHEETUI)) return fail(ERR_CPSUI_INVALID_PDATA);
  if (cps->cDlgPage && !cps->pDlgPage) return fail(ERR_CPSUI_INVALID_PDLGPAGE);
  if (cps->cOptItem && !cps->pOptItem) return fail(ERR_CPSUI_NULL_POPTITEM);
  // The array is walked in steps of sizeof(OPTITEM), so an item of another size could not be read.
  for (WORD i = 0; i < cps->cOptItem; ++i)
    if (cps->pOptItem[i].cbSize != sizeof(OPTITEM)) return fail(ERR_CPSUI_INVALID_OPTITEM_CBSIZE);
  auto node = std::make_unique<Node>();
  node->kind = Node::kItems;
  node->parent = at;
  int trees = 0;
  for (WORD d = 0; d < cps->cDlgPage; ++d) {
    const DLGPAGE& dp = cps->pDlgPage[d];
    if (dp.cbSize != sizeof(DLGPAGE)) return fail(ERR_CPSUI_INVALID_DLGPAGE_CBSIZE);
    PROPSHEETPAGEW psp{};
    psp.dwSize = sizeof psp;
    psp.hInstance = cps->hInstCaller;
    const std::u16string tab = Text(cps->hInstCaller, dp.pTabName);
    if (dp.DlgTemplateID == DP_STD_TREEVIEWPAGE) {
      // A set may have one standard tree page, because the node has room for one TreePage.
      if (++trees > 1 || node->tree) return fail(ERR_CPSUI_MORE_THAN_ONE_TVPAGE);
      node->tree = std::make_unique<TreePage>();
      // The object is on the heap, so its address holds when the node moves into kids below.
      TreePage& tp = *node->tree;
      tp.cps = cps;
      tp.node = node.get();
      tp.tabName = tab;
      tp.tmpl = TreePageTemplate(tab);
      psp.dwFlags = PSP_DLGINDIRECT;
      psp.pResource = tp.tmpl.data();
      psp.pfnDlgProc = TreePageProc;
      psp.lParam = reinterpret_cast<LPARAM>(&tp);
    } else {
      // An empty tab name leaves the title to the template's own caption.
      psp.dwFlags = tab.empty() ? 0 : PSP_USETITLE;
      psp.pszTemplate = MAKEINTRESOURCEW(dp.DlgTemplateID);
      psp.pszTitle = dp.pTabName;
      psp.pfnDlgProc = dp.DlgProc;
      // This way the caller's own page procedure gets at the whole set.
      psp.lParam = reinterpret_cast<LPARAM>(cps);
    }
    HPROPSHEETPAGE page = CreatePropertySheetPageW(&psp);
    if (!page) {
      for (HPROPSHEETPAGE p : node->pages) DestroyPropertySheetPage(p);
      return fail(ERR_CPSUI_CREATEPROPPAGE_FAILED);
    }
    node->pages.push_back(page);
  }
  if (count) *count = static_cast<DWORD>(node->pages.size());
  Node* raw = node.get();
  at->kids.push_back(std::move(node));
  Track(raw, &s);
  // Before the sheet exists, CollectPages picks the pages up at its creation; a running sheet has
  // to be told.
  if (s.sheet)
    for (HPROPSHEETPAGE p : raw->pages) SendMessageW(s.sheet, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(p));
  return reinterpret_cast<LONG_PTR>(raw);
}

// Takes over the page: it goes with the sheet or, if it reached none, at the end of
// CommonPropertySheetUIW. A null page, as from a failed creation, gives the handle 0 and no node.
LONG_PTR AddPage(Session& s, Node* at, HPROPSHEETPAGE page) {
  if (!page) return 0;
  auto node = std::make_unique<Node>();
  node->kind = Node::kPage;
  node->parent = at;
  node->pages.push_back(page);
  Node* raw = node.get();
  at->kids.push_back(std::move(node));
  Track(raw, &s);
  if (s.sheet) SendMessageW(s.sheet, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(page));
  return reinterpret_cast<LONG_PTR>(raw);
}

LONG CallCaller(Node* caller, WORD reason, LPARAM lp) {
  caller->info.Reason = reason;
  const LONG r = caller->pfn(&caller->info, lp);
  return r;
}

// Callers get this function through info and call it with their handle to build the tree; what
// they add goes under that handle's node. The return value depends on the function: a new handle
// or 0, a count, or 1 for success.
LONG_PTR CALLBACK SheetFunction(HANDLE h, UINT function, LPARAM lp1, LPARAM lp2) {
  Node* node = nullptr;
  Session* s = SessionOf(h, &node);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERR_CPSUI_GETLASTERROR;
  }
  switch (function) {
    case CPSFUNC_ADD_PROPSHEETPAGEW:
      return AddPage(*s, node, CreatePropertySheetPageW(reinterpret_cast<LPCPROPSHEETPAGEW>(lp1)));
    case CPSFUNC_ADD_HPROPSHEETPAGE:
      return AddPage(*s, node, reinterpret_cast<HPROPSHEETPAGE>(lp1));
    case CPSFUNC_ADD_PCOMPROPSHEETUIW:
      return AddItems(*s, node, reinterpret_cast<COMPROPSHEETUI*>(lp1), reinterpret_cast<DWORD*>(lp2));
    case CPSFUNC_ADD_PFNPROPSHEETUIW: {
      auto child = std::make_unique<Node>();
      child->parent = node;
      child->pfn = reinterpret_cast<PFNPROPSHEETUI>(lp1);
      if (!child->pfn) return 0;
      Node* raw = child.get();
      node->kids.push_back(std::move(child));
      // Tracked before INIT, because the function needs this handle during that call to add its
      // pages.
      Track(raw, s);
      raw->info = {sizeof(PROPSHEETUI_INFO), PROPSHEETUI_INFO_VERSION, PSUIINFO_UNICODE, PROPSHEETUI_REASON_INIT, raw,
                   SheetFunction, lp2, 0, 0};
      if (CallCaller(raw, PROPSHEETUI_REASON_INIT, 0) < 0) return 0;
      return reinterpret_cast<LONG_PTR>(raw);
    }
    case CPSFUNC_SET_RESULT: {
      Node* from = nullptr;
      // This also turns down a live handle that belongs to another session.
      if (SessionOf(reinterpret_cast<HANDLE>(lp1), &from) != s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
      }
      from->result = lp2;
      // The caller that owns the handle hears of it.
      Node* caller = CallerOf(node);
      if (!caller) return -1;
      SETRESULT_INFO info{sizeof(SETRESULT_INFO), 0, reinterpret_cast<HANDLE>(lp1), lp2};
      CallCaller(caller, PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LPARAM>(&info));
      return 1;
    }
    case CPSFUNC_GET_PAGECOUNT: {
      // Counts the handle's own pages and those of the nodes below it.
      std::vector<HPROPSHEETPAGE> pages;
      CollectPages(node, &pages);
      return static_cast<LONG_PTR>(pages.size());
    }
    case CPSFUNC_SET_HSTARTPAGE: {
      Node* start = nullptr;
      if (SessionOf(reinterpret_cast<HANDLE>(lp1), &start) != s) return 0;
      // Kept as a node and turned into an index when the sheet is made, as pages added in the
      // meantime could shift it.
      s->start = start;
      return 1;
    }
    case CPSFUNC_LOAD_CPSUI_STRINGW: {
      // lp2 packs the string id in the high word and the buffer size in the low word. With room 5,
      // "Options" is stored as "Opti" and 4 is returned.
      const std::u16string text = StandardString(HIWORD(lp2));
      const int room = LOWORD(lp2);
      auto* out = reinterpret_cast<LPWSTR>(lp1);
      if (!out || room <= 0 || text.empty()) return 0;
      const size_t n = std::min<size_t>(text.size(), room - 1);
      std::copy_n(text.data(), n, out);
      out[n] = 0;
      return static_cast<LONG_PTR>(n);
    }
    default:
      SetLastError(ERROR_INVALID_FUNCTION);
      return ERR_CPSUI_GETLASTERROR;
  }
}

// Tells the callers below n that the session is over, kids before their parent; it frees nothing.
// The root has no parent and is passed over here, so CommonPropertySheetUIW calls it after the
// others.
void Destroy(Node* n, LPARAM lp) {
  for (auto& k : n->kids) Destroy(k.get(), lp);
  if (n->kind == Node::kCaller && n->pfn && n->parent) CallCaller(n, PROPSHEETUI_REASON_DESTROY, lp);
}

}  // namespace
}  // namespace qvplat::comctl

using namespace qvplat::comctl;

// Runs one session from start to end: INIT lets the callers build the tree, the pages are
// collected into a sheet, a message loop runs until it closes, and DESTROY goes to the callers
// before leftover pages are released. Returns a CPSUI_ value or an error code, and fills *pResult
// when the answer is not negative.
extern "C" LONG WINAPI CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI pfn, LPARAM lParam, LPDWORD pResult) {
  if (!pfn) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERR_CPSUI_GETLASTERROR;
  }
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return ERR_CPSUI_GETLASTERROR;
  }
  RegisterAll();
  Session s;
  s.owner = owner;
  s.root = std::make_unique<Node>();
  Node* root = s.root.get();
  root->pfn = pfn;
  root->info = {sizeof(PROPSHEETUI_INFO), PROPSHEETUI_INFO_VERSION, PSUIINFO_UNICODE, PROPSHEETUI_REASON_INIT, root,
                SheetFunction, lParam, 0, 0};
  Track(root, &s);
  LONG answer = CPSUI_CANCEL;
  // A caller's INIT that fails (a negative answer) shows nothing; its pages go.
  if (CallCaller(root, PROPSHEETUI_REASON_INIT, 0) < 0) {
    answer = ERR_CPSUI_GETLASTERROR;
  } else {
    PROPSHEETUI_INFO_HEADER header{};
    header.cbSize = sizeof header;
    // Preset, so a caller that leaves the header alone gets the owner window as parent.
    header.hWndParent = owner;
    CallCaller(root, PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LPARAM>(&header));
    std::vector<HPROPSHEETPAGE> pages;
    CollectPages(root, &pages);
    if (pages.empty()) {
      answer = ERR_CPSUI_NO_PROPSHEETPAGE;
    } else {
      std::u16string caption = header.pTitle ? std::u16string(header.pTitle) : u"";
      PROPSHEETHEADERW h{};
      h.dwSize = sizeof h;
      // With PSH_MODELESS PropertySheetW returns the window at once, and the loop below does the
      // waiting.
      h.dwFlags = PSH_MODELESS | ((header.Flags & PSUIHDRF_NOAPPLYNOW) ? PSH_NOAPPLYNOW : 0) |
                  ((header.Flags & PSUIHDRF_PROPTITLE) ? PSH_PROPTITLE : 0);
      h.hwndParent = header.hWndParent && IsWindow(header.hWndParent) ? header.hWndParent : owner;
      h.hInstance = header.hInst;
      h.pszCaption = caption.c_str();
      h.nPages = static_cast<UINT>(pages.size());
      h.phpage = pages.data();
      // For pages A, B, C and a start node holding C the index is 2; a start node without pages
      // leaves it at 0.
      if (s.start) {
        std::vector<HPROPSHEETPAGE> before;
        CollectPages(root, &before);
        std::vector<HPROPSHEETPAGE> first;
        CollectPages(s.start, &first);
        if (!first.empty())
          h.nStartPage = static_cast<UINT>(std::find(before.begin(), before.end(), first.front()) - before.begin());
      }
      // The sheet is run here rather than by PropertySheetW's own loop so
      // that pages added while it runs reach it.
      HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
      if (!sheet) {
        answer = ERR_CPSUI_CREATEPROPPAGE_FAILED;
      } else {
        s.sheet = sheet;
        // A modeless sheet does not block its parent, so the parent's top-level window is disabled
        // here. One that was disabled already is not enabled afterwards.
        HWND parent = h.hwndParent ? GetAncestor(h.hwndParent, GA_ROOT) : nullptr;
        const bool reenable = parent && IsWindowEnabled(parent);
        if (reenable) EnableWindow(parent, FALSE);
        MSG msg;
        bool quit = false;
        WPARAM code = 0;
        // PropSheet_GetCurrentPageHwnd gives null once OK or Cancel has closed a modeless sheet;
        // the window itself exists until it is destroyed below.
        while (IsWindow(sheet) && PropSheet_GetCurrentPageHwnd(sheet)) {
          const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
          // 0 is WM_QUIT and -1 an error; both end the loop, but just WM_QUIT is posted again
          // further down.
          if (got <= 0) {
            quit = got == 0;
            code = msg.wParam;
            break;
          }
          if (!PropSheet_IsDialogMessage(sheet, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
          }
        }
        // Read before DestroyWindow, since the result goes with the window.
        const LRESULT r = IsWindow(sheet) ? PropSheet_GetResult(sheet) : 0;
        // The two restart values are above 1 as well, so they must be tested before the general
        // case.
        answer = r == ID_PSREBOOTSYSTEM ? CPSUI_REBOOTSYSTEM
                 : r == ID_PSRESTARTWINDOWS ? CPSUI_RESTARTWINDOWS
                 : r >= 1 ? CPSUI_OK : CPSUI_CANCEL;
        // Enabled before the sheet goes, so that activation can return to the parent instead of
        // another program's window.
        if (reenable && IsWindow(parent)) EnableWindow(parent, TRUE);
        if (IsWindow(sheet)) DestroyWindow(sheet);  // and with it every page
        s.sheet = nullptr;
        pages.clear();
        // The loop took WM_QUIT out of the queue; posting it again lets the program's outer loop
        // end.
        if (quit) PostQuitMessage(static_cast<int>(code));
      }
      // The sheet released the pages it held.
      std::vector<Node*> stack{root};
      // Goes over the whole tree, since nodes may have been added while the sheet ran. Without
      // this the pass at the end would destroy their pages a second time.
      while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (sheet) n->pages.clear();
        for (auto& k : n->kids) stack.push_back(k.get());
      }
    }
  }
  // The handles are still tracked during these calls, so callers can use them while handling
  // DESTROY.
  Destroy(root, answer >= CPSUI_OK ? TRUE : FALSE);
  CallCaller(root, PROPSHEETUI_REASON_DESTROY, answer >= CPSUI_OK ? TRUE : FALSE);
  // Pages that never reached a sheet.
  std::vector<HPROPSHEETPAGE> left;
  CollectPages(root, &left);
  for (HPROPSHEETPAGE p : left) DestroyPropertySheetPage(p);
  // Must come before the return, where s frees the nodes.
  Untrack(&s);
  if (pResult && answer >= 0) *pResult = static_cast<DWORD>(answer);
  return answer;
}
