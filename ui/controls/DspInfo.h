// Display bindings: the display-side copy of the one feature a control shows
// (keyword, display name, display state under the constraints and, by the
// feature's kind, its option list with a selection, its text or its number).
// A control makes its binding when it is initialised, refreshes it on every
// redisplay and writes the user's change back through it, with the
// constraint engine (SelectItem, ChangeValue) or without (ApplySelection).
//
// Indices are option indices (positions in the option list) unless named
// visible: a visible position counts only the options that are not hidden
// (state 9), as list rows and menu items are numbered. Every accessor that
// takes an index checks it: an index that names no option answers the empty
// text, state kOptionHidden and changes nothing. "No option selected" is
// kNoSelection, never a valid index or the option count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

class ICstHandler;
class IDataMgr;

// Display states of a binding (and of its control).
inline constexpr int kStateNormal = 0;
inline constexpr int kStateWarning = 7;   // shown and enabled like kStateNormal
inline constexpr int kStateDisabled = 8;  // shown but disabled
inline constexpr int kStateHidden = 9;    // hidden and disabled

// Option states: 0 and 1 selectable; 2, 3 and 5 the information icon, 4 and
// 6 the warning icon; 7 checked (menus); 8 shown but disabled; 9 hidden.
inline constexpr int kOptionNormal = 0;
inline constexpr int kOptionChecked = 7;
inline constexpr int kOptionDisabled = 8;
inline constexpr int kOptionHidden = 9;

inline constexpr int kNoSelection = -1;

class CDspInfo {
 public:
  // `handler` null: the data manager's own constraint handler.
  CDspInfo(IDataMgr& data, ICstHandler* handler) : data_(data), handler_(handler) {}
  CDspInfo(const CDspInfo&) = delete;
  CDspInfo& operator=(const CDspInfo&) = delete;
  virtual ~CDspInfo() = default;

  // Binds the keyword: false, nothing changed, when it is already bound;
  // else stores it, reads its display name (empty when none), state 0, true.
  virtual bool SetFeature(const std::string& keyword);
  // The state from the feature's constraint level (0 and 7 -> 0, 8 -> 7,
  // 9 -> 8, 10 -> 9, others keep it); true when it changed.
  virtual bool UpdateState();
  // The options' states from the constrained options; true when one changed.
  virtual bool UpdateOptions() { return false; }
  // SetFeature, UpdateState and UpdateOptions, all three run; true when any
  // of them answered true.
  virtual bool Reload(const std::string& keyword);
  // Takes the current value from the data manager; true when it changed.
  virtual bool SyncSelection() { return false; }
  // Writes the held value without the constraint engine; true when written.
  virtual bool ApplySelection() { return false; }
  // Holds `value` and changes the feature through the constraint engine,
  // its messages owned by `owner`; false when the value is the held one.
  virtual bool ChangeValue(HWND /*owner*/, int32_t /*value*/) { return false; }
  // Selects the option at the visible position through the constraint
  // engine; false when the position names no visible option or its option is
  // already selected.
  virtual bool SelectItem(HWND /*owner*/, int /*visiblePosition*/) { return false; }

  virtual const std::string& GetFeatureName() const { return feature_; }
  virtual const std::u16string& GetDisplayName() const { return displayName_; }
  virtual int GetState() const { return state_; }

  virtual int GetOptionCount() const { return 0; }
  // A binding without options answers with its own option name and text.
  virtual std::string GetOptionName(int /*index*/) const { return optionName_; }
  virtual std::u16string GetOptionDisplayName(int /*index*/) const { return optionText_; }
  virtual int GetOptionState(int /*index*/) const { return kOptionNormal; }
  // The selected option index, kNoSelection when none.
  virtual int GetSelectedIndex() const { return kNoSelection; }
  // Selects an option index or kNoSelection; false, unchanged, for any other
  // value.
  virtual bool SetSelectedIndex(int /*index*/) { return false; }
  // The number of the first `count` options that are not hidden.
  virtual int CountVisibleBefore(int /*count*/) const { return 0; }
  // The option index of the visible position, kNoSelection when none.
  virtual int VisibleIndexToIndex(int /*visiblePosition*/) const { return kNoSelection; }
  // The first option whose display name is `text`, kNoSelection when none.
  virtual int FindOptionByDisplayName(const std::u16string& /*text*/) const { return kNoSelection; }
  // After the selected option, wrapping, the first in state 0 or 1; the
  // selected one when there is none.
  virtual int NextSelectableIndex() const { return GetSelectedIndex(); }

  virtual int32_t GetMaxLength() const { return 0; }
  virtual int32_t GetMinLength() const { return 0; }
  virtual std::u16string GetText() const { return optionText_; }
  virtual void SetText(const std::u16string& /*text*/) {}
  virtual int32_t GetMaxValue() const { return 0; }
  virtual int32_t GetMinValue() const { return 0; }
  virtual int32_t GetValue() const { return 0; }
  virtual void SetValue(int32_t /*value*/) {}

  IDataMgr& GetDataMgr() const { return data_; }
  // The handler given, else the data manager's; may be null.
  ICstHandler* GetCstHandler() const;

