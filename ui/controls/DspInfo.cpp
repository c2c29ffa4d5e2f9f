/*
 * Links a control to one feature of the data manager and keeps a working copy of its display name,
 * state, options and value. CreateDspInfo picks the class from the feature's options and
 * attributes, and SetFeature or Reload then fills it. SyncSelection copies the stored value in,
 * and ApplySelection writes the copy back if it differs. SelectItem and ChangeValue instead send a
 * user's choice through the constraint handler. The updating methods answer whether something
 * changed, so callers can tell if a redisplay is needed.
 */
#include "DspInfo.h"

#include <cstdlib>

#include "CstHandler.h"
#include "CstRecords.h"
#include "DataMgr.h"
#include "FeatureState.h"

namespace Kzpf {
namespace {

// The first value of a feature attribute; false when the attribute cannot
// be read or has no value.
bool FirstAttribute(IDataMgr& data, const std::string& feature, const char* key, std::string* value) {
  StringVector values;
  if (FAILED(data.GetFeatureAttribute(feature, key, values)) || values.empty()) return false;
  *value = values.front();
  return true;
}

int32_t DecimalAttribute(IDataMgr& data, const std::string& feature, const char* key) {
  std::string text;
  return FirstAttribute(data, feature, key, &text) ? std::atoi(text.c_str()) : 0;
}

// The option state a constraint kind gives; `held` when the kind keeps it.
int OptionStateOfKind(int32_t kind, bool warningsShown, int held) {
  // With warnings not shown, kinds 2 and 3 fall back to 1, and 5 gives 5 instead of 4. A kind
  // without a case, such as 8, keeps the state the option had.
  switch (kind) {
    case 1: return 1;
    case 2: return warningsShown ? 2 : 1;
    case 3: return warningsShown ? 3 : 1;
    case 4: return 3;
    case 5: return warningsShown ? 4 : 5;
    case 6: return 6;
    case 7: return kOptionNormal;
    case 9: return kOptionDisabled;
    case 10: return kOptionHidden;
    default: return held;
  }
}

}  // namespace

// ---- CDspInfo -----------------------------------------------------------------

bool CDspInfo::SetFeature(const std::string& keyword) {
  if (keyword == feature_) return false;
  feature_ = keyword;
  displayName_.clear();
  if (!data_.GetFeatureDisplayName(keyword, displayName_)) displayName_.clear();
  // Reset because UpdateState keeps the old state at a level it does not know, which would carry
  // over that of the former feature.
  state_ = kStateNormal;
  return true;
}

// No handler counts as level 0 and gives normal; a level without a case, such as 3, leaves the
// state alone.
bool CDspInfo::UpdateState() {
  ICstHandler* handler = GetCstHandler();
  const int32_t level = handler != nullptr ? handler->GetConstraintLevel(feature_) : 0;
  int state = state_;
  switch (level) {
    case 0:
    case 7: state = kStateNormal; break;
    case 8: state = kStateWarning; break;
    case 9: state = kStateDisabled; break;
    case 10: state = kStateHidden; break;
    default: break;
  }
  const bool changed = state != state_;
  state_ = state;
  return changed;
}

// The feature comes first, since the state is looked up by its name. Each result has its own
// variable so that the short circuit of "||" skips no step.
bool CDspInfo::Reload(const std::string& keyword) {
  const bool feature = SetFeature(keyword);
  const bool state = UpdateState();
  const bool options = UpdateOptions();
  return feature || state || options;
}

ICstHandler* CDspInfo::GetCstHandler() const { return handler_ != nullptr ? handler_ : data_.GetCstHandler(); }

// ---- CDspInfo_Select ------------------------------------------------------------

bool CDspInfo_Select::SetFeature(const std::string& keyword) {
  const bool changed = CDspInfo::SetFeature(keyword);
  if (!changed) {
    StringVector values;
    // For the same feature the options are read again unless "NeedOptionUpdate" is read
    // successfully without a value; a failed read leads to the reload too.
    if (SUCCEEDED(GetDataMgr().GetFeatureAttribute(keyword, "NeedOptionUpdate", values)) &&
        (values.empty() || values.front().empty())) {
      return false;
    }
  }
  const bool reloaded = ReloadOptionsIfChanged();
  return changed || reloaded;
}

bool CDspInfo_Select::LoadOptions(std::vector<DspOption>& out) const {
  StringVector keywords;
  if (FAILED(GetDataMgr().GetOptionList(GetFeatureName(), keywords, 0))) return false;
  // Emptied only after the list was read, so a failure leaves `out` alone.
  out.clear();
  for (const std::string& keyword : keywords) {
    DspOption option{keyword, {}, kOptionNormal};
    if (!GetDataMgr().GetOptionDisplayName(GetFeatureName(), keyword, option.displayName)) option.displayName.clear();
    out.push_back(std::move(option));
  }
  return true;
}

// Compares keywords, names and order, but not states. An equal list keeps the old entries with
// their states; a new one starts as normal and needs UpdateOptions after it.
bool CDspInfo_Select::ReloadOptionsIfChanged() {
  std::vector<DspOption> fresh;
  if (!LoadOptions(fresh)) return false;
  bool same = fresh.size() == options_.size();
  for (size_t i = 0; same && i < fresh.size(); ++i) {
    same = fresh[i].keyword == options_[i].keyword && fresh[i].displayName == options_[i].displayName;
  }
  if (same) return false;
  // The selection named an option of the old list.
  const std::string selected = IsIndex(selected_) ? options_[selected_].keyword : std::string();
  options_ = std::move(fresh);
  selected_ = kNoSelection;
  // Found again by keyword, since its place may differ: an option at index 2 may now be at 5. If
  // it is gone, nothing is selected.
  for (int i = 0; i < GetOptionCount(); ++i) {
    if (!selected.empty() && options_[i].keyword == selected) selected_ = i;
  }
  return true;
}

bool CDspInfo_Select::UpdateOptions() {
  ICstHandler* handler = GetCstHandler();
  CCstOptionsInfo constrained;
  if (handler != nullptr) handler->GetConstrainedOptions(nullptr, 0, GetFeatureName(), constrained);
  const bool warnings = IsWarningDisplayShown(GetDataMgr().GetDeviceModelMgr());
  bool changed = false;
  for (DspOption& option : options_) {
    // An option the handler does not list goes back to normal, which lifts an earlier constraint;
    // with no handler that happens to all of them.
    int state = kOptionNormal;
    for (const CstOptionLevel& entry : constrained.GetList()) {
      if (entry.option != option.keyword) continue;
      state = OptionStateOfKind(entry.level, warnings, option.state);
      // An administrator's lock on this very option keeps it shown.
      if (state == kOptionHidden && !CanChangeToOption(&GetDataMgr(), GetFeatureName(), option.keyword) &&
          option.state != kOptionHidden) {
        state = option.state;
      }
      break;
    }
    if (state != option.state) changed = true;
    option.state = state;
  }
  return changed;
}

// A stored value that is no option clears the selection; a failed read keeps it.
bool CDspInfo_Select::SyncSelection() {
  std::string value;
  if (FAILED(GetDataMgr().GetValue(GetFeatureName(), value))) return false;
  int index = kNoSelection;
  for (int i = 0; i < GetOptionCount(); ++i) {
    if (options_[i].keyword == value) {
      index = i;
      break;
    }
  }
  const bool changed = index != selected_;
  selected_ = index;
  return changed;
}

// Writes straight to the data manager, without the constraint handler that SelectItem passes on.
// False when nothing is selected or the option is already stored.
bool CDspInfo_Select::ApplySelection() {
  if (!IsIndex(selected_)) return false;
  std::string value;
  GetDataMgr().GetValue(GetFeatureName(), value);
  if (value == options_[selected_].keyword) return false;
  GetDataMgr().SetValue(GetFeatureName(), options_[selected_].keyword);
  return true;
}

bool CDspInfo_Select::SelectItem(HWND owner, int visiblePosition) {
  const int index = VisibleIndexToIndex(visiblePosition);
  if (index == kNoSelection || index == selected_) return false;
  // The selection follows the feature: a change the constraints refuse
  // leaves the old option selected.
  if (!GetDataMgr().ChangeOption(GetFeatureName(), options_[index].keyword, GetCstHandler(), owner)) return false;
  selected_ = index;
  return true;
}

std::string CDspInfo_Select::GetOptionName(int index) const {
  return IsIndex(index) ? options_[index].keyword : std::string();
}

std::u16string CDspInfo_Select::GetOptionDisplayName(int index) const {
  return IsIndex(index) ? options_[index].displayName : std::u16string();
}

// An index out of range reads as hidden.
int CDspInfo_Select::GetOptionState(int index) const { return IsIndex(index) ? options_[index].state : kOptionHidden; }

bool CDspInfo_Select::SetSelectedIndex(int index) {
  if (index != kNoSelection && !IsIndex(index)) return false;
  selected_ = index;
  return true;
}

// Turns an option index into its place among the shown options, the reverse of
// VisibleIndexToIndex: with only option 1 of four hidden, CountVisibleBefore(3) is 2 and
// VisibleIndexToIndex(2) is 3.
int CDspInfo_Select::CountVisibleBefore(int count) const {
  int visible = 0;
  for (int i = 0; i < count && i < GetOptionCount(); ++i) {
    if (options_[i].state != kOptionHidden) ++visible;
  }
  return visible;
}

int CDspInfo_Select::VisibleIndexToIndex(int visiblePosition) const {
  if (visiblePosition < 0) return kNoSelection;
  int visible = 0;
  for (int i = 0; i < GetOptionCount(); ++i) {
    if (options_[i].state == kOptionHidden) continue;
    if (visible++ == visiblePosition) return i;
  }
  return kNoSelection;
}

int CDspInfo_Select::FindOptionByDisplayName(const std::u16string& text) const {
  for (int i = 0; i < GetOptionCount(); ++i) {
    if (options_[i].displayName == text) return i;
  }
  return kNoSelection;
}

// Searches onward from the selection and wraps round, without moving the selection. With four
// options, 3 selected and option 0 in state 5, step 1 passes over index 0 and step 2 tries 1. If
// no other option is in state 0 or 1, `selected_` comes back unchanged.
int CDspInfo_Select::NextSelectableIndex() const {
  const int count = GetOptionCount();
  if (count == 0) return selected_;
  const int start = IsIndex(selected_) ? selected_ : -1;
  for (int step = 1; step <= count; ++step) {
    const int i = ((start + step) % count + count) % count;
    if (i == selected_) break;
    if (options_[i].state == 0 || options_[i].state == 1) return i;
  }
  return selected_;
}

// An option that the model does not list lasts only until ReloadOptionsIfChanged next reads the
// list, finds a difference and replaces it.
void CDspInfo_Select::AddOption(const std::string& keyword, const std::u16string& displayName, int state) {
  options_.push_back({keyword, displayName, state});
}

void CDspInfo_Select::ClearOptions() {
  options_.clear();
  selected_ = kNoSelection;
}

// ---- CDspInfo_Text --------------------------------------------------------------

bool CDspInfo_Text::SetFeature(const std::string& keyword) {
  if (!CDspInfo::SetFeature(keyword)) return false;
  text_.clear();
  maxLength_ = DecimalAttribute(GetDataMgr(), keyword, "*MaxLength:");
  minLength_ = DecimalAttribute(GetDataMgr(), keyword, "*MinLength:");
  return true;
}

bool CDspInfo_Text::SyncSelection() {
  std::u16string value;
  if (FAILED(GetDataMgr().GetValue(GetFeatureName(), value)) || value == text_) return false;
  text_ = value;
  return true;
}

bool CDspInfo_Text::ApplySelection() {
  std::u16string value;
  GetDataMgr().GetValue(GetFeatureName(), value);
  if (value == text_) return false;
  GetDataMgr().SetValue(GetFeatureName(), text_);
  return true;
}

// ---- CDspInfo_Value -------------------------------------------------------------

bool CDspInfo_Value::SetFeature(const std::string& keyword) {
  if (!CDspInfo::SetFeature(keyword)) return false;
  maxValue_ = minValue_ = 0;
  maxLength_ = minLength_ = 1;
  std::string text;
  // The lengths come from the limits as text: "99" and "-100" give a `maxLength_` of 4, with room
  // for the sign. Without limits both lengths are 1.
  if (FirstAttribute(GetDataMgr(), keyword, "*MaxValue:", &text)) {
    maxValue_ = std::atoi(text.c_str());
    maxLength_ = static_cast<int32_t>(text.size());
  }
  if (FirstAttribute(GetDataMgr(), keyword, "*MinValue:", &text)) {
    minValue_ = std::atoi(text.c_str());
    if (static_cast<int32_t>(text.size()) > maxLength_) maxLength_ = static_cast<int32_t>(text.size());
  }
  return true;
}

bool CDspInfo_Value::SyncSelection() {
  int value = 0;
  if (FAILED(GetDataMgr().GetValue(GetFeatureName(), value)) || value == value_) return false;
  value_ = value;
  return true;
}

bool CDspInfo_Value::ApplySelection() {
  int value = 0;
  // The success test matters: after a failed read `value` could still be 0, and a `value_` of 0
  // would pass for already stored.
  if (SUCCEEDED(GetDataMgr().GetValue(GetFeatureName(), value)) && value == value_) return false;
  GetDataMgr().SetValue(GetFeatureName(), static_cast<int>(value_));
  return true;
}

// Goes through ChangeOption with the constraint handler, unlike ApplySelection, which stores
// directly.
bool CDspInfo_Value::ChangeValue(HWND owner, int32_t value) {
  if (value == value_) return false;
  value_ = value;
  return GetDataMgr().ChangeOption(GetFeatureName(), static_cast<int>(value), GetCstHandler(), owner);
}

// ---- CDspInfo_SelectText --------------------------------------------------------

bool CDspInfo_SelectText::SetFeature(const std::string& keyword) {
  // The base also answers true when only the options changed. The text is then cleared for the
  // same feature too, and SyncSelection has to read it again.
  if (!CDspInfo_Select::SetFeature(keyword)) return false;
  text_.clear();
  maxLength_ = DecimalAttribute(GetDataMgr(), keyword, "*MaxLength:");
  minLength_ = DecimalAttribute(GetDataMgr(), keyword, "*MinLength:");
  return true;
}

bool CDspInfo_SelectText::SyncSelection() {
  std::u16string value;
  if (FAILED(GetDataMgr().GetValue(GetFeatureName(), value))) return false;
  const int before = GetSelectedIndex();
  // The stored value is a text, so it is matched with display names, not keywords. A text that
  // matches none leaves no selection but is still kept in `text_`.
  SetSelected(FindOptionByDisplayName(value));
  if (value == text_) return GetSelectedIndex() != before;
  text_ = value;
  return true;
}

// Stores `text_` alone; the selected index plays no part.
bool CDspInfo_SelectText::ApplySelection() {
  std::u16string value;
  GetDataMgr().GetValue(GetFeatureName(), value);
  if (value == text_) return false;
  GetDataMgr().SetValue(GetFeatureName(), text_);
  return true;
}

// ---- CreateDspInfo --------------------------------------------------------------

std::unique_ptr<CDspInfo> CreateDspInfo(IDataMgr& data, const std::string& feature, ICstHandler* handler) {
  auto has = [&](const char* key) {
    StringVector values;
    return SUCCEEDED(data.GetFeatureAttribute(feature, key, values)) && !values.empty();
  };
  StringVector options;
  const bool listed = !feature.empty() && SUCCEEDED(data.GetOptionList(feature, options, 0)) && !options.empty();
  // The order decides: with the plain list test first, a feature with options and a "*MaxLength:"
  // would lose its free text. The feature only picks the class here; the caller still has to set
  // it on the new object.
  if (listed && has("*MaxLength:")) return std::make_unique<CDspInfo_SelectText>(data, handler);
  if (listed) return std::make_unique<CDspInfo_Select>(data, handler);
  if (!feature.empty() && has("*MaxValue:")) return std::make_unique<CDspInfo_Value>(data, handler);
  if (!feature.empty() && has("*MaxLength:")) return std::make_unique<CDspInfo_Text>(data, handler);
  return std::make_unique<CDspInfo>(data, handler);
}

}  // namespace Kzpf
