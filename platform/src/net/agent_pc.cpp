/*
 * Runs a simulated PC around a child smbd that serves its shares. Start brings smbd up before
 * Refresh, because the spooler's modules are held open through the PC's own ADMIN$ share; Stop and
 * Restart let those files go before smbd ends. A restart takes two steps: Shutdown notes the
 * request, and AfterAnswer starts the thread that runs Restart. lock_ guards the held files and
 * the restart's state, fdsLock_ the client sockets that DropConnections shuts down.
 */
#include "net/agent_pc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "qvplat/accounts.h"
#include "qvplat/files.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/files.h"
#include "win/lmshare.h"
#include "win/registry.h"
#include "win/securitybase.h"
#include "win/sysinfo.h"
#include "win/winnetwk.h"
#include "win/winspool.h"
#include "win/winsvc.h"

extern char** environ;

namespace qvplat::net {
namespace {

constexpr const char16_t* kServicesKey = u"SYSTEM\\CurrentControlSet\\Services";

// Asks for index 0, 1, 2 and so on until the call fails; a key that won't open gives an empty
// list. size is the buffer's room going in and the name's length coming out, so each index sets it
// again.
std::vector<std::u16string> Subkeys(HKEY root, const std::u16string& path) {
  std::vector<std::u16string> out;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD size = 256;
    if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name, size);
  }
  RegCloseKey(key);
  return out;
}

// Gives 0 for a service that can't be opened or queried. No real state has that value, so
// WaitState on such a service uses up its whole 30 seconds.
DWORD ServiceState(SC_HANDLE manager, const std::u16string& name) {
  SC_HANDLE s = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS);
  if (!s) return 0;
  SERVICE_STATUS st{};
  const DWORD state = QueryServiceStatus(s, &st) ? st.dwCurrentState : 0;
  CloseServiceHandle(s);
  return state;
}

bool WaitState(SC_HANDLE manager, const std::u16string& name, DWORD wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ServiceState(manager, name) != wanted) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::usleep(20 * 1000);
  }
  return true;
}

// A folder of the PC as its own share reaches it: C:\Windows\X is \\<address>\ADMIN$\X.
std::u16string OverAdminShare(const std::string& address, const std::u16string& windowsPath) {
  // The added backslash keeps a sibling such as C:\WindowsOld\X from passing as a path inside
  // C:\Windows. A path outside the folder gives an empty string, which Refresh skips.
  const std::u16string windows = WindowsDir() + u"\\";
  if (windowsPath.size() <= windows.size() || !EqualNoCase(windowsPath.substr(0, windows.size()), windows)) return {};
  return u"\\\\" + FromUtf8(address) + u"\\ADMIN$\\" + windowsPath.substr(windows.size());
}

}  // namespace

PcLife::~PcLife() { Stop(); }

bool PcLife::Start() {
  if (!options_.smbd.empty() && !StartSmbd()) return false;
  // The agent restarts its PC as the PC's own request would.
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    TOKEN_PRIVILEGES p{};
    p.PrivilegeCount = 1;
    p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &p.Privileges[0].Luid))
      AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr);
    CloseHandle(token);
  }
  Refresh();
  return true;
}

// Joins the restart thread first, since it can start smbd and fill held_ again. The join happens
// without lock_, because Restart takes that lock itself. A second call, as from the destructor,
// finds nothing left to do.
void PcLife::Stop() {
  std::thread restart;
  {
    std::lock_guard guard(lock_);
    restart = std::move(restart_);
  }
  if (restart.joinable()) restart.join();
  {
    std::lock_guard guard(lock_);
    held_.clear();
  }
  StopSmbd();
}

bool PcLife::StartSmbd() {
  std::vector<char*> argv;
  std::vector<std::string> args = options_.smbd;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A process group of its own (smbd --no-process-group signals its whole
  // group as it ends), not the agent's and its starter's.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    std::fprintf(stderr, "qvpcagent: cannot start %s\n", argv[0]);
    return false;
  }
  smbd_ = pid;
  // Ready once its port takes connections.
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(445);
  inet_pton(AF_INET, options_.address.c_str(), &to.sin_addr);
  // Tries a connection every 20 ms for up to 60 seconds. If the child has ended, waitpid reaps it
  // and smbd_ goes back to -1, so StopSmbd can't signal a pid that is no longer the child's. On a
  // timeout smbd_ stays set, and a later StopSmbd ends the process.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      smbd_ = -1;
      std::fprintf(stderr, "qvpcagent: smbd ended at its start\n");
      return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    ::close(fd);
    if (up) return true;
    ::usleep(20 * 1000);
  }
  std::fprintf(stderr, "qvpcagent: smbd does not answer on %s:445\n", options_.address.c_str());
  return false;
}

