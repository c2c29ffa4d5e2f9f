// The seam between the message boxes (msgbox.cpp) and the window system:
// the window system installs its own box here, and every box that no script
// answers on a thread where the window system is up is shown by it. Anywhere
// else the boxes answer as in a process without an interactive desktop.
#pragma once

#include <string>

#include "win/msgbox.h"

namespace qvplat::internal {

struct DesktopMessageBoxRequest {
  HWND owner = nullptr;        // a window, or null
  std::u16string text;
  std::u16string caption;      // never empty: the default titles are filled in
  UINT type = 0;
  WORD language = 0;
  bool withCheckBox = false;   // SHMessageBoxCheckW's "do not show again" box
};

// Shows the box modally and answers the button id (0 when it could not be
// shown); with a check box it sets *checked to whether the user ticked it.
using DesktopMessageBox = int (*)(const DesktopMessageBoxRequest& request, bool* checked);

// Whether the calling thread has the window system up.
using DesktopIsUp = bool (*)();

// Installs the window system's box and its test (null removes them).
void SetDesktopMessageBox(DesktopMessageBox box, DesktopIsUp isUp);

}  // namespace qvplat::internal
