// The network-address service: one process-wide object that normalises and
// classifies address texts and tells which transports the computer can use.
// It is reached only through the plain functions below; each makes sure the
// service exists (the variant is chosen once, by whether the socket library
// offers the protocol-independent name functions) and forwards to it. The
// service and the functions live in qvsnmp_net.
#pragma once

#include "IPmcNetworkAddress.h"
#include "IPmcPtrList.h"
#include "IPmcString.h"

class IPmcAddressService {
 public:
  virtual void release() = 0;
  virtual long normal_form(const char* text, IPmcString** normal) = 0;                                 // 0
  virtual long classify(const char* text, IPmcNetworkAddress::EProtocol* kind) = 0;                    // 1
  virtual long resolve(const char* host, IPmcPtrList<IPmcNetworkAddress>** addresses) = 0;             // 2
  virtual long host_name(const char* address, IPmcString** name) = 0;                                  // 3
  virtual long local_address(IPmcNetworkAddress::EProtocol kind, IPmcNetworkAddress** address) = 0;    // 4
  virtual long service_port(const char* service, IPmcNetworkAddress::EProtocol kind,
                            unsigned short* port) = 0;                                                 // 5
  virtual long source_address_for(IPmcNetworkAddress* destination, IPmcNetworkAddress** source) = 0;   // 6
  virtual long transport_available(IPmcNetworkAddress::EProtocol kind, bool* available) = 0;           // 7

  // classify, then whether a kind was found.
  long is_valid(const char* text, bool* valid);
  // The normal forms of both, compared as texts.
  long same_address(const char* a, const char* b, bool* same);

 protected:
  ~IPmcAddressService() = default;
};

// Accessors (each returns the creation failure, -3, when the service cannot be
// made, else the service's result).
long pmc_address_normal_form(const char* text, IPmcString** normal);
long pmc_address_classify(const char* text, IPmcNetworkAddress::EProtocol* kind);
long pmc_address_resolve(const char* host, IPmcPtrList<IPmcNetworkAddress>** addresses);
long pmc_address_host_name(const char* address, IPmcString** name);
long pmc_address_local_address(IPmcNetworkAddress::EProtocol kind, IPmcNetworkAddress** address);
long pmc_address_service_port(const char* service, IPmcNetworkAddress::EProtocol kind, unsigned short* port);
long pmc_address_source_address_for(IPmcNetworkAddress* destination, IPmcNetworkAddress** source);
long pmc_address_transport_available(IPmcNetworkAddress::EProtocol kind, bool* available);
long pmc_address_is_valid(const char* text, bool* valid);
long pmc_address_same(const char* a, const char* b, bool* same);
