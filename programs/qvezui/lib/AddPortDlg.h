// A port added for the new printer: a network path made a local port, or a
// monitor's own way of adding one; the port it added is the result.
#pragma once

#include <string>

#include "windows.h"
// clang-format off
#include "qvez/inst.h"
// clang-format on
#include "QvEzUiResources.h"
#include "akdialog.h"

namespace qvezui {

class CAddPortDlg : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CAddPortDlg(CKZEzInst* inst, int mask, CWnd* parent = nullptr) : CDialog(IDD_ADD_PORT, parent), inst_(inst), mask_(mask) {}
  BOOL OnInitDialog() override;
  void OnOK() override;
  std::string port, monitor;

 private:
  void OnKind();
  void OnChanged();
  void OnBrowse();
  CKZEzInst* inst_;
  int mask_;
};

}  // namespace qvezui
