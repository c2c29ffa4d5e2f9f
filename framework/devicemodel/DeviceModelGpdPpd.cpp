/*
 * Forwards the device-model questions to the core driver's helper interface and hands back its
 * answers. The shared base serves lists, values and font substitutions, and the Unidrv and Pscript
 * classes add what depends on their own helper type. Favorites are built on top: both directions
 * first make the list of document features, then move one value text per feature between the core
 * driver and the per-user store. The helpers are borrowed and can be rebound, so each forwarding
 * call tests for null first and answers E_FAIL without one.
 */
#include "DeviceModelGpdPpd.h"

#include <algorithm>
#include <cstring>

#include "DeviceModelPublic.h"
#include "DxdSingleton.h"
#include "KzText.h"
#include "UserRegistry.h"
#include "win/printcore.h"

namespace Kzpf {

namespace {

// The core driver is outside code: an exception escaping it (the form a fault
// inside it takes on this platform) must not unwind through the framework.
template <typename Call>
HRESULT Guarded(Call call) {
  try {
    return call();
  } catch (...) {
    // An out parameter may already have been written when the exception came, so its content means
    // nothing after this result.
    return E_FAIL;
  }
}

// Only the first character counts; a null keyword is not a Pscript feature.
bool IsPscriptOwnFeature(const char* keyword) { return keyword != nullptr && keyword[0] == '%'; }

}  // namespace

CDeviceModel_GpdPpd::~CDeviceModel_GpdPpd() { helper_ = nullptr; }

// Widens the text and keeps the copy in displayNames_, because the caller receives a bare pointer
// that must stay valid while the model lives. Whatever container holds the names must therefore
// not move or drop earlier entries when one is added. Null when the text cannot be converted.
const WCHAR* CDeviceModel_GpdPpd::KeepDisplayName(const char* text) {
  std::u16string wide;
  if (!CDeviceModel_public::LocaleToWide(text, &wide)) return nullptr;
  displayNames_.push_back(std::move(wide));
  return displayNames_.back().c_str();
}

HRESULT CDeviceModel_GpdPpd::GetFeatureList(const char* const** list, DWORD* count) {
  IPrintCoreHelper* core = CoreHelper();
  // The helper is tested before the arguments, so null arguments without a helper give E_FAIL, not
  // E_INVALIDARG.
  if (core == nullptr) return E_FAIL;
  if (list == nullptr || count == nullptr) return E_INVALIDARG;
  // A local is needed because the interface's pointer type does not convert to the contract's
  // const one. It starts as null and is copied out whatever the result, so a failed call that
  // wrote nothing leaves the caller with null.
  PCSTR* features = nullptr;
  const HRESULT hr = core->EnumFeatures(&features, count);
  *list = features;
  return hr;
}

HRESULT CDeviceModel_GpdPpd::GetOptionList(const char* keyword, const char* const** list, DWORD* count) {
  IPrintCoreHelper* core = CoreHelper();
  if (core == nullptr) return E_FAIL;
  if (list == nullptr || count == nullptr) return E_INVALIDARG;
  PCSTR* options = nullptr;
  const HRESULT hr = core->EnumOptions(keyword, &options, count);
  *list = options;
  return hr;
}

HRESULT CDeviceModel_GpdPpd::GetFontSubstitution(const WCHAR* trueTypeFace, const WCHAR** deviceFont) {
  IPrintCoreHelper* core = CoreHelper();
  if (core == nullptr) return E_FAIL;
  return core->GetFontSubstitution(trueTypeFace, deviceFont);
}

HRESULT CDeviceModel_GpdPpd::SetFontSubstitution(const WCHAR* trueTypeFace, const WCHAR* deviceFont) {
  IPrintCoreHelper* core = CoreHelper();
  if (core == nullptr) return E_FAIL;
  return core->SetFontSubstitution(trueTypeFace, deviceFont);
}

HRESULT CDeviceModel_GpdPpd::GetValue(const char* keyword, const char** value) {
  IPrintCoreHelper* core = CoreHelper();
  if (core == nullptr) return E_FAIL;
  // Null with size 0 selects the current settings, not a given devmode.
  return Guarded([&] { return core->GetOption(nullptr, 0, keyword, value); });
}

HRESULT CDeviceModel_GpdPpd::GetValueFromDevmode(const DEVMODEW* devmode, DWORD size, const char* keyword,
                                                 const char** value) {
  IPrintCoreHelper* core = CoreHelper();
  if (core == nullptr) return E_FAIL;
  return Guarded([&] { return core->GetOption(devmode, size, keyword, value); });
}

HRESULT CDeviceModel_GpdPpd::SetValue(const PRINT_FEATURE_OPTION* pair, DWORD* result) {
  IPrintCoreHelper* core = CoreHelper();
  if (core == nullptr) return E_FAIL;
  // The core driver reports a count of pairs written; this operation has no parameter for it, so
  // it ends here. Callers learn the outcome from the result word.
  DWORD written = 0;
  return Guarded([&] { return core->SetOptions(nullptr, 0, TRUE, pair, 1, &written, result); });
}

HRESULT CDeviceModel_GpdPpd::SetValues(DEVMODEW* devmode, DWORD size, BOOL resolveConflicts,
                                       const PRINT_FEATURE_OPTION* pairs, DWORD count, DWORD* written, DWORD* result) {
  IPrintCoreHelper* core = CoreHelper();
  if (core == nullptr) return E_FAIL;
  return Guarded([&] { return core->SetOptions(devmode, size, resolveConflicts, pairs, count, written, result); });
}

// Makes the list that saving and loading a favorite share, so both cover the same kind of
// features. The names are copied because the core driver is called again while the list is
// filtered. False means no usable list; an empty list with true is a valid answer.
bool CDeviceModel_GpdPpd::GetDocumentFeatureList(std::vector<std::string>* out) {
  if (out == nullptr) return false;
  out->clear();
  const char* const* features = nullptr;
  DWORD count = 0;
  if (FAILED(GetFeatureList(&features, &count))) return false;
  // A null array is accepted only with a count of 0.
  if (features == nullptr && count != 0) return false;
  for (DWORD i = 0; i < count; ++i) {
    if (features[i] != nullptr) out->emplace_back(features[i]);
  }
  // The public DEVMODE's fields are the public-devmode model's.
  const CDeviceModel_public::FieldRow* rows = CDeviceModel_public::FieldTable();
  for (DWORD r = 0; r < CDeviceModel_public::kFieldCount; ++r) {
    auto it = std::find(out->begin(), out->end(), rows[r].keyword);
    if (it != out->end()) out->erase(it);
  }
  // Installable options are printer properties, not document settings.
  for (auto it = out->begin(); it != out->end();) {
    // Reset for each feature, so a failed query cannot be judged by the previous feature's answer.
    DWORD type = 0;
    const BYTE* data = nullptr;
    DWORD size = 0;
    // The text is cut at its terminator or at the reported size, whichever comes first:
    // "InstallableOptions" matches with size 18 (no terminator) and with size 19. A failed query
    // keeps the feature, so under Unidrv, where GetFeatureAttribute always fails, nothing is
    // removed here.
    const bool installable = SUCCEEDED(GetFeatureAttribute(it->c_str(), "OpenGroupType", &type, &data, &size)) &&
                             data != nullptr && size > 0 &&
                             std::string(reinterpret_cast<const char*>(data),
                                         strnlen(reinterpret_cast<const char*>(data), size)) == "InstallableOptions";
    // erase already returns the following element; stepping past it as well would skip a feature.
    it = installable ? out->erase(it) : it + 1;
  }
  return true;
}

void CDeviceModel_GpdPpd::SaveToFavorite(HANDLE printer, std::u16string favoriteName) {
  if (printer == nullptr || favoriteName.empty()) return;
  std::vector<std::string> features;
  if (!GetDocumentFeatureList(&features)) return;
  const std::u16string subkey = GetFavoriteSubKey(favoriteName);
  const std::u16string driverKey = GetDriverRegKeyPath(printer);
  for (const std::string& keyword : features) {
    const char* value = nullptr;
    // A feature without a readable value is passed over, and the others are still saved.
    if (FAILED(GetValue(keyword.c_str(), &value)) || value == nullptr) continue;
    WriteUserPrinterString(printer, driverKey, subkey.c_str(), Utf8ToWide(keyword).c_str(), Utf8ToWide(value));
  }
}

void CDeviceModel_GpdPpd::LoadFromFavorite(HANDLE printer, std::u16string favoriteName) {
  if (printer == nullptr || favoriteName.empty()) return;
  std::vector<std::string> features;
  if (!GetDocumentFeatureList(&features)) return;
  const std::u16string subkey = GetFavoriteSubKey(favoriteName);
  const std::u16string driverKey = GetDriverRegKeyPath(printer);
  for (const std::string& keyword : features) {
    std::u16string stored;
    // A feature the favorite does not hold keeps its current setting.
    if (!ReadUserPrinterString(printer, driverKey, subkey.c_str(), Utf8ToWide(keyword).c_str(), &stored)) continue;
    const std::string value = WideToUtf8(stored);
    // The pair only points into keyword and value, so both must outlive the SetValue call.
    const PRINT_FEATURE_OPTION pair = {keyword.c_str(), value.c_str()};
    DWORD result = 0;
    // The outcome is not looked at: a value the core driver refuses does not stop the remaining
    // ones.
    SetValue(&pair, &result);
  }
}

// ---- Unidrv ---------------------------------------------------------------------------

CDeviceModel_Gpd::CDeviceModel_Gpd(IPrintCoreHelperUni* helper) : uni_(helper) { BindCoreHelper(helper); }

CDeviceModel_Gpd::~CDeviceModel_Gpd() { uni_ = nullptr; }

void CDeviceModel_Gpd::SetCoreHelperUni(IPrintCoreHelperUni* helper) {
  // The typed pointer and the base's binding change together, so that the shared operations and
  // this class's own speak to the same helper.
  uni_ = helper;
  BindCoreHelper(helper);
}

HRESULT CDeviceModel_Gpd::GetFeatureAttribute(const char*, const char*, DWORD*, const BYTE**, DWORD*) { return E_FAIL; }

HRESULT CDeviceModel_Gpd::GetGlobalAttribute(const char*, DWORD*, const BYTE**, DWORD*) { return E_FAIL; }

HRESULT CDeviceModel_Gpd::GetOptionAttribute(const char*, const char*, const char*, DWORD*, const BYTE**, DWORD*) {
  return E_FAIL;
}

// ---- Pscript --------------------------------------------------------------------------

CDeviceModel_Ppd::CDeviceModel_Ppd(IPrintCoreHelperPS* helper) : ps_(helper) { BindCoreHelper(helper); }

CDeviceModel_Ppd::~CDeviceModel_Ppd() { ps_ = nullptr; }

void CDeviceModel_Ppd::SetCoreHelperPS(IPrintCoreHelperPS* helper) {
  ps_ = helper;
  BindCoreHelper(helper);
}

HRESULT CDeviceModel_Ppd::GetFeatureAttribute(const char* keyword, const char* attribute, DWORD* type,
                                              const BYTE** data, DWORD* size) {
  if (ps_ == nullptr) return E_FAIL;
  // Pscript's own "%" features have no display names: the keyword stands in.
  if (IsPscriptOwnFeature(keyword) && attribute != nullptr && std::strcmp(attribute, "DisplayName") == 0 &&
      data != nullptr) {
    // If the keyword cannot be widened, the question goes on to the core driver like any other.
    if (const WCHAR* name = KeepDisplayName(keyword)) {
      *data = reinterpret_cast<const BYTE*>(name);
      if (type != nullptr) *type = kAttrTypeWideString;
      // Bytes with the terminator: a four-character keyword gives (4 + 1) * 2 = 10.
      if (size != nullptr) *size = static_cast<DWORD>((std::char_traits<char16_t>::length(name) + 1) * sizeof(WCHAR));
      return S_OK;
    }
  }
  PBYTE bytes = nullptr;
  // A null data pointer is passed on as null, so the core driver sees which answers the caller
  // wants.
  const HRESULT hr = ps_->GetFeatureAttribute(keyword, attribute, type, data != nullptr ? &bytes : nullptr, size);
  if (data != nullptr) *data = bytes;
  return hr;
}

HRESULT CDeviceModel_Ppd::GetGlobalAttribute(const char* attribute, DWORD* type, const BYTE** data, DWORD* size) {
  if (ps_ == nullptr) return E_FAIL;
  PBYTE bytes = nullptr;
  const HRESULT hr = ps_->GetBaseAttribute(attribute, type, data != nullptr ? &bytes : nullptr, size);
  if (data != nullptr) *data = bytes;
  return hr;
}

HRESULT CDeviceModel_Ppd::GetOptionAttribute(const char* keyword, const char* option, const char* attribute,
                                             DWORD* type, const BYTE** data, DWORD* size) {
  if (ps_ == nullptr) return E_FAIL;
  if (IsPscriptOwnFeature(keyword) && option != nullptr && attribute != nullptr &&
      std::strcmp(attribute, "DisplayName") == 0 && data != nullptr) {
    // The option's own name is the display text here, not the feature's keyword.
    if (const WCHAR* name = KeepDisplayName(option)) {
      *data = reinterpret_cast<const BYTE*>(name);
      if (type != nullptr) *type = kAttrTypeWideString;
      if (size != nullptr) *size = static_cast<DWORD>((std::char_traits<char16_t>::length(name) + 1) * sizeof(WCHAR));
      return S_OK;
    }
  }
  PBYTE bytes = nullptr;
  const HRESULT hr =
      ps_->GetOptionAttribute(keyword, option, attribute, type, data != nullptr ? &bytes : nullptr, size);
  if (data != nullptr) *data = bytes;
  return hr;
}

}  // namespace Kzpf
