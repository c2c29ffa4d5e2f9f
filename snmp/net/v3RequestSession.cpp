/*
 * Sends SNMPv3 requests through Net-SNMP and copies the answers back into the caller's own PDU and
 * target. A request object visits the target first, which opens the library session, and then
 * turns the PDU and its bindings into a Net-SNMP PDU; a response object visits target and PDU in
 * the same order to fill them from the answer. A broadcast first sends an empty probe, collects
 * one target per answering engine in a callback, and then runs the ordinary send for each engine
 * on clones. Library errors pass through one mapping, whose groups also decide whether a broadcast
 * goes on after a failed engine.
 */
#include "v3RequestSession.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/keytools.h>
#include <net-snmp/library/snmp_client.h>
#include <net-snmp/library/transform_oids.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "CPmcAutoPtr.h"
#include "CPmsSnmpTarget.h"
#include "IPmcNetworkAddress.h"
#include "IPmcPtrArray.h"
#include "PmcLog.h"
#include "PmcNetSnmp.h"

namespace {

using FoundTargets = CPmcPtrArray<CPmsUsmTarget>;

constexpr size_t kUserMax = 32;
// generate_Ku is told it may write this many bytes, so the value must not exceed the key arrays in
// netsnmp_session that make_key is given.
constexpr size_t kKeyBuffer = 32;
constexpr size_t kOidMax = 128;

PmcLogHandle& snmp_log_channel() { return pmc_log_snmp(); }

// Writes "[name] enter." now and "[name] exit." when it goes.
class TraceScope {
 public:
  // Only the pointer is kept for the exit message, so the name must outlive the scope; the callers
  // pass string literals.
  explicit TraceScope(const char* name) : name_(name) { snmp_log_channel().write(PMC_LOG_TRACE, "[%s] enter.", name_); }
  ~TraceScope() { snmp_log_channel().write(PMC_LOG_TRACE, "[%s] exit.", name_); }

 private:
  const char* name_;
};

void pms_log_snmp_error(netsnmp_session* session, const char* name) {
  int system_errno = 0;
  int library_errno = 0;
  char* text = nullptr;
  // snmp_error allocates the text it hands back, which is why it is freed at the end. Without a
  // session the text stays null, and freeing null does nothing.
  if (session != nullptr) snmp_error(session, &system_errno, &library_errno, &text);
  if (system_errno != 0 && library_errno != 0 && text != nullptr && *text != '\0')
    snmp_log_channel().write(PMC_LOG_ERROR, "%s(): ErrNo = %d, SnmpErrNo = %d, %s", name, system_errno, library_errno,
                             text);
  else
    snmp_log_channel().write(PMC_LOG_ERROR, "%s(): unknown", name);
  std::free(text);
}

// Only a status other than success and time-out needs the detailed error. It is taken from the
// session, or from the library's global snmp_errno when there is no session.
long map_status(int status, netsnmp_session* session) {
  switch (status) {
    case STAT_SUCCESS: return PMC_S_OK;
    case STAT_TIMEOUT: return PMS_E_TIMEOUT;
    default: return pms_map_netsnmp_error(session != nullptr ? session->s_snmp_errno : snmp_errno);
  }
}

// The numeric text and port of the datagram that carried `pdu`.
bool source_of(netsnmp_pdu* pdu, std::string* text, unsigned short* port) {
  // The length is checked twice: here for a generic sockaddr, so that the family can be read, and
  // below for the full structure of that family. On Linux a 16-byte buffer marked AF_INET6 passes
  // here but is refused later, since sockaddr_in6 takes 28 bytes.
  if (pdu == nullptr || pdu->transport_data == nullptr ||
      pdu->transport_data_length < static_cast<int>(sizeof(sockaddr)))
    return false;
  const auto* address = static_cast<const sockaddr*>(pdu->transport_data);
  char buffer[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET && pdu->transport_data_length >= static_cast<int>(sizeof(sockaddr_in))) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    if (inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof buffer) == nullptr) return false;
    *port = ntohs(in->sin_port);
  } else if (address->sa_family == AF_INET6 && pdu->transport_data_length >= static_cast<int>(sizeof(sockaddr_in6))) {
    // With a zone, the text gets its number as a suffix: fe80::1 received on scope 2 becomes
    // "fe80::1%2". Without one the bare address is used.
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (inet_ntop(AF_INET6, &in6->sin6_addr, buffer, sizeof buffer) == nullptr) return false;
    *port = ntohs(in6->sin6_port);
    // A link-local sender is reached again only through its zone, and the
    // community search names it so: the same printer is one address text.
    if (in6->sin6_scope_id != 0) {
      *text = std::string(buffer) + "%" + std::to_string(in6->sin6_scope_id);
      return true;
    }
  } else {
    return false;
  }
  *text = buffer;
  return true;
}

// The caller owns the address returned. Null means that the PDU carries no usable IPv4 or IPv6
// source, or that no address could be made from it.
IPmcNetworkAddress* address_of(netsnmp_pdu* pdu) {
  std::string text;
  unsigned short port = 0;
  if (!source_of(pdu, &text, &port)) return nullptr;
  return pmc_create_network_address_from_text(text.c_str(), port, nullptr);
}

// The view starts as null, so a null target gives a null view, and the caller has to test for it
// before use.
IPmsUsmTarget* usm_view(IPmsSnmpTarget* target) {
  void* view = nullptr;
  if (target != nullptr) target->get_interface(PMS_TARGET_VIEW_USM_OPS, &view);
  return static_cast<IPmsUsmTarget*>(view);
}

// ---- building Net-SNMP objects from framework objects ------------------------------------

class CPmsNetSnmpRequest final : public IPmsSnmpTargetVisitor, public IPmsValueVisitor {
 public:
  // A probe differs in three ways: it may have an empty user, its session does no engine discovery
  // of its own, and the contents of the PDU given to build are ignored.
  explicit CPmsNetSnmpRequest(bool probe) : probe_(probe) {}
  CPmsNetSnmpRequest(const CPmsNetSnmpRequest&) = delete;
  CPmsNetSnmpRequest& operator=(const CPmsNetSnmpRequest&) = delete;
  // A PDU still held here was never sent, for example because a binding failed halfway, and is
  // freed before the session is closed.
  ~CPmsNetSnmpRequest() {
    if (pdu_ != nullptr) snmp_free_pdu(pdu_);
    if (session_ != nullptr) snmp_close(session_);
  }

