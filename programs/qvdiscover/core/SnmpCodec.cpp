/*
 * Turns SNMPv1 messages into bytes and back. Encoding runs from the last element to the first, so
 * each length is known by the time it has to be written in front of its contents. Decoding walks
 * forward with one reader whose end is narrowed to the constructed element being read and widened
 * again afterwards, which keeps nested reads inside their container. The first refusal met stops
 * the walk and travels up unchanged to the caller of DecodeMessage. Object identifiers are held as
 * arrays of sub-identifiers, with text conversions in both directions.
 */
#include "SnmpCodec.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "PmsBerCodec.h"
#include "PmcResult.h"

namespace qvdisc {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new one; a value outside the enumeration falls through to "?". The texts spell out limits such
// as 32 and 1024 and have to be changed together with the constants.
const char* RefusalName(Refusal r) {
  switch (r) {
    case Refusal::kNone: return "none";
    case Refusal::kTruncated: return "truncated";
    case Refusal::kLongTag: return "multi-byte tag";
    case Refusal::kLongLength: return "long length form";
    case Refusal::kWrongTag: return "unexpected element";
    case Refusal::kCommunityTooLong: return "community over 32 bytes";
    case Refusal::kIntegerTooLong: return "integer of no or over 4 bytes";
    case Refusal::kOctetsTooLong: return "octet string over 1024 bytes";
    case Refusal::kOidTooLong: return "object identifier too long";
    case Refusal::kOidUnfinished: return "object identifier unfinished";
    case Refusal::kNullWithContent: return "NULL with content";
    case Refusal::kTooManyBindings: return "over 30 bindings";
    case Refusal::kUnknownValueTag: return "unknown value tag";
    case Refusal::kUnknownPdu: return "unknown PDU";
    case Refusal::kTrapAgentAddress: return "trap agent address not 4 bytes";
    case Refusal::kLengthMismatch: return "length differs from contents";
    case Refusal::kTrailingBytes: return "bytes after the message";
  }
  return "?";
}

// Needs room for kMaxSubIds entries in `out`. Empty pieces are skipped, so "1..3" gives the two
// values 1 and 3, and pieces past the sixtieth are dropped without a sign to the caller.
size_t ParseOidText(const std::string& text, uint32_t* out) {
  size_t count = 0;
  std::string piece;
  auto flush = [&] {
    if (!piece.empty() && count < kMaxSubIds) out[count++] = static_cast<uint32_t>(std::atol(piece.c_str()));
    piece.clear();
  };
  for (char c : text) {
    if (c == '.' || c == ',' || c == ' ' || c == '\t')
      flush();
    else
      piece += c;
  }
  // The last piece has no separator after it, so it is stored here.
  flush();
  return count;
}

// An empty list gives an empty string; 1, 3, 6 gives "1.3.6".
std::string OidText(const uint32_t* subIds, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i) text += '.';
    text += std::to_string(subIds[i]);
  }
  return text;
}

// ---- encoding ---------------------------------------------------------------------------

namespace {

// Contents go in first, then the length measured from `mark`, then the tag, because the writer
// moves towards the front.
void WriteInteger(CPmsBerWriter& w, int32_t value) {
  const unsigned char* mark = w.position();
  // Shortest two's complement: drop a leading byte while the next one
  // carries the same sign.
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
  int first = 0;
  // For 128 the bytes 00 00 00 80 shrink to 00 80: the remaining zero must stay, or the value
  // would read as negative. -1 shrinks to a single FF. Stopping at index 3 leaves one byte for 0.
  while (first < 3 && ((bytes[first] == 0x00 && !(bytes[first + 1] & 0x80)) ||
                       (bytes[first] == 0xFF && (bytes[first + 1] & 0x80))))
    ++first;
  w.bytes(bytes + first, static_cast<size_t>(4 - first));
  w.length(w.since(mark));
  w.byte(kTagInteger);
}

void WriteOid(CPmsBerWriter& w, const uint32_t* ids, size_t count) {
  const unsigned char* mark = w.position();
  if (count < 2) {
    w.byte(count == 0 ? 0 : static_cast<unsigned char>(40 * ids[0]));
  } else {
    // Runs from the last sub-identifier down to index 2; the first two share one byte, written
    // last so that it comes first. 1.3 becomes 40 * 1 + 3 = 43.
    for (size_t i = count; i-- > 2;) w.subid(ids[i]);
    w.byte(static_cast<unsigned char>(40 * ids[0] + ids[1]));
  }
  w.length(w.since(mark));
  w.byte(kTagOid);
}

// Completes an element whose contents were written since `mark`. It has to be called straight
// after them, inner elements before outer ones, since anything written in between would be counted
// in the length.
void Close(CPmsBerWriter& w, const unsigned char* mark, uint8_t tag) {
  w.length(w.since(mark));
  w.byte(tag);
}

}  // namespace

