// The printer selection list: every printer with its status, model and
// connection, kept current on a timer; a printer's status window opened
// through the status console; a refresh asked of the console; the
// status-monitor settings.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "akdialog.h"
#include "akgdi.h"
#include "PrinterList.h"
#include "PrinterListCtrl.h"
#include "SettingsDialog.h"
#include "StatusSettings.h"

namespace qvprnlist {

// The printer name's limits for the status console's command line.
inline constexpr size_t kMaxPrinterName = 60;
inline constexpr size_t kMaxCommandText = 250;

// Starts the status console for a printer: 0, or -7 (the printer cannot be
// opened, the console not started), -5 (the console's path unreadable), -9
// (name or path too long).
int StartStatusWindow(const std::u16string& printer);

class CPrinterSelectionDialog : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CPrinterSelectionDialog(LANGID lang);
  ~CPrinterSelectionDialog() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;
  void OnCancel() override;

  // What the tests look at.
  CPrinterList& Model() { return model_; }
  CPrinterListCtrl& List() { return list_; }
  int TimerState() const { return timerState_; }
  int FastCountdown() const { return fastCountdown_; }
  std::vector<std::u16string> RowNames() const;
  qvstatus::CStatusSettingsStore& Settings() { return settings_; }
  CStatusSettingsDialog& SettingsDialog() { return settingsDialog_; }

 private:
  int FirstBuild();
  void InsertColumns();
  void Fill();
  void FillRow(int row, PrinterRecord& record);
  void TakeNames();
  void RebuildRows(bool rebuildModel, int reread);
  void RefreshStatuses();
  void OpenSelected();
  void StartResolving(const PrinterRecord& record);
  void ApplySettings();
  void StartTimer(int state);
  void StopWatcher();
  static void Watch(HWND dialog, HANDLE stop);

  void OnSettingsButton();
  void OnRefreshButton();
  void OnTimer(UINT_PTR id);
  void OnShowWindow(BOOL show, UINT status);
  BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT message);
  void OnDoubleClick(NMHDR* header, LRESULT* result);
  LRESULT OnAddressResolved(WPARAM wp, LPARAM lp);
  LRESULT OnOpenSelected(WPARAM, LPARAM);
  LRESULT OnActivate(WPARAM wp, LPARAM lp);
  LRESULT OnInitFailed(WPARAM wp, LPARAM lp);
  LRESULT OnMessageClosed(WPARAM wp, LPARAM lp);
  LRESULT OnSettingsApplied(WPARAM, LPARAM);
  LRESULT OnCloseRequest(WPARAM, LPARAM);
  LRESULT OnPrintersChanged(WPARAM, LPARAM);
  LRESULT OnReloadPrinters(WPARAM, LPARAM);
  LRESULT OnRefreshSoon(WPARAM, LPARAM);
  LRESULT OnReloadAddresses(WPARAM, LPARAM);
  LRESULT OnReloadPorts(WPARAM, LPARAM);
  LRESULT OnWinIniChange(WPARAM wp, LPARAM lp);

  LANGID lang_;
  std::vector<std::u16string> names_;  // the rows' names before the last rebuild
  CPrinterListCtrl list_;
  HICON icon_ = nullptr;
  CFont uiFont_;
  CPrinterList model_;
  qvstatus::CStatusSettingsStore settings_;
  HANDLE pollingMutex_ = nullptr;
  bool initFailed_ = false;
  bool columnsMade_ = false;
  CStatusSettingsDialog settingsDialog_;
  bool settingsPrepared_ = false;
  bool settingsOpen_ = false;
  int timerState_ = 0;
  int fastCountdown_ = 0;
  HANDLE watcherStop_ = nullptr;
  std::thread watcher_;
  std::atomic<bool> resolving_{false};
  std::thread resolver_;
};

}  // namespace qvprnlist
