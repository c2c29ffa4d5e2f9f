// The raw TCP port monitor's code, shared by the monitor modules that print
// over it ("tcpmon.dll", the DPU port monitor): each module says where its
// ports keep their address and TCP port, and may add the entries that add
// and delete ports, and may record the calls it is given.
#pragma once

#include <string>

#include "win/winsplp.h"

namespace qvtcpmon {

struct PortLayout {
  // The value of the port's key that names the printer's address; null: the
  // "Ports" key's value named by the port holds it.
  const char16_t* addressValue;
  // Read when the address is empty (a host name); null: none.
  const char16_t* hostValue;
  const char16_t* portNumberValue;  // the raw TCP port (9100 when missing)
  // The port's "Protocol" that prints by LPR instead; 0: every port is raw.
  DWORD lprProtocol;
  // The module's own AddPort and DeletePort (already guarded); null: none.
  decltype(MONITOR2::pfnAddPort) addPort;
  decltype(MONITOR2::pfnDeletePort) deletePort;
  // A stand-in's record of what it was asked (one UTF-8 line a call: its
  // start with the ports it read, each port opened, each document with where
  // it went and how much, each close); null: none kept.
  void (*note)(const std::string& line);
};

// Defined by each module.
extern const PortLayout kLayout;

// The spooler's registry callbacks and the monitor's root key, once
// InitializePrintMonitor2 ran.
const MONITORINIT& MonitorInit();

}  // namespace qvtcpmon
