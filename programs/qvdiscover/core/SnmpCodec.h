// The SNMPv1 messages of the search: a GetRequest of one object built into a
// buffer, and a datagram decoded into its PDU under strict rules (every
// length exact, nothing left over, bounded counts and sizes), on the SNMP
// library's BER reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvdisc {

inline constexpr size_t kMaxCommunity = 32;
inline constexpr size_t kMaxBindings = 30;
inline constexpr size_t kMaxSubIds = 60;
inline constexpr size_t kMaxOctets = 1024;

enum : uint8_t {
  kTagInteger = 0x02,
  kTagOctets = 0x04,
  kTagNull = 0x05,
  kTagOid = 0x06,
  kTagSequence = 0x30,
  kTagIpAddress = 0x40,
  kTagCounter = 0x41,
  kTagGauge = 0x42,
  kTagTimeTicks = 0x43,
  kTagOpaque = 0x44,
};

enum class PduType : uint8_t { kGetRequest = 1, kGetNextRequest = 2, kGetResponse = 3, kSetRequest = 4, kTrap = 5 };

struct SnmpVarBind {
  uint32_t oid[kMaxSubIds];
  size_t oidLength;  // sub-identifiers
  uint8_t tag;
  size_t length;     // content bytes (integer kinds, octets) or sub-identifiers (OID)
  int32_t integer;
  uint8_t octets[kMaxOctets];
  uint32_t subIds[kMaxSubIds];
};

struct SnmpPdu {
  int32_t version;
  // Kept with its length: a 32-byte community has no room for a zero.
  uint8_t community[kMaxCommunity];
  size_t communityLength;
  PduType type;
  int32_t requestId;
  int32_t errorStatus;
  int32_t errorIndex;
  size_t bindingCount;
  SnmpVarBind bindings[kMaxBindings];
};

// Why a datagram was refused (kNone: it decoded whole).
enum class Refusal {
  kNone,
  kTruncated,        // a tag, length or content runs past its container
  kLongTag,          // a multi-byte tag
  kLongLength,       // a length form other than short, 0x81 or 0x82
  kWrongTag,         // an element other than the one the message has there
  kCommunityTooLong,
  kIntegerTooLong,   // more than four content bytes, or none
  kOctetsTooLong,
  kOidTooLong,       // more than 60 sub-identifiers, or one past 32 bits
  kOidUnfinished,    // its last byte still says "more follows"
  kNullWithContent,
  kTooManyBindings,
  kUnknownValueTag,
  kUnknownPdu,
  kTrapAgentAddress, // a Trap's agent address of other than 4 bytes
  kLengthMismatch,   // a constructed element's length differs from its contents
  kTrailingBytes,
};
const char* RefusalName(Refusal r);

// "1.3.6.1.2.1.1.2.0" split at '.', ',', space and tab, each piece read as a
// decimal number; at most 60.
size_t ParseOidText(const std::string& text, uint32_t* out);
std::string OidText(const uint32_t* subIds, size_t count);

// The GetRequest of `oid` whose value is the empty value of `expectedTag`
// (INTEGER 0, OBJECT IDENTIFIER 0, an OCTET STRING of no bytes); the length
// of the message at the start of `out`, 0 when it does not fit.
size_t EncodeGetRequest(const std::string& community, int32_t requestId, const std::string& oid, uint8_t expectedTag,
                        uint8_t* out, size_t capacity);

Refusal DecodeMessage(const uint8_t* data, size_t length, SnmpPdu* pdu);

}  // namespace qvdisc
