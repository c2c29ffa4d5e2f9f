// The seam between the message boxes (msgbox.cpp) and the window system:
// while a window system is up it installs its own box here, and every box
// that no script answers is shown by it. Without one the boxes answer as in
// a process without an interactive desktop.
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

// Installs the window system's box (null removes it).
void SetDesktopMessageBox(DesktopMessageBox box);

}  // namespace qvplat::internal
