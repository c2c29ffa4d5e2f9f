/*
 * Runs the save and load dialogs for named favorites, with the value "SettingName" as the link
 * between their parts. The name box fills its list from the favorites store and writes a checked
 * name to "SettingName"; the delete button and both OnOK handlers read the name back from there
 * and not from the window. Saving enters a new name in the store before the settings are written,
 * while loading recalls the settings, applies the corrections the rules ask for and may offer to
 * store the corrected set. The control and dialog classes become available by name once
 * RegisterSettingDialogClasses has run.
 */
#include "SettingDialogs.h"

#include <algorithm>

#include "CstDialogMessages.h"
#include "CtrCreator.h"
#include "DataMgr.h"
#include "DspCreator.h"
#include "DspSession.h"
#include "FavoriteControls.h"
#include "FavoriteStore.h"
#include "KzText.h"
#include "SettingsSession.h"
#include "UICommand.h"

namespace Kzpf {

namespace {

constexpr const char* kSettingName = "SettingName";

int32_t Decimal(IDataMgr& data, const char* feature, const char* key) {
  StringVector values;
  // A failed lookup and an attribute without values both give 0, so a caller cannot tell a missing
  // limit from a limit of zero.
  if (FAILED(data.GetFeatureAttribute(std::string(feature), std::string(key), values)) || values.empty()) return 0;
  return static_cast<int32_t>(StringToNumber(values.front().c_str()));
}

// Turns a layout entry name into the window of that control in the given dialog. The result is
// null without a dialog, without a resource for the entry, or when the dialog has no such child,
// so callers test it before use.
HWND LayoutItem(IDataMgr& data, HWND dialog, const char* entry) {
  std::u16string library;
  DWORD id = 0;
  if (dialog == nullptr || !data.GetLayoutResource(entry, "Resource", library, id)) return nullptr;
  return GetDlgItem(dialog, static_cast<int>(id));
}

// The delete button does not know which dialog it sits in, so both name boxes are tried and the
// first one found takes the focus.
void FocusNameBox(IDataMgr& data, HWND dialog) {
  for (const char* box : {"CMB_D018_SaveSettingName", "CMB_D019_LoadSettingName"}) {
    if (HWND window = LayoutItem(data, dialog, box)) {
      SetFocus(window);
      return;
    }
  }
}

}  // namespace

FavoriteNameLimits FavoriteNameLimits::Of(IDataMgr& data) {
  FavoriteNameLimits limits;
  limits.maxLength = Decimal(data, kSettingName, "*MaxLength:");
  limits.minLength = Decimal(data, kSettingName, "*MinLength:");
  StringVector options;
  if (SUCCEEDED(data.GetOptionList(std::string("SettingNameSelect"), options, 0)) && !options.empty()) {
    // One option is not a favorite slot: 11 options give a maxCount of 10. The check for an empty
    // list keeps the unsigned subtraction from wrapping; maxCount then stays 0, which lists no
    // favorites and makes the save dialog refuse every new name.
    limits.maxCount = options.size() - 1;
  }
  return limits;
}

// ---- The name box --------------------------------------------------------------------------

CEditComboBox_Favorite_PS::~CEditComboBox_Favorite_PS() = default;

void CEditComboBox_Favorite_PS::Refill() {
  CUICmd_Favorite store(GetDataMgr());
  WideNames names;
  store.GetUserFavoriteNames(names);
  // Cut before the comparison below, because names_ holds a cut list too; a longer list would
  // otherwise differ each time and be refilled on every update.
  if (names.size() > limits_.maxCount) names.resize(limits_.maxCount);
  const HWND window = GetControlWindow();
  // An unchanged list is left alone only if the window already has rows. A window still empty is
  // filled even when names_ was set earlier, while there was no window.
  if (names == names_ && window != nullptr && SendMessageW(window, CB_GETCOUNT, 0, 0) > 0) return;
  names_ = names;
  if (window == nullptr) return;
  // CB_RESETCONTENT clears the edit field along with the rows, so the text being typed is kept
  // here and put back after the fill.
  const std::u16string typed = GetEditText();
  SendMessageW(window, CB_RESETCONTENT, 0, 0);
  for (const std::u16string& name : names_) SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  // The placeholder goes after the names so that row i is names_[i] and row names_.size() means no
  // favorite. OnSelChange and the load dialog's list count on this order.
  SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(placeholder_.c_str()));
  SetEditText(typed);
}