 protected:
  // For derived bindings without an option list of their own.
  void SetOwnOption(const std::string& name, const std::u16string& text) {
    optionName_ = name;
    optionText_ = text;
  }

 private:
  IDataMgr& data_;
  ICstHandler* handler_;  // not owned
  std::string feature_;
  std::u16string displayName_;
  int state_ = kStateNormal;
  std::string optionName_;
  std::u16string optionText_;
};

struct DspOption {
  std::string keyword;
  std::u16string displayName;
  int state = kOptionNormal;
};

// An option list with a selection.
class CDspInfo_Select : public CDspInfo {
 public:
  using CDspInfo::CDspInfo;

  // Rebinding the same keyword keeps the options when the feature has an
  // empty "NeedOptionUpdate"; else the options are reloaded when they
  // differ (keywords or display names; states are not compared).
  bool SetFeature(const std::string& keyword) override;
  bool UpdateOptions() override;
  // The current value's option; kNoSelection when it is not among them.
  bool SyncSelection() override;
  bool ApplySelection() override;
  bool SelectItem(HWND owner, int visiblePosition) override;

  int GetOptionCount() const override { return static_cast<int>(options_.size()); }
  std::string GetOptionName(int index) const override;
  std::u16string GetOptionDisplayName(int index) const override;
  int GetOptionState(int index) const override;
  int GetSelectedIndex() const override { return selected_; }
  bool SetSelectedIndex(int index) override;
  int CountVisibleBefore(int count) const override;
  int VisibleIndexToIndex(int visiblePosition) const override;
  int FindOptionByDisplayName(const std::u16string& text) const override;
  int NextSelectableIndex() const override;

  virtual void AddOption(const std::string& keyword, const std::u16string& displayName, int state);
  // Removes every option; no selection.
  virtual void ClearOptions();
  virtual bool ReloadOptionsIfChanged();
  // The feature's options in the description's order with their display
  // names, state 0; false when the list cannot be read.
  virtual bool LoadOptions(std::vector<DspOption>& out) const;

  const std::vector<DspOption>& Options() const { return options_; }

 protected:
  bool IsIndex(int index) const { return index >= 0 && index < GetOptionCount(); }
  void SetSelected(int index) { selected_ = index; }

 private:
  std::vector<DspOption> options_;
  int selected_ = kNoSelection;
};

// A text ("*MaxLength:", "*MinLength:").
class CDspInfo_Text : public CDspInfo {
 public:
  using CDspInfo::CDspInfo;
  bool SetFeature(const std::string& keyword) override;
  bool SyncSelection() override;
  bool ApplySelection() override;
  int32_t GetMaxLength() const override { return maxLength_; }
  int32_t GetMinLength() const override { return minLength_; }
  std::u16string GetText() const override { return text_; }
  void SetText(const std::u16string& text) override { text_ = text; }

 private:
  int32_t maxLength_ = 0;
  int32_t minLength_ = 0;
  std::u16string text_;
};

// A number ("*MaxValue:", "*MinValue:"); the length limits are 1 and the
// length of the longer limit text.
class CDspInfo_Value : public CDspInfo {
 public:
  using CDspInfo::CDspInfo;
  bool SetFeature(const std::string& keyword) override;
  bool SyncSelection() override;
  bool ApplySelection() override;
  bool ChangeValue(HWND owner, int32_t value) override;
  int32_t GetMaxLength() const override { return maxLength_; }
  int32_t GetMinLength() const override { return minLength_; }
  int32_t GetMaxValue() const override { return maxValue_; }
  int32_t GetMinValue() const override { return minValue_; }
  int32_t GetValue() const override { return value_; }
  void SetValue(int32_t value) override { value_ = value; }

 private:
  int32_t maxLength_ = 1;
  int32_t minLength_ = 1;
  int32_t maxValue_ = 0;
  int32_t minValue_ = 0;
  int32_t value_ = 0;
};

// An option list whose value may also be a free text; the text is written,
// and the option whose display name it is counts as selected (none when no
// display name matches).
class CDspInfo_SelectText : public CDspInfo_Select {
 public:
  using CDspInfo_Select::CDspInfo_Select;
  bool SetFeature(const std::string& keyword) override;
  bool SyncSelection() override;
  bool ApplySelection() override;
  int32_t GetMaxLength() const override { return maxLength_; }
  int32_t GetMinLength() const override { return minLength_; }
  std::u16string GetText() const override { return text_; }
  void SetText(const std::u16string& text) override { text_ = text; }

 private:
  int32_t maxLength_ = 0;
  int32_t minLength_ = 0;
  std::u16string text_;
};

// The binding the feature's data call for: an option list (with a text when
// it has "*MaxLength:"), a number ("*MaxValue:"), a text ("*MaxLength:") or
// the plain binding. Not bound yet: the control calls SetFeature or Reload.
std::unique_ptr<CDspInfo> CreateDspInfo(IDataMgr& data, const std::string& feature, ICstHandler* handler = nullptr);

}  // namespace Kzpf
