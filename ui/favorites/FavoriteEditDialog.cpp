#include "FavoriteEditDialog.h"

#include <algorithm>
#include <set>

#include "CstDialogMessages.h"
#include "CtrCreator.h"
#include "DataMgr.h"
#include "DspCreator.h"
#include "DspSession.h"
#include "FeatureState.h"
#include "FavoriteControls.h"
#include "DefaultFolder.h"
#include "FavoriteFile.h"
#include "FavoriteTree.h"
#include "FileDialogs.h"
#include "KzText.h"

namespace Kzpf {

namespace {

constexpr const char* kEditNameFeature = "FavoriteNameEdit";
constexpr const char* kEditCommentFeature = "FavoriteCommentEdit";

// The display name of "FavoriteDefaultList"'s default option.
std::u16string DefaultFavorite(IDataMgr& data) {
  StringVector defaults;
  std::u16string name;
  if (SUCCEEDED(data.GetFeatureAttribute(std::string("FavoriteDefaultList"), std::string("DefaultOption"), defaults)) &&
      !defaults.empty()) {
    data.GetOptionDisplayName(std::string("FavoriteDefaultList"), defaults.front(), name);
  }
  return name;
}

bool IsBlank(const std::u16string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) { return c == u' ' || c == u'\t' ||
                                                                                         c == u'\x3000'; });
}

}  // namespace

// ---- The list ------------------------------------------------------------------------------

CFavoriteDataCache::CFavoriteDataCache(IDataMgr& data) : data_(data), store_(data) {
  LoadEntries();
  std::string changed;
  if (SUCCEEDED(data_.GetValue(std::string("IsFavoriteChanged"), changed)) && changed == "False") {
    index_ = IndexOfName(WideSetting(data_, kFavoriteCurrentName));
  }
}

CFavoriteDataCache::~CFavoriteDataCache() = default;

void CFavoriteDataCache::LoadEntries() {
  WideNames names;
  store_.GetFavoriteList(names);
  for (const std::u16string& name : names) {
    CachedFavorite entry{name, name, {}, {}};
    store_.ReadFavoriteComment(name, entry.comment);
    entries_.push_back(std::move(entry));
  }
}

WideNames CFavoriteDataCache::GetCurrentNames() const {
  WideNames names;
  for (const CachedFavorite& entry : entries_) names.push_back(entry.current);
  return names;
}

size_t CFavoriteDataCache::IndexOfName(const std::u16string& name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].current == name) return i;
  }
  return 0;
}

bool CFavoriteDataCache::ContainsName(const std::u16string& name) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const CachedFavorite& e) { return e.current == name; });
}

void CFavoriteDataCache::AddEntry(CachedFavorite entry) {
  if (ContainsName(entry.current)) index_ = entries_.size();
  entries_.push_back(std::move(entry));
}

bool CFavoriteDataCache::IsCurrentPredefined() {
  const CachedFavorite* entry = Current();
  return entry != nullptr && store_.IsPredefinedFavorite(entry->current);
}

bool CFavoriteDataCache::DeleteCurrent() {
  CachedFavorite* entry = Current();
  if (entry == nullptr || IsCurrentPredefined()) return false;
  const std::u16string name = entry->current, stored = entry->stored;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(IndexOfName(name)));
  const std::u16string standard = DefaultFavorite(data_);
  // The store knows the favorite by its stored name, whatever it is called
  // in the list now.
  bool ok = true;
  if (store_.FavoriteExists(stored)) ok = store_.DeleteFavorite(stored);
  const std::u16string picked = WideSetting(data_, kFavoriteCurrentName);
  if (!picked.empty() && (picked == name || picked == stored)) data_.SetValue(std::string(kFavoriteCurrentName), standard);
  index_ = IndexOfName(standard);
  return ok;
}

bool CFavoriteDataCache::MoveCurrent(int step) {
  const CachedFavorite* entry = Current();
  if (entry == nullptr || IndexOfName(entry->current) != index_) return false;  // a name used twice
  if (step < 0 && index_ == 0) return false;
  if (step > 0 && index_ + 1 >= entries_.size()) return false;
  const size_t other = step < 0 ? index_ - 1 : index_ + 1;
  std::swap(entries_[index_], entries_[other]);
  index_ = other;
  return true;
}

