/*
 * Lets the user choose a file to open or to save, in the shell's item dialog when IsVistaOrLater
 * says so and in the classic common dialog otherwise. DoModal of either class picks the way;
 * before a dialog shows, EnsureFolder replaces a start folder that cannot be used. The chosen path
 * is split into folder and file name for the caller, whose strings stay as they were when nothing
 * is chosen. An open dialog also turns to the classic one when the item dialog cannot be created.
 * The open dialogs of the process share one remembered folder, guarded by a mutex, as a substitute
 * for a missing start folder.
 */
#include "FileDialogs.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "DefaultFolder.h"
#include "SystemEnv.h"
#include "objbase.h"
#include "win/shlwapi.h"
#include "win/shobjidl.h"

namespace Kzpf {
namespace {

// The classic dialog's buffers, in characters.
constexpr size_t kDialogBuffer = 260;

// The pointer belongs to the string: it dies with the string or at its next change, so a temporary
// may be passed only within a single call.
LPCWSTR W(const std::u16string& s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }

// Empty when the call fails or the directory does not fit.
std::u16string CurrentDirectory() {
  char16_t buffer[kDialogBuffer] = {};
  const DWORD got = GetCurrentDirectoryW(kDialogBuffer, reinterpret_cast<LPWSTR>(buffer));
  // With a buffer too small the call returns the size it needs, terminator included, which is
  // never below the buffer's size; only a smaller count is a length of text actually written.
  return got > 0 && got < kDialogBuffer ? std::u16string(buffer, got) : std::u16string();
}

// The empty text is ruled out first, so callers may pass a folder that was never set.
bool IsDirectory(const std::u16string& path) { return !path.empty() && PathIsDirectoryW(W(path)); }

// Every level of the folder made that is missing; false at the first that
// cannot be made.
bool MakeFolderLevels(const std::u16string& folder) {
  // Each backslash ends one level, and the last pass takes the whole text: "C:\a\b" gives "C:",
  // which is skipped, then "C:\a" and "C:\a\b". Parents come first because CreateDirectoryW makes
  // only the last level of a path. An empty folder makes nothing and returns true.
  for (size_t at = folder.find(u'\\'); ; at = folder.find(u'\\', at + 1)) {
    const std::u16string level = at == std::u16string::npos ? folder : folder.substr(0, at);
    // "C:" and "\\server" are no folders to make.
    if (!level.empty() && level.back() != u':' && !IsDirectory(level) && level.find_first_not_of(u'\\') != std::u16string::npos) {
      // The second look accepts a folder that somebody else made between the check and the call.
      // Levels already made stay when a later one fails.
      if (!CreateDirectoryW(W(level), nullptr) && !IsDirectory(level)) return false;
    }
    if (at == std::u16string::npos) return true;
  }
}

// The classic flags that mean the same as one of the item dialog's options.
constexpr std::array<std::pair<DWORD, DWORD>, 13> kOptionOfFlag = {{
    {OFN_OVERWRITEPROMPT, FOS_OVERWRITEPROMPT},
    {OFN_NOCHANGEDIR, FOS_NOCHANGEDIR},
    {OFN_NOVALIDATE, FOS_NOVALIDATE},
    {OFN_ALLOWMULTISELECT, FOS_ALLOWMULTISELECT},
    {OFN_PATHMUSTEXIST, FOS_PATHMUSTEXIST},
    {OFN_FILEMUSTEXIST, FOS_FILEMUSTEXIST},
    {OFN_CREATEPROMPT, FOS_CREATEPROMPT},
    {OFN_SHAREAWARE, FOS_SHAREAWARE},
    {OFN_NOREADONLYRETURN, FOS_NOREADONLYRETURN},
    {OFN_NOTESTFILECREATE, FOS_NOTESTFILECREATE},
    {OFN_NODEREFERENCELINKS, FOS_NODEREFERENCELINKS},
    {OFN_DONTADDTORECENT, FOS_DONTADDTORECENT},
    {OFN_FORCESHOWHIDDEN, FOS_FORCESHOWHIDDEN},
}};

// "desc\0pattern\0...\0\0": the dialog reads the list up to its double
// terminator, so the buffer is as long as the filters need (never shorter
// than the other buffers) and none is dropped.
std::vector<char16_t> FilterList(const std::vector<std::pair<std::u16string, std::u16string>>& filters) {
  // The filter "Text" with "*.txt" takes 4 + 1 + 5 + 1 = 11 characters, and 12 with the closing
  // zero; the buffer is then filled with zeros up to 260.
  std::vector<char16_t> out;
  for (const auto& [description, pattern] : filters) {
    out.insert(out.end(), description.begin(), description.end());
    out.push_back(0);
    out.insert(out.end(), pattern.begin(), pattern.end());
    out.push_back(0);
  }
  out.push_back(0);
  // The extra zero matters for an empty filter list, which would otherwise hold a single
  // terminator and not the double one that ends the list.
  out.resize(std::max(out.size() + 1, kDialogBuffer), 0);
  return out;
}

// The folder of the last file chosen in an open dialog of this process. The
// current directory belongs to the host application, so the dialogs keep
// their own memory of where the user last was instead of moving it.
struct OpenDialogMemory {
  // Held for each read and write of the folder, as dialogs may run on several threads of the host.
  std::mutex lock;
  std::u16string folder;
};

// The static is made at the first call, which C++ guarantees to happen once even when threads race
// for it.
OpenDialogMemory& LastOpenFolder() {
  static OpenDialogMemory memory;
  return memory;
}

void RememberOpenFolder(const std::u16string& folder) {
  // A choice without a folder part keeps the earlier memory.
  if (folder.empty()) return;
  OpenDialogMemory& memory = LastOpenFolder();
  std::lock_guard<std::mutex> hold(memory.lock);
  memory.folder = folder;
}

// Copies a text into a buffer of the dialog, cut to fit.
std::vector<char16_t> Buffer(const std::u16string& text) {
  std::vector<char16_t> out(kDialogBuffer, 0);
  // At most 259 characters are copied, so the last place stays zero and the text is terminated
  // even when it was cut.
  std::copy_n(text.begin(), std::min(text.size(), kDialogBuffer - 1), out.begin());
  return out;
}

using CreateItemProc = HRESULT(WINAPI*)(PCWSTR, IBindCtx*, REFIID, void**);

// A shell item of a folder through the shell's module, as it is found by
// name; `fallback` is tried once when the folder gives none.
IShellItem* FolderItem(const std::u16string& folder, const std::u16string& fallback) {
  // The caller owns the item returned and must release it; null means that neither folder gave
  // one.
  HMODULE shell = LoadLibraryExW(W(std::u16string(u"Shell32.dll")), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (shell == nullptr) return nullptr;
  IShellItem* item = nullptr;
  // Looked up at run time, so the module also loads on a Windows whose shell lacks this export, as
  // those before Vista do.
  if (auto create = reinterpret_cast<CreateItemProc>(GetProcAddress(shell, "SHCreateItemFromParsingName"))) {
    if (FAILED(create(W(folder), nullptr, IID_IShellItem, reinterpret_cast<void**>(&item)))) {
      item = nullptr;
      // An empty fallback means no second try.
      if (!fallback.empty() && FAILED(create(W(fallback), nullptr, IID_IShellItem, reinterpret_cast<void**>(&item)))) {
        item = nullptr;
      }
    }
  }
  FreeLibrary(shell);
  return item;
}

// The path is written only on success; the reference that GetResult hands over is released here
// either way.
bool ChosenPath(IFileDialog* dialog, std::u16string& path) {
  IShellItem* item = nullptr;
  if (FAILED(dialog->GetResult(&item)) || item == nullptr) return false;
  const bool ok = FileSystemPathOf(item, path);
  item->Release();
  return ok;
}

// The specs only point into the strings of `filters`, so that list must stay alive and unchanged
// while they are in use. Both callers pass their member list.
std::vector<COMDLG_FILTERSPEC> FilterSpecs(const std::vector<std::pair<std::u16string, std::u16string>>& filters) {
  std::vector<COMDLG_FILTERSPEC> specs;
  for (const auto& [description, pattern] : filters) specs.push_back({W(description), W(pattern)});
  return specs;
}

}  // namespace

bool FileSystemPathOf(IShellItem* item, std::u16string& path) {
  if (item == nullptr) return false;
  LPWSTR name = nullptr;
  // An item without a place in the file system, such as a virtual folder, has no such name and
  // gives false; `path` then keeps its value.
  const bool ok = SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name != nullptr && name[0] != 0;
  if (ok) path = reinterpret_cast<const char16_t*>(name);
  // The shell allocates the name with the COM task allocator and leaves freeing it to the caller.
  if (name != nullptr) CoTaskMemFree(name);
  return ok;
}

// Classic flags without a partner in the table are dropped: OFN_FILEMUSTEXIST with OFN_EXPLORER
// gives FOS_FILEMUSTEXIST and the file-system option that is set in any case.
DWORD ItemDialogOptionsOf(DWORD classicFlags) {
  DWORD options = FOS_FORCEFILESYSTEM;
  for (const auto& [flag, option] : kOptionOfFlag) {
    if (classicFlags & flag) options |= option;
  }
  return options;
}

// The folder keeps its separator, so folder and name joined give the path again: "C:\a\b.txt"
// splits into "C:\a\" and "b.txt", "C:b.txt" into "C:" and "b.txt", and a bare "b.txt" has an
// empty folder. `path` must not be the same string as `folder`, which is written before the name
// is read.
void SplitChosenPath(const std::u16string& path, std::u16string& folder, std::u16string& fileName) {
  const size_t slash = path.find_last_of(u"\\/");
  const size_t colon = path.find(u':');
  const size_t cut = slash != std::u16string::npos ? slash + 1 : colon != std::u16string::npos ? colon + 1 : 0;
  folder = path.substr(0, cut);
  fileName = path.substr(cut);
}

// ---- Open ---------------------------------------------------------------------

bool CCommOpenFileDlg::DoModal(std::u16string& folder, std::u16string& fileName) {
  return IsVistaOrLater() ? ShowItemDialog(folder, fileName) : ShowClassic(folder, fileName);
}

std::u16string CCommOpenFileDlg::LastChosenFolder() {
  OpenDialogMemory& memory = LastOpenFolder();
  // The copy is made under the lock, so the caller can use it freely afterwards.
  std::lock_guard<std::mutex> hold(memory.lock);
  return memory.folder;
}

// True leaves the folder as given; false means it was overwritten with a substitute. The callers
// here ignore the result and go on with whatever folder they then hold.
bool CCommOpenFileDlg::EnsureFolder(std::u16string& folder) {
  if (IsDirectory(folder)) return true;
  if (!createFolders_) {
    const std::u16string last = LastChosenFolder();
    // The remembered folder may have been deleted since it was stored, so it is checked again
    // before use.
    folder = IsDirectory(last) ? last : CurrentDirectory();
    return false;
  }
  if (MakeFolderLevels(folder)) return true;
  folder = GetPersonalFolderPath();
  return false;
}

// The record points into the member buffers, so the object must outlive the dialog call and a
// second fill invalidates the first record. Fields not set here keep the caller's values, which is
// why the record must come in zeroed.
void CCommOpenFileDlg::FillOpenFileName(OPENFILENAMEW& record) {
  file_.assign(kDialogBuffer, 0);
  fileTitle_.assign(kDialogBuffer, 0);
  titleBuffer_ = Buffer(title_);
  // A copy, so that a substitute found by EnsureFolder does not replace the configured start
  // folder.
  std::u16string folder = startFolder_;
  EnsureFolder(folder);
  folderBuffer_ = Buffer(folder);
  filterBuffer_ = FilterList(filters_);
  record.lStructSize = sizeof(OPENFILENAMEW);
  record.hwndOwner = owner_;
  // The host's current directory is not the dialog's to move.
  record.Flags = flags_ | OFN_NOCHANGEDIR;
  record.lpstrFile = reinterpret_cast<LPWSTR>(file_.data());
  record.nMaxFile = kDialogBuffer;
  record.lpstrFileTitle = reinterpret_cast<LPWSTR>(fileTitle_.data());
  record.nMaxFileTitle = kDialogBuffer;
  record.lpstrTitle = reinterpret_cast<LPCWSTR>(titleBuffer_.data());
  record.lpstrInitialDir = reinterpret_cast<LPCWSTR>(folderBuffer_.data());
  record.lpstrFilter = reinterpret_cast<LPCWSTR>(filterBuffer_.data());
  // The index counts from 1, so this preselects the first filter.
  record.nFilterIndex = 1;
}

bool CCommOpenFileDlg::ShowClassic(std::u16string& folder, std::u16string& fileName) {
  OPENFILENAMEW record{};
  FillOpenFileName(record);
  // Cancel and failure both end here, before any result is written.
  if (!GetOpenFileNameW(&record)) return false;
  std::u16string name;
  SplitChosenPath(reinterpret_cast<const char16_t*>(file_.data()), folder, name);
  fileName = reinterpret_cast<const char16_t*>(fileTitle_.data());
  // The dialog's own title buffer goes first; the name split from the full path stands in when it
  // is empty.
  if (fileName.empty()) fileName = name;
  RememberOpenFolder(folder);
  return true;
}

// Takes over the dialog on failure: each false return has already released it, so the caller must
// not touch it again.
bool CCommOpenFileDlg::ConfigureItemDialog(IFileDialog* dialog) {
  const std::vector<COMDLG_FILTERSPEC> specs = FilterSpecs(filters_);
  if (!specs.empty() && FAILED(dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data()))) {
    dialog->Release();
    return false;
  }
  std::u16string folder = startFolder_;
  EnsureFolder(folder);
  const std::u16string current = CurrentDirectory();
  // A folder without a drive is completed from the current directory: "data\in" under "C:\work"
  // becomes "C:\work\data\in". A lone "/" is turned into a backslash first, which PathCombineW
  // reads as the root of the current drive.
  if (folder.find(u':') == std::u16string::npos) {
    if (folder == u"/") folder = u"\\";
    char16_t combined[MAX_PATH] = {};
    // Null, for instance for a result longer than MAX_PATH, leaves the folder uncombined; the
    // directory check below then decides about it.
    if (PathCombineW(reinterpret_cast<LPWSTR>(combined), W(current), W(folder)) != nullptr) {
      folder = combined;
    }
    // Runs of separators become one backslash; a single '/' stays.
    std::u16string joined;
    for (size_t i = 0; i < folder.size();) {
      size_t run = 0;
      while (i + run < folder.size() && (folder[i + run] == u'/' || folder[i + run] == u'\\')) ++run;
      // "C:\a//b" has a run of two and becomes "C:\a\b"; a run of one is copied as it stands.
      if (run >= 2) {
        joined += u'\\';
        i += run;
      } else {
        joined += folder[i++];
      }
    }
    folder = IsDirectory(joined) ? joined : current;
  }
  IShellItem* item = FolderItem(folder, current);
  if (item == nullptr) {
    dialog->Release();
    return false;
  }
  const HRESULT placed = dialog->SetFolder(item);
  // The dialog holds its own reference if it needs one, so ours goes before the result is looked
  // at.
  item->Release();
  if (FAILED(placed)) {
    dialog->Release();
    return false;
  }
  dialog->SetTitle(W(title_));
  // Like the classic one, the item dialog moves the current directory to
  // the chosen folder unless it is told not to.
  dialog->SetOptions(ItemDialogOptionsOf(flags_ | OFN_NOCHANGEDIR));
  return true;
}

bool CCommOpenFileDlg::ShowItemDialog(std::u16string& folder, std::u16string& fileName) {
  IFileDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                              reinterpret_cast<void**>(&dialog))) ||
      dialog == nullptr) {
    // A thread of the host without COM gets no item dialog; the user still
    // gets to choose, in the classic one.
    return ShowClassic(folder, fileName);
  }
  // No release here: ConfigureItemDialog has done it.
  if (!ConfigureItemDialog(dialog)) return false;
  std::u16string path;
  // Show reports Cancel as a failure code, so a cancelled dialog is never asked for its result.
  const bool chosen = SUCCEEDED(dialog->Show(owner_)) && ChosenPath(dialog, path);
  dialog->Release();
  if (!chosen) return false;
  SplitChosenPath(path, folder, fileName);
  RememberOpenFolder(folder);
  return true;
}

