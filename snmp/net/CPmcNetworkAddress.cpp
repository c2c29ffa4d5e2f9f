/*
 * Holds one network address as text, kind and port. Text enters through store_text, either after
 * the address service has classified it, which also fixes the kind, or unchecked with the caller's
 * kind. The validity test, normal form and comparison go back to that service. The factories
 * return an object the caller must end with release.
 */
#include "CPmcNetworkAddress.h"

#include <cstring>
#include <new>
#include <string>

#include "CPmcAutoPtr.h"
#include "PmcAddressService.h"

namespace {

void put(long* result, long code) {
  if (result != nullptr) *result = code;
}

}  // namespace

CPmcNetworkAddress::~CPmcNetworkAddress() {
  if (text_ != nullptr) text_->release();
}

void CPmcNetworkAddress::release() { delete this; }

long CPmcNetworkAddress::store_text(const char* text) {
  // Hexadecimal digits in lower case, as the address's normal form has them.
  std::string lowered(text);
  // lowered is a separate copy, so text may even point into the string held by text_.
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  long code = PMC_S_OK;
  if (text_ == nullptr) text_ = pmc_create_string(&code);
  if (text_ != nullptr) code = text_->assign_text(lowered.c_str());
  return code;
}

long CPmcNetworkAddress::set_text(const char* text) {
  if (text == nullptr) return PMC_E_INVALIDARG;
  EProtocol found = PROTOCOL_NONE;
  long code = pmc_address_classify(text, &found);
  if (code != PMC_S_OK) return code;
  // Once a kind is set, text of another kind is refused: an IPv4 object does not take "fe80::1"
  // until set_kind(PROTOCOL_NONE) clears it. kind_ changes after the text is stored, so a failure
  // leaves it as it was.
  if (kind_ != PROTOCOL_NONE && kind_ != found) return PMC_E_INVALIDARG;
  code = store_text(text);
  if (code != PMC_S_OK) return code;
  kind_ = found;
  return PMC_S_OK;
}

long CPmcNetworkAddress::set(const char* text, EProtocol kind, unsigned short port) {
  if (text == nullptr) return PMC_E_INVALIDARG;
  long code = store_text(text);
  if (code != PMC_S_OK) return code;
  // PROTOCOL_NONE and 0 mean "keep the present value" here, unlike in set_kind and set_port, which
  // store them.
  if (kind != PROTOCOL_NONE) kind_ = kind;
  if (port != 0) port_ = port;
  return PMC_S_OK;
}

long CPmcNetworkAddress::get(IPmcString** copy, EProtocol* kind, unsigned short* port) {
  if (copy == nullptr) return PMC_E_INVALIDARG;
  *copy = nullptr;
  // An object without text gives a null copy and still succeeds.
  if (text_ != nullptr) {
    long code = text_->clone(copy);
    if (code != PMC_S_OK) return code;
  }
  if (kind != nullptr) *kind = kind_;
  if (port != nullptr) *port = port_;
  return PMC_S_OK;
}

long CPmcNetworkAddress::set_kind(EProtocol kind) {
  kind_ = kind;
  return PMC_S_OK;
}

long CPmcNetworkAddress::set_port(unsigned short port) {
  port_ = port;
  return PMC_S_OK;
}

bool CPmcNetworkAddress::equals(IPmcNetworkAddress* other) {
  if (other == nullptr) return false;
  bool same = false;
  // If either side has no text the service answers with a failure, so two objects without text are
  // not equal.
  if (pmc_address_same(text_data(), other->text_data(), &same) != PMC_S_OK || !same) return false;
  // Port 0 in other matches any port, but not the reverse: 161 here equals 0 there, while 0 here
  // does not equal 161 there.
  return kind_ == other->kind() && (other->port() == 0 || other->port() == port_);
}

long CPmcNetworkAddress::clone(IPmcNetworkAddress** copy) {
  if (copy == nullptr) return PMC_E_INVALIDARG;
  *copy = nullptr;
  // Running out of memory is reported as such, not as a wrong argument.
  CPmcAutoPtr<CPmcNetworkAddress> made(new (std::nothrow) CPmcNetworkAddress);
  if (!made) return PMC_E_OUTOFMEMORY;
  if (text_ != nullptr) {
    // Copied without classification, so an object holding an unchecked text can be cloned too.
    const long code = made->store_text(text_->c_str());
    if (code != PMC_S_OK) return code;
  }
  made->kind_ = kind_;
  made->port_ = port_;
  *copy = made.detach();
  return PMC_S_OK;
}

bool CPmcNetworkAddress::is_valid() {
  EProtocol found = PROTOCOL_NONE;
  return text_ != nullptr && pmc_address_classify(text_->c_str(), &found) == PMC_S_OK && found != PROTOCOL_NONE;
}

long CPmcNetworkAddress::normalise() {
  if (text_ == nullptr) return PMC_E_INVALIDARG;
  IPmcString* normal = nullptr;
  long code = pmc_address_normal_form(text_->c_str(), &normal);
  if (code != PMC_S_OK) return code;
  code = store_text(normal->c_str());
  normal->release();
  return code;
}

const char* CPmcNetworkAddress::text_data() { return text_ != nullptr ? text_->c_str() : nullptr; }

IPmcNetworkAddress* pmc_create_network_address(long* result) {
  CPmcNetworkAddress* address = new (std::nothrow) CPmcNetworkAddress;
  put(result, address != nullptr ? PMC_S_OK : PMC_E_OUTOFMEMORY);
  return address;
}

IPmcNetworkAddress* pmc_create_network_address_from_text(const char* text, unsigned short port, long* result) {
  IPmcNetworkAddress* address = pmc_create_network_address(result);
  if (address == nullptr) return nullptr;
  long code = address->set_text(text);
  if (code == PMC_S_OK) code = address->set_port(port);
  if (code != PMC_S_OK) {
    address->release();
    // The creation step has already put success into result, so the failure code must overwrite
    // it.
    put(result, code);
    return nullptr;
  }
  return address;
}

IPmcNetworkAddress* pmc_create_network_address_with_kind(const char* text, IPmcNetworkAddress::EProtocol kind,
                                                         unsigned short port, long* result) {
  IPmcNetworkAddress* address = pmc_create_network_address(result);
  if (address == nullptr) return nullptr;
  // The text is not classified here, so a malformed one yields an object whose is_valid answers
  // false.
  long code = address->set(text, kind, port);
  if (code != PMC_S_OK) {
    address->release();
    put(result, code);
    return nullptr;
  }
  return address;
}
