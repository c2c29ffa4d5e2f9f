// The machine's monitor, window placement with minimise and restore, and
// input attachment between threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "test_window.h"
#include "windows.h"

namespace {

// Checks monitor lookup, window placement and thread input attachment through the Win32 calls and
// the error codes they leave. The placement tests work on one real window whose procedure copies
// the wParam of size and activation messages into vectors. A test lends its own local vector
// through these two global pointers, and a null pointer means nothing is recorded. TearDown must
// null them before it destroys the window, because the test's vectors are gone by then and
// destruction can send further messages.
std::vector<WPARAM>* g_sizes = nullptr;        // the WM_SIZE kinds a window saw
std::vector<WPARAM>* g_activations = nullptr;  // the WM_ACTIVATE states and minimised flags

// Recording is passive: each message still goes on to DefWindowProcW, so a window under
// observation behaves like any other.
LRESULT CALLBACK SizeLogging(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SIZE && g_sizes) g_sizes->push_back(wp);
  if (msg == WM_ACTIVATE && g_activations) g_activations->push_back(wp);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// The LPARAM carries the address of the caller's vector, so the caller must pass exactly this pair
// type. The rectangle is copied because its pointer only serves during the callback, and TRUE lets
// the enumeration go on.
BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT part, LPARAM data) {
  reinterpret_cast<std::vector<std::pair<HMONITOR, RECT>>*>(data)->push_back({monitor, *part});
  return TRUE;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

class MonitorTest : public qvtest::FreshMachine {
 protected:
  // Screen size is asked for at each use, so the expectations hold for whatever size the machine
  // reports. Valid columns run from 0 to cx() - 1.
  int cx() const { return GetSystemMetrics(SM_CXSCREEN); }
  int cy() const { return GetSystemMetrics(SM_CYSCREEN); }
};

TEST_F(MonitorTest, PointsAndRectanglesOffTheScreenFollowTheFlags) {
  HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONULL);
  ASSERT_NE(primary, nullptr);
  struct Case {
    POINT pt;
    DWORD flags;
    bool found;
  };
  const Case cases[] = {
      {{cx() - 1, cy() - 1}, MONITOR_DEFAULTTONULL, true},
      {{cx(), 10}, MONITOR_DEFAULTTONULL, false},  // the right edge is outside
      {{-5, -5}, MONITOR_DEFAULTTONULL, false},
      {{-5, -5}, MONITOR_DEFAULTTOPRIMARY, true},
      {{cx() + 500, cy() + 500}, MONITOR_DEFAULTTONEAREST, true},
  };
  // Every point is tried a second time as a 1x1 rectangle, which must give the same answer. For
  // {cx(), 10} that is {cx(), 10, cx() + 1, 11}, which begins on the excluded edge and so overlaps
  // nothing.
  for (const Case& c : cases) {
    EXPECT_EQ(MonitorFromPoint(c.pt, c.flags), c.found ? primary : nullptr) << c.pt.x << "," << c.pt.y;
    const RECT r{c.pt.x, c.pt.y, c.pt.x + 1, c.pt.y + 1};
    EXPECT_EQ(MonitorFromRect(&r, c.flags), c.found ? primary : nullptr) << c.pt.x << "," << c.pt.y;
  }
  // The top left corner is off the screen, but the overlap {0, 0, 10, 10} is enough for a match
  // without a fallback flag.
  const RECT straddling{-100, -100, 10, 10};
  EXPECT_EQ(MonitorFromRect(&straddling, MONITOR_DEFAULTTONULL), primary);
}

TEST_F(MonitorTest, InfoHasTheScreenAndItsWorkArea) {
  HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));

  MONITORINFOEXW ex{};
  // cbSize tells the call which of the two record types it was given, so it has to be set before
  // the cast pointer is passed.
  ex.cbSize = sizeof(ex);
  ASSERT_TRUE(GetMonitorInfoW(primary, reinterpret_cast<LPMONITORINFO>(&ex)));
  EXPECT_TRUE(SameRect(ex.rcMonitor, RECT{0, 0, cx(), cy()}));
  EXPECT_TRUE(SameRect(ex.rcWork, work));
  EXPECT_EQ(ex.dwFlags, MONITORINFOF_PRIMARY);
  EXPECT_EQ(std::u16string(ex.szDevice), u"\\\\.\\DISPLAY1");

  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  EXPECT_TRUE(GetMonitorInfoW(primary, &mi));
  // Four bytes more than the plain record matches neither MONITORINFO nor MONITORINFOEXW.
  mi.cbSize = sizeof(mi) + 4;
  EXPECT_FALSE(GetMonitorInfoW(primary, &mi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The right size is put back so that the bad handle is the only reason left for the next call to
  // fail.
  mi.cbSize = sizeof(mi);
  EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(0x1234), &mi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MONITOR_HANDLE));
}

