/*
 * Answers the adapters' reads and writes from in-memory tables that a test fills, in place of a
 * real device's settings. Reads look in the tables at the time of the call, so a test can change
 * an entry after Build and see the effect. Text writes go back into the table that text reads use,
 * and are logged along with the DEVMODE pointers passed in. Attribute and binary reads are handed
 * to the inherited AttributeTables.
 */
#include "ddm_fake_manager.h"

#include <cstring>

namespace ddmtest {

FakeDdm::FakeDdm() = default;
FakeDdm::~FakeDdm() = default;

// The returned pointer refers to the string inside the table, so it holds only until that feature
// is written again or removed. An unknown feature fails and leaves a null option.
HRESULT FakeDdm::GetValue(const char* feature, const char** option) {
  if (feature == nullptr || option == nullptr) return E_FAIL;
  *option = nullptr;
  auto it = values.find(feature);
  if (it == values.end()) return E_FAIL;
  *option = it->second.c_str();
  return S_OK;
}

HRESULT FakeDdm::GetValue(const DEVMODEW* devmode, DWORD, const char* feature, const char** option) {
  devmodesSeen.push_back(devmode);
  return GetValue(feature, option);
}

HRESULT FakeDdm::GetValue(const std::string& feature, BYTE* buffer, DWORD* size) {
  return AnswerBinary(feature, buffer, size);
}

// The DEVMODE is noted even when the write is refused, but writes receives accepted ones only.
HRESULT FakeDdm::SetValue(DEVMODEW* devmode, DWORD, const char* feature, const char* option) {
  devmodesSeen.push_back(devmode);
  if (feature == nullptr || option == nullptr || refused.count(feature) != 0) return E_FAIL;
  writes.emplace_back(feature, option);
  values[feature] = option;
  // The echo goes one step and straight into the table: it is not logged in writes, is not checked
  // against refused and does not set off a further echo.
  if (auto echo = echoes.find(feature); echo != echoes.end()) values[echo->second] = option;
  return S_OK;
}

HRESULT FakeDdm::SetValue(const std::string& feature, const BYTE* data, DWORD size) {
  if (refused.count(feature) != 0) return E_FAIL;
  binaries[feature].assign(data, data + size);
  return S_OK;
}

// Kind 1 falls back to the list of kind 0 when it has none of its own. Options are appended, so
// what the caller's vector already holds stays in front.
HRESULT FakeDdm::GetOptionList(const std::string& feature, std::vector<std::string>& options, int flags) {
  auto it = optionLists.find({feature, flags});
  if (it == optionLists.end() && flags == 1) it = optionLists.find({feature, 0});
  if (it == optionLists.end()) {
    // The form lists of PaperSize are empty unless a test fills them.
    if (feature == "PaperSize" && flags != 0 && flags != 1) return S_OK;
    return E_FAIL;
  }
  options.insert(options.end(), it->second.begin(), it->second.end());
  return S_OK;
}

HRESULT FakeDdm::GetGlobalAttribute(const std::string& key, std::string& value) { return AnswerGlobal(key, value); }

HRESULT FakeDdm::GetFeatureAttribute(const std::string& feature, const std::string& key,
                                     std::vector<std::string>& out) {
  return AnswerFeatureAttribute(feature, key, out);
}

HRESULT FakeDdm::GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                                    std::vector<std::string>& out) {
  return AnswerOptionAttribute(feature, option, key, out);
}

// The pair {"A4", 9} gives option A4 the attribute text "9", and the list keeps the order of the
// pairs.
void FakeDdm::PaperSizes(const std::vector<std::pair<std::string, int>>& sizes) {
  std::vector<std::string> options;
  for (const auto& [option, number] : sizes) {
    options.push_back(option);
    OptionAttribute("PaperSize", option, "*DdmMap:", {std::to_string(number)});
  }
  Options("PaperSize", options);
}

// The unlikely start value shows up in a comparison when a failed read stores nothing.
int32_t FakeDdm::Field(WORD id, HRESULT* hr) {
  int32_t value = -12345;
  const HRESULT result = GetDdmValue(nullptr, 0, id, &value);
  if (hr != nullptr) *hr = result;
  return value;
}

std::string FakeDdm::Value(const std::string& feature) const {
  auto it = values.find(feature);
  return it == values.end() ? "<none>" : it->second;
}

}  // namespace ddmtest
