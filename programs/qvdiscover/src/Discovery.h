// The discovery library's windows: the user-interface thread and its hidden
// frame, the main dialog with its page history, the four pages, the lists
// and their cell editors, the wait dialog and the subnet dialog.
#pragma once

#include <windows.h>

#include "qvplat/text.h"
#include "win/wincrypt.h"  // SecureZeroMemory

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PageIds.h"
#include "PrinterListModel.h"
#include "UXControls.h"
#include "akframe.h"
#include "akthread.h"

namespace qvdui {

using qvdisc::CPrinterListModel;
using qvinst::DiscoveredPrinterInfo;
using qvinst::LogicalPrinterInfo;

// The model's texts are in the system's code page.
inline std::string Ansi(const CString& text) { return qvplat::ToAnsi(text.GetString()); }
inline CString FromAnsi(const std::string& text) { return CString(qvplat::FromAnsi(text).c_str()); }

// Thread messages of CDiscovery.
inline constexpr UINT kThreadNext = 1025;
inline constexpr UINT kThreadBackFromFirst = 1026;
inline constexpr UINT kThreadCancel = 1027;
inline constexpr UINT kThreadEnd = 1029;
inline constexpr UINT kThreadEnable = 1030;
inline constexpr UINT kThreadRefreshPage = 1124;

// The frame's message that runs an export's work on the thread (wParam: a
// token the exports look up; no pointer crosses).
inline constexpr UINT kRunOnThread = WM_APP + 0x3F0;
LRESULT RunQueuedWork(WPARAM token);

// Messages of the pages.
inline constexpr UINT kPageSelectOrPnp = 1025;   // list and USB pages: a plug-and-play change; settings: a printer picked
inline constexpr UINT kPageSearch = 1026;        // list page: a new search
inline constexpr UINT kPagePnpBox = 1034;        // the "PnP" message box
inline constexpr UINT kPageTextBox = 1035;       // settings page: a message box of text wParam (an id of the library's texts)

enum UiThreadResult : int { kResultReady = -100, kResultNext = 1, kResultBack = 12, kResultCancel = 2, kResultEnded = -200 };

enum PageIndex : int { kPageList = 0, kPageAdd = 1, kPageSettings = 2, kPageUsb = 3, kPageCount = 4 };

class CDiscovery;
class CDiscoveryDialog;

// The texts of the library in a language (the neutral ones where it has none).
CString LangString(LANGID language, UINT id);
// The module's own file's folder, with its backslash.
std::u16string ModuleFolder();

// ---- The page base

class CDiscoveryPage : public qvdctl::CUXBaseDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CDiscoveryPage(UINT templateId);
  ~CDiscoveryPage() override;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override {}
  void OnCancel() override;
  // What the main dialog asks of the current page before it cancels.
  virtual void OnCancelRequest() {}

  void ShowControl(int id, BOOL on);
  void AddComboItem(UINT stringId, DWORD_PTR value, CComboBox* combo);
  void SetItemString(int id, UINT stringId);
  CString LoadPageString(UINT stringId) const { return LangString(m_language, stringId); }
  void SetSideImage(const CString& path);
  void LayoutBanner();
  void LayoutCommon();
  // The title's font made smaller, where needed, for its text to fit one line.
  void FitTitle();
  void TrackFocus();
  // The library's message box over the dimmed main dialog and page: an
  // empty title, the text, button kind `kind` (0: one OK button of text 112).
  int ShowPageMessage(const CString& text, int kind = 0, const qvdctl::MessageBoxCaptions* captions = nullptr);
  int ShowPageMessage(UINT textId) { return ShowPageMessage(LoadPageString(textId)); }
  // Focus to the edit with all its text selected and in view.
  void FocusEdit(int id);

  BOOL IsAttached() const { return m_attached; }
  int FocusedId() const { return m_focusedId; }
  CDiscoveryDialog* Owner() const { return m_owner; }
  LANGID Language() const { return m_language; }
  CPrinterListModel& Model() const;

 protected:
  afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  void PostToThread(UINT message);
  // Back on a page: the earlier page, or the thread's message when there is none.
  void GoBackOrPost();

  qvdctl::CUXLabel m_title, m_dialogText, m_flow;
  qvdctl::CUXButtonImageEx m_back;
  qvdctl::CUXPushButton m_next;
  CBrush m_white;
  CFont m_boldFont, m_titleFont, m_flowFont, m_textFont;
  CDiscoveryDialog* m_owner = nullptr;
  LANGID m_language = 0;
  BOOL m_attached = FALSE;
  int m_focusedId = 0;
  BOOL m_trackArmed = FALSE;
  BOOL m_focusRecorded = FALSE;
};

