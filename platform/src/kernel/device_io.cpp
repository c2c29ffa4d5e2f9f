// Device files: CreateFileW on a device interface's path ("\\?\USB#...#{class}")
// opens the device behind it, and ReadFile, WriteFile and DeviceIoControl
// talk to it. The devices are the machine's simulated ones: the device
// node's "Device Parameters\Device" names the Unix socket its printer
// listens on (qvplat/usbdevice.h), so a program reaches a USB printer the
// way it would through the USB printer class driver.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device_registry.h"
#include "internal/files_io.h"
#include "qvplat/machine.h"
#include "qvplat/usbdevice.h"
#include "qvplat/usbhost.h"
#include "registry/regkey.h"
#include "win/devio.h"
#include "win/sync.h"

namespace qvplat {

namespace {

// How long the device may take to answer a request before it counts as
// gone, how long a read waits for the printer to send something (the class
// driver's read completes empty after it), and how long a write may wait
// while the printer's buffer is full.
constexpr DWORD kDeviceAnswerMs = 3000;
constexpr DWORD kDeviceReadWaitMs = 100;
constexpr DWORD kDeviceWriteTimeoutMs = 10000;

class DeviceFile : public IoObject {
 public:
  virtual BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) = 0;
  DWORD FileType() const override { return FILE_TYPE_UNKNOWN; }
};

BOOL DeviceFail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

class UsbPrinterFile final : public DeviceFile {
 public:
  UsbPrinterFile(std::string device, int fd, bool canRead, bool canWrite)
      : device_(std::move(device)), fd_(fd), canRead_(canRead), canWrite_(canWrite) {}
  ~UsbPrinterFile() override { usbhost::Close(fd_); }

  BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override {
    if (!canRead_) return DeviceFail(ERROR_ACCESS_DENIED);
    std::lock_guard guard(lock_);
    uint32_t ask[2] = {size, kDeviceReadWaitMs};
    std::vector<uint8_t> reply;
    bool late = false;
    if (!Ask(usbdev::kRead, ask, sizeof ask, kDeviceReadWaitMs + kDeviceAnswerMs, &reply, &late)) return FALSE;
    if (late && reply.empty()) return DeviceFail(ERROR_SEM_TIMEOUT);
    const DWORD n = static_cast<DWORD>(std::min<size_t>(reply.size(), size));
    if (n) std::memcpy(buffer, reply.data(), n);
    return Completed(n, done, overlapped);
  }

  BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override {
    if (!canWrite_) return DeviceFail(ERROR_ACCESS_DENIED);
    std::lock_guard guard(lock_);
    if (size == 0) return Completed(0, done, overlapped);
    size = std::min<DWORD>(size, usbdev::kMaxPayload);
    // A printer whose buffer is full takes nothing; the write waits for
    // room as the class driver's does, up to its time-out.
    for (DWORD waited = 0;;) {
      std::vector<uint8_t> reply;
      bool late = false;
      if (!Ask(usbdev::kWrite, buffer, size, kDeviceWriteTimeoutMs, &reply, &late)) return FALSE;
      uint32_t taken = 0;
      if (reply.size() >= 4) std::memcpy(&taken, reply.data(), 4);
      taken = std::min<uint32_t>(taken, size);
      if (taken > 0) return Completed(taken, done, overlapped);
      if (late || waited >= kDeviceWriteTimeoutMs) return DeviceFail(ERROR_SEM_TIMEOUT);
      Sleep(50);
      waited += 50;
    }
  }

  BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    std::lock_guard guard(lock_);
    if (code == IOCTL_PAR_QUERY_DEVICE_ID) {
      std::vector<uint8_t> id;
      if (!Ask(usbdev::kDeviceId, nullptr, 0, kDeviceAnswerMs, &id)) return FALSE;
      if (!out || outSize < id.size()) return DeviceFail(ERROR_INSUFFICIENT_BUFFER);
      if (!id.empty()) std::memcpy(out, id.data(), id.size());
      *returned = static_cast<DWORD>(id.size());
      return TRUE;
    }
    if (code == IOCTL_PAR_SET_INFORMATION) {
      if (!in || inSize < 1) return DeviceFail(ERROR_INVALID_PARAMETER);
      if (static_cast<const BYTE*>(in)[0] != PARALLEL_INIT) return TRUE;
      std::vector<uint8_t> reply;
      return Ask(usbdev::kSoftReset, nullptr, 0, kDeviceAnswerMs, &reply) ? TRUE : FALSE;
    }
    return DeviceFail(ERROR_INVALID_FUNCTION);
  }

