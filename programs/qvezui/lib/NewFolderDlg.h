// A new folder made below the one the folder browser shows: its full path
// typed after the parent's.
#pragma once

#include <string>

#include "QvEzUiResources.h"
#include "akdialog.h"

namespace qvezui {

class CNewFolderDlg : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CNewFolderDlg(std::string parent, CWnd* owner = nullptr)
      : CDialog(IDD_NEW_FOLDER, owner), folder(std::move(parent)) {}
  BOOL OnInitDialog() override;
  void OnOK() override;
  std::string folder;  // in: the parent folder; out: the folder made

 private:
  void OnChanged();
};

}  // namespace qvezui
