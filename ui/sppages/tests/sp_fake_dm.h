// A data manager whose special-pages settings a test writes down as tables:
// text and number values, byte values, option lists with their "*Value:"
// codes, feature attributes, display names ("<feature>.<option>" when none
// is given), constraint levels and numbered texts ("#<id>").
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "DataMgr.h"

namespace sptest {

// Answers the data manager's calls from public maps that a test fills and inspects directly. Text,
// integer and UTF-16 reads share one map of strings, so a setting written as text can be read back
// in the other forms. Byte values live apart and exist only once a size is declared for them.
// Looking up a value, option list or attribute that is missing fails instead of giving a default,
// while display names and numbered texts are built from what was asked. Macro evaluations and
// silent writes also leave a trace for the test to check.
class FakeSPDataMgr : public Kzpf::CDataMgr {
 public:
  using CDataMgr::GetFeatureAttribute;
  using CDataMgr::GetFeatureDisplayName;
  using CDataMgr::GetOptionAttribute;
  using CDataMgr::GetOptionDisplayName;
  using CDataMgr::GetOptionList;
  using CDataMgr::GetValue;
  using CDataMgr::LoadString;
  using CDataMgr::SetValue;

  std::map<std::string, std::string> values;
  std::map<std::string, std::vector<BYTE>> bytes;
  std::map<std::string, DWORD> byteSizes;  // the declared size of a byte value
  std::map<std::string, std::vector<std::string>> options;
  // The key is feature, option and attribute name, in that order.
  std::map<std::tuple<std::string, std::string, std::string>, std::vector<std::string>> optionAttributes;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> featureAttributes;
  // A feature without an entry has level 0.
  std::map<std::string, int32_t> levels;
  std::map<std::string, std::vector<std::string>> macroResults;  // a macro not here is not defined
  std::map<std::string, std::string> macroArguments;             // the feature each macro was evaluated for
  std::vector<std::string> silentWrites;                         // flags changed without messages
  std::map<std::string, std::vector<std::pair<std::string, int32_t>>> constrained;  // (option, level)

  // Adds options with their codes to a feature.
  void Options(const std::string& feature, std::initializer_list<std::pair<const char*, const char*>> list) {
    for (const auto& [keyword, code] : list) {
      // Appends, so a second call for the same feature extends its list instead of replacing it.
      options[feature].push_back(keyword);
      // A null code lists the option without a "*Value:" attribute, and asking for that attribute
      // then fails.
      if (code != nullptr) optionAttributes[{feature, keyword, "*Value:"}] = {code};
    }
  }

  HRESULT GetValue(const std::string& feature, std::string& value) override {
    const auto it = values.find(feature);
    if (it == values.end()) return E_FAIL;
    value = it->second;
    return S_OK;
  }
  HRESULT GetValue(const std::string& feature, int& value) override {
    const auto it = values.find(feature);
    if (it == values.end()) return E_FAIL;
    // Text that does not start with a number reads as 0, and the call still succeeds.
    value = std::atoi(it->second.c_str());
    return S_OK;
  }
  HRESULT GetValue(const std::string& feature, std::u16string& value) override {
    const auto it = values.find(feature);
    if (it == values.end()) return E_FAIL;
    // Widens char by char, which is right for ASCII text only.
    value.assign(it->second.begin(), it->second.end());
    return S_OK;
  }
  HRESULT GetValue(const std::string& feature, BYTE* buffer, DWORD* size) override {
    const auto declared = byteSizes.find(feature);
    if (declared == byteSizes.end() || size == nullptr) return E_FAIL;
    // A null or too small buffer reports the declared size through *size, so a caller can ask for
    // the size first and read on a second call.
    if (buffer == nullptr || *size < declared->second) {
      *size = declared->second;
      return E_OUTOFMEMORY;
    }
    // Works on a copy, so the padding does not alter what is stored. A declared value that was
    // never written reads as zeros.
    std::vector<BYTE> stored = bytes[feature];
    stored.resize(declared->second, 0);
    std::copy(stored.begin(), stored.end(), buffer);
    *size = declared->second;
    return S_OK;
  }
  HRESULT SetValue(const std::string& feature, const std::string& value) override {
    values[feature] = value;
    return S_OK;
  }
  HRESULT SetValue(const std::string& feature, const BYTE* data, DWORD size) override {
    const auto declared = byteSizes.find(feature);
    // The size must match exactly: with 64 declared, a write of 56 bytes is refused and the old
    // value stays.
    if (declared == byteSizes.end() || size != declared->second) return E_INVALIDARG;
    bytes[feature].assign(data, data + size);
    return S_OK;
  }
  HRESULT GetOptionList(const std::string& feature, Kzpf::StringVector& list, int) override {
    const auto it = options.find(feature);
    if (it == options.end()) return E_FAIL;
    // Adds to the caller's list without clearing it, as the attribute and macro calls below do
    // too.
    list.insert(list.end(), it->second.begin(), it->second.end());
    return S_OK;
  }
  HRESULT GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                             Kzpf::StringVector& out) override {
    const auto it = optionAttributes.find({feature, option, key});
    if (it == optionAttributes.end()) return E_FAIL;
    out.insert(out.end(), it->second.begin(), it->second.end());
    return S_OK;
  }
  HRESULT GetFeatureAttribute(const std::string& feature, const std::string& key, Kzpf::StringVector& out) override {
    const auto it = featureAttributes.find({feature, key});
    if (it == featureAttributes.end()) return E_FAIL;
    out.insert(out.end(), it->second.begin(), it->second.end());
    return S_OK;
  }
  bool GetOptionDisplayName(const std::string& feature, const std::string& option, std::u16string& name) override {
    const std::string text = feature + "." + option;
    name.assign(text.begin(), text.end());
    return true;
  }
  bool GetFeatureDisplayName(const std::string& feature, std::u16string& name) override {
    name.assign(feature.begin(), feature.end());
    return true;
  }
  int32_t GetConstraintLevel(const std::string& feature) override {
    const auto it = levels.find(feature);
    return it == levels.end() ? 0 : it->second;
  }
  bool EvaluateMacro(const std::string& macro, const std::string& argument, Kzpf::StringVector& results) override {
    // Recorded before the lookup, so an undefined macro leaves its argument as well. A later
    // evaluation of the same macro overwrites it.
    macroArguments[macro] = argument;
    const auto it = macroResults.find(macro);
    if (it == macroResults.end()) return false;
    results.insert(results.end(), it->second.begin(), it->second.end());
    return true;
  }
  bool ChangeOptionSilently(const std::string& feature, const std::string& option, Kzpf::ICstHandler*) override {
    // Logs the feature, not the option; the option written can be read from values.
    silentWrites.push_back(feature);
    values[feature] = option;
    return true;
  }
  bool GetConstrainedOptions(const DEVMODEW*, DWORD, const std::string& feature, Kzpf::CCstOptionsInfo& info) override {
    // A feature with no constrained options adds nothing and still succeeds.
    for (const auto& [option, level] : constrained[feature]) info.Add(option, level, "");
    return true;
  }
  bool LoadString(UINT id, std::u16string& text) override {
    // Id 54438 gives "#54438", so an expected text shows which id was loaded.
    const std::string number = "#" + std::to_string(id);
    text.assign(number.begin(), number.end());
    return true;
  }
};

}  // namespace sptest
