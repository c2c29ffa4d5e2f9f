// "netaddrlib.dll": the stand-in of the set-up's address library the
// discovery library loads from its own folder. The printer's address state
// is the maker's object .1.3.6.1.4.1.32473.1.9.1.0 (32 while it runs with
// an auto-IP address, 1 with a set one); a new address is a SET of
// .1.3.6.1.4.1.32473.1.9.2.0 to the text "<address> <mask> <gateway>" with
// the write community, from the 60-byte block the caller hands (three
// zero-ended texts of 20 bytes). Every request is SNMPv1 to port 161.
#include <dlfcn.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstring>
#include <mutex>
#include <string>

#include <windows.h>

#include "qvplat/guard.h"

namespace {

constexpr oid kAddressModeOid[] = {1, 3, 6, 1, 4, 1, 32473, 1, 9, 1, 0};
constexpr oid kAddressBlockOid[] = {1, 3, 6, 1, 4, 1, 32473, 1, 9, 2, 0};
constexpr int kFailed = -1;

// Net-SNMP keeps its state for the process once started: the library stays
// loaded after this module is freed.
void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    Dl_info library{};
    if (dladdr(reinterpret_cast<void*>(&snmp_sess_init), &library) != 0 && library.dli_fname != nullptr)
      dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    // Numeric names only: no MIB is read, so none is complained of.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_ERRORS, 0);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
    netsnmp_set_mib_directory("/nonexistent");
    init_snmp("netaddrlib");
  });
}

// One request; the answer's first variable to `take`, which says whether it
// is what was asked. False when the agent refused or did not answer.
template <typename Take>
bool Exchange(const char* address, const char* community, netsnmp_pdu* request, Take take) {
  InitOnce();
  netsnmp_session settings;
  snmp_sess_init(&settings);
  std::string peer = address;
  std::string secret = community;
  settings.peername = peer.data();
  settings.version = SNMP_VERSION_1;
  settings.community = reinterpret_cast<u_char*>(secret.data());
  settings.community_len = secret.size();
  settings.timeout = 1000000;
  settings.retries = 1;
  void* session = snmp_sess_open(&settings);
  if (session == nullptr) {
    snmp_free_pdu(request);
    return false;
  }
  netsnmp_pdu* response = nullptr;
  bool ok = false;
  if (snmp_sess_synch_response(session, request, &response) == STAT_SUCCESS && response != nullptr &&
      response->errstat == SNMP_ERR_NOERROR && response->variables != nullptr)
    ok = take(*response->variables);
  if (response != nullptr) snmp_free_pdu(response);
  snmp_sess_close(session);
  return ok;
}

// A block's text: at most 19 bytes before its zero.
std::string Field(const char* block, size_t offset) { return std::string(block + offset, strnlen(block + offset, 19)); }

}  // namespace

QV_EXPORT int WINAPI NetAddr_GetIPInfo(const char* address, const char* community) {
  return qvplat::Guarded("NetAddr_GetIPInfo", kFailed, [&] {
    if (!address || !community) return kFailed;
    netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(request, kAddressModeOid, OID_LENGTH(kAddressModeOid));
    long mode = kFailed;
    Exchange(address, community, request, [&](const netsnmp_variable_list& v) {
      if (v.type != ASN_INTEGER || v.val.integer == nullptr) return false;
      mode = *v.val.integer;
      return true;
    });
    return static_cast<int>(mode);
  });
}

QV_EXPORT int WINAPI NetAddr_SetIP(const char* address, const char* community, const char* block, int) {
  return qvplat::Guarded("NetAddr_SetIP", 1, [&] {
    if (!address || !community || !block) return 1;
    const std::string text = Field(block, 0) + " " + Field(block, 20) + " " + Field(block, 40);
    netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_SET);
    snmp_pdu_add_variable(request, kAddressBlockOid, OID_LENGTH(kAddressBlockOid), ASN_OCTET_STR,
                          reinterpret_cast<const u_char*>(text.data()), text.size());
    return Exchange(address, community, request, [](const netsnmp_variable_list&) { return true; }) ? 0 : 1;
  });
}
