// The process-wide locks of the driver plug-ins. The plug-ins run on any
// thread of their host (applications that print, the spooler); their few
// process-wide objects are guarded by these seven locks, each re-entrant for
// the thread that holds it:
//   DescriptionDataLock  the description singleton: its creation, every load
//                        of a printer's description, its destruction
//   FormsLock            the custom paper forms object and both form lists
//   AttributeCacheLock   the attribute cache of the settings preservation
//   ResourceLock         the shared resource-library access (folder, table of
//                        loaded libraries, creation and destruction)
//   DevModeLock          every DevMode call of the UI plug-in object
//   SpecialPagesLock     the per-session special-pages display map
//   DocEventMapLock      the device-context to document-event handler map
// Known nesting: FormsLock is held while DescriptionDataLock and ResourceLock
// are taken; no path takes them the other way round.
//
// The module's start-up calls CreateProcessLocks and its exit
// DeleteProcessLocks, after every object that takes a lock in its destructor
// is gone. Until start-up has run (static initialisation of other objects
// included) a lock is created on its first use, safely from any thread.
#pragma once

#include <windows.h>

namespace Kzpf {

// Owns one system critical section for the life of its owner. The lock is
// re-entrant for the thread that holds it.
class CCriticalSection2 {
 public:
  CCriticalSection2();
  CCriticalSection2(const CCriticalSection2&) = delete;
  CCriticalSection2& operator=(const CCriticalSection2&) = delete;
  virtual ~CCriticalSection2();

  void Enter();
  void Leave();

 private:
  CRITICAL_SECTION section_;
};

// Holds a CCriticalSection2 for one scope.
class CCriticalSection2Lock {
 public:
  explicit CCriticalSection2Lock(CCriticalSection2& lock) : lock_(lock) { lock_.Enter(); }
  ~CCriticalSection2Lock() { lock_.Leave(); }
  CCriticalSection2Lock(const CCriticalSection2Lock&) = delete;
  CCriticalSection2Lock& operator=(const CCriticalSection2Lock&) = delete;

 private:
  CCriticalSection2& lock_;
};

CCriticalSection2& DescriptionDataLock();
CCriticalSection2& FormsLock();
CCriticalSection2& AttributeCacheLock();
CCriticalSection2& ResourceLock();
CCriticalSection2& DevModeLock();
CCriticalSection2& SpecialPagesLock();
CCriticalSection2& DocEventMapLock();

// Creates every lock not yet made, in the order above. Idempotent.
void CreateProcessLocks();
// Deletes the locks in the reverse order. No thread may hold or wait for one
// of them; a lock used afterwards is made afresh.
void DeleteProcessLocks();

}  // namespace Kzpf
