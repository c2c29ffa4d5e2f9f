#include "HelperJob.h"

#include <windows.h>

#include <cstring>

namespace qvriluh {
namespace {

const char kJobKey[] = "Software\\Quorvel\\Quorvel Printer Driver";
const char kNoData[] = "No Data";

// 0 none of the systems the helper knows, 1 NT 4.0, 2 any other.
int SystemKind() {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExA(&v)) return 0;
  if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return 2;
  if (v.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
  if (v.dwMajorVersion == 3 && v.dwMinorVersion == 51) return 2;
  if (v.dwMajorVersion == 4) return 1;
  if (v.dwMajorVersion == 5 || v.dwMajorVersion == 6) return 2;
  return 0;
}

// The job INI beside the helper the value names: "" when it names no folder.
bool JobFileOf(const char* value, char* path, size_t capacity) {
  const char* text = value[0] == '"' ? value + 1 : value;
  const char* slash = std::strrchr(text, '\\');
  if (!slash) return false;
  const size_t folder = static_cast<size_t>(slash - text);
  static const char kName[] = "\\qvriinf.ini";
  if (folder + sizeof kName > capacity) return false;
  std::memcpy(path, text, folder);
  std::memcpy(path + folder, kName, sizeof kName);
  return true;
}

int TakeJob() {
  REGSAM view = 0;
  BOOL wow64 = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &wow64)) return kNoKey;
  if (wow64) view = KEY_WOW64_64KEY;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kJobKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | view, &key) != ERROR_SUCCESS)
    return kNoKey;
  char value[520] = {};
  DWORD size = sizeof value - 1, type = 0;
  const LONG read =
      RegQueryValueExA(key, "CreateProcess", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    RegCloseKey(key);
    return kNoValue;
  }
  // The value is consumed at once, so that the job can run only once.
  const LONG removed = RegDeleteValueA(key, "CreateProcess");
  RegCloseKey(key);
  if (removed != ERROR_SUCCESS) return kValueKept;

  char job[520] = {};
  if (!JobFileOf(value, job, sizeof job)) return kNoJobFile;
  const DWORD attributes = GetFileAttributesA(job);
  if (attributes == INVALID_FILE_ATTRIBUTES) return kNoJobFile;
  if ((attributes & FILE_ATTRIBUTE_READONLY) && !SetFileAttributesA(job, attributes & ~FILE_ATTRIBUTE_READONLY))
    return kNoJobFile;
  char command[520] = {};
  GetPrivateProfileStringA("CreateProcess", "Command", kNoData, command, sizeof command, job);
  if (std::strcmp(command, kNoData) == 0) return kNoCommand;
  if (!DeleteFileA(job)) return kJobKept;

  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESHOWWINDOW;
  start.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &start,
                      &process))
    return kNotStarted;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return kStarted;
}

}  // namespace

const char* HelperMutexName(bool nt4) { return nt4 ? "REMINST_QVRILUH.EXE" : "Global\\REMINST_QVRILUH.EXE"; }

int RunHelperJob() {
  const int kind = SystemKind();
  if (kind == 0) return kNoMutex;
  // A present but empty access list: a helper of any log-on finds this one.
  SECURITY_DESCRIPTOR descriptor;
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE))
    return kNoMutex;
  SECURITY_ATTRIBUTES security{sizeof security, &descriptor, FALSE};
  HANDLE mutex = CreateMutexA(&security, TRUE, HelperMutexName(kind == 1));
  if (!mutex) return kNoMutex;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return kNoMutex;
  }
  const int result = TakeJob();
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return result;
}

}  // namespace qvriluh
