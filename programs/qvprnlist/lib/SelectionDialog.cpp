/*
 * Runs the main window: a list of printers with their statuses, from which a printer's status
 * window is started. The dialog's own thread does the work on the model and the list, driven by a
 * timer, the buttons and posted messages. Two helper threads, one watching for printer changes and
 * one looking up an address, reach the window only by posting such messages. Small status changes
 * are written into the existing rows, while larger ones delete and refill them, after the shown
 * names have been taken to keep the order. Both threads must be joined before the object goes.
 */
#include "SelectionDialog.h"

#include <algorithm>

#include "MessageDialog.h"
#include "PrinterStatusClass.h"
#include "PrnListLanguage.h"
#include "PrnListResources.h"
#include "StatusMonitorTree.h"
#include "qvplat/text.h"
#include "WindowsVersion.h"

namespace qvprnlist {

namespace {

constexpr UINT_PTR kNormalTimer = 1;
constexpr UINT_PTR kFastTimer = 2;
// In milliseconds, whereas the normal timer's interval comes from the settings in seconds.
constexpr UINT kFastInterval = 5000;

// The column headers and their width weights (Russian and Brazilian
// Portuguese need more room for the connection).
constexpr UINT kColumnTexts[4] = {IDS_COLUMN_NAME, IDS_COLUMN_STATUS, IDS_COLUMN_MODEL, IDS_COLUMN_CONNECTION};
constexpr int kWeights[4] = {200, 100, 220, 110};
constexpr int kWideWeights[4] = {200, 100, 140, 120};

// The status console's path, at most 520 bytes.
std::u16string ConsolePath() {
  WCHAR path[261] = {};
  // A size in bytes: 260 of the 261 characters, so the last element is left for the zero written
  // below.
  DWORD size = 520;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey, u"QVSTATPROV", RRF_RT_REG_SZ, nullptr, path, &size) !=
      ERROR_SUCCESS)
    return {};
  path[260] = 0;
  return path;
}

}  // namespace

// Checks that the printer can be opened for use, then starts the console for it. Gives 0 on
// success, -7 when the printer does not open or the process does not start, -5 without a
// registered console path and -9 when the name or the whole line is too long. OpenSelected turns
// these codes into messages.
int StartStatusWindow(const std::u16string& printer) {
  // OpenPrinterW takes a pointer to writable text, hence the copy.
  std::u16string name = printer;
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (!OpenPrinterW(name.data(), &h, &defaults)) return -7;
  ClosePrinter(h);
  const std::u16string path = ConsolePath();
  if (path.empty()) return -5;
  if (printer.size() > kMaxPrinterName || path.size() + printer.size() > kMaxCommandText) return -9;
  // The console takes the rest of its line after "/l:" as the name, so the
  // name goes as it is; the program is named, never searched for.
  std::u16string line = u"\"" + path + u"\" /l:" + printer;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line, so it gets the string's own buffer and not a
  // constant.
  if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -7;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 0;
}

BEGIN_MESSAGE_MAP(CPrinterSelectionDialog, CDialog)
  ON_BN_CLICKED(IDC_SETTINGS_BUTTON, OnSettingsButton)
  ON_BN_CLICKED(IDC_REFRESH, OnRefreshButton)
  ON_WM_TIMER()
  ON_WM_SHOWWINDOW()
  ON_WM_SETCURSOR()
  ON_NOTIFY(NM_DBLCLK, IDC_PRINTERS, OnDoubleClick)
  ON_MESSAGE(WM_PRNLIST_ADDRESS_RESOLVED, OnAddressResolved)
  ON_MESSAGE(WM_PRNLIST_OPEN_SELECTED, OnOpenSelected)
  ON_MESSAGE(WM_PRNLIST_ACTIVATE, OnActivate)
  ON_MESSAGE(WM_PRNLIST_INIT_FAILED, OnInitFailed)
  ON_MESSAGE(WM_PRNLIST_MESSAGE_CLOSED, OnMessageClosed)
  ON_MESSAGE(WM_PRNLIST_SETTINGS_APPLIED, OnSettingsApplied)
  ON_MESSAGE(WM_PRNLIST_CLOSE, OnCloseRequest)
  ON_MESSAGE(WM_PRNLIST_PRINTERS_CHANGED, OnPrintersChanged)
  ON_MESSAGE(WM_PRNLIST_RELOAD_PRINTERS, OnReloadPrinters)
  ON_MESSAGE(WM_PRNLIST_REFRESH_SOON, OnRefreshSoon)
  ON_MESSAGE(WM_PRNLIST_RELOAD_ADDRESSES, OnReloadAddresses)
  ON_MESSAGE(WM_PRNLIST_RELOAD_PORTS, OnReloadPorts)
  ON_MESSAGE(WM_WININICHANGE, OnWinIniChange)
