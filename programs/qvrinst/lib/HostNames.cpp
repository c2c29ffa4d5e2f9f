#include "HostNames.h"

#include <windows.h>
#define QV_WINSOCK_NO_NAME_MACROS
#include "win/winsock2.h"
#include "win/ws2tcpip.h"

#include <cctype>

#include "qvinst/SystemKind.h"
#include "qvplat/host_names.h"

namespace qvrinst {
namespace {

// The socket functions of the system folder's ws2_32, started for one
// call and released with it. Another "ws2_32.dll" on the search path is
// never taken.
class Sockets {
 public:
  Sockets() {
    char folder[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryA(folder, sizeof folder);
    if (n == 0 || n >= sizeof folder) return;
    module_ = LoadLibraryA((std::string(folder) + "\\ws2_32.dll").c_str());
    if (!module_) return;
    startup_ = Bind<decltype(startup_)>("WSAStartup");
    cleanup_ = Bind<decltype(cleanup_)>("WSACleanup");
    hostname = Bind<decltype(hostname)>("gethostname");
    byaddr = Bind<decltype(byaddr)>("gethostbyaddr");
    inetAddr = Bind<decltype(inetAddr)>("inet_addr");
    getaddr = Bind<decltype(getaddr)>("getaddrinfo");
    freeaddr = Bind<decltype(freeaddr)>("freeaddrinfo");
    if (!startup_ || !cleanup_ || !hostname || !byaddr || !inetAddr || !getaddr || !freeaddr) return;
    WSADATA data{};
    started_ = startup_(MAKEWORD(2, 2), &data) == 0;
  }
  ~Sockets() {
    if (started_) cleanup_();
    if (module_) FreeLibrary(module_);
  }
  Sockets(const Sockets&) = delete;
  Sockets& operator=(const Sockets&) = delete;
  bool Ready() const { return started_; }

  // The first answer's canonical name for a name, any family.
  bool CanonicalName(const std::string& host, std::string* name) {
    ADDRINFOA hints{};
    hints.ai_flags = AI_CANONNAME;
    ADDRINFOA* list = nullptr;
    if (getaddr(host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
    if (list->ai_canonname) *name = list->ai_canonname;
    freeaddr(list);
    return !name->empty();
  }

  int(WSAAPI* hostname)(char*, int) = nullptr;
  hostent*(WSAAPI* byaddr)(const char*, int, int) = nullptr;
  ULONG(WSAAPI* inetAddr)(const char*) = nullptr;
  INT(WSAAPI* getaddr)(PCSTR, PCSTR, const ADDRINFOA*, PADDRINFOA*) = nullptr;
  VOID(WSAAPI* freeaddr)(PADDRINFOA) = nullptr;

 private:
  template <class F>
  F Bind(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  HMODULE module_ = nullptr;
  int(WSAAPI* startup_)(WORD, LPWSADATA) = nullptr;
  int(WSAAPI* cleanup_)() = nullptr;
  bool started_ = false;
};

std::string WithoutUncPrefix(const std::string& pc) { return pc.rfind("\\\\", 0) == 0 ? pc.substr(2) : pc; }

}  // namespace

int GetLocalCanonicalName(std::string* name) {
  name->clear();
  Sockets sockets;
  if (!sockets.Ready()) return 0;
  char host[260] = {};
  if (sockets.hostname(host, sizeof host) != 0) return 0;
  return sockets.CanonicalName(host, name) ? 1 : 0;
}

int GetCanonicalHostName(const std::string& pc, std::string* name) {
  name->clear();
  // Only a host name or an address goes to the resolver; a text that also
  // names a share, a path or a command is no PC.
  if (!IsPcNameText(pc)) return 0;
  const std::string text = WithoutUncPrefix(pc);
  Sockets sockets;
  if (!sockets.Ready()) return 0;
  const ULONG address = sockets.inetAddr(text.c_str());
  if (address != INADDR_NONE) {
    if (hostent* entry = sockets.byaddr(reinterpret_cast<const char*>(&address), 4, AF_INET);
        entry && entry->h_name) {
      *name = entry->h_name;
      return 1;
    }
  }
  return sockets.CanonicalName(text, name) ? 1 : 0;
}

bool InetAddress(const std::string& text, uint32_t* address) {
  Sockets sockets;
  if (!sockets.Ready()) return false;
  const ULONG value = sockets.inetAddr(text.c_str());
  if (value == INADDR_NONE && text != "255.255.255.255") return false;
  *address = value;
  return true;
}

int GetLocalOsKind() {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExA(&v)) return kLocalOsUnknown;
  if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return kLocalOs9x;
  if (v.dwPlatformId != VER_PLATFORM_WIN32_NT) return kLocalOsUnknown;
  if (v.dwMajorVersion == 3) return v.dwMinorVersion == 51 ? kLocalOsNt351 : kLocalOsUnknown;
  if (v.dwMajorVersion == 4) return kLocalOsNt4;
  if (v.dwMajorVersion == 5) return kLocalOsNt5;
  if (v.dwMajorVersion >= 6) return kLocalOsNt6;
  return kLocalOsUnknown;
}

int IsRunningUnderWow64() { return qvinst::IsWow64() ? 1 : 0; }

bool IsPcNameText(const std::string& pc) {
  const std::string text = WithoutUncPrefix(pc);
  if (text.empty() || text.size() > 253) return false;
  if (qvplat::ParseIpv4(text)) return true;
  size_t label = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (label == 0 || label > 63 || text[i - 1] == '-' || text[i - label] == '-') return false;
      label = 0;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '-') return false;
    ++label;
  }
  return true;
}

}  // namespace qvrinst
