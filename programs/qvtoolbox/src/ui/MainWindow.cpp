/*
 * Runs the tool box's main window: a dialog with three tabs and, inside it, a frame with a menu
 * list, one settings page and a status line. Choosing a tab fills the menu, filling it selects its
 * first entry, and the list's selection message then shows the page for that entry. Leaving a page
 * with unapplied changes is asked about at both the tab and the menu. A worker thread reads the
 * printer's status and posts a text ID back to the frame, which must wait for that thread before
 * it goes away.
 */
#include "ui/MainWindow.h"

#include "core/DeviceStatus.h"
#include "core/ConnectNames.h"
#include "ui/SettingsPages.h"
#include "ui/ToolBoxApp.h"
#include "ui/UiResources.h"
#include "ui/resource.h"
#include "win/listview.h"

#include <algorithm>
#include <cstdlib>

namespace qvtb {

namespace {

// Both members are resource IDs. `page` is the dialog template and also the key of the frame's
// page map, and it travels in the list item's lParam.
struct MenuEntry {
  UINT text, page;
};
// The outer index is the tab's index and the inner order is the menu's order, which OnMenuInsert
// uses again to put an entry back. Every page named here needs an entry in the map built by the
// CPageFrame constructor, otherwise choosing it shows nothing.
const std::vector<MenuEntry> kTabs[3] = {
    {{IDS_PRINTER_INFORMATION, IDD_PRINTER_INFO},
     {IDS_MENU_SETTINGS, IDD_MENU_REPORT},
     {IDS_REPORTS, IDD_REPORTS},
     {IDS_TCPIP_SETTINGS, IDD_TCPIP_REPORT},
     {IDS_TRAY_SETTINGS, IDD_TRAY_REPORT},
     {IDS_PANEL_LANGUAGE, IDD_PANEL_LANGUAGE_REPORT}},
    {{IDS_SYSTEM_SETTINGS, IDD_SYSTEM_SETTINGS},
     {IDS_MAINTENANCE, IDD_SERVICE_TOOLS},
     {IDS_TRAY_SETTINGS, IDD_TRAY_SETTINGS},
     {IDS_PANEL_LANGUAGE, IDD_PANEL_LANGUAGE_SETTINGS},
     {IDS_TCPIP_SETTINGS, IDD_TCPIP_SETTINGS},
     {IDS_NETWORK_SETTINGS, IDD_NETWORK_SETTINGS}},
    {{IDS_CHART_PRINT, IDD_CHART_PRINT}, {IDS_ENVIRONMENT, IDD_ENVIRONMENT}},
};
// Runs parallel to kTabs, one title for each tab index.
const UINT kTabTitles[3] = {IDS_TAB_REPORTS, IDS_TAB_MAINTENANCE, IDS_TAB_DIAGNOSIS};

constexpr UINT_PTR kStatusTimer = 1;

// Created by OnStatusRefresh and owned by the thread once it has started. `closing` points into
// the frame, so the frame must outlive the thread; EndStatusThread sees to that by waiting.
struct StatusArgs {
  HWND frame;
  std::u16string address;
  int32_t kind;
  const std::atomic<bool>* closing;
};

// The list and tab macros call SendMessageW, which inside a window class
// would name the class's own member: they are used from here.
void LvSetExStyle(HWND h, DWORD style) { ListView_SetExtendedListViewStyle(h, style); }
void LvDeleteAll(HWND h) { ListView_DeleteAllItems(h); }
void LvInsertColumn(HWND h, int i, LVCOLUMNW* c) { ListView_InsertColumn(h, i, c); }
void LvInsertItem(HWND h, LVITEMW* item) { ListView_InsertItem(h, item); }
void LvSelect(HWND h, int i) { ListView_SetItemState(h, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); }
void LvGetItem(HWND h, LVITEMW* item) { ListView_GetItem(h, item); }
int LvFind(HWND h, LVFINDINFOW* find) { return ListView_FindItem(h, -1, find); }
void LvDelete(HWND h, int i) { ListView_DeleteItem(h, i); }
int TabInsert(HWND h, int i, TCITEMW* item) { return TabCtrl_InsertItem(h, i, item); }
void TabAdjust(HWND h, RECT* r) { TabCtrl_AdjustRect(h, FALSE, r); }
int TabSelected(HWND h) { return TabCtrl_GetCurSel(h); }

}  // namespace

// OnIsPrinter compares this title to tell whether a window belongs to a given printer, so the
// title must be built in one form everywhere.
std::u16string InstanceTitle(const std::u16string& address) { return std::u16string(kProductTitle) + u" - " + address; }

// ---- The page frame ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPageFrame, CDialog)
  ON_NOTIFY(LVN_ITEMCHANGED, IDC_MENU, OnMenuChanged)
  ON_NOTIFY(LVN_ITEMCHANGING, IDC_MENU, OnMenuChanging)
  ON_NOTIFY(NM_CLICK, IDC_MENU, OnMenuClick)
  ON_NOTIFY(LVN_KEYDOWN, IDC_MENU, OnMenuKey)
  ON_MESSAGE(WM_STATUS_REFRESH, OnStatusRefresh)
  ON_MESSAGE(WM_STATUS_TIMER, OnStatusTimer)
  ON_MESSAGE(WM_STATUS_TEXT, OnStatusText)
  ON_MESSAGE(WM_PRINTER_NAME_CHANGED, OnNameChanged)
  ON_MESSAGE(WM_MENU_REMOVE, OnMenuRemove)
  ON_MESSAGE(WM_MENU_INSERT, OnMenuInsert)
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_WM_SIZE()
  ON_WM_DRAWITEM()
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CPageFrame::CPageFrame(TargetPrinter& printer) : printer_(printer) {
  // The page objects live as long as the frame, while their windows are created and destroyed as
  // the user moves between them.
  pages_[IDD_PRINTER_INFO] = std::make_unique<CPrinterInfoPage>();
  pages_[IDD_MENU_REPORT] = std::make_unique<CMenuSettingsReportPage>();
  pages_[IDD_REPORTS] = std::make_unique<CReportsPage>();
  pages_[IDD_TCPIP_REPORT] = std::make_unique<CTcpIpReportPage>();
  pages_[IDD_TRAY_REPORT] = std::make_unique<CTraySettingsReportPage>();
  pages_[IDD_PANEL_LANGUAGE_REPORT] = std::make_unique<CPanelLanguageReportPage>();
  pages_[IDD_SYSTEM_SETTINGS] = std::make_unique<CSystemSettingsPage>();
  pages_[IDD_PANEL_LANGUAGE_SETTINGS] = std::make_unique<CPanelLanguagePage>();
  pages_[IDD_TCPIP_SETTINGS] = std::make_unique<CTcpIpSettingsPage>();
  pages_[IDD_NETWORK_SETTINGS] = std::make_unique<CNetworkSettingsPage>();
  pages_[IDD_SERVICE_TOOLS] = std::make_unique<CServiceToolsPage>();
  pages_[IDD_TRAY_SETTINGS] = std::make_unique<CTrayManagementPage>();
  pages_[IDD_CHART_PRINT] = std::make_unique<CChartPrintPage>();
  pages_[IDD_ENVIRONMENT] = std::make_unique<CEnvironmentInfoPage>();
}

// Waits here too, because the thread reads closing_, a member that is about to be destroyed. After
// OnDestroy has done its work this returns at once.
CPageFrame::~CPageFrame() { EndStatusThread(); }

BOOL CPageFrame::OnInitDialog() {
  CDialog::OnInitDialog();
  ShowServiceTag();
  // Selecting the first entry brings up its page through OnMenuChanged, so no page is shown
  // explicitly here.
  FillMenu(0);
  OnStatusRefresh(0, 0);
  // The status is read again every 30 seconds until OnStatusTimer sets another interval.
  SetTimer(kStatusTimer, 30000, nullptr);
  LvSetExStyle(::GetDlgItem(m_hWnd, IDC_MENU), LVS_EX_FULLROWSELECT);
  return TRUE;
}

void CPageFrame::ShowServiceTag() {
  std::u16string tag = printer_.serviceTag;
  while (!tag.empty() && (tag.back() == u'\r' || tag.back() == u'\n')) tag.pop_back();
  ::SetDlgItemTextW(m_hWnd, IDC_SERVICE_TAG, tag.c_str());
}

void CPageFrame::FillMenu(int tab) {
  // Also catches the -1 that the tab control gives when no tab is selected.
  if (tab < 0 || tab > 2) return;
  tab_ = tab;
  // An old "stay" answer (2) would make OnMenuChanging refuse the selection made at the end of
  // this method, and the new tab would have no page.
  leaveAnswer_ = 0;
  notifications_ = 0;
  HWND menu = ::GetDlgItem(m_hWnd, IDC_MENU);
  LvDeleteAll(menu);
  // Deleting the items leaves the column in place, so it is inserted only once.
  if (!menuColumn_) {
    RECT r;
    ::GetClientRect(menu, &r);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH;
    column.fmt = LVCFMT_LEFT;
    column.cx = r.right - r.left;
    LvInsertColumn(menu, 0, &column);
    menuColumn_ = true;
  }
  int i = 0;
  for (const MenuEntry& e : kTabs[tab]) {
    // The web server's page is there only for a printer on the network,
    // the IPv4 settings only for a printer without IPv6.
    if (e.page == IDD_NETWORK_SETTINGS && printer_.Kind() != kNetwork) continue;
    if (e.page == IDD_TCPIP_SETTINGS && printer_.ipv6) continue;
    std::u16string text = LoadText(e.text);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    // The index advances only for entries really added, so a skipped entry leaves no gap.
    item.iItem = i++;
    item.pszText = text.data();
    item.lParam = static_cast<LPARAM>(e.page);
    LvInsertItem(menu, &item);
  }
  // The list as high as its entries, the picture and the service tag below it.
  RECT place;
  ::GetWindowRect(menu, &place);
  RECT last{};
  const int count = ListView_GetItemCount(menu);
  if (count > 0 && ListView_GetItemRect(menu, count - 1, &last, LVIR_BOUNDS))
    ::SetWindowPos(menu, nullptr, 0, 0, place.right - place.left, last.bottom + 4, SWP_NOMOVE | SWP_NOZORDER);
  PlacePicture();
  // With nothing to select, no selection message will come, so the old page has to be taken down
  // here.
  if (i == 0) {
    if (current_) current_->DestroyWindow();
    current_ = nullptr;
    ::SetDlgItemTextW(m_hWnd, IDC_PAGE_TITLE, u"");
    return;
  }
  LvSelect(menu, 0);
}

// Centres the picture 24 pixels below the menu list and the service tag 8 pixels below the
// picture. It measures the list as it is now, so it must be called after the list has been
// resized.
void CPageFrame::PlacePicture() {
  HWND menu = ::GetDlgItem(m_hWnd, IDC_MENU), picture = ::GetDlgItem(m_hWnd, IDC_PICTURE),
       tag = ::GetDlgItem(m_hWnd, IDC_SERVICE_TAG);
  if (!menu || !picture || !tag) return;
  RECT list, client, t;
  ::GetWindowRect(menu, &list);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&list), 2);
  ::GetClientRect(menu, &client);
  ::GetWindowRect(tag, &t);
  const SIZE bitmap = BitmapSize(IDB_PRINTER);
  const int lw = client.right, lh = client.bottom;
  ::SetWindowPos(picture, nullptr, list.left + lw / 2 - bitmap.cx / 2, list.top + lh + 24, bitmap.cx, bitmap.cy,
                 SWP_NOZORDER);
  ::SetWindowPos(tag, nullptr, list.left + lw / 2 - (t.right - t.left) / 2, list.top + lh + bitmap.cy + 32, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
  ::InvalidateRect(tag, nullptr, TRUE);
  ::InvalidateRect(picture, nullptr, TRUE);
}

