/*
 * Turns address texts into a kind and a normal form, compares them, and tells whether a transport
 * can be used on this machine. The exported functions forward to one process-wide object, created
 * on first use; whether the socket library has getaddrinfo decides its variant. One variant lets
 * the library parse numeric texts, the other parses IPv4 itself. Both do so between a socket
 * start-up and its cleanup. Validity rests on classification, comparison on normal forms. The
 * transport test reads adapter lists or tries to create a socket.
 */
#include "CPmcAddressService.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "DataGramSocket.h"

namespace {

using EProtocol = IPmcNetworkAddress::EProtocol;

EProtocol kind_of_family(int family) {
  switch (family) {
    case AF_INET: return IPmcNetworkAddress::PROTOCOL_UDP_IPV4;
    case AF_IPX: return IPmcNetworkAddress::PROTOCOL_IPX;
    case AF_INET6: return IPmcNetworkAddress::PROTOCOL_UDP_IPV6;
    default: return IPmcNetworkAddress::PROTOCOL_NONE;
  }
}

// Brackets one use of the name functions with a start-up and a cleanup.
class SocketUse {
 public:
  explicit SocketUse(bool v2) : code_(v2 ? pmc_socket_startup_2_2() : pmc_socket_startup_1_1()) {}
  ~SocketUse() {
    // Cleanup answers a successful start-up only; an extra one would unbalance the count kept for
    // other socket users in the process.
    if (code_ == PMC_S_OK) pmc_socket_cleanup();
  }
  long code() const { return code_; }

 private:
  long code_;
};

// getaddrinfo with the numeric-host hints; the first result's record.
long numeric_lookup(const char* text, ADDRINFOA** result) {
  const PmcSocketFunctions& f = NPmcSocketAPI::api();
  ADDRINFOA hints{};
  // AI_NUMERICHOST keeps the lookup from asking a name server: a host name such as "printer" fails
  // at once instead of blocking. AF_UNSPEC admits IPv4 and IPv6 texts alike.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  *result = nullptr;
  // On success the caller owns the list and must free it with fn_freeaddrinfo; on failure *result
  // is null and there is nothing to free.
  if (f.fn_getaddrinfo(text, nullptr, &hints, result) != 0 || *result == nullptr) {
    *result = nullptr;
    return PMC_E_FAIL;
  }
  return PMC_S_OK;
}

// On success the caller must release *out; on failure *out is left as it was.
long new_string(const char* text, IPmcString** out) {
  long code = PMC_S_OK;
  IPmcString* s = pmc_create_string(&code);
  if (s == nullptr) return PMC_E_OUTOFMEMORY;
  if (s->assign_text(text) != PMC_S_OK) {
    s->release();
    return PMC_E_OUTOFMEMORY;
  }
  *out = s;
  return PMC_S_OK;
}

// The one service of the process.
// Created once under the lock, read without it afterwards; freed at unload.
std::mutex g_service_lock;
std::atomic<IPmcAddressService*> g_service{nullptr};

struct ServiceReleaser {
  ~ServiceReleaser() {
    if (IPmcAddressService* s = g_service.exchange(nullptr)) s->release();
  }
} g_service_releaser;

long service(IPmcAddressService** out) {
  // The acquire load pairs with the release store below, so a thread that sees the pointer without
  // the lock also sees the finished object.
  if ((*out = g_service.load(std::memory_order_acquire)) != nullptr) return PMC_S_OK;
  std::lock_guard<std::mutex> guard(g_service_lock);
  // Another thread may have created the service while this one waited; without this second look
  // its object would be overwritten and leaked.
  if ((*out = g_service.load()) != nullptr) return PMC_S_OK;
  IPmcAddressService* made = nullptr;
  if (pmc_socket_api_has_addrinfo())
    made = new (std::nothrow) CPmcAddressServiceV6;
  else
    made = new (std::nothrow) CPmcAddressServiceV4;
  if (made == nullptr) return PMC_E_OUTOFMEMORY;
  g_service.store(made, std::memory_order_release);
  *out = made;
  return PMC_S_OK;
}

}  // namespace

bool pmc_is_ipx_text(const char* text) {
  // Eight hexadecimal digits, a colon and twelve more make 21 characters, as in
  // "0000000a:00a0c9112233". The length test also rules out trailing text, which sscanf would
  // ignore after its ten bytes.
  if (text == nullptr || std::strlen(text) != 21) return false;
  unsigned b[10];
  return std::sscanf(text, "%2x%2x%2x%2x:%2x%2x%2x%2x%2x%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7],
                     &b[8], &b[9]) == 10;
}