LRESULT CEditComboBox_Favorite_PS::InitControl(CMsgInfo& msg) {
  // Read before the base class sets up the control, since GetMaxLength and GetMinLength answer
  // from limits_ and would give 0 until then.
  limits_ = FavoriteNameLimits::Of(GetDataMgr());
  std::string feature;
  StringVector options;
  if (GetDataMgr().GetLayoutFeature(GetName(), feature) && SUCCEEDED(GetDataMgr().GetOptionList(feature, options, 0)) &&
      !options.empty()) {
    GetDataMgr().GetOptionDisplayName(feature, options.front(), placeholder_);
  }
  const LRESULT result = CEditComboBox_Favorite::InitControl(msg);
  // The box starts blank, and the setting is cleared with it so that a name left from earlier use
  // is not taken for one entered now. A derived class that needs the old name has to read it
  // before calling this method.
  GetDataMgr().SetValue(std::string(kSettingName), std::u16string());
  SetEditText(std::u16string());
  return result;
}

void CEditComboBox_Favorite_PS::UpdateDisplay(uint32_t flags, bool) {
  if (flags & kChangedFeature) SetupInputLimits(kSettingName);
  Refill();
  Refresh();
}

std::u16string CEditComboBox_Favorite_PS::TypedName() {
  const std::u16string text = GetEditText();
  return text == placeholder_ ? std::u16string() : text;
}

bool CEditComboBox_Favorite_PS::Refuse() {
  // The message takes the focus from the edit field, which can bring a kill-focus notice while it
  // is open. busy_ makes OnEditKillFocus ignore that notice; without it the same bad name would be
  // refused again from within this call.
  busy_ = true;
  CCstMessage_24 message(&GetDataMgr(), StringLibrariesOf(GetDataMgr()), GetDialogWindow());
  message.feature = kSettingName;
  message.Show();
  // Goes back to the last name accepted, since a refused one is never written to "SettingName".
  SetEditText(WideSetting(GetDataMgr(), kSettingName));
  if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
  busy_ = false;
  return false;
}

LRESULT CEditComboBox_Favorite_PS::OnSelChange(CMsgInfo& msg) {
  if (GetControlWindow() == nullptr) return 1;
  const auto row = static_cast<size_t>(SendMessageW(GetControlWindow(), CB_GETCURSEL, 0, 0));
  // With no selection CB_GETCURSEL returns CB_ERR (-1), which becomes the largest size_t and fails
  // the range test just as the placeholder's row does. Both therefore give an empty name.
  const std::u16string name = row < names_.size() ? names_[row] : std::u16string();
  GetDataMgr().SetValue(std::string(kSettingName), name);
  msg.PostRefresh();
  return 1;
}

LRESULT CEditComboBox_Favorite_PS::OnEditUpdate(CMsgInfo&) {
  std::u16string cut;
  if (!TakeTypedName(*this, cut)) return 1;
  // Keeps the save dialog's OK button in step with the typing: it is off for an empty text and for
  // the placeholder. CButton_FavoriteOk_PS sets the matching initial state.
  if (HWND ok = LayoutItem(GetDataMgr(), GetDialogWindow(), "BTN_D018_SaveSetting")) {
    EnableWindow(ok, !cut.empty() && cut != placeholder_);
  }
  return 1;
}

LRESULT CEditComboBox_Favorite_PS::OnEditKillFocus(CMsgInfo& msg) {
  if (busy_ || !NeedsValidation(&msg)) return 1;
  const std::u16string name = TypedName();
  // An empty name skips the check here, so leaving a blank box shows no message and simply clears
  // "SettingName".
  if (!name.empty() && !IsValidName(name, true)) return Refuse(), 1;
  GetDataMgr().SetValue(std::string(kSettingName), name);
  msg.PostRefresh();
  return 1;
}

bool CEditComboBox_Favorite_PS::Validate(CMsgInfo&) {
  // A box whose binding is not in the normal state passes with an empty name. The save dialog's
  // OnOK must therefore test for an empty name itself, even after validation.
  if (GetBindingState() != kStateNormal) {
    GetDataMgr().SetValue(std::string(kSettingName), std::u16string());
    return true;
  }
  const std::u16string name = TypedName();
  if (!IsValidName(name, true)) return Refuse();
  GetDataMgr().SetValue(std::string(kSettingName), name);
  return true;
}

// A blank box passes without touching "SettingName". Otherwise this has the full effect of
// Validate: it stores the name or shows the refusal.
bool CEditComboBox_Favorite_PS::CanApply(CMsgInfo& msg) { return GetEditText().empty() || Validate(msg); }

