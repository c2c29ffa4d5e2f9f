// The skinned list: columns from one text, rows from one sequence, the
// sort by a column, separators stepped over, checks by click and Space,
// the highlight widths and the thumb tracking for skinned bars.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "UXList.h"
#include "akapp.h"
#include "fresh_machine.h"
#include "qvplat/windows.h"
#include "ui_driver.h"

namespace {

using namespace UXStyle;

// Each test gets the base fixture's fresh machine and a visible host window, and creates its own
// lists as children of that host. Make builds a list with two columns, ColumnClick plays a click
// on a column header and Column reads the kept row texts back. The lists are locals of the test
// body, so their objects are gone before TearDown destroys the host.
class ListTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    // The list-view class has to be registered before a list can be created. A fatal failure in
    // SetUp also keeps the test body from running.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    // The host is 20 pixels wider and higher than the 400 by 200 list that Make puts at (10, 10),
    // which leaves a margin of 10 on each side.
    ASSERT_TRUE(host_.CreateEx(0, nullptr, u"Host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 420, 220), nullptr, 0));
  }
  void TearDown() override {
    // The order is the reverse of SetUp: the window goes while the base fixture's machine still
    // stands, and the base is torn down last.
    host_.DestroyWindow();
    AfxDeleteTempObjects();
    FreshMachine::TearDown();
  }
  // The columns are 200 and 120 wide, so in client pixels 0 to 199 is the first, 200 to 319 the
  // second, and 320 onwards lies right of both; the tests that probe pixels or click count on
  // this. The id 5 is the one ColumnClick reports. A failed assertion here returns only from Make,
  // not from the calling test.
  void Make(CUXListCtrl& list, DWORD style = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDRAWFIXED) {
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | style, CRect(10, 10, 410, 210), &host_, 5));
    ASSERT_TRUE(list.InsertColumns(u"Printer,200;Address,120"));
  }
  // Sends the host the notification that a header click causes. The host is a plain CWnd without a
  // handler, so the list can sort only if the framework reflects the message back to it.
  void ColumnClick(CUXListCtrl& list, int column) {
    NMLISTVIEW nm{};
    nm.hdr = {list.m_hWnd, 5, LVN_COLUMNCLICK};
    nm.iItem = -1;
    nm.iSubItem = column;
    host_.SendMessage(WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&nm));
  }
  // Collects what RowText answers from top to bottom. For column 0 that is the cell's text; for a
  // further column RowText answers the cell's image number, so order checks use column 0.
  std::vector<CString> Column(CUXListCtrl& list, int column) {
    std::vector<CString> out;
    for (int i = 0; i < list.GetItemCount(); ++i) out.push_back(list.RowText(i, column));
    return out;
  }
  CWnd host_;
};

TEST_F(ListTest, ColumnsComeFromOneTextAndRowsFromOneSequence) {
  struct Case {
    const char16_t* spec;
    // The length of this list is also the expected number of columns: an empty one means that the
    // text yields no column.
    std::vector<int> widths;
  } cases[] = {
      {u"Printer,200;Address,120", {200, 120}},
      {u"Printer,200;Address,120;", {200, 120}},
      {u"Name,wide", {0}},  // a width that is no number is 0
      {u"no columns", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qvplat::ToUtf8(c.spec));
    CUXListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | LVS_REPORT, CRect(0, 0, 300, 100), &host_, 6));
    // The answer is 1 for the whole table, also for the text that yields no column; how many
    // columns came out shows only in ColumnCount.
    EXPECT_EQ(list.InsertColumns(c.spec), 1);
    ASSERT_EQ(list.ColumnCount(), static_cast<int>(c.widths.size()));
    for (size_t i = 0; i < c.widths.size(); ++i) {
      EXPECT_EQ(list.GetColumnWidth(static_cast<int>(i)), c.widths[i]);
      LVCOLUMNW col{};
      // Only the format is asked for. The field holds other flags beside the alignment, hence the
      // mask in the comparison.
      col.mask = LVCF_FMT;
      ASSERT_TRUE(list.GetColumn(static_cast<int>(i), &col));
      EXPECT_EQ(col.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
    }
    list.DestroyWindow();
  }

  CUXListCtrl list;
  Make(list);
  // Make asks for neither kind of edge, so the thin border is the list's own choice.
  EXPECT_FALSE(list.GetExStyle() & WS_EX_CLIENTEDGE);
  EXPECT_TRUE(list.GetStyle() & WS_BORDER);
  // A row is one pair for each column: the text and the image number, itself given as text. With
  // two columns, one pair and three pairs are both refused, and the refusal must come before
  // anything is inserted.
  EXPECT_EQ(list.AddItem({{u"P7410 lab", u"0"}}), -1) << "one cell for two columns is refused";
  EXPECT_EQ(list.AddItem({{u"a", u"0"}, {u"b", u"1"}, {u"c", u"2"}}), -1);
  EXPECT_EQ(list.GetItemCount(), 0) << "nothing half-added";
  EXPECT_EQ(list.AddItem({{u"P7410 lab", u"0"}, {u"192.168.7.41", u"3"}}), 0);
  EXPECT_EQ(list.AddItem({{u"P7410 office", u"1"}, {u"192.168.7.9", u"-1"}}), 1);
  EXPECT_EQ(list.GetItemText(1, 1), CString(u"192.168.7.9"));
  EXPECT_EQ(list.RowText(0, 0), CString(u"P7410 lab")) << "the first column keeps its text";
  EXPECT_EQ(list.RowText(0, 1), CString(u"3")) << "the further columns keep their images";
  LVITEMW item{};
  // Asks the control itself and not the list's kept row data: the "1" given as text has become
  // image number 1.
  item.mask = LVIF_IMAGE;
  item.iItem = 1;
  ASSERT_TRUE(list.GetItem(&item));
  EXPECT_EQ(item.iImage, 1);
  EXPECT_TRUE(list.DeleteAllItems());
  EXPECT_EQ(list.GetItemCount(), 0);
}

