// WinINet's sessions, HTTP requests and options over libcurl (win/wininet.h);
// FTP is ftp.cpp, the URL splitter crack_url.cpp, the streaming transfer
// transfer.cpp.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/inet.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace qvplat::inet {

namespace {

// An HTTP request, made either by HttpOpenRequestW from a connection's host, port and object, or
// by InternetOpenUrlW from a whole URL. Send fills the answer part; the body then stays in the
// transfer until it is read. The shared pointers keep the session and connection objects alive as
// long as the request.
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
  // Whole "Name: value" lines, as they go to libcurl.
  std::vector<std::string> headers;
  // The answer.
  bool sent = false;
  // A copy taken once the head is in, so queries read it without the transfer's lock.
  Head head;
  std::shared_ptr<Connection> connection;  // when opened on one
  std::shared_ptr<Transfer> transfer;
  std::string body;  // what was sent with the request (kept while it goes)

  // Send tracks the transfer on the session and the connection, not on the request, so the request
  // has to end its own.
  void OnHandleClosed() override {
    if (transfer) transfer->Abort();
  }
  // Only a transfer already stored here is told; the next Send passes the new values in any case.
  void TimeoutsChanged() override {
    if (transfer) transfer->SetTimeouts(timeouts);
  }
};

// "Name: value" lines separated by CR LF.
void AddHeaderLines(std::vector<std::string>& into, LPCWSTR text, DWORD length) {
  // No text adds nothing, which is the common case of a call without extra headers.
  if (!text) return;
  // The length counts UTF-16 units, not bytes; -1 means the text ends at its terminating zero.
  std::u16string all = length == static_cast<DWORD>(-1) ? std::u16string(text) : std::u16string(text, length);
  std::string lines = ToUtf8(all);
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find("\r\n", start);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    // A header line never carries a line break of its own into the request.
    if (!line.empty() && line.find_first_of("\r\n") == std::string::npos) into.push_back(line);
    // Steps over the CR LF. For "A: 1\r\n\r\nB: 2" the starts are 0, 6 and 8: two lines are kept
    // and the empty one is dropped. After the last line start lies past the size, which ends the
    // loop.
    start = end + 2;
  }
}

// A certificate failure named by what OpenSSL found wrong.
DWORD CertificateError(const char* detail) {
  // libcurl has one code for these failures, so the reason can only be read from its message text;
  // a message that fits neither group counts as an unknown authority.
  std::string text = detail ? detail : "";
  if (text.find("expired") != std::string::npos || text.find("not yet valid") != std::string::npos)
    return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
  if (text.find("does not match") != std::string::npos || text.find("subject name") != std::string::npos ||
      text.find("no alternative certificate subject name") != std::string::npos)
    return ERROR_INTERNET_SEC_CERT_CN_INVALID;
  return ERROR_INTERNET_INVALID_CA;
}

