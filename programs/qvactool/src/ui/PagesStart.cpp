// The pages before the settings: welcome, connection method, the cable
// pages, the printer list with its address dialog, the telephone line.
#include "Pages.h"

#include <chrono>
#include <condition_variable>

#include "qvplat/guard.h"

#include "IpEntry.h"
#include "NetConnect.h"
#include "Queues.h"

namespace qvactool {

// ---- 0 welcome

void CWelcomDlg::Init() {
  SetItemText(IDC_PAGE_SUBTITLE, 300);
  SetItemText(IDC_PAGE_FLOW, 201);
  SetItemText(IDC_WELCOME_IP, 304);
  SetItemText(IDC_WELCOME_FAX, 306);
  SetItemText(IDC_WELCOME_WIRELESS, 308);
  for (UINT id : {1039u, 1040u, 1041u}) ShowItem(id, false);
  const unsigned functions = Ctx().settings.supportedFunctions;
  if (!(functions & kFunctionFax)) ShowItem(IDC_WELCOME_FAX, false);
  if (!(functions & kFunctionWireless)) {
    ShowItem(IDC_WELCOME_WIRELESS, false);
    // The fax choice takes the wireless one's place.
    ::MoveWindow(::GetDlgItem(m_hWnd, IDC_WELCOME_FAX), 113, 304, 500, 25, FALSE);
  }
  if (auto* back = Item<UXStyle::CUXButtonImage>(IDC_PAGE_BACK)) back->LoadBitmaps(2030, 2030, 2031, 2032, 2033);
  ShowItem(1, Ctx().options.from3Click == 1);
  SetChecked(IDC_WELCOME_IP, true);
}

void CWelcomDlg::OnBack() {
  // The return button: back to the installer's main menu.
  Ctx().ReturnToInstaller(kHiddenTopScreenTitle, kWmShowTopScreen, 1, u"/show_main_menu");
}

void CWelcomDlg::OnControl(UINT id, UINT code) {
  if (code != BN_CLICKED) return;
  if (id == IDC_WELCOME_IP) Frame()->welcomeChoice = 1;
  if (id == IDC_WELCOME_WIRELESS) Frame()->welcomeChoice = 2;
  if (id == IDC_WELCOME_FAX) Frame()->welcomeChoice = 3;
}

void CWelcomDlg::OnNext() {
  auto& ctx = Ctx();
  const bool ip = Checked(IDC_WELCOME_IP), wireless = Checked(IDC_WELCOME_WIRELESS);
  ctx.features = ip ? kFeatureIp : wireless ? kFeatureWireless : kFeatureFax;
  if (ctx.settings.supportedFunctions & kFunctionPanel) ctx.features |= kFeaturePanel;
  int next = kPageMethod;
  if (wireless && !ip) {
    // The installer has wireless set-up screens of its own: it takes over
    // when it can.
    // Only the settings' installer's own window is asked.
    HWND top = FindProgramWindow(kHiddenTopScreenTitle, ctx.settings.installerPath);
    if (!top && ctx.installerAvailable()) {
      Frame()->SendMessage(kMsgShowWelcome, 0, 0);
      if (ctx.runInstaller()) return;
      // The installer did not start: the tool comes back on this page.
      Frame()->SendMessage(kMsgShowWelcome, 1, 2);
    } else if (top && ::SendMessageW(top, kWmTopScreenQuery, 0, 0) != 0) {
      Frame()->SendMessage(kMsgShowWelcome, 0, 0);
      TellInstaller(top, kWmShowTopScreen, 1, 0);
      return;
    }
  }
  const unsigned types = ctx.settings.connectionTypes;
  if (types == kConnectNet) {
    ctx.connectKind = kConnectKindNetwork;
    next = kPagePrinters;
  } else if (types == kConnectUsb) {
    ctx.connectKind = kConnectKindUsb;
    next = Frame()->UsbRoute();
  }
  ctx.backButton = 1;
  if (!ip && !wireless) next = kPageTelephone;
  Frame()->welcomeChoice = ip ? 1 : wireless ? 2 : 3;
  Frame()->ShowPage(next);
}

// ---- 1 connection method

void CSelectMethodDlg::Init() {
  SetItemText(IDC_PAGE_SUBTITLE, 309);
  SetItemText(IDC_PAGE_FLOW, 201);
  SetItemText(IDC_METHOD_YES, 312);
  SetItemText(IDC_METHOD_NO, 314);
  SetChecked(IDC_METHOD_YES, true);
  // The page base hid the Back arrow of a first page; the pages after keep
  // theirs.
  Ctx().backButton = 1;
}

void CSelectMethodDlg::OnShown() {
  // The flow's title: one function by its name, several as a whole; the
  // panel language is no function of its own here.
  const unsigned f = Ctx().features;
  const int count = ((f & kFeatureIp) != 0) + ((f & kFeatureWireless) != 0) + ((f & kFeatureFax) != 0);
  UINT title = 201;
  if (count < 2) title = (f & kFeatureIp) ? 568 : (f & kFeatureWireless) ? 570 : (f & kFeatureFax) ? 569 : 201;
  SetItemText(IDC_PAGE_FLOW, title);
  if (Frame()->welcomeChoice != m_seenChoice) {
    SetChecked(IDC_METHOD_YES, true);
    SetChecked(IDC_METHOD_NO, false);
  }
  m_seenChoice = Frame()->welcomeChoice;
  if (CWnd* radio = GetDlgItem(Checked(IDC_METHOD_NO) ? IDC_METHOD_NO : IDC_METHOD_YES)) GotoDlgCtrl(radio);
}

void CSelectMethodDlg::OnControl(UINT id, UINT code) {
  if ((id == IDC_METHOD_YES || id == IDC_METHOD_NO) && code == BN_CLICKED) m_radio = id;
}

BOOL CSelectMethodDlg::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_KEYDOWN || pMsg->message == WM_CHAR) {
    CWnd* focus = GetFocus();
    const UINT at = focus ? static_cast<UINT>(focus->GetDlgCtrlID()) : 0;
    if (pMsg->wParam == VK_SPACE && at != 1 && at != 2) return TRUE;
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_TAB) {
      const bool back = ::GetKeyState(VK_SHIFT) < 0;
      if (at == IDC_METHOD_YES || at == IDC_METHOD_NO) m_radio = at;
      // radio -> Next -> Back -> radio; Shift+Tab the other way round. A
      // hidden Back arrow is passed over; 0 stands for the radio button.
      UINT to = 0;
      if (at == 2) to = back ? 0 : 1;
      else if (at == 1) to = back ? 2 : 0;
      else to = back ? 1 : 2;
      if (to == 1 && !::IsWindowVisible(::GetDlgItem(m_hWnd, 1))) to = back ? 2 : 0;
      if (to == 0) to = m_radio;
      if (CWnd* next = GetDlgItem(static_cast<int>(to))) GotoDlgCtrl(next);
      return TRUE;
    }
  }
  return CTemplateDlg::PreTranslateMessage(pMsg);
}

