// Window hooks. Only the computer-based-training hook's creation call is
// kept: a procedure of the thread's own hook sees each window the thread
// creates after it exists and before its first message (HCBT_CREATEWND,
// wParam the window, lParam a CBT_CREATEWNDW); a nonzero answer refuses the
// window. Other hook kinds are refused (ERROR_INVALID_HOOK_FILTER), and so
// are hooks of another thread or of the whole desktop.
#pragma once

#include "win/user.h"

#define ERROR_INVALID_HOOK_HANDLE 1404L
#define ERROR_INVALID_HOOK_FILTER 1426L

#define WH_CBT 5
#define HCBT_CREATEWND 3

QV_DECLARE_HANDLE(HHOOK);
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
typedef struct tagCBT_CREATEWNDW {
  LPCREATESTRUCTW lpcs;
  HWND hwndInsertAfter;
} CBT_CREATEWNDW, *LPCBT_CREATEWNDW;

extern "C" {

HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk);
// Goes on from the hook that runs (the handle is not needed to find it).
LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);

}  // extern "C"

#define SetWindowsHookEx SetWindowsHookExW
