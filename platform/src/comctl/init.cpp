// Registration of the common control classes: what InitCommonControls[Ex]
// does for a program, and what a property sheet does for itself.
#include <mutex>

#include "comctl/comctl.h"
#include "windows.h"

namespace qvplat::comctl {

void RegisterControl(const char16_t* name, WNDPROC proc, UINT style) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(nullptr, name, &existing)) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

void RegisterAll() {
  RegisterTab();
  RegisterTree();
  RegisterProgress();
  RegisterTrackbar();
  RegisterToolTip();
}

}  // namespace qvplat::comctl

extern "C" {
void WINAPI InitCommonControls() { qvplat::comctl::RegisterAll(); }
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* p) {
  if (!p || p->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  qvplat::comctl::RegisterAll();
  return TRUE;
}
}
