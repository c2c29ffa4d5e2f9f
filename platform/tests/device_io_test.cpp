// A USB printer as programs reach it: found through SetupAPI's USB printer
// interfaces (its service and the port number in the interface's key),
// opened with CreateFileW on its device path, written, read and asked for
// its device ID with DeviceIoControl; a small device on a Unix socket plays
// the printer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/devices.h"
#include "qvplat/machine.h"
#include "qvplat/usbdevice.h"
#include "win/devio.h"
#include "win/setupapi.h"

namespace {

namespace usbdev = qvplat::usbdev;

// A printer on the other end of the device: it takes what is written
// (refusing the first `refuseWrites` writes as if its buffer were full),
// sends back what the test queues, and answers its device ID.
class TestUsbPrinter {
 public:
  TestUsbPrinter() {
    static std::atomic<int> counter{0};
    name_ = "qv-devio-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name_.data(), name_.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
    listening_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(listener_, 4) == 0;
    accepter_ = std::thread([this] { Accept(); });
  }
  ~TestUsbPrinter() {
    ::shutdown(listener_, SHUT_RDWR);
    accepter_.join();
    ::close(listener_);
    DropConnections();
    for (std::thread& t : servers_) t.join();
  }
  std::u16string Device() const { return qvplat::FromUtf8("@" + name_); }
  bool Listening() const { return listening_; }

  void Queue(const std::string& answer) {
    std::lock_guard guard(lock_);
    toSend_ += answer;
  }
  std::string Received() {
    std::lock_guard guard(lock_);
    return received_;
  }
  int Resets() {
    std::lock_guard guard(lock_);
    return resets_;
  }
  // As a printer that restarts: its open connections break.
  void DropConnections() {
    std::lock_guard guard(lock_);
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }

  std::string id = "MFG:Quorvel;MDL:Printer P7410;CMD:PJL,PCLXL;";
  int refuseWrites = 0;
  uint32_t mostTaken = 1u << 20;

 private:
  void Accept() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard guard(lock_);
      connections_.push_back(fd);
      servers_.emplace_back([this, fd] { Serve(fd); });
    }
  }
  static bool ReadAll(int fd, void* data, size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
      ssize_t n = ::recv(fd, p, size, 0);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  void Serve(int fd) {
    for (;;) {
      uint8_t head[5];
      if (!ReadAll(fd, head, 5)) break;
      uint32_t length = head[1] | (head[2] << 8) | (head[3] << 16) | (static_cast<uint32_t>(head[4]) << 24);
      std::string payload(length, '\0');
      if (length && !ReadAll(fd, payload.data(), length)) break;
      std::string answer;
      {
        std::lock_guard guard(lock_);
        if (head[0] == usbdev::kWrite) {
          uint32_t taken = refuseWrites > 0 ? 0 : std::min<uint32_t>(length, mostTaken);
          if (refuseWrites > 0) --refuseWrites;
          received_ += payload.substr(0, taken);
          answer.assign(reinterpret_cast<const char*>(&taken), 4);
        } else if (head[0] == usbdev::kRead) {
          uint32_t most = 0;
          std::memcpy(&most, payload.data(), 4);
          answer = toSend_.substr(0, most);
          toSend_.erase(0, answer.size());
        } else if (head[0] == usbdev::kDeviceId) {
          answer = id;
        } else if (head[0] == usbdev::kSoftReset) {
          ++resets_;
        }
      }
      uint8_t reply[5] = {0, static_cast<uint8_t>(answer.size()), static_cast<uint8_t>(answer.size() >> 8), 0, 0};
      if (::send(fd, reply, 5, MSG_NOSIGNAL) != 5 ||
          (!answer.empty() && ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0))
        break;
    }
    ::close(fd);
    std::lock_guard guard(lock_);
    std::erase(connections_, fd);
  }

  std::string name_;
  int listener_ = -1;
  bool listening_ = false;
  std::thread accepter_;
  std::mutex lock_;
  std::vector<int> connections_;
  std::vector<std::thread> servers_;
  std::string received_, toSend_;
  int resets_ = 0;
};

class UsbDeviceIo : public qvtest::FreshMachine {
 protected:
  // The device path of the present USB printer interface that serves
  // `port` and whose service is "usbprint", as a program finds it.
  static std::u16string FindPrinter(DWORD port) {
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return {};
    std::u16string found;
    SP_DEVICE_INTERFACE_DATA item{};
    item.cbSize = sizeof item;
    for (DWORD i = 0; found.empty() && SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &item);
         ++i) {
      DWORD needed = 0;
      SetupDiGetDeviceInterfaceDetailW(set, &item, nullptr, 0, &needed, nullptr);
      std::vector<BYTE> buffer(needed);
      auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
      detail->cbSize = sizeof *detail;
      SP_DEVINFO_DATA device{};
      device.cbSize = sizeof device;
      if (!SetupDiGetDeviceInterfaceDetailW(set, &item, detail, needed, nullptr, &device)) continue;
      WCHAR service[32] = {};
      if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_SERVICE, nullptr, reinterpret_cast<BYTE*>(service),
                                             sizeof service, nullptr) ||
          std::u16string(service) != u"usbprint")
        continue;
      HKEY key = SetupDiOpenDeviceInterfaceRegKey(set, &item, 0, KEY_READ);
      if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) continue;
      DWORD number = 0, size = sizeof number;
      bool match = RegQueryValueExW(key, u"Port Number", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size) ==
                       ERROR_SUCCESS &&
                   number == port;
      RegCloseKey(key);
      if (match) found = detail->DevicePath;
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
  }

  static HANDLE Open(const std::u16string& path) {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  }
};

