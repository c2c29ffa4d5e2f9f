// The update server's HTTP and HTTPS client: whether a URL answers 200,
// a URL's body into a local folder, and a server's HTML folder listing as
// (file name, URL) pairs. Transfers run on a worker thread that the
// user-interface thread pauses and cancels through the session's flags, as
// with the FTP client. The resident checker is built with it too.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "qvupd/Download.h"
#include "win/wininet.h"

namespace qvupd {

class CHttpSession {
 public:
  // The longest URL WinINet handles; a longer link is skipped.
  static constexpr size_t kMaxLink = 2083;
  // The most of a listing page read.
  static constexpr size_t kMaxPage = 8u << 20;

  CHttpSession() = default;
  virtual ~CHttpSession();
  CHttpSession(const CHttpSession&) = delete;
  CHttpSession& operator=(const CHttpSession&) = delete;

  // Closes the handles and resets the flags; the list stays.
  void Close();
  // Opens the URL (http: sent at once with `agent` as its header text;
  // https: a request to send): 1 or 0.
  int OpenUrl(const std::u16string& url, const std::u16string& agent);
  // 1 when the server answers the URL with status 200.
  int CheckUrl(const std::u16string& url, const std::u16string& agent);
  // The answer's status goes to *status whatever it is; on 200 the body is
  // saved in the folder under the URL's last path segment ("index.html"
  // when the path ends with "/"), which must be a plain file name. A body
  // longer than `most` bytes fails (and goes) as soon as it passes them.
  DownloadResult DownloadFile(const std::u16string& url, const std::u16string& agent,
                              const std::u16string& localFolder, int* status, uint64_t most = kMaxPackageBytes);
  // The links of the HTML page at the URL into m_LinkList: their number,
  // 0 when cancelled before reading, -1 on failure (a status other than
  // 200 too). Links are found whatever their case and quoting, resolved
  // against the listing's folder as RFC 3986 says, and kept only on the
  // listing's own scheme, host and port; a link's name is its last path
  // segment when that is a plain file name with a dot, else empty (a
  // folder, a sort link).
  int FindFiles(const std::u16string& url, const std::u16string& agent);
  int GetLastModified(const std::u16string& url, const std::u16string& agent, FILETIME* when);

  // The listing's folder: the URL itself when it ends with "/", the URL and
  // "/" when its last segment has no dot, else the URL without that page.
  static std::u16string ListingBase(const std::u16string& url);
  // The links of a page against its base, as FindFiles keeps them.
  static std::vector<std::pair<std::u16string, std::u16string>> ParseLinks(const std::string& page,
                                                                           const std::u16string& base);
  // The local name of a download URL; empty when it is no plain name.
  static std::u16string DownloadName(const std::u16string& url);

  // From the controlling thread: clears the continue flag and ends the
  // transfer under way at whatever it waits for (the connection, the
  // answer's head, its body); until Close the session starts no request.
  void Cancel();

  // Written by the controlling thread while a transfer runs.
  std::atomic<int> m_bPause{0};
  std::atomic<int> m_bContinue{1};
  std::atomic<uint64_t> m_received{0};
  std::vector<std::pair<std::u16string, std::u16string>> m_LinkList;

 private:
  TransferControl Control() { return {m_bPause, m_bContinue, m_received}; }
  void CloseHandles();
  // Open, send (https) and read the status; false when any step failed.
  bool Request(const std::u16string& url, const std::u16string& agent, int* status);
  // Around a read of the request's body, which a cancel may close (the
  // request handle is gone then).
  void HoldRequest() { m_transfer.Hold(m_hRequest); }
  void ReleaseRequest() {
    if (!m_transfer.Release()) m_hRequest = nullptr;
  }
  HINTERNET m_hRequest = nullptr;
  HINTERNET m_hInternet = nullptr;
  HINTERNET m_hConnect = nullptr;
  int m_bHttps = 0;
  TransferSlot m_transfer;
  // The root handle, which a cancel closes to end every request under it.
  TransferSlot m_session;
};

}  // namespace qvupd
