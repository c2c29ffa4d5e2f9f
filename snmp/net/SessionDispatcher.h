// The entry of every SNMP exchange: a request object makes one
// SessionDispatcher per request, calls one of its operations and releases it.
// The dispatcher hands the work to the session that fits the target: the
// library's own UDP session for community targets of SNMPv1/v2c, the
// Net-SNMP session for user-based SNMPv3 targets.
#pragma once

#include <mutex>

#include "IPmsPdu.h"
#include "IPmsSnmpTarget.h"
#include "PmcResult.h"

// What both sessions offer.
class IPmsSession {
 public:
  virtual void release() = 0;                                                                      // 0
  // One exchange: on success the PDU holds the answer and the target the
  // answering address (and, for SNMPv3, the answering engine's values).
  virtual long send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) = 0;                                // 1
  virtual long send_sync(IPmsSnmpPacket* packet) = 0;                                              // 2
  virtual long send_broad_cast_sync(IPmsSnmpPacket* packet, IPmsSnmpPacketList** replies) = 0;      // 3
  // One packet per answering agent; a time-out is the normal end.
  virtual long send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmsSnmpPacketList** replies) = 0;  // 4

 protected:
  ~IPmsSession() = default;
};

// The packet forms of a session's operations: the PDU and target are lent
// to `send` and given back to the packet whatever it answers.
template <class Send>
long pms_send_packet_parts(IPmsSnmpPacket* packet, Send&& send) {
  if (packet == nullptr) return PMC_E_INVALIDARG;
  IPmsPdu* pdu = packet->take_pdu();
  IPmsSnmpTarget* target = packet->take_target();
  const long code = send(pdu, target);
  packet->set_pdu(pdu);
  packet->set_target(target);
  return code;
}

class SessionDispatcher {
 public:
  SessionDispatcher() = default;
  SessionDispatcher(const SessionDispatcher&) = delete;
  SessionDispatcher& operator=(const SessionDispatcher&) = delete;

  virtual void release();                                                                          // 0
  virtual long send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target);                                    // 1
  virtual long send_sync(IPmsSnmpPacket* packet);                                                  // 2
  virtual long send_broad_cast_sync(IPmsSnmpPacket* packet, IPmsSnmpPacketList** replies);          // 3
  virtual long send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmsSnmpPacketList** replies);  // 4
  virtual ~SessionDispatcher();                                                                    // 5

 private:
  // The session for the target's security model and version; -2 when none fits.
  long session_for(IPmsSnmpTarget* target, IPmsSession** session);

  std::mutex lock_;
  IPmsSession* community_session_ = nullptr;
  IPmsSession* usm_session_ = nullptr;
};

// A new dispatcher with no sessions; null and -3 when memory runs out.
SessionDispatcher* pms_create_session_dispatcher(long* result);

// The next request id, shared by every exchange of the process. The ids
// start at a random value so that a reply to an earlier run (or a guess)
// does not match, and stay positive.
int pms_next_request_id();

// The two sessions (made by the dispatcher).
IPmsSession* pms_create_request_session(long* result);
IPmsSession* pms_create_v3_request_session(long* result);
