// The program's start: the hand-over to the resident checker, the one
// updater of the session, administrators only, the printer or model the
// wizard starts for, and the wizard itself.
#include "qvupd/Printers.h"
#include "ui/Controls.h"
#include "ui/Wizard.h"
#include "win/commctrl.h"

namespace qvupd {

using ui::Text;

namespace {

std::u16string Upper(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return text;
}

}  // namespace

StartupOptions ParseCommandLine(const std::u16string& line) {
  StartupOptions options;
  const std::u16string upper = Upper(line);
  options.handOver = upper.size() >= 2 && upper.compare(upper.size() - 2, 2, u"/R") == 0;
  // A value longer than its buffer is no start for it: a general start.
  if (upper.rfind(u"/P:", 0) == 0 && line.size() - 3 < 1040) options.printer = line.substr(3);
  else if (upper.rfind(u"/M:", 0) == 0 && line.size() - 3 < 260) options.model = line.substr(3);
  return options;
}

bool ModelOfPrinter(const std::u16string& printer, std::u16string* model) {
  std::u16string name = printer;
  HANDLE handle = nullptr;
  if (!OpenPrinterW(name.data(), &handle, nullptr)) return false;
  bool found = false;
  DWORD needed = 0;
  GetPrinterW(handle, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  if (needed && GetPrinterW(handle, 2, info.data(), needed, &needed)) {
    const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    CReg row;
    std::u16string value;
    if (p2->pDriverName &&
        row.Open(HKEY_LOCAL_MACHINE, (std::u16string(kPrintersKey) + u"\\" + p2->pDriverName).c_str(), KEY_READ) ==
            ERROR_SUCCESS &&
        row.QueryString(u"PrinterModel", &value, 130) == ERROR_SUCCESS) {
      *model = value;
      found = true;
    }
  }
  ClosePrinter(handle);
  return found;
}

bool RegisterMainWindowClass() {
  const HINSTANCE self = GetModuleHandleW(nullptr);
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  if (GetClassInfoExW(self, kUpdaterWindowClass, &info)) return true;
  if (!GetClassInfoExW(nullptr, u"#32770", &info)) return true;
  info.cbSize = sizeof info;
  info.hInstance = self;
  info.lpszClassName = kUpdaterWindowClass;
  info.hIcon = LoadIconW(self, MAKEINTRESOURCEW(IDI_UPDATER));
  RegisterClassExW(&info);
  return true;
}

bool StartResidentChecker() {
  char16_t self[520] = {};
  const DWORD n = GetModuleFileNameW(nullptr, self, 520);
  std::u16string folder(self, n);
  const size_t slash = folder.rfind(u'\\');
  folder = slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash);
  // The checker by its full path, quoted: the unquoted line of a folder with
  // blanks (C:\Program Files\...) starts C:\Program.exe where there is one.
  const std::u16string program = folder + u"\\qvupdr.exe";
  std::u16string line = u"\"" + program + u"\" /I";
  auto start = [&] {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_BREAKAWAY_FROM_JOB, nullptr,
                       nullptr, &startup, &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  };
  HANDLE job = OpenJobObjectW(JOB_OBJECT_ALL_ACCESS, FALSE, u"ARP Job");
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    DWORD got = 0;
    if (QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits, &got)) {
      limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
      SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
      start();
    }
    CloseHandle(job);
  } else {
    start();
  }
  return true;
}

HANDLE TakeInstance() {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstanceMutex);
  if (mutex && GetLastError() != ERROR_ALREADY_EXISTS) return mutex;
  if (mutex) CloseHandle(mutex);
  if (HWND other = FindWindowW(kUpdaterWindowClass, nullptr)) {
    HWND popup = GetLastActivePopup(other);
    SetForegroundWindow(popup ? popup : other);
  }
  return nullptr;
}

BOOL CUpdaterApp::InitInstance() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  CWinApp::InitInstance();
  CRsrcEx::ResetCachedLanguage();
  const std::u16string line = m_lpCmdLine ? std::u16string(m_lpCmdLine) : std::u16string();
  StartupOptions options = ParseCommandLine(line);
  if (options.handOver && StartResidentChecker()) return FALSE;
  if (!IsAdministrator()) {
    MessageBoxW(nullptr, Text(IDS_NEED_ADMIN).c_str(), Text(IDS_CAPTION).c_str(), MB_ICONWARNING);
    return FALSE;
  }
  HANDLE instance = TakeInstance();
  if (!instance) return FALSE;
  RegisterMainWindowClass();
  if (!options.printer.empty() && !ModelOfPrinter(options.printer, &options.model)) {
    options.printer.clear();
    options.model.clear();
  }
  LPCDLGTEMPLATE tmpl = CRsrcEx().LoadDialogTemplate(IDD_UPDATER);
  if (tmpl) {
    CUpdaterDlg frame;
    frame.m_startPrinter = options.printer;
    frame.m_startModel = options.model;
    m_pMainWnd = &frame;
    if (frame.InitModalIndirect(tmpl)) frame.DoModal();
    m_pMainWnd = nullptr;
  }
  CloseHandle(instance);
  return FALSE;
}

}  // namespace qvupd
