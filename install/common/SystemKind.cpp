// The system classification of the driver install and update libraries
// (qvinst/SystemKind.h).
#include "internal/ansi_text.h"
#include "qvinst/SystemKind.h"

#include <cstring>

#include "win/icm.h"
#include "win/sysinfo.h"
#include "win/winspool.h"

namespace qvinst {
namespace {

constexpr char kEnvironmentsKey[] = "System\\CurrentControlSet\\control\\Print\\Environments\\";
constexpr WORD kSuitePersonal = 0x0200;


int ClassifyNt(DWORD major, DWORD minor, bool extended, BYTE productType, WORD suite, bool wow64) {
  const bool workstation = extended && productType == VER_NT_WORKSTATION;
  switch (major) {
    case 3: return minor == 51 ? kOsNt351 : kOsUnknown;
    case 4: return kOsNt4;
    case 5:
      if (minor == 0) return workstation ? kOsWin2000 : kOsWin2000Server;
      if (minor == 1) return (suite & kSuitePersonal) ? kOsXpHome : kOsXpPro;
      if (minor == 2) {
        if (!wow64) return kOsServer2003;
        if (!workstation) return kOsServer2003x64;
        return (suite & kSuitePersonal) ? kOs52x64Personal : kOsXpX64;
      }
      return kOsUnknown;
    case 6:
      if (minor == 0) return wow64 ? (workstation ? kOsVistaX64 : kOsServer2008x64) : (workstation ? kOsVista : kOsServer2008);
      if (minor == 1) return wow64 ? (workstation ? kOsWin7x64 : kOsServer2008R2) : (workstation ? kOsWin7 : kOsWin7Server);
      return wow64 ? (workstation ? kOsWin8x64 : kOsWin8ServerX64) : kOsWin8;
    default: return kOsUnknown;
  }
}

struct EnvironmentRow {
  int kind;
  const char* name;
  int version;
  const char* suffix;
  const char* key;
};
constexpr EnvironmentRow kEnvironments[] = {
    {kEnv9x, "Windows 4.0", 0, "x860", "Windows 4.0\\Drivers"},
    {kEnvNt4, "Windows NT x86", 2, "x862", "Windows NT x86\\Drivers\\Version-2"},
    {kEnvX86, "Windows NT x86", 3, "x863", "Windows NT x86\\Drivers\\Version-3"},
    {kEnvX64, "Windows x64", 3, "x643", "Windows x64\\Drivers\\Version-3"},
};

const EnvironmentRow* RowOf(int kind) {
  for (const EnvironmentRow& row : kEnvironments)
    if (row.kind == kind) return &row;
  return nullptr;
}

// The path with a relative part applied: each leading "..\" removes the
// last folder, the rest is appended.
std::string Apply(std::string base, const char* relative) {
  std::string rest = relative;
  while (rest.rfind("..\\", 0) == 0) {
    const size_t slash = base.find_last_of('\\');
    if (slash != std::string::npos) base.resize(slash);
    rest.erase(0, 3);
  }
  if (rest.empty()) return base;
  if (rest.front() == '\\') rest.erase(0, 1);
  return base + "\\" + rest;
}

}  // namespace

bool IsWow64() {
  HMODULE kernel = LoadLibraryA("kernel32");
  BOOL wow64 = FALSE;
  if (kernel) {
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    if (auto query = reinterpret_cast<IsWow64ProcessFn>(GetProcAddress(kernel, "IsWow64Process")))
      if (!query(GetCurrentProcess(), &wow64)) wow64 = FALSE;
    FreeLibrary(kernel);
  }
  if (wow64) return true;
  // A 64-bit build on an x64 Windows sees the 64-bit system as a 32-bit one
  // under WOW64 does.
  if constexpr (sizeof(void*) == 8) {
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
  }
  return false;
}

int GetOsCode() {
  OSVERSIONINFOEXA ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  static_assert(sizeof ex == 156);
  bool extended = GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)) != FALSE;
  if (!extended) {
    std::memset(&ex, 0, sizeof ex);
    ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    if (!GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex))) return kOsUnknown;
  }
  if (ex.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    if (ex.dwMajorVersion != 4) return kOsUnknown;
    switch (ex.dwMinorVersion) {
      case 0: return kOsWin95;
      case 10: return HIWORD(ex.dwBuildNumber) == 0x045A ? kOsWinMe : kOsWin98;
      case 90: return kOsWinMe;
      default: return kOsUnknown;
    }
  }
  if (ex.dwPlatformId != VER_PLATFORM_WIN32_NT) return kOsUnknown;
  // The product type and suite mask exist only in the extended record of
  // NT 5.0 and later.
  const bool typed = extended && ex.dwMajorVersion >= 5;
  return ClassifyNt(ex.dwMajorVersion, ex.dwMinorVersion, typed, typed ? ex.wProductType : 0,
                    typed ? ex.wSuiteMask : 0, ex.dwMajorVersion >= 5 && IsWow64());
}

