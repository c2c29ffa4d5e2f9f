/*
 * Forwards the pause functions to one file-wide qvplat::Pace built on kToolBoxKey, so its callers
 * share one setting.
 */
#include "core/Pace.h"

#include <qvplat/pace.h>

namespace qvtb {

namespace {
qvplat::Pace g_pace{kToolBoxKey};
}  // namespace

DWORD Paced(DWORD ms) { return g_pace.Paced(ms); }

void PacedSleep(DWORD ms) { g_pace.PacedSleep(ms); }

void SetPacePercent(DWORD percent) { g_pace.SetPercent(percent); }

}  // namespace qvtb
