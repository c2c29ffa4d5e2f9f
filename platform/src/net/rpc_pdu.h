// The PDUs of connection-oriented DCE/RPC (version 5.0) as they cross a
// named pipe: the bind that picks an interface and the NDR transfer syntax,
// its acknowledgement, and the calls' requests and responses split into
// fragments no larger than the side that reads them takes, with a call's
// fault. No authentication is added: the pipe's SMB session is the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvplat::net::rpc {

struct SyntaxId {
  uint8_t uuid[16];  // as the wire has it (the first three fields little-endian)
  uint16_t major = 0, minor = 0;
  bool operator==(const SyntaxId& other) const;
};
// A syntax id from its text form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
SyntaxId MakeSyntax(const char* uuid, uint16_t major, uint16_t minor = 0);
// NDR 2.0, the one transfer syntax spoken.
const SyntaxId& NdrSyntax();

enum class PduType : uint8_t {
  kRequest = 0,
  kResponse = 2,
  kFault = 3,
  kBind = 11,
  kBindAck = 12,
  kBindNak = 13,
  kAlterContext = 14,
  kAlterContextResponse = 15,
  kShutdown = 17,
  kCancel = 18,
  kOrphaned = 19,
};
inline constexpr uint8_t kFirstFragment = 0x01, kLastFragment = 0x02;
inline constexpr size_t kHeaderBytes = 16;
inline constexpr size_t kCallHeaderBytes = 24;  // a request's or response's header and its own fields
// What a named pipe of Windows takes in one fragment.
inline constexpr uint16_t kPipeFragment = 4280;
// The least fragment a side may offer (the protocol's own floor).
inline constexpr uint16_t kLeastFragment = 1432;

struct Header {
  PduType type = PduType::kRequest;
  uint8_t flags = 0;
  uint16_t fragmentLength = 0;
  uint16_t authLength = 0;
  uint32_t callId = 0;
};
// The common header of a fragment: version 5.0, little-endian ASCII IEEE
// data, a length that covers at least the header.
bool ParseHeader(const uint8_t* data, size_t size, Header* out);

// ---- Bind ---------------------------------------------------------------------------------------
std::vector<uint8_t> BindPdu(uint32_t callId, const SyntaxId& interface, uint16_t maxSend, uint16_t maxReceive);
struct BindRequest {
  uint16_t maxSend = 0, maxReceive = 0;  // the sender's
  uint32_t group = 0;
  struct Context {
    uint16_t id = 0;
    SyntaxId interface{};
    bool ndr = false;  // NDR 2.0 among its transfer syntaxes
  };
  std::vector<Context> contexts;
};
bool ParseBind(const std::vector<uint8_t>& pdu, BindRequest* out);

// The acknowledgement: one result per context of the bind, accepted when
// its interface is served and it offered NDR.
enum class BindResult : uint16_t { kAccepted = 0, kUserRejection = 1, kProviderRejection = 2 };
enum class RejectReason : uint16_t { kNone = 0, kAbstractSyntax = 1, kTransferSyntaxes = 2 };
struct BindAnswer {
  BindResult result = BindResult::kAccepted;
  RejectReason reason = RejectReason::kNone;
};
std::vector<uint8_t> BindAckPdu(uint32_t callId, uint16_t maxSend, uint16_t maxReceive, uint32_t group,
                                const char* secondaryAddress, const std::vector<BindAnswer>& answers,
                                bool alterContext = false);
struct BindAck {
  uint16_t maxSend = 0, maxReceive = 0;  // the server's
  std::vector<BindAnswer> results;
};
bool ParseBindAck(const std::vector<uint8_t>& pdu, BindAck* out);
std::vector<uint8_t> BindNakPdu(uint32_t callId, uint16_t reason);

// ---- Calls --------------------------------------------------------------------------------------
// A request's or response's stub in fragments of at most `maxFragment`
// bytes; each fragment's stub but the last a multiple of 8 bytes.
std::vector<std::vector<uint8_t>> RequestFragments(uint32_t callId, uint16_t context, uint16_t opnum,
                                                   const std::vector<uint8_t>& stub, uint16_t maxFragment);
std::vector<std::vector<uint8_t>> ResponseFragments(uint32_t callId, uint16_t context,
                                                    const std::vector<uint8_t>& stub, uint16_t maxFragment);
std::vector<uint8_t> FaultPdu(uint32_t callId, uint16_t context, uint32_t status);

// Fault statuses of the protocol (others are a Windows error code).
inline constexpr uint32_t kFaultOperationRange = 0x1c010002;  // no such operation
inline constexpr uint32_t kFaultUnknownInterface = 0x1c010003;
inline constexpr uint32_t kFaultProtocolError = 0x1c01000b;
inline constexpr uint32_t kFaultContextMismatch = 0x1c00001a;
inline constexpr uint32_t kFaultBadStub = 0x000006f7;  // RPC_X_BAD_STUB_DATA
// The Windows error a fault status stands for.
uint32_t FaultToError(uint32_t status);

// One call's fragments put together, in order: a request (the server's
// side) or a response or fault (the client's).
class Assembly {
 public:
  enum class State { kMore, kDone, kBroken };
  explicit Assembly(PduType expected) : expected_(expected) {}
  // The next fragment whole (its header first).
  State Add(const std::vector<uint8_t>& fragment);
  bool IsFault() const { return fault_; }
  uint32_t FaultStatus() const { return faultStatus_; }
  uint32_t CallId() const { return callId_; }
  uint16_t Context() const { return context_; }
  uint16_t Opnum() const { return opnum_; }
  std::vector<uint8_t> TakeStub() { return std::move(stub_); }

 private:
  PduType expected_;
  bool started_ = false, fault_ = false;
  uint32_t faultStatus_ = 0, callId_ = 0;
  uint16_t context_ = 0, opnum_ = 0;
  std::vector<uint8_t> stub_;
};
// No call's stub of these interfaces comes near it; a larger one is refused.
inline constexpr size_t kMostStubBytes = 32u << 20;

}  // namespace qvplat::net::rpc
