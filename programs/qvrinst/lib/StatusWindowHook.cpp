#include "StatusWindowHook.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "RemoteAccess.h"
#include "win/files.h"
#include "win/hooks.h"

namespace qvrinst {
namespace {

// Set by the caller's thread, read by the status window's thread (the
// hook and the button procedure); the exit flag goes the other way.
struct HookState {
  std::atomic<HWND> window{nullptr};
  std::atomic<HHOOK> hook{nullptr};
  std::atomic<WNDPROC> previous{nullptr};
  std::atomic<HWND> cancel{nullptr};
  std::atomic<int> tracking{0};
  std::atomic<int> exit{0};
  void Clear() {
    window = nullptr;
    hook = nullptr;
    previous = nullptr;
    cancel = nullptr;
    tracking = 0;
    exit = 0;
  }
};

HookState& State() {
  static HookState state;
  return state;
}

// The step that runs while the flag is raised: its thread's handle, and
// whether Cancel came while it runs.
struct StepState {
  std::mutex lock;
  std::condition_variable changed;
  HANDLE thread = nullptr;
  bool cancelled = false;
};

StepState& Step() {
  static StepState step;
  return step;
}

// The user asked to close or cancel: the flag, and the running step ended.
void RaiseExit() {
  State().exit = 1;
  StepState& step = Step();
  std::lock_guard guard(step.lock);
  if (!step.thread) return;
  step.cancelled = true;
  CancelSynchronousIo(step.thread);
  step.changed.notify_all();
}

BOOL CALLBACK FindStatusWindow(HWND hwnd, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (process != GetCurrentProcessId() || !IsWindowVisible(hwnd) || !GetDlgItem(hwnd, IDCANCEL)) return TRUE;
  *reinterpret_cast<HWND*>(found) = hwnd;
  return FALSE;
}

bool OfStatusWindow(HWND hwnd) {
  const HWND window = State().window;
  return hwnd && window && (hwnd == window || IsChild(window, hwnd));
}

LRESULT CALLBACK StatusWindowMessageHook(int code, WPARAM wParam, LPARAM lParam) {
  auto* m = reinterpret_cast<MSG*>(lParam);
  if (code == HC_ACTION && m && OfStatusWindow(m->hwnd)) {
    HookState& s = State();
    bool exit = false, swallow = false;
    switch (m->message) {
      case WM_KEYDOWN:
        if (m->wParam == VK_RETURN && m->hwnd == s.cancel.load()) swallow = true;
        else if (m->wParam == VK_ESCAPE) exit = swallow = true;
        break;
      case WM_CLOSE:
        exit = swallow = true;
        break;
      case WM_COMMAND:
        exit = swallow = m->wParam == IDCANCEL;
        break;
      case WM_SYSCOMMAND:
        exit = swallow = m->wParam == SC_CLOSE;
        break;
      default:
        break;
    }
    if (exit) RaiseExit();
    if (swallow) m->message = WM_NULL;
  }
  return CallNextHookEx(State().hook, code, wParam, lParam);
}

void Release(HWND button) {
  State().tracking = 0;
  SendMessageW(button, BM_SETSTATE, 0, 0);
  ReleaseCapture();
}

// The button keeps its pressed look but never sends its command.
LRESULT CALLBACK CancelButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  HookState& s = State();
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetCapture(hwnd);
      SetFocus(hwnd);
      SendMessageW(hwnd, BM_SETSTATE, 1, 0);
      s.tracking = 1;
      return 0;
    case WM_MOUSEMOVE:
      if (s.tracking) {
        RECT client{};
        GetClientRect(hwnd, &client);
        const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (!PtInRect(&client, at)) {
          Release(hwnd);
          return 0;
        }
      }
      break;
    case WM_LBUTTONUP:
      if (s.tracking) {
        RaiseExit();
        Release(hwnd);
        return 0;
      }
      break;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) {
        SendMessageW(hwnd, BM_SETSTATE, 1, 0);
        return 0;
      }
      break;
    case WM_KEYUP:
      if (wParam == VK_SPACE) {
        RaiseExit();
        SendMessageW(hwnd, BM_SETSTATE, 0, 0);
        ReleaseCapture();
        return 0;
      }
      break;
    default:
      break;
  }
  const WNDPROC previous = s.previous;
  return previous ? CallWindowProcW(previous, hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

HWND GetStatusWindowHandle() {
  HWND found = nullptr;
  EnumWindows(FindStatusWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

int SetStatusWindowHook() {
  UnStatusWindowHook();
  HookState& s = State();
  const HWND window = GetStatusWindowHandle();
  if (!window) return 0;
  const HWND cancel = GetDlgItem(window, IDCANCEL);
  if (!cancel) return 0;
  s.window = window;
  s.cancel = cancel;
  const HHOOK hook =
      SetWindowsHookExA(WH_GETMESSAGE, StatusWindowMessageHook, nullptr, GetWindowThreadProcessId(window, nullptr));
  if (!hook) {
    s.Clear();
    return 0;
  }
  s.hook = hook;
  // The previous procedure is known before the button can reach ours.
  s.previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(cancel, GWLP_WNDPROC));
  SetWindowLongPtrW(cancel, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CancelButtonProc));
  return 1;
}

int UnStatusWindowHook() {
  HookState& s = State();
  if (const HHOOK hook = s.hook) UnhookWindowsHookEx(hook);
  const HWND cancel = s.cancel;
  const WNDPROC previous = s.previous;
  if (cancel && previous && IsWindow(cancel) &&
      GetWindowLongPtrW(cancel, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(CancelButtonProc))
    SetWindowLongPtrW(cancel, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  s.Clear();
  return 1;
}

int IsStatusWindowExit() { return State().exit.exchange(0); }

StepScope::StepScope() {
  HANDLE thread = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  StepState& step = Step();
  std::lock_guard guard(step.lock);
  step.thread = thread;
  // A click after the package's last read and before this step counts.
  step.cancelled = State().exit.load() != 0;
}

StepScope::~StepScope() {
  StepState& step = Step();
  std::lock_guard guard(step.lock);
  if (step.thread) CloseHandle(step.thread);
  step.thread = nullptr;
  step.cancelled = false;
}

bool StepPause(DWORD ms) {
  StepState& step = Step();
  std::unique_lock guard(step.lock);
  step.changed.wait_for(guard, std::chrono::milliseconds(RemotePace().Paced(ms)), [&] { return step.cancelled; });
  return !step.cancelled;
}

}  // namespace qvrinst