END_MESSAGE_MAP()

CPrinterSelectionDialog::CPrinterSelectionDialog(LANGID lang) : lang_(lang) {
  icon_ = ::LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PRNLIST));
  const LOGFONTW font = UiFont();
  uiFont_.CreateFontIndirect(&font);
}

// Also serves a dialog that ended without OnCancel. Destroying a std::thread that is still
// joinable ends the program, so both threads are joined here; after OnCancel these steps find
// nothing left to do.
CPrinterSelectionDialog::~CPrinterSelectionDialog() {
  StopWatcher();
  if (resolver_.joinable()) resolver_.join();
  if (pollingMutex_) CloseHandle(pollingMutex_);
}

void CPrinterSelectionDialog::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_PRINTERS, list_);
}

BOOL CPrinterSelectionDialog::OnInitDialog() {
  // The base class comes first, because list_ must be bound through DoDataExchange before Setup is
  // called on it.
  CDialog::OnInitDialog();
  RECT work{};
  if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
    work = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  // Centres the window in the work area: with an area from 0 to 1920 and a window 800 wide, the
  // left edge is 0 + 960 - 400 = 560.
  const int w = window.right - window.left, h = window.bottom - window.top;
  ::SetWindowPos(m_hWnd, HWND_TOP, work.left + (work.right - work.left) / 2 - w / 2,
                 work.top + (work.bottom - work.top) / 2 - h / 2, 0, 0, SWP_NOSIZE);
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(uiFont_.GetSafeHandle()), TRUE);
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  list_.Setup(lang_);
  list_.SetModel(&model_);
  ::SetWindowTextW(m_hWnd, LoadText(lang_, IDS_TITLE).c_str());
  settings_.LoadStatusSettings();

  const int code = FirstBuild();
  // After a failed build the window stays, but without timer, watcher or usable buttons.
  if (code != 0) {
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_SETTINGS_BUTTON), FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_REFRESH), FALSE);
    // Keeps OnShowWindow from asking for a refresh. The code itself is posted, so its message
    // comes up only after this handler has returned.
    initFailed_ = true;
    ::PostMessageW(m_hWnd, WM_PRNLIST_INIT_FAILED, static_cast<WPARAM>(code), 0);
    return TRUE;
  }
  list_.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  list_.SetFocus();
  StartTimer(1);
  // Manual reset, so the stop signal stays set until the watcher sees it. Without this event the
  // thread could not be told to end, and so none is started.
  watcherStop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (watcherStop_) watcher_ = std::thread(&CPrinterSelectionDialog::Watch, m_hWnd, watcherStop_);
  return FALSE;  // the focus is set
}

// State 1 is the normal timer, 2 the fast one, and any other value leaves both off. Both are
// killed first, so the two never run together. A polling time of 30 gives 30 * 1000 = 30000 ms.
void CPrinterSelectionDialog::StartTimer(int state) {
  ::KillTimer(m_hWnd, kNormalTimer);
  ::KillTimer(m_hWnd, kFastTimer);
  if (state == 1) ::SetTimer(m_hWnd, kNormalTimer, settings_.pollingTime * 1000, nullptr);
  if (state == 2) ::SetTimer(m_hWnd, kFastTimer, kFastInterval, nullptr);
  timerState_ = state;
}

