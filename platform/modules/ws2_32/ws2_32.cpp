// "ws2_32.dll": Windows Sockets over the host's sockets. This file sees only
// the Windows declarations; every host call goes through ws_host.h.
//
// A SOCKET is the host descriptor. Only descriptors made here count as
// sockets: any other number is refused with WSAENOTSOCK, so a stale or
// made-up SOCKET never closes or reads a descriptor of someone else.
#define QV_WINSOCK_NO_NAME_MACROS
#include "win/winsock2.h"
#include "win/ws2tcpip.h"
#include "win/modules.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "ws_host.h"

namespace {

namespace host = qvws::host;

// Family numbers go to and from the host without translation: socket() passes af straight through,
// and a result's family lands unchanged in ai_family. If the two sides' numbers ever differed, the
// build stops here.
static_assert(host::kFamilyInet == AF_INET && host::kFamilyInet6 == AF_INET6 && host::kFamilyUnspec == AF_UNSPEC);

// What the host cannot tell later in Windows terms. Lookup hands out a copy, so a call works on a
// snapshot taken before its host call; a change has to be made in the table under the lock, not in
// the copy.
struct SocketState {
  int family = 0;
  int type = 0;
  // Set only through FIONBIO. It decides whether a host "try again" is reported as WSAEWOULDBLOCK
  // or as an expired time-out.
  bool nonblocking = false;
  bool send_shut = false;
  // Checked by recvfrom before the host is asked, so a receive after shutdown fails with
  // WSAESHUTDOWN.
  bool receive_shut = false;
  bool bound = false;  // by bind, or implicitly by connect, sendto or accept
  // The time-outs as set: the host keeps them in its own granularity.
  DWORD receive_timeout = 0;
  DWORD send_timeout = 0;
};

// The lock guards both other fields. No host call is made while it is held, so a thread blocked in
// accept or recv does not stop the others from using their sockets.
struct State {
  std::mutex lock;
  // Successful WSAStartup calls not yet matched by WSACleanup. At zero, Started and Lookup refuse
  // with WSANOTINITIALISED.
  int startups = 0;
  std::unordered_map<SOCKET, SocketState> sockets;
};

// Never destroyed: a despooler or poll thread may still be inside a socket
// call while the process runs its exit handlers. It lives in the module's
// own storage, and the last WSACleanup gives back the table's memory, so
// that an unloaded module leaves nothing behind.
State& Shared() {
  // Placement new into static bytes registers no destructor to run at exit. The static pointer
  // below makes the construction happen once, even when two threads arrive first together; alignas
  // is needed because a plain byte array has no alignment of its own.
  alignas(State) static unsigned char storage[sizeof(State)];
  static State* state = new (storage) State;
  return *state;
}

// Sets the thread's error and returns SOCKET_ERROR, so that an int call can fail in one statement.
// Functions that return a SOCKET or a pointer call it for the error alone and return their own
// failure value.
int Fail(int error) {
  SetLastError(static_cast<DWORD>(error));
  return SOCKET_ERROR;
}

// For the calls that have no socket to pass to Lookup. The answer holds only for the moment of the
// check, as the lock is released on return.
bool Started() {
  State& s = Shared();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.startups > 0;
}

// The socket's state, or false with the error set (not started, not a socket).
bool Lookup(SOCKET socket, SocketState* state) {
  State& s = Shared();
  std::lock_guard<std::mutex> guard(s.lock);
  // Tested before the table, so that any number gives WSANOTINITIALISED after the last cleanup,
  // not WSAENOTSOCK.
  if (s.startups == 0) {
    SetLastError(WSANOTINITIALISED);
    return false;
  }
  auto it = s.sockets.find(socket);
  if (it == s.sockets.end()) {
    SetLastError(WSAENOTSOCK);
    return false;
  }
  // Copied while the lock is held. Callers that need only the check pass null.
  if (state != nullptr) *state = it->second;
  return true;
}

// Finds the socket afresh, because the lock was not held during the host call before it and
// another thread may have closed the socket meanwhile; then nothing is changed. The change is a
// plain function pointer, so lambdas passed here cannot capture and get their value as the
// argument.
void Update(SOCKET socket, void (*change)(SocketState&, bool), bool value) {
  State& s = Shared();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.sockets.find(socket);
  if (it != s.sockets.end()) change(it->second, value);
}

// Call it only once the host has given the socket a local address: getsockname refuses a socket
// without this mark.
void MarkBound(SOCKET socket) {
  Update(socket, [](SocketState& st, bool) { st.bound = true; }, true);
}

// Table keys began as host descriptors, so the cast gives the same number back. Use it on a SOCKET
// that the table has accepted, since the cast would cut down a larger made-up value.
int Fd(SOCKET socket) { return static_cast<int>(socket); }

// Takes the host's result as returned, without changing its sign. Some errors merge: a bad
// descriptor and a non-socket both become WSAENOTSOCK, and lack of memory and lack of buffers both
// WSAENOBUFS.
int WsaError(long host_error) {
  using host::Err;
  switch (host::Classify(host_error)) {
    case Err::kIntr: return WSAEINTR;
    case Err::kBadf: return WSAENOTSOCK;
    case Err::kAcces: return WSAEACCES;
    case Err::kFault: return WSAEFAULT;
    case Err::kInval: return WSAEINVAL;
    case Err::kMfile: return WSAEMFILE;
    case Err::kAgain: return WSAEWOULDBLOCK;
    // Winsock reports a connect that is still under way on a non-blocking socket as
    // WSAEWOULDBLOCK, where POSIX has an error of its own for it.
    case Err::kInProgress: return WSAEWOULDBLOCK;
    case Err::kAlready: return WSAEALREADY;
    case Err::kNotSock: return WSAENOTSOCK;
    case Err::kDestAddrReq: return WSAEDESTADDRREQ;
    case Err::kMsgSize: return WSAEMSGSIZE;
    case Err::kProtoType: return WSAEPROTOTYPE;
    case Err::kNoProtoOpt: return WSAENOPROTOOPT;
    case Err::kProtoNoSupport: return WSAEPROTONOSUPPORT;
    case Err::kSockTNoSupport: return WSAESOCKTNOSUPPORT;
    case Err::kOpNotSupp: return WSAEOPNOTSUPP;
    case Err::kPfNoSupport: return WSAEPFNOSUPPORT;
    case Err::kAfNoSupport: return WSAEAFNOSUPPORT;
    case Err::kAddrInUse: return WSAEADDRINUSE;
    case Err::kAddrNotAvail: return WSAEADDRNOTAVAIL;
    case Err::kNetDown: return WSAENETDOWN;
    case Err::kNetUnreach: return WSAENETUNREACH;
    case Err::kNetReset: return WSAENETRESET;
    case Err::kConnAborted: return WSAECONNABORTED;
    case Err::kConnReset: return WSAECONNRESET;
    case Err::kNoBufs: return WSAENOBUFS;
    case Err::kIsConn: return WSAEISCONN;
    case Err::kNotConn: return WSAENOTCONN;
    case Err::kShutdown: return WSAESHUTDOWN;
    case Err::kTimedOut: return WSAETIMEDOUT;
    case Err::kConnRefused: return WSAECONNREFUSED;
    case Err::kLoop: return WSAELOOP;
    case Err::kNameTooLong: return WSAENAMETOOLONG;
    case Err::kHostDown: return WSAEHOSTDOWN;
    case Err::kHostUnreach: return WSAEHOSTUNREACH;
    case Err::kNoMem: return WSAENOBUFS;
    case Err::kPipe: return WSAECONNRESET;
    // Named instead of a default label, so that a compiler which warns about unhandled enumerators
    // can point out a new one. It leaves the switch and becomes WSAEINVAL.
    case Err::kOther: break;
  }
  return WSAEINVAL;
}

// A failed transfer: a time-out of a blocking socket is WSAETIMEDOUT, a
// send after shutdown(SD_SEND) WSAESHUTDOWN.
int TransferError(long host_error, const SocketState& state) {
  host::Err e = host::Classify(host_error);
  // POSIX uses the same error for "would block" and for an expired socket time-out; only the mode
  // recorded in the table tells them apart.
  if (e == host::Err::kAgain && !state.nonblocking) return WSAETIMEDOUT;
  // Without our own shutdown a broken pipe means that the peer has gone, and WsaError makes it
  // WSAECONNRESET.
  if (e == host::Err::kPipe && state.send_shut) return WSAESHUTDOWN;
  return WsaError(host_error);
}

// The host returns resolver errors negated, hence the minus sign. Codes not listed end as
// WSANO_RECOVERY. Resolve and NameInfo both use this mapping.
int NameError(long code) {
  switch (-code) {
    case host::kEaiAgain: return WSATRY_AGAIN;
    case host::kEaiBadFlags: return WSAEINVAL;
    case host::kEaiFail: return WSANO_RECOVERY;
    case host::kEaiFamily: return WSAEAFNOSUPPORT;
    case host::kEaiMemory: return WSA_NOT_ENOUGH_MEMORY;
    case host::kEaiNoName: return WSAHOST_NOT_FOUND;
    case host::kEaiService: return WSATYPE_NOT_FOUND;
    case host::kEaiSockType: return WSAESOCKTNOSUPPORT;
    case host::kEaiOverflow: return WSAEFAULT;
    default: return WSANO_RECOVERY;
  }
}

// Windows record -> neutral address; the length must cover the family's record.
bool FromRecord(const sockaddr* record, int length, host::Address* address, int* error) {
  *error = WSAEFAULT;
  // The error is preset to WSAEFAULT, so the early returns for short records need not set it. The
  // family field must be covered before it is read, and the cast of sizeof keeps the comparison
  // signed, so that a negative length is refused too.
  if (record == nullptr || length < static_cast<int>(sizeof(ADDRESS_FAMILY))) return false;
  *address = host::Address{};
  if (record->sa_family == AF_INET) {
    if (length < static_cast<int>(sizeof(SOCKADDR_IN))) return false;
    const auto* in = reinterpret_cast<const SOCKADDR_IN*>(record);
    address->family = AF_INET;
    // Network order to host order. Port 80 lies in memory as 00 50 and reads as 0x5000 on a
    // little-endian machine: the right shift gives 0x50, the left shift moves the rest above bit
    // 15, where the cast drops it, leaving 0x0050.
    address->port = static_cast<uint16_t>((in->sin_port >> 8) | (in->sin_port << 8));
    std::memcpy(address->bytes, &in->sin_addr, 4);
    return true;
  }
  if (record->sa_family == AF_INET6) {
    if (length < static_cast<int>(sizeof(SOCKADDR_IN6))) return false;
    const auto* in6 = reinterpret_cast<const SOCKADDR_IN6*>(record);
    address->family = AF_INET6;
    address->port = static_cast<uint16_t>((in6->sin6_port >> 8) | (in6->sin6_port << 8));
    // The neutral address holds port and flow info in host order, while the address bytes stay in
    // network order. The scope is a host-order number on both sides and is copied as it is.
    address->flowinfo = qvws_ntohl(in6->sin6_flowinfo);
    std::memcpy(address->bytes, &in6->sin6_addr, 16);
    address->scope_id = in6->sin6_scope_id;
    return true;
  }
  *error = WSAEAFNOSUPPORT;
  return false;
}

// Neutral address -> Windows record; *length in: room, out: record length.
bool ToRecord(const host::Address& address, sockaddr* record, int* length) {
  // Any family other than AF_INET6 is written as an IPv4 record of 16 bytes; IPv6 takes 28.
  int needed = address.family == AF_INET6 ? static_cast<int>(sizeof(SOCKADDR_IN6)) : static_cast<int>(sizeof(SOCKADDR_IN));
  // Nothing is written when the room is too small, not even the needed length. Callers turn the
  // false into WSAEFAULT.
  if (record == nullptr || length == nullptr || *length < needed) return false;
  // Clears the padding of the IPv4 record as well, so no old bytes of the buffer remain within the
  // reported length.
  std::memset(record, 0, static_cast<size_t>(needed));
  if (address.family == AF_INET6) {
    auto* in6 = reinterpret_cast<SOCKADDR_IN6*>(record);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = qvws_htons(address.port);
    in6->sin6_flowinfo = qvws_htonl(address.flowinfo);
    std::memcpy(&in6->sin6_addr, address.bytes, 16);
    in6->sin6_scope_id = address.scope_id;
  } else {
    auto* in = reinterpret_cast<SOCKADDR_IN*>(record);
    in->sin_family = AF_INET;
    in->sin_port = qvws_htons(address.port);
    std::memcpy(&in->sin_addr, address.bytes, 4);
  }
  *length = needed;
  return true;
}

// The text goes in whole with its terminator or not at all: 15 characters need a size of 16. A
// null buffer passes only when its size is 0.
bool CopyText(const std::string& text, char* out, DWORD size) {
  if (out == nullptr) return size == 0;
  if (text.size() + 1 > size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// The size counts WCHARs, not bytes, and is compared after the conversion, because the lengths
// differ: an accented letter can take two bytes in UTF-8 and one WCHAR here.
bool CopyText(const std::string& text, WCHAR* out, DWORD size) {
  if (out == nullptr) return size == 0;
  std::u16string wide = qvplat::FromUtf8(text);
  if (wide.size() + 1 > size) return false;
  std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return true;
}

// Option values of the Windows side: an int (BOOL, DWORD) of 4 bytes.
bool ReadInt(const char* value, int length, int* out) {
  // A longer value is accepted and only its first 4 bytes count. They are copied with memcpy
  // because the caller's char buffer need not be aligned for an int.
  if (value == nullptr || length < static_cast<int>(sizeof(int))) return false;
  std::memcpy(out, value, sizeof(int));
  return true;
}

// Covers only the options whose value is a plain int on both sides. Time-outs, linger, memberships
// and SO_ERROR have other shapes or sources, so setsockopt and getsockopt must handle them before
// they come here. False becomes WSAENOPROTOOPT.
bool IntOption(int level, int name, host::Option* option) {
  using O = host::Option;
  if (level == SOL_SOCKET) {
    switch (name) {
      case SO_DEBUG: *option = O::kDebug; return true;
      case SO_ACCEPTCONN: *option = O::kAcceptConn; return true;
      case SO_REUSEADDR: *option = O::kReuseAddr; return true;
      case SO_KEEPALIVE: *option = O::kKeepAlive; return true;
      case SO_DONTROUTE: *option = O::kDontRoute; return true;
      case SO_BROADCAST: *option = O::kBroadcast; return true;
      case SO_OOBINLINE: *option = O::kOobInline; return true;
      case SO_SNDBUF: *option = O::kSndBuf; return true;
      case SO_RCVBUF: *option = O::kRcvBuf; return true;
      case SO_SNDLOWAT: *option = O::kSndLowat; return true;
      case SO_RCVLOWAT: *option = O::kRcvLowat; return true;
      case SO_TYPE: *option = O::kType; return true;
      default: return false;
    }
  }
  if (level == IPPROTO_TCP && name == TCP_NODELAY) {
    *option = O::kTcpNoDelay;
    return true;
  }
  if (level == IPPROTO_IP) {
    switch (name) {
      case IP_TOS: *option = O::kIpTos; return true;
      case IP_TTL: *option = O::kIpTtl; return true;
      case IP_MULTICAST_TTL: *option = O::kIpMulticastTtl; return true;
      case IP_MULTICAST_LOOP: *option = O::kIpMulticastLoop; return true;
      case IP_HDRINCL: *option = O::kIpHdrIncl; return true;
      default: return false;
    }
  }
  if (level == IPPROTO_IPV6) {
    switch (name) {
      case IPV6_UNICAST_HOPS: *option = O::kIpv6UnicastHops; return true;
      case IPV6_MULTICAST_HOPS: *option = O::kIpv6MulticastHops; return true;
      case IPV6_MULTICAST_LOOP: *option = O::kIpv6MulticastLoop; return true;
      case IPV6_MULTICAST_IF: *option = O::kIpv6MulticastIf; return true;
      case IPV6_V6ONLY: *option = O::kIpv6V6Only; return true;
      default: return false;
    }
  }
  return false;
}

// Keeps two errors apart: an unknown level is WSAEINVAL, an unknown name at a known level
// WSAENOPROTOOPT.
bool KnownLevel(int level) {
  return level == SOL_SOCKET || level == IPPROTO_TCP || level == IPPROTO_IP || level == IPPROTO_IPV6;
}

// One record of the per-thread data base results.
struct HostRecord {
  // Points into the strings and vectors below, which own the memory. The HOSTENT given to the
  // caller therefore lasts until the record is filled again.
  HOSTENT entry{};
  std::string name;
  std::vector<std::string> aliases;
  std::vector<char*> alias_ptrs;
  std::vector<std::vector<char>> addresses;
  std::vector<char*> address_ptrs;

  // Call it last, once name, aliases and addresses are final: a later change to them could move
  // their storage and leave the published pointers dangling.
  HOSTENT* Publish(SHORT family, SHORT length) {
    // The record is reused from lookup to lookup, so pointers of the previous answer have to go
    // first.
    alias_ptrs.clear();
    for (std::string& a : aliases) alias_ptrs.push_back(a.data());
    // Callers walk the list up to this null. Without aliases the list is still a valid array that
    // holds just the null.
    alias_ptrs.push_back(nullptr);
    address_ptrs.clear();
    for (std::vector<char>& a : addresses) address_ptrs.push_back(a.data());
    address_ptrs.push_back(nullptr);
    entry.h_name = name.data();
    entry.h_aliases = alias_ptrs.data();
    entry.h_addrtype = family;
    entry.h_length = length;
    entry.h_addr_list = address_ptrs.data();
    return &entry;
  }
};

// Works like HostRecord: entry points into service and alias_ptrs, so it has to be rebuilt each
// time service is filled.
struct ServiceRecord {
  SERVENT entry{};
  host::Service service;
  std::vector<char*> alias_ptrs;
};

// One record per thread, so threads do not overwrite each other's answers. gethostbyname and
// gethostbyaddr share it: a second lookup on the same thread replaces the first one's result.
thread_local HostRecord t_host;
thread_local ServiceRecord t_service;
thread_local char t_ntoa[16];

// The counterpart of BuildAddrInfo for both character types; each delete must match the way the
// part was allocated there. A null list is accepted and does nothing.
template <class AddrInfo>
void FreeAddrInfo(AddrInfo* list) {
  while (list != nullptr) {
    // Read before the node is deleted, since the link is part of it.
    AddrInfo* next = list->ai_next;
    // BuildAddrInfo allocates every address as a SOCKADDR_STORAGE, so it must be deleted as that
    // type and not as the sockaddr the field declares.
    delete reinterpret_cast<SOCKADDR_STORAGE*>(list->ai_addr);
    delete[] list->ai_canonname;
    delete list;
    list = next;
  }
}

// The list of the results; null when memory runs out on the way (what was
// made is freed again: a list with results missing is no answer).
template <class AddrInfo, class Text>
AddrInfo* BuildAddrInfo(const std::vector<host::NameResult>& results, int flags, Text text_of) {
  AddrInfo* first = nullptr;
  // Points at the slot that takes the next node: first to begin with, then the ai_next of the last
  // node. This keeps the host's order without a special case for the first entry.
  AddrInfo** link = &first;
  bool canonical = (flags & AI_CANONNAME) != 0;
  for (const host::NameResult& r : results) {
    auto* node = new (std::nothrow) AddrInfo{};
    auto* record = new (std::nothrow) SOCKADDR_STORAGE{};
    // Either allocation may have failed alone. This node is not linked yet, so its two parts are
    // deleted here and the earlier nodes through the list; deleting a null does nothing.
    if (node == nullptr || record == nullptr) {
      delete node;
      delete record;
      FreeAddrInfo(first);
      return nullptr;
    }
    // The room offered, which is enough for both families, so ToRecord succeeds and replaces it
    // with the true record length for ai_addrlen.
    int length = sizeof(SOCKADDR_STORAGE);
    ToRecord(r.address, reinterpret_cast<sockaddr*>(record), &length);
    node->ai_family = r.family;
    node->ai_socktype = r.socktype;
    node->ai_protocol = r.protocol;
    node->ai_addrlen = static_cast<size_t>(length);
    node->ai_addr = reinterpret_cast<sockaddr*>(record);
    *link = node;
    link = &node->ai_next;
    // Only one node carries the name, the first whose result has one; the flag is then cleared.
    if (canonical && !r.canonical.empty()) {
      node->ai_canonname = text_of(r.canonical);
      canonical = false;
      // The node is already in the list by now, so freeing the list frees it too.
      if (node->ai_canonname == nullptr) {
        FreeAddrInfo(first);
        return nullptr;
      }
    }
  }
  return first;
}

// Allocated with new[] to match the delete[] in FreeAddrInfo. Running out of memory gives null,
// which BuildAddrInfo turns into a failure of the whole list.
char* NewText(const std::string& text) {
  char* copy = new (std::nothrow) char[text.size() + 1];
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The wide form of NewText; the buffer is sized after the conversion, in WCHARs.
WCHAR* NewWideText(const std::string& text) {
  std::u16string wide = qvplat::FromUtf8(text);
  WCHAR* copy = new (std::nothrow) WCHAR[wide.size() + 1];
  if (copy != nullptr) std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return copy;
}

host::NameHints HintsOf(int flags, int family, int socktype, int protocol, int* error) {
  host::NameHints h;
  h.family = family;
  h.socktype = socktype;
  h.protocol = protocol;
  // Flags are translated one by one, as the two sides are not assumed to use the same bits. A flag
  // without a line here is dropped without an error.
  if (flags & AI_PASSIVE) h.flags |= host::kAiPassive;
  if (flags & AI_CANONNAME) h.flags |= host::kAiCanonName;
  if (flags & AI_NUMERICHOST) h.flags |= host::kAiNumericHost;
  if (flags & AI_NUMERICSERV) h.flags |= host::kAiNumericServ;
  if (flags & AI_ALL) h.flags |= host::kAiAll;
  if (flags & AI_ADDRCONFIG) h.flags |= host::kAiAddrConfig;
  if (flags & AI_V4MAPPED) h.flags |= host::kAiV4Mapped;
  *error = (family == AF_UNSPEC || family == AF_INET || family == AF_INET6) ? 0 : EAI_FAMILY;
  return h;
}

// Returns a Windows error code and leaves the last error alone: the getaddrinfo wrappers pass the
// code to Finish, while gethostbyname narrows it down first. The results count only when it
// returns 0.
int Resolve(const char* node, const char* service, int flags, int family, int socktype, int protocol,
            std::vector<host::NameResult>* results) {
  if (!Started()) return WSANOTINITIALISED;
  // At least one of the two must be given; a null node with a service asks for local addresses,
  // with or without AI_PASSIVE.
  if (node == nullptr && service == nullptr) return EAI_NONAME;
  int error = 0;
  host::NameHints hints = HintsOf(flags, family, socktype, protocol, &error);
  if (error != 0) return error;
  long rc = host::GetAddrInfo(node, service, hints, results);
  return rc == 0 ? 0 : NameError(rc);
}

// Serves both getnameinfo calls: Char selects the CopyText overload, and the sizes count
// characters of that type. The result is an error code, not SOCKET_ERROR.
template <class Char>
int NameInfo(const SOCKADDR* record, socklen_t length, Char* node, DWORD node_size, Char* service,
             DWORD service_size, INT flags) {
  if (!Started()) return WSANOTINITIALISED;
  host::Address address;
  int error = 0;
  // An unknown family has its own code in this interface; a null or short record stays WSAEFAULT.
  if (!FromRecord(record, length, &address, &error)) return error == WSAEAFNOSUPPORT ? EAI_FAMILY : WSAEFAULT;
  if ((node == nullptr || node_size == 0) && (service == nullptr || service_size == 0)) return EAI_NONAME;
  unsigned f = 0;
  if (flags & NI_NOFQDN) f |= host::kNiNoFqdn;
  if (flags & NI_NUMERICHOST) f |= host::kNiNumericHost;
  if (flags & NI_NAMEREQD) f |= host::kNiNameReqd;
  if (flags & NI_NUMERICSERV) f |= host::kNiNumericServ;
  if (flags & NI_DGRAM) f |= host::kNiDgram;
  // A null buffer or a size of 0 means "not wanted", and the host is then given null for that
  // part, so it looks up only what is needed.
  bool want_node = node != nullptr && node_size > 0;
  bool want_service = service != nullptr && service_size > 0;
  std::string host_text, service_text;
  if (want_node && (flags & NI_NUMERICHOST) != 0) {
    // The Windows numeric form: a scope is its number, not an interface name.
    host_text = host::FormatNumeric(address);
    // For scope 3 this appends "%3". A scope of 0 means none and adds nothing.
    if (address.family == AF_INET6 && address.scope_id != 0) host_text += "%" + std::to_string(address.scope_id);
    want_node = false;
    // The service still comes from the host, with null for the node so that the address is not
    // resolved for nothing.
    if (want_service) {
      long rc = host::GetNameInfo(address, nullptr, &service_text, f);
      if (rc != 0) return NameError(rc);
    }
  } else {
    long rc = host::GetNameInfo(address, want_node ? &host_text : nullptr, want_service ? &service_text : nullptr, f);
    if (rc != 0) return NameError(rc);
  }
  // Tests the buffer again instead of want_node, because the numeric branch has cleared that flag
  // although its text still has to be copied.
  if (node != nullptr && node_size > 0 && !CopyText(host_text, node, node_size)) return WSAEFAULT;
  if (service != nullptr && service_size > 0 && !CopyText(service_text, service, service_size)) return WSAEFAULT;
  return 0;
}

// Unlike Fail it returns the code itself, and it sets the last error on success too, to 0.
int Finish(int rc) {
  SetLastError(static_cast<DWORD>(rc));
  return rc;
}

}  // namespace

// ---- start-up --------------------------------------------------------------------

QV_EXPORT int WSAAPI qvws_WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  // The major version is in the low byte: a request for 2.1 is 0x0102, which gives major 2 and
  // minor 1.
  BYTE major = LOBYTE(wVersionRequested), minor = HIBYTE(wVersionRequested);
  // Errors of this call are returned directly and not left for WSAGetLastError.
  if (lpWSAData == nullptr) return WSAEFAULT;
  std::memset(lpWSAData, 0, sizeof(*lpWSAData));
  lpWSAData->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(lpWSAData->szDescription, "WinSock 2.0");
  std::strcpy(lpWSAData->szSystemStatus, "Running");
  // Refused without raising the count, so the caller owes no WSACleanup for it. The record still
  // names 2.2 as the version on offer.
  if (major == 0) {
    lpWSAData->wVersion = MAKEWORD(2, 2);
    return WSAVERNOTSUPPORTED;
  }
  // A request above 2.2 is brought down to it, a lower one is granted as asked: 3.0 gives 2.2, 1.1
  // stays 1.1.
  lpWSAData->wVersion = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : wVersionRequested;
  // Only callers of version 1 get these limits; for later versions the fields stay 0 from the
  // memset.
  if (major == 1) {
    lpWSAData->iMaxSockets = 32767;
    lpWSAData->iMaxUdpDg = 65467;
  }
  State& s = Shared();
  std::lock_guard<std::mutex> guard(s.lock);
  ++s.startups;
  return 0;
}

QV_EXPORT int WSAAPI qvws_WSACleanup() {
  // Sockets still open at the last cleanup. They are gathered under the lock and closed after it
  // is released, so that a slow close does not hold up other threads.
  std::vector<SOCKET> orphans;
  {
    State& s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.startups == 0) return Fail(WSANOTINITIALISED);
    if (--s.startups == 0) {
      for (auto& entry : s.sockets) orphans.push_back(entry.first);
      // Swapping with an empty temporary frees the buckets together with the entries; clear() may
      // keep the bucket array.
      std::unordered_map<SOCKET, SocketState>().swap(s.sockets);
    }
  }
  for (SOCKET orphan : orphans) host::Close(Fd(orphan));
  return 0;
}

// Winsock errors share the thread's ordinary last-error value, so any other call that sets it in
// between replaces the socket error.
QV_EXPORT int WSAAPI qvws_WSAGetLastError() { return static_cast<int>(GetLastError()); }
QV_EXPORT void WSAAPI qvws_WSASetLastError(int iError) { SetLastError(static_cast<DWORD>(iError)); }

// ---- sockets -----------------------------------------------------------------------

QV_EXPORT SOCKET WSAAPI qvws_socket(int af, int type, int protocol) {
  if (!Started()) {
    Fail(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  // AF_UNSPEC is refused as well: the rest of the module sizes its address records by the family
  // stored here.
  if (af != AF_INET && af != AF_INET6) {
    Fail(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  long fd = host::Socket(af, type, protocol);
  if (fd < 0) {
    Fail(WsaError(fd));
    return INVALID_SOCKET;
  }
  // Windows keeps IPv6 sockets to IPv6 unless told otherwise.
  if (af == AF_INET6) host::SetIntOption(static_cast<int>(fd), host::Option::kIpv6V6Only, 1);
  SOCKET s = static_cast<SOCKET>(fd);
  State& st = Shared();
  std::lock_guard<std::mutex> guard(st.lock);
  SocketState state;
  state.family = af;
  state.type = type;
  // Assignment replaces whatever the table held under this number, so a descriptor number that the
  // host hands out again starts with fresh state.
  st.sockets[s] = state;
  return s;
}

QV_EXPORT int WSAAPI qvws_closesocket(SOCKET s) {
  {
    State& st = Shared();
    std::lock_guard<std::mutex> guard(st.lock);
    if (st.startups == 0) return Fail(WSANOTINITIALISED);
    // The entry goes before the descriptor is closed. The other way round, a second thread could
    // get the same number from socket() in between and lose its new entry here. As erase is also
    // the check, only one of two threads closing the same socket reaches the host.
    if (st.sockets.erase(s) == 0) return Fail(WSAENOTSOCK);
  }
  long rc = host::Close(Fd(s));
  // The SOCKET is gone from the table even when the host reports an error, so a second attempt
  // gives WSAENOTSOCK.
  return rc < 0 ? Fail(WsaError(rc)) : 0;
}

QV_EXPORT int WSAAPI qvws_bind(SOCKET s, const struct sockaddr* name, int namelen) {
  // Lookup has already set the error, so Fail is not needed here or in the other calls that start
  // this way.
  if (!Lookup(s, nullptr)) return SOCKET_ERROR;
  host::Address address;
  int error = 0;
  if (!FromRecord(name, namelen, &address, &error)) return Fail(error);
  long rc = host::Bind(Fd(s), address);
  if (rc < 0) return Fail(WsaError(rc));
  MarkBound(s);
  return 0;
}

QV_EXPORT int WSAAPI qvws_connect(SOCKET s, const struct sockaddr* name, int namelen) {
  SocketState state;
  if (!Lookup(s, &state)) return SOCKET_ERROR;
  host::Address address;
  int error = 0;
  if (!FromRecord(name, namelen, &address, &error)) return Fail(error);
  long rc = host::Connect(Fd(s), address);
  host::Err e = host::Classify(rc);
  // A connect still under way has its local address already, so getsockname has to work before it
  // completes.
  if (rc == 0 || e == host::Err::kInProgress) MarkBound(s);
  if (rc == 0) return 0;
  // A blocking socket gets here when its send time-out runs out during the connect, and that is
  // reported as WSAETIMEDOUT.
  if (e == host::Err::kInProgress || e == host::Err::kAgain)
    return Fail(state.nonblocking ? WSAEWOULDBLOCK : WSAETIMEDOUT);
  return Fail(WsaError(rc));
}

QV_EXPORT int WSAAPI qvws_listen(SOCKET s, int backlog) {
  if (!Lookup(s, nullptr)) return SOCKET_ERROR;
  // SOMAXCONN on Windows is not a real length but a request for the largest sensible queue, so it
  // is replaced with a number; other values pass unchanged.
  long rc = host::Listen(Fd(s), backlog == SOMAXCONN ? 4096 : backlog);
  return rc < 0 ? Fail(WsaError(rc)) : 0;
}

QV_EXPORT SOCKET WSAAPI qvws_accept(SOCKET s, struct sockaddr* addr, int* addrlen) {
  SocketState state;
  if (!Lookup(s, &state)) return INVALID_SOCKET;
  // Checked before the accept, while a refusal still costs no connection.
  if (addr != nullptr && addrlen == nullptr) {
    Fail(WSAEFAULT);
    return INVALID_SOCKET;
  }
  host::Address peer;
  long fd = host::Accept(Fd(s), &peer);
  if (fd < 0) {
    Fail(TransferError(fd, state));
    return INVALID_SOCKET;
  }
  // A buffer that is too small shows only now, as its need depends on the peer's family. The
  // connection has been taken from the queue, so it is closed; it is not in the table yet and
  // nothing else would close it.
  if (addr != nullptr && !ToRecord(peer, addr, addrlen)) {
    host::Close(static_cast<int>(fd));
    Fail(WSAEFAULT);
    return INVALID_SOCKET;
  }
  SOCKET accepted = static_cast<SOCKET>(fd);
  State& st = Shared();
  std::lock_guard<std::mutex> guard(st.lock);
  SocketState child;
  child.family = state.family;
  child.type = state.type;
  // An accepted socket has a local address from the start, so getsockname must not refuse it.
  // Family and type come from the listener, while time-outs and shutdown marks start fresh.
  child.bound = true;
  st.sockets[accepted] = child;
  return accepted;
}

QV_EXPORT int WSAAPI qvws_send(SOCKET s, const char* buf, int len, int flags) {
  SocketState state;
  if (!Lookup(s, &state)) return SOCKET_ERROR;
  // A negative length has to be stopped before the cast to size_t, where -1 would become a huge
  // count. A null buffer is fine for a length of 0.
  if (len < 0 || (buf == nullptr && len > 0)) return Fail(WSAEFAULT);
  long n = host::Send(Fd(s), buf, static_cast<size_t>(len), static_cast<unsigned>(flags));
  return n < 0 ? Fail(TransferError(n, state)) : static_cast<int>(n);
}

QV_EXPORT int WSAAPI qvws_sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen) {
  SocketState state;
  if (!Lookup(s, &state)) return SOCKET_ERROR;
  if (len < 0 || (buf == nullptr && len > 0)) return Fail(WSAEFAULT);
  // Without a destination this is a plain send on a connected socket, which does its own lookup
  // and error mapping.
  if (to == nullptr) return qvws_send(s, buf, len, flags);
  host::Address address;
  int error = 0;
  if (!FromRecord(to, tolen, &address, &error)) return Fail(error);
  long n = host::SendTo(Fd(s), buf, static_cast<size_t>(len), static_cast<unsigned>(flags), address);
  if (n < 0) return Fail(TransferError(n, state));
  // The first send to an address binds an unbound socket implicitly, so from here on getsockname
  // has an answer.
  MarkBound(s);
  return static_cast<int>(n);
}

QV_EXPORT int WSAAPI qvws_recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen) {
  SocketState state;
  if (!Lookup(s, &state)) return SOCKET_ERROR;
  if (len < 0 || (buf == nullptr && len > 0)) return Fail(WSAEFAULT);
  int room = state.family == AF_INET6 ? static_cast<int>(sizeof(SOCKADDR_IN6)) : static_cast<int>(sizeof(SOCKADDR_IN));
  // Checked before receiving: if the address buffer were found too small only afterwards, the
  // datagram would already be taken from the queue and lost. The need follows the socket's family,
  // 16 or 28 bytes.
  if (from != nullptr && (fromlen == nullptr || *fromlen < room)) return Fail(WSAEFAULT);
  if (state.receive_shut) return Fail(WSAESHUTDOWN);
  host::Address source;
  bool truncated = false;
  long n = host::RecvFrom(Fd(s), buf, static_cast<size_t>(len), static_cast<unsigned>(flags), &source, &truncated);
  if (n < 0) return Fail(TransferError(n, state));
  // A family of 0 means that the host gave no sender, as can happen on a connected stream; from
  // and fromlen then stay as they were.
  if (from != nullptr && source.family != 0 && !ToRecord(source, from, fromlen)) return Fail(WSAEFAULT);
  // Reported last, so that the caller has the part of the datagram that fitted and the sender's
  // address even though the call fails.
  if (truncated) return Fail(WSAEMSGSIZE);
  return static_cast<int>(n);
}

QV_EXPORT int WSAAPI qvws_recv(SOCKET s, char* buf, int len, int flags) {
  // Without an address buffer the address checks are skipped; everything else, time-outs and
  // truncation included, behaves the same.
  return qvws_recvfrom(s, buf, len, flags, nullptr, nullptr);
}

QV_EXPORT int WSAAPI qvws_shutdown(SOCKET s, int how) {
  if (!Lookup(s, nullptr)) return SOCKET_ERROR;
  if (how != SD_RECEIVE && how != SD_SEND && how != SD_BOTH) return Fail(WSAEINVAL);
  long rc = host::Shutdown(Fd(s), how);
  if (rc < 0) return Fail(WsaError(rc));
  // "Not receive" covers both SD_SEND and SD_BOTH, and the next line does the same for the other
  // direction, so SD_BOTH sets both marks. They are set only after the host has agreed.
  if (how != SD_RECEIVE) Update(s, [](SocketState& st, bool) { st.send_shut = true; }, true);
  if (how != SD_SEND) Update(s, [](SocketState& st, bool) { st.receive_shut = true; }, true);
  return 0;
}

QV_EXPORT int WSAAPI qvws_getsockname(SOCKET s, struct sockaddr* name, int* namelen) {
  SocketState state;
  if (!Lookup(s, &state)) return SOCKET_ERROR;
  if (name == nullptr || namelen == nullptr) return Fail(WSAEFAULT);
  // Windows has no name for a socket that was never bound.
  if (!state.bound) return Fail(WSAEINVAL);
  host::Address address;
  long rc = host::SockName(Fd(s), &address);
  if (rc < 0) return Fail(WsaError(rc));
  // The pointers were checked above, so false can only mean too little room.
  return ToRecord(address, name, namelen) ? 0 : Fail(WSAEFAULT);
}

QV_EXPORT int WSAAPI qvws_getpeername(SOCKET s, struct sockaddr* name, int* namelen) {
  if (!Lookup(s, nullptr)) return SOCKET_ERROR;
  if (name == nullptr || namelen == nullptr) return Fail(WSAEFAULT);
  host::Address address;
  long rc = host::PeerName(Fd(s), &address);
  if (rc < 0) return Fail(WsaError(rc));
  return ToRecord(address, name, namelen) ? 0 : Fail(WSAEFAULT);
}

// ---- options -------------------------------------------------------------------------

QV_EXPORT int WSAAPI qvws_setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  SocketState state;
  if (!Lookup(s, &state)) return SOCKET_ERROR;
  int fd = Fd(s);
  // The order of the checks decides which error a call with several mistakes gets: socket, level,
  // null pointer, and only then the option itself.
  if (!KnownLevel(level)) return Fail(WSAEINVAL);
  if (optval == nullptr) return Fail(WSAEFAULT);
  long rc = 0;
  int value = 0;
  if (level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO)) {
    if (!ReadInt(optval, optlen, &value)) return Fail(WSAEFAULT);
    rc = host::SetTimeout(fd, optname == SO_RCVTIMEO, static_cast<uint32_t>(value));
    // Recorded only when the host took the value, so that getsockopt returns exactly the
    // milliseconds that were set. This is written out here because Update can carry only a bool.
    if (rc == 0) {
      State& st = Shared();
      std::lock_guard<std::mutex> guard(st.lock);
      auto it = st.sockets.find(s);
      if (it != st.sockets.end())
        (optname == SO_RCVTIMEO ? it->second.receive_timeout : it->second.send_timeout) = static_cast<DWORD>(value);
    }
  } else if (level == SOL_SOCKET && optname == SO_LINGER) {
    if (optlen < static_cast<int>(sizeof(LINGER))) return Fail(WSAEFAULT);
    LINGER l;
    std::memcpy(&l, optval, sizeof(l));
    rc = host::SetLinger(fd, l.l_onoff != 0, l.l_linger);
  } else if (level == SOL_SOCKET && optname == SO_DONTLINGER) {
    if (!ReadInt(optval, optlen, &value)) return Fail(WSAEFAULT);
    // The inverse switch of SO_LINGER: a value of 1 turns lingering off.
    rc = host::SetLinger(fd, value == 0, 0);
  } else if (level == SOL_SOCKET && optname == SO_EXCLUSIVEADDRUSE) {
    // A value of 0 changes nothing on the host and still succeeds, since rc stays 0.
    if (!ReadInt(optval, optlen, &value)) return Fail(WSAEFAULT);
    // Exclusive use is what the host does without SO_REUSEADDR.
    if (value != 0) rc = host::SetIntOption(fd, host::Option::kReuseAddr, 0);
  } else if (level == IPPROTO_IP && (optname == IP_ADD_MEMBERSHIP || optname == IP_DROP_MEMBERSHIP)) {
    if (optlen < static_cast<int>(sizeof(IP_MREQ))) return Fail(WSAEFAULT);
    IP_MREQ m;
    std::memcpy(&m, optval, sizeof(m));
    // Group and interface are passed as bytes in network order, just as the caller's record holds
    // them, so no swap is needed.
    rc = host::Membership4(fd, optname == IP_ADD_MEMBERSHIP, reinterpret_cast<const uint8_t*>(&m.imr_multiaddr),
                           reinterpret_cast<const uint8_t*>(&m.imr_interface));
  } else if (level == IPPROTO_IP && optname == IP_MULTICAST_IF) {
    // The value is an IPv4 address in network order and not a number, so it is passed on as bytes
    // instead of through ReadInt.
    if (optlen < 4) return Fail(WSAEFAULT);
    rc = host::MulticastIf4(fd, reinterpret_cast<const uint8_t*>(optval));
  } else if (level == IPPROTO_IPV6 && (optname == IPV6_ADD_MEMBERSHIP || optname == IPV6_DROP_MEMBERSHIP)) {
    if (optlen < static_cast<int>(sizeof(IPV6_MREQ))) return Fail(WSAEFAULT);
    IPV6_MREQ m;
    std::memcpy(&m, optval, sizeof(m));
    rc = host::Membership6(fd, optname == IPV6_ADD_MEMBERSHIP, m.ipv6mr_multiaddr.u.Byte, m.ipv6mr_interface);
  } else {
    host::Option option;
    // The name is looked up before the value is read, so an unknown option gives WSAENOPROTOOPT
    // whatever its length.
    if (!IntOption(level, optname, &option)) return Fail(WSAENOPROTOOPT);
    if (!ReadInt(optval, optlen, &value)) return Fail(WSAEFAULT);
    rc = host::SetIntOption(fd, option, value);
  }
  return rc < 0 ? Fail(WsaError(rc)) : 0;
}

QV_EXPORT int WSAAPI qvws_getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
  SocketState state;
  if (!Lookup(s, &state)) return SOCKET_ERROR;
  int fd = Fd(s);
  if (!KnownLevel(level)) return Fail(WSAEINVAL);
  if (optval == nullptr || optlen == nullptr) return Fail(WSAEFAULT);
  // Gives the function's own return value, so callers return it directly. On a short buffer
  // neither the value nor the length is touched.
  auto put_int = [&](int value) {
    if (*optlen < static_cast<int>(sizeof(int))) return Fail(WSAEFAULT);
    std::memcpy(optval, &value, sizeof(int));
    *optlen = sizeof(int);
    return 0;
  };
  long rc = 0;
  if (level == SOL_SOCKET && (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO)) {
    // Answered from the table and not by the host, whose own granularity could return a different
    // number.
    return put_int(static_cast<int>(optname == SO_RCVTIMEO ? state.receive_timeout : state.send_timeout));
  } else if (level == SOL_SOCKET && optname == SO_ERROR) {
    rc = host::PendingError(fd);
    // A pending error is the value of the option and not a failure of this call: it is translated
    // to its Windows code and stored, and the call returns 0.
    if (rc <= 0) return put_int(rc == 0 ? 0 : WsaError(rc));
  } else if (level == SOL_SOCKET && (optname == SO_LINGER || optname == SO_DONTLINGER)) {
    bool on = false;
    int seconds = 0;
    rc = host::GetLinger(fd, &on, &seconds);
    if (rc == 0) {
      // The opposite of the host's switch, matching what setsockopt does: lingering on reads as 0.
      if (optname == SO_DONTLINGER) return put_int(on ? 0 : 1);
      if (*optlen < static_cast<int>(sizeof(LINGER))) return Fail(WSAEFAULT);
      LINGER l{static_cast<u_short>(on ? 1 : 0), static_cast<u_short>(seconds)};
      std::memcpy(optval, &l, sizeof(l));
      *optlen = sizeof(l);
      return 0;
    }
  } else {
    host::Option option;
    if (!IntOption(level, optname, &option)) return Fail(WSAENOPROTOOPT);
    int value = 0;
    rc = host::GetIntOption(fd, option, &value);
    if (rc == 0) return put_int(value);
  }
  // The successful paths have returned by now, so rc holds the host's error.
  return Fail(WsaError(rc));
}

