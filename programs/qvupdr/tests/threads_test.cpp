// The control thread's loop and the check threads: a failed wait ends the
// loop instead of asking for check after check, and a check that outlives
// its stop request is waited for before the next one runs.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/Schedule.h"
#include "core/Threads.h"

namespace threads_test {

using namespace qvupdr;

TEST(ControlEvents, EachResetAsksForACheckTheStopEventOrAFailedWaitEndsTheLoop) {
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE reset = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  std::vector<UINT> posted;
  ListenToControlEvents(stop, reset, [&](UINT m) {
    posted.push_back(m);
    if (posted.size() == 2) SetEvent(stop);
    else SetEvent(reset);
  });
  EXPECT_EQ(posted, (std::vector<UINT>{WM_UPDR_CHECK_NOW, WM_UPDR_CHECK_NOW, WM_UPDR_SHUTDOWN}));
  // A handle that is gone: the wait fails and nothing is posted.
  CloseHandle(stop);
  posted.clear();
  ListenToControlEvents(stop, reset, [&](UINT m) { posted.push_back(m); });
  EXPECT_TRUE(posted.empty());
  CloseHandle(reset);
}

TEST(CheckThreadsTest, ACheckThatOutlivesItsStopIsWaitedForByTheNext) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE secondStarted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> running{0}, overlapped{0}, done{0};
  auto check = [&](bool hold) {
    return [&, hold] {
      if (running.fetch_add(1)) overlapped = 1;
      if (hold) WaitForSingleObject(release, 10000);
      else SetEvent(secondStarted);
      running.fetch_sub(1);
      done.fetch_add(1);
    };
  };
  {
    CheckThreads threads;
    ASSERT_TRUE(threads.Start(check(true)));
    threads.Stop(20);  // it is still held
    ASSERT_TRUE(threads.Start(check(false)));
    // The second waits for the first.
    EXPECT_EQ(WaitForSingleObject(secondStarted, 200), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(release);
    threads.Stop(10000);
  }
  EXPECT_EQ(done.load(), 2);
  EXPECT_EQ(overlapped.load(), 0);
  CloseHandle(release);
  CloseHandle(secondStarted);
}

}  // namespace threads_test