bool CFavoriteDataCache::GetValueText(const std::string& feature, std::u16string& value, bool& fromDefault) {
  const CachedFavorite* entry = Current();
  if (entry == nullptr) return false;
  fromDefault = true;
  if (!entry->fromFile && store_.FavoriteExists(entry->stored)) {
    store_.ReadFavoriteValue(entry->stored, feature, value, fromDefault);
    return true;
  }
  const auto it = entry->settings.find(feature);
  if (it != entry->settings.end()) {
    value = it->second;
    fromDefault = false;
  } else {
    value = store_.GetDefaultValue(feature);
  }
  return true;
}

namespace {
// An imported entry as the header and footer fix-up reads it.
class CFavoriteFromFile : public IFavoriteInterfaceForCstMsg {
 public:
  explicit CFavoriteFromFile(CachedFavorite& entry) : entry_(entry) {}
  bool GetValue(const std::string& feature, std::u16string& value) override {
    const auto it = entry_.settings.find(feature);
    if (it == entry_.settings.end()) return false;
    value = it->second;
    return true;
  }
  void RemoveValue(const std::string& feature) override { entry_.settings.erase(feature); }

 private:
  CachedFavorite& entry_;
};
}  // namespace

void CFavoriteDataCache::CheckImportedEntry(CachedFavorite& entry, HWND owner) {
  std::vector<std::string> features = store_.GetSavedFeatureList();
  store_.RemoveLockedHeaderFooterFeatures(features);
  const std::unique_ptr<SettingsMap> backup = data_.GetAllSettings();
  bool locked = false;
  for (const std::string& feature : features) {
    const auto it = entry.settings.find(feature);
    const std::u16string value = it != entry.settings.end() ? it->second : store_.GetDefaultValue(feature);
    StringVector options;
    if (SUCCEEDED(data_.GetOptionList(feature, options, 0)) && !options.empty() &&
        !CanChangeToOption(&data_, feature, WideToUtf8(value))) {
      locked = true;
      continue;
    }
    std::u16string now;
    if (FAILED(data_.GetValue(feature, now)) || now != value) data_.SetValue(feature, value);
  }
  CFinalSolutionsInfo solutions;
  data_.ResolveChange(nullptr, 0, "DocProp", "OPEN", solutions);
  // A description without rules on "DocProp" still has rules between the
  // options: each of the favorite's own values is resolved in turn, the
  // ones before it set.
  for (const auto& [feature, value] : entry.settings) {
    CFinalSolutionsInfo one;
    if (!data_.ResolveChange(nullptr, 0, feature, WideToUtf8(value), one)) continue;
    for (const CstFeatureOption& pair : one.GetSolutions()) {
      if (pair.feature == feature) continue;
      solutions.SetSolution(pair.feature, pair.option);
      data_.SetValue(pair.feature, Utf8ToWide(pair.option));
    }
  }
  CFavoriteFromFile favorite(entry);
  std::vector<std::string> dropped;
  bool changed = false;
  store_.KeepLockedHeaderFooter(favorite, solutions, dropped, changed);
  if (backup != nullptr) data_.ApplySettings(*backup);
  std::string platform;
  const bool morvane = SUCCEEDED(data_.GetValue(std::string("pfsst_DevicePF"), platform)) && platform == "Morvane";
  CstFeatureOptionList pairs;
  for (const CstFeatureOption& pair : solutions.GetSolutions()) {
    if (IsFavoriteComparedFeature(pair.feature, morvane)) pairs.push_back(pair);
  }
  const std::u16string libraries = StringLibrariesOf(data_);
  if (locked) {
    CCstMessage_112 message(&data_, libraries, owner);
    message.Show();
    return;
  }
  if (pairs.empty()) return;
  CCstMessage_61 message(&data_, libraries, owner);
  message.feature = "Favorites";
  message.text = entry.current;
  message.ConfirmChanges(pairs);
  for (const std::string& feature : dropped) entry.settings.erase(feature);
  for (const CstFeatureOption& pair : solutions.GetSolutions()) {
    const std::u16string option = Utf8ToWide(pair.option);
    if (entry.settings.count(pair.feature) == 0) {
      if (pair.feature != "DocProp") entry.settings[pair.feature] = option;
    } else if (store_.IsDefaultValue(pair.feature, option)) {
      entry.settings.erase(pair.feature);
    } else {
      entry.settings[pair.feature] = option;
    }
  }
}

