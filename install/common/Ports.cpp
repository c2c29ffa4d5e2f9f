// The port blocks of the driver install libraries (qvinst/Ports.h).
#include "internal/ansi_text.h"
#include "qvinst/Ports.h"

#include <cstring>

#include "qvinst/SystemKind.h"
#include "qvplat/text.h"
#include "win/user.h"
#include "win/wincrypt.h"
#include "win/tcpxcv.h"
#include "win/winspool.h"

namespace qvinst {
namespace {

// Creates and looks up printer ports, partly by writing the print monitors' registry keys and
// partly through the spooler's own calls, and looks after the DPU monitor with its ports. Key
// wraps the registry access; the TCP/IP and LPR writers chain its calls so that the first failure
// stops the rest and stays as the thread's last error. EnsureDpuMonitor is the entry point for the
// DPU part: it installs a missing monitor and replaces an older one. Outside NT 4 a replacement
// runs between DpuPortKeeper's Store and Restore, which move printers off the DPU ports and back.
constexpr char kMonitorsKey[] = "System\\CurrentControlSet\\Control\\Print\\Monitors\\";
constexpr char kLocalPortsKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";

// Owns one handle under HKEY_LOCAL_MACHINE and closes it on destruction; copying is barred so that
// it is closed once. A failed open leaves the handle null, and the read and write methods then
// answer with the fallback or false instead of calling the registry.
class Key {
 public:
  Key(const std::string& path, REGSAM view, bool create) {
    // The view flag is added to the access rights, so the caller picks the registry view; 0 keeps
    // the default one.
    const REGSAM access = KEY_ALL_ACCESS | view;
    rc_ = create ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, access, nullptr, &key_, nullptr)
                 : RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key_);
    if (rc_ != ERROR_SUCCESS) {
      key_ = nullptr;
      SetLastError(static_cast<DWORD>(rc_));  // a caller names why the port was not written
    }
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  explicit operator bool() const { return key_ != nullptr; }
  // A write's answer; a failure is left as the thread's last error.
  static bool Done(LONG rc) {
    if (rc != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(rc));
    return rc == ERROR_SUCCESS;
  }
  HKEY get() const { return key_; }
  bool String(const char* name, const std::string& text) {
    // The length includes the closing NUL, as REG_SZ data is expected to.
    return key_ && Done(RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                       static_cast<DWORD>(text.size() + 1)));
  }
  // A secret (the port's SNMP community): kept protected with the machine's
  // key as the port monitor and the driver install keep it, never in the
  // clear; the monitor reads the UTF-16 text it protects.
  bool Secret(const char* name, const std::string& text) {
    if (!key_) return false;
    // One UTF-16 unit per byte is enough room, since a character of several bytes gives fewer
    // units than bytes. The text is cut to the converted length afterwards.
    std::u16string wide(text.size(), u'\0');
    // The conversion call fails on a length of 0, so an empty text is kept apart from a real
    // failure.
    const int n = text.empty() ? 0
                               : MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                                     reinterpret_cast<LPWSTR>(wide.data()), static_cast<int>(wide.size()));
    if (!text.empty() && n <= 0) return false;
    wide.resize(static_cast<size_t>(n));
    std::u16string description(name, name + std::strlen(name));
    DATA_BLOB in{static_cast<DWORD>(wide.size() * 2), reinterpret_cast<BYTE*>(wide.data())};
    DATA_BLOB out{};
    // The machine flag lets other accounts on this computer open the value; protected for the
    // current user, it would be closed to the spooler's account.
    const bool sealed = CryptProtectData(&in, description.c_str(), nullptr, nullptr, nullptr,
                                         CRYPTPROTECT_LOCAL_MACHINE, &out) != FALSE;
    // The readable copy is wiped before the result is looked at, so it does not outlive a failure
    // either.
    SecureZeroMemory(wide.data(), wide.size() * 2);
    if (!sealed) return false;
    const bool ok = Done(RegSetValueExA(key_, name, 0, REG_BINARY, out.pbData, out.cbData));
    // The sealed block was allocated by the protect call and belongs to the caller from then on.
    LocalFree(out.pbData);
    return ok;
  }
  bool Dword(const char* name, DWORD value) {
    return key_ && Done(RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4));
  }
  std::string ReadString(const char* name, const std::string& fallback) const {
    char text[MAX_PATH] = {};
    // One byte is held back so that the text ends in a NUL even when the stored data has none. A
    // value that does not fit gives the fallback.
    DWORD size = sizeof text - 1, type = 0;
    if (!key_ || RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
      return fallback;
    return text;
  }
  // A value that is missing, of another type or larger than four bytes gives the fallback.
  DWORD ReadDword(const char* name, DWORD fallback) const {
    DWORD value = 0, size = 4, type = 0;
    if (!key_ || RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
      return fallback;
    return value;
  }
  bool Delete(const char* name) {
    const LONG rc = key_ ? RegDeleteValueA(key_, name) : ERROR_INVALID_HANDLE;
    // A value that was not there counts as deleted; a null key does not.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
  }

 private:
  HKEY key_ = nullptr;
  LONG rc_ = ERROR_SUCCESS;
};


void BroadcastChange(const char16_t* section) {
  DWORD_PTR result = 0;
  // A window that hangs is passed over and others get at most 1000 ms each, so one stuck program
  // does not hold up the install. The outcome is not reported.
  SendMessageTimeoutW(HWND_BROADCAST, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>(section), SMTO_ABORTIFHUNG, 1000,
                      &result);
}

std::string DpuPortsKey() { return std::string(kMonitorsKey) + kDpuMonitor + "\\Ports"; }

// Runs the spooler's usual pair of calls: the first asks for the size, the second fills the
// buffer. An empty result covers both a failure and nothing to fetch.
std::vector<BYTE> Fetch(auto call) {
  DWORD needed = 0;
  call(nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  if (!needed || !call(buffer.data(), needed, &needed)) buffer.clear();
  return buffer;
}

// Every local printer's name and port.
bool LocalPrinters(std::vector<std::pair<std::string, std::string>>* printers) {
  DWORD needed = 0, count = 0;
  EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  if (needed == 0) return true;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return false;
  // The names in these records point into the buffer, so they are copied into strings before it is
  // released.
  const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    printers->emplace_back(info[i].pPrinterName ? info[i].pPrinterName : "", info[i].pPortName ? info[i].pPortName : "");
  return true;
}

// Reads the printer's whole level 2 record, changes the port and writes it back, which leaves the
// other settings as they were.
bool MovePrinter(const std::string& printer, const std::string& port) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  std::vector<char> name(printer.begin(), printer.end());
  name.push_back('\0');
  if (!OpenPrinterA(name.data(), &h, &defaults)) return false;
  std::vector<BYTE> info = Fetch([&](LPBYTE b, DWORD n, LPDWORD nd) { return GetPrinterA(h, 2, b, n, nd); });
  bool ok = !info.empty();
  if (ok) {
    // Has to live until SetPrinterA returns, since the record holds just a pointer to it.
    std::vector<char> portName(port.begin(), port.end());
    portName.push_back('\0');
    auto* p2 = reinterpret_cast<PRINTER_INFO_2A*>(info.data());
    p2->pPortName = portName.data();
    // A null descriptor tells the spooler to leave the printer's permissions alone.
    p2->pSecurityDescriptor = nullptr;
    ok = SetPrinterA(h, 2, info.data(), 0) != FALSE;
  }
  ClosePrinter(h);
  return ok;
}

}  // namespace

