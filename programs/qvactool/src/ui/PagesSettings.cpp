// The pages that choose and send the settings: wireless, IP, fax, the
// confirmation with its progress dialog, the checks after the restart and
// the completion.
#include "Pages.h"

#include "DesktopInput.h"

#include "IpEntry.h"
#include "ConnectNames.h"
#include "qvplat/text.h"
#include "Queues.h"
#include "PortChange.h"
#include "ToolTables.h"

#include <algorithm>
#include <cstdio>

namespace qvactool {

namespace {

// Gives an empty string when the page has no such control, so callers handle a missing field and
// an empty one alike.
std::u16string ItemText(HWND page, UINT id) {
  HWND h = ::GetDlgItem(page, static_cast<int>(id));
  if (!h) return {};
  const int n = ::GetWindowTextLengthW(h);
  // The extra unit is for the terminating null, which GetWindowTextW writes and which n + 1
  // counts. The resize below takes it off again, or comparisons and size limits would see one
  // character too many.
  std::u16string text(static_cast<size_t>(n) + 1, u'\0');
  ::GetWindowTextW(h, reinterpret_cast<LPWSTR>(text.data()), n + 1);
  text.resize(static_cast<size_t>(n));
  return text;
}

void SetText(HWND page, UINT id, const std::u16string& text) {
  ::SetDlgItemTextW(page, static_cast<int>(id), reinterpret_cast<LPCWSTR>(text.c_str()));
}

// Adds a combo row and ties a number to it. A text that comes back empty adds no row, so a missing
// string leaves no blank choice. Code elsewhere finds rows by this number, not by their position.
void AddRow(HWND page, UINT combo, const std::u16string& text, LPARAM data) {
  if (text.empty()) return;
  HWND h = ::GetDlgItem(page, static_cast<int>(combo));
  const LRESULT row = ::SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // The number goes to the index CB_ADDSTRING returned, because a sorted combo may insert the row
  // anywhere. A negative return is an error code and not an index.
  if (row >= 0) ::SendMessageW(h, CB_SETITEMDATA, static_cast<WPARAM>(row), data);
}

// Gives the number tied to the chosen row, or -1 when no row is chosen. Callers must allow for -1
// before they use the value as a setting or add it to a string number.
LPARAM RowData(HWND page, UINT combo) {
  HWND h = ::GetDlgItem(page, static_cast<int>(combo));
  const LRESULT row = ::SendMessageW(h, CB_GETCURSEL, 0, 0);
  return row < 0 ? -1 : ::SendMessageW(h, CB_GETITEMDATA, static_cast<WPARAM>(row), 0);
}

// Chooses the first row that carries this number. When no row has it the selection stays as it
// was, so callers that want a fallback choose one first, as BuildKeyIndexList and the fax page do
// with row 0.
void SelectData(HWND page, UINT combo, LPARAM data) {
  HWND h = ::GetDlgItem(page, static_cast<int>(combo));
  const LRESULT n = ::SendMessageW(h, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i)
    if (::SendMessageW(h, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) {
      ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return;
    }
}

// Widens char by char without any code page, so it is right for 7-bit text alone: digits, hex
// codes and the country words of the tables.
std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// The pointer goes straight into the printers vector, so writing through it changes the stored
// record. It must not be kept across a call that adds or erases printers. An index outside the
// list gives null, and callers then skip their write.
PrnInfoData* SelectedRecord(WizardContext& ctx) {
  auto& s = ctx.service;
  return s.selected >= 0 && s.selected < static_cast<int>(s.printers.size()) ? &s.printers[static_cast<size_t>(s.selected)]
                                                                             : nullptr;
}

// A text that goes into a PJL value: refused with its message when it
// would break out of the value or the code page cannot hold it.
bool SafeForPrinter(const std::u16string& text) {
  // An empty text is safe (and has no ANSI form to make).
  std::string ansi;
  return text.empty() || (SafePjlValue(text) && WideToAnsi(text, &ansi));
}

}  // namespace

// ---- 6 access points

void CSelectAPDlg::Init() {
  m_followFrame = 1;
  SetItemText(IDC_PAGE_SUBTITLE, 607);
  SetItemText(IDC_AP_ADVANCED, 694);
  if (auto* link = Item<UXStyle::CUXHyperLink>(IDC_AP_ADVANCED)) link->SetFontSize(15);
  if (auto* list = Item<CSelectAPList>(IDC_AP_LIST)) {
    list->SetLanguage(Frame()->Language());
    list->InitColumns();
    list->SetFontSize(13, true);
    SkinScrollBars(IDC_AP_LIST);
  }
  if (auto* refresh = Item<UXStyle::CUXButtonImage>(IDC_AP_REFRESH)) refresh->LoadBitmaps(2034, 2034, 2035, 2036, 2037);
}

// The list must be created as CSelectAPList, since the page looks it up by that class to fill it
// and to read the choice.
std::unique_ptr<CWnd> CSelectAPDlg::MakeControl(UINT id) {
  if (id == IDC_AP_LIST) return std::make_unique<CSelectAPList>();
  return nullptr;
}

void CSelectAPDlg::OnShown() {
  // Every showing scans anew; posted, so that the wait box's modal loop does
  // not run inside the page change.
  PostMessage(kMsgApSearchStart);
}

CSelectAPDlg::~CSelectAPDlg() {
  // A scan still running when the wizard ends never leaves the input held.
  m_worker.Stop();
  HoldInput(false);
}

LRESULT CSelectAPDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMsgApSearchStart) {
    // The first search of a round disables Back and sets the mark, so later scans leave the button
    // alone. CCompleteDlg::OnControl puts the mark back to 0 when the user goes on to another
    // printer.
    if (Ctx().backButton == 0) {
      ShowItem(1, false);
      if (CWnd* back = GetDlgItem(IDC_PAGE_BACK)) back->EnableWindow(FALSE);
      Ctx().backButton = 1;
    }
    Search();
    return 0;
  }
  // WM_SHOWWINDOW with a zero wParam means the page is being hidden.
  if (message == WM_SHOWWINDOW && !wParam) {
    // A page that goes while it scans: its scan ends with it, and the wait
    // box, which only the result would close, goes too.
    m_worker.Stop();
    HoldInput(false);
    CloseWaitBox();
  }
  return CTemplateDlg::WindowProc(message, wParam, lParam);
}

// Acts on a change of state alone, so each on is matched by one off. That lets the result, the
// hiding of the page and the destructor all release the input without knowing who did it first.
void CSelectAPDlg::HoldInput(bool on) {
  if (on == m_holding) return;
  m_holding = on;
  BlockDesktopInput(on);
}

// The box is a local of Search and runs a modal loop there, so it is asked to close by a posted
// message and ends its own loop. Without a box or a window there is nothing to do.
void CSelectAPDlg::CloseWaitBox() {
  if (m_wait && m_wait->m_hWnd) m_wait->PostMessage(WM_CLOSE);
}

// Holds the input, empties the list, starts the query on the worker and then sits in the wait
// box's modal loop. OnWorkerDone runs from inside that loop, fills the list and closes the box,
// after which this method goes on and sets the focus.
void CSelectAPDlg::Search() {
  if (m_wait) return;  // a Refresh while the box is up is not a second scan
  HoldInput(true);
  if (auto* list = Item<CSelectAPList>(IDC_AP_LIST)) list->DeleteAllItems();
  const PrnInfoData* printer = Ctx().service.Selected();
  // The raw pointer serves only to test that the link exists. A connectKind of 1 takes the USB
  // link, any other value the network link.
  PrinterLink* link = printer ? (printer->connectKind == 1 ? Ctx().service.usbLink.get() : Ctx().service.netLink.get())
                              : nullptr;
  if (!printer || !link) {
    OnWorkerDone(0);
    return;
  }
  // The worker gets its own copy of the record and its own share of the link, so a change of the
  // printer list or of the service's links cannot pull them away during the query.
  const PrnInfoData copy = *printer;
  auto keep = printer->connectKind == 1 ? Ctx().service.usbLink : Ctx().service.netLink;
  const std::u16string message = Text(643);
  CWaitDlg wait(this, nullptr);
  wait.SetMessage(&message);
  // Set before the worker starts, so that the result finds the box to close. While it is set it
  // also turns away a second Search.
  m_wait = &wait;
  // Started again, the worker first ends and joins the scan before, so two
  // scans never share the search object.
  m_worker.Start(m_hWnd, [this, copy, keep](const std::atomic<bool>&) -> WPARAM {
    // A scan the printer does not answer leaves no entry of the one before.
    std::vector<std::u16string> lines;
    if (!keep->Query(copy, ApSearch::kQuery, &lines)) lines.clear();
    return m_search.TakeReply(lines) ? 1 : 0;
  });
  // The scan's result closes the box.
  wait.DoModal();
  // The pointer refers to a local, so it is cleared before that local goes. A pointer left set
  // would also block every later Refresh.
  m_wait = nullptr;
  // Next once there are networks to choose; Refresh (given by the result)
  // when there are none.
  auto* list = Item<CSelectAPList>(IDC_AP_LIST);
  // The page may have changed while the box was up, so the focus moves only if this page is still
  // the current one.
  if (Frame()->GetCurrentPage() == this && list && list->GetItemCount() > 0)
    if (CWnd* next = GetDlgItem(IDC_PAGE_NEXT)) next->SetFocus();
}

// The worker's value is not used: the outcome is read from m_search. The input is released before
// anything else, because the message below needs the user to answer it.
void CSelectAPDlg::OnWorkerDone(WPARAM) {
  HoldInput(false);
  if (Frame()->GetCurrentPage() != this) {
    CloseWaitBox();
    return;
  }
  auto* list = Item<CSelectAPList>(IDC_AP_LIST);
  if (list) list->Fill(m_search);
  if (m_search.GetApCount() == 0) {
    // A data status of -1 gets text 644, any other empty result 645. The message comes up while
    // the wait box is still open, and the box is asked to close once the message is answered.
    ShowMessage(m_search.GetDataStatus() == -1 ? 644 : 645, 213, UXStyle::kUXBoxOk, 60);
    CloseWaitBox();
    if (CWnd* refresh = GetDlgItem(IDC_AP_REFRESH)) refresh->SetFocus();
  } else {
    CloseWaitBox();
    if (list) {
      // The network the start named, when the printer found it; else the first.
      const int named = Ctx().options.ssid.empty() ? -1 : list->FindSsid(Ctx().options.ssid);
      list->SelectItem(named >= 0 ? named : 0);
    }
  }
}

void CSelectAPDlg::OnControl(UINT id, UINT code) {
  // A click on a link arrives with the code 0xFFFF, as it also does in
  // CIncorrectWirelessDlg::OnControl, while a button sends BN_CLICKED.
  if (id == IDC_AP_ADVANCED && code == 0xFFFF) Frame()->ShowPage(kPageWireless);
  if (id == IDC_AP_REFRESH && code == BN_CLICKED) Search();
}

