/*
 * Turns the bytes of one received datagram into a packet's target, PDU and variable bindings.
 * packet() puts a new reader over the buffer, settles where the message ends and then goes through
 * the nested elements: version and community, PDU header, bindings and their values. Targets and
 * binding values are reached through accept(), which calls back the visit method for their kind.
 * The steps share one reader whose cursor only moves forward, so they must run in wire order.
 * Objects already in the packet are reused and missing ones are created, and a failing step ends
 * the decode with those objects partly filled.
 */
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "PmcLog.h"
#include "PmsBerCodec.h"

namespace {

// PDU type number of a PDU tag (-1: none). SNMPv2-Trap is read as a trap.
int pdu_type_of(unsigned char tag) {
  switch (tag) {
    case 0xA0: return PMS_PDU_GET;
    case 0xA1: return PMS_PDU_GETNEXT;
    case 0xA2: return PMS_PDU_RESPONSE;
    case 0xA3: return PMS_PDU_SET;
    case 0xA4: return PMS_PDU_TRAP;
    case 0xA5: return PMS_PDU_GETBULK;
    case 0xA6: return PMS_PDU_INFORM;
    case 0xA7: return PMS_PDU_TRAP;
    case 0xA8: return PMS_PDU_REPORT;
    default: return PMS_PDU_NONE;
  }
}

// The tags a binding's value may carry. var_bind() asks this before it creates a value, so a tag
// outside the list is refused before it can choose a value kind.
bool value_tag_accepted(unsigned char tag) {
  switch (tag) {
    case PMS_ASN_INTEGER:
    case PMS_ASN_OCTET_STRING:
    case PMS_ASN_NULL:
    case PMS_ASN_OID:
    case PMS_ASN_IPADDRESS:
    case PMS_ASN_COUNTER:
    case PMS_ASN_GAUGE:
    case PMS_ASN_TIMETICKS:
    case PMS_ASN_OPAQUE:
    case PMS_ASN_COUNTER64:
    case PMS_ASN_NOSUCHOBJECT:
    case PMS_ASN_NOSUCHINSTANCE:
    case PMS_ASN_ENDOFMIBVIEW: return true;
    default: return false;
  }
}

void log_error(const char* text) { pmc_log_snmp().write(PMC_LOG_ERROR, "%s", text); }

constexpr int kMaxErrorStatus = 18;
// Ends in the 0 arc, so trap_v1_header() has one arc left to append: generic trap 2 becomes
// 1.3.6.1.6.3.1.1.5.0.3.
constexpr char kGenericTrapPrefix[] = "1.3.6.1.6.3.1.1.5.0";

// Narrows the reader to one element and restores its end afterwards.
class Narrow {
 public:
  // The length must already be known to fit, as after expect_within(); otherwise the new end would
  // lie beyond the outer one.
  Narrow(CPmsBerReader& reader, size_t length) : reader_(reader), end_(reader.end()) {
    reader_.set_end(reader_.current() + length);
  }
  // Runs on error returns too, so the outer element gets its own limit back. The cursor is not
  // moved: after a full parse it already stands at the end of the inner element.
  ~Narrow() { reader_.set_end(end_); }
  Narrow(const Narrow&) = delete;
  Narrow& operator=(const Narrow&) = delete;

 private:
  CPmsBerReader& reader_;
  const unsigned char* end_;
};

}  // namespace

// ---- reader ------------------------------------------------------------------------

long CPmsBerReader::byte(unsigned char& b) {
  if (cur_ >= end_) {
    exhausted_ = true;
    return PMS_E_DECODE;
  }
  b = *cur_++;
  return PMC_S_OK;
}

// Leaves the cursor in place, because the visit method called next reads the same tag again
// through expect().
long CPmsBerReader::peek(unsigned char& b) const {
  if (cur_ >= end_) return PMS_E_DECODE;
  b = *cur_;
  return PMC_S_OK;
}

