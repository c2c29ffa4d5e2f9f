// "kzzadc.dll": the stand-in of the maker's device-configuration library,
// which the printer driver asks what is installed in a networked printer.
// It speaks SNMP (version 1, the community the driver hands over) to the
// address it is given and answers from the printer's agent: the input trays
// from the Printer MIB's input table (prtInputName), the memory and the
// duplex unit from the maker's tree. A device handle is one printer's
// session; nothing is kept between handles.
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <windows.h>

namespace {

constexpr DWORD kOk = 0;
constexpr DWORD kFailed = 1;

// The maker's subtree of the installed options (.1 memory in megabytes,
// .2 the duplex unit) and the Printer MIB's input names of device 1.
constexpr oid kMemoryOid[] = {1, 3, 6, 1, 4, 1, 32473, 1, 8, 90, 1, 0};
constexpr oid kDuplexOid[] = {1, 3, 6, 1, 4, 1, 32473, 1, 8, 90, 2, 0};
constexpr oid kSysDescrOid[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
constexpr oid kInputNameColumn[] = {1, 3, 6, 1, 2, 1, 43, 8, 2, 1, 13, 1};

// The tray record the driver reads (576 bytes are its buffer's least).
constexpr size_t kTrayKind = 0, kTrayWidth = 8, kTrayLength = 12, kTrayPaperType = 424, kTrayPaperColor = 488;
constexpr size_t kTrayTextBytes = 64, kTrayPlainBytes = 552;

struct Device {
  std::string address;    // "host" or "host:port"
  std::string community = "public";
  bool selected = false;
  std::vector<std::string> trays;  // read at selection
};

// Net-SNMP keeps its state for the process once it has started. The driver
// frees this module when it closes its device, so the library is kept
// loaded for the rest of the process: unloaded with the module, its state
// would be lost while still held.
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
    init_snmp("kzzadc");
  });
}

// One request of one variable: GET, or GETNEXT from `name`. The answer's
// name and value are handed to `take`; false when the agent gave none.
template <typename Take>
bool Ask(const Device& device, int command, const oid* name, size_t length, Take take) {
  InitOnce();
  netsnmp_session settings;
  snmp_sess_init(&settings);
  std::string peer = device.address;
  settings.peername = peer.data();
  settings.version = SNMP_VERSION_1;
  std::string community = device.community;
  settings.community = reinterpret_cast<u_char*>(community.data());
  settings.community_len = community.size();
  settings.timeout = 500000;  // half a second, twice
  settings.retries = 1;
  void* session = snmp_sess_open(&settings);
  if (session == nullptr) return false;
  netsnmp_pdu* request = snmp_pdu_create(command);
  snmp_add_null_var(request, name, length);
  netsnmp_pdu* response = nullptr;
  bool answered = false;
  if (snmp_sess_synch_response(session, request, &response) == STAT_SUCCESS && response != nullptr &&
      response->errstat == SNMP_ERR_NOERROR && response->variables != nullptr) {
    const netsnmp_variable_list* v = response->variables;
    if (v->type != SNMP_NOSUCHOBJECT && v->type != SNMP_NOSUCHINSTANCE && v->type != SNMP_ENDOFMIBVIEW)
      answered = take(*v);
  }
  if (response != nullptr) snmp_free_pdu(response);
  snmp_sess_close(session);
  return answered;
}

bool Integer(const Device& device, const oid* name, size_t length, long* out) {
  return Ask(device, SNMP_MSG_GET, name, length, [&](const netsnmp_variable_list& v) {
    if (v.type != ASN_INTEGER || v.val.integer == nullptr) return false;
    *out = *v.val.integer;
    return true;
  });
}

// The input names, in the table's order.
std::vector<std::string> InputTrays(const Device& device) {
  std::vector<std::string> names;
  std::vector<oid> at(std::begin(kInputNameColumn), std::end(kInputNameColumn));
  const size_t column = at.size();
  for (int row = 0; row < 64; ++row) {
    std::vector<oid> next;
    std::string text;
    const bool got = Ask(device, SNMP_MSG_GETNEXT, at.data(), at.size(), [&](const netsnmp_variable_list& v) {
      if (v.name_length <= column || std::memcmp(v.name, kInputNameColumn, column * sizeof(oid)) != 0) return false;
      if (v.type != ASN_OCTET_STR) return false;
      next.assign(v.name, v.name + v.name_length);
      text.assign(reinterpret_cast<const char*>(v.val.string), v.val_len);
      return true;
    });
    if (!got) break;
    names.push_back(text);
    at = next;
  }
  return names;
}

bool HasTray(const Device& device, const char* name) {
  for (const std::string& tray : device.trays)
    if (tray == name) return true;
  return false;
}

Device* Of(void* handle) { return static_cast<Device*>(handle); }

// A text attribute's value, at most `limit` bytes up to its NUL.
std::string TextOf(const void* value, size_t limit) {
  if (value == nullptr) return {};
  const char* text = static_cast<const char*>(value);
  return std::string(text, strnlen(text, limit));
}

}  // namespace

QV_EXPORT void* KZZADC_OpenDevice(const char*, const char*, DWORD) { return new Device; }

QV_EXPORT DWORD KZZADC_CloseDevice(void* handle) {
  delete Of(handle);
  return kOk;
}