void PcLife::StopSmbd() {
  if (smbd_ <= 0) return;
  ::kill(smbd_, SIGTERM);
  // 500 tries of 20 ms give smbd about 10 seconds to end before SIGKILL.
  for (int i = 0; i < 500; ++i) {
    if (waitpid(smbd_, nullptr, WNOHANG) == smbd_) {
      smbd_ = -1;
      return;
    }
    ::usleep(20 * 1000);
  }
  ::kill(smbd_, SIGKILL);
  waitpid(smbd_, nullptr, 0);
  smbd_ = -1;
}

std::vector<std::u16string> PcLife::ModulesToHold() const {
  // The spooler's loaded modules: its monitors' DLLs in the system folder,
  // and each driver's own DLL and its configuration DLL.
  std::vector<std::u16string> files;
  // Calls twice: without a buffer to learn the size needed, then with one of that size. A size of
  // 0 gives false. The records' strings lie in the buffer too, so callers copy them before the
  // next fetch reuses it.
  auto fetch = [](auto call, std::vector<BYTE>* buffer, DWORD* count) {
    DWORD needed = 0;
    *count = 0;
    call(nullptr, 0, &needed, count);
    buffer->assign(needed, 0);
    return needed && call(buffer->data(), needed, &needed, count);
  };
  std::vector<BYTE> buffer;
  DWORD count = 0;
  if (fetch([](LPBYTE b, DWORD n, LPDWORD need, LPDWORD got) { return EnumMonitorsW(nullptr, 2, b, n, need, got); },
            &buffer, &count))
    for (DWORD i = 0; i < count; ++i) {
      const auto& m = reinterpret_cast<const MONITOR_INFO_2W*>(buffer.data())[i];
      if (m.pDLLName && *m.pDLLName) files.push_back(SystemDir() + u"\\" + m.pDLLName);
    }
  std::u16string all = u"all";
  if (fetch([&](LPBYTE b, DWORD n, LPDWORD need, LPDWORD got) { return EnumPrinterDriversW(nullptr, all.data(), 3, b, n, need, got); },
            &buffer, &count))
    for (DWORD i = 0; i < count; ++i) {
      const auto& d = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data())[i];
      for (const WCHAR* file : {d.pDriverPath, d.pConfigFile})
        if (file && *file) files.push_back(file);
    }
  return files;
}

// Brings held_ in line with the spooler: empty while it isn't running, otherwise the wanted
// modules that could be opened. One that fails to open is left out and tried again at the next
// call.
void PcLife::Refresh() {
  if (options_.holderAccount.empty()) return;
  std::lock_guard guard(lock_);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  const bool running = manager && ServiceState(manager, u"Spooler") == SERVICE_RUNNING;
  if (manager) CloseServiceHandle(manager);
  if (!running) {
    held_.clear();
    return;
  }
  // The connection is made once and kept until Restart clears the flag. If it fails, held_ stays
  // as it was and the next call tries again.
  if (!holderConnected_) {
    std::ifstream in(options_.holderPasswordFile);
    std::string password;
    std::getline(in, password);
    const std::u16string share = u"\\\\" + FromUtf8(options_.address) + u"\\ADMIN$";
    NETRESOURCEW r{};
    r.dwType = RESOURCETYPE_DISK;
    r.lpRemoteName = const_cast<LPWSTR>(share.c_str());
    std::u16string widePassword = FromUtf8(password);
    holderConnected_ = WNetAddConnection2W(&r, widePassword.c_str(), options_.holderAccount.c_str(), 0) == NO_ERROR;
    std::fill(password.begin(), password.end(), '\0');
    std::fill(widePassword.begin(), widePassword.end(), u'\0');
    if (!holderConnected_) return;
  }
  const std::vector<std::u16string> wanted = ModulesToHold();
  std::vector<std::pair<std::u16string, std::unique_ptr<RemoteFile>>> kept;
  // Open handles are moved over rather than reopened, so a module that stays wanted isn't let go
  // in between. A moved entry leaves a null pointer, which the h.second test passes over. Whatever
  // remains in held_ is dropped when kept replaces it.
  for (const auto& path : wanted) {
    bool have = false;
    for (auto& h : held_)
      if (h.second && EqualNoCase(h.first, path)) {
        kept.push_back(std::move(h));
        have = true;
        break;
      }
    if (have) continue;
    const std::u16string unc = OverAdminShare(options_.address, path);
    if (unc.empty()) continue;
    DWORD error = 0;
    // Loaded modules: others may read them, never write them.
    auto file = RemoteFile::Open(unc, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &error, nullptr);
    if (file) kept.emplace_back(path, std::move(file));
  }
  held_ = std::move(kept);
}

