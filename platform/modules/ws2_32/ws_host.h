// The host side of the Winsock module: thin calls on the host's sockets in
// neutral terms, so that the Windows side (ws2_32.cpp, which sees only the
// Windows declarations) and the host side (ws_host.cpp, which sees only the
// POSIX ones) never share a file. Address families here are the Windows
// numbers; results are >= 0 on success and the negated host errno on failure,
// except where a function says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvws::host {

constexpr int kFamilyUnspec = 0;
constexpr int kFamilyInet = 2;
constexpr int kFamilyInet6 = 23;

// One socket address; port in host order, bytes in network order (4 used for IPv4).
struct Address {
  int family = kFamilyUnspec;
  uint16_t port = 0;
  uint8_t bytes[16] = {};
  uint32_t flowinfo = 0;
  uint32_t scope_id = 0;
};

// errno numbers the Windows side tells apart (it maps them to WSA numbers).
enum class Err { kOther, kIntr, kBadf, kAcces, kFault, kInval, kMfile, kAgain, kInProgress, kAlready,
                 kNotSock, kDestAddrReq, kMsgSize, kProtoType, kNoProtoOpt, kProtoNoSupport,
                 kSockTNoSupport, kOpNotSupp, kPfNoSupport, kAfNoSupport, kAddrInUse, kAddrNotAvail,
                 kNetDown, kNetUnreach, kNetReset, kConnAborted, kConnReset, kNoBufs, kIsConn, kNotConn,
                 kShutdown, kTimedOut, kConnRefused, kLoop, kNameTooLong, kHostDown, kHostUnreach,
                 kNoMem, kPipe };
Err Classify(long negated_errno);

// send/recv flags.
enum : unsigned { kMsgOob = 1, kMsgPeek = 2, kMsgDontRoute = 4, kMsgWaitAll = 8 };

long Socket(int family, int type, int protocol);  // the new descriptor
long Close(int fd);
long Bind(int fd, const Address& address);
long Connect(int fd, const Address& address);
long Listen(int fd, int backlog);
long Accept(int fd, Address* peer);  // the new descriptor
long SockName(int fd, Address* address);
long PeerName(int fd, Address* address);
long Send(int fd, const void* data, size_t length, unsigned flags);
long SendTo(int fd, const void* data, size_t length, unsigned flags, const Address& to);
// `truncated`: the datagram was longer than the buffer.
long Recv(int fd, void* buffer, size_t length, unsigned flags, bool* truncated);
long RecvFrom(int fd, void* buffer, size_t length, unsigned flags, Address* from, bool* truncated);
long Shutdown(int fd, int how);  // 0 receive, 1 send, 2 both
long SetNonBlocking(int fd, bool on);
long BytesReadable(int fd);

// Socket options in neutral terms.
enum class Option { kDebug, kAcceptConn, kReuseAddr, kKeepAlive, kDontRoute, kBroadcast, kOobInline,
                    kSndBuf, kRcvBuf, kSndLowat, kRcvLowat, kType, kTcpNoDelay, kIpTos, kIpTtl,
                    kIpMulticastTtl, kIpMulticastLoop, kIpHdrIncl, kIpv6UnicastHops, kIpv6MulticastHops,
                    kIpv6MulticastLoop, kIpv6MulticastIf, kIpv6V6Only };
long SetIntOption(int fd, Option option, int value);
long GetIntOption(int fd, Option option, int* value);
long SetTimeout(int fd, bool receive, uint32_t milliseconds);
long SetLinger(int fd, bool on, int seconds);
long GetLinger(int fd, bool* on, int* seconds);
// The pending error of the socket, as a negated errno (0 when none).
long PendingError(int fd);
// IPv4: group and interface are 4 bytes each. IPv6: group is 16 bytes, the
// interface an index.
long Membership4(int fd, bool join, const uint8_t group[4], const uint8_t iface[4]);
long Membership6(int fd, bool join, const uint8_t group[16], uint32_t iface_index);
long MulticastIf4(int fd, const uint8_t iface[4]);

struct PollEntry {
  int fd;
  bool want_read, want_write, want_except;
  bool read, write, except;
};
// timeout_ms -1 waits without limit; the number of entries with any readiness.
long Poll(PollEntry* entries, size_t count, long timeout_ms);

long HostName(char* buffer, size_t length);
// The IPv4 addresses of this computer's interfaces that are up, the
// loopback's left out, in the host's interface order (network order).
std::vector<uint32_t> AdapterAddresses4();
// inet_aton's forms ("a.b.c.d", "a.b.c", "a.b", "a"; decimal, octal, hex).
bool ParseDotted(const char* text, uint32_t* network_order);
std::string FormatDotted(uint32_t network_order);
// The numeric text of an IPv4 or IPv6 address, without scope.
std::string FormatNumeric(const Address& address);

// Name functions. Their failures are these codes (negated), not errno.
enum NameError : long { kEaiAgain = 1, kEaiBadFlags, kEaiFail, kEaiFamily, kEaiMemory, kEaiNoName,
                        kEaiService, kEaiSockType, kEaiOverflow, kEaiSystem };
enum : unsigned { kAiPassive = 1, kAiCanonName = 2, kAiNumericHost = 4, kAiNumericServ = 8, kAiAll = 0x10,
                  kAiAddrConfig = 0x20, kAiV4Mapped = 0x40 };
enum : unsigned { kNiNoFqdn = 1, kNiNumericHost = 2, kNiNameReqd = 4, kNiNumericServ = 8, kNiDgram = 0x10 };
struct NameHints {
  unsigned flags = 0;
  int family = kFamilyUnspec;
  int socktype = 0;
  int protocol = 0;
};
struct NameResult {
  int family;  // Windows number; results of other families are left out
  int socktype;
  int protocol;
  Address address;
  std::string canonical;
};
long GetAddrInfo(const char* node, const char* service, const NameHints& hints, std::vector<NameResult>* results);
long GetNameInfo(const Address& address, std::string* host, std::string* service, unsigned flags);

struct Service {
  std::string name, protocol;
  std::vector<std::string> aliases;
  uint16_t port = 0;  // host order
};
bool ServiceByName(const char* name, const char* protocol, Service* service);

}  // namespace qvws::host
