/*
 * Carries datagrams over three transports behind one base class. The base handles opening,
 * sending, receiving, options and comparison, while a small subclass per protocol starts the
 * library, creates the handle and converts between address objects and raw socket records. The
 * factory picks the subclass, gives it a local address and runs open(), which must succeed before
 * a caller gets the socket. Outgoing addresses pass through to_record and incoming ones through
 * to_address. Socket calls go through a function table, in which the protocol-independent name
 * functions may be null. The destructor undoes whatever part of the opening was reached.
 */
#include "DataGramSocket.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "PmcLog.h"
#include "PmcResult.h"
#include "PmcSocketApi.h"

namespace {

using EProtocol = IPmcNetworkAddress::EProtocol;

// The record is cast to SOCKADDR_STORAGE and back without copying, so a size or alignment mismatch
// would make those casts invalid.
static_assert(sizeof(PmcSocketRecord) == sizeof(SOCKADDR_STORAGE) && alignof(PmcSocketRecord) >= alignof(SOCKADDR_STORAGE));
// The header keeps the handle as a UINT_PTR; equal sizes let a SOCKET pass through it without
// losing bits.
static_assert(sizeof(UINT_PTR) == sizeof(SOCKET));

const PmcSocketFunctions& ws() { return NPmcSocketAPI::api(); }

const SOCKADDR* as_sockaddr(const PmcSocketRecord* record) { return reinterpret_cast<const SOCKADDR*>(record); }
SOCKADDR_STORAGE* as_storage(PmcSocketRecord* record) { return reinterpret_cast<SOCKADDR_STORAGE*>(record); }

// The library keeps one error value per thread and later socket calls can overwrite it, so read it
// straight after the call that failed.
int last_error() { return ws().fn_WSAGetLastError(); }

// The IPX socket address record (family 6).
struct IpxRecord {
  SHORT sa_family;
  char sa_netnum[4];
  char sa_nodenum[6];
  USHORT sa_socket;
};
// 2 + 4 + 6 + 2 bytes with no padding. The layout is laid over raw records, and same_endpoint
// compares it bytewise, so padding would break both.
static_assert(sizeof(IpxRecord) == 14);

// Dotted text to an address in network order; the all-ones result counts
// only for the limited broadcast address itself.
bool parse_ipv4(const char* text, ULONG* address) {
  if (text == nullptr) return false;
  ULONG value = ws().fn_inet_addr(text);
  if (value == INADDR_NONE && std::strncmp(text, "255.255.255.255", 15) != 0) return false;
  *address = value;
  return true;
}

class DataGramSocketIPv4 final : public DataGramSocket {
 public:
  DataGramSocketIPv4() : DataGramSocket(IPmcNetworkAddress::PROTOCOL_UDP_IPV4) {}
  void release() override { delete this; }

 protected:
  long start_library() override { return pmc_socket_startup_1_1(); }
  long any_address(IPmcNetworkAddress* address) override {
    return address->set("0.0.0.0", IPmcNetworkAddress::PROTOCOL_NONE, 0);
  }
  bool to_address(const PmcSocketRecord* raw, IPmcNetworkAddress* address) override {
    const SOCKADDR* record = as_sockaddr(raw);
    const auto* in = reinterpret_cast<const SOCKADDR_IN*>(record);
    // inet_ntoa returns a buffer owned by the library that a later call on the same thread
    // overwrites, so the text is handed on before any other socket call.
    const char* text = ws().fn_inet_ntoa(in->sin_addr);
    if (text == nullptr) return false;
    if (address->set(text, IPmcNetworkAddress::PROTOCOL_UDP_IPV4, 0) != PMC_S_OK) return false;
    address->set_kind(IPmcNetworkAddress::PROTOCOL_UDP_IPV4);
    address->set_port(ws().fn_ntohs(in->sin_port));
    return true;
  }
  bool to_record(IPmcNetworkAddress* address, PmcSocketRecord* raw) override {
    SOCKADDR_STORAGE* record = as_storage(raw);
    ULONG value = 0;
    if (!parse_ipv4(address->text_data(), &value)) return false;
    std::memset(record, 0, sizeof(*record));
    auto* in = reinterpret_cast<SOCKADDR_IN*>(record);
    in->sin_family = AF_INET;
    in->sin_port = ws().fn_htons(address->port());
    // inet_addr already delivers network order, so the address is stored as it is; only the port,
    // held in host order, is swapped.
    in->sin_addr.S_un.S_addr = value;
    return true;
  }
  long create_handle() override {
    handle_ = ws().fn_socket(AF_INET, SOCK_DGRAM, 0);
    return handle_ == INVALID_SOCKET ? PMS_E_BIND : PMC_S_OK;
  }
};

class DataGramSocketIPX final : public DataGramSocket {
 public:
  DataGramSocketIPX() : DataGramSocket(IPmcNetworkAddress::PROTOCOL_IPX) {}
  void release() override { delete this; }

