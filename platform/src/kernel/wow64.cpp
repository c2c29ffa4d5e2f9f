// WOW64: a program the machine marks 32-bit runs as a 32-bit process on an
// x64 machine. Its file's marker ("#qvprogram <built name>") is followed by the
// line "#qvbits 32" (InstallProgram32); the kernel reads it from the image the
// parent handed over. What such a process sees differently: IsWow64Process,
// the redirection of System32 per thread, the 32-bit registry view
// (registry.cpp asks Registry32View) and GetSystemInfo's processor.
#include <atomic>
#include <fstream>
#include <string>

#include "internal/process_start.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvplat/wow64.h"
#include "win/files.h"
#include "win/processes.h"
#include "win/psapi.h"
#include "win/sysinfo.h"

namespace qvplat {
namespace {

constexpr char kBitsMarker[] = "#qvbits 32";

// -1 not yet known, 0 a 64-bit process, 1 a 32-bit one.
std::atomic<int> g_marked32{-1};

// The thread's redirection: on unless the thread turned it off.
thread_local bool t_redirectionOff = false;

// How many PrintHostScopes the thread is in: it serves a printer DC as the
// 64-bit print host while above 0.
thread_local int t_printHost = 0;

bool ImageMarked32() {
  const std::string& image = Inherited().imageHostPath;
  if (image.empty()) return false;
  std::ifstream in(image, std::ios::binary);
  std::string line;
  for (int i = 0; i < 4 && std::getline(in, line); ++i) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line == kBitsMarker) return true;
  }
  return false;
}

bool Marked32() {
  int v = g_marked32.load();
  if (v < 0) {
    v = ImageMarked32() ? 1 : 0;
    g_marked32.store(v);
  }
  return v == 1;
}

bool Is(std::u16string_view a, std::u16string_view b) { return EqualNoCase(a, b); }

}  // namespace

bool IsX86Machine() { return MachineSetting("processor", "x64") == "x86"; }

bool IsWow64Self() { return t_printHost == 0 && Marked32() && !IsX86Machine(); }

PrintHostScope::PrintHostScope() { ++t_printHost; }
PrintHostScope::~PrintHostScope() { --t_printHost; }

void SetWow64Self(bool wow64) { g_marked32.store(wow64 ? 1 : 0); }

bool RedirectSystemFolder(std::vector<std::u16string_view>& parts) {
  if (t_redirectionOff || parts.size() < 2 || g_marked32.load() == 0 || !IsWow64Self()) return false;
  if (!Is(parts[0], u"Windows") || !Is(parts[1], u"System32")) return false;
  // The folders WOW64 leaves shared, and "config", where the registry's
  // database lies, which every process reaches as the one registry.
  if (parts.size() >= 3) {
    for (const char16_t* shared : {u"catroot", u"catroot2", u"config", u"driverstore", u"logfiles", u"spool"})
      if (Is(parts[2], shared)) return false;
    if (parts.size() >= 4 && Is(parts[2], u"drivers") && Is(parts[3], u"etc")) return false;
  }
  parts[1] = u"SysWOW64";
  return true;
}

std::vector<std::u16string> Registry32View(std::vector<std::u16string> path, bool ask64, bool ask32) {
  const bool view32 = IsWow64Self() || (ask32 && !IsX86Machine());
  if (ask64 || path.size() < 2 || !Is(path[0], u"SOFTWARE") || !view32) return path;
  if (Is(path[1], u"Wow6432Node") || Is(path[1], u"Classes") || Is(path[1], u"Policies") ||
      Is(path[1], u"RegisteredApplications"))
    return path;
  if (Is(path[1], u"Microsoft") && path.size() >= 3) {
    for (const char16_t* shared : {u"COM3", u"EventSystem", u"Notepad", u"OLE", u"RPC"})
      if (Is(path[2], shared)) return path;
    if (Is(path[2], u"Windows NT") && path.size() >= 5 && Is(path[3], u"CurrentVersion"))
      for (const char16_t* shared :
           {u"Console", u"FontDpi", u"FontLink", u"FontMapper", u"Fonts", u"FontSubstitutes", u"Gre_Initialize",
            u"Image File Execution Options", u"LanguagePack", u"NetworkCards", u"Perflib", u"Ports", u"Print",
            u"ProfileList", u"Time Zones"})
        if (Is(path[4], shared)) return path;
  }
  path.insert(path.begin() + 1, u"Wow6432Node");
  return path;
}

