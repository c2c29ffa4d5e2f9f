// Message boxes: MessageBoxW and MessageBoxExW, with the button and icon
// flags and the button ids they answer. (SHMessageBoxCheckW, the box with a
// "do not show again" check box, is declared with the shell helpers in
// win/shlwapi.h.)
//
// Who answers a box, in this order: the scripted answers of a test or host
// (qvplat/msgbox.h); the window system, when one is up; otherwise the call
// answers as Windows does in a process without an interactive desktop: 0
// with ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION. An owner that is not a
// window fails with ERROR_INVALID_WINDOW_HANDLE whoever would answer.
#pragma once

#include "win/base.h"
#include "win/window.h"

#ifndef ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION
#define ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION 1459L
#endif

// Button ids: what a box answers.
#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#endif
#ifndef IDCLOSE
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11
#endif

// Buttons.
#ifndef MB_OK
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
#define MB_TYPEMASK 0x0000000FL
#endif
// Icons.
#ifndef MB_ICONHAND
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONMASK 0x000000F0L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#endif
// The default button: the first unless one of these says otherwise.
#ifndef MB_DEFBUTTON1
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L
#define MB_DEFMASK 0x00000F00L
#endif
// Modality and placement; kept in the type and not acted upon here.
#ifndef MB_APPLMODAL
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define MB_RIGHT 0x00080000L
#define MB_RTLREADING 0x00100000L
#endif

extern "C" {

// Shows the text under the caption (null: "Error") with the buttons and icon
// of uType and answers the id of the button pressed; 0 on failure (see
// above).
int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
// The same; wLanguageId chooses the language of the buttons' labels.
int WINAPI MessageBoxExW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType, WORD wLanguageId);

}  // extern "C"

#define MessageBox MessageBoxW
#define MessageBoxEx MessageBoxExW
