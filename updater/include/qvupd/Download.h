// What the update server's FTP and HTTP clients share: the flags another
// thread pauses and cancels a transfer with, the result of a download, and
// the one loop that moves a remote file into a local one.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "win/wininet.h"

namespace qvupd {

// A download ends done, failed or cancelled; a failed or cancelled one
// leaves no file behind (a part file never stands in the place of the
// whole, and a retry starts afresh).
enum DownloadResult : int { kDownloadFailed = 0, kDownloadDone = 1, kDownloadCancelled = 2 };

// Receive time-out of a transfer, the pause poll, and the one block size of
// a transfer (the bytes waiting at its start say nothing of the file).
inline constexpr DWORD kTransferTimeoutMs = 180000;
inline constexpr DWORD kPausePollMs = 500;
inline constexpr DWORD kDownloadBlock = 64 * 1024;
// The most a download takes when nothing describes its size (a package a
// listing names), and the most of an update description: a server that
// never stops sending fills no disk.
inline constexpr uint64_t kMaxPackageBytes = 1ull << 30;
inline constexpr uint64_t kMaxDescriptionBytes = 64ull << 20;

// The flags a controlling thread writes while a transfer runs on another:
// `pause` holds it (polled every kPausePollMs), clearing `proceed` ends it;
// `received` counts the running download's bytes for a progress bar.
struct TransferControl {
  std::atomic<int>& pause;
  std::atomic<int>& proceed;
  std::atomic<uint64_t>& received;
  // Waits while paused; false when the transfer is to end.
  bool WaitWhilePaused() const;
};

// The handle a download reads, which the controlling thread closes to end
// a read the server keeps waiting (a silent server would hold a cancel
// until the receive time-out). Whoever comes first closes it, once.
class TransferSlot {
 public:
  void Hold(HINTERNET handle) { handle_.store(handle); }
  // The handle back when it is still open (the caller closes it), else
  // nullptr: the controlling thread closed it.
  HINTERNET Release() { return handle_.exchange(nullptr); }
  // From the controlling thread: the read under way ends.
  void Abort() {
    if (HINTERNET handle = handle_.exchange(nullptr)) InternetCloseHandle(handle);
  }

 private:
  std::atomic<HINTERNET> handle_{nullptr};
};

// folder + "\" (unless it ends with one) + name.
std::u16string LocalPath(const std::u16string& folder, const std::u16string& name);

// Makes `path` a new empty file of this process alone: whatever stood there
// (a file, a link) is removed first, then the file is made exclusively.
HANDLE CreateDownloadFile(const std::u16string& path);

// Reads `source` to its end into `path`, in blocks of kDownloadBlock,
// honouring the flags; a source longer than `most` bytes fails as soon as
// it passes them. The file is removed unless the result is done.
DownloadResult ReceiveToFile(HINTERNET source, const std::u16string& path, const TransferControl& flags,
                             uint64_t most = kMaxPackageBytes);

// Sets the data and control receive time-outs of a WinINet handle.
void SetTransferTimeouts(HINTERNET handle, DWORD ms = kTransferTimeoutMs);

}  // namespace qvupd
