#include "HelperJob.h"

#include <windows.h>

#include "win/sddl.h"

#include <cstring>
#include <string>
#include <vector>

#include "qvupd/Programs.h"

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

// The program a command line starts: its first part, quoted or up to the
// first blank, which must be a full path ("X:\...") without a quote.
bool ProgramOf(const char* command, char* program, size_t capacity) {
  const char* begin = command;
  const char* end = nullptr;
  if (*begin == '"') {
    ++begin;
    end = std::strchr(begin, '"');
    if (!end) return false;
  } else {
    end = begin + std::strcspn(begin, " \t");
  }
  const size_t length = static_cast<size_t>(end - begin);
  if (length < 4 || length >= capacity) return false;
  const char drive = static_cast<char>(begin[0] | 0x20);
  if (drive < 'a' || drive > 'z' || begin[1] != ':' || begin[2] != '\\') return false;
  std::memcpy(program, begin, length);
  program[length] = '\0';
  return true;
}

bool SameDigest(const std::u16string& digest, const char* recorded) {
  if (std::strlen(recorded) != digest.size()) return false;
  for (size_t i = 0; i < digest.size(); ++i)
    if (static_cast<char>(digest[i]) != static_cast<char>(recorded[i] | 0x20)) return false;
  return true;
}

// The folder part of a path ("" without a backslash).
std::string FolderOf(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  return slash ? std::string(path, static_cast<size_t>(slash - path)) : std::string();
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
  // The SHA-256 the remote installer recorded of the set-up program.
  char recorded[100] = {};
  DWORD recordedSize = sizeof recorded - 1, recordedType = 0;
  if (RegQueryValueExA(key, "CreateProcessHash", nullptr, &recordedType, reinterpret_cast<BYTE*>(recorded),
                       &recordedSize) != ERROR_SUCCESS ||
      recordedType != REG_SZ)
    recorded[0] = '\0';
  // The values are consumed at once, so that the job can run only once.
  const LONG removed = RegDeleteValueA(key, "CreateProcess");
  RegDeleteValueA(key, "CreateProcessHash");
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
  // The helper runs as SYSTEM: a job another user could have written or
  // changed is consumed but not started.
  const bool trusted = OnlyAdministratorsMayWrite(FolderOf(job).c_str()) && OnlyAdministratorsMayWrite(job);
  if (!DeleteFileA(job)) return kJobKept;
  if (!trusted) return kRefused;

  // The program the command names, by its full path; it is held against
  // writers from the check of its bytes to its start.
  char program[MAX_PATH] = {};
  if (!ProgramOf(command, program, sizeof program)) return kRefused;
  HANDLE held = CreateFileA(program, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) return kNotStarted;
  const std::u16string digest = qvupd::FileSha256(held);
  if (digest.empty() || !SameDigest(digest, recorded) || !OnlyAdministratorsMayWrite(program)) {
    CloseHandle(held);
    return kRefused;
  }
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESHOWWINDOW;
  start.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(program, command, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                                      nullptr, &start, &process);
  CloseHandle(held);
  if (!started) return kNotStarted;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return kStarted;
}

}  // namespace

bool OnlyAdministratorsMayWrite(PSECURITY_DESCRIPTOR descriptor) {
  constexpr DWORD kWriting = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                             FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL |
                             MAXIMUM_ALLOWED;
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (!descriptor || !GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) || !present || !acl)
    return false;
  PSID system = nullptr, administrators = nullptr;
  bool only = ConvertStringSidToSidW(u"S-1-5-18", &system) && ConvertStringSidToSidW(u"S-1-5-32-544", &administrators);
  for (DWORD i = 0; only && i < acl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(acl, i, &entry)) {
      only = false;
      break;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // A denial takes rights away; every other kind of entry may grant them.
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || header->AceSize < sizeof(ACCESS_ALLOWED_ACE)) {
      only = false;
      break;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if (!(allowed->Mask & kWriting)) continue;
    PSID trustee = &allowed->SidStart;
    only = EqualSid(trustee, system) || EqualSid(trustee, administrators);
  }
  if (system) LocalFree(system);
  if (administrators) LocalFree(administrators);
  return only;
}

bool OnlyAdministratorsMayWrite(const char* path) {
  constexpr SECURITY_INFORMATION kWanted = DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  if (GetFileSecurityA(path, kWanted, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  std::vector<BYTE> descriptor(needed);
  return GetFileSecurityA(path, kWanted, descriptor.data(), needed, &needed) &&
         OnlyAdministratorsMayWrite(descriptor.data());
}

const char* HelperMutexName(bool nt4) { return nt4 ? "REMINST_QVRILUH.EXE" : "Global\\REMINST_QVRILUH.EXE"; }

HANDLE CreateHelperMutex(bool nt4) {
  // SYSTEM and the administrators hold it; any other log-on may only wait
  // on it (and so finds it), never own or change it.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100000;;;WD)",
                                                            SDDL_REVISION_1, &descriptor, nullptr))
    return nullptr;
  SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
  HANDLE mutex = CreateMutexA(&security, TRUE, HelperMutexName(nt4));
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  SetLastError(error);
  return mutex;
}

int RunHelperJob() {
  const int kind = SystemKind();
  if (kind == 0) return kNoMutex;
  HANDLE mutex = CreateHelperMutex(kind == 1);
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
