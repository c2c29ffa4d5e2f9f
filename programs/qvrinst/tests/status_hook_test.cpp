// The package's status window while the remote steps run: its Cancel
// button and its close and cancel messages only raise the exit flag the
// package reads between steps. The window runs on a thread of its own, as
// the package's does; the test drives it through its queue.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fresh_machine.h"
#include "status_window.h"
#include "windows.h"

namespace {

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
  }
  void TearDown() override {
    status_.reset();
    FreshMachine::TearDown();
  }
  // The package's status window, visible, with its Cancel button.
  void StartStatusWindow() {
    status_ = std::make_unique<qvtest::StatusWindow>();
    window_ = status_->window();
    cancel_ = status_->cancel();
  }
  void Post(const std::vector<MSG>& messages) { ASSERT_TRUE(status_->Post(messages)); }
  static MSG Msg(HWND hwnd, UINT message, WPARAM wp = 0, LPARAM lp = 0) {
    return qvtest::StatusWindow::Msg(hwnd, message, wp, lp);
  }

  Exports dll_;
  std::unique_ptr<qvtest::StatusWindow> status_;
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
  ASSERT_EQ(status_->commands(), 1) << "the test's click must be a real one";
  status_->ResetCounts();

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
  EXPECT_EQ(status_->closes(), 0);
  EXPECT_EQ(status_->commands(), 1) << "only the command with a notification code passed";
  EXPECT_TRUE(IsWindow(window_));

  ASSERT_EQ(dll_.Unhook(), 1);
  Post({Msg(window_, WM_CLOSE), Msg(cancel_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)),
        Msg(cancel_, WM_LBUTTONUP, 0, MAKELPARAM(5, 5))});
  EXPECT_EQ(dll_.IsExit(), 0);
  EXPECT_EQ(status_->closes(), 1) << "unhooked, the window hears its close request";
  EXPECT_EQ(status_->commands(), 2) << "and its Cancel button's command";
}

}  // namespace