// ---- Save ---------------------------------------------------------------------

bool CCommSaveFileDlg::DoModal(std::u16string& folder, std::u16string& fileName) {
  return IsVistaOrLater() ? ShowItemDialog(folder, fileName) : ShowClassic(folder, fileName);
}

// Unlike the open dialog, this one tries to make a missing folder without asking a setting first.
bool CCommSaveFileDlg::EnsureFolder(std::u16string& folder) {
  if (IsDirectory(folder) || MakeFolderLevels(folder)) return true;
  folder = GetPersonalFolderPath();
  return false;
}

bool CCommSaveFileDlg::ShowClassic(std::u16string& folder, std::u16string& fileName) {
  // These buffers are locals because the record is used only within this call; they must stay in
  // scope until the path has been split. The proposed name is cut to 259 characters.
  std::vector<char16_t> file = Buffer(fileName_);
  std::vector<char16_t> title(kDialogBuffer, 0);
  std::vector<char16_t> caption = Buffer(title_);
  std::u16string start = startFolder_;
  EnsureFolder(start);
  std::vector<char16_t> initial = Buffer(start);
  std::vector<char16_t> filter = FilterList(filters_);
  OPENFILENAMEW record{};
  record.lStructSize = sizeof(OPENFILENAMEW);
  record.hwndOwner = owner_;
  record.Flags = flags_;
  record.lpstrFile = reinterpret_cast<LPWSTR>(file.data());
  record.nMaxFile = kDialogBuffer;
  record.lpstrFileTitle = reinterpret_cast<LPWSTR>(title.data());
  record.nMaxFileTitle = kDialogBuffer;
  record.lpstrTitle = reinterpret_cast<LPCWSTR>(caption.data());
  record.lpstrInitialDir = reinterpret_cast<LPCWSTR>(initial.data());
  record.lpstrFilter = reinterpret_cast<LPCWSTR>(filter.data());
  record.nFilterIndex = 1;
  // Left null without an extension, so the dialog appends none to a name typed without one.
  if (!extension_.empty()) record.lpstrDefExt = W(extension_);
  if (!GetSaveFileNameW(&record)) {
    CommDlgExtendedError();
    return false;
  }
  SplitChosenPath(reinterpret_cast<const char16_t*>(file.data()), folder, fileName);
  return true;
}

