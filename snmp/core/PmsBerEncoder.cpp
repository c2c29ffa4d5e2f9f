/*
 * Turns a packet into one encoded message, written from the end of the buffer towards its start.
 * Everything therefore runs in reverse wire order: values before names, the last binding first,
 * bindings before the PDU header, and the PDU before community and version. A constructed element
 * notes the writer's position as a mark, writes its content and calls finish(), which puts length
 * and tag in front. When space runs out the writer's overflow flag stays set and the methods
 * return PMS_E_MSGTOOBIG. packet() sets the buffer position only on success.
 */
#include <cstring>
#include <string>
#include <new>
#include <vector>

#include "PmcLog.h"
#include "PmsBerCodec.h"
#include "PmsValues.h"

namespace {

// Content bytes of an unsigned value: a leading 0 when the top bit of its
// highest byte is set.
size_t unsigned_length(uint32_t v) {
  // Zero needs a byte too, although the loop below would count none for it.
  if (v < 128) return 1;
  size_t n = 0;
  for (uint32_t rest = v; rest != 0; rest >>= 8) ++n;
  // 200 is C8 with its top bit set and would read as negative, so it takes two bytes, 00 C8. 300
  // is 01 2C and needs no extra byte. The longest result is 5.
  if ((v >> (8 * (n - 1))) & 0x80) ++n;
  return n;
}

// The complement of a negative number needs as many bytes as the number: -128 gives 127 and one
// byte, -129 gives 128 and two (FF 7F). The result is at most 4.
size_t signed_length(int v) {
  return unsigned_length(v < 0 ? ~static_cast<uint32_t>(v) : static_cast<uint32_t>(v));
}

// Without the 0 arc at the end, because trap_v1_header() has already cut off the last two arcs
// when it compares.
constexpr char kGenericTrapsPrefix[] = "1.3.6.1.6.3.1.1.5";

// The types whose number can be joined with 0xA0 to form the PDU tag in pdu(); others are refused
// before anything is written.
bool pdu_type_has_tag(int type) { return (type >= PMS_PDU_GET && type <= PMS_PDU_INFORM) || type == PMS_PDU_REPORT; }

}  // namespace

// ---- writer -----------------------------------------------------------------------

void CPmsBerWriter::byte(unsigned char b) {
  if (pos_ == start_) {
    overflow_ = true;
    return;
  }
  *--pos_ = b;
}

void CPmsBerWriter::bytes(const unsigned char* data, size_t n) {
  if (static_cast<size_t>(pos_ - start_) < n) {
    overflow_ = true;
    return;
  }
  if (n == 0) return;
  pos_ -= n;
  std::memcpy(pos_, data, n);
}

// The low byte goes first and the count byte last, which gives the right order when read forwards.
// The count byte holds 0x80 plus the number of length bytes.
size_t CPmsBerWriter::length(size_t n) {
  if (n < 128) {
    byte(static_cast<unsigned char>(n));
    return 1;
  }
  size_t count = 0;
  for (; n != 0; n >>= 8, ++count) byte(static_cast<unsigned char>(n & 0xFF));
  byte(static_cast<unsigned char>(0x80 | count));
  return count + 1;
}

// The last group of seven bits is written first and without the high bit, as it ends the number;
// the groups before it carry 0x80. 300 becomes 82 2C.
size_t CPmsBerWriter::subid(uint32_t v) {
  size_t count = 1;
  byte(static_cast<unsigned char>(v & 0x7F));
  for (v >>= 7; v != 0; v >>= 7, ++count) byte(static_cast<unsigned char>(0x80 | (v & 0x7F)));
  return count;
}

// ---- encoder ------------------------------------------------------------------------

CPmsBerEncoder::~CPmsBerEncoder() { delete writer_; }

// The length argument is computed before the length bytes are written, so it covers the content
// alone. The overflow test also catches earlier writes that did not fit, which may have left a gap
// in the content.
long CPmsBerEncoder::finish(const unsigned char* mark, unsigned char tag) {
  writer_->length(writer_->since(mark));
  writer_->byte(tag);
  return writer_->overflow() ? PMS_E_MSGTOOBIG : PMC_S_OK;
}

