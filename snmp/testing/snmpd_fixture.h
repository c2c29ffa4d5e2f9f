// Test peer: Net-SNMP's snmpd, started by a test on 127.0.0.1 with a free UDP
// port, its own configuration file and persistent folder in a temporary
// folder, and stopped (and the folder removed) at the end.
//
//   qvtest::SnmpdConfig config;                       // communities, users, system group
//   config.extra_lines.push_back("override .1.3.6.1.2.1.43.5.1.1.17.1 octet_str \"XYZ123\"");
//   qvtest::SnmpdAgent agent(config);
//   ASSERT_TRUE(agent.Start()) << agent.error();
//   ... talk to agent.address():agent.port() ...
//
// One agent for a whole test suite:
//   class PrinterMib : public qvtest::SnmpdSuite<PrinterMib> {
//    public:
//     static qvtest::SnmpdConfig Config() { qvtest::SnmpdConfig c; c.extra_lines = {...}; return c; }
//   };
//   TEST_F(PrinterMib, Reads) { ... Agent().port() ... }
//
// The agent listens on 127.0.0.1 only and answers only requests from it. The
// default users are "md5des" (HMAC-MD5 / DES) and "shaaes" (HMAC-SHA / AES),
// with authPriv access to everything; communities "public" (read) and
// "private" (read-write).
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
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

struct SnmpdUser {
  std::string name;
  std::string auth;             // "MD5" or "SHA"; empty: noAuthNoPriv
  std::string auth_passphrase;  // at least 8 characters (snmpd's rule)
  std::string priv;             // "DES" or "AES"; empty: no privacy
  std::string priv_passphrase;
  bool writable = false;        // rwuser instead of rouser
};

struct SnmpdConfig {
  std::string ro_community = "public";
  std::string rw_community = "private";  // empty: none
  std::vector<SnmpdUser> users = {
      {"md5des", "MD5", "md5des-auth-pass", "DES", "md5des-priv-pass", false},
      {"shaaes", "SHA", "shaaes-auth-pass", "AES", "shaaes-priv-pass", false},
  };
  std::string sys_descr = "P7410 test agent";
  std::string sys_contact = "lab@example.invalid";
  std::string sys_name = "p7410-test";
  std::string sys_location = "test bench";
  // Appended verbatim: "override OID TYPE VALUE", "pass OID PROGRAM",
  // "extend NAME PROGRAM", more users' lines, ...
  std::vector<std::string> extra_lines;
};

class SnmpdAgent {
 public:
  explicit SnmpdAgent(SnmpdConfig config = SnmpdConfig()) : config_(std::move(config)) {}
  SnmpdAgent(const SnmpdAgent&) = delete;
  SnmpdAgent& operator=(const SnmpdAgent&) = delete;
  ~SnmpdAgent() {
    Stop();
    std::error_code ec;
    if (!folder_.empty() && !std::getenv("QV_KEEP_SNMPD")) std::filesystem::remove_all(folder_, ec);
  }

