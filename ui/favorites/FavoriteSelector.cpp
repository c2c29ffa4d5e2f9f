/*
 * Lets the user pick a stored favorite from a combo box, applies it to the current settings and
 * marks whether those settings still match it. The name in "FavoriteCurrentSelName" ties the parts
 * together: the binding selects the option by it, the comparison and the tooltip read it, and a
 * pick writes it after the values are applied. Each update first settles the selection, then
 * compares, then paints, because the painted text depends on the comparison's result. Applying
 * runs through one free function, which sets the values, lets the constraint rules follow, and
 * then decides which message the user gets.
 */
#include "FavoriteSelector.h"

#include <algorithm>

#include "CstDialogMessages.h"
#include "CstRecords.h"
#include "DataMgr.h"
#include "FavoriteControls.h"
#include "JobTypeCheck.h"
#include "KzText.h"
#include "ToolTip.h"
#include "ValueConversions.h"

namespace Kzpf {

namespace {

constexpr const char* kChangedMark = "IsFavoriteChanged";
constexpr const char* kDefaultList = "FavoriteDefaultList";
// The icon group the layout library that holds the favorites' icons has.
// "HFFont" left at the favorite's empty value reads as this text.
constexpr UINT kDefaultHeaderFooterFont = 20540;
// The changed mark in front of the selection field's name.
constexpr UINT kChangedMarkText = 20627;

// Never compared: what the comparison would find changed by the page itself
// (the form bookkeeping, the bins, the print-time values).
constexpr const char* kNeverCompared[] = {
    "FavoriteCurrentSelName", "OutputBin", "PJLOutputBin", "DocPropFileName", "SelectedOutputFormCRC",
    "SelectedFormName", "SelectedFormType", "ICMMethod", "PrinterPreference", "MixPageSize_RM",
    "ResConversionThreshold", "FontThreshold", "DefaultSource", "SelectedLocalFormWidth", "SelectedLocalFormLength",
    "Resolution", "TTOption", "ColorMode", "DeviceCollate", "MarginsEntry1_SelectedFormName",
    "MarginsEntry2_SelectedFormName", "MarginsEntry3_SelectedFormName", "MarginsEntry4_SelectedFormName",
    "MarginsEntry5_SelectedFormName", "MarginsEntry6_SelectedFormName"};

// A setting that can't be read counts as empty, so the comparisons with a fixed text below simply
// fail for it.
std::string NarrowValue(IDataMgr& data, const char* feature) {
  std::string value;
  if (FAILED(data.GetValue(std::string(feature), value))) value.clear();
  return value;
}

bool IsMorvane(IDataMgr& data) { return NarrowValue(data, "pfsst_DevicePF") == "Morvane"; }

// The favorite's value of a feature as the comparison and the apply read it:
// a stored paper size checked against its form.
std::u16string FavoriteValue(CUICmd_Favorite& store, const std::u16string& name, const std::string& feature) {
  // The value stays empty when the favorite does not exist, because the store then leaves both
  // outputs alone. The form check runs only on a stored value; a default names no form of its own.
  // That check can also rewrite the stored paper size of a user favorite when the form has moved
  // to another option.
  std::u16string value;
  bool isDefault = true;
  store.ReadFavoriteValue(name, feature, value, isDefault);
  if (!isDefault) store.MatchFavoriteForm(name, feature, value);
  return value;
}

}  // namespace

// ---- The binding ---------------------------------------------------------------------------

bool CDspInfo_SelectFavoriteName::SetFeature(const std::string& keyword) {
  // The options are filled only when the feature really changed, so binding the same feature again
  // keeps the list and its selection.
  const bool changed = CDspInfo::SetFeature(keyword);
  if (changed) FillOptions();
  return changed;
}

namespace {
// Opening the store is more than a read: its constructor creates the favorites key on first use or
// brings an older one up to date, so the predefined favorites are already in the list read here.
WideNames StoredNames(IDataMgr& data) {
  CUICmd_Favorite store(data);
  WideNames names;
  store.GetFavoriteList(names);
  return names;
}
}  // namespace

void CDspInfo_SelectFavoriteName::FillOptions() { SetNameOptions(*this, StoredNames(GetDataMgr()), false); }

bool CDspInfo_SelectFavoriteName::UpdateOptions() { return SetNameOptions(*this, StoredNames(GetDataMgr()), true); }

// Moves the selection to the favorite named in the settings and returns true only if the index
// moved, which the caller passes on to the display update.
bool CDspInfo_SelectFavoriteName::SyncSelection() {
  IDataMgr& data = GetDataMgr();
  std::u16string name = WideSetting(data, kFavoriteCurrentName);
  if (name.empty()) {
    StringVector defaults;
    if (SUCCEEDED(data.GetFeatureAttribute(std::string(kDefaultList), std::string("DefaultOption"), defaults)) &&
        !defaults.empty() && data.GetOptionDisplayName(std::string(kDefaultList), defaults.front(), name)) {
      data.SetValue(std::string(kFavoriteCurrentName), name);
    }
  }
  int index = FindOptionByDisplayName(name);
  // A name no longer in the list falls back to the first option, and to no selection when the list
  // is empty. The setting keeps the old name in this case.
  if (index == kNoSelection) index = GetOptionCount() > 0 ? 0 : kNoSelection;
  if (index == GetSelectedIndex()) return false;
  SetSelected(index);
  return true;
}

// ---- A favorite for the constraint messages ------------------------------------------------

bool CFavoriteFromReg::GetValue(const std::string& feature, std::u16string& value) {
  // A feature at its default is reported as absent, with an empty value. The header and footer
  // rule in the store relies on this to tell a stored position from an unstored one.
  CUICmd_Favorite store(data_);
  bool isDefault = true;
  std::u16string read;
  if (store.ReadFavoriteValue(name_, feature, read, isDefault) && !isDefault) {
    value = read;
    return true;
  }
  value.clear();
  return false;
}

void CFavoriteFromReg::RemoveValue(const std::string& feature) {
  CUICmd_Favorite store(data_);
  // At the default the store deletes the value.
  store.WriteFavoriteValue(name_, feature, store.GetDefaultValue(feature));
}

// ---- The combo box -------------------------------------------------------------------------

CComboBox_SelectFavoriteName::CComboBox_SelectFavoriteName(CControlUIState& ui, IDataMgr& data, HWND dialog,
                                                           const std::string& name, const char* iconKey)
    : CComboBox(ui, data, dialog, name), iconKey_(iconKey), store_(data) {}

CComboBox_SelectFavoriteName::~CComboBox_SelectFavoriteName() = default;

// A second call does nothing, since the binding marks the control as made. The order matters: the
// binding needs its feature before the list can be filled from it, and the tooltip must be set
// before AddToolTip, which returns at once without one.
bool CComboBox_SelectFavoriteName::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  std::string feature;
  if (!GetDataMgr().GetLayoutFeature(GetName(), feature)) feature.clear();
  auto binding = std::make_unique<CDspInfo_SelectFavoriteName>(GetDataMgr(), GetDataMgr().GetCstHandler());
  binding->SetFeature(feature);
  SetDspInfo(std::move(binding));
  FillList();
  SetToolTip(toolTip);
  AddToolTip();
  if (!FinishPaperTabControlInit(*this)) return false;
  // The binding is made whole here, so no later update finds it changed:
  // the state (disabled on a sheet that may change nothing) is set now.
  Refresh();
  return true;
}