void CSelectAPDlg::OnBack() {
  // The request stays set on the frame until a page acts on it. CConfirmConfigDlg::OnShown is one
  // that does, and it clears it.
  Frame()->focusRequest = 1;
  CTemplateDlg::OnBack();
}

// Copies the chosen network into the working settings. Security 2 and above needs a key, so
// CEnterAPPwdDlg::OnNext completes the printer's record later. With security 0 or 1 there is no
// key page, and the record is written here.
void CSelectAPDlg::OnNext() {
  Frame()->focusRequest = 1;
  auto* list = Item<CSelectAPList>(IDC_AP_LIST);
  ApInfo ap;
  if (!list || !list->GetSelectedAp(m_search, &ap)) {
    ShowMessage(656, 213, UXStyle::kUXBoxOk, 60);
    return;
  }
  auto& w = Ctx().service.working.wireless;
  w.ssid = ap.ssid;
  w.security = ap.security;
  w.networkType = 0;
  if (ap.security >= 2) Frame()->ShowPage(kPageApKey);
  else {
    if (PrnInfoData* p = SelectedRecord(Ctx())) p->wireless = w;
    Frame()->ShowPage(Ctx().settings.checkWirelessSetting ? kPageCheckWireless : kPageDefaultIp);
  }
}

// ---- 7 key of the chosen access point

void CEnterAPPwdDlg::Init() {
  SetItemText(IDC_APKEY_SSID_LABEL, 631);
  SetItemText(IDC_APKEY_SHOW_KEY, 673);
  if (auto* edit = Item<UXStyle::CUXEditBox>(IDC_APKEY_KEY)) {
    edit->SetPasswordChar(0x25CF);
    // 64 characters leave room for a WPA key given as 64 hexadecimal digits.
    edit->LimitText(64);
    // The face that holds the mask character, and the clear button's room.
    edit->SetFontName(u"Microsoft Sans Serif", 1);
    edit->SetMargins(0, 24);
    edit->ReserveButtonArea();
  }
}

void CEnterAPPwdDlg::OnShown() {
  const auto& w = Ctx().service.working.wireless;
  // CSelectAPDlg::OnNext opens this page for security 2 and above. 2 is the WEP kind with its own
  // label and note, and the rest share the passphrase texts.
  SetItemText(IDC_PAGE_SUBTITLE, w.security == 2 ? 625 : 626);
  SetItemText(IDC_APKEY_KEY_LABEL, w.security == 2 ? 632 : 633);
  SetItemText(IDC_APKEY_NOTE, w.security == 2 ? 692 : 691);
  SetText(m_hWnd, IDC_APKEY_SSID, w.ssid);
}

void CEnterAPPwdDlg::OnControl(UINT id, UINT code) {
  if (id == IDC_APKEY_SHOW_KEY && code == BN_CLICKED)
    if (auto* edit = Item<UXStyle::CUXEditBox>(IDC_APKEY_KEY)) {
      // A mask character of 0 shows the text as typed. The repaint makes the characters already in
      // the box follow the change.
      edit->SetPasswordChar(Checked(IDC_APKEY_SHOW_KEY) ? 0 : 0x25CF);
      edit->Invalidate();
    }
}

void CEnterAPPwdDlg::OnNext() {
  auto& w = Ctx().service.working.wireless;
  const std::u16string key = ItemText(m_hWnd, IDC_APKEY_KEY);
  const bool wep = w.security == 2;
  // The key must fit its kind and must also be fit for a PJL value. Both refusals give the same
  // message, and nothing is stored until both tests pass.
  if ((wep ? !CheckWepKey(key) : !CheckPassphrase(key)) || !SafeForPrinter(key)) {
    ShowMessage(wep ? 658 : 659, 213, UXStyle::kUXBoxOk, 40);
    return;
  }
  // Only the field that belongs to the chosen security is written. The working settings and the
  // selected record then get the same values.
  if (wep) w.wepKey = key;
  else w.passphrase = key;
  if (PrnInfoData* p = SelectedRecord(Ctx())) p->wireless = w;
  Frame()->ShowPage(Ctx().settings.checkWirelessSetting ? kPageCheckWireless : kPageDefaultIp);
}

// ---- 8, 9 wireless settings

void CWirelessSettingDlg::Init() {
  SetItemText(IDC_PAGE_SUBTITLE, 335);
  SetItemText(IDC_WL_SSID_LABEL, 338);
  SetItemText(IDC_WL_INFRASTRUCTURE, 340);
  SetItemText(IDC_WL_AD_HOC, 341);
  SetItemText(IDC_WL_PROTOCOL_LABEL, 343);
  SetItemText(IDC_WL_KEY_INDEX_LABEL, 349);
  SetItemText(IDC_WL_KEY_LABEL, 647);
  SetItemText(IDC_WL_SHOW_KEY, 674);
  // 32 is the longest network name the 802.11 standard allows. OnNext tests the length again.
  if (auto* edit = Item<UXStyle::CUXEditBox>(IDC_WL_SSID)) edit->LimitText(32);
  if (auto* key = Item<UXStyle::CUXEditBox>(IDC_WL_KEY)) {
    key->SetPasswordChar(0x25CF);
    key->LimitText(64);
  }
  // The network type must be set before the lists are built, since both builders read the ad hoc
  // button. ApplySecurityRule comes last because it reads the row that BuildProtocolList chose.
  SetChecked(IDC_WL_INFRASTRUCTURE, true);
  BuildProtocolList(3);
  BuildKeyIndexList(0);
  ApplySecurityRule();
  // The help buttons: the network types, the security kinds and (where the
  // user types it) the network name.
  const std::u16string title = u"<left><h2>" + Text(700) + u"</h2><br><hr color=#E9E9E9></left><br>";
  AddHelpTip(IDC_WL_TYPE_TIP, title + Text(355) + u"\r\n\r\n" + Text(356) + u"</span><br>", 400, 0);
  AddHelpTip(IDC_WL_PROTOCOL_TIP, title + Text(358) + u"\r\n\r\n" + Text(359) + u"\r\n\r\n" + Text(360) + u"</span>", 730, 2);
  if (!m_fixed) ShowHelpTip(IDC_WL_SSID_TIP, 353, 700, 323);
}

void CWirelessSettingDlg::OnShown() {
  if (m_fixed) SetText(m_hWnd, IDC_WL_SSID, Ctx().options.ssid);
  ApplyNextRule();
}

void CWirelessSettingDlg::BuildProtocolList(LPARAM wanted) {
  // An ad hoc network offers no WPA: those rows go, and a choice of one of
  // them goes back to "[Choose an option]".
  const bool adHoc = Checked(IDC_WL_AD_HOC);
  HWND list = ::GetDlgItem(m_hWnd, IDC_WL_PROTOCOL);
  ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
  // The second value is the number stored as the security. 0 belongs to the row that asks for a
  // choice and is no security at all: OnNext refuses it.
  const struct {
    UINT text;
    int security;
  } protocols[] = {{677, 0}, {344, 1}, {345, 2}, {347, 3}, {348, 4}};
  for (const auto& p : protocols)
    if (!adHoc || p.security <= 2) AddRow(m_hWnd, IDC_WL_PROTOCOL, Text(p.text), p.security);
  if (adHoc && wanted >= 3) wanted = 0;
  // RowData gives -1 when no row was chosen, which becomes the row with number 0. With 4 chosen, a
  // change to ad hoc first turns 4 into 0, because that row is no longer in the list.
  SelectData(m_hWnd, IDC_WL_PROTOCOL, wanted < 0 ? 0 : wanted);
}

void CWirelessSettingDlg::BuildKeyIndexList(LPARAM wanted) {
  // "Auto" is an infrastructure network's only: an ad hoc network's key
  // index is 1 to 4.
  const bool adHoc = Checked(IDC_WL_AD_HOC);
  HWND list = ::GetDlgItem(m_hWnd, IDC_WL_KEY_INDEX);
  ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
  if (!adHoc) AddRow(m_hWnd, IDC_WL_KEY_INDEX, Text(646), 0);
  for (int k = 1; k <= 4; ++k) AddRow(m_hWnd, IDC_WL_KEY_INDEX, Ascii(std::to_string(k).c_str()), k);
  // A change to ad hoc with "Auto" (0) or nothing (-1) chosen gives key index 1.
  if (adHoc && wanted <= 0) wanted = 1;
  ::SendMessageW(list, CB_SETCURSEL, 0, 0);
  // The rows are found by number, since positions shift with the network type: key index 3 is the
  // fourth row of an infrastructure list, after "Auto", and the third row of an ad hoc one. If the
  // number is not there, the first row chosen above stays.
  SelectData(m_hWnd, IDC_WL_KEY_INDEX, wanted);
}

void CWirelessSettingDlg::ApplyNextRule() {
  // The name is typed on page 8: Next waits for its first character.
  if (m_fixed) return;
  const bool named = !ItemText(m_hWnd, IDC_WL_SSID).empty();
  if (HWND next = ::GetDlgItem(m_hWnd, IDC_PAGE_NEXT)) ::EnableWindow(next, named);
}

// Shows the fields the chosen security needs: 2 has a key index and a key, 3 and 4 a key alone,
// and 0, 1 or no choice neither. Hiding a field does not clear it, so a key already typed is there
// again when its field comes back.
void CWirelessSettingDlg::ApplySecurityRule() {
  const LPARAM security = RowData(m_hWnd, IDC_WL_PROTOCOL);
  ShowItem(IDC_WL_KEY_INDEX, security == 2);
  ShowItem(IDC_WL_KEY_INDEX_LABEL, security == 2);
  ShowItem(IDC_WL_KEY_LABEL, security >= 2);
  ShowItem(IDC_WL_KEY, security >= 2);
  ShowItem(IDC_WL_SHOW_KEY, security >= 2);
  SetItemText(IDC_WL_KEY_LABEL, security == 2 ? 647 : 648);
}

void CWirelessSettingDlg::OnControl(UINT id, UINT code) {
  if (id == IDC_WL_PROTOCOL && code == CBN_SELCHANGE) ApplySecurityRule();
  // The current choices are handed to the rebuilt lists so that they survive where the new type
  // still allows them. Choosing a row from code sends no CBN_SELCHANGE, so the security rule has
  // to be applied by hand afterwards.
  if ((id == IDC_WL_INFRASTRUCTURE || id == IDC_WL_AD_HOC) && code == BN_CLICKED) {
    BuildProtocolList(RowData(m_hWnd, IDC_WL_PROTOCOL));
    BuildKeyIndexList(RowData(m_hWnd, IDC_WL_KEY_INDEX));
    ApplySecurityRule();
  }
  if (id == IDC_WL_SSID && code == EN_CHANGE) ApplyNextRule();
  if (id == IDC_WL_SHOW_KEY && code == BN_CLICKED)
    if (auto* edit = Item<UXStyle::CUXEditBox>(IDC_WL_KEY)) {
      edit->SetPasswordChar(Checked(IDC_WL_SHOW_KEY) ? 0 : 0x25CF);
      edit->Invalidate();
    }
}

