// The administrator's pre-configuration of an installed driver: the feature
// section of the driver's customisation file (the dependent file ending in
// ".cfg"), read into three maps keyed by feature keyword — the option shown
// as default, the option enforced, and the display state (HIDE, DIMOUT,
// SHOW) — and written back out as description text, so that the description
// loader merges it like any other description file.
//
// The section is the one named after the driver (blanks, "/" and "-" turned
// into "_"), or "DEFAULT" when that one is missing or empty. Its lines are
// "name.kind=value" entries, kind being "default", "enforced" or "display",
// and a few switches ("DUPLEX_PRINT_LONG=on", ...) that stand for groups of
// entries and take precedence over the file's own lines. Anything that does
// not fit is dropped without a word.
//
// An object is loaded by its constructor and read-only afterwards; callers
// make one per question and drop it. Nothing throws.
#pragma once

#include <map>
#include <string>

#include <windows.h>

namespace Kzpf {

class CPreConfigInfo {
 public:
  // Reads `customizationFile`, or with null the printer's ".cfg" dependent
  // file. A missing or empty file leaves the maps empty.
  CPreConfigInfo(HANDLE printer, const WCHAR* customizationFile);
  CPreConfigInfo(const CPreConfigInfo&) = delete;
  CPreConfigInfo& operator=(const CPreConfigInfo&) = delete;

  virtual ~CPreConfigInfo();
  // Writes the maps as description text to a new file in the temporary
  // folder (name from GetTempFileNameW, prefix "DXD") and gives its path. False,
  // and no file left behind, when there is nothing to write or the file
  // cannot be made or written whole. The caller deletes the file.
  virtual bool WriteTempDxd(std::u16string* path);
  // True with the option when the map holds the feature; `option` is left as
  // it was otherwise.
  virtual bool GetEnforcedValue(const char* feature, std::string* option);
  virtual bool GetDefaultValue(const char* feature, std::string* option);

  // True only for a feature whose display state is "SHOW"; a feature the file
  // does not mention is not displayed by this test.
  bool IsDisplayed(const char* feature) const;

  // True when the data manager's current option of the feature can be read
  // and the option is both the enforced one and the current one. Any data
  // manager with the IDataMgr reader GetValue(const std::string&,
  // std::string&) will do: this header stays below the feature model.
  template <class DataManager>
  bool IsEnforced(const char* feature, const char* option, DataManager* data) const {
    return IsCurrent(enforced_, feature, option, data);
  }
  // The same with the pre-configured default.
  template <class DataManager>
  bool IsDefaultCurrent(const char* feature, const char* option, DataManager* data) const {
    return IsCurrent(default_, feature, option, data);
  }

  // The generated description text ("\n" line ends): display constraints,
  // then default options, then enforced options with their constraints.
  std::string MakeDescriptionText() const;

 private:
  using ValueMap = std::map<std::string, std::string>;  // byte-wise key order

  template <class DataManager>
  static bool IsCurrent(const std::map<std::string, std::string>& map, const char* feature, const char* option,
                        DataManager* data) {
    if (feature == nullptr || option == nullptr || data == nullptr) return false;
    std::string current;
    if (FAILED(data->GetValue(std::string(feature), current))) return false;
    auto it = map.find(feature);
    return it != map.end() && it->second == option && current == option;
  }

  void Load(const std::u16string& file);
  void ParseEntry(const std::string& line);

  HANDLE printer_;  // not owned
  ValueMap display_;
  ValueMap default_;
  ValueMap enforced_;
};

// Whether the option is the pre-configured default of the feature and its
// current option (see CPreConfigInfo::IsDefaultCurrent).
template <class DataManager>
bool IsPreConfigDefaultCurrent(const CPreConfigInfo& preConfig, const char* feature, const char* option,
                               DataManager* data) {
  return preConfig.IsDefaultCurrent(feature, option, data);
}

}  // namespace Kzpf