QV_EXPORT int WSAAPI qvws_ioctlsocket(SOCKET s, LONG cmd, u_long* argp) {
  if (!Lookup(s, nullptr)) return SOCKET_ERROR;
  if (argp == nullptr) return Fail(WSAEFAULT);
  if (cmd == FIONBIO) {
    bool on = *argp != 0;
    long rc = host::SetNonBlocking(Fd(s), on);
    if (rc < 0) return Fail(WsaError(rc));
    // The host goes first and the table follows only on success. If the two disagreed,
    // TransferError would report "would block" as a time-out or the reverse.
    Update(s, [](SocketState& st, bool v) { st.nonblocking = v; }, on);
    return 0;
  }
  if (cmd == FIONREAD) {
    long n = host::BytesReadable(Fd(s));
    if (n < 0) return Fail(WsaError(n));
    *argp = static_cast<u_long>(n);
    return 0;
  }
  return Fail(WSAEINVAL);
}

// ---- select ------------------------------------------------------------------------------

QV_EXPORT int WSAAPI qvws___WSAFDIsSet(SOCKET s, fd_set* set) { return set != nullptr && qvws_fd_isset(s, set); }

// The first parameter is ignored, as on Windows, where an fd_set is a counted list of sockets and
// not a bit mask. The sets are merged into one poll list, the host waits, and each set is then cut
// down to its ready sockets.
QV_EXPORT int WSAAPI qvws_select(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const struct timeval* timeout) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  std::vector<host::PollEntry> entries;
  auto gather = [&](fd_set* set, int which) {
    if (set == nullptr) return true;
    // The count comes from the caller, so it is also limited to the size of the array.
    for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; ++i) {
      SOCKET s = set->fd_array[i];
      if (!Lookup(s, nullptr)) return false;
      host::PollEntry* e = nullptr;
      // One entry per descriptor: a socket in both the read and the write set gets a single entry
      // with both wishes. The pointer is found anew for each socket, because push_back may move
      // the entries.
      for (host::PollEntry& x : entries)
        if (x.fd == Fd(s)) e = &x;
      if (e == nullptr) {
        entries.push_back(host::PollEntry{Fd(s), false, false, false, false, false, false});
        e = &entries.back();
      }
      (which == 0 ? e->want_read : which == 1 ? e->want_write : e->want_except) = true;
    }
    return true;
  };
  // One bad socket in any set fails the whole call with the error from Lookup, before any set is
  // changed.
  if (!gather(readfds, 0) || !gather(writefds, 1) || !gather(exceptfds, 2)) return SOCKET_ERROR;
  // Winsock refuses a select without any socket, so it cannot serve as a plain sleep.
  if (entries.empty()) return Fail(WSAEINVAL);
  // Stays -1 without a timeout, which means to wait without limit.
  long wait_ms = -1;
  if (timeout != nullptr) {
    if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return Fail(WSAEINVAL);
    // Microseconds are rounded up, so that a short wait does not become no wait at all: 1 gives (1
    // + 999) / 1000 = 1 ms, while 0 gives 0 and stays a pure poll. 1 s and 500 us make 1001 ms.
    wait_ms = static_cast<long>(timeout->tv_sec) * 1000 + static_cast<long>((timeout->tv_usec + 999) / 1000);
  }
  long rc = host::Poll(entries.data(), entries.size(), wait_ms);
  if (rc < 0) return Fail(WsaError(rc));
  // Counts per set, so a socket that is ready for both reading and writing counts twice.
  int count = 0;
  // Compacts a set in place: out never runs ahead of i, so no socket is overwritten before it has
  // been read. When nothing is ready the set ends up empty.
  auto keep = [&](fd_set* set, int which) {
    if (set == nullptr) return;
    u_int out = 0;
    for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; ++i) {
      for (const host::PollEntry& e : entries) {
        if (e.fd != Fd(set->fd_array[i])) continue;
        if (which == 0 ? e.read : which == 1 ? e.write : e.except) {
          set->fd_array[out++] = set->fd_array[i];
          ++count;
        }
        // Descriptors are unique in the list, so the first match is the only one.
        break;
      }
    }
    set->fd_count = out;
  };
  keep(readfds, 0);
  keep(writefds, 1);
  keep(exceptfds, 2);
  return count;
}

