/*
 * Implements the SNMP value kinds behind IPmsValue: 32-bit numbers, 64-bit counters, null and
 * exception markers, and byte kinds such as octet strings and addresses. The base class answers
 * unsupported operations with an error code and a kind overrides what it can do, so callers can
 * try an operation and check the code. pms_create_value makes a value from its type number and
 * runs initialise, which gives fixed-size kinds their storage; clone uses that factory and then
 * assign. The byte kinds replace their content through one store routine, and the index methods
 * turn values into OID sub-identifiers and back.
 */
#include "PmsValues.h"
#include "PmsClone.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Integer and the unsigned kinds: blanks and one sign skipped, digits read up
// to the first other character; the signed 32-bit result wraps silently.
int parse_decimal(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' || *text == '\f') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Unsigned arithmetic makes the wrap well defined, where signed overflow would not be. For "-5"
  // the loop collects 5, and 0 - 5 wraps to 0xFFFFFFFB, which reads as -5. Text without digits
  // gives 0.
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - '0');
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

// One decimal number of at most `max`; advances `p`.
bool read_decimal(const char*& p, uint32_t max, uint32_t& out) {
  if (*p < '0' || *p > '9') return false;
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10u + static_cast<uint64_t>(*p - '0');
    // Testing after each digit keeps the 64-bit value far from overflow, however long the text is.
    // With max 255, "256" passes through 2 and 25 and is refused at 256. On refusal out is
    // unchanged, but p may have moved.
    if (value > max) return false;
  }
  out = static_cast<uint32_t>(value);
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Like "%2x" / "%x" of the C library: blanks skipped, then 1 to `width` hex
// digits (width 0: any number, bounded by `max`).
bool read_hex(const char*& p, int width, uint32_t max, uint32_t& out) {
  while (*p == ' ' || *p == '\t') ++p;
  uint64_t value = 0;
  int digits = 0;
  // The width is tested before the digit, so a digit beyond it is left for the next call: with
  // width 2, "0a1b" gives 0x0a and leaves "1b".
  for (int d; (width == 0 || digits < width) && (d = hex_digit(*p)) >= 0; ++p, ++digits) {
    value = value * 16u + static_cast<uint64_t>(d);
    if (value > max) return false;
  }
  if (digits == 0) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

// Dotted IPv4 text, exactly four numbers 0-255; `end` receives what follows.
bool parse_ipv4(const char* text, unsigned char out[4], const char** end) {
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    uint32_t v;
    // A dot is required between the numbers but not before the first. Bytes already read stay in
    // out when a later number fails, so callers may use it only after success.
    if (i > 0 && *p++ != '.') return false;
    if (!read_decimal(p, 255, v)) return false;
    out[i] = static_cast<unsigned char>(v);
  }
  *end = p;
  return true;
}

uint32_t read_be32(const unsigned char* b) {
  // Most significant byte first: 1, 2, 3, 4 give 0x01020304. The casts come before the shifts
  // because a byte of 128 or more, promoted to signed int, would not fit when shifted by 24.
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) | (static_cast<uint32_t>(b[2]) << 8) | b[3];
}
void write_be32(unsigned char* b, uint32_t v) {
  b[0] = static_cast<unsigned char>(v >> 24);
  b[1] = static_cast<unsigned char>(v >> 16);
  b[2] = static_cast<unsigned char>(v >> 8);
  b[3] = static_cast<unsigned char>(v);
}

long clear_oid(IPmsOid* oid) {
  IPmsValue* value = pms_oid_value(oid);
  if (value == nullptr) return PMC_E_INVALIDARG;
  value->clear();
  return PMC_S_OK;
}

// The table-index sub-identifiers of a number kind.
long number_from_index(IPmsOid* oid, uint32_t& out) {
  if (oid == nullptr) return PMC_E_INVALIDARG;
  std::vector<uint32_t> ids;
  // Only the first sub-identifier is used and further ones are ignored; an empty OID is a bad
  // index.
  if (!pms_oid_subids(oid, ids) || ids.empty()) return PMC_E_BADINDEX;
  out = ids[0];
  return PMC_S_OK;
}

}  // namespace

// ---- value base --------------------------------------------------------------

IPmsValue* CPmsValueBase::clone(long* err) {
  // The kind of the copy comes from the virtual type(), so a derived kind needs no clone of its
  // own. It does need a case in pms_create_value and an assign that accepts its own type.
  return pms_clone<IPmsValue>([this](long* code) { return pms_create_value(type(), code); },
                              [this](IPmsValue* copy) { return copy->assign(this); }, err);
}

// Answers the two views common to all values and passes other numbers to own_view, where a derived
// kind adds its own without repeating the null check.
void CPmsValueBase::get_interface(unsigned identity, void** out) {
  if (out == nullptr) return;
  if (identity == PMS_VIEW_VALUE)
    *out = static_cast<IPmsValue*>(this);
  else if (identity == PMS_VIEW_VALUE_BASE)
    *out = this;
  else
    *out = own_view(identity);
}