LRESULT CComboBox_Favorite_PS::InitControl(CMsgInfo& msg) {
  // Has to come before the base InitControl, which clears "SettingName".
  const std::u16string wanted = WideSetting(GetDataMgr(), kSettingName);
  const LRESULT result = CEditComboBox_Favorite_PS::InitControl(msg);
  const auto at = std::find(names_.begin(), names_.end(), wanted);
  // A name not in the list selects row names_.size(), the placeholder. With three favorites, the
  // second one gives row 1 and an unknown name row 3.
  const size_t row = at != names_.end() ? static_cast<size_t>(at - names_.begin()) : names_.size();
  if (GetControlWindow() != nullptr) SendMessageW(GetControlWindow(), CB_SETCURSEL, row, 0);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so OnSelChange does not run and the setting is written
  // here to agree with the selected row.
  GetDataMgr().SetValue(std::string(kSettingName), row < names_.size() ? names_[row] : std::u16string());
  return result;
}

// ---- The buttons ---------------------------------------------------------------------------

void CButton_DeleteSetting::OnStateChanged(uint32_t flags, bool selectionChanged) {
  CButton::OnStateChanged(flags, selectionChanged);
  CUICmd_Favorite store(GetDataMgr());
  const std::u16string name = WideSetting(GetDataMgr(), kSettingName);
  if (GetControlWindow() != nullptr) EnableWindow(GetControlWindow(), !name.empty() && store.IsUserFavorite(name));
}