bool InstallProgram32(const char16_t* windowsPath, const char* builtName) {
  if (!InstallProgram(windowsPath, builtName)) return false;
  bool ok = false;
  std::ofstream out(ToHostPath(windowsPath, &ok), std::ios::app);
  out << kBitsMarker << "\n";
  if (!ok || !out) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace qvplat

extern "C" {

BOOL WINAPI IsWow64Process(HANDLE hProcess, PBOOL Wow64Process) {
  if (!hProcess || !Wow64Process) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hProcess == GetCurrentProcess()) {
    *Wow64Process = qvplat::IsWow64Self() ? TRUE : FALSE;
    return TRUE;
  }
  // Another process: what its image says.
  WCHAR image[MAX_PATH] = {};
  DWORD length = MAX_PATH;
  *Wow64Process = FALSE;
  if (QueryFullProcessImageNameW(hProcess, 0, image, &length) && !qvplat::IsX86Machine()) {
    bool ok = false;
    std::ifstream in(qvplat::ToHostPath(image, &ok), std::ios::binary);
    std::string line;
    for (int i = 0; ok && i < 4 && std::getline(in, line); ++i)
      if (line.rfind(qvplat::kBitsMarker, 0) == 0) *Wow64Process = TRUE;
  }
  return TRUE;
}

BOOL WINAPI Wow64DisableWow64FsRedirection(PVOID* OldValue) {
  if (!qvplat::IsWow64Self()) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (OldValue) *OldValue = reinterpret_cast<PVOID>(static_cast<uintptr_t>(qvplat::t_redirectionOff));
  qvplat::t_redirectionOff = true;
  return TRUE;
}

BOOL WINAPI Wow64RevertWow64FsRedirection(PVOID OldValue) {
  if (!qvplat::IsWow64Self()) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  qvplat::t_redirectionOff = reinterpret_cast<uintptr_t>(OldValue) != 0;
  return TRUE;
}

BOOLEAN WINAPI Wow64EnableWow64FsRedirection(BOOLEAN Wow64FsEnableRedirection) {
  if (!qvplat::IsWow64Self()) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  qvplat::t_redirectionOff = !Wow64FsEnableRedirection;
  return TRUE;
}

UINT WINAPI GetSystemWow64DirectoryW(LPWSTR lpBuffer, UINT uSize) {
  if (qvplat::IsX86Machine()) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  const std::u16string dir = qvplat::WindowsDir() + u"\\SysWOW64";
  if (!lpBuffer || uSize <= dir.size()) return static_cast<UINT>(dir.size() + 1);
  std::copy(dir.begin(), dir.end(), lpBuffer);
  lpBuffer[dir.size()] = 0;
  return static_cast<UINT>(dir.size());
}

UINT WINAPI GetSystemWow64DirectoryA(LPSTR lpBuffer, UINT uSize) {
  WCHAR wide[MAX_PATH];
  UINT n = GetSystemWow64DirectoryW(wide, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return n;
  const std::string text = qvplat::ToAnsi(std::u16string(wide, n));
  if (!lpBuffer || uSize <= text.size()) return static_cast<UINT>(text.size() + 1);
  std::copy(text.begin(), text.end(), lpBuffer);
  lpBuffer[text.size()] = 0;
  return static_cast<UINT>(text.size());
}

}  // extern "C"
