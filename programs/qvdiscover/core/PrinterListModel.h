// The data side of the discovery dialogs: the found printers (from the SNMP
// search, the WSD search, printers the user adds by port, and queues that
// exist on USB, parallel or WSD ports), the printer queues to create from
// them, and what the PC already has (queues, ports, shares, the first
// adapter's network). One model lives with the discovery main dialog; the
// pages, the exports and the search workers use it. Its lists are kept under
// one lock and a refresh builds its list aside and puts it in whole, so a
// page never reads a list half made.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ModelSetup.h"
#include "SnmpSearch.h"
#include "qvinst/discovery_records.h"

namespace qvdisc {

using qvinst::DiscoveredPrinterInfo;
using qvinst::LogicalPrinterInfo;

// The steps of a refresh, run in this order.
enum RefreshFlags : uint32_t {
  kRefreshClear = 0x80,
  kRefreshNetwork = 0x01,
  kRefreshCheckPorts = 0x10,
  kRefreshWsd = 0x20,
  kRefreshAdded = 0x04,
  kRefreshPnp = 0x02,
};

enum DriverBits : uint32_t { kDriverBitMain = 1, kDriverBitPostScript = 2, kDriverBitFax = 4 };
enum ClashFlags : uint32_t { kClashQueueName = 1, kClashPort = 2, kClashShare = 4, kClashAutoIp = 8 };
enum PortKind : int { kPortLpt = 3, kPortUsb = 4, kPortOther = 5, kPortWsd = 6 };

struct PrinterWorkEntry {
  std::string driver, printer, port;
  bool addressFound = false;
  std::string address;
};

struct InstalledPrinter {
  std::string name, share, port, driver;
  DWORD attributes = 0;
};

struct WsdPortMapEntry {
  uint32_t selected = 0;
  std::string port, address;
};

// What a clash check found: the record it names and what clashes.
struct Clash {
  int index = 0;
  uint32_t flags = 0;
};

// Asks the user for the subnet mask and gateway of the new addresses
// (the network-settings dialog); false when the user cancelled.
using NetworkSettingsAsker = std::function<bool(std::string* mask, std::string* gateway)>;

// The outside library that reads and sets a printer's address over SNMP.
struct NetAddrBinding {
  // 32 when the printer runs with an auto-IP address.
  std::function<int(const std::string& address, const std::string& community)> getIpInfo;
  // 0 when the printer took the address block (60 bytes: address, mask,
  // gateway, 20 bytes each).
  std::function<int(const std::string& address, const std::string& community, const char* block)> setIp;
};
// netaddrlib.dll from the discovery library's own folder, bound on first use;
// empty functions when it cannot be loaded.
NetAddrBinding LoadNetAddrLib();
// The binding of a loaded library (empty functions for none).
NetAddrBinding BindNetAddrLib(HMODULE library);

class CPrinterListModel {
 public:
  CPrinterListModel();
  virtual ~CPrinterListModel();
  CPrinterListModel(const CPrinterListModel&) = delete;
  CPrinterListModel& operator=(const CPrinterListModel&) = delete;

  // ---- settings and the found list
  void LoadModelSettings(const std::string& iniPath);
  const ModelSetupData& modelSettings() const { return settings_; }
  const std::string& modelName() const { return modelName_; }
  const std::string& mainDriver() const { return mainDriver_; }
  int osCode() const { return osCode_; }
  void SetOsCodeForTest(int code) { osCode_ = code; }

