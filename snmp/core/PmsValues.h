// The value classes behind IPmsValue and IPmsOid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CPmcText.h"
#include "IPmsValue.h"

// Every kind derives from this; what a kind does not offer answers -5.
class CPmsValueBase : public IPmsValue {
 public:
  // A member-wise copy of a byte kind would leave two objects holding the same data_ pointer, so
  // copying is barred here for every kind. A duplicate is made with clone(), or with assign() on
  // an object that already exists.
  CPmsValueBase(const CPmsValueBase&) = delete;
  CPmsValueBase& operator=(const CPmsValueBase&) = delete;

  // There is no reference count: the first release() ends the object. It must therefore have been
  // created with new, be released once, and not be touched afterwards, also not through a pointer
  // that get_bytes() or as_oid() gave out.
  void release() override { delete this; }
  IPmsValue* clone(long* err) override;
  // CPmsOid is the kind that overrides this and returns itself, so a caller can test for an OID
  // and obtain its OID interface in one step.
  IPmsOid* as_oid() override { return nullptr; }
  void get_interface(unsigned identity, void** out) override;
  // The other kinds cannot hold a malformed value in this sense; CPmsOid overrides it because its
  // text is stored unchecked.
  bool is_valid() override { return true; }
  // Signed and unsigned reads are separate. CPmsInteger overrides to_int() but not to_uint(), and
  // the gauge family does the reverse, so a caller has to look at type() before choosing the
  // getter.
  int to_int(long* err) override;
  unsigned to_uint(long* err) override;
  IPmcString* to_text_string(long* err) override;
  long write_text(IPmcString* out) override;
  const unsigned char* get_bytes(unsigned* length, long* err) override;
  IPmcString* to_byte_string(long* err) override;
  long write_bytes(IPmcString* out) override;
  unsigned short to_uint16(long* err) override;
  unsigned high32(long* err) override;
  unsigned low32(long* err) override;
  long set_int(int value) override;
  long set_uint(unsigned value) override;
  long set_text(const char* text) override;
  long set_text_string(IPmcString* text) override;
  long set_bytes(const unsigned char* bytes, unsigned length) override;
  long set_byte_string(IPmcString* bytes) override;
  long set_uint16(unsigned short value) override;
  long set_high32(unsigned value) override;
  long set_low32(unsigned value) override;
  // The unit depends on the kind: the numbers answer 1, the byte kinds their length in bytes and
  // an OID its number of components. Null and exception values keep this 0.
  unsigned count() override { return 0; }
  long index_length(int implied) override;
  long element(unsigned index, long* err) override;
  long append_index(IPmsOid* oid, int implied) override;
  long to_index(IPmsOid* oid, int implied) override;
  long from_index(IPmsOid* oid, int implied, int count) override;

  // After construction: fixed-size kinds allocate their zeroed bytes.
  virtual long initialise() { return PMC_S_OK; }

 protected:
  CPmsValueBase() = default;
  // Virtual, because release() runs "delete this" with the static type CPmsValueBase and must
  // still reach the destructors of the derived kinds. Protected, so that outside code cannot
  // delete through a base pointer and goes through release().
  virtual ~CPmsValueBase() = default;
  // Views a kind answers besides the common ones.
  virtual void* own_view(unsigned identity);
};

// ---- numbers ---------------------------------------------------------------

class CPmsInteger final : public CPmsValueBase {
 public:
  // Double dispatch: the virtual call finds the kind, and the static type of "this" hands the
  // visitor the matching visit method. The visitor's own code is passed back unchanged, so
  // PMC_E_INVALIDARG can come from a null visitor or from the visitor itself.
  long accept(IPmsValueVisitor* visitor) override { return visitor != nullptr ? visitor->visit_integer(this) : PMC_E_INVALIDARG; }
  long assign(IPmsValue* source) override;
  void clear() override { value_ = 0; }
  int type() override { return PMS_ASN_INTEGER; }
  bool equals(IPmsValue* other) override;
  int to_int(long* err) override;
  long write_text(IPmcString* out) override;
  long set_int(int value) override { value_ = value; return PMC_S_OK; }
  long set_text(const char* text) override;
  unsigned count() override { return 1; }
  // One integer always fills one sub-identifier, so the implied argument has no influence on the
  // length.
  long index_length(int) override { return 1; }
  long append_index(IPmsOid* oid, int implied) override;
  long to_index(IPmsOid* oid, int implied) override;
  long from_index(IPmsOid* oid, int implied, int count) override;