// Version 2 keeps whichever name is given in hostName and leaves ipAddress at its default. Version
// 1 fills one of the two: a host name, or the address when there is no host name.
TcpIpPortSettings LprTcpIpPort(const std::string& hostName, const std::string& ipAddress, bool version2) {
  TcpIpPortSettings s;
  s.version = version2 ? 2 : 1;
  if (version2) {
    s.hostName = hostName.empty() ? ipAddress : hostName;
  } else {
    s.hostName = hostName;
    s.ipAddress = hostName.empty() ? ipAddress : std::string();
  }
  return s;
}

bool WriteTcpIpPort(const std::string& portName, const TcpIpPortSettings& s, REGSAM view) {
  if (portName.empty()) return false;
  Key key(std::string(kMonitorsKey) + kTcpIpMonitor + "\\Ports\\" + portName, view, true);
  if (!key) return false;
  bool ok = key.Dword("Protocol", s.protocol) && key.String("HWAddress", s.hwAddress) &&
            key.Dword("PortNumber", s.portNumber) && key.Secret("SNMP Community", s.snmpCommunity) &&
            key.Dword("SNMP Enabled", s.snmpEnabled) && key.Dword("SNMP Index", s.snmpIndex) &&
            key.String("Queue", s.queue) && key.Dword("Double Spool", s.doubleSpool) &&
            key.Dword("Version", s.version);
  // Both branches write the same two values; they differ in the order alone.
  if (s.version >= 2)
    ok = ok && key.String("IPAddress", s.ipAddress) && key.String("HostName", s.hostName);
  else
    ok = ok && key.String("HostName", s.hostName) && key.String("IPAddress", s.ipAddress);
  return ok;
}

