/*
 * Sends SNMP requests over a datagram socket and turns the datagrams that come back into answers.
 * A single request goes from send_sync through exchange to _send_and_receive, which retries and
 * filters strays; when that reports a number of parts, fragment_process splits the request, sends
 * each part through exchange again and merges the answers into the caller's pdu. The broadcast
 * path instead listens for the full time of each try and lists one answer per sender address. Both
 * paths reopen the session's one transport, so a session can carry only one operation at a time.
 */
#include "RequestSession.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "CPmcAutoPtr.h"
#include "PmcLog.h"

namespace {

// The steady clock does not jump when the system time is set, so waiting times stay right; only
// differences of these readings mean anything.
long now_ms() {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Never null, so the result can go straight to %s and strncmp.
const char* text_of(IPmcNetworkAddress* address) {
  const char* text = address != nullptr ? address->text_data() : nullptr;
  return text != nullptr ? text : "";
}

unsigned binding_count(IPmsPdu* pdu) { return pdu->bindings() != nullptr ? pdu->bindings()->count() : 0; }

// The waiting time left of a try: reduced by what passed since the last reading.
class TryClock {
 public:
  // With 1000 ms and a stray datagram after 300 ms, tick leaves 700 for the next receive. The rest
  // may drop below zero, so loops test for more than zero.
  explicit TryClock(int timeout_ms) : remaining_(timeout_ms), last_(now_ms()) {}
  int remaining() const { return static_cast<int>(remaining_); }
  void tick() {
    long now = now_ms();
    remaining_ -= now - last_;
    last_ = now;
  }

 private:
  long remaining_;
  long last_;
};

}  // namespace

// Tells whether a reply may come from an address other than the one asked. Without a text form the
// destination counts as a single host.
bool pms_is_group_destination(IPmcNetworkAddress* destination) {
  const char* text = destination != nullptr ? destination->text_data() : nullptr;
  if (text == nullptr) return false;
  switch (destination->kind()) {
    case IPmcNetworkAddress::PROTOCOL_UDP_IPV4: {
      if (std::strncmp(text, "255.255.255.255", 15) == 0) return true;
      unsigned first = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
      return first >= 224 && first <= 239;
    }
    case IPmcNetworkAddress::PROTOCOL_UDP_IPV6:
      // IPv6 multicast addresses are those whose first byte is ff.
      return (text[0] == 'f' || text[0] == 'F') && (text[1] == 'f' || text[1] == 'F');
    // The text is 21 characters long: nine up to the start of the node number, then its twelve hex
    // digits.
    case IPmcNetworkAddress::PROTOCOL_IPX:
      // An IPX node number of all ones is the broadcast node.
      return std::strlen(text) == 21 && std::strcmp(text + 9, "ffffffffffff") == 0;
    default:
      return false;
  }
}

// ---- SessionTransport -----------------------------------------------------------------

SessionTransport::~SessionTransport() {
  if (socket_ != nullptr) socket_->release();
}

long SessionTransport::open(IPmcNetworkAddress::EProtocol protocol, unsigned port) {
  // The old socket is let go before the new one is made, so that a fixed local port is not still
  // held by this transport's own earlier socket.
  if (socket_ != nullptr) socket_->release();
  socket_ = nullptr;
  // Only the low 16 bits count: 65697 binds port 161, and 65536 becomes 0, which means no
  // particular port.
  unsigned short bound = static_cast<unsigned short>(port & 0xffffu);
  return bound != 0 ? pmc_create_datagram_socket(protocol, bound, &socket_) : pmc_create_datagram_socket(protocol, &socket_);
}

// Returns a buffer the caller must release, or null with the reason in `result`.
IPmsByteBuffer* SessionTransport::build(IPmsPdu* pdu, IPmsSnmpTarget* target, int* count, long* result) {
  long code = PMC_S_OK;
  IPmsByteBuffer* buffer = pms_create_byte_buffer(&code);
  if (buffer == nullptr) {
    *result = code;
    return nullptr;
  }
  // Each build gets a fresh id, while retries resend the built bytes. A late answer to the first
  // try therefore still matches during the second.
  pdu->set_request_id(pms_next_request_id());
  int placed = 0;
  code = pms_translator_registry()->encode(pdu, target, buffer, &placed);
  // Handed out even when encoding failed, because the caller works out the number of parts from
  // how many bindings fitted.
  if (count != nullptr) *count = placed;
  *result = code;
  if (code != PMC_S_OK) {
    buffer->release();
    return nullptr;
  }
  return buffer;
}

long SessionTransport::send(IPmsByteBuffer* message, IPmcNetworkAddress* destination) {
  if (socket_ == nullptr || message == nullptr) return PMC_E_INVALIDARG;
  return socket_->send(message->position(), message->remaining(), destination);
}

// On success the caller owns both the buffer and `*source`; on failure both are null.
IPmsByteBuffer* SessionTransport::receive(int timeout_ms, IPmcNetworkAddress** source, long* result) {
  *source = nullptr;
  if (socket_ == nullptr) {
    *result = PMC_E_INVALIDARG;
    return nullptr;
  }
  // Taken from malloc because the block is shrunk with realloc below and then handed over as
  // OWNER_HEAP.
  auto* data = static_cast<unsigned char*>(std::malloc(kReceiveSize));
  if (data == nullptr) {
    *result = PMC_E_OUTOFMEMORY;
    return nullptr;
  }
  unsigned received = 0;
  long code = socket_->receive(data, kReceiveSize, timeout_ms, &received, source);
  if (code != PMC_S_OK) {
    std::free(data);
    *result = code;
    return nullptr;
  }
  // realloc to size zero may free the block, so an empty datagram keeps the full one. If shrinking
  // fails, the old block is still valid and is used as it is.
  if (received > 0) {
    if (auto* shrunk = static_cast<unsigned char*>(std::realloc(data, received))) data = shrunk;
  }
  IPmsByteBuffer* buffer = pms_create_byte_buffer(&code);
  // Until attach succeeds the block belongs to this function, so the failure branch frees it
  // separately from the buffer. The source address is given up too, since the caller gets no
  // datagram to go with it.
  if (buffer == nullptr || buffer->attach(data, received, IPmsByteBuffer::OWNER_HEAP) != PMC_S_OK) {
    if (buffer != nullptr) buffer->release();
    std::free(data);
    (*source)->release();
    *source = nullptr;
    *result = PMC_E_OUTOFMEMORY;
    return nullptr;
  }
  *result = PMC_S_OK;
  return buffer;
}

// ---- RequestSession ----------------------------------------------------------------------

IPmsSession* pms_create_request_session(long* result) {
  RequestSession* session = new (std::nothrow) RequestSession;
  if (result != nullptr) *result = session != nullptr ? PMC_S_OK : PMC_E_OUTOFMEMORY;
  return session;
}

long RequestSession::send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) {
  if (pdu == nullptr || target == nullptr || target->address() == nullptr) return PMC_E_INVALIDARG;
  // Opened once per request; the parts of a split request go through exchange and share this
  // socket.
  long code = transport_.open(target->address()->kind(), target->local_port());
  if (code != PMC_S_OK) return code;
  return exchange(pdu, target);
}

