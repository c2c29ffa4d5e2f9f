// The spooler's port monitors and ports by kind, a network port's settings,
// the ports made without the monitors' dialogs, and the maker's DPU port
// monitor installed, upgraded and removed with its printers kept. The port
// blocks are the driver install's (qvinst), written while the spooler is
// stopped: it reads a monitor's ports only when it starts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvinst/Ports.h"
#include "qvinst/Services.h"
#include "win/wincrypt.h"
#include "windows.h"

using qvez::Text;

namespace {

// These names are compared with what the spooler reports and also form registry paths, so they
// must match the monitors' registered names to the letter. The queries below sort monitors and
// ports by them; the port makers write under the same names, and AddPrinterPortAutomatic picks the
// maker by name and then asks the spooler whether the port exists.
constexpr char kLocalPort[] = "Local Port";
constexpr char kLocalMonitor[] = "Local Monitor";
constexpr char kDirectPort[] = "KZ PrintDirect Port";
constexpr char kDpuPort[] = "QV TCP/IP DPU Port";
constexpr char kLprPort[] = "LPR Port";
constexpr char kTcpIpPort[] = "Standard TCP/IP Port";
// Ends in a backslash because a monitor's name is appended directly to it, followed by "\\Ports"
// for that monitor's port settings.
constexpr char kMonitors[] = "System\\CurrentControlSet\\Control\\Print\\Monitors\\";
constexpr char kHandOver[] = "SOFTWARE\\Quorvel\\Printer Installer\\Port Settings";
constexpr char kNoPorts[] = "No ports can be found.  Add port in the next screen.";

// Two pairs of parallel lists: kinds[i] belongs to monitors[i], and descriptions[i] to ports[i].
// Each pair must be cleared and filled together.
struct Lists {
  KZEzStringList monitors;
  KZEzUIntArray kinds;
  KZEzStringList ports, descriptions;
};
// One instance serves the whole program, and the list getters hand out pointers into it. A
// caller's list is therefore overwritten by the next call of the same getter, even on another
// CKZEzInst.
Lists& PortLists() {
  static Lists lists;
  return lists;
}

// StoreDPUPortInfo and RestoreDPUPortInfo must reach the same keeper, since what the first saves
// is what the second puts back.
qvinst::DpuPortKeeper& Keeper() {
  static qvinst::DpuPortKeeper keeper;
  return keeper;
}

// Returns the raw level 2 block, with PORT_INFO_2A records at its start and their texts further
// on. The records point into the buffer, so it must outlive every use of them. On failure the
// buffer is empty and *count is 0, so callers can loop without a separate check.
std::vector<BYTE> EnumPorts2(DWORD* count) {
  DWORD needed = 0;
  *count = 0;
  // This call is expected to fail: with no buffer it only reports the size needed. If the port
  // list grows before the second call, that one fails and the result is empty.
  EnumPortsA(nullptr, 2, nullptr, 0, &needed, count);
  std::vector<BYTE> buffer(needed);
  if (!needed || !EnumPortsA(nullptr, 2, buffer.data(), needed, &needed, count)) buffer.clear(), *count = 0;
  return buffer;
}

// Copies the names out of the spooler's block, so unlike EnumPorts2 the result does not depend on
// a buffer. Failure gives an empty list, the same as no monitors at all.
std::vector<std::string> Monitors() {
  DWORD needed = 0, count = 0;
  EnumMonitorsA(nullptr, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  std::vector<std::string> names;
  if (!needed || !EnumMonitorsA(nullptr, 1, buffer.data(), needed, &needed, &count)) return names;
  const auto* m = reinterpret_cast<const MONITOR_INFO_1A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) names.emplace_back(m[i].pName ? m[i].pName : "");
  return names;
}

// A null first text never matches, which lets callers pass a port's description or monitor name
// without testing it. The second must not be null.
bool Is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

bool Blank(const char* name) { return !name || std::string(name).find_first_not_of(" \t") == std::string::npos; }

std::string PoJoin(const std::string& folder, const std::string& name) {
  char joined[MAX_PATH];
  return KZEz_PathCat(folder.c_str(), name.c_str(), joined) ? joined : "";
}

// One byte is held back and the buffer zeroed first, so the text ends in a zero even when the
// registry value was stored without one. A value of another type returns false but may already
// have left its bytes in out.
bool ReadString(HKEY key, const char* name, char* out, DWORD size) {
  DWORD type = 0, got = size - 1;
  std::memset(out, 0, size);
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &got) == ERROR_SUCCESS &&
         type == REG_SZ;
}

