// How the library uses Net-SNMP (libsnmp) for SNMPv3.
//
// The package keeps its state (sessions, users, engine ids and times,
// statistics, configuration, registrations) in process-wide variables. To
// give every SNMPv3 operation the library's initial state, keep operations
// on different threads from seeing each other's state and leave nothing
// behind, each operation runs inside one PmcNetSnmpScope: it takes one
// process-wide lock, starts the library (no configuration files, no
// persistent state, no MIB files, no log output), and on destruction shuts
// the library down and lets the lock go. SNMPv3 operations of the process
// therefore run one after another; SNMPv1/v2c exchanges never use Net-SNMP
// and are not held up.
//
// Net-SNMP's cryptographic entry points (random bytes, digests, keyed
// digests, pass phrase to key, DES and AES) are served by the back end of
// PmcCrypt.h wherever the package's calls of them resolve to this library.
#pragma once

class PmcNetSnmpScope {
 public:
  PmcNetSnmpScope();
  ~PmcNetSnmpScope();
  PmcNetSnmpScope(const PmcNetSnmpScope&) = delete;
  PmcNetSnmpScope& operator=(const PmcNetSnmpScope&) = delete;
};

// How many times Net-SNMP called the cryptographic entry points so far.
unsigned long pms_netsnmp_crypto_calls();
