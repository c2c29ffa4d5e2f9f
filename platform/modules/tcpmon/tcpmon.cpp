// The raw TCP port monitor ("tcpmon.dll", and the modules built on it: see
// port_monitor.h). Its ports are the subkeys of "Ports" below its monitor
// key; each names the printer's address (for tcpmon "IPAddress", or
// "HostName" when that is empty) and the TCP port of its raw protocol (for
// tcpmon "PortNumber", 9100). A document is one TCP connection: opened by
// StartDocPort, written by WritePort, read by ReadPort and closed by
// EndDocPort. Connecting and writing have time-outs, so that a printer that
// stops answering fails the call instead of holding the spooler. A port of
// "Protocol" 2 prints by LPR instead: one LPD job to the port's "Queue" at
// its "PortNumber" (515) per document (qvplat/lpr.h).
#include "win/winsock2.h"
#include "win/ws2tcpip.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "port_monitor.h"
#include "qvplat/guard.h"
#include "qvplat/host_names.h"
#include "qvplat/lpr.h"
#include "win/text.h"
#include "win/memory.h"
#include "win/wincrypt.h"
#include "win/tcpxcv.h"
#include "win/winsplp.h"
#include "qvplat/secret_value.h"
#include "qvplat/machine.h"

namespace {

constexpr int kSendBuffer = 64 * 1024;  // what the port keeps in flight

struct MonitorState {
  MONITORINIT init{};
  // The monitor key's "ConnectTimeout" and "WriteTimeout" (ms; the latter
  // when the port's own time-outs give none); tests shorten them.
  DWORD connectTimeoutMs = 10000;
  DWORD writeTimeoutMs = 10000;
};

struct TcpPort {
  std::u16string name;
  std::mutex lock;
  SOCKET socket = INVALID_SOCKET;
  // The document's connection broke (the printer dropped it or restarted):
  // every write fails with WSAECONNRESET until EndDocPort, so that the
  // spooler starts the document over on a new connection.
  bool broken = false;
  COMMTIMEOUTS timeouts{};
  // The document of an LPR port (Protocol 2), sent at its end.
  std::unique_ptr<qvplat::LprJob> lpr;
  qvplat::LprDocument lprDoc;
  uint64_t sent = 0;  // the document's bytes taken, for the module's record
};

struct XcvPort {
  std::u16string object;  // the port's name; empty for the monitor itself
  ACCESS_MASK access = 0;
};

std::mutex g_lock;
MonitorState g_monitor;
// Live port and Xcv handles; never destroyed, since a despooler thread may
// still write to a port while the process runs its exit handlers (in place:
// the module may be unloaded with none live, which leaves nothing behind).
alignas(std::set<void*>) std::byte g_handleStorage[sizeof(std::set<void*>)];
std::set<void*>& g_handles = *new (g_handleStorage) std::set<void*>;

template <class T>
T* Live(HANDLE h) {
  std::lock_guard guard(g_lock);
  return g_handles.count(h) ? static_cast<T*>(h) : nullptr;
}

void Note(const std::string& line) {
  if (qvtcpmon::kLayout.note) qvtcpmon::kLayout.note(line);
}

std::string Utf8(const std::u16string& text) { return qvplat::ToUtf8(text); }

// A text value of a key below the monitor's through the spooler's registry
// callbacks.
std::u16string KeyString(const std::u16string& path, const char16_t* value) {
  const MONITORREG* reg = g_monitor.init.pMonitorReg;
  HANDLE key = nullptr;
  if (!reg || reg->fpOpenKey(g_monitor.init.hckRegistryRoot, path.c_str(), KEY_READ, &key, g_monitor.init.hSpooler))
    return {};
  WCHAR buffer[260] = {};
  DWORD type = 0, size = sizeof(buffer) - sizeof(WCHAR);
  LONG rc = reg->fpQueryValue(key, value, &type, reinterpret_cast<PBYTE>(buffer), &size, g_monitor.init.hSpooler);
  reg->fpCloseKey(key, g_monitor.init.hSpooler);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  return std::u16string(buffer);
}

// A value of the port's key.
std::u16string PortString(const std::u16string& port, const char16_t* value) {
  return KeyString(u"Ports\\" + port, value);
}

// A secret of the port's key (the SNMP community): kept protected with the
// machine's key (REG_BINARY); a port written before holds it as text.
std::u16string PortSecret(const std::u16string& port, const char16_t* value) {
  const MONITORREG* reg = g_monitor.init.pMonitorReg;
  HANDLE key = nullptr;
  std::u16string path = u"Ports\\" + port;
  if (!reg || reg->fpOpenKey(g_monitor.init.hckRegistryRoot, path.c_str(), KEY_READ, &key, g_monitor.init.hSpooler))
    return {};
  BYTE buffer[1024] = {};
  DWORD type = 0, size = sizeof(buffer) - sizeof(WCHAR);
  LONG rc = reg->fpQueryValue(key, value, &type, buffer, &size, g_monitor.init.hSpooler);
  reg->fpCloseKey(key, g_monitor.init.hSpooler);
  std::u16string text = rc == ERROR_SUCCESS ? qvplat::SecretValueText(type, buffer, size) : std::u16string();
  SecureZeroMemory(buffer, sizeof buffer);
  return text;
}

DWORD PortDword(const std::u16string& port, const char16_t* value, DWORD fallback) {
  const MONITORREG* reg = g_monitor.init.pMonitorReg;
  HANDLE key = nullptr;
  std::u16string path = u"Ports\\" + port;
  if (!reg || reg->fpOpenKey(g_monitor.init.hckRegistryRoot, path.c_str(), KEY_READ, &key, g_monitor.init.hSpooler))
    return fallback;
  DWORD data = 0, type = 0, size = sizeof(data);
  LONG rc = reg->fpQueryValue(key, value, &type, reinterpret_cast<PBYTE>(&data), &size, g_monitor.init.hSpooler);
  reg->fpCloseKey(key, g_monitor.init.hSpooler);
  return rc == ERROR_SUCCESS && type == REG_DWORD ? data : fallback;
}

// A DWORD of the monitor's own key; `fallback` when it has none (or 0).
DWORD MonitorDword(const char16_t* value, DWORD fallback) {
  const MONITORREG* reg = g_monitor.init.pMonitorReg;
  HANDLE key = nullptr;
  if (!reg || reg->fpOpenKey(g_monitor.init.hckRegistryRoot, u"", KEY_READ, &key, g_monitor.init.hSpooler))
    return fallback;
  DWORD data = 0, type = 0, size = sizeof(data);
  LONG rc = reg->fpQueryValue(key, value, &type, reinterpret_cast<PBYTE>(&data), &size, g_monitor.init.hSpooler);
  reg->fpCloseKey(key, g_monitor.init.hSpooler);
  return rc == ERROR_SUCCESS && type == REG_DWORD && data ? data : fallback;
}

bool PortExists(const std::u16string& port) {
  const MONITORREG* reg = g_monitor.init.pMonitorReg;
  HANDLE key = nullptr;
  std::u16string path = u"Ports\\" + port;
  if (!reg || reg->fpOpenKey(g_monitor.init.hckRegistryRoot, path.c_str(), KEY_READ, &key, g_monitor.init.hSpooler))
    return false;
  reg->fpCloseKey(key, g_monitor.init.hSpooler);
  return true;
}

// The port's address as its module's layout keeps it.
std::u16string PortAddress(const std::u16string& port) {
  using qvtcpmon::kLayout;
  if (!kLayout.addressValue) return KeyString(u"Ports", port.c_str());
  std::u16string host = PortString(port, kLayout.addressValue);
  if (host.empty() && kLayout.hostValue) host = PortString(port, kLayout.hostValue);
  return host;
}

std::string Ansi(const std::u16string& text) {
  char buffer[512] = {};
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, buffer, sizeof(buffer) - 1, nullptr, nullptr);
  return n > 0 ? std::string(buffer) : std::string();
}

