// Tick counts, the performance counter, system and local time.
#include <time.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "internal/clock_shift.h"
#include "win/time.h"

namespace {

constexpr int64_t kTicksPerSecond = 10000000;  // FILETIME units
constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kDays1601To1970 = 134774;
constexpr int64_t kSeconds1601To1970 = kDays1601To1970 * kSecondsPerDay;
constexpr int64_t kMaxFileTime = std::numeric_limits<int64_t>::max();

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// 0 = Sunday; 1970-01-01 was a Thursday.
unsigned DayOfWeek(int64_t daysSince1970) { return static_cast<unsigned>(((daysSince1970 % 7) + 11) % 7); }

int64_t ToTicks(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME FromTicks(int64_t ticks) {
  uint64_t v = static_cast<uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

bool ValidSystemTime(const SYSTEMTIME& st) {
  return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
         st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
         st.wMilliseconds < 1000;
}

int64_t TicksOf(const SYSTEMTIME& st) {
  int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kDays1601To1970;
  int64_t seconds = days * kSecondsPerDay + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
  return seconds * kTicksPerSecond + st.wMilliseconds * kTicksPerMs;
}

// `ticks` must be in 0..kMaxFileTime.
SYSTEMTIME SystemTimeOf(int64_t ticks) {
  int64_t ms = ticks / kTicksPerMs;
  int64_t seconds = ms / 1000;
  int64_t days = seconds / kSecondsPerDay - kDays1601To1970;
  int64_t rest = seconds % kSecondsPerDay;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  st.wDayOfWeek = static_cast<WORD>(DayOfWeek(days));
  st.wHour = static_cast<WORD>(rest / 3600);
  st.wMinute = static_cast<WORD>(rest / 60 % 60);
  st.wSecond = static_cast<WORD>(rest % 60);
  st.wMilliseconds = static_cast<WORD>(ms % 1000);
  return st;
}

int64_t NowTicks() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  ts.tv_sec += static_cast<time_t>(qvplat::ClockShiftSeconds());
  return (static_cast<int64_t>(ts.tv_sec) + kSeconds1601To1970) * kTicksPerSecond + ts.tv_nsec / 100;
}

// The host's offset from UTC at `t` (seconds since 1970), in seconds east.
long HostOffset(time_t t, bool* dst = nullptr, const char** zone = nullptr) {
  tm local{};
  localtime_r(&t, &local);
  if (dst) *dst = local.tm_isdst > 0;
  if (zone) *zone = local.tm_zone;
  return local.tm_gmtoff;
}

long CurrentOffset() {
  tzset();
  return HostOffset(time(nullptr));
}

bool Fail() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// The instant (UTC ticks) at which a zone's rule date falls in `year`, the
// rule's wall-clock time being `bias` minutes behind UTC.
int64_t RuleInstant(const SYSTEMTIME& rule, int64_t year, LONG biasMinutes) {
  unsigned month = rule.wMonth;
  unsigned day;
  if (rule.wYear != 0) {
    day = rule.wDay;  // a fixed date
  } else {
    unsigned first = DayOfWeek(DaysFromCivil(year, month, 1));
    day = 1 + (rule.wDayOfWeek + 7 - first) % 7 + (rule.wDay - 1u) * 7;
    while (day > DaysInMonth(year, month)) day -= 7;  // week 5: the last one
  }
  int64_t days = DaysFromCivil(year, month, day) + kDays1601To1970;
  int64_t seconds = days * kSecondsPerDay + rule.wHour * 3600 + rule.wMinute * 60 + rule.wSecond;
  return (seconds + static_cast<int64_t>(biasMinutes) * 60) * kTicksPerSecond + rule.wMilliseconds * kTicksPerMs;
}

bool ValidRule(const SYSTEMTIME& rule) {
  if (rule.wMonth < 1 || rule.wMonth > 12 || rule.wHour > 23 || rule.wMinute > 59) return false;
  if (rule.wYear != 0) return rule.wDay >= 1 && rule.wDay <= 31;
  return rule.wDay >= 1 && rule.wDay <= 5 && rule.wDayOfWeek <= 6;
}

// The rule form of a change of offset at `t` (seconds since 1970), seen on
// the wall clock that was in force just before it.
SYSTEMTIME RuleOf(time_t t, long offsetBefore) {
  int64_t ticks = (static_cast<int64_t>(t) + offsetBefore + kSeconds1601To1970) * kTicksPerSecond;
  SYSTEMTIME when = SystemTimeOf(ticks);
  SYSTEMTIME rule{};
  rule.wMonth = when.wMonth;
  rule.wDayOfWeek = when.wDayOfWeek;
  unsigned day = when.wDay;
  rule.wDay = static_cast<WORD>(day + 7 > DaysInMonth(when.wYear, when.wMonth) ? 5 : (day - 1) / 7 + 1);
  rule.wHour = when.wHour;
  rule.wMinute = when.wMinute;
  rule.wSecond = when.wSecond;
  return rule;
}

void CopyName(WCHAR (&to)[32], const char* from) {
  std::memset(to, 0, sizeof(to));
  for (size_t i = 0; from && from[i] && i < 31; ++i) to[i] = static_cast<unsigned char>(from[i]);
}

}  // namespace

extern "C" {

ULONGLONG WINAPI GetTickCount64() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000 + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000;
}

DWORD WINAPI GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  lpPerformanceCount->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  lpFrequency->QuadPart = kTicksPerSecond;
  return TRUE;
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) { *lpSystemTimeAsFileTime = FromTicks(NowTicks()); }

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) { *lpSystemTime = SystemTimeOf(NowTicks()); }

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  ts.tv_sec += static_cast<time_t>(qvplat::ClockShiftSeconds());
  tzset();
  long offset = HostOffset(ts.tv_sec);
  int64_t ticks = (static_cast<int64_t>(ts.tv_sec) + offset + kSeconds1601To1970) * kTicksPerSecond + ts.tv_nsec / 100;
  *lpSystemTime = SystemTimeOf(ticks);
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (!lpSystemTime || !lpFileTime || !ValidSystemTime(*lpSystemTime)) return Fail();
  *lpFileTime = FromTicks(TicksOf(*lpSystemTime));
  return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (!lpFileTime || !lpSystemTime || (lpFileTime->dwHighDateTime & 0x80000000u)) return Fail();
  *lpSystemTime = SystemTimeOf(ToTicks(*lpFileTime));
  return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  if (!lpFileTime || !lpLocalFileTime || (lpFileTime->dwHighDateTime & 0x80000000u)) return Fail();
  int64_t shift = static_cast<int64_t>(CurrentOffset()) * kTicksPerSecond;
  int64_t ticks = ToTicks(*lpFileTime);
  if ((shift < 0 && ticks < -shift) || (shift > 0 && ticks > kMaxFileTime - shift)) return Fail();
  *lpLocalFileTime = FromTicks(ticks + shift);
  return TRUE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  if (!lpLocalFileTime || !lpFileTime || (lpLocalFileTime->dwHighDateTime & 0x80000000u)) return Fail();
  int64_t shift = static_cast<int64_t>(CurrentOffset()) * kTicksPerSecond;
  int64_t ticks = ToTicks(*lpLocalFileTime);
  if ((shift > 0 && ticks < shift) || (shift < 0 && ticks > kMaxFileTime + shift)) return Fail();
  *lpFileTime = FromTicks(ticks - shift);
  return TRUE;
}

BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                            const SYSTEMTIME* lpUniversalTime, LPSYSTEMTIME lpLocalTime) {
  if (!lpUniversalTime || !lpLocalTime || !ValidSystemTime(*lpUniversalTime)) return Fail();
  int64_t utc = TicksOf(*lpUniversalTime);
  int64_t biasMinutes;
  if (!lpTimeZoneInformation) {
    tzset();
    time_t t = static_cast<time_t>(utc / kTicksPerSecond - kSeconds1601To1970);
    biasMinutes = -HostOffset(t) / 60;
  } else {
    const TIME_ZONE_INFORMATION& tz = *lpTimeZoneInformation;
    biasMinutes = tz.Bias + tz.StandardBias;
    if (tz.StandardDate.wMonth != 0 && tz.DaylightDate.wMonth != 0) {
      if (!ValidRule(tz.StandardDate) || !ValidRule(tz.DaylightDate)) return Fail();
      int64_t year = lpUniversalTime->wYear;
      // Daylight time begins on standard wall-clock time and ends on daylight time.
      int64_t begins = RuleInstant(tz.DaylightDate, year, tz.Bias + tz.StandardBias);
      int64_t ends = RuleInstant(tz.StandardDate, year, tz.Bias + tz.DaylightBias);
      bool daylight = begins < ends ? (utc >= begins && utc < ends) : (utc >= begins || utc < ends);
      if (daylight) biasMinutes = tz.Bias + tz.DaylightBias;
    }
  }
  int64_t local = utc - biasMinutes * 60 * kTicksPerSecond;
  if (local < 0) return Fail();
  *lpLocalTime = SystemTimeOf(local);
  return TRUE;
}

DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation) {
  if (!lpTimeZoneInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  tzset();
  TIME_ZONE_INFORMATION& tz = *lpTimeZoneInformation;
  std::memset(&tz, 0, sizeof(tz));
  time_t now = time(nullptr);
  bool nowDst = false;
  const char* nowZone = nullptr;
  long nowOffset = HostOffset(now, &nowDst, &nowZone);

  // Walk this year a day at a time and pin each change of daylight saving
  // down to the second.
  tm today{};
  localtime_r(&now, &today);
  int64_t year = today.tm_year + 1900;
  time_t from = static_cast<time_t>(DaysFromCivil(year, 1, 1) * kSecondsPerDay);
  time_t to = static_cast<time_t>(DaysFromCivil(year + 1, 1, 1) * kSecondsPerDay);
  bool haveStart = false, haveEnd = false;
  time_t dstStart = 0, dstEnd = 0;
  long stdOffset = nowOffset, dstOffset = nowOffset;
  const char* stdZone = nowZone;
  const char* dstZone = nowZone;
  bool prevDst = false;
  long prevOffset = HostOffset(from, &prevDst);
  for (time_t t = from + kSecondsPerDay; t <= to && !(haveStart && haveEnd); t += kSecondsPerDay) {
    bool dst = false;
    long offset = HostOffset(t, &dst);
    if (dst == prevDst) {
      prevOffset = offset;
      continue;
    }
    time_t lo = t - kSecondsPerDay, hi = t;
    while (hi - lo > 1) {
      time_t mid = lo + (hi - lo) / 2;
      bool midDst = false;
      HostOffset(mid, &midDst);
      (midDst == prevDst ? lo : hi) = mid;
    }
    const char* zone = nullptr;
    if (dst && !haveStart) {
      haveStart = true;
      dstStart = hi;
      stdOffset = prevOffset;
      dstOffset = HostOffset(hi, nullptr, &zone);
      dstZone = zone;
    } else if (!dst && !haveEnd) {
      haveEnd = true;
      dstEnd = hi;
      dstOffset = prevOffset;
      stdOffset = HostOffset(hi, nullptr, &zone);
      stdZone = zone;
    }
    prevDst = dst;
    prevOffset = offset;
  }

  bool daylightRules = haveStart && haveEnd;
  if (!daylightRules) {
    stdOffset = nowOffset;
    if (nowDst) dstZone = nowZone;
  } else {
    if (!stdZone) HostOffset(dstEnd, nullptr, &stdZone);
    tz.DaylightBias = static_cast<LONG>(-(dstOffset - stdOffset) / 60);
    tz.DaylightDate = RuleOf(dstStart, stdOffset);
    tz.StandardDate = RuleOf(dstEnd, dstOffset);
  }
  tz.Bias = static_cast<LONG>(-stdOffset / 60);
  CopyName(tz.StandardName, stdZone);
  CopyName(tz.DaylightName, dstZone);
  if (!daylightRules) return TIME_ZONE_ID_UNKNOWN;
  return nowDst ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

}  // extern "C"
