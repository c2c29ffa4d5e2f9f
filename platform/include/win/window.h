// Windows: the window system of the layer (win/user.h), its dialogs and
// standard controls (win/dialog.h) and the drawing they use (win/gdi.h).
// This header is the area's entry point; code includes it or windows.h.
#pragma once

#include "win/base.h"
#include "win/user.h"
#include "win/dialog.h"
#include "win/menu.h"
#include "win/monitors.h"
