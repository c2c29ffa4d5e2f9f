// A device-model manager whose values and attributes the test programs: the
// few reads the customisation records and the TMB data make of their owner.
// Everything else is the real manager's.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DeviceModelMgr.h"
#include "KzText.h"

namespace containertest {

class ProgrammedManager : public Kzpf::CDeviceModelMgr {
 public:
  std::map<std::string, std::string> globals;                    // key -> text
  std::map<std::string, std::string> values;                     // feature -> option
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> attributes;  // (feature, key)
  int attributeReads = 0;

  HRESULT GetGlobalAttribute(const std::string& key, std::string& value) override {
    const auto it = globals.find(key);
    if (it == globals.end()) return E_FAIL;
    value = it->second;
    return S_OK;
  }
  HRESULT GetFeatureAttribute(const std::string& feature, const std::string& key,
                              std::vector<std::string>& out) override {
    ++attributeReads;
    const auto it = attributes.find({feature, key});
    if (it == attributes.end()) return E_FAIL;
    out.insert(out.end(), it->second.begin(), it->second.end());
    return S_OK;
  }
  HRESULT GetValue(const std::string& feature, std::string& value) override {
    const auto it = values.find(feature);
    if (it == values.end()) {
      value.clear();
      return E_FAIL;
    }
    value = it->second;
    return S_OK;
  }
  HRESULT GetValue(const std::string& feature, std::u16string& value) override {
    const auto it = values.find(feature);
    if (it == values.end()) return E_FAIL;
    value = Kzpf::Utf8ToWide(it->second);
    return S_OK;
  }
  using Kzpf::CDeviceModelMgr::GetValue;
  using Kzpf::CDeviceModelMgr::GetFeatureAttribute;
  using Kzpf::CDeviceModelMgr::GetGlobalAttribute;
};

}  // namespace containertest
