// The tree view, and the print system's common property-sheet UI on it: a
// caller adds a page of its own and a set of option items; a scripted user
// changes items on the standard tree page and presses OK; the caller hears
// INIT, GET_INFO_HEADER, SET_RESULT and DESTROY, the items' callback the
// reasons of each change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dialog_fixture/dlgfix_ids.h"
#include "fresh_machine.h"
#include "qvplat/windows.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "win/compstui.h"
#include "windows.h"

namespace ui = qvtest::ui;

namespace {

using qvtest::Screenshot;

// Drives a tree view and the common property-sheet UI through real windows, turning what they
// report into strings that are compared with exact sequences. The window procedures and callbacks
// reach the running test through file-level pointers such as g_treeEvents, g_caller and g_items,
// so a test sets these before the messages it wants to see and clears them at its end. In the
// sheet tests Items holds the option data, SheetCaller adds the pages on INIT, and TreeUser,
// started by a timer, works the sheet while CommonPropertySheetUIW is still blocking. OwnPage and
// ItemsCallback then hand their results back through the function saved in Caller.
class CommonUiTest : public qvtest::FreshMachine {
 protected:
  // A failed load returns from here before the common controls are set up; gtest then skips the
  // test body but still runs TearDown, which is why that checks module_ for null. The module
  // supplies the dialog template of the caller's own page.
  void SetUp() override {
    FreshMachine::SetUp();
    module_ = LoadLibraryW(u"qvdlgfix.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
    InitCommonControls();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    FreshMachine::TearDown();
  }
  HMODULE module_ = nullptr;
};

// ---- The tree view

std::vector<std::string>* g_treeEvents = nullptr;
// Shared by the tests that use TreeParent, so whoever sets it must put it back to false, or later
// choices would be refused too.
bool g_refuseSelection = false;
bool g_fillOnExpanding = false;  // TVN_ITEMEXPANDING gives the item a child

// Logs one string per notification, naming items by their lParam, so expected sequences can be
// written with the ids given to Insert. With g_treeEvents null, notifications go to DefWindowProcW
// and leave no trace.
LRESULT CALLBACK TreeParent(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NOTIFY && g_treeEvents) {
    // The header is the first member of the notification structure, so reading hdr.code works for
    // other notifications too; the item fields are read only in the tree-view cases.
    const auto* nm = reinterpret_cast<const NMTREEVIEWW*>(lp);
    // A null handle, as when nothing was selected before, is written "-". A first choice of item
    // 12 therefore logs "-" + ">" + "12", which reads "->12".
    auto name = [](const TVITEMW& item) { return item.hItem ? std::to_string(item.lParam) : std::string("-"); };
    switch (nm->hdr.code) {
      case TVN_SELCHANGINGW:
        g_treeEvents->push_back("SELCHANGING " + name(nm->itemOld) + ">" + name(nm->itemNew) + " by " +
                                std::to_string(nm->action));
        // A nonzero answer refuses the new selection, so no SELCHANGED follows; zero lets it go
        // ahead.
        return g_refuseSelection;
      case TVN_SELCHANGEDW:
        g_treeEvents->push_back("SELCHANGED " + name(nm->itemOld) + ">" + name(nm->itemNew));
        return 0;
      case TVN_ITEMEXPANDINGW:
      case TVN_ITEMEXPANDEDW:
        g_treeEvents->push_back(std::string(nm->hdr.code == TVN_ITEMEXPANDINGW ? "EXPANDING " : "EXPANDED ") +
                                name(nm->itemNew) + (nm->action == TVE_EXPAND ? " open" : " close"));
        // The child is inserted while the tree is still asking, before it decides whether there is
        // anything to open. The flag is not cleared here, so each further question would add
        // another child until the test switches it off.
        if (nm->hdr.code == TVN_ITEMEXPANDINGW && g_fillOnExpanding) {
          TVINSERTSTRUCTW in{};
          in.hParent = nm->itemNew.hItem;
          in.hInsertAfter = TVI_LAST;
          in.item.mask = TVIF_TEXT | TVIF_PARAM;
          in.item.pszText = const_cast<LPWSTR>(u"Made when asked");
          in.item.lParam = 99;
          TreeView_InsertItem(nm->hdr.hwndFrom, &in);
        }
        // Zero lets the expanding or folding go on; a nonzero answer to the EXPANDING question
        // would stop it.
        return 0;
      case TVN_DELETEITEMW:
        g_treeEvents->push_back("DELETE " + name(nm->itemOld));
        return 0;
      default:
        return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// The id goes into lParam, which the parents above use to name items. No image is given, so an
// item made here falls back to image 0 once the tree has an image list.
HTREEITEM Insert(HWND tree, HTREEITEM parent, const char16_t* text, LPARAM id, HTREEITEM after = TVI_LAST) {
  TVINSERTSTRUCTW in{};
  in.hParent = parent;
  in.hInsertAfter = after;
  in.item.mask = TVIF_TEXT | TVIF_PARAM;
  in.item.pszText = const_cast<LPWSTR>(text);
  in.item.lParam = id;
  return TreeView_InsertItem(tree, &in);
}

// A negative result puts a first, so b - a sorts from high to low: for ids 10 and 12 it gives 2,
// and 12 comes before 10.
int CALLBACK Backwards(LPARAM a, LPARAM b, LPARAM) { return static_cast<int>(b - a); }

// Custom draw of a tree: the parent recolours one item's text, skips
// another, and is asked per item only after asking for it.
std::vector<std::string>* g_treeDraw = nullptr;
LRESULT CALLBACK DrawingParent(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NOTIFY && g_treeDraw && reinterpret_cast<NMHDR*>(lp)->code == NM_CUSTOMDRAW) {
    auto* cd = reinterpret_cast<NMTVCUSTOMDRAW*>(lp);
    const DWORD stage = cd->nmcd.dwDrawStage;
    // lItemlParam and iLevel are read only at the item stage, where they describe an item. Any
    // stage not expected here becomes "other" and makes the exact comparison fail.
    g_treeDraw->push_back(stage == CDDS_PREPAINT       ? "pre"
                          : stage == CDDS_POSTPAINT    ? "post"
                          : stage == CDDS_ITEMPREPAINT ? "item " + std::to_string(cd->nmcd.lItemlParam) + " level " +
                                                             std::to_string(cd->iLevel)
                                                       : "other");
    // Both flags are needed: without the first no item stage would be sent, and without the second
    // there would be no closing "post".
    if (stage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    // The colour is written into the tree's own structure, which it reads after the return; the
    // default answer below then draws the text in red.
    if (stage == CDDS_ITEMPREPAINT && cd->nmcd.lItemlParam == 2) cd->clrText = RGB(255, 0, 0);
    if (stage == CDDS_ITEMPREPAINT && cd->nmcd.lItemlParam == 3) return CDRF_SKIPDEFAULT;
    return CDRF_DODEFAULT;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST_F(CommonUiTest, TreeViewCustomDrawRecoloursAndSkipsItems) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DrawingParent;
  wc.lpszClassName = u"TreeDrawParent";
  RegisterClassExW(&wc);
  HWND parent = CreateWindowExW(0, u"TreeDrawParent", u"Tree", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 240, 200,
                                nullptr, nullptr, nullptr, nullptr);
  HWND tree = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | TVS_HASLINES, 5, 5, 220, 160, parent,
                              reinterpret_cast<HMENU>(7), nullptr, nullptr);
  HTREEITEM top = Insert(tree, TVI_ROOT, u"Paper", 1);
  HTREEITEM red = Insert(tree, top, u"Red", 2);
  HTREEITEM gone = Insert(tree, TVI_ROOT, u"Hidden text", 3);
  // The top item is opened so that its child, item 2, is visible and takes part in the drawing.
  TreeView_Expand(tree, top, TVE_EXPAND);
  std::vector<std::string> stages;
  // Recording starts after the tree is built and opened, so paints caused by the setup do not
  // appear in the list.
  g_treeDraw = &stages;
  RECT c{};
  GetClientRect(tree, &c);
  HDC screen = GetDC(tree);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, c.right, c.bottom);
  HGDIOBJ old = SelectObject(mem, bm);
  // Draws straight into the memory bitmap during the call, so the stages and pixels checked below
  // do not depend on when the window is painted or on what covers it.
  SendMessageW(tree, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT);
  // Items come from top to bottom, a child right after its parent. Item 3 is still asked about,
  // since its skipping is decided by the answer to that question.
  EXPECT_EQ(stages, (std::vector<std::string>{"pre", "item 1 level 0", "item 2 level 1", "item 3 level 0", "post"}));
  RECT r{}, g{};
  // TRUE asks for the rectangle of the text alone, so the connecting lines beside the items are
  // not counted as ink.
  TreeView_GetItemRect(tree, red, &r, TRUE);
  TreeView_GetItemRect(tree, gone, &g, TRUE);
  // One pure red pixel is enough for the first check, while a single pixel differing from the
  // window colour fails the second.
  bool redInk = false, anyInk = false;
  for (int x = r.left; x < r.right; ++x)
    for (int y = r.top; y < r.bottom; ++y) redInk |= GetPixel(mem, x, y) == RGB(255, 0, 0);
  for (int x = g.left; x < g.right; ++x)
    for (int y = g.top; y < g.bottom; ++y) anyInk |= GetPixel(mem, x, y) != GetSysColor(COLOR_WINDOW);
  EXPECT_TRUE(redInk) << "the parent's text colour";
  EXPECT_FALSE(anyInk) << "a skipped item is not drawn";
  g_treeDraw = nullptr;
  // The bitmap has to leave the device context before it is deleted, so the old object is put back
  // first.
  SelectObject(mem, old);
  DeleteObject(bm);
  DeleteDC(mem);
  ReleaseDC(tree, screen);
  DestroyWindow(parent);
  UnregisterClassW(u"TreeDrawParent", nullptr);
}

// One tree is taken through all the steps, and each step starts from the selection, folding and
// order left by the one before. The log is cleared between steps so that each comparison covers
// one action.
TEST_F(CommonUiTest, TreeViewAnswersItsMessagesAndTellsOfChoicesAndFolding) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = TreeParent;
  wc.lpszClassName = u"TreeTestParent";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_3DFACE + 1));
  ASSERT_TRUE(RegisterClassExW(&wc));
  HWND parent = CreateWindowExW(0, u"TreeTestParent", u"Tree", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 240, 200,
                                nullptr, nullptr, nullptr, nullptr);
  HWND tree = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, u"",
                              WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 5, 5, 220, 160,
                              parent, reinterpret_cast<HMENU>(7), nullptr, nullptr);
  ASSERT_NE(tree, nullptr) << GetLastError();
  std::vector<std::string> events;
  g_treeEvents = &events;
  HTREEITEM paper = Insert(tree, TVI_ROOT, u"Paper/Output", 1);
  HTREEITEM size = Insert(tree, paper, u"Paper Size: A4", 11);
  HTREEITEM copies = Insert(tree, paper, u"Copy Count: 1", 12);
  HTREEITEM graphics = Insert(tree, TVI_ROOT, u"Graphic", 2);
  // Inserted last but placed first, so the children of item 1 stand in the order 10, 11, 12. The
  // walk below checks this and the later sort reverses it.
  HTREEITEM first = Insert(tree, paper, u"Media", 10, TVI_FIRST);
  ASSERT_TRUE(paper && size && copies && graphics && first);

  // Root and caret need no starting item, hence the null handles. At this point nothing has been
  // chosen or unfolded, which the last two rows rely on.
  const struct {
    const char* what;
    HTREEITEM from;
    UINT code;
    HTREEITEM answer;
  } walk[] = {{"root", nullptr, TVGN_ROOT, paper},         {"child", paper, TVGN_CHILD, first},
              {"TVI_FIRST went first", first, TVGN_NEXT, size}, {"next", size, TVGN_NEXT, copies},
              {"previous", copies, TVGN_PREVIOUS, size},   {"parent", copies, TVGN_PARENT, paper},
              {"a top item has none", paper, TVGN_PARENT, nullptr}, {"no caret yet", nullptr, TVGN_CARET, nullptr},
              {"folded children are not shown", paper, TVGN_NEXTVISIBLE, graphics}};
  for (const auto& w : walk) EXPECT_EQ(TreeView_GetNextItem(tree, w.from, w.code), w.answer) << w.what;
  EXPECT_EQ(TreeView_GetCount(tree), 5u);

  // A program's choice is told too; a refusal keeps the old choice.
  EXPECT_TRUE(TreeView_SelectItem(tree, copies));
  // The number after "by" is the action: 0 for this choice by the program, 1 for the click and 2
  // for the keys further down. The exact list also shows that unfolding the parent on the way is
  // not reported here.
  EXPECT_EQ(events, (std::vector<std::string>{"SELCHANGING ->12 by 0", "SELCHANGED ->12"}));
  EXPECT_EQ(TreeView_GetSelection(tree), copies);
  EXPECT_TRUE(SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(paper), TVIS_EXPANDED))
      << "choosing an item unfolds its parents";
  events.clear();
  // The refused choice still logs a SELCHANGING line; the second clear below drops it so that the
  // click is compared with an empty log.
  g_refuseSelection = true;
  EXPECT_FALSE(TreeView_SelectItem(tree, size));
  EXPECT_EQ(TreeView_GetSelection(tree), copies);
  g_refuseSelection = false;
  events.clear();

  // The user: a click chooses, the keyboard walks and folds.
  RECT r;
  // This succeeds because choosing item 12 unfolded item 1; a child under a folded parent has no
  // rectangle, as is checked further down.
  ASSERT_TRUE(TreeView_GetItemRect(tree, size, &r, TRUE));
  ui::ClickAt(tree, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  ui::Pump();
  EXPECT_EQ(events, (std::vector<std::string>{"SELCHANGING 12>11 by 1", "SELCHANGED 12>11"}));
  events.clear();
  // Down moves from 11 to its next sibling 12. Item 12 has no children to fold, so Left moves to
  // its parent, item 1.
  ui::Key(VK_DOWN);
  ui::Key(VK_LEFT);
  ui::Pump();
  EXPECT_EQ(events, (std::vector<std::string>{"SELCHANGING 11>12 by 2", "SELCHANGED 11>12", "SELCHANGING 12>1 by 2",
                                              "SELCHANGED 12>1"}));
  EXPECT_EQ(TreeView_GetSelection(tree), paper) << "left goes up to the parent";
  events.clear();
  // Item 1 is open and already selected, so this second Left folds it and no selection change is
  // logged.
  ui::Key(VK_LEFT);
  ui::Pump();
  EXPECT_EQ(events, (std::vector<std::string>{"EXPANDING 1 close", "EXPANDED 1 close"}));
  EXPECT_FALSE(TreeView_GetItemRect(tree, size, &r, TRUE)) << "a folded item is not shown";
  events.clear();
  ui::Key(VK_RIGHT);
  ui::Pump();
  EXPECT_EQ(events, (std::vector<std::string>{"EXPANDING 1 open", "EXPANDED 1 open"}));

  // Items a program changes and sorts.
  WCHAR text[32];
  TVITEMW item{};
  // One record serves both calls: pszText is first the new text to set and then the buffer to read
  // into, with its size given in characters.
  item.mask = TVIF_TEXT | TVIF_HANDLE;
  item.hItem = copies;
  item.pszText = const_cast<LPWSTR>(u"Copy Count: 2");
  EXPECT_TRUE(TreeView_SetItem(tree, &item));
  item.pszText = text;
  item.cchTextMax = 32;
  EXPECT_TRUE(TreeView_GetItem(tree, &item));
  EXPECT_EQ(std::u16string(text), u"Copy Count: 2");
  // The comparison turns the children 10, 11, 12 into 12, 11, 10, so item 12 becomes the first
  // child.
  TVSORTCB sort{paper, Backwards, 0};
  EXPECT_TRUE(SendMessageW(tree, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort)));
  EXPECT_EQ(TreeView_GetChild(tree, paper), copies);
  ui::Pump();
  Screenshot(parent, "treeview.png");

  events.clear();
  EXPECT_TRUE(TreeView_DeleteItem(tree, paper));
  // Children are reported before their parent and in their sorted order. Only item 2 is left,
  // hence the count of 1.
  EXPECT_EQ(events, (std::vector<std::string>{"DELETE 12", "DELETE 11", "DELETE 10", "DELETE 1"}));
  EXPECT_EQ(TreeView_GetCount(tree), 1u);
  EXPECT_FALSE(TreeView_DeleteItem(tree, paper)) << "a deleted item is no item";
  // Logging stops before the window goes, so deletions caused by destroying the tree are not
  // written to the local list.
  g_treeEvents = nullptr;
  DestroyWindow(parent);
  UnregisterClassW(u"TreeTestParent", nullptr);
}

