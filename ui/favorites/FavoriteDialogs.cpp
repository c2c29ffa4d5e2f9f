#include "FavoriteDialogs.h"

#include "CstDialogMessages.h"
#include "CtrCreator.h"
#include "DataMgr.h"
#include "DspCreator.h"
#include "DspSession.h"
#include "FavoriteControls.h"
#include "FavoriteStore.h"
#include "KzText.h"

namespace Kzpf {

namespace {

constexpr const char* kNameFeature = "FavoriteNameSelect";
constexpr const char* kCommentFeature = "FavoriteCommentSave";

int32_t OptionCount(IDataMgr& data, const char* feature) {
  StringVector options;
  if (FAILED(data.GetOptionList(std::string(feature), options, 0))) return 0;
  return static_cast<int32_t>(options.size());
}

}  // namespace

// ---- The name box's binding ----------------------------------------------------------------

bool CDspInfo_SaveSettings_EditComboBox::SetFeature(const std::string& keyword) {
  const bool changed = CDspInfo_SelectText::SetFeature(keyword);
  if (changed) FillOptions();
  return changed;
}

namespace {
WideNames UserNames(IDataMgr& data) {
  CUICmd_Favorite store(data);
  WideNames names;
  store.GetUserFavoriteNames(names);
  return names;
}
}  // namespace

void CDspInfo_SaveSettings_EditComboBox::FillOptions() { SetNameOptions(*this, UserNames(GetDataMgr()), false); }

bool CDspInfo_SaveSettings_EditComboBox::UpdateOptions() {
  return SetNameOptions(*this, UserNames(GetDataMgr()), true);
}

// ---- The name box --------------------------------------------------------------------------

CEditComboBox_Favoriate_PCLKOVA::~CEditComboBox_Favoriate_PCLKOVA() = default;

bool CEditComboBox_Favoriate_PCLKOVA::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  libraries_ = StringLibrariesOf(GetDataMgr());
  std::string feature;
  if (!GetDataMgr().GetLayoutFeature(GetName(), feature)) feature.clear();
  SetDspInfo(std::make_unique<CDspInfo_SaveSettings_EditComboBox>(GetDataMgr(), GetDataMgr().GetCstHandler()));
  SetToolTip(toolTip);
  if (!IsAvailable()) {
    SetDisplayState(kStateHidden, nullptr);
    return false;
  }
  return true;
}

LRESULT CEditComboBox_Favoriate_PCLKOVA::InitControl(CMsgInfo& msg) {
  busy_ = false;
  const LRESULT result = CEditComboBox_Favorite::InitControl(msg);
  CUICmd_Favorite store(GetDataMgr());
  std::u16string name = WideSetting(GetDataMgr(), kFavoriteCurrentName);
  // A predefined favorite cannot be saved over: the box starts empty.
  if (store.IsPredefinedFavorite(name)) name.clear();
  if (GetDspInfo() != nullptr) {
    GetDspInfo()->SetText(name);
    GetDspInfo()->ApplySelection();
  }
  SetEditText(name);
  lastValid_ = name;
  return result;
}

void CEditComboBox_Favoriate_PCLKOVA::OnBindingChanged(uint32_t flags, bool selectionChanged) {
  if ((flags & kChangedFeature) == 0) return;
  SetupInputLimits(GetFeatureName());
  CEditComboBox_Favorite::OnBindingChanged(flags, selectionChanged);
}

int32_t CEditComboBox_Favoriate_PCLKOVA::GetMaxLength() {
  return GetDspInfo() != nullptr ? GetDspInfo()->GetMaxLength() : 0;
}

int32_t CEditComboBox_Favoriate_PCLKOVA::GetMinLength() {
  return GetDspInfo() != nullptr ? GetDspInfo()->GetMinLength() : 0;
}

void CEditComboBox_Favoriate_PCLKOVA::ApplyText(CMsgInfo& msg, const std::u16string& text) {
  if (GetDspInfo() == nullptr) return;
  GetDspInfo()->SetText(text);
  if (GetDspInfo()->ApplySelection()) msg.PostRefresh();
}

LRESULT CEditComboBox_Favoriate_PCLKOVA::OnEditUpdate(CMsgInfo&) {
  std::u16string cut;
  if (TakeTypedName(*this, cut) && GetDspInfo() != nullptr) GetDspInfo()->SetText(cut);
  return 1;
}

LRESULT CEditComboBox_Favoriate_PCLKOVA::OnSelChange(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || GetControlWindow() == nullptr) return 1;
  const int position = static_cast<int>(SendMessageW(GetControlWindow(), CB_GETCURSEL, 0, 0));
  const int option = binding->VisibleIndexToIndex(position);
  if (option == kNoSelection) return 1;
  const int previous = binding->GetSelectedIndex();
  if (binding->SelectItem(GetDialogWindow(), position) || option == previous) RunItemAction(option);
  ApplyText(msg, binding->GetOptionDisplayName(option));
  lastValid_ = binding->GetOptionDisplayName(option);
  msg.PostRefresh();
  return 1;
}