// Reads the short form (one byte below 0x80) or the long form. 82 01 2C gives count 2 and then (1
// << 8) | 0x2C = 300. Longer forms than needed are accepted, so 81 05 is 5. On failure n keeps its
// old value.
long CPmsBerReader::length(size_t& n) {
  unsigned char first = 0;
  if (byte(first) != PMC_S_OK) return PMS_E_DECODE;
  if ((first & 0x80) == 0) {
    n = first;
    return PMC_S_OK;
  }
  const unsigned count = first & 0x7F;
  // 0x80 is the indefinite form; more than four length bytes cannot be a
  // length of anything that fits a datagram.
  if (count == 0 || count > 4) return PMS_E_DECODE;
  size_t value = 0;
  for (unsigned i = 0; i < count; ++i) {
    unsigned char b = 0;
    if (byte(b) != PMC_S_OK) return PMS_E_DECODE;
    value = (value << 8) | b;
  }
  n = value;
  return PMC_S_OK;
}

// A wrong tag has already been consumed when this fails, so the caller cannot try another tag at
// the same place.
long CPmsBerReader::expect(unsigned char tag, size_t& n) {
  unsigned char b = 0;
  if (byte(b) != PMC_S_OK || b != tag) return PMS_E_DECODE;
  return length(n);
}

long CPmsBerReader::expect_within(unsigned char tag, size_t& n) {
  long code = expect(tag, n);
  if (code != PMC_S_OK) return code;
  return n <= remaining() ? PMC_S_OK : PMS_E_DECODE;
}

long CPmsBerReader::integer(size_t n, uint32_t& out) {
  // An INTEGER without content reads as 0 and is not an error.
  if (n == 0) {
    out = 0;
    return PMC_S_OK;
  }
  if (n > 5 || n > remaining()) return PMS_E_DECODE;
  // A fifth byte is needed for unsigned values from 0x80000000 up, which carry a leading 0 to keep
  // the sign bit clear: 00 FF FF FF FF is 4294967295.
  if (n == 5 && cur_[0] != 0) return PMS_E_DECODE;
  // Starting from all ones extends the sign of a short negative number: the single byte FE becomes
  // 0xFFFFFFFE, which is -2 as an int.
  uint32_t value = (cur_[0] & 0x80) ? 0xFFFFFFFFu : 0u;
  for (size_t i = 0; i < n; ++i) value = (value << 8) | cur_[i];
  cur_ += n;
  out = value;
  return PMC_S_OK;
}

// Gives a pointer into the received data instead of a copy. The cursor and out stay unchanged when
// n is too large.
long CPmsBerReader::bytes(size_t n, const unsigned char*& out) {
  if (n > remaining()) {
    exhausted_ = true;
    return PMS_E_DECODE;
  }
  out = cur_;
  cur_ += n;
  return PMC_S_OK;
}

long CPmsBerReader::skip(size_t n) {
  const unsigned char* ignored = nullptr;
  return bytes(n, ignored);
}

// ---- decoder ----------------------------------------------------------------------

CPmsBerDecoder::~CPmsBerDecoder() { delete reader_; }

long CPmsBerDecoder::packet(IPmsSnmpPacket* packet) {
  if (packet == nullptr || buffer_ == nullptr) return PMC_E_INVALIDARG;
  const unsigned char* start = buffer_->position();
  // A null position gives an empty range, so the first read fails in the normal way and no
  // arithmetic is done on a null pointer.
  const unsigned char* end = start != nullptr ? start + buffer_->remaining() : nullptr;
  delete reader_;
  reader_ = new (std::nothrow) CPmsBerReader(start, end);
  if (reader_ == nullptr) return PMC_E_OUTOFMEMORY;
  size_t length = 0;
  // Uses expect() and not expect_within(), because a length that differs from the received size is
  // sorted out just below.
  long code = reader_->expect(0x30, length);
  if (code != PMC_S_OK) return code;
  const size_t received = static_cast<size_t>(end - start);
  const size_t header = static_cast<size_t>(reader_->current() - start);
  // The length field counts the content alone, so the tag and the length bytes are added: a
  // message starting 30 2A has a header of 2 and a total of 44 bytes.
  const size_t message = length + header;
  if (message < received) {
    pmc_log_snmp().write(PMC_LOG_INFO, "received packet is redundancy. be cut down.");
    // Surplus bytes must be cut off here, since pdu() requires its element to end exactly at the
    // reader's end.
    reader_->set_end(start + message);
  } else if (message > received) {
    log_error("decode error: lack of received packet. can't go on decoding any more.");
    return PMS_E_DECODE;
  }
  // The translate type matters when the packet brings no target; the community kind is the one
  // that can be created here.
  if (packet->target() == nullptr) {
    if (translate_type_ == -1) {
      log_error("decode error: unknown translate type.");
      return PMC_E_INVALIDARG;
    }
    if (translate_type_ != PMS_TARGET_COMMUNITY) return PMC_E_INVALIDARG;
    IPmsSnmpTarget* target = pms_create_community_target(&code);
    if (target == nullptr) return code;
    packet->set_target(target);
  }
  if (packet->pdu() == nullptr) {
    IPmsPdu* pdu = pms_create_pdu(&code);
    if (pdu == nullptr) return code;
    packet->set_pdu(pdu);
  }
  // Must come before pdu(): the target's part stands first in the message, and visiting it sets
  // version_.
  code = packet->target()->accept(this);
  if (code != PMC_S_OK) return code;
  return pdu(packet->pdu());
}