// A derived list may insert rows itself with item data of its own: the
// list draws, sorts, deletes and ends them without taking that data for row
// data it made (freed, read, it would crash the program).
TEST_F(ListTest, RowsADerivedListInsertedKeepTheirOwnItemData) {
  CUXListCtrl list;
  Make(list);
  list.SetSortable(true);
  list.AddItem({{u"P7410 lab", u"-1"}, {u"10.0.0.2", u"-1"}});
  // Goes straight to the control, so the row carries item data 7 and none of what AddItem keeps.
  // It stands between two rows of AddItem's, so drawing and sorting meet both kinds.
  const int own = list.InsertItem(LVIF_TEXT | LVIF_PARAM, 1, u"P7410 own", 0, 0, 0, 7);
  ASSERT_EQ(own, 1);
  list.SetItemText(own, 1, u"10.0.0.1");
  list.AddItem({{u"P7410 office", u"-1"}, {u"10.0.0.3", u"-1"}});
  list.RedrawWindow();
  EXPECT_EQ(list.RowText(1, 0), CString()) << "no row data of the list's";
  // Sorts by each column in turn, so the comparison meets the foreign row both times. Where that
  // row ends up is left open; the loop below finds it by its text.
  ColumnClick(list, 0);
  ColumnClick(list, 1);
  EXPECT_EQ(list.GetItemCount(), 3);
  int found = -1;
  for (int i = 0; i < list.GetItemCount(); ++i)
    if (list.GetItemText(i, 0) == CString(u"P7410 own")) found = i;
  ASSERT_GE(found, 0);
  EXPECT_EQ(list.GetItemData(found), 7u);
  ASSERT_TRUE(list.DeleteItem(found));
  // Two AddItem rows are left at this point. Inserting at 0 pushes them to 1 and 2, so the lab row
  // is now read at 1.
  list.InsertItem(LVIF_TEXT | LVIF_PARAM, 0, u"P7410 again", 0, 0, 0, 3);
  EXPECT_EQ(list.RowText(1, 0), CString(u"P7410 lab")) << "the list's own rows keep theirs";
  EXPECT_TRUE(list.DeleteAllItems());
  list.InsertItem(LVIF_TEXT | LVIF_PARAM, 0, u"P7410 last", 0, 0, 0, 5);
  list.AddItem({{u"P7410 end", u"-1"}, {u"10.0.0.4", u"-1"}});
  list.DestroyWindow();  // the end frees only what AddItem made
}

TEST_F(ListTest, ASortableListSortsNumbersDatesAndTextsBothWays) {
  CUXListCtrl list;
  Make(list);
  // AddItem wants a pair for each column, hence the filler "x". The numbers show how values are
  // compared: as texts they would run 10, 100, 9.
  for (const char16_t* n : {u"10", u"9", u"100"}) list.AddItem({{n, u"0"}, {u"x", u"0"}});
  ColumnClick(list, 0);
  EXPECT_EQ(Column(list, 0), (std::vector<CString>{u"10", u"9", u"100"})) << "clicks sort only a sortable list";
  list.SetSortable(true);
  ColumnClick(list, 0);
  EXPECT_EQ(Column(list, 0), (std::vector<CString>{u"9", u"10", u"100"}));
  ColumnClick(list, 0);
  EXPECT_EQ(Column(list, 0), (std::vector<CString>{u"100", u"10", u"9"})) << "the same column again turns it round";

  list.DeleteAllItems();
  for (const char16_t* d : {u"02/01/2026", u"31/12/2025", u"01/02/2026"}) list.AddItem({{d, u"0"}, {u"x", u"0"}});
  // Moves the sort to the other column, whose cells are all equal. The next click on column 0 is
  // then a first click again and sorts upwards, whatever the direction was before.
  ColumnClick(list, 1);
  ColumnClick(list, 0);
  EXPECT_EQ(Column(list, 0), (std::vector<CString>{u"31/12/2025", u"02/01/2026", u"01/02/2026"}))
      << "dates by year, month, day";
}

