// The uninstaller's shared services: the classification taken at load, the
// deletion lists and their work (DeleteUsedFile, RebootSpooler), and the file,
// registry, process and redirection helpers the removals use.
#include <cstring>
#include <memory>

#include "Uninst.h"
#include "qvinst/ChildProcess.h"
#include "qvinst/InfFiles.h"
#include "qvinst/SystemKind.h"
#include "qvplat/text.h"
#include "win/ini.h"
#include "win/sysinfo.h"
#include "win/winsvc.h"

namespace qvuninst {

namespace {

// A function-local static is built on first use, so Lib() also works when another static's
// initialiser calls it. The pointer is empty before the first Lib() and again after ResetState().
std::unique_ptr<State>& Holder() {
  static std::unique_ptr<State> state;
  return state;
}

// Asks for the extended record first and, where the system refuses that size, for the plain one.
// *extended tells the caller whether wProductType was filled in or is only the zero of the memset.
bool GetVersionRecord(OSVERSIONINFOEXA* info, bool* extended) {
  std::memset(info, 0, sizeof *info);
  info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
  *extended = true;
  if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(info))) return true;
  std::memset(info, 0, sizeof *info);
  info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  *extended = false;
  return GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(info)) != FALSE;
}

}  // namespace

int ClassifyGeneration() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return -1;
  if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return 0;
  if (info.dwPlatformId != VER_PLATFORM_WIN32_NT) return -1;
  // Of the 3.x versions only 3.51 is known: 3.50 gives -1, while 5.0, 5.1 and 5.2 all give 3
  // below.
  if (info.dwMajorVersion == 3) return info.dwMinorVersion == 51 ? 1 : -1;
  if (info.dwMajorVersion == 4) return 2;
  if (info.dwMajorVersion == 5) return 3;
  return info.dwMajorVersion > 5 ? 4 : -1;
}

// Finer than ClassifyGeneration: it also reads the minor version and, for 6.x, the product type.
// For example, 5.1 gives 6, and 6.1 gives 10 on a workstation and 11 on a server.
int ClassifyRelease() {
  OSVERSIONINFOEXA info{};
  bool extended = false;
  if (!GetVersionRecord(&info, &extended)) return -1;
  const DWORD major = info.dwMajorVersion, minor = info.dwMinorVersion;
  if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    if (minor == 0) return 0;
    if (minor == 10) return 1;
    if (minor == 90) return 2;
    return -1;
  }
  if (info.dwPlatformId != VER_PLATFORM_WIN32_NT) return -1;
  if (major == 3) return minor == 51 ? 3 : -1;
  if (major == 4) return 4;
  if (major == 5) return minor == 0 ? 5 : minor == 1 ? 6 : 7;
  if (major != 6) return -1;
  // Without the extended record the product type is unknown: a workstation.
  const bool workstation = !extended || info.wProductType == VER_NT_WORKSTATION;
  // Each 6.x minor owns a pair of numbers, the server's odd one and the workstation's just below
  // it: 6.0 is 9 and 8, and 6.3 or a higher minor is 15 and 14.
  const int server = minor == 0 ? 9 : minor == 1 ? 11 : minor == 2 ? 13 : 15;
  return workstation ? server - 1 : server;
}

// Built for the platform's 64-bit convention, the library counts a 64-bit
// system as the 32-bit one counted itself under WOW64.
bool ProcessIsWow64() { return qvinst::IsWow64(); }

bool Listed(const std::vector<std::string>& list, const std::string& item) {
  for (const auto& entry : list)
    if (qvplat::EqualNoCase(entry, item)) return true;
  return false;
}

// The first call takes the classification and later calls reuse it. The reference stays valid
// until ResetState(), which destroys the object behind it.
State& Lib() {
  auto& state = Holder();
  if (!state) {
    state = std::make_unique<State>();
    state->generation = ClassifyGeneration();
    state->release = ClassifyRelease();
    state->wow64 = ProcessIsWow64();
  }
  return *state;
}

void ResetState() { Holder().reset(); }

// ---- Files -----------------------------------------------------------------------------------------

bool FileExists(const std::string& path) {
  // MAX_PATH counts the terminating NUL, so the longest path accepted has 259 bytes.
  if (path.empty() || path.size() >= MAX_PATH || path.find_first_of("*?") != std::string::npos) return false;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
  if (path.empty() || path.size() >= MAX_PATH || path.find_first_of("*?") != std::string::npos) return false;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
  // test a missing path would pass as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFileNow(const std::string& path) {
  if (!FileExists(path)) return true;
  // DeleteFileA refuses a read-only file, so the attributes are cleared first. They stay cleared
  // if the deletion then fails, for instance because the file is in use.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileA(path.c_str()) != FALSE;
}

