// One SNMPv1 GET of one object to one target over UDP port 161, collecting
// every answer until the network stays silent for two rounds: the target may
// be the IPv4 broadcast address, the IPv6 all-nodes group or one host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SnmpCodec.h"

namespace qvdisc {

inline constexpr char kBroadcast4[] = "255.255.255.255";
inline constexpr char kAllNodes6[] = "ff02::1";
inline constexpr size_t kMaxReplies = 64;

struct SnmpReply {
  // The answering agent as numeric text; an IPv6 link-local one keeps its
  // zone ("fe80::1%3") so that a follow-up query reaches it again.
  std::string address;
  // OBJECT IDENTIFIER: dotted text; OCTET STRING: the raw bytes (at most
  // 256); INTEGER: its decimal text. A value of another kind than asked
  // (an error answer's NULL) leaves it empty and the integer 0.
  std::string value;
  int32_t integer = 0;
};

enum class SocketError : uint32_t {
  kNone = 0,
  kTransfer = 1,
  kBind = 4,
  kTimeout = 5,
  kNoHostName = 40,
  kNoLocalAddress = 41,
};

// A non-blocking datagram socket to the target (Windows Sockets).
class CUdpSocket {
 public:
  ~CUdpSocket();
  // Resolves the host and opens a socket of its family; false when none
  // could be opened. The multicast target is asked from an ephemeral port
  // (161 may be taken by a local agent).
  bool Open(const std::string& host, uint16_t port);
  void Close();
  long Send(const uint8_t* data, size_t length);
  // One datagram and its sender, waited for until `deadline` (a tick of
  // GetTickCount64); -1 on failure or once the deadline passed (error
  // kTimeout). Each call takes one datagram, whatever it holds.
  long Receive(uint8_t* buffer, size_t capacity, void* sender, int* senderLength, ULONGLONG deadline);
  // 1 ready, -3 after `rounds` silent rounds (0: no limit), -1 error.
  int WaitReadable(int rounds);
  int WaitWritable(int rounds);
  // 1 ready, -3 once the deadline passed, -1 error; in rounds of a second.
  int WaitReadableUntil(ULONGLONG deadline);

  SocketError error() const { return error_; }
  const void* peer() const { return peer_; }
  int peerLength() const { return peerLength_; }

 private:
  int Wait(bool write, int rounds);
  uintptr_t socket_ = ~uintptr_t{0};
  SocketError error_ = SocketError::kNone;
  alignas(8) uint8_t peer_[128] = {};
  int peerLength_ = 0;
};

class CSnmpClient {
 public:
  CSnmpClient();
  ~CSnmpClient();
  CSnmpClient(const CSnmpClient&) = delete;
  CSnmpClient& operator=(const CSnmpClient&) = delete;

  // False (error kNoHostName or kNoLocalAddress) when this computer's name
  // or address cannot be read; the request is set up all the same.
  bool SetRequest(const std::string& target, const std::string& oid, uint8_t expectedType);
  // True when at least one answer was stored. The run ends two silent
  // (paced) seconds after the last answer it stored, or after its start
  // when none came: datagrams it does not take (another request's, a
  // malformed one, one from another host) do not hold it open.
  bool Run();

  const std::vector<SnmpReply>& replies() const { return replies_; }
  uint32_t localAddress() const { return localAddress_; }  // network order, 0 unknown
  const std::string& hostName() const { return hostName_; }
  SocketError error() const { return error_; }
  // What the last run refused, for the trace.
  size_t refusedDatagrams() const { return refused_; }

 private:
  bool IsMulticastTarget() const { return target_ == kBroadcast4 || target_ == kAllNodes6; }
  void Receive(CUdpSocket& socket, int32_t requestId);
  bool StoreReply(const SnmpPdu& pdu, const void* sender, int senderLength);

  std::string target_, oid_, hostName_;
  uint8_t expected_ = kTagOid;
  uint32_t localAddress_ = 0;
  SocketError error_ = SocketError::kNone;
  std::vector<SnmpReply> replies_;
  std::unique_ptr<SnmpPdu> reply_;
  size_t refused_ = 0;
  bool started_ = false;
};

// A request id of its own for each exchange, so that a late answer to an
// earlier one is not taken for this one's.
int32_t NewRequestId();

// Orders the replies as the search lists them: by the bytes of their
// address texts.
void SortByAddress(std::vector<SnmpReply>* replies);

}  // namespace qvdisc
