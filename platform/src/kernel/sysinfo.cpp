// Processor, page and version queries, from the host and the machine's settings.
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string>

#include "qvplat/machine.h"
#include "qvplat/wow64.h"
#include "win/sysinfo.h"

namespace {

// Answers version and processor queries from two sources: version, platform, product type and
// suite come from the machine's settings, read afresh on each call, and the processor count comes
// from sysconf. MachineWinVer parses the version for GetVersion and GetVersionExW; GetVersionExA
// and VerifyVersionInfoW in turn fill a wide structure through GetVersionExW, so their answers
// agree. FillSystemInfo serves both system-info calls, which differ in whether a 32-bit process is
// shown the real machine. VerSetConditionMask packs three bits of comparison per field, and
// VerifyVersionInfoW reads them back through ConditionOf and applies them with Compare.
struct WinVer {
  DWORD major = 6, minor = 2, build = 9200;
};

// "major.minor[.build]"; a setting that does not read as numbers keeps the
// default rather than report a half-parsed version.
WinVer MachineWinVer() {
  WinVer def;
  std::string s = qvplat::MachineSetting("winver", "6.2.9200");
  // Starts at zero, so a setting of "10.0" reports build 0 and not the default build.
  DWORD parts[3] = {0, 0, 0};
  const char* p = s.data();
  const char* end = s.data() + s.size();
  int n = 0;
  while (n < 3) {
    auto [next, ec] = std::from_chars(p, end, parts[n]);
    // from_chars takes no blanks or sign and reports overflow, so " 6.2", "-6.2" and a part beyond
    // 32 bits all give the default. So does "6.2.", whose third part is empty.
    if (ec != std::errc() || next == p) return def;
    ++n;
    p = next;
    if (p == end) break;
    if (*p != '.') return def;
    ++p;
  }
  // Text left after three parts, as in "6.2.9200.1", or a lone major such as "6" gives the
  // default.
  if (p != end || n < 2) return def;
  return WinVer{parts[0], parts[1], parts[2]};
}

// A number setting, decimal or 0x hex; the fallback when it reads as neither.
DWORD NumberSetting(std::string_view key, DWORD fallback) {
  const std::string s = qvplat::MachineSetting(key);
  if (s.empty()) return fallback;
  const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  DWORD v = 0;
  // from_chars does not accept a 0x prefix even in base 16, so it is stepped over: "0x100" is read
  // from "100" and gives 256.
  auto [end, ec] = std::from_chars(s.data() + (hex ? 2 : 0), s.data() + s.size(), v, hex ? 16 : 10);
  // The end check turns down trailing text: "12abc" gives the fallback, not 12.
  return ec == std::errc() && end == s.data() + s.size() ? v : fallback;
}

// The processor the caller sees: a 32-bit process sees an x86 one.
void FillSystemInfo(LPSYSTEM_INFO si, bool native) {
  if (!si) return;
  const bool x86 = qvplat::IsX86Machine() || (!native && qvplat::IsWow64Self());
  std::memset(si, 0, sizeof(*si));
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 when it cannot tell; report one processor then.
  if (cpus < 1) cpus = 1;
  if (cpus > 64) cpus = 64;  // one processor group's mask
  si->wProcessorArchitecture = x86 ? PROCESSOR_ARCHITECTURE_INTEL : PROCESSOR_ARCHITECTURE_AMD64;
  si->dwPageSize = 4096;
  si->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000ull);
  si->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(x86 ? 0x7FFEFFFFull : 0x7FFFFFFEFFFFull);
  // Shifting a 64-bit value by 64 is undefined, so a full group gets its mask separately; 4
  // processors give (1 << 4) - 1 = 0xF.
  si->dwActiveProcessorMask = cpus == 64 ? ~DWORD_PTR{0} : ((DWORD_PTR{1} << cpus) - 1);
  si->dwNumberOfProcessors = static_cast<DWORD>(cpus);
  si->dwProcessorType = x86 ? PROCESSOR_INTEL_PENTIUM : PROCESSOR_AMD_X8664;
  si->dwAllocationGranularity = 65536;
  si->wProcessorLevel = 6;
  si->wProcessorRevision = 0;
}

// The 3-bit comparison VerSetConditionMask keeps for one field (its bit's index).
BYTE ConditionOf(ULONGLONG mask, DWORD field) {
  // The field must be a single non-zero bit, since ctz of zero is undefined. VER_BUILDNUMBER, 4,
  // has index 2, so its condition sits in bits 6 to 8.
  int index = __builtin_ctz(field);
  return static_cast<BYTE>((mask >> (3 * index)) & 7);
}

// Compares one numeric field, unsigned. VER_AND and VER_OR fall to the default and fail; the suite
// mask, which uses them, is compared in VerifyVersionInfoW itself.
bool Compare(DWORD running, DWORD wanted, BYTE condition) {
  switch (condition) {
    case VER_EQUAL: return running == wanted;
    case VER_GREATER: return running > wanted;
    case VER_GREATER_EQUAL: return running >= wanted;
    case VER_LESS: return running < wanted;
    case VER_LESS_EQUAL: return running <= wanted;
    default: return false;
  }
}

}  // namespace