  int Refresh(uint32_t flags);
  // False (nothing added) when the name format gives no name that no
  // installed printer has.
  bool AddPrinterByPort(const DiscoveredPrinterInfo& record, bool checkNames);
  // The printers the last network search left out because every network
  // port name (NtwkPort00 to NtwkPort99) exists already.
  int printersWithoutPortName() const { return withoutPortName_; }
  void ClearFoundList();
  void ClearAddedPrinters();
  bool AddVendorPrinter(const std::string& printerName);
  bool GetFoundEntry(int index, DiscoveredPrinterInfo* out) const;
  bool SetFoundEntry(int index, const DiscoveredPrinterInfo& record);
  int GetFoundCount() const;
  std::vector<DiscoveredPrinterInfo> FoundList() const;
  int QueryFoundEntry(int index, int question) const;
  bool GetSingleSelectedAddress(std::string* out) const;
  void RunPnpDetection();
  void SetOwnerWindow(HWND owner) { owner_ = owner; }
  // The set-up's data folder (SetSupportDirectory), with its backslash.
  void SetBaseDirectory(const std::string& folder) { baseDirectory_ = folder; }
  const std::string& baseDirectory() const { return baseDirectory_; }
  HWND ownerWindow() const { return owner_; }
  void SetServerSetup(bool on) { serverSetup_ = on; }
  bool serverSetup() const { return serverSetup_; }

  bool HasPostScriptDriver() const { return !psColorDriver_.empty() || !psMonoDriver_.empty(); }
  bool HasFaxDriver() const { return !faxDriver_.empty(); }
  bool HasFaxInf() const { return !faxInf_.empty(); }
  bool HasPostScriptInf() const { return !psInf_.empty(); }

  // ---- what the PC has
  std::vector<InstalledPrinter> LoadInstalledPrinters();
  int RefreshWorkList();
  std::vector<PrinterWorkEntry> WorkList() const;
  uint32_t GetInstalledDrivers(const InstalledPrinter& printer) const;
  uint32_t GetPortDrivers(const std::string& port) const;
  void MatchPortByAddress(DiscoveredPrinterInfo* record) const;
  bool IsExistingPortName(const DiscoveredPrinterInfo& record) const;
  static int GetPortKind(const std::string& port);
  bool GetLocalNetwork(std::string* ip, std::string* mask, std::string* gateway) const;
  bool ShareExists(const std::string& share) const;
  std::string GetDriverOfInstalledPrinter(const std::string& printerName);
  int CountConnectedUsbPrinters() const;
  int CountPnpPrintersWithDriver() const;
  bool IsModelUsbDevice(const std::string& location, const std::string& path) const;

  // ---- the queues to create
  int BuildQueueList(uint32_t kinds, uint32_t share, uint32_t isDefault, bool applyShare, bool checkFaxInf);
  void ClearQueueList();
  bool GetQueueEntry(int index, LogicalPrinterInfo* out) const;
  bool SetQueueEntry(int index, const LogicalPrinterInfo& record);
  int GetQueueCount() const;
  std::vector<LogicalPrinterInfo> QueueList() const;
  bool SetQueueInstall(int index, uint32_t value);
  bool SetDefaultQueue(int index);
  std::string MakeMainQueueName(const std::string& name) const { return name; }
  std::string MakePostScriptQueueName(const std::string& name) const;
  std::string MakeFaxQueueName(const std::string& name) const;
  static std::string MakeShareSafeName(const std::string& name);
  std::string MakeNetworkShareName(const DiscoveredPrinterInfo& record) const;
  bool FindQueueNameClash(Clash* clash) const;
  bool FindInstalledNameClash(Clash* clash);
  bool FindListPortClash(Clash* clash) const;
  bool FindPortNameClash(Clash* clash) const;
  int CountQueuesToInstall() const;
  int RecheckQueueList();
  bool IsPostScriptToInstall() const;
  void UncheckPostScriptQueues();
  // Wipes the colour passwords of every queue record.
  void WipePasswords();

  // ---- WSD printers
  int SearchWsdWithRetry();
  int SearchWsdPrinters();
  bool IsWsdPortListed(const std::string& port) const;
  void SetWsdPortMapEntry(uint32_t selected, const std::string& port, const std::string& address);
  std::vector<WsdPortMapEntry> WsdPortMap() const;
  bool InstallWsdPrinters();
  bool WaitForQueues(DWORD intervalMs, int tries);
  const std::string& wsdDirectory() const { return wsdDirectory_; }

  // ---- auto-IP printers
  bool ReaddressAutoIpPrinters(const NetworkSettingsAsker& ask);
  void SetNetAddrBinding(NetAddrBinding binding);

