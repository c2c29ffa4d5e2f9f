// The standard TCP/IP monitor's ports of a remote PC, read once from its
// registry, searched by a printer's host name or address, and added to as
// the remote installer writes LPR ports there.
#pragma once

#include <string>
#include <vector>

#include "qvinst/discovery_records.h"

namespace qvrinst {

class CRemoteTcpIpPorts {
 public:
  struct Entry {
    std::string port, address, hostName;
  };
  virtual ~CRemoteTcpIpPorts() = default;

  // 1 loaded (now or before), 0 the ports key cannot be listed (an empty
  // table that counts as loaded), -1 a port's values cannot be read.
  int Load(const std::string& pc, int versionClass);
  // 1 and the first port leading to the printer (by host name, else by
  // address), 0 none.
  int FindPort(const qvinst::DiscoveredPrinterInfo& printer, std::string* port) const;
  // An LPR port (515, queue "lp") for the printer, written into the PC's
  // registry and added to the table: 1, or 0 when a write failed.
  int CreateLprPort(const std::string& pc, int versionClass, const qvinst::DiscoveredPrinterInfo& printer,
                    const std::string& port);

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  int loaded_ = 0;
};

}  // namespace qvrinst
