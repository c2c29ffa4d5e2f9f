// The host's side of a USB exchange that runs out of time while the device
// holds the request: the device's answer, asked for, says what it took, so a
// write it took is reported written and is never sent a second time.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qvplat/usbdevice.h"
#include "qvplat/usbhost.h"

namespace {

bool ReadExact(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// How the device behaves once the host has given up on a write.
enum class Device { kTakesItAtTheLastMoment, kGivesItBack, kNeverAnswers };

TEST(UsbHost, AWriteThatRunsOutOfTimeReportsWhatTheDeviceTook) {
  struct Case {
    Device device;
    bool exchanged;
    uint32_t taken;
  };
  for (const Case& c : {Case{Device::kTakesItAtTheLastMoment, true, 6}, Case{Device::kGivesItBack, true, 0},
                        Case{Device::kNeverAnswers, false, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.device));
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::thread device([&] {
      uint8_t head[5];
      char payload[6];
      if (!ReadExact(fds[1], head, 5) || !ReadExact(fds[1], payload, sizeof payload)) return;
      // Holds the request until the host gives up on it.
      pollfd gone{fds[1], POLLRDHUP, 5000};
      ::poll(&gone, 1, 5000);
      if (c.device == Device::kNeverAnswers) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        return;
      }
      uint32_t taken = c.device == Device::kTakesItAtTheLastMoment ? sizeof payload : 0;
      uint8_t reply[9] = {0, 4, 0, 0, 0};
      std::memcpy(reply + 5, &taken, 4);
      ::send(fds[1], reply, sizeof reply, MSG_NOSIGNAL);
    });
    uint8_t status = 0xFF;
    std::vector<uint8_t> reply;
    bool gaveUp = false;
    bool exchanged = usbhost::Exchange(fds[0], qvplat::usbdev::kWrite, "abcdef", 6, 100, &status, &reply, &gaveUp);
    device.join();
    EXPECT_EQ(exchanged, c.exchanged);
    if (c.exchanged) {
      EXPECT_TRUE(gaveUp);
      ASSERT_EQ(reply.size(), 4u);
      uint32_t taken = 0;
      std::memcpy(&taken, reply.data(), 4);
      EXPECT_EQ(taken, c.taken);
    }
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

}  // namespace
