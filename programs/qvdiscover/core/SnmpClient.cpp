// clang-format off
#include "win/winsock2.h"
#include "win/ws2tcpip.h"
// clang-format on
#include "SnmpClient.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "Settings.h"

namespace qvdisc {
namespace {

constexpr uint16_t kSnmpPort = 161;
constexpr int kSilentRounds = 2;
constexpr int kMaxReceiveRounds = 256;
constexpr size_t kMaxStoredValue = 256;

bool SameHost(const void* a, int aLength, const void* b, int bLength) {
  const auto* x = static_cast<const SOCKADDR*>(a);
  const auto* y = static_cast<const SOCKADDR*>(b);
  if (aLength <= 0 || bLength <= 0 || x->sa_family != y->sa_family) return false;
  if (x->sa_family == AF_INET)
    return std::memcmp(&reinterpret_cast<const SOCKADDR_IN*>(x)->sin_addr,
                       &reinterpret_cast<const SOCKADDR_IN*>(y)->sin_addr, 4) == 0;
  if (x->sa_family == AF_INET6)
    return std::memcmp(&reinterpret_cast<const SOCKADDR_IN6*>(x)->sin6_addr,
                       &reinterpret_cast<const SOCKADDR_IN6*>(y)->sin6_addr, 16) == 0;
  return false;
}

}  // namespace

int32_t NewRequestId() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<int32_t>(generator() & 0x7FFFFFFF) | 1;
}

// ---- CUdpSocket -------------------------------------------------------------------------

CUdpSocket::~CUdpSocket() { Close(); }

bool CUdpSocket::Open(const std::string& host, uint16_t port) {
  ADDRINFOA hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  ADDRINFOA* list = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || !list) return false;
  for (ADDRINFOA* a = list; a; a = a->ai_next) {
    SOCKET s = socket(a->ai_family, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) continue;
    u_long on = 1;
    BOOL broadcast = TRUE;
    if (ioctlsocket(s, FIONBIO, &on) != 0 ||
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&broadcast), sizeof broadcast) != 0) {
      closesocket(s);
      continue;
    }
    if (a->ai_addrlen > sizeof peer_) {
      closesocket(s);
      continue;
    }
    socket_ = s;
    std::memset(peer_, 0, sizeof peer_);
    std::memcpy(peer_, a->ai_addr, a->ai_addrlen);
    peerLength_ = static_cast<int>(a->ai_addrlen);
    error_ = SocketError::kNone;
    break;
  }
  freeaddrinfo(list);
  return socket_ != INVALID_SOCKET;
}

void CUdpSocket::Close() {
  if (socket_ == INVALID_SOCKET) return;
  u_long off = 0;
  ioctlsocket(socket_, FIONBIO, &off);
  if (error_ != SocketError::kNone) {
    LINGER abort{1, 0};
    setsockopt(socket_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
  }
  closesocket(socket_);
  socket_ = INVALID_SOCKET;
}

int CUdpSocket::Wait(bool write, int rounds) {
  for (int round = 0;;) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket_, &set);
    const DWORD ms = Paced(1000);
    timeval limit{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
    const int n = select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &limit);
    if (n == SOCKET_ERROR) return -1;
    if (n > 0) return 1;
    if (rounds != 0 && ++round >= rounds) return -3;
  }
}

int CUdpSocket::WaitReadable(int rounds) { return Wait(false, rounds); }
int CUdpSocket::WaitWritable(int rounds) { return Wait(true, rounds); }

long CUdpSocket::Send(const uint8_t* data, size_t length) {
  const int n = sendto(socket_, reinterpret_cast<const char*>(data), static_cast<int>(length), 0,
                       reinterpret_cast<const SOCKADDR*>(peer_), peerLength_);
  if (n >= 0) return n;
  if (WSAGetLastError() == WSAEWOULDBLOCK) {
    const int ready = WaitWritable(kSilentRounds);
    error_ = ready == -3 ? SocketError::kTimeout : ready == 1 ? SocketError::kNone : SocketError::kTransfer;
  } else {
    error_ = SocketError::kTransfer;
  }
  return -1;
}

int CUdpSocket::WaitReadableUntil(ULONGLONG deadline) {
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return -3;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket_, &set);
    const ULONGLONG ms = std::min<ULONGLONG>(deadline - now, Paced(1000));
    timeval limit{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
    const int n = select(0, &set, nullptr, nullptr, &limit);
    if (n == SOCKET_ERROR) return -1;
    if (n > 0) return 1;
  }
}

long CUdpSocket::Receive(uint8_t* buffer, size_t capacity, void* sender, int* senderLength, ULONGLONG deadline) {
  const int capacityOfSender = *senderLength;
  for (;;) {
    socklen_t length = static_cast<socklen_t>(capacityOfSender);
    const int n = recvfrom(socket_, reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0,
                           static_cast<SOCKADDR*>(sender), &length);
    if (n > 0) {
      *senderLength = static_cast<int>(length);
      return n;
    }
    if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
      error_ = SocketError::kTransfer;
      return -1;
    }
    // Nothing waiting: wait for the next datagram, never past the deadline.
    const int ready = WaitReadableUntil(deadline);
    if (ready != 1) {
      error_ = ready == -3 ? SocketError::kTimeout : SocketError::kTransfer;
      return -1;
    }
    error_ = SocketError::kNone;
  }
}

// ---- CSnmpClient ------------------------------------------------------------------------