  CSnmpSearch& search() { return search_; }

 private:
  // Refresh's steps on a list of their own.
  void SearchNetwork(bool checkPorts, std::vector<DiscoveredPrinterInfo>* found);
  // What a found printer's port came to: a name for it, a port of it
  // fully installed already (left out), or no free name (left out).
  enum class PortAssignment { kAssigned, kInstalled, kNoName };
  PortAssignment MakeNetworkEntry(DiscoveredPrinterInfo* record, const SnmpSearchResult& answer, bool checkPorts);
  PortAssignment AssignNetworkPort(DiscoveredPrinterInfo* record, bool checkPorts);
  void AddInstalledPrinterEntries(std::vector<DiscoveredPrinterInfo>* found);
  int AddInstalledPortEntry(const InstalledPrinter& printer, std::vector<DiscoveredPrinterInfo>* found);
  LogicalPrinterInfo ReadyMadeRecord(const InstalledPrinter& printer, int index, uint32_t install,
                                     uint32_t existing) const;
  bool MakeWsdEntry(DiscoveredPrinterInfo* record, const struct WsdDeviceRecord& device,
                    const std::vector<DiscoveredPrinterInfo>& listed);
  void ApplyAutoIpTest(DiscoveredPrinterInfo* record, const std::string& address);
  const NetAddrBinding& NetAddr();

  mutable std::recursive_mutex lock_;
  std::vector<DiscoveredPrinterInfo> found_;
  std::vector<LogicalPrinterInfo> queues_;
  std::vector<DiscoveredPrinterInfo> added_;
  std::vector<LogicalPrinterInfo> readyMade_;
  std::vector<PrinterWorkEntry> workList_;
  std::vector<InstalledPrinter> installed_;
  std::vector<WsdPortMapEntry> wsdPortMap_;
  bool wsdMode_ = false, wsdInUse_ = false;
  int wsdModeValue_ = 0;
  uint32_t pendingSelection_ = 1;
  std::string pendingAddress_;

  CSnmpSearch search_;
  ModelSetupData settings_;
  std::string modelName_, mainDriver_, psColorDriver_, psMonoDriver_, faxDriver_, faxInf_, psInf_;
  std::string wsdDirectory_, netFormat_, addFormat_, shareFormat_, baseDirectory_;
  int osCode_ = 0;
  int addedCounter_ = 0, portCounter_ = 0;
  std::atomic<int> withoutPortName_{0};
  bool serverSetup_ = false;
  HWND owner_ = nullptr;
  bool netAddrBound_ = false;
  NetAddrBinding netAddr_;
};

// The colour password as the queue record carries it: with OS codes 1 to 3
// the first 13 bytes of the ANSI text, elsewhere the first 26 bytes of its
// UTF-16 form, each bit-inverted (a shorter password gives 0xFF bytes up to
// that length); the rest of the block is zero.
void EncodeColourPassword(const std::string& password, int osCode, uint8_t (&out)[qvinst::kPasswordBlockBytes]);

// The names of the local print system's ports (port list level 1 or 2).
std::vector<std::string> LocalPortNames(DWORD level);

// ANSI text helpers of the records: a copy cut to the field's width on a
// character boundary, and the field read back.
template <size_t N>
void SetField(char (&field)[N], const std::string& text);
std::string CutOnCharacter(const std::string& text, size_t maxBytes);
template <size_t N>
std::string Field(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}
bool EqualNoCaseAnsi(const std::string& a, const std::string& b);
std::string LowerAnsi(const std::string& text);
// A format of the model settings applied to one text or one number.
std::string FormatText(const char* format, const std::string& text);
std::string FormatNumber(const char* format, int value);

template <size_t N>
void SetField(char (&field)[N], const std::string& text) {
  const std::string cut = CutOnCharacter(text, N - 1);
  std::memset(field, 0, N);
  std::memcpy(field, cut.data(), cut.size());
}

}  // namespace qvdisc
