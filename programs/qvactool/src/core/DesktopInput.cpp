/*
 * Keeps one process-wide flag, atomic so that threads may share it.
 */
#include "DesktopInput.h"

#include <atomic>

namespace qvactool {

namespace {
std::atomic<bool> g_blocked{false};
}

void BlockDesktopInput(bool on) { g_blocked = on; }
bool DesktopInputBlocked() { return g_blocked; }

}  // namespace qvactool