 private:
  static BOOL Completed(DWORD n, DWORD* done, OVERLAPPED* overlapped) {
    *done = n;
    if (overlapped) {
      overlapped->Internal = 0;
      overlapped->InternalHigh = n;
    }
    return TRUE;
  }

  // One request; a device that does not answer in time is dropped and
  // connected again at the next request (the printer may have restarted).
  // *late: the device answered only once asked to give the request back.
  bool Ask(usbdev::Op op, const void* payload, uint32_t size, DWORD timeoutMs, std::vector<uint8_t>* reply,
           bool* late = nullptr) {
    if (late) *late = false;
    if (fd_ < 0) fd_ = usbhost::Open(device_);
    if (fd_ < 0) return DeviceFail(ERROR_DEVICE_NOT_CONNECTED);
    uint8_t status = 0;
    bool gaveUp = false;
    if (!usbhost::Exchange(fd_, op, payload, size, timeoutMs, &status, reply, &gaveUp)) {
      Drop();
      return DeviceFail(ERROR_SEM_TIMEOUT);
    }
    if (gaveUp) {
      Drop();
      if (!late) return DeviceFail(ERROR_SEM_TIMEOUT);
      *late = true;
    }
    if (status != 0) return DeviceFail(ERROR_GEN_FAILURE);
    return true;
  }

  void Drop() {
    usbhost::Close(fd_);
    fd_ = -1;
  }

  std::mutex lock_;
  const std::string device_;
  int fd_;
  const bool canRead_, canWrite_;
};

// The device behind an interface's path: its node must be present and name
// its simulated device.
HANDLE OpenDeviceInterface(std::u16string_view path, DWORD access, DWORD, DWORD disposition, DWORD) {
  if (disposition != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::u16string interfaceKey = devreg::InterfaceKey(path);
  regkey::Key entry = interfaceKey.empty() ? regkey::Key() : regkey::Key::Open(HKEY_LOCAL_MACHINE, interfaceKey);
  const std::u16string instance = entry ? entry.StringOr(u"DeviceInstance") : std::u16string();
  if (!devreg::DevicePresent(instance)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  regkey::Key parameters =
      regkey::Key::Open(HKEY_LOCAL_MACHINE, regkey::Join(devreg::DeviceKey(instance), devreg::kParametersKey));
  const std::string device = ToUtf8(parameters ? parameters.StringOr(u"Device") : std::u16string());
  const int fd = device.empty() ? -1 : usbhost::Open(device);
  if (fd < 0) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return INVALID_HANDLE_VALUE;
  }
  const bool all = (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) != 0;
  auto file = std::make_shared<UsbPrinterFile>(device, fd, all || (access & (GENERIC_READ | FILE_READ_DATA)),
                                               all || (access & (GENERIC_WRITE | FILE_WRITE_DATA)));
  SetLastError(ERROR_SUCCESS);
  return RegisterHandle(file);
}

[[maybe_unused]] const bool g_deviceInterfacesRegistered = [] {
  RegisterDeviceOpener(u"\\\\?\\", OpenDeviceInterface);
  return true;
}();

}  // namespace

}  // namespace qvplat

extern "C" {

BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                            LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                            LPOVERLAPPED lpOverlapped) {
  if (lpBytesReturned) *lpBytesReturned = 0;
  auto object = qvplat::ResolveHandle(hDevice);
  if (!object) return qvplat::DeviceFail(ERROR_INVALID_HANDLE);
  auto device = std::dynamic_pointer_cast<qvplat::DeviceFile>(object);
  if (!device) return qvplat::DeviceFail(ERROR_INVALID_FUNCTION);
  if (lpOverlapped) return qvplat::DeviceFail(ERROR_INVALID_PARAMETER);
  if (!lpBytesReturned) return qvplat::DeviceFail(ERROR_INVALID_PARAMETER);
  return device->Control(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize, lpBytesReturned);
}

}  // extern "C"
