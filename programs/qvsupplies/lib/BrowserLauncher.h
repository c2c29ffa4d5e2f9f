// One page opened in the user's default web browser: the browser's command
// (the user's choice first), the address made one argument of it, the
// browser started by the command's full path, the window it opens for the
// page told apart from the windows it already had, the wait until the page
// has loaded (judged by the title) and that window brought to the front.
// Every wait ends by a clock.
#pragma once

#include <windows.h>

#include <string>

namespace qvsupplies {

// The command line for the address: a quote in the address becomes %22 and
// a blank %20, and a "%1" that is not between quotes is quoted, so that the
// address stays one argument; " "%1"" is appended to a command without one.
std::u16string BrowserCommandFor(const std::u16string& command, const std::u16string& address);

// Attaches to the window's input, lifts the foreground lock for the moment
// (putting back the time-out it had), makes the window the foreground one
// and puts it on top.
void BringToForeground(HWND window);

class BrowserLauncher {
 public:
  // The waits in milliseconds: `startWait` for the browser's window (and a
  // title that never shows the page), `endPageWait` for a title that still
  // shows the address while the browser runs.
  BrowserLauncher(std::u16string url, DWORD startWait, DWORD endPageWait);
  virtual ~BrowserLauncher() = default;

  bool HasDefaultBrowser() const;
  // 1 when the browser process was started (whatever the window search
  // found), 0 when there is no command, no program in it or no start.
  int LaunchAndWait();

  // What the last launch found, for its callers and tests.
  HWND window() const { return window_; }
  bool timedOut() const { return timedOut_; }
  const std::u16string& urlBase() const { return urlBase_; }

 private:
  std::u16string url_, urlBase_;
  DWORD startWait_, endPageWait_;
  HWND window_ = nullptr;
  bool timedOut_ = false;
};

}  // namespace qvsupplies
