// The wizard: the one frame that owns the 22 pages and their history, the
// page base every page derives from (texts in the user-interface language,
// the skinned controls bound to the template's controls, the dimming, the
// cancel question), and the workers pages run their long exchanges on.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Installer.h"
#include "actool_ids.h"
#include "PrinterService.h"
#include "StartOptions.h"
#include "ToolSettings.h"
#include "UXButton.h"
#include "UXCombo.h"
#include "UXDialog.h"
#include "UXEdit.h"
#include "UXList.h"
#include "UXMessageBox.h"
#include "UXProgress.h"
#include "UXRadio.h"
#include "UXRichEdit.h"
#include "UXStatic.h"
#include "UXToolTip.h"

namespace qvactool {

class CBidiQueues;

// A string of the tool in a language, the English one where that language
// has none.
std::u16string ToolText(LANGID language, UINT id);

// Page indices.
enum Page : int {
  kPageWelcome, kPageMethod, kPageConnectUsb, kPageDisconnect, kPageConnectLan, kPagePrinters, kPageAccessPoints,
  kPageApKey, kPageWireless, kPageFixedSsid, kPageCheckWireless, kPageWirelessFailed, kPageDefaultIp, kPageIp,
  kPageFax, kPageFaxCheck, kPageConfirm, kPageCheckIp, kPageIncorrectIp, kPageComplete, kPagePullOutUsb,
  kPageTelephone, kPageCount
};
extern const UINT kPageTemplates[kPageCount];

// Page messages a worker posts with its result (wParam).
inline constexpr UINT kMsgWorkerDone = WM_USER + 1;
// The same number is the dialog's DM_SETDEFID: a worker's result carries
// this tag, so that setting the default button is never taken for one.
inline constexpr LPARAM kWorkerResultTag = 0x514B5752;
inline constexpr UINT kMsgWorkerProgress = WM_USER + 2;
// The access-point page's search start, posted each time it is shown.
inline constexpr UINT kMsgApSearchStart = WM_APP + 1;
// Sent by the printer search's thread to its page, lParam the printers it
// found: the page's thread refills the list and the records.
inline constexpr UINT kMsgSearchReload = WM_APP + 2;
// The printer list's search on show, posted so that the wait box's modal
// loop does not run inside the page change.
inline constexpr UINT kMsgSearchOnShow = WM_APP + 3;
// The installer's window messages.
inline constexpr UINT kMsgShowWelcome = 1127;
inline constexpr UINT kMsgPeerExit = 1126;

// What the pages share with the application: the settings, the start's
// choices and the printer information service.
struct WizardContext {
  ToolSettings settings;
  StartOptions options;
  int connectKind = kConnectUndecided;
  unsigned features = 0;
  int backButton = 1;
  int checkWlan = 0;
  int osCode = 0;
  int raiseOnShow = 0;
  int completed = 0;
  LANGID uiLanguage = 1033;
  PrinterInfoService service;
  UXStyle::UXMessageBoxCaptions captions;
  CBidiQueues* bidi = nullptr;
  // The MAC addresses of the printers configured in this run: the printer
  // list leaves them out.
  std::vector<std::u16string> pageTexts;
  // The installer can take the wireless set-up; starts it at its printer
  // search.
  std::function<bool()> installerAvailable = [this] { return IsInstallerAvailable(settings.installerPath); };
  std::function<bool()> runInstaller = [this] { return RunInstaller(settings.installerPath); };
  // Hands the user to one of the installer's screens ("/show_main_menu",
  // "/show_connect_to_network") and ends the tool with exit code 1; the
  // queues get their bidirectional support back first.
  std::function<void(int)> endProcess = [](int code) { ::ExitProcess(static_cast<UINT>(code)); };
  // Makes the thread of a search behind the wait box; null when none could
  // be made.
  std::function<HANDLE(LPTHREAD_START_ROUTINE, LPVOID)> createSearchThread = [](LPTHREAD_START_ROUTINE run,
                                                                                 LPVOID arg) {
    return ::CreateThread(nullptr, 0, run, arg, 0, nullptr);
  };
  void ReturnToInstaller(const char16_t* hiddenTitle, UINT message, LPARAM lParam, const char16_t* arguments);
  // Starts the settings' installer command line (a new process, waited for
  // until it takes input); tests record it instead.
  std::function<bool(const std::u16string&)> startCommand = [](const std::u16string& line) {
    return StartCommand(line);
  };
  // The printer's fax values: -1 not read yet, 0 the read failed (said once
  // on the fax page), 1 read.
  int faxRead = -1;
  // Set by the finishing page of a USB run: the setting-now dialog says it
  // searches for the printer.
  int searchingForPrinter = 0;
  // How long the printer is away after a restart, for the progress dialog.
  DWORD restartWaitMs() const { return static_cast<DWORD>(settings.printerRestartWait) * 1000; }

