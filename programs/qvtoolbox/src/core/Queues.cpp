/*
 * Finds out which address a print queue leads to, and switches bidirectional support off for the
 * queues of one printer and on again later. Ports are told apart by their monitor: a TCP port is
 * asked for its address, a WSD port is traced to its device's location, and a USB port is known by
 * its name. BidiSuspender::Suspend notes each queue in the registry before changing it, Restore
 * undoes both, and RestoreLeftOver does so for processes that ended without restoring.
 */
#include "core/Queues.h"

#include <memory>

#include "core/Pace.h"
#include "core/ConnectNames.h"
#include "win/setupapi.h"
#include "win/winspool_print.h"
#include "win/ws2tcpip.h"

namespace qvtb {

namespace {

constexpr DWORD kBidi = PRINTER_ATTRIBUTE_ENABLE_BIDI;
// Where the queues switched off are kept while they are: one subkey per
// tool box process, a value per queue.
constexpr const char16_t* kSuspendedKey = u"SOFTWARE\\Quorvel\\Tool Box\\Suspended Queues";

struct Port {
  std::u16string name, monitor;
};

std::vector<Port> Ports(bool* ok = nullptr) {
  std::vector<Port> out;
  DWORD needed = 0, count = 0;
  // The first call only asks for the size. The buffer has at least one byte, so its data() can be
  // used even when nothing is needed.
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  bool done = EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count) != FALSE;
  if (ok) *ok = done;
  if (!done) return out;
  auto* info = reinterpret_cast<PORT_INFO_2W*>(buffer.data());
  // The names are copied into strings because the structures point into the buffer, which is gone
  // when the function returns.
  for (DWORD i = 0; i < count; ++i)
    out.push_back({info[i].pPortName ? info[i].pPortName : u"", info[i].pMonitorName ? info[i].pMonitorName : u""});
  return out;
}

struct Queue {
  std::u16string name, port;
  DWORD attributes = 0;
};

std::vector<Queue> Queues(bool* ok) {
  std::vector<Queue> out;
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  *ok = EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count) != FALSE;
  if (!*ok) return out;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    out.push_back({info[i].pPrinterName ? info[i].pPrinterName : u"", info[i].pPortName ? info[i].pPortName : u"",
                   info[i].Attributes});
  return out;
}

bool Contains(const std::u16string& text, const char16_t* what) { return text.find(what) != std::u16string::npos; }
bool StartsWith(const std::u16string& text, const char16_t* what) { return text.rfind(what, 0) == 0; }

std::u16string Lower(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return text;
}

// Asks the port's monitor for one text item through the spooler. On failure *text is left as it
// was, which LookUpPortAddress relies on when it tests for an empty address.
bool XcvText(const std::u16string& port, const char16_t* item, std::u16string* text) {
  std::u16string name = u",XcvPort " + port;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  HANDLE xcv = nullptr;
  if (!OpenPrinterW(name.data(), &xcv, &defaults)) return false;
  // The buffer starts zeroed and the call is told of one character less, so the text is terminated
  // whatever the monitor writes.
  char16_t buffer[520] = {};
  DWORD needed = 0, status = 0;
  // Two results count: the return value says whether the call reached the monitor, and status
  // holds the monitor's own error code.
  bool ok = XcvDataW(xcv, item, nullptr, 0, reinterpret_cast<BYTE*>(buffer), sizeof buffer - sizeof(char16_t), &needed,
                     &status) &&
            status == ERROR_SUCCESS;
  ClosePrinter(xcv);
  if (ok) *text = buffer;
  return ok;
}