// ---- names ---------------------------------------------------------------------------------

QV_EXPORT int WSAAPI qvws_gethostname(char* name, int namelen) {
  if (!Started()) return Fail(WSANOTINITIALISED);
  if (name == nullptr || namelen <= 0) return Fail(WSAEFAULT);
  // Zeroed and offered to the host one byte short, so the text is terminated even if the name
  // fills the room.
  char buffer[256] = {};
  long rc = host::HostName(buffer, sizeof(buffer) - 1);
  if (rc < 0) return Fail(WsaError(rc));
  return CopyText(buffer, name, static_cast<DWORD>(namelen)) ? 0 : Fail(WSAEFAULT);
}

QV_EXPORT struct hostent* WSAAPI qvws_gethostbyname(const char* name) {
  if (!Started()) {
    Fail(WSANOTINITIALISED);
    return nullptr;
  }
  char local[256] = {};
  // The result is not checked: if it fails, local stays empty and the test for the computer's own
  // name below does not match.
  host::HostName(local, sizeof(local) - 1);
  if (name == nullptr) name = local;
  // This computer's own name answers its adapters' addresses, as Windows
  // does (the host's resolver would answer what its hosts file says, often
  // a loopback address); the loopback only when it has no other.
  if (local[0] != '\0' && qvplat::EqualNoCase(std::string_view(name), std::string_view(local))) {
    std::vector<uint32_t> own = host::AdapterAddresses4();
    // The value is held as it lies in memory: on a little-endian machine 0x0100007F is stored as
    // 7F 00 00 01, the network order that h_addr_list needs.
    if (own.empty()) own.push_back(0x0100007Fu);  // 127.0.0.1
    HostRecord& r = t_host;
    r.name = local;
    r.aliases.clear();
    r.addresses.clear();
    for (uint32_t a : own) {
      const auto* b = reinterpret_cast<const uint8_t*>(&a);
      r.addresses.emplace_back(b, b + 4);
    }
    return r.Publish(AF_INET, 4);
  }
  std::vector<host::NameResult> results;
  // A single socket type is asked for because a resolver otherwise lists each address once per
  // type, and the caller would see duplicates.
  int rc = Resolve(name, nullptr, AI_CANONNAME, AF_INET, SOCK_DGRAM, 0, &results);
  if (rc != 0) {
    // This older call knows fewer errors, so everything except "not found" and "try again" is
    // reported as WSANO_RECOVERY.
    Fail(rc == WSAHOST_NOT_FOUND || rc == WSATRY_AGAIN ? rc : WSANO_RECOVERY);
    return nullptr;
  }
  HostRecord& r = t_host;
  // Without a canonical name the name that was asked for is returned, so h_name is filled either
  // way.
  r.name = !results.front().canonical.empty() ? results.front().canonical : std::string(name);
  r.aliases.clear();
  r.addresses.clear();
  for (const host::NameResult& n : results) r.addresses.emplace_back(n.address.bytes, n.address.bytes + 4);
  return r.Publish(AF_INET, 4);
}

