// InternetCrackUrlW: a URL split into its parts; InternetCombineUrlW: a
// reference resolved against its base (win/wininet.h).
#include <cstring>
#include <string>

#include "internal/inet.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/text.h"

namespace {

// Splits a URL into slices of the caller's string and resolves a reference against a base URL.
// InternetCrackUrlW works in offsets: it finds the scheme, authority, path and extra part in turn,
// checks them, and hands each slice to Put, which either points into the URL or copies the text,
// decoding %xx through Decoded and Hex when asked. InternetCombineUrlW shares none of this and
// leaves the resolving to libcurl. Both report failure through SetLastError and a FALSE return.
int Hex(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// %xx runs are bytes of UTF-8 (else of Latin-1, one character each).
std::u16string Decoded(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    std::string bytes;
    // Adjacent escapes are gathered before decoding because one character may span several:
    // "%C3%A9" gives the bytes C3 A9, one "é". A "%" without two hex digits after it fails this
    // test and is copied as it stands.
    while (i + 2 < text.size() && text[i] == u'%' && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      bytes += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      i += 3;
    }
    if (!bytes.empty()) {
      bool ok = false;
      std::u16string wide = qvplat::Decode(CP_UTF8, bytes, &ok);
      // The whole run falls back together: "%E9" alone is not valid UTF-8, so it becomes U+00E9.
      if (!ok) {
        wide.clear();
        for (unsigned char b : bytes) wide += static_cast<char16_t>(b);
      }
      out += wide;
      continue;
    }
    out += text[i++];
  }
  return out;
}

// One part into the caller's buffer, or as a pointer into the URL.
bool Put(LPCWSTR url, size_t at, size_t length, LPWSTR* pointer, DWORD* size, bool decode) {
  // The pointer and size the caller passes in choose the mode. Both zero skips the part, a null
  // pointer with a nonzero size asks for a pointer into the URL, and a buffer with its size in
  // characters asks for a copy.
  if (!*pointer && !*size) return true;  // the caller does not want it
  if (!*pointer) {
    *pointer = const_cast<LPWSTR>(url + at);
    *size = static_cast<DWORD>(length);
    // In this mode the part is not decoded and has no terminator of its own, so the caller must
    // use the length and keep the URL alive.
    return true;
  }
  std::u16string text(url + at, length);
  if (decode) text = Decoded(text);
  // On failure the size includes the terminator, on success it does not: "abc" needs 4 and then
  // reports 3.
  if (*size < text.size() + 1) {
    *size = static_cast<DWORD>(text.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::memcpy(*pointer, text.c_str(), (text.size() + 1) * 2);
  *size = static_cast<DWORD>(text.size());
  return true;
}

}  // namespace

extern "C" {

// Parts are written as they are found, so a FALSE return can leave the scheme, port and some other
// parts already filled in.
BOOL WINAPI InternetCrackUrlW(LPCWSTR lpszUrl, DWORD dwUrlLength, DWORD dwFlags, LPURL_COMPONENTSW c) {
  if (!lpszUrl || !c || c->dwStructSize != sizeof(URL_COMPONENTSW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A length of 0 means the URL runs to its terminator.
  const std::u16string_view url(lpszUrl, dwUrlLength ? dwUrlLength : qvplat::WLen(lpszUrl));
  if (url.find_first_of(u"\r\n") != std::u16string_view::npos) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return FALSE;
  }
  const size_t colon = url.find(u':');
  if (colon == std::u16string_view::npos || colon == 0) {
    SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    return FALSE;
  }
  const std::u16string scheme = qvplat::ToLower(url.substr(0, colon));
  INTERNET_SCHEME kind = INTERNET_SCHEME_UNKNOWN;
  INTERNET_PORT defaultPort = 0;
  if (scheme == u"http") kind = INTERNET_SCHEME_HTTP, defaultPort = INTERNET_DEFAULT_HTTP_PORT;
  else if (scheme == u"https") kind = INTERNET_SCHEME_HTTPS, defaultPort = INTERNET_DEFAULT_HTTPS_PORT;
  else if (scheme == u"ftp") kind = INTERNET_SCHEME_FTP, defaultPort = INTERNET_DEFAULT_FTP_PORT;
  else if (scheme == u"file") kind = INTERNET_SCHEME_FILE;
  // The decode flag affects only the parts Put copies; the scheme is copied undecoded in any case.
  const bool decode = (dwFlags & ICU_DECODE) != 0;
  if (!Put(lpszUrl, 0, colon, &c->lpszScheme, &c->dwSchemeLength, false)) return FALSE;
  c->nScheme = kind;
  size_t at = colon + 1;
  // Without "//" the authority stays empty at this point, so for "mailto:x" the path is "x". HTTP,
  // HTTPS and FTP URLs are refused without it.
  size_t authorityStart = at, authorityEnd = at;
  if (url.substr(at, 2) == u"//") {
    authorityStart = at + 2;
    authorityEnd = url.find_first_of(u"/?#", authorityStart);
    if (authorityEnd == std::u16string_view::npos) authorityEnd = url.size();
  } else if (kind == INTERNET_SCHEME_HTTP || kind == INTERNET_SCHEME_HTTPS || kind == INTERNET_SCHEME_FTP) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return FALSE;
  }
  // The authority: [user[:password]@]host[:port], an IPv6 host in brackets.
  std::u16string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
  size_t hostAt = authorityStart;
  // The last "@" ends the user info, so a user name may contain one: "a@b:pw@host" gives the user
  // "a@b", the password "pw" and the host "host".
  const size_t atSign = authority.rfind(u'@');
  size_t userAt = 0, userLen = 0, passAt = 0, passLen = 0;
  if (atSign != std::u16string_view::npos) {
    std::u16string_view info = authority.substr(0, atSign);
    // The first colon separates the password, so later colons belong to it.
    size_t sep = info.find(u':');
    userAt = authorityStart;
    userLen = sep == std::u16string_view::npos ? info.size() : sep;
    if (sep != std::u16string_view::npos) {
      passAt = authorityStart + sep + 1;
      passLen = info.size() - sep - 1;
    }
    hostAt = authorityStart + atSign + 1;
  }
  std::u16string_view hostPort = url.substr(hostAt, authorityEnd - hostAt);
  size_t hostLen = hostPort.size(), hostStart = hostAt;
  INTERNET_PORT port = defaultPort;
  size_t portSep = std::u16string_view::npos;
  // An IPv6 address has colons of its own, so the port is looked for only after "]". For
  // "[::1]:8080" close is 4, which gives the host "::1" of length 3 and the port separator at 5.
  if (!hostPort.empty() && hostPort[0] == u'[') {
    size_t close = hostPort.find(u']');
    if (close == std::u16string_view::npos) {
      SetLastError(ERROR_INTERNET_INVALID_URL);
      return FALSE;
    }
    hostStart = hostAt + 1;
    hostLen = close - 1;
    if (close + 1 < hostPort.size()) {
      if (hostPort[close + 1] != u':') {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return FALSE;
      }
      portSep = close + 1;
    }
  } else {
    portSep = hostPort.find(u':');
    if (portSep != std::u16string_view::npos) hostLen = portSep;
  }
  if (portSep != std::u16string_view::npos) {
    std::u16string_view digits = hostPort.substr(portSep + 1);
    unsigned long value = 0;
    // At most five digits keeps value far from overflow; the range check below then refuses 65536
    // to 99999. A colon with nothing after it is an error, not the default port.
    if (digits.empty() || digits.size() > 5) {
      SetLastError(ERROR_INTERNET_INVALID_URL);
      return FALSE;
    }
    for (char16_t d : digits) {
      if (d < u'0' || d > u'9') {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return FALSE;
      }
      value = value * 10 + (d - u'0');
    }
    if (value > 65535) {
      SetLastError(ERROR_INTERNET_INVALID_URL);
      return FALSE;
    }
    port = static_cast<INTERNET_PORT>(value);
  }
  if ((kind == INTERNET_SCHEME_HTTP || kind == INTERNET_SCHEME_HTTPS || kind == INTERNET_SCHEME_FTP) && !hostLen) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return FALSE;
  }
  c->nPort = port;
  if (!Put(lpszUrl, hostStart, hostLen, &c->lpszHostName, &c->dwHostNameLength, decode) ||
      !Put(lpszUrl, userAt, userLen, &c->lpszUserName, &c->dwUserNameLength, decode) ||
      !Put(lpszUrl, passAt, passLen, &c->lpszPassword, &c->dwPasswordLength, decode))
    return FALSE;
  // The path, then the extra part from "?" or "#".
  size_t extra = url.find_first_of(u"?#", authorityEnd);
  // The extra part keeps its "?" or "#": "/p?q#f" gives the path "/p" and the extra part "?q#f".
  if (extra == std::u16string_view::npos) extra = url.size();
  if (!Put(lpszUrl, authorityEnd, extra - authorityEnd, &c->lpszUrlPath, &c->dwUrlPathLength, decode) ||
      !Put(lpszUrl, extra, url.size() - extra, &c->lpszExtraInfo, &c->dwExtraInfoLength, decode))
    return FALSE;
  return TRUE;
}

BOOL WINAPI InternetCombineUrlW(LPCWSTR lpszBaseUrl, LPCWSTR lpszRelativeUrl, LPWSTR lpszBuffer,
                                LPDWORD lpdwBufferLength, DWORD) {
  if (!lpszBaseUrl || !lpszRelativeUrl || !lpdwBufferLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Spaces are escaped before libcurl parses either URL; other characters pass through as UTF-8.
  auto escapeSpaces = [](LPCWSTR text) {
    std::string out;
    for (char ch : qvplat::ToUtf8(text)) out += ch == ' ' ? std::string("%20") : std::string(1, ch);
    return out;
  };
  const std::string base = escapeSpaces(lpszBaseUrl), relative = escapeSpaces(lpszRelativeUrl);
  if ((base + relative).find_first_of("\r\n") != std::string::npos) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return FALSE;
  }
  // libcurl resolves a reference against a base as RFC 3986 says.
  const qvplat::inet::CurlCalls* curl = qvplat::inet::OpenCurl();
  if (!curl) return FALSE;
  CURLU* url = curl->curl_url();
  if (!url) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  char* joined = nullptr;
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME;
  // Setting the URL a second time on the same handle makes libcurl resolve the new value against
  // the one already there, so the base must go first. CURLU_NON_SUPPORT_SCHEME lets schemes
  // through that libcurl cannot transfer.
  bool ok = curl->curl_url_set(url, CURLUPART_URL, base.c_str(), flags) == CURLUE_OK &&
            curl->curl_url_set(url, CURLUPART_URL, relative.c_str(), flags) == CURLUE_OK &&
            curl->curl_url_get(url, CURLUPART_URL, &joined, 0) == CURLUE_OK;
  std::u16string result = ok ? qvplat::FromUtf8(joined) : std::u16string();
  // The joined text belongs to libcurl and is released only after result has copied it. On failure
  // joined may still be null, which curl_free accepts.
  curl->curl_free(joined);
  curl->curl_url_cleanup(url);
  if (!ok) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return FALSE;
  }
  // Calling with a null buffer is the way to ask for the length, terminator included.
  if (!lpszBuffer || *lpdwBufferLength < result.size() + 1) {
    *lpdwBufferLength = static_cast<DWORD>(result.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpszBuffer, result.c_str(), (result.size() + 1) * 2);
  *lpdwBufferLength = static_cast<DWORD>(result.size());
  return TRUE;
}

}  // extern "C"
