/*
 * Runs a real snmpd as a child process for the tests, within a network namespace that the test
 * process enters once and keeps. Start writes a configuration into a temporary folder, forks the
 * agent and waits for its log to show that it serves. A bridged agent gets a namespace of its own,
 * which is then wired to a shared bridge and probed until it answers. Stop ends the child and
 * removes the folder, and Start calls it first, so one object can run several agents in turn.
 */
#include "SnmpAgent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

// Net-SNMP 5.9 leaks one table of its MIB parser at every start of the
// library, and the SNMPv3 sessions start it once per operation: not a fault
// of the code under test.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
  return "leak:netsnmp_init_mib_internals\n";
}

namespace qvsnmptest {
namespace {

// The MIB modules the agents run: the system group, SNMPv3 and access
// control, and the two ways the tests serve the printer's objects. The
// modules that describe the host running the tests are left out.
constexpr const char* kModules =
    "system_mib,snmpEngine,snmpMPDStats,usmConf,usmUser,usmStats,vacm_conf,vacm_vars,override,pass_persist";

// Leaves *text alone when the file cannot be opened; Log relies on this to show an empty section
// for a file that does not exist yet.
bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

// One SNMPv1 GetRequest for sysName.0 with community "public": any answer
// means the agent serves at that address.
bool Answers(const char* address, int timeout_ms) {
  static const unsigned char kProbe[] = {0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',  'l',  'i',
                                         'c',  0xa0, 0x19, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00,
                                         0x30, 0x0e, 0x30, 0x0c, 0x06, 0x08, 0x2b, 0x06, 0x01, 0x02, 0x01, 0x01,
                                         0x05, 0x00, 0x05, 0x00};
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return false;
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(161);
  inet_pton(AF_INET, address, &to.sin_addr);
  bool answered = false;
  if (sendto(s, kProbe, sizeof kProbe, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == sizeof kProbe) {
    pollfd p = {s, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) == 1) {
      unsigned char reply[512];
      // Only received bytes count, so a poll that returns because of a socket error is not taken
      // for an answer. The content of the reply is not examined.
      answered = recv(s, reply, sizeof reply, 0) > 0;
    }
  }
  close(s);
  return answered;
}

}  // namespace

// Hands the command to the shell, so it may be a whole chain joined with &&. `why` may be null,
// and is written only on failure.
bool Run(const std::string& command, std::string* why) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    if (why) *why = "cannot run: " + command;
    return false;
  }
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // The wait status is zero only if the shell exited with code 0; an end by signal or a failing
  // pclose counts as failure too. The output has been read to its end by now, so the command
  // cannot block on a full pipe.
  int status = pclose(pipe);
  if (status != 0) {
    if (why) *why = command + ": " + output;
    return false;
  }
  return true;
}