QV_EXPORT struct hostent* WSAAPI qvws_gethostbyaddr(const char* addr, int len, int type) {
  if (!Started()) {
    Fail(WSANOTINITIALISED);
    return nullptr;
  }
  host::Address address;
  // A longer length is accepted; just the 4 or 16 bytes of the family are used.
  if (addr == nullptr || (type == AF_INET && len < 4) || (type == AF_INET6 && len < 16)) {
    Fail(WSAEFAULT);
    return nullptr;
  }
  if (type != AF_INET && type != AF_INET6) {
    Fail(WSAEAFNOSUPPORT);
    return nullptr;
  }
  address.family = type;
  int size = type == AF_INET ? 4 : 16;
  std::memcpy(address.bytes, addr, static_cast<size_t>(size));
  std::string name;
  // A name is required here: without the flag the host may answer an unknown address with its
  // numeric text, which would pass for a name.
  long rc = host::GetNameInfo(address, &name, nullptr, host::kNiNameReqd);
  if (rc != 0) {
    Fail(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  HostRecord& r = t_host;
  r.name = name;
  r.aliases.clear();
  r.addresses.clear();
  r.addresses.emplace_back(addr, addr + size);
  return r.Publish(static_cast<SHORT>(type), static_cast<SHORT>(size));
}

QV_EXPORT struct servent* WSAAPI qvws_getservbyname(const char* name, const char* proto) {
  if (!Started()) {
    Fail(WSANOTINITIALISED);
    return nullptr;
  }
  if (name == nullptr) {
    Fail(WSAEFAULT);
    return nullptr;
  }
  ServiceRecord& r = t_service;
  if (!host::ServiceByName(name, proto, &r.service)) {
    Fail(WSANO_DATA);
    return nullptr;
  }
  // Built after ServiceByName has refilled the service, since the pointers of the previous answer
  // no longer hold.
  r.alias_ptrs.clear();
  for (std::string& a : r.service.aliases) r.alias_ptrs.push_back(a.data());
  r.alias_ptrs.push_back(nullptr);
  r.entry.s_name = r.service.name.data();
  r.entry.s_aliases = r.alias_ptrs.data();
  r.entry.s_proto = r.service.protocol.data();
  // Kept in network order, as callers copy it straight into sin_port. The field is signed: port
  // 443 (0x01BB) becomes 0xBB01 and reads as negative until it is cast back to u_short.
  r.entry.s_port = static_cast<SHORT>(qvws_htons(r.service.port));
  return &r.entry;
}

QV_EXPORT ULONG WSAAPI qvws_inet_addr(const char* cp) {
  uint32_t value = 0;
  // The result is in network order, ready for sin_addr, and is not swapped here.
  if (cp == nullptr || *cp == '\0' || !host::ParseDotted(cp, &value)) return INADDR_NONE;
  return value;
}

QV_EXPORT char* WSAAPI qvws_inet_ntoa(struct in_addr in) {
  std::string text = host::FormatDotted(in.S_un.S_addr);
  // Limited to the thread's buffer, with the terminator set by force below. The next call on the
  // same thread overwrites the text.
  std::memcpy(t_ntoa, text.c_str(), std::min(text.size() + 1, sizeof(t_ntoa)));
  t_ntoa[sizeof(t_ntoa) - 1] = '\0';
  return t_ntoa;
}

// 0x1234 becomes 0x3412. The swap is unconditional, which assumes a little-endian machine, and it
// undoes itself, so ntohs can use the same code.
QV_EXPORT u_short WSAAPI qvws_htons(u_short hostshort) { return static_cast<u_short>((hostshort >> 8) | (hostshort << 8)); }
QV_EXPORT u_short WSAAPI qvws_ntohs(u_short netshort) { return qvws_htons(netshort); }
QV_EXPORT u_long WSAAPI qvws_htonl(u_long hostlong) { return __builtin_bswap32(hostlong); }
QV_EXPORT u_long WSAAPI qvws_ntohl(u_long netlong) { return __builtin_bswap32(netlong); }

QV_EXPORT INT WSAAPI qvws_getaddrinfo(PCSTR pNodeName, PCSTR pServiceName, const ADDRINFOA* pHints, PADDRINFOA* ppResult) {
  if (ppResult == nullptr) return Finish(WSA_INVALID_PARAMETER);
  *ppResult = nullptr;
  std::vector<host::NameResult> results;
  // Without hints there are no flags, and any family, type and protocol will do.
  int flags = pHints ? pHints->ai_flags : 0;
  int rc = Resolve(pNodeName, pServiceName, flags, pHints ? pHints->ai_family : AF_UNSPEC,
                   pHints ? pHints->ai_socktype : 0, pHints ? pHints->ai_protocol : 0, &results);
  // The result pointer was set to null beforehand, so a caller that frees it after a failure does
  // no harm.
  if (rc != 0) return Finish(rc);
  *ppResult = BuildAddrInfo<ADDRINFOA>(results, flags, NewText);
  // A null list after a successful lookup is reported as lack of memory.
  return Finish(*ppResult != nullptr ? 0 : EAI_MEMORY);
}

// Takes lists from the narrow getaddrinfo only; the wide ones have WCHAR names and belong to
// FreeAddrInfoW.
QV_EXPORT VOID WSAAPI qvws_freeaddrinfo(PADDRINFOA pAddrInfo) { FreeAddrInfo(pAddrInfo); }

QV_EXPORT INT WSAAPI qvws_getnameinfo(const SOCKADDR* pSockaddr, socklen_t SockaddrLength, PCHAR pNodeBuffer,
                                      DWORD NodeBufferSize, PCHAR pServiceBuffer, DWORD ServiceBufferSize, INT Flags) {
  return Finish(NameInfo(pSockaddr, SockaddrLength, pNodeBuffer, NodeBufferSize, pServiceBuffer, ServiceBufferSize, Flags));
}

QV_EXPORT INT WSAAPI qvws_GetAddrInfoW(PCWSTR pNodeName, PCWSTR pServiceName, const ADDRINFOW* pHints, PADDRINFOW* ppResult) {
  if (ppResult == nullptr) return Finish(WSA_INVALID_PARAMETER);
  *ppResult = nullptr;
  // The UTF-8 copies must outlive the Resolve call, which gets pointers into them.
  std::string node = pNodeName ? qvplat::ToUtf8(pNodeName) : std::string();
  std::string service = pServiceName ? qvplat::ToUtf8(pServiceName) : std::string();
  std::vector<host::NameResult> results;
  int flags = pHints ? pHints->ai_flags : 0;
  // Null is decided by the caller's pointer and not by the converted text, so that an empty name
  // stays different from no name.
  int rc = Resolve(pNodeName ? node.c_str() : nullptr, pServiceName ? service.c_str() : nullptr, flags,
                   pHints ? pHints->ai_family : AF_UNSPEC, pHints ? pHints->ai_socktype : 0,
                   pHints ? pHints->ai_protocol : 0, &results);
  if (rc != 0) return Finish(rc);
  *ppResult = BuildAddrInfo<ADDRINFOW>(results, flags, NewWideText);
  return Finish(*ppResult != nullptr ? 0 : EAI_MEMORY);
}

QV_EXPORT VOID WSAAPI qvws_FreeAddrInfoW(PADDRINFOW pAddrInfo) { FreeAddrInfo(pAddrInfo); }

QV_EXPORT INT WSAAPI qvws_GetNameInfoW(const SOCKADDR* pSockaddr, socklen_t SockaddrLength, PWCHAR pNodeBuffer,
                                       DWORD NodeBufferSize, PWCHAR pServiceBuffer, DWORD ServiceBufferSize, INT Flags) {
  // The buffer sizes count WCHARs here, as the wide CopyText expects.
  return Finish(NameInfo(pSockaddr, SockaddrLength, pNodeBuffer, NodeBufferSize, pServiceBuffer, ServiceBufferSize, Flags));
}

// ---- the export table --------------------------------------------------------------------------

#define QVWS_EXPORT_ENTRY(name) {#name, reinterpret_cast<void*>(&qvws_##name)}

// Protected: exported for the loader, but this module's own references stay
// with its own table when another module with a table is loaded first.
extern "C" __attribute__((visibility("protected"))) const QvExportEntry QvModuleExports[] = {
#include "ws_exports.inc"
    QVWS_EXPORT_ENTRY(getaddrinfo),
    QVWS_EXPORT_ENTRY(freeaddrinfo),
    QVWS_EXPORT_ENTRY(getnameinfo),
    QVWS_EXPORT_ENTRY(GetAddrInfoW),
    QVWS_EXPORT_ENTRY(FreeAddrInfoW),
    QVWS_EXPORT_ENTRY(GetNameInfoW),
    {nullptr, nullptr},
};
