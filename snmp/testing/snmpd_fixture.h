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
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "snmpd_process.h"

namespace qvtest {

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

  // Starts the agent and waits until it answers (a few tries with other
  // ports when another process takes the chosen one first).
  bool Start() {
    if (process_.pid() > 0) return true;
    const std::string program = FindSnmpd();
    if (program.empty()) return Fail("snmpd not found (Debian package snmpd)");
    if (!process_.MakeFolder("qv-snmpd-", &error_)) return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = FreePort();
      if (port_ == 0) return Fail("no free UDP port on 127.0.0.1");
      if (!process_.WriteConfig(ConfigLines(), &error_)) return false;
      const std::string listen = "udp:" + address_ + ":" + std::to_string(port_);
      const std::string pidfile = (process_.folder() / "snmpd.pid").string();
      if (!process_.Spawn({program, "-f", "-Lo", "-C", "-c", process_.config_path().string(), "-p", pidfile, listen},
                          process_.log_path(), &error_))
        return false;
      if (process_.WaitAnswers(address_, port_, config_.ro_community)) return true;
      process_.Stop();
    }
    return Fail("snmpd did not answer; its output:\n" + log());
  }

  void Stop() { process_.Stop(); }

  bool running() { return process_.running(); }
  const std::string& address() const { return address_; }
  uint16_t port() const { return port_; }
  // "127.0.0.1:<port>"
  std::string endpoint() const { return address_ + ":" + std::to_string(port_); }
  const std::filesystem::path& folder() const { return process_.folder(); }
  const SnmpdConfig& config() const { return config_; }
  const std::string& error() const { return error_; }
  // What the agent wrote (its log lines go to standard output).
  std::string log() const { return process_.log(); }

 private:
  bool Fail(const std::string& message) {
    error_ = message;
    return false;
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

  // Communities and users answered only from 127.0.0.1, then the system group.
  std::vector<std::string> ConfigLines() const {
    std::vector<std::string> lines = {"rocommunity " + config_.ro_community + " 127.0.0.1"};
    if (!config_.rw_community.empty()) lines.push_back("rwcommunity " + config_.rw_community + " 127.0.0.1");
    for (const SnmpdUser& u : config_.users)
      for (std::string& line : UserLines(u)) lines.push_back(std::move(line));
    lines.push_back("sysDescr " + config_.sys_descr);
    lines.push_back("sysContact " + config_.sys_contact);
    lines.push_back("sysName " + config_.sys_name);
    lines.push_back("sysLocation " + config_.sys_location);
    lines.insert(lines.end(), config_.extra_lines.begin(), config_.extra_lines.end());
    return lines;
  }

  SnmpdConfig config_;
  std::string address_ = "127.0.0.1";
  uint16_t port_ = 0;
  SnmpdProcess process_;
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