// A program's first expanding of an item is asked about and told of, as a
// user's is, so the parent can make the children then; an item that
// promised children and has none once asked stays closed and is asked
// again; a program's later expanding and folding are not told.
TEST_F(CommonUiTest, TreeViewAsksAboutAProgramsFirstExpandingOnly) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = TreeParent;
  wc.lpszClassName = u"TreeAskParent";
  ASSERT_TRUE(RegisterClassExW(&wc));
  HWND parent = CreateWindowExW(0, u"TreeAskParent", u"Tree", WS_POPUP | WS_VISIBLE, 0, 0, 240, 200, nullptr,
                                nullptr, nullptr, nullptr);
  HWND tree = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, 5,
                              5, 220, 160, parent, reinterpret_cast<HMENU>(7), nullptr, nullptr);
  ASSERT_NE(tree, nullptr);
  std::vector<std::string> events;
  g_treeEvents = &events;
  TVINSERTSTRUCTW in{};
  in.hParent = TVI_ROOT;
  in.hInsertAfter = TVI_LAST;
  // TVIF_CHILDREN with cChildren set to 1 promises children although none exist yet, so expanding
  // has a reason to ask the parent for them.
  in.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
  in.item.pszText = const_cast<LPWSTR>(u"Network");
  in.item.lParam = 1;
  in.item.cChildren = 1;
  HTREEITEM network = TreeView_InsertItem(tree, &in);
  ASSERT_NE(network, nullptr);
  // Reads just the two expansion bits: 0 means closed and never successfully opened, and both bits
  // together mean open now and opened before.
  auto state = [&] { return TreeView_GetItemState(tree, network, TVIS_EXPANDED | TVIS_EXPANDEDONCE); };

  // Asked, and nothing made: closed, not expanded once, nothing told after.
  EXPECT_FALSE(TreeView_Expand(tree, network, TVE_EXPAND));
  EXPECT_EQ(events, std::vector<std::string>{"EXPANDING 1 open"});
  EXPECT_EQ(state(), 0u);
  // Asked again, and a child made: open, and told.
  events.clear();
  // Set for this one call, so exactly one child is made. EXPANDED follows this time because the
  // tree finds something to show.
  g_fillOnExpanding = true;
  EXPECT_TRUE(TreeView_Expand(tree, network, TVE_EXPAND));
  g_fillOnExpanding = false;
  EXPECT_EQ(events, (std::vector<std::string>{"EXPANDING 1 open", "EXPANDED 1 open"}));
  EXPECT_EQ(state(), static_cast<UINT>(TVIS_EXPANDED | TVIS_EXPANDEDONCE));
  ASSERT_NE(TreeView_GetChild(tree, network), nullptr);
  // The program's folding and later expanding are its own.
  events.clear();
  EXPECT_TRUE(TreeView_Expand(tree, network, TVE_COLLAPSE));
  EXPECT_TRUE(TreeView_Expand(tree, network, TVE_EXPAND));
  EXPECT_TRUE(events.empty());
  // The expanded-once bit outlives the folding, which sets this expanding apart from the first:
  // the state is the same as before, yet nothing was logged.
  EXPECT_EQ(state(), static_cast<UINT>(TVIS_EXPANDED | TVIS_EXPANDEDONCE));
  g_treeEvents = nullptr;
  DestroyWindow(parent);
  UnregisterClassW(u"TreeAskParent", nullptr);
}

