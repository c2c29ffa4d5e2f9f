// The ports a remote PC's queues will print to, written straight into its
// registry before its spooler restarts (local ports, ports of the maker's
// TCP/IP monitor, or standard TCP/IP ports), and the port monitors there.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "PrintInventory.h"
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

// The printer "\\pc\printer" opened on the PC with full access, its
// global DEVMODE (the printer's own with `printerLevel`) edited and written
// back: 1, or 0 when it cannot be opened, read or written or `edit` refuses.
// A queue without one starts from a DEVMODE of its public part only.
int EditRemoteDevmode(const std::string& pc, const std::string& printer, bool printerLevel,
                      const std::function<bool(std::vector<BYTE>*)>& edit);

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

  // ---- Printer drivers ---------------------------------------------------------------------
  // The package's driver registered with the PC's spooler at the level its
  // Windows and this one take (3, 6 or 8), its values and colour profiles
  // written, the copies in the environment root cleaned up: 0 installed or
  // nothing to do (present and not copied again), -1 failure. A new driver
  // joins `drivers`.
  int InstallDriver(const std::string& pc, int processorKind, int platformClass, int versionClass,
                    std::vector<InstalledDriver>* drivers, const std::vector<std::string>& monitors,
                    const DriverPackage& package);
  // 0, or the spooler's error code.
  int AddDriverLevel3(const std::string& pc, int platformClass, const DriverPackage& package);
  int AddDriverLevel6(const std::string& pc, int platformClass, const DriverPackage& package);
  int AddDriverLevel8(const std::string& pc, int platformClass, const DriverPackage& package);
  // The dependent files as a multi-string (each name and a zero byte, one more zero at the end).
  static std::string BuildDependentFiles(int platformClass, const DriverPackage& package);
  // The PC's ICM list holds each profile (its 12 bytes written when missing): 1, or 0.
  int RegisterDriverColorProfiles(const std::string& pc, const std::vector<ColorProfileInfo>& profiles);
  void CleanUpDriverCopies(const std::string& pc, int platformClass, const DriverPackage& package);

  // ---- Printer queues ----------------------------------------------------------------------
  // Every printer record to install as a queue on the PC under a free
  // name (and share name), with its colour profiles, plug-and-play data,
  // default-printer setting, default duplex mode and the colour models'
  // data: 1, or 0 at the first failure (earlier queues stay).
  int CreatePrinters(const std::string& pc, int processorKind, int platformClass, int versionClass,
                     CRemotePrintInventory* inventory, const std::vector<DriverPackage>& drivers,
                     std::vector<qvinst::LogicalPrinterInfo>* printers,
                     const std::vector<qvinst::DiscoveredPrinterInfo>& models, const std::string& sourceFolder,
                     const std::string& setupIniName, int duplexMode);
  // Whether the set-up INI gives the record's driver for a PC of that class and processor.
  static bool IsPrinterConfigured(int platformClass, int processorKind, const qvinst::LogicalPrinterInfo& record,
                                  const std::string& setupIniPath);
  bool DriverHasLanguageMonitor(const std::string& pc, int platformClass, int processorKind,
                                const std::string& driver);
  // How many users now have the printer as their default, or -1.
  int SetDefaultPrinterForUsers(const std::string& pc, const std::string& printer);
  int UpdatePnPData(const std::string& pc, const std::string& printer, const DriverPackage& package);
  int AssociateColorProfiles(const std::string& pc, int platformClass, int versionClass, const std::string& printer,
                             const std::vector<ColorProfileInfo>& profiles);
  int AddColorProfileUse(const std::string& pc, const std::vector<ColorProfileInfo>& profiles);
  int SetIcmDefaults(const std::string& pc, const std::string& printer);
  // The queue's default duplex (0 leaves it; 1 and 3 as they are, others 2): 1, or 0.
  int SetDuplexDefault(const std::string& pc, const std::string& printer, int duplexMode);
  // The PC's queues of an upgraded driver given its plug-and-play data and profiles: 1, or 0.
  int RefreshPrintersOfDriver(const std::string& pc, int platformClass, int versionClass,
                              const DriverPackage& package);
};

}  // namespace qvrinst
