#include "BrowserLauncher.h"

#include <vector>

#include "UrlLauncher.h"

namespace qvsupplies {

namespace {

constexpr int kTitleChars = 2084;

bool Contains(const std::u16string& text, const std::u16string& part) {
  return !part.empty() && text.find(part) != std::u16string::npos;
}

// The window's title (empty when it has none); false once the window is gone.
bool ReadTitle(HWND window, std::u16string* title) {
  std::vector<char16_t> buffer(kTitleChars + 1, 0);
  SetLastError(0);
  const int length = GetWindowTextW(window, buffer.data(), kTitleChars + 1);
  title->assign(buffer.data(), static_cast<size_t>(length > 0 ? length : 0));
  return length > 0 || IsWindow(window);
}

bool StillActive(HANDLE process) {
  DWORD code = 0;
  return process && GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
}

bool ForegroundLockApplies() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExW(&v)) return false;  // the first 9x version
  if (v.dwPlatformId == VER_PLATFORM_WIN32_NT) return v.dwMajorVersion >= 5;
  return v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && v.dwMinorVersion != 0;
}

struct ThreadWindowSearch {
  HWND owner;
  HWND found = nullptr;
};

BOOL CALLBACK TakeEnabledWindow(HWND window, LPARAM value) {
  auto* s = reinterpret_cast<ThreadWindowSearch*>(value);
  if (!IsWindowVisible(window) || !IsWindowEnabled(window)) return TRUE;
  if (s->owner && (IsChild(s->owner, window) || GetWindow(window, GW_OWNER) != s->owner)) return TRUE;
  s->found = window;
  return FALSE;
}

// The first visible, enabled window of the thread (owned by `owner` when
// one is given); the owner when there is none.
HWND FindEnabledThreadWindow(DWORD thread, HWND owner) {
  ThreadWindowSearch search{owner};
  EnumThreadWindows(thread, &TakeEnabledWindow, reinterpret_cast<LPARAM>(&search));
  return search.found ? search.found : owner;
}

HWND FindOwnedPopup(HWND window) {
  if (!window) return nullptr;
  return FindEnabledThreadWindow(GetWindowThreadProcessId(window, nullptr), window);
}

// 0 when the process has ended; otherwise what the input-idle wait gives.
// A browser busy with a window of its own gets a second bounded wait.
DWORD WaitForBrowserIdle(HANDLE process, DWORD thread, DWORD wait) {
  if (!StillActive(process)) return 0;
  DWORD r = WaitForInputIdle(process, wait);
  if (r == WAIT_TIMEOUT && FindEnabledThreadWindow(thread, nullptr)) r = WaitForInputIdle(process, wait);
  return r;
}

// The windows the browser's processes show, without `excluded`.
qvlaunch::WindowSnapshot ScanWindows(const std::vector<DWORD>& processes, const std::vector<HWND>& excluded) {
  return qvlaunch::WindowsOf(processes, excluded);
}

}  // namespace

std::u16string BrowserCommandFor(const std::u16string& command, const std::u16string& address) {
  std::u16string url;
  for (char16_t c : address) {
    if (c == u'"')
      url += u"%22";
    else if (c == u' ' || c == u'\t')
      url += c == u' ' ? u"%20" : u"%09";
    else
      url += c;
  }
  // A closing quote follows the address: backslashes before it are doubled,
  // or the last of them would make it a quote of the address.
  size_t backslashes = 0;
  while (backslashes < url.size() && url[url.size() - 1 - backslashes] == u'\\') ++backslashes;
  url.append(backslashes, u'\\');
  std::u16string line = command;
  if (line.find(u"%1") == std::u16string::npos) line += u" \"%1\"";
  std::u16string out;
  for (size_t at = 0;;) {
    const size_t found = line.find(u"%1", at);
    if (found == std::u16string::npos) {
      out += line.substr(at);
      break;
    }
    out += line.substr(at, found - at);
    const bool quoted = found > 0 && line[found - 1] == u'"' && found + 2 < line.size() && line[found + 2] == u'"';
    out += quoted ? url : u"\"" + url + u"\"";
    at = found + 2;
  }
  return out;
}

void BringToForeground(HWND window) {
  const bool lock = ForegroundLockApplies();
  const DWORD theirs = GetWindowThreadProcessId(window, nullptr), ours = GetCurrentThreadId();
  const bool attached = theirs && theirs != ours && AttachThreadInput(theirs, ours, TRUE);
  DWORD saved = 0;
  if (lock) {
    SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &saved, 0);
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
  }
  SetForegroundWindow(window);
  if (lock)
    SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<PVOID>(static_cast<uintptr_t>(saved)), 0);
  if (attached) AttachThreadInput(theirs, ours, FALSE);
  BringWindowToTop(window);
}

