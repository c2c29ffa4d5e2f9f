// The input method manager. The machine has no input methods, so turning
// them off for a thread (or, with (DWORD)-1, for every thread of the
// process) always succeeds; what was asked is kept, for a program's tests.
#include <windows.h>

#include <atomic>

namespace {

std::atomic<DWORD> g_disabledFor{0};
std::atomic<int> g_calls{0};

}  // namespace

QV_EXPORT BOOL WINAPI ImmDisableIME(DWORD idThread) {
  g_disabledFor = idThread;
  ++g_calls;
  return TRUE;
}

// Stand-in extension: how often ImmDisableIME was called, and its last thread.
QV_EXPORT int WINAPI QvImmDisableCalls(DWORD* lastThread) {
  if (lastThread) *lastThread = g_disabledFor.load();
  return g_calls.load();
}
