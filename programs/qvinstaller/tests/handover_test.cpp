// The installer beside the configuration tool: the hidden start for the
// tool, the screens it hides and shows again, the messages only the tool's
// own windows receive; the start's refusals; the Windows Connect Now
// service's UPnP switch put back as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "InstallerApp.h"
#include "PeerWindows.h"
#include "Screens.h"
#include "SystemServices.h"
#include "UXMessageBox.h"
#include "installer_machine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/processes.h"

namespace {

using namespace qvinst;
using namespace qvinst_test;

// A window of the test's program titled as the tool's hidden window, which
// writes down what it is told.
class ToolWindow {
 public:
  struct Heard {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Heard&) const = default;
  };
  ToolWindow() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &ToolWindow::Proc;
    wc.lpszClassName = u"QvInstallerTestTool";
    RegisterClassExW(&wc);
    hwnd_ = CreateWindowExW(0, u"QvInstallerTestTool", kToolHiddenTitle, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                            nullptr, nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~ToolWindow() {
    DestroyWindow(hwnd_);
    UnregisterClassW(u"QvInstallerTestTool", nullptr);
  }
  std::vector<Heard> heard;  // the test's thread only
  std::atomic<size_t> count{0};

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<ToolWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self && m >= WM_TOP_SCREEN_QUERY && m <= WM_SHOW_CONNECT_TO_NETWORK) {
      self->heard.push_back({m, w, l});
      ++self->count;
    }
    return DefWindowProcW(h, m, w, l);
  }
  HWND hwnd_ = nullptr;
};

// Waits (up to a deadline) for a top-level window titled `title` and posts
// it `message`: as the tool does once it is done with its own part.
std::thread TellHiddenWindow(const char16_t* title, UINT message, WPARAM wParam, LPARAM lParam) {
  return std::thread([=] {
    for (int i = 0; i < 1000; ++i) {
      if (HWND h = FindWindowW(nullptr, title)) {
        PostMessageW(h, message, wParam, lParam);
        return;
      }
      Sleep(10);
    }
  });
}

