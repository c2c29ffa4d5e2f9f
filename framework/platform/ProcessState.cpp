#include "ProcessState.h"

#include <mutex>
#include <utility>

#include "DebugLog.h"
#include "Locks.h"

namespace Kzpf {
namespace {

// The seven locks: made first, deleted last, after every object that may
// take one in its destructor.
struct ProcessLocks {
  ProcessLocks() { CreateProcessLocks(); }
  ~ProcessLocks() { DeleteProcessLocks(); }
};

// The load-time objects of the module, in the order in which they are made;
// they are undone in the reverse order. The run time's own start-up objects
// come first: this object is made before every other static object of the
// module that is made at load, so their destructions, and those of every
// object made on first use later, are registered after it and run before it
// is undone.
struct LoadTimeState {
  ProcessLocks locks;

  std::mutex customizationLock;
  std::u16string customizationFilePath;  // set once

  CLogSharedStreams logStreams;

  std::mutex shareCustomFormLock;
  std::string shareCustomFormState = "On";
};

#if defined(__GNUC__)
__attribute__((init_priority(101)))
#endif
LoadTimeState g_state;

}  // namespace

std::u16string GetCustomizationFilePath() {
  std::lock_guard<std::mutex> hold(g_state.customizationLock);
  return g_state.customizationFilePath;
}

bool SetCustomizationFilePath(const std::u16string& path) {
  if (path.empty()) return false;
  std::lock_guard<std::mutex> hold(g_state.customizationLock);
  if (!g_state.customizationFilePath.empty()) return false;
  g_state.customizationFilePath = path;
  return true;
}

std::string GetShareCustomFormState() {
  std::lock_guard<std::mutex> hold(g_state.shareCustomFormLock);
  return g_state.shareCustomFormState;
}

void SetShareCustomFormState(std::string_view state) {
  std::lock_guard<std::mutex> hold(g_state.shareCustomFormLock);
  g_state.shareCustomFormState.assign(state);
}

CLogSharedStreams& LogSharedStreams() { return g_state.logStreams; }

}  // namespace Kzpf
