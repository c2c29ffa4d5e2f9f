// What GDI asks of the window system: where a window's DC draws.
#pragma once

#include "internal/gdi.h"

namespace qvplat::user {

// The surface of the window's top-level window, the window's origin on it
// (its client area, or the whole window where `wholeWindow`), and the
// pixels the window may draw on (its visible part less the children that
// clip). False, with an invalid surface, for a window that is not this
// process's or has no surface.
bool WindowTarget(HWND hwnd, bool wholeWindow, gdi::Target* out);
// Sets up a new DC of the window (its class's background and the like).
void PrepareWindowDc(HWND hwnd, gdi::Dc& dc);

}  // namespace qvplat::user