  // The target (session opened), then the PDU (Net-SNMP PDU built).
  long build(IPmsPdu* pdu, IPmsSnmpTarget* target) {
    if (pdu == nullptr || target == nullptr) return PMC_E_INVALIDARG;
    // accept calls back into visit_usm or visit_community according to the kind of target. A
    // refused target ends the build before a PDU has been created.
    long code = target->accept(this);
    if (code != PMC_S_OK) return code;
    return visit_pdu(pdu);
  }
  netsnmp_session* session() { return session_; }
  // The library owns the PDU once it is sent.
  netsnmp_pdu* take_pdu() {
    // Clearing the member keeps the destructor from freeing a PDU that the send has already taken.
    netsnmp_pdu* pdu = pdu_;
    pdu_ = nullptr;
    return pdu;
  }

  long visit_community(CPmsCommunityTarget*) override { return PMC_E_NOTSUPPORTED; }
  long visit_usm(CPmsUsmTarget* target) override;

  // The letters are the type codes of snmp_add_var, which parses the value's text accordingly.
  // Case matters: 'c' is a 32-bit counter and 'C' a 64-bit one.
  long visit_oid(IPmsValue* value) override { return add_text(value, 'o'); }
  long visit_octets(IPmsValue* value) override;
  long visit_integer(IPmsValue* value) override { return add_text(value, 'i'); }
  long visit_null(IPmsValue*) override;
  long visit_counter(IPmsValue* value) override { return add_text(value, 'c'); }
  long visit_gauge(IPmsValue* value) override { return add_text(value, 'u'); }
  long visit_timeticks(IPmsValue* value) override { return add_text(value, 't'); }
  long visit_counter64(IPmsValue* value) override { return add_text(value, 'C'); }
  long visit_ip_address(IPmsValue* value) override { return add_text(value, 'a'); }
  long visit_ipv6_address(IPmsValue*) override { return PMC_E_NOTSUPPORTED; }
  long visit_udp_address(IPmsValue*) override { return PMC_E_NOTSUPPORTED; }
  long visit_ipx_address(IPmsValue*) override { return PMC_E_NOTSUPPORTED; }
  // noSuchObject, noSuchInstance and endOfMibView appear only in answers, so a request carrying
  // one is refused.
  long visit_exception(IPmsValue*) override { return PMC_E_NOTSUPPORTED; }

 private:
  long visit_pdu(IPmsPdu* pdu);
  long visit_binding(IPmsVarBind* binding);
  long add_text(IPmsValue* value, char type);
  long make_key(netsnmp_session* session, const char* passphrase, oid* hash, size_t hash_length, u_char* key,
                size_t* key_length);

  bool probe_;
  netsnmp_session* session_ = nullptr;
  netsnmp_pdu* pdu_ = nullptr;
  // Holds the name of the binding being built. visit_binding fills it before it calls accept on
  // the value, and the value visitors read it, so they depend on that order.
  oid name_[kOidMax] = {};
  size_t name_length_ = 0;
};

long CPmsNetSnmpRequest::make_key(netsnmp_session* session, const char* passphrase, oid* hash, size_t hash_length,
                                  u_char* key, size_t* key_length) {
  if (passphrase == nullptr) return PMC_S_OK;  // no pass phrase: no key
  // An empty pass phrase also counts as no key and succeeds. A non-empty one goes to generate_Ku,
  // which refuses fewer than eight characters.
  if (*passphrase == '\0') {
    *key_length = 0;
    return PMC_S_OK;
  }
  *key_length = kKeyBuffer;
  // key_length goes in as the room in the buffer and comes out as the size of the digest, 16 bytes
  // for MD5 and 20 for SHA. The key is not yet tied to an engine; the library localises it once it
  // knows the engine id.
  int rc = generate_Ku(hash, static_cast<u_int>(hash_length), reinterpret_cast<const u_char*>(passphrase),
                       std::strlen(passphrase), key, key_length);
  if (rc != SNMPERR_SUCCESS) {
    *key_length = 0;
    pms_log_snmp_error(session, "generate_Ku");
    return pms_map_netsnmp_error(rc);
  }
  return PMC_S_OK;
}