 protected:
  long start_library() override { return pmc_socket_startup_1_1(); }
  long any_address(IPmcNetworkAddress* address) override {
    return address->set("00000000:000000000000", IPmcNetworkAddress::PROTOCOL_NONE, 0);
  }
  bool to_address(const PmcSocketRecord* raw, IPmcNetworkAddress* address) override {
    const SOCKADDR* record = as_sockaddr(raw);
    const auto* ipx = reinterpret_cast<const IpxRecord*>(record);
    const auto* n = reinterpret_cast<const unsigned char*>(ipx->sa_netnum);
    const auto* d = reinterpret_cast<const unsigned char*>(ipx->sa_nodenum);
    char text[32];
    // The text is 8 + 1 + 12 = 21 characters, well within the buffer. The unsigned char pointers
    // matter: through plain char, a byte such as 0xff could be sign-extended and print as
    // ffffffff.
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x", n[0], n[1], n[2], n[3], d[0], d[1],
                  d[2], d[3], d[4], d[5]);
    if (address->set(text, IPmcNetworkAddress::PROTOCOL_IPX, 0) != PMC_S_OK) return false;
    address->set_kind(IPmcNetworkAddress::PROTOCOL_IPX);
    address->set_port(ws().fn_ntohs(ipx->sa_socket));
    return true;
  }
  bool to_record(IPmcNetworkAddress* address, PmcSocketRecord* raw) override {
    SOCKADDR_STORAGE* record = as_storage(raw);
    const char* text = address->text_data();
    unsigned b[10];
    // Each field takes at most two hex digits and all ten must convert. For
    // "00000001:0a0b0c0d0e0f", b[0] to b[3] are the network 0, 0, 0, 1 and b[4] to b[9] the node
    // 0a to 0f. The record is not touched until the text has been read.
    if (text == nullptr || std::sscanf(text, "%2x%2x%2x%2x:%2x%2x%2x%2x%2x%2x", &b[0], &b[1], &b[2], &b[3], &b[4],
                                       &b[5], &b[6], &b[7], &b[8], &b[9]) != 10)
      return false;
    std::memset(record, 0, sizeof(*record));
    auto* ipx = reinterpret_cast<IpxRecord*>(record);
    ipx->sa_family = AF_IPX;
    for (int i = 0; i < 4; ++i) ipx->sa_netnum[i] = static_cast<char>(b[i]);
    for (int i = 0; i < 6; ++i) ipx->sa_nodenum[i] = static_cast<char>(b[4 + i]);
    ipx->sa_socket = ws().fn_htons(address->port());
    return true;
  }
  long create_handle() override {
    handle_ = ws().fn_socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
    return handle_ == INVALID_SOCKET ? PMS_E_BIND : PMC_S_OK;
  }
};

class DataGramSocketIPv6 final : public DataGramSocket {
 public:
  DataGramSocketIPv6() : DataGramSocket(IPmcNetworkAddress::PROTOCOL_UDP_IPV6) {}
  void release() override { delete this; }

