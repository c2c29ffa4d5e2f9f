#include "FavoriteTree.h"

#include <algorithm>
#include <set>

#include "CtrCreator.h"
#include "DataMgr.h"
#include "KzText.h"
#include "LayoutHandler.h"
#include "SystemEnv.h"
#include "win/commctrl.h"

namespace Kzpf {

namespace {

bool IsOneOf(const std::string& text, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* name) { return text == name; });
}

std::string FirstAttribute(IDataMgr& data, const std::string& feature, const char* key) {
  StringVector values;
  if (FAILED(data.GetFeatureAttribute(feature, std::string(key), values)) || values.empty()) return {};
  return values.front();
}

// The title of a tab, dialog or menu: its "Title" string, else its "Name".
std::u16string TitleOf(IDataMgr& data, const std::string& name) {
  std::u16string library, text;
  DWORD id = 0;
  for (const char* key : {"Title", "Name"}) {
    if (data.GetLayoutResource(name, key, library, id) && data.LoadString(library, id, text) && !text.empty()) {
      return RemoveMnemonics(text);
    }
  }
  return Utf8ToWide(name);
}

}  // namespace

bool IsKeptByFavorite(IDataMgr& data, const std::string& feature) {
  if (IsOneOf(feature, {"SeparatorLocations", "MixPageSize", "Booklet", "WarningDisplaying"})) return true;
  if (!FirstAttribute(data, feature, "*GPDKeywordMap:").empty() || !FirstAttribute(data, feature, "*PPDKeywordMap:").empty()) {
    return true;
  }
  const std::string kind = FirstAttribute(data, feature, "*OEMDataType:");
  return !kind.empty() && kind != "NODATA" && kind != "TEMPORARY";
}

// ---- A node --------------------------------------------------------------------------------

CNodeItem_Favorite::CNodeItem_Favorite(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& layoutName,
                                       FavoriteLayoutEntry entry, HWND tree, CFavoriteDataCache& cache)
    : CNodeItem(ui, data, dialog, layoutName, tree), entry_(std::move(entry)), cache_(cache) {}

CNodeItem_Favorite::~CNodeItem_Favorite() = default;

bool CNodeItem_Favorite::Init(CToolTip*) {
  if (!entry_.feature.empty() && entry_.container.empty()) {
    StringVector features;
    if (FAILED(GetDataMgr().GetFeatureList(features)) ||
        std::find(features.begin(), features.end(), entry_.feature) == features.end()) {
      return false;
    }
    SetText(GetDisplayText());
    return true;
  }
  SetText(GetDisplayText());
  CreateChildNodes();
  return !GetChildren().empty();
}

std::u16string CNodeItem_Favorite::GetDisplayText() {
  IDataMgr& data = GetDataMgr();
  if (entry_.feature.empty() || !entry_.container.empty()) return TitleOf(data, GetName());
  std::u16string name, value;
  if (!data.GetFeatureDisplayName(entry_.feature, name)) name = Utf8ToWide(entry_.feature);
  bool fromDefault = true;
  cache_.GetValueText(entry_.feature, value, fromDefault);
  std::u16string shown;
  if (!data.GetOptionDisplayName(entry_.feature, WideToUtf8(value), shown) || shown.empty()) shown = value;
  changed_ = !fromDefault;
  return (changed_ ? u"*" : u"") + RemoveMnemonics(name) + u" : " + shown;
}

void CNodeItem_Favorite::CollectChildEntries(std::vector<FavoriteLayoutEntry>& entries) {
  IDataMgr& data = GetDataMgr();
  const std::string name = GetName();
  StringList names;
  const bool sheet = data.GetLayoutTypeID(name) == kLayoutPropSheet;
  if (sheet ? !data.GetLayoutEntries(name, names, false) : !data.EnumLayout(name, names, true)) return;
  std::vector<FavoriteLayoutEntry> records;
  for (const std::string& child : names) {
    FavoriteLayoutEntry record;
    record.kind = data.GetLayoutTypeID(child);
    record.name = child;
    if (!data.GetLayoutFeature(child, record.feature)) record.feature.clear();
    if (sheet) {
      record.container = child;
    } else if (!record.feature.empty()) {
      StringVector action;
      if (SUCCEEDED(data.GetFeatureAttribute(record.feature, std::string("*Action:"), action)) && action.size() >= 2 &&
          (action[0] == "OpenDialog" || action[0] == "OpenMenu")) {
        record.container = action[1];
      }
    }
    // Pictures show no setting of their own.
    if (record.kind >= kLayoutBitmap && record.kind <= kLayoutClickIcon) continue;
    if (!record.feature.empty() && record.container.empty() && !IsKeptByFavorite(data, record.feature)) continue;
    records.push_back(std::move(record));
  }
  // A feature or container the layout places twice is shown once.
  std::set<std::string> met;
  for (FavoriteLayoutEntry& record : records) {
    const bool structural = record.kind == kLayoutTab || record.kind == kLayoutDialog ||
                            record.kind == kLayoutPropSheet || record.kind == kLayoutPropPage ||
                            record.kind == kLayoutMenu || record.kind == kLayoutTree || record.kind == kLayoutNode;
    if (!structural) {
      if ((!record.feature.empty() && met.count(record.feature) != 0) ||
          (!record.container.empty() && met.count(record.container) != 0)) {
        continue;
      }
      if (!record.feature.empty()) met.insert(record.feature);
      if (!record.container.empty()) met.insert(record.container);
    }
    entries.push_back(std::move(record));
  }
}