void CPageFrame::OnDrawItem(int id, LPDRAWITEMSTRUCT item) {
  if (id != IDC_PICTURE) return;
  // Cut where the picture reaches below the separator line, and the tag
  // hidden once the line passes over it.
  RECT picture, line, tag;
  ::GetWindowRect(item->hwndItem, &picture);
  ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_LINE), &line);
  ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_SERVICE_TAG), &tag);
  FillRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_BTNFACE));
  // Both edges are in screen coordinates. A picture ending at 420 with the line at 400 passes 20
  // as the part to cut; one that ends above the line passes 0.
  DrawBMP(item->hDC, IDB_PRINTER, 0, 0, 0, std::max<LONG>(0, picture.bottom - line.top));
  ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SERVICE_TAG), line.top > tag.bottom ? SW_SHOWNA : SW_HIDE);
}

// Answers 0 when there is nothing to ask, 1 when the user leaves and 2 when the user stays. An
// enabled Apply button is the sign of unapplied changes. Leaving disables it, so further checks
// during the same move do not ask again.
int CPageFrame::LeavePageCheck() {
  HWND apply = current_ && current_->m_hWnd ? ::GetDlgItem(current_->m_hWnd, IDC_APPLY) : nullptr;
  if (!apply || !::IsWindowEnabled(apply)) return 0;
  if (ToolBoxMessage(m_hWnd, IDS_LEAVE_PAGE, MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL) return 2;
  ::EnableWindow(apply, FALSE);
  return 1;
}

// Setting the result to TRUE refuses the change. A single move can send several of these messages,
// so the answer is kept in leaveAnswer_ and notifications_ decides whether to ask anew.
void CPageFrame::OnMenuChanging(NMHDR* header, LRESULT* result) {
  *result = FALSE;
  auto* change = reinterpret_cast<NMLISTVIEW*>(header);
  // The flags the item had and is about to lose. Going from selected and focused (3) to focused
  // alone (1) leaves 2, the lost selection.
  const UINT lost = change->uOldState & ~change->uNewState & (LVIS_SELECTED | LVIS_FOCUSED);
  if (!(change->uChanged & LVIF_STATE)) return;
  // While the user stays, no other entry takes the selection either.
  if (!lost) {
    if (leaveAnswer_ == 2) *result = TRUE;
    return;
  }
  // Starting from 0, a "stay" answer raises the count to 1; a second loss is then refused without
  // asking, reaches 2, and sets the count back to 0 for the next move.
  if (notifications_ <= 0) leaveAnswer_ = LeavePageCheck();
  if (leaveAnswer_ == 2) {
    *result = TRUE;
    ++notifications_;
  }
  if (notifications_ >= 2) notifications_ = 0;
}

void CPageFrame::OnMenuClick(NMHDR*, LRESULT* result) {
  *result = 0;
  // Once a click is over, its answer must not carry over to the next one.
  leaveAnswer_ = 0;
  notifications_ = 0;
}

void CPageFrame::OnMenuKey(NMHDR*, LRESULT* result) {
  *result = 0;
  notifications_ = -1;  // the next move asks again
}

void CPageFrame::OnMenuChanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  auto* change = reinterpret_cast<NMLISTVIEW*>(header);
  // Skips index -1, which stands for all items, and changes after which the item is not selected,
  // such as the old entry giving up its selection.
  if (change->iItem < 0 || !(change->uNewState & LVIS_SELECTED)) return;
  HWND menu = ::GetDlgItem(m_hWnd, IDC_MENU);
  LVITEMW item{};
  char16_t text[260] = {};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = change->iItem;
  item.pszText = text;
  item.cchTextMax = 260;
  LvGetItem(menu, &item);
  // The title shows an "&" of the entry as it is, not as an underline.
  std::u16string title;
  for (const char16_t* c = text; *c; ++c) {
    title += *c;
    if (*c == u'&') title += u'&';
  }
  ShowPage(static_cast<UINT>(item.lParam), title);
}

