// The small system queries on a fresh machine: the temporary folder from the
// system's environment, the host program's name from the command line, and
// the Winlogon default user from the registry.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "FeatureState.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/environment.h"

namespace Kzpf {
namespace {

constexpr const char16_t* kEnvironmentKey = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

class SystemQueries : public qvtest::FreshMachine {
 protected:
  void TearDown() override {
    // The saved text is empty unless RunAs was called, so a test that left the command line alone
    // puts nothing back.
    if (!commandLine_.empty()) qvplat::SetProcessCommandLine(commandLine_.c_str());
    qvtest::FreshMachine::TearDown();
  }

  static void SetString(const char16_t* path, const char16_t* name, const std::u16string& value, DWORD type = REG_SZ,
                        bool terminated = true) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes: "Alice" gives 12 with its terminator and 10 without. The registry
    // stores exactly these bytes, so a text can be kept with no NUL behind it.
    const DWORD bytes = static_cast<DWORD>((value.size() + (terminated ? 1 : 0)) * sizeof(char16_t));
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()), bytes),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  void RunAs(const char16_t* commandLine) {
    // Only the first call saves the command line. A later one would otherwise store the text set
    // by the call before it, and TearDown would put that back.
    if (commandLine_.empty()) commandLine_ = GetCommandLineW();
    qvplat::SetProcessCommandLine(commandLine);
  }

 private:
  std::u16string commandLine_;
};

TEST_F(SystemQueries, TempFolderIsTheFirstPatternThatExpands) {
  std::u16string folder;
  ASSERT_TRUE(GetTempFolderForUser(&folder));
  EXPECT_EQ(folder, qvplat::WindowsDir() + u"\\Temp\\");

  // With both variables set TMP wins, and a closing backslash is added to its value.
  SetString(kEnvironmentKey, u"TMP", u"D:\\Tmp");
  SetString(kEnvironmentKey, u"TEMP", u"E:\\Temp");
  ASSERT_TRUE(GetTempFolderForUser(&folder));
  EXPECT_EQ(folder, u"D:\\Tmp\\");

  // A variable whose value is its own reference expands to the pattern
  // itself: as good as not set.
  SetString(kEnvironmentKey, u"TMP", u"%TMP%");
  ASSERT_TRUE(GetTempFolderForUser(&folder));
  EXPECT_EQ(folder, u"E:\\Temp\\");
}

TEST_F(SystemQueries, TempFolderTooLongForItsBufferIsPassedOver) {
  const std::u16string longFolder = u"D:\\" + std::u16string(kMaxSystemPath, u'x');
  SetString(kEnvironmentKey, u"TMP", longFolder);
  std::u16string folder;
  ASSERT_TRUE(GetTempFolderForUser(&folder));
  EXPECT_EQ(folder, qvplat::WindowsDir() + u"\\Temp\\");
  // Exactly filling the buffer (with the backslash and the terminator) fits.
  const std::u16string fits = u"D:\\" + std::u16string(kMaxSystemPath - 5, u'y');
  // The folder has 3 + (kMaxSystemPath - 5) characters, two short of the limit, which leaves just
  // the room for the backslash and the terminator.
  SetString(kEnvironmentKey, u"TMP", fits);
  ASSERT_TRUE(GetTempFolderForUser(&folder));
  EXPECT_EQ(folder, fits + u"\\");

  // Now both variables are too long, and the result is the Windows folder itself and not the Temp
  // folder below it.
  SetString(kEnvironmentKey, u"TMP", longFolder);
  SetString(kEnvironmentKey, u"TEMP", longFolder);
  ASSERT_TRUE(GetTempFolderForUser(&folder));
  EXPECT_EQ(folder, qvplat::WindowsDir() + u"\\");
  EXPECT_FALSE(GetTempFolderForUser(nullptr));
}

