#include "SimulatorLink.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "snmpd_process.h"

namespace qvsimtest {
namespace {

bool Run(const std::string& command, std::string* why) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) {
    if (why) *why = "cannot run: " + command;
    return false;
  }
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  if (::pclose(pipe) != 0) {
    if (why) *why = command + ": " + output;
    return false;
  }
  return true;
}

std::string ModuleDir() {
  const char* dir = std::getenv("QV_MODULE_PATH");
  if (dir && *dir) return dir;
  std::error_code ec;
  return std::filesystem::canonical("/proc/self/exe", ec).parent_path().string();
}

// Whether the agent answers at `address` over IPv6 (its addresses are
// there once the namespace's link is up): probes for up to 10 s.
bool AnswersOverIPv6(const std::string& address) {
  const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 to{};
  to.sin6_family = AF_INET6;
  to.sin6_port = htons(161);
  ::inet_pton(AF_INET6, address.c_str(), &to.sin6_addr);
  bool ready = false;
  for (int i = 0; i < 100 && !ready; ++i) {
    const std::vector<uint8_t> probe = qvtest::ProbeMessage("public", 0x7410u + static_cast<uint32_t>(i));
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

// The network namespace a process is in ("net:[n]"); empty once it is gone.
std::string NetworkOf(pid_t pid) {
  char link[64] = {};
  const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), link, sizeof link - 1);
  return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

}  // namespace

// One process of the link: a printer simulator (its standard input kept
// open: it runs until that ends) or an agent.
struct SimulatorLink::Member {
  pid_t pid = -1;
  int host = 0;
  int input = -1;   // the simulator's standard input
  int output = -1;  // its standard output and error
  std::string log;
  std::unique_ptr<qvtest::SnmpdProcess> agent;

  // Reads the simulator's output until `marker` or its end.
  bool WaitFor(const std::string& marker, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (log.find(marker) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{output, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[1024];
      const ssize_t n = ::read(output, buffer, sizeof buffer);
      if (n <= 0) return false;
      log.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  void Stop() {
    if (input >= 0) ::close(input);
    input = -1;
    if (pid > 0) {
      // It ends with its input; a simulator that does not is ended.
      for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
          pid = -1;
          break;
        }
        ::usleep(50 * 1000);
      }
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
      }
    }
    if (output >= 0) ::close(output);
    output = -1;
    if (agent) agent->Stop();
  }
};

SimulatorLink::SimulatorLink() = default;
SimulatorLink::~SimulatorLink() { Stop(); }

bool SimulatorLink::Open(std::string* why) {
  static int state = 0;
  static std::string reason;
  if (state == 0) {
    if (::unshare(CLONE_NEWNET) != 0) {
      reason = std::string("the printers' link needs a network namespace of its own (root): ") + std::strerror(errno);
      state = -1;
    } else {
      // No duplicate-address detection on a link the test made: its
      // link-local addresses serve at once. The bridge has an address of
      // its own: one it took from its ports would change as members join,
      // and a member that learnt the old one would answer into nowhere.
      state = Run("ip link set lo up && sysctl -qw net.ipv6.conf.all.accept_dad=0 "
                  "net.ipv6.conf.default.accept_dad=0 && ip link add qvlink0 type bridge mcast_snooping 0 && "
                  "ip link set qvlink0 address 02:78:00:00:00:01 && "
                  "ip link set qvlink0 addrgenmode none && ip -6 addr add fe80::1/64 dev qvlink0 nodad && "
                  "ip addr add 10.78.0.1/24 dev qvlink0 && ip -6 addr add fd78::1/64 dev qvlink0 nodad && "
                  "ip link set qvlink0 up && ip route add default dev qvlink0 && "
                  "ip route add 169.254.0.0/16 dev qvlink0",
                  &reason)
                  ? 1
                  : -1;
    }
  }
  if (state < 0 && why) *why = reason;
  return state > 0;
}

