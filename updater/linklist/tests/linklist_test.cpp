// The link-style list: rows drawn as links without their leading blanks, a
// hand pointer and the hot flag over a row's text only (measured with its
// blanks), the focus rectangle around the text of the selected row.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "fresh_machine.h"
#include "qvlinklist/ListCtrlEx2.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/commctrl.h"

namespace {

using qvlinklist::CListCtrlEx2;

// The list drawn once into a bitmap of its own, read point by point.
class Picture {
 public:
  explicit Picture(HWND list) {
    RECT client{};
    GetClientRect(list, &client);
    screen_ = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen_);
    bits_ = CreateCompatibleBitmap(screen_, client.right, client.bottom);
    old_ = SelectObject(dc_, bits_);
    SendMessageW(list, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_), PRF_CLIENT | PRF_ERASEBKGND);
  }
  ~Picture() {
    SelectObject(dc_, old_);
    DeleteObject(bits_);
    DeleteDC(dc_);
    ReleaseDC(nullptr, screen_);
  }
  Picture(const Picture &) = delete;
  Picture &operator=(const Picture &) = delete;
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }

 private:
  HDC screen_ = nullptr;
  HDC dc_ = nullptr;
  HBITMAP bits_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

class LinkListTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    // An application window, so the list's notifications come back to it.
    ASSERT_TRUE(frame_.CreateEx(0, nullptr, u"Models", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, CRect(50, 50, 450, 250),
                                nullptr, 0));
    parent_ = frame_.m_hWnd;
    const RECT place{10, 10, 310, 150};
    ASSERT_TRUE(list_.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL, place,
                             &frame_, 100));
    list_.InsertColumn(0, u"", LVCFMT_LEFT, 280);
    list_.InsertItem(0, u"   Quorvel P7410");
    list_.InsertItem(1, u"Quorvel P5000");
    qvtest::ui::Pump();
  }
  void TearDown() override {
    list_.DestroyWindow();
    frame_.DestroyWindow();
    FreshMachine::TearDown();
  }
  RECT Row(int row) {
    RECT r{};
    r.left = LVIR_BOUNDS;
    list_.SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    return r;
  }
  int TextWidth(const std::u16string &text) {
    HDC dc = GetDC(list_);
    HGDIOBJ old = SelectObject(dc, list_.LinkFont());
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(list_, dc);
    return size.cx;
  }
  CWnd frame_;
  HWND parent_ = nullptr;
  CListCtrlEx2 list_;
};

TEST_F(LinkListTest, TheTextOfARowIsHotAndTheRestIsNot) {
  const RECT row = Row(0);
  const int y = (row.top + row.bottom) / 2;
  qvtest::ui::MoveTo(list_, {row.left + 4, y});
  EXPECT_EQ(list_.IsHot(), 1);
  EXPECT_EQ(GetCursor(), list_.HandCursor());
  // The hot zone is measured with the blanks the row is drawn without.
  const int withBlanks = TextWidth(u"   Quorvel P7410");
  qvtest::ui::MoveTo(list_, {row.left + withBlanks - 1, y});
  EXPECT_EQ(list_.IsHot(), 1);
  qvtest::ui::MoveTo(list_, {row.left + withBlanks + 20, y});
  EXPECT_EQ(list_.IsHot(), 0);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
  // Below the rows: nothing is hot.
  qvtest::ui::MoveTo(list_, {row.left + 4, Row(1).bottom + 30});
  EXPECT_EQ(list_.IsHot(), 0);
  // A click on the text selects the row.
  qvtest::ui::ClickAt(list_, {row.left + 6, y});
  EXPECT_EQ(list_.GetNextItem(-1, LVNI_SELECTED), 0);
}

TEST_F(LinkListTest, RowsAreDrawnBlueWithoutTheirLeadingBlanks) {
  const Picture drawn(list_);
  const RECT row = Row(1);
  const int y = (row.top + row.bottom) / 2;
  // Somewhere in the first letters of the second row there is link blue,
  // and none right of its text.
  bool blue = false;
  for (int x = row.left + 2; x < row.left + 2 + TextWidth(u"Quo") && !blue; ++x)
    for (int dy = -4; dy <= 4 && !blue; ++dy) blue = drawn.At(x, y + dy) == RGB(0, 0, 255);
  EXPECT_TRUE(blue);
  EXPECT_EQ(drawn.At(row.left + 2 + TextWidth(u"Quorvel P5000") + 30, y), GetSysColor(COLOR_WINDOW));
  // The first row's blanks are not drawn: its text starts where the
  // second's does.
  const RECT first = Row(0);
  const int y0 = (first.top + first.bottom) / 2;
  bool early = false;
  for (int x = first.left + 2; x < first.left + 2 + TextWidth(u"Q") && !early; ++x)
    for (int dy = -4; dy <= 4 && !early; ++dy) early = drawn.At(x, y0 + dy) == RGB(0, 0, 255);
  EXPECT_TRUE(early);
  qvtest::Screenshot(parent_, "linklist.png");
}

TEST_F(LinkListTest, TheSelectedRowHasAFocusRectangleAroundItsTextOnly) {
  list_.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  const Picture drawn(list_);
  const RECT row = Row(1);
  const int width = TextWidth(u"Quorvel P5000");
  // The rectangle's top edge is dotted along the text and stops with it.
  int marked = 0;
  for (int x = row.left + 2; x < row.left + 2 + width; ++x) marked += drawn.At(x, row.top) != GetSysColor(COLOR_WINDOW);
  EXPECT_GT(marked, width / 4);
  int beyond = 0;
  for (int x = row.left + 2 + width + 4; x < row.right - 2; ++x)
    beyond += drawn.At(x, row.top) != GetSysColor(COLOR_WINDOW);
  EXPECT_EQ(beyond, 0);
  // The row that is not selected has none.
  const RECT first = Row(0);
  int other = 0;
  for (int x = first.left + 2; x < first.left + 2 + width; ++x)
    other += drawn.At(x, first.top) != GetSysColor(COLOR_WINDOW);
  EXPECT_EQ(other, 0);
  qvtest::Screenshot(parent_, "linklist-selected.png");
}

}  // namespace
