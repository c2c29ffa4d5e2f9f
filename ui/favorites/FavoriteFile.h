// The favorites export file, which carries one favorite between PCs and
// printers: an INI file (default extension "mrw") in UTF-16 with a byte-order
// mark, so that names and comments outside the ANSI code page survive,
//   [Header]        "Model Name" the printer's driver name, "DRVVersion",
//                   "Lang", "CustomizeID" (customised drivers only),
//                   "Sel Name" the favorite's name
//   [Sel Comment]   "String1" .. "String<n>": the comment's lines
//   [<feature>]     "Keyword" = the feature's value; one section per stored
//                   value, in ascending order of the keywords
// An export is written beside the target and then put in its place, so an
// old file is replaced whole or kept. An import is outside input: the file
// must be for this driver, name only features a favorite keeps, and give
// each a value the model accepts; a file that fails any check is refused
// whole, with the reason.
#pragma once

#include <map>
#include <string>

#include <windows.h>

#include "FavoriteStore.h"

namespace Kzpf {

class IDataMgr;

// One favorite as the edit list holds it.
struct FavoriteEntry {
  std::u16string name;
  std::u16string comment;
  std::map<std::string, std::u16string> values;  // feature keyword -> value text
};

// The favorite as the export writes it: its stored values, comment and name.
bool ReadFavoriteEntry(CUICmd_Favorite& store, const std::u16string& name, FavoriteEntry& entry);
// An imported entry into the store as a new user favorite; false when the
// name is taken or a write fails (then nothing of it stays).
bool StoreFavoriteEntry(CUICmd_Favorite& store, const FavoriteEntry& entry, std::string* error);

class CFavoriteINIFileInfo {
 public:
  CFavoriteINIFileInfo(const std::u16string& path, IDataMgr& data, CUICmd_Favorite& store)
      : path_(path), data_(data), store_(store) {}
  virtual ~CFavoriteINIFileInfo() = default;

  // The file is for this printer's driver (and customisation).
  bool CheckHeader();
  // The favorite of a file whose header fits; false, the entry untouched,
  // when anything in the file is refused.
  bool ReadFavorite(FavoriteEntry& entry);
  // Writes the entry as the file's whole content.
  bool WriteFavorite(const FavoriteEntry& entry);
  // The customised driver's identifier; false on a driver not customised.
  bool GetCustomizeId(std::u16string& id);

  // Why the last call failed (UTF-8), naming the cause.
  const std::string& LastError() const { return error_; }

 private:
  bool Fail(std::string why);
  // The value's check against the model; empty when it is accepted.
  // A font record's face name is ended within its field in `value`.
  std::string CheckValue(const std::string& feature, std::u16string& value);
  std::u16string DriverName();

  std::u16string path_;
  IDataMgr& data_;
  CUICmd_Favorite& store_;
  std::string error_;
};

// The default file name of a favorite: blanks cut at both ends and the
// characters \ / : , ; * ? " < > | taken out.
std::u16string FavoriteFileName(const std::u16string& name);

}  // namespace Kzpf
