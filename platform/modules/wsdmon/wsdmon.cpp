// "wsdmon.dll": the WSD port monitor as far as the machine's other parts see
// it. Its ports are the subkeys of "Ports" below its monitor key ("WSD Port"),
// each naming its device in "DeviceID" and its PnP-X identifier in "PnPXID"
// ("urn:uuid:<device uuid>/..."), which XcvData gives back by those names
// ("CleanupPort", recorded, removes a port the spooler does not hold open).
// The monitor's own channel takes "AddPort" with the port's name, its
// DeviceID and its PnPXID as three zero-ended texts: the association of a
// device found over Web Services for Devices, which on Windows gives the
// monitor the device's port while the spooler runs; the device
// itself is found through SetupAPI (win/setupapi.h). Printing over Web
// Services for Devices is not spoken here: a document on a WSD port is
// refused with ERROR_NOT_SUPPORTED.
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "qvplat/guard.h"
#include "qvplat/machine.h"
#include "qvplat/recorded_calls.h"
#include "win/text.h"
#include "win/winsplp.h"

namespace {

MONITORINIT g_init{};
std::mutex g_lock;
enum class Kind { kPort, kXcv };

struct WsdPort {
  static constexpr Kind kKind = Kind::kPort;
  std::u16string name;
};
struct XcvPort {
  static constexpr Kind kKind = Kind::kXcv;
  std::u16string object;  // the port's name; empty for the monitor itself
};

// Live port and Xcv handles with their kind: a handle of the one kind is
// never taken for the other.
std::map<void*, Kind> g_handles;

template <class T>
T* Live(HANDLE h) {
  std::lock_guard guard(g_lock);
  auto it = g_handles.find(h);
  return it != g_handles.end() && it->second == T::kKind ? static_cast<T*>(h) : nullptr;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The port's key through the spooler's registry callbacks; `value` read
// into *text when given. False when the port has no key.
bool PortValue(const std::u16string& port, const char16_t* value, std::u16string* text) {
  const MONITORREG* reg = g_init.pMonitorReg;
  HANDLE key = nullptr;
  std::u16string path = u"Ports\\" + port;
  if (!reg || reg->fpOpenKey(g_init.hckRegistryRoot, path.c_str(), KEY_READ, &key, g_init.hSpooler)) return false;
  if (text) {
    WCHAR buffer[512] = {};
    DWORD type = 0, size = sizeof(buffer) - sizeof(WCHAR);
    LONG rc = reg->fpQueryValue(key, value, &type, reinterpret_cast<PBYTE>(buffer), &size, g_init.hSpooler);
    *text = rc == ERROR_SUCCESS && type == REG_SZ ? std::u16string(buffer) : std::u16string();
  }
  reg->fpCloseKey(key, g_init.hSpooler);
  return true;
}

template <class T>
void Track(T* object, PHANDLE handle) {
  std::lock_guard guard(g_lock);
  g_handles[object] = T::kKind;
  *handle = object;
}

template <class T>
BOOL Forget(HANDLE h) {
  {
    std::lock_guard guard(g_lock);
    auto it = g_handles.find(h);
    if (it == g_handles.end() || it->second != T::kKind) return Fail(ERROR_INVALID_HANDLE);
    g_handles.erase(it);
  }
  delete static_cast<T*>(h);
  return TRUE;
}

BOOL WINAPI WsdOpenPort(HANDLE, LPWSTR pName, PHANDLE pHandle) {
  if (!pName || !pHandle) return Fail(ERROR_INVALID_PARAMETER);
  if (!PortValue(pName, nullptr, nullptr)) return Fail(ERROR_UNKNOWN_PORT);
  Track(new WsdPort{pName}, pHandle);
  return TRUE;
}

BOOL WINAPI WsdStartDocPort(HANDLE hPort, LPWSTR, DWORD, DWORD, LPBYTE) {
  return Fail(Live<WsdPort>(hPort) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
}

BOOL WINAPI WsdWritePort(HANDLE hPort, LPBYTE, DWORD, LPDWORD pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  return Fail(Live<WsdPort>(hPort) ? ERROR_NOT_READY : ERROR_INVALID_HANDLE);
}

BOOL WINAPI WsdReadPort(HANDLE hPort, LPBYTE, DWORD, LPDWORD pcbRead) {
  if (pcbRead) *pcbRead = 0;
  return Fail(Live<WsdPort>(hPort) ? ERROR_NOT_READY : ERROR_INVALID_HANDLE);
}

BOOL WINAPI WsdEndDocPort(HANDLE hPort) { return Live<WsdPort>(hPort) ? TRUE : Fail(ERROR_INVALID_HANDLE); }

BOOL WINAPI WsdClosePort(HANDLE hPort) { return Forget<WsdPort>(hPort); }

BOOL WINAPI WsdXcvOpenPort(HANDLE, LPCWSTR pszObject, ACCESS_MASK, PHANDLE phXcv) {
  if (!phXcv) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string object = pszObject ? pszObject : u"";
  if (!object.empty() && !PortValue(object, nullptr, nullptr)) return Fail(ERROR_INVALID_PRINTER_NAME);
  Track(new XcvPort{object}, phXcv);
  return TRUE;
}

// "CleanupPort": the port goes (its key) unless the spooler still has it
// open, which answers ERROR_BUSY.
DWORD CleanupPort(const std::u16string& port) {
  qvplat::RecordCall("WSD CleanupPort", qvplat::ToUtf8(port));
  {
    std::lock_guard guard(g_lock);
    for (const auto& [handle, kind] : g_handles)
      if (kind == Kind::kPort && static_cast<const WsdPort*>(handle)->name == port) return ERROR_BUSY;
  }
  const MONITORREG* reg = g_init.pMonitorReg;
  if (!reg) return ERROR_INVALID_PARAMETER;
  const std::u16string path = u"Ports\\" + port;
  return static_cast<DWORD>(reg->fpDeleteKey(g_init.hckRegistryRoot, path.c_str(), g_init.hSpooler));
}

// "AddPort" of the monitor's channel: the port's key with the device's two
// identifiers, made through the spooler's registry callbacks.
DWORD AddPort(const BYTE* input, DWORD size) {
  if (!input || size < 6 || size % 2) return ERROR_INVALID_PARAMETER;
  std::u16string record(size / 2, u'\0');
  std::memcpy(record.data(), input, size);
  std::u16string fields[3];
  size_t at = 0;
  for (std::u16string& field : fields) {
    const size_t end = record.find(u'\0', at);
    if (end == std::u16string::npos) return ERROR_INVALID_PARAMETER;
    field = record.substr(at, end - at);
    at = end + 1;
  }
  const std::u16string& port = fields[0];
  if (port.empty() || port.find_first_of(u"\\,") != std::u16string::npos || fields[1].empty())
    return ERROR_INVALID_PARAMETER;
  if (PortValue(port, nullptr, nullptr)) return ERROR_ALREADY_EXISTS;
  const MONITORREG* reg = g_init.pMonitorReg;
  if (!reg) return ERROR_INVALID_PARAMETER;
  HANDLE key = nullptr;
  DWORD disposition = 0;
  const std::u16string path = u"Ports\\" + port;
  LONG rc = reg->fpCreateKey(g_init.hckRegistryRoot, path.c_str(), 0, KEY_ALL_ACCESS, nullptr, &key, &disposition,
                             g_init.hSpooler);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  for (auto [value, text] : {std::pair{u"DeviceID", &fields[1]}, std::pair{u"PnPXID", &fields[2]}})
    if (rc == ERROR_SUCCESS)
      rc = reg->fpSetValue(key, value, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                           static_cast<DWORD>((text->size() + 1) * 2), g_init.hSpooler);
  reg->fpCloseKey(key, g_init.hSpooler);
  if (rc != ERROR_SUCCESS) reg->fpDeleteKey(g_init.hckRegistryRoot, path.c_str(), g_init.hSpooler);
  return static_cast<DWORD>(rc);
}

DWORD WINAPI WsdXcvDataPort(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                            DWORD cbOutputData, PDWORD pcbOutputNeeded) {
  auto* xcv = Live<XcvPort>(hXcv);
  if (!xcv || !pszDataName || !pcbOutputNeeded) return ERROR_INVALID_PARAMETER;
  if (xcv->object.empty()) {
    if (std::u16string(pszDataName) != u"AddPort") return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(g_lock);
    return AddPort(pInputData, cbInputData);
  }
  const std::u16string name = pszDataName;
  if (name == u"CleanupPort") return CleanupPort(xcv->object);
  if (name != u"DeviceID" && name != u"PnPXID") return ERROR_INVALID_PARAMETER;
  std::u16string id;
  if (!PortValue(xcv->object, name.c_str(), &id) || id.empty()) return ERROR_FILE_NOT_FOUND;
  DWORD needed = static_cast<DWORD>((id.size() + 1) * 2);
  *pcbOutputNeeded = needed;
  if (!pOutputData || cbOutputData < needed) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(pOutputData, id.c_str(), needed);
  return ERROR_SUCCESS;
}

BOOL WINAPI WsdXcvClosePort(HANDLE hXcv) { return Forget<XcvPort>(hXcv); }

VOID WINAPI WsdShutdown(HANDLE) {}

// The spooler calls the table's entries: each goes behind the guard, so an
// exception becomes FALSE with the last error (XcvDataPort: an error code)
// instead of unwinding into the spooler.
using qvplat::GuardedWithErrorCode;
using qvplat::GuardedWithLastError;

MONITOR2 g_table = [] {
  MONITOR2 t{};
  t.cbSize = sizeof(MONITOR2);
  t.pfnOpenPort = GuardedWithLastError<WsdOpenPort>();
  t.pfnStartDocPort = GuardedWithLastError<WsdStartDocPort>();
  t.pfnWritePort = GuardedWithLastError<WsdWritePort>();
  t.pfnReadPort = GuardedWithLastError<WsdReadPort>();
  t.pfnEndDocPort = GuardedWithLastError<WsdEndDocPort>();
  t.pfnClosePort = GuardedWithLastError<WsdClosePort>();
  t.pfnXcvOpenPort = GuardedWithLastError<WsdXcvOpenPort>();
  t.pfnXcvDataPort = GuardedWithErrorCode<WsdXcvDataPort>();
  t.pfnXcvClosePort = GuardedWithLastError<WsdXcvClosePort>();
  t.pfnShutdown = GuardedWithLastError<WsdShutdown>();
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
    *phMonitor = &g_init;
    return &g_table;
  });
}
