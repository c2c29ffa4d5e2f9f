/*
 * Starts the registered web browser on an address and follows it until the page shows. The
 * registry command becomes a command line and an executable name; the name selects processes, the
 * processes select windows, and the windows from before the start are set against those after it.
 * CUrlLauncher::Launch runs these steps in order, polls first for the window and then for its
 * title, and records what it learns in outcome_. The free functions keep no state between calls.
 * ProbeAddress stands apart: it requests the address itself through WinINet within a time limit.
 */
#include "UrlLauncher.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "WindowsVersion.h"
#include "qvplat/text.h"
#include "win/psapi.h"
#include "win/tlhelp32.h"
#include "win/wininet.h"

namespace qvlaunch {
namespace {

constexpr char16_t kUserChoice[] = u"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
// In UTF-16 this is 4168 / 2 = 2084 characters, the same count that kTitleChars allows a title.
constexpr DWORD kCommandBytes = 4168;
constexpr DWORD kNoLimit = 20000;  // a wait the caller leaves open
constexpr int kTitleChars = 2084;

// An empty part counts as not contained, although find would report it at position 0; an empty
// match text therefore matches no title.
bool Contains(const std::u16string& text, const std::u16string& part) {
  return !part.empty() && text.find(part) != std::u16string::npos;
}

std::u16string Trim(std::u16string text) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  return text.substr(start);
}

// A string value read within the command's bound; empty when there is none.
std::u16string ReadText(HKEY root, const std::u16string& key, const char16_t* name) {
  // One character more than the 2084 that the call may fill, so the last one can be set to zero
  // and the text ends even if the stored value lacks its terminator.
  std::vector<char16_t> buffer(kCommandBytes / 2 + 1, 0);
  DWORD size = kCommandBytes;
  // A value longer than the bound fails here like a missing one and gives an empty text, not a cut
  // command.
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) != ERROR_SUCCESS) return {};
  buffer.back() = 0;
  return buffer.data();
}

