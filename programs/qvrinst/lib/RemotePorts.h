// The ports a remote PC's queues will print to, written straight into its
// registry before its spooler restarts (local ports, ports of the maker's
// TCP/IP monitor, or standard TCP/IP ports), and the port monitors there.
#pragma once

#include <string>
#include <vector>

#include "RemoteSetupData.h"
#include "qvinst/discovery_records.h"

namespace qvrinst {

// Whether the list holds the name (case-insensitive, double-byte aware).
bool IsNameInList(const std::string& name, const std::vector<std::string>& list);
// The base, cut to whole characters where needed, with "prefix number
// suffix" in front or behind (none for number 0): shorter than `limit` bytes.
std::string MakeLimitedName(const std::string& base, size_t limit, int number, const std::string& prefix,
                            const std::string& suffix, bool front);
// The address cut before its first "%" (its zone); 0 only for no text.
int StripZoneSuffix(char* address);

class CDpuPorts {
 public:
  // The port under the monitor's ports key (the printer's host name, else
  // its address) and its settings: 1, or 0 when a write failed.
  int AddDpuPort(const std::string& pc, const std::string& monitor, const qvinst::DiscoveredPrinterInfo& block,
                 const std::string& port);
};

class CRemotePrinterSetup {
 public:
  virtual ~CRemotePrinterSetup() = default;
  // A port for every selected printer that needs one, its name written back
  // into the record and added to `ports`: how many were written, or -1.
  // The monitor on the PC's spooler: 1 added, 0 there already or repaired
  // (its module name set, the spooler restarted), -1 failure. The monitor
  // step (`monitorStep`) also makes sure of its "Config" and "Ports" keys.
  int InstallPortMonitor(const std::string& pc, int processorKind, const std::string& monitor,
                         const std::string& module, const std::vector<std::string>& installed, bool monitorStep);
  // 1 the monitor's key has both subkeys (missing ones made), 0 otherwise.
  int EnsureMonitorKeys(const std::string& pc, const std::string& monitor);
  // Every package of the PC's class and processor: 1, or 0 at the first failure.
  int InstallPortMonitors(const std::string& pc, int processorKind, int platformClass,
                          const std::vector<PortMonitorPackage>& monitors, std::vector<std::string>* installed);
  int CreatePorts(const std::string& pc, int processorKind, int platformClass, int versionClass,
                  std::vector<std::string>* ports, std::vector<qvinst::DiscoveredPrinterInfo>* models,
                  const std::vector<PortMonitorPackage>& monitors);
};

}  // namespace qvrinst
