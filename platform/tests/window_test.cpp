// Windows and messages: creation and destruction in Windows' order, the
// queries, subclassing, queues within and across threads and processes,
// and the errors of handles that name no window.
#include <gtest/gtest.h>

#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/hooks.h"
#include "windows.h"

// Checks this platform's implementation of the Windows window and message calls by making real
// windows and comparing what the calls return. The window procedures and hooks here record what
// reaches them: Logging and CreationHook append to the vector g_log points at, the others set
// globals, and the tests compare the record afterwards. g_log points at a local of the running
// test, so the fixture clears it before it destroys windows. Tests across threads use events,
// joins and message loops to fix the order of steps. Tests across processes start a helper program
// from the test binary's own directory and read its result from its exit status.
extern char** environ;

namespace {

// Messages a window procedure saw, by name where the test cares.
std::vector<std::string>* g_log = nullptr;

// A null name makes Logging skip the message. The tests compare whole logs, so adding a case here
// lengthens the lists they must expect.
const char* Name(UINT m) {
  switch (m) {
    case WM_GETMINMAXINFO: return "GETMINMAXINFO";
    case WM_NCCREATE: return "NCCREATE";
    case WM_NCCALCSIZE: return "NCCALCSIZE";
    case WM_CREATE: return "CREATE";
    case WM_SIZE: return "SIZE";
    case WM_MOVE: return "MOVE";
    case WM_SHOWWINDOW: return "SHOWWINDOW";
    case WM_WINDOWPOSCHANGING: return "POSCHANGING";
    case WM_WINDOWPOSCHANGED: return "POSCHANGED";
    case WM_PARENTNOTIFY: return "PARENTNOTIFY";
    case WM_DESTROY: return "DESTROY";
    case WM_NCDESTROY: return "NCDESTROY";
    case WM_MOUSELEAVE: return "MOUSELEAVE";
    case WM_MOUSEHOVER: return "MOUSEHOVER";
    default: return nullptr;
  }
}

LRESULT CALLBACK Logging(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (g_log && Name(msg)) {
    // The title is cut to 31 characters and a terminator, so windows a test wants to tell apart
    // must differ within that length.
    char16_t title[32] = {};
    // InternalGetWindowText reads the stored text without sending WM_GETTEXT, so taking a log
    // entry puts no further message through the procedure being logged.
    InternalGetWindowText(hwnd, title, 32);
    g_log->push_back(qvplat::ToUtf8(title) + ":" + Name(msg));
    // The low and high words of lParam are signed client coordinates, so a hover at (11, 11) over
    // the window "a" is logged as "a:MOUSEHOVER 11,11".
    if (msg == WM_MOUSEHOVER) g_log->back() += " " + std::to_string(GET_X_LPARAM(lp)) + "," + std::to_string(GET_Y_LPARAM(lp));
  }
  // A logged message still gets its default handling. Creation depends on it: a zero answer to
  // WM_NCCREATE would make CreateWindowExW fail.
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Gives a test its own machine and the logging class, and clears away the top-level windows
// recorded in made_. A test that calls CreateWindowExW itself must push the window there, destroy
// it, or leave it to a parent that is destroyed.
class WindowTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Logging;
    wc.lpszClassName = u"QvLogging";
    RegisterClassExW(&wc);  // the class outlives the machine; registering twice fails harmlessly
  }
  void TearDown() override {
    // The test body has returned by now and its log vector is gone. The destruction below sends
    // WM_DESTROY to Logging, which would otherwise write into that dead vector.
    g_log = nullptr;
    // IsWindow passes over windows the test destroyed itself and those that went with their owner
    // earlier in this loop. The base class is torn down last, while no window of the list is left
    // standing.
    for (HWND w : made_)
      if (IsWindow(w)) DestroyWindow(w);
    FreshMachine::TearDown();
  }
  // Only windows without a parent are recorded, since a child is destroyed along with its parent.
  // A failure is reported but does not stop the test, so the caller may get null back.
  HWND Make(const char16_t* cls, const char16_t* title, HWND parent = nullptr, HINSTANCE instance = nullptr) {
    HWND w = qvtest::MakeWindow(cls, title, parent, instance);
    EXPECT_NE(w, nullptr);
    if (w && !parent) made_.push_back(w);
    return w;
  }
  std::vector<HWND> made_;
};

std::u16string Title(HWND w, int capacity = 260) {
  // Filling with '#' makes a returned length that goes past the copied text show up in the
  // comparison. One unit is kept even for a capacity of zero or less, so data() points at real
  // storage.
  std::u16string buffer(static_cast<size_t>(capacity > 0 ? capacity : 1), u'#');
  // The result is cut by the returned count and not at the terminator, so one comparison checks
  // both the text and the count. With capacity 9 a long title gives 8 characters.
  int n = GetWindowTextW(w, buffer.data(), capacity);
  return buffer.substr(0, static_cast<size_t>(n));
}

