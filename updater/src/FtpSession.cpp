/*
 * Runs one WinINet FTP session: connect, choose a folder, list it, then download by name. Cancel
 * clears m_bContinue and closes the handles held in m_session and m_transfer, which ends a call
 * waiting on them. Connect, List and DownloadFile refuse to start while the flag is down, and
 * Close raises it again.
 */
#include "qvupd/FtpSession.h"

#include "qvplat/files.h"

namespace qvupd {

CFtpSession::~CFtpSession() {
  m_FileList.clear();
  m_DirList.clear();
  CloseHandles();
}

void CFtpSession::CloseHandles() {
  if (m_hConnect) InternetCloseHandle(m_hConnect);
  // A cancel may have closed the root handle already.
  if (HINTERNET root = m_session.Release()) InternetCloseHandle(root);
  // m_hInternet is a second copy of the handle m_session held, so it is only cleared; closing it
  // too would close the root twice.
  m_hConnect = m_hInternet = nullptr;
}

// Also resets pause and cancel, which CloseHandles leaves alone. Connect uses CloseHandles for
// that reason: a cancel must outlast a reconnect.
void CFtpSession::Close() {
  CloseHandles();
  m_bPause = 0;
  m_bContinue = 1;
}

int CFtpSession::Connect(const std::u16string& server, const std::u16string& agent, const std::u16string& user,
                         const std::u16string& password) {
  CloseHandles();
  // A cancelled session asks nothing more of any server.
  if (!m_bContinue.load()) return 0;
  m_hInternet = InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!m_hInternet) return 0;
  m_session.Hold(m_hInternet);
  if (m_bContinue.load())
    m_hConnect = InternetConnectW(m_hInternet, server.c_str(), kPort, user.c_str(), password.c_str(),
                                  INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
  // The flag is read again because a cancel may have come before Hold, when there was no handle
  // for it to close.
  if (!m_hConnect || !m_bContinue.load()) {
    CloseHandles();
    return 0;
  }
  return 1;
}

int CFtpSession::SetCurrentDirectory(const std::u16string& directory) {
  if (!m_hConnect || !m_bContinue.load()) return 0;
  return FtpSetCurrentDirectoryW(m_hConnect, directory.c_str());
}

int CFtpSession::GetCurrentDirectory(char16_t* buffer, DWORD* length) {
  if (!m_hConnect) return 0;
  return FtpGetCurrentDirectoryW(m_hConnect, buffer, length);
}

int CFtpSession::List(std::vector<WIN32_FIND_DATAW>* into, bool folders) {
  // A cancel before the listing is kept: it never starts.
  if (!m_hConnect || !m_bContinue.load()) return -1;
  into->clear();
  WIN32_FIND_DATAW entry{};
  HINTERNET find = FtpFindFirstFileW(m_hConnect, nullptr, &entry, INTERNET_FLAG_RELOAD, 0);
  // WinINet reports an empty folder as ERROR_NO_MORE_FILES. FindFiles passes that on as -2, which
  // FtpDownloadWithRetry takes as final; other failures are -1. A folder holding only subfolders
  // gives 0 from FindFiles.
  if (!find) return !folders && GetLastError() == ERROR_NO_MORE_FILES && m_bContinue.load() ? -2 : -1;
  do {
    const bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A name from the server becomes a local file name: plain ones only.
    if (folder == folders && qvplat::IsPlainFileName(entry.cFileName)) into->push_back(entry);
  } while (InternetFindNextFileW(find, &entry));
  InternetCloseHandle(find);
  // A cancel also ends the loop above, so a list that may be cut short is reported as -1.
  return m_bContinue.load() ? static_cast<int>(into->size()) : -1;
}

int CFtpSession::FindFiles() { return List(&m_FileList, false); }

int CFtpSession::FindDirectories() { return List(&m_DirList, true); }

bool CFtpSession::HasFile(const std::u16string& name) const {
  // Compares exactly, case included, with the names kept by the last FindFiles.
  for (const WIN32_FIND_DATAW& entry : m_FileList)
    if (name == entry.cFileName) return true;
  return false;
}

DownloadResult CFtpSession::DownloadFile(const std::u16string& remoteName, const std::u16string& localFolder,
                                         uint64_t most) {
  if (!m_bContinue.load()) return kDownloadCancelled;
  if (!m_hConnect || !qvplat::IsPlainFileName(remoteName)) return kDownloadFailed;
  SetTransferTimeouts(m_hConnect);
  HINTERNET remote = FtpOpenFileW(m_hConnect, remoteName.c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
  if (!remote) return kDownloadFailed;
  SetTransferTimeouts(remote);
  m_transfer.Hold(remote);
  DownloadResult result = ReceiveToFile(remote, LocalPath(localFolder, remoteName), Control(), most);
  if (HINTERNET open = m_transfer.Release()) InternetCloseHandle(open);
  return result;
}

void CFtpSession::Cancel() {
  // The flag goes down before the handles close, so a read that breaks off ends as cancelled and
  // not as failed.
  m_bContinue = 0;
  m_transfer.Abort();
  m_session.Abort();
}

DownloadResult CFtpSession::GetFile(const std::u16string& remoteName, const std::u16string& localFolder) {
  if (!m_hConnect || !qvplat::IsPlainFileName(remoteName)) return kDownloadFailed;
  SetTransferTimeouts(m_hConnect);
  const std::u16string path = LocalPath(localFolder, remoteName);
  DeleteFileW(path.c_str());  // never through a link that stands there
  // The whole file comes in one call, without the pause checks and size limit of DownloadFile.
  // TRUE makes it fail if a file still stands at the path.
  return FtpGetFileW(m_hConnect, remoteName.c_str(), path.c_str(), TRUE, 0, FTP_TRANSFER_TYPE_BINARY, 0)
             ? kDownloadDone
             : kDownloadFailed;
}

}  // namespace qvupd
