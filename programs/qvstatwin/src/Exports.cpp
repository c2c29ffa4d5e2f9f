// The status window library's exports: the host's five calls and the window
// and dialog procedures the library hands to the window system. No
// exception leaves an export or a procedure.
#include <windows.h>

#include "StatusWindow.h"
#include "qvplat/guard.h"

using namespace qvstatwin;

QV_EXPORT DWORD WINAPI InitializeStatusWindowEx(LPCSTR printer, LPCSTR reserved, HWND owner, HWND* window,
                                                HWND* windows, HACCEL* accelerators, DWORD* count) {
  // DWORD{1} has the export's own return type, so the guard's fallback and the inner call's result
  // share one DWORD; 1 stays distinct from the 0 that GetPSWStatusTable returns.
  return qvplat::Guarded("InitializeStatusWindowEx", DWORD{1}, [&] {
    // The qualifier is required: with the using directive, a bare name would match both this
    // export and the namespace function, and the call would be ambiguous.
    return qvstatwin::InitializeStatusWindowEx(printer, reserved, owner, window, windows, accelerators, count);
  });
}

QV_EXPORT DWORD WINAPI DisplayStatusWindow(HWND window, DWORD mode) {
  return qvplat::Guarded("DisplayStatusWindow", DWORD{1}, [&] { return qvstatwin::DisplayStatusWindow(window, mode); });
}

QV_EXPORT DWORD WINAPI CloseStatusWindow(HWND window, DWORD force) {
  return qvplat::Guarded("CloseStatusWindow", DWORD{1}, [&] { return qvstatwin::CloseStatusWindow(window, force); });
}

QV_EXPORT DWORD WINAPI DestroyStatusWindow(HWND window) {
  return qvplat::Guarded("DestroyStatusWindow", DWORD{1}, [&] { return qvstatwin::DestroyStatusWindow(window); });
}

// Each out pointer is optional, and a null one is skipped, so a host can ask for the count alone.
// The table comes back as a pointer to the library's own rows, not a copy, so the caller must not
// free it.
QV_EXPORT DWORD WINAPI GetPSWStatusTable(HMODULE* module, const StatusRow** table, DWORD* count, DWORD* reserved) {
  if (module) *module = Module();
  if (table) *table = kStatusRows;
  if (count) *count = kStatusRowCount;
  if (reserved) *reserved = 0;
  return 0;
}

// The procedures are guarded where they are defined.
#define QVSTATWIN_WINDOW_PROC(name) \
  QV_EXPORT LRESULT CALLBACK name(HWND w, UINT m, WPARAM wp, LPARAM lp) { return qvstatwin::name(w, m, wp, lp); }
// Dialog procedures return INT_PTR where window procedures return LRESULT, hence two macros. The
// name serves twice: BaseDlgProc becomes an export that forwards to qvstatwin::BaseDlgProc.
#define QVSTATWIN_DIALOG_PROC(name) \
  QV_EXPORT INT_PTR CALLBACK name(HWND w, UINT m, WPARAM wp, LPARAM lp) { return qvstatwin::name(w, m, wp, lp); }
QVSTATWIN_WINDOW_PROC(MainWndProc)
QVSTATWIN_WINDOW_PROC(StsBmpWndProc)
QVSTATWIN_WINDOW_PROC(LogoBmpWndProc)
QVSTATWIN_WINDOW_PROC(LinkBtnWndProc)
QVSTATWIN_DIALOG_PROC(BaseDlgProc)
QVSTATWIN_DIALOG_PROC(StsDlgProc01)
QVSTATWIN_DIALOG_PROC(StsDlgProc02)
QVSTATWIN_DIALOG_PROC(StsDlgProc03)
QVSTATWIN_DIALOG_PROC(StsDlgProc04)
QVSTATWIN_DIALOG_PROC(CsmDlgProc01)
QVSTATWIN_DIALOG_PROC(BtnDlgProc)
QVSTATWIN_DIALOG_PROC(TonerAlertDlgProc)
QVSTATWIN_DIALOG_PROC(UGNotInstWarDlgProc)

QV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // The module handle is recorded at process attach, before a host can call an export; thread and
  // detach notices change nothing. Returning FALSE on attach would make the load fail.
  if (reason == DLL_PROCESS_ATTACH) SetModule(instance);
  return TRUE;
}