// A directory of that name does not count, so a program path cannot stop at a folder.
bool FileExists(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The part after the last "\" (or, without one, after the last ":").
std::u16string FilePart(const std::u16string& path) {
  size_t at = path.rfind(u'\\');
  if (at == std::u16string::npos) at = path.rfind(u':');
  return at == std::u16string::npos ? path : path.substr(at + 1);
}

std::u16string TitleOf(HWND window) {
  char16_t title[kTitleChars + 1] = {};
  GetWindowTextW(window, title, kTitleChars + 1);
  return title;
}

// The zero timeout makes this a test without waiting: a process handle is signalled once the
// process ends. A null handle counts as not running.
bool Running(HANDLE process) { return process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

}  // namespace

bool GetDefaultBrowserCommand(std::u16string* command, const BrowserLookup& lookup) {
  command->clear();
  if (lookup.userChoiceFirst) {
    const std::u16string progId = ReadText(HKEY_CURRENT_USER, kUserChoice, u"Progid");
    // The null name reads the key's default value. A choice whose class has no command leaves the
    // text empty, and the next step then falls back to the http class.
    if (!progId.empty()) *command = ReadText(HKEY_CLASSES_ROOT, progId + u"\\shell\\open\\command", nullptr);
  }
  if (command->empty()) *command = ReadText(HKEY_CLASSES_ROOT, u"http\\shell\\open\\command", nullptr);
  if (lookup.trim) *command = Trim(*command);
  // Judged after trimming, so with trim on a value of blanks alone counts as no browser.
  return !command->empty();
}

bool IsDefaultBrowserRegistered(const BrowserLookup& lookup) {
  std::u16string command;
  return GetDefaultBrowserCommand(&command, lookup);
}

BrowserCommandLine MakeBrowserCommandLine(const std::u16string& command, const std::u16string& address,
                                          bool everyPlaceholder) {
  BrowserCommandLine made;
  made.line = command;
  if (made.line.find(u"%1") == std::u16string::npos) made.line += u" %1";
  // The search resumes behind the inserted address, so a "%1" inside the address itself is not
  // replaced again and the loop ends.
  for (size_t at = made.line.find(u"%1"); at != std::u16string::npos; at = made.line.find(u"%1", at + address.size())) {
    made.line.replace(at, 2, address);
    if (!everyPlaceholder) break;
  }
  // The program is taken from the finished line, after the address went in. With no closing quote
  // it therefore runs to the end of the line, address included.
  const std::u16string& line = made.line;
  if (!line.empty() && line[0] == u'"') {
    const size_t end = line.find(u'"', 1);
    made.program = line.substr(1, end == std::u16string::npos ? std::u16string::npos : end - 1);
  } else {
    // For "C:\Web Browsers\My Browser\browse.exe -url ..." this tries "C:\Web", then "C:\Web
    // Browsers\My", then the full path, which exists. When no prefix is a file, the whole line
    // remains as the program.
    for (size_t blank = line.find(u' ');; blank = line.find(u' ', blank + 1)) {
      made.program = line.substr(0, blank);
      if (blank == std::u16string::npos || FileExists(made.program)) break;
    }
  }
  // Lower case because the process search compares lower-cased paths with this name as it stands.
  made.executable = qvplat::ToLower(FilePart(made.program));
  return made;
}

int EnumProcessesByName(const ProcessCallback& callback, const std::u16string& name) {
  if (name.empty()) return 0;
  // Each process's program path, lower-cased, offered when it holds the name.
  auto offer = [&](DWORD pid, const std::u16string& path) {
    const std::u16string lower = qvplat::ToLower(path);
    if (!Contains(lower, name)) return true;
    const std::u16string file = FilePart(lower);
    return file.empty() || callback(pid, file);
  };
  const CWindowsVersion& version = WindowsVersion();
  if (version.IsNT()) {
    // The functions are looked up at run time, and each way out after a successful load releases
    // the library again.
    HMODULE psapi = LoadLibraryW(u"PSAPI.DLL");
    if (!psapi) return 0;
    using Enum = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
    using Modules = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
    using FileName = DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD);
    auto enumerate = reinterpret_cast<Enum>(GetProcAddress(psapi, "EnumProcesses"));
    auto modules = reinterpret_cast<Modules>(GetProcAddress(psapi, "EnumProcessModules"));
    auto fileName = reinterpret_cast<FileName>(GetProcAddress(psapi, "GetModuleFileNameExW"));
    if (!enumerate || !modules || !fileName) {
      FreeLibrary(psapi);
      return 0;
    }
    std::vector<DWORD> ids;
    // A completely filled buffer may mean that ids were cut off, so the size doubles until some
    // room is left: 1024 bytes hold 256 ids, the next round 512. A failed call counts as zero ids
    // and ends the loop.
    for (DWORD bytes = 1024;; bytes *= 2) {
      ids.assign(bytes / sizeof(DWORD), 0);
      DWORD got = 0;
      if (!enumerate(ids.data(), bytes, &got)) got = 0;
      if (got < bytes) {
        ids.resize(got / sizeof(DWORD));
        break;
      }
    }
    for (DWORD pid : ids) {
      // Stays empty for a process that cannot be opened or read; an empty path holds no name, so
      // such a process is passed over.
      char16_t path[261] = {};
      if (HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid)) {
        // Room for one module is enough: the first one listed is the program's own file, and its
        // path is what is compared.
        HMODULE first = nullptr;
        DWORD needed = 0;
        if (!modules(process, &first, sizeof first, &needed) || !fileName(process, first, path, 261)) path[0] = 0;
        CloseHandle(process);
      }
      if (!offer(pid, path)) break;
    }
    FreeLibrary(psapi);
    return 1;
  }
  if (version.IsWin9x()) {
    HMODULE kernel = LoadLibraryW(u"Kernel32.DLL");
    if (!kernel) return 0;
    using Snapshot = HANDLE(WINAPI*)(DWORD, DWORD);
    using Walk = BOOL(WINAPI*)(HANDLE, LPPROCESSENTRY32);
    auto snapshot = reinterpret_cast<Snapshot>(GetProcAddress(kernel, "CreateToolhelp32Snapshot"));
    auto first = reinterpret_cast<Walk>(GetProcAddress(kernel, "Process32First"));
    auto next = reinterpret_cast<Walk>(GetProcAddress(kernel, "Process32Next"));
    if (!snapshot || !first || !next) {
      FreeLibrary(kernel);
      return 0;
    }
    HANDLE all = snapshot(TH32CS_SNAPPROCESS, 0);
    if (all != INVALID_HANDLE_VALUE) {
      PROCESSENTRY32 entry{};
      // Process32First fails unless the record's size is set beforehand.
      entry.dwSize = sizeof entry;
      for (BOOL more = first(all, &entry); more; more = next(all, &entry))
        if (!offer(entry.th32ProcessID, qvplat::FromAnsi(entry.szExeFile))) break;
      CloseHandle(all);
    }
    FreeLibrary(kernel);
    return 1;
  }
  return 0;
}