bool CFavoriteDataCache::WriteChanges(std::string& why) {
  WideNames stored;
  if (!store_.GetFavoriteList(stored)) {
    why = store_.LastError();
    return false;
  }
  std::set<std::u16string> handled;
  std::vector<std::pair<std::u16string, std::u16string>> renames;
  std::vector<CachedFavorite*> added;
  for (CachedFavorite& entry : entries_) {
    const bool inStore = std::find(stored.begin(), stored.end(), entry.stored) != stored.end();
    if (entry.fromFile || !inStore || !handled.insert(entry.stored).second) {
      added.push_back(&entry);
    } else if (entry.current != entry.stored) {
      renames.emplace_back(entry.stored, entry.current);
    }
  }
  // Every rename at once, through temporary names: a swap loses nothing.
  if (!renames.empty()) {
    if (!store_.RenameFavorites(renames)) {
      why = store_.LastError();
      return false;
    }
    for (CachedFavorite& entry : entries_) {
      for (const auto& [from, to] : renames) {
        if (entry.stored == from && entry.current == to) entry.stored = to;
      }
    }
  }
  for (CachedFavorite* entry : added) {
    FavoriteEntry file{entry->current, entry->comment, entry->settings};
    if (!StoreFavoriteEntry(store_, file, &why)) return false;
    entry->stored = entry->current;
    entry->fromFile = false;
  }
  for (CachedFavorite& entry : entries_) {
    if (store_.IsPredefinedFavorite(entry.current)) continue;
    std::u16string now;
    store_.ReadFavoriteComment(entry.current, now);
    if (now != entry.comment && !store_.WriteFavoriteComment(entry.current, entry.comment)) {
      why = store_.LastError();
      return false;
    }
  }
  if (!store_.SetFavoriteOrder(GetCurrentNames())) {
    why = store_.LastError();
    return false;
  }
  return true;
}

// ---- Availability --------------------------------------------------------------------------

int32_t CCstHandler_EditSetting::GetConstraintLevel(const std::string& feature) {
  if (feature == "FavoriteNameEdit" || feature == "FavoriteCommentEdit" || feature == "FavoriteDelete" ||
      feature == "OpenFavoriteFileSave") {
    // Nothing to name, delete or export while no favorite is listed (a
    // printer without predefined favorites before the first is saved).
    return cache_.Current() == nullptr || cache_.IsCurrentPredefined() ? 9 : 0;
  }
  if (feature == "OpenFavoriteFileRead") {
    WideNames users;
    cache_.Store().GetUserFavoriteNames(users);
    StringVector options;
    data_.GetOptionList(std::string("SelectFavoriteName"), options, 0);
    return users.size() < options.size() ? 0 : 9;
  }
  if (feature == "FavoriteUp") return cache_.Index() == 0 ? 9 : 0;
  if (feature == "FavoriteDown") return cache_.Index() + 1 >= cache_.Count() ? 9 : 0;
  return 0;
}

// ---- The list box --------------------------------------------------------------------------

bool CDspInfo_SelectFavoriteList::SetFeature(const std::string& keyword) {
  const bool changed = CDspInfo::SetFeature(keyword);
  if (changed) FillOptions();
  return changed;
}

void CDspInfo_SelectFavoriteList::FillOptions() { SetNameOptions(*this, cache_.GetCurrentNames(), false); }

bool CDspInfo_SelectFavoriteList::UpdateOptions() { return SetNameOptions(*this, cache_.GetCurrentNames(), true); }

bool CDspInfo_SelectFavoriteList::SyncSelection() {
  const int index = static_cast<int>(cache_.Index()) < GetOptionCount() ? static_cast<int>(cache_.Index()) : 0;
  if (index == GetSelectedIndex()) return false;
  SetSelected(index);
  return true;
}

bool CListBox_FavoriteList::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  std::string feature;
  if (!GetDataMgr().GetLayoutFeature(GetName(), feature)) feature.clear();
  SetDspInfo(std::make_unique<CDspInfo_SelectFavoriteList>(GetDataMgr(), GetDataMgr().GetCstHandler(), cache_));
  if (toolTip != nullptr) toolTip->AddTool(GetControlWindow());
  return true;
}

LRESULT CListBox_FavoriteList::OnSelChange(CMsgInfo& msg) {
  if (GetControlWindow() == nullptr || GetDspInfo() == nullptr) return 1;
  const int row = static_cast<int>(SendMessageW(GetControlWindow(), LB_GETCURSEL, 0, 0));
  const int option = GetDspInfo()->VisibleIndexToIndex(row);
  if (option == kNoSelection) return 1;
  GetDspInfo()->SetSelectedIndex(option);
  cache_.SetIndex(static_cast<size_t>(option));
  msg.PostRefresh();
  return 1;
}