extern "C" {

void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) { FillSystemInfo(lpSystemInfo, false); }

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) { FillSystemInfo(lpSystemInfo, true); }

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The caller's size says which of the two structures it passed; it is kept here because the
  // memset below wipes it.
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
  info->dwPlatformId =
      qvplat::MachineSetting("platform", "nt") == "9x" ? VER_PLATFORM_WIN32_WINDOWS : VER_PLATFORM_WIN32_NT;
  // The extra fields exist only in the larger structure; writing them for the smaller one would
  // run past the caller's memory.
  if (size == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<LPOSVERSIONINFOEXW>(info);
    ex->wProductType = static_cast<BYTE>(NumberSetting("producttype", VER_NT_WORKSTATION));
    ex->wSuiteMask = static_cast<WORD>(NumberSetting("suitemask", VER_SUITE_SINGLEUSERTS));
  }
  return TRUE;
}

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD size = info->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  OSVERSIONINFOEXW wide{};
  wide.dwOSVersionInfoSize = sizeof(wide);
  // Cannot fail: the pointer is not null and the size is one GetVersionExW accepts.
  GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&wide));
  std::memset(info, 0, size);
  info->dwOSVersionInfoSize = size;
  info->dwMajorVersion = wide.dwMajorVersion;
  info->dwMinorVersion = wide.dwMinorVersion;
  info->dwBuildNumber = wide.dwBuildNumber;
  info->dwPlatformId = wide.dwPlatformId;
  // szCSDVersion stays empty: the machine runs no service pack.
  if (size == sizeof(OSVERSIONINFOEXA)) {
    // Copied field by field, because the narrow and wide structures hold szCSDVersion in different
    // character sizes and the fields after it lie at different offsets.
    auto* ex = reinterpret_cast<LPOSVERSIONINFOEXA>(info);
    ex->wServicePackMajor = wide.wServicePackMajor;
    ex->wServicePackMinor = wide.wServicePackMinor;
    ex->wSuiteMask = wide.wSuiteMask;
    ex->wProductType = wide.wProductType;
  }
  return TRUE;
}

ULONGLONG WINAPI VerSetConditionMask(ULONGLONG mask, DWORD typeMask, BYTE condition) {
  for (int index = 0; index < 8; ++index) {
    if (!(typeMask & (1u << index))) continue;
    // Clears the field's old three bits first, so a second call for a field replaces its condition
    // and does not mix with it. VER_MAJORVERSION, index 1, with VER_GREATER_EQUAL, 3, gives 3 << 3
    // = 0x18.
    mask &= ~(ULONGLONG{7} << (3 * index));
    mask |= ULONGLONG{condition & 7u} << (3 * index);
  }
  return mask;
}

BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW wanted, DWORD typeMask, ULONGLONG conditions) {
  if (!wanted || typeMask == 0 || (typeMask & ~0xFFu)) {
    SetLastError(ERROR_BAD_ARGUMENTS);
    return FALSE;
  }
  // A field asked for without a condition is a bad call, found before anything is compared.
  for (DWORD field = 1; field <= VER_PRODUCT_TYPE; field <<= 1)
    if ((typeMask & field) && ConditionOf(conditions, field) == 0) {
      SetLastError(ERROR_BAD_ARGUMENTS);
      return FALSE;
    }
  OSVERSIONINFOEXW running{};
  running.dwOSVersionInfoSize = sizeof(running);
  GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&running));

  bool ok = true;
  // Major, minor, service-pack major and minor are one version: the first
  // field asked for that differs decides with its own comparison, and when
  // all are equal the last one asked for decides.
  const struct {
    DWORD field, running, wanted;
  } version[] = {
      {VER_MAJORVERSION, running.dwMajorVersion, wanted->dwMajorVersion},
      {VER_MINORVERSION, running.dwMinorVersion, wanted->dwMinorVersion},
      {VER_SERVICEPACKMAJOR, running.wServicePackMajor, wanted->wServicePackMajor},
      {VER_SERVICEPACKMINOR, running.wServicePackMinor, wanted->wServicePackMinor},
  };
  int last = -1;
  for (int i = 0; i < 4; ++i)
    if (typeMask & version[i].field) last = i;
  // With VER_GREATER_EQUAL on both, running 6.2 against wanted 5.3 is settled by 6 >= 5 and the
  // minor is not looked at; against 6.1 the majors are equal and 2 >= 1 decides. With no version
  // field asked for, last is -1 and ok stays true.
  for (int i = 0; i <= last; ++i) {
    if (!(typeMask & version[i].field)) continue;
    if (version[i].running != version[i].wanted || i == last) {
      ok = Compare(version[i].running, version[i].wanted, ConditionOf(conditions, version[i].field));
      break;
    }
  }
  if (ok && (typeMask & VER_BUILDNUMBER))
    ok = Compare(running.dwBuildNumber, wanted->dwBuildNumber, ConditionOf(conditions, VER_BUILDNUMBER));
  if (ok && (typeMask & VER_PLATFORMID))
    ok = Compare(running.dwPlatformId, wanted->dwPlatformId, ConditionOf(conditions, VER_PLATFORMID));
  if (ok && (typeMask & VER_PRODUCT_TYPE))
    ok = Compare(running.wProductType, wanted->wProductType, ConditionOf(conditions, VER_PRODUCT_TYPE));
  if (ok && (typeMask & VER_SUITENAME)) {
    const WORD have = running.wSuiteMask, want = wanted->wSuiteMask;
    switch (ConditionOf(conditions, VER_SUITENAME)) {
      // VER_AND needs every wanted suite bit present; VER_OR needs one of them, or none wanted.
      case VER_AND: ok = (have & want) == want; break;
      case VER_OR: ok = want == 0 || (have & want) != 0; break;
      default:
        SetLastError(ERROR_BAD_ARGUMENTS);
        return FALSE;
    }
  }
  if (!ok) {
    SetLastError(ERROR_OLD_WIN_VERSION);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetVersion() {
  WinVer v = MachineWinVer();
  // Major goes in the low byte, minor in the next and build in the high word: 6.2.9200 gives
  // 0x23F00206. The 0x7FFF mask keeps the top bit clear.
  return (v.major & 0xFF) | ((v.minor & 0xFF) << 8) | ((v.build & 0x7FFF) << 16);
}

}  // extern "C"
