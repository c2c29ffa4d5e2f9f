// The spooler's monitor side: monitor modules loaded by their Windows names
// (InitializePrintMonitor2), ports opened through the language monitor that
// the queue's driver names and the port monitor that owns the port, and the
// commands (GetPrinterDataFromPort), port status (SetPort) and configuration
// channel (XcvData) that reach them.
//
// Monitors and open ports belong to this process, as they belong to the
// spooler process on Windows: the process that prints runs them (the
// despooler threads of spool_print.cpp), and every call into a monitor is
// made without holding a lock that a monitor's own threads could need.
#include <map>
#include <memory>
#include <mutex>

#include "internal/service_stops.h"
#include "internal/spool.h"
#include "internal/spool_remote.h"
#include "internal/spool_monitors.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/modules.h"
#include "win/winsplp.h"
#include "win/winsvc.h"

namespace qvplat::spool {
namespace {

constexpr const char16_t* kPortStatusKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\PortStatus";

// Port monitors every machine has, with the modules that serve them.
struct BuiltInMonitor {
  const char16_t* name;
  const char16_t* module;
};
constexpr BuiltInMonitor kBuiltInMonitors[] = {
    {u"Standard TCP/IP Port", u"tcpmon.dll"}, {u"USB Monitor", u"usbmon.dll"}, {u"WSD Port", u"wsdmon.dll"}};

void EnsureBuiltInMonitors() {
  for (const auto& m : kBuiltInMonitors) {
    Key key = Key::Create(HKEY_LOCAL_MACHINE, Join(kMonitorsKey, m.name));
    if (key && !key.String(u"Driver")) key.SetString(u"Driver", m.module);
  }
}

// ---- The registry of a monitor's own key ------------------------------------------
HKEY K(HANDLE h) { return reinterpret_cast<HKEY>(h); }

// The keys a monitor holds through these calls, each with its monitor and
// its path below the monitor's key: a port key the monitor makes or deletes
// itself (its AddPort, its configuration channel) is a port it added or
// deleted, which the running spooler knows at once.
struct HeldKey {
  std::u16string monitor, path;
};
std::mutex g_heldLock;
std::map<HKEY, HeldKey>& HeldKeys() {
  static auto* held = new std::map<HKEY, HeldKey>;
  return *held;
}

void HoldKey(HKEY key, const std::u16string& monitor, const std::u16string& path) {
  std::lock_guard guard(g_heldLock);
  HeldKeys()[key] = {monitor, path};
}

// The monitor and path of `sub` below a held key; false for a key the
// monitor did not get from these calls.
bool PathBelow(HANDLE parent, LPCWSTR sub, HeldKey* out) {
  std::lock_guard guard(g_heldLock);
  auto it = HeldKeys().find(K(parent));
  if (it == HeldKeys().end()) return false;
  *out = it->second;
  std::u16string tail = sub ? std::u16string(sub) : std::u16string();
  while (!tail.empty() && tail.front() == u'\\') tail.erase(tail.begin());
  if (!tail.empty()) out->path = out->path.empty() ? tail : out->path + u"\\" + tail;
  return true;
}

// The port a path below a monitor's key names ("Ports\\<port>"); empty for
// any other key.
std::u16string PortOfPath(const std::u16string& path) {
  const size_t slash = path.find(u'\\');
  if (slash == std::u16string::npos || !EqualNoCase(path.substr(0, slash), u"Ports")) return {};
  std::u16string port = path.substr(slash + 1);
  return port.find(u'\\') == std::u16string::npos ? port : std::u16string();
}

LONG WINAPI MrCreateKey(HANDLE hcKey, LPCWSTR sub, DWORD options, REGSAM sam, PSECURITY_ATTRIBUTES sa,
                        PHANDLE result, PDWORD disposition, HANDLE) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(K(hcKey), sub, 0, nullptr, options, sam, sa, &key, disposition);
  if (result) *result = rc == ERROR_SUCCESS ? key : nullptr;
  HeldKey held;
  if (rc == ERROR_SUCCESS && PathBelow(hcKey, sub, &held)) {
    if (result) HoldKey(key, held.monitor, held.path);
    if (std::u16string port = PortOfPath(held.path); !port.empty()) NotePortAdded(held.monitor, port);
  }
  if (rc == ERROR_SUCCESS && !result) RegCloseKey(key);
  return rc;
}
LONG WINAPI MrOpenKey(HANDLE hcKey, LPCWSTR sub, REGSAM sam, PHANDLE result, HANDLE) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExW(K(hcKey), sub, 0, sam, &key);
  if (result) *result = rc == ERROR_SUCCESS ? key : nullptr;
  HeldKey held;
  if (rc == ERROR_SUCCESS && result && PathBelow(hcKey, sub, &held)) HoldKey(key, held.monitor, held.path);
  if (rc == ERROR_SUCCESS && !result) RegCloseKey(key);
  return rc;
}
LONG WINAPI MrCloseKey(HANDLE hcKey, HANDLE) {
  {
    std::lock_guard guard(g_heldLock);
    HeldKeys().erase(K(hcKey));
  }
  return RegCloseKey(K(hcKey));
}
LONG WINAPI MrDeleteKey(HANDLE hcKey, LPCWSTR sub, HANDLE) {
  const LONG rc = RegDeleteKeyW(K(hcKey), sub);
  HeldKey held;
  if (rc == ERROR_SUCCESS && PathBelow(hcKey, sub, &held))
    if (std::u16string port = PortOfPath(held.path); !port.empty()) NotePortDeleted(held.monitor, port);
  return rc;
}
LONG WINAPI MrEnumKey(HANDLE hcKey, DWORD index, LPWSTR name, PDWORD chars, PFILETIME written, HANDLE) {
  return RegEnumKeyExW(K(hcKey), index, name, chars, nullptr, nullptr, nullptr, written);
}
LONG WINAPI MrQueryInfoKey(HANDLE hcKey, PDWORD subKeys, PDWORD keyLen, PDWORD values, PDWORD valueLen,
                           PDWORD dataLen, PDWORD security, PFILETIME written, HANDLE) {
  return RegQueryInfoKeyW(K(hcKey), nullptr, nullptr, nullptr, subKeys, keyLen, nullptr, values, valueLen, dataLen,
                          security, written);
}
LONG WINAPI MrSetValue(HANDLE hcKey, LPCWSTR value, DWORD type, const BYTE* data, DWORD size, HANDLE) {
  return RegSetValueExW(K(hcKey), value, 0, type, data, size);
}
LONG WINAPI MrDeleteValue(HANDLE hcKey, LPCWSTR value, HANDLE) { return RegDeleteValueW(K(hcKey), value); }
LONG WINAPI MrEnumValue(HANDLE hcKey, DWORD index, LPWSTR value, PDWORD chars, PDWORD type, PBYTE data,
                        PDWORD size, HANDLE) {
  return RegEnumValueW(K(hcKey), index, value, chars, nullptr, type, data, size);
}
LONG WINAPI MrQueryValue(HANDLE hcKey, LPCWSTR value, PDWORD type, PBYTE data, PDWORD size, HANDLE) {
  return RegQueryValueExW(K(hcKey), value, nullptr, type, data, size);
}