TEST_F(SystemQueries, ThePrintBridgeIsKnownByItsProgramNameInAnyCase) {
  struct Case {
    const char16_t* commandLine;
    const char16_t* name;
    bool bridge;
  };
  // An unquoted program path ends at the space, so 8192 is dropped; in quotes the space of Program
  // Files belongs to the path. Only the last part of the path counts, which rules out a folder
  // named splwow64, and the name must match whole, with or without .exe. It is returned in the
  // case it was given.
  const Case cases[] = {
      {u"C:\\Windows\\splwow64.exe 8192", u"splwow64.exe", true},
      {u"\"C:\\Windows\\SPLWOW64.EXE\"", u"SPLWOW64.EXE", true},
      {u"SplWow64", u"SplWow64", true},
      {u"\"C:\\Program Files\\Office\\WINWORD.EXE\" /n report.docx", u"WINWORD.EXE", false},
      {u"C:\\Windows\\splwow64x.exe", u"splwow64x.exe", false},
      {u"C:\\splwow64\\host.exe", u"host.exe", false},
  };
  for (const auto& c : cases) {
    RunAs(c.commandLine);
    std::u16string name;
    ASSERT_TRUE(GetProcessExeName(&name));
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(IsSplwow64Process(), c.bridge) << qvplat::ToUtf8(c.commandLine);
  }
  EXPECT_FALSE(GetProcessExeName(nullptr));
}

TEST_F(SystemQueries, WinlogonDefaultUserNameIsReadWithinItsSizeLimit) {
  std::u16string name = u"kept";
  EXPECT_FALSE(GetWinlogonDefaultUserName(&name));  // no key
  // This creates the key with an unrelated value, so the next call fails on the missing value and
  // not on the key.
  SetString(kWinlogonKey, u"Shell", u"explorer.exe");
  EXPECT_FALSE(GetWinlogonDefaultUserName(&name));  // no value

  SetString(kWinlogonKey, kDefaultUserNameValue, u"Alice");
  ASSERT_TRUE(GetWinlogonDefaultUserName(&name));
  EXPECT_EQ(name, u"Alice");

  // 127 characters and the terminator are 256 bytes; one more is refused.
  const std::u16string longest(127, u'a');
  SetString(kWinlogonKey, kDefaultUserNameValue, longest);
  ASSERT_TRUE(GetWinlogonDefaultUserName(&name));
  EXPECT_EQ(name, longest);
  name = u"kept";
  // 128 characters and the terminator take 258 bytes, over the 256 that fit, and the output must
  // keep its old text.
  SetString(kWinlogonKey, kDefaultUserNameValue, longest + u"a");
  EXPECT_FALSE(GetWinlogonDefaultUserName(&name));
  EXPECT_EQ(name, u"kept");

  // A value stored without its terminator ends inside the buffer.
  SetString(kWinlogonKey, kDefaultUserNameValue, std::u16string(128, u'b'), REG_SZ, false);
  ASSERT_TRUE(GetWinlogonDefaultUserName(&name));
  EXPECT_EQ(name, std::u16string(128, u'b'));

  name = u"kept";
  SetString(kWinlogonKey, kDefaultUserNameValue, u"");
  EXPECT_FALSE(GetWinlogonDefaultUserName(&name));
  // The empty value before this one is a lone terminator of 2 bytes, this one has 0 bytes; both
  // count as no name.
  SetString(kWinlogonKey, kDefaultUserNameValue, u"", REG_SZ, false);
  EXPECT_FALSE(GetWinlogonDefaultUserName(&name));
  // The type is checked too: a text stored as REG_BINARY is refused.
  SetString(kWinlogonKey, kDefaultUserNameValue, u"Bob", REG_BINARY);
  EXPECT_FALSE(GetWinlogonDefaultUserName(&name));
  EXPECT_EQ(name, u"kept");
  EXPECT_FALSE(GetWinlogonDefaultUserName(nullptr));
}

}  // namespace
}  // namespace Kzpf
