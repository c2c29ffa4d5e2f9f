// ShellExecuteW/ExW, the tray stand-in behind Shell_NotifyIconW, and the help
// viewers, every call recorded in the machine (win/shellapi.h).
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/files.h"
#include "internal/file_lock.h"
#include "internal/shell_namespace.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/processes.h"
#include "win/shellapi.h"
#include "win/user.h"
#include "win/window.h"

extern char** environ;

namespace qvplat {
namespace {

std::filesystem::path LogPath() { return MachineRoot() / "shell-calls.log"; }

std::string Escape(std::u16string_view text) {
  std::string out;
  for (char c : ToUtf8(text)) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::u16string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char n = text[++i];
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += text[i];
    }
  }
  return FromUtf8(out);
}

// Appends one line; the lock keeps lines of processes writing at once whole.
void Record(std::u16string_view call, std::initializer_list<std::u16string> args) {
  std::string line = Escape(call);
  for (auto& a : args) line += "\t" + Escape(a);
  line += "\n";
  const std::string path = LogPath().string();
  // Without the lock the line still goes out whole: one write of an
  // appended file is not torn.
  const FileLock lock(path, O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (lock.fd() < 0) return;
  if (!lock.held()) lock.Report(path);
  [[maybe_unused]] ssize_t n = write(lock.fd(), line.data(), line.size());
}

std::u16string Text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }
std::u16string Number(uint64_t n) { return FromUtf8(std::to_string(n)); }

bool IsAddress(std::u16string_view file) {
  return StartsWithNoCase(file, u"http://") || StartsWithNoCase(file, u"https://") || StartsWithNoCase(file, u"mailto:");
}

bool EndsWithNoCase(std::u16string_view s, std::u16string_view tail) {
  return s.size() >= tail.size() && EqualNoCase(s.substr(s.size() - tail.size()), tail);
}

// Hands a document or address to the host's opener when the machine allows it.
void HandToHost(const std::string& target) {
  if (MachineSetting("shellopen", "") != "xdg-open") return;
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

// The Windows path of an existing file named relative to `dir` (or the
// current folder), or empty.
std::u16string Existing(const std::u16string& file, const std::u16string& dir) {
  std::u16string full = file;
  if (file.find_first_of(u"\\/:") == std::u16string::npos && !dir.empty()) full = dir + u"\\" + file;
  full = files::FullPathText(full);
  bool ok = false;
  std::string host = ToHostPath(full, &ok);
  struct stat st {};
  return ok && stat(host.c_str(), &st) == 0 ? full : std::u16string();
}

// The common work of ShellExecuteW and ShellExecuteExW: an error (SE_ERR_*)
// or 0, and the process of a started program.
int Execute(LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, int show, HANDLE* process) {
  Record(u"ShellExecuteW", {Text(verb), Text(file), Text(params), Text(dir), Number(static_cast<uint32_t>(show))});
  if (process) *process = nullptr;
  if (!file || !*file) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return SE_ERR_FNF;
  }
  std::u16string v = Text(verb);
  if (!v.empty() && !EqualNoCase(v, u"open") && !EqualNoCase(v, u"explore") && !EqualNoCase(v, u"print") &&
      !EqualNoCase(v, u"runas")) {
    SetLastError(ERROR_NO_ASSOCIATION);
    return SE_ERR_NOASSOC;
  }
  std::u16string target = file;
  if (IsAddress(target)) {
    HandToHost(ToUtf8(target));
    return 0;
  }
  std::u16string found = Existing(target, Text(dir));
  if (found.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return SE_ERR_FNF;
  }
  if (EndsWithNoCase(found, u".exe")) {
    std::u16string line = u"\"" + found + u"\"";
    if (params && *params) line += u" " + std::u16string(params);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(show);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(found.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir && *dir ? dir : nullptr,
                        &si, &pi)) {
      DWORD e = GetLastError();
      return e == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF : e == ERROR_ACCESS_DENIED ? SE_ERR_ACCESSDENIED : SE_ERR_NOASSOC;
    }
    CloseHandle(pi.hThread);
    if (process) *process = pi.hProcess;
    else CloseHandle(pi.hProcess);
    return 0;
  }
  // A document without an extension has no program associated with it.
  const std::u16string leaf = found.substr(found.find_last_of(u"\\/") + 1);
  struct stat st {};
  if (leaf.find(u'.') == std::u16string::npos && stat(ToHostPath(found).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    SetLastError(ERROR_NO_ASSOCIATION);
    return SE_ERR_NOASSOC;
  }
  HandToHost(ToHostPath(found));
  return 0;
}

