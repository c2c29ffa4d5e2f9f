// The renderer's process-wide locks, made when the module is attached and
// deleted when it is detached: nine numbered re-entrant locks (0 the device
// data files and the enable-time set-up, 1 the module handle, folder and
// string-resource library, 2, 3, 4 and 7 module-wide lists of the document,
// output, text and image code), the glyph-set lock and the private-devmode
// lock. A lock whose initialisation failed, or that was never made, is
// skipped by Enter and Leave.
#pragma once

namespace kzr {

inline constexpr int kDllLockCount = 9;

// Module attach and detach.
void InitDllLocks();
void DeleteDllLocks();

void EnterDllLock(int number);
void LeaveDllLock(int number);
void EnterGlyphSetLock();
void LeaveGlyphSetLock();
void EnterPrivateDevmodeLock();
void LeavePrivateDevmodeLock();

// Holds lock `number` for a scope.
class DllLockGuard {
 public:
  explicit DllLockGuard(int number) : number_(number) { EnterDllLock(number_); }
  ~DllLockGuard() { LeaveDllLock(number_); }
  DllLockGuard(const DllLockGuard&) = delete;
  DllLockGuard& operator=(const DllLockGuard&) = delete;

 private:
  int number_;
};

}  // namespace kzr
