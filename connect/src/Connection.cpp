#include "qvconnect/Connection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "win/devio.h"
#include "win/setupapi.h"
#include "win/ws2tcpip.h"

namespace qvconnect {

namespace {

constexpr int kChunk = 4096;
constexpr DWORD kUsbDeviceIdBytes = 260;

// True when the socket has something to read (or its end) within `ms`.
bool Readable(SOCKET s, DWORD ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval wait{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  return select(0, &readable, nullptr, nullptr, &wait) > 0;
}

std::string& RawPort() {
  static std::string port = "9100";
  return port;
}

// connect() with a time-out: a printer that is switched off must not hold
// the exchange for the system's minutes-long TCP time-out.
bool ConnectWithin(SOCKET s, const sockaddr* address, int length, DWORD ms) {
  u_long on = 1;
  if (ioctlsocket(s, FIONBIO, &on) != 0) return false;
  if (connect(s, address, length) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK && WSAGetLastError() != WSAEINPROGRESS) return false;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval wait{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    if (select(0, nullptr, &writable, &failed, &wait) <= 0 || FD_ISSET(s, &failed)) return false;
    int error = 0, size = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0 || error != 0) return false;
  }
  u_long off = 0;
  return ioctlsocket(s, FIONBIO, &off) == 0;
}

// The device information set of the present USB printer interfaces,
// destroyed with its owner.
class UsbInterfaces {
 public:
  UsbInterfaces()
      : set_(SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                  DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {}
  ~UsbInterfaces() {
    if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
  }
  UsbInterfaces(const UsbInterfaces&) = delete;
  UsbInterfaces& operator=(const UsbInterfaces&) = delete;
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

// The interface's "Port Number"; false without one. Its key is closed again.
bool UsbPortNumber(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* item, DWORD* number) {
  HKEY key = SetupDiOpenDeviceInterfaceRegKey(set, item, 0, KEY_READ);
  if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) || !key) return false;
  DWORD size = sizeof *number, type = 0;
  const bool read = RegQueryValueExW(key, u"Port Number", nullptr, &type, reinterpret_cast<BYTE*>(number), &size) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD && size == sizeof *number;
  RegCloseKey(key);
  return read;
}

// A text property of the device (its service, its location), empty when it
// has none.
std::u16string DeviceText(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property) {
  DWORD needed = 0;
  SetupDiGetDeviceRegistryPropertyW(set, device, property, nullptr, nullptr, 0, &needed);
  if (needed < 2 || needed > 1024) return {};
  std::u16string text(needed / 2, u'\0');
  if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, nullptr, reinterpret_cast<BYTE*>(text.data()), needed,
                                         nullptr))
    return {};
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

bool PastDeadline(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::steady_clock::now() >= deadline;
}

}  // namespace

ReplyJudge EchoReplyJudge(const std::u16string& echo) {
  return [echo](std::string* bytes) {
    PjlJob job;
    job.SetCommands(echo);
    std::u16string text;
    if (!AnsiToWide(bytes->data(), static_cast<int>(bytes->size()), &text)) return false;
    job.SetReceived(text);
    if (job.IsCompleteReply()) return true;
    // Another query's reply, whole or already longer than the echo, can no
    // longer become this one: the next reply is judged alone.
    if (!job.IsEchoReply() && (text.find(kPjlFormFeed) != std::u16string::npos || text.size() >= echo.size()))
      bytes->clear();
    return false;
  };
}

ReplyJudge ReplyMapJudge(const PjlReplyMap& map) {
  return [map](std::string* bytes) {
    std::u16string text;
    if (!AnsiToWide(bytes->data(), static_cast<int>(bytes->size()), &text)) return false;
    PjlJob job;
    job.SetReceived(std::move(text));
    PjlReplyMap probe = map;
    return job.ParseReplyMap(probe);
  };
}

