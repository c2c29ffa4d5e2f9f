/*
 * Starts the tool box for one printer, runs its main window modally and cleans up. InitInstance
 * takes the printer from the command line or the selection dialog, claims it with a named mutex,
 * suspends bidirectional support on its queues and then shows the dialog. A second start for the
 * same title looks for the running window and brings it forward. Whichever way the start-up ends,
 * EndSteps gives back the mutex, the queues and Winsock.
 */
#include "ui/ToolBoxApp.h"

#include "core/Connection.h"
#include "core/ConnectNames.h"
#include "core/ToolSnmp.h"
#include "ui/MainWindow.h"
#include "ui/SelectPrinter.h"
#include "ui/UiResources.h"
#include "ui/resource.h"
#include "win/winsock2.h"

namespace qvtb {

namespace {

ToolBoxApp* g_app = nullptr;

struct Search {
  const std::u16string* title;
  HWND found;
};

// Stops the enumeration at the first visible tool box window that answers yes for this title. The
// class test is a prefix match. The title travels as a global atom because a pointer in a private
// message means nothing in another process; SendMessageW returns after the answer, so the atom can
// then be deleted.
BOOL CALLBACK AskWindow(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<Search*>(lp);
  if (!IsWindowVisible(hwnd)) return TRUE;
  char16_t name[261] = {};
  GetClassNameW(hwnd, name, 261);
  if (std::u16string(name).rfind(kMainWindowClass, 0) != 0) return TRUE;
  ATOM atom = GlobalAddAtomW(s->title->c_str());
  LRESULT same = SendMessageW(hwnd, WM_TOOLBOX_IS_PRINTER, atom, 0);
  GlobalDeleteAtom(atom);
  if (!same) return TRUE;
  s->found = hwnd;
  return FALSE;
}

bool RegisterDialogClass(const char16_t* name) {
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  if (GetClassInfoExW(nullptr, name, &info)) return true;
  // The copy keeps the system dialog class's window procedure and extra window bytes, which the
  // dialog manager relies on; name, instance and icon are replaced.
  if (!GetClassInfoExW(nullptr, u"#32770", &info)) return false;
  info.cbSize = sizeof info;
  info.lpszClassName = name;
  info.hInstance = GetModuleHandleW(nullptr);
  info.hIcon = LoadIconW(info.hInstance, MAKEINTRESOURCEW(IDI_APP));
  return RegisterClassExW(&info) != 0;
}

}  // namespace

bool RegisterToolBoxClass() { return RegisterDialogClass(kMainWindowClass) && RegisterDialogClass(kSelectWindowClass); }

ToolBoxApp* TheToolBox() { return g_app; }

std::u16string PrinterArgument(const std::u16string& commandLine) {
  // "/p:" in small letters matches too, and the name comes back in capitals: "/p:Office 2" gives
  // "OFFICE 2".
  std::u16string upper = Upper(commandLine);
  size_t at = upper.find(u"/P:");
  return at == std::u16string::npos ? std::u16string() : upper.substr(at + 3);
}

bool ToolBoxApp::SelectPrinter(std::u16string* address, int32_t* kind) {
  // One selection dialog at a time (default protection, as the printer's).
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (std::u16string(u"QVTOOLBOX::") + kSelectWindowClass).c_str());
  // The mutex counts by its existence, not by ownership. GetLastError has to be read before
  // another call can overwrite it.
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    const std::u16string title = LoadText(IDS_TOOL_BOX) + u" - " + kProductTitle;
    if (HWND other = FindWindowW(kSelectWindowClass, title.c_str())) {
      HWND popup = GetLastActivePopup(other);
      SetForegroundWindow(popup ? popup : other);
    }
    CloseHandle(mutex);
    return false;
  }
  bool chosen = false;
  LPCDLGTEMPLATE tmpl = CUiResources().FindDialogTemplate(IDD_SELECT_PRINTER);
  CSelectPrinterDialog dialog;
  if (!RegisterToolBoxClass() || !tmpl || !dialog.InitModalIndirect(tmpl)) {
    ToolBoxMessage(nullptr, IDS_CANNOT_START);
  } else if (dialog.DoModal() == IDOK) {
    *address = dialog.address;
    *kind = dialog.kind;
    chosen = true;
  }
  if (mutex) CloseHandle(mutex);
  return chosen;
}

