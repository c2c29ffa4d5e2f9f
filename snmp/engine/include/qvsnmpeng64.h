// "qvsnmpeng64.dll": the 64-bit SNMP engine that the language monitor loads
// from the spooler's driver folder. It serves the request object of the SNMP
// device-communication library (IPmcGetData, IPmcGetData.h) with one
// difference: its init takes the SNMPv3 user settings as one block. The
// monitor binds the two factories by their decorated names and calls the
// request object's operations by their place in the interface.
#pragma once

#include <cstdint>

#include "IPmcNetworkAddress.h"
#include "IPmcPtrList.h"
#include "IPmsPdu.h"

// The SNMPv3 user settings of one request; texts may be null when not needed.
struct PmcUsmBlock64 {
  const char* userName;
  int32_t securityLevel;  // 0 noAuthNoPriv, 1 authNoPriv, 2 authPriv
  int32_t authProtocol;   // 1 HMAC-MD5, 2 HMAC-SHA
  int32_t privProtocol;   // 1 DES, 2 AES
  const char* authPassphrase;
  const char* privPassphrase;
  const char* contextName;
};

class IPmcGetData64 {
 public:
  virtual void release() = 0;                                                        // 0
  virtual long set_community(const char* community) = 0;                             // 1
  // Version 0: SNMPv1 with the community; 2: SNMPv3 with the user block.
  virtual long init(const char* address, IPmcNetworkAddress::EProtocol kind, unsigned short port, int version,
                    const PmcUsmBlock64* user, int timeout_ms, int retries, int max_size) = 0;  // 2
  virtual long add_oid_string(const char* oid, bool instance_zero) = 0;              // 3
  virtual long add_oid_value(const char* oid, const char* instance, int value) = 0;  // 4
  virtual long set_data() = 0;                                                       // 5
  virtual long get_data(IPmcPtrList<IPmsPdu>* list, const char* oid) = 0;           // 6
  // A zeroed buffer of 256 bytes: the text, at most 255 bytes, terminated.
  virtual long get_value_string(char* buffer) = 0;                                   // 7
  virtual long get_values_integer(int* values, int count) = 0;                       // 8
  virtual long get_value_integer(int* value) = 0;                                    // 9
  virtual long parse_address(const char* address, int* kind) = 0;                    // 10

 protected:
  virtual ~IPmcGetData64() = default;                                                // 11
};

// The factories, exported under these names.
#define QVSNMPENG64_CREATE_PDU_LIST "?pms_create_pdu_list@@YAPEAV?$IPmcPtrList@VIPmsPdu@@@@PEAJ@Z"
#define QVSNMPENG64_CREATE_PDU_LIST_PLAIN "pms_create_pdu_list"
#define QVSNMPENG64_CREATE_GET_DATA "?pmc_create_get_data@@YAPEAVIPmcGetData@@PEAJ@Z"
typedef IPmcPtrList<IPmsPdu>* (*PFN_pms_create_pdu_list)(long* result);
typedef IPmcGetData64* (*PFN_pmc_create_get_data)(long* result);