// *out is touched only on success, so a caller can set its default first and ignore the result, as
// GetTcpipInfo_95 does.
bool ReadDword(HKEY key, const char* name, int32_t* out) {
  DWORD type = 0, size = 4, value = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return false;
  *out = static_cast<int32_t>(value);
  return true;
}

// The standard monitor's SNMP community: protected with the machine's key
// (as the driver install writes it), else a text of older ports.
bool ReadCommunity(HKEY key, char* out, DWORD size) {
  DWORD type = 0, got = 0;
  // Asks for type and size only, because the type decides how the value is read and the sealed
  // form has no fixed length.
  if (RegQueryValueExA(key, "SNMP Community", nullptr, &type, nullptr, &got) != ERROR_SUCCESS) return false;
  if (type == REG_SZ) return ReadString(key, "SNMP Community", out, size);
  if (type != REG_BINARY || got == 0) return false;
  std::vector<BYTE> sealed(got);
  if (RegQueryValueExA(key, "SNMP Community", nullptr, &type, sealed.data(), &got) != ERROR_SUCCESS) return false;
  DATA_BLOB in{got, sealed.data()}, plain{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &plain)) return false;
  // The unsealed bytes are UTF-16, so cbData / 2 is the number of characters. One byte of out is
  // kept back because the conversion adds no ending zero when given an explicit length.
  const int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(plain.pbData),
                                    static_cast<int>(plain.cbData / 2), out, static_cast<int>(size - 1), nullptr,
                                    nullptr);
  // The clear text is wiped before its memory is released; the block was allocated by
  // CryptUnprotectData and has to go back through LocalFree.
  SecureZeroMemory(plain.pbData, plain.cbData);
  LocalFree(plain.pbData);
  if (n < 0) return false;
  out[n] = '\0';
  return true;
}

bool IsNtVista() {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  return GetVersionExA(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion >= 6;
}

}  // namespace

// ---- Monitors and ports ------------------------------------------------------------------------

void CKZEzInst::GetPortMonitorList(int mask, KZEzStringList** names, KZEzUIntArray** kinds) const {
  Lists& l = PortLists();
  l.monitors.clear();
  l.kinds.clear();
  *names = &l.monitors;
  *kinds = &l.kinds;
  for (const std::string& m : Monitors()) {
    // The bit is what mask selects by, the kind is what the caller receives. Monitors not named
    // here share kind 3 with the DPU monitor but have bit 16 of their own, so a mask of 4 returns
    // the DPU monitor alone. A mask of 0 lets everything through.
    unsigned kind = 3, bit = 16;
    if (m == kLocalPort) kind = 0, bit = 1;
    else if (m == kDirectPort) kind = 1, bit = 2;
    else if (m == kDpuPort) kind = 3, bit = 4;
    else if (m == kLprPort || m == kTcpIpPort) kind = 2, bit = 8;
    if (mask != 0 && !(static_cast<unsigned>(mask) & bit)) continue;
    l.monitors.push_back(m);
    l.kinds.push_back(kind);
  }
}

int CKZEzInst::IsExistPortMonitor(const char* monitor) const {
  for (const std::string& m : Monitors())
    if (m == Text(monitor)) return 1;
  return 0;
}

int CKZEzInst::AddPrinterPort(HWND owner, const char* monitor) const {
  AddPortA(nullptr, owner, const_cast<char*>(monitor));
  return 1;
}

