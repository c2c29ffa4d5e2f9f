// The save and load dialogs of the PostScript layouts ("DLG_D018_SaveSetting",
// "DLG_D019_LoadSetting"): a favorite named in an editable list is saved or
// recalled through the data manager's favorite storage. They work on the
// same favorites as the favorites store: a favorite saved here is added to
// the store's order first, and a delete goes through the store's one delete,
// so the list the other dialogs show stays whole.
#pragma once

#include <memory>
#include <string>

#include <windows.h>

#include "Controls.h"
#include "DspTab.h"
#include "FavoriteStore.h"
#include "FeatureControls.h"

namespace Kzpf {

class IDataMgr;

// The name limits of "SettingName" and the most favorites
// ("SettingNameSelect" has one option more).
struct FavoriteNameLimits {
  int32_t maxLength = 0;
  int32_t minLength = 0;
  size_t maxCount = 0;
  static FavoriteNameLimits Of(IDataMgr& data);
};

// The name box: the stored favorites (at most the most favorites), then the
// placeholder, the display text of the bound feature's first option.
class CEditComboBox_Favorite_PS : public CEditComboBox_Favorite {
 public:
  using CEditComboBox_Favorite::CEditComboBox_Favorite;
  ~CEditComboBox_Favorite_PS() override;

  LRESULT InitControl(CMsgInfo& msg) override;
  bool Validate(CMsgInfo& msg) override;
  bool CanApply(CMsgInfo& msg) override;
  LRESULT OnSelChange(CMsgInfo& msg) override;
  LRESULT OnEditUpdate(CMsgInfo& msg) override;
  LRESULT OnEditKillFocus(CMsgInfo& msg) override;
  void UpdateDisplay(uint32_t flags, bool selectionChanged) override;
  int32_t GetMaxLength() override { return limits_.maxLength; }
  int32_t GetMinLength() override { return limits_.minLength; }

  // Fills the list again from the store.
  void Refill();
  const std::u16string& Placeholder() const { return placeholder_; }

 protected:
  // The typed text as a name: the placeholder counts as none.
  std::u16string TypedName();
  bool Refuse();

  FavoriteNameLimits limits_;
  WideNames names_;
  std::u16string placeholder_;
  bool busy_ = false;
};

// The load dialog's list: it starts on the favorite "SettingName" names.
class CComboBox_Favorite_PS : public CEditComboBox_Favorite_PS {
 public:
  using CEditComboBox_Favorite_PS::CEditComboBox_Favorite_PS;
  LRESULT InitControl(CMsgInfo& msg) override;
};

// Deletes the favorite the name box names, after asking.
class CButton_DeleteSetting : public CButton {
 public:
  using CButton::CButton;
  LRESULT OnCommand(CMsgInfo& msg) override;
  void OnStateChanged(uint32_t flags, bool selectionChanged) override;
};

// OK of the save dialog: off until a name is typed.
class CButton_FavoriteOk_PS : public CButton {
 public:
  using CButton::CButton;
  LRESULT InitControl(CMsgInfo& msg) override;
};

// The control context of the two dialogs, made with them: the name limits.
struct CDspFavoriteInfo {
  explicit CDspFavoriteInfo(IDataMgr& data) : limits(FavoriteNameLimits::Of(data)) {}
  virtual ~CDspFavoriteInfo() = default;
  FavoriteNameLimits limits;
};

class CDlgFavoriteSettings : public CDspDlg {
 public:
  CDlgFavoriteSettings(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : CDspDlg(session, data, name, mayChange), info_(std::make_unique<CDspFavoriteInfo>(*data)) {
    SetControlContext(info_.get());
  }
  ~CDlgFavoriteSettings() override { SetControlContext(nullptr); }

 private:
  std::unique_ptr<CDspFavoriteInfo> info_;
};

class CDlgSaveSetting : public CDlgFavoriteSettings {
 public:
  using CDlgFavoriteSettings::CDlgFavoriteSettings;
  INT_PTR OnOK(CMsgInfo& msg) override;
};

class CDlgLoadSetting : public CDlgFavoriteSettings {
 public:
  using CDlgFavoriteSettings::CDlgFavoriteSettings;
  INT_PTR OnOK(CMsgInfo& msg) override;
};

void RegisterSettingDialogClasses();

}  // namespace Kzpf
