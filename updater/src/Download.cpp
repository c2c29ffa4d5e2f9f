/*
 * Copies an open WinINet transfer into a local file under the session's pause and cancel flags.
 * ReceiveToFile replaces the target, then reads block by block, passing WaitWhilePaused before
 * each read and counting the written bytes in flags.received. The caller keeps the source handle;
 * only the file handle is owned here.
 */
#include "qvupd/Download.h"

#include <vector>

#include "qvupd/Pace.h"

namespace qvupd {

qvplat::Pace& UpdaterPace() {
  static qvplat::Pace pace{u"Software\\Quorvel\\Updater"};
  return pace;
}

// Cancel wins over pause: proceed is read on each turn of the wait, so a paused transfer can still
// be ended.
bool TransferControl::WaitWhilePaused() const {
  while (pause.load()) {
    if (!proceed.load()) return false;
    UpdaterPace().PacedSleep(kPausePollMs);
  }
  return proceed.load() != 0;
}

std::u16string LocalPath(const std::u16string& folder, const std::u16string& name) {
  if (!folder.empty() && folder.back() == u'\\') return folder + name;
  return folder + u"\\" + name;
}

HANDLE CreateDownloadFile(const std::u16string& path) {
  // A link planted in the folder is removed itself, never followed.
  DeleteFileW(path.c_str());
  // CREATE_NEW fails if the delete above left anything at the path, so an old file is never
  // written into.
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

DownloadResult ReceiveToFile(HINTERNET source, const std::u16string& path, const TransferControl& flags,
                             uint64_t most) {
  flags.received = 0;
  HANDLE file = CreateDownloadFile(path);
  if (file == INVALID_HANDLE_VALUE) return kDownloadFailed;
  std::vector<char> block(kDownloadBlock);
  DownloadResult result = kDownloadDone;
  for (;;) {
    if (!flags.WaitWhilePaused()) {
      result = kDownloadCancelled;
      break;
    }
    DWORD got = 0;
    if (!InternetReadFile(source, block.data(), kDownloadBlock, &got)) {
      // A cancel closes the transfer under a waiting read.
      result = flags.proceed.load() ? kDownloadFailed : kDownloadCancelled;
      break;
    }
    if (!flags.proceed.load()) {
      result = kDownloadCancelled;
      break;
    }
    if (!got) break;
    // More than the file can be: not the file described.
    if (flags.received.load() + got > most) {
      // With most at 100 and 90 received, 10 more bytes pass and 11 end the transfer unwritten.
      result = kDownloadFailed;
      break;
    }
    DWORD written = 0;
    if (!WriteFile(file, block.data(), got, &written, nullptr) || written != got) {
      result = kDownloadFailed;
      break;
    }
    flags.received += got;
  }
  CloseHandle(file);
  // The delete has to follow CloseHandle, since the handle was opened without sharing deletion.
  if (result != kDownloadDone) DeleteFileW(path.c_str());
  return result;
}

void SetTransferTimeouts(HINTERNET handle, DWORD ms) {
  InternetSetOptionW(handle, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &ms, sizeof ms);
  InternetSetOptionW(handle, INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, &ms, sizeof ms);
}

}  // namespace qvupd
