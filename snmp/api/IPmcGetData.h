// IPmcGetData: the library's one-shot request object. A caller makes it with
// pmc_create_get_data, binds it to one device with init, adds one or more
// OIDs, runs one exchange (a GET read as text or integers, a SET of INTEGER
// values, or a walk of a subtree into a list of reply PDUs) and releases it.
// Programs in other files call it only through these slots, so their order
// and arguments are fixed.
#pragma once

#include "IPmcNetworkAddress.h"
#include "IPmcPtrList.h"
#include "IPmsPdu.h"
#include "PmcResult.h"

// The largest text get_value_string writes, its terminating 0 included.
constexpr unsigned PMC_GET_DATA_TEXT_SIZE = 256;
// The longest community the request keeps.
constexpr unsigned PMC_COMMUNITY_MAX = 255;
// Largest message sizes that init applies when 0 (or more) is asked.
constexpr int PMC_MAX_SIZE_UDP = 1400;
constexpr int PMC_MAX_SIZE_OTHER = 546;

class IPmcGetData {
 public:
  virtual void release() = 0;                                                        // 0
  // Copies the community for a later init; -2 for null or more than 255 characters.
  virtual long set_community(const char* community) = 0;                             // 1
  // Version 0 or 1: a community target (SNMPv1 on the wire); 2: an SNMPv3
  // target with the user values (null texts allowed when not needed).
  // A maximum size of 0 selects the transport's default.
  virtual long init(const char* address, IPmcNetworkAddress::EProtocol kind, unsigned short port, int version,
                    const char* user, int security_level, int auth_protocol, int priv_protocol,
                    const char* auth_passphrase, const char* priv_passphrase, const char* context_name,
                    int timeout_ms, int retries, int max_size) = 0;                   // 2
  // Adds the OID (with ".0" appended when instance_zero) with a Null value.
  virtual long add_oid_string(const char* oid, bool instance_zero) = 0;              // 3
  // Adds OID.instance with an INTEGER value (for set_data).
  virtual long add_oid_value(const char* oid, const char* instance, int value) = 0;  // 4
  // SET of the bindings; -7 when the agent answers with any error status.
  virtual long set_data() = 0;                                                       // 5
  // Walks the subtree below `oid` with GetNext requests; one clone of each
  // reply PDU in the subtree is appended to `list`. The walk ends when the
  // reply leaves the subtree or the agent reports the end of its view (0), or
  // on an error, an agent error status or an OID that does not increase (-7).
  virtual long get_data(IPmcPtrList<IPmsPdu>* list, const char* oid) = 0;           // 6
  // GET; the first reply value as text into `buffer`, which must hold
  // PMC_GET_DATA_TEXT_SIZE bytes (a longer text is cut; the text is always
  // terminated).
  virtual long get_value_string(char* buffer) = 0;                                   // 7
  // GET; the first `count` reply values as integers (-7 when fewer arrive).
  virtual long get_values_integer(int* values, int count) = 0;                       // 8
  // GET; the first reply value as integer.
  virtual long get_value_integer(int* value) = 0;                                    // 9
  // The address service's classification of an address text.
  virtual long parse_address(const char* address, int* kind) = 0;                    // 10

 protected:
  virtual ~IPmcGetData() = default;                                                  // 11
};

// A new request object with community "public"; -3 when memory runs out.
PMC_EXPORTED IPmcGetData* pmc_create_get_data(long* result);
