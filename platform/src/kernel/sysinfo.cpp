// Processor, page and version queries, from the host and the machine's settings.
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string>

#include "qvplat/machine.h"
#include "win/sysinfo.h"

namespace {

struct WinVer {
  DWORD major = 6, minor = 2, build = 9200;
};

// "major.minor[.build]"; a setting that does not read as numbers keeps the
// default rather than report a half-parsed version.
WinVer MachineWinVer() {
  WinVer def;
  std::string s = qvplat::MachineSetting("winver", "6.2.9200");
  DWORD parts[3] = {0, 0, 0};
  const char* p = s.data();
  const char* end = s.data() + s.size();
  int n = 0;
  while (n < 3) {
    auto [next, ec] = std::from_chars(p, end, parts[n]);
    if (ec != std::errc() || next == p) return def;
    ++n;
    p = next;
    if (p == end) break;
    if (*p != '.') return def;
    ++p;
  }
  if (p != end || n < 2) return def;
  return WinVer{parts[0], parts[1], parts[2]};
}

void FillSystemInfo(LPSYSTEM_INFO si) {
  if (!si) return;
  std::memset(si, 0, sizeof(*si));
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  if (cpus < 1) cpus = 1;
  if (cpus > 64) cpus = 64;  // one processor group's mask
  si->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  si->dwPageSize = 4096;
  si->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000ull);
  si->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFFull);
  si->dwActiveProcessorMask = cpus == 64 ? ~DWORD_PTR{0} : ((DWORD_PTR{1} << cpus) - 1);
  si->dwNumberOfProcessors = static_cast<DWORD>(cpus);
  si->dwProcessorType = PROCESSOR_AMD_X8664;
  si->dwAllocationGranularity = 65536;
  si->wProcessorLevel = 6;
  si->wProcessorRevision = 0;
}

}  // namespace

extern "C" {

void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) { FillSystemInfo(lpSystemInfo); }

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) { FillSystemInfo(lpSystemInfo); }

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = info->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memset(info, 0, size);
  info->dwOSVersionInfoSize = size;
  WinVer v = MachineWinVer();
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  if (size == sizeof(OSVERSIONINFOEXW)) reinterpret_cast<LPOSVERSIONINFOEXW>(info)->wProductType = VER_NT_WORKSTATION;
  return TRUE;
}

DWORD WINAPI GetVersion() {
  WinVer v = MachineWinVer();
  return (v.major & 0xFF) | ((v.minor & 0xFF) << 8) | ((v.build & 0x7FFF) << 16);
}

BOOL WINAPI IsWow64Process(HANDLE hProcess, PBOOL Wow64Process) {
  if (!hProcess || !Wow64Process) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *Wow64Process = FALSE;
  return TRUE;
}

}  // extern "C"
