/*
 * Downloads one file over HTTP if the server's Last-Modified is later than the time of the newest
 * local *.xml. The call runs straight through: local name, request, status and time, comparison,
 * body into memory, file on disk. Nothing is written until the whole body has arrived with the
 * announced length. The caller cancels through an atomic flag that is only polled, so a running
 * WinINet call is waited out.
 */
#include "HttpDownload.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "FileSearch.h"
#include "win/wininet.h"

namespace qvsupplies {

namespace {

constexpr DWORD kPiece = 1000;
// Three minutes; a cancel may wait about this long while a read is blocked.
constexpr DWORD kTimeoutMs = 180000;

struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h) InternetCloseHandle(h);
  }
};

// Whether the newest local list is as new as the server's.
bool LocalIsCurrent(const std::u16string& folder, const FILETIME& server) {
  FileSearch search(folder, u"*.xml");
  std::optional<std::u16string> newest = search.FindNewestFile();
  // No list, or one that cannot be opened or read, counts as not current, so the download goes on.
  if (!newest) return false;
  std::u16string path = folder + (!folder.empty() && folder.back() == u'\\' ? u"" : u"\\") + *newest;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  FILETIME local{};
  bool read = GetFileTime(f, nullptr, nullptr, &local);
  CloseHandle(f);
  return read && CompareFileTime(&server, &local) <= 0;
}

}  // namespace

DownloadResult HttpDownloadIfNewer(const std::u16string& baseUrl, const std::u16string& agent,
                                   const std::u16string& localFolder, const std::u16string& fileName,
                                   const std::atomic<int>& run, size_t maxBytes) {
  SYSTEMTIME nowUtc{};
  GetSystemTime(&nowUtc);
  std::optional<std::u16string> localName = StampedName(fileName, nowUtc);
  if (!localName) return kFailed;

  // request is declared last and so closes before the session it depends on.
  Handle session, request;
  session.h = InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!session.h) return kUnreachable;
  std::u16string url = baseUrl + fileName;
  request.h = InternetOpenUrlW(session.h, url.c_str(), agent.c_str(), static_cast<DWORD>(agent.size()),
                               INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI | INTERNET_FLAG_PRAGMA_NOCACHE, 0);
  if (!request.h) return kUnreachable;

  // Only a plain answer is the file: an error page or a redirect's body is not.
  DWORD status = 0, size = sizeof status;
  if (!HttpQueryInfoW(request.h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ||
      status != 200)
    return kUnreachable;
  SYSTEMTIME modified{};
  // The query before wrote its own result size here, so the buffer's size must be set again.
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
  // The length is required: without it a body cut short could not be told from a whole one.
  if (!HttpQueryInfoW(request.h, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr) ||
      length > maxBytes)
    return kFailed;
  // The flag is first read here, after the headers, and from now on after each successful read.
  if (!run.load()) return kCancelled;
  std::vector<char> body;
  body.reserve(length);
  for (;;) {
    char piece[kPiece];
    DWORD got = 0;
    if (!InternetReadFile(request.h, piece, kPiece, &got)) return kFailed;
    if (!run.load()) return kCancelled;
    // A successful read of 0 bytes is the end of the body.
    if (got == 0) break;
    // More than was announced is no longer the file the headers describe.
    if (body.size() + got > length) return kFailed;
    body.insert(body.end(), piece, piece + got);
  }
  if (body.size() != length) return kFailed;
  // Last look at the flag; past this point the file is written even if a cancel comes.
  if (!run.load()) return kCancelled;

  std::u16string path = localFolder + (!localFolder.empty() && localFolder.back() == u'\\' ? u"" : u"\\") + *localName;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return kFailed;
  DWORD written = 0;
  // The server's time must be set, since LocalIsCurrent compares it on a later call.
  bool ok = WriteFile(f, body.data(), static_cast<DWORD>(body.size()), &written, nullptr) && written == body.size() &&
            SetFileTime(f, nullptr, nullptr, &serverTime);
  CloseHandle(f);
  if (!ok) {
    // A partial file left behind could pass for the newest list.
    DeleteFileW(path.c_str());
    return kFailed;
  }
  return kDownloaded;
}

}  // namespace qvsupplies
