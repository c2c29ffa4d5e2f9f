// "iphlpapi.dll": the adapter lists of IP Helper, built from the host's
// interfaces (if_host.h). Each list is laid out in the caller's one buffer:
// a first pass only measures, the second writes.
#define QV_WINSOCK_NO_NAME_MACROS
#include "win/iphlpapi.h"

#include <cstring>
#include <string>
#include <vector>

#include "if_host.h"
#include "qvplat/machine.h"

namespace {

namespace host = qviph::host;

static_assert(host::kFamilyInet == AF_INET && host::kFamilyInet6 == AF_INET6);

// Hands out aligned pieces of the caller's buffer; with no buffer it only counts.
class Layout {
 public:
  explicit Layout(BYTE* base) : base_(base) {}
  template <class T>
  T* Take(size_t count = 1) {
    used_ = (used_ + alignof(T) - 1) & ~(alignof(T) - 1);
    T* p = base_ != nullptr ? reinterpret_cast<T*>(base_ + used_) : nullptr;
    used_ += sizeof(T) * count;
    if (p != nullptr) std::memset(static_cast<void*>(p), 0, sizeof(T) * count);
    return p;
  }
  char* Text(const std::string& text) {
    char* p = Take<char>(text.size() + 1);
    if (p != nullptr) std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
  }
  WCHAR* WideText(const std::string& text) {
    std::u16string wide = qvplat::FromUtf8(text);
    WCHAR* p = Take<WCHAR>(wide.size() + 1);
    if (p != nullptr) std::memcpy(p, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return p;
  }
  size_t used() const { return used_; }

 private:
  BYTE* base_;
  size_t used_ = 0;
};

ULONG WindowsType(host::Kind kind) {
  switch (kind) {
    case host::Kind::kEthernet: return IF_TYPE_ETHERNET_CSMACD;
    case host::Kind::kWireless: return IF_TYPE_IEEE80211;
    case host::Kind::kLoopback: return IF_TYPE_SOFTWARE_LOOPBACK;
    case host::Kind::kTunnel: return IF_TYPE_TUNNEL;
    case host::Kind::kPpp: return IF_TYPE_PPP;
    case host::Kind::kOther: break;
  }
  return IF_TYPE_OTHER;
}

std::string Dotted(const uint8_t* b) {
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

std::string MaskText(unsigned prefix) {
  uint32_t mask = prefix == 0 ? 0 : 0xffffffffu << (32 - (prefix > 32 ? 32 : prefix));
  uint8_t b[4] = {static_cast<uint8_t>(mask >> 24), static_cast<uint8_t>(mask >> 16), static_cast<uint8_t>(mask >> 8),
                  static_cast<uint8_t>(mask)};
  return Dotted(b);
}

void SetString(char (&field)[16], const std::string& text) {
  std::memset(field, 0, sizeof(field));
  std::memcpy(field, text.c_str(), std::min(text.size(), sizeof(field) - 1));
}

void FillAddrString(IP_ADDR_STRING* s, const host::IfAddress* a) {
  SetString(s->IpAddress.String, a != nullptr ? Dotted(a->bytes) : "0.0.0.0");
  SetString(s->IpMask.String, a != nullptr ? MaskText(a->prefix_length) : "0.0.0.0");
}

// The adapters of GetAdaptersInfo: every interface but the loopback.
size_t WriteAdaptersInfo(const std::vector<host::Interface>& interfaces, BYTE* base) {
  Layout layout(base);
  IP_ADAPTER_INFO* previous = nullptr;
  for (const host::Interface& i : interfaces) {
    if (i.kind == host::Kind::kLoopback) continue;
    IP_ADAPTER_INFO* a = layout.Take<IP_ADAPTER_INFO>();
    std::vector<const host::IfAddress*> v4;
    for (const host::IfAddress& x : i.addresses)
      if (x.family == AF_INET) v4.push_back(&x);
    // The extra addresses go right behind their adapter.
    std::vector<IP_ADDR_STRING*> extra;
    for (size_t k = 1; k < v4.size(); ++k) extra.push_back(layout.Take<IP_ADDR_STRING>());
    if (a == nullptr) continue;
    if (previous != nullptr) previous->Next = a;
    previous = a;
    a->ComboIndex = i.index;
    std::strncpy(a->AdapterName, i.name.c_str(), MAX_ADAPTER_NAME_LENGTH);
    std::strncpy(a->Description, i.name.c_str(), MAX_ADAPTER_DESCRIPTION_LENGTH);
    a->AddressLength = i.mac_length;
    std::memcpy(a->Address, i.mac, i.mac_length);
    a->Index = i.index;
    a->Type = WindowsType(i.kind);
    a->CurrentIpAddress = v4.empty() ? nullptr : &a->IpAddressList;
    FillAddrString(&a->IpAddressList, v4.empty() ? nullptr : v4[0]);
    IP_ADDR_STRING* tail = &a->IpAddressList;
    for (size_t k = 0; k < extra.size(); ++k) {
      FillAddrString(extra[k], v4[k + 1]);
      tail->Next = extra[k];
      tail = extra[k];
    }
    FillAddrString(&a->GatewayList, nullptr);
  }
  return layout.used();
}

bool Wanted(const host::Interface& i, ULONG family) {
  if (family == AF_UNSPEC) return true;
  for (const host::IfAddress& a : i.addresses)
    if (static_cast<ULONG>(a.family) == family) return true;
  return false;
}

SOCKET_ADDRESS WriteSockaddr(Layout& layout, const host::IfAddress& a, const uint8_t* bytes) {
  SOCKET_ADDRESS result{};
  if (a.family == AF_INET) {
    SOCKADDR_IN* in = layout.Take<SOCKADDR_IN>();
    result.iSockaddrLength = sizeof(SOCKADDR_IN);
    if (in != nullptr) {
      in->sin_family = AF_INET;
      std::memcpy(&in->sin_addr, bytes, 4);
    }
    result.lpSockaddr = reinterpret_cast<LPSOCKADDR>(in);
  } else {
    SOCKADDR_IN6* in6 = layout.Take<SOCKADDR_IN6>();
    result.iSockaddrLength = sizeof(SOCKADDR_IN6);
    if (in6 != nullptr) {
      in6->sin6_family = AF_INET6;
      std::memcpy(&in6->sin6_addr, bytes, 16);
      in6->sin6_scope_id = a.scope_id;
    }
    result.lpSockaddr = reinterpret_cast<LPSOCKADDR>(in6);
  }
  return result;
}

size_t WriteAdaptersAddresses(const std::vector<host::Interface>& interfaces, ULONG family, ULONG flags, BYTE* base,
                              bool* any) {
  Layout layout(base);
  IP_ADAPTER_ADDRESSES* previous = nullptr;
  *any = false;
  for (const host::Interface& i : interfaces) {
    if (!Wanted(i, family)) continue;
    *any = true;
    IP_ADAPTER_ADDRESSES* a = layout.Take<IP_ADAPTER_ADDRESSES>();
    if (a != nullptr) {
      if (previous != nullptr) previous->Next = a;
      previous = a;
      a->Length = sizeof(IP_ADAPTER_ADDRESSES);
      a->IfIndex = i.index;
      a->PhysicalAddressLength = i.mac_length;
      std::memcpy(a->PhysicalAddress, i.mac, i.mac_length);
      a->Mtu = i.mtu;
      a->IfType = WindowsType(i.kind);
      a->OperStatus = i.up || i.kind == host::Kind::kLoopback ? IfOperStatusUp : IfOperStatusDown;
      a->TransmitLinkSpeed = a->ReceiveLinkSpeed = i.speed_bps;
      a->Luid.Info.NetLuidIndex = i.index;
      a->Luid.Info.IfType = a->IfType;
      a->ConnectionType = NET_IF_CONNECTION_DEDICATED;
      a->TunnelType = i.kind == host::Kind::kTunnel ? TUNNEL_TYPE_OTHER : TUNNEL_TYPE_NONE;
    }
    char* name = layout.Text(i.name);
    WCHAR* description = layout.WideText(i.name);
    WCHAR* friendly = layout.WideText((flags & GAA_FLAG_SKIP_FRIENDLY_NAME) ? std::string() : i.name);
    WCHAR* suffix = layout.WideText(std::string());
    if (a != nullptr) {
      a->AdapterName = name;
      a->Description = description;
      a->FriendlyName = friendly;
      a->DnsSuffix = suffix;
    }
    IP_ADAPTER_UNICAST_ADDRESS* last_unicast = nullptr;
    IP_ADAPTER_PREFIX* last_prefix = nullptr;
    for (const host::IfAddress& x : i.addresses) {
      if (family != AF_UNSPEC && static_cast<ULONG>(x.family) != family) continue;
      if (a != nullptr) a->Flags |= x.family == AF_INET ? IP_ADAPTER_IPV4_ENABLED : IP_ADAPTER_IPV6_ENABLED;
      if (a != nullptr && x.family == AF_INET6) a->Ipv6IfIndex = i.index;
      if (!(flags & GAA_FLAG_SKIP_UNICAST)) {
        IP_ADAPTER_UNICAST_ADDRESS* u = layout.Take<IP_ADAPTER_UNICAST_ADDRESS>();
        SOCKET_ADDRESS sa = WriteSockaddr(layout, x, x.bytes);
        if (u != nullptr) {
          u->Length = sizeof(IP_ADAPTER_UNICAST_ADDRESS);
          u->Address = sa;
          u->PrefixOrigin = IpPrefixOriginManual;
          u->SuffixOrigin = IpSuffixOriginManual;
          u->DadState = IpDadStatePreferred;
          u->ValidLifetime = u->PreferredLifetime = u->LeaseLifetime = 0xffffffffu;
          u->OnLinkPrefixLength = static_cast<BYTE>(x.prefix_length);
          if (last_unicast != nullptr) last_unicast->Next = u; else a->FirstUnicastAddress = u;
          last_unicast = u;
        }
      }
      if (flags & GAA_FLAG_INCLUDE_PREFIX) {
        uint8_t network[16] = {};
        unsigned size = x.family == AF_INET ? 4 : 16;
        for (unsigned b = 0; b < size; ++b) {
          unsigned bits = x.prefix_length > b * 8 ? x.prefix_length - b * 8 : 0;
          uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
          network[b] = x.bytes[b] & mask;
        }
        IP_ADAPTER_PREFIX* p = layout.Take<IP_ADAPTER_PREFIX>();
        SOCKET_ADDRESS sa = WriteSockaddr(layout, x, network);
        if (p != nullptr) {
          p->Length = sizeof(IP_ADAPTER_PREFIX);
          p->Address = sa;
          p->PrefixLength = x.prefix_length;
          if (last_prefix != nullptr) last_prefix->Next = p; else a->FirstPrefix = p;
          last_prefix = p;
        }
      }
    }
  }
  return layout.used();
}

}  // namespace

QV_EXPORT ULONG WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, PULONG SizePointer) {
  if (SizePointer == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<host::Interface> interfaces = host::Interfaces();
  size_t needed = WriteAdaptersInfo(interfaces, nullptr);
  if (needed == 0) return ERROR_NO_DATA;
  if (AdapterInfo == nullptr || *SizePointer < needed) {
    *SizePointer = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }
  WriteAdaptersInfo(interfaces, reinterpret_cast<BYTE*>(AdapterInfo));
  return ERROR_SUCCESS;
}

QV_EXPORT ULONG WINAPI GetAdaptersAddresses(ULONG Family, ULONG Flags, PVOID, PIP_ADAPTER_ADDRESSES AdapterAddresses,
                                            PULONG SizePointer) {
  if (SizePointer == nullptr || (Family != AF_UNSPEC && Family != AF_INET && Family != AF_INET6))
    return ERROR_INVALID_PARAMETER;
  std::vector<host::Interface> interfaces = host::Interfaces();
  bool any = false;
  size_t needed = WriteAdaptersAddresses(interfaces, Family, Flags, nullptr, &any);
  if (!any) return ERROR_NO_DATA;
  if (AdapterAddresses == nullptr || *SizePointer < needed) {
    *SizePointer = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }
  WriteAdaptersAddresses(interfaces, Family, Flags, reinterpret_cast<BYTE*>(AdapterAddresses), &any);
  return ERROR_SUCCESS;
}