// Reads the version and then the community, and stores both in the target. An unsupported version
// is refused before the target is changed.
long CPmsBerDecoder::visit_community(CPmsCommunityTarget* target) {
  if (reader_ == nullptr || target == nullptr) return PMC_E_INVALIDARG;
  int version = 0;
  long code = read_integer(version);
  if (code != PMC_S_OK) return code;
  if (version != PMS_VERSION_1 && version != PMS_VERSION_2C) {
    log_error("decode error: unsupported snmp version.");
    return PMS_E_DECODE;
  }
  target->set_version(version);
  version_ = version;
  size_t length = 0;
  const unsigned char* bytes = nullptr;
  if (reader_->expect_within(PMS_ASN_OCTET_STRING, length) != PMC_S_OK || reader_->bytes(length, bytes) != PMC_S_OK)
    return PMS_E_DECODE;
  // Stored as text: the copy is bounded by the element and terminated.
  const std::string community(reinterpret_cast<const char*>(bytes), length);
  return target->set_community(community.c_str());
}

long CPmsBerDecoder::visit_usm(CPmsUsmTarget*) { return PMC_E_NOTSUPPORTED; }

// Reads the PDU tag, then the header that belongs to the type, then the bindings. In peek mode it
// returns after the header and leaves the binding list as it was.
long CPmsBerDecoder::pdu(IPmsPdu* pdu) {
  if (reader_ == nullptr || pdu == nullptr) return PMC_E_INVALIDARG;
  unsigned char tag = 0;
  if (reader_->byte(tag) != PMC_S_OK) return PMS_E_DECODE;
  pdu->set_type(pdu_type_of(tag));
  if (pdu->type() == PMS_PDU_NONE) {
    log_error("decode error: unknown pdu type.");
    return PMS_E_DECODE;
  }
  size_t length = 0;
  if (reader_->length(length) != PMC_S_OK) return PMS_E_DECODE;
  // The PDU is the last element of the message, so its length must match exactly what is left;
  // both a shorter and a longer one are refused.
  if (length != reader_->remaining()) {
    log_error("decode error: pdu length is wrong.");
    return PMS_E_DECODE;
  }
  long code;
  if (pdu->type() != PMS_PDU_TRAP)
    code = request_header(pdu);
  else if (version_ == PMS_VERSION_1)
    code = trap_v1_header(pdu);
  else
    code = trap_v2_header(pdu);
  if (code != PMC_S_OK || peek_) return code;
  if (pdu->bindings() == nullptr) {
    IPmsVarBindList* list = pms_create_var_bind_list(&code);
    if (list == nullptr) return code;
    pdu->set_bindings(list);
  }
  code = var_bind_list(pdu->bindings());
  if (code != PMC_S_OK) return code;
  // A trap header sets no error status, so a trap's value could be left from an earlier use of the
  // PDU and is not looked at. In the other branch, setting all to 0 clears old marks from reused
  // bindings.
  if (pdu->type() != PMS_PDU_TRAP && pdu->error_status() != 0)
    pdu->bindings()->mark_error(pdu->error_status(), pdu->error_index());
  else
    pdu->bindings()->set_all_status(0);
  return PMC_S_OK;
}