TEST_F(MonitorTest, EnumerationGivesThePartThatMeetsTheClip) {
  struct Case {
    bool clip;
    RECT rect;
    bool called;
    RECT part;
  };
  // The expected part is the clip cut to the screen: {-50, -50, 100, 80} becomes {0, 0, 100, 80}.
  // A clip wholly to the right of the screen gives no callback, yet the enumeration itself still
  // succeeds.
  const Case cases[] = {
      {false, {}, true, {0, 0, cx(), cy()}},
      {true, {-50, -50, 100, 80}, true, {0, 0, 100, 80}},
      {true, {cx() + 1, 0, cx() + 100, 10}, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<HMONITOR, RECT>> seen;
    ASSERT_TRUE(EnumDisplayMonitors(nullptr, c.clip ? &c.rect : nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&seen)));
    ASSERT_EQ(seen.size(), c.called ? 1u : 0u);
    if (c.called) {
      EXPECT_EQ(seen[0].first, MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONULL));
      EXPECT_TRUE(SameRect(seen[0].second, c.part)) << seen[0].second.left << "," << seen[0].second.top << ","
                                                    << seen[0].second.right << "," << seen[0].second.bottom;
    }
  }
  EXPECT_FALSE(EnumDisplayMonitors(nullptr, nullptr, nullptr, 0));
}

class PlacementTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = SizeLogging;
    wc.lpszClassName = u"QvSizeLogging";
    RegisterClassExW(&wc);
    // Position 100,120 with size 300x200 is the rectangle {100, 120, 400, 320} the tests expect. A
    // failed class registration would surface here as a null window.
    hwnd_ = CreateWindowExW(0, u"QvSizeLogging", u"placed", WS_OVERLAPPEDWINDOW, 100, 120, 300, 200, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    ShowWindow(hwnd_, SW_SHOW);
  }
  void TearDown() override {
    g_sizes = nullptr;
    g_activations = nullptr;
    // The window may be missing when SetUp stopped early, since gtest runs TearDown even then.
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    FreshMachine::TearDown();
  }
  WINDOWPLACEMENT Placement() {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof(wp);
    EXPECT_TRUE(GetWindowPlacement(hwnd_, &wp));
    return wp;
  }
  HWND hwnd_ = nullptr;
};

TEST_F(PlacementTest, AMinimisedWindowStaysVisibleAndComesBackToItsNormalRectangle) {
  std::vector<WPARAM> sizes;
  // Attached after SetUp has shown the window, so that first showing is not in the list.
  g_sizes = &sizes;
  WINDOWPLACEMENT wp = Placement();
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
  EXPECT_TRUE(SameRect(wp.rcNormalPosition, RECT{100, 120, 400, 320}));

  ShowWindow(hwnd_, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(hwnd_));
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back(), static_cast<WPARAM>(SIZE_MINIMIZED));
  RECT r{};
  GetWindowRect(hwnd_, &r);
  EXPECT_EQ(MonitorFromRect(&r, MONITOR_DEFAULTTONULL), nullptr);  // off the screen
  // Its monitor is the one of where it will come back.
  EXPECT_NE(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONULL), nullptr);
  wp = Placement();
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
  EXPECT_TRUE(SameRect(wp.rcNormalPosition, RECT{100, 120, 400, 320}));

  // A new normal rectangle while minimised is where the restore goes.
  wp.rcNormalPosition = {10, 20, 210, 170};
  // One call both stores the new rectangle and leaves the minimised state, because showCmd asks
  // for a normal window.
  wp.showCmd = SW_SHOWNORMAL;
  ASSERT_TRUE(SetWindowPlacement(hwnd_, &wp));
  EXPECT_FALSE(IsIconic(hwnd_));
  GetWindowRect(hwnd_, &r);
  EXPECT_TRUE(SameRect(r, RECT{10, 20, 210, 170}));
  EXPECT_EQ(sizes.back(), static_cast<WPARAM>(SIZE_RESTORED));

  // A normal window is moved at once.
  wp.rcNormalPosition = {50, 60, 250, 260};
  ASSERT_TRUE(SetWindowPlacement(hwnd_, &wp));
  GetWindowRect(hwnd_, &r);
  EXPECT_TRUE(SameRect(r, RECT{50, 60, 250, 260}));

  // Maximising must not overwrite the normal rectangle, which the restore below has to bring back
  // unchanged.
  ShowWindow(hwnd_, SW_SHOWMAXIMIZED);
  EXPECT_EQ(Placement().showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  ShowWindow(hwnd_, SW_RESTORE);
  EXPECT_EQ(Placement().showCmd, static_cast<UINT>(SW_SHOWNORMAL));
  GetWindowRect(hwnd_, &r);
  EXPECT_TRUE(SameRect(r, RECT{50, 60, 250, 260}));
}