bool pmc_is_ipv4_text(const char* text, char* normal) {
  if (text == nullptr) return false;
  unsigned parts[4];
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (*p != '.') return false;
      ++p;
    }
    if (*p < '0' || *p > '9') return false;
    unsigned value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<unsigned>(*p - '0');
      // Testing after each digit prevents overflow however long the digit run is: the value is at
      // most 255 before the next step. "256" goes 2, 25, 256 and is refused; "007" ends as 7.
      if (value > 255) return false;
      ++p;
    }
    parts[i] = value;
  }
  if (*p != '\0') return false;
  if (normal != nullptr) std::snprintf(normal, 16, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
  return true;
}

// ---- the variants ------------------------------------------------------------------

long CPmcAddressServiceV6::normal_form(const char* text, IPmcString** normal) {
  if (text == nullptr || normal == nullptr) return PMC_E_INVALIDARG;
  *normal = nullptr;
  SocketUse use(true);
  if (use.code() != PMC_S_OK) return use.code();
  // This variant has no normal form for IPX texts. Identical ones still compare equal, because
  // same_address tests the strings before it converts them.
  if (pmc_is_ipx_text(text)) return PMC_E_FAIL;
  ADDRINFOA* list = nullptr;
  if (numeric_lookup(text, &list) != PMC_S_OK) return PMC_E_FAIL;
  const PmcSocketFunctions& f = NPmcSocketAPI::api();
  char host[NI_MAXHOST] = {};
  // Writing the parsed address back as a number makes different spellings agree: "2001:DB8:0:0::1"
  // and "2001:db8::1" both give "2001:db8::1". NI_NUMERICHOST avoids a reverse name lookup.
  int rc = f.fn_getnameinfo(list->ai_addr, static_cast<socklen_t>(list->ai_addrlen), host, sizeof host, nullptr, 0,
                            NI_NUMERICHOST);
  f.fn_freeaddrinfo(list);
  if (rc != 0) return PMC_E_FAIL;
  return new_string(host, normal);
}

long CPmcAddressServiceV6::classify(const char* text, IPmcNetworkAddress::EProtocol* kind) {
  if (text == nullptr || kind == nullptr) return PMC_E_INVALIDARG;
  *kind = IPmcNetworkAddress::PROTOCOL_NONE;
  SocketUse use(true);
  if (use.code() != PMC_S_OK) return use.code();
  if (pmc_is_ipx_text(text)) {
    *kind = IPmcNetworkAddress::PROTOCOL_IPX;
    return PMC_S_OK;
  }
  ADDRINFOA* list = nullptr;
  if (numeric_lookup(text, &list) != PMC_S_OK) return PMC_E_FAIL;
  *kind = kind_of_family(list->ai_family);
  NPmcSocketAPI::api().fn_freeaddrinfo(list);
  return PMC_S_OK;
}

long CPmcAddressServiceV4::classify(const char* text, IPmcNetworkAddress::EProtocol* kind) {
  if (text == nullptr || kind == nullptr) return PMC_E_INVALIDARG;
  *kind = IPmcNetworkAddress::PROTOCOL_NONE;
  SocketUse use(false);
  if (use.code() != PMC_S_OK) return use.code();
  if (pmc_is_ipv4_text(text, nullptr)) {
    *kind = IPmcNetworkAddress::PROTOCOL_UDP_IPV4;
  } else if (pmc_is_ipx_text(text)) {
    *kind = IPmcNetworkAddress::PROTOCOL_IPX;
  } else {
    // Neither form matched: the code is -7 here but -1 in the V6 variant, so callers should not
    // test for one value.
    return PMC_E_NOVARBIND;
  }
  return PMC_S_OK;
}

long CPmcAddressServiceV4::normal_form(const char* text, IPmcString** normal) {
  if (text == nullptr || normal == nullptr) return PMC_E_INVALIDARG;
  *normal = nullptr;
  SocketUse use(false);
  if (use.code() != PMC_S_OK) return use.code();
  char form[16];
  if (pmc_is_ipv4_text(text, form)) return new_string(form, normal);
  if (pmc_is_ipx_text(text)) return new_string(text, normal);
  return PMC_E_NOVARBIND;
}

// ---- shared operations -------------------------------------------------------------

