// WinINet's connections and its FTP client over libcurl (win/wininet.h).
// Every operation is a libcurl request of its own that logs on again; the
// connection keeps the current folder as an absolute path and builds each
// request's URL from it.
#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "internal/ftp_listing.h"
#include "internal/inet.h"
#include "qvplat/files.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/files.h"

namespace qvplat::inet {

namespace {

// Turns WinINet connection and FTP calls into libcurl requests. InternetConnectW makes a
// Connection from a Session and, for FTP, logs on once to learn the starting folder. Later calls
// resolve names against that folder, build a URL and a fresh request, and run it: Perform waits
// for the whole result, while FtpOpenFileW leaves a Transfer behind its handle for reading.
// Listings are parsed into WIN32_FIND_DATAW entries up front. The server's last reply is kept per
// thread, so it must be asked for on the thread whose call failed.
thread_local std::string t_lastResponse;

// A listing's entries, handed out one by one.
class FindObject : public InetObject {
 public:
  // Filled completely before the handle is registered; only next moves afterwards.
  std::vector<WIN32_FIND_DATAW> entries;
  size_t next = 0;
};

// An open remote file.
class FtpFile : public InetObject {
 public:
  std::shared_ptr<Transfer> transfer;
  // Closing the handle stops a download that is still running, so nothing goes on fetching data
  // nobody can read.
  void OnHandleClosed() override {
    if (transfer) transfer->Abort();
  }
  // The transfer was given its timeouts when it was made, so a later change has to be passed on to
  // it.
  void TimeoutsChanged() override {
    if (transfer) transfer->SetTimeouts(timeouts);
  }
};

// Returns null for a handle that does not resolve to a Connection and for an HTTP connection;
// callers just return their own failure value.
std::shared_ptr<Connection> FtpConnection(HINTERNET h) {
  auto c = Resolve<Connection>(h);
  if (c && c->service != INTERNET_SERVICE_FTP) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return c;
}

// A name or path travels on the control channel: no control character may
// end its command and start another.
bool SafeName(const std::string& name) {
  // The cast matters: where char is signed, the bytes of UTF-8 text above 0x7F would be negative
  // and count as control characters.
  return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// `name` taken from `folder`: an absolute path with "." and ".." resolved.
std::string Resolved(const std::string& folder, const std::string& name) {
  // A leading slash or backslash makes the name absolute and ignores the folder. With the folder
  // "/pub/a", "../b" becomes "/pub/a/../b" and ends as "/pub/b".
  std::string path = !name.empty() && (name[0] == '/' || name[0] == '\\') ? name : folder + "/" + name;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      // ".." at the root stays at the root.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (auto& p : parts) out += "/" + p;
  // The result begins with "/" and ends with one only when it is the root itself; Escaped and
  // UrlOf count on this form.
  return out.empty() ? "/" : out;
}

// Escapes each part separately so the slashes between them remain separators: "/a b/c" becomes
// "a%20b/c". The leading slash is dropped because UrlOf writes it as "%2F".
std::string Escaped(CURL* c, const std::string& path) {
  std::string out;
  size_t start = 1;  // after the leading "/"
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (char* e = Curl().curl_easy_escape(c, part.c_str(), static_cast<int>(part.size()))) {
      out += e;
      Curl().curl_free(e);
    }
    if (end < path.size()) out += "/";
    start = end + 1;
  }
  return out;
}

// The URL of an absolute path (a folder ends with "/"): "%2F" makes libcurl
// change to it from the root rather than from the log-on folder.
std::string UrlOf(CURL* c, const Connection& conn, const std::string& path, bool folder) {
  // A colon in the host means an IPv6 address, which a URL needs in brackets to keep it apart from
  // the port.
  std::string host = conn.host.find(':') != std::string::npos ? "[" + conn.host + "]" : conn.host;
  std::string url = "ftp://" + host + ":" + std::to_string(conn.port ? conn.port : INTERNET_DEFAULT_FTP_PORT) + "/";
  if (path == "/") return folder ? url + "%2F/" : url;
  url += "%2F" + Escaped(c, path);
  if (folder) url += "/";
  return url;
}

// Makes a request with everything but its URL and kind. libcurl copies string options, so the
// temporaries passed here and by the callers may go away at once.
CURL* NewRequest(const Connection& conn) {
  CURL* c = Curl().curl_easy_init();
  if (!c) return nullptr;
  Curl().curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  CommonOptions(c, *conn.session, conn.timeouts);
  Curl().curl_easy_setopt(c, CURLOPT_USERNAME, conn.user.empty() ? "anonymous" : conn.user.c_str());
  Curl().curl_easy_setopt(c, CURLOPT_PASSWORD, conn.user.empty() && conn.password.empty() ? "qvuser@" : conn.password.c_str());
  // The full path is sent in one change of folder instead of one for each level.
  Curl().curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  Curl().curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
  return c;
}

// A request run to its end, what it sends collected (at most `most`
// bytes). It runs as a transfer of the connection and its session, so that
// closing either ends a wait for a server that fell silent at once.
struct Outcome {
  CURLcode rc = CURLE_OK;
  DWORD error = 0;
  std::string body, lastReply, entryPath;
};

// No listing of an update server's folder is that long.
constexpr size_t kMostListing = 32u << 20;

// Blocks until the request has ended. Failures come back in the Outcome, not through SetLastError,
// so the caller can try something else or pass it to Fail.
Outcome Perform(Connection& conn, CURL* c, size_t most = kMostListing) {
  Outcome o;
  auto transfer = std::make_shared<Transfer>(Transfer::Kind::kFtp, conn.timeouts);
  // Both owners must know the transfer before it starts, or a close at that moment could miss it.
  conn.Track(transfer);
  conn.session->Track(transfer);
  transfer->Start(c);
  DWORD error = 0;
  const bool read = transfer->ReadAll(&o.body, most, &error);
  // A body longer than `most` is ended here.
  if (!read) transfer->Abort();
  o.rc = transfer->WaitEnd(&o.error);
  // An ended read must not pass for success, even if the transfer itself reports none of its own
  // errors. The code set here also tells FtpFindFirstFileW not to try the other listing format.
  if (!read && (o.rc == CURLE_OK || !o.error)) {
    o.rc = CURLE_FILESIZE_EXCEEDED;
    o.error = error ? error : ERROR_INTERNET_INTERNAL_ERROR;
  }
  o.lastReply = transfer->LastReply();
  if (o.rc == CURLE_OK) o.entryPath = transfer->EntryPath();
  return o;
}

// Reports a failed Outcome to the caller of the API. The server's reply is stored only for the
// extended error, the one that sends callers to InternetGetLastResponseInfoW.
BOOL Fail(const Outcome& o) {
  const DWORD error = o.error ? o.error : ERROR_INTERNET_INTERNAL_ERROR;
  if (error == ERROR_INTERNET_EXTENDED_ERROR) SetLastResponse(o.lastReply);
  SetLastError(error);
  return FALSE;
}

// A decimal field of a listing, held to the range of an int.
int Number(const std::string& text) {
  // Parsing stops at the first character that is not a digit, so "03:04" gives 3; text without a
  // number gives 0.
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// A time of a listing; zero for one no FILETIME holds (a year before 1601 or
// after 30827, a month, day or time of day out of its range).
FILETIME FileTimeOf(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60)
    return FILETIME{};
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  const time_t when = timegm(&tm);
  // timegm returns -1 both for an error and for the last second of 1969, so that year is let
  // through.
  if (when == static_cast<time_t>(-1) && year != 1969) return FILETIME{};
  // FILETIME counts steps of 100 nanoseconds from 1601 and time_t seconds from 1970, hence the
  // offset and the factor. 1 January 1970 gives 116444736000000000, and the lower bound on the
  // year keeps the sum from going negative.
  const uint64_t ticks = static_cast<uint64_t>(static_cast<int64_t>(when) + 11644473600ll) * 10000000ull;
  FILETIME ft{};
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// Returns false for an empty name or one that does not fit cFileName with its terminator; the
// entry is then left out, not cut short.
bool Fill(WIN32_FIND_DATAW* d, const std::string& name, bool folder, uint64_t size, FILETIME when) {
  std::u16string wide = FromUtf8(name);
  if (wide.empty() || wide.size() >= MAX_PATH) return false;
  *d = WIN32_FIND_DATAW{};
  d->dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  // A listing gives one time per entry, so it stands for all three.
  d->ftLastWriteTime = d->ftCreationTime = d->ftLastAccessTime = when;
  // A size of 5368709120 bytes (5 GiB) splits into 1 high and 1073741824 low.
  d->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  d->nFileSizeLow = static_cast<DWORD>(size);
  std::memcpy(d->cFileName, wide.c_str(), (wide.size() + 1) * 2);
  return true;
}

// "type=file;size=12;modify=20240102030405; name" (RFC 3659).
bool ParseMlsd(const std::string& line, WIN32_FIND_DATAW* d) {
  // Only the first space separates facts from name, so spaces within the name survive.
  size_t space = line.find(' ');
  if (space == std::string::npos) return false;
  const std::string facts = line.substr(0, space), name = line.substr(space + 1);
  std::string type;
  uint64_t size = 0;
  FILETIME when{};
  size_t start = 0;
  while (start < facts.size()) {
    size_t end = facts.find(';', start);
    if (end == std::string::npos) end = facts.size();
    std::string fact = facts.substr(start, end - start);
    size_t eq = fact.find('=');
    if (eq != std::string::npos) {
      std::string key = fact.substr(0, eq), value = fact.substr(eq + 1);
      // Fact names and the type value are compared without regard to case.
      for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (key == "type") {
        for (char& ch : value) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        type = value;
      } else if (key == "size") {
        // A missing or unknown fact leaves its default: size 0, no time, and not a folder.
        size = std::strtoull(value.c_str(), nullptr, 10);
      } else if (key == "modify" && value.size() >= 14) {
        // Fixed positions: "20240102030405" gives 2024, 1, 2, 3, 4, 5. A fraction of a second
        // after the 14 digits is ignored.
        auto num = [&](size_t at, size_t n) { return Number(value.substr(at, n)); };
        when = FileTimeOf(num(0, 4), num(4, 2), num(6, 2), num(8, 2), num(10, 2), num(12, 2));
      }
    }
    start = end + 1;
  }
  // The entries for the folder itself and its parent are dropped, whether marked by type or by
  // name.
  if (type == "cdir" || type == "pdir" || name == "." || name == "..") return false;
  return Fill(d, name, type == "dir", size, when);
}

// "-rw-r--r-- 1 owner group 1234 Jan 02 03:04 name" ("Jan 02 2023" for an older one).
bool ParseList(const std::string& line, WIN32_FIND_DATAW* d) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::vector<std::string> fields;
  size_t at = 0;
  // Exactly eight fields are taken and the rest of the line is the name, so a name may contain
  // spaces. A line such as "total 12" runs out of fields and is refused.
  for (int i = 0; i < 8 && at < line.size(); ++i) {
    while (at < line.size() && line[at] == ' ') ++at;
    size_t end = line.find(' ', at);
    if (end == std::string::npos) return false;
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  if (fields.size() < 8) return false;
  while (at < line.size() && line[at] == ' ') ++at;
  std::string name = line.substr(at);
  if (name.empty() || name == "." || name == ".." || fields[0].empty()) return false;
  const char type = fields[0][0];
  if (type == 'l') {
    // A link is listed as "name -> target"; only the name is kept, and the entry is reported as a
    // file, not a folder.
    size_t arrow = name.find(" -> ");
    if (arrow != std::string::npos) name = name.substr(0, arrow);
  }
  // Month 0 means the name was not recognised; the entry is kept with a zero time.
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (fields[5] == kMonths[m]) month = m + 1;
  const int day = Number(fields[6]);
  int year = 0, hour = 0, minute = 0;
  if (fields[7].find(':') != std::string::npos) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    year = tm.tm_year + 1900;
    // In March, "Nov 02 03:04" is put in the previous year and "Jan 02 03:04" in the current one.
    // The current month is taken from UTC.
    if (month > tm.tm_mon + 1) --year;  // a time without a year is of the last twelve months
    hour = Number(fields[7]);
    minute = Number(fields[7].substr(fields[7].find(':') + 1));
  } else {
    year = Number(fields[7]);
  }
  return Fill(d, name, type == 'd', std::strtoull(fields[4].c_str(), nullptr, 10),
              month ? FileTimeOf(year, month, day, hour, minute, 0) : FILETIME{});
}

}  // namespace

// The flag must match the command that produced the listing, since the two formats are not told
// apart here.
bool ParseListingLine(const std::string& line, bool machine, WIN32_FIND_DATAW* entry) {
  return machine ? ParseMlsd(line, entry) : ParseList(line, entry);
}

void SetLastResponse(const std::string& reply) { t_lastResponse = reply; }

// Null when the handle is not an open FTP file.
std::shared_ptr<Transfer> TransferOf(HINTERNET h) {
  auto file = Resolve<FtpFile>(h);
  return file ? file->transfer : nullptr;
}

}  // namespace qvplat::inet

