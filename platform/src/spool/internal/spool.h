// The spooler's shared code: where its state lives in the registry, the
// printer handle object, the record packer of the size protocol, and the
// readers of printers, drivers and ports that several calls need.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kobject.h"
#include "kernel/computer_name.h"
#include "registry/regkey.h"
#include "win/registry.h"
#include "win/winspool.h"

namespace qvplat::spool {

// The registry helpers, under the names the spooler's code has always used.
using regkey::InOneTransaction;
using regkey::Join;
using regkey::Key;
using regkey::MultiSzBytes;
using regkey::ReadTogether;
using regkey::SplitMultiSz;
using regkey::ValueSet;

// ---- Where the state lives ----------------------------------------------------------
// Under HKEY_LOCAL_MACHINE unless noted.
inline constexpr const char16_t* kPrintKey = u"SYSTEM\\CurrentControlSet\\Control\\Print";
inline constexpr const char16_t* kPrintersKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
inline constexpr const char16_t* kEnvironmentsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments";
inline constexpr const char16_t* kFormsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Forms";
inline constexpr const char16_t* kMonitorsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
inline constexpr const char16_t* kJobsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Jobs";
inline constexpr const char16_t* kLocalPortsKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
// Under HKEY_CURRENT_USER: one key per connection, "\\server\printer" spelt
// ",,server,printer".
inline constexpr const char16_t* kConnectionsKey = u"Printers\\Connections";

inline constexpr const char16_t* kDefaultEnvironment = u"Windows x64";
inline constexpr const char16_t* kLocalPortMonitor = u"Local Port";


// ---- The service -----------------------------------------------------------------------
// False, with RPC_S_SERVER_UNAVAILABLE as the last error, while the Spooler
// service is stopped (spool_service_state.cpp): the exported calls that
// reach the spooler ask it first.
bool SpoolerRunning();

// ---- Names -------------------------------------------------------------------------------
// A printer (queue) name: not empty, at most 220 characters, no '\' and no ','.
bool IsValidPrinterName(std::u16string_view name);
// The last component of a file path; empty for a name that is none ("", ".", "..").
std::u16string FileNameOf(std::u16string_view path);
// "\\server\printer" -> ",,server,printer" and back.
std::u16string ConnectionKeyName(std::u16string_view fullName);
std::u16string ConnectionFullName(std::u16string_view keyName);
// True for null, "", "\\<this computer>" and "\\<this computer>\".
bool IsLocalServerName(const char16_t* name);

// ---- Handles -------------------------------------------------------------------------------
class PrinterHandle : public KernelObject {
 public:
  enum class Kind { Server, Printer, Connection };
  PrinterHandle(Kind kind, std::u16string name, ACCESS_MASK access) : kind(kind), access(access), name_(std::move(name)) {}

  const Kind kind;
  const ACCESS_MASK access;

  // The printer's name, or "\\server\printer" for a connection. A rename
  // through the handle changes it while other threads may use the handle.
  std::u16string Name() const {
    std::lock_guard guard(lock_);
    return name_;
  }
  void SetName(std::u16string name) {
    std::lock_guard guard(lock_);
    name_ = std::move(name);
  }
  bool Deleted() const { return deleted_.load(); }
  void MarkDeleted() { deleted_.store(true); }

  // The key that holds the printer's values and its printer-data keys.
  HKEY Root() const { return kind == Kind::Connection ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
  std::u16string KeyPath() const;

 private:
  mutable std::mutex lock_;
  std::u16string name_;
  std::atomic<bool> deleted_{false};  // DeletePrinter ran on this handle
};

// The printer or connection a handle names, checked to still exist; null
// with the last error set (ERROR_INVALID_HANDLE, ERROR_INVALID_PRINTER_NAME)
// otherwise. A server handle is refused unless allowServer.
std::shared_ptr<PrinterHandle> ResolvePrinter(HANDLE handle, bool allowServer = false);
// The same as an error number, for the printer-data calls.
std::shared_ptr<PrinterHandle> ResolvePrinter(HANDLE handle, DWORD* error);

// ---- The size protocol ------------------------------------------------------------------
// Lays out records as the spooler does: `count` fixed-size structures at the
// start of the caller's buffer and, after them, the strings and blocks they
// point to. The same fill runs twice: first to measure (into scratch
// structures), then, when the caller's buffer is big enough, to write.
class Packer {
 public:
  Packer(BYTE* out, size_t fixedBytes);
  bool Measuring() const { return out_ == nullptr; }
  template <class T>
  T* Slot(size_t index) {
    return reinterpret_cast<T*>((out_ ? out_ : scratch_.data()) + index * sizeof(T));
  }
  LPWSTR String(std::u16string_view s);  // always a string, "" for empty
  LPWSTR OptString(std::u16string_view s) { return s.empty() ? nullptr : String(s); }
  LPWSTR MultiSz(const std::vector<std::u16string>& entries);
  BYTE* Block(const void* data, size_t size, size_t align);
  size_t Size() const { return pos_; }

