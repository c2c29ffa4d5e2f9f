/*
 * Reaches another PC's registry, network shares, services and restart through Windows calls that
 * take a "\\pc" name, and turns the outcomes into small integer codes. Registry reads and writes
 * pass through OpenKeyPath, which connects, picks the 32- or 64-bit view and hands back a key that
 * the caller closes. Share lookups supply the local paths from which remote paths are translated
 * in both directions. Service work runs in a fixed order: Build lists, StopAll stops and marks,
 * RestartStopped walks the same list backwards. Netapi32, ws2_32 and one advapi32 function are
 * loaded at call time, so a missing export becomes an ordinary failure result.
 */
#include "RemoteAccess.h"

#define QV_WINSOCK_NO_NAME_MACROS
#include "win/winsock2.h"
#include "win/ws2tcpip.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "HostNames.h"
#include "PathText.h"
#include "RemoteFiles.h"
#include "StatusWindowHook.h"
#include "qvplat/pace.h"
#include "win/lmshare.h"
#include "win/lmwksta.h"
#include "win/winnetwk.h"

namespace qvrinst {

int g_registryViewProcessor = 0;

qvplat::Pace& RemotePace() {
  // Built at the first call, and the same object is returned from then on, so all remote waits
  // share one pace.
  static qvplat::Pace pace(u"SOFTWARE\\Quorvel\\Remote Install");
  return pace;
}

namespace {

// An unknown hive number gives nullptr, which OpenKeyPath reports as -1 before it tries to
// connect.
HKEY HiveKey(int hive) {
  return hive == kHiveLocalMachine ? HKEY_LOCAL_MACHINE : hive == kHiveUsers ? HKEY_USERS : nullptr;
}

// Lets unique_ptr close registry keys, so the early returns in the methods below cannot leak one.
struct KeyCloser {
  void operator()(HKEY k) const {
    if (k) RegCloseKey(k);
  }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// The system folder's library of that name, freed with the object.
class SystemLibrary {
 public:
  explicit SystemLibrary(const char* name) {
    char folder[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryA(folder, sizeof folder);
    // GetSystemDirectoryA returns the size it needs when the buffer is too small, so n must also
    // be below the buffer size. The full path keeps the DLL search order out of the choice.
    if (n > 0 && n < sizeof folder) module_ = LoadLibraryA((std::string(folder) + "\\" + name).c_str());
  }
  ~SystemLibrary() {
    if (module_) FreeLibrary(module_);
  }
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;
  // Gives nullptr when the library did not load or lacks the function, so callers test the
  // pointers alone. A pointer obtained here must not be called after the SystemLibrary object is
  // gone, because the destructor unloads the module.
  template <class F>
  F Get(const char* name) const {
    return module_ ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name))) : nullptr;
  }

 private:
  HMODULE module_ = nullptr;
};

// Passing -1 makes the count include the terminating NUL, which the final resize drops: "pc" gives
// n = 3 and a result of length 2. On failure the string starts with one character, so that size()
// - 1 cannot wrap below zero and the result is empty.
std::u16string Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_OEMCP, 0, text.c_str(), -1, nullptr, 0);
  std::u16string out(n > 0 ? static_cast<size_t>(n) : 1, u'\0');
  if (n > 0) MultiByteToWideChar(CP_OEMCP, 0, text.c_str(), -1, reinterpret_cast<LPWSTR>(out.data()), n);
  out.resize(out.size() - 1);
  return out;
}

