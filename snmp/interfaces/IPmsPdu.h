// Variable bindings, binding lists, PDUs and packets: the content of an SNMP
// message independent of its encoding. Setters take ownership and release
// what they held; getters lend; take operations hand over and leave empty.
#pragma once

#include "IPmcPtrList.h"
#include "IPmsSnmpTarget.h"
#include "IPmsValue.h"
#include "PmcResult.h"

// PDU type numbers (-1: not set).
enum : int {
  // -1 stands for unset because 0 is a real type, the Get request: test for an unset type against
  // -1, not against zero.
  PMS_PDU_NONE = -1,
  // From here the values equal the context tag numbers of the SNMP PDUs in BER, so the tag byte is
  // 0xA0 plus the type; a Set request, 3, is tagged 0xA3.
  PMS_PDU_GET = 0,
  PMS_PDU_GETNEXT = 1,
  PMS_PDU_RESPONSE = 2,
  PMS_PDU_SET = 3,
  PMS_PDU_TRAP = 4,
  PMS_PDU_GETBULK = 5,
  PMS_PDU_INFORM = 6,
  // The jump from 6 to 8 keeps the tag numbering: 7 is the SNMPv2 trap's tag and has no constant
  // here.
  PMS_PDU_REPORT = 8,
};

// Status a reply gives to the bindings not named by its error index.
constexpr int PMS_VARBIND_OTHER_ERROR = 100;

// One OID with its value, plus a status kept per binding. The trailing numbers are positions in
// the virtual table, so a method inserted in the middle shifts every later one for callers built
// earlier.
class IPmsVarBind {
 public:
  virtual void release() = 0;                                        // 0
  virtual IPmsVarBind* clone(long* err) = 0;                         // 1
  virtual bool equals(IPmsVarBind* other) = 0;                       // 2
  virtual long set(IPmsOid* oid, IPmsValue* value) = 0;              // 3
  virtual long set_pair(IPmsOid* oid, IPmsValue* value) = 0;         // 4
  virtual long detach(IPmsOid** oid, IPmsValue** value) = 0;         // 5
  virtual long set_oid(IPmsOid* oid) = 0;                            // 6
  virtual long set_value(IPmsValue* value) = 0;                      // 7
  // Lent, as is value(): the caller must not release it, nor use it after a setter has replaced
  // it, because setters release what they held.
  virtual IPmsOid* oid() = 0;                                        // 8
  virtual IPmsValue* value() = 0;                                    // 9
  virtual int status() = 0;                                          // 10
  virtual void set_status(int status) = 0;                           // 11
  virtual ~IPmsVarBind() = default;                                  // 12
};

// Operations that add a binding take the OID and the value only on success;
// on a failure the caller keeps them.
class IPmsVarBindList {
 public:
  virtual void release() = 0;                                                  // 0
  virtual IPmsVarBindList* clone(long* err) = 0;                               // 1
  virtual bool equals(IPmsVarBindList* other) = 0;                             // 2
  virtual unsigned count() = 0;                                                // 3
  // After PMC_S_OK the caller must not release the OID or the value; after a failure code it still
  // has to release both.
  virtual long add(IPmsOid* oid, IPmsValue* value) = 0;                        // 4
  virtual long add_binding(IPmsVarBind* binding) = 0;                          // 5
  virtual long add_front(IPmsOid* oid, IPmsValue* value) = 0;                  // 6
  virtual long add_binding_front(IPmsVarBind* binding) = 0;                    // 7
  virtual long remove_at(unsigned index, IPmsVarBind** out) = 0;               // 8
  // Yields the OID and the value as separate objects, without the binding's status; pop_front
  // yields the whole binding.
  virtual long take_first(IPmsOid** oid, IPmsValue** value) = 0;               // 9
  // Unlike IPmcPtrList::pop_front, which releases the element and returns a code, this one returns
  // the binding to the caller, who then has to release it.
  virtual IPmsVarBind* pop_front() = 0;                                        // 10
  virtual IPmsVarBind* at(unsigned index) = 0;                                 // 11
  virtual IPmsVarBindList* copy_range(unsigned start, unsigned count, long* err) = 0;  // 12
  virtual IPmsVarBindList* split_front(unsigned count, long* err) = 0;         // 13
  // Carries a reply's single error pair over to the statuses of the separate bindings.
  // PMS_VARBIND_OTHER_ERROR, 100, lies above SNMP's own error-status codes (0 to 18), so it can't
  // be mistaken for one of them.
  virtual long mark_error(int status, int error_index) = 0;                    // 14
  virtual long set_all_status(int status) = 0;                                 // 15
  virtual ~IPmsVarBindList() = default;                                        // 16
};

