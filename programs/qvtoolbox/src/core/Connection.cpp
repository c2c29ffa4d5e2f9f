#include "core/Connection.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "core/DeviceStatus.h"
#include "core/Pace.h"
#include "core/PanelPassword.h"
#include "core/ToolSnmp.h"
#include "win/devio.h"
#include "win/setupapi.h"
#include "win/ws2tcpip.h"

namespace qvtb {

namespace {

// The printer keeps the connection open after its answer: a read ends when
// it has been silent this long within a block (paced, but never below a
// quarter second, so that a slow answer is not taken for its end), or for
// the block gap after a whole block.
DWORD ReceiveTimeoutMs() { return std::max<DWORD>(250, Paced(3000)); }
constexpr DWORD kConnectTimeoutMs = 5000;
// How long the printer may pause between the blocks of one answer.
DWORD BlockGapMs() { return std::max<DWORD>(50, Paced(1000)); }

// True when the socket has something to read (or its end) within `ms`.
bool Readable(SOCKET s, DWORD ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval wait{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  return select(0, &readable, nullptr, nullptr, &wait) > 0;
}
constexpr int kChunk = 4096;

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

// The USB read loop: after data the printer is given a moment for more;
// a reply ends after this many empty reads in all.
constexpr DWORD kUsbSettleMs = 300;
constexpr int kUsbEmptyReads = 6;
constexpr DWORD kUsbDeviceIdBytes = 260;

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

// The interface's "Port Number" (0 without it); its key is closed again.
DWORD UsbPortNumber(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* item) {
  HKEY key = SetupDiOpenDeviceInterfaceRegKey(set, item, 0, KEY_READ);
  if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) || !key) return 0;
  DWORD number = 0, size = sizeof number, type = 0;
  if (RegQueryValueExW(key, u"Port Number", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof number)
    number = 0;
  RegCloseKey(key);
  return number;
}

std::u16string UsbService(HDEVINFO set, SP_DEVINFO_DATA* device) {
  DWORD needed = 0;
  SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_SERVICE, nullptr, nullptr, 0, &needed);
  if (needed < 2 || needed > 1024) return {};
  std::u16string text(needed / 2, u'\0');
  if (!SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_SERVICE, nullptr, reinterpret_cast<BYTE*>(text.data()),
                                         needed, nullptr))
    return {};
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

}  // namespace

namespace {

// Each present USB printer interface of the "usbprint" service, with its
// port name ("USB001") and device path, until `each` returns false.
template <typename Each>
void ForEachUsbPrinter(Each each) {
  UsbInterfaces set;
  if (set.get() == INVALID_HANDLE_VALUE) return;
  SP_DEVICE_INTERFACE_DATA item{};
  item.cbSize = sizeof item;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set.get(), nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &item); ++i) {
    char formed[16];
    std::snprintf(formed, sizeof formed, "USB%03u", static_cast<unsigned>(UsbPortNumber(set.get(), &item)));
    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailW(set.get(), &item, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || needed > 4096) continue;
    std::vector<BYTE> buffer(needed);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailW(set.get(), &item, detail, needed, nullptr, &device)) continue;
    if (!EqualsNoCase(UsbService(set.get(), &device), u"usbprint")) continue;
    if (!each(FromAnsi(formed), std::u16string(detail->DevicePath))) return;
  }
}

}  // namespace

std::u16string UsbPrinterPort::FindDevicePath(const std::u16string& portName) {
  std::u16string found;
  ForEachUsbPrinter([&](const std::u16string& port, const std::u16string& path) {
    if (!EqualsNoCase(port, portName)) return true;
    found = path;
    return false;
  });
  return found;
}

std::vector<std::pair<std::u16string, std::u16string>> UsbPrinterPort::EnumerateModels() {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  ForEachUsbPrinter([&](const std::u16string& port, const std::u16string&) {
    UsbPrinterPort printer;
    std::u16string id;
    if (printer.Open(port) && printer.QueryDeviceId(&id)) out.push_back({DeviceIdField(id, u"MDL:", false), port});
    return true;
  });
  return out;
}

bool UsbPrinterPort::Open(const std::u16string& portName) {
  Close();
  portName_ = portName;
  const std::u16string path = FindDevicePath(portName);
  if (path.empty()) return false;
  device_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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
  std::string bytes = ToAnsi(pjl_.Frame(text));
  return WriteAll(bytes.data(), bytes.size());
}

bool UsbPrinterPort::WriteRaw(const void* bytes, size_t length) {
  return WriteAll(static_cast<const char*>(bytes), length);
}

bool UsbPrinterPort::ReadReply() {
  pjl_.ClearText();
  if (device_ == INVALID_HANDLE_VALUE) return false;
  // Raw bytes are gathered and converted once, so that a double-byte
  // character split between two reads stays whole; every block of a read
  // is kept (a read may carry the echo of two requests).
  std::string received;
  char buffer[kChunk];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxReplyMs);
  bool ok = true;
  for (int empty = 0;;) {
    DWORD n = 0;
    if (!ReadFile(device_, buffer, kChunk, &n, nullptr)) {
      ok = false;
      break;
    }
    if (n > 0) {
      received.append(buffer, n);
      if (received.size() >= kMaxReplyBytes || std::chrono::steady_clock::now() >= deadline) break;
      // After a whole block the device's own read wait is the pause for
      // the next one; within a block the printer is given its moment.
      if (received.back() != '\f') PacedSleep(kUsbSettleMs);
    } else if (!received.empty() && received.back() == '\f') {
      // Silent after a whole block: the reply is complete as far as the
      // printer is concerned (a page asks for more when its set is not).
      break;
    } else if (++empty >= kUsbEmptyReads || std::chrono::steady_clock::now() >= deadline) {
      break;
    }
  }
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

