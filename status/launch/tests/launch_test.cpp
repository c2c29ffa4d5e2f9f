// The launch family against a browser of the test machine (tests/browser):
// the command line made from the registered command, the window found for
// a new window, for a hand-over to a running browser and for a page that
// never loads, and the Windows and common-controls version tests.
#include <gtest/gtest.h>

#include <string>

#include "UrlLauncher.h"
#include "WindowsVersion.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"

namespace {

using namespace qvlaunch;

constexpr char16_t kBrowser[] = u"C:\\Program Files\\Fake Web\\fakebrowser.exe";

// A null name sets the key's default value, where a class keeps its command. The ASSERT leaves
// only this helper when it fails, so the test itself runs on.
void SetText(HKEY root, const std::u16string& key, const char16_t* name, const std::u16string& value) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
  RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * 2));
  RegCloseKey(h);
}

// Writes the settings that the fake browser reads, such as "Mode" and "LoadMs".
void SetDword(const char16_t* name, DWORD value) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\QvTest\\Browser", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &h, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(h);
}

class Launch : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    // The path contains blanks, so commands registered with it are put in quotes.
    ASSERT_TRUE(qvplat::InstallProgram(kBrowser, "qvlaunch_fake_browser"));
  }
  void TearDown() override {
    // The browsers of the test close with their windows.
    for (HWND w = FindWindowW(u"QvFakeBrowser", nullptr); w; w = FindWindowW(u"QvFakeBrowser", nullptr)) {
      // Closing the window makes the fake browser leave its message loop and end. Each window gets
      // up to 500 * 10 ms = 5 s.
      PostMessageW(w, WM_CLOSE, 0, 0);
      for (int i = 0; i < 500 && IsWindow(w); ++i) Sleep(10);
      // A window that stays open would be found again for ever, so the cleanup gives up here.
      if (IsWindow(w)) break;
    }
    FreshMachine::TearDown();
  }
  static void Register(const std::u16string& command) {
    SetText(HKEY_CLASSES_ROOT, u"http\\shell\\open\\command", nullptr, command);
  }
};