TEST_F(WindowTest, CreationAndDestructionSendTheirMessagesInWindowsOrder) {
  std::vector<std::string> log;
  g_log = &log;
  HWND top = CreateWindowExW(0, u"QvLogging", u"top", WS_POPUP | WS_CAPTION, 10, 10, 200, 150, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  // The popup is made without WS_VISIBLE, so its list ends at MOVE. The child further down is made
  // visible and goes on to SHOWWINDOW and the two position messages.
  EXPECT_EQ(log, (std::vector<std::string>{"top:GETMINMAXINFO", "top:NCCREATE", "top:NCCALCSIZE", "top:CREATE", "top:SIZE",
                                           "top:MOVE"}));
  log.clear();
  // For a WS_CHILD window the menu argument carries the child's identifier, here 7, and no menu.
  HWND child = CreateWindowExW(0, u"QvLogging", u"child", WS_CHILD | WS_VISIBLE, 5, 5, 50, 20, top,
                               reinterpret_cast<HMENU>(7), nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  // PARENTNOTIFY goes to the parent's procedure, which is why that one entry bears the title
  // "top". It comes after the child's own creation messages and before the child is shown.
  EXPECT_EQ(log, (std::vector<std::string>{"child:NCCREATE", "child:NCCALCSIZE", "child:CREATE", "child:SIZE", "child:MOVE",
                                           "top:PARENTNOTIFY", "child:SHOWWINDOW", "child:POSCHANGING", "child:POSCHANGED"}));
  // The client area is what the frame leaves: a caption of 19 pixels below a 1-pixel border... none here,
  // WS_CAPTION brings the dialog frame of 3 pixels.
  RECT c;
  ASSERT_TRUE(GetClientRect(top, &c));
  // The frame takes 3 pixels on either side, 200 - 6 = 194. Downwards the caption goes too, 150 -
  // 6 - 19 = 125.
  EXPECT_EQ(c.right, 200 - 2 * 3);
  EXPECT_EQ(c.bottom, 150 - 2 * 3 - 19);
  // The child has no border, so its client origin is its own corner: 10 + 3 + 5 = 18 across and 10
  // + 3 + 19 + 5 = 37 down on the screen.
  POINT p{0, 0};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 10 + 3 + 5);
  EXPECT_EQ(p.y, 10 + 3 + 19 + 5);
  log.clear();
  ASSERT_TRUE(DestroyWindow(top));
  // DESTROY runs from the parent down and NCDESTROY from the child up, so a parent handling
  // WM_DESTROY still has its children and has lost them by WM_NCDESTROY.
  EXPECT_EQ(log, (std::vector<std::string>{"top:DESTROY", "child:DESTROY", "child:NCDESTROY", "top:NCDESTROY"}));
  EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowTest, QueriesAnswerForTheTree) {
  auto* module = reinterpret_cast<HINSTANCE>(0x1234);
  HWND top = Make(u"#32770", u"Printing Preferences", nullptr, module);
  HWND child = Make(u"Button", u"OK", top);
  // The window is given the child as its parent, but as a popup it gets an owner instead. A child
  // cannot own, so the search climbs to the child's top-level window.
  HWND owned = CreateWindowExW(0, u"QvLogging", u"owned", WS_POPUP, 0, 0, 10, 10, child, nullptr, nullptr, nullptr);
  made_.push_back(owned);
  ASSERT_TRUE(top && child && owned);
  EXPECT_EQ(GetParent(child), top);
  // GetParent returns null both for a top-level window and for a failure. Only the last error
  // tells them apart, so it is cleared first.
  SetLastError(0);
  EXPECT_EQ(GetParent(top), nullptr);
  EXPECT_EQ(GetLastError(), 0u);  // a top-level window is no error
  EXPECT_EQ(GetParent(owned), top) << "the owner of a popup is the top-level window of the one given";
  EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
  EXPECT_EQ(GetAncestor(child, GA_ROOT), top);
  EXPECT_EQ(GetAncestor(owned, GA_ROOTOWNER), top);
  EXPECT_TRUE(IsChild(top, child));

  EXPECT_EQ(Title(top), u"Printing Preferences");
  EXPECT_EQ(GetWindowTextLengthW(top), 20);
  EXPECT_EQ(Title(top, 9), u"Printing");  // cut to capacity - 1, terminated
  ASSERT_TRUE(SetWindowTextW(top, u"Printing Defaults"));
  EXPECT_EQ(Title(top), u"Printing Defaults");
  char16_t cls[8] = {};
  EXPECT_EQ(GetClassNameW(top, cls, 8), 6);
  EXPECT_EQ(std::u16string(cls), u"#32770");
  // A capacity of 4 leaves room for 3 characters and the terminator, so "Button" comes back as
  // "But".
  EXPECT_EQ(GetClassNameW(child, cls, 4), 3);
  EXPECT_EQ(std::u16string(cls), u"But");

  EXPECT_EQ(GetWindowLongPtrW(top, GWLP_HINSTANCE), reinterpret_cast<LONG_PTR>(module));
  EXPECT_EQ(GetWindowLongPtrW(child, GWL_STYLE) & WS_CHILD, WS_CHILD);
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(top, 12345), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  EXPECT_EQ(FindWindowW(nullptr, u"Printing Defaults"), top);
  // The class was given as "Button" when the window was made and is sought as "button": class
  // names match without regard to case.
  EXPECT_EQ(FindWindowExW(top, nullptr, u"button", nullptr), child);
  // The point over a disabled child is its parent's.
  ShowWindow(top, SW_SHOW);
  ShowWindow(child, SW_SHOW);
  RECT button;
  GetWindowRect(child, &button);
  const POINT middle{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
  EXPECT_EQ(WindowFromPoint(middle), child);
  EnableWindow(child, FALSE);
  EXPECT_EQ(WindowFromPoint(middle), top);
  EnableWindow(child, TRUE);

  DWORD process = 0, thread = GetWindowThreadProcessId(top, &process);
  EXPECT_NE(thread, 0u);
  EXPECT_EQ(process, GetCurrentProcessId());
  DWORD other = 0;
  HWND left = nullptr;
  // MakeWindow is called directly because Make would touch made_ from this second thread, and the
  // window is gone before the join returns anyway.
  std::thread([&] {
    left = qvtest::MakeWindow(u"Static", u"");
    other = GetWindowThreadProcessId(left, nullptr);
  }).join();
  EXPECT_NE(other, thread);
  EXPECT_FALSE(IsWindow(left)) << "a thread's windows end with it";
}

// A window's last active pop-up is the uppermost shown window it owns, also
// through another owned one: a message over a settings dialog over the main
// window, the settings disabled while the message runs.
TEST_F(WindowTest, TheLastActivePopUpFollowsTheChainOfOwners) {
  // The windows form a chain of owners: main owns settings, settings owns message. The answer for
  // main must therefore go two steps, to message, while message with no pop-up of its own answers
  // with itself.
  HWND main = Make(u"QvLogging", u"main");
  ShowWindow(main, SW_SHOW);
  EXPECT_EQ(GetLastActivePopup(main), main);
  HWND settings = CreateWindowExW(0, u"QvLogging", u"settings", WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 40, 200, 150, main,
                                  nullptr, nullptr, nullptr);
  made_.push_back(settings);
  EnableWindow(main, FALSE);
  EXPECT_EQ(GetLastActivePopup(main), settings);
  HWND message = CreateWindowExW(0, u"QvLogging", u"message", WS_POPUP | WS_CAPTION | WS_VISIBLE, 60, 60, 120, 80,
                                 settings, nullptr, nullptr, nullptr);
  made_.push_back(message);
  EnableWindow(settings, FALSE);
  EXPECT_EQ(GetLastActivePopup(main), message);
  EXPECT_EQ(GetLastActivePopup(settings), message);
  EXPECT_EQ(GetLastActivePopup(message), message);
  // A press on the main window, clear of the other two, brings the message
  // forward: it is the one that takes the user's answer.
  SetWindowPos(main, nullptr, 0, 0, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
  // Settings is made active first so that message being active at the end can only come from the
  // press.
  SetActiveWindow(settings);
  qvplat::SendPointerInput({350, 250}, qvplat::PointerAction::kPress);
  qvplat::SendPointerInput({350, 250}, qvplat::PointerAction::kRelease);
  qvtest::ui::Pump();
  EXPECT_EQ(GetActiveWindow(), message);
  ShowWindow(message, SW_HIDE);
  EnableWindow(settings, TRUE);
  EXPECT_EQ(GetLastActivePopup(main), settings) << "a hidden one is passed over";
}

TEST_F(WindowTest, GeometryZOrderAndEnumerationFollowSetWindowPos) {
  // The classic frames around a client area.
  const struct {
    DWORD style, exStyle;
    RECT expected;  // the insets: left, top, right, bottom
  } frames[] = {{WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME, {3, 22, 3, 3}},
                {WS_OVERLAPPEDWINDOW, 0, {4, 23, 4, 4}},
                {WS_CHILD | WS_BORDER, 0, {1, 1, 1, 1}},
                {WS_CHILD, WS_EX_CLIENTEDGE, {2, 2, 2, 2}},
                {WS_POPUP, 0, {0, 0, 0, 0}}};
  // The top inset is the frame plus the 19 pixel caption: 3 + 19 = 22 for the first row and 4 + 19
  // = 23 for the second. The first rectangle thus grows from {100, 100, 200, 200} to {97, 78, 203,
  // 203}. The style printed on failure names the row.
  for (const auto& f : frames) {
    RECT r{100, 100, 200, 200};
    ASSERT_TRUE(AdjustWindowRectEx(&r, f.style, FALSE, f.exStyle));
    EXPECT_EQ(100 - r.left, f.expected.left) << f.style;
    EXPECT_EQ(100 - r.top, f.expected.top) << f.style;
    EXPECT_EQ(r.right - 200, f.expected.right) << f.style;
    EXPECT_EQ(r.bottom - 200, f.expected.bottom) << f.style;
  }
  HWND top = Make(u"QvLogging", u"top");
  ShowWindow(top, SW_SHOW);
  HWND a = Make(u"QvLogging", u"a", top), b = Make(u"QvLogging", u"b", top);
  HWND inner = Make(u"QvLogging", u"inner", a);
  EXPECT_TRUE(IsWindowVisible(inner));
  EXPECT_EQ(GetWindow(top, GW_CHILD), a) << "children in the order made, the first on top";
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  // With SWP_NOMOVE and SWP_NOSIZE the four zeros are ignored and only the order changes. The
  // calls that follow pass SWP_NOZORDER instead, so b stays on top while it moves and a is
  // resized.
  ASSERT_TRUE(SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetWindow(top, GW_CHILD), b);
  ASSERT_TRUE(SetWindowPos(b, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  ASSERT_TRUE(SetWindowPos(a, nullptr, 0, 0, 50, 60, SWP_NOMOVE | SWP_NOZORDER | SWP_HIDEWINDOW));
  EXPECT_FALSE(IsWindowVisible(a));
  EXPECT_FALSE(IsWindowVisible(inner)) << "hidden with its parent";
  RECT r;
  GetClientRect(a, &r);
  EXPECT_EQ(r.right, 50);
  EXPECT_EQ(r.bottom, 60);
  POINT p{5, 5};
  // The result packs the shift between the two client areas, x in the low word and y in the high
  // one. With b 40 right of a and 30 below it, (5, 5) in b becomes (45, 35) in a.
  EXPECT_EQ(MapWindowPoints(b, a, &p, 1), MAKELONG(40, 30));
  EXPECT_EQ(p.x, 45);
  EXPECT_EQ(p.y, 35);
  std::vector<HWND> seen;
  // A lambda used as a C callback cannot capture, so the vector travels through the LPARAM.
  EnumChildWindows(top, [](HWND h, LPARAM lp) -> BOOL {
    reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&seen));
  // b comes before a because a was sent to the bottom above. Hidden windows are listed as well: a
  // and inner are not visible at this point.
  EXPECT_EQ(seen, (std::vector<HWND>{b, a, inner})) << "every descendant, each after its parent";
  int calls = 0;
  // The first call counts to 1, which is below 2 and lets the walk go on. The second counts to 2
  // and returns FALSE, so the third descendant is not visited.
  EXPECT_FALSE(EnumChildWindows(top, [](HWND, LPARAM lp) -> BOOL { return ++*reinterpret_cast<int*>(lp) < 2; },
                                reinterpret_cast<LPARAM>(&calls)));
  EXPECT_EQ(calls, 2) << "FALSE stops the enumeration";
  ShowWindow(a, SW_SHOW);
  // Inner was not shown again itself. It kept its own visible style while a was hidden, and its
  // visibility is worked out from the windows above it.
  EXPECT_TRUE(IsWindowVisible(inner));
  // EnableWindow returns whether the window was disabled before the call, so FALSE here means it
  // had been enabled.
  EXPECT_TRUE(EnableWindow(a, FALSE) == FALSE);
  EXPECT_FALSE(IsWindowEnabled(a));
  SetFocus(inner);
  EXPECT_NE(GetFocus(), inner) << "no focus under a disabled parent";
}

// Refuses every change of place or size by the flags of WM_WINDOWPOSCHANGING.
LRESULT CALLBACK Anchored(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // lParam points at the WINDOWPOS that SetWindowPos reads back once this message is answered.
  // Bits are only added, so a request to show or hide in the same call goes through.
  if (msg == WM_WINDOWPOSCHANGING) reinterpret_cast<WINDOWPOS*>(lp)->flags |= SWP_NOMOVE | SWP_NOSIZE;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Another thread's move, resize and show of a window are carried out on the
// window's own thread, which may be painting into the surface a resize
// replaces: the worker waits until that thread has taken them.
DWORD g_procThread = 0;
LRESULT CALLBACK RecordsItsThread(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_WINDOWPOSCHANGED || msg == WM_SHOWWINDOW) g_procThread = GetCurrentThreadId();
  return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST_F(WindowTest, AnotherThreadsMoveAndShowRunOnTheWindowsThread) {
  HWND top = Make(u"QvLogging", u"Owner");
  // The new procedure passes messages straight to DefWindowProcW, so Logging no longer runs for
  // this window. It must be in place before the worker starts.
  SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordsItsThread));
  std::atomic<bool> done{false};
  // Both results start as the opposite of what is expected, so a call that did not run cannot pass
  // for one that did.
  BOOL moved = FALSE;
  BOOL wasVisible = TRUE;
  std::thread worker([&] {
    moved = SetWindowPos(top, nullptr, 10, 20, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    wasVisible = ShowWindow(top, SW_SHOWNA);
    done = true;
  });
  // This thread has to keep pumping while the worker runs. SetWindowPos on the worker waits for
  // the window's thread, so joining at once would leave the two waiting for one another.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < until) qvtest::ui::Pump();
  worker.join();
  EXPECT_TRUE(moved);
  // ShowWindow returns whether the window was visible before, not whether the call worked.
  EXPECT_FALSE(wasVisible);
  EXPECT_EQ(g_procThread, GetCurrentThreadId()) << "the changes ran on the window's own thread";
  RECT r{};
  GetWindowRect(top, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_TRUE(IsWindowVisible(top));
}

TEST_F(WindowTest, AWindowRefusingAMoveByTheFlagsKeepsItsPlaceAndStillShows) {
  HWND top = Make(u"QvLogging", u"top");
  ShowWindow(top, SW_SHOW);
  HWND w = Make(u"QvLogging", u"anchored", top);
  // The place and size are fixed before the refusing procedure is installed, since afterwards they
  // could not be set. The window is hidden here so that the later SWP_SHOWWINDOW has an effect to
  // check.
  ASSERT_TRUE(SetWindowPos(w, nullptr, 10, 20, 30, 40, SWP_NOZORDER | SWP_HIDEWINDOW));
  SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Anchored));
  // The call asks for (300, 300) and 99 by 99. Anchored adds the two flags, so the old 30 by 40 at
  // (10, 20) must remain, and the call still reports success.
  ASSERT_TRUE(SetWindowPos(w, nullptr, 300, 300, 99, 99, SWP_NOZORDER | SWP_SHOWWINDOW));
  RECT r;
  GetWindowRect(w, &r);
  // A RECT is laid out as two POINTs, so a count of 2 maps both corners. The null source means
  // screen coordinates, which is what GetWindowRect returns.
  MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right - r.left, 30);
  EXPECT_EQ(r.bottom - r.top, 40);
  EXPECT_TRUE(IsWindowVisible(w)) << "the flags it left alone still act";
}

LRESULT CALLBACK Upper(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The procedure to chain to is kept as a property of the window and not in a global, so the one
  // function could serve windows with different old procedures.
  auto old = reinterpret_cast<WNDPROC>(GetPropW(hwnd, u"old"));
  if (msg == WM_SETTEXT) {
    std::u16string t = qvplat::ToUpper(reinterpret_cast<LPCWSTR>(lp));
    // The changed text lives in t, which lasts until the old procedure has returned. Only the
    // pointer is passed on, so t must not go out of scope sooner.
    return CallWindowProcW(old, hwnd, msg, wp, reinterpret_cast<LPARAM>(t.c_str()));
  }
  return CallWindowProcW(old, hwnd, msg, wp, lp);
}

TEST_F(WindowTest, SubclassingReplacesTheProcedureAndChainsToTheOldOne) {
  HWND w = Make(u"QvLogging", u"x");
  auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Upper)));
  EXPECT_EQ(old, Logging);
  ASSERT_TRUE(SetPropW(w, u"old", reinterpret_cast<HANDLE>(old)));
  SetWindowTextW(w, u"settings");
  EXPECT_EQ(Title(w), u"SETTINGS");
  EXPECT_EQ(GetPropW(w, u"OLD"), reinterpret_cast<HANDLE>(old)) << "property names compare without case";
  EXPECT_EQ(RemovePropW(w, u"old"), reinterpret_cast<HANDLE>(old));
  EXPECT_EQ(GetPropW(w, u"old"), nullptr);
}

