// The "LPR Port" monitor ("lprmon.dll"), served inside the spooler: its
// ports are the subkeys of "Ports" below its monitor key, each naming the
// LPD server ("Server Name") and its queue ("Printer Name"), with the
// command and data time-outs in seconds below "Timeouts". Every document
// goes as one LPD job to TCP 515 of the server (qvplat/lpr.h).
#include <mutex>
#include <set>

#include "internal/spool.h"
#include "internal/spool_monitors.h"
#include "qvplat/lpr.h"
#include "qvplat/text.h"

namespace qvplat::spool {
namespace {

constexpr const char16_t* kLprMonitor = u"LPR Port";
constexpr DWORD kLpdPort = 515;

struct LprPort {
  std::u16string name;
  std::mutex lock;
  LprJob job;
  LprDocument doc;
  DWORD dataTimeoutMs = 300000;
};

std::mutex g_lprLock;
std::set<void*>& LivePorts() {
  static auto* ports = new std::set<void*>;
  return *ports;
}
MONITORINIT g_lprInit{};

LprPort* Live(HANDLE h) {
  std::lock_guard guard(g_lprLock);
  return LivePorts().count(h) ? static_cast<LprPort*>(h) : nullptr;
}

Key PortKey(const std::u16string& port) {
  return Key::Open(HKEY_LOCAL_MACHINE, Join(Join(Join(kMonitorsKey, kLprMonitor), u"Ports"), port));
}

// A time-out of the port's "Timeouts" key, in seconds there, in ms here.
DWORD TimeoutMs(const Key& port, const char16_t* value, DWORD fallbackSeconds) {
  Key timeouts = port ? Key::Open(port.get(), u"Timeouts") : Key();
  const DWORD seconds = timeouts ? timeouts.DwordOr(value, fallbackSeconds) : fallbackSeconds;
  return (seconds ? seconds : fallbackSeconds) * 1000;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL WINAPI LprOpenPort(HANDLE, LPWSTR pName, PHANDLE pHandle) {
  if (!pName || !pHandle) return Fail(ERROR_INVALID_PARAMETER);
  if (!PortKey(pName)) return Fail(ERROR_UNKNOWN_PORT);
  auto* port = new LprPort;
  port->name = pName;
  std::lock_guard guard(g_lprLock);
  LivePorts().insert(port);
  *pHandle = port;
  return TRUE;
}

BOOL WINAPI LprStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD, LPBYTE pDocInfo) {
  LprPort* port = Live(hPort);
  if (!port) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard guard(port->lock);
  if (port->job.Started()) return Fail(ERROR_BUSY);
  Key key = PortKey(port->name);
  if (!key) return Fail(ERROR_UNKNOWN_PORT);
  const std::string server = ToAnsi(key.StringOr(u"Server Name"));
  const std::string queue = ToAnsi(key.StringOr(u"Printer Name"));
  port->dataTimeoutMs = TimeoutMs(key, u"DataTimeout", 300);
  const DWORD commandTimeoutMs = TimeoutMs(key, u"CommandTimeout", 120);
  key = Key();
  if (DWORD error = port->job.Start(server, kLpdPort, queue, commandTimeoutMs)) return Fail(error);
  port->doc = LprDocumentOf(pPrinterName, JobId, pDocInfo);
  return TRUE;
}

BOOL WINAPI LprWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  LprPort* port = Live(hPort);
  if (!port || !pcbWritten || (cbBuf && !pBuffer)) return Fail(port ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  *pcbWritten = 0;
  std::lock_guard guard(port->lock);
  if (!port->job.Started()) return Fail(ERROR_NOT_READY);
  port->job.Append(pBuffer, cbBuf);
  *pcbWritten = cbBuf;
  return TRUE;
}

BOOL WINAPI LprEndDocPort(HANDLE hPort) {
  LprPort* port = Live(hPort);
  if (!port) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard guard(port->lock);
  if (!port->job.Started()) return TRUE;
  const DWORD error = port->job.Finish(port->doc, port->dataTimeoutMs);
  return error ? Fail(error) : TRUE;
}

BOOL WINAPI LprClosePort(HANDLE hPort) {
  LprPort* port = Live(hPort);
  if (!port) return Fail(ERROR_INVALID_HANDLE);
  {
    std::lock_guard guard(g_lprLock);
    LivePorts().erase(port);
  }
  delete port;  // a document still open is abandoned
  return TRUE;
}

VOID WINAPI LprShutdown(HANDLE) {}

MONITOR2 g_lprTable = [] {
  MONITOR2 t{};
  t.cbSize = sizeof(MONITOR2);
  t.pfnOpenPort = LprOpenPort;
  t.pfnStartDocPort = LprStartDocPort;
  t.pfnWritePort = LprWritePort;
  t.pfnEndDocPort = LprEndDocPort;
  t.pfnClosePort = LprClosePort;
  t.pfnShutdown = LprShutdown;
  return t;
}();

}  // namespace

bool IsLprPortMonitor(const std::u16string& name, const std::u16string& module) {
  return EqualNoCase(name, kLprMonitor) && (module.empty() || EqualNoCase(FileNameOf(module), u"lprmon.dll"));
}

MONITOR2* WINAPI InitializeLprPortMonitor(PMONITORINIT init, PHANDLE handle) {
  g_lprInit = *init;
  *handle = &g_lprInit;
  return &g_lprTable;
}

}  // namespace qvplat::spool
