// The updater's windows: the wizard frame with its five pages (welcome,
// model, printer, progress, result), the settings dialog the welcome page
// opens, and the application object that starts the wizard.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "akapp.h"
#include "akdialog.h"
#include "core/UpdateRun.h"
#include "qvupd/FtpSession.h"
#include "qvupd/HttpSession.h"
#include "qvupd/XmlData.h"
#include "resource.h"
#include "qvplat/administrator.h"

namespace qvupd {

inline constexpr const char16_t* kUpdaterWindowClass = u"QVUpdaterWndClass";
inline constexpr const char16_t* kCheckerWindowClass = u"QVUPDRWndClass";
// The one updater of the session holds it from its start.
inline constexpr const char16_t* kInstanceMutex = u"QVUpdater::Instance";

// What a page asks of one of the frame's buttons (WM_WIZARD_BUTTON_STATE):
// bits applied in the order 0x40 disable, 0x20 enable, 0x10 hide, 0x08
// show, 0x04 not default, 0x02 default, 0x01 focus.
enum ButtonState : LPARAM {
  kButtonFocused = 43,   // enabled, shown, default, focused
  kButtonDefault = 42,   // enabled, shown, default
  kButtonEnabled = 44,   // enabled, shown, not default
  kButtonDisabled = 76,  // disabled, shown, not default
  kButtonHidden = 16
};

// The frame hidden (0) or shown again (1) while an interactive sending
// tool runs.
inline constexpr UINT WM_PROGRESS_FRAME = 0x0400 + 204;
inline constexpr UINT_PTR kAnimationTimer = 9;

// The base of the five pages: the update data it works on, and its window
// made afresh from its template in the user-interface language each time
// it is entered.
class CTemplateDlg : public CDialog {
  DECLARE_MESSAGE_MAP()

 public:
  CTemplateDlg() = default;
  BOOL OnInitDialog() override;
  // Esc on a page closes through the frame's Cancel.
  void OnCancel() override;
  void OnOK() override {}
  bool CreatePage(UINT id, CWnd* parent);

  CUpdateInfoData* m_pData = nullptr;

 protected:
  void FrameButton(int id, LPARAM state) const;
  void FrameText(int id, UINT stringId) const;
  void EnableClose(bool enabled) const;
  HWND Frame() const { return ::GetParent(m_hWnd); }
};

class CDialogData {
 public:
  CDialogData(UINT id, CTemplateDlg* p) : templateId(id), page(p) {}
  virtual ~CDialogData() = default;
  UINT templateId;
  CTemplateDlg* page;
};

class CWelcomeDlg : public CTemplateDlg {
  DECLARE_MESSAGE_MAP()

 public:
  BOOL OnInitDialog() override;
  void OpenSettings();
};

class CModelSelectDlg : public CTemplateDlg {
  DECLARE_MESSAGE_MAP()

 public:
  BOOL OnInitDialog() override;
  void FillModelRows();

 private:
  void OnListClick(NMHDR* header, LRESULT* result);
  void OnListChanged(NMHDR* header, LRESULT* result);
};

class CPrinterSelectDlg : public CTemplateDlg {
  DECLARE_MESSAGE_MAP()

 public:
  BOOL OnInitDialog() override;
  void FillPrinterRows();

 private:
  void OnListClick(NMHDR* header, LRESULT* result);
  void OnListChanged(NMHDR* header, LRESULT* result);
};

// Next and Back for a selection made (item >= 0) or not.
void UpdateSelectionButtons(HWND frame, int item);

// The progress page: it runs the update on one worker thread from the
// moment it is shown; the worker reaches it through sent messages and
// posts its end.
class CProgressDlg : public CTemplateDlg {
  DECLARE_MESSAGE_MAP()

 public:
  CProgressDlg() = default;
  ~CProgressDlg() override;
  BOOL OnInitDialog() override;

  // The frame's Cancel and quit: pause, resume, stop.
  void Pause(bool paused);
  void Stop();
  bool Running() const { return worker_ != nullptr; }
  // Waits for the worker to end, delivering what it sends meanwhile; the
  // page no longer moves the wizard on.
  void WaitForWorker();
  // Stops a run still going and waits for its thread.
  void EndLeftoverRun();

  // How long the done handler waits for the run's thread to end.
  static constexpr DWORD kDoneWaitMs = 30000;

  RunFlags flags;
  CFtpSession ftp;
  CHttpSession http;
  CXmlData xml;

 private:
  static DWORD WINAPI Worker(LPVOID self);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg void OnPaint();
  afx_msg void OnTimer(UINT_PTR id);
  LRESULT OnRange(WPARAM, LPARAM);
  LRESULT OnStep(WPARAM, LPARAM);
  LRESULT OnDone(WPARAM, LPARAM);
  LRESULT OnMessageBox(WPARAM, LPARAM);
  LRESULT OnAnimate(WPARAM, LPARAM);
  LRESULT OnFrame(WPARAM, LPARAM);
  void AnimationTick();
  // Closes the worker's handle once it ended within `bound` ms; false
  // when it did not (the handle is kept).
  bool JoinWorker(DWORD bound);

