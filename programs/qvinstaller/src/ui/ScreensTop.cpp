// The splash, the top screen with its countdown, and the notice and
// licence dialog its links open.
#include "ProgramLaunch.h"
#include "ScreenParts.h"
#include "Screens.h"
#include "UiTexts.h"

namespace qvinst {

namespace {

constexpr UINT_PTR kSplashTimer = 1;
constexpr UINT_PTR kCountdownTimer = 101;

}  // namespace

// ---- Splash

BEGIN_MESSAGE_MAP(CSplashDlg, CDialog)
  ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL CSplashDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowPos(nullptr, 0, 0, 604, 355, SWP_NOMOVE | SWP_NOZORDER);
  UpdateWindow();
  CenterWindow();
  SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetTimer(kSplashTimer, InstallerPace().Paced(2000));
  return TRUE;
}

void CSplashDlg::OnTimer(UINT_PTR id) {
  if (id != kSplashTimer) return;
  KillTimer(kSplashTimer);
  OnOK();
}

// ---- Top screen

BEGIN_MESSAGE_MAP(CTopScreenDlg, CMinimisingScreen)
  ON_WM_TIMER()
  ON_COMMAND(IDC_NEXT, OnNext)
  ON_COMMAND(1110, OnMainMenu)
  ON_COMMAND(1098, OnNotice)
  ON_COMMAND(7156, OnLicence)
  ON_MESSAGE(WM_LINK_KEY, OnLinkKey)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CTopScreenDlg::CTopScreenDlg() : CMinimisingScreen(IDD_TOP_SCREEN, nullptr) { m_bSysMinimise = false; }

void CTopScreenDlg::DoDataExchange(CDataExchange* pDX) {
  CMinimisingScreen::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TITLE, m_title);
  DDX_Control(pDX, 1113, m_notice);
  DDX_Control(pDX, 7161, m_notice2);
  DDX_Control(pDX, 1114, m_bar);
  DDX_Control(pDX, 1112, m_countdown);
  DDX_Control(pDX, 1110, m_mainMenu);
  DDX_Control(pDX, IDC_NEXT, m_next);
  DDX_Control(pDX, 1098, m_noticeLink);
  DDX_Control(pDX, 7156, m_licenceLink);
}