void* CPmsValueBase::own_view(unsigned) { return nullptr; }

// Unsupported number getters return a value with all bits set beside the error code. That can also
// be a real value, such as -1 for an integer, so only the code tells the two apart.
int CPmsValueBase::to_int(long* err) { pmc_put(err, PMC_E_NOTSUPPORTED); return -1; }
unsigned CPmsValueBase::to_uint(long* err) { pmc_put(err, PMC_E_NOTSUPPORTED); return 0xFFFFFFFFu; }

IPmcString* CPmsValueBase::to_text_string(long* err) {
  long code = PMC_S_OK;
  IPmcString* string = pmc_create_string(&code);
  if (string == nullptr) {
    pmc_put(err, PMC_E_OUTOFMEMORY);
    return nullptr;
  }
  // The string is returned even when write_text reports an error, so the caller must check the
  // code and still dispose of the string.
  pmc_put(err, write_text(string));
  return string;
}

long CPmsValueBase::write_text(IPmcString* out) { return out == nullptr ? PMC_E_INVALIDARG : PMC_E_NOTSUPPORTED; }

const unsigned char* CPmsValueBase::get_bytes(unsigned* length, long* err) {
  pmc_put(err, length == nullptr ? PMC_E_INVALIDARG : PMC_E_NOTSUPPORTED);
  return nullptr;
}

IPmcString* CPmsValueBase::to_byte_string(long* err) {
  long code = PMC_S_OK;
  IPmcString* string = pmc_create_string(&code);
  if (string == nullptr) {
    pmc_put(err, PMC_E_OUTOFMEMORY);
    return nullptr;
  }
  pmc_put(err, write_bytes(string));
  return string;
}

long CPmsValueBase::write_bytes(IPmcString* out) {
  if (out == nullptr) return PMC_E_INVALIDARG;
  unsigned length = 0;
  long code = PMC_S_OK;
  // A kind that overrides get_bytes gets this method for free. For one that does not, the error
  // from get_bytes is passed on and out stays untouched.
  const unsigned char* bytes = get_bytes(&length, &code);
  if (code != PMC_S_OK) return code;
  return out->assign(bytes, length);
}

unsigned short CPmsValueBase::to_uint16(long* err) { pmc_put(err, PMC_E_NOTSUPPORTED); return 0xFFFF; }
unsigned CPmsValueBase::high32(long* err) { pmc_put(err, PMC_E_NOTSUPPORTED); return 0xFFFFFFFFu; }
unsigned CPmsValueBase::low32(long* err) { pmc_put(err, PMC_E_NOTSUPPORTED); return 0xFFFFFFFFu; }
long CPmsValueBase::set_int(int) { return PMC_E_NOTSUPPORTED; }
long CPmsValueBase::set_uint(unsigned) { return PMC_E_NOTSUPPORTED; }
long CPmsValueBase::set_text(const char*) { return PMC_E_NOTSUPPORTED; }

long CPmsValueBase::set_text_string(IPmcString* text) {
  if (text == nullptr) return PMC_E_INVALIDARG;
  // Only a pointer is passed on, so the text ends at its first 0 byte; set_byte_string hands over
  // the length as well and keeps such bytes.
  return set_text(text->c_str());
}

long CPmsValueBase::set_bytes(const unsigned char*, unsigned) { return PMC_E_NOTSUPPORTED; }

long CPmsValueBase::set_byte_string(IPmcString* bytes) {
  if (bytes == nullptr) return PMC_E_INVALIDARG;
  return set_bytes(bytes->data(), bytes->length());
}

long CPmsValueBase::set_uint16(unsigned short) { return PMC_E_NOTSUPPORTED; }
long CPmsValueBase::set_high32(unsigned) { return PMC_E_NOTSUPPORTED; }
long CPmsValueBase::set_low32(unsigned) { return PMC_E_NOTSUPPORTED; }
long CPmsValueBase::index_length(int) { return PMC_E_NOTSUPPORTED; }
long CPmsValueBase::element(unsigned, long* err) { pmc_put(err, PMC_E_NOTSUPPORTED); return -1; }
long CPmsValueBase::append_index(IPmsOid* oid, int) { return oid == nullptr ? PMC_E_INVALIDARG : PMC_E_NOTSUPPORTED; }
long CPmsValueBase::to_index(IPmsOid* oid, int) { return oid == nullptr ? PMC_E_INVALIDARG : PMC_E_NOTSUPPORTED; }
long CPmsValueBase::from_index(IPmsOid* oid, int, int) { return oid == nullptr ? PMC_E_INVALIDARG : PMC_E_NOTSUPPORTED; }

// ---- Integer ---------------------------------------------------------------------

