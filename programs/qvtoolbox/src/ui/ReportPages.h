// The report pages: the printer's identity (Printer Information), its panel
// language, and the buttons that have it print its own reports.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/SettingLines.h"

#include "ui/ToolPage.h"

namespace qvtb {

// One row of a label/value list: its label's string id and the value shown.
struct ReportRow {
  UINT label;
  std::u16string value;
};

// A two-column list of label and value rows.
void FillReportList(HWND list, const std::vector<ReportRow>& rows, int shift);
void SetReportValue(HWND list, size_t row, const std::u16string& value, bool loaded);

class CPrinterInfoPage : public CToolPage {
 public:
  BOOL OnInitDialog() override;
  // Values as the printer gave them, in list order after the service tag.
  std::u16string values[9];
  bool loaded = false;

 protected:
  LRESULT OnPageRefresh(WPARAM, LPARAM) override;
  LRESULT OnPageReply(WPARAM, LPARAM) override;

 private:
  void Show();
};

class CPanelLanguageReportPage : public CToolPage {
 public:
  BOOL OnInitDialog() override;
  std::u16string language;
  bool loaded = false;

 protected:
  LRESULT OnPageRefresh(WPARAM, LPARAM) override;
  LRESULT OnPageReply(WPARAM, LPARAM) override;

 private:
  void Show();
};

class CTcpIpReportPage : public CToolPage {
 public:
  BOOL OnInitDialog() override;
  // The fourteen values: the wired interface's seven, then the wireless.
  std::u16string values[14];

 protected:
  LRESULT OnPageRefresh(WPARAM, LPARAM) override;
  LRESULT OnPageReply(WPARAM, LPARAM) override;

 private:
  void Show();
};

// Eight hexadecimal digits (most significant byte first) as a dotted
// address; an empty text stays empty.
std::u16string HexToDotted(const std::u16string& hex);

class CReportsPage : public CToolPage {
 public:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;

 protected:
  LRESULT OnPageRefresh(WPARAM, LPARAM) override;
  LRESULT OnPageReply(WPARAM, LPARAM) override;

 private:
  bool OnReport(UINT id);
  void EnableButtons(bool enable);
};

// The panel's menu settings: power saver, time-outs, paper defaults, print
// ID and banners, RAM disk, clock, tones, paper density, toner, altitude
// and density. What it asks depends on the printer's firmware, which rows
// it shows on its options and country.
class CMenuSettingsReportPage : public CToolPage {
 public:
  BOOL OnInitDialog() override;
  // Each value by its variable (the clock's by its key, the RAM disk's
  // default as "RAMDISKDEF"), as the printer gave it.
  std::map<std::u16string, std::u16string> values;
  bool loaded = false;
  // The query rows the refresh sends for the printer's firmware.
  std::vector<QueryRow> Queries() const;

 protected:
  LRESULT OnPageRefresh(WPARAM, LPARAM) override;
  LRESULT OnPageReply(WPARAM, LPARAM) override;

 private:
  void Show();
  std::u16string Value(const char16_t* name) const;
  std::vector<QueryRow> sent_;
};

// The clock rows of the Menu Settings report: the date in its format with
// two-digit fields, and the time with its 12-hour marker.
std::u16string ReportDate(const std::u16string& format, const std::u16string& year, const std::u16string& month,
                          const std::u16string& day);
std::u16string ReportTime(const std::u16string& format, const std::u16string& hour, const std::u16string& minutes);

// The paper sources: the multi-purpose feeder, tray 1 and the optional
// tray 2 with their sizes, custom sizes, paper types and pop-ups, the MPF's
// mode and the order the printer takes them in.
class CTraySettingsReportPage : public CToolPage {
 public:
  BOOL OnInitDialog() override;
  // The bodies of the nineteen tray queries in their order, the length
  // unit, and the three priorities.
  static constexpr size_t kValues = 23;
  std::u16string values[kValues];
  bool loaded = false;

 protected:
  LRESULT OnPageRefresh(WPARAM, LPARAM) override;
  LRESULT OnPageReply(WPARAM, LPARAM) override;

 private:
  void Show();
};

// A device keyword and the string id of the text shown for it.
struct KeywordText {
  const char16_t* keyword;
  UINT text;
};

// What the tray report and the tray settings page share: the tray queries
// (the nineteen variables in their order, the priority, the length unit,
// the identity and the options), the paper sizes and types, the MPF modes
// and the priority orders with and without tray 2.
extern const char16_t* const kTrayVariableNames[19];
std::vector<QueryRow> TrayQueries();
const std::vector<KeywordText>& PaperSizeTable();
const std::vector<KeywordText>& PaperTypeTable();
const std::vector<KeywordText>& MpfModeTable();
const std::vector<KeywordText>& TrayPriorityTable(bool tray2);

// The custom sizes' bounds, in millimetres and in tenths of an inch.
struct CustomSizeBounds {
  unsigned lowMm, highMm;
  unsigned lowTenths, highTenths;
};
inline constexpr CustomSizeBounds kCustomY{127, 355, 50, 140}, kCustomX{77, 215, 30, 85};
inline constexpr CustomSizeBounds kTray2CustomY{210, 355, 83, 140}, kTray2CustomX{140, 215, 55, 85};
// A dimension in 1/600 inch in the unit (inches when `inch`), held within
// the bounds: whole millimetres, or inches to a tenth ("11.7").
std::u16string CustomSizeNumber(const std::u16string& dimension, bool inch, const CustomSizeBounds& bounds);
// A custom-size row: "--" unless the unit is millimetres or inches and the
// size is the custom one with a dimension given; else the number and the
// unit's text.
std::u16string CustomSizeText(const std::u16string& size, const std::u16string& dimension,
                              const std::u16string& unit, const CustomSizeBounds& bounds);

// 0 equal, 1 when b is the higher, 2 when b is the lower; -1 unless both
// are 12 characters of digits.
int CompareVersions(const std::u16string& a, const std::u16string& b);

}  // namespace qvtb