// Allocates the target's maximum size, writes the message at the end of it and moves the buffer
// position to its first byte: a 60-byte message in 1500 bytes starts at offset 1440.
long CPmsBerEncoder::packet(IPmsSnmpPacket* packet) {
  if (packet == nullptr || buffer_ == nullptr || packet->target() == nullptr || packet->pdu() == nullptr)
    return PMC_E_INVALIDARG;
  IPmsSnmpTarget* target = packet->target();
  // Has to be set before pdu(), which chooses the trap header by it.
  version_ = target->version();
  const int size = target->max_size() > 0 ? target->max_size() : 0;
  long code = buffer_->allocate(static_cast<unsigned>(size));
  if (code != PMC_S_OK) return code;
  delete writer_;
  writer_ = new (std::nothrow) CPmsBerWriter(buffer_->data(), buffer_->length());
  if (writer_ == nullptr) return PMC_E_OUTOFMEMORY;
  const unsigned char* mark = writer_->position();
  code = pdu(packet->pdu());
  if (code != PMC_S_OK) return code;
  code = target->accept(this);
  if (code != PMC_S_OK) return code;
  code = finish(mark, 0x30);
  if (code != PMC_S_OK) return code;
  return buffer_->set_position(static_cast<unsigned>(writer_->position() - buffer_->data()));
}

// Writes the community first and the version second, so that the version comes first when read. A
// null community is sent as an empty string.
long CPmsBerEncoder::visit_community(CPmsCommunityTarget* target) {
  if (writer_ == nullptr || target == nullptr) return PMC_E_INVALIDARG;
  const char* community = target->community();
  const size_t length = community != nullptr ? std::strlen(community) : 0;
  const unsigned char* mark = writer_->position();
  writer_->bytes(reinterpret_cast<const unsigned char*>(community), length);
  long code = finish(mark, PMS_ASN_OCTET_STRING);
  if (code != PMC_S_OK) return code;
  write_integer(target->version());
  return writer_->overflow() ? PMS_E_MSGTOOBIG : PMC_S_OK;
}

long CPmsBerEncoder::visit_usm(CPmsUsmTarget*) { return PMC_E_NOTSUPPORTED; }

long CPmsBerEncoder::pdu(IPmsPdu* pdu) {
  if (writer_ == nullptr || pdu == nullptr) return PMC_E_INVALIDARG;
  if (!pdu_type_has_tag(pdu->type())) return PMC_E_INVALIDARG;
  // A PDU without a list gets an empty one, since the message must contain the list element even
  // when it has no bindings.
  if (pdu->bindings() == nullptr) {
    long code = PMC_S_OK;
    IPmsVarBindList* list = pms_create_var_bind_list(&code);
    if (list == nullptr) return code;
    pdu->set_bindings(list);
  }
  const unsigned char* mark = writer_->position();
  long code = var_bind_list(pdu->bindings());
  if (code != PMC_S_OK) return code;
  if (pdu->type() != PMS_PDU_TRAP)
    code = request_header(pdu);
  else if (version_ == PMS_VERSION_1)
    code = trap_v1_header(pdu);
  else
    code = trap_v2_header(pdu);
  if (code != PMC_S_OK) return code;
  return finish(mark, static_cast<unsigned char>(0xA0 | pdu->type()));
}

// Goes from the last binding to the first. When the third from the end fails, count_ stays at 2,
// the number fully written.
long CPmsBerEncoder::var_bind_list(IPmsVarBindList* list) {
  if (writer_ == nullptr || list == nullptr) return PMC_E_INVALIDARG;
  count_ = 0;
  const unsigned char* mark = writer_->position();
  for (unsigned i = list->count(); i-- > 0;) {
    long code = var_bind(list->at(i));
    if (code != PMC_S_OK) return code;
    ++count_;
  }
  return finish(mark, 0x30);
}

long CPmsBerEncoder::var_bind(IPmsVarBind* binding) {
  if (writer_ == nullptr || binding == nullptr || binding->oid() == nullptr) return PMC_E_INVALIDARG;
  const unsigned char* mark = writer_->position();
  long code;
  if (binding->value() != nullptr) {
    code = binding->value()->accept(this);
  } else {
    // Without a value the binding is sent with a null: length 0, then the tag in front of it.
    writer_->byte(0);
    writer_->byte(PMS_ASN_NULL);
    code = writer_->overflow() ? PMS_E_MSGTOOBIG : PMC_S_OK;
  }
  if (code != PMC_S_OK) return code;
  IPmsValue* name = pms_oid_value(binding->oid());
  if (name == nullptr) return PMC_E_INVALIDARG;
  code = name->accept(this);
  if (code != PMC_S_OK) return code;
  return finish(mark, 0x30);
}