// LPR ports are recognised by a subkey of their name under the LPR monitor's registry key, not by
// their description. The comparison is case-sensitive, and a missing key simply means no.
int CKZEzInst::IsLPRPort(const char* port) const {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kMonitors) + kLprPort + "\\Ports").c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return 0;
  int found = 0;
  for (DWORD i = 0; !found; ++i) {
    char name[512] = {};
    DWORD length = sizeof name;
    // Ends the loop on any error, which includes the normal end of the subkeys.
    if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    found = std::strcmp(name, Text(port).c_str()) == 0;
  }
  RegCloseKey(key);
  return found;
}

// Ports are first sorted into five groups and then added group by group, so the result is ordered
// by group and, inside a group, by name. The mask uses the bits of GetPortMonitorList for the four
// known groups; ports of other monitors appear only when the mask is 0.
void CKZEzInst::GetPortList(int mask, KZEzStringList** names, KZEzStringList** descriptions) const {
  Lists& l = PortLists();
  l.ports.clear();
  l.descriptions.clear();
  *names = &l.ports;
  *descriptions = &l.descriptions;
  DWORD count = 0;
  const std::vector<BYTE> buffer = EnumPorts2(&count);
  const auto* ports = reinterpret_cast<const PORT_INFO_2A*>(buffer.data());
  using Group = std::vector<std::pair<std::string, std::string>>;
  Group direct, dpu, other, local, network;
  for (DWORD i = 0; i < count; ++i) {
    const PORT_INFO_2A& p = ports[i];
    if (Blank(p.pPortName)) continue;
    Group* group = &other;
    // The order of the tests matters: the first match decides the group. The LPR test comes last
    // because it opens the registry for each port it is asked about.
    if (Is(p.pDescription, kDirectPort)) group = &direct;
    else if (Is(p.pDescription, kDpuPort)) group = &dpu;
    else if (Is(p.pDescription, kTcpIpPort)) group = &network;
    else if (Is(p.pMonitorName, kLocalPort) || Is(p.pMonitorName, kLocalMonitor)) group = &local;
    else if (IsLPRPort(p.pPortName)) group = &network;
    // Before the first greater name: equal names keep their order.
    auto at = std::upper_bound(group->begin(), group->end(), std::string(p.pPortName),
                               [](const std::string& a, const auto& b) { return std::strcmp(a.c_str(), b.first.c_str()) < 0; });
    // Inserting at the found place keeps the group sorted at every step. The order is by bytes, so
    // "IP_10" comes before "IP_9" and capitals before small letters.
    group->insert(at, {p.pPortName, p.pDescription ? p.pDescription : ""});
  }
  auto add = [&](const Group& g, unsigned bit) {
    if (mask != 0 && !(static_cast<unsigned>(mask) & bit)) return;
    for (const auto& [name, description] : g) {
      l.ports.push_back(name);
      l.descriptions.push_back(description);
    }
  };
  add(direct, 2);
  add(dpu, 4);
  if (mask == 0) add(other, 0);
  add(local, 1);
  add(network, 8);
}

// Ignores case, unlike GetPortMonitorUsedPort, so a port written "lpt1:" is found as "LPT1:".
int CKZEzInst::IsExistPort(const char* port) const {
  DWORD count = 0;
  const std::vector<BYTE> buffer = EnumPorts2(&count);
  const auto* ports = reinterpret_cast<const PORT_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (!Blank(ports[i].pPortName) && lstrcmpiA(ports[i].pPortName, Text(port).c_str()) == 0) return 1;
  return 0;
}

