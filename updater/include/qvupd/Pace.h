// The updater's fixed waits (pause polls, retry gaps, printer restarts)
// follow the pace setting under its own HKLM key (qvplat/pace.h), so that
// tests run a whole update in seconds.
#pragma once

#include "qvplat/pace.h"

namespace qvupd {

qvplat::Pace& UpdaterPace();

}  // namespace qvupd