// Asks the running TCP/IP monitor to add the port instead of writing its keys. On failure the
// reason is left as the thread's last error.
bool AddTcpIpPortByMonitor(const std::string& portName, const TcpIpPortSettings& s) {
  PORT_DATA_1 data{};
  auto put = [](auto& field, const std::string& text) {
    const std::u16string wide = qvplat::FromAnsi(text);
    // A text as long as the field is refused too, because the last place is needed for the NUL
    // that the zeroed record provides.
    if (wide.size() >= std::size(field)) return false;
    std::copy(wide.begin(), wide.end(), field);
    return true;
  };
  const std::string& host = s.hostName.empty() ? s.ipAddress : s.hostName;
  if (portName.empty() || !put(data.sztPortName, portName) || !put(data.sztHostAddress, host) ||
      !put(data.sztSNMPCommunity, s.snmpCommunity) || !put(data.sztQueue, s.queue)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  data.dwVersion = s.version;
  data.dwProtocol = s.protocol;
  data.cbSize = sizeof data;
  data.dwDoubleSpool = s.doubleSpool;
  data.dwPortNumber = s.portNumber;
  data.dwSNMPEnabled = s.snmpEnabled;
  data.dwSNMPDevIndex = s.snmpIndex;
  HANDLE xcv = nullptr;
  PRINTER_DEFAULTSA admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  char monitor[] = ",XcvMonitor Standard TCP/IP Port";
  if (!OpenPrinterA(monitor, &xcv, &admin)) return false;
  // Starts as a general failure, so a status the monitor does not fill in is not taken for
  // success.
  DWORD needed = 0, status = ERROR_GEN_FAILURE;
  const BOOL sent = XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(&data), sizeof data, nullptr, 0, &needed, &status);
  // Two sources of failure: the call may not reach the monitor, or the monitor may refuse and say
  // so in status. The error is picked up before ClosePrinter and the wipe, which could change it,
  // and set again after them.
  const DWORD error = sent ? status : GetLastError();
  ClosePrinter(xcv);
  // The record holds the SNMP community in readable form.
  SecureZeroMemory(&data, sizeof data);
  SetLastError(error);
  return error == ERROR_SUCCESS;
}

bool WriteLprPort(const std::string& portName, const LprPortSettings& s, REGSAM view) {
  if (portName.empty()) return false;
  const std::string path = std::string(kMonitorsKey) + kLprMonitor + "\\Ports\\" + portName;
  Key key(path, view, true);
  if (!key || !key.Dword("EnableBannerPage", s.enableBannerPage) ||
      !key.Dword("HpUxCompatibility", s.hpUxCompatibility) ||
      !key.Dword("OldSunCompatibility", s.oldSunCompatibility) || !key.String("Printer Name", s.printerName) ||
      !key.String("Server Name", s.serverName))
    return false;
  // The timeouts live in a subkey of their own, which is made after the port's values have all
  // been written.
  Key timeouts(path + "\\Timeouts", view, true);
  return timeouts && timeouts.Dword("CommandTimeout", s.commandTimeout) &&
         timeouts.Dword("DataTimeout", s.dataTimeout);
}

bool WriteLocalPortNt(const std::string& portName, REGSAM view) {
  if (portName.empty()) return false;
  Key key(kLocalPortsKey, view, true);
  // The port's name is the value's name and its data stays empty. A key that could not be opened
  // makes String answer false.
  return key.String(portName.c_str(), "");
}

bool WriteLocalPort9x(const std::string& portName) {
  if (portName.empty() || !WriteProfileStringA("Ports", portName.c_str(), "")) return false;
  // Sent after the entry is written, so that programs reading the section on this message find the
  // new port.
  BroadcastChange(u"Ports");
  return true;
}

bool PortExists(const std::string& portName) {
  DWORD needed = 0, count = 0;
  EnumPortsA(nullptr, 2, nullptr, 0, &needed, &count);
  // No answer and no ports look the same here: both give false.
  if (!needed) return false;
  std::vector<BYTE> buffer(needed);
  if (!EnumPortsA(nullptr, 2, buffer.data(), needed, &needed, &count)) return false;
  const auto* ports = reinterpret_cast<const PORT_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    const std::string name = ports[i].pPortName ? ports[i].pPortName : "";
    // Ports with an empty or blank name are passed over, so a blank portName does not match one.
    if (name.find_first_not_of(' ') == std::string::npos) continue;
    if (SameText(name, portName)) return true;
  }
  return false;
}

