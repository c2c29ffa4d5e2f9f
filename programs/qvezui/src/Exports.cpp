// The set-up disk dialog library's exports: the program makes one CKZEzUI
// through them, lends it its start-up tool objects and the about-box texts,
// and runs the main dialog. Plain names, so the program binds them by name;
// no exception leaves an export.
#include <windows.h>

#include "KZEzUI.h"
#include "akthread.h"
#include "qvplat/guard.h"

namespace {

// The library's own application: its module handle is the dialogs' resource
// handle, so templates and strings come from this library.
class CKZEzUIModuleApp : public CWinApp {
 public:
  CKZEzUIModuleApp() : CWinApp(u"qvezui") {}
  BOOL InitInstance() override { return TRUE; }
};
CKZEzUIModuleApp theApp;

}  // namespace

QV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  return qvplat::Guarded("DllMain", FALSE, [&]() -> BOOL { return AfxDllMain(instance, reason); });
}

QV_EXPORT CKZEzUI* WINAPI KZEzUI_Create() {
  return qvplat::Guarded("KZEzUI_Create", static_cast<CKZEzUI*>(nullptr), [] { return new CKZEzUI; });
}

QV_EXPORT void WINAPI KZEzUI_Destroy(CKZEzUI* ui) {
  qvplat::GuardedVoid("KZEzUI_Destroy", [&] { delete ui; });
}

QV_EXPORT void WINAPI KZEzUI_SetLibClasses(CKZEzUI* ui, CKZEzInst* inst, CKZEzIni* ini, CKZEzModel* model) {
  qvplat::GuardedVoid("KZEzUI_SetLibClasses", [&] {
    if (ui) ui->SetLibClasses(inst, ini, model);
  });
}

QV_EXPORT void WINAPI KZEzUI_SetVersionInfo(CKZEzUI* ui, const char* version, const char* systems,
                                            const char* copyright) {
  qvplat::GuardedVoid("KZEzUI_SetVersionInfo", [&] {
    if (ui) ui->SetVersionInfo(version, systems, copyright);
  });
}

QV_EXPORT void* WINAPI KZEzUI_CreateMediaPrepDlg(CKZEzUI* ui) {
  return qvplat::Guarded("KZEzUI_CreateMediaPrepDlg", static_cast<void*>(nullptr),
                         [&]() -> void* { return ui ? ui->CreateMediaPrepDlg() : nullptr; });
}

QV_EXPORT int WINAPI KZEzUI_OpenMediaPrepDlg(CKZEzUI* ui) {
  return qvplat::Guarded("KZEzUI_OpenMediaPrepDlg", static_cast<int>(IDCANCEL),
                         [&] { return ui ? ui->OpenMediaPrepDlg() : static_cast<int>(IDCANCEL); });
}