bool NetworkPrinterPort::Connect(const std::u16string& host) {
  host_ = host;
  if (socket_) return true;
  std::string name = ToAnsi(host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (name.empty() || getaddrinfo(name.c_str(), RawPort().c_str(), &hints, &list) != 0 || !list) return false;
  SOCKET s = socket(list->ai_family, list->ai_socktype, list->ai_protocol);
  bool ok = s != INVALID_SOCKET &&
            ConnectWithin(s, list->ai_addr, static_cast<int>(list->ai_addrlen), kConnectTimeoutMs);
  freeaddrinfo(list);
  if (!ok) {
    if (s != INVALID_SOCKET) closesocket(s);
    return false;
  }
  DWORD timeout = ReceiveTimeoutMs();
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
  std::string bytes = ToAnsi(pjl_.Frame(text));
  return !bytes.empty() && SendAll(bytes.data(), bytes.size());
}

bool NetworkPrinterPort::SendRaw(const void* bytes, size_t length) {
  return SendAll(static_cast<const char*>(bytes), length);
}

bool NetworkPrinterPort::ReadReply(bool clear) {
  if (!socket_) return false;
  std::string received;
  char buffer[kChunk];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxReplyMs);
  lastError_ = 0;
  for (;;) {
    // After a whole block the next one either follows within the block gap
    // or the reply is complete as far as the printer is concerned (a page
    // asks for more when its set is not); only within a block does the read
    // wait for the receive time-out.
    if (!received.empty() && received.back() == '\f' && !Readable(static_cast<SOCKET>(socket_), BlockGapMs())) break;
    int n = recv(static_cast<SOCKET>(socket_), buffer, kChunk, 0);
    if (n > 0) {
      received.append(buffer, static_cast<size_t>(n));
      if (received.size() >= kMaxReplyBytes || std::chrono::steady_clock::now() >= deadline) break;
      continue;
    }
    lastError_ = n == 0 ? 0 : WSAGetLastError();
    if (n < 0 && received.empty()) return false;
    break;
  }
  return pjl_.SetReplyText(FromAnsi(received), clear);
}

bool NetworkPrinterPort::ReadDeviceIdBySnmp(std::u16string* id) {
  std::string host = ToAnsi(host_).substr(0, 255);
  SnmpGetRequest* request = SnmpGetRequest::Create(host);
  if (!request) return false;
  std::string text;
  bool ok = request->GetText(kDeviceIdOid, &text);
  delete request;
  if (ok) *id = FromAnsi(text);
  return ok;
}

bool DeviceConnection::Open(const std::u16string& address, int32_t kind) {
  Close();
  kind_ = kind;
  open_ = kind == kUsb ? usb_.Open(address) : kind == kNetwork && net_.Connect(address);
  return open_;
}

bool DeviceConnection::Reopen() {
  Close();
  open_ = kind_ == kUsb ? usb_.Reopen() : kind_ == kNetwork && net_.Reconnect();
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
  if (kind_ != kUsb) return net_.ReadReply(clear);
  // The USB read only gathers the text; ParseReply adds its entries.
  if (clear) usb_.Pjl().ClearReplies();
  return usb_.ReadReply();
}
bool DeviceConnection::ParseReply() { return open_ && (kind_ != kUsb || usb_.ParseReply()); }
const PjlReplies* DeviceConnection::Replies() { return open_ ? &Pjl().Replies() : nullptr; }
int DeviceConnection::LastSocketError() const { return open_ && kind_ == kNetwork ? net_.LastSocketError() : 0; }
void DeviceConnection::ClearReplies() {
  if (open_) Pjl().ClearReplies();
}

bool DeviceConnection::ReadDeviceId(std::u16string* id) {
  if (kind_ == kUsb) return open_ && usb_.QueryDeviceId(id);
  return kind_ == kNetwork && net_.ReadDeviceIdBySnmp(id);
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

void TargetPrinter::SetPanelPassword(const std::u16string& encoded) {
  std::lock_guard guard(lock_);
  qvtb::Wipe(panelPassword_);
  panelPassword_ = encoded;
}

std::u16string TargetPrinter::PanelPassword() const {
  std::lock_guard guard(lock_);
  return panelPassword_;
}

void TargetPrinter::Wipe() {
  std::lock_guard guard(lock_);
  qvtb::Wipe(panelPassword_);
}

void TargetPrinter::SetAddress(const std::u16string& text, int32_t kind) {
  std::lock_guard guard(lock_);
  address_ = text;
  kind_ = kind;
}

std::u16string TargetPrinter::AddressCopy() const {
  std::lock_guard guard(lock_);
  return address_;
}

int32_t TargetPrinter::Kind() const {
  std::lock_guard guard(lock_);
  return kind_;
}

}  // namespace qvtb
