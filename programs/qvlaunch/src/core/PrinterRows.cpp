#include "PrinterRows.h"

#include <algorithm>
#include <chrono>

#include "Launcher.h"
#include "Starters.h"
#include "qvplat/pace.h"
#include "qvplat/text.h"
#include "win/winspool_print.h"
#include "win/winsock2.h"
#include "win/ws2tcpip.h"

namespace qvlaunch {

bool GetTcpPortAddress(const std::u16string& port, std::u16string& address) {
  std::u16string name = u",XcvPort " + port;
  HANDLE xcv = nullptr;
  if (!OpenPrinterW(name.data(), &xcv, nullptr)) return false;
  auto ask = [&](const char16_t* item, std::u16string& text) {
    BYTE output[260] = {};
    DWORD needed = 0, status = 0;
    const BOOL ok = XcvDataW(xcv, item, nullptr, 0, output, sizeof output - sizeof(char16_t), &needed, &status);
    if (ok && status == ERROR_SUCCESS) text = reinterpret_cast<const char16_t*>(output);
    return ok && status == ERROR_SUCCESS;
  };
  bool ok = ask(u"IPAddress", address);
  // A port that holds the printer's address as its host name (as the
  // driver install makes a network printer's port) has no IP address of
  // its own: its host address is the printer's.
  std::u16string host;
  if (ok && address.empty() && ask(u"HostAddress", host)) address = host;
  ClosePrinter(xcv);
  return ok;
}

int NormalizeIpAddress(const std::u16string& text, std::u16string& numeric) {
  numeric.clear();
  WSADATA wsa{};
  if (WSAStartup(MAKEWORD(2, 0), &wsa) != 0) return 0;
  const std::string host = qvplat::ToAnsi(text);
  addrinfo* found = nullptr;
  int family = 0;
  if (getaddrinfo(host.c_str(), nullptr, nullptr, &found) == 0 && found) {
    char name[1025] = {};
    if (getnameinfo(found->ai_addr, static_cast<socklen_t>(found->ai_addrlen), name, sizeof name, nullptr, 0,
                    NI_NUMERICHOST) == 0) {
      family = found->ai_family == AF_INET6 ? 23 : found->ai_family == AF_INET ? 2 : found->ai_family;
      numeric = qvplat::FromAnsi(name);
    }
    freeaddrinfo(found);
  }
  WSACleanup();
  return family;
}

bool IsPrinterAvailable(const std::u16string& printer) {
  CSRMImpl manager;
  const bool bound = manager.Bind() == 0;
  const bool open = bound && manager.Open(printer);
  // A console that is just starting gets its moment to publish the status.
  if (!StatusConsoleRuns()) LauncherPace().PacedSleep(2000);
  if (!open) return false;
  if ((manager.Read(u"PrinterExtStatus") & 0x7) == 0x7) return true;
  if (manager.Read(u"DualLM") & 0x1) return (manager.Read(u"SpoolerStatus") & 0x8) != 0;
  return false;
}

std::vector<PrinterRow> BuildPrinterRows(const std::vector<std::u16string>& names, bool filter) {
  std::vector<PrinterRow> rows;
  DWORD needed = 0, count = 0, portsNeeded = 0, portCount = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  EnumPortsW(nullptr, 2, nullptr, 0, &portsNeeded, &portCount);
  std::vector<BYTE> printers(needed ? needed : 1), ports(portsNeeded ? portsNeeded : 1);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, printers.data(), needed, &needed, &count)) count = 0;
  if (!EnumPortsW(nullptr, 2, ports.data(), portsNeeded, &portsNeeded, &portCount)) portCount = 0;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(printers.data());
  const auto* portInfo = reinterpret_cast<const PORT_INFO_2W*>(ports.data());
  for (const auto& name : names) {
    PrinterRow row{name, {}, {}, false};
    const PRINTER_INFO_2W* printer = nullptr;
    for (DWORD i = 0; i < count; ++i)
      if (info[i].pPrinterName && name == info[i].pPrinterName) printer = &info[i];
    bool keep = true;
    if (printer) {
      const std::u16string driver = printer->pDriverName ? printer->pDriverName : u"";
      const std::u16string port = printer->pPortName ? printer->pPortName : u"";
      if (!ReadText(HKEY_LOCAL_MACHINE, kPrintersKey + driver, u"DeviceName", row.model) &&
          !ReadText(HKEY_LOCAL_MACHINE, kPrintersKey + driver, u"PrinterModel", row.model))
        row.model = driver;
      bool tcp = false;
      for (DWORD i = 0; i < portCount; ++i)
        if (portInfo[i].pPortName && port == portInfo[i].pPortName) {
          tcp = portInfo[i].pMonitorName && std::u16string(portInfo[i].pMonitorName) == u"TCPMON.DLL";
          break;
        }
      bool usable = true;
      row.connection = port;
      if (tcp) {
        std::u16string address, numeric;
        usable = false;
        if (GetTcpPortAddress(port, address)) {
          const int family = NormalizeIpAddress(address, numeric);
          if (family == 2) row.connection = numeric;
          usable = family == 2 || family == 23;
          if (family != 2 && family != 23) row.connection = address;
        }
      }
      if (!filter) row.available = true;
      else if (tcp && !usable) keep = false;
      else keep = row.available = IsPrinterAvailable(name);
    }
    if (!keep) continue;
    auto at = std::find_if(rows.begin(), rows.end(),
                           [&](const PrinterRow& r) { return qvplat::CompareNoCase(r.name, name) > 0; });
    rows.insert(at, row);
  }
  return rows;
}

}  // namespace qvlaunch
