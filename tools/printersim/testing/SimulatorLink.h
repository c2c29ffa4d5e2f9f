// A link of network namespaces on a bridge, for searches that broadcast: the
// test's own thread moves into a private network with the bridge
// (10.78.0.1/24, fd78::1/64, link-local fe80::1), and each printer or agent
// on the link is a process in a namespace of its own, joined to the bridge by
// a veth pair, with host number n at 10.78.0.n (an auto-IP printer at its
// 169.254 address instead), fd78::n and link-local fe80::78:n. Link-local
// addresses are fixed, so a search of ff02::1 is answered by them at once. Agents on port 161 need a namespace each, and an
// agent bound to its unicast address does not answer 255.255.255.255, so
// every agent listens on all addresses. USB devices (abstract sockets) and
// the test's peer processes stay in the test's namespace.
//
// Root only: Open says why not otherwise, and the tests skip with it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qvsimtest {

struct LinkPrinter {
  int host = 2;                 // 10.78.0.<host>, fd78::<host>
  std::string objectId;         // sysObjectID ("" the simulator's own default: none)
  std::string mac;              // "00:80:92:74:10:02"
  std::string model = "Printer P7410";
  bool ipv6 = true;             // answers on IPv6 too
  int input3Type = 3;
  // An auto-IP printer: at this 169.254 address, moved by a SET.
  std::string autoIpAddress;
  bool refuseAddress = false;
  std::string wsdUuid;          // announced to WS-Discovery probes
  bool lpd = false;             // takes LPD jobs too (on 515, LPD's own port)
};

class SimulatorLink {
 public:
  SimulatorLink();
  ~SimulatorLink();
  SimulatorLink(const SimulatorLink&) = delete;
  SimulatorLink& operator=(const SimulatorLink&) = delete;

  // The test thread's private network with the bridge and the routes of
  // 255.255.255.255, ff02::1 and (as the discovery's route command would
  // add) 169.254.0.0/16; once per process.
  static bool Open(std::string* why);
  // A simulated P7410 (tools/printersim in its own namespace).
  bool StartPrinter(const LinkPrinter& printer, std::string* why);
  // Another maker's or model's agent: Net-SNMP's snmpd with that object id.
  bool StartForeignAgent(int host, const std::string& objectId, std::string* why);
  // The printer's identity served by Net-SNMP's snmpd instead of the
  // simulator: its object id, and through `pass` scripts its interface's
  // physical address (ifPhysAddress.1, the MAC; an empty value for none) and
  // input 3's type, over both families (the printer's host, objectId, mac,
  // input3Type; nothing else of it).
  bool StartModelAgent(const LinkPrinter& printer, std::string* why);
  // Lines to the simulator at `host` (a command of its standard input, such
  // as "jobs" or "paperout") and what it said from then on up to and with
  // the first line starting with `until`; empty when it never said it.
  std::string Ask(int host, const std::string& lines, const std::string& until);
  // Stops every process of the link (their namespaces go with them).
  void Stop();
  // What the printers said when they failed.
  std::string Log() const;

  static std::string Address4(int host) { return "10.78.0." + std::to_string(host); }
  static std::string Address6(int host) { return "fd78::" + std::to_string(host); }
  static std::string LinkLocal6(int host) { return "fe80::78:" + std::to_string(host); }

 private:
  struct Member;
  bool Wire(pid_t pid, int host, const std::string& address, std::string* why);
  bool StartAgent(int host, const std::vector<std::string>& config, const std::vector<std::string>& modules,
                  const std::string& folderPrefix, std::string* why,
                  const std::vector<std::pair<std::string, std::string>>& passScripts = {});
  std::vector<std::unique_ptr<Member>> members_;
};

}  // namespace qvsimtest
