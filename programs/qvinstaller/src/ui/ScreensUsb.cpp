// The USB cable screens and the please-wait page over them.
#include "ProgramLaunch.h"
#include "ScreenParts.h"
#include "Screens.h"
#include "UiTexts.h"

namespace qvinst {

namespace {

constexpr UINT_PTR kSendingTimer = 303;

}  // namespace

// ---- The common part

BEGIN_MESSAGE_MAP(CConnectTemplateDlg, CTemplateDlg)
  ON_WM_SHOWWINDOW()
  ON_MESSAGE(WM_USB_COUNT, OnCount)
  ON_COMMAND(IDC_BACK, OnBack)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CConnectTemplateDlg::CConnectTemplateDlg(UINT templateId, CWnd* parent) : CTemplateDlg(templateId, parent) {
  m_hWatchStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_hWatchGo = CreateEventW(nullptr, TRUE, TRUE, nullptr);
}

CConnectTemplateDlg::~CConnectTemplateDlg() {
  StopWatch();
  CloseHandle(m_hWatchStop);
  CloseHandle(m_hWatchGo);
}

BOOL CConnectTemplateDlg::OnInitDialog() {
  CTemplateDlg::OnInitDialog();
  return TRUE;
}

void CConnectTemplateDlg::StartWatch() {
  if (m_hWatchThread) return;
  ResetEvent(m_hWatchStop);
  SetEvent(m_hWatchGo);
  m_hWatchThread = CreateThread(nullptr, 0, &CConnectTemplateDlg::UsbWatchThread, this, 0, nullptr);
}

void CConnectTemplateDlg::StopWatch() {
  if (!m_hWatchThread) return;
  SetEvent(m_hWatchStop);
  WaitForSingleObject(m_hWatchThread, INFINITE);
  CloseHandle(m_hWatchThread);
  m_hWatchThread = nullptr;
}

DWORD WINAPI CConnectTemplateDlg::UsbWatchThread(LPVOID param) {
  auto* screen = static_cast<CConnectTemplateDlg*>(param);
  if (!screen || !screen->m_pApp) return 0;
  CQvWirelessApp* app = screen->m_pApp;
  const HANDLE stopOrGo[] = {screen->m_hWatchStop, screen->m_hWatchGo};
  // While the exit question pauses the watch, it waits here.
  auto running = [&] { return WaitForMultipleObjects(2, stopOrGo, FALSE, INFINITE) == WAIT_OBJECT_0 + 1; };
  for (;;) {
    if (WaitForSingleObject(screen->m_hWatchStop, InstallerPace().Paced(1000)) == WAIT_OBJECT_0 || !running()) return 0;
    app->m_UsbFinder.Clear();
    const int count = app->m_UsbFinder.Search();
    if (!running()) return 0;
    if (count != app->m_nLastUsbPrinterCount) {
      app->m_nLastUsbPrinterCount = count;
      ::PostMessageW(screen->m_hWnd, WM_USB_COUNT, static_cast<WPARAM>(count), 0);
      return 0;
    }
    if (WaitForSingleObject(screen->m_hWatchStop, InstallerPace().Paced(1000)) == WAIT_OBJECT_0) return 0;
  }
}

void CConnectTemplateDlg::OnShowWindow(BOOL show, UINT status) {
  CTemplateDlg::OnShowWindow(show, status);
  StopWatch();
  if (show) StartWatch();
}

void CConnectTemplateDlg::OnBeforeExitQuestion() { ResetEvent(m_hWatchGo); }

void CConnectTemplateDlg::OnExitAnswer(int result) {
  if (result == IDOK) {
    SetEvent(m_hWatchGo);
    return;
  }
  StopWatch();
  EndScreen();
}

LRESULT CConnectTemplateDlg::OnCount(WPARAM wParam, LPARAM) {
  const int count = static_cast<int>(wParam);
  if (count == 0) {
    m_nNextScreen = SCR_CONNECT;
    EndScreen();
  } else if (count >= 2) {
    m_nNextScreen = SCR_DISCONNECT;
    StopWatch();
    EndScreen();
  } else {
    if (m_pApp) m_pApp->m_UsbFinder.CancelWirelessSetupMode();
    StopWatch();
    m_pSendingDlg = std::make_unique<CSendingCommandDlg>(this);
    const INT_PTR result = m_pSendingDlg->DoModal();
    m_nNextScreen = SCR_EXIT;
    EndScreen();
    if (result == IDOK && g_pSetting)
      LaunchConfiguredProgram(g_pSetting->InstallPrintManual, g_InstallState.SSID.empty()
                                                                  ? g_pSetting->InstallPrintManual_Param_NoSSID
                                                                  : g_pSetting->InstallPrintManual_Param);
  }
  return 0;
}

void CConnectTemplateDlg::OnBack() {
  // The watch is stopped first: a poll still under way would put its count
  // back over the reset, and a later screen 10 would wait for a change that
  // already happened.
  StopWatch();
  if (m_pApp) m_pApp->m_nLastUsbPrinterCount = 0;
  m_nNextScreen = m_nPrevScreen;
  EndScreen();
}

void CConnectTemplateDlg::OnLButtonDown(UINT, CPoint point) { Drag(this, point); }

// ---- Screens 10 and 11

CConnectDlg::CConnectDlg() : CConnectTemplateDlg(IDD_CONNECT, nullptr) {}

void CConnectDlg::DoDataExchange(CDataExchange* pDX) {
  CConnectTemplateDlg::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TITLE, m_title);
  DDX_Control(pDX, 1082, m_subtitle);
  DDX_Control(pDX, 1083, m_hint);
  DDX_Control(pDX, IDC_BACK, m_backButton);
}

