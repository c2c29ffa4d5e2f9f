// The standard controls' own messages and what typing and clicking do to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "windows.h"

namespace ui = qvtest::ui;

namespace {

// Points at the running fixture's codes_ from the end of SetUp to the start of TearDown and is
// null otherwise, so Parent drops notifications that arrive while the parent window is being made
// or destroyed.
std::vector<int>* g_codes = nullptr;

// What the owner of owner-drawn items is told: the message, the kind of
// control and the control named.
struct OwnerCall {
  UINT message, type;
  HWND control;
  bool operator==(const OwnerCall&) const = default;
};
// Filled by Parent and, unlike codes_, not tied to the fixture: nothing in SetUp or TearDown
// empties it, so the test that reads it clears it when done.
std::vector<OwnerCall> g_owner;

// Window procedure of the controls' parent. It records what the controls report and gives
// owner-drawn items the answers they need; WM_COMMAND is noted and still passed on to
// DefWindowProcW.
LRESULT CALLBACK Parent(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The high word is the notification code. The control's id and handle are not kept, so the codes
  // of every control on the parent land in one list, and a test clears it before the step it
  // measures.
  if (msg == WM_COMMAND && g_codes) g_codes->push_back(HIWORD(wp));
  if (msg == WM_DRAWITEM) {
    auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
    // ODS_COMBOBOXEDIT marks the drawing of a combo box's selection field. Leaving it out means a
    // recorded WM_DRAWITEM stands for an item drawn in a list.
    if (!(d->itemState & ODS_COMBOBOXEDIT)) g_owner.push_back({msg, d->CtlType, d->hwndItem});
    return TRUE;
  }
  if (msg == WM_COMPAREITEM) {
    auto* c = reinterpret_cast<COMPAREITEMSTRUCT*>(lp);
    g_owner.push_back({msg, c->CtlType, c->hwndItem});
    // Gives the three-way answer a sorted control expects: -1, 0 or 1, the comparison at the end
    // turning into 0 or 1. Data 20 against 10 gives 1, so 20 sorts after 10.
    return c->itemData1 < c->itemData2 ? -1 : c->itemData1 > c->itemData2;
  }
  if (msg == WM_DELETEITEM) {
    auto* d = reinterpret_cast<DELETEITEMSTRUCT*>(lp);
    g_owner.push_back({msg, d->CtlType, d->hwndItem});
    return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class ControlsTest : public qvtest::FreshMachine {
 protected:
  // The base is set up first and torn down last, so the class, window and font made here live
  // wholly within its lifetime.
  void SetUp() override {
    FreshMachine::SetUp();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Parent;
    wc.lpszClassName = u"QvControlsParent";
    // A window class names a system colour by its index plus one, cast to a brush; the one is
    // added so that index 0 is not mistaken for no brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_3DFACE + 1));
    RegisterClassExW(&wc);
    parent_ = CreateWindowExW(0, u"QvControlsParent", u"Controls", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 400, 300,
                              nullptr, nullptr, nullptr, nullptr);
    // A negative height asks for characters 11 pixels high, not for a cell of that height. Tests
    // that measure text or rows depend on this font.
    font_ = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"MS Shell Dlg");
    // Set last, so that nothing sent while the parent is being created is recorded.
    g_codes = &codes_;
  }
  void TearDown() override {
    // Cleared before the window goes, because destroying the controls can still send notifications
    // to Parent.
    g_codes = nullptr;
    // Takes the remaining child controls with it, including those a failed ASSERT left behind. The
    // font is deleted after it, since the controls use it until then.
    DestroyWindow(parent_);
    DeleteObject(font_);
    FreshMachine::TearDown();
  }
  // Makes a visible child of parent_ that uses font_. The id, passed in the menu argument as child
  // windows take it, also picks the row: id 10 gives 10 % 8 = 2 and so y = 70. Ids that differ by
  // 8 share a row, and a control taller than 30 reaches into the next. A failed creation is
  // reported but the test goes on with a null handle.
  HWND Make(const char16_t* cls, DWORD style, int id, int w = 150, int h = 22, const char16_t* text = u"") {
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10 + 30 * (id % 8), w, h, parent_,
                             reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    EXPECT_NE(c, nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return c;
  }
  HWND parent_ = nullptr;
  HFONT font_ = nullptr;
  std::vector<int> codes_;
};

TEST_F(ControlsTest, EditKeepsItsLimitPasswordReadOnlyStateAndUndo) {
  HWND edit = Make(u"Edit", ES_AUTOHSCROLL, 1);
  SendMessageW(edit, EM_LIMITTEXT, 5, 0);
  SetFocus(edit);
  codes_.clear();
  ui::Type(u"abcdefg");
  EXPECT_EQ(ui::TextOf(edit), u"abcde");
  // Seven characters are typed and five fit, so "f" and "g" are each refused with their own
  // EN_MAXTEXT.
  EXPECT_EQ(std::count(codes_.begin(), codes_.end(), EN_MAXTEXT), 2) << "one per refused character";
  EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 5);
  ui::Key(VK_HOME);
  ui::Key(VK_RIGHT, {VK_SHIFT});
  ui::Key(VK_RIGHT, {VK_SHIFT});
  // Neither expected value is 9, so the checks below fail if EM_GETSEL leaves the variables
  // unwritten.
  DWORD a = 9, b = 9;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 2u);
  // Typing replaces the selected "ab", and the single undo further down must bring back both the
  // removed characters and the place of the "X".
  ui::Type(u"X");
  EXPECT_EQ(ui::TextOf(edit), u"Xcde");
  EXPECT_TRUE(SendMessageW(edit, EM_CANUNDO, 0, 0));
  EXPECT_TRUE(SendMessageW(edit, EM_GETMODIFY, 0, 0));
  SendMessageW(edit, EM_UNDO, 0, 0);
  EXPECT_EQ(ui::TextOf(edit), u"abcde");
  SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
  ui::Type(u"z");
  EXPECT_EQ(ui::TextOf(edit), u"abcde") << "a read-only edit takes no typing";
  EXPECT_TRUE(GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY);

  HWND secret = Make(u"Edit", ES_PASSWORD | ES_NUMBER, 2);
  EXPECT_EQ(SendMessageW(secret, EM_GETPASSWORDCHAR, 0, 0), u'*');
  SetFocus(secret);
  ui::Type(u"12a3");
  EXPECT_EQ(ui::TextOf(secret), u"123") << "the text itself, without what ES_NUMBER refused";
  // The range 0 to -1 selects the whole text, so the copy that follows has something it could give
  // away.
  SendMessageW(secret, EM_SETSEL, 0, -1);
  SendMessageW(secret, WM_COPY, 0, 0);
  // The edit must be writable again and its "abcde" wholly selected, so that the paste acts on all
  // of it. The empty result then shows that neither "123" nor the old text is there.
  SendMessageW(edit, EM_SETREADONLY, FALSE, 0);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(ui::TextOf(edit), u"") << "a password is never copied out";

  HWND multi = Make(u"Edit", ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, 3, 150, 60);
  SetWindowTextW(multi, u"one\r\ntwo\r\nthree");
  EXPECT_EQ(SendMessageW(multi, EM_GETLINECOUNT, 0, 0), 3);
  // Each line break counts as two characters: "one" starts at 0, "two" at 5 and "three" at 10.
  EXPECT_EQ(SendMessageW(multi, EM_LINEINDEX, 2, 0), 10);
  // EM_LINELENGTH takes a character index, not a line number; character 10 lies in "three", which
  // has 5 characters.
  EXPECT_EQ(SendMessageW(multi, EM_LINELENGTH, 10, 0), 5);
  EXPECT_EQ(SendMessageW(multi, EM_LINEFROMCHAR, 6, 0), 1);
  // EM_GETLINE reads the buffer's capacity from its first element, so it has to be set before the
  // call; 7 stays below the 8 elements there are.
  char16_t line[8] = {7};
  EXPECT_EQ(SendMessageW(multi, EM_GETLINE, 1, reinterpret_cast<LPARAM>(line)), 3);
  // EM_GETLINE writes no terminating null, so the string is built from the length it returned.
  EXPECT_EQ(std::u16string(line, 3), u"two");
}

// The formatting rectangle keeps the text off the part a control reserves
// (a clear button at the right end): the caret stays inside it however long
// the text; EM_LINESCROLL moves a multi-line text's first line within its lines.
TEST_F(ControlsTest, EditKeepsItsTextInsideItsRectangleAndScrollsByLines) {
  HWND edit = Make(u"Edit", ES_AUTOHSCROLL, 1, 200, 24);
  RECT client{};
  GetClientRect(edit, &client);
  RECT narrow = client;
  // Reserves 24 pixels at the right end, as a control with a button there would.
  narrow.right -= 24;
  SendMessageW(edit, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&narrow));
  RECT got{};
  SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(got.left, narrow.left);
  EXPECT_EQ(got.right, narrow.right);
  SetFocus(edit);
  ui::Type(u"a long printer name that runs past the box's end");
  // The low word of the answer is the x position of the last character's left edge. It is read as
  // a signed short because characters scrolled off to the left have negative positions.
  const LRESULT at = SendMessageW(edit, EM_POSFROMCHAR, SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0) - 1, 0);
  EXPECT_LE(static_cast<short>(LOWORD(at)), narrow.right) << "the last character is shown inside the rectangle";
  // A null rectangle drops the one set above and returns to the default.
  SendMessageW(edit, EM_SETRECT, 0, 0);
  SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_GT(got.right, narrow.right) << "none gives the client area back";

  HWND multi = Make(u"Edit", ES_MULTILINE | ES_AUTOVSCROLL, 3, 150, 40);
  SetWindowTextW(multi, u"one\r\ntwo\r\nthree\r\nfour");
  // The last argument counts lines relative to the current first one. The four lines have indices
  // 0 to 3, so 2 down gives 2, 10 more stops at 3, and 10 back stops at 0.
  EXPECT_TRUE(SendMessageW(multi, EM_LINESCROLL, 0, 2));
  EXPECT_EQ(SendMessageW(multi, EM_GETFIRSTVISIBLELINE, 0, 0), 2);
  SendMessageW(multi, EM_LINESCROLL, 0, 10);
  EXPECT_EQ(SendMessageW(multi, EM_GETFIRSTVISIBLELINE, 0, 0), 3) << "never past the last line";
  SendMessageW(multi, EM_LINESCROLL, 0, -10);
  EXPECT_EQ(SendMessageW(multi, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  EXPECT_FALSE(SendMessageW(edit, EM_LINESCROLL, 0, 1)) << "a single-line edit has no lines to scroll";
}

// A name longer than its box (the German watermark editor's "Neues
// Wasserzeichen"), its end shown: the box scrolls by whole characters, so
// the first character it shows stands whole at its left edge and the box
// looks exactly like one holding the text from that character on, unscrolled.
TEST_F(ControlsTest, ASingleLineScrolledToItsEndShowsItsFirstCharacterWhole) {
  const std::u16string text = u"Neues Wasserzeichen";
  // The various widths cut the text at different points within a character, so scrolling by pixels
  // instead of whole characters would show up in at least some of them.
  for (const int width : {70, 83, 96, 101, 110}) {
    SCOPED_TRACE(width);
    HWND scrolled = Make(u"Edit", ES_AUTOHSCROLL, 1, width, 22, text.c_str());
    SetFocus(scrolled);
    ui::Key(VK_END);
    RECT format{};
    SendMessageW(scrolled, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    size_t first = 0;
    // Finds the first character not scrolled off: those before it report a position left of the
    // formatting rectangle. The size check ends the loop if none qualifies.
    while (first < text.size() &&
           static_cast<short>(LOWORD(SendMessageW(scrolled, EM_POSFROMCHAR, first, 0))) < format.left)
      ++first;
    // Guards the rest of the round: with nothing scrolled off, both boxes would hold the same text
    // and the pixel comparison would prove nothing.
    ASSERT_GT(first, 0u) << "the text does not fit: the box scrolls";
    EXPECT_EQ(static_cast<short>(LOWORD(SendMessageW(scrolled, EM_POSFROMCHAR, first, 0))), format.left)
        << "the first character shown starts at the box's edge";
    SIZE whole{};
    HDC dc = GetDC(scrolled);
    // A fresh device context has the default font, so the control's own font is selected before
    // measuring, and the old one is put back before the context is released.
    HGDIOBJ old = SelectObject(dc, font_);
    GetTextExtentPoint32W(dc, text.c_str() + text.size() - 1, 1, &whole);
    SelectObject(dc, old);
    ReleaseDC(scrolled, dc);
    // EM_POSFROMCHAR gives the left edge, so the measured width of the last character is added to
    // find where it ends.
    EXPECT_LE(static_cast<short>(LOWORD(SendMessageW(scrolled, EM_POSFROMCHAR, text.size() - 1, 0))) + whole.cx,
              format.right)
        << "the last character shows whole";
    // Same class, style, size and font as the scrolled box, but holding just the text from the
    // first shown character on, so every pixel can be compared.
    HWND plain = Make(u"Edit", ES_AUTOHSCROLL, 2, width, 22, text.substr(first).c_str());
    SetFocus(parent_);  // no caret in either
    ui::Pump();
    std::vector<uint32_t> a, b;
    int wa = 0, ha = 0, wb = 0, hb = 0;
    ASSERT_TRUE(qvplat::WindowPixels(scrolled, &a, &wa, &ha));
    ASSERT_TRUE(qvplat::WindowPixels(plain, &b, &wb, &hb));
    // Equal sizes have to be established first, because the loop below indexes both pixel arrays
    // with one counter.
    ASSERT_EQ(wa, wb);
    ASSERT_EQ(ha, hb);
    long differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
    EXPECT_EQ(differ, 0) << "the scrolled box shows \"" << qvplat::ToUtf8(text.substr(first))
                         << "\" as an unscrolled box does, its first letter whole";
    DestroyWindow(scrolled);
    DestroyWindow(plain);
  }
}

// Wrapped text of a check box or a push button sits as a block where its
// alignment puts it (centred by default), beside the box as a person reads it.
TEST_F(ControlsTest, AButtonsWrappedTextIsPlacedAsABlock) {
  enum class Place { kCentre, kTop, kBottom };
  struct Case {
    DWORD style;
    Place place;  // where the text's rows stand in the control
  };
  const Case cases[] = {
      {BS_AUTOCHECKBOX | BS_MULTILINE, Place::kCentre},
      {BS_PUSHBUTTON | BS_MULTILINE, Place::kCentre},
      {BS_AUTOCHECKBOX | BS_MULTILINE | BS_TOP, Place::kTop},
      {BS_AUTOCHECKBOX | BS_MULTILINE | BS_BOTTOM, Place::kBottom},
  };
  // Counts up from 10, so the four buttons get ids 10 to 13 and stand in rows 2 to 5.
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    const int height = 64;
    HWND button = Make(u"Button", c.style, id++, 150, height, u"Make this printer the default printer");
    ui::Pump();
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(qvplat::WindowPixels(button, &pixels, &w, &h));
    // The rows with dark text pixels right of the box (and inside a push
    // button's frame).
    int first = -1, last = -1;
    // The margins leave out a push button's frame on all sides and, with x starting at 20, the
    // square of a check box, so that dark pixels found here belong to the text.
    for (int y = 3; y < h - 3; ++y)
      for (int x = 20; x < w - 4; ++x) {
        const uint32_t p = pixels[static_cast<size_t>(y) * w + x];
        // Dark means that each of the three colour channels is below 0x60; coloured or light grey
        // pixels do not count.
        if (((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60) {
          if (first < 0) first = y;
          last = y;
          // One dark pixel is enough to count the row, so the scan goes on with the next one.
          break;
        }
      }
    ASSERT_GE(first, 0) << "no text drawn";
    // One line in the 11-pixel font cannot span more than 16 rows, so a larger distance needs a
    // second line.
    EXPECT_GT(last - first, 16) << "the text wraps to two lines";
    switch (c.place) {
      case Place::kCentre:
        // The middle of the text rows must lie within 3 pixels of the control's middle, which is
        // 32 for a height of 64.
        EXPECT_NEAR((first + last) / 2.0, height / 2.0, 3);
        break;
      case Place::kTop:
        EXPECT_LT(first, 6) << "BS_TOP keeps the text at the top";
        break;
      case Place::kBottom:
        EXPECT_GT(last, height - 8) << "BS_BOTTOM puts the text at the bottom";
        break;
    }
    DestroyWindow(button);
  }
}

TEST_F(ControlsTest, ListBoxSortsFindsAndNotifiesSelectionChanges) {
  HWND list = Make(u"ListBox", LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER | LBS_NOINTEGRALHEIGHT, 1, 150, 60);
  for (const char16_t* s : {u"Tray 2", u"Auto Select", u"Tray 1", u"Multi-Purpose Tray"})
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 4);
  char16_t text[32];
  SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(std::u16string(text), u"Auto Select");
  // A start of -1 searches from the top. The match ignores case and looks at the beginning of the
  // entry, so in the sorted order "Auto Select", "Multi-Purpose Tray", "Tray 1", "Tray 2" the
  // first hit is index 2.
  EXPECT_EQ(SendMessageW(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"tray")), 2);
  // The exact search also ignores case but wants the whole entry, and no entry is just "tray".
  EXPECT_EQ(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"tray")), LB_ERR);
  EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 9, reinterpret_cast<LPARAM>(text)), LB_ERR);
  EXPECT_EQ(SendMessageW(list, LB_SETITEMDATA, 1, 0x55), TRUE);
  EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 1, 0), 0x55);
  // Cleared before the focus moves, because the expected list of codes begins with LBN_SETFOCUS.
  codes_.clear();
  SetFocus(list);
  ui::Key(VK_DOWN);
  ui::Key(VK_END);
  EXPECT_EQ(ui::SelectedIndex(list), 3);
  ASSERT_TRUE(ui::PickItem(list, 1));
  EXPECT_EQ(ui::SelectedIndex(list), 1);
  ui::DoubleClick(list);  // the middle of the list: the third item
  EXPECT_EQ(ui::SelectedIndex(list), 2);
  // The four selection changes come from Down, End, the pick of item 1 and the first click of the
  // double click; its second click gives LBN_DBLCLK.
  EXPECT_EQ(codes_, (std::vector<int>{LBN_SETFOCUS, LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE, LBN_DBLCLK}));
  // The return value is the number of entries left. Item 2 was selected, and with item 0 gone it
  // is now at index 1.
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 0, 0), 3);
  EXPECT_EQ(ui::SelectedIndex(list), 1) << "the selection moves with its item";
}

