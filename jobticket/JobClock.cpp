/*
 * Gives the process one replaceable source of local time. An atomic pointer holds the override,
 * and null there stands for the built-in clock, so both accessors turn null into that clock before
 * they return.
 */
#include "JobClock.h"

#include <atomic>

namespace Kzpf {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;

class SystemJobClock : public IJobClock {
 public:
  SYSTEMTIME LocalTime(int64_t secondsFromNow) override {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks{};
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    // File times count 100-nanosecond ticks, so a day of 86400 seconds adds 864000000000. A
    // negative offset wraps in the unsigned sum and so moves the time back.
    ticks.QuadPart += static_cast<ULONGLONG>(secondsFromNow * kTicksPerSecond);
    FILETIME moved{ticks.LowPart, ticks.HighPart};
    FILETIME local{};
    SYSTEMTIME result{};
    if (!FileTimeToLocalFileTime(&moved, &local) || !FileTimeToSystemTime(&local, &result)) {
      GetLocalTime(&result);
    }
    return result;
  }
};

SystemJobClock& SystemClock() {
  static SystemJobClock clock;
  return clock;
}

std::atomic<IJobClock*>& Current() {
  static std::atomic<IJobClock*> current{nullptr};
  return current;
}

}  // namespace

IJobClock* GetJobClock() {
  IJobClock* clock = Current().load();
  return clock != nullptr ? clock : &SystemClock();
}

IJobClock* SetJobClock(IJobClock* clock) {
  IJobClock* previous = Current().exchange(clock);
  return previous != nullptr ? previous : &SystemClock();
}

}  // namespace Kzpf
