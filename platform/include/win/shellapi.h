// The shell's calls (shellapi.h and htmlhelp.h): ShellExecuteW/ExW, the
// notification area (Shell_NotifyIconW) and the help viewers (HtmlHelpW,
// WinHelpW). Included separately, as on Windows.
//
// Every call is recorded in the machine (qvplat::RecordedShellCalls), so
// tests read what a program asked for, in this process or another. A
// program of the machine (".exe") is started with CreateProcessW; an
// http/https address or another document is handed to the host's
// "xdg-open" only when the machine setting "shellopen" is "xdg-open" (never
// in tests); otherwise the call is recorded and answered as done.
//
// The notification area is the machine's tray stand-in: it keeps each
// icon's window, id, callback message, tip and last balloon; a test clicks
// an icon (qvplat::ClickTrayIcon), which posts the icon's callback message
// to its window as the shell would, and restarts the taskbar
// (qvplat::RestartTaskbar), which forgets the icons and sends the
// "TaskbarCreated" message to every top-level window of the process.
//
// Dropped files: a window that accepts files (DragAcceptFiles) gets
// WM_DROPFILES with an HDROP, a global memory block holding a DROPFILES
// record and the files' names after it, which it reads with DragQueryFileW
// and DragQueryPoint and frees with DragFinish. The machine has no desktop
// to drag from: a test drops files with qvplat::DropFiles.
#pragma once

#include <string>
#include <vector>

#include "win/base.h"
#include "win/com.h"
#include "win/resources.h"
#include "win/windef.h"

// ---- ShellExecute ------------------------------------------------------------------
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31
#ifndef ERROR_NO_ASSOCIATION
#define ERROR_NO_ASSOCIATION 1155L
#endif

#define SEE_MASK_DEFAULT 0x00000000u
#define SEE_MASK_IDLIST 0x00000004u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_FLAG_NO_UI 0x00000400u
#define SEE_MASK_NOASYNC 0x00000100u

typedef struct _SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  union {
    HANDLE hIcon;
    HANDLE hMonitor;
  };
  HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;
static_assert(sizeof(SHELLEXECUTEINFOW) == 112);

// ---- The notification area ----------------------------------------------------------------
#define NIM_ADD 0x00000000u
#define NIM_MODIFY 0x00000001u
#define NIM_DELETE 0x00000002u
#define NIM_SETFOCUS 0x00000003u
#define NIM_SETVERSION 0x00000004u

#define NIF_MESSAGE 0x00000001u
#define NIF_ICON 0x00000002u
#define NIF_TIP 0x00000004u
#define NIF_STATE 0x00000008u
#define NIF_INFO 0x00000010u
#define NIF_GUID 0x00000020u
#define NIF_SHOWTIP 0x00000080u

#define NIIF_NONE 0x00000000u
#define NIIF_INFO 0x00000001u
#define NIIF_WARNING 0x00000002u
#define NIIF_ERROR 0x00000003u

#define NOTIFYICON_VERSION 3
#define NOTIFYICON_VERSION_4 4

#define NIN_SELECT 0x0400
#define NIN_BALLOONSHOW 0x0402
#define NIN_BALLOONUSERCLICK 0x0405

typedef struct _NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
} NOTIFYICONDATAW, *PNOTIFYICONDATAW;
static_assert(sizeof(NOTIFYICONDATAW) == 976);
// The sizes of the older forms callers may give in cbSize.
#define NOTIFYICONDATAW_V1_SIZE 152
#define NOTIFYICONDATAW_V2_SIZE 936
#define NOTIFYICONDATAW_V3_SIZE 952

// ---- Dropped files --------------------------------------------------------------------
QV_DECLARE_HANDLE(HDROP);

// The block an HDROP is: this record, then at pFiles (bytes from its start)
// the names, each ending in a NUL and the list in a second NUL, UTF-16 when
// fWide, else in the ANSI code page. pt is in the client coordinates of the
// window dropped on; fNC says it lies outside its client area.
typedef struct _DROPFILES {
  DWORD pFiles;
  POINT pt;
  BOOL fNC;
  BOOL fWide;
} DROPFILES, *LPDROPFILES;
static_assert(sizeof(DROPFILES) == 20);

// ---- Help ------------------------------------------------------------------------------
#define HH_DISPLAY_TOPIC 0x0000
#define HH_HELP_FINDER 0x0000
#define HH_DISPLAY_TOC 0x0001
#define HH_DISPLAY_INDEX 0x0002
#define HH_GET_WIN_HANDLE 0x0006
#define HH_HELP_CONTEXT 0x000F
#define HH_CLOSE_ALL 0x0012

