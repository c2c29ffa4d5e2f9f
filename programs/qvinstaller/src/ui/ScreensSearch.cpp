// The printer search, the printer-found screen with its connect progress,
// and the screen of a set-up that failed.
#include "PeerWindows.h"
#include "ProgramLaunch.h"
#include "ScreenParts.h"
#include "Screens.h"
#include "SystemServices.h"
#include "UiTexts.h"
#include "WirelessEngine.h"

namespace qvinst {

namespace {

// The timer's id is also the stage of the search: OnTimer decides by it what to do when the stage
// ends. A stage hands over by killing its own timer and starting the next one.
constexpr UINT_PTR kWirelessStage = 101, kEthernetStage = 102, kUsbStage = 103;
constexpr UINT_PTR kConnectTimer = 202;
// Posted by the search screen to itself once it shows.
constexpr UINT WM_SEARCH_START = WM_APP + 14;

// Every timer period and every timed thread wait in these screens goes through here, so the
// installer's pace applies to them alike.
UINT Paced(DWORD ms) { return InstallerPace().Paced(ms); }

}  // namespace

// ---- Printer search

BEGIN_MESSAGE_MAP(CSearchPrinterDlg, CTemplateDlg)
  ON_MESSAGE(WM_SEARCH_KIND, OnSearchKind)
  ON_MESSAGE(WM_WCN_RESULT, OnWcnResult)
  ON_MESSAGE(WM_ETHERNET_SEARCH_RESULT, OnEthernetResult)
  ON_MESSAGE(WM_USB_SEARCH_RESULT, OnUsbResult)
  ON_MESSAGE(WM_SEARCH_START, OnStart)
  ON_WM_TIMER()
  ON_COMMAND(IDC_BACK, OnBack)
  ON_WM_LBUTTONDOWN()
  ON_WM_ACTIVATE()
END_MESSAGE_MAP()

CSearchPrinterDlg::CSearchPrinterDlg() : CTemplateDlg(IDD_SEARCH_PRINTER, nullptr) {
  m_nTimeOut = g_pSetting ? g_pSetting->SearchTimeOut : 120;
  // The settings are in seconds and the shared waits in milliseconds, so 90 becomes 90000. A value
  // of 0 or less leaves the wait as it was.
  if (g_pSetting && g_pSetting->SearchTimeOut > 0) g_DiscoveryWaitMs = static_cast<DWORD>(g_pSetting->SearchTimeOut) * 1000;
  if (g_pSetting && g_pSetting->SetTimeOut > 0) g_ConnectWaitMs = static_cast<DWORD>(g_pSetting->SetTimeOut) * 1000;
  // A manual-reset event: once set it stays set, so StartUsbPoll has to reset it before a new
  // poll.
  m_hUsbStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// The poll thread works on this object and waits on the event, so it must have ended before the
// handle is closed and the members go away.
CSearchPrinterDlg::~CSearchPrinterDlg() {
  StopUsbPoll();
  if (m_hUsbStop) CloseHandle(m_hUsbStop);
}

void CSearchPrinterDlg::DoDataExchange(CDataExchange* pDX) {
  CTemplateDlg::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TITLE, m_title);
  DDX_Control(pDX, 1026, m_subtitle);
  DDX_Control(pDX, 1011, m_bar);
  DDX_Control(pDX, IDC_BACK, m_back);
}

BOOL CSearchPrinterDlg::OnInitDialog() {
  CTemplateDlg::OnInitDialog();
  SetItemText(IDC_TITLE, u"IDS_TITLE_APP", 143);
  SetItemText(1026, u"IDS_STATIC_DLG_TLT_SEARCHING", 162);
  Style(m_title, 50, 0xE7E7E7);
  Style(m_subtitle, 23, 0x878787);
  Place(IDC_TITLE, 118, 67, 900, 80);
  Place(1026, 119, 156, 300, 30);
  Place(1011, 120, 240, 680, 20);
  Place(IDC_BACK, 55, 147, 47, 47);
  LoadBack(m_back);
  // The bar is also the clock of the stage. A timeout of 120 gives 1200 steps, one for each timer
  // tick, and OnTimer ends the stage when the bar is full. The result handlers fill it at once to
  // end a stage early.
  m_bar.SetRange32(0, m_nTimeOut * 10);
  m_bar.SetStep(1);
  m_bar.SetPos(0);
  if (CWnd* minimise = GetMinimizeButton()) minimise->ShowWindow(SW_HIDE);
  // Posted, so that the search begins from the message loop after this method has returned;
  // OnStart may open a notice that waits for the user.
  PostMessage(WM_SEARCH_START);
  return TRUE;
}

// In a one-click search the firewall notice comes first, and no timer is started here: the bar
// starts moving when OnSearchKind reports what is being searched. Otherwise the wireless stage
// starts straight away. The worker is started last, so nothing is searched before the notice is
// answered.
LRESULT CSearchPrinterDlg::OnStart(WPARAM, LPARAM) {
  ShowWindow(SW_SHOW);
  if (m_pApp && m_pApp->m_bOneClickSearch) {
    ShowTransparency(1);
    Notice(u"", Text(u"MSG_INFO_FIREWALL", 7162));
    ShowTransparency(0);
  } else {
    SetTimer(kWirelessStage, Paced(200));
  }
  // Counts the attempt started below, so OnWcnResult has one more to give.
  m_nRetry = 1;
  if (m_pApp) m_pApp->StartPrinterSearch(true);
  return 0;
}

// Kind 1 is the wireless search, any other value the Ethernet one. If that timer already runs,
// SetTimer restarts it under the same id instead of adding a second.
LRESULT CSearchPrinterDlg::OnSearchKind(WPARAM kind, LPARAM) {
  SetTimer(kind == 1 ? kWirelessStage : kEthernetStage, Paced(200));
  return 0;
}

void CSearchPrinterDlg::OnTimer(UINT_PTR id) {
  if (id != kWirelessStage && id != kEthernetStage && id != kUsbStage) return;
  if (m_bar.GetPos() < m_nTimeOut * 10) {
    m_bar.StepIt();
    return;
  }
  // While the exit question is open the stage may run out but no screen change is made. The timer
  // stays alive, so the first tick after OnExitAnswer has cleared the flag makes the decision.
  if (m_bPaused) return;
  InstallerPace().PacedSleep(100);
  // Stopped before the decision, so that each stage is decided once and no late tick closes the
  // dialog a second time.
  KillTimer(id);
  // Without a printer the wireless stage has three ways on. When called from the tool, the screen
  // hides and the tool takes over; a one-click search goes on to Ethernet with an empty bar; a
  // plain wireless set-up moves to the connect screen. The tool is tested first, so it wins if
  // both flags are set.
  if (id == kWirelessStage) {
    if (m_bWirelessFound) {
      m_nNextScreen = SCR_PRINTER_FOUND;
      CTemplateDlg::OnOK();
    } else if (m_pApp && m_pApp->m_bCallFromPSU) {
      SendMessage(WM_SHOW_TOP_SCREEN, 0, 0);
      TellTool(kToolHiddenTitle, WM_SHOW_WELCOME, 1, 0);
    } else if (m_pApp && m_pApp->m_bOneClickSearch) {
      m_bar.SetPos(0);
      SetTimer(kEthernetStage, Paced(200));
    } else {
      m_nNextScreen = SCR_CONNECT;
      CTemplateDlg::OnOK();
    }
  } else if (id == kEthernetStage) {
    // A hit starts the one-click installation with the Ethernet parameters. Otherwise the bar is
    // emptied for USB, whose poll OnEthernetResult has already started if the worker reported a
    // failure.
    if (m_bEthernetFound) {
      m_nNextScreen = SCR_EXIT;
      CTemplateDlg::OnOK();
      if (g_pSetting) LaunchConfiguredProgram(g_pSetting->InstallOneClick, g_pSetting->InstallEthernetOneClick_Param);
    } else {
      m_bar.SetPos(0);
      SetTimer(kUsbStage, Paced(200));
    }
  } else {
    // USB is the last stage, so finding nothing leads back to the main menu.
    if (m_bUsbFound) {
      m_nNextScreen = SCR_EXIT;
      CTemplateDlg::OnOK();
      if (g_pSetting) LaunchConfiguredProgram(g_pSetting->InstallOneClick, g_pSetting->InstallUSBOneClick_Param);
    } else {
      m_nNextScreen = SCR_MAIN_MENU;
      CTemplateDlg::OnOK();
    }
  }
}

// A result of 0 means found. A failure is tried once more: the first one raises m_nRetry from 1 to
// 2 and starts the same search again, the second one gives up on wireless, starts the worker with
// false and fills the bar to end the stage.
LRESULT CSearchPrinterDlg::OnWcnResult(WPARAM result, LPARAM) {
  if (!m_pApp) return 0;
  if (result == 0) {
    // The worker is not stopped on success. The printer-found screen starts no search of its own;
    // it sets m_bConnectConfirmed and then waits for a further WM_WCN_RESULT.
    m_bWirelessFound = true;
    m_bar.SetPos(m_nTimeOut * 10);
    return 0;
  }
  // The worker ended; the next one is started only after it is gone.
  m_pApp->StopPrinterSearch();
  if (m_nRetry < 2) {
    ++m_nRetry;
    m_pApp->StartPrinterSearch(true);
  } else {
    m_bWirelessFound = false;
    m_pApp->StartPrinterSearch(false);
    m_bar.SetPos(m_nTimeOut * 10);
  }
  return 0;
}

// On a failure the worker is stopped and the USB poll begins at once, before the USB stage has its
// timer. Filling the bar lets the next tick end the Ethernet stage.
LRESULT CSearchPrinterDlg::OnEthernetResult(WPARAM found, LPARAM) {
  m_bEthernetFound = found != 0;
  if (!m_bEthernetFound) {
    if (m_pApp) m_pApp->StopPrinterSearch();
    StartUsbPoll();
  }
  m_bar.SetPos(m_nTimeOut * 10);
  return 0;
}

LRESULT CSearchPrinterDlg::OnUsbResult(WPARAM count, LPARAM) {
  m_bUsbFound = count != 0;
  // The thread posts its result as its last act, so waiting for it here takes hardly any time.
  if (m_bUsbFound) StopUsbPoll();
  m_bar.SetPos(m_nTimeOut * 10);
  return 0;
}

void CSearchPrinterDlg::StartUsbPoll() {
  // A set handle means that a poll was started and not yet collected, so there is at most one at a
  // time.
  if (m_hUsbThread) return;
  ResetEvent(m_hUsbStop);
  m_hUsbThread = CreateThread(nullptr, 0, &CSearchPrinterDlg::UsbPollThread, this, 0, nullptr);
}

// Signals the thread and waits until it has ended. The event is seen between two passes, so a
// search in progress is finished first. Clearing the handle is what allows a later StartUsbPoll.
void CSearchPrinterDlg::StopUsbPoll() {
  if (!m_hUsbThread) return;
  SetEvent(m_hUsbStop);
  WaitForSingleObject(m_hUsbThread, INFINITE);
  CloseHandle(m_hUsbThread);
  m_hUsbThread = nullptr;
}

// Looks for a USB printer up to five times. The wait on the stop event is also the pause before
// each pass, so a stop request cuts the pause short.
DWORD WINAPI CSearchPrinterDlg::UsbPollThread(LPVOID param) {
  auto* screen = static_cast<CSearchPrinterDlg*>(param);
  if (!screen || !screen->m_pApp) return 0;
  for (int pass = 1; pass <= 5; ++pass) {
    if (WaitForSingleObject(screen->m_hUsbStop, Paced(1000)) == WAIT_OBJECT_0) return 0;
    // Emptied before each pass, so that the count does not include what an earlier pass found.
    screen->m_pApp->m_UsbFinder.Clear();
    const int count = screen->m_pApp->m_UsbFinder.Search();
    // Reports the first pass that finds something, or the fifth whatever it found, so an unstopped
    // poll posts one result. It has to be posted: StopUsbPoll blocks the window's thread while it
    // waits, and a sent message would leave the two waiting for each other.
    if (count != 0 || pass == 5) {
      ::PostMessageW(screen->m_hWnd, WM_USB_SEARCH_RESULT, static_cast<WPARAM>(count), 0);
      return 0;
    }
  }
  return 0;
}

// IDCANCEL is the answer that gives up the search: timers, worker and USB poll are stopped before
// the base class acts on it. With any other answer the stage goes on, as its timer was not stopped
// for the question.
void CSearchPrinterDlg::OnExitAnswer(int result) {
  m_bPaused = false;
  if (result == IDCANCEL) {
    KillTimer(kWirelessStage);
    KillTimer(kEthernetStage);
    KillTimer(kUsbStage);
    if (m_pApp) m_pApp->StopPrinterSearch();
    StopUsbPoll();
  }
  CTemplateDlg::OnExitAnswer(result);
}

void CSearchPrinterDlg::OnBack() {
  m_nNextScreen = SCR_SELECT_CONNECTION;
  CTemplateDlg::OnOK();
}

void CSearchPrinterDlg::OnLButtonDown(UINT, CPoint point) { Drag(this, point); }

void CSearchPrinterDlg::OnActivate(UINT state, CWnd* other, BOOL minimised) {
  CUXDialog::OnActivate(state, other, minimised);
  if (state == WA_ACTIVE && m_pApp && m_pApp->m_bCallFromPSU) {
    // Making the window topmost and taking that back at once lifts it above the other windows
    // without keeping it there.
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOREDRAW | SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(&wndNoTopMost, 0, 0, 0, 0, SWP_NOREDRAW | SWP_NOMOVE | SWP_NOSIZE);
  }
}

// ---- Printer found

BEGIN_MESSAGE_MAP(CPrinterFoundDlg, CMinimisingScreen)
  ON_COMMAND(IDC_NEXT, OnInstall)
  ON_COMMAND(IDC_CANCEL_HIDDEN, OnCancelButton)
  ON_WM_CLOSE()
  ON_COMMAND(1110, OnMainMenu)
  ON_COMMAND(IDC_BACK, OnBack)
  ON_MESSAGE(WM_NULL, OnLinkClick)
  ON_MESSAGE(WM_WCN_RESULT, OnWcnResult)
  ON_WM_LBUTTONDOWN()
  ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CPrinterFoundDlg::CPrinterFoundDlg() : CMinimisingScreen(IDD_PRINTER_FOUND, nullptr), m_strSSID(g_InstallState.SSID) {
  m_bRaiseForTool = true;
  m_bRepaintStatics = true;
}

void CPrinterFoundDlg::DoDataExchange(CDataExchange* pDX) {
  CMinimisingScreen::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TITLE, m_title);
  DDX_Control(pDX, 1028, m_subtitle);
  DDX_Control(pDX, 1029, m_network);
  DDX_Control(pDX, 1051, m_otherAccessPoint);
  DDX_Control(pDX, 1033, m_connectTo2);
  DDX_Control(pDX, 1031, m_nameHint);
  DDX_Control(pDX, 1102, m_device);
  DDX_Control(pDX, 1032, m_name);
  DDX_Control(pDX, IDC_NEXT, m_install);
  DDX_Control(pDX, 1110, m_mainMenu);
  DDX_Control(pDX, IDC_BACK, m_back);
  DDX_Text(pDX, 1032, m_strPrinterName);
}

