// The CD's installation package (D:\Setup\setup.exe, which the front end's
// install entries start): it starts the media's installer. The front end
// keeps the installer's single-instance mutex while its menu is open, and
// the installer refuses to start beside it; so the package asks the front
// end to close once the package has ended (WM_CLOSE_AFTER_LAUNCH to its
// hidden menu, "HIDE_WINDOW_QVCDFRONT"), ends, and leaves a second run of
// itself that starts the installer once the front end has let the mutex go.
#include "CdPackage.h"

#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qvplat/text.h"
#include "windows.h"
#include "win/processes.h"
#include "win/sync.h"
#include "win/user.h"

extern char** environ;

namespace qvlife {

namespace {

constexpr char kSecondRun[] = "QVLIFE_CD_PACKAGE_STARTS_INSTALLER";
constexpr UINT kCloseAfterLaunch = WM_USER + 2;
constexpr char16_t kInstaller[] = u"D:\\Setup\\qvinstaller.exe";

bool InstallerMutexHeld() {
  for (const char16_t* name : {u"Global\\QVINST_WIRELESS_WAKEUP_2012", u"QVINST_WIRELESS_WAKEUP_2012"})
    if (HANDLE held = OpenMutexW(SYNCHRONIZE, FALSE, name)) {
      CloseHandle(held);
      return true;
    }
  return false;
}

// The second run: the installer once the mutex is free (the front end
// gone), started as the package starts it, from its folder.
int StartInstaller() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (InstallerMutexHeld()) {
    if (std::chrono::steady_clock::now() > deadline) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::u16string command = std::u16string(u"\"") + kInstaller + u"\"";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION installer{};
  if (!CreateProcessW(kInstaller, command.data(), nullptr, nullptr, FALSE, 0, nullptr, u"D:\\Setup\\", &start,
                      &installer))
    return 1;
  CloseHandle(installer.hThread);
  CloseHandle(installer.hProcess);
  return 0;
}

}  // namespace

bool IsCdPackageSecondRun() { return std::getenv(kSecondRun) != nullptr; }

int RunCdPackageSecondRun() {
  // What the installer starts (the package's installation program, the
  // life's host too) is no second run.
  unsetenv(kSecondRun);
  return StartInstaller();
}

int PlayCdPackage() {
  // Only the CD's package: the installation program the installer starts
  // (D:\Setup\Setup\install.exe, the package too) has its own part.
  const std::u16string line = GetCommandLineW();
  if (line.rfind(u"\"D:\\Setup\\setup.exe\"", 0) != 0) return 0;
  if (HWND menu = FindWindowW(nullptr, u"HIDE_WINDOW_QVCDFRONT")) PostMessageW(menu, kCloseAfterLaunch, 0, 0);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(kSecondRun) + "=1");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  std::string name = "qvlife";
  char* argv[] = {name.data(), nullptr};
  pid_t pid = 0;
  return posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) == 0 ? 0 : 1;
}

}  // namespace qvlife
