/*
 * Runs the status console's hidden window with its tray icon, menus, dialogs and timed polling of
 * printers. Create makes the Console and its window; messages reach Handle through g_console, and
 * a timer leads to StageTwo, which builds state_ once the start-up event is signalled. Until then
 * state_ is null, so code that can run earlier has to test it. Afterwards timers and messages
 * drive Poll and UpdateIcon, while command texts and menu choices lead to OnCommand or
 * ShowPrinter. Web pages and message boxes run on detached threads that work on copies. Destroying
 * the window runs ShutDown, which waits for polls before it frees the printers.
 */
#include "Console.h"

#include <thread>

#include "ConsoleResources.h"
#include "Launch.h"
#include "Poll.h"
#include "StartUp.h"
#include "StatusMonitorTree.h"
#include "Watch.h"
#include "qvplat/text.h"
#include "win/shellapi.h"
#include "win/wtsapi32.h"

#ifndef WM_NCRBUTTONDOWN
#define WM_NCRBUTTONDOWN 0x00A4
#endif
#ifndef OUT_CHARACTER_PRECIS
#define OUT_CHARACTER_PRECIS 2
#endif

namespace qvstatprov {

namespace {

// The window and dialog procedures find their object here. Create sets it before the window
// exists, and the destructor clears it last, because destroying the window still sends messages
// through it.
Console* g_console = nullptr;

constexpr DWORD kPopUpDefault = 4;
constexpr DWORD kPopUpExDefault = 8;

// Makes the key when it is absent. The caller closes the handle; null means that the settings can
// be neither read nor written.
HKEY OpenPswKey() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, qvstatus::kPswKey, 0, const_cast<LPWSTR>(u"REG_DWORD"),
                      REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

// Leaves *out alone when the value is missing or is not a 4-byte REG_DWORD, so a caller can put
// its default there first and ignore the result.
bool ReadDword(HKEY key, const char16_t* name, DWORD* out) {
  DWORD type = 0, size = 4, value = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != 4)
    return false;
  *out = value;
  return true;
}

void WriteDword(HKEY key, const char16_t* name, DWORD value) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

// Waits for the status database service to run (a bounded number of tries;
// a machine without it has nothing to wait for).
void WaitForStatusDatabase() {
  // This runs on the window's own thread inside WM_CREATE, so Create does not return before it
  // ends. Twelve tries with 5 seconds after each make about 60 seconds; if the service manager
  // cannot be opened at all, 10 seconds each make 120.
  for (int cycle = 0; cycle < 2; ++cycle) {
    DWORD lastState = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
      SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
      if (!manager) {
        if (GetLastError() == ERROR_ACCESS_DENIED) return;
        Sleep(10000);
        continue;
      }
      SC_HANDLE service = OpenServiceW(manager, u"QVSDB", SERVICE_QUERY_STATUS);
      if (!service) {
        DWORD error = GetLastError();
        CloseServiceHandle(manager);
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SERVICE_DOES_NOT_EXIST) return;
        Sleep(5000);
        continue;
      }
      SERVICE_STATUS status{};
      bool running = QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
      lastState = status.dwCurrentState;
      CloseServiceHandle(service);
      CloseServiceHandle(manager);
      if (running) return;
      Sleep(5000);
    }
    // A service that was still starting at the last look is not waited for through a second cycle.
    if (lastState == SERVICE_START_PENDING) return;
  }
}

// True when the port exists and belongs to one of the network port monitors below. The port's name
// must match exactly, and the first match decides; the two full monitor names are compared without
// regard to case.
bool PortListed(const std::u16string& port) {
  DWORD needed = 0, count = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  // The first call only asks for the size. If ports are added before the second call and the
  // buffer no longer suffices, the answer is false.
  if (!needed || !EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count)) return false;
  const auto* ports = reinterpret_cast<const PORT_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    if (!ports[i].pPortName || port != ports[i].pPortName) continue;
    std::u16string monitor = ports[i].pMonitorName ? ports[i].pMonitorName : u"";
    return qvplat::EqualNoCase(monitor, u"TCPMON.DLL") || qvplat::EqualNoCase(monitor, u"QV TCP/IP DPU Monitor") ||
           monitor.find(u"WSD") != std::u16string::npos;
  }
  return false;
}

