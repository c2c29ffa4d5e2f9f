#include "internal/clock_shift.h"

#include <cstdlib>
#include <string>

#include "qvplat/machine.h"

namespace qvplat {

int64_t ClockShiftSeconds() {
  const std::string text = MachineSetting("clockshift", "");
  if (text.empty()) return 0;
  char* end = nullptr;
  const long long seconds = std::strtoll(text.c_str(), &end, 10);
  // A setting that is no plain number moves nothing.
  if (!end || *end) return 0;
  return seconds;
}

}  // namespace qvplat