long CPmcAddressServiceBase::resolve(const char*, IPmcPtrList<IPmcNetworkAddress>**) { return PMC_E_NOTSUPPORTED; }
long CPmcAddressServiceBase::host_name(const char*, IPmcString**) { return PMC_E_NOTSUPPORTED; }
long CPmcAddressServiceBase::local_address(IPmcNetworkAddress::EProtocol, IPmcNetworkAddress**) {
  return PMC_E_NOTSUPPORTED;
}
long CPmcAddressServiceBase::service_port(const char*, IPmcNetworkAddress::EProtocol, unsigned short*) {
  return PMC_E_NOTSUPPORTED;
}
long CPmcAddressServiceBase::source_address_for(IPmcNetworkAddress*, IPmcNetworkAddress**) {
  return PMC_E_NOTSUPPORTED;
}

long pmc_ipv4_adapters_available(LPFN_GETADAPTERSINFO get_adapters_info, bool* available, bool* decided) {
  *available = false;
  *decided = false;
  if (get_adapters_info == nullptr) return PMC_S_OK;
  ULONG size = 0;
  // A call without a buffer asks for the size needed. ERROR_NO_DATA is a definite no, hence
  // decided with available false; other unexpected codes leave decided false, and the caller tries
  // a socket.
  ULONG rc = get_adapters_info(nullptr, &size);
  if (rc == ERROR_NO_DATA) {
    *decided = true;
    return PMC_S_OK;
  }
  if (rc != ERROR_BUFFER_OVERFLOW) return PMC_S_OK;
  if (size == 0) return PMC_E_OUTOFMEMORY;
  auto* list = static_cast<IP_ADAPTER_INFO*>(std::calloc(1, size));
  if (list == nullptr) return PMC_E_OUTOFMEMORY;
  if (get_adapters_info(list, &size) == ERROR_SUCCESS) {
    *decided = true;
    for (IP_ADAPTER_INFO* a = list; a != nullptr; a = a->Next) {
      if (a->Type != MIB_IF_TYPE_LOOPBACK && std::strcmp(a->IpAddressList.IpAddress.String, "0.0.0.0") != 0) {
        *available = true;
        break;
      }
    }
  }
  std::free(list);
  return PMC_S_OK;
}

// Unlike the IPv4 check this has no undecided outcome: a missing function or a failing query
// counts as not available, and no socket is tried afterwards.
long pmc_ipv6_adapters_available(LPFN_GETADAPTERSADDRESSES get_adapters_addresses, bool* available) {
  *available = false;
  if (get_adapters_addresses == nullptr) return PMC_S_OK;
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_PREFIX;
  ULONG size = 0;
  if (get_adapters_addresses(AF_INET6, flags, nullptr, nullptr, &size) != ERROR_BUFFER_OVERFLOW) return PMC_S_OK;
  auto* list = static_cast<IP_ADAPTER_ADDRESSES*>(std::calloc(1, size == 0 ? 1 : size));
  if (list == nullptr) return PMC_E_OUTOFMEMORY;
  if (get_adapters_addresses(AF_INET6, flags, nullptr, list, &size) == ERROR_SUCCESS) {
    for (IP_ADAPTER_ADDRESSES* a = list; a != nullptr && !*available; a = a->Next) {
      if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || a->IfType == IF_TYPE_TUNNEL) continue;
      IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress;
      // Just the adapter's first unicast address is looked at, and it must be long enough to be
      // read as SOCKADDR_IN6 before the cast below.
      if (u == nullptr || u->Address.lpSockaddr == nullptr ||
          u->Address.iSockaddrLength < static_cast<INT>(sizeof(SOCKADDR_IN6)) ||
          u->Address.lpSockaddr->sa_family != AF_INET6)
        continue;
      const auto* in6 = reinterpret_cast<const SOCKADDR_IN6*>(u->Address.lpSockaddr);
      // One non-zero byte is enough: "fe80::1" passes on its first byte, while the unspecified
      // address "::" has none.
      for (BYTE b : in6->sin6_addr.u.Byte)
        if (b != 0) *available = true;
    }
  }
  std::free(list);
  return PMC_S_OK;
}

