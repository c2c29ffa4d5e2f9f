// The helper's run on a fresh machine: the job taken once, whatever stops it
// on the way, and a second helper turned away.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "HelperJob.h"
#include "fresh_machine.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "qvupd/Programs.h"
#include "windows.h"

namespace qvriluh {
namespace {

namespace fs = std::filesystem;

// The same text as kJobKey in HelperJob.cpp: tests and helper meet only through this key. The
// tests ask for the 64-bit view each time, the helper only when it runs under WOW64, so both reach
// the same one.
const char kKey[] = "Software\\Quorvel\\Quorvel Printer Driver";

const char kSystem[] = "S-1-5-18";
const char kAdministrators[] = "S-1-5-32-544";
const char kEveryone[] = "S-1-1-0";
const char kUsers[] = "S-1-5-32-545";

// One entry of an access list.
struct Entry {
  // True adds a denying entry, false a granting one; the order in the vector is the order in the
  // list.
  bool deny;
  const char* sid;
  // Stored as given: generic bits are not mapped to file rights here, so a check of the descriptor
  // meets GENERIC_ALL itself.
  DWORD rights;
};

// A descriptor in the Windows layout whose access list holds `entries`.
class Descriptor {
 public:
  // Builds the list in acl_ and hangs it on descriptor_ by pointer, so the buffer gets its full
  // size here and must not move later. 1024 bytes are ample: an entry for the five-part account
  // S-1-5-21-1-2-3-1001 takes 8 + 28 = 36 bytes, and no test passes more than two entries.
  explicit Descriptor(const std::vector<Entry>& entries) : acl_(1024) {
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION);
    for (const Entry& e : entries) {
      PSID sid = nullptr;
      const std::u16string text(e.sid, e.sid + std::strlen(e.sid));
      EXPECT_TRUE(ConvertStringSidToSidW(text.c_str(), &sid)) << e.sid;
      if (e.deny) AddAccessDeniedAce(acl, ACL_REVISION, e.rights, sid);
      else AddAccessAllowedAce(acl, ACL_REVISION, e.rights, sid);
      // The entry holds its own copy of the SID, so the converted one can go at once.
      LocalFree(sid);
    }
    InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION);
    // Present even when `entries` is empty: an empty list grants nobody anything, while a null
    // list would grant everyone everything.
    SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE);
  }
  // Points into this object, and so is valid only while it lives.
  PSECURITY_DESCRIPTOR get() { return &descriptor_; }

 private:
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
};

// The list the remote installer gives the working folder.
const std::vector<Entry> kAdministratorsOnly = {{false, kSystem, FILE_ALL_ACCESS},
                                                {false, kAdministrators, FILE_ALL_ACCESS}};

