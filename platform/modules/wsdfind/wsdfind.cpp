// "wsdfind.dll": the stand-in of the set-up's WS-Discovery helper. A search
// multicasts one Probe for printers to 239.255.255.250:3702 and takes the
// ProbeMatches that come within its time-out, read as XML whatever prefixes
// the device uses: each device's friendly name
// (its ".../wsd/name/<name>" scope), its identifier ("urn:uuid:<uuid>", the
// endpoint address), its IPv4 address (the sender) and its MAC (the
// ".../wsd/mac/<12 hex>" scope), kept in the order they came. A search name
// keeps only the devices whose name holds it (any letter case).
//
// Installing a device asks it again by a probe of its own, then makes the
// WSD port Windows would make ("WSD-<uuid>.0036", with its "DeviceID" and
// PnP-X id "urn:uuid:<uuid>/PrintService" under the WSD monitor's ports)
// and the queue, named after the device, of the first installed driver
// whose name begins with the device's name.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <windows.h>

#include "qvplat/guard.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "wsd_answers.h"

namespace {

struct Device {
  char16_t name[260];
  char16_t id[260];
  char16_t address[260];
  char16_t mac[260];
};
static_assert(sizeof(Device) == 2080);

std::mutex g_lock;
std::vector<Device> g_devices;
size_t g_next = 0;
std::u16string g_searchName;

constexpr char kGroup[] = "239.255.255.250";
constexpr uint16_t kPort = 3702;

void Copy(char16_t (&field)[260], const std::string& text) {
  const std::u16string wide = qvplat::FromUtf8(text);
  const size_t n = wide.size() < 259 ? wide.size() : 259;
  std::memcpy(field, wide.data(), n * sizeof(char16_t));
  field[n] = 0;
}

std::string NewUuid() {
  std::random_device random;
  char text[40];
  std::snprintf(text, sizeof text, "%08x-%04x-4%03x-a%03x-%08x%04x", random(), random() & 0xFFFF,
                random() & 0xFFF, random() & 0xFFF, random(), random() & 0xFFFF);
  return text;
}

// One probe and the matches within `timeoutMs`; `wanted` (an endpoint
// address) stops at its own match.
std::vector<Device> Probe(int timeoutMs, const std::string& wanted = {}) {
  std::vector<Device> found;
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return found;
  const std::string probe =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
      "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
      "xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
      "xmlns:wprt=\"http://schemas.microsoft.com/windows/2006/08/wdp/print\">"
      "<soap:Header><wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>"
      "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action>"
      "<wsa:MessageID>urn:uuid:" + NewUuid() + "</wsa:MessageID></soap:Header>"
      "<soap:Body><wsd:Probe><wsd:Types>wprt:PrintDeviceType</wsd:Types></wsd:Probe></soap:Body></soap:Envelope>";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPort);
  ::inet_pton(AF_INET, kGroup, &to.sin_addr);
  if (::sendto(s, probe.data(), probe.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
    ::close(s);
    return found;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[8192];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n <= 0) continue;
    bool done = false;
    for (const wsdfind::Match& match : wsdfind::ProbeMatches(std::string_view(buffer, static_cast<size_t>(n)))) {
      bool seen = false;
      for (const Device& d : found) seen = seen || qvplat::ToUtf8(d.id) == match.id;
      if (seen) continue;
      char dotted[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &from.sin_addr, dotted, sizeof dotted);
      Device d{};
      Copy(d.name, match.name);
      Copy(d.id, match.id);
      Copy(d.address, dotted);
      Copy(d.mac, match.mac);
      found.push_back(d);
      done = done || (!wanted.empty() && match.id == wanted);
    }
    if (done) break;
  }
  ::close(s);
  return found;
}

bool Contains(const std::u16string& text, const std::u16string& part) {
  return part.empty() || qvplat::ToUpper(text).find(qvplat::ToUpper(part)) != std::u16string::npos;
}

std::u16string DriverFor(const std::u16string& device) {
  DWORD needed = 0, count = 0;
  EnumPrinterDriversW(nullptr, nullptr, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  if (!EnumPrinterDriversW(nullptr, nullptr, 1, buffer.data(), needed, &needed, &count)) return {};
  const auto* drivers = reinterpret_cast<const DRIVER_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    const std::u16string name = drivers[i].pName ? drivers[i].pName : u"";
    if (name.size() > device.size() && qvplat::EqualNoCase(name.substr(0, device.size()), device) &&
        name[device.size()] == u' ')
      return name;
  }
  return {};
}

