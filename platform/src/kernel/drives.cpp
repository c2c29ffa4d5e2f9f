// Drives: their kind and room, from the machine's settings (win/files.h).
#include <sys/statvfs.h>
#include <sys/stat.h>

#include <charconv>
#include <filesystem>
#include <string>

#include "net/remote.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/files.h"

namespace {

// The drive letter a root or path names ('\0' for none), the current
// directory's for a null one; '\\' for a UNC path.
char DriveLetterOf(const char16_t* path) {
  std::u16string p = path ? std::u16string(path) : qvplat::CurrentWindowsDirectory();
  if (p.size() >= 2 && (p[0] == u'\\' || p[0] == u'/') && (p[1] == u'\\' || p[1] == u'/')) return '\\';
  if (p.size() < 2 || p[1] != u':') return 0;
  char16_t c = p[0];
  if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return c >= u'a' && c <= u'z' ? static_cast<char>(c) : 0;
}

std::string DriveSetting(char drive, const char* field) {
  std::string key = std::string("drive.") + drive;
  if (*field) key += std::string(".") + field;
  return qvplat::MachineSetting(key);
}

UINT DriveTypeOf(char drive) {
  if (drive == '\\') return DRIVE_REMOTE;
  if (!drive) return DRIVE_NO_ROOT_DIR;
  const std::string kind = DriveSetting(drive, "");
  if (kind == "fixed") return DRIVE_FIXED;
  if (kind == "removable") return DRIVE_REMOVABLE;
  if (kind == "cdrom") return DRIVE_CDROM;
  if (kind == "remote") return DRIVE_REMOTE;
  if (kind == "ramdisk") return DRIVE_RAMDISK;
  if (!kind.empty()) return DRIVE_UNKNOWN;
  if (!DriveSetting(drive, "path").empty()) return DRIVE_CDROM;
  if (drive == 'c') return DRIVE_FIXED;
  struct stat st {};
  const std::string folder = (qvplat::MachineRoot() / std::string(1, drive)).string();
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

bool DriveNumber(const std::string& text, ULONGLONG* out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size();
}

// A removable drive holds a disk while its folder of the machine exists.
bool RemovableDiskIn(char drive) {
  struct stat st {};
  const std::string folder = (qvplat::MachineRoot() / std::string(1, drive)).string();
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The bytes the files below `folder` take in 512-byte sectors, as a small
// disk's one-sector clusters hold them.
ULONGLONG SectorBytesUnder(const std::filesystem::path& folder) {
  ULONGLONG used = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code sizeError;
    if (!it->is_regular_file(sizeError)) continue;
    const ULONGLONG size = it->file_size(sizeError);
    if (!sizeError) used += (size + 511) / 512 * 512;
  }
  return used;
}

// Free bytes and size of the drive that holds `path`.
BOOL DriveRoom(const char16_t* path, ULONGLONG* freeBytes, ULONGLONG* totalBytes) {
  if (path && qvplat::net::IsRemoteFilePath(path)) {
    // Another computer's share tells its own disk's room.
    uint64_t callerFree = 0, total = 0, free = 0;
    if (DWORD e = qvplat::net::RemoteFreeSpace(path, &callerFree, &total, &free)) {
      SetLastError(e);
      return FALSE;
    }
    *freeBytes = callerFree;
    *totalBytes = total;
    return TRUE;
  }
  const char drive = DriveLetterOf(path);
  if (DriveTypeOf(drive) == DRIVE_NO_ROOT_DIR) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  bool ok = false;
  const std::string host = qvplat::ToHostPath(path ? path : qvplat::CurrentWindowsDirectory().c_str(), &ok);
  struct stat st {};
  if (!ok || stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // A removable drive without its disk (no folder) is not ready.
    const bool noDisk = DriveTypeOf(drive) == DRIVE_REMOVABLE && !RemovableDiskIn(drive);
    SetLastError(noDisk ? ERROR_NOT_READY : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct statvfs vfs {};
  const bool hostKnown = statvfs(host.c_str(), &vfs) == 0;
  const ULONGLONG hostFree = hostKnown ? static_cast<ULONGLONG>(vfs.f_bavail) * vfs.f_frsize : 0;
  const ULONGLONG hostTotal = hostKnown ? static_cast<ULONGLONG>(vfs.f_blocks) * vfs.f_frsize : 0;
  const bool sized = drive != '\\' && DriveNumber(DriveSetting(drive, "size"), totalBytes);
  if (!sized) *totalBytes = hostTotal;
  if (drive == '\\' || !DriveNumber(DriveSetting(drive, "free"), freeBytes)) {
    *freeBytes = DriveTypeOf(drive) == DRIVE_CDROM ? 0 : hostFree;
    // A disk of a given size in a removable drive fills as files are
    // written to it: what its sectors hold is gone from its room.
    if (sized && DriveTypeOf(drive) == DRIVE_REMOVABLE) {
      const ULONGLONG used = SectorBytesUnder(qvplat::MachineRoot() / std::string(1, drive));
      *freeBytes = used < *totalBytes ? *totalBytes - used : 0;
    }
  }
  if (*totalBytes < *freeBytes) *totalBytes = *freeBytes;
  return TRUE;
}

}  // namespace

extern "C" {

UINT WINAPI GetDriveTypeW(LPCWSTR lpRootPathName) { return DriveTypeOf(DriveLetterOf(lpRootPathName)); }

UINT WINAPI GetDriveTypeA(LPCSTR lpRootPathName) {
  if (!lpRootPathName) return GetDriveTypeW(nullptr);
  const std::u16string root = qvplat::FromAnsi(lpRootPathName);
  return GetDriveTypeW(root.c_str());
}

DWORD WINAPI GetLogicalDrives() {
  DWORD mask = 0;
  for (char d = 'a'; d <= 'z'; ++d)
    if (DriveTypeOf(d) != DRIVE_NO_ROOT_DIR) mask |= 1u << (d - 'a');
  return mask;
}

BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
  ULONGLONG freeBytes = 0, total = 0;
  if (!DriveRoom(lpDirectoryName, &freeBytes, &total)) return FALSE;
  if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = freeBytes;
  if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = total;
  if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = freeBytes;
  return TRUE;
}

BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
  if (!lpDirectoryName)
    return GetDiskFreeSpaceExW(nullptr, lpFreeBytesAvailableToCaller, lpTotalNumberOfBytes, lpTotalNumberOfFreeBytes);
  const std::u16string dir = qvplat::FromAnsi(lpDirectoryName);
  return GetDiskFreeSpaceExW(dir.c_str(), lpFreeBytesAvailableToCaller, lpTotalNumberOfBytes,
                             lpTotalNumberOfFreeBytes);
}

BOOL WINAPI GetDiskFreeSpaceW(LPCWSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                              LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters) {
  ULONGLONG freeBytes = 0, total = 0;
  if (!DriveRoom(lpRootPathName, &freeBytes, &total)) return FALSE;
  // A floppy disk's cluster is one sector; other drives' eight.
  const char drive = DriveLetterOf(lpRootPathName);
  const bool floppy = DriveTypeOf(drive) == DRIVE_REMOVABLE && total <= 2949120;
  const ULONGLONG sectors = floppy ? 1 : 8;
  const ULONGLONG cluster = 512 * sectors;
  auto clusters = [cluster](ULONGLONG bytes) {
    ULONGLONG n = bytes / cluster;
    return static_cast<DWORD>(n > 0xFFFFFFFFull ? 0xFFFFFFFFull : n);
  };
  if (lpSectorsPerCluster) *lpSectorsPerCluster = static_cast<DWORD>(sectors);
  if (lpBytesPerSector) *lpBytesPerSector = 512;
  if (lpNumberOfFreeClusters) *lpNumberOfFreeClusters = clusters(freeBytes);
  if (lpTotalNumberOfClusters) *lpTotalNumberOfClusters = clusters(total);
  return TRUE;
}

BOOL WINAPI GetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                              LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters) {
  if (!lpRootPathName)
    return GetDiskFreeSpaceW(nullptr, lpSectorsPerCluster, lpBytesPerSector, lpNumberOfFreeClusters,
                             lpTotalNumberOfClusters);
  const std::u16string root = qvplat::FromAnsi(lpRootPathName);
  return GetDiskFreeSpaceW(root.c_str(), lpSectorsPerCluster, lpBytesPerSector, lpNumberOfFreeClusters,
                           lpTotalNumberOfClusters);
}

}  // extern "C"
