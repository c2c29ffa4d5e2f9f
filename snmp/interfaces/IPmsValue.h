// IPmsValue: every value of a variable binding, whatever its ASN.1 type, and
// IPmsOid, the second interface of the OBJECT IDENTIFIER kind. Readers never
// switch on the type: the interface converts to integers, texts, bytes and
// table-index sub-identifiers. "err" arguments are optional (null allowed).
#pragma once

#include "IPmcString.h"
#include "PmcResult.h"

// Type codes (the ASN.1 tags as they appear in messages, plus two of the
// framework's own address kinds).
enum : int {
  PMS_ASN_INTEGER = 2,
  PMS_ASN_OCTET_STRING = 4,
  PMS_ASN_NULL = 5,
  PMS_ASN_OID = 6,
  PMS_ASN_IPADDRESS = 64,
  PMS_ASN_COUNTER = 65,
  PMS_ASN_GAUGE = 66,
  PMS_ASN_TIMETICKS = 67,
  PMS_ASN_OPAQUE = 68,
  PMS_ASN_COUNTER64 = 70,
  PMS_ASN_IPV6ADDRESS = 72,
  PMS_ASN_NOSUCHOBJECT = 128,
  PMS_ASN_NOSUCHINSTANCE = 129,
  PMS_ASN_ENDOFMIBVIEW = 130,
  PMS_ASN_UDPADDRESS = 65282,
  PMS_ASN_IPXADDRESS = 65283,
};

// Identities of IPmsValue::get_interface.
constexpr unsigned PMS_VIEW_OWN_BASE = 0xF0000000u;      // + type code: the kind's own view (its class)
constexpr unsigned PMS_VIEW_BYTES = 0xF0000004u;         // byte-string base of the six byte kinds
constexpr unsigned PMS_VIEW_UNSIGNED = 0xF0000042u;      // unsigned base of Counter, Gauge, TimeTicks
constexpr unsigned PMS_VIEW_EXCEPTION = 0xF000FF01u;
constexpr unsigned PMS_VIEW_OID = 6u;                    // IPmsOid (also 0xF0000006)
constexpr unsigned PMS_VIEW_VALUE = 0xFF00u;             // IPmsValue itself
constexpr unsigned PMS_VIEW_VALUE_BASE = 0xF000FF00u;

// Relations answered by IPmsOid::compare and compare_text (byte order of the
// texts, not numeric order of the sub-identifiers).
enum : int {
  PMS_OID_EQUAL = 0,
  PMS_OID_OTHER_BELOW = 1,  // the other OID lies below this one
  PMS_OID_THIS_BELOW = 2,   // this OID lies below the other one
  PMS_OID_BEFORE = 3,       // this sorts before the other
  PMS_OID_AFTER = 4,        // this sorts after the other
};

class IPmsOid;
class IPmsValue;

// Implemented by the message coders: each value kind calls its own slot with
// itself.
class IPmsValueVisitor {
 public:
  virtual long visit_oid(IPmsValue* value) = 0;           // 0: OBJECT IDENTIFIER
  virtual long visit_octets(IPmsValue* value) = 0;        // 1: OCTET STRING, Opaque
  virtual long visit_integer(IPmsValue* value) = 0;       // 2
  virtual long visit_null(IPmsValue* value) = 0;          // 3
  virtual long visit_counter(IPmsValue* value) = 0;       // 4
  virtual long visit_gauge(IPmsValue* value) = 0;         // 5
  virtual long visit_timeticks(IPmsValue* value) = 0;     // 6
  virtual long visit_counter64(IPmsValue* value) = 0;     // 7
  virtual long visit_ip_address(IPmsValue* value) = 0;    // 8
  virtual long visit_ipv6_address(IPmsValue* value) = 0;  // 9
  virtual long visit_udp_address(IPmsValue* value) = 0;   // 10
  virtual long visit_ipx_address(IPmsValue* value) = 0;   // 11
  virtual long visit_exception(IPmsValue* value) = 0;     // 12: noSuchObject, noSuchInstance, endOfMibView

 protected:
  ~IPmsValueVisitor() = default;
};