// ---- Lists

// The skinned list that maps clicks to cells and keeps check states as
// state images 1 (unchecked) and 2 (checked).
class CCheckListCtrl : public qvdctl::CUXListCtrl {
 public:
  virtual void OnCellClick(int, int) {}
  // The cell under the current message's pointer, then OnCellClick.
  void HandleClick();
  int ColumnHitTest(int x) const;
  CRect CellRect(int row, int column) const;
  BOOL SetRowCheck(int row, BOOL on);
  BOOL IsRowChecked(int row) const;
};

class CCellEdit : public CEdit {
  DECLARE_MESSAGE_MAP()
 public:
  CCellEdit(int row, int column, const CString& text, LANGID language);
  virtual BOOL IsValid() { return TRUE; }
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void PostNcDestroy() override { delete this; }
  BOOL CreateOver(CListCtrl* list, const CRect& cell, int limit);

  CString m_text;
  CString m_invalidText;

 protected:
  afx_msg void OnKillFocus(CWnd* pNewWnd);
  afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  CString m_initial;
  BOOL m_cancelled = FALSE;
  BOOL m_ending = FALSE;
  int m_row, m_column;
  LANGID m_language;
};

class CPortNameCellEdit : public CCellEdit {
 public:
  using CCellEdit::CCellEdit;
  BOOL IsValid() override;
};

class CIPAddressEdit : public CCellEdit {
 public:
  using CCellEdit::CCellEdit;
  BOOL IsValid() override;
};

class CFoundPrinterList : public CCheckListCtrl {
  DECLARE_MESSAGE_MAP()
 public:
  void SetModel(CPrinterListModel* model, LANGID language) { m_model = model, m_language = language; }
  // The rows of the model's found printers.
  void FillRows();
  int CountSelected() const;
  void Store();
  void OnCellClick(int row, int column) override;

 private:
  CPrinterListModel* m_model = nullptr;
  LANGID m_language = 0;
};

class CQueueListCtrl : public CCheckListCtrl {
  DECLARE_MESSAGE_MAP()
 public:
  void SetListModel(CPrinterListModel* model) { m_model = model; }
  void SetOwnerWindow(CWnd* owner) { m_ownerWindow = owner; }
  int Fill();
  void OnCellClick(int row, int column) override;

 protected:
  afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  CPrinterListModel* m_model = nullptr;
  CWnd* m_ownerWindow = nullptr;
  std::vector<size_t> m_rowQueues;  // each row's index in the queue list
};

class CSubnetGatewayDialog : public CDialog {
 public:
  explicit CSubnetGatewayDialog(CWnd* parent, LANGID language);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;

  CString m_gateway, m_subnet;
  LANGID m_language;
  // The addresses typed for the printers: the gateway must lie inside the
  // subnet of each.
  std::vector<std::string> m_addresses;
};

// ---- The wait dialog

class CSearchWaitDialog : public qvdctl::CUXWaittingBar {
  DECLARE_MESSAGE_MAP()
 public:
  CSearchWaitDialog(CDiscoveryPage* owner, const CString& text);
  ~CSearchWaitDialog() override;
  // Runs the work on a worker thread while the dialog shows; the worker
  // ends the dialog. The worker is joined before this returns.
  void Run(std::function<void()> work);
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void WaitForWorker();

 private:
  [[maybe_unused]] CDiscoveryPage* m_ownerPage;
  std::function<void()> m_work;
  std::thread m_worker;
};

// ---- The pages

