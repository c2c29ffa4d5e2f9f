// The LPD client the LPR-speaking port monitors share (qvplat/lpr.h).
#include "qvplat/lpr.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "qvplat/text.h"
#include "win/security.h"
#include "win/winspool.h"

namespace qvplat {
namespace {

constexpr DWORD kWsaConnReset = 10054;

// What a name in a command line may not hold: the protocol ends commands
// at a line end and separates operands by blanks.
bool FitsInCommand(const std::string& text) {
  if (text.empty() || text.size() > 255) return false;
  for (unsigned char c : text)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

// A control-file line's operand: one line, at most 99 characters (RFC 1179's
// limit for names and titles).
std::string Operand(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  if (text.size() > 99) text.resize(99);
  return text;
}

std::string LocalHostName() {
  char16_t name[64] = {};
  DWORD size = 63;
  std::string host = GetComputerNameW(name, &size) ? ToAnsi(name) : std::string();
  return FitsInCommand(host) ? host.substr(0, 31) : std::string("localhost");
}

// Waits for the socket until `deadline`; false when it passed.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;  // the call that follows reports it
  }
}

}  // namespace

LprJob::~LprJob() { Abandon(); }

void LprJob::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  data_.clear();
}

bool LprJob::Put(const std::string& bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (!WaitFor(fd_, POLLOUT, deadline)) return false;
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// One byte from the printer: 0 takes what came before, anything else refuses it.
bool LprJob::Acknowledged() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  for (;;) {
    if (!WaitFor(fd_, POLLIN, deadline)) return false;
    char answer = 1;
    const ssize_t n = ::recv(fd_, &answer, 1, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    return n == 1 && answer == 0;
  }
}

DWORD LprJob::Start(const std::string& host, DWORD port, const std::string& queue, DWORD timeoutMs) {
  Abandon();
  if (!FitsInCommand(host) || !FitsInCommand(queue) || port == 0 || port > 65535) return ERROR_INVALID_PARAMETER;
  timeoutMs_ = timeoutMs ? timeoutMs : 1;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || !list)
    return 11001;  // WSAHOST_NOT_FOUND
  DWORD error = 10061;  // WSAECONNREFUSED
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  for (addrinfo* a = list; a && fd_ < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      if (WaitFor(fd, POLLOUT, deadline)) {
        int soError = 0;
        socklen_t len = sizeof soError;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        rc = soError == 0 ? 0 : -1;
      } else {
        error = ERROR_TIMEOUT;
      }
    }
    if (rc == 0) {
      fd_ = fd;
    } else {
      ::close(fd);
    }
  }
  ::freeaddrinfo(list);
  if (fd_ < 0) return error;
  if (!Put("\x02" + queue + "\n") || !Acknowledged()) {
    Abandon();
    return kWsaConnReset;
  }
  return 0;
}

DWORD LprJob::Finish(const LprDocument& doc, DWORD timeoutMs) {
  if (fd_ < 0) return kWsaConnReset;
  if (timeoutMs) timeoutMs_ = timeoutMs;
  const std::string host = LocalHostName();
  char number[4];
  std::snprintf(number, sizeof number, "%03u", static_cast<unsigned>(doc.jobId % 1000));
  const std::string files = std::string(number) + host;
  const std::string title = Operand(doc.title.empty() ? "document" : doc.title);
  std::string control = "H" + Operand(host) + "\nP" + Operand(doc.user.empty() ? "SYSTEM" : doc.user) + "\nJ" +
                        title + "\nldfA" + files + "\nUdfA" + files + "\nN" + title + "\n";
  const bool sent = Put("\x02" + std::to_string(control.size()) + " cfA" + files + "\n") && Acknowledged() &&
                    Put(control + std::string(1, '\0')) && Acknowledged() &&
                    Put("\x03" + std::to_string(data_.size()) + " dfA" + files + "\n") && Acknowledged() &&
                    Put(data_ + std::string(1, '\0')) && Acknowledged();
  Abandon();
  return sent ? 0 : kWsaConnReset;
}

LprDocument LprDocumentOf(const char16_t* printerName, DWORD jobId, const BYTE* docInfo) {
  LprDocument doc;
  doc.jobId = jobId;
  if (const auto* info = reinterpret_cast<const DOC_INFO_1W*>(docInfo); info && info->pDocName)
    doc.title = ToAnsi(info->pDocName);
  HANDLE printer = nullptr;
  if (printerName && OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, nullptr)) {
    DWORD needed = 0;
    GetJobW(printer, jobId, 1, nullptr, 0, &needed);
    std::string buffer(needed, '\0');
    if (needed && GetJobW(printer, jobId, 1, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed)) {
      const auto* job = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
      if (job->pUserName) doc.user = ToAnsi(job->pUserName);
      if (doc.title.empty() && job->pDocument) doc.title = ToAnsi(job->pDocument);
    }
    ClosePrinter(printer);
  }
  return doc;
}

}  // namespace qvplat
