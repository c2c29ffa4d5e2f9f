#include "PrintInventory.h"

#include <windows.h>

#include "win/lmshare.h"

namespace qvrinst {
namespace {

// The spooler's enumeration pattern: the size first, then the records.
template <class Enumerate>
bool Records(Enumerate&& enumerate, std::vector<BYTE>* buffer, DWORD* count) {
  DWORD needed = 0;
  *count = 0;
  enumerate(nullptr, 0, &needed, count);
  buffer->assign(needed ? needed : 1, 0);
  return enumerate(buffer->data(), needed, &needed, count) != FALSE;
}

}  // namespace

void CRemotePrintInventory::Clear() {
  drivers.clear();
  monitors.clear();
  ports.clear();
  printers.clear();
  printShares.clear();
  shares.clear();
}

int CRemotePrintInventory::CollectDrivers(const std::string& pc, int processorKind) {
  std::vector<const char*> environments = {"Windows 4.0", "Windows NT x86"};
  if (processorKind == 2) environments.push_back("Windows x64");
  LPSTR server = const_cast<LPSTR>(pc.c_str());
  for (const char* environment : environments) {
    std::vector<BYTE> buffer;
    DWORD count = 0;
    if (!Records(
            [&](LPBYTE b, DWORD size, LPDWORD needed, LPDWORD n) {
              return EnumPrinterDriversA(server, const_cast<LPSTR>(environment), 3, b, size, needed, n);
            },
            &buffer, &count))
      return 0;
    const auto* records = reinterpret_cast<const DRIVER_INFO_3A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      const char* env = records[i].pEnvironment ? records[i].pEnvironment : "";
      InstalledDriver d;
      d.version = records[i].cVersion;
      d.processorKind = lstrcmpiA(env, "Windows x64") == 0 ? 2
                        : (lstrcmpiA(env, "Windows 4.0") == 0 || lstrcmpiA(env, "Windows NT x86") == 0) ? 1
                                                                                                      : 0;
      d.name = records[i].pName ? records[i].pName : "";
      drivers.push_back(std::move(d));
    }
  }
  return 1;
}

int CRemotePrintInventory::CollectMonitors(const std::string& pc) {
  std::vector<BYTE> buffer;
  DWORD count = 0;
  LPSTR server = const_cast<LPSTR>(pc.c_str());
  if (!Records([&](LPBYTE b, DWORD size, LPDWORD needed,
                   LPDWORD n) { return EnumMonitorsA(server, 2, b, size, needed, n); },
               &buffer, &count))
    return 0;
  const auto* records = reinterpret_cast<const MONITOR_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) monitors.push_back(records[i].pName ? records[i].pName : "");
  return 1;
}

int CRemotePrintInventory::CollectPorts(const std::string& pc) {
  std::vector<BYTE> buffer;
  DWORD count = 0;
  LPSTR server = const_cast<LPSTR>(pc.c_str());
  if (!Records([&](LPBYTE b, DWORD size, LPDWORD needed,
                   LPDWORD n) { return EnumPortsA(server, 2, b, size, needed, n); },
               &buffer, &count))
    return 0;
  const auto* records = reinterpret_cast<const PORT_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) ports.push_back(records[i].pPortName ? records[i].pPortName : "");
  return 1;
}

int CRemotePrintInventory::CollectPrinters(const std::string& pc) {
  std::vector<BYTE> buffer;
  DWORD count = 0;
  LPSTR server = const_cast<LPSTR>(pc.c_str());
  if (!Records([&](LPBYTE b, DWORD size, LPDWORD needed,
                   LPDWORD n) { return EnumPrintersA(PRINTER_ENUM_NAME, server, 2, b, size, needed, n); },
               &buffer, &count))
    return 0;
  const auto* records = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    const std::string name = records[i].pPrinterName ? records[i].pPrinterName : "";
    const size_t slash = name.rfind('\\');
    printers.push_back(slash == std::string::npos ? name : name.substr(slash + 1));
  }
  return 1;
}

int CRemotePrintInventory::CollectShares(const std::string& pc) {
  char folder[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryA(folder, sizeof folder);
  if (n == 0 || n >= sizeof folder) return 0;
  HMODULE netapi = LoadLibraryA((std::string(folder) + "\\Netapi32.DLL").c_str());
  if (!netapi) return 0;
  auto shareEnum = reinterpret_cast<PFN_NetShareEnum>(reinterpret_cast<void*>(GetProcAddress(netapi, "NetShareEnum")));
  auto release =
      reinterpret_cast<PFN_NetApiBufferFree>(reinterpret_cast<void*>(GetProcAddress(netapi, "NetApiBufferFree")));
  int result = 0;
  if (shareEnum && release) {
    const int wide = MultiByteToWideChar(CP_OEMCP, 0, pc.c_str(), -1, nullptr, 0);
    std::u16string server(wide > 0 ? static_cast<size_t>(wide) : 1, u'\0');
    if (wide > 0) MultiByteToWideChar(CP_OEMCP, 0, pc.c_str(), -1, reinterpret_cast<LPWSTR>(server.data()), wide);
    DWORD resume = 0;
    for (;;) {
      BYTE* block = nullptr;
      DWORD read = 0, total = 0;
      const NET_API_STATUS status = shareEnum(server.data(), 2, &block, MAX_PREFERRED_LENGTH, &read, &total, &resume);
      if (status != NERR_Success && status != ERROR_MORE_DATA) break;
      const auto* records = reinterpret_cast<const SHARE_INFO_2*>(block);
      for (DWORD i = 0; i < read; ++i) {
        char name[260] = {};
        WideCharToMultiByte(CP_OEMCP, 0, reinterpret_cast<LPCWSTR>(records[i].shi2_netname), -1, name,
                            sizeof name - 1, nullptr, nullptr);
        if (records[i].shi2_type == STYPE_PRINTQ) printShares.push_back(name);
        shares.push_back(name);
      }
      if (block) release(block);
      if (status == NERR_Success) {
        result = 1;
        break;
      }
    }
  }
  FreeLibrary(netapi);
  return result;
}

}  // namespace qvrinst
