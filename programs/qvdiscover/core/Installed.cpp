// What the PC has: its printer queues and their drivers, the ports and the
// addresses behind TCP/IP ports, the first adapter's network, its shares and
// the USB printers of the model that are plugged in.
// clang-format off
#include "win/winsock2.h"
// clang-format on
#include <cstring>

#include "OsInfo.h"
#include "PnpDevices.h"
#include "PrinterListModel.h"
#include "qvplat/text.h"
#include "win/iphlpapi.h"
#include "win/lmshare.h"

namespace qvdisc {
namespace {

constexpr char kDpuPortsKey[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\QV TCP/IP DPU Port\\Ports";
constexpr char kMonitorsKey[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\";

bool IsDottedAddress(const std::string& text) {
  uint32_t v = 0;
  return ParseIPv4(text, &v) && v != 0;
}

// The first address of a host name, dotted; empty when it does not resolve.
std::string ResolveHost(const std::string& name) {
  if (name.empty()) return {};
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return {};
  std::string text;
  const HOSTENT* host = gethostbyname(name.c_str());
  if (host && host->h_addr_list && host->h_addr_list[0] && host->h_length == 4) {
    uint32_t a = 0;
    std::memcpy(&a, host->h_addr_list[0], 4);
    text = DottedIPv4(a);
  }
  WSACleanup();
  return text;
}

bool ReadRegistryText(const std::string& key, const std::string& value, std::string* out) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  char buffer[261] = {};
  DWORD size = 260, type = 0;
  const LONG rc = RegQueryValueExA(k, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
  *out = std::string(buffer, strnlen(buffer, size));
  return true;
}

// The address of a DPU port's value: the dotted text, else the host it names.
bool ResolveDpuPortAddress(PrinterWorkEntry* e) {
  std::string text;
  if (!ReadRegistryText(kDpuPortsKey, e->port, &text)) return false;
  e->addressFound = true;
  if (IsDottedAddress(text)) {
    e->address = text;
    return true;
  }
  e->address = ResolveHost(text);
  return !e->address.empty();
}

bool ResolveMonitorPortAddress(PrinterWorkEntry* e, int os) {
  std::string key, value, fallback;
  if (os >= 1 && os <= 3) {
    key = std::string(kMonitorsKey) + "QV TCP/IP DPU Port\\Ports";
    value = e->port;
  } else if (os == 12) {
    key = std::string(kMonitorsKey) + "LPR Port\\Ports\\" + e->port;
    value = "Server Name";
  } else if (os >= 13 && os <= 17) {
    key = std::string(kMonitorsKey) + "Standard TCP/IP Port\\Ports\\" + e->port;
    value = "IPAddress";
    fallback = "HostName";
  } else if (os >= 18) {
    key = std::string(kMonitorsKey) + "Standard TCP/IP Port\\Ports\\" + e->port;
    value = "HostName";
  } else {
    return false;
  }
  std::string text;
  if (!ReadRegistryText(key, value, &text)) return false;
  e->addressFound = true;
  if (IsDottedAddress(text)) {
    e->address = text;
    return true;
  }
  if (!fallback.empty()) ReadRegistryText(key, fallback, &text);
  if (IsDottedAddress(text)) {
    e->address = text;
    return true;
  }
  e->address = ResolveHost(text);
  return !e->address.empty();
}


// The system module of that name, from System32 only.
HMODULE LoadSystemModule(const char16_t* name) { return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); }

}  // namespace

std::vector<std::string> LocalPortNames(DWORD level) {
  std::vector<std::string> names;
  DWORD needed = 0, count = 0;
  EnumPortsA(nullptr, level, nullptr, 0, &needed, &count);
  if (needed == 0) return names;
  std::vector<BYTE> buffer(needed);
  if (!EnumPortsA(nullptr, level, buffer.data(), needed, &needed, &count)) return names;
  for (DWORD i = 0; i < count; ++i) {
    const char* name = level == 1 ? reinterpret_cast<const PORT_INFO_1A*>(buffer.data())[i].pName
                                  : reinterpret_cast<const PORT_INFO_2A*>(buffer.data())[i].pPortName;
    names.emplace_back(name ? name : "");
  }
  return names;
}

std::vector<InstalledPrinter> CPrinterListModel::LoadInstalledPrinters() {
  std::vector<InstalledPrinter> printers;
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD needed = 0, count = 0;
    EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed ? needed : 1);
    if (EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) {
      const auto* list = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
      for (DWORD i = 0; i < count; ++i) {
        auto text = [](const char* s) { return std::string(s ? s : ""); };
        printers.push_back({text(list[i].pPrinterName), text(list[i].pShareName), text(list[i].pPortName),
                            text(list[i].pDriverName), list[i].Attributes});
      }
      break;
    }
    const DWORD now = GetTickCount();
    const DWORD elapsed = now < start ? now - start - 1 : now - start;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || elapsed > 5000) break;
  }
  std::lock_guard guard(lock_);
  installed_ = printers;
  return printers;
}