long RequestSession::exchange(IPmsPdu* pdu, IPmsSnmpTarget* target) {
  int parts = 0;
  long code = _send_and_receive(pdu, target, &parts);
  // A part count takes precedence over the code: the "too big" result is not passed on but
  // answered by splitting. Parts come back through here, so one that is still too big is split
  // again until fragment_pdu refuses.
  if (parts > 0) return fragment_process(pdu, target, parts);
  return code;
}

// Sets `parts` above zero only when the request should be split, either because it is too large to
// send or because the agent answered that its reply would be. In both cases pdu still holds the
// request's own bindings.
long RequestSession::_send_and_receive(IPmsPdu* pdu, IPmsSnmpTarget* target, int* parts) {
  PmcLogHandle& log = pmc_log_snmp();
  *parts = 0;
  int placed = 0;
  long code = PMC_S_OK;
  CPmcAutoPtr<IPmsByteBuffer> message(transport_.build(pdu, target, &placed, &code));
  unsigned bindings = binding_count(pdu);
  // `placed` is how many bindings fitted, and the quotient is rounded up: 25 bindings with 10
  // placed make (25 + 9) / 10 = 3 parts. Where all were placed and the message is still too big,
  // that would give 1 and change nothing, hence the fixed 2.
  if (code == PMS_E_MSGTOOBIG) {
    if (placed <= 0)
      *parts = bindings > 2 ? static_cast<int>(bindings) : 2;  // not even one binding fitted
    else if (static_cast<unsigned>(placed) == bindings)
      *parts = 2;
    else
      *parts = static_cast<int>((bindings + static_cast<unsigned>(placed) - 1) / static_cast<unsigned>(placed));
    return PMS_E_MSGTOOBIG;
  }
  if (code != PMC_S_OK) return code;
  unsigned length = message->remaining();
  int limit = target->max_size();
  // A limit of zero or less means no check here. A message of 3000 bytes with a limit of 1400
  // gives (3000 + 1399) / 1400 = 3 parts.
  if (limit > 0 && length > static_cast<unsigned>(limit)) {
    *parts = static_cast<int>((length + static_cast<unsigned>(limit) - 1) / static_cast<unsigned>(limit));
    return PMS_E_MSGTOOBIG;
  }

  IPmcNetworkAddress* destination = target->address();
  // Only the agent asked may answer a unicast request; a group destination
  // may be answered by any member.
  bool any_sender = pms_is_group_destination(destination);
  log.write(PMC_LOG_INFO, "_send_and_receive(): timeout= %d, retries=%d", target->timeout(), target->retries());
  long result = PMS_E_TIMEOUT;
  CPmcAutoPtr<IPmcNetworkAddress> answered;
  bool finished = false;
  // The retries come on top of the first send, so 2 retries mean up to three sends.
  for (int t = 0; t < target->retries() + 1 && !finished; ++t) {
    log.write(PMC_LOG_DEBUG, "_send_and_receive(): try %d, destination=%s", t, text_of(destination));
    code = transport_.send(message.get(), destination);
    // A failed send ends the exchange at once; only silence is worth another try.
    if (code != PMC_S_OK) return code;
    // Each try gets the full timeout anew. With a timeout of zero the message is sent but nothing
    // is received, and the result stays a timeout.
    TryClock clock(target->timeout());
    result = PMS_E_TIMEOUT;
    while (clock.remaining() > 0) {
      IPmcNetworkAddress* source = nullptr;
      CPmcAutoPtr<IPmsByteBuffer> datagram(transport_.receive(clock.remaining(), &source, &code));
      CPmcAutoPtr<IPmcNetworkAddress> sender(source);
      // Leaves only the waiting loop; the outer loop then sends again if tries are left.
      if (code == PMS_E_TIMEOUT) {
        log.write(PMC_LOG_ERROR, "_send_and_receive(): receive timeout.");
        result = code;
        break;
      }
      if (code != PMC_S_OK) {
        log.write(PMC_LOG_ERROR, "_send_and_receive(): error=%d.", static_cast<int>(code));
        return code;
      }
      log.write(PMC_LOG_DEBUG, "_send_and_receive(): receive from %s", text_of(destination));
      bool dropped = false;
      if (!any_sender && !transport_.socket()->same_endpoint(sender.get(), destination)) {
        log.write(PMC_LOG_DEBUG, "_send_and_receive(): datagram from %s:%d dropped.", text_of(sender.get()),
                  sender->port());
        dropped = true;
      } else {
        // Checked before decoding, because decoding puts the answer into pdu. A stale answer must
        // not overwrite the request, and a "too big" answer must leave its bindings in place for
        // the split.
        code = check_received_raw_packet(datagram.get(), pdu, target);
        if (code == PMS_E_AGENTTOOBIG) {
          log.write(PMC_LOG_DEBUG, "_send_and_receive(): receive packet is too big.");
          result = code;
          finished = true;
          break;
        }
        if (code == PMS_E_OTHERREQUEST || code == PMS_E_DECODE) {
          dropped = true;
        } else {
          code = pms_translator_registry()->decode(datagram.get(), pdu, target, PMS_TARGET_COMMUNITY);
          // An undecodable datagram is treated like a stray and the wait goes on; any other
          // outcome, good or bad, is final.
          if (code == PMS_E_DECODE) {
            dropped = true;
          } else {
            result = code;
            // Keeps the sender's address beyond this loop pass, for the target below.
            if (code == PMC_S_OK) answered = sender.detach();
            finished = true;
            break;
          }
        }
      }
      // Strays use up the waiting time, so a steady stream of them cannot hold the try open.
      if (dropped) clock.tick();
    }
  }
  // The target now names whoever answered. After a request to a group, later parts of a split
  // request therefore go to that one member.
  if (result == PMC_S_OK) return target->set_address(answered.get());
  // The agent does not say how much would fit, so the request is halved: 8 bindings become 4 and
  // 4, and each half may be halved again. A request with a single binding ends as
  // PMS_E_CANNOTSPLIT.
  if (result == PMS_E_AGENTTOOBIG) *parts = 2;
  return result;
}

