#include "LauncherApp.h"

#include "qvplat/pace.h"

namespace qvlaunch {

void RegisterLauncherClass(HINSTANCE instance) {
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  if (GetClassInfoExW(instance, kWindowClass, &info)) return;
  if (!GetClassInfoExW(nullptr, u"#32770", &info)) return;
  info.cbSize = sizeof info;
  info.hInstance = instance;
  info.lpszClassName = kWindowClass;
  info.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(128));
  RegisterClassExW(&info);
}

bool CLauncherApp::RelaunchOutsideInstallerJob() {
  HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
  if (!kernel || !GetProcAddress(kernel, "OpenJobObjectW") || !GetProcAddress(kernel, "QueryInformationJobObject") ||
      !GetProcAddress(kernel, "SetInformationJobObject"))
    return false;
  char16_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string line = u"\"" + std::u16string(self) + u"\" /L";
  bool start = true;
  if (HANDLE job = OpenJobObjectW(JOB_OBJECT_ALL_ACCESS, FALSE, u"ARP Job")) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    start = QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr) != FALSE;
    if (start) {
      limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
      SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    CloseHandle(job);
  }
  if (start) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr,
                       &startup, &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
  return true;
}

BOOL CLauncherApp::InitInstance() {
  HMODULE module = AfxGetResourceHandle();
  const UserSettings settings = ReadUserSettings();
  const bool anyTool = ScanInstalledTools(m_tools);
  BOOL visible = TRUE;
  switch (ParseLauncherCommandLine(m_lpCmdLine ? m_lpCmdLine : u"")) {
    case StartMode::StartUp:
      if (!(settings.windowFlags & 1)) return FALSE;
      visible = anyTool;
      break;
    case StartMode::Installer:
      RelaunchOutsideInstallerJob();
      return FALSE;
    case StartMode::Tray:
      visible = FALSE;
      break;
    case StartMode::Normal:
      break;
  }
  m_mutex = CreateMutexW(nullptr, TRUE, kMutexName);
  if (m_mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    // Another copy runs: it gets the request, and this one ends, also when
    // its window never shows up.
    HandToFirstInstance(LoadLanguageString(module, 57416), 10000, LauncherPace().Paced(50));
    return FALSE;
  }
  m_ownsMutex = m_mutex != nullptr;
  ForegroundPipe pipe;
  pipe.Start(&m_mainWindow);
  RegisterLauncherClass(m_hInstance);
  SetThreadUILanguage(GetLauncherLanguage());
  char16_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string folder(self);
  folder = folder.substr(0, folder.rfind(u'\\') + 1);
  SetCurrentDirectoryW(folder.c_str());
  ApplyToolMask(m_tools, settings.toolMask);
  CLauncherDlg dialog(m_tools, module);
  dialog.m_flags.startWithWindows = (settings.windowFlags & 1) != 0;
  dialog.m_flags.hiddenAtStart = (settings.windowFlags & 2) != 0;
  dialog.m_flags.hideOnClose = (settings.windowFlags & 4) != 0;
  dialog.m_visible = visible;
  dialog.m_copyrightYear = ReadCopyrightYear();
  dialog.m_handleStore = &m_mainWindow;
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
  m_mainWindow = nullptr;
  pipe.Stop();
  return FALSE;
}

int CLauncherApp::ExitInstance() {
  if (m_mutex) {
    if (m_ownsMutex) ReleaseMutex(m_mutex);
    CloseHandle(m_mutex);
    m_mutex = nullptr;
  }
  return CWinApp::ExitInstance();
}

}  // namespace qvlaunch