BOOL CPrinterFoundDlg::OnInitDialog() {
  // Done before the base class call, whose data exchange copies m_strPrinterName into the edit
  // box. If no unique name can be made, the configured one is proposed as it is.
  if (g_pSetting && !g_pSetting->DefaultName.empty()) {
    std::u16string unique;
    m_strPrinterName = g_pSetting->DefaultName.c_str();
    if (MakeUniquePrinterName(g_pSetting->DefaultName, &unique, u"", true)) m_strPrinterName = unique.c_str();
  }
  CMinimisingScreen::OnInitDialog();
  SetItemText(IDC_TITLE, u"IDS_TITLE_APP", 143);
  SetItemText(1028, u"IDS_STATIC_DLG_TLT_FOUND", 164);
  SetItemText(1051, u"IDS_BTN_DIFFERENCE_ACCESS_POINT", 199);
  SetItemText(1033, u"IDS_STATIC_CONNECT_TO2", 166);
  SetItemText(1031, u"IDS_STATIC_PRINTER_NAME_HINT", 168);
  SetItemText(IDC_NEXT, u"IDS_BTN_INSTALL", 222);
  SetItemText(1110, u"IDS_BTN_MAIN_MENU", 7157);
  SetItemText(IDC_CANCEL_HIDDEN, u"IDS_BTN_CANCEL", 161);
  Style(m_title, 50, 0xE7E7E7);
  Style(m_subtitle, 23, 0x878787);
  Style(m_connectTo2, 14, 0xB1B1B1);
  Style(m_nameHint, 14, 0xB1B1B1);
  Style(m_device, 12, 0x878787);
  // What the user is about to give the network's key to.
  CString device;
  std::u16string mac;
  // Puts a colon before every second character except the first, and turns letters into capitals:
  // 001122aabbcc becomes 00:11:22:AA:BB:CC. An empty address gives an empty string.
  for (size_t i = 0; i < g_InstallState.MacAddress.size(); ++i) {
    if (i && i % 2 == 0) mac += u':';
    mac += static_cast<char16_t>(towupper(g_InstallState.MacAddress[i]));
  }
  // The text must take three strings in this order: model, serial number, address. A translation
  // that changes their number or kind would break the formatting.
  device.Format(Text(u"IDS_STATIC_FOUND_DEVICE", IDS_FOUND_DEVICE).c_str(), g_WcnDeviceInfo.modelName.c_str(),
                g_WcnDeviceInfo.serialNumber.c_str(), mac.c_str());
  m_device.SetText(TRUE, device);
  m_device.ShowWindow(SW_SHOW);

  const std::u16string sentence = Text(u"IDS_STATIC_CONNECT_TO", 165) + u" ;" + m_strSSID;
  m_network.SetFontSize(14, TRUE);
  m_network.SetTextColor(0xB1B1B1, FALSE);
  m_network.SetText(TRUE, sentence.c_str());
  m_network.SetAlignment(kRunAlignment);
  m_network.SetHyperLinks({CString(), CString()}, {1, 1});
  // The first part of the sentence keeps the lighter colour set above; the runs after it are made
  // bold and darker.
  for (UXStyle::CUXStaticText* run = m_network.NextRun(); run; run = run->NextRun()) {
    run->SetTextColor(0x878787, FALSE);
    run->SetFontWeight(FW_BOLD);
    run->SetFontSize(14, TRUE);
    run->SetAlignment(kRunAlignment);
  }
  // Comes last because the weight and size set in the loop change how wide the runs are.
  m_network.LayoutLinkRuns();

  const bool oneClick = m_pApp && m_pApp->m_bOneClickSearch;
  Place(IDC_TITLE, 118, 67, 900, 80);
  Place(1028, 119, 156, 300, 30);
  Place(1102, 120, 205, 800, 20);
  Place(1029, 120, 254, 800, 20);
  Place(1051, 119, 272, 300, 20);
  Place(1033, 120, 325, 420, 20);
  Place(1031, 119, 405, 515, 20);
  Place(1032, 120, 426, 420, 27);
  Place(IDC_NEXT, 740, 410, 160, 40);
  Place(IDC_BACK, 55, 147, 47, 47);
  // In a one-click search the link to another access point is taken away, the lower rows move up
  // and the main menu button appears. These places replace those given just above, so the block
  // has to follow them.
  if (oneClick) {
    m_otherAccessPoint.ShowWindow(SW_HIDE);
    m_otherAccessPoint.EnableWindow(FALSE);
    Place(1033, 120, 301, 420, 20);
    Place(1031, 119, 330, 515, 20);
    Place(1032, 120, 350, 420, 27);
    Place(1110, 120, 410, 160, 40);
    m_mainMenu.EnableWindow(TRUE);
    m_mainMenu.ShowWindow(SW_SHOW);
  }
  // The name box is only hidden. OnInstall still reads and checks it, so the name proposed at the
  // top of this method is the one used.
  if (m_pApp && m_pApp->m_bCallFromPSU) {
    ShowItem(1033, false);
    ShowItem(1031, false);
    ShowItem(1032, false);
  }
  for (int button : {IDC_NEXT, IDC_CANCEL_HIDDEN, 1110}) SetEnlargedFont(button);
  m_install.SetTextFont(14, FALSE);
  m_install.SetColorScheme(1);
  m_mainMenu.SetTextFont(14, FALSE);
  m_mainMenu.SetColorScheme(0);
  LoadBack(m_back);
  m_name.ReserveButtonArea();
  m_name.SendMessage(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(0, 24));
  // The same limit as in CheckName, so typing cannot exceed what that accepts.
  m_name.LimitText(62);
  m_name.SetFocus();
  // FALSE tells the dialog manager to leave the focus where it was just set; TRUE would move it to
  // the first control.
  return FALSE;
}

