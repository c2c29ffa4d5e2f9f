#include "FrontEnd.h"

#include <algorithm>

#include "qvplat/object_security.h"

namespace qvcdfront {

BYTE ClassifyOs(const OSVERSIONINFOEXW& v, bool extended) {
  const DWORD major = v.dwMajorVersion, minor = v.dwMinorVersion;
  if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    if (major != 4) return 0;
    switch (minor) {
      case 0: return 1;
      case 10: return HIWORD(v.dwBuildNumber) == 0x045A ? 3 : 2;
      case 90: return 3;
      default: return 0;
    }
  }
  if (v.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
  const bool workstation = extended && v.wProductType == VER_NT_WORKSTATION;
  const auto xp = [&]() -> BYTE { return extended && (v.wSuiteMask & VER_SUITE_PERSONAL) ? 15 : 16; };
  if (major == 3 && minor == 51) return 11;
  if (major == 4) return 12;
  if (major == 5) {
    switch (minor) {
      case 0: return workstation ? 13 : 14;
      case 1: return xp();
      case 2: return workstation ? xp() : 17;
      default: return 255;
    }
  }
  if (major == 6) return workstation ? 18 : 19;
  return 0;
}

BYTE FrontEndOsCode() {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v))) return ClassifyOs(v, true);
  OSVERSIONINFOEXW plain{};
  plain.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&plain))) return ClassifyOs(plain, false);
  return 0;
}

LANGID MapPrimaryLanguage(LANGID language) {
  switch (PRIMARYLANGID(language)) {
    case 6: return 1030;
    case 7: return 1031;
    case 9: return 1033;
    case 10: return 3082;
    case 11: return 1035;
    case 12: return 1036;
    case 16: return 1040;
    case 17: return 1041;
    case 19: return 1043;
    case 20: return 1044;
    case 21: return 1045;
    case 29: return 1053;
    default: return language;
  }
}

StartOptions ParseStartOptions(std::u16string_view commandLine) {
  std::u16string lower(commandLine);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; });
  StartOptions options;
  constexpr std::u16string_view kLanguage = u"/langid:", kMode = u"/inst_mode";
  if (const size_t at = lower.find(kLanguage); at != std::u16string::npos && at > 0) {
    const std::u16string digits = lower.substr(at + kLanguage.size(), 4);
    unsigned value = 0;
    for (char16_t c : digits) {
      if (c < u'0' || c > u'9') break;
      value = value * 10 + (c - u'0');
    }
    options.hasLanguage = true;
    options.language = MapPrimaryLanguage(static_cast<LANGID>(value));
  }
  if (const size_t at = lower.find(kMode); at != std::u16string::npos && at > 0) options.installMode = lower.substr(at, 20);
  return options;
}

std::u16string ProgramFolder() {
  char16_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  std::u16string folder(path, n);
  const size_t slash = folder.rfind(u'\\');
  return slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1);
}

std::u16string MainIniName(std::u16string_view programFileName) {
  const size_t dot = programFileName.rfind(u'.');
  if (dot == std::u16string_view::npos) return u"ini";
  return std::u16string(programFileName.substr(0, dot + 1)) + u"ini";
}

HANDLE CreateSharedMutex(const std::u16string& name, BYTE osCode) {
  const std::u16string full = osCode > 12 ? u"Global\\" + name : name;
  qvplat::UserObjectSecurity security(MUTEX_ALL_ACCESS, SYNCHRONIZE);
  if (!security.Attributes()) return nullptr;
  HANDLE mutex = CreateMutexW(security.Attributes(), TRUE, full.c_str());
  if (!mutex) return nullptr;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return nullptr;
  }
  return mutex;
}

bool DeviceInstallPending() {
  HMODULE setupapi = LoadLibraryW(u"setupapi.dll");
  if (!setupapi) return false;
  using WaitFn = DWORD(WINAPI*)(DWORD);
  auto wait = reinterpret_cast<WaitFn>(GetProcAddress(setupapi, "CMP_WaitNoPendingInstallEvents"));
  const bool pending = wait && wait(0) == WAIT_TIMEOUT;
  FreeLibrary(setupapi);
  return pending;
}

}  // namespace qvcdfront