// Waits until the socket can be written (or read); false on time-out.
bool WaitFor(SOCKET s, bool write, DWORD ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  fd_set errors;
  FD_ZERO(&errors);
  FD_SET(s, &errors);
  timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  int n = select(0, write ? nullptr : &set, write ? &set : nullptr, &errors, &tv);
  return n > 0;
}

// A connected non-blocking socket to the port's printer, or INVALID_SOCKET
// with the Winsock error as the last error.
SOCKET Connect(const std::u16string& port) {
  std::u16string host = PortAddress(port);
  DWORD number = PortDword(port, qvtcpmon::kLayout.portNumberValue, 9100);
  if (host.empty() || number == 0 || number > 65535) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SOCKET;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  std::string service = std::to_string(number);
  if (int rc = getaddrinfo(Ansi(host).c_str(), service.c_str(), &hints, &list)) {
    WSASetLastError(rc);
    return INVALID_SOCKET;
  }
  SOCKET result = INVALID_SOCKET;
  int error = WSAETIMEDOUT;
  for (addrinfo* a = list; a && result == INVALID_SOCKET; a = a->ai_next) {
    SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    int buffer = kSendBuffer;
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer), sizeof(buffer));
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof(one));
    if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) {
      result = s;
      break;
    }
    error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK && WaitFor(s, true, g_monitor.connectTimeoutMs)) {
      int soError = 0, len = sizeof(soError);
      getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len);
      if (soError == 0) {
        result = s;
        break;
      }
      error = soError;
    }
    closesocket(s);
  }
  freeaddrinfo(list);
  if (result == INVALID_SOCKET) WSASetLastError(error);
  return result;
}