void CPrinterFoundDlg::OnShowWindow(BOOL show, UINT status) {
  CMinimisingScreen::OnShowWindow(show, status);
  // The message can arrive before the edit box is attached, hence the test of its handle.
  if (show && m_name.m_hWnd) m_name.SetFocus();
}

// Returns 0 for a usable name, 1 for an invalid one and 2 for one already in use. Spaces at the
// end are trimmed but one at the front is refused: "Office " gives "Office", while " Office" and
// "a,b" give 1. The output is written only when the result is not 1.
int CPrinterFoundDlg::CheckName(const std::u16string& name, std::u16string* trimmed) {
  if (name.empty() || name.size() > 62 || name.front() == u' ' ||
      name.find_first_of(u"=,!\\;") != std::u16string::npos)
    return 1;
  const size_t first = name.find_first_not_of(u" \t");
  const size_t last = name.find_last_not_of(u" \t");
  *trimmed = first == std::u16string::npos ? std::u16string() : name.substr(first, last - first + 1);
  std::u16string unused;
  // Only the answer matters here; the name it might produce is thrown away, so the user is told of
  // a clash instead of getting another name unasked.
  return MakeUniquePrinterName(*trimmed, &unused, u"", false) ? 0 : 2;
}

// Checks the name, lets the waiting worker go on and shows the progress dialog until the result is
// in. The worker's message still reaches this screen during DoModal, since the modal loop serves
// all windows of the thread.
void CPrinterFoundDlg::OnInstall() {
  if (m_bConnecting) return;
  UpdateData(TRUE);
  std::u16string name;
  const int check = CheckName(m_strPrinterName.GetString(), &name);
  if (check != 0) {
    Notice(Text(u"IDS_MSG_INVALID_NAME", 181), check == 2 ? Text(u"IDS_MSG_ALREADY_USED", 183) : std::u16string());
    m_name.SetFocus();
    UpdateData(FALSE);
    return;
  }
  m_strPrinterName = name.c_str();
  // From here on Cancel, Close and the link to another access point do nothing on this screen; the
  // progress dialog has its own Cancel button.
  m_bConnecting = true;
  // Stored before the confirmation below, so that whoever sees the flag also finds the name.
  g_InstallState.PrinterName = name;
  m_nNextScreen = SCR_EXIT;
  if (m_pApp) {
    // The lock covers just the flag. The braces release it before DoModal, which would otherwise
    // hold it for the whole connection.
    CSingleLock lock(&g_csInstaller, TRUE);
    m_pApp->m_bConnectConfirmed = 1;
  }
  CPrinterFoundConnectDlg connect(this);
  // Lets OnWcnResult reach the progress dialog. It is a local object, so the pointer is cleared as
  // soon as DoModal returns.
  m_pConnectDlg = &connect;
  connect.DoModal();
  m_pConnectDlg = nullptr;
  // Tested before the result, because a cancelled dialog ends the installer even if a success was
  // reported in the meantime.
  if (connect.m_bCancelled) {
    m_nNextScreen = SCR_EXIT;
    CTemplateDlg::OnOK();
    return;
  }
  if (m_bConnectSucceeded) {
    if (m_pApp && m_pApp->m_bCallFromPSU) {
      HandToTool(1);
    } else {
      m_nNextScreen = SCR_EXIT;
      CTemplateDlg::OnOK();
      if (g_pSetting) LaunchConfiguredProgram(g_pSetting->PrinterFound, g_pSetting->PrinterFound_Param);
    }
  } else if (m_pApp && m_pApp->m_bCallFromPSU) {
    HandToTool(0);
  } else {
    m_nNextScreen = SCR_CONNECT;
    CTemplateDlg::OnOK();
  }
}

