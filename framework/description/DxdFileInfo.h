// The description files of one printer's driver, found among its dependent
// files (DRIVER_INFO_3) by extension, in merge order: first ".dxdb" and
// ".dxd" (the main description), then ".dxdt", then ".dxds", each group in
// the order of the dependent-file list. Text or compiled, the content
// decides. Also where the compiled cache of these files lives: place 0 the
// driver's folder, place 1 the user's temporary folder.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

class CDxdFileInfo {
 public:
  // Reads the printer's driver record; without one the list is empty. Throws
  // std::invalid_argument("CDxdFileInfo") when the list cannot be built.
  explicit CDxdFileInfo(HANDLE printer);

  virtual ~CDxdFileInfo() = default;
  virtual DWORD GetFileCount() const;
  // File i in merge order; empty when i is out of range.
  virtual std::u16string GetFile(DWORD i) const;
  virtual DWORD GetCacheLocationCount() const;  // 2
  // The cache file at place i; empty when that place cannot be used (no
  // driver folder; a temporary folder that the system cannot report whole).
  virtual std::u16string GetCacheFilePath(DWORD i) const;

  // The name of the cache file: that of the first dependent file ending in
  // ".dxdc" (the part after its last backslash), else the driver's name with
  // ".dxdc" (characters that would make it a path replaced by "_"). Throws
  // std::invalid_argument("getCacheFileName") when it cannot be built.
  std::u16string getCacheFileName() const;
  // Up to and including the last backslash of the first file; may be empty.
  const std::u16string& Folder() const { return folder_; }
  // The driver's whole dependent-file list, in its order.
  const std::vector<std::u16string>& DependentFiles() const { return dependentFiles_; }

 private:
  std::vector<std::u16string> files_;
  std::u16string folder_;
  HANDLE printer_;  // not owned
  std::vector<std::u16string> dependentFiles_;
  std::u16string driverName_;  // read with the dependent files, in one call
};

}  // namespace Kzpf
