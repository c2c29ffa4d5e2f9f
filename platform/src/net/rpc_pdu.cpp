/*
 * Builds and parses the PDUs of connection-oriented DCE/RPC, for the calling and the answering
 * side. Builders write a header with an empty length, then the body, and Finish fills the length
 * in. Parsers check the common header first, then read the body through an ndr::Reader whose Ok()
 * is tested at the end, so a short PDU fails as a whole. Fragments cuts a call's stub into PDUs,
 * and Assembly joins them again, one Add per fragment in the order received.
 */
#include "net/rpc_pdu.h"

#include <cstdio>
#include <cstring>

#include "net/ndr.h"

namespace qvplat::net::rpc {
namespace {

constexpr uint8_t kVersion = 5, kMinorVersion = 0;
// Little-endian integers, ASCII characters, IEEE floating point.
constexpr uint8_t kDataRepresentation[4] = {0x10, 0, 0, 0};

// Writes the 16 common bytes. The second zero is the authentication length, as PDUs built here
// carry no trailer. The PDU must go through Finish, or its length stays 0.
void PutHeader(ndr::Writer& w, PduType type, uint8_t flags, uint32_t callId) {
  w.U8(kVersion).U8(kMinorVersion).U8(static_cast<uint8_t>(type)).U8(flags).Raw(kDataRepresentation, 4);
  w.U16(0).U16(0).U32(callId);  // the length is set once the PDU is whole
}

std::vector<uint8_t> Finish(ndr::Writer& w) {
  std::vector<uint8_t> pdu = w.Take();
  // The length sits at offset 8, low byte first: 300 bytes (0x012C) give 0x2C, 0x01. It has 16
  // bits, so a PDU must stay below 65536 bytes.
  pdu[8] = static_cast<uint8_t>(pdu.size());
  pdu[9] = static_cast<uint8_t>(pdu.size() >> 8);
  return pdu;
}

void PutSyntax(ndr::Writer& w, const SyntaxId& s) {
  w.Raw(s.uuid, 16).U16(s.major).U16(s.minor);
}

SyntaxId GetSyntax(ndr::Reader& r) {
  SyntaxId s{};
  r.Raw(s.uuid, 16);
  s.major = r.U16();
  s.minor = r.U16();
  return s;
}

// The fragments of a call: its header fields (besides the common header)
// written by `head`, the stub in pieces behind them.
template <class Head>
std::vector<std::vector<uint8_t>> Fragments(PduType type, uint32_t callId, const std::vector<uint8_t>& stub,
                                            uint16_t maxFragment, const Head& head) {
  // Pieces are multiples of 8 bytes, so that NDR alignment holds across fragments. With a call
  // header of 24 bytes and a limit of 100, 76 bytes are free and 72 are used. The floor of 8 keeps
  // the loop moving when the limit is tiny.
  const size_t room = maxFragment > kCallHeaderBytes + 8 ? (maxFragment - kCallHeaderBytes) / 8 * 8 : 8;
  std::vector<std::vector<uint8_t>> out;
  size_t at = 0;
  // Runs at least once, so an empty stub still gives one fragment, marked both first and last.
  do {
    const size_t n = std::min(room, stub.size() - at);
    uint8_t flags = 0;
    if (at == 0) flags |= kFirstFragment;
    if (at + n == stub.size()) flags |= kLastFragment;
    ndr::Writer w;
    PutHeader(w, type, flags, callId);
    // What is left includes this piece. A stub of 150 bytes with room for 72 goes out as 72, 72
    // and 6, with 150, 78 and 6 announced; the first flag is on the first piece, the last flag on
    // the third.
    head(w, static_cast<uint32_t>(stub.size() - at));
    w.Raw(stub.data() + at, n);
    out.push_back(Finish(w));
    at += n;
  } while (at < stub.size());
  return out;
}

}  // namespace

bool SyntaxId::operator==(const SyntaxId& other) const {
  return std::memcmp(uuid, other.uuid, 16) == 0 && major == other.major && minor == other.minor;
}

// Turns a UUID's text into its little-endian wire form. The text must have the full dashed form,
// since parts that sscanf does not reach stay zero.
SyntaxId MakeSyntax(const char* text, uint16_t major, uint16_t minor) {
  SyntaxId s{};
  unsigned a = 0, b = 0, c = 0, d[8] = {};
  std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
              &d[6], &d[7]);
  // The first three groups are numbers and go low byte first, so 338cd001-2244 becomes 01 d0 8c 33
  // 44 22. The last eight bytes keep the order of the text.
  for (int i = 0; i < 4; ++i) s.uuid[i] = static_cast<uint8_t>(a >> (8 * i));
  s.uuid[4] = static_cast<uint8_t>(b);
  s.uuid[5] = static_cast<uint8_t>(b >> 8);
  s.uuid[6] = static_cast<uint8_t>(c);
  s.uuid[7] = static_cast<uint8_t>(c >> 8);
  for (int i = 0; i < 8; ++i) s.uuid[8 + i] = static_cast<uint8_t>(d[i]);
  s.major = major;
  s.minor = minor;
  return s;
}

