/*
 * Keeps one slot per process-wide lock and fills it on first use. The named accessors and
 * CreateProcessLocks go through the same lookup, so early creation and lazy creation can mix
 * freely. DeleteProcessLocks empties the slots again.
 */
#include "Locks.h"

#include <atomic>
#include <memory>

namespace Kzpf {
namespace {

// The order is the creation order, and its reverse the deletion order. kLockCount sizes the slot
// array, so it must stay last.
enum LockId { kDescriptionData, kForms, kAttributeCache, kResource, kDevMode, kSpecialPages, kDocEventMap, kLockCount };

// Constant-initialised, so usable before any dynamic initialiser has run.
std::atomic<CCriticalSection2*> g_locks[kLockCount];

CCriticalSection2& Get(LockId id) {
  std::atomic<CCriticalSection2*>& slot = g_locks[id];
  CCriticalSection2* lock = slot.load(std::memory_order_acquire);
  if (lock != nullptr) return *lock;
  // Threads racing here may each build a lock, but only one is published; the unique_ptr deletes
  // the others.
  auto made = std::make_unique<CCriticalSection2>();
  // The slot owns the lock once the exchange succeeds; when another thread
  // was first, `lock` holds its lock and ours goes.
  if (slot.compare_exchange_strong(lock, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return *made.release();
  return *lock;
}

}  // namespace

CCriticalSection2::CCriticalSection2() { InitializeCriticalSection(&section_); }
CCriticalSection2::~CCriticalSection2() { DeleteCriticalSection(&section_); }
void CCriticalSection2::Enter() { EnterCriticalSection(&section_); }
void CCriticalSection2::Leave() { LeaveCriticalSection(&section_); }

CCriticalSection2& DescriptionDataLock() { return Get(kDescriptionData); }
CCriticalSection2& FormsLock() { return Get(kForms); }
CCriticalSection2& AttributeCacheLock() { return Get(kAttributeCache); }
CCriticalSection2& ResourceLock() { return Get(kResource); }
CCriticalSection2& DevModeLock() { return Get(kDevMode); }
CCriticalSection2& SpecialPagesLock() { return Get(kSpecialPages); }
CCriticalSection2& DocEventMapLock() { return Get(kDocEventMap); }

void CreateProcessLocks() {
  for (int id = 0; id < kLockCount; ++id) Get(static_cast<LockId>(id));
}

void DeleteProcessLocks() {
  // The slot is cleared before its lock is deleted; an empty slot yields null, which delete
  // ignores.
  for (int id = kLockCount - 1; id >= 0; --id) delete g_locks[id].exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace Kzpf