// Accepts exactly \\server\share: "\\a\b", five characters, is the shortest that passes. An empty
// server, an empty share or a further backslash is refused.
bool IsSharePath(const std::string& name) {
  if (name.size() < 5 || name[0] != '\\' || name[1] != '\\') return false;
  if (name.find_first_of("=|[;+:*],<>/?") != std::string::npos) return false;
  const size_t server = name.find('\\', 2);
  if (server == std::string::npos || server == 2 || server + 1 >= name.size()) return false;
  return name.find('\\', server + 1) == std::string::npos;
}

// ---- DPU --------------------------------------------------------------------------------------
bool AddDpuPort9x(const std::string& portName, const std::string& address, DWORD protocol) {
  // The new port's data reaches the monitor through values of this key, since AddPortA itself
  // takes just the monitor's name. The port is added once all three values are written.
  Key handOver(" ", 0, true);
  bool ok = handOver.String("PortName", portName) && handOver.String("IPAddress", address) &&
            handOver.Dword("Protocol", protocol);
  std::vector<char> monitor(kDpuMonitor, kDpuMonitor + sizeof kDpuMonitor);
  if (ok) AddPortA(nullptr, nullptr, monitor.data());  // its result is the monitor's, read from the keys
  // Every hand-over value goes, whatever an earlier delete answered.
  const bool name = handOver.Delete("PortName");
  const bool addressGone = handOver.Delete("IPAddress");
  const bool protocolGone = handOver.Delete("Protocol");
  // Each delete above has its own variable; chained with && they would stop at the first failure
  // and leave values behind.
  ok = name && addressGone && protocolGone && ok;
  return ok;
}

bool DpuMonitorListed() {
  DWORD needed = 0, count = 0;
  EnumMonitorsA(nullptr, 1, nullptr, 0, &needed, &count);
  // The name comparison below is exact, unlike the SameText used for ports.
  std::vector<BYTE> buffer(needed);
  if (!needed || !EnumMonitorsA(nullptr, 1, buffer.data(), needed, &needed, &count)) return false;
  const auto* monitors = reinterpret_cast<const MONITOR_INFO_1A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (monitors[i].pName && std::strcmp(monitors[i].pName, kDpuMonitor) == 0) return true;
  return false;
}

// Both keys are created when missing and left alone when present; the handles close on return.
bool EnsureDpuMonitorKeys() {
  Key ports(DpuPortsKey(), 0, true);
  Key config(std::string(kMonitorsKey) + kDpuMonitor + "\\Config", 0, true);
  return ports && config;
}

bool ReadDpuPorts(std::vector<DpuPort>* ports) {
  ports->clear();
  Key key(DpuPortsKey(), 0, false);
  // Without the key there are no ports, which is a success with an empty list.
  if (!key) return true;
  for (DWORD index = 0;; ++index) {
    char name[MAX_PATH] = {}, data[MAX_PATH] = {};
    // Set anew in each round, because the call overwrites both sizes with the lengths it returned.
    DWORD nameSize = sizeof name - 1, dataSize = sizeof data - 1, type = 0;
    const LONG rc = RegEnumValueA(key.get(), index, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data),
                                  &dataSize);
    if (rc == ERROR_NO_MORE_ITEMS) return true;
    if (rc != ERROR_SUCCESS) return false;
    DpuPort port;
    port.name = name;
    port.address = type == REG_SZ ? data : "";
    // A port's further settings are in a subkey of its name. When that is missing the reads give
    // the defaults: protocol 1, no queue and port 9100.
    Key sub(DpuPortsKey() + "\\" + port.name, 0, false);
    port.protocol = sub.ReadDword("Protocol", 1);
    port.queue = sub.ReadString("PrtQName", "");
    port.serverPort = sub.ReadDword("SvrPort", 9100);
    ports->push_back(port);
  }
}

// The files have to be in the system folder before AddMonitorA, which makes the spooler load the
// library. With copyOnly the registration is skipped, for a monitor that is already listed.
bool InstallDpuMonitor(const std::string& mediaFolder, int environmentKind, bool copyOnly, Expander expander) {
  char system[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryA(system, sizeof system);
  if (n == 0 || n >= sizeof system || mediaFolder.empty()) return false;
  if (DecompressToFolder(mediaFolder, system, kDpuMonitorFile, expander).empty() ||
      DecompressToFolder(mediaFolder, system, kDpuMonitorHelp, expander).empty())
    return false;
  if (copyOnly) return true;
  // The size of the constant includes its NUL, so the writable copy is a complete text.
  std::vector<char> name(kDpuMonitor, kDpuMonitor + sizeof kDpuMonitor);
  std::string env = environmentKind == kEnv9x ? "Windows 4.0" : "Windows NT x86";
  std::vector<char> environment(env.begin(), env.end());
  environment.push_back('\0');
  std::vector<char> dll(kDpuMonitorFile, kDpuMonitorFile + sizeof kDpuMonitorFile);
  MONITOR_INFO_2A info{name.data(), environment.data(), dll.data()};
  return AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)) != FALSE;
}

