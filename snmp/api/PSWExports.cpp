// The exported functions of qvsnmp. Each checks its arguments, looks its
// context up among the live ones and hands the work to the context or to
// its device objects. No exception leaves the library: memory exhaustion
// inside is reported as -3.
#include <windows.h>

#include <cstring>
#include <new>

// Defined ahead of the includes that follow, so a declaration in them that uses this macro sees
// the export form.
#define QVSNMP_API QV_EXPORT
#include "CPSWContext.h"
#include "PSWApi.h"
#include "PSWText.h"
#include "PmcAddressService.h"
#include "qvplat/guard.h"

namespace {

// Transport codes of the callers to the framework's protocol kinds; false
// for a code outside the table.
bool protocol_of(int32_t transport, IPmcNetworkAddress::EProtocol* kind) {
  // PSW_TRANSPORT_NONE counts as a known code here, so searches and bindings accept it; a caller
  // that must refuse it, such as PSWTransportAvailable, has to test for it first. On false, *kind
  // is left unset and must not be read.
  switch (transport) {
    case PSW_TRANSPORT_UDP: *kind = IPmcNetworkAddress::PROTOCOL_UDP_IPV4; return true;
    case PSW_TRANSPORT_IPX: *kind = IPmcNetworkAddress::PROTOCOL_IPX; return true;
    case PSW_TRANSPORT_NONE: *kind = static_cast<IPmcNetworkAddress::EProtocol>(3); return true;
    case PSW_TRANSPORT_UDP6: *kind = IPmcNetworkAddress::PROTOCOL_UDP_IPV6; return true;
    default: return false;
  }
}

// Runs `body` behind the entry guard: an escaping allocation failure is
// -3, any other exception the invalid-argument code, as before; each with
// the guard's line naming `entry`.
template <class Body>
int32_t guarded(const char* entry, Body body) {
  // Starts as the invalid-argument code and is replaced only when the body returns normally.
  int32_t result = PSW_E_INVALIDARG;
  const HRESULT hr = qvplat::GuardedHr(entry, [&]() -> HRESULT {
    // The bodies return long or int32_t; both are 32 bits wide on Windows, so the cast loses
    // nothing.
    result = static_cast<int32_t>(body());
    return S_OK;
  });
  if (hr == E_OUTOFMEMORY) return PSW_E_OUTOFMEMORY;
  // S_OK here means only that the body ran to its end. Its own code then goes out unchanged: a
  // body that returns PSW_E_NODEVICE yields PSW_E_NODEVICE, not PSW_OK.
  return hr == S_OK ? result : PSW_E_INVALIDARG;
}

// Creates the context, registers it, and only then hands it out, so *out is written on success
// alone. When creation fails, the code that create() left in `failure` becomes the result.
int32_t init_context(void** out, CPSWContext::Kind kind) {
  if (out == nullptr) return PSW_E_INVALIDARG;
  long failure = 0;
  CPSWContext* context = CPSWContext::create(kind, &failure);
  if (context == nullptr) return static_cast<int32_t>(failure);
  try {
    psw_register_context(context);
  } catch (...) {
    // A context that could not be registered would be unreachable through any handle, so it has to
    // be destroyed here or it would leak. Whatever was thrown, the caller gets the out-of-memory
    // code.
    context->destroy();
    return PSW_E_OUTOFMEMORY;
  }
  *out = context;
  return PSW_OK;
}

// Serves both context kinds, since destroy() is called on the context itself.
void uninit_context(void* handle) {
  CPSWContext* context = psw_find_context(handle);
  if (context == nullptr) return;  // null, ended or unknown handles are ignored
  // Unregistering comes before destroying, so the table of live contexts does not keep an entry
  // for an object that is gone.
  psw_unregister_context(handle);
  context->destroy();
}

// A community the context can keep: given, not empty, and fitting its field.
bool usable_community(const char* community) {
  // The null test must stay first because the next one reads the first character. The literal 256
  // has to agree with the community fields of CPSWContext, whose size set_all_communities takes by
  // sizeof.
  return community != nullptr && community[0] != '\0' && psw_fits(community, 256);
}

// Gives searching, writing and option reading the same community. Callers run usable_community
// first, so the text is known to be given and to fit.
void set_all_communities(CPSWContext* context, const char* community) {
  psw_copy_text(context->find_community, community, sizeof context->find_community);
  psw_copy_text(context->write_community, community, sizeof context->write_community);
  psw_copy_text(context->option_community, community, sizeof context->option_community);
}

// The gate shared by the information readers. A bad handle or null pointer is reported before a
// missing device, and `pointer` is tested only for null, never read, which lets it stand for a
// record, a counter or a job text. *info is usable only when the result is PSW_OK.
int32_t device_info_call(void* handle, const void* pointer, CPSWDeviceInfo** info) {
  CPSWContext* context = psw_find_context(handle);
  if (context == nullptr || pointer == nullptr) return PSW_E_INVALIDARG;
  *info = context->device_info();
  // A known context without a device information object gets a code of its own, so callers can
  // tell it from a bad argument.
  return *info == nullptr ? PSW_E_NODEVICE : PSW_OK;
}

// `read` captures the same `count` that is passed here for the null test, so it may write through
// the pointer without checking it again.
template <class Count>
int32_t count_call(void* handle, int32_t* count, Count read) {
  // The return type is spelled out because the returns mix int32_t and long, which a lambda could
  // not deduce.
  return guarded(__func__, [&]() -> long {
    CPSWDeviceInfo* info = nullptr;
    int32_t check = device_info_call(handle, count, &info);
    if (check != PSW_OK) return check;
    return read(info);
  });
}

// Same path as count_call, but `record` is const void* so that any record type, or a text, can be
// tested for null. An index captured by `copy` is not checked here; it reaches the device
// information object as the caller gave it.
template <class Copy>
int32_t copy_call(void* handle, const void* record, Copy copy) {
  return guarded(__func__, [&]() -> long {
    CPSWDeviceInfo* info = nullptr;
    int32_t check = device_info_call(handle, record, &info);
    if (check != PSW_OK) return check;
    return copy(info);
  });
}

// The type of `out` selects the form of get_option: bool, signed, unsigned or text. A null `out`
// must therefore still be passed with a type, as the Boolean and String readers do.
template <class Value>
int32_t option_call(void* handle, const char* name, uint16_t index, Value* out) {
  return guarded(__func__, [&]() -> long {
    CPSWContext* context = psw_find_context(handle);
    if (context == nullptr || name == nullptr || out == nullptr) return PSW_E_INVALIDARG;
    CPSWPlexoOption* option = context->option();
    // The arguments are checked before this, so a null name is reported as such even when the
    // context has no option object.
    if (option == nullptr) return PSW_E_NODEVICE;
    return option->get_option(name, out, index);
  });
}

}  // namespace