void CNodeItem_Favorite::CreateChildNodes() {
  std::vector<FavoriteLayoutEntry> entries;
  CollectChildEntries(entries);
  CFavNodeCreator creator(GetUIInfo(), GetDataMgr(), cache_);
  for (const FavoriteLayoutEntry& entry : entries) {
    std::unique_ptr<CNodeItem_Favorite> node = creator.CreateNode(GetDialogWindow(), entry, GetTreeWindow());
    if (node == nullptr || !node->Init(nullptr)) continue;
    if (node->IsChanged()) changed_ = true;
    AddChild(std::move(node));
  }
}

void CNodeItem_Favorite::InsertItem(HTREEITEM parent) {
  CNodeItem::InsertItem(parent);
  if (changed_ && !GetChildren().empty() && GetTreeWindow() != nullptr && GetTreeItem() != nullptr) {
    SendMessageW(GetTreeWindow(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(GetTreeItem()));
  }
}

// ---- Which node ----------------------------------------------------------------------------

std::unique_ptr<CNodeItem_Favorite> CFavNodeCreator::CreateNode(HWND dialog, const FavoriteLayoutEntry& entry,
                                                                HWND tree) {
  // The favorites' own dialogs and controls, and what a favorite never
  // shows.
  if (IsOneOf(entry.container, {"DLG_D018_SaveSetting", "DLG_D019_LoadSetting", "DLG_D048_EditSetting",
                                "DLG_D058_SaveSetting"}) ||
      IsOneOf(entry.name, {"CMB_T003_SelectFavoriteName", "TXT_T016_OutputBin", "LST_T017_DualColorHue",
                           "RBN_T017_DualColorMode", "CMB_T011_DualColorHue", "RBN_T011_DualColorMode"})) {
    return nullptr;
  }
  std::string watermark;
  if ((entry.container == "MN_SelectWatermark" || entry.name == "ND_T014_OpenEditWatermark") &&
      (FAILED(data_.GetValue(std::string("wmName"), watermark)) || watermark.empty())) {
    return nullptr;
  }
  // The document monitor's client is not part of the driver.
  if (entry.name == "ND_T007_UseDocumentMonitor_Favorite" && entry.feature == "UseDocumentMonitor") return nullptr;
  if (entry.name == "ND_T007_CheckBufferSize_Favorite" && entry.feature == "CheckBufferSize" && IsVistaOrLater()) {
    return nullptr;
  }
  std::string layoutName = entry.name;
  if (!entry.container.empty()) {
    std::string id;
    data_.GetLayoutAttrID(id, "*FavoriteID:", entry.container);
    layoutName = id.empty() ? entry.container : id;
  }
  return std::make_unique<CNodeItem_Favorite>(ui_, data_, dialog, layoutName, entry, tree, cache_);
}

// ---- The tree ------------------------------------------------------------------------------

CTreeView_Favorite::~CTreeView_Favorite() = default;

bool CTreeView_Favorite::Init(CToolTip*) {
  SetTreeWindow(GetControlWindow());
  return true;
}

LRESULT CTreeView_Favorite::InitControl(CMsgInfo& msg) {
  SetTitleText();
  return Update(msg);
}

void CTreeView_Favorite::CreateChildNodes() {
  StringList tabs;
  if (!GetDataMgr().EnumTabs("DOCPROP", tabs)) return;
  CFavNodeCreator creator(GetUIInfo(), GetDataMgr(), cache_);
  for (const std::string& tab : tabs) {
    FavoriteLayoutEntry entry{kLayoutTab, std::string(), std::string(), tab};
    std::unique_ptr<CNodeItem_Favorite> node = creator.CreateNode(GetDialogWindow(), entry, GetTreeWindow());
    if (node != nullptr && node->Init(nullptr)) AddChild(std::move(node));
  }
}

LRESULT CTreeView_Favorite::Update(CMsgInfo&) {
  const CachedFavorite* current = cache_.Current();
  const std::u16string name = current != nullptr ? current->stored : std::u16string();
  if (built_ && name == shown_) return 0;
  built_ = true;
  shown_ = name;
  IDataMgr& data = GetDataMgr();
  // The favorite's values in the settings while the lines are made.
  const std::unique_ptr<SettingsMap> backup = data.GetAllSettings();
  if (current != nullptr) {
    for (const std::string& feature : cache_.Store().GetSavedFeatureList()) {
      std::u16string value;
      bool fromDefault = true;
      if (!cache_.GetValueText(feature, value, fromDefault)) continue;
      if (!fromDefault) cache_.Store().MatchFavoriteForm(current->current, feature, value);
      if (!value.empty() || fromDefault) data.SetValue(feature, value);
    }
  }
  DeleteChildren();
  const HWND tree = GetTreeWindow();
  if (tree != nullptr) SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  CreateChildNodes();
  if (GetChildren().empty()) SetDisplayState(kStateHidden);
  for (const auto& child : GetChildren()) child->InsertItem(TVI_ROOT);
  if (tree != nullptr) {
    const auto root = static_cast<LPARAM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    if (root != 0) SendMessageW(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, root);
  }
  if (backup != nullptr) data.ApplySettings(*backup);
  return 0;
}

}  // namespace Kzpf
