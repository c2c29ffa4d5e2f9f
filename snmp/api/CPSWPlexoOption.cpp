/*
 * Option objects for three kinds of binding, each with its own Init. CPSWPlexoOption first lets
 * CPSWDevCommOption::Init do the common setup, then asks the device for its object identifier and
 * accepts a single model. The identifier stays in model_oid_, where is_supported_OID can test it
 * later without another request. The two CFWUP classes go through common setup without this model
 * check.
 */
#include <cstring>

#include "PSWApi.h"
#include "CPmcAutoPtr.h"
#include "IPmcGetData.h"
#include "PSWApi.h"
#include "PSWDeviceOption.h"
#include "PSWRequest.h"
#include "PSWText.h"

namespace {
}  // namespace

// ---- CPSWPlexoOption --------------------------------------------------------------

CPSWPlexoOption::CPSWPlexoOption() { std::memset(model_oid_, 0, sizeof model_oid_); }
// The copy carries model_oid_ along, so it can answer is_supported_OID without asking the device
// again.
CPSWPlexoOption::CPSWPlexoOption(const CPSWPlexoOption& other) = default;
CPSWPlexoOption& CPSWPlexoOption::operator=(const CPSWPlexoOption& other) = default;
CPSWPlexoOption::~CPSWPlexoOption() = default;

long CPSWPlexoOption::Init(IPmcNetworkAddress::EProtocol kind, const char* address, IPSWPluginUSM* user,
                           uint32_t timeout_ms, uint32_t retries, uint32_t max_size) {
  long result = CPSWDevCommOption::Init(kind, address, user, timeout_ms, retries, max_size);
  if (result != 0) return result;
  // The probe reads the address, protocol, port and user members, so it must follow a successful
  // base Init.
  return is_supported_device();
}

long CPSWPlexoOption::is_supported_device() {
  long result = 0;
  CPmcAutoPtr<IPmcGetData> request(pmc_create_get_data(&result));
  if (!request) {
    // The factory normally reports its own code with the null pointer; -3 is the fallback, because
    // returning 0 here would mean a supported device.
    if (result == 0) result = -3;
    psw_log_step("pmc_create_get_data()", result);
    return result;
  }
  // An address of another protocol than the binding's transport is refused
  // before anything is sent.
  int kind = 0;
  result = request->parse_address(address_, &kind);
  if (result != 0) return result;
  if (kind != protocol_) return PSW_E_INVALIDARG;

  if (community_set_) {
    result = request->set_community(community_);
    if (result != 0) {
      psw_log_step("pGetData->set_community()", result);
      return result;
    }
  }
  result = request->init(address_, protocol_, port_, usm_.version, usm_.user, usm_.security_level,
                         usm_.auth_protocol, usm_.priv_protocol, usm_.auth_passphrase, usm_.priv_passphrase,
                         usm_.context_name,
                         static_cast<int>(timeout_), static_cast<int>(retries_), static_cast<int>(max_size_));
  if (result != 0) {
    psw_log_step("pGetData->init()", result);
    return result;
  }
  // The true argument adds instance 0 to the identifier. The request must be initialised by now,
  // or get_value_string refuses to send.
  result = request->add_oid_string(kPswSysObjectId, true);
  if (result != 0) {
    psw_log_step("pGetData->add_oid_string()", result);
    return result;
  }
  // get_value_string may fill up to PMC_GET_DATA_TEXT_SIZE bytes, so the buffer must have that
  // size.
  char text[PMC_GET_DATA_TEXT_SIZE] = {};
  result = request->get_value_string(text);
  // A failed exchange leaves before model_oid_ is cleared, so an identifier from an earlier call
  // survives.
  if (result != 0) return result;
  // The identifier is kept also for another model, where the caller can
  // still ask what it is.
  std::memset(model_oid_, 0, sizeof model_oid_);
  psw_copy_text(model_oid_, text, sizeof model_oid_);
  // The full reply is compared, not the copy limited to the size of model_oid_. Another model
  // gives PSW_E_INVALIDARG, although its identifier has been kept.
  return std::strcmp(text, PSW_SUPPORTED_MODEL_OID) == 0 ? 0 : PSW_E_INVALIDARG;
}

// Tests whether the kept identifier starts with the given text: with 1.3.6.1.4 kept, 1.3.6 matches
// and 1.3.6.1.4.1 does not. Null and empty text always match; before an identifier is kept,
// nothing else does.
bool CPSWPlexoOption::is_supported_OID(const char* oid) {
  if (oid == nullptr) return true;
  return std::strncmp(model_oid_, oid, std::strlen(oid)) == 0;
}

// Null pointers are refused here, before the base lookup sees them; the index is passed on
// unchecked.
long CPSWPlexoOption::get_option(const char* name, const char** value, int index) const {
  if (name == nullptr || value == nullptr) return PSW_E_INVALIDARG;
  return CPSWDevCommOption::get_option(name, value, index);
}

long CPSWPlexoOption::get_option(const char* name, int32_t* value, int index) const {
  if (name == nullptr || value == nullptr) return PSW_E_INVALIDARG;
  return CPSWDevCommOption::get_option(name, value, index);
}

long CPSWPlexoOption::get_option(const char* name, bool* value, int index) const {
  if (name == nullptr || value == nullptr) return PSW_E_INVALIDARG;
  return CPSWDevCommOption::get_option(name, value, index);
}

// ---- CFWUPOption -------------------------------------------------------------------

CFWUPOption::CFWUPOption() = default;
CFWUPOption::CFWUPOption(const CFWUPOption& other) = default;
CFWUPOption& CFWUPOption::operator=(const CFWUPOption& other) = default;
CFWUPOption::~CFWUPOption() = default;

// Success says nothing about the model, since is_supported_device is not involved.
long CFWUPOption::Init(IPmcNetworkAddress::EProtocol kind, const char* address, IPSWPluginUSM* user,
                       uint32_t timeout_ms, uint32_t retries, uint32_t max_size) {
  return CPSWDevCommOption::Init(kind, address, user, timeout_ms, retries, max_size);
}

// ---- CFWUPDevCommOption ---------------------------------------------------------------

CFWUPDevCommOption::CFWUPDevCommOption() = default;
CFWUPDevCommOption::CFWUPDevCommOption(const CFWUPDevCommOption& other) = default;
CFWUPDevCommOption& CFWUPDevCommOption::operator=(const CFWUPDevCommOption& other) = default;
CFWUPDevCommOption::~CFWUPDevCommOption() = default;

long CFWUPDevCommOption::Init(IPmcNetworkAddress::EProtocol kind, const char* address, IPSWPluginUSM* user,
                              uint32_t timeout_ms, uint32_t retries, uint32_t max_size) {
  return init_common(kind, address, user, timeout_ms, retries, max_size, false);
}
