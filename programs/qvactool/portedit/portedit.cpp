#include "portedit.h"

#include <string>
#include <vector>

#include "qvplat/text.h"
#include "windows.h"
#include "win/winspool.h"

namespace {

const char16_t kPortsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";

bool IsNumericAddress(const std::u16string& text) {
  if (text.empty() || text.size() > 45) return false;
  bool colon = false, dot = false;
  for (char16_t c : text) {
    const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    if (c == u':') colon = true;
    else if (c == u'.') dot = true;
    else if (!hex) return false;
  }
  return colon || dot;
}

bool SetText(HKEY key, const char16_t* name, const std::u16string& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
}

bool SetNumber(HKEY key, const char16_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

// The address of a standard TCP/IP port; a port of another monitor is not
// touched.
bool SetPortAddress(const std::u16string& port, const std::u16string& address, bool create) {
  HKEY key = nullptr;
  const std::u16string path = kPortsKey + port;
  LONG opened = create ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                         nullptr)
                       : RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (opened != ERROR_SUCCESS) return false;
  bool ok = SetText(key, u"IPAddress", address) && SetText(key, u"HostName", u"");
  if (create) ok = ok && SetNumber(key, u"PortNumber", 9100) && SetNumber(key, u"Protocol", 1);
  RegCloseKey(key);
  return ok;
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
  GetPrinterW(printer, 2, nullptr, 0, &need);
  std::vector<BYTE> buffer(need ? need : 1);
  int result = kPortEditNoQueue;
  if (need && GetPrinterW(printer, 2, buffer.data(), need, &need)) {
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    const std::u16string port = info->pPortName ? info->pPortName : u"";
    if (!port.empty() && SetPortAddress(port, address, false)) {
      result = kPortEditDone;
    } else {
      std::u16string newPort = u"IP_" + address;
      result = kPortEditNotChanged;
      if (SetPortAddress(newPort, address, true)) {
        info->pPortName = newPort.data();
        if (SetPrinterW(printer, 2, buffer.data(), 0)) result = kPortEditDone;
      }
    }
  }
  ClosePrinter(printer);
  return result;
}