 protected:
  long start_library() override { return pmc_socket_startup_2_2(); }
  long any_address(IPmcNetworkAddress* address) override {
    return address->set("0000:0000:0000:0000:0000:0000:0000:0000", IPmcNetworkAddress::PROTOCOL_NONE, 0);
  }
  bool to_address(const PmcSocketRecord* raw, IPmcNetworkAddress* address) override {
    const SOCKADDR* record = as_sockaddr(raw);
    // The table may lack this function, in which case no address can be converted and open() fails
    // for this protocol.
    if (ws().fn_getnameinfo == nullptr) return false;
    // The record is always 128 bytes, but getnameinfo wants the length that belongs to the family:
    // 16 for IPv4, 14 for IPX, 28 for IPv6.
    int length = record->sa_family == AF_INET ? 16 : record->sa_family == AF_IPX ? 14 : record->sa_family == AF_INET6 ? 28 : 128;
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    // The numeric flags keep this to formatting: no name lookup takes place, and the service comes
    // back as decimal digits that strtoul can turn into the port.
    if (ws().fn_getnameinfo(record, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
      return false;
    // The kind follows the family found in the record, not the protocol of this socket.
    EProtocol kind = record->sa_family == AF_INET    ? IPmcNetworkAddress::PROTOCOL_UDP_IPV4
                     : record->sa_family == AF_IPX   ? IPmcNetworkAddress::PROTOCOL_IPX
                     : record->sa_family == AF_INET6 ? IPmcNetworkAddress::PROTOCOL_UDP_IPV6
                                                     : IPmcNetworkAddress::PROTOCOL_NONE;
    if (address->set(host, kind, 0) != PMC_S_OK) return false;
    address->set_kind(kind);
    address->set_port(static_cast<unsigned short>(std::strtoul(service, nullptr, 10)));
    return true;
  }
  bool to_record(IPmcNetworkAddress* address, PmcSocketRecord* raw) override {
    SOCKADDR_STORAGE* record = as_storage(raw);
    const PmcSocketFunctions& f = ws();
    if (f.fn_getaddrinfo == nullptr || address->text_data() == nullptr) return false;
    char port[16];
    std::snprintf(port, sizeof port, "%d", address->port());
    ADDRINFOA hints{};
    hints.ai_flags = AI_PASSIVE;
    // No family is forced, so IPv4 text is accepted too and gives an AF_INET record. Without
    // AI_NUMERICHOST a host name is also looked up, which can take time.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    ADDRINFOA* list = nullptr;
    if (f.fn_getaddrinfo(address->text_data(), port, &hints, &list) != 0 || list == nullptr) return false;
    // Only the first result is used. An IPv6 result fills 28 of the 128 bytes, so the record is
    // cleared first to leave no stale bytes in the rest, and the copy is capped at the record's
    // size.
    std::memset(record, 0, sizeof(*record));
    size_t length = list->ai_addrlen < sizeof(*record) ? list->ai_addrlen : sizeof(*record);
    std::memcpy(record, list->ai_addr, length);
    f.fn_freeaddrinfo(list);
    return true;
  }
  long create_handle() override {
    handle_ = ws().fn_socket(AF_INET6, SOCK_DGRAM, 0);
    return handle_ == INVALID_SOCKET ? PMS_E_BIND : PMC_S_OK;
  }
};

}  // namespace

DataGramSocket::~DataGramSocket() {
  if (local_ != nullptr) local_->release();
  // The handle must be closed while the library is still started, so the clean-up comes last. Each
  // step is guarded because the object may be released after a partly failed opening.
  if (handle_ != kNoHandle) ws().fn_closesocket(handle_);
  if (started_) pmc_socket_cleanup();
}

// Returns at the first failure without undoing anything; the factory then releases the object and
// the destructor does the clean-up. local_ must already be set, since it supplies the address to
// bind and receives the one obtained.
long DataGramSocket::open() {
  long code = start_library();
  if (code != PMC_S_OK) return code;
  // Set only after a successful start, so that the destructor's clean-up balances exactly one
  // start-up.
  started_ = true;
  PmcLogHandle& log = pmc_log_socket();
  // The subclass's own code is replaced by PMS_E_SOCKET here. A failed socket() leaves
  // INVALID_SOCKET in handle_, the same all-ones value as kNoHandle, so the destructor does not
  // try to close it.
  if (create_handle() != PMC_S_OK) {
    log.write(PMC_LOG_ERROR, "fail socket(). WSAGetLastError()=%d", last_error());
    return PMS_E_SOCKET;
  }
  PmcSocketRecord record;
  if (!to_record(local_, &record)) return PMS_E_BIND;
  if (ws().fn_bind(handle_, reinterpret_cast<const SOCKADDR*>(&record), sizeof(record)) != 0) {
    log.write(PMC_LOG_ERROR, "fail bind(). WSAGetLastError()=%d", last_error());
    return PMS_E_BIND;
  }
  PmcSocketRecord bound{};
  int length = sizeof(bound);
  // After binding to port 0 the system has picked a port; reading the name back is how local_
  // learns it. Binding to port 0 might thus leave local_ with port 50000, for example.
  if (ws().fn_getsockname(handle_, reinterpret_cast<SOCKADDR*>(&bound), &length) != 0) return PMC_E_FAIL;
  if (!to_address(&bound, local_)) return PMC_E_FAIL;
  log.write(PMC_LOG_DEBUG, "create socket. id:0x%x port:%d(0x%x)", static_cast<unsigned>(handle_), local_->port(),
            local_->port());
  return PMC_S_OK;
}

// The destination is converted by this socket's own to_record, so text that the protocol cannot
// read gives PMC_E_INVALIDARG before anything is sent.
long DataGramSocket::send(const unsigned char* bytes, unsigned length, IPmcNetworkAddress* destination) {
  if (bytes == nullptr || destination == nullptr) return PMC_E_INVALIDARG;
  PmcLogHandle& log = pmc_log_socket();
  const char* text = destination->text_data();
  log.write(PMC_LOG_DEBUG, "[DataGramSocket::send] send packet. port:%d(0x%x) -> %s:%d(0x%x).", local_->port(),
            local_->port(), text ? text : "", destination->port(), destination->port());
  PmcSocketRecord record;
  if (!to_record(destination, &record)) return PMC_E_INVALIDARG;
  int sent = ws().fn_sendto(handle_, reinterpret_cast<const char*>(bytes), static_cast<int>(length), 0,
                            reinterpret_cast<const SOCKADDR*>(&record), sizeof(record));
  if (sent == SOCKET_ERROR) {
    log.write(PMC_LOG_ERROR, "fail send(). WSAGetLastError()=%d", last_error());
    return PMS_E_SEND;
  }
  if (static_cast<unsigned>(sent) != length) {
    // A datagram that left only in part is not the request.
    log.write(PMC_LOG_WARN, "send(). size of sended bytes is not same that of buffer.");
    return PMS_E_SEND;
  }
  return PMC_S_OK;
}

// Waits with select, then reads one datagram. On success the caller takes over the address in
// *source, as the socket keeps no pointer to it; on failures after the argument check *source is
// null.
long DataGramSocket::receive(unsigned char* buffer, unsigned capacity, int timeout_ms, unsigned* received,
                             IPmcNetworkAddress** source) {
  if (buffer == nullptr || received == nullptr || source == nullptr) return PMC_E_INVALIDARG;
  *source = nullptr;
  PmcLogHandle& log = pmc_log_socket();
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(handle_, &readable);
  timeval wait{};
  // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us. A timeout
  // of 0 only polls.
  wait.tv_sec = timeout_ms / 1000;
  wait.tv_usec = (timeout_ms % 1000) * 1000;
  // Winsock ignores the first argument. A null wait blocks until something arrives, which is how
  // -1 is carried out.
  int ready = ws().fn_select(0, &readable, nullptr, nullptr, timeout_ms == -1 ? nullptr : &wait);
  if (ready == SOCKET_ERROR) {
    log.write(PMC_LOG_ERROR, "fail select(). WSAGetLastError()=%d", last_error());
    return PMS_E_RECEIVE;
  }
  if (ready == 0) {
    log.write(PMC_LOG_TRACE, "select API timeout.");
    return PMS_E_TIMEOUT;
  }
  PmcSocketRecord from{};
  int from_length = sizeof(from);
  // A datagram larger than capacity makes Winsock's recvfrom fail, so it ends as PMS_E_RECEIVE and
  // not as a shortened success. A count of 0 is a valid empty datagram.
  int count = ws().fn_recvfrom(handle_, reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0,
                               reinterpret_cast<SOCKADDR*>(&from), &from_length);
  if (count < 0) {
    log.write(PMC_LOG_ERROR, "fail recvfrom(). WSAGetLastError()=%d", last_error());
    return PMS_E_RECEIVE;
  }
  *received = static_cast<unsigned>(count);
  long code = PMC_S_OK;
  IPmcNetworkAddress* address = pmc_create_network_address(&code);
  if (address == nullptr) return PMC_E_OUTOFMEMORY;
  // By now the datagram has left the queue and *received is set, so a failure here loses it;
  // calling again waits for the next one.
  if (!to_address(&from, address)) {
    log.write(PMC_LOG_ERROR, "[DataGramSocket::receive] fail create CPmcNetworkAddress ( success recvfrom() ).");
    address->release();
    return PMC_E_FAIL;
  }
  log.write(PMC_LOG_DEBUG, "[DataGramSocket::receive] receive packet port:%d(0x%x) <- %s:%d(0x%x).", local_->port(),
            local_->port(), address->text_data(), address->port(), address->port());
  *source = address;
  return PMC_S_OK;
}

long DataGramSocket::set_broadcast(bool flag) {
  // IPv6 has no broadcast, so the request succeeds without touching the handle and callers need
  // not treat that protocol apart.
  if (protocol_ == IPmcNetworkAddress::PROTOCOL_UDP_IPV6) return PMC_S_OK;
  int value = flag ? 1 : 0;
  if (ws().fn_setsockopt(handle_, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&value), sizeof(value)) != 0) {
    pmc_log_socket().write(PMC_LOG_ERROR, "fail setsockopt(). can't set broadcast flag. WSAGetLastError()=%d",
                           last_error());
    return PMC_E_FAIL;
  }
  return PMC_S_OK;
}