BOOL CTopScreenDlg::OnInitDialog() {
  if (m_pApp) m_pApp->m_bMainMenuFromTop = 0;
  CMinimisingScreen::OnInitDialog();
  m_nTotal = g_pSetting ? g_pSetting->TimeCountDown : 30;
  m_nStep = m_nTotal >= 1 ? 100 / m_nTotal : 0;
  m_nRemaining = m_nTotal;
  if (m_pApp && m_pApp->m_bResumeCountdown && m_pApp->m_nRemembered >= 0) {
    m_nRemaining = m_pApp->m_nRemembered;
    m_nResumedPos = (m_nTotal - m_nRemaining) * m_nStep;
    m_pApp->m_bResumeCountdown = 0;
  }
  ClearDisableUPnP();
  m_bar.SetRange32(0, 100);
  m_bar.SetStep(m_nStep);
  m_seconds = Text(u"IDS_TIME_COUNT_DOWN", 106);

  SetItemText(IDC_TITLE, u"IDS_TITLE_APP", 143);
  const std::u16string notice = Text(u"IDS_STATIC_TEXT_NOTICE", 101);
  if (!notice.empty()) {
    CString filled;
    filled.Format(notice.c_str(), m_nTotal);
    m_notice.SetText(FALSE, filled);
  }
  SetItemText(7161, u"IDS_STATIC_TEXT_NOTICE2", 102);
  SetItemText(1110, u"IDS_BTN_MAIN_MENU", 7157);
  SetItemText(IDC_NEXT, u"IDS_BTN_NEXT", 169);
  SetItemText(1098, u"IDS_LINK_ENVIRONMENTAL_INFOMATION_NOTICE", 216);
  SetItemText(7156, u"IDS_LINK_LICENSE_AGREEMENT", 105);
  m_title.SetFontSize(50, TRUE);
  m_title.SetTextColor(0xE9AC2A, TRUE);
  m_notice.SetFontSize(16, TRUE);
  m_notice.SetTextColor(0x878787, TRUE);
  m_notice2.SetFontSize(14, TRUE);
  m_notice2.SetTextColor(0xB1B1B1, TRUE);
  m_countdown.SetFontSize(14, TRUE);
  m_countdown.SetTextColor(0x878787, TRUE);
  m_noticeLink.SetFontSize(14);
  m_licenceLink.SetFontSize(14);
  m_mainMenu.SetTextFont(14, FALSE);
  m_mainMenu.SetColorScheme(0);
  m_next.SetTextFont(14, FALSE);
  m_next.SetColorScheme(1);
  Place(IDC_TITLE, 118, 67, 900, 80);
  Place(1113, 118, 180, 700, 80);
  Place(7161, 118, 200, 700, 80);
  Place(1114, 118, 310, 550, 20);
  Place(1112, 118, 335, 100, 30);
  Place(1110, 118, 450, 160, 40);
  Place(IDC_NEXT, 740, 450, 160, 40);
  Place(1098, 780, 400, 200, 40);
  Place(7156, 780, 370, 200, 30);
  // The first notice's box reaches over the second's lines: the second
  // lies on top so that both show.
  if (CWnd* second = GetDlgItem(7161)) second->SetWindowPos(&wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  SetTimer(kCountdownTimer, InstallerPace().Paced(1000));
  if (m_pApp && m_pApp->m_bBackFromLot4Setting == 1) {
    m_pApp->m_bBackFromLot4Setting = 0;
    m_bar.SetPos(m_nResumedPos);
    ShowCountdown();
  } else {
    m_bar.SetPos(0);
  }
  return TRUE;
}

void CTopScreenDlg::ShowCountdown() {
  CString text;
  if (m_nRemaining > 0) text.Format(u"%d %s", m_nRemaining, m_seconds.c_str());
  m_countdown.SetText(TRUE, text);
}

void CTopScreenDlg::OnTimer(UINT_PTR id) {
  if (id != kCountdownTimer || m_bPaused) return;
  const int position = m_bar.GetPos();
  if (m_nRemaining < 1) {
    InstallerPace().PacedSleep(500);
    KillTimer(kCountdownTimer);
    OnNext();
    return;
  }
  if (position < 100 - m_nStep) m_bar.StepIt();
  else m_bar.SetPos(100);
  --m_nRemaining;
  if (m_nRemaining == 0) m_bar.SetPos(100);
  ShowCountdown();
  if (m_pApp) m_pApp->m_nRemembered = m_nRemaining;
}

void CTopScreenDlg::OnExitAnswer(int result) {
  m_bPaused = false;
  if (result == IDCANCEL) KillTimer(kCountdownTimer);
  CMinimisingScreen::OnExitAnswer(result);
}

void CTopScreenDlg::OnNext() {
  KillTimer(kCountdownTimer);
  if (m_pApp) m_pApp->m_bOneClickSearch = 1;
  m_nNextScreen = SCR_SEARCH_PRINTER;
  CTemplateDlg::OnOK();
}

void CTopScreenDlg::OnMainMenu() {
  KillTimer(kCountdownTimer);
  if (m_pApp) m_pApp->m_bMainMenuFromTop = 1;
  m_nNextScreen = SCR_MAIN_MENU;
  CTemplateDlg::OnOK();
  if (m_pApp) m_pApp->m_bOneClickSearch = 0;
}

void CTopScreenDlg::OpenDocumentDialog(bool licence) {
  KillTimer(kCountdownTimer);
  if (m_pApp) m_pApp->m_bResumeCountdown = 1;
  CLot4Setting dialog(this);
  if (licence) dialog.SetLot4Mode(0);
  dialog.DoModal();
  m_nNextScreen = dialog.m_nNextScreen;
  CTemplateDlg::OnOK();
}

void CTopScreenDlg::OnNotice() { OpenDocumentDialog(false); }
void CTopScreenDlg::OnLicence() { OpenDocumentDialog(true); }

LRESULT CTopScreenDlg::OnLinkKey(WPARAM id, LPARAM) {
  if (id == 1098) OnNotice();
  else if (id == 7156) OnLicence();
  return 0;
}

void CTopScreenDlg::OnLButtonDown(UINT, CPoint point) { Drag(this, point); }

// ---- The notice and licence dialog

BEGIN_MESSAGE_MAP(CLot4Setting, CMinimisingScreen)
  ON_COMMAND(1104, OnOkButton)
  ON_WM_MOVE()
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CLot4Setting::CLot4Setting(CWnd* parent) : CMinimisingScreen(IDD_LOT4_SETTING, parent) {}

void CLot4Setting::DoDataExchange(CDataExchange* pDX) {
  CMinimisingScreen::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TITLE, m_title);
  DDX_Control(pDX, 1103, m_subtitle);
  DDX_Control(pDX, 1098, m_lot4);
  DDX_Control(pDX, 1104, m_ok);
  DDX_Control(pDX, 1097, m_document);
}

