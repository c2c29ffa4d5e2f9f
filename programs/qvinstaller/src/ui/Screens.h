// The installer's screens and its dialogs over them.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "ImageButtonEx.h"
#include "InstallerSettings.h"
#include "TemplateDlg.h"
#include "UXButton.h"
#include "UXEdit.h"
#include "UXProgress.h"
#include "UXRadio.h"
#include "UXRichEdit.h"
#include "UXSkinScroll.h"
#include "UXStatic.h"
#include "installer_ids.h"

namespace qvinst {

// Screen 13: the picture for two seconds.
class CSplashDlg : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CSplashDlg() : CDialog(IDD_SPLASH, nullptr) {}
  BOOL OnInitDialog() override;

 protected:
  afx_msg void OnTimer(UINT_PTR id);
};

// Screen 14: the countdown to the one-click search.
class CTopScreenDlg : public CMinimisingScreen {
  DECLARE_MESSAGE_MAP()
 public:
  CTopScreenDlg();
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnBeforeExitQuestion() override { m_bPaused = true; }
  void OnExitAnswer(int result) override;

  int m_nTotal = 30;
  int m_nRemaining = 30;
  int m_nStep = 0;
  int m_nResumedPos = 0;
  bool m_bPaused = false;

 protected:
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnNext();
  afx_msg void OnMainMenu();
  afx_msg void OnNotice();
  afx_msg void OnLicence();
  afx_msg LRESULT OnLinkKey(WPARAM id, LPARAM);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  void OpenDocumentDialog(bool licence);
  void ShowCountdown();
  UXStyle::CUXStaticText m_title, m_notice, m_notice2, m_countdown;
  UXStyle::CUXProgressBar m_bar;
  UXStyle::CUXButton m_mainMenu, m_next;
  UXStyle::CUXHyperLink m_noticeLink, m_licenceLink;
  std::u16string m_seconds;
};

// The environmental notice with the Lot4 choice, or the licence alone.
class CLot4Setting : public CMinimisingScreen {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CLot4Setting(CWnd* parent = nullptr);
  void SetLot4Mode(int mode) { m_bLot4Mode = mode; }
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnCancel() override { ConfirmExit(); }
  void ConfirmExit() override;
  std::u16string GetEnvironmentalNoticePath() const;
  std::u16string GetLicensePath() const;

 protected:
  afx_msg void OnOkButton();
  afx_msg void OnMove(int x, int y);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  // The settings' document of the UI language in the installer's folder
  // (else their document of every language), whether it is there or not.
  std::u16string WantedDocument(const DocumentPaths& paths) const;
  // That document when it is there; empty when not.
  std::u16string DocumentPath(const DocumentPaths& paths) const;
  UXStyle::CUXStaticText m_title, m_subtitle;
  UXStyle::CUXCheckBox m_lot4;
  UXStyle::CUXButton m_ok;
  UXStyle::CUXRichEdit m_document;
  int m_bLot4Mode = 1;
  int m_bMoveParent = 0;
};

// Screen 1: the main menu.
class CSelectLanguageDlg : public CMinimisingScreen {
  DECLARE_MESSAGE_MAP()
 public:
  CSelectLanguageDlg();
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  // Made modeless and hidden for the configuration tool; its own loop runs
  // until the tool shows it again or ends the installer. False when it
  // could not be made.
  bool RunHidden();

 protected:
  afx_msg void OnSetup();
  afx_msg void OnConnect();
  afx_msg void OnChange();
  afx_msg void OnLink(UINT id);
  afx_msg LRESULT OnLinkKey(WPARAM id, LPARAM);
  afx_msg LRESULT OnStaticClicked(WPARAM, LPARAM point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLanguageChange();
  afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimised);
  afx_msg LRESULT OnShowTopScreenHere(WPARAM show, LPARAM back);
  afx_msg LRESULT OnOverlay(WPARAM, LPARAM) { return 0; }
  void FillLanguages();
  void ApplySelection();
  void SetTexts();
  void OpenGuide(UINT id);
  bool PictureArea(CPoint screen);
  UXStyle::CUXStaticText m_title, m_newPrinter, m_existing, m_support;
  UXStyle::CUXHyperLink m_guide, m_trouble, m_features, m_video, m_notice;
  CImageButtonEx m_setup, m_connect, m_change;
  CComboBox m_languages;
  std::u16string m_strNotice;
  bool m_bHiddenStart = false;
};

// Screen 2: the connection method.
class CSelectConnectionDlg : public CMinimisingScreen {
  DECLARE_MESSAGE_MAP()
 public:
  CSelectConnectionDlg();
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

 protected:
  afx_msg void OnEthernet();
  afx_msg void OnUsb();
  afx_msg void OnWireless();
  afx_msg void OnBack();
  afx_msg void OnCancelButton() { ConfirmExit(); }
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  UXStyle::CUXStaticText m_title, m_subtitle, m_hint1, m_hint2;
  CImageButtonEx m_ethernet, m_usb, m_wireless;
  UXStyle::CUXButtonImage m_back;
};