MONITORREG g_monitorReg = {sizeof(MONITORREG), MrCreateKey, MrOpenKey,  MrCloseKey,   MrDeleteKey, MrEnumKey,
                           MrQueryInfoKey,     MrSetValue,  MrDeleteValue, MrEnumValue, MrQueryValue};

// ---- Loaded monitors ------------------------------------------------------------------
std::recursive_mutex g_monitorsLock;
std::map<std::u16string, std::shared_ptr<Monitor>>& Monitors() {
  static auto* monitors = new std::map<std::u16string, std::shared_ptr<Monitor>>;
  return *monitors;
}

std::mutex g_portsLock;
std::map<std::u16string, std::shared_ptr<PortChain>>& Ports() {
  static auto* ports = new std::map<std::u16string, std::shared_ptr<PortChain>>;
  return *ports;
}

// The monitors and open ports of this process by machine and name: a
// process that goes on to another machine (UseMachine) loads that machine's
// monitors anew, with that machine's keys, and opens its ports anew; what it
// had of the other machine stays until the spooler stops.
std::u16string Keyed(std::u16string_view name) {
  return FromUtf8(MachineRoot().string()) + u"|" + ToUpper(std::u16string(name));
}

// A port's record as the spooler lists it.
bool FindPort(std::u16string_view name, PortRecord* out) {
  for (auto& port : ListPorts())
    if (EqualNoCase(port.name, name)) {
      *out = port;
      return true;
    }
  return false;
}

