// The set-up disk's destination: a folder (or a floppy drive's root) typed or
// browsed; OK only while one is given.
#pragma once

#include <string>
#include <utility>

#include "DiskWriter.h"
#include "EzMessage.h"
#include "QvEzUiResources.h"
#include "akdialog.h"

namespace qvezui {

class CDiskDestDlg : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  // The disk is written by `writer` for `printer` when the user confirms.
  CDiskDestDlg(DiskWriter* writer, DiskPrinter printer, CWnd* parent = nullptr)
      : CDialog(IDD_DISK_DEST, parent), writer_(writer), printer_(std::move(printer)) {}
  BOOL OnInitDialog() override;
  void OnOK() override;
  std::u16string Folder() const;
  // A message of the library's string table over the dialog, captioned with
  // the application's name; true for Yes.
  bool Show(int id, const std::string& argument);

 private:
  void OnFolderChanged();
  void OnBrowse();
  DiskWriter* writer_;
  DiskPrinter printer_;
};

}  // namespace qvezui
