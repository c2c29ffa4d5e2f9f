// The running system's version as the firmware route asks for it: the
// platform, the version numbers and the tests of the systems by name.
#pragma once

#include <windows.h>

#include <string>

namespace qvupd {

class COSVersion {
 public:
  // The running system's record (GetVersionExW).
  COSVersion();
  explicit COSVersion(const OSVERSIONINFOW& info) : info_(info) {}
  virtual ~COSVersion() = default;

  DWORD PlatformId() const { return info_.dwPlatformId; }
  DWORD MajorVersion() const { return info_.dwMajorVersion; }
  DWORD MinorVersion() const { return info_.dwMinorVersion; }
  DWORD BuildNumber() const { return info_.dwBuildNumber & 0xFFFF; }
  std::u16string ServicePack() const { return info_.szCSDVersion; }

  bool IsWin32s() const { return info_.dwPlatformId == VER_PLATFORM_WIN32s; }
  bool IsWindows9x() const { return info_.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS; }
  bool IsWindowsNT() const { return info_.dwPlatformId == VER_PLATFORM_WIN32_NT; }

  bool IsWindows95() const { return Is9x(4, 0); }
  bool IsWindows98() const { return Is9x(4, 10); }
  bool IsWindowsMe() const { return Is9x(4, 90); }
  bool IsWindowsNT351() const { return IsNt(3, 51); }
  bool IsWindowsNT4() const { return IsNt(4, 0); }
  bool IsWindows2000() const { return IsNt(5, 0); }
  bool IsWindowsXP() const { return IsNt(5, 1); }
  bool IsWindowsServer2003() const { return IsNt(5, 2); }
  bool IsWindows2000OrLater() const { return IsWindowsNT() && info_.dwMajorVersion > 4; }
  bool IsWindowsXPOrLater() const {
    return IsWindowsNT() && (info_.dwMajorVersion > 5 || (info_.dwMajorVersion == 5 && info_.dwMinorVersion != 0));
  }

 private:
  bool Is9x(DWORD major, DWORD minor) const {
    return IsWindows9x() && info_.dwMajorVersion == major && info_.dwMinorVersion == minor;
  }
  bool IsNt(DWORD major, DWORD minor) const {
    return IsWindowsNT() && info_.dwMajorVersion == major && info_.dwMinorVersion == minor;
  }
  OSVERSIONINFOW info_{};
};

}  // namespace qvupd
