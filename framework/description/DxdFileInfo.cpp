/*
 * Picks the description files out of a printer driver's dependent-file list and works out where
 * their compiled cache belongs. The constructor does the reading: it takes the driver's name and
 * list from one record, filters the list group by group, and derives the folder from the first
 * match. The path queries then build on these stored results; only the temporary folder is asked
 * for anew at each call, as is the driver's name when the record gave none.
 */
#include "DxdFileInfo.h"

#include <memory>
#include <new>
#include <stdexcept>

#include "DriverInfo.h"

namespace Kzpf {

namespace {

constexpr DWORD kTempPathChars = 8192;

std::vector<std::u16string> DependentFilesOf(HANDLE printer, std::u16string* driverName) {
  std::vector<std::u16string> files;
  CDriverInfo3 info(printer);
  const DRIVER_INFO_3W* record = info.GetInfo();
  if (record != nullptr && record->pName != nullptr) *driverName = record->pName;
  if (record == nullptr || record->pDependentFiles == nullptr) return files;
  // The list is a run of NUL-ended names closed by an empty one. After "a.dxd" the step is 5 + 1
  // characters, which lands on the next name or on the closing NUL.
  for (const WCHAR* entry = record->pDependentFiles; *entry != 0;) {
    files.emplace_back(entry);
    entry += files.back().size() + 1;
  }
  return files;
}

// The user's temporary folder, as the system reports it; empty when it
// reports none or more than the buffer holds. There is no fallback folder:
// a folder that any user could write is no place for a file that every
// later process trusts.
std::u16string TempFolder() {
  auto buffer = std::make_unique<WCHAR[]>(kTempPathChars);
  DWORD length = GetTempPathW(kTempPathChars, buffer.get());
  // When the buffer is too small the call returns the size it needs, not a copied length, so this
  // test must come before length is used as a count.
  if (length == 0 || length >= kTempPathChars) return {};
  std::u16string folder(buffer.get(), length);
  if (folder.back() != u'\\') folder += u'\\';
  return folder;
}

}  // namespace

CDxdFileInfo::CDxdFileInfo(HANDLE printer) : printer_(printer) {
  try {
    dependentFiles_ = DependentFilesOf(printer, &driverName_);
    static const std::vector<std::vector<std::u16string>> kGroups = {{u".dxdb", u".dxd"}, {u".dxdt"}, {u".dxds"}};
    // Groups form the outer loop so that they outrank list order: x.dxds, y.dxd, z.dxdb gives
    // y.dxd, z.dxdb, x.dxds.
    for (const auto& extensions : kGroups) {
      for (const std::u16string& file : dependentFiles_) {
        for (const std::u16string& extension : extensions) {
          if (HasFileExtension(file, extension)) {
            files_.push_back(file);
            break;
          }
        }
      }
    }
    if (!files_.empty()) {
      size_t slash = files_.front().rfind(u'\\');
      if (slash != std::u16string::npos) folder_ = files_.front().substr(0, slash + 1);
    }
  } catch (const std::bad_alloc&) {
    throw std::invalid_argument("CDxdFileInfo");
  }
}

DWORD CDxdFileInfo::GetFileCount() const { return static_cast<DWORD>(files_.size()); }

std::u16string CDxdFileInfo::GetFile(DWORD i) const { return i < files_.size() ? files_[i] : std::u16string(); }

DWORD CDxdFileInfo::GetCacheLocationCount() const { return 2; }

std::u16string CDxdFileInfo::GetCacheFilePath(DWORD i) const {
  std::u16string folder;
  if (i == 0) {
    folder = folder_;
  } else if (i == 1) {
    folder = TempFolder();
  }
  if (folder.empty()) return {};
  return folder + getCacheFileName();
}

std::u16string CDxdFileInfo::getCacheFileName() const {
  try {
    for (const std::u16string& file : dependentFiles_) {
      if (!HasFileExtension(file, u".dxdc")) continue;
      size_t slash = file.rfind(u'\\');
      if (slash == std::u16string::npos) continue;
      std::u16string name = file.substr(slash + 1);
      if (name.find_first_of(u"/:") != std::u16string::npos) continue;  // not a plain name
      return name;
    }
    std::u16string name = driverName_.empty() ? GetDriverName(printer_) : driverName_;
    // A driver named "A/B: C" gives "A_B_ C.dxdc".
    for (char16_t& c : name) {
      if (c == u'\\' || c == u'/' || c == u':') c = u'_';
    }
    return name + u".dxdc";
  } catch (const std::bad_alloc&) {
    throw std::invalid_argument("getCacheFileName");
  }
}

}  // namespace Kzpf