// ---- The tray ------------------------------------------------------------------------------

std::mutex g_trayLock;
std::vector<TrayIcon>& Icons() {
  static auto* icons = new std::vector<TrayIcon>;  // outlives static destructors
  return *icons;
}

std::u16string Bounded(const WCHAR* text, size_t max) {
  size_t n = 0;
  while (n < max && text[n]) ++n;
  return std::u16string(text, n);
}

// ---- Help -----------------------------------------------------------------------------------

std::mutex g_helpLock;
HWND g_helpWindow = nullptr;

HWND HelpWindow(const std::u16string& title) {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"HH Parent";
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  std::lock_guard guard(g_helpLock);
  if (g_helpWindow && IsWindow(g_helpWindow)) {
    SetWindowTextW(g_helpWindow, title.c_str());
    return g_helpWindow;
  }
  g_helpWindow = CreateWindowExW(0, u"HH Parent", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                 nullptr, nullptr);
  return g_helpWindow;
}

}  // namespace

std::vector<ShellCall> RecordedShellCalls() {
  std::vector<ShellCall> out;
  std::ifstream in(LogPath());
  for (std::string line; std::getline(in, line);) {
    ShellCall call;
    size_t start = 0;
    bool first = true;
    while (start <= line.size()) {
      size_t tab = line.find('\t', start);
      if (tab == std::string::npos) tab = line.size();
      std::u16string field = Unescape(std::string_view(line).substr(start, tab - start));
      if (first) call.call = field;
      else call.args.push_back(field);
      first = false;
      start = tab + 1;
    }
    out.push_back(std::move(call));
  }
  return out;
}

void ClearRecordedShellCalls() {
  std::error_code ec;
  std::filesystem::remove(LogPath(), ec);
}

std::vector<TrayIcon> TrayIcons() {
  std::lock_guard guard(g_trayLock);
  return Icons();
}

bool ClickTrayIcon(HWND window, UINT id, UINT mouseMessage) {
  TrayIcon icon{};
  {
    std::lock_guard guard(g_trayLock);
    auto& icons = Icons();
    auto it = std::find_if(icons.begin(), icons.end(), [&](auto& i) { return i.window == window && i.id == id; });
    if (it == icons.end() || !it->callbackMessage) return false;
    icon = *it;
  }
  // Version 4 puts the event in LOWORD(lParam) and the id in HIWORD; older
  // versions give the id as wParam and the mouse message as lParam.
  if (icon.version >= NOTIFYICON_VERSION_4)
    return PostMessageW(window, icon.callbackMessage, 0, MAKELONG(mouseMessage, id)) != FALSE;
  return PostMessageW(window, icon.callbackMessage, id, mouseMessage) != FALSE;
}

void RestartTaskbar() {
  {
    std::lock_guard guard(g_trayLock);
    Icons().clear();
  }
  UINT message = RegisterWindowMessageW(u"TaskbarCreated");
  EnumWindows(
      [](HWND w, LPARAM m) -> BOOL {
        SendMessageW(w, static_cast<UINT>(m), 0, 0);
        return TRUE;
      },
      static_cast<LPARAM>(message));
}

}  // namespace qvplat

using namespace qvplat;

extern "C" {

HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                               INT nShowCmd) {
  int error = Execute(lpOperation, lpFile, lpParameters, lpDirectory, nShowCmd, nullptr);
  return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(error ? error : 42));
}

BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (info->fMask & SEE_MASK_IDLIST) {
    // An item of the shell's namespace opened in its window: recorded, as
    // the machine has no window of the shell to show it in.
    std::vector<qvplat::shell::Item> items;
    if (!qvplat::shell::ReadPidl(static_cast<LPCITEMIDLIST>(info->lpIDList), &items)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    Record(u"ShellExecuteExW", {Text(info->lpVerb), qvplat::shell::ParsingName(items), Number(static_cast<uint32_t>(info->nShow))});
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
    info->hProcess = nullptr;
    return TRUE;
  }
  HANDLE process = nullptr;
  int error = Execute(info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory, info->nShow,
                      (info->fMask & SEE_MASK_NOCLOSEPROCESS) ? &process : nullptr);
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(error ? error : 42));
  info->hProcess = process;
  return error ? FALSE : TRUE;
}