long CPmsInteger::assign(IPmsValue* source) {
  // Types must match exactly; nothing is converted. With the type settled, the code of to_int need
  // not be asked for.
  if (source == nullptr || source->type() != PMS_ASN_INTEGER) return PMC_E_INVALIDARG;
  value_ = source->to_int(nullptr);
  return PMC_S_OK;
}

bool CPmsInteger::equals(IPmsValue* other) {
  return other != nullptr && other->type() == PMS_ASN_INTEGER && other->to_int(nullptr) == value_;
}

int CPmsInteger::to_int(long* err) { pmc_put(err, PMC_S_OK); return value_; }

long CPmsInteger::write_text(IPmcString* out) {
  if (out == nullptr) return PMC_E_INVALIDARG;
  // The longest result, -2147483648, takes 11 characters and the closing 0.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value_);
  return out->assign_text(text);
}

long CPmsInteger::set_text(const char* text) {
  if (text == nullptr) return PMC_E_INVALIDARG;
  value_ = parse_decimal(text);
  return PMC_S_OK;
}

long CPmsInteger::append_index(IPmsOid* oid, int) {
  if (oid == nullptr) return PMC_E_INVALIDARG;
  // Sub-identifiers are unsigned, so -1 is written as 4294967295; the cast in from_index turns it
  // back into -1.
  return oid->append_number(static_cast<unsigned>(value_));
}

long CPmsInteger::to_index(IPmsOid* oid, int implied) {
  // Replaces the content of the OID, where append_index adds to it. implied has no effect, because
  // a number takes exactly one sub-identifier and needs no length.
  long code = clear_oid(oid);
  return code != PMC_S_OK ? code : append_index(oid, implied);
}

long CPmsInteger::from_index(IPmsOid* oid, int, int) {
  uint32_t id = 0;
  long code = number_from_index(oid, id);
  if (code == PMC_S_OK) value_ = static_cast<int>(id);
  return code;
}

void* CPmsInteger::own_view(unsigned identity) {
  return identity == PMS_VIEW_OWN_BASE + PMS_ASN_INTEGER ? this : nullptr;
}

// ---- Gauge, Counter, TimeTicks ---------------------------------------------------

long CPmsGauge::accept(IPmsValueVisitor* visitor) {
  if (visitor == nullptr) return PMC_E_INVALIDARG;
  // One class serves three types, so the stored type picks the visitor method and a new type
  // sharing the class would be visited as a gauge until it has a case.
  switch (type_) {
    case PMS_ASN_COUNTER: return visitor->visit_counter(this);
    case PMS_ASN_TIMETICKS: return visitor->visit_timeticks(this);
    default: return visitor->visit_gauge(this);
  }
}

long CPmsGauge::assign(IPmsValue* source) {
  // Sharing the class is not enough: a counter cannot be assigned to a gauge, since their type
  // numbers differ.
  if (source == nullptr || source->type() != type_) return PMC_E_INVALIDARG;
  value_ = source->to_uint(nullptr);
  return PMC_S_OK;
}

bool CPmsGauge::equals(IPmsValue* other) {
  return other != nullptr && other->type() == type_ && other->to_uint(nullptr) == value_;
}

unsigned CPmsGauge::to_uint(long* err) { pmc_put(err, PMC_S_OK); return value_; }

long CPmsGauge::write_text(IPmcString* out) {
  if (out == nullptr) return PMC_E_INVALIDARG;
  char text[16];
  std::snprintf(text, sizeof text, "%u", value_);
  return out->assign_text(text);
}

long CPmsGauge::set_text(const char* text) {
  if (text == nullptr) return PMC_E_INVALIDARG;
  // The detour through int loses no bits: "4294967295" becomes 0xFFFFFFFF, which is -1 as int, and
  // the cast gives 4294967295 again.
  value_ = static_cast<unsigned>(parse_decimal(text));
  return PMC_S_OK;
}

long CPmsGauge::append_index(IPmsOid* oid, int) {
  if (oid == nullptr) return PMC_E_INVALIDARG;
  return oid->append_number(value_);
}

long CPmsGauge::to_index(IPmsOid* oid, int implied) {
  long code = clear_oid(oid);
  return code != PMC_S_OK ? code : append_index(oid, implied);
}

long CPmsGauge::from_index(IPmsOid* oid, int, int) {
  uint32_t id = 0;
  long code = number_from_index(oid, id);
  if (code == PMC_S_OK) value_ = id;
  return code;
}

void* CPmsGauge::own_view(unsigned identity) {
  // Two numbers lead to the same object: one shared by the unsigned kinds, and one that only an
  // object of this very type answers.
  if (identity == PMS_VIEW_UNSIGNED || identity == PMS_VIEW_OWN_BASE + static_cast<unsigned>(type_)) return this;
  return nullptr;
}

// ---- Counter64 -------------------------------------------------------------------

