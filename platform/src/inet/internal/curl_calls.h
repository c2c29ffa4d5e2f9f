// libcurl's calls, opened on first use: libcurl brings about twenty libraries
// (TLS, SSH, LDAP, Kerberos, IDN...) into the process that loads it, and most
// processes of the suite (a print, a tool, a test's child) never reach the
// internet, so they do not map and bind them at their start. The inet files
// are compiled against curl's declarations only and call through this table.
#pragma once

#include <curl/curl.h>

namespace qvplat::inet {

#define QV_CURL_CALLS(X)     \
  X(curl_easy_cleanup)       \
  X(curl_easy_escape)        \
  X(curl_easy_getinfo)       \
  X(curl_easy_init)          \
  X(curl_easy_pause)         \
  X(curl_easy_perform)       \
  X(curl_easy_setopt)        \
  X(curl_free)               \
  X(curl_getdate)            \
  X(curl_global_init)        \
  X(curl_multi_add_handle)   \
  X(curl_multi_cleanup)      \
  X(curl_multi_info_read)    \
  X(curl_multi_init)         \
  X(curl_multi_perform)      \
  X(curl_multi_poll)         \
  X(curl_multi_remove_handle) \
  X(curl_multi_wakeup)       \
  X(curl_slist_append)       \
  X(curl_slist_free_all)     \
  X(curl_url)                \
  X(curl_url_cleanup)        \
  X(curl_url_get)            \
  X(curl_url_set)

struct CurlCalls {
#define QV_CURL_POINTER(name) decltype(&::name) name = nullptr;
  QV_CURL_CALLS(QV_CURL_POINTER)
#undef QV_CURL_POINTER
};

// The table, libcurl opened and its global state set up by the first call of
// the process (once, whichever thread comes first); null when it cannot be,
// with the last error ERROR_INTERNET_INTERNAL_ERROR and the cause, naming the
// library, in the thread's InternetGetLastResponseInfoW. Every WinINet call
// that starts from no handle asks it; the others hold a handle, so it is open.
const CurlCalls* OpenCurl();
// The table of a process where OpenCurl succeeded.
const CurlCalls& Curl();

}  // namespace qvplat::inet
