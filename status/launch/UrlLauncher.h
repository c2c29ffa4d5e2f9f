// Opening a page in the user's default web browser and waiting for it: the
// browser's command from the registry, the processes of an executable name,
// the visible top-level windows of a set of processes, and the launch that
// starts the browser, finds the window that shows the page among the windows
// of all its processes (also when the start handed the address to a browser
// that already ran), brings it forward and waits until the page's title has
// replaced the address in its title. The status console, the status window
// and the tool box open their pages with it; the selection list carries it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace qvlaunch {

// ---- The browser's command

struct BrowserLookup {
  // The user's choice first (HKCU "...\UrlAssociations\http\UserChoice",
  // "Progid", whose HKCR "<Progid>\shell\open\command" default value is the
  // command), then HKCR "http\shell\open\command".
  bool userChoiceFirst = false;
  // White space at both ends taken off the value read.
  bool trim = true;
};

// The command (at most 4168 bytes of the value); false and an empty text
// when none is registered.
bool GetDefaultBrowserCommand(std::u16string* command, const BrowserLookup& lookup = {});
bool IsDefaultBrowserRegistered(const BrowserLookup& lookup = {});

// The command line the browser is started with: "%1" replaced by the
// address (every one, or only the first), or the address appended after a
// blank when the command has none; and the program it names: the quoted
// path, or the text up to the first blank, extended blank by blank while no
// such file exists. `executable` is the program's file name in lower case.
struct BrowserCommandLine {
  std::u16string line, program, executable;
};
BrowserCommandLine MakeBrowserCommandLine(const std::u16string& command, const std::u16string& address,
                                          bool everyPlaceholder = true);

// ---- Processes and windows

// `name` in lower case: called with the id and file name of every running
// process whose lower-cased program path contains it, until the callback
// answers false. 0 when the name is empty or the system's process
// interfaces are missing; 1 when the enumeration ran.
using ProcessCallback = std::function<bool(DWORD pid, const std::u16string& fileName)>;
int EnumProcessesByName(const ProcessCallback& callback, const std::u16string& name);

// The processes found: with a filter, those whose file name is exactly it;
// without one, every process with its file name.
struct ProcessSnapshot {
  std::u16string filter;
  std::vector<DWORD> ids;
  std::vector<std::u16string> names;
};
bool CollectProcess(DWORD pid, const std::u16string& fileName, ProcessSnapshot* snapshot);
// The processes whose file name is `executable`.
ProcessSnapshot ProcessesNamed(const std::u16string& executable);

// The visible captioned top-level windows of the processes (every process
// when `processes` is empty) that are not in `excluded`, each with its
// process and, when it has one, its title.
struct WindowSnapshot {
  HWND desktop = nullptr;
  std::vector<DWORD> processes;
  std::vector<HWND> excluded;
  std::vector<DWORD> windowProcesses;
  std::vector<HWND> windows;
  std::vector<std::u16string> titles;
};
// The callback of EnumWindows, with a WindowSnapshot* as its value.
BOOL CALLBACK CollectTopLevelWindow(HWND window, LPARAM snapshot);
WindowSnapshot WindowsOf(const std::vector<DWORD>& processes, const std::vector<HWND>& excluded = {});

// ---- The launch

struct LaunchOptions {
  BrowserLookup lookup;
  bool everyPlaceholder = true;
};

// What a launch found, for its caller's record.
struct LaunchOutcome {
  bool started = false;
  bool handedOver = false;  // the started process ended: a running browser took the address
  HWND window = nullptr;    // the page's window, when exactly one was found
  DWORD process = 0;
  std::u16string title;     // the window's last title seen
  bool searchTimedOut = false, titleTimedOut = false;
  bool broughtForward = false;
};

class CUrlLauncher {
 public:
  // The waits in milliseconds: the window wait bounds the search for the
  // browser's window and the title wait as a whole; the title wait how long
  // a title that still shows the address holds it while the browser runs.
  // INFINITE is taken as 20 s.
  CUrlLauncher(std::u16string url, DWORD windowWait, DWORD titleWait, LaunchOptions options = {});

  // 1 when the browser was started (whether or not its window was found),
  // 0 when there is no browser command or it could not be started.
  int Launch();

  const std::u16string& Url() const { return url_; }
  // The address up to its first "?": what a window title holds while the
  // page loads.
  const std::u16string& MatchText() const { return matchText_; }
  const LaunchOutcome& Outcome() const { return outcome_; }

 private:
  void BringForward();
  std::u16string url_, matchText_;
  DWORD windowWait_, titleWait_;
  LaunchOptions options_;
  LaunchOutcome outcome_;
};

// ---- The page's server

// One request for the address through WinINet (the preconfigured proxy, no
// user interface, no cache), abandoned after `limitMs`: whether it got an
// answer, its HTTP status and otherwise the error.
struct ProbeResult {
  bool answered = false;
  DWORD status = 0;
  DWORD error = 0;
};
ProbeResult ProbeAddress(const std::u16string& url, const std::u16string& agent, DWORD limitMs);

}  // namespace qvlaunch
