/*
 * Finds the printer address behind a Windows port name and tells which IP family it belongs to.
 * GetPortAddress searches the spooler's port list and, for a standard TCP/IP port, asks the port
 * monitor; GetAddressFamily builds on its result, while ResolveAddress goes straight to the name
 * resolver. Winsock stays started for the life of the object, so the lookups need a living
 * CIPAddress.
 */
#include "qvupd/IPAddress.h"

#include "win/winsock2.h"
#include "win/ws2tcpip.h"

#include <vector>

#include "qvplat/text.h"
#include "win/winspool.h"
#include "win/winspool_print.h"

namespace qvupd {

CIPAddress::CIPAddress() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 0), &data);
}

CIPAddress::~CIPAddress() { WSACleanup(); }

int CIPAddress::GetPortAddress(const std::u16string& port, std::u16string* address) {
  address->clear();
  DWORD needed = 0, count = 0;
  // This call only reports the bytes needed; zero means there are no ports to search.
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  if (!needed) return -1;
  std::vector<BYTE> buffer(needed);
  if (!EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count)) return -1;
  const auto* ports = reinterpret_cast<const PORT_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    if (!ports[i].pPortName || port != ports[i].pPortName) continue;
    // A port of another monitor gives back its own name and 0, so only 1 marks a TCP/IP port.
    if (!ports[i].pMonitorName || std::u16string_view(ports[i].pMonitorName) != u"TCPMON.DLL") {
      *address = port;
      return 0;
    }
    std::u16string name = u",XcvPort " + port;
    HANDLE xcv = nullptr;
    if (OpenPrinterW(name.data(), &xcv, nullptr)) {
      char16_t text[131] = {};  // 260 bytes and a terminator that stays
      DWORD got = 0, status = 0;
      if (XcvDataW(xcv, u"IPAddress", nullptr, 0, reinterpret_cast<BYTE*>(text), 260, &got, &status) &&
          status == ERROR_SUCCESS)
        *address = text;
      ClosePrinter(xcv);
    }
    // 1 tells the kind of port, not that the read worked: address is still empty when the monitor
    // could not be asked.
    return 1;
  }
  // A port the spooler does not list has no address to read.
  return -1;
}

int CIPAddress::GetAddressFamily(const std::u16string& port, std::u16string* address) {
  if (GetPortAddress(port, address) != 1) return 0;
  const std::string text = qvplat::ToAnsi(*address);
  if (text.empty() || text.size() > 255) return -1;
  ADDRINFOA hints{};
  hints.ai_family = AF_UNSPEC;
  // Numeric text only, so a host name gives -1 here without a DNS lookup.
  hints.ai_flags = AI_NUMERICHOST;
  ADDRINFOA* found = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || !found) return -1;
  const int family = found->ai_family == AF_INET ? 4 : found->ai_family == AF_INET6 ? 6 : -1;
  freeaddrinfo(found);
  return family;
}

int CIPAddress::ResolveAddress(const std::u16string& host, std::u16string* numeric) {
  const std::string text = qvplat::ToAnsi(host);
  if (text.empty() || text.size() > 255) return 0;
  ADDRINFOA hints{};
  ADDRINFOA* found = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || !found) return 0;
  char name[1025] = {};
  const int rc = getnameinfo(found->ai_addr, static_cast<socklen_t>(found->ai_addrlen), name, sizeof name, nullptr, 0,
                             NI_NUMERICHOST);
  freeaddrinfo(found);
  if (rc != 0) return 0;
  *numeric = qvplat::FromAnsi(name);
  return 1;
}

}  // namespace qvupd