// The attribute alone changes (level 4), so that nothing else of the
// queue (its DEVMODE, security, port) is written back.
bool SetBidi(const std::u16string& queue, bool on, bool onlyIfSet) {
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  std::u16string name = queue;
  if (!OpenPrinterW(name.data(), &printer, &defaults)) return false;
  DWORD needed = 0;
  GetPrinterW(printer, 4, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed ? needed : sizeof(PRINTER_INFO_4W));
  bool changed = false;
  if (GetPrinterW(printer, 4, buffer.data(), needed, &needed)) {
    auto* info = reinterpret_cast<PRINTER_INFO_4W*>(buffer.data());
    const bool set = (info->Attributes & kBidi) != 0;
    // True is returned only for a real change. With on false and onlyIfSet true, a queue whose bit
    // is clear already gives false, and Suspend then does not count it as its own.
    if (set != on && (!onlyIfSet || set)) {
      info->Attributes = on ? info->Attributes | kBidi : info->Attributes & ~kBidi;
      changed = SetPrinterW(printer, 4, buffer.data(), 0) != FALSE;
    }
  }
  ClosePrinter(printer);
  return changed;
}

std::u16string ProcessKey(DWORD pid) { return std::u16string(kSuspendedKey) + u"\\" + FromAnsi(std::to_string(pid)); }