bool RemoveDpuMonitor() {
  std::vector<char> name(kDpuMonitor, kDpuMonitor + sizeof kDpuMonitor);
  char env[] = "Windows 4.0";
  // A monitor the spooler keeps (it holds the module) keeps its files: its
  // ports would print nowhere after the next start without them.
  if (!DeleteMonitorA(nullptr, env, name.data())) return false;
  char system[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryA(system, sizeof system);
  if (n == 0 || n >= sizeof system) return false;
  // Both files go, whatever the first one's answer.
  const bool library = DeleteFileIfExists(std::string(system) + "\\" + kDpuMonitorFile);
  return DeleteFileIfExists(std::string(system) + "\\" + kDpuMonitorHelp) && library;
}

// Records the DPU ports and parks the printers using them on "LPT1:", so that the monitor can be
// removed. Other printers are not touched. Without any DPU port there is nothing to move and the
// call succeeds.
bool DpuPortKeeper::Store() {
  ports_.clear();
  printers_.clear();
  if (!ReadDpuPorts(&ports_)) return false;
  if (ports_.empty()) return true;
  std::vector<std::pair<std::string, std::string>> printers;
  if (!LocalPrinters(&printers)) return false;
  for (auto& [printer, port] : printers) {
    bool onDpu = false;
    for (const DpuPort& p : ports_) onDpu = onDpu || SameText(p.name, port);
    if (!onDpu) continue;
    if (!MovePrinter(printer, "LPT1:")) return false;
    // Noted after the move has worked, so the list holds exactly the printers Restore has to bring
    // back, even when a later one fails.
    printers_.push_back({printer, port});
  }
  return true;
}

bool DpuPortKeeper::Restore() {
  bool ok = true;
  // Ports come before printers, as a printer can be set just to a port that exists. The call
  // stands to the left of && ok so that it still runs after an earlier failure.
  for (const DpuPort& p : ports_) ok = AddDpuPort9x(p.name, p.address, p.protocol) && ok;
  ports_.clear();
  // Every printer goes back, whatever else failed: none stays on "LPT1:".
  for (const Moved& m : printers_) ok = MovePrinter(m.printer, m.port) && ok;
  // Both lists are emptied, so a second Restore changes nothing.
  printers_.clear();
  return ok;
}

// Four outcomes: a missing monitor is installed, an equal or newer one is kept, an older one is
// replaced, and a version that cannot be read on either side is a failure without any change.
bool EnsureDpuMonitor(const std::string& mediaFolder, int environmentKind, const ServiceTimings& timings) {
  const Expander expander = environmentKind == kEnv9x ? Expander::kLz32 : Expander::kExpandTool;
  if (!DpuMonitorListed()) return InstallDpuMonitor(mediaFolder, environmentKind, false, expander);
  char system[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryA(system, sizeof system);
  if (n == 0 || n >= sizeof system) return false;
  const std::string installed = GetFileVersionText(std::string(system) + "\\" + kDpuMonitorFile, expander);
  const std::string media = GetFileVersionText(mediaFolder + "\\" + kDpuMonitorFile, expander);
  if (installed.empty() || media.empty()) return false;
  if (CompareVersionText(installed, media) >= 0) return true;
  // On NT 4 the registration stays and just the files are exchanged, with the spooler stopped so
  // that it does not hold the library.
  if (environmentKind == kEnvNt4)
    return WithSpoolerStopped(timings, [&] { return InstallDpuMonitor(mediaFolder, environmentKind, true, expander); });
  DpuPortKeeper keeper;
  if (!keeper.Store()) {
    // Store may have moved some printers before it failed, and these have to go back.
    keeper.Restore();
    return false;
  }
  // The install runs only if the removal worked; otherwise the old monitor stays registered and
  // its ports are restored.
  const bool replaced = RemoveDpuMonitor() && InstallDpuMonitor(mediaFolder, environmentKind, false, expander);
  // The printers go back to their ports even when the upgrade failed.
  const bool restored = keeper.Restore();
  return replaced && restored;
}

}  // namespace qvinst