long CPmcAddressServiceBase::transport_available(IPmcNetworkAddress::EProtocol kind, bool* available) {
  if (available == nullptr) return PMC_E_INVALIDARG;
  *available = false;
  // The transport counts as available if a socket of this kind can be created. The failure code is
  // dropped, and a socket handed out is released at once.
  auto socket_test = [&]() {
    DataGramSocket* socket = nullptr;
    *available = pmc_create_datagram_socket(kind, &socket) == PMC_S_OK;
    if (socket != nullptr) socket->release();
  };
  if (kind == IPmcNetworkAddress::PROTOCOL_UDP_IPV4) {
    HMODULE iphlp = pmc_load_library(u"iphlpapi.dll");
    auto fn = iphlp ? reinterpret_cast<LPFN_GETADAPTERSINFO>(reinterpret_cast<void*>(GetProcAddress(iphlp, "GetAdaptersInfo")))
                    : nullptr;
    bool decided = false;
    long code = pmc_ipv4_adapters_available(fn, available, &decided);
    pmc_free_library(iphlp);
    if (code != PMC_S_OK) return code;
    if (!decided) socket_test();
    return PMC_S_OK;
  }
  if (kind == IPmcNetworkAddress::PROTOCOL_UDP_IPV6) {
    HMODULE iphlp = pmc_load_library(u"iphlpapi.dll");
    if (iphlp == nullptr) return PMC_S_OK;
    auto fn = reinterpret_cast<LPFN_GETADAPTERSADDRESSES>(
        reinterpret_cast<void*>(GetProcAddress(iphlp, "GetAdaptersAddresses")));
    long code = pmc_ipv6_adapters_available(fn, available);
    pmc_free_library(iphlp);
    return code;
  }
  socket_test();
  return PMC_S_OK;
}

// ---- the service object's plain operations and the accessors ------------------------------

long IPmcAddressService::is_valid(const char* text, bool* valid) {
  if (valid == nullptr) return PMC_E_INVALIDARG;
  *valid = false;
  EProtocol kind = IPmcNetworkAddress::PROTOCOL_NONE;
  // Bad text comes back as a failure code with *valid false. Success with false is left for an
  // address family that kind_of_family does not map.
  long code = classify(text, &kind);
  if (code != PMC_S_OK) return code;
  *valid = kind != IPmcNetworkAddress::PROTOCOL_NONE;
  return PMC_S_OK;
}

long IPmcAddressService::same_address(const char* a, const char* b, bool* same) {
  if (same == nullptr) return PMC_E_INVALIDARG;
  *same = false;
  if (a == nullptr || b == nullptr) return PMC_E_INVALIDARG;
  // The same text is the same address whatever its form.
  if (std::strcmp(a, b) == 0) {
    *same = true;
    return PMC_S_OK;
  }
  // If either text has no normal form, its failure code is returned and *same stays false. na is
  // released on both outcomes of the second conversion.
  IPmcString* na = nullptr;
  long code = normal_form(a, &na);
  if (code != PMC_S_OK) return code;
  IPmcString* nb = nullptr;
  code = normal_form(b, &nb);
  if (code == PMC_S_OK) {
    *same = std::strcmp(na->c_str(), nb->c_str()) == 0;
    nb->release();
  }
  na->release();
  return code;
}

// Expands to whole statements ending in a return, so it must come last in a function body, and a
// parameter named s or code would clash with its locals. If the service cannot be created, output
// arguments are left untouched.
#define PMC_FORWARD(call)                     \
  IPmcAddressService* s = nullptr;            \
  long code = service(&s);                    \
  if (code != PMC_S_OK) return code;          \
  return s->call

long pmc_address_normal_form(const char* text, IPmcString** normal) { PMC_FORWARD(normal_form(text, normal)); }
long pmc_address_classify(const char* text, IPmcNetworkAddress::EProtocol* kind) { PMC_FORWARD(classify(text, kind)); }
long pmc_address_resolve(const char* host, IPmcPtrList<IPmcNetworkAddress>** addresses) {
  PMC_FORWARD(resolve(host, addresses));
}
long pmc_address_host_name(const char* address, IPmcString** name) { PMC_FORWARD(host_name(address, name)); }
long pmc_address_local_address(IPmcNetworkAddress::EProtocol kind, IPmcNetworkAddress** address) {
  PMC_FORWARD(local_address(kind, address));
}
long pmc_address_service_port(const char* service_name, IPmcNetworkAddress::EProtocol kind, unsigned short* port) {
  PMC_FORWARD(service_port(service_name, kind, port));
}
long pmc_address_source_address_for(IPmcNetworkAddress* destination, IPmcNetworkAddress** source) {
  PMC_FORWARD(source_address_for(destination, source));
}
long pmc_address_transport_available(IPmcNetworkAddress::EProtocol kind, bool* available) {
  PMC_FORWARD(transport_available(kind, available));
}
long pmc_address_is_valid(const char* text, bool* valid) { PMC_FORWARD(is_valid(text, valid)); }
long pmc_address_same(const char* a, const char* b, bool* same) { PMC_FORWARD(same_address(a, b, same)); }

#undef PMC_FORWARD
