// The caret: its calls as a table, its pixels inverted on the owner's
// surface exactly once through hiding, painting and blinking, and the edit
// control keeping it at its insertion point.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "fresh_machine.h"
#include "ui_driver.h"
#include "windows.h"

namespace ui = qvtest::ui;

namespace {

class CaretTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"CaretHost";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassExW(&wc);
    host_ = CreateWindowExW(0, u"CaretHost", u"Caret", WS_POPUP | WS_VISIBLE, 0, 0, 120, 60, nullptr, nullptr, nullptr,
                            nullptr);
    other_ = CreateWindowExW(0, u"CaretHost", u"Other", WS_POPUP | WS_VISIBLE, 200, 0, 60, 60, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_TRUE(host_ && other_);
    ui::Pump();
  }
  void TearDown() override {
    DestroyCaret();
    SetCaretBlinkTime(530);
    DestroyWindow(host_);
    DestroyWindow(other_);
    FreshMachine::TearDown();
  }
  COLORREF Pixel(int x, int y) {
    HDC hdc = GetDC(host_);
    const COLORREF c = GetPixel(hdc, x, y);
    ReleaseDC(host_, hdc);
    return c;
  }

  HWND host_ = nullptr, other_ = nullptr;
};

TEST_F(CaretTest, CallsAnswerAsTheCaretsOwnerAndCountsAllow) {
  POINT p{};
  SetLastError(0);
  EXPECT_FALSE(GetCaretPos(&p)) << "no caret yet";
  EXPECT_FALSE(ShowCaret(host_));
  ASSERT_TRUE(CreateCaret(host_, nullptr, 2, 10));
  const struct {
    const char* what;
    BOOL (*call)(HWND host, HWND other);
    BOOL expected;
  } steps[] = {
      {"a new caret is at the origin", [](HWND, HWND) { POINT q{}; return GetCaretPos(&q) && q.x == 0 && q.y == 0 ? TRUE : FALSE; }, TRUE},
      {"moved", [](HWND, HWND) { return SetCaretPos(7, 3); }, TRUE},
      {"read back", [](HWND, HWND) { POINT q{}; return GetCaretPos(&q) && q.x == 7 && q.y == 3 ? TRUE : FALSE; }, TRUE},
      {"another window cannot show it", [](HWND, HWND o) { return ShowCaret(o); }, FALSE},
      {"another window cannot hide it", [](HWND, HWND o) { return HideCaret(o); }, FALSE},
      {"the owner shows it", [](HWND h, HWND) { return ShowCaret(h); }, TRUE},
      {"null means the owner", [](HWND, HWND) { return HideCaret(nullptr); }, TRUE},
      {"another thread has no caret and cannot give it this window", [](HWND h, HWND) {
         BOOL r = TRUE;
         std::thread([&] {
           POINT q{};
           r = !GetCaretPos(&q) && !CreateCaret(h, nullptr, 1, 1) && GetLastError() == ERROR_ACCESS_DENIED;
         }).join();
         return r;
       }, TRUE},
      {"still here", [](HWND, HWND) { POINT q{}; return GetCaretPos(&q) && q.x == 7 ? TRUE : FALSE; }, TRUE},
      {"gone", [](HWND, HWND) { return DestroyCaret(); }, TRUE},
      {"and only once", [](HWND, HWND) { return DestroyCaret(); }, FALSE},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.call(host_, other_), s.expected);
  }
  EXPECT_EQ(GetCaretBlinkTime(), 530u);
  EXPECT_FALSE(SetCaretBlinkTime(0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(CaretTest, TheCaretInvertsItsRectangleOnceWhateverHidesOrPaints) {
  const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);
  ASSERT_EQ(Pixel(10, 10), white);
  ASSERT_TRUE(CreateCaret(host_, nullptr, 2, 12));
  SetCaretPos(10, 5);
  EXPECT_EQ(Pixel(10, 10), white) << "a new caret is hidden";
  ShowCaret(host_);
  EXPECT_EQ(Pixel(10, 10), black);
  EXPECT_EQ(Pixel(11, 16), black);
  EXPECT_EQ(Pixel(12, 10), white) << "two pixels wide";
  // Hidden twice, it takes two shows to come back.
  HideCaret(host_);
  HideCaret(host_);
  EXPECT_EQ(Pixel(10, 10), white);
  ShowCaret(host_);
  EXPECT_EQ(Pixel(10, 10), white);
  ShowCaret(host_);
  EXPECT_EQ(Pixel(10, 10), black);
  // A repaint of the owner erases under the caret and draws it again: still once.
  InvalidateRect(host_, nullptr, TRUE);
  ui::Pump();
  EXPECT_EQ(Pixel(10, 10), black);
  SetCaretPos(40, 5);
  EXPECT_EQ(Pixel(10, 10), white) << "the old place is restored";
  EXPECT_EQ(Pixel(40, 10), black);
  // It blinks: off after one period, on after the next.
  SetCaretBlinkTime(30);
  Sleep(45);
  ui::Pump();
  EXPECT_EQ(Pixel(40, 10), white);
  Sleep(35);
  ui::Pump();
  EXPECT_EQ(Pixel(40, 10), black);
  // Its window going takes it along.
  HWND child = CreateWindowExW(0, u"CaretHost", u"", WS_CHILD | WS_VISIBLE, 60, 0, 30, 30, host_, nullptr, nullptr, nullptr);
  ASSERT_TRUE(CreateCaret(child, nullptr, 1, 5));
  EXPECT_EQ(Pixel(40, 10), white) << "a new caret replaces the old one";
  DestroyWindow(child);
  POINT p{};
  EXPECT_FALSE(GetCaretPos(&p));
}

TEST_F(CaretTest, AnEditShowsItsCaretAtTheInsertionPoint) {
  HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 5, 5, 100, 20, host_, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  SetFocus(edit);
  ui::Pump();
  POINT start{}, typed{}, home{};
  ASSERT_TRUE(GetCaretPos(&start));
  ui::Type(u"abc");
  ui::Pump();
  ASSERT_TRUE(GetCaretPos(&typed));
  EXPECT_GT(typed.x, start.x + 10) << "after three letters";
  EXPECT_EQ(typed.y, start.y);
  ui::Key(VK_HOME);
  ui::Pump();
  ASSERT_TRUE(GetCaretPos(&home));
  EXPECT_EQ(home.x, start.x);
  // The edit draws the caret in its own client area: inverted there, not in its frame.
  HDC hdc = GetDC(edit);
  EXPECT_EQ(GetPixel(hdc, home.x, home.y + 2), RGB(0, 0, 0));
  ReleaseDC(edit, hdc);
  SetFocus(host_);
  EXPECT_FALSE(GetCaretPos(&home)) << "losing the focus destroys its caret";
  DestroyWindow(edit);
}

}  // namespace
