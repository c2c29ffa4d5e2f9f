/*
 * Exercises the Win32 synchronisation calls of win/sync.h: in-process locks, one-time
 * initialisation and atomics first, then events, mutexes and semaphores, waits over several of
 * them, named objects and use across processes. Results and GetLastError are checked directly;
 * std::thread supplies a competitor where ownership or blocking matters, and a spawned
 * qvplat_sync_child supplies the other process. Tests that use names run on a FreshMachine, and
 * the last two also prepare files below its root(). Waits on handles pass finite timeouts, so a
 * lost wake-up ends as a failed expectation instead of a hang.
 */
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "win/sync.h"

// Handed to posix_spawn, so that the child inherits QV_MACHINE and finds the same named objects.
extern char** environ;

namespace {

using qvtest::FreshMachine;
using Clock = std::chrono::steady_clock;

// Closes the handles a test made, whatever way it ends.
struct Handles {
  std::vector<HANDLE> list;
  // Returns the handle it records, so creating and registering fit in one expression. Tests read
  // GetLastError right after h(Create...), so nothing in here may set it. A handle given to this
  // must not be closed by the test as well.
  HANDLE operator()(HANDLE h) {
    list.push_back(h);
    return h;
  }
  // Also runs when an ASSERT returns early. Null handles from failed calls are recorded too and
  // skipped here.
  ~Handles() {
    for (HANDLE h : list)
      if (h) CloseHandle(h);
  }
};

// ---- Critical sections, SRW locks, init-once, Interlocked ------------------------

TEST(SyncCriticalSection, IsReentrantForItsOwnerOnly) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  // Two enters and one successful try by the same thread make three holds.
  EXPECT_EQ(cs.RecursionCount, 3);
  // Tries from a fresh thread, because ownership goes by thread and a try from the owner would
  // succeed as a re-entry. The join makes the plain variable got readable afterwards.
  auto othersTry = [&] {
    BOOL got = FALSE;
    std::thread([&] {
      got = TryEnterCriticalSection(&cs);
      // Gives back a successful try first, so that the leave after it comes from a non-owner in
      // either case.
      if (got) LeaveCriticalSection(&cs);
      LeaveCriticalSection(&cs);  // not the owner: must not release the owner's hold
    }).join();
    return got;
  };
  EXPECT_FALSE(othersTry());
  // From three holds down to one. Had the stray leave in othersTry counted, 3 - 1 - 2 would be 0
  // and the next try would get in.
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  EXPECT_FALSE(othersTry());  // still held once
  LeaveCriticalSection(&cs);
  EXPECT_TRUE(othersTry());
  DeleteCriticalSection(&cs);
}

// Four threads share a section that InitializeCriticalSection was not called for. Each enters
// twice, so the first leave must still keep the others out.
TEST(SyncCriticalSection, ExcludesOtherThreadsEvenWhenNeverInitialised) {
  static CRITICAL_SECTION cs;  // zero-filled, as a static before its initialiser ran
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&cs);
        EnterCriticalSection(&cs);
        // A plain read and then a write: two threads in here at once could both read 7 and both
        // store 8, and the total would fall short of 4 x 20000.
        long v = counter;
        counter = v + 1;
        LeaveCriticalSection(&cs);
        LeaveCriticalSection(&cs);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  DeleteCriticalSection(&cs);
}

