#include "KZEzUI.h"

#include "DiskDestDlg.h"
#include "DiskSettingDlg.h"
#include "akapp.h"
#include "qvez/helpers.h"

CKZEzUIApp& KZEzUIApp() {
  static CKZEzUIApp app;
  return app;
}

CKZEzUI::~CKZEzUI() = default;

void CKZEzUI::SetLibClasses(CKZEzInst* inst, CKZEzIni* ini, CKZEzModel* model) {
  KZEzUIApp().inst = inst;
  KZEzUIApp().ini = ini;
  KZEzUIApp().model = model;
}

void CKZEzUI::SetVersionInfo(const char* version, const char* systems, const char* copyright) {
  KZEzUIApp().version = version ? version : "";
  KZEzUIApp().systems = systems ? systems : "";
  KZEzUIApp().copyright = copyright ? copyright : "";
}

CWnd* CKZEzUI::CreateMediaPrepDlg() {
  CKZEzUIApp& app = KZEzUIApp();
  if (!app.inst || !app.ini || !app.model) return nullptr;
  // The program's folder, where the program found the installation source.
  char folder[MAX_PATH] = {};
  if (app.inst->GetSourceFolder()[0]) lstrcpynA(folder, app.inst->GetSourceFolder(), MAX_PATH);
  else KZEz_GetProgramDir(folder);
  writer_ = std::make_unique<qvezui::DiskWriter>(*app.inst, *app.ini, *app.model, folder,
                                                 [](int id, const std::string& argument) {
                                                   return qvezui::ShowMessage(GetActiveWindow(), id, argument);
                                                 });
  dialog_ = std::make_unique<qvezui::CMediaPrepDlg>(app.inst, app.model, [this](const qvezui::ChosenPrinter& chosen) {
    CKZEzUIApp& lent = KZEzUIApp();
    // NT 4.0 and later take the port from the machine's ports; Windows
    // 95/98/Me from a network path or a local port.
    const int os = KZEz_GetOS();
    if (KZEz_IsNtKind(os)) {
      qvezui::CDiskSettingNTDlg settings(writer_.get(), lent.inst, lent.model, chosen, dialog_.get());
      settings.DoModal();
    } else {
      qvezui::CDiskSetting95Dlg settings(writer_.get(), lent.inst, lent.model, chosen, dialog_.get());
      settings.DoModal();
    }
  });
  return dialog_.get();
}

int CKZEzUI::OpenMediaPrepDlg() {
  if (!dialog_) return IDCANCEL;
  // The dialog is the application's main window while it runs: what it
  // opens is owned by it.
  CWinApp* app = AfxGetApp();
  CWnd* before = app ? app->m_pMainWnd : nullptr;
  if (app) app->m_pMainWnd = dialog_.get();
  const int result = static_cast<int>(dialog_->DoModal());
  if (app) app->m_pMainWnd = before;
  dialog_.reset();
  return result;
}