// The change flags are taken first and handed on unchanged. The comparison has to come before the
// repaint, because FieldText reads the mark it sets.
LRESULT CComboBox_SelectFavoriteName::Update(CMsgInfo&) {
  const uint32_t flags = GetChangeFlags();
  const bool selectionChanged = GetDspInfo() != nullptr && GetDspInfo()->SyncSelection();
  CompareWithFavorite();
  if (GetControlWindow() != nullptr) {
    RedrawWindow(GetControlWindow(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_NOFRAME);
  }
  UpdateDisplay(flags, selectionChanged);
  UpdateToolTip();
  return 0;
}

LRESULT CComboBox_SelectFavoriteName::OnSelChange(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || GetControlWindow() == nullptr) return 1;
  const int position = static_cast<int>(SendMessageW(GetControlWindow(), CB_GETCURSEL, 0, 0));
  // The list shows visible options only, so the position in the window is translated to the
  // option's index before the name is looked up.
  const int option = binding->VisibleIndexToIndex(position);
  if (option == kNoSelection) return 1;
  const std::u16string name = binding->GetOptionDisplayName(option);
  // The name is recorded after the values are in place, and the posted refresh then leads to a
  // comparison against the newly picked favorite.
  ApplyPickedFavorite(name);
  GetDataMgr().SetValue(std::string(kFavoriteCurrentName), name);
  msg.PostRefresh();
  return 1;
}