TEST_F(UsbDeviceIo, AProgramFindsThePrinterOfItsPortAndTalksToIt) {
  TestUsbPrinter printer;
  ASSERT_TRUE(printer.Listening());
  // Another driver's device on the same port number, and the printer of
  // another port, are passed over.
  ASSERT_TRUE(qvplat::AddUsbPrinter({u"USB\\VID_0001&PID_0001\\OTHER", 1, printer.Device(), u"", u"", u"otherdrv"}));
  ASSERT_TRUE(qvplat::AddUsbPrinter({u"USB\\VID_2A7B&PID_7410\\SECOND", 2, printer.Device(), u"", u"", u"usbprint"}));
  std::u16string added;
  ASSERT_TRUE(qvplat::AddUsbPrinter(
      {u"USB\\VID_2A7B&PID_7410\\QV7410S0001", 1, printer.Device(), u"USB001", u"P7410", u"usbprint"}, &added));
  const std::u16string path = FindPrinter(1);
  ASSERT_EQ(path, added);
  EXPECT_EQ(path, u"\\\\?\\USB#VID_2A7B&PID_7410#QV7410S0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");

  HANDLE device = Open(path);
  ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(device, "@PJL INFO ID\r\n", 14, &done, nullptr));
  EXPECT_EQ(done, 14u);
  EXPECT_EQ(printer.Received(), "@PJL INFO ID\r\n");

  // A read gives what the printer sent back, in pieces of the size asked
  // for, then nothing once it is silent.
  printer.Queue("@PJL INFO ID\r\n\"P7410\"\r\n\f");
  char buffer[64] = {};
  ASSERT_TRUE(ReadFile(device, buffer, 12, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "@PJL INFO ID");
  ASSERT_TRUE(ReadFile(device, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "\r\n\"P7410\"\r\n\f");
  ASSERT_TRUE(ReadFile(device, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(done, 0u);

  // The device ID, without length bytes; a buffer too small for it gets
  // nothing.
  char id[260] = {};
  ASSERT_TRUE(DeviceIoControl(device, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, 0, id, sizeof id, &done, nullptr));
  EXPECT_EQ(std::string(id, done), printer.id);
  EXPECT_FALSE(DeviceIoControl(device, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, 0, id, 8, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(done, 0u);
  BYTE init = PARALLEL_INIT;
  EXPECT_TRUE(DeviceIoControl(device, IOCTL_PAR_SET_INFORMATION, &init, 1, nullptr, 0, &done, nullptr));
  EXPECT_EQ(printer.Resets(), 1);
  EXPECT_FALSE(DeviceIoControl(device, 0x220034, nullptr, 0, id, sizeof id, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_TRUE(CloseHandle(device));
}

TEST_F(UsbDeviceIo, WritesWaitForRoomAndAPrinterThatRestartedIsReachedAgain) {
  TestUsbPrinter printer;
  ASSERT_TRUE(printer.Listening());
  std::u16string path;
  ASSERT_TRUE(qvplat::AddUsbPrinter({u"USB\\VID_2A7B&PID_7410\\S1", 1, printer.Device(), u"", u"", u"usbprint"}, &path));
  HANDLE device = Open(path);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // A full buffer first takes nothing, then part of the bytes: the write
  // waits for room and says how much went.
  printer.refuseWrites = 2;
  printer.mostTaken = 4;
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(device, "abcdefgh", 8, &done, nullptr));
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(printer.Received(), "abcd");

  printer.DropConnections();
  printer.mostTaken = 1u << 20;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The request that meets the broken connection fails; the next opens
  // the device again.
  if (!WriteFile(device, "efgh", 4, &done, nullptr)) {
    ASSERT_TRUE(WriteFile(device, "efgh", 4, &done, nullptr));
  }
  EXPECT_EQ(printer.Received(), "abcdefgh");

  // Read-only handles do not write.
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(reader);
  CloseHandle(device);
}

TEST_F(UsbDeviceIo, PathsOfNoPresentDeviceAndOtherHandlesAreRefused) {
  std::u16string path;
  {
    TestUsbPrinter gone;
    ASSERT_TRUE(qvplat::AddUsbPrinter({u"USB\\VID_2A7B&PID_7410\\S2", 1, gone.Device(), u"", u"", u"usbprint"}, &path));
  }
  // Its printer no longer listens.
  EXPECT_EQ(Open(path), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  // Unplugged: the node is gone.
  ASSERT_TRUE(qvplat::RemoveDevice(u"USB\\VID_2A7B&PID_7410\\S2"));
  EXPECT_EQ(Open(path), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Open(u"\\\\?\\USB#nothing"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // "\\?\" before a file's path still opens the file, which is no device.
  const std::u16string file = u"\\\\?\\C:\\devio.txt";
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  char out[8];
  DWORD done = 7;
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, 0, out, sizeof out, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_EQ(done, 0u);
  CloseHandle(h);
  EXPECT_FALSE(DeviceIoControl(h, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, 0, out, sizeof out, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
