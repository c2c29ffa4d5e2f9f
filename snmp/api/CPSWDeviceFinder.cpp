/*
 * Finds printers with one SNMP request and keeps their answers for reading one by one. prepare
 * drops the last search and sets up a new framework finder, search adds the objects to ask for,
 * and collect sends the request and turns each answer into an entry of devices_. next then hands
 * the entries out through position_. The firmware-update variant differs only in what it asks for:
 * the system description, which lands in the objectId field while the name stays empty.
 */
#include "CPSWDeviceFinder.h"

#include <cstring>

#include "CPmcAutoPtr.h"
#include "IPmsPdu.h"
#include "IPmsValue.h"
#include "PSWRequest.h"
#include "PSWText.h"

namespace {
constexpr const char* kSysDescr = "1.3.6.1.2.1.1.1";

// The text form of the PDU's next value (empty when there is none or it has
// no text), bounded by the field.
template <size_t N>
void take_text(IPmsPdu* pdu, char (&field)[N]) {
  // Emptied before anything can go wrong, so each early return leaves a valid empty text.
  field[0] = '\0';
  if (pdu == nullptr) return;
  IPmsValue* value = nullptr;
  // Takes the value out of the PDU, so a second call on the same PDU gets the second value;
  // collect relies on that for the name.
  pdu->take_first(nullptr, &value);
  if (value == nullptr) return;
  long err = 0;
  if (IPmcString* text = value->to_text_string(&err)) {
    if (err == 0 && text->length() != 0) psw_copy_bytes(field, N, text->data(), text->length());
    text->release();
  }
  value->release();
}
}  // namespace

CPSWDeviceFinder::CPSWDeviceFinder() {
  std::memset(filters_, 0, sizeof filters_);
  std::memset(community_, 0, sizeof community_);
}

CPSWDeviceFinder::~CPSWDeviceFinder() {
  if (finder_ != nullptr) finder_->release();
  psw_wipe(community_, sizeof community_);
}

void CPSWDeviceFinder::set_community(const char* community) {
  std::memset(community_, 0, sizeof community_);
  psw_copy_text(community_, community, sizeof community_);
}

// Old results go first, so a failed call leaves nothing of the last search to read. The user is
// read without a check and must not be null.
long CPSWDeviceFinder::prepare(const char* address, IPmcNetworkAddress::EProtocol kind, IPSWPluginUSM* user,
                               int timeout_ms, int retries, int max_size) {
  if (finder_ != nullptr) finder_->release();
  finder_ = nullptr;
  has_result_ = false;
  devices_.clear();
  position_ = 0;

  long result = 0;
  finder_ = pmc_create_find_device_snmp(&result);
  if (finder_ == nullptr) {
    if (result == 0) result = -3;
    psw_log_step("pmc_create_find_device_snmp()", result);
    return result;
  }
  int found_kind = 0;
  result = finder_->parse_address(address, &found_kind);
  if (result != 0) return result;
  // The address has to be of the kind the caller named; an IPv6 text passed as IPv4 is refused
  // here.
  if (found_kind != kind) return -2;

  unsigned short port = kind == IPmcNetworkAddress::PROTOCOL_UDP_IPV4 || kind == IPmcNetworkAddress::PROTOCOL_UDP_IPV6
                            ? 161
                            : 36879;
  // An empty text is not passed on, which leaves the finder its own default.
  if (community_[0] != '\0') {
    result = finder_->set_community(community_);
    if (result != 0) {
      psw_log_step("m_pFindDeviceSnmp->set_community()", result);
      return result;
    }
  }
  result = finder_->init(address, kind, port, user->version(), user->user_name(), user->security_level(),
                         user->auth_protocol(), user->priv_protocol(), user->auth_passphrase(),
                         user->priv_passphrase(), user->context_name(), timeout_ms, retries, max_size);
  if (result != 0) {
    psw_log_step("m_pFindDeviceSnmp->init()", result);
    return result;
  }
  has_result_ = true;
  return 0;
}

long CPSWDeviceFinder::search(const void* name_table, int* found) {
  *found = 0;
  name_table_ = name_table;
  if (finder_ == nullptr) return -2;
  // The order matters: collect reads the first value as the object id and the second as the name.
  long result = finder_->add_oid_string(kPswSysObjectId);
  if (result == 0) result = finder_->add_oid_string(kPswSysName);
  if (result != 0) {
    psw_log_step("m_pFindDeviceSnmp->add_oid_string()", result);
    return result;
  }
  return collect(true, found);
}

long CFWUPDeviceFinder::search(const void* name_table, int* found) {
  *found = 0;
  name_table_ = name_table;
  if (finder_ == nullptr) return -2;
  long result = finder_->add_oid_string(kSysDescr);
  if (result != 0) {
    psw_log_step("m_pFindDeviceSnmp->add_oid_string()", result);
    return result;
  }
  return collect(false, found);
}

// Adds to devices_ without emptying it, which is the work of prepare, so prepare has to run before
// each search. Each answer becomes an entry of its own, with no check for duplicates.
long CPSWDeviceFinder::collect(bool with_name, int* found) {
  IPmsSnmpPacketList* packets = nullptr;
  long result = finder_->send_broad_cast(&packets);
  if (result != 0) {
    psw_log_step("m_pFindDeviceSnmp->send_broad_cast()", result);
    return result;
  }
  // Releases the packet list on each way out from here; the iterator has to be given back
  // separately, before the list goes.
  CPmcAutoPtr<IPmsSnmpPacketList> owner(packets);
  IPmcPtrListIterator* it = packets->create_iterator(&result);
  if (it == nullptr) return result != 0 ? result : -3;
  for (IPmsSnmpPacket* packet; (packet = packets->get(it)) != nullptr; packets->next(it)) {
    PSWFoundDevice device = {};
    IPmsSnmpTarget* target = packet->target();
    IPmcNetworkAddress* source = target != nullptr ? target->address() : nullptr;
    if (source != nullptr) psw_copy_text(device.address, source->text_data(), sizeof device.address);
    IPmsPdu* pdu = packet->pdu();
    take_text(pdu, device.objectId);
    if (with_name) take_text(pdu, device.name);
    devices_.push_back(device);
  }
  packets->release_iterator(it);
  *found = count();
  return 0;
}

// A slot is free when its text is empty, so adding an empty filter uses up no slot.
void CPSWDeviceFinder::add_filter(const char* filter) {
  for (auto& slot : filters_) {
    if (slot[0] == '\0') {
      psw_copy_text(slot, filter, sizeof slot);
      return;
    }
  }
  // All slots taken: the text is dropped.
}

void CPSWDeviceFinder::clear_filters() { std::memset(filters_, 0, sizeof filters_); }

bool CPSWDeviceFinder::next(char* address, char* name, char* reserved, char* object_id) {
  if (address == nullptr || name == nullptr || reserved == nullptr || object_id == nullptr) return false;
  if (!has_result_ || devices_.empty()) return false;
  if (position_ < 0 || position_ >= count()) return false;
  // Reads from the back: with three devices, positions 0, 1 and 2 give entries 2, 1 and 0, and the
  // next call returns false.
  const PSWFoundDevice& device = devices_[devices_.size() - 1 - static_cast<size_t>(position_)];
  psw_copy_text(address, device.address, sizeof device.address);
  psw_copy_text(name, device.name, sizeof device.name);
  reserved[0] = '\0';
  psw_copy_text(object_id, device.objectId, sizeof device.objectId);
  ++position_;
  return true;
}
