// The set-up disk library's face to the program: the lent start-up tool
// objects and about-box texts, and the main dialog made and run.
#pragma once

#include <memory>
#include <string>

#include "DiskWriter.h"
#include "MediaPrepDlg.h"

// The library's own record of what the program lent it.
struct CKZEzUIApp {
  CKZEzInst* inst = nullptr;
  CKZEzIni* ini = nullptr;
  CKZEzModel* model = nullptr;
  std::string version, systems, copyright;
};
CKZEzUIApp& KZEzUIApp();

class CKZEzUI {
 public:
  CKZEzUI() = default;
  virtual ~CKZEzUI();
  CKZEzUI(const CKZEzUI&) = delete;
  CKZEzUI& operator=(const CKZEzUI&) = delete;

  void SetLibClasses(CKZEzInst* inst, CKZEzIni* ini, CKZEzModel* model);
  void SetVersionInfo(const char* version, const char* systems, const char* copyright);
  // The main dialog, not yet a window; null before SetLibClasses.
  CWnd* CreateMediaPrepDlg();
  // Runs it modally and lets it go: IDCANCEL when the user leaves by Exit.
  int OpenMediaPrepDlg();

 private:
  std::unique_ptr<qvezui::DiskWriter> writer_;
  std::unique_ptr<qvezui::CMediaPrepDlg> dialog_;
};
