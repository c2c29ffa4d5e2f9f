// The waiting machinery behind every waitable kernel object.
//
// The state of each waitable object is guarded by the lock of its *domain*.
// All process-local objects (unnamed events, mutexes, semaphores, threads)
// share one domain; the named objects of a machine share that machine's
// domain, which lives in memory shared by every process of the machine. A
// domain carries an epoch counter that moves on every change of state;
// sleepers block on it with a futex, so a change in one process wakes a
// waiter in another and no waiter state is left behind when a process dies.
//
// A wait locks the domains of all its objects (the local domain first, the
// shared ones by address), so wait-all can check and take every object in one
// step. A wait over both local and shared objects sleeps on the shared
// domain's epoch and asks the local domain to move that epoch too while it
// sleeps.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "internal/kobject.h"

namespace qvplat {

using SteadyTime = std::chrono::steady_clock::time_point;

// The part of a domain that may live in shared memory.
struct DomainCore {
  pthread_mutex_t lock;
  std::atomic<uint32_t> epoch;
  std::atomic<uint32_t> sleepers;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == 4);

class WaitDomain {
 public:
  // `core` must outlive the domain; a shared core's lock must have been made
  // process-shared and robust.
  WaitDomain(DomainCore* core, bool shared) : core_(core), shared_(shared) {}
  virtual ~WaitDomain() = default;
  WaitDomain(const WaitDomain&) = delete;
  WaitDomain& operator=(const WaitDomain&) = delete;

  // Takes the lock; when a process died holding it, Recovered() runs first.
  void Lock();
  void Unlock();
  // Wakes every sleeper; called with the lock held after a change of state.
  void Notify();
  uint32_t Epoch() const { return core_->epoch.load(); }
  // Without the lock: sleeps until the epoch is no longer `seen` or `until`
  // passes (no limit when empty). May return early.
  void Sleep(uint32_t seen, std::optional<SteadyTime> until);
  bool shared() const { return shared_; }

  // While registered (lock held), Notify also moves `other`'s epoch.
  void AddForward(WaitDomain* other);
  void RemoveForward(WaitDomain* other);

 protected:
  // With the lock held after its former holder died.
  virtual void Recovered() {}

 private:
  void Wake();

  DomainCore* core_;
  bool shared_;
  std::vector<WaitDomain*> forwards_;
};

// The domain of the process-local objects.
WaitDomain& LocalDomain();

// An object that WaitForSingleObject and its relatives can wait on.
class Waitable : public KernelObject {
 public:
  virtual WaitDomain& Domain() = 0;
  // Two handles name the same object when their identities are equal.
  virtual const void* Identity() const { return this; }
  // The following are called with Domain() locked. A waiter reads Token()
  // before it sleeps and hands it back to Ready and Take (a manual-reset
  // event uses it to tell that it was set while the waiter slept, even when
  // it has been reset since).
  virtual uint32_t Token() { return 0; }
  // A wait tells each of its objects when it starts sleeping on it (+1, once
  // per wait) and when the wait ends (-1), after it took what it took. (An
  // auto-reset event lets each set release one more sleeper.)
  virtual void Sleepers(int /*delta*/) {}
  // Whether the calling thread could take the object now.
  virtual bool Ready(uint32_t token) = 0;
  // Takes the object for the calling thread (after Ready said yes); true when
  // it was a mutex abandoned by its former owner.
  virtual bool Take(uint32_t token) = 0;
  // True when the state may change without a Notify (a mutex held by another
  // process, which may end at any time): the waiter then looks again now and
  // then.
  virtual bool NeedsPolling() { return false; }
};

// Waits on 1 to MAXIMUM_WAIT_OBJECTS objects; returns a WAIT_* value (with
// the last error set for WAIT_FAILED).
DWORD WaitForObjects(std::span<const std::shared_ptr<Waitable>> objects, bool waitAll, DWORD milliseconds);

// Who the calling thread is, machine-wide.
struct ThreadIdentity {
  uint32_t pid;
  uint32_t tid;
  uint64_t processStart;  // start time of the process, to tell a reused pid
};
ThreadIdentity CurrentThreadIdentity();
uint32_t CurrentTid();
// Start time of a process in clock ticks since boot (0 when there is none).
uint64_t ProcessStartTime(uint32_t pid);
// Whether the process `pid` that started at `start` still runs (a zombie
// does not).
bool ProcessAlive(uint32_t pid, uint64_t start);

}  // namespace qvplat
