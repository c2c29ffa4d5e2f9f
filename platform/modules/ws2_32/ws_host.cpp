// The host side of the Winsock module (see ws_host.h).
#include "ws_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qvws::host {
namespace {

// Carries out socket, option, polling and name-lookup requests through the host's POSIX calls,
// translating between the module's own constants and records and the host's. Address arguments
// pass through ToHost on the way in and FromHost on the way out, options through HostOption and
// message flags through HostMsgFlags. A failed socket call comes back as a negated errno, which
// Classify turns into an Err, while GetAddrInfo and GetNameInfo return negated kEai codes that
// Classify must not be given. Nothing is kept between calls except what the host holds for a
// descriptor. Fail reads errno, so it has to run straight after the failing call.
long Fail() { return -static_cast<long>(errno); }

// An unknown family gives -1, which stays distinct from AF_UNSPEC. Socket refuses both, while
// GetAddrInfo accepts AF_UNSPEC as a request for any family.
int HostFamily(int family) {
  switch (family) {
    case kFamilyUnspec: return AF_UNSPEC;
    case kFamilyInet: return AF_INET;
    case kFamilyInet6: return AF_INET6;
    default: return -1;
  }
}

// The host record of an address; its length, 0 for a family we do not carry.
socklen_t ToHost(const Address& a, sockaddr_storage* out) {
  // The whole record is cleared first, so padding and fields not set below reach the host as zero.
  std::memset(out, 0, sizeof(*out));
  if (a.family == kFamilyInet) {
    auto* in = reinterpret_cast<sockaddr_in*>(out);
    in->sin_family = AF_INET;
    in->sin_port = htons(a.port);
    // Address bytes are already in network order and are copied as they stand; only the port, and
    // the flow info for IPv6, are held in host order and need swapping.
    std::memcpy(&in->sin_addr, a.bytes, 4);
    return sizeof(sockaddr_in);
  }
  if (a.family == kFamilyInet6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(out);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(a.port);
    in6->sin6_flowinfo = htonl(a.flowinfo);
    std::memcpy(&in6->sin6_addr, a.bytes, 16);
    in6->sin6_scope_id = a.scope_id;
    return sizeof(sockaddr_in6);
  }
  return 0;
}

// The target is reset before the family is checked, so on a false return it holds a default
// Address and not stale data.
bool FromHost(const sockaddr* sa, Address* a) {
  *a = Address{};
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    a->family = kFamilyInet;
    a->port = ntohs(in->sin_port);
    std::memcpy(a->bytes, &in->sin_addr, 4);
    return true;
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    a->family = kFamilyInet6;
    a->port = ntohs(in6->sin6_port);
    a->flowinfo = ntohl(in6->sin6_flowinfo);
    std::memcpy(a->bytes, &in6->sin6_addr, 16);
    a->scope_id = in6->sin6_scope_id;
    return true;
  }
  return false;
}

// Flags without a mapping here are dropped silently, so the host never sees them.
int HostMsgFlags(unsigned flags) {
  int f = 0;
  if (flags & kMsgOob) f |= MSG_OOB;
  if (flags & kMsgPeek) f |= MSG_PEEK;
  if (flags & kMsgDontRoute) f |= MSG_DONTROUTE;
  if (flags & kMsgWaitAll) f |= MSG_WAITALL;
  return f;
}