// Reads a complete INTEGER element, tag included. The out value is changed only on success.
long CPmsBerDecoder::read_integer(int& out) {
  size_t length = 0;
  uint32_t value = 0;
  if (reader_->expect_within(PMS_ASN_INTEGER, length) != PMC_S_OK || reader_->integer(length, value) != PMC_S_OK)
    return PMS_E_DECODE;
  out = static_cast<int>(value);
  return PMC_S_OK;
}

// Stores each field as soon as it is read, so the request id is already in the PDU when a later
// field proves bad.
long CPmsBerDecoder::request_header(IPmsPdu* pdu) {
  if (reader_ == nullptr || pdu == nullptr) return PMC_E_INVALIDARG;
  int id = 0, status = 0, index = 0;
  if (read_integer(id) != PMC_S_OK) return PMS_E_DECODE;
  pdu->set_request_id(id);
  if (read_integer(status) != PMC_S_OK) return PMS_E_DECODE;
  if (status < 0 || status > kMaxErrorStatus) {
    log_error("decode error: error_status's value is wrong.");
    return PMS_E_DECODE;
  }
  pdu->set_error_status(status);
  if (read_integer(index) != PMC_S_OK) return PMS_E_DECODE;
  pdu->set_error_index(index);
  return PMC_S_OK;
}

// Reads the fields in wire order (enterprise, agent address, generic and specific number, time
// stamp) and folds the first four into one trap OID kept in the PDU's enterprise. The agent
// address is passed over and not stored.
long CPmsBerDecoder::trap_v1_header(IPmsPdu* pdu) {
  if (reader_ == nullptr || pdu == nullptr) return PMC_E_INVALIDARG;
  long code = PMC_S_OK;
  if (pdu->enterprise() == nullptr) {
    IPmsValue* oid = pms_create_value(PMS_ASN_OID, &code);
    if (oid == nullptr) return code;
    pdu->set_enterprise(oid);
  }
  IPmsValue* trap = pms_oid_value(pdu->enterprise());
  // Also the check on trap: visit_oid() refuses null and values that are not OIDs, so the lines
  // below may use as_oid().
  code = visit_oid(trap);
  if (code != PMC_S_OK) return code;
  size_t length = 0;
  if (reader_->expect_within(PMS_ASN_IPADDRESS, length) != PMC_S_OK || reader_->skip(length) != PMC_S_OK)
    return PMS_E_DECODE;
  int generic = 0, specific = 0;
  if (read_integer(generic) != PMC_S_OK || read_integer(specific) != PMC_S_OK) return PMS_E_DECODE;
  // An enterprise-specific trap is the enterprise, a 0 and the specific number: enterprise 1.2.3
  // with specific 7 becomes 1.2.3.0.7.
  if (generic == 6) {
    trap->as_oid()->append_number(0);
    trap->as_oid()->append_number(static_cast<unsigned>(specific));
  } else if (generic >= 0 && generic <= 5) {
    // For generic traps the enterprise just read is overwritten and the specific number is not
    // used. Generic numbers start at 0 and the arcs at 1, hence the + 1.
    trap->set_text(kGenericTrapPrefix);
    trap->as_oid()->append_number(static_cast<unsigned>(generic + 1));
  } else {
    log_error("decode error: generic trap No. > 6. ");
    return PMS_E_DECODE;
  }
  if (pdu->time_stamp() == nullptr) {
    IPmsValue* ticks = pms_create_value(PMS_ASN_TIMETICKS, &code);
    if (ticks == nullptr) return code;
    pdu->set_time_stamp(ticks);
  }
  return visit_timeticks(pdu->time_stamp());
}

long CPmsBerDecoder::trap_v2_header(IPmsPdu*) { return PMC_E_NOTSUPPORTED; }

