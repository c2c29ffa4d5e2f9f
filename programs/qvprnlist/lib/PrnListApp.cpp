#include "PrnListApp.h"

#include <algorithm>

#include "MessageDialog.h"
#include "PrnListLanguage.h"
#include "PrnListResources.h"
#include "SelectionDialog.h"
#include "StatusMonitorTree.h"
#include "WindowsVersion.h"
#include "akapp.h"
#include "qvplat/text.h"
#include "win/shlwapi.h"
#include "win/winsock2.h"

namespace qvprnlist {

std::u16string ArgumentsOf(std::u16string_view line) {
  const std::u16string whole(line);
  std::u16string_view rest = reinterpret_cast<const char16_t*>(PathGetArgsW(whole.c_str()));
  rest.remove_prefix(std::min(rest.find_first_not_of(u" \t"), rest.size()));
  rest.remove_suffix(rest.size() - std::min(rest.find_last_not_of(u" \t") + 1, rest.size()));
  return std::u16string(rest);
}

namespace {

// Starts the console from its registered path, with nothing inherited.
bool StartConsole(const std::u16string& path, DWORD flags) {
  // The path names the program: nothing in it is searched for or split.
  std::u16string line = u"\"" + path + u"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
  }
  return false;
}

}  // namespace

bool StartProviderOutsideJob(const std::u16string& arguments) {
  if (!qvplat::EqualNoCase(arguments, u"/P")) return true;
  WCHAR path[261] = {};
  DWORD size = 520;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey, u"QVSTATPROV", RRF_RT_REG_SZ, nullptr, path, &size) !=
      ERROR_SUCCESS)
    return true;
  path[260] = 0;
  // The console leaves the job the program was started in (the set-up's of
  // Add or Remove Programs would end it with the set-up) where that job lets
  // its processes go. The system's job itself is neither opened nor changed
  // ("ARP Job" with all access, to allow what its owner did not): where it
  // keeps its processes the console starts inside it.
  if (!StartConsole(path, CREATE_BREAKAWAY_FROM_JOB)) StartConsole(path, 0);
  return true;
}

bool CheckSingleInstance(LANGID lang, const std::u16string& arguments, HANDLE* mutex) {
  // The logon's own object with the default protection: other accounts may
  // neither take nor hold it.
  *mutex = CreateMutexW(nullptr, FALSE, u"PSLMutex");
  if (*mutex && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  const std::u16string title = LoadText(lang, IDS_TITLE);
  HWND running = FindWindowW(u"#32770", title.c_str());
  for (int retry = 0; !running && retry < 101; ++retry) {
    Sleep(60);
    running = FindWindowW(u"#32770", title.c_str());
  }
  if (running) {
    const ATOM atom = arguments.empty() ? 0 : GlobalAddAtomW(arguments.substr(0, 255).c_str());
    if (!PostMessageW(running, WM_PRNLIST_ACTIVATE, atom, 0) && atom) GlobalDeleteAtom(atom);
  }
  return true;
}

int RunSelectionList(HINSTANCE, LPCWSTR commandLine) {
  // The Windows and common-controls versions, read once before anything
  // asks them.
  qvlaunch::WindowsVersion();
  qvlaunch::ComCtlVersion();
  const std::u16string arguments = ArgumentsOf(commandLine ? commandLine : u"");
  if (!arguments.empty() && StartProviderOutsideJob(arguments)) return 0;
  const LANGID lang = ChooseLanguage();
  CMessageDialogList::Instance().SetLanguage(lang);
  HANDLE mutex = nullptr;
  if (CheckSingleInstance(lang, arguments, &mutex)) {
    if (mutex) CloseHandle(mutex);
    return 0;
  }
  WSADATA wsa{};
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    MessageBoxW(nullptr, LoadText(lang, IDS_NO_SOCKETS).c_str(), u"Status Monitor", MB_ICONEXCLAMATION);
    CloseHandle(mutex);
    return 0;
  }
  InitCommonControls();
  {
    CWinApp app;
    CPrinterSelectionDialog dialog(lang);
    app.m_pMainWnd = &dialog;
    if (LPCDLGTEMPLATEW form = LoadTemplate(lang, IDD_SELECTION)) {
      dialog.InitModalIndirect(form, nullptr);
      dialog.DoModal();
    }
    app.m_pMainWnd = nullptr;
  }
  WSACleanup();
  CloseHandle(mutex);
  return 0;
}

}  // namespace qvprnlist
