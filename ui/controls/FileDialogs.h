// The open and save dialogs of the driver's dialogs that import or export
// files (favourites, form files, colour profiles): a caller sets a title, a
// start folder, classic dialog flags (OFN_*) and file-type filters, and
// DoModal gives back the chosen folder (with its trailing backslash) and the
// file name. The item-based dialogs are used on Windows 6.0 and later, the
// classic ones before; a missing start folder is made level by level first.
//
// The item dialogs are asked for file-system items only, and a chosen item
// without a file-system path is no answer; the classic flags are turned into
// the item dialog's options one by one (several OFN_* bits mean something
// else as FOS_* values).
//
// The open dialog never moves the process's current directory, which is the
// host application's: it remembers the folder of the last choice for the
// process instead. The classic dialog's filter text is as long as its
// filters need.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "win/commdlg.h"

struct IFileDialog;
struct IShellItem;

namespace Kzpf {

class IDataMgr;

// The item dialog's options of classic flags: each flag that has one, the
// others (OFN_HIDEREADONLY, OFN_EXPLORER ...) left out; always
// FOS_FORCEFILESYSTEM.
DWORD ItemDialogOptionsOf(DWORD classicFlags);

class CCommOpenFileDlg {
 public:
  CCommOpenFileDlg(HWND owner, IDataMgr* data) : owner_(owner), data_(data) {}
  CCommOpenFileDlg(const CCommOpenFileDlg&) = delete;
  CCommOpenFileDlg& operator=(const CCommOpenFileDlg&) = delete;
  virtual ~CCommOpenFileDlg() = default;

  virtual void SetTitle(const std::u16string& title) { title_ = title; }
  virtual void SetStartFolder(const std::u16string& folder) { startFolder_ = folder; }
  virtual void SetFlags(DWORD flags) { flags_ = flags; }
  virtual void AddFilter(const std::u16string& description, const std::u16string& pattern) {
    filters_.emplace_back(description, pattern);
  }
  void SetCreateFolders(bool create) { createFolders_ = create; }
  // The folder of the last file chosen in an open dialog of the process;
  // a start folder that is not there (and may not be made) gives way to it,
  // or to the current directory before any choice.
  static std::u16string LastChosenFolder();

  // True when the user chose a file; the outputs untouched otherwise.
  virtual bool DoModal(std::u16string& folder, std::u16string& fileName);
  // True when the folder is there (made when allowed); else it is replaced
  // by the last chosen folder or the current directory (nothing made) or
  // the documents folder (a level could not be made).
  virtual bool EnsureFolder(std::u16string& folder);
  virtual bool ShowClassic(std::u16string& folder, std::u16string& fileName);
  virtual bool ShowItemDialog(std::u16string& folder, std::u16string& fileName);

 protected:
  virtual void FillOpenFileName(OPENFILENAMEW& record);
  // Filters, start folder, title and options; releases the dialog and
  // answers false when any of them fails.
  virtual bool ConfigureItemDialog(IFileDialog* dialog);

  HWND owner_;
  IDataMgr* data_;
  std::u16string title_;
  std::u16string startFolder_;
  std::vector<std::pair<std::u16string, std::u16string>> filters_;
  DWORD flags_ = 0;
  bool createFolders_ = false;

 private:
  // The classic dialog's buffers.
  std::vector<char16_t> file_, fileTitle_, titleBuffer_, folderBuffer_, filterBuffer_;
};

class CCommSaveFileDlg {
 public:
  CCommSaveFileDlg(HWND owner, IDataMgr* data) : owner_(owner), data_(data) {}
  CCommSaveFileDlg(const CCommSaveFileDlg&) = delete;
  CCommSaveFileDlg& operator=(const CCommSaveFileDlg&) = delete;
  virtual ~CCommSaveFileDlg() = default;

  virtual void SetTitle(const std::u16string& title) { title_ = title; }
  virtual void SetFileName(const std::u16string& name) { fileName_ = name; }
  virtual void SetStartFolder(const std::u16string& folder) { startFolder_ = folder; }
  virtual void SetFlags(DWORD flags) { flags_ = flags; }
  virtual void AddFilter(const std::u16string& description, const std::u16string& pattern) {
    filters_.emplace_back(description, pattern);
  }
  virtual void SetDefaultExtension(const std::u16string& extension) { extension_ = extension; }

  virtual bool DoModal(std::u16string& folder, std::u16string& fileName);
  // Missing folders are always made; a level that cannot be made gives the
  // documents folder.
  virtual bool EnsureFolder(std::u16string& folder);
  virtual bool ShowClassic(std::u16string& folder, std::u16string& fileName);
  virtual bool ShowItemDialog(std::u16string& folder, std::u16string& fileName);

 protected:
  HWND owner_;
  IDataMgr* data_;
  std::u16string title_;
  std::u16string fileName_;
  std::u16string startFolder_;
  std::u16string extension_;
  std::vector<std::pair<std::u16string, std::u16string>> filters_;
  DWORD flags_ = 0;
};

// The item's file-system path; false, `path` untouched, when it has none (a
// library or a device the shell shows beside the folders).
bool FileSystemPathOf(IShellItem* item, std::u16string& path);

// Splits a chosen path into its folder (drive and directory, with the
// trailing backslash) and its name with extension.
void SplitChosenPath(const std::u16string& path, std::u16string& folder, std::u16string& fileName);

}  // namespace Kzpf
