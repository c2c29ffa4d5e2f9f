// The installer's USB link against a device that takes a few bytes per
// write, and the printer class driver's name in another case.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "UsbPrinters.h"
#include "installer_machine.h"
#include "qvplat/devices.h"
#include "qvplat/text.h"
#include "qvplat/usbdevice.h"

namespace {

using namespace qvinst;

// A USB printer device (qvplat/usbdevice.h) on an abstract socket that takes
// at most three bytes per write and answers no query.
class GreedyDevice {
 public:
  GreedyDevice() {
    static std::mt19937 random{std::random_device{}()};
    name_ = "qv-inst-greedy-" + std::to_string(getpid()) + "-" + std::to_string(random());
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name_.data(), name_.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
    ok_ = ::bind(listen_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(listen_, 4) == 0;
    if (ok_) server_ = std::thread([this] { Serve(); });
  }
  ~GreedyDevice() {
    stopping_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    if (server_.joinable()) server_.join();
  }
  bool ok() const { return ok_; }
  std::u16string Device() const { return u"@" + qvplat::FromUtf8(name_); }
  std::string Written() {
    std::lock_guard guard(lock_);
    return written_;
  }

 private:
  static bool ReadExact(int fd, void* data, size_t n) {
    auto* p = static_cast<char*>(data);
    while (n) {
      const ssize_t got = ::read(fd, p, n);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  static bool SendAll(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n) {
      const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      p += sent;
      n -= static_cast<size_t>(sent);
    }
    return true;
  }
  void Serve() {
    while (!stopping_) {
      const int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      for (;;) {
        uint8_t head[5];
        if (!ReadExact(fd, head, 5)) break;
        const uint32_t length = head[1] | (head[2] << 8) | (head[3] << 16) | (static_cast<uint32_t>(head[4]) << 24);
        std::string payload(length, '\0');
        if (length && !ReadExact(fd, payload.data(), length)) break;
        std::string answer;
        if (head[0] == qvplat::usbdev::kWrite) {
          const uint32_t taken = std::min<uint32_t>(length, 3);
          {
            std::lock_guard guard(lock_);
            written_.append(payload, 0, taken);
          }
          answer.assign(reinterpret_cast<const char*>(&taken), 4);
        } else if (head[0] == qvplat::usbdev::kDeviceId) {
          answer = "MFG:Quorvel;MDL:Printer P7410;";
        }
        const uint32_t size = static_cast<uint32_t>(answer.size());
        const uint8_t reply[5] = {0, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                  static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
        if (!SendAll(fd, reply, 5) || (size && !SendAll(fd, answer.data(), size))) break;
      }
      ::close(fd);
    }
  }

  std::string name_;
  int listen_ = -1;
  bool ok_ = false;
  std::atomic<bool> stopping_{false};
  std::thread server_;
  std::mutex lock_;
  std::string written_;
};

class UsbLinkTest : public qvinst_test::InstallerMachine {};

TEST_F(UsbLinkTest, AShortWriteIsCompletedAndAPrinterThatDoesNotAnswerIsNone) {
  GreedyDevice device;
  ASSERT_TRUE(device.ok());
  // The class driver's name as the system may spell it.
  qvplat::UsbPrinterDevice printer{u"USB\\VID_2A7B&PID_7410\\QV7410S0009", 1, device.Device(), u"USB001",
                                   u"Printer P7410", u"USBPRINT"};
  std::u16string path;
  ASSERT_TRUE(qvplat::AddUsbPrinter(printer, &path));
  CUSBConnect link;
  ASSERT_EQ(link.Enumerate(), 1);
  std::u16string location;
  ASSERT_EQ(link.GetFirstDevice(&location), 1) << "usbprint in another case is the class driver";
  EXPECT_EQ(location, u"USB001");

  ASSERT_EQ(link.SendOnly(path, kPjlCancelWirelessMode), 1);
  EXPECT_NE(device.Written().find("@PJL IWA3CWIMODECANCEL\r\n"), std::string::npos) << "every byte, three at a time";

  EXPECT_EQ(link.SendAndReceive(path, kPjlInfoId, 100, 30), 0) << "no reply of the printer's";
  std::u16string line;
  EXPECT_EQ(link.GetFirstReplyLine(&line), 0);
  LoadSettings();
  CUsbPrinterFinder finder(&app_->m_UsbPrinters);
  EXPECT_EQ(finder.Search(), 0) << "a device that does not say who it is is not the model";
}

}  // namespace
