// Session notifications (wtsapi32.h, "wtsapi32.dll"; the library loads as
// the layer itself). The machine has one session, id 1, at the console: a
// registered window gets WM_WTSSESSION_CHANGE when a host or test reports a
// session change (qvplat/system_events.h).
#pragma once

#include "win/window.h"

#define NOTIFY_FOR_THIS_SESSION 0
#define NOTIFY_FOR_ALL_SESSIONS 1

// WM_WTSSESSION_CHANGE wParam
#define WTS_CONSOLE_CONNECT 0x1
#define WTS_CONSOLE_DISCONNECT 0x2
#define WTS_REMOTE_CONNECT 0x3
#define WTS_REMOTE_DISCONNECT 0x4
#define WTS_SESSION_LOGON 0x5
#define WTS_SESSION_LOGOFF 0x6
#define WTS_SESSION_LOCK 0x7
#define WTS_SESSION_UNLOCK 0x8
#define WTS_SESSION_REMOTE_CONTROL 0x9

extern "C" {

// FALSE with ERROR_INVALID_WINDOW_HANDLE for a window that is not this
// process's, ERROR_INVALID_PARAMETER for other flags.
BOOL WINAPI WTSRegisterSessionNotification(HWND hWnd, DWORD dwFlags);
BOOL WINAPI WTSUnRegisterSessionNotification(HWND hWnd);
DWORD WINAPI WTSGetActiveConsoleSessionId();
BOOL WINAPI ProcessIdToSessionId(DWORD dwProcessId, DWORD* pSessionId);

}  // extern "C"
