// The quick launch utility as the log-on and the user start it: started
// hidden in the notification area, a second start shows the first copy's
// window and ends.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SingleInstance.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "windows.h"

namespace quicklaunch_program_test {

// The launcher runs here as a process of its own, so the tests see it only through its window, its
// process handle and its exit. The handles that Start returns belong to the caller, who closes
// both.
class QuickLaunchProgram : public qvtest::FreshMachine {
 protected:
  // The options are joined directly to the closing quote, so they have to bring their own blank,
  // as in " /L"; an empty text starts the program without options.
  PROCESS_INFORMATION Start(const std::u16string& options) {
    std::u16string line = u"\"C:\\Program Files\\Quorvel\\Launcher\\qvlaunch.exe\"" + options;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to its command line, so it gets a local string's own buffer. With
    // no application name given it takes the program from the quoted part, and the quotes keep the
    // path's blanks together.
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    return process;
  }
  // The condition is asked every 20 ms for up to 30 s and once more for the result, so it runs at
  // least twice and has to bear repeating.
  template <class Done>
  static bool WaitFor(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
  }
};

TEST_F(QuickLaunchProgram, ASecondStartShowsTheHiddenFirstWindowAndEnds) {
  CreateDirectoryW(u"C:\\Program Files\\Quorvel", nullptr);
  CreateDirectoryW(u"C:\\Program Files\\Quorvel\\Launcher", nullptr);
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Program Files\\Quorvel\\Launcher\\qvlaunch.exe", "qvlaunch"));
  PROCESS_INFORMATION first = Start(u" /L");
  HWND window = nullptr;
  // The condition also stores the handle, which the rest of the test uses once the wait has
  // succeeded.
  ASSERT_TRUE(WaitFor([&] { return (window = FindWindowW(qvlaunch::kWindowClass, u"Quick Launch Utility")) != nullptr; }));
  EXPECT_FALSE(IsWindowVisible(window)) << "started in the notification area";
  PROCESS_INFORMATION second = Start(u"");
  EXPECT_EQ(WaitForSingleObject(second.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the second copy ends";
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(window) != FALSE; })) << "and the first window shows";
  // A wait of 0 ms only looks at the process: a timeout means the first copy is still running
  // after the second has ended.
  EXPECT_EQ(WaitForSingleObject(first.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  PostMessageW(window, WM_USER + 201, 0, 0);  // the launcher's own close request
  EXPECT_EQ(WaitForSingleObject(first.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  for (auto* p : {&first, &second}) {
    CloseHandle(p->hThread);
    CloseHandle(p->hProcess);
  }
}

// The installed program's about box, from its system menu, gives the
// version of the program the machine runs for its file.
TEST_F(QuickLaunchProgram, TheInstalledProgramsAboutBoxGivesItsVersion) {
  CreateDirectoryW(u"C:\\Program Files\\Quorvel", nullptr);
  CreateDirectoryW(u"C:\\Program Files\\Quorvel\\Launcher", nullptr);
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Program Files\\Quorvel\\Launcher\\qvlaunch.exe", "qvlaunch"));
  PROCESS_INFORMATION launcher = Start(u"");
  HWND window = nullptr, about = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (window = FindWindowW(qvlaunch::kWindowClass, u"Quick Launch Utility")) != nullptr; }));
  // The request is posted, so the test does not wait on the other process's window and is free to
  // look for the box.
  PostMessageW(window, WM_SYSCOMMAND, 32791, 0);
  ASSERT_TRUE(WaitFor([&] { return (about = FindWindowW(nullptr, u"About")) != nullptr; }));
  char16_t version[128] = {};
  // The box can be found before its texts are set, so the version is polled until it is not empty.
  EXPECT_TRUE(WaitFor([&] { return GetDlgItemTextW(about, 1048, version, 128) > 0; }));
  EXPECT_EQ(std::u16string(version), u"Quick Launch Utility Version 1.0");
  // The about box is still open at this point, and the program has to end all the same.
  PostMessageW(window, WM_USER + 201, 0, 0);
  EXPECT_EQ(WaitForSingleObject(launcher.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(launcher.hThread);
  CloseHandle(launcher.hProcess);
}

// The installer's start begins the program anew in the notification area and
// ends; a log-on start ends at once when the user turned it off.
TEST_F(QuickLaunchProgram, TheInstallersStartRelaunchesHiddenAndALogOnStartObeysTheUser) {
  CreateDirectoryW(u"C:\\Program Files\\Quorvel", nullptr);
  CreateDirectoryW(u"C:\\Program Files\\Quorvel\\Launcher", nullptr);
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Program Files\\Quorvel\\Launcher\\qvlaunch.exe", "qvlaunch"));
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Quorvel\\Launcher", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const DWORD off = 4;  // hide on close only: not started with Windows
  RegSetValueExW(key, u"LDlgSet", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), 4);
  RegCloseKey(key);
  PROCESS_INFORMATION logon = Start(u" /s");
  EXPECT_EQ(WaitForSingleObject(logon.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  // The search comes after the process has ended, so a window that is merely late cannot be
  // missed.
  EXPECT_EQ(FindWindowW(qvlaunch::kWindowClass, u"Quick Launch Utility"), nullptr);

  PROCESS_INFORMATION installer = Start(u" /I");
  EXPECT_EQ(WaitForSingleObject(installer.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
  HWND window = nullptr;
  // The process started with /I has already ended here, so the window found must belong to another
  // one.
  ASSERT_TRUE(WaitFor([&] { return (window = FindWindowW(qvlaunch::kWindowClass, u"Quick Launch Utility")) != nullptr; }))
      << "the program started anew";
  EXPECT_FALSE(IsWindowVisible(window)) << "in the notification area";
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // The process started anew was not made by this test, so its handle comes by way of the window.
  // It is opened before the close request, because an id cannot be relied on once its process has
  // gone.
  HANDLE relaunched = OpenProcess(SYNCHRONIZE, FALSE, pid);
  PostMessageW(window, WM_USER + 201, 0, 0);
  if (relaunched) {
    EXPECT_EQ(WaitForSingleObject(relaunched, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(relaunched);
  }
  for (auto* p : {&logon, &installer}) {
    CloseHandle(p->hThread);
    CloseHandle(p->hProcess);
  }
}

}  // namespace quicklaunch_program_test