void CWirelessSettingDlg::OnNext() {
  auto& ctx = Ctx();
  // All checks work on this copy. The shared settings and the record change only after the last
  // one, so a refused entry leaves them as they were.
  WirelessSettingData w = ctx.service.working.wireless;
  w.ssid = m_fixed ? ctx.options.ssid : ItemText(m_hWnd, IDC_WL_SSID);
  w.networkType = Checked(IDC_WL_AD_HOC) ? 1 : 0;
  w.security = static_cast<int32_t>(RowData(m_hWnd, IDC_WL_PROTOCOL));
  // Catches both the row that asks for a choice (0) and no row at all (-1).
  if (w.security < 1) {
    ShowMessage(678, 213, UXStyle::kUXBoxOk, 40);
    return;
  }
  // A name with a quote or a control character would add commands of its
  // own to the job: refused before anything is built.
  if (w.ssid.empty() || w.ssid.size() > 32 || !SafeForPrinter(w.ssid)) {
    ShowMessage(218, 213, UXStyle::kUXBoxOk, 40);
    return;
  }
  const std::u16string key = ItemText(m_hWnd, IDC_WL_KEY);
  if (w.security == 2) {
    // 0 stands for "Auto", and 1 to 4 name the key. The index is stored for security 2 alone.
    w.transmitKey = static_cast<int32_t>(RowData(m_hWnd, IDC_WL_KEY_INDEX));
    if (!CheckWepKey(key) || !SafeForPrinter(key)) {
      ShowMessage(658, 213, UXStyle::kUXBoxOk, 40);
      return;
    }
    w.wepKey = key;
  } else if (w.security >= 3) {
    if (!CheckPassphrase(key) || !SafeForPrinter(key)) {
      ShowMessage(659, 213, UXStyle::kUXBoxOk, 40);
      return;
    }
    w.passphrase = key;
  }
  ctx.service.working.wireless = w;
  if (PrnInfoData* p = SelectedRecord(ctx)) p->wireless = w;
  // An ad hoc network goes to the full IP page, where the gateway fields are hidden for it. Other
  // networks go through the wireless check when the run is 1 or the printer is on USB, and
  // otherwise straight to the default IP page.
  if (w.networkType == 1) Frame()->ShowPage(kPageIp);
  else if (ctx.options.run == 1 || ctx.connectKind == kConnectKindUsb) Frame()->ShowPage(kPageCheckWireless);
  else Frame()->ShowPage(kPageDefaultIp);
}

// ---- 10 wireless check: the pre-setting join, polled to its end

void CCheckWirelessDlg::Init() {
  SetItemText(IDC_PAGE_SUBTITLE, 680);
  SetItemText(IDC_PAGE_TEXT, 703);
  if (auto* bar = Item<UXStyle::CUXProgressBar>(IDC_CHECK_PROGRESS)) bar->SetRange(0, 100);
}

namespace {

constexpr UINT_PTR kWirelessProgressTimer = 1;

// The join's failure codes (see the page's text): the record, the job, the
// start exchange and its answer, the status exchange and the join's end.
constexpr uint32_t kWlNoRecord = 0x10000002, kWlNoJob = 0x10000003;

}  // namespace

std::u16string WirelessFailureText(uint32_t code) {
  char text[16];
  // Writes the four bytes of the code from the highest down: 0x40000203 becomes 40-00-02-03. That
  // is 11 characters and a null, within the 16 of the buffer.
  std::snprintf(text, sizeof text, "%.2X-%.2X-%.2X-%.2X", static_cast<unsigned>(code >> 24),
                static_cast<unsigned>((code >> 16) & 0xFF), static_cast<unsigned>((code >> 8) & 0xFF),
                static_cast<unsigned>(code & 0xFF));
  return Ascii(text);
}

void CCheckWirelessDlg::OnShown() {
  auto& ctx = Ctx();
  // The bar runs on its own clock for the send and the whole join.
  m_duration = ctx.settings.wlTimeoutSend + ctx.settings.wlTimeoutTotal;
  m_started = ::GetTickCount();
  // The page can be shown again, for another attempt, so a timer left from the showing before is
  // ended first.
  if (m_timer) KillTimer(m_timer);
  if (auto* bar = Item<UXStyle::CUXProgressBar>(IDC_CHECK_PROGRESS)) {
    // An upper end of at least 1 keeps the range from being empty when both time limits are 0.
    bar->SetRange(0, static_cast<int>(m_duration ? m_duration : 1));
    bar->SetPos(0);
  }
  m_timer = SetTimer(kWirelessProgressTimer, 500, nullptr);
  const PrnInfoData* printer = ctx.service.Selected();
  auto link = printer && printer->connectKind == 1 ? ctx.service.usbLink : ctx.service.netLink;
  if (!printer || !link) {
    // A failure found before the worker starts takes the same way as the worker's own result, so
    // the failure page has one entry point.
    OnWorkerDone(kWlNoRecord);
    return;
  }
  std::u16string job;
  if (!MakePreWirelessCommand(&job, ctx.service.working.wireless)) {
    OnWorkerDone(kWlNoJob);
    return;
  }
  // The worker gets copies of the record, the link, the job and the limits. The frame is shared,
  // and the worker reads its cancelled and questionOpen flags.
  const PrnInfoData copy = *printer;
  const ToolSettings& s = ctx.settings;
  const DWORD send = s.wlTimeoutSend, poll = s.wlStatusPollWait, total = s.wlTimeoutTotal;
  // Each limit counts from the start of the polling and contains the ones before it. Stage times
  // of 10, 20 and 30 seconds would give limits of 10, 30 and 60 seconds.
  const DWORD l0 = s.wlTimeoutInitial, l1 = l0 + s.wlTimeoutScanning, l2 = l1 + s.wlTimeoutConnecting;
  CWizardDlg* frame = Frame();
  m_worker.Start(m_hWnd, [copy, link, job, send, poll, total, l0, l1, l2, frame](const std::atomic<bool>& cancel) -> WPARAM {
    // Either the worker being stopped or the wizard being cancelled ends the run.
    auto cancelled = [&] { return cancel.load() || frame->cancelled; };
    // Sleeps in slices of 50 ms, so a cancel is noticed within about one slice and not after the
    // whole wait.
    auto wait = [&](DWORD ms) {
      for (DWORD waited = 0; waited < ms && !cancelled(); waited += 50) ::Sleep(50);
    };
    // Sends the printer the command that clears its join status. It goes out after a start that
    // was not accepted, after a cancel during the polling and after the polling ends. Its answer
    // is not looked at.
    auto clear = [&] {
      std::vector<std::u16string> lines;
      link->Query(copy, u"@PJL PREWLPARAMSSTATUSCLEAR\r\n", &lines);
    };
    // Holds the result back while a question of the wizard is open, so that the page does not
    // change beneath it. Only the stop of the worker ends this wait early.
    auto holdForQuestion = [&] {
      while (frame->questionOpen && !cancel) ::Sleep(50);
    };
    // The start: asked again each second until the printer takes it or the
    // send's limit passes.
    const DWORD t0 = ::GetTickCount();
    // operation tells how the exchange went: 0 an answer was read, 1 the query failed, 4 the reply
    // was empty. started holds the printer's own answer and means something only while operation
    // is 0.
    int32_t operation = 0, started = 255;
    bool accepted = false;
    do {
      // 254 marks a cancelled run. OnWorkerDone drops it, so no page follows.
      if (cancelled()) return 254;
      std::vector<std::u16string> lines;
      if (!link->QueryExpecting(copy, job, u"@PJL SETPREWLPARAMSSTART\r\n", &lines)) operation = 1;
      else if (lines.empty()) operation = 4;
      else operation = 0, started = PreWirelessStartResult(lines[0]);
      if (operation == 0 && started == 0) {
        accepted = true;
        break;
      }
      wait(1000);
    } while (static_cast<int32_t>(::GetTickCount() - t0) < static_cast<int32_t>(send));
    if (!accepted) {
      clear();
      holdForQuestion();
      // A failed exchange puts its number in the second byte, so operation 1 gives 0x20010000. An
      // answer that refuses the start goes in the lowest byte, so 3 gives 0x20000003.
      return operation != 0 ? (0x2000u + static_cast<uint32_t>(operation)) << 16
                            : 0x20000000u + static_cast<uint32_t>(started);
    }
    wait(poll);
    // The join's stages, each with its own cumulative limit.
    const DWORD t1 = ::GetTickCount();
    // These keep the last values read. A poll that fails changes operation alone, and the loop
    // goes on until the total limit, so one lost answer does not end the join.
    int32_t connect = 0, error = 0;
    bool joined = false;
    do {
      if (cancelled()) {
        clear();
        return 254;
      }
      std::vector<std::u16string> lines;
      operation = link->Query(copy, u"@PJL PREWLPARAMSSTATUSGET\r\n", &lines)
                      ? ReadPreWirelessStatus(lines, &connect, &error)
                      : 1;
      if (operation == 0) {
        const DWORD elapsed = ::GetTickCount() - t1;
        if (error != 0) break;
        if (connect == 4) {
          joined = true;
          break;
        }
        // A stage may last only until its own limit. With limits of 10, 30 and 60 seconds, a
        // printer still at stage 1 after 31 seconds ends the loop, while one that has reached
        // stage 2 by then goes on.
        if ((connect == 0 && elapsed > l0) || (connect == 1 && elapsed > l1) || (connect == 2 && elapsed > l2)) break;
        // 4 was handled above, so any other value outside 0 to 2 is an end without a join, and
        // waiting longer is no use.
        if (connect != 0 && connect != 1 && connect != 2) break;
      }
      wait(500);
    } while (static_cast<int32_t>(::GetTickCount() - t1) < static_cast<int32_t>(total));
    clear();
    holdForQuestion();
    if (joined) return 0;
    // The stage goes in the second lowest byte and the error in the lowest: stage 2 with error 3
    // gives 0x40000000 + 512 + 3 = 0x40000203. A last poll that failed gives 0x4001 or the like in
    // the upper half instead.
    return operation != 0 ? (0x4000u + static_cast<uint32_t>(operation)) << 16
                          : 0x40000000u + static_cast<uint32_t>(connect) * 256 + static_cast<uint32_t>(error);
  });
}