bool PrinterExists(const std::u16string& name) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &h, nullptr)) return false;
  ClosePrinter(h);
  return true;
}

void Install(const std::u16string& uuidText, int waitMs) {
  std::string uuid = qvplat::ToUtf8(uuidText);
  if (uuid.rfind("urn:uuid:", 0) == 0) uuid = uuid.substr(9);
  const std::string id = "urn:uuid:" + uuid;
  const std::vector<Device> answered = Probe(waitMs, id);
  const Device* device = nullptr;
  for (const Device& d : answered)
    if (qvplat::ToUtf8(d.id) == id) device = &d;
  if (!device) return;
  const std::u16string name = device->name;
  const std::u16string driver = DriverFor(name);
  if (driver.empty()) return;
  const std::u16string port = u"WSD-" + qvplat::FromUtf8(uuid) + u".0036";
  // The device's port from the WSD port monitor, as the device's
  // association gives it one on Windows: the running spooler has it at once.
  std::u16string record = port + u'\0' + qvplat::FromUtf8(id) + u'\0' + qvplat::FromUtf8(id + "/PrintService") + u'\0';
  HANDLE xcv = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  std::u16string monitor = u",XcvMonitor WSD Port";
  if (!OpenPrinterW(monitor.data(), &xcv, &admin)) return;
  DWORD needed = 0, status = ERROR_GEN_FAILURE;
  XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(record.data()), static_cast<DWORD>(record.size() * 2), nullptr, 0,
           &needed, &status);
  ClosePrinter(xcv);
  if (status != ERROR_SUCCESS && status != ERROR_ALREADY_EXISTS) return;
  // Windows names a second queue of one name "(Copy n)".
  std::u16string queue = name;
  for (int n = 2; PrinterExists(queue); ++n) queue = name + u" (Copy " + qvplat::FromUtf8(std::to_string(n)) + u")";
  std::u16string processor = u"WinPrint", type = u"RAW", driverName = driver, portName = port;
  PRINTER_INFO_2W info{};
  info.pPrinterName = queue.data();
  info.pPortName = portName.data();
  info.pDriverName = driverName.data();
  info.pPrintProcessor = processor.data();
  info.pDatatype = type.data();
  HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  if (printer) ClosePrinter(printer);
}

}  // namespace

QV_EXPORT void WINAPI SetSearchWSDPrinterName(const char16_t* name) {
  qvplat::GuardedVoid("SetSearchWSDPrinterName", [&] {
    std::lock_guard guard(g_lock);
    g_searchName = name ? name : u"";
  });
}

QV_EXPORT int WINAPI EnumWSDPrinter(int timeoutMs) {
  return qvplat::Guarded("EnumWSDPrinter", 0, [&] {
    std::u16string filter;
    {
      std::lock_guard guard(g_lock);
      filter = g_searchName;
    }
    std::vector<Device> found;
    for (const Device& d : Probe(timeoutMs))
      if (Contains(d.name, filter)) found.push_back(d);
    std::lock_guard guard(g_lock);
    g_devices = std::move(found);
    g_next = 0;
    return 1;
  });
}

QV_EXPORT const void* WINAPI GetFirstWSDData() {
  return qvplat::Guarded("GetFirstWSDData", static_cast<const void*>(nullptr), [&]() -> const void* {
    std::lock_guard guard(g_lock);
    g_next = 0;
    return g_next < g_devices.size() ? &g_devices[g_next++] : nullptr;
  });
}

QV_EXPORT const void* WINAPI GetNextWSDData() {
  return qvplat::Guarded("GetNextWSDData", static_cast<const void*>(nullptr), [&]() -> const void* {
    std::lock_guard guard(g_lock);
    return g_next < g_devices.size() ? &g_devices[g_next++] : nullptr;
  });
}

QV_EXPORT void WINAPI InstallWSDPrinter(const char16_t* uuid, int waitMs) {
  qvplat::GuardedVoid("InstallWSDPrinter", [&] {
    if (uuid) Install(uuid, waitMs);
  });
}
