// The set-up disk tool's about box: its title, version and copyright.
#pragma once

#include "QvEzUiResources.h"
#include "akdialog.h"

namespace qvezui {

class CEzAboutDlg : public CDialog {
 public:
  explicit CEzAboutDlg(CWnd* parent = nullptr) : CDialog(IDD_ABOUT, parent) {}
  ~CEzAboutDlg() override;
  BOOL OnInitDialog() override;

 private:
  void ShowPicture();
  HFONT title_ = nullptr;
  HBITMAP picture_ = nullptr;
};

}  // namespace qvezui
