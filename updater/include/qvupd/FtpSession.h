// The update server's FTP client: logs on, changes to the packages' folder,
// lists it and downloads one file at a time into a local folder, on a
// worker thread that the user-interface thread pauses and cancels through
// the session's flags. The resident checker is built with it too.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "qvupd/Download.h"
#include "win/wininet.h"

namespace qvupd {

class CFtpSession {
 public:
  static constexpr INTERNET_PORT kPort = INTERNET_DEFAULT_FTP_PORT;

  CFtpSession() = default;
  virtual ~CFtpSession();
  CFtpSession(const CFtpSession&) = delete;
  CFtpSession& operator=(const CFtpSession&) = delete;

  // Closes the handles and resets the flags; the lists stay.
  void Close();
  // 1 logged on (whatever was open is closed first), 0 not.
  int Connect(const std::u16string& server, const std::u16string& agent, const std::u16string& user,
              const std::u16string& password);
  int SetCurrentDirectory(const std::u16string& directory);
  int GetCurrentDirectory(char16_t* buffer, DWORD* length);
  // The plain files of the current folder into m_FileList: their number,
  // -2 for an empty folder, -1 not connected, failed or cancelled. An entry
  // whose name is no plain file name (qvplat::IsPlainFileName) is left out.
  int FindFiles();
  // The subfolders into m_DirList: their number, -1 not connected or failed.
  int FindDirectories();
  // The remote file of the current folder into the local folder under its
  // own name, which must be plain; honours the flags. A file longer than
  // `most` bytes fails (and goes) as soon as it passes them.
  DownloadResult DownloadFile(const std::u16string& remoteName, const std::u16string& localFolder,
                              uint64_t most = kMaxPackageBytes);
  // The same in one FtpGetFileW call, without pause or cancel.
  DownloadResult GetFile(const std::u16string& remoteName, const std::u16string& localFolder);

  bool IsConnected() const { return m_hConnect != nullptr; }
  // Whether the listing holds `name` (exact, case-sensitive).
  bool HasFile(const std::u16string& name) const;

  // From the controlling thread: clears the continue flag and ends the
  // operation under way at whatever it waits for (the connection, the
  // greeting, the log-on, a folder change, a listing, a download); until
  // Close the session starts nothing new.
  void Cancel();

  // Written by the controlling thread while a transfer runs.
  std::atomic<int> m_bPause{0};
  std::atomic<int> m_bContinue{1};
  std::atomic<uint64_t> m_received{0};
  std::vector<WIN32_FIND_DATAW> m_FileList;
  std::vector<WIN32_FIND_DATAW> m_DirList;

 private:
  TransferControl Control() { return {m_bPause, m_bContinue, m_received}; }
  int List(std::vector<WIN32_FIND_DATAW>* into, bool folders);
  void CloseHandles();
  HINTERNET m_hConnect = nullptr;
  HINTERNET m_hInternet = nullptr;
  TransferSlot m_transfer;
  // The root handle, which a cancel closes to end every operation under it.
  TransferSlot m_session;
};

}  // namespace qvupd