// The lines the tool's stand-in wrote, once there are `count` of them.
std::vector<std::string> ToolLines(size_t count) {
  std::vector<std::string> lines;
  for (int i = 0; i < 400; ++i) {
    lines.clear();
    std::ifstream in(qvplat::MachineRoot() / "c" / "standin" / "tool.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= count) break;
    Sleep(25);
  }
  return lines;
}

class HandOverTest : public InstallerMachine {
 protected:
  // The tool's stand-in running as C:\Setup\Tool\qvactool.exe, which
  // starts the command line `starts` once it is up.
  void StartTheTool(const std::u16string& starts = u"") {
    CreateDirectoryW(u"C:\\Setup\\Tool", nullptr);
    ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Setup\\Tool\\qvactool.exe", "qvinstaller_tool_standin"));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::u16string line = u"C:\\Setup\\Tool\\qvactool.exe";
    if (!starts.empty()) line += u" " + starts;
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    tool_ = pi.hProcess;
    ASSERT_EQ(ToolLines(1), std::vector<std::string>{"0 0 0"}) << "the tool is up";
  }
  void TearDown() override {
    if (tool_) {
      if (WaitForSingleObject(tool_, 5000) != WAIT_OBJECT_0) TerminateProcess(tool_, 1);
      CloseHandle(tool_);
    }
    InstallerMachine::TearDown();
  }
  HANDLE tool_ = nullptr;
};

TEST_F(HandOverTest, TheHiddenStartWaitsForTheToolWhichShowsOrEndsIt) {
  SetKey(u"Setting", u"ConfigurePrint", u"Tool\\qvactool");
  StartTheTool();
  // The tool shows the main menu again (it opens hidden once more: the run
  // is still the tool's), then ends the installer.
  std::thread tool([] {
    TellHiddenWindow(kHiddenTopScreenTitle, WM_SHOW_TOP_SCREEN, 1, 1).join();
    ToolLines(3);  // the second hand-over
    TellHiddenWindow(kHiddenTopScreenTitle, WM_PEER_EXIT, 0, 0).join();
  });
  app_->Run(u"/search_printer");
  // Sent, not posted: the tool has heard the end of the run when it returns.
  const std::vector<std::string> heard = ToolLines(0);
  EXPECT_EQ(heard.empty() ? "" : heard.back(), "1126 0 0");
  tool.join();
  EXPECT_TRUE(app_->m_bSearchPrinterMode);
  EXPECT_EQ(ToolLines(4), (std::vector<std::string>{"0 0 0", "1127 1 0", "1127 1 0", "1126 0 0"}))
      << "each hidden start hands over to the tool, and the end of the run is told";
}

TEST_F(HandOverTest, AWindowOfAnotherProgramUnderTheToolsTitleIsToldNothing) {
  ToolWindow impostor;  // the sample's tool is qvactool, not this program
  std::thread end = TellHiddenWindow(kHiddenTopScreenTitle, WM_PEER_EXIT, 0, 0);
  app_->Run(u"/search_printer");
  end.join();
  EXPECT_TRUE(impostor.heard.empty());
}

// Advanced on the network cable screen hides it for the tool, which shows
// it again; Change on the main menu hides the menu the same way.
TEST_F(HandOverTest, TheToolHidesAndShowsTheScreensItWorksFor) {
  SetKey(u"Setting", u"InstallEthernetAdvanced", u"Setup\\install.exe");
  SetKey(u"Setting", u"ConfigurePrint", u"Setup\\install.exe");
  LoadSettings();
  std::vector<std::thread> tool;
  HWND first = nullptr;
  ScreenScript script;
  script
      .Then(IDD_CONNECT_TO_NETWORK, "",
            [&](HWND w, CTemplateDlg*) {
              first = w;
              tool.push_back(TellHiddenWindow(kHiddenConnectTitle, WM_SHOW_CONNECT_TO_NETWORK, 1, 1));
              Press(w, 1107);
            })
      .Then(IDD_CONNECT_TO_NETWORK, "",
            [&](HWND w, CTemplateDlg*) {
              EXPECT_NE(w, first) << "shown again as the screen it was";
              char16_t title[128] = {};
              GetWindowTextW(w, title, 128);
              EXPECT_EQ(std::u16string(title), u"P7410 Printer Setting Utility");
              Press(w, IDC_BACK);
            })
      .Then(IDD_SELECT_CONNECTION, "", [](HWND w, CTemplateDlg*) { Press(w, IDC_BACK); })
      .Then(IDD_MAIN_MENU, "", [&](HWND w, CTemplateDlg*) {
        tool.push_back(TellHiddenWindow(kHiddenTopScreenTitle, WM_PEER_EXIT, 0, 0));
        Press(w, 1123);
      });
  script.Start();
  app_->RunScreens(SCR_CONNECT_TO_NETWORK);
  for (std::thread& t : tool) t.join();
  EXPECT_EQ(script.Failure(), "");
  const auto runs = StandInRuns(2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(ArgsOf(runs[0]), (std::vector<std::string>{"C:\\Setup\\Setup\\install.exe", "/from3click", "/langid:1033"}));
  EXPECT_EQ(ArgsOf(runs[1]), (std::vector<std::string>{"C:\\Setup\\Setup\\install.exe", "/from3click", "/langid:1033"}));
}

// The hand-over messages are obeyed only from the settings' tool program:
// another program that hides the main menu and ends the run is ignored,
// the tool that then shows the network screen is not.
TEST_F(HandOverTest, OnlyTheToolsProgramHidesShowsOrEndsTheScreens) {
  SetKey(u"Setting", u"ConfigurePrint", u"Tool\\qvactool");
  LoadSettings();
  CreateDirectoryW(u"C:\\Setup\\Tool", nullptr);
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Setup\\Tool\\qvactool.exe", "qvinstaller_tool_standin"));
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Users\\Public\\other.exe", "qvinstaller_tool_standin"));
  auto postFrom = [](const std::u16string& program, HWND window, const std::u16string& messages) {
    char16_t handle[32] = {};
    for (uintptr_t v = reinterpret_cast<uintptr_t>(window), i = 0; i == 0 || v; v >>= 4, ++i)
      handle[i] = u"0123456789abcdef"[v & 15];
    std::u16string hex(handle);
    std::reverse(hex.begin(), hex.end());
    std::u16string line = program + u" --post " + hex + u" " + messages;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    const bool ended = WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0;
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ended && code == 0;
  };
  std::thread others;
  std::atomic<bool> posted{false};
  ScreenScript script;
  script
      .Then(IDD_MAIN_MENU, "",
            [&](HWND w, CTemplateDlg*) {
              others = std::thread([&, w] {
                // Hide the menu (1125, 1128), ask the wireless question, end the run.
                const bool other = postFrom(u"C:\\Users\\Public\\other.exe", w, u"1125 0 0 1128 0 0 1124 0 0 1126 0 0");
                // Then the tool: its messages come after the other program's.
                posted = other && postFrom(u"C:\\Setup\\Tool\\qvactool.exe", w, u"1128 1 1");
              });
            })
      .Then(IDD_CONNECT_TO_NETWORK, "", [&](HWND w, CTemplateDlg*) { PostMessageW(w, WM_PEER_EXIT, 0, 0); });
  script.Start(30000);
  app_->RunScreens(SCR_MAIN_MENU);
  if (others.joinable()) others.join();
  EXPECT_TRUE(posted) << "the tool's message reached the menu";
  EXPECT_TRUE(script.Finished()) << "the other program's messages ended nothing";
  EXPECT_EQ(script.Failure(), "");
}

// A run that cannot start says why in the skinned box and shows no screen.
TEST_F(HandOverTest, AMissingSettingsFileOrARunningInstallerStopTheStart) {
  for (const bool missing : {false, true}) {
    SCOPED_TRACE(missing);
    HANDLE held = nullptr;
    if (missing) DeleteFileW(u"C:\\Setup\\qvinstaller.ini");
    else held = CreateSingleInstanceMutex(GetOsCode(), kMutexName);
    ScreenScript script;
    std::u16string said;
    script.ThenBox(missing ? "inst_start_error_1033" : "inst_already_started_1033", [&](HWND w, CTemplateDlg*) {
      said = ItemText(w, IDC_UX_DETAIL);
      Press(w, IDOK);
    });
    script.Start();
    app_->Run(u"");
    EXPECT_EQ(script.Failure(), "");
    EXPECT_EQ(script.Seen(), std::vector<UINT>{0}) << "no screen";
    EXPECT_EQ(said, Text(1033, missing ? u"MSG_START_ERROR" : u"MSG_ERR_ALREADY_STARTED", missing ? 192 : 193));
    if (held) CloseHandle(held);
  }
}

// Settings that cannot be read name no tool: the tool that started the
// installer still hears the end of the run (and ends), once the start
// error is answered.
TEST_F(HandOverTest, ARunWithoutItsSettingsStillEndsTheToolThatStartedIt) {
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Setup\\qvinstaller.exe", "qvinstaller"));
  ASSERT_TRUE(DeleteFileW(u"C:\\Setup\\qvinstaller.ini"));
  StartTheTool(u"C:\\Setup\\qvinstaller.exe /search_printer /call_from_psu");
  // The installer's start error: the one shown window of its program.
  HWND box = nullptr;
  for (int i = 0; i < 1200 && !box; ++i) {
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
          if (!IsWindowVisible(h) || !qvplat::EqualNoCase(ImageOfWindow(h), u"C:\\Setup\\qvinstaller.exe")) return TRUE;
          *reinterpret_cast<HWND*>(lp) = h;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&box));
    if (!box) Sleep(25);
  }
  ASSERT_NE(box, nullptr) << "the start error shows";
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(WaitForSingleObject(tool_, 20000), WAIT_OBJECT_0) << "the tool was told the run ended";
  EXPECT_EQ(ToolLines(2), (std::vector<std::string>{"0 0 0", "1126 0 0"}));
}

