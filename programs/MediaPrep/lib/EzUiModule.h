// The set-up disk dialog library, loaded by name ("qvezui.dll") and bound by
// its exports: one CKZEzUI of the library for the program's run.
#pragma once

#include "qvez/inst.h"
#include "qvez/ini.h"
#include "qvez/model.h"
#include "windows.h"

namespace mediaprep {

class EzUiModule {
 public:
  EzUiModule();
  ~EzUiModule();
  EzUiModule(const EzUiModule&) = delete;
  EzUiModule& operator=(const EzUiModule&) = delete;

  // The library is loaded, every export bound and its CKZEzUI made.
  bool Loaded() const { return ui_ != nullptr; }
  void SetLibClasses(CKZEzInst* inst, CKZEzIni* ini, CKZEzModel* model);
  void SetVersionInfo(const char* version, const char* systems, const char* copyright);
  // The main dialog made (null when it cannot be) and run modally.
  void* CreateMediaPrepDlg();
  int OpenMediaPrepDlg();

 private:
  struct Ui;
  HMODULE module_ = nullptr;
  Ui* ui_ = nullptr;
  Ui* (WINAPI* create_)() = nullptr;
  void (WINAPI* destroy_)(Ui*) = nullptr;
  void (WINAPI* setLibClasses_)(Ui*, CKZEzInst*, CKZEzIni*, CKZEzModel*) = nullptr;
  void (WINAPI* setVersionInfo_)(Ui*, const char*, const char*, const char*) = nullptr;
  void* (WINAPI* createDialog_)(Ui*) = nullptr;
  int (WINAPI* openDialog_)(Ui*) = nullptr;
};

}  // namespace mediaprep
