// DataGramSocket: one datagram socket over UDP/IPv4, IPX or UDP/IPv6, made
// started, created and bound in one step by pmc_create_datagram_socket. It
// holds one start-up of the socket library for its whole life.
#pragma once

#include "IPmcNetworkAddress.h"
#include "win/base.h"

// The socket library's address record (a SOCKADDR_STORAGE) as this header
// sees it, so that including it needs none of the socket library's declarations.
struct PmcSocketRecord {
  alignas(8) unsigned char bytes[128];
};

class DataGramSocket {
 public:
  virtual void release() = 0;                                                         // 0
  // Sends the bytes to the destination; a datagram that leaves only in part
  // is a failure (-205).
  virtual long send(const unsigned char* bytes, unsigned length, IPmcNetworkAddress* destination);  // 1
  // Waits up to timeout_ms (-1: without limit) for one datagram.
  virtual long receive(unsigned char* buffer, unsigned capacity, int timeout_ms, unsigned* received,
                       IPmcNetworkAddress** source);                                  // 2
  virtual IPmcNetworkAddress* local_address() { return local_; }                      // 3: borrowed
  virtual long set_broadcast(bool flag);                                              // 4
  virtual long join_multicast(const char* group);                                     // 5
  virtual ~DataGramSocket();                                                          // 6

  // True when both addresses name the same endpoint (address and port) as
  // this socket sends to them.
  bool same_endpoint(IPmcNetworkAddress* a, IPmcNetworkAddress* b);

  // Makes, starts and binds a socket (any free port for port 0).
  friend long pmc_create_datagram_socket(IPmcNetworkAddress::EProtocol protocol, unsigned short port,
                                         DataGramSocket** socket);

 protected:
  explicit DataGramSocket(IPmcNetworkAddress::EProtocol protocol) : protocol_(protocol) {}

  virtual long start_library() = 0;                                                   // 7
  virtual long any_address(IPmcNetworkAddress* address) = 0;                          // 8
  virtual bool to_address(const PmcSocketRecord* record, IPmcNetworkAddress* address) = 0;  // 9
  virtual bool to_record(IPmcNetworkAddress* address, PmcSocketRecord* record) = 0;        // 10
  virtual long create_handle() = 0;                                                   // 11

  // Start, create, bind and learn the bound address.
  long open();

  IPmcNetworkAddress::EProtocol protocol_;
  static constexpr UINT_PTR kNoHandle = ~static_cast<UINT_PTR>(0);
  UINT_PTR handle_ = kNoHandle;  // a SOCKET
  IPmcNetworkAddress* local_ = nullptr;
  bool started_ = false;
};

long pmc_create_datagram_socket(IPmcNetworkAddress::EProtocol protocol, DataGramSocket** socket);
long pmc_create_datagram_socket(IPmcNetworkAddress::EProtocol protocol, unsigned short port, DataGramSocket** socket);

// The 16 bytes of an IPv6 address text ("::" expanded); -2 when it does not
// read as eight groups.
long pmc_ipv6_text_to_bytes(const char* text, unsigned char bytes[16]);
