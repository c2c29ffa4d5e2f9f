// Page 0: the search, the found printers to tick, the link to add one by
// port, and Next: the checks, the re-addressing of auto-IP printers, the WSD
// installs and the queue records.
#include "Discovery.h"
#include "OsInfo.h"
#include "qvplat/text.h"
#include "win/shellapi.h"

namespace qvdui {

namespace {
// Two timers share this base: 1000 drives the countdown and 1001, used as this value plus one, is
// the one-shot that starts the search. Neither id may be taken for another timer on this page.
constexpr UINT_PTR kCountdownTimer = 1000;
}  // namespace

BEGIN_MESSAGE_MAP(CPrinterListPage, CDiscoveryPage)
  ON_COMMAND(IDC_LIST_REFRESH, OnRefresh)
  ON_NOTIFY(NM_CLICK, IDC_LIST_PRINTERS, OnListClick)
  ON_COMMAND(IDOK, OnNext)
  ON_WM_SHOWWINDOW()
  ON_COMMAND(IDC_PAGE_BACK, OnBack)
  ON_WM_TIMER()
  ON_COMMAND(IDC_LIST_MAIN_MENU, OnMainMenu)
  ON_NOTIFY(LVN_ITEMCHANGED, IDC_LIST_PRINTERS, OnListChanged)
  ON_MESSAGE(kPageSearch, OnSearch)
  ON_MESSAGE(kPageSelectOrPnp, OnPnpChange)
  ON_MESSAGE(kPagePnpBox, OnPnpBox)
END_MESSAGE_MAP()

void CPrinterListPage::DoDataExchange(CDataExchange* pDX) {
  CDiscoveryPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_LIST_PRINTERS, m_list);
  DDX_Control(pDX, IDC_LIST_REFRESH, m_refresh);
  DDX_Control(pDX, IDC_LIST_LINK, m_link);
  DDX_Control(pDX, IDC_LIST_SERVER, m_server);
  DDX_Control(pDX, IDC_LIST_MAIN_MENU, m_mainMenu);
  DDX_Control(pDX, IDC_LIST_COUNTDOWN, m_countdown);
}

LRESULT CPrinterListPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A click on the link run of the add-printer text.
  if (message == WM_NULL && wParam == IDC_LIST_LINK) {
    AddByPort();
    return 0;
  }
  return CDiscoveryPage::WindowProc(message, wParam, lParam);
}

BOOL CPrinterListPage::OnInitDialog() {
  CDiscoveryPage::OnInitDialog();
  CPrinterListModel& model = Model();
  model.SetOwnerWindow(m_owner ? m_owner->m_hWnd : nullptr);
  SetItemString(IDC_PAGE_TITLE, 100);
  SetItemString(IDC_PAGE_FLOW, 103);
  SetItemString(IDC_PAGE_DIALOG_TEXT, 276);
  SetItemString(IDC_PAGE_BOLD, 298);
  SetItemString(IDC_PAGE_MESSAGE, 270);
  SetItemString(IDC_LIST_TROUBLESHOOTING, 271);
  SetItemString(IDC_LIST_REFRESH, 274);
  SetItemString(IDC_LIST_SERVER, 277);
  SetItemString(IDC_LIST_HARDWARE_SETUP, 279);
  SetSideImage(m_owner ? m_owner->m_sideImage : CString());
  ShowControl(IDC_LIST_HARDWARE_SETUP, FALSE);
  m_refresh.SetButtonImages(2028, 2031, 2030, 2029, 2028);
  m_mainMenu.SetWindowText(LoadPageString(30026));
  m_mainMenu.SetColorScheme(0);
  m_server.SetFontSize(14, true);
  m_list.SetFontSize(14, true);
  m_countdown.SetFontSize(20, TRUE);
  // The link run: text 275, or in Dutch and Danish text 278.
  const CString first = LoadPageString(278), second = LoadPageString(275);
  const bool linkFirst = m_language == 1043 || m_language == 1030;
  // Pieces are joined with semicolons. With text 278 as A and 275 as B the string is "A;B", so B
  // comes second; the leading semicolon of ";A;B" adds an empty first piece and moves A to second
  // place, where the link belongs in these two languages.
  CString text;
  if (linkFirst) text.Format(u";%s;%s", first.GetString(), second.GetString());
  else text.Format(u"%s;%s", first.GetString(), second.GetString());
  m_link.SetText(TRUE, text);
  if (linkFirst) m_link.SetHyperLinks({CString(), CString()}, {2, 1});
  else m_link.SetHyperLinks({CString()}, {2});
  // Read once, when the window is made. Tick counts this member down in place and StopCountdown
  // leaves it as it is.
  m_count = model.modelSettings().timeCountDown();
  m_list.MoveWindow(120, 220, 600, 120);
  m_refresh.MoveWindow(730, 220, 47, 47);
  m_link.MoveWindow(120, 360, 780, 30);
  m_server.MoveWindow(120, 420, 680, 30);
  m_mainMenu.MoveWindow(120, 460, 160, 40);
  m_countdown.MoveWindow(810, 430, 60, 30);
  // The countdown stays hidden until OnSearch has found printers. Started from the launcher, the
  // page first shows the main menu button in place of the refresh, link and server controls.
  ShowControl(IDC_LIST_COUNTDOWN, FALSE);
  const BOOL launcher = m_owner && m_owner->m_launcher;
  for (const int id : {IDC_LIST_REFRESH, IDC_LIST_LINK, IDC_LIST_SERVER}) ShowControl(id, !launcher);
  ShowControl(IDC_LIST_MAIN_MENU, launcher);
  // Four columns: check box, name, address and port name. The last is given 0, yet its cell must
  // still be filled, because Store reads the port name back from it.
  m_list.InsertColumns(u",22; ,300;, 255;,0");
  m_list.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  m_list.SetCheckBoxImages();
  if (HBITMAP skin = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(2023))) qvdctl::AttachSkinScrollBars(&m_list, skin);
  m_list.SetModel(&model, m_language);
  m_attached = TRUE;
  return TRUE;
}