long CPmsCounter64::assign(IPmsValue* source) {
  if (source == nullptr || source->type() != PMS_ASN_COUNTER64) return PMC_E_INVALIDARG;
  high_ = source->high32(nullptr);
  low_ = source->low32(nullptr);
  return PMC_S_OK;
}

bool CPmsCounter64::equals(IPmsValue* other) {
  return other != nullptr && other->type() == PMS_ASN_COUNTER64 && other->high32(nullptr) == high_ &&
         other->low32(nullptr) == low_;
}

// Gives the low 32 bits and still reports success, so a caller that may meet values above
// 4294967295 has to read high32 too.
unsigned CPmsCounter64::to_uint(long* err) { pmc_put(err, PMC_S_OK); return low_; }
unsigned CPmsCounter64::high32(long* err) { pmc_put(err, PMC_S_OK); return high_; }
unsigned CPmsCounter64::low32(long* err) { pmc_put(err, PMC_S_OK); return low_; }

long CPmsCounter64::write_text(IPmcString* out) {
  if (out == nullptr) return PMC_E_INVALIDARG;
  char text[24];
  // high_ is widened before the shift, since shifting a 32-bit value by 32 is undefined. With
  // high_ 1 and low_ 0 this prints 4294967296. The largest value has 20 digits, which fits.
  std::snprintf(text, sizeof text, "%llu", (static_cast<unsigned long long>(high_) << 32) | low_);
  return out->assign_text(text);
}

long CPmsCounter64::set_text(const char* text) {
  // Stricter than parse_decimal: an empty text, signs, blanks and trailing characters are refused
  // rather than skipped.
  if (text == nullptr || *text == 0) return PMC_E_INVALIDARG;
  unsigned long long value = 0;
  for (const char* p = text; *p != 0; ++p) {
    if (*p < '0' || *p > '9') return PMC_E_INVALIDARG;
    const unsigned digit = static_cast<unsigned>(*p - '0');
    // Asks whether value * 10 + digit still fits, without computing it. After 1844674407370955161
    // a final 5 passes, giving the largest 64-bit number, while for 6 the limit drops to
    // 1844674407370955160 and the text is refused.
    if (value > (~0ull - digit) / 10u) return PMC_E_INVALIDARG;  // beyond 64 bits
    value = value * 10u + digit;
  }
  // The halves change only after the whole text has passed, so a refused text keeps the old value.
  high_ = static_cast<unsigned>(value >> 32);
  low_ = static_cast<unsigned>(value);
  return PMC_S_OK;
}

void* CPmsCounter64::own_view(unsigned identity) {
  return identity == PMS_VIEW_OWN_BASE + PMS_ASN_COUNTER64 ? this : nullptr;
}

// ---- Null and exceptions -------------------------------------------------------------

long CPmsNull::assign(IPmsValue* source) {
  // There is nothing to copy; the type check alone lets assign, and with it clone, work as for
  // other kinds.
  return source != nullptr && source->type() == PMS_ASN_NULL ? PMC_S_OK : PMC_E_INVALIDARG;
}

void* CPmsNull::own_view(unsigned identity) { return identity == PMS_VIEW_OWN_BASE + PMS_ASN_NULL ? this : nullptr; }

long CPmsException::assign(IPmsValue* source) {
  // The type is set when the object is made and is not changed here, so one exception cannot be
  // turned into another by assignment.
  return source != nullptr && source->type() == type_ ? PMC_S_OK : PMC_E_INVALIDARG;
}

void* CPmsException::own_view(unsigned identity) {
  if (identity == PMS_VIEW_EXCEPTION || identity == PMS_VIEW_OWN_BASE + static_cast<unsigned>(type_)) return this;
  return nullptr;
}

// ---- byte kinds ------------------------------------------------------------------------

CPmsByteStringBase::~CPmsByteStringBase() { std::free(data_); }

long CPmsByteStringBase::initialise() {
  // A fixed_ of 0 marks a kind of open length, which starts without storage. Fixed kinds start as
  // zeros, so that their accessors can index the bytes at once. The array below limits a fixed
  // size to 16.
  if (fixed_ == 0) return PMC_S_OK;
  const unsigned char zero[16] = {};
  return store(zero, fixed_);
}

// Replaces the content. The storage grows to the next multiple of 128 above
// the length, so one 0 byte always follows the data.
long CPmsByteStringBase::store(const unsigned char* bytes, unsigned length) {
  // The storage is kept for reuse. A value that has never held a byte still has a null data_,
  // hence the check.
  if (length == 0) {
    length_ = 0;
    if (data_ != nullptr) data_[0] = 0;
    return PMC_S_OK;
  }
  // A length equal to the capacity also needs new storage, because of the closing 0. Capacity 128
  // holds at most 127 bytes, and length 128 gives (1 + 1) * 128 = 256.
  if (length >= capacity_) {
    // The bound keeps the rounding below from wrapping around 32 bits. Here and after a failed
    // malloc the old content is still intact.
    if (length > 0x7FFFFF00u) return PMC_E_OUTOFMEMORY;
    const unsigned capacity = (length / 128u + 1u) * 128u;
    unsigned char* storage = static_cast<unsigned char*>(std::malloc(capacity));
    if (storage == nullptr) return PMC_E_OUTOFMEMORY;
    std::memcpy(storage, bytes, length);  // `bytes` may point into the old storage
    std::free(data_);
    data_ = storage;
    capacity_ = capacity;
  } else {
    // The source may overlap the value's own storage, for example when a value is assigned to
    // itself, which memcpy does not allow.
    std::memmove(data_, bytes, length);
  }
  length_ = length;
  data_[length] = 0;
  return PMC_S_OK;
}

