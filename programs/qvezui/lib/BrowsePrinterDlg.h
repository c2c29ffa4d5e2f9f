// One of the machine's ports picked for a Windows 95/98/Me printer.
#pragma once

#include <string>
#include <vector>

#include "windows.h"
// clang-format off
#include "qvez/inst.h"
// clang-format on
#include "QvEzUiResources.h"
#include "akdialog.h"

namespace qvezui {

class CBrowsePrinterDlg : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CBrowsePrinterDlg(int mask, CKZEzInst* inst, CWnd* parent = nullptr)
      : CDialog(IDD_BROWSE_PRINTER, parent), mask_(mask), inst_(inst) {}
  BOOL OnInitDialog() override;
  std::string port;  // the chosen port's name

 private:
  void OnSelectionChanged();
  int mask_;
  CKZEzInst* inst_;
  std::vector<std::string> ports_;  // in list order
};

}  // namespace qvezui