CSnmpClient::CSnmpClient() : reply_(std::make_unique<SnmpPdu>()) {
  WSADATA data;
  started_ = WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

CSnmpClient::~CSnmpClient() {
  if (started_) WSACleanup();
}

bool CSnmpClient::SetRequest(const std::string& target, const std::string& oid, uint8_t expectedType) {
  oid_ = oid;
  expected_ = expectedType;
  target_ = target.empty() ? std::string(kBroadcast4) : target.substr(0, 255);
  char name[257] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
    error_ = SocketError::kNoHostName;
    return false;
  }
  hostName_ = name;
  hostName_ = hostName_.substr(0, hostName_.find('.'));
  const HOSTENT* host = gethostbyname(name);
  if (!host || !host->h_addr_list || !host->h_addr_list[0] || host->h_length != 4) {
    error_ = SocketError::kNoLocalAddress;
    return false;
  }
  std::memcpy(&localAddress_, host->h_addr_list[0], 4);
  return true;
}

bool CSnmpClient::Run() {
  replies_.clear();
  refused_ = 0;
  CUdpSocket socket;
  if (!socket.Open(target_, kSnmpPort)) return false;
  uint8_t message[2048];
  const int32_t requestId = NewRequestId();
  const size_t length = EncodeGetRequest(ReadCommunity(), requestId, oid_, expected_, message, sizeof message);
  if (length == 0 || socket.Send(message, length) < 0) error_ = SocketError::kTransfer;
  Receive(socket, requestId);
  socket.Close();
  if (replies_.size() >= 2) SortByAddress(&replies_);
  return !replies_.empty();
}

void CSnmpClient::Receive(CUdpSocket& socket, int32_t requestId) {
  uint8_t datagram[2048];
  // The silence that ends the run counts from the last answer taken: what
  // the run refuses does not move it, so a peer that keeps sending what is
  // no answer cannot hold the run open.
  const DWORD silence = Paced(1000) * kSilentRounds;
  ULONGLONG deadline = GetTickCount64() + silence;
  for (int round = 0; round < kMaxReceiveRounds; ++round) {
    alignas(8) uint8_t sender[128] = {};
    int senderLength = sizeof sender;
    const long n = socket.Receive(datagram, sizeof datagram, sender, &senderLength, deadline);
    if (n < 0) {
      if (socket.error() == SocketError::kTimeout || GetTickCount64() >= deadline) return;
      continue;
    }
    if (DecodeMessage(datagram, static_cast<size_t>(n), reply_.get()) != Refusal::kNone ||
        reply_->type != PduType::kGetResponse || reply_->requestId != requestId) {
      ++refused_;
      continue;
    }
    // A host asked on its own answers from its own address: an answer
    // from elsewhere is not its.
    if (!IsMulticastTarget() && !SameHost(sender, senderLength, socket.peer(), socket.peerLength())) {
      ++refused_;
      continue;
    }
    if (!StoreReply(*reply_, sender, senderLength)) {
      ++refused_;
      continue;
    }
    if (replies_.size() >= kMaxReplies || !IsMulticastTarget()) return;
    deadline = GetTickCount64() + silence;
  }
}

bool CSnmpClient::StoreReply(const SnmpPdu& pdu, const void* sender, int senderLength) {
  if (pdu.bindingCount == 0) return false;
  const SnmpVarBind& b = pdu.bindings[0];
  SnmpReply reply;
  char host[NI_MAXHOST] = {};
  if (getnameinfo(static_cast<const SOCKADDR*>(sender), static_cast<socklen_t>(senderLength), host, sizeof host,
                  nullptr, 0, NI_NUMERICHOST) == 0) {
    reply.address = host;
  } else if (static_cast<const SOCKADDR*>(sender)->sa_family == AF_INET) {
    uint32_t a = 0;
    std::memcpy(&a, &static_cast<const SOCKADDR_IN*>(sender)->sin_addr, 4);
    const auto* p = reinterpret_cast<const uint8_t*>(&a);
    reply.address = std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
                    std::to_string(p[3]);
  }
  // An answer is stored whatever kind of value it carries: a value of
  // another kind than asked (the NULL of an error answer, say) is stored
  // empty, so the caller sees "nothing there" at once instead of waiting
  // out the silence.
  const bool integer = b.tag == kTagInteger || b.tag == kTagCounter || b.tag == kTagGauge || b.tag == kTagTimeTicks;
  const bool octets = b.tag == kTagOctets || b.tag == kTagIpAddress || b.tag == kTagOpaque;
  switch (expected_) {
    case kTagOctets:
      if (octets) reply.value.assign(reinterpret_cast<const char*>(b.octets), std::min(b.length, kMaxStoredValue));
      break;
    case kTagOid:
      if (b.tag == kTagOid) reply.value = OidText(b.subIds, b.length).substr(0, 255);
      break;
    case kTagInteger:
      if (integer) {
        reply.integer = b.integer;
        reply.value = std::to_string(b.integer);
      }
      break;
    default:
      return false;
  }
  replies_.push_back(std::move(reply));
  return true;
}

void SortByAddress(std::vector<SnmpReply>* replies) {
  auto& r = *replies;
  for (size_t i = 0; i < r.size(); ++i) {
    for (size_t j = i + 1; j < r.size(); ++j) {
      const std::string& a = r[i].address;
      const std::string& b = r[j].address;
      for (size_t k = 0; k < a.size(); ++k) {
        const unsigned char x = static_cast<unsigned char>(a[k]);
        const unsigned char y = k < b.size() ? static_cast<unsigned char>(b[k]) : 0;
        if (x == y) continue;
        if (y != 0 && x > y) std::swap(r[i], r[j]);
        break;
      }
    }
  }
}

}  // namespace qvdisc
