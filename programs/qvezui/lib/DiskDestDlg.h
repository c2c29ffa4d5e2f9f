// The set-up disk's destination: a folder (or a floppy drive's root) typed or
// browsed; OK only while one is given.
#pragma once

#include <string>
#include <utility>

#include "DiskWriter.h"
#include "QvEzUiResources.h"
#include "akdialog.h"

namespace qvezui {

// A message of the library's string table over `owner`, captioned with the
// application's name; true for Yes.
bool ShowMessage(HWND owner, int id, const std::string& argument);

class CDiskDestDlg : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  // The disk is written by `writer` for `printer` when the user confirms.
  CDiskDestDlg(DiskWriter* writer, DiskPrinter printer)
      : CDialog(IDD_DISK_DEST), writer_(writer), printer_(std::move(printer)) {}
  BOOL OnInitDialog() override;
  void OnOK() override;
  std::u16string Folder() const;
  // A message of the library's string table over the dialog, captioned with
  // the application's name; true for Yes.
  bool Show(int id, const std::string& argument);

 private:
  void OnFolderChanged();
  DiskWriter* writer_;
  DiskPrinter printer_;
};

}  // namespace qvezui
