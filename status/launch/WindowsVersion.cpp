/*
 * Reads the versions of Windows and of the common controls library, and hands out one shared
 * object of each, built on first use.
 */
#include "WindowsVersion.h"

#include "win/shlwapi.h"

namespace qvlaunch {

CWindowsVersion::CWindowsVersion() {
  // GetVersionExW requires the size to be set; a failed read leaves platform 0, so IsNT and
  // IsWin9x are both false.
  record_.dwOSVersionInfoSize = sizeof record_;
  if (!GetVersionExW(&record_)) record_ = {};
}

CComCtlVersion::CComCtlVersion() {
  if (HMODULE library = LoadLibraryW(u"comctl32.dll")) {
    using GetVersion = HRESULT(CALLBACK*)(DLLVERSIONINFO*);
    if (auto get = reinterpret_cast<GetVersion>(GetProcAddress(library, "DllGetVersion"))) {
      DLLVERSIONINFO info{};
      info.cbSize = sizeof info;
      if (SUCCEEDED(get(&info))) {
        major_ = static_cast<int>(info.dwMajorVersion);
        minor_ = static_cast<int>(info.dwMinorVersion);
        build_ = static_cast<int>(info.dwBuildNumber);
        platform_ = static_cast<int>(info.dwPlatformID);
      }
    }
    // The numbers are copied by now, so the library can go.
    FreeLibrary(library);
  }
  if (major_ == -1) major_ = 4;
  if (minor_ == -1) minor_ = 0;
}

CComCtlVersion::CComCtlVersion(int major, int minor, int build, int platform)
    : major_(major == -1 ? 4 : major), minor_(minor == -1 ? 0 : minor), build_(build), platform_(platform) {}

const CWindowsVersion& WindowsVersion() {
  // Initialized once, even with several threads calling.
  static const CWindowsVersion version;
  return version;
}

const CComCtlVersion& ComCtlVersion() {
  static const CComCtlVersion version;
  return version;
}

}  // namespace qvlaunch