long CPmsBerEncoder::request_header(IPmsPdu* pdu) {
  if (writer_ == nullptr || pdu == nullptr) return PMC_E_INVALIDARG;
  write_integer(pdu->error_index());
  write_integer(pdu->error_status());
  write_integer(pdu->request_id());
  return writer_->overflow() ? PMS_E_MSGTOOBIG : PMC_S_OK;
}

// Splits the trap OID kept in the PDU's enterprise back into enterprise, generic and specific
// number, the reverse of the decoder's trap_v1_header(). A trap without a time stamp is refused.
long CPmsBerEncoder::trap_v1_header(IPmsPdu* pdu) {
  if (writer_ == nullptr || pdu == nullptr) return PMC_E_INVALIDARG;
  IPmsValue* ticks = pdu->time_stamp();
  IPmsValue* trap = pms_oid_value(pdu->enterprise());
  if (ticks == nullptr || trap == nullptr) return PMC_E_INVALIDARG;
  std::vector<uint32_t> ids;
  // The arc before the last must be 0: 1.2.3.0.7 becomes enterprise 1.2.3 and specific 7. The size
  // test comes first because the index would wrap on a shorter list.
  if (!pms_oid_subids(pdu->enterprise(), ids) || ids.size() < 2 || ids[ids.size() - 2] != 0) return PMC_E_INVALIDARG;
  const uint32_t last = ids.back();
  ids.resize(ids.size() - 2);
  long code = PMC_S_OK;
  // A temporary value, used to write the shortened OID through visit_oid(). Each return after this
  // point has to release it.
  IPmsValue* enterprise = pms_create_value(PMS_ASN_OID, &code);
  if (enterprise == nullptr) return code;
  std::string text;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) text += '.';
    text += std::to_string(ids[i]);
  }
  enterprise->set_text(text.c_str());
  int generic = 6;
  int specific = static_cast<int>(last);
  if (text == kGenericTrapsPrefix) {
    if (last < 1 || last > 6) {
      enterprise->release();
      return PMC_E_INVALIDARG;
    }
    // Arcs 1 to 6 stand for generic traps 0 to 5, so 1.3.6.1.6.3.1.1.5.0.3 is sent as generic 2
    // with specific 0.
    generic = static_cast<int>(last) - 1;
    specific = 0;
  }
  code = ticks->accept(this);
  if (code == PMC_S_OK) {
    write_integer(specific);
    write_integer(generic);
    // The agent address is sent as 0.0.0.0. The element is written as one block, so it stands here
    // in wire order.
    const unsigned char agent[] = {PMS_ASN_IPADDRESS, 4, 0, 0, 0, 0};
    writer_->bytes(agent, sizeof agent);
    code = writer_->overflow() ? PMS_E_MSGTOOBIG : enterprise->accept(this);
  }
  enterprise->release();
  return code;
}

long CPmsBerEncoder::trap_v2_header(IPmsPdu*) { return PMC_E_NOTSUPPORTED; }

// ---- values --------------------------------------------------------------------------

void CPmsBerEncoder::write_integer(int value) {
  const size_t n = signed_length(value);
  const uint64_t bits = static_cast<uint32_t>(value);
  for (size_t i = 0; i < n; ++i) writer_->byte(static_cast<unsigned char>(bits >> (8 * i)));
  writer_->length(n);
  writer_->byte(PMS_ASN_INTEGER);
}

void CPmsBerEncoder::write_unsigned(unsigned char tag, uint32_t value) {
  const size_t n = unsigned_length(value);
  // Widened to 64 bits because n can be 5: the fifth byte shifts by 32, which is undefined for a
  // 32-bit type, and here gives the leading 0.
  const uint64_t bits = value;
  for (size_t i = 0; i < n; ++i) writer_->byte(static_cast<unsigned char>(bits >> (8 * i)));
  writer_->length(n);
  writer_->byte(tag);
}

long CPmsBerEncoder::write_unsigned(IPmsValue* value) {
  if (writer_ == nullptr || value == nullptr) return PMC_E_INVALIDARG;
  write_unsigned(static_cast<unsigned char>(value->type()), value->to_uint(nullptr));
  return writer_->overflow() ? PMS_E_MSGTOOBIG : PMC_S_OK;
}

