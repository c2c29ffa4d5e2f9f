/*
 * Shows the system's file-open dialog and splits the confirmed choice into a folder and a file
 * name. DoModal lets FillOpenFileName build the record, whose text pointers lead into members of
 * this object, so those members must not change until the dialog has returned. PrepareFolder
 * settles the start folder, falling back on the folder of the last confirmed choice, which is kept
 * once for the process behind a lock.
 */
#include "OpenFileDialog.h"

#include <mutex>

namespace Kzpf {
namespace {

constexpr size_t kDialogPathChars = 1024;

struct RememberedFolder {
  std::mutex lock;
  std::u16string folder;
};

RememberedFolder& LastChosen() {
  // Built on the first call and shared by all callers, so the text and the mutex that guards it
  // stay together.
  static RememberedFolder remembered;
  return remembered;
}

bool IsExistingFolder(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes the folder and the ones above it that are missing.
bool MakeFolders(const std::u16string& folder) {
  // An empty path ends the recursion as a failure, an existing folder ends it as a success.
  if (folder.empty() || IsExistingFolder(folder)) return !folder.empty();
  std::u16string path = folder;
  while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
  const size_t slash = path.find_last_of(u"\\/");
  // For "C:\a\b" this first makes "C:\a". A separator at position 0 has nothing above it to make.
  if (slash != std::u16string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
  // The second test accepts a folder that another thread or process made in the meantime.
  return CreateDirectoryW(path.c_str(), nullptr) != FALSE || IsExistingFolder(path);
}

}  // namespace

std::u16string CJobOptionOpenFileDlg::LastFolder() {
  RememberedFolder& remembered = LastChosen();
  std::lock_guard<std::mutex> hold(remembered.lock);
  return remembered.folder;
}

std::u16string CJobOptionOpenFileDlg::FilterText() const {
  std::u16string text;
  for (const auto& [description, pattern] : filters_) {
    text += description;
    text.push_back(u'\0');
    text += pattern;
    text.push_back(u'\0');
  }
  // The dialog finds the end of the list by an empty string: "Text", "*.txt" becomes
  // Text\0*.txt\0\0.
  text.push_back(u'\0');
  return text;
}

void CJobOptionOpenFileDlg::PrepareFolder(std::u16string& folder) {
  if (!folder.empty() && (IsExistingFolder(folder) || (createMissingFolder_ && MakeFolders(folder)))) return;
  folder = LastFolder();
  // The remembered folder may have been deleted since it was chosen.
  if (!folder.empty() && !IsExistingFolder(folder)) folder.clear();
}

void CJobOptionOpenFileDlg::FillOpenFileName(OPENFILENAMEW& record) {
  filterText_ = FilterText();
  startFolder_ = folder_;
  PrepareFolder(startFolder_);
  // A buffer of zeros opens the dialog with no file name filled in and drops the path of an
  // earlier run.
  file_.assign(kDialogPathChars, 0);
  fileTitle_.assign(kDialogPathChars, 0);
  record = OPENFILENAMEW{};
  record.lStructSize = sizeof(OPENFILENAMEW);
  record.hwndOwner = owner_;
  record.lpstrFilter = filters_.empty() ? nullptr : filterText_.c_str();
  record.nFilterIndex = 1;
  record.lpstrFile = file_.data();
  record.nMaxFile = static_cast<DWORD>(file_.size());
  record.lpstrFileTitle = fileTitle_.data();
  record.nMaxFileTitle = static_cast<DWORD>(fileTitle_.size());
  record.lpstrInitialDir = startFolder_.empty() ? nullptr : startFolder_.c_str();
  record.lpstrTitle = title_.empty() ? nullptr : title_.c_str();
  // The application's current folder is never the dialog's to change.
  record.Flags = flags_ | OFN_NOCHANGEDIR;
}

bool CJobOptionOpenFileDlg::DoModal(std::u16string& folder, std::u16string& fileName) {
  OPENFILENAMEW record{};
  FillOpenFileName(record);
  if (!GetOpenFileNameW(&record)) return false;
  const std::u16string path = file_.data();
  // nFileOffset is where the name starts: for "C:\pics\a.bmp" it is 8, giving "C:\pics\" and
  // "a.bmp".
  const size_t offset = std::min<size_t>(record.nFileOffset, path.size());
  if (offset == 0) return false;
  folder = path.substr(0, offset);
  if (folder.back() != u'\\') folder += u'\\';
  fileName = path.substr(offset);
  RememberedFolder& remembered = LastChosen();
  std::lock_guard<std::mutex> hold(remembered.lock);
  remembered.folder = folder;
  return true;
}

}  // namespace Kzpf