// Replaces the shown page by the one made from the template. If the new window cannot be created,
// current_ stays as it was, and when the same page was being rebuilt it then has no window. This
// is why other methods test m_hWnd as well as current_.
void CPageFrame::ShowPage(UINT templateId, const std::u16string& title) {
  auto it = pages_.find(templateId);
  if (it == pages_.end()) {
    if (current_) current_->DestroyWindow();
    current_ = nullptr;
    return;
  }
  CToolPage* page = it->second.get();
  CToolPage* previous = current_;
  // The same page object cannot hold two windows, so its old one goes before the new one is made.
  // A different page is destroyed only after its successor exists.
  if (previous == page) previous->DestroyWindow();
  if (!page->CreateFromTemplate(templateId, this, &printer_)) return;
  if (previous && previous != page) previous->DestroyWindow();
  current_ = page;
  // Sizes the new page before it is shown; the arguments are not used.
  OnSize(0, 0, 0);
  ::ShowWindow(page->m_hWnd, SW_SHOW);
  ::SetDlgItemTextW(m_hWnd, IDC_PAGE_TITLE, title.c_str());
  if (!titleFont_) {
    // The dialog's font in bold, as high as its point size and 11 more.
    HFONT dialogFont = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    LOGFONTW font{};
    if (dialogFont && GetObjectW(dialogFont, sizeof font, &font)) {
      HDC dc = ::GetDC(m_hWnd);
      // Turns the font height into points: a height of -11 at 96 dpi gives 11 * 72 / 96 = 8, so
      // the title gets a height of 19. The max keeps the division from being by zero.
      const int points = std::abs(font.lfHeight) * 72 / std::max(1, GetDeviceCaps(dc, LOGPIXELSY));
      ::ReleaseDC(m_hWnd, dc);
      font.lfHeight = points + 11;
      font.lfWeight = FW_BOLD;
      font.lfUnderline = FALSE;
      titleFont_ = CreateFontIndirectW(&font);
    }
  }
  if (titleFont_) ::SendMessageW(::GetDlgItem(m_hWnd, IDC_PAGE_TITLE), WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_), TRUE);
  // A page that reads the printer is told to do so; for any other page the frame refreshes the
  // status instead. Both messages are posted, so they are handled only after the current one is
  // finished.
  if (page->ReadsDeviceData())
    ::PostMessageW(page->m_hWnd, WM_PAGE_REFRESH, 0, 0);
  else
    ::PostMessageW(m_hWnd, WM_STATUS_REFRESH, 0, 0);
}