const SyntaxId& NdrSyntax() {
  static const SyntaxId ndr = MakeSyntax("8a885d04-1ceb-11c9-9fe8-08002b104860", 2);
  return ndr;
}

// Needs only the header's bytes and does not compare fragmentLength with size, so a reader can
// learn from it how much more to fetch. Callers with a whole PDU compare the two themselves.
bool ParseHeader(const uint8_t* data, size_t size, Header* out) {
  if (size < kHeaderBytes || data[0] != kVersion || data[1] != kMinorVersion) return false;
  // The high half of this byte is the integer order, 1 for little-endian; the character set in the
  // low half is not checked.
  if ((data[4] & 0xF0) != 0x10) return false;  // big-endian peers are not spoken to
  out->type = static_cast<PduType>(data[2]);
  out->flags = data[3];
  out->fragmentLength = static_cast<uint16_t>(data[8] | data[9] << 8);
  out->authLength = static_cast<uint16_t>(data[10] | data[11] << 8);
  out->callId = static_cast<uint32_t>(data[12]) | static_cast<uint32_t>(data[13]) << 8 |
                static_cast<uint32_t>(data[14]) << 16 | static_cast<uint32_t>(data[15]) << 24;
  // An authentication trailer lies inside the fragment.
  return out->fragmentLength >= kHeaderBytes + out->authLength;
}

std::vector<uint8_t> BindPdu(uint32_t callId, const SyntaxId& interface, uint16_t maxSend, uint16_t maxReceive) {
  ndr::Writer w;
  PutHeader(w, PduType::kBind, kFirstFragment | kLastFragment, callId);
  // Group 0 asks for a new association rather than joining one.
  w.U16(maxSend).U16(maxReceive).U32(0);
  w.U8(1).U8(0).U16(0);     // one context
  w.U16(0).U8(1).U8(0);     // its id 0, one transfer syntax
  PutSyntax(w, interface);
  PutSyntax(w, NdrSyntax());
  return Finish(w);
}

bool ParseBind(const std::vector<uint8_t>& pdu, BindRequest* out) {
  Header h;
  if (!ParseHeader(pdu.data(), pdu.size(), &h) || h.fragmentLength != pdu.size() ||
      (h.type != PduType::kBind && h.type != PduType::kAlterContext))
    return false;
  // ParseHeader has ensured that header and trailer fit in the fragment, so this subtraction
  // cannot wrap.
  ndr::Reader r(pdu.data() + kHeaderBytes, pdu.size() - kHeaderBytes - h.authLength);
  out->maxSend = r.U16();
  out->maxReceive = r.U16();
  out->group = r.U32();
  const uint8_t n = r.U8();
  r.U8();
  r.U16();
  out->contexts.clear();
  for (uint8_t i = 0; i < n && r.Ok(); ++i) {
    BindRequest::Context c;
    c.id = r.U16();
    const uint8_t syntaxes = r.U8();
    r.U8();
    c.interface = GetSyntax(r);
    // GetSyntax stands left of the || so that it runs for each syntax. The other way round, a
    // match would skip the reads after it and leave the reader in the wrong place.
    for (uint8_t k = 0; k < syntaxes && r.Ok(); ++k) c.ndr = GetSyntax(r) == NdrSyntax() || c.ndr;
    out->contexts.push_back(c);
  }
  return r.Ok() && !out->contexts.empty();
}