void CSelectMethodDlg::OnNext() {
  Ctx().raiseOnShow = 0;
  // Each settings page refills from the printer chosen next.
  Frame()->SetAllFirstVisit();
  if (Checked(IDC_METHOD_YES)) {
    Ctx().connectKind = kConnectKindNetwork;
    Frame()->ShowPage(kPagePrinters);
  } else {
    Ctx().connectKind = kConnectKindUsb;
    Frame()->ShowPage(Frame()->UsbRoute());
  }
}

// ---- 2, 3, 4, 20, 21 the cable and line pages

void CMessagePage::Init() {
  SetItemText(IDC_PAGE_SUBTITLE, m_subTitle);
  SetItemText(IDC_PAGE_TEXT, m_text);
  if (m_next == -1) ShowItem(2, false);
}

void CMessagePage::OnNext() {
  if (m_next == kPageEnd && m_page == kPagePullOutUsb) {
    // The run's end over USB: the printer restarts on its network while the
    // user is told it is searched for, then the installer may take over.
    auto& ctx = Ctx();
    ctx.searchingForPrinter = 1;
    ctx.completed = 1;
    Frame()->EndWizard();
    CSettingNowDlg wait(this, ctx.restartWaitMs());
    wait.DoModal();
    RunInstallerCommandIfWanted(ctx, Text(210));
  } else if (m_next == kPageEnd) {
    Ctx().completed = 1;
    Frame()->EndWizard();
  } else if (m_next >= 0) {
    Frame()->ShowPage(m_next);
  }
}

