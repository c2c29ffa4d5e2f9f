#include "net/wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace qvplat::net {

namespace {

void Put(std::vector<uint8_t>* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t Get(const uint8_t* at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(at[i]) << (8 * i);
  return v;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, uint8_t* data, size_t size, std::chrono::steady_clock::time_point deadline, bool limited) {
  while (size) {
    if (limited) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
    }
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Writer& Writer::U32(uint32_t v) {
  Put(&data_, v, 4);
  return *this;
}
Writer& Writer::U64(uint64_t v) {
  Put(&data_, v, 8);
  return *this;
}
Writer& Writer::Text(std::u16string_view s) {
  Put(&data_, s.size(), 4);
  for (char16_t c : s) Put(&data_, c, 2);
  return *this;
}
Writer& Writer::OptText(const char16_t* s) {
  U32(s ? 1 : 0);
  if (s) Text(s);
  return *this;
}
Writer& Writer::Bytes(const void* data, size_t size) {
  Put(&data_, size, 4);
  const auto* p = static_cast<const uint8_t*>(data);
  if (size) data_.insert(data_.end(), p, p + size);
  return *this;
}

bool Reader::Take(size_t n, const uint8_t** at) {
  if (!ok_ || n > data_.size() - pos_) {
    ok_ = false;
    return false;
  }
  *at = data_.data() + pos_;
  pos_ += n;
  return true;
}
uint32_t Reader::U32() {
  const uint8_t* at;
  return Take(4, &at) ? static_cast<uint32_t>(Get(at, 4)) : 0;
}
uint64_t Reader::U64() {
  const uint8_t* at;
  return Take(8, &at) ? Get(at, 8) : 0;
}
std::u16string Reader::Text() {
  const uint32_t n = U32();
  const uint8_t* at;
  if (n > kMostFrameBytes / 2 || !Take(static_cast<size_t>(n) * 2, &at)) return {};
  std::u16string s(n, u'\0');
  for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(Get(at + 2 * i, 2));
  return s;
}
std::optional<std::u16string> Reader::OptText() {
  if (!U32()) return std::nullopt;
  return Text();
}
std::vector<uint8_t> Reader::Bytes() {
  const uint32_t n = U32();
  const uint8_t* at;
  if (!Take(n, &at)) return {};
  return std::vector<uint8_t>(at, at + n);
}

bool SendFrame(int fd, const std::vector<uint8_t>& body) {
  if (body.size() > kMostFrameBytes) return false;
  uint8_t head[4];
  for (int i = 0; i < 4; ++i) head[i] = static_cast<uint8_t>(body.size() >> (8 * i));
  return WriteAll(fd, head, 4) && WriteAll(fd, body.data(), body.size());
}

bool ReceiveFrame(int fd, std::vector<uint8_t>* body, DWORD limitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  uint8_t head[4];
  if (!ReadAll(fd, head, 4, deadline, limitMs != 0)) return false;
  const uint32_t size = static_cast<uint32_t>(Get(head, 4));
  if (size > kMostFrameBytes) return false;
  body->assign(size, 0);
  return ReadAll(fd, body->data(), size, deadline, limitMs != 0);
}

std::vector<uint8_t> RequestBody(Op op, const Writer& fields) {
  std::vector<uint8_t> body;
  body.push_back(static_cast<uint8_t>(static_cast<uint16_t>(op)));
  body.push_back(static_cast<uint8_t>(static_cast<uint16_t>(op) >> 8));
  body.insert(body.end(), fields.Data().begin(), fields.Data().end());
  return body;
}

std::vector<uint8_t> AnswerBody(DWORD status, const Writer& fields) {
  std::vector<uint8_t> body;
  Put(&body, status, 4);
  body.insert(body.end(), fields.Data().begin(), fields.Data().end());
  return body;
}

}  // namespace qvplat::net
