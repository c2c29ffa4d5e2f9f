// The package's status window held open while the remote steps run: its
// Cancel button (identifier 2) and the close and cancel messages of its
// queue only raise an exit flag, which the package reads between steps.
#pragma once

#include <windows.h>

namespace qvrinst {

// The first visible top-level window of this process with a child of
// identifier 2; null without one.
HWND GetStatusWindowHandle();
// 1 hooked (the window's thread's message hook and the Cancel button's
// procedure); 0 no status window or no Cancel button. A hook in place is
// removed first: one at a time.
int SetStatusWindowHook();
// 1; the hook and the button's procedure removed, the state cleared.
int UnStatusWindowHook();
// The exit flag (0 or 1), cleared by the read.
int IsStatusWindowExit();

// A remote step running on the calling thread (RunningRemotePCProc). While
// it runs, Cancel does not wait for its end: the call it waits in on the PC
// ends at once (CancelSynchronousIo) and its pauses end (StepPause), so the
// step fails early; the exit flag stays for the package to read.
class StepScope {
 public:
  StepScope();
  ~StepScope();
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;
};
// A pause of the remote procedure at its pace; false when Cancel ends it
// (or came before it) while a step runs.
bool StepPause(DWORD ms);

}  // namespace qvrinst
