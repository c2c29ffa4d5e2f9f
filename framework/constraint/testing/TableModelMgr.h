// Test doubles of what the constraint engine reads: a device-model manager
// that answers from tables the test fills, a data manager over it whose
// strings come from a table, and a description compiled from text (with
// the rules and macros a test needs).
//
//   cstfake::TableModelMgr settings;
//   settings.Add("Duplex", {"None", "DuplexLongEdge"});   // value: "None"
//   settings.Set("Duplex", "DuplexLongEdge");
//   auto description = cstfake::CompileDescriptionText("*ConstraintsArray: A\n{\n ... }\n");
//   std::unique_ptr<ICstHandler> handler = CCstHandler::Create(description.get(), &settings);
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DataMgr.h"
#include "DeviceDescription.h"
#include "DeviceModelMgr.h"

namespace Kzpf::cstfake {

class TableModelMgr : public CDeviceModelMgr {
 public:
  struct Feature {
    std::vector<std::string> options;
    std::string value;
    bool readable = true;  // false: reading the value fails
    std::map<std::string, std::vector<std::string>> attributes;  // "*FactoryDefault:", "DefaultOption", ...
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> optionAttributes;  // (option, key)
    std::map<int, std::vector<std::string>> selectorLists;  // option lists of selectors other than 0
    std::u16string displayName;
    std::map<std::string, std::u16string> optionNames;
  };

  TableModelMgr();
  ~TableModelMgr() override;

  // Adds (or replaces) a feature; its value is its first option.
  Feature& Add(const std::string& feature, std::vector<std::string> options);
  Feature& Get(const std::string& feature) { return features_.at(feature); }
  // Sets the value directly (no write is recorded).
  void Set(const std::string& feature, const std::string& value) { features_.at(feature).value = value; }
  std::string Value(const std::string& feature) const { return features_.at(feature).value; }
  // The paper size's dimensions as "PaperDimension" answers them.
  void SetDimensions(const std::string& feature, const std::string& option, int width, int length);
  // Locks the feature to its customised default (and makes the driver
  // customised).
  void Lock(const std::string& feature, const std::string& option);

  std::map<std::string, std::string> globals;
  bool customized = false;
  std::set<std::string> refuseWrites;                     // features whose writes fail
  std::vector<std::pair<std::string, std::string>> writes;  // every accepted write, in order

  using CDeviceModelMgr::GetFeatureAttribute;
  using CDeviceModelMgr::GetFeatureDisplayName;
  using CDeviceModelMgr::GetFeatureList;
  using CDeviceModelMgr::GetGlobalAttribute;
  using CDeviceModelMgr::GetOptionAttribute;
  using CDeviceModelMgr::GetOptionDisplayName;
  using CDeviceModelMgr::GetOptionList;
  using CDeviceModelMgr::GetValue;
  using CDeviceModelMgr::SetValue;
  HRESULT GetValue(const std::string& feature, std::string& value) override;
  HRESULT GetValue(const std::string& feature, std::u16string& value) override;
  HRESULT SetValue(const std::string& feature, const std::string& value) override;
  HRESULT GetFeatureList(std::vector<std::string>& features) override;
  HRESULT GetOptionList(const std::string& feature, std::vector<std::string>& options, int flags) override;
  HRESULT GetGlobalAttribute(const std::string& key, std::string& value) override;
  HRESULT GetFeatureAttribute(const std::string& feature, const std::string& key,
                              std::vector<std::string>& values) override;
  HRESULT GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                             std::vector<std::string>& values) override;
  bool GetFeatureDisplayName(const std::string& feature, std::u16string& name) override;
  bool GetOptionDisplayName(const std::string& feature, const std::string& option, std::u16string& name) override;
  bool IsCustomizedDriver() override { return customized; }

 private:
  std::map<std::string, Feature> features_;
  std::vector<std::string> order_;  // features in the order added
};

// A data manager over a manager, whose "String" libraries are one name and
// whose strings come from `strings`.
class TableDataMgr : public CDataMgr {
 public:
  TableDataMgr();
  ~TableDataMgr() override;

  using CDataMgr::LoadString;
  bool LoadString(const std::u16string& libraries, UINT id, std::u16string& text) override;
  bool GetResourceDllName(const std::string& kind, std::u16string& names) override;

  std::map<UINT, std::u16string> strings;
  std::vector<std::u16string> librariesAsked;  // the library lists of every LoadString
};

// The description text compiled as a description file in the current
// machine's temp folder (call it inside a qvtest::FreshMachine test).
std::unique_ptr<CDeviceDescription_PlugIn_bin> CompileDescriptionText(const std::string& text);

// Description text with one "*ConstraintMacro:" per (name, result): each
// returns its result expression ("LIST(A4,A5)"; "LIST()" names no option).
std::string MacroText(const std::vector<std::pair<std::string, std::string>>& macros);

}  // namespace Kzpf::cstfake
