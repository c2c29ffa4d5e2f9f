// RequestSession: the SNMPv1/SNMPv2c exchange engine over the library's own
// coder and UDP sockets. One request id per message, the same message on
// every try, answers matched by sender and request id, requests that are too
// big split and their answers merged, and the broadcast exchange of the
// device search.
#pragma once

#include "DataGramSocket.h"
#include "PmsBer.h"
#include "SessionDispatcher.h"

// The part of a session that owns its socket.
class SessionTransport {
 public:
  SessionTransport() = default;
  SessionTransport(const SessionTransport&) = delete;
  SessionTransport& operator=(const SessionTransport&) = delete;
  ~SessionTransport();

  // Replaces the socket by a new one bound to `port` (any port for 0).
  long open(IPmcNetworkAddress::EProtocol protocol, unsigned port);
  // The request message with a new request id in the PDU; `count` receives
  // the number of bindings the coder placed.
  IPmsByteBuffer* build(IPmsPdu* pdu, IPmsSnmpTarget* target, int* count, long* result);
  long send(IPmsByteBuffer* message, IPmcNetworkAddress* destination);
  // One datagram (read into 2048 bytes) and its sender.
  IPmsByteBuffer* receive(int timeout_ms, IPmcNetworkAddress** source, long* result);
  DataGramSocket* socket() { return socket_; }

  static constexpr unsigned kReceiveSize = 2048;

 private:
  DataGramSocket* socket_ = nullptr;
};

class RequestSession final : public IPmsSession {
 public:
  RequestSession() = default;

  void release() override { delete this; }
  long send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) override;
  long send_sync(IPmsSnmpPacket* packet) override;
  long send_broad_cast_sync(IPmsSnmpPacket* packet, IPmsSnmpPacketList** replies) override;
  long send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmsSnmpPacketList** replies) override;
  virtual long not_offered(void*, void*, void*, void*) { return PMC_E_NOTSUPPORTED; }  // 5

  // Splits the request's bindings into `parts` PDUs (the first ones one
  // larger when they do not divide evenly).
  static long fragment_pdu(IPmsPdu* pdu, int parts, IPmcPtrList<IPmsPdu>** list);

 private:
  ~RequestSession() = default;

  long exchange(IPmsPdu* pdu, IPmsSnmpTarget* target);
  long _send_and_receive(IPmsPdu* pdu, IPmsSnmpTarget* target, int* parts);
  long check_received_raw_packet(IPmsByteBuffer* datagram, IPmsPdu* pdu, IPmsSnmpTarget* target);
  long fragment_process(IPmsPdu* pdu, IPmsSnmpTarget* target, int parts);
  long search_new_packet(IPmsSnmpPacketList* list, IPmcNetworkAddress* address, bool* found);

  SessionTransport transport_;
};

// Whether a destination may be answered by anyone (limited broadcast or a
// multicast group) rather than only by itself.
bool pms_is_group_destination(IPmcNetworkAddress* destination);
