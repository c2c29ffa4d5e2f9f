// A device model whose answers a test sets, for the manager's unit tests:
// values, option lists and attribute blocks per keyword. Unset questions get
// the base model's answers, including its "S_OK with nothing written".
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "DeviceModel.h"

namespace Kzpf::managertest {

// Holds one attribute answer as a type code and its raw bytes. The builders below turn text or
// numbers into such blocks, a test stores them in the model's maps, and the model's attribute
// getters hand out pointers to the stored bytes. Those pointers stay good only while the test
// leaves the entry in place and unchanged.
struct Block {
  DWORD type = 0;
  std::vector<BYTE> bytes;
};

// The terminating zero is part of the block and of its reported size: "A4" gives 3 bytes.
inline Block TextBlock(const std::string& text) {
  Block b{kAttrTypeString, {}};
  b.bytes.assign(text.begin(), text.end());
  b.bytes.push_back(0);
  return b;
}

// Counts bytes, not characters, and includes the terminator that c_str() supplies: u"A4" gives (2
// + 1) * 2 = 6 bytes.
inline Block WideBlock(const std::u16string& text) {
  Block b{kAttrTypeWideString, {}};
  b.bytes.resize((text.size() + 1) * sizeof(char16_t));
  std::memcpy(b.bytes.data(), text.c_str(), b.bytes.size());
  return b;
}

// The caller picks the type code. The values are copied in memory order with no terminator, so two
// of them give 8 bytes.
inline Block IntsBlock(DWORD type, const std::vector<int32_t>& values) {
  Block b{type, std::vector<BYTE>(values.size() * sizeof(int32_t))};
  std::memcpy(b.bytes.data(), values.data(), b.bytes.size());
  return b;
}

class FakeModel : public CDeviceModel {
 public:
  // Current option by feature. An entry must exist before SetValue accepts the feature.
  std::map<std::string, std::string> values;
  std::map<std::string, std::vector<std::string>> options;
  // Keyed by feature, then attribute, matched character for character: "*OEMDataType:" and
  // "OEMDataType" are different entries.
  std::map<std::pair<std::string, std::string>, Block> featureAttributes;
  std::map<std::tuple<std::string, std::string, std::string>, Block> optionAttributes;
  std::map<std::string, Block> globalAttributes;
  std::vector<std::string> featureList;
  // Accepted SetValue calls in order, repeats included; refused calls leave no entry.
  std::vector<std::pair<std::string, std::string>> writes;
  // Answer every feature and global attribute question with S_OK and
  // nothing written, as the base model does.
  bool silentAttributes = false;

  HRESULT GetFeatureList(const char* const** list, DWORD* count) override {
    // Rebuilt on each call because the test may have edited featureList. The pointers borrow its
    // strings, so an earlier result is stale after another call or an edit.
    featurePointers_.clear();
    for (const std::string& f : featureList) featurePointers_.push_back(f.c_str());
    *list = featurePointers_.data();
    *count = static_cast<DWORD>(featurePointers_.size());
    return S_OK;
  }
  HRESULT GetOptionList(const char* feature, const char* const** list, DWORD* count) override {
    auto it = options.find(feature);
    if (it == options.end()) return E_FAIL;
    // Each feature has its own pointer array, so asking for a second feature's options leaves the
    // first list valid.
    std::vector<const char*>& pointers = optionPointers_[feature];
    pointers.clear();
    for (const std::string& o : it->second) pointers.push_back(o.c_str());
    *list = pointers.data();
    *count = static_cast<DWORD>(pointers.size());
    return S_OK;
  }
  HRESULT GetValue(const char* feature, const char** value) override {
    auto it = values.find(feature);
    if (it == values.end()) return E_FAIL;
    *value = it->second.c_str();
    return S_OK;
  }
  HRESULT SetValue(const PRINT_FEATURE_OPTION* pair, DWORD* result) override {
    // Only the feature is checked; the option may be one that the options map does not list.
    if (values.find(pair->pszFeature) == values.end()) return E_FAIL;
    values[pair->pszFeature] = pair->pszOption;
    writes.emplace_back(pair->pszFeature, pair->pszOption);
    if (result != nullptr) *result = 0;
    return S_OK;
  }
  HRESULT GetFeatureAttribute(const char* feature, const char* attribute, DWORD* type, const BYTE** data,
                              DWORD* size) override {
    // The outputs stay untouched here, so a caller sees whatever it put in them beforehand.
    // GetOptionAttribute does not follow this flag.
    if (silentAttributes) return S_OK;
    return Answer(featureAttributes, std::make_pair(std::string(feature), std::string(attribute)), type, data, size);
  }
  HRESULT GetOptionAttribute(const char* feature, const char* option, const char* attribute, DWORD* type,
                             const BYTE** data, DWORD* size) override {
    return Answer(optionAttributes, std::make_tuple(std::string(feature), std::string(option), std::string(attribute)),
                  type, data, size);
  }
  HRESULT GetGlobalAttribute(const char* attribute, DWORD* type, const BYTE** data, DWORD* size) override {
    if (silentAttributes) return S_OK;
    return Answer(globalAttributes, std::string(attribute), type, data, size);
  }

 private:
  // A template because the three attribute maps have different key types. A missing key returns
  // E_FAIL before any output is written.
  template <typename Map, typename Key>
  static HRESULT Answer(const Map& map, const Key& key, DWORD* type, const BYTE** data, DWORD* size) {
    auto it = map.find(key);
    if (it == map.end()) return E_FAIL;
    *type = it->second.type;
    *data = it->second.bytes.data();
    *size = static_cast<DWORD>(it->second.bytes.size());
    return S_OK;
  }

  // Backing storage for the arrays handed out by the list getters, which must outlive the call.
  std::vector<const char*> featurePointers_;
  std::map<std::string, std::vector<const char*>> optionPointers_;
};

}  // namespace Kzpf::managertest
