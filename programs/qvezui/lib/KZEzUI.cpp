#include "KZEzUI.h"

#include "DiskDestDlg.h"
#include "DiskSettingDlg.h"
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
  char folder[1024] = {};
  KZEz_GetProgramDir(folder);
  writer_ = std::make_unique<qvezui::DiskWriter>(*app.inst, *app.ini, *app.model, folder,
                                                 [](int id, const std::string& argument) {
                                                   return qvezui::ShowMessage(GetActiveWindow(), id, argument);
                                                 });
  dialog_ = std::make_unique<qvezui::CMediaPrepDlg>(app.inst, app.model, [this](const qvezui::ChosenPrinter& chosen) {
    CKZEzUIApp& lent = KZEzUIApp();
    qvezui::CDiskSettingNTDlg settings(writer_.get(), lent.inst, lent.model, chosen);
    settings.DoModal();
  });
  return dialog_.get();
}

int CKZEzUI::OpenMediaPrepDlg() {
  if (!dialog_) return IDCANCEL;
  const int result = static_cast<int>(dialog_->DoModal());
  dialog_.reset();
  return result;
}
