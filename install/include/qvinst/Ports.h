// The port blocks of the driver install libraries: the keys of the standard
// TCP/IP monitor's ports (raw or LPR), of the LPR monitor's ports and of the
// local ports; the maker's TCP/IP DPU port monitor (installed, upgraded, its
// ports handed over on Windows 9x and kept across an upgrade); and the
// spooler's port list. The values are the caller's: each library passes the
// settings its ports get. Keys under SYSTEM are the spooler's and are written
// while it is stopped (qvinst/Services.h); `view` adds KEY_WOW64_64KEY or
// KEY_WOW64_32KEY for a caller that wants one registry view.
#pragma once

#include <string>
#include <vector>

#include "qvinst/InfFiles.h"
#include "qvinst/Services.h"
#include "windows.h"

namespace qvinst {

inline constexpr char kTcpIpMonitor[] = "Standard TCP/IP Port";
inline constexpr char kLprMonitor[] = "LPR Port";
inline constexpr char kDpuMonitor[] = "QV TCP/IP DPU Port";
inline constexpr char kDpuMonitorFile[] = "QvDPUmon.dll";
inline constexpr char kDpuMonitorHelp[] = "QvDPUmon.hlp";

// One standard TCP/IP port's values, written in this order.
struct TcpIpPortSettings {
  DWORD protocol = 2;  // 1 raw, 2 LPR
  std::string hwAddress;
  DWORD portNumber = 515;
  std::string snmpCommunity = "public";  // stored protected with the machine's key (REG_BINARY)
  DWORD snmpEnabled = 0;
  DWORD snmpIndex = 1;
  std::string queue = "lp";
  DWORD doubleSpool = 0;
  DWORD version = 1;  // 2 writes "IPAddress" before "HostName"
  std::string hostName;
  std::string ipAddress;
};
// The LPR port of the standard monitor that the driver install makes for a
// network printer (host name, else its IPv4 text): version 2 on Windows Vista
// and later, which names the printer in "HostName" alone.
TcpIpPortSettings LprTcpIpPort(const std::string& hostName, const std::string& ipAddress, bool version2);
bool WriteTcpIpPort(const std::string& portName, const TcpIpPortSettings& settings, REGSAM view = 0);
// The same port added while the spooler runs, as the monitor's installers
// add one: through its configuration channel (XcvData "AddPort"), so that
// the running spooler knows it at once. False with the monitor's status as
// the last error (ERROR_ALREADY_EXISTS for a port it has).
bool AddTcpIpPortByMonitor(const std::string& portName, const TcpIpPortSettings& settings);

struct LprPortSettings {
  std::string serverName;
  std::string printerName = "lp";
  DWORD enableBannerPage = 0, hpUxCompatibility = 0, oldSunCompatibility = 0;
  DWORD commandTimeout = 120, dataTimeout = 300;
};
bool WriteLprPort(const std::string& portName, const LprPortSettings& settings, REGSAM view = 0);

// A local port: the NT family's "Ports" value, or Windows 9x's [Ports]
// profile key with WM_WININICHANGE "Ports" broadcast.
bool WriteLocalPortNt(const std::string& portName, REGSAM view = 0);
bool WriteLocalPort9x(const std::string& portName);

// Whether the spooler lists a port of that name (level 2, ignoring case).
bool PortExists(const std::string& portName);
// "\\server\share": two backslashes, none of = | [ ; + : * ] , < > / ?, and
// exactly one backslash after the server.
bool IsSharePath(const std::string& name);

// ---- The TCP/IP DPU port monitor -----------------------------------------------------------
struct DpuPort {
  std::string name, address, queue;
  DWORD protocol = 1, serverPort = 9100;
};
// Windows 9x: the port handed to the monitor through the values of the key
// named by one space, read while AddPortA runs and deleted after.
bool AddDpuPort9x(const std::string& portName, const std::string& address, DWORD protocol);
bool DpuMonitorListed();
// The "Ports" and "Config" keys, made when missing.
bool EnsureDpuMonitorKeys();
bool ReadDpuPorts(std::vector<DpuPort>* ports);
// The monitor's files from the media folder into the system folder; unless
// copy-only, AddMonitorA for the environment.
bool InstallDpuMonitor(const std::string& mediaFolder, int environmentKind, bool copyOnly, Expander expander);
// The monitor, then its two files; a monitor the spooler keeps keeps them.
bool RemoveDpuMonitor();
// Installed when missing; upgraded when the media's file version is newer:
// on NT 4.0 its files replaced with the spooler stopped, on Windows 9x its
// ports and their printers kept across a remove and install (the printers
// wait on "LPT1:" meanwhile and go back to their ports whatever fails).
bool EnsureDpuMonitor(const std::string& mediaFolder, int environmentKind, const ServiceTimings& timings);

// Printers moved off the DPU ports and back across an upgrade.
class DpuPortKeeper {
 public:
  bool Store();
  bool Restore();
  size_t PortCount() const { return ports_.size(); }

 private:
  struct Moved {
    std::string printer, port;
  };
  std::vector<DpuPort> ports_;
  std::vector<Moved> printers_;
};

}  // namespace qvinst