LRESULT CButton_DeleteSetting::OnCommand(CMsgInfo& msg) {
  if (msg.message != WM_COMMAND || HIWORD(msg.wParam) != BN_CLICKED) return 0;
  IDataMgr& data = GetDataMgr();
  const std::u16string name = WideSetting(data, kSettingName);
  CUICmd_Favorite store(data);
  // Asked again at the click, because the store may have changed since OnStateChanged last enabled
  // the button.
  if (name.empty() || !store.IsUserFavorite(name)) return 1;
  CCstMessage_36 message(&data, StringLibrariesOf(data), GetDialogWindow());
  message.feature = kSettingName;
  if (message.ShowFor(name) == 1) {
    // The store's one delete: the other favorites keep their places.
    if (!store.DeleteFavorite(name)) {
      std::u16string caption;
      data.GetFeatureDisplayName(std::string("Favorites"), caption);
      MessageBoxW(GetDialogWindow(), Utf8ToWide(store.LastError()).c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    }
    // The setting must not go on naming a deleted favorite; with it empty, the next OnStateChanged
    // turns this button off.
    data.SetValue(std::string(kSettingName), std::u16string());
    FocusNameBox(data, GetDialogWindow());
  }
  msg.PostRefresh();
  return 1;
}

LRESULT CButton_FavoriteOk_PS::InitControl(CMsgInfo& msg) {
  const LRESULT result = CButton::InitControl(msg);
  if (GetControlWindow() != nullptr) EnableWindow(GetControlWindow(), FALSE);
  return result;
}

// ---- The dialogs ---------------------------------------------------------------------------

INT_PTR CDlgSaveSetting::OnOK(CMsgInfo& msg) {
  if (!Validate(msg)) return 0;
  IDataMgr& data = *GetDataMgr();
  const std::u16string libraries = StringLibrariesOf(data);
  // Read only after Validate, because the name box writes the checked name to "SettingName" during
  // its own validation.
  const std::u16string name = WideSetting(data, kSettingName);
  if (name.empty()) {
    CCstMessage_24 message(&data, libraries, GetHwnd());
    message.feature = kSettingName;
    message.Show();
    FocusNameBox(data, GetHwnd());
    return 0;
  }
  CUICmd_Favorite store(data);
  // An existing name needs the user's consent to be overwritten, and any answer but 1 returns to
  // the open dialog. The count limit applies to new names only, since overwriting adds none.
  if (store.FavoriteExists(name)) {
    CCstMessage_30 message(&data, libraries, GetHwnd());
    message.feature = "Favorites";
    message.text = name;
    if (message.Show() != 1) {
      FocusNameBox(data, GetHwnd());
      return 0;
    }
  } else {
    WideNames users;
    store.GetUserFavoriteNames(users);
    const FavoriteNameLimits limits = FavoriteNameLimits::Of(data);
    // With a maxCount of 10, a new name is accepted while 9 user favorites exist and refused once
    // there are 10.
    if (users.size() >= limits.maxCount) {
      CCstMessage_29 message(&data, libraries, GetHwnd());
      message.feature = "Favorites";
      message.number = static_cast<int32_t>(limits.maxCount);
      message.Show();
      FocusNameBox(data, GetHwnd());
      return 0;
    }
  }
  // Through the store the favorite gets its place in the one list.
  std::string why;
  // The settings are written only if the name already exists or has just been added with its
  // comment. A failure in either store call skips the save and reports the store's own error.
  if (!store.FavoriteExists(name) && (!store.AddFavorite(name) || !store.WriteFavoriteComment(name, u""))) {
    why = store.LastError();
  } else if (!data.SaveSettings(data.GetPrinterHandle(), static_cast<DWORD>(SettingsKind::kFavorite))) {
    why = "favorites: the settings cannot be saved as \"" + WideToUtf8(name) + "\"";
  }
  if (!why.empty()) {
    std::u16string caption;
    data.GetFeatureDisplayName(std::string("Favorites"), caption);
    MessageBoxW(GetHwnd(), Utf8ToWide(why).c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    return 0;
  }
  return EndDialog(GetHwnd(), IDOK);
}

INT_PTR CDlgLoadSetting::OnOK(CMsgInfo& msg) {
  if (!Validate(msg)) return 0;
  IDataMgr& data = *GetDataMgr();
  // Copied before the recall, which may replace current values, and written back below so that
  // "SettingName" names this favorite again when the corrected set is saved.
  const std::u16string name = WideSetting(data, kSettingName);
  const auto kind = static_cast<DWORD>(SettingsKind::kFavorite);
  data.LoadSettings(data.GetPrinterHandle(), kind, true, false);
  data.LoadSettings(data.GetPrinterHandle(), kind, true, false);
  // What the administrator locked is never recalled from a favorite.
  ResetDocumentFeaturesToDefault(data, GetParent(GetHwnd()));
  // The recalled set may break rules made since it was saved.
  CFinalSolutionsInfo changes;
  data.ResolveChange(nullptr, 0, "DocProp", "OPEN", changes);
  std::string platform;
  const bool morvane = SUCCEEDED(data.GetValue(std::string("pfsst_DevicePF"), platform)) && platform == "Morvane";
  bool told = false;
  for (const CstFeatureOption& pair : changes.GetSolutions()) {
    data.SetValue(pair.feature, pair.option);
    // Each correction is applied before this test, which only decides whether the user hears of
    // them. One compared feature with a usable display name is enough; after it the names are no
    // longer looked up.
    if (told || !IsFavoriteComparedFeature(pair.feature, morvane)) continue;
    std::u16string shown;
    told = data.GetFeatureDisplayName(pair.feature, shown) && !shown.empty() && shown != u"unknown";
  }
  data.SetValue(std::string(kSettingName), name);
  if (told) {
    CCstMessage_59 message(&data, StringLibrariesOf(data), GetHwnd());
    message.feature = "Favorites";
    message.text = name;
    // The recalled settings stay current either way; a corrected set the
    // store refused is said, not passed over as stored.
    if (message.ConfirmChanges(changes.GetSolutions()) && !data.SaveSettings(data.GetPrinterHandle(), kind)) {
      std::u16string caption;
      data.GetFeatureDisplayName(std::string("Favorites"), caption);
      const std::string why = "favorites: the corrected settings cannot be saved as \"" + WideToUtf8(name) + "\"";
      MessageBoxW(GetHwnd(), Utf8ToWide(why).c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    }
  }
  return EndDialog(GetHwnd(), IDOK);
}

// The strings are the names under which the factories are found, so they must match the class and
// dialog names used by the layouts.
void RegisterSettingDialogClasses() {
  RegisterControlClass("CEditComboBox_Favorite_PS", [](const ControlClassArgs& args) -> std::unique_ptr<CCtrlBase> {
    return std::make_unique<CEditComboBox_Favorite_PS>(args.ui, args.data, args.dialog, args.name);
  });
  RegisterControlClass("CComboBox_Favorite_PS", [](const ControlClassArgs& args) -> std::unique_ptr<CCtrlBase> {
    return std::make_unique<CComboBox_Favorite_PS>(args.ui, args.data, args.dialog, args.name);
  });
  RegisterControlClass("CButton_DeleteSetting", [](const ControlClassArgs& args) -> std::unique_ptr<CCtrlBase> {
    return std::make_unique<CButton_DeleteSetting>(args.ui, args.data, args.dialog, args.name, args.displayName);
  });
  RegisterControlClass("CButton_FavoriteOk_PS", [](const ControlClassArgs& args) -> std::unique_ptr<CCtrlBase> {
    return std::make_unique<CButton_FavoriteOk_PS>(args.ui, args.data, args.dialog, args.name, args.displayName);
  });
  // The dialog receives the addresses of the session and data manager, so both must outlive it.
  RegisterDialogClass("DLG_D018_SaveSetting",
                      [](CDspSession& session, IDataMgr& data, bool mayChange,
                         const std::string& name) -> std::unique_ptr<CDspDlg> {
                        return std::make_unique<CDlgSaveSetting>(&session, &data, name, mayChange);
                      });
  RegisterDialogClass("DLG_D019_LoadSetting",
                      [](CDspSession& session, IDataMgr& data, bool mayChange,
                         const std::string& name) -> std::unique_ptr<CDspDlg> {
                        return std::make_unique<CDlgLoadSetting>(&session, &data, name, mayChange);
                      });
}

}  // namespace Kzpf
