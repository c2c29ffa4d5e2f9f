// The tool box window: three tabs over the page frame, which holds the
// menu of the current tab, the printer's service tag, the page chosen and
// the printer status line.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "akdialog.h"
#include "ui/ReportPages.h"
#include "ui/ToolPage.h"

namespace qvtb {

class CPageFrame : public CDialog {
  DECLARE_MESSAGE_MAP()

 public:
  explicit CPageFrame(TargetPrinter& printer);
  ~CPageFrame() override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  void FillMenu(int tab);
  CToolPage* CurrentPage() const { return current_; }
  // Whether the current page may be left: 0 nothing pending, 1 the user
  // gave up its changes (its Apply is off now), 2 the user stays.
  int LeavePageCheck();
  // The status line's text and whether a status thread runs.
  std::u16string StatusText() const;
  bool StatusBusy() const { return statusThread_ != nullptr; }

 private:
  void OnMenuChanged(NMHDR* header, LRESULT* result);
  void OnMenuChanging(NMHDR* header, LRESULT* result);
  void OnMenuClick(NMHDR* header, LRESULT* result);
  void OnMenuKey(NMHDR* header, LRESULT* result);
  LRESULT OnStatusRefresh(WPARAM, LPARAM);
  LRESULT OnStatusTimer(WPARAM, LPARAM);
  LRESULT OnStatusText(WPARAM, LPARAM);
  LRESULT OnNameChanged(WPARAM, LPARAM);
  LRESULT OnMenuRemove(WPARAM, LPARAM);
  LRESULT OnMenuInsert(WPARAM, LPARAM);
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  void OnSize(UINT type, int cx, int cy);
  void OnDrawItem(int id, LPDRAWITEMSTRUCT item);
  void OnLButtonDown(UINT flags, CPoint point);
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  // The focus to the page's hidden focus control.
  void FocusPage();
  void ShowPage(UINT templateId, const std::u16string& title);
  void ShowServiceTag();
  // The printer picture centred under the menu, the service tag under it.
  void PlacePicture();
  void EndStatusThread();
  static DWORD WINAPI StatusThread(void* self);

  TargetPrinter& printer_;
  std::map<UINT, std::unique_ptr<CToolPage>> pages_;
  CToolPage* current_ = nullptr;
  int tab_ = 0;
  bool menuColumn_ = false;
  // One question covers the selection's and the focus's change of one move.
  HFONT titleFont_ = nullptr;
  int leaveAnswer_ = 0;
  int notifications_ = 0;
  HANDLE statusThread_ = nullptr;
  std::atomic<bool> closing_{false};
};

class CToolBoxDialog : public CDialog {
  DECLARE_MESSAGE_MAP()

 public:
  explicit CToolBoxDialog(TargetPrinter& printer);
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override;
  CPageFrame& Frame() { return frame_; }
  const std::u16string& InstanceTitle() const { return title_; }

 private:
  void OnTabChange(NMHDR*, LRESULT*);
  void OnTabChanging(NMHDR*, LRESULT*);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  void OnSysCommand(UINT command, LPARAM lp);
  LRESULT OnEndSession(WPARAM, LPARAM);
  void OnPaint();
  LRESULT OnQueryDragIcon(WPARAM, LPARAM);
  void OnSize(UINT type, int cx, int cy);
  void OnClose();
  void OnDrawItem(int id, LPDRAWITEMSTRUCT item);
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
  void OnLButtonUp(UINT flags, CPoint point);
  LRESULT OnHelpKey(WPARAM, LPARAM);
  LRESULT OnIsPrinter(WPARAM, LPARAM);
  LRESULT OnForward(WPARAM, LPARAM);
  void Layout();

  TargetPrinter& printer_;
  CPageFrame frame_;
  std::u16string title_;
};

// The instance title of the tool box of one printer.
std::u16string InstanceTitle(const std::u16string& address);

}  // namespace qvtb
