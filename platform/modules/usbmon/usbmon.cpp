// "usbmon.dll": the USB port monitor over simulated USB printer devices
// (qvplat/usbdevice.h). Its ports are the subkeys of "Ports" below its
// monitor key ("USB001", ...), each naming its device in "Device". A
// document is one opening of the device; the device ID and the soft reset
// reach the device through pfnGetPrinterDataFromPort with the parallel
// class's control codes, and 0x220414 gives the device ID behind a two-byte
// length as the maker's USB port monitor does.
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qvplat/guard.h"
#include "qvplat/usbdevice.h"
#include "qvplat/usbhost.h"
#include "win/sync.h"
#include "win/text.h"
#include "win/winsplp.h"

namespace {

using namespace qvplat;

#ifndef ERROR_DEVICE_NOT_CONNECTED
#define ERROR_DEVICE_NOT_CONNECTED 1167L
#endif

constexpr DWORD kDefaultWriteTimeoutMs = 10000;
constexpr DWORD kControlDeviceIdWithLength = 0x220414u;

MONITORINIT g_init{};
// How long the device is given to answer a request of its own (device ID,
// soft reset, and beyond a read's time-out): the monitor key's
// "AnswerTimeout" in ms; tests shorten it.
DWORD g_answerTimeoutMs = 3000;
std::mutex g_lock;
std::set<void*> g_ports;

struct UsbPort {
  std::u16string name;
  std::mutex lock;
  int device = -1;
  bool documentOpen = false;
  COMMTIMEOUTS timeouts{};
};

UsbPort* Live(HANDLE h) {
  std::lock_guard guard(g_lock);
  return g_ports.count(h) ? static_cast<UsbPort*>(h) : nullptr;
}

bool PortValue(const std::u16string& port, std::u16string* device) {
  const MONITORREG* reg = g_init.pMonitorReg;
  HANDLE key = nullptr;
  std::u16string path = u"Ports\\" + port;
  if (!reg || reg->fpOpenKey(g_init.hckRegistryRoot, path.c_str(), KEY_READ, &key, g_init.hSpooler)) return false;
  WCHAR buffer[260] = {};
  DWORD type = 0, size = sizeof(buffer) - sizeof(WCHAR);
  LONG rc = reg->fpQueryValue(key, u"Device", &type, reinterpret_cast<PBYTE>(buffer), &size, g_init.hSpooler);
  reg->fpCloseKey(key, g_init.hSpooler);
  if (device) *device = rc == ERROR_SUCCESS && type == REG_SZ ? std::u16string(buffer) : std::u16string();
  return true;
}

std::string Utf8(const std::u16string& text) {
  char buffer[1024] = {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer, sizeof(buffer) - 1, nullptr, nullptr);
  return n > 0 ? std::string(buffer) : std::string();
}

// The device connection of the port (opened when there is none); -1 when
// the device is not there.
int Device(UsbPort& port) {
  if (port.device >= 0) return port.device;
  std::u16string device;
  PortValue(port.name, &device);
  port.device = usbhost::Open(Utf8(device));
  return port.device;
}

void DropDevice(UsbPort& port) {
  usbhost::Close(port.device);
  port.device = -1;
}

// One exchange with the device; a device that does not answer is dropped.
// A device that answered only when asked to give the request back is
// dropped too (the connection is half closed), and *late tells the caller
// that its time ran out: the answer still says what the device took.
bool Ask(UsbPort& port, usbdev::Op op, const void* payload, uint32_t size, DWORD timeoutMs,
         std::vector<uint8_t>* reply, bool* late = nullptr) {
  int fd = Device(port);
  uint8_t status = 0;
  if (late) *late = false;
  if (fd < 0) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return false;
  }
  bool gaveUp = false;
  if (!usbhost::Exchange(fd, op, payload, size, timeoutMs, &status, reply, &gaveUp)) {
    DropDevice(port);
    SetLastError(ERROR_TIMEOUT);
    return false;
  }
  if (gaveUp) {
    DropDevice(port);
    // Only a caller that can use what a late answer says takes it; for the
    // others the request simply ran out of time.
    if (!late) {
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
    *late = true;
  }
  if (status != 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  return true;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL WINAPI UsbOpenPort(HANDLE, LPWSTR pName, PHANDLE pHandle) {
  if (!pName || !pHandle) return Fail(ERROR_INVALID_PARAMETER);
  if (!PortValue(pName, nullptr)) return Fail(ERROR_UNKNOWN_PORT);
  auto* port = new UsbPort;
  port->name = pName;
  std::lock_guard guard(g_lock);
  g_ports.insert(port);
  *pHandle = port;
  return TRUE;
}

BOOL WINAPI UsbStartDocPort(HANDLE hPort, LPWSTR, DWORD, DWORD, LPBYTE) {
  UsbPort* port = Live(hPort);
  if (!port) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard guard(port->lock);
  if (Device(*port) < 0) return Fail(ERROR_DEVICE_NOT_CONNECTED);
  port->documentOpen = true;
  return TRUE;
}

BOOL WINAPI UsbWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  UsbPort* port = Live(hPort);
  if (!port || !pcbWritten) return Fail(port ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  *pcbWritten = 0;
  std::lock_guard guard(port->lock);
  if (!port->documentOpen) return Fail(ERROR_NOT_READY);
  if (cbBuf == 0) return TRUE;
  DWORD timeout = port->timeouts.WriteTotalTimeoutConstant + port->timeouts.WriteTotalTimeoutMultiplier * cbBuf;
  if (timeout == 0) timeout = kDefaultWriteTimeoutMs;
  DWORD waited = 0;
  for (;;) {
    std::vector<uint8_t> reply;
    bool late = false;
    if (!Ask(*port, usbdev::kWrite, pBuffer, cbBuf, timeout, &reply, &late)) return FALSE;
    uint32_t taken = 0;
    if (reply.size() >= 4) std::memcpy(&taken, reply.data(), 4);
    if (taken > cbBuf) taken = cbBuf;
    if (taken > 0) {
      *pcbWritten = taken;
      return TRUE;
    }
    if (late) return Fail(ERROR_TIMEOUT);
    // The device's buffer is full: ask again until the write time-out.
    if (waited >= timeout) return Fail(ERROR_TIMEOUT);
    Sleep(50);
    waited += 50;
  }
}

BOOL WINAPI UsbReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  UsbPort* port = Live(hPort);
  if (!port || !pcbRead) return Fail(port ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  *pcbRead = 0;
  std::lock_guard guard(port->lock);
  if (!port->documentOpen) return Fail(ERROR_NOT_READY);
  uint32_t ask[2] = {cbBuffer, port->timeouts.ReadTotalTimeoutConstant};
  std::vector<uint8_t> reply;
  bool late = false;
  if (!Ask(*port, usbdev::kRead, ask, sizeof ask, ask[1] + g_answerTimeoutMs, &reply, &late)) return FALSE;
  if (late && reply.empty()) return Fail(ERROR_TIMEOUT);
  DWORD n = static_cast<DWORD>(std::min<size_t>(reply.size(), cbBuffer));
  if (n) std::memcpy(pBuffer, reply.data(), n);
  *pcbRead = n;
  return TRUE;
}

BOOL WINAPI UsbEndDocPort(HANDLE hPort) {
  UsbPort* port = Live(hPort);
  if (!port) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard guard(port->lock);
  port->documentOpen = false;
  DropDevice(*port);
  return TRUE;
}

BOOL WINAPI UsbClosePort(HANDLE hPort) {
  UsbPort* port = Live(hPort);
  if (!port) return Fail(ERROR_INVALID_HANDLE);
  {
    std::lock_guard guard(g_lock);
    g_ports.erase(port);
  }
  DropDevice(*port);
  delete port;
  return TRUE;
}

BOOL WINAPI UsbGetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR, LPWSTR lpInBuffer, DWORD cbInBuffer,
                                      LPWSTR lpOutBuffer, DWORD cbOutBuffer, LPDWORD lpcbReturned) {
  UsbPort* port = Live(hPort);
  if (!port) return Fail(ERROR_INVALID_HANDLE);
  if (lpcbReturned) *lpcbReturned = 0;
  if (ControlID == 0) return Fail(ERROR_NOT_SUPPORTED);  // no value-name commands here
  std::lock_guard guard(port->lock);
  bool opened = port->device < 0;
  auto done = [&](BOOL result) {
    if (opened && !port->documentOpen) DropDevice(*port);
    return result;
  };
  auto* out = reinterpret_cast<BYTE*>(lpOutBuffer);
  if (ControlID == IOCTL_PAR_QUERY_DEVICE_ID || ControlID == kControlDeviceIdWithLength) {
    std::vector<uint8_t> id;
    if (!Ask(*port, usbdev::kDeviceId, nullptr, 0, g_answerTimeoutMs, &id)) return done(FALSE);
    std::vector<uint8_t> answer;
    if (ControlID == kControlDeviceIdWithLength) {
      size_t total = id.size() + 2;  // IEEE 1284: the length counts its own two bytes, high byte first
      answer.push_back(static_cast<uint8_t>(total >> 8));
      answer.push_back(static_cast<uint8_t>(total));
    }
    answer.insert(answer.end(), id.begin(), id.end());
    if (!out || cbOutBuffer < answer.size()) {
      if (lpcbReturned) *lpcbReturned = static_cast<DWORD>(answer.size());
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return done(FALSE);
    }
    if (!answer.empty()) std::memcpy(out, answer.data(), answer.size());
    if (lpcbReturned) *lpcbReturned = static_cast<DWORD>(answer.size());
    return done(TRUE);
  }
  if (ControlID == IOCTL_PAR_SET_INFORMATION) {
    const auto* in = reinterpret_cast<const BYTE*>(lpInBuffer);
    if (!in || cbInBuffer < 1) return done(Fail(ERROR_INVALID_PARAMETER));
    if (in[0] != PARALLEL_INIT) return done(TRUE);
    std::vector<uint8_t> reply;
    return done(Ask(*port, usbdev::kSoftReset, nullptr, 0, g_answerTimeoutMs, &reply) ? TRUE : FALSE);
  }
  return done(Fail(ERROR_INVALID_FUNCTION));
}

BOOL WINAPI UsbSetPortTimeOuts(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD) {
  UsbPort* port = Live(hPort);
  if (!port || !lpCTO) return Fail(port ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  std::lock_guard guard(port->lock);
  port->timeouts = *lpCTO;
  return TRUE;
}

VOID WINAPI UsbShutdown(HANDLE) {}

// The spooler calls the table's entries: each goes behind the guard, so an
// exception becomes FALSE with the last error (XcvDataPort: an error code)
// instead of unwinding into the spooler.
using qvplat::GuardedWithErrorCode;
using qvplat::GuardedWithLastError;

MONITOR2 g_table = [] {
  MONITOR2 t{};
  t.cbSize = sizeof(MONITOR2);
  t.pfnOpenPort = GuardedWithLastError<UsbOpenPort>();
  t.pfnStartDocPort = GuardedWithLastError<UsbStartDocPort>();
  t.pfnWritePort = GuardedWithLastError<UsbWritePort>();
  t.pfnReadPort = GuardedWithLastError<UsbReadPort>();
  t.pfnEndDocPort = GuardedWithLastError<UsbEndDocPort>();
  t.pfnClosePort = GuardedWithLastError<UsbClosePort>();
  t.pfnGetPrinterDataFromPort = GuardedWithLastError<UsbGetPrinterDataFromPort>();
  t.pfnSetPortTimeOuts = GuardedWithLastError<UsbSetPortTimeOuts>();
  t.pfnShutdown = GuardedWithLastError<UsbShutdown>();
  return t;
}();

}  // namespace

QV_EXPORT LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT pMonitorInit, PHANDLE phMonitor) {
  return qvplat::GuardedLastError<LPMONITOR2>("InitializePrintMonitor2", nullptr, [&]() -> LPMONITOR2 {
    if (!pMonitorInit || !phMonitor || !pMonitorInit->pMonitorReg || !pMonitorInit->hckRegistryRoot) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    g_init = *pMonitorInit;
    g_answerTimeoutMs = 3000;
    HANDLE key = nullptr;
    if (g_init.pMonitorReg->fpOpenKey(g_init.hckRegistryRoot, u"", KEY_READ, &key, g_init.hSpooler) == ERROR_SUCCESS) {
      DWORD value = 0, type = 0, size = sizeof(value);
      if (g_init.pMonitorReg->fpQueryValue(key, u"AnswerTimeout", &type, reinterpret_cast<PBYTE>(&value), &size,
                                           g_init.hSpooler) == ERROR_SUCCESS &&
          type == REG_DWORD && value)
        g_answerTimeoutMs = value;
      g_init.pMonitorReg->fpCloseKey(key, g_init.hSpooler);
    }
    *phMonitor = &g_init;
    return &g_table;
  });
}
