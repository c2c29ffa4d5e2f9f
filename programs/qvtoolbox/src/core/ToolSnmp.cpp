/*
 * Reads single SNMP values from one printer and searches the network for printers of the model,
 * both through a library loaded at run time from the program's folder. A request object holds the
 * library, the resolved address and the community; each read tries one SNMP version and then the
 * other. The version that reads start with is shared by all requests of the process, so a switch
 * made by one read serves the next. The search loads the library for itself and does not touch
 * that shared version.
 */
#include "core/ToolSnmp.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "IPmcGetData.h"
#include "PSWApi.h"
#include "PSWSettings.h"
#include "StatusSettings.h"
#include "core/Pace.h"
#include "core/PanelPassword.h"
#include "core/ConnectNames.h"
#include "WindowsVersion.h"
#include "win/iphlpapi.h"
#include "win/ws2tcpip.h"

namespace qvtb {

namespace {

// The factory's export name as the library's compiler encodes it.
constexpr char kCreateGetData[] = "_Z19pmc_create_get_dataPl";
using CreateGetData = IPmcGetData* (*)(long*);

// Shared by every request and thread: -1 until a first read, then 0 or 2. Read changes it and
// ResetSnmpVersion puts it back to -1.
std::atomic<int> g_version{-1};

// How long a read waits for the agent: paced with the rest, never below a
// second (the printer's agent answers reads one at a time).
int AnswerWaitMs() { return static_cast<int>(std::max<DWORD>(1000, Paced(3000))); }

std::u16string& FolderSetting() {
  static std::u16string folder;
  return folder;
}

std::string DefaultCommunity() {
  qvstatus::CStatusSettingsStore store;
  store.LoadCommunity();
  std::string community = ToAnsi(store.community);
  return community.empty() ? "public" : community;
}

// The numeric form of an address and its protocol kind (1 IPv4, 4 IPv6).
int ResolveProtocol(std::string* address) {
  WSADATA data;
  // If Winsock does not start, the address stays as given and is taken for IPv4.
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  int kind = 1;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  // Only the first result of the lookup is used, for the numeric text and the protocol kind alike,
  // so the two agree. A name that cannot be resolved is left unchanged with kind 1.
  if (getaddrinfo(address->c_str(), nullptr, &hints, &list) == 0 && list) {
    char host[NI_MAXHOST] = {};
    if (getnameinfo(list->ai_addr, static_cast<socklen_t>(list->ai_addrlen), host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) == 0)
      *address = host;
    kind = list->ai_family == AF_INET6 ? 4 : 1;
    freeaddrinfo(list);
  }
  WSACleanup();
  return kind;
}

}  // namespace

std::u16string ProgramFolder() {
  if (!FolderSetting().empty()) return FolderSetting();
  char16_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string text(path, n);
  size_t slash = text.find_last_of(u"\\/");
  // The cut is made after the last slash, so the trailing separator stays and callers can append a
  // file name directly. A path without one gives an empty string.
  return slash == std::u16string::npos ? std::u16string() : text.substr(0, slash + 1);
}

void SetProgramFolder(const std::u16string& folder) {
  FolderSetting() = folder;
  if (!folder.empty() && folder.back() != u'\\') FolderSetting() += u'\\';
}

std::u16string SnmpLibraryPath() { return ProgramFolder() + u"QVSNMP.DLL"; }

int CurrentSnmpVersion() { return g_version.load(); }
void ResetSnmpVersion() { g_version.store(-1); }

// The caller owns the result and must delete it. Each request holds its own reference to the
// library, which its destructor gives back.
SnmpGetRequest* SnmpGetRequest::Create(const std::string& address, const char* community) {
  if (address.empty()) return nullptr;
  auto* r = new SnmpGetRequest;
  r->module_ = LoadLibraryW(SnmpLibraryPath().c_str());
  if (r->module_) r->createGetData_ = reinterpret_cast<void*>(GetProcAddress(r->module_, kCreateGetData));
  if (!r->module_ || !r->createGetData_) {
    // The destructor frees the library if it was loaded, so a missing export leaks nothing.
    delete r;
    return nullptr;
  }
  r->address_ = address.substr(0, 1023);
  // This may replace address_ by its numeric form, so it has to run after address_ is set.
  r->protocol_ = ResolveProtocol(&r->address_);
  r->community_ = community ? std::string(community) : DefaultCommunity();
  return r;
}

SnmpGetRequest::~SnmpGetRequest() {
  // The community is overwritten before its memory is given back.
  Wipe(community_);
  if (module_) FreeLibrary(module_);
}

bool SnmpGetRequest::GetText(const char* oid, std::string* text) {
  if (!text || !Read(oid, text, nullptr)) return false;
  // Read hands over the whole fixed-size buffer, so the text is cut at its first zero byte here.
  // GetBytes leaves this out because zeros can be part of its value.
  text->resize(std::strlen(text->c_str()));
  return true;
}
bool SnmpGetRequest::GetBytes(const char* oid, std::string* bytes) { return bytes && Read(oid, bytes, nullptr); }
bool SnmpGetRequest::GetInteger(const char* oid, int* value) { return value && Read(oid, nullptr, value); }

// Makes up to two attempts, one with each version. From -1 the first uses 0; if that fails, 2 is
// stored and tried, and the next read starts with 2. A failure there turns it back to 0.
bool SnmpGetRequest::Read(const char* oid, std::string* text, int* value) {
  // The version the reads start with changes as one atomic step, so that
  // two threads reading at once agree on it.
  int version = g_version.load();
  if (version != 2) {
    int expected = -1;
    // Replaces only -1, so a version another thread has stored meanwhile is not overwritten.
    g_version.compare_exchange_strong(expected, 0);
    version = 0;
  }
  if (ReadOnce(oid, version, text, value)) return true;
  const int other = version == 0 ? 2 : 0;
  // Stored before the second attempt and kept whether or not that attempt succeeds.
  g_version.store(other);
  return ReadOnce(oid, other, text, value);
}

// Does one complete read with a fresh library object. Exactly one of `text` and `value` is used: a
// non-null `text` asks for the string form, otherwise `value` must be valid.
bool SnmpGetRequest::ReadOnce(const char* oid, int version, std::string* text, int* value) {
  long result = 0;
  IPmcGetData* request = reinterpret_cast<CreateGetData>(createGetData_)(&result);
  if (!request) return false;
  PSWUsmParams user = psw_default_user();
  if (version != 2) request->set_community(community_.c_str());
  // The object ID is added only after init has succeeded, since && stops at the first failure.
  bool ok = request->init(address_.c_str(), static_cast<IPmcNetworkAddress::EProtocol>(protocol_), 161, version,
                          user.userName, user.securityLevel, user.authProtocol, user.privProtocol,
                          user.authPassphrase, user.privPassphrase, "", AnswerWaitMs(), 1, 0) == 0 &&
            request->add_oid_string(oid, false) == 0;
  if (ok) {
    if (text) {
      char buffer[PMC_GET_DATA_TEXT_SIZE] = {};
      ok = request->get_value_string(buffer) == 0;
      if (ok) text->assign(buffer, sizeof buffer);
    } else {
      ok = request->get_value_integer(value) == 0;
    }
  }
  // Written through a volatile pointer so that the compiler cannot drop the clearing of
  // passphrases that are not read again.
  volatile char* wipe = reinterpret_cast<char*>(&user);
  for (size_t i = 0; i < sizeof user; ++i) wipe[i] = 0;
  request->release();
  return ok;
}

SearchFamilies AvailableSearchFamilies() {
  SearchFamilies families;
  // Before Vista the computer is taken to have IPv4 alone.
  if (qvlaunch::WindowsVersion().GetMajorVersion() < 6) {
    families.ipv4 = true;
    return families;
  }
  HMODULE library = LoadLibraryW(u"iphlpapi.dll");
  if (!library) return families;
  using Get = ULONG(WINAPI*)(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG);
  auto get = reinterpret_cast<Get>(GetProcAddress(library, "GetAdaptersAddresses"));
  ULONG size = 0;
  // The first call passes no buffer and is expected to fail with the size needed.
  if (get && get(AF_UNSPEC, 0, nullptr, nullptr, &size) == ERROR_BUFFER_OVERFLOW && size) {
    // 64-bit elements give the alignment the adapter structures need, with the size rounded up:
    // 100 bytes take 13 elements, or 104 bytes. If the list outgrows this before the second call,
    // that call fails and no family is reported.
    std::vector<uint64_t> buffer((size + 7) / 8);
    auto* list = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data());
    if (get(AF_UNSPEC, 0, nullptr, list, &size) == ERROR_SUCCESS) {
      // Wired adapters only: a wireless or any other kind is not searched.
      for (auto* adapter = list; adapter; adapter = adapter->Next) {
        if (adapter->IfType != IF_TYPE_ETHERNET_CSMACD) continue;
        for (auto* u = adapter->FirstUnicastAddress; u; u = u->Next) {
          if (!u->Address.lpSockaddr) continue;
          if (u->Address.lpSockaddr->sa_family == AF_INET) families.ipv4 = true;
          if (u->Address.lpSockaddr->sa_family == AF_INET6) families.ipv6 = true;
        }
      }
    }
  }
  FreeLibrary(library);
  return families;
}

