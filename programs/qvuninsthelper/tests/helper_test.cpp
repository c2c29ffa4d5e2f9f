// The uninstall helper on fresh machines: the registered command starts as
// it stands (its quotes and switches reach the uninstaller, an ampersand is
// no second command), and nothing starts without a command.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "UninstallHelper.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/recorded_calls.h"
#include "win/registry.h"

namespace {

namespace fs = std::filesystem;
using qvuninsthelper::StartRegisteredUninstall;

class HelperTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    // The package's uninstaller: a stand-in that records its arguments.
    Put(u"C:\\Program Files\\Qv Setup\\setup.exe", "#qvprogram qvdevcon\n");
    Put(u"C:\\Users\\Public\\Documents\\keep.txt", "the user's file");
  }
  void Put(const std::u16string& path, const std::string& text) {
    bool ok = false;
    const fs::path host = qvplat::ToHostPathForWriting(path, &ok);
    ASSERT_TRUE(ok);
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << text;
  }
  static std::u16string Key() {
    return std::u16string(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + qvuninsthelper::kProductCode;
  }
  void Register(const std::u16string* command, DWORD type = REG_SZ) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, Key().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (command)
      RegSetValueExW(key, u"UninstallString", 0, type, reinterpret_cast<const BYTE*>(command->c_str()),
                     static_cast<DWORD>((command->size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
  }
  // Starts the registered command and waits for it; the arguments it got.
  std::vector<std::string> Run(qvuninsthelper::HelperResult expected) {
    PROCESS_INFORMATION process{};
    EXPECT_EQ(StartRegisteredUninstall(qvuninsthelper::kProductCode, &process), expected);
    if (expected != qvuninsthelper::kStarted) return qvplat::RecordedCalls("qvdevcon");
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return qvplat::RecordedCalls("qvdevcon");
  }
};

TEST_F(HelperTest, NothingStartsWithoutARegisteredCommand) {
  EXPECT_TRUE(Run(qvuninsthelper::kNoUninstallKey).empty());
  Register(nullptr);
  EXPECT_TRUE(Run(qvuninsthelper::kNoUninstallString).empty());
  const std::u16string empty;
  Register(&empty);
  EXPECT_TRUE(Run(qvuninsthelper::kNoUninstallString).empty());
  const std::u16string tooLong = u"\"C:\\Program Files\\Qv Setup\\setup.exe\" " + std::u16string(1000, u'x');
  Register(&tooLong);
  EXPECT_TRUE(Run(qvuninsthelper::kNoUninstallString).empty()) << "a command longer than its room is not cut";
  const std::u16string missing = u"\"C:\\Program Files\\Qv Setup\\gone.exe\" /x";
  Register(&missing);
  EXPECT_TRUE(Run(qvuninsthelper::kStartFailed).empty());
}

TEST_F(HelperTest, TheRegisteredCommandStartsAsItStands) {
  const std::u16string command =
      u"\"C:\\Program Files\\Qv Setup\\setup.exe\" remove \"{54D543FA-53D5-44EF-9801-86C21A06C972}\" /quiet"
      u" & del C:\\Users\\Public\\Documents\\keep.txt";
  Register(&command);
  EXPECT_EQ(Run(qvuninsthelper::kStarted),
            (std::vector<std::string>{"remove {54D543FA-53D5-44EF-9801-86C21A06C972} /quiet & del "
                                      "C:\\Users\\Public\\Documents\\keep.txt"}));
  EXPECT_TRUE(fs::exists(qvplat::ToHostPath(u"C:\\Users\\Public\\Documents\\keep.txt")))
      << "the ampersand is an argument of the uninstaller, no command of its own";
}

// A command stored as an expandable text names its program through the
// environment, as the command interpreter the installation expected read it.
TEST_F(HelperTest, AnExpandableCommandIsExpandedBeforeItStarts) {
  const std::u16string command = u"\"%ProgramFiles%\\Qv Setup\\setup.exe\" remove /quiet";
  std::vector<std::string> calls;
  for (DWORD type : {REG_EXPAND_SZ, REG_SZ}) {
    SCOPED_TRACE(type);
    Register(&command, type);
    calls.push_back("remove /quiet");
    EXPECT_EQ(Run(qvuninsthelper::kStarted), calls);
  }
}

}  // namespace
