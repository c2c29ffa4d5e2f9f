// Events, mutexes and semaphores. One class serves both the process-local
// (unnamed) objects and the named ones; only where the state lives differs:
// in the object itself, guarded by the local domain, or in a slot of the
// machine's shared table, guarded by that table's domain.
#pragma once

#include <cstdint>
#include <memory>

#include "internal/wait.h"

namespace qvplat {

class NamedTable;

enum class ObjectKind : uint32_t { None = 0, Event = 1, Mutex = 2, Semaphore = 3 };

// Plain data, so that it can live in shared memory.
struct ObjectState {
  ObjectKind kind;
  uint32_t manualReset;  // events
  int32_t count;         // events: signals not yet taken (see SetEvent); semaphores: the count
  int32_t maximum;       // semaphores
  uint32_t signalSeq;    // manual-reset events: moves on every set and pulse
  uint32_t sleepers;     // auto-reset events: waits asleep on it
  uint32_t ownerPid;     // mutexes: 0 when free
  uint32_t ownerTid;
  uint64_t ownerStart;   // the owner process's start time
  uint32_t recursion;
  uint32_t abandoned;    // the last owner ended without releasing it
};
static_assert(sizeof(ObjectState) == 48);

ObjectState MakeEventState(bool manualReset, bool initialState);
ObjectState MakeMutexState();
ObjectState MakeSemaphoreState(int32_t initial, int32_t maximum);
// Under the lock: makes the calling thread the owner of a free mutex.
void TakeMutexState(ObjectState& st);
// Under the lock: limits an auto-reset event's signals to what its sleepers
// and its own state can hold.
void ClampEventCount(ObjectState& st);
// Under the lock: frees the mutex and marks it abandoned (its owner ended).
void MarkAbandoned(ObjectState& st);
// Under the lock: does so when the owner is another process that has ended;
// true when it did.
bool AbandonIfOwnerGone(ObjectState& st);

class SyncObject : public Waitable, public std::enable_shared_from_this<SyncObject> {
 public:
  explicit SyncObject(const ObjectState& initial);           // unnamed
  SyncObject(std::shared_ptr<NamedTable> table, int slot);  // a reference to a named one
  ~SyncObject() override;

  WaitDomain& Domain() override { return *domain_; }
  const void* Identity() const override { return state_; }
  uint32_t Token() override;
  void Sleepers(int delta) override;
  bool Ready(uint32_t token) override;
  bool Take(uint32_t token) override;
  bool NeedsPolling() override;

  ObjectKind kind() const { return state_->kind; }
  // With Domain() locked.
  ObjectState& state() { return *state_; }
  // Records, for the calling thread, that it now owns this mutex (called
  // after the state says so), so that the mutex is abandoned when the thread
  // ends.
  void NoteOwned();
  // The rights this handle was opened with (all for an object it made).
  DWORD access() const { return access_; }
  void set_access(DWORD access) { access_ = access; }

 private:
  DWORD access_ = 0x001F0003u;
  ObjectState local_{};
  std::shared_ptr<NamedTable> table_;
  int slot_ = -1;
  ObjectState* state_;
  WaitDomain* domain_;
};

// Abandons every mutex the calling thread still owns (it is ending).
void AbandonMutexesOfThisThread();

}  // namespace qvplat
