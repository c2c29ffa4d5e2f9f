// Wait domains, the wait engine and WaitForSingleObject/WaitForMultipleObjects.
#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "internal/wait.h"
#include "win/sync.h"

namespace qvplat {
namespace {

// Blocks threads on, and wakes them from, one futex word per wait domain, the epoch. The exported
// wait calls resolve handles and pass the objects to WaitForObjects, which locks the domains
// involved, tests and takes objects under those locks, and otherwise sleeps until an epoch moves
// or time runs out. A state change made under a domain's lock reaches sleepers through Notify,
// which moves the epoch. The cached thread and process identity, with the process start time,
// tells a mutex owner from a later process that reuses its pid.
long Futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, FUTEX_BITSET_MATCH_ANY);
}

// Waits that may miss a change (a mutex held by another process, objects of
// two machines) look again this often.
constexpr std::chrono::milliseconds kPollInterval{10};

thread_local uint32_t t_tid = 0;

struct ProcessSelf {
  uint32_t pid = 0;
  uint64_t start = 0;
};
// Set with release order only after g_self is filled, so a reader that sees true may read g_self
// without g_selfLock.
std::atomic<bool> g_selfKnown{false};
ProcessSelf g_self;
std::mutex g_selfLock;

void AfterFork() {
  // The child is a new process with a new main thread.
  t_tid = 0;
  g_selfKnown.store(false);
}

const ProcessSelf& Self() {
  if (!g_selfKnown.load(std::memory_order_acquire)) {
    std::lock_guard guard(g_selfLock);
    if (!g_selfKnown.load()) {
      // A static, so a child that fills g_self again does not register a second time: it inherits
      // the handler across fork.
      static const bool registered = [] { return pthread_atfork(nullptr, nullptr, AfterFork) == 0; }();
      (void)registered;
      g_self.pid = static_cast<uint32_t>(getpid());
      g_self.start = ProcessStartTime(g_self.pid);
      g_selfKnown.store(true, std::memory_order_release);
    }
  }
  return g_self;
}

struct LocalCore {
  DomainCore core{};
  WaitDomain domain{&core, false};
  LocalCore() {
    pthread_mutex_init(&core.lock, nullptr);
    core.epoch.store(0);
    core.sleepers.store(0);
  }
};

}  // namespace

uint32_t CurrentTid() {
  if (t_tid == 0) t_tid = static_cast<uint32_t>(syscall(SYS_gettid));
  return t_tid;
}

ThreadIdentity CurrentThreadIdentity() {
  const ProcessSelf& self = Self();
  return {self.pid, CurrentTid(), self.start};
}

// Returns 0 when the process cannot be read or has ended, otherwise its start time, which together
// with the pid identifies one process.
uint64_t ProcessStartTime(uint32_t pid) {
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/%u/stat", pid);
  FILE* f = std::fopen(path, "re");
  if (!f) return 0;
  char buffer[1024];
  size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, f);
  std::fclose(f);
  buffer[n] = '\0';
  // "pid (comm) state ppid ..."; comm may hold blanks and parentheses.
  char* p = std::strrchr(buffer, ')');
  if (!p) return 0;
  ++p;
  char state = 0;
  unsigned long long start = 0;
  // Fields 3 (state) to 22 (start time); 4 to 21 are skipped.
  if (std::sscanf(p, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu", &state,
                  &start) != 2)
    return 0;
  if (state == 'Z' || state == 'X' || state == 'x') return 0;  // ended, not yet reaped
  // 0 means failure, so a real start of 0 is reported as 1. Recorded and later values both come
  // from here and still match.
  return start == 0 ? 1 : start;
}

// A reused pid does not count as alive: if pid 500 was recorded with start 9000 and now shows
// 12000, the recorded process is gone.
bool ProcessAlive(uint32_t pid, uint64_t start) {
  if (pid == 0) return false;
  if (start == 0) {
    // Its start time could not be read (no /proc): all we can ask is whether
    // the pid exists.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  }
  uint64_t now = ProcessStartTime(pid);
  return now != 0 && now == start;
}

// ---- WaitDomain -----------------------------------------------------------------

void WaitDomain::Lock() {
  int rc = pthread_mutex_lock(&core_->lock);
  // The last holder died inside the lock. The mutex must be marked consistent before it is
  // unlocked, or it becomes unusable for good; the Notify makes waiters look at the recovered
  // state.
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(&core_->lock);
    Recovered();
    Notify();
  }
}