#define HELP_CONTEXT 0x0001L
#define HELP_QUIT 0x0002L
#define HELP_INDEX 0x0003L
#define HELP_CONTENTS 0x0003L
#define HELP_FINDER 0x000bL

extern "C" {

// > 32 on success; SE_ERR_FNF for a file that is not there, SE_ERR_NOASSOC
// for a verb other than open/explore/print/null and for a document whose
// name has no extension (nothing is associated with it).
HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                               LPCWSTR lpDirectory, INT nShowCmd);
// cbSize must be the record's; hProcess is the started program's with
// SEE_MASK_NOCLOSEPROCESS (null for what no process of the machine opens).
BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo);

// cbSize: one of the record's sizes. NIM_ADD of an icon that exists, and
// NIM_MODIFY/NIM_DELETE of one that does not, fail.
BOOL WINAPI Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData);

// HH_DISPLAY_TOPIC and HH_HELP_CONTEXT open (a stand-in of) the viewer's
// window for the file ("file.chm::/topic.htm" or the file and dwData as the
// topic) and return it; HH_GET_WIN_HANDLE returns it while it is open
// (dwData names the window type, "main"), HH_CLOSE_ALL closes it. A file
// that is not there gives null (the call is recorded all the same).
HWND WINAPI HtmlHelpW(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData);
BOOL WINAPI WinHelpW(HWND hWndMain, LPCWSTR lpszHelp, UINT uCommand, ULONG_PTR dwData);
// shell32's "Open with" entry (looked up by name): the user would pick a
// program for the document; here the call is recorded ("OpenAs_RunDLLW",
// the document, the show mode) and nothing opens.
void WINAPI OpenAs_RunDLLW(HWND hwnd, HINSTANCE hinst, LPCWSTR lpszCmdLine, int nCmdShow);

// Sets or clears the window's WS_EX_ACCEPTFILES.
void WINAPI DragAcceptFiles(HWND hWnd, BOOL fAccept);
// iFile 0xFFFFFFFF: the number of files. A null lpszFile: the length of
// file iFile's name in characters, its NUL left out. Otherwise copies at
// most cch - 1 characters of it and a NUL and returns the characters
// copied. 0 for a file that is not in the list or a block that is no drop.
UINT WINAPI DragQueryFileW(HDROP hDrop, UINT iFile, LPWSTR lpszFile, UINT cch);
// The drop point; TRUE when it lies in the client area.
BOOL WINAPI DragQueryPoint(HDROP hDrop, POINT* ppt);
// Frees the block.
void WINAPI DragFinish(HDROP hDrop);

}  // extern "C"

// ---- Stand-in extensions (not Windows calls) ---------------------------------------------
namespace qvplat {

// One recorded call: its name ("ShellExecuteW", "HtmlHelpW", ...) and its
// arguments as text, in order.
struct ShellCall {
  std::u16string call;
  std::vector<std::u16string> args;
};
std::vector<ShellCall> RecordedShellCalls();
void ClearRecordedShellCalls();

struct TrayIcon {
  HWND window;
  UINT id;
  UINT callbackMessage;
  UINT version;
  std::u16string tip;
  std::u16string balloonTitle;
  std::u16string balloonText;
  DWORD balloonFlags;
  bool hasIcon;
  HICON icon;  // the icon last given (NIF_ICON)
};
// The icons of the calling process's windows in the tray, in the order they came.
std::vector<TrayIcon> TrayIcons();
// Posts what the shell posts for a mouse message (WM_LBUTTONUP, ...) on the
// icon; false when there is no such icon.
bool ClickTrayIcon(HWND window, UINT id, UINT mouseMessage);
// As when the shell restarts: the icons are gone and "TaskbarCreated" is sent.
void RestartTaskbar();

// What the shell does when the user drops `files` (paths as the machine's
// programs see them, "C:\...") at the screen point `at`: the window under
// the point, or its nearest ancestor, that accepts files is sent
// WM_DROPFILES with a fresh HDROP (UTF-16 names, the point in its client
// coordinates), which the window frees with DragFinish, as on Windows.
// Returns that window; null, and nothing sent, when none under the point
// accepts files.
HWND DropFiles(POINT at, const std::vector<std::u16string>& files);

}  // namespace qvplat

#define ShellExecute ShellExecuteW
#define ShellExecuteEx ShellExecuteExW
#define SHELLEXECUTEINFO SHELLEXECUTEINFOW
#define Shell_NotifyIcon Shell_NotifyIconW
#define NOTIFYICONDATA NOTIFYICONDATAW
#define HtmlHelp HtmlHelpW
#define WinHelp WinHelpW
#define DragQueryFile DragQueryFileW