// ---- The monitor's entry points -----------------------------------------------------------
BOOL WINAPI TcpOpenPort(HANDLE, LPWSTR pName, PHANDLE pHandle) {
  if (!pName || !pHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!PortExists(pName)) {
    SetLastError(ERROR_UNKNOWN_PORT);
    return FALSE;
  }
  auto* port = new TcpPort;
  port->name = pName;
  Note("OpenPort " + Utf8(port->name));
  std::lock_guard guard(g_lock);
  g_handles.insert(port);
  *pHandle = port;
  return TRUE;
}

BOOL WINAPI TcpStartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD, LPBYTE pDocInfo) {
  auto* port = Live<TcpPort>(hPort);
  if (!port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard guard(port->lock);
  if (port->socket != INVALID_SOCKET || (port->lpr && port->lpr->Started())) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  port->sent = 0;
  if (qvtcpmon::kLayout.lprProtocol && PortDword(port->name, u"Protocol", 1) == qvtcpmon::kLayout.lprProtocol) {
    std::u16string host = PortAddress(port->name);
    Note("StartDocPort " + Utf8(port->name) + " job " + std::to_string(JobId) + " by LPR to " + Utf8(host));
    port->lpr = std::make_unique<qvplat::LprJob>();
    if (DWORD error = port->lpr->Start(Ansi(host), PortDword(port->name, u"PortNumber", 515),
                                       Ansi(PortString(port->name, u"Queue")), g_monitor.connectTimeoutMs)) {
      SetLastError(error);
      return FALSE;
    }
    port->lprDoc = qvplat::LprDocumentOf(pPrinterName, JobId, pDocInfo);
    return TRUE;
  }
  if (qvtcpmon::kLayout.note)
    Note("StartDocPort " + Utf8(port->name) + " job " + std::to_string(JobId) + " raw to " +
         Utf8(PortAddress(port->name)) + ":" +
         std::to_string(PortDword(port->name, qvtcpmon::kLayout.portNumberValue, 9100)));
  port->socket = Connect(port->name);
  return port->socket != INVALID_SOCKET;
}

BOOL WINAPI TcpWritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  auto* port = Live<TcpPort>(hPort);
  if (!port || !pcbWritten) {
    SetLastError(port ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *pcbWritten = 0;
  std::lock_guard guard(port->lock);
  if (port->broken) {
    SetLastError(WSAECONNRESET);
    return FALSE;
  }
  if (port->lpr && port->lpr->Started()) {
    port->lpr->Append(pBuffer, cbBuf);
    *pcbWritten = cbBuf;
    port->sent += cbBuf;
    return TRUE;
  }
  if (port->socket == INVALID_SOCKET) {
    SetLastError(ERROR_NOT_READY);
    return FALSE;
  }
  if (cbBuf == 0) return TRUE;
  DWORD timeout = port->timeouts.WriteTotalTimeoutConstant + port->timeouts.WriteTotalTimeoutMultiplier * cbBuf;
  if (timeout == 0) timeout = g_monitor.writeTimeoutMs;
  if (!WaitFor(port->socket, true, timeout)) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  int sent = send(port->socket, reinterpret_cast<const char*>(pBuffer), static_cast<int>(cbBuf), 0);
  if (sent < 0) {
    int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return TRUE;  // nothing taken this time
    // The connection is gone: it never takes another byte.
    closesocket(port->socket);
    port->socket = INVALID_SOCKET;
    port->broken = true;
    SetLastError(WSAECONNRESET);
    return FALSE;
  }
  *pcbWritten = static_cast<DWORD>(sent);
  port->sent += static_cast<uint64_t>(sent);
  return TRUE;
}

BOOL WINAPI TcpReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  auto* port = Live<TcpPort>(hPort);
  if (!port || !pcbRead) {
    SetLastError(port ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *pcbRead = 0;
  std::lock_guard guard(port->lock);
  if (port->lpr && port->lpr->Started()) return TRUE;  // LPD sends nothing back
  if (port->socket == INVALID_SOCKET) {
    SetLastError(ERROR_NOT_READY);
    return FALSE;
  }
  if (!WaitFor(port->socket, false, port->timeouts.ReadTotalTimeoutConstant)) return TRUE;
  int got = recv(port->socket, reinterpret_cast<char*>(pBuffer), static_cast<int>(cbBuffer), 0);
  if (got < 0) {
    int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return TRUE;
    SetLastError(static_cast<DWORD>(error));
    return FALSE;
  }
  *pcbRead = static_cast<DWORD>(got);
  return TRUE;
}

BOOL WINAPI TcpEndDocPort(HANDLE hPort) {
  auto* port = Live<TcpPort>(hPort);
  if (!port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard guard(port->lock);
  port->broken = false;
  if (port->socket != INVALID_SOCKET || (port->lpr && port->lpr->Started()))
    Note("EndDocPort " + Utf8(port->name) + " " + std::to_string(port->sent) + " bytes");
  if (port->lpr && port->lpr->Started()) {
    const DWORD error = port->lpr->Finish(port->lprDoc, g_monitor.writeTimeoutMs);
    SetLastError(error);
    return error == 0;
  }
  if (port->socket == INVALID_SOCKET) return TRUE;
  // Every byte written may still lie in the connection's buffers: a
  // printer that restarts now resets the connection and never prints them.
  // The document is done once the printer closed its side after our end
  // (it read all of it); a reset fails it, for the spooler to send it
  // again. A printer that keeps the connection open past the write time-out
  // is taken to have the job.
  const DWORD timeout = port->timeouts.WriteTotalTimeoutConstant ? port->timeouts.WriteTotalTimeoutConstant
                                                                 : g_monitor.writeTimeoutMs;
  bool reset = shutdown(port->socket, SD_SEND) != 0;
  const DWORD start = GetTickCount();
  while (!reset) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeout || !WaitFor(port->socket, false, timeout - spent)) break;
    char unread[512];
    const int got = recv(port->socket, unread, sizeof unread, 0);
    if (got == 0) break;  // closed in order
    if (got < 0 && WSAGetLastError() != WSAEWOULDBLOCK) reset = true;
  }
  closesocket(port->socket);
  port->socket = INVALID_SOCKET;
  if (reset) {
    SetLastError(WSAECONNRESET);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI TcpClosePort(HANDLE hPort) {
  auto* port = Live<TcpPort>(hPort);
  if (!port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  TcpEndDocPort(hPort);
  Note("ClosePort " + Utf8(port->name));
  {
    std::lock_guard guard(g_lock);
    g_handles.erase(port);
  }
  delete port;
  return TRUE;
}

BOOL WINAPI TcpSetPortTimeOuts(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD) {
  auto* port = Live<TcpPort>(hPort);
  if (!port || !lpCTO) {
    SetLastError(port ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard guard(port->lock);
  port->timeouts = *lpCTO;
  return TRUE;
}

BOOL WINAPI TcpXcvOpenPort(HANDLE, LPCWSTR pszObject, ACCESS_MASK access, PHANDLE phXcv) {
  if (!phXcv) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string object = pszObject ? pszObject : u"";
  if (!object.empty() && !PortExists(object)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  auto* xcv = new XcvPort{object, access};
  std::lock_guard guard(g_lock);
  g_handles.insert(xcv);
  *phXcv = xcv;
  return TRUE;
}

// A text field of a configuration record, up to its NUL; false when it has
// none within the field.
template <size_t N>
bool FieldText(const WCHAR (&field)[N], std::u16string* out) {
  size_t n = 0;
  while (n < N && field[n]) ++n;
  if (n == N) return false;
  out->assign(field, n);
  return true;
}

bool IsNumericAddress(const std::u16string& text) { return qvplat::IsIpv4Literal(text) || qvplat::IsIpv6Literal(text); }

// "AddPort" of the monitor's own channel: the port's key with its values,
// made through the spooler's registry callbacks (so the running spooler
// knows the port at once, as Windows' monitor keeps it in memory).
DWORD AddPortFromRecord(const PORT_DATA_1& data) {
  std::u16string port, host, community, queue, address;
  if (!FieldText(data.sztPortName, &port) || !FieldText(data.sztHostAddress, &host) ||
      !FieldText(data.sztSNMPCommunity, &community) || !FieldText(data.sztQueue, &queue) ||
      !FieldText(data.sztIPAddress, &address))
    return ERROR_INVALID_PARAMETER;
  if (port.empty() || port.find_first_of(u"\\,") != std::u16string::npos) return ERROR_INVALID_PARAMETER;
  if (data.dwProtocol != PROTOCOL_RAWTCP_TYPE && data.dwProtocol != PROTOCOL_LPR_TYPE) return ERROR_INVALID_PARAMETER;
  if (host.empty() && address.empty()) return ERROR_INVALID_PARAMETER;
  if (PortExists(port)) return ERROR_ALREADY_EXISTS;
  // A version-1 port keeps a numeric host as its address and a name as its
  // host name; a version-2 port names its printer in "HostName" alone.
  if (address.empty() && data.dwVersion < 2 && IsNumericAddress(host)) address = host, host.clear();
  const MONITORREG* reg = g_monitor.init.pMonitorReg;
  const HANDLE spooler = g_monitor.init.hSpooler;
  HANDLE key = nullptr;
  DWORD disposition = 0;
  const std::u16string path = u"Ports\\" + port;
  LONG rc = reg->fpCreateKey(g_monitor.init.hckRegistryRoot, path.c_str(), 0, KEY_ALL_ACCESS, nullptr, &key,
                             &disposition, spooler);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  auto text = [&](const char16_t* name, const std::u16string& value) {
    if (rc == ERROR_SUCCESS)
      rc = reg->fpSetValue(key, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)), spooler);
  };
  auto number = [&](const char16_t* name, DWORD value) {
    if (rc == ERROR_SUCCESS)
      rc = reg->fpSetValue(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value, spooler);
  };
  number(u"Protocol", data.dwProtocol);
  number(u"Version", data.dwVersion);
  text(u"HostName", host);
  text(u"IPAddress", address);
  text(u"HWAddress", u"");
  number(u"PortNumber", data.dwPortNumber ? data.dwPortNumber : data.dwProtocol == PROTOCOL_LPR_TYPE ? 515 : 9100);
  text(u"Queue", queue);
  number(u"Double Spool", data.dwDoubleSpool);
  number(u"SNMP Enabled", data.dwSNMPEnabled);
  number(u"SNMP Index", data.dwSNMPDevIndex);
  // The community kept protected with the machine's key, as the suite keeps it.
  if (rc == ERROR_SUCCESS) {
    DATA_BLOB in{static_cast<DWORD>(community.size() * sizeof(char16_t)),
                 reinterpret_cast<BYTE*>(community.data())},
        out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out)) {
      rc = static_cast<LONG>(GetLastError() ? GetLastError() : ERROR_CANTWRITE);
    } else {
      rc = reg->fpSetValue(key, u"SNMP Community", REG_BINARY, out.pbData, out.cbData, spooler);
      LocalFree(out.pbData);
    }
    SecureZeroMemory(community.data(), community.size() * sizeof(char16_t));
  }
  reg->fpCloseKey(key, spooler);
  // A port written in part is no port.
  if (rc != ERROR_SUCCESS) reg->fpDeleteKey(g_monitor.init.hckRegistryRoot, path.c_str(), spooler);
  return static_cast<DWORD>(rc);
}

// "DeletePort" of the monitor's own channel: the port's key goes.
DWORD DeletePortFromRecord(const DELETE_PORT_DATA_1& data) {
  std::u16string port;
  if (!FieldText(data.psztPortName, &port) || port.empty() || port.find(u'\\') != std::u16string::npos)
    return ERROR_INVALID_PARAMETER;
  if (!PortExists(port)) return ERROR_UNKNOWN_PORT;
  const MONITORREG* reg = g_monitor.init.pMonitorReg;
  const std::u16string path = u"Ports\\" + port;
  return static_cast<DWORD>(reg->fpDeleteKey(g_monitor.init.hckRegistryRoot, path.c_str(), g_monitor.init.hSpooler));
}

DWORD WINAPI TcpXcvDataPort(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                            DWORD cbOutputData, PDWORD pcbOutputNeeded) {
  auto* xcv = Live<XcvPort>(hXcv);
  if (!xcv || !pszDataName || !pcbOutputNeeded) return ERROR_INVALID_PARAMETER;
  std::u16string name = pszDataName;
  if (xcv->object.empty()) {
    // The monitor's own channel adds and deletes ports, for an
    // administrator; the DPU monitor's ports are its AddPort's.
    if (!qvtcpmon::kLayout.addressValue || (name != u"AddPort" && name != u"DeletePort")) return ERROR_INVALID_PARAMETER;
    if (!(xcv->access & SERVER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
    std::lock_guard guard(g_lock);
    if (name == u"AddPort") {
      if (!pInputData || cbInputData < sizeof(PORT_DATA_1)) return ERROR_INVALID_PARAMETER;
      PORT_DATA_1 data;
      std::memcpy(&data, pInputData, sizeof data);
      const DWORD error = AddPortFromRecord(data);
      SecureZeroMemory(&data, sizeof data);
      return error;
    }
    if (!pInputData || cbInputData < sizeof(DELETE_PORT_DATA_1)) return ERROR_INVALID_PARAMETER;
    DELETE_PORT_DATA_1 data;
    std::memcpy(&data, pInputData, sizeof data);
    return DeletePortFromRecord(data);
  }
  auto text = [&](const std::u16string& value) -> DWORD {
    DWORD needed = static_cast<DWORD>((value.size() + 1) * 2);
    *pcbOutputNeeded = needed;
    if (!pOutputData || cbOutputData < needed) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(pOutputData, value.c_str(), needed);
    return ERROR_SUCCESS;
  };
  auto number = [&](DWORD value) -> DWORD {
    *pcbOutputNeeded = 4;
    if (!pOutputData || cbOutputData < 4) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(pOutputData, &value, 4);
    return ERROR_SUCCESS;
  };
  // The port's printer as it was given: a port made by host name keeps its
  // address value empty, and every reader of "IPAddress" wants the printer it
  // opens (the address, or the host name), not the empty field.
  if (name == u"IPAddress") return text(PortAddress(xcv->object));
  if (name == u"HostAddress") {
    std::u16string host = PortString(xcv->object, u"HostName");
    return text(host.empty() ? PortString(xcv->object, u"IPAddress") : host);
  }
  if (name == u"SNMPCommunity") return text(PortSecret(xcv->object, u"SNMP Community"));
  if (name == u"SNMPEnabled") return number(PortDword(xcv->object, u"SNMP Enabled", 0));
  if (name == u"SNMPDeviceIndex") return number(PortDword(xcv->object, u"SNMP Index", 1));
  return ERROR_INVALID_PARAMETER;
}

BOOL WINAPI TcpXcvClosePort(HANDLE hXcv) {
  auto* xcv = Live<XcvPort>(hXcv);
  if (!xcv) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard guard(g_lock);
    g_handles.erase(xcv);
  }
  delete xcv;
  return TRUE;
}

VOID WINAPI TcpShutdown(HANDLE) {
  Note("Shutdown");
  WSACleanup();
}

// What the monitor finds at its start: each port below "Ports" with where
// it prints.
void NotePortsAtStart() {
  if (!qvtcpmon::kLayout.note) return;
  const MONITORREG* reg = g_monitor.init.pMonitorReg;
  HANDLE ports = nullptr;
  if (reg->fpOpenKey(g_monitor.init.hckRegistryRoot, u"Ports", KEY_READ, &ports, g_monitor.init.hSpooler)) return;
  for (DWORD i = 0;; ++i) {
    WCHAR name[260] = {};
    DWORD chars = 259;
    if (reg->fpEnumKey(ports, i, name, &chars, nullptr, g_monitor.init.hSpooler) != ERROR_SUCCESS) break;
    const std::u16string port(name);
    Note("port " + Utf8(port) + " " + Utf8(PortAddress(port)) + ":" +
         std::to_string(PortDword(port, qvtcpmon::kLayout.portNumberValue, 9100)) + " protocol " +
         std::to_string(PortDword(port, u"Protocol", 1)));
  }
  reg->fpCloseKey(ports, g_monitor.init.hSpooler);
}

// The spooler calls the table's entries: each goes behind the guard, so an
// exception becomes FALSE with the last error (XcvDataPort: an error code)
// instead of unwinding into the spooler.
using qvplat::GuardedWithErrorCode;
using qvplat::GuardedWithLastError;

MONITOR2 g_table = [] {
  MONITOR2 t{};
  t.cbSize = sizeof(MONITOR2);
  t.pfnOpenPort = GuardedWithLastError<TcpOpenPort>();
  t.pfnStartDocPort = GuardedWithLastError<TcpStartDocPort>();
  t.pfnWritePort = GuardedWithLastError<TcpWritePort>();
  t.pfnReadPort = GuardedWithLastError<TcpReadPort>();
  t.pfnEndDocPort = GuardedWithLastError<TcpEndDocPort>();
  t.pfnClosePort = GuardedWithLastError<TcpClosePort>();
  t.pfnSetPortTimeOuts = GuardedWithLastError<TcpSetPortTimeOuts>();
  t.pfnXcvOpenPort = GuardedWithLastError<TcpXcvOpenPort>();
  t.pfnXcvDataPort = GuardedWithErrorCode<TcpXcvDataPort>();
  t.pfnXcvClosePort = GuardedWithLastError<TcpXcvClosePort>();
  t.pfnShutdown = GuardedWithLastError<TcpShutdown>();
  return t;
}();

}  // namespace

const MONITORINIT& qvtcpmon::MonitorInit() { return g_monitor.init; }

QV_EXPORT LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT pMonitorInit, PHANDLE phMonitor) {
  return qvplat::GuardedLastError<LPMONITOR2>("InitializePrintMonitor2", nullptr, [&]() -> LPMONITOR2 {
    if (!pMonitorInit || !phMonitor || !pMonitorInit->pMonitorReg || !pMonitorInit->hckRegistryRoot) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return nullptr;
    g_monitor.init = *pMonitorInit;
    g_monitor.connectTimeoutMs = MonitorDword(u"ConnectTimeout", 10000);
    g_monitor.writeTimeoutMs = MonitorDword(u"WriteTimeout", 10000);
    g_table.pfnAddPort = qvtcpmon::kLayout.addPort;
    g_table.pfnDeletePort = qvtcpmon::kLayout.deletePort;
    Note("InitializePrintMonitor2");
    NotePortsAtStart();
    *phMonitor = &g_monitor;
    return &g_table;
  });
}