void CPrinterSelectionDialog::InsertColumns() {
  if (columnsMade_) return;
  columnsMade_ = true;
  RECT client{};
  list_.GetClientRect(&client);
  // Room for a vertical scroll bar is kept free, so that its appearance does not push the last
  // column out of view.
  const int width = client.right - client.left - GetSystemMetrics(SM_CXVSCROLL);
  const int* weights = (lang_ == 1049 || lang_ == 1046) ? kWideWeights : kWeights;
  const int sum = weights[0] + weights[1] + weights[2] + weights[3];
  // Each column gets its weight's share, rounded down, so together they never exceed the width.
  // With the usual weights (sum 630) and a width of 1260, the columns are 400, 200, 440 and 220
  // wide.
  for (int i = 0; i < 4; ++i)
    list_.InsertColumn(i, LoadText(lang_, kColumnTexts[i]).c_str(), LVCFMT_LEFT, weights[i] * width / sum);
}

// Fills the model and then the list. Gives 0, the model's own failure code, or -4 when the list
// has no header control. OnInitFailed chooses the message by this code.
int CPrinterSelectionDialog::FirstBuild() {
  const int code = model_.Rebuild(m_hWnd);
  list_.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(list_.ListFont()), TRUE);
  if (HWND header = ListView_GetHeader(list_.GetSafeHwnd()))
    ::SendMessageW(header, WM_SETFONT, reinterpret_cast<WPARAM>(list_.HeaderFont()), TRUE);
  if (code != 0) {
    // The headings are made even when the build failed, so the window shows an empty table.
    InsertColumns();
    return code;
  }
  HIMAGELIST images = qvlaunch::ComCtlVersion().HasNewControls()
                          ? ImageList_Create(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), ILC_COLOR16, 8, 16)
                          : nullptr;
  if (images) {
    ImageList_AddIcon(images, icon_);
    ListView_SetImageList(list_.GetSafeHwnd(), images, LVSIL_SMALL);
  }
  InsertColumns();
  Fill();
  return list_.GetHeaderCtrl() ? 0 : -4;
}

void CPrinterSelectionDialog::FillRow(int row, PrinterRecord& record) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = row;
  item.pszText = record.queueName.data();
  item.lParam = row;
  list_.InsertItem(&item);
  // The status is read anew for each inserted row and kept in the record, where RefreshStatuses
  // compares the next reading with it.
  const qvstatus::StatusClass status = qvstatus::ReadPrinterStatusClass(record.queueName, record.kind == kKindLive);
  record.statusTextId = status.text;
  record.statusIcon = status.icon;
  record.statusSortKey = status.key;
  list_.SetStatusText(row, status.text);
  list_.SetItemText(row, 2, record.modelName.c_str());
  list_.SetItemText(row, 3, ConnectionText(record.portName, record.address).c_str());
}

// Expects an empty list. On the first build names_ is empty and the model's order is used; later
// the names taken from the screen go into RowOrder.
void CPrinterSelectionDialog::Fill() {
  std::vector<std::u16string> model;
  for (size_t i = 0; i < model_.GetCount(); ++i) model.push_back(model_.GetAt(i)->queueName);
  const std::vector<std::u16string> rows = names_.empty() ? model : RowOrder(names_, model);
  int row = 0;
  // The row number advances only for names that have a record, so there are no gaps: for B, A, C
  // without a record for A, B becomes row 0 and C row 1.
  for (const auto& name : rows)
    if (PrinterRecord* record = model_.FindByName(name)) FillRow(row++, *record);
}

void CPrinterSelectionDialog::TakeNames() { names_ = RowNames(); }

