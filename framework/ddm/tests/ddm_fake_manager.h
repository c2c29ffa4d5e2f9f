// A device-data manager whose settings come from tables, for the adapter
// tests: feature values (UTF-8; devmode and keyword reads answer the same
// table), option lists (by feature and list kind), feature, option and
// global attributes, binary values and a public DEVMODE. Anything not in a
// table cannot be read; a feature in `refused` refuses writes. The adapters
// are the real ones: RegisterAdapters builds them over this manager.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <windows.h>

#include "AttributeTables.h"
#include "DeviceModelMgrDdm.h"

namespace ddmtest {

class FakeDdm : public Kzpf::CDeviceModelMgrDdm, public kzfwtest::AttributeTables {
 public:
  FakeDdm();
  ~FakeDdm() override;

  using Kzpf::CDeviceModelMgrDdm::GetFeatureAttribute;
  using Kzpf::CDeviceModelMgrDdm::GetGlobalAttribute;
  using Kzpf::CDeviceModelMgrDdm::GetOptionAttribute;
  using Kzpf::CDeviceModelMgrDdm::GetOptionList;
  using Kzpf::CDeviceModelMgrDdm::GetValue;
  using Kzpf::CDeviceModelMgrDdm::SetValue;

  HRESULT GetValue(const char* feature, const char** option) override;
  HRESULT GetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char* feature, const char** option) override;
  HRESULT GetValue(const std::string& feature, BYTE* buffer, DWORD* size) override;
  HRESULT SetValue(DEVMODEW* devmode, DWORD devmodeSize, const char* feature, const char* option) override;
  HRESULT SetValue(const std::string& feature, const BYTE* data, DWORD size) override;
  HRESULT GetOptionList(const std::string& feature, std::vector<std::string>& options, int flags) override;
  HRESULT GetGlobalAttribute(const std::string& key, std::string& value) override;
  HRESULT GetFeatureAttribute(const std::string& feature, const std::string& key,
                              std::vector<std::string>& values) override;
  HRESULT GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                             std::vector<std::string>& values) override;
  DEVMODEW* GetPublicDevmode() override { return publicDevmode; }

  // Builds the adapters now (the real manager does it in its first load).
  void Build() { EnsureAdapters(); }

  // Table helpers.
  void Options(const std::string& feature, std::vector<std::string> options, int kind = 0) {
    optionLists[{feature, kind}] = std::move(options);
  }
  void OptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                       std::vector<std::string> values) {
    optionAttributes[{feature, option, key}] = std::move(values);
  }
  // "*DdmMap:" of PaperSize options, which every paper number comes from.
  void PaperSizes(const std::vector<std::pair<std::string, int>>& sizes);
  // Reads of a field through the manager and of a feature.
  int32_t Field(WORD id, HRESULT* hr = nullptr);
  std::string Value(const std::string& feature) const;

  std::map<std::string, std::string> values;
  std::map<std::pair<std::string, int>, std::vector<std::string>> optionLists;
  std::set<std::string> refused;
  // A write of the key's feature also sets the value's feature (a setting
  // that follows another).
  std::map<std::string, std::string> echoes;
  std::vector<std::pair<std::string, std::string>> writes;  // in order
  std::vector<const DEVMODEW*> devmodesSeen;                // by the devmode reads and writes
  DEVMODEW* publicDevmode = nullptr;
};

}  // namespace ddmtest