  HANDLE worker_ = nullptr;
  bool quitting_ = false;
  int rangeLow_ = 0, rangeHigh_ = 0;
  int frame_ = -1;
  int animationWidth_ = -1, animationHeight_ = -1;
  int animationX_ = -1, animationY_ = -1;
};

class CFinishDlg : public CTemplateDlg {
 public:
  BOOL OnInitDialog() override;
  bool HasLaterVersion() const;
};

// The wizard frame: the pages, the update data, the buttons, the page flow.
class CUpdaterDlg : public CDialog {
  DECLARE_MESSAGE_MAP()

 public:
  CUpdaterDlg();
  ~CUpdaterDlg() override;

  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnOK() override {}

  bool ShowNextPage();
  bool ShowPreviousPage();
  void LayoutBanner();
  // Restarts the computer (recorded on this machine).
  static void RestartSystem();

  std::u16string m_startPrinter, m_startModel;
  CUpdateInfoData& Data() { return data_; }
  int Step() const { return step_; }
  UINT PageId() const { return pageId_; }
  HWND PageWindow() const { return pageWindow_; }
  CProgressDlg& ProgressPage() { return progress_; }

 private:
  bool ShowPage(bool forward);
  void Restore();
  void OnNext();
  void OnBack();
  void OnCancelButton() { OnCancel(); }
  afx_msg void OnPaint();
  afx_msg void OnDestroy();
  LRESULT OnQueryDragIcon(WPARAM, LPARAM);
  LRESULT OnButtonState(WPARAM, LPARAM);
  LRESULT OnButtonText(WPARAM, LPARAM);
  LRESULT OnQuit(WPARAM, LPARAM);
  LRESULT OnCancelRequest(WPARAM, LPARAM);
  LRESULT OnPowerBroadcast(WPARAM, LPARAM);
  bool Confirm();
  void Warn(UINT id, const std::u16string& model = {});
  std::vector<std::u16string> SelectedModels() const;

  HICON icon_ = nullptr;
  std::vector<std::unique_ptr<CDialogData>> pages_;
  CWelcomeDlg welcome_;
  CModelSelectDlg model_;
  CPrinterSelectDlg printer_;
  CProgressDlg progress_;
  CFinishDlg finish_;
  CUpdateInfoData data_;
  HWND pageWindow_ = nullptr;
  UINT pageId_ = 0;
  int step_ = 0;
};

// The settings dialog: the resident checker on or off, its interval, and
// the models whose products are updated.
class CSettingDlg : public CDialog {
  DECLARE_MESSAGE_MAP()

 public:
  explicit CSettingDlg(CUpdateInfoData* data) : data_(data) {}
  BOOL OnInitDialog() override;
  void OnOK() override;

  bool InsertProductTabs(int mask);
  bool SelectProductTab(int bit);
  void FillProductList(ChoiceList* list);
  void SaveListChecks();
  static bool SaveProductSelection(const char16_t* valueName, const ChoiceList& list);
  static std::u16string GetCheckerPath();
  static bool RunProgram(const std::u16string& program);
  // Opens the update log, and nothing else, with the shell.
  static void ShowLog();

  int m_prompt = 0;

 private:
  void OnCheckChoice();
  void OnLogDisplay() { ShowLog(); }
  void OnTabChanging(NMHDR*, LRESULT* result);
  void OnTabChange(NMHDR*, LRESULT* result);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  LRESULT OnMessageBox(WPARAM, LPARAM);
  ChoiceList* ListOfBit(LPARAM bit);
  ChoiceList* ShownList() const;

  CUpdateInfoData* data_;
};

// ---- The program's start

// What the command line asks (compared without regard to case, the values
// taken as written).
struct StartupOptions {
  bool handOver = false;  // ends with "/R": the resident checker takes over
  std::u16string printer;
  std::u16string model;
};
StartupOptions ParseCommandLine(const std::u16string& line);
// Whether the process's token holds the Administrators group.
using qvplat::IsAdministrator;
// The model of the printer's driver from the updater's printer table;
// false when the printer or its row cannot be read.
bool ModelOfPrinter(const std::u16string& printer, std::u16string* model);
bool RegisterMainWindowClass();
// Starts "qvupdr.exe /I" from the program's folder outside the installer's
// job.
bool StartResidentChecker();
// The mutex of the one updater; null when another holds it (its window is
// then brought to the front).
HANDLE TakeInstance();

class CUpdaterApp : public CWinApp {
 public:
  BOOL InitInstance() override;
};

}  // namespace qvupd