BOOL WINAPI Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW data) {
  if (!data || (data->cbSize != sizeof(NOTIFYICONDATAW) && data->cbSize != NOTIFYICONDATAW_V1_SIZE &&
                data->cbSize != NOTIFYICONDATAW_V2_SIZE && data->cbSize != NOTIFYICONDATAW_V3_SIZE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const bool longForm = data->cbSize >= NOTIFYICONDATAW_V2_SIZE;
  const UINT flags = data->uFlags;
  static const char16_t* const names[] = {u"add", u"modify", u"delete", u"setfocus", u"setversion"};
  if (dwMessage > NIM_SETVERSION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard guard(g_trayLock);
  auto& icons = Icons();
  auto it = std::find_if(icons.begin(), icons.end(),
                         [&](auto& i) { return i.window == data->hWnd && i.id == data->uID; });
  if ((dwMessage == NIM_ADD) == (it != icons.end())) {
    SetLastError(ERROR_INVALID_PARAMETER);  // added twice, or not there
    return FALSE;
  }
  if (dwMessage == NIM_DELETE) {
    icons.erase(it);
    Record(u"Shell_NotifyIconW", {names[dwMessage], Number(data->uID)});
    return TRUE;
  }
  if (dwMessage == NIM_ADD) {
    icons.push_back(TrayIcon{data->hWnd, data->uID, 0, 0, {}, {}, {}, 0, false, nullptr});
    it = icons.end() - 1;
  }
  if (dwMessage == NIM_SETVERSION) {
    it->version = longForm ? data->uVersion : 0;
  }
  if (flags & NIF_MESSAGE) it->callbackMessage = data->uCallbackMessage;
  if (flags & NIF_ICON) {
    it->hasIcon = data->hIcon != nullptr;
    it->icon = data->hIcon;
  }
  if (flags & NIF_TIP) it->tip = Bounded(data->szTip, longForm ? 128 : 64);
  if ((flags & NIF_INFO) && longForm) {
    it->balloonText = Bounded(data->szInfo, 256);
    it->balloonTitle = Bounded(data->szInfoTitle, 64);
    it->balloonFlags = data->dwInfoFlags;
  }
  Record(u"Shell_NotifyIconW", {names[dwMessage], Number(data->uID), it->tip, it->balloonTitle, it->balloonText});
  return TRUE;
}

HWND WINAPI HtmlHelpW(HWND, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData) {
  std::u16string file = Text(pszFile);
  std::u16string data;
  if (uCommand == HH_GET_WIN_HANDLE && dwData) data = Text(reinterpret_cast<LPCWSTR>(dwData));
  else if (uCommand == HH_DISPLAY_TOPIC && dwData) data = Text(reinterpret_cast<LPCWSTR>(dwData));
  else data = Number(dwData);
  Record(u"HtmlHelpW", {file, Number(uCommand), data});
  switch (uCommand) {
    case HH_CLOSE_ALL: {
      std::lock_guard guard(g_helpLock);
      if (g_helpWindow && IsWindow(g_helpWindow)) DestroyWindow(g_helpWindow);
      g_helpWindow = nullptr;
      return nullptr;
    }
    case HH_GET_WIN_HANDLE: {
      std::lock_guard guard(g_helpLock);
      return g_helpWindow && IsWindow(g_helpWindow) ? g_helpWindow : nullptr;
    }
    case HH_DISPLAY_TOPIC:
    case HH_DISPLAY_TOC:
    case HH_DISPLAY_INDEX:
    case HH_HELP_CONTEXT: {
      // "file.chm::/topic.htm": the file is what comes before "::".
      std::u16string path = file.substr(0, file.find(u"::"));
      if (path.empty() || Existing(path, {}).empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
      }
      return HelpWindow(path);
    }
    default:
      return nullptr;
  }
}

void WINAPI OpenAs_RunDLLW(HWND, HINSTANCE, LPCWSTR lpszCmdLine, int nCmdShow) {
  Record(u"OpenAs_RunDLLW", {Text(lpszCmdLine), Number(static_cast<uint32_t>(nCmdShow))});
}

BOOL WINAPI WinHelpW(HWND, LPCWSTR lpszHelp, UINT uCommand, ULONG_PTR dwData) {
  Record(u"WinHelpW", {Text(lpszHelp), Number(uCommand), Number(dwData)});
  if (uCommand == HELP_QUIT) return TRUE;
  if (!lpszHelp || Existing(lpszHelp, {}).empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