// ---- life of a context ------------------------------------------------------------

QV_EXPORT int32_t PSWInit(void** context) {
  // This and FWUPInit differ only in the kind they pass. The kind is looked at again in
  // FWUPGetPrtSerialNumberInfo, which accepts no context but a Fwup one.
  return guarded(__func__, [&] { return init_context(context, CPSWContext::Kind::Psw); });
}
QV_EXPORT int32_t FWUPInit(void** context) {
  return guarded(__func__, [&] { return init_context(context, CPSWContext::Kind::Fwup); });
}
QV_EXPORT void PSWUnInit(void* context) { uninit_context(context); }
QV_EXPORT void FWUPUnInit(void* context) { uninit_context(context); }

// ---- community commands --------------------------------------------------------------

QV_EXPORT int32_t PSWCommandString(void* handle, const char* command, const char* text, const void*) {
  // Stores one of the three communities, chosen by the command name; the last parameter is
  // ignored. An unknown command is refused before the text length is looked at. Unlike
  // usable_community, there is no separate test for an empty text.
  CPSWContext* context = psw_find_context(handle);
  if (context == nullptr || command == nullptr || text == nullptr) return PSW_E_INVALIDARG;
  // Whichever field is chosen, the size of find_community bounds the check, the clearing and the
  // copy below, so the three fields have to be of equal size.
  char* field = nullptr;
  if (std::strcmp(command, "CmdSetCommunityGetOption") == 0) field = context->option_community;
  else if (std::strcmp(command, "CmdSetCommunityFind") == 0) field = context->find_community;
  else if (std::strcmp(command, "CmdSetCommunityWrite") == 0) field = context->write_community;
  else return PSW_E_NOTSUPPORTED;
  // A community longer than its field is refused rather than cut.
  if (!psw_fits(text, sizeof context->find_community)) return PSW_E_INVALIDARG;
  // Clearing the whole field first leaves no tail of a longer earlier community behind a shorter
  // new one.
  std::memset(field, 0, sizeof context->find_community);
  psw_copy_text(field, text, sizeof context->find_community);
  return PSW_OK;
}