bool SimulatorLink::Wire(pid_t pid, int host, const std::string& address, std::string* why) {
  // The process has a network of its own once unshare has made it: until
  // then it still shares the test's.
  const std::string own = NetworkOf(::getpid());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (NetworkOf(pid) == own) {
    if (std::chrono::steady_clock::now() > deadline || NetworkOf(pid).empty()) {
      if (why) *why = "process " + std::to_string(pid) + " did not enter a network of its own";
      return false;
    }
    ::usleep(2000);
  }
  // The bridge's side of the pair has no IPv6 of its own: only the bridge
  // routes the link's multicast (ff02::1 without a zone goes by the first
  // route of the group).
  static int serial = 0;
  const std::string veth = "qvl" + std::to_string(::getpid() % 10000) + "n" + std::to_string(++serial);
  const std::string p = std::to_string(pid);
  const std::string prefix = address.rfind("169.254.", 0) == 0 ? "/16" : "/24";
  // A member may take the address of one that went before it: what the
  // link learnt of the old one's hardware address is forgotten (the bridge's
  // own address stays, so nothing else makes the link forget it).
  return Run("ip neigh flush dev qvlink0 to " + address + " && ip -6 neigh flush dev qvlink0 to " + Address6(host) +
                 " && ip -6 neigh flush dev qvlink0 to " + LinkLocal6(host) + " && "
             "nsenter -t " + p + " -n sysctl -qw net.ipv6.conf.default.accept_dad=0 net.ipv6.conf.all.accept_dad=0 && "
             "ip link add " + veth + " type veth peer name eth0 netns " + p + " && sysctl -qw net.ipv6.conf." + veth +
                 ".disable_ipv6=1 && ip link set " + veth + " master qvlink0 up && nsenter -t " + p + " -n sh -c 'ip link set lo up && ip addr add " + address +
                 prefix + " dev eth0 && ip link set eth0 addrgenmode none && ip -6 addr add " + LinkLocal6(host) +
                 "/64 dev eth0 nodad && ip -6 addr add " + Address6(host) +
                 "/64 dev eth0 nodad && ip link set eth0 up && ip route add default dev eth0'",
             why);
}

bool SimulatorLink::StartPrinter(const LinkPrinter& printer, std::string* why) {
  if (!Open(why)) return false;
  const std::string address = printer.autoIpAddress.empty() ? Address4(printer.host) : printer.autoIpAddress;
  std::vector<std::string> args = {"unshare", "-n", "sh", "-c", "read go && exec \"$0\" \"$@\"",
                                   ModuleDir() + "/printersim", "--address", address, "--raw-port", "9100",
                                   "--snmp-any", "--model", printer.model, "--input3-type",
                                   std::to_string(printer.input3Type)};
  if (!printer.objectId.empty()) args.insert(args.end(), {"--object-id", printer.objectId});
  if (!printer.mac.empty()) args.insert(args.end(), {"--mac", printer.mac});
  if (printer.ipv6) args.insert(args.end(), {"--ipv6", "::"});
  if (!printer.autoIpAddress.empty()) {
    args.insert(args.end(), {"--auto-ip", "--readdress-device", "eth0"});
    if (printer.refuseAddress) args.push_back("--refuse-address");
  }
  if (!printer.wsdUuid.empty()) args.insert(args.end(), {"--wsd", printer.wsdUuid});
  if (printer.lpd) args.insert(args.end(), {"--lpd-port", "515"});
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    if (why) *why = "no pipes for the simulator";
    return false;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  auto member = std::make_unique<Member>();
  member->pid = pid;
  member->host = printer.host;
  member->input = in[1];
  member->output = out[0];
  Member& m = *member;
  members_.push_back(std::move(member));
  if (pid < 0 || !Wire(pid, printer.host, address, why)) return false;
  if (::write(m.input, "go\n", 3) != 3 || !m.WaitFor("printersim: ready", std::chrono::seconds(60))) {
    if (why) *why = "the simulator at " + address + " did not start:\n" + m.log;
    return false;
  }
  return true;
}

