/*
 * Implements two kinds of SNMP target, one secured by a community text and one by USM user
 * settings, over a shared core of address, version, timeout, retries, maximum size and local port.
 * Cloning creates a fresh object through the kind's own factory and fills it with assign, which
 * copies the core first and then the settings of that kind. To reach those settings behind an
 * IPmsSnmpTarget pointer, assign and equals ask the other object for a numbered view through
 * get_interface and take null to mean a different kind. Targets live on the heap and end through
 * release.
 */
#include <cstring>
#include <new>

#include "CPmsSnmpTarget.h"
#include "PmsClone.h"

namespace {

bool same_text(const char* a, const char* b) {
  // Two null texts count as equal, while a null and an empty text do not.
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

// Asks the object for its concrete view instead of casting from the interface, so a target of
// another kind yields null. The view must be stored as exactly this class, because the cast back
// from void cannot adjust for base classes.
CPmsCommunityTarget* as_community(IPmsSnmpTarget* target) {
  void* view = nullptr;
  if (target != nullptr) target->get_interface(PMS_TARGET_VIEW_COMMUNITY, &view);
  return static_cast<CPmsCommunityTarget*>(view);
}

CPmsUsmTarget* as_usm(IPmsSnmpTarget* target) {
  void* view = nullptr;
  if (target != nullptr) target->get_interface(PMS_TARGET_VIEW_USM, &view);
  return static_cast<CPmsUsmTarget*>(view);
}

// A clone is a fresh target of the source's own kind that took over the
// source's values; when either step fails the caller gets null and the code.
template <class Target>
IPmsSnmpTarget* clone_target(Target* (*create)(long*), IPmsSnmpTarget* source, long* err) {
  return pms_clone<Target>(create, [source](Target* copy) { return copy->assign(source); }, err);
}

}  // namespace

// ---- common part ---------------------------------------------------------------

CPmsSnmpTargetCore::~CPmsSnmpTargetCore() {
  // The core owns the clone made by set_address, not the object the caller passed in.
  if (address_ != nullptr) address_->release();
}

long CPmsSnmpTargetCore::set_address(IPmcNetworkAddress* address) {
  if (address == address_) return PMC_S_OK;
  IPmcNetworkAddress* copy = nullptr;
  long code = PMC_S_OK;
  if (address != nullptr) {
    // The clone is made before the old address is released. If cloning fails, the target ends up
    // with no address and the caller gets the code, since the null copy still replaces the old
    // one.
    code = address->clone(&copy);
    if (code != PMC_S_OK) copy = nullptr;
  }
  if (address_ != nullptr) address_->release();
  address_ = copy;
  return code;
}

long CPmsSnmpTargetCore::copy_core(IPmsSnmpTarget* other) {
  if (other == nullptr) return PMC_E_INVALIDARG;
  // The address is the one step here that can fail, so it goes first; on failure the plain numbers
  // keep their old values.
  long code = set_address(other->address());
  if (code != PMC_S_OK) return code;
  version_ = other->version();
  timeout_ = other->timeout();
  retries_ = other->retries();
  max_size_ = other->max_size();
  local_port_ = other->local_port();
  return PMC_S_OK;
}

// ---- community target -------------------------------------------------------------

CPmsCommunityTarget::~CPmsCommunityTarget() { delete[] community_; }

long CPmsCommunityTarget::accept(IPmsSnmpTargetVisitor* visitor) {
  return visitor != nullptr ? visitor->visit_community(this) : PMC_E_INVALIDARG;
}

void CPmsCommunityTarget::release() { delete this; }

void CPmsCommunityTarget::clear_security() {
  delete[] community_;
  community_ = nullptr;
}

IPmsSnmpTarget* CPmsCommunityTarget::clone(long* err) { return clone_target(pms_create_community_target_object, this, err); }

long CPmsCommunityTarget::assign(IPmsSnmpTarget* other) {
  if (other == nullptr) return PMC_E_INVALIDARG;
  if (other == static_cast<IPmsSnmpTarget*>(this)) return PMC_S_OK;
  long code = copy_core(other);
  if (code != PMC_S_OK) return code;
  CPmsCommunityTarget* source = as_community(other);
  if (source == nullptr) return PMC_E_INVALIDARG;
  return set_community(source->community());
}

bool CPmsCommunityTarget::equals(IPmsSnmpTarget* other) {
  CPmsCommunityTarget* source = as_community(other);
  // The community text alone decides; address, version and the other core settings take no part.
  return source != nullptr && same_text(community_, source->community());
}

// With several base classes one object can have a different address as each type, so a view is
// cast to the exact type the asker will cast back to. No reference is counted: a view lasts only
// as long as the target.
void CPmsCommunityTarget::get_interface(int identity, void** out) {
  if (out == nullptr) return;
  switch (identity) {
    case PMS_TARGET_VIEW_TARGET: *out = static_cast<IPmsSnmpTarget*>(this); break;
    case PMS_TARGET_VIEW_CORE: *out = static_cast<CPmsSnmpTargetCore*>(this); break;
    case PMS_TARGET_VIEW_COMMUNITY: *out = this; break;
    case PMS_TARGET_VIEW_COMMUNITY_OPS: *out = static_cast<IPmsCommunityTarget*>(this); break;
    default: *out = nullptr; break;
  }
}

long CPmsCommunityTarget::set_community(const char* community) {
  // Passing the target its own pointer must stop here, since the next step would delete the text
  // before it could be copied.
  if (community == community_) return PMC_S_OK;
  // The old text goes before the new one is allocated, so running out of memory leaves the target
  // without a community.
  delete[] community_;
  community_ = nullptr;
  if (community == nullptr) return PMC_S_OK;
  const size_t length = std::strlen(community);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) return PMC_E_OUTOFMEMORY;
  std::memcpy(copy, community, length + 1);
  community_ = copy;
  return PMC_S_OK;
}