// The membership belongs to the handle and ends when it is closed. IPX has no branch here and
// yields PMC_E_INVALIDARG.
long DataGramSocket::join_multicast(const char* group) {
  PmcLogHandle& log = pmc_log_socket();
  if (protocol_ == IPmcNetworkAddress::PROTOCOL_UDP_IPV4) {
    ULONG address = 0;
    if (!parse_ipv4(group, &address)) {
      log.write(PMC_LOG_ERROR, "fail inet_addr(). WSAGetLastError()=%d", last_error());
      return PMC_E_FAIL;
    }
    IP_MREQ request{};
    request.imr_multiaddr.S_un.S_addr = address;
    // INADDR_ANY, like interface index 0 in the IPv6 branch, leaves the choice of interface to the
    // system.
    request.imr_interface.S_un.S_addr = INADDR_ANY;
    if (ws().fn_setsockopt(handle_, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&request),
                           sizeof(request)) != 0) {
      log.write(PMC_LOG_ERROR, "fail setsockopt(). can't set multicast flag. WSAGetLastError()=%d", last_error());
      return PMC_E_FAIL;
    }
    return PMC_S_OK;
  }
  if (protocol_ == IPmcNetworkAddress::PROTOCOL_UDP_IPV6) {
    IPV6_MREQ request{};
    long code = pmc_ipv6_text_to_bytes(group, request.ipv6mr_multiaddr.u.Byte);
    if (code != PMC_S_OK) return code;
    request.ipv6mr_interface = 0;
    if (ws().fn_setsockopt(handle_, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&request),
                           sizeof(request)) != 0) {
      log.write(PMC_LOG_ERROR, "fail setsockopt(). can't set multicast flag. WSAGetLastError()=%d", last_error());
      return PMC_E_FAIL;
    }
    return PMC_S_OK;
  }
  return PMC_E_INVALIDARG;
}