// There is no default case: an option without a mapping drops out of the switch to the false
// return, leaving level and name unset. Callers must check the result before using either.
bool HostOption(Option option, int* level, int* name) {
  switch (option) {
    case Option::kDebug: *level = SOL_SOCKET; *name = SO_DEBUG; return true;
    case Option::kAcceptConn: *level = SOL_SOCKET; *name = SO_ACCEPTCONN; return true;
    case Option::kReuseAddr: *level = SOL_SOCKET; *name = SO_REUSEADDR; return true;
    case Option::kKeepAlive: *level = SOL_SOCKET; *name = SO_KEEPALIVE; return true;
    case Option::kDontRoute: *level = SOL_SOCKET; *name = SO_DONTROUTE; return true;
    case Option::kBroadcast: *level = SOL_SOCKET; *name = SO_BROADCAST; return true;
    case Option::kOobInline: *level = SOL_SOCKET; *name = SO_OOBINLINE; return true;
    case Option::kSndBuf: *level = SOL_SOCKET; *name = SO_SNDBUF; return true;
    case Option::kRcvBuf: *level = SOL_SOCKET; *name = SO_RCVBUF; return true;
    case Option::kSndLowat: *level = SOL_SOCKET; *name = SO_SNDLOWAT; return true;
    case Option::kRcvLowat: *level = SOL_SOCKET; *name = SO_RCVLOWAT; return true;
    case Option::kType: *level = SOL_SOCKET; *name = SO_TYPE; return true;
    case Option::kTcpNoDelay: *level = IPPROTO_TCP; *name = TCP_NODELAY; return true;
    case Option::kIpTos: *level = IPPROTO_IP; *name = IP_TOS; return true;
    case Option::kIpTtl: *level = IPPROTO_IP; *name = IP_TTL; return true;
    case Option::kIpMulticastTtl: *level = IPPROTO_IP; *name = IP_MULTICAST_TTL; return true;
    case Option::kIpMulticastLoop: *level = IPPROTO_IP; *name = IP_MULTICAST_LOOP; return true;
    case Option::kIpHdrIncl: *level = IPPROTO_IP; *name = IP_HDRINCL; return true;
    case Option::kIpv6UnicastHops: *level = IPPROTO_IPV6; *name = IPV6_UNICAST_HOPS; return true;
    case Option::kIpv6MulticastHops: *level = IPPROTO_IPV6; *name = IPV6_MULTICAST_HOPS; return true;
    case Option::kIpv6MulticastLoop: *level = IPPROTO_IPV6; *name = IPV6_MULTICAST_LOOP; return true;
    case Option::kIpv6MulticastIf: *level = IPPROTO_IPV6; *name = IPV6_MULTICAST_IF; return true;
    case Option::kIpv6V6Only: *level = IPPROTO_IPV6; *name = IPV6_V6ONLY; return true;
  }
  return false;
}

// Several host codes for a missing name or address fold into kEaiNoName; the guarded ones do not
// exist on every host. EAI_SYSTEM takes the default branch, and the errno behind it is not passed
// on.
long NameFailure(int eai) {
  switch (eai) {
    case EAI_AGAIN: return -kEaiAgain;
    case EAI_BADFLAGS: return -kEaiBadFlags;
    case EAI_FAIL: return -kEaiFail;
    case EAI_FAMILY: return -kEaiFamily;
    case EAI_MEMORY: return -kEaiMemory;
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return -kEaiNoName;
    case EAI_SERVICE: return -kEaiService;
    case EAI_SOCKTYPE: return -kEaiSockType;
    case EAI_OVERFLOW: return -kEaiOverflow;
    default: return -kEaiSystem;
  }
}

}  // namespace

// Expects the negative result itself, not errno: -ECONNREFUSED is negated back and yields
// Err::kConnRefused. Zero matches no case and gives Err::kOther, so call this only for failures.
Err Classify(long negated_errno) {
  switch (static_cast<int>(-negated_errno)) {
    case EINTR: return Err::kIntr;
    case EBADF: return Err::kBadf;
    case EACCES: case EPERM: return Err::kAcces;
    case EFAULT: return Err::kFault;
    case EINVAL: return Err::kInval;
    case EMFILE: case ENFILE: return Err::kMfile;
    case EAGAIN: return Err::kAgain;
    case EINPROGRESS: return Err::kInProgress;
    case EALREADY: return Err::kAlready;
    case ENOTSOCK: return Err::kNotSock;
    case EDESTADDRREQ: return Err::kDestAddrReq;
    case EMSGSIZE: return Err::kMsgSize;
    case EPROTOTYPE: return Err::kProtoType;
    case ENOPROTOOPT: return Err::kNoProtoOpt;
    case EPROTONOSUPPORT: return Err::kProtoNoSupport;
    case ESOCKTNOSUPPORT: return Err::kSockTNoSupport;
    case EOPNOTSUPP: return Err::kOpNotSupp;
    case EPFNOSUPPORT: return Err::kPfNoSupport;
    case EAFNOSUPPORT: return Err::kAfNoSupport;
    case EADDRINUSE: return Err::kAddrInUse;
    case EADDRNOTAVAIL: return Err::kAddrNotAvail;
    case ENETDOWN: return Err::kNetDown;
    case ENETUNREACH: return Err::kNetUnreach;
    case ENETRESET: return Err::kNetReset;
    case ECONNABORTED: return Err::kConnAborted;
    case ECONNRESET: return Err::kConnReset;
    case ENOBUFS: return Err::kNoBufs;
    case EISCONN: return Err::kIsConn;
    case ENOTCONN: return Err::kNotConn;
    case ESHUTDOWN: return Err::kShutdown;
    case ETIMEDOUT: return Err::kTimedOut;
    case ECONNREFUSED: return Err::kConnRefused;
    case ELOOP: return Err::kLoop;
    case ENAMETOOLONG: return Err::kNameTooLong;
    case EHOSTDOWN: return Err::kHostDown;
    case EHOSTUNREACH: return Err::kHostUnreach;
    case ENOMEM: return Err::kNoMem;
    case EPIPE: return Err::kPipe;
    default: return Err::kOther;
  }
}