// Tries once per process and remembers the outcome; later calls return the same answer and, on
// failure, the first reason.
bool EnterPrivateNetwork(std::string* why) {
  static int state = 0;  // 0 not tried, 1 in, -1 impossible
  static std::string reason;
  if (state == 0) {
    // The calling thread moves for good, and the commands and agents it starts afterwards inherit
    // the new namespace. Loopback is down in a new namespace, hence the `ip link` step that
    // follows.
    if (unshare(CLONE_NEWNET) != 0) {
      reason = std::string("no network namespace of our own (needs root): ") + std::strerror(errno);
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
    // Must come first, or the bridge would be created in the machine's own network. The bridge
    // takes host number 1 of both subnets, and `nodad` makes its IPv6 address usable without the
    // wait for duplicate detection.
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

// A bridged_host above 1 is the agent's host number on the bridge, 1 being the bridge itself;
// otherwise the agent listens at spec.listen in the test's namespace. `why` must not be null here,
// because failures are written straight through it.
bool SnmpAgent::Start(const AgentSpec& spec, std::string* why) {
  Stop();
  if (!(spec.bridged_host > 1 ? EnsureBridge(why) : EnterPrivateNetwork(why))) return false;
  char pattern[] = "/tmp/qvsnmp-agent-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    *why = "mkdtemp failed";
    return false;
  }
  folder_ = pattern;
  std::filesystem::create_directories(folder_ + "/persist");

  std::ofstream conf(folder_ + "/snmpd.conf");
  // A bridged agent listens on all addresses because its own are added only after it has started.
  conf << "agentaddress " << (spec.bridged_host > 1 ? "udp:0.0.0.0:161,udp6:[::]:161" : spec.listen) << "\n"
       << "rocommunity public default\nrocommunity6 public default\n"
       << "rwcommunity private default\nrwcommunity6 private default\n"
       << "sysName " << spec.sys_name << "\n"
       << "sysDescr " << spec.sys_descr << "\n";
  if (!spec.sys_object_id.empty()) conf << "sysObjectID ." << spec.sys_object_id << "\n";
  if (!spec.engine_id.empty()) conf << "engineID " << spec.engine_id << "\n";
  for (const std::string& line : spec.lines) conf << line << "\n";
  // Closing flushes the text to disk before the child opens the file.
  conf.close();

  const std::string log = folder_ + "/snmpd.log";
  const std::string config = folder_ + "/snmpd.conf";
  std::vector<std::string> args;
  // unshare replaces itself with snmpd without forking, so pid_ is the agent's own process. Each
  // bridged agent thus has port 161 to itself.
  if (spec.bridged_host > 1) args = {"unshare", "-n"};
  // -f keeps snmpd in the foreground, so that it stays the child that pid_ names, and -C with -c
  // makes it read this configuration only.
  args.insert(args.end(), {"snmpd", "-f", "-Lf", log, "-C", "-c", config, "-I", kModules});
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must not change from here until the exec.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = {"SNMP_PERSISTENT_DIR=" + folder_ + "/persist", "MIBS="};
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  // The inherited environment follows without its own copies of the two variables, so neither
  // appears twice.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "SNMP_PERSISTENT_DIR=", 20) != 0 && std::strncmp(*e, "MIBS=", 5) != 0) env.push_back(*e);
  env.push_back(nullptr);
  // The agent ends with the test process, also when that is killed.
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    *why = "cannot start " + args[0];
    return false;
  }
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, the death signal would never come; a changed
    // parent id reveals that case.
    if (getppid() != parent) _exit(127);
    execvpe(argv[0], argv.data(), env.data());
    // _exit leaves out the exit handlers and stream buffers copied from the test process.
    _exit(127);
  }

  // snmpd writes its version line once it serves.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::string text;
    if (ReadFile(log, &text) && text.find("NET-SNMP version") != std::string::npos) break;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped, so its id is forgotten and Stop will not signal a process that
      // may have taken over the number.
      pid_ = -1;
      *why = "snmpd ended at once:\n" + Log();
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      *why = "snmpd did not start:\n" + Log();
      Stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  if (spec.bridged_host > 1) {
    static int serial = 0;
    // The serial never repeats within the process, so a new interface cannot clash with one left
    // by an earlier agent.
    const std::string host = "qvh" + std::to_string(++serial);
    const std::string n = std::to_string(spec.bridged_host);
    const std::string pid = std::to_string(pid_);
    if (!Run("ip link add " + host + " type veth peer name eth0 netns " + pid + " && ip link set " + host +
                 " master qvbr0 up && nsenter -t " + pid + " -n sh -c 'ip link set lo up && ip addr add 10.77.0." +
                 n + "/24 dev eth0 && ip -6 addr add fd77::" + n + "/64 dev eth0 nodad && ip link set eth0 up'",
             why)) {
      Stop();
      return false;
    }
    const std::string address = "10.77.0." + n;
    bool ready = false;
    // At most 50 probes of up to 100 ms each, so about five seconds in all.
    for (int i = 0; i < 50 && !ready; ++i) ready = Answers(address.c_str(), 100);
    if (!ready) {
      *why = "bridged agent " + address + " does not answer:\n" + Log();
      Stop();
      return false;
    }
  }
  return true;
}

void SnmpAgent::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Allows about two seconds, 100 turns of 20 ms, for an orderly end.
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Zero means the child is still running. If the loop has already reaped it, waitpid returns -1
    // and the kill is skipped.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  // With QV_KEEP_AGENT set the folder stays on disk, but its path is still forgotten, so the next
  // Start makes a new one.
  if (!folder_.empty() && std::getenv("QV_KEEP_AGENT") == nullptr) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  folder_.clear();
}

// Has to be called before Stop, which deletes both files; the failure paths of Start keep to that
// order.
std::string SnmpAgent::Log() const {
  std::string conf, log;
  ReadFile(folder_ + "/snmpd.conf", &conf);
  ReadFile(folder_ + "/snmpd.log", &log);
  return "--- snmpd.conf\n" + conf + "--- snmpd.log\n" + log;
}

}  // namespace qvsnmptest