using namespace qvplat;
using namespace qvplat::inet;

extern "C" {

HINTERNET WINAPI InternetConnectW(HINTERNET hInternet, LPCWSTR lpszServerName, INTERNET_PORT nServerPort,
                                  LPCWSTR lpszUserName, LPCWSTR lpszPassword, DWORD dwService, DWORD, DWORD_PTR) {
  auto session = Resolve<Session>(hInternet);
  if (!session) return nullptr;
  if (!lpszServerName || !*lpszServerName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (dwService != INTERNET_SERVICE_HTTP && dwService != INTERNET_SERVICE_FTP) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto connection = std::make_shared<Connection>();
  connection->session = session;
  connection->service = dwService;
  // The timeouts are copied, so the connection starts with the session's values of this moment.
  connection->timeouts = session->timeouts;
  connection->host = Narrow(lpszServerName);
  connection->port = nServerPort;
  connection->user = Narrow(lpszUserName);
  connection->password = Narrow(lpszPassword);
  if (dwService == INTERNET_SERVICE_FTP) {
    // The user name and password travel in control channel commands, and the host goes into the
    // URL unescaped, where these characters would change its meaning.
    if (!SafeName(connection->user) || !SafeName(connection->password) ||
        connection->host.find_first_of("/@ \r\n") != std::string::npos) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // FTP logs on now: the caller learns of a wrong server or password here.
    CURL* c = NewRequest(*connection);
    if (!c) {
      SetLastError(ERROR_INTERNET_OUT_OF_HANDLES);
      return nullptr;
    }
    Curl().curl_easy_setopt(c, CURLOPT_URL, UrlOf(c, *connection, "/", false).c_str());
    // No body is wanted: the request only logs on and reports the entry path.
    Curl().curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    Outcome o = Perform(*connection, c);
    // The server's log-on folder becomes the current folder, so relative names start where the
    // server put the user.
    if (o.rc == CURLE_OK && !o.entryPath.empty()) connection->folder = Resolved("/", o.entryPath);
    if (o.rc != CURLE_OK) {
      Fail(o);
      return nullptr;
    }
  }
  // An HTTP connection gets here without any network traffic.
  return RegisterHandle(connection);
}

BOOL WINAPI FtpSetCurrentDirectoryW(HINTERNET hConnect, LPCWSTR lpszDirectory) {
  auto conn = FtpConnection(hConnect);
  if (!conn) return FALSE;
  const std::string name = Narrow(lpszDirectory);
  if (!lpszDirectory || name.empty() || !SafeName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Held until the server has answered, so that two changes at once cannot both start from the
  // same old folder.
  std::lock_guard guard(conn->lock);
  const std::string target = Resolved(conn->folder, name);
  CURL* c = NewRequest(*conn);
  if (!c) {
    SetLastError(ERROR_INTERNET_OUT_OF_HANDLES);
    return FALSE;
  }
  // The folder must be there: the server is asked to change to it.
  Curl().curl_easy_setopt(c, CURLOPT_URL, UrlOf(c, *conn, target, true).c_str());
  Curl().curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  Outcome o = Perform(*conn, c);
  if (o.rc != CURLE_OK) return Fail(o);
  // Set only after the server accepted the folder; a failed change keeps the old one.
  conn->folder = target;
  return TRUE;
}

BOOL WINAPI FtpGetCurrentDirectoryW(HINTERNET hConnect, LPWSTR lpszCurrentDirectory, LPDWORD lpdwCurrentDirectory) {
  auto conn = FtpConnection(hConnect);
  if (!conn) return FALSE;
  if (!lpdwCurrentDirectory) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string folder;
  {
    // The folder is copied under the lock, since another thread may be changing it.
    std::lock_guard guard(conn->lock);
    folder = FromUtf8(conn->folder);
  }
  // Sizes are in characters: with the terminator when the buffer is too small, without it on
  // success.
  if (!lpszCurrentDirectory || *lpdwCurrentDirectory < folder.size() + 1) {
    *lpdwCurrentDirectory = static_cast<DWORD>(folder.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpszCurrentDirectory, folder.c_str(), (folder.size() + 1) * 2);
  *lpdwCurrentDirectory = static_cast<DWORD>(folder.size());
  return TRUE;
}

// Lists the current folder and filters the names here; the search text is only a pattern and is
// not sent to the server.
HINTERNET WINAPI FtpFindFirstFileW(HINTERNET hConnect, LPCWSTR lpszSearchFile, LPWIN32_FIND_DATAW lpFindFileData,
                                   DWORD, DWORD_PTR) {
  auto conn = FtpConnection(hConnect);
  if (!conn) return nullptr;
  std::string folder;
  {
    std::lock_guard guard(conn->lock);
    folder = conn->folder;
  }
  auto list = [&](bool machine) {
    CURL* c = NewRequest(*conn);
    Outcome o;
    if (!c) {
      o.rc = CURLE_OUT_OF_MEMORY;
      return o;
    }
    Curl().curl_easy_setopt(c, CURLOPT_URL, UrlOf(c, *conn, folder, true).c_str());
    // The custom request replaces the LIST command libcurl would send for a folder URL.
    if (machine) Curl().curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "MLSD");
    return Perform(*conn, c);
  };
  // The machine-readable listing (RFC 3659), else the classic one.
  bool machine = true;
  Outcome o = list(true);
  // A second request is worth making only when the server may have refused the command itself. A
  // failed connection or log-on, a timeout, an abort or an oversized listing would not be cured by
  // another format.
  if (o.rc != CURLE_OK && o.rc != CURLE_COULDNT_CONNECT && o.rc != CURLE_LOGIN_DENIED &&
      o.rc != CURLE_OPERATION_TIMEDOUT && o.rc != CURLE_ABORTED_BY_CALLBACK && o.rc != CURLE_FILESIZE_EXCEEDED) {
    machine = false;
    o = list(false);
  }
  if (o.rc != CURLE_OK) {
    Fail(o);
    return nullptr;
  }
  auto find = std::make_shared<FindObject>();
  std::u16string pattern = lpszSearchFile && *lpszSearchFile ? std::u16string(lpszSearchFile) : u"*";
  // On Windows "*.*" also matches names without a dot.
  if (pattern == u"*.*") pattern = u"*";
  size_t start = 0;
  while (start < o.body.size()) {
    size_t end = o.body.find('\n', start);
    if (end == std::string::npos) end = o.body.size();
    std::string line = o.body.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    WIN32_FIND_DATAW d;
    // Lines that are not entries, such as a total or the parent folder, are passed over without
    // failing the search.
    if (!ParseListingLine(line, machine, &d)) continue;
    if (WildcardMatch(pattern, d.cFileName)) find->entries.push_back(d);
  }
  // No match gives a null handle and ERROR_NO_MORE_FILES, not a handle to an empty list.
  if (find->entries.empty()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return nullptr;
  }
  if (lpFindFileData) *lpFindFileData = find->entries[0];
  // Entry 0 has just been handed out, so InternetFindNextFileW goes on from 1.
  find->next = 1;
  return RegisterHandle(find);
}

BOOL WINAPI InternetFindNextFileW(HINTERNET hFind, LPVOID lpvFindData) {
  auto find = Resolve<FindObject>(hFind);
  if (!find) return FALSE;
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  // Without a buffer the entry is still counted as handed out.
  if (lpvFindData) std::memcpy(lpvFindData, &find->entries[find->next], sizeof(WIN32_FIND_DATAW));
  ++find->next;
  return TRUE;
}

HINTERNET WINAPI FtpOpenFileW(HINTERNET hConnect, LPCWSTR lpszFileName, DWORD dwAccess, DWORD dwFlags, DWORD_PTR) {
  auto conn = FtpConnection(hConnect);
  if (!conn) return nullptr;
  const std::string name = Narrow(lpszFileName);
  if (!lpszFileName || name.empty() || !SafeName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only reading is supported, and the access must be exactly GENERIC_READ.
  if (dwAccess != GENERIC_READ) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  std::string path;
  {
    std::lock_guard guard(conn->lock);
    path = Resolved(conn->folder, name);
  }
  CURL* c = NewRequest(*conn);
  if (!c) {
    SetLastError(ERROR_INTERNET_OUT_OF_HANDLES);
    return nullptr;
  }
  Curl().curl_easy_setopt(c, CURLOPT_URL, UrlOf(c, *conn, path, false).c_str());
  // The low two bits of the flags select the transfer type; whatever is not ASCII goes as binary.
  Curl().curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, (dwFlags & 3) == FTP_TRANSFER_TYPE_ASCII ? 1L : 0L);
  auto file = std::make_shared<FtpFile>();
  file->timeouts = conn->timeouts;
  file->transfer = std::make_shared<Transfer>(Transfer::Kind::kFtp, conn->timeouts);
  // As in Perform, closing the connection or the session can now end this transfer.
  conn->Track(file->transfer);
  conn->session->Track(file->transfer);
  file->transfer->Start(c);
  DWORD error = 0;
  // Waiting here makes a failure to open show up as a null handle from this call instead of at the
  // first read.
  if (!file->transfer->WaitHead(&error)) {
    if (error == ERROR_INTERNET_EXTENDED_ERROR) SetLastResponse(file->transfer->LastReply());
    SetLastError(error);
    return nullptr;
  }
  return RegisterHandle(file);
}

BOOL WINAPI FtpGetFileW(HINTERNET hConnect, LPCWSTR lpszRemoteFile, LPCWSTR lpszNewFile, BOOL fFailIfExists,
                        DWORD dwFlagsAndAttributes, DWORD dwFlags, DWORD_PTR context) {
  if (!lpszNewFile || !*lpszNewFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The remote file is opened before the local one is created, so a missing remote file leaves an
  // existing local file untouched.
  HINTERNET remote = FtpOpenFileW(hConnect, lpszRemoteFile, GENERIC_READ, dwFlags, context);
  if (!remote) return FALSE;
  HANDLE local = CreateFileW(lpszNewFile, GENERIC_WRITE, 0, nullptr, fFailIfExists ? CREATE_NEW : CREATE_ALWAYS,
                             dwFlagsAndAttributes ? dwFlagsAndAttributes : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (local == INVALID_HANDLE_VALUE) {
    // The error is saved first because closing the remote handle may overwrite it.
    DWORD error = GetLastError();
    InternetCloseHandle(remote);
    SetLastError(error);
    return FALSE;
  }
  std::vector<char> block(65536);
  BOOL ok = TRUE;
  DWORD error = 0;
  for (;;) {
    DWORD n = 0, written = 0;
    if (!InternetReadFile(remote, block.data(), static_cast<DWORD>(block.size()), &n)) {
      ok = FALSE;
      error = GetLastError();
      break;
    }
    // A successful read of 0 bytes marks the end of the file.
    if (!n) break;
    if (!WriteFile(local, block.data(), n, &written, nullptr) || written != n) {
      ok = FALSE;
      error = GetLastError();
      break;
    }
  }
  // The file was opened without sharing, so it must be closed before the deletion below.
  CloseHandle(local);
  InternetCloseHandle(remote);
  if (!ok) {
    DeleteFileW(lpszNewFile);  // never a part file in the place of the whole
    SetLastError(error);
  }
  return ok;
}

BOOL WINAPI InternetGetLastResponseInfoW(LPDWORD lpdwError, LPWSTR lpszBuffer, LPDWORD lpdwBufferLength) {
  if (!lpdwError || !lpdwBufferLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpdwError = 0;
  // Reading does not clear the text, so a caller can ask for the length first and then call again
  // with a large enough buffer.
  std::u16string text = FromUtf8(t_lastResponse);
  if (!lpszBuffer || *lpdwBufferLength < text.size() + 1) {
    *lpdwBufferLength = static_cast<DWORD>(text.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpszBuffer, text.c_str(), (text.size() + 1) * 2);
  *lpdwBufferLength = static_cast<DWORD>(text.size());
  return TRUE;
}

}  // extern "C"