// The language monitor named by the printer's driver, or "" for none.
std::u16string LanguageMonitorOf(std::u16string_view printerName) {
  PrinterRecord printer;
  if (!ReadPrinter(PrinterHandle(PrinterHandle::Kind::Printer, std::u16string(printerName), 0), &printer)) return {};
  DriverRecord driver;
  if (!ReadDriver(*NativeEnvironment(), printer.driver, &driver)) return {};
  return driver.monitor;
}

// Runs `open` once per port while no other thread opens it, without holding
// the port table's lock during the monitors' calls.
std::shared_ptr<PortChain> OpenChain(const std::u16string& portName, const std::u16string& printerName,
                                     DWORD* error) {
  // The spooler's own work: its calls into the print monitors act as SYSTEM.
  qvplat::RunAs spooler(qvplat::kSystemAccount);
  static std::mutex opening;  // one opening at a time; monitors' calls during it do not open ports
  std::lock_guard guard(opening);
  {
    std::lock_guard ports(g_portsLock);
    auto it = Ports().find(Keyed(portName));
    if (it != Ports().end()) return it->second;
  }
  PortRecord record;
  if (!FindPort(portName, &record)) {
    *error = ERROR_UNKNOWN_PORT;
    return nullptr;
  }
  auto chain = std::make_shared<PortChain>();
  chain->port = record.name;
  chain->portMonitor = LoadMonitor(record.monitorKey, error);
  if (!chain->portMonitor) return nullptr;
  if (std::u16string lm = LanguageMonitorOf(printerName); !lm.empty()) {
    chain->languageMonitor = LoadMonitor(lm, error);
    if (!chain->languageMonitor) return nullptr;
  }
  std::u16string port = record.name, printer = printerName;
  MONITOR2* below = chain->portMonitor->table;
  BOOL ok = FALSE;
  if (chain->languageMonitor) {
    MONITOR2* lm = chain->languageMonitor->table;
    if (!lm->pfnOpenPortEx || !below->pfnOpenPort) {
      *error = ERROR_INVALID_PRINT_MONITOR;
      return nullptr;
    }
    ok = lm->pfnOpenPortEx(chain->languageMonitor->handle, chain->portMonitor->handle, port.data(), printer.data(),
                           &chain->handle, below);
    chain->top = lm;
  } else {
    if (!below->pfnOpenPort) {
      *error = ERROR_INVALID_PRINT_MONITOR;
      return nullptr;
    }
    ok = below->pfnOpenPort(chain->portMonitor->handle, port.data(), &chain->handle);
    chain->top = below;
  }
  if (!ok) {
    *error = GetLastError() ? GetLastError() : ERROR_NOT_READY;
    return nullptr;
  }
  std::lock_guard ports(g_portsLock);
  Ports()[Keyed(portName)] = chain;
  return chain;
}

// ---- Xcv objects --------------------------------------------------------------------------
class XcvObject : public KernelObject {
 public:
  std::shared_ptr<Monitor> monitor;
  HANDLE xcv = nullptr;
};

}  // namespace