bool ToolBoxApp::SingleInstance(const std::u16string& title) {
  title_ = title;
  if (printerMutex_) {
    ReleaseMutex(printerMutex_);
    CloseHandle(printerMutex_);
    printerMutex_ = nullptr;
  }
  // The mutex keeps the default protection: other accounts need not open
  // it, and nobody but its creator may change or take it over.
  const std::u16string name = u"QVTOOLBOX::" + title;
  printerMutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!printerMutex_ || GetLastError() != ERROR_ALREADY_EXISTS) return true;
  Search search{&title_, nullptr};
  EnumWindows(AskWindow, reinterpret_cast<LPARAM>(&search));
  if (search.found) {
    HWND popup = GetLastActivePopup(search.found);
    SetForegroundWindow(popup ? popup : search.found);
  }
  // This handle must go, or the name would stay taken for as long as this process runs, even after
  // the first tool box ends.
  CloseHandle(printerMutex_);
  printerMutex_ = nullptr;
  return false;
}

BOOL ToolBoxApp::InitInstance() {
  g_app = this;
  InitCommonControls();
  WSADATA data;
  WSAStartup(MAKEWORD(2, 0), &data);
  // A tool box that ended without giving back its queues' bidirectional
  // support (killed, crashed) left them recorded: they get it back now.
  BidiSuspender::RestoreLeftOver();
  do {
    if (GetFileAttributesW(SnmpLibraryPath().c_str()) == INVALID_FILE_ATTRIBUTES) {
      ToolBoxMessage(nullptr, IDS_MISSING_FILE);
      break;
    }
    const std::u16string queue = PrinterArgument(m_lpCmdLine ? m_lpCmdLine : u"");
    std::u16string address, host;
    int32_t kind = 0;
    if (queue.empty()) {
      if (!SelectPrinter(&address, &kind)) break;
    } else {
      if (!ResolveQueueTarget(queue, &address, &kind)) {
        ToolBoxMessage(nullptr, IDS_CANNOT_START);
        break;
      }
      // Done before InstanceTitle, so the title, and with it the mutex name, is built from the
      // host when one is found; otherwise the port name stays.
      if (IsWsdPort(address) && WsdDeviceHost(address, &host)) address = host;
    }
    if (!SingleInstance(InstanceTitle(address))) break;
    LPCDLGTEMPLATE tmpl = CUiResources().FindDialogTemplate(IDD_MAIN);
    if (!RegisterToolBoxClass() || !tmpl) {
      ToolBoxMessage(nullptr, IDS_CANNOT_START);
      break;
    }
    TargetPrinter printer;
    printer.SetAddress(address, kind);
    // RunExchange in ToolPage.cpp reads this flag to add EXF_SETTLE to the first exchange.
    printer.queuesSuspended = suspender_.Suspend(address, kind) > 0;
    CToolBoxDialog dialog(printer);
    m_pMainWnd = &dialog;
    if (dialog.InitModalIndirect(tmpl)) dialog.DoModal();
    m_pMainWnd = nullptr;
    mainWindow = nullptr;
  } while (false);
  EndSteps();
  return FALSE;
}

// The message is posted, so the key itself is dispatched first and can move the focus before the
// page looks at it.
BOOL ToolBoxApp::PreTranslateMessage(MSG* msg) {
  // Keys aimed at the tool box window let the page scroll its focused
  // control into view.
  if (mainWindow && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) &&
      (msg->hwnd == mainWindow || IsChild(mainWindow, msg->hwnd)))
    PostMessageW(mainWindow, WM_FORWARD_TO_PAGE, WM_PAGE_SHOW_FOCUS, 0);
  return CWinApp::PreTranslateMessage(msg);
}

void ToolBoxApp::RestoreQueues() {
  if (restored_) return;
  suspender_.Restore();
  restored_ = true;
}

void ToolBoxApp::EndSteps() {
  if (printerMutex_) {
    ReleaseMutex(printerMutex_);
    CloseHandle(printerMutex_);
    printerMutex_ = nullptr;
  }
  RestoreQueues();
  WSACleanup();
}

}  // namespace qvtb