void CListBox_FavoriteList::DrawItemIcon(DRAWITEMSTRUCT* item) {
  constexpr DWORD kUserFavoriteIcon = 20642;
  if (GetDspInfo() == nullptr) return;
  const int option = GetDspInfo()->VisibleIndexToIndex(static_cast<int>(item->itemID));
  if (option == kNoSelection) return;
  HICON icon = LoadFavoriteIcon(GetDataMgr(), cache_.Store(), GetDspInfo()->GetOptionDisplayName(option), "*Bitmap:",
                                kUserFavoriteIcon);
  if (icon == nullptr) return;
  // The small size, within the line: the name starts right after it.
  const int size = std::max<int>(1, std::min<int>(GetSystemMetrics(SM_CYSMICON), item->rcItem.bottom - item->rcItem.top));
  DrawIconEx(item->hDC, item->rcItem.left, item->rcItem.top, icon, size, size, 0, nullptr, DI_NORMAL);
  DestroyIcon(icon);
}

// ---- The buttons ---------------------------------------------------------------------------

namespace {
// Binds the control's layout feature through a handler of the list's own.
std::unique_ptr<CCstHandler_EditSetting> BindThroughList(CCtrlBase& control, CFavoriteDataCache& cache,
                                                         CToolTip* toolTip) {
  auto handler = std::make_unique<CCstHandler_EditSetting>(control.GetDataMgr().GetCstHandler(),
                                                           control.GetDataMgr(), cache);
  std::string feature;
  if (!control.GetDataMgr().GetLayoutFeature(control.GetName(), feature)) feature.clear();
  control.SetDspInfo(CreateDspInfo(control.GetDataMgr(), feature, handler.get()));
  if (toolTip != nullptr) toolTip->AddTool(control.GetControlWindow());
  return handler;
}
}  // namespace

bool CButton_FavoriteEdit::Init(CToolTip* toolTip) {
  if (GetDspInfo() != nullptr) return true;
  handler_ = BindThroughList(*this, cache_, toolTip);
  if (!IsAvailable()) {
    SetDisplayState(kStateHidden, nullptr);
    return false;
  }
  return true;
}

LRESULT CButton_FavoriteEdit::OnCommand(CMsgInfo& msg) {
  if (msg.message != WM_COMMAND || HIWORD(msg.wParam) != BN_CLICKED) return 0;
  switch (kind_) {
    case Kind::kUp:
    case Kind::kDown:
      if (!cache_.MoveCurrent(kind_ == Kind::kUp ? -1 : 1) && GetControlWindow() != nullptr) {
        SetFocus(GetControlWindow());
      }
      break;
    case Kind::kDelete: {
      const CachedFavorite* entry = cache_.Current();
      if (entry == nullptr) break;
      CCstMessage_36 message(&GetDataMgr(), StringLibrariesOf(GetDataMgr()), GetDialogWindow());
      message.feature = kFavoriteCurrentName;
      if (message.ShowFor(entry->current) == 1 && !cache_.DeleteCurrent()) ShowError(cache_.Store().LastError());
      break;
    }
    case Kind::kExport:
      Export();
      break;
    case Kind::kImport:
      if (!Import()) {
        msg.PostRefresh();
        return 1;
      }
      break;
  }
  msg.PostRefresh();
  return 1;
}