long RequestSession::check_received_raw_packet(IPmsByteBuffer* datagram, IPmsPdu* pdu, IPmsSnmpTarget* target) {
  int error_status = 0;
  int request_id = 0;
  long code = pms_translator_registry()->peek(datagram, &error_status, &request_id, target->kind());
  // A datagram that does not even read as a message is dropped like an undecodable one.
  if (code != PMC_S_OK) return PMS_E_DECODE;
  // Error status 1 is SNMP's tooBig. It counts only with a matching id, so a late answer to an
  // earlier request cannot cause a split.
  if (request_id == pdu->request_id()) return error_status == 1 ? PMS_E_AGENTTOOBIG : PMC_S_OK;
  pmc_log_snmp().write(PMC_LOG_DEBUG,
                       "[RequestSession::check_received_raw_packet] request id not match. sended packet[%ud]:received packet[%ud].",
                       pdu->request_id(), request_id);
  return PMS_E_OTHERREQUEST;
}

// Moves the bindings out of pdu into `parts` new pdus, in order, and leaves pdu empty on success.
// The caller then owns the list.
long RequestSession::fragment_pdu(IPmsPdu* pdu, int parts, IPmcPtrList<IPmsPdu>** list) {
  if (pdu == nullptr || list == nullptr || parts <= 0) return PMC_E_INVALIDARG;
  *list = nullptr;
  long code = PMC_S_OK;
  CPmcAutoPtr<IPmcPtrList<IPmsPdu>> made(pms_create_pdu_list(&code));
  if (!made) return code;
  unsigned count = binding_count(pdu);
  // The remainder goes to the first parts, one binding each: 10 bindings in 3 parts become 4, 3
  // and 3.
  unsigned each = count / static_cast<unsigned>(parts);
  unsigned extra = count % static_cast<unsigned>(parts);
  // Fewer bindings than parts would leave some part empty. Refusing here, before anything is
  // moved, keeps pdu whole and also ends the repeated splitting.
  if (each == 0) {
    pmc_log_snmp().write(PMC_LOG_ERROR, "[RequestSession::fragment_pdu] can't fragment the packet[%d] any more.",
                         pdu->request_id());
    return PMS_E_CANNOTSPLIT;
  }
  for (int i = 0; i < parts; ++i) {
    CPmcAutoPtr<IPmsPdu> part(pms_create_pdu(&code));
    if (!part) return code;
    code = part->copy_header(pdu);
    if (code != PMC_S_OK) return code;
    unsigned take = each + (static_cast<unsigned>(i) < extra ? 1 : 0);
    for (unsigned k = 0; k < take; ++k) {
      IPmsVarBind* binding = pdu->bindings()->pop_front();
      if (binding == nullptr) break;
      code = part->add_binding(binding);
      // A popped binding belongs to this function until the part has accepted it, so a refusal
      // must release it.
      if (code != PMC_S_OK) {
        binding->release();
        return code;
      }
    }
    code = made->push_back(part.get());
    if (code != PMC_S_OK) return code;
    // The list has taken the part over; letting go any earlier would leak it if push_back failed.
    part.detach();
  }
  // The shares add up to the full count, so a binding still here means the parts do not cover the
  // request.
  if (binding_count(pdu) != 0) {
    pmc_log_snmp().write(PMC_LOG_ERROR, "[RequestSession::fragment_pdu] vb size of a fragmented packet is zero.");
    return PMC_E_FAIL;
  }
  *list = made.detach();
  return PMC_S_OK;
}

