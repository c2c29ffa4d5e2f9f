/*
 * Finds or creates Standard TCP/IP printer ports in a remote PC's registry. Load reads the
 * existing ports into `entries_` once, FindPort searches that list without touching the registry,
 * and CreateLprPort writes a new port and adds it to the list, so a later search finds it too.
 * Load therefore has to run before FindPort can see the PC's existing ports. Version class 4 keeps
 * a numeric address in the "HostName" value, and both Load and CreateLprPort follow that.
 */
#include "RemoteTcpIpPorts.h"

#include <windows.h>

#include <cstring>

#include "HostNames.h"
#include "RemoteAccess.h"

namespace qvrinst {
namespace {

const char kPortsKey[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports";

// The record's text fields may fill their arrays without a terminator, so the length is bounded.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// A value of the port read as text; false when it cannot be read.
bool PortValue(CRemoteRegistry& registry, const std::string& pc, const std::string& port, const char* name,
               std::string* value) {
  // The buffer starts zeroed and its last byte is withheld from the read, so the text stays
  // terminated whatever the registry holds.
  char text[260] = {};
  if (registry.GetValue(pc, kHiveLocalMachine, std::string(kPortsKey) + "\\" + port, name, text, sizeof text - 1,
                        kTypeAny, 0) != 1)
    return false;
  *value = text;
  return true;
}

}  // namespace

// Gives 1 when the list is loaded, 0 when the ports key cannot be listed and -1 when a port's
// value cannot be read. After a 0 the list counts as loaded and empty, so the next call gives 1.
int CRemoteTcpIpPorts::Load(const std::string& pc, int versionClass) {
  if (loaded_) return 1;
  CRemoteRegistry registry;
  std::vector<std::string> ports;
  if (!registry.ListSubkeys(pc, kHiveLocalMachine, kPortsKey, &ports)) {
    loaded_ = 1;
    return 0;
  }
  for (const std::string& port : ports) {
    Entry e;
    e.port = port;
    std::string host, address;
    if (!PortValue(registry, pc, port, "HostName", &host)) return -1;
    // A numeric "HostName" is stored as an address here; otherwise FindPort would compare it with
    // the printer's host name.
    if (versionClass == 4 && !host.empty() && IsNumericAddress(host)) {
      e.address = host;
    } else {
      e.hostName = host;
      if (!PortValue(registry, pc, port, "IPAddress", &address)) return -1;
      if (!address.empty() && IsNumericAddress(address)) e.address = address;
    }
    entries_.push_back(std::move(e));
  }
  loaded_ = 1;
  return 1;
}

int CRemoteTcpIpPorts::FindPort(const qvinst::DiscoveredPrinterInfo& printer, std::string* port) const {
  const std::string address = Field(printer.ipAddress, sizeof printer.ipAddress);
  const std::string host = Field(printer.hostName, sizeof printer.hostName);
  const int family = GetAddressFamily(address);
  uint32_t wanted = 0;
  // Anything from a '/' on is dropped before the conversion. IPv4 addresses are compared as
  // numbers, so their spelling does not matter.
  const bool v4 = family == 0 && InetAddress(address.substr(0, address.find('/')), &wanted);
  for (const Entry& e : entries_) {
    bool match = false;
    // An entry with a host name is matched by that name alone, ignoring case; its address is not
    // consulted. The first match wins.
    if (!e.hostName.empty()) {
      match = lstrcmpiA(e.hostName.c_str(), host.c_str()) == 0;
    } else if (v4) {
      uint32_t there = 0;
      match = GetAddressFamily(e.address) == 0 && InetAddress(e.address, &there) && there == wanted;
    } else if (family == 1) {
      match = lstrcmpiA(e.address.c_str(), address.c_str()) == 0;
    }
    if (match) {
      *port = e.port;
      return 1;
    }
  }
  return 0;
}

int CRemoteTcpIpPorts::CreateLprPort(const std::string& pc, int versionClass,
                                     const qvinst::DiscoveredPrinterInfo& printer, const std::string& port) {
  const std::string key = "System\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\" + port;
  // The fixed part of the key takes 75 characters, which leaves 184 for the port name.
  if (key.size() > 259) return 0;
  CRemoteRegistry registry;
  auto dword = [&](const char* name, DWORD value) {
    return registry.SetValue(pc, kHiveLocalMachine, key, name, kTypeDword, &value, 4) == 1;
  };
  auto text = [&](const char* name, const std::string& value) {
    // The size passed includes the terminating zero, as a registry string requires.
    return registry.SetValue(pc, kHiveLocalMachine, key, name, kTypeSz, value.c_str(),
                             static_cast<DWORD>(value.size() + 1)) == 1;
  };
  // The first write that fails ends the chain, and values already written stay in the registry.
  // 515 is the standard LPR port.
  if (!dword("Protocol", 2) || !dword("Version", 1) || !text("HWAddress", "") || !dword("PortNumber", 515) ||
      !text("SNMP Community", "public") || !dword("SNMP Enabled", 0) || !dword("SNMP Index", 1) ||
      !text("Queue", "lp") || !dword("Double Spool", 0))
    return 0;
  const std::string address = Field(printer.ipAddress, sizeof printer.ipAddress);
  const std::string host = Field(printer.hostName, sizeof printer.hostName);
  Entry e;
  e.port = port;
  bool written;
  // A host name is preferred to the address. The unused value is still written, as empty text,
  // because Load fails on a port whose value it cannot read.
  if (!host.empty()) {
    written = text("HostName", host) && text("IPAddress", "");
    e.hostName = host;
  } else {
    written = versionClass == 4 ? text("HostName", address) && text("IPAddress", "")
                                : text("HostName", "") && text("IPAddress", address);
    e.address = address;
  }
  if (!written) return 0;
  // The entry joins the list only after every value has been written.
  entries_.push_back(std::move(e));
  return 1;
}

}  // namespace qvrinst
