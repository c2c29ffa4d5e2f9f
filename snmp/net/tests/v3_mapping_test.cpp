// How the SNMPv3 session names agents to Net-SNMP and reads its errors.
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "CPmcAutoPtr.h"
#include "CPmsSnmpTarget.h"
#include "v3RequestSession.h"

namespace {

// Each row checks the whole peer string, so a change to a prefix, a bracket or a port separator
// shows up here. Port 0 must leave the port off entirely, and a kind without a transport must give
// an empty string, which the request builder refuses as PMC_E_INVALIDARG.
TEST(V3PeerName, CarriesTheTransportAndThePort) {
  struct Case {
    const char* text;
    IPmcNetworkAddress::EProtocol kind;
    unsigned short port;
    const char* peer;
  } cases[] = {
      {"fe80::1", IPmcNetworkAddress::PROTOCOL_UDP_IPV6, 161, "udp6:[fe80::1]:161"},
      {"192.0.2.7", IPmcNetworkAddress::PROTOCOL_UDP_IPV4, 161, "192.0.2.7:161"},
      {"192.0.2.7", IPmcNetworkAddress::PROTOCOL_UDP_IPV4, 0, "192.0.2.7"},
      {"0000000a:00aabbccddee", IPmcNetworkAddress::PROTOCOL_IPX, 36879, "ipx:0000000a:00aabbccddee/36879"},
      {"192.0.2.7", IPmcNetworkAddress::PROTOCOL_NONE, 161, ""},
  };
  for (const Case& c : cases) {
    CPmcAutoPtr<IPmcNetworkAddress> address(pmc_create_network_address_with_kind(c.text, c.kind, c.port, nullptr));
    EXPECT_EQ(c.peer, pms_v3_peer_name(address.get())) << c.text;
  }
  EXPECT_EQ("", pms_v3_peer_name(nullptr));
}

// SNMPERR_BAD_NAME and SNMPERR_VAR_TYPE are the two ends of the numeric range that the mapping
// tests in its default branch. SNMPERR_GENERR and SNMPERR_ABORT fall outside it and must reach
// PMS_E_LIBRARY.
TEST(V3ErrorMapping, GroupsTheLibrarysErrors) {
  struct Case {
    int snmp_errno;
    long code;
  } cases[] = {
      {SNMPERR_SUCCESS, PMC_S_OK},
      {SNMPERR_TIMEOUT, PMS_E_TIMEOUT},
      {SNMPERR_BAD_RECVFROM, PMS_E_RECEIVE},
      {SNMPERR_UNKNOWN_ENG_ID, PMS_E_RECEIVE},
      {SNMPERR_BAD_SENDTO, PMS_E_SEND},
      {SNMPERR_UNKNOWN_USER_NAME, PMS_E_SECURITY},
      {SNMPERR_AUTHENTICATION_FAILURE, PMS_E_SECURITY},
      {SNMPERR_DECRYPTION_ERR, PMS_E_SECURITY},
      {SNMPERR_USM_AUTHENTICATIONFAILURE, PMS_E_SECURITY},
      {SNMPERR_BAD_PARSE, PMS_E_DECODE},
      {SNMPERR_USM_NOTINTIMEWINDOW, PMS_E_DECODE},
      {SNMPERR_PROTOCOL, PMS_E_DECODE},
      {SNMPERR_MALLOC, PMC_E_OUTOFMEMORY},
      {SNMPERR_BAD_ADDRESS, PMC_E_INVALIDARG},
      {SNMPERR_BAD_NAME, PMC_E_INVALIDARG},
      {SNMPERR_VAR_TYPE, PMC_E_INVALIDARG},
      {SNMPERR_GENERR, PMS_E_LIBRARY},
      {SNMPERR_ABORT, PMS_E_LIBRARY},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, pms_map_netsnmp_error(c.snmp_errno)) << c.snmp_errno;
}

}  // namespace

