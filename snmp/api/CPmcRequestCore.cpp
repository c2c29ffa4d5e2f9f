/*
 * Holds the state behind one SNMP exchange: a community text, an address, one target and a PDU.
 * init builds these in order, add_binding then fills the PDU, and target() and pdu() hand the
 * pieces to whoever runs the exchange. The PDU is created last, so its presence marks a completed
 * init, and a failed init releases whatever it had built. The community is copied into the target
 * during init, so set_community has to come first. A separate function orders dotted OID texts by
 * number.
 */
#include "CPmcRequestCore.h"

#include <cstring>

#include "IPmcGetData.h"
#include "PSWText.h"
#include "PmcAddressService.h"

CPmcRequestCore::CPmcRequestCore() {
  std::memset(community_, 0, sizeof community_);
  std::strcpy(community_, "public");
}

CPmcRequestCore::~CPmcRequestCore() {
  drop_state();
  psw_wipe(community_, sizeof community_);
}

void CPmcRequestCore::drop_state() {
  // The address is released after the targets that were handed it. Clearing the pointers lets this
  // run again, from a later init or the destructor, without a second release.
  if (pdu_ != nullptr) pdu_->release();
  if (usm_target_ != nullptr) usm_target_->release();
  if (community_target_ != nullptr) community_target_->release();
  if (address_ != nullptr) address_->release();
  pdu_ = nullptr;
  usm_target_ = nullptr;
  community_target_ = nullptr;
  address_ = nullptr;
}

long CPmcRequestCore::set_community(const char* community) {
  // A community that does not fit is refused rather than cut: a cut
  // community is another community.
  if (!psw_fits(community, sizeof community_)) return PMC_E_INVALIDARG;
  std::memset(community_, 0, sizeof community_);
  psw_copy_text(community_, community, sizeof community_);
  return PMC_S_OK;
}

long CPmcRequestCore::init(const char* address, IPmcNetworkAddress::EProtocol kind, unsigned short port,
                           int version, const char* user, int security_level, int auth_protocol,
                           int priv_protocol, const char* auth_passphrase, const char* priv_passphrase,
                           const char* context_name, int timeout_ms, int retries, int max_size) {
  drop_state();  // a second init starts over
  long result = PMC_S_OK;
  address_ = pmc_create_network_address(&result);
  // A null object that comes with a success code is still reported as a failure, here as out of
  // memory.
  if (address_ == nullptr) return result != PMC_S_OK ? result : PMC_E_OUTOFMEMORY;
  result = address_->set(address, kind, port);
  if (result != PMC_S_OK) {
    drop_state();
    return result;
  }

  // The kind is read back from the address object, so the size limit follows what it stored and
  // not the caller's argument.
  IPmcNetworkAddress::EProtocol stored = address_->kind();
  bool udp = stored == IPmcNetworkAddress::PROTOCOL_UDP_IPV4 || stored == IPmcNetworkAddress::PROTOCOL_UDP_IPV6;
  int limit = udp ? PMC_MAX_SIZE_UDP : PMC_MAX_SIZE_OTHER;
  // Zero, negative and too large sizes all become the limit: over UDP 0 and 2000 both give 1400,
  // while 484 is kept.
  if (max_size <= 0 || max_size > limit) max_size = limit;

  version_ = version;
  IPmsSnmpTarget* target = nullptr;
  if (version == PMS_VERSION_3) {
    usm_target_ = pms_create_usm_target(&result);
    if (usm_target_ == nullptr) {
      drop_state();
      return result != PMC_S_OK ? result : PMC_E_OUTOFMEMORY;
    }
    target = usm_target_->target();
    target->set_timeout(timeout_ms);
    target->set_retries(retries);
    target->set_version(PMS_VERSION_3);
    result = target->set_address(address_);
    if (result != PMC_S_OK) {
      drop_state();
      return result;
    }
    // A user name the target refuses (over 32 characters) leaves it empty;
    // the agent then refuses the request.
    usm_target_->set_user(user);
    usm_target_->set_security_level(security_level);
    usm_target_->set_auth_protocol(auth_protocol);
    usm_target_->set_priv_protocol(priv_protocol);
    usm_target_->set_auth_passphrase(auth_passphrase);
    usm_target_->set_priv_passphrase(priv_passphrase);
    usm_target_->set_context_name(context_name);
  } else {
    community_target_ = pms_create_community_target_object(&result);
    if (community_target_ == nullptr) {
      drop_state();
      return result != PMC_S_OK ? result : PMC_E_OUTOFMEMORY;
    }
    target = community_target_->target();
    target->set_timeout(timeout_ms);
    target->set_retries(retries);
    target->set_version(PMS_VERSION_1);  // SNMPv1 on the wire for codes 0 and 1
    // Uses the text held at this moment, "public" unless set_community replaced it.
    result = community_target_->set_community(community_);
    if (result == PMC_S_OK) result = target->set_address(address_);
    if (result != PMC_S_OK) {
      drop_state();
      return result;
    }
  }
  target->set_max_size(max_size);

  pdu_ = pms_create_pdu(&result);
  if (pdu_ == nullptr) {
    drop_state();
    return result != PMC_S_OK ? result : PMC_E_OUTOFMEMORY;
  }
  return PMC_S_OK;
}

