// The machine's foreground window: the window any process of the machine
// activated last (qvplat/windows.h answers it).
#pragma once

#include "win/window.h"

namespace qvplat::user {

// Called as a thread makes `hwnd` its active window, which brings it to
// the front of the machine.
void NoteForeground(HWND hwnd);

}  // namespace qvplat::user
