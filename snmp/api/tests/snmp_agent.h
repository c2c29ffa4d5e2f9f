// Real SNMP agents for the device API's tests: Net-SNMP's snmpd, started
// with a configuration of its own. The device API always talks to port 161,
// so the test process first moves into a network namespace of its own (it
// sees only its own loopback; nothing it sends leaves it). Agents listen on
// loopback addresses there, or sit in namespaces of their own behind a
// bridge, so that a broadcast or multicast search reaches several of them.
//
// The agent's folder, configuration file, start, wait and stop are those of
// every test agent (snmpd_process.h); what is here is the namespaces.
#pragma once

#include <string>
#include <vector>

#include "snmpd_process.h"

namespace qvsnmptest {

// Moves the calling thread (the test's main thread) into a new network
// namespace with its loopback up, once per process. False with the reason
// when that is not possible (the test then skips).
bool EnterPrivateNetwork(std::string* why);

// The bridge that bridged agents hang on: 10.77.0.1/24 and fd77::1/64 in the
// test's namespace, with the routes for 255.255.255.255 and ff02::1.
bool EnsureBridge(std::string* why);

struct AgentSpec {
  // Where snmpd listens in the test's namespace ("udp:127.0.0.1:161"); not
  // used for a bridged agent, which listens on every address of its own.
  std::string listen = "udp:127.0.0.1:161";
  // > 1: the agent lives in its own namespace as 10.77.0.<n> and fd77::<n>.
  int bridged_host = 0;
  std::string sys_object_id;
  std::string sys_name = "P7410-lab";
  std::string sys_descr = "Quorvel P7410 Laser Printer";
  std::string engine_id;  // empty: the agent makes one
  // snmpd.conf lines added as they are (override lines, pass_persist, users).
  std::vector<std::string> lines;
};

class SnmpAgent {
 public:
  SnmpAgent() = default;
  ~SnmpAgent() { Stop(); }
  SnmpAgent(const SnmpAgent&) = delete;
  SnmpAgent& operator=(const SnmpAgent&) = delete;

  // Starts snmpd and waits until it serves; false with the reason otherwise.
  bool Start(const AgentSpec& spec, std::string* why);
  // Ends the agent and removes its folder.
  void Stop();
  bool running() const { return process_.pid() > 0; }
  // The agent's configuration and log (kept for a failing test's messages).
  std::string Log() const;
  std::string folder() const { return process_.folder().string(); }

 private:
  qvtest::SnmpdProcess process_;
};

// Runs a shell command; false with its output in `why` when it fails.
bool Run(const std::string& command, std::string* why);

}  // namespace qvsnmptest
