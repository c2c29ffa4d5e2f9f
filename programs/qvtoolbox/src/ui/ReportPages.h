// The report pages: the printer's identity (Printer Information), its panel
// language, and the buttons that have it print its own reports.
#pragma once

#include <string>
#include <vector>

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

// A custom-size row: "--" unless the unit is millimetres or inches and the
// size is the custom one with a dimension given (in 1/600 inch); else the
// dimension in the unit, held within [low, high] of the unit's bounds
// (millimetres as whole numbers, inches to a tenth), and the unit's text.
struct CustomSizeBounds {
  unsigned lowMm, highMm;
  double lowInch, highInch;
};
std::u16string CustomSizeText(const std::u16string& size, const std::u16string& dimension,
                              const std::u16string& unit, const CustomSizeBounds& bounds);

// 0 equal, 1 when b is the higher, 2 when b is the lower; -1 unless both
// are 12 characters of digits.
int CompareVersions(const std::u16string& a, const std::u16string& b);

}  // namespace qvtb