// The creation hook of the thread: logs each window it is shown and refuses
// the one titled "refused".
LRESULT CALLBACK CreationHook(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_CREATEWND) {
    // For HCBT_CREATEWND wp is the new window's handle and lp leads to the arguments of the
    // creation call. A nonzero return cancels the creation, which is why the refusal returns
    // without calling the next hook.
    auto* cbt = reinterpret_cast<CBT_CREATEWNDW*>(lp);
    const std::string title = qvplat::ToUtf8(cbt->lpcs->lpszName);
    if (g_log) g_log->push_back(title + ":HOOK " + (IsWindow(reinterpret_cast<HWND>(wp)) ? "window" : "none"));
    if (title == "refused") return 1;
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

TEST_F(WindowTest, TheCreationHookSeesEachWindowBeforeItsFirstMessageAndMayRefuseIt) {
  std::vector<std::string> log;
  g_log = &log;
  HHOOK hook = SetWindowsHookExW(WH_CBT, CreationHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  HWND top = Make(u"QvLogging", u"top");
  // An assertion that stops the test is needed here, because the two lines below index into the
  // log.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "top:HOOK window") << "the hook comes first, with the window made";
  EXPECT_EQ(log[1], "top:GETMINMAXINFO");
  log.clear();
  EXPECT_EQ(CreateWindowExW(0, u"QvLogging", u"refused", WS_CHILD, 0, 0, 5, 5, top, nullptr, nullptr, nullptr), nullptr);
  // The refused window gets NCDESTROY but neither NCCREATE nor DESTROY: it existed when the hook
  // saw it, yet its creation had not begun as far as its procedure knows.
  EXPECT_EQ(log, (std::vector<std::string>{"refused:HOOK window", "refused:NCDESTROY"}));
  EXPECT_EQ(GetWindow(top, GW_CHILD), nullptr) << "a refused window is gone";

  ASSERT_TRUE(UnhookWindowsHookEx(hook));
  EXPECT_FALSE(UnhookWindowsHookEx(hook));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_HANDLE));
  log.clear();
  // The same title is used again to show that the refusal came from the hook and from nothing in
  // the class or the arguments.
  EXPECT_NE(CreateWindowExW(0, u"QvLogging", u"refused", WS_CHILD, 0, 0, 5, 5, top, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(log.front(), "refused:NCCREATE") << "unhooked, nothing refuses it";

  // Only the creation hook of the caller's own thread is kept.
  EXPECT_EQ(SetWindowsHookExW(2 /* keyboard */, CreationHook, nullptr, GetCurrentThreadId()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_FILTER));
  // Thread 0 would ask for a hook on the threads of the whole desktop, which is refused like the
  // unknown kind above.
  EXPECT_EQ(SetWindowsHookExW(WH_CBT, CreationHook, nullptr, 0), nullptr);
}

// Another thread's message hook: each message its queue hands out, before
// the loop sees it; WM_APP + 1 is swallowed.
std::atomic<int> g_hooked{0};
// 99 is neither PM_NOREMOVE nor PM_REMOVE, so a hook that did not run cannot pass the check on
// wParam.
std::atomic<WPARAM> g_hookedRemove{99};
LRESULT CALLBACK SwallowingHook(int code, WPARAM wp, LPARAM lp) {
  auto* m = reinterpret_cast<MSG*>(lp);
  // Messages below WM_APP, WM_QUIT among them, pass uncounted and unchanged, so the count depends
  // only on what the test posts.
  if (code == HC_ACTION && m->message >= WM_APP) {
    ++g_hooked;
    g_hookedRemove = wp;
    // The hook writes into the very MSG the loop is about to receive. The message is not removed:
    // the loop still gets it, as WM_NULL.
    if (m->message == WM_APP + 1) m->message = WM_NULL;
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

TEST_F(WindowTest, AMessageHookOfAnotherThreadSeesAndMayChangeWhatItsQueueHandsOut) {
  std::vector<UINT> seen;
  DWORD thread = 0;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr), hooked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread t([&] {
    thread = GetCurrentThreadId();
    MSG m;
    // Posting to a thread fails until it has a message queue. This peek creates the queue and
    // takes nothing out of it.
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before the hook is set
    SetEvent(ready);
    // The loop may start only when the hook stands and the three messages are posted. Otherwise it
    // could take a message before the hook could see it.
    WaitForSingleObject(hooked, 5000);
    while (GetMessageW(&m, nullptr, 0, 0) > 0)
      if (m.message != WM_NULL) seen.push_back(m.message);
  });
  ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
  HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, SwallowingHook, nullptr, thread);
  ASSERT_NE(hook, nullptr);
  PostThreadMessageW(thread, WM_APP + 1, 0, 0);
  PostThreadMessageW(thread, WM_APP + 2, 0, 0);
  // GetMessageW returns 0 for WM_QUIT, which ends the loop after the other two. The first arrives
  // as WM_NULL and is skipped, so only WM_APP + 2 is recorded, although the hook counted both.
  PostThreadMessageW(thread, WM_QUIT, 0, 0);
  SetEvent(hooked);
  t.join();
  EXPECT_EQ(seen, std::vector<UINT>{WM_APP + 2});
  EXPECT_EQ(g_hooked.load(), 2);
  EXPECT_EQ(g_hookedRemove.load(), static_cast<WPARAM>(PM_REMOVE));
  ASSERT_TRUE(UnhookWindowsHookEx(hook));
  // This thread's own queue has no hook: nothing is swallowed here.
  PostThreadMessageW(GetCurrentThreadId(), WM_APP + 1, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_APP + 1));
  EXPECT_EQ(SetWindowsHookExW(WH_GETMESSAGE, SwallowingHook, nullptr, 0), nullptr) << "no desktop-wide hook";
  CloseHandle(ready);
  CloseHandle(hooked);
}

TEST_F(WindowTest, SendsReachAnotherThreadsWindowAndPostsWaitInItsQueue) {
  HWND remote = nullptr;
  DWORD remoteThread = 0;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread t([&] {
    remote = qvtest::MakeWindow(u"QvLogging", u"remote");
    remoteThread = GetCurrentThreadId();
    // The event is set after both variables are written, so the waiting thread reads them
    // complete.
    SetEvent(ready);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    DestroyWindow(remote);
  });
  ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
  // A send runs in the window's thread, and the sender gets the answer.
  EXPECT_EQ(SendMessageW(remote, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"changed")), TRUE);
  EXPECT_EQ(Title(remote), u"changed");
  SetLastError(0);
  EXPECT_FALSE(DestroyWindow(remote));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "only its own thread destroys a window";
  ASSERT_TRUE(PostThreadMessageW(remoteThread, WM_QUIT, 0, 0));
  t.join();
  CloseHandle(ready);
  // This thread's queue: posted messages in order, WM_QUIT after them, timers.
  HWND w = Make(u"QvLogging", u"local");
  // The wParam values 1, 2 and 5 tell the three apart: two posts in order, then the exit code
  // given to PostQuitMessage, for which GetMessageW returns FALSE.
  PostMessageW(w, WM_APP, 1, 0);
  PostMessageW(w, WM_APP, 2, 0);
  PostQuitMessage(5);
  MSG m;
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.wParam, 1u);
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.wParam, 2u);
  EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.wParam, 5u);
  // With a window given, SetTimer returns the caller's own identifier. GetMessageW then blocks
  // until the 10 milliseconds have passed, as the queue is otherwise empty.
  ASSERT_EQ(SetTimer(w, 9, 10, nullptr), 9u);
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(m.wParam, 9u);
  EXPECT_TRUE(KillTimer(w, 9));
  EXPECT_FALSE(KillTimer(w, 9));
  EXPECT_EQ(RegisterWindowMessageW(u"QvPing"), RegisterWindowMessageW(u"qvping"));
  // Registered message numbers start at 0xC000, above the WM_USER and WM_APP ranges. Names that
  // differ only in case share one number.
  EXPECT_GE(RegisterWindowMessageW(u"QvPing"), 0xC000u);
}