// Comparing records instead of texts makes different spellings equal: on an IPv6 socket "::1" and
// "0:0:0:0:0:0:0:1" with the same port match. Null or unconvertible addresses are never equal, not
// even to themselves.
bool DataGramSocket::same_endpoint(IPmcNetworkAddress* a, IPmcNetworkAddress* b) {
  if (a == nullptr || b == nullptr) return false;
  PmcSocketRecord raw_a, raw_b;
  if (!to_record(a, &raw_a) || !to_record(b, &raw_b)) return false;
  const SOCKADDR_STORAGE& ra = *as_storage(&raw_a);
  const SOCKADDR_STORAGE& rb = *as_storage(&raw_b);
  if (ra.ss_family != rb.ss_family) return false;
  if (ra.ss_family == AF_INET) {
    const auto* x = reinterpret_cast<const SOCKADDR_IN*>(&ra);
    const auto* y = reinterpret_cast<const SOCKADDR_IN*>(&rb);
    return x->sin_port == y->sin_port && x->sin_addr.S_un.S_addr == y->sin_addr.S_un.S_addr;
  }
  if (ra.ss_family == AF_INET6) {
    const auto* x = reinterpret_cast<const SOCKADDR_IN6*>(&ra);
    const auto* y = reinterpret_cast<const SOCKADDR_IN6*>(&rb);
    // Flow information and scope are left out, so link-local addresses that differ only in their
    // zone count as equal.
    return x->sin6_port == y->sin6_port && std::memcmp(&x->sin6_addr, &y->sin6_addr, 16) == 0;
  }
  // Bytewise comparison works because to_record clears the record and the 14 bytes hold just
  // family, network, node and socket.
  if (ra.ss_family == AF_IPX) return std::memcmp(&ra, &rb, sizeof(IpxRecord)) == 0;
  return false;
}

