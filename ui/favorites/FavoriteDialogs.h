// The favorites' save dialog with a comment ("DLG_D058_SaveSetting"): the
// current settings stored as a user favorite under a new name, through the
// favorites store. The name box lists the user favorites; a name must follow
// the rules of "FavoriteNameSelect" and be neither predefined nor stored,
// and a new favorite must fit the number "SelectFavoriteName" allows.
//
// The favorite is written when OK is pressed, before the dialog closes: a
// write that fails is reported with its reason and the dialog stays open,
// the store as it was.
#pragma once

#include <memory>
#include <string>

#include <windows.h>

#include "Controls.h"
#include "DspInfo.h"
#include "DspTab.h"
#include "FeatureControls.h"

namespace Kzpf {

class IDataMgr;

// A free text with the user favorites' names as its options.
class CDspInfo_SaveSettings_EditComboBox : public CDspInfo_SelectText {
 public:
  using CDspInfo_SelectText::CDspInfo_SelectText;
  bool SetFeature(const std::string& keyword) override;
  bool UpdateOptions() override;
  virtual void FillOptions();
};

class CEditComboBox_Favoriate_PCLKOVA : public CEditComboBox_Favorite {
 public:
  using CEditComboBox_Favorite::CEditComboBox_Favorite;
  ~CEditComboBox_Favoriate_PCLKOVA() override;

  bool Init(CToolTip* toolTip) override;
  LRESULT InitControl(CMsgInfo& msg) override;
  bool Validate(CMsgInfo& msg) override;
  void OnBindingChanged(uint32_t flags, bool selectionChanged) override;
  LRESULT OnSelChange(CMsgInfo& msg) override;
  LRESULT OnEditUpdate(CMsgInfo& msg) override;
  LRESULT OnEditKillFocus(CMsgInfo& msg) override;
  int32_t GetMaxLength() override;
  int32_t GetMinLength() override;

 private:
  // Puts the binding's text into the field and applies it.
  void ApplyText(CMsgInfo& msg, const std::u16string& text);

  std::u16string libraries_;
  std::u16string lastValid_;
  bool busy_ = false;
};

// The comment box: it starts with the comment of the favorite the page has
// picked.
class CEditBox_CommentSave : public CEditBoxMBCS {
 public:
  using CEditBoxMBCS::CEditBoxMBCS;
  LRESULT InitControl(CMsgInfo& msg) override;
};

class CDlgFavoriteSaveSetting : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  // Validates, then stores the favorite; closes only when it was stored.
  INT_PTR OnOK(CMsgInfo& msg) override;
  // Stores "FavoriteNameSelect" with "FavoriteCommentSave" and the current
  // settings; on success "FavoriteCurrentSelName" names it. False, with
  // the reason, when the store refused any part (nothing of it kept).
  virtual bool SaveFavorite(std::string& why);
};

// Hands the control factory and the display creator the dialogs' classes.
void RegisterFavoriteDialogClasses();

}  // namespace Kzpf