long Socket(int family, int type, int protocol) {
  int f = HostFamily(family);
  if (f < 0 || f == AF_UNSPEC) return -EAFNOSUPPORT;
  // Type and protocol go to the host as given, unlike the family. SOCK_CLOEXEC is set in the same
  // call, so no other thread can fork and exec in between and leak the descriptor.
  int fd = ::socket(f, type | SOCK_CLOEXEC, protocol);
  return fd < 0 ? Fail() : fd;
}

long Close(int fd) { return ::close(fd) < 0 ? Fail() : 0; }

long Bind(int fd, const Address& address) {
  sockaddr_storage ss;
  socklen_t len = ToHost(address, &ss);
  if (len == 0) return -EAFNOSUPPORT;
  return ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) < 0 ? Fail() : 0;
}

long Connect(int fd, const Address& address) {
  sockaddr_storage ss;
  socklen_t len = ToHost(address, &ss);
  if (len == 0) return -EAFNOSUPPORT;
  return ::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) < 0 ? Fail() : 0;
}

long Listen(int fd, int backlog) { return ::listen(fd, backlog) < 0 ? Fail() : 0; }

long Accept(int fd, Address* peer) {
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  // SOCK_CLOEXEC has to be asked for again, as it is not inherited from the listener. On Linux
  // neither is O_NONBLOCK, so the new socket starts out blocking until SetNonBlocking is called.
  int s = ::accept4(fd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
  if (s < 0) return Fail();
  // A peer of another family does not fail the accept: the descriptor is still returned and peer
  // is left as a default Address.
  if (peer != nullptr) FromHost(reinterpret_cast<sockaddr*>(&ss), peer);
  return s;
}

long SockName(int fd, Address* address) {
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) < 0) return Fail();
  // The host call may succeed and this still fail: a socket that is neither IPv4 nor IPv6 gives
  // -EAFNOSUPPORT.
  return FromHost(reinterpret_cast<sockaddr*>(&ss), address) ? 0 : -EAFNOSUPPORT;
}

long PeerName(int fd, Address* address) {
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) < 0) return Fail();
  return FromHost(reinterpret_cast<sockaddr*>(&ss), address) ? 0 : -EAFNOSUPPORT;
}

// Windows programs never get SIGPIPE from a send.
long Send(int fd, const void* data, size_t length, unsigned flags) {
  // MSG_NOSIGNAL turns a send on a broken connection into EPIPE, which Classify maps to
  // Err::kPipe, where the signal would by default end the process. The count returned can be
  // smaller than length.
  ssize_t n = ::send(fd, data, length, HostMsgFlags(flags) | MSG_NOSIGNAL);
  return n < 0 ? Fail() : static_cast<long>(n);
}

long SendTo(int fd, const void* data, size_t length, unsigned flags, const Address& to) {
  sockaddr_storage ss;
  socklen_t len = ToHost(to, &ss);
  if (len == 0) return -EAFNOSUPPORT;
  ssize_t n = ::sendto(fd, data, length, HostMsgFlags(flags) | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&ss), len);
  return n < 0 ? Fail() : static_cast<long>(n);
}