void CComboBox_SelectFavoriteName::CompareWithFavorite() {
  IDataMgr& data = GetDataMgr();
  // The mark starts as "False" and is raised at the first difference, so it also reads "False"
  // when the current name has no stored favorite.
  data.SetValue(std::string(kChangedMark), std::string("False"));
  const std::u16string name = WideSetting(data, kFavoriteCurrentName);
  if (!store_.FavoriteExists(name)) return;
  const bool pcl = NarrowValue(data, "PDLKind") == "PCL";
  const std::vector<std::string> features = store_.GetSavedFeatureList();
  for (const std::string& feature : features) {
    if (std::any_of(std::begin(kNeverCompared), std::end(kNeverCompared),
                    [&](const char* skipped) { return feature == skipped; })) {
      continue;
    }
    if (pcl && feature == "WarningDisplaying") continue;
    std::u16string now;
    // A setting that can't be read is compared as empty, and so equals a favorite value that is
    // empty too.
    if (FAILED(data.GetValue(feature, now))) now.clear();
    const std::u16string favorite = FavoriteValue(store_, name, feature);
    if (now == favorite) continue;
    if (feature == "HFFont" && favorite.empty()) {
      std::u16string standard;
      if (data.LoadString(kDefaultHeaderFooterFont, standard) && now == standard) continue;
    }
    data.SetValue(std::string(kChangedMark), std::string("True"));
    return;
  }
}

void CComboBox_SelectFavoriteName::ApplyPickedFavorite(const std::u16string& name) {
  ApplyFavoriteByName(GetDataMgr(), store_, name, GetFeatureName(), GetDialogWindow());
}