void WaitDomain::Unlock() { pthread_mutex_unlock(&core_->lock); }

// The epoch moves before sleepers is read, while Sleep raises sleepers before the kernel compares
// the epoch. So either the sleeper is seen here and woken, or its futex call finds a changed epoch
// and returns at once.
void WaitDomain::Wake() {
  core_->epoch.fetch_add(1);
  if (core_->sleepers.load() > 0) Futex(&core_->epoch, shared_ ? FUTEX_WAKE : FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

void WaitDomain::Notify() {
  Wake();
  for (WaitDomain* other : forwards_) other->Wake();
}

// May return for a wake-up, a timeout, a signal or an epoch that is no longer `seen`, without
// saying which, so the caller must test its objects again.
void WaitDomain::Sleep(uint32_t seen, std::optional<SteadyTime> until) {
  timespec deadline{};
  if (until) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until->time_since_epoch()).count();
    if (ns < 0) ns = 0;
    deadline.tv_sec = static_cast<time_t>(ns / 1000000000);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000);
  }
  core_->sleepers.fetch_add(1);
  // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time, the steady clock's.
  Futex(&core_->epoch, shared_ ? FUTEX_WAIT_BITSET : (FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG), seen,
        until ? &deadline : nullptr);
  core_->sleepers.fetch_sub(1);
}

void WaitDomain::AddForward(WaitDomain* other) { forwards_.push_back(other); }

// Removes one entry only: several waiting threads may have added the same domain, and each takes
// back its own.
void WaitDomain::RemoveForward(WaitDomain* other) {
  auto it = std::find(forwards_.begin(), forwards_.end(), other);
  if (it != forwards_.end()) forwards_.erase(it);
}

WaitDomain& LocalDomain() {
  static LocalCore* local = new LocalCore;  // outlives static and thread-exit destructors
  return local->domain;
}

// ---- The wait engine ---------------------------------------------------------------

