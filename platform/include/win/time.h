// Time: tick counts, the performance counter, system and local time.
//
// FILETIME counts 100 ns intervals since 1601-01-01 00:00 UTC. The local
// time zone is the host's (TZ and the host's zone database).
#pragma once

#include "win/base.h"

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1 = January
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;
static_assert(sizeof(SYSTEMTIME) == 16);

// Bias values are minutes: UTC = local time + Bias (+ StandardBias or
// DaylightBias). StandardDate and DaylightDate give when each period begins,
// in the local time in force just before: wYear 0, wMonth, wDayOfWeek, wDay
// the week of the month (1 to 4, 5 for the last), wHour and wMinute. A zone
// without daylight saving has wMonth 0 in both.
typedef struct _TIME_ZONE_INFORMATION {
  LONG Bias;
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
} TIME_ZONE_INFORMATION, *PTIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172);

#define TIME_ZONE_ID_INVALID 0xFFFFFFFFu
#define TIME_ZONE_ID_UNKNOWN 0u
#define TIME_ZONE_ID_STANDARD 1u
#define TIME_ZONE_ID_DAYLIGHT 2u

extern "C" {

// Milliseconds since the host started (GetTickCount wraps after 49.7 days).
DWORD WINAPI GetTickCount();
ULONGLONG WINAPI GetTickCount64();
// A steady counter at 10 MHz.
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);

// Years 1601 to 30827; wDayOfWeek is ignored. Out-of-range fields fail with
// ERROR_INVALID_PARAMETER.
BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
// Fails with ERROR_INVALID_PARAMETER for values of 0x8000000000000000 and above.
BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
// These two apply the offset from UTC in force now, not the one at the time
// converted (as Windows does).
BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
// With a null zone, the host's zone and its rules at that time; otherwise the
// zone's bias and daylight-saving dates.
BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                            const SYSTEMTIME* lpUniversalTime, LPSYSTEMTIME lpLocalTime);
// Describes the host's zone by this year's changes; returns TIME_ZONE_ID_*.
DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation);

}  // extern "C"
