/*
 * Fetches one file over HTTP or FTP when the server's time is later than that of the newest local
 * *.xml. Both paths run alike: make the local name, open a Session, learn the server's time,
 * compare, read the whole body into memory, then write it. TransferStop is shared by two threads;
 * its flag tells a stop from a failure, and its session handle belongs to whoever swaps it out
 * first. The server's time set on the stored file is what a later comparison reads.
 */
#include "Download.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "FileSearch.h"
#include "win/wininet.h"

namespace qvsupplies {

namespace {

constexpr DWORD kPiece = 1000;
constexpr DWORD kTimeoutMs = 180000;

// Handles declared later are destroyed first, so requests, files and connections close before the
// session they were opened under.
struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h) InternetCloseHandle(h);
  }
};

// The session of one transfer, attached to its stop while it lives.
class Session {
 public:
  Session(TransferStop& stop, const std::u16string& agent) : stop_(stop) {
    HINTERNET h = InternetOpenW(agent.empty() ? nullptr : agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                                nullptr, 0);
    // handle_ stays null both when opening failed and when a stop came first; callers ask
    // Running() to tell the two apart.
    if (h && stop_.Attach(h)) handle_ = h;
  }
  // Closes what Detach returns and not handle_, because Stop may already have closed that handle;
  // the swap lets just one side close it.
  ~Session() {
    if (HINTERNET h = stop_.Detach()) InternetCloseHandle(h);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  HINTERNET get() const { return handle_; }

 private:
  TransferStop& stop_;
  HINTERNET handle_ = nullptr;
};

std::u16string Join(const std::u16string& folder, const std::u16string& name) {
  return folder + (!folder.empty() && folder.back() == u'\\' ? u"" : u"\\") + name;
}

// Whether the newest local list is as new as the server's.
bool LocalIsCurrent(const std::u16string& folder, const FILETIME& server) {
  FileSearch search(folder, u"*.xml");
  std::optional<std::u16string> newest = search.FindNewestFile();
  // A failure here or below returns false and so leads to a download rather than to a missed
  // update.
  if (!newest) return false;
  HANDLE f =
      CreateFileW(Join(folder, *newest).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  FILETIME local{};
  bool read = GetFileTime(f, nullptr, nullptr, &local);
  CloseHandle(f);
  // The search ranks files by whole seconds, but this comparison uses the full 100 ns times; equal
  // times count as current.
  return read && CompareFileTime(&server, &local) <= 0;
}

// The body in pieces until the end; `length` when it is known must match.
DownloadResult ReadAll(HINTERNET h, const TransferStop& run, size_t max, std::optional<size_t> length,
                       std::vector<char>* body) {
  if (!run.Running()) return kCancelled;
  for (;;) {
    char piece[kPiece];
    DWORD got = 0;
    // Stop closes the session, which makes a waiting read fail; the flag separates that from a
    // real transfer error.
    if (!InternetReadFile(h, piece, kPiece, &got)) return run.Running() ? kFailed : kCancelled;
    if (!run.Running()) return kCancelled;
    if (got == 0) break;
    // More than was announced is no longer the file the headers describe.
    if (body->size() + got > (length ? *length : max)) return kFailed;
    body->insert(body->end(), piece, piece + got);
  }
  // A body that ends early can look like a normal end, so a known length must be met exactly.
  if (length && body->size() != *length) return kFailed;
  return run.Running() ? kDownloaded : kCancelled;
}

DownloadResult Store(const std::u16string& path, const std::vector<char>& body, const FILETIME& time) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return kFailed;
  DWORD written = 0;
  // Setting the time is part of success: otherwise the file would carry the time of the download,
  // and a server copy changed shortly before that would look old.
  bool ok = WriteFile(f, body.data(), static_cast<DWORD>(body.size()), &written, nullptr) && written == body.size() &&
            SetFileTime(f, nullptr, nullptr, &time);
  CloseHandle(f);
  // A partial file left here could be picked as the newest list by the next LocalIsCurrent.
  if (!ok) DeleteFileW(path.c_str());
  return ok ? kDownloaded : kFailed;
}

}  // namespace

// The flag is cleared before the handle is taken, while Attach stores the handle before it reads
// the flag. Whichever thread is first, one of them sees the other's step and closes the session,
// and exchange keeps both from closing it.
void TransferStop::Stop() {
  run_ = 0;
  if (HINTERNET h = session_.exchange(nullptr)) InternetCloseHandle(h);
}

bool TransferStop::Attach(HINTERNET session) {
  session_.store(session);
  // A stop that came first may not have seen the session: it is closed here.
  if (run_.load()) return true;
  if (HINTERNET h = session_.exchange(nullptr)) InternetCloseHandle(h);
  return false;
}