// Tree-view image lists: each item draws its image (the selected one its
// selected image, a callback item the parent's answer), its state image
// from the state list, and its text after them.
LRESULT CALLBACK ImageParent(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == TVN_GETDISPINFOW) {
    auto* di = reinterpret_cast<NMTVDISPINFOW*>(lp);
    // Fills in the image just when it is asked for. Index 2 is the blue picture, which tells this
    // answer apart from the red default image 0.
    if (di->item.mask & TVIF_IMAGE) di->item.iImage = 2;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST_F(CommonUiTest, TreeViewDrawsItemImagesAndStateImages) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ImageParent;
  wc.lpszClassName = u"TreeImageParent";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_3DFACE + 1));
  ASSERT_TRUE(RegisterClassExW(&wc));
  HWND parent = CreateWindowExW(0, u"TreeImageParent", u"Tree images", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 240,
                                140, nullptr, nullptr, nullptr, nullptr);
  HWND tree = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | TVS_HASLINES | TVS_SHOWSELALWAYS,
                              5, 5, 220, 100, parent, reinterpret_cast<HMENU>(8), nullptr, nullptr);
  ASSERT_NE(tree, nullptr);
  // Three 16 x 16 pictures: red, green, blue.
  const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 160, 0), RGB(0, 0, 255)};
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP strip = CreateCompatibleBitmap(screen, 48, 16);
  HGDIOBJ old = SelectObject(mem, strip);
  for (int i = 0; i < 3; ++i) {
    HBRUSH b = CreateSolidBrush(colours[i]);
    RECT r{i * 16, 0, i * 16 + 16, 16};
    FillRect(mem, &r, b);
    DeleteObject(b);
  }
  // The strip must be out of the device context before ImageList_Add reads it, because a bitmap
  // still selected there cannot be relied on.
  SelectObject(mem, old);
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32, 3, 1);
  HIMAGELIST states = ImageList_Create(16, 16, ILC_COLOR32, 3, 1);
  // The number of pictures follows from the width: 48 / 16 gives three. The return value is the
  // index of the first one added, so 0 in an empty list.
  ASSERT_EQ(ImageList_Add(images, strip, nullptr), 0);
  ASSERT_EQ(ImageList_Add(states, strip, nullptr), 0);

  HTREEITEM plain = Insert(tree, TVI_ROOT, u"Plain", 1);
  TVINSERTSTRUCTW in{};
  in.hParent = TVI_ROOT;
  in.hInsertAfter = TVI_LAST;
  in.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
  in.item.pszText = const_cast<LPWSTR>(u"Chosen");
  in.item.iImage = 0;
  in.item.iSelectedImage = 1;
  // The state image index is packed into the item's state bits, and stateMask says which bits to
  // take. Index 2 shows picture 2, while 0 means no state image, so picture 0 of the state list is
  // not shown.
  in.item.state = INDEXTOSTATEIMAGEMASK(2);
  in.item.stateMask = TVIS_STATEIMAGEMASK;
  HTREEITEM chosen = TreeView_InsertItem(tree, &in);
  in.item.pszText = const_cast<LPWSTR>(u"Asked");
  // The record is reused, so what is not overwritten carries over. The selected image remains 1
  // but does not matter, as this item is never selected.
  in.item.iImage = I_IMAGECALLBACK;
  in.item.state = 0;
  HTREEITEM asked = TreeView_InsertItem(tree, &in);
  ASSERT_TRUE(plain && chosen && asked);

  // Measured before any image list is set, to compare with the same rectangle once both lists are
  // in place.
  RECT before;
  ASSERT_TRUE(TreeView_GetItemRect(tree, chosen, &before, TRUE));
  // The rows run in order on the same tree and build on each other: a list is set, then read back,
  // and setting it again returns the one set before.
  const struct {
    const char* what;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT expected;
  } messages[] = {
      {"a first normal list replaces none", TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images), 0},
      {"read back", TVM_GETIMAGELIST, TVSIL_NORMAL, 0, reinterpret_cast<LRESULT>(images)},
      {"the state list is apart", TVM_GETIMAGELIST, TVSIL_STATE, 0, 0},
      {"set", TVM_SETIMAGELIST, TVSIL_STATE, reinterpret_cast<LPARAM>(states), 0},
      {"an unknown list is refused", TVM_SETIMAGELIST, 1, reinterpret_cast<LPARAM>(states), 0},
      {"and not kept", TVM_GETIMAGELIST, 1, 0, 0},
      {"the old list comes back", TVM_SETIMAGELIST, TVSIL_STATE, reinterpret_cast<LPARAM>(states),
       reinterpret_cast<LRESULT>(states)},
  };
  for (const auto& m : messages) EXPECT_EQ(SendMessageW(tree, m.msg, m.wp, m.lp), m.expected) << m.what;
  RECT after;
  ASSERT_TRUE(TreeView_GetItemRect(tree, chosen, &after, TRUE));
  // The text moves by 35 pixels: 16 for the state image, 16 for the image and a gap of 3.
  EXPECT_EQ(after.left, before.left + 16 + 16 + 3) << "the text moves past the state image and the image";

  TreeView_SelectItem(tree, chosen);
  ui::Pump();
  // Works back from the left edge of the text to the picture centres. With that edge at L, the
  // image covers L-19 to L-3 with its centre at L-11, and the state image covers L-35 to L-19 with
  // its centre at L-27.
  const int imageX = after.left - 3 - 8, stateX = after.left - 3 - 16 - 8;
  HDC hdc = GetDC(tree);
  // Samples the window itself, so the pump above must have painted it. The same x fits every row
  // because all three items are at the top level and the state column keeps its width even when
  // empty.
  auto at = [&](HTREEITEM item, int x) {
    RECT r;
    TreeView_GetItemRect(tree, item, &r, TRUE);
    return GetPixel(hdc, x, (r.top + r.bottom) / 2);
  };
  EXPECT_EQ(at(plain, imageX), colours[0]) << "image 0 by default";
  EXPECT_EQ(at(chosen, imageX), colours[1]) << "the selected image";
  EXPECT_EQ(at(chosen, stateX), colours[2]) << "state image 2";
  EXPECT_EQ(at(plain, stateX), GetSysColor(COLOR_WINDOW)) << "state 0 shows none";
  EXPECT_EQ(at(asked, imageX), colours[2]) << "the parent's answer";
  ReleaseDC(tree, hdc);

  TVHITTESTINFO hit{};
  hit.pt = {imageX, (after.top + after.bottom) / 2};
  EXPECT_EQ(TreeView_HitTest(tree, &hit), chosen);
  EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_ONITEMICON));
  hit.pt.x = stateX;
  TreeView_HitTest(tree, &hit);
  EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_ONITEMSTATEICON));
  // Without TVS_CHECKBOXES a click on the state image leaves the state alone.
  ui::ClickAt(tree, hit.pt);
  ui::Pump();
  EXPECT_EQ(TreeView_GetItemState(tree, chosen, TVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
  Screenshot(parent, "treeview_images.png");

  // The tree borrows its image lists, so they are destroyed by the test, after the window that
  // draws with them.
  DestroyWindow(parent);
  ImageList_Destroy(images);
  ImageList_Destroy(states);
  DeleteObject(strip);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  UnregisterClassW(u"TreeImageParent", nullptr);
}

// ---- The common property-sheet UI

struct Caller {
  std::vector<std::string> reasons;  // the sheet function's caller
  std::vector<std::string> item;     // the items' callback
  // Both are saved on INIT so that the page and the items' callback can call back into the sheet
  // later.
  HANDLE sheet = nullptr;
  PFNCOMPROPSHEET fn = nullptr;
  LONG_PTR pageHandle = 0, itemsHandle = 0;
  // Receives the number of pages added or, when the items are refused, a negative error code that
  // has to be read back as a LONG.
  DWORD itemsAdded = 0;
  HANDLE lastResultFor = nullptr;
  HMODULE module = nullptr;
  bool answerNoApply = false;
};
Caller* g_caller = nullptr;

// The caller's own page reports its result when it applies.
INT_PTR CALLBACK OwnPage(HWND hwnd, UINT msg, WPARAM, LPARAM lp) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lp)->code == PSN_APPLY) {
    g_caller->fn(g_caller->sheet, CPSFUNC_SET_RESULT, g_caller->pageHandle, CPSUI_OK);
    // A dialog procedure passes the answer to a notification through DWLP_MSGRESULT; the TRUE it
    // returns only says that the message was handled.
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, PSNRET_NOERROR);
    return TRUE;
  }
  return FALSE;
}

