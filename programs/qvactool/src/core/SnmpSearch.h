// The tool's own small SNMP version 1 client: one GetRequest of one
// variable over UDP, broadcast (to find printers) or to one address (to read
// a printer's model or MAC), and the GetResponses that answer it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvactool {

namespace snmp {

struct VarBind {
  std::vector<uint32_t> oid;
  uint8_t type = 0;
  std::vector<uint8_t> bytes;  // strings as they came
  uint32_t integer = 0;        // INTEGER, Counter, Gauge, TimeTicks
  std::vector<uint32_t> oidValue;
};

struct Message {
  int32_t version = 0;
  std::string community;
  uint8_t pdu = 0;  // 0xA0 GetRequest, 0xA2 GetResponse, 0xA4 Trap
  int32_t requestId = 0, errorStatus = 0, errorIndex = 0;
  std::vector<VarBind> variables;
};

// "1.3.6.1.2.1.1.2.0" into its numbers; false for text that is no OID (at
// most 60 numbers).
bool ParseOid(const std::string& text, std::vector<uint32_t>* oid);
// A GetRequest of one variable whose value is `type` with one zero byte.
std::vector<uint8_t> EncodeGetRequest(const std::string& community, int32_t requestId,
                                      const std::vector<uint32_t>& oid, uint8_t type);
// A GetResponse or Trap that fills exactly `size` bytes; false for anything
// else (long tags, indefinite or over-long lengths, a community above 32
// characters, more than 30 variables, values beyond their bounds).
bool Decode(const uint8_t* data, size_t size, Message* message);

}  // namespace snmp

struct SnmpReply {
  std::string address;  // the responder, numeric
  std::vector<uint8_t> value;  // type 4: the bytes; type 6: the dotted text
  int32_t integer = 0;
};

class SnmpSearchClient {
 public:
  static constexpr size_t kMaxReplies = 64;
  // The target (empty: "255.255.255.255"; "ff02::1" the IPv6 group), the
  // OID, the value type asked for (4 string, 6 OID, 2 integer).
  void SetRequest(const std::string& target, const std::string& oid, uint8_t type);
  void SetCommunity(std::string community) { m_community = std::move(community); }
  void SetPort(uint16_t port) { m_port = port; }
  // Sends the request and gathers the answers; true when one was accepted.
  // A reply to another request id is ignored, and so is, for a request to
  // one address, a reply from any other sender.
  bool Run();
  const std::vector<SnmpReply>& Replies() const { return m_replies; }
  int32_t LastRequestId() const { return m_requestId; }

 private:
  bool IsBroadcast() const { return m_target == "255.255.255.255" || m_target == "ff02::1"; }
  std::string m_target = "255.255.255.255";
  std::string m_oid;
  uint8_t m_type = 6;
  std::string m_community = "public";
  uint16_t m_port = 161;
  int32_t m_requestId = 0;
  std::vector<SnmpReply> m_replies;
};

// A printer found by the network search.
struct NetSearchResult {
  std::string address, sysObjectId;
  std::u16string macAddress;  // twelve hex digits, empty when none was read
};
// The broadcast search for sysObjectID, then each responder's MAC
// (ifPhysAddress.1, six bytes, or none).
std::vector<NetSearchResult> SearchNetwork(const std::string& target, const std::string& community, uint16_t port);
// The machine's own IPv4 address as the resolver gives it for the host's
// name (its first one), dotted; false when there is none.
bool LocalIpv4Address(std::string* dotted);
// Six bytes as twelve upper-case hex digits; empty for any other length.
std::u16string MacText(const std::vector<uint8_t>& bytes);

}  // namespace qvactool