LRESULT CALLBACK DoublingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The answer is odd and so cannot be mistaken for the zero of a send that failed: 0 gives 1, and
  // 99 gives 199.
  if (msg == WM_APP + 2) return static_cast<LRESULT>(2 * wp + 1);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A thread made only to send one message has no queue until it sends; a
// window thread that answers at once must still find where the answer goes.
TEST_F(WindowTest, AThreadMadeToSendOneMessageGetsItsAnswer) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DoublingProc;
  wc.lpszClassName = u"QvDoubling";
  ASSERT_TRUE(RegisterClassExW(&wc));
  HWND w = CreateWindowExW(0, u"QvDoubling", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  int unanswered = 0;
  // Whether the answer overtakes the setting up of the sender's queue depends on timing, so a
  // single try would prove little. A new thread is made in every round because a used one already
  // has its queue.
  for (int i = 0; i < 100; ++i) {
    std::atomic<bool> done{false};
    DWORD_PTR answer = 0;
    BOOL sent = FALSE;
    std::thread sender([&] {
      // The limit of 2 seconds turns a lost answer into a counted failure and keeps the sender
      // from waiting for ever.
      sent = SendMessageTimeoutW(w, WM_APP + 2, static_cast<WPARAM>(i), 0, SMTO_NORMAL, 2000, &answer) != 0;
      done = true;
    });
    MSG m;
    while (!done) {
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    sender.join();
    if (!sent || answer != static_cast<DWORD_PTR>(2 * i + 1)) ++unanswered;
  }
  EXPECT_EQ(unanswered, 0);
  // The window is not in made_, so the test has to destroy it.
  DestroyWindow(w);
}

TEST_F(WindowTest, AnotherProcessesTopLevelWindowIsFoundAndTakesPostedMessages) {
  // The event has a name so that the helper can open it. The same name is passed as its last
  // argument below.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"Window.Ready");
  std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qvplat_sync_child").string();
  std::vector<std::string> args{program, "window", "QvRemoteClass", "Remote Status", "Window.Ready"};
  std::vector<char*> argv;
  // argv holds pointers into the strings of args, so args must not change until the spawn is done.
  // The closing null marks the end of the list.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // The helper signals from its own process. Looking for its window before that could fail merely
  // because the helper was still starting.
  ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
  HWND remote = FindWindowW(u"QvRemoteClass", u"Remote Status");
  ASSERT_NE(remote, nullptr);
  EXPECT_TRUE(IsWindow(remote));
  EXPECT_EQ(Title(remote), u"Remote Status");
  DWORD owner = 0;
  EXPECT_NE(GetWindowThreadProcessId(remote, &owner), 0u);
  EXPECT_EQ(owner, static_cast<DWORD>(pid));
  RECT r;
  ASSERT_TRUE(GetWindowRect(remote, &r));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 220);
  // Calls that would reach into the other process are refused (a message
  // with a pointer Windows does not carry; WM_SETTEXT's text is carried).
  SetLastError(0);
  MINMAXINFO mmi{};
  EXPECT_EQ(SendMessageW(remote, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi)), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DestroyWindow(remote));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A window procedure is an address, which has meaning only in the process that holds the code.
  EXPECT_EQ(SetWindowLongPtrW(remote, GWLP_WNDPROC, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Values cross as they are, and the answer comes back.
  EXPECT_EQ(SendMessageW(remote, WM_APP + 2, 20, 0), 41);
  DWORD_PTR answer = 0;
  EXPECT_TRUE(SendMessageTimeoutW(remote, WM_APP + 2, 3, 0, SMTO_NORMAL, 5000, &answer));
  EXPECT_EQ(answer, 7u);
  // Its process brings it to the front, and knows its pop-up.
  EXPECT_EQ(SendMessageW(remote, WM_APP + 3, 0, 0), 0) << "the window made after it is in front";
  // The same question is asked before and after this call, so the change from 0 to 1 shows that
  // the call had its effect in the other process.
  EXPECT_TRUE(SetForegroundWindow(remote));
  EXPECT_EQ(SendMessageW(remote, WM_APP + 3, 0, 0), 1);
  EXPECT_EQ(GetLastActivePopup(remote), remote);
  // The answer is itself a window handle, which must stay valid across processes. The last active
  // pop-up was the window itself just before, and must now be this one.
  const HWND popup = reinterpret_cast<HWND>(SendMessageW(remote, WM_APP + 4, 0, 0));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(GetLastActivePopup(remote), popup);
  // The posted 42 comes back as the helper's exit status, which proves that the post arrived with
  // its value. waitpid also makes sure the process has ended before its window is asked for again.
  ASSERT_TRUE(PostMessageW(remote, WM_APP + 1, 42, 0));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
  // Its window went with it.
  EXPECT_FALSE(IsWindow(remote));
  EXPECT_EQ(FindWindowW(u"QvRemoteClass", nullptr), nullptr);
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(remote, WM_APP + 1, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  CloseHandle(ready);
}

// Only the machine's user's processes reach its windows: a message another
// user posts is dropped.
TEST_F(WindowTest, AnotherUsersPostIsDropped) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to post as another user";
  HWND w = Make(u"QvLogging", u"posted to");
  std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qvplat_sync_child").string();
  char handle[32];
  // A command line carries only text, so the handle is passed as hexadecimal digits. 64 bits need
  // 16 of them, well within the buffer.
  std::snprintf(handle, sizeof handle, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w)));
  std::vector<std::string> args{program, "post-as-other", handle};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The first that comes is the one the machine's user sent.
  ASSERT_EQ(SetTimer(w, 1, 10000, nullptr), 1u);
  MSG m{};
  while (GetMessageW(&m, w, 0, 0) > 0 && m.message != WM_APP + 5 && m.message != WM_TIMER) DispatchMessageW(&m);
  KillTimer(w, 1);
  ASSERT_EQ(m.message, static_cast<UINT>(WM_APP + 5)) << "nothing came";
  EXPECT_EQ(m.wParam, 2u);
}