std::vector<UsbPrinterInterface> EnumUsbPrinters(UsbService service) {
  std::vector<UsbPrinterInterface> found;
  UsbInterfaces set;
  if (set.get() == INVALID_HANDLE_VALUE) return found;
  SP_DEVICE_INTERFACE_DATA item{};
  item.cbSize = sizeof item;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set.get(), nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &item); ++i) {
    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailW(set.get(), &item, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || needed > 4096) continue;
    std::vector<BYTE> buffer(needed);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailW(set.get(), &item, detail, needed, nullptr, &device)) continue;
    if (service == UsbService::kPrinterClass && !EqualsNoCase(DeviceText(set.get(), &device, SPDRP_SERVICE), u"usbprint"))
      continue;
    UsbPrinterInterface one;
    one.devicePath = detail->DevicePath;
    DWORD number = 0;
    if (!UsbPortNumber(set.get(), &item, &number)) continue;
    one.portNumber = number;
    char formed[16];
    std::snprintf(formed, sizeof formed, "USB%03u", static_cast<unsigned>(one.portNumber));
    one.portName = FromAnsi(formed);
    one.location = DeviceText(set.get(), &device, SPDRP_LOCATION_INFORMATION);
    found.push_back(std::move(one));
  }
  return found;
}

std::u16string UsbPrinterPort::FindDevicePath(const std::u16string& portName, UsbService service) {
  for (const UsbPrinterInterface& one : EnumUsbPrinters(service))
    if (EqualsNoCase(one.portName, portName)) return one.devicePath;
  return {};
}

std::vector<std::pair<std::u16string, std::u16string>> UsbPrinterPort::EnumerateModels() {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  for (const UsbPrinterInterface& one : EnumUsbPrinters()) {
    UsbPrinterPort printer;
    std::u16string id;
    if (printer.Open(one.portName) && printer.QueryDeviceId(&id))
      out.push_back({DeviceIdField(id, u"MDL:", false), one.portName});
  }
  return out;
}

bool UsbPrinterPort::Open(const std::u16string& portName) {
  Close();
  portName_ = portName;
  const std::u16string path = FindDevicePath(portName, service_);
  return !path.empty() && OpenPath(path);
}

