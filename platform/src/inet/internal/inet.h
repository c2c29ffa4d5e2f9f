// The objects behind WinINet's handles and the transfer that streams one
// libcurl request on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "internal/curl_calls.h"
#include "internal/kobject.h"
#include "win/wininet.h"

namespace qvplat::inet {

struct Timeouts {
  DWORD connect = 60000;
  DWORD send = 30000;
  DWORD receive = 30000;
};

class Transfer;

class InetObject : public KernelObject {
 public:
  Timeouts timeouts;
  // A time-out changed by InternetSetOptionW: a running transfer takes it.
  virtual void TimeoutsChanged() {}
  // Closing a session or connection ends the transfers under it (a request
  // still waiting for its answer fails as cancelled), also one that another
  // thread starts on it after the close.
  void Track(const std::shared_ptr<Transfer>& transfer);
  void OnHandleClosed() override;

 private:
  std::mutex runningLock_;
  std::vector<std::weak_ptr<Transfer>> running_;
  bool closed_ = false;
};

class Session : public InetObject {
 public:
  std::string agent;
  std::string proxy;  // empty: direct
};

class Connection : public InetObject {
 public:
  std::shared_ptr<Session> session;
  DWORD service = INTERNET_SERVICE_HTTP;
  std::string host;
  INTERNET_PORT port = 0;
  std::string user, password;
  // FTP: the current folder, an absolute path ("/" and below).
  std::string folder = "/";
  std::mutex lock;
};

std::string Narrow(LPCWSTR text);
long Millis(DWORD ms);
// The certificate and proxy settings every request takes.
void CommonOptions(CURL* c, const Session& session, const Timeouts& t);
DWORD ErrorOf(CURLcode code, const char* detail);
// The FTP reply a failure left, for InternetGetLastResponseInfoW of the
// calling thread.
void SetLastResponse(const std::string& reply);
std::string Lower(std::string s);

// The object behind a handle, of the kind asked for; with the last error set
// when it is none or another kind.
template <class T>
std::shared_ptr<T> Resolve(HINTERNET h) {
  auto object = std::dynamic_pointer_cast<T>(ResolveHandle(h));
  if (!object) SetLastError(ResolveHandle(h) ? ERROR_INTERNET_INCORRECT_HANDLE_TYPE : ERROR_INVALID_HANDLE);
  return object;
}

// One request streamed: libcurl runs it on the transfer's own thread and
// hands the body over through a bounded buffer; the thread holds the request
// (the server waits) while the buffer is full.
// The head of an answer.
struct Head {
  long status = 0;
  std::string version, statusText;
  std::vector<std::pair<std::string, std::string>> headers;
};

class Transfer {
 public:
  enum class Kind { kHttp, kFtp };
  // The most a transfer keeps of a body the reader has not taken yet (and
  // one piece of libcurl's on top, at most 16 KiB).
  static constexpr size_t kBuffered = 256 * 1024;

  Transfer(Kind kind, Timeouts timeouts);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Takes the handle, with everything but its callbacks set.
  void Start(CURL* easy);
  // Until the answer's head is in (HTTP: the final headers; FTP: the server
  // began sending) or the transfer ended; false with the error when it ended
  // in a failure before its head.
  bool WaitHead(DWORD* error, Head* head = nullptr);
  // Until some bytes came or the end: true with 0 bytes at a good end.
  bool Read(void* into, DWORD want, DWORD* got, DWORD* error);
  bool Available(DWORD* bytes, DWORD* error);
  // Everything to the end (listings); false with the error.
  bool ReadAll(std::string* into, size_t most, DWORD* error);
  // Until the transfer ended: libcurl's result, and the error it gave.
  CURLcode WaitEnd(DWORD* error);
  // FTP, once ended: the folder the server logged on in (empty when it
  // did not say).
  std::string EntryPath();
  void Abort();
  void SetTimeouts(const Timeouts& timeouts);

  bool followsRedirects = false;  // set before Start
  // FTP: the server's last reply line.
  std::string LastReply();

 private:
  static size_t OnBody(char* data, size_t size, size_t count, void* user);
  static size_t OnHeader(char* data, size_t size, size_t count, void* user);
  static int OnConnected(void* user, char* primaryIp, char* localIp, int primaryPort, int localPort);
  void Run();
  void Finish(CURLcode rc, const char* detail);
  // HTTP: the head's lengths are numbers the body can be held to.
  bool LengthsValid() const;

  const Kind kind_;
  Timeouts timeouts_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::string buffer_;
  size_t readAt_ = 0;
  bool headDone_ = false, finished_ = false, held_ = false;
  bool pendingStatus_ = false;  // a status line came; its headers follow
  long status = 0;
  std::string version, statusText;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string lastReply;
  DWORD error_ = 0;
  CURLcode result_ = CURLE_OK;
  std::atomic<bool> abort_{false}, timedOut_{false}, refused_{false};
  std::chrono::steady_clock::time_point lastActivity_;
  bool activity_ = false, connected_ = false;
  char detail_[CURL_ERROR_SIZE] = {};
};

}  // namespace qvplat::inet
