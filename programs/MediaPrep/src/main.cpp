// MediaPrep: the set-up disk creating tool, started from the driver's
// installation source. It takes no arguments and ends when its dialogs close.
#include <windows.h>

#include "DiskDestDlg.h"
#include "DiskSettingDlg.h"
#include "DiskWriter.h"
#include "MediaPrepApp.h"
#include "MediaPrepDlg.h"
#include "akapp.h"
#include "qvez/helpers.h"

int main() {
  CWinApp app;
  int message = 0;
  mediaprep::Startup startup;
  startup.openDialogs = [&](CKZEzInst& inst, CKZEzIni& ini, CKZEzModel& model) {
    char folder[1024] = {};
    KZEz_GetProgramDir(folder);
    qvezui::DiskWriter writer(inst, ini, model, folder, [](int id, const std::string& argument) {
      return qvezui::ShowMessage(GetActiveWindow(), id, argument);
    });
    qvezui::CMediaPrepDlg dialog(&inst, &model, [&](const qvezui::ChosenPrinter& chosen) {
      qvezui::CDiskSettingNTDlg settings(&writer, &inst, &model, chosen);
      settings.DoModal();
    });
    app.m_pMainWnd = &dialog;
    dialog.DoModal();
    app.m_pMainWnd = nullptr;
  };
  const auto outcome = mediaprep::Run(GetModuleHandleW(nullptr), startup, &message);
  return outcome == mediaprep::Outcome::kDialogs ? 0 : 1;
}