long CPmsNetSnmpRequest::visit_usm(CPmsUsmTarget* usm) {
  IPmsSnmpTarget* target = usm->target();
  if (target->version() != PMS_VERSION_3) return PMC_E_INVALIDARG;
  IPmcNetworkAddress* address = target->address();
  if (address == nullptr || address->text_data() == nullptr) return PMC_E_INVALIDARG;

  netsnmp_session s;
  // This fills the record with the library's defaults, so it has to come before the fields are
  // set; whatever is not set below keeps its default.
  snmp_sess_init(&s);
  s.version = SNMP_VERSION_3;
  // Net-SNMP counts the time-out set next in microseconds, hence the factor of 1000: a target's
  // 2000 becomes 2000000.
  s.retries = target->retries();
  // A target without a time-out takes the library's default.
  if (target->timeout() >= 0) s.timeout = static_cast<long>(target->timeout()) * 1000L;

  const char* user = usm->user() != nullptr ? usm->user() : "";
  size_t user_length = std::strlen(user);
  // Only the discovery probe may go without a user name, since it asks for the engine id before a
  // user matters.
  if (user_length > kUserMax || (user_length == 0 && !probe_)) return PMC_E_INVALIDARG;

  switch (usm->security_level()) {
    case PMS_USM_NOAUTH_NOPRIV: s.securityLevel = SNMP_SEC_LEVEL_NOAUTH; break;
    case PMS_USM_AUTH_NOPRIV: s.securityLevel = SNMP_SEC_LEVEL_AUTHNOPRIV; break;
    case PMS_USM_AUTH_PRIV: s.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV; break;
    default: return PMC_E_INVALIDARG;
  }
  // At the no-authentication level the target's protocols and pass phrases are not looked at, so
  // leftover or unknown settings there do no harm.
  if (s.securityLevel != SNMP_SEC_LEVEL_NOAUTH) {
    if (usm->auth_protocol() == PMS_USM_AUTH_MD5) {
      s.securityAuthProto = usmHMACMD5AuthProtocol;
      s.securityAuthProtoLen = OID_LENGTH(usmHMACMD5AuthProtocol);
    } else if (usm->auth_protocol() == PMS_USM_AUTH_SHA) {
      s.securityAuthProto = usmHMACSHA1AuthProtocol;
      s.securityAuthProtoLen = OID_LENGTH(usmHMACSHA1AuthProtocol);
    } else {
      return PMC_E_INVALIDARG;
    }
    long code = make_key(&s, usm->auth_passphrase(), s.securityAuthProto, s.securityAuthProtoLen, s.securityAuthKey,
                         &s.securityAuthKeyLen);
    if (code != PMC_S_OK) return code;
  }
  // Privacy is set up only after authentication, because the key below is derived with the
  // authentication hash already stored in s.
  if (s.securityLevel == SNMP_SEC_LEVEL_AUTHPRIV) {
    if (usm->priv_protocol() == PMS_USM_PRIV_DES) {
      s.securityPrivProto = usmDESPrivProtocol;
      s.securityPrivProtoLen = OID_LENGTH(usmDESPrivProtocol);
    } else if (usm->priv_protocol() == PMS_USM_PRIV_AES) {
      s.securityPrivProto = usmAESPrivProtocol;
      s.securityPrivProtoLen = OID_LENGTH(usmAESPrivProtocol);
    } else {
      return PMC_E_INVALIDARG;
    }
    // The privacy key comes from the privacy pass phrase with the
    // authentication protocol's hash.
    long code = make_key(&s, usm->priv_passphrase(), s.securityAuthProto, s.securityAuthProtoLen, s.securityPrivKey,
                         &s.securityPrivKeyLen);
    if (code != PMC_S_OK) return code;
  }

  // Copies for the session record; snmp_open keeps its own.
  std::string security_name(user, user_length);
  // The record points into local strings from here on, so security_name, context, peer and engine
  // must stay alive and unchanged until snmp_open returns.
  s.securityName = security_name.data();
  s.securityNameLen = user_length;
  std::string context(usm->context_name() != nullptr ? usm->context_name() : "");
  if (!context.empty()) {
    s.contextName = context.data();
    s.contextNameLen = context.size();
  }
  std::string peer = pms_v3_peer_name(address);
  if (peer.empty()) return PMC_E_INVALIDARG;
  s.peername = peer.data();
  std::string engine;
  IPmcString* engine_id = usm->engine_id();
  // A known engine id spares the library its discovery exchange. Without one, snmp_open probes the
  // agent itself unless SNMP_FLAGS_DONT_PROBE is set.
  if (engine_id != nullptr && engine_id->length() != 0) {
    engine.assign(reinterpret_cast<const char*>(engine_id->data()), engine_id->length());
    s.securityEngineID = reinterpret_cast<u_char*>(engine.data());
    s.securityEngineIDLen = engine.size();
  }
  // The engine discovery sends its own probe to every engine that answers.
  if (probe_) s.flags |= SNMP_FLAGS_DONT_PROBE;

  session_ = snmp_open(&s);
  // The opened session holds its own keys by now, so the copies on the stack are wiped whether or
  // not the open succeeded.
  std::memset(s.securityAuthKey, 0, sizeof s.securityAuthKey);
  std::memset(s.securityPrivKey, 0, sizeof s.securityPrivKey);
  if (session_ == nullptr) {
    // No session exists to ask after a failed open, so the error is read from the local record.
    pms_log_snmp_error(&s, "snmp_open");
    return PMC_E_INVALIDARG;
  }
  return PMC_S_OK;
}

long CPmsNetSnmpRequest::visit_pdu(IPmsPdu* pdu) {
  if (probe_) {
    // A GET without bindings, user or engine id, as an engine asks to be discovered.
    pdu_ = snmp_pdu_create(SNMP_MSG_GET);
    if (pdu_ != nullptr) {
      pdu_->version = SNMP_VERSION_3;
      // An empty but allocated name, because snmp_free_pdu will free it. If only this allocation
      // fails, the PDU stays in pdu_ and goes with the destructor.
      pdu_->securityName = static_cast<char*>(std::calloc(1, 1));
      pdu_->securityNameLen = 0;
      pdu_->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
      pdu_->securityModel = SNMP_SEC_MODEL_USM;
    }
    if (pdu_ == nullptr || pdu_->securityName == nullptr) {
      pms_log_snmp_error(session_, "snmpv3_build_probe_pdu");
      return PMC_E_OUTOFMEMORY;
    }
    return PMC_S_OK;
  }
  int command;
  switch (pdu->type()) {
    case PMS_PDU_GET: command = SNMP_MSG_GET; break;
    case PMS_PDU_GETNEXT: command = SNMP_MSG_GETNEXT; break;
    case PMS_PDU_SET: command = SNMP_MSG_SET; break;
    case PMS_PDU_TRAP: command = SNMP_MSG_TRAP2; break;
    default: return PMC_E_INVALIDARG;  // no SNMPv3 request of this type
  }
  pdu_ = snmp_pdu_create(command);
  if (pdu_ == nullptr) {
    pms_log_snmp_error(session_, "snmp_pdu_create");
    return PMC_E_OUTOFMEMORY;
  }
  IPmsVarBindList* list = pdu->bindings();
  // A PDU without a list is sent without bindings and is not an error.
  unsigned count = list != nullptr ? list->count() : 0;
  for (unsigned i = 0; i < count; ++i) {
    IPmsVarBind* binding = list->at(i);
    if (binding == nullptr) return PMC_E_INVALIDARG;
    long code = visit_binding(binding);
    // The half-built PDU stays in pdu_, where the destructor frees it.
    if (code != PMC_S_OK) return code;
  }
  return PMC_S_OK;
}

long CPmsNetSnmpRequest::visit_binding(IPmsVarBind* binding) {
  IPmsOid* name = binding->oid();
  if (name == nullptr) return PMC_E_INVALIDARG;
  long code = PMC_S_OK;
  CPmcAutoPtr<IPmcString> text(pms_oid_value(name)->to_text_string(&code));
  if (!text || code != PMC_S_OK) return code != PMC_S_OK ? code : PMC_E_OUTOFMEMORY;
  // snmp_parse_oid reads this as the room available and overwrites it with the count found. It
  // must be reset for each binding: after 1.3.6.1.2.1.1.1.0 it holds 9, and a longer name would no
  // longer fit.
  name_length_ = kOidMax;
  if (snmp_parse_oid(text->c_str(), name_, &name_length_) == nullptr) {
    pms_log_snmp_error(session_, "snmp_parse_oid");
    return PMC_E_INVALIDARG;
  }
  IPmsValue* value = binding->value();
  // A binding without a value goes out as NULL, which is what GET and GETNEXT carry.
  if (value == nullptr) return visit_null(nullptr);
  return value->accept(this);
}