// Minimising the active window deactivates it (the focus leaves it) and a
// restore activates it again; a window minimised while inactive stays so.
TEST_F(PlacementTest, MinimiseGivesUpTheActivationAndRestoreTakesItBack) {
  // Focus goes to a child, so the test shows that minimising takes it from inside the window too.
  HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, hwnd_, nullptr, nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  SetActiveWindow(hwnd_);
  SetFocus(edit);
  std::vector<WPARAM> seen;
  g_activations = &seen;
  ShowWindow(hwnd_, SW_MINIMIZE);
  // The low word is the activation state and the high word the minimised flag, so this is
  // 0x00010000; the restore below expects WA_ACTIVE with a zero flag.
  EXPECT_EQ(seen, (std::vector<WPARAM>{MAKEWPARAM(WA_INACTIVE, 1)}));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  seen.clear();
  ShowWindow(hwnd_, SW_MINIMIZE);
  EXPECT_TRUE(seen.empty()) << "already minimised";
  ShowWindow(hwnd_, SW_RESTORE);
  EXPECT_EQ(seen, (std::vector<WPARAM>{MAKEWPARAM(WA_ACTIVE, 0)}));
  EXPECT_EQ(GetActiveWindow(), hwnd_);
  seen.clear();
  ShowWindow(hwnd_, SW_RESTORE);
  EXPECT_TRUE(seen.empty()) << "a normal window is not activated again";
  SetActiveWindow(nullptr);
  // Drops whatever the deactivation just above recorded, so only the minimise is judged.
  seen.clear();
  ShowWindow(hwnd_, SW_MINIMIZE);
  EXPECT_EQ(seen, (std::vector<WPARAM>{})) << "an inactive window has nothing to give up";
  ShowWindow(hwnd_, SW_RESTORE);
  EXPECT_EQ(GetActiveWindow(), hwnd_);
}

TEST_F(PlacementTest, BadRecordsAndHandlesAreRefused) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof(wp) - 4;
  EXPECT_FALSE(GetWindowPlacement(hwnd_, &wp));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SetWindowPlacement(hwnd_, &wp));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // With a valid length, the failures below can only come from the destroyed window's handle.
  wp.length = sizeof(wp);
  HWND gone = qvtest::MakeWindow(u"QvGone", u"gone");
  DestroyWindow(gone);
  EXPECT_FALSE(GetWindowPlacement(gone, &wp));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(SetWindowPlacement(gone, &wp));
  EXPECT_EQ(MonitorFromWindow(gone, MONITOR_DEFAULTTOPRIMARY), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(AttachThreadInputTest, AttachesOnlyRealOtherThreadsAndDetachesWhatWasAttached) {
  DWORD other = 0;
  // Both events are manual-reset. The first says the thread's id has been written; the second
  // keeps the thread alive while its id is in use.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread t([&] {
    other = GetCurrentThreadId();
    SetEvent(ready);
    WaitForSingleObject(done, 10000);
  });
  WaitForSingleObject(ready, 10000);
  const DWORD me = GetCurrentThreadId();
  struct Case {
    DWORD from, to;
    BOOL attach;
    bool ok;
  };
  // The rows share state and must run in this order: the fourth attaches, the fifth detaches, and
  // the sixth fails because of it. The table copies the other thread's id, so it must be built
  // after the wait.
  const Case cases[] = {
      {me, me, TRUE, false},          // a thread is not attached to itself
      {me, 0x7FFFFFF0u, TRUE, false}, // no such thread
      {me, other, FALSE, false},      // never attached
      {me, other, TRUE, true},
      {me, other, FALSE, true},
      {me, other, FALSE, false},      // already detached
  };
  for (const Case& c : cases) {
    // Clears the code an earlier row left, which would otherwise satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(AttachThreadInput(c.from, c.to, c.attach) != FALSE, c.ok) << c.from << "->" << c.to << " " << c.attach;
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
  }
  // Released before the join, which would otherwise sit out the thread's 10 second wait. The
  // handles are closed only after the thread has finished with them.
  SetEvent(done);
  t.join();
  CloseHandle(ready);
  CloseHandle(done);
}
