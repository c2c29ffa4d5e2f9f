// The data behind the printer selection list: one record per printer queue,
// sorted by name, with its model, port, network address, whether live status
// is read back for it and the keys of its shown status; the models that have
// status support; and the network address of every printer port, found from
// the port monitors and, for a port that names a host, by a name lookup in
// the background.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "PrinterStatusManager.h"

namespace qvprnlist {

// The live-status kinds of a printer.
inline constexpr int kKindNone = 0;     // no status, no address
inline constexpr int kKindLive = 1;     // the printer's status is read back
inline constexpr int kKindAddress = 2;  // a network address only
// An ADDFUNC bit: the model's network status needs its own support.
inline constexpr DWORD kAddFuncNetworkNeedsSupport = 2;

struct PrinterRecord {
  std::u16string queueName, driverName, modelName, portName, address;
  unsigned statusIcon = 0, statusTextId = 0, statusSortKey = 0;
  int kind = kKindNone;
  std::unique_ptr<CPrinterStatusManager> status;
  QVSRM_HANDLE notifyCookie = 0;
  DWORD addFunc = 0;
};

// Four decimal bytes joined by dots (qvplat::IsIpv4Literal): "1..2.3" and
// "999.999.999.999" are no address.
bool IsDottedIPv4(std::u16string_view text);
// 4 or 6 for a numeric IPv4 or IPv6 address, -1 for anything else (no name
// is looked up).
int AddressFamilyOf(std::u16string_view text);
// One synchronous lookup of a host name and its first address as text
// (at most 260 characters); false when it fails.
bool ResolveNow(const std::u16string& host, std::u16string* address);

// The background lookup of one network port's host.
class CAddressResolver {
 public:
  explicit CAddressResolver(HWND notify) : notify_(notify) {}
  ~CAddressResolver() { Cancel(); }
  CAddressResolver(const CAddressResolver&) = delete;
  CAddressResolver& operator=(const CAddressResolver&) = delete;

  // Decides the address at once where the texts give it (1), else makes the
  // lookup ready to run (0). `address` is given back filled where a rule
  // copies into it.
  int Start(const std::u16string& port, const std::u16string& host, std::u16string* address, bool wsdPort);
  // Lets the lookup run; false when there is none.
  bool Resume();
  // Asks the lookup to stop and waits for its end.
  void Cancel();
  std::u16string Address() const;
  bool Running() const { return thread_.joinable(); }

 private:
  void Lookup();
  void SetAddress(const std::u16string& address);
  HWND notify_;
  std::u16string port_, host_;
  mutable std::mutex lock_;
  std::u16string resolved_;
  std::atomic<bool> cancel_{false};
  bool ready_ = false;
  std::thread thread_;
};

class CPortAddressMap {
 public:
  void SetNotifyWindow(HWND window) { notify_ = window; }
  void Build();
  // Builds on first use; true for a port with an entry or a local port
  // ("COM", "FILE", "LPT", "USB").
  bool IsKnownPort(const std::u16string& port);
  // The port's current address into *address (unchanged for a port
  // without an entry; then the local-port test answers).
  bool GetAddress(const std::u16string& port, std::u16string* address);
  void AddPortEntry(std::u16string* address, const std::u16string& port, const std::u16string& host);
  void Clear();
  // A port whose monitor's name holds "WSD".
  static bool IsWsdPort(const std::u16string& port);

 private:
  void ScanMonitorPorts();
  void ScanStandardTcpIpRegistry();
  void ScanDpuRegistry();
  bool built_ = false;
  HWND notify_ = nullptr;
  std::map<std::u16string, std::unique_ptr<CAddressResolver>> entries_;
};

class CPrinterList {
 public:
  ~CPrinterList() { FreeRecords(); }

  // 0 with at least one record; -3 with none or no spooler list; -1 when no
  // model has status support.
  int Rebuild(HWND notify);
  bool AddPrinter(const std::u16string& printer, const std::u16string& port, const std::u16string& driver,
                  const std::u16string& model);
  bool ClassifyPrinter(const PrinterRecord& record);
  int UpdateStatusKeys();
  int UpdatePort(const std::u16string& port);
  int RereadPorts(bool forgetAddresses);

  size_t GetCount() const { return records_.size(); }
  PrinterRecord* GetAt(size_t index) const { return index < records_.size() ? records_[index].get() : nullptr; }
  PrinterRecord* FindByName(std::u16string_view name) const;
  int GetKindByName(std::u16string_view name) const;
  DWORD GetAddFuncByName(std::u16string_view name) const;
  bool IsSupportedDriver(const std::u16string& driver) const;
  bool IsKnownPort(const std::u16string& port) { return ports_.IsKnownPort(port); }
  bool GetPortAddress(const std::u16string& port, std::u16string* address) {
    return ports_.GetAddress(port, address);
  }
  static bool LookupModelName(const std::u16string& driver, std::u16string* model);

 private:
  void FreeRecords();
  std::vector<std::unique_ptr<PrinterRecord>> records_;
  std::vector<std::u16string> models_;
  CPortAddressMap ports_;
  HWND notify_ = nullptr;
};

// Posts WM_STATPROV_REFRESH to the status console's window when it runs.
void RequestStatusRefresh();

// The order of the list's rows after a change: the names shown before that
// the model still has keep their order; a printer new to the list takes the
// row of a removed one when as many came as went (a rename), and otherwise
// comes at the end; new printers keep the model's order.
std::vector<std::u16string> RowOrder(const std::vector<std::u16string>& shown,
                                     const std::vector<std::u16string>& model);

// The list's connection column for a printer: the port when there is no
// address, the address when it is a numeric IPv4 one, the port for an IPv6
// one or a WSD port, else nothing.
std::u16string ConnectionText(const std::u16string& port, const std::u16string& address);

}  // namespace qvprnlist