std::vector<RemoteShareInfo> PcLife::Shares() const {
  std::vector<RemoteShareInfo> shares;
  std::ifstream in(options_.smbConfig);
  RemoteShareInfo current;
  // A section is complete only at the next header or the end of the file, so flush runs at both.
  // Lines before the first header have no name and are dropped.
  auto flush = [&] {
    if (!current.name.empty() && !EqualNoCase(current.name, u"global")) shares.push_back(current);
    current = RemoteShareInfo();
  };
  for (std::string line; std::getline(in, line);) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#' || line[first] == ';') continue;
    line = line.substr(first);
    if (line[0] == '[') {
      flush();
      // For [ADMIN$] the closing bracket is at 7, so 6 characters from index 1 give ADMIN$.
      current.name = FromUtf8(line.substr(1, line.find(']') - 1));
      current.type = STYPE_DISKTREE;
      if (!current.name.empty() && current.name.back() == u'$' && !EqualNoCase(current.name, u"print$"))
        current.type |= STYPE_SPECIAL;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    value.erase(0, value.find_first_not_of(' '));
    if (key == "path") current.path = ToWindowsPath(value);
    if (key == "comment") current.remark = FromUtf8(value);
  }
  flush();
  // The shared printers of its spooler.
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (needed && EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) {
    const auto* list = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
      if ((list[i].Attributes & PRINTER_ATTRIBUTE_SHARED) && list[i].pShareName && *list[i].pShareName)
        shares.push_back({list[i].pShareName, list[i].pComment ? list[i].pComment : u"", list[i].pPrinterName,
                          STYPE_PRINTQ});
  }
  return shares;
}

DWORD PcLife::Shutdown(bool reboot, bool force, DWORD timeout, DWORD reason, std::u16string message) {
  // The PC checks the caller's right to shut it down.
  if (!InitiateSystemShutdownExW(nullptr, message.data(), timeout, force, reboot, reason)) return GetLastError();
  std::lock_guard guard(lock_);
  // A later call without reboot doesn't clear a restart already asked for.
  restartAsked_ = restartAsked_ || reboot;
  return ERROR_SUCCESS;
}

void PcLife::AfterAnswer() {
  std::lock_guard guard(lock_);
  // While an earlier restart thread is still joinable the request stays set, and a later answer
  // picks it up.
  if (!restartAsked_ || restart_.joinable()) return;
  restartAsked_ = false;
  restart_ = std::thread([this] { Restart(); });
}

// The order matters: clients, services, held files and smbd go first, so that the pending file
// moves run with as little as possible keeping files in use. smbd comes back before the services,
// and Refresh follows them because it needs both smbd and a running spooler.
void PcLife::Restart() {
  DropConnections();
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  std::vector<std::u16string> running;
  if (manager) {
    for (const auto& name : Subkeys(HKEY_LOCAL_MACHINE, kServicesKey))
      if (ServiceState(manager, name) == SERVICE_RUNNING) running.push_back(name);
    // Dependants first: a service whose dependants still run refuses, and is
    // tried again in the next round.
    for (int round = 0; round < 8; ++round) {
      bool left = false;
      for (const auto& name : running) {
        if (ServiceState(manager, name) == SERVICE_STOPPED) continue;
        SC_HANDLE s = OpenServiceW(manager, name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS);
        SERVICE_STATUS st{};
        if (s && ControlService(s, SERVICE_CONTROL_STOP, &st)) WaitState(manager, name, SERVICE_STOPPED);
        if (s) CloseServiceHandle(s);
        left = left || ServiceState(manager, name) != SERVICE_STOPPED;
      }
      if (!left) break;
    }
  }
  {
    std::lock_guard guard(lock_);
    held_.clear();
    holderConnected_ = false;
  }
  ForgetShareSessions();
  StopSmbd();
  RunPendingFileMoves();
  if (!options_.smbd.empty()) StartSmbd();
  if (manager) {
    for (auto it = running.rbegin(); it != running.rend(); ++it) {
      SC_HANDLE s = OpenServiceW(manager, it->c_str(), SERVICE_START | SERVICE_QUERY_STATUS);
      if (s && ServiceState(manager, *it) != SERVICE_RUNNING && StartServiceW(s, 0, nullptr))
        WaitState(manager, *it, SERVICE_RUNNING);
      if (s) CloseServiceHandle(s);
    }
    CloseServiceHandle(manager);
  }
  Refresh();
  // The machine has started again: the tests wait for this line.
  std::ofstream(MachineRoot() / "restarts", std::ios::app) << "restarted\n";
  // Taking lock_ means AfterAnswer has finished assigning restart_. If it still holds this thread,
  // detaching makes joinable() false, so another restart can begin.
  std::lock_guard guard(lock_);
  if (restart_.get_id() == std::this_thread::get_id()) restart_.detach();  // else Stop waits for it
}

void PcLife::Track(int fd) {
  std::lock_guard guard(fdsLock_);
  fds_.insert(fd);
}

void PcLife::Untrack(int fd) {
  std::lock_guard guard(fdsLock_);
  fds_.erase(fd);
}

// Shuts the sockets down without closing them; the thread serving each one closes it after
// Untrack. Holding fdsLock_ keeps a number from being untracked, closed and reused during the
// loop.
void PcLife::DropConnections() {
  std::lock_guard guard(fdsLock_);
  for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace qvplat::net