// Uses recvmsg because it reports truncation in msg_flags, which recvfrom cannot do. Both from and
// truncated may be null, and neither is written on failure.
long RecvFrom(int fd, void* buffer, size_t length, unsigned flags, Address* from, bool* truncated) {
  sockaddr_storage ss{};
  iovec iov{buffer, length};
  msghdr msg{};
  msg.msg_name = &ss;
  msg.msg_namelen = sizeof(ss);
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  ssize_t n = ::recvmsg(fd, &msg, HostMsgFlags(flags));
  if (n < 0) return Fail();
  // A 300-byte datagram read into a 100-byte buffer returns 100 and sets this to true.
  if (truncated != nullptr) *truncated = (msg.msg_flags & MSG_TRUNC) != 0;
  if (from != nullptr) {
    *from = Address{};
    // A connected stream socket may supply no source address; the length is then 0 and from stays
    // a default Address.
    if (msg.msg_namelen > 0) FromHost(reinterpret_cast<sockaddr*>(&ss), from);
  }
  return static_cast<long>(n);
}

long Recv(int fd, void* buffer, size_t length, unsigned flags, bool* truncated) {
  return RecvFrom(fd, buffer, length, flags, nullptr, truncated);
}

long Shutdown(int fd, int how) {
  // Any value other than 0 or 1 shuts down both directions.
  int h = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  return ::shutdown(fd, h) < 0 ? Fail() : 0;
}

long SetNonBlocking(int fd, bool on) {
  // The current flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK
  // alone would clear the others.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return Fail();
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, flags) < 0 ? Fail() : 0;
}

// For a datagram socket on Linux this is the size of the next datagram, not the total queued.
long BytesReadable(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) < 0 ? Fail() : n;
}

long SetIntOption(int fd, Option option, int value) {
  int level, name;
  if (!HostOption(option, &level, &name)) return -ENOPROTOOPT;
  return ::setsockopt(fd, level, name, &value, sizeof(value)) < 0 ? Fail() : 0;
}

long GetIntOption(int fd, Option option, int* value) {
  int level, name;
  if (!HostOption(option, &level, &name)) return -ENOPROTOOPT;
  // The host may answer with a single byte, seen as len coming back as 1. The value is then taken
  // from the first byte of v, which is right in either byte order, and read as unsigned so that
  // 255 does not become -1.
  int v = 0;
  socklen_t len = sizeof(v);
  if (::getsockopt(fd, level, name, &v, &len) < 0) return Fail();
  *value = len == 1 ? static_cast<unsigned char>(*reinterpret_cast<unsigned char*>(&v)) : v;
  return 0;
}

long SetTimeout(int fd, bool receive, uint32_t milliseconds) {
  // Splits the time into seconds and microseconds: 2500 ms becomes 2 s and 500000 us. Zero means
  // no timeout, so calls wait indefinitely.
  timeval tv{static_cast<time_t>(milliseconds / 1000), static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
  return ::setsockopt(fd, SOL_SOCKET, receive ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, sizeof(tv)) < 0 ? Fail() : 0;
}

// Turning linger on with zero seconds makes closing a TCP connection reset it and discard unsent
// data.
long SetLinger(int fd, bool on, int seconds) {
  ::linger l{on ? 1 : 0, seconds};
  return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l)) < 0 ? Fail() : 0;
}

long GetLinger(int fd, bool* on, int* seconds) {
  ::linger l{};
  socklen_t len = sizeof(l);
  if (::getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &len) < 0) return Fail();
  *on = l.l_onoff != 0;
  *seconds = l.l_linger;
  return 0;
}

// Reading SO_ERROR also clears it, so a second call normally returns 0. A pending error and a
// failure of the query itself both come back as a negated errno and cannot be told apart. After a
// non-blocking Connect this gives the outcome.
long PendingError(int fd) {
  int e = 0;
  socklen_t len = sizeof(e);
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) < 0) return Fail();
  return -static_cast<long>(e);
}

