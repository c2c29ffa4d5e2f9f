// WinINet's HTTP client over libcurl (win/wininet.h).
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/kobject.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/wininet.h"

namespace qvplat {
namespace {

struct Timeouts {
  DWORD connect = 60000;
  DWORD send = 30000;
  DWORD receive = 30000;
};

class InetObject : public KernelObject {
 public:
  Timeouts timeouts;
};

class Session : public InetObject {
 public:
  std::string agent;
  std::string proxy;  // empty: direct
};

class Connection : public InetObject {
 public:
  std::shared_ptr<Session> session;
  std::string host;
  INTERNET_PORT port = 0;
  std::string user, password;
};

class Request : public InetObject {
 public:
  std::shared_ptr<Session> session;
  std::string url;  // set when sent from a URL
  std::string host;
  INTERNET_PORT port = 0;
  std::string user, password;
  std::string verb = "GET";
  std::string object = "/";
  DWORD flags = 0;
  DWORD securityFlags = 0;
  std::vector<std::string> headers;
  // The answer.
  bool sent = false;
  long status = 0;
  std::string statusText;
  std::string version;
  std::vector<std::pair<std::string, std::string>> answerHeaders;
  std::string body;
  size_t read = 0;
};

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Narrow(LPCWSTR text) { return text ? ToUtf8(text) : std::string(); }

template <class T>
std::shared_ptr<T> Resolve(HINTERNET h) {
  auto object = std::dynamic_pointer_cast<T>(ResolveHandle(h));
  if (!object) SetLastError(ResolveHandle(h) ? ERROR_INTERNET_INCORRECT_HANDLE_TYPE : ERROR_INVALID_HANDLE);
  return object;
}

// "Name: value" lines separated by CR LF.
void AddHeaderLines(std::vector<std::string>& into, LPCWSTR text, DWORD length) {
  if (!text) return;
  std::u16string all = length == static_cast<DWORD>(-1) ? std::u16string(text) : std::u16string(text, length);
  std::string lines = ToUtf8(all);
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find("\r\n", start);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    // A header line never carries a line break of its own into the request.
    if (!line.empty() && line.find_first_of("\r\n") == std::string::npos) into.push_back(line);
    start = end + 2;
  }
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Request*>(user)->body.append(data, size * count);
  return size * count;
}

// Keeps the headers of the last answer only (redirects bring several).
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<Request*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    r->answerHeaders.clear();
    size_t space = line.find(' ');
    r->version = line.substr(0, space);
    size_t second = space == std::string::npos ? std::string::npos : line.find(' ', space + 1);
    r->statusText = second == std::string::npos ? std::string() : line.substr(second + 1);
  } else if (size_t colon = line.find(':'); colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    r->answerHeaders.emplace_back(line.substr(0, colon), value);
  }
  return size * count;
}

DWORD ErrorOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_PEER_FAILED_VERIFICATION: return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_TOO_MANY_REDIRECTS: return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_WEIRD_SERVER_REPLY: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    default: return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// A certificate failure named by what OpenSSL found wrong.
DWORD CertificateError(const char* detail) {
  std::string text = detail ? detail : "";
  if (text.find("expired") != std::string::npos || text.find("not yet valid") != std::string::npos)
    return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
  if (text.find("does not match") != std::string::npos || text.find("subject name") != std::string::npos ||
      text.find("no alternative certificate subject name") != std::string::npos)
    return ERROR_INTERNET_SEC_CERT_CN_INVALID;
  return ERROR_INTERNET_INVALID_CA;
}

long Millis(DWORD ms) { return ms == 0 || ms == 0xFFFFFFFFu ? 0 : static_cast<long>(ms); }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