long CPmsByteStringBase::assign(IPmsValue* source) {
  if (source == nullptr || source->type() != type_) return PMC_E_INVALIDARG;
  unsigned length = 0;
  long code = PMC_S_OK;
  const unsigned char* bytes = source->get_bytes(&length, &code);
  if (code != PMC_S_OK) return code;
  return store(bytes, length);
}

void CPmsByteStringBase::clear() {
  // A fixed kind keeps its length and becomes all zeros, while the others become empty. Dropping
  // the length of a fixed kind would break the methods that read its bytes by position.
  if (fixed_ != 0) {
    if (data_ != nullptr) std::memset(data_, 0, fixed_);
  } else {
    store(nullptr, 0);
  }
}

bool CPmsByteStringBase::equals(IPmsValue* other) {
  if (other == nullptr || other->type() != type_) return false;
  unsigned length = 0;
  long code = PMC_S_OK;
  const unsigned char* bytes = other->get_bytes(&length, &code);
  if (code != PMC_S_OK || length != length_) return false;
  // Empty values are equal without a memcmp call, since either pointer may be null then.
  return length == 0 || std::memcmp(bytes, data_, length) == 0;
}

const unsigned char* CPmsByteStringBase::get_bytes(unsigned* length, long* err) {
  if (length == nullptr) {
    pmc_put(err, PMC_E_INVALIDARG);
    return nullptr;
  }
  *length = length_;
  pmc_put(err, PMC_S_OK);
  // Points into the value's own storage, so the next change may overwrite or free it. It can be
  // null when the length is 0, although the code reports success.
  return data_;
}

long CPmsByteStringBase::write_bytes(IPmcString* out) {
  if (out == nullptr) return PMC_E_INVALIDARG;
  return out->assign(data_, length_);
}

long CPmsByteStringBase::set_bytes(const unsigned char* bytes, unsigned length) {
  if (fixed_ != 0) {
    // Only the exact size is accepted, because the address kinds read fixed positions without
    // checking the length.
    if (bytes == nullptr || length != fixed_) return PMC_E_INVALIDARG;
    return store(bytes, length);
  }
  // For kinds of open length a null pointer empties the value, whatever length was given.
  if (bytes == nullptr) return store(nullptr, 0);
  return store(bytes, length);
}

long CPmsByteStringBase::index_length(int implied) {
  // Counts the sub-identifiers append_index would write: one for each byte, one for the length
  // unless implied, and one for a prefix if the kind has one. Two bytes without prefix give 3, or
  // 2 when implied.
  return static_cast<long>((fixed_ != 0 ? fixed_ : length_) + (implied ? 0u : 1u) + (prefix_ != 0 ? 1u : 0u));
}

long CPmsByteStringBase::element(unsigned index, long* err) {
  if (index >= length_) {
    pmc_put(err, PMC_E_INVALIDARG);
    return -1;
  }
  pmc_put(err, PMC_S_OK);
  return data_[index];
}

long CPmsByteStringBase::append_index(IPmsOid* oid, int implied) {
  if (oid == nullptr) return PMC_E_INVALIDARG;
  // Copy first: the OID may be this very value's neighbour in a binding.
  std::vector<uint32_t> ids;
  // The order is prefix, length, bytes, and from_index relies on it. Without a prefix, "ab"
  // becomes 2, 97, 98, or 97, 98 when implied.
  if (prefix_ != 0) ids.push_back(prefix_);
  if (!implied) ids.push_back(length_);
  for (unsigned i = 0; i < length_; ++i) ids.push_back(data_[i]);
  // If an append fails, the sub-identifiers added before it remain in the OID.
  for (uint32_t id : ids) {
    long code = oid->append_number(id);
    if (code != PMC_S_OK) return code;
  }
  return PMC_S_OK;
}

long CPmsByteStringBase::to_index(IPmsOid* oid, int implied) {
  long code = clear_oid(oid);
  return code != PMC_S_OK ? code : append_index(oid, implied);
}