TEST(SyncSrwLock, ReadersShareAndWritersExclude) {
  SRWLOCK lock = SRWLOCK_INIT;
  AcquireSRWLockShared(&lock);
  // The same thread now has two shared holds, and both must be released before the exclusive try
  // below can succeed.
  EXPECT_TRUE(TryAcquireSRWLockShared(&lock));
  EXPECT_FALSE(TryAcquireSRWLockExclusive(&lock));
  ReleaseSRWLockShared(&lock);
  ReleaseSRWLockShared(&lock);
  ASSERT_TRUE(TryAcquireSRWLockExclusive(&lock));
  EXPECT_FALSE(TryAcquireSRWLockShared(&lock));
  ReleaseSRWLockExclusive(&lock);

  // Mixed load: writers keep two fields equal, readers must never see them differ.
  long a = 0, b = 0;
  // Atomic because several readers may be inside at once; a and b are plain and rely on the lock
  // alone.
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        AcquireSRWLockExclusive(&lock);
        ++a;
        ++b;
        ReleaseSRWLockExclusive(&lock);
      }
    });
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        AcquireSRWLockShared(&lock);
        if (a != b) ++torn;
        ReleaseSRWLockShared(&lock);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(a, 15000);
  EXPECT_EQ(torn.load(), 0);
  // With all holds released the lock is back at its initial value: no reader count or waiter mark
  // stays behind.
  EXPECT_EQ(lock.Ptr, nullptr);
}

TEST(SyncInitOnce, RunsOnceAndRetriesAfterFailure) {
  INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  // Static because the callbacks must be captureless lambdas to convert to the function pointer
  // that InitOnceExecuteOnce takes.
  static std::atomic<int> calls{0};
  static int target = 0;
  // The static outlives one run of the test, so a repeated run has to start from zero again.
  calls = 0;
  auto failing = [](PINIT_ONCE, PVOID, PVOID*) -> BOOL {
    ++calls;
    return FALSE;
  };
  // A callback that returns FALSE fails the call and leaves the INIT_ONCE open, so a later caller
  // runs its own callback.
  EXPECT_FALSE(InitOnceExecuteOnce(&once, failing, nullptr, nullptr));
  auto succeeding = [](PINIT_ONCE, PVOID parameter, PVOID* context) -> BOOL {
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // let the others pile up
    *context = parameter;
    return TRUE;
  };
  std::vector<std::thread> threads;
  std::atomic<int> wrongContext{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      PVOID context = nullptr;
      // Every thread must receive the context, whether it ran the callback or waited while another
      // one did.
      if (!InitOnceExecuteOnce(&once, succeeding, &target, &context) || context != &target) ++wrongContext;
    });
  for (auto& t : threads) t.join();
  // One failed call and one successful one; the other five threads add none.
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(wrongContext.load(), 0);
}

TEST(SyncInterlocked, ReturnsTheDocumentedValues) {
  LONG v = 5;
  // Increment and decrement return the new value, while the exchange family returns the old one. v
  // goes 5, 6, 5, 9, 12 over these calls.
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 12);  // no match: unchanged
  EXPECT_EQ(v, 12);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(v, 1);
  ULONG u = 0;
  // Unsigned, so 0 - 1 wraps to the largest value.
  EXPECT_EQ(InterlockedDecrement(&u), 0xFFFFFFFFu);
  // Needs more than 32 bits, so an operation that cut its operand to 32 bits would show.
  LONG64 w = 0x100000000LL;
  EXPECT_EQ(InterlockedIncrement64(&w), 0x100000001LL);
  // The comparand matches, so w becomes 2, which the add below then returns as the old value.
  EXPECT_EQ(InterlockedCompareExchange64(&w, 2, 0x100000001LL), 0x100000001LL);
  EXPECT_EQ(InterlockedExchangeAdd64(&w, 0x200000000LL), 2);
  int x = 0, y = 0;
  PVOID p = &x;
  // p holds &x and not null, so nothing is exchanged and the next call still finds &x.
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &y, nullptr), &x);
  EXPECT_EQ(InterlockedExchangePointer(&p, &y), &x);
  EXPECT_EQ(p, &y);

  LONG shared = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Unlocked increments from four threads; a lost one would leave less than 4 x 10000.
      for (int i = 0; i < 10000; ++i) InterlockedIncrement(&shared);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared, 40000);
}

// ---- Events, mutexes, semaphores -------------------------------------------------