// ---- 2, 3 the USB cable pages

namespace {
// What the last wait reported, for the whole run; a hidden cable page
// forgets it, so that a page shown again reports the state afresh.
std::atomic<int> g_reportedPrinters{0}, g_reportedNoWireless{0};
}  // namespace

void CConnectDlg::OnShown() { StartWait(); }

void CConnectDlg::StartWait() {
  const PrinterInfoService* service = &Ctx().service;
  m_worker.Start(m_hWnd, [this, service](const std::atomic<bool>& cancel) -> WPARAM {
    while (!cancel) {
      int noWireless = 0;
      std::vector<PrnInfoData> found = service->FindUsbPrinters(&noWireless);
      const int n = static_cast<int>(found.size());
      const bool changed = n != g_reportedPrinters || noWireless != g_reportedNoWireless;
      g_reportedPrinters = n;
      g_reportedNoWireless = noWireless;
      if (changed && !cancel) {
        m_found = std::move(found);
        return static_cast<WPARAM>(std::min(n, 0xFFFF)) | (static_cast<WPARAM>(std::min(noWireless, 0xFFFF)) << 16);
      }
      for (int waited = 0; waited < 1000 && !cancel; waited += 50) ::Sleep(50);
    }
    return 0;
  });
}

void CConnectDlg::OnWorkerDone(WPARAM result) {
  if (Frame()->Ended() || Frame()->GetCurrentPage() != this) return;
  const int n = static_cast<int>(result & 0xFFFF), noWireless = static_cast<int>(result >> 16);
  Ctx().service.TakeUsbPrinters(std::move(m_found), Ctx().bidi);
  m_found.clear();
  int next = kPageConnectUsb;
  if (n == 1) {
    next = Frame()->PageForOneUsbPrinter();
  } else if (n >= 2) {
    next = kPageDisconnect;
  } else if (noWireless >= 1 && m_index == kPageConnectUsb) {
    ShowMessage(702, 334, UXStyle::kUXBoxOk, 40);
  }
  if (next == m_index) StartWait();
  else Frame()->ShowPage(next);
}

LRESULT CConnectDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SHOWWINDOW && !wParam) {
    m_worker.Stop();
    g_reportedPrinters = 0;
    g_reportedNoWireless = 0;
  }
  return CMessagePage::WindowProc(message, wParam, lParam);
}

// ---- 5 printer list

void CSelectPrinterDlg::Init() {
  m_followFrame = 1;
  SetItemText(IDC_PAGE_SUBTITLE, 320);
  SetItemText(IDC_PRINTERS_LABEL, 323);
  SetItemText(IDC_PRINTERS_ADDRESS, 326);
  SetItemText(IDC_PRINTERS_IPV6, 606);
  EnableIpv6(false);
  if (auto* list = Item<CSelectPrinterList>(IDC_PRINTERS_LIST)) list->rowChanged = [this](int row) { RowChanged(row); };
  if (auto* list = Item<UXStyle::CUXListCtrl>(IDC_PRINTERS_LIST)) {
    // The MAC address, then the addresses: headers in the page's language,
    // widths for a list 600 pixels wide.
    CRect client;
    list->GetClientRect(&client);
    int first = 208, second = 368;
    if (client.Width() > 0) {
      first = 600 * 7 / 20;
      if (600 - first - 34 > 0) second = 600 - first - 34;
    }
    auto number = [](int n) {
      const std::string digits = std::to_string(n);
      return std::u16string(digits.begin(), digits.end());
    };
    list->InsertColumns((Text(324) + u"," + number(first) + u";" + Text(325) + u"," + number(second - 21)).c_str());
    list->SetFontSize(13, true);
    SkinScrollBars(IDC_PRINTERS_LIST);
  }
  if (auto* refresh = Item<UXStyle::CUXButtonImage>(IDC_PRINTERS_REFRESH))
    refresh->LoadBitmaps(2034, 2034, 2035, 2036, 2037);
}