// Hiding saves the server choice to the model and showing reads it back, so the choice survives a
// visit to another page. The rest of the show path either schedules the search or rebuilds the
// rows from the model.
void CPrinterListPage::OnShowWindow(BOOL bShow, UINT) {
  Default();
  CPrinterListModel& model = Model();
  if (!bShow) {
    model.SetServerSetup(m_server.GetCheck() != 0);
    return;
  }
  // Kind 2 offers no server setup: the box is hidden, and both it and the model are cleared so
  // that no earlier choice reaches OnNext.
  if (m_owner && m_owner->m_kind == 2) {
    ShowControl(IDC_LIST_SERVER, FALSE);
    m_server.SetCheck(0);
    model.SetServerSetup(false);
  } else {
    ShowControl(IDC_LIST_SERVER, !(m_owner && m_owner->m_launcher));
    m_server.SetCheck(model.serverSetup() ? 1 : 0);
    m_server.Invalidate();
  }
  GotoDlgCtrl(GetDlgItem(IDOK));
  if (m_searchWhenShown) {
    // The search starts once the page is on the screen.
    SetTimer(kCountdownTimer + 1, qvdisc::Paced(1000), nullptr);
    // One-shot: later shows take the other branch and rebuild the list without a new timed search,
    // until OnBack sets the flag again.
    m_searchWhenShown = FALSE;
  } else {
    model.Refresh(0);
    m_list.FillRows();
    if (m_list.GetItemCount() > 0) m_list.SelectRow(0);
  }
}

// Runs the first search and then picks one of two states. OnRefresh returns when the search is
// over, so the row count tested below is final. A launcher run with no printers found falls to the
// second state, which gives the user the manual controls.
LRESULT CPrinterListPage::OnSearch(WPARAM, LPARAM) {
  const BOOL launcher = m_owner && m_owner->m_launcher;
  if (!launcher) ShowPageMessage(23);
  OnRefresh();
  if (launcher && m_list.GetItemCount() > 0) {
    // The countdown must start after the rows are filled: adding and checking rows raises
    // LVN_ITEMCHANGED, and OnListChanged stops a running countdown.
    ShowControl(IDC_LIST_COUNTDOWN, TRUE);
    m_countdownRunning = TRUE;
    SetTimer(kCountdownTimer, qvdisc::Paced(1000), nullptr);
    // The direct call shows the first number at once instead of after one interval. With a count
    // of 3 the page shows 3 now, 2 and 1 on the next two timer messages, and goes on to OnNext on
    // the third. A count of 0 goes on immediately.
    Tick();
  } else {
    for (const int id : {IDC_LIST_REFRESH, IDC_LIST_LINK}) ShowControl(id, TRUE);
    ShowControl(IDC_LIST_SERVER, !(m_owner && m_owner->m_kind == 2));
    ShowControl(IDC_LIST_MAIN_MENU, FALSE);
    ShowControl(IDC_LIST_COUNTDOWN, FALSE);
  }
  GotoDlgCtrl(GetDlgItem(IDOK));
  return 0;
}