std::string SimulatorLink::Ask(int host, const std::string& lines, const std::string& until) {
  for (const auto& m : members_) {
    if (m->host != host || m->input < 0) continue;
    const size_t from = m->log.size();
    const std::string sent = lines + "\n";
    if (::write(m->input, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) return {};
    // The answer is whole once the line starting with `until` ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const std::string said = "\n" + m->log.substr(from);
      const size_t at = said.find("\n" + until);
      if (at != std::string::npos && said.find('\n', at + 1) != std::string::npos) return said.substr(1);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{m->output, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[1024];
      const ssize_t n = ::read(m->output, buffer, sizeof buffer);
      if (n <= 0) return {};
      m->log.append(buffer, static_cast<size_t>(n));
    }
  }
  return {};
}

bool SimulatorLink::StartForeignAgent(int host, const std::string& objectId, std::string* why) {
  return StartAgent(host,
                    {"rocommunity public default", "rocommunity6 public default", "sysName OTHER",
                     "sysDescr Another maker's printer", "sysObjectID ." + objectId},
                    {}, "qv-link-agent-", why);
}

bool SimulatorLink::StartModelAgent(const LinkPrinter& printer, std::string* why) {
  // The MAC as the hex bytes a pass script answers ("00 80 92 74 10 02").
  std::string hex;
  for (char c : printer.mac)
    if (c != ':') hex += c;
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += (bytes.empty() ? "" : " ") + hex.substr(i, 2);
  // One script per object: it answers a GET of its object and nothing else.
  auto script = [](const std::string& oid, const std::string& type, const std::string& value) {
    return "case \"$1 $2\" in \"-g " + oid + "\") echo " + oid + "; echo " + type + "; echo \"" + value +
           "\";; esac\n";
  };
  const std::string mac = ".1.3.6.1.2.1.2.2.1.6.1", tray = ".1.3.6.1.2.1.43.8.2.1.2.1.3";
  std::vector<std::string> lines = {"rocommunity public default", "rocommunity6 public default", "sysName " +
                                    printer.model, "sysDescr Quorvel " + printer.model,
                                    "sysObjectID ." + printer.objectId};
  std::vector<std::pair<std::string, std::string>> scripts;
  scripts.push_back({mac, script(mac, "octet", bytes)});
  scripts.push_back({tray, script(tray, "integer", std::to_string(printer.input3Type))});
  return StartAgent(printer.host, lines, {"pass"}, "qv-link-model-", why, scripts);
}

bool SimulatorLink::StartAgent(int host, const std::vector<std::string>& config, const std::vector<std::string>& modules,
                               const std::string& folderPrefix, std::string* why,
                               const std::vector<std::pair<std::string, std::string>>& passScripts) {
  if (!Open(why)) return false;
  const std::string program = qvtest::FindSnmpd();
  if (program.empty()) {
    if (why) *why = "snmpd not found (Debian package snmpd)";
    return false;
  }
  auto member = std::make_unique<Member>();
  member->host = host;
  member->agent = std::make_unique<qvtest::SnmpdProcess>();
  qvtest::SnmpdProcess& agent = *member->agent;
  members_.push_back(std::move(member));
  if (!agent.MakeFolder(folderPrefix, why)) return false;
  std::vector<std::string> lines = config;
  for (size_t i = 0; i < passScripts.size(); ++i) {
    const std::filesystem::path file = agent.folder() / ("pass" + std::to_string(i) + ".sh");
    std::ofstream(file, std::ios::trunc) << passScripts[i].second;
    lines.push_back("pass " + passScripts[i].first + " /bin/sh " + file.string());
  }
  if (!agent.WriteConfig(lines, why)) return false;
  std::string mibModules = "system_mib,vacm_conf,vacm_vars";
  for (const std::string& m : modules) mibModules += "," + m;
  // unshare becomes snmpd, so its pid names the agent's namespace.
  if (!agent.Spawn({"unshare", "-n", program, "-f", "-Lf", agent.log_path().string(), "-C", "-c",
                    agent.config_path().string(), "-I", mibModules, "udp:0.0.0.0:161,udp6:[::]:161"},
                   {}, why))
    return false;
  bool ended = false;
  if (!agent.WaitForLog("NET-SNMP version", std::chrono::seconds(10), &ended)) {
    if (why) *why = "the agent at host " + std::to_string(host) + " did not start:\n" + agent.log();
    return false;
  }
  if (!Wire(agent.pid(), host, Address4(host), why)) return false;
  if (!agent.WaitAnswers(Address4(host), 161, "public")) {
    if (why) *why = "the agent at " + Address4(host) + " does not answer:\n" + agent.log();
    return false;
  }
  // The printer's identity serves both families: it is ready once its IPv6
  // address answers too.
  if (!passScripts.empty() && !AnswersOverIPv6(Address6(host))) {
    if (why) *why = "the agent at " + Address6(host) + " does not answer:\n" + agent.log();
    return false;
  }
  return true;
}

void SimulatorLink::Stop() {
  for (auto& m : members_) m->Stop();
  members_.clear();
}

std::string SimulatorLink::Log() const {
  std::string text;
  for (const auto& m : members_) text += m->log + (m->agent ? m->agent->log() : std::string());
  return text;
}

}  // namespace qvsimtest