size_t EncodeGetRequest(const std::string& community, int32_t requestId, const std::string& oid, uint8_t expectedTag,
                        uint8_t* out, size_t capacity) {
  std::vector<unsigned char> area(capacity);
  CPmsBerWriter w(area.data(), area.size());
  uint32_t ids[kMaxSubIds];
  const size_t count = ParseOidText(oid, ids);
  // Written backwards: the message's last element first.
  const unsigned char* message = w.position();
  // Nothing has been written yet, so these marks all name the same place. That is right because
  // the binding, the list, the PDU and the message all end at the same last byte.
  const unsigned char* pdu = w.position();
  const unsigned char* list = w.position();
  const unsigned char* binding = w.position();
  switch (expectedTag) {
    case kTagInteger: WriteInteger(w, 0); break;
    case kTagOid: {
      const unsigned char* mark = w.position();
      w.byte(0);
      Close(w, mark, kTagOid);
      break;
    }
    default:
      // An OCTET STRING (or any other kind) is asked with an empty value.
      w.length(0);
      w.byte(expectedTag);
      break;
  }
  WriteOid(w, ids, count);
  Close(w, binding, kTagSequence);
  Close(w, list, kTagSequence);
  WriteInteger(w, 0);  // error index
  WriteInteger(w, 0);  // error status
  WriteInteger(w, requestId);
  Close(w, pdu, 0xA0);
  {
    const unsigned char* mark = w.position();
    w.bytes(reinterpret_cast<const unsigned char*>(community.data()), community.size());
    Close(w, mark, kTagOctets);
  }
  WriteInteger(w, 0);  // SNMPv1
  Close(w, message, kTagSequence);
  // The scratch area is as large as `out`, so a message that fitted there also fits the copy
  // below. `out` is left untouched on overflow.
  if (w.overflow()) return 0;
  // The finished message lies at the end of the area, so its length is counted from there and the
  // copy moves it to the start of `out`.
  const size_t length = w.since(area.data() + area.size());
  std::memcpy(out, w.position(), length);
  return length;
}

// ---- decoding ---------------------------------------------------------------------------

namespace {

class Decoder {
 public:
  Decoder(const uint8_t* data, size_t length) : r_(data, data + length) {}

  Refusal Message(SnmpPdu* pdu);