BOOL CConnectDlg::OnInitDialog() {
  CConnectTemplateDlg::OnInitDialog();
  SetItemText(IDC_TITLE, u"IDS_TITLE_APP", 143);
  SetItemText(1082, u"IDS_STATIC_DLG_TLT_CONNECT_USB", 202);
  SetItemText(1083, u"IDS_STATIC_USB_HINT_TITLE", 203);
  SetItemText(IDC_BACK, u"IDS_BTN_BACK", 160);
  UpdateData(FALSE);
  Style(m_title, 50, 0xE7E7E7);
  Style(m_subtitle, 23, 0x878787);
  Style(m_hint, 14, 0xB1B1B1);
  Place(IDC_TITLE, 118, 67, 900, 80);
  // 35 pixels high, as the other screens' sub-titles: at 25 the 23-pt
  // text lost its descenders.
  Place(1082, 119, 156, 500, 35);
  Place(1083, 120, 201, 630, 60);
  Place(1088, 320, 266, 360, 248);
  Place(IDC_BACK, 120, 530, 160, 40);
  m_backButton.SetTextFont(14, FALSE);
  m_backButton.SetColorScheme(0);
  return TRUE;
}

CDisconnectDlg::CDisconnectDlg() : CConnectTemplateDlg(IDD_DISCONNECT, nullptr) {}

void CDisconnectDlg::DoDataExchange(CDataExchange* pDX) {
  CConnectTemplateDlg::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TITLE, m_title);
  DDX_Control(pDX, 1086, m_subtitle);
  DDX_Control(pDX, 1087, m_hint);
  DDX_Control(pDX, IDC_BACK, m_backButton);
}

BOOL CDisconnectDlg::OnInitDialog() {
  CConnectTemplateDlg::OnInitDialog();
  SetItemText(IDC_TITLE, u"IDS_TITLE_APP", 143);
  SetItemText(1086, u"IDS_DISCONNECT_DLG_TITLE", 206);
  SetItemText(1087, u"IDS_DISCONNECT_MANUAL", 207);
  SetItemText(IDC_BACK, u"IDS_BTN_BACK", 160);
  Style(m_title, 50, 0xE7E7E7);
  Style(m_subtitle, 23, 0x878787);
  Style(m_hint, 14, 0xB1B1B1);
  Place(IDC_TITLE, 118, 67, 900, 80);
  Place(1086, 119, 156, 500, 35);
  Place(1087, 120, 206, 700, 50);
  Place(1089, 320, 253, 360, 248);
  Place(IDC_BACK, 120, 530, 160, 40);
  m_backButton.SetTextFont(14, FALSE);
  m_backButton.SetColorScheme(0);
  return TRUE;
}

// ---- Please wait

BEGIN_MESSAGE_MAP(CSendingCommandDlg, CTemplateDlg)
  ON_WM_TIMER()
END_MESSAGE_MAP()

CSendingCommandDlg::CSendingCommandDlg(CWnd* parent) : CTemplateDlg(IDD_SENDING_COMMAND, parent) {}

void CSendingCommandDlg::DoDataExchange(CDataExchange* pDX) {
  CTemplateDlg::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TITLE, m_title);
  DDX_Control(pDX, 1106, m_wait);
  DDX_Control(pDX, 1061, m_bar);
}

BOOL CSendingCommandDlg::OnInitDialog() {
  CTemplateDlg::OnInitDialog();
  SetItemText(IDC_TITLE, u"IDS_TITLE_APP", 143);
  SetItemText(1106, u"IDS_STATIC_PLS_WAIT", 307);
  Style(m_title, 50, 0xE7E7E7);
  Style(m_wait, 23, 0x878787);
  Place(IDC_TITLE, 118, 67, 900, 80);
  Place(1106, 119, 156, 600, 30);
  Place(1061, 120, 240, 680, 20);
  if (CWnd* minimise = GetMinimizeButton()) minimise->ShowWindow(SW_HIDE);
  m_bar.SetRange32(0, 100);
  m_bar.SetStep(1);
  // A negative time is no interval: the bar stands until the exit question.
  const int step = g_pSetting ? g_pSetting->SearchUSBTimeOut : 10;
  if (step >= 0) SetTimer(kSendingTimer, InstallerPace().Paced(static_cast<DWORD>(step) * 10));
  return TRUE;
}

void CSendingCommandDlg::OnTimer(UINT_PTR id) {
  if (id != kSendingTimer || m_bPaused) return;
  if (m_bar.GetPos() == 100) {
    KillTimer(kSendingTimer);
    CTemplateDlg::OnOK();
  } else {
    m_bar.StepIt();
  }
}

void CSendingCommandDlg::OnExitAnswer(int result) {
  m_bPaused = false;
  if (result != IDCANCEL) return;
  m_nNextScreen = SCR_EXIT;
  EndDialog(IDCANCEL);
}

}  // namespace qvinst