std::unique_ptr<CWnd> CSelectPrinterDlg::MakeControl(UINT id) {
  if (id == IDC_PRINTERS_LIST) return std::make_unique<CSelectPrinterList>();
  return nullptr;
}

void CSelectPrinterDlg::OnShown() {
  // The page keeps its Back arrow even as the first page: Back then leads
  // to the installer.
  ShowItem(1, true);
  if (m_addedByAddress) {
    Ctx().service.ErasePrinter(Ctx().service.selected);
    m_addedByAddress = 0;
  }
  if (Frame()->searchOnShow) {
    Frame()->searchOnShow = 0;
    PostMessage(kMsgSearchOnShow);
    return;
  }
  // After another printer was configured: the list as the records are now,
  // without a search.
  Fill();
  if (Ctx().service.printers.empty()) EnableIpv6(false);
  PlaceFocus();
}

void CSelectPrinterDlg::EnableIpv6(bool on) {
  if (CWnd* box = GetDlgItem(IDC_PRINTERS_IPV6)) box->EnableWindow(on);
}

void CSelectPrinterDlg::RowChanged(int row) {
  PrnInfoData record;
  EnableIpv6(Ctx().service.GetPrinter(row, &record) && !record.ipv4Address.empty() && !record.ipv6Address.empty());
}

void CSelectPrinterDlg::PlaceFocus() {
  if (!Frame()->focusRequest) return;
  const UINT id = Ctx().service.printers.empty() ? IDC_PRINTERS_ADDRESS : IDC_PAGE_NEXT;
  if (CWnd* control = GetDlgItem(id)) {
    GotoDlgCtrl(control);
    Frame()->SetFocusControl(id);
  }
  Frame()->focusRequest = 0;
}

void CSelectPrinterDlg::FocusRefresh() {
  if (CWnd* refresh = GetDlgItem(IDC_PRINTERS_REFRESH)) GotoDlgCtrl(refresh);
}

void CSelectPrinterDlg::Search() {
  const std::u16string message = Text(328);
  CWaitDlg wait(this, this);
  wait.SetMessage(&message);
  if (wait.RunSearch()) wait.WaitForSearchEnd();
}

LRESULT CSelectPrinterDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMsgSearchOnShow) {
    EnableIpv6(false);
    Search();
    PlaceFocus();
    return 0;
  }
  if (message == kMsgSearchReload) {
    Reload(reinterpret_cast<std::vector<PrnInfoData>*>(lParam));
    return 0;
  }
  return CTemplateDlg::WindowProc(message, wParam, lParam);
}

void CSelectPrinterDlg::Reload(std::vector<PrnInfoData>* found) {
  auto& service = Ctx().service;
  service.ClearPrinters();
  for (auto& record : *found) service.printers.push_back(std::move(record));
  found->clear();
  for (const auto& mac : Ctx().pageTexts) service.RemovePrintersByMac(mac);
  // Listed printers only: the language monitor keeps talking to anything
  // else, a printer configured before in the run too.
  if (Ctx().bidi)
    for (const auto& record : service.printers)
      // A printer both passes found is known to the queues by either address.
      for (const std::u16string* address : {&record.ipv4Address, &record.ipv6Address})
        if (!address->empty()) Ctx().bidi->SuspendForAddress(*address);
  service.SortPrintersByMac();
  Fill();
}

