#include "BrowsePrinterDlg.h"

#include "qvplat/text.h"

namespace qvezui {

BEGIN_MESSAGE_MAP(CBrowsePrinterDlg, CDialog)
  ON_LBN_SELCHANGE(IDC_BP_PORTS, OnSelectionChanged)
END_MESSAGE_MAP()

BOOL CBrowsePrinterDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  KZEzStringList* ports = nullptr;
  KZEzStringList* monitors = nullptr;
  inst_->GetPortList(mask_, &ports, &monitors);
  if (ports && monitors) {
    auto monitor = monitors->begin();
    for (auto p = ports->begin(); p != ports->end() && monitor != monitors->end(); ++p, ++monitor) {
      const std::u16string text = qvplat::FromAnsi(*p + " (" + *monitor + ")");
      const LRESULT at = SendDlgItemMessage(IDC_BP_PORTS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      SendDlgItemMessage(IDC_BP_PORTS, LB_SETITEMDATA, at, static_cast<LPARAM>(ports_.size()));
      ports_.push_back(*p);
    }
  }
  ::EnableWindow(::GetDlgItem(GetSafeHwnd(), IDOK), FALSE);
  return TRUE;
}

void CBrowsePrinterDlg::OnSelectionChanged() {
  const LRESULT at = SendDlgItemMessage(IDC_BP_PORTS, LB_GETCURSEL, 0, 0);
  const LRESULT index = at == LB_ERR ? -1 : SendDlgItemMessage(IDC_BP_PORTS, LB_GETITEMDATA, at, 0);
  const bool chosen = index >= 0 && static_cast<size_t>(index) < ports_.size();
  port = chosen ? ports_[static_cast<size_t>(index)] : std::string();
  ::EnableWindow(::GetDlgItem(GetSafeHwnd(), IDOK), chosen);
}

}  // namespace qvezui
