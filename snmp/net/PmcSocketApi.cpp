/*
 * Loads a Windows socket DLL on first need, looks its functions up by name and gives callers one
 * process-wide table of them. Control runs from pmc_socket_api_load through set_api, which fills
 * the table, to the storing of the module handle, which marks the table as ready. The table api()
 * returns holds null pointers until a load has succeeded, so callers load or start up first.
 */
#include "PmcSocketApi.h"

#include <atomic>
#include <mutex>

#include "PmcLog.h"
#include "PmcResult.h"

namespace {

// The handle doubles as the ready flag: api and has_addrinfo are written before it during a load,
// so whoever sees it non-null may read them without the lock.
struct Binding {
  std::mutex lock;
  std::atomic<HMODULE> module{nullptr};
  std::atomic<bool> has_addrinfo{false};
  PmcSocketFunctions api;

  ~Binding() {
    // Unloading the library releases the socket library it loaded.
    if (HMODULE m = module.exchange(nullptr)) pmc_free_library(m);
  }
};

Binding& binding() {
  // Built on the first call, so code running during static initialisation elsewhere can already
  // use it.
  static Binding b;
  return b;
}

template <class Fn>
bool bind_one(HMODULE module, const char* name, Fn* target) {
  // A missing function still writes null to the target, so no stale pointer survives a failed
  // lookup.
  FARPROC proc = GetProcAddress(module, name);
  *target = reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
  return proc != nullptr;
}

// `failure` is a printf format and must hold exactly one %d, for the error code.
long startup(WORD version, const char* failure) {
  long code = pmc_socket_api_load();
  if (code != PMC_S_OK) return code;
  const PmcSocketFunctions& f = binding().api;
  WSADATA data;
  if (f.fn_WSAStartup(version, &data) != 0) {
    pmc_log_socket().write(PMC_LOG_ERROR, failure, f.fn_WSAGetLastError());
    return PMC_E_FAIL;
  }
  return PMC_S_OK;
}

}  // namespace

namespace NPmcSocketAPI {

long set_api(HMODULE module) {
  static const char kFunction[] = "NPmcSocketAPI::set_api";
  PmcLogHandle& log = pmc_log_socket();
  log.write(PMC_LOG_TRACE, "[%s] enter.", kFunction);
  // Filled locally and copied to the shared table only at the end, so a failed bind leaves the
  // earlier binding as it was.
  PmcSocketFunctions f;
  struct Mandatory {
    const char* name;
    bool (*bind)(HMODULE, PmcSocketFunctions&);
  };
// PMC_BIND(socket) looks up "socket" and stores it in fn_socket; the lambda captures nothing, so
// it converts to the plain function pointer in Mandatory.
#define PMC_BIND(name) {#name, [](HMODULE m, PmcSocketFunctions& t) { return bind_one(m, #name, &t.fn_##name); }}
  static const Mandatory kMandatory[] = {
      PMC_BIND(WSAStartup),   PMC_BIND(WSACleanup),    PMC_BIND(WSAGetLastError), PMC_BIND(socket),
      PMC_BIND(bind),         PMC_BIND(htons),         PMC_BIND(ntohs),           PMC_BIND(getsockname),
      PMC_BIND(gethostname),  PMC_BIND(gethostbyname), PMC_BIND(getsockopt),      PMC_BIND(setsockopt),
      PMC_BIND(inet_addr),    PMC_BIND(inet_ntoa),     PMC_BIND(sendto),          PMC_BIND(recvfrom),
      PMC_BIND(select),       PMC_BIND(closesocket),   PMC_BIND(gethostbyaddr),   PMC_BIND(getservbyname),
  };
  static const Mandatory kNameFunctions[] = {PMC_BIND(getaddrinfo), PMC_BIND(getnameinfo), PMC_BIND(freeaddrinfo)};
#undef PMC_BIND
  for (const Mandatory& m : kMandatory) {
    if (!m.bind(module, f)) {
      log.write(PMC_LOG_ERROR, "[NPmcSocketAPI::set_api] fail GetProcAddress \"%s\": GetLastError()=%d", m.name,
                static_cast<int>(GetLastError()));
      log.write(PMC_LOG_TRACE, "[%s] exit.", kFunction);
      return PMC_E_FAIL;
    }
  }
  bool complete = true;
  for (const Mandatory& m : kNameFunctions) {
    if (m.bind(module, f)) continue;
    // Read at once, before another call can replace the thread's last error.
    DWORD error = GetLastError();
    if (error != ERROR_MOD_NOT_FOUND && error != ERROR_PROC_NOT_FOUND) {
      log.write(PMC_LOG_ERROR, "[NPmcSocketAPI::set_api] fail GetProcAddress \"%s\": GetLastError()=%d", m.name,
                static_cast<int>(error));
      log.write(PMC_LOG_TRACE, "[%s] exit.", kFunction);
      return PMC_E_FAIL;
    }
    complete = false;
    break;
  }
  // The three stand or fall together: with getaddrinfo found but getnameinfo missing, all end up
  // null.
  if (!complete) f.fn_getaddrinfo = nullptr, f.fn_getnameinfo = nullptr, f.fn_freeaddrinfo = nullptr;
  Binding& b = binding();
  b.api = f;
  b.has_addrinfo = complete;
  log.write(PMC_LOG_TRACE, "[%s] exit.", kFunction);
  return PMC_S_OK;
}

const PmcSocketFunctions& api() { return binding().api; }

}  // namespace NPmcSocketAPI

long pmc_socket_api_load() {
  Binding& b = binding();
  if (b.module.load() != nullptr) return PMC_S_OK;
  std::lock_guard<std::mutex> guard(b.lock);
  // Another thread may have finished loading while this one waited for the lock.
  if (b.module.load() != nullptr) return PMC_S_OK;
  HMODULE module = pmc_load_library(u"ws2_32.dll");
  if (module == nullptr) module = pmc_load_library(u"wsock32.dll");
  if (module == nullptr) return PMC_E_NOSOCKETLIB;
  long code = NPmcSocketAPI::set_api(module);
  if (code != PMC_S_OK) {
    // Not counted as loaded: the next call tries again.
    pmc_free_library(module);
    return code;
  }
  // Stored last, since this is what lets other threads past the unlocked check above.
  b.module = module;
  return PMC_S_OK;
}

bool pmc_socket_api_loaded() { return binding().module.load() != nullptr; }

bool pmc_socket_api_has_addrinfo() { return pmc_socket_api_load() == PMC_S_OK && binding().has_addrinfo; }

long pmc_socket_startup_1_1() { return startup(MAKEWORD(1, 1), "fail WSAStartup(1.1). WSAGetLastError()=%d"); }

long pmc_socket_startup_2_2() { return startup(MAKEWORD(2, 2), "fail WSAStartup(2.2). WSAGetLastError()=%d"); }

void pmc_socket_cleanup() {
  // Never loads the library just to clean up; call it once for each start-up that succeeded.
  if (pmc_socket_api_loaded()) binding().api.fn_WSACleanup();
}

HMODULE pmc_load_library(const WCHAR* name) {
  if (name == nullptr) return nullptr;
  HMODULE module = LoadLibraryW(name);
  if (module == nullptr) module = LoadLibraryExW(name, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return module;
}

void pmc_free_library(HMODULE module) {
  if (module != nullptr) FreeLibrary(module);
}
