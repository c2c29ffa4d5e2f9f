// The host side of the IP Helper module (see if_host.h).
#include "if_host.h"

#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

namespace qviph::host {
namespace {

std::string ReadSys(const std::string& name, const char* item) {
  std::ifstream in("/sys/class/net/" + name + "/" + item);
  std::string value;
  std::getline(in, value);
  return value;
}

long ReadSysNumber(const std::string& name, const char* item, long fallback) {
  std::string text = ReadSys(name, item);
  if (text.empty()) return fallback;
  try {
    return std::stol(text);
  } catch (...) {
    return fallback;
  }
}

bool Exists(const std::string& path) {
  std::ifstream in(path);
  return in.good();
}

// The hardware type comes from the interface's own link address where it has
// one: the sysfs tree may be another network namespace's (a process moved
// into a namespace of its own keeps the mounted one), where a same-named
// interface is another one or none at all.
Kind KindOf(const std::string& name, unsigned flags, long type) {
  if (flags & IFF_LOOPBACK) return Kind::kLoopback;
  if (type < 0) type = ReadSysNumber(name, "type", -1);
  switch (type) {
    case ARPHRD_ETHER:
    case ARPHRD_EETHER:
      return Exists("/sys/class/net/" + name + "/wireless/.") || Exists("/sys/class/net/" + name + "/phy80211/name")
                 ? Kind::kWireless
                 : Kind::kEthernet;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_RADIOTAP:
      return Kind::kWireless;
    case ARPHRD_LOOPBACK:
      return Kind::kLoopback;
    case ARPHRD_PPP:
      return Kind::kPpp;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_NONE:
      return Kind::kTunnel;
    default:
      return Kind::kOther;
  }
}

unsigned PrefixLength(const sockaddr* mask) {
  if (mask == nullptr) return 0;
  const uint8_t* bytes = nullptr;
  size_t n = 0;
  if (mask->sa_family == AF_INET) {
    bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    n = 4;
  } else if (mask->sa_family == AF_INET6) {
    bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    n = 16;
  }
  unsigned bits = 0;
  for (size_t i = 0; i < n; ++i) bits += static_cast<unsigned>(__builtin_popcount(bytes[i]));
  return bits;
}

}  // namespace

std::vector<Interface> Interfaces() {
  std::vector<Interface> result;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return result;
  auto find = [&](const char* name) -> Interface& {
    for (Interface& i : result)
      if (i.name == name) return i;
    Interface fresh;
    fresh.name = name;
    result.push_back(fresh);
    return result.back();
  };
  for (ifaddrs* p = list; p != nullptr; p = p->ifa_next) {
    if (p->ifa_name == nullptr) continue;
    Interface& i = find(p->ifa_name);
    if (i.index == 0) {
      i.index = ::if_nametoindex(p->ifa_name);
      i.kind = KindOf(i.name, p->ifa_flags, -1);
      i.up = (p->ifa_flags & IFF_UP) && (p->ifa_flags & IFF_RUNNING);
      i.mtu = static_cast<unsigned>(ReadSysNumber(i.name, "mtu", 0));
      long mbps = ReadSysNumber(i.name, "speed", -1);
      i.speed_bps = mbps > 0 ? static_cast<uint64_t>(mbps) * 1000000u : 0;
    }
    if (p->ifa_addr == nullptr) continue;
    if (p->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(p->ifa_addr);
      i.kind = KindOf(i.name, p->ifa_flags, ll->sll_hatype);
      i.mac_length = std::min<unsigned>(ll->sll_halen, sizeof(i.mac));
      std::memcpy(i.mac, ll->sll_addr, i.mac_length);
      // The loopback's all-zero hardware address is none at all on Windows.
      if (i.kind == Kind::kLoopback) i.mac_length = 0;
    } else if (p->ifa_addr->sa_family == AF_INET) {
      IfAddress a{};
      a.family = kFamilyInet;
      std::memcpy(a.bytes, &reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr, 4);
      a.prefix_length = PrefixLength(p->ifa_netmask);
      i.addresses.push_back(a);
    } else if (p->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(p->ifa_addr);
      IfAddress a{};
      a.family = kFamilyInet6;
      std::memcpy(a.bytes, &in6->sin6_addr, 16);
      a.prefix_length = PrefixLength(p->ifa_netmask);
      a.scope_id = in6->sin6_scope_id;
      i.addresses.push_back(a);
    }
  }
  ::freeifaddrs(list);
  return result;
}

}  // namespace qviph::host
