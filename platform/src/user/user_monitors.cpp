// The machine's one monitor, window placement and input attachment.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "internal/window.h"

namespace qvplat::user {
namespace {

// The one monitor's handle: any value that is no other handle would do.
HMONITOR const kPrimary = reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x10001));

RECT ScreenRect() { return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

RECT WorkArea() {
  // Filled with the whole screen first, so the rectangle is defined even if the query writes
  // nothing.
  RECT work = ScreenRect();
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

// The last step of the three MonitorFrom functions. With a single monitor, nearest and primary
// come to the same handle, so only something off the screen with neither flag, such as
// MONITOR_DEFAULTTONULL, gives null.
HMONITOR ByFlags(bool onScreen, DWORD flags) {
  if (onScreen || flags == MONITOR_DEFAULTTOPRIMARY || flags == MONITOR_DEFAULTTONEAREST) return kPrimary;
  return nullptr;
}

// Sharing an edge is not enough: on a screen 1920 wide, a rectangle whose left is 1920 does not
// meet it. Nor does an empty rectangle.
bool Meets(const RECT& a, const RECT& b) {
  RECT out;
  return IntersectRect(&out, &a, &b) != FALSE;
}

// Threads attached by AttachThreadInput: (from, to) with a count of attaches.
std::mutex& AttachLock() {
  // Never deleted, so threads still running while the process exits can go on using it.
  static auto* m = new std::mutex;
  return *m;
}
// Use only with AttachLock held. The key has a direction: (1, 2) and (2, 1) are separate entries.
std::map<std::pair<DWORD, DWORD>, int>& Attached() {
  static auto* m = new std::map<std::pair<DWORD, DWORD>, int>;
  return *m;
}

// A thread of any process of the machine (they are the host's threads).
bool ThreadExists(DWORD tid) {
  struct stat st;
  // /proc resolves the id of any thread by path, not just a process's first one, though a listing
  // of /proc leaves the others out.
  return tid != 0 && stat(("/proc/" + std::to_string(tid)).c_str(), &st) == 0;
}

}  // namespace
}  // namespace qvplat::user

using namespace qvplat::user;

extern "C" {

HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD flags) {
  const RECT screen = ScreenRect();
  return ByFlags(PtInRect(&screen, pt) != FALSE, flags);
}

HMONITOR WINAPI MonitorFromRect(LPCRECT rect, DWORD flags) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return ByFlags(Meets(*rect, ScreenRect()), flags);
}

HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r{};
  if (!GetWindowRect(hwnd, &r)) return nullptr;  // ERROR_INVALID_WINDOW_HANDLE set
  // A minimized window is judged by the place it would be restored to, since its parked position
  // would count as off the screen. If the placement can't be had, the window rectangle stands.
  if (IsIconic(hwnd)) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof(wp);
    if (GetWindowPlacement(hwnd, &wp)) r = wp.rcNormalPosition;
  }
  return ByFlags(Meets(r, ScreenRect()), flags);
}

BOOL WINAPI GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  // cbSize tells which structure the caller passed, so it is checked before anything is written
  // through the pointer.
  if (!info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (monitor != kPrimary) {
    SetLastError(ERROR_INVALID_MONITOR_HANDLE);
    return FALSE;
  }
  info->rcMonitor = ScreenRect();
  info->rcWork = WorkArea();
  info->dwFlags = MONITORINFOF_PRIMARY;
  if (info->cbSize == sizeof(MONITORINFOEXW)) {
    auto* ex = reinterpret_cast<LPMONITORINFOEXW>(info);
    const std::u16string device = u"\\\\.\\DISPLAY1";
    // copy() below writes no terminator; the zeros put here end the name.
    std::fill(std::begin(ex->szDevice), std::end(ex->szDevice), u'\0');
    device.copy(ex->szDevice, device.size());
  }
  return TRUE;
}

BOOL WINAPI EnumDisplayMonitors(HDC hdc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // With a DC, what the DC can draw on lies on the one monitor: the part is
  // its clip box, in the DC's coordinates.
  RECT part = ScreenRect();
  if (hdc && GetClipBox(hdc, &part) == ERROR) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // No overlap is still success, just without a callback. Both rectangles are in the same
  // coordinates: the DC's if there is one, else the screen's.
  if (clip && !IntersectRect(&part, &part, clip)) return TRUE;
  if (IsRectEmpty(&part)) return TRUE;
  proc(kPrimary, hdc, &part, data);
  return TRUE;
}

BOOL WINAPI GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp) {
  if (!wp || wp->length != sizeof(WINDOWPLACEMENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto w = Find(hwnd);
  if (!w) {
    RECT r;
    if (!GetWindowRect(hwnd, &r)) return FALSE;
    // Another process's window: what the machine-wide table knows of it.
    *wp = {sizeof(WINDOWPLACEMENT), 0, SW_SHOWNORMAL, {-1, -1}, {-1, -1}, r};
    return TRUE;
  }
  std::lock_guard guard(Lock());
  const bool away = w->minimized || w->maximized;
  wp->flags = 0;
  wp->showCmd = w->minimized ? SW_SHOWMINIMIZED : w->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  wp->ptMinPosition = w->minimized && !w->parent ? POINT{-32000, -32000} : POINT{-1, -1};
  wp->ptMaxPosition = {-1, -1};
  // While minimized or maximized, w->rect is not the restored place, so the saved rectangle is
  // preferred; without one, the current rectangle is all there is to report.
  wp->rcNormalPosition = away && w->hasNormalRect ? w->normalRect : w->rect;
  return TRUE;
}

BOOL WINAPI SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp) {
  if (!wp || wp->length != sizeof(WINDOWPLACEMENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto w = Get(hwnd);
  if (!w) {
    // A window that exists but has no record here belongs to another process, and its placement
    // can't be set from this one.
    if (IsWindow(hwnd)) SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const RECT& r = wp->rcNormalPosition;
  bool normal;
  {
    // Held only for the record's fields: the calls below can run the window's own procedure.
    std::lock_guard guard(Lock());
    w->normalRect = r;
    w->hasNormalRect = true;
    // A minimized or maximized window isn't moved now; the rectangle just stored waits for its
    // restore.
    normal = !w->minimized && !w->maximized;
  }
  if (normal)
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  // Looked up again because handling the move may have destroyed the window.
  if (Find(hwnd)) ShowWindow(hwnd, static_cast<int>(wp->showCmd));
  return TRUE;
}

BOOL WINAPI AttachThreadInput(DWORD from, DWORD to, BOOL attach) {
  if (from == to || !ThreadExists(from) || !ThreadExists(to)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard guard(AttachLock());
  auto& table = Attached();
  auto key = std::make_pair(from, to);
  if (attach) {
    // A new pair starts from zero, so two attaches make 2 and need two detaches.
    ++table[key];
    return TRUE;
  }
  auto it = table.find(key);
  if (it == table.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Erasing at zero keeps every stored count at least 1, so a detach too many finds no entry and
  // fails above.
  if (--it->second == 0) table.erase(it);
  return TRUE;
}

}  // extern "C"