bool ApplyFavoriteByName(IDataMgr& data, CUICmd_Favorite& store, const std::u16string& name,
                         const std::string& selectorFeature, HWND owner) {
  // The work goes in three stages: the favorite's own values, the rules that follow from them, and
  // the message. It returns true once the favorite was found, even if some values were refused or
  // the user declined the changes.
  if (!store.FavoriteExists(name)) return false;
  std::vector<std::string> refused;
  store.ApplyFavorite(name, &refused);

  // The resolution the favorite asks for, with what it brings along.
  CFinalSolutionsInfo resolution;
  // The resolution now in force is proposed again, so that the solver names the settings that have
  // to go with it; those are set before the page's rules look at the whole set.
  const std::string driverResolution = NarrowValue(data, "DriverResolution");
  if (data.ResolveChange(nullptr, 0, "DriverResolution", driverResolution, resolution)) {
    for (const CstFeatureOption& pair : resolution.GetSolutions()) data.SetValue(pair.feature, pair.option);
  }
  // The page's own rules over the whole set.
  CFinalSolutionsInfo changes;
  data.ResolveChange(nullptr, 0, "DocProp", "OPEN", changes);
  CFavoriteFromReg favorite(name, data);
  std::vector<std::string> headerFooter;
  bool changed = false;
  // This may add entries to the changes and set the changed flag, so it must run before the loop
  // that applies them.
  store.KeepLockedHeaderFooter(favorite, changes, headerFooter, changed);
  const bool morvane = IsMorvane(data);
  for (const CstFeatureOption& pair : changes.GetSolutions()) {
    data.SetValue(pair.feature, pair.option);
    // Every solution is set, but only a feature that counts for a favorite makes the change worth
    // telling. A solution for "DocProp" alone ends without a message.
    if (!changed && IsFavoriteComparedFeature(pair.feature, morvane)) changed = true;
  }

  const std::u16string libraries = StringLibrariesOf(data);
  // Refused values take precedence: the user gets this one message and is not asked to store the
  // rules' changes.
  if (!refused.empty()) {
    CCstMessage_112 message(&data, libraries, owner);
    message.Show();
    return true;
  }
  if (!changed) return true;
  // A predefined favorite can't take the changes, so the answer to this message is not used and
  // the store stays as it is.
  if (store.IsPredefinedFavorite(name)) {
    CCstMessage_60 message(&data, libraries, owner);
    message.feature = selectorFeature;
    message.text = name;
    message.ConfirmChanges(changes.GetSolutions());
    return true;
  }
  CCstMessage_59 message(&data, libraries, owner);
  message.feature = selectorFeature;
  message.text = name;
  if (!message.ConfirmChanges(changes.GetSolutions())) return true;
  // The removals come before the writes. A header or footer position in both lists is first
  // deleted and then stored again with the value now in force; the other way round the new value
  // would be lost.
  for (const std::string& feature : headerFooter) favorite.RemoveValue(feature);
  for (const CstFeatureOption& pair : changes.GetSolutions()) {
    if (pair.feature == "DocProp") continue;
    std::u16string value;
    // The value is read back from the settings, so the favorite stores what is in force; the
    // proposed option serves only when that read fails.
    if (FAILED(data.GetValue(pair.feature, value))) value = Utf8ToWide(pair.option);
    // A paper size is stored together with its form name and type, which the store later uses to
    // find the form again.
    if (pair.feature == "PaperSize") {
      store.WritePaperSizeValue(name, pair.feature, value);
    } else {
      store.WriteFavoriteValue(name, pair.feature, value);
    }
  }
  return true;
}

HICON CComboBox_SelectFavoriteName::LoadItemIcon(int option) {
  if (GetDspInfo() == nullptr || option == kNoSelection) return nullptr;
  // Every user favorite shows the list's own icon.
  return LoadFavoriteIcon(GetDataMgr(), store_, SelectTextVariant(GetDspInfo()->GetOptionDisplayName(option)),
                          iconKey_.c_str(), 0);
}

void CComboBox_SelectFavoriteName::DrawItemContent(DRAWITEMSTRUCT* item) {
  if (GetDspInfo() == nullptr) return;
  HICON icon = LoadItemIcon(GetDspInfo()->VisibleIndexToIndex(static_cast<int>(item->itemID)));
  if (icon != nullptr) DrawIcon(item, icon);
}

void CComboBox_SelectFavoriteName::DrawIcon(DRAWITEMSTRUCT* item, HICON icon) {
  DrawIconEx(item->hDC, item->rcItem.left - 1, item->rcItem.top - 1, icon, GetSystemMetrics(SM_CXSMICON),
             GetSystemMetrics(SM_CYSMICON), 0, nullptr, DI_NORMAL);
  DestroyIcon(icon);
}

std::u16string CComboBox_SelectFavoriteName::FieldText(const std::u16string& name) {
  IDataMgr& data = GetDataMgr();
  if (NarrowValue(data, kChangedMark) != "True") return name;
  std::u16string mark;
  data.LoadString(kChangedMarkText, mark);
  // The mark goes in front before the cut, so a long name loses its end and the mark stays. With a
  // limit of 31 bytes and a mark of 2, the name keeps at most 29 bytes; a character of two bytes
  // in the ANSI code page counts twice.
  std::u16string text = mark + name;
  StringVector limit;
  if (SUCCEEDED(data.GetFeatureAttribute(std::string(kFavoriteCurrentName), std::string("*MaxLength:"), limit)) &&
      !limit.empty()) {
    TruncateToByteLength(&text, CP_ACP, StringToNumber(limit.front().c_str()));
  }
  return text;
}