std::string Narrow(const char16_t* text) {
  const int n = WideCharToMultiByte(CP_OEMCP, 0, reinterpret_cast<LPCWSTR>(text), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, reinterpret_cast<LPCWSTR>(text), -1, out.data(), n, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

// Platform id and version of the PC's workstation data; false when asked in vain.
bool Workstation(const std::string& pc, DWORD* platform, DWORD* major, DWORD* minor) {
  SystemLibrary netapi("Netapi32.DLL");
  auto info = netapi.Get<PFN_NetWkstaGetInfo>("NetWkstaGetInfo");
  auto release = netapi.Get<PFN_NetApiBufferFree>("NetApiBufferFree");
  if (!info || !release) return false;
  std::u16string server = Wide(pc);
  BYTE* block = nullptr;
  // Asks for information level 100, which is why the block is read as WKSTA_INFO_100. The library
  // allocates the block, so the fields are copied out before it is released.
  if (info(server.data(), 100, &block) != NERR_Success || !block) return false;
  const auto* w = reinterpret_cast<const WKSTA_INFO_100*>(block);
  *platform = w->wki100_platform_id;
  *major = w->wki100_ver_major;
  *minor = w->wki100_ver_minor;
  release(block);
  return true;
}

// The state the service reaches within the wait: 500 ms, then up to 120
// more looks half a second apart. Cancel ends the wait, unreached.
bool WaitForState(SC_HANDLE service, DWORD wanted) {
  SERVICE_STATUS status{};
  if (!StepPause(500)) return false;
  if (QueryServiceStatus(service, &status) && status.dwCurrentState == wanted) return true;
  for (int i = 0; i < 120; ++i) {
    if (!StepPause(500)) return false;
    // A failed query does not end the wait; it only uses up one of the looks.
    if (!QueryServiceStatus(service, &status)) continue;
    if (i < 119 && status.dwCurrentState == wanted) return true;
  }
  return false;
}

// Closes the service before its manager on every way out. OpenService fills it step by step, so a
// manager opened without a service is closed as well.
struct Handles {
  SC_HANDLE manager = nullptr, service = nullptr;
  ~Handles() {
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
  }
};

// Opens the PC's service; 1 open, 0 no such service, -1 failure.
int OpenService(const std::string& pc, const std::string& name, Handles* h) {
  h->manager = OpenSCManagerA(pc.c_str(), "ServicesActive", GENERIC_READ);
  if (!h->manager) return -1;
  h->service = OpenServiceA(h->manager, name.c_str(), SERVICE_ALL_ACCESS);
  if (h->service) return 1;
  // Only this error means that the service is absent. Callers treat 0 as acceptable in places, so
  // a refused access must stay -1.
  return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : -1;
}

}  // namespace

// ---- CRemoteRegistry ------------------------------------------------------------------

REGSAM CRemoteRegistry::View() const {
  // For other processor kinds no view flag is passed, and the ...32 calls then read the same keys
  // as the plain ones.
  if (g_registryViewProcessor != 2) return 0;
  return view32_ ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

int CRemoteRegistry::OpenKeyPath(const std::string& machine, int hive, const std::string& path, bool create,
                                 HKEY* key) {
  *key = nullptr;
  const HKEY root = HiveKey(hive);
  if (!root) return -1;
  HKEY connected = nullptr;
  if (RegConnectRegistryA(machine.empty() ? nullptr : machine.c_str(), root, &connected) != ERROR_SUCCESS)
    return -1;
  // With an empty path the connected hive itself is the result, and the caller closes it like any
  // other key.
  if (path.empty()) {
    *key = connected;
    return 1;
  }
  // The whole path in one call: the view applies to the path from the hive
  // (a key of the 32-bit view lies below SOFTWARE\Wow6432Node).
  std::string subKey;
  // Rebuilds the path without empty parts, so leading, doubled and trailing backslashes do no
  // harm. For "SOFTWARE\Quorvel\" the parts end at 8 and 16; the last round starts at 17, the
  // length of the text, finds nothing and adds nothing.
  for (size_t at = 0; at <= path.size();) {
    size_t end = FindFirstChar(path.substr(at), '\\');
    end = end == std::string::npos ? path.size() : at + end;
    if (end > at) subKey += (subKey.empty() ? "" : "\\") + path.substr(at, end - at);
    at = end + 1;
  }
  HKEY current = nullptr;
  const LSTATUS status =
      create ? RegCreateKeyExA(connected, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_READ | KEY_WRITE | View(), nullptr, &current, nullptr)
             : RegOpenKeyExA(connected, subKey.c_str(), 0, KEY_READ | View(), &current);
  // The opened key is a handle of its own and stays valid after the hive connection is closed.
  RegCloseKey(connected);
  // Only a plain open can report a missing key as 0; when creating, each error is -1.
  if (status != ERROR_SUCCESS) return !create && status == ERROR_FILE_NOT_FOUND ? 0 : -1;
  *key = current;
  return 1;
}

int CRemoteRegistry::SetValue(const std::string& machine, int hive, const std::string& path, const std::string& name,
                              int type, const void* data, DWORD size) {
  HKEY raw = nullptr;
  // The key is created before the type and data are checked, so a call refused further down can
  // still leave a new, empty key behind.
  if (OpenKeyPath(machine, hive, path, true, &raw) != 1) return 0;
  Key key(raw);
  if (name.empty()) return 1;
  DWORD regType = 0;
  switch (type) {
    case kTypeSz:
      regType = REG_SZ;
      // Size 0 means "work it out": the text's length plus its NUL here, 4 bytes for a DWORD. Such
      // a text must be NUL-terminated. Multi-strings and binary data have no such default and fail
      // at the check below when the size is 0.
      if (size == 0) size = static_cast<DWORD>(std::strlen(static_cast<const char*>(data)) + 1);
      break;
    case kTypeMultiSz: regType = REG_MULTI_SZ; break;
    case kTypeDword:
      regType = REG_DWORD;
      if (size == 0) size = 4;
      break;
    case kTypeBinary: regType = REG_BINARY; break;
    default: return 0;
  }
  if (size == 0 || !data) return 0;
  return RegSetValueExA(key.get(), name.c_str(), 0, regType, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS
             ? 1
             : 0;
}

int CRemoteRegistry::GetValue(const std::string& machine, int hive, const std::string& path, const std::string& name,
                              void* buffer, DWORD capacity, int type, DWORD expected) {
  HKEY raw = nullptr;
  if (const int opened = OpenKeyPath(machine, hive, path, false, &raw); opened != 1) return opened;
  Key key(raw);
  DWORD regType = 0, size = 0;
  // The first query fetches only type and size, so that both can be checked before anything is
  // written to the caller's buffer.
  const LSTATUS asked = RegQueryValueExA(key.get(), name.c_str(), nullptr, &regType, nullptr, &size);
  if (asked == ERROR_FILE_NOT_FOUND) return 0;
  if (asked != ERROR_SUCCESS) return -1;
  static const DWORD kTypes[] = {REG_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY};
  // The table follows the order of RegistryTypeCode, so kTypeDword (2) picks REG_DWORD. A new type
  // code needs its entry at the same index, and the upper bound raised.
  if (type != kTypeAny && (type < 0 || type > 3 || kTypes[type] != regType)) return -1;
  if (expected != 0 && size != expected) return -1;
  if (regType == REG_DWORD) size = 4;
  if (regType == REG_QWORD) size = 8;
  // The value must fit the caller's buffer whole; nothing is cut.
  if (!buffer || size > capacity) return -1;
  // Offers only the size found before: a value that has grown between the two queries fails with
  // -1 instead of being read in part.
  DWORD read = size;
  if (RegQueryValueExA(key.get(), name.c_str(), nullptr, nullptr, static_cast<BYTE*>(buffer), &read) !=
      ERROR_SUCCESS)
    return -1;
  return 1;
}

int CRemoteRegistry::KeyExists(const std::string& machine, int hive, const std::string& path) {
  HKEY raw = nullptr;
  const int opened = OpenKeyPath(machine, hive, path, false, &raw);
  // Takes ownership just to close the key. When the open failed, raw is null and nothing is
  // closed.
  Key key(raw);
  return opened;
}

int CRemoteRegistry::GetValueSize(const std::string& machine, int hive, const std::string& path,
                                  const std::string& name, DWORD* size) {
  *size = 0;
  HKEY raw = nullptr;
  if (const int opened = OpenKeyPath(machine, hive, path, false, &raw); opened != 1) return opened;
  Key key(raw);
  if (RegQueryValueExA(key.get(), name.c_str(), nullptr, nullptr, nullptr, size) != ERROR_SUCCESS) return 0;
  // A value that exists but holds no bytes is reported as 0, the same as a missing one.
  return *size > 0 ? 1 : 0;
}

int CRemoteRegistry::ListValues(const std::string& machine, int hive, const std::string& path,
                                std::vector<RegistryValueText>* values) {
  HKEY raw = nullptr;
  if (const int opened = OpenKeyPath(machine, hive, path, false, &raw); opened != 1) return opened;
  Key key(raw);
  for (DWORD i = 0;; ++i) {
    char name[260] = {};
    BYTE data[260] = {};
    // The call overwrites both sizes with the lengths it returned, so they are set anew in each
    // round. The data is stored with its exact byte count and keeps any NUL the registry holds.
    DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
    if (RegEnumValueA(key.get(), i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
    values->push_back({name, type, std::string(reinterpret_cast<char*>(data), dataSize)});
  }
  return 1;
}

int CRemoteRegistry::ListSubkeys(const std::string& machine, int hive, const std::string& path,
                                 std::vector<std::string>* names) {
  HKEY raw = nullptr;
  // Unlike ListValues, this gives 0 both for a missing key and for a failure. Names are appended;
  // the caller's list is not cleared.
  if (OpenKeyPath(machine, hive, path, false, &raw) != 1) return 0;
  Key key(raw);
  for (DWORD i = 0;; ++i) {
    char name[260] = {};
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names->push_back(name);
  }
  return 1;
}

int CRemoteRegistry::ListSubkeys32(const std::string& machine, int hive, const std::string& path,
                                   std::vector<std::string>* names) {
  // The switch lives in the object and is read by View() while the key is opened, so it must be
  // reset before the next plain call. One object must therefore not serve two threads at once.
  view32_ = 1;
  const int r = ListSubkeys(machine, hive, path, names);
  view32_ = 0;
  return r;
}

int CRemoteRegistry::GetValue32(const std::string& machine, int hive, const std::string& path,
                                const std::string& name, void* buffer, DWORD capacity, int type, DWORD expected) {
  view32_ = 1;
  const int r = GetValue(machine, hive, path, name, buffer, capacity, type, expected);
  view32_ = 0;
  return r;
}

// ---- The remote system ----------------------------------------------------------------

int GetRemotePlatformClass(const std::string& pc) {
  DWORD platform = 0, major = 0, minor = 0;
  if (!Workstation(pc, &platform, &major, &minor)) return -2;
  if (platform != PLATFORM_ID_NT) return -1;
  if (major == 4) return 2;
  if (major == 5 || major == 6) return 3;
  return -1;
}

int GetRemoteVersionClass(const std::string& pc) {
  DWORD platform = 0, major = 0, minor = 0;
  if (!Workstation(pc, &platform, &major, &minor)) return -1;
  if (platform != PLATFORM_ID_NT) return 0;
  if (major == 4) return 1;
  if (major == 5) return minor == 0 ? 2 : minor <= 2 ? 3 : 0;
  // Worked through: 6.1 gives 4, 6.2 gives 6, while 6.3 falls to 0, as does major 10 below.
  if (major == 6) return minor <= 1 ? 4 : minor == 2 ? 6 : 0;
  return 0;
}

int GetRemoteProcessorKind(const std::string& pc) {
  char text[260] = {};
  CRemoteRegistry registry;
  // One byte less than the zeroed buffer is offered, so the text is NUL-terminated even if the
  // registry value was stored without a NUL.
  if (registry.GetValue(pc, kHiveLocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
                        "PROCESSOR_ARCHITECTURE", text, sizeof text - 1, kTypeAny, 0) != 1)
    return -1;
  if (lstrcmpiA(text, "x86") == 0) return 1;
  if (lstrcmpiA(text, "AMD64") == 0) return 2;
  return 0;
}

int GetShareLocalPath(const std::string& machine, const std::string& share, std::string* path) {
  SystemLibrary netapi("Netapi32.DLL");
  auto info = netapi.Get<PFN_NetShareGetInfo>("NetShareGetInfo");
  auto release = netapi.Get<PFN_NetApiBufferFree>("NetApiBufferFree");
  if (!info || !release) return 0;
  std::u16string server = Wide(machine), name = Wide(share);
  BYTE* block = nullptr;
  // Level 2 is the one that carries the share's local path. A share without such a path gives an
  // empty text and is refused below.
  if (info(server.data(), name.data(), 2, &block) != NERR_Success || !block) return 0;
  const std::string local = Narrow(reinterpret_cast<const SHARE_INFO_2*>(block)->shi2_path);
  release(block);
  if (local.empty() || local.size() >= 520) return 0;
  *path = local;
  return 1;
}

int GetSystemDriveShare(const std::string& pc, std::string* share) {
  std::string local;
  // ADMIN$ points at the Windows folder, so its drive letter is the system drive.
  if (!GetShareLocalPath(pc, "ADMIN$", &local) || !IsDriveRootText(local)) return 0;
  *share = std::string(1, local[0]) + "$";
  return 1;
}

int UncToRemoteLocalPath(const std::string& unc, std::string* path) {
  // Traced for "\\pc\C$\x": serverEnd is 4 and shareEnd is 7, so the server is "\\pc" with its
  // backslashes, the share "C$" and the remainder "\x".
  if (unc.rfind("\\\\", 0) != 0) return 0;
  const size_t serverEnd = unc.find('\\', 2);
  if (serverEnd == std::string::npos) return 0;
  const size_t shareEnd = unc.find('\\', serverEnd + 1);
  const std::string server = unc.substr(0, serverEnd);
  const std::string share = unc.substr(serverEnd + 1, shareEnd == std::string::npos ? std::string::npos
                                                                                     : shareEnd - serverEnd - 1);
  std::string local;
  if (share.empty() || !GetShareLocalPath(server, share, &local)) return 0;
  // The remainder begins with its own backslash, so the one ending a drive root such as "C:\" has
  // to go first, or the result would hold two.
  RemoveTrailingBackslash(local);
  *path = local + (shareEnd == std::string::npos ? std::string() : unc.substr(shareEnd));
  return 1;
}

int PathOnPc(const std::string& pc, const std::string& answer, std::string* path) {
  // This comes first because lstrcmpiA stops at a NUL: an embedded one would hide the rest of the
  // server name from the comparison below.
  for (const char c : answer)
    if (static_cast<unsigned char>(c) < 32) return 0;
  std::string share, rest;
  if (answer.rfind("\\\\", 0) == 0) {
    const size_t serverEnd = answer.find('\\', 2);
    if (serverEnd == std::string::npos || lstrcmpiA(answer.substr(0, serverEnd).c_str(), pc.c_str()) != 0) return 0;
    const size_t shareEnd = answer.find('\\', serverEnd + 1);
    share = answer.substr(serverEnd + 1, shareEnd == std::string::npos ? std::string::npos : shareEnd - serverEnd - 1);
    rest = shareEnd == std::string::npos ? std::string() : answer.substr(shareEnd);
  } else if (IsDriveRootText(answer) && answer.size() >= 3) {
    // "c:\x" becomes share "C$" and rest "\x". The cast to unsigned char is needed because toupper
    // is undefined for negative values.
    share = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(answer[0])))) + "$";
    rest = answer.substr(2);
  } else {
    return 0;
  }
  if (share.empty()) return 0;
  // Nothing of the answer may climb out of the share it names.
  for (size_t at = 0; at <= rest.size();) {
    const size_t next = rest.find('\\', at);
    const std::string part = rest.substr(at, next == std::string::npos ? std::string::npos : next - at);
    // Whole parts are compared, so "\a..b" passes while "\a\..\b" is refused.
    if (part == "..") return 0;
    if (next == std::string::npos) break;
    at = next + 1;
  }
  *path = pc + "\\" + share + rest;
  return 1;
}

int GetRemoteDriverDirectory(const std::string& server, const std::string& environment, std::string* path) {
  DWORD needed = 0;
  LPSTR name = const_cast<LPSTR>(server.c_str());
  LPSTR env = environment.empty() ? nullptr : const_cast<LPSTR>(environment.c_str());
  // This call is expected to fail and only tells the size needed, so its result is not tested; a
  // size still at 0 means a real failure.
  GetPrinterDriverDirectoryA(name, env, 1, nullptr, 0, &needed);
  if (needed == 0) return 0;
  std::string folder(needed, '\0');
  if (!GetPrinterDriverDirectoryA(name, env, 1, reinterpret_cast<LPBYTE>(folder.data()), needed, &needed)) return 0;
  // Cuts the buffer at the NUL. Otherwise the padding would count as characters below 32 and
  // PathOnPc would refuse the path.
  folder.resize(std::strlen(folder.c_str()));
  // The PC's answer is taken as a folder of its own shares only: a path of
  // this computer's (one that exists here too) would have the copies land
  // here.
  std::string through;
  if (!PathOnPc(server, folder, &through) || !IsFolder(through)) return 0;
  *path = through;
  return 1;
}

uint32_t GetRemoteFreeBytes(const std::string& server, const std::string& share) {
  // GetDiskFreeSpaceExA requires the trailing backslash on a UNC path.
  const std::string root = server + "\\" + share + "\\";
  ULARGE_INTEGER caller{}, total{}, free{};
  if (!GetDiskFreeSpaceExA(root.c_str(), &caller, &total, &free)) return 0;
  // The caller's figure respects disk quotas. 5 GiB (5368709120) comes back as 4294967295, so that
  // value means "at least this much"; 0 can mean a full disk as well as a failure.
  return caller.QuadPart >= 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(caller.QuadPart);
}

// ---- Addresses ------------------------------------------------------------------------

int GetAddressFamily(const std::string& text) {
  // "fe80::1/64" is tested as "fe80::1" and gives 1. Text without a slash is taken whole, and
  // "/24" leaves an empty address, which gives -1.
  const std::string address = text.substr(0, text.find('/'));
  SystemLibrary ws2("ws2_32.dll");
  auto startup = ws2.Get<int(WSAAPI*)(WORD, LPWSADATA)>("WSAStartup");
  auto cleanup = ws2.Get<int(WSAAPI*)()>("WSACleanup");
  auto getaddr = ws2.Get<LPFN_GETADDRINFO>("getaddrinfo");
  auto freeaddr = ws2.Get<LPFN_FREEADDRINFO>("freeaddrinfo");
  if (!startup || !cleanup || !getaddr || !freeaddr) return -1;
  WSADATA data{};
  if (startup(MAKEWORD(2, 2), &data) != 0) return -1;
  ADDRINFOA hints{};
  // Accepts numeric addresses only, so a host name fails at once without a name lookup.
  hints.ai_flags = AI_NUMERICHOST;
  ADDRINFOA* list = nullptr;
  int family = -1;
  if (!address.empty() && getaddr(address.c_str(), nullptr, &hints, &list) == 0 && list) {
    family = list->ai_family == AF_INET ? 0 : list->ai_family == AF_INET6 ? 1 : -1;
    freeaddr(list);
  }
  // Balances the successful WSAStartup whether or not the address was understood, and must run
  // before ws2 unloads the library.
  cleanup();
  return family;
}

int IsNumericAddress(const std::string& text) { return GetAddressFamily(text) >= 0 ? 1 : 0; }

// ---- The administrative share -----------------------------------------------------------

DWORD ConnectAdminShare(const std::string& pc, const char* password, const char* user) {
  // A named string, because lpRemoteName needs a writable pointer that stays valid during the
  // call. No local name is set, so no drive letter is used up.
  std::string remote = pc + "\\ADMIN$";
  NETRESOURCEA resource{};
  resource.dwType = RESOURCETYPE_DISK;
  resource.lpRemoteName = remote.data();
  return WNetAddConnection2A(&resource, password, user, CONNECT_UPDATE_PROFILE);
}

DWORD DisconnectAdminShare(const std::string& pc) {
  // FALSE means no force: the call fails while files are still open through the connection.
  return WNetCancelConnection2A((pc + "\\ADMIN$").c_str(), CONNECT_UPDATE_PROFILE, FALSE);
}

// ---- CRemoteServices ------------------------------------------------------------------

int CRemoteServices::Add(const std::string& pc, const std::string& service) {
  Handles h;
  if (const int opened = OpenService(pc, service, &h); opened != 1) return opened;
  DWORD needed = 0, count = 0;
  // With no buffer the call succeeds only when there are no dependants; otherwise ERROR_MORE_DATA
  // is the normal answer, and needed holds a size in bytes, not a number of records.
  if (!EnumDependentServicesA(h.service, SERVICE_STATE_ALL, nullptr, 0, &needed, &count) &&
      GetLastError() != ERROR_MORE_DATA)
    return -1;
  if (needed > 0) {
    std::vector<BYTE> list(needed);
    auto* records = reinterpret_cast<LPENUM_SERVICE_STATUSA>(list.data());
    if (!EnumDependentServicesA(h.service, SERVICE_STATE_ALL, records, needed, &needed, &count)) return -1;
    // Windows lists dependants in reverse start order, so stopping from the front of the list is
    // the right order. The name pointers lead into the buffer and are copied into the entries
    // before it is freed.
    for (DWORD i = 0; i < count; ++i)
      entries_.push_back({records[i].lpServiceName, records[i].ServiceStatus.dwCurrentState, 0});
  }
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(h.service, &status)) return -1;
  entries_.push_back({service, status.dwCurrentState, 0});
  return 1;
}

int CRemoteServices::Build(const std::string& pc) {
  // This also drops the marks of services already stopped, so RestartStopped has to succeed before
  // the next Build or StopAll, or those services are forgotten.
  entries_.clear();
  if (Add(pc, "Spooler") != 1) return 0;
  // The spooler must be there, but a missing QVSDB (0) is accepted; only a failure (-1) spoils the
  // list.
  return Add(pc, "QVSDB") != -1 ? 1 : 0;
}

int CRemoteServices::StopAll(const std::string& pc) {
  if (!Build(pc)) return 0;
  for (Entry& e : entries_) {
    bool asked = false;
    // A service listed twice, say as a dependant and by itself, is stopped and marked at its first
    // entry. The second gives 2 and stays unmarked, so it is restarted once.
    const int r = StopOne(pc, e.name, &asked);
    // A service asked to stop is started again by RestartStopped, whether
    // its stop was seen or not (the wait ran out, or was cancelled).
    if (r == 1 || asked) e.stoppedHere = 1;
    // Services stopped earlier in the loop remain stopped and marked; HasStopped tells the caller
    // that RestartStopped is still due.
    if (r == 0) return 0;
  }
  return 1;
}

int CRemoteServices::RestartStopped(const std::string& pc) {
  if (!StepPause(2000)) return 0;
  // Backwards, so that the spooler, listed after its dependants, runs again before they are
  // started.
  for (auto e = entries_.rbegin(); e != entries_.rend(); ++e) {
    if (e->stateWhenListed == SERVICE_STOPPED || e->stateWhenListed == SERVICE_STOP_PENDING || !e->stoppedHere)
      continue;
    int r = StartOne(pc, e->name);
    // A failed start gets one second try. A service that has vanished (0) is passed over, unless
    // it is the spooler.
    if (r == -1) r = StartOne(pc, e->name);
    if (r == -1) return 0;
    if (r == 0 && lstrcmpiA(e->name.c_str(), "Spooler") == 0) return 0;
    // Cleared one by one, so after a failure a further call takes up only the services still
    // waiting.
    e->stoppedHere = 0;
  }
  entries_.clear();
  return 1;
}

int CRemoteServices::StopOne(const std::string& pc, const std::string& service, bool* asked) {
  Handles h;
  const int opened = OpenService(pc, service, &h);
  if (opened == 0) return 2;
  if (opened < 0) return 0;
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(h.service, &status)) return 0;
  if (status.dwCurrentState == SERVICE_STOPPED) return 2;
  // ERROR_SERVICE_NOT_ACTIVE means the service stopped by itself after the query above; it then
  // counts as asked and is restarted later.
  if (!ControlService(h.service, SERVICE_CONTROL_STOP, &status) && GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
    return 0;
  if (asked) *asked = true;
  return WaitForState(h.service, SERVICE_STOPPED) ? 1 : 0;
}

int CRemoteServices::StartOne(const std::string& pc, const std::string& service) {
  Handles h;
  if (const int opened = OpenService(pc, service, &h); opened != 1) return opened;
  // A service that is already running is no failure; the wait below then confirms its state.
  if (!StartServiceA(h.service, 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) return -1;
  return WaitForState(h.service, SERVICE_RUNNING) ? 1 : -1;
}

bool CRemoteServices::HasStopped() const {
  for (const Entry& e : entries_)
    if (e.stoppedHere) return true;
  return false;
}

// ---- Restart ----------------------------------------------------------------------------

int RestartRemotePc(const std::string& pc, int platformClass) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return 0;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // AdjustTokenPrivileges reports success even when the account lacks the privilege; only
  // GetLastError, read directly after it, tells. CloseHandle must therefore stay below this
  // expression.
  const bool enabled = LookupPrivilegeValueA(nullptr, "SeRemoteShutdownPrivilege", &privileges.Privileges[0].Luid) &&
                       AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                       GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  if (!enabled) return 0;
  LPSTR machine = const_cast<LPSTR>(pc.c_str());
  char empty[1] = "";
  // NT 4 has no InitiateSystemShutdownExA, at either end, so the older call serves there. Both
  // calls use no delay, do not force programs to close, and ask for a reboot rather than a
  // shutdown.
  if (platformClass == 2 || GetLocalOsKind() == kLocalOsNt4)
    return InitiateSystemShutdownA(machine, empty, 0, FALSE, TRUE) ? 1 : 0;
  // Classes -1 and -2, an unsupported or unanswered system, end here without a restart.
  if (platformClass < 3) return 0;
  // Loaded at run time, since a static import would keep the program from starting on a system
  // that lacks the function.
  SystemLibrary advapi("advapi32.DLL");
  using ShutdownEx = BOOL(WINAPI*)(LPSTR, LPSTR, DWORD, BOOL, BOOL, DWORD);
  auto shutdown = advapi.Get<ShutdownEx>("InitiateSystemShutdownExA");
  if (!shutdown) return 0;
  return shutdown(machine, empty, 0, FALSE, TRUE, SHTDN_REASON_FLAG_PLANNED) ? 1 : 0;
}

}  // namespace qvrinst
