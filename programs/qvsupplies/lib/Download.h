// One phone-list file fetched over HTTP or FTP when the server's copy is
// newer than the newest local "*.xml": stored whole under a time-stamped
// name with the server's time, or not at all.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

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

// `run` is the caller's: cleared, the transfer stops at its next piece and
// leaves no file.
DownloadResult HttpDownloadIfNewer(const std::u16string& baseUrl, const std::u16string& agent,
                                   const std::u16string& localFolder, const std::u16string& fileName,
                                   const std::atomic<int>& run, size_t maxBytes = kMaxListBytes);
// The file of the server's folder, over passive FTP on port 21; a listing
// time after now is taken as last year's.
DownloadResult FtpDownloadIfNewer(const std::u16string& server, const std::u16string& user,
                                  const std::u16string& password, const std::u16string& remoteFolder,
                                  const std::u16string& fileName, const std::u16string& localFolder,
                                  const std::atomic<int>& run, size_t maxBytes = kMaxListBytes);

}  // namespace qvsupplies
