// One window message as a display (or a window it subclassed) received it,
// handed to the control handlers. It carries the refresh request, so that a
// message whose handling changed several settings asks its display for one
// refresh only.
#pragma once

#include <windows.h>

namespace Kzpf {

// The displays' private messages.
inline constexpr UINT WM_APP_REFRESH = WM_APP + 1;          // settle constraints, redisplay every control
inline constexpr UINT WM_APP_SHOWCSTMESSAGES = WM_APP + 2;  // show the messages queued at session start
inline constexpr UINT WM_APP_EDITCHECK = WM_APP + 3;        // the edit controls' own deferred check
inline constexpr UINT WM_APP_HOTKEYTABLE = WM_APP + 4;      // rebuild "HotKeyTable" before it is read

class CMsgInfo {
 public:
  CMsgInfo(UINT message, WPARAM wParam, LPARAM lParam, HWND window)
      : message(message), wParam(wParam), lParam(lParam), window(window) {}
  virtual ~CMsgInfo() = default;

  // The window the message concerns: a tool tip's tool window
  // (TTN_GETDISPINFOW; other notifications none), the WM_HELP item, for
  // WM_CONTEXTMENU on the display itself the visible child under the point
  // (else wParam), for WM_COMMAND, WM_HSCROLL, WM_VSCROLL and
  // WM_CTLCOLORSTATIC lParam; null for every other message.
  HWND GetControlWindow() const;
  // The control id the message names (WM_COMMAND's low word, a
  // notification's idFrom, WM_DRAWITEM's CtlID); 0 when none.
  int GetControlID() const;
  // Posts WM_APP_REFRESH (0, 0) to the display window once per message:
  // nothing when already posted or when the window is null.
  void PostRefresh();

  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  HWND window;  // the display window
  bool refreshPosted = false;
};

}  // namespace Kzpf