// Bad arguments are still told apart from the unsupported command, and *value is never written.
QV_EXPORT int32_t PSWCommandInteger(void* handle, const char*, int32_t* value) {
  if (psw_find_context(handle) == nullptr || value == nullptr) return PSW_E_INVALIDARG;
  return PSW_E_NOTSUPPORTED;  // no integer command exists
}

// ---- search and iteration --------------------------------------------------------------

QV_EXPORT int32_t PSWFindDeviceSNMPEx(void* handle, const char* address, int32_t transport, int32_t version,
                                      PSWUsmParams user, int32_t timeout_ms, int32_t retries, int32_t* found) {
  // Searches with the communities the context already holds. The address is passed on without a
  // null test, unlike in PSWInitDeviceEx, so what a null one means is decided by search().
  return guarded(__func__, [&]() -> long {
    CPSWContext* context = psw_find_context(handle);
    if (context == nullptr || found == nullptr) return PSW_E_INVALIDARG;
    IPmcNetworkAddress::EProtocol kind;
    if (!protocol_of(transport, &kind)) return PSW_E_INVALIDARG;
    // The count is collected locally, so *found keeps its old value when the search fails.
    int count = 0;
    long result = context->search(address, kind, version, user, timeout_ms, retries, 0, &count);
    if (result == 0) *found = count;
    return result;
  });
}

QV_EXPORT int32_t PSWFindDeviceSNMP(void* handle, const char* address, int32_t transport, int32_t timeout_ms,
                                    int32_t retries, int32_t* found) {
  // A zeroed parameter block stands for "no user"; the version is fixed to PSW_SNMP_V1.
  PSWUsmParams none = {};
  return PSWFindDeviceSNMPEx(handle, address, transport, PSW_SNMP_V1, none, timeout_ms, retries, found);
}

QV_EXPORT int32_t FWUPFindDeviceSNMPEx(void* handle, const char* address, int32_t transport, int32_t version,
                                       PSWUsmParams user, int32_t timeout_ms, int32_t retries,
                                       const char* community, int32_t* found) {
  // Differs from PSWFindDeviceSNMPEx in taking the community along with the call. It is required
  // for PSW_SNMP_V1 and ignored, even when null, for other versions.
  return guarded(__func__, [&]() -> long {
    CPSWContext* context = psw_find_context(handle);
    if (context == nullptr || found == nullptr) return PSW_E_INVALIDARG;
    IPmcNetworkAddress::EProtocol kind;
    if (!protocol_of(transport, &kind)) return PSW_E_INVALIDARG;
    if (version == PSW_SNMP_V1) {
      if (!usable_community(community)) return PSW_E_INVALIDARG;
      // This overwrites all three stored communities before the search starts, and they stay
      // changed when the search fails. The transport was checked earlier, so a call with a bad
      // code leaves them alone.
      set_all_communities(context, community);
    }
    int count = 0;
    long result = context->search(address, kind, version, user, timeout_ms, retries, 0, &count);
    if (result == 0) *found = count;
    return result;
  });
}

// Filters belong to the context's finder and stay with it across calls; PSWFindClearFilter is the
// way to drop them.
QV_EXPORT int32_t PSWFindAddFilter(void* handle, const char* filter) {
  return guarded(__func__, [&]() -> long {
    CPSWContext* context = psw_find_context(handle);
    if (context == nullptr || filter == nullptr) return PSW_E_INVALIDARG;
    context->finder()->add_filter(filter);
    return PSW_OK;
  });
}

// With no result to return, an unknown handle is silently ignored, here and in
// PSWFindResetPosition.
QV_EXPORT void PSWFindClearFilter(void* handle) {
  if (CPSWContext* context = psw_find_context(handle)) context->finder()->clear_filters();
}

QV_EXPORT void PSWFindResetPosition(void* handle) {
  if (CPSWContext* context = psw_find_context(handle)) context->finder()->reset_position();
}
QV_EXPORT void FWUPFindResetPosition(void* handle) { PSWFindResetPosition(handle); }