  // Starts the agent and waits until it answers (a few tries with other
  // ports when another process takes the chosen one first).
  bool Start() {
    if (pid_ > 0) return true;
    const std::string program = FindSnmpd();
    if (program.empty()) return Fail("snmpd not found (Debian package snmpd)");
    if (!MakeFolder()) return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = FreePort();
      if (port_ == 0) return Fail("no free UDP port on 127.0.0.1");
      if (!WriteConfig()) return false;
      if (!Spawn(program)) return false;
      if (WaitReady()) return true;
      Stop();
    }
    return Fail("snmpd did not answer; its output:\n" + log());
  }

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

  bool running() { return pid_ > 0 && !Reap(); }
  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }
  // "127.0.0.1:<port>"
  std::string endpoint() const { return address_ + ":" + std::to_string(port_); }
  const std::filesystem::path& folder() const { return folder_; }
  const SnmpdConfig& config() const { return config_; }
  const std::string& error() const { return error_; }
  // What the agent wrote (its log lines go to standard output).
  std::string log() const {
    std::ifstream in(folder_ / "snmpd.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  bool Fail(const std::string& message) {
    error_ = message;
    return false;
  }

  static std::string FindSnmpd() {
    if (const char* own = std::getenv("QV_SNMPD")) return own;
    for (const char* candidate : {"/usr/sbin/snmpd", "/usr/local/sbin/snmpd"})
      if (::access(candidate, X_OK) == 0) return candidate;
    return {};
  }

  bool MakeFolder() {
    if (!folder_.empty()) return true;
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-snmpd-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) return Fail("cannot make a temporary folder");
    folder_ = name.data();
    std::error_code ec;
    std::filesystem::create_directories(folder_ / "persist", ec);
    std::filesystem::create_directories(folder_ / "mibs", ec);
    return !ec || Fail("cannot make the persistent folder");
  }

  static uint16_t FreePort() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
      port = ntohs(a.sin_port);
    ::close(fd);
    return port;
  }

  static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

  bool WriteConfig() {
    std::ofstream out(folder_ / "snmpd.conf", std::ios::trunc);
    out << "[snmp] persistentDir " << (folder_ / "persist").string() << "\n";
    out << "rocommunity " << config_.ro_community << " 127.0.0.1\n";
    if (!config_.rw_community.empty()) out << "rwcommunity " << config_.rw_community << " 127.0.0.1\n";
    for (const SnmpdUser& u : config_.users) {
      out << "createUser " << u.name;
      if (!u.auth.empty()) out << " " << u.auth << " " << Quoted(u.auth_passphrase);
      if (!u.priv.empty()) out << " " << u.priv << " " << Quoted(u.priv_passphrase);
      out << "\n";
      out << (u.writable ? "rwuser " : "rouser ") << u.name << " "
          << (u.auth.empty() ? "noauth" : u.priv.empty() ? "auth" : "priv") << "\n";
    }
    out << "sysDescr " << config_.sys_descr << "\n";
    out << "sysContact " << config_.sys_contact << "\n";
    out << "sysName " << config_.sys_name << "\n";
    out << "sysLocation " << config_.sys_location << "\n";
    for (const std::string& line : config_.extra_lines) out << line << "\n";
    out.close();
    return out.good() || Fail("cannot write snmpd.conf");
  }

  bool Spawn(const std::string& program) {
    std::string conf = (folder_ / "snmpd.conf").string();
    std::string pidfile = (folder_ / "snmpd.pid").string();
    std::string listen = "udp:" + address_ + ":" + std::to_string(port_);
    std::string log_path = (folder_ / "snmpd.log").string();
    std::vector<std::string> args = {program, "-f", "-Lo", "-C", "-c", conf, "-p", pidfile, listen};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its own persistent folder and no MIB files of the computer.
    std::vector<std::string> env_text = {"SNMP_PERSISTENT_DIR=" + (folder_ / "persist").string(), "MIBS=",
                                         "MIBDIRS=" + (folder_ / "mibs").string(), "SNMPCONFPATH=" + folder_.string(),
                                         "HOME=" + folder_.string()};
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      bool replaced = false;
      for (const char* name : {"SNMP_PERSISTENT_DIR=", "MIBS=", "MIBDIRS=", "SNMPCONFPATH=", "HOME="})
        if (entry.rfind(name, 0) == 0) replaced = true;
      if (!replaced) env_text.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Fail("cannot start " + program);
    pid_ = pid;
    return true;
  }

  // True when the child has ended (and was reaped).
  bool Reap() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    return false;
  }

  // An SNMPv2c GET of sysUpTime.0 with the read community, built by hand so
  // that the fixture needs nothing of the code under test.
  std::vector<uint8_t> Probe(uint32_t request_id) const {
    const std::string& c = config_.ro_community;
    std::vector<uint8_t> varbind = {0x30, 0x0c, 0x06, 0x08, 0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x03, 0x00, 0x05, 0x00};
    std::vector<uint8_t> pdu = {0x02, 0x04, static_cast<uint8_t>(request_id >> 24), static_cast<uint8_t>(request_id >> 16),
                                static_cast<uint8_t>(request_id >> 8), static_cast<uint8_t>(request_id),
                                0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, static_cast<uint8_t>(varbind.size())};
    pdu.insert(pdu.end(), varbind.begin(), varbind.end());
    std::vector<uint8_t> body = {0x02, 0x01, 0x01, 0x04, static_cast<uint8_t>(c.size())};
    body.insert(body.end(), c.begin(), c.end());
    body.push_back(0xa0);
    body.push_back(static_cast<uint8_t>(pdu.size()));
    body.insert(body.end(), pdu.begin(), pdu.end());
    std::vector<uint8_t> message = {0x30, static_cast<uint8_t>(body.size())};
    message.insert(message.end(), body.begin(), body.end());
    return message;
  }

  bool WaitReady() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    ::inet_pton(AF_INET, address_.c_str(), &to.sin_addr);
    bool ready = false;
    std::mt19937 random(std::random_device{}());
    for (int i = 0; i < 50 && !ready; ++i) {
      if (Reap()) break;  // it gave up (the port was taken, a bad line, ...)
      std::vector<uint8_t> probe = Probe(random() & 0x7fffffffu);
      ::sendto(fd, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) == 1) {
        uint8_t reply[1500];
        ready = ::recv(fd, reply, sizeof reply, 0) > 0;
      }
    }
    ::close(fd);
    return ready;
  }

  SnmpdConfig config_;
  std::string address_ = "127.0.0.1";
  uint16_t port_ = 0;
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  std::string error_;
};

// One agent for all tests of a suite; Derived::Config() gives its
// configuration (SnmpdConfig{} when Derived has none).
template <class Derived>
class SnmpdSuite : public ::testing::Test {
 public:
  static SnmpdConfig Config() { return SnmpdConfig(); }

  static void SetUpTestSuite() {
    agent_ = new SnmpdAgent(Derived::Config());
    started_ = agent_->Start();
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }

 protected:
  void SetUp() override { ASSERT_TRUE(started_) << agent_->error(); }
  static SnmpdAgent& Agent() { return *agent_; }

 private:
  static inline SnmpdAgent* agent_ = nullptr;
  static inline bool started_ = false;
};

}  // namespace qvtest
