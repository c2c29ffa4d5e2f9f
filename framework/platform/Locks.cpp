#include "Locks.h"

#include <atomic>

namespace Kzpf {
namespace {

enum LockId { kDescriptionData, kForms, kAttributeCache, kResource, kDevMode, kSpecialPages, kDocEventMap, kLockCount };

// Constant-initialised, so usable before any dynamic initialiser has run.
std::atomic<CCriticalSection2*> g_locks[kLockCount];

CCriticalSection2& Get(LockId id) {
  std::atomic<CCriticalSection2*>& slot = g_locks[id];
  CCriticalSection2* lock = slot.load(std::memory_order_acquire);
  if (lock != nullptr) return *lock;
  auto* made = new CCriticalSection2;
  if (slot.compare_exchange_strong(lock, made, std::memory_order_acq_rel, std::memory_order_acquire)) return *made;
  delete made;  // another thread was first; `lock` now holds its lock
  return *lock;
}

}  // namespace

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
  for (int id = kLockCount - 1; id >= 0; --id) delete g_locks[id].exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace Kzpf
