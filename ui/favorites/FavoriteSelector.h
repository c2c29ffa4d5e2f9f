// The favorites selector of the paper and basic tabs: a combo box of the
// printer's favorites in the store's order. Picking one applies its values
// to the current settings (each where the configuration allows it, then the
// rules), and from then on the box marks whether the settings still equal
// it ("IsFavoriteChanged"). "FavoriteCurrentSelName" holds the name last
// picked; empty, the default option of "FavoriteDefaultList" stands in.
#pragma once

#include <memory>
#include <string>

#include <windows.h>

#include "Controls.h"
#include "DspInfo.h"
#include "FavoriteStore.h"

namespace Kzpf {

class IDataMgr;

// The store's favorites as options (empty keywords, the names as display
// names); the selection is "FavoriteCurrentSelName".
class CDspInfo_SelectFavoriteName : public CDspInfo_Select {
 public:
  using CDspInfo_Select::CDspInfo_Select;
  // Binds the feature; when it changed, the options are filled anew.
  bool SetFeature(const std::string& keyword) override;
  // Refills the options when the store's list differs from them.
  bool UpdateOptions() override;
  bool SyncSelection() override;
  virtual void FillOptions();
};

// A favorite as the constraint messages read and change it, by name.
class CFavoriteFromReg : public IFavoriteInterfaceForCstMsg {
 public:
  CFavoriteFromReg(const std::u16string& name, IDataMgr& data) : name_(name), data_(data) {}
  bool GetValue(const std::string& feature, std::u16string& value) override;
  void RemoveValue(const std::string& feature) override;

 private:
  std::u16string name_;
  IDataMgr& data_;
};

class CComboBox_SelectFavoriteName : public CComboBox {
 public:
  CComboBox_SelectFavoriteName(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                               const char* iconKey = "*Bitmap:");
  ~CComboBox_SelectFavoriteName() override;

  bool Init(CToolTip* toolTip) override;
  LRESULT Update(CMsgInfo& msg) override;
  LRESULT GetToolTipText(CMsgInfo&) override { return 0; }
  bool IsToolTipEnabled() override { return true; }
  LRESULT OnSelChange(CMsgInfo& msg) override;
  void DrawItemContent(DRAWITEMSTRUCT* item) override;
  void DrawItemText(DRAWITEMSTRUCT* item) override;
  void UpdateToolTip() override;
  virtual void AddToolTip();
  virtual void DrawIcon(DRAWITEMSTRUCT* item, HICON icon);

  // Sets "IsFavoriteChanged" by comparing the settings with the favorite of
  // "FavoriteCurrentSelName".
  void CompareWithFavorite();
  // The favorite's values into the settings, the rules following, and the
  // user told what changed (a user favorite may take the changes).
  void ApplyPickedFavorite(const std::u16string& name);
  // The item's icon: a predefined favorite's own, else the one all user
  // favorites share; null when the description names none.
  HICON LoadItemIcon(int option);
  // The selection field's text: the changed mark in front while the
  // settings differ from the favorite, cut to "*MaxLength:" bytes of the
  // ANSI code page.
  std::u16string FieldText(const std::u16string& name);

  CUICmd_Favorite& Store() { return store_; }

 private:
  std::string iconKey_;
  std::u16string tipText_;
  CUICmd_Favorite store_;
};

// A favorite picked by its name, as the selector picks it: its values into
// the settings (each where the configuration allows it, then the rules),
// the user told what changed (`owner` the messages' window; a user favorite
// may take the rules' changes). False, nothing changed, when the store has
// no favorite of that name.
bool ApplyFavoriteByName(IDataMgr& data, CUICmd_Favorite& store, const std::u16string& name,
                         const std::string& selectorFeature, HWND owner);

// Other icon and text places and taller rows.
class CComboBox_SelectFavoriteName_Marlo : public CComboBox_SelectFavoriteName {
 public:
  CComboBox_SelectFavoriteName_Marlo(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
      : CComboBox_SelectFavoriteName(ui, data, dialog, name, "*Bitmap2:") {}
  ~CComboBox_SelectFavoriteName_Marlo() override;

  void OffsetOptionIcon(RECT& rect) override;
  void SetTextLeft(DRAWITEMSTRUCT* item) override;
  int GetListItemHeight(HDC dc) override;
  void DrawIcon(DRAWITEMSTRUCT* item, HICON icon) override;
};

}  // namespace Kzpf
