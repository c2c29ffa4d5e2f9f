// The machine's clock set forward: the machine setting "clockshift" (whole
// seconds, decimal, may be negative; 0 without it) moves the system and the
// local time of every process of the machine, while the tick count runs on
// untouched, as when a machine's clock is changed. Tests go a day on with
// it.
#pragma once

#include <cstdint>

namespace qvplat {

int64_t ClockShiftSeconds();

}  // namespace qvplat