// Plays the remote installer's part: SetValue leaves the registry values, the test writes the INI
// at Job(), and RunHelperJob then takes both. ValueThere and Started show afterwards what was
// consumed and what ran.
class HelperJobTest : public qvtest::FreshMachine {
 protected:
  // The folder starts out closed to other accounts, so that a refusal in a test comes from what
  // that test changed. It is made below root() and protected by its Windows name; both mean the
  // same folder.
  void SetUp() override {
    FreshMachine::SetUp();
    fs::create_directories(root() / "c" / "Work");
    Protect("C:\\Work", kAdministratorsOnly);
  }
  // Replaces the access list alone. A failed ASSERT here leaves only this function, so the calling
  // test goes on, marked as failed.
  static void Protect(const char* path, const std::vector<Entry>& entries) {
    Descriptor d(entries);
    ASSERT_TRUE(SetFileSecurityA(path, DACL_SECURITY_INFORMATION, d.get())) << path << ": " << GetLastError();
  }
  // An empty argument writes nothing: SetValue("") makes the key without a job, which is how a
  // test reaches kNoValue. It doesn't delete what is already there either; between runs the helper
  // itself removes both values. The sizes count the closing null, as REG_SZ data should.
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
    // Uses the same digest function as the helper, so both sides agree on the form. A file that
    // can't be opened gives "", which SetValue takes as no hash.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    const std::u16string hex = qvupd::FileSha256(file);
    CloseHandle(file);
    return std::string(hex.begin(), hex.end());
  }
  // The helper doesn't wait for the program it starts, so its trace may come late: this looks up
  // to 200 times, 50 ms apart, about 10 seconds, before it answers false.
  static bool Started() {
    bool ran = false;
    for (int i = 0; i < 200 && !ran; ++i) {
      HKEY key = nullptr;
      ran = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\QvTest\\Started", 0, KEY_READ, &key) == ERROR_SUCCESS &&
            RegQueryValueExA(key, "1", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
      // The key can be there before its value is, so it is closed on a failed look too.
      if (key) RegCloseKey(key);
      if (!ran) Sleep(50);
    }
    return ran;
  }
  // False also when the key itself is missing.
  bool ValueThere() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
    const bool there = RegQueryValueExA(key, "CreateProcess", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return there;
  }
  // The file JobFileOf derives from the tests' value: "C:\Work\qvriluh.exe" is cut at its last
  // backslash and \qvriinf.ini is added.
  fs::path Job() const { return root() / "c" / "Work" / "qvriinf.ini"; }
};

