// A tab that is the print system's standard tree-view page rather than a
// dialog of the plug-in: the common property-sheet UI shows one option item
// (OPTITEM) per node of the tab's tree layout and calls the tab back as the
// user changes them. The tab builds the items from the layout, keeps them in
// step with the settings and the constraint levels, and answers the page's
// callbacks (a changed selection or check box, the extension and plain push
// buttons, apply, item focus and page activation).
//
// The print system keeps pointers into the items, their types, parameters,
// extension records and texts for the life of the page: everything the items
// point at is owned here, allocated once by InitItems and never moved or freed
// before the tab goes.
//
// The Advanced and Advanced configuration tabs (AdvancedTabs.h) derive from it
// and replace single operations. Every callback runs on the sheet's thread;
// no exception leaves the page callback.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "CstHandler.h"
#include "DspBase.h"
#include "ToolTip.h"
#include "TreeTabSubClass.h"
#include "win/compstui.h"

namespace Kzpf {

// What an item shows: kept as the item's UserData.
struct TreeItemRecord {
  std::string feature;
  std::u16string displayName;
  std::vector<std::string> options;        // in the feature's option order
  std::vector<std::u16string> optionNames;  // the texts the item's parameters point at
  std::string extensionFeature;             // empty when the item has no extension control
  std::u16string extensionName;
};

// The icons of the common UI the items use.
inline constexpr ULONG_PTR kTreeIconHeading = 64077;
inline constexpr ULONG_PTR kTreeIconDocumentOptions = 64066;
inline constexpr ULONG_PTR kTreeIconOption = 64072;
inline constexpr ULONG_PTR kTreeIconStop = 64002;
inline constexpr ULONG_PTR kTreeIconPage = 64062;

class CDspTreeTab : public CDspBase {
 public:
  CDspTreeTab(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange);
  ~CDspTreeTab() override;

  // Adds the tree page through the session's common property-sheet
  // function; the page handle (kept as the user data), 0 without one.
  INT_PTR CreatePage() override;

  virtual CButtonSubClass& GetButtonSubClass() { return buttonSubClass_; }
  virtual CSubClassBase* GetPageSubClass() const { return pageSubClass_.get(); }
  // A CPSUICB_ACTION_* answer for the page.
  virtual LONG OnCallback(CPSUICBPARAM& param);
  virtual LONG OnApplyNow(CPSUICBPARAM& param);
  virtual LONG OnSelectionChanged(CPSUICBPARAM& param);
  virtual LONG OnCheckBoxChanged(CPSUICBPARAM& param);
  virtual LONG OnExtendedPush(CPSUICBPARAM& param);
  virtual LONG OnPushButton(CPSUICBPARAM& param);
  virtual LONG OnSetActive(CPSUICBPARAM& param);
  virtual LONG OnItemFocus(CPSUICBPARAM& param);
  // Names, settings and items of the page; true.
  virtual bool InitItems();
  virtual void BuildItems();
  // The item type of the feature's input type, null for a feature that
  // shows no control.
  virtual OPTTYPE* MakeOptType(const std::string& feature);
  virtual OPTTYPE* MakeListType(const std::string& feature);
  virtual OPTTYPE* MakeNumberType(const std::string& feature);
  virtual OPTTYPE* MakePushButtonType(const std::string& feature);
  // The first child of type tree; whether there is one.
  virtual bool FindTreeLayout();
  // Adds the entry's item and its children's; `include` also takes entries
  // that are no tree nodes. False when nothing was considered.
  virtual bool AddLayoutEntry(const std::string& entry, bool include);
  // The features of the session's kind that no layout of that kind places.
  virtual void CollectUnplacedFeatures(StringList& out);
  virtual void CollectLayoutFeatures(const std::string& layout, StringList& list);
  virtual void AddDetailItems(const StringList& features);
  // Selections, states and extension marks read again; whether any item
  // changed.
  virtual bool RefreshItems();
  virtual bool RestoreDefaults();
  virtual bool UpdateItemState(OPTITEM& item);
  virtual bool UpdateExtensionState(OPTITEM& item);
  virtual bool UpdateOptionStates(OPTITEM& item);
  virtual void SetWarningIcon(OPTPARAM& param);
  virtual const std::string& GetTreeLayoutName() const { return treeLayout_; }
  virtual void SetTreeLayoutName(const std::string& name) { treeLayout_ = name; }
  // Appends a copy of the item (before the page is made).
  virtual void AddItem(const OPTITEM& item);
  virtual std::vector<OPTITEM>& GetItems() { return items_; }
  // A new record of the entry, owned by the tab.
  virtual TreeItemRecord* GetItemRecord(const std::string& entry);
  virtual EXTCHKBOX* MakeExtCheckBox(const TreeItemRecord& record);
  virtual EXTPUSH* MakeExtPush(const TreeItemRecord& record);
  virtual void SetItemsTitle(std::u16string title) { itemsTitle_ = std::move(title); }
  // IDOK or IDCANCEL as the dialog ended, 0 when none could be opened.
  virtual INT_PTR OpenDialog(const std::string& dialogName, HWND owner);
  virtual void SetCstHandler(ICstHandler* handler) { cstHandler_ = handler; }
  virtual ICstHandler* GetCstHandler() const { return cstHandler_; }
  virtual CTreeViewSubClass& GetTreeViewSubClass() { return treeViewSubClass_; }
  virtual void SubClassTreeView(HWND tree);
  // OPTIF_DISABLED for an item a session without permission may not use.
  virtual DWORD GetItemDisabledFlag(const std::string& feature, int level, BYTE type);
  virtual bool RefreshItemSelection(OPTITEM& item);
  virtual void SetPageSubClass(std::unique_ptr<CSubClassBase> subClass) { pageSubClass_ = std::move(subClass); }
  // The derived tab makes and stores the page window's subclass.
  virtual void CreatePageSubClass(HWND page) = 0;