DownloadResult HttpDownloadIfNewer(const std::u16string& baseUrl, const std::u16string& agent,
                                   const std::u16string& localFolder, const std::u16string& fileName,
                                   TransferStop& run, size_t maxBytes) {
  SYSTEMTIME nowUtc{};
  GetSystemTime(&nowUtc);
  // An unusable file name ends the call before any network access.
  std::optional<std::u16string> localName = StampedName(fileName, nowUtc);
  if (!localName) return kFailed;

  if (!run.Running()) return kCancelled;
  Session session(run, agent);
  if (!session.get()) return run.Running() ? kUnreachable : kCancelled;
  Handle request;
  std::u16string url = baseUrl + fileName;
  request.h = InternetOpenUrlW(session.get(), url.c_str(), agent.c_str(), static_cast<DWORD>(agent.size()),
                               INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI | INTERNET_FLAG_PRAGMA_NOCACHE, 0);
  if (!request.h) return run.Running() ? kUnreachable : kCancelled;

  // Only a plain answer is the file: an error page or a redirect's body is not.
  DWORD status = 0, size = sizeof status;
  if (!HttpQueryInfoW(request.h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ||
      status != 200)
    return kUnreachable;
  SYSTEMTIME modified{};
  size = sizeof modified;
  FILETIME serverTime{};
  if (!HttpQueryInfoW(request.h, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &modified, &size, nullptr) ||
      !SystemTimeToFileTime(&modified, &serverTime))
    return kUnreachable;
  if (LocalIsCurrent(localFolder, serverTime)) return kNotNewer;

  DWORD timeout = kTimeoutMs;
  InternetSetOptionW(request.h, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
  InternetSetOptionW(request.h, INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, &timeout, sizeof timeout);

  DWORD length = 0;
  size = sizeof length;
  // An answer without a content length fails here, so ReadAll has an exact size to check and the
  // reserve stays within maxBytes.
  if (!HttpQueryInfoW(request.h, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr) ||
      length > maxBytes)
    return kFailed;
  std::vector<char> body;
  body.reserve(length);
  DownloadResult read = ReadAll(request.h, run, maxBytes, length, &body);
  if (read != kDownloaded) return read;
  return Store(Join(localFolder, *localName), body, serverTime);
}

DownloadResult FtpDownloadIfNewer(const std::u16string& server, const std::u16string& user,
                                  const std::u16string& password, const std::u16string& remoteFolder,
                                  const std::u16string& fileName, const std::u16string& localFolder,
                                  TransferStop& run, size_t maxBytes) {
  SYSTEMTIME nowUtc{};
  GetSystemTime(&nowUtc);
  std::optional<std::u16string> localName = StampedName(fileName, nowUtc);
  if (!localName) return kFailed;

  if (!run.Running()) return kCancelled;
  Session session(run, u"");
  if (!session.get()) return run.Running() ? kUnreachable : kCancelled;
  auto unreachable = [&] { return run.Running() ? kUnreachable : kCancelled; };
  Handle connection, file;
  connection.h = InternetConnectW(session.get(), server.c_str(), INTERNET_DEFAULT_FTP_PORT, user.c_str(),
                                  password.c_str(), INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
  if (!connection.h) return unreachable();
  if (!remoteFolder.empty() && !FtpSetCurrentDirectoryW(connection.h, remoteFolder.c_str())) return unreachable();
  WIN32_FIND_DATAW entry{};
  {
    // The inner scope closes the listing before the file is opened, since WinINet allows one FTP
    // operation at a time on a connection.
    Handle find;
    find.h = FtpFindFirstFileW(connection.h, fileName.c_str(), &entry, 0, 0);
    if (!find.h || (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return unreachable();
  }
  SYSTEMTIME listed{};
  FileTimeToSystemTime(&entry.ftLastWriteTime, &listed);
  // A December entry seen in January can come out as next December; it is moved back a year, since
  // a stored future time would make later server copies look old.
  listed = NotInTheFuture(listed, nowUtc);
  FILETIME serverTime{};
  if (!SystemTimeToFileTime(&listed, &serverTime)) return kUnreachable;
  if (LocalIsCurrent(localFolder, serverTime)) return kNotNewer;
  // The size comes in two 32-bit halves: high 1 and low 0 mean 4294967296 bytes, which the low
  // half alone would show as 0.
  if ((static_cast<uint64_t>(entry.nFileSizeHigh) << 32 | entry.nFileSizeLow) > maxBytes) return kFailed;

  DWORD timeout = kTimeoutMs;
  InternetSetOptionW(connection.h, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
  InternetSetOptionW(connection.h, INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
  file.h = FtpOpenFileW(connection.h, fileName.c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
  if (!file.h) return run.Running() ? kFailed : kCancelled;
  InternetSetOptionW(file.h, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
  InternetSetOptionW(file.h, INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
  std::vector<char> body;
  // No length is passed, so maxBytes is the only limit and the end of the data is taken as the end
  // of the file.
  DownloadResult read = ReadAll(file.h, run, maxBytes, std::nullopt, &body);
  if (read != kDownloaded) return read;
  return Store(Join(localFolder, *localName), body, serverTime);
}

}  // namespace qvsupplies
