// What every test agent shares: Net-SNMP's snmpd with its own folder (its
// configuration, persistent data and log; no MIB files or configuration of
// the computer), started, waited for until it serves, and stopped.
//
// snmpd_fixture.h builds the loopback agent of the framework's tests on it;
// the device API's tests build their agents on port 161 inside the test's own
// network namespace on it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Net-SNMP 5.9 leaks one table of its MIB parser (4800 bytes) at every start
// of the library, and the SNMPv3 sessions start it once per operation: not a
// fault of the code under test. Weak, so that a program's own list wins.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
  return "leak:netsnmp_init_mib_internals\n";
}

namespace qvtest {

// An SNMPv3 user of an agent.
struct SnmpdUser {
  std::string name;
  std::string auth;             // "MD5" or "SHA"; empty: noAuthNoPriv
  std::string auth_passphrase;  // at least 8 characters (snmpd's rule)
  std::string priv;             // "DES" or "AES"; empty: no privacy
  std::string priv_passphrase;
  bool writable = false;        // rwuser instead of rouser
};

// The snmpd.conf lines of a user: "createUser ..." and its access line, at
// the level its protocols give.
inline std::vector<std::string> UserLines(const SnmpdUser& u) {
  auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
  std::string create = "createUser " + u.name;
  if (!u.auth.empty()) create += " " + u.auth + " " + quoted(u.auth_passphrase);
  if (!u.priv.empty()) create += " " + u.priv + " " + quoted(u.priv_passphrase);
  std::string access = std::string(u.writable ? "rwuser " : "rouser ") + u.name + " " +
                       (u.auth.empty() ? "noauth" : u.priv.empty() ? "auth" : "priv");
  return {create, access};
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

// $QV_SNMPD, else the snmpd of the Debian package.
inline std::string FindSnmpd() {
  if (const char* own = std::getenv("QV_SNMPD")) return own;
  for (const char* candidate : {"/usr/sbin/snmpd", "/usr/local/sbin/snmpd"})
    if (::access(candidate, X_OK) == 0) return candidate;
  return {};
}

// An SNMPv2c GetRequest for sysUpTime.0, built by hand so that the agents need
// nothing of the code under test. Any answer means the agent serves.
// sysUpTime.0, answered by snmpd itself.
inline const std::vector<uint8_t> kSysUpTimeOid = {0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x03, 0x00};

// An SNMPv1 get of one object (`oid` encoded, shorter than 100 bytes).
inline std::vector<uint8_t> ProbeMessage(const std::string& community, uint32_t request_id,
                                         const std::vector<uint8_t>& oid = kSysUpTimeOid) {
  std::vector<uint8_t> varbind = {0x30, static_cast<uint8_t>(oid.size() + 4), 0x06, static_cast<uint8_t>(oid.size())};
  varbind.insert(varbind.end(), oid.begin(), oid.end());
  varbind.push_back(0x05);
  varbind.push_back(0x00);
  std::vector<uint8_t> pdu = {0x02, 0x04, static_cast<uint8_t>(request_id >> 24), static_cast<uint8_t>(request_id >> 16),
                              static_cast<uint8_t>(request_id >> 8), static_cast<uint8_t>(request_id),
                              0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, static_cast<uint8_t>(varbind.size())};
  pdu.insert(pdu.end(), varbind.begin(), varbind.end());
  std::vector<uint8_t> body = {0x02, 0x01, 0x01, 0x04, static_cast<uint8_t>(community.size())};
  body.insert(body.end(), community.begin(), community.end());
  body.push_back(0xa0);
  body.push_back(static_cast<uint8_t>(pdu.size()));
  body.insert(body.end(), pdu.begin(), pdu.end());
  std::vector<uint8_t> message = {0x30, static_cast<uint8_t>(body.size())};
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

// One snmpd process and its folder:
//   folder/snmpd.conf   the configuration (WriteConfig)
//   folder/persist      its persistent data
//   folder/mibs         an empty MIB folder
//   folder/snmpd.log    its log (the caller's -Lo or -Lf option writes it)
class SnmpdProcess {
 public:
  SnmpdProcess() = default;
  SnmpdProcess(const SnmpdProcess&) = delete;
  SnmpdProcess& operator=(const SnmpdProcess&) = delete;
  ~SnmpdProcess() {
    Stop();
    RemoveFolder();
  }

  // Makes the temporary folder "<temp>/<prefix>XXXXXX" (once), marked with
  // its owner (".owner": the process number and start time). The folders of
  // the same prefix whose owner has ended (a killed printer, a killed test)
  // go first: they would stay for good.
  bool MakeFolder(const std::string& prefix, std::string* why) {
    if (!folder_.empty()) return true;
    SweepEndedFolders(prefix);
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) return Fail(why, "cannot make a temporary folder");
    folder_ = name.data();
    std::ofstream(folder_ / ".owner") << ::getpid() << " " << StartTime(::getpid()) << "\n";
    std::error_code ec;
    std::filesystem::create_directories(folder_ / "persist", ec);
    if (!ec) std::filesystem::create_directories(folder_ / "mibs", ec);
    return !ec || Fail(why, "cannot make the persistent folder");
  }

  // Writes snmpd.conf: its persistent folder, then `lines` as they are.
  bool WriteConfig(const std::vector<std::string>& lines, std::string* why) {
    std::ofstream out(config_path(), std::ios::trunc);
    out << "[snmp] persistentDir " << (folder_ / "persist").string() << "\n";
    for (const std::string& line : lines) out << line << "\n";
    out.close();
    return out.good() || Fail(why, "cannot write snmpd.conf");
  }

  // Starts `args` (args[0] found on PATH when it has no slash) in the
  // agent's environment: its own persistent folder, no MIB files and no
  // configuration of the computer. Standard output and error go to
  // `output` (for -Lo), else stay the test's. The agent ends with the test
  // process, also when that is killed.
  bool Spawn(std::vector<std::string> args, const std::filesystem::path& output, std::string* why) {
    Stop();
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {"SNMP_PERSISTENT_DIR=" + (folder_ / "persist").string(), "MIBS=",
                                         "MIBDIRS=" + (folder_ / "mibs").string(), "SNMPCONFPATH=" + folder_.string(),
                                         "HOME=" + folder_.string()};
    for (char** e = environ; *e != nullptr; ++e) {
      bool replaced = false;
      for (const char* name : {"SNMP_PERSISTENT_DIR=", "MIBS=", "MIBDIRS=", "SNMPCONFPATH=", "HOME="})
        if (std::strncmp(*e, name, std::strlen(name)) == 0) replaced = true;
      if (!replaced) env_text.push_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Everything the child needs is ready before the fork: after it, the
    // child only calls what is safe in a copy of a threaded process.
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = output.empty() ? -1 : ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || (!output.empty() && out < 0)) {
      if (in >= 0) ::close(in);
      return Fail(why, "cannot open the agent's output");
    }
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      // dup2 onto itself keeps close-on-exec: clear it for that case.
      ::dup2(in, 0);
      if (in == 0) ::fcntl(0, F_SETFD, 0);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (out <= 2) ::fcntl(out, F_SETFD, 0);
      }
      ::execvpe(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(in);
    if (out >= 0) ::close(out);
    if (pid < 0) return Fail(why, "cannot start " + args[0]);
    pid_ = pid;
    return true;
  }

  // True when the process has ended (and was reaped), or never ran.
  bool Reap() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    return false;
  }
  bool running() { return !Reap(); }

  // SIGTERM, and SIGKILL when it has not ended within 3 s.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 300 && !Reap(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  // The start time of a process (clock ticks since boot, field 22 of its
  // stat line), which tells it from a later process of the same number; 0
  // when it is not running.
  static unsigned long long StartTime(long pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
      if (i == 22) return std::strtoull(field.c_str(), nullptr, 10);
    }
    return 0;
  }

