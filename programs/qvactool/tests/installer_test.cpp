// The hand-over with the installer, against its stand-in program: its
// start with the tool's options, the search mode's answer to its product
// window, the end of its hidden screen at the tool's exit, and a window of
// another program with the same title that hears nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Installer.h"
#include "ToolStartUp.h"
#include "fresh_machine.h"
#include "win/ini.h"
#include "win/processes.h"

namespace {

using namespace qvactool;

constexpr const char16_t* kInstaller = u"C:\\Tools\\qvinstaller.exe";

class HandOver : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    ::CreateDirectoryW(u"C:\\Tools", nullptr);
    ASSERT_TRUE(qvplat::InstallProgram(kInstaller, "qvactool_standin_installer"));
  }
  void TearDown() override {
    // A stand-in left running by a failed check ends with its machine.
    for (const char16_t* title : {u"P7410 Printer Setting Utility", kHiddenTopScreenTitle})
      if (HWND h = FindProgramWindow(title, kInstaller)) ::PostMessageW(h, kWmPeerExit, 0, 0);
    for (int i = 0; i < 100 && IsProcessRunning(kInstaller); ++i) ::Sleep(20);
    FreshMachine::TearDown();
  }
  // What the stand-in wrote down, once `want` is among it (or after a while).
  static std::string Heard(const std::string& want) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
      HANDLE f = ::CreateFileW(u"C:\\standin\\heard.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
      if (f != INVALID_HANDLE_VALUE) {
        char buffer[4096];
        DWORD got = 0;
        ::ReadFile(f, buffer, sizeof buffer, &got, nullptr);
        ::CloseHandle(f);
        text.assign(buffer, got);
        if (text.find(want) != std::string::npos) return text;
      }
      ::Sleep(25);
    }
    return text;
  }
  static HWND WaitForWindow(const char16_t* title) {
    for (int i = 0; i < 200; ++i) {
      if (HWND h = FindProgramWindow(title, kInstaller)) return h;
      ::Sleep(25);
    }
    return nullptr;
  }
};

class SearchOnlyStart : public CToolStartUp {
 public:
  int found = 3;

 protected:
  void ShowMessage(UINT) override {}
  int QueryOsCode() override { return 51; }
  bool QueryAdministrator() override { return true; }
  int SearchNetworkPrinters() override { return found; }
};

TEST_F(HandOver, TheInstallerStartsWithTheToolsOptionsAndHearsOnlyFromTheTool) {
  ASSERT_TRUE(IsInstallerAvailable(kInstaller));
  EXPECT_FALSE(IsInstallerAvailable(u"C:\\Tools\\missing.exe"));
  EXPECT_FALSE(RunInstaller(u"")) << "no path, no start";
  ASSERT_TRUE(RunInstaller(kInstaller));
  EXPECT_NE(Heard("started").find("/search_printer /call_from_psu"), std::string::npos);
  HWND screen = WaitForWindow(u"P7410 Printer Setting Utility");
  ASSERT_NE(screen, nullptr) << "found by its title and its program";
  EXPECT_TRUE(IsProcessRunning(kInstaller));
  EXPECT_EQ(FindProgramWindow(u"P7410 Printer Setting Utility", u"C:\\Tools\\other.exe"), nullptr)
      << "the same title of another program's window is not the installer's";

  // The installer asks the tool's search mode; its product window hears the count.
  const struct {
    const char16_t *section, *key, *value;
  } entries[] = {
      {u"General Setting", u"MUTEX_NAME", u"QvAcToolHandOver"},
      {u"General Setting", u"SUPPORT_FEATURE", u"Wireless"},
      {u"General Setting", u"SUPPORT_CONNECTIONTYPE", u"NET"},
      {u"General Setting", u"WAITING_PRINTER_RESTART_TIME", u"15"},
      {u"Net Prn Search", u"SYSOBJECTID_NUM", u"1"},
      {u"Net Prn Search", u"SYSOBJECTID_0", u"1.3.6.1.4.1.7410.1"},
      {u"Check IP Setting", u"SUPPORT_IP_COMPARE", u"NONE"},
      {u"Check IP Setting", u"SUPPORT_CONNECT_TEST", u"NONE"},
      {u"Finaly", u"CHANGETO_NEWPORT", u"OFF"},
      {u"Finaly", u"EXECUTE_INSTALLER", u"OFF"},
      {u"Utility Language Setting", u"SUPPORT_UTIL_LANG_NUM", u"1"},
      {u"Utility Language Setting", u"UTIL_LANG_0", u"1033"},
      {u"Wireless Setting", u"AP_USB_DISCOVERY", u"OFF"},
      {u"Wireless Setting", u"CHECK_WLSTICK", u"OFF"},
      {u"Wireless Setting", u"CHECK_WIRELESS_SETTING", u"OFF"},
      {u"Wireless Setting", u"3CLICK_COMMAND", u"qvinstaller.exe"},
  };
  for (const auto& e : entries) ASSERT_TRUE(::WritePrivateProfileStringW(e.section, e.key, e.value, u"C:\\Tools\\qvactool.ini"));
  SearchOnlyStart start;
  start.Run(u"C:\\Tools\\qvactool.exe", u"/search_ethernet");
  EXPECT_EQ(start.settings.installerPath, kInstaller);
  EXPECT_NE(Heard("1127").find("1127 3"), std::string::npos);

  // Hidden under its hidden title, the screen ends at the tool's exit.
  ::PostMessageW(screen, kWmShowTopScreen, 0, 0);
  ASSERT_NE(WaitForWindow(kHiddenTopScreenTitle), nullptr);
  EXPECT_EQ(start.Exit(), 0);
  EXPECT_NE(Heard("ended").find("1126\nended"), std::string::npos);
}

TEST_F(HandOver, AWindowOfAnotherProgramWithTheHiddenTitleIsNotTold) {
  // This test program's own window, titled as the installer's hidden screen.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  static int told = 0;
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == kWmPeerExit) ++told;
    return ::DefWindowProcW(h, m, w, l);
  };
  wc.lpszClassName = u"QvHandOverDecoy";
  ::RegisterClassExW(&wc);
  HWND decoy = ::CreateWindowExW(0, wc.lpszClassName, kHiddenTopScreenTitle, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
  ASSERT_NE(decoy, nullptr);
  SearchOnlyStart start;
  start.settings.installerPath = kInstaller;
  start.Exit();
  MSG m;
  while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
  EXPECT_EQ(told, 0);
  ::DestroyWindow(decoy);
}

}  // namespace