// Screen 3: the network cable.
class CConnectToNetwork : public CMinimisingScreen {
  DECLARE_MESSAGE_MAP()
 public:
  CConnectToNetwork();
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

 protected:
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnBack();
  afx_msg void OnNext();
  afx_msg void OnCancelButton() { ConfirmExit(); }
  afx_msg void OnAdvanced();
  UXStyle::CUXButton m_next, m_advanced;
  UXStyle::CUXStaticText m_title, m_subtitle, m_hint;
  UXStyle::CUXButtonImage m_back;
};

// Screen 4: the printer search in up to three stages.
class CSearchPrinterDlg : public CTemplateDlg {
  DECLARE_MESSAGE_MAP()
 public:
  CSearchPrinterDlg();
  ~CSearchPrinterDlg() override;
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnBeforeExitQuestion() override { m_bPaused = true; }
  void OnExitAnswer(int result) override;

  int m_nTimeOut = 120;
  int m_nRetry = 0;
  bool m_bPaused = false;
  bool m_bWirelessFound = false, m_bEthernetFound = false, m_bUsbFound = false;

 protected:
  afx_msg LRESULT OnSearchKind(WPARAM kind, LPARAM);
  afx_msg LRESULT OnWcnResult(WPARAM result, LPARAM);
  afx_msg LRESULT OnEthernetResult(WPARAM found, LPARAM);
  afx_msg LRESULT OnUsbResult(WPARAM count, LPARAM);
  afx_msg LRESULT OnStart(WPARAM, LPARAM);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnBack();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimised);
  void StartUsbPoll();
  void StopUsbPoll();
  static DWORD WINAPI UsbPollThread(LPVOID screen);
  UXStyle::CUXStaticText m_title, m_subtitle;
  UXStyle::CUXProgressBar m_bar;
  UXStyle::CUXButtonImage m_back;
  HANDLE m_hUsbThread = nullptr;
  HANDLE m_hUsbStop = nullptr;
};

class CPrinterFoundConnectDlg;

// Screen 5: the printer's network found; its name and Install.
class CPrinterFoundDlg : public CMinimisingScreen {
  DECLARE_MESSAGE_MAP()
 public:
  CPrinterFoundDlg();
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnExitAnswer(int result) override;

  // The name's check: 0 valid, 1 invalid, 2 already used.
  static int CheckName(const std::u16string& name, std::u16string* trimmed);

  CString m_strPrinterName;
  std::u16string m_strSSID;
  bool m_bConnecting = false;
  bool m_bConnectSucceeded = true;
  CPrinterFoundConnectDlg* m_pConnectDlg = nullptr;

 protected:
  afx_msg void OnInstall();
  afx_msg void OnCancelButton();
  afx_msg void OnClose();
  afx_msg void OnMainMenu();
  afx_msg void OnBack();
  afx_msg LRESULT OnLinkClick(WPARAM id, LPARAM);
  afx_msg LRESULT OnWcnResult(WPARAM result, LPARAM);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  void HandToTool(LPARAM welcomePage);
  UXStyle::CUXStaticText m_title, m_subtitle, m_network, m_connectTo2, m_nameHint, m_device;
  UXStyle::CUXHyperLink m_otherAccessPoint;
  UXStyle::CUXEditBox m_name;
  UXStyle::CUXButton m_install, m_mainMenu;
  UXStyle::CUXButtonImage m_back;
};

// The connect progress over screen 5: the worker's result, then 60 s.
class CPrinterFoundConnectDlg : public CTemplateDlg {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CPrinterFoundConnectDlg(CWnd* parent);
  ~CPrinterFoundConnectDlg() override;
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void RestorePosition() override { CenterWindow(m_pParent); }
  void SavePosition() override {}
  void OnBeforeExitQuestion() override { m_bPaused = true; }
  void OnExitAnswer(int result) override;

  std::atomic<bool> m_bResultArrived{false};
  bool m_bCancelled = false;
  bool m_bPaused = false;
  int m_nTimeOut = 120;

 protected:
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg LRESULT OnWaitTick(WPARAM, LPARAM);
  afx_msg LRESULT OnWaitDone(WPARAM, LPARAM);
  afx_msg void OnCancelButton() { ConfirmExit(); }
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMove(int x, int y);
  static DWORD WINAPI WaitThread(LPVOID dialog);
  UXStyle::CUXStaticText m_title, m_subtitle;
  UXStyle::CUXProgressBar m_bar;
  HANDLE m_hWaitThread = nullptr;
  HANDLE m_hWaitStop = nullptr;
  bool m_bInitDone = false;
};

// Screen 6: found, but the set-up failed.
class CPrinterFoundSetupNGDlg : public CTemplateDlg {
  DECLARE_MESSAGE_MAP()
 public:
  CPrinterFoundSetupNGDlg();
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

 protected:
  afx_msg void OnAccessPoint();
  afx_msg void OnFinish();
  UXStyle::CUXStaticText m_title, m_subtitle, m_msg1, m_msg2, m_msg3;
  UXStyle::CUXButton m_accessPoint, m_finish;
};

