/*
 * Routes each SNMP exchange to one of two sessions, chosen by the target's kind and version, and
 * creates that session when it is first needed. Every send goes through session_for, which keeps
 * the session in the dispatcher so that later calls reuse it; the destructor releases those that
 * were made. Arguments found invalid here are refused before a session is created. Request ids
 * come from one process-wide atomic counter that belongs to no dispatcher.
 */
#include "SessionDispatcher.h"

#include <atomic>
#include <new>
#include <random>

#include "PmcLog.h"

namespace {

// random_device may throw, and an exception leaving the initializer of g_request_id would
// terminate the process. The function's own address then serves as the start value.
uint32_t random_start() {
  try {
    std::random_device device;
    return device();
  } catch (...) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&random_start));
  }
}

std::atomic<uint32_t> g_request_id{random_start()};

long with_packet(IPmsSnmpPacket* packet, IPmsPdu** pdu, IPmsSnmpTarget** target) {
  if (packet == nullptr) return PMC_E_INVALIDARG;
  *pdu = packet->pdu();
  *target = packet->target();
  return PMC_S_OK;
}

}  // namespace

// The mask clears the sign bit, so a counter value of 0x80000005 yields id 5, and ids repeat after
// 2^31 calls.
int pms_next_request_id() { return static_cast<int>(g_request_id.fetch_add(1) & 0x7fffffffu); }

SessionDispatcher* pms_create_session_dispatcher(long* result) {
  SessionDispatcher* dispatcher = new (std::nothrow) SessionDispatcher;
  if (result != nullptr) *result = dispatcher != nullptr ? PMC_S_OK : PMC_E_OUTOFMEMORY;
  return dispatcher;
}

SessionDispatcher::~SessionDispatcher() {
  if (community_session_ != nullptr) community_session_->release();
  if (usm_session_ != nullptr) usm_session_->release();
}

void SessionDispatcher::release() { delete this; }

long SessionDispatcher::session_for(IPmsSnmpTarget* target, IPmsSession** session) {
  if (target == nullptr) return PMC_E_INVALIDARG;
  IPmsSession** slot = nullptr;
  IPmsSession* (*make)(long*) = nullptr;
  int version = target->version();
  if (target->kind() == PMS_TARGET_COMMUNITY && (version == PMS_VERSION_1 || version == PMS_VERSION_2C)) {
    slot = &community_session_;
    make = pms_create_request_session;
  } else if (target->kind() == PMS_TARGET_USM && version == PMS_VERSION_3) {
    slot = &usm_session_;
    make = pms_create_v3_request_session;
  } else {
    return PMC_E_INVALIDARG;
  }
  // Covers finding and creating the session, so two threads cannot both fill the slot. The
  // exchange itself runs after the lock is released.
  std::lock_guard<std::mutex> guard(lock_);
  if (*slot == nullptr) {
    long code = PMC_S_OK;
    *slot = make(&code);
    // A failed creation leaves the slot null, so the next call tries again.
    if (*slot == nullptr) return code != PMC_S_OK ? code : PMC_E_OUTOFMEMORY;
  }
  *session = *slot;
  return PMC_S_OK;
}

long SessionDispatcher::send_sync(IPmsPdu* pdu, IPmsSnmpTarget* target) {
  if (pdu == nullptr) return PMC_E_INVALIDARG;
  IPmsSession* session = nullptr;
  long code = session_for(target, &session);
  return code != PMC_S_OK ? code : session->send_sync(pdu, target);
}

long SessionDispatcher::send_sync(IPmsSnmpPacket* packet) {
  IPmsPdu* pdu = nullptr;
  IPmsSnmpTarget* target = nullptr;
  long code = with_packet(packet, &pdu, &target);
  if (code != PMC_S_OK) return code;
  IPmsSession* session = nullptr;
  code = session_for(target, &session);
  return code != PMC_S_OK ? code : session->send_sync(packet);
}

long SessionDispatcher::send_broad_cast_sync(IPmsSnmpPacket* packet, IPmsSnmpPacketList** replies) {
  IPmsPdu* pdu = nullptr;
  IPmsSnmpTarget* target = nullptr;
  long code = with_packet(packet, &pdu, &target);
  if (code != PMC_S_OK) return code;
  if (replies == nullptr) return PMC_E_INVALIDARG;
  IPmsSession* session = nullptr;
  code = session_for(target, &session);
  return code != PMC_S_OK ? code : session->send_broad_cast_sync(packet, replies);
}

long SessionDispatcher::send_broad_cast_sync(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmsSnmpPacketList** replies) {
  static const char kFunction[] = "SessionDispatcher::send_broad_cast_sync";
  PmcLogHandle& log = pmc_log_snmp();
  log.write(PMC_LOG_TRACE, "[%s] enter.", kFunction);
  // Stands as the answer when an argument is null, since the condition then stops before
  // session_for assigns code.
  long code = PMC_E_INVALIDARG;
  IPmsSession* session = nullptr;
  if (pdu != nullptr && target != nullptr && replies != nullptr && (code = session_for(target, &session)) == PMC_S_OK)
    code = session->send_broad_cast_sync(pdu, target, replies);
  log.write(PMC_LOG_TRACE, "[%s] exit.", kFunction);
  return code;
}
