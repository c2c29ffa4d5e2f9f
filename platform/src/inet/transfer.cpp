// A libcurl request streamed on a thread of its own (internal/inet.h).
#include <algorithm>
#include <cstring>

#include "internal/inet.h"

namespace qvplat::inet {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Called before Transfer::Start, so a close that comes at any later moment finds the transfer in
// the list.
void InetObject::Track(const std::shared_ptr<Transfer>& transfer) {
  std::unique_lock guard(runningLock_);
  if (closed_) {
    // Abort takes the transfer's own lock; letting go of runningLock_ first keeps the two from
    // nesting.
    guard.unlock();
    transfer->Abort();
    return;
  }
  // Transfers that are gone leave expired entries; clearing them here keeps the list from growing
  // with each request of a long session.
  running_.erase(std::remove_if(running_.begin(), running_.end(), [](auto& w) { return w.expired(); }),
                 running_.end());
  running_.push_back(transfer);
}

void InetObject::OnHandleClosed() {
  std::vector<std::weak_ptr<Transfer>> running;
  {
    std::lock_guard guard(runningLock_);
    // Set under the same lock that Track takes, so a transfer is either in the list swapped out
    // here or aborted by Track itself.
    closed_ = true;
    running.swap(running_);
  }
  // The entries are weak, so a transfer whose request dropped it is skipped; the lock holds the
  // others alive during Abort.
  for (auto& w : running)
    if (auto t = w.lock()) t->Abort();
}

Transfer::Transfer(Kind kind, Timeouts timeouts) : kind_(kind), timeouts_(timeouts) {}

// The order matters: the thread must be joined before the handles it drives are freed, and the
// easy handle must leave the multi handle before either is cleaned up.
Transfer::~Transfer() {
  Abort();
  if (thread_.joinable()) thread_.join();
  if (multi_) {
    if (easy_) Curl().curl_multi_remove_handle(multi_, easy_);
    Curl().curl_multi_cleanup(multi_);
  }
  if (easy_) Curl().curl_easy_cleanup(easy_);
}

void Transfer::Start(CURL* easy) {
  easy_ = easy;
  Curl().curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, OnBody);
  Curl().curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  Curl().curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, OnHeader);
  Curl().curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  // libcurl writes its message into detail_ while the transfer runs; Finish hands it to ErrorOf.
  Curl().curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, detail_);
  Curl().curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, OnConnected);
  Curl().curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
  Curl().curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  // Created before the thread, because Run uses it at once and Abort and Read wake the poll
  // through it.
  multi_ = Curl().curl_multi_init();
  lastActivity_ = Clock::now();
  thread_ = std::thread([this] { Run(); });
}

// Run reads timeouts_ anew on each turn, so a changed receive time-out counts for a transfer
// already under way. The connect time-out was given to libcurl before Start and stays.
void Transfer::SetTimeouts(const Timeouts& timeouts) {
  std::lock_guard guard(lock_);
  timeouts_ = timeouts;
}

// Only asks for the end and does not wait for it. The flag is set before the wake-up, so Run sees
// it on its next turn; readers blocked in Read or Available are woken at once.
void Transfer::Abort() {
  abort_.store(true);
  std::lock_guard guard(lock_);
  if (multi_) Curl().curl_multi_wakeup(multi_);
  changed_.notify_all();
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::lock_guard guard(t->lock_);
  // A count other than the one offered makes libcurl fail the transfer; Finish then reports the
  // abort, not a write error.
  if (t->abort_.load()) return 0;  // ends the transfer
  t->activity_ = true;
  t->lastActivity_ = Clock::now();
  // The body begins: whatever head came is the head.
  t->headDone_ = true;
  // Only unread bytes count: with 300000 in the buffer and 100000 of them read, 200000 is below
  // 262144 and the piece is still taken.
  if (t->buffer_.size() - t->readAt_ >= kBuffered) {
    t->held_ = true;  // the reader unholds it once it took some
    t->changed_.notify_all();
    // libcurl keeps the refused piece and offers it again after the unpause, so nothing may be
    // appended before this return.
    return CURL_WRITEFUNC_PAUSE;
  }
  // Bytes already read are cut off only once they pass 256 KiB, so the rest is not moved down for
  // every small read.
  if (t->readAt_ > kBuffered) {
    t->buffer_.erase(0, t->readAt_);
    t->readAt_ = 0;
  }
  t->buffer_.append(data, n);
  t->changed_.notify_all();
  return n;
}

