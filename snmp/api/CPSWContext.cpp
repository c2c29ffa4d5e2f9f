/*
 * Holds what one API handle owns: a user object, a device finder and, once bound, an option object
 * and a device-information object. A process-wide set of live contexts, guarded by one mutex, lets
 * a raw handle be checked before it is used. Search passes the user and community to the finder;
 * bind builds the two device objects anew, and the readers work on the device information. The
 * Fwup variant keeps this flow but supplies its own classes through the make_ methods and treats
 * IPX and an empty find community differently.
 */
#include "PSWApi.h"
#include "CPSWContext.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "CPSWPluginUSM.h"
#include "PSWSettings.h"
#include "PSWText.h"

namespace {

std::mutex& live_lock() {
  static std::mutex lock;
  return lock;
}
// To be touched only while live_lock is held.
std::unordered_set<const void*>& live_contexts() {
  static std::unordered_set<const void*> contexts;
  return contexts;
}

bool serves_search(IPmcNetworkAddress::EProtocol kind, bool with_ipx) {
  return kind == IPmcNetworkAddress::PROTOCOL_UDP_IPV4 || kind == IPmcNetworkAddress::PROTOCOL_UDP_IPV6 ||
         (with_ipx && kind == IPmcNetworkAddress::PROTOCOL_IPX);
}

// Stands in for a null address only. IPv6 has no broadcast, so it uses the all-nodes multicast
// group; the other kinds get the limited broadcast address.
const char* default_search_address(IPmcNetworkAddress::EProtocol kind) {
  return kind == IPmcNetworkAddress::PROTOCOL_UDP_IPV6 ? "ff02::1" : "255.255.255.255";
}

}  // namespace

void psw_register_context(CPSWContext* context) {
  std::lock_guard<std::mutex> guard(live_lock());
  live_contexts().insert(context);
}

// True only for the call that really removed the handle, so when two threads close the same one,
// just one of them is told to go on.
bool psw_unregister_context(void* handle) {
  std::lock_guard<std::mutex> guard(live_lock());
  return live_contexts().erase(handle) != 0;
}

