// The set-up disk tool's main dialog: the installed printers of the models
// the source offers; Create disk checks the chosen one and hands it on.
#pragma once

#include <functional>
#include <string>

#include "windows.h"
// clang-format off
#include "qvez/inst.h"
#include "qvez/model.h"
// clang-format on
#include "QvEzUiResources.h"
#include "akdialog.h"

namespace qvezui {

// The chosen printer with its model, for the settings dialog.
struct ChosenPrinter {
  std::string name;
  int modelNo = 0, driverType = 0, driverKind = 0;
};

class CMediaPrepDlg : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CMediaPrepDlg(CKZEzInst* inst, CKZEzModel* model, std::function<void(const ChosenPrinter&)> settings)
      : CDialog(IDD_MEDIAPREP), inst_(inst), model_(model), settings_(std::move(settings)) {}
  BOOL OnInitDialog() override;
  void OnOK() override;
  // A message of the library's string table over the dialog.
  void Show(int id);

 private:
  void OnSelectionChanged();
  void OnOpenFolder();
  CKZEzInst* inst_;
  CKZEzModel* model_;
  std::function<void(const ChosenPrinter&)> settings_;
};

}  // namespace qvezui