  // Removes the folders "<temp>/<prefix>*" whose ".owner" names a process
  // that is no longer running; a folder without one is left alone.
  static void SweepEndedFolders(const std::string& prefix) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.compare(0, prefix.size(), prefix) != 0 || !entry.is_directory(ec) || entry.is_symlink(ec)) continue;
      std::istringstream owner(ReadText(entry.path() / ".owner"));
      long pid = 0;
      unsigned long long start = 0;
      if (!(owner >> pid >> start) || pid <= 0) continue;
      if (StartTime(pid) == start) continue;  // still running
      std::error_code removed;
      std::filesystem::remove_all(entry.path(), removed);
    }
  }

  // Removes the folder, unless $QV_KEEP_SNMPD (or $QV_KEEP_AGENT) asks to
  // keep it for a look after a failing test.
  void RemoveFolder() {
    if (folder_.empty()) return;
    if (std::getenv("QV_KEEP_SNMPD") == nullptr && std::getenv("QV_KEEP_AGENT") == nullptr) {
      std::error_code ec;
      std::filesystem::remove_all(folder_, ec);
    }
    folder_.clear();
  }

  // Waits until the log holds `text`; false when the process ended first
  // (`*ended` true) or `timeout` passed.
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout, bool* ended) {
    *ended = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (log().find(text) != std::string::npos) return true;
      if (Reap()) {
        *ended = true;
        return false;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Sends the probe (a get of `oid`) to address:port up to `tries` times,
  // `gapMs` apart, until an answer comes; false when none came or the
  // process ended first (the port was taken, a bad line, ...). The default
  // waits up to 20 seconds: on two processors shared by several test
  // programs snmpd's start alone has taken over five.
  bool WaitAnswers(const std::string& address, uint16_t port, const std::string& community,
                   const std::vector<uint8_t>& oid = kSysUpTimeOid, int tries = 200, int gapMs = 100) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    bool ready = false;
    std::mt19937 random(std::random_device{}());
    for (int i = 0; i < tries && !ready; ++i) {
      if (Reap()) break;
      std::vector<uint8_t> probe = ProbeMessage(community, random() & 0x7fffffffu, oid);
      ::sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, gapMs) == 1) {
        uint8_t reply[1500];
        ready = ::recv(fd, reply, sizeof reply, 0) > 0;
      }
    }
    ::close(fd);
    return ready;
  }

  pid_t pid() const { return pid_; }
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path config_path() const { return folder_ / "snmpd.conf"; }
  std::filesystem::path log_path() const { return folder_ / "snmpd.log"; }
  std::string log() const { return folder_.empty() ? std::string() : ReadText(log_path()); }
  std::string config() const { return folder_.empty() ? std::string() : ReadText(config_path()); }

 private:
  static bool Fail(std::string* why, const std::string& message) {
    if (why != nullptr) *why = message;
    return false;
  }

  std::filesystem::path folder_;
  pid_t pid_ = -1;
};

}  // namespace qvtest
