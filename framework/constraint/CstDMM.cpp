/*
 * Gives the constraint rules one place to read settings, laying proposed values over those of the
 * device-model manager. GetValue and GetValueW look in the trial map first and fall back to the
 * manager, while GetCommittedValue goes straight to it. List and attribute queries are passed on
 * unchanged and fail with E_FAIL when there is no manager. The trial map and the borrowed switch
 * map are state shared by successive calls, so a caller must clear or replace them between checks.
 */
#include "CstDMM.h"

#include <algorithm>

#include "DeviceModelMgr.h"
#include "KzText.h"

namespace Kzpf {

int CMacroSwitchMap::Set(const std::string& feature, const std::string& value) {
  // A second reading of the same feature replaces the first, so the map holds one value per
  // feature.
  readings_[feature] = value;
  return 0;
}

CCstDMM::CCstDMM(IDeviceModelMgr* manager) : manager_(manager) {}

CCstDMM::~CCstDMM() = default;

bool CCstDMM::IsFeatureAvailable(const std::string& feature) {
  // Page order is answered by the core driver and listed by no model.
  if (feature == "PageOrder") return true;
  std::vector<std::string> features;
  // A failed list counts as "not available", which makes AllOthersHold skip an unreadable
  // condition instead of failing it.
  if (FAILED(GetFeatureList(features))) return false;
  return std::find(features.begin(), features.end(), feature) != features.end();
}

HRESULT CCstDMM::GetFeatureList(std::vector<std::string>& features) {
  if (manager_ == nullptr) return E_FAIL;
  return manager_->GetFeatureList(features);
}

HRESULT CCstDMM::GetOptionListEx(const char* feature, const char* const** options, DWORD* count, int selector) {
  if (manager_ == nullptr) return E_FAIL;
  return manager_->GetOptionList(feature, options, count, selector);
}

HRESULT CCstDMM::GetOptionList(const std::string& feature, std::vector<std::string>& options, int selector) {
  if (manager_ == nullptr) return E_FAIL;
  return manager_->GetOptionList(feature, options, selector);
}

HRESULT CCstDMM::GetGlobalAttribute(const std::string& key, std::string& value) {
  if (manager_ == nullptr) return E_FAIL;
  return manager_->GetGlobalAttribute(key, value);
}

HRESULT CCstDMM::GetFeatureAttribute(const std::string& feature, const std::string& key,
                                     std::vector<std::string>& values) {
  if (manager_ == nullptr) return E_FAIL;
  return manager_->GetFeatureAttribute(feature, key, values);
}

HRESULT CCstDMM::GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                                    std::vector<std::string>& values) {
  if (manager_ == nullptr) return E_FAIL;
  return manager_->GetOptionAttribute(feature, option, key, values);
}

// Trial values are stored as UTF-8 and converted on each read, so both getters see the same
// proposal. They also answer without a manager.
HRESULT CCstDMM::GetValueW(const std::string& feature, std::u16string& value) {
  auto trial = trialValues_.find(feature);
  if (trial != trialValues_.end()) {
    value = Utf8ToWide(trial->second);
    return S_OK;
  }
  if (manager_ == nullptr) return E_FAIL;
  return manager_->GetValue(feature, value);
}

HRESULT CCstDMM::GetValue(const std::string& feature, std::string& value) {
  auto trial = trialValues_.find(feature);
  if (trial != trialValues_.end()) {
    value = trial->second;
    return S_OK;
  }
  return GetCommittedValue(feature, value);
}

HRESULT CCstDMM::GetCommittedValue(const std::string& feature, std::string& value) {
  if (manager_ == nullptr) return E_FAIL;
  // Reads into a local so that the caller's text is untouched on failure.
  std::string read;
  const HRESULT hr = manager_->GetValue(feature, read);
  if (SUCCEEDED(hr)) value = read;
  return hr;
}

HRESULT CCstDMM::SetTrialValueW(const std::string& feature, const std::u16string& value) {
  return SetTrialValue(feature, WideToUtf8(value));
}

HRESULT CCstDMM::SetTrialValueInt(const std::string& feature, int value) {
  return SetTrialValue(feature, std::to_string(value));
}

// The wide and integer setters end here, so 3 is stored as "3" and compares like a value read as
// text.
HRESULT CCstDMM::SetTrialValue(const std::string& feature, const std::string& value) {
  trialValues_[feature] = value;
  return S_OK;
}

// From here on GetValue shows the manager's value again; erasing a feature without a trial value
// does nothing.
void CCstDMM::EraseTrialValue(const std::string& feature) { trialValues_.erase(feature); }

void CCstDMM::ClearTrialValues() { trialValues_.clear(); }

// This is the live map, not a copy: setting, erasing or clearing trial values while iterating over
// it changes what is being walked.
const std::map<std::string, std::string>& CCstDMM::GetTrialValues() const { return trialValues_; }

IDeviceModelMgr* CCstDMM::GetDeviceModelMgr() { return manager_; }

void CCstDMM::Reset(IDeviceModelMgr* manager) {
  manager_ = manager;
  // The old proposals were made against the previous manager's settings and must not cover the new
  // one's. The switch map pointer is kept.
  trialValues_.clear();
}

// The map must outlive its use here; pass null before it is destroyed, since CheckChange clears
// and reads it through this pointer.
void CCstDMM::SetSwitchMap(CMacroSwitchMap* map) { switchMap_ = map; }

CMacroSwitchMap* CCstDMM::GetSwitchMap() { return switchMap_; }

}  // namespace Kzpf