std::vector<uint8_t> BindAckPdu(uint32_t callId, uint16_t maxSend, uint16_t maxReceive, uint32_t group,
                                const char* secondaryAddress, const std::vector<BindAnswer>& answers,
                                bool alterContext) {
  ndr::Writer w;
  PutHeader(w, alterContext ? PduType::kAlterContextResponse : PduType::kBindAck, kFirstFragment | kLastFragment,
            callId);
  w.U16(maxSend).U16(maxReceive).U32(group);
  const size_t length = std::strlen(secondaryAddress);
  // The length counts the closing zero, and an empty address is sent as length 0 with no bytes. A
  // 12-character address gives 13, which ends at offset 39, and the alignment then pads to 40.
  w.U16(static_cast<uint16_t>(length ? length + 1 : 0));
  if (length) w.Raw(secondaryAddress, length + 1);
  w.Align(4);
  // The count is one byte, so at most 255 answers fit. Results carry no context id: they must
  // stand in the order of the contexts asked for.
  w.U8(static_cast<uint8_t>(answers.size())).U8(0).U16(0);
  for (const BindAnswer& a : answers) {
    w.U16(static_cast<uint16_t>(a.result)).U16(static_cast<uint16_t>(a.reason));
    if (a.result == BindResult::kAccepted) {
      PutSyntax(w, NdrSyntax());
    } else {
      // A refused context still carries a syntax, all zero, so that each result takes the same 24
      // bytes.
      const SyntaxId none{};
      PutSyntax(w, none);
    }
  }
  return Finish(w);
}

bool ParseBindAck(const std::vector<uint8_t>& pdu, BindAck* out) {
  Header h;
  // A refusal of the whole bind (kBindNak) has another type and so fails here too.
  if (!ParseHeader(pdu.data(), pdu.size(), &h) || h.fragmentLength != pdu.size() ||
      (h.type != PduType::kBindAck && h.type != PduType::kAlterContextResponse))
    return false;
  ndr::Reader r(pdu.data() + kHeaderBytes, pdu.size() - kHeaderBytes - h.authLength);
  out->maxSend = r.U16();
  out->maxReceive = r.U16();
  r.U32();
  const uint16_t length = r.U16();
  std::vector<uint8_t> address(length);
  // The address is read only to reach the results. The reader starts behind 16 header bytes, a
  // multiple of 4, so its Align(4) matches the writer's.
  r.Raw(address.data(), length);
  r.Align(4);
  const uint8_t n = r.U8();
  r.U8();
  r.U16();
  out->results.clear();
  for (uint8_t i = 0; i < n && r.Ok(); ++i) {
    BindAnswer a;
    a.result = static_cast<BindResult>(r.U16());
    a.reason = static_cast<RejectReason>(r.U16());
    GetSyntax(r);
    out->results.push_back(a);
  }
  return r.Ok() && !out->results.empty();
}

std::vector<uint8_t> BindNakPdu(uint32_t callId, uint16_t reason) {
  ndr::Writer w;
  PutHeader(w, PduType::kBindNak, kFirstFragment | kLastFragment, callId);
  w.U16(reason).U8(1).U8(5).U8(0);  // the one protocol version supported: 5.0
  return Finish(w);
}

std::vector<std::vector<uint8_t>> RequestFragments(uint32_t callId, uint16_t context, uint16_t opnum,
                                                   const std::vector<uint8_t>& stub, uint16_t maxFragment) {
  return Fragments(PduType::kRequest, callId, stub, maxFragment, [&](ndr::Writer& w, uint32_t left) {
    w.U32(left).U16(context).U16(opnum);
  });
}