// Builds a new easy handle from the request, starts the transfer and blocks until the answer's
// head is in or the transfer failed. On success the body is still arriving and is taken through
// InternetReadFile.
BOOL Send(Request& r, const void* optional, DWORD optionalLength) {
  // An earlier sending must let go of r.body before it is refilled below. When this was the last
  // reference, the reset also waits for the transfer's thread.
  if (r.transfer) {
    r.transfer->Abort();
    r.transfer.reset();
  }
  CURL* c = Curl().curl_easy_init();
  if (!c) {
    SetLastError(ERROR_INTERNET_OUT_OF_HANDLES);
    return FALSE;
  }
  const bool secure = (r.flags & INTERNET_FLAG_SECURE) != 0;
  std::string url = r.url;
  if (url.empty()) {
    // A port of 0 means the scheme's own, 443 or 80.
    INTERNET_PORT port = r.port ? r.port : (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    std::string host = r.host.find(':') != std::string::npos ? "[" + r.host + "]" : r.host;
    std::string object = r.object.empty() || r.object[0] != '/' ? "/" + r.object : r.object;
    url = std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + object;
  }
  // Cleared first, so that after a failed sending the queries and reads refuse instead of showing
  // the previous answer.
  r.head = Head();
  r.sent = false;
  // libcurl copies string options, so these locals may go when Send returns; CURLOPT_POSTFIELDS
  // below is the exception.
  Curl().curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  Curl().curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // From https never to plain http; from http on to https.
  Curl().curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  CommonOptions(c, *r.session, r.timeouts);
  const bool follow = (r.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
  Curl().curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  // One redirect more ends in ERROR_HTTP_REDIRECT_FAILED through ErrorOf.
  Curl().curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  const std::string& verb = r.verb;
  // HEAD needs its own option: CUSTOMREQUEST changes only the word on the request line, and
  // libcurl would still wait for a body.
  if (verb == "HEAD") Curl().curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  else if (verb != "GET") Curl().curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
  r.body.clear();
  if (optional && optionalLength) {
    r.body.assign(static_cast<const char*>(optional), optionalLength);
    // libcurl keeps this pointer without copying, so the bytes live in the request and must not
    // change while the transfer runs.
    Curl().curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.body.data());
    // The explicit size lets the body hold zero bytes.
    Curl().curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body.size()));
    // POSTFIELDS turns the request into a POST; this puts the caller's verb back. Other verbs were
    // already set above.
    if (verb == "GET") Curl().curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "GET");
  }
  // Without a user name no credentials are sent, even if a password is set.
  if (!r.user.empty()) {
    Curl().curl_easy_setopt(c, CURLOPT_USERNAME, r.user.c_str());
    Curl().curl_easy_setopt(c, CURLOPT_PASSWORD, r.password.c_str());
  }
  const DWORD sec = r.securityFlags;
  // The two checks are switched separately: this flag drops the check of the certificate chain,
  // the next ones the comparison of the host name. Without them libcurl's defaults stay, with both
  // on.
  if (sec & SECURITY_FLAG_IGNORE_UNKNOWN_CA) Curl().curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
  if ((sec & SECURITY_FLAG_IGNORE_CERT_CN_INVALID) || (r.flags & INTERNET_FLAG_IGNORE_CERT_CN_INVALID))
    Curl().curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_slist* list = nullptr;
  // Each append copies the line and returns the head of the list, which therefore has to be stored
  // again.
  for (auto& h : r.headers) list = Curl().curl_slist_append(list, h.c_str());
  if (list) Curl().curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  auto transfer = std::make_shared<Transfer>(Transfer::Kind::kHttp, r.timeouts);
  // Set before Start, because OnHeader reads it on the transfer's thread.
  transfer->followsRedirects = follow;
  // Tracked before it starts: on a session or connection already closed the transfer is aborted
  // here, and Run ends before its first perform, so WaitHead reports a cancelled operation.
  r.session->Track(transfer);
  if (r.connection) r.connection->Track(transfer);
  transfer->Start(c);
  DWORD error = 0;
  const bool ok = transfer->WaitHead(&error, &r.head);
  // libcurl copied the header lines when the request went out.
  r.transfer = std::move(transfer);
  Curl().curl_slist_free_all(list);
  if (!ok) {
    r.transfer.reset();
    // Set after the reset, so nothing done while the transfer is torn down can replace the error.
    SetLastError(error);
    return FALSE;
  }
  r.sent = true;
  return TRUE;
}

