// A device-model manager whose answers the test programs: feature values,
// top-level attributes and option attributes. The paper queries depend on
// settings the shipped P7410 description does not have (booklet fitting,
// signature sizes, paper dimensions of perfect binding), so their tests set
// them here. Every other request fails as a manager without a feature
// object of that keyword would.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "DeviceDescription.h"
#include "DeviceModelMgr.h"
#include "KzText.h"

namespace papertest {

// Answers the text queries from three public maps that a test fills directly, and hands back the
// printer handle and description given to it. The maps are read anew at each call, so a test can
// change an answer between two calls on the same object. Keys are matched exactly and a miss gives
// E_FAIL. The remaining overrides ignore their arguments: they do nothing or return a fixed
// E_FAIL, false, null, zero or "unavailable" constant, and none of them touches the maps.
class ProgrammedManager : public Kzpf::IDeviceModelMgr {
 public:
  // An absent key stands for a setting that cannot be read. That differs from a key holding "",
  // which GetValue reports as S_OK with an empty text.
  std::map<std::string, std::string> values;   // feature -> current option
  // The key must be spelled as the caller asks for it, with its leading asterisk and trailing
  // colon, as in "*CapSupport_PSSignatureSizeLetter:".
  std::map<std::string, std::string> globals;  // top-level key -> text
  // The feature is not part of the key, so two features whose current option has the same keyword
  // share one entry.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> optionAttributes;  // (option, key)

  // On a miss the caller's text keeps its old content, unlike in the narrow overload below.
  HRESULT GetValue(const std::string& feature, std::u16string& value) override {
    const auto it = values.find(feature);
    if (it == values.end()) return E_FAIL;
    value = Kzpf::Utf8ToWide(it->second);
    return S_OK;
  }
  // A miss empties the text as well as failing, so a caller that ignores the result sees "" and
  // not the value of an earlier call.
  HRESULT GetValue(const std::string& feature, std::string& value) override {
    const auto it = values.find(feature);
    if (it == values.end()) {
      value.clear();
      return E_FAIL;
    }
    value = it->second;
    return S_OK;
  }
  // Leaves the output as it was when the key is missing, so a caller has to look at the result
  // before using the text.
  HRESULT GetGlobalAttribute(const std::string& key, std::string& value) override {
    const auto it = globals.find(key);
    if (it == globals.end()) return E_FAIL;
    value = it->second;
    return S_OK;
  }
  // The attribute is found by option and key alone; the feature name is accepted and ignored.
  HRESULT GetOptionAttribute(const std::string& /*feature*/, const std::string& option, const std::string& key,
                             std::vector<std::string>& out) override {
    const auto it = optionAttributes.find({option, key});
    if (it == optionAttributes.end()) return E_FAIL;
    // Appends rather than replaces: a vector passed in twice ends up with the values of both
    // calls. An entry with an empty list still gives S_OK and adds nothing.
    out.insert(out.end(), it->second.begin(), it->second.end());
    return S_OK;
  }
  // The handle is just stored. This class neither opens nor closes it, so whoever obtained it must
  // also release it.
  void SetPrinterHandle(HANDLE printer) override { printer_ = printer; }
  HANDLE GetPrinterHandle() override { return printer_; }
  // Kept as a plain pointer without ownership; the description has to outlive its use through this
  // manager.
  void SetDeviceDescription(Kzpf::CDeviceDescription_PlugIn_bin* description) override { description_ = description; }
  Kzpf::CDeviceDescription_PlugIn_bin* GetDeviceDescription() override { return description_; }