long CPmsNetSnmpRequest::visit_null(IPmsValue*) {
  if (snmp_add_null_var(pdu_, name_, name_length_) == nullptr) {
    pms_log_snmp_error(session_, "snmp_add_var");
    return PMC_E_OUTOFMEMORY;
  }
  return PMC_S_OK;
}

// Octet strings go as their bytes, so that a 0 byte inside them stays.
long CPmsNetSnmpRequest::visit_octets(IPmsValue* value) {
  unsigned length = 0;
  long code = PMC_S_OK;
  const unsigned char* bytes = value->get_bytes(&length, &code);
  if (code != PMC_S_OK) return code;
  u_char type = value->type() == PMS_ASN_OPAQUE ? ASN_OPAQUE : ASN_OCTET_STR;
  static const unsigned char kEmpty = 0;
  // A value without a buffer still gets a valid pointer to pass on; with a length of 0 nothing is
  // read from it.
  if (snmp_pdu_add_variable(pdu_, name_, name_length_, type, bytes != nullptr ? bytes : &kEmpty, length) == nullptr) {
    pms_log_snmp_error(session_, "snmp_add_var");
    return PMC_E_OUTOFMEMORY;
  }
  return PMC_S_OK;
}

// The value goes through text and is parsed again by snmp_add_var, so to_text_string must give the
// form the library accepts for that letter, such as "-5" for 'i'. A text it cannot parse comes
// back as an error code, which is logged and mapped.
long CPmsNetSnmpRequest::add_text(IPmsValue* value, char type) {
  long code = PMC_S_OK;
  CPmcAutoPtr<IPmcString> text(value->to_text_string(&code));
  if (!text) return code != PMC_S_OK ? code : PMC_E_OUTOFMEMORY;
  int rc = snmp_add_var(pdu_, name_, name_length_, type, code == PMC_S_OK ? text->c_str() : "");
  if (rc != SNMPERR_SUCCESS) {
    pms_log_snmp_error(session_, "snmp_add_var");
    return pms_map_netsnmp_error(rc);
  }
  return PMC_S_OK;
}

// ---- copying a Net-SNMP response into framework objects -----------------------------------

class CPmsNetSnmpResponse final : public IPmsSnmpTargetVisitor, public IPmsValueVisitor {
 public:
  CPmsNetSnmpResponse() = default;
  CPmsNetSnmpResponse(const CPmsNetSnmpResponse&) = delete;
  CPmsNetSnmpResponse& operator=(const CPmsNetSnmpResponse&) = delete;
  ~CPmsNetSnmpResponse() {
    if (response_ != nullptr) snmp_free_pdu(response_);
  }

  void set_response(netsnmp_pdu* response) {
    // The object owns one PDU at a time, so an earlier one is freed before it is replaced. Passing
    // null simply empties it.
    if (response_ != nullptr) snmp_free_pdu(response_);
    response_ = response;
  }
  netsnmp_pdu* take_response() {
    netsnmp_pdu* response = response_;
    response_ = nullptr;
    return response;
  }

  // Target first, then the PDU.
  long read(IPmsPdu* pdu, IPmsSnmpTarget* target) {
    // visit_usm checks the version and the security level, so an answer refused there leaves the
    // caller's PDU as it was.
    long code = target->accept(this);
    if (code != PMC_S_OK) return code;
    return visit_pdu(pdu);
  }

  long visit_community(CPmsCommunityTarget*) override { return PMC_E_NOTSUPPORTED; }
  long visit_usm(CPmsUsmTarget* target) override;

  long visit_oid(IPmsValue* value) override;
  long visit_octets(IPmsValue* value) override { return value->set_bytes(variable_->val.string, bytes_length()); }
  // Net-SNMP keeps the integer in a long, while SNMP integers have 32 bits, so narrowing to int
  // loses nothing from a valid answer.
  long visit_integer(IPmsValue* value) override { return value->set_int(static_cast<int>(*variable_->val.integer)); }
  long visit_null(IPmsValue*) override { return PMC_S_OK; }
  long visit_counter(IPmsValue* value) override { return set_unsigned(value); }
  long visit_gauge(IPmsValue* value) override { return set_unsigned(value); }
  long visit_timeticks(IPmsValue* value) override { return set_unsigned(value); }
  long visit_counter64(IPmsValue* value) override;
  long visit_ip_address(IPmsValue* value) override { return value->set_bytes(variable_->val.string, bytes_length()); }
  long visit_ipv6_address(IPmsValue* value) override { return value->set_bytes(variable_->val.string, bytes_length()); }
  long visit_udp_address(IPmsValue*) override { return PMC_E_NOTSUPPORTED; }
  long visit_ipx_address(IPmsValue*) override { return PMC_E_NOTSUPPORTED; }
  // The exception is expressed by the value's type alone, which visit_binding has already matched,
  // so there is nothing left to copy.
  long visit_exception(IPmsValue*) override { return PMC_S_OK; }

 private:
  long visit_pdu(IPmsPdu* pdu);
  long visit_bindings(IPmsVarBindList* list);
  long visit_binding(IPmsVarBind* binding);
  unsigned bytes_length() const { return static_cast<unsigned>(variable_->val_len); }
  long set_unsigned(IPmsValue* value) {
    // On platforms with a 64-bit long only the low 32 bits are kept: 4000000000 stays as it is,
    // while 4294967301 would become 5.
    return value->set_uint(static_cast<unsigned>(static_cast<unsigned long>(*variable_->val.integer) & 0xffffffffu));
  }

  netsnmp_pdu* response_ = nullptr;
  // The variable being copied. visit_bindings moves it along the answer, and the value visitors
  // read from it, so they may run only inside that loop.
  netsnmp_variable_list* variable_ = nullptr;
  // Position of variable_ in the list. After the loop it equals the number of variables and tells
  // how many bindings to keep.
  unsigned index_ = 0;
};

