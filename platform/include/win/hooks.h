// Window hooks. Two kinds are kept:
// - the computer-based-training hook's creation call: a procedure of the
//   thread's own hook sees each window the thread creates after it exists
//   and before its first message (HCBT_CREATEWND, wParam the window, lParam
//   a CBT_CREATEWNDW); a nonzero answer refuses the window;
// - the message hook (WH_GETMESSAGE) of any thread of the process: it sees
//   each message GetMessage or PeekMessage hands out on that thread before
//   the caller does (HC_ACTION, wParam PM_REMOVE or PM_NOREMOVE, lParam the
//   MSG, which it may change).
// Other hook kinds are refused (ERROR_INVALID_HOOK_FILTER), and so are hooks
// of the whole desktop.
#pragma once

#include "win/user.h"

#define ERROR_INVALID_HOOK_HANDLE 1404L
#define ERROR_INVALID_HOOK_FILTER 1426L

#define WH_GETMESSAGE 3
#define WH_CBT 5
#define HC_ACTION 0
#define HCBT_CREATEWND 3

QV_DECLARE_HANDLE(HHOOK);
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
typedef struct tagCBT_CREATEWNDW {
  LPCREATESTRUCTW lpcs;
  HWND hwndInsertAfter;
} CBT_CREATEWNDW, *LPCBT_CREATEWNDW;

extern "C" {

HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk);
// Goes on from the hook that runs (the handle is not needed to find it).
LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);

}  // extern "C"

#define SetWindowsHookEx SetWindowsHookExW