// ---- The UPnP switch

class UPnPTest : public InstallerMachine {
 protected:
  static constexpr const char16_t* kKey = u"SYSTEM\\CurrentControlSet\\services\\wcncsvc\\Parameters";
  void SetUp() override {
    InstallerMachine::SetUp();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // The value, or -1 when there is none.
  static long long Value() {
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kKey, u"DisableUPnP", RRF_RT_REG_DWORD, &type, &value, &size) != ERROR_SUCCESS)
      return -1;
    return value;
  }
  static void Remove() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, u"DisableUPnP");
    RegCloseKey(key);
  }
  static void Set(DWORD value) {
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, u"DisableUPnP", REG_DWORD, &value, sizeof value);
  }
};

TEST_F(UPnPTest, TheSwitchIsPutBackAsItWasBeforeTheInstallerChangedIt) {
  const struct {
    long long before;
    long long after;
  } cases[] = {{0, 0}, {1, 1}, {-1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    Remove();
    if (c.before >= 0) Set(static_cast<DWORD>(c.before));
    ASSERT_TRUE(SetDisableUPnP());
    EXPECT_EQ(Value(), 1);
    ASSERT_TRUE(SetDisableUPnP()) << "a second set keeps the first record";
    ASSERT_TRUE(ClearDisableUPnP());
    EXPECT_EQ(Value(), c.after);
  }
  // Nothing the installer set: an administrator's value stays.
  Set(1);
  EXPECT_TRUE(ClearDisableUPnP());
  EXPECT_EQ(Value(), 1);
  // A run cut short after its change: the next run's top screen puts it back.
  Set(0);
  ASSERT_TRUE(SetDisableUPnP());
  LoadSettings();
  ScreenScript script;
  script.Then(IDD_TOP_SCREEN, "", [](HWND w, CTemplateDlg*) { PostMessageW(w, WM_PEER_EXIT, 0, 0); });
  script.Start();
  app_->RunScreens(SCR_TOP);
  EXPECT_EQ(Value(), 0);
}

}  // namespace
