// The set-up disk tool's about box: its title, version and copyright.
#pragma once

#include "QvEzUiResources.h"
#include "akdialog.h"

namespace qvezui {

class CEzAboutDlg : public CDialog {
 public:
  CEzAboutDlg() : CDialog(IDD_ABOUT) {}
  ~CEzAboutDlg() override;
  BOOL OnInitDialog() override;

 private:
  HFONT title_ = nullptr;
};

}  // namespace qvezui
