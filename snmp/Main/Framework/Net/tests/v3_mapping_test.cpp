// How the SNMPv3 session names agents to Net-SNMP and reads its errors.
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "CPmcAutoPtr"
#include "v3RequestSession.h"

namespace {

// The kind alone decides the form: the same IPv4 text gives a name with a port, one without when
// the port is 0, and an empty name for PROTOCOL_NONE. IPv6 needs the brackets to keep its own
// colons apart from the port's, and IPX puts a slash before the port.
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

// Several library errors share one code, and neighbours can part ways: a USM authentication
// failure is a security error, while a message outside the time window counts as a decoding one.
// An unknown engine id is grouped with the receive errors.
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
