// The edit dialog's tree of the current favorite's settings
// ("TV_D048_FavoriteTreeView"): a branch per tab of the document sheet, below
// it the controls, menus and dialogs of the tab as the layout arranges them,
// and for each setting a line "name : value". A "*" marks a value the
// favorite holds itself; branches with a marked line are expanded. While the
// tree is built the favorite's values are in the settings, so that what a
// line asks of the settings is the favorite's; the settings are put back
// afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "FavoriteEditDialog.h"
#include "ListControls.h"

namespace Kzpf {

// What a node is made from.
struct FavoriteLayoutEntry {
  DWORD kind = 0;
  std::string name;       // the layout entry
  std::string feature;    // bound to it; empty for none
  std::string container;  // a tab, dialog or menu whose entries are the children; empty for none
};

class CNodeItem_Favorite : public CNodeItem {
 public:
  CNodeItem_Favorite(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& layoutName,
                     FavoriteLayoutEntry entry, HWND tree, CFavoriteDataCache& cache);
  ~CNodeItem_Favorite() override;

  bool Init(CToolTip* toolTip) override;
  void InsertItem(HTREEITEM parent) override;
  void CreateChildNodes() override;
  std::u16string GetDisplayText() override;
  // This line or one below it shows a value of the favorite's own.
  virtual bool IsChanged() const { return changed_; }
  virtual void SetChanged(bool changed) { changed_ = changed; }
  virtual void CollectChildEntries(std::vector<FavoriteLayoutEntry>& entries);

 protected:
  FavoriteLayoutEntry entry_;
  CFavoriteDataCache& cache_;
  bool changed_ = false;
};

// Which entries get a node, and which node.
class CFavNodeCreator {
 public:
  CFavNodeCreator(CControlUIState& ui, IDataMgr& data, CFavoriteDataCache& cache)
      : ui_(ui), data_(data), cache_(cache) {}
  virtual ~CFavNodeCreator() = default;
  virtual std::unique_ptr<CNodeItem_Favorite> CreateNode(HWND dialog, const FavoriteLayoutEntry& entry, HWND tree);

 private:
  CControlUIState& ui_;
  IDataMgr& data_;
  CFavoriteDataCache& cache_;
};

class CTreeView_Favorite : public CTreeView {
 public:
  CTreeView_Favorite(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                     CFavoriteDataCache& cache)
      : CTreeView(ui, data, dialog, name), cache_(cache) {}
  ~CTreeView_Favorite() override;

  bool Init(CToolTip* toolTip) override;
  LRESULT InitControl(CMsgInfo& msg) override;
  // Rebuilt when the list's current favorite is another than the one shown.
  LRESULT Update(CMsgInfo& msg) override;
  void CreateChildNodes() override;

 private:
  CFavoriteDataCache& cache_;
  std::u16string shown_;
  bool built_ = false;
};

// Whether a favorite keeps the feature's value.
bool IsKeptByFavorite(IDataMgr& data, const std::string& feature);

}  // namespace Kzpf
