// The host side of the IP Helper module: the host's interfaces in neutral
// terms (see iphlpapi.cpp for the Windows side; the two never share a file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qviph::host {

constexpr int kFamilyInet = 2;    // the Windows numbers
constexpr int kFamilyInet6 = 23;

enum class Kind { kEthernet, kWireless, kLoopback, kTunnel, kPpp, kOther };

struct IfAddress {
  int family;
  uint8_t bytes[16];
  unsigned prefix_length;
  uint32_t scope_id;
};

struct Interface {
  std::string name;
  unsigned index = 0;
  Kind kind = Kind::kOther;
  bool up = false;       // administratively up and running
  unsigned mtu = 0;
  uint8_t mac[8] = {};
  unsigned mac_length = 0;
  uint64_t speed_bps = 0;  // 0 when unknown
  std::vector<IfAddress> addresses;
};

// In the host's interface order.
std::vector<Interface> Interfaces();

}  // namespace qviph::host