// A window procedure is told which process a message came from: the one
// that posted or sent it across, its own process for its own.
TEST_F(WindowTest, AWindowIsToldTheProcessAMessageCameFrom) {
  // The procedure below is a lambda turned into a function pointer and cannot capture, so the list
  // is static. It is cleared because it would otherwise keep entries when the test runs again in
  // one process.
  static std::vector<std::pair<UINT, DWORD>> heard;
  heard.clear();
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m >= WM_APP + 6 && m <= WM_APP + 8) {
      heard.emplace_back(m, qvplat::MessageSenderProcessId());
      // A message the procedure sends itself meanwhile is its own process's.
      if (m == WM_APP + 7) SendMessageW(h, WM_APP + 8, 0, 0);
      return m == WM_APP + 7 ? 5 : 0;
    }
    return DefWindowProcW(h, m, wp, lp);
  };
  wc.lpszClassName = u"QvSenderClass";
  ASSERT_TRUE(RegisterClassW(&wc));
  HWND w = CreateWindowExW(0, u"QvSenderClass", u"told", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  made_.push_back(w);
  std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qvplat_sync_child").string();
  char handle[32];
  std::snprintf(handle, sizeof handle, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w)));
  std::vector<std::string> args{program, "post-and-send", handle};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  // The helper's send is answered only while this thread pumps, so a blocking waitpid would hang
  // them both. The loop allows at least 10 seconds. If it runs out, status is still 0 and the
  // check against 5 fails.
  for (int i = 0; i < 2000 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
    qvplat::PumpMessages();
    Sleep(5);
  }
  // The helper may have ended between the last pump and the last waitpid, so whatever it left
  // behind is taken once more.
  qvplat::PumpMessages();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5) << "the sent message's answer";
  PostMessageW(w, WM_APP + 6, 0, 0);
  qvplat::PumpMessages();
  const DWORD child = static_cast<DWORD>(pid), self = GetCurrentProcessId();
  // A sent message may be answered before the one posted first.
  std::sort(heard.begin(), heard.end());
  // WM_APP + 6 is expected twice, once from the helper and once from this process's own post.
  // WM_APP + 8 comes only from the nested send.
  std::vector<std::pair<UINT, DWORD>> expected{
      {WM_APP + 6, child}, {WM_APP + 7, child}, {WM_APP + 8, self}, {WM_APP + 6, self}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(heard, expected);
}