int Transfer::OnConnected(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  std::lock_guard guard(t->lock_);
  // Connecting had its own time-out; the answer's silence counts from here.
  t->connected_ = true;
  t->lastActivity_ = Clock::now();
  return CURL_PREREQFUNC_OK;
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // The data has no terminating zero, hence the copy by length; its line end is then stripped, so
  // a blank line becomes an empty string.
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::lock_guard guard(t->lock_);
  t->activity_ = true;
  t->lastActivity_ = Clock::now();
  if (t->kind_ == Kind::kFtp) {
    // The server's replies: 125 or 150 open the data transfer.
    if (!line.empty()) t->lastReply = line;
    // The final reply of an FTP transfer comes later and goes to lastReply too, which therefore
    // holds the newest non-empty line.
    if (line.rfind("150", 0) == 0 || line.rfind("125", 0) == 0) {
      t->headDone_ = true;
      t->changed_.notify_all();
    }
    return n;
  }
  if (line.rfind("HTTP/", 0) == 0) {
    // Each status line starts a new answer, so fields of an interim answer or of a followed
    // redirect do not mix with the final ones.
    t->headers.clear();
    size_t space = line.find(' ');
    t->version = line.substr(0, space);
    // "HTTP/1.1 404 Not Found" gives version "HTTP/1.1", status 404 and text "Not Found"; "HTTP/2
    // 200" has no second space and leaves the text empty.
    t->status = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
    size_t second = space == std::string::npos ? std::string::npos : line.find(' ', space + 1);
    t->statusText = second == std::string::npos ? std::string() : line.substr(second + 1);
    t->pendingStatus_ = true;
  } else if (line.empty()) {
    // A blank line with no status line before it ends no head.
    if (!t->pendingStatus_) return n;
    t->pendingStatus_ = false;
    // An interim answer, or a redirect libcurl goes on to follow, is not the head.
    bool follows = false;
    // A 302 with a Location waits for the next status line; a 304 without one is itself the final
    // head.
    if (t->followsRedirects && t->status >= 300 && t->status < 400)
      for (auto& [name, value] : t->headers) follows = follows || Lower(name) == "location";
    if (t->status >= 200 && !follows) {
      if (!t->LengthsValid()) {
        // No body is read against a length that is none.
        t->refused_.store(true);
        // The short count ends the transfer, and refused_ makes Finish report
        // ERROR_HTTP_INVALID_SERVER_RESPONSE.
        return 0;
      }
      t->headDone_ = true;
      t->changed_.notify_all();
    }
  } else if (size_t colon = line.find(':'); colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    // Names keep the server's spelling, so every lookup compares them through Lower.
    t->headers.emplace_back(line.substr(0, colon), value);
  }
  return n;
}

// The transfer thread's loop. It alone drives the multi handle; other threads only call
// curl_multi_wakeup, which libcurl allows from any thread. Every way out of the loop passes
// through Finish, on which the waiting calls rely.
void Transfer::Run() {
  Curl().curl_multi_add_handle(multi_, easy_);
  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    if (abort_.load()) break;
    bool unhold = false;
    {
      std::lock_guard guard(lock_);
      // Resuming waits until less than 128 KiB is unread, so a reader taking small pieces does not
      // pause and resume the request each time.
      if (held_ && buffer_.size() - readAt_ < kBuffered / 2) {
        held_ = false;
        unhold = true;
        // The time the reader held the request back is not the server's silence.
        lastActivity_ = Clock::now();
      }
    }
    // Must run without lock_: libcurl may deliver the kept piece from inside this call, and OnBody
    // takes the same lock.
    if (unhold) Curl().curl_easy_pause(easy_, CURLPAUSE_CONT);
    int running = 0;
    CURLMcode mc = Curl().curl_multi_perform(multi_, &running);
    if (mc != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    int left = 0;
    while (CURLMsg* msg = Curl().curl_multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done || !running) break;
    {
      // The receive time-out: the answer's silence once connected, while
      // the reader holds nothing back (connecting is libcurl's time-out).
      std::lock_guard guard(lock_);
      const long limit = Millis(timeouts_.receive);
      // A limit of 0 switches the check off. With 30000 the transfer ends after 30 seconds without
      // a header or body piece, noticed at the next turn.
      if (connected_ && !held_ && limit && Clock::now() - lastActivity_ > std::chrono::milliseconds(limit)) {
        timedOut_.store(true);
        break;
      }
    }
    // Waits for network activity for at most 100 ms, so the time-out above is looked at regularly;
    // a wake-up from Abort or Read cuts the wait short.
    Curl().curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
  }
  // A result libcurl already gave wins over an abort that came too late to matter.
  Finish(done ? result : (timedOut_.load() ? CURLE_OPERATION_TIMEDOUT : CURLE_ABORTED_BY_CALLBACK), detail_);
}

