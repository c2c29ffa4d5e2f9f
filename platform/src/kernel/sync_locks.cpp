// Critical sections, slim reader/writer locks and one-time initialisation:
// the user-mode locks, which are not kernel objects and cannot be waited on.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "internal/wait.h"
#include "win/sync.h"

// The lock behind a critical section (its DebugInfo pointer).
struct _RTL_CRITICAL_SECTION_DEBUG {
  std::mutex mutex;
};

namespace {

using CsLock = _RTL_CRITICAL_SECTION_DEBUG;

CsLock* LockOf(LPCRITICAL_SECTION cs) {
  CsLock* lock = __atomic_load_n(&cs->DebugInfo, __ATOMIC_ACQUIRE);
  if (lock) return lock;
  // Never initialised (a zero-filled static): make its lock now.
  CsLock* made = new CsLock;
  if (__atomic_compare_exchange_n(&cs->DebugInfo, &lock, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return made;
  delete made;
  return lock;
}

HANDLE TidHandle(uint32_t tid) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(tid)); }

// Only the owner writes OwningThread and RecursionCount; other threads read
// OwningThread to learn that they are not the owner.
bool OwnedByCaller(LPCRITICAL_SECTION cs, HANDLE me) { return __atomic_load_n(&cs->OwningThread, __ATOMIC_RELAXED) == me; }

void BecomeOwner(LPCRITICAL_SECTION cs, HANDLE me) {
  __atomic_store_n(&cs->OwningThread, me, __ATOMIC_RELAXED);
  cs->RecursionCount = 1;
}

long Futex(void* word, int op, uint32_t value) {
  return syscall(SYS_futex, static_cast<uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value, nullptr, nullptr, 0);
}

// ---- SRW lock state, kept in the low 32 bits of the pointer ----------------------
constexpr uintptr_t kWriter = 1u << 31;
constexpr uintptr_t kWriterWaiting = 1u << 30;  // new readers hold back
constexpr uintptr_t kSleepers = 1u << 29;       // someone sleeps on the word
constexpr uintptr_t kReaders = kSleepers - 1;

uintptr_t Load(void* const* word) {
  return reinterpret_cast<uintptr_t>(__atomic_load_n(word, __ATOMIC_ACQUIRE));
}

bool Swap(void** word, uintptr_t& expected, uintptr_t desired) {
  void* e = reinterpret_cast<void*>(expected);
  bool ok = __atomic_compare_exchange_n(word, &e, reinterpret_cast<void*>(desired), false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE);
  expected = reinterpret_cast<uintptr_t>(e);
  return ok;
}

// Marks the word as slept on (plus `extra`) and sleeps while it stays so.
void SleepOn(void** word, uintptr_t seen, uintptr_t extra) {
  uintptr_t marked = seen | kSleepers | extra;
  if (marked != seen && !Swap(word, seen, marked)) return;  // it moved: look again
  Futex(word, FUTEX_WAIT, static_cast<uint32_t>(marked));
}

void WakeAll(void** word) { Futex(word, FUTEX_WAKE, INT_MAX); }

// ---- Init-once states, in the low two bits ---------------------------------------
constexpr uintptr_t kOnceRunning = 1;
constexpr uintptr_t kOnceRunningWaited = 3;
constexpr uintptr_t kOnceDone = 2;
constexpr uintptr_t kOnceStateMask = 3;

}  // namespace

extern "C" {

// ---- Critical sections ------------------------------------------------------------

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  std::memset(static_cast<void*>(lpCriticalSection), 0, sizeof(*lpCriticalSection));
  lpCriticalSection->LockCount = -1;
  lpCriticalSection->DebugInfo = new CsLock;
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount) {
  InitializeCriticalSection(lpCriticalSection);
  lpCriticalSection->SpinCount = dwSpinCount;
  return TRUE;
}

BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount, DWORD) {
  return InitializeCriticalSectionAndSpinCount(lpCriticalSection, dwSpinCount);
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  HANDLE me = TidHandle(qvplat::CurrentTid());
  if (OwnedByCaller(lpCriticalSection, me)) {
    ++lpCriticalSection->RecursionCount;
    return;
  }
  LockOf(lpCriticalSection)->mutex.lock();
  BecomeOwner(lpCriticalSection, me);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  HANDLE me = TidHandle(qvplat::CurrentTid());
  if (OwnedByCaller(lpCriticalSection, me)) {
    ++lpCriticalSection->RecursionCount;
    return TRUE;
  }
  if (!LockOf(lpCriticalSection)->mutex.try_lock()) return FALSE;
  BecomeOwner(lpCriticalSection, me);
  return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (!OwnedByCaller(lpCriticalSection, TidHandle(qvplat::CurrentTid()))) return;
  if (--lpCriticalSection->RecursionCount > 0) return;
  __atomic_store_n(&lpCriticalSection->OwningThread, nullptr, __ATOMIC_RELAXED);
  LockOf(lpCriticalSection)->mutex.unlock();
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  delete __atomic_exchange_n(&lpCriticalSection->DebugInfo, nullptr, __ATOMIC_ACQ_REL);
  lpCriticalSection->OwningThread = nullptr;
  lpCriticalSection->RecursionCount = 0;
}