// Refreshes the model on the wait dialog's worker thread. The lambda may hold the model by
// reference because Run returns only after that worker has been joined.
void CPrinterListPage::RunSearch(uint32_t flags) {
  CPrinterListModel& model = Model();
  {
    CSearchWaitDialog wait(this, LoadPageString(104));
    wait.Run([&model, flags] { model.Refresh(flags); });
  }
  // The rows are made on this thread once the worker has filled the model.
  m_list.FillRows();
  if (m_list.GetItemCount() > 0) m_list.SelectRow(0);
  // A printer found but left out is named, not passed over in silence.
  if (model.printersWithoutPortName() > 0) ShowPageMessage(24);
}

void CPrinterListPage::OnRefresh() {
  RunSearch(static_cast<uint32_t>(m_owner ? m_owner->m_searchFlags : 0) | qvdisc::kRefreshClear);
}

void CPrinterListPage::OnListClick(NMHDR*, LRESULT*) { m_list.HandleClick(); }

// A change of row state, whether a tick or a new selection, means the user has taken over, so the
// page no longer moves on by itself.
void CPrinterListPage::OnListChanged(NMHDR*, LRESULT*) { StopCountdown(); }

void CPrinterListPage::StopCountdown() {
  // KillTimer does not remove a WM_TIMER already in the queue. The flag cleared next makes OnTimer
  // ignore such a late one.
  KillTimer(kCountdownTimer);
  m_countdownRunning = FALSE;
  if (m_countdown.m_hWnd) {
    m_countdown.SetText(TRUE, u"");
    m_countdown.ShowWindow(SW_HIDE);
  }
}

void CPrinterListPage::Tick() {
  if (m_count <= 0) {
    OnNext();
    return;
  }
  CString text;
  text.Format(u"%d", m_count);
  m_countdown.SetText(TRUE, text);
  --m_count;
}

void CPrinterListPage::OnTimer(UINT_PTR id) {
  if (id == kCountdownTimer + 1) {
    // Makes the timer fire once. The search is posted rather than called, so its modal wait dialog
    // does not run inside the timer handler.
    KillTimer(id);
    PostMessage(kPageSearch);
    return;
  }
  if (id == kCountdownTimer && m_countdownRunning) Tick();
}

// Also reached from Tick when the countdown runs out. Each check that fails shows its message and
// leaves the user on this page, so the installs and queue records are reached only when all of
// them pass.
void CPrinterListPage::OnNext() {
  StopCountdown();
  // Ticks and edited cells must reach the model first: CountSelected and the clash checks below
  // work on the model, not on the rows.
  m_list.Store();
  CPrinterListModel& model = Model();
  if (m_list.GetItemCount() == 0) {
    ShowPageMessage(14);
    return;
  }
  if (m_list.CountSelected() == 0) {
    ShowPageMessage(13);
    return;
  }
  // Picks the message for both clash checks: text 4 when the clash involves an automatic IP
  // address, text 5 otherwise.
  auto clashText = [](uint32_t flags) -> UINT { return (flags & qvdisc::kClashAutoIp) ? 4 : 5; };
  qvdisc::Clash clash;
  if (model.FindListPortClash(&clash)) {
    ShowPageMessage(clashText(clash.flags));
    return;
  }
  if (!(m_owner && m_owner->m_kind == 2) && model.FindPortNameClash(&clash)) {
    ShowPageMessage(clashText(clash.flags));
    return;
  }
  const LANGID language = m_language;
  // The callback asks the user for a subnet mask and gateway. Cancelling returns false, which ends
  // Next with message 16 below.
  const bool readdressed = model.ReaddressAutoIpPrinters([this, language, &model](std::string* mask,
                                                                                  std::string* gateway) {
    CSubnetGatewayDialog ask(this, language);
    // The dialog gets the addresses of the ticked auto-IP printers, as it tests the gateway
    // entered against each of them.
    for (const DiscoveredPrinterInfo& r : model.FoundList())
      if (r.selected && r.autoIpAddress) ask.m_addresses.push_back(qvdisc::Field(r.ipAddress));
    if (ask.DoModal() != IDOK) return false;
    *mask = qvplat::ToAnsi(ask.m_subnet.GetString());
    *gateway = qvplat::ToAnsi(ask.m_gateway.GetString());
    return true;
  });
  if (!readdressed) {
    ShowPageMessage(16);
    return;
  }
  // Must come before the branches below, which read the choice back through serverSetup.
  model.SetServerSetup(m_server.GetCheck() != 0);
  {
    CSearchWaitDialog wait(this, LoadPageString(105));
    wait.Run([&model] { model.InstallWsdPrinters(); });
  }
  // The three cases differ in the arguments to BuildQueueList, and only the last, with neither
  // kind 2 nor server setup, also makes queue 0 the default.
  if (m_owner && m_owner->m_kind == 2) {
    model.BuildQueueList(1, 0, 0, true, false);
  } else if (model.serverSetup()) {
    model.BuildQueueList(7, 1, 0, true, true);
  } else {
    model.BuildQueueList(7, 0, 0, true, true);
    model.SetDefaultQueue(0);
  }
  if (m_owner && !m_owner->m_launcher) m_owner->SwitchTo(kPageSettings);
  else PostToThread(kThreadNext);
}

