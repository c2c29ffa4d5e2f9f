// The package's status window while the remote steps run: its Cancel
// button and its close and cancel messages only raise the exit flag the
// package reads between steps. The window runs on a thread of its own, as
// the package's does; the test drives it through its queue.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "windows.h"

namespace {

constexpr UINT kSync = WM_APP + 7;

std::atomic<int> g_commands{0}, g_closes{0};
HANDLE g_synced = nullptr;

LRESULT CALLBACK StatusProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_COMMAND && LOWORD(wp) == IDCANCEL) ++g_commands;
  if (message == WM_CLOSE) {
    ++g_closes;
    return 0;  // the package's window would close: counted instead
  }
  if (message == kSync) SetEvent(g_synced);
  return DefWindowProcW(hwnd, message, wp, lp);
}

struct Exports {
  HMODULE module = LoadLibraryA("qvrinst.dll");
  using IntFn = int(WINAPI*)();
  IntFn Set = Bind<IntFn>("SetStatusWindowHook"), Unhook = Bind<IntFn>("UnStatusWindowHook"),
        IsExit = Bind<IntFn>("IsStatusWindowExit");
  using HwndFn = HWND(WINAPI*)();
  HwndFn Handle = Bind<HwndFn>("GetStatusWindowHandle");
  template <class Fn>
  Fn Bind(const char* name) {
    return module ? reinterpret_cast<Fn>(GetProcAddress(module, name)) : nullptr;
  }
  bool ok() const { return Set && Unhook && IsExit && Handle; }
  ~Exports() {
    if (module) FreeLibrary(module);
  }
};

class StatusHookTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    ASSERT_TRUE(dll_.ok()) << "qvrinst.dll and its hook exports";
    g_synced = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_commands = 0;
    g_closes = 0;
  }
  void TearDown() override {
    if (thread_.joinable()) {
      PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
      thread_.join();
    }
    CloseHandle(g_synced);
    FreshMachine::TearDown();
  }
  // The package's status window, visible, with its Cancel button.
  void StartStatusWindow() {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([&] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = StatusProc;
      wc.lpszClassName = u"QvStatusWindow";
      RegisterClassExW(&wc);
      window_ = CreateWindowExW(0, u"QvStatusWindow", u"Installing", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0,
                                0, 300, 120, nullptr, nullptr, nullptr, nullptr);
      cancel_ = CreateWindowExW(0, u"BUTTON", u"Cancel", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 100, 60, 80, 24,
                                window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDCANCEL)), nullptr, nullptr);
      threadId_ = GetCurrentThreadId();
      SetEvent(ready);
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
      DestroyWindow(window_);
    });
    WaitForSingleObject(ready, 5000);
    CloseHandle(ready);
  }
  // Posts the messages, then waits until the window's thread has taken them.
  void Post(const std::vector<MSG>& messages) {
    for (const MSG& m : messages) PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
    PostMessageW(window_, kSync, 0, 0);
    ASSERT_EQ(WaitForSingleObject(g_synced, 5000), WAIT_OBJECT_0);
  }
  MSG Msg(HWND hwnd, UINT message, WPARAM wp = 0, LPARAM lp = 0) { return MSG{hwnd, message, wp, lp, 0, {0, 0}}; }

  Exports dll_;
  std::thread thread_;
  DWORD threadId_ = 0;
  HWND window_ = nullptr, cancel_ = nullptr;
};

TEST_F(StatusHookTest, WithoutAStatusWindowNothingIsHooked) {
  EXPECT_EQ(dll_.Handle(), nullptr);
  EXPECT_EQ(dll_.Set(), 0);
  EXPECT_EQ(dll_.Unhook(), 1);
}

TEST_F(StatusHookTest, ClosingAndCancellingRaiseTheFlagOnceAndTheWindowStaysOpen) {
  StartStatusWindow();
  // Unhooked, a click on Cancel is the window's Cancel command.
  Post({Msg(cancel_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)), Msg(cancel_, WM_LBUTTONUP, 0, MAKELPARAM(5, 5))});
  ASSERT_EQ(g_commands.load(), 1) << "the test's click must be a real one";
  g_commands = 0;

  EXPECT_EQ(dll_.Handle(), window_);
  ASSERT_EQ(dll_.Set(), 1);
  struct Case {
    const char* what;
    std::vector<MSG> messages;
    int flag;
  } cases[] = {
      {"Esc", {Msg(window_, WM_KEYDOWN, VK_ESCAPE)}, 1},
      {"Esc on the button", {Msg(cancel_, WM_KEYDOWN, VK_ESCAPE)}, 1},
      {"a close request", {Msg(window_, WM_CLOSE)}, 1},
      {"the Cancel command", {Msg(window_, WM_COMMAND, IDCANCEL)}, 1},
      {"the system menu's Close", {Msg(window_, WM_SYSCOMMAND, SC_CLOSE)}, 1},
      {"a click on Cancel",
       {Msg(cancel_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)), Msg(cancel_, WM_LBUTTONUP, 0, MAKELPARAM(5, 5))},
       1},
      {"the space key on Cancel", {Msg(cancel_, WM_KEYDOWN, VK_SPACE), Msg(cancel_, WM_KEYUP, VK_SPACE)}, 1},
      {"pressed, moved off and released",
       {Msg(cancel_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)),
        Msg(cancel_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 5)), Msg(cancel_, WM_LBUTTONUP, 0, MAKELPARAM(200, 5))},
       0},
      {"Enter on Cancel", {Msg(cancel_, WM_KEYDOWN, VK_RETURN), Msg(cancel_, WM_KEYUP, VK_RETURN)}, 0},
      {"another command", {Msg(window_, WM_COMMAND, MAKEWPARAM(IDCANCEL, 1))}, 0},
  };
  for (const Case& c : cases) {
    Post(c.messages);
    EXPECT_EQ(dll_.IsExit(), c.flag) << c.what;
    EXPECT_EQ(dll_.IsExit(), 0) << c.what << ": the read clears the flag";
  }
  EXPECT_EQ(g_closes.load(), 0);
  EXPECT_EQ(g_commands.load(), 1) << "only the command with a notification code passed";
  EXPECT_TRUE(IsWindow(window_));

  ASSERT_EQ(dll_.Unhook(), 1);
  Post({Msg(window_, WM_CLOSE), Msg(cancel_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)),
        Msg(cancel_, WM_LBUTTONUP, 0, MAKELPARAM(5, 5))});
  EXPECT_EQ(dll_.IsExit(), 0);
  EXPECT_EQ(g_closes.load(), 1) << "unhooked, the window hears its close request";
  EXPECT_EQ(g_commands.load(), 2) << "and its Cancel button's command";
}

}  // namespace