bool CCommSaveFileDlg::ShowItemDialog(std::u16string& folder, std::u16string& fileName) {
  IFileSaveDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                              reinterpret_cast<void**>(&dialog))) ||
      dialog == nullptr) {
    return false;
  }
  const std::vector<COMDLG_FILTERSPEC> specs = FilterSpecs(filters_);
  // The result is not checked: refused filters do not keep the dialog from opening, whereas a
  // start folder that gives no item does.
  if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  if (!extension_.empty()) dialog->SetDefaultExtension(W(extension_));
  std::u16string start = startFolder_;
  EnsureFolder(start);
  // No fallback is passed, since EnsureFolder has already put in its substitute.
  IShellItem* item = FolderItem(start, u"");
  if (item == nullptr) {
    dialog->Release();
    return false;
  }
  const HRESULT placed = dialog->SetFolder(item);
  item->Release();
  if (FAILED(placed)) {
    dialog->Release();
    return false;
  }
  dialog->SetTitle(W(title_));
  if (!fileName_.empty()) dialog->SetFileName(W(fileName_));
  // Only file-system items can be written to; the options the dialog has
  // by default stay.
  FILEOPENDIALOGOPTIONS options = 0;
  if (SUCCEEDED(dialog->GetOptions(&options))) dialog->SetOptions(options | FOS_FORCEFILESYSTEM);
  std::u16string path;
  const bool chosen = SUCCEEDED(dialog->Show(owner_)) && ChosenPath(dialog, path);
  dialog->Release();
  if (!chosen) return false;
  SplitChosenPath(path, folder, fileName);
  return true;
}

}  // namespace Kzpf