// The printer at the address tried (set before), else the address of a
// standard TCP/IP port named "IP_<address>"; it must answer SNMP.
QV_EXPORT DWORD KZZADC_SelectDevice(void* handle, HWND, const char* port, const char*, const char*) {
  Device* device = Of(handle);
  if (device == nullptr) return kFailed;
  if (device->address.empty() && port != nullptr && std::strncmp(port, "IP_", 3) == 0)
    device->address = TextOf(port + 3, 255);
  if (device->address.empty()) return kFailed;
  const bool answers = Ask(*device, SNMP_MSG_GET, kSysDescrOid, std::size(kSysDescrOid),
                           [](const netsnmp_variable_list&) { return true; });
  if (!answers) return kFailed;
  device->trays = InputTrays(*device);
  device->selected = true;
  return kOk;
}

QV_EXPORT DWORD KZZADC_SetAttribute(void* handle, const char* name, const void* value) {
  Device* device = Of(handle);
  if (device == nullptr || name == nullptr) return kFailed;
  if (std::strcmp(name, "_KZZADC_EWSTryAddress") == 0) {
    device->address = TextOf(value, 255);
  } else if (std::strcmp(name, "_KZZADC_CommunityName") == 0) {
    const std::string community = TextOf(value, 31);
    if (!community.empty()) device->community = community;
  }
  return kOk;  // the language and the mode change nothing here
}

QV_EXPORT DWORD KZZADC_GetValueBoolean(void* handle, const char* name, WORD, WORD* flag) {
  Device* device = Of(handle);
  if (device == nullptr || !device->selected || name == nullptr || flag == nullptr) return kFailed;
  // Tray 1 and the multi-purpose tray are the printer's own; the extra
  // trays count from Tray 2.
  static constexpr std::pair<const char*, const char*> kTrays[] = {
      {"InTrayEx1", "Tray 2"}, {"InTrayEx2", "Tray 3"}, {"InTrayEx3", "Tray 4"}};
  for (const auto& [value, tray] : kTrays)
    if (std::strcmp(name, value) == 0) {
      *flag = HasTray(*device, tray) ? 1 : 0;
      return kOk;
    }
  if (std::strcmp(name, "DuplexModule") == 0) {
    long duplex = 0;
    if (!Integer(*device, kDuplexOid, std::size(kDuplexOid), &duplex)) return kFailed;
    *flag = duplex != 0 ? 1 : 0;
    return kOk;
  }
  if (std::strcmp(name, "HardDisk") == 0 || std::strcmp(name, "RamDisk") == 0) {
    *flag = 0;  // the P7410 has neither
    return kOk;
  }
  return kFailed;
}

QV_EXPORT DWORD KZZADC_GetValueInteger(void* handle, const char* name, WORD, LONG* value) {
  Device* device = Of(handle);
  if (device == nullptr || !device->selected || name == nullptr || value == nullptr) return kFailed;
  if (std::strcmp(name, "MemorySizeInMByte") == 0) {
    long megabytes = 0;
    if (!Integer(*device, kMemoryOid, std::size(kMemoryOid), &megabytes)) return kFailed;
    *value = static_cast<LONG>(megabytes);
    return kOk;
  }
  return kFailed;
}

QV_EXPORT DWORD KZZADC_GetValueUInteger(void* handle, const char* name, WORD index, DWORD* value) {
  LONG signedValue = 0;
  const DWORD rc = KZZADC_GetValueInteger(handle, name, index, &signedValue);
  if (rc == kOk && value != nullptr) *value = static_cast<DWORD>(signedValue);
  return rc;
}

// The caller's buffer holds 256 bytes for the address and 32 for the
// community name; neither is written beyond.
QV_EXPORT DWORD KZZADC_GetValueString(void* handle, const char* name, WORD, char* buffer) {
  Device* device = Of(handle);
  if (device == nullptr || !device->selected || name == nullptr || buffer == nullptr) return kFailed;
  std::string text;
  size_t room = 0;
  if (std::strcmp(name, "_KZZADC_NetworkAddress") == 0) {
    text = device->address.substr(0, device->address.find(':'));
    room = 256;
  } else if (std::strcmp(name, "_KZZADC_CommunityName") == 0) {
    text = device->community;
    room = 32;
  } else {
    return kFailed;
  }
  const size_t n = text.size() < room ? text.size() : room - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return kOk;
}

QV_EXPORT DWORD KZZADC_GetNumberOfInputTrayInfo(void* handle, WORD* count) {
  Device* device = Of(handle);
  if (device == nullptr || !device->selected || count == nullptr) return kFailed;
  *count = static_cast<WORD>(device->trays.size());
  return kOk;
}

QV_EXPORT DWORD KZZADC_GetInputTrayInfo(void* handle, WORD index, BYTE* info) {
  Device* device = Of(handle);
  if (device == nullptr || !device->selected || info == nullptr || index >= device->trays.size()) return kFailed;
  std::memset(info, 0, kTrayPlainBytes);
  const DWORD kind = 3;  // a cassette; the agent tells no paper, so none is given
  std::memcpy(info + kTrayKind, &kind, 4);
  const DWORD none = 0;
  std::memcpy(info + kTrayWidth, &none, 4);
  std::memcpy(info + kTrayLength, &none, 4);
  std::strncpy(reinterpret_cast<char*>(info + kTrayPaperType), "stationery", kTrayTextBytes - 1);
  std::strncpy(reinterpret_cast<char*>(info + kTrayPaperColor), "white", kTrayTextBytes - 1);
  return kOk;
}

// The extended records are not offered.
QV_EXPORT DWORD KZZADC_GetNumberOfInputTrayInfoEx(void*, WORD*) { return kFailed; }
QV_EXPORT DWORD KZZADC_GetInputTrayInfoEx(void*, WORD, BYTE*) { return kFailed; }