// Null before init and after a failed one, as drop_state clears both targets.
IPmsSnmpTarget* CPmcRequestCore::target() const {
  if (version_ == PMS_VERSION_3) return usm_target_ != nullptr ? usm_target_->target() : nullptr;
  return community_target_ != nullptr ? community_target_->target() : nullptr;
}

long CPmcRequestCore::add_binding(const char* oid, const char* instance, IPmsValue* value) {
  if (pdu_ == nullptr) return PMC_E_INVALIDARG;  // nothing before init
  long result = PMC_S_OK;
  IPmsValue* name = pms_create_oid(oid, &result);
  if (name == nullptr) return result != PMC_S_OK ? result : PMC_E_INVALIDARG;
  IPmsOid* name_oid = name->as_oid();
  // A null or empty instance leaves the OID as given; otherwise "0" turns 1.3.6 into 1.3.6.0.
  if (instance != nullptr && instance[0] != '\0') {
    result = name_oid->append_text(instance);
    if (result == PMC_S_OK && !name->is_valid()) result = PMC_E_INVALIDARG;
    if (result != PMC_S_OK) {
      name->release();
      return result;
    }
  }
  // Remembers who made the value, because on failure only a Null created here may be released; a
  // value passed in stays the caller's.
  bool own_null = value == nullptr;
  if (own_null) {
    value = pms_create_value(PMS_ASN_NULL, &result);
    if (value == nullptr) {
      name->release();
      return result != PMC_S_OK ? result : PMC_E_OUTOFMEMORY;
    }
  }
  // On success the PDU owns both name and value, so neither is released here.
  result = pdu_->add(name_oid, value);
  if (result != PMC_S_OK) {
    name->release();
    if (own_null) value->release();
  }
  return result;
}

long CPmcRequestCore::parse_address(const char* address, int* kind) {
  if (address == nullptr || kind == nullptr) return PMC_E_INVALIDARG;
  IPmcNetworkAddress::EProtocol found = IPmcNetworkAddress::PROTOCOL_NONE;
  long result = pmc_address_classify(address, &found);
  *kind = found;
  return result;
}

int pmc_compare_oid_numeric(const char* a, unsigned a_length, const char* b, unsigned b_length) {
  // Walks both texts component by component; a component compares by its
  // numeric value (length first, as neither has leading zeros in a valid
  // OID, then digits).
  unsigned i = 0, j = 0;
  while (i < a_length && j < b_length) {
    // Skips leading zeros but keeps a final digit, so "007" compares as 7 and "0" stays "0".
    unsigned si = i, sj = j;
    while (si < a_length && a[si] == '0' && si + 1 < a_length && a[si + 1] >= '0' && a[si + 1] <= '9') ++si;
    while (sj < b_length && b[sj] == '0' && sj + 1 < b_length && b[sj + 1] >= '0' && b[sj + 1] <= '9') ++sj;
    unsigned ei = si, ej = sj;
    while (ei < a_length && a[ei] >= '0' && a[ei] <= '9') ++ei;
    while (ej < b_length && b[ej] >= '0' && b[ej] <= '9') ++ej;
    // Without leading zeros the longer number is the larger: in 1.10 against 1.9 the lengths 2 and
    // 1 decide, where a plain text comparison would put 1.10 first.
    unsigned la = ei - si, lb = ej - sj;
    if (la != lb) return la < lb ? -1 : 1;
    int c = std::memcmp(a + si, b + sj, la);
    if (c != 0) return c < 0 ? -1 : 1;
    // Steps over the separator, or stays at the end of the text after the last component.
    i = ei < a_length ? ei + 1 : ei;
    j = ej < b_length ? ej + 1 : ej;
  }
  // Every shared component was equal, so the text with components left sorts later: 1.3 comes
  // before 1.3.6.
  if (i < a_length) return 1;
  if (j < b_length) return -1;
  return 0;
}
