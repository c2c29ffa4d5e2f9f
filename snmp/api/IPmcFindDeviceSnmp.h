// IPmcFindDeviceSnmp: the device finder. It sends one GetRequest to a
// broadcast or multicast address (or one given address) and collects every
// answer as a packet whose target's address is the address that answered.
// Its object and init are those of IPmcGetData; only the operations after
// init differ.
#pragma once

#include "IPmcNetworkAddress.h"
#include "IPmsPdu.h"
#include "PmcResult.h"

class IPmcFindDeviceSnmp {
 public:
  virtual void release() = 0;                                                        // 0
  virtual long set_community(const char* community) = 0;                             // 1
  virtual long init(const char* address, IPmcNetworkAddress::EProtocol kind, unsigned short port, int version,
                    const char* user, int security_level, int auth_protocol, int priv_protocol,
                    const char* auth_passphrase, const char* priv_passphrase, const char* context_name,
                    int timeout_ms, int retries, int max_size) = 0;                   // 2
  // Adds OID.0 with a Null value.
  virtual long add_oid_string(const char* oid) = 0;                                  // 3
  // GetRequest to the bound address; on success `replies` receives the list
  // of answer packets (empty when nobody answered), owned by the caller.
  virtual long send_broad_cast(IPmsSnmpPacketList** replies) = 0;                    // 4
  virtual long parse_address(const char* address, int* kind) = 0;                    // 5

 protected:
  ~IPmcFindDeviceSnmp() = default;
};

// A new finder with community "public"; -3 when memory runs out.
IPmcFindDeviceSnmp* pmc_create_find_device_snmp(long* result);
