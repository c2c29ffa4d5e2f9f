// The window and dialog procedures behind the entry guard: an exception
// never unwinds into the window system.
#include "Internal.h"
#include "qvplat/guard.h"

namespace qvstatwin {

// Each procedure here passes the guard its own name, a fallback result and a lambda that calls the
// matching Body function with the arguments unchanged. A new procedure needs the same wrapper,
// because the window system calls it as a plain callback and cannot carry a C++ exception.
LRESULT CALLBACK MainWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // A window procedure commonly returns 0 for a message it has processed, so this fallback does
  // not ask for default handling. For WM_NCCREATE, 0 makes the creation of the window fail.
  return qvplat::Guarded("MainWndProc", LRESULT{0}, [&] { return MainWndProcBody(w, m, wp, lp); });
}

LRESULT CALLBACK StsBmpWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return qvplat::Guarded("StsBmpWndProc", LRESULT{0}, [&] { return StsBmpWndProcBody(w, m, wp, lp); });
}

LRESULT CALLBACK LogoBmpWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return qvplat::Guarded("LogoBmpWndProc", LRESULT{0}, [&] { return LogoBmpWndProcBody(w, m, wp, lp); });
}

LRESULT CALLBACK LinkBtnWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return qvplat::Guarded("LinkBtnWndProc", LRESULT{0}, [&] { return LinkBtnWndProcBody(w, m, wp, lp); });
}

// For a dialog procedure 0 is FALSE, which tells the dialog manager that the message was not
// handled, so it goes on with its default processing. The fallback is an INT_PTR here to match the
// result type of dialog procedures.
INT_PTR CALLBACK BaseDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return qvplat::Guarded("BaseDlgProc", INT_PTR{0}, [&] { return BaseDlgProcBody(w, m, wp, lp); });
}

INT_PTR CALLBACK StsDlgProc01(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return qvplat::Guarded("StsDlgProc01", INT_PTR{0}, [&] { return StsDlgProc01Body(w, m, wp, lp); });
}

INT_PTR CALLBACK StsDlgProc02(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return qvplat::Guarded("StsDlgProc02", INT_PTR{0}, [&] { return StsDlgProc02Body(w, m, wp, lp); });
}

INT_PTR CALLBACK StsDlgProc03(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return qvplat::Guarded("StsDlgProc03", INT_PTR{0}, [&] { return StsDlgProc03Body(w, m, wp, lp); });
}

INT_PTR CALLBACK StsDlgProc04(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return qvplat::Guarded("StsDlgProc04", INT_PTR{0}, [&] { return StsDlgProc04Body(w, m, wp, lp); });
}

INT_PTR CALLBACK CsmDlgProc01(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return qvplat::Guarded("CsmDlgProc01", INT_PTR{0}, [&] { return CsmDlgProc01Body(w, m, wp, lp); });
}

INT_PTR CALLBACK BtnDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return qvplat::Guarded("BtnDlgProc", INT_PTR{0}, [&] { return BtnDlgProcBody(w, m, wp, lp); });
}

INT_PTR CALLBACK TonerAlertDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return qvplat::Guarded("TonerAlertDlgProc", INT_PTR{0}, [&] { return TonerAlertDlgProcBody(w, m, wp, lp); });
}

INT_PTR CALLBACK UGNotInstWarDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return qvplat::Guarded("UGNotInstWarDlgProc", INT_PTR{0}, [&] { return UGNotInstWarDlgProcBody(w, m, wp, lp); });
}

}  // namespace qvstatwin