TEST(SyncEvent, AutoResetReleasesExactlyOneWaiterPerSet) {
  Handles h;
  HANDLE event = h(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  ASSERT_NE(event, nullptr);
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      if (WaitForSingleObject(event, 5000) == WAIT_OBJECT_0) ++released;
    });
  // Works whether or not a thread is asleep yet: the event stays set until one waiter takes it.
  ASSERT_TRUE(SetEvent(event));
  auto until = Clock::now() + std::chrono::seconds(5);
  while (released.load() == 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Time for a second waiter, if one were released wrongly, to be counted before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(released.load(), 1);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // consumed
  // The two still asleep: each set releases one of them, as the signal is
  // handed to a sleeper at once.
  SetEvent(event);
  SetEvent(event);
  for (auto& t : threads) t.join();
  EXPECT_EQ(released.load(), 3);
  // Both sets were used up by the two sleepers, so none is left over.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // With nobody asleep, setting twice is setting once.
  SetEvent(event);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(SyncEvent, ManualResetReleasesEveryoneAndStaysSet) {
  Handles h;
  HANDLE event = h(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      if (WaitForSingleObject(event, 5000) == WAIT_OBJECT_0) ++released;
    });
  // Threads that begin to wait after this get through as well, since no wait resets the event. No
  // pause is needed first.
  SetEvent(event);
  for (auto& t : threads) t.join();
  EXPECT_EQ(released.load(), 3);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ResetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // The initial-set flag without the manual-reset flag asks for an event that starts set and
  // resets itself on the first wait.
  HANDLE initiallySet = h(CreateEventExW(nullptr, nullptr, CREATE_EVENT_INITIAL_SET, EVENT_ALL_ACCESS));
  EXPECT_EQ(WaitForSingleObject(initiallySet, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(initiallySet, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // auto-reset
}

// A sleeper is released by a pulse, and by a manual-reset event that is set
// and reset again before the sleeper runs; the event is left reset.
TEST(SyncEvent, BriefSignalsReleaseSleepersAndLeaveTheEventReset) {
  // manual picks the kind of event; setThenReset picks between SetEvent with ResetEvent and a
  // single PulseEvent.
  struct Case {
    BOOL manual;
    bool setThenReset;
  };
  for (Case c : {Case{TRUE, false}, Case{FALSE, false}, Case{TRUE, true}}) {
    SCOPED_TRACE(c.manual ? (c.setThenReset ? "set+reset" : "manual pulse") : "auto pulse");
    Handles h;
    HANDLE event = h(CreateEventW(nullptr, c.manual, FALSE, nullptr));
    auto signal = [&] {
      if (c.setThenReset) {
        SetEvent(event);
        ResetEvent(event);
      } else {
        PulseEvent(event);
      }
    };
    signal();  // nobody asleep: nothing to release
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = WaitForSingleObject(event, 5000) == WAIT_OBJECT_0; });
    // A brief signal is lost on a thread that is not asleep yet, so it is repeated every 2 ms. 500
    // rounds take about a second, well within the waiter's 5000 ms; if none releases it, its wait
    // times out and woke stays false.
    for (int i = 0; i < 500 && !woke; ++i) {
      signal();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    waiter.join();
    EXPECT_TRUE(woke);
    // The loop may signal once more after the waiter has left; that too must leave the event
    // reset.
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  }
}

TEST(SyncMutex, IsRecursiveAndOnlyItsOwnerReleasesIt) {
  Handles h;
  // TRUE makes the creating thread the owner, which is the first hold.
  HANDLE mutex = h(CreateMutexW(nullptr, TRUE, nullptr));
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // second hold
  DWORD otherWait = 0;
  // Starts as TRUE, so that the FALSE expected below can only come from the call.
  BOOL otherRelease = TRUE;
  DWORD otherError = 0;
  std::thread([&] {
    otherWait = WaitForSingleObject(mutex, 10);
    otherRelease = ReleaseMutex(mutex);
    // The last error belongs to the thread that made the call, so it is read here and not after
    // the join.
    otherError = GetLastError();
  }).join();
  EXPECT_EQ(otherWait, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(otherRelease);
  EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_NOT_OWNER));
  // Creation and the wait gave two holds; this release leaves one, so the mutex stays closed to
  // others.
  EXPECT_TRUE(ReleaseMutex(mutex));
  std::thread([&] { otherWait = WaitForSingleObject(mutex, 0); }).join();
  EXPECT_EQ(otherWait, static_cast<DWORD>(WAIT_TIMEOUT));  // held once more
  EXPECT_TRUE(ReleaseMutex(mutex));
  // Both holds are gone, so even the former owner is refused now.
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

// The parameter picks the mutex: true gives it a name, false leaves it unnamed, and both must
// report abandonment alike.
class SyncMutexAbandoned : public FreshMachine, public ::testing::WithParamInterface<bool> {};

TEST_P(SyncMutexAbandoned, WhenItsOwnerThreadEnds) {
  Handles h;
  HANDLE mutex = h(CreateMutexW(nullptr, FALSE, GetParam() ? u"AbandonMe" : nullptr));
  ASSERT_NE(mutex, nullptr);
  // An owner that ends while we already wait, and one that ended before.
  HANDLE owned = h(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  std::thread owner([&] {
    WaitForSingleObject(mutex, 0);
    SetEvent(owned);
    // Gives the main thread time to fall asleep on the mutex before the owner ends without
    // releasing it.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  ASSERT_EQ(WaitForSingleObject(owned, 5000), WAIT_OBJECT_0);
  // An abandoned wait still gives the mutex to the waiter, which is why the release below must
  // succeed.
  EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_ABANDONED);
  owner.join();
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // reported once only
  ReleaseMutex(mutex);

  // Joined at once, so this owner has already ended when the next wait starts.
  std::thread([&] { WaitForSingleObject(mutex, 0); }).join();
  HANDLE objects[] = {owned, mutex};
  // The event was used up by the first wait on it, so only the mutex at index 1 can answer;
  // abandonment is reported as WAIT_ABANDONED_0 plus that index.
  EXPECT_EQ(WaitForMultipleObjects(2, objects, FALSE, 0), WAIT_ABANDONED_0 + 1);
  ReleaseMutex(mutex);
}

// Runs the test with false (unnamed) and with true (named).
INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, SyncMutexAbandoned, ::testing::Bool());

// The name goes with the last handle, whether or not its owner released it.
TEST_F(FreshMachine, NamedMutexCreatedOwnedGoesWithItsLastHandle) {
  HANDLE first = CreateMutexA(nullptr, TRUE, "Local\\Owned.Probe");
  ASSERT_NE(first, nullptr);
  HANDLE second = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"Local\\Owned.Probe");
  ASSERT_NE(second, nullptr);
  // Closing a handle does not release the mutex: this thread remains its owner through the second
  // handle.
  ASSERT_TRUE(CloseHandle(first));
  // Still named by the other handle, and still ours.
  HANDLE probe = CreateMutexA(nullptr, FALSE, "Local\\Owned.Probe");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  DWORD otherWait = 0;
  // Asked from another thread, as a wait by the owner would just add a hold.
  std::thread([&] { otherWait = WaitForSingleObject(probe, 0); }).join();
  EXPECT_EQ(otherWait, static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(probe);
  // The last handle goes while the mutex is still owned; the name must go with it all the same.
  CloseHandle(second);

  probe = CreateMutexA(nullptr, FALSE, "Local\\Owned.Probe");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "the closed mutex is gone";
  std::thread([&] { otherWait = WaitForSingleObject(probe, 0); }).join();
  EXPECT_EQ(otherWait, static_cast<DWORD>(WAIT_OBJECT_0)) << "a new, free mutex";
  CloseHandle(probe);
}

TEST(SyncSemaphore, KeepsItsCountWithinTheMaximum) {
  Handles h;
  HANDLE sem = h(CreateSemaphoreW(nullptr, 2, 3, nullptr));
  ASSERT_NE(sem, nullptr);
  LONG previous = -1;
  // 2 + 2 would exceed the maximum of 3, so the whole release is refused and nothing is added. The
  // next release therefore still reports 2 as the previous count.
  EXPECT_FALSE(ReleaseSemaphore(sem, 2, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_TRUE(ReleaseSemaphore(sem, 1, &previous));
  EXPECT_EQ(previous, 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0) << i;
  EXPECT_EQ(WaitForSingleObject(sem, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // A release has to add at least one; zero is an argument error.
  EXPECT_FALSE(ReleaseSemaphore(sem, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(ReleaseSemaphore(sem, 3, &previous));
  EXPECT_EQ(previous, 0);
  // The count is 3 here, and 3 + INT32_MAX does not fit in 32 bits, so the limit has to be checked
  // without forming that sum in a LONG.
  EXPECT_FALSE(ReleaseSemaphore(sem, INT32_MAX, nullptr));  // no overflow past the maximum

  struct Bad {
    LONG initial, maximum;
  };
  // In turn: a maximum of zero, a negative initial count, and an initial count above the maximum.
  for (Bad bad : {Bad{0, 0}, Bad{-1, 3}, Bad{4, 3}}) {
    EXPECT_EQ(CreateSemaphoreW(nullptr, bad.initial, bad.maximum, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

// ---- Waiting --------------------------------------------------------------------

TEST(SyncWait, WaitAnyReportsTheLowestSignalledIndex) {
  Handles h;
  HANDLE events[3];
  for (auto& e : events) e = h(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // Set in descending order, so an answer by time of signalling would give 2 first instead of 1.
  SetEvent(events[2]);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  // The first wait reset only the event it reported, which leaves index 2 for this one.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(SyncWait, WaitAllTakesEveryObjectOrNone) {
  Handles h;
  HANDLE event = h(CreateEventW(nullptr, FALSE, TRUE, nullptr));
  HANDLE sem = h(CreateSemaphoreW(nullptr, 0, 1, nullptr));
  HANDLE both[] = {event, sem};
  // The event is set but the semaphore is at 0, so the pair cannot be taken.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);  // not taken by the failed wait-all
  // The check above used up the signal, so it is set again for the race below.
  SetEvent(event);

  // Two wait-all threads compete for two pairs that share the semaphore:
  // exactly one of them can win each release.
  HANDLE other = h(CreateEventW(nullptr, FALSE, TRUE, nullptr));
  HANDLE pairA[] = {event, sem};
  HANDLE pairB[] = {other, sem};
  std::atomic<int> wins{0};
  // The comparison adds 1 for a win and 0 for a timeout. Both events are set, so the single unit
  // of the semaphore decides.
  std::thread a([&] { wins += WaitForMultipleObjects(2, pairA, TRUE, 100) == WAIT_OBJECT_0; });
  std::thread b([&] { wins += WaitForMultipleObjects(2, pairB, TRUE, 100) == WAIT_OBJECT_0; });
  ReleaseSemaphore(sem, 1, nullptr);
  a.join();
  b.join();
  EXPECT_EQ(wins.load(), 1);
  // The loser's event is still set; the winner's was taken with the semaphore.
  HANDLE events[] = {event, other};
  // Either thread may have won, so index 0 and index 1 are both accepted. This wait takes the one
  // event left, and the next finds nothing.
  EXPECT_LE(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(SyncWait, RefusesBadArguments) {
  Handles h;
  HANDLE event = h(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  HANDLE bogus = reinterpret_cast<HANDLE>(0x7777);
  HANDLE mixed[] = {event, bogus};
  // The first handle is signalled, yet one bad handle fails the whole call.
  EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event);
  // Wait-any accepts the same handle many times over; the limit itself is still allowed, and one
  // more is refused.
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WaitForMultipleObjects(0, many.data(), FALSE, 0), WAIT_FAILED);
  HANDLE twice[] = {event, event};  // wait-all cannot take one object twice
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A handle of another kind.
  SetLastError(0);
  EXPECT_FALSE(SetEvent(h(CreateSemaphoreW(nullptr, 0, 1, nullptr))));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(SyncWait, TimesOutAfterTheGivenTime) {
  Handles h;
  HANDLE event = h(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 25), static_cast<DWORD>(WAIT_TIMEOUT));
  auto elapsed = Clock::now() - start;
  // The lower bound catches a wait that returns early; the upper one is wide so that a busy
  // machine does not fail the test.
  EXPECT_GE(elapsed, std::chrono::milliseconds(25));
  EXPECT_LT(elapsed, std::chrono::seconds(2));
}

TEST(SyncWait, SignalObjectAndWaitHandsOver) {
  Handles h;
  HANDLE mutex = h(CreateMutexW(nullptr, TRUE, nullptr));
  HANDLE event = h(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  DWORD got = 0;
  std::thread other([&] {
    // Blocks until SignalObjectAndWait releases the mutex that the main thread has owned since its
    // creation. Setting the event then ends the second half of that same call.
    got = WaitForSingleObject(mutex, 5000);
    SetEvent(event);
    ReleaseMutex(mutex);
  });
  EXPECT_EQ(SignalObjectAndWait(mutex, event, 5000, FALSE), WAIT_OBJECT_0);
  other.join();
  EXPECT_EQ(got, WAIT_OBJECT_0);
  // The other thread took and released the mutex since, so the signalling half fails and with it
  // the whole call.
  EXPECT_EQ(SignalObjectAndWait(mutex, event, 0, FALSE), WAIT_FAILED);  // no longer ours
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

// ---- Named objects -----------------------------------------------------------------

class SyncNamed : public FreshMachine {};

TEST_F(SyncNamed, SameNameOpensTheSameObjectOfItsKindOnly) {
  Handles h;
  HANDLE first = h(CreateEventW(nullptr, TRUE, FALSE, u"Status.Changed"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // Asks for an auto-reset event that starts set. The existing one keeps its own kind and state,
  // so the wait on this handle below times out.
  HANDLE second = h(CreateEventW(nullptr, FALSE, TRUE, u"Status.Changed"));  // arguments ignored
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE opened = h(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Local\\Status.Changed"));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(WaitForSingleObject(second, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(opened);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);  // manual reset, as first made

  // The kinds share one set of names, so a name taken by an event gives ERROR_INVALID_HANDLE for a
  // mutex or semaphore, not "not found".
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Status.Changed"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, u"Status.Changed"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"status.changed"), nullptr);  // names keep case
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Global\\Status.Changed"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A bare name means the Local one, so the same name under Global is free, even for another kind
  // of object.
  HANDLE global = h(CreateMutexW(nullptr, FALSE, u"Global\\Status.Changed"));
  EXPECT_NE(global, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE ansi = h(CreateEventA(nullptr, TRUE, FALSE, "Status.Changed"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The narrow-character call reached the same event, which is still set from above.
  EXPECT_EQ(WaitForSingleObject(ansi, 0), WAIT_OBJECT_0);
}

TEST_F(SyncNamed, NameGoesWithTheLastHandle) {
  // Closed by hand and not through Handles, because the order of closing is what is tested.
  HANDLE sem = CreateSemaphoreW(nullptr, 1, 5, u"Jobs");
  HANDLE dup = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), sem, GetCurrentProcess(), &dup, 0, FALSE, DUPLICATE_SAME_ACCESS));
  HANDLE opened = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, u"Jobs");
  ASSERT_NE(opened, nullptr);
  CloseHandle(sem);
  CloseHandle(opened);
  LONG previous = 0;
  EXPECT_TRUE(ReleaseSemaphore(dup, 1, &previous));  // still alive through the duplicate
  EXPECT_EQ(previous, 1);
  CloseHandle(dup);
  EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, u"Jobs"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The old semaphore had reached a count of 2. This one starts at 0, so the timeout below shows
  // that nothing was carried over.
  HANDLE again = CreateSemaphoreW(nullptr, 0, 1, u"Jobs");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(again, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // a new object
  CloseHandle(again);
}

TEST_F(SyncNamed, RefusesNamesWindowsRefuses) {
  // In turn: a backslash that belongs to no known prefix, a prefix with no name after it, and a
  // name one character over MAX_PATH.
  struct Case {
    std::u16string name;
    DWORD error;
  };
  for (const Case& c : {Case{u"Folder\\Name", ERROR_PATH_NOT_FOUND}, Case{u"Global\\", ERROR_INVALID_NAME},
                        Case{std::u16string(MAX_PATH + 1, u'x'), ERROR_FILENAME_EXCED_RANGE}}) {
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, c.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Opening needs a name, unlike creating, where null asks for an unnamed object.
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SyncNamed, WaitOverLocalAndNamedObjectsWakesForEither) {
  Handles h;
  HANDLE local = h(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  HANDLE named = h(CreateEventW(nullptr, FALSE, FALSE, u"Wake"));
  HANDLE objects[] = {local, named};
  for (HANDLE which : {local, named}) {
    DWORD result = 0;
    auto start = Clock::now();
    std::thread waiter([&] { result = WaitForMultipleObjects(2, objects, FALSE, 5000); });
    // Lets the waiter fall asleep first, so that the set has to wake it and is not just found by
    // its first check.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    SetEvent(which);
    waiter.join();
    EXPECT_EQ(result, which == local ? WAIT_OBJECT_0 : WAIT_OBJECT_0 + 1);
    // Well below the waiter's 5000 ms, so a signal noticed late, near the end of the timeout,
    // fails too.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  }
  // Wait-all over both domains at once.
  SetEvent(local);
  SetEvent(named);
  EXPECT_EQ(WaitForMultipleObjects(2, objects, TRUE, 0), WAIT_OBJECT_0);
  // The wait-all reset both events, the unnamed and the named one.
  EXPECT_EQ(WaitForMultipleObjects(2, objects, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// ---- Across processes ------------------------------------------------------------------

class SyncCrossProcess : public FreshMachine {
 protected:
  // Runs qvplat_sync_child, which must lie in the same directory as the test program, and returns
  // without waiting for it. The program is inserted as argv[0] before the pointers are taken,
  // since the insertion moves the strings; args then keeps them alive until posix_spawn returns.
  pid_t Start(std::vector<std::string> args) {
    std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qvplat_sync_child").string();
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0) << program;
    return pid;
  }
  // Waits for the child to end and reaps it. -1 stands for a failed wait or a death by signal,
  // which no exit status from 0 to 255 can be confused with.
  static int ExitCode(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(SyncCrossProcess, NamedEventWakesAWaiterInTheOtherProcess) {
  Handles h;
  // The child only opens events, so they have to exist before it is started.
  HANDLE ready = h(CreateEventW(nullptr, FALSE, FALSE, u"Child.Ready"));
  HANDLE go = h(CreateEventW(nullptr, FALSE, FALSE, u"Child.Go"));
  // The child sleeps on "Go" until we set it ...
  pid_t child = Start({"wait", "Child.Ready", "Child.Go"});
  ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
  // Time for the child to go from setting "Ready" to sleeping on "Go".
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  SetEvent(go);
  EXPECT_EQ(ExitCode(child), 0);
  // ... and we sleep on an event the child sets.
  HANDLE done = h(CreateEventW(nullptr, TRUE, FALSE, u"Child.Done"));
  child = Start({"signal", "Child.Done"});
  EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(child), 0);
}

TEST_F(SyncCrossProcess, MutexOfAProcessThatDiesIsAbandoned) {
  Handles h;
  // Created without an owner, so that the child can take it through the same name.
  HANDLE mutex = h(CreateMutexW(nullptr, FALSE, u"Global\\Updater.Lock"));
  HANDLE ready = h(CreateEventW(nullptr, FALSE, FALSE, u"Holder.Ready"));
  HANDLE quit = h(CreateEventW(nullptr, FALSE, FALSE, u"Holder.Quit"));
  pid_t child = Start({"hold", "Global\\Updater.Lock", "Holder.Ready", "Holder.Quit"});
  ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // We are asleep on the mutex when the holder dies (and is not yet reaped).
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    SetEvent(quit);
  });
  // The child is reaped only further down, so its death has to be noticed while it is still a
  // zombie.
  EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_ABANDONED);
  releaser.join();
  EXPECT_EQ(ExitCode(child), 0);
  // The abandoned wait made this thread the owner.
  EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST_F(SyncCrossProcess, SingleInstanceNameLastsAsLongAsItsProcess) {
  Handles h;
  HANDLE ready = h(CreateEventW(nullptr, FALSE, FALSE, u"Instance.Ready"));
  HANDLE quit = h(CreateEventW(nullptr, FALSE, FALSE, u"Instance.Quit"));
  pid_t child = Start({"hold", "Global\\P7410.Instance", "Instance.Ready", "Instance.Quit"});
  ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
  HANDLE second = CreateMutexW(nullptr, FALSE, u"Global\\P7410.Instance");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Leaves the child's handle as the only one, so that the name depends on that process alone.
  CloseHandle(second);
  SetEvent(quit);
  // Also makes sure that the process is gone before the name is tried again.
  EXPECT_EQ(ExitCode(child), 0);  // ended without closing its handle
  HANDLE mine = h(CreateMutexW(nullptr, TRUE, u"Global\\P7410.Instance"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(ReleaseMutex(mine));  // a new mutex, ours from the start
}

}  // namespace

// A full disk when the machine's table of named objects is first made: the
// file is given its blocks before it is mapped, so the call fails with the
// disk's error instead of the process dying (SIGBUS) on a sparse page.
class NamedObjectsOnAFullDisk : public qvtest::FreshMachine {};

TEST_F(NamedObjectsOnAFullDisk, FailWithTheDisksError) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small disk";
  const std::filesystem::path disk = root() / "disk";
  std::filesystem::create_directories(disk);
  if (mount("qvtest", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  // Made before the disk is filled, as there may be no room for a directory afterwards.
  const std::filesystem::path machine = disk / "machine";
  std::filesystem::create_directories(machine);
  {
    // Fill what is left of the disk.
    std::FILE* filler = std::fopen((disk / "filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    std::vector<char> block(4096, 'x');
    // The flush pushes each block out of the stdio buffer, so a full disk shows at once and ends
    // the loop.
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }
  // From here on named objects live on the full disk, and the mutex below is the first to need the
  // table there.
  qvplat::UseMachine(machine);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Full disk");
  // Read before CloseHandle or the checks can change it.
  const DWORD error = GetLastError();
  if (mutex != nullptr) CloseHandle(mutex);
  EXPECT_EQ(mutex, nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_DISK_FULL));
  // Back to the fixture's own directory before the disk goes away.
  qvplat::UseMachine(root());
  // MNT_DETACH lets the unmount succeed even if something on the disk is still open or mapped.
  umount2(disk.c_str(), MNT_DETACH);
}

// A damaged table of named objects fails the named objects and is said
// with its file, so that whoever sees it knows what to remove.
TEST_F(SyncNamed, ADamagedTableIsSaidWithItsFile) {
  const std::filesystem::path table = root() / "named-objects.v3";
  // The temporary stream closes at the end of this statement, so the 4096 bytes are in the file
  // before CreateEventW looks at it.
  std::ofstream(table, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
  testing::internal::CaptureStderr();
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"Local\\qvtest-damaged-table");
  // Taken before the captured output is fetched, since that works on files and could change the
  // error.
  const DWORD error = GetLastError();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(event, nullptr);
  if (event) CloseHandle(event);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_DATA));
  // The message has to carry the full path of the table, not just say that something is damaged.
  EXPECT_NE(said.find(table.string() + ": the machine's table of named objects is damaged"), std::string::npos) << said;
}