// ---- SRW locks ----------------------------------------------------------------------

void WINAPI InitializeSRWLock(PSRWLOCK SRWLock) { __atomic_store_n(&SRWLock->Ptr, nullptr, __ATOMIC_RELEASE); }

BOOLEAN WINAPI TryAcquireSRWLockExclusive(PSRWLOCK SRWLock) {
  uintptr_t v = Load(&SRWLock->Ptr);
  if (v & (kWriter | kReaders)) return FALSE;
  return Swap(&SRWLock->Ptr, v, (v & kSleepers) | kWriter) ? TRUE : FALSE;
}

void WINAPI AcquireSRWLockExclusive(PSRWLOCK SRWLock) {
  for (;;) {
    uintptr_t v = Load(&SRWLock->Ptr);
    if (!(v & (kWriter | kReaders))) {
      // Taking it clears the writer-waiting mark; other writers set it again.
      if (Swap(&SRWLock->Ptr, v, (v & kSleepers) | kWriter)) return;
      continue;
    }
    SleepOn(&SRWLock->Ptr, v, kWriterWaiting);
  }
}

void WINAPI ReleaseSRWLockExclusive(PSRWLOCK SRWLock) {
  uintptr_t old = reinterpret_cast<uintptr_t>(__atomic_exchange_n(&SRWLock->Ptr, nullptr, __ATOMIC_ACQ_REL));
  if (old & kSleepers) WakeAll(&SRWLock->Ptr);
}

BOOLEAN WINAPI TryAcquireSRWLockShared(PSRWLOCK SRWLock) {
  uintptr_t v = Load(&SRWLock->Ptr);
  while (!(v & (kWriter | kWriterWaiting))) {
    if (Swap(&SRWLock->Ptr, v, v + 1)) return TRUE;
  }
  return FALSE;
}

void WINAPI AcquireSRWLockShared(PSRWLOCK SRWLock) {
  for (;;) {
    uintptr_t v = Load(&SRWLock->Ptr);
    if (!(v & (kWriter | kWriterWaiting))) {
      if (Swap(&SRWLock->Ptr, v, v + 1)) return;
      continue;
    }
    SleepOn(&SRWLock->Ptr, v, 0);
  }
}

void WINAPI ReleaseSRWLockShared(PSRWLOCK SRWLock) {
  uintptr_t v = Load(&SRWLock->Ptr);
  for (;;) {
    uintptr_t next = v - 1;
    bool wake = (next & kReaders) == 0 && (next & kSleepers);
    if (wake) next = 0;  // the last reader out wakes everyone, who mark again as they sleep
    if (Swap(&SRWLock->Ptr, v, next)) {
      if (wake) WakeAll(&SRWLock->Ptr);
      return;
    }
  }
}

// ---- One-time initialisation -----------------------------------------------------------

void WINAPI InitOnceInitialize(PINIT_ONCE InitOnce) { __atomic_store_n(&InitOnce->Ptr, nullptr, __ATOMIC_RELEASE); }

BOOL WINAPI InitOnceExecuteOnce(PINIT_ONCE InitOnce, PINIT_ONCE_FN InitFn, PVOID Parameter, LPVOID* Context) {
  void** word = &InitOnce->Ptr;
  for (;;) {
    uintptr_t v = Load(word);
    uintptr_t state = v & kOnceStateMask;
    if (state == kOnceDone) {
      if (Context) *Context = reinterpret_cast<void*>(v & ~kOnceStateMask);
      return TRUE;
    }
    if (state == 0) {
      if (Swap(word, v, kOnceRunning)) break;
      continue;
    }
    if (v == kOnceRunning && !Swap(word, v, kOnceRunningWaited)) continue;
    Futex(word, FUTEX_WAIT, static_cast<uint32_t>(kOnceRunningWaited));
  }

  // This thread runs the callback; whatever it ends with wakes the others.
  struct Finish {
    void** word;
    uintptr_t value = 0;  // back to "not done" unless the callback succeeds
    ~Finish() {
      uintptr_t old = reinterpret_cast<uintptr_t>(__atomic_exchange_n(word, reinterpret_cast<void*>(value), __ATOMIC_ACQ_REL));
      if (old == kOnceRunningWaited) WakeAll(word);
    }
  } finish{word};
  PVOID context = nullptr;
  if (!InitFn(InitOnce, Parameter, &context)) return FALSE;
  uintptr_t ctx = reinterpret_cast<uintptr_t>(context) & ~kOnceStateMask;
  finish.value = ctx | kOnceDone;
  if (Context) *Context = reinterpret_cast<void*>(ctx);
  return TRUE;
}

}  // extern "C"
