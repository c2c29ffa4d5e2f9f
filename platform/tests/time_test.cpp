/*
 * Tests the Win32 time calls against fixed values and the host's own clock. Two small helpers turn
 * a FILETIME into one 64-bit count of 100 ns ticks and back, so that results can be compared and
 * shifted by plain arithmetic. The zone tests share a fixture that switches the process's TZ
 * variable and puts it back afterwards. Since that variable belongs to the whole process, these
 * tests must not run in parallel threads.
 */
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "win/time.h"

namespace {

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Ticks(const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }
FILETIME Ft(uint64_t v) { return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)}; }

// `st` serves as the input and as the expected result of the way back, so its day of the week has
// to be right although the conversion to ticks does not depend on it.
struct KnownTime {
  SYSTEMTIME st;  // with its day of the week
  uint64_t ticks;
};

TEST(TimeFileTime, KnownValuesConvertBothWays) {
  const KnownTime cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},  // a Monday
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},  // Thursday
      {{2000, 1, 6, 1, 0, 0, 0, 0}, 125911584000000000ull},  // Saturday
      {{2024, 2, 4, 29, 12, 34, 56, 789}, 133536836967890000ull},
      {{2100, 3, 1, 1, 0, 0, 0, 0}, 157520160000000000ull},  // 2100 is no leap year
      {{30827, 12, 5, 31, 23, 59, 59, 999}, 0x7FFF35F4F06C58F0ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.st.wYear);
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
    // For 1970 the count is 11644473600 seconds since 1601 times 10000000 ticks, which gives
    // 116444736000000000.
    EXPECT_EQ(Ticks(ft), c.ticks);
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    // SYSTEMTIME is eight 16-bit fields without padding, so comparing bytes compares all fields,
    // the derived day of the week included.
    EXPECT_EQ(0, std::memcmp(&back, &c.st, sizeof(back)));
  }
  // Below a millisecond is dropped, not rounded.
  FILETIME ft = Ft(125911584000000000ull + 9999);
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wMilliseconds, 0);
  // The largest count with the top bit clear falls in year 30828, one year beyond what the
  // opposite conversion accepts.
  ft = Ft(0x7FFFFFFFFFFFFFFFull);
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wYear, 30828);
}

