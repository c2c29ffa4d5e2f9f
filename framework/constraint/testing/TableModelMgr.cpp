/*
 * Serves device-model reads from in-memory tables, and builds real compiled descriptions from text
 * for tests that need rules or macros. A feature has to be added before its dimensions, lock or
 * value can be set, since those helpers look it up with at(), which throws for an unknown name.
 * List reads append to the caller's vector and leave existing entries alone. Writes through
 * SetValue change the table and are logged, so a test can check both the final state and the order
 * of changes.
 */
#include "TableModelMgr.h"

#include <algorithm>

#include "DxdImage.h"
#include "KzFile.h"
#include "KzText.h"
#include "qvplat/machine.h"

namespace Kzpf::cstfake {

TableModelMgr::TableModelMgr() = default;
TableModelMgr::~TableModelMgr() = default;

// Adding an existing feature resets all its data but keeps its original place in the feature
// order. The returned reference stays valid while other features are added, as map nodes do not
// move.
TableModelMgr::Feature& TableModelMgr::Add(const std::string& feature, std::vector<std::string> options) {
  if (std::find(order_.begin(), order_.end(), feature) == order_.end()) order_.push_back(feature);
  Feature& f = features_[feature];
  f = Feature{};
  // The first option has to be copied before the vector is moved away on the next line.
  f.value = options.empty() ? std::string() : options.front();
  f.options = std::move(options);
  return f;
}

// Stores the two lengths as text in the order given, replacing earlier ones: 2100 and 2970 become
// "2100" and "2970".
void TableModelMgr::SetDimensions(const std::string& feature, const std::string& option, int width, int length) {
  features_.at(feature).optionAttributes[{option, "PaperDimension"}] = {std::to_string(width), std::to_string(length)};
}

// Marks the whole manager as customised, not just this feature. The current value stays as it is,
// so a test that wants the locked option active must set it as well.
void TableModelMgr::Lock(const std::string& feature, const std::string& option) {
  customized = true;
  Feature& f = features_.at(feature);
  f.attributes["*CustomizeFlag:"] = {"NotChange"};
  f.attributes["DefaultOption"] = {option};
}

// Fails for an unknown feature and for one marked unreadable, clearing the output in both cases.
HRESULT TableModelMgr::GetValue(const std::string& feature, std::string& value) {
  auto it = features_.find(feature);
  if (it == features_.end() || !it->second.readable) {
    value.clear();
    return E_FAIL;
  }
  value = it->second.value;
  return S_OK;
}

// Goes through the narrow overload, so both fail alike, but here the caller's string is left
// unchanged on failure.
HRESULT TableModelMgr::GetValue(const std::string& feature, std::u16string& value) {
  std::string narrow;
  if (FAILED(GetValue(feature, narrow))) return E_FAIL;
  value = Utf8ToWide(narrow);
  return S_OK;
}

// Accepts values outside the option list. A refused or unknown feature changes neither the value
// nor the log.
HRESULT TableModelMgr::SetValue(const std::string& feature, const std::string& value) {
  auto it = features_.find(feature);
  if (it == features_.end() || refuseWrites.count(feature) != 0) return E_FAIL;
  it->second.value = value;
  writes.emplace_back(feature, value);
  return S_OK;
}

HRESULT TableModelMgr::GetFeatureList(std::vector<std::string>& features) {
  features.insert(features.end(), order_.begin(), order_.end());
  return S_OK;
}

// Selector 0 reads the feature's own options; other selectors need an entry in selectorLists and
// fail without one, with no fallback to the main list.
HRESULT TableModelMgr::GetOptionList(const std::string& feature, std::vector<std::string>& options, int flags) {
  auto it = features_.find(feature);
  if (it == features_.end()) return E_FAIL;
  if (flags == 0) {
    options.insert(options.end(), it->second.options.begin(), it->second.options.end());
    return S_OK;
  }
  auto list = it->second.selectorLists.find(flags);
  if (list == it->second.selectorLists.end()) return E_FAIL;
  options.insert(options.end(), list->second.begin(), list->second.end());
  return S_OK;
}

HRESULT TableModelMgr::GetGlobalAttribute(const std::string& key, std::string& value) {
  auto it = globals.find(key);
  // A missing global gives E_INVALIDARG, whereas missing feature and option attributes give
  // E_FAIL.
  if (it == globals.end()) return E_INVALIDARG;
  value = it->second;
  return S_OK;
}

HRESULT TableModelMgr::GetFeatureAttribute(const std::string& feature, const std::string& key,
                                           std::vector<std::string>& values) {
  auto it = features_.find(feature);
  if (it == features_.end()) return E_FAIL;
  auto attribute = it->second.attributes.find(key);
  if (attribute == it->second.attributes.end()) return E_FAIL;
  values.insert(values.end(), attribute->second.begin(), attribute->second.end());
  return S_OK;
}

// Looks up the pair of option and key, such as "A4" with "PaperDimension". The option need not be
// in the feature's option list.
HRESULT TableModelMgr::GetOptionAttribute(const std::string& feature, const std::string& option,
                                          const std::string& key, std::vector<std::string>& values) {
  auto it = features_.find(feature);
  if (it == features_.end()) return E_FAIL;
  auto attribute = it->second.optionAttributes.find({option, key});
  if (attribute == it->second.optionAttributes.end()) return E_FAIL;
  values.insert(values.end(), attribute->second.begin(), attribute->second.end());
  return S_OK;
}

bool TableModelMgr::GetFeatureDisplayName(const std::string& feature, std::u16string& name) {
  auto it = features_.find(feature);
  if (it == features_.end()) return false;
  // Without a display name of its own, a feature is shown by its keyword.
  name = it->second.displayName.empty() ? Utf8ToWide(feature) : it->second.displayName;
  return true;
}

// Fails only for an unknown feature; an option without a name, even an unknown one, succeeds with
// its keyword.
bool TableModelMgr::GetOptionDisplayName(const std::string& feature, const std::string& option,
                                         std::u16string& name) {
  auto it = features_.find(feature);
  if (it == features_.end()) return false;
  auto named = it->second.optionNames.find(option);
  name = named == it->second.optionNames.end() ? Utf8ToWide(option) : named->second;
  return true;
}

TableDataMgr::TableDataMgr() = default;
TableDataMgr::~TableDataMgr() = default;

// The request is logged before the lookup, so failed loads appear too. The library list does not
// affect which string is found.
bool TableDataMgr::LoadString(const std::u16string& libraries, UINT id, std::u16string& text) {
  librariesAsked.push_back(libraries);
  auto it = strings.find(id);
  if (it == strings.end()) return false;
  text = it->second;
  return true;
}

bool TableDataMgr::GetResourceDllName(const std::string& /*kind*/, std::u16string& names) {
  names = u"strings.dll";
  return true;
}

// Compilation works on files, so the text is first written to one. The counter gives each call its
// own name, rules1.dxd and then rules2.dxd, so that descriptions do not overwrite each other.
// Returns null if the file cannot be opened or fully written.
std::unique_ptr<CDeviceDescription_PlugIn_bin> CompileDescriptionText(const std::string& text) {
  static int serial = 0;
  const std::u16string path = qvplat::TempDir() + u"\\rules" + Utf8ToWide(std::to_string(++serial)) + u".dxd";
  CKzFile file;
  if (!file.Open(path.c_str(), CKzFile::kWrite)) return nullptr;
  if (file.Write(text.data(), static_cast<DWORD>(text.size())) != text.size()) return nullptr;
  // Closed before compiling, so that the compiler opens a finished file that is no longer held for
  // writing.
  file.Close();
  return std::make_unique<CDeviceDescription_PlugIn_bin>(CompileDescriptionFiles({path}));
}

// Names and results are inserted exactly as given, so a name must already have the form the
// description expects. An empty list gives empty text.
std::string MacroText(const std::vector<std::pair<std::string, std::string>>& macros) {
  std::string text;
  for (const auto& [name, result] : macros) {
    text += "*ConstraintMacro: " + name + "\n{\n    *Return: " + result + "\n}\n";
  }
  return text;
}

}  // namespace Kzpf::cstfake
