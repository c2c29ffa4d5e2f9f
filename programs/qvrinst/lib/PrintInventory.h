// What a remote PC's spooler and server already have (drivers, monitors,
// ports, queues, shares), taken once per remote-PC run so that the later
// steps know what exists there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvrinst {

struct InstalledDriver {
  uint32_t version = 0;
  int processorKind = 0;  // 1 "Windows 4.0" and "Windows NT x86", 2 "Windows x64"
  std::string name;
};

class CRemotePrintInventory {
 public:
  virtual ~CRemotePrintInventory() = default;
  void Clear();
  // Each appends what the PC reports, in its order: 1, or 0 on a failed
  // enumeration (what came before stays).
  int CollectDrivers(const std::string& pc, int processorKind);
  int CollectMonitors(const std::string& pc);
  int CollectPorts(const std::string& pc);
  int CollectPrinters(const std::string& pc);  // names without their server part
  int CollectShares(const std::string& pc);

  std::vector<InstalledDriver> drivers;
  std::vector<std::string> monitors, ports, printers, printShares, shares;
};

}  // namespace qvrinst