// Reverses append_index. The length comes from the index unless implied; then a fixed kind uses
// its own size and an open one uses count, where -1 takes all that is left. From 2, 97, 98 it
// reads length 2 and then "ab". Sub-identifiers after the last byte are ignored. The value changes
// only in the final store, so a bad index leaves it alone.
long CPmsByteStringBase::from_index(IPmsOid* oid, int implied, int count) {
  if (oid == nullptr) return PMC_E_INVALIDARG;
  std::vector<uint32_t> ids;
  if (!pms_oid_subids(oid, ids)) return PMC_E_BADINDEX;
  size_t pos = 0;
  if (prefix_ != 0) {
    if (ids.empty() || ids[0] != prefix_) return PMC_E_BADINDEX;
    ++pos;
  }
  size_t length;
  if (!implied) {
    if (pos >= ids.size()) return PMC_E_BADINDEX;
    length = ids[pos++];
    // An explicit length must still agree with a fixed kind, or the stored value would have the
    // wrong size.
    if (fixed_ != 0 && length != fixed_) return PMC_E_BADINDEX;
  } else if (fixed_ != 0) {
    length = fixed_;
  } else if (count == -1) {
    length = ids.size() - pos;
  } else {
    if (count < 0) return PMC_E_BADINDEX;
    length = static_cast<size_t>(count);
  }
  // pos is at most ids.size() here, so the subtraction cannot wrap, whereas pos + length might for
  // a huge length. The test also comes before the allocation, so a length taken from the index
  // cannot ask for more memory than the index has entries.
  if (length > ids.size() - pos) return PMC_E_BADINDEX;
  // The extra element keeps the vector non-empty when the length is 0.
  std::vector<unsigned char> bytes(length + 1);
  for (size_t i = 0; i < length; ++i) {
    // A sub-identifier has 32 bits and a byte only 8; without this test the cast would silently
    // turn 256 into 0.
    if (ids[pos + i] > 255) return PMC_E_BADINDEX;
    bytes[i] = static_cast<unsigned char>(ids[pos + i]);
  }
  return store(bytes.data(), static_cast<unsigned>(length));
}

void* CPmsByteStringBase::own_view(unsigned identity) {
  if (identity == PMS_VIEW_BYTES || identity == PMS_VIEW_OWN_BASE + static_cast<unsigned>(type_)) return this;
  return nullptr;
}

long CPmsOctetString::write_text(IPmcString* out) {
  if (out == nullptr) return PMC_E_INVALIDARG;
  // The raw bytes go out unchanged, 0 bytes included; nothing is escaped or turned into hex.
  return out->assign(bytes(), length());
}

long CPmsOctetString::set_text(const char* text) {
  // Null empties the string and succeeds, unlike in the address kinds, which refuse it.
  if (text == nullptr) return store(nullptr, 0);
  return store(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(std::strlen(text)));
}

unsigned CPmsIpAddress::to_uint(long* err) { pmc_put(err, PMC_S_OK); return read_be32(bytes()); }

long CPmsIpAddress::set_uint(unsigned value) {
  // Writes straight into the storage, which a fixed kind has from initialise on; store is not
  // needed because the length stays the same.
  write_be32(mutable_bytes(), value);
  return PMC_S_OK;
}

long CPmsIpAddress::write_text(IPmcString* out) {
  if (out == nullptr) return PMC_E_INVALIDARG;
  const unsigned char* b = bytes();
  char text[20];
  // Four numbers of up to three digits, three dots and the closing 0 need 16 characters.
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return out->assign_text(text);
}

long CPmsIpAddress::set_text(const char* text) {
  // Clearing first means that a refused text leaves the all-zero address, not the previous one.
  clear();
  if (text == nullptr) return PMC_E_INVALIDARG;
  unsigned char address[4];
  const char* end = nullptr;
  // end is set only when parse_ipv4 succeeds, so it must be tested second. Text after the fourth
  // number is refused.
  if (!parse_ipv4(text, address, &end) || *end != 0) return PMC_E_INVALIDARG;
  return store(address, 4);
}

long CPmsIpv6Address::write_text(IPmcString* out) {
  if (out == nullptr) return PMC_E_INVALIDARG;
  const unsigned char* b = bytes();
  // Eight groups of up to four digits, seven colons and the closing 0 need 40 characters. Zero
  // groups are written out in full count, as set_text requires.
  char text[48];
  int at = 0;
  for (int i = 0; i < 8; ++i)
    at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), i == 0 ? "%x" : ":%x", (b[2 * i] << 8) | b[2 * i + 1]);
  return out->assign_text(text);
}

