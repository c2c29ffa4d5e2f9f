// The network address behind a printer's port, and whether it is IPv4 or
// IPv6, for the printer selection page; a host name's first address as
// numeric text. Winsock is started for the object's lifetime.
#pragma once

#include <windows.h>

#include <string>

namespace qvupd {

class CIPAddress {
 public:
  CIPAddress();
  virtual ~CIPAddress();
  CIPAddress(const CIPAddress&) = delete;
  CIPAddress& operator=(const CIPAddress&) = delete;

  // 1: a standard TCP/IP port, *address its address (empty when its monitor
  // gives none); 0: another monitor's port, *address the port name; -1: the
  // spooler does not list the port (or its list could not be had), *address
  // empty. Port names compare case-sensitively.
  int GetPortAddress(const std::u16string& port, std::u16string* address);
  // 4 or 6 for a numeric address of that family, -1 for any other text
  // (a host name), 0 when GetPortAddress did not answer 1.
  int GetAddressFamily(const std::u16string& port, std::u16string* address);
  // 1 and the host's first address as numeric text, or 0.
  int ResolveAddress(const std::u16string& host, std::u16string* numeric);
};

}  // namespace qvupd