// Hides this screen and passes the tool a number: 1 after a successful connection, 0 after a
// failed one or for another access point, 2 for going back.
void CPrinterFoundDlg::HandToTool(LPARAM welcomePage) {
  SendMessage(WM_SHOW_TOP_SCREEN, 0, 0);
  TellTool(kToolHiddenTitle, WM_SHOW_WELCOME, 1, welcomePage);
}

void CPrinterFoundDlg::OnCancelButton() {
  if (!m_bConnecting) ConfirmExit();
}

void CPrinterFoundDlg::OnClose() {
  if (!m_bConnecting) ConfirmExit();
}

void CPrinterFoundDlg::OnMainMenu() {
  m_nNextScreen = SCR_MAIN_MENU;
  CTemplateDlg::OnOK();
}

void CPrinterFoundDlg::OnBack() {
  if (m_pApp && m_pApp->m_bCallFromPSU) {
    HandToTool(2);
    return;
  }
  m_nNextScreen = m_pApp && m_pApp->m_bOneClickSearch ? SCR_TOP : SCR_CONFIRM_WIFI_STATUS;
  CTemplateDlg::OnOK();
}

LRESULT CPrinterFoundDlg::OnLinkClick(WPARAM id, LPARAM) {
  // Windows and other programs may send WM_NULL for purposes of their own, so anything without the
  // link's id is ignored.
  if (id != 1051) return 0;
  if (m_pApp && m_pApp->m_bCallFromPSU) {
    HandToTool(0);
  } else if (!m_bConnecting) {
    // The worker must be stopped before this screen is left for another access point.
    if (m_pApp) m_pApp->StopPrinterSearch();
    m_nNextScreen = SCR_CONNECT;
    CTemplateDlg::OnOK();
  }
  return 0;
}