// An unknown reason becomes "?" rather than being dropped, so an unexpected call shows up as a
// mismatch in the compared list.
const char* ReasonName(WORD r) {
  switch (r) {
    case CPSUICB_REASON_SEL_CHANGED: return "SEL_CHANGED";
    case CPSUICB_REASON_PUSHBUTTON: return "PUSHBUTTON";
    case CPSUICB_REASON_ECB_CHANGED: return "ECB_CHANGED";
    case CPSUICB_REASON_EXTPUSH: return "EXTPUSH";
    case CPSUICB_REASON_APPLYNOW: return "APPLYNOW";
    case CPSUICB_REASON_OPTITEM_SETFOCUS: return "SETFOCUS";
    case CPSUICB_REASON_SETACTIVE: return "SETACTIVE";
    case CPSUICB_REASON_KILLACTIVE: return "KILLACTIVE";
    default: return "?";
  }
}

LONG CALLBACK ItemsCallback(PCPSUICBPARAM p) {
  EXPECT_EQ(p->cbSize, sizeof(CPSUICBPARAM));
  EXPECT_EQ(p->UserData, 0x5eedu);
  std::string e = ReasonName(p->Reason);
  // The item's index comes from its distance to the start of the array. Sel already holds the new
  // choice and OldSel the earlier one, so going from A4 to A5 in the first item gives "SEL_CHANGED
  // 0 1>2".
  if (p->Reason == CPSUICB_REASON_SEL_CHANGED)
    e += " " + std::to_string(p->pCurItem - p->pOptItem) + " " + std::to_string(p->OldSel) + ">" +
         std::to_string(p->pCurItem->Sel);
  if (p->Reason == CPSUICB_REASON_ECB_CHANGED) e += (p->pCurItem->Flags & OPTIF_ECB_CHECKED) ? " on" : " off";
  g_caller->item.push_back(e);
  if (p->Reason == CPSUICB_REASON_APPLYNOW) {
    if (g_caller->answerNoApply) return CPSUICB_ACTION_NO_APPLY_EXIT;
    // Reports the result under the items' own handle, which SheetCaller then hears as "SET_RESULT
    // items 1".
    g_caller->fn(g_caller->sheet, CPSFUNC_SET_RESULT, g_caller->itemsHandle, CPSUI_OK);
    return CPSUICB_ACTION_ITEMS_APPLIED;
  }
  // Choosing A5 hides the last item, as a constraint would.
  if (p->Reason == CPSUICB_REASON_SEL_CHANGED && p->pCurItem == &p->pOptItem[0] && p->pCurItem->Sel == 2) {
    // The changed flag marks which item to look at again, and the returned action tells the UI
    // that there are such items. The tree is then filled anew, so handles taken earlier must not
    // be used.
    p->pOptItem[3].Flags |= OPTIF_HIDE | OPTIF_CHANGED;
    return CPSUICB_ACTION_OPTIF_CHANGED;
  }
  return CPSUICB_ACTION_NONE;
}