int GetEnvironmentKind(int osCode) {
  switch (osCode) {
    case 1: case 2: case 3: return kEnv9x;
    case 12: return kEnvNt4;
    case 101: case 102: case 103: case 107: case 108: case 111: case 112: case 115: case 116: return kEnvX64;
    case 104: case 105: case 106: case 109: case 110: case 113: case 114: return kEnvUnnamed64;
    default: return osCode >= 13 && osCode <= 22 ? kEnvX86 : kEnvNone;
  }
}

const char* EnvironmentName(int kind) {
  const EnvironmentRow* row = RowOf(kind);
  return row ? row->name : nullptr;
}

int DriverVersionOf(int kind) {
  const EnvironmentRow* row = RowOf(kind);
  return row ? row->version : 0;
}

const char* ModelIniSuffix(int kind) {
  const EnvironmentRow* row = RowOf(kind);
  return row ? row->suffix : nullptr;
}

const char* EnvironmentDriversKey(int kind) {
  const EnvironmentRow* row = RowOf(kind);
  return row ? row->key : nullptr;
}

bool UsesDriverPackages(int osCode) {
  switch (osCode) {
    case 18: case 19: case 20: case 21: case 22:
    case 107: case 108: case 111: case 112: case 115: case 116: return true;
    default: return false;
  }
}

bool OpenEnvironmentDriverKey(int kind, const std::string& driverName, HKEY* key) {
  *key = nullptr;
  const EnvironmentRow* row = RowOf(kind);
  if (!row || driverName.empty()) return false;
  const std::string path = std::string(kEnvironmentsKey) + row->key + "\\" + driverName;
  return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, key) == ERROR_SUCCESS ||
         (*key = nullptr, false);
}

bool WriteDriverVendorValues(int kind, const std::string& driverName, const std::string& manufacturer,
                             const std::string& url) {
  HKEY key = nullptr;
  if (!OpenEnvironmentDriverKey(kind, driverName, &key)) return false;
  auto set = [&](const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
  };
  // Both values are written, whatever the first one's answer.
  const bool maker = set("Manufacturer", manufacturer);
  const bool ok = set("OEM URL", url) && maker;
  RegCloseKey(key);
  return ok;
}

std::string ForeignDriverFolder(const std::string& nativeFolder, int kind, bool hostIs64Bit) {
  switch (kind) {
    case kEnv9x: return Apply(nativeFolder, "..\\WIN40");
    case kEnvNt4: return hostIs64Bit ? Apply(nativeFolder, "..\\W32X86") : Apply(nativeFolder, "\\2");
    case kEnvX86: return hostIs64Bit ? Apply(nativeFolder, "..\\W32X86\\3") : Apply(nativeFolder, "\\3");
    case kEnvX64: return nativeFolder;
    default: return {};
  }
}

bool EnsureForeignDriverFolder(const std::string& nativeFolder, int kind, bool hostIs64Bit) {
  const std::string folder = ForeignDriverFolder(nativeFolder, kind, hostIs64Bit);
  if (folder.empty()) return false;
  if (hostIs64Bit) return true;
  return CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::string SelectModelsSection(const std::vector<std::string>& entries, int osCode, int kind) {
  if (entries.empty()) return {};
  const std::string& base = entries.front();
  auto contains = [&](const char* decoration) -> const std::string* {
    const std::string wanted = base + "." + decoration;
    for (const std::string& e : entries)
      if (e.find(wanted) != std::string::npos) return &e;
    return nullptr;
  };
  auto equals = [&](const char* decoration) -> const std::string* {
    const std::string wanted = base + "." + decoration;
    for (const std::string& e : entries)
      if (SameText(e, wanted)) return &e;
    return nullptr;
  };
  auto x86 = [&](const char* versioned) {
    if (const std::string* e = contains(versioned)) return *e;
    if (const std::string* e = equals("NTx86")) return *e;
    if (const std::string* e = equals("NT")) return *e;
    return base;
  };
  auto x64 = [&](const char* versioned) {
    if (const std::string* e = contains(versioned)) return *e;
    if (const std::string* e = equals("NTamd64")) return *e;
    return std::string("NULL");
  };
  switch (osCode) {
    case 1: case 2: case 3: case 12: case 13: case 14: return base;
    case 15: case 16: case 17:
      if (kind == kEnvX86) return x86("NTx86.5");
      return kind == kEnv9x || kind == kEnvNt4 ? base : std::string("NULL");
    case 18: case 19: case 20: case 21: case 22: return x86("NTx86.6");
    case 101: case 102: case 103:
      if (kind == kEnvX64) return x64("NTamd64.5");
      if (kind == kEnvX86) return x86("NTx86.5");
      return kind == kEnv9x || kind == kEnvNt4 ? base : std::string("NULL");
    case 107: case 108: case 111: case 112: case 115: case 116: return x64("NTamd64.6");
    default: return "NULL";
  }
}

std::string PrinterDriverFolder() {
  char folder[MAX_PATH] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed))
    return {};
  return folder;
}

std::string ColourFolder(int osCode, int kind) {
  if (kind == kEnvNt4 || osCode == kOsWin95) return PrinterDriverFolder();
  char folder[MAX_PATH] = {};
  DWORD size = sizeof folder;
  if (!GetColorDirectoryA(nullptr, folder, &size)) return {};
  return folder;
}

}  // namespace qvinst