// Also the element type of the list that get_data fills. An owning list calls release on its
// elements when it is cleared or destroyed, so a PDU read with the list's get must be cloned or
// erased from the list to outlive it.
class IPmsPdu {
 public:
  virtual void release() = 0;                                        // 0
  virtual void clear() = 0;                                          // 1
  virtual IPmsPdu* clone(long* err) = 0;                             // 2
  virtual long copy_from(IPmsPdu* other) = 0;                        // 3
  virtual long copy_header(IPmsPdu* other) = 0;                      // 4
  virtual bool equals(IPmsPdu* other) = 0;                           // 5
  virtual int type() = 0;                                            // 6
  virtual void set_type(int type) = 0;                               // 7
  virtual IPmsVarBindList* bindings() = 0;                           // 8
  // The PDU owns the list afterwards. To move bindings between PDUs, pass the result of
  // take_bindings; passing what another PDU's bindings() lends would give one list two owners.
  virtual void set_bindings(IPmsVarBindList* list) = 0;              // 9
  virtual IPmsVarBindList* take_bindings() = 0;                      // 10
  virtual long add(IPmsOid* oid, IPmsValue* value) = 0;              // 11
  virtual long add_binding(IPmsVarBind* binding) = 0;                // 12
  virtual long add_front(IPmsOid* oid, IPmsValue* value) = 0;        // 13
  virtual long add_binding_front(IPmsVarBind* binding) = 0;          // 14
  virtual long take_first(IPmsOid** oid, IPmsValue** value) = 0;     // 15
  virtual IPmsVarBind* pop_front() = 0;                              // 16
  virtual int request_id() = 0;                                      // 17
  virtual int error_status() = 0;                                    // 18
  // SNMP counts the error index from 1, and 0 names no binding: with three bindings, 2 means the
  // second failed. In a GetBulk request the wire positions of error status and error index hold
  // non-repeaters and max-repetitions, which have no accessors of their own here.
  virtual int error_index() = 0;                                     // 19
  virtual void set_request_id(int id) = 0;                           // 20
  virtual void set_error_status(int status) = 0;                     // 21
  virtual void set_error_index(int index) = 0;                       // 22
  // Time stamp and enterprise are fields of the SNMPv1 trap PDU only; later SNMP versions carry
  // the uptime and the trap's identity as ordinary variable bindings.
  virtual IPmsValue* time_stamp() = 0;                               // 23
  virtual IPmsOid* enterprise() = 0;                                 // 24
  virtual IPmsValue* take_time_stamp() = 0;                          // 25
  virtual IPmsOid* take_enterprise() = 0;                            // 26
  virtual long set_time_stamp(IPmsValue* ticks) = 0;                 // 27
  virtual long set_enterprise(IPmsValue* oid) = 0;                   // 28
  virtual ~IPmsPdu() = default;                                      // 29
};

// Joins a PDU with the target it goes to or came from. The packet owns both, so a holder who needs
// either one after releasing the packet uses take_target or take_pdu, not the lending getters.
class IPmsSnmpPacket {
 public:
  virtual void release() = 0;                                        // 0
  virtual IPmsSnmpPacket* clone(long* err) = 0;                      // 1
  virtual bool equals(IPmsSnmpPacket* other) = 0;                    // 2
  virtual void set_target(IPmsSnmpTarget* target) = 0;               // 3
  virtual void set_pdu(IPmsPdu* pdu) = 0;                            // 4
  virtual IPmsSnmpTarget* take_target() = 0;                         // 5
  virtual IPmsPdu* take_pdu() = 0;                                   // 6
  virtual IPmsSnmpTarget* target() = 0;                              // 7
  virtual IPmsPdu* pdu() = 0;                                        // 8
  virtual ~IPmsSnmpPacket() = default;                               // 9
};

using IPmsSnmpPacketList = IPmcPtrList<IPmsSnmpPacket>;

#if defined(__GNUC__)
// Keeps the symbol visible when the library is built with hidden visibility by default; with other
// compilers the macro is empty and exporting needs another means, such as an export table.
#define PMC_EXPORTED __attribute__((visibility("default")))
#else
#define PMC_EXPORTED
#endif

// Factories (null and the code on failure; `result` may be null).
IPmsPdu* pms_create_pdu(long* result);                        // type -1, error status -1
IPmsVarBind* pms_create_var_bind(long* result);
IPmsVarBindList* pms_create_var_bind_list(long* result);
IPmsSnmpPacket* pms_create_snmp_packet(long* result);
// The engine's CreatePduList forwards here and is exported under a decorated name that spells out
// this function's name, return type and long* parameter. A change to any of them must be matched
// in QVSNMPENG64_CREATE_PDU_LIST and PFN_pms_create_pdu_list.
PMC_EXPORTED IPmcPtrList<IPmsPdu>* pms_create_pdu_list(long* result);  // exported by the library
// A holder ends a list with destroy(): IPmcPtrList has no release, and its protected destructor
// rules out delete.
IPmsSnmpPacketList* pms_create_snmp_packet_list(long* result);
class IPmcNetworkAddress;
IPmcPtrList<IPmcNetworkAddress>* pmc_create_network_address_list(long* result);