// A handle that names no window: a null one, a destroyed one, a made-up one
// and a kernel object that is not a window.
TEST_F(WindowTest, HandlesThatAreNoWindowsAreRefusedAsWindowsDoes) {
  HWND top = qvtest::MakeWindow(u"Frame", u"Title");
  HWND child = qvtest::MakeWindow(u"Edit", u"text", top);
  // Destroying the parent takes the child with it, so one call leaves two handles that used to
  // name windows.
  ASSERT_TRUE(DestroyWindow(top));
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const HWND bad[] = {nullptr, top, child, reinterpret_cast<HWND>(0x7777), reinterpret_cast<HWND>(event)};
  for (HWND w : bad) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(w));
    EXPECT_FALSE(IsWindow(w));
    // The call is passed in as a lambda so that the last error is cleared directly before it runs.
    // The second argument is that function's own way of saying nothing: null, 0 or FALSE.
    auto expectError = [](auto value, auto none) {
      SetLastError(0);
      EXPECT_EQ(value(), none);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    };
    expectError([&] { return GetParent(w); }, nullptr);
    expectError([&] { return GetAncestor(w, GA_ROOT); }, nullptr);
    expectError([&] { return GetWindowTextLengthW(w); }, 0);
    // The text is filled beforehand, so the empty string found afterwards shows that the failed
    // call wrote the terminator.
    char16_t text[8] = u"xxxxxxx";
    expectError([&] { return GetWindowTextW(w, text, 8); }, 0);
    EXPECT_EQ(text[0], 0);  // the buffer comes back empty
    expectError([&] { return GetClassNameW(w, text, 8); }, 0);
    DWORD process = 99;
    expectError([&] { return GetWindowThreadProcessId(w, &process); }, 0u);
    expectError([&] { return GetWindowLongPtrW(w, GWLP_HINSTANCE); }, 0);
    expectError([&] { return SetWindowTextW(w, u"x"); }, FALSE);
    expectError([&] { return DestroyWindow(w); }, FALSE);
    expectError([&] { return SendMessageW(w, WM_NULL, 0, 0); }, 0);
    // Posting to a null window is no error: the message goes to the calling thread's own queue.
    // The null case therefore uses a made-up handle instead.
    expectError([&] { return PostMessageW(w ? w : reinterpret_cast<HWND>(0x7777), WM_NULL, 0, 0); }, FALSE);
    RECT r;
    expectError([&] { return GetWindowRect(w, &r); }, FALSE);
    expectError([&] { return SetWindowPos(w, nullptr, 0, 0, 1, 1, 0); }, FALSE);
  }
  // The event is closed only after the loop, so its handle named a live object while it was being
  // refused as a window.
  CloseHandle(event);
  // A child of something that is not a window is not made, nor a window of a class nobody registered.
  SetLastError(0);
  EXPECT_EQ(CreateWindowExW(0, u"Edit", u"", WS_CHILD, 0, 0, 1, 1, top, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  // A child without a parent has an error of its own, distinct from the one for a parent handle
  // that names no window.
  EXPECT_EQ(CreateWindowExW(0, u"Edit", u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
}

// A DC held across a change of the window tree draws where the window
// shows after the change, not where it showed when the DC last drew.
TEST_F(WindowTest, AHeldDcFollowsEveryChangeOfWhatShowsOfItsWindow) {
  struct Scene {
    HWND top, window, cover;  // the cover lies over the window's right half
  };
  // The cover spans x from 50 to 150 and the window from 0 to 100, both starting at y 0. So x 60
  // lies beneath the cover and x 10 does not.
  const POINT under{60, 10}, clear{10, 10};  // in the window: under the cover, and not
  // Rows that probe "under" must go from hidden to shown, and rows that probe "clear" from shown
  // to hidden. Moved by -50, for example, the window's point at x 10 lies at -40 in its parent and
  // is cut off.
  const struct {
    const char* change;
    void (*apply)(const Scene&);
    POINT probe;
    bool showsAfter;
  } cases[] = {
      {"the cover hidden", [](const Scene& s) { ShowWindow(s.cover, SW_HIDE); }, under, true},
      {"the cover moved away",
       [](const Scene& s) { SetWindowPos(s.cover, nullptr, 150, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }, under, true},
      {"the cover destroyed", [](const Scene& s) { DestroyWindow(s.cover); }, under, true},
      {"the cover made a top-level window", [](const Scene& s) { SetParent(s.cover, nullptr); }, under, true},
      {"the window raised over the cover",
       [](const Scene& s) { SetWindowPos(s.window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }, under, true},
      {"the window no longer clipping its siblings",
       [](const Scene& s) { SetWindowLongW(s.window, GWL_STYLE, GetWindowLongW(s.window, GWL_STYLE) & ~WS_CLIPSIBLINGS); },
       under, true},
      {"the cover moved over all of it",
       [](const Scene& s) { SetWindowPos(s.cover, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }, clear, false},
      {"the window moved out of its parent",
       [](const Scene& s) { SetWindowPos(s.window, nullptr, -50, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }, clear, false},
      {"the top-level window hidden", [](const Scene& s) { ShowWindow(s.top, SW_HIDE); }, clear, false},
  };
  // The scene is built anew for every row, since the changes are not undone.
  for (const auto& c : cases) {
    Scene s{};
    s.top = Make(u"QvLogging", u"top");
    ShowWindow(s.top, SW_SHOW);
    const DWORD child = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    // The cover is made before the window because the sibling made first lies on top.
    // WS_CLIPSIBLINGS then cuts the covered part out of what the window's DC can reach.
    s.cover = CreateWindowExW(0, u"QvLogging", u"cover", child, 50, 0, 100, 80, s.top, nullptr, nullptr, nullptr);
    s.window = CreateWindowExW(0, u"QvLogging", u"window", child, 0, 0, 100, 80, s.top, nullptr, nullptr, nullptr);
    HDC dc = GetDC(s.window);
    // GetPixel gives CLR_INVALID for a point outside what the DC may draw on. Reading both points
    // now also makes the DC work out its visible part before the change, so a result kept from
    // here would be caught below.
    EXPECT_EQ(GetPixel(dc, under.x, under.y), CLR_INVALID) << c.change;
    EXPECT_NE(GetPixel(dc, clear.x, clear.y), CLR_INVALID) << c.change;
    c.apply(s);
    EXPECT_EQ(GetPixel(dc, c.probe.x, c.probe.y) != CLR_INVALID, c.showsAfter) << c.change;
    ReleaseDC(s.window, dc);
    DestroyWindow(s.top);
    // The row that turns the cover into a top-level window takes it out of top's children, so it
    // outlives top. In the other rows it is gone already.
    if (IsWindow(s.cover)) DestroyWindow(s.cover);
  }
  // A move takes the held DC's drawing along with the window.
  HWND top = Make(u"QvLogging", u"top");
  ShowWindow(top, SW_SHOW);
  HWND w = CreateWindowExW(0, u"QvLogging", u"w", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top, nullptr, nullptr, nullptr);
  HDC dc = GetDC(w), parentDc = GetDC(top);
  SetPixelV(dc, 5, 5, RGB(0, 0, 255));
  // SWP_NOREDRAW leaves the screen as it was, so the blue pixel stays at the old place. The same
  // point (5, 5) of the window now lies at (35, 25) in the parent, where the red one must appear.
  ASSERT_TRUE(SetWindowPos(w, nullptr, 30, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW));
  SetPixelV(dc, 5, 5, RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(parentDc, 35, 25), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(parentDc, 5, 5), RGB(0, 0, 255)) << "the old place is left as it was";
  ReleaseDC(w, dc);
  ReleaseDC(top, parentDc);
}

}  // namespace

// TrackMouseEvent: a watched window hears WM_MOUSELEAVE once when the pointer
// moves into another window (a child counts as another), WM_MOUSEHOVER once
// when the pointer rests on it for the hover time; a window the pointer is
// not over hears at once that it has left; TME_QUERY tells what is watched.
TEST_F(WindowTest, TrackedWindowsHearThePointerLeaveAndRest) {
  HWND top = Make(u"QvLogging", u"top");
  ShowWindow(top, SW_SHOW);
  HWND a = Make(u"QvLogging", u"a", top), b = Make(u"QvLogging", u"b", top);
  // a covers x 0 to 80 and b 100 to 180, both 60 high. The point (95, 70) used later lies in
  // neither and belongs to top alone.
  SetWindowPos(a, nullptr, 0, 0, 80, 60, SWP_NOZORDER);
  SetWindowPos(b, nullptr, 100, 0, 80, 60, SWP_NOZORDER);
  // The pointer is put on a before the request, since a window it is not over would be told at
  // once that it has left.
  qvtest::ui::MoveTo(a, {10, 10});
  std::vector<std::string> log;
  g_log = &log;
  TRACKMOUSEEVENT e{sizeof e, TME_LEAVE | TME_HOVER, a, 30};
  ASSERT_TRUE(TrackMouseEvent(&e));
  TRACKMOUSEEVENT q{sizeof q, TME_QUERY, nullptr, 0};
  ASSERT_TRUE(TrackMouseEvent(&q));
  EXPECT_EQ(q.hwndTrack, a);
  EXPECT_EQ(q.dwFlags, static_cast<DWORD>(TME_LEAVE | TME_HOVER));
  // Small moves inside the hover rectangle do not start the time again.
  qvtest::ui::MoveTo(a, {11, 11});
  // 80 milliseconds is well past the 30 asked for. The message reports where the pointer rests by
  // then, (11, 11), and not the (10, 10) at which the request was made.
  Sleep(80);
  qvtest::ui::Pump();
  EXPECT_EQ(log, std::vector<std::string>{"a:MOUSEHOVER 11,11"});
  Sleep(80);
  qvtest::ui::Pump();
  EXPECT_EQ(log.size(), 1u) << "hover is told once per request";
  qvtest::ui::MoveTo(a, {40, 40});
  EXPECT_EQ(log.size(), 1u) << "moves inside the window are no leave";
  qvtest::ui::MoveTo(b, {5, 5});
  // Going on from b to top adds nothing to the log: the request on a was used up by the first
  // leave, and b was not being tracked.
  qvtest::ui::MoveTo(top, {95, 70});
  EXPECT_EQ(log, (std::vector<std::string>{"a:MOUSEHOVER 11,11", "a:MOUSELEAVE"})) << "leave is told once";
  log.clear();
  // Asked while the pointer is elsewhere: the leave comes at once.
  ASSERT_TRUE(_TrackMouseEvent(&e));
  qvtest::ui::Pump();
  EXPECT_EQ(log, std::vector<std::string>{"a:MOUSELEAVE"});
  // Cancelled before the pointer leaves: nothing.
  log.clear();
  qvtest::ui::MoveTo(b, {5, 5});
  TRACKMOUSEEVENT eb{sizeof eb, TME_LEAVE, b, 0};
  ASSERT_TRUE(TrackMouseEvent(&eb));
  // Cancelling takes the same flag and window as the request, with TME_CANCEL added.
  eb.dwFlags = TME_LEAVE | TME_CANCEL;
  ASSERT_TRUE(TrackMouseEvent(&eb));
  qvtest::ui::MoveTo(a, {5, 5});
  EXPECT_TRUE(log.empty());
  // The size is one byte short of the structure, which is enough for the call to be refused.
  TRACKMOUSEEVENT bad{sizeof bad - 1, TME_LEAVE, a, 0};
  EXPECT_FALSE(TrackMouseEvent(&bad));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
