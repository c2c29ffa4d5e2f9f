// The host side of the simulated USB device (qvplat/usbhost.h), shared by
// the USB port monitor and the kernel's device files.
#include "qvplat/usbhost.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "qvplat/usbdevice.h"

namespace usbhost {
namespace {


using UsbClock = std::chrono::steady_clock;

int UsbRemaining(UsbClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - UsbClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool UsbSendAll(int fd, const uint8_t* data, size_t size, UsbClock::time_point deadline) {
  while (size > 0) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, UsbRemaining(deadline)) != 1) return false;
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Receives into data[*got, size); what came before a time-out is kept in
// *got, so that the rest can be waited for again.
bool UsbReceiveAll(int fd, uint8_t* data, size_t size, size_t* got, UsbClock::time_point deadline) {
  while (*got < size) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, UsbRemaining(deadline)) != 1) return false;
    ssize_t n = ::recv(fd, data + *got, size - *got, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    *got += static_cast<size_t>(n);
  }
  return true;
}

// How long a device that holds a request is given to say whether it took
// it, once the host has given up waiting.
constexpr auto kUsbGiveBackGrace = std::chrono::seconds(3);

}  // namespace

int Open(const std::string& device) {
  if (device.empty()) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socklen_t length = 0;
  if (device[0] == '@') {
    std::string name = device.substr(1);
    if (name.empty() || name.size() + 1 > sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // abstract: a leading zero byte
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  } else {
    if (device.size() + 1 > sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path, device.data(), device.size());
    length = static_cast<socklen_t>(sizeof(address));
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Close(int fd) {
  if (fd >= 0) ::close(fd);
}

bool Exchange(int fd, uint8_t op, const void* payload, uint32_t size, uint32_t timeoutMs, uint8_t* status,
              std::vector<uint8_t>* reply, bool* gaveUp) {
  if (gaveUp) *gaveUp = false;
  if (fd < 0 || size > qvplat::usbdev::kMaxPayload) return false;
  auto deadline = UsbClock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t head[5] = {op, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16),
                     static_cast<uint8_t>(size >> 24)};
  if (!UsbSendAll(fd, head, sizeof head, deadline)) return false;
  if (size && !UsbSendAll(fd, static_cast<const uint8_t*>(payload), size, deadline)) return false;
  // Once the request is out, the device decides whether it took it: a host
  // that simply left could not tell a write the device had taken from one it
  // had not, and would send the bytes again. So at the time-out the host
  // shuts its sending side, which asks for the request back, and waits a
  // little for the device's answer, which says what it took.
  bool askedBack = false;
  auto receive = [&](uint8_t* data, size_t length) {
    size_t got = 0;
    if (UsbReceiveAll(fd, data, length, &got, deadline)) return true;
    if (askedBack || ::shutdown(fd, SHUT_WR) != 0) return false;
    askedBack = true;
    deadline = UsbClock::now() + kUsbGiveBackGrace;
    return UsbReceiveAll(fd, data, length, &got, deadline);
  };
  uint8_t answer[5];
  if (!receive(answer, sizeof answer)) return false;
  uint32_t length = answer[1] | (answer[2] << 8) | (answer[3] << 16) | (static_cast<uint32_t>(answer[4]) << 24);
  if (length > qvplat::usbdev::kMaxPayload) return false;
  reply->resize(length);
  if (length && !receive(reply->data(), length)) return false;
  *status = answer[0];
  if (gaveUp) *gaveUp = askedBack;
  return true;
}

bool SendAll(int fd, const void* data, size_t size, uint32_t timeoutMs) {
  return fd >= 0 && UsbSendAll(fd, static_cast<const uint8_t*>(data), size, UsbClock::now() + std::chrono::milliseconds(timeoutMs));
}

bool ReceiveAll(int fd, void* data, size_t size, uint32_t timeoutMs) {
  size_t got = 0;
  return fd >= 0 &&
         UsbReceiveAll(fd, static_cast<uint8_t*>(data), size, &got, UsbClock::now() + std::chrono::milliseconds(timeoutMs));
}

}  // namespace usbhost