// The items, kept where the UI reads them for the life of the sheet.
struct Items {
  OPTPARAM sizes[3]{};
  OPTPARAM copies[2]{};
  OPTPARAM button[1]{};
  OPTTYPE sizeType{}, copiesType{}, buttonType{};
  EXTCHKBOX collate{};
  OPTITEM items[4]{};
  DLGPAGE page{};
  COMPROPSHEETUI cps{};
  // The records point at each other inside this object: cps to the items, the items to their
  // types, the types to their parameters. It must therefore stay in place while the sheet is open,
  // and a copy would still point into the original.
  Items(HMODULE module) {
    const char16_t* names[] = {u"Letter", u"A4", u"A5"};
    for (int i = 0; i < 3; ++i) sizes[i] = {sizeof(OPTPARAM), 0, 0, const_cast<LPWSTR>(names[i]), 0, 0, {}};
    // Sel is an index into the three names, so 1 means A4 and 2 means A5. The first and last items
    // share this type but each keeps its own Sel.
    sizeType = {sizeof(OPTTYPE), TVOT_COMBOBOX, 0, 3, 0, sizes, 0, {}, {}};
    copies[0] = {sizeof(OPTPARAM), 0, 0, const_cast<LPWSTR>(u"copies"), 0, 0, {}};
    // For the up-down type the first parameter holds the text after the number and this one the
    // range, 1 to 99. Sel is then the number itself, not an index.
    copies[1] = {sizeof(OPTPARAM), 0, 0, nullptr, 1, 99, {}};
    copiesType = {sizeof(OPTTYPE), TVOT_UDARROW, 0, 2, 0, copies, 0, {}, {}};
    button[0] = {sizeof(OPTPARAM), 0, PUSHBUTTON_TYPE_CALLBACK, nullptr, 0, 0, {}};
    buttonType = {sizeof(OPTTYPE), TVOT_PUSHBUTTON, 0, 1, 0, button, 0, {}, {}};
    // Once checked, the separator and the last text are added to the item's label, giving "Copy
    // Count: 1 copies / Collated".
    collate = {sizeof(EXTCHKBOX), 0, const_cast<LPWSTR>(u"Collate"),
               reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(IDS_CPSUI_SLASH_SEP)), const_cast<LPWSTR>(u"Collated"),
               0, {}, {}};
    auto item = [](LPCWSTR name, BYTE level, POPTTYPE type, LONG sel) {
      OPTITEM o{};
      o.cbSize = sizeof o;
      o.Level = level;
      // Without this flag the UI would not call ItemsCallback for changes to the item.
      o.Flags = OPTIF_CALLBACK;
      o.pName = const_cast<LPWSTR>(name);
      o.pOptType = type;
      o.Sel = sel;
      return o;
    };
    items[0] = item(u"Paper Size", 1, &sizeType, 1);
    items[1] = item(u"Copy Count", 1, &copiesType, 1);
    items[1].pExtChkBox = &collate;
    items[2] = item(u"Defaults", 1, &buttonType, 0);
    // Level 2 puts this item beneath the level 1 item before it, not directly under the heading.
    items[3] = item(u"Stapling", 2, &sizeType, 0);
    page = {sizeof(DLGPAGE), 0, nullptr, const_cast<LPWSTR>(u"Advanced"), 0, {DP_STD_TREEVIEWPAGE}};
    cps.cbSize = sizeof cps;
    cps.Flags = CPSUIF_UPDATE_PERMISSION | CPSUIF_ABOUT_CALLBACK;
    cps.hInstCaller = module;
    cps.pCallerName = const_cast<LPWSTR>(u"");
    // Handed back with each callback, where ItemsCallback checks for the same value.
    cps.UserData = 0x5eed;
    cps.pfnCallBack = ItemsCallback;
    cps.pOptItem = items;
    cps.cOptItem = 4;
    cps.pDlgPage = &page;
    cps.cDlgPage = 1;
    cps.IconID = 64062;
    cps.pOptItemName = const_cast<LPWSTR>(u"Document Options");
    cps.CallerVersion = cps.OptItemVersion = 0x0100;
  }
};
Items* g_items = nullptr;