DWORD WaitForObjects(std::span<const std::shared_ptr<Waitable>> objects, bool waitAll, DWORD milliseconds) {
  const size_t count = objects.size();
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (waitAll) {
    // Wait-all cannot take one object twice.
    for (size_t i = 0; i < count; ++i)
      for (size_t j = i + 1; j < count; ++j)
        if (objects[i]->Identity() == objects[j]->Identity()) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
  }

  // The domains in lock order: the local one first, the shared ones by address.
  std::vector<WaitDomain*> domains;
  // Each domain is listed once, since locking the same one twice would block the thread on itself.
  // The sort below gives all waits one order, so they cannot deadlock each other.
  for (auto& object : objects) {
    WaitDomain* d = &object->Domain();
    if (std::find(domains.begin(), domains.end(), d) == domains.end()) domains.push_back(d);
  }
  std::sort(domains.begin(), domains.end(), [](WaitDomain* a, WaitDomain* b) {
    if (a->shared() != b->shared()) return !a->shared();
    return std::less<WaitDomain*>()(a, b);
  });
  size_t sharedCount = static_cast<size_t>(std::count_if(domains.begin(), domains.end(), [](WaitDomain* d) { return d->shared(); }));
  auto lockAll = [&] {
    for (WaitDomain* d : domains) d->Lock();
  };
  auto unlockAll = [&] {
    for (auto it = domains.rbegin(); it != domains.rend(); ++it) (*it)->Unlock();
  };

  std::optional<SteadyTime> deadline;
  // Fixed once as an absolute time, so repeated wake-ups do not lengthen the wait.
  if (milliseconds != INFINITE) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);

  std::array<uint32_t, MAXIMUM_WAIT_OBJECTS> tokens{};
  // Each distinct object counts this wait once among its sleepers.
  std::array<bool, MAXIMUM_WAIT_OBJECTS> first{};
  // Wait-any accepts duplicates: for objects A, A, B this gives true, false, true.
  for (size_t i = 0; i < count; ++i) {
    first[i] = true;
    for (size_t j = 0; j < i && first[i]; ++j) first[i] = objects[j]->Identity() != objects[i]->Identity();
  }
  bool sleeping = false;
  lockAll();
  for (size_t i = 0; i < count; ++i) tokens[i] = objects[i]->Token();
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    bool done = false;
    if (waitAll) {
      bool all = true;
      // All are tested before one is taken, with every domain locked, so a wait-all never holds
      // just some of its objects.
      for (size_t i = 0; i < count && all; ++i) all = objects[i]->Ready(tokens[i]);
      if (all) {
        result = WAIT_OBJECT_0;
        bool abandoned = false;
        // Take stands left of && so it runs for every object. The lowest abandoned index is
        // reported: 1 and 3 give WAIT_ABANDONED_0 + 1.
        for (size_t i = 0; i < count; ++i)
          if (objects[i]->Take(tokens[i]) && !abandoned) {
            abandoned = true;
            result = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
          }
        done = true;
      }
    } else {
      for (size_t i = 0; i < count; ++i)
        if (objects[i]->Ready(tokens[i])) {
          result = (objects[i]->Take(tokens[i]) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(i);
          done = true;
          break;
        }
    }
    if (done) break;
    SteadyTime now = std::chrono::steady_clock::now();
    // Checked after the objects, so a zero timeout still tests them once.
    if (deadline && now >= *deadline) {
      result = WAIT_TIMEOUT;
      break;
    }

    // Sleep on the last domain in lock order; a local domain in the same wait
    // moves that domain's epoch while we sleep.
    bool poll = sharedCount > 1;
    for (size_t i = 0; i < count; ++i) {
      // The locks have been held since Ready failed, so no signal can slip in before the token is
      // renewed.
      tokens[i] = objects[i]->Token();
      poll = poll || objects[i]->NeedsPolling();
    }
    if (!sleeping) {
      sleeping = true;
      for (size_t i = 0; i < count; ++i)
        if (first[i]) objects[i]->Sleepers(+1);
    }
    WaitDomain* sleepOn = domains.back();
    WaitDomain* forwarder = domains.size() > 1 && !domains.front()->shared() ? domains.front() : nullptr;
    if (forwarder) forwarder->AddForward(sleepOn);
    // Read before unlocking: a change made after the unlock then moves the epoch past `seen` and
    // Sleep returns at once. Read later, that wake-up would be lost.
    uint32_t seen = sleepOn->Epoch();
    unlockAll();
    std::optional<SteadyTime> until = deadline;
    // A 25 ms wait that polls wakes after about 10 and 20 ms, then at its deadline.
    if (poll && (!until || *until > now + kPollInterval)) until = now + kPollInterval;
    sleepOn->Sleep(seen, until);
    lockAll();
    if (forwarder) forwarder->RemoveForward(sleepOn);
  }
  // Runs after Take, so the clamp sees what is left: an auto-reset event with count 2 and one
  // sleeper drops to 1, and stays 1 once the sleeper leaves.
  if (sleeping)
    for (size_t i = 0; i < count; ++i)
      if (first[i]) objects[i]->Sleepers(-1);
  unlockAll();
  return result;
}

}  // namespace qvplat

extern "C" {

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // These references keep the objects alive if another thread closes a handle during the wait.
  std::vector<std::shared_ptr<qvplat::Waitable>> objects;
  objects.reserve(nCount);
  for (DWORD i = 0; i < nCount; ++i) {
    auto object = qvplat::ResolveHandleAs<qvplat::Waitable>(lpHandles[i]);
    if (!object) return WAIT_FAILED;  // ERROR_INVALID_HANDLE set
    objects.push_back(std::move(object));
  }
  return qvplat::WaitForObjects(objects, bWaitAll != FALSE, dwMilliseconds);
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

}  // extern "C"