BrowserLauncher::BrowserLauncher(std::u16string url, DWORD startWait, DWORD endPageWait)
    : url_(std::move(url)), urlBase_(url_.substr(0, url_.find(u'?'))), startWait_(startWait), endPageWait_(endPageWait) {}

bool BrowserLauncher::HasDefaultBrowser() const {
  qvlaunch::BrowserLookup lookup;
  lookup.userChoiceFirst = true;
  return qvlaunch::IsDefaultBrowserRegistered(lookup);
}

int BrowserLauncher::LaunchAndWait() {
  window_ = nullptr;
  timedOut_ = false;
  qvlaunch::BrowserLookup lookup;
  lookup.userChoiceFirst = true;
  std::u16string command;
  if (!qvlaunch::GetDefaultBrowserCommand(&command, lookup)) return 0;
  // The program as the command names it (the address comes after it).
  const qvlaunch::BrowserCommandLine made = qvlaunch::MakeBrowserCommandLine(command, u"-", true);
  if (made.executable.empty()) return 0;
  std::u16string line = BrowserCommandFor(command, url_);

  // The browser's windows from before the start.
  std::vector<HWND> before;
  const qvlaunch::ProcessSnapshot old = qvlaunch::ProcessesNamed(made.executable);
  if (!old.ids.empty()) before = ScanWindows(old.ids, {}).windows;

  // Started by the program's full path (no search of the line for one),
  // inheriting none of our handles.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(made.program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started))
    return 0;
  const DWORD startedThread = started.dwThreadId;
  auto closeStarted = [&] {
    if (!started.hProcess) return;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    started.hProcess = started.hThread = nullptr;
  };
  WaitForBrowserIdle(started.hProcess, startedThread, startWait_);

  // The window wait.
  qvlaunch::WindowSnapshot found;
  bool ended = false;
  const DWORD start = GetTickCount();
  for (;;) {
    found = {};
    const qvlaunch::ProcessSnapshot now = qvlaunch::ProcessesNamed(made.executable);
    if (started.hProcess && !StillActive(started.hProcess)) {
      ended = true;
      closeStarted();
      Sleep(1);
      continue;
    }
    if (!now.ids.empty()) found = ScanWindows(now.ids, before);
    if (found.windows.empty() && now.ids.size() == 1 && ended) {
      // The start handed the address to the browser that ran: its one window.
      qvlaunch::WindowSnapshot all = ScanWindows(now.ids, {});
      if (all.windows.size() == 1) found = all;
    }
    if (!found.windows.empty()) break;
    // A lone browser still setting up counts against the same clock.
    if (GetTickCount() - start >= startWait_) {
      timedOut_ = true;
      break;
    }
    Sleep(1);
  }
  HWND window = found.windows.size() == 1 ? found.windows[0] : nullptr;
  DWORD process = found.windowProcesses.size() == 1 ? found.windowProcesses[0] : 0;
  std::u16string title = found.titles.size() == 1 ? found.titles[0] : u"";
  if (started.hProcess) WaitForBrowserIdle(started.hProcess, startedThread, startWait_);
  closeStarted();

  HANDLE browser = process ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, process) : nullptr;
  if (title.empty() && window && process) {
    if (StillActive(browser)) {
      WaitForBrowserIdle(browser, startedThread, startWait_);
      ReadTitle(window, &title);
    } else {
      window = nullptr;
      process = 0;
    }
  }
  window_ = window;
  if (window && !timedOut_) BringToForeground(FindOwnedPopup(window));

  bool pageTimedOut = false;
  if (window && process) {
    const DWORD second = GetTickCount();
    std::u16string previous = title;
    int changes = Contains(previous, u" - ") || Contains(previous, urlBase_) ? 1 : 0;
    for (;;) {
      std::u16string current;
      if (!ReadTitle(window, &current)) break;  // the window is gone
      if (!current.empty() && current != previous) {
        previous = current;
        ++changes;
        if (Contains(current, urlBase_)) changes = 1;  // not yet the page
      }
      if (changes >= 2) break;
      const DWORD elapsed = GetTickCount() - second;
      if (Contains(current, urlBase_) && browser) {
        if (elapsed >= endPageWait_ || !StillActive(browser)) {
          pageTimedOut = true;
          break;
        }
      } else if (elapsed >= startWait_) {
        pageTimedOut = true;
        break;
      }
      Sleep(1);
    }
    if (!pageTimedOut && !timedOut_) BringToForeground(FindOwnedPopup(window));
  }
  if (browser) CloseHandle(browser);
  timedOut_ = timedOut_ || pageTimedOut;
  return 1;
}

}  // namespace qvsupplies