// Lays out from the bottom up: the status text first, then the separator line, then the page in
// what is left between the icon and the line.
void CPageFrame::OnSize(UINT, int, int) {
  RECT client, menu, icon, status, line;
  ::GetClientRect(m_hWnd, &client);
  HWND m = ::GetDlgItem(m_hWnd, IDC_MENU), i = ::GetDlgItem(m_hWnd, IDC_PAGE_ICON),
       s = ::GetDlgItem(m_hWnd, IDC_STATUS), l = ::GetDlgItem(m_hWnd, IDC_LINE);
  // A size message can arrive before the controls exist.
  if (!m || !i || !s || !l) return;
  auto local = [&](HWND h, RECT* r) {
    ::GetWindowRect(h, r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(r), 2);
  };
  local(s, &status);
  // With a client height of 400, a status height of 20 and a frame of 3, the status text starts at
  // 374 and the line at 361.
  const int statusHeight = status.bottom - status.top;
  const int frame = GetSystemMetrics(SM_CXDLGFRAME);
  ::SetWindowPos(s, nullptr, 8, client.bottom - statusHeight - frame - 3, client.right - frame - 8, statusHeight,
                 SWP_NOZORDER);
  ::SetWindowPos(l, nullptr, 0, client.bottom - statusHeight - frame - 16, client.right, 1, SWP_NOZORDER);
  local(m, &menu);
  local(i, &icon);
  // Measured only after the line has been moved, because the page's height and the tag's
  // visibility below depend on its new place.
  local(l, &line);
  ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_PAGE_TITLE), nullptr, icon.right + 8, 8, client.right - icon.right - frame - 8,
                 icon.bottom - icon.top, SWP_NOZORDER);
  if (current_ && current_->m_hWnd)
    ::SetWindowPos(current_->m_hWnd, nullptr, menu.right + 16, icon.bottom + 8, client.right - frame - icon.left,
                   line.top - icon.bottom - 8, SWP_NOZORDER);
  RECT tag;
  HWND t = ::GetDlgItem(m_hWnd, IDC_SERVICE_TAG);
  local(t, &tag);
  ::ShowWindow(t, tag.bottom < line.top ? SW_SHOWNA : SW_HIDE);
  ::InvalidateRect(::GetDlgItem(m_hWnd, IDC_PICTURE), nullptr, TRUE);
}

