// Winsock is bound by name at run time, so this file sees only the Windows
// types of the headers, not their functions.
#define QV_WINSOCK_NO_NAME_MACROS
#include "win/winsock2.h"
#include "win/ws2tcpip.h"

#include "LocalAddress.h"

#include <cstdio>
#include <cstring>

namespace Kzpf {
namespace {

// Finds one address of the local host through Winsock functions bound at run time. Each lookup
// builds its own session, binds the functions it needs, checks that none is missing, starts
// Winsock, reads the host name and resolves it. The resolved addresses are copied into plain byte
// arrays, and a selection routine picks one, converting entries by index through a callback. The
// IPv4 lookup returns the converted text itself, while the IPv6 lookup parses its text again and
// returns the address bytes in hex. Both report through one helper, and nothing is kept between
// calls.
constexpr WORD kWinsockVersion = MAKEWORD(2, 2);
constexpr int kHostNameBytes = 260;

// Winsock for one lookup: loaded from the system folder, started on request,
// stopped and freed when the object goes.
class WinsockSession {
 public:
  WinsockSession() {
    // By full path, never through the search path (a "ws2_32.dll" planted in
    // the program's or the current folder must not be loaded). Where the
    // system folder holds no such file, the platform serves its own module to
    // a search restricted to the system folder.
    WCHAR folder[MAX_PATH];
    // A return of MAX_PATH or more is the size needed, with no path written, and 0 is a failure;
    // both leave the load to the restricted search below. On success the length excludes the
    // terminator.
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      std::u16string path(folder, length);
      path += u"\\ws2_32.dll";
      module_ = LoadLibraryW(path.c_str());
    }
    if (module_ == nullptr) module_ = LoadLibraryExW(u"ws2_32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module_ != nullptr) {
      startup_ = Bind<LPFN_WSASTARTUP>("WSAStartup");
      cleanup_ = Bind<LPFN_WSACLEANUP>("WSACleanup");
      hostName_ = Bind<LPFN_GETHOSTNAME>("gethostname");
    }
  }
  ~WinsockSession() {
    // WSACleanup has to run while the library that holds it is still loaded, and only to match a
    // WSAStartup that succeeded.
    if (started_) cleanup_();
    if (module_ != nullptr) FreeLibrary(module_);
  }
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;

  // A failed lookup is remembered for the whole session, so a caller binds everything first and
  // asks Complete once instead of testing each pointer.
  template <typename Proc>
  Proc Bind(const char* name) {
    Proc proc = module_ != nullptr ? reinterpret_cast<Proc>(GetProcAddress(module_, name)) : nullptr;
    if (proc == nullptr) missing_ = true;
    return proc;
  }
  bool Complete() const { return module_ != nullptr && !missing_; }

  // Starts Winsock 2.2 (code 5 on failure) and reads the host name (code 6).
  WORD StartAndReadHostName(char (&name)[kHostNameBytes]) {
    WSADATA data{};
    // The bound pointers are called without a test, so Complete must have returned true before
    // this runs.
    if (startup_(kWinsockVersion, &data) != 0) return kWinsockStartFailed;
    // Set before the version test, because WSAStartup can succeed with a lower version than
    // requested and that start still needs its WSACleanup.
    started_ = true;
    if (data.wVersion != kWinsockVersion) return kWinsockStartFailed;
    if (hostName_(name, kHostNameBytes) != 0) return kHostNameFailed;
    name[kHostNameBytes - 1] = '\0';
    return kAddressFound;
  }

 private:
  HMODULE module_ = nullptr;
  bool missing_ = false;
  bool started_ = false;
  LPFN_WSASTARTUP startup_ = nullptr;
  LPFN_WSACLEANUP cleanup_ = nullptr;
  LPFN_GETHOSTNAME hostName_ = nullptr;
};

// Common exit of both lookups: a failure code empties the output whatever text was passed. Either
// pointer may be null.
bool Finish(WORD result, const std::string& text, std::string* out, WORD* code) {
  if (code != nullptr) *code = result;
  if (out != nullptr) *out = result == kAddressFound ? text : std::string();
  return result == kAddressFound;
}

// Compares all sixteen bytes, so fe80::2 is not passed over and can become the fallback.
bool IsPassedOverLinkLocal(const std::array<BYTE, 16>& a) {
  // fe80::1 and fe80::ffff:ffff:fffd
  static constexpr std::array<BYTE, 16> kOne = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr std::array<BYTE, 16> kFffd = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFD};
  return a == kOne || a == kFffd;
}

}  // namespace