BOOL Send(Request& r, const void* optional, DWORD optionalLength) {
  GlobalInit();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    SetLastError(ERROR_INTERNET_OUT_OF_HANDLES);
    return FALSE;
  }
  CURL* c = curl.get();
  const bool secure = (r.flags & INTERNET_FLAG_SECURE) != 0;
  std::string url = r.url;
  if (url.empty()) {
    INTERNET_PORT port = r.port ? r.port : (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    std::string host = r.host.find(':') != std::string::npos ? "[" + r.host + "]" : r.host;
    std::string object = r.object.empty() || r.object[0] != '/' ? "/" + r.object : r.object;
    url = std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + object;
  }
  r.answerHeaders.clear();
  r.body.clear();
  r.read = 0;
  r.status = 0;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROXY, r.session->proxy.c_str());  // "" keeps the host's proxy variables out
  if (!r.session->agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, r.session->agent.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, (r.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) ? 0L : 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, Millis(r.timeouts.connect));
  // Receiving: no byte for the receive time-out ends the request.
  if (long ms = Millis(r.timeouts.receive)) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, (ms + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, (ms + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms + Millis(r.timeouts.connect));
  }
  std::string verb = r.verb;
  if (verb == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  else if (verb != "GET") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
  if (optional && optionalLength) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, optional);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(optionalLength));
    if (verb == "GET") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "GET");
  }
  if (!r.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, r.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, r.password.c_str());
  }
  // The machine's trusted roots, else the host's.
  std::string trusted = MachineSetting("trustedcerts", "");
  if (!trusted.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, trusted.c_str());
  const DWORD sec = r.securityFlags;
  if (sec & SECURITY_FLAG_IGNORE_UNKNOWN_CA) curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
  if ((sec & SECURITY_FLAG_IGNORE_CERT_CN_INVALID) || (r.flags & INTERNET_FLAG_IGNORE_CERT_CN_INVALID))
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_slist* list = nullptr;
  for (auto& h : r.headers) list = curl_slist_append(list, h.c_str());
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(list, curl_slist_free_all);
  if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    r.sent = true;
    return TRUE;
  }
  r.sent = false;
  // A date problem the caller said to overlook is not one.
  DWORD error = rc == CURLE_PEER_FAILED_VERIFICATION ? CertificateError(detail) : ErrorOf(rc);
  if (rc == CURLE_OPERATION_TIMEDOUT && std::string(detail).find("onnect") != std::string::npos &&
      std::string(detail).find("after") != std::string::npos)
    error = ERROR_INTERNET_TIMEOUT;
  SetLastError(error);
  return FALSE;
}

BOOL Deliver(const std::string& text, LPVOID buffer, LPDWORD length) {
  std::u16string wide = FromUtf8(text);
  DWORD need = static_cast<DWORD>((wide.size() + 1) * 2);
  if (!buffer || *length < need) {
    *length = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, wide.c_str(), need);
  *length = need - 2;
  return TRUE;
}

BOOL DeliverNumber(const std::string& text, LPVOID buffer, LPDWORD length) {
  if (!buffer || *length < sizeof(DWORD)) {
    *length = sizeof(DWORD);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || (end && *end)) {
    SetLastError(ERROR_HTTP_INVALID_SERVER_RESPONSE);  // a value that is not a number
    return FALSE;
  }
  DWORD v = static_cast<DWORD>(value);
  std::memcpy(buffer, &v, sizeof v);
  *length = sizeof v;
  return TRUE;
}

}  // namespace
}  // namespace qvplat

using namespace qvplat;

