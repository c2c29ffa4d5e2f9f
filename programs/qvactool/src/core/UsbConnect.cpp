#include "UsbConnect.h"

#include <algorithm>

#include "PjlJob.h"
#include "win/devio.h"
#include "win/setupapi.h"

namespace qvactool {

namespace {

DWORD PortNumberOf(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* item) {
  HKEY key = SetupDiOpenDeviceInterfaceRegKey(set, item, 0, KEY_READ);
  if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) || !key) return 0;
  DWORD number = 0, size = sizeof number, type = 0;
  if (RegQueryValueExW(key, u"Port Number", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof number)
    number = 0;
  RegCloseKey(key);
  return number;
}

// Opens the device for one exchange; closed with the object.
class Device {
 public:
  explicit Device(const std::u16string& path)
      : m_handle(path.empty() ? INVALID_HANDLE_VALUE
                              : CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~Device() {
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  bool Open() const { return m_handle != INVALID_HANDLE_VALUE; }
  // A short write goes on with what is left; a write that takes nothing
  // ends the send as failed.
  bool WriteAll(const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD wrote = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 4096));
      if (!WriteFile(m_handle, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) return false;
      done += wrote;
    }
    return true;
  }
  // Reads until the reply is complete (a form feed after the echo of the
  // query) or the printer was silent for all its tries.
  bool ReadReply(const std::u16string& commands, std::string* bytes) const {
    char buffer[4096];
    for (int empty = 0; empty < UsbPrinterLink::kTries;) {
      DWORD n = 0;
      const ULONGLONG began = GetTickCount64();
      if (!ReadFile(m_handle, buffer, sizeof buffer, &n, nullptr)) return false;
      if (n == 0) {
        ++empty;
        // The class driver's read already waits for the printer; only a read
        // that came back early waits out the rest of its interval.
        const ULONGLONG spent = GetTickCount64() - began;
        if (spent < UsbPrinterLink::kIntervalMs) Sleep(static_cast<DWORD>(UsbPrinterLink::kIntervalMs - spent));
        continue;
      }
      bytes->append(buffer, n);
      if (bytes->size() > (1u << 20)) return false;
      std::u16string text;
      if (AnsiToWide(bytes->data(), static_cast<int>(bytes->size()), &text)) {
        PjlJob job;
        job.SetCommands(commands);
        job.SetReceived(text);
        if (job.IsEchoReply() && text.find(kPjlFormFeed) != std::u16string::npos) return true;
      }
    }
    return !bytes->empty();
  }

 private:
  HANDLE m_handle;
};

}  // namespace

std::vector<UsbDevData> EnumUsbPrinters() {
  std::vector<UsbDevData> found;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return found;
  SP_DEVICE_INTERFACE_DATA item{};
  item.cbSize = sizeof item;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &item); ++i) {
    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &item, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || needed > 4096) continue;
    std::vector<BYTE> buffer(needed);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &item, detail, needed, nullptr, nullptr)) continue;
    found.push_back({detail->DevicePath, PortNumberOf(set, &item)});
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

bool UsbPrinterLink::Query(const PrnInfoData& printer, const std::u16string& commands,
                           std::vector<std::u16string>* lines) {
  return QueryExpecting(printer, commands, {}, lines);
}

bool UsbPrinterLink::QueryExpecting(const PrnInfoData& printer, const std::u16string& commands,
                                    const std::u16string& expected, std::vector<std::u16string>* lines) {
  m_received.clear();
  Device device(printer.usbPath);
  PjlJob job;
  job.SetCommands(commands);
  std::string framed;
  if (!device.Open() || !WideToAnsi(job.Frame(), &framed) || !device.WriteAll(framed)) return false;
  // The reply is judged by what it must start with from here on.
  const std::u16string& echo = expected.empty() ? commands : expected;
  job.SetCommands(echo);
  std::string bytes;
  if (!device.ReadReply(echo, &bytes)) return false;
  // The reply converted once, whole, so that a character split between two
  // reads stays one.
  if (!AnsiToWide(bytes.data(), static_cast<int>(bytes.size()), &m_received)) return false;
  job.SetReceived(m_received);
  if (!job.IsEchoReply()) return false;
  std::u16string line;
  for (bool more = job.GetFirstLine(&line); more; more = job.GetNextLine(&line)) lines->push_back(line);
  return true;
}

bool UsbPrinterLink::SendJob(const PrnInfoData& printer, const std::u16string& commands) {
  Device device(printer.usbPath);
  PjlJob job;
  job.SetCommands(commands);
  std::string framed;
  return device.Open() && WideToAnsi(job.Frame(), &framed) && device.WriteAll(framed);
}

}  // namespace qvactool
