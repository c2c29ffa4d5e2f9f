// Window handles and the queries that code asks about a window: its parent,
// title, class, creating module and thread. There is no window system behind
// them yet (no messages, no drawing): a window is a record in the handle
// table, made with qvplat::CreateWindowRecord. A handle that names no window
// gets the answers Windows gives: 0, null or an empty text, with the last
// error ERROR_INVALID_WINDOW_HANDLE.
#pragma once

#include "win/base.h"

#ifndef QV_HWND_DECLARED
#define QV_HWND_DECLARED
struct HWND__;
typedef HWND__* HWND;
#endif

#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#endif
#ifndef ERROR_INVALID_INDEX
#define ERROR_INVALID_INDEX 1413L
#endif

// GetAncestor
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// GetWindowLongPtrW
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

// Window styles that the records keep.
#define WS_OVERLAPPED 0x00000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_POPUP 0x80000000L

extern "C" {

BOOL WINAPI IsWindow(HWND hWnd);
// The parent of a child window; null for a top-level window (last error
// untouched) and for a handle that is not a window.
HWND WINAPI GetParent(HWND hWnd);
HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags);
// Copies at most nMaxCount - 1 characters and a terminating zero; returns the
// characters copied (0 for an empty title, a bad handle or nMaxCount <= 0).
int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
int WINAPI GetWindowTextLengthW(HWND hWnd);
BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString);
int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
// The thread that made the window; *lpdwProcessId (when given) its process.
DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
// GWLP_HINSTANCE, GWLP_HWNDPARENT, GWLP_ID, GWL_STYLE and GWL_EXSTYLE; any
// other index gives 0 with ERROR_INVALID_INDEX.
LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex);
// Removes the window and its child windows.
BOOL WINAPI DestroyWindow(HWND hWnd);

}  // extern "C"

#define GetWindowText GetWindowTextW
#define GetWindowTextLength GetWindowTextLengthW
#define SetWindowText SetWindowTextW
#define GetClassName GetClassNameW
#define GetWindowLongPtr GetWindowLongPtrW

namespace qvplat {

// Makes a window record in the calling thread: a top-level window when
// `parent` is null (style WS_OVERLAPPED), else a child of `parent` (WS_CHILD).
// `instance` is the module that made it (GWLP_HINSTANCE). Null, with
// ERROR_INVALID_WINDOW_HANDLE, when `parent` is given and is not a window;
// ERROR_INVALID_PARAMETER for a null or empty class name.
HWND CreateWindowRecord(const char16_t* className, const char16_t* title, HWND parent = nullptr,
                        HINSTANCE instance = nullptr);

}  // namespace qvplat
