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

  // The page's values into its controls.
  virtual void Show() = 0;
  // The controls a read fills: on while it runs, off when it failed.
  virtual void EnableAll(bool enable) = 0;
  // A page's refresh: its batch read behind the progress dialog; when that
  // fails, no value is kept, the fallbacks show and the controls are off.
  // True when the read got through.
  bool ReadSettings(const std::u16string& queries);
  // The replies of a WM_PAGE_REPLY when complete for `queries`; else null,
  // with what the message answers in `answer` (1 none, 2 ask for more).
  static const PjlReplies* CompleteReply(WPARAM wp, const std::vector<QueryRow>& queries, LRESULT* answer);
  // The end of a page's reply: the values shown, nothing the user changed.
  LRESULT ShowRead();
  // The exchange of an Apply got through: nothing waits any more.
  void Applied();

  std::map<std::u16string, SettingValue> values_;
  std::set<UINT> touched_;
  // The list last opened and its selection then.
  std::pair<UINT, LRESULT> opened_{0, CB_ERR};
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
  void Show() override;
  void ApplyClockFormats();
  void EnableAll(bool enable) override;
  bool Country(const char16_t* name) const;
  bool HasOption(const char16_t* token) const;
};

// The language of the printer's control panel.
class CPanelLanguagePage : public CSettingsPage {
 public:
  BOOL OnInitDialog() override;

 protected:
  LRESULT OnPageRefresh(WPARAM, LPARAM) override;
  LRESULT OnPageReply(WPARAM, LPARAM) override;
  void OnApply(bool restart) override;

 private:
  void Show() override;
  void EnableAll(bool enable) override;
};

// The printer's IPv4 addressing, of its wired interface when it has one
// ("MPC" among its options), else of its wireless one.
class CTcpIpSettingsPage : public CSettingsPage {
 public:
  BOOL OnInitDialog() override;

 protected:
  LRESULT OnPageRefresh(WPARAM, LPARAM) override;
  LRESULT OnPageReply(WPARAM, LPARAM) override;
  LRESULT OnPageResend(WPARAM, LPARAM) override;
  void OnChange(UINT control) override;
  void OnApply(bool restart) override;

 private:
  bool Wired() const;
  void Show() override;
  void EnableAll(bool enable) override;
  void EnableAddresses(bool enable);
  // The address line of one control; false (after the message, with the
  // focus on it) when a manual mode needs an address that is not valid.
  bool AddressLine(std::u16string* batch, UINT control, const char16_t* name, bool force, bool manual);
  std::u16string AddressText(UINT control) const;
};

// The printer's embedded web server, and its settings page in the browser.
class CNetworkSettingsPage : public CSettingsPage {
 public:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;

 protected:
  LRESULT OnPageRefresh(WPARAM, LPARAM) override;
  LRESULT OnPageReply(WPARAM, LPARAM) override;
  void OnApply(bool restart) override;

 private:
  const char16_t* Variable() const;
  void Show() override;
  void EnableAll(bool enable) override;
  void UpdateDisplayButton();
};

// The printer's service adjustments and its memory resets.
class CServiceToolsPage : public CSettingsPage {
 public:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;

 protected:
  LRESULT OnPageRefresh(WPARAM, LPARAM) override;
  LRESULT OnPageReply(WPARAM, LPARAM) override;
  void OnApply(bool restart) override;

 private:
  void Show() override;
  void EnableAll(bool enable) override;
};

// The paper sources: each one's size (with a custom size in the printer's
// unit), paper type and panel prompt, the MPF's mode, and the order the
// printer takes them in.
class CTrayManagementPage : public CSettingsPage {
 public:
  BOOL OnInitDialog() override;

 protected:
  LRESULT OnPageRefresh(WPARAM, LPARAM) override;
  LRESULT OnPageReply(WPARAM, LPARAM) override;
  void OnChange(UINT control) override;
  void OnApply(bool restart) override;

 private:
  bool Inches() const;
  bool HasTray2() const;
  std::u16string PriorityValue() const;
  void Show() override;
  void Enable();
  void EnableAll(bool enable) override;
  // The lines of one source's size, its direction and custom size.
  void SizeLines(std::u16string* batch, size_t first, UINT sizeList);
};

// Whether the MPF may take a paper type with a paper size (both keywords).
bool MpfSizeTakesType(const std::u16string& size, const std::u16string& type);
// A custom size shown ("297", "11.7") in 1/600 inch as the printer takes it.
std::u16string CustomSizeToDevice(const std::u16string& shown, bool inch);

// The printer's diagnostic charts, sent from the files in the program's
// folder "CHARTFILE" in the variant of the paper in the tray.
class CChartPrintPage : public CToolPage {
 public:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;

 protected:
  LRESULT OnPageRefresh(WPARAM, LPARAM) override;
  LRESULT OnPageReply(WPARAM, LPARAM) override;
  LRESULT OnExchangeResult(WPARAM, LPARAM);

 private:
  DECLARE_MESSAGE_MAP()
};

// The temperature and humidity inside the printer.
class CEnvironmentInfoPage : public CToolPage {
 public:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;

 protected:
  LRESULT OnPageRefresh(WPARAM, LPARAM) override;
  LRESULT OnPageReply(WPARAM, LPARAM) override;
};

// What the environment page shows for the temperature and humidity read
// ("25", "40"): both lines, the temperature also in Fahrenheit.
std::u16string EnvironmentText(const std::u16string& temperature, const std::u16string& humidity);

// An IPv4 address as the printer writes it (eight hexadecimal digits) in
// dotted form and back; DottedToHex gives lower-case digits, or empty for
// a text that is no address.
std::u16string DottedToHex(const std::u16string& dotted);
// Four fields of one to three digits, each at most 255, the first not 127.
bool CheckIpAddress(const std::u16string& dotted);
// Four fields, each 0, 128, 192, 224, 240, 248, 252, 254 or 255, none above
// 0 after the first below 255, and not 255.255.255.255.
bool CheckSubnetMask(const std::u16string& dotted);

// The printer's settings web page for its address, or empty when the
// address is neither an IP literal nor a host name (nothing else may reach
// the browser's command).
std::u16string SettingsPageAddress(std::u16string address);
// Opens it through the shell's URL handler; false when there is none.
bool OpenSettingsPage(const std::u16string& printerAddress);

}  // namespace qvtb
