// The new printer's settings for the set-up disk (NT family): its name,
// comment, port and default flag, then the destination.
#pragma once

#include <string>

#include "DiskWriter.h"
#include "MediaPrepDlg.h"
#include "QvEzUiResources.h"
#include "akdialog.h"

namespace qvezui {

class CDiskSettingNTDlg : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CDiskSettingNTDlg(DiskWriter* writer, CKZEzInst* inst, CKZEzModel* model, ChosenPrinter chosen)
      : CDialog(IDD_DISK_SETTING_NT), writer_(writer), inst_(inst), model_(model), chosen_(std::move(chosen)) {}
  BOOL OnInitDialog() override;
  void OnOK() override;
  // What OK hands to the destination, or empty when a field is refused
  // (its message shown).
  bool Take(DiskPrinter* printer);

 private:
  void FillPorts();
  void OnPortChanged();
  void OnAddPort();
  void OnAbout();
  void Show(int id);
  DiskWriter* writer_;
  CKZEzInst* inst_;
  CKZEzModel* model_;
  ChosenPrinter chosen_;
};

}  // namespace qvezui