void CentreDialog(HWND dialog) {
  RECT work{}, r{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(dialog, &r);
  POINT at = CentredOrigin(work, r.right - r.left, r.bottom - r.top);
  SetWindowPos(dialog, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// Adds the work area's own origin, so a taskbar at the left or top is respected. A 400 by 300
// dialog in a work area from (0, 40) to (1920, 1080) goes to x = 760 and y = 40 + (1040 - 300) / 2
// = 410.
POINT CentredOrigin(const RECT& work, int width, int height) {
  return POINT{work.left + ((work.right - work.left) - width) / 2, work.top + ((work.bottom - work.top) - height) / 2};
}

Console* Console::Instance() { return g_console; }

// The caller owns the returned object and must delete it; null means that the class or the window
// could not be made. A language of 0 becomes 1033, US English. ownCommand is kept until StageTwo
// can hand it to the window.
Console* Console::Create(HINSTANCE instance, LANGID language, bool soundAlerts, ATOM ownCommand) {
  auto console = std::unique_ptr<Console>(new Console(instance));
  console->language_ = language ? language : 1033;
  console->soundAlerts_ = soundAlerts;
  console->ownCommand_ = ownCommand;
  WNDCLASSEXW closing{};
  closing.cbSize = sizeof closing;
  closing.style = CS_GLOBALCLASS;
  closing.lpfnWndProc = DefDlgProcW;
  // A class that uses DefDlgProcW must reserve DLGWINDOWEXTRA bytes, where the dialog manager
  // keeps its own data.
  closing.cbWndExtra = DLGWINDOWEXTRA;
  closing.hInstance = instance;
  closing.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_CONSOLE));
  closing.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  closing.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  closing.lpszClassName = kClosingClass;
  RegisterClassExW(&closing);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = WindowProc;
  wc.cbWndExtra = 8;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_CONSOLE));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = kConsoleClass;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  // Must come before CreateWindowExW, which sends WM_CREATE before it returns; with g_console
  // still null, WindowProc would pass that message to DefWindowProcW and OnCreate would not run.
  g_console = console.get();
  HWND w = CreateWindowExW(0, kConsoleClass, kConsoleTitle, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (!w) {
    g_console = nullptr;
    return nullptr;
  }
  ShowWindow(w, SW_HIDE);
  console->taskbarCreated_ = RegisterWindowMessageW(u"TaskbarCreated");
  return console.release();
}

// Destroying a window that still lives runs ShutDown, so this comes first, while g_console and the
// event are still valid. SetEvent then releases the thread that ShutDown started to end a hanging
// process; that thread waits on a handle of its own, so closing this one does not disturb it.
Console::~Console() {
  if (window_ && IsWindow(window_)) DestroyWindow(window_);
  SetEvent(shutDownDone_);
  CloseHandle(shutDownDone_);
  UnregisterClassW(kConsoleClass, instance_);
  UnregisterClassW(kClosingClass, instance_);
  if (g_console == this) g_console = nullptr;
}

// The message loop must not dispatch a message for which this returns true: the dialog has already
// handled it. This is what gives the modeless dialogs their Tab, Enter and Esc keys.
bool Console::OfferToDialogs(MSG* msg) {
  for (HWND d : {settings_, about_, closingDialog_})
    if (d && IsDialogMessageW(d, msg)) return true;
  return false;
}

LRESULT CALLBACK Console::WindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  Console* c = g_console;
  if (!c) return DefWindowProcW(w, message, wParam, lParam);
  // The first messages arrive before CreateWindowExW has returned a handle, so window_ is taken
  // from the message itself.
  if (!c->window_) c->window_ = w;
  return c->Handle(message, wParam, lParam);
}

