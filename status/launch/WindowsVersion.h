// The running Windows version and the common controls' version, each read
// once per process: the status programs choose their system interfaces,
// fonts and list features by them.
#pragma once

#include <windows.h>

#include <string>

namespace qvlaunch {

// Platform identifiers of the version record: 0 Win32s, 1 the Windows 9x
// family, 2 the Windows NT family.
class CWindowsVersion {
 public:
  // The system's version record (GetVersionExW); all zero when it cannot
  // be read.
  CWindowsVersion();
  explicit CWindowsVersion(const OSVERSIONINFOW& record) : record_(record) {}

  bool IsWin32s() const { return Platform() == 0; }
  bool IsWin9x() const { return Platform() == 1; }
  bool IsNT() const { return Platform() == 2; }
  bool IsWin95() const { return Is(1, 4, 0); }
  bool IsWin98() const { return Is(1, 4, 10); }
  bool IsWinMe() const { return Is(1, 4, 90); }
  bool IsNT351() const { return Is(2, 3, 51); }
  bool IsNT4() const { return Is(2, 4, 0); }
  bool IsWin2000() const { return Is(2, 5, 0); }
  bool IsWinXP() const { return Is(2, 5, 1); }
  bool IsWin2003() const { return Is(2, 5, 2); }
  bool IsWin2000OrLater() const { return IsNT() && GetMajorVersion() > 4; }
  bool IsWinXPOrLater() const {
    return IsNT() && (GetMajorVersion() > 5 || (GetMajorVersion() == 5 && GetMinorVersion() != 0));
  }

  DWORD GetMajorVersion() const { return record_.dwMajorVersion; }
  DWORD GetMinorVersion() const { return record_.dwMinorVersion; }
  DWORD GetBuildNumber() const { return record_.dwBuildNumber & 0xFFFF; }
  std::u16string GetServicePackText() const { return record_.szCSDVersion; }

 private:
  DWORD Platform() const { return record_.dwPlatformId; }
  bool Is(DWORD platform, DWORD major, DWORD minor) const {
    return Platform() == platform && GetMajorVersion() == major && GetMinorVersion() == minor;
  }
  OSVERSIONINFOW record_{};
};

// The common controls' version as comctl32.dll's "DllGetVersion" reports
// it; 4.0 (build and platform -1) when the library, its export or the call
// fails.
class CComCtlVersion {
 public:
  CComCtlVersion();
  CComCtlVersion(int major, int minor, int build = -1, int platform = -1);

  int GetMajorVersion() const { return major_; }
  int GetMinorVersion() const { return minor_; }
  int GetBuildNumber() const { return build_; }
  int GetPlatformId() const { return platform_; }
  // The controls of version 4.71 and later (custom drawing, hover cursors,
  // the list's image list).
  bool HasNewControls() const { return major_ > 4 || (major_ == 4 && minor_ >= 71); }

 private:
  int major_ = -1, minor_ = -1, build_ = -1, platform_ = -1;
};

// The process's own, made on first use.
const CWindowsVersion& WindowsVersion();
const CComCtlVersion& ComCtlVersion();

}  // namespace qvlaunch
