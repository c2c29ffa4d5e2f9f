// The request object (IPmcGetData) and the device finder
// (IPmcFindDeviceSnmp): one device or broadcast address, one PDU, one
// exchange through a session dispatcher made for it.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "CPmcAutoPtr.h"
#include "CPmcRequestCore.h"
#include "IPmcFindDeviceSnmp.h"
#include "IPmcGetData.h"
#include "PSWText.h"
#include "SessionDispatcher.h"

namespace {

constexpr int kErrorNoSuchName = 2;

using Dispatcher = CPmcAutoPtr<SessionDispatcher>;

long make_dispatcher(Dispatcher& dispatcher) {
  long result = PMC_S_OK;
  dispatcher = pms_create_session_dispatcher(&result);
  if (!dispatcher) return result != PMC_S_OK ? result : PMC_E_OUTOFMEMORY;
  return PMC_S_OK;
}

// The dotted text of a binding's OID (null and 0 when it has none).
const char* oid_text(IPmsVarBind* binding, unsigned* length) {
  *length = 0;
  IPmsOid* oid = binding != nullptr ? binding->oid() : nullptr;
  if (oid == nullptr) return nullptr;
  return reinterpret_cast<const char*>(pms_oid_value(oid)->get_bytes(length, nullptr));
}

class CPmcGetData final : public CPmcRequestForwarder<IPmcGetData> {
 public:
  void release() override { delete this; }
  long add_oid_string(const char* oid, bool instance_zero) override {
    return core_.add_binding(oid, instance_zero ? "0" : nullptr, nullptr);
  }
  long add_oid_value(const char* oid, const char* instance, int value) override {
    if (!core_.initialised()) return PMC_E_INVALIDARG;
    long result = PMC_S_OK;
    IPmsValue* integer = pms_create_value_from_int(value, PMS_ASN_INTEGER, &result);
    if (integer == nullptr) return result != PMC_S_OK ? result : PMC_E_OUTOFMEMORY;
    result = core_.add_binding(oid, instance, integer);
    if (result != PMC_S_OK) integer->release();
    return result;
  }

  long set_data() override {
    long result = exchange(PMS_PDU_SET);
    if (result != PMC_S_OK) return result;
    // Any error status means the agent did not take the values.
    return core_.pdu()->error_status() == 0 ? PMC_S_OK : PMC_E_NOVARBIND;
  }

  long get_data(IPmcPtrList<IPmsPdu>* list, const char* oid) override;

  long get_value_string(char* buffer) override {
    if (buffer == nullptr) return PMC_E_INVALIDARG;
    long result = exchange(PMS_PDU_GET);
    if (result != PMC_S_OK) return result;
    IPmsValue* value = nullptr;
    core_.pdu()->take_first(nullptr, &value);
    if (value == nullptr) return PMC_E_NOVARBIND;
    long err = PMC_S_OK;
    IPmcString* text = value->to_text_string(&err);
    size_t copied = 0;
    if (text != nullptr) {
      if (text->length() != 0)
        copied = psw_copy_bytes(buffer, PMC_GET_DATA_TEXT_SIZE, text->data(), text->length());
      text->release();
    }
    buffer[copied] = '\0';
    value->release();
    return PMC_S_OK;
  }

  long get_values_integer(int* values, int count) override {
    if (values == nullptr && count > 0) return PMC_E_INVALIDARG;
    long result = exchange(PMS_PDU_GET);
    if (result != PMC_S_OK) return result;
    for (int i = 0; i < count; ++i) {
      IPmsValue* value = nullptr;
      core_.pdu()->take_first(nullptr, &value);
      if (value == nullptr) return PMC_E_NOVARBIND;
      values[i] = IntegerOf(value);
      value->release();
    }
    return PMC_S_OK;
  }

  long get_value_integer(int* value) override {
    if (value == nullptr) return PMC_E_INVALIDARG;
    long result = exchange(PMS_PDU_GET);
    if (result != PMC_S_OK) return result;
    IPmsValue* first = nullptr;
    core_.pdu()->take_first(nullptr, &first);
    if (first == nullptr) return PMC_E_NOVARBIND;
    *value = IntegerOf(first);
    first->release();
    return PMC_S_OK;
  }

 private:
  ~CPmcGetData() override = default;

  // The value as an integer: an INTEGER as it is, an unsigned one (a
  // Counter32, Gauge32 or TimeTicks: a page counter, a level) in its 32 bits.
  static int IntegerOf(IPmsValue* value) {
    const int type = value->type();
    if (type == PMS_ASN_COUNTER || type == PMS_ASN_GAUGE || type == PMS_ASN_TIMETICKS)
      return static_cast<int>(value->to_uint(nullptr));
    return value->to_int(nullptr);
  }