// ---- Monitors --------------------------------------------------------------------------------
std::shared_ptr<Monitor> LoadMonitor(const std::u16string& name, DWORD* error) {
  std::lock_guard guard(g_monitorsLock);
  auto it = Monitors().find(Keyed(name));
  if (it != Monitors().end()) return it->second;
  if (!SpoolerRunning()) {
    *error = RPC_S_SERVER_UNAVAILABLE;  // what callers of a stopped spooler get
    return nullptr;
  }
  EnsureBuiltInMonitors();
  LONG opened = ERROR_SUCCESS;
  Key key = Key::Open(HKEY_LOCAL_MACHINE, Join(kMonitorsKey, name), KEY_ALL_ACCESS, &opened);
  std::u16string module = key ? key.StringOr(u"Driver") : std::u16string();
  // The LPR monitor is the spooler's own (its ports' keys are all it needs).
  const bool builtIn = key && IsLprPortMonitor(name, module);
  if (module.empty() && !builtIn) {
    // A registry that cannot be read says so, rather than that there is no
    // such monitor.
    *error = !key && opened != ERROR_FILE_NOT_FOUND && opened != ERROR_SUCCESS ? static_cast<DWORD>(opened)
                                                                                 : ERROR_UNKNOWN_PRINT_MONITOR;
    return nullptr;
  }
  auto monitor = std::make_shared<Monitor>();
  monitor->name = name;
  monitor->module = builtIn ? nullptr : LoadLibraryW(module.c_str());
  if (!monitor->module && !builtIn) {
    *error = ERROR_MOD_NOT_FOUND;
    return nullptr;
  }
  auto init = builtIn ? InitializeLprPortMonitor
                      : reinterpret_cast<PFN_INITIALIZEPRINTMONITOR2>(
                            GetProcAddress(monitor->module, "InitializePrintMonitor2"));
  if (!init) {
    FreeLibrary(monitor->module);
    *error = ERROR_INVALID_PRINT_MONITOR;
    return nullptr;
  }
  HKEY root = nullptr;
  RegOpenKeyExW(HKEY_LOCAL_MACHINE, Join(kMonitorsKey, name).c_str(), 0, KEY_ALL_ACCESS, &root);
  monitor->root = root;
  if (root) HoldKey(root, name, u"");
  monitor->init.cbSize = sizeof(MONITORINIT);
  monitor->init.hSpooler = reinterpret_cast<HANDLE>(monitor.get());  // any value the monitor hands back
  monitor->init.hckRegistryRoot = root;
  monitor->init.pMonitorReg = &g_monitorReg;
  monitor->init.bLocal = TRUE;
  monitor->init.pszServerName = nullptr;
  SetLastError(0);
  monitor->table = init(&monitor->init, &monitor->handle);
  if (!monitor->table || monitor->table->cbSize < sizeof(MONITOR2)) {
    *error = GetLastError() ? GetLastError() : ERROR_INVALID_PRINT_MONITOR;
    if (monitor->module) FreeLibrary(monitor->module);
    if (root) MrCloseKey(root, nullptr);
    return nullptr;
  }
  Monitors()[Keyed(name)] = monitor;
  WatchServiceStop(u"Spooler");  // another process's stop unloads it too
  return monitor;
}

std::shared_ptr<PortChain> PortChainFor(const std::u16string& portName, const std::u16string& printerName,
                                        DWORD* error) {
  return OpenChain(portName, printerName, error);
}

void CloseAllPorts() {
  qvplat::RunAs spooler(qvplat::kSystemAccount);
  StopAllDespoolers();
  std::map<std::u16string, std::shared_ptr<PortChain>> ports;
  {
    std::lock_guard guard(g_portsLock);
    ports.swap(Ports());
  }
  for (auto& [name, chain] : ports)
    if (chain->top && chain->top->pfnClosePort) chain->top->pfnClosePort(chain->handle);
  std::map<std::u16string, std::shared_ptr<Monitor>> monitors;
  {
    std::lock_guard guard(g_monitorsLock);
    monitors.swap(Monitors());
  }
  for (auto& [name, monitor] : monitors) {
    if (monitor->table->pfnShutdown) monitor->table->pfnShutdown(monitor->handle);
    if (monitor->module) FreeLibrary(monitor->module);
    if (monitor->root) MrCloseKey(monitor->root, nullptr);
  }
}