// Writes the owning monitor's name, or an empty text when the port is unknown or its monitor is
// not one of those handled here. The first port with exactly this name decides, and the search
// ends there.
void CKZEzInst::GetPortMonitorUsedPort(const char* port, char* monitor) const {
  monitor[0] = '\0';
  DWORD count = 0;
  const std::vector<BYTE> buffer = EnumPorts2(&count);
  const auto* ports = reinterpret_cast<const PORT_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    const PORT_INFO_2A& p = ports[i];
    if (!Is(p.pPortName, Text(port).c_str())) continue;
    const char* owner = nullptr;
    if (KZEz_IsNtKind(osKind_)) {
      // NT 4.0 names the local monitor "Local Monitor", the later kinds "Local Port".
      if (Is(p.pMonitorName, kLocalMonitor) || Is(p.pMonitorName, kLocalPort)) owner = kLocalPort;
      else if (IsLPRPort(port)) owner = kLprPort;
      else if (Is(p.pDescription, kDirectPort)) owner = kDirectPort;
      else if (Is(p.pDescription, kDpuPort)) owner = kDpuPort;
      else if (Is(p.pDescription, kTcpIpPort)) owner = kTcpIpPort;
    } else {
      if (Is(p.pDescription, kDpuPort) || Is(p.pDescription, kDirectPort)) owner = p.pDescription;
      else if (Is(p.pMonitorName, kLocalPort)) owner = kLocalPort;
    }
    if (owner) std::strcpy(monitor, owner);
    return;
  }
}

// Drops the drive and the extension: "C:\\out\\job.prn" gives folder "\\out" and name "job". A
// file directly under the root gives an empty folder, and a name without a dot stays whole. Both
// buffers need MAX_PATH bytes.
void CKZEzInst::SplitPortName(const char* path, char* folder, char* name) {
  const std::string p = Text(path);
  size_t start = p.size() >= 2 && p[1] == ':' ? 2 : 0;
  const size_t slash = p.find_last_of("\\/");
  std::string dir = slash == std::string::npos || slash < start ? std::string() : p.substr(start, slash - start + 1);
  if (!dir.empty()) dir.pop_back();
  std::string file = slash == std::string::npos ? p.substr(start) : p.substr(slash + 1);
  // Cuts at the last dot only, so "a.b.txt" becomes "a.b". Without a dot rfind returns npos and
  // nothing is cut.
  file = file.substr(0, file.rfind('.'));
  std::snprintf(folder, MAX_PATH, "%s", dir.c_str());
  std::snprintf(name, MAX_PATH, "%s", file.c_str());
}

// ---- A network port's settings ------------------------------------------------------------------

int CKZEzInst::GetTcpipInfo(const char* port, _KZEZ_TCPIP_INFO* info, bool dpu) const {
  if (dpu || KZEz_Is9xKind(osKind_)) return GetTcpipInfo_95(port, info);
  return osKind_ == kKzEzOsNt5 ? GetTcpipInfo_2000(port, info) : 0;
}

// The address is a value named after the port in the Ports key itself, while the other settings
// sit in a subkey of the same name. AddPrinterDPUPort_NT writes this layout. Without the address
// value the port counts as missing; without the subkey it is still found, with default settings.
int CKZEzInst::GetTcpipInfo_95(const char* port, _KZEZ_TCPIP_INFO* info) const {
  HKEY ports = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kMonitors) + kDpuPort + "\\Ports").c_str(), 0, KEY_READ,
                    &ports) != ERROR_SUCCESS)
    return 0;
  const bool found = ReadString(ports, port, info->IPAddress, sizeof info->IPAddress);
  HKEY sub = nullptr;
  const bool hasSub = found && RegOpenKeyExA(ports, port, 0, KEY_READ, &sub) == ERROR_SUCCESS;
  RegCloseKey(ports);
  if (!found) return 0;
  // Defaults go in before the subkey is read, because ReadDword leaves its target alone when a
  // value is absent.
  info->Protocol = qvez::kDpuDefaultProtocol;
  info->Queue[0] = '\0';
  info->PortNumber = qvez::kDpuDefaultPort;
  if (hasSub) {
    ReadDword(sub, "Protocol", &info->Protocol);
    ReadString(sub, "PrtQName", info->Queue, sizeof info->Queue);
    ReadDword(sub, "SvrPort", &info->PortNumber);
    RegCloseKey(sub);
  }
  return 1;
}

