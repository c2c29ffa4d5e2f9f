// The clock the job-header writers read: the local time now (the date and
// time comments) and a day later (a delayed job that is due tomorrow). The
// system clock serves unless a test put another in place.
#pragma once

#include <cstdint>

#include <windows.h>

namespace Kzpf {

class IJobClock {
 public:
  virtual ~IJobClock() = default;
  // The local time `secondsFromNow` seconds after the current instant (the
  // instant is moved first, then made local, so a change of daylight-saving
  // time in between is respected).
  virtual SYSTEMTIME LocalTime(int64_t secondsFromNow) = 0;
};

// The clock in use; never null.
IJobClock* GetJobClock();

// Puts `clock` in place for this process (null: the system clock again) and
// answers the one it replaces. Only for tests: the clock must outlive its use.
IJobClock* SetJobClock(IJobClock* clock);

}  // namespace Kzpf