bool UsbPrinterPort::OpenPath(const std::u16string& devicePath) {
  Close();
  if (devicePath.empty()) return false;
  device_ = CreateFileW(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
  return device_ != INVALID_HANDLE_VALUE;
}

void UsbPrinterPort::Close() {
  if (device_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(device_);
  device_ = INVALID_HANDLE_VALUE;
}

bool UsbPrinterPort::WriteAll(const char* data, size_t length) {
  if (device_ == INVALID_HANDLE_VALUE || length == 0) return false;
  // Writes of at most 4096 bytes, each going on after what the last took;
  // one that takes nothing ends the send.
  while (length > 0) {
    DWORD written = 0;
    if (!WriteFile(device_, data, static_cast<DWORD>(std::min<size_t>(length, kChunk)), &written, nullptr) ||
        written == 0)
      return false;
    data += written;
    length -= written;
  }
  return true;
}

bool UsbPrinterPort::SendCommand(const std::u16string& text) {
  std::string bytes;
  return WideToAnsi(pjl_.Frame(text), &bytes) && WriteAll(bytes.data(), bytes.size());
}

bool UsbPrinterPort::WriteRaw(const void* bytes, size_t length) {
  return WriteAll(static_cast<const char*>(bytes), length);
}

bool UsbPrinterPort::ReadBytes(std::string* received, const ReadTiming& timing, const ReplyJudge& judge) {
  if (device_ == INVALID_HANDLE_VALUE) return false;
  char buffer[kChunk];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxReplyMs);
  for (int empty = 0;;) {
    DWORD n = 0;
    const ULONGLONG began = GetTickCount64();
    if (!ReadFile(device_, buffer, kChunk, &n, nullptr)) return false;
    if (n > 0) {
      received->append(buffer, n);
      if (received->size() >= kMaxReplyBytes || PastDeadline(deadline)) break;
      if (judge) {
        if (judge(received)) break;
        continue;
      }
      // After a whole block the device's own read wait is the pause for
      // the next one; within a block the printer is given its moment.
      if (received->back() != '\f') Sleep(timing.usbSettleMs);
      continue;
    }
    // Silent after a whole block: the reply is complete as far as the
    // printer is concerned (a page asks for more when its set is not).
    if (!judge && !received->empty() && received->back() == '\f') break;
    if (++empty >= timing.usbEmptyReads || PastDeadline(deadline)) break;
    const ULONGLONG spent = GetTickCount64() - began;
    if (spent < timing.usbEmptyReadMs) Sleep(static_cast<DWORD>(timing.usbEmptyReadMs - spent));
  }
  return true;
}

bool UsbPrinterPort::ReadReply(const ReadTiming& timing) {
  pjl_.ClearText();
  // Raw bytes are gathered and converted once, so that a double-byte
  // character split between two reads stays whole; every block of a read
  // is kept (a read may carry the echo of two requests).
  std::string received;
  const bool ok = ReadBytes(&received, timing);
  pjl_.AppendChunk(received.data(), received.size());
  return ok;
}

bool UsbPrinterPort::QueryDeviceId(std::u16string* id) {
  if (device_ == INVALID_HANDLE_VALUE) return false;
  char buffer[kUsbDeviceIdBytes];
  DWORD n = 0;
  if (!DeviceIoControl(device_, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, 0, buffer, sizeof buffer, &n, nullptr))
    return false;
  *id = FromAnsi(std::string_view(buffer, std::min<DWORD>(n, sizeof buffer)));
  return true;
}

void NetworkPrinterPort::SetRawPort(const char* service) { RawPort() = service ? service : "9100"; }

bool NetworkPrinterPort::IsOpen() const { return socket_ != 0; }

bool NetworkPrinterPort::Connect(const std::u16string& host, const ReadTiming& timing) {
  host_ = host;
  if (socket_) return true;
  std::string name;
  if (!WideToAnsi(host, &name)) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name.c_str(), RawPort().c_str(), &hints, &list) != 0 || !list) return false;
  SOCKET s = INVALID_SOCKET;
  for (addrinfo* a = list; a && s == INVALID_SOCKET; a = a->ai_next) {
    s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    if (!ConnectWithin(s, a->ai_addr, static_cast<int>(a->ai_addrlen), timing.connectTimeoutMs)) {
      closesocket(s);
      s = INVALID_SOCKET;
    }
  }
  freeaddrinfo(list);
  if (s == INVALID_SOCKET) return false;
  DWORD timeout = timing.receiveTimeoutMs;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  // A printer that stops reading fails the send instead of holding it.
  DWORD sendTimeout = 30000;
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout), sizeof sendTimeout);
  socket_ = s;
  return true;
}

void NetworkPrinterPort::Close() {
  if (!socket_) return;
  shutdown(static_cast<SOCKET>(socket_), SD_BOTH);
  closesocket(static_cast<SOCKET>(socket_));
  socket_ = 0;
}