LRESULT CPageFrame::OnStatusRefresh(WPARAM, LPARAM) {
  // At most one status thread: a request while one runs is dropped.
  if (statusThread_) {
    // A zero wait only asks whether the thread has ended. If so its handle is closed here and a
    // new thread can start.
    if (WaitForSingleObject(statusThread_, 0) != WAIT_OBJECT_0) return 0;
    CloseHandle(statusThread_);
    statusThread_ = nullptr;
  }
  // Only an empty status line gets the ready text; otherwise the last status stays until the new
  // one arrives.
  if (::GetWindowTextLengthW(::GetDlgItem(m_hWnd, IDC_STATUS)) == 0)
    ::SetDlgItemTextW(m_hWnd, IDC_STATUS, LoadText(kStatusReady).c_str());
  // The thread works on a copy of the address and posts what it found; it
  // touches no window of the frame itself.
  auto* args = new StatusArgs{m_hWnd, printer_.AddressCopy(), printer_.Kind(), &closing_};
  statusThread_ = CreateThread(nullptr, 0, StatusThread, args, 0, nullptr);
  // No thread took over the arguments, so they are freed here.
  if (!statusThread_) delete args;
  return 0;
}

// Reads the model first and the status only if the model matches, then posts the ID of the text to
// show. If the port cannot be opened, or the model or status cannot be read, the text stays at
// `failed`.
DWORD WINAPI CPageFrame::StatusThread(void* p) {
  std::unique_ptr<StatusArgs> a(static_cast<StatusArgs*>(p));
  const UINT failed = a->kind == kUsb ? kStatusPowerOff : kStatusUnknown;
  DeviceConnection connection;
  bool prepared = false;
  // A USB port gets up to 11 attempts to open. A network target is only set and counts as prepared
  // at once, so its loop runs a single time.
  for (int i = 0; i < 11 && !prepared; ++i) {
    if (a->kind == kUsb) {
      prepared = connection.Open(a->address, a->kind);
    } else {
      connection.SetTarget(a->address, a->kind);
      prepared = true;
    }
    // Between attempts the thread gives up as soon as the frame is closing, since EndStatusThread
    // is waiting for it.
    if (!prepared && i < 10 && a->closing->load()) return 0;
  }
  UINT text = failed;
  std::u16string model, status;
  uint32_t code = 0;
  if (prepared && connection.ReadModelField(&model)) {
    if (!EqualsNoCase(model, kModelName))
      text = kStatusNotSupported;
    else if (connection.ReadStatusField(&status))
      text = StatusCode(status, &code) ? StatusTextId(code) : kStatusUnknown;
  }
  connection.Close();
  // Posted, not sent: a sent message would need the window's thread, which may itself be waiting
  // for this one to end.
  if (!a->closing->load()) ::PostMessageW(a->frame, WM_STATUS_TEXT, text, 0);
  return 0;
}

LRESULT CPageFrame::OnStatusText(WPARAM wp, LPARAM) {
  ::SetDlgItemTextW(m_hWnd, IDC_STATUS, LoadText(static_cast<UINT>(wp)).c_str());
  return 0;
}

std::u16string CPageFrame::StatusText() const {
  // Longer status texts are cut to 259 characters and the closing zero.
  char16_t text[260] = {};
  ::GetDlgItemTextW(m_hWnd, IDC_STATUS, text, 260);
  return text;
}

// Takes the timer's ID in wp and its new interval in milliseconds in lp; the count starts afresh
// from this moment.
LRESULT CPageFrame::OnStatusTimer(WPARAM wp, LPARAM lp) {
  KillTimer(wp);
  SetTimer(wp, static_cast<UINT>(lp), nullptr);
  return 0;
}

void CPageFrame::OnTimer(UINT_PTR id) {
  if (id == kStatusTimer) OnStatusRefresh(0, 0);
}

LRESULT CPageFrame::OnNameChanged(WPARAM, LPARAM) {
  ShowServiceTag();
  PlacePicture();
  return 0;
}

// Removes the entry whose text has the string ID in wp. The list is searched by the loaded text,
// because the items store page IDs and not text IDs; an entry that is not there changes nothing.
LRESULT CPageFrame::OnMenuRemove(WPARAM wp, LPARAM) {
  HWND menu = ::GetDlgItem(m_hWnd, IDC_MENU);
  std::u16string text = LoadText(static_cast<UINT>(wp));
  LVFINDINFOW find{};
  find.flags = LVFI_STRING;
  find.psz = text.c_str();
  int at = LvFind(menu, &find);
  if (at < 0) return 0;
  // Must be read before the deletion, after which the index belongs to the next entry.
  const bool selected = ListView_GetItemState(menu, at, LVIS_SELECTED) != 0;
  LvDelete(menu, at);
  const int count = ListView_GetItemCount(menu);
  RECT place, last{};
  ::GetWindowRect(menu, &place);
  if (count > 0 && ListView_GetItemRect(menu, count - 1, &last, LVIR_BOUNDS))
    ::SetWindowPos(menu, nullptr, 0, 0, place.right - place.left, last.bottom + 4, SWP_NOMOVE | SWP_NOZORDER);
  // The entry that moved up takes the selection, or the new last one if the end was removed:
  // deleting index 4 of five entries selects 3. This brings up its page through OnMenuChanged.
  if (selected && count > 0) LvSelect(menu, std::min(at, count - 1));
  PlacePicture();
  return 0;
}