TEST_F(HelperJobTest, JobTakenOnceAndStarted) {
  // A program that records each start plays the set-up.
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Work\\setup.exe", "qvstatprov_recorder"));
  SetValue("\"C:\\Work\\qvriluh.exe\"", HashOf("C:\\Work\\setup.exe"));
  std::ofstream(Job()) << "[CreateProcess]\nCommand=\"C:\\Work\\setup.exe\" -s\n";
  // DeleteFileA fails on a read-only file, so the run succeeds only if the helper clears the
  // attribute first.
  SetFileAttributesA("C:\\Work\\qvriinf.ini", FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(RunHelperJob(), kStarted);
  EXPECT_FALSE(ValueThere());
  EXPECT_FALSE(fs::exists(Job()));
  // The key stays and only its values go, hence kNoValue and not kNoKey.
  EXPECT_EQ(RunHelperJob(), kNoValue);
  EXPECT_TRUE(Started());
}

TEST_F(HelperJobTest, OnlyTheRecordedSetupProgramStartsAndByItsFullPath) {
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Work\\setup.exe", "qvstatprov_recorder"));
  const std::string recorded = HashOf("C:\\Work\\setup.exe");
  // 32 bytes in hex. Without this check a failed HashOf would turn the last two cases into "no
  // hash recorded".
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
  // Each case spoils one thing. The 64 letters pass SameDigest's length check and fail on the
  // characters; "setup.exe" has no drive, and the open quote has no partner, so ProgramOf turns
  // both down before the file is opened.
  for (const Case& c : refused) {
    SetValue("\"C:\\Work\\qvriluh.exe\"", c.hash);
    std::ofstream(Job()) << "[CreateProcess]\nCommand=" << c.command << "\n";
    EXPECT_EQ(RunHelperJob(), kRefused) << c.why;
    EXPECT_FALSE(ValueThere()) << c.why;
    EXPECT_FALSE(fs::exists(Job())) << c.why << ": the job is consumed";
  }
  // One look is enough, without Started's wait: kRefused is returned before CreateProcessA is
  // reached.
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\QvTest\\Started", 0, KEY_READ, &key), ERROR_SUCCESS)
      << "nothing was started";
}

TEST(HelperAccessCheck, OnlySystemAndTheAdministratorsMayWrite) {
  // The refused rows use different bits of the writing mask, so that dropping one from it shows.
  // Reading and running share no bit with the mask, which is why the users' second row passes.
  const struct Case {
    const char* why;
    std::vector<Entry> entries;
    bool trusted;
  } cases[] = {
      {"SYSTEM and the administrators alone", kAdministratorsOnly, true},
      {"the users may read and run", {{false, kSystem, GENERIC_ALL}, {false, kUsers, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}}, true},
      {"a denial takes away", {{false, kAdministrators, FILE_ALL_ACCESS}, {true, kEveryone, FILE_WRITE_DATA}}, true},
      {"an empty list: nobody may", {}, true},
      {"everyone may write", {{false, kSystem, FILE_ALL_ACCESS}, {false, kEveryone, FILE_GENERIC_WRITE}}, false},
      {"the users may append", {{false, kSystem, FILE_ALL_ACCESS}, {false, kUsers, FILE_APPEND_DATA}}, false},
      {"the users may change the list", {{false, kUsers, WRITE_DAC}}, false},
      {"the users may delete", {{false, kUsers, DELETE}}, false},
      {"generic rights", {{false, kEveryone, GENERIC_ALL}}, false},
      {"a user account", {{false, kSystem, FILE_ALL_ACCESS}, {false, "S-1-5-21-1-2-3-1001", FILE_WRITE_ATTRIBUTES}}, false},
  };
  for (const Case& c : cases) {
    Descriptor d(c.entries);
    EXPECT_EQ(OnlyAdministratorsMayWrite(d.get()), c.trusted) << c.why;
  }
  // Without a list, or with the null list, every account may write.
  SECURITY_DESCRIPTOR none{};
  // A freshly initialised descriptor has no list at all; the call further down marks one as
  // present but null. The check tells the two apart and refuses both.
  InitializeSecurityDescriptor(&none, SECURITY_DESCRIPTOR_REVISION);
  EXPECT_FALSE(OnlyAdministratorsMayWrite(&none));
  SetSecurityDescriptorDacl(&none, TRUE, nullptr, FALSE);
  EXPECT_FALSE(OnlyAdministratorsMayWrite(&none));
  // The cast picks the descriptor overload; a bare nullptr would fit the path one as well.
  EXPECT_FALSE(OnlyAdministratorsMayWrite(static_cast<PSECURITY_DESCRIPTOR>(nullptr)));
}

TEST_F(HelperJobTest, AJobOthersMayChangeIsConsumedButNotStarted) {
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Work\\setup.exe", "qvstatprov_recorder"));
  const std::string recorded = HashOf("C:\\Work\\setup.exe");
  const std::vector<Entry> open = {{false, kSystem, FILE_ALL_ACCESS}, {false, kEveryone, FILE_ALL_ACCESS}};
  // Each file in turn open to everyone; a file without a list of its own
  // has its folder's.
  for (const char* path : {"C:\\Work", "C:\\Work\\qvriinf.ini", "C:\\Work\\setup.exe"}) {
    // Written before Protect, which needs the INI to exist when its turn comes.
    std::ofstream(Job()) << "[CreateProcess]\nCommand=\"C:\\Work\\setup.exe\" -s\n";
    Protect(path, open);
    SetValue("\"C:\\Work\\qvriluh.exe\"", recorded);
    EXPECT_EQ(RunHelperJob(), kRefused) << path;
    EXPECT_FALSE(fs::exists(Job())) << path << ": the job is consumed";
    // Closes the path again so that the next round has a single open one.
    if (std::strcmp(path, "C:\\Work\\qvriinf.ini") != 0) Protect(path, kAdministratorsOnly);  // the INI is gone
  }
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\QvTest\\Started", 0, KEY_READ, &key), ERROR_SUCCESS)
      << "nothing was started";
  // The folder kept for the administrators again, the job starts.
  std::ofstream(Job()) << "[CreateProcess]\nCommand=\"C:\\Work\\setup.exe\" -s\n";
  SetValue("\"C:\\Work\\qvriluh.exe\"", recorded);
  // Same program, hash and command as in the refused rounds, so the access lists alone made the
  // difference.
  EXPECT_EQ(RunHelperJob(), kStarted);
  EXPECT_TRUE(Started());
}

TEST_F(HelperJobTest, OtherLogOnsMayOnlyWaitOnTheHelpersMutex) {
  HANDLE mutex = CreateHelperMutex(false);
  ASSERT_TRUE(mutex);
  {
    qvplat::RunAs guest(u"guest");
    // Everyone is granted only 0x00100000, which is SYNCHRONIZE; MUTEX_ALL_ACCESS asks for more
    // and fails as a whole.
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

// The steps build on each other, each getting one stage further than the last, so their order
// matters: the first needs a machine where SetValue has not yet made the key.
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
  // kNoCommand is returned before the INI is deleted.
  EXPECT_TRUE(fs::exists(Job()));

  // Replaces the INI left from the step before. No hash is recorded, yet the result is kNotStarted
  // and not kRefused, because opening the missing program fails before the digest is compared.
  std::ofstream(Job()) << "[CreateProcess]\nCommand=C:\\Work\\absent.exe\n";
  SetValue("C:\\Work\\qvriluh.exe");
  EXPECT_EQ(RunHelperJob(), kNotStarted);
  EXPECT_FALSE(fs::exists(Job()));
}

// The system decides the mutex's name (NT 4.0 has no "Global\\"), and a
// system the helper does not know ends it at once.
TEST_F(HelperJobTest, EachSystemItsOwnMutexAnUnknownOneNone) {
  // `held` is a mutex that exists before the run, or null for none. Version 3.10 is unknown to
  // SystemKind (of 3.x only 3.51 counts), so it ends without any mutex held. Where the other
  // system's name is held, the helper isn't stopped and goes on to kNoJobFile.
  struct Case {
    const char *platform, *winver, *held;
    int result;
  } cases[] = {
      {"nt", "3.10.511", nullptr, kNoMutex},
      {"nt", "4.0.1381", "REMINST_QVRILUH.EXE", kNoMutex},
      {"nt", "4.0.1381", "Global\\REMINST_QVRILUH.EXE", kNoJobFile},
      {"nt", "6.1.7601", "Global\\REMINST_QVRILUH.EXE", kNoMutex},
      {"nt", "6.1.7601", "REMINST_QVRILUH.EXE", kNoJobFile},
      {"9x", "4.10.1998", "Global\\REMINST_QVRILUH.EXE", kNoMutex},
  };
  for (const Case& c : cases) {
    qvplat::SetMachineSetting("platform", c.platform);
    qvplat::SetMachineSetting("winver", c.winver);
    // Set anew for each row, as the rows that get past the mutex consume it.
    SetValue("\"C:\\Work\\qvriluh.exe\"");  // a job without its INI: a helper that goes on ends with 8
    HANDLE held = c.held ? CreateMutexA(nullptr, TRUE, c.held) : nullptr;
    EXPECT_EQ(RunHelperJob(), c.result) << c.winver << ", " << (c.held ? c.held : "no mutex held");
    EXPECT_EQ(ValueThere(), c.result == kNoMutex) << c.winver << ": the job is left to the helper that runs";
    // The mutex goes with its last handle; left open, the "Global\\" one of the fourth row would
    // stop the fifth.
    if (held) CloseHandle(held);
  }
}

TEST_F(HelperJobTest, SecondHelperTurnedAway) {
  SetValue("\"C:\\Work\\qvriluh.exe\"");
  // Owned by the very thread that runs the helper, which could therefore take it again: the helper
  // must go by ERROR_ALREADY_EXISTS, not by waiting.
  HANDLE running = CreateMutexA(nullptr, TRUE, HelperMutexName(false));
  ASSERT_TRUE(running);
  EXPECT_EQ(RunHelperJob(), kNoMutex);
  EXPECT_TRUE(ValueThere());
  CloseHandle(running);
  // The value left by the refused run is still good for the next helper, which gets as far as the
  // missing INI.
  EXPECT_EQ(RunHelperJob(), kNoJobFile);
}

}  // namespace
}  // namespace qvriluh
