/*
 * Wraps each critical section in a flag that records whether it exists, so initialising twice,
 * deleting twice or entering too early does nothing. The numbered and glyph-set locks exist
 * between InitDllLocks and DeleteDllLocks, while the private-devmode lock manages its own
 * lifetime. Numbers outside the array are ignored by both Enter and Leave, which keeps the pairs
 * balanced.
 */
#include "DllLocks.h"

#include <windows.h>

namespace kzr {
namespace {

constexpr DWORD kSpinCount = 4000;

struct Lock {
  CRITICAL_SECTION section;
  bool initialised = false;
};

Lock g_locks[kDllLockCount];
Lock g_glyphSet;
Lock g_further;

void Init(Lock& lock) {
  if (!lock.initialised) lock.initialised = InitializeCriticalSectionAndSpinCount(&lock.section, kSpinCount) != FALSE;
}
void Delete(Lock& lock) {
  if (lock.initialised) {
    DeleteCriticalSection(&lock.section);
    lock.initialised = false;
  }
}
void Enter(Lock& lock) {
  if (lock.initialised) EnterCriticalSection(&lock.section);
}
void Leave(Lock& lock) {
  if (lock.initialised) LeaveCriticalSection(&lock.section);
}

// Made by the module's static initialisation and deleted at its end.
struct PrivateDevmodeLock {
  PrivateDevmodeLock() { Init(lock); }
  ~PrivateDevmodeLock() { Delete(lock); }
  Lock lock;
};
// The function-local static is constructed on the first call, so this lock neither waits for
// InitDllLocks nor ends with DeleteDllLocks.
PrivateDevmodeLock& PrivateDevmode() {
  static PrivateDevmodeLock made;
  return made;
}

}  // namespace

void InitDllLocks() {
  for (Lock& lock : g_locks) Init(lock);
  Init(g_glyphSet);
  Init(g_further);
}

void DeleteDllLocks() {
  for (Lock& lock : g_locks) Delete(lock);
  Delete(g_glyphSet);
  Delete(g_further);
}

void EnterDllLock(int number) {
  if (number >= 0 && number < kDllLockCount) Enter(g_locks[number]);
}
void LeaveDllLock(int number) {
  if (number >= 0 && number < kDllLockCount) Leave(g_locks[number]);
}
void EnterGlyphSetLock() { Enter(g_glyphSet); }
void LeaveGlyphSetLock() { Leave(g_glyphSet); }
void EnterPrivateDevmodeLock() { Enter(PrivateDevmode().lock); }
void LeavePrivateDevmodeLock() { Leave(PrivateDevmode().lock); }

}  // namespace kzr