 protected:
  void* own_view(unsigned identity) override;

 private:
  int value_ = 0;
};

// Gauge32, and the base of Counter32 and TimeTicks.
class CPmsGauge : public CPmsValueBase {
 public:
  // The type given here is all that separates the members of this family, and no method declared
  // in this header replaces it later. The subclasses pass their own code and reuse the rest.
  explicit CPmsGauge(int type = PMS_ASN_GAUGE) : type_(type) {}
  long accept(IPmsValueVisitor* visitor) override;
  long assign(IPmsValue* source) override;
  // Resets the number only; type_ stays, so a cleared counter is still a counter.
  void clear() override { value_ = 0; }
  int type() override { return type_; }
  bool equals(IPmsValue* other) override;
  unsigned to_uint(long* err) override;
  long write_text(IPmcString* out) override;
  long set_uint(unsigned value) override { value_ = value; return PMC_S_OK; }
  long set_text(const char* text) override;
  unsigned count() override { return 1; }
  long index_length(int) override { return 1; }
  long append_index(IPmsOid* oid, int implied) override;
  long to_index(IPmsOid* oid, int implied) override;
  long from_index(IPmsOid* oid, int implied, int count) override;

 protected:
  void* own_view(unsigned identity) override;

 private:
  int type_;
  unsigned value_ = 0;
};

// Overrides nothing, so storage, text, index and visitor handling are those of CPmsGauge. A change
// made there for gauges also changes counters and time ticks unless it looks at type_.
class CPmsCounter final : public CPmsGauge {
 public:
  CPmsCounter() : CPmsGauge(PMS_ASN_COUNTER) {}
};

// Holds a plain unsigned number like the gauge; only the type code passed to the base differs.
class CPmsTimeTicks final : public CPmsGauge {
 public:
  CPmsTimeTicks() : CPmsGauge(PMS_ASN_TIMETICKS) {}
};

// The value is high_ * 2^32 + low_, kept in two 32-bit halves: high_ 1 with low_ 0 is 4294967296.
// None of the index methods is overridden, so the answers of CPmsValueBase apply and a Counter64
// cannot serve as a table index, although count() is 1.
class CPmsCounter64 final : public CPmsValueBase {
 public:
  long accept(IPmsValueVisitor* visitor) override { return visitor != nullptr ? visitor->visit_counter64(this) : PMC_E_INVALIDARG; }
  long assign(IPmsValue* source) override;
  void clear() override { high_ = low_ = 0; }
  int type() override { return PMS_ASN_COUNTER64; }
  bool equals(IPmsValue* other) override;
  unsigned to_uint(long* err) override;
  long write_text(IPmcString* out) override;
  unsigned high32(long* err) override;
  unsigned low32(long* err) override;
  // The upper half has to be zeroed too. If it were left at 1 from an earlier value, set_uint(5)
  // would produce 4294967301 instead of 5.
  long set_uint(unsigned value) override { high_ = 0; low_ = value; return PMC_S_OK; }
  long set_text(const char* text) override;
  // Replaces one half and leaves the other as it was. A full 64-bit value takes both set_high32()
  // and set_low32(), in either order; between the two calls the object holds a mixture of old and
  // new.
  long set_high32(unsigned value) override { high_ = value; return PMC_S_OK; }
  long set_low32(unsigned value) override { low_ = value; return PMC_S_OK; }
  unsigned count() override { return 1; }

 protected:
  void* own_view(unsigned identity) override;

 private:
  unsigned high_ = 0;
  unsigned low_ = 0;
};