long Membership4(int fd, bool join, const uint8_t group[4], const uint8_t iface[4]) {
  ip_mreq m{};
  std::memcpy(&m.imr_multiaddr, group, 4);
  std::memcpy(&m.imr_interface, iface, 4);
  return ::setsockopt(fd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &m, sizeof(m)) < 0 ? Fail() : 0;
}

long Membership6(int fd, bool join, const uint8_t group[16], uint32_t iface_index) {
  ipv6_mreq m{};
  std::memcpy(&m.ipv6mr_multiaddr, group, 16);
  // IPv6 picks the interface by index, not by address; 0 leaves the choice to the host.
  m.ipv6mr_interface = iface_index;
  return ::setsockopt(fd, IPPROTO_IPV6, join ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP, &m, sizeof(m)) < 0
             ? Fail()
             : 0;
}

// This option takes an address, so it cannot go through SetIntOption. Its IPv6 counterpart takes
// an index and does, as Option::kIpv6MulticastIf.
long MulticastIf4(int fd, const uint8_t iface[4]) {
  in_addr a{};
  std::memcpy(&a, iface, 4);
  return ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof(a)) < 0 ? Fail() : 0;
}

long Poll(PollEntry* entries, size_t count, long timeout_ms) {
  // Slot i of fds mirrors entries[i]; the second loop relies on that to hand results back.
  std::vector<pollfd> fds(count);
  for (size_t i = 0; i < count; ++i) {
    fds[i].fd = entries[i].fd;
    // POLLERR and POLLHUP are not requested because poll reports them regardless.
    fds[i].events = static_cast<short>((entries[i].want_read ? POLLIN : 0) | (entries[i].want_write ? POLLOUT : 0) |
                                       (entries[i].want_except ? POLLPRI : 0));
  }
  // Any negative timeout means wait without limit.
  int n = ::poll(fds.data(), fds.size(), timeout_ms < 0 ? -1 : static_cast<int>(timeout_ms));
  if (n < 0) return Fail();
  long ready = 0;
  for (size_t i = 0; i < count; ++i) {
    PollEntry& e = entries[i];
    short r = fds[i].revents;
    // A failed connection shows as an exception (as on Windows), not as writable.
    bool failed = (r & POLLERR) != 0;
    // A hang-up counts as readable, so that a waiting reader wakes and finds the end of the
    // stream.
    e.read = e.want_read && (r & (POLLIN | POLLHUP)) != 0;
    // A refused connect may report POLLOUT and POLLERR together: write stays false and, if wanted,
    // except becomes true.
    e.write = e.want_write && (r & POLLOUT) != 0 && !failed;
    e.except = e.want_except && ((r & POLLPRI) != 0 || failed);
    // Counted afresh instead of returning n, since the host also counts entries whose only events
    // are ones the caller did not ask for.
    if (e.read || e.write || e.except) ++ready;
  }
  return ready;
}

// Addresses are in network order, one per IPv4 address, so an interface with two appears twice.
// The result is empty if the query fails or only loopback is up.
std::vector<uint32_t> AdapterAddresses4() {
  std::vector<uint32_t> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface may have no address at all, so the null test must come before the family is
    // read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK))
      continue;
    out.push_back(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
  }
  ::freeifaddrs(list);
  return out;
}

long HostName(char* buffer, size_t length) { return ::gethostname(buffer, length) < 0 ? Fail() : 0; }

bool ParseDotted(const char* text, uint32_t* network_order) {
  in_addr a{};
  if (text == nullptr || ::inet_aton(text, &a) == 0) return false;
  *network_order = a.s_addr;
  return true;
}