void CButton_FavoriteEdit::ShowError(const std::string& why) {
  std::u16string caption;
  GetDataMgr().GetFeatureDisplayName(std::string("Favorites"), caption);
  MessageBoxW(GetDialogWindow(), Utf8ToWide(why).c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

namespace {
std::u16string DisplayNameOf(IDataMgr& data, const char* feature) {
  std::u16string name;
  data.GetFeatureDisplayName(std::string(feature), name);
  return name;
}

// The favorites' folder below the driver's in the all-users documents.
std::u16string FavoritesFolder(IDataMgr& data) {
  IDeviceModelMgr* manager = data.GetDeviceModelMgr();
  return manager == nullptr ? std::u16string() : DefaultFolderPath(manager->GetDeviceDescription(), 26106).GetPath();
}
}  // namespace

void CButton_FavoriteEdit::Export() {
  IDataMgr& data = GetDataMgr();
  const CachedFavorite* current = cache_.Current();
  if (current == nullptr) return;
  CCommSaveFileDlg dialog(GetControlWindow(), &data);
  dialog.SetFlags(OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST);
  dialog.AddFilter(DisplayNameOf(data, "Favorites") + u" (*.mrw)", u"*.mrw");
  dialog.SetTitle(DisplayNameOf(data, "FavoriteFileSaveTitle"));
  dialog.SetDefaultExtension(u"mrw");
  dialog.SetStartFolder(FavoritesFolder(data));
  dialog.SetFileName(FavoriteFileName(current->current));
  std::u16string folder, file;
  if (!dialog.DoModal(folder, file) || folder.empty() || file.empty()) return;
  FavoriteEntry entry{current->current, current->comment, current->settings};
  if (!current->fromFile && cache_.Store().FavoriteExists(current->stored)) {
    FavoriteEntry stored;
    if (!ReadFavoriteEntry(cache_.Store(), current->stored, stored)) {
      ShowError(cache_.Store().LastError());
      return;
    }
    entry.values = stored.values;
  }
  CFavoriteINIFileInfo info(folder + file, data, cache_.Store());
  if (!info.WriteFavorite(entry)) ShowError(info.LastError());
}

bool CButton_FavoriteEdit::Import() {
  IDataMgr& data = GetDataMgr();
  CCommOpenFileDlg dialog(GetControlWindow(), &data);
  dialog.SetFlags(OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY);
  dialog.SetCreateFolders(true);
  dialog.AddFilter(DisplayNameOf(data, "Favorites") + u" (*.mrw)", u"*.mrw");
  dialog.SetTitle(DisplayNameOf(data, "FavoriteFileReadTitle"));
  dialog.SetStartFolder(FavoritesFolder(data));
  for (;;) {
    std::u16string folder, file;
    if (!dialog.DoModal(folder, file)) return true;
    // A file that is not this printer's, or that any check refuses, adds
    // nothing; the user may pick another.
    CFavoriteINIFileInfo info(folder + file, data, cache_.Store());
    FavoriteEntry read;
    if (!info.CheckHeader() || !info.ReadFavorite(read)) {
      ShowError(info.LastError());
      continue;
    }
    CachedFavorite entry{read.name, read.name, read.comment, read.values, true};
    const bool taken = cache_.ContainsName(entry.current);
    if (!taken) {
      cache_.CheckImportedEntry(entry, GetDialogWindow());
      cache_.AddEntry(std::move(entry));
      return true;
    }
    cache_.AddEntry(std::move(entry));
    CCstMessage_57 message(&data, StringLibrariesOf(data), GetDialogWindow());
    message.feature = "Favorites";
    message.text = read.name;
    message.Show();
    std::u16string library;
    DWORD id = 0;
    if (GetDialogWindow() != nullptr && data.GetLayoutResource("EDT_D048_FavoriteNameEdit", "Resource", library, id)) {
      SetFocus(GetDlgItem(GetDialogWindow(), static_cast<int>(id)));
    }
    return false;
  }
}

// ---- The name and comment boxes ------------------------------------------------------------

bool CEditBox_SettingName::Init(CToolTip* toolTip) {
  if (GetDspInfo() != nullptr) return true;
  handler_ = BindThroughList(*this, cache_, toolTip);
  return true;
}

LRESULT CEditBox_SettingName::Update(CMsgInfo& msg) {
  const CachedFavorite* entry = cache_.Current();
  const std::u16string shown = entry == nullptr ? std::u16string() : comment_ ? entry->comment : entry->current;
  GetDataMgr().SetValue(std::string(comment_ ? kEditCommentFeature : kEditNameFeature), shown);
  return CEditBoxMBCS::Update(msg);
}

bool CEditBox_SettingName::Take(CMsgInfo& msg) {
  CachedFavorite* entry = cache_.Current();
  if (entry == nullptr || busy_ || GetBindingState() != kStateNormal) return true;
  const std::u16string text = GetText();
  const std::u16string& now = comment_ ? entry->comment : entry->current;
  if (text == now) return true;
  IDataMgr& data = GetDataMgr();
  auto refuse = [&](CCstFeatureMessage& message) {
    busy_ = true;
    message.Show();
    SetText(now);
    if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
    busy_ = false;
    return false;
  };
  if (!IsLengthValid(text) || (!comment_ && IsBlank(text))) {
    CCstMessage_24 message(&data, StringLibrariesOf(data), GetDialogWindow());
    message.feature = GetFeatureName();
    return refuse(message);
  }
  if (!comment_ && cache_.ContainsName(text)) {
    CCstMessage_57 message(&data, StringLibrariesOf(data), GetDialogWindow());
    message.feature = "Favorites";
    message.text = text;
    return refuse(message);
  }
  (comment_ ? entry->comment : entry->current) = text;
  msg.PostRefresh();
  return true;
}

LRESULT CEditBox_SettingName::OnKillFocus(CMsgInfo& msg) {
  const HWND focus = GetFocus();
  if (focus != nullptr && GetDialogWindow() != nullptr && focus == GetDlgItem(GetDialogWindow(), IDCANCEL)) return 1;
  Take(msg);
  return 1;
}

bool CEditBox_SettingName::Validate(CMsgInfo& msg) { return Take(msg); }

// ---- The dialog ----------------------------------------------------------------------------

CDlgEditSetting::CDlgEditSetting(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
    : CDspDlg(session, data, name, mayChange), cache_(std::make_unique<CFavoriteDataCache>(*data)) {
  SetControlContext(cache_.get());
}

CDlgEditSetting::~CDlgEditSetting() { SetControlContext(nullptr); }

INT_PTR CDlgEditSetting::OnOK(CMsgInfo& msg) {
  if (!Validate(msg)) return 0;
  std::string why;
  if (!cache_->WriteChanges(why)) {
    std::u16string caption;
    GetDataMgr()->GetFeatureDisplayName(std::string("Favorites"), caption);
    MessageBoxW(GetHwnd(), Utf8ToWide(why).c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    return 0;
  }
  return EndDialog(GetHwnd(), IDOK);
}

namespace {
// The classes of the dialog's controls, made with its list (the display's
// control context); none without it.
template <class Control, class... Extra>
std::unique_ptr<CCtrlBase> MakeWithCache(const ControlClassArgs& args, Extra... extra) {
  if (args.context == nullptr) return nullptr;
  return std::make_unique<Control>(args.ui, args.data, args.dialog, args.name,
                                   *static_cast<CFavoriteDataCache*>(args.context), extra...);
}
template <CButton_FavoriteEdit::Kind kind>
std::unique_ptr<CCtrlBase> MakeEditButton(const ControlClassArgs& args) {
  if (args.context == nullptr) return nullptr;
  return std::make_unique<CButton_FavoriteEdit>(args.ui, args.data, args.dialog, args.name, args.displayName,
                                                *static_cast<CFavoriteDataCache*>(args.context), kind);
}
}  // namespace

void RegisterFavoriteEditClasses() {
  using Kind = CButton_FavoriteEdit::Kind;
  RegisterControlClass("CListBox_FavoriteList", [](const ControlClassArgs& args) {
    return MakeWithCache<CListBox_FavoriteList>(args);
  });
  RegisterControlClass("CEditBox_SettingName", [](const ControlClassArgs& args) {
    return MakeWithCache<CEditBox_SettingName>(args, false);
  });
  RegisterControlClass("CEditBox_CommentEdit", [](const ControlClassArgs& args) {
    return MakeWithCache<CEditBox_SettingName>(args, true);
  });
  RegisterControlClass("CTreeView_Favorite", [](const ControlClassArgs& args) {
    return MakeWithCache<CTreeView_Favorite>(args);
  });
  RegisterControlClass("CButton_FavoriteUp", &MakeEditButton<Kind::kUp>);
  RegisterControlClass("CButton_FavoriteDown", &MakeEditButton<Kind::kDown>);
  RegisterControlClass("CButton_FavoriteDelete", &MakeEditButton<Kind::kDelete>);
  RegisterControlClass("CButton_OpenFavoriteFileSave", &MakeEditButton<Kind::kExport>);
  RegisterControlClass("CButton_FavoriteFileRead", &MakeEditButton<Kind::kImport>);
  RegisterDialogClass("DLG_D048_EditSetting",
                      [](CDspSession& session, IDataMgr& data, bool mayChange,
                         const std::string& name) -> std::unique_ptr<CDspDlg> {
                        return std::make_unique<CDlgEditSetting>(&session, &data, name, mayChange);
                      });
}

}  // namespace Kzpf