// Several wire types share one framework type, so the original cannot always be told afterwards.
// The -1 for an unknown type makes visit_binding fail the answer.
int framework_type(u_char type) {
  switch (type) {
    case ASN_INTEGER: return PMS_ASN_INTEGER;
    case ASN_OCTET_STR:
    case ASN_PRIV_IMPLIED_OCTET_STR: return PMS_ASN_OCTET_STRING;
    case ASN_NULL: return PMS_ASN_NULL;
    case ASN_OBJECT_ID: return PMS_ASN_OID;
    case ASN_IPADDRESS: return PMS_ASN_IPADDRESS;
    case ASN_COUNTER: return PMS_ASN_COUNTER;
    case ASN_GAUGE:
    case ASN_UINTEGER: return PMS_ASN_GAUGE;
    case ASN_TIMETICKS: return PMS_ASN_TIMETICKS;
    case ASN_OPAQUE: return PMS_ASN_OPAQUE;
    case ASN_COUNTER64: return PMS_ASN_COUNTER64;
    case SNMP_NOSUCHOBJECT: return PMS_ASN_NOSUCHOBJECT;
    case SNMP_NOSUCHINSTANCE: return PMS_ASN_NOSUCHINSTANCE;
    case SNMP_ENDOFMIBVIEW: return PMS_ASN_ENDOFMIBVIEW;
    default: return -1;
  }
}

// An unknown command gives PMS_PDU_NONE and does not fail the read. A REPORT keeps its own type,
// so the caller can tell it from a normal response.
int framework_command(int command) {
  switch (command) {
    case SNMP_MSG_GET: return PMS_PDU_GET;
    case SNMP_MSG_GETNEXT: return PMS_PDU_GETNEXT;
    case SNMP_MSG_RESPONSE: return PMS_PDU_RESPONSE;
    case SNMP_MSG_SET: return PMS_PDU_SET;
    case SNMP_MSG_GETBULK: return PMS_PDU_GETBULK;
    case SNMP_MSG_INFORM: return PMS_PDU_INFORM;
    case SNMP_MSG_TRAP2: return PMS_PDU_TRAP;
    case SNMP_MSG_REPORT: return PMS_PDU_REPORT;
    default: return PMS_PDU_NONE;
  }
}

long CPmsNetSnmpResponse::visit_usm(CPmsUsmTarget* usm) {
  IPmsSnmpTarget* target = usm->target();
  if (response_->version != SNMP_VERSION_3) return PMC_E_INVALIDARG;
  target->set_version(PMS_VERSION_3);
  // The name comes with a length and need not end in a 0 byte, so it is copied by length; a
  // missing name becomes an empty user.
  std::string user(response_->securityName != nullptr ? response_->securityName : "",
                   response_->securityName != nullptr ? response_->securityNameLen : 0);
  usm->set_user(user.c_str());
  switch (response_->securityLevel) {
    case SNMP_SEC_LEVEL_NOAUTH: usm->set_security_level(PMS_USM_NOAUTH_NOPRIV); break;
    case SNMP_SEC_LEVEL_AUTHNOPRIV: usm->set_security_level(PMS_USM_AUTH_NOPRIV); break;
    case SNMP_SEC_LEVEL_AUTHPRIV: usm->set_security_level(PMS_USM_AUTH_PRIV); break;
    default: return PMC_E_INVALIDARG;
  }
  std::string context(response_->contextName != nullptr ? response_->contextName : "",
                      response_->contextName != nullptr ? response_->contextNameLen : 0);
  usm->set_context_name(context.c_str());
  // The target takes the address the answer really came from. An answer without a usable source
  // leaves the old address in place.
  if (IPmcNetworkAddress* answered = address_of(response_)) {
    target->set_address(answered);
    answered->release();
  }
  // Storing the engine id lets a later request to the same target go out without a discovery
  // exchange, since visit_usm passes it to the library.
  return usm->set_engine_id(response_->securityEngineID, static_cast<unsigned>(response_->securityEngineIDLen));
}

long CPmsNetSnmpResponse::visit_pdu(IPmsPdu* pdu) {
  IPmsVarBindList* list = pdu->bindings();
  long code = PMC_S_OK;
  if (list == nullptr) {
    if ((list = pms_create_var_bind_list(&code)) == nullptr) return code != PMC_S_OK ? code : PMC_E_OUTOFMEMORY;
    pdu->set_bindings(list);
  }
  // An answer whose bindings cannot all be read is no answer.
  long bindings = visit_bindings(list);
  // The header is copied even if a binding failed; that failure is kept and returned at the end,
  // unless the error status turns out to be unset.
  pdu->set_type(framework_command(response_->command));
  pdu->set_request_id(static_cast<int>(response_->reqid));
  long status = response_->errstat;
  if (status == -1) return PMS_E_BADRESPONSE;
  // 0 to 18 are the statuses SNMP defines and pass unchanged; another value, such as 42, becomes
  // PMS_VARBIND_OTHER_ERROR.
  int error_status = status >= 0 && status <= 18 ? static_cast<int>(status) : PMS_VARBIND_OTHER_ERROR;
  pdu->set_error_status(error_status);
  pdu->set_error_index(static_cast<int>(response_->errindex));
  if (error_status != 0)
    list->mark_error(error_status, static_cast<int>(response_->errindex));
  else
    list->set_all_status(0);
  return bindings;
}

// Variables are matched to the caller's bindings by position, so existing bindings are reused.
// With 9 bindings and 7 variables the last two are removed; with 1 binding and 2 variables one is
// added.
long CPmsNetSnmpResponse::visit_bindings(IPmsVarBindList* list) {
  index_ = 0;
  for (variable_ = response_->variables; variable_ != nullptr; variable_ = variable_->next_variable, ++index_) {
    IPmsVarBind* binding = list->at(index_);
    long code = PMC_S_OK;
    if (binding == nullptr) {
      if ((binding = pms_create_var_bind(&code)) == nullptr) return code != PMC_S_OK ? code : PMC_E_OUTOFMEMORY;
      if ((code = list->add_binding(binding)) != PMC_S_OK) {
        // The list did not take the new binding, so it is still owned here and has to be released.
        binding->release();
        return code;
      }
    }
    code = visit_binding(binding);
    if (code != PMC_S_OK) return code;
  }
  while (list->count() > index_) {
    IPmsVarBind* surplus = nullptr;
    // Removing from the end keeps the positions of the others. The loop stops if a removal fails,
    // since the count would then never fall.
    if (list->remove_at(list->count() - 1, &surplus) != PMC_S_OK) break;
    if (surplus != nullptr) surplus->release();
  }
  return PMC_S_OK;
}