// Keeps the outcome here and merely tells the progress dialog that there is one. That dialog
// closes in its own time, and OnInstall then reads m_bConnectSucceeded.
LRESULT CPrinterFoundDlg::OnWcnResult(WPARAM result, LPARAM) {
  if (m_pApp) m_pApp->StopPrinterSearch();
  m_bConnectSucceeded = result == 0;
  if (m_pConnectDlg) m_pConnectDlg->m_bResultArrived = true;
  return 0;
}

void CPrinterFoundDlg::OnExitAnswer(int result) {
  if (result == IDCANCEL && m_pApp) m_pApp->StopPrinterSearch();
  CMinimisingScreen::OnExitAnswer(result);
}

void CPrinterFoundDlg::OnLButtonDown(UINT, CPoint point) { Drag(this, point); }

// ---- Connect progress

BEGIN_MESSAGE_MAP(CPrinterFoundConnectDlg, CTemplateDlg)
  ON_WM_TIMER()
  ON_MESSAGE(WM_CONNECT_WAIT_TICK, OnWaitTick)
  ON_MESSAGE(WM_CONNECT_WAIT_DONE, OnWaitDone)
  ON_COMMAND(1063, OnCancelButton)
  ON_WM_LBUTTONDOWN()
  ON_WM_MOVE()