// Sends the parts one after another and only then merges, so pdu receives answers only if every
// part got one. The first part that fails ends the whole request with its code.
long RequestSession::fragment_process(IPmsPdu* pdu, IPmsSnmpTarget* target, int parts) {
  IPmcPtrList<IPmsPdu>* raw = nullptr;
  long code = fragment_pdu(pdu, parts, &raw);
  if (code != PMC_S_OK) return code;
  CPmcAutoPtr<IPmcPtrList<IPmsPdu>> list(raw);
  pmc_log_snmp().write(PMC_LOG_INFO, "[RequestSession::fragment_process] packet[%d] is fragmented to %d.",
                       pdu->request_id(), parts);
  // The iterator is not held by a smart pointer, so each way out from here on must release it.
  IPmcPtrListIterator* it = list->create_iterator(&code);
  if (it == nullptr) return code;
  for (IPmsPdu* part; (part = list->get(it)) != nullptr; list->next(it)) {
    // The part is overwritten with its own answer. If it had to be split further, its pieces are
    // already merged back into it on return.
    code = exchange(part, target);
    if (code != PMC_S_OK) {
      list->release_iterator(it);
      return code;
    }
  }
  // Merge the answers in the request's order; the first error found wins,
  // its index counted over the whole request.
  list->rewind(it);
  bool first = true;
  // Bindings in the parts before the current one. With parts of 4, 3 and 3, an error at index 2 of
  // the second part is reported as 4 + 2 = 6.
  unsigned offset = 0;
  pdu->set_error_status(0);
  pdu->set_error_index(0);
  for (IPmsPdu* part; (part = list->get(it)) != nullptr; list->next(it)) {
    // pdu still has the request's type; the first answer supplies that of the response.
    if (first) pdu->set_type(part->type());
    first = false;
    if (pdu->error_status() == 0 && part->error_status() != 0) {
      pdu->set_error_status(part->error_status());
      pdu->set_error_index(static_cast<int>(offset) + part->error_index());
    }
    // Counted before the loop below empties the part.
    unsigned n = binding_count(part);
    for (IPmsVarBind* binding; (binding = part->pop_front()) != nullptr;) {
      code = pdu->add_binding(binding);
      if (code != PMC_S_OK) {
        binding->release();
        list->release_iterator(it);
        return code;
      }
    }
    offset += n;
  }
  list->release_iterator(it);
  // An error status sent by the agent is not a failure here; the caller finds it in pdu.
  return PMC_S_OK;
}