// With a filter only ids are filled and names stays empty; without one the two lists run in
// parallel. Returning true keeps the enumeration going, so every instance is collected.
bool CollectProcess(DWORD pid, const std::u16string& fileName, ProcessSnapshot* snapshot) {
  if (!snapshot->filter.empty()) {
    if (fileName == snapshot->filter) snapshot->ids.push_back(pid);
  } else {
    snapshot->ids.push_back(pid);
    snapshot->names.push_back(fileName);
  }
  return true;
}

ProcessSnapshot ProcessesNamed(const std::u16string& executable) {
  ProcessSnapshot snapshot;
  snapshot.filter = executable;
  // The enumeration preselects by "path contains the name" and the filter then demands the exact
  // file name: "browser.exe" is contained in "...\fakebrowser.exe" but is not collected for it.
  EnumProcessesByName([&](DWORD pid, const std::u16string& file) { return CollectProcess(pid, file, &snapshot); },
                      executable);
  return snapshot;
}

// TRUE is returned for skipped windows as well, since FALSE would end EnumWindows early.
BOOL CALLBACK CollectTopLevelWindow(HWND window, LPARAM value) {
  auto* s = reinterpret_cast<WindowSnapshot*>(value);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (!s->processes.empty()) {
    if (std::find(s->processes.begin(), s->processes.end(), pid) == s->processes.end()) return TRUE;
    if (std::find(s->excluded.begin(), s->excluded.end(), window) != s->excluded.end()) return TRUE;
  }
  const HWND parent = GetParent(window);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  // WS_CAPTION consists of two style bits, so both must be present; a window with just a border
  // has only one of them. A parent is accepted only if it is the desktop.
  if ((parent && parent != s->desktop) || !IsWindow(window) || !IsWindowVisible(window) ||
      (style & WS_CAPTION) != WS_CAPTION || (style & (WS_POPUP | WS_CHILD | 0x80)))
    return TRUE;
  s->windowProcesses.push_back(pid);
  s->windows.push_back(window);
  // Untitled windows add nothing here, so titles can be shorter than windows and must not be
  // indexed by it; windowProcesses does run in parallel.
  if (std::u16string title = TitleOf(window); !title.empty()) s->titles.push_back(title);
  return TRUE;
}

WindowSnapshot WindowsOf(const std::vector<DWORD>& processes, const std::vector<HWND>& excluded) {
  WindowSnapshot snapshot;
  snapshot.desktop = GetDesktopWindow();
  snapshot.processes = processes;
  snapshot.excluded = excluded;
  EnumWindows(&CollectTopLevelWindow, reinterpret_cast<LPARAM>(&snapshot));
  return snapshot;
}