LRESULT CEditComboBox_Favoriate_PCLKOVA::OnEditKillFocus(CMsgInfo& msg) {
  if (busy_ || !NeedsValidation(&msg)) return 1;
  const std::u16string text = GetEditText();
  if (!text.empty() && !IsValidName(text, false)) {
    busy_ = true;
    CCstMessage_24 message(&GetDataMgr(), libraries_, GetDialogWindow());
    message.feature = GetFeatureName();
    message.Show();
    SetEditText(lastValid_);
    if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
    busy_ = false;
    return 1;
  }
  ApplyText(msg, text);
  lastValid_ = text;
  return 1;
}

bool CEditComboBox_Favoriate_PCLKOVA::Validate(CMsgInfo&) {
  if (!GetUIInfo().HasChangePermission() || GetBindingState() != kStateNormal) return true;
  IDataMgr& data = GetDataMgr();
  const std::u16string text = GetEditText();
  auto refuse = [&](CCstFeatureMessage& message) {
    busy_ = true;
    message.Show();
    if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
    busy_ = false;
    return false;
  };
  if (!IsValidName(text, true)) {
    CCstMessage_24 message(&data, libraries_, GetDialogWindow());
    message.feature = GetFeatureName();
    refuse(message);
    SetEditText(lastValid_);
    return false;
  }
  CUICmd_Favorite store(data);
  if (store.IsPredefinedFavorite(text) || store.FavoriteExists(text)) {
    CCstMessage_57 message(&data, libraries_, GetDialogWindow());
    message.feature = "Favorites";
    message.text = text;
    return refuse(message);
  }
  WideNames users;
  store.GetUserFavoriteNames(users);
  const int32_t most = OptionCount(data, "SelectFavoriteName");
  if (static_cast<int32_t>(users.size()) >= most) {
    CCstMessage_29 message(&data, libraries_, GetDialogWindow());
    message.feature = "Favorites";
    message.number = most;
    return refuse(message);
  }
  if (GetDspInfo() != nullptr) {
    GetDspInfo()->SetText(text);
    GetDspInfo()->ApplySelection();
  }
  return true;
}

// ---- The comment box -----------------------------------------------------------------------

LRESULT CEditBox_CommentSave::InitControl(CMsgInfo& msg) {
  const std::u16string picked = WideSetting(GetDataMgr(), kFavoriteCurrentName);
  if (!picked.empty()) {
    CUICmd_Favorite store(GetDataMgr());
    std::u16string comment;
    if (store.ReadFavoriteComment(picked, comment)) GetDataMgr().SetValue(std::string(kCommentFeature), comment);
  }
  return CEditBoxMBCS::InitControl(msg);
}

// ---- The dialog ----------------------------------------------------------------------------

INT_PTR CDlgFavoriteSaveSetting::OnOK(CMsgInfo& msg) {
  if (!Validate(msg)) return 0;
  ApplyControls(msg);
  std::string why;
  if (!SaveFavorite(why)) {
    // The user keeps the dialog and what was typed; the reason names what
    // the store refused.
    std::u16string caption;
    GetDataMgr()->GetFeatureDisplayName(std::string("Favorites"), caption);
    MessageBoxW(GetHwnd(), Utf8ToWide(why).c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    return 0;
  }
  return EndDialog(GetHwnd(), IDOK);
}

bool CDlgFavoriteSaveSetting::SaveFavorite(std::string& why) {
  IDataMgr& data = *GetDataMgr();
  const std::u16string name = WideSetting(data, kNameFeature);
  CUICmd_Favorite store(data);
  if (name.empty()) {
    why = "favorites: no name to save the settings under";
    return false;
  }
  if (!store.SaveCurrentSettings(name, WideSetting(data, kCommentFeature))) {
    why = store.LastError();
    return false;
  }
  data.SetValue(std::string(kFavoriteCurrentName), name);
  return true;
}

void RegisterFavoriteDialogClasses() {
  RegisterControlClass("CEditComboBox_Favoriate_PCLKOVA",
                       [](const ControlClassArgs& args) -> std::unique_ptr<CCtrlBase> {
                         return std::make_unique<CEditComboBox_Favoriate_PCLKOVA>(args.ui, args.data, args.dialog,
                                                                                  args.name);
                       });
  RegisterControlClass("CEditBox_CommentSave", [](const ControlClassArgs& args) -> std::unique_ptr<CCtrlBase> {
    return std::make_unique<CEditBox_CommentSave>(args.ui, args.data, args.dialog, args.name);
  });
  RegisterDialogClass("DLG_D058_SaveSetting",
                      [](CDspSession& session, IDataMgr& data, bool mayChange,
                         const std::string& name) -> std::unique_ptr<CDspDlg> {
                        return std::make_unique<CDlgFavoriteSaveSetting>(&session, &data, name, mayChange);
                      });
}

}  // namespace Kzpf