// Puts back an entry of the current tab by the string ID in wp. An entry already in the list, or
// one belonging to another tab, changes nothing. The printer conditions of FillMenu are not tested
// here, so the sender has to have settled them.
LRESULT CPageFrame::OnMenuInsert(WPARAM wp, LPARAM) {
  if (tab_ < 0 || tab_ > 2) return 0;
  HWND menu = ::GetDlgItem(m_hWnd, IDC_MENU);
  std::u16string text = LoadText(static_cast<UINT>(wp));
  LVFINDINFOW find{};
  find.flags = LVFI_STRING;
  find.psz = text.c_str();
  if (LvFind(menu, &find) >= 0) return 0;
  const std::vector<MenuEntry>& entries = kTabs[tab_];
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].text != wp) continue;
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    // The position in the table, limited to the end of the list: table index 5 with only four
    // entries shown becomes 4.
    item.iItem = std::min(static_cast<int>(i), ListView_GetItemCount(menu));
    item.pszText = text.data();
    item.lParam = static_cast<LPARAM>(entries[i].page);
    LvInsertItem(menu, &item);
    break;
  }
  RECT place, last{};
  ::GetWindowRect(menu, &place);
  const int count = ListView_GetItemCount(menu);
  if (count > 0 && ListView_GetItemRect(menu, count - 1, &last, LVIR_BOUNDS))
    ::SetWindowPos(menu, nullptr, 0, 0, place.right - place.left, last.bottom + 4, SWP_NOMOVE | SWP_NOZORDER);
  PlacePicture();
  return 0;
}

// May be called repeatedly. The flag is set before the wait so that the thread can stop between
// its attempts to open the port and posts nothing more.
void CPageFrame::EndStatusThread() {
  closing_ = true;
  if (!statusThread_) return;
  // Its reads end within their time-outs; it is waited for, never killed.
  WaitForSingleObject(statusThread_, INFINITE);
  CloseHandle(statusThread_);
  statusThread_ = nullptr;
}

// Stops the timer first so that no new status thread is started, then waits for a running one
// while the window it posts to still exists.
void CPageFrame::OnDestroy() {
  KillTimer(kStatusTimer);
  EndStatusThread();
  if (current_) current_->DestroyWindow();
  current_ = nullptr;
  if (titleFont_) DeleteObject(titleFont_);
  titleFont_ = nullptr;
}

void CPageFrame::FocusPage() {
  if (current_ && current_->m_hWnd)
    if (HWND focus = ::GetDlgItem(current_->m_hWnd, IDC_FOCUS)) ::SetFocus(focus);
}

void CPageFrame::OnLButtonDown(UINT, CPoint) { FocusPage(); }

// A click on the picture would otherwise leave the focus on it, so it is handed back to the page.
BOOL CPageFrame::OnCommand(WPARAM wp, LPARAM lp) {
  if (LOWORD(wp) == IDC_PICTURE && HIWORD(wp) == BN_CLICKED) {
    FocusPage();
    return TRUE;
  }
  return CDialog::OnCommand(wp, lp);
}

// ---- The tool box window ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CToolBoxDialog, CDialog)
  ON_NOTIFY(TCN_SELCHANGE, IDC_TABS, OnTabChange)
  ON_NOTIFY(TCN_SELCHANGING, IDC_TABS, OnTabChanging)
  ON_WM_GETMINMAXINFO()
  ON_WM_SYSCOMMAND()
  ON_MESSAGE(WM_ENDSESSION, OnEndSession)
  ON_WM_PAINT()
  ON_MESSAGE(WM_QUERYDRAGICON, OnQueryDragIcon)
  ON_MESSAGE(WM_TOOLBOX_IS_PRINTER, OnIsPrinter)
  ON_MESSAGE(WM_FORWARD_TO_PAGE, OnForward)
  ON_MESSAGE(WM_HELP, OnHelpKey)
  ON_WM_SIZE()
  ON_WM_CLOSE()
  ON_WM_DRAWITEM()
  ON_WM_CTLCOLOR()
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CToolBoxDialog::CToolBoxDialog(TargetPrinter& printer) : printer_(printer), frame_(printer) {}