long RequestSession::send_sync(IPmsSnmpPacket* packet) {
  // The lambda's two arguments select the pdu and target overload, so this does not call itself.
  return pms_send_packet_parts(packet, [this](IPmsPdu* pdu, IPmsSnmpTarget* target) { return send_sync(pdu, target); });
}

long RequestSession::send_broad_cast_sync(IPmsSnmpPacket* packet, IPmsSnmpPacketList** replies) {
  return pms_send_packet_parts(packet, [this, replies](IPmsPdu* pdu, IPmsSnmpTarget* target) {
    return send_broad_cast_sync(pdu, target, replies);
  });
}

// Compares `address` with the target address of each listed packet; entries without a target or
// address never match. The return code tells only whether the list could be walked.
long RequestSession::search_new_packet(IPmsSnmpPacketList* list, IPmcNetworkAddress* address, bool* found) {
  *found = false;
  long code = PMC_S_OK;
  IPmcPtrListIterator* it = list->create_iterator(&code);
  if (it == nullptr) return code;
  for (IPmsSnmpPacket* p; (p = list->get(it)) != nullptr && !*found; list->next(it)) {
    IPmsSnmpTarget* t = p->target();
    if (t != nullptr && t->address() != nullptr && t->address()->equals(address)) *found = true;
  }
  list->release_iterator(it);
  return PMC_S_OK;
}

