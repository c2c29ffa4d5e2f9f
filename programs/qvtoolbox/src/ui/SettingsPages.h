// The maintenance pages, on which the user changes the printer's settings:
// each reads the printer's values, shows them, and on Apply writes only the
// settings the user changed, optionally restarting the printer after.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/SettingLines.h"
#include "ui/ToolPage.h"

namespace qvtb {

// A list control's entries: what it shows and the keyword the printer
// takes and answers for it.
struct ListEntry {
  std::u16string text;
  std::u16string keyword;
};

// What the settings pages share: their lists (each entry's keyword kept
// with it), check boxes, the values read with their pending flags, and the
// controls the user changed since the last read or Apply.
class CSettingsPage : public CToolPage {
 public:
  // The value read (or taken by Apply) of a setting.
  const std::u16string& Value(const std::u16string& name) { return values_[name].read; }

 protected:
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  BOOL OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) override;
  // A control's change by the user; the page enables its Apply buttons.
  virtual void OnChange(UINT control);
  virtual void OnApply(bool restart) = 0;

  void FillList(UINT control, const std::vector<ListEntry>& entries);
  // Selects the entry of `keyword` (ignoring case), else that of `fallback`.
  void SelectKeyword(UINT control, const std::u16string& keyword, const std::u16string& fallback);
  // The keyword of the selected entry; empty without a selection.
  std::u16string SelectedKeyword(UINT control) const;
  void SetCheck(UINT control, const std::u16string& value, bool fallback);
  std::u16string CheckValue(UINT control) const;
  std::u16string ControlText(UINT control) const;
  void SetLabel(UINT control, UINT text);
  void EnableControl(UINT control, bool enable);
  void ShowControl(UINT control, bool show);

  // The Apply rule for one setting shown by `control`.
  bool Line(std::u16string* batch, const char16_t* format, const std::u16string& name, const std::u16string& value,
            UINT control, bool exact = false);
  bool Touched(UINT control) const { return touched_.count(control) != 0; }
  void ClearPending();
  // The exchange of an Apply got through: nothing waits any more.
  void Applied();

  std::map<std::u16string, SettingValue> values_;
  std::set<UINT> touched_;
  std::map<UINT, std::vector<std::u16string>> keywords_;
  // Set while the page itself fills its controls: their notifications are
  // no change of the user's.
  bool showing_ = false;
};

class CSystemSettingsPage : public CSettingsPage {
 public:
  BOOL OnInitDialog() override;
  // The query batch, as the printer gets it.
  std::u16string QueryText() const;

 protected:
  LRESULT OnPageRefresh(WPARAM, LPARAM) override;
  LRESULT OnPageReply(WPARAM, LPARAM) override;
  void OnChange(UINT control) override;
  void OnApply(bool restart) override;

 private:
  std::vector<QueryRow> Queries() const;
  void Show();
  void ApplyClockFormats();
  void EnableAll(bool enable);
  bool Country(const char16_t* name) const;
  bool HasOption(const char16_t* token) const;
};

}  // namespace qvtb
