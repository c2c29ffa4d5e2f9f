// The system's messages to the windows: power events with their answers, the
// end of the session, session changes to registered windows only, broadcasts
// with a time-out and the ANSI forms' texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/system_events.h"
#include "win/wtsapi32.h"
#include "windows.h"

namespace {

// Two top-level windows of one class share a procedure that records the listed system messages and
// answers with a value the test sets. The fixture creates the windows before it points the
// recording pointer at its own vector, and clears that pointer before destroying them, so creation
// and teardown leave no entries. Tests raise events through the machine's functions or the Win32
// broadcast calls, then count entries by message and wParam, where 2 means both windows heard it.
// For broadcasts across processes, a child's exit code gives the verdict instead.
struct Seen {
  UINT msg;
  WPARAM wp;
  std::u16string text;
};
// Points into the running fixture, so it has to be null again before that fixture goes; with null
// the procedure still answers but records nothing.
std::vector<Seen>* g_seen = nullptr;
// SetUp puts this back to TRUE, so a refusal left by one test does not reach the next.
LRESULT g_answer = TRUE;

// lParam is read as text for WM_SETTINGCHANGE alone, since the other messages may carry plain
// values there. The text is copied because the sender's pointer need not outlive the call.
LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_POWERBROADCAST:
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
    case WM_WTSSESSION_CHANGE:
    case WM_DISPLAYCHANGE:
    case WM_SETTINGCHANGE:
      if (g_seen)
        g_seen->push_back({msg, wp, msg == WM_SETTINGCHANGE && lp ? reinterpret_cast<const char16_t*>(lp) : u""});
      // The two questions return the test's answer; the notifications return 0 whatever g_answer
      // holds.
      return msg == WM_POWERBROADCAST || msg == WM_QUERYENDSESSION ? g_answer : 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

class SystemEventsTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"QvEventsTest";
    RegisterClassW(&wc);
    first_ = CreateWindowExW(0, u"QvEventsTest", u"first", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                             nullptr, nullptr);
    second_ = CreateWindowExW(0, u"QvEventsTest", u"second", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_TRUE(first_ && second_);
    g_seen = &seen_;
    g_answer = TRUE;
  }
  // Order matters: recording stops first, then the windows go, because a class cannot be
  // unregistered while windows of it exist.
  void TearDown() override {
    g_seen = nullptr;
    DestroyWindow(first_);
    DestroyWindow(second_);
    UnregisterClassW(u"QvEventsTest", nullptr);
    FreshMachine::TearDown();
  }
  // Both values must match, which keeps WM_ENDSESSION with FALSE apart from the same message with
  // TRUE.
  size_t Count(UINT msg, WPARAM wp) const {
    size_t n = 0;
    for (auto& s : seen_) n += s.msg == msg && s.wp == wp;
    return n;
  }
  HWND first_ = nullptr, second_ = nullptr;
  std::vector<Seen> seen_;
};

TEST_F(SystemEventsTest, PowerAndSessionEndReachEveryWindowWithTheirAnswers) {
  EXPECT_EQ(qvplat::SendPowerEvent(PBT_APMQUERYSUSPEND), TRUE);
  EXPECT_EQ(Count(WM_POWERBROADCAST, PBT_APMQUERYSUSPEND), 2u);
  g_answer = BROADCAST_QUERY_DENY;
  EXPECT_EQ(qvplat::SendPowerEvent(PBT_APMQUERYSUSPEND), BROADCAST_QUERY_DENY);
  // The windows still answer BROADCAST_QUERY_DENY here, yet the result is TRUE: their answers to a
  // resume are not passed back.
  EXPECT_EQ(qvplat::SendPowerEvent(PBT_APMRESUMESUSPEND), TRUE);  // not a question

  // One window refusing keeps the session; every window hears the outcome.
  g_answer = FALSE;
  EXPECT_FALSE(qvplat::EndSession());
  EXPECT_EQ(Count(WM_ENDSESSION, FALSE), 2u);
  g_answer = TRUE;
  EXPECT_TRUE(qvplat::EndSession(ENDSESSION_LOGOFF));
  // Still 2 and not 4, as the refused attempt above was recorded with FALSE.
  EXPECT_EQ(Count(WM_ENDSESSION, TRUE), 2u);

  qvplat::SendDisplayChange(32, 1280, 1024);
  EXPECT_EQ(Count(WM_DISPLAYCHANGE, 32), 2u);
}