// matchText_ is cut from url_, which is declared and therefore initialized first; without a "?" it
// is the whole address. Replacing INFINITE keeps the later sum of both waits from wrapping: two
// open waits give 20000 + 20000 = 40000 ms.
CUrlLauncher::CUrlLauncher(std::u16string url, DWORD windowWait, DWORD titleWait, LaunchOptions options)
    : url_(std::move(url)),
      matchText_(url_.substr(0, url_.find(u'?'))),
      windowWait_(windowWait == INFINITE ? kNoLimit : windowWait),
      titleWait_(titleWait == INFINITE ? kNoLimit : titleWait),
      options_(options) {}

// Leaves the foreground alone when the window is disabled, is in front already, or has a popup
// that was active last. A success of an earlier call stays recorded even if this one fails.
void CUrlLauncher::BringForward() {
  HWND window = outcome_.window;
  HWND foreground = GetForegroundWindow();
  if (!IsWindowEnabled(window) || !foreground || foreground == window || GetLastActivePopup(window) != window) return;
  outcome_.broughtForward = SetForegroundWindow(window) || outcome_.broughtForward;
}

int CUrlLauncher::Launch() {
  // Results of an earlier launch are dropped first, so the outcome describes this call even when
  // it returns early.
  outcome_ = {};
  std::u16string command;
  if (!GetDefaultBrowserCommand(&command, options_.lookup)) return 0;
  BrowserCommandLine made = MakeBrowserCommandLine(command, url_, options_.everyPlaceholder);
  if (made.executable.empty()) return 0;
  // Must be taken before the browser starts, or its new window would count as an old one and be
  // excluded from the search.
  const std::vector<HWND> oldWindows = [&] {
    const ProcessSnapshot old = ProcessesNamed(made.executable);
    // An empty process list would make WindowsOf accept the windows of every process, hence the
    // test before the call; the search loop below guards its call in the same way.
    return old.ids.empty() ? std::vector<HWND>{} : WindowsOf(old.ids).windows;
  }();
  // The program found in the command is named as the application (no search
  // of the line for it), and the browser inherits none of our handles.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // When no such file was found, a null application name leaves it to CreateProcessW to find the
  // program from the line. The line is passed as writable data because that function may modify
  // it.
  const bool named = FileExists(made.program);
  if (!CreateProcessW(named ? made.program.c_str() : nullptr, made.line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &started))
    return 0;
  outcome_.started = true;
  // A browser that never takes input holds no launch for ever.
  const DWORD idleLimit = windowWait_ + std::max(windowWait_, titleWait_);
  WaitForInputIdle(started.hProcess, idleLimit);
  // Can be called twice: the first call clears the handles, the second finds none. The loop uses
  // it once the process has ended, and the code after the loop for a process still running.
  auto closeStarted = [&] {
    if (!started.hProcess) return;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    started.hProcess = started.hThread = nullptr;
  };

  // The browser's window: a new one of any of its processes, or, when the
  // start handed the address over, the one window of the one that runs.
  WindowSnapshot found;
  // Unsigned tick differences stay right when the counter wraps to zero during the wait.
  const DWORD searchStart = GetTickCount();
  for (;;) {
    // Read anew each round, because the window may belong to a process that appears only after the
    // start.
    const ProcessSnapshot now = ProcessesNamed(made.executable);
    DWORD code = 0;
    if (started.hProcess && GetExitCodeProcess(started.hProcess, &code) && code != STILL_ACTIVE) {
      outcome_.handedOver = true;
      closeStarted();
    }
    found = now.ids.empty() ? WindowSnapshot{} : WindowsOf(now.ids, oldWindows);
    // After a hand-over the window may be an old one, which the exclusion hides. It is accepted
    // only if there is one process with one window, since otherwise nothing tells which window
    // took the address.
    if (found.windows.empty() && now.ids.size() == 1 && outcome_.handedOver) {
      WindowSnapshot all = WindowsOf(now.ids);
      if (all.windows.size() == 1) found = all;
    }
    if (!found.windows.empty()) break;
    // Tested after the search, so even a wait of 0 ms looks once.
    if (GetTickCount() - searchStart >= windowWait_) {
      outcome_.searchTimedOut = true;
      break;
    }
    Sleep(1);
  }
  // With several new windows none is chosen: window stays null and the launch returns 1 without
  // waiting for a title.
  if (found.windows.size() == 1) {
    outcome_.window = found.windows[0];
    outcome_.process = found.windowProcesses[0];
    outcome_.title = TitleOf(outcome_.window);
  }
  if (started.hProcess) WaitForInputIdle(started.hProcess, idleLimit);
  closeStarted();
  if (!outcome_.window) return 1;

  // The window's owner may be another process than the one started, so it gets a handle of its
  // own. It may be null, and Running then answers false.
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, outcome_.process);
  struct Closer {
    HANDLE h;
    ~Closer() {
      if (h) CloseHandle(h);
    }
  } closer{process};
  if (outcome_.title.empty()) {
    if (!Running(process)) return 1;
    WaitForInputIdle(process, idleLimit);
    outcome_.title = TitleOf(outcome_.window);
  }
  if (!outcome_.searchTimedOut) BringForward();

  // The page's title: the wait ends once the title changed away from the
  // address, holds while it shows the address and the browser runs, and is
  // bounded by the window wait otherwise.
  const DWORD titleStart = GetTickCount();
  std::u16string last = outcome_.title;
  int changes = Contains(last, u" - ") || Contains(last, matchText_) ? 1 : 0;
  for (;;) {
    const std::u16string title = TitleOf(outcome_.window);
    // An empty title alone does not end the wait; it ends only if the window is gone too.
    if (title.empty() && !IsWindow(outcome_.window)) break;
    if (!title.empty() && title != last) {
      last = title;
      ++changes;
      // The address showing up sets the count back to 1 whatever came before, so the next
      // different title is the one that ends the wait.
      if (Contains(title, matchText_)) changes = 1;
    }
    if (changes > 1) break;
    const DWORD elapsed = GetTickCount() - titleStart;
    // Both limits run from titleStart: the title wait applies while the address shows and the
    // browser runs, the window wait in any other state.
    if (Contains(title, matchText_) && Running(process)) {
      if (elapsed >= titleWait_) {
        outcome_.titleTimedOut = true;
        break;
      }
    } else if (elapsed >= windowWait_) {
      outcome_.titleTimedOut = true;
      break;
    }
    Sleep(1);
  }
  outcome_.title = last;
  if (!outcome_.titleTimedOut && !outcome_.searchTimedOut) BringForward();
  return 1;
}