std::string FormatDotted(uint32_t network_order) {
  char buffer[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = network_order;
  ::inet_ntop(AF_INET, &a, buffer, sizeof(buffer));
  return buffer;
}

// Only the address bytes are printed; port and scope are left out. Other families give an empty
// string.
std::string FormatNumeric(const Address& address) {
  char buffer[INET6_ADDRSTRLEN] = {};
  int f = HostFamily(address.family);
  if (f != AF_INET && f != AF_INET6) return {};
  ::inet_ntop(f, address.bytes, buffer, sizeof(buffer));
  return buffer;
}

long GetAddrInfo(const char* node, const char* service, const NameHints& hints, std::vector<NameResult>* results) {
  addrinfo h{};
  h.ai_family = HostFamily(hints.family);
  // This must be checked before the lookup, and reports a kEai code since callers expect one here.
  if (h.ai_family < 0) return -kEaiFamily;
  h.ai_socktype = hints.socktype;
  h.ai_protocol = hints.protocol;
  if (hints.flags & kAiPassive) h.ai_flags |= AI_PASSIVE;
  if (hints.flags & kAiCanonName) h.ai_flags |= AI_CANONNAME;
  if (hints.flags & kAiNumericHost) h.ai_flags |= AI_NUMERICHOST;
  if (hints.flags & kAiNumericServ) h.ai_flags |= AI_NUMERICSERV;
  if (hints.flags & kAiAll) h.ai_flags |= AI_ALL;
  if (hints.flags & kAiAddrConfig) h.ai_flags |= AI_ADDRCONFIG;
  if (hints.flags & kAiV4Mapped) h.ai_flags |= AI_V4MAPPED;
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(node, service, &h, &list);
  if (rc != 0) return NameFailure(rc);
  // Clearing waits until the lookup has succeeded, so a failed one leaves the caller's earlier
  // results in place.
  results->clear();
  for (addrinfo* p = list; p != nullptr; p = p->ai_next) {
    NameResult r{};
    // Entries of families FromHost cannot carry are skipped.
    if (p->ai_addr == nullptr || !FromHost(p->ai_addr, &r.address)) continue;
    r.family = r.address.family;
    r.socktype = p->ai_socktype;
    r.protocol = p->ai_protocol;
    if (p->ai_canonname != nullptr) r.canonical = p->ai_canonname;
    results->push_back(std::move(r));
  }
  ::freeaddrinfo(list);
  // If every entry was skipped, the lookup counts as finding no name, so a return of 0 guarantees
  // at least one result.
  return results->empty() ? -kEaiNoName : 0;
}

long GetNameInfo(const Address& address, std::string* host, std::string* service, unsigned flags) {
  sockaddr_storage ss;
  socklen_t len = ToHost(address, &ss);
  if (len == 0) return -kEaiFamily;
  int f = 0;
  if (flags & kNiNoFqdn) f |= NI_NOFQDN;
  if (flags & kNiNumericHost) f |= NI_NUMERICHOST;
  if (flags & kNiNameReqd) f |= NI_NAMEREQD;
  if (flags & kNiNumericServ) f |= NI_NUMERICSERV;
  if (flags & kNiDgram) f |= NI_DGRAM;
  char h[NI_MAXHOST] = {};
  char s[NI_MAXSERV] = {};
  // A null host or service passes a null buffer of size 0, which tells getnameinfo to leave that
  // part out. Asking for neither is an error.
  int rc = ::getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host ? h : nullptr, host ? sizeof(h) : 0,
                         service ? s : nullptr, service ? sizeof(s) : 0, f);
  if (rc != 0) return NameFailure(rc);
  if (host != nullptr) *host = h;
  if (service != nullptr) *service = s;
  return 0;
}

bool ServiceByName(const char* name, const char* protocol, Service* service) {
  servent entry{};
  servent* found = nullptr;
  // The strings in the found entry point into this buffer, so it must live until they have been
  // copied out.
  std::vector<char> buffer(4096);
  // No match is not an error to getservbyname_r: it returns 0 with found null, hence both tests. A
  // null protocol matches any protocol.
  if (::getservbyname_r(name, protocol, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return false;
  service->name = found->s_name ? found->s_name : "";
  service->protocol = found->s_proto ? found->s_proto : "";
  service->aliases.clear();
  for (char** a = found->s_aliases; a != nullptr && *a != nullptr; ++a) service->aliases.emplace_back(*a);
  // s_port is an int holding a 16-bit port in network order; on a little-endian host port 80 is
  // stored as 0x5000, and ntohs restores 80.
  service->port = ntohs(static_cast<uint16_t>(found->s_port));
  return true;
}

}  // namespace qvws::host