  WizardContext() {
    service.features = &features;
    service.fileMode = &options.fileMode;
    service.settings = &settings;
    service.checkWlan = &checkWlan;
  }
  WizardContext(const WizardContext&) = delete;
  WizardContext& operator=(const WizardContext&) = delete;
};

// One long exchange of a page off the interface thread. Starting again
// cancels and joins the one before, so two never share a page's objects;
// the result reaches the page as kMsgWorkerDone with the worker's answer.
class PageWorker {
 public:
  ~PageWorker() { Stop(); }
  void Start(HWND page, std::function<WPARAM(const std::atomic<bool>& cancel)> work);
  void Stop();
  bool Running() const { return m_running.load(); }

 private:
  std::thread m_thread;
  std::atomic<bool> m_cancel{false}, m_running{false};
};

// The installer hand-over at the end of a run: only with EXECUTE_INSTALLER,
// a flow run and no /nocd, the settings' INSTALLER_COMMAND with its
// placeholders filled (`installerLanguage`: string 210 of the tool's
// language) is started. Whether it was.
bool RunInstallerCommandIfWanted(WizardContext& context, const std::u16string& installerLanguage);

class CWizardDlg;

class CTemplateDlg : public UXStyle::CUXDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CTemplateDlg(UINT templateId, CWizardDlg* frame, WizardContext* context);
  ~CTemplateDlg() override;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void OnOK() override {}
  void OnCancel() override;

  // Called by the frame each time the page comes up.
  virtual void OnShown() {}
  UINT TemplateId() const { return m_templateId; }
  int FollowFrame() const { return m_followFrame; }
  void Dim(int on);

  // A string of the tool in the page's language (English where the
  // language has none).
  std::u16string Text(UINT id) const;
  void SetItemText(UINT control, UINT stringId);
  void ShowItem(UINT control, bool show);
  // The skinned radio buttons and check boxes keep their own state.
  bool Checked(UINT control) const;
  void SetChecked(UINT control, bool on);
  int ShowMessage(UINT detail, UINT message, int kind, int height);
  // The control's scroll bars drawn by the skin (bitmap 2089); the frame
  // that draws them takes the control's place and id and goes with it.
  // Without the bitmap the frame hides the control's own bars and draws
  // none: the control scrolls by the wheel and the keys only.
  bool SkinScrollBars(UINT control, bool withBitmap = true);
  // A help tip on a control: a balloon of the page whose markup is the
  // title and the text of the string table, wrapped at `width` pixels.
  // The page owns the tip and hands it the messages it must follow.
  bool ShowHelpTip(UINT control, UINT text, UINT title, int width);
  // A help tip of a markup text of the page's own.
  bool AddHelpTip(UINT control, const std::u16string& markup, int width, int direction);
  UXStyle::CUXToolTip* HelpTipOf(UINT control) const;
  static std::u16string HelpTipMarkup(const std::u16string& title, const std::u16string& text);
  // The skinned object bound to a control of the template.
  template <class T>
  T* Item(UINT id) const {
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : dynamic_cast<T*>(it->second.get());
  }
  UXStyle::CUXStaticText* Label(UINT id) const { return Item<UXStyle::CUXStaticText>(id); }
  CWizardDlg* Frame() const { return m_frame; }
  WizardContext& Ctx() const { return *m_context; }

 protected:
  // The page's own start, after the base has bound and placed its controls.
  virtual void Init() {}
  // A page's own class for a template control; null takes the skinned
  // class of the control's kind.
  virtual std::unique_ptr<CWnd> MakeControl(UINT id) { (void)id; return nullptr; }
  // The page's own buttons; Back goes back in the history (the cancel
  // question when it is empty).
  virtual void OnNext() {}
  virtual void OnBack();
  // Other commands of the page's controls (and hyperlinks, code 0xFFFF).
  virtual void OnControl(UINT id, UINT code) { (void)id, (void)code; }
  virtual void OnWorkerDone(WPARAM result) { (void)result; }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The next page by the settings' functions after a printer was chosen.
  int PageAfterPrinter() const;

