/*
 * Runs simulated Windows PCs on loopback addresses, each with its own machine folder, an smbd
 * configuration that shares its drive C:, and an agent process that is given smbd's command line.
 * EnterPcNetwork has to succeed first, because it makes the namespaces and the hosts file that the
 * PCs' names are written to. Start then prepares settings, accounts and address and waits for the
 * agent to report itself ready; Stop ends services, connections and processes and takes the name
 * out again. The PCs of a process share one table of names, and work on a PC's registry or
 * services goes through OnMachine, which selects its machine for one call.
 */
#include "remote_pcs.h"

#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "qvplat/machine.h"
#include "qvplat/remote_pc.h"
#include "windows.h"

extern char** environ;

namespace fs = std::filesystem;

namespace qvtest {
namespace {

constexpr const char* kSmbd = "/usr/sbin/smbd";
constexpr const char* kPdbedit = "/usr/bin/pdbedit";
constexpr const char* kIp = "/usr/sbin/ip";
// The PC's own account that holds its spooler's modules open over its share.
constexpr const char* kHolder = "qvholder";

// Empty until EnterPcNetwork has made the file; Stop then has nothing to rewrite.
fs::path g_hostsFile;
std::map<std::string, std::string> g_hosts;  // name -> address of the PCs running

// Runs a program with `input` on its standard input; its exit code, or -1.
int Run(const std::vector<std::string>& args, const std::string& input = {}) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int in[2];
  // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
  // open and never see it end. The copy that dup2 makes as descriptor 0 loses the flag and
  // survives.
  if (pipe2(in, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  if (spawned == 0 && !input.empty()) {
    const ssize_t put = write(in[1], input.data(), input.size());
    (void)put;
  }
  // Closed before the wait: a program that reads to the end of its input would otherwise never
  // exit.
  close(in[1]);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A program ended by a signal counts as -1, the same as one that could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteHosts() {
  std::ofstream out(g_hostsFile, std::ios::trunc);  // in place: the bound file stays the same
  // This host's own name first, fully qualified, so that its name, its
  // address and "localhost" all resolve to one canonical name.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0 && host[0] && std::string(host) != "localhost")
    out << "127.0.0.1 " << host << ".qvtest.lan " << host << " localhost\n";
  else
    out << "127.0.0.1 localhost\n";
  for (const auto& [name, address] : g_hosts) out << address << ' ' << name << '\n';
}

std::string RandomSecret() {
  std::random_device device;
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  // 24 hex digits of 4 bits each make 96 random bits.
  for (int i = 0; i < 24; ++i) s += kDigits[device() % 16];
  return s;
}

bool WriteFile(const fs::path& path, const std::string& text, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // The mode given to open is narrowed by the umask and ignored for a file that already exists, so
  // it is set again here. With a umask of 077 the dfree script would otherwise end up 0700 instead
  // of 0755.
  fchmod(fd, mode);
  close(fd);
  return ok;
}

}  // namespace

// Answers an empty string on success, otherwise the reason. Only the first call does the work:
// later ones get its answer, a failure included, and their argument has no effect.
std::string EnterPcNetwork(bool inCurrentNetwork) {
  static std::string reason;
  static bool entered = false;
  if (entered) return reason;
  entered = true;
  if (geteuid() != 0) return reason = "the remote PCs need root (a network and a mount namespace of their own)";
  for (const char* tool : {kSmbd, kPdbedit, kIp})
    if (access(tool, X_OK) != 0)
      return reason = std::string(tool) + " is not installed (scripts/setup.sh installs samba and iproute2)";
  glob_t module{};
  // The folder between lib and samba is named after the architecture, hence the pattern.
  const bool acls = glob("/usr/lib/*/samba/vfs/acl_xattr.so", 0, nullptr, &module) == 0;
  globfree(&module);
  if (!acls) return reason = "smbd's acl_xattr module is not installed (scripts/setup.sh installs samba-vfs-modules)";
  // With inCurrentNetwork only the mounts become private, and the PCs' addresses go on the
  // loopback of the network the caller is already in.
  if (unshare(inCurrentNetwork ? CLONE_NEWNS : CLONE_NEWNET | CLONE_NEWNS) != 0)
    return reason = std::string("no network and mount namespace: ") + std::strerror(errno);
  // A new mount namespace can still pass its mounts on to the one it was copied from. Without this
  // step the bind on /etc/hosts below could show up for the whole host.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return reason = std::string("the mount namespace stays shared: ") + std::strerror(errno);
  char folder[] = "/tmp/qv-pcnet-XXXXXX";
  if (!mkdtemp(folder)) return reason = std::string("no folder for the hosts file: ") + std::strerror(errno);
  chmod(folder, 0755);
  g_hostsFile = fs::path(folder) / "hosts";
  // The file has to exist before it can be bound.
  WriteHosts();
  if (mount(g_hostsFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
    return reason = std::string("the hosts file cannot be bound on /etc/hosts: ") + std::strerror(errno);
  if (Run({kIp, "link", "set", "lo", "up"}) != 0) return reason = "the loopback of the namespace does not come up";
  return reason;
}

// state_ is built from root_, so the class has to declare root_ first. The folder lies beside "c",
// outside what the shares show.
RemotePc::RemotePc(PcDescription description, fs::path root, fs::path localRoot)
    : description_(std::move(description)), root_(std::move(root)), localRoot_(std::move(localRoot)),
      state_(root_ / "pc") {}

RemotePc::~RemotePc() { Stop(); }

std::u16string RemotePc::Unc() const { return u"\\\\" + qvplat::FromUtf8(description_.name); }

// The previous machine is selected again only after work returns, so work must not throw. Calls
// may be nested, as each restores what it found.
void RemotePc::OnMachine(const std::function<void()>& work) const {
  const fs::path before = qvplat::MachineRoot();
  qvplat::UseMachine(root_);
  work();
  qvplat::UseMachine(before);
}

// The translation depends on the selected machine, so it is made while the PC's own is in place.
fs::path RemotePc::HostPath(std::u16string_view windowsPath) const {
  std::string host;
  OnMachine([&] { host = qvplat::ToHostPath(windowsPath); });
  return host;
}

// Writes smb.conf, the user map and, where a free space is given, the dfree script. Answers an
// empty string or what could not be written.
std::string RemotePc::WriteSmbConfig() const {
  const fs::path c = root_ / "c";
  std::ostringstream conf;
  // Binding to the PC's own address alone lets several smbds use port 445 side by side, and the
  // folders under state_ keep their databases, locks and pid files apart.
  conf << "[global]\n"
       << "  netbios name = " << description_.name << "\n"
       << "  workgroup = WORKGROUP\n"
       << "  server role = standalone server\n"
       << "  interfaces = " << description_.address << "\n"
       << "  bind interfaces only = yes\n"
       << "  smb ports = 445\n"
       << "  disable netbios = yes\n"
       << "  server min protocol = SMB2_02\n"
       << "  private dir = " << (state_ / "private").string() << "\n"
       << "  lock directory = " << (state_ / "lock").string() << "\n"
       << "  state directory = " << (state_ / "state").string() << "\n"
       << "  cache directory = " << (state_ / "cache").string() << "\n"
       << "  pid directory = " << (state_ / "pid").string() << "\n"
       << "  ncalrpc dir = " << (state_ / "private" / "ncalrpc").string() << "\n"
       << "  log file = " << (state_ / "log" / "smbd.log").string() << "\n"
       << "  passdb backend = tdbsam:" << (state_ / "private" / "passdb.tdb").string() << "\n"
       << "  username map = " << (state_ / "users.map").string() << "\n"
       << "  map to guest = never\n"
       << "  load printers = no\n"
       << "  printing = bsd\n"
       << "  printcap name = /dev/null\n"
       << "  disable spoolss = no\n"
       // The PC's RPC interfaces are its agent's, on the pipes' sockets smbd
       // hands them to; smbd starts none of its own.
       << "  rpc start on demand helpers = no\n"
       // The descriptors clients set on its files are kept as Windows keeps
       // them, beside each file; the PC's own calls read them there.
       << "  vfs objects = acl_xattr\n"
       << "  acl_xattr:ignore system acls = yes\n"
       << "  store dos attributes = no\n"
       << "  map archive = no\n"
       << "  map readonly = yes\n"
       << "  create mask = 0755\n"
       << "  directory mask = 0755\n";
  // With freeBytes at 0 smbd reports the figures of the real disk.
  if (description_.freeBytes) conf << "  dfree command = " << (state_ / "dfree").string() << "\n";
  auto share = [&](const char* name, const fs::path& path, const char* comment) {
    conf << "[" << name << "]\n  path = " << path.string() << "\n  comment = " << comment
         << "\n  read only = no\n  browseable = no\n";
  };
  // The three shares are views of one tree: a file put into print$ also appears in C$ under
  // Windows\System32\spool\drivers.
  share("ADMIN$", c / "Windows", "Remote Admin");
  share("C$", c, "Default share");
  share("print$", c / "Windows" / "System32" / "spool" / "drivers", "Printer Drivers");
  if (!WriteFile(state_ / "smb.conf", conf.str(), 0644)) return "cannot write " + (state_ / "smb.conf").string();
  // The PC's accounts: its administrator is the host's root, the holder nobody.
  if (!WriteFile(state_ / "users.map", std::string("root = Administrator\nnobody = ") + kHolder + "\n", 0644))
    return "cannot write the user map";
  if (description_.freeBytes) {
    // smbd expects the total, the free amount and the block size. For 1 GiB free, kib is 1048576
    // and the script prints "4195328 1048576 1024". The added 1024 keeps the total above zero when
    // less than one KiB is free.
    const uint64_t kib = description_.freeBytes / 1024;
    const std::string script =
        "#!/bin/sh\necho " + std::to_string(kib * 4 + 1024) + " " + std::to_string(kib) + " 1024\n";
    if (!WriteFile(state_ / "dfree", script, 0755)) return "cannot write the dfree script";
  }
  return {};
}

// Answers an empty string once the agent is ready, otherwise the first step that failed. The order
// matters: pdbedit reads the finished smb.conf, and the address and the hosts entry are in place
// before the agent starts. A failed start undoes nothing itself; Stop does that.
std::string RemotePc::Start() {
  std::error_code ec;
  for (const char* sub : {"private", "lock", "state", "cache", "pid", "log"}) fs::create_directories(state_ / sub, ec);
  // The account database and the holder's password lie in here, so other users are kept out.
  chmod(state_.c_str(), 0700);
  // The holder (nobody) reads the PC's modules: its folders are open to it.
  chmod(root_.c_str(), 0755);
  OnMachine([&] {
    qvplat::SetMachineSetting("computername", description_.name);
    qvplat::SetMachineSetting("winver", description_.winver);
    qvplat::SetMachineSetting("processor", description_.processor);
    qvplat::SetMachineSetting("user", "Administrator");
    qvplat::SetMachineSetting("administrators", "Administrator");
    // Its processor as its registry tells it to programs of other PCs.
    HKEY key = nullptr;
    // A processor other than "x86" is announced as AMD64.
    const std::string arch = description_.processor == "x86" ? "x86" : "AMD64";
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
      // The size of a REG_SZ counts the closing zero: 6 bytes for "AMD64".
      RegSetValueExA(key, "PROCESSOR_ARCHITECTURE", 0, REG_SZ, reinterpret_cast<const BYTE*>(arch.c_str()),
                     static_cast<DWORD>(arch.size() + 1));
      RegCloseKey(key);
    }
  });
  // print$ points at the first of these folders, and smbd refuses a connection to a share whose
  // folder is missing.
  for (const char* sub : {"Windows/System32/spool/drivers", "Program Files"}) fs::create_directories(root_ / "c" / sub, ec);
  if (std::string error = WriteSmbConfig(); !error.empty()) return error;
  const std::string conf = (state_ / "smb.conf").string();
  const std::string& password = description_.administratorPassword;
  // With -t pdbedit reads the password and its repetition from standard input. The account is root
  // because the user map turns Administrator into it.
  if (Run({kPdbedit, "-s", conf, "-a", "-t", "-u", "root"}, password + "\n" + password + "\n") != 0)
    return "pdbedit did not take the administrator";
  const std::string holderPassword = RandomSecret();
  if (Run({kPdbedit, "-s", conf, "-a", "-t", "-u", "nobody"}, holderPassword + "\n" + holderPassword + "\n") != 0)
    return "pdbedit did not take the holder";
  // The agent gets the path of this file, so the password does not appear on its command line.
  if (!WriteFile(state_ / "holder", holderPassword + "\n", 0600)) return "cannot keep the holder's password";
  // "replace" also succeeds when the address is already there, as after an earlier Start: Stop
  // leaves it on the interface.
  if (Run({kIp, "addr", "replace", description_.address + "/32", "dev", "lo"}) != 0)
    return "the address " + description_.address + " cannot be added";
  g_hosts[description_.name] = description_.address;
  WriteHosts();

  // The agent, on the PC's machine, with its smbd.
  const std::string agent = (qvplat::ModuleOutputDir() / "qvpcagent").string();
  // What follows "--" is smbd's own command line, which keeps it in the foreground and in the
  // process group it was started in.
  std::vector<std::string> args = {agent,    "--address", description_.address, "--smb-conf", conf,
                                   "--holder", kHolder,     (state_ / "holder").string(), "--",
                                   kSmbd,      "--foreground", "--no-process-group", "-d1", "-s", conf};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  // The test's own QV_MACHINE is dropped before the PC's is added, since with two entries of one
  // name a lookup would normally find the first. 11 is the length of "QV_MACHINE=".
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "QV_MACHINE=", 11) != 0) env.emplace_back(*e);
  env.push_back("QV_MACHINE=" + root_.string());
  std::vector<char*> envp;
  // The pointers are taken only once env is complete, because adding a string could move the
  // others.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "no pipe for the agent";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, (state_ / "log" / "agent.log").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  const int spawned = posix_spawn(&agent_, agent.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A copy left open here would keep read from reporting the end of the output when the agent dies
  // early.
  close(out[1]);
  // posix_spawn returns the error number itself, hence strerror(spawned) and not errno. agent_ is
  // reset so that Stop signals nothing.
  if (spawned != 0) {
    close(out[0]);
    agent_ = -1;
    return "cannot start " + agent + ": " + std::strerror(spawned);
  }
  // From here on Stop closes the pipe and ends the agent, also after one of the failures below.
  output_ = out[0];
  std::string said;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The output is gathered across reads, so "ready" is found even if it arrives as "rea" and "dy".
  // Each poll gets only what is left of the 60 seconds, so other output does not extend the wait.
  while (said.find("ready") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{output_, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return "the agent of " + description_.name + " did not start: " + Logs();
    char buffer[256];
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got <= 0) return "the agent of " + description_.name + " ended at its start: " + Logs();
    said.append(buffer, static_cast<size_t>(got));
  }
  return {};
}

// Installs the built program on the PC as C:\Windows\System32\<name>.exe, then registers and
// starts it as a service. Only a service that started is remembered for StopServices.
std::string RemotePc::RunService(const std::string& name, const char* builtName) {
  const std::u16string service = qvplat::FromUtf8(name);
  const std::u16string image = u"C:\\Windows\\System32\\" + service + u".exe";
  std::string error;
  OnMachine([&] {
    if (!qvplat::InstallProgram(image.c_str(), builtName)) {
      error = "cannot write " + name + ".exe";
      return;
    }
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE s = manager ? CreateServiceW(manager, service.c_str(), service.c_str(), SERVICE_ALL_ACCESS,
                                           SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                           image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)
                          : nullptr;
    // The error is read before the handles are closed, which could replace it. A service that
    // cannot be created, for example because its name is taken, is reported here too.
    if (!s || !StartServiceW(s, 0, nullptr)) error = name + " does not start: error " + std::to_string(GetLastError());
    else services_.push_back(service);
    if (s) CloseServiceHandle(s);
    if (manager) CloseServiceHandle(manager);
  });
  return error;
}

void RemotePc::StopServices() {
  if (services_.empty()) return;
  OnMachine([&] {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    for (const std::u16string& name : services_) {
      SC_HANDLE s = manager ? OpenServiceW(manager, name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS) : nullptr;
      SERVICE_STATUS status{};
      // A service that does not take the stop request is passed over without waiting. Each of the
      // others gets up to 30 seconds, and one that takes longer is left without a report.
      if (s && ControlService(s, SERVICE_CONTROL_STOP, &status)) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (QueryServiceStatus(s, &status) && status.dwCurrentState != SERVICE_STOPPED &&
               std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (s) CloseServiceHandle(s);
    }
    if (manager) CloseServiceHandle(manager);
  });
  services_.clear();
}

void RemotePc::Freeze() {
  // The test on agent_ is essential: it is -1 when no agent runs, and kill with -1 signals every
  // process the caller may signal. Only the agent itself is suspended, not its child processes.
  if (agent_ > 0 && kill(agent_, SIGSTOP) == 0) frozen_ = true;
}

void RemotePc::Thaw() {
  if (frozen_ && agent_ > 0) kill(agent_, SIGCONT);
  frozen_ = false;
}

// Can be called repeatedly, and the destructor calls it once more. The machine folder stays, so
// its registry and files outlast the stop.
void RemotePc::Stop() {
  // A suspended process does not act on SIGTERM until it is continued.
  Thaw();
  // Its services end before it: a restart's new ones are the agent's.
  StopServices();
  // The test process's connections to it end with it.
  for (const char16_t* share : {u"ADMIN$", u"C$", u"print$", u"IPC$"})
    WNetCancelConnection2W((Unc() + u"\\" + share).c_str(), 0, TRUE);
  if (agent_ > 0) {
    kill(agent_, SIGTERM);
    // The agent has 20 seconds to end by itself. After SIGKILL the wait blocks, so that no zombie
    // is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(agent_, nullptr, WNOHANG) != agent_) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(agent_, SIGKILL);
        waitpid(agent_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    agent_ = -1;
  }
  // An smbd left by an agent that did not end in time.
  std::ifstream pidFile(state_ / "pid" / "smbd.pid");
  // Stays 0 if the pid file is missing or unreadable. The check for a positive number matters,
  // since kill with 0 would hit the test's own process group.
  pid_t smbd = 0;
  if (pidFile >> smbd && smbd > 0 && kill(smbd, SIGKILL) == 0) waitpid(smbd, nullptr, 0);
  if (output_ >= 0) close(output_);
  output_ = -1;
  g_hosts.erase(description_.name);
  if (!g_hostsFile.empty()) WriteHosts();
}

int RemotePc::Restarts() const {
  std::ifstream in(root_ / "restarts");
  int n = 0;
  // Only lines that read exactly "restarted" add 1, and a missing file gives 0.
  for (std::string line; std::getline(in, line);) n += line == "restarted";
  return n;
}

// count is compared with the total in the file, not with restarts since the call: after one
// restart, the next is awaited with 2. The total is looked at before the time, so a limit of 0
// still checks once.
bool RemotePc::WaitForRestarts(int count, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (Restarts() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string RemotePc::Logs() const {
  std::string all;
  std::error_code ec;
  // If the log folder is missing, the error code makes the loop end at once and the answer is
  // empty.
  for (const auto& e : fs::recursive_directory_iterator(state_ / "log", ec)) {
    if (!e.is_regular_file(ec)) continue;
    std::ifstream in(e.path());
    all += "[" + e.path().filename().string() + "]\n";
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

void RemotePcTest::SetUp() {
  FreshMachine::SetUp();
  const std::string reason = EnterPcNetwork();
  // A skip in SetUp passes over the test body, but TearDown still runs and finds no PCs to stop.
  if (!reason.empty()) GTEST_SKIP() << "no remote PCs here: " << reason;
}

void RemotePcTest::TearDown() {
  StopPcs();
  FreshMachine::TearDown();
}

void RemotePcTest::StopPcs() {
  for (auto& pc : pcs_) {
    // Stopped before the folder goes, because the agent and smbd keep files in it. Pointers from
    // StartPc are invalid once pcs_ is cleared.
    pc->Stop();
    std::error_code ec;
    // The variable's mere presence keeps the folders, even with an empty value.
    if (!std::getenv("QV_KEEP_MACHINE")) fs::remove_all(pc->root(), ec);
  }
  pcs_.clear();
}

// The PC belongs to pcs_; the pointer stays valid while more are started, up to StopPcs. On
// failure the test is marked as failed and the answer is null.
RemotePc* RemotePcTest::StartPc(const PcDescription& d) {
  std::string pattern = (fs::temp_directory_path() / ("qv-" + d.name + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "no folder for " << d.name;
    return nullptr;
  }
  // Added before Start, so that a PC whose start fails halfway is still stopped and removed by
  // TearDown.
  pcs_.push_back(std::make_unique<RemotePc>(d, pattern, root()));
  RemotePc* pc = pcs_.back().get();
  const std::string error = pc->Start();
  if (!error.empty()) {
    ADD_FAILURE() << d.name << ": " << error;
    return nullptr;
  }
  return pc;
}

}  // namespace qvtest
