// The front end as the media starts it: a second copy ends at once, leaving
// the first alone; the first finds its INI by its own name, opens its menu
// and holds the installer's mutex while the menu is open; a Plug and Play
// installation in progress ends it before anything.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FrontEnd.h"
#include "media.h"

namespace {

using namespace qvcdfront_test;

class FrontEndProgram : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    MakeMedia();
    ASSERT_TRUE(qvplat::InstallProgram((std::u16string(kMedia) + u"qvcdfront.exe").c_str(), "qvcdfront"));
  }
  PROCESS_INFORMATION Start(const std::u16string& options) {
    std::u16string line = u"\"" + std::u16string(kMedia) + u"qvcdfront.exe\"" + options;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, kMedia, &startup, &process));
    return process;
  }
  static void Close(PROCESS_INFORMATION& p) {
    CloseHandle(p.hThread);
    CloseHandle(p.hProcess);
  }
};

TEST_F(FrontEndProgram, TheMenuHoldsTheInstallersMutexAndASecondCopyEndsAtOnce) {
  qvplat::SetMachineSetting("winver", "6.1.7601");
  PROCESS_INFORMATION first = Start(u" /langid:1041");
  HANDLE seen = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(seen = OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\QVINST_WIRELESS_WAKEUP_2012")) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(seen, nullptr) << "the menu holds the installer's mutex";
  CloseHandle(seen);
  EXPECT_EQ(WaitForSingleObject(first.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  PROCESS_INFORMATION second = Start(u"");
  EXPECT_EQ(WaitForSingleObject(second.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the second copy ends";
  EXPECT_EQ(WaitForSingleObject(first.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the first stays";
  Close(second);
  TerminateProcess(first.hProcess, 0);
  WaitForSingleObject(first.hProcess, 30000);
  Close(first);
}

TEST_F(FrontEndProgram, APendingDeviceInstallationEndsItBeforeAnything) {
  qvplat::SetMachineSetting("winver", "6.1.7601");
  qvplat::SetMachineSetting("pnp_install_pending", "1");
  PROCESS_INFORMATION started = Start(u"");
  EXPECT_EQ(WaitForSingleObject(started.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0))
      << "the menu would wait for the user";
  Close(started);
}

}  // namespace