LRESULT CCheckWirelessDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kWirelessProgressTimer) {
    // The unsigned difference stays right when GetTickCount wraps to 0, which it does after about
    // 49.7 days.
    const DWORD elapsed = ::GetTickCount() - m_started;
    auto* bar = Item<UXStyle::CUXProgressBar>(IDC_CHECK_PROGRESS);
    if (elapsed < m_duration) {
      if (bar) bar->SetPos(static_cast<int>(elapsed));
    } else {
      if (bar) bar->SetPos(static_cast<int>(m_duration));
      // The bar is full and its timer ends, but the worker may still be busy. The page changes
      // only when the result arrives.
      KillTimer(m_timer);
      m_timer = 0;
    }
  }
  // Hiding the page ends the bar's timer here. A result that still comes later is dropped by the
  // current-page test in OnWorkerDone.
  if (message == WM_SHOWWINDOW && !wParam && m_timer) {
    KillTimer(m_timer);
    m_timer = 0;
  }
  return CTemplateDlg::WindowProc(message, wParam, lParam);
}

void CCheckWirelessDlg::OnWorkerDone(WPARAM result) {
  // A result for a page the user already left changes nothing.
  if (Frame()->Ended() || Frame()->GetCurrentPage() != this) return;
  if (result == 254) return;
  if (m_timer) {
    KillTimer(m_timer);
    m_timer = 0;
  }
  if (result == 0) {
    if (auto* bar = Item<UXStyle::CUXProgressBar>(IDC_CHECK_PROGRESS)) bar->SetPos(static_cast<int>(m_duration));
    Frame()->ShowPage(kPageDefaultIp);
    return;
  }
  // The text is left on the frame because another page shows it. Without the ocec option it is
  // empty.
  Frame()->wirelessErrorText = Ctx().options.ocec ? WirelessFailureText(static_cast<uint32_t>(result)) : u"";
  Frame()->ShowPage(kPageWirelessFailed);
}

void CIncorrectWirelessDlg::Init() {
  SetItemText(IDC_PAGE_SUBTITLE, 682);
  SetItemText(IDC_BADWL_TEXT, 683);
  ShowItem(IDC_BADWL_RETRY_LINK, false);
  ShowItem(IDC_BADWL_CODE, false);
  // The retry line: string 701 with the text of 684 as its link run.
  const std::u16string line = Text(701), link = Text(684);
  const size_t at = line.find(link);
  if (auto* retry = Label(IDC_BADWL_RETRY); retry && !link.empty() && at != std::u16string::npos) {
    // Cuts the sentence into three runs at semicolons: "Please try now." with the link text "try"
    // becomes "Please ;try; now.". If the link text is empty or not part of the sentence, the
    // label is left alone.
    const std::u16string runs = line.substr(0, at) + u";" + link + u";" + line.substr(at + link.size());
    retry->SetText(TRUE, reinterpret_cast<LPCWSTR>(runs.c_str()));
    retry->SetHyperLinks({CString(u"Dialog"), CString(u""), CString(u"")}, {2, 1, 1});
  }
}

void CIncorrectWirelessDlg::OnShown() {
  const bool shown = Ctx().options.ocec == 1;
  ShowItem(IDC_BADWL_CODE, shown);
  if (shown) {
    SetText(m_hWnd, IDC_BADWL_CODE, Frame()->wirelessErrorText);
    if (auto* label = Label(IDC_BADWL_CODE))
      label->SetText(TRUE, reinterpret_cast<LPCWSTR>(Frame()->wirelessErrorText.c_str()));
  }
  if (CWnd* back = GetDlgItem(IDC_PAGE_BACK)) GotoDlgCtrl(back);
}

void CIncorrectWirelessDlg::OnControl(UINT id, UINT code) {
  // "Start Again.": back to the access-point page where the run has it.
  if (id == IDC_BADWL_RETRY && code == 0xFFFF) Frame()->BackTo(kPageAccessPoints);
}

// ---- 12 default IP settings, 13 IP settings

void CDefaultIPSetDlg::Init() {
  SetItemText(IDC_PAGE_SUBTITLE, 685);
  SetItemText(IDC_DEFIP_HEADING, 686);
  SetItemText(IDC_DEFIP_MODE_LABEL, 687);
  SetItemText(IDC_DEFIP_MODE, 369);
  SetItemText(IDC_DEFIP_TYPE_LABEL, 688);
  SetItemText(IDC_DEFIP_TYPE, 373);
  SetItemText(IDC_DEFIP_ADVANCED, 689);
}

void CDefaultIPSetDlg::OnNext() {
  // Next on this page means the defaults: a fresh IpSettingData replaces whatever the full IP page
  // stored in the record before.
  if (PrnInfoData* p = SelectedRecord(Ctx())) p->ip = IpSettingData();
  ContinueAfterIpSettings(this);
}

void CDefaultIPSetDlg::OnControl(UINT id, UINT code) {
  if (id == IDC_DEFIP_ADVANCED && code == BN_CLICKED) Frame()->ShowPage(kPageIp);
}

void CIPSettingDlg::Init() {
  SetItemText(IDC_PAGE_SUBTITLE, 364);
  const UINT labels[][2] = {{IDC_IP_MODE_LABEL, 367},    {IDC_IP_V4_HEADING, 371},       {IDC_IP_V4_TYPE_LABEL, 372},
                            {IDC_IP_ADDRESS_LABEL, 376}, {IDC_IP_MASK_LABEL, 377},       {IDC_IP_GATEWAY_LABEL, 378},
                            {IDC_IP_V6_HEADING, 379},    {IDC_IP_V6_MANUAL, 380},        {IDC_IP_V6_ADDRESS_LABEL, 381},
                            {IDC_IP_V6_GATEWAY_LABEL, 382}};
  for (const auto& l : labels) SetItemText(l[0], l[1]);
  SetText(m_hWnd, IDC_IP_V6_SLASH, u"/");
  // The row number is both the stored value and the offset of its text. BuildSummary does the same
  // sum (368 or 373 plus the value), so the strings, the rows and the values must keep one order.
  for (int row = 0; row < 3; ++row) AddRow(m_hWnd, IDC_IP_MODE, Text(368 + static_cast<UINT>(row)), row);
  for (int row = 0; row < 3; ++row) AddRow(m_hWnd, IDC_IP_V4_TYPE, Text(373 + static_cast<UINT>(row)), row);
  // 15 characters hold the longest dotted IPv4 address, 255.255.255.255.
  for (UINT id : {1020u, 1022u, 1024u}) ::SendDlgItemMessageW(m_hWnd, static_cast<int>(id), EM_LIMITTEXT, 15, 0);
  // 39 characters hold a full IPv6 address: eight groups of four digits and seven colons.
  for (UINT id : {1029u, 1033u}) ::SendDlgItemMessageW(m_hWnd, static_cast<int>(id), EM_LIMITTEXT, 39, 0);
  ::SendDlgItemMessageW(m_hWnd, IDC_IP_V6_PREFIX, EM_LIMITTEXT, 3, 0);
  // The help buttons: the mode, IPv4 and IPv6 guides.
  const struct {
    UINT button, text;
    int width;
  } helps[] = {{IDC_IP_MODE_TIP, 384, 490}, {IDC_IP_V4_TIP, 386, 323}, {IDC_IP_V6_TIP, 388, 323}};
  for (const auto& h : helps) ShowHelpTip(h.button, h.text, 700, h.width);
}

// Says whether the gateway fields are left out, which is so for an ad hoc network in a run that
// sets up wireless. OnShown, ApplyRules and Validate all ask here, so the display and the checks
// agree.
bool CIPSettingDlg::GatewayHidden() const {
  return (Ctx().features & kFeatureWireless) && Ctx().service.working.wireless.networkType == 1;
}

void CIPSettingDlg::OnShown() {
  const PrnInfoData* p = SelectedRecord(Ctx());
  // The fields are filled on the first visit only, so that coming back keeps what the user typed.
  // The rules are applied every time, because the network type may have changed on an earlier
  // page.
  if (!p || !Frame()->TestFirstVisit(kPageIp, 1)) {
    ApplyRules();
    return;
  }
  const IpSettingData& ip = p->ip;
  SelectData(m_hWnd, IDC_IP_MODE, ip.stackMode);
  // Without a gateway the page starts on type 1, the fixed address, whatever the record says.
  SelectData(m_hWnd, IDC_IP_V4_TYPE, GatewayHidden() ? 1 : ip.ipv4Mode);
  SetText(m_hWnd, IDC_IP_ADDRESS, FormatDottedIpv4(ip.address));
  SetText(m_hWnd, IDC_IP_MASK, FormatDottedIpv4(ip.mask));
  SetText(m_hWnd, IDC_IP_GATEWAY, FormatDottedIpv4(ip.gateway));
  SetChecked(IDC_IP_V6_MANUAL, ip.ipv6Manual == 1);
  SetText(m_hWnd, IDC_IP_V6_ADDRESS, ip.ipv6Address);
  SetText(m_hWnd, IDC_IP_V6_PREFIX, Ascii(std::to_string(ip.ipv6Prefix).c_str()));
  SetText(m_hWnd, IDC_IP_V6_GATEWAY, ip.ipv6Gateway);
  ApplyRules();
}

// Derives the state of every field from the lists and the check box, so it can be called at any
// time and in any order after a change.
void CIPSettingDlg::ApplyRules() {
  const LPARAM mode = RowData(m_hWnd, IDC_IP_MODE);
  // Mode 0 uses both protocols, 1 is IPv4 alone and 2 is IPv6 alone. Mode 1 therefore gives v4
  // true and v6 false.
  const bool v4 = mode != 2, v6 = mode != 1, hidden = GatewayHidden();
  for (UINT id : {1015u, 1017u, 1018u}) ::EnableWindow(::GetDlgItem(m_hWnd, static_cast<int>(id)), v4);
  const bool fixed = v4 && RowData(m_hWnd, IDC_IP_V4_TYPE) == 1;
  for (UINT id : {1019u, 1020u, 1021u, 1022u}) ::EnableWindow(::GetDlgItem(m_hWnd, static_cast<int>(id)), fixed);
  for (UINT id : {1023u, 1024u}) {
    ::ShowWindow(::GetDlgItem(m_hWnd, static_cast<int>(id)), hidden ? SW_HIDE : SW_SHOW);
    ::EnableWindow(::GetDlgItem(m_hWnd, static_cast<int>(id)), fixed && !hidden);
  }
  for (UINT id : {1026u, 1027u}) ::EnableWindow(::GetDlgItem(m_hWnd, static_cast<int>(id)), v6);
  const bool manual = v6 && Checked(IDC_IP_V6_MANUAL);
  for (UINT id : {1028u, 1029u, 1030u, 1031u}) ::EnableWindow(::GetDlgItem(m_hWnd, static_cast<int>(id)), manual);
  for (UINT id : {1032u, 1033u}) {
    ::ShowWindow(::GetDlgItem(m_hWnd, static_cast<int>(id)), hidden ? SW_HIDE : SW_SHOW);
    ::EnableWindow(::GetDlgItem(m_hWnd, static_cast<int>(id)), manual && !hidden);
  }
  Invalidate();
}

