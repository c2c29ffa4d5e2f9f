/*
 * Starts Net-SNMP's snmpd for tests, inside network namespaces that the process sets up through
 * shell commands. The namespace and the bridge are each set up at most once per process, and their
 * outcome is kept in function statics that later agents share. Start first ensures the network,
 * then writes a configuration, spawns snmpd and waits for its log. A bridged agent is wired to the
 * bridge only after that, because its namespace is reached through the pid of the running process.
 * Stop undoes the process and its folder, but leaves the shared namespace and bridge in place.
 */
#include "snmp_agent.h"

#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace qvsnmptest {
namespace {

// The MIB modules the agents run: the system group, SNMPv3 and access
// control, and the two ways the tests serve the printer's objects. The
// modules that describe the host running the tests are left out.
constexpr const char* kModules =
    "system_mib,snmpEngine,snmpMPDStats,usmConf,usmUser,usmStats,vacm_conf,vacm_vars,override,pass_persist";

}  // namespace

bool Run(const std::string& command, std::string* why) {
  std::string output;
  // popen hands the text to a shell, so callers can chain steps with && and quote arguments. The
  // child inherits the calling thread's network namespace, which is why the ip commands act on the
  // private network.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    if (why) *why = "cannot run: " + command;
    return false;
  }
  // Reading to the end before pclose keeps a command with much output from blocking on a full
  // pipe. The size is only that of a chunk: longer lines arrive in pieces and are joined.
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  int status = pclose(pipe);
  // pclose gives a wait status, not a plain exit code; zero means that the shell ended normally
  // with exit code 0.
  if (status != 0) {
    if (why) *why = command + ": " + output;
    return false;
  }
  return true;
}

// A failure is as final as a success: later calls repeat the stored reason and try nothing again.
// The statics have no lock, so calls must come from one thread.
bool EnterPrivateNetwork(std::string* why) {
  static int state = 0;  // 0 not tried, 1 in, -1 impossible
  static std::string reason;
  if (state == 0) {
    if (unshare(CLONE_NEWNET) != 0) {
      reason = std::string("no network namespace of our own (needs root): ") + std::strerror(errno);
      // A new namespace starts with its loopback down, so entering it is not enough for agents on
      // 127.0.0.1.
      state = -1;
    } else if (!Run("ip link set lo up", &reason)) {
      state = -1;
    } else {
      state = 1;
    }
  }
  if (state < 0 && why != nullptr) *why = reason;
  return state > 0;
}

bool EnsureBridge(std::string* why) {
  static int state = 0;
  static std::string reason;
  if (state == 0) {
    // The bridge must be created after the move, or it would appear in the host's own network. The
    // && chain stops at the first step that fails, and nodad makes the IPv6 address usable without
    // waiting for duplicate address detection.
    if (!EnterPrivateNetwork(&reason))
      state = -1;
    else
      state = Run("ip link add qvbr0 type bridge && ip addr add 10.77.0.1/24 dev qvbr0 && "
                  "ip -6 addr add fd77::1/64 dev qvbr0 nodad && ip link set qvbr0 up && "
                  "ip route add default dev qvbr0",
                  &reason)
                  ? 1
                  : -1;
  }
  if (state < 0 && why != nullptr) *why = reason;
  return state > 0;
}

// `why` must not be null here, because several failures write through it unchecked. Host number 1
// is the bridge's own address, so only numbers above 1 select a bridged agent.
bool SnmpAgent::Start(const AgentSpec& spec, std::string* why) {
  Stop();
  if (!(spec.bridged_host > 1 ? EnsureBridge(why) : EnterPrivateNetwork(why))) return false;
  const std::string program = qvtest::FindSnmpd();
  if (program.empty()) {
    *why = "snmpd not found (Debian package snmpd)";
    return false;
  }
  if (!process_.MakeFolder("qvsnmp-agent-", why)) return false;

  // A bridged agent binds to the wildcard addresses because its eth0 does not exist yet when snmpd
  // starts.
  std::vector<std::string> lines = {
      "agentaddress " + (spec.bridged_host > 1 ? std::string("udp:0.0.0.0:161,udp6:[::]:161") : spec.listen),
      "rocommunity public default",
      "rocommunity6 public default",
      "rwcommunity private default",
      "rwcommunity6 private default",
      "sysName " + spec.sys_name,
      "sysDescr " + spec.sys_descr,
  };
  if (!spec.sys_object_id.empty()) lines.push_back("sysObjectID ." + spec.sys_object_id);
  if (!spec.engine_id.empty()) lines.push_back("engineID " + spec.engine_id);
  lines.insert(lines.end(), spec.lines.begin(), spec.lines.end());
  if (!process_.WriteConfig(lines, why)) return false;

  // A bridged agent gets a network namespace of its own from unshare, which
  // then becomes snmpd (same process, so its pid names the namespace).
  std::vector<std::string> args;
  if (spec.bridged_host > 1) args = {"unshare", "-n"};
  // -f keeps snmpd in the foreground, so the spawned pid stays its own; -C keeps the default
  // configuration files out.
  args.insert(args.end(), {program, "-f", "-Lf", process_.log_path().string(), "-C", "-c",
                           process_.config_path().string(), "-I", kModules});
  if (!process_.Spawn(args, {}, why)) return false;

  // snmpd writes its version line once it serves.
  bool ended = false;
  if (!process_.WaitForLog("NET-SNMP version", std::chrono::seconds(10), &ended)) {
    *why = (ended ? "snmpd ended at once:\n" : "snmpd did not start:\n") + Log();
    // The message takes in the log before this call removes the folder.
    Stop();
    return false;
  }

  if (spec.bridged_host > 1) {
    // Counts links, not hosts: the first is qvh1, and a host number used twice still gets a new
    // interface name.
    static int serial = 0;
    const std::string host = "qvh" + std::to_string(++serial);
    const std::string n = std::to_string(spec.bridged_host);
    const std::string pid = std::to_string(process_.pid());
    if (!Run("ip link add " + host + " type veth peer name eth0 netns " + pid + " && ip link set " + host +
                 " master qvbr0 up && nsenter -t " + pid + " -n sh -c 'ip link set lo up && ip addr add 10.77.0." +
                 n + "/24 dev eth0 && ip -6 addr add fd77::" + n + "/64 dev eth0 nodad && ip link set eth0 up'",
             why)) {
      Stop();
      return false;
    }
    const std::string address = "10.77.0." + n;
    // The log line came before the link existed, so only an answer over the bridge shows that the
    // agent can be reached.
    if (!process_.WaitAnswers(address, 161, "public")) {
      *why = "bridged agent " + address + " does not answer:\n" + Log();
      Stop();
      return false;
    }
  }
  return true;
}

void SnmpAgent::Stop() {
  // The process ends first, since snmpd logs to a file while it runs.
  process_.Stop();
  process_.RemoveFolder();
}

std::string SnmpAgent::Log() const {
  return "--- snmpd.conf\n" + process_.config() + "--- snmpd.log\n" + process_.log();
}

}  // namespace qvsnmptest