void SearchNetworkPrinters(std::vector<FoundNetworkPrinter>* found, int timeoutMs) {
  const SearchFamilies families = AvailableSearchFamilies();
  if (!families.ipv4 && !families.ipv6) return;
  HMODULE module = LoadLibraryW(SnmpLibraryPath().c_str());
  if (!module) return;
  auto init = reinterpret_cast<PFN_PSWInit>(GetProcAddress(module, "PSWInit"));
  auto uninit = reinterpret_cast<PFN_PSWUnInit>(GetProcAddress(module, "PSWUnInit"));
  auto find = reinterpret_cast<PFN_PSWFindDeviceSNMPEx>(GetProcAddress(module, "PSWFindDeviceSNMPEx"));
  auto reset = reinterpret_cast<PFN_PSWFindResetPosition>(GetProcAddress(module, "PSWFindResetPosition"));
  auto next = reinterpret_cast<PFN_PSWGetDeviceNext>(GetProcAddress(module, "PSWGetDeviceNext"));
  void* context = nullptr;
  // PSWInit comes last in the chain, so it runs only when every export was found, and a context
  // that was set up can always be released by PSWUnInit.
  if (!init || !uninit || !find || !reset || !next || init(&context) != 0) {
    FreeLibrary(module);
    return;
  }
  auto search = [&](int32_t transport, int version) -> int32_t {
    PSWUsmParams user{};
    if (version == 2) user = psw_default_user();
    int32_t count = 0;
    int32_t rc = find(context, nullptr, transport, version, user, timeoutMs, 0, &count);
    volatile char* wipe = reinterpret_cast<char*>(&user);
    for (size_t i = 0; i < sizeof user; ++i) wipe[i] = 0;
    if (rc != 0) return rc;
    // Only the low 16 bits are tested for whether there are devices to walk through.
    if ((count & 0xFFFF) == 0) return 0;
    reset(context);
    char address[128] = {}, name[256] = {}, reserved[256] = {}, objectId[256] = {};
    while (next(context, address, name, reserved, objectId) == 1) {
      std::u16string a = FromAnsi(address), o = FromAnsi(objectId);
      if (EqualsNoCase(o, FromAnsi(kModelObjectId))) {
        bool known = false;
        // Compared with all rows already in `found`, including those of earlier passes, so an
        // address answering under both versions is listed once.
        for (const auto& f : *found) known = known || f.address == a;
        if (!known) {
          FoundNetworkPrinter p;
          p.address = a;
          p.ipVersion = a.find(u'.') != std::u16string::npos ? 1 : 2;
          p.objectId = o;
          found->push_back(p);
        }
      }
      // Cleared so that the next entry cannot show leftovers of this one.
      std::memset(address, 0, sizeof address);
      std::memset(objectId, 0, sizeof objectId);
    }
    return 0;
  };
  // The community first, SNMPv3 when nobody answered it; a search that
  // failed otherwise ends the run.
  auto nobody = [](int32_t rc) { return rc == 0 || rc == -203 || rc == -204; };
  bool goOn = true;
  // Each && stops at a result that is not in the list above, and goOn then also keeps the IPv6
  // search from running. Without IPv4, goOn stays true.
  if (families.ipv4) goOn = nobody(search(PSW_TRANSPORT_UDP, 0)) && nobody(search(PSW_TRANSPORT_UDP, 2));
  if (goOn && families.ipv6 && nobody(search(PSW_TRANSPORT_UDP6, 0))) search(PSW_TRANSPORT_UDP6, 2);
  uninit(context);
  FreeLibrary(module);
}

}  // namespace qvtb