WORD ChooseIPv4Address(const std::vector<std::array<BYTE, 4>>& addresses, const AddressText& toText,
                       std::string* chosen) {
  std::string fallback, last;
  bool haveFallback = false, convertedAny = false;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const auto& a = addresses[i];
    std::string text;
    if (a[0] == 169 && a[1] == 254 && !haveFallback) {
      haveFallback = toText(i, &fallback);
      continue;
    }
    if (!toText(i, &text)) continue;
    convertedAny = true;
    last = text;
    if (text != "127.0.0.1") {
      *chosen = text;
      return kAddressFound;
    }
  }
  if (haveFallback) {
    *chosen = fallback;
    return kAddressFound;
  }
  return convertedAny && last == "127.0.0.1" ? kOnlyLoopback : kNoUsableAddress;
}

WORD ChooseIPv6Address(const std::vector<std::array<BYTE, 16>>& addresses, const AddressText& toText,
                       std::string* chosen) {
  std::string fallback;
  bool haveFallback = false, convertedAny = false, passedOver = false;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const auto& a = addresses[i];
    // Looks at the first two bytes only, and only until a fallback is held. After that a
    // link-local address is converted and returned like any other: fe80::2 followed by fe80::3
    // gives fe80::3.
    if (a[0] == 0xFE && a[1] == 0x80 && !haveFallback) {
      if (IsPassedOverLinkLocal(a)) passedOver = true;
      else haveFallback = toText(i, &fallback);
      continue;
    }
    std::string text;
    if (!toText(i, &text)) continue;
    convertedAny = true;
    if (text != "::1") {
      *chosen = text;
      return kAddressFound;
    }
  }
  if (convertedAny || !passedOver) {  // only ::1 was converted, or nothing at all
    if (haveFallback) {
      *chosen = fallback;
      return kAddressFound;
    }
    return convertedAny ? kOnlyLoopback : kNoUsableAddress;
  }
  return kOnlyLoopback;  // nothing converted, a passed-over address seen
}

bool GetLocalIPv4Address(std::string* out, WORD* code) {
  // Declared first so that it is destroyed last: the bound functions and the host entry are usable
  // only while the library stays loaded and started.
  WinsockSession winsock;
  auto byName = winsock.Bind<LPFN_GETHOSTBYNAME>("gethostbyname");
  auto toText = winsock.Bind<LPFN_INET_NTOA>("inet_ntoa");
  winsock.Bind<LPFN_INET_ADDR>("inet_addr");  // part of the set the lookup needs
  if (!winsock.Complete()) return Finish(kWinsockMissing, {}, out, code);
  char name[kHostNameBytes] = {};
  if (WORD rc = winsock.StartAndReadHostName(name); rc != kAddressFound) return Finish(rc, {}, out, code);
  const HOSTENT* host = byName(name);
  if (host == nullptr) return Finish(kHostNotResolved, {}, out, code);

  std::vector<std::array<BYTE, 4>> addresses;
  // The length test keeps the four-byte copies below within each entry. A host entry of another
  // kind leaves the list empty, which ends in kNoUsableAddress.
  if (host->h_addrtype == AF_INET && host->h_length == 4 && host->h_addr_list != nullptr) {
    for (char** entry = host->h_addr_list; *entry != nullptr; ++entry) {
      std::array<BYTE, 4> a;
      std::memcpy(a.data(), *entry, a.size());
      addresses.push_back(a);
    }
  }
  std::string chosen;
  WORD rc = ChooseIPv4Address(
      addresses,
      [&](size_t i, std::string* text) {
        IN_ADDR in;
        std::memcpy(&in, addresses[i].data(), sizeof(in));
        // inet_ntoa answers in a buffer owned by Winsock that a later call may overwrite, so the
        // text is copied at once.
        const char* dotted = toText(in);
        if (dotted == nullptr) return false;
        *text = dotted;
        return true;
      },
      &chosen);
  return Finish(rc, chosen, out, code);
}