void CIPSettingDlg::OnControl(UINT id, UINT code) {
  if ((id == IDC_IP_MODE || id == IDC_IP_V4_TYPE) && code == CBN_SELCHANGE) ApplyRules();
  if (id == IDC_IP_V6_MANUAL && code == BN_CLICKED) ApplyRules();
}

// Checks the entries and writes them into the record it is given, stopping at the first refusal.
// By then some fields may already have changed, so the caller must pass a copy, as OnNext does.
bool CIPSettingDlg::Validate(IpSettingData* ip) {
  // Shows the message, puts the focus on the field at fault and gives false, so that a check can
  // refuse in a single return.
  auto refuse = [&](UINT message, UINT focus, int height, UINT second = 0) {
    if (second) {
      // Two texts on two lines: shown through the box directly.
      Dim(1);
      const std::u16string both = Text(message) + u"\n" + Text(second);
      UXStyle::UXMessageBox(nullptr, CString(Text(213).c_str()), CString(both.c_str()), Ctx().captions,
                            UXStyle::kUXBoxOk, 0, 18, 14, height, 0);
      Dim(0);
    } else {
      ShowMessage(message, 213, UXStyle::kUXBoxOk, height);
    }
    ::SetFocus(::GetDlgItem(m_hWnd, static_cast<int>(focus)));
    return false;
  };
  const LPARAM mode = RowData(m_hWnd, IDC_IP_MODE), type = RowData(m_hWnd, IDC_IP_V4_TYPE);
  const bool hidden = GatewayHidden();
  ip->stackMode = static_cast<int32_t>(mode < 0 ? 1 : mode);
  if (mode != 2) {
    ip->ipv4Mode = static_cast<int32_t>(type < 0 ? 0 : type);
    if (type == 1) {
      uint32_t address = 0, mask = 0, gateway = 0;
      if (!ParseDottedIpv4(ItemText(m_hWnd, IDC_IP_ADDRESS), &address) || !IsHostAddressEntry(address))
        return refuse(332, IDC_IP_ADDRESS, 40);
      if (!ParseDottedIpv4(ItemText(m_hWnd, IDC_IP_MASK), &mask) || !IsMaskEntry(mask) || mask == 0)
        return refuse(389, IDC_IP_MASK, 40);
      if (!hidden) {
        if (!ParseDottedIpv4(ItemText(m_hWnd, IDC_IP_GATEWAY), &gateway) ||
            (gateway != 0 && !IsHostAddressEntry(gateway)))
          return refuse(390, IDC_IP_GATEWAY, 40);
      }
      // A host part of all zeros or all ones, or a gateway outside the
      // address's own network, leaves the printer unreachable.
      if (!IsUsableIpv4(address, mask, 0)) return refuse(332, IDC_IP_ADDRESS, 40);
      if (gateway != 0 && !IsUsableIpv4(address, mask, gateway)) return refuse(390, IDC_IP_GATEWAY, 40);
      ip->address = address;
      ip->mask = mask;
      ip->gateway = hidden ? 0 : gateway;
    } else {
      // With an address the printer gets by itself, the record goes back to fixed values, so
      // numbers typed earlier do not travel along with an automatic type.
      ip->address = 0;
      ip->mask = 0xFF000000;
      ip->gateway = 0;
    }
  }
  // Mode 0 passes through both blocks. A mode that leaves a protocol out does not touch its
  // fields, and they keep what the record had.
  if (mode != 1) {
    if (Checked(IDC_IP_V6_MANUAL)) {
      const std::u16string address = ItemText(m_hWnd, IDC_IP_V6_ADDRESS), gateway = ItemText(m_hWnd, IDC_IP_V6_GATEWAY);
      int32_t prefix = 0;
      if (CheckGlobalIpv6Entry(address) != 0) return refuse(332, IDC_IP_V6_ADDRESS, 60, 391);
      if (!IsPrefixEntry(ItemText(m_hWnd, IDC_IP_V6_PREFIX), &prefix)) return refuse(392, IDC_IP_V6_PREFIX, 40);
      if (!hidden && CheckGlobalIpv6Entry(gateway) != 0) return refuse(390, IDC_IP_V6_GATEWAY, 40);
      ip->ipv6Manual = 1;
      ip->ipv6Address = address;
      ip->ipv6Prefix = prefix;
      ip->ipv6Gateway = hidden ? std::u16string() : gateway;
    } else {
      // Manual entry switched off clears the addresses and returns the prefix to 64, so nothing
      // from an earlier manual entry remains.
      ip->ipv6Manual = 0;
      ip->ipv6Address.clear();
      ip->ipv6Prefix = 64;
      ip->ipv6Gateway.clear();
    }
  }
  return true;
}

void CIPSettingDlg::OnNext() {
  PrnInfoData* p = SelectedRecord(Ctx());
  if (!p) return;
  IpSettingData ip = p->ip;
  if (!Validate(&ip)) return;
  p->ip = ip;
  ContinueAfterIpSettings(this);
}

// The common way on from both IP pages. A run other than 1 goes to the confirmation, which does
// the sending. Run 1 has no confirmation, so the send and the choice of what follows happen here.
void ContinueAfterIpSettings(CTemplateDlg* page) {
  auto& ctx = page->Ctx();
  CWizardDlg* frame = page->Frame();
  if (ctx.options.run != 1) {
    frame->ShowPage(kPageConfirm);
    return;
  }
  // The check comes before the send. When either fails, the user stays on the IP page and can
  // press Next again.
  if (!frame->CheckPrinterBeforeSend()) return;
  if (!frame->SendWithRetry()) return;
  frame->sentFlag = 1;
  StartChoice choice;
  choice.connectKind = ctx.connectKind;
  choice.features = ctx.features;
  // Where the comparison is wanted, the next page reads the settings back and ends the run itself.
  // Otherwise a plain wait takes its place. A USB run without the noCd option goes to the page
  // about the cable, the same split CCheckPrinterSettingDlg::OnWorkerDone makes.
  if (IsIpCompareWanted(ctx.settings, choice, ctx.options)) {
    frame->ShowPage(kPageCheckIp);
  } else if (ctx.connectKind != kConnectKindUsb || ctx.options.noCd) {
    CSettingNowDlg wait(page, ctx.restartWaitMs());
    wait.DoModal();
    ctx.completed = 1;
    frame->EndWizard();
    RunInstallerCommandIfWanted(ctx, page->Text(210));
  } else {
    frame->ShowPage(kPagePullOutUsb);
  }
}

// ---- 14 fax settings, 15 the printer's fax settings

void CFAXSettingDlg::Init() {
  SetItemText(IDC_PAGE_SUBTITLE, 393);
  SetItemText(IDC_PAGE_FLOW, 201);
  const UINT labels[][2] = {{IDC_FAX_COUNTRY_LABEL, 396}, {IDC_FAX_LINE_LABEL, 447},   {IDC_FAX_DIAL_LABEL, 450},
                            {IDC_FAX_RECEIVE_LABEL, 454}, {IDC_FAX_DRPD_LABEL, 460},   {IDC_FAX_HEADER_LABEL, 468},
                            {IDC_FAX_NUMBER_LABEL, 469}};
  for (const auto& l : labels) SetItemText(l[0], l[1]);
  const auto& s = Ctx().settings;
  // A country number without a row in the table is left out. One with a row but no text in this
  // language is listed under the table's plain word.
  for (int geo : s.faxCountries)
    if (const FaxCountryRow* row = FindFaxCountry(geo)) {
      const std::u16string name = Text(row->nameString);
      AddRow(m_hWnd, IDC_FAX_COUNTRY, name.empty() ? Ascii(row->word) : name, geo);
    }
  // The number in front is that of the list's own label, so the values count from 1: line type 1
  // is string 448. BuildSummary uses the same sums.
  for (int v : s.faxLineTypes) AddRow(m_hWnd, IDC_FAX_LINE, Text(447 + static_cast<UINT>(v)), v);
  for (int v : s.faxTonePulse) AddRow(m_hWnd, IDC_FAX_DIAL, Text(450 + static_cast<UINT>(v)), v);
  for (int v : s.faxReceiveModes) AddRow(m_hWnd, IDC_FAX_RECEIVE, Text(454 + static_cast<UINT>(v)), v);
  for (int v : s.faxDrpdPatterns) AddRow(m_hWnd, IDC_FAX_DRPD, Text(460 + static_cast<UINT>(v)), v);
  ::SendDlgItemMessageW(m_hWnd, IDC_FAX_HEADER, EM_LIMITTEXT, 23, 0);
  ::SendDlgItemMessageW(m_hWnd, IDC_FAX_NUMBER, EM_LIMITTEXT, 20, 0);
  const struct {
    UINT button, text;
    int width;
  } helps[] = {{IDC_FAX_COUNTRY_TIP, 471, 323}, {IDC_FAX_LINE_TIP, 473, 323},   {IDC_FAX_DIAL_TIP, 475, 323},
               {IDC_FAX_RECEIVE_TIP, 477, 323}, {IDC_FAX_DRPD_TIP, 479, 323},   {IDC_FAX_HEADER_TIP, 481, 323},
               {IDC_FAX_NUMBER_TIP, 545, 341}};
  for (const auto& h : helps) ShowHelpTip(h.button, h.text, 700, h.width);
}

void CFAXSettingDlg::OnShown() {
  auto& ctx = Ctx();
  PrnInfoData* p = SelectedRecord(ctx);
  // The printer's own values, read once before the first fax page where
  // the start did not read them; a failed read is said once.
  if (p && ctx.faxRead < 0) ctx.faxRead = ctx.service.ReadFaxSettings(p, ctx.options.run == 1, -1) ? 1 : 0;
  // faxRead is negative until a read has been tried, 0 after one that failed and 1 otherwise. At 1
  // the working settings take over the record's values.
  if (p && ctx.faxRead == 1) ctx.service.working.fax = p->fax;
  // Page 15 also takes page 14's first visit: the lists are the same.
  const bool first = Frame()->TestFirstVisit(kPageFax, 1) != 0;
  // The lists are also filled when the country list has no row chosen, even if the first visit is
  // already used up.
  if (first || ::SendDlgItemMessageW(m_hWnd, IDC_FAX_COUNTRY, CB_GETCURSEL, 0, 0) < 0) {
    const FaxSettingData& f = p ? p->fax : ctx.service.working.fax;
    const FaxDefaults& d = ctx.settings.faxDefaults;
    // Chooses the first row and then the wanted one, so a value the settings do not offer leaves
    // the list on a valid row and not blank.
    auto select = [&](UINT list, LPARAM value) {
      ::SendDlgItemMessageW(m_hWnd, static_cast<int>(list), CB_SETCURSEL, 0, 0);
      SelectData(m_hWnd, list, value);
    };
    // A negative country means the record has none, and the default from the settings is used.
    select(IDC_FAX_COUNTRY, f.country >= 0 ? f.country : d.country);
    select(IDC_FAX_LINE, f.lineType);
    select(IDC_FAX_DIAL, f.dialType);
    select(IDC_FAX_RECEIVE, f.receiveMode);
    select(IDC_FAX_DRPD, f.drpdPattern);
    SetText(m_hWnd, IDC_FAX_HEADER, f.headerName);
    SetText(m_hWnd, IDC_FAX_NUMBER, f.number);
  }
  UpdateDrpdState();
  if (ctx.faxRead == 0) {
    // Moves the state on from 0, so the message about the failed read comes once and not at every
    // showing.
    ctx.faxRead = 1;
    Dim(1);
    ShowMessage(486, 212, UXStyle::kUXBoxOk, 40);
    Dim(0);
  }
  if (CWnd* next = GetDlgItem(IDC_PAGE_NEXT)) GotoDlgCtrl(next);
}