 private:
  // One element's tag and length, the length within what is left.
  Refusal Header(uint8_t* tag, size_t* length) {
    unsigned char b = 0;
    if (r_.byte(b) != PMC_S_OK) return Refusal::kTruncated;
    if ((b & 0x1F) == 0x1F) return Refusal::kLongTag;
    *tag = b;
    unsigned char first = 0;
    if (r_.byte(first) != PMC_S_OK) return Refusal::kTruncated;
    size_t n = first;
    // The low seven bits count the length bytes that follow: 82 01 2C gives 1 * 256 + 44 = 300. A
    // count of zero, the indefinite form, is refused as well.
    if (first & 0x80) {
      const unsigned count = first & 0x7F;
      if (count != 1 && count != 2) return Refusal::kLongLength;
      n = 0;
      for (unsigned i = 0; i < count; ++i) {
        unsigned char x = 0;
        if (r_.byte(x) != PMC_S_OK) return Refusal::kTruncated;
        n = n << 8 | x;
      }
    }
    // What is left is measured to the end of the enclosing element, so a child cannot claim bytes
    // of its parent's neighbour.
    if (n > r_.remaining()) return Refusal::kTruncated;
    *length = n;
    return Refusal::kNone;
  }
  Refusal Expect(uint8_t want, size_t* length) {
    uint8_t tag = 0;
    if (Refusal x = Header(&tag, length); x != Refusal::kNone) return x;
    return tag == want ? Refusal::kNone : Refusal::kWrongTag;
  }
  Refusal IntegerContent(size_t n, int32_t* out) {
    if (n == 0 || n > 4) return Refusal::kIntegerTooLong;
    uint32_t v = 0;
    if (r_.integer(n, v) != PMC_S_OK) return Refusal::kTruncated;
    *out = static_cast<int32_t>(v);
    return Refusal::kNone;
  }
  Refusal Integer(int32_t* out, uint8_t tag = kTagInteger) {
    size_t n = 0;
    if (Refusal x = Expect(tag, &n); x != Refusal::kNone) return x;
    return IntegerContent(n, out);
  }
  // Empty contents are accepted and give no sub-identifiers. Otherwise the first byte yields two,
  // 43 giving 1 and 3, and each later one is built from groups of seven bits: 82 37 gives 2 * 128
  // + 55 = 311.
  Refusal OidContent(size_t n, uint32_t* ids, size_t* count) {
    *count = 0;
    if (n == 0) return Refusal::kNone;
    const unsigned char* p = nullptr;
    if (r_.bytes(n, p) != PMC_S_OK) return Refusal::kTruncated;
    ids[(*count)++] = p[0] / 40;
    ids[(*count)++] = p[0] % 40;
    uint64_t value = 0;
    size_t groups = 0;
    for (size_t i = 1; i < n; ++i) {
      value = value << 7 | (p[i] & 0x7F);
      // Five groups can carry 35 bits, hence the 64-bit accumulator and the separate check of the
      // value. The group limit also stops a long run of 80 bytes, which would keep the value at
      // zero.
      if (++groups > 5 || value > 0xFFFFFFFFu) return Refusal::kOidTooLong;
      if (!(p[i] & 0x80)) {
        if (*count >= kMaxSubIds) return Refusal::kOidTooLong;
        ids[(*count)++] = static_cast<uint32_t>(value);
        value = 0;
        groups = 0;
      }
    }
    // The count of groups is reset by each closing byte, so anything but zero means the contents
    // ended inside a sub-identifier.
    if (groups != 0) return Refusal::kOidUnfinished;
    return Refusal::kNone;
  }
  Refusal Oid(uint32_t* ids, size_t* count) {
    size_t n = 0;
    if (Refusal x = Expect(kTagOid, &n); x != Refusal::kNone) return x;
    return OidContent(n, ids, count);
  }
  // Runs `body` over a constructed element's contents, whose length must
  // be used whole.
  template <class Body>
  Refusal Constructed(uint8_t tag, Body body) {
    size_t n = 0;
    if (Refusal x = Expect(tag, &n); x != Refusal::kNone) return x;
    // Header has already held `n` to the bytes left, so this end cannot lie past the outer one.
    const unsigned char* end = r_.current() + n;
    const unsigned char* outer = r_.end();
    r_.set_end(end);
    Refusal x = body();
    if (x == Refusal::kNone && r_.current() != end) x = Refusal::kLengthMismatch;
    // Restored on a refusal too, so the reader's end is back in place whichever way `body`
    // finished.
    r_.set_end(outer);
    return x;
  }
  Refusal Value(SnmpVarBind* b);
  Refusal Bindings(SnmpPdu* pdu);