bool GetLocalHostAddress(std::string* out, WORD* code) {
  WinsockSession winsock;
  auto getInfo = winsock.Bind<LPFN_GETADDRINFO>("getaddrinfo");
  auto nameInfo = winsock.Bind<LPFN_GETNAMEINFO>("getnameinfo");
  auto freeInfo = winsock.Bind<LPFN_FREEADDRINFO>("freeaddrinfo");
  if (!winsock.Complete()) return Finish(kWinsockMissing, {}, out, code);
  char name[kHostNameBytes] = {};
  if (WORD rc = winsock.StartAndReadHostName(name); rc != kAddressFound) return Finish(rc, {}, out, code);

  ADDRINFOA hints{};
  hints.ai_flags = AI_PASSIVE;
  hints.ai_family = AF_UNSPEC;
  ADDRINFOA* results = nullptr;
  if (getInfo(name, nullptr, &hints, &results) != 0) return Finish(kAddrInfoFailed, {}, out, code);

  std::vector<std::array<BYTE, 16>> addresses;
  std::vector<const ADDRINFOA*> entries;
  for (const ADDRINFOA* r = results; r != nullptr; r = r->ai_next) {
    // The size test guards the read of sin6_addr below. IPv4 results are skipped here.
    if (r->ai_family != AF_INET6 || r->ai_addr == nullptr || r->ai_addrlen < sizeof(SOCKADDR_IN6)) continue;
    std::array<BYTE, 16> a;
    std::memcpy(a.data(), reinterpret_cast<const SOCKADDR_IN6*>(r->ai_addr)->sin6_addr.u.Byte, a.size());
    addresses.push_back(a);
    // Pushed together with the address bytes, so one index names the same host address in both
    // lists.
    entries.push_back(r);
  }
  std::string chosen;
  WORD rc = ChooseIPv6Address(
      addresses,
      [&](size_t i, std::string* text) {
        char numeric[NI_MAXHOST] = {};
        if (nameInfo(entries[i]->ai_addr, static_cast<socklen_t>(entries[i]->ai_addrlen), numeric, NI_MAXHOST,
                     nullptr, 0, NI_NUMERICHOST) != 0)
          return false;
        *text = numeric;
        return true;
      },
      &chosen);
  // The entries point into this list, so it can be freed only after the choice is made, and before
  // the early return so that a failed choice does not leak it.
  freeInfo(results);
  if (rc != kAddressFound) return Finish(rc, {}, out, code);

  // The chosen text read back as an address: its sixteen bytes in hex.
  hints = ADDRINFOA{};
  // AI_NUMERICHOST makes this a pure parse of the text, with no name resolution.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  hints.ai_family = AF_INET6;
  results = nullptr;
  if (getInfo(chosen.c_str(), nullptr, &hints, &results) != 0) return Finish(kAddrInfoFailed, {}, out, code);
  std::string hex;
  if (results != nullptr && results->ai_addr != nullptr && results->ai_addrlen >= sizeof(SOCKADDR_IN6)) {
    const BYTE* bytes = reinterpret_cast<const SOCKADDR_IN6*>(results->ai_addr)->sin6_addr.u.Byte;
    char pair[3];
    // Two digits per byte in network order give 32 characters, so fe80::2 becomes fe80, then 27
    // zeros and a 2.
    for (int i = 0; i < 16; ++i) {
      std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
      hex += pair;
    }
  }
  freeInfo(results);
  // The hex text stays empty when the parse returned no usable IPv6 entry, and that is reported as
  // a failure.
  return Finish(hex.empty() ? kAddrInfoFailed : kAddressFound, hex, out, code);
}

}  // namespace Kzpf