TEST_F(ListTest, TheKeyboardStepsOverSeparatorsAndSpaceAndClicksToggleChecks) {
  CUXListCtrl list;
  Make(list);
  list.SetExtendedStyle(LVS_EX_CHECKBOXES);
  // Separators are the rows at 1 and 3, told by their texts. A plain step of one row would land on
  // one of them each time Down is pressed.
  for (const char16_t* n : {u"P7410 first", u"---", u"P7410 second", u"==="})
    list.AddItem({{n, u"-1"}, {u"", u"-1"}});
  list.SetFocus();
  // Arrow keys start from the focused row, so row 0 needs the focus as well as the selection.
  list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  qvtest::ui::Key(VK_DOWN);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2) << "down from above a separator goes past it";
  qvtest::ui::Key(VK_DOWN);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2) << "a separator at the end sends the selection back up";
  qvtest::ui::Key(VK_UP);
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);

  EXPECT_FALSE(list.GetCheck(0));
  qvtest::ui::Key(VK_SPACE);
  EXPECT_TRUE(list.GetCheck(0)) << "Space checks the selected row";
  qvtest::ui::Key(VK_SPACE);
  EXPECT_FALSE(list.GetCheck(0));
  CRect row;
  ASSERT_TRUE(list.GetItemRect(2, &row, LVIR_BOUNDS));
  // 40 pixels in lies in the 200-pixel first column, 250 in the second. The second click must
  // leave the check set by the first: a toggle there would clear it.
  qvtest::ui::ClickAt(list.m_hWnd, POINT{row.left + 40, row.top + row.Height() / 2});
  EXPECT_TRUE(list.GetCheck(2)) << "a click on the first column checks the row";
  qvtest::ui::ClickAt(list.m_hWnd, POINT{row.left + 250, row.top + row.Height() / 2});
  EXPECT_TRUE(list.GetCheck(2)) << "a click on another column does not";
}