std::vector<std::u16string> CPrinterSelectionDialog::RowNames() const {
  std::vector<std::u16string> names;
  for (int i = 0; i < list_.GetItemCount(); ++i) names.push_back(list_.Cell(i, 0));
  return names;
}

// reread: 0 none, 1 the ports without new lookups, 2 with them.
void CPrinterSelectionDialog::RebuildRows(bool rebuildModel, int reread) {
  if (reread) model_.RereadPorts(reread == 2);
  // Must come before the rows are deleted, since the names are read from the list itself.
  TakeNames();
  // Otherwise the list could repaint for every row deleted and inserted. Once drawing is on again,
  // the whole window is invalidated to show the result.
  list_.SendMessage(WM_SETREDRAW, FALSE);
  if (rebuildModel) model_.Rebuild(m_hWnd);
  list_.DeleteAllItems();
  Fill();
  list_.SendMessage(WM_SETREDRAW, TRUE);
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Updates statuses in place, so selection and scroll position stay as they are. It is used by both
// timers and by OnRefreshSoon.
void CPrinterSelectionDialog::RefreshStatuses() {
  model_.UpdateStatusKeys();
  model_.RereadPorts(false);
  bool changed = false;
  for (size_t i = 0; i < model_.GetCount(); ++i) {
    PrinterRecord& record = *model_.GetAt(i);
    const qvstatus::StatusClass status = qvstatus::ReadPrinterStatusClass(record.queueName, record.kind == kKindLive);
    // Only a changed text or icon touches the list, so a quiet tick causes no repaint.
    if (status.text == record.statusTextId && status.icon == record.statusIcon) continue;
    record.statusTextId = status.text;
    record.statusIcon = status.icon;
    record.statusSortKey = status.key;
    // The row is found by its name, because after sorting a row's number need not match the
    // record's index in the model.
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = record.queueName.c_str();
    const int row = list_.FindItem(&find);
    if (row >= 0) {
      list_.SetStatusText(row, status.text);
      changed = true;
    }
  }
  // The background is not erased, which keeps flicker down.
  if (changed) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CPrinterSelectionDialog::OnTimer(UINT_PTR) {
  RefreshStatuses();
  // The countdown moves only in the fast state. The tick that brings it to 0 goes back to the
  // normal timer.
  if (timerState_ == 2 && --fastCountdown_ <= 0) {
    fastCountdown_ = 0;
    StartTimer(1);
  }
}

LRESULT CPrinterSelectionDialog::OnRefreshSoon(WPARAM, LPARAM) {
  if (model_.GetCount()) model_.RereadPorts(false);
  RefreshStatuses();
  if (timerState_ == 1) {
    StartTimer(2);
    fastCountdown_ = 3;
  }
  // StartTimer has already set the state to 2, so this line also runs for the request that began
  // the fast phase: 3 + 3 = 6 ticks of 5 seconds, about 30 seconds. Each further request during
  // that phase adds 3 ticks, or 15 seconds. In state 0 nothing is started.
  if (timerState_ == 2) fastCountdown_ += 3;
  return 0;
}

void CPrinterSelectionDialog::OnShowWindow(BOOL show, UINT) {
  Default();
  // Showing the window counts as pressing Refresh, except after a failed first build, when that
  // button is disabled.
  if (show && !initFailed_) OnRefreshButton();
}

BOOL CPrinterSelectionDialog::OnSetCursor(CWnd* wnd, UINT, UINT) {
  // The list sets its own cursor (a hand over a link) as the pointer moves.
  if (qvlaunch::ComCtlVersion().HasNewControls() && wnd && wnd->GetSafeHwnd() == list_.GetSafeHwnd()) return TRUE;
  return static_cast<BOOL>(Default());
}

void CPrinterSelectionDialog::OnDoubleClick(NMHDR*, LRESULT* result) {
  OpenSelected();
  *result = 0;
}

// The base class is not called, so Enter opens the selected printer and does not close the dialog.
void CPrinterSelectionDialog::OnOK() { OpenSelected(); }

LRESULT CPrinterSelectionDialog::OnOpenSelected(WPARAM, LPARAM) {
  OpenSelected();
  return 0;
}

void CPrinterSelectionDialog::OpenSelected() {
  const int row = list_.GetNextItem(-1, LVNI_SELECTED);
  if (row < 0) return;
  const std::u16string connection = list_.Cell(row, 3), name = list_.Cell(row, 0);
  // Rows that are no links open nothing and say nothing.
  if (connection.empty() || name.rfind(u"\\\\", 0) == 0) return;
  PrinterRecord* record = model_.FindByName(name);
  if (!record) return;
  if (record->kind == kKindNone || (record->kind == kKindAddress && (record->addFunc & kAddFuncNetworkNeedsSupport)))
    return;
  // Stays 0, and so without a message, for a record that has neither address nor port name.
  int result = 0;
  if (!record->address.empty()) {
    // The address is looked up in the background, so the console's start does not wait for it.
    StartResolving(*record);
    result = StartStatusWindow(name);
    // The same failure gets a text of its own for a printer with an address; -7 is left for one
    // known only by its port.
    if (result == -7) result = -6;
  } else if (!record->portName.empty()) {
    result = StartStatusWindow(name);
  }
  const UINT message = result == -9 ? IDS_NAME_TOO_LONG : result == -7 ? IDS_START_FAILED
                     : result == -6 ? IDS_START_FAILED_RESOLVED : result == -5 ? IDS_BAD_REGISTRY : 0;
  if (message) CMessageDialogList::Instance().ShowFormatted(message, name);
}

// Checks whether the port still leads to the recorded address, one lookup at a time. A request
// made while another lookup runs is dropped.
void CPrinterSelectionDialog::StartResolving(const PrinterRecord& record) {
  if (resolving_ || CPortAddressMap::IsWsdPort(record.address)) return;
  // A finished thread stays joinable, and assigning a new one over it would end the program. Since
  // resolving_ is false here, the old thread is at its end and the join is short.
  if (resolver_.joinable()) resolver_.join();
  resolving_ = true;
  // Copies, because the record may change or go when the model is rebuilt during the lookup.
  const std::u16string address = record.address, port = record.portName;
  HWND dialog = m_hWnd;
  resolver_ = std::thread([this, address, port, dialog] {
    std::u16string result;
    // A failed lookup counts as an unchanged address, so it causes no reload.
    if (!ResolveNow(port, &result)) result = address;
    if (!qvplat::EqualNoCase(result, address)) ::PostMessageW(dialog, WM_PRNLIST_RELOAD_ADDRESSES, 0, 0);
    resolving_ = false;
  });
}

LRESULT CPrinterSelectionDialog::OnAddressResolved(WPARAM wp, LPARAM) {
  WCHAR port[261] = {};
  // The port's name arrives as an atom of this process, and this handler gives it up once the name
  // is read. OnActivate gets a global atom instead, because its sender is another process.
  const ATOM atom = static_cast<ATOM>(wp);
  GetAtomNameW(atom, port, 261);
  DeleteAtom(atom);
  model_.UpdatePort(port);
  const int selected = list_.GetNextItem(-1, LVNI_SELECTED);
  TakeNames();
  list_.DeleteAllItems();
  Fill();
  // Deleting the items cleared the selection; the same row number is selected again, whichever
  // printer it now holds.
  if (selected >= 0) list_.SetItemState(selected, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  RECT r{};
  list_.GetWindowRect(&r);
  list_.SetWindowPos(nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
  return 0;
}

LRESULT CPrinterSelectionDialog::OnActivate(WPARAM wp, LPARAM) {
  // An open message comes first, then the settings dialog, then the list. While a modal dialog is
  // open the main window takes no input, so bringing that one forward would not help the user.
  CMessageDialogList& messages = CMessageDialogList::Instance();
  if (messages.Count())
    messages.BringFirstToFront();
  else if (settingsOpen_ && settingsDialog_.GetSafeHwnd())
    ::SetForegroundWindow(settingsDialog_.GetSafeHwnd());
  else
    ::SetForegroundWindow(m_hWnd);
  // CheckSingleInstance deletes the atom only when its post fails; after a successful post that
  // duty lies here.
  if (wp) GlobalDeleteAtom(static_cast<ATOM>(wp));
  return 0;
}

LRESULT CPrinterSelectionDialog::OnInitFailed(WPARAM wp, LPARAM) {
  const int code = static_cast<int>(wp);
  CMessageDialogList& messages = CMessageDialogList::Instance();
  // Only -3 also asks the window to close; after the other codes it stays open until the user
  // closes it. A code not named here shows nothing.
  if (code == -4) {
    messages.ShowById(IDS_NO_MEMORY);
  } else if (code == -3) {
    messages.ShowById(IDS_NO_PRINTERS);
    ::PostMessageW(m_hWnd, WM_PRNLIST_CLOSE, 0, 0);
  } else if (code == -2 || code == -1) {
    messages.ShowById(IDS_BAD_REGISTRY);
  }
  return 0;
}

LRESULT CPrinterSelectionDialog::OnMessageClosed(WPARAM wp, LPARAM) {
  CMessageDialogList::Instance().Remove(reinterpret_cast<HWND>(wp));
  return 0;
}

LRESULT CPrinterSelectionDialog::OnCloseRequest(WPARAM, LPARAM) {
  CMessageDialogList::Instance().CloseAll();
  // Ending with IDCANCEL makes OnSettingsButton discard the values. WM_CLOSE is then posted, so it
  // is handled after this handler has returned.
  if (settingsOpen_ && settingsDialog_.GetSafeHwnd()) settingsDialog_.EndDialog(IDCANCEL);
  ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
  return 0;
}

LRESULT CPrinterSelectionDialog::OnPrintersChanged(WPARAM, LPARAM) {
  RebuildRows(true, 0);
  const bool any = model_.GetCount() > 0;
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_REFRESH), any);
  // The Refresh button has just been disabled and may have held the focus; a disabled control
  // takes no keyboard input, so the focus moves to Cancel.
  if (!any) ::SetFocus(::GetDlgItem(m_hWnd, IDCANCEL));
  return 0;
}

LRESULT CPrinterSelectionDialog::OnReloadPrinters(WPARAM, LPARAM) {
  RebuildRows(true, 0);
  return 0;
}

LRESULT CPrinterSelectionDialog::OnReloadAddresses(WPARAM, LPARAM) {
  // The resolver thread posts this when its lookup gave a different address. Ports are reread with
  // new lookups, but the set of printers is not rebuilt.
  RebuildRows(false, 2);
  return 0;
}

LRESULT CPrinterSelectionDialog::OnReloadPorts(WPARAM, LPARAM) {
  RebuildRows(false, 1);
  return 0;
}

LRESULT CPrinterSelectionDialog::OnWinIniChange(WPARAM wp, LPARAM lp) {
  // Windows sends this message to top-level windows only, so the list, being a child, has to be
  // given it here.
  list_.SendMessage(WM_WININICHANGE, wp, lp);
  // Windows 9x tells no printer change of its own.
  if (qvlaunch::WindowsVersion().IsWin9x()) PostMessage(WM_PRNLIST_PRINTERS_CHANGED, 0, 0);
  return 0;
}

void CPrinterSelectionDialog::OnRefreshButton() {
  if (pollingMutex_) {
    CloseHandle(pollingMutex_);
    pollingMutex_ = nullptr;
  }
  pollingMutex_ = ::CreateMutexW(nullptr, FALSE, u"QVSTATPROV:PollingMutex");
  if (!pollingMutex_) return;
  // A wait of zero only asks whether the mutex is free. When it is held elsewhere, the press is
  // dropped without a message. Otherwise it is kept during RequestStatusRefresh and released on
  // this same thread, as a mutex requires.
  const DWORD waited = ::WaitForSingleObject(pollingMutex_, 0);
  if (waited == WAIT_TIMEOUT || waited == WAIT_FAILED) {
    CloseHandle(pollingMutex_);
    pollingMutex_ = nullptr;
    return;
  }
  // Owned (also when its last owner ended without letting go): nobody polls now.
  RequestStatusRefresh();
  ReleaseMutex(pollingMutex_);
  CloseHandle(pollingMutex_);
  pollingMutex_ = nullptr;
}

void CPrinterSelectionDialog::OnSettingsButton() {
  // The dialog object is reused each time, so it is prepared just once.
  if (!settingsPrepared_) {
    settingsDialog_.Prepare(lang_, this);
    settingsPrepared_ = true;
  }
  // The dialog works on copies; settings_ changes only in ApplySettings, so cancelling needs no
  // undoing.
  settingsDialog_.port = settings_.webPagePort;
  settingsDialog_.autoRun = settings_.autoRun;
  settingsDialog_.polling = settings_.polling;
  settingsDialog_.pollingTime = settings_.pollingTime;
  settingsDialog_.community = settings_.community;
  settingsDialog_.orderPages = settings_.orderPages;
  // Tells OnActivate and OnCloseRequest that there is a settings window to bring forward or to
  // end.
  settingsOpen_ = true;
  const INT_PTR result = settingsDialog_.DoModal();
  settingsOpen_ = false;
  // A result of -1 means that the dialog could not be shown, so there is nothing to take over.
  if (result != IDCANCEL && result != -1) ApplySettings();
}

LRESULT CPrinterSelectionDialog::OnSettingsApplied(WPARAM, LPARAM) {
  ApplySettings();
  return 0;
}

void CPrinterSelectionDialog::ApplySettings() {
  // The old values are kept to find out below whether the timer or the listeners are concerned.
  const int oldPolling = settings_.polling;
  const uint32_t oldTime = settings_.pollingTime;
  settings_.webPagePort = settingsDialog_.port;
  settings_.autoRun = settingsDialog_.autoRun;
  settings_.polling = settingsDialog_.polling;
  settings_.pollingTime = settingsDialog_.pollingTime;
  settings_.community = settingsDialog_.community;
  settings_.orderPages = settingsDialog_.orderPages;
  settings_.SaveStatusSettings();
  // The new interval applies at once, which also ends a fast phase.
  if (settings_.pollingTime != oldTime) StartTimer(1);
  if (settings_.polling != oldPolling || settings_.pollingTime != oldTime) {
    // Only a change of polling or its interval is signalled. If nobody has created the event,
    // opening it fails and there is no one to tell.
    if (HANDLE changed = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, qvstatus::kSettingUpdateEvent)) {
      ::SetEvent(changed);
      ::CloseHandle(changed);
    }
  }
}

void CPrinterSelectionDialog::StopWatcher() {
  // The order matters: signal, join, then close, since the thread waits on this handle until it
  // ends. A second call finds no handle and no thread and does nothing.
  if (watcherStop_) ::SetEvent(watcherStop_);
  if (watcher_.joinable()) watcher_.join();
  if (watcherStop_) {
    ::CloseHandle(watcherStop_);
    watcherStop_ = nullptr;
  }
}

void CPrinterSelectionDialog::OnCancel() {
  ::KillTimer(m_hWnd, kNormalTimer);
  ::KillTimer(m_hWnd, kFastTimer);
  // With state 0 a late OnRefreshSoon cannot start a timer again.
  timerState_ = 0;
  // The lookup still writes resolving_ in this object, so it must finish first. The window does
  // not respond during the join.
  if (resolver_.joinable()) {
    ::EnableWindow(::GetDlgItem(m_hWnd, IDCANCEL), FALSE);
    resolver_.join();
  }
  if (pollingMutex_) {
    CloseHandle(pollingMutex_);
    pollingMutex_ = nullptr;
  }
  StopWatcher();
  CDialog::OnCancel();
}

// Runs on its own thread with only the window handle and the stop event, and never touches the
// dialog object. It gathers signals from the print spooler and two registry keys and posts one
// message once they have paused.
void CPrinterSelectionDialog::Watch(HWND dialog, HANDLE stop) {
  WCHAR computer[16] = {};
  DWORD length = 16;
  // A failure here, or up to the spooler's change handle, ends the thread quietly. The list still
  // works, but this thread then reports no printer changes.
  if (!GetComputerNameW(computer, &length)) return;
  std::u16string server = u"\\\\" + std::u16string(computer);
  HANDLE printers = nullptr;
  if (!OpenPrinterW(server.data(), &printers, nullptr)) return;
  HANDLE change = FindFirstPrinterChangeNotification(printers, 7, 0, nullptr);
  if (!change || change == INVALID_HANDLE_VALUE) {
    ClosePrinter(printers);
    return;
  }
  HKEY keys[2] = {};
  HANDLE events[2] = {};
  // Creates the key when the user has none yet, so that later connections are noticed. If either
  // key cannot be had, its slot stays null and the watch goes on without it.
  RegCreateKeyExW(HKEY_CURRENT_USER, u"Printers\\Connections", 0, nullptr, 0, KEY_NOTIFY, nullptr, &keys[0], nullptr);
  RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers", 0, KEY_NOTIFY, &keys[1]);
  // A registration reports just one change, so it has to be renewed after a signal. It covers
  // subkeys being added or removed, at any depth, but not changed values.
  auto arm = [&] {
    for (int i = 0; i < 2; ++i)
      if (keys[i] && events[i]) RegNotifyChangeKeyValue(keys[i], TRUE, REG_NOTIFY_CHANGE_NAME, events[i], TRUE);
  };
  for (int i = 0; i < 2; ++i)
    if (keys[i]) events[i] = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  arm();
  DWORD timeout = INFINITE;
  for (;;) {
    HANDLE waits[4];
    // Says what each wait slot stands for, as the slots move up when an event is missing: without
    // the first registry event, slot 1 is the second one and slot 2 the stop event. At most 1 + 2
    // + 1 = 4 slots are used.
    int kinds[4];
    DWORD n = 0;
    waits[n] = change;
    kinds[n++] = 0;
    for (int i = 0; i < 2; ++i)
      if (events[i]) {
        waits[n] = events[i];
        kinds[n++] = 1;
      }
    waits[n] = stop;
    kinds[n++] = 2;
    const DWORD got = WaitForMultipleObjects(n, waits, FALSE, timeout);
    if (got == WAIT_TIMEOUT) {
      ::PostMessageW(dialog, WM_PRNLIST_PRINTERS_CHANGED, 0, 0);
      // Back to waiting without limit, otherwise a message would follow every half second.
      timeout = INFINITE;
      continue;
    }
    if (got >= WAIT_OBJECT_0 + n) break;  // a failed wait ends the watch
    const int kind = kinds[got - WAIT_OBJECT_0];
    if (kind == 2) break;
    if (kind == 0) {
      DWORD what = 0;
      // Resets the change handle; left signalled, it would end every following wait at once.
      FindNextPrinterChangeNotification(change, &what, nullptr, nullptr);
    } else {
      arm();
    }
    // Each signal starts the half second anew, so a burst causes one rebuild: signals at 0, 200
    // and 400 ms give a single message at about 900 ms.
    timeout = 500;
  }
  // The notification was obtained from the printer handle, so it is closed before that handle.
  FindClosePrinterChangeNotification(change);
  ClosePrinter(printers);
  for (int i = 0; i < 2; ++i) {
    if (events[i]) CloseHandle(events[i]);
    if (keys[i]) RegCloseKey(keys[i]);
  }
}

}  // namespace qvprnlist