TEST_F(SystemEventsTest, SessionChangesGoToRegisteredWindowsOnly) {
  // Found by name, as programs that run on systems without it look it up.
  HMODULE wts = LoadLibraryW(u"wtsapi32.dll");
  ASSERT_NE(wts, nullptr);
  auto reg = reinterpret_cast<BOOL(WINAPI*)(HWND, DWORD)>(GetProcAddress(wts, "WTSRegisterSessionNotification"));
  ASSERT_NE(reg, nullptr);
  ASSERT_TRUE(reg(first_, NOTIFY_FOR_THIS_SESSION));
  qvplat::SendSessionChange(WTS_CONSOLE_DISCONNECT);
  // Both windows exist but one registered, so exactly one entry arrives. ASSERT stops the test
  // before seen_[0] is read from an empty vector.
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].msg, static_cast<UINT>(WM_WTSSESSION_CHANGE));
  EXPECT_TRUE(WTSUnRegisterSessionNotification(first_));
  qvplat::SendSessionChange(WTS_CONSOLE_CONNECT);
  // The size stays at 1 because the connect event came after the window was unregistered.
  EXPECT_EQ(seen_.size(), 1u);
  FreeLibrary(wts);

  EXPECT_FALSE(WTSRegisterSessionNotification(reinterpret_cast<HWND>(0x4321), NOTIFY_FOR_THIS_SESSION));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // 7 is neither NOTIFY_FOR_THIS_SESSION (0) nor NOTIFY_FOR_ALL_SESSIONS (1); the window is valid,
  // so the flag is what gets refused.
  EXPECT_FALSE(WTSRegisterSessionNotification(first_, 7));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SystemEventsTest, BroadcastsReachEveryTopLevelWindowWithTheirText) {
  DWORD_PTR result = 99;
  EXPECT_EQ(SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(u"intl"),
                                SMTO_ABORTIFHUNG, 1000, &result),
            1);
  EXPECT_EQ(Count(WM_SETTINGCHANGE, 0), 2u);
  // The ANSI form hands the section name on as UTF-16.
  SendMessageA(HWND_BROADCAST, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>("Ports"));
  // Two windows times two broadcasts. WM_WININICHANGE has the same value as WM_SETTINGCHANGE, so
  // entries 0 and 1 hold the first text and 2 and 3 the second.
  ASSERT_EQ(seen_.size(), 4u);
  EXPECT_EQ(seen_[0].text, u"intl");
  EXPECT_EQ(seen_[3].text, u"Ports");
  // A posted message is handled after the call returns, when the caller's text may be gone, so a
  // message carrying a pointer is refused.
  EXPECT_FALSE(PostMessageA(first_, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("Ports")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
}

// Another process's window hears a broadcast: its text copied over, or its
// values as they are.
TEST_F(SystemEventsTest, BroadcastsReachTheWindowsOfOtherProcesses) {
  constexpr char16_t kChild[] = u"C:\\Program Files\\Quorvel\\child.exe";
  ASSERT_TRUE(qvplat::InstallProgram(kChild, "qvplat_process_child"));
  // The same name yields the same number in other processes, but the child is simply given the
  // number on its command line.
  const UINT custom = RegisterWindowMessageW(u"QvTestBroadcast");
  struct Case {
    const char* how;
    UINT msg;
    WPARAM wp;
    const char16_t* text;  // null: the message carries values only
  };
  const Case cases[] = {
      {"SendMessageTimeoutW", WM_SETTINGCHANGE, 0, u"Printers"},
      {"SendMessageA", WM_WININICHANGE, 0, u"Ports"},
      {"SendMessageW", WM_SETTINGCHANGE, 0x2A, nullptr},
      {"BroadcastSystemMessageW", custom, 42, nullptr},
      {"BroadcastSystemMessageW", WM_DEVMODECHANGE, 0, u"P7410"},
      {"BroadcastSystemMessageW post", custom, 43, nullptr},
  };
  for (const Case& c : cases) {
    // Manual reset, unset at first, and created before the child starts so that the child can find
    // it by name.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"QvListenerReady");
    ASSERT_NE(ready, nullptr);
    // The path has a space and needs its quotes. The third case gives the arguments listen
    // QvListenerReady 26 42 -, since WM_SETTINGCHANGE is 26, 0x2A is 42 and the dash means no
    // text.
    std::u16string line = u"\"" + std::u16string(kChild) + u"\" listen QvListenerReady " +
                          qvplat::FromUtf8(std::to_string(c.msg) + " " + std::to_string(c.wp) + " ") +
                          (c.text ? std::u16string(c.text) : u"-");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // Without this wait the broadcast could go out before the child is listening.
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0) << c.how;
    const std::string how = c.how;
    const LPARAM text = reinterpret_cast<LPARAM>(c.text);
    // Declared outside the branches so the bytes outlive the send; the null test keeps value-only
    // cases away from ToUtf8.
    const std::string ansi = c.text ? qvplat::ToUtf8(c.text) : "";
    if (how == "SendMessageTimeoutW") {
      DWORD_PTR result = 0;
      EXPECT_EQ(SendMessageTimeoutW(HWND_BROADCAST, c.msg, c.wp, text, SMTO_ABORTIFHUNG, 1000, &result), 1);
    } else if (how == "SendMessageA") {
      SendMessageA(HWND_BROADCAST, c.msg, c.wp, reinterpret_cast<LPARAM>(ansi.c_str()));
    } else if (how == "SendMessageW") {
      SendMessageW(HWND_BROADCAST, c.msg, c.wp, 0);
    } else {
      DWORD recipients = BSM_APPLICATIONS;
      // The posted case also reaches this process's windows, whose procedure hands the custom
      // message to DefWindowProcW.
      const DWORD flags = how == "BroadcastSystemMessageW post" ? BSF_POSTMESSAGE : BSF_IGNORECURRENTTASK;
      EXPECT_EQ(BroadcastSystemMessageW(flags, &recipients, c.msg, c.wp, text), 1);
      EXPECT_EQ(recipients, BSM_APPLICATIONS);
    }
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 15000), WAIT_OBJECT_0) << c.how;
    // Starts as a failure, so an exit code that could not be read does not pass for 0.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u) << c.how << " " << c.msg;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The next round creates an event of the same name; a handle kept open would give it this one,
    // already set, and its wait would end at once.
    CloseHandle(ready);
  }
}