void CSelectPrinterDlg::Fill() {
  auto* list = Item<UXStyle::CUXListCtrl>(IDC_PRINTERS_LIST);
  if (!list) return;
  list->DeleteAllItems();
  for (const auto& p : Ctx().service.printers) {
    // Twelve digits read as six pairs; anything else as it was read.
    std::u16string mac = p.macAddress;
    if (mac.size() == 12)
      for (size_t at = 10; at > 0; at -= 2) mac.insert(at, 1, u':');
    std::u16string address = p.ipv4Address.empty() ? p.ipv6Address : p.ipv4Address;
    if (!p.ipv4Address.empty() && !p.ipv6Address.empty()) address = p.ipv4Address + u" / " + p.ipv6Address;
    list->AddItem({{CString(mac.c_str()), CString(u"-1")}, {CString(address.c_str()), CString(u"-1")}});
  }
  if (!Ctx().service.printers.empty()) list->SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CSelectPrinterDlg::OnBack() {
  Frame()->searchOnShow = 1;
  Frame()->focusRequest = 1;
  // Nothing to go back to: the installer's connect-to-network screen.
  if (Frame()->Back() < 0) Ctx().ReturnToInstaller(kHiddenConnectTitle, kWmShowConnectToNetwork, 1, u"/show_connect_to_network");
}

void CSelectPrinterDlg::OnControl(UINT id, UINT code) {
  if (id == IDC_PRINTERS_REFRESH && code == BN_CLICKED) {
    EnableIpv6(false);
    Search();
  }
  if (id == IDC_PRINTERS_ADDRESS && code == 0xFFFF) {
    CEnterIPDlg dialog(this);
    Dim(1);
    const INT_PTR answer = dialog.DoModal();
    Dim(0);
    if (answer == IDOK) {
      // The typed printer is taken at once, straight to its settings.
      auto& service = Ctx().service;
      m_addedByAddress = 1;
      service.SelectPrinter(static_cast<int>(service.printers.size()) - 1, 1);
      Frame()->SetAllFirstVisit();
      Frame()->ShowPage(PageAfterPrinter());
    }
  }
}

void CSelectPrinterDlg::OnNext() {
  Frame()->focusRequest = 1;
  auto& service = Ctx().service;
  if (service.printers.empty()) {
    ShowMessage(327, 212, UXStyle::kUXBoxOk, 60);
    FocusRefresh();
    return;
  }
  auto* list = Item<UXStyle::CUXListCtrl>(IDC_PRINTERS_LIST);
  const int row = list ? list->GetNextItem(-1, LVNI_SELECTED) : -1;
  for (size_t i = 0; i < service.printers.size(); ++i) service.printers[i].selected = static_cast<int>(i) == row;
  if (row < 0) {
    ShowMessage(679, 212, UXStyle::kUXBoxOk, 40);
    FocusRefresh();
    return;
  }
  // The working settings stay as they are: after another printer was
  // configured they are that printer's, the next one's starting values.
  CWnd* ipv6 = GetDlgItem(IDC_PRINTERS_IPV6);
  if (ipv6 && ipv6->IsWindowEnabled())
    service.printers[static_cast<size_t>(row)].ipv6Addressed = Checked(IDC_PRINTERS_IPV6) ? 1 : 0;
  service.SelectPrinter(row, 1);
  Frame()->SetAllFirstVisit();
  Frame()->ShowPage(PageAfterPrinter());
}

// ---- the search's wait box

// What the search thread shares with its box; either may outlive the
// other, so the thread holds only this.
struct CWaitDlg::Search {
  HWND page = nullptr;  // the owner page; none: the thread only closes the box
  const PrinterInfoService* service = nullptr;
  std::mutex lock;
  std::condition_variable shown;
  HWND box = nullptr;   // set once the box's window exists
  bool gaveUp = false;  // the thread stopped waiting for the box
};

BEGIN_MESSAGE_MAP(CWaitDlg, UXStyle::CUXDialog)
  ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

CWaitDlg::CWaitDlg(CWnd* parent, CTemplateDlg* owner) : CUXDialog(IDD_SEARCH_WAIT, parent), m_owner(owner) {
  m_bottomBarOff = TRUE;
  m_closeButtonWanted = FALSE;
}

CWaitDlg::~CWaitDlg() {
  if (m_thread) ::CloseHandle(m_thread);
}

void CWaitDlg::DoDataExchange(CDataExchange* pDX) { DDX_Control(pDX, IDC_SEARCH_WAIT_TEXT, m_text); }

BOOL CWaitDlg::OnInitDialog() {
  CUXDialog::OnInitDialog();
  // The minimise button of the dialog base has no place on the box.
  if (CWnd* minimise = GetMinimizeButton()) minimise->ShowWindow(SW_HIDE);
  SetWindowPos(nullptr, -10, -22, 828, 105, SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
  m_text.SetWindowPos(nullptr, 0, 0, 828, 105, SWP_NOZORDER | SWP_NOACTIVATE);
  m_text.SetFontSize(15, FALSE);
  m_text.SetTextColor(RGB(0xB1, 0xB1, 0xB1), FALSE);
  m_text.SetText(TRUE, reinterpret_cast<LPCWSTR>(m_message ? m_message->c_str() : u""));
  if (m_search) {
    std::lock_guard<std::mutex> hold(m_search->lock);
    // A thread that stopped waiting cannot close the box any more.
    if (m_search->gaveUp) PostMessage(WM_CLOSE);
    m_search->box = m_hWnd;
    m_search->shown.notify_all();
  }
  return TRUE;
}

// The box ends only when its search is done.
BOOL CWaitDlg::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_KEYDOWN) return TRUE;
  return CUXDialog::PreTranslateMessage(pMsg);
}