END_MESSAGE_MAP()

CPrinterFoundConnectDlg::CPrinterFoundConnectDlg(CWnd* parent) : CTemplateDlg(IDD_PRINTER_FOUND_CONNECT, parent) {
  m_nTimeOut = g_pSetting ? g_pSetting->SearchTimeOut : 120;
  m_hWaitStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// The wait thread uses this object's window and event, so it is stopped and waited for before the
// event is closed. This also ends the thread after a cancel.
CPrinterFoundConnectDlg::~CPrinterFoundConnectDlg() {
  if (m_hWaitThread) {
    SetEvent(m_hWaitStop);
    WaitForSingleObject(m_hWaitThread, INFINITE);
    CloseHandle(m_hWaitThread);
  }
  if (m_hWaitStop) CloseHandle(m_hWaitStop);
}

void CPrinterFoundConnectDlg::DoDataExchange(CDataExchange* pDX) {
  CTemplateDlg::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TITLE, m_title);
  DDX_Control(pDX, 1060, m_subtitle);
  DDX_Control(pDX, 1061, m_bar);
}

BOOL CPrinterFoundConnectDlg::OnInitDialog() {
  CTemplateDlg::OnInitDialog();
  SetItemText(IDC_TITLE, u"IDS_TITLE_APP", 143);
  SetItemText(1060, u"IDS_STATIC_CONNECT_TITLE", 191);
  SetItemText(1063, u"IDS_BTN_CANCEL", 161);
  Style(m_title, 50, 0xE7E7E7);
  Style(m_subtitle, 23, 0x878787);
  Place(IDC_TITLE, 118, 67, 900, 80);
  Place(1060, 119, 156, 700, 35);
  Place(1061, 120, 240, 680, 20);
  for (UINT button : {UXStyle::kMinimizeButtonId, UXStyle::kCloseButtonId})
    if (CWnd* caption = GetDlgItem(static_cast<int>(button))) caption->ShowWindow(SW_HIDE);
  m_bar.SetRange32(0, m_nTimeOut * 10);
  m_bar.SetStep(1);
  m_bar.SetPos(0);
  SetTimer(kConnectTimer, Paced(100));
  // Until now OnMove has ignored moves, so placing the dialog while it opens does not drag the
  // parent along.
  m_bInitDone = true;
  return TRUE;
}