// ---- Commands through the port ------------------------------------------------------------------
bool PrinterDataFromPort(const PrinterHandle& printer, LPCWSTR valueName, LPBYTE data, DWORD size, LPDWORD needed) {
  qvplat::RunAs spooler(qvplat::kSystemAccount);
  if (printer.kind != PrinterHandle::Kind::Printer) return false;
  PrinterRecord record;
  if (!ReadPrinter(printer, &record) || record.port.empty()) return false;
  DWORD error = 0;
  auto chain = OpenChain(record.port, record.name, &error);
  if (!chain || !chain->top->pfnGetPrinterDataFromPort) return false;
  DWORD returned = 0;
  BOOL ok = chain->top->pfnGetPrinterDataFromPort(chain->handle, 0, const_cast<LPWSTR>(valueName), nullptr, 0,
                                                  reinterpret_cast<LPWSTR>(data), size, &returned);
  *needed = returned;
  return ok;
}

// ---- Port status ------------------------------------------------------------------------------------
DWORD PrinterStatusFromPort(std::u16string_view portName) {
  DWORD status = 0, severity = 0;
  if (portName.empty() || !GetPortStatus(std::u16string(portName).c_str(), &status, &severity)) return 0;
  DWORD out = 0;
  switch (status) {
    case PORT_STATUS_OFFLINE: out = PRINTER_STATUS_OFFLINE; break;
    case PORT_STATUS_PAPER_JAM: out = PRINTER_STATUS_PAPER_JAM; break;
    case PORT_STATUS_PAPER_OUT: out = PRINTER_STATUS_PAPER_OUT; break;
    case PORT_STATUS_OUTPUT_BIN_FULL: out = PRINTER_STATUS_OUTPUT_BIN_FULL; break;
    case PORT_STATUS_PAPER_PROBLEM: out = PRINTER_STATUS_PAPER_PROBLEM; break;
    case PORT_STATUS_NO_TONER: out = PRINTER_STATUS_NO_TONER; break;
    case PORT_STATUS_DOOR_OPEN: out = PRINTER_STATUS_DOOR_OPEN; break;
    case PORT_STATUS_USER_INTERVENTION: out = PRINTER_STATUS_USER_INTERVENTION; break;
    case PORT_STATUS_OUT_OF_MEMORY: out = PRINTER_STATUS_OUT_OF_MEMORY; break;
    case PORT_STATUS_TONER_LOW: out = PRINTER_STATUS_TONER_LOW; break;
    case PORT_STATUS_WARMING_UP: out = PRINTER_STATUS_WARMING_UP; break;
    case PORT_STATUS_POWER_SAVE: out = PRINTER_STATUS_POWER_SAVE; break;
    default: break;
  }
  if (out && severity == PORT_STATUS_TYPE_ERROR) out |= PRINTER_STATUS_ERROR;
  return out;
}

// ---- Xcv ------------------------------------------------------------------------------------------------
bool IsXcvName(std::u16string_view name) {
  auto starts = [&](std::u16string_view prefix) {
    return name.size() >= prefix.size() && EqualNoCase(name.substr(0, prefix.size()), prefix);
  };
  return starts(u",XcvPort ") || starts(u",XcvMonitor ");
}

HANDLE OpenXcv(std::u16string_view name, ACCESS_MASK access, DWORD* error) {
  qvplat::RunAs spooler(qvplat::kSystemAccount);
  const bool port = name.size() > 9 && EqualNoCase(name.substr(0, 9), u",XcvPort ");
  std::u16string object(name.substr(port ? 9 : 12));
  std::u16string monitorName = object;
  if (port) {
    PortRecord record;
    if (!FindPort(object, &record)) {
      *error = ERROR_INVALID_PRINTER_NAME;
      return nullptr;
    }
    monitorName = record.monitorKey;
  }
  auto monitor = LoadMonitor(monitorName, error);
  if (!monitor) {
    if (*error == ERROR_UNKNOWN_PRINT_MONITOR) *error = ERROR_INVALID_PRINTER_NAME;
    return nullptr;
  }
  if (!monitor->table->pfnXcvOpenPort) {
    *error = ERROR_NOT_SUPPORTED;
    return nullptr;
  }
  auto xcv = std::make_shared<XcvObject>();
  xcv->monitor = monitor;
  ACCESS_MASK granted = (access & (PRINTER_ACCESS_ADMINISTER | SERVER_ACCESS_ADMINISTER | GENERIC_ALL))
                            ? SERVER_ACCESS_ADMINISTER
                            : SERVER_ACCESS_ENUMERATE;
  SetLastError(0);
  if (!monitor->table->pfnXcvOpenPort(monitor->handle, port ? object.c_str() : u"", granted, &xcv->xcv)) {
    *error = GetLastError() ? GetLastError() : ERROR_INVALID_PRINTER_NAME;
    return nullptr;
  }
  return RegisterHandle(xcv);
}