// Carries no data: the type code is the whole value. That is why clear() has nothing to do and two
// nulls are equal by type alone.
class CPmsNull final : public CPmsValueBase {
 public:
  long accept(IPmsValueVisitor* visitor) override { return visitor != nullptr ? visitor->visit_null(this) : PMC_E_INVALIDARG; }
  long assign(IPmsValue* source) override;
  void clear() override {}
  int type() override { return PMS_ASN_NULL; }
  bool equals(IPmsValue* other) override { return other != nullptr && other->type() == PMS_ASN_NULL; }

 protected:
  void* own_view(unsigned identity) override;
};

// The type code chosen at construction is the entire value, so two exceptions are equal exactly
// when their codes match, and none of the setters is overridden.
class CPmsException final : public CPmsValueBase {
 public:
  explicit CPmsException(int type) : type_(type) {}
  long accept(IPmsValueVisitor* visitor) override { return visitor != nullptr ? visitor->visit_exception(this) : PMC_E_INVALIDARG; }
  long assign(IPmsValue* source) override;
  // Nothing to reset: the code belongs to the object's identity and survives a clear().
  void clear() override {}
  int type() override { return type_; }
  bool equals(IPmsValue* other) override { return other != nullptr && other->type() == type_; }

 protected:
  void* own_view(unsigned identity) override;

 private:
  int type_;
};

// ---- byte kinds ------------------------------------------------------------

class CPmsByteStringBase : public CPmsValueBase {
 public:
  ~CPmsByteStringBase() override;
  long assign(IPmsValue* source) override;
  void clear() override;
  int type() override { return type_; }
  bool equals(IPmsValue* other) override;
  const unsigned char* get_bytes(unsigned* length, long* err) override;
  long write_bytes(IPmcString* out) override;
  long set_bytes(const unsigned char* bytes, unsigned length) override;
  // Counts bytes, including any zero bytes inside the value.
  unsigned count() override { return length_; }
  long index_length(int implied) override;
  long element(unsigned index, long* err) override;
  long append_index(IPmsOid* oid, int implied) override;
  long to_index(IPmsOid* oid, int implied) override;
  long from_index(IPmsOid* oid, int implied, int count) override;
  // Allocation can fail and a constructor has no return code, so it happens here. Whoever creates
  // a byte kind has to call this after the constructor and check the result; until then a
  // fixed-size kind still has a null data_ and length_ 0.
  long initialise() override;

  // Points into the object's own storage. Pair it with length() rather than looking for a
  // terminator, since the bytes may contain zeros, and fetch it again after any call that changes
  // the value.
  const unsigned char* bytes() const { return data_; }
  unsigned length() const { return length_; }

 protected:
  // The three numbers describe a kind completely: 0, 0 is a string of any length, 4, 0 an IP
  // address, 6, 1 a UDP address and 12, 5 an IPX address. It stores them without allocating
  // anything; that is left to initialise().
  CPmsByteStringBase(int type, unsigned fixed_size, unsigned prefix) : type_(type), fixed_(fixed_size), prefix_(prefix) {}
  void* own_view(unsigned identity) override;
  long store(const unsigned char* bytes, unsigned length);
  // Lets a subclass change bytes in place. It cannot alter the length, so writes have to stay
  // below length(), and the pointer is null before storage exists.
  unsigned char* mutable_bytes() { return data_; }

 private:
  int type_;
  unsigned fixed_;   // 0: variable size
  unsigned prefix_;  // 0: none; else the sub-identifier before the index form
  // Raw pointer belonging to this object, which is why a destructor is declared and copying is
  // barred. Null directly after construction.
  unsigned char* data_ = nullptr;
  unsigned length_ = 0;
  unsigned capacity_ = 0;
};

// The type is a parameter so that other tags with free byte content can share this class; only the
// text conversion is added to the base.
class CPmsOctetString final : public CPmsByteStringBase {
 public:
  explicit CPmsOctetString(int type = PMS_ASN_OCTET_STRING) : CPmsByteStringBase(type, 0, 0) {}
  long accept(IPmsValueVisitor* visitor) override { return visitor != nullptr ? visitor->visit_octets(this) : PMC_E_INVALIDARG; }
  long write_text(IPmcString* out) override;
  long set_text(const char* text) override;
};