class IPmsValue {
 public:
  virtual long accept(IPmsValueVisitor* visitor) = 0;                       // 0
  virtual void release() = 0;                                               // 1
  virtual IPmsValue* clone(long* err) = 0;                                  // 2
  virtual long assign(IPmsValue* source) = 0;                               // 3
  virtual void clear() = 0;                                                 // 4
  virtual int type() = 0;                                                   // 5
  virtual bool equals(IPmsValue* other) = 0;                                // 6
  virtual IPmsOid* as_oid() = 0;                                            // 7
  virtual void get_interface(unsigned identity, void** out) = 0;            // 8
  virtual bool is_valid() = 0;                                              // 9
  virtual int to_int(long* err) = 0;                                        // 10
  virtual unsigned to_uint(long* err) = 0;                                  // 11
  virtual IPmcString* to_text_string(long* err) = 0;                        // 12
  virtual long write_text(IPmcString* out) = 0;                             // 13
  virtual const unsigned char* get_bytes(unsigned* length, long* err) = 0;  // 14
  virtual IPmcString* to_byte_string(long* err) = 0;                        // 15
  virtual long write_bytes(IPmcString* out) = 0;                            // 16
  virtual unsigned short to_uint16(long* err) = 0;                          // 17
  virtual unsigned high32(long* err) = 0;                                   // 18
  virtual unsigned low32(long* err) = 0;                                    // 19
  virtual long set_int(int value) = 0;                                      // 20
  virtual long set_uint(unsigned value) = 0;                                // 21
  virtual long set_text(const char* text) = 0;                              // 22
  virtual long set_text_string(IPmcString* text) = 0;                       // 23
  virtual long set_bytes(const unsigned char* bytes, unsigned length) = 0;  // 24
  virtual long set_byte_string(IPmcString* bytes) = 0;                      // 25
  virtual long set_uint16(unsigned short value) = 0;                        // 26
  virtual long set_high32(unsigned value) = 0;                              // 27
  virtual long set_low32(unsigned value) = 0;                               // 28
  virtual unsigned count() = 0;                                             // 29
  virtual long index_length(int implied) = 0;                               // 30: -5 for kinds without index form
  virtual long element(unsigned index, long* err) = 0;                      // 31: -1 on error
  virtual long append_index(IPmsOid* oid, int implied) = 0;                 // 32
  virtual long to_index(IPmsOid* oid, int implied) = 0;                     // 33
  virtual long from_index(IPmsOid* oid, int implied, int count) = 0;        // 34

 protected:
  ~IPmsValue() = default;
};

class IPmsOid {
 public:
  virtual IPmsOid* clone(long* err) = 0;                                           // 0
  virtual int compare_text(const char* text, long* err) = 0;                       // 1
  virtual int compare(IPmsOid* other, long* err) = 0;                              // 2
  virtual long remove_prefix_text(const char* text) = 0;                           // 3
  virtual long remove_prefix(IPmsOid* other) = 0;                                  // 4
  virtual long append_text(const char* text) = 0;                                  // 5
  virtual long append_number(unsigned number) = 0;                                 // 6
  virtual long append_oid(IPmsOid* other) = 0;                                     // 7
  virtual long append_index_text(const char* text, int type, int implied) = 0;     // 8
  virtual long append_index_value(IPmsValue* value, int implied) = 0;              // 9
  virtual IPmsOid* split_prefix(unsigned count, long* err) = 0;                    // 10
  virtual long split_prefix_into(IPmsValue* target, unsigned count) = 0;           // 11
  virtual long pop_number(long* err) = 0;                                          // 12: -1 on error
  virtual IPmcString* split_prefix_text(unsigned count, long* err) = 0;            // 13
  virtual long split_prefix_text_into(IPmcString* out, unsigned count) = 0;        // 14
  virtual IPmsValue* take_index_value(int type, int implied, int count, long* err) = 0;  // 15
  virtual long take_index_into(IPmsValue* value, int implied, int count) = 0;      // 16
  virtual long remove(unsigned first, int count) = 0;                              // 17
  virtual IPmsValue* index_value(int type, int implied, long* err) = 0;            // 18
  virtual long index_into(IPmsValue* value, int implied) = 0;                      // 19
  virtual long assign_index(IPmsValue* value, int implied) = 0;                    // 20

 protected:
  ~IPmsOid() = default;
};

// An OID's two interfaces belong to one object: these convert between them
// (null for null). An IPmsOid is ended through its IPmsValue's release.
IPmsValue* pms_oid_value(IPmsOid* oid);
void pms_release_oid(IPmsOid* oid);

// Factories (null and the code on failure; `result` may be null).
IPmsValue* pms_create_value(int type, long* result);
IPmsValue* pms_create_value_from_int(int value, int type, long* result);
IPmsValue* pms_create_value_from_uint(unsigned value, int type, long* result);
IPmsValue* pms_create_value_from_text(const char* text, int type, long* result);
// A valid dotted OID text (the empty text included); -2 otherwise.
IPmsValue* pms_create_oid(const char* text, long* result);
// The code is written only on failure.
IPmsValue* pms_create_counter64(unsigned high, unsigned low, long* result);