bool CloseXcv(HANDLE handle) {
  qvplat::RunAs spooler(qvplat::kSystemAccount);
  DWORD saved = GetLastError();
  auto xcv = std::dynamic_pointer_cast<XcvObject>(ResolveHandle(handle));
  SetLastError(saved);
  if (!xcv) return false;
  if (xcv->monitor->table->pfnXcvClosePort) xcv->monitor->table->pfnXcvClosePort(xcv->xcv);
  UnregisterHandle(handle);
  return true;
}

}  // namespace qvplat::spool

using namespace qvplat;
using namespace qvplat::spool;

namespace {
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}
}  // namespace

extern "C" {

BOOL WINAPI XcvDataW(HANDLE hXcv, PCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                     DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus) {
  qvplat::RunAs spooler(qvplat::kSystemAccount);
  auto xcv = std::dynamic_pointer_cast<XcvObject>(ResolveHandle(hXcv));
  if (!xcv) return Fail(ERROR_INVALID_HANDLE);
  if (!pszDataName || !pcbOutputNeeded || !pdwStatus) return Fail(ERROR_INVALID_PARAMETER);
  if (!xcv->monitor->table->pfnXcvDataPort) return Fail(ERROR_NOT_SUPPORTED);
  *pcbOutputNeeded = 0;
  *pdwStatus = xcv->monitor->table->pfnXcvDataPort(xcv->xcv, pszDataName, pInputData, cbInputData, pOutputData,
                                                   cbOutputData, pcbOutputNeeded);
  return TRUE;
}

BOOL WINAPI SetPortW(LPWSTR pName, LPWSTR pPortName, DWORD dwLevel, LPBYTE pPortInfo) {
  if (!IsLocalServerName(pName)) return Fail(ERROR_INVALID_NAME);
  if (!pPortName || !*pPortName || !pPortInfo) return Fail(ERROR_INVALID_PARAMETER);
  if (dwLevel != 3) return Fail(ERROR_INVALID_LEVEL);
  if (!PortExists(pPortName)) return Fail(ERROR_UNKNOWN_PORT);
  const auto* info = reinterpret_cast<const PORT_INFO_3W*>(pPortInfo);
  Key key = Key::Create(HKEY_LOCAL_MACHINE, kPortStatusKey);
  if (!key) return Fail(ERROR_CANTWRITE);
  std::u16string text = info->pszStatus ? std::u16string(info->pszStatus) : std::u16string();
  if (info->dwStatus == 0 && text.empty()) {
    RegDeleteValueW(key.get(), pPortName);
    return TRUE;
  }
  std::vector<BYTE> record(8 + text.size() * 2);
  std::memcpy(record.data(), &info->dwStatus, 4);
  std::memcpy(record.data() + 4, &info->dwSeverity, 4);
  if (!text.empty()) std::memcpy(record.data() + 8, text.data(), text.size() * 2);
  return key.SetBinary(pPortName, record.data(), record.size()) == ERROR_SUCCESS ? TRUE : Fail(ERROR_CANTWRITE);
}

BOOL WINAPI AddPortW(LPWSTR pName, HWND hWnd, LPWSTR pMonitorName) {
  if (!IsLocalServerName(pName)) return Fail(ERROR_INVALID_NAME);
  if (!SpoolerRunning()) return FALSE;
  if (!pMonitorName || !*pMonitorName) return Fail(ERROR_INVALID_PARAMETER);
  // The local port monitor asks for its port's name in a dialog the
  // stand-in has not got; AddLocalPort adds one by name.
  if (EqualNoCase(pMonitorName, kLocalPortMonitor)) return Fail(ERROR_NOT_SUPPORTED);
  qvplat::RunAs spooler(qvplat::kSystemAccount);
  DWORD error = 0;
  auto monitor = LoadMonitor(pMonitorName, &error);
  if (!monitor) return Fail(error);
  // A monitor that adds its ports only through its configuration channel
  // (XcvData "AddPort") has no entry here.
  if (!monitor->table->pfnAddPort) return Fail(ERROR_NOT_SUPPORTED);
  SetLastError(0);
  return monitor->table->pfnAddPort(monitor->handle, pName, hWnd, pMonitorName);
}

BOOL WINAPI DeletePortW(LPWSTR pName, HWND hWnd, LPWSTR pPortName) {
  if (!IsLocalServerName(pName)) return Fail(ERROR_INVALID_NAME);
  if (!SpoolerRunning()) return FALSE;
  if (!pPortName || !*pPortName) return Fail(ERROR_INVALID_PARAMETER);
  PortRecord record;
  if (!FindPort(pPortName, &record)) return Fail(ERROR_UNKNOWN_PORT);
  // A queue printing to the port, or the port open for printing, keeps it.
  for (auto& printer : LocalPrinterNames()) {
    PrinterRecord r;
    if (ReadPrinter(PrinterHandle(PrinterHandle::Kind::Printer, printer, 0), &r) && EqualNoCase(r.port, record.name))
      return Fail(ERROR_BUSY);
  }
  {
    std::lock_guard ports(g_portsLock);
    if (Ports().count(Keyed(record.name))) return Fail(ERROR_BUSY);
  }
  // A port gone takes the status its monitor last set with it.
  auto forgetStatus = [&](BOOL deleted) {
    if (deleted)
      if (Key status = Key::Open(HKEY_LOCAL_MACHINE, kPortStatusKey, KEY_ALL_ACCESS))
        RegDeleteValueW(status.get(), record.name.c_str());
    return deleted;
  };
  // A port gone is gone from the running spooler's list too.
  auto gone = [&](BOOL deleted) {
    if (deleted) NotePortDeleted(record.monitorKey, record.name);
    return forgetStatus(deleted);
  };
  if (record.monitorKey == kLocalPortMonitor) {
    Key local = Key::Open(HKEY_LOCAL_MACHINE, kLocalPortsKey, KEY_ALL_ACCESS);
    // A port the spooler lists whose value is gone already is deleted too.
    const LONG rc = local ? RegDeleteValueW(local.get(), record.name.c_str()) : ERROR_CANTWRITE;
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? gone(TRUE) : Fail(ERROR_CANTWRITE);
  }
  qvplat::RunAs spooler(qvplat::kSystemAccount);
  DWORD error = 0;
  auto monitor = LoadMonitor(record.monitorKey, &error);
  if (monitor && monitor->table->pfnDeletePort) {
    SetLastError(0);
    const BOOL deleted = monitor->table->pfnDeletePort(monitor->handle, pName, hWnd, record.name.data());
    const DWORD said = GetLastError();
    gone(deleted);
    SetLastError(said);
    return deleted;
  }
  // A monitor without the entry (or whose module is gone) keeps its ports
  // as keys below its own: removing the key removes the port.
  const std::u16string key = Join(Join(Join(kMonitorsKey, record.monitorKey), u"Ports"), record.name);
  LONG rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? gone(TRUE) : Fail(ERROR_CANTWRITE);
}

BOOL WINAPI AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors) {
  if (IsRemoteServer(pName)) return RemoteAddMonitor(pName, Level, pMonitors);
  if (!IsLocalServerName(pName)) return Fail(ERROR_INVALID_NAME);
  if (!SpoolerRunning()) return FALSE;
  if (Level != 2) return Fail(ERROR_INVALID_LEVEL);
  const auto* info = reinterpret_cast<const MONITOR_INFO_2W*>(pMonitors);
  if (!info || !info->pName || !*info->pName || !info->pDLLName || !*info->pDLLName ||
      std::u16string_view(info->pName).find(u'\\') != std::u16string_view::npos)
    return Fail(ERROR_INVALID_PARAMETER);
  if (info->pEnvironment && *info->pEnvironment && !FindEnvironment(info->pEnvironment)) return FALSE;
  bool created = false;
  Key key = Key::Create(HKEY_LOCAL_MACHINE, Join(kMonitorsKey, info->pName), &created);
  if (!key) return Fail(ERROR_CANTWRITE);
  if (!created && key.String(u"Driver")) return Fail(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
  if (key.SetString(u"Driver", info->pDLLName) != ERROR_SUCCESS) return Fail(ERROR_CANTWRITE);
  // A monitor added starts with the spooler running: it reads its Ports key now.
  NoteMonitorPortsRead(info->pName);
  return TRUE;
}

BOOL WINAPI DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName) {
  if (!IsLocalServerName(pName)) return Fail(ERROR_INVALID_NAME);
  if (!SpoolerRunning()) return FALSE;
  if (pEnvironment && *pEnvironment && !FindEnvironment(pEnvironment)) return FALSE;
  if (!pMonitorName || !*pMonitorName) return Fail(ERROR_INVALID_PARAMETER);
  {
    std::lock_guard guard(g_monitorsLock);
    if (Monitors().count(Keyed(pMonitorName))) return Fail(ERROR_PRINT_MONITOR_IN_USE);
  }
  Key key = Key::Open(HKEY_LOCAL_MACHINE, Join(kMonitorsKey, pMonitorName));
  if (!key || !key.String(u"Driver")) return Fail(ERROR_UNKNOWN_PRINT_MONITOR);
  key = Key();
  if (RegDeleteTreeW(HKEY_LOCAL_MACHINE, Join(kMonitorsKey, pMonitorName).c_str()) != ERROR_SUCCESS)
    return Fail(ERROR_CANTWRITE);
  NoteMonitorRemoved(pMonitorName);
  return TRUE;
}

