// The system's messages to the windows: power events with their answers, the
// end of the session, session changes to registered windows only, broadcasts
// with a time-out and the ANSI forms' texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/system_events.h"
#include "win/wtsapi32.h"
#include "windows.h"

namespace {

struct Seen {
  UINT msg;
  WPARAM wp;
  std::u16string text;
};
std::vector<Seen>* g_seen = nullptr;
LRESULT g_answer = TRUE;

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
  void TearDown() override {
    g_seen = nullptr;
    DestroyWindow(first_);
    DestroyWindow(second_);
    UnregisterClassW(u"QvEventsTest", nullptr);
    FreshMachine::TearDown();
  }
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
  EXPECT_EQ(qvplat::SendPowerEvent(PBT_APMRESUMESUSPEND), TRUE);  // not a question

  // One window refusing keeps the session; every window hears the outcome.
  g_answer = FALSE;
  EXPECT_FALSE(qvplat::EndSession());
  EXPECT_EQ(Count(WM_ENDSESSION, FALSE), 2u);
  g_answer = TRUE;
  EXPECT_TRUE(qvplat::EndSession(ENDSESSION_LOGOFF));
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
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].msg, static_cast<UINT>(WM_WTSSESSION_CHANGE));
  EXPECT_TRUE(WTSUnRegisterSessionNotification(first_));
  qvplat::SendSessionChange(WTS_CONSOLE_CONNECT);
  EXPECT_EQ(seen_.size(), 1u);
  FreeLibrary(wts);

  EXPECT_FALSE(WTSRegisterSessionNotification(reinterpret_cast<HWND>(0x4321), NOTIFY_FOR_THIS_SESSION));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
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
  ASSERT_EQ(seen_.size(), 4u);
  EXPECT_EQ(seen_[0].text, u"intl");
  EXPECT_EQ(seen_[3].text, u"Ports");
  EXPECT_FALSE(PostMessageA(first_, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("Ports")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
}

}  // namespace
