// v3RequestSession: SNMPv3 exchanges with the user-based security model over
// Net-SNMP. The session turns the framework's USM target and PDU into a
// Net-SNMP session and PDU, lets the package do the message security, engine
// discovery and the synchronous request, and copies the answer back into the
// framework's PDU and target. Each operation runs inside one PmcNetSnmpScope.
//
// Refused before anything is sent (-2): a target that is not SNMPv3, an
// unknown security level or protocol code where the level needs it, an empty
// user name, and a user name longer than 32 characters (never cut short and
// never replaced by an empty name).
#pragma once

#include <string>

#include "IPmcNetworkAddress.h"
#include "SessionDispatcher.h"

// The Net-SNMP peer name of an agent address ("udp6:[fe80::1]:161",
// "192.0.2.7:161", "ipx:<network>:<node>/<socket>"); empty for a kind
// without one.
std::string pms_v3_peer_name(IPmcNetworkAddress* address);

// Copies a Net-SNMP response into the framework's PDU and USM target, as the
// session does with every answer: an answer whose variables cannot all be
// represented fails (-250) instead of passing as a success.
struct snmp_pdu;
long pms_v3_read_response(snmp_pdu* response, IPmsPdu* pdu, IPmsSnmpTarget* target);

// Net-SNMP error numbers (snmp_errno) to framework codes.
long pms_map_netsnmp_error(int snmp_errno);