extern "C" {

HINTERNET WINAPI InternetOpenW(LPCWSTR lpszAgent, DWORD dwAccessType, LPCWSTR lpszProxy, LPCWSTR, DWORD) {
  if (dwAccessType != INTERNET_OPEN_TYPE_PRECONFIG && dwAccessType != INTERNET_OPEN_TYPE_DIRECT &&
      dwAccessType != INTERNET_OPEN_TYPE_PROXY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto session = std::make_shared<Session>();
  session->agent = Narrow(lpszAgent);
  if (dwAccessType == INTERNET_OPEN_TYPE_PROXY) {
    if (!lpszProxy || !*lpszProxy) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    session->proxy = Narrow(lpszProxy);
  }
  return RegisterHandle(session);
}

HINTERNET WINAPI InternetConnectW(HINTERNET hInternet, LPCWSTR lpszServerName, INTERNET_PORT nServerPort,
                                  LPCWSTR lpszUserName, LPCWSTR lpszPassword, DWORD dwService, DWORD, DWORD_PTR) {
  auto session = Resolve<Session>(hInternet);
  if (!session) return nullptr;
  if (!lpszServerName || !*lpszServerName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (dwService != INTERNET_SERVICE_HTTP) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto connection = std::make_shared<Connection>();
  connection->session = session;
  connection->timeouts = session->timeouts;
  connection->host = Narrow(lpszServerName);
  connection->port = nServerPort;
  connection->user = Narrow(lpszUserName);
  connection->password = Narrow(lpszPassword);
  return RegisterHandle(connection);
}

HINTERNET WINAPI HttpOpenRequestW(HINTERNET hConnect, LPCWSTR lpszVerb, LPCWSTR lpszObjectName, LPCWSTR, LPCWSTR lpszReferrer,
                                  LPCWSTR* lplpszAcceptTypes, DWORD dwFlags, DWORD_PTR) {
  auto connection = Resolve<Connection>(hConnect);
  if (!connection) return nullptr;
  auto request = std::make_shared<Request>();
  request->session = connection->session;
  request->timeouts = connection->timeouts;
  request->host = connection->host;
  request->port = connection->port;
  request->user = connection->user;
  request->password = connection->password;
  if (lpszVerb && *lpszVerb) request->verb = Narrow(lpszVerb);
  if (lpszObjectName && *lpszObjectName) request->object = Narrow(lpszObjectName);
  // The path goes on the request line as it is: no blank or line break may change it.
  if (request->verb.find_first_of(" \r\n") != std::string::npos ||
      request->object.find_first_of(" \r\n") != std::string::npos) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  request->flags = dwFlags;
  if (lpszReferrer && *lpszReferrer) request->headers.push_back("Referer: " + Narrow(lpszReferrer));
  if (lplpszAcceptTypes && *lplpszAcceptTypes) {
    std::string accept;
    for (LPCWSTR* t = lplpszAcceptTypes; *t; ++t) accept += (accept.empty() ? "" : ", ") + Narrow(*t);
    request->headers.push_back("Accept: " + accept);
  }
  return RegisterHandle(request);
}

BOOL WINAPI HttpAddRequestHeadersW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, DWORD) {
  auto request = Resolve<Request>(hRequest);
  if (!request) return FALSE;
  if (!lpszHeaders) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  AddHeaderLines(request->headers, lpszHeaders, dwHeadersLength);
  return TRUE;
}

BOOL WINAPI HttpSendRequestW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                             DWORD dwOptionalLength) {
  auto request = Resolve<Request>(hRequest);
  if (!request) return FALSE;
  std::vector<std::string> saved = request->headers;
  AddHeaderLines(request->headers, lpszHeaders, dwHeadersLength);
  BOOL ok = Send(*request, lpOptional, dwOptionalLength);
  request->headers = std::move(saved);  // the extra lines were for this sending only
  return ok;
}

BOOL WINAPI HttpQueryInfoW(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpdwBufferLength,
                           LPDWORD lpdwIndex) {
  auto request = Resolve<Request>(hRequest);
  if (!request) return FALSE;
  if (!lpdwBufferLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!request->sent) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);  // nothing was received yet
    return FALSE;
  }
  const bool number = (dwInfoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
  const DWORD level = dwInfoLevel & 0xFFFFu;
  auto deliver = [&](const std::string& text) {
    return number ? DeliverNumber(text, lpBuffer, lpdwBufferLength) : Deliver(text, lpBuffer, lpdwBufferLength);
  };
  switch (level) {
    case HTTP_QUERY_STATUS_CODE: return deliver(std::to_string(request->status));
    case HTTP_QUERY_STATUS_TEXT: return deliver(request->statusText);
    case HTTP_QUERY_VERSION: return deliver(request->version);
    case HTTP_QUERY_RAW_HEADERS_CRLF:
    case HTTP_QUERY_RAW_HEADERS: {
      const std::string sep = level == HTTP_QUERY_RAW_HEADERS_CRLF ? "\r\n" : std::string(1, '\0');
      std::string all = request->version + " " + std::to_string(request->status) +
                        (request->statusText.empty() ? "" : " " + request->statusText) + sep;
      for (auto& [name, value] : request->answerHeaders) all += name + ": " + value + sep;
      all += sep;
      return Deliver(all, lpBuffer, lpdwBufferLength);
    }
    default: break;
  }
  std::string name;
  switch (level) {
    case HTTP_QUERY_CONTENT_TYPE: name = "content-type"; break;
    case HTTP_QUERY_CONTENT_LENGTH: name = "content-length"; break;
    case HTTP_QUERY_LOCATION: name = "location"; break;
    case HTTP_QUERY_SERVER: name = "server"; break;
    case HTTP_QUERY_CUSTOM:
      if (!lpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      name = Lower(ToUtf8(static_cast<const char16_t*>(lpBuffer)));
      break;
    default:
      SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
      return FALSE;
  }
  DWORD wanted = lpdwIndex ? *lpdwIndex : 0, seen = 0;
  for (auto& [header, value] : request->answerHeaders) {
    if (Lower(header) != name) continue;
    if (seen++ < wanted) continue;
    BOOL ok = deliver(value);
    if (ok && lpdwIndex) ++*lpdwIndex;
    return ok;
  }
  SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
  return FALSE;
}

BOOL WINAPI InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                             LPDWORD lpdwNumberOfBytesRead) {
  auto request = Resolve<Request>(hFile);
  if (!request) return FALSE;
  if (!lpdwNumberOfBytesRead || (!lpBuffer && dwNumberOfBytesToRead)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!request->sent) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return FALSE;
  }
  size_t n = std::min<size_t>(dwNumberOfBytesToRead, request->body.size() - request->read);
  if (n) std::memcpy(lpBuffer, request->body.data() + request->read, n);
  request->read += n;
  *lpdwNumberOfBytesRead = static_cast<DWORD>(n);
  return TRUE;
}