ProbeResult ProbeAddress(const std::u16string& url, const std::u16string& agent, DWORD limitMs) {
  ProbeResult result;
  HINTERNET session = InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!session) {
    result.error = GetLastError();
    return result;
  }
  struct Request {
    HINTERNET handle = nullptr;
    DWORD error = 0;
  };
  auto request = std::make_shared<Request>();
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread worker([request, session, url, done] {
    request->handle = InternetOpenUrlW(session, url.c_str(), nullptr, 0, INTERNET_FLAG_NO_UI | INTERNET_FLAG_PRAGMA_NOCACHE, 0);
    // The last error is kept per thread, so it must be fetched here in the worker.
    if (!request->handle) request->error = GetLastError();
    SetEvent(done);
  });
  // Closing the session ends a request that takes too long.
  if (WaitForSingleObject(done, limitMs) != WAIT_OBJECT_0) {
    InternetCloseHandle(session);
    // Cleared so that the end of the function does not close the session a second time.
    session = nullptr;
  }
  // The worker must have finished before its result is read and the event closed; destroying a
  // thread that was not joined would also end the program.
  worker.join();
  CloseHandle(done);
  if (request->handle) {
    DWORD status = 0, size = sizeof status;
    // An answer whose status cannot be read still counts as answered, with status 0.
    if (HttpQueryInfoW(request->handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
      result.status = status;
    result.answered = true;
    InternetCloseHandle(request->handle);
  } else {
    result.error = request->error;
  }
  if (session) InternetCloseHandle(session);
  return result;
}

}  // namespace qvlaunch