  // ---- Not programmed ----
  void SetCoreHelperPS(IPrintCoreHelperPS*) override {}
  void SetCoreHelperUni(IPrintCoreHelperUni*) override {}
  // Nothing is kept, so GetPublicDevmode still returns null after this call.
  void SetPublicDevmode(DEVMODEW*) override {}
  void SetPrivateDevmode(void*) override {}
  // Fails for any arguments, but the map lookups do not depend on it: the object is ready as soon
  // as it is constructed.
  HRESULT Initialize(BYTE, DWORD, DWORD) override { return E_FAIL; }
  HRESULT GetValue(const std::string&, BYTE*, DWORD*) override { return E_FAIL; }
  // Fails even when the map holds a number as text for this feature. Code that reads a setting as
  // an integer cannot be steered through the values map.
  HRESULT GetValue(const std::string&, int&) override { return E_FAIL; }
  // The type of the second argument picks the overload, so a caller asking for a const char* fails
  // here although the std::string overload would find the feature.
  HRESULT GetValue(const char*, const char**) override { return E_FAIL; }
  HRESULT GetValue(const DEVMODEW*, DWORD, const char*, const char**) override { return E_FAIL; }
  HRESULT SetValueEx(DEVMODEW*, DWORD, BOOL, const PRINT_FEATURE_OPTION*, DWORD, DWORD*, DWORD*) override { return E_FAIL; }
  HRESULT SetValue(const std::string&, const BYTE*, DWORD) override { return E_FAIL; }
  HRESULT SetValue(const std::string&, const std::u16string&) override { return E_FAIL; }
  HRESULT SetValue(const std::string&, int) override { return E_FAIL; }
  // Does not write to the values map; a programmed setting changes when the test assigns to the
  // map itself.
  HRESULT SetValue(const std::string&, const std::string&) override { return E_FAIL; }
  HRESULT SetValue(const PRINT_FEATURE_OPTION*, DWORD*) override { return E_FAIL; }
  HRESULT SetValue(const char*, const char*, DWORD*) override { return E_FAIL; }
  HRESULT SetValue(DEVMODEW*, DWORD, const char*, const char*) override { return E_FAIL; }
  HRESULT GetFeatureList(std::vector<std::string>&) override { return E_FAIL; }
  HRESULT GetFeatureList(std::list<std::string>&) override { return E_FAIL; }
  HRESULT GetFeatureList(const char* const**, int*) override { return E_FAIL; }
  HRESULT GetOptionList(const std::string&, std::vector<std::string>&, int) override { return E_FAIL; }
  HRESULT GetOptionList(const std::string&, std::list<std::string>&, int) override { return E_FAIL; }
  HRESULT GetOptionList(const char*, const char* const**, DWORD*, int) override { return E_FAIL; }
  HRESULT GetGlobalAttribute(const char*, DWORD*, const BYTE**, DWORD*) override { return E_FAIL; }
  HRESULT GetDeviceAttribute(const char*, Kzpf::CDDAttribute*) override { return E_FAIL; }
  HRESULT GetFeatureAttribute(const std::string&, const std::string&, std::vector<std::string>&) override { return E_FAIL; }
  HRESULT GetFeatureAttribute(const char*, const char*, DWORD*, const BYTE**, DWORD*) override { return E_FAIL; }
  HRESULT GetOptionAttribute(const char*, const char*, const char*, DWORD*, const BYTE**, DWORD*) override { return E_FAIL; }
  int IsPrinterProperty(const std::string&) override { return 0; }
  int IsPrinterProperty(const char*) override { return 0; }
  BYTE GetInputType(const std::string&) override { return Kzpf::kNoInputType; }
  BYTE GetInputType(const char*) override { return Kzpf::kNoInputType; }
  int IsOptionAvailable(const std::string&, const std::string&) override { return Kzpf::kOptionListUnavailable; }
  int IsOptionAvailable(const char*, const char*) override { return Kzpf::kOptionListUnavailable; }
  bool GetFeatureDisplayName(const std::string&, std::u16string&) override { return false; }
  HRESULT GetFeatureDisplayName(const char*, const WCHAR**) override { return E_FAIL; }
  bool GetOptionDisplayName(const std::string&, const std::string&, std::u16string&) override { return false; }
  HRESULT GetOptionDisplayName(const char*, const char*, const WCHAR**) override { return E_FAIL; }
  // Returns a null pointer and not an empty map, so a caller must test it before dereferencing.
  std::unique_ptr<Kzpf::SettingsMap> GetAllSettings() override { return nullptr; }
  void ApplySettings(const Kzpf::SettingsMap&) override {}
  bool SaveSettings(HANDLE, DWORD) override { return false; }
  void LoadSettings(HANDLE, DWORD, bool, bool) override {}
  // Stays false after LoadSettings too, because that call does nothing.
  bool AreSettingsLoaded() override { return false; }
  HRESULT GetFontSubstitution(const WCHAR*, const WCHAR**) override { return E_FAIL; }
  HRESULT SetFontSubstitution(const WCHAR*, const WCHAR*) override { return E_FAIL; }
  DEVMODEW* GetPublicDevmode() override { return nullptr; }
  HRESULT GetDeviceFontList(std::vector<std::string>&) override { return E_FAIL; }
  HRESULT GetSubstFont(const std::string&, std::vector<std::u16string>&) override { return E_FAIL; }
  HRESULT GetDeviceFontAttribute(const std::string&, const std::string&, std::vector<std::string>&) override { return E_FAIL; }
  HRESULT GetDeviceFontAttribute(const char*, const char*, DWORD*, const BYTE**, DWORD*) override { return E_FAIL; }
  int GetLoadedStorageKind() override { return 0; }
  BYTE GetInitializeMode() override { return 0; }
  bool IsDevmodeEmulationActive() override { return false; }
  Kzpf::CTmbInfo* GetTmbInfo() override { return nullptr; }
  bool IsCustomizedDriver() override { return false; }

 private:
  HANDLE printer_ = nullptr;
  Kzpf::CDeviceDescription_PlugIn_bin* description_ = nullptr;
};

}  // namespace papertest