void CFAXSettingDlg::UpdateDrpdState() {
  // The pattern means something only for the DRPD receive mode.
  const bool drpd = RowData(m_hWnd, IDC_FAX_RECEIVE) == 5 && ControlsOn();
  for (UINT id : {1066u, 1067u})
    if (HWND h = ::GetDlgItem(m_hWnd, static_cast<int>(id))) ::EnableWindow(h, drpd);
}

void CFAXSettingDlg::OnControl(UINT id, UINT code) {
  if (id == IDC_FAX_RECEIVE && code == CBN_SELCHANGE) UpdateDrpdState();
}

bool CFAXSettingDlg::ValidateEntries() {
  // Empty texts pass; a quote is refused too, since it would end its PJL
  // value.
  const std::u16string header = ItemText(m_hWnd, IDC_FAX_HEADER), number = ItemText(m_hWnd, IDC_FAX_NUMBER);
  if (header.size() > 23 || !IsPrintableText(header) || !SafeForPrinter(header)) {
    ShowMessage(483, 213, UXStyle::kUXBoxOk, 40);
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_FAX_HEADER));
    return false;
  }
  bool numberOk = number.size() <= 20;
  // Only digits, plus and space pass, which leaves no quote or control character. That is why the
  // number needs no further test for PJL.
  for (char16_t c : number) numberOk = numberOk && ((c >= u'0' && c <= u'9') || c == u'+' || c == u' ');
  if (!numberOk) {
    ShowMessage(485, 213, UXStyle::kUXBoxOk, 40);
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_FAX_NUMBER));
    return false;
  }
  return true;
}

// Stores nothing unless all five lists have a chosen row, so no -1 reaches the settings and no
// half set of values is written.
bool CFAXSettingDlg::StoreEntries() {
  for (UINT list : {1055u, 1058u, 1061u, 1064u, 1067u})
    if (RowData(m_hWnd, list) < 0) return false;
  PrnInfoData* p = SelectedRecord(Ctx());
  // Starts from the stored values, so fields that have no control on the page, such as the fax
  // function, are kept.
  FaxSettingData f = p ? p->fax : Ctx().service.working.fax;
  f.country = static_cast<int32_t>(RowData(m_hWnd, IDC_FAX_COUNTRY));
  f.lineType = static_cast<int32_t>(RowData(m_hWnd, IDC_FAX_LINE));
  f.dialType = static_cast<int32_t>(RowData(m_hWnd, IDC_FAX_DIAL));
  f.receiveMode = static_cast<int32_t>(RowData(m_hWnd, IDC_FAX_RECEIVE));
  f.drpdPattern = static_cast<int32_t>(RowData(m_hWnd, IDC_FAX_DRPD));
  f.headerName = ItemText(m_hWnd, IDC_FAX_HEADER);
  f.number = ItemText(m_hWnd, IDC_FAX_NUMBER);
  Ctx().service.working.fax = f;
  if (p) p->fax = f;
  return true;
}

void CFAXSettingDlg::OnNext() {
  if (!ValidateEntries()) return;
  StoreEntries();
  // The settings page of an ordinary run turns the fax function on.
  if (PrnInfoData* p = SelectedRecord(Ctx())) p->fax.function = 1;
  Ctx().service.working.fax.function = 1;
  Frame()->ShowPage(kPageConfirm);
}

void CCheckFAXSettingDlg::Init() {
  CFAXSettingDlg::Init();
  SetItemText(IDC_FAX_OFF, 488);
  // The box only carries the printer's fax function: never shown.
  if (HWND box = ::GetDlgItem(m_hWnd, IDC_FAX_OFF)) ::ShowWindow(box, SW_HIDE);
}

void CCheckFAXSettingDlg::OnShown() {
  CFAXSettingDlg::OnShown();
  if (Frame()->TestFirstVisit(kPageFaxCheck, 1)) {
    const PrnInfoData* p = Ctx().service.Selected();
    // The hidden box is ticked when there is a record whose function is not 1. This happens on the
    // first visit only, and ApplyEnablingRule then follows the box.
    SetChecked(IDC_FAX_OFF, p && p->fax.function != 1);
  }
  ApplyEnablingRule();
}

bool CCheckFAXSettingDlg::ControlsOn() const { return !Checked(IDC_FAX_OFF); }

void CCheckFAXSettingDlg::ApplyEnablingRule() {
  // With the fax not used every fax control rests; the DRPD row follows the
  // receive mode.
  const bool on = ControlsOn();
  // The pattern's label and list, 1066 and 1067, are not in this row of numbers. UpdateDrpdState
  // sets them, since they depend on the receive mode too.
  for (UINT id : {1054u, 1055u, 1057u, 1058u, 1060u, 1061u, 1063u, 1064u, 1069u, 1070u, 1073u, 1072u})
    if (HWND h = ::GetDlgItem(m_hWnd, static_cast<int>(id))) ::EnableWindow(h, on);
  UpdateDrpdState();
}

void CCheckFAXSettingDlg::OnControl(UINT id, UINT code) {
  CFAXSettingDlg::OnControl(id, code);
  if (id == IDC_FAX_OFF && code == BN_CLICKED) ApplyEnablingRule();
}

void CCheckFAXSettingDlg::OnNext() {
  const bool unused = Checked(IDC_FAX_OFF);
  // With the fax not used the entries are neither checked nor stored, so an invalid text in a
  // resting field cannot hold the user back.
  if (!unused) {
    if (!ValidateEntries()) return;
    StoreEntries();
  }
  if (PrnInfoData* p = SelectedRecord(Ctx())) p->fax.function = unused ? 0 : 1;
  Ctx().service.working.fax.function = unused ? 0 : 1;
  auto& ctx = Ctx();
  // The panel language is masked out first: fax with panel language still counts as fax alone,
  // while fax with IP settings does not.
  const bool onlyFax = (ctx.features & ~kFeaturePanel) == kFeatureFax;
  if (onlyFax && unused) {
    // No fax settings go out and the confirmation is passed over: a panel
    // language asked for is sent alone here, in the tool's language.
    if (ctx.features & kFeaturePanel) {
      PrnInfoData record;
      if (ctx.service.GetPrinter(ctx.service.selected, &record)) {
        // The language is set in a copy, which must go back into the list before the send, because
        // SendPanelLanguage takes no record of its own.
        record.panelLanguage = ctx.uiLanguage;
        ctx.service.SetPrinter(ctx.service.selected, record);
        ctx.service.SendPanelLanguage();
      }
    }
    Frame()->ShowPage(kPageComplete);
  } else {
    Frame()->ShowPage(kPageConfirm);
  }
}

// ---- 16 confirmation

void CConfirmConfigDlg::Init() {
  m_followFrame = 1;
  SetItemText(IDC_PAGE_SUBTITLE, 490);
  SetItemText(IDC_PAGE_FLOW, 201);
  SetItemText(IDC_PAGE_NEXT, 209);
  SetItemText(IDC_CONFIRM_PANEL_LANGUAGE_LABEL, 521);
  // The summary's scroll bars are hidden by a skin frame without a picture.
  SkinScrollBars(IDC_CONFIRM_SUMMARY, false);
  for (LANGID language : Ctx().settings.panelLanguages)
    if (const PanelLanguageRow* row = FindPanelLanguage(language))
      AddRow(m_hWnd, IDC_CONFIRM_PANEL_LANGUAGE, Text(row->nameString), language);
}

// Builds the text from the selected record and the run's features, one section for each feature
// that is set. It changes nothing, and without a selected printer the text is empty.
std::u16string CConfirmConfigDlg::BuildSummary() const {
  const auto& ctx = Ctx();
  const PrnInfoData* p = ctx.service.Selected();
  if (!p) return {};
  std::u16string s;
  auto line = [&](UINT label, const std::u16string& value) { s += Text(label) + u" " + value + u"\r\n"; };
  if (ctx.features & kFeatureWireless) {
    const auto& w = p->wireless;
    s += Text(494) + u"\r\n";
    line(495, w.ssid);
    line(496, Text(w.networkType == 1 ? 557 : 556));
    s += Text(497) + u"\r\n";
    // Indexed by the security number, so 0 has no text. The range is tested before the table is
    // read, and a value outside 1 to 4 gives an empty line.
    static const UINT kProtocols[] = {0, 344, 345, 347, 348};
    line(498, w.security >= 1 && w.security <= 4 ? Text(kProtocols[w.security]) : std::u16string());
    // Keys are never shown.
    if (w.security == 2) line(651, Text(559));
    if (w.security >= 3) line(652, Text(559));
  }
  if (ctx.features & kFeatureIp) {
    const auto& ip = p->ip;
    s += Text(502) + u"\r\n";
    line(501, Text(368 + static_cast<UINT>(ip.stackMode)));
    if (ip.stackMode != 2) {
      s += Text(503) + u"\r\n";
      line(504, Text(373 + static_cast<UINT>(ip.ipv4Mode)));
      if (ip.ipv4Mode == 1) {
        line(505, FormatDottedIpv4(ip.address));
        line(506, FormatDottedIpv4(ip.mask));
        line(507, FormatDottedIpv4(ip.gateway));
      }
    }
    if (ip.stackMode != 1) {
      s += Text(508) + u"\r\n";
      line(509, ip.ipv6Manual ? Text(510) : Text(560));
      if (ip.ipv6Manual) {
        line(511, ip.ipv6Address + u"/" + Ascii(std::to_string(ip.ipv6Prefix).c_str()));
        line(512, ip.ipv6Gateway);
      }
    }
  }
  if (ctx.features & kFeatureFax) {
    const auto& f = p->fax;
    s += Text(513) + u"\r\n";
    const FaxCountryRow* country = FindFaxCountry(f.country);
    const std::u16string name = country ? Text(country->nameString) : std::u16string();
    line(514, country ? (name.empty() ? Ascii(country->word) : name) : std::u16string());
    line(515, Text(447 + static_cast<UINT>(f.lineType)));
    line(516, Text(450 + static_cast<UINT>(f.dialType)));
    line(517, Text(454 + static_cast<UINT>(f.receiveMode)));
    line(518, f.headerName.empty() ? Text(520) : f.headerName);
    line(519, f.number.empty() ? Text(520) : f.number);
  }
  if (ctx.features & kFeaturePanel) {
    const PanelLanguageRow* row = FindPanelLanguage(p->panelLanguage);
    // The page's label without its access key.
    std::u16string label = Text(521);
    label.erase(std::remove(label.begin(), label.end(), u'&'), label.end());
    s += label + u" " + (row ? Text(row->nameString) : std::u16string()) + u"\r\n";
  }
  return s;
}