long CPmsNetSnmpResponse::visit_binding(IPmsVarBind* binding) {
  long code = PMC_S_OK;
  IPmsOid* name = binding->oid();
  if (name == nullptr) {
    IPmsValue* made = pms_create_oid("", &code);
    if (made == nullptr) return code != PMC_S_OK ? code : PMC_E_OUTOFMEMORY;
    if ((code = binding->set_oid(made->as_oid())) != PMC_S_OK) {
      made->release();
      return code;
    }
    // The name is read again from the binding so that the code below fills the object the binding
    // now holds.
    name = binding->oid();
  }
  // A reused binding still has the name that was asked for. For GETNEXT the answer names another
  // object, so the old numbers must go before the new ones are appended.
  pms_oid_value(name)->clear();
  for (size_t i = 0; i < variable_->name_length; ++i)
    if ((code = name->append_number(static_cast<unsigned>(variable_->name[i]))) != PMC_S_OK) return code;
  int type = framework_type(variable_->type);
  // A type the framework has no value for: the answer cannot be represented.
  if (type < 0) return PMS_E_DECODE;
  IPmsValue* value = binding->value();
  // The value is replaced only if its type differs: a GET is usually sent with NULL, so an integer
  // answer gets a new value here. A value of the right type is kept and cleared below.
  if (value == nullptr || value->type() != type) {
    if ((value = pms_create_value(type, &code)) == nullptr) return code != PMC_S_OK ? code : PMC_E_OUTOFMEMORY;
    if ((code = binding->set_value(value)) != PMC_S_OK) {
      value->release();
      return code;
    }
  }
  value->clear();
  return value->accept(this);
}

long CPmsNetSnmpResponse::visit_oid(IPmsValue* value) {
  IPmsOid* oid_value = value->as_oid();
  if (oid_value == nullptr) return PMC_E_INVALIDARG;
  value->clear();
  // val_len counts bytes, not numbers: with an 8-byte oid, seven numbers take 56 bytes, and 56 / 8
  // = 7.
  size_t count = variable_->val_len / sizeof(oid);
  for (size_t i = 0; i < count; ++i) {
    long code = oid_value->append_number(static_cast<unsigned>(variable_->val.objid[i]));
    if (code != PMC_S_OK) return code;
  }
  return PMC_S_OK;
}

// The library keeps the number as two 32-bit halves, and each is stored on its own; if the high
// half fails, the low one is not set.
long CPmsNetSnmpResponse::visit_counter64(IPmsValue* value) {
  long code = value->set_high32(static_cast<unsigned>(variable_->val.counter64->high));
  return code != PMC_S_OK ? code : value->set_low32(static_cast<unsigned>(variable_->val.counter64->low));
}

// ---- the session ---------------------------------------------------------------------------------

class v3RequestSession final : public IPmsSession {
 public:
  // The object deletes itself, so it must have been made with new and may not be used after this
  // call.
  void release() override { delete this; }
  long send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) override;
  long send_sync(IPmsSnmpPacket* packet) override;
  long send_broad_cast_sync(IPmsSnmpPacket* packet, IPmsSnmpPacketList** replies) override;
  long send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmsSnmpPacketList** replies) override;
  virtual ~v3RequestSession() = default;  // 5

 private:
  long send_sync_internal(IPmsPdu* pdu, IPmsSnmpTarget* target);
  long get_engine_id_broad_cast(IPmsSnmpTarget* target, FoundTargets* found);
};

long v3RequestSession::send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) {
  TraceScope trace("v3RequestSession::send_sync(IPmsSnmpPacket*)");
  // The scope is opened here and not in send_sync_internal, because the broadcast opens one itself
  // and calls the internal method once per engine. A new caller of the internal method has to hold
  // a scope too.
  PmcNetSnmpScope library;
  return send_sync_internal(pdu, target);
}

long v3RequestSession::send_sync(IPmsSnmpPacket* packet) {
  TraceScope trace("v3RequestSession::send_sync(IPmsSnmpPacket*)");
  // The lambda resolves to the overload for a PDU and a target, so the answer is written into the
  // parts it is handed.
  return pms_send_packet_parts(packet, [this](IPmsPdu* pdu, IPmsSnmpTarget* target) { return send_sync(pdu, target); });
}

long v3RequestSession::send_broad_cast_sync(IPmsSnmpPacket* packet, IPmsSnmpPacketList** replies) {
  TraceScope trace("v3RequestSession::send_broad_cast_sync(IPmsSnmpPacket*, IPmsSnmpPacketList**)");
  return pms_send_packet_parts(packet, [this, replies](IPmsPdu* pdu, IPmsSnmpTarget* target) {
    return send_broad_cast_sync(pdu, target, replies);
  });
}

long v3RequestSession::send_sync_internal(IPmsPdu* pdu, IPmsSnmpTarget* target) {
  TraceScope trace("v3RequestSession::send_sync_internal(IPmsPdu*, IPmsSnmpTarget*)");
  if (pdu == nullptr || target == nullptr) return PMC_E_INVALIDARG;
  // Both go on every way out; the request first, since it closes the
  // session the response's PDU came from.
  std::unique_ptr<CPmsNetSnmpResponse> response(new (std::nothrow) CPmsNetSnmpResponse);
  std::unique_ptr<CPmsNetSnmpRequest> request(new (std::nothrow) CPmsNetSnmpRequest(false));
  if (response == nullptr || request == nullptr) return PMC_E_OUTOFMEMORY;
  pdu->set_request_id(pms_next_request_id());
  long code = request->build(pdu, target);
  if (code == PMC_S_OK) {
    netsnmp_pdu* answer = nullptr;
    // The library takes the request PDU here whether or not sending works, hence take_pdu. The
    // answer, if there is one, belongs to the caller and goes to response, which frees it.
    int status = snmp_synch_response(request->session(), request->take_pdu(), &answer);
    long failure = PMC_S_OK;
    if (status != STAT_SUCCESS) {
      pms_log_snmp_error(request->session(), "snmp_synch_response");
      failure = map_status(status, request->session());
    }
    response->set_response(answer);
    // Success without an answer counts as a receive error, so PMC_S_OK always means that an answer
    // was read.
    if (answer == nullptr) {
      code = failure != PMC_S_OK ? failure : PMS_E_RECEIVE;
    } else {
      // An answer that comes with a failed status is still copied, so the caller can see its
      // contents, but the send failure is the code returned.
      code = response->read(pdu, target);
      if (failure != PMC_S_OK) code = failure;
    }
  }
  request.reset();  // closes the session
  return code;
}

