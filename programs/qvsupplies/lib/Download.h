// One phone-list file fetched over HTTP or FTP when the server's copy is
// newer than the newest local "*.xml": stored whole under a time-stamped
// name with the server's time, or not at all.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "win/wininet.h"

namespace qvsupplies {

enum DownloadResult {
  kDownloaded = 0,
  kNotNewer = 1,
  kUnreachable = 2,  // no server, no file, no time, or not a plain answer
  kFailed = 3,       // the transfer, the size or the local file
  kCancelled = 4,
};

// The largest list taken; a larger announced or sent body fails.
inline constexpr size_t kMaxListBytes = 4u << 20;

// What ends a transfer from another thread: the flag the transfer looks at
// between its steps, and the session it waits under, which Stop closes so
// that a wait for a server that sends nothing (its head, the rest of the
// list, the FTP log-on or listing) ends at once.
class TransferStop {
 public:
  bool Running() const { return run_.load() != 0; }
  // The controlling thread's: the transfer under way ends now, and no
  // further one starts.
  void Stop();
  // The transferring thread's: the session its requests go through; false
  // (the session closed) when the stop came first.
  bool Attach(HINTERNET session);
  // The session back to be closed by the caller, or nullptr when Stop
  // closed it.
  HINTERNET Detach() { return session_.exchange(nullptr); }

 private:
  std::atomic<int> run_{1};
  std::atomic<HINTERNET> session_{nullptr};
};

// Stopped, the transfer ends at once and leaves no file.
DownloadResult HttpDownloadIfNewer(const std::u16string& baseUrl, const std::u16string& agent,
                                   const std::u16string& localFolder, const std::u16string& fileName,
                                   TransferStop& stop, size_t maxBytes = kMaxListBytes);
// The file of the server's folder, over passive FTP on port 21; a listing
// time after now is taken as last year's.
DownloadResult FtpDownloadIfNewer(const std::u16string& server, const std::u16string& user,
                                  const std::u16string& password, const std::u16string& remoteFolder,
                                  const std::u16string& fileName, const std::u16string& localFolder,
                                  TransferStop& stop, size_t maxBytes = kMaxListBytes);

}  // namespace qvsupplies