void CConfirmConfigDlg::OnShown() {
  const PrnInfoData* p = Ctx().service.Selected();
  if (p && Frame()->TestFirstVisit(kPageConfirm, 1)) {
    // Chooses US English (1033) first. If the printer's language is not in the list, the second
    // call changes nothing and English stays.
    SelectData(m_hWnd, IDC_CONFIRM_PANEL_LANGUAGE, 1033);
    SelectData(m_hWnd, IDC_CONFIRM_PANEL_LANGUAGE, p->panelLanguage);
  }
  // The list is offered when the panel language is part of the run and the fax is either not part
  // of it or switched off. OnNext goes by whether the list can be seen.
  const bool panel = (Ctx().features & kFeaturePanel) &&
                     (!(Ctx().features & kFeatureFax) || (p && p->fax.function == 0));
  ShowItem(IDC_CONFIRM_PANEL_LANGUAGE, panel);
  ShowItem(IDC_CONFIRM_PANEL_LANGUAGE_LABEL, panel);
  if (auto* box = Item<UXStyle::CUXRichEdit>(IDC_CONFIRM_SUMMARY)) {
    // AppendText adds to what is there, so the box is emptied first. Otherwise each return to the
    // page would add a second summary below the old one.
    box->SetWindowText(u"");
    box->AppendText(CString(BuildSummary().c_str()), RGB(177, 177, 177), FALSE, FALSE, FALSE);
    // 11 points on a screen of 96 pixels to the inch, as many pixels on any.
    box->SetFontName(u"Quorvel Display");
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ::ReleaseDC(nullptr, screen);
    // Rounds up to whole points: 96 pixels to the inch gives 1151 / 96 = 11, 120 gives 1175 / 120
    // = 9 and 144 gives 1199 / 144 = 8. The lower bound of 1 keeps the division from a zero.
    box->SetFontSize((11 * 96 + dpi - 1) / std::max(dpi, 1));
  }
  if (CWnd* apply = GetDlgItem(IDC_PAGE_NEXT)) GotoDlgCtrl(apply);
  if (Frame()->focusRequest) {
    Frame()->SetFocusControl(2);
    Frame()->focusRequest = 0;
  }
}

void CConfirmConfigDlg::OnBack() {
  Frame()->focusRequest = 1;
  CTemplateDlg::OnBack();
}

void CConfirmConfigDlg::OnNext() {
  CWizardDlg* frame = Frame();
  frame->focusRequest = 1;
  // What the page shows decides: a language is taken from the list and sent only when the user
  // could see it. Otherwise the feature is taken out of the run before the send.
  if (::IsWindowVisible(::GetDlgItem(m_hWnd, IDC_CONFIRM_PANEL_LANGUAGE))) {
    if (PrnInfoData* p = SelectedRecord(Ctx()))
      p->panelLanguage = static_cast<uint16_t>(RowData(m_hWnd, IDC_CONFIRM_PANEL_LANGUAGE));
    Ctx().features |= kFeaturePanel;
  } else {
    Ctx().features &= ~kFeaturePanel;
  }
  // Either refusal leaves the user on this page with the summary, and Next can be pressed again.
  if (!frame->CheckPrinterBeforeSend()) return;
  if (!frame->SendWithRetry()) return;
  // A new send: the completion page's another-printer takes this printer
  // out of the list once.
  frame->sentFlag = 0;
  if (Ctx().options.fileMode != 1) {
    CSettingNowDlg wait(this, Ctx().restartWaitMs());
    wait.DoModal();
  }
  frame->ShowPage(kPageComplete);
}

// ---- 17 the read-back after the restart

void CCheckPrinterSettingDlg::Init() {
  SetItemText(IDC_PAGE_SUBTITLE, 665);
  SetItemText(IDC_PAGE_TEXT, 703);
  ShowItem(IDC_CHECK_PROGRESS_TEXT, false);
}

namespace {

constexpr UINT_PTR kProgressTimer = 1;

// What follows a match: the printer proves it answers at its new address
// (its MAC over SNMP, then TCP 9100) where the settings ask for the test,
// and the queue moves to that address where they ask for it. 0, 254 when
// the wizard was cancelled, or a failure code.
struct AfterMatchRun {
  // The service is only pointed to and must outlive the run. The address is filled in after the
  // read-back, and timeLeft and cancelled are given just before the call.
  const PrinterInfoService* service;
  bool connectTest, changePort;
  std::u16string queue, address, mac;
  DWORD interval;
  std::function<bool()> timeLeft, cancelled;

  uint32_t operator()() const {
    // Without a known MAC address there is nothing to compare, and the whole test, the TCP part
    // included, is passed over.
    if (connectTest && !mac.empty()) {
      if (address.empty()) return kIpTestNoAddress;
      std::string ansi;
      if (!WideToAnsi(address, &ansi)) return kIpTestNoAnsi;
      uint32_t result = kIpTestNoAnswer;
      // Repeats while no MAC can be read. The first answer ends the loop either way, so another
      // device's MAC at this address is a failure at once. The time is looked at after the read,
      // so one read is made even when the limit has already passed.
      for (;;) {
        if (cancelled()) return 254;
        const std::u16string found = service->ReadMacAddress(ansi);
        if (!found.empty()) {
          // 0x21000000 only marks a match inside this method and is never returned.
          result = qvplat::EqualNoCase(found, mac) ? 0x21000000u : static_cast<uint32_t>(kIpTestOtherMac);
          break;
        }
        for (DWORD waited = 0; waited < interval && !cancelled(); waited += 50) ::Sleep(50);
        if (!timeLeft()) break;
      }
      if (result != 0x21000000) return result;
      CNetConnect net;
      if (const int r = net.TestConnection(address); r != 0) return kIpTcpTest + static_cast<uint32_t>(r);
    }
    // A missing address leaves the queue where it is and still counts as success.
    if (changePort && !address.empty())
      if (const int r = ChangePortSetting(queue, u"", address); r != 0) return kIpPortChange + static_cast<uint32_t>(r);
    return 0;
  }
};

}  // namespace

void CCheckPrinterSettingDlg::OnShown() {
  auto& ctx = Ctx();
  CWizardDlg* frame = Frame();
  m_timeout = ctx.settings.checkIpTimeout;
  m_started = ::GetTickCount();
  // The bar moves with the time the check may take.
  StopProgress(false);
  if (auto* bar = Item<UXStyle::CUXProgressBar>(IDC_CHECK_PROGRESS)) {
    bar->SetRange(0, static_cast<int>(m_timeout ? m_timeout : 1));
    bar->SetPos(0);
  }
  m_timer = SetTimer(kProgressTimer, 500, nullptr);
  const PrnInfoData* p = ctx.service.Selected();
  auto link = p && p->connectKind == 1 ? ctx.service.usbLink : ctx.service.netLink;
  if (!p || !link) {
    OnWorkerDone(kIpNoRecord);
    return;
  }
  const PrnInfoData copy = *p;
  // The time limit runs from the moment the page was shown, so the wait for the restart is taken
  // out of it and not added to it.
  const DWORD restart = ctx.settings.checkIpWaitRestart, limit = m_timeout, started = m_started;
  const bool wireless = (ctx.features & kFeatureWireless) != 0;
  // The wireless keys of the reply are used when this run sets up wireless or the printer already
  // is of network type 1.
  const bool useWirelessKeys = wireless || copy.netType == 1;
  // The gateway is compared only for a wireless network that is not ad hoc.
  const bool compareGateway = wireless && copy.wireless.networkType != 1;
  const unsigned testList = ctx.options.noCd ? kCompareLusbWl : kCompareMusbWl;
  AfterMatchRun after;
  after.service = &ctx.service;
  // connectTest is a set of bits: a nonzero value alone is not enough, the bit for this kind of
  // run must be in it.
  after.connectTest = ctx.settings.connectTest && ctx.connectKind == kConnectKindUsb && wireless &&
                      (ctx.settings.connectTest & testList);
  after.changePort = ctx.options.noCd && ctx.settings.changeToNewPort && ctx.connectKind == kConnectKindUsb &&
                     (ctx.features & (kFeatureIp | kFeatureWireless));
  after.queue = ctx.options.prtName;
  after.mac = copy.macAddress;
  after.interval = ctx.settings.connectTestInterval;
  // The lambda is mutable because it completes its own copy of after with the address it reads and
  // with the two callbacks.
  m_worker.Start(m_hWnd, [copy, link, restart, limit, started, useWirelessKeys, compareGateway, frame,
                          after](const std::atomic<bool>& cancel) mutable -> WPARAM {
    auto timeLeft = [&] { return ::GetTickCount() - started < limit; };
    auto cancelled = [&] { return cancel.load() || frame->cancelled; };
    for (DWORD waited = 0; waited < restart && !cancelled(); waited += 50) ::Sleep(50);
    IpSettingCheck check;
    check.SetExpected(copy.ip);
    int32_t result = IpSettingCheck::kDiffers;
    bool answeredOnce = false, lastAnswered = false;
    do {
      if (cancelled()) return 254;
      std::vector<std::u16string> lines;
      lastAnswered = link->Query(copy, u"@PJL INFO IWATCPIP\r\n", &lines);
      if (lastAnswered) {
        answeredOnce = true;
        // The lines are put back together as one reply, led by the command's own line and ended by
        // a form feed, and handed over in a PjlJob that carries the same command.
        std::u16string reply = u"@PJL INFO IWATCPIP\r\n";
        for (const auto& l : lines) reply += l + u"\r\n";
        PjlJob job;
        job.SetCommands(u"@PJL INFO IWATCPIP\r\n");
        job.SetReceived(reply + u"\f");
        // Each answer is judged afresh, so nothing from the reply before is left, and the expected
        // values are set again after the reset.
        check.Reset();
        check.SetExpected(copy.ip);
        result = check.TakeReply(job) ? check.Check(useWirelessKeys, compareGateway) : IpSettingCheck::kDiffers;
        // Only a printer that has no address yet is asked again. A match or a difference is final
        // and ends the loop before the time is up.
        if (result != IpSettingCheck::kNoAddressYet) break;
      }
      for (DWORD waited = 0; waited < 1000 && !cancelled(); waited += 50) ::Sleep(50);
    } while (timeLeft());
    while (frame->questionOpen && !cancel) ::Sleep(50);
    // The last exchange counts most. A printer that said "no address yet" twice and then fell
    // silent until the limit gives kIpLastReadFailed, and one that never answered gives
    // kIpNeverRead.
    if (!lastAnswered) return answeredOnce ? kIpLastReadFailed : kIpNeverRead;
    if (result == IpSettingCheck::kNoAddressYet) return kIpNoAddress;
    if (result != IpSettingCheck::kMatches) return kIpDiffers;
    // An IPv6-only printer is tested at the address it reported, written in full form. If that
    // form cannot be made the address stays empty, which the connection test reports as a failure
    // of its own.
    if (copy.ip.stackMode == 2) {
      std::u16string expanded, full;
      if (ipv6::Expand(check.GetIpv6Address(), &expanded) && ipv6::ToFullForm(expanded, &full)) after.address = full;
    } else {
      const uint32_t v4 = check.GetIpv4Address();
      after.address = FormatDottedIpv4(v4);
    }
    // Both callbacks refer to locals of this lambda, so they may be called only until it returns.
    after.timeLeft = timeLeft;
    after.cancelled = cancelled;
    const uint32_t code = after();
    while (frame->questionOpen && !cancel) ::Sleep(50);
    return code;
  });
}