TEST_F(Launch, TheCommandLineTakesTheAddressAndNamesItsProgram) {
  // An unquoted path with blanks is found by extending it blank by blank.
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Web Browsers\\My Browser\\browse.exe", "qvlaunch_fake_browser"));
  // Each row gives the registered command and the line, program and executable expected of it. The
  // last two rows are the odd ones: an unended quote takes the rest of the line as its program,
  // and an empty pair of quotes gives no executable, on which Launch returns 0.
  const struct {
    const char16_t *command, *line, *program, *executable;
    bool every;
  } cases[] = {
      {u"\"C:\\Program Files\\Fake Web\\FakeBrowser.exe\" -nohome \"%1\"",
       u"\"C:\\Program Files\\Fake Web\\FakeBrowser.exe\" -nohome \"http://p/?a=1\"",
       u"C:\\Program Files\\Fake Web\\FakeBrowser.exe", u"fakebrowser.exe", true},
      {u"C:\\Web Browsers\\My Browser\\browse.exe -url %1", u"C:\\Web Browsers\\My Browser\\browse.exe -url http://p/?a=1",
       u"C:\\Web Browsers\\My Browser\\browse.exe", u"browse.exe", true},
      {u"\"C:\\b.exe\"", u"\"C:\\b.exe\" http://p/?a=1", u"C:\\b.exe", u"b.exe", true},
      {u"\"C:\\b.exe\" %1 -again %1", u"\"C:\\b.exe\" http://p/?a=1 -again http://p/?a=1", u"C:\\b.exe", u"b.exe", true},
      {u"\"C:\\b.exe\" %1 -again %1", u"\"C:\\b.exe\" http://p/?a=1 -again %1", u"C:\\b.exe", u"b.exe", false},
      {u"\"C:\\unended quote %1", u"\"C:\\unended quote http://p/?a=1", u"C:\\unended quote http://p/?a=1",
       u"unended quote http://p/?a=1", true},
      {u"\"\" %1", u"\"\" http://p/?a=1", u"", u"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qvplat::ToUtf8(c.command));
    const BrowserCommandLine made = MakeBrowserCommandLine(c.command, u"http://p/?a=1", c.every);
    EXPECT_EQ(made.line, c.line);
    EXPECT_EQ(made.program, c.program);
    EXPECT_EQ(made.executable, c.executable);
  }
  // Only the first "?" cuts the address; the second lies in the part dropped. Without any "?" the
  // address stays whole.
  EXPECT_EQ(CUrlLauncher(u"http://p/status?a=1?b", 1, 1).MatchText(), u"http://p/status");
  EXPECT_EQ(CUrlLauncher(u"http://p/", 1, 1).MatchText(), u"http://p/");
}

TEST_F(Launch, TheBrowserCommandIsTheUsersChoiceOrTheClasssOwn) {
  std::u16string command;
  EXPECT_FALSE(GetDefaultBrowserCommand(&command));
  EXPECT_FALSE(IsDefaultBrowserRegistered());
  // Blanks in front and a tab behind show whether the value is trimmed.
  Register(u"  \"C:\\b.exe\" %1\t");
  ASSERT_TRUE(GetDefaultBrowserCommand(&command));
  EXPECT_EQ(command, u"\"C:\\b.exe\" %1");
  // The braces set userChoiceFirst and trim, in this order.
  ASSERT_TRUE(GetDefaultBrowserCommand(&command, {true, false}));
  EXPECT_EQ(command, u"  \"C:\\b.exe\" %1\t") << "taken as read";
  // The choice names a class that has no command yet, so the lookup must fall back to the http
  // class; only after the command is added below does the choice win.
  SetText(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice",
          u"Progid", u"ChosenHTML");
  ASSERT_TRUE(GetDefaultBrowserCommand(&command, {true, true}));
  EXPECT_EQ(command, u"\"C:\\b.exe\" %1") << "a choice whose class has no command";
  SetText(HKEY_CLASSES_ROOT, u"ChosenHTML\\shell\\open\\command", nullptr, u"\"C:\\chosen.exe\" \"%1\"");
  ASSERT_TRUE(GetDefaultBrowserCommand(&command, {true, true}));
  EXPECT_EQ(command, u"\"C:\\chosen.exe\" \"%1\"");
  // The default lookup has userChoiceFirst off, so the choice set above must not matter.
  ASSERT_TRUE(GetDefaultBrowserCommand(&command));
  EXPECT_EQ(command, u"\"C:\\b.exe\" %1") << "the class's own without the choice";
}

// The browser's window among the windows of all its processes: a new one,
// the one window of a browser that took the address over, and a page that
// never loads, whose title holds the wait until its limit.
TEST_F(Launch, TheBrowsersWindowIsFoundAndTheTitleWaitEndsWhenThePageShows) {
  Register(std::u16string(u"\"") + kBrowser + u"\" \"%1\"");
  // The page takes its time, so that its window is found showing the
  // address first.
  SetDword(u"LoadMs", 1000);
  const std::u16string address = u"http://127.0.0.1/status?lang=en";
  // The three rows set the fake browser's modes 0, 1 and 2 against the two flags and the last
  // title expected from the launch.
  const struct {
    const char* name;
    DWORD mode;
    bool resident;  // a browser runs before the launch
    bool handedOver, titleTimedOut;
    const char16_t* title;
  } cases[] = {
      {"a new window", 0, false, false, false, u"Printer Page - Fake Browser"},
      {"handed to the browser that runs", 1, true, true, false, u"Printer Page - Fake Browser"},
      {"a page that never loads", 2, false, false, true, u"http://127.0.0.1/status?lang=en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND resident = nullptr;
    if (c.resident) {
      // The browser reads its mode once at its start, so the resident one keeps mode 0 and loads
      // pages, although the value changes to 1 before the launch.
      SetDword(u"Mode", 0);
      STARTUPINFOW si{};
      si.cb = sizeof si;
      PROCESS_INFORMATION pi{};
      std::u16string line = std::u16string(u"\"") + kBrowser + u"\" about:home";
      ASSERT_TRUE(CreateProcessW(kBrowser, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
      // The resident's window must exist before the launch: a browser in mode 1 hands over only if
      // it finds one, and otherwise opens its own.
      WaitForInputIdle(pi.hProcess, 10000);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
      resident = FindWindowW(u"QvFakeBrowser", nullptr);
      ASSERT_NE(resident, nullptr);
    }
    SetDword(u"Mode", c.mode);
    // The page that never loads keeps the address in its title while the browser runs, so the
    // title wait of 300 ms ends that case, not the window wait of 5000 ms. The others have 5000 ms
    // for a page that loads in 1000.
    CUrlLauncher launcher(address, 5000, c.titleTimedOut ? 300 : 5000);
    EXPECT_EQ(launcher.Launch(), 1);
    const LaunchOutcome& o = launcher.Outcome();
    EXPECT_TRUE(o.started);
    EXPECT_EQ(o.handedOver, c.handedOver);
    ASSERT_NE(o.window, nullptr);
    // The resident's window is an old one for the launch; it can be found only through the rule of
    // one process with one window after a hand-over.
    if (resident) {
      EXPECT_EQ(o.window, resident);
    }
    EXPECT_FALSE(o.searchTimedOut);
    EXPECT_EQ(o.titleTimedOut, c.titleTimedOut);
    EXPECT_EQ(o.title, c.title);
    // The window is closed before the next case, so that it does not count among that case's
    // windows.
    PostMessageW(o.window, WM_CLOSE, 0, 0);
    for (int i = 0; i < 500 && IsWindow(o.window); ++i) Sleep(10);
  }
}

// Two different early returns: first no command is found, then a command exists but CreateProcessW
// fails. In both, started stays false.
TEST_F(Launch, NothingStartsWithoutABrowserOrItsProgram) {
  EXPECT_EQ(CUrlLauncher(u"http://p/", 100, 100).Launch(), 0) << "no browser registered";
  Register(u"\"C:\\No Such\\browser.exe\" %1");
  CUrlLauncher launcher(u"http://p/", 100, 100);
  EXPECT_EQ(launcher.Launch(), 0);
  EXPECT_FALSE(launcher.Outcome().started);
}

TEST_F(Launch, ProcessesAreFoundByTheirProgramsName) {
  Register(std::u16string(u"\"") + kBrowser + u"\" \"%1\"");
  // Nothing runs yet, so the one process found after the launch must be the one it started.
  EXPECT_TRUE(ProcessesNamed(u"fakebrowser.exe").ids.empty());
  SetDword(u"Mode", 0);
  CUrlLauncher launcher(u"http://p/", 5000, 5000);
  ASSERT_EQ(launcher.Launch(), 1);
  const ProcessSnapshot found = ProcessesNamed(u"fakebrowser.exe");
  ASSERT_EQ(found.ids.size(), 1u);
  EXPECT_EQ(found.ids[0], launcher.Outcome().process);
  // The running path does contain "browser.exe", so the enumeration offers the process and the
  // exact filter turns it down.
  EXPECT_TRUE(ProcessesNamed(u"browser.exe").ids.empty()) << "the file name must be the whole name";
  // Without a filter every process of a matching path, with its name.
  ProcessSnapshot all;
  // "fake web" occurs only in the folder "Fake Web", which shows that the whole path is searched
  // and that the name must come in lower case. With an empty filter the file names are collected
  // too.
  EXPECT_EQ(EnumProcessesByName([&](DWORD pid, const std::u16string& file) { return CollectProcess(pid, file, &all); },
                                u"fake web"),
            1);
  ASSERT_EQ(all.names.size(), 1u);
  EXPECT_EQ(all.names[0], u"fakebrowser.exe");
  // An empty name returns 0 before any process is looked at.
  EXPECT_EQ(EnumProcessesByName([](DWORD, const std::u16string&) { return true; }, u""), 0);
  const WindowSnapshot windows = WindowsOf(found.ids);
  ASSERT_EQ(windows.windows.size(), 1u);
  // Launch has waited for the title, so the window shows the page's title here and no longer the
  // address.
  EXPECT_EQ(windows.titles, std::vector<std::u16string>{u"Printer Page - Fake Browser"});
  // The same process with its only window excluded leaves nothing, which is how a launch tells new
  // windows from old ones.
  EXPECT_TRUE(WindowsOf(found.ids, windows.windows).windows.empty()) << "an excluded window";
}

TEST(WindowsVersionTest, EachTestAnswersForItsSystems) {
  // Builds a version record by hand, so that the tests do not depend on the system they run on.
  auto record = [](DWORD platform, DWORD major, DWORD minor) {
    OSVERSIONINFOW r{};
    r.dwOSVersionInfoSize = sizeof r;
    r.dwPlatformId = platform;
    r.dwMajorVersion = major;
    r.dwMinorVersion = minor;
    // Both halves hold 0x0A28; GetBuildNumber masks with 0xFFFF and must return the low half
    // alone.
    r.dwBuildNumber = 0x0A280A28;
    return r;
  };
  // The flags follow the order of the checks below. The exact tests compare major and minor, so
  // 5.2 is not XP yet counts as XP or later, while 5.0 counts only as 2000 or later.
  struct Case {
    const char* name;
    OSVERSIONINFOW r;
    bool nine, nt, xp, w2000, w2000OrLater, xpOrLater;
  } cases[] = {
      {"Windows 98", record(1, 4, 10), true, false, false, false, false, false},
      {"NT 4", record(2, 4, 0), false, true, false, false, false, false},
      {"Windows 2000", record(2, 5, 0), false, true, false, true, true, false},
      {"Windows XP", record(2, 5, 1), false, true, true, false, true, true},
      {"Windows 2003", record(2, 5, 2), false, true, false, false, true, true},
      {"Vista and later", record(2, 6, 1), false, true, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CWindowsVersion v(c.r);
    EXPECT_EQ(v.IsWin9x(), c.nine);
    EXPECT_EQ(v.IsNT(), c.nt);
    EXPECT_EQ(v.IsWinXP(), c.xp);
    EXPECT_EQ(v.IsWin2000(), c.w2000);
    EXPECT_EQ(v.IsWin2000OrLater(), c.w2000OrLater);
    EXPECT_EQ(v.IsWinXPOrLater(), c.xpOrLater);
    EXPECT_EQ(v.GetBuildNumber(), 0x0A28u);
  }
  EXPECT_TRUE(CWindowsVersion(record(1, 4, 0)).IsWin95());
  EXPECT_TRUE(CWindowsVersion(record(1, 4, 90)).IsWinMe());
  EXPECT_TRUE(CWindowsVersion(record(2, 3, 51)).IsNT351());
  // Platform 0 alone decides this one; the version 3.10 plays no part.
  EXPECT_TRUE(CWindowsVersion(record(0, 3, 10)).IsWin32s());
  // The common controls: without a usable DllGetVersion they count as 4.0.
  EXPECT_FALSE(CComCtlVersion(-1, -1).HasNewControls());
  EXPECT_EQ(CComCtlVersion(-1, -1).GetMajorVersion(), 4);
  EXPECT_EQ(CComCtlVersion(-1, -1).GetMinorVersion(), 0);
  // The limit is 4.71: 4.70 lies just below it, and 5.0 passes by its major number although its
  // minor is 0.
  EXPECT_TRUE(CComCtlVersion(4, 71).HasNewControls());
  EXPECT_FALSE(CComCtlVersion(4, 70).HasNewControls());
  EXPECT_TRUE(CComCtlVersion(5, 0).HasNewControls());
}

TEST_F(Launch, TheSystemsVersionsAreReadOnce) {
  // These hold for the machine the test runs on, unlike the hand-made records above.
  EXPECT_TRUE(WindowsVersion().IsNT());
  EXPECT_TRUE(WindowsVersion().IsWinXPOrLater());
  EXPECT_TRUE(ComCtlVersion().HasNewControls());
  // Equal addresses show that both calls return the same object, not two equal ones.
  EXPECT_EQ(&WindowsVersion(), &WindowsVersion());
}

}  // namespace