BOOL WINAPI EnumMonitorsW(LPWSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned) {
  if (IsRemoteServer(pName))
    return RemoteEnum(kRemoteMonitors, pName, 0, nullptr, Level, pMonitor, cbBuf, pcbNeeded, pcReturned);
  if (!pcReturned) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
  if (!SpoolerRunning()) return FALSE;
  if (!CheckBufferArgs(pMonitor, cbBuf, pcbNeeded)) return FALSE;
  if (!IsLocalServerName(pName)) return Fail(ERROR_INVALID_NAME);
  if (Level != 1 && Level != 2) return Fail(ERROR_INVALID_LEVEL);
  EnsureBuiltInMonitors();
  struct Entry {
    std::u16string name, module;
  };
  std::vector<Entry> entries;
  Key monitors = Key::Open(HKEY_LOCAL_MACHINE, kMonitorsKey);
  for (auto& name : monitors.SubkeyNames()) {
    Key key = Key::Open(monitors.get(), name);
    if (auto module = key.String(u"Driver")) entries.push_back({name, *module});
  }
  size_t size = Level == 1 ? sizeof(MONITOR_INFO_1W) : sizeof(MONITOR_INFO_2W);
  BOOL ok = PackRecords(size * entries.size(), pMonitor, cbBuf, pcbNeeded, [&](Packer& p) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (Level == 1) {
        p.Slot<MONITOR_INFO_1W>(i)->pName = p.String(entries[i].name);
      } else {
        auto* info = p.Slot<MONITOR_INFO_2W>(i);
        info->pName = p.String(entries[i].name);
        info->pEnvironment = p.String(kDefaultEnvironment);
        info->pDLLName = p.String(entries[i].module);
      }
    }
  });
  if (ok) *pcReturned = static_cast<DWORD>(entries.size());
  return ok;
}

}  // extern "C"

namespace qvplat {

bool GetPortStatus(const char16_t* portName, DWORD* status, DWORD* severity) {
  if (!portName || !*portName) return false;
  Key key = Key::Open(HKEY_LOCAL_MACHINE, kPortStatusKey);
  auto record = key ? key.Binary(portName) : std::nullopt;
  if (!record || record->size() < 8) return false;
  std::memcpy(status, record->data(), 4);
  std::memcpy(severity, record->data() + 4, 4);
  return true;
}

void ShutdownSpoolerMonitors() {
  spool::CloseAllPorts();
  UnwatchServiceStop(u"Spooler");  // watched again when a monitor loads
}

}  // namespace qvplat