HINTERNET WINAPI InternetOpenUrlW(HINTERNET hInternet, LPCWSTR lpszUrl, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                                  DWORD dwFlags, DWORD_PTR) {
  auto session = Resolve<Session>(hInternet);
  if (!session) return nullptr;
  std::string url = Narrow(lpszUrl);
  std::string lower = Lower(url.substr(0, 8));
  if (url.empty() || url.find_first_of(" \r\n") != std::string::npos) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) {
    SetLastError(url.find("://") == std::string::npos ? ERROR_INTERNET_INVALID_URL
                                                      : ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    return nullptr;
  }
  auto request = std::make_shared<Request>();
  request->session = session;
  request->timeouts = session->timeouts;
  request->url = url;
  request->flags = dwFlags | (lower.rfind("https://", 0) == 0 ? INTERNET_FLAG_SECURE : 0);
  AddHeaderLines(request->headers, lpszHeaders, dwHeadersLength);
  if (!Send(*request, nullptr, 0)) return nullptr;
  return RegisterHandle(request);
}

BOOL WINAPI InternetSetOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength) {
  auto object = Resolve<InetObject>(hInternet);
  if (!object) return FALSE;
  if (dwOption == INTERNET_OPTION_USER_AGENT) {
    auto session = std::dynamic_pointer_cast<Session>(object);
    if (!session || !lpBuffer) {
      SetLastError(session ? ERROR_INVALID_PARAMETER : ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
      return FALSE;
    }
    session->agent = ToUtf8(static_cast<const char16_t*>(lpBuffer));
    return TRUE;
  }
  if (!lpBuffer || dwBufferLength < sizeof(DWORD)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  DWORD value;
  std::memcpy(&value, lpBuffer, sizeof value);
  switch (dwOption) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: object->timeouts.connect = value; return TRUE;
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_DATA_SEND_TIMEOUT: object->timeouts.send = value; return TRUE;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT: object->timeouts.receive = value; return TRUE;
    case INTERNET_OPTION_SECURITY_FLAGS: {
      auto request = std::dynamic_pointer_cast<Request>(object);
      if (!request) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return FALSE;
      }
      request->securityFlags = value;
      return TRUE;
    }
    default:
      SetLastError(ERROR_INTERNET_INVALID_OPTION);
      return FALSE;
  }
}

BOOL WINAPI InternetQueryOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, LPDWORD lpdwBufferLength) {
  auto object = Resolve<InetObject>(hInternet);
  if (!object) return FALSE;
  if (!lpdwBufferLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD value = 0;
  switch (dwOption) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: value = object->timeouts.connect; break;
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_DATA_SEND_TIMEOUT: value = object->timeouts.send; break;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT: value = object->timeouts.receive; break;
    case INTERNET_OPTION_SECURITY_FLAGS: {
      auto request = std::dynamic_pointer_cast<Request>(object);
      if (!request) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return FALSE;
      }
      value = request->securityFlags;
      break;
    }
    default:
      SetLastError(ERROR_INTERNET_INVALID_OPTION);
      return FALSE;
  }
  if (!lpBuffer || *lpdwBufferLength < sizeof value) {
    *lpdwBufferLength = sizeof value;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpBuffer, &value, sizeof value);
  *lpdwBufferLength = sizeof value;
  return TRUE;
}

BOOL WINAPI InternetCloseHandle(HINTERNET hInternet) {
  if (!Resolve<InetObject>(hInternet)) return FALSE;
  return CloseHandle(hInternet);
}

}  // extern "C"