// The handle is compared as a plain address and not followed, so a stale or foreign value simply
// gives null. The lock covers the lookup alone; the caller must see to it that the context is not
// destroyed while in use.
CPSWContext* psw_find_context(void* handle) {
  if (handle == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(live_lock());
  if (live_contexts().count(handle) == 0) return nullptr;
  return static_cast<CPSWContext*>(handle);
}

// ---- CPSWContext ----------------------------------------------------------------------

CPSWContext::CPSWContext(Kind kind) : kind_(kind) {
  // An empty community means that none has been set; search and bind test the first character for
  // this.
  std::memset(find_community, 0, sizeof find_community);
  std::memset(write_community, 0, sizeof write_community);
  std::memset(option_community, 0, sizeof option_community);
}

CPSWContext::~CPSWContext() {
  // The option object, the finder with its result, the device information
  // with its tables, then the user object.
  if (option_ != nullptr) option_->destroy();
  finder_.reset();
  device_info_.reset();
  // Released last, since the option, the finder and the device information were all handed this
  // pointer.
  if (user_ != nullptr) user_->release();
  // Community strings serve as passwords in SNMPv1 and v2c, so they are not left behind in freed
  // memory.
  psw_wipe(find_community, sizeof find_community);
  psw_wipe(write_community, sizeof write_community);
  psw_wipe(option_community, sizeof option_community);
}

CPSWContext* CPSWContext::create(Kind kind, long* alloc_failure) {
  CPSWContext* context = nullptr;
  if (kind == Kind::Fwup)
    context = new (std::nothrow) CFWUPContext();
  else
    context = new (std::nothrow) CPSWContext(Kind::Psw);
  if (context == nullptr) {
    *alloc_failure = PSW_E_CONTEXT_ALLOC;
    return nullptr;
  }
  // Called from here and not from the constructor, where a virtual call would reach the base
  // version and give a Fwup context the wrong finder.
  context->finder_.reset(context->make_finder());
  if (context->finder_ != nullptr) context->user_ = CPSWPluginUSM::create(psw_default_user());
  if (context->finder_ == nullptr || context->user_ == nullptr) {
    // Works on a half-built context, as the destructor checks the option and user pointers for
    // null. The caller can tell this failure from a failed allocation of the context by the code.
    context->destroy();
    *alloc_failure = PSW_E_OUTOFMEMORY;
    return nullptr;
  }
  return context;
}

// Requires a context made by new, as create does; it must not be touched afterwards.
void CPSWContext::destroy() { delete this; }

CPSWDeviceFinder* CPSWContext::make_finder() { return new (std::nothrow) CPSWDeviceFinder(); }
CPSWPlexoOption* CPSWContext::make_option() { return new (std::nothrow) CPSWPlexoOption(); }
CPSWDeviceInfo* CPSWContext::make_device_info() { return new (std::nothrow) CPSWDeviceInfo(); }

// Returns the first non-zero result and leaves the search itself undone in that case. IPX is
// accepted here, unlike in the Fwup version.
long CPSWContext::search(const char* address, IPmcNetworkAddress::EProtocol kind, int version,
                         const PSWUsmParams& user, int timeout_ms, int retries, int max_size, int* found) {
  if (!serves_search(kind, true)) return PSW_E_NOTSUPPORTED;
  if (address == nullptr) address = default_search_address(kind);
  user_->set(version, user);
  // An empty find community leaves the one of an earlier search in place.
  if (find_community[0] != '\0') finder_->set_community(find_community);
  long result = finder_->prepare(address, kind, user_, timeout_ms, retries, max_size);
  if (result != 0) return result;
  return finder_->search(nullptr, found);
}

long CPSWContext::bind(const char* address, IPmcNetworkAddress::EProtocol kind, int version,
                       const PSWUsmParams& user, int timeout_ms, int retries, int max_size) {
  // A new binding replaces both device objects; the old device-information
  // object goes at once, so that a binding that fails part-way never leaves
  // the readers talking to the previous device.
  CPSWPlexoOption* option = make_option();
  // The new option is made before the old one is destroyed, so running out of memory at this point
  // leaves the earlier binding whole.
  if (option == nullptr) return PSW_E_OUTOFMEMORY;
  if (option_ != nullptr) option_->destroy();
  option_ = option;
  // From here until a new object is made, copy_device_entry answers PSW_E_NODEVICE.
  device_info_.reset();

  user_->set(version, user);
  if (option_community[0] != '\0') option_->SetCommunityStr(option_community);
  // A Fwup context gives its option object no protocol, while the device information below still
  // gets the real kind.
  IPmcNetworkAddress::EProtocol option_kind = kind_ == Kind::Fwup ? IPmcNetworkAddress::PROTOCOL_NONE : kind;
  long result = option_->Init(option_kind, address, user_, static_cast<uint32_t>(timeout_ms),
                              static_cast<uint32_t>(retries), static_cast<uint32_t>(max_size));
  if (result != 0) return result;

  device_info_.reset(make_device_info());
  if (device_info_ == nullptr) return PSW_E_OUTOFMEMORY;
  // The option community doubles as the read community. Both are set before initialise, and an
  // empty one leaves the object's own default in place.
  if (option_community[0] != '\0') device_info_->set_read_community(option_community);
  if (write_community[0] != '\0') device_info_->set_write_community(write_community);
  return device_info_->initialise(kind, address, user_, timeout_ms, retries, max_size);
}

long CPSWContext::copy_device_entry(int index, PSWDeviceInfo* record) {
  if (device_info_ == nullptr) return PSW_E_NODEVICE;
  return device_info_->copy_device_entry(index, record);
}

// ---- CFWUPContext ---------------------------------------------------------------------

CFWUPContext::CFWUPContext() : CPSWContext(Kind::Fwup) {}

CPSWDeviceFinder* CFWUPContext::make_finder() { return new (std::nothrow) CFWUPDeviceFinder(); }
CPSWPlexoOption* CFWUPContext::make_option() { return new (std::nothrow) CFWUPOption(); }
// serial_number depends on this type for its cast; a change here must keep to CFWUPDeviceInfo or a
// class derived from it.
CPSWDeviceInfo* CFWUPContext::make_device_info() { return new (std::nothrow) CFWUPDeviceInfo(); }

long CFWUPContext::search(const char* address, IPmcNetworkAddress::EProtocol kind, int version,
                          const PSWUsmParams& user, int timeout_ms, int retries, int max_size, int* found) {
  if (!serves_search(kind, false)) return PSW_E_NOTSUPPORTED;
  if (address == nullptr) address = default_search_address(kind);
  user_->set(version, user);
  finder_->set_community(find_community);  // an empty one empties the finder's too
  long result = finder_->prepare(address, kind, user_, timeout_ms, retries, max_size);
  if (result != 0) return result;
  return finder_->search(nullptr, found);
}

long CFWUPContext::bind(const char* address, IPmcNetworkAddress::EProtocol kind, int version,
                        const PSWUsmParams& user, int timeout_ms, int retries, int max_size) {
  return CPSWContext::bind(address, kind, version, user, timeout_ms, retries, max_size);
}

long CFWUPContext::copy_device_entry(int index, PSWDeviceInfo* record) {
  return CPSWContext::copy_device_entry(index, record);
}

long CFWUPContext::serial_number(char* out) {
  if (device_info_ == nullptr) return PSW_E_NODEVICE;
  // The static cast holds because bind fills device_info_ only through make_device_info, which
  // this class overrides.
  return static_cast<CFWUPDeviceInfo*>(device_info_.get())->serial_number(out);
}