// Fixed at 4 bytes, which is exactly what one unsigned can hold, hence to_uint() and set_uint().
class CPmsIpAddress final : public CPmsByteStringBase {
 public:
  CPmsIpAddress() : CPmsByteStringBase(PMS_ASN_IPADDRESS, 4, 0) {}
  long accept(IPmsValueVisitor* visitor) override { return visitor != nullptr ? visitor->visit_ip_address(this) : PMC_E_INVALIDARG; }
  unsigned to_uint(long* err) override;
  long write_text(IPmcString* out) override;
  long set_uint(unsigned value) override;
  long set_text(const char* text) override;
};

// Its 16 bytes fit no integer getter of the interface, so to_uint() and its relatives keep the
// base's answer; access is by bytes or text.
class CPmsIpv6Address final : public CPmsByteStringBase {
 public:
  CPmsIpv6Address() : CPmsByteStringBase(PMS_ASN_IPV6ADDRESS, 16, 0) {}
  long accept(IPmsValueVisitor* visitor) override { return visitor != nullptr ? visitor->visit_ipv6_address(this) : PMC_E_INVALIDARG; }
  long write_text(IPmcString* out) override;
  long set_text(const char* text) override;
};

// The 6 bytes are reached in two parts, one of 32 bits through to_uint() and set_uint() and one of
// 16 bits through to_uint16() and set_uint16(). The prefix of 1 goes in front of the bytes in
// index form.
class CPmsUdpAddress final : public CPmsByteStringBase {
 public:
  CPmsUdpAddress() : CPmsByteStringBase(PMS_ASN_UDPADDRESS, 6, 1) {}
  long accept(IPmsValueVisitor* visitor) override { return visitor != nullptr ? visitor->visit_udp_address(this) : PMC_E_INVALIDARG; }
  unsigned to_uint(long* err) override;
  unsigned short to_uint16(long* err) override;
  long write_text(IPmcString* out) override;
  long set_uint(unsigned value) override;
  long set_uint16(unsigned short value) override;
  long set_text(const char* text) override;
};

// Of the 12 bytes only a 16-bit part has number accessors; the remaining ones are reached as bytes
// or text. The index form starts with a 5.
class CPmsIpxAddress final : public CPmsByteStringBase {
 public:
  CPmsIpxAddress() : CPmsByteStringBase(PMS_ASN_IPXADDRESS, 12, 5) {}
  long accept(IPmsValueVisitor* visitor) override { return visitor != nullptr ? visitor->visit_ipx_address(this) : PMC_E_INVALIDARG; }
  unsigned short to_uint16(long* err) override;
  long write_text(IPmcString* out) override;
  long set_uint16(unsigned short value) override;
  long set_text(const char* text) override;
};

// ---- object identifier -------------------------------------------------------

// IPmsOid's clone has the signature of IPmsValue's: this gives it its own name.
class CPmsOidOperations : public IPmsOid {
 public:
  // The two clone() functions differ only in their return types, which one override in CPmsOid
  // could not satisfy together. Forwarding here leaves CPmsOid to implement clone_oid(), while
  // CPmsValueBase::clone() serves the IPmsValue side. A clone() call on a CPmsOid itself is
  // ambiguous, so call it through one of the interfaces.
  IPmsOid* clone(long* err) final { return clone_oid(err); }

 protected:
  virtual IPmsOid* clone_oid(long* err) = 0;
  // Protected, because an OID is not deleted through this base; its life ends in
  // CPmsValueBase::release().
  ~CPmsOidOperations() = default;
};

