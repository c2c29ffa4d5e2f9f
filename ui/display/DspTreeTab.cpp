/*
 * Presents a display as a tree of settings that the system's common property-sheet UI draws from
 * OPTITEM records. InitItems loads the settings and turns layout entries into items; CreatePage
 * then hands the finished array over by pointer, so it has to come second. From then on control
 * arrives through PageCallback, which finds the tab in UserData and passes the event to a handler.
 * Handlers write to the data manager and use RefreshItems to bring values and constraint levels
 * back into the items. The texts, option arrays and records that items point to are owned by the
 * tab's members.
 */
#include "DspTreeTab.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "DspCreator.h"
#include "FeatureState.h"
#include "KzText.h"
#include "LayoutHandler.h"
#include "UICommand.h"
#include "ValueConversions.h"
#include "CustomizeRecords.h"
#include "win/commctrl.h"
#include "win/prsht.h"
#include "win/shellapi.h"

namespace Kzpf {

namespace tree_tab {

// These values serve twice: as the Type of an OPTTYPE and as the input types that GetInputType
// returns in MakeOptType.
constexpr BYTE kTypeNumber = TVOT_UDARROW;
constexpr BYTE kTypeList = TVOT_COMBOBOX;
constexpr BYTE kTypeButton = TVOT_PUSHBUTTON;

// A text shorter than the head compares unequal, so it gives false rather than an error.
bool TreeStartsWith(const std::string& text, std::string_view head) { return text.compare(0, head.size(), head) == 0; }

bool IsOnValue(const std::string& value) { return value == "On" || value == "True"; }

// Each char becomes one UTF-16 unit without any decoding, which is correct for ASCII text only.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A decimal number of a limit attribute; 0 when missing or not a number.
LONG_PTR FirstNumber(IDataMgr& data, const std::string& feature, const char* key) {
  StringVector values;
  if (FAILED(data.GetFeatureAttribute(feature, key, values)) || values.empty()) return 0;
  try {
    // Digits at the start are enough, so "12 mm" gives 12. A text without a number and a number
    // out of range both throw and end as 0.
    return static_cast<LONG_PTR>(std::stoll(values.front()));
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace tree_tab

using namespace tree_tab;

CDspTreeTab::CDspTreeTab(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
    : CDspBase(session, data, name, mayChange), cstHandler_(data != nullptr ? data->GetCstHandler() : nullptr) {}

CDspTreeTab::~CDspTreeTab() {
  // The page subclass gives the page window its procedure back (and drops
  // its property) only while that window still lives.
  pageSubClass_.reset();
  treeViewSubClass_.SetContextMenu(nullptr);
}

std::string CDspTreeTab::HelpTopic() {
  std::string topic;
  GetDataMgr()->GetLayoutAttrID(topic, "*HelpTopic:", GetName());
  return topic;
}

// Each array is a separate allocation held by params_, so the pointers stored in option types stay
// valid when that list grows. The system checks cbSize, hence the value in each element.
OPTPARAM* CDspTreeTab::NewParams(size_t count) {
  params_.push_back(std::make_unique<OPTPARAM[]>(count));
  OPTPARAM* made = params_.back().get();
  for (size_t i = 0; i < count; ++i) {
    made[i] = OPTPARAM{};
    made[i].cbSize = sizeof(OPTPARAM);
  }
  return made;
}

// The type is owned by types_ and lives as long as the tab; items keep only the bare pointer. With
// a count of 0 there is no parameter array, so readers have to test pOptParam.
OPTTYPE* CDspTreeTab::NewType(BYTE type, size_t count) {
  auto made = std::make_unique<OPTTYPE>();
  *made = OPTTYPE{};
  made->cbSize = sizeof(OPTTYPE);
  made->Type = type;
  made->Count = static_cast<WORD>(count);
  made->pOptParam = count > 0 ? NewParams(count) : nullptr;
  types_.push_back(std::move(made));
  return types_.back().get();
}

// Looks at direct children of the page only, and returns null for a null page or one whose tree
// does not exist yet.
HWND CDspTreeTab::FindTree(HWND page) {
  return page != nullptr ? FindWindowExW(page, nullptr, WC_TREEVIEWW, nullptr) : nullptr;
}

// Takes the first value of the feature's "DefaultOption" attribute. False means that there is no
// default or that the data manager refused it, and the old value stays.
bool CDspTreeTab::SetToDefault(const std::string& feature) {
  StringVector values;
  if (FAILED(GetDataMgr()->GetFeatureAttribute(feature, "DefaultOption", values)) || values.empty()) return false;
  return SUCCEEDED(GetDataMgr()->SetValue(feature, values.front()));
}

// The action attribute holds a verb and then its argument. {"OpenDialog", "DLG_X"} gives "DLG_X",
// while a missing argument or another verb gives an empty string, which callers take as nothing to
// open.
std::string CDspTreeTab::DialogOfAction(const std::string& feature) {
  StringVector values;
  if (feature.empty() || FAILED(GetDataMgr()->GetFeatureAttribute(feature, "*Action:", values)) ||
      values.size() < 2 || !TreeStartsWith(values[0], "OpenDialog")) {
    return {};
  }
  return values[1];
}

// The same reading as DialogOfAction, but of the action attached to one option, so that choosing
// this option can open a dialog.
std::string CDspTreeTab::DialogOfOptionAction(const std::string& feature, const std::string& option) {
  StringVector values;
  if (FAILED(GetDataMgr()->GetOptionAttribute(feature, option, "*Action:", values)) || values.size() < 2 ||
      !TreeStartsWith(values[0], "OpenDialog")) {
    return {};
  }
  return values[1];
}

// ---- The page ------------------------------------------------------------------------------

INT_PTR CDspTreeTab::CreatePage() {
  sheet_ = COMPROPSHEETUI{};
  sheet_.cbSize = sizeof(COMPROPSHEETUI);
  sheet_.Flags = CPSUIF_UPDATE_PERMISSION | CPSUIF_ABOUT_CALLBACK;
  const CSystemUIInfo& system = GetUIInfo()->System();
  sheet_.hInstCaller = system.SheetParam() != nullptr ? static_cast<HINSTANCE>(system.SheetParam()->hModule) : nullptr;
  sheet_.pCallerName = const_cast<LPWSTR>(callerName_.c_str());
  // The only link from the static callback back to this object.
  sheet_.UserData = reinterpret_cast<ULONG_PTR>(this);
  sheet_.pfnCallBack = &CDspTreeTab::PageCallback;
  sheet_.pOptItem = items_.empty() ? nullptr : items_.data();
  // The count field is 16 bits wide, so the number is capped at 65535 rather than wrapped round.
  sheet_.cOptItem = static_cast<WORD>(std::min<size_t>(items_.size(), 0xFFFF));
  page_ = DLGPAGE{};
  page_.cbSize = sizeof(DLGPAGE);
  page_.pTabName = const_cast<LPWSTR>(tabName_.c_str());
  page_.DlgTemplateID = DP_STD_TREEVIEWPAGE;
  sheet_.pDlgPage = &page_;
  sheet_.cDlgPage = 1;
  sheet_.IconID = kTreeIconPage;
  sheet_.pOptItemName = const_cast<LPWSTR>(itemsTitle_.c_str());
  sheet_.CallerVersion = 0x0100;
  sheet_.OptItemVersion = 0x0100;
  LONG_PTR handle = 0;
  if (system.ComPropSheetFunction() != nullptr) {
    DWORD result = 0;
    handle = system.ComPropSheetFunction()(system.ComPropSheet(), CPSFUNC_ADD_PCOMPROPSHEETUIW,
                                           reinterpret_cast<LPARAM>(&sheet_), reinterpret_cast<LPARAM>(&result));
  }
  // Kept for OnApplyNow, which names the page by this handle when it reports the result.
  SetUserData(handle);
  return handle;
}

// Called by the system, so standard exceptions are stopped here instead of passing through its
// frames. They are answered as if nothing had to be done.
LONG CALLBACK CDspTreeTab::PageCallback(PCPSUICBPARAM param) {
  if (param == nullptr || param->UserData == 0) return CPSUICB_ACTION_NONE;
  auto* tab = reinterpret_cast<CDspTreeTab*>(param->UserData);
  try {
    return tab->OnCallback(*param);
  } catch (const std::exception&) {
    return CPSUICB_ACTION_NONE;
  }
}

LONG CDspTreeTab::OnCallback(CPSUICBPARAM& param) {
  switch (param.Reason) {
    case CPSUICB_REASON_SEL_CHANGED: return OnSelectionChanged(param);
    case CPSUICB_REASON_PUSHBUTTON: return OnPushButton(param);
    case CPSUICB_REASON_ECB_CHANGED: return OnCheckBoxChanged(param);
    case CPSUICB_REASON_EXTPUSH: return OnExtendedPush(param);
    case CPSUICB_REASON_APPLYNOW: return OnApplyNow(param);
    case CPSUICB_REASON_OPTITEM_SETFOCUS: return OnItemFocus(param);
    case CPSUICB_REASON_SETACTIVE:
      // The session has to be set up before OnSetActive, which refreshes the items from its
      // settings.
      SetupSession(true, FindTree(param.hDlg));
      return OnSetActive(param);
    default: return CPSUICB_ACTION_NONE;
  }
}

// ---- Items ---------------------------------------------------------------------------------

bool CDspTreeTab::FindTreeLayout() {
  StringList children;
  if (!GetDataMgr()->EnumLayout(GetName(), children, false)) return false;
  for (const std::string& child : children) {
    if (GetDataMgr()->GetLayoutTypeID(child) == kLayoutTree) {
      treeLayout_ = child;
      return true;
    }
  }
  return false;
}

bool CDspTreeTab::InitItems() {
  FindTreeLayout();
  tabName_ = LayoutTitle(*GetDataMgr(), GetName());
  callerName_.clear();
  if (!treeLayout_.empty()) itemsTitle_ = LayoutTitle(*GetDataMgr(), treeLayout_);
  // The settings have to be loaded before the items are built, because building ends with a
  // refresh that reads the values.
  GetDataMgr()->LoadSettings(GetDataMgr()->GetPrinterHandle(), 0, false, true);
  BuildItems();
  return true;
}

void CDspTreeTab::BuildItems() {
  if (!treeLayout_.empty()) {
    StringList children;
    if (GetDataMgr()->EnumLayout(treeLayout_, children, true)) {
      for (const std::string& child : children) AddLayoutEntry(child, false);
    }
  }
  RefreshItems();
}

// Makes the record that an item refers to through UserData and never returns null. An entry
// without a feature becomes a heading with a title only. Records are held by unique_ptr, so their
// addresses, and the name buffers that items point to, survive growth of the list.
TreeItemRecord* CDspTreeTab::GetItemRecord(const std::string& entry) {
  auto record = std::make_unique<TreeItemRecord>();
  IDataMgr& data = *GetDataMgr();
  std::string feature;
  if (data.GetLayoutFeature(entry, feature) && !feature.empty()) {
    record->feature = feature;
    std::u16string name;
    data.GetFeatureDisplayName(feature, name);
    record->displayName = SelectTaggedText(entry, RemoveMnemonics(name));
    StringVector options;
    if (SUCCEEDED(data.GetOptionList(feature, options, 0))) record->options.assign(options.begin(), options.end());
    StringList children;
    // Only the first child is considered: when it is a sub-node with a feature, it becomes the
    // extension shown beside the item instead of a row of its own.
    if (data.EnumLayout(entry, children, false) && !children.empty() &&
        data.GetLayoutTypeID(children.front()) == kLayoutSubNode) {
      std::string extension;
      if (data.GetLayoutFeature(children.front(), extension) && !extension.empty()) {
        record->extensionFeature = extension;
        data.GetFeatureDisplayName(extension, record->extensionName);
      }
    }
  } else {
    record->displayName = LayoutTitle(data, entry);
  }
  records_.push_back(std::move(record));
  return records_.back().get();
}

// Adds an entry and then, recursively, its children. Without include only entries of node type are
// taken; with it the type is not tested, and the setting is passed down to the whole branch.
bool CDspTreeTab::AddLayoutEntry(const std::string& entry, bool include) {
  IDataMgr& data = *GetDataMgr();
  if (!include && data.GetLayoutTypeID(entry) != kLayoutNode) return false;
  OPTITEM item{};
  item.cbSize = sizeof(OPTITEM);
  // Layout levels are two higher than tree levels: layout level 3 becomes 1, and levels 0 to 2 all
  // become 0.
  item.Level = static_cast<BYTE>(std::max(0, data.GetLayoutLevel(entry) - 2));
  item.Flags = OPTIF_CALLBACK;
  TreeItemRecord* record = GetItemRecord(entry);
  item.UserData = reinterpret_cast<ULONG_PTR>(record);
  item.pName = const_cast<LPWSTR>(record->displayName.c_str());
  if (!record->feature.empty()) {
    StringVector features;
    data.GetFeatureList(features);
    // An empty feature list is treated as no filter at all. The early return skips the recursion
    // as well, and the record to be dropped is certainly the last one, since it was added just
    // above.
    if (!features.empty() && std::find(features.begin(), features.end(), record->feature) == features.end()) {
      // Neither the entry nor anything below it is shown.
      records_.pop_back();
      return true;
    }
    // The record must already be in records_, because MakeListType looks it up there to store the
    // option texts.
    item.pOptType = MakeOptType(record->feature);
    if (!record->extensionFeature.empty()) {
      StringVector action;
      const bool hasAction = SUCCEEDED(data.GetFeatureAttribute(record->extensionFeature, "*Action:", action));
      // An extension without an action is a simple switch and gets a check box; one with an action
      // gets a push button.
      if (!hasAction) {
        item.pExtChkBox = MakeExtCheckBox(*record);
      } else if (CCustomizeInfo(data.GetDeviceModelMgr()).IsNotChange(record->feature.c_str())) {
        // A locked item offers no setup of its own: its children show
        // whatever they are.
        record->extensionFeature.clear();
        include = true;
      } else {
        // The check box and the push button share one slot of OPTITEM, and this flag tells the
        // system which of the two it holds.
        item.Flags = OPTIF_CALLBACK | OPTIF_EXT_IS_EXTPUSH;
        item.pExtPush = MakeExtPush(*record);
      }
    }
  } else {
    // An item without an option type has no selection, so the field carries the number of its icon
    // instead.
    item.Sel = static_cast<LONG>(kTreeIconHeading);
  }
  // The parent goes in before its children, because the tree is read from the order of the items
  // together with their levels.
  AddItem(item);
  StringList children;
  if (data.EnumLayout(entry, children, true)) {
    for (const std::string& child : children) AddLayoutEntry(child, include);
  }
  return true;
}

void CDspTreeTab::AddItem(const OPTITEM& item) { items_.push_back(item); }

OPTTYPE* CDspTreeTab::MakeOptType(const std::string& feature) {
  switch (GetDataMgr()->GetInputType(feature)) {
    case kTypeNumber: return MakeNumberType(feature);
    case kTypeList: return MakeListType(feature);
    case kTypeButton: return MakePushButtonType(feature);
    default: return nullptr;
  }
}

// Builds one parameter for each option in the order of GetOptionList. The record's options come
// from the same call, so the selected index means the same option in both.
OPTTYPE* CDspTreeTab::MakeListType(const std::string& feature) {
  IDataMgr& data = *GetDataMgr();
  StringVector options;
  if (FAILED(data.GetOptionList(feature, options, 0)) || options.empty()) return nullptr;
  // The texts live with the feature's record, which the tab keeps.
  TreeItemRecord* holder = nullptr;
  // Searched from the end, so the record just added is found even if an earlier entry shows the
  // same feature.
  for (auto it = records_.rbegin(); it != records_.rend() && holder == nullptr; ++it) {
    if ((*it)->feature == feature) holder = it->get();
  }
  if (holder == nullptr) return nullptr;
  // Sized once before pointers are taken: resizing later would move the strings and invalidate
  // each pData.
  holder->optionNames.assign(options.size(), std::u16string());
  OPTTYPE* type = NewType(kTypeList, options.size());
  for (size_t i = 0; i < options.size(); ++i) {
    data.GetOptionDisplayName(feature, options[i], holder->optionNames[i]);
    type->pOptParam[i].pData = const_cast<LPWSTR>(holder->optionNames[i].c_str());
  }
  return type;
}

// For an up-down control the second parameter carries the range, with the lower limit in IconID
// and the upper in lParam. The selection of such an item is the number itself, not an index.
OPTTYPE* CDspTreeTab::MakeNumberType(const std::string& feature) {
  OPTTYPE* type = NewType(kTypeNumber, 2);
  type->pOptParam[1].IconID = static_cast<ULONG_PTR>(FirstNumber(*GetDataMgr(), feature, "*MinValue:"));
  type->pOptParam[1].lParam = static_cast<LPARAM>(FirstNumber(*GetDataMgr(), feature, "*MaxValue:"));
  return type;
}

OPTTYPE* CDspTreeTab::MakePushButtonType(const std::string&) {
  OPTTYPE* type = NewType(kTypeButton, 1);
  type->pOptParam[0].Style = PUSHBUTTON_TYPE_CALLBACK;
  // With the callback style, pData holds a function address and not a text.
  type->pOptParam[0].pData = reinterpret_cast<LPWSTR>(&CDspTreeTab::PageCallback);
  return type;
}

EXTCHKBOX* CDspTreeTab::MakeExtCheckBox(const TreeItemRecord& record) {
  auto box = std::make_unique<EXTCHKBOX>();
  *box = EXTCHKBOX{};
  box->cbSize = sizeof(EXTCHKBOX);
  box->pTitle = const_cast<LPWSTR>(record.extensionName.c_str());
  // A resource number in place of a string pointer, which the system recognises by its zero high
  // part.
  box->pSeparator = reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(IDS_CPSUI_SLASH_SEP));
  box->pCheckedName = const_cast<LPWSTR>(record.extensionName.c_str());
  checkBoxes_.push_back(std::move(box));
  return checkBoxes_.back().get();
}

EXTPUSH* CDspTreeTab::MakeExtPush(const TreeItemRecord& record) {
  auto push = std::make_unique<EXTPUSH>();
  *push = EXTPUSH{};
  push->cbSize = sizeof(EXTPUSH);
  push->pTitle = const_cast<LPWSTR>(record.extensionName.c_str());
  pushes_.push_back(std::move(push));
  return pushes_.back().get();
}

// Walks the whole branch depth first. A feature placed twice is listed twice, which does no harm
// to the membership test in CollectUnplacedFeatures.
void CDspTreeTab::CollectLayoutFeatures(const std::string& layout, StringList& list) {
  StringList children;
  if (!GetDataMgr()->EnumLayout(layout, children, true)) return;
  for (const std::string& child : children) {
    // Every feature the control can show: a control that switches its
    // feature with another setting (the margins of each entry) places them
    // all, not only the one of the current settings.
    StringVector features;
    if (GetDataMgr()->GetLayoutFeatures(child, features)) {
      for (const std::string& feature : features)
        if (!feature.empty()) list.push_back(feature);
    }
    CollectLayoutFeatures(child, list);
  }
}

// Finds the features of this sheet that no layout shows. It gathers what all top levels of the
// sheet place, then keeps each remaining feature whose property kind fits: 2 for the printer's
// properties, 1 for the document's.
void CDspTreeTab::CollectUnplacedFeatures(StringList& out) {
  IDataMgr& data = *GetDataMgr();
  const bool device = GetUIInfo()->GetSheetKind() == kSheetPrinterProperties;
  StringList placed, tops;
  if (data.EnumTopLevels(device ? "DEVPROP" : "DOCPROP", tops)) {
    for (const std::string& top : tops) CollectLayoutFeatures(top, placed);
  }
  StringVector features;
  data.GetFeatureList(features);
  const int kind = device ? 2 : 1;
  for (const std::string& feature : features) {
    if (std::find(placed.begin(), placed.end(), feature) != placed.end()) continue;
    if (data.IsPrinterProperty(feature) != kind) continue;
    out.push_back(feature);
  }
}

// Appends the features at the end of the item array, so the detail heading has to be the last
// branch at that point for them to appear below it.
void CDspTreeTab::AddDetailItems(const StringList& features) {
  IDataMgr& data = *GetDataMgr();
  const int level = data.GetLayoutLevel("ND_T007_Detail");
  for (const std::string& feature : features) {
    auto record = std::make_unique<TreeItemRecord>();
    record->feature = feature;
    data.GetFeatureDisplayName(feature, record->displayName);
    StringVector options;
    if (SUCCEEDED(data.GetOptionList(feature, options, 0))) record->options.assign(options.begin(), options.end());
    records_.push_back(std::move(record));
    TreeItemRecord* kept = records_.back().get();
    OPTITEM item{};
    item.cbSize = sizeof(OPTITEM);
    // One less is subtracted here than for layout entries, which puts the items one step below
    // their heading: at layout level 3 the heading is at 1 and these are at 2.
    item.Level = static_cast<BYTE>(std::max(0, level - 1));
    item.Flags = OPTIF_CALLBACK;
    item.UserData = reinterpret_cast<ULONG_PTR>(kept);
    item.pName = const_cast<LPWSTR>(kept->displayName.c_str());
    item.pOptType = MakeOptType(feature);
    AddItem(item);
  }
}

// ---- Keeping the items in step --------------------------------------------------------------

bool CDspTreeTab::RefreshItemSelection(OPTITEM& item) {
  TreeItemRecord* record = RecordOf(item);
  if (record == nullptr || record->feature.empty() || item.pOptType == nullptr) return false;
  IDataMgr& data = *GetDataMgr();
  LONG selection = item.Sel;
  if (item.pOptType->Type == kTypeNumber) {
    int value = 0;
    if (FAILED(data.GetValue(record->feature, value))) return false;
    selection = value;
  } else if (item.pOptType->Type == kTypeList) {
    std::string value;
    if (FAILED(data.GetValue(record->feature, value))) return false;
    const auto at = std::find(record->options.begin(), record->options.end(), value);
    if (at == record->options.end()) return false;
    selection = static_cast<LONG>(at - record->options.begin());
  } else {
    return false;
  }
  if (selection == item.Sel) return false;
  item.Sel = selection;
  // Tells the system which rows to redraw once a callback answers that items have changed.
  item.Flags |= OPTIF_CHANGED;
  return true;
}

bool CDspTreeTab::RefreshItems() {
  // The levels are recalculated first, because the loop below reads them for items, options and
  // extensions.
  if (cstHandler_ != nullptr) cstHandler_->UpdateConstraintLevels();
  bool changed = false;
  for (OPTITEM& item : items_) {
    // The call stands on the left of the operator on purpose: the other way round, it would be
    // skipped as soon as one item had changed.
    changed = UpdateItemState(item) || changed;
    TreeItemRecord* record = RecordOf(item);
    if (record == nullptr) continue;
    changed = RefreshItemSelection(item) || changed;
    if (item.pExtChkBox != nullptr && !record->extensionFeature.empty()) {
      std::string value;
      GetDataMgr()->GetValue(record->extensionFeature, value);
      const bool on = IsOnValue(value);
      if (on != ((item.Flags & OPTIF_ECB_CHECKED) != 0)) {
        // The two states are known to differ here, so flipping the bit brings it to the value of
        // the feature.
        item.Flags ^= OPTIF_ECB_CHECKED;
        item.Flags |= OPTIF_CHANGED;
        changed = true;
      }
      changed = UpdateExtensionState(item) || changed;
    }
  }
  return changed;
}

// Level 9 disables the item, level 10 hides it and level 0 undoes both. Other levels leave these
// flags as they are. Without a constraint handler the level counts as 0.
bool CDspTreeTab::UpdateItemState(OPTITEM& item) {
  bool changed = false;
  TreeItemRecord* record = RecordOf(item);
  if (record != nullptr && !record->feature.empty()) {
    const int32_t level = cstHandler_ != nullptr ? cstHandler_->GetConstraintLevel(record->feature) : 0;
    if (level == 9 && !(item.Flags & OPTIF_DISABLED)) {
      item.Flags |= OPTIF_DISABLED | OPTIF_CHANGED;
      changed = true;
    } else if (level == 10 && !(item.Flags & OPTIF_HIDE)) {
      item.Flags |= OPTIF_HIDE | OPTIF_CHANGED;
      changed = true;
    } else if (level == 0 && (item.Flags & (OPTIF_DISABLED | OPTIF_HIDE))) {
      item.Flags = (item.Flags & ~static_cast<DWORD>(OPTIF_DISABLED | OPTIF_HIDE)) | OPTIF_CHANGED;
      changed = true;
    }
    // UpdateOptionStates returns true for any list that has options, so its answer only marks the
    // item and is kept out of the return value.
    if (item.pOptType != nullptr && item.pOptType->Type == kTypeList && UpdateOptionStates(item)) {
      item.Flags |= OPTIF_CHANGED;
    }
    // This has to follow the level handling, since the level 0 branch clears the disabled flag
    // that a read-only session sets here again.
    if (!GetUIInfo()->HasChangePermission() && item.pOptType != nullptr) {
      item.Flags |= GetItemDisabledFlag(record->feature, level, item.pOptType->Type);
    }
  }
  return changed;
}

// Gives the flag that a read-only session adds. Items at level 9 or above need none, being
// disabled or hidden already. Help and buttons that open a dialog stay usable, so the user can
// still look at the settings behind them.
DWORD CDspTreeTab::GetItemDisabledFlag(const std::string& feature, int level, BYTE type) {
  if (level >= 9) return 0;
  if (feature.empty() || type != kTypeButton) return OPTIF_DISABLED;
  if (feature == "Help") return 0;
  if (!DialogOfAction(feature).empty()) return 0;
  return OPTIF_DISABLED;
}

// Applies the same three levels to the extension part. For these it returns true even when the
// flags already had the right state; for other levels it changes nothing and returns false.
bool CDspTreeTab::UpdateExtensionState(OPTITEM& item) {
  TreeItemRecord* record = RecordOf(item);
  if (record == nullptr || record->extensionFeature.empty()) return false;
  const int32_t level = cstHandler_ != nullptr ? cstHandler_->GetConstraintLevel(record->extensionFeature) : 0;
  if (level == 9) {
    item.Flags |= OPTIF_EXT_DISABLED;
  } else if (level == 10) {
    item.Flags |= OPTIF_EXT_HIDE;
  } else if (level == 0) {
    item.Flags &= ~static_cast<DWORD>(OPTIF_EXT_DISABLED | OPTIF_EXT_HIDE);
  } else {
    return false;
  }
  item.Flags |= OPTIF_CHANGED;
  return true;
}

bool CDspTreeTab::UpdateOptionStates(OPTITEM& item) {
  TreeItemRecord* record = RecordOf(item);
  OPTTYPE* type = item.pOptType;
  if (record == nullptr || type == nullptr || type->pOptParam == nullptr) return false;
  CCstOptionsInfo constrained;
  if (cstHandler_ != nullptr) cstHandler_->GetConstrainedOptions(nullptr, 0, record->feature, constrained);
  const bool warnings = IsWarningDisplayShown(GetDataMgr()->GetDeviceModelMgr());
  for (WORD i = 0; i < type->Count; ++i) {
    OPTPARAM& param = type->pOptParam[i];
    // Each pass starts from the normal icon, so a warning or stop sign from an earlier refresh
    // disappears when its constraint does.
    param.IconID = kTreeIconOption;
    bool set = false;
    if (i < record->options.size()) {
      for (const CstOptionLevel& entry : constrained.GetList()) {
        if (entry.option != record->options[i]) continue;
        // When the constraint list names an option more than once, the flags of the later entry
        // replace those of the earlier one.
        param.Flags = 0;
        switch (entry.level) {
          case 2:
          case 3:
            if (warnings) SetWarningIcon(param);
            break;
          case 4: SetWarningIcon(param); break;
          // Level 5 depends on the setting: a warning sign when warnings are displayed, a stop
          // sign when they are not. Levels 2 and 3 show nothing in the second case, while 4 and 6
          // ignore the setting.
          case 5:
            if (warnings) {
              SetWarningIcon(param);
            } else {
              param.IconID = kTreeIconStop;
            }
            break;
          case 6: param.IconID = kTreeIconStop; break;
          case 9: param.Flags |= OPTPF_DISABLED; break;
          case 10: param.Flags |= OPTPF_HIDE; break;
          default: break;
        }
        set = true;
      }
    }
    // The low four bits include the hide, disable and icon-handle flags. The last one matters
    // most: if it stayed set, the normal icon's resource number above would be taken for a handle.
    if (!set) param.Flags &= ~0x0F;
  }
  return type->Count > 0;
}

// Switches the parameter from an icon number to a loaded icon handle, so the flag and IconID have
// to change together.
void CDspTreeTab::SetWarningIcon(OPTPARAM& param) {
  param.Flags |= OPTPF_ICONID_AS_HICON;
  const OSVERSIONINFOW version = [] {
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof(v);
    GetVersionExW(&v);
    return v;
  }();
  // Windows major version 6 and later gets icon 7018, older systems get 7019.
  const WORD id = version.dwMajorVersion >= 6 ? 7018 : 7019;
  std::u16string libraries;
  GetDataMgr()->GetResourceDllName("Layout", libraries);
  HMODULE module = GetDataMgr()->LoadModule(libraries, id, RT_GROUP_ICON, 0);
  // LR_SHARED leaves ownership with the system and returns the same handle on repeated loads, so
  // nobody may destroy the icon. If no module is found, the handle is null.
  param.IconID = reinterpret_cast<ULONG_PTR>(
      module != nullptr ? LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, LR_SHARED) : nullptr);
}

// ---- Callbacks -----------------------------------------------------------------------------

LONG CDspTreeTab::OnSelectionChanged(CPSUICBPARAM& param) {
  OPTITEM* item = param.pCurItem;
  TreeItemRecord* record = item != nullptr ? RecordOf(*item) : nullptr;
  if (record == nullptr || record->feature.empty() || item->pOptType == nullptr) return CPSUICB_ACTION_NONE;
  std::string option;
  if (item->pOptType->Type == kTypeNumber) {
    option = std::to_string(item->Sel);
  } else if (item->Sel >= 0 && static_cast<size_t>(item->Sel) < record->options.size()) {
    option = record->options[static_cast<size_t>(item->Sel)];
  }
  bool refreshed = false;
  // ChangeOption may refuse. Only an accepted change opens the option's dialog, and the refresh
  // waits until that has closed, so it also picks up what the dialog changed.
  if (!option.empty() && GetDataMgr()->ChangeOption(record->feature, option, cstHandler_, param.hDlg)) {
    const std::string dialog = DialogOfOptionAction(record->feature, option);
    if (!dialog.empty()) OpenDialog(dialog, param.hDlg);
    RefreshItems();
    refreshed = true;
  }
  // A refused change puts the item back on the feature's value.
  const bool changed = RefreshItemSelection(*item);
  return refreshed || changed ? CPSUICB_ACTION_OPTIF_CHANGED : CPSUICB_ACTION_NONE;
}

// The flag already holds the new state when this is called, so it is read and not toggled.
LONG CDspTreeTab::OnCheckBoxChanged(CPSUICBPARAM& param) {
  OPTITEM* item = param.pCurItem;
  TreeItemRecord* record = item != nullptr ? RecordOf(*item) : nullptr;
  if (record == nullptr || record->extensionFeature.empty()) return CPSUICB_ACTION_NONE;
  const bool checked = (item->Flags & OPTIF_ECB_CHECKED) != 0;
  StringVector options;
  GetDataMgr()->GetOptionList(record->extensionFeature, options, 0);
  std::string chosen;
  for (const std::string& option : options) {
    // Both spellings of on and off are accepted, and if several options match, the last one is
    // used. With no match the value is not touched.
    if (checked ? IsOnValue(option) : (option == "Off" || option == "False")) chosen = option;
  }
  if (chosen.empty() || FAILED(GetDataMgr()->SetValue(record->extensionFeature, chosen))) {
    return CPSUICB_ACTION_NONE;
  }
  RefreshItems();
  return CPSUICB_ACTION_OPTIF_CHANGED;
}

LONG CDspTreeTab::OnExtendedPush(CPSUICBPARAM& param) {
  OPTITEM* item = param.pCurItem;
  TreeItemRecord* record = item != nullptr ? RecordOf(*item) : nullptr;
  if (record == nullptr) return CPSUICB_ACTION_NONE;
  const std::string dialog = DialogOfAction(record->extensionFeature);
  if (!dialog.empty() && OpenDialog(dialog, param.hDlg) == IDOK) {
    // The callback's window is the page, and its parent is the sheet, which then enables Apply.
    // This happens only when the dialog ended with OK.
    SendMessageW(GetParent(param.hDlg), PSM_CHANGED, reinterpret_cast<WPARAM>(param.hDlg), 0);
  }
  return CPSUICB_ACTION_NONE;
}

// Two feature names have a built-in meaning, Help and Defaults; other buttons open the dialog
// named by their action. The items are refreshed only after OK.
LONG CDspTreeTab::OnPushButton(CPSUICBPARAM& param) {
  OPTITEM* item = param.pCurItem;
  TreeItemRecord* record = item != nullptr ? RecordOf(*item) : nullptr;
  if (record == nullptr) return CPSUICB_ACTION_NONE;
  if (record->feature == "Help") {
    std::u16string file;
    const std::string topic = HelpTopic();
    if (GetUIInfo()->GetHelpFilePath(file) && !topic.empty()) {
      // HTML Help takes a file and a topic joined by two colons: a.chm and /t.htm become
      // a.chm::/t.htm. Without a file or a topic, no help window is opened.
      const std::u16string path = file + u"::" + Widen(topic);
      HtmlHelpW(GetDesktopWindow(), reinterpret_cast<LPCWSTR>(path.c_str()), HH_DISPLAY_TOPIC, 0);
    }
    return CPSUICB_ACTION_NONE;
  }
  if (record->feature == "Defaults") return RestoreDefaults() ? CPSUICB_ACTION_OPTIF_CHANGED : CPSUICB_ACTION_NONE;
  const std::string dialog = DialogOfAction(record->feature);
  if (!dialog.empty() && OpenDialog(dialog, param.hDlg) == IDOK) {
    SendMessageW(GetParent(param.hDlg), PSM_CHANGED, reinterpret_cast<WPARAM>(param.hDlg), 0);
    return RefreshItems() ? CPSUICB_ACTION_OPTIF_CHANGED : CPSUICB_ACTION_NONE;
  }
  return CPSUICB_ACTION_NONE;
}

// All values are written first and the items are refreshed once at the end, so constraints are
// evaluated on the complete set of defaults. A feature without a default keeps its value.
bool CDspTreeTab::RestoreDefaults() {
  for (const OPTITEM& item : items_) {
    TreeItemRecord* record = RecordOf(item);
    if (record == nullptr || record->feature.empty()) continue;
    SetToDefault(record->feature);
    if ((item.pExtChkBox != nullptr) && !record->extensionFeature.empty()) SetToDefault(record->extensionFeature);
  }
  return RefreshItems();
}

LONG CDspTreeTab::OnApplyNow(CPSUICBPARAM&) {
  if (!GetUIInfo()->HasChangePermission()) return CPSUICB_ACTION_NONE;
  const CSystemUIInfo& system = GetUIInfo()->System();
  if (system.ComPropSheetFunction() == nullptr ||
      system.ComPropSheetFunction()(system.ComPropSheet(), CPSFUNC_SET_RESULT, static_cast<LPARAM>(GetUserData()),
                                    CPSUI_OK) == -1) {
    // Keeps the sheet open when the result could not be passed on to the print system.
    return CPSUICB_ACTION_NO_APPLY_EXIT;
  }
  RefreshItems();
  return CPSUICB_ACTION_ITEMS_APPLIED;
}

LONG CDspTreeTab::OnItemFocus(CPSUICBPARAM& param) {
  OPTITEM* item = param.pCurItem;
  TreeItemRecord* record = item != nullptr ? RecordOf(*item) : nullptr;
  if (record == nullptr || item->pOptType == nullptr || item->pOptType->Type != kTypeButton) {
    return CPSUICB_ACTION_NONE;
  }
  if (record->feature == "OpenVersions" || record->feature == "Defaults") return CPSUICB_ACTION_NONE;
  // Buttons that open a dialog say so after their caption.
  std::u16string opens;
  // The text is string 4 of the driver. When it is missing or empty the caption stays as it is.
  if (GetDataMgr()->LoadString(4, opens) && !opens.empty()) {
    buttonSubClass_.SetCaption(buttonSubClass_.GetCaption() + opens);
  }
  return CPSUICB_ACTION_NONE;
}

LONG CDspTreeTab::OnSetActive(CPSUICBPARAM& param) {
  HWND page = param.hDlg;
  // The page is subclassed once in the life of the tab, whereas the tree part below runs at each
  // activation.
  if (pageSubClass_ == nullptr && page != nullptr) CreatePageSubClass(page);
  HWND tree = FindTree(page);
  if (tree != nullptr) {
    SubClassTreeView(tree);
    RECT pageRect{}, treeRect{}, client{};
    GetWindowRect(page, &pageRect);
    GetWindowRect(tree, &treeRect);
    GetClientRect(page, &client);
    // The tree's left and top offsets are used again as its right and bottom margins. With an
    // offset of 7 and a client width of 400, the tree becomes 400 - 14 = 386 wide.
    const int x0 = treeRect.left - pageRect.left, y0 = treeRect.top - pageRect.top;
    MoveWindow(tree, x0, y0, client.right - 2 * x0, client.bottom - 2 * y0, TRUE);
  }
  return RefreshItems() ? CPSUICB_ACTION_OPTIF_CHANGED : CPSUICB_ACTION_NONE;
}

// Builds a fresh context menu for the tree and passes its ownership to the subclass object. The
// help path and the menu are set before the window is subclassed, so they are in place for the
// first message that the subclass receives.
void CDspTreeTab::SubClassTreeView(HWND tree) {
  std::u16string file;
  GetUIInfo()->GetHelpFilePath(file);
  const std::string topic = HelpTopic();
  auto menu = std::make_unique<CContextMenu>(*GetUIInfo(), *GetDataMgr(), tree, "MN_AdvancedContextMenu", 1, topic);
  menu->Build();
  std::u16string path = file;
  if (!topic.empty()) path += u"::" + Widen(topic);
  treeViewSubClass_.SetHelpPath(path);
  treeViewSubClass_.SetContextMenu(std::move(menu));
  treeViewSubClass_.SubClassWindow(tree);
}

// Returns IDOK when the dialog was confirmed, which the callers test for. Property sheets are not
// opened from the tree and give 0, like an unknown name. The dialog belongs to this function and
// is declared before the commands, so it is still alive while they run.
INT_PTR CDspTreeTab::OpenDialog(const std::string& dialogName, HWND owner) {
  CDspCreator creator;
  std::unique_ptr<CDspDlg> dialog =
      creator.CreateDlg(*GetUIInfo(), *GetDataMgr(), GetUIInfo()->HasChangePermission(), dialogName);
  if (dialog == nullptr || dynamic_cast<CDspPropSheet*>(dialog.get()) != nullptr) return 0;
  dialog->SetParentWindow(owner);
  if (dialogName == "DLG_D027_EMailJobConfirmation") {
    CUICmd_OpenDlg_EmailJobConfirmation command(dialog.get(), *GetDataMgr());
    return command.Execute();
  }
  if (dialogName == "DLG_D075_EnterURL") {
    CUICmd_OpenDlg_SpecifyURL command(dialog.get(), *GetDataMgr());
    return command.Execute();
  }
  CUICmd_OpenDlg command(dialog.get(), *GetDataMgr());
  return command.Execute();
}

}  // namespace Kzpf
