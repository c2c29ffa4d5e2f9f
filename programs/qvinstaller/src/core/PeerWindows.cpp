#include "PeerWindows.h"

#include "InstallerSettings.h"
#include "ProgramLaunch.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "win/processes.h"
#include "win/psapi.h"
#include "win/tlhelp32.h"

namespace qvinst {

std::u16string ImageOfProcess(DWORD pid) {
  if (!pid) return {};
  char16_t name[MAX_PATH] = {};
  if (pid == GetCurrentProcessId()) return std::u16string(name, GetModuleFileNameW(nullptr, name, MAX_PATH));
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) return {};
  const DWORD n = GetModuleFileNameExW(process, nullptr, name, MAX_PATH);
  CloseHandle(process);
  return std::u16string(name, n);
}

std::u16string ImageOfWindow(HWND window) {
  DWORD pid = 0;
  if (!window || !GetWindowThreadProcessId(window, &pid) || !pid) return {};
  return ImageOfProcess(pid);
}

namespace {

// A program's image with or without its ".exe".
std::u16string WithoutExe(const std::u16string& image) {
  if (image.size() >= 4 && qvplat::EqualNoCase(image.substr(image.size() - 4), u".exe"))
    return image.substr(0, image.size() - 4);
  return image;
}

}  // namespace

HWND FindProgramWindow(const std::u16string& title, const std::u16string& image) {
  if (image.empty()) return nullptr;
  const std::u16string wanted = WithoutExe(image);
  struct Search {
    const std::u16string* title;
    const std::u16string* image;
    HWND found;
  } search{&title, &wanted, nullptr};
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        char16_t text[260] = {};
        const int n = GetWindowTextW(h, text, 260);
        if (std::u16string(text, n > 0 ? static_cast<size_t>(n) : 0) != *s->title) return TRUE;
        if (!qvplat::EqualNoCase(WithoutExe(ImageOfWindow(h)), *s->image)) return TRUE;
        s->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

namespace {

// The tool's image as the settings name it (with or without ".exe"): its
// path in the installer's folder.
std::u16string ToolImage() {
  if (!g_pSetting || g_pSetting->ConfigurePrint.empty()) return {};
  std::u16string path = InInstallerFolder(g_pSetting->ConfigurePrint);
  char16_t full[MAX_PATH] = {};
  if (GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr)) path = full;
  return path;
}

// The process that started this one; 0 when unknown.
DWORD ParentProcessId() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  CloseHandle(snapshot);
  return parent;
}

// The top-level window titled exactly `title` of process `pid`.
HWND FindWindowOfProcess(const std::u16string& title, DWORD pid) {
  if (!pid) return nullptr;
  struct Search {
    const std::u16string* title;
    DWORD pid;
    HWND found;
  } search{&title, pid, nullptr};
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        DWORD owner = 0;
        if (!GetWindowThreadProcessId(h, &owner) || owner != s->pid) return TRUE;
        char16_t text[260] = {};
        const int n = GetWindowTextW(h, text, 260);
        if (std::u16string(text, n > 0 ? static_cast<size_t>(n) : 0) != *s->title) return TRUE;
        s->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

HWND FindToolWindow(const std::u16string& title) {
  const std::u16string image = ToolImage();
  if (!image.empty()) return FindProgramWindow(title, image);
  // Settings that could not be read name no tool: only the program that
  // started the installer can be a tool waiting for it.
  return FindWindowOfProcess(title, ParentProcessId());
}

bool IsToolProcess(DWORD pid) {
  if (!pid) return false;
  const std::u16string image = ToolImage();
  if (image.empty()) return pid == ParentProcessId();
  return qvplat::EqualNoCase(WithoutExe(ImageOfProcess(pid)), WithoutExe(image));
}

bool FromInstallerOrTool() {
  const DWORD sender = qvplat::MessageSenderProcessId();
  return sender == GetCurrentProcessId() || IsToolProcess(sender);
}

bool TellTool(const std::u16string& title, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND tool = FindToolWindow(title);
  if (!tool) return false;
  // Sent: the tool has acted on it (shown itself, ended) when this returns.
  SendMessageW(tool, message, wParam, lParam);
  return true;
}

}  // namespace qvinst