class CPrinterListPage : public CDiscoveryPage {
  DECLARE_MESSAGE_MAP()
 public:
  CPrinterListPage() : CDiscoveryPage(IDD_PAGE_LIST) {}
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnCancelRequest() override { StopCountdown(); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  CFoundPrinterList& List() { return m_list; }
  int CountdownValue() const { return m_count; }

 protected:
  afx_msg void OnRefresh();
  afx_msg void OnListClick(NMHDR*, LRESULT*);
  afx_msg void OnListChanged(NMHDR*, LRESULT*);
  afx_msg void OnNext();
  afx_msg void OnBack();
  afx_msg void OnMainMenu();
  afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg LRESULT OnSearch(WPARAM, LPARAM);
  afx_msg LRESULT OnPnpChange(WPARAM, LPARAM);
  afx_msg LRESULT OnPnpBox(WPARAM, LPARAM);
  void RunSearch(uint32_t flags);
  void StopCountdown();
  void Tick();
  void AddByPort();

  CFoundPrinterList m_list;
  qvdctl::CUXButtonImageEx m_refresh;
  qvdctl::CUXLabel m_link;
  qvdctl::CUXCheckButton m_server;
  qvdctl::CUXPushButton m_mainMenu;
  qvdctl::CUXLabel m_countdown;
  int m_count = 30;
  BOOL m_searchWhenShown = TRUE;
  BOOL m_countdownRunning = FALSE;
};

class CAddPrinterPortPage : public CDiscoveryPage {
  DECLARE_MESSAGE_MAP()
 public:
  CAddPrinterPortPage() : CDiscoveryPage(IDD_PAGE_ADD) {}
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual void GetOptionFlags(uint32_t* flags) { *flags = 1; }
  virtual void ResetInputs();
  // 1 for valid input; every refusal is a message box naming the field.
  int ValidatePortInput();

  CString m_address, m_portName;
  int m_addressKind = 0;

 protected:
  afx_msg void OnBack();
  afx_msg void OnBrowse();
  afx_msg void OnNext();
  afx_msg void OnPortType();
  afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
  void ApplyPortType();
  int SelectedPortType() const;
  bool IsAddressLiteral(CString* text) const;

  qvdctl::CUXLabel m_portTypeLabel, m_portNameLabel, m_addressLabel, m_configLabel;
  qvdctl::CUXComboBox m_portType, m_parallel;
  qvdctl::CUXEditField m_portNameEdit, m_addressEdit;
  qvdctl::CUXLinkLabel m_browse;
  qvdctl::CUXCheckButton m_tray;
};

class CAddPrinterPage : public CAddPrinterPortPage {
 public:
  BOOL OnInitDialog() override;
  void GetOptionFlags(uint32_t* flags) override;
  void ResetInputs() override;
};

class CPrinterSettingsPage : public CDiscoveryPage {
  DECLARE_MESSAGE_MAP()
 public:
  CPrinterSettingsPage() : CDiscoveryPage(IDD_PAGE_SETTINGS) {}
  ~CPrinterSettingsPage() override { WipePassword(); }
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL ValidatePrinterSettings();
  BOOL ApplyPrinterSettings();
  void LoadPrinter(int index);
  int CurrentRecord() const { return m_record; }

 protected:
  afx_msg void OnListClick(NMHDR*, LRESULT*);
  afx_msg void OnNext();
  afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
  afx_msg void OnBack();
  afx_msg void OnShare();
  afx_msg void OnApply();
  afx_msg void OnMode();
  afx_msg void OnAdvanced();
  afx_msg LRESULT OnSelectPrinter(WPARAM, LPARAM);
  afx_msg LRESULT OnTextBox(WPARAM, LPARAM);
  void SelectPrinter(int record, int row);
  void ApplyShare();
  void ApplyMode();
  void ApplyAdvanced();
  void HideShareForSource();
  int ModeValue() const;
  int FaxIndex() const { return m_record + (m_psAvailable ? 2 : 1); }
  void ReadTexts();
  void WriteTexts();

  CQueueListCtrl m_list;
  qvdctl::CUXComboBox m_mode;
  qvdctl::CUXCheckButton m_default, m_ps, m_fax, m_advanced, m_share;
  qvdctl::CUXLabel m_nameLabel, m_shareLabel, m_modeLabel, m_passwordLabel, m_printerLabel;
  qvdctl::CUXEditField m_nameEdit, m_shareEdit, m_passwordEdit;
  // The page's copy of the typed password, wiped once the page is hidden
  // (the records keep it until the vectors are wiped).
  void WipePassword();
  CString m_printerName, m_shareName, m_password;
  int m_record = 0, m_row = 0;
  bool m_psAvailable = false, m_psShown = false, m_faxAvailable = false, m_faxShown = false, m_mono = false;
};

class CUsbInstallPage : public CDiscoveryPage {
  DECLARE_MESSAGE_MAP()
 public:
  CUsbInstallPage() : CDiscoveryPage(IDD_PAGE_USB) {}
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;