// Nobody knows how many agents will answer, so each try listens until its time is up and all tries
// are made even after replies came in. On success `replies` receives a list the caller owns, empty
// when nobody answered; on failure it stays null and the answers gathered so far are dropped.
long RequestSession::send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmsSnmpPacketList** replies) {
  static const char kFunction[] = "RequestSession::send_broad_cast_sync";
  PmcLogHandle& log = pmc_log_snmp();
  log.write(PMC_LOG_TRACE, "[%s] enter.", kFunction);
  // Its destructor writes the closing trace line on every return below.
  struct Exit {
    PmcLogHandle& log;
    ~Exit() { log.write(PMC_LOG_TRACE, "[%s] exit.", kFunction); }
  } exit_line{log};

  if (pdu == nullptr || target == nullptr || replies == nullptr || target->address() == nullptr) return PMC_E_INVALIDARG;
  *replies = nullptr;
  IPmcNetworkAddress* destination = target->address();
  long code = transport_.open(destination->kind(), target->local_port());
  if (code != PMC_S_OK) return code;
  // Systems refuse to send to a broadcast address from a socket on which broadcasting was not
  // enabled.
  code = transport_.socket()->set_broadcast(true);
  if (code != PMC_S_OK) return code;
  // The count of fitted bindings is not asked for, as a broadcast is never split: a request that
  // is too big simply fails.
  CPmcAutoPtr<IPmsByteBuffer> message(transport_.build(pdu, target, nullptr, &code));
  if (code != PMC_S_OK) return code;
  CPmcAutoPtr<IPmsSnmpPacketList> list(pms_create_snmp_packet_list(&code));
  if (!list) return code;

  log.write(PMC_LOG_INFO, "broad cast: timeout= %d, retries=%d, destination=%s", target->timeout(), target->retries(),
            text_of(destination));
  const char* destination_text = text_of(destination);
  bool ipx = destination->kind() == IPmcNetworkAddress::PROTOCOL_IPX;
  long result = PMC_S_OK;
  bool stop = false;
  // The list is kept across tries, so an agent that answers several of them is still listed once.
  for (int t = 0; t <= target->retries() && !stop; ++t) {
    log.write(PMC_LOG_DEBUG, "broad cast: try %d.", t);
    result = transport_.send(message.get(), destination);
    if (result != PMC_S_OK) break;
    TryClock clock(target->timeout());
    long pending = PMC_S_OK;  // a failure of this try, replaced by the next receive
    while (clock.remaining() > 0) {
      IPmcNetworkAddress* source = nullptr;
      CPmcAutoPtr<IPmsByteBuffer> datagram(transport_.receive(clock.remaining(), &source, &code));
      CPmcAutoPtr<IPmcNetworkAddress> sender(source);
      if (code == PMS_E_TIMEOUT) break;
      if (code != PMC_S_OK) {
        result = code;
        stop = true;
        break;
      }
      pending = PMC_S_OK;
      // The first eight digits are the IPX network. A destination network of all zeros accepts
      // senders from any network, otherwise the sender's must be the same.
      bool acceptable = !ipx || std::strncmp(destination_text, "00000000", 8) == 0 ||
                        std::strncmp(destination_text, text_of(sender.get()), 8) == 0;
      if (acceptable) {
        int error_status = 0, request_id = 0;
        // Only answers to this search count; stale ones of an earlier search do not.
        if (pms_translator_registry()->peek(datagram.get(), &error_status, &request_id, PMS_TARGET_COMMUNITY) !=
                PMC_S_OK ||
            request_id != pdu->request_id())
          acceptable = false;
      }
      if (acceptable) {
        bool found = false;
        if (search_new_packet(list.get(), sender.get(), &found) != PMC_S_OK) {
          log.write(PMC_LOG_ERROR, "[RequestSession::send_broad_cast_sync] fail search_new_packet().");
          result = PMC_E_OUTOFMEMORY;
          stop = true;
          break;
        }
        // A second answer from a listed address is ignored, and the first one stays.
        if (!found) {
          log.write(PMC_LOG_DEBUG, "broad cast: receive from new address:%s", text_of(sender.get()));
          CPmcAutoPtr<IPmsSnmpPacket> packet(pms_create_snmp_packet(&code));
          // Only a community target gets a counterpart for the answer; with another kind the
          // pointer stays null and the try ends with a pending failure.
          IPmsSnmpTarget* answer_target =
              target->kind() == PMS_TARGET_COMMUNITY ? pms_create_community_target(&code) : nullptr;
          IPmsPdu* answer_pdu = pms_create_pdu(&code);
          if (!packet || answer_target == nullptr || answer_pdu == nullptr) {
            if (answer_target != nullptr) answer_target->release();
            if (answer_pdu != nullptr) answer_pdu->release();
            pending = code != PMC_S_OK ? code : PMC_E_OUTOFMEMORY;
          } else {
            // The packet takes over both, so there is no release after this; the two pointers stay
            // usable while the packet lives.
            packet->set_pdu(answer_pdu);
            packet->set_target(answer_target);
            // Decoded into a pdu of its own, which leaves the request and its id untouched for
            // checking the next datagrams.
            code = pms_translator_registry()->decode(datagram.get(), answer_pdu, answer_target, PMS_TARGET_COMMUNITY);
            // The sender's address, not the group's, is stored, because search_new_packet compares
            // against it.
            if (code == PMC_S_OK) code = answer_target->set_address(sender.get());
            if (code == PMC_S_OK) code = list->push_back(packet.get());
            if (code == PMC_S_OK)
              packet.detach();
            else
              pending = code;
          }
        }
      }
      // Accepted and ignored datagrams alike use up the time, so many answers do not lengthen the
      // try.
      clock.tick();
    }
    if (stop) break;
    // Still set only if the last datagram of this try could not be taken in; that ends the search
    // without further tries.
    if (pending != PMC_S_OK) {
      result = pending;
      break;
    }
    // Running out of time is the normal end of a try here, not an error.
    result = PMC_S_OK;
  }
  if (result != PMC_S_OK && result != PMS_E_TIMEOUT) {
    log.write(PMC_LOG_ERROR, "broad cast: error=%d.", static_cast<int>(result));
    return result;
  }
  *replies = list.detach();
  return PMC_S_OK;
}