void CComboBox_SelectFavoriteName::DrawItemText(DRAWITEMSTRUCT* item) {
  if (GetDspInfo() == nullptr) return;
  const int option = GetDspInfo()->VisibleIndexToIndex(static_cast<int>(item->itemID));
  std::u16string text = SelectTextVariant(GetDspInfo()->GetOptionDisplayName(option));
  SetBkMode(item->hDC, TRANSPARENT);
  // Only the selection field carries the mark; the rows of the open list show the plain names.
  if ((item->itemState & ODS_COMBOBOXEDIT) != 0) text = FieldText(text);
  SetTextLeft(item);
  DrawTextW(item->hDC, text.c_str(), -1, &item->rcItem, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void CComboBox_SelectFavoriteName::UpdateToolTip() {
  if (GetToolTip() == nullptr) return;
  // The text is cleared first because the store leaves it untouched for a favorite that does not
  // exist, and the previous favorite's comment would stay in the tip.
  tipText_.clear();
  store_.ReadFavoriteComment(WideSetting(GetDataMgr(), kFavoriteCurrentName), tipText_);
  GetToolTip()->UpdateToolText(GetControlWindow(), tipText_);
}

void CComboBox_SelectFavoriteName::AddToolTip() {
  if (GetToolTip() == nullptr) return;
  tipText_.clear();
  store_.ReadFavoriteComment(WideSetting(GetDataMgr(), kFavoriteCurrentName), tipText_);
  // The window has to be registered with the tooltip before its text can be set; UpdateToolTip
  // afterwards only replaces the text.
  GetToolTip()->AddTool(GetControlWindow());
  GetToolTip()->UpdateToolText(GetControlWindow(), tipText_);
}

// ---- The taller variant --------------------------------------------------------------------

CComboBox_SelectFavoriteName_Marlo::~CComboBox_SelectFavoriteName_Marlo() = default;

namespace {
// Falls back to 96, the unscaled density, when there is no device context or it reports nothing
// usable, so callers can divide and multiply without a check.
int DotsPerInch(HWND window, int index) {
  HDC dc = GetDC(window);
  const int dpi = dc != nullptr ? GetDeviceCaps(dc, index) : 96;
  if (dc != nullptr) ReleaseDC(window, dc);
  return dpi > 0 ? dpi : 96;
}
}  // namespace

void CComboBox_SelectFavoriteName_Marlo::OffsetOptionIcon(RECT& rect) {
  // The division is in whole numbers, so the icon's offsets grow in steps: 96 and 144 dpi both
  // give 1, and 192 dpi gives 2, which puts the left edge at 8.
  const int scale = DotsPerInch(GetControlWindow(), LOGPIXELSY) / 96;
  rect.left = 4 * scale;
  rect.top += scale;
}

void CComboBox_SelectFavoriteName_Marlo::SetTextLeft(DRAWITEMSTRUCT* item) {
  // Here the multiplication comes first, so the text's place follows the density closely: 31 at 96
  // dpi, 46 at 144 and 62 at 192.
  item->rcItem.left = 31 * DotsPerInch(GetControlWindow(), LOGPIXELSX) / 96;
}

int CComboBox_SelectFavoriteName_Marlo::GetListItemHeight(HDC dc) {
  const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  // The density is held to at least 96, or the whole-number division would give a height of zero.
  // Rows are 26 high up to 191 dpi and 52 from 192.
  return 26 * (std::max(dpi, 96) / 96);
}

void CComboBox_SelectFavoriteName_Marlo::DrawIcon(DRAWITEMSTRUCT* item, HICON icon) {
  // The offset is applied to a copy, so the item's own rectangle stays whole for the text.
  RECT place = item->rcItem;
  OffsetOptionIcon(place);
  ::DrawIcon(item->hDC, place.left, place.top, icon);
  DestroyIcon(icon);
}

}  // namespace Kzpf