namespace {

// The whole [Rename] section of WININIT.INI, however long: a section that
// fills the buffer is read again into a larger one, so that writing it back
// loses none of the entries already there.
bool ReadRenameSection(const std::string& ini, std::vector<char>* section) {
  // The sizes run 32767, 65534, 131068 and so on, ten tries up to 16776704 bytes. A section that
  // fills even the last one makes the function fail rather than return a cut list.
  for (DWORD size = 32767; size <= (1u << 24); size *= 2) {
    section->assign(size, '\0');
    const DWORD n = GetPrivateProfileSectionA("Rename", section->data(), size, ini.c_str());
    // The call returns size - 2 when it had to cut the section, so only a smaller count proves it
    // complete. The count includes the NUL after the last entry but not the one closing the list,
    // so after the resize another entry can be appended directly.
    if (n < size - 2) {
      section->resize(n);
      return true;
    }
  }
  return false;
}

}  // namespace

bool DeleteFileAtRestart(const std::string& path) {
  if (!FileExists(path)) return true;
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  // Windows 9x does not support MoveFileExA's delayed moves, so there the request goes into the
  // file that the system works through at startup.
  if (Lib().generation == 0) {
    const std::string windows = WindowsFolder();
    if (windows.empty()) return false;
    const std::string ini = qvinst::JoinPath(windows, "WININIT.INI");
    std::vector<char> section;
    if (!ReadRenameSection(ini, &section)) return false;
    // NUL as the destination means deletion. Several lines may share that key, and writing a
    // single key would replace an earlier NUL line, so the whole section is read, extended and
    // written back.
    const std::string line = "NUL=" + path;
    section.insert(section.end(), line.begin(), line.end());
    // The first NUL ends the new line, the second ends the list.
    section.push_back('\0');
    section.push_back('\0');
    const bool written = WritePrivateProfileSectionA("Rename", section.data(), ini.c_str()) != FALSE;
    // With the three texts null this call only flushes the cached file to disk. Its result says
    // nothing about the write, which is why that was kept beforehand.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.c_str());
    return written;
  }
  return MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

int RemoveFolderNowOrAtRestart(const std::string& path) {
  if (!FolderExists(path)) return -1;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (RemoveDirectoryA(path.c_str())) return 0;
  // A folder that still holds files waiting for the restart cannot be removed now. Delayed
  // operations run in the order they were requested, so the files must be scheduled before their
  // folder for it to be empty by then.
  return MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? 1 : -1;
}

// The scan runs forward because a byte seen from the end cannot be told to be a lead or a trail
// byte. In code page 932 the bytes 41 5C 95 5C give 1, not 3, since the last 5C belongs to the
// character begun by 95.
size_t FindLastBackslash(const std::string& text) {
  size_t last = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (IsDBCSLeadByte(byte)) {
      ++i;  // its trail byte may be 0x5C and is no backslash
      continue;
    }
    if (byte == '\\') last = i;
  }
  return last;
}

std::string SystemFolder() {
  char folder[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  // On success the result is the length without the NUL. When the buffer is too small it is the
  // size needed, so a value of MAX_PATH or more means the buffer holds no usable path.
  return n > 0 && n < MAX_PATH ? std::string(folder, n) : std::string();
}

std::string WindowsFolder() {
  char folder[MAX_PATH] = {};
  const UINT n = GetWindowsDirectoryA(folder, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(folder, n) : std::string();
}

// Compares text only and never asks the disk. `folder` must come without a trailing backslash:
// with C:\Temp, C:\Temp\a\b.dll passes, while C:\Temp2\b.dll fails at the separator and
// C:\Temp\..\b.dll at its component.
bool PathInside(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() <= folder.size() + 1 || path.size() >= MAX_PATH) return false;
  if (!qvplat::EqualNoCase(std::string_view(path).substr(0, folder.size()), folder)) return false;
  if (path[folder.size()] != '\\') return false;
  const std::string rest = path.substr(folder.size() + 1);
  if (rest.find_first_of(":/*?\"<>|") != std::string::npos) return false;
  size_t start = 0;
  // The bound includes rest.size() so that a trailing backslash yields one last, empty part and is
  // refused: for "a\" the second turn starts at 2, the size of the text.
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// ---- Registry -------------------------------------------------------------------------------------------

bool RegistryKeyExists(HKEY root, const std::string& path) {
  // An empty path would open the root itself. Refusing it here also keeps DeleteRegistryTree,
  // which asks this function first, from walking a whole hive.
  if (path.empty()) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// RegDeleteKeyA on the NT family refuses a key that has subkeys, so the tree is taken from the
// leaves upwards by recursion.
bool DeleteRegistryTree(HKEY root, const std::string& path) {
  if (!RegistryKeyExists(root, path)) return true;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &key) != ERROR_SUCCESS) return false;
  std::vector<std::string> subkeys;
  // The names are collected before anything is deleted, because each deletion would shift the
  // indexes and the enumeration would skip keys.
  for (DWORD index = 0;; ++index) {
    char name[256] = {};
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name, size);
  }
  for (const auto& subkey : subkeys) {
    if (!DeleteRegistryTree(root, path + "\\" + subkey)) {
      // The inner call left its error code as the last error. It is kept across RegCloseKey, which
      // may change it.
      const DWORD error = GetLastError();
      RegCloseKey(key);
      SetLastError(error);
      return false;
    }
  }
  RegCloseKey(key);
  const LONG rc = RegDeleteKeyA(root, path.c_str());
  // Registry calls return their error instead of setting the last error, so it is stored for
  // callers that use GetLastError.
  if (rc != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(rc));
  return rc == ERROR_SUCCESS;
}