  long exchange(int type) {
    if (!core_.initialised()) return PMC_E_INVALIDARG;  // nothing is sent before init
    core_.pdu()->set_type(type);
    Dispatcher dispatcher;
    long result = make_dispatcher(dispatcher);
    if (result != PMC_S_OK) return result;
    return dispatcher->send_sync(core_.pdu(), core_.target());
  }
};

long CPmcGetData::get_data(IPmcPtrList<IPmsPdu>* list, const char* oid) {
  if (list == nullptr) return PMC_E_INVALIDARG;
  if (!core_.initialised()) return PMC_E_INVALIDARG;
  Dispatcher dispatcher;
  long result = make_dispatcher(dispatcher);
  if (result != PMC_S_OK) return result;
  CPmcAutoPtr<IPmsValue> root(pms_create_oid(oid, &result));
  if (!root) return result != PMC_S_OK ? result : PMC_E_INVALIDARG;

  IPmsPdu* pdu = core_.pdu();
  // The OID the last request asked for; every reply must lie after it, or an
  // agent that repeats itself would keep the walk going for ever.
  std::vector<char> previous;
  {
    unsigned length = 0;
    IPmsVarBindList* bindings = pdu->bindings();
    const char* first = oid_text(bindings != nullptr ? bindings->at(0) : nullptr, &length);
    if (first != nullptr) previous.assign(first, first + length);
  }
  for (;;) {
    pdu->set_type(PMS_PDU_GETNEXT);
    result = dispatcher->send_sync(pdu, core_.target());
    if (result != PMC_S_OK) return result;

    // The end of the agent's view: an SNMPv1 noSuchName, or an exception
    // value in place of the next object.
    if (pdu->error_status() != 0) return pdu->error_status() == kErrorNoSuchName ? PMC_S_OK : PMC_E_NOVARBIND;
    IPmsVarBindList* bindings = pdu->bindings();
    IPmsVarBind* first = bindings != nullptr ? bindings->at(0) : nullptr;
    unsigned length = 0;
    const char* reply_oid = oid_text(first, &length);
    if (reply_oid == nullptr) return PMC_E_NOVARBIND;
    IPmsValue* value = first->value();
    if (value != nullptr && value->type() >= PMS_ASN_NOSUCHOBJECT && value->type() <= PMS_ASN_ENDOFMIBVIEW)
      return PMC_S_OK;

    std::string reply_text(reply_oid, length);
    int relation = root->as_oid()->compare_text(reply_text.c_str(), nullptr);
    // Relations of the root to the reply: the reply below the root (1), or
    // the odd case of the root below the reply (2), continue the walk.
    if (relation != PMS_OID_OTHER_BELOW && relation != PMS_OID_THIS_BELOW) return PMC_S_OK;
    if (pmc_compare_oid_numeric(reply_oid, length, previous.data(), static_cast<unsigned>(previous.size())) <= 0)
      return PMC_E_NOVARBIND;
    previous.assign(reply_oid, reply_oid + length);

    IPmsPdu* copy = pdu->clone(&result);
    if (copy == nullptr) return result != PMC_S_OK ? result : PMC_E_OUTOFMEMORY;
    result = list->push_back(copy);
    if (result != PMC_S_OK) {
      copy->release();
      return result;
    }
  }
}

class CPmcFindDeviceSnmp final : public CPmcRequestForwarder<IPmcFindDeviceSnmp> {
 public:
  void release() override { delete this; }
  long add_oid_string(const char* oid) override { return core_.add_binding(oid, "0", nullptr); }
  long send_broad_cast(IPmsSnmpPacketList** replies) override {
    if (replies == nullptr) return PMC_E_INVALIDARG;
    *replies = nullptr;
    if (!core_.initialised()) return PMC_E_INVALIDARG;
    core_.pdu()->set_type(PMS_PDU_GET);
    Dispatcher dispatcher;
    long result = make_dispatcher(dispatcher);
    if (result != PMC_S_OK) return result;
    IPmsSnmpPacketList* list = nullptr;
    result = dispatcher->send_broad_cast_sync(core_.pdu(), core_.target(), &list);
    if (result != PMC_S_OK) {
      if (list != nullptr) list->destroy();
      return result;
    }
    *replies = list;
    return PMC_S_OK;
  }

 private:
  ~CPmcFindDeviceSnmp() = default;
};

}  // namespace

IPmcGetData* pmc_create_get_data(long* result) {
  IPmcGetData* request = new (std::nothrow) CPmcGetData();
  if (result != nullptr) *result = request != nullptr ? PMC_S_OK : PMC_E_OUTOFMEMORY;
  return request;
}

IPmcFindDeviceSnmp* pmc_create_find_device_snmp(long* result) {
  IPmcFindDeviceSnmp* finder = new (std::nothrow) CPmcFindDeviceSnmp();
  if (result != nullptr) *result = finder != nullptr ? PMC_S_OK : PMC_E_OUTOFMEMORY;
  return finder;
}