TEST_F(ListTest, TheHighlightTakesTheWidthOfItsModeAndSeparatorsAreEtchedLines) {
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  struct Case {
    // Mode 0 stops short of x = 150, mode 1 passes it but not x = 380, and mode 2 reaches both.
    int mode;
    bool pastLastColumn;  // the highlight at x = 380, right of both columns
    bool pastText;        // at x = 150, inside the first column but right of its short text
  } cases[] = {{0, false, false}, {1, false, true}, {2, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    CUXListCtrl list;
    Make(list);
    list.SetHighlightMode(c.mode);
    list.AddItem({{u"P7", u"-1"}, {u"10.0.0.1", u"-1"}});
    list.AddItem({{u"---", u"-1"}, {u"", u"-1"}});
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    list.RedrawWindow();
    CRect row, sep;
    ASSERT_TRUE(list.GetItemRect(0, &row, LVIR_BOUNDS));
    ASSERT_TRUE(list.GetItemRect(1, &sep, LVIR_BOUNDS));
    HDC dc = GetDC(list.m_hWnd);
    const int y = row.top + row.Height() / 2;
    // Each comparison gives a bool that must equal the table's, so a false entry demands that the
    // highlight is absent there.
    EXPECT_EQ(GetPixel(dc, 380, y) == highlight, c.pastLastColumn);
    EXPECT_EQ(GetPixel(dc, 150, y) == highlight, c.pastText);
    // The two lines are neighbouring pixel rows, the light one at the middle of the row and the
    // dark one just below. At x = 300 the probe is in the second column, so the line must run on
    // past the first.
    EXPECT_EQ(GetPixel(dc, 300, sep.top + sep.Height() / 2 + 1), RGB(0, 0, 0)) << "the separator's dark line";
    EXPECT_EQ(GetPixel(dc, 300, sep.top + sep.Height() / 2), RGB(192, 192, 192)) << "and its light one";
    ReleaseDC(list.m_hWnd, dc);
    if (const char* out = std::getenv("QV_SCREENSHOT_DIR"))
      qvplat::WriteWindowPng(host_.m_hWnd, std::string(out) + "/skin_list_mode" + std::to_string(c.mode) + ".png");
    list.DestroyWindow();
  }
}

// A cell with a picture (the software list's component column) starts its
// text right of the picture, which sits as far into the cell as the row's
// own picture sits past the check box.
TEST_F(ListTest, ACellsTextStartsRightOfItsPicture) {
  // Makes an image list of one square picture in a single flat colour. Any other colour found
  // inside that square must then come from something drawn over it.
  auto solid = [](CImageList& images, int size, COLORREF colour) {
    // 32 bits a pixel, blue in the low byte.
    const uint32_t pixel = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    std::vector<uint32_t> bits(static_cast<size_t>(size) * size, pixel);
    CBitmap picture;
    ASSERT_TRUE(images.Create(size, size, ILC_COLOR24, 1, 1));
    ASSERT_TRUE(picture.CreateBitmap(size, size, 1, 32, bits.data()));
    ASSERT_EQ(images.Add(&picture, CLR_NONE), 0);
  };
  CImageList checks, pictures;
  solid(checks, 20, RGB(0, 160, 0));
  solid(pictures, 16, RGB(255, 0, 0));
  CUXListCtrl list;
  Make(list);
  list.SetImageList(&checks, LVSIL_STATE);
  list.SetImageList(&pictures, LVSIL_SMALL);
  ASSERT_EQ(list.AddItem({{u"P7", u"-1"}, {u"WWWWWWWW", u"0"}}), 0);
  // State images count from 1, with 0 for none, so this shows the first picture of the state list
  // as the row's box.
  list.SetItemState(0, INDEXTOSTATEIMAGEMASK(1), LVIS_STATEIMAGEMASK);
  list.RedrawWindow();
  CRect bounds, icon;
  ASSERT_TRUE(list.GetItemRect(0, &bounds, LVIR_BOUNDS));
  ASSERT_TRUE(list.GetItemRect(0, &icon, LVIR_ICON));
  ASSERT_GT(icon.left, bounds.left) << "the check box moves the row's picture";
  // The second column's start plus the inset of the row's own picture. With bounds.left 0, a first
  // column of 200 and an inset of 22, the cell's picture would start at 222.
  const int left = bounds.left + list.GetColumnWidth(0) + (icon.left - bounds.left);
  const int y = icon.top + 8;
  HDC dc = GetDC(list.m_hWnd);
  // Both counts run along the middle line of the 16-pixel picture: covered takes its 16 pixels
  // that are not red, text the 84 pixels right of it that are neither background nor red.
  int covered = 0, text = 0;
  for (int x = left; x < left + 16; ++x) covered += GetPixel(dc, x, y) != RGB(255, 0, 0);
  for (int x = left + 16; x < left + 100; ++x) {
    const COLORREF c = GetPixel(dc, x, y);
    text += c != GetSysColor(COLOR_WINDOW) && c != RGB(255, 0, 0);
  }
  ReleaseDC(list.m_hWnd, dc);
  EXPECT_EQ(covered, 0) << "the text covers the cell's picture";
  EXPECT_GT(text, 0) << "the text is drawn right of it";
  if (const char* out = std::getenv("QV_SCREENSHOT_DIR"))
    qvplat::WriteWindowPng(host_.m_hWnd, std::string(out) + "/skin_list_cell_picture.png");
  list.DestroyWindow();
}

TEST_F(ListTest, DraggingOneThumbScrollsOnlyItsOwnDirection) {
  CUXListCtrl list;
  Make(list, LVS_REPORT);
  list.SetColumnWidth(0, 900);
  for (int i = 0; i < 100; ++i) {
    CString name;
    name.Format(u"Printer %d", i);
    list.AddItem({{name, u"-1"}, {u"x", u"-1"}});
  }
  // Moves sideways first, so that the horizontal position is not 0. A vertical drag that reset it
  // would otherwise go unseen.
  list.Scroll(CSize(120, 0));
  const int across = list.GetScrollPos(SB_HORZ);
  ASSERT_GT(across, 0);
  SCROLLINFO v{sizeof v, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(::GetScrollInfo(list.m_hWnd, SB_VERT, &v));
  // The high word carries the new position. With 100 rows and a maximum of 99 the drag goes to row
  // 49, well past the 30 asked for below.
  list.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, v.nMax / 2), 0);
  EXPECT_GT(list.GetTopIndex(), 30);
  EXPECT_EQ(list.GetScrollPos(SB_HORZ), across) << "the other direction stays";
}

}  // namespace