// Collects one target per engine that answers the discovery probe.
int broadcast_callback(int operation, netsnmp_session* session, int request_id, netsnmp_pdu* pdu, void* magic) {
  TraceScope trace("broadcast_callback");
  // magic is the state of snmp_synch_response_cb's waiting loop, and myvoid is the collection that
  // get_engine_id_broad_cast attached to the session.
  auto* state = static_cast<synch_state*>(magic);
  auto* found = static_cast<FoundTargets*>(session->myvoid);
  if (state == nullptr || found == nullptr) return 2;
  // An engine answers discovery with a REPORT, whose request id need not match the probe's. Any
  // other kind of message must carry the expected id or is ignored.
  if (request_id != state->reqid && pdu != nullptr && pdu->command != SNMP_MSG_REPORT) return 2;
  if (operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu != nullptr) {
    CPmcAutoPtr<IPmcNetworkAddress> address(address_of(pdu));
    if (!address) return 2;
    for (unsigned i = 0; i < found->size(); ++i) {
      IPmcNetworkAddress* known = found->at(i)->address();
      if (known != nullptr && known->port() == address->port() &&
          std::strcmp(known->text_data(), address->text_data()) == 0)
        return 2;
    }
    CPmsUsmTarget* target = pms_create_usm_target(nullptr);
    if (target == nullptr) return 2;
    // push_back comes last, so the collection receives only complete targets. If a step fails, the
    // target is still owned here and is released.
    if (target->set_address(address.get()) != PMC_S_OK ||
        target->set_engine_id(pdu->securityEngineID, static_cast<unsigned>(pdu->securityEngineIDLen)) != PMC_S_OK ||
        found->push_back(target) != PMC_S_OK) {
      target->release();
      return 2;
    }
  } else if (operation == NETSNMP_CALLBACK_OP_TIMED_OUT) {
    state->waiting = 0;
    // The time-out is an error only if nobody answered; otherwise it just closes the collection.
    // Setting waiting to 0 is what lets the waiting loop return.
    if (found->is_empty()) {
      state->status = STAT_TIMEOUT;
      session->s_snmp_errno = SNMPERR_TIMEOUT;
    } else {
      state->status = STAT_SUCCESS;
    }
  } else if (operation == NETSNMP_CALLBACK_OP_DISCONNECT) {
    state->waiting = 0;
    state->pdu = nullptr;
    state->status = STAT_ERROR;
    // map_status reads this code from the session, and SNMPERR_ABORT becomes PMS_E_LIBRARY, which
    // ends the broadcast.
    session->s_snmp_errno = SNMPERR_ABORT;
  }
  return 2;  // not handled: further answers keep coming until the time-out
}

long v3RequestSession::get_engine_id_broad_cast(IPmsSnmpTarget* target, FoundTargets* found) {
  TraceScope trace("v3RequestSession::get_engine_id_broad_cast");
  if (target == nullptr || found == nullptr) return PMC_E_INVALIDARG;
  std::unique_ptr<CPmsNetSnmpResponse> response(new (std::nothrow) CPmsNetSnmpResponse);
  std::unique_ptr<CPmsNetSnmpRequest> request(new (std::nothrow) CPmsNetSnmpRequest(true));
  CPmcAutoPtr<IPmsPdu> probe(pms_create_pdu(nullptr));
  if (response == nullptr || request == nullptr || !probe) return PMC_E_OUTOFMEMORY;
  probe->set_request_id(pms_next_request_id());
  long code = request->build(probe.get(), target);
  if (code == PMC_S_OK) {
    netsnmp_session* session = request->session();
    session->flags |= SNMP_FLAGS_DONT_PROBE;
    // The callback receives no other pointer to the collection. It is taken off again after the
    // wait, because it belongs to the caller and not to the session.
    session->myvoid = found;
    if (netsnmp_transport* transport = snmp_sess_transport(snmp_sess_pointer(session))) {
      int on = 1;
      // A socket may not send to a broadcast address until this option is set, so it has to come
      // before the send. A transport without a socket is skipped.
      if (transport->sock >= 0) setsockopt(transport->sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    netsnmp_pdu* answer = nullptr;
    int status = snmp_synch_response_cb(session, request->take_pdu(), &answer, broadcast_callback);
    code = PMC_S_OK;
    if (status != STAT_SUCCESS) {
      pms_log_snmp_error(session, "snmp_sess_synch_response_cb");
      code = map_status(status, session);
    }
    response->set_response(answer);
    session->myvoid = nullptr;
    // The time-out is how the collection ends.
    if (code == PMS_E_TIMEOUT) code = PMC_S_OK;
  }
  request.reset();  // closes the session
  // If nobody answered, this is PMC_S_OK with an empty collection, and the caller of the broadcast
  // gets an empty reply list.
  return code;
}

long v3RequestSession::send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmsSnmpPacketList** replies) {
  TraceScope trace("v3RequestSession::send_broad_cast_sync(IPmsPdu*, IPmsSnmpTarget*, IPmsSnmpPacketList**)");
  if (pdu == nullptr || target == nullptr || replies == nullptr) return PMC_E_INVALIDARG;
  *replies = nullptr;
  PmcNetSnmpScope library;
  CPmcAutoPtr<IPmcPtrArray<CPmsUsmTarget>> found_owner(new (std::nothrow) FoundTargets);
  if (!found_owner) return PMC_E_OUTOFMEMORY;
  auto* found = static_cast<FoundTargets*>(found_owner.get());
  long code = get_engine_id_broad_cast(target, found);
  if (code != PMC_S_OK) return code;
  CPmcAutoPtr<IPmsSnmpPacketList> list(pms_create_snmp_packet_list(&code));
  if (!list) return code;
  long last = PMC_S_OK;
  for (unsigned i = 0; i < found->size(); ++i) {
    CPmsUsmTarget* engine = found->at(i);
    // Each object has one owner on every way out of the iteration: its
    // pointer here until the packet, and the packet until the list, take it.
    CPmcAutoPtr<IPmsSnmpTarget> clone(target->clone(nullptr));
    // An engine whose copies cannot be made is skipped, and the others are still asked.
    if (!clone) continue;
    IPmsUsmTarget* usm = usm_view(clone.get());
    if (usm == nullptr) return PMC_E_INVALIDARG;
    IPmcString* engine_id = engine->engine_id();
    // The clone keeps the caller's user, pass phrases and level but points at the one engine
    // found. Since its id is already set, the session opens without another discovery.
    if (clone->set_address(engine->address()) != PMC_S_OK ||
        usm->set_engine_id(engine_id->data(), engine_id->length()) != PMC_S_OK)
      continue;
    // send_sync_internal writes the answer into the PDU it is given, so each engine needs its own
    // copy and the caller's stays as the template.
    CPmcAutoPtr<IPmsPdu> pdu_clone(pdu->clone(nullptr));
    if (!pdu_clone) continue;
    last = send_sync_internal(pdu_clone.get(), clone.get());
    if (last == PMC_S_OK) {
      CPmcAutoPtr<IPmsSnmpPacket> packet(pms_create_snmp_packet(&code));
      if (!packet) {
        last = code;
        break;
      }
      packet->set_pdu(pdu_clone.detach());
      packet->set_target(clone.detach());
      // If the list refuses the packet, the pointer still owns it and releases it with the PDU and
      // target inside.
      if ((code = list->push_back(packet.get())) != PMC_S_OK) {
        last = code;
        break;
      }
      packet.detach();  // the list's now
      continue;
    }
    // These drop the one engine; anything else ends the search.
    if (last != PMS_E_DECODE && last != PMS_E_SECURITY && last != PMS_E_RECEIVE && last != PMS_E_TIMEOUT) break;
  }
  // last holds the result of the last engine asked, which may be one of the tolerated failures, so
  // the same codes are tested again. With three engines of which one times out, the caller gets
  // two replies and PMC_S_OK; another error drops the replies gathered so far.
  if (last != PMC_S_OK && last != PMS_E_DECODE && last != PMS_E_SECURITY && last != PMS_E_RECEIVE &&
      last != PMS_E_TIMEOUT)
    return last;
  *replies = list.detach();
  return PMC_S_OK;
}

}  // namespace