// Drops the added printers and the cleared model's rows, and arms a new search for the next time
// the page is shown.
void CPrinterListPage::OnBack() {
  CPrinterListModel& model = Model();
  model.ClearAddedPrinters();
  model.Refresh(qvdisc::kRefreshClear);
  m_list.FillRows();
  m_searchWhenShown = TRUE;
  // SwitchTo records -1 as the page before the first one, so -1 here means there is no earlier
  // page and the user is leaving the discovery altogether.
  if (!m_owner || m_owner->GoBack() != -1) return;
  // The installer program beside this library, never one the working folder offers.
  const std::u16string installer = ModuleFolder() + u"qvinstaller.exe";
  // The launcher starts the installer plainly; otherwise it gets the connect switch, unless
  // m_connectNetwork is set, in which case no program is started and only the back message is
  // posted.
  if (m_owner->m_launcher) {
    ::ShellExecuteW(nullptr, u"open", installer.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    PostToThread(kThreadEnd);
    PostToThread(kThreadBackFromFirst);
  } else if (!m_owner->m_connectNetwork) {
    ::ShellExecuteW(nullptr, u"open", installer.c_str(), u"/show_connect_to_network", nullptr, SW_SHOWNORMAL);
    PostToThread(kThreadEnd);
  } else {
    PostToThread(kThreadBackFromFirst);
  }
}

void CPrinterListPage::OnMainMenu() {
  KillTimer(kCountdownTimer);
  PostToThread(kThreadEnd);
  if (m_countdown.m_hWnd) m_countdown.SetText(TRUE, u"");
  const qvdisc::ModelSetupData& settings = Model().modelSettings();
  // Without a configured program the button just ends the discovery.
  if (settings.threeClick().empty()) return;
  WCHAR self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string folder(self);
  // Keeps the path up to and including the last backslash: C:\App\run.exe gives C:\App\. This is
  // the folder of the running program, which need not be the folder OnBack uses.
  folder = folder.substr(0, folder.find_last_of(u'\\') + 1);
  const std::u16string program = folder + qvplat::FromAnsi(settings.threeClick());
  const std::u16string params = qvplat::FromAnsi(settings.threeClickParam());
  ::ShellExecuteW(nullptr, u"open", program.c_str(), params.empty() ? nullptr : params.c_str(), nullptr, SW_SHOWNORMAL);
}

// Saves ticks, edited cells and the server choice before leaving, since the rows are rebuilt from
// the model when the page is shown again.
void CPrinterListPage::AddByPort() {
  m_list.Store();
  Model().SetServerSetup(m_server.GetCheck() != 0);
  if (m_owner) m_owner->SwitchTo(kPageAdd);
}

// Refreshes on this thread with no wait dialog, then rebuilds the rows from the changed model.
LRESULT CPrinterListPage::OnPnpChange(WPARAM, LPARAM) {
  Model().Refresh(qvdisc::kRefreshPnp);
  m_list.FillRows();
  return 0;
}

LRESULT CPrinterListPage::OnPnpBox(WPARAM, LPARAM) {
  ShowPageMessage(CString(u"PnP"));
  return 0;
}

}  // namespace qvdui