 protected:
  afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
  afx_msg void OnBack();
  afx_msg void OnNext();
  afx_msg void OnInstall();
  afx_msg LRESULT OnPnpChange(WPARAM, LPARAM);
  afx_msg LRESULT OnPnpBox(WPARAM, LPARAM);

  qvdctl::CUXLabel m_instructions;
  qvdctl::CUXPushButton m_install;
};

// ---- The main dialog

class CDiscoveryDialog : public qvdctl::CUXBaseDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CDiscoveryDialog();
  ~CDiscoveryDialog() override;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void OnOK() override {}
  void OnCancel() override { PostCancel(); }
  void CloseDialog() override;

  BOOL CreateFromTemplate(CWnd* parent);
  int SwitchTo(int index);
  int GoBack();
  void ResetPages();
  void RefreshPage();
  LRESULT SendToPage(UINT message, WPARAM wParam, LPARAM lParam);
  void SetLanguage(LANGID language) { m_language = language; }
  void SetCurrentPage(int index) { m_current = index; }
  void SetRememberedControl(int id) { m_remembered = id; }
  void PostNext() { Post(kThreadNext); }
  void PostBackFromFirst() { Post(kThreadBackFromFirst); }
  void PostCancel() { Post(kThreadCancel); }
  void PostEnd() { Post(kThreadEnd); }

  CPrinterListModel& Model() { return m_model; }
  CDiscoveryPage* Page(int index);
  int CurrentPage() const { return m_current; }
  LANGID Language() const { return m_language; }
  void GiveFocusBack();
  void SetThread(CDiscovery* thread) { m_thread = thread; }

  // What SetDiscoveryDlg and its kin store.
  int m_startPage = 0, m_kind = 0, m_searchFlags = 0, m_backAllowed = 1, m_launcher = 0, m_connectNetwork = 0;
  char m_supportDirectory[MAX_PATH] = {};
  CString m_supportDir;
  CString m_sideImage;
  BOOL m_activated = FALSE;
  BOOL m_settingsApplied = FALSE;
  int m_osCode = 0;

 protected:
  afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
  afx_msg void OnMove(int x, int y);
  afx_msg void OnActivate(UINT nState, CWnd* pOther, BOOL bMinimized);
  afx_msg void OnDestroy();
  afx_msg void OnClose() { CloseDialog(); }
  afx_msg void OnMinimize();
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  void Post(UINT message);
  bool CreatePage(int index);
  void PlaceAttached(CDiscoveryPage* page);

  CPrinterListModel m_model;
  CDiscovery* m_thread = nullptr;
  CPrinterListPage m_listPage;
  CAddPrinterPage m_addPage;
  CPrinterSettingsPage m_settingsPage;
  CUsbInstallPage m_usbPage;
  std::vector<CDiscoveryPage*> m_pages;
  std::vector<UINT> m_templates;
  int m_current = -1;
  std::vector<int> m_history;
  LANGID m_language = 0;
  int m_remembered = 0;
  BOOL m_restoreFocus = FALSE;
};

// ---- The thread and its frame

class CMainWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMainWnd)
  DECLARE_MESSAGE_MAP()
 public:
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  CDiscovery* m_thread = nullptr;
  BOOL m_closeAllowed = FALSE;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCTW cs);
  afx_msg void OnClose();
  afx_msg LRESULT OnRunOnThread(WPARAM token, LPARAM);
};

class CDiscovery : public CWinThread {
  DECLARE_DYNCREATE(CDiscovery)
  DECLARE_MESSAGE_MAP()
 public:
  BOOL InitInstance() override;
  int ExitInstance() override;

  std::atomic<int> m_result{0};
  CString m_info;
  std::string m_infoAnsi;
  CDiscoveryDialog* m_dialog = nullptr;
  CMainWnd* m_frame = nullptr;
  LANGID m_language = 0;
  // Set once the main dialog exists; the exports use it only then.
  std::atomic<bool> m_ready{false};

 protected:
  afx_msg void OnNextMessage(WPARAM, LPARAM) { m_result = kResultNext; }
  afx_msg void OnBackMessage(WPARAM, LPARAM) { m_result = kResultBack; }
  afx_msg void OnCancelMessage(WPARAM, LPARAM) { m_result = kResultCancel; }
  afx_msg void OnEndMessage(WPARAM, LPARAM);
  afx_msg void OnEnableMessage(WPARAM wParam, LPARAM);
  afx_msg void OnRefreshMessage(WPARAM, LPARAM);
};

}  // namespace qvdui
