/*
 * Loads qvezui.dll, binds its exports by name and makes the library's object only once every
 * binding has succeeded. Later calls all go through that object, so after a failed load the
 * setters do nothing, creating the dialog gives null and opening it gives IDCANCEL.
 */
#include "EzUiModule.h"

namespace mediaprep {

namespace {

template <class Fn>
bool Bind(HMODULE module, const char* name, Fn* fn) {
  *fn = reinterpret_cast<Fn>(GetProcAddress(module, name));
  return *fn != nullptr;
}

}  // namespace

EzUiModule::EzUiModule() : module_(LoadLibraryA("qvezui.dll")) {
  if (!module_) return;
  if (Bind(module_, "KZEzUI_Create", &create_) && Bind(module_, "KZEzUI_Destroy", &destroy_) &&
      Bind(module_, "KZEzUI_SetLibClasses", &setLibClasses_) &&
      Bind(module_, "KZEzUI_SetVersionInfo", &setVersionInfo_) &&
      Bind(module_, "KZEzUI_CreateMediaPrepDlg", &createDialog_) &&
      Bind(module_, "KZEzUI_OpenMediaPrepDlg", &openDialog_))
    ui_ = create_();
}

EzUiModule::~EzUiModule() {
  // The object goes before the module, because destroy_ points into the library's code. A non-null
  // ui_ also means destroy_ was bound.
  if (ui_) destroy_(ui_);
  if (module_) FreeLibrary(module_);
}

void EzUiModule::SetLibClasses(CKZEzInst* inst, CKZEzIni* ini, CKZEzModel* model) {
  if (ui_) setLibClasses_(ui_, inst, ini, model);
}

void EzUiModule::SetVersionInfo(const char* version, const char* systems, const char* copyright) {
  if (ui_) setVersionInfo_(ui_, version, systems, copyright);
}

void* EzUiModule::CreateMediaPrepDlg() { return ui_ ? createDialog_(ui_) : nullptr; }

int EzUiModule::OpenMediaPrepDlg() { return ui_ ? openDialog_(ui_) : IDCANCEL; }

}  // namespace mediaprep
