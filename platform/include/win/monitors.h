// Display monitors and the placement of windows (winuser.h's monitor and
// WINDOWPLACEMENT calls). The machine has one monitor, the screen, whose
// work area is SPI_GETWORKAREA's (the screen less the task bar's strip at the
// bottom). Placements are in workspace coordinates, which for that work area
// are the screen's.
#pragma once

#include "win/windef.h"

QV_DECLARE_HANDLE(HMONITOR);

#define MONITOR_DEFAULTTONULL 0x00000000u
#define MONITOR_DEFAULTTOPRIMARY 0x00000001u
#define MONITOR_DEFAULTTONEAREST 0x00000002u
#define MONITORINFOF_PRIMARY 0x00000001u
#ifndef CCHDEVICENAME
#define CCHDEVICENAME 32
#endif
#define ERROR_INVALID_MONITOR_HANDLE 1461L

typedef struct tagMONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;
static_assert(sizeof(MONITORINFO) == 40);

typedef struct tagMONITORINFOEXW {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
  WCHAR szDevice[CCHDEVICENAME];
} MONITORINFOEXW, *LPMONITORINFOEXW;
static_assert(sizeof(MONITORINFOEXW) == 104);

typedef BOOL(CALLBACK* MONITORENUMPROC)(HMONITOR, HDC, LPRECT, LPARAM);

#define WPF_SETMINPOSITION 0x0001u
#define WPF_RESTORETOMAXIMIZED 0x0002u
#define WPF_ASYNCWINDOWPLACEMENT 0x0004u

typedef struct tagWINDOWPLACEMENT {
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
} WINDOWPLACEMENT, *PWINDOWPLACEMENT, *LPWINDOWPLACEMENT;
static_assert(sizeof(WINDOWPLACEMENT) == 44);

extern "C" {

// The monitor a point, rectangle or window (its restored rectangle when it is
// minimised) lies on; off every monitor, the flags decide: null, the primary
// one or the nearest one.
HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD dwFlags);
HMONITOR WINAPI MonitorFromRect(LPCRECT lprc, DWORD dwFlags);
HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD dwFlags);
// cbSize is sizeof(MONITORINFO) or sizeof(MONITORINFOEXW) ("\\.\DISPLAY1");
// anything else is ERROR_INVALID_PARAMETER.
BOOL WINAPI GetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO lpmi);
// Each monitor that meets the clip (screen coordinates without a DC, the DC's
// own with one), with the part that meets it; a FALSE from the callback stops.
BOOL WINAPI EnumDisplayMonitors(HDC hdc, LPCRECT lprcClip, MONITORENUMPROC lpfnEnum, LPARAM dwData);

// length must be sizeof(WINDOWPLACEMENT) (ERROR_INVALID_PARAMETER). The
// normal position is the rectangle the window is restored to; setting it
// moves a window that is neither minimised nor maximised, and showCmd is then
// applied as ShowWindow applies it.
BOOL WINAPI GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl);
BOOL WINAPI SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl);

}  // extern "C"

#define GetMonitorInfo GetMonitorInfoW