// Fills the bindings already in the list by position, adds new ones when they run out and finally
// removes those left over: with three in the list and two received, the third is dropped.
long CPmsBerDecoder::var_bind_list(IPmsVarBindList* list) {
  if (reader_ == nullptr || list == nullptr) return PMC_E_INVALIDARG;
  size_t length = 0;
  if (reader_->expect(0x30, length) != PMC_S_OK) return PMS_E_DECODE;
  // Nothing may follow the list inside the PDU, so its length has to equal the rest.
  if (length != reader_->remaining()) {
    log_error("decode error: length of var bind list is wrong.");
    return PMS_E_DECODE;
  }
  unsigned index = 0;
  // Ends for any input: a successful var_bind() consumes at least the tag and length of its
  // element, and a failing one returns.
  while (reader_->remaining() > 0) {
    IPmsVarBind* binding = list->at(index);
    if (binding == nullptr) {
      long code = PMC_S_OK;
      binding = pms_create_var_bind(&code);
      if (binding == nullptr) return code;
      code = list->add_binding(binding);
      if (code != PMC_S_OK) {
        // The list did not take the binding, so it is still ours to release.
        binding->release();
        return code;
      }
    }
    long code = var_bind(binding);
    if (code != PMC_S_OK) return code;
    ++index;
  }
  while (list->count() > index) list->remove_at(list->count() - 1, nullptr);
  return PMC_S_OK;
}

// Reads one name and value pair, with the reader narrowed so that neither can run into the next
// binding.
long CPmsBerDecoder::var_bind(IPmsVarBind* binding) {
  if (reader_ == nullptr || binding == nullptr) return PMC_E_INVALIDARG;
  size_t length = 0;
  if (reader_->expect_within(0x30, length) != PMC_S_OK) return PMS_E_DECODE;
  const Narrow narrow(*reader_, length);
  long code = PMC_S_OK;
  if (binding->oid() == nullptr) {
    IPmsValue* oid = pms_create_value(PMS_ASN_OID, &code);
    if (oid == nullptr) return code;
    binding->set_oid(oid->as_oid());
  }
  code = visit_oid(pms_oid_value(binding->oid()));
  if (code != PMC_S_OK) return code;
  unsigned char tag = 0;
  if (reader_->peek(tag) != PMC_S_OK || !value_tag_accepted(tag)) {
    log_error("decode error: unknown asn type.");
    return PMS_E_DECODE;
  }
  // An existing value is kept only when its type equals the received tag, because the visit
  // methods expect the tag given by the value's own type.
  if (binding->value() == nullptr || binding->value()->type() != tag) {
    IPmsValue* value = pms_create_value(tag, &code);
    if (value == nullptr) return code;
    binding->set_value(value);
  }
  code = binding->value()->accept(this);
  if (code != PMC_S_OK) return code;
  // The name and the value must fill the sequence exactly; bytes left over mean a malformed
  // binding.
  if (reader_->remaining() != 0) {
    log_error("decode error: length of var bind is wrong.");
    return PMS_E_DECODE;
  }
  return PMC_S_OK;
}

// ---- values --------------------------------------------------------------------------

long CPmsBerDecoder::visit_oid(IPmsValue* value) {
  if (reader_ == nullptr || value == nullptr || value->type() != PMS_ASN_OID) return PMC_E_INVALIDARG;
  size_t length = 0;
  if (reader_->expect_within(PMS_ASN_OID, length) != PMC_S_OK) return PMS_E_DECODE;
  if (length == 0) {
    value->clear();
    return PMC_S_OK;
  }
  const Narrow narrow(*reader_, length);
  std::vector<uint32_t> ids;
  while (reader_->remaining() > 0) {
    uint32_t id = 0;
    for (;;) {
      unsigned char b = 0;
      // A sub-identifier must end inside the element and fit 32 bits.
      if (reader_->byte(b) != PMC_S_OK || id > (0xFFFFFFFFu >> 7)) {
        log_error("decode error. oid format is wrong.");
        return PMS_E_DECODE;
      }
      // The high bit says that more bytes follow: 82 2C is (2 << 7) | 0x2C = 300.
      id = (id << 7) | (b & 0x7Fu);
      if ((b & 0x80) == 0) break;
    }
    if (ids.empty()) {
      // The first sub-identifier holds two arcs as 40 * first + second. 43 gives 1.3; from 80 up
      // the first arc is 2, so 180 gives 2.100.
      const uint32_t first = id / 40 < 2 ? id / 40 : 2;
      ids.push_back(first);
      ids.push_back(id - 40 * first);
    } else {
      ids.push_back(id);
    }
    // Tested inside the loop, so a long element is refused as soon as it passes the limit instead
    // of filling memory first.
    if (ids.size() > PMS_BER_MAX_SUBIDS) {
      log_error("decode error. oid format is wrong.");
      return PMS_E_DECODE;
    }
  }
  std::string text;
  text.reserve(ids.size() * 4);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) text += '.';
    text += std::to_string(ids[i]);
  }
  return value->set_text(text.c_str()) == PMC_S_OK ? PMC_S_OK : PMS_E_DECODE;
}

