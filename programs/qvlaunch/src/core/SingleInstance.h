// One quick launch utility per session: the mutex, the pipe through which a
// second copy of lower rights asks the first for its window, and what a
// second copy does.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "windows.h"

namespace qvlaunch {

inline constexpr const char16_t* kMutexName = u"QVUnfLauncherClass";
inline constexpr const char16_t* kWindowClass = u"QVUnfLauncherClass";
inline constexpr const char16_t* kPipeName = u"\\\\.\\pipe\\UNF_PIPENAME";
inline constexpr const char16_t* kEventName = u"UnfLauncherEvent";
inline constexpr const char16_t* kForegroundText = u"ForegroundWindow";
inline constexpr UINT WM_LAUNCHER_SHOWHIDE = WM_USER + 151;
inline constexpr UINT WM_LAUNCHER_FOREGROUND = WM_USER + 501;

// How long one client may take to connect after ringing the event, and
// then to write its request.
inline constexpr DWORD kPipeRequestLimitMs = 5000;

// The pipe's server: only this account may connect, no remote client, and
// the pipe's first instance only (a pipe of that name made by anyone else
// first stops it). Each request "ForegroundWindow" becomes one
// WM_LAUNCHER_FOREGROUND posted to the window. A client that does not
// connect or write within the limit is let go; Stop ends every wait at once.
class ForegroundPipe {
 public:
  explicit ForegroundPipe(DWORD requestLimitMs = kPipeRequestLimitMs) : limit_(requestLimitMs) {}
  ~ForegroundPipe();
  ForegroundPipe(const ForegroundPipe&) = delete;
  ForegroundPipe& operator=(const ForegroundPipe&) = delete;

  // The event and the thread; false when the event cannot be made.
  bool Start(HWND* window);
  // The exit flag set, the thread woken and waited for.
  void Stop();
  // Whether the thread still serves (false once the pipe could not be made).
  bool Serving() const { return serving_; }

 private:
  static DWORD WINAPI Thread(LPVOID self);
  const DWORD limit_;
  HWND* window_ = nullptr;
  HANDLE event_ = nullptr;
  HANDLE stop_ = nullptr;  // set by Stop: ends the thread's waits
  HANDLE thread_ = nullptr;
  std::atomic<bool> exit_{false};
  std::atomic<bool> serving_{false};
};

// What a second copy does once the mutex told it another runs: finds the
// first's window (`attempts` looks, `pause` ms apart) and hands it the
// request. False when no window was found in time: this copy then ends
// as well, never turning into a first copy beside the running one.
bool HandToFirstInstance(const std::u16string& title, int attempts, DWORD pause);

// The request through the pipe; false when the pipe or event is not there.
bool SendForegroundRequest();

}  // namespace qvlaunch