// Steps the finder of the context and returns 1 while it delivers a device. An unknown handle
// gives 0 just like the end of the list, so a loop over the devices ends in both cases. The
// buffers are passed without sizes, so the caller has to provide what the finder expects.
QV_EXPORT int16_t PSWGetDeviceNext(void* handle, char* address, char* name, char* reserved, char* object_id) {
  CPSWContext* context = psw_find_context(handle);
  if (context == nullptr) return 0;
  return context->finder()->next(address, name, reserved, object_id) ? 1 : 0;
}
QV_EXPORT int16_t FWUPGetDeviceNext(void* handle, char* address, char* name, char* reserved, char* object_id) {
  return PSWGetDeviceNext(handle, address, name, reserved, object_id);
}

// ---- binding and options -----------------------------------------------------------------

QV_EXPORT int32_t PSWInitDeviceEx(void* handle, const char* address, int32_t transport, int32_t version,
                                  PSWUsmParams user, int32_t timeout_ms, int32_t retries) {
  // The address and transport are checked before bind() is called, so a refused argument does not
  // touch the context's present binding.
  return guarded(__func__, [&]() -> long {
    CPSWContext* context = psw_find_context(handle);
    if (context == nullptr || address == nullptr) return PSW_E_INVALIDARG;
    IPmcNetworkAddress::EProtocol kind;
    if (!protocol_of(transport, &kind)) return PSW_E_INVALIDARG;
    return context->bind(address, kind, version, user, timeout_ms, retries, 0);
  });
}

QV_EXPORT int32_t PSWInitDevice(void* handle, const char* address, int32_t transport, int32_t timeout_ms,
                                int32_t retries) {
  // As in PSWFindDeviceSNMP: a zeroed user block and PSW_SNMP_V1.
  PSWUsmParams none = {};
  return PSWInitDeviceEx(handle, address, transport, PSW_SNMP_V1, none, timeout_ms, retries);
}

QV_EXPORT int32_t FWUPInitDeviceEx(void* handle, const char* address, int32_t version, PSWUsmParams user,
                                   int32_t timeout_ms, int32_t retries, const char* community) {
  return guarded(__func__, [&]() -> long {
    CPSWContext* context = psw_find_context(handle);
    if (context == nullptr || address == nullptr) return PSW_E_INVALIDARG;
    // There is no transport parameter, so the family is read from the address text: a colon means
    // IPv6, as dotted IPv4 text has none. An IPv4 address must therefore come without a port
    // suffix, or it would be taken for IPv6.
    IPmcNetworkAddress::EProtocol kind = std::strchr(address, ':') != nullptr
                                             ? IPmcNetworkAddress::PROTOCOL_UDP_IPV6
                                             : IPmcNetworkAddress::PROTOCOL_UDP_IPV4;
    if (version == PSW_SNMP_V1) {
      if (!usable_community(community)) return PSW_E_INVALIDARG;
      // The communities are replaced before the binding and are not put back if bind() fails.
      set_all_communities(context, community);
    }
    return context->bind(address, kind, version, user, timeout_ms, retries, 0);
  });
}

QV_EXPORT int32_t PSWRefreshOptions(void* handle) {
  return guarded(__func__, [&]() -> long {
    CPSWContext* context = psw_find_context(handle);
    if (context == nullptr) return PSW_E_INVALIDARG;
    // Refreshing works on the option object, so a context that has none is reported as having no
    // device.
    if (context->option() == nullptr) return PSW_E_NODEVICE;
    return context->option()->refresh_options();
  });
}

QV_EXPORT int16_t PSWIsSupportedOID(void* handle, const char* oid) {
  CPSWContext* context = psw_find_context(handle);
  if (context == nullptr) return PSW_E_INVALIDARG;
  // This test comes before the one for an empty OID: without an option object the answer is 0 even
  // for a null oid, and with one a null or empty oid answers 1.
  if (context->option() == nullptr) return 0;
  if (oid == nullptr || oid[0] == '\0') return 1;
  return context->option()->is_supported_OID(oid) ? 1 : 0;
}

