/*
 * Moves a print queue to a new numeric address. The exported function opens the queue, reads its
 * port name and first tries to rewrite the address in that port's registry key. When that fails,
 * it turns to a port named after the address, reusing one that exists or having the port monitor
 * add it, and then writes the queue back with that port.
 */
#include "portedit.h"

#include <string>
#include <vector>

#include "qvplat/host_names.h"
#include "qvplat/text.h"
#include "windows.h"
#include "win/tcpxcv.h"
#include "win/winspool.h"

namespace {

const char16_t kPortsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";

bool IsNumericAddress(const std::u16string& text) { return qvplat::IsIpv4Literal(text) || qvplat::IsIpv6Literal(text); }

bool SetText(HKEY key, const char16_t* name, const std::u16string& value) {
  // REG_SZ data is counted in bytes with its closing null, so an empty value still writes 2 bytes.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
}

// The address of a standard TCP/IP port; a port of another monitor is not
// touched.
bool SetPortAddress(const std::u16string& port, const std::u16string& address) {
  HKEY key = nullptr;
  const std::u16string path = kPortsKey + port;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
  // HostName is emptied together with the address, so that no earlier name stays beside the new
  // one.
  const bool ok = SetText(key, u"IPAddress", address) && SetText(key, u"HostName", u"");
  RegCloseKey(key);
  return ok;
}

// A new raw standard TCP/IP port to the address (TCP 9100), added through
// the monitor's configuration channel as its installers add one while the
// spooler runs: the spooler knows it at once.
bool AddPortOfAddress(const std::u16string& port, const std::u16string& address) {
  PORT_DATA_1 data{};
  // A text as long as its array is refused too: the copies below add no null and rely on the
  // zeroed structure to keep one.
  if (port.size() >= std::size(data.sztPortName) || address.size() >= std::size(data.sztHostAddress)) return false;
  std::copy(port.begin(), port.end(), data.sztPortName);
  std::copy(address.begin(), address.end(), data.sztHostAddress);
  const std::u16string community = u"public";
  std::copy(community.begin(), community.end(), data.sztSNMPCommunity);
  data.dwVersion = 1;
  data.dwProtocol = PROTOCOL_RAWTCP_TYPE;
  data.cbSize = sizeof data;
  data.dwPortNumber = 9100;
  data.dwSNMPDevIndex = 1;
  HANDLE xcv = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  std::u16string monitor = u",XcvMonitor Standard TCP/IP Port";
  if (!OpenPrinterW(monitor.data(), &xcv, &admin)) return false;
  DWORD needed = 0, status = ERROR_GEN_FAILURE;
  const BOOL sent = XcvDataW(xcv, u"AddPort", reinterpret_cast<PBYTE>(&data), sizeof data, nullptr, 0, &needed, &status);
  ClosePrinter(xcv);
  // The return value tells only that the call went through; the monitor's own result is in status,
  // which starts as a failure.
  return sent && status == ERROR_SUCCESS;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ChangePrinterPortSetting(const char* queueName, const char*,
                                                                                const char* newAddress) {
  if (!queueName || !*queueName || !newAddress) return kPortEditBadArgument;
  const std::u16string queue = qvplat::FromAnsi(queueName), address = qvplat::FromAnsi(newAddress);
  if (!IsNumericAddress(address)) return kPortEditBadArgument;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW rights{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(const_cast<LPWSTR>(queue.c_str()), &printer, &rights)) return kPortEditNoQueue;
  DWORD need = 0;
  // The first call has no buffer and only yields the size needed; if that stays 0, the queue
  // counts as unreadable.
  GetPrinterW(printer, 2, nullptr, 0, &need);
  std::vector<BYTE> buffer(need ? need : 1);
  int result = kPortEditNoQueue;
  if (need && GetPrinterW(printer, 2, buffer.data(), need, &need)) {
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    const std::u16string port = info->pPortName ? info->pPortName : u"";
    // An empty port name would make the path the Ports key itself, and the values would land
    // there.
    if (!port.empty() && SetPortAddress(port, address)) {
      result = kPortEditDone;
    } else {
      std::u16string newPort = u"IP_" + address;
      result = kPortEditNotChanged;
      if (SetPortAddress(newPort, address) || AddPortOfAddress(newPort, address)) {
        // The record's other strings still point into buffer, so both buffer and newPort must live
        // until SetPrinterW returns.
        info->pPortName = newPort.data();
        if (SetPrinterW(printer, 2, buffer.data(), 0)) result = kPortEditDone;
      }
    }
  }
  ClosePrinter(printer);
  return result;
}
