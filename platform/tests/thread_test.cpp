/*
 * Runs the Win32 thread calls on real threads: creation, suspension, exit codes, abandoned
 * mutexes, priorities, thread-local slots and sleeping. Workers get their data through the start
 * parameter or a static, and most tests wait on the thread handle before they check what the
 * worker left behind. That order matters, because some of the data is plain memory on the test's
 * stack and must outlive the worker. Waits that should succeed on a running worker have a limit of
 * 5000 ms, so a hang becomes a failed check.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "win/process.h"
#include "win/sync.h"
#include "win/time.h"

namespace {

// Owns a manual-reset event that starts unsignalled and is closed at the end of the scope, so the
// scope must outlast any thread still waiting on it.
struct Gate {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~Gate() { CloseHandle(event); }
};

TEST(ThreadCreate, HandleIsSignalledWithTheExitCodeWhenTheThreadEnds) {
  struct Args {
    HANDLE gate;
    DWORD seenId;
  } args{CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
  DWORD id = 0;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* a = static_cast<Args*>(p);
        a->seenId = GetCurrentThreadId();
        // The limit lets the worker end by itself if the test never reaches SetEvent.
        WaitForSingleObject(a->gate, 5000);
        return 42;
      },
      &args, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(GetThreadId(thread), id);
  DWORD code = 0;
  // Asking a running thread succeeds and yields STILL_ACTIVE, so the return value alone does not
  // show that the thread has ended.
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(args.gate);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
  // seenId is not atomic; it is read only after the wait has shown that the worker is finished.
  EXPECT_EQ(args.seenId, id);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseHandle(thread));
  CloseHandle(args.gate);
}

TEST(ThreadCreate, SuspendedThreadStartsOnResume) {
  // Static, because a lambda with captures would not convert to the thread function pointer. It is
  // reset below so that the test can be repeated within one process.
  static std::atomic<bool> ran;
  ran = false;
  HANDLE thread = CreateThread(
      nullptr, 64 * 1024,
      [](LPVOID) -> DWORD {
        ran = true;
        return 0;
      },
      nullptr, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(ran);
  // The return value is the suspend count before the call: 1 means that this call let the thread
  // run.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(ran);
  // The thread has ended but its handle is still open, so this is a count of 0 and not the error
  // seen after CloseHandle.
  EXPECT_EQ(ResumeThread(thread), 0u);
  CloseHandle(thread);
  EXPECT_EQ(ResumeThread(thread), static_cast<DWORD>(-1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(ThreadExit, ExitThreadAndEndthreadexSetTheExitCode) {
  static std::atomic<bool> unwound;
  unwound = false;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        // ExitThread never returns to this lambda, so unwound turns true only if leaving that way
        // runs the destructors of the abandoned frames.
        struct Local {
          ~Local() { unwound = true; }
        } local;
        ExitThread(7);
      },
      nullptr, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(unwound);
  CloseHandle(thread);

  unsigned id = 0, value = 9;
  // _beginthreadex returns the handle as an integer, with 0 for failure. _endthreadex does not
  // close that handle, so the test does.
  uintptr_t crt = _beginthreadex(
      nullptr, 0, [](void* arg) -> unsigned { _endthreadex(*static_cast<unsigned*>(arg)); }, &value, 0, &id);
  ASSERT_NE(crt, 0u);
  HANDLE h = reinterpret_cast<HANDLE>(crt);
  EXPECT_EQ(GetThreadId(h), id);
  ASSERT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
  GetExitCodeThread(h, &code);
  EXPECT_EQ(code, 9u);
  CloseHandle(h);
}

TEST(ThreadExit, MutexesOfAnEndedThreadAreAbandonedBeforeItsHandleIsSignalled) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID m) -> DWORD {
        // The mutex is created without an owner, so a zero timeout is enough to take it.
        WaitForSingleObject(m, 0);
        WaitForSingleObject(m, 0);  // held twice
        return 0;
      },
      mutex, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  // The zero timeout proves the order: the mutex must already be abandoned once the thread handle
  // is signalled. WAIT_ABANDONED still grants ownership, which is why one release succeeds.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));  // one hold is ours, not the dead thread's two
  CloseHandle(thread);
  CloseHandle(mutex);
}

TEST(ThreadPriority, IsKeptPerThread) {
  Gate gate;
  HANDLE thread = CreateThread(
      nullptr, 0, [](LPVOID e) -> DWORD { return WaitForSingleObject(e, 5000); }, gate.event, 0, nullptr);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_HIGHEST);
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
  // The ordinary levels run from -2 to 2, so 3 is refused.
  EXPECT_FALSE(SetThreadPriority(thread, 3));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
  // The test runner's own thread was changed, so it is put back for the tests that follow.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  SetEvent(gate.event);
  WaitForSingleObject(thread, 5000);
  CloseHandle(thread);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_ERROR_RETURN);
}

TEST(ThreadTls, ValuesArePerThreadAndStartNullForEachAllocation) {
  DWORD index = TlsAlloc();
  ASSERT_NE(index, TLS_OUT_OF_INDEXES);
  int mine = 1, theirs = 2;
  EXPECT_TRUE(TlsSetValue(index, &mine));
  // Starts as a non-null pointer, so the null check below can pass only if the new thread really
  // read an empty slot.
  void* seenBefore = &mine;
  void* seenAfter = nullptr;
  std::thread([&] {
    seenBefore = TlsGetValue(index);
    TlsSetValue(index, &theirs);
    seenAfter = TlsGetValue(index);
  }).join();
  EXPECT_EQ(seenBefore, nullptr);
  EXPECT_EQ(seenAfter, &theirs);
  // A planted error: a successful TlsGetValue must clear it, since that is how callers tell a
  // stored null from a failure.
  SetLastError(ERROR_INVALID_HANDLE);
  EXPECT_EQ(TlsGetValue(index), &mine);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

  EXPECT_TRUE(TlsFree(index));
  EXPECT_EQ(TlsGetValue(index), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(TlsFree(index));
  EXPECT_FALSE(TlsSetValue(100000, &mine));
  // The freed index may be handed out again, and this thread had stored &mine under it.
  DWORD again = TlsAlloc();
  EXPECT_EQ(TlsGetValue(again), nullptr);  // not the value stored under the freed index
  TlsFree(again);
}

TEST(ThreadSleep, SleepsAtLeastTheGivenTime) {
  ULONGLONG before = GetTickCount64();
  auto start = std::chrono::steady_clock::now();
  Sleep(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  EXPECT_GE(GetTickCount64() - before, 19u);  // tick counts are whole milliseconds
  // An alertable sleep returns 0 when its time runs out and no queued call has interrupted it.
  EXPECT_EQ(SleepEx(1, TRUE), 0u);
  EXPECT_TRUE(SwitchToThread());
}

}  // namespace
