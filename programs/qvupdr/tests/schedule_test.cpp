// When a check thread checks: the switches of the user or else of the
// machine, at most one check per UTC day, and the interval from the later
// of the updater's last run (or the installation) and the user's last
// "No". The engine finds nothing to check here (the model's firmware check
// is off); what counts is whether it was asked.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "core/Schedule.h"
#include "fresh_machine.h"
#include "qvupd/Registry.h"

namespace schedule_test {

using namespace qvupdr;
using qvupd::CReg;
using qvupd::kUpdaterKey;

constexpr uint64_t kHour = kFileTimeDay / 24;
// 2026-12-17 15:00 UTC.
constexpr uint64_t kNow = 134104356000000000ull + 15 * kHour;

std::string Hex(uint64_t t) {
  char text[20];
  std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(t >> 32), static_cast<unsigned>(t));
  return text;
}

struct Settings {
  std::optional<DWORD> userUpdate = std::nullopt, userDay = std::nullopt, machineUpdate = std::nullopt,
                       machineDay = std::nullopt;
  std::optional<std::string> userRun = std::nullopt, machineTime = std::nullopt;
  std::optional<uint64_t> checkTime = std::nullopt, refused = std::nullopt;
};

class ScheduleTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    // A registered model whose firmware check the user switched off.
    Key(HKEY_LOCAL_MACHINE, std::u16string(kPrintersKey) + u"\\Quorvel Printer P7410 PCL6")
        .SetStringValue(u"Quorvel P7410", u"PrinterModel");
    Key(HKEY_CURRENT_USER, std::u16string(kModelSwitchKey) + u"\\Quorvel P7410").SetDWordValue(0, u"FW");
  }
  static CReg& Key(HKEY root, const std::u16string& path) {
    static CReg key;
    EXPECT_EQ(key.Create(root, path.c_str(), nullptr, 0, KEY_ALL_ACCESS), ERROR_SUCCESS);
    return key;
  }
  static void Store(const Settings& s) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kUpdaterKey);
    CReg& user = Key(HKEY_CURRENT_USER, kUpdaterKey);
    if (s.userUpdate) user.SetDWordValue(*s.userUpdate, u"UPDATE");
    if (s.userDay) user.SetDWordValue(*s.userDay, u"DAY");
    if (s.userRun) user.SetStringValue(std::u16string(s.userRun->begin(), s.userRun->end()).c_str(), u"UPDATETIME_RUN");
    if (s.checkTime) user.SetBinaryValue(&*s.checkTime, u"CheckTime", 8);
    if (s.refused) user.SetBinaryValue(&*s.refused, u"UPDATETIME", 8);
    CReg& machine = Key(HKEY_LOCAL_MACHINE, kUpdaterKey);
    machine.DeleteValue(u"UPDATE");
    machine.DeleteValue(u"DAY");
    machine.DeleteValue(u"UPDATETIME");
    if (s.machineUpdate) machine.SetDWordValue(*s.machineUpdate, u"UPDATE");
    if (s.machineDay) machine.SetDWordValue(*s.machineDay, u"DAY");
    if (s.machineTime)
      machine.SetStringValue(std::u16string(s.machineTime->begin(), s.machineTime->end()).c_str(), u"UPDATETIME");
  }
  // One check thread's run at kNow: its message, and whether the engine was
  // asked to check (nothing here is ever offered).
  static UINT Decide(bool* checked) {
    CUpdateChecker engine;
    int asked = 0;
    engine.localTime = [&](SYSTEMTIME* t) {
      ++asked;
      GetLocalTime(t);
    };
    CheckHost host;
    host.utcNow = [] { return kNow; };
    int offers = 0;
    host.showOffer = [&](const std::u16string&, LANGID) { return ++offers, IDYES; };
    const UINT message = RunScheduledCheck(engine, host);
    EXPECT_EQ(offers, 0);
    *checked = asked > 0;
    return message;
  }
  static uint64_t CheckTime() {
    CReg user;
    uint64_t value = 0;
    DWORD size = sizeof value;
    if (user.Open(HKEY_CURRENT_USER, kUpdaterKey, KEY_READ) != ERROR_SUCCESS ||
        user.QueryValue(&value, u"CheckTime", &size) != ERROR_SUCCESS)
      return 0;
    return value;
  }
};

TEST_F(ScheduleTest, ACheckIsDueOncePerUtcDayAfterTheInterval) {
  const uint64_t day = DayStamp(kNow);
  struct Case {
    const char* what;
    Settings settings;
    UINT message;
    bool checked;
  } cases[] = {
      {"user switched off", {.userUpdate = 0, .machineUpdate = 1}, WM_UPDR_SHUTDOWN, false},
      {"user's UPDATE without DAY, machine off", {.userUpdate = 1, .machineUpdate = 0}, WM_UPDR_SHUTDOWN, false},
      {"nothing set", {}, WM_UPDR_SHUTDOWN, false},
      {"user on, no last run", {.userUpdate = 1, .userDay = 3}, WM_UPDR_CHECK_DONE, true},
      {"machine on, interval 0", {.machineUpdate = 1}, WM_UPDR_CHECK_DONE, true},
      {"run 12 hours ago, DAY 1", {.userUpdate = 1, .userDay = 1, .userRun = Hex(kNow - 12 * kHour)},
       WM_UPDR_CHECK_DONE, false},
      {"run 2 days ago, DAY 1", {.userUpdate = 1, .userDay = 1, .userRun = Hex(kNow - 48 * kHour)},
       WM_UPDR_CHECK_DONE, true},
      {"machine's installation time 2 days ago",
       {.machineUpdate = 1, .machineDay = 1, .machineTime = Hex(kNow - 48 * kHour)}, WM_UPDR_CHECK_DONE, true},
      {"already considered today", {.userUpdate = 1, .userDay = 0, .checkTime = day}, WM_UPDR_CHECK_DONE, false},
      {"base in the future", {.userUpdate = 1, .userDay = 0, .userRun = Hex(kNow + 48 * kHour)}, WM_UPDR_CHECK_DONE,
       false},
      {"No 12 hours ago", {.userUpdate = 1, .userDay = 1, .refused = kNow - 12 * kHour}, WM_UPDR_CHECK_DONE, false},
      {"No 2 days ago", {.userUpdate = 1, .userDay = 1, .refused = kNow - 48 * kHour}, WM_UPDR_CHECK_DONE, true},
      // Text that is no time is no time: the check is due, not held back
      // for ever.
      {"run text not hexadecimal", {.userUpdate = 1, .userDay = 1, .userRun = "01dzzzzzzzzzzzzz"}, WM_UPDR_CHECK_DONE, true},
      // An interval of more days than a time can count is never over (not
      // counted round to a day).
      {"an interval beyond any time", {.userUpdate = 1, .userDay = 21350399, .userRun = Hex(kNow - 48 * kHour)},
       WM_UPDR_CHECK_DONE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store(c.settings);
    bool checked = false;
    EXPECT_EQ(Decide(&checked), c.message);
    EXPECT_EQ(checked, c.checked);
    // Past the switches the day counts as considered, checked or not.
    if (c.message == WM_UPDR_CHECK_DONE) {
      EXPECT_EQ(CheckTime(), day);
    }
  }
}

TEST_F(ScheduleTest, WithoutARegisteredDriverNothingIsChecked) {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPrintersKey);
  Store({.userUpdate = 1, .userDay = 0});
  bool checked = true;
  EXPECT_EQ(Decide(&checked), WM_UPDR_CHECK_DONE);
  EXPECT_FALSE(checked);
}

}  // namespace schedule_test