std::vector<std::vector<uint8_t>> ResponseFragments(uint32_t callId, uint16_t context,
                                                    const std::vector<uint8_t>& stub, uint16_t maxFragment) {
  // The two zero bytes take the place of a request's opnum, so the stub starts at the same offset
  // in both.
  return Fragments(PduType::kResponse, callId, stub, maxFragment, [&](ndr::Writer& w, uint32_t left) {
    w.U32(left).U16(context).U8(0).U8(0);
  });
}

std::vector<uint8_t> FaultPdu(uint32_t callId, uint16_t context, uint32_t status) {
  ndr::Writer w;
  PutHeader(w, PduType::kFault, kFirstFragment | kLastFragment | 0x20 /* did not execute */, callId);
  w.U32(0).U16(context).U8(0).U8(0).U32(status).U32(0);
  return Finish(w);
}

uint32_t FaultToError(uint32_t status) {
  switch (status) {
    case kFaultOperationRange: return 1745;     // RPC_S_PROCNUM_OUT_OF_RANGE
    case kFaultUnknownInterface: return 1717;   // RPC_S_UNKNOWN_IF
    case kFaultContextMismatch: return 6;       // ERROR_INVALID_HANDLE
    case kFaultProtocolError: return 1728;      // RPC_S_PROTOCOL_ERROR
    // Small values are taken as Windows errors and passed on, so 5 stays 5; from 0x10000 up, an
    // unlisted status becomes 1726.
    default: return status < 0x10000 ? status : 1726;  // RPC_S_CALL_FAILED
  }
}

Assembly::State Assembly::Add(const std::vector<uint8_t>& fragment) {
  Header h;
  if (!ParseHeader(fragment.data(), fragment.size(), &h) || h.fragmentLength != fragment.size() ||
      fragment.size() < kCallHeaderBytes)
    return State::kBroken;
  const bool fault = h.type == PduType::kFault;
  // A fault may stand in for a response, but not for a request.
  if (h.type != expected_ && !(fault && expected_ == PduType::kResponse)) return State::kBroken;
  // The first fragment sets the call id. Later ones must repeat it without the first flag, and a
  // fault is accepted only as the first fragment.
  if (!started_) {
    if (!(h.flags & kFirstFragment)) return State::kBroken;
    started_ = true;
    callId_ = h.callId;
  } else if ((h.flags & kFirstFragment) || h.callId != callId_ || fault) {
    return State::kBroken;
  }
  ndr::Reader r(fragment.data() + kHeaderBytes, fragment.size() - kHeaderBytes);
  r.U32();  // the allocation hint: what is left of the stub, a hint only
  context_ = r.U16();
  if (expected_ == PduType::kRequest) {
    opnum_ = r.U16();
    if (h.flags & 0x80) {  // an object id before the stub
      uint8_t object[16];
      r.Raw(object, 16);
    }
  } else {
    r.U8();
    r.U8();
  }
  // A fault carries its status where the stub would start and ends the call at once, whatever its
  // last flag says.
  if (fault) {
    fault_ = true;
    faultStatus_ = r.U32();
    return r.Ok() ? State::kDone : State::kBroken;
  }
  const size_t stubEnd = fragment.size() - h.authLength;
  // The reader's position counts from behind the common header. Without an object id the stub
  // starts at 24, with one at 40.
  const size_t stubStart = kHeaderBytes + r.Position();
  // The order of the tests matters: the sizes are unsigned, so stubEnd must be known to reach
  // stubStart before they are subtracted. The limit covers the joined stub, not just this
  // fragment.
  if (!r.Ok() || stubEnd < stubStart || stub_.size() + (stubEnd - stubStart) > kMostStubBytes) return State::kBroken;
  stub_.insert(stub_.end(), fragment.begin() + static_cast<ptrdiff_t>(stubStart),
               fragment.begin() + static_cast<ptrdiff_t>(stubEnd));
  return (h.flags & kLastFragment) ? State::kDone : State::kMore;
}

}  // namespace qvplat::net::rpc