QV_EXPORT int32_t PSWGetOptionValueBoolean(void* handle, const char* name, uint16_t index, int16_t* value) {
  // Passing a typed null lets option_call report the bad argument, so the null case follows the
  // same checks as any other.
  if (value == nullptr) return option_call(handle, name, index, static_cast<bool*>(nullptr));
  // The option is read into a real bool because the caller's variable is a 16-bit integer. It is
  // converted to 1 or 0 only on success, so *value is untouched on failure.
  bool flag = false;
  int32_t result = option_call(handle, name, index, &flag);
  if (result == PSW_OK) *value = flag ? 1 : 0;
  return result;
}

QV_EXPORT int32_t PSWGetOptionValueInteger(void* handle, const char* name, uint16_t index, int32_t* value) {
  // Reads straight into the caller's variable, with no local in between as in the Boolean and
  // String readers.
  return option_call(handle, name, index, value);
}

QV_EXPORT int32_t PSWGetOptionValueUInteger(void* handle, const char* name, uint16_t index, uint32_t* value) {
  return option_call(handle, name, index, value);
}

QV_EXPORT int32_t PSWGetOptionValueString(void* handle, const char* name, uint16_t index, char* value) {
  if (value == nullptr) return option_call(handle, name, index, static_cast<const char**>(nullptr));
  // The option hands back a pointer to its text, which is copied out at once. The caller's buffer
  // must hold PSW_OPTION_TEXT_SIZE bytes, since that is the limit given to the copy and no size
  // comes in from outside.
  const char* text = nullptr;
  int32_t result = option_call(handle, name, index, &text);
  if (result == PSW_OK) psw_copy_text(value, text, PSW_OPTION_TEXT_SIZE);
  return result;
}

QV_EXPORT int16_t PSWTransportAvailable(int32_t transport) {
  IPmcNetworkAddress::EProtocol kind;
  // NONE has to be excluded by hand because protocol_of accepts it.
  if (transport == PSW_TRANSPORT_NONE || !protocol_of(transport, &kind)) return 0;
  bool available = false;
  // A failed query is answered as "not available"; the code itself is not passed on.
  if (pmc_address_transport_available(kind, &available) != 0) return 0;
  return available ? 1 : 0;
}

// ---- information readers ----------------------------------------------------------------

QV_EXPORT int32_t PSWGetNumberOfStorageInfo(void* handle, int32_t* count) {
  // The lambda captures by reference, which is fine because count_call runs it before this
  // function returns. The counters below follow the same pattern.
  return count_call(handle, count, [&](CPSWDeviceInfo* info) { return info->count_storage(count); });
}
QV_EXPORT int32_t PSWGetNumberOfDeviceInfo(void* handle, int32_t* count) {
  return count_call(handle, count, [&](CPSWDeviceInfo* info) { return info->count_devices(count); });
}
QV_EXPORT int32_t PSWGetNumberOfInputTrayInfo(void* handle, int32_t* count) {
  return count_call(handle, count, [&](CPSWDeviceInfo* info) { return info->count_input_trays(count); });
}
QV_EXPORT int32_t PSWGetNumberOfOutputTrayInfo(void* handle, int32_t* count) {
  return count_call(handle, count, [&](CPSWDeviceInfo* info) { return info->count_output_trays(count); });
}
QV_EXPORT int32_t PSWGetNumberOfTonerInfo(void* handle, int32_t* count) {
  return count_call(handle, count, [&](CPSWDeviceInfo* info) { return info->count_toners(count); });
}
QV_EXPORT int32_t PSWGetNumberOfAlertInfo(void* handle, int32_t* count) {
  return count_call(handle, count, [&](CPSWDeviceInfo* info) { return info->count_alerts(count); });
}
QV_EXPORT int32_t PSWGetNumberOfJobInfo(void* handle, int32_t kind, int32_t* count) {
  return guarded(__func__, [&]() -> long {
    if (psw_find_context(handle) == nullptr || count == nullptr) return PSW_E_INVALIDARG;
    // The range test relies on the job kinds being consecutive codes. It stands before the device
    // check so that a bad kind gives the invalid-argument code even when there is no device.
    if (kind < PSW_JOBS_ALL || kind > PSW_JOBS_17) return PSW_E_INVALIDARG;
    CPSWDeviceInfo* info = nullptr;
    int32_t check = device_info_call(handle, count, &info);
    if (check != PSW_OK) return check;
    return info->count_jobs(kind, count);
  });
}

