// Result codes of the SNMP framework. Every framework operation that can fail
// answers a `long`: 0 is success, every failure a small negative number. The
// codes pass unchanged from the layer that produced them up to the exports.
#pragma once

// General framework codes.
constexpr long PMC_S_OK = 0;
constexpr long PMC_E_FAIL = -1;            // a platform call failed
constexpr long PMC_E_INVALIDARG = -2;      // null pointer, bad type code, bad text, bad index, wrong kind
constexpr long PMC_E_OUTOFMEMORY = -3;
constexpr long PMC_E_NOINTERFACE = -4;     // log object does not answer the identifier
constexpr long PMC_E_NOTSUPPORTED = -5;    // the value kind (or object) has no such operation
constexpr long PMC_E_NOTFOUND = -6;        // log channel not listed, log operation not offered
constexpr long PMC_E_NOVARBIND = -7;       // reply without a usable binding, agent refused; OID element past the end
constexpr long PMC_E_NOTRANSLATOR = -8;    // no translator selected; element of an empty OID
constexpr long PMC_E_NOSOCKETLIB = -10;    // no socket library; log file cannot be opened
constexpr long PMC_E_BADINDEX = -401;      // a table index does not fit the value kind

// Log sinks.
constexpr long PMC_E_LOGLINETOOLONG = -7;  // one line is longer than the file's maximum size
constexpr long PMC_E_LOGFILEOPEN = -10;

// Transport and session codes.
constexpr long PMS_E_LIBRARY = -200;       // other error of the SNMPv3 library
constexpr long PMS_E_SOCKET = -201;        // creating the socket handle failed
constexpr long PMS_E_BIND = -202;          // binding the socket failed
constexpr long PMS_E_TIMEOUT = -203;       // no datagram within the time-out
constexpr long PMS_E_RECEIVE = -204;       // waiting for or reading a datagram failed
constexpr long PMS_E_SEND = -205;          // sending failed
constexpr long PMS_E_AGENTTOOBIG = -210;   // the agent answered tooBig
constexpr long PMS_E_MSGTOOBIG = -211;     // the message does not fit the maximum message size
constexpr long PMS_E_CANNOTSPLIT = -212;   // a request cannot be split any further
constexpr long PMS_E_SECURITY = -214;      // SNMPv3 security failure
constexpr long PMS_E_DECODE = -250;        // malformed or truncated message
constexpr long PMS_E_OTHERREQUEST = -251;  // datagram of another request id
constexpr long PMS_E_BADRESPONSE = -299;   // SNMPv3 response without an error status

// Stores a result code where the caller asked for one (`err` may be null).
inline void pmc_put(long* err, long code) {
  if (err != nullptr) *err = code;
}