BOOL CToolBoxDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  HWND tabs = ::GetDlgItem(m_hWnd, IDC_TABS);
  for (int i = 0; i < 3; ++i) {
    std::u16string title = LoadText(kTabTitles[i]);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = title.data();
    // Each tab must get exactly its own index, because FillMenu uses that index to look up kTabs.
    // Anything else ends the dialog.
    if (!tabs || TabInsert(tabs, i, &item) != i) {
      EndDialog(IDCANCEL);
      return TRUE;
    }
  }
  title_ = qvtb::InstanceTitle(printer_.AddressCopy());
  ::SetWindowTextW(m_hWnd, title_.c_str());
  if (!::GetDlgItem(m_hWnd, IDC_HELP_LINK)) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  {
    // The link as wide as its text.
    HWND link = ::GetDlgItem(m_hWnd, IDC_HELP_LINK);
    const std::u16string help = LoadText(IDS_HELP);
    ::SetWindowTextW(link, help.c_str());
    HDC dc = ::GetDC(link);
    // The text is measured in the link's own font, and the old object is selected back before the
    // device context is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(link, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, help.c_str(), static_cast<int>(help.size()), &extent);
    SelectObject(dc, old);
    ::ReleaseDC(link, dc);
    ::SetWindowPos(link, nullptr, 0, 0, extent.cx, extent.cy, SWP_NOMOVE | SWP_NOZORDER);
  }
  ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP))));
  LPCDLGTEMPLATE tmpl = CUiResources().FindDialogTemplate(IDD_FRAME);
  if (!tmpl || !frame_.CreateIndirect(tmpl, this)) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  // A fixed width of 770 pixels (at 96 dpi), as high as the work area
  // allows up to 600, centred.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Falls back to 600 when the work area could not be obtained and its height is 0.
  const int height = std::min<int>(600, work.bottom - work.top > 0 ? work.bottom - work.top : 600);
  ::SetWindowPos(m_hWnd, nullptr, work.left + (work.right - work.left - 770) / 2, work.top + (work.bottom - work.top - height) / 2,
                 770, height, SWP_NOZORDER);
  Layout();
  ::ShowWindow(frame_.m_hWnd, SW_SHOW);
  return TRUE;
}

void CToolBoxDialog::Layout() {
  // Size messages come before OnInitDialog has created the frame; it calls Layout itself once the
  // frame exists.
  if (!frame_.m_hWnd) return;
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  // The banner, the band under it with the help link 16 pixels from the
  // right and 8 above the band's bottom, the tabs below.
  const int bannerHeight = BitmapSize(IDB_BANNER_LEFT).cy, bandHeight = BitmapSize(IDB_BAND_LEFT).cy;
  const int top = bannerHeight + bandHeight;
  ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_BANNER), nullptr, 0, 0, client.right, bannerHeight, SWP_NOZORDER);
  ::SetWindowPos(::GetDlgItem(m_hWnd, IDC_BAND), nullptr, 0, bannerHeight, client.right, bandHeight, SWP_NOZORDER);
  HWND link = ::GetDlgItem(m_hWnd, IDC_HELP_LINK);
  RECT l;
  ::GetWindowRect(link, &l);
  ::SetWindowPos(link, HWND_TOP, client.right - (l.right - l.left) - 16, top - (l.bottom - l.top) - 8, 0, 0,
                 SWP_NOSIZE);
  HWND tabs = ::GetDlgItem(m_hWnd, IDC_TABS);
  const int tabsHeight = client.bottom - top - GetSystemMetrics(SM_CXFRAME) - 3;
  ::SetWindowPos(tabs, nullptr, 0, top, client.right, tabsHeight, SWP_NOZORDER);
  RECT area{0, top, client.right, top + tabsHeight};
  // Shrinks the tab control's rectangle to the area below its tabs, where the frame is placed.
  TabAdjust(tabs, &area);
  ::SetWindowPos(frame_.m_hWnd, HWND_TOP, 1, area.top, client.right - 4, area.bottom - area.top, 0);
}

void CToolBoxDialog::OnDrawItem(int id, LPDRAWITEMSTRUCT item) {
  HDC dc = item->hDC;
  const int width = item->rcItem.right - item->rcItem.left;
  if (id == IDC_BANNER) {
    RECT window;
    ::GetWindowRect(m_hWnd, &window);
    DrawBanner(dc, width, window.right - window.left);
  } else if (id == IDC_BAND) {
    DrawBMP(dc, IDB_BAND_LEFT, 0, 0);
    DrawBMP(dc, IDB_BAND_RIGHT, width - BitmapSize(IDB_BAND_RIGHT).cx, 0);
    RECT link;
    ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_HELP_LINK), &link);
    HICON help = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_HELP), IMAGE_ICON, 16, 16, 0));
    if (help) {
      // The link ends 16 pixels from the right, and the icon starts another 21 to its left, hence
      // 37. Of those 21, the icon takes 16 and leaves a gap of 5.
      DrawIconEx(dc, width - (link.right - link.left) - 37, (item->rcItem.bottom - item->rcItem.top) / 2 - 8, help, 16,
                 16, 0, nullptr, DI_NORMAL);
      // The icon was loaded without LR_SHARED, so each drawing has to destroy its own copy.
      DestroyIcon(help);
    }
    ::InvalidateRect(::GetDlgItem(m_hWnd, IDC_HELP_LINK), nullptr, TRUE);
  }
}

