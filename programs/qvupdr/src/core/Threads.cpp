#include "core/Threads.h"

#include <memory>

#include "core/Schedule.h"
#include "qvplat/guard.h"

namespace qvupdr {

namespace {

struct CheckStart {
  std::function<void()> body;
  HANDLE before;
};

DWORD WINAPI CheckThreadMain(LPVOID param) {
  std::unique_ptr<CheckStart> start(static_cast<CheckStart*>(param));
  return qvplat::Guarded<DWORD>("qvupdr check thread", 0, [&]() -> DWORD {
    if (start->before) {
      WaitForSingleObject(start->before, INFINITE);
      CloseHandle(start->before);
    }
    start->body();
    return 0;
  });
}

}  // namespace

void ListenToControlEvents(HANDLE stop, HANDLE reset, const std::function<void(UINT)>& post) {
  HANDLE waits[2] = {stop, reset};
  for (;;) {
    const DWORD r = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (r == WAIT_OBJECT_0 + 1) {
      ResetEvent(reset);
      post(WM_UPDR_CHECK_NOW);
      continue;
    }
    if (r == WAIT_OBJECT_0) post(WM_UPDR_SHUTDOWN);
    return;
  }
}

CheckThreads::~CheckThreads() {
  if (current_) CloseHandle(current_);
  if (straggler_) CloseHandle(straggler_);
}

bool CheckThreads::Start(std::function<void()> body) {
  auto* start = new CheckStart{std::move(body), straggler_};
  straggler_ = nullptr;
  HANDLE thread = CreateThread(nullptr, 0, CheckThreadMain, start, 0, nullptr);
  if (!thread) {
    straggler_ = start->before;
    delete start;
    return false;
  }
  if (current_) CloseHandle(current_);
  current_ = thread;
  return true;
}

void CheckThreads::Stop(DWORD wait) {
  if (!current_) return;
  if (WaitForSingleObject(current_, wait) == WAIT_TIMEOUT) {
    // An older straggler, if any, is waited for by this one itself.
    if (straggler_) CloseHandle(straggler_);
    straggler_ = current_;
  } else {
    CloseHandle(current_);
  }
  current_ = nullptr;
}

}  // namespace qvupdr