const char* SheetReason(WORD r) {
  switch (r) {
    case PROPSHEETUI_REASON_INIT: return "INIT";
    case PROPSHEETUI_REASON_GET_INFO_HEADER: return "GET_INFO_HEADER";
    case PROPSHEETUI_REASON_DESTROY: return "DESTROY";
    case PROPSHEETUI_REASON_SET_RESULT: return "SET_RESULT";
    default: return "?";
  }
}

LONG CALLBACK SheetCaller(PPROPSHEETUI_INFO info, LPARAM lp) {
  EXPECT_EQ(info->cbSize, sizeof(PROPSHEETUI_INFO));
  EXPECT_EQ(info->Version, PROPSHEETUI_INFO_VERSION);
  std::string e = SheetReason(info->Reason);
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      // Saved before the pages are added, since their procedures use both later. The order of the
      // two calls below also sets the tabs: the own page is tab 0 and the tree page tab 1, which
      // TreeUser picks.
      g_caller->sheet = info->hComPropSheet;
      g_caller->fn = info->pfnComPropSheet;
      PROPSHEETPAGEW psp{};
      psp.dwSize = PROPSHEETPAGEW_V3_SIZE;
      psp.hInstance = g_caller->module;
      psp.pszTemplate = MAKEINTRESOURCEW(IDD_PAGE_NAME);
      psp.pfnDlgProc = OwnPage;
      g_caller->pageHandle = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW,
                                                   reinterpret_cast<LPARAM>(&psp), 0);
      g_caller->itemsHandle =
          info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PCOMPROPSHEETUIW,
                                reinterpret_cast<LPARAM>(&g_items->cps), reinterpret_cast<LPARAM>(&g_caller->itemsAdded));
      break;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* h = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lp);
      EXPECT_EQ(h->cbSize, sizeof(PROPSHEETUI_INFO_HEADER));
      // TreeUser finds the sheet by this exact title, so the two strings must change together.
      h->pTitle = const_cast<LPWSTR>(u"P7410 Document Properties");
      break;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
      const auto* r = reinterpret_cast<const SETRESULT_INFO*>(lp);
      // A result is labelled by its handle: the own page's handle gives "page" and any other gives
      // "items".
      e += std::string(reinterpret_cast<LONG_PTR>(r->hSetResult) == g_caller->pageHandle ? " page" : " items") + " " +
           std::to_string(r->Result);
      break;
    }
    default:
      break;
  }
  g_caller->reasons.push_back(e);
  // A value above zero lets the sheet go on; zero or less would report failure.
  return 1;
}