// From the allocation on, each failure goes through release(), so a half-opened socket is never
// handed out and *socket stays null.
long pmc_create_datagram_socket(IPmcNetworkAddress::EProtocol protocol, unsigned short port, DataGramSocket** socket) {
  if (socket == nullptr) return PMC_E_INVALIDARG;
  *socket = nullptr;
  DataGramSocket* made = nullptr;
  switch (protocol) {
    case IPmcNetworkAddress::PROTOCOL_UDP_IPV4: made = new (std::nothrow) DataGramSocketIPv4; break;
    case IPmcNetworkAddress::PROTOCOL_IPX: made = new (std::nothrow) DataGramSocketIPX; break;
    case IPmcNetworkAddress::PROTOCOL_UDP_IPV6: made = new (std::nothrow) DataGramSocketIPv6; break;
    default: return PMC_E_INVALIDARG;
  }
  if (made == nullptr) return PMC_E_OUTOFMEMORY;
  long code = PMC_S_OK;
  made->local_ = pmc_create_network_address(&code);
  if (made->local_ == nullptr) {
    made->release();
    return PMC_E_OUTOFMEMORY;
  }
  made->local_->set_kind(protocol);
  made->local_->set_port(port);
  code = made->any_address(made->local_);
  if (code == PMC_S_OK) code = made->open();
  if (code != PMC_S_OK) {
    made->release();
    return code;
  }
  *socket = made;
  return PMC_S_OK;
}

long pmc_create_datagram_socket(IPmcNetworkAddress::EProtocol protocol, DataGramSocket** socket) {
  return pmc_create_datagram_socket(protocol, 0, socket);
}

// Expands "::" first, then parses exactly eight groups into network-order bytes. A failure
// part-way can leave the earlier groups already written to bytes.
long pmc_ipv6_text_to_bytes(const char* text, unsigned char bytes[16]) {
  if (text == nullptr || bytes == nullptr) return PMC_E_INVALIDARG;
  std::string full(text);
  size_t gap = full.find("::");
  if (gap != std::string::npos) {
    std::string left = full.substr(0, gap);
    std::string right = full.substr(gap + 2);
    auto groups = [](const std::string& part) {
      if (part.empty()) return 0;
      int n = 1;
      for (char c : part)
        if (c == ':') ++n;
      return n;
    };
    // For "fe80::1" both sides have one group, so missing is 6 and the text becomes
    // "fe80:0:0:0:0:0:0:1". A bare "::" gives eight zeros. With eight groups already present
    // nothing is missing and the text is refused. A second "::" stays in the right part and fails
    // later as an empty group.
    int missing = 8 - groups(left) - groups(right);
    if (missing < 1) return PMC_E_INVALIDARG;
    std::string fill = "0";
    for (int i = 1; i < missing; ++i) fill += ":0";
    full = (left.empty() ? "" : left + ":") + fill + (right.empty() ? "" : ":" + right);
  } else if (full.size() > 43) {
    // A fully written address takes 39 characters, which leaves four for a zone; the rest is cut
    // off before parsing.
    full.resize(43);
  }
  const char* p = full.c_str();
  for (int group = 0; group < 8; ++group) {
    if (group > 0) {
      if (*p != ':') return PMC_E_INVALIDARG;
      ++p;
    }
    unsigned value = 0;
    int digits = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p, ++digits) {
      // Setting bit 0x20 lower-cases a letter, so 'F' and 'f' both give 15.
      value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (*p | 0x20) - 'a' + 10);
      // Checked after each digit, so value stays small and cannot overflow, while leading zeros of
      // any number are accepted.
      if (value > 0xffff) return PMC_E_INVALIDARG;
    }
    if (digits == 0) return PMC_E_INVALIDARG;
    // High byte first: the group "fe80" is stored as 0xfe, 0x80.
    bytes[2 * group] = static_cast<unsigned char>(value >> 8);
    bytes[2 * group + 1] = static_cast<unsigned char>(value);
  }
  // A zone ("%2", "%eth0") may follow; anything else does not belong.
  if (*p != '\0' && *p != '%') return PMC_E_INVALIDARG;
  return PMC_S_OK;
}