namespace {

// A Net-SNMP response as the package hands it over.
struct Response {
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
  Response() {
    // The reader takes an errstat of -1 as unset and fails with PMS_E_BADRESPONSE, so an ordinary
    // answer has to carry 0.
    pdu->errstat = 0;
    pdu->errindex = 0;
  }
  ~Response() { snmp_free_pdu(pdu); }
  void add(const char* name, u_char type, const void* value, size_t length) {
    oid parsed[MAX_OID_LEN];
    size_t n = 0;
    // strtoul moves p past the digits it read and the loop then skips the dot, so "1.3.6" gives
    // the numbers 1, 3 and 6 with n = 3.
    for (const char* p = name; *p != '\0' && n < MAX_OID_LEN; ++n) {
      parsed[n] = std::strtoul(p, const_cast<char**>(&p), 10);
      if (*p == '.') ++p;
    }
    // The assertion leaves only this function; a test whose add fails is marked as failed but runs
    // on.
    ASSERT_NE(nullptr, snmp_pdu_add_variable(pdu, parsed, n, type, value, length));
  }
};

IPmsPdu* request(int bindings) {
  IPmsPdu* pdu = pms_create_pdu(nullptr);
  pdu->set_type(PMS_PDU_GET);
  for (int i = 0; i < bindings; ++i)
    pdu->add(pms_create_oid("1.3.6.1.2.1.1.1.0", nullptr)->as_oid(), pms_create_value(PMS_ASN_NULL, nullptr));
  return pdu;
}

// A missing text becomes "", so the comparison in the test fails instead of dereferencing null.
std::string text(IPmsPdu* pdu, unsigned i) {
  CPmcAutoPtr<IPmcString> t(pdu->bindings()->at(i)->value()->to_text_string(nullptr));
  return t ? t->c_str() : "";
}

std::string name(IPmsPdu* pdu, unsigned i) {
  CPmcAutoPtr<IPmcString> t(pms_oid_value(pdu->bindings()->at(i)->oid())->to_text_string(nullptr));
  return t ? t->c_str() : "";
}

TEST(V3Response, CopiesValuesHeaderAndSecurity) {
  Response r;
  r.pdu->version = SNMP_VERSION_3;
  r.pdu->reqid = 4242;
  r.pdu->securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
  // The name and the engine id are allocated with malloc because snmp_free_pdu frees them together
  // with the PDU.
  r.pdu->securityName = strdup("shaaes");
  r.pdu->securityNameLen = 6;
  r.pdu->securityEngineID = static_cast<u_char*>(malloc(5));
  memcpy(r.pdu->securityEngineID, "\x80\x00\x1f\x88\x04", 5);
  r.pdu->securityEngineIDLen = 5;
  long number = -5;
  r.add("1.3.6.1.9.1", ASN_INTEGER, &number, sizeof number);
  // The 0 byte in the middle shows that the length, and not a terminator, ends the value.
  r.add("1.3.6.1.9.2", ASN_OCTET_STR, "a\0b", 3);
  oid value_oid[] = {1, 3, 6, 1, 4, 1, 99999};
  r.add("1.3.6.1.9.3", ASN_OBJECT_ID, value_oid, sizeof value_oid);
  // High half 1 and low half 2 make 1 * 4294967296 + 2 = 4294967298, the text expected below.
  counter64 big{1, 2};
  r.add("1.3.6.1.9.4", ASN_COUNTER64, &big, sizeof big);
  in_addr_t ip = htonl(0xc0000207);
  r.add("1.3.6.1.9.5", ASN_IPADDRESS, &ip, 4);
  // 4000000000 is above the largest signed 32-bit number, so it survives only if the reader keeps
  // it unsigned.
  u_long ticks = 4000000000u;
  r.add("1.3.6.1.9.6", ASN_TIMETICKS, &ticks, sizeof ticks);
  r.add("1.3.6.1.9.7", SNMP_NOSUCHINSTANCE, nullptr, 0);

  CPmcAutoPtr<IPmsPdu> pdu(request(9));  // more bindings than variables: the rest go
  CPmcAutoPtr<CPmsUsmTarget> target(pms_create_usm_target(nullptr));
  ASSERT_EQ(PMC_S_OK, pms_v3_read_response(r.pdu, pdu.get(), target->target()));
  EXPECT_EQ(PMS_PDU_RESPONSE, pdu->type());
  EXPECT_EQ(4242, pdu->request_id());
  ASSERT_EQ(7u, pdu->bindings()->count());
  EXPECT_EQ("1.3.6.1.9.1", name(pdu.get(), 0));
  EXPECT_EQ(-5, pdu->bindings()->at(0)->value()->to_int(nullptr));
  unsigned length = 0;
  const unsigned char* bytes = pdu->bindings()->at(1)->value()->get_bytes(&length, nullptr);
  EXPECT_EQ(std::string("a\0b", 3), std::string(reinterpret_cast<const char*>(bytes), length));
  EXPECT_EQ("1.3.6.1.4.1.99999", text(pdu.get(), 2));
  EXPECT_EQ(PMS_ASN_COUNTER64, pdu->bindings()->at(3)->value()->type());
  EXPECT_EQ("4294967298", text(pdu.get(), 3));
  EXPECT_EQ("192.0.2.7", text(pdu.get(), 4));
  EXPECT_EQ(4000000000u, pdu->bindings()->at(5)->value()->to_uint(nullptr));
  EXPECT_EQ(PMS_ASN_NOSUCHINSTANCE, pdu->bindings()->at(6)->value()->type());
  EXPECT_EQ(PMS_VERSION_3, target->target()->version());
  EXPECT_STREQ("shaaes", target->user());
  EXPECT_EQ(PMS_USM_AUTH_PRIV, target->security_level());
  EXPECT_EQ(5u, target->engine_id()->length());
}

// Status 18 is the highest that passes through unchanged; 42 lies above it and becomes
// PMS_VARBIND_OTHER_ERROR.
TEST(V3Response, ErrorsReachThePduAndItsBindings) {
  struct Case {
    long status, index;
    int expected_status;
  } cases[] = {{2, 1, 2}, {18, 2, 18}, {42, 1, PMS_VARBIND_OTHER_ERROR}};
  for (const Case& c : cases) {
    Response r;
    r.pdu->version = SNMP_VERSION_3;
    // The reader refuses a security level other than the three it knows, so a response meant to be
    // read must set one.
    r.pdu->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
    r.pdu->errstat = c.status;
    r.pdu->errindex = c.index;
    r.add("1.3.6.1.9.1", ASN_NULL, nullptr, 0);
    r.add("1.3.6.1.9.2", ASN_NULL, nullptr, 0);
    CPmcAutoPtr<IPmsPdu> pdu(request(1));  // fewer bindings than variables: more are made
    CPmcAutoPtr<CPmsUsmTarget> target(pms_create_usm_target(nullptr));
    ASSERT_EQ(PMC_S_OK, pms_v3_read_response(r.pdu, pdu.get(), target->target()));
    ASSERT_EQ(2u, pdu->bindings()->count());
    EXPECT_EQ(c.expected_status, pdu->error_status());
    EXPECT_EQ(c.index, pdu->error_index());
    // The error index counts from 1 and the list from 0, so index 2 marks the binding at position
    // 1.
    EXPECT_EQ(c.expected_status, pdu->bindings()->at(static_cast<unsigned>(c.index - 1))->status());
  }
}

TEST(V3Response, AVariableOfAnUnknownTypeFailsTheAnswer) {
  Response r;
  r.pdu->version = SNMP_VERSION_3;
  r.pdu->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
  // A bit string has no framework type, so framework_type gives -1 and the binding fails with
  // PMS_E_DECODE.
  r.add("1.3.6.1.9.1", ASN_BIT_STR, "\x03", 1);
  CPmcAutoPtr<IPmsPdu> pdu(request(1));
  CPmcAutoPtr<CPmsUsmTarget> target(pms_create_usm_target(nullptr));
  EXPECT_EQ(PMS_E_DECODE, pms_v3_read_response(r.pdu, pdu.get(), target->target()));

  Response unset;  // an error status the package left unset
  unset.pdu->version = SNMP_VERSION_3;
  unset.pdu->securityLevel = SNMP_SEC_LEVEL_NOAUTH;
  unset.pdu->errstat = -1;
  // This response has no variables, so reading the bindings succeeds and the unset status alone
  // decides the result.
  EXPECT_EQ(PMS_E_BADRESPONSE, pms_v3_read_response(unset.pdu, pdu.get(), target->target()));

  Response v2;  // not an SNMPv3 message
  v2.pdu->version = SNMP_VERSION_2c;
  // The version is checked while the target is visited, before the PDU is touched, so this code
  // comes ahead of a complaint about the error status.
  EXPECT_EQ(PMC_E_INVALIDARG, pms_v3_read_response(v2.pdu, pdu.get(), target->target()));
}

}  // namespace