LRESULT Console::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  // taskbarCreated_ is 0 until Create has registered the message. Without the first test, WM_NULL,
  // which is also 0, would count as the shell's return.
  if (taskbarCreated_ && message == taskbarCreated_) {
    // The shell came back: its tray forgot the icon.
    iconAdded_ = false;
    if (state_ && state_->iconState != kNoIcon) SetTrayIcon(state_->iconState);
    return 0;
  }
  // The printer's index is coded in the message number: kPrinterNameBase + 3 means printer 3.
  // Notices that come during the start are dropped, since StageTwo is still building the list
  // then.
  if (message >= kPrinterNameBase && message < kPrinterNameBase + kMaxPrinters) {
    if (!starting_ && state_) state_->printers->NameChanged(message - kPrinterNameBase);
    return 0;
  }
  if (message >= kPortChangedBase && message < kPortChangedBase + kMaxPrinters) {
    if (!starting_ && state_) state_->printers->PortChanged(message - kPortChangedBase);
    return 0;
  }
  switch (message) {
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_TIMER:
      if (wParam == kStartTimer) StageTwo();
      else if (wParam == kPollTimer) Poll(true);
      return 0;
    case kRefreshMessage:
      Poll(false);
      return 0;
    case kPrintersChangedMessage:
      if (!starting_ && !closing_ && state_) {
        state_->printers->Update();
        state_->printers->MarkDualLm();
        state_->printers->Sort();
      }
      Poll(false);
      return 0;
    case kCommandLineMessage: {
      ATOM atom = static_cast<ATOM>(wParam);
      if (!atom) return 0;
      WCHAR text[521] = {};
      // Reading and deleting belong together: the receiver gives up the atom's reference, so
      // whoever posted it must not delete it as well. If the read fails, n is 0 and ParseCommand
      // makes nothing of the empty text.
      UINT n = GlobalGetAtomNameW(atom, text, 520);
      GlobalDeleteAtom(atom);
      ProcessCommand(std::u16string(text, n));
      return 0;
    }
    case kMenuCommandMessage:
      // Posted commands are dropped while the console starts or closes. WM_COMMAND below has no
      // such test, so OnCommand checks state_ itself where it needs it.
      if (!starting_ && !closing_) OnCommand(static_cast<UINT>(wParam));
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      return 0;
    case kTrayMessage:
      // lParam carries the mouse message itself. A right click opens the full menu and a double
      // click the selection list, while WM_NCRBUTTONDOWN asks for the short menu with printers
      // only.
      if (!state_) return 0;
      if (lParam == WM_RBUTTONDOWN) ShowTrayMenu(true);
      else if (lParam == WM_LBUTTONDBLCLK) OnCommand(IDM_SELECTION);
      else if (lParam == WM_NCRBUTTONDOWN) ShowTrayMenu(false);
      return 0;
    case kQuitMessage:
      if (!starting_ && !closing_) DestroyWindow(window_);
      return 0;
    case kIconUpdateMessage:
      // While a poll is running the icon is left as it is.
      if (!Polling().busy && state_) UpdateIcon(false);
      return 0;
    case kWebPageDoneMessage:
      webPageBusy_ = false;
      return 0;
    case kPollFinishedMessage:
      // lParam brings the wait until the next poll in milliseconds. It replaces the interval that
      // Poll set for the time the poll was running.
      KillTimer(window_, kPollTimer);
      SetTimer(window_, kPollTimer, static_cast<UINT>(lParam), nullptr);
      return 0;
    case WM_POWERBROADCAST:
      if (wParam == PBT_APMQUERYSUSPEND) {
        // Set before the wait so that Poll starts no new round meanwhile. A running poll gets up
        // to 120 seconds to finish, and the window handles no other posted messages during that
        // time.
        Polling().suspended = true;
        for (int i = 0; i < 120 && Polling().busy; ++i) Sleep(1000);
        return TRUE;
      }
      if (wParam == PBT_APMQUERYSUSPENDFAILED || wParam == PBT_APMRESUMESUSPEND) {
        Polling().suspended = false;
        KillTimer(window_, kPollTimer);
        SetTimer(window_, kPollTimer, kPollAfterStartInterval, nullptr);
      }
      return 0;
    case WM_WTSSESSION_CHANGE:
      if (state_) SessionChanged(wParam);
      return 0;
    case WM_ENDSESSION:
      if (wParam) {
        // Must be set before DestroyWindow, which runs ShutDown before it returns; ShutDown then
        // leaves out the closing dialog. A wParam of 0 means that the session goes on after all.
        sessionEnding_ = true;
        DestroyWindow(window_);
      }
      return 0;
    case WM_DESTROY:
      ShutDown();
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

// Does only the first half of the start. starting_ stays true until StageTwo is through, and the
// timer lets Create return and the message loop begin in between.
void Console::OnCreate() {
  starting_ = true;
  WTSRegisterSessionNotification(window_, NOTIFY_FOR_THIS_SESSION);
  webPageBusy_ = false;
  WaitForStatusDatabase();
  SetTimer(window_, kStartTimer, 1000, nullptr);
}

// Tries once a second until the event QVPWD:INITIALIZED is signalled, then builds the state and
// starts polling. Each try stops the timer and sets it again only if another is needed, so the
// part after the test runs once.
void Console::StageTwo() {
  KillTimer(window_, kStartTimer);
  ObjectSecurity security(true);
  HANDLE ready = CreateEventW(security.get(), TRUE, FALSE, GlobalName(u"QVPWD:INITIALIZED").c_str());
  // When the event exists but may not be opened with full access, the right to wait on it is
  // enough here.
  if (!ready) ready = OpenEventW(SYNCHRONIZE, FALSE, GlobalName(u"QVPWD:INITIALIZED").c_str());
  bool initialised = ready && WaitForSingleObject(ready, 0) == WAIT_OBJECT_0;
  if (ready) CloseHandle(ready);
  if (!initialised) {
    SetTimer(window_, kStartTimer, 1000, nullptr);
    return;
  }
  StartWatch(window_);
  StartStopEventThread(window_);
  state_ = std::make_unique<ConsoleState>();
  state_->language = ChooseLanguage();
  // ChooseLanguage may give 0; the language given to Create then stays in force. language_ and
  // state_->language are kept equal, since the texts are loaded by language_.
  if (!state_->language) state_->language = language_;
  language_ = state_->language;
  state_->printers = std::make_unique<Printers>(window_);
  state_->printers->Build();
  state_->printers->Sort();
  state_->help = FindHelpFiles(language_);
  // Posted and not called, so it is handled after this method has returned and starting_ is false
  // again; "/v" and "/r:PSW" would otherwise be dropped. Handling the message frees the atom, so
  // it is forgotten here.
  if (ownCommand_) PostMessageW(window_, kCommandLineMessage, ownCommand_, 0);
  ownCommand_ = 0;
  if (HKEY key = OpenPswKey()) {
    DWORD v = 0;
    // Defaults are written only where no usable value stands, so a choice made in the settings
    // dialog survives the next start.
    if (!ReadDword(key, u"PopUpCondition", &v)) WriteDword(key, u"PopUpCondition", kPopUpDefault);
    if (!ReadDword(key, u"PopUpConditionEx", &v)) WriteDword(key, u"PopUpConditionEx", kPopUpExDefault);
    RegCloseKey(key);
  }
  starting_ = false;
  UpdateIcon(false);
  SetTimer(window_, kPollTimer, kPollAfterStartInterval, nullptr);
  state_->printers->MarkDualLm();
  Poll(false);
}

// Gathers the IconState bits of the printers whose SpoolerStatus has bit 8 set, then lets the
// error win over the warning: one printer with 1 and another with 2 give 3, and the result is 1.
// Printers that cannot be read, or whose state is still all ones, do not count. Without printers
// the answer is kNoIcon, not 0.
DWORD Console::ComputeIconState() const {
  if (!state_ || state_->printers->empty()) return kNoIcon;
  DWORD bits = 0;
  for (const auto& p : state_->printers->list()) {
    DWORD spooler = 0, icon = 0xFFFFFFFF;
    if (!p->manager || !p->manager->ReadDword(u"SpoolerStatus", &spooler) || !(spooler & 8)) continue;
    if (!p->manager->ReadDword(u"IconState", &icon) || icon == 0xFFFFFFFF) continue;
    bits |= icon;
  }
  if (bits & 1) return 1;
  if (bits & 2) return 2;
  return 0;
}

// Touches the tray only when the state has changed, unless force is set. The state is noted first,
// so Handle can put the same icon back when the shell restarts.
void Console::UpdateIcon(bool force) {
  if (!state_) return;
  DWORD s = ComputeIconState();
  if (s == state_->iconState && !force) return;
  state_->iconState = s;
  SetTrayIcon(s);
}

// Apart from kNoIcon, s is used as an index into kIcons and must be 0, 1 or 2, the values
// ComputeIconState gives. A new state needs its icon at the matching place in that array.
void Console::SetTrayIcon(DWORD s) {
  NOTIFYICONDATAW data{};
  data.cbSize = NOTIFYICONDATAW_V1_SIZE;
  data.hWnd = window_;
  data.uID = kTrayIconId;
  if (s == kNoIcon) {
    if (iconAdded_) Shell_NotifyIconW(NIM_DELETE, &data);
    iconAdded_ = false;
    return;
  }
  static const UINT kIcons[] = {IDI_STATE_READY, IDI_STATE_ERROR, IDI_STATE_WARNING};
  data.uFlags = NIF_ICON | NIF_TIP;
  data.hIcon = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(kIcons[s]), IMAGE_ICON, 16, 16, LR_SHARED));
  // szTip has room for 64 characters in the V1 structure. Cutting at 63 leaves the last one zero
  // from the initialisation, which ends the text.
  std::u16string tip = LoadText(language_, IDS_TRAY_TIP).substr(0, 63);
  std::copy(tip.begin(), tip.end(), data.szTip);
  if (!iconAdded_) {
    data.uFlags |= NIF_MESSAGE;
    data.uCallbackMessage = kTrayMessage;
    // If the shell does not take the icon, iconAdded_ stays false and the next call adds it again
    // instead of modifying an icon that is not there.
    iconAdded_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  } else {
    Shell_NotifyIconW(NIM_MODIFY, &data);
  }
}