int CPrinterListModel::RefreshWorkList() {
  std::vector<PrinterWorkEntry> list;
  for (const InstalledPrinter& p : LoadInstalledPrinters()) {
    const bool ours = (!mainDriver_.empty() && p.driver == mainDriver_) ||
                      (!psColorDriver_.empty() && p.driver == psColorDriver_) ||
                      (!psMonoDriver_.empty() && p.driver == psMonoDriver_) ||
                      (!faxDriver_.empty() && p.driver == faxDriver_);
    if (!ours) continue;
    PrinterWorkEntry e;
    e.driver = p.driver;
    e.printer = p.name;
    e.port = p.port;
    if (!ResolveDpuPortAddress(&e) && osCode_ >= 13) ResolveMonitorPortAddress(&e, osCode_);
    list.push_back(std::move(e));
  }
  std::lock_guard guard(lock_);
  workList_.swap(list);
  return static_cast<int>(workList_.size());
}

std::vector<PrinterWorkEntry> CPrinterListModel::WorkList() const {
  std::lock_guard guard(lock_);
  return workList_;
}

namespace {
uint32_t DriverBitOf(const std::string& driver, const std::string& main, const std::string& psColor,
                     const std::string& psMono, const std::string& fax) {
  if (!main.empty() && driver == main) return kDriverBitMain;
  if ((!psColor.empty() && driver == psColor) || (!psMono.empty() && driver == psMono)) return kDriverBitPostScript;
  if (!fax.empty() && driver == fax) return kDriverBitFax;
  return 0;
}
}  // namespace

uint32_t CPrinterListModel::GetInstalledDrivers(const InstalledPrinter& printer) const {
  uint32_t bits = 0;
  for (const PrinterWorkEntry& e : WorkList())
    if (e.driver == printer.driver && e.printer == printer.name && e.port == printer.port)
      bits |= DriverBitOf(e.driver, mainDriver_, psColorDriver_, psMonoDriver_, faxDriver_);
  return bits;
}

uint32_t CPrinterListModel::GetPortDrivers(const std::string& port) const {
  uint32_t bits = 0;
  for (const PrinterWorkEntry& e : WorkList())
    if (e.port == port) bits |= DriverBitOf(e.driver, mainDriver_, psColorDriver_, psMonoDriver_, faxDriver_);
  return bits;
}

void CPrinterListModel::MatchPortByAddress(DiscoveredPrinterInfo* record) const {
  if (record->source != qvinst::kSourceTcpIp || record->ipAddress[0] == '\0') return;
  const std::string ip = Field(record->ipAddress);
  for (const PrinterWorkEntry& e : WorkList()) {
    if (e.address != ip) continue;
    SetField(record->portName, e.port);
    record->hasPort = 1;
  }
}