// The scripted user: to the tree tab, A5 for the paper size, Collate on,
// then OK (or Cancel).
bool g_userPressesOk = true;
// Runs from the sheet's own message loop, as the call that opened the sheet does not return until
// it closes. Until the window exists, a tick just returns and leaves the timer to try again.
VOID CALLBACK TreeUser(HWND, UINT, UINT_PTR id, DWORD) {
  HWND sheet = FindWindowW(u"#32770", u"P7410 Document Properties");
  if (!sheet) return;
  // Stopped before the first pump, because pumping dispatches messages and another tick would
  // start the script a second time inside this one.
  KillTimer(nullptr, id);
  HWND tab = PropSheet_GetTabControl(sheet);
  ui::PickTab(tab, 1);
  ui::Pump();
  HWND page = PropSheet_GetCurrentPageHwnd(sheet);
  HWND tree = FindWindowExW(page, nullptr, WC_TREEVIEWW, nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(TreeView_GetCount(tree), 5u) << "the heading and four items";
  // The first item is chosen: its combo box shows A4.
  HWND combo = GetDlgItem(page, IDD_TV_COMBO);
  EXPECT_TRUE(IsWindowVisible(combo));
  EXPECT_EQ(ui::SelectedIndex(combo), 1);
  ASSERT_TRUE(ui::PickItem(combo, u"A5"));
  ui::Pump();
  EXPECT_EQ(TreeView_GetCount(tree), 4u) << "the callback hid the last item";
  // To the copy count: its value and the extension check box.
  HTREEITEM heading = TreeView_GetRoot(tree);
  HTREEITEM count = TreeView_GetNextSibling(tree, TreeView_GetChild(tree, heading));
  RECT r;
  ASSERT_TRUE(TreeView_GetItemRect(tree, count, &r, TRUE));
  ui::ClickAt(tree, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  ui::Pump();
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, IDD_TV_EDIT)));
  ui::Click(GetDlgItem(page, IDD_TV_EXTCHK));
  ui::Pump();
  // Its label shows the value again once the selection (and with it the
  // controls beside the label) moves on.
  (void)TreeView_SelectItem(tree, TreeView_GetRoot(tree));
  ui::Pump();
  WCHAR text[64];
  TVITEMW item{};
  item.mask = TVIF_TEXT;
  // The tree was filled anew: the item is found again.
  item.hItem = TreeView_GetNextSibling(tree, TreeView_GetChild(tree, TreeView_GetRoot(tree)));
  item.pszText = text;
  item.cchTextMax = 64;
  EXPECT_TRUE(TreeView_GetItem(tree, &item));
  EXPECT_EQ(std::u16string(text), u"Copy Count: 1 copies / Collated");
  Screenshot(sheet, "compstui-tree.png");
  // OK makes the pages apply and report their results; Cancel closes the sheet without either
  // step.
  ui::Click(GetDlgItem(sheet, g_userPressesOk ? IDOK : IDCANCEL));
}