long CPmsIpv6Address::set_text(const char* text) {
  clear();
  if (text == nullptr) return PMC_E_INVALIDARG;
  unsigned char address[16];
  const char* p = text;
  for (int i = 0; i < 8; ++i) {
    if (i > 0 && *p++ != ':') return PMC_E_INVALIDARG;
    uint32_t group = 0;
    int digits = 0;
    for (int d; (d = hex_digit(*p)) >= 0; ++p) {
      // Counting the digits keeps a group within 16 bits, so the two casts below lose nothing.
      if (++digits > 4) return PMC_E_INVALIDARG;
      group = group * 16u + static_cast<uint32_t>(d);
    }
    // An empty group fails here, so the shortened form with a double colon is refused and all
    // eight groups must be present.
    if (digits == 0) return PMC_E_INVALIDARG;
    // The high byte comes first: group 0x1a2b is stored as 0x1a, 0x2b.
    address[2 * i] = static_cast<unsigned char>(group >> 8);
    address[2 * i + 1] = static_cast<unsigned char>(group);
  }
  if (*p != 0) return PMC_E_INVALIDARG;
  return store(address, 16);
}

unsigned CPmsUdpAddress::to_uint(long* err) { pmc_put(err, PMC_S_OK); return read_be32(bytes()); }

unsigned short CPmsUdpAddress::to_uint16(long* err) {
  pmc_put(err, PMC_S_OK);
  // The port follows the four address bytes, high byte first: 0x00, 0xA1 is 161.
  return static_cast<unsigned short>((bytes()[4] << 8) | bytes()[5]);
}

long CPmsUdpAddress::set_uint(unsigned value) {
  write_be32(mutable_bytes(), value);
  return PMC_S_OK;
}

long CPmsUdpAddress::set_uint16(unsigned short value) {
  // Only the last two bytes change; the address part stays as set_uint or set_text left it.
  mutable_bytes()[4] = static_cast<unsigned char>(value >> 8);
  mutable_bytes()[5] = static_cast<unsigned char>(value);
  return PMC_S_OK;
}

long CPmsUdpAddress::write_text(IPmcString* out) {
  if (out == nullptr) return PMC_E_INVALIDARG;
  const unsigned char* b = bytes();
  // The longest text has 15 characters of address, a slash and 5 port digits, 22 with the closing
  // 0.
  char text[24];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d/%d", b[0], b[1], b[2], b[3], (b[4] << 8) | b[5]);
  return out->assign_text(text);
}

long CPmsUdpAddress::set_text(const char* text) {
  clear();
  if (text == nullptr) return PMC_E_INVALIDARG;
  unsigned char address[6];
  const char* p = nullptr;
  uint32_t port = 0;
  // The order of the tests matters: p is null until parse_ipv4 succeeds, and the port is read only
  // once the slash has been passed. A port above 65535 or any text after it is refused.
  if (!parse_ipv4(text, address, &p) || *p++ != '/' || !read_decimal(p, 65535, port) || *p != 0)
    return PMC_E_INVALIDARG;
  address[4] = static_cast<unsigned char>(port >> 8);
  address[5] = static_cast<unsigned char>(port);
  return store(address, 6);
}

unsigned short CPmsIpxAddress::to_uint16(long* err) {
  pmc_put(err, PMC_S_OK);
  // The socket sits in the last two of the twelve bytes, high byte first.
  return static_cast<unsigned short>((bytes()[10] << 8) | bytes()[11]);
}

long CPmsIpxAddress::set_uint16(unsigned short value) {
  mutable_bytes()[10] = static_cast<unsigned char>(value >> 8);
  mutable_bytes()[11] = static_cast<unsigned char>(value);
  return PMC_S_OK;
}

long CPmsIpxAddress::write_text(IPmcString* out) {
  if (out == nullptr) return PMC_E_INVALIDARG;
  const unsigned char* b = bytes();
  // Eight digits, a colon, twelve digits, a slash and up to four socket digits need 27 characters
  // with the closing 0. The socket is hexadecimal, unlike the decimal port of a UDP address.
  char text[40];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x/%x", b[0], b[1], b[2], b[3], b[4], b[5],
                b[6], b[7], b[8], b[9], (b[10] << 8) | b[11]);
  return out->assign_text(text);
}

long CPmsIpxAddress::set_text(const char* text) {
  clear();
  if (text == nullptr) return PMC_E_INVALIDARG;
  unsigned char address[12];
  const char* p = text;
  for (int i = 0; i < 10; ++i) {
    uint32_t v = 0;
    // Only one colon is expected, between byte 3 and byte 4. Elsewhere the bytes follow each other
    // without a separator, split by the width of 2 given to read_hex.
    if (i == 4 && *p++ != ':') return PMC_E_INVALIDARG;
    if (!read_hex(p, 2, 255, v)) return PMC_E_INVALIDARG;
    address[i] = static_cast<unsigned char>(v);
  }
  uint32_t socket = 0;
  // Width 0 takes as many hex digits as there are and leaves the bound to max, so ffff is the
  // largest socket accepted.
  if (*p++ != '/' || !read_hex(p, 0, 65535, socket)) return PMC_E_INVALIDARG;
  address[10] = static_cast<unsigned char>(socket >> 8);
  address[11] = static_cast<unsigned char>(socket);
  return store(address, 12);
}

// ---- factories -------------------------------------------------------------------