std::u16string CLot4Setting::WantedDocument(const DocumentPaths& paths) const {
  if (!m_pApp || paths.empty()) return {};
  // The language's own document, else the one of every language; no
  // other language's stands in.
  auto first = [&paths](LANGID language) {
    for (const auto& [code, path] : paths)
      if (code == language) return Trimmed(path);
    return std::u16string();
  };
  std::u16string path = first(m_pApp->GetUILanguage());
  if (path.empty()) path = first(0);
  if (path.empty()) return {};
  // Relative to the installer's folder, never to the current one.
  return InInstallerFolder(path);
}

std::u16string CLot4Setting::DocumentPath(const DocumentPaths& paths) const {
  const std::u16string full = WantedDocument(paths);
  return !full.empty() && FileExists(full) ? full : std::u16string();
}

std::u16string CLot4Setting::GetEnvironmentalNoticePath() const {
  return g_pSetting ? DocumentPath(g_pSetting->EnvironmentalNotice) : std::u16string();
}

std::u16string CLot4Setting::GetLicensePath() const {
  return g_pSetting ? DocumentPath(g_pSetting->StartupLicense) : std::u16string();
}

BOOL CLot4Setting::OnInitDialog() {
  CMinimisingScreen::OnInitDialog();
  if (CWnd* minimise = GetMinimizeButton()) minimise->ShowWindow(SW_HIDE);
  CenterWindow(m_pParent);
  SetItemText(IDC_TITLE, u"IDS_TITLE_APP", 143);
  SetItemText(1103, u"IDS_STATIC_LOT4_SETTING", 220);
  SetItemText(1104, u"IDS_BTN_OK", 182);
  SetItemText(1098, u"IDS_CHECKBOX_LOT4", 221);
  m_title.SetFontSize(50, TRUE);
  m_title.SetTextColor(0xE7E7E7, TRUE);
  m_subtitle.SetFontSize(23, TRUE);
  m_subtitle.SetTextColor(0x878787, TRUE);
  m_lot4.SetImageWidth(20);
  m_lot4.SetCheck(g_InstallState.Mode == u"Lot4_On" ? 1 : 0);
  m_ok.SetColorScheme(1);
  m_ok.SetTextFont(14, FALSE);
  std::u16string path = m_bLot4Mode ? GetEnvironmentalNoticePath() : GetLicensePath();
  // A document that is not there is said in the framework's file-error
  // box (naming the one the settings give, when they give one); the
  // dialog then shows an empty pane.
  if (path.empty() && g_pSetting)
    path = WantedDocument(m_bLot4Mode ? g_pSetting->EnvironmentalNotice : g_pSetting->StartupLicense);
  try {
    m_document.LoadRTFFile(path.c_str());
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
  }
  if (HBITMAP skin = m_pApp ? m_pApp->GetBitmap(2089) : nullptr) UXStyle::SkinWindowScrollBars(&m_document, skin);
  Place(IDC_TITLE, 118, 67, 900, 80);
  Place(1103, 119, 156, 700, 40);
  Place(1097, 120, 220, 777, 230);
  Place(1098, 120, 487, 400, 35);
  Place(1104, 740, 480, 160, 40);
  if (!m_bLot4Mode) {
    m_lot4.EnableWindow(FALSE);
    m_lot4.ShowWindow(SW_HIDE);
    m_ok.EnableWindow(FALSE);
    m_ok.ShowWindow(SW_HIDE);
    SetItemText(1103, u"IDS_LINK_LICENSE_AGREEMENT", 105);
    if (CWnd* minimise = GetMinimizeButton()) minimise->ShowWindow(SW_SHOW);
    m_bMoveParent = 1;
  }
  UpdateData(FALSE);
  // The pane takes the focus for the keys that scroll it, without the
  // whole document selected as the dialog's first focus would leave it.
  m_document.SetFocus();
  m_document.SetSel(0, 0);
  return FALSE;
}

void CLot4Setting::OnOkButton() {
  if (m_pApp) m_pApp->m_bBackFromLot4Setting = 1;
  m_nNextScreen = SCR_TOP;
  CTemplateDlg::OnOK();
  g_InstallState.Mode = m_lot4.GetCheck() == 1 ? u"Lot4_On" : u"Lot4_Off";
}

void CLot4Setting::ConfirmExit() {
  if (!m_pApp) return;
  m_pApp->m_bBackFromLot4Setting = 1;
  m_nNextScreen = SCR_TOP;
  CTemplateDlg::OnOK();
}

void CLot4Setting::OnMove(int x, int y) {
  Default();
  if (!m_bMoveParent || !m_pParent || !m_pParent->m_hWnd) return;
  CRect client;
  m_pParent->GetClientRect(&client);
  m_pParent->MoveWindow(x, y, client.Width(), client.Height(), TRUE);
}

void CLot4Setting::OnLButtonDown(UINT, CPoint point) { Drag(this, point); }

}  // namespace qvinst