TEST_F(CommonUiTest, TreePageShowsTheItemsAndCallsBackInWindowsOrder) {
  Caller caller;
  caller.module = module_;
  g_caller = &caller;
  Items items(module_);
  g_items = &items;
  HWND owner = qvtest::MakeWindow(u"CpsuiOwner", u"Owner");
  // The timer must be running before the blocking call below, since nothing after that call runs
  // while the sheet is open.
  SetTimer(nullptr, 0, 5, TreeUser);
  // A value that neither OK nor Cancel gives, so the check below proves that the call wrote its
  // result.
  DWORD result = 77;
  EXPECT_EQ(CommonPropertySheetUIW(owner, SheetCaller, 0, &result), CPSUI_OK);
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_OK));
  EXPECT_NE(caller.pageHandle, 0);
  EXPECT_NE(caller.itemsHandle, 0);
  EXPECT_EQ(caller.itemsAdded, 1u) << "one tree page";
  // Results arrive in the order in which the pages were added, and DESTROY comes after both.
  EXPECT_EQ(caller.reasons, (std::vector<std::string>{"INIT", "GET_INFO_HEADER", "SET_RESULT page 1",
                                                      "SET_RESULT items 1", "DESTROY"}));
  // Moving to the copy count gives SETFOCUS, and the later move to the heading adds no line.
  // KILLACTIVE comes before APPLYNOW, so the page is left before its items are applied.
  EXPECT_EQ(caller.item, (std::vector<std::string>{"SETACTIVE", "SEL_CHANGED 0 1>2", "SETFOCUS", "ECB_CHANGED on",
                                                   "KILLACTIVE", "APPLYNOW"}));
  EXPECT_EQ(items.items[0].Sel, 2) << "the items hold what the user chose";
  EXPECT_TRUE(items.items[1].Flags & OPTIF_ECB_CHECKED);
  // The owner is disabled while the sheet is open and must accept input again afterwards.
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
  g_items = nullptr;
  g_caller = nullptr;
}

TEST_F(CommonUiTest, CancelAndBadRecordsReportTheirResult) {
  Caller caller;
  caller.module = module_;
  g_caller = &caller;
  Items items(module_);
  g_items = &items;
  g_userPressesOk = false;
  SetTimer(nullptr, 0, 5, TreeUser);
  DWORD result = 77;
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, SheetCaller, 0, &result), CPSUI_CANCEL);
  EXPECT_EQ(result, static_cast<DWORD>(CPSUI_CANCEL));
  // No SET_RESULT appears, because neither page was asked to apply; DESTROY still comes.
  EXPECT_EQ(caller.reasons, (std::vector<std::string>{"INIT", "GET_INFO_HEADER", "DESTROY"}));
  // Put back because the flag is shared and the OK test relies on its being true.
  g_userPressesOk = true;

  // Item sets the UI cannot show: nothing is added and the count says why.
  caller.reasons.clear();
  Items bad(module_);
  const struct {
    const char* what;
    void (*spoil)(Items&);
    LONG error;
  } rows[] = {{"record size", [](Items& i) { i.cps.cbSize = 100; }, ERR_CPSUI_INVALID_PDATA},
              {"item size", [](Items& i) { i.items[2].cbSize = 80; }, ERR_CPSUI_INVALID_OPTITEM_CBSIZE},
              {"page size", [](Items& i) { i.page.cbSize = 8; }, ERR_CPSUI_INVALID_DLGPAGE_CBSIZE},
              {"no items", [](Items& i) { i.cps.pOptItem = nullptr; }, ERR_CPSUI_NULL_POPTITEM}};
  // Each row damages one field of a fresh set, so the error seen can come from that field alone.
  for (const auto& r : rows) {
    Items spoilt(module_);
    r.spoil(spoilt);
    g_items = &spoilt;
    // A function cannot be defined inside another, so a static member of a local struct serves as
    // the callback. It cannot see the test's local variables and goes through g_items and g_caller
    // instead.
    struct Probe {
      static LONG CALLBACK Fn(PPROPSHEETUI_INFO info, LPARAM) {
        if (info->Reason == PROPSHEETUI_REASON_INIT) {
          // Cleared so that an error left by the row before cannot pass for this row's.
          g_caller->itemsAdded = 0;
          g_caller->itemsHandle = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PCOMPROPSHEETUIW,
                                                        reinterpret_cast<LPARAM>(&g_items->cps),
                                                        reinterpret_cast<LPARAM>(&g_caller->itemsAdded));
        }
        return 1;
      }
    };
    // With the items refused, the sheet has no page at all, so the call fails with its own error
    // and no scripted user is needed. The precise cause is in itemsAdded.
    EXPECT_EQ(CommonPropertySheetUIW(nullptr, Probe::Fn, 0, &result), ERR_CPSUI_NO_PROPSHEETPAGE) << r.what;
    EXPECT_EQ(caller.itemsHandle, 0) << r.what;
    EXPECT_EQ(static_cast<LONG>(caller.itemsAdded), r.error) << r.what;
  }
  // A missing callback is reported through the last error, so that is read right after, before
  // another call can change it.
  EXPECT_EQ(CommonPropertySheetUIW(nullptr, nullptr, 0, &result), ERR_CPSUI_GETLASTERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  g_items = nullptr;
  g_caller = nullptr;
}

}  // namespace
