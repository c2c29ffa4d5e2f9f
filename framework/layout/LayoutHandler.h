// The layout part of the device description: which property sheets, tabs,
// dialogs, menus and trees the UI plug-in shows, which controls each holds,
// the feature each control is bound to and the resource library its
// template or text comes from.
//
// Layout items are entries of the description made by the keywords of
// LayoutTypeTable ("*Tab:", "*ComboBox:", ...) and are named by their value
// text, compared byte by byte. Inside an item the entries "*Feature:",
// "*Resource:", "*Title:", "*rcNameID:", "*SubResource:", "*FavoriteName:"
// and any other attribute key may stand directly or inside conditional
// blocks: "*Switch: <feature>" holding "*Case: <option>" and "*Default:"
// branches, which are evaluated against the feature's current value on every
// call. "*LayoutHierarchy: DOCPROP" and "... DEVPROP" at the top say which
// top-level items belong to the document and the printer properties, and
// which item is opened from which.
//
// CLayoutHandler reads the items once, in Initialize, and is read-only
// afterwards. Misuse (an unknown item name, an unknown sheet kind or
// resource attribute) throws std::invalid_argument whose text names the
// routine; missing data is never an error but a false result, an empty list
// or an empty text.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DeviceDescription.h"
#include "DxdAccess.h"

namespace Kzpf {

class IDeviceModelMgr;

// One keyword that makes a layout item: its type id (what GetLayoutTypeID
// answers), its level (1 top-level item, 2 container, 3 control; 0 only for
// the hierarchy root) and the keyword itself.
struct LayoutTypeRow {
  DWORD typeId;
  DWORD level;
  const char* keyword;
};

inline constexpr size_t kLayoutTypeCount = 35;
// Row 0 is the hierarchy root "Root" and is never searched as a keyword;
// "*Menu:" and "*Tree:" appear at level 1 and again at level 2.
extern const LayoutTypeRow LayoutTypeTable[kLayoutTypeCount];

// Type ids the display framework and the control factory switch on.
enum LayoutTypeId : DWORD {
  kLayoutRoot = 0,
  kLayoutTab = 1,
  kLayoutDialog = 2,
  kLayoutPropSheet = 3,
  kLayoutPropPage = 4,
  kLayoutStaticText = 5,
  kLayoutStaticTextWithGroup = 6,
  kLayoutStaticTextTitle = 7,
  kLayoutStaticTextDescription = 8,
  kLayoutComboBox = 9,
  kLayoutIconicComboBox = 10,
  kLayoutListBox = 11,
  kLayoutEditBox = 12,
  kLayoutEditComboBox = 13,
  kLayoutPushButton = 14,
  kLayoutRadioButtons = 15,
  kLayoutRadioButtonsWithGroup = 16,
  kLayoutRadioButton = 17,
  kLayoutCheckBox = 18,
  kLayoutSpinEditBox = 19,
  kLayoutBitmap = 20,
  kLayoutClickBitmap = 21,
  kLayoutIcon = 22,
  kLayoutClickIcon = 23,
  kLayoutDateTime = 24,
  kLayoutSlider = 25,
  kLayoutMenu = 26,
  kLayoutMenuItem = 27,
  kLayoutMenuSeparator = 28,
  kLayoutTree = 29,
  kLayoutNode = 30,
  kLayoutSubNode = 31,
  kLayoutStaticControl = 32,
};

// One layout item found in the description.
class CLayoutInfo {
 public:
  CLayoutInfo(const DxdNodeKey& node, CLayoutInfo* parent, const LayoutTypeRow* type, std::string name)
      : node_(node), parent_(parent), type_(type), name_(std::move(name)) {}
  CLayoutInfo(const CLayoutInfo&) = delete;
  CLayoutInfo& operator=(const CLayoutInfo&) = delete;

  virtual ~CLayoutInfo() = default;
  virtual const LayoutTypeRow* GetType() const { return type_; }
  virtual const std::string& GetName() const { return name_; }

  const DxdNodeKey& GetNode() const { return node_; }
  // The item under whose entry this one was found; null at the top.
  CLayoutInfo* GetParent() const { return parent_; }

 private:
  DxdNodeKey node_;
  CLayoutInfo* parent_;  // not owned
  const LayoutTypeRow* type_;
  std::string name_;
};

// One edge of a sheet's hierarchy; the parent is "Root" for the items
// directly inside a "*LayoutHierarchy:" entry.
struct HierarchyLink {
  std::string child;
  std::string parent;
};

// Description reads by layout level.
class CDXDLayoutAccess : public CDXDAccess {
 public:
  explicit CDXDLayoutAccess(CDeviceDescription_PlugIn* description) : CDXDAccess(description) {}

