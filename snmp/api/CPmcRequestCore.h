// What the request object and the device finder share: the community, the
// version code, the device address, the target built by init and the PDU that
// collects the bindings and, after an exchange, holds the reply.
#pragma once

#include "CPmsSnmpTarget.h"
#include "IPmcNetworkAddress.h"
#include "IPmsPdu.h"
#include "IPmsValue.h"

class CPmcRequestCore {
 public:
  CPmcRequestCore();
  ~CPmcRequestCore();
  CPmcRequestCore(const CPmcRequestCore&) = delete;
  CPmcRequestCore& operator=(const CPmcRequestCore&) = delete;

  long set_community(const char* community);
  long init(const char* address, IPmcNetworkAddress::EProtocol kind, unsigned short port, int version,
            const char* user, int security_level, int auth_protocol, int priv_protocol,
            const char* auth_passphrase, const char* priv_passphrase, const char* context_name, int timeout_ms,
            int retries, int max_size);
  // Adds OID[.instance] with `value` (a Null value when null; taken on success).
  long add_binding(const char* oid, const char* instance, IPmsValue* value);
  long parse_address(const char* address, int* kind);

  bool initialised() const { return pdu_ != nullptr; }
  IPmsPdu* pdu() const { return pdu_; }
  // The target of the exchanges: the SNMPv3 one for version code 2.
  IPmsSnmpTarget* target() const;

 private:
  void drop_state();

  char community_[256];
  int version_ = -1;
  IPmcNetworkAddress* address_ = nullptr;
  CPmsCommunityTarget* community_target_ = nullptr;
  CPmsUsmTarget* usm_target_ = nullptr;
  IPmsPdu* pdu_ = nullptr;
};

// The operations the request object and the device finder hand to their
// core unchanged; `Interface` declares them (in its own slot order).
template <class Interface>
class CPmcRequestForwarder : public Interface {
 public:
  long set_community(const char* community) override { return core_.set_community(community); }
  long init(const char* address, IPmcNetworkAddress::EProtocol kind, unsigned short port, int version,
            const char* user, int security_level, int auth_protocol, int priv_protocol,
            const char* auth_passphrase, const char* priv_passphrase, const char* context_name, int timeout_ms,
            int retries, int max_size) override {
    return core_.init(address, kind, port, version, user, security_level, auth_protocol, priv_protocol,
                      auth_passphrase, priv_passphrase, context_name, timeout_ms, retries, max_size);
  }
  long parse_address(const char* address, int* kind) override { return core_.parse_address(address, kind); }

 protected:
  CPmcRequestForwarder() = default;
  ~CPmcRequestForwarder() = default;

  CPmcRequestCore core_;
};

// Numeric order of two dotted OID texts: <0, 0 or >0. Texts that do not
// parse sort before every OID.
int pmc_compare_oid_numeric(const char* a, unsigned a_length, const char* b, unsigned b_length);
