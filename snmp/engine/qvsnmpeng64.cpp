// The 64-bit SNMP engine: an adapter that hands every request to the SNMP
// device-communication library's own request object (qvsnmp), turning the
// user block of init into that object's separate arguments.
#include "qvsnmpeng64.h"

#include <new>

#include "IPmcGetData.h"
#include "qvplat/guard.h"
#include "win/modules.h"

namespace {

class CEngineGetData final : public IPmcGetData64 {
 public:
  explicit CEngineGetData(IPmcGetData* inner) : inner_(inner) {}
  void release() override { delete this; }
  long set_community(const char* community) override { return inner_->set_community(community); }
  long init(const char* address, IPmcNetworkAddress::EProtocol kind, unsigned short port, int version,
            const PmcUsmBlock64* user, int timeout_ms, int retries, int max_size) override {
    if (version == 2 && user == nullptr) return PMC_E_INVALIDARG;
    return inner_->init(address, kind, port, version, user ? user->userName : nullptr, user ? user->securityLevel : 0,
                        user ? user->authProtocol : 0, user ? user->privProtocol : 0,
                        user ? user->authPassphrase : nullptr, user ? user->privPassphrase : nullptr,
                        user ? user->contextName : nullptr, timeout_ms, retries, max_size);
  }
  long add_oid_string(const char* oid, bool instance_zero) override { return inner_->add_oid_string(oid, instance_zero); }
  long add_oid_value(const char* oid, const char* instance, int value) override {
    return inner_->add_oid_value(oid, instance, value);
  }
  long set_data() override { return inner_->set_data(); }
  long get_data(IPmcPtrList<IPmsPdu>* list, const char* oid) override { return inner_->get_data(list, oid); }
  long get_value_string(char* buffer) override { return inner_->get_value_string(buffer); }
  long get_values_integer(int* values, int count) override { return inner_->get_values_integer(values, count); }
  long get_value_integer(int* value) override { return inner_->get_value_integer(value); }
  long parse_address(const char* address, int* kind) override { return inner_->parse_address(address, kind); }

 private:
  ~CEngineGetData() override { inner_->release(); }
  IPmcGetData* inner_;
};

// Both exports run behind the entry guard: an exception stops here as a null
// object and PMC_E_OUTOFMEMORY (an allocation failure) or PMC_E_FAIL.
template <class T, class Body>
T* GuardedCreate(const char* entry, long* result, Body body) noexcept {
  T* made = nullptr;
  const HRESULT hr = qvplat::GuardedHr(entry, [&]() -> HRESULT {
    made = body();
    return S_OK;
  });
  if (hr != S_OK && result != nullptr) *result = hr == E_OUTOFMEMORY ? PMC_E_OUTOFMEMORY : PMC_E_FAIL;
  return made;
}

IPmcPtrList<IPmsPdu>* CreatePduList(long* result) {
  return GuardedCreate<IPmcPtrList<IPmsPdu>>("CreatePduList", result, [&] { return pms_create_pdu_list(result); });
}

IPmcGetData64* CreateGetData(long* result) {
  return GuardedCreate<IPmcGetData64>("CreateGetData", result, [&]() -> IPmcGetData64* {
    long code = PMC_S_OK;
    IPmcGetData* inner = pmc_create_get_data(&code);
    if (inner == nullptr) {
      if (result) *result = code != PMC_S_OK ? code : PMC_E_OUTOFMEMORY;
      return nullptr;
    }
    auto* request = new (std::nothrow) CEngineGetData(inner);
    if (request == nullptr) inner->release();
    if (result) *result = request != nullptr ? PMC_S_OK : PMC_E_OUTOFMEMORY;
    return request;
  });
}

}  // namespace

// The decorated names are not names the host's linker can give a function:
// the export table carries them.
QV_MODULE_EXPORTS = {
    {QVSNMPENG64_CREATE_PDU_LIST, reinterpret_cast<void*>(&CreatePduList)},
    {QVSNMPENG64_CREATE_GET_DATA, reinterpret_cast<void*>(&CreateGetData)},
    {nullptr, nullptr},
};