void CWaitDlg::OnSysCommand(UINT id, LPARAM lParam) {
  if ((id & 0xFFF0) == SC_CLOSE) return;
  CUXDialog::OnSysCommand(id, lParam);
}

DWORD WINAPI CWaitDlg::SearchThread(LPVOID arg) {
  std::unique_ptr<std::shared_ptr<Search>> held(static_cast<std::shared_ptr<Search>*>(arg));
  Search& search = **held;
  qvplat::GuardedVoid("CWaitDlg::SearchThread", [&] {
    if (search.page) {
      std::vector<PrnInfoData> found = search.service->FindNetworkPrinters();
      // The list and the records belong to the page's thread, which serves
      // this while its modal loop runs the box.
      ::SendMessageW(search.page, kMsgSearchReload, 0, reinterpret_cast<LPARAM>(&found));
    }
  });
  HWND box = nullptr;
  {
    std::unique_lock<std::mutex> hold(search.lock);
    search.shown.wait_for(hold, std::chrono::seconds(10), [&] { return search.box != nullptr; });
    box = search.box;
    search.gaveUp = box == nullptr;
  }
  if (box) ::SendMessageW(box, WM_CLOSE, 0, 0);
  return 0;
}

bool CWaitDlg::RunSearch() {
  m_search = std::make_shared<Search>();
  if (m_owner) {
    m_search->page = m_owner->m_hWnd;
    m_search->service = &m_owner->Ctx().service;
  }
  auto arg = std::make_unique<std::shared_ptr<Search>>(m_search);
  m_thread = m_owner ? m_owner->Ctx().createSearchThread(&SearchThread, arg.get())
                     : ::CreateThread(nullptr, 0, &SearchThread, arg.get(), 0, nullptr);
  if (!m_thread) return false;
  arg.release();  // the thread's now
  DoModal();
  return true;
}

