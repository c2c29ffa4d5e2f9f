// The local phone-list files: does the folder exist, is a file of the
// pattern there, which is the newest, and removing all but the newest; the
// time-stamped name a downloaded file is stored under.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace qvsupplies {

class FileSearch {
 public:
  FileSearch(std::u16string folder, std::u16string pattern);
  bool FolderExists() const;
  bool HasMatchingFile() const;
  // Of equally new files the first the folder lists wins.
  std::optional<std::u16string> FindNewestFile() const;
  // False when nothing matches; a file that cannot be deleted stays.
  bool KeepNewestFileOnly() const;

 private:
  std::u16string Path(const std::u16string& name) const;
  std::u16string folder_, pattern_;
};

// The server's name with "_" and the UTC time "%Y%m%d%H%M%S" before its
// first "."; a name without "." is kept. nullopt for a name that is no
// plain file name (a folder part, "..", a drive or a character Windows
// names cannot hold), so that a setting cannot place the file elsewhere.
std::optional<std::u16string> StampedName(const std::u16string& serverName, const SYSTEMTIME& utc);

// A listing's time that lies after now is taken as last year's.
SYSTEMTIME NotInTheFuture(SYSTEMTIME serverUtc, const SYSTEMTIME& nowUtc);

}  // namespace qvsupplies
