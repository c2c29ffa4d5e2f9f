// The machine's clock set forward by its setting: system and local time
// move by the shift in every process of the machine, the tick count does
// not, and a setting that is no number moves nothing.
#include <gtest/gtest.h>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/time.h"

namespace {

int64_t SystemSeconds() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return static_cast<int64_t>(((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime) / 10000000);
}

int64_t LocalSeconds() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(&local, &ft));
  return static_cast<int64_t>(((uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime) / 10000000);
}

class ClockShiftTest : public qvtest::FreshMachine {};

TEST_F(ClockShiftTest, SystemAndLocalTimeMoveTheTickCountRunsOn) {
  const int64_t system = SystemSeconds(), local = LocalSeconds();
  const ULONGLONG ticks = GetTickCount64();
  struct Case {
    const char* setting;
    int64_t shift;
  } cases[] = {{"86400", 86400}, {"-3600", -3600}, {"2 days", 0}, {"", 0}};
  for (const Case& c : cases) {
    qvplat::SetMachineSetting("clockshift", c.setting);
    // A few seconds of slack for a loaded machine.
    EXPECT_NEAR(SystemSeconds() - system, c.shift, 5) << c.setting;
    EXPECT_NEAR(LocalSeconds() - local, c.shift, 5) << c.setting;
    EXPECT_LT(GetTickCount64() - ticks, 5000u) << c.setting;
  }
}

}  // namespace