long pms_v3_read_response(snmp_pdu* response, IPmsPdu* pdu, IPmsSnmpTarget* target) {
  if (response == nullptr || pdu == nullptr || target == nullptr) return PMC_E_INVALIDARG;
  CPmsNetSnmpResponse reader;
  // The reader frees what it holds, so the PDU is only lent to it and must be taken back before
  // the function returns, also after a failed read.
  reader.set_response(response);
  long code = reader.read(pdu, target);
  reader.take_response();  // the caller keeps its PDU
  return code;
}

std::string pms_v3_peer_name(IPmcNetworkAddress* address) {
  if (address == nullptr || address->text_data() == nullptr) return {};
  std::string peer;
  switch (address->kind()) {
    // The brackets keep the colons of the IPv6 address apart from the one before the port.
    case IPmcNetworkAddress::PROTOCOL_UDP_IPV6: peer = std::string("udp6:[") + address->text_data() + "]"; break;
    case IPmcNetworkAddress::PROTOCOL_UDP_IPV4: peer = address->text_data(); break;
    case IPmcNetworkAddress::PROTOCOL_IPX: peer = std::string("ipx:") + address->text_data(); break;
    default: return {};
  }
  // The agent's port; without one the library's default (161).
  if (address->port() != 0)
    peer += (address->kind() == IPmcNetworkAddress::PROTOCOL_IPX ? "/" : ":") + std::to_string(address->port());
  return peer;
}

// Moving a code to another group changes more than the message: security, decode, receive and
// time-out errors drop a single engine from a broadcast, while the other failures end it.
long pms_map_netsnmp_error(int e) {
  switch (e) {
    case SNMPERR_SUCCESS: return PMC_S_OK;
    case SNMPERR_TIMEOUT: return PMS_E_TIMEOUT;
    case SNMPERR_BAD_RECVFROM:
    case SNMPERR_UNKNOWN_ENG_ID: return PMS_E_RECEIVE;
    case SNMPERR_BAD_SENDTO: return PMS_E_SEND;
    case SNMPERR_UNKNOWN_SEC_MODEL:
    case SNMPERR_UNKNOWN_USER_NAME:
    case SNMPERR_UNSUPPORTED_SEC_LEVEL:
    case SNMPERR_AUTHENTICATION_FAILURE:
    case SNMPERR_NOT_IN_TIME_WINDOW:
    case SNMPERR_DECRYPTION_ERR:
    case SNMPERR_USM_GENERICERROR:
    case SNMPERR_USM_UNKNOWNSECURITYNAME:
    case SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL:
    case SNMPERR_USM_AUTHENTICATIONFAILURE: return PMS_E_SECURITY;
    case SNMPERR_BAD_ASN1_BUILD:
    case SNMPERR_BAD_PARSE:
    case SNMPERR_ASN_PARSE_ERR:
    case SNMPERR_INVALID_MSG:
    case SNMPERR_SC_GENERAL_FAILURE:
    case SNMPERR_UNKNOWN_REPORT:
    case SNMPERR_USM_PARSEERROR:
    // The USM codes are separate from the general ones with similar names and may sit in another
    // group: SNMPERR_UNKNOWN_ENG_ID is a receive error, but this one is a decode error.
    case SNMPERR_USM_UNKNOWNENGINEID:
    case SNMPERR_USM_NOTINTIMEWINDOW:
    case SNMPERR_USM_DECRYPTIONERROR:
    case SNMPERR_PROTOCOL: return PMS_E_DECODE;
    case SNMPERR_MALLOC: return PMC_E_OUTOFMEMORY;
    case SNMPERR_BAD_ADDRESS:
    case SNMPERR_BAD_SESSION:
    case SNMPERR_TOO_LONG:
    case SNMPERR_BAD_VERSION:
    case SNMPERR_BAD_CONTEXT:
    case SNMPERR_NOAUTH_DESPRIV:
    case SNMPERR_UNKNOWN_PDU:
    case SNMPERR_BAD_SEC_NAME:
    case SNMPERR_BAD_SEC_LEVEL:
    case SNMPERR_USM_ENCRYPTIONERROR: return PMC_E_INVALIDARG;
    default:
      // The library's codes are negative, so SNMPERR_BAD_NAME is the upper end of the range and
      // SNMPERR_VAR_TYPE the lower.
      if (e <= SNMPERR_BAD_NAME && e >= SNMPERR_VAR_TYPE) return PMC_E_INVALIDARG;
      return PMS_E_LIBRARY;
  }
}

// The caller owns the session and ends it with release(). On lack of memory it gets null, and the
// reason too if it passed a result pointer.
IPmsSession* pms_create_v3_request_session(long* result) {
  v3RequestSession* session = new (std::nothrow) v3RequestSession;
  if (result != nullptr) *result = session != nullptr ? PMC_S_OK : PMC_E_OUTOFMEMORY;
  return session;
}