// Swallows Escape and Alt+F4, as the caption's buttons are hidden as well. That leaves the Cancel
// button as the way to break off.
BOOL CPrinterFoundConnectDlg::PreTranslateMessage(MSG* pMsg) {
  if ((pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) ||
      (pMsg->message == WM_SYSKEYDOWN && pMsg->wParam == VK_F4))
    return TRUE;
  return CTemplateDlg::PreTranslateMessage(pMsg);
}

void CPrinterFoundConnectDlg::OnTimer(UINT_PTR id) {
  if (id != kConnectTimer) return;
  // Stops one step short of full, at 1199 of 1200 for a timeout of 120, so the bar does not look
  // finished while the connection is still being made.
  if (m_bar.GetPos() < m_nTimeOut * 10 - 1) m_bar.StepIt();
  // Starts the closing wait once. While the exit question is open nothing is started; a later tick
  // tries again, because the timer is killed only after the thread was created.
  if (m_bResultArrived && !m_bPaused && !m_hWaitThread) {
    m_hWaitThread = CreateThread(nullptr, 0, &CPrinterFoundConnectDlg::WaitThread, this, 0, nullptr);
    KillTimer(kConnectTimer);
  }
}

// Holds the dialog open after the result, whether it was good or bad: 120 ticks with a wait of 500
// ms after each, a minute before pacing. Setting the stop event ends it early and then no done
// message is posted. The messages are posted because the destructor blocks the window's thread
// while it waits for this one.
DWORD WINAPI CPrinterFoundConnectDlg::WaitThread(LPVOID param) {
  auto* dialog = static_cast<CPrinterFoundConnectDlg*>(param);
  static std::atomic<int> counter{0};
  counter = 0;
  while (counter < 120) {
    ::PostMessageW(dialog->m_hWnd, WM_CONNECT_WAIT_TICK, static_cast<WPARAM>(counter.load()), 0);
    ++counter;
    if (WaitForSingleObject(dialog->m_hWaitStop, Paced(500)) == WAIT_OBJECT_0) return 0;
  }
  ::PostMessageW(dialog->m_hWnd, WM_CONNECT_WAIT_DONE, 0, 0);
  return 0;
}

