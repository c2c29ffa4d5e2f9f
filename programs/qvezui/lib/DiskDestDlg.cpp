#include "DiskDestDlg.h"

#include "EzMessage.h"
#include "FolderBrowse.h"
#include "QvEzUiResources.h"
#include "qvez/helpers.h"
#include "qvplat/text.h"

namespace qvezui {

BEGIN_MESSAGE_MAP(CDiskDestDlg, CDialog)
  ON_EN_CHANGE(IDC_DEST_FOLDER, OnFolderChanged)
  ON_BN_CLICKED(IDC_DEST_BROWSE, OnBrowse)
END_MESSAGE_MAP()

void CDiskDestDlg::OnBrowse() {
  std::string chosen;
  if (BrowseDestFolder(GetSafeHwnd(), qvplat::ToAnsi(Folder()), &chosen) == 1)
    ::SetDlgItemTextW(GetSafeHwnd(), IDC_DEST_FOLDER, reinterpret_cast<LPCWSTR>(qvplat::FromAnsi(chosen).c_str()));
}

BOOL CDiskDestDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SendDlgItemMessage(IDC_DEST_FOLDER, EM_LIMITTEXT, 245, 0);
  OnFolderChanged();
  return TRUE;
}

std::u16string CDiskDestDlg::Folder() const {
  char16_t text[256] = {};
  ::GetDlgItemTextW(GetSafeHwnd(), IDC_DEST_FOLDER, reinterpret_cast<LPWSTR>(text), 256);
  return text;
}

bool CDiskDestDlg::Show(int id, const std::string& argument) { return ShowMessage(GetSafeHwnd(), id, argument); }

void CDiskDestDlg::OnOK() {
  // A failure leaves the dialog open, so another folder can be tried.
  bool written;
  {
    WaitCursor wait;
    written = writer_ && writer_->WriteDisk(qvplat::ToAnsi(Folder()), printer_);
  }
  if (written) EndDialog(IDOK);
  else ::SetFocus(::GetDlgItem(GetSafeHwnd(), IDC_DEST_FOLDER));
}

void CDiskDestDlg::OnFolderChanged() { ::EnableWindow(::GetDlgItem(GetSafeHwnd(), IDOK), !Folder().empty()); }

}  // namespace qvezui
