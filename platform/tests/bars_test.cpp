// Progress bars, trackbars and tool tips: their messages as tables, the
// trackbar's scroll codes for the user's keys and clicks, and a tool tip
// that asks its tool's window for the text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/windows.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "windows.h"
#include "test_window.h"

namespace ui = qvtest::ui;

namespace {

using qvtest::Screenshot;

std::vector<std::string>* g_events = nullptr;

LRESULT CALLBACK Parent(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (g_events && (msg == WM_HSCROLL || msg == WM_VSCROLL)) {
    g_events->push_back(std::to_string(LOWORD(wp)) + ":" + std::to_string(static_cast<short>(HIWORD(wp))));
    return 0;
  }
  if (g_events && msg == WM_NOTIFY) {
    auto* nm = reinterpret_cast<NMTTDISPINFOW*>(lp);
    if (nm->hdr.code == TTN_GETDISPINFOW) {
      g_events->push_back("GETDISPINFO " + std::to_string(nm->hdr.idFrom == wp));
      nm->lpszText = const_cast<LPWSTR>(u"Prints both sides of the paper");
    } else if (nm->hdr.code == TTN_SHOW) {
      g_events->push_back("SHOW");
    } else if (nm->hdr.code == TTN_POP) {
      g_events->push_back("POP");
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class BarsTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Parent;
    wc.lpszClassName = u"BarsParent";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_3DFACE + 1));
    RegisterClassExW(&wc);
    parent_ = CreateWindowExW(0, u"BarsParent", u"Bars", WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 260, 150,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    g_events = nullptr;
    DestroyWindow(parent_);
    UnregisterClassW(u"BarsParent", nullptr);
    FreshMachine::TearDown();
  }
  HWND Child(const char16_t* cls, DWORD style, RECT r, int id) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent_, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr,
                           nullptr);
  }
  HWND parent_ = nullptr;
};

struct Row {
  const char* what;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  LRESULT answer;
};

TEST_F(BarsTest, ProgressBarAnswersItsMessages) {
  HWND bar = Child(PROGRESS_CLASSW, 0, {10, 10, 240, 28}, 1);
  ASSERT_NE(bar, nullptr) << GetLastError();
  const Row rows[] = {
      {"default range 0..100", PBM_GETRANGE, FALSE, 0, 100},
      {"set range answers the old one", PBM_SETRANGE, 0, MAKELPARAM(0, 200), MAKELONG(0, 100)},
      {"set pos answers the old one", PBM_SETPOS, 50, 0, 0},
      {"clamped to the range", PBM_SETPOS, 500, 0, 50},
      {"at the top", PBM_GETPOS, 0, 0, 200},
      {"delta answers the old one", PBM_DELTAPOS, static_cast<WPARAM>(-60), 0, 200},
      {"step answers the old one", PBM_SETSTEP, 30, 0, 10},
      {"stepit answers the old pos", PBM_STEPIT, 0, 0, 140},
      {"up to the end", PBM_STEPIT, 0, 0, 170},
      {"past the end it starts again", PBM_STEPIT, 0, 0, 200},
      {"from the beginning", PBM_GETPOS, 0, 0, 30},
      {"32-bit range", PBM_SETRANGE32, 10, 70000, MAKELONG(0, 200)},
      {"low end", PBM_GETRANGE, TRUE, 0, 10},
      {"high end", PBM_GETRANGE, FALSE, 0, 70000},
      {"bar colour answers the default", PBM_SETBARCOLOR, 0, RGB(0, 128, 0), static_cast<LRESULT>(CLR_DEFAULT)},
  };
  for (const Row& r : rows) EXPECT_EQ(SendMessageW(bar, r.msg, r.wp, r.lp), r.answer) << r.what;
  SendMessageW(bar, PBM_SETPOS, 40000, 0);
  HWND smooth = Child(PROGRESS_CLASSW, PBS_SMOOTH, {10, 36, 240, 54}, 2);
  SendMessageW(smooth, PBM_SETPOS, 70, 0);
  HWND vertical = Child(PROGRESS_CLASSW, PBS_VERTICAL, {10, 62, 28, 120}, 3);
  SendMessageW(vertical, PBM_SETPOS, 30, 0);
  ui::Pump();
  Screenshot(parent_, "progress.png");
}

TEST_F(BarsTest, TrackbarTellsTheUsersMovesAndNotAProgramsOnes) {
  HWND track = Child(TRACKBAR_CLASSW, TBS_AUTOTICKS | WS_TABSTOP, {10, 10, 240, 45}, 4);
  ASSERT_NE(track, nullptr) << GetLastError();
  std::vector<std::string> events;
  g_events = &events;
  const Row rows[] = {
      {"default max", TBM_GETRANGEMAX, 0, 0, 100},
      {"min", TBM_SETRANGEMIN, FALSE, 0, 0},
      {"max", TBM_SETRANGEMAX, TRUE, 10, 0},
      {"page size answers the old one", TBM_SETPAGESIZE, 0, 3, 20},
      {"line size answers the old one", TBM_SETLINESIZE, 0, 1, 1},
      {"tick frequency", TBM_SETTICFREQ, 2, 0, 0},
      {"ticks: both ends and every second", TBM_GETNUMTICS, 0, 0, 6},
      {"set pos", TBM_SETPOS, TRUE, 4, 0},
      {"pos", TBM_GETPOS, 0, 0, 4},
      {"clamped", TBM_SETPOS, TRUE, 99, 0},
      {"at the end", TBM_GETPOS, 0, 0, 10},
  };
  for (const Row& r : rows) EXPECT_EQ(SendMessageW(track, r.msg, r.wp, r.lp), r.answer) << r.what;
  EXPECT_TRUE(events.empty()) << "a program's moves are not told";
  SendMessageW(track, TBM_SETPOS, TRUE, 5);

  // Keys: each move and then TB_ENDTRACK; the end keys jump.
  SetFocus(track);
  const struct {
    int vk;
    int pos;
    const char* code;
  } keys[] = {{VK_RIGHT, 6, "1:0"}, {VK_LEFT, 5, "0:0"}, {VK_NEXT, 8, "3:0"}, {VK_PRIOR, 5, "2:0"},
              {VK_END, 10, "7:0"}, {VK_HOME, 0, "6:0"}};
  for (const auto& k : keys) {
    events.clear();
    ui::Key(k.vk);
    ui::Pump();
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), k.pos) << k.vk;
    EXPECT_EQ(events, (std::vector<std::string>{k.code, "8:0"})) << k.vk;
  }
  // A click on the channel right of the thumb pages toward it.
  RECT channel;
  SendMessageW(track, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  events.clear();
  ui::ClickAt(track, {channel.right - 3, (channel.top + channel.bottom) / 2});
  ui::Pump();
  EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), 3);
  EXPECT_EQ(events, (std::vector<std::string>{"3:0", "8:0"}));
  ui::Pump();
  Screenshot(parent_, "trackbar.png");
}

