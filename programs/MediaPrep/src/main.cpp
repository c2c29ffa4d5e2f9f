// MediaPrep: the set-up disk creating tool, started from the driver's
// installation source. It takes no arguments and ends when its dialogs close.
#include <windows.h>

#include "MediaPrepApp.h"
#include "MediaPrepDlg.h"
#include "akapp.h"

int main() {
  CWinApp app;
  int message = 0;
  mediaprep::Startup startup;
  startup.openDialogs = [&](CKZEzInst& inst, CKZEzIni&, CKZEzModel& model) {
    qvezui::CMediaPrepDlg dialog(&inst, &model, nullptr);
    app.m_pMainWnd = &dialog;
    dialog.DoModal();
    app.m_pMainWnd = nullptr;
  };
  const auto outcome = mediaprep::Run(GetModuleHandleW(nullptr), startup, &message);
  return outcome == mediaprep::Outcome::kDialogs ? 0 : 1;
}