QV_EXPORT int32_t PSWGetStorageInfo(void* handle, int32_t index, PSWStorageInfo* record) {
  // Index and record are captured; copy_call has ruled out a null record by the time the lambda
  // runs.
  return copy_call(handle, record, [&](CPSWDeviceInfo* info) { return info->copy_storage(index, record); });
}
QV_EXPORT int32_t PSWGetDeviceInfo(void* handle, int32_t index, PSWDeviceInfo* record) {
  return guarded(__func__, [&]() -> long {
    CPSWContext* context = psw_find_context(handle);
    if (context == nullptr || record == nullptr) return PSW_E_INVALIDARG;
    // The entry is copied by the context, not by the device information object, which is why
    // copy_call does not fit here. The object must exist all the same.
    if (context->device_info() == nullptr) return PSW_E_NODEVICE;
    return context->copy_device_entry(index, record);
  });
}
QV_EXPORT int32_t PSWGetInputTrayInfo(void* handle, int32_t index, PSWInputTrayInfo* record) {
  return copy_call(handle, record, [&](CPSWDeviceInfo* info) { return info->copy_input_tray(index, record); });
}
QV_EXPORT int32_t PSWGetOutputTrayInfo(void* handle, int32_t index, PSWOutputTrayInfo* record) {
  return copy_call(handle, record, [&](CPSWDeviceInfo* info) { return info->copy_output_tray(index, record); });
}
QV_EXPORT int32_t PSWGetTonerInfo(void* handle, int32_t index, PSWTonerInfo* record) {
  return copy_call(handle, record, [&](CPSWDeviceInfo* info) { return info->copy_toner(index, record); });
}
QV_EXPORT int32_t PSWGetAlertInfo(void* handle, int32_t index, PSWAlertInfo* record) {
  return copy_call(handle, record, [&](CPSWDeviceInfo* info) { return info->copy_alert(index, record); });
}
QV_EXPORT int32_t PSWGetJobInfo(void* handle, int32_t index, PSWJobInfo* record) {
  return copy_call(handle, record, [&](CPSWDeviceInfo* info) { return info->copy_job(index, record); });
}
QV_EXPORT int32_t PSWGetPrinterInfo(void* handle, PSWPrinterInfo* record) {
  // There is a single printer record, so no index is taken.
  return copy_call(handle, record, [&](CPSWDeviceInfo* info) { return info->printer_entry(record); });
}
QV_EXPORT int32_t PSWCancelJob(void* handle, const char* job) {
  // Nothing is copied to the caller here; copy_call serves for its checks, with the job text as
  // the pointer that must not be null.
  return copy_call(handle, job, [&](CPSWDeviceInfo* info) { return info->cancel_job(job); });
}
QV_EXPORT int32_t PSWGetCharSet(void* handle, int32_t kind, int32_t* value) {
  return guarded(__func__, [&]() -> long {
    if (psw_find_context(handle) == nullptr || value == nullptr) return PSW_E_INVALIDARG;
    // Only kinds 0 and 1 exist, and as with the job kinds a wrong one is reported before a missing
    // device.
    if (kind != 0 && kind != 1) return PSW_E_INVALIDARG;
    CPSWDeviceInfo* info = nullptr;
    int32_t check = device_info_call(handle, value, &info);
    if (check != PSW_OK) return check;
    return info->char_set(kind, value);
  });
}
QV_EXPORT int32_t FWUPGetDeviceInfo(void* handle, PSWDeviceInfo* record) {
  // Reads entry 0 of the same device table. No test for the Fwup kind is made here, unlike for the
  // serial number.
  return PSWGetDeviceInfo(handle, 0, record);
}
QV_EXPORT int32_t FWUPGetPrtSerialNumberInfo(void* handle, char* serial) {
  return guarded(__func__, [&]() -> long {
    CPSWContext* context = psw_find_context(handle);
    // Only a firmware-update context reads the serial number.
    if (context == nullptr || serial == nullptr || context->kind() != CPSWContext::Kind::Fwup)
      return PSW_E_INVALIDARG;
    // The cast is unchecked at run time and is valid only because the kind was tested just above;
    // that test must stay in front of it. The buffer is passed without a size.
    return static_cast<CFWUPContext*>(context)->serial_number(serial);
  });
}