  UINT m_templateId;
  CWizardDlg* m_frame;
  WizardContext* m_context;
  int m_followFrame = 0;
  PageWorker m_worker;

 private:
  void BindControls();
  std::map<UINT, std::unique_ptr<CWnd>> m_items;
  std::map<UINT, std::unique_ptr<UXStyle::CUXToolTip>> m_tips;
  CBitmap m_scrollSkin;  // the skinned scroll bars' bitmap, the page's own
};

class CWizardDlg : public UXStyle::CUXDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CWizardDlg(WizardContext* context);
  ~CWizardDlg() override;

  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override;

  // The previous page, or -1 (nothing changed) for an index outside the
  // table or a template missing in the language.
  int ShowPage(int index);
  int Back();
  int BackTo(int index);
  void EndWizard();
  bool Ended() const { return m_ended; }
  int TestFirstVisit(int index, int clear);
  void SetAllFirstVisit() { m_firstVisit = (1u << kPageCount) - 1; }
  // The printer is asked whether it takes settings now; 0 cancelled.
  int CheckPrinterBeforeSend();
  // The settings check and the send, each run off the interface thread
  // while the window goes on answering.
  bool CheckSetupOffUiThread(int32_t* state);
  bool SendSettingsOffUiThread();
  int SendWithRetry();
  // The first page and the USB route by function.
  int UsbRoute();
  // With the one USB printer found selected: the next page by function.
  int PageForOneUsbPrinter();
  CTemplateDlg* GetCurrentPage() const;
  CTemplateDlg* PageAt(int index) const;
  int CurrentIndex() const { return m_current; }
  const std::vector<int>& History() const { return m_history; }
  void SetCurrent(int index) { m_current = index; }
  void SetLanguage(LANGID language) { m_language = language; }
  LANGID Language() const { return m_language; }
  // The control the current page's focus goes back to after a question,
  // an activation or a restore; the pages name it on a click or Tab.
  void SetFocusControl(UINT id) { m_focusControl = id; }
  UINT FocusControl() const { return m_focusControl; }
  // Puts the focus on that control of the shown current page; false when the
  // page has no such control to take it, and the focus stays where it is.
  bool RefocusControl();
  bool Minimised() const { return m_minimised; }
  // A list page takes its focus back on its next key or mouse message, not
  // on the activation itself; true once, when that is due.
  bool TakeRestoreFocusPending();

  // Shared with the page workers.
  std::mutex lock;
  std::atomic<int> cancelled{0}, questionOpen{0};
  int confirmCancel = 1;
  int welcomeChoice = 1;
  int sentFlag = 0;
  int searchOnShow = 1;
  // Set by the buttons that leave a page: the page that comes up places its
  // focus once and names the control with SetFocusControl.
  int focusRequest = 1;
  std::u16string errorText, wirelessErrorText;

 protected:
  afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
  afx_msg void OnDestroy();
  afx_msg LRESULT OnShowWelcome(WPARAM, LPARAM);
  afx_msg LRESULT OnPeerExit(WPARAM, LPARAM);
  afx_msg void OnMove(int x, int y);
  afx_msg LRESULT OnEndSession(WPARAM ending, LPARAM);
  afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimised);
  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg void OnMinimiseCaption();

 private:
  bool Present(int index);
  void Place(CTemplateDlg* page);
  WizardContext* m_context;
  std::vector<std::unique_ptr<CTemplateDlg>> m_pages;
  std::vector<int> m_history;
  int m_current = -1;
  unsigned m_firstVisit = 0;
  LANGID m_language = 1033;
  UINT m_focusControl = 0;
  bool m_minimised = false;
  int m_restoreFocusPage = -1;  // the list page whose focus is due back
  bool m_presenting = false;
  bool m_ended = false;
  std::u16string m_savedTitle;
};

// The wizard's first page by the start's choices; -1 for none.
int GetFirstPage(CWizardDlg& frame, WizardContext& context);
// Runs the wizard modally from its first page; false when it was not made.
bool RunWizardModal(WizardContext& context);

// The pages, in their table order.
std::unique_ptr<CTemplateDlg> MakePage(int index, CWizardDlg* frame, WizardContext* context);

}  // namespace qvactool