// Each turn deletes `key` and then decides whether its parent is the next one. For SOFTWARE\A\B\C
// it deletes C, then B if that left it empty, then A likewise, and stops because A's parent is
// SOFTWARE.
void DeleteKeyAndEmptyParents(HKEY root, std::string key, bool goneCounts) {
  if (!goneCounts && !RegistryKeyExists(root, key)) return;
  for (;;) {
    if (!DeleteRegistryTree(root, key)) return;
    const size_t slash = FindLastBackslash(key);
    if (slash == std::string::npos) return;
    const std::string parent = key.substr(0, slash);
    if (qvplat::EqualNoCase(parent, "SOFTWARE")) return;
    if (!RegistryKeyExists(root, parent)) {
      // A run killed while it climbed went on above this one.
      if (!goneCounts) return;
      key = parent;
      continue;
    }
    HKEY open = nullptr;
    if (RegOpenKeyExA(root, parent.c_str(), 0, KEY_READ, &open) != ERROR_SUCCESS) return;
    char first[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    const LONG subkey = RegEnumKeyExA(open, 0, first, &size, nullptr, nullptr, nullptr, nullptr);
    // The call before may have overwritten the size with a name's length. A value name too long
    // for the buffer gives another error than ERROR_NO_MORE_ITEMS, and so also keeps the parent.
    size = MAX_PATH;
    const LONG value = RegEnumValueA(open, 0, first, &size, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(open);
    // In use (a subkey or value), or unreadable: the parent stays.
    if (subkey != ERROR_NO_MORE_ITEMS || value != ERROR_NO_MORE_ITEMS) return;
    key = parent;
  }
}

bool ReadRegistryText(HKEY root, const std::string& path, const char* value, size_t limit, std::string* text) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  // The extra byte stays zero, since registry texts may be stored without a terminating NUL.
  std::vector<char> data(limit + 1, '\0');
  DWORD size = static_cast<DWORD>(limit), type = 0;
  const LONG rc = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  RegCloseKey(key);
  // Data longer than `limit` fails here with ERROR_MORE_DATA. A REG_EXPAND_SZ text is handed over
  // as stored, its variables not expanded.
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  text->assign(data.data(), strnlen(data.data(), size));
  // With a limit of 4, "abc" and its NUL fit and give true. Four characters without a NUL give
  // false, although *text has been assigned by then.
  return text->size() < limit;
}

// ---- Processes -------------------------------------------------------------------------------------------

bool RunHidden(const std::string& application, const std::string& commandLine) {
  return qvinst::RunHiddenAndWait(application, commandLine, kPace.Paced(kChildLimitMs));
}

// ---- Redirection -----------------------------------------------------------------------------------------

FsRedirectionGuard::FsRedirectionGuard(bool wow64) {
  if (!wow64) return;
  HMODULE kernel = GetModuleHandleA("kernel32");
  using DisableFn = BOOL(WINAPI*)(PVOID*);
  // Looked up at run time because older systems do not export it, and a static import would keep
  // the library from loading there.
  auto disable = kernel ? reinterpret_cast<DisableFn>(GetProcAddress(kernel, "Wow64DisableWow64FsRedirection"))
                        : nullptr;
  // Set only when the call succeeded, so the destructor reverts just what was turned off here. The
  // setting belongs to the calling thread, so the guard must be destroyed on the thread that made
  // it.
  disabled_ = disable && disable(&old_);
}

FsRedirectionGuard::~FsRedirectionGuard() {
  if (!disabled_) return;
  HMODULE kernel = GetModuleHandleA("kernel32");
  using RevertFn = BOOL(WINAPI*)(PVOID);
  if (auto revert = kernel ? reinterpret_cast<RevertFn>(GetProcAddress(kernel, "Wow64RevertWow64FsRedirection"))
                           : nullptr)
    revert(old_);
}

// ---- The spooler ----------------------------------------------------------------------------------------

qvinst::ServiceTimings SpoolerTimings() {
  qvinst::ServiceTimings timings;
  timings.stopLimitMs = 30000;
  timings.startLimitMs = 30000;
  timings.longestHintMs = 5000;
  timings.zeroHintMs = 1000;
  timings.settleMs = 0;
  timings.startAttempts = 15;
  timings.pace = &kPace;
  return timings;
}

namespace {

// False also when the service cannot be queried or is still stopping. StopSpooler then takes its
// ordinary path.
bool SpoolerStopped() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return false;
  SC_HANDLE spooler = OpenServiceA(manager, "Spooler", SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  const bool stopped = spooler && QueryServiceStatus(spooler, &status) && status.dwCurrentState == SERVICE_STOPPED;
  if (spooler) CloseServiceHandle(spooler);
  CloseServiceHandle(manager);
  return stopped;
}

}  // namespace

// On success one entry name is pushed on openStops, and a StartSpooler call must follow to take it
// off. On failure nothing is pushed and the caller must not call StartSpooler.
bool StopSpooler(std::vector<std::string>* stopped) {
  stopped->clear();
  State& lib = Lib();
  // A spooler found stopped (a run killed while it was) counts as stopped,
  // and is started with the others afterwards; its dependants cannot run
  // without it.
  const bool foundStopped = SpoolerStopped();
  std::vector<std::string> services =
      foundStopped ? std::vector<std::string>{"Spooler"} : qvinst::SpoolerAndDependents();
  // Known before the first stop, so that a run killed in between has them
  // started again by the next.
  journal::Fields entry{journal::kServices};
  entry.insert(entry.end(), services.begin(), services.end());
  const std::string name = journal::Add(entry);
  if (foundStopped) {
    *stopped = services;
  } else if (!qvinst::StopServices(services, SpoolerTimings(), stopped)) {
    // Those already stopped have been started again.
    journal::Remove(name);
    return false;
  }
  // Pushed even when the name is empty because the entry could not be written, so that pushes and
  // pops stay paired.
  lib.openStops.push_back(name);
  return true;
}

bool StartSpooler(const std::vector<std::string>& stopped) {
  State& lib = Lib();
  const bool started = qvinst::StartServices(stopped, SpoolerTimings());
  if (!lib.openStops.empty()) {
    // A start that failed stays known: the next run starts them again.
    if (started) journal::Remove(lib.openStops.back());
    // Popped whether or not the start succeeded. The last stop is undone first, so nested stops
    // each meet their own entry.
    lib.openStops.pop_back();
  }
  return started;
}

// 1 when the spooler was stopped and started again, 0 when either half failed.
int RebootSpooler() {
  std::vector<std::string> stopped;
  if (!StopSpooler(&stopped)) return 0;
  return StartSpooler(stopped) ? 1 : 0;
}

// The spooler is stopped first because it keeps driver files loaded, and loaded files cannot be
// deleted. Returns 0 when no restart is needed, 1 when something waits for one, and -1 when the
// spooler could not be stopped, in which case nothing is deleted, or not started again.
int DeleteUsedFile() {
  State& lib = Lib();
  // Lives until the return, so the deletions below reach the real System32 and not SysWOW64 when
  // the process is a 32-bit one.
  FsRedirectionGuard redirection(lib.wow64);
  std::vector<std::string> stopped;
  if (!StopSpooler(&stopped)) return -1;
  bool restart = false;
  for (const auto& file : lib.usedFiles) {
    if (DeleteFileNow(file)) continue;
    if (DeleteFileAtRestart(file)) restart = true;
  }
  // Folders come after the files because only an empty folder can be removed, and in reverse so
  // that a parent recorded before its subfolder goes after it: C:\A, C:\A\B is worked as B, then
  // A.
  for (auto folder = lib.usedFolders.rbegin(); folder != lib.usedFolders.rend(); ++folder)
    if (RemoveFolderNowOrAtRestart(*folder) == 1) restart = true;
  // Every recorded file and folder is gone or waits for the restart: what
  // the run kept for a second one is done.
  journal::ClearDone();
  // A failed start outweighs a pending restart: the result is -1 even when `restart` is true.
  if (!StartSpooler(stopped)) return -1;
  return restart ? 1 : 0;
}

}  // namespace qvuninst