IPmsValue* pms_create_value(int type, long* result) {
  // The base pointer is needed for initialise below; the caller gets the plain interface. Octet
  // string and opaque share a class, as do the three exceptions, and keep apart by the type number
  // they are given.
  CPmsValueBase* value = nullptr;
  switch (type) {
    case PMS_ASN_INTEGER: value = new (std::nothrow) CPmsInteger; break;
    case PMS_ASN_OCTET_STRING: value = new (std::nothrow) CPmsOctetString(PMS_ASN_OCTET_STRING); break;
    case PMS_ASN_NULL: value = new (std::nothrow) CPmsNull; break;
    case PMS_ASN_OID: value = new (std::nothrow) CPmsOid; break;
    case PMS_ASN_IPADDRESS: value = new (std::nothrow) CPmsIpAddress; break;
    case PMS_ASN_COUNTER: value = new (std::nothrow) CPmsCounter; break;
    case PMS_ASN_GAUGE: value = new (std::nothrow) CPmsGauge; break;
    case PMS_ASN_TIMETICKS: value = new (std::nothrow) CPmsTimeTicks; break;
    case PMS_ASN_OPAQUE: value = new (std::nothrow) CPmsOctetString(PMS_ASN_OPAQUE); break;
    case PMS_ASN_COUNTER64: value = new (std::nothrow) CPmsCounter64; break;
    case PMS_ASN_IPV6ADDRESS: value = new (std::nothrow) CPmsIpv6Address; break;
    case PMS_ASN_UDPADDRESS: value = new (std::nothrow) CPmsUdpAddress; break;
    case PMS_ASN_IPXADDRESS: value = new (std::nothrow) CPmsIpxAddress; break;
    case PMS_ASN_NOSUCHOBJECT:
    case PMS_ASN_NOSUCHINSTANCE:
    case PMS_ASN_ENDOFMIBVIEW: value = new (std::nothrow) CPmsException(type); break;
    // An unknown type returns here, so that the null check below can only mean lack of memory.
    default: pmc_put(result, PMC_E_INVALIDARG); return nullptr;
  }
  if (value == nullptr) {
    pmc_put(result, PMC_E_OUTOFMEMORY);
    return nullptr;
  }
  // Fixed-size byte kinds allocate their zeroed storage here, which can fail. A value must not be
  // handed out before this step, since its accessors index that storage directly.
  long code = value->initialise();
  if (code != PMC_S_OK) {
    value->release();
    pmc_put(result, code);
    return nullptr;
  }
  pmc_put(result, PMC_S_OK);
  return value;
}

IPmsValue* pms_create_value_from_int(int number, int type, long* result) {
  IPmsValue* value = pms_create_value(type, result);
  if (value == nullptr) return nullptr;
  // A kind that takes no int refuses here. The value is then released, and the refusal replaces
  // the success that pms_create_value had already put in result.
  long code = value->set_int(number);
  if (code != PMC_S_OK) {
    value->release();
    pmc_put(result, code);
    return nullptr;
  }
  return value;
}

IPmsValue* pms_create_value_from_uint(unsigned number, int type, long* result) {
  IPmsValue* value = pms_create_value(type, result);
  if (value == nullptr) return nullptr;
  long code = value->set_uint(number);
  // As in the int variant, the caller gets either a value holding the number or null with the
  // reason, not a half-made value.
  if (code != PMC_S_OK) {
    value->release();
    pmc_put(result, code);
    return nullptr;
  }
  return value;
}

IPmsValue* pms_create_value_from_text(const char* text, int type, long* result) {
  if (text == nullptr) {
    pmc_put(result, PMC_E_INVALIDARG);
    return nullptr;
  }
  IPmsValue* value = pms_create_value(type, result);
  if (value == nullptr) return nullptr;
  long code = value->set_text(text);
  // A kind may take a text in set_text and still not be valid afterwards; this turns that case
  // into an invalid argument, so the caller does not receive such a value.
  if (code == PMC_S_OK && !value->is_valid()) code = PMC_E_INVALIDARG;
  if (code != PMC_S_OK) {
    value->release();
    pmc_put(result, code);
    return nullptr;
  }
  return value;
}

IPmsValue* pms_create_oid(const char* text, long* result) {
  if (text == nullptr) {
    pmc_put(result, PMC_E_INVALIDARG);
    return nullptr;
  }
  // Uses the general text path, so a text that leaves the OID invalid gives null here too.
  return pms_create_value_from_text(text, PMS_ASN_OID, result);
}

IPmsValue* pms_create_counter64(unsigned high, unsigned low, long* result) {
  CPmsCounter64* value = new (std::nothrow) CPmsCounter64;
  if (value == nullptr) {
    pmc_put(result, PMC_E_OUTOFMEMORY);
    return nullptr;
  }
  // The two halves form high * 4294967296 + low, so high 1 and low 2 make 4294967298.
  value->set_high32(high);
  value->set_low32(low);
  return value;
}
