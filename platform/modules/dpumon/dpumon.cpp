// The DPU port monitor's ports: below "Ports" of its monitor key, the port's
// address as the value named by the port and the port's own key with
// "Protocol" and "SvrPort" (the raw TCP port, 9100), as the driver install
// reads them back across an upgrade. Every port prints raw TCP.
//
// AddPort takes no dialog: the caller hands the port over in the values of
// the machine key named by one space ("PortName", "IPAddress", "Protocol"),
// written before the call and deleted after it.
//
// The maker's monitor lies outside the suite: this stand-in records each
// call it is given in "QvDPUmon.log" beside its file (the system folder),
// for the tests to read what the install handed it.
#include <string>

#include "port_monitor.h"
#include "qvplat/guard.h"
#include "qvplat/machine.h"
#include "standin_log.h"
#include "win/registry.h"

namespace {

constexpr DWORD kRawPort = 9100;

HMODULE g_self = nullptr;

void Note(const std::string& line) { qvtest::AppendStandInLineBeside(g_self, u"QvDPUmon.log", line); }

struct Reg {
  const MONITORINIT& init = qvtcpmon::MonitorInit();
  const MONITORREG* reg = init.pMonitorReg;
};

// A text value of the hand-over key; empty when missing.
std::u16string HandOverText(HKEY key, const char16_t* name) {
  WCHAR buffer[260] = {};
  DWORD type = 0, size = sizeof(buffer) - sizeof(WCHAR);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  return std::u16string(buffer);
}

bool ValidPortName(const std::u16string& name) {
  return !name.empty() && name.size() < 128 && name.find_first_of(u"\\,") == std::u16string::npos;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL WINAPI DpuAddPort(HANDLE, LPWSTR, HWND, LPWSTR) {
  HKEY handOver = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u" ", 0, KEY_READ, &handOver) != ERROR_SUCCESS)
    return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string name = HandOverText(handOver, u"PortName");
  const std::u16string address = HandOverText(handOver, u"IPAddress");
  DWORD protocol = 1, type = 0, size = sizeof protocol;
  if (RegQueryValueExW(handOver, u"Protocol", nullptr, &type, reinterpret_cast<BYTE*>(&protocol), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD)
    protocol = 1;
  RegCloseKey(handOver);
  Note("AddPort " + qvplat::ToUtf8(name) + " " + qvplat::ToUtf8(address) + " protocol " + std::to_string(protocol));
  if (!ValidPortName(name) || address.empty()) return Fail(ERROR_INVALID_PARAMETER);
  Reg r;
  if (!r.reg) return Fail(ERROR_NOT_READY);
  HANDLE ports = nullptr, port = nullptr;
  DWORD disposition = 0;
  const std::u16string path = u"Ports\\" + name;
  if (r.reg->fpOpenKey(r.init.hckRegistryRoot, path.c_str(), KEY_READ, &port, r.init.hSpooler) == ERROR_SUCCESS) {
    r.reg->fpCloseKey(port, r.init.hSpooler);
    return Fail(ERROR_ALREADY_EXISTS);
  }
  LONG rc = r.reg->fpCreateKey(r.init.hckRegistryRoot, u"Ports", 0, KEY_ALL_ACCESS, nullptr, &ports, &disposition,
                               r.init.hSpooler);
  if (rc == ERROR_SUCCESS)
    rc = r.reg->fpSetValue(ports, name.c_str(), REG_SZ, reinterpret_cast<const BYTE*>(address.c_str()),
                           static_cast<DWORD>((address.size() + 1) * 2), r.init.hSpooler);
  if (rc == ERROR_SUCCESS)
    rc = r.reg->fpCreateKey(ports, name.c_str(), 0, KEY_ALL_ACCESS, nullptr, &port, &disposition, r.init.hSpooler);
  if (rc == ERROR_SUCCESS) {
    rc = r.reg->fpSetValue(port, u"Protocol", REG_DWORD, reinterpret_cast<const BYTE*>(&protocol), 4,
                           r.init.hSpooler);
    if (rc == ERROR_SUCCESS)
      rc = r.reg->fpSetValue(port, u"SvrPort", REG_DWORD, reinterpret_cast<const BYTE*>(&kRawPort), 4,
                             r.init.hSpooler);
    r.reg->fpCloseKey(port, r.init.hSpooler);
  }
  // A port written in part is no port: its value and key go again.
  if (rc != ERROR_SUCCESS && ports) {
    r.reg->fpDeleteKey(ports, name.c_str(), r.init.hSpooler);
    r.reg->fpDeleteValue(ports, name.c_str(), r.init.hSpooler);
  }
  if (ports) r.reg->fpCloseKey(ports, r.init.hSpooler);
  return rc == ERROR_SUCCESS ? TRUE : Fail(static_cast<DWORD>(rc));
}

BOOL WINAPI DpuDeletePort(HANDLE, LPWSTR, HWND, LPWSTR pPortName) {
  Note("DeletePort " + (pPortName ? qvplat::ToUtf8(pPortName) : std::string("(none)")));
  if (!pPortName || !ValidPortName(pPortName)) return Fail(ERROR_INVALID_PARAMETER);
  Reg r;
  if (!r.reg) return Fail(ERROR_NOT_READY);
  HANDLE ports = nullptr;
  if (r.reg->fpOpenKey(r.init.hckRegistryRoot, u"Ports", KEY_ALL_ACCESS, &ports, r.init.hSpooler) != ERROR_SUCCESS)
    return Fail(ERROR_UNKNOWN_PORT);
  const LONG key = r.reg->fpDeleteKey(ports, pPortName, r.init.hSpooler);
  const LONG value = r.reg->fpDeleteValue(ports, pPortName, r.init.hSpooler);
  r.reg->fpCloseKey(ports, r.init.hSpooler);
  if (key != ERROR_SUCCESS && value != ERROR_SUCCESS) return Fail(ERROR_UNKNOWN_PORT);
  return TRUE;
}

}  // namespace

const qvtcpmon::PortLayout qvtcpmon::kLayout{nullptr,
                                             nullptr,
                                             u"SvrPort",
                                             0,
                                             qvplat::GuardedWithLastError<DpuAddPort>(),
                                             qvplat::GuardedWithLastError<DpuDeletePort>(),
                                             &Note};

// The record lies beside the module's own file.
QV_EXPORT BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = reinterpret_cast<HMODULE>(self);
  return TRUE;
}