TEST(TimeFileTime, OutOfRangeInputsFail) {
  // Each entry has one field out of range and the rest valid, so a missing check shows up alone.
  // The first is one millisecond before tick 0.
  const SYSTEMTIME bad[] = {
      {1600, 12, 0, 31, 23, 59, 59, 999}, {2023, 2, 0, 29, 0, 0, 0, 0}, {2024, 13, 0, 1, 0, 0, 0, 0},
      {2024, 0, 0, 1, 0, 0, 0, 0},        {2024, 4, 0, 31, 0, 0, 0, 0}, {2024, 1, 0, 0, 0, 0, 0, 0},
      {2024, 1, 0, 1, 24, 0, 0, 0},       {2024, 1, 0, 1, 0, 60, 0, 0}, {2024, 1, 0, 1, 0, 0, 60, 0},
      {2024, 1, 0, 1, 0, 0, 0, 1000},     {30828, 1, 0, 1, 0, 0, 0, 0},
  };
  for (const auto& st : bad) {
    FILETIME ft{1, 1};
    // Cleared so that the code checked below must come from this call and not from the previous
    // round.
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // One tick above the largest accepted value: the top bit is set, which would be negative as a
  // signed count.
  FILETIME tooBig = Ft(0x8000000000000000ull);
  SYSTEMTIME st{};
  EXPECT_FALSE(FileTimeToSystemTime(&tooBig, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(TimeClock, SystemTimeAndCountersAgreeWithTheHost) {
  // The host's precise clock: time() reads the coarse one, which may still
  // stand at the second before the one the system time has reached.
  const auto hostSeconds = [] {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec;
  };
  FILETIME now{};
  // The host clock is read on both sides of the call, so the system time must lie between the two,
  // however long the calls take.
  time_t before = hostSeconds();
  GetSystemTimeAsFileTime(&now);
  time_t after = hostSeconds();
  // Dividing first drops the fraction of a second, as `tv_sec` does; then the seconds from 1601 to
  // 1970 are taken off.
  int64_t unixSeconds = static_cast<int64_t>(Ticks(now) / 10000000) - 11644473600LL;
  EXPECT_GE(unixSeconds, before);
  EXPECT_LE(unixSeconds, after);

  SYSTEMTIME utc{};
  ASSERT_TRUE(FileTimeToSystemTime(&now, &utc));
  time_t seconds = static_cast<time_t>(unixSeconds);
  tm host{};
  gmtime_r(&seconds, &host);
  EXPECT_EQ(utc.wYear, host.tm_year + 1900);
  EXPECT_EQ(utc.wMonth, host.tm_mon + 1);
  EXPECT_EQ(utc.wDay, host.tm_mday);
  EXPECT_EQ(utc.wDayOfWeek, host.tm_wday);
  EXPECT_EQ(utc.wHour * 3600 + utc.wMinute * 60 + utc.wSecond, host.tm_hour * 3600 + host.tm_min * 60 + host.tm_sec);
  SYSTEMTIME viaGet{};
  GetSystemTime(&viaGet);
  // Just the year is compared, because this is a second, later reading of the clock.
  EXPECT_EQ(viaGet.wYear, utc.wYear);

  LARGE_INTEGER frequency{}, a{}, b{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 10000000);
  QueryPerformanceCounter(&a);
  QueryPerformanceCounter(&b);
  EXPECT_LE(a.QuadPart, b.QuadPart);
  // One counter under both: read back to back they differ by at most the
  // milliseconds that passed between the reads (the 32-bit one wraps).
  DWORD low = GetTickCount();
  ULONGLONG wide = GetTickCount64();
  // Unsigned 32-bit subtraction survives the wrap: with low = 0xFFFFFFF0 and wide = 0x100000005
  // the difference is 0x15, or 21 ms.
  EXPECT_LE(static_cast<DWORD>(wide) - low, 50u);
}

// Runs each test under a host zone given as a POSIX TZ rule, restoring the
// process's zone afterwards.
class TimeZone : public ::testing::Test {
 protected:
  // Without tzset() the C library may go on using the zone it read before.
  void Use(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  // The value is copied because setenv may invalidate the pointer getenv gave. The flag keeps an
  // unset variable apart from one set to nothing.
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadTz_ = old != nullptr;
    if (old) oldTz_ = old;
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // A null `tz` means the host's current zone. A failed conversion is recorded but does not end
  // the test, since ASSERT macros cannot be used in a function that returns a value.
  static SYSTEMTIME Local(const TIME_ZONE_INFORMATION* tz, WORD year, WORD month, WORD day, WORD hour, WORD minute) {
    SYSTEMTIME utc{year, month, 0, day, hour, minute, 0, 0};
    SYSTEMTIME local{};
    EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(tz, &utc, &local));
    return local;
  }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

struct ZoneCase {
  const char* tz;
  LONG bias, daylightBias;
  SYSTEMTIME daylightDate, standardDate;
  int januaryNoonUtcHour, julyNoonUtcHour;  // local hour at 12:00 UTC
};

TEST_F(TimeZone, HostZoneIsDescribedByItsRules) {
  const ZoneCase cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", -60, -60, {0, 3, 0, 5, 2, 0, 0, 0}, {0, 10, 0, 5, 3, 0, 0, 0}, 13, 14},
      {"EST5EDT,M3.2.0,M11.1.0", 300, -60, {0, 3, 0, 2, 2, 0, 0, 0}, {0, 11, 0, 1, 2, 0, 0, 0}, 7, 8},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600, -60, {0, 10, 0, 1, 2, 0, 0, 0}, {0, 4, 0, 1, 3, 0, 0, 0}, 23, 22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    Use(c.tz);
    TIME_ZONE_INFORMATION tz{};
    DWORD id = GetTimeZoneInformation(&tz);
    // Which of the two it is depends on the date the test runs.
    EXPECT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT);
    EXPECT_EQ(tz.Bias, c.bias);
    EXPECT_EQ(tz.StandardBias, 0);
    EXPECT_EQ(tz.DaylightBias, c.daylightBias);
    EXPECT_EQ(0, std::memcmp(&tz.DaylightDate, &c.daylightDate, sizeof(SYSTEMTIME)));
    EXPECT_EQ(0, std::memcmp(&tz.StandardDate, &c.standardDate, sizeof(SYSTEMTIME)));
    // The host's rules and the rules it is described by give the same local times.
    for (const TIME_ZONE_INFORMATION* zone : {static_cast<const TIME_ZONE_INFORMATION*>(nullptr),
                                              static_cast<const TIME_ZONE_INFORMATION*>(&tz)}) {
      EXPECT_EQ(Local(zone, 2025, 1, 15, 12, 0).wHour, c.januaryNoonUtcHour);
      EXPECT_EQ(Local(zone, 2025, 7, 15, 12, 0).wHour, c.julyNoonUtcHour);
    }
  }
}

TEST_F(TimeZone, ChangesHappenAtTheRulesWallClockTime) {
  Use("CET-1CEST,M3.5.0,M10.5.0/3");
  TIME_ZONE_INFORMATION tz{};
  GetTimeZoneInformation(&tz);
  // 2025: summer time from 30 March 01:00 UTC to 26 October 01:00 UTC.
  EXPECT_EQ(Local(&tz, 2025, 3, 30, 0, 59).wHour, 1);
  // One minute after 01:59 local time the clock shows 03:00; the hour from 02:00 is skipped.
  EXPECT_EQ(Local(&tz, 2025, 3, 30, 1, 0).wHour, 3);
  EXPECT_EQ(Local(&tz, 2025, 10, 26, 0, 59).wHour, 2);
  // The hour 2 comes twice: 00:59 UTC is 02:59 summer time and 01:00 UTC is 02:00 standard time.
  EXPECT_EQ(Local(&tz, 2025, 10, 26, 1, 0).wHour, 2);
  SYSTEMTIME dayAfter = Local(&tz, 2025, 12, 31, 23, 30);  // crosses into the next year
  EXPECT_EQ(dayAfter.wYear, 2026);
  EXPECT_EQ(dayAfter.wDayOfWeek, 4);  // 2026-01-01 is a Thursday

  TIME_ZONE_INFORMATION india{};
  // With its dates left zero this zone has no daylight saving: 12:00 plus 330 minutes is 17:30.
  india.Bias = -330;
  SYSTEMTIME local = Local(&india, 2025, 7, 1, 12, 0);
  EXPECT_EQ(local.wHour, 17);
  EXPECT_EQ(local.wMinute, 30);
}

TEST_F(TimeZone, ZoneWithoutDaylightSavingAndLocalFileTimes) {
  Use("JST-9");
  TIME_ZONE_INFORMATION tz{};
  EXPECT_EQ(GetTimeZoneInformation(&tz), TIME_ZONE_ID_UNKNOWN);
  EXPECT_EQ(tz.Bias, -540);
  // Month 0 in a change date means that there is no change.
  EXPECT_EQ(tz.DaylightDate.wMonth, 0);
  EXPECT_EQ(tz.StandardDate.wMonth, 0);
  EXPECT_EQ(tz.StandardName[0], u'J');

  FILETIME utc = Ft(125911584000000000ull), local{}, back{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  EXPECT_EQ(Ticks(local) - Ticks(utc), 9ull * 3600 * 10000000);
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(Ticks(back), Ticks(utc));
  FILETIME zero = Ft(0);
  EXPECT_FALSE(LocalFileTimeToFileTime(&zero, &back));  // before 1601 in UTC
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  SYSTEMTIME sys{}, loc{};
  GetSystemTime(&sys);
  GetLocalTime(&loc);
  FILETIME a{}, b{};
  SystemTimeToFileTime(&sys, &a);
  SystemTimeToFileTime(&loc, &b);
  // The two clocks are read one after the other, so after taking off the nine hours a small
  // difference remains, of either sign.
  int64_t diff = static_cast<int64_t>(Ticks(b) - Ticks(a)) - 9LL * 3600 * 10000000;
  EXPECT_LT(std::llabs(diff), 2LL * 10000000);
}

}  // namespace