HBRUSH CToolBoxDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT type) {
  // The link draws no background, so the band behind it shows through. That is also why OnDrawItem
  // invalidates the link after painting the band.
  if (wnd && wnd->m_hWnd == ::GetDlgItem(m_hWnd, IDC_HELP_LINK)) {
    SetBkMode(dc->m_hDC, TRANSPARENT);
    SetTextColor(dc->m_hDC, RGB(0, 0, 0));
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  return CDialog::OnCtlColor(dc, wnd, type);
}

void CToolBoxDialog::OnLButtonUp(UINT, CPoint point) {
  // The link and the help icon left of it.
  RECT link;
  ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_HELP_LINK), &link);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&link), 2);
  // Widens the area to the help icon by the same 21 pixels that OnDrawItem uses to place it; the
  // two must change together.
  link.left -= 21;
  if (PtInRect(&link, POINT{point.x, point.y})) OpenHelp(m_hWnd);
}

LRESULT CToolBoxDialog::OnHelpKey(WPARAM, LPARAM) {
  OpenHelp(m_hWnd);
  return TRUE;
}

void CToolBoxDialog::OnSize(UINT, int, int) { Layout(); }

// TRUE keeps the current tab. Otherwise the change goes ahead and OnTabChange fills the menu for
// the new tab.
void CToolBoxDialog::OnTabChanging(NMHDR*, LRESULT* result) { *result = frame_.LeavePageCheck() == 2 ? TRUE : FALSE; }

void CToolBoxDialog::OnGetMinMaxInfo(MINMAXINFO* info) {
  // The width is fixed; the height as the work area allows, up to 600 (the
  // sizes grow with the screen's resolution, by a hundredth a dot).
  HDC screen = ::GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int workHeight = work.bottom - work.top;
  int width = 770, height = std::min(workHeight, 600);
  if (dpi > 96) {
    // At 120 dpi the width is 770 * 120 / 100 = 924, and a height of 600 becomes 720.
    width = 770 * dpi / 100;
    height = height * dpi / 100;
  }
  info->ptMinTrackSize = {width, height};
  // The largest width equals the smallest, which is what fixes it; only the height can be dragged,
  // up to 1000 or the work area.
  info->ptMaxTrackSize = {width, std::min(workHeight, 1000)};
}

void CToolBoxDialog::OnSysCommand(UINT command, LPARAM lp) {
  // The low four bits of a system command are used by Windows itself, so they are masked off
  // before comparing.
  if ((command & 0xFFF0) == 0x10) return;
  CDialog::OnSysCommand(command, lp);
}

// Once this message has been answered the process may be ended without its normal exit code
// running, so the queues cannot wait until then. A session end that was called off (wp is 0)
// changes nothing.
LRESULT CToolBoxDialog::OnEndSession(WPARAM ending, LPARAM) {
  // Windows ends: the queues get their bidirectional support back now.
  if (ending)
    if (ToolBoxApp* app = TheToolBox()) app->RestoreQueues();
  return 0;
}

void CToolBoxDialog::OnPaint() {
  if (!::IsIconic(m_hWnd)) {
    CDialog::OnPaint();
    return;
  }
  // Minimised: the program's icon in the middle.
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  DrawIcon(dc, (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2,
           (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2, LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP)));
  ::EndPaint(m_hWnd, &paint);
}

LRESULT CToolBoxDialog::OnQueryDragIcon(WPARAM, LPARAM) {
  return reinterpret_cast<LRESULT>(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP)));
}

void CToolBoxDialog::OnTabChange(NMHDR*, LRESULT* result) {
  *result = 0;
  frame_.FillMenu(TabSelected(::GetDlgItem(m_hWnd, IDC_TABS)));
}

// Answers another program asking whether this window serves a printer: wp is a global atom holding
// the title to compare. If the atom cannot be read, the text stays empty and the answer is 0. The
// atom is not deleted here and remains the sender's to free.
LRESULT CToolBoxDialog::OnIsPrinter(WPARAM wp, LPARAM) {
  char16_t text[261] = {};
  GlobalGetAtomNameW(static_cast<ATOM>(wp), text, 261);
  return EqualsNoCase(text, title_) ? 1 : 0;
}

// Passes a message on to the shown page: wp is the message number and lp its lParam, with 0 as
// wParam. Without a page window it is dropped.
LRESULT CToolBoxDialog::OnForward(WPARAM wp, LPARAM lp) {
  if (CToolPage* page = frame_.CurrentPage())
    if (page->m_hWnd) ::PostMessageW(page->m_hWnd, static_cast<UINT>(wp), 0, lp);
  return 0;
}

// The Escape key ends up here and gets the same question as the close button.
void CToolBoxDialog::OnCancel() { OnClose(); }

void CToolBoxDialog::OnClose() {
  std::u16string tool = LoadText(IDS_TOOL_BOX);
  std::u16string question = LoadText(IDS_EXIT_QUESTION);
  // The tool's name replaces the first "%s" of the question; a translated text without one is
  // shown as it is.
  size_t at = question.find(u"%s");
  if (at != std::u16string::npos) question.replace(at, 2, tool);
  if (ToolBoxMessage(m_hWnd, question, MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL) return;
  EndDialog(IDOK);
}

}  // namespace qvtb