bool CPrinterListModel::IsExistingPortName(const DiscoveredPrinterInfo& record) const {
  if (record.source != qvinst::kSourceTcpIp) return false;
  const std::string wanted = LowerAnsi(Field(record.portName));
  for (const std::string& name : LocalPortNames(1))
    if (LowerAnsi(name).compare(0, wanted.size(), wanted) == 0) return true;
  return false;
}

int CPrinterListModel::GetPortKind(const std::string& port) {
  const std::string head = port.substr(0, 3);
  if (head == "USB") return kPortUsb;
  if (head == "LPT") return kPortLpt;
  if (head == "WSD") return kPortWsd;
  return kPortOther;
}

bool CPrinterListModel::GetLocalNetwork(std::string* ip, std::string* mask, std::string* gateway) const {
  HMODULE lib = LoadSystemModule(u"Iphlpapi.dll");
  if (!lib) return false;
  using AdaptersFn = ULONG(WINAPI*)(PIP_ADAPTER_INFO, PULONG);
  auto fn = reinterpret_cast<AdaptersFn>(GetProcAddress(lib, "GetAdaptersInfo"));
  bool ok = false;
  if (fn) {
    ULONG size = 0;
    fn(nullptr, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    if (size && fn(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size) == ERROR_SUCCESS) {
      const auto* a = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data());
      *ip = a->IpAddressList.IpAddress.String;
      *mask = a->IpAddressList.IpMask.String;
      *gateway = a->GatewayList.IpAddress.String;
      if (mask->empty()) *mask = "0.0.0.0";
      if (gateway->empty()) *gateway = "0.0.0.0";
      ok = true;
    }
  }
  FreeLibrary(lib);
  return ok;
}

bool CPrinterListModel::ShareExists(const std::string& share) const {
  HMODULE lib = LoadSystemModule(u"Netapi32.dll");
  if (!lib) return false;
  auto get = reinterpret_cast<PFN_NetShareGetInfo>(GetProcAddress(lib, "NetShareGetInfo"));
  auto release = reinterpret_cast<PFN_NetApiBufferFree>(GetProcAddress(lib, "NetApiBufferFree"));
  bool exists = false;
  if (get && release) {
    // Level 1 answers every user (level 2 only administrators, which would
    // read every share as absent); the name in the ANSI code page it was
    // typed in.
    std::u16string name = qvplat::FromAnsi(share);
    BYTE* info = nullptr;
    exists = get(nullptr, name.data(), 1, &info) == NERR_Success;
    if (info) release(info);
  }
  FreeLibrary(lib);
  return exists;
}

std::string CPrinterListModel::GetDriverOfInstalledPrinter(const std::string& printerName) {
  std::string driver;
  for (const InstalledPrinter& p : LoadInstalledPrinters())
    if (p.name == printerName) driver = p.driver;
  return driver;
}

bool CPrinterListModel::IsModelUsbDevice(const std::string& location, const std::string& path) const {
  const ModelRecord& m = settings_.model();
  const int os = GetOsCode();
  if (os == 18 || os == 19) {
    CUsbDeviceList usb;
    std::string line;
    return usb.Exchange(path.c_str(), "@PJL INFO ID\r\n") && usb.job().FirstLine(&line) && line == m.usbId;
  }
  return location == m.locationInfo;
}

int CPrinterListModel::CountConnectedUsbPrinters() const {
  CUsbDeviceList usb;
  if (!usb.ListUsbPrinters()) return 0;
  int n = 0;
  for (const UsbDeviceRecord& r : usb.records()) n += IsModelUsbDevice(r.text, r.path) ? 1 : 0;
  return n;
}

int CPrinterListModel::CountPnpPrintersWithDriver() const {
  CUsbDeviceList devices;
  if (!devices.ListPrinterDevices()) return 0;
  int n = 0;
  for (const UsbDeviceRecord& r : devices.records()) n += !mainDriver_.empty() && r.text == mainDriver_ ? 1 : 0;
  return n;
}

}  // namespace qvdisc