// Screen 7: the push-button set-up.
class CConnectViaWPSDlg : public CMinimisingScreen {
  DECLARE_MESSAGE_MAP()
 public:
  CConnectViaWPSDlg();
  ~CConnectViaWPSDlg() override;
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The click-here sentence with the label as its link run: the text with
  // ';' between the runs, and whether the label starts it.
  static std::u16string SplitClickHere(std::u16string sentence, std::u16string label, bool* labelFirst);

 protected:
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg void OnBack();
  afx_msg void OnNext();
  afx_msg void OnCancelButton() { ConfirmExit(); }
  afx_msg void OnManual();
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  void MakeClickHere();
  UXStyle::CUXButton m_next;
  UXStyle::CUXStaticText m_title, m_subtitle, m_hintTitle1, m_hintTitle2, m_hint1, m_hint2;
  std::unique_ptr<UXStyle::CUXStaticText> m_pClickHere;
  UXStyle::CUXHyperLink m_manual;
  UXStyle::CUXButtonImage m_back;
};

// Screen 8: how to check the printer joined.
class CWirelessConnectionDlg : public CMinimisingScreen {
  DECLARE_MESSAGE_MAP()
 public:
  CWirelessConnectionDlg();
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

 protected:
  afx_msg void OnNext();
  afx_msg void OnManual();
  afx_msg void OnBack();
  afx_msg void OnCancelButton() { ConfirmExit(); }
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  UXStyle::CUXStaticText m_title, m_subtitle, m_text;
  UXStyle::CUXButton m_manual, m_next;
  UXStyle::CUXButtonImage m_back;
};

// Screen 9: the licence agreement.
class CConfirmEulaDlg : public CTemplateDlg {
  DECLARE_MESSAGE_MAP()
 public:
  CConfirmEulaDlg();
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  // The stream-in format of a licence name: plain UTF-16 text for "txt",
  // RTF for "rtf", 0 for anything else.
  static int LicenceFormat(const std::u16string& name);

  std::u16string m_strLicensePath;
  bool m_bLicenceShown = false;

 protected:
  afx_msg void OnAccept();
  afx_msg void OnDecline();
  afx_msg void OnBack();
  afx_msg void OnNext();
  void SwitchDefault(int from, int to);
  bool LoadLicence();
  CRichEditCtrl m_ctlLicense;
};

// The USB cable screens' common part: a watch counts the model's USB
// printers and tells the screen when the count changes.
class CConnectTemplateDlg : public CTemplateDlg {
  DECLARE_MESSAGE_MAP()
 public:
  CConnectTemplateDlg(UINT templateId, CWnd* parent);
  ~CConnectTemplateDlg() override;
  BOOL OnInitDialog() override;
  void OnBeforeExitQuestion() override;
  void OnExitAnswer(int result) override;
  // Enter ends neither screen.
  void OnOK() override {}

  int m_nPrevScreen = 12;

 protected:
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg LRESULT OnCount(WPARAM count, LPARAM);
  afx_msg void OnBack();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  void StartWatch();
  void StopWatch();
  void EndScreen() { CTemplateDlg::OnOK(); }
  static DWORD WINAPI UsbWatchThread(LPVOID screen);
  HANDLE m_hWatchThread = nullptr;
  HANDLE m_hWatchStop = nullptr;
  HANDLE m_hWatchGo = nullptr;  // cleared while the exit question pauses it
  std::unique_ptr<class CSendingCommandDlg> m_pSendingDlg;
  UXStyle::CUXStaticText m_title, m_subtitle, m_hint;
  UXStyle::CUXButton m_backButton;
};

// Screen 10: connect the USB cable.
class CConnectDlg : public CConnectTemplateDlg {
 public:
  CConnectDlg();
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
};

// Screen 11: the cable to one printer only.
class CDisconnectDlg : public CConnectTemplateDlg {
 public:
  CDisconnectDlg();
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
};

// The please-wait page while the printer takes the commands it was sent.
class CSendingCommandDlg : public CTemplateDlg {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CSendingCommandDlg(CWnd* parent);
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void RestorePosition() override { CenterWindow(m_pParent); }
  void OnBeforeExitQuestion() override { m_bPaused = true; }
  void OnExitAnswer(int result) override;
  bool m_bPaused = false;

 protected:
  afx_msg void OnTimer(UINT_PTR id);
  UXStyle::CUXStaticText m_title, m_wait;
  UXStyle::CUXProgressBar m_bar;
};

// Screen 12: the printer's Wi-Fi icon.
class CConfirmWifiStatusDlg : public CMinimisingScreen {
  DECLARE_MESSAGE_MAP()
 public:
  CConfirmWifiStatusDlg();
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

 protected:
  afx_msg void OnNext();
  afx_msg void OnBack();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  UXStyle::CUXStaticText m_title, m_subtitle, m_hint;
  UXStyle::CUXButton m_next;
  UXStyle::CUXButtonImage m_back;
};

}  // namespace qvinst