// The caller must destroy the returned menu. The full menu comes from a resource and gives null
// when that does not load; the short one starts empty and takes only printers or the line that
// there are none.
HMENU Console::BuildTrayMenu(bool full) const {
  HMENU root = nullptr, popup = nullptr;
  if (full) {
    const void* t = LoadTemplate(language_, RT_MENU, IDM_CONSOLE);
    root = t ? LoadMenuIndirectW(static_cast<const MENUTEMPLATEW*>(t)) : nullptr;
    popup = root ? GetSubMenu(root, 0) : nullptr;
    if (!popup) {
      if (root) DestroyMenu(root);
      return nullptr;
    }
    // DestroyMenu also destroys the submenus still attached, so the popup has to be detached
    // first.
    RemoveMenu(root, 0, MF_BYPOSITION);  // the caller owns the popup alone
    DestroyMenu(root);
    if (!state_ || (state_->help.htmlHelp.empty() && state_->help.winHelp.empty()))
      EnableMenuItem(popup, IDM_HELP, MF_BYCOMMAND | MF_GRAYED);
    CheckMenuItem(popup, IDM_RUN_AT_STARTUP, MF_BYCOMMAND | (EffectiveRunAtStartUp() ? MF_CHECKED : MF_UNCHECKED));
  } else {
    popup = CreatePopupMenu();
  }
  if (!state_ || state_->printers->empty()) {
    if (!full) AppendMenuW(popup, MF_STRING, IDM_NO_PRINTERS, LoadText(language_, IDS_NO_PRINTERS).c_str());
    return popup;
  }
  // Printers go before the File menu's own items.
  UINT at = 0;
  // Counts skipped printers too, so a number shows the printer's place in the list: with the
  // second one left out, the menu shows 1 and then 3.
  unsigned position = 0;
  std::u16string number = LoadText(language_, IDS_MENU_NUMBER);
  for (const auto& p : state_->printers->list()) {
    unsigned current = position++;
    if (p->port.flags & kPortNotListed) continue;
    if ((p->port.flags & kPortWebPage) && !PortListed(p->port.port)) continue;
    if (current != 0 && current % 5 == 0) InsertMenuW(popup, at++, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    // The places 0 to 8 show the digits 1 to 9; from the tenth printer on it is 0.
    std::u16string digit = qvplat::Format(u"%u", current < 9 ? current + 1 : 0);
    std::u16string text = FillInserts(number, {digit}) + p->name;
    // The command carries the printer's own index and not its place in the menu, because OnCommand
    // looks it up with ByIndex and sorting changes the places.
    InsertMenuW(popup, at++, MF_BYPOSITION | MF_STRING, kPrinterMenuBase + p->index, text.c_str());
  }
  if (full && at) InsertMenuW(popup, at, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  return popup;
}

void Console::ShowTrayMenu(bool full) {
  HMENU menu = BuildTrayMenu(full);
  if (!menu) return;
  PostMessageW(HWND_BROADCAST, WM_CANCELMODE, 0, 0);
  // The window must be in the foreground before TrackPopupMenu and get a message after it;
  // otherwise the menu of a tray icon may stay open when the user clicks elsewhere. The choice
  // itself arrives as WM_COMMAND.
  SetForegroundWindow(window_);
  POINT at{};
  GetCursorPos(&at);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr);
  PostMessageW(window_, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

// Starts one round of polling. Timed calls obey the setting that turns polling off, while calls
// with timed false, such as a refresh, ignore it. Both stop while the session is not active.
void Console::Poll(bool timed) {
  if (!state_) return;
  if (timed && !ReadPollSettings().polling) return;
  PollState& polling = Polling();
  if (!polling.sessionActive) return;
  if (state_->printers->empty()) {
    UpdateIcon(false);
    return;
  }
  KillTimer(window_, kPollTimer);
  std::vector<PollGroup> groups = BuildPollGroups(state_->printers->list());
  if (groups.empty()) {
    UpdateIcon(false);
    SetTimer(window_, kPollTimer, ReadPollSettings().intervalMs, nullptr);
    return;
  }
  // Only covers the time until kPollFinishedMessage sets the real interval. It is set before the
  // suspended test, so the timer goes on while polls are held back.
  SetTimer(window_, kPollTimer, kPollRunningInterval, nullptr);
  if (polling.suspended) return;
  StartPoll(window_, std::move(groups));
}

// Keeps Poll quiet while another user's session is in front, and tells each printer's manager
// through FUS_SWITCH: 0 when this session is active, 1 when it is not. Other changes, such as
// locking, alter nothing. The caller has checked state_.
void Console::SessionChanged(WPARAM kind) {
  bool active;
  if (kind == WTS_CONSOLE_CONNECT || kind == WTS_REMOTE_CONNECT) active = true;
  else if (kind == WTS_CONSOLE_DISCONNECT || kind == WTS_REMOTE_DISCONNECT) active = false;
  else return;
  Polling().sessionActive = active;
  for (const auto& p : state_->printers->list())
    if (p->manager) p->manager->WriteDword(u"FUS_SWITCH", active ? 0 : 1);
}

void Console::ProcessCommand(const std::u16string& text) {
  Command c = ParseCommand(text);
  switch (c.kind) {
    case CommandKind::kHelp:
      OnCommand(IDM_HELP);
      break;
    case CommandKind::kAbout:
      // About and settings go through the message queue, so the test for starting and closing in
      // Handle applies to them; the other commands run at once.
      PostMessageW(window_, kMenuCommandMessage, IDM_ABOUT, 0);
      break;
    case CommandKind::kSettings:
      PostMessageW(window_, kMenuCommandMessage, IDM_SETTINGS, 0);
      break;
    case CommandKind::kSelectionList:
      OnCommand(IDM_SELECTION);
      break;
    case CommandKind::kShowPrinter:
      ShowPrinter(c.printer, c.displayMode);
      break;
    case CommandKind::kNothing:
      break;
  }
}

void Console::Display(MonitoredPrinter* p, unsigned mode) {
  // The values are copied out of the printer first, so the function handed to RunOnOwner does not
  // reach back into p.
  auto display = p->display;
  HWND w = p->statusWindow;
  p->RunOnOwner([display, w, mode] { display(w, mode); }, 0);
}

// Tries the monitored printers first. For one with addFunc set, mode 2 may open the model tool and
// everything else means the status window; otherwise the port's flags decide, with the status
// window before the web page. A port with neither flag shows nothing.
void Console::ShowPrinter(const std::u16string& name, unsigned mode) {
  if (!state_) {
    ShowMessage(Message::kNoPrinters);
    return;
  }
  MonitoredPrinter* p = state_->printers->ByName(name);
  if (!p) {
    // A queue the console does not monitor: its web page, when it has one.
    HANDLE h = nullptr;
    // OpenPrinterW takes a pointer to writable text, so it gets a copy of the name.
    std::u16string queue = name;
    if (!OpenPrinterW(queue.data(), &h, nullptr)) return;
    DWORD needed = 0;
    GetPrinterW(h, 5, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    std::u16string port;
    if (needed && GetPrinterW(h, 5, info.data(), needed, &needed)) {
      const auto* p5 = reinterpret_cast<const PRINTER_INFO_5W*>(info.data());
      port = p5->pPortName ? p5->pPortName : u"";
    }
    ClosePrinter(h);
    if (!port.empty()) OpenWebPage(port, false);
    return;
  }
  SetForegroundWindow(window_);
  auto statusWindowOrMessage = [&] {
    if (p->statusWindow) Display(p, mode);
    else ShowMessage(Message::kNotInstalled, p->name, p->deviceName);
  };
  if (p->addFunc) {
    if (mode == 2 && (p->addFunc & kAddModelTool)) LaunchFailed(static_cast<int>(StartModelTool(p->driverName, p->name)));
    else statusWindowOrMessage();
    return;
  }
  if (p->port.flags & kPortStatusWindow) statusWindowOrMessage();
  else if (p->port.flags & kPortWebPage) OpenWebPage(p->port.port, true);
}

// Takes the result of a launch whether it failed or not. Only the two failures named here show a
// message, so callers need no test of their own.
void Console::LaunchFailed(int result) {
  if (result == static_cast<int>(LaunchResult::kNotInstalled)) ShowMessage(Message::kListNotInstalled);
  else if (result == static_cast<int>(LaunchResult::kStartFailed)) ShowMessage(Message::kListNoMemory);
}

void Console::OpenWebPage(const std::u16string& port, bool monitored) {
  // exchange sets the flag and tells in one step whether it was already set; a request made
  // meanwhile is dropped, not queued. Handle clears the flag when the thread posts
  // kWebPageDoneMessage, so that post must come on every path, even without an address.
  if (webPageBusy_.exchange(true)) return;  // one page at a time
  HWND console = window_;
  std::thread([console, port, monitored] {
    std::u16string address = PrinterWebPage(port, monitored);
    if (!address.empty()) OpenInBrowser(address);
    PostMessageW(console, kWebPageDoneMessage, 0, 0);
  }).detach();
}

void Console::OnCommand(UINT id) {
  // The reverse of BuildTrayMenu: kPrinterMenuBase + 2 is the printer with index 2. It may have
  // gone while the menu was open, and then nothing happens. Unlike ShowPrinter, this prefers the
  // web page to the status window unless kAddAlwaysStatusWindow is set.
  if (id >= kPrinterMenuBase && id < kPrinterMenuBase + kMaxPrinters) {
    if (!state_) return;
    MonitoredPrinter* p = state_->printers->ByIndex(id - kPrinterMenuBase);
    if (!p) return;
    if (!p->statusWindow) ShowMessage(Message::kNotInstalled, p->name, p->deviceName);
    else if (p->addFunc & kAddModelTool) LaunchFailed(static_cast<int>(StartModelTool(p->driverName, p->name)));
    else if (!(p->addFunc & kAddAlwaysStatusWindow) && (p->port.flags & kPortWebPage)) OpenWebPage(p->port.port, true);
    else Display(p, 2);
    return;
  }
  switch (id) {
    case IDM_SETTINGS:
      if (state_) ShowSettings();
      break;
    case IDM_RUN_AT_STARTUP:
      ToggleRunAtStartUp();
      break;
    case IDM_HELP:
      if (!state_) break;
      if (!state_->help.htmlHelp.empty()) HtmlHelpW(GetDesktopWindow(), state_->help.htmlHelp.c_str(), HH_DISPLAY_TOPIC, 0);
      else if (!state_->help.winHelp.empty()) WinHelpW(window_, state_->help.winHelp.c_str(), HELP_FINDER, 0);
      break;
    case IDM_ABOUT:
      if (state_) ShowAbout();
      break;
    case IDM_EXIT:
      DestroyWindow(window_);
      break;
    case IDM_SELECTION:
      LaunchFailed(static_cast<int>(StartSelectionList()));
      break;
    default:
      break;
  }
}

void Console::ShowMessage(Message kind, const std::u16string& printer, const std::u16string& device) {
  std::u16string text;
  switch (kind) {
    case Message::kNoPrinters:
      text = LoadText(language_, IDS_NO_PRINTERS);
      break;
    case Message::kNotInstalled:
      text = FillInserts(LoadText(language_, IDS_NOT_INSTALLED), {printer, device});
      break;
    case Message::kListNotInstalled:
      text = LoadText(language_, IDS_LIST_NOT_INSTALLED);
      break;
    case Message::kListNoMemory:
      text = LoadText(language_, IDS_LIST_NO_MEMORY);
      break;
  }
  // The extra blank sets this box's title apart from the plain caption. The thread below and
  // ShutDown both find the box by this exact title, so all of them must build it the same way.
  std::u16string caption = LoadText(language_, IDS_CAPTION) + u" ";
  HWND owner = window_;
  // MessageBoxW blocks until it is answered, so it has its own thread and the console goes on
  // polling. The texts are copied, as the caller's strings are gone by then.
  std::thread([text, caption, owner] {
    // The console's previous message goes first: one at a time.
    if (HWND old = FindWindowW(u"#32770", caption.c_str())) PostMessageW(old, WM_COMMAND, IDCANCEL, 0);
    MessageBeep(MB_ICONWARNING);
    MessageBoxW(owner, text.c_str(), caption.c_str(), MB_ICONWARNING | MB_SETFOREGROUND);
  }).detach();
}

// Makes a modeless dialog, so it returns at once and the message loop must pass messages through
// OfferToDialogs. Null means that the template or the window could not be had.
HWND Console::MakeDialog(UINT id, DLGPROC proc) {
  const void* t = LoadTemplate(language_, RT_DIALOG, id);
  if (!t) return nullptr;
  return CreateDialogIndirectParamW(instance_, static_cast<LPCDLGTEMPLATEW>(t), window_, proc,
                                    reinterpret_cast<LPARAM>(this));
}

void Console::ShowSettings() {
  if (settings_ && IsWindow(settings_)) {
    SetForegroundWindow(settings_);
    return;
  }
  settings_ = MakeDialog(IDD_SETTINGS, SettingsProc);
  if (settings_) ShowWindow(settings_, SW_SHOW);
}

void Console::ShowAbout() {
  if (about_ && IsWindow(about_)) {
    SetForegroundWindow(about_);
    return;
  }
  about_ = MakeDialog(IDD_ABOUT, AboutProc);
  if (about_) ShowWindow(about_, SW_SHOW);
}

void Console::ShowClosing() {
  closingDialog_ = MakeDialog(IDD_CLOSING, ClosingProc);
  if (closingDialog_) ShowWindow(closingDialog_, SW_SHOW);
}

INT_PTR CALLBACK Console::SettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  Console* c = g_console;
  switch (message) {
    case WM_INITDIALOG: {
      HKEY key = OpenPswKey();
      if (!key) return FALSE;
      // The value used when none is stored: the low word 2 selects the "always" button, and the
      // high word is carried along untouched.
      DWORD popUp = 0x10002, sound = 0;
      ReadDword(key, u"PopUpCondition", &popUp);
      // The full value is kept with the dialog, because the buttons show only its low word and OK
      // has to write the high word back.
      SetWindowLongPtrW(dialog, DWLP_USER, popUp);
      UINT button = IDC_POPUP_PRINTING;
      switch (popUp & 0xFFFF) {
        case 2: button = IDC_POPUP_ALWAYS; break;
        case 4: button = IDC_POPUP_ERROR; break;
        case 8: button = IDC_POPUP_NEVER; break;
        default: break;
      }
      // Clears every button in the range and checks one, so the ids from IDC_POPUP_PRINTING to
      // IDC_POPUP_NEVER must be consecutive.
      CheckRadioButton(dialog, IDC_POPUP_PRINTING, IDC_POPUP_NEVER, button);
      if (c && c->soundAlerts_) {
        ReadDword(key, u"SoundSetting", &sound);
        CheckDlgButton(dialog, IDC_SOUND_COMPLETE, (sound & 1) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, IDC_SOUND_ERROR, (sound & 2) ? BST_CHECKED : BST_UNCHECKED);
      } else {
        for (int id = IDC_SOUND_GROUP; id <= IDC_SOUND_NOTE; ++id) EnableWindow(GetDlgItem(dialog, id), FALSE);
      }
      RegCloseKey(key);
      CentreDialog(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        DWORD popUp = static_cast<DWORD>(GetWindowLongPtrW(dialog, DWLP_USER));
        DWORD low = popUp & 0xFFFF;
        if (IsDlgButtonChecked(dialog, IDC_POPUP_PRINTING)) low = 1;
        else if (IsDlgButtonChecked(dialog, IDC_POPUP_ERROR)) low = 4;
        else if (IsDlgButtonChecked(dialog, IDC_POPUP_NEVER)) low = 8;
        // Only the low word changes: 0x10002 with the error button chosen becomes 0x10004.
        popUp = (popUp & 0xFFFF0000u) | low;
        if (HKEY key = OpenPswKey()) {
          DWORD ex = kPopUpExDefault;
          ReadDword(key, u"PopUpConditionEx", &ex);
          WriteDword(key, u"PopUpCondition", popUp);
          WriteDword(key, u"PopUpConditionEx", ex);
          // Bit 0 stands for the sound on completion and bit 1 for the one on error, so both
          // together give 3. Without sound alerts the boxes are disabled, and the stored value is
          // left as it is.
          if (c && c->soundAlerts_)
            WriteDword(key, u"SoundSetting", (IsDlgButtonChecked(dialog, IDC_SOUND_COMPLETE) ? 1u : 0u) |
                                                 (IsDlgButtonChecked(dialog, IDC_SOUND_ERROR) ? 2u : 0u));
          RegCloseKey(key);
        }
        DestroyWindow(dialog);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        DestroyWindow(dialog);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      DestroyWindow(dialog);
      return TRUE;
    case WM_DESTROY:
      // Clears the handle only if it is this dialog's, so ShowSettings can open a new one and
      // OfferToDialogs stops asking this one.
      if (c && c->settings_ == dialog) c->settings_ = nullptr;
      return FALSE;
    default:
      (void)lParam;
      return FALSE;
  }
}

INT_PTR CALLBACK Console::AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  Console* c = g_console;
  switch (message) {
    case WM_INITDIALOG: {
      HDC dc = GetDC(dialog);
      // Turns 18 points into pixels for the screen: at 96 dots per inch 18 * 96 / 72 = 24. The
      // minus sign asks for a character height instead of a cell height.
      int height = -MulDiv(18, GetDeviceCaps(dc, LOGPIXELSY), 72);
      ReleaseDC(dialog, dc);
      if (c) {
        c->aboutFont_ = CreateFontW(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_CHARACTER_PRECIS,
                                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, u"Arial");
        SendDlgItemMessageW(dialog, IDC_ABOUT_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(c->aboutFont_), TRUE);
        DWORD year = 0, size = 4;
        RegGetValueW(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey, u"CopyrightYear", RRF_RT_REG_DWORD, nullptr, &year,
                     &size);
        // A missing value leaves year at 0, which is out of range like any nonsense in the
        // registry, and the fixed year is shown.
        if (year < 2004 || year > 9999) year = 2026;
        std::u16string rights = FillInserts(LoadText(c->language_, IDS_RIGHTS), {qvplat::Format(u"%u", year)});
        SetDlgItemTextW(dialog, IDC_ABOUT_RIGHTS, rights.c_str());
      }
      CentreDialog(dialog);
      return TRUE;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(dialog, &ps);
      HBITMAP picture = c ? static_cast<HBITMAP>(LoadImageW(c->instance_, MAKEINTRESOURCEW(IDB_ABOUT), IMAGE_BITMAP,
                                                            0, 0, 0))
                          : nullptr;
      HWND separator = GetDlgItem(dialog, IDC_ABOUT_SEPARATOR);
      if (picture && separator) {
        RECT r{};
        GetWindowRect(separator, &r);
        // GetWindowRect gives screen coordinates, while drawing needs those of the dialog. The
        // RECT is passed as its two corner points.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        BITMAP bm{};
        GetObjectW(picture, sizeof bm, &bm);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, picture);
        // The picture stands 82 pixels above the separator's top edge, and its magenta pixels are
        // left out so that the dialog shows through.
        TransparentBlt(dc, r.left, r.top - 82, bm.bmWidth, bm.bmHeight, mem, 0, 0, bm.bmWidth, bm.bmHeight,
                       RGB(255, 0, 255));
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back before the picture is deleted below.
        SelectObject(mem, old);
        DeleteDC(mem);
      }
      if (picture) DeleteObject(picture);
      EndPaint(dialog, &ps);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) DestroyWindow(dialog);
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(dialog);
      return TRUE;
    case WM_DESTROY:
      if (c && c->about_ == dialog) {
        c->about_ = nullptr;
        // The font made in WM_INITDIALOG lives as long as the dialog and is freed with it.
        if (c->aboutFont_) DeleteObject(c->aboutFont_);
        c->aboutFont_ = nullptr;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK Console::ClosingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    CentreDialog(dialog);
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    DestroyWindow(dialog);
    // ShutDown destroys the closing dialog at its end; clearing the handle here keeps it from
    // doing so for one that the user has already closed.
    if (g_console && g_console->closingDialog_ == dialog) g_console->closingDialog_ = nullptr;
    return TRUE;
  }
  return FALSE;
}

// Runs inside WM_DESTROY, while window_ is still a valid handle. The order matters: first no new
// polls, then the other windows and the icon, then the watch and the running polls, and only then
// the printers they use.
void Console::ShutDown() {
  closing_ = true;
  KillTimer(window_, kStartTimer);
  KillTimer(window_, kPollTimer);
  if (!sessionEnding_) ShowClosing();
  sessionEnding_ = false;
  // Should the shut-down hang, the process still ends.
  HANDLE done = nullptr;
  // The thread gets a handle of its own, because the destructor closes shutDownDone_ and the
  // thread may still be waiting then.
  DuplicateHandle(GetCurrentProcess(), shutDownDone_, GetCurrentProcess(), &done, 0, FALSE, DUPLICATE_SAME_ACCESS);
  if (done)
    std::thread([done] {
      // The event is set in the destructor, so the 60 seconds run until the Console is deleted,
      // not just until this method returns.
      DWORD w = WaitForSingleObject(done, 60000);
      CloseHandle(done);
      if (w == WAIT_TIMEOUT) ExitProcess(0);
    }).detach();
  if (state_) {
    std::u16string caption = LoadText(language_, IDS_CAPTION) + u" ";
    if (HWND box = FindWindowW(u"#32770", caption.c_str())) SendMessageW(box, WM_COMMAND, IDCANCEL, 0);
    std::u16string title = LoadText(language_, IDS_SELECTION_TITLE);
    if (HWND list = FindWindowW(u"#32770", title.c_str())) PostMessageW(list, kSelectionListClose, 0, 0);
  }
  PostToClass(u"QVToolBoxWndClass", kToolBoxConsoleExit, 0, 0);
  PostToClass(u"QVLauncherClass", WM_CLOSE, 0, 0);
  SetTrayIcon(kNoIcon);
  StopWatch();
  // No poll may still use a printer's handle when the printers go.
  WaitForPolls(kPollGroupsWait);
  if (state_) state_->printers->Clear();
  state_.reset();
  if (closingDialog_) DestroyWindow(closingDialog_);
  closingDialog_ = nullptr;
  WTSUnRegisterSessionNotification(window_);
  // Ends the message loop, so it comes after the clean-up that still needs the window.
  PostQuitMessage(0);
}

}  // namespace qvstatprov