LRESULT CPrinterFoundConnectDlg::OnWaitTick(WPARAM, LPARAM) {
  if (m_bar.GetPos() < m_nTimeOut * 10 - 1) m_bar.StepIt();
  return 0;
}

// Ends DoModal, and OnInstall goes on with the stored result.
LRESULT CPrinterFoundConnectDlg::OnWaitDone(WPARAM, LPARAM) {
  CTemplateDlg::OnOK();
  return 0;
}

void CPrinterFoundConnectDlg::OnExitAnswer(int result) {
  m_bPaused = false;
  if (result == IDCANCEL) {
    KillTimer(kConnectTimer);
    if (m_pApp) m_pApp->StopPrinterSearch();
    // Set before the base class handles the answer and may close the dialog, since OnInstall looks
    // at it as soon as DoModal returns.
    m_bCancelled = true;
  }
  CTemplateDlg::OnExitAnswer(result);
}

void CPrinterFoundConnectDlg::OnLButtonDown(UINT, CPoint point) { Drag(this, point); }

// Takes the printer-found screen along when the progress dialog is dragged, so that the two stay
// on top of each other. The parent keeps the size of its client area.
void CPrinterFoundConnectDlg::OnMove(int x, int y) {
  Default();
  if (!m_bInitDone || !m_pParent || !m_pParent->m_hWnd) return;
  CRect client;
  m_pParent->GetClientRect(&client);
  m_pParent->MoveWindow(x, y, client.Width(), client.Height(), TRUE);
}

// ---- Found, set-up failed

BEGIN_MESSAGE_MAP(CPrinterFoundSetupNGDlg, CTemplateDlg)
  ON_COMMAND(1012, OnAccessPoint)
  ON_COMMAND(1057, OnFinish)
END_MESSAGE_MAP()

CPrinterFoundSetupNGDlg::CPrinterFoundSetupNGDlg() : CTemplateDlg(IDD_PRINTER_FOUND_SETUP_NG, nullptr) {}

void CPrinterFoundSetupNGDlg::DoDataExchange(CDataExchange* pDX) {
  CTemplateDlg::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TITLE, m_title);
  DDX_Control(pDX, 1053, m_subtitle);
  DDX_Control(pDX, 1054, m_msg1);
  DDX_Control(pDX, 1055, m_msg2);
  DDX_Control(pDX, 1056, m_msg3);
  DDX_Control(pDX, 1012, m_accessPoint);
  DDX_Control(pDX, 1057, m_finish);
}

BOOL CPrinterFoundSetupNGDlg::OnInitDialog() {
  CTemplateDlg::OnInitDialog();
  SetItemText(IDC_TITLE, u"IDS_TITLE_APP", 143);
  SetItemText(1053, u"IDS_STATIC_DLG_TLT_FOUND_NG", 193);
  SetItemText(1054, u"IDS_STATIC_FOUND_NG_MSG1", 194);
  SetItemText(1055, u"IDS_STATIC_FOUND_NG_MSG2", 195);
  SetItemText(1056, u"IDS_STATIC_FOUND_NG_MSG3", 196);
  SetItemText(1012, u"IDS_BTN_SETUPNG_CONNECT_TO_ACCESS_POINT", 203);
  SetItemText(1057, u"IDS_BTN_FINISH", 197);
  Style(m_title, 50, 0xE7E7E7);
  Style(m_subtitle, 23, 0x878787);
  for (UXStyle::CUXStaticText* msg : {&m_msg1, &m_msg2, &m_msg3}) Style(*msg, 11, 0xB1B1B1);
  m_accessPoint.SetTextFont(14, FALSE);
  m_accessPoint.SetColorScheme(0);
  m_finish.SetTextFont(14, FALSE);
  m_finish.SetColorScheme(1);
  // Finish gets the focus, so Enter or Space ends the installer's screen; FALSE below keeps the
  // focus there.
  m_finish.SetFocus();
  return FALSE;
}

void CPrinterFoundSetupNGDlg::OnAccessPoint() {
  m_nNextScreen = SCR_CONNECT_VIA_WPS;
  CTemplateDlg::OnOK();
}

// Sets no next screen, so the value m_nNextScreen already has decides what follows.
void CPrinterFoundSetupNGDlg::OnFinish() { CTemplateDlg::OnOK(); }

}  // namespace qvinst
