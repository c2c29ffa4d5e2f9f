// The installation package's status window as the remote installer's tests
// have it: a visible top-level window of this process with its Cancel
// button (identifier 2), on a thread of its own with its own message loop,
// as the package's runs beside the thread that calls the remote steps. It
// counts the Cancel commands and close requests it receives and never
// closes; messages are posted to it as the window manager would and waited
// for until its thread has taken them.
#pragma once

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qvtest {

class StatusWindow {
 public:
  StatusWindow() {
    synced_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, ready] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = u"QvStatusWindow";
      RegisterClassExW(&wc);
      window_ = CreateWindowExW(0, u"QvStatusWindow", u"Installing", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                                0, 0, 300, 120, nullptr, nullptr, nullptr, nullptr);
      SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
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
    WaitForSingleObject(ready, 30000);
    CloseHandle(ready);
  }
  ~StatusWindow() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
    CloseHandle(synced_);
  }
  StatusWindow(const StatusWindow&) = delete;
  StatusWindow& operator=(const StatusWindow&) = delete;

  HWND window() const { return window_; }
  HWND cancel() const { return cancel_; }
  int commands() const { return commands_; }
  int closes() const { return closes_; }
  void ResetCounts() { commands_ = closes_ = 0; }

  static MSG Msg(HWND hwnd, UINT message, WPARAM wp = 0, LPARAM lp = 0) {
    return MSG{hwnd, message, wp, lp, 0, {0, 0}};
  }
  // A click on Cancel: pressed and released over the button.
  std::vector<MSG> ClickOnCancel() const {
    return {Msg(cancel_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)), Msg(cancel_, WM_LBUTTONUP, 0, MAKELPARAM(5, 5))};
  }
  // Posts the messages, then waits until the window's thread has taken them.
  bool Post(const std::vector<MSG>& messages) {
    for (const MSG& m : messages) PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
    PostMessageW(window_, kSync, 0, 0);
    return WaitForSingleObject(synced_, 30000) == WAIT_OBJECT_0;
  }

 private:
  static constexpr UINT kSync = WM_APP + 7;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<StatusWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message == WM_COMMAND && LOWORD(wp) == IDCANCEL) ++self->commands_;
    if (message == WM_CLOSE) {
      if (self) ++self->closes_;
      return 0;  // the package's window would close: counted instead
    }
    if (self && message == kSync) SetEvent(self->synced_);
    return DefWindowProcW(hwnd, message, wp, lp);
  }
  std::thread thread_;
  DWORD threadId_ = 0;
  HWND window_ = nullptr, cancel_ = nullptr;
  HANDLE synced_ = nullptr;
  std::atomic<int> commands_{0}, closes_{0};
};

}  // namespace qvtest
