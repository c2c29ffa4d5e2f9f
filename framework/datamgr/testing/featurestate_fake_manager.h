// A device-model manager whose settings a test writes down as tables: the
// real CDeviceModelMgr with the few requests that the helper functions make
// (text values, option lists, attributes) answered from maps. A feature
// missing from `values` cannot be read; a list or attribute missing from its
// map fails. Writes go into `values` and are logged in order. Shared by the
// finishing, conversion, featurestate and paperinfo test programs.
#pragma once

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "DeviceModelMgr.h"

namespace Kzpf::helperstest {

class FakeManager : public CDeviceModelMgr {
 public:
  using CDeviceModelMgr::GetFeatureAttribute;
  using CDeviceModelMgr::GetGlobalAttribute;
  using CDeviceModelMgr::GetOptionAttribute;
  using CDeviceModelMgr::GetOptionList;
  using CDeviceModelMgr::GetValue;
  using CDeviceModelMgr::SetValue;

  std::map<std::string, std::string> values;
  std::set<std::string> failingWrites;
  std::vector<std::pair<std::string, std::string>> writes;
  std::map<std::pair<std::string, int>, std::vector<std::string>> optionLists;  // (feature, flags)
  std::map<std::tuple<std::string, std::string, std::string>, std::vector<std::string>> optionAttributes;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> featureAttributes;
  std::map<std::string, std::string> globals;
  // Every option-list request, as (feature, flags).
  std::vector<std::pair<std::string, int>> listRequests;

  void SetOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                          std::vector<std::string> v) {
    optionAttributes[{feature, option, key}] = std::move(v);
  }

  HRESULT GetValue(const std::string& feature, std::string& value) override {
    auto it = values.find(feature);
    if (it == values.end()) {
      value.clear();
      return E_FAIL;
    }
    value = it->second;
    return S_OK;
  }
  HRESULT GetValue(const std::string& feature, int& value) override {
    auto it = values.find(feature);
    if (it == values.end()) {
      value = 0;
      return E_FAIL;
    }
    value = std::atoi(it->second.c_str());
    return S_OK;
  }
  HRESULT SetValue(const std::string& feature, const std::string& value) override {
    writes.emplace_back(feature, value);
    if (failingWrites.count(feature) != 0) return E_FAIL;
    values[feature] = value;
    return S_OK;
  }
  HRESULT GetOptionList(const std::string& feature, std::vector<std::string>& options, int flags) override {
    listRequests.emplace_back(feature, flags);
    auto it = optionLists.find({feature, flags});
    if (it == optionLists.end()) return E_FAIL;
    options.insert(options.end(), it->second.begin(), it->second.end());
    return S_OK;
  }
  HRESULT GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                             std::vector<std::string>& out) override {
    auto it = optionAttributes.find({feature, option, key});
    if (it == optionAttributes.end()) return E_FAIL;
    out.insert(out.end(), it->second.begin(), it->second.end());
    return S_OK;
  }
  HRESULT GetFeatureAttribute(const std::string& feature, const std::string& key,
                              std::vector<std::string>& out) override {
    auto it = featureAttributes.find({feature, key});
    if (it == featureAttributes.end()) return E_FAIL;
    out.insert(out.end(), it->second.begin(), it->second.end());
    return S_OK;
  }
  HRESULT GetGlobalAttribute(const std::string& key, std::string& value) override {
    auto it = globals.find(key);
    if (it == globals.end()) return E_FAIL;
    value = it->second;
    return S_OK;
  }
};

}  // namespace Kzpf::helperstest
