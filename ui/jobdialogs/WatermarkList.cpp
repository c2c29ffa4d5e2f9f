/*
 * Keeps one watermark list per driver and moves watermarks between its two stores and the current
 * settings. Loading resets the edit dialog's settings and then lets the predefined store, and
 * after it the user store, fill them; saving goes to the user store alone. Names, counts and
 * limits are answered from both stores together. ReconcileCurrentWatermark builds on these calls
 * to settle a current watermark that is unknown or changed, asking the user before anything is
 * stored.
 */
#include "WatermarkList.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

#include "CstDialogMessages.h"
#include "DataMgr.h"
#include "DxdSingleton.h"
#include "UICommand.h"

namespace Kzpf {
namespace {

struct DriverLists {
  std::mutex lock;
  std::map<std::u16string, std::unique_ptr<CWaterMarkDriverList>> byDriver;
};

// Made on first use and kept until the process ends, so the pointers GetInstance hands out stay
// valid.
DriverLists& Lists() {
  static DriverLists lists;
  return lists;
}

std::u16string WideSetting(IDataMgr* data, const char* feature) {
  std::u16string value;
  if (data == nullptr || FAILED(data->GetValue(std::string(feature), value))) value.clear();
  return value;
}

std::u16string StringLibraries(IDataMgr* data) {
  std::u16string libraries;
  if (data != nullptr) data->GetResourceDllName("String", libraries);
  return libraries;
}

// The settings of the edit dialog's layout back to their defaults, each on
// its own (no constraint follow-ups: the dialog sets the rest itself).
class CEditSettingsReset : public CUICmd_DefaultBase {
 public:
  explicit CEditSettingsReset(IDataMgr& data) : CUICmd_DefaultBase(data, 1) {}
  INT_PTR Execute() override {
    StringList entries;
    Data().EnumLayout("DLG_D026_EditWatermark", entries, false);
    StringList features;
    for (const std::string& entry : entries) {
      // One setting can be bound by several layout entries; the search keeps it in the list once,
      // at its first place. An entry whose features cannot be read is passed over.
      StringVector bound;
      if (!Data().GetLayoutFeatures(entry, bound)) continue;
      for (const std::string& feature : bound) {
        if (std::find(features.begin(), features.end(), feature) == features.end()) features.push_back(feature);
      }
    }
    RemoveFeaturesWithoutData(features);
    ResetToDefaults(features, false);
    return 1;
  }
};

}  // namespace

CWaterMarkDriverList* CWaterMarkDriverList::GetInstance(IDataMgr* data) {
  if (data == nullptr) return nullptr;
  // The user store's own key is the driver's; a printer without one still
  // gets a list (whose store stores nothing).
  const std::u16string driver = GetDriverRegKeyPath(data->GetPrinterHandle());
  DriverLists& lists = Lists();
  // The lock covers finding and making the list, not later calls on it. The constructor runs while
  // it is held and so must not call GetInstance, since the mutex is not recursive.
  std::lock_guard<std::mutex> hold(lists.lock);
  std::unique_ptr<CWaterMarkDriverList>& list = lists.byDriver[driver];
  if (list == nullptr) list = std::make_unique<CWaterMarkDriverList>(data);
  return list.get();
}

CWaterMarkDriverList::CWaterMarkDriverList(IDataMgr* data)
    : predefined_(std::make_unique<CWaterMarkPreDef>(data)),
      userDefined_(std::make_unique<CWaterMarkUserDef>(data, u"WaterMark")) {}

bool CWaterMarkDriverList::IsPredefined(const std::u16string& name) { return predefined_->Exists(name); }

bool CWaterMarkDriverList::IsUserDefined(const std::u16string& name) { return userDefined_->Exists(name); }

bool CWaterMarkDriverList::Exists(const std::u16string& name) { return IsUserDefined(name) || IsPredefined(name); }

bool CWaterMarkDriverList::IsUserModified(IDataMgr* data) {
  return IsUserDefined(WideSetting(data, "wmName")) && userDefined_->IsModified(data);
}

// A reload goes straight to the user store: unlike Load, it neither asks the predefined store nor
// resets the edit settings first.
HRESULT CWaterMarkDriverList::SyncUserWatermark(IDataMgr* data, bool reload) {
  const std::u16string name = WideSetting(data, "wmName");
  if (!IsUserDefined(name)) return E_FAIL;
  return reload ? userDefined_->Load(data, name) : SaveUser(data, name);
}

// The reset comes first, so a setting the named watermark does not fill holds its default rather
// than a value from the one before. Predefined watermarks win over user ones of the same name;
// SaveUser refuses such names.
HRESULT CWaterMarkDriverList::Load(IDataMgr* data, const std::u16string& name) {
  ResetEditSettings(data);
  if (name.empty()) return S_OK;
  if (SUCCEEDED(predefined_->Apply(data, name))) return S_OK;
  return SUCCEEDED(userDefined_->Load(data, name)) ? S_OK : E_FAIL;
}

HRESULT CWaterMarkDriverList::Delete(IDataMgr* data, const std::u16string& name) {
  if (name.empty() || !IsUserDefined(name) || FAILED(userDefined_->Delete(name))) return E_FAIL;
  Load(data, std::u16string());
  return S_OK;
}

HRESULT CWaterMarkDriverList::DeleteAllUser(IDataMgr* data) {
  if (FAILED(userDefined_->DeleteAll())) return E_FAIL;
  // Leaves no watermark current even if the current one was predefined.
  Load(data, std::u16string());
  return S_OK;
}

HRESULT CWaterMarkDriverList::SaveUser(IDataMgr* data, const std::u16string& name) {
  if (data == nullptr || name.empty() || IsPredefined(name)) return E_FAIL;
  if (FAILED(userDefined_->Write(data, name))) return E_FAIL;
  // The store passes over single values it could not write; a watermark
  // it cannot find afterwards was not stored at all.
  return IsUserDefined(name) ? S_OK : E_FAIL;
}

uint32_t CWaterMarkDriverList::GetUserLimit(IDataMgr* data) {
  const int32_t limit = userDefined_->GetMaxCount(data);
  // Without the setting the store takes any number, and so does the list.
  return limit < 0 ? std::numeric_limits<uint32_t>::max() - predefined_->GetCount() : static_cast<uint32_t>(limit);
}

uint32_t CWaterMarkDriverList::GetLimit(IDataMgr* data) { return predefined_->GetCount() + GetUserLimit(data); }

uint32_t CWaterMarkDriverList::GetCount() { return predefined_->GetCount() + userDefined_->GetCount(); }

HRESULT CWaterMarkDriverList::GetNames(std::vector<std::u16string>& names) {
  names.clear();
  if (FAILED(userDefined_->Enumerate(&names))) return E_FAIL;
  const std::vector<std::u16string>& predefined = predefined_->GetNameList();
  names.insert(names.begin(), predefined.begin(), predefined.end());
  return S_OK;
}

void CWaterMarkDriverList::ResetEditSettings(IDataMgr* data) {
  if (data == nullptr) return;
  CEditSettingsReset reset(*data);
  reset.Execute();
}

// Only the preview's own settings are written, so the paper and orientation can be changed there
// without touching the job's.
void InitWatermarkPreviewSettings(IDataMgr* data) {
  if (data == nullptr) return;
  StringVector colour;
  if (SUCCEEDED(data->GetFeatureAttribute("wmPreviewInColor", "DefaultOption", colour)) && !colour.empty()) {
    data->SetValue(std::string("wmPreviewInColor"), colour.front());
  }
  std::string value;
  if (SUCCEEDED(data->GetValue(std::string("PaperSize"), value))) data->SetValue(std::string("wmPreviewPaperSize"), value);
  if (SUCCEEDED(data->GetValue(std::string("Orientation"), value))) {
    data->SetValue(std::string("wmPreviewOrientation"), value);
  }
}

void ShowWatermarkNotStored(IDataMgr* data, HWND owner) {
  CCstMessage_32 message(data, StringLibraries(data), owner);
  message.ShowFor(4075, 4076);
}

bool ReconcileCurrentWatermark(IDataMgr* data, HWND owner) {
  CWaterMarkDriverList* list = CWaterMarkDriverList::GetInstance(data);
  if (list == nullptr) return true;
  const std::u16string name = WideSetting(data, "wmName");
  if (name.empty()) return true;
  const std::u16string libraries = StringLibraries(data);
  if (!list->Exists(name)) {
    // The user is asked only while there is room. After a No, or the message of a full list, the
    // watermark is dropped and the result is still true, because no store failed.
    if (list->GetCount() < list->GetLimit(data)) {
      CCstMessage_97 ask(data, libraries, owner);
      if (ask.ShowFor(4063, 4064, name) == IDYES) {
        if (SUCCEEDED(list->SaveUser(data, name))) return true;
        ShowWatermarkNotStored(data, owner);
        list->Load(data, std::u16string());
        return false;
      }
    } else {
      CCstMessage_32 full(data, libraries, owner);
      full.ShowFor(4065, 4066);
    }
    list->Load(data, std::u16string());
    return true;
  }
  if (list->IsUserModified(data)) {
    CCstMessage_31 changed(data, libraries, owner);
    const bool keepCurrent = changed.Show() == IDOK;
    // The flag is turned round: OK gives reload = false, which saves the current values, and
    // Cancel gives true, which loads the stored ones.
    if (SUCCEEDED(list->SyncUserWatermark(data, !keepCurrent))) return true;
    ShowWatermarkNotStored(data, owner);
    // The stored values are the ones the list shows under the name.
    list->SyncUserWatermark(data, true);
    return false;
  }
  return true;
}

}  // namespace Kzpf
