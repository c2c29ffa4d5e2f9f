// The two variants of the address service and the adapter checks behind its
// transport test. The process-wide service and its accessors are declared in
// PmcAddressService.h.
#pragma once

#include "PmcAddressService.h"
#include "PmcSocketApi.h"
#include "win/iphlpapi.h"

// Shared by both variants: the transport test and the slots no code calls.
class CPmcAddressServiceBase : public IPmcAddressService {
 public:
  void release() override { delete this; }
  // Slots 2 to 6 are not offered (-5).
  long resolve(const char* host, IPmcPtrList<IPmcNetworkAddress>** addresses) override;
  long host_name(const char* address, IPmcString** name) override;
  long local_address(IPmcNetworkAddress::EProtocol kind, IPmcNetworkAddress** address) override;
  long service_port(const char* service, IPmcNetworkAddress::EProtocol kind, unsigned short* port) override;
  long source_address_for(IPmcNetworkAddress* destination, IPmcNetworkAddress** source) override;
  long transport_available(IPmcNetworkAddress::EProtocol kind, bool* available) override;

  virtual ~CPmcAddressServiceBase() = default;
};

// Variant for socket libraries with getaddrinfo/getnameinfo (Winsock 2.2).
class CPmcAddressServiceV6 final : public CPmcAddressServiceBase {
 public:
  long normal_form(const char* text, IPmcString** normal) override;
  long classify(const char* text, IPmcNetworkAddress::EProtocol* kind) override;
};

// Variant for socket libraries without them (Winsock 1.1): IPv4 and IPX texts only.
class CPmcAddressServiceV4 final : public CPmcAddressServiceBase {
 public:
  long normal_form(const char* text, IPmcString** normal) override;
  long classify(const char* text, IPmcNetworkAddress::EProtocol* kind) override;
};

// Text forms.
bool pmc_is_ipx_text(const char* text);
// Four decimal numbers below 256; `normal` (16 bytes) receives the form
// without leading zeros when not null.
bool pmc_is_ipv4_text(const char* text, char* normal);

// The adapter checks of transport_available. IPv4: `decided` is false when
// the adapter list could not give an answer (the caller then tries a socket).
long pmc_ipv4_adapters_available(LPFN_GETADAPTERSINFO get_adapters_info, bool* available, bool* decided);
long pmc_ipv6_adapters_available(LPFN_GETADAPTERSADDRESSES get_adapters_addresses, bool* available);