  // Appends the entries directly under `node` (null: the top) of every
  // keyword of that level (or, with `includeDeeper`, of that level or
  // deeper), keywords in table order, entries of one keyword in file order.
  // Returns the number appended.
  virtual DWORD GetLevelEntries(const DxdNodeKey* node, DWORD level, std::list<DxdNodeKey>& out,
                                bool includeDeeper);
  // The names of those entries: grouped by keyword in table order, or, with
  // `fileOrder`, in the order of the file. Returns true.
  virtual bool GetLevelNames(const DxdNodeKey* node, DWORD level, std::list<std::string>& out, bool includeDeeper,
                             bool fileOrder);
};

// Answers the questions about one kind of item; the handler picks the
// interpreter that accepts an item's type row.
class CDXDInterpreter {
 public:
  CDXDInterpreter(CDXDLayoutAccess* access, IDeviceModelMgr* manager) : access_(access), manager_(manager) {}
  CDXDInterpreter(const CDXDInterpreter&) = delete;
  CDXDInterpreter& operator=(const CDXDInterpreter&) = delete;

  virtual ~CDXDInterpreter() = default;
  // The names of the item's direct child items of levels 2 and 3.
  virtual bool EnumChildren(const CLayoutInfo& item, std::list<std::string>& out, bool fileOrder);
  // `attribute` is "Resource", "Title", "Name", "SubResource" or
  // "FavoriteName"; any other throws. `id` is set to 0 first; `library` is
  // set only when the referenced RESDLL option names a file.
  virtual bool GetResource(const CLayoutInfo& item, const std::string& attribute, std::u16string& library,
                           DWORD& id);
  // The "*Feature:" that applies under the current settings.
  virtual bool GetFeature(const CLayoutInfo& item, std::string& feature);
  // Every feature the item can be bound to, sorted, without duplicates.
  virtual bool GetFeatures(const CLayoutInfo& item, std::vector<std::string>& features);
  // The value of `key` that applies under the current settings.
  virtual bool GetAttribute(const CLayoutInfo& item, const std::string& key, std::string& value);
  virtual bool Accepts(const LayoutTypeRow& type) const;
  // 1 for a top-level item, one more per parent.
  virtual int GetLevel(const CLayoutInfo& item);

 protected:
  CDXDLayoutAccess* Access() const { return access_; }
  IDeviceModelMgr* Manager() const { return manager_; }

  // The first value of `key` under `node`, else the first found inside the
  // branches that its switches select, in file order.
  bool GetValueWithSwitch(const DxdNodeKey& node, const std::string& key, std::string& value);
  // The "*Case:" matching the switch feature's current value, else the
  // first "*Default:"; false when neither or the value cannot be read.
  bool EvaluateSwitch(const DxdNodeKey& switchNode, DxdNodeKey& branch);
  // Values of `key` under `node`, else inside every case and default of
  // every switch under it, recursively.
  void CollectValuesAllCases(const DxdNodeKey& node, const std::string& key, std::vector<std::string>& out,
                             int depth);

 private:
  CDXDLayoutAccess* access_;  // not owned
  IDeviceModelMgr* manager_;  // not owned
};

// The hierarchy root: the questions not about one item.
class CRootInterpreter : public CDXDInterpreter {
 public:
  using CDXDInterpreter::CDXDInterpreter;

  bool Accepts(const LayoutTypeRow& type) const override;
  // The file names of the RESDLL options, sorted, without duplicates.
  virtual bool EnumResourceDlls(std::list<std::string>& out);
  // The default "String" or "Layout" library; false for other kinds.
  virtual bool GetResourceDllName(const std::string& kind, std::u16string& out);
  // Every top-level item named anywhere in the sheet's hierarchy, sorted,
  // without duplicates. `kind` is "DOCPROP" or "DEVPROP"; any other throws.
  virtual bool EnumTopLevels(const std::string& kind, std::list<std::string>& out);
  // The tabs directly inside the sheet's hierarchy, in file order.
  virtual bool EnumTabs(const std::string& kind, std::list<std::string>& out);