// ---- USM target ---------------------------------------------------------------------

CPmsUsmTarget::~CPmsUsmTarget() = default;

long CPmsUsmTarget::accept(IPmsSnmpTargetVisitor* visitor) {
  return visitor != nullptr ? visitor->visit_usm(this) : PMC_E_INVALIDARG;
}

void CPmsUsmTarget::release() { delete this; }

IPmsSnmpTarget* CPmsUsmTarget::clone(long* err) { return clone_target(pms_create_usm_target, this, err); }

long CPmsUsmTarget::assign(IPmsSnmpTarget* other) {
  if (other == nullptr) return PMC_E_INVALIDARG;
  if (other == static_cast<IPmsSnmpTarget*>(this)) return PMC_S_OK;
  long code = copy_core(other);
  if (code != PMC_S_OK) return code;
  CPmsUsmTarget* source = as_usm(other);
  if (source == nullptr) return PMC_E_INVALIDARG;
  IPmcString* engine = source->engine_id();
  // The setters run in order until one fails. code then holds that setter's result, and whatever
  // was copied before it, core included, stays in place.
  if ((code = set_user(source->user())) != PMC_S_OK || (code = set_security_level(source->security_level())) != PMC_S_OK ||
      (code = set_auth_protocol(source->auth_protocol())) != PMC_S_OK ||
      (code = set_priv_protocol(source->priv_protocol())) != PMC_S_OK ||
      (code = set_auth_passphrase(source->auth_passphrase())) != PMC_S_OK ||
      (code = set_priv_passphrase(source->priv_passphrase())) != PMC_S_OK ||
      (code = set_context_name(source->context_name())) != PMC_S_OK ||
      (code = set_engine_id(engine->data(), engine->length())) != PMC_S_OK)
    return code;
  return PMC_S_OK;
}

bool CPmsUsmTarget::equals(IPmsSnmpTarget* other) {
  CPmsUsmTarget* source = as_usm(other);
  return source != nullptr && user_ == source->user() && level_ == source->security_level() &&
         auth_protocol_ == source->auth_protocol() && priv_protocol_ == source->priv_protocol() &&
         auth_passphrase_ == source->auth_passphrase() && priv_passphrase_ == source->priv_passphrase() &&
         context_name_ == source->context_name();
}

void CPmsUsmTarget::get_interface(int identity, void** out) {
  if (out == nullptr) return;
  switch (identity) {
    case PMS_TARGET_VIEW_TARGET: *out = static_cast<IPmsSnmpTarget*>(this); break;
    case PMS_TARGET_VIEW_CORE: *out = static_cast<CPmsSnmpTargetCore*>(this); break;
    case PMS_TARGET_VIEW_USM: *out = this; break;
    case PMS_TARGET_VIEW_USM_OPS: *out = static_cast<IPmsUsmTarget*>(this); break;
    default: *out = nullptr; break;
  }
}

long CPmsUsmTarget::set_user(const char* user) {
  if (user == nullptr) {
    user_.clear();
    return PMC_S_OK;
  }
  // The limit counts bytes without the closing 0. A name of exactly PMS_USM_USER_MAX bytes passes;
  // a longer one is refused and the earlier user stays.
  if (std::strlen(user) > static_cast<size_t>(PMS_USM_USER_MAX)) return PMC_E_INVALIDARG;
  user_.assign(user);
  return PMC_S_OK;
}

long CPmsUsmTarget::set_auth_passphrase(const char* passphrase) {
  auth_passphrase_.assign(passphrase);
  return PMC_S_OK;
}

long CPmsUsmTarget::set_priv_passphrase(const char* passphrase) {
  priv_passphrase_.assign(passphrase);
  return PMC_S_OK;
}

long CPmsUsmTarget::set_context_name(const char* name) {
  context_name_.assign(name);
  return PMC_S_OK;
}

long CPmsUsmTarget::set_engine_id(const unsigned char* bytes, unsigned length) {
  // Null or zero length means no engine id, and clearing it counts as success.
  if (bytes == nullptr || length == 0) {
    engine_id_.clear();
    return PMC_S_OK;
  }
  return engine_id_.assign(bytes, length);
}

// ---- factories --------------------------------------------------------------------------

CPmsCommunityTarget* pms_create_community_target_object(long* result) {
  // Returns the concrete type, because clone_target calls assign on the copy before handing it out
  // as an interface.
  CPmsCommunityTarget* target = new (std::nothrow) CPmsCommunityTarget;
  pmc_put(result, target != nullptr ? PMC_S_OK : PMC_E_OUTOFMEMORY);
  return target;
}

IPmsSnmpTarget* pms_create_community_target(long* result) {
  CPmsCommunityTarget* target = pms_create_community_target_object(result);
  return target != nullptr ? target->target() : nullptr;
}

CPmsUsmTarget* pms_create_usm_target(long* result) {
  CPmsUsmTarget* target = new (std::nothrow) CPmsUsmTarget;
  pmc_put(result, target != nullptr ? PMC_S_OK : PMC_E_OUTOFMEMORY);
  return target;
}
