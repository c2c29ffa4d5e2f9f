// MediaPrep: the set-up disk creating tool, started from the driver's
// installation source. It takes no arguments and ends when its dialogs close.
#include <windows.h>

#include "KZEzUI.h"
#include "MediaPrepApp.h"
#include "akapp.h"
#include "qvez/helpers.h"

int main() {
  CWinApp app;
  CKZEzUI ui;
  int message = 0;
  mediaprep::Startup startup;
  startup.openDialogs = [&](CKZEzInst& inst, CKZEzIni& ini, CKZEzModel& model) {
    char product[MAX_PATH] = {}, version[MAX_PATH] = {}, copyright[MAX_PATH] = {};
    KZEz_GetVersionInfo(nullptr, product, version, copyright);
    ui.SetLibClasses(&inst, &ini, &model);
    ui.SetVersionInfo(version,
                      "Windows(R)95/98/Me\rWindows(R)NT4.0\rWindows(R)2000/XP\rWindows Vista(R)\rWindows(R)7",
                      copyright);
    app.m_pMainWnd = ui.CreateMediaPrepDlg();
    ui.OpenMediaPrepDlg();
    app.m_pMainWnd = nullptr;
  };
  const auto outcome = mediaprep::Run(GetModuleHandleW(nullptr), startup, &message);
  return outcome == mediaprep::Outcome::kDialogs ? 0 : 1;
}