 private:
  bool FindHierarchy(const std::string& kind, const char* routine, DxdNodeKey* out);
};

// Tabs, dialogs, property sheets and pages.
class CDlgInterpreter : public CDXDInterpreter {
 public:
  using CDXDInterpreter::CDXDInterpreter;
  bool Accepts(const LayoutTypeRow& type) const override;
};

// Menus, trees and everything below the top level.
class CCtrlInterpreter : public CDXDInterpreter {
 public:
  using CDXDInterpreter::CDXDInterpreter;
  bool Accepts(const LayoutTypeRow& type) const override;
};

class ILayoutHandler {
 public:
  virtual ~ILayoutHandler() = default;
  // Reads the layout items and the sheets' hierarchies; call once, first.
  virtual bool Initialize(CDeviceDescription_PlugIn* description, IDeviceModelMgr* manager) = 0;
  virtual bool EnumResourceDlls(std::list<std::string>& out) = 0;
  virtual bool GetResourceDllName(const std::string& kind, std::u16string& out) = 0;
  virtual bool EnumTopLevels(const std::string& kind, std::list<std::string>& out) = 0;
  virtual bool EnumTabs(const std::string& kind, std::list<std::string>& out) = 0;
  // Every item reachable from `name` in the hierarchies, depth first;
  // sorted and without duplicates when `sort` is set. "Root" gives all.
  virtual bool GetLayoutEntries(const std::string& name, std::list<std::string>& out, bool sort) = 0;
  // The item's direct child items.
  virtual bool EnumLayout(const std::string& name, std::list<std::string>& out, bool fileOrder) = 0;
  virtual bool GetResource(const std::string& name, const std::string& attribute, std::u16string& library,
                           DWORD& id) = 0;
  virtual bool GetFeature(const std::string& name, std::string& feature) = 0;
  virtual bool GetFeatures(const std::string& name, std::vector<std::string>& features) = 0;
  virtual DWORD GetLayoutTypeID(const std::string& name) = 0;
  // The value of `key` for the item under the current settings, written to
  // `text` and returned; the empty text when there is none.
  virtual std::string& GetLayoutAttrID(std::string& text, const std::string& key, const std::string& name) = 0;
  virtual int GetLayoutLevel(const std::string& name) = 0;
};

class CLayoutHandler : public ILayoutHandler {
 public:
  CLayoutHandler();
  CLayoutHandler(const CLayoutHandler&) = delete;
  CLayoutHandler& operator=(const CLayoutHandler&) = delete;

  ~CLayoutHandler() override;
  bool Initialize(CDeviceDescription_PlugIn* description, IDeviceModelMgr* manager) override;
  bool EnumResourceDlls(std::list<std::string>& out) override;
  bool GetResourceDllName(const std::string& kind, std::u16string& out) override;
  bool EnumTopLevels(const std::string& kind, std::list<std::string>& out) override;
  bool EnumTabs(const std::string& kind, std::list<std::string>& out) override;
  bool GetLayoutEntries(const std::string& name, std::list<std::string>& out, bool sort) override;
  bool EnumLayout(const std::string& name, std::list<std::string>& out, bool fileOrder) override;
  bool GetResource(const std::string& name, const std::string& attribute, std::u16string& library,
                   DWORD& id) override;
  bool GetFeature(const std::string& name, std::string& feature) override;
  bool GetFeatures(const std::string& name, std::vector<std::string>& features) override;
  DWORD GetLayoutTypeID(const std::string& name) override;
  std::string& GetLayoutAttrID(std::string& text, const std::string& key, const std::string& name) override;
  int GetLayoutLevel(const std::string& name) override;
  // Every child of `name` in the hierarchy links, each followed at once by
  // its own descendants. An item met again below itself is not followed
  // again.
  virtual bool CollectDescendants(const std::string& name, std::list<std::string>& out);

 private:
  void BuildLayoutMap();
  void CreateLayoutInfos(std::vector<std::unique_ptr<CLayoutInfo>>* work);
  void BuildHierarchy();
  void AddHierarchyLevel(const DxdNodeKey& node, const std::string& parent);
  // The item of that name (in *item) and the interpreter that serves it;
  // null, with *item untouched, for an unknown name or before the layout is
  // read.
  CDXDInterpreter* GetInterpreter(const std::string& name, const CLayoutInfo** item);
  void CollectDescendants(const std::string& name, std::list<std::string>& out, std::vector<std::string>& path);

  std::unique_ptr<CDXDLayoutAccess> access_;
  std::unique_ptr<CRootInterpreter> root_;
  std::unique_ptr<CDlgInterpreter> dialogs_;
  std::unique_ptr<CCtrlInterpreter> controls_;
  std::map<std::string, CLayoutInfo*> items_;  // name -> the first item of that name
  std::list<HierarchyLink> links_;
  // Every item found, those whose name was taken included: the items below
  // them still name them as parent.
  std::vector<std::unique_ptr<CLayoutInfo>> allItems_;
};

}  // namespace Kzpf