 private:
  BYTE* Reserve(size_t bytes, size_t align);
  BYTE* out_;
  std::vector<BYTE> scratch_;
  size_t pos_;
};

// Runs `fill` as described above. Returns TRUE with the records written, or
// FALSE with ERROR_INSUFFICIENT_BUFFER; *pcbNeeded is set either way.
template <class Fill>
BOOL PackRecords(size_t fixedBytes, LPBYTE out, DWORD cbBuf, LPDWORD pcbNeeded, Fill fill) {
  Packer measure(nullptr, fixedBytes);
  fill(measure);
  size_t needed = measure.Size();
  if (needed > 0xFFFFFFFFu) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *pcbNeeded = static_cast<DWORD>(needed);
  if (cbBuf < needed || (!out && needed)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (needed) std::memset(out, 0, needed);
  Packer write(out, fixedBytes);
  fill(write);
  return TRUE;
}

// The common argument check of the buffer calls: pcbNeeded is required and a
// buffer size without a buffer is refused (ERROR_INVALID_USER_BUFFER).
bool CheckBufferArgs(LPBYTE out, DWORD cbBuf, LPDWORD pcbNeeded);

// ---- Records ---------------------------------------------------------------------------------
struct PrinterRecord {
  std::u16string serverName;  // empty for a local printer, "\\server" for a connection
  std::u16string name;        // "P7410", or "\\server\printer" for a connection
  std::u16string shareName, port, driver, comment, location, sepFile, printProcessor, datatype, parameters;
  std::vector<BYTE> devmode;
  DWORD attributes = 0, priority = 1, defaultPriority = 0, startTime = 0, untilTime = 0, status = 0;
  DWORD jobs = 0, dnsTimeout = 15000, txTimeout = 45000;
};
bool ReadPrinter(const PrinterHandle& printer, PrinterRecord* record);
// The local printers' names (in the registry's order) and the current user's
// connections' full names.
std::vector<std::u16string> LocalPrinterNames();
std::vector<std::u16string> ConnectionNames();

struct Environment {
  const char16_t* name;    // "Windows x64"
  const char16_t* folder;  // "x64"
  const char16_t* version;  // its drivers' version folder and key: "3" ("0" for Windows 9x drivers)
};
// Null environment name: the default. Null (ERROR_INVALID_ENVIRONMENT set) for
// an unknown one.
const Environment* FindEnvironment(const char16_t* name);
// The spooler's own environment, whose drivers the queues print with: the
// machine's processor's, whatever the caller's (a 32-bit program under WOW64
// adds queues of the 64-bit drivers).
const Environment* NativeEnvironment();
const std::vector<Environment>& Environments();
// "C:\Windows\System32\spool\drivers\x64" and that + "\3".
std::u16string DriverFolder(const Environment& env);
std::u16string VersionFolder(const Environment& env);
std::u16string DriverKeyPath(const Environment& env, std::u16string_view driverName);
std::u16string DriversKeyPath(const Environment& env);

struct DriverRecord {
  std::u16string name;
  const Environment* env = nullptr;
  DWORD version = 3;
  std::u16string driverFile, dataFile, configFile, helpFile, monitor, datatype;  // file names
  std::vector<std::u16string> dependentFiles;                                    // file names
  // What levels 6 and 8 add; empty and 0 for a driver added at level 2 or 3.
  std::vector<std::u16string> previousNames, colorProfiles, coreDependencies;
  std::u16string manufacturer, oemUrl, hardwareId, provider, printProcessor, vendorSetup, infPath;
  FILETIME driverDate{}, minInboxDate{};
  DWORDLONG driverVersion = 0, minInboxVersion = 0;
  DWORD attributes = 0;
};
bool ReadDriver(const Environment& env, std::u16string_view name, DriverRecord* record);

// ---- Driver levels 6 and 8 (spool_driver_levels.cpp) ---------------------------------
// The record size of a DRIVER_INFO level the spooler hands out (1, 2, 3, 6, 8); 0 for another.
size_t DriverInfoSize(DWORD level);
// A level AddPrinterDriver takes: 2, 3, 6 and 8.
bool IsDriverAddLevel(DWORD level);
// The fields past level 3 of a given record of that level, into the record
// the driver's key is written from (nothing for levels 2 and 3).
void TakeDriverExtras(DWORD level, const BYTE* info, DriverRecord* record);
// Written into, and read from, the driver's key: only the values a record
// holds, so a driver of level 3 keeps the key it always had.
LONG WriteDriverExtras(const Key& key, const DriverRecord& record);
void ReadDriverExtras(const ValueSet& key, DriverRecord* record);
// The fields past level 3 of a handed-out record.
void FillDriverExtras(Packer& p, DRIVER_INFO_6W* info, const DriverRecord& record);
void FillDriverExtras(Packer& p, DRIVER_INFO_8W* info, const DriverRecord& record);

struct PortRecord {
  std::u16string name, monitor, description;
  DWORD type = PORT_TYPE_WRITE | PORT_TYPE_READ;
  std::u16string monitorKey;  // the port monitor's key below kMonitorsKey ("Local Port" for local ports)
};
// The ports the running spooler's monitors know (spool_started_ports.cpp):
// what their keys held when the Spooler service started, with the ports the
// monitors added and deleted since (through their own calls, AddMonitor,
// DeletePort, AddLocalPort). A key written by anyone else while the spooler
// runs counts once it starts again.
std::vector<PortRecord> ListPorts();
bool PortExists(std::u16string_view name);
// The ports the monitors' keys hold now (local ports included).
std::vector<PortRecord> PortsInKeys();
// A port's record as the spooler lists it, by its monitor's key.
PortRecord MakePortRecord(const std::u16string& monitorKey, const std::u16string& name);
// What a monitor did to the ports it keeps: a port added or deleted, the
// monitor's own ports taken whole (a monitor added) or dropped (removed).
void NotePortAdded(const std::u16string& monitorKey, const std::u16string& port);
void NotePortDeleted(const std::u16string& monitorKey, const std::u16string& port);
void NoteMonitorPortsRead(const std::u16string& monitorKey);
void NoteMonitorRemoved(const std::u16string& monitorKey);
// The spooler stopped: its monitors read their keys again when it starts.
void ForgetStartedPorts();

// Jobs of a printer (by its name), for PRINTER_INFO_2.cJobs and the purge.
std::vector<DWORD> JobIdsOf(std::u16string_view printerName);
void DeleteJobsOf(std::u16string_view printerName);
void RenameJobsOf(std::u16string_view oldName, std::u16string_view newName);

// One job as its key holds it (spool_jobs.cpp).
std::u16string JobKeyPath(DWORD jobId);
// A job's record and its spool file removed.
void RemoveJobRecord(DWORD jobId);
struct JobRecord {
  DWORD id = 0;
  std::u16string printer, machine, user, document, datatype, statusText;
  DWORD status = 0, priority = DEF_PRIORITY, totalPages = 0, pagesPrinted = 0, position = 0;
  SYSTEMTIME submitted{};
};
// False when there is no such job, or it belongs to another printer.
bool ReadJob(DWORD jobId, std::u16string_view printerName, JobRecord* record);
void FillJobInfo1(Packer& p, size_t index, const JobRecord& record);

// ---- The monitors' side (spool_monitors.cpp) ----------------------------------------
// The status a monitor set for the port, as PRINTER_INFO_2 status bits.
DWORD PrinterStatusFromPort(std::u16string_view portName);
// GetPrinterData of a value the printer's data does not hold: handed to the
// port's monitor (pfnGetPrinterDataFromPort with control code 0). True when
// the monitor answered TRUE.
bool PrinterDataFromPort(const PrinterHandle& printer, LPCWSTR valueName, LPBYTE data, DWORD size, LPDWORD needed);
// ",XcvPort <port>" and ",XcvMonitor <monitor>": null when the name is no
// such object (*error set; ERROR_INVALID_NAME when it is not an Xcv name).
HANDLE OpenXcv(std::u16string_view name, ACCESS_MASK access, DWORD* error);
bool IsXcvName(std::u16string_view name);
// ClosePrinter of an Xcv handle; false when the handle is none.
bool CloseXcv(HANDLE handle);
// A printer handle closes: a document still open on it is ended.
void PrinterHandleClosing(HANDLE handle);

}  // namespace qvplat::spool