long CPmsBerEncoder::visit_integer(IPmsValue* value) {
  if (writer_ == nullptr || value == nullptr) return PMC_E_INVALIDARG;
  write_integer(value->to_int(nullptr));
  return writer_->overflow() ? PMS_E_MSGTOOBIG : PMC_S_OK;
}

long CPmsBerEncoder::visit_counter64(IPmsValue* value) {
  if (writer_ == nullptr || value == nullptr) return PMC_E_INVALIDARG;
  const uint32_t high = value->high32(nullptr);
  const uint32_t low = value->low32(nullptr);
  // With a high half the low half always takes its full four bytes: high 1 and low 0 give n = 5
  // and the content 01 00 00 00 00.
  const size_t n = high == 0 ? unsigned_length(low) : unsigned_length(high) + 4;
  const uint64_t low_bits = low;
  const uint64_t high_bits = high;
  for (size_t i = 0; i < n && i < 4; ++i) writer_->byte(static_cast<unsigned char>(low_bits >> (8 * i)));
  // Also writes the leading 0 when one is needed: with high 0 and low 0xFFFFFFFF, n is 5 and this
  // loop adds a single 0 byte.
  for (size_t i = 4; i < n; ++i) writer_->byte(static_cast<unsigned char>(high_bits >> (8 * (i - 4))));
  writer_->length(n);
  writer_->byte(PMS_ASN_COUNTER64);
  return writer_->overflow() ? PMS_E_MSGTOOBIG : PMC_S_OK;
}

// The value's own type becomes the tag, so the IP address kinds can share this method.
long CPmsBerEncoder::visit_octets(IPmsValue* value) {
  if (writer_ == nullptr || value == nullptr) return PMC_E_INVALIDARG;
  unsigned length = 0;
  long code = PMC_S_OK;
  const unsigned char* bytes = value->get_bytes(&length, &code);
  if (code != PMC_S_OK) return code;
  const unsigned char* mark = writer_->position();
  writer_->bytes(bytes, length);
  return finish(mark, static_cast<unsigned char>(value->type()));
}

long CPmsBerEncoder::visit_null(IPmsValue*) {
  if (writer_ == nullptr) return PMC_E_INVALIDARG;
  writer_->byte(0);
  writer_->byte(PMS_ASN_NULL);
  return writer_->overflow() ? PMS_E_MSGTOOBIG : PMC_S_OK;
}

long CPmsBerEncoder::visit_exception(IPmsValue* value) {
  if (writer_ == nullptr || value == nullptr) return PMC_E_INVALIDARG;
  writer_->byte(0);
  writer_->byte(static_cast<unsigned char>(value->type()));
  return writer_->overflow() ? PMS_E_MSGTOOBIG : PMC_S_OK;
}

// Writes the sub-identifiers from last to first. A list without any gives an element of length 0;
// a single one is refused, because the encoding joins the first two arcs.
long CPmsBerEncoder::visit_oid(IPmsValue* value) {
  if (writer_ == nullptr || value == nullptr || value->as_oid() == nullptr) return PMC_E_INVALIDARG;
  std::vector<uint32_t> ids;
  if (!value->is_valid() || !pms_oid_subids(value->as_oid(), ids)) return PMC_E_INVALIDARG;
  const unsigned char* mark = writer_->position();
  if (ids.size() == 1) {
    pmc_log_snmp().write(PMC_LOG_ERROR, "encode error:oid size is 1.");
    return PMC_E_INVALIDARG;
  }
  if (ids.size() >= 2) {
    // The first two arcs share one sub-identifier; it must stay decodable.
    if (ids[0] > 2 || (ids[0] < 2 && ids[1] >= 40) || ids[1] > 0xFFFFFFFFu - 80u) return PMC_E_INVALIDARG;
    for (size_t i = ids.size(); i-- > 2;) writer_->subid(ids[i]);
    // 1.3 becomes 43 and 2.100 becomes 180. The test above keeps this sum within 32 bits and
    // refuses 0.40, which would read back as 1.0.
    writer_->subid(40u * ids[0] + ids[1]);
  }
  return finish(mark, PMS_ASN_OID);
}

IPmsMessageEncoder* pms_create_ber_encoder(long* result) {
  CPmsBerEncoder* encoder = new (std::nothrow) CPmsBerEncoder;
  if (result != nullptr) *result = encoder != nullptr ? PMC_S_OK : PMC_E_OUTOFMEMORY;
  return encoder;
}