TEST_F(BarsTest, ToolTipAsksTheToolsWindowAndShowsOverIt) {
  HWND button = CreateWindowExW(0, u"Button", u"Duplex", WS_CHILD | WS_VISIBLE, 20, 20, 100, 24, parent_,
                                reinterpret_cast<HMENU>(5), nullptr, nullptr);
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0,
                             0, parent_, nullptr, nullptr, nullptr);
  ASSERT_NE(tip, nullptr) << GetLastError();
  std::vector<std::string> events;
  g_events = &events;
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = parent_;
  ti.uId = reinterpret_cast<UINT_PTR>(button);
  ti.lpszText = LPSTR_TEXTCALLBACKW;
  const Row rows[] = {
      {"add", TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti), TRUE},
      {"twice is refused", TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti), FALSE},
      {"count", TTM_GETTOOLCOUNT, 0, 0, 1},
      {"max width answers the old one", TTM_SETMAXTIPWIDTH, 0, 256, -1},
      {"and keeps the new one", TTM_GETMAXTIPWIDTH, 0, 0, 256},
      {"no delay", TTM_SETDELAYTIME, TTDT_INITIAL, 1, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(SendMessageW(tip, r.msg, r.wp, r.lp), r.answer) << r.what;

  // The mouse rests on the button: the tip asks for its text and shows.
  PostMessageW(button, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
  ui::Pump();
  Sleep(20);
  ui::Pump();
  EXPECT_EQ(events, (std::vector<std::string>{"GETDISPINFO 1", "SHOW"}));
  EXPECT_TRUE(IsWindowVisible(tip));
  Screenshot(tip, "tooltip.png");
  // New text through TTM_UPDATETIPTEXTW; a click pops the tip.
  ti.lpszText = const_cast<LPWSTR>(u"Both sides");
  SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  WCHAR text[80] = {};
  TTTOOLINFOW get = ti;
  get.lpszText = text;
  SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&get));
  EXPECT_EQ(std::u16string(text), u"Both sides");
  events.clear();
  PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  ui::Pump();
  EXPECT_FALSE(IsWindowVisible(tip));
  EXPECT_EQ(events.front(), "POP");
  DestroyWindow(tip);
}

}  // namespace

namespace {

// The up-down control beside a bordered edit: the edit's border runs on
// around the arrows (the control lies over the edit's right border), the
// edit's arrow keys step it (UDS_ARROWKEYS), and a step starts from what the
// user typed in the edit.
TEST_F(BarsTest, UpDownSitsInItsBuddysBorderAndTakesItsArrowKeys) {
  HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_NUMBER, 10, 10,
                              80, 21, parent_, reinterpret_cast<HMENU>(10), nullptr, nullptr);
  HWND spin = Child(UPDOWN_CLASSW, UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS, {0, 0, 16, 21}, 11);
  ASSERT_NE(spin, nullptr);
  SendMessageW(spin, UDM_SETRANGE32, 0, 20);
  SendMessageW(spin, UDM_SETPOS32, 0, 5);
  RECT e{}, s{};
  GetWindowRect(edit, &e);
  GetWindowRect(spin, &s);
  MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&e), 2);
  MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&s), 2);
  EXPECT_EQ(s.right, 90) << "flush with the edit's old right edge";
  EXPECT_EQ(e.right, 90 - 16 + 2) << "the edit's right border under the arrows";
  EXPECT_EQ(GetWindow(spin, GW_HWNDNEXT), edit) << "drawn above the edit";
  SetFocus(edit);
  ui::Key(VK_UP);
  ui::Key(VK_UP);
  EXPECT_EQ(ui::TextOf(edit), u"7");
  ui::Key(VK_DOWN);
  EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 6);
  SetWindowTextW(edit, u"15");
  ui::Key(VK_UP);
  EXPECT_EQ(ui::TextOf(edit), u"16") << "the step starts from the typed number";
  SetWindowTextW(edit, u"1,200");
  ui::Key(VK_DOWN);
  EXPECT_EQ(ui::TextOf(edit), u"19") << "a number past the range is taken at the range's end";
  ui::Pump();
  Screenshot(parent_, "updown.png");
  // Gone with its up-down, the edit's keys are its own again.
  DestroyWindow(spin);
  SetWindowTextW(edit, u"3");
  ui::Key(VK_UP);
  EXPECT_EQ(ui::TextOf(edit), u"3");
}

}  // namespace