  static TreeItemRecord* RecordOf(const OPTITEM& item) { return reinterpret_cast<TreeItemRecord*>(item.UserData); }
  const std::u16string& TabName() const { return tabName_; }
  const std::u16string& ItemsTitle() const { return itemsTitle_; }
  // The page's callback: the tab in the parameter's UserData.
  static LONG CALLBACK PageCallback(PCPSUICBPARAM param);

 protected:
  // The layout's "*HelpTopic:" of this tab.
  std::string HelpTopic();
  // An OPTPARAM array of `count` zeroed elements, owned by the tab.
  OPTPARAM* NewParams(size_t count);
  OPTTYPE* NewType(BYTE type, size_t count);
  // The tree view among the page's children.
  static HWND FindTree(HWND page);
  // The feature's first "DefaultOption" value set; whether one was set.
  bool SetToDefault(const std::string& feature);
  // The second value of the feature's "*Action:" when it begins with
  // "OpenDialog", else empty.
  std::string DialogOfAction(const std::string& feature);
  std::string DialogOfOptionAction(const std::string& feature, const std::string& option);

 private:
  std::vector<OPTITEM> items_;
  std::string treeLayout_;
  std::u16string tabName_;
  std::u16string callerName_;
  std::u16string itemsTitle_;
  ICstHandler* cstHandler_;  // not owned
  CButtonSubClass buttonSubClass_;
  CTreeViewSubClass treeViewSubClass_;
  std::unique_ptr<CSubClassBase> pageSubClass_;
  // What the items point at.
  std::vector<std::unique_ptr<TreeItemRecord>> records_;
  std::vector<std::unique_ptr<OPTTYPE>> types_;
  std::vector<std::unique_ptr<OPTPARAM[]>> params_;
  std::vector<std::unique_ptr<EXTCHKBOX>> checkBoxes_;
  std::vector<std::unique_ptr<EXTPUSH>> pushes_;
  COMPROPSHEETUI sheet_{};
  DLGPAGE page_{};
};

}  // namespace Kzpf
