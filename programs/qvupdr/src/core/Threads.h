// The checker's two kinds of worker: the control thread, which turns the
// stop and reset events into window messages, and the check threads, of
// which only one at a time may use the engine.
#pragma once

#include <windows.h>

#include <functional>

namespace qvupdr {

// Waits on both events: each time the reset event is set it is reset and
// `post` gets WM_UPDR_CHECK_NOW; the stop event gives WM_UPDR_SHUTDOWN and
// ends the loop; so does a failed wait, which must not turn into a stream
// of check requests.
void ListenToControlEvents(HANDLE stop, HANDLE reset, const std::function<void(UINT)>& post);

class CheckThreads {
 public:
  CheckThreads() = default;
  ~CheckThreads();
  CheckThreads(const CheckThreads&) = delete;
  CheckThreads& operator=(const CheckThreads&) = delete;

  // A new thread runs `body`; a check that outlived its stop request is
  // waited for first, so that two checks never use the engine at once.
  bool Start(std::function<void()> body);
  // Waits at most `wait` ms for the running check; one still running is
  // left to end by itself (never ended by force), and the next Start waits
  // for it.
  void Stop(DWORD wait);

 private:
  HANDLE current_ = nullptr;
  HANDLE straggler_ = nullptr;
};

}  // namespace qvupdr
