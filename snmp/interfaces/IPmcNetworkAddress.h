// IPmcNetworkAddress: an address text with its protocol kind and port, the
// form of every destination, source and local address in the framework.
// Storing a text lower-cases the letters A to F (and only those), so that IPX
// and IPv6 texts compare as texts. Objects are made by the factories below
// and ended with release; the objects and the factories live in qvsnmp_net.
#pragma once

#include "IPmcString.h"
#include "PmcResult.h"

class IPmcNetworkAddress {
 public:
  // Protocol kinds; the socket address families that belong to them are
  // 2 (IPv4), 6 (IPX) and 23 (IPv6) of the socket library.
  enum EProtocol : int {
    PROTOCOL_NONE = 0,
    PROTOCOL_UDP_IPV4 = 1,
    PROTOCOL_IPX = 2,
    PROTOCOL_UDP_IPV6 = 4,
  };

  virtual void release() = 0;                                                    // 0
  // The kind is found by the address service; -2 for null or when the object
  // already has another kind (nothing changes then).
  virtual long set_text(const char* text) = 0;                                   // 1
  // Stores the text unchecked; a kind or port of 0 keeps the stored one.
  virtual long set(const char* text, EProtocol kind, unsigned short port) = 0;   // 2
  virtual IPmcString* text() = 0;                                                // 3: borrowed, null when unset
  // `copy` receives a clone of the text; `kind` and `port` may be null.
  virtual long get(IPmcString** copy, EProtocol* kind, unsigned short* port) = 0;  // 4
  virtual long set_kind(EProtocol kind) = 0;                                     // 5
  virtual long set_port(unsigned short port) = 0;                                // 6
  virtual EProtocol kind() = 0;                                                  // 7
  virtual unsigned short port() = 0;                                             // 8
  // Same address (normalised texts), same kind, and the other's port is 0
  // or equal to this one's.
  virtual bool equals(IPmcNetworkAddress* other) = 0;                            // 9
  virtual long clone(IPmcNetworkAddress** copy) = 0;                             // 10
  virtual bool is_valid() = 0;                                                   // 11
  virtual long normalise() = 0;                                                  // 12
  virtual const char* text_data() = 0;                                           // 13: null when unset

 protected:
  ~IPmcNetworkAddress() = default;
};

// Factories; `result` may be null.
// An empty address (no text, kind 0, port 0).
IPmcNetworkAddress* pmc_create_network_address(long* result);
// An address whose kind is classified from the text; the classification's
// failure is returned.
IPmcNetworkAddress* pmc_create_network_address_from_text(const char* text, unsigned short port, long* result);
// An address with the given kind, the text stored unchecked.
IPmcNetworkAddress* pmc_create_network_address_with_kind(const char* text, IPmcNetworkAddress::EProtocol kind,
                                                         unsigned short port, long* result);
