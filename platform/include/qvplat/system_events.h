// What the system tells the programs' windows, raised by a host or a test in
// the calling process: power events, the end of the session, session changes,
// display and setting changes. Each is sent to every top-level window of the
// process, as Windows sends it to every top-level window.
#pragma once

#include "win/user.h"

namespace qvplat {

// WM_POWERBROADCAST with `event` (PBT_*). For PBT_APMQUERYSUSPEND the
// result is BROADCAST_QUERY_DENY when a window answered so, else TRUE; for
// the others TRUE.
LRESULT SendPowerEvent(WPARAM event, LPARAM data = 0);
// WM_QUERYENDSESSION to every window; then WM_ENDSESSION to every window,
// TRUE when all agreed (the result), FALSE when one refused.
bool EndSession(LPARAM reason = 0);
// WM_WTSSESSION_CHANGE (WTS_*) with session id 1 to the windows registered
// through WTSRegisterSessionNotification.
void SendSessionChange(WPARAM change);
// WM_DISPLAYCHANGE with the new bits per pixel and size.
void SendDisplayChange(UINT bitsPerPixel, int width, int height);

}  // namespace qvplat