// Gives text as UTF-16 with WinINet's way of counting, in bytes. For "OK" a missing or short
// buffer gets the length 6, with the terminating zero; a successful copy reports 4, without it.
// The length pointer must not be null.
BOOL Deliver(const std::string& text, LPVOID buffer, LPDWORD length) {
  std::u16string wide = FromUtf8(text);
  DWORD need = static_cast<DWORD>((wide.size() + 1) * 2);
  if (!buffer || *length < need) {
    *length = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Copied by size, since the raw header form has zeros inside the text.
  std::memcpy(buffer, wide.c_str(), need);
  *length = need - 2;
  return TRUE;
}

// Gives a field as a DWORD. The buffer is checked before the value, so a size query succeeds in
// learning the size even for a field that is no number.
BOOL DeliverNumber(const std::string& text, LPVOID buffer, LPDWORD length) {
  if (!buffer || *length < sizeof(DWORD)) {
    *length = sizeof(DWORD);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 10);
  // The whole text must be a number: "200" passes, while "12 a" stops at the blank and fails.
  // Empty text needs its own test because strtoul reports no leftover for it.
  if (text.empty() || (end && *end)) {
    SetLastError(ERROR_HTTP_INVALID_SERVER_RESPONSE);  // a value that is not a number
    return FALSE;
  }
  DWORD v = static_cast<DWORD>(value);
  // Copied as bytes, as the caller's buffer need not be aligned for a DWORD.
  std::memcpy(buffer, &v, sizeof v);
  *length = sizeof v;
  return TRUE;
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT" and its older forms) as UTC.
BOOL DeliverTime(const std::string& text, LPVOID buffer, LPDWORD length) {
  if (!buffer || *length < sizeof(SYSTEMTIME)) {
    *length = sizeof(SYSTEMTIME);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Gives seconds since 1970 in UTC, or -1 for text it cannot read as a date.
  time_t when = Curl().curl_getdate(text.c_str(), nullptr);
  std::tm tm{};
  if (when == -1 || !gmtime_r(&when, &tm)) {
    SetLastError(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    return FALSE;
  }
  SYSTEMTIME st{};
  // tm counts years from 1900 and months from 0, so 94 and 10 become November 1994. The weekday
  // starts with Sunday as 0 in both structures, and the milliseconds stay 0.
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  st.wSecond = static_cast<WORD>(tm.tm_sec);
  std::memcpy(buffer, &st, sizeof st);
  *length = sizeof st;
  return TRUE;
}

}  // namespace

std::string Lower(std::string s) {
  // The cast to unsigned char is needed: tolower is undefined for negative values, which bytes
  // above 127 may be as plain char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A null pointer becomes an empty string, so callers can pass optional arguments straight on.
std::string Narrow(LPCWSTR text) { return text ? ToUtf8(text) : std::string(); }

// Both 0 and 0xFFFFFFFF come out as 0, which Run takes as no receive limit. As a connect time-out
// libcurl reads 0 as its own default.
long Millis(DWORD ms) { return ms == 0 || ms == 0xFFFFFFFFu ? 0 : static_cast<long>(ms); }

void CommonOptions(CURL* c, const Session& session, const Timeouts& t) {
  // Keeps libcurl from using signals for its time-outs, which would not work in a process with
  // several threads.
  Curl().curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  Curl().curl_easy_setopt(c, CURLOPT_PROXY, session.proxy.c_str());  // "" keeps the host's proxy variables out
  if (!session.agent.empty()) Curl().curl_easy_setopt(c, CURLOPT_USERAGENT, session.agent.c_str());
  Curl().curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, Millis(t.connect));
  // This option counts whole seconds, so the value is rounded up: 1500 ms becomes 2 and 30000 ms
  // stays 30. With no limit it is left unset. Run does the finer check in milliseconds.
  if (long ms = Millis(t.receive)) Curl().curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, (ms + 999) / 1000));
  // The machine's trusted roots, else the host's.
  std::string trusted = MachineSetting("trustedcerts", "");
  if (!trusted.empty()) Curl().curl_easy_setopt(c, CURLOPT_CAINFO, trusted.c_str());
}

// Turns libcurl's result into WinINet's error. The detail text matters only for the two codes that
// cover several causes; it may be null.
DWORD ErrorOf(CURLcode code, const char* detail) {
  switch (code) {
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    // Searching for "edirect" finds the word with a large or a small first letter.
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Only a redirect can bring a scheme the request did not ask for.
      return std::string(detail ? detail : "").find("edirect") != std::string::npos ||
                     std::string(detail ? detail : "").find("disabled") != std::string::npos
                 ? ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR
                 : ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_PEER_FAILED_VERIFICATION: return CertificateError(detail);
    case CURLE_SSL_CONNECT_ERROR: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_TOO_MANY_REDIRECTS: return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_WEIRD_SERVER_REPLY: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_LOGIN_DENIED: return ERROR_INTERNET_LOGIN_FAILURE;
    // These are refusals by an FTP server; the extended error tells the caller to ask
    // InternetGetLastResponseInfoW for the reply.
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_QUOTE_ERROR: return ERROR_INTERNET_EXTENDED_ERROR;
    case CURLE_FTP_ACCEPT_TIMEOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_ABORTED_BY_CALLBACK: return ERROR_INTERNET_OPERATION_CANCELLED;
    default: return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// The objects of the FTP part, shared with ftp.cpp.
BOOL ReadFromTransfer(Transfer& t, LPVOID buffer, DWORD want, LPDWORD got) {
  // Moves the transfer's error into the thread's last error. Success with *got at 0 is the end of
  // the body.
  DWORD error = 0;
  if (!t.Read(buffer, want, got, &error)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

}  // namespace qvplat::inet

namespace qvplat::inet {
// ftp.cpp's readable objects.
std::shared_ptr<Transfer> TransferOf(HINTERNET h);
}  // namespace qvplat::inet

using namespace qvplat;
using namespace qvplat::inet;

extern "C" {

// The access type is checked before libcurl is opened, so a wrong call does not load it. A proxy
// name counts only with INTERNET_OPEN_TYPE_PROXY; the other types leave the session's proxy empty.
HINTERNET WINAPI InternetOpenW(LPCWSTR lpszAgent, DWORD dwAccessType, LPCWSTR lpszProxy, LPCWSTR, DWORD) {
  if (dwAccessType != INTERNET_OPEN_TYPE_PRECONFIG && dwAccessType != INTERNET_OPEN_TYPE_DIRECT &&
      dwAccessType != INTERNET_OPEN_TYPE_PROXY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Every other handle comes from a session: libcurl is open from here on.
  if (!OpenCurl()) return nullptr;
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

// Sends nothing yet: it gathers what Send needs. The connection's values are copied, so a time-out
// changed on the connection afterwards does not reach this request.
HINTERNET WINAPI HttpOpenRequestW(HINTERNET hConnect, LPCWSTR lpszVerb, LPCWSTR lpszObjectName, LPCWSTR,
                                  LPCWSTR lpszReferrer, LPCWSTR* lplpszAcceptTypes, DWORD dwFlags, DWORD_PTR) {
  auto connection = Resolve<Connection>(hConnect);
  if (!connection) return nullptr;
  if (connection->service != INTERNET_SERVICE_HTTP) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  auto request = std::make_shared<Request>();
  request->session = connection->session;
  request->connection = connection;
  request->timeouts = connection->timeouts;
  request->host = connection->host;
  request->port = connection->port;
  request->user = connection->user;
  request->password = connection->password;
  // A null or empty verb or object keeps the defaults, GET and "/".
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
    // The array ends with a null pointer; "text/html" and "image/png" become "Accept: text/html,
    // image/png".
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
  // These lines stay with the request and go out with every later sending, unlike the ones given
  // to HttpSendRequestW.
  AddHeaderLines(request->headers, lpszHeaders, dwHeadersLength);
  return TRUE;
}

BOOL WINAPI HttpSendRequestW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                             DWORD dwOptionalLength) {
  auto request = Resolve<Request>(hRequest);
  if (!request) return FALSE;
  // Kept before the extra lines are added and put back whether or not the sending succeeds, so a
  // repeated call does not gather them twice.
  std::vector<std::string> saved = request->headers;
  AddHeaderLines(request->headers, lpszHeaders, dwHeadersLength);
  BOOL ok = Send(*request, lpOptional, dwOptionalLength);
  request->headers = std::move(saved);  // the extra lines were for this sending only
  return ok;
}

// Answers from the stored head in two steps: the first switch serves the status line and the raw
// headers, the second turns the level into a header name to look for.
BOOL WINAPI HttpQueryInfoW(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer, LPDWORD lpdwBufferLength,
                           LPDWORD lpdwIndex) {
  auto request = Resolve<Request>(hRequest);
  if (!request) return FALSE;
  if (!lpdwBufferLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Also the state after a sending that failed, since Send clears the flag first.
  if (!request->sent) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);  // nothing was received yet
    return FALSE;
  }
  const Head& head = request->head;
  const bool number = (dwInfoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
  const bool time = (dwInfoLevel & HTTP_QUERY_FLAG_SYSTEMTIME) != 0;
  // The low 16 bits name what is asked for; the flags lie above them.
  const DWORD level = dwInfoLevel & 0xFFFFu;
  auto deliver = [&](const std::string& text) {
    // The time flag wins when both are given.
    return time ? DeliverTime(text, lpBuffer, lpdwBufferLength)
                : number ? DeliverNumber(text, lpBuffer, lpdwBufferLength) : Deliver(text, lpBuffer, lpdwBufferLength);
  };
  switch (level) {
    case HTTP_QUERY_STATUS_CODE: return deliver(std::to_string(head.status));
    case HTTP_QUERY_STATUS_TEXT: return deliver(head.statusText);
    case HTTP_QUERY_VERSION: return deliver(head.version);
    case HTTP_QUERY_RAW_HEADERS_CRLF:
    case HTTP_QUERY_RAW_HEADERS: {
      // The raw forms differ only in what ends a line, CR LF or a single zero. With CR LF a small
      // answer reads "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n".
      const std::string sep = level == HTTP_QUERY_RAW_HEADERS_CRLF ? "\r\n" : std::string(1, '\0');
      std::string all = head.version + " " + std::to_string(head.status) +
                        (head.statusText.empty() ? "" : " " + head.statusText) + sep;
      for (auto& [name, value] : head.headers) all += name + ": " + value + sep;
      all += sep;
      // Goes to Deliver directly: the number and time flags have no meaning for a whole head.
      return Deliver(all, lpBuffer, lpdwBufferLength);
    }
    default: break;
  }
  std::string name;
  switch (level) {
    case HTTP_QUERY_CONTENT_TYPE: name = "content-type"; break;
    case HTTP_QUERY_CONTENT_LENGTH: name = "content-length"; break;
    case HTTP_QUERY_LAST_MODIFIED: name = "last-modified"; break;
    case HTTP_QUERY_LOCATION: name = "location"; break;
    case HTTP_QUERY_SERVER: name = "server"; break;
    case HTTP_QUERY_CUSTOM:
      // For a custom query the buffer carries the header's name in and its value out, so it cannot
      // be null even to ask for the size. The name is copied before the value overwrites it.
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
  // The index picks among headers of the same name, counted from 0; without a pointer the first is
  // taken.
  DWORD wanted = lpdwIndex ? *lpdwIndex : 0, seen = 0;
  for (auto& [header, value] : head.headers) {
    if (Lower(header) != name) continue;
    // With wanted at 1 the first match is passed over (0 < 1) and the second is delivered (1 < 1
    // is false).
    if (seen++ < wanted) continue;
    BOOL ok = deliver(value);
    // Moved on only after success, so a call repeated with a larger buffer gets the same header.
    // With two matches the index goes 0, 1, 2, and the third call finds none.
    if (ok && lpdwIndex) ++*lpdwIndex;
    return ok;
  }
  SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
  return FALSE;
}

BOOL WINAPI InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                             LPDWORD lpdwNumberOfBytesRead) {
  // A null buffer is accepted only when no bytes are asked for.
  if (!lpdwNumberOfBytesRead || (!lpBuffer && dwNumberOfBytesToRead)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpdwNumberOfBytesRead = 0;
  // Cast directly and not through Resolve, because a handle of another kind is no error yet: it
  // may be one of the readable FTP objects tried below.
  if (auto request = std::dynamic_pointer_cast<Request>(ResolveHandle(hFile))) {
    if (!request->sent || !request->transfer) {
      SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
      return FALSE;
    }
    return ReadFromTransfer(*request->transfer, lpBuffer, dwNumberOfBytesToRead, lpdwNumberOfBytesRead);
  }
  auto transfer = TransferOf(hFile);
  if (!transfer) return FALSE;
  return ReadFromTransfer(*transfer, lpBuffer, dwNumberOfBytesToRead, lpdwNumberOfBytesRead);
}

// Blocks until bytes are there or the body ended. Success with 0 bytes is the end.
BOOL WINAPI InternetQueryDataAvailable(HINTERNET hFile, LPDWORD lpdwNumberOfBytesAvailable, DWORD, DWORD_PTR) {
  if (!lpdwNumberOfBytesAvailable) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Holds its own reference during the wait, so another thread that sends the request again cannot
  // destroy the transfer under it.
  std::shared_ptr<Transfer> keep;
  Transfer* transfer = nullptr;
  std::shared_ptr<Request> request = std::dynamic_pointer_cast<Request>(ResolveHandle(hFile));
  if (request) {
    if (!request->sent || !request->transfer) {
      SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
      return FALSE;
    }
    keep = request->transfer;
    transfer = keep.get();
  } else {
    keep = TransferOf(hFile);
    if (!keep) return FALSE;
    transfer = keep.get();
  }
  DWORD error = 0;
  if (!transfer->Available(lpdwNumberOfBytesAvailable, &error)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

// Opens and sends in one call. The handle is registered only after the head is in, so a failed
// sending leaves no handle behind and its error is the one Send set.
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
  // The scheme decides the secure flag, which in Send keeps redirects of an https URL on https.
  request->flags = dwFlags | (lower.rfind("https://", 0) == 0 ? INTERNET_FLAG_SECURE : 0);
  AddHeaderLines(request->headers, lpszHeaders, dwHeadersLength);
  if (!Send(*request, nullptr, 0)) return nullptr;
  return RegisterHandle(request);
}

BOOL WINAPI InternetSetOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength) {
  auto object = Resolve<InetObject>(hInternet);
  if (!object) return FALSE;
  // Handled before the length check because its value is a string read to its terminating zero,
  // not a DWORD. The new name counts from the next sending.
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
    // TimeoutsChanged passes the value to a request's running transfer; for an object that does
    // not override it, it does nothing.
    case INTERNET_OPTION_CONNECT_TIMEOUT: object->timeouts.connect = value; object->TimeoutsChanged(); return TRUE;
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_DATA_SEND_TIMEOUT: object->timeouts.send = value; object->TimeoutsChanged(); return TRUE;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT:
      object->timeouts.receive = value;
      object->TimeoutsChanged();
      return TRUE;
    // Replaces all the flags at once, so a caller that wants to add one must query them first. The
    // next Send uses them.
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

// Every option served here is a DWORD. Send and data-send share one field, as do receive and
// data-receive, so either name reads what the other set.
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
  // Checked after the option, so an unknown option is reported as such even without a buffer. A
  // null buffer asks for the size and gets 4.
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
  // Lets only handles of this part through, so a handle to some other kind of kernel object is
  // refused and stays open.
  if (!Resolve<InetObject>(hInternet)) return FALSE;
  return CloseHandle(hInternet);
}

}  // extern "C"