TEST_F(ControlsTest, AComboBoxsListNamesTheComboBoxToTheOwnerOfItsItems) {
  // The owner finds the control by the handle it is given: for a combo
  // box's items that is the combo box, never its inner list.
  HWND combo = Make(u"ComboBox", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_SORT | WS_VSCROLL, 5, 150, 100);
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(combo, &info));
  SendMessageW(combo, CB_ADDSTRING, 0, 20);
  // The second item is what makes a comparison necessary; 10 sorts before 20 and becomes index 0.
  SendMessageW(combo, CB_ADDSTRING, 0, 10);
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  // Paints the list at once while it is still open, so that WM_DRAWITEM has reached the owner
  // before the list closes.
  RedrawWindow(info.hwndList, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
  // Removes the item with data 10, which produces WM_DELETEITEM and leaves 20 at index 0.
  SendMessageW(combo, CB_DELETESTRING, 0, 0);
  EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 0, 0), 20) << "sorted by the owner's answer";
  ASSERT_FALSE(g_owner.empty());
  for (const UINT message : {WM_COMPAREITEM, WM_DRAWITEM, WM_DELETEITEM}) {
    // Takes the first record of each message; the comparison after it checks the control type and
    // the handle together.
    auto it = std::find_if(g_owner.begin(), g_owner.end(), [&](const OwnerCall& c) { return c.message == message; });
    ASSERT_NE(it, g_owner.end()) << message;
    EXPECT_EQ(*it, (OwnerCall{message, ODT_COMBOBOX, combo})) << message;
  }
  g_owner.clear();
}