// Needs an address or a host name; a key with neither counts as no port. Each further setting that
// cannot be read gets its own default, so a return of 1 means info is filled throughout.
int CKZEzInst::GetTcpipInfo_2000(const char* port, _KZEZ_TCPIP_INFO* info) const {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kMonitors) + kTcpIpPort + "\\Ports\\" + Text(port)).c_str(), 0,
                    KEY_READ, &key) != ERROR_SUCCESS)
    return 0;
  ReadString(key, "IPAddress", info->IPAddress, sizeof info->IPAddress);
  ReadString(key, "HostName", info->HostName, sizeof info->HostName);
  if (!info->IPAddress[0] && !info->HostName[0]) {
    RegCloseKey(key);
    return 0;
  }
  auto dword = [&](const char* name, int32_t* out, int32_t fallback) {
    if (!ReadDword(key, name, out)) *out = fallback;
  };
  dword("Protocol", &info->Protocol, qvez::kStdDefaultProtocol);
  dword("PortNumber", &info->PortNumber, qvez::kStdDefaultPort);
  if (!ReadString(key, "Queue", info->Queue, sizeof info->Queue)) std::strcpy(info->Queue, qvez::kStdDefaultQueue);
  dword("Double Spool", &info->DoubleSpool, qvez::kStdDefaultDoubleSpool);
  dword("SNMP Enabled", &info->SnmpEnabled, qvez::kStdDefaultSnmpEnabled);
  if (!ReadCommunity(key, info->SnmpCommunity, sizeof info->SnmpCommunity))
    std::strcpy(info->SnmpCommunity, qvez::kStdDefaultCommunity);
  dword("SNMP Index", &info->SnmpIndex, qvez::kStdDefaultSnmpIndex);
  // ReadString can leave bytes of a wrongly typed value behind, so the field is emptied here when
  // it reports failure.
  if (!ReadString(key, "HWAddress", info->HWAddress, sizeof info->HWAddress)) info->HWAddress[0] = '\0';
  RegCloseKey(key);
  return 1;
}

// ---- Making ports ---------------------------------------------------------------------------------