// Adds or removes this process's note about one queue. The queue's name is the name of the value,
// and RestoreLeftOver reads back just that; adding a name twice leaves one value.
void Record(const std::u16string& queue, bool add) {
  HKEY key = nullptr;
  const std::u16string path = ProcessKey(GetCurrentProcessId());
  if (add) {
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return;
    // The size is in bytes and includes the terminating zero: a name of 5 characters is stored as
    // 12 bytes.
    RegSetValueExW(key, queue.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(queue.c_str()),
                   static_cast<DWORD>((queue.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
  } else if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, queue.c_str());
    RegCloseKey(key);
  }
}

bool ProcessRunning(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  DWORD code = 0;
  // A process object can outlive its process while someone holds a handle to it, so a successful
  // open is not enough and the exit code decides.
  bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

}  // namespace

// Returns 1 for a TCP port with its address or host name in *text, 2 for a WSD port and 0 for
// other monitors, both with the port's own name. An unknown port gives 0 and an empty text, so a
// caller that must tell the two zeros apart has to look at *text.
int LookUpPortAddress(const std::u16string& port, std::u16string* text) {
  text->clear();
  for (const Port& p : Ports()) {
    if (!EqualsNoCase(p.name, port)) continue;
    if (!EqualsNoCase(p.monitor, u"TCPMON.DLL")) {
      *text = p.name;
      return Contains(p.monitor, u"WSD") ? 2 : 0;
    }
    std::u16string host;
    XcvText(p.name, u"HostAddress", &host);
    XcvText(p.name, u"IPAddress", text);
    // A port that holds the printer's address as its host name (as the
    // driver install makes a network printer's port) has no IP address of
    // its own: its host address is the printer's.
    if (text->empty()) *text = host;
    return 1;
  }
  return 0;
}

int AddressFamilyOf(const std::u16string& address) {
  std::string text = ToAnsi(address).substr(0, 255);
  addrinfo hints{};
  // AI_NUMERICHOST keeps this from asking a name server: a host name fails at once and gives -1,
  // which ResolveQueueTarget takes as the sign that it must resolve.
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = AF_UNSPEC;
  addrinfo* list = nullptr;
  if (text.empty() || getaddrinfo(text.c_str(), nullptr, &hints, &list) != 0 || !list) return -1;
  int family = list->ai_family == AF_INET6 ? 6 : list->ai_family == AF_INET ? 4 : -1;
  freeaddrinfo(list);
  return family;
}

// Tries the name as a host first; if that fails, takes it as a port name and goes on with the
// address that port holds. *numeric is written only on success.
bool ResolveToNumeric(const std::u16string& name, std::u16string* numeric) {
  std::u16string current = name;
  for (int lookups = 0;; ++lookups) {
    std::string text = ToAnsi(current);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    addrinfo* list = nullptr;
    if (!text.empty() && getaddrinfo(text.c_str(), nullptr, &hints, &list) == 0 && list) {
      char host[1025] = {};
      bool ok = getnameinfo(list->ai_addr, static_cast<socklen_t>(list->ai_addrlen), host, sizeof host, nullptr, 0,
                            NI_NUMERICHOST) == 0;
      freeaddrinfo(list);
      if (ok) *numeric = FromAnsi(host);
      return ok;
    }
    // Bounds the chain, since a port may hold its own name as its host and would lead back to
    // itself for ever. Counting from 0 to 6 gives seven attempts to resolve with six port lookups
    // between them.
    if (lookups == 6) return false;
    std::u16string next;
    if (LookUpPortAddress(current, &next) != 1) return false;
    current = next;
  }
}

bool IsWsdPort(const std::u16string& port) {
  for (const Port& p : Ports())
    if (EqualsNoCase(p.name, port)) return Contains(p.monitor, u"WSD");
  return false;
}

// Takes the host out of the first http or https address in the text. The search is case-sensitive,
// so WsdDeviceHost passes the location in lower case.
bool HostOfLocation(const std::u16string& location, std::u16string* host) {
  size_t at = location.find(u"http://");
  size_t skip = 7;
  if (at == std::u16string::npos) {
    at = location.find(u"https://");
    skip = 8;
  }
  if (at == std::u16string::npos) return false;
  std::u16string rest = location.substr(at + skip);
  size_t slash = rest.find(u'/');
  if (slash != std::u16string::npos) rest = rest.substr(0, slash);
  if (!rest.empty() && rest.front() == u'[') {
    size_t close = rest.find(u']');
    // The path is cut off already, so what is left may be "[abc]:80": the bracket closes at 4, and
    // the three characters from 1 on give "abc". The brackets go because a numeric IPv6 address is
    // compared without them.
    rest = close == std::u16string::npos ? rest.substr(1) : rest.substr(1, close - 1);
  }
  *host = rest;
  return !rest.empty();
}

// Links a WSD port to its device: the monitor gives the port's DeviceID, and the present device
// interface whose path contains that id supplies the location with the host. Both sides are
// lowered before the comparison.
bool WsdDeviceHost(const std::u16string& port, std::u16string* host) {
  std::u16string id;
  if (port.empty() || !XcvText(port, u"DeviceID", &id) || id.empty()) return false;
  id = Lower(id);
  static const GUID kWsdClass = {0xC30ECEA0, 0x11EF, 0x4EF9, {0xB0, 0x2E, 0x6A, 0xF8, 0x1E, 0x6E, 0x65, 0xC0}};
  HDEVINFO set = SetupDiGetClassDevsW(&kWsdClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  for (DWORD i = 0; !found && SetupDiEnumDeviceInterfaces(set, nullptr, &kWsdClass, i, &data); ++i) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
    std::vector<BYTE> buffer(size ? size : sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // cbSize must be the size of the fixed structure, not of the buffer; the call fails with any
    // other value.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, &device)) break;
    if (Lower(detail->DevicePath).find(id) == std::u16string::npos) continue;
    char16_t location[1024] = {};
    DWORD type = 0;
    if (SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_LOCATION_INFORMATION, &type,
                                          reinterpret_cast<BYTE*>(location), sizeof location - 2, nullptr) &&
        location[0])
      found = HostOfLocation(Lower(location), host);
    // The first interface that matches ends the search, even when its location yields no host;
    // found then stays false.
    break;
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

bool ResolveQueueTarget(const std::u16string& queue, std::u16string* address, int32_t* kind) {
  HANDLE printer = nullptr;
  std::u16string name = queue;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return false;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed ? needed : 1);
  bool ok = GetPrinterW(printer, 2, buffer.data(), needed, &needed) != FALSE;
  ClosePrinter(printer);
  if (!ok) return false;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  const std::u16string port = info->pPortName ? info->pPortName : u"";
  std::u16string text;
  int code = LookUpPortAddress(port, &text);
  if (code == 1) {
    int family = AddressFamilyOf(text);
    // Here text is not a numeric address, or is empty. ResolveToNumeric starts from the port's
    // name and reaches the stored host name through its own port lookup.
    if (family == -1) {
      // A port set up with a host name: the name resolves, or the port's
      // own name does.
      if (!ResolveToNumeric(port, &text)) return false;
    }
  }
  *address = text;
  for (const Port& p : Ports()) {
    // The kind comes from the port's monitor, or from its name for USB. A port of another sort, or
    // one that is not listed, makes the call fail although *address has been set by then.
    if (p.name != port) continue;
    if (StartsWith(p.monitor, u"TCPMON.DLL") || Contains(p.monitor, u"WSD")) {
      *kind = 2;
      return true;
    }
    if (StartsWith(p.name, u"USB")) {
      *kind = 1;
      return true;
    }
    return false;
  }
  return false;
}

// Switches bidirectional support off for the queues that lead to the given address. Returns -1
// when the queues or ports cannot be listed, otherwise the number of queues held in suspended_,
// which may be 0.
int BidiSuspender::Suspend(const std::u16string& address, int32_t kind) {
  bool ok = false;
  std::vector<Queue> queues = Queues(&ok);
  if (!ok) return -1;
  if (queues.empty()) return 0;
  std::vector<Port> ports;
  if (kind == 2) {
    ports = Ports(&ok);
    if (!ok) return -1;
    if (ports.empty()) return 0;
  }
  for (const Queue& q : queues) {
    bool match = false;
    if (kind != 2) {
      // For kinds other than 2 the address is the port's name itself, so no lookup is needed.
      match = EqualsNoCase(q.port, address);
    } else {
      for (const Port& p : ports) {
        // A queue stores only its port's name; the entry in the port list supplies the monitor,
        // which decides how the address is found.
        if (p.name != q.port) continue;
        if (!StartsWith(p.monitor, u"TCPMON.DLL") && !Contains(p.monitor, u"WSD")) break;
        std::u16string text, resolved;
        int code = LookUpPortAddress(p.name, &text);
        if (code == 2)
          match = WsdDeviceHost(p.name, &resolved) && EqualsNoCase(resolved, address);
        else if (code != 0)
          match = ResolveToNumeric(text, &resolved) && EqualsNoCase(resolved, address);
        break;
      }
    }
    // Queues whose support is off already are passed over, so that Restore does not switch on what
    // was off before.
    if (!match || !(q.attributes & kBidi)) continue;
    // Recorded first: should the tool box end before it restores the queue,
    // the next one to start finds it here.
    Record(q.name, true);
    if (SetBidi(q.name, false, true))
      suspended_.push_back(q.name);
    else
      Record(q.name, false);
  }
  return static_cast<int>(suspended_.size());
}

void BidiSuspender::Restore() {
  for (const std::u16string& q : suspended_) {
    // The note goes only after the queue has been switched on: should the process end in between,
    // RestoreLeftOver still finds the queue and setting the bit again does no harm.
    SetBidi(q, true, false);
    Record(q, false);
  }
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, ProcessKey(GetCurrentProcessId()).c_str());
}

// Puts back the queues noted by tool box processes that no longer run. This process's own key is
// left out, so queues it has suspended itself stay off.
void BidiSuspender::RestoreLeftOver() {
  HKEY root = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSuspendedKey, 0, KEY_READ | KEY_WRITE, &root) != ERROR_SUCCESS) return;
  std::vector<std::u16string> gone;
  char16_t name[64];
  for (DWORD i = 0;; ++i) {
    // The size is both input and output and comes back as the length of the name, so it must be
    // set again before each call.
    DWORD size = 64;
    if (RegEnumKeyExW(root, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    DWORD pid = 0;
    for (const char16_t* c = name; *c >= u'0' && *c <= u'9'; ++c) pid = pid * 10 + static_cast<DWORD>(*c - u'0');
    // The names are collected first and the keys deleted afterwards, because deleting a subkey
    // during the enumeration would shift the indexes and skip entries.
    if (pid != GetCurrentProcessId() && !ProcessRunning(pid)) gone.push_back(name);
  }
  for (const std::u16string& sub : gone) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      char16_t queue[512];
      for (DWORD i = 0;; ++i) {
        DWORD size = 512;
        if (RegEnumValueW(key, i, queue, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        SetBidi(queue, true, false);
      }
      RegCloseKey(key);
    }
    // The key is closed before it is deleted, and its values go with it; RegDeleteKeyW would
    // refuse only a key that has subkeys.
    RegDeleteKeyW(root, sub.c_str());
  }
  RegCloseKey(root);
}

}  // namespace qvtb