TEST_F(SystemEventsTest, BroadcastSystemMessageQueriesAndLeavesOutWhatItIsTold) {
  DWORD recipients = BSM_APPLICATIONS;
  EXPECT_EQ(BroadcastSystemMessageW(BSF_IGNORECURRENTTASK, &recipients, WM_SETTINGCHANGE, 0,
                                    reinterpret_cast<LPARAM>(u"intl")),
            1);
  EXPECT_EQ(Count(WM_SETTINGCHANGE, 0), 0u);  // the caller's own windows are left out
  EXPECT_EQ(BroadcastSystemMessageW(0, nullptr, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(u"intl")), 1);
  EXPECT_EQ(Count(WM_SETTINGCHANGE, 0), 2u);

  // A window that denies a query stops it.
  g_answer = BROADCAST_QUERY_DENY;
  recipients = BSM_ALLCOMPONENTS;
  EXPECT_EQ(BroadcastSystemMessageW(BSF_QUERY, &recipients, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), 0);
  // Just 1: the first denial ends the query, so the second window is not asked.
  EXPECT_EQ(Count(WM_POWERBROADCAST, PBT_APMQUERYSUSPEND), 1u);
  g_answer = TRUE;
  EXPECT_EQ(BroadcastSystemMessageW(BSF_QUERY, nullptr, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), 1);

  // Only drivers asked for: the machine has none to tell.
  recipients = BSM_INSTALLABLEDRIVERS;
  // wParam 1 sets this message apart from the earlier ones sent with 0, so the count below starts
  // from nothing.
  EXPECT_EQ(BroadcastSystemMessageW(0, &recipients, WM_SETTINGCHANGE, 1, 0), 1);
  EXPECT_EQ(recipients, 0u);
  EXPECT_EQ(Count(WM_SETTINGCHANGE, 1), 0u);

  struct Bad {
    DWORD flags;
    LPARAM lp;
    DWORD error;
  };
  // The first row wants an answer from a posted message, which cannot give one.
  const Bad bad[] = {
      {BSF_QUERY | BSF_POSTMESSAGE, 0, ERROR_INVALID_PARAMETER},
      {0x80000000u, 0, ERROR_INVALID_PARAMETER},
      {BSF_POSTMESSAGE, reinterpret_cast<LPARAM>(u"intl"), ERROR_MESSAGE_SYNC_ONLY},  // a posted text
  };
  for (const Bad& b : bad) {
    SetLastError(0);
    // Failure is -1, distinct from the 0 that means a query was denied.
    EXPECT_EQ(BroadcastSystemMessageW(b.flags, nullptr, WM_SETTINGCHANGE, 0, b.lp), -1) << std::hex << b.flags;
    EXPECT_EQ(GetLastError(), b.error);
  }
}

}  // namespace
