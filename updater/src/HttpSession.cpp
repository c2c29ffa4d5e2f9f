/*
 * Runs one WinINet session over HTTP or HTTPS to check a URL, read its date, list its links or
 * download its file. Each of these starts in OpenUrl, which drops the handles of the request
 * before. An HTTP request is sent by the opening call itself, while an HTTPS one is only opened
 * there and is sent by Request or GetLastModified. Bodies are read between HoldRequest and
 * ReleaseRequest so that Cancel can cut them off, and Close lifts a cancel again.
 */
#include "qvupd/HttpSession.h"

#include <vector>

#include "qvplat/files.h"
#include "qvplat/html.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace qvupd {

namespace {

struct Parts {
  INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
  std::u16string host, path;
  INTERNET_PORT port = 0;
};

bool Crack(const std::u16string& url, Parts* parts, DWORD flags = 0) {
  // No part of a URL is longer than the URL itself, so its length and a terminator are room enough
  // for each.
  std::vector<char16_t> host(url.size() + 1), path(url.size() + 1), extra(url.size() + 1);
  URL_COMPONENTSW c{};
  c.dwStructSize = sizeof c;
  c.lpszHostName = host.data();
  c.dwHostNameLength = static_cast<DWORD>(host.size());
  c.lpszUrlPath = path.data();
  c.dwUrlPathLength = static_cast<DWORD>(path.size());
  // The query and fragment go into a buffer of their own, which keeps them out of the path and so
  // out of LastSegment.
  c.lpszExtraInfo = extra.data();
  c.dwExtraInfoLength = static_cast<DWORD>(extra.size());
  if (!InternetCrackUrlW(url.c_str(), 0, flags, &c)) return false;
  parts->scheme = c.nScheme;
  // Lower case lets ParseLinks compare hosts with a plain !=.
  parts->host = qvplat::ToLower(std::u16string(host.data(), c.dwHostNameLength));
  parts->path.assign(path.data(), c.dwUrlPathLength);
  parts->port = c.nPort;
  return true;
}

// "/a/b.zip" gives "b.zip", and "/a/" gives an empty name.
std::u16string LastSegment(const std::u16string& path) {
  const size_t slash = path.find_last_of(u'/');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CHttpSession::~CHttpSession() {
  m_LinkList.clear();
  CloseHandles();
}

void CHttpSession::CloseHandles() {
  if (m_hRequest) InternetCloseHandle(m_hRequest);
  // A cancel may have closed the root handle already.
  if (HINTERNET root = m_session.Release()) InternetCloseHandle(root);
  if (m_hConnect) InternetCloseHandle(m_hConnect);
  m_hRequest = m_hInternet = m_hConnect = nullptr;
  m_bHttps = 0;
}

void CHttpSession::Close() {
  CloseHandles();
  m_bPause = 0;
  // OpenUrl goes through CloseHandles and not through here, so a new request does not undo a
  // cancel.
  m_bContinue = 1;
}

int CHttpSession::OpenUrl(const std::u16string& url, const std::u16string& agent) {
  CloseHandles();
  Parts parts;
  if (!Crack(url, &parts)) return 0;
  if (parts.scheme != INTERNET_SCHEME_HTTP && parts.scheme != INTERNET_SCHEME_HTTPS) return 0;
  // A cancelled session asks nothing more of any server.
  if (!m_bContinue.load()) return 0;
  m_hInternet = InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!m_hInternet) return 0;
  m_session.Hold(m_hInternet);
  // A cancel from here on closes the root handle, which ends the request.
  if (!m_bContinue.load()) {
    CloseHandles();
    return 0;
  }
  if (parts.scheme == INTERNET_SCHEME_HTTPS) {
    m_hConnect = InternetConnectW(m_hInternet, parts.host.c_str(), parts.port, nullptr, nullptr,
                                  INTERNET_SERVICE_HTTP, 0, 0);
    if (m_hConnect) {
      // The path with its query, as the URL has it.
      const size_t pathAt = url.find(u'/', url.find(u"://") + 3);
      std::u16string object = pathAt == std::u16string::npos ? u"/" : url.substr(pathAt);
      // A fragment is not part of a request: a URL ending in "/a/b?x=1#top" asks for "/a/b?x=1".
      const size_t hash = object.find(u'#');
      if (hash != std::u16string::npos) object.resize(hash);
      m_hRequest = HttpOpenRequestW(m_hConnect, u"GET", object.c_str(), nullptr, nullptr, nullptr,
                                    INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_UI |
                                        INTERNET_FLAG_PRAGMA_NOCACHE,
                                    0);
      m_bHttps = 1;
    }
  } else {
    m_hRequest = InternetOpenUrlW(m_hInternet, url.c_str(), agent.c_str(), static_cast<DWORD>(agent.size()),
                                  INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI | INTERNET_FLAG_PRAGMA_NOCACHE, 0);
    m_bHttps = 0;
  }
  if (!m_hRequest) {
    CloseHandles();
    return 0;
  }
  return 1;
}

bool CHttpSession::Request(const std::u16string& url, const std::u16string& agent, int* status) {
  if (!OpenUrl(url, agent)) return false;
  if (m_bHttps && !HttpSendRequestW(m_hRequest, nullptr, 0, nullptr, 0)) return false;
  char16_t text[16] = {};
  // The size is in bytes and leaves out the last character, so the zeroed array stays terminated.
  DWORD size = sizeof text - sizeof(char16_t);
  if (!HttpQueryInfoW(m_hRequest, HTTP_QUERY_STATUS_CODE, text, &size, nullptr)) return false;
  int value = 0;
  // Builds the number digit by digit, 4, 40, 404, and refuses any other character. *status is set
  // only after the whole text has passed, so a failed request leaves the caller's value as it was.
  for (const char16_t* c = text; *c; ++c) {
    if (*c < u'0' || *c > u'9') return false;
    value = value * 10 + (*c - u'0');
  }
  *status = value;
  return true;
}

int CHttpSession::CheckUrl(const std::u16string& url, const std::u16string& agent) {
  int status = 0;
  return Request(url, agent, &status) && status == 200 ? 1 : 0;
}

int CHttpSession::GetLastModified(const std::u16string& url, const std::u16string& agent, FILETIME* when) {
  if (!OpenUrl(url, agent)) return 0;
  if (m_bHttps && !HttpSendRequestW(m_hRequest, nullptr, 0, nullptr, 0)) return 0;
  SYSTEMTIME st{};
  DWORD size = sizeof st;
  // WinINet turns the header into a SYSTEMTIME itself. A response without the header gives 0, and
  // the status code is not looked at.
  if (!HttpQueryInfoW(m_hRequest, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &st, &size, nullptr))
    return 0;
  return SystemTimeToFileTime(&st, when) ? 1 : 0;
}

std::u16string CHttpSession::DownloadName(const std::u16string& url) {
  Parts parts;
  // The path is decoded before its last segment is taken, so "/p/My%20Pack.zip" is saved as "My
  // Pack.zip" and an escaped slash cannot end up inside the name.
  if (!Crack(url, &parts, ICU_DECODE)) return {};
  std::u16string name = LastSegment(parts.path);
  // Only a path that ends with its folder is kept as "index.html": a name
  // without an extension stays the name the caller looks for.
  if (name.empty()) return u"index.html";
  // An empty result tells DownloadFile to refuse the URL.
  return qvplat::IsPlainFileName(name) ? name : std::u16string();
}

DownloadResult CHttpSession::DownloadFile(const std::u16string& url, const std::u16string& agent,
                                          const std::u16string& localFolder, int* status, uint64_t most) {
  int answer = 0;
  const bool answered = Request(url, agent, &answer);
  // Handed over even when the download then fails, because HttpDownloadWithRetry gives up on a
  // 404.
  if (status && answered) *status = answer;
  if (!answered || answer != 200) return kDownloadFailed;
  SetTransferTimeouts(m_hRequest);
  const std::u16string name = DownloadName(url);
  if (name.empty()) return kDownloadFailed;
  HoldRequest();
  const DownloadResult result = ReceiveToFile(m_hRequest, LocalPath(localFolder, name), Control(), most);
  ReleaseRequest();
  return result;
}

void CHttpSession::Cancel() {
  m_bContinue = 0;
  m_transfer.Abort();
  m_session.Abort();
}

// Gives the folder that relative links are resolved against. "/packs/" stays, "/packs" becomes
// "/packs/" and "/packs/list.html" is cut to "/packs/". Without the added slash, combining "a.zip"
// with "/packs" would replace "packs" instead of going below it.
std::u16string CHttpSession::ListingBase(const std::u16string& url) {
  std::u16string bare = url.substr(0, url.find_first_of(u"?#"));
  const std::u16string last = LastSegment(bare);
  if (last.empty()) return bare;
  if (last.find(u'.') == std::u16string::npos) return bare + u"/";
  return bare.substr(0, bare.size() - last.size());
}

// Returns pairs of file name and full URL in page order. A link of this server that names no file
// stays in the list with an empty name; links that cannot be resolved or lead elsewhere are
// dropped.
std::vector<std::pair<std::u16string, std::u16string>> CHttpSession::ParseLinks(const std::string& page,
                                                                                const std::u16string& base) {
  std::vector<std::pair<std::u16string, std::u16string>> links;
  Parts home;
  if (!Crack(base, &home)) return links;
  std::vector<std::string> hrefs;
  if (!qvplat::HtmlLinks(page, &hrefs, kMaxPage)) return links;
  for (const std::string& href : hrefs) {
    if (href.empty() || href.size() > kMaxLink) continue;
    const std::u16string reference = qvplat::Decode(CP_UTF8, href);
    // Combining can turn one character into a three-character escape, hence the larger buffer. The
    // result is still held to kMaxLink below.
    std::vector<char16_t> joined(kMaxLink * 3 + 1);
    DWORD size = static_cast<DWORD>(joined.size());
    if (!InternetCombineUrlW(base.c_str(), reference.c_str(), joined.data(), &size, 0)) continue;
    const std::u16string full(joined.data(), size);
    Parts target;
    // Decoded in the same way as in DownloadName, so a listed name matches the name the file is
    // saved under.
    if (full.size() > kMaxLink || !Crack(full, &target, ICU_DECODE)) continue;
    // A listing names packages of its own server only.
    if (target.scheme != home.scheme || target.host != home.host || target.port != home.port) continue;
    const bool plainPath = full.find_first_of(u"?#") == std::u16string::npos;
    std::u16string name = plainPath ? LastSegment(target.path) : std::u16string();
    // "pack.zip" keeps its name, while "pack.zip?v=2" and "sub/" get an empty one.
    if (name.find(u'.') == std::u16string::npos || !qvplat::IsPlainFileName(name)) name.clear();
    links.emplace_back(name, full);
  }
  return links;
}

// Returns the number of links, named or not, or -1 when the request or the reading fails. A cancel
// seen before the reading starts gives 0, one during it -1.
int CHttpSession::FindFiles(const std::u16string& url, const std::u16string& agent) {
  if (!m_bContinue.load()) return 0;
  int status = 0;
  if (!Request(url, agent, &status) || status != 200) return -1;
  SetTransferTimeouts(m_hRequest);
  const std::u16string base = ListingBase(url);
  if (!m_bContinue.load()) return 0;
  // The old list goes only once the server has answered 200; if the reading then fails, the list
  // stays empty.
  m_LinkList.clear();
  std::string page;
  std::vector<char> block(16384);
  TransferControl control = Control();
  HoldRequest();
  bool read = true;
  for (;;) {
    DWORD got = 0;
    // The wait comes first so that no block is asked for while paused. A page that would pass
    // kMaxPage is refused whole and not cut, since a shortened listing would look complete.
    if (!control.WaitWhilePaused() ||
        !InternetReadFile(m_hRequest, block.data(), static_cast<DWORD>(block.size()), &got) ||
        !m_bContinue.load() || page.size() + got > kMaxPage) {
      read = false;
      break;
    }
    if (!got) break;
    page.append(block.data(), got);
  }
  ReleaseRequest();
  if (!read) return -1;
  m_LinkList = ParseLinks(page, base);
  return static_cast<int>(m_LinkList.size());
}

}  // namespace qvupd