void CCheckPrinterSettingDlg::StopProgress(bool fill) {
  // Does nothing once the timer has ended, so it can be called from the hiding, the timer and the
  // result alike. A bar that already reached its end is not touched again.
  if (!m_timer) return;
  if (fill)
    if (auto* bar = Item<UXStyle::CUXProgressBar>(IDC_CHECK_PROGRESS)) bar->SetPos(static_cast<int>(m_timeout));
  KillTimer(m_timer);
  m_timer = 0;
}

LRESULT CCheckPrinterSettingDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kProgressTimer) {
    const DWORD elapsed = ::GetTickCount() - m_started;
    if (elapsed < m_timeout) {
      if (auto* bar = Item<UXStyle::CUXProgressBar>(IDC_CHECK_PROGRESS)) bar->SetPos(static_cast<int>(elapsed));
    } else {
      StopProgress(true);
    }
    return 0;
  }
  if (message == WM_SHOWWINDOW && !wParam) StopProgress(false);
  return CTemplateDlg::WindowProc(message, wParam, lParam);
}

void CCheckPrinterSettingDlg::OnWorkerDone(WPARAM result) {
  if (Frame()->Ended() || Frame()->GetCurrentPage() != this) return;
  if (result == 254) return;
  auto& ctx = Ctx();
  if (result == 0) {
    StopProgress(true);
    // A USB run without noCd goes on to the page about the cable. All others are finished here:
    // marked completed, the wizard ended and the installer's command run where wanted.
    if (ctx.connectKind == kConnectKindUsb && !ctx.options.noCd) {
      Frame()->ShowPage(kPagePullOutUsb);
    } else {
      ctx.completed = 1;
      Frame()->EndWizard();
      RunInstallerCommandIfWanted(ctx, Text(210));
    }
    return;
  }
  StopProgress(false);
  char code[16];
  // The code is written as eight hexadecimal digits without separators, unlike the byte pairs of
  // the wireless failure page.
  std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(result));
  Frame()->errorText = ctx.options.ocec ? Ascii(code) : std::u16string();
  Frame()->ShowPage(kPageIncorrectIp);
}

void CIncorrectIPDlg::Init() {
  SetItemText(IDC_PAGE_SUBTITLE, 675);
  SetItemText(IDC_BADIP_TEXT, 676);
  ShowItem(IDC_BADIP_CODE, false);
}

void CIncorrectIPDlg::OnShown() {
  const bool shown = Ctx().options.ocec != 0;
  ShowItem(IDC_BADIP_CODE, shown);
  if (shown) {
    SetText(m_hWnd, IDC_BADIP_CODE, Frame()->errorText);
    if (auto* label = Label(IDC_BADIP_CODE))
      label->SetText(TRUE, reinterpret_cast<LPCWSTR>(Frame()->errorText.c_str()));
  }
  if (CWnd* back = GetDlgItem(IDC_PAGE_BACK)) GotoDlgCtrl(back);
}

// ---- 19 completion

void CCompleteDlg::Init() {
  SetItemText(IDC_PAGE_SUBTITLE, 535);
  SetItemText(IDC_PAGE_FLOW, 201);
  SetItemText(IDC_DONE_ANOTHER, 542);
  SetItemText(IDC_DONE_OTHER, 538);
  SetItemText(IDC_PAGE_NEXT, 205);
}

void CCompleteDlg::OnShown() {
  auto& ctx = Ctx();
  Frame()->confirmCancel = 0;
  // The panel language is set aside: "only" means the one function besides it.
  const unsigned functions = ctx.features & ~static_cast<unsigned>(kFeaturePanel);
  const bool usb = ctx.connectKind == kConnectKindUsb, network = ctx.connectKind == kConnectKindNetwork;
  // 1 and 2 are IP and wireless over USB; 3, 4 and 5 are fax, IP and wireless over the network.
  // Any mix of functions stays 0: fax with IP matches none of the tests and gets the plain text
  // alone.
  int kind = 0;
  if (functions == kFeatureFax) kind = network ? 3 : 0;
  else if (functions == kFeatureIp) kind = usb ? 1 : network ? 4 : 0;
  else if (functions == kFeatureWireless) kind = usb ? 2 : network ? 5 : 0;
  // The installer brought the wizard to the front: the USB wireless texts.
  if (ctx.raiseOnShow) kind = 2;
  ShowItem(IDC_DONE_OTHER, false);
  // Another printer is offered only for the network kinds, 3 to 5.
  ShowItem(IDC_DONE_ANOTHER, kind >= 3);
  const std::u16string done = Text(536), report = done + u"\r\n\r\n\r\n\r\n" + Text(537);
  std::u16string first = done, second;
  if (kind == 1 || kind == 2 || kind == 4 || kind == 5) first = report;
  if (kind == 1) second = u"\r\n\r\n\r\n" + Text(572);
  if (kind == 2) second = Text(539);
  if (kind == 5) second = Text(539) + u"\r\n\r\n\r\n" + Text(571);
  for (const auto& [id, text] :
       {std::pair<UINT, const std::u16string*>{IDC_DONE_TEXT, &first}, {IDC_DONE_NOTE, &second}}) {
    SetText(m_hWnd, id, *text);
    if (auto* label = Label(id)) label->SetText(TRUE, reinterpret_cast<LPCWSTR>(text->c_str()));
  }
  SetItemText(IDC_PAGE_NEXT, 205);
  if (CWnd* finish = GetDlgItem(IDC_PAGE_NEXT)) GotoDlgCtrl(finish);
}

void CCompleteDlg::OnNext() {
  Ctx().completed = 1;
  Frame()->confirmCancel = 0;
  Frame()->EndWizard();
}

void CCompleteDlg::OnControl(UINT id, UINT code) {
  if (id != IDC_DONE_ANOTHER || code != BN_CLICKED) return;
  CWizardDlg* frame = Frame();
  auto& ctx = Ctx();
  // Only once per send: the configured printer's settings become the next
  // printer's starting values, and the printer leaves the list for the run.
  if (frame->sentFlag == 0) {
    auto& service = ctx.service;
    // The order matters: the settings and the copy are taken while the index still names this
    // printer. After the erase the same index may stand for another printer or for none.
    service.LoadWorkingSettings(service.selected);
    PrnInfoData configured;
    const bool known = service.GetPrinter(service.selected, &configured);
    service.ErasePrinter(service.selected);
    // Further entries with the same MAC address are the same device and go as well. The copy made
    // before the erase still has the address.
    if (known && ctx.connectKind == kConnectKindNetwork) {
      service.RemovePrintersByMac(configured.macAddress);
      ctx.pageTexts.push_back(configured.macAddress);
    }
  }
  ctx.backButton = 0;
  // Marks this send as dealt with, so another click without a new send erases nothing.
  // CConfirmConfigDlg::OnNext sets it back to 0 after its next send.
  frame->sentFlag = 1;
  frame->searchOnShow = 0;
  frame->confirmCancel = 1;
  // The pages count as not yet visited again, so they fill their fields from the next printer's
  // record and not from the entries left in them.
  frame->SetAllFirstVisit();
  frame->ShowPage(kPagePrinters);
}

// ---- the progress dialog of a send

BEGIN_MESSAGE_MAP(CSettingNowDlg, UXStyle::CUXDialog)
  ON_WM_TIMER()
END_MESSAGE_MAP()

CSettingNowDlg::CSettingNowDlg(CTemplateDlg* page, DWORD waitMs)
    : CUXDialog(IDD_SETTING_NOW, page), m_page(page), m_wait(waitMs) {
  SetTemplateLanguage(page->Frame()->Language());
  // Without a close button the dialog is meant to end by its timer. It does not talk to the
  // printer: it only lets the given time pass.
  m_closeButtonWanted = FALSE;
}

void CSettingNowDlg::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, IDC_SETTING_NOW_TITLE, m_title);
  DDX_Control(pDX, IDC_SETTING_NOW_TEXT, m_text);
  DDX_Control(pDX, IDC_SETTING_NOW_PROGRESS, m_progress);
}

BOOL CSettingNowDlg::OnInitDialog() {
  // The base call comes first, since it attaches the three controls through DoDataExchange. Their
  // texts and range can be set only after that.
  CUXDialog::OnInitDialog();
  m_title.SetText(TRUE, reinterpret_cast<LPCWSTR>(m_page->Text(665).c_str()));
  m_text.SetText(TRUE, reinterpret_cast<LPCWSTR>(m_page->Text(m_page->Ctx().searchingForPrinter ? 704 : 703).c_str()));
  m_progress.SetRange(0, 100);
  m_start = ::GetTickCount();
  SetTimer(1, 100, nullptr);
  return TRUE;
}

void CSettingNowDlg::OnTimer(UINT_PTR) {
  const DWORD elapsed = ::GetTickCount() - m_start;
  // The position is the share of the time in percent: 15000 of 60000 ms gives 25. A wait of 0
  // shows 100, avoids the division and closes at the first tick. The product fits a DWORD up to
  // 42949672 ms, nearly twelve hours.
  m_progress.SetPos(m_wait ? static_cast<int>(std::min<DWORD>(100, elapsed * 100 / m_wait)) : 100);
  if (elapsed >= m_wait) {
    KillTimer(1);
    EndDialog(IDOK);
  }
}

}  // namespace qvactool
