// The helper's run on a fresh machine: the job taken once, whatever stops it
// on the way, and a second helper turned away.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "HelperJob.h"
#include "fresh_machine.h"
#include "qvplat/accounts.h"
#include "qvupd/Programs.h"
#include "windows.h"

namespace qvriluh {
namespace {

namespace fs = std::filesystem;

const char kKey[] = "Software\\Quorvel\\Quorvel Printer Driver";

class HelperJobTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    fs::create_directories(root() / "c" / "Work");
  }
  void SetValue(const std::string& value, const std::string& hash = "") {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    if (!value.empty())
      RegSetValueExA(key, "CreateProcess", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));
    if (!hash.empty())
      RegSetValueExA(key, "CreateProcessHash", 0, REG_SZ, reinterpret_cast<const BYTE*>(hash.c_str()),
                     static_cast<DWORD>(hash.size() + 1));
    RegCloseKey(key);
  }
  // The SHA-256 the remote installer records of a program.
  static std::string HashOf(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    const std::u16string hex = qvupd::FileSha256(file);
    CloseHandle(file);
    return std::string(hex.begin(), hex.end());
  }
  static bool Started() {
    bool ran = false;
    for (int i = 0; i < 200 && !ran; ++i) {
      HKEY key = nullptr;
      ran = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\QvTest\\Started", 0, KEY_READ, &key) == ERROR_SUCCESS &&
            RegQueryValueExA(key, "1", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
      if (key) RegCloseKey(key);
      if (!ran) Sleep(50);
    }
    return ran;
  }
  bool ValueThere() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
    const bool there = RegQueryValueExA(key, "CreateProcess", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return there;
  }
  fs::path Job() const { return root() / "c" / "Work" / "qvriinf.ini"; }
};

TEST_F(HelperJobTest, JobTakenOnceAndStarted) {
  // A program that records each start plays the set-up.
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Work\\setup.exe", "qvstatprov_recorder"));
  SetValue("\"C:\\Work\\qvriluh.exe\"", HashOf("C:\\Work\\setup.exe"));
  std::ofstream(Job()) << "[CreateProcess]\nCommand=\"C:\\Work\\setup.exe\" -s\n";
  SetFileAttributesA("C:\\Work\\qvriinf.ini", FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(RunHelperJob(), kStarted);
  EXPECT_FALSE(ValueThere());
  EXPECT_FALSE(fs::exists(Job()));
  EXPECT_EQ(RunHelperJob(), kNoValue);
  EXPECT_TRUE(Started());
}

TEST_F(HelperJobTest, OnlyTheRecordedSetupProgramStartsAndByItsFullPath) {
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Work\\setup.exe", "qvstatprov_recorder"));
  const std::string recorded = HashOf("C:\\Work\\setup.exe");
  ASSERT_EQ(recorded.size(), 64u);
  struct Case {
    const char *why, *command;
    std::string hash;
  } refused[] = {
      {"no hash recorded", "\"C:\\Work\\setup.exe\" -s", ""},
      {"another program's hash", "\"C:\\Work\\setup.exe\" -s", std::string(64, 'a')},
      {"a program without its folder", "setup.exe -s", recorded},
      {"a quote left open", "\"C:\\Work\\setup.exe -s", recorded},
  };
  for (const Case& c : refused) {
    SetValue("\"C:\\Work\\qvriluh.exe\"", c.hash);
    std::ofstream(Job()) << "[CreateProcess]\nCommand=" << c.command << "\n";
    EXPECT_EQ(RunHelperJob(), kRefused) << c.why;
    EXPECT_FALSE(ValueThere()) << c.why;
    EXPECT_FALSE(fs::exists(Job())) << c.why << ": the job is consumed";
  }
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\QvTest\\Started", 0, KEY_READ, &key), ERROR_SUCCESS)
      << "nothing was started";
}

TEST_F(HelperJobTest, OtherLogOnsMayOnlyWaitOnTheHelpersMutex) {
  HANDLE mutex = CreateHelperMutex(false);
  ASSERT_TRUE(mutex);
  {
    qvplat::RunAs guest(u"guest");
    HANDLE own = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, HelperMutexName(false));
    EXPECT_EQ(own, nullptr) << "another log-on cannot take it over";
    if (own) CloseHandle(own);
    HANDLE wait = OpenMutexA(SYNCHRONIZE, FALSE, HelperMutexName(false));
    EXPECT_NE(wait, nullptr) << "but finds it and may wait on it";
    if (wait) CloseHandle(wait);
  }
  SetValue("\"C:\\Work\\qvriluh.exe\"");
  EXPECT_EQ(RunHelperJob(), kNoMutex) << "a second helper is turned away";
  CloseHandle(mutex);
}

TEST_F(HelperJobTest, WhatStopsItOnTheWay) {
  EXPECT_EQ(RunHelperJob(), kNoKey);
  SetValue("");
  EXPECT_EQ(RunHelperJob(), kNoValue);

  SetValue("\"C:\\Work\\qvriluh.exe\"");
  EXPECT_EQ(RunHelperJob(), kNoJobFile);
  EXPECT_FALSE(ValueThere());  // consumed even so

  // Unquoted, the same job INI; without a command it stays.
  std::ofstream(Job()) << "[CreateProcess]\nOther=1\n";
  SetValue("C:\\Work\\qvriluh.exe");
  EXPECT_EQ(RunHelperJob(), kNoCommand);
  EXPECT_TRUE(fs::exists(Job()));

  std::ofstream(Job()) << "[CreateProcess]\nCommand=C:\\Work\\absent.exe\n";
  SetValue("C:\\Work\\qvriluh.exe");
  EXPECT_EQ(RunHelperJob(), kNotStarted);
  EXPECT_FALSE(fs::exists(Job()));
}

TEST_F(HelperJobTest, SecondHelperTurnedAway) {
  SetValue("\"C:\\Work\\qvriluh.exe\"");
  HANDLE running = CreateMutexA(nullptr, TRUE, HelperMutexName(false));
  ASSERT_TRUE(running);
  EXPECT_EQ(RunHelperJob(), kNoMutex);
  EXPECT_TRUE(ValueThere());
  CloseHandle(running);
  EXPECT_EQ(RunHelperJob(), kNoJobFile);
}

}  // namespace
}  // namespace qvriluh