// One object with two interfaces, whose base parts can lie at different addresses. Change between
// them with as_oid() or a proper C++ conversion, never by reinterpreting the pointer. The state is
// the dotted text alone; sub-identifiers are parsed out of it by subids() and put back by
// set_subids().
class CPmsOid final : public CPmsValueBase, public CPmsOidOperations {
 public:
  // IPmsValue
  long accept(IPmsValueVisitor* visitor) override { return visitor != nullptr ? visitor->visit_oid(this) : PMC_E_INVALIDARG; }
  long assign(IPmsValue* source) override;
  void clear() override { text_.clear(); }
  int type() override { return PMS_ASN_OID; }
  bool equals(IPmsValue* other) override;
  IPmsOid* as_oid() override { return this; }
  bool is_valid() override;
  unsigned to_uint(long* err) override;
  long write_text(IPmcString* out) override;
  const unsigned char* get_bytes(unsigned* length, long* err) override;
  long write_bytes(IPmcString* out) override;
  long set_uint(unsigned value) override;
  // Accepts any text and reports success: "1..3" is stored as it stands. Malformed content shows
  // up later, when is_valid() or subids() looks at it, so success here does not mean the OID can
  // be encoded.
  long set_text(const char* text) override { text_.assign(text); return PMC_S_OK; }
  long set_bytes(const unsigned char* bytes, unsigned length) override;
  unsigned count() override;
  long index_length(int implied) override;
  long element(unsigned index, long* err) override;
  long append_index(IPmsOid* oid, int implied) override;
  long to_index(IPmsOid* oid, int implied) override;
  long from_index(IPmsOid* oid, int implied, int count) override;

  // IPmsOid
  IPmsOid* clone_oid(long* err) override;
  int compare_text(const char* text, long* err) override;
  int compare(IPmsOid* other, long* err) override;
  long remove_prefix_text(const char* text) override;
  long remove_prefix(IPmsOid* other) override;
  long append_text(const char* text) override;
  long append_number(unsigned number) override;
  long append_oid(IPmsOid* other) override;
  long append_index_text(const char* text, int type, int implied) override;
  long append_index_value(IPmsValue* value, int implied) override;
  IPmsOid* split_prefix(unsigned count, long* err) override;
  long split_prefix_into(IPmsValue* target, unsigned count) override;
  long pop_number(long* err) override;
  IPmcString* split_prefix_text(unsigned count, long* err) override;
  long split_prefix_text_into(IPmcString* out, unsigned count) override;
  IPmsValue* take_index_value(int type, int implied, int count, long* err) override;
  long take_index_into(IPmsValue* value, int implied, int count) override;
  long remove(unsigned first, int count) override;
  IPmsValue* index_value(int type, int implied, long* err) override;
  long index_into(IPmsValue* value, int implied) override;
  long assign_index(IPmsValue* value, int implied) override;

  // A reference to the live member: it follows later changes of the OID and ends with the object,
  // so copy the text before altering or releasing the OID.
  const CPmcText& text() const { return text_; }
  // The sub-identifiers; false when a component is not a 32-bit number.
  bool subids(std::vector<uint32_t>& out) const;
  // Replaces the OID by these sub-identifiers.
  void set_subids(const uint32_t* ids, size_t n);

 protected:
  void* own_view(unsigned identity) override;

 private:
  // Byte offset where component `index` starts (text length when index is
  // the count), for a text with `components` components.
  int offset_of(unsigned index) const;
  // Cuts the first `count` components off into `prefix` (text form).
  void cut_prefix(unsigned count, CPmcText& prefix);

  // The only state, not necessarily well formed. In "1.3.6" the components start at offsets 0, 2
  // and 4, and offset_of(3) is the text length 5, which makes a cut after the last component
  // possible.
  CPmcText text_;
};

// The OID object behind an IPmsOid of this library (null for others).
CPmsOid* pms_oid_object(IPmsOid* oid);
// Sub-identifiers of any IPmsOid (false when it is not a well-formed OID).
bool pms_oid_subids(IPmsOid* oid, std::vector<uint32_t>& out);
// Number of dot-separated components of a text (0 for an empty text).
unsigned pms_oid_text_count(const char* text);
// Relation of text a to text b (codes PMS_OID_*).
int pms_oid_relation(const char* a, const char* b);