// Called by OnHeader with lock_ held, so it takes no lock itself. An answer without the field is
// valid.
bool Transfer::LengthsValid() const {
  // 1*DIGIT, blanks around it; several fields must agree.
  std::string first;
  for (auto& [name, value] : headers) {
    if (Lower(name) != "content-length") continue;
    size_t b = value.find_first_not_of(" \t"), e = value.find_last_not_of(" \t");
    if (b == std::string::npos) return false;
    std::string digits = value.substr(b, e - b + 1);
    // Eighteen digits always fit a signed 64-bit number. The digit test turns away "+5" and "5,
    // 5".
    if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    // Compared without leading zeros, so "42" and "0042" agree.
    if (!first.empty() && first != digits) return false;
    first = digits;
  }
  return true;
}

void Transfer::Finish(CURLcode rc, const char* detail) {
  std::lock_guard guard(lock_);
  finished_ = true;
  result_ = rc;
  if (rc != CURLE_OK) {
    // Our own reasons come before libcurl's code, because a callback that stops the transfer shows
    // up there only as a write error.
    if (refused_.load()) error_ = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    else if (timedOut_.load()) error_ = ERROR_INTERNET_TIMEOUT;
    else if (abort_.load()) error_ = ERROR_INTERNET_OPERATION_CANCELLED;
    else error_ = ErrorOf(rc, detail);
  } else {
    headDone_ = true;  // an answer without a body, an empty file
  }
  changed_.notify_all();
}

std::string Transfer::LastReply() {
  std::lock_guard guard(lock_);
  return lastReply;
}

bool Transfer::WaitHead(DWORD* error, Head* head) {
  std::unique_lock guard(lock_);
  // No test for an abort is needed: Run answers it by calling Finish, which sets finished_.
  changed_.wait(guard, [&] { return headDone_ || finished_; });
  // Filled before the outcome is known, so the caller's head may be changed on failure too.
  if (head) {
    head->status = status;
    head->version = version;
    head->statusText = statusText;
    head->headers = headers;
  }
  // A failure after the head came is left for Read to report.
  if (headDone_) return true;
  *error = error_ ? error_ : ERROR_INTERNET_INTERNAL_ERROR;
  return false;
}

bool Transfer::Read(void* into, DWORD want, DWORD* got, DWORD* error) {
  std::unique_lock guard(lock_);
  *got = 0;
  // Asking for nothing returns at once, so it says nothing about the end of the body.
  if (!want) return true;
  changed_.wait(guard, [&] { return buffer_.size() > readAt_ || finished_ || abort_.load(); });
  const size_t have = buffer_.size() - readAt_;
  // Buffered bytes are handed out before any error: with 10 left and 4 wanted, reads give 4, 4 and
  // 2, and only then the failure or the end.
  if (have) {
    const size_t n = std::min<size_t>(want, have);
    std::memcpy(into, buffer_.data() + readAt_, n);
    readAt_ += n;
    *got = static_cast<DWORD>(n);
    // Lets Run check now whether enough was taken to resume.
    if (held_ && multi_) Curl().curl_multi_wakeup(multi_);
    return true;
  }
  if (error_ || !finished_) {
    // Woken by an abort before the transfer's own end: no end of the body.
    *error = error_ ? error_ : ERROR_INTERNET_OPERATION_CANCELLED;
    return false;
  }
  return true;  // the end
}

// Takes nothing from the buffer; success with 0 bytes means the good end.
bool Transfer::Available(DWORD* bytes, DWORD* error) {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return buffer_.size() > readAt_ || finished_ || abort_.load(); });
  const size_t have = buffer_.size() - readAt_;
  if (!have && (error_ || !finished_)) {
    *error = error_ ? error_ : ERROR_INTERNET_OPERATION_CANCELLED;
    return false;
  }
  *bytes = static_cast<DWORD>(std::min<size_t>(have, 0xFFFFFFFFu));
  return true;
}

// Does not empty the buffer. A body too large for it must be read or aborted first, since a held
// transfer does not end by itself.
CURLcode Transfer::WaitEnd(DWORD* error) {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return finished_; });
  *error = error_;
  return result_;
}

std::string Transfer::EntryPath() {
  {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return finished_; });
  }
  // The transfer's thread has let the handle go.
  if (thread_.joinable()) thread_.join();
  char* entry = nullptr;
  if (Curl().curl_easy_getinfo(easy_, CURLINFO_FTP_ENTRY_PATH, &entry) != CURLE_OK || !entry) return {};
  // The text belongs to the easy handle; the return copies it.
  return entry;
}

bool Transfer::ReadAll(std::string* into, size_t most, DWORD* error) {
  char chunk[16384];
  for (;;) {
    DWORD n = 0;
    if (!Read(chunk, sizeof chunk, &n, error)) return false;
    if (!n) return true;
    // Counts what the string held before the call. With most 20000, a first chunk of 16384 fits
    // and a second full one fails, leaving the first in *into.
    if (into->size() + n > most) {
      *error = ERROR_INTERNET_INTERNAL_ERROR;
      return false;
    }
    into->append(chunk, n);
  }
}

}  // namespace qvplat::inet