TEST_F(ControlsTest, ComboBoxesOfEachKindReportTheirParts) {
  const DWORD kinds[] = {CBS_SIMPLE, CBS_DROPDOWN, CBS_DROPDOWNLIST};
  for (DWORD kind : kinds) {
    SCOPED_TRACE(kind);
    HWND combo = Make(u"ComboBox", kind | WS_VSCROLL, static_cast<int>(kind), 150, 100);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Portrait"));
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Landscape"));
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    EXPECT_EQ(info.hwndCombo, combo);
    EXPECT_NE(info.hwndList, nullptr);
    // Comparing two truth values checks both directions: the item window is the combo box itself
    // for a drop-down list and a separate window for the other two kinds. The button check below
    // works the same way.
    EXPECT_EQ(info.hwndItem == combo, kind == CBS_DROPDOWNLIST) << "only a drop-down list has no edit";
    EXPECT_EQ(info.rcButton.right > info.rcButton.left, kind != CBS_SIMPLE);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(ui::TextOf(combo), u"Landscape");
    RECT r;
    GetWindowRect(combo, &r);
    if (kind != CBS_SIMPLE) {
      EXPECT_LT(r.bottom - r.top, 100) << "the field alone; the list drops below";
      // Its sunken edge is its own painting: the client area is the whole
      // box, so that a program that paints the box paints all of it.
      RECT client;
      GetClientRect(combo, &client);
      EXPECT_EQ(client.right, r.right - r.left);
      EXPECT_EQ(client.bottom, r.bottom - r.top);
    }
    // A new selection-field height resizes the field, its edit and the control around it.
    const int before = r.bottom - r.top;
    // Index -1 stands for the selection field; an index from 0 up would ask for the height of list
    // items.
    const int oldField = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    EXPECT_EQ(SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), 30), 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), 30);
    GetWindowRect(combo, &r);
    // The window changes by as much as its field does: a window of 21 with a field of 15 would
    // become 36. A simple combo box keeps its height.
    EXPECT_EQ(r.bottom - r.top, kind == CBS_SIMPLE ? before : before + 30 - oldField);
    // The structure is a snapshot, so it is fetched again to see the new field rectangle.
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    EXPECT_EQ(info.rcItem.bottom - info.rcItem.top, 30);
    if (kind != CBS_DROPDOWNLIST) {
      RECT er;
      GetClientRect(info.hwndItem, &er);
      EXPECT_EQ(er.bottom, 30) << "the edit fills the field";
    }
    EXPECT_EQ(SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), 0), CB_ERR);
  }
  // CB_SETMINVISIBLE: a list made short by its template still shows that many items.
  HWND shortList = Make(u"ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL, 9, 150, 40);
  // Twelve entries are more than the 8 set below, so that the minimum, not the number of entries,
  // decides the list's height.
  for (int i = 0; i < 12; ++i) SendMessageW(shortList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Tray"));
  EXPECT_EQ(SendMessageW(shortList, CB_GETMINVISIBLE, 0, 0), 30);
  // Zero is refused, and so is a zero field height above.
  EXPECT_FALSE(SendMessageW(shortList, CB_SETMINVISIBLE, 0, 0));
  EXPECT_TRUE(SendMessageW(shortList, CB_SETMINVISIBLE, 8, 0));
  EXPECT_EQ(SendMessageW(shortList, CB_GETMINVISIBLE, 0, 0), 8);
  SendMessageW(shortList, CB_SHOWDROPDOWN, TRUE, 0);
  COMBOBOXINFO dropped{};
  dropped.cbSize = sizeof dropped;
  ASSERT_TRUE(GetComboBoxInfo(shortList, &dropped));
  RECT lr{};
  GetWindowRect(dropped.hwndList, &lr);
  const int itemH = static_cast<int>(SendMessageW(shortList, CB_GETITEMHEIGHT, 0, 0));
  // Eight whole rows and 2 pixels more: with items 13 high that is 106, well beyond the 40 given
  // at creation.
  EXPECT_EQ(lr.bottom - lr.top, 8 * itemH + 2);
  SendMessageW(shortList, CB_SHOWDROPDOWN, FALSE, 0);
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  // Reset first, so that the error read afterwards comes from the refused call on a window that is
  // no combo box.
  SetLastError(0);
  EXPECT_FALSE(GetComboBoxInfo(parent_, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// A drop-down combo box's window is its field's height from the moment it
// is made, font or none; a program's height, given at creation or in a
// later move, is how far the list drops, and a move at its present size
// leaves that alone.
TEST_F(ControlsTest, ADropDownComboBoxsWindowIsItsFieldsHeightAndTheHeightGivenIsTheDroppedOne) {
  for (DWORD kind : {CBS_DROPDOWN, CBS_DROPDOWNLIST}) {
    for (bool font : {false, true}) {
      SCOPED_TRACE(std::to_string(kind) + (font ? " with a font" : " without a font"));
      // Created directly because Make sends a font every time, and half the rounds need a combo
      // box that has not been given one.
      HWND combo = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | kind, 10, 10, 150, 120,
                                   parent_, reinterpret_cast<HMENU>(static_cast<uintptr_t>(40)), nullptr, nullptr);
      ASSERT_NE(combo, nullptr);
      if (font) SendMessageW(combo, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
      // Enough entries that the list has no reason to be shorter than the height it was given.
      for (int i = 0; i < 20; ++i) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Tray"));
      COMBOBOXINFO info{};
      info.cbSize = sizeof info;
      ASSERT_TRUE(GetComboBoxInfo(combo, &info));
      auto height = [](HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return static_cast<int>(r.bottom - r.top);
      };
      const int field = height(combo);
      EXPECT_GT(field, SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
      EXPECT_LT(field, 40) << "the field and the edges around it, not the 120 asked";
      auto droppedTo = [&] {
        RECT d{};
        SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&d));
        return static_cast<int>(d.bottom - d.top);
      };
      // Opens the list, measures it and closes it again, so each use starts and ends with a closed
      // list.
      auto listHeight = [&] {
        SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
        const int h = height(info.hwndList);
        SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
        return h;
      };
      EXPECT_EQ(droppedTo(), 120);
      // The height given covers field and list together: with a field of 21, the list gets 99 of
      // the 120.
      EXPECT_EQ(listHeight(), 120 - field);
      const struct {
        int asked, dropped;
      } moves[] = {{200, 200}, {10, 200}, {field, 200}, {90, 90}};
      for (const auto& m : moves) {
        SCOPED_TRACE(m.asked);
        MoveWindow(combo, 20, 10, 150, m.asked, TRUE);
        EXPECT_EQ(height(combo), field);
        EXPECT_EQ(droppedTo(), m.dropped);
        EXPECT_EQ(listHeight(), m.dropped - field);
      }
      DestroyWindow(combo);
    }
  }
}

// A click lands on the control under the pointer, whichever group box
// frames it: one made before its radio buttons (above them in z-order) or
// after, lets the pointer through (HTTRANSPARENT) to what is beneath it.
TEST_F(ControlsTest, ControlsInsideAGroupBoxTakeTheirClicks) {
  for (bool boxFirst : {true, false}) {
    SCOPED_TRACE(boxFirst ? "group box made first" : "group box made last");
    auto box = [&] {
      HWND g = CreateWindowExW(0, u"Button", u"Paper", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 10, 10, 200, 100, parent_,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(50)), nullptr, nullptr);
      EXPECT_NE(g, nullptr);
      return g;
    };
    // Creation order sets the z-order among siblings, so this line and the one after the radio
    // buttons produce the two arrangements under test.
    HWND group = boxFirst ? box() : nullptr;
    HWND radios[2];
    for (int i = 0; i < 2; ++i)
      radios[i] = CreateWindowExW(0, u"Button", i ? u"A5" : u"A4", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON,
                                  30, 35 + 30 * i, 120, 20, parent_,
                                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(51 + i)), nullptr, nullptr);
    if (!boxFirst) group = box();
    for (HWND radio : radios) {
      RECT r;
      GetWindowRect(radio, &r);
      // WindowFromPoint takes screen coordinates, which is what GetWindowRect returns, so no
      // conversion is needed.
      EXPECT_EQ(WindowFromPoint({(r.left + r.right) / 2, (r.top + r.bottom) / 2}), radio);
      ui::Click(radio);
      EXPECT_TRUE(ui::IsChecked(radio));
    }
    // Inside the frame where no control is, the point is the parent's.
    RECT g;
    GetWindowRect(group, &g);
    // The point is (200, 100) in the parent's client area, inside the box, which ends at (210,
    // 110), and clear of the radio buttons, which end at x = 150 and y = 85.
    EXPECT_EQ(WindowFromPoint({g.right - 10, g.bottom - 10}), parent_);
    // The next round puts its controls in the same places under the same ids, so these must be
    // gone first.
    for (HWND radio : radios) DestroyWindow(radio);
    DestroyWindow(group);
  }
}

// A list box shows its scroll bar only while some entries do not fit,
// unless it keeps it (greyed) by LBS_DISABLENOSCROLL.
TEST_F(ControlsTest, AListBoxShowsItsScrollBarOnlyWhenNotAllFits) {
  const struct {
    int entries;
    DWORD style;
    bool bar;
  } cases[] = {{0, 0, false}, {3, 0, false}, {40, 0, true}, {3, LBS_DISABLENOSCROLL, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    HWND list = Make(u"ListBox", WS_VSCROLL | LBS_NOINTEGRALHEIGHT | c.style, 60, 150, 120);
    for (int i = 0; i < c.entries; ++i) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Letter"));
    // The control adds and removes its own WS_VSCROLL style as the bar comes and goes, so the
    // style bit tells whether it is shown.
    EXPECT_EQ((GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL) != 0, c.bar);
    // Emptied, the bar goes (or stays greyed).
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // An empty list has nothing to scroll, so the result depends on LBS_DISABLENOSCROLL alone,
    // whatever the number of entries was.
    EXPECT_EQ((GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL) != 0, (c.style & LBS_DISABLENOSCROLL) != 0);
    DestroyWindow(list);
  }
}

// A dropped list shows its entries from its top edge down, the last one
// whole; Escape closes it and goes no further (the dialog does not hear it).
TEST_F(ControlsTest, ADroppedListShowsEveryEntryWholeAndEscapeOnlyClosesIt) {
  for (DWORD kind : {CBS_DROPDOWNLIST, CBS_DROPDOWN}) {
    SCOPED_TRACE(kind);
    HWND combo = Make(u"ComboBox", kind | WS_VSCROLL, 61, 150, 200);
    for (const char16_t* t : {u"A4", u"A5", u"Letter", u"Legal", u"Executive"})
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    SetFocus(combo);
    // Drops the list as a user does, by the middle of the button; rcButton is in the combo box's
    // own client coordinates.
    ui::ClickAt(combo, {(info.rcButton.left + info.rcButton.right) / 2, (info.rcButton.top + info.rcButton.bottom) / 2});
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    RECT client;
    GetClientRect(info.hwndList, &client);
    EXPECT_EQ(SendMessageW(info.hwndList, LB_GETTOPINDEX, 0, 0), 0);
    for (int i = 0; i < 5; ++i) {
      RECT item{};
      SendMessageW(info.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      if (i == 0) { EXPECT_EQ(item.top, 0) << "no strip above the first entry"; }
      // Item rectangles are relative to the list's client area, so a bottom edge within it means
      // the entry is not cut off.
      EXPECT_LE(item.bottom, client.bottom) << "entry " << i << " is cut";
    }
    EXPECT_EQ(GetWindowLongW(info.hwndList, GWL_STYLE) & WS_VSCROLL, 0) << "all five fit";
    codes_.clear();
    ui::Key(VK_ESCAPE);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_FALSE(IsWindowVisible(info.hwndList)) << "the list is not left on the screen";
    // Index 1 was selected before the list was opened.
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1) << "Escape keeps the choice made before";
    DestroyWindow(combo);
  }
}

TEST_F(ControlsTest, ButtonsCycleTheirStatesAndScrollBarsClampTheirPosition) {
  HWND three = Make(u"Button", BS_AUTO3STATE, 1, 150, 16, u"&Duplex");
  // A new three-state button starts unchecked, so the first click leads to checked and the third
  // back to the start.
  const UINT cycle[] = {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED};
  for (UINT expected : cycle) {
    ui::Click(three);
    EXPECT_EQ(SendMessageW(three, BM_GETCHECK, 0, 0), static_cast<LRESULT>(expected));
  }
  HWND plain = Make(u"Button", BS_CHECKBOX, 2, 150, 16, u"Manual");
  ui::Click(plain);
  EXPECT_EQ(SendMessageW(plain, BM_GETCHECK, 0, 0), BST_UNCHECKED) << "a plain check box leaves it to its parent";
  HWND push = Make(u"Button", BS_PUSHBUTTON, 3, 75, 23, u"Apply");
  codes_.clear();
  // The same message is sent before and after disabling, and just the first may leave a
  // BN_CLICKED.
  SendMessageW(push, BM_CLICK, 0, 0);
  EnableWindow(push, FALSE);
  SendMessageW(push, BM_CLICK, 0, 0);
  EXPECT_EQ(codes_, std::vector<int>{BN_CLICKED}) << "a disabled button is not clicked";

  HWND bar = Make(u"ScrollBar", SBS_HORZ, 4, 150, 16);
  // The range is 0 to 100, the page 20 and the position asked for 500, far beyond the end.
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 20, 500, 0};
  // The highest position is the maximum less the page plus one: 100 - 20 + 1 = 81.
  EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &si, TRUE), 81) << "the last position shows the last page";
  EXPECT_EQ(SendMessageW(bar, SBM_GETPOS, 0, 0), 81);
  // SetScrollPos returns the position before the call, still 81; the new one, -5, is raised to the
  // minimum 0.
  EXPECT_EQ(SetScrollPos(bar, SB_CTL, -5, TRUE), 81);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0);

  HWND edit = Make(u"Edit", 0, 5, 40, 20);
  // UDS_AUTOBUDDY takes the window just before it in z-order as its buddy, so the edit has to be
  // made immediately before the spin control. UDS_SETBUDDYINT then keeps the edit's text equal to
  // the position.
  HWND spin = CreateWindowExW(0, UPDOWN_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY,
                              0, 0, 15, 20, parent_, reinterpret_cast<HMENU>(6), nullptr, nullptr);
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(SendMessageW(spin, UDM_GETBUDDY, 0, 0), reinterpret_cast<LRESULT>(edit));
  SendMessageW(spin, UDM_SETRANGE32, 1, 3);
  SendMessageW(spin, UDM_SETPOS32, 0, 3);
  EXPECT_EQ(ui::TextOf(edit), u"3");
  RECT top{};
  GetClientRect(spin, &top);
  // Two pixels from the top is the up arrow. The position is already 3, the top of the range 1 to
  // 3, and without UDS_WRAP it stays there.
  ui::ClickAt(spin, {top.right / 2, 2});
  EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 3) << "clamped at the top of the range";
  // The lower arrow steps from 3 to 2, and the edit's text follows.
  ui::ClickAt(spin, {top.right / 2, top.bottom - 2});
  EXPECT_EQ(ui::TextOf(edit), u"2");
}

}  // namespace
