// libcurl opened when the process first reaches the internet (curl_calls.h).
#include "internal/curl_calls.h"

#include <string>

#include "internal/inet.h"
#include "kernel/system_library.h"

namespace qvplat::inet {
namespace {

// Loads libcurl at run time and resolves its functions into one table, which OpenCurl hands out
// after checking that loading worked and Curl hands out unchecked.
constexpr const char* kLibrary = "libcurl.so.4";

struct Loaded {
  CurlCalls calls;
  bool ok = false;
  std::string failure;  // why not, naming the library
};

Loaded Load() {
  Loaded l;
  void* library = OpenSystemLibrary(kLibrary, &l.failure);
  if (!library) return l;
// The first function that cannot be resolved ends Load with ok still false.
#define QV_CURL_RESOLVE(name) \
  if (!ResolveCall(library, kLibrary, #name, &l.calls.name, &l.failure)) return l;
  QV_CURL_CALLS(QV_CURL_RESOLVE)
#undef QV_CURL_RESOLVE
  if (CURLcode rc = l.calls.curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    l.failure = std::string(kLibrary) + " could not set itself up (curl_global_init: " + std::to_string(rc) + ")";
    return l;
  }
  l.ok = true;
  return l;
}

// Load runs once per process, even with several threads calling; a failure is kept too and not
// retried.
const Loaded& Library() {
  static const Loaded loaded = Load();
  return loaded;
}

}  // namespace

const CurlCalls* OpenCurl() {
  const Loaded& l = Library();
  if (l.ok) return &l.calls;
  SetLastResponse(l.failure);
  SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
  return nullptr;
}

// Call this only after OpenCurl has succeeded.
const CurlCalls& Curl() { return Library().calls; }

}  // namespace qvplat::inet