  CPmsBerReader r_;
};

Refusal Decoder::Value(SnmpVarBind* b) {
  size_t n = 0;
  uint8_t tag = 0;
  if (Refusal x = Header(&tag, &n); x != Refusal::kNone) return x;
  b->tag = tag;
  // Holds content bytes for now; for an OBJECT IDENTIFIER, OidContent overwrites it with the
  // number of sub-identifiers.
  b->length = n;
  switch (tag) {
    case kTagInteger:
    case kTagCounter:
    case kTagGauge:
    case kTagTimeTicks:
      return IntegerContent(n, &b->integer);
    case kTagOctets:
    case kTagIpAddress:
    case kTagOpaque: {
      if (n > kMaxOctets) return Refusal::kOctetsTooLong;
      const unsigned char* p = nullptr;
      if (r_.bytes(n, p) != PMC_S_OK) return Refusal::kTruncated;
      if (n) std::memcpy(b->octets, p, n);
      return Refusal::kNone;
    }
    case kTagNull:
      return n == 0 ? Refusal::kNone : Refusal::kNullWithContent;
    case kTagOid: {
      Refusal x = OidContent(n, b->subIds, &b->length);
      return x;
    }
    default:
      return Refusal::kUnknownValueTag;
  }
}

Refusal Decoder::Bindings(SnmpPdu* pdu) {
  return Constructed(kTagSequence, [&] {
    while (r_.remaining() > 0) {
      // Tested before the slot is addressed, so the index stays within the array. One binding too
      // many refuses the whole message instead of being dropped.
      if (pdu->bindingCount >= kMaxBindings) return Refusal::kTooManyBindings;
      SnmpVarBind* b = &pdu->bindings[pdu->bindingCount];
      Refusal x = Constructed(kTagSequence, [&] {
        if (Refusal y = Oid(b->oid, &b->oidLength); y != Refusal::kNone) return y;
        return Value(b);
      });
      if (x != Refusal::kNone) return x;
      // Counted only once it decoded whole, so a half-filled slot is never included.
      ++pdu->bindingCount;
    }
    return Refusal::kNone;
  });
}

Refusal Decoder::Message(SnmpPdu* pdu) {
  Refusal x = Constructed(kTagSequence, [&] {
    if (Refusal y = Integer(&pdu->version); y != Refusal::kNone) return y;
    size_t n = 0;
    if (Refusal y = Expect(kTagOctets, &n); y != Refusal::kNone) return y;
    if (n > kMaxCommunity) return Refusal::kCommunityTooLong;
    const unsigned char* p = nullptr;
    if (r_.bytes(n, p) != PMC_S_OK) return Refusal::kTruncated;
    if (n) std::memcpy(pdu->community, p, n);
    pdu->communityLength = n;
    unsigned char tag = 0;
    // The tag is only looked at, because Constructed reads it again as part of the element's
    // header.
    if (r_.peek(tag) != PMC_S_OK) return Refusal::kTruncated;
    if (tag == 0xA2) {
      pdu->type = PduType::kGetResponse;
      return Constructed(0xA2, [&] {
        if (Refusal z = Integer(&pdu->requestId); z != Refusal::kNone) return z;
        if (Refusal z = Integer(&pdu->errorStatus); z != Refusal::kNone) return z;
        if (Refusal z = Integer(&pdu->errorIndex); z != Refusal::kNone) return z;
        return Bindings(pdu);
      });
    }
    if (tag == 0xA4) {
      pdu->type = PduType::kTrap;
      // The enterprise, agent address, trap numbers and time are checked for form and then
      // dropped. Only the bindings are kept, and the request id and error fields stay 0.
      return Constructed(0xA4, [&] {
        uint32_t enterprise[kMaxSubIds];
        size_t count = 0;
        if (Refusal z = Oid(enterprise, &count); z != Refusal::kNone) return z;
        size_t m = 0;
        if (Refusal z = Expect(kTagIpAddress, &m); z != Refusal::kNone) return z;
        if (m != 4) return Refusal::kTrapAgentAddress;
        if (r_.skip(4) != PMC_S_OK) return Refusal::kTruncated;
        int32_t ignored = 0;
        if (Refusal z = Integer(&ignored); z != Refusal::kNone) return z;
        if (Refusal z = Integer(&ignored); z != Refusal::kNone) return z;
        if (Refusal z = Integer(&ignored, kTagTimeTicks); z != Refusal::kNone) return z;
        return Bindings(pdu);
      });
    }
    if ((tag & 0x1F) == 0x1F) return Refusal::kLongTag;
    return Refusal::kUnknownPdu;
  });
  // The outer end is in force again here, so this counts what follows the message's own sequence.
  if (x == Refusal::kNone && r_.remaining() != 0) return Refusal::kTrailingBytes;
  return x;
}

}  // namespace

// `pdu` must not be null; it is cleared even when the input is empty. Bindings relies on that,
// since it counts up from the stored bindingCount. After a refusal the fields decoded so far
// remain, so the result has to be checked before they are used.
Refusal DecodeMessage(const uint8_t* data, size_t length, SnmpPdu* pdu) {
  std::memset(pdu, 0, sizeof *pdu);
  if (data == nullptr || length == 0) return Refusal::kTruncated;
  Decoder d(data, length);
  return d.Message(pdu);
}

}  // namespace qvdisc