int CKZEzInst::WritePortKeys(const std::function<bool()>& write) {
  // The spooler reads a monitor's ports only when it starts; it is started
  // again whatever the writing did.
  if (!qvinst::WithSpoolerStopped(qvez::SpoolerTimings(), write)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

// A 9x maker called on another OS kind does nothing and still returns 1, as the other makers do
// when their kind is not running. A result of 1 is therefore no proof that a port was made.
int CKZEzInst::AddPrinterLocalPort_95(const char* port) {
  if (!KZEz_Is9xKind(osKind_)) return 1;
  if (!qvinst::WriteLocalPort9x(Text(port))) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

int CKZEzInst::AddPrinterLocalPort_NT(const char* port) {
  if (!KZEz_IsNtKind(osKind_)) return 1;
  return WritePortKeys([&] { return qvinst::WriteLocalPortNt(Text(port)); });
}

// The port name carries both settings, split at the first colon: "srv:lp" gives server "srv" and
// printer "lp". Without a colon the whole name is the server and the printer stays empty.
int CKZEzInst::AddPrinterLPRPort_NT(const char* port) {
  if (!KZEz_IsNtKind(osKind_)) return 1;
  const std::string name = Text(port);
  qvinst::LprPortSettings s;
  const size_t colon = name.find(':');
  s.serverName = name.substr(0, colon);
  s.printerName = colon == std::string::npos ? std::string() : name.substr(colon + 1);
  return WritePortKeys([&] { return qvinst::WriteLprPort(name, s); });
}

int CKZEzInst::AddPrinterTCPIPPort_2000(const char* port, const _KZEZ_TCPIP_INFO* info) {
  if (osKind_ != kKzEzOsNt5) return 1;
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExA(&v)) return 0;
  qvinst::TcpIpPortSettings s;
  s.ipAddress = info->IPAddress;
  s.hostName = info->HostName;
  s.protocol = static_cast<DWORD>(info->Protocol);
  s.portNumber = static_cast<DWORD>(info->PortNumber);
  s.queue = info->Queue;
  s.doubleSpool = static_cast<DWORD>(info->DoubleSpool);
  s.snmpEnabled = static_cast<DWORD>(info->SnmpEnabled);
  s.snmpCommunity = info->SnmpCommunity;
  s.snmpIndex = static_cast<DWORD>(info->SnmpIndex);
  s.hwAddress = info->HWAddress;
  // The version stored with the port depends on the running system: 2 from major version 6 on, 1
  // before it.
  s.version = IsNtVista() ? 2 : 1;
  return WritePortKeys([&] { return qvinst::WriteTcpIpPort(Text(port), s); });
}

int CKZEzInst::AddPrinterDPUPort_NT(const char* port, const _KZEZ_TCPIP_INFO* info) {
  if (!KZEz_IsNtKind(osKind_)) return 1;
  const std::string ports = std::string(kMonitors) + kDpuPort + "\\Ports";
  const std::string sub = ports + "\\" + Text(port);
  return WritePortKeys([&] {
    // The writes run in order and stop at the first failure, which makes the whole call fail. The
    // address goes into the Ports key and the rest into the port's subkey. Protocol 1 is not
    // written.
    return KZEz_SetRegString(HKEY_LOCAL_MACHINE, ports.c_str(), port, info->IPAddress) &&
           (info->Protocol == 1 ||
            KZEz_SetRegDword(HKEY_LOCAL_MACHINE, sub.c_str(), "Protocol", static_cast<unsigned long>(info->Protocol))) &&
           KZEz_SetRegString(HKEY_LOCAL_MACHINE, sub.c_str(), "PrtQName", info->Queue) &&
           KZEz_SetRegDword(HKEY_LOCAL_MACHINE, sub.c_str(), "SvrPort", static_cast<unsigned long>(info->PortNumber));
  });
}

// The settings are placed in a registry key first, then the DPU monitor is asked for a port, and
// the values are removed again. AddPortA must come between the two steps while the values are
// still there. Protocol 1, an empty queue and port 9100 are left out.
int CKZEzInst::AddPrinterDPUPort_95(const char* port, const _KZEZ_TCPIP_INFO* info) {
  if (!KZEz_Is9xKind(osKind_)) return 1;
  bool ok = KZEz_SetRegString(HKEY_LOCAL_MACHINE, kHandOver, "PortName", port) &&
            KZEz_SetRegString(HKEY_LOCAL_MACHINE, kHandOver, "IPAddress", info->IPAddress) &&
            (info->Protocol == 1 ||
             KZEz_SetRegDword(HKEY_LOCAL_MACHINE, kHandOver, "Protocol", static_cast<unsigned long>(info->Protocol))) &&
            (!info->Queue[0] || KZEz_SetRegString(HKEY_LOCAL_MACHINE, kHandOver, "LPRQueue", info->Queue)) &&
            (info->PortNumber == 9100 ||
             KZEz_SetRegDword(HKEY_LOCAL_MACHINE, kHandOver, "RawPort", static_cast<unsigned long>(info->PortNumber)));
  // The result of this call is not looked at; AddPrinterPortAutomatic finds out through
  // IsExistPort whether the port came into being.
  if (ok) AddPortA(nullptr, nullptr, const_cast<char*>(kDpuPort));
  // Every hand-over value goes, whatever else failed.
  for (const char* name : {"PortName", "IPAddress", "Protocol", "LPRQueue", "RawPort"})
    if (KZEz_IsExistRegValue(HKEY_LOCAL_MACHINE, kHandOver, name))
      ok = KZEz_DelRegValue(HKEY_LOCAL_MACHINE, kHandOver, name) && ok;
  if (!ok) SilentMessageBox(-1, nullptr);
  return ok;
}

// Makes the port without a dialog where monitor and OS kind allow it, and otherwise falls back to
// the monitor's own dialog. Whichever way was taken, success depends on the spooler knowing the
// port at the end.
int CKZEzInst::AddPrinterPortAutomatic(HWND owner, const char* monitor, const char* port,
                                       const _KZEZ_TCPIP_INFO* info) {
  const std::string m = Text(monitor);
  bool fallback = false;
  // Two separate answers: the return value says whether the installed version could be read,
  // *ready whether it is at least 1.05. A failed read ends the call, while an older monitor, say
  // 1.04, leads to the dialog.
  auto dpuReady = [&](bool* ready) {
    char version[MAX_PATH] = {};
    if (!GetDPUVersion(version)) return false;
    *ready = CompareFileVersion(version, "1.05") >= 0;
    return true;
  };
  if (KZEz_IsNtKind(osKind_)) {
    if (m == kLocalPort) {
      if (!AddPrinterLocalPort_NT(port)) return 0;
    } else if (m == kLprPort) {
      // No info is needed here, because the LPR settings come from the port name; the TCP/IP and
      // DPU branches require it and fall back without it.
      if (!AddPrinterLPRPort_NT(port)) return 0;
    } else if (m == kTcpIpPort && info) {
      if (!AddPrinterTCPIPPort_2000(port, info)) return 0;
    } else if (m == kDpuPort && info) {
      bool ready = false;
      if (!dpuReady(&ready)) return 0;
      if (!ready) fallback = true;
      else if (!AddPrinterDPUPort_NT(port, info)) return 0;
    } else {
      fallback = true;
    }
  } else {
    if (m == kLocalPort) {
      if (!AddPrinterLocalPort_95(port)) return 0;
    } else if (m == kDpuPort && info) {
      bool ready = false;
      if (!dpuReady(&ready)) return 0;
      if (!ready) fallback = true;
      else if (!AddPrinterDPUPort_95(port, info)) return 0;
    } else {
      fallback = true;
    }
  }
  if (fallback) {
    // A silent run cannot show the dialog, so it ends with exit code 3 instead of waiting for a
    // user.
    if (silent_) {
      KZEz_SetExitCode(3);
      return 0;
    }
    KZEz_MessageBox(GetActiveWindow(), kNoPorts, MB_ICONINFORMATION);
    AddPortA(nullptr, owner, const_cast<char*>(monitor));
  }
  // Catches a dialog that was cancelled or used to make a port of another name, and a maker that
  // returned 1 without acting, such as the TCP/IP one on NT 4.0.
  if (IsExistPort(port)) return 1;
  char text[MAX_PATH + 40];
  std::snprintf(text, sizeof text, "The port %s cannot be found.", Text(port).c_str());
  Report(3, text);
  return 0;
}

// ---- The DPU monitor ----------------------------------------------------------------------------

int CKZEzInst::IsDPUMonitor(const char* monitor) { return Is(monitor, kDpuPort); }

// The answer depends on both the number and the OS kind: 18 to 20 give 1 on every accepted kind,
// 22 only on NT 4.0, and 23 on the NT kinds.
int CKZEzInst::IsDPUSupport(int modelNo) const {
  if (modelNo < 0 || modelNo > 41 || osKind_ < kKzEzOs95 || osKind_ > kKzEzOsNt5) return 0;
  if (modelNo >= 18 && modelNo <= 20) return 1;
  if (modelNo == 21 || modelNo == 22 || modelNo == 24) return osKind_ == kKzEzOsNt4;
  if (modelNo == 23) return KZEz_IsNtKind(osKind_);
  return 0;
}

// The media holds separate files for the NT and 9x kinds: an NT kind gives "QvDPUmon_NT.dl_", or
// "QvDPUmon_NT.hl_" for the help. InstallDPUMonitor gives both variants the same name in the
// system folder.
std::string CKZEzInst::DpuMediaFile(bool help) const {
  const bool nt = KZEz_IsNtKind(osKind_);
  return std::string("QvDPUmon_") + (nt ? "NT" : "9x") + (help ? ".hl_" : ".dl_");
}

int CKZEzInst::GetDPUVersion(char* version) {
  char system[MAX_PATH] = {};
  if (!GetSystemDirectoryA(system, sizeof system)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return GetDriverVersion(PoJoin(system, "QvDPUmon.dll").c_str(), version);
}

// Reads the version of the file beside the program, where GetDPUVersion reads the installed one.
// InstallDPUMonitorAutomatic compares the two.
int CKZEzInst::GetCurrentDPUVersion(char* version) {
  char program[MAX_PATH] = {};
  if (!KZEz_GetProgramDir(program)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return GetDriverVersion(PoJoin(program, DpuMediaFile(false)).c_str(), version);
}

int CKZEzInst::InstallDPUMonitor() {
  char program[MAX_PATH] = {}, system[MAX_PATH] = {};
  if (!KZEz_GetProgramDir(program) || !GetSystemDirectoryA(system, sizeof system)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  // The files have to be in the system folder before AddMonitorA, since the spooler loads the
  // monitor's DLL from there by its bare name.
  if (!KZEz_CopyFile(PoJoin(program, DpuMediaFile(false)).c_str(), PoJoin(system, "QvDPUmon.dll").c_str(), silent_) ||
      !KZEz_CopyFile(PoJoin(program, DpuMediaFile(true)).c_str(), PoJoin(system, "QvDPUmon.hlp").c_str(), silent_))
    return 0;
  MONITOR_INFO_2A info{};
  info.pName = const_cast<char*>(kDpuPort);
  info.pEnvironment = const_cast<char*>(Environment());
  info.pDLLName = const_cast<char*>("QvDPUmon.dll");
  if (!AddMonitorA(nullptr, 2, reinterpret_cast<BYTE*>(&info))) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

// The monitor is removed from the spooler before its files are deleted, because a DLL still loaded
// cannot be deleted. If the removal fails, the files are left in place and the monitor keeps
// working.
int CKZEzInst::UnInstallDPUMonitor() {
  if (!DeleteMonitorA(nullptr, const_cast<char*>(Environment()), const_cast<char*>(kDpuPort))) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  char system[MAX_PATH] = {};
  if (!GetSystemDirectoryA(system, sizeof system)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return DeleteExistFile(PoJoin(system, "QvDPUmon.dll").c_str()) &&
         DeleteExistFile(PoJoin(system, "QvDPUmon.hlp").c_str());
}

int CKZEzInst::StoreDPUPortInfo() {
  if (Keeper().Store()) return 1;
  SilentMessageBox(-1, nullptr);
  return 0;
}

int CKZEzInst::RestoreDPUPortInfo() {
  // On the NT kinds the ports stay in the monitor's keys; only Windows 9x
  // makes them again through the monitor.
  if (Keeper().Restore()) return 1;
  SilentMessageBox(-1, nullptr);
  return 0;
}

// Installs the monitor when it is missing, does nothing when the installed version is equal or
// newer, and otherwise upgrades it. An upgrade runs in a fixed order: store the ports, remove the
// old monitor, install the new one, restore the ports.
int CKZEzInst::InstallDPUMonitorAutomatic() {
  if (!IsExistPortMonitor(kDpuPort)) return InstallDPUMonitor();
  char installed[MAX_PATH] = {}, media[MAX_PATH] = {};
  if (!GetDPUVersion(installed) || !GetCurrentDPUVersion(media)) return 0;
  if (CompareFileVersion(installed, media) >= 0) return 1;
  // A store that failed may have got part of the way, so the restore runs here too before giving
  // up.
  if (!StoreDPUPortInfo()) {
    RestoreDPUPortInfo();
    return 0;
  }
  // The new monitor is installed only if the old one could be removed. The result is kept in a
  // variable, since returning on failure here would skip the restore.
  const bool replaced = UnInstallDPUMonitor() && InstallDPUMonitor();
  // The printers go back to their ports whether or not the upgrade worked.
  const bool restored = RestoreDPUPortInfo();
  return replaced && restored;
}