// Takes the expected tag from the value, which lets one method serve octet strings and both IP
// address kinds.
long CPmsBerDecoder::visit_octets(IPmsValue* value) {
  if (reader_ == nullptr || value == nullptr) return PMC_E_INVALIDARG;
  size_t length = 0;
  const unsigned char* bytes = nullptr;
  if (reader_->expect_within(static_cast<unsigned char>(value->type()), length) != PMC_S_OK ||
      reader_->bytes(length, bytes) != PMC_S_OK)
    return PMS_E_DECODE;
  // Fixed-size kinds refuse a content of another size.
  return value->set_bytes(length != 0 ? bytes : nullptr, static_cast<unsigned>(length)) == PMC_S_OK ? PMC_S_OK
                                                                                                   : PMS_E_DECODE;
}

long CPmsBerDecoder::visit_integer(IPmsValue* value) {
  if (reader_ == nullptr || value == nullptr) return PMC_E_INVALIDARG;
  int number = 0;
  if (read_integer(number) != PMC_S_OK) return PMS_E_DECODE;
  return value->set_int(number);
}

long CPmsBerDecoder::read_unsigned(IPmsValue* value) {
  if (reader_ == nullptr || value == nullptr) return PMC_E_INVALIDARG;
  size_t length = 0;
  uint32_t number = 0;
  if (reader_->expect_within(static_cast<unsigned char>(value->type()), length) != PMC_S_OK ||
      reader_->integer(length, number) != PMC_S_OK)
    return PMS_E_DECODE;
  return value->set_uint(number);
}

// The value itself is left unchanged, as its type already tells which null or exception was
// received. Any content is an error.
long CPmsBerDecoder::read_empty(IPmsValue* value) {
  if (reader_ == nullptr || value == nullptr) return PMC_E_INVALIDARG;
  size_t length = 0;
  if (reader_->expect(static_cast<unsigned char>(value->type()), length) != PMC_S_OK || length != 0)
    return PMS_E_DECODE;
  return PMC_S_OK;
}

long CPmsBerDecoder::visit_counter64(IPmsValue* value) {
  if (reader_ == nullptr || value == nullptr) return PMC_E_INVALIDARG;
  size_t length = 0;
  const unsigned char* bytes = nullptr;
  // The order of the tests matters: bytes[0] may be read only once bytes() has succeeded. A ninth
  // byte is allowed only as a leading 0.
  if (reader_->expect(static_cast<unsigned char>(value->type()), length) != PMC_S_OK || length > 9 ||
      reader_->bytes(length, bytes) != PMC_S_OK || (length == 9 && bytes[0] != 0)) {
    log_error("decode error: counter64 format is wrong.");
    return PMS_E_DECODE;
  }
  uint32_t high = 0, low = 0;
  for (size_t i = 0; i < length; ++i) {
    // The last four bytes go to the low half and those before them to the high half. With nine
    // bytes the leading 0 is shifted out of high.
    if (length - i > 4)
      high = (high << 8) | bytes[i];
    else
      low = (low << 8) | bytes[i];
  }
  value->set_high32(high);
  value->set_low32(low);
  return PMC_S_OK;
}

// The decoder is given back through its release(). The result pointer may be null.
IPmsMessageDecoder* pms_create_ber_decoder(long* result) {
  CPmsBerDecoder* decoder = new (std::nothrow) CPmsBerDecoder;
  if (result != nullptr) *result = decoder != nullptr ? PMC_S_OK : PMC_E_OUTOFMEMORY;
  return decoder;
}
