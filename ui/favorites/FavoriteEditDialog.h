// The favorites edit dialog ("DLG_D048_EditSetting"): the printer's
// favorites in a list to reorder, rename, comment and delete. The edits are
// made on a copy of the list (CFavoriteDataCache); a delete reaches the
// store at once, everything else when OK is pressed: renames through
// temporary names (two favorites may swap theirs), then the comments and the
// order. A write the store refuses is shown with its reason and the dialog
// stays open; what was written stays written and is not written twice.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "Controls.h"
#include "CstHandlerOverride.h"
#include "DspInfo.h"
#include "DspTab.h"
#include "FavoriteStore.h"
#include "ListControls.h"

namespace Kzpf {

class IDataMgr;

// One favorite of the list.
struct CachedFavorite {
  std::u16string stored;   // its name in the store (or in the file it came from)
  std::u16string current;  // its name as edited
  std::u16string comment;
  std::map<std::string, std::u16string> settings;  // an entry from a file only
  bool fromFile = false;  // imported: added to the store on OK, whatever its name
};

class CFavoriteDataCache {
 public:
  explicit CFavoriteDataCache(IDataMgr& data);
  virtual ~CFavoriteDataCache();

  void LoadEntries();
  WideNames GetCurrentNames() const;
  // The first entry of that current name; 0 when none has it.
  size_t IndexOfName(const std::u16string& name) const;
  bool ContainsName(const std::u16string& name) const;
  void AddEntry(CachedFavorite entry);
  // Deletes the current entry (never a predefined one), from the store too
  // when it is stored; the list then shows the default favorite.
  bool DeleteCurrent();
  // The current entry and its neighbour change places; false at the end.
  bool MoveCurrent(int step);
  // The current entry's value of a feature: the store's, or an imported
  // entry's own; else the feature's default, `fromDefault` set.
  bool GetValueText(const std::string& feature, std::u16string& value, bool& fromDefault);
  // An imported entry against the printer's settings: a value the
  // customisation locks leaves the entry as it is (message 112); values the
  // rules would change are changed in the entry after telling the user
  // (message 61). The settings end as they were.
  void CheckImportedEntry(CachedFavorite& entry, HWND owner);
  // Writes the list's renames, comments and order; false with the reason.
  bool WriteChanges(std::string& why);

  size_t Count() const { return entries_.size(); }
  size_t Index() const { return index_; }
  void SetIndex(size_t index) { index_ = index < entries_.size() ? index : 0; }
  CachedFavorite* Current() { return index_ < entries_.size() ? &entries_[index_] : nullptr; }
  bool IsCurrentPredefined();
  CUICmd_Favorite& Store() { return store_; }
  IDataMgr& Data() { return data_; }

 private:
  IDataMgr& data_;
  std::vector<CachedFavorite> entries_;
  size_t index_ = 0;
  CUICmd_Favorite store_;
};

// Level 9 (shown disabled) where the list's current entry does not allow
// the control.
class CCstHandler_EditSetting : public CCstHandler_Override {
 public:
  CCstHandler_EditSetting(ICstHandler* wrapped, IDataMgr& data, CFavoriteDataCache& cache)
      : CCstHandler_Override(wrapped), data_(data), cache_(cache) {}
  int32_t GetConstraintLevel(const std::string& feature) override;

 private:
  IDataMgr& data_;
  CFavoriteDataCache& cache_;
};

// The names as options, the selection the list's current entry.
class CDspInfo_SelectFavoriteList : public CDspInfo_Select {
 public:
  CDspInfo_SelectFavoriteList(IDataMgr& data, ICstHandler* handler, CFavoriteDataCache& cache)
      : CDspInfo_Select(data, handler), cache_(cache) {}
  bool SetFeature(const std::string& keyword) override;
  bool UpdateOptions() override;
  bool SyncSelection() override;
  virtual void FillOptions();

 private:
  CFavoriteDataCache& cache_;
};

class CListBox_FavoriteList : public CListBox {
 public:
  CListBox_FavoriteList(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                        CFavoriteDataCache& cache)
      : CListBox(ui, data, dialog, name), cache_(cache) {}
  bool Init(CToolTip* toolTip) override;
  LRESULT OnSelChange(CMsgInfo& msg) override;
  // A user favorite's icon is 20642, a predefined one's its own.
  void DrawItemIcon(DRAWITEMSTRUCT* item) override;

 private:
  CFavoriteDataCache& cache_;
};

// Up, Down, Delete, and the export and import of one favorite: bound
// through their own handler.
class CButton_FavoriteEdit : public CButton {
 public:
  enum class Kind { kUp, kDown, kDelete, kExport, kImport };
  CButton_FavoriteEdit(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                       const std::string& displayName, CFavoriteDataCache& cache, Kind kind)
      : CButton(ui, data, dialog, name, displayName), cache_(cache), kind_(kind) {}
  bool Init(CToolTip* toolTip) override;
  LRESULT OnCommand(CMsgInfo& msg) override;
  // The current entry into a file the user names.
  virtual void Export();
  // A favorite from a file the user picks into the list; false when its
  // name is one the list has (the entry is added and must be renamed).
  virtual bool Import();

 private:
  void ShowError(const std::string& why);

  CFavoriteDataCache& cache_;
  Kind kind_;
  std::unique_ptr<CCstHandler_EditSetting> handler_;
};

// The current entry's name (or comment) as the box shows and edits it.
class CEditBox_SettingName : public CEditBoxMBCS {
 public:
  CEditBox_SettingName(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                       CFavoriteDataCache& cache, bool comment = false)
      : CEditBoxMBCS(ui, data, dialog, name), cache_(cache), comment_(comment) {}
  bool Init(CToolTip* toolTip) override;
  LRESULT Update(CMsgInfo& msg) override;
  LRESULT OnKillFocus(CMsgInfo& msg) override;
  bool Validate(CMsgInfo& msg) override;

 private:
  // The typed text taken into the entry, or refused with its message (the
  // entry's text back in the box).
  bool Take(CMsgInfo& msg);

  CFavoriteDataCache& cache_;
  bool comment_;
  bool busy_ = false;
  std::unique_ptr<CCstHandler_EditSetting> handler_;
};

class CDlgEditSetting : public CDspDlg {
 public:
  CDlgEditSetting(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange);
  ~CDlgEditSetting() override;
  // Validates, then writes the changes; closes only when they were written.
  INT_PTR OnOK(CMsgInfo& msg) override;
  CFavoriteDataCache& Cache() { return *cache_; }

 private:
  std::unique_ptr<CFavoriteDataCache> cache_;
};

// Hands the control factory and the display creator the dialog's classes.
void RegisterFavoriteEditClasses();

}  // namespace Kzpf