void CWaitDlg::WaitForSearchEnd() {
  if (!m_thread) return;
  // A search that does not end is let go: it holds nothing of the page.
  ::WaitForSingleObject(m_thread, 21000);
  ::CloseHandle(m_thread);
  m_thread = nullptr;
}

// The address dialog: a network printer the search did not find.
BEGIN_MESSAGE_MAP(CEnterIPDlg, UXStyle::CUXDialog)
END_MESSAGE_MAP()

CEnterIPDlg::CEnterIPDlg(CTemplateDlg* page) : CUXDialog(IDD_ADDRESS, page), m_page(page) {
  SetTemplateLanguage(page->Frame()->Language());
}

void CEnterIPDlg::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, IDC_ADDRESS_TITLE, m_title);
  DDX_Control(pDX, IDC_ADDRESS_MESSAGE, m_message);
  DDX_Control(pDX, IDC_ADDRESS_LABEL, m_label);
  DDX_Control(pDX, IDC_ADDRESS_EDIT, m_address);
  DDX_Control(pDX, IDOK, m_ok);
  DDX_Control(pDX, IDCANCEL, m_cancel);
}

BOOL CEnterIPDlg::OnInitDialog() {
  // The plain dialog start: the skinned base's would make the dialog a
  // full-screen frame. The dialog is a band 300 pixels high across the
  // middle of the wizard.
  CDialog::OnInitDialog();
  ModifyStyle(WS_CAPTION | WS_DLGFRAME | WS_BORDER | WS_THICKFRAME, 0);
  ModifyStyleEx(WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE | WS_EX_DLGMODALFRAME, 0);
  if (HWND frame = m_page->Frame()->m_hWnd) {
    RECT client{};
    ::GetClientRect(frame, &client);
    POINT origin{client.left, client.top + 150};
    ::ClientToScreen(frame, &origin);
    SetWindowPos(nullptr, origin.x, origin.y, client.right - client.left, 300,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  CRect area;
  GetClientRect(&area);
  const CRect title(160, 80, 904, 115);
  m_title.MoveWindow(title);
  m_message.MoveWindow(CRect(160, 130, 904, 170));
  m_label.MoveWindow(CRect(160, 180, 430, 210));
  m_address.MoveWindow(CRect(440, 180, 904, 206));
  m_cancel.MoveWindow(CRect(784, area.bottom - 80, 904, area.bottom - 50));
  m_ok.MoveWindow(CRect(644, area.bottom - 80, 764, area.bottom - 50));
  SetBkColor(0xC38500);
  for (auto* text : {&m_title, &m_message, &m_label}) {
    text->SetBkColor(0xC38500);
    text->SetTextBkColor(0xC38500);
    text->SetTextColor(RGB(255, 255, 255), FALSE);
  }
  m_title.SetFontSize(20, TRUE);
  m_message.SetFontSize(14, TRUE);
  m_label.SetFontSize(14, TRUE);
  auto set = [&](UXStyle::CUXStaticText& t, UINT id) {
    t.SetText(TRUE, reinterpret_cast<LPCWSTR>(m_page->Text(id).c_str()));
  };
  set(m_title, 329);
  set(m_message, 330);
  set(m_label, 331);
  m_ok.SetWindowText((m_page->Text(206).c_str()));
  m_cancel.SetWindowText((m_page->Text(204).c_str()));
  m_ok.SetColorScheme(3);
  m_cancel.SetColorScheme(2);
  m_address.LimitText(39);
  m_address.SetFocus();
  return FALSE;
}

void CEnterIPDlg::OnOK() {
  WCHAR text[64] = {};
  ::GetWindowTextW(m_address.m_hWnd, text, 64);
  std::u16string address = reinterpret_cast<const char16_t*>(text);
  uint32_t v4 = 0;
  const bool isV4 = ParseDottedIpv4(address, &v4) && address.find(u'.') != std::u16string::npos;
  if (isV4) address = FormatDottedIpv4(v4);
  // Only a numeric address is taken: a name would be looked up wherever
  // the resolver points.
  if ((!isV4 || v4 == 0 || v4 == 0xFFFFFFFF) && !ipv6::IsValidAddress(address)) {
    m_page->ShowMessage(332, 213, UXStyle::kUXBoxOk, 40);
    m_address.SetFocus();
    return;
  }
  auto& ctx = m_page->Ctx();
  auto refuse = [&](UINT message, UINT headline) {
    m_page->ShowMessage(message, headline, UXStyle::kUXBoxOk, 40);
    m_address.SetFocus();
  };
  // A printer of another model, or none answering, is no supported printer;
  // one without the wireless adapter a wireless set-up needs says so.
  const int32_t check = ctx.service.CheckPrinterAddress(address);
  if (check == 2) return refuse(702, 334);
  if (check != 0) return refuse(333, 213);
  std::string ansi(address.begin(), address.end());
  const std::u16string mac = ctx.service.ReadMacAddress(ansi);
  if (mac.empty()) return refuse(332, 213);
  CNetConnect net;
  int32_t netType = -1;
  if ((ctx.features & kFeatureIp) && !GetNetTypeTcp(net, address, &netType)) return refuse(332, 213);
  if (ctx.bidi) ctx.bidi->SuspendForAddress(address);
  ctx.service.AddNetworkPrinter(address, mac, netType);
  EndDialog(IDOK);
}

std::unique_ptr<CTemplateDlg> MakePage(int index, CWizardDlg* frame, WizardContext* ctx) {
  switch (index) {
    case kPageWelcome: return std::make_unique<CWelcomDlg>(frame, ctx);
    case kPageMethod: return std::make_unique<CSelectMethodDlg>(frame, ctx);
    case kPageConnectUsb: return std::make_unique<CConnectDlg>(index, frame, ctx, 316, 317);
    case kPageDisconnect: return std::make_unique<CConnectDlg>(index, frame, ctx, 318, 319);
    case kPageConnectLan: return std::make_unique<CMessagePage>(index, frame, ctx, 668, 669, kPageDefaultIp);
    case kPagePrinters: return std::make_unique<CSelectPrinterDlg>(frame, ctx);
    case kPageAccessPoints: return std::make_unique<CSelectAPDlg>(frame, ctx);
    case kPageApKey: return std::make_unique<CEnterAPPwdDlg>(frame, ctx);
    case kPageWireless: return std::make_unique<CWirelessSettingDlg>(index, frame, ctx);
    case kPageFixedSsid: return std::make_unique<CWirelessSettingDlg>(index, frame, ctx);
    case kPageCheckWireless: return std::make_unique<CCheckWirelessDlg>(frame, ctx);
    case kPageWirelessFailed: return std::make_unique<CIncorrectWirelessDlg>(frame, ctx);
    case kPageDefaultIp: return std::make_unique<CDefaultIPSetDlg>(frame, ctx);
    case kPageIp: return std::make_unique<CIPSettingDlg>(frame, ctx);
    case kPageFax: return std::make_unique<CFAXSettingDlg>(frame, ctx);
    case kPageFaxCheck: return std::make_unique<CCheckFAXSettingDlg>(frame, ctx);
    case kPageConfirm: return std::make_unique<CConfirmConfigDlg>(frame, ctx);
    case kPageCheckIp: return std::make_unique<CCheckPrinterSettingDlg>(frame, ctx);
    case kPageIncorrectIp: return std::make_unique<CIncorrectIPDlg>(frame, ctx);
    case kPageComplete: return std::make_unique<CCompleteDlg>(frame, ctx);
    case kPagePullOutUsb: return std::make_unique<CMessagePage>(index, frame, ctx, 690, 572, CMessagePage::kPageEnd);
    case kPageTelephone: return std::make_unique<CMessagePage>(index, frame, ctx, 695, 0, kPageMethod);
    default: return nullptr;
  }
}

}  // namespace qvactool
