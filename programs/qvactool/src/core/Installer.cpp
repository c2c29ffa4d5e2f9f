/*
 * Finds, starts and messages other programs, identifying each by the full path of its image.
 * FindProgramWindow goes through the top-level windows and asks ImageOfWindow who owns a match;
 * IsProcessRunning makes the same comparison over the process list. An image that cannot be read
 * comes back as an empty string, which the comparisons must not take for a match.
 */
#include "Installer.h"

#include <vector>

#include "qvplat/text.h"
#include "win/processes.h"
#include "win/psapi.h"
#include "win/shellapi.h"

namespace qvactool {

namespace {

// Empty when the process cannot be opened or its path cannot be read.
std::u16string ImageOfProcess(DWORD pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) return {};
  WCHAR name[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameExW(process, nullptr, name, MAX_PATH);
  ::CloseHandle(process);
  return std::u16string(name, n);
}

}  // namespace

std::u16string ImageOfWindow(HWND window) {
  DWORD pid = 0;
  if (!window || !::GetWindowThreadProcessId(window, &pid) || !pid) return {};
  // The tool's own windows are answered without opening a process.
  if (pid == ::GetCurrentProcessId()) {
    WCHAR name[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, name, MAX_PATH);
    return std::u16string(name, n);
  }
  return ImageOfProcess(pid);
}

HWND FindProgramWindow(const std::u16string& title, const std::u16string& image) {
  // An unknown owner also has an empty image, so an empty path would match any such window with
  // the right title.
  if (image.empty()) return nullptr;
  struct Search {
    const std::u16string* title;
    const std::u16string* image;
    HWND found;
  } search{&title, &image, nullptr};
  ::EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        WCHAR text[260] = {};
        const int n = ::GetWindowTextW(h, text, 260);
        // The title is compared first, as it spares opening the owner's process for most windows.
        if (std::u16string(text, n > 0 ? static_cast<size_t>(n) : 0) != *s->title) return TRUE;
        if (!qvplat::EqualNoCase(ImageOfWindow(h), *s->image)) return TRUE;
        s->found = h;
        // FALSE ends the enumeration, so the first match is the one returned.
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool TellInstaller(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // True means only that the message was queued, not that the window has handled it.
  return ::PostMessageW(window, message, wParam, lParam) != FALSE;
}

bool IsProcessRunning(const std::u16string& image) {
  std::vector<DWORD> ids(1024);
  DWORD bytes = 0;
  if (!::EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return false;
  ids.resize(bytes / sizeof(DWORD));
  for (DWORD pid : ids) {
    std::u16string name = ImageOfProcess(pid);
    // The placeholder keeps an empty `image` from matching a process whose path could not be read.
    if (name.empty()) name = u"<unknown>";
    if (qvplat::EqualNoCase(name, image)) return true;
  }
  return false;
}

bool IsInstallerAvailable(const std::u16string& installerPath) {
  return !installerPath.empty() && ::GetFileAttributesW(installerPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RunInstaller(const std::u16string& installerPath, const char16_t* arguments) {
  if (installerPath.empty()) return false;
  const HINSTANCE r = ::ShellExecuteW(nullptr, u"open", installerPath.c_str(), arguments, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW reports success by a value above 32; the result is no real instance handle.
  return reinterpret_cast<INT_PTR>(r) > 32;
}

bool StartCommand(const std::u16string& commandLine) {
  // CreateProcessW may write into its command line, so it gets a copy of its own.
  std::u16string line = commandLine;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &si, &pi))
    return false;
  ::WaitForInputIdle(pi.hProcess, INFINITE);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

}  // namespace qvactool
