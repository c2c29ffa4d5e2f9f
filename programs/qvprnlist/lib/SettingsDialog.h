// The status-monitor settings the selection list edits: whether and how often
// the status console refreshes, the TCP port of the printers' web pages, the
// SNMP read community and the chosen supply-order page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "akctrl.h"
#include "akdialog.h"
#include "StatusSettings.h"

namespace qvprnlist {

// An edit into which nothing can be pasted.
class CNoPasteEdit : public CEdit {
  DECLARE_MESSAGE_MAP()
 public:
  LRESULT OnPaste(WPARAM, LPARAM) { return 0; }
};

// What the dialog's fields hold.
struct SettingsInput {
  bool polling = true;
  std::u16string interval, port, community;
};
// 0 when the fields may be taken, else the message that says why not: 410
// (interval not 15-600 while polling), 409 (port not 80, 443 or 8000-9999),
// 411 (community empty or with a character outside 0x20-0x7E).
UINT ValidateSettings(const SettingsInput& input);

class CStatusSettingsDialog : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  // The settings handed in and, after OK or Apply, handed back.
  uint32_t port = 80;
  int32_t autoRun = 1;
  int32_t polling = 1;
  uint32_t pollingTime = 30;
  std::u16string community;
  std::vector<qvstatus::OrderPageEntry> orderPages;

  void Prepare(LANGID lang, CWnd* parent);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;

 private:
  void OnPollingClicked();
  void OnChanged();
  void OnApply();
  LRESULT OnMessageClosed(WPARAM wp, LPARAM lp);
  // Validates and takes the fields into the members; false (with its
  // message shown) when a field is refused.
  bool Take();

  LANGID lang_ = 1033;
  int check_ = 1;
  CButton apply_, pollingBox_;
  CNoPasteEdit interval_, portEdit_, communityEdit_;
  CComboBox orderUrl_;
};

}  // namespace qvprnlist