bool NetworkPrinterPort::SendAll(const char* data, size_t length) {
  if (!socket_) return false;
  // A send may take part of the bytes; the rest follows until all are gone
  // or the connection fails.
  while (length > 0) {
    int n = send(static_cast<SOCKET>(socket_), data, static_cast<int>(std::min<size_t>(length, 1u << 30)), 0);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool NetworkPrinterPort::SendCommand(const std::u16string& text) {
  std::string bytes;
  return WideToAnsi(pjl_.Frame(text), &bytes) && SendAll(bytes.data(), bytes.size());
}

bool NetworkPrinterPort::SendRaw(const void* bytes, size_t length) {
  return SendAll(static_cast<const char*>(bytes), length);
}

bool NetworkPrinterPort::ReceiveBytes(std::string* received, const ReadTiming& timing, const ReplyJudge& judge) {
  if (!socket_) return false;
  char buffer[kChunk];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxReplyMs);
  lastError_ = 0;
  bool gotAny = false;
  for (int silent = 0;;) {
    // Without a judge, after a whole block the next one either follows
    // within the block gap or the reply is complete as far as the printer
    // is concerned (a page asks for more when its set is not); only within
    // a block does the read wait for the receive time-out.
    if (!judge && !received->empty() && received->back() == '\f' &&
        !Readable(static_cast<SOCKET>(socket_), timing.blockGapMs))
      break;
    int n = recv(static_cast<SOCKET>(socket_), buffer, kChunk, 0);
    if (n > 0) {
      gotAny = true;
      silent = 0;
      received->append(buffer, static_cast<size_t>(n));
      if (received->size() >= kMaxReplyBytes || PastDeadline(deadline)) break;
      if (judge && judge(received)) break;
      continue;
    }
    lastError_ = n == 0 ? 0 : WSAGetLastError();
    if (n < 0 && lastError_ == WSAETIMEDOUT && ++silent < timing.silentWaits && !PastDeadline(deadline)) continue;
    if (n < 0 && !gotAny) return false;
    break;
  }
  return true;
}

bool NetworkPrinterPort::ReadReply(bool clear, const ReadTiming& timing) {
  std::string received;
  if (!ReceiveBytes(&received, timing)) return false;
  return pjl_.SetReplyText(FromAnsi(received), clear);
}

bool DeviceConnection::Open(const std::u16string& address, int32_t kind) {
  Close();
  kind_ = kind;
  open_ = kind == kUsb ? usb_.Open(address) : kind == kNetwork && net_.Connect(address, Timing());
  return open_;
}

bool DeviceConnection::Reopen() {
  Close();
  open_ = kind_ == kUsb ? usb_.Reopen() : kind_ == kNetwork && net_.Reconnect(Timing());
  return open_;
}

void DeviceConnection::SetTarget(const std::u16string& address, int32_t kind) {
  if (kind != 0) kind_ = kind;
  if (kind_ == kUsb) usb_.SetPortName(address);
  if (kind_ == kNetwork) net_.SetHost(address);
}

bool DeviceConnection::SendCommand(const std::u16string& text) {
  return open_ && (kind_ == kUsb ? usb_.SendCommand(text) : net_.SendCommand(text));
}
bool DeviceConnection::SendRaw(const void* bytes, size_t length) {
  return open_ && (kind_ == kUsb ? usb_.WriteRaw(bytes, length) : net_.SendRaw(bytes, length));
}
bool DeviceConnection::ReadReply(bool clear) {
  if (!open_) return false;
  if (kind_ != kUsb) return net_.ReadReply(clear, Timing());
  // The USB read only gathers the text; ParseReply adds its entries.
  if (clear) usb_.Pjl().ClearReplies();
  return usb_.ReadReply(Timing());
}
bool DeviceConnection::ParseReply() { return open_ && (kind_ != kUsb || usb_.ParseReply()); }
const PjlReplies* DeviceConnection::Replies() { return open_ ? &Pjl().Replies() : nullptr; }
int DeviceConnection::LastSocketError() const { return open_ && kind_ == kNetwork ? net_.LastSocketError() : 0; }
void DeviceConnection::ClearReplies() {
  if (open_) Pjl().ClearReplies();
}

bool DeviceConnection::ReadDeviceId(std::u16string* id) {
  if (kind_ == kUsb) return open_ && usb_.QueryDeviceId(id);
  return kind_ == kNetwork && ReadNetworkDeviceId(net_.Host(), id);
}

bool DeviceConnection::ReadStatusField(std::u16string* hex) {
  std::u16string id;
  if (!ReadDeviceId(&id)) return false;
  *hex = DeviceIdField(id, u"STS:", true);
  return true;
}

bool DeviceConnection::ReadModelField(std::u16string* model) {
  std::u16string id;
  if (!ReadDeviceId(&id)) return false;
  *model = DeviceIdField(id, u"MDL:", false);
  return true;
}

void DeviceConnection::Close() {
  if (open_ && kind_ == kNetwork) net_.Close();
  if (open_ && kind_ == kUsb) usb_.Close();
  open_ = false;
}

}  // namespace qvconnect
