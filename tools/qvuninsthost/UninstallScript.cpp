// The uninstall script over the uninstaller library's exports.
#include "UninstallScript.h"

#include <cstring>
#include <type_traits>

#include "qvplat/text.h"
#include "windows.h"
#include "win/icm.h"
#include "win/winspool.h"

namespace qvuninsthost {

namespace {

using TextFn = int(WINAPI*)(LPCSTR);
using VoidFn = int(WINAPI*)();
using NameFn = int(WINAPI*)(int, LPCSTR, LPSTR);
using DevicesFn = int(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPCSTR);

// The uninstaller library's functions, each null until Bind fills it. The pointers hold only while
// the library stays loaded, so the script makes its last call through them before it frees the
// module.
struct Exports {
  TextFn checkDriver = nullptr, numberOfPrinters = nullptr, deletePrinter = nullptr, uninstallDriver = nullptr,
         deleteOemInf = nullptr, jobNumber = nullptr;
  VoidFn deleteDpuPort = nullptr, deleteUsedFile = nullptr;
  NameFn printerName = nullptr;
  DevicesFn deleteDevices = nullptr;
};

// The slot's own type decides the signature the export is called with. GetProcAddress knows names
// only, so a slot of the wrong type would still bind and then be called wrongly.
template <class Fn>
bool Bind(HMODULE module, const char* name, Fn* slot) {
  *slot = reinterpret_cast<Fn>(GetProcAddress(module, name));
  return *slot != nullptr;
}

// The printer's port (empty when it cannot be read).
std::string PortOf(const std::string& printer) {
  // OpenPrinterA takes a writable string, hence the terminated copy.
  std::vector<char> name(printer.begin(), printer.end());
  name.push_back('\0');
  HANDLE handle = nullptr;
  if (!OpenPrinterA(name.data(), &handle, nullptr)) return {};
  DWORD needed = 0;
  // Called without a buffer just to learn the size. If needed stays 0 the port comes back empty.
  GetPrinterA(handle, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1, 0);
  std::string port;
  if (needed && GetPrinterA(handle, 2, info.data(), needed, &needed)) {
    // The name points into the info buffer, so it is copied into a string before that buffer goes.
    const char* p = reinterpret_cast<const PRINTER_INFO_2A*>(info.data())->pPortName;
    port = p ? p : "";
  }
  ClosePrinter(handle);
  return port;
}

// A port of the Standard TCP/IP monitor that no printer prints to.
bool UnusedTcpIpPort(const std::string& port) {
  // Each failure to list ports or printers answers false: a port is deleted only when both lists
  // could be read.
  DWORD needed = 0, count = 0;
  EnumPortsA(nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> ports(needed ? needed : 1, 0);
  if (!EnumPortsA(nullptr, 2, ports.data(), needed, &needed, &count)) return false;
  bool tcpip = false;
  for (DWORD i = 0; i < count; ++i) {
    const auto& p = reinterpret_cast<const PORT_INFO_2A*>(ports.data())[i];
    if (p.pPortName && qvplat::EqualNoCase(p.pPortName, port))
      tcpip = p.pDescription && qvplat::EqualNoCase(p.pDescription, "Standard TCP/IP Port");
  }
  if (!tcpip) return false;
  // Still holds the size of the port list, so it is cleared before it is used for the printers.
  needed = 0;
  EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> printers(needed ? needed : 1, 0);
  if (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, printers.data(), needed, &needed, &count)) return false;
  for (DWORD i = 0; i < count; ++i) {
    const char* p = reinterpret_cast<const PRINTER_INFO_2A*>(printers.data())[i].pPortName;
    if (p && qvplat::EqualNoCase(p, port)) return false;
  }
  return true;
}

// The ports of the package's queues, kept in its own key from before the
// first queue goes until they are deleted: a second run after a kill still
// knows the ports of the queues the first one deleted.
constexpr char kPackageKey[] = "SOFTWARE\\Quorvel\\P7410 Setup\\Uninstall";

// A missing key, a missing value or one of another type gives an empty list, as on a first run.
std::vector<std::string> KeptPorts() {
  std::vector<std::string> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPackageKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return ports;
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, "Ports", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ) {
    // The two extra zero bytes end the walk below even if the stored value lacks its closing
    // zeros.
    std::vector<char> data(size + 2, '\0');
    if (RegQueryValueExA(key, "Ports", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS)
      for (const char* at = data.data(); *at; at += std::strlen(at) + 1) ports.emplace_back(at);
  }
  RegCloseKey(key);
  return ports;
}

// Writes the names one after another, each closed by a zero, with one more zero at the end:
// "LPT1:" and "COM1:" become 6 + 6 + 1 = 13 bytes. If the key cannot be created the run goes on
// with its list in memory.
void KeepPorts(const std::vector<std::string>& ports) {
  std::string data;
  for (const auto& port : ports) data += port + '\0';
  data += '\0';
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPackageKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExA(key, "Ports", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                 static_cast<DWORD>(data.size()));
  RegCloseKey(key);
}

// The package's key, and each parent up to the one below "SOFTWARE" that
// it leaves with nothing in it.
void ForgetPorts() {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kPackageKey);
  std::string key = kPackageKey;
  // The slashes of the key stand at 28, 16 and 8. The first two cuts leave "SOFTWARE\Quorvel\P7410
  // Setup" and "SOFTWARE\Quorvel"; 8 is the length of "SOFTWARE", so the loop ends before touching
  // that key.
  for (size_t slash = key.rfind('\\'); slash != std::string::npos && slash > sizeof "SOFTWARE" - 1;
       slash = key.rfind('\\')) {
    key.resize(slash);
    HKEY open = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &open) != ERROR_SUCCESS) return;
    char name[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    // Asking for item 0 and being told there are no more items is what counts as empty. Another
    // error counts as not empty, and the key stays.
    const bool noKey = RegEnumKeyExA(open, 0, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_NO_MORE_ITEMS;
    // The call before may have overwritten the size.
    size = MAX_PATH;
    const bool noValue = RegEnumValueA(open, 0, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_NO_MORE_ITEMS;
    RegCloseKey(open);
    // Values are checked too because RegDeleteKeyA would delete a key that still has them. Once
    // one parent stays, those above it are not empty either, so the climb ends.
    if (!noKey || !noValue || RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str()) != ERROR_SUCCESS) return;
  }
}

}  // namespace

// Runs the steps in a fixed order: queues, driver, the library's other clean-up, ports, shortcuts,
// colour profile. A step's return value is logged and mostly does not stop the later ones; only a
// missing qvuninst.dll or export ends the run early, with loaded still false.
ScriptResult RunUninstallScript(const ScriptOptions& options) {
  ScriptResult result;
  auto note = [&](const std::string& line) {
    result.log.push_back(line);
    if (options.echo) options.echo(line);
  };
  HMODULE module = LoadLibraryA("qvuninst.dll");
  if (!module) {
    note("LoadLibrary(qvuninst.dll) failed: " + std::to_string(GetLastError()));
    return result;
  }
  Exports e;
  const bool bound = Bind(module, "CheckDriverInstalled", &e.checkDriver) &&
                     Bind(module, "GetNumberOfPrinters", &e.numberOfPrinters) &&
                     Bind(module, "GetPrinterName", &e.printerName) &&
                     Bind(module, "GetPrinterJobNumber", &e.jobNumber) &&
                     Bind(module, "DeleteLogicalPrinter", &e.deletePrinter) &&
                     Bind(module, "UninstallPrinterDriver", &e.uninstallDriver) &&
                     Bind(module, "DeleteDPUPort", &e.deleteDpuPort) &&
                     Bind(module, "DeleteOemInfFile", &e.deleteOemInf) &&
                     Bind(module, "DeletePnPRegistryKey", &e.deleteDevices) &&
                     Bind(module, "DeleteUsedFile", &e.deleteUsedFile);
  if (!bound) {
    note("an export of qvuninst.dll is missing");
    FreeLibrary(module);
    return result;
  }
  result.loaded = true;
  // Hands the value back so that a call can be logged and tested in one expression. The call is
  // made before its line is written, so a line stands for a finished call.
  auto log = [&](const std::string& call, int value) {
    note(call + " = " + std::to_string(value));
    return value;
  };
  const char* driver = options.driverName.c_str();
  // Begins with the ports an interrupted run left, which are needed even if the driver is already
  // gone and the block below is skipped.
  std::vector<std::string> queuePorts = KeptPorts();
  if (log("CheckDriverInstalled(" + options.driverName + ")", e.checkDriver(driver)) == 1) {
    const int count = log("GetNumberOfPrinters(" + options.driverName + ")", e.numberOfPrinters(driver));
    std::vector<std::string> printers;
    // The names are all fetched before a queue is deleted, since a deletion could shift the
    // indexes: with two queues, deleting number 0 may turn number 1 into number 0.
    for (int i = 0; i < count; ++i) {
      char name[MAX_PATH] = {};
      if (log("GetPrinterName(" + std::to_string(i) + ")", e.printerName(i, driver, name)) == 1)
        printers.emplace_back(name);
    }
    for (const auto& printer : printers)
      if (const std::string port = PortOf(printer); !port.empty()) queuePorts.push_back(port);
    // Stored before the first deletion, together with the ports kept earlier. With no queues
    // found, the stored list is left as it is.
    if (!printers.empty()) KeepPorts(queuePorts);
    for (const auto& printer : printers) {
      // The job count is only logged; waiting jobs do not hold back the deletion.
      log("GetPrinterJobNumber(" + printer + ")", e.jobNumber(printer.c_str()));
      log("DeleteLogicalPrinter(" + printer + ")", e.deletePrinter(printer.c_str()));
    }
    log("UninstallPrinterDriver(" + options.driverName + ")", e.uninstallDriver(driver));
    // Windows 8 and later: the named drivers go on the call with the empty name.
    log("UninstallPrinterDriver()", e.uninstallDriver(""));
  }
  log("DeleteDPUPort()", e.deleteDpuPort());
  log("DeleteOemInfFile(" + options.modelName + ")", e.deleteOemInf(options.modelName.c_str()));
  if (!options.deviceIds.empty())
    log("DeletePnPRegistryKey(" + options.deviceIds + ")",
        e.deleteDevices("", options.deviceIds.c_str(), options.deviceConsoleFolder.c_str(), options.deviceKey.c_str()));
  result.usedFileResult = log("DeleteUsedFile()", e.deleteUsedFile());
  FreeLibrary(module);
  // Comes after the queues are deleted, because a port that a remaining printer uses is passed
  // over. A port listed twice, kept from before and found again now, is no longer among the ports
  // the second time once it has been deleted.
  for (const auto& port : queuePorts) {
    if (port.empty() || !UnusedTcpIpPort(port)) continue;
    std::vector<char> name(port.begin(), port.end());
    name.push_back('\0');
    log("package: DeletePort(" + port + ")", DeletePortA(nullptr, nullptr, name.data()));
  }
  // Last of the port steps: a run killed before this point leaves the list for the next one.
  ForgetPorts();
  if (!options.shortcutFolder.empty() || !options.modelShortcutFolder.empty()) {
    HMODULE shortcuts = LoadLibraryA("Uninstall.dll");
    using InvalidFn = int(WINAPI*)(LPCSTR);
    using ModelFn = int(WINAPI*)(LPCSTR, LPCSTR, LPCSTR);
    // Both pointers are null when the library did not load, so the one test below covers a missing
    // library and a missing export.
    auto invalid = shortcuts ? reinterpret_cast<InvalidFn>(GetProcAddress(shortcuts, "RemoveInvalidShortcuts")) : nullptr;
    auto model = shortcuts ? reinterpret_cast<ModelFn>(GetProcAddress(shortcuts, "RemoveInvalidShortcuts2")) : nullptr;
    if (!invalid || !model) {
      note("Uninstall.dll or an export of it is missing");
      // The earlier steps have been done by now, yet loaded turns false, so it also tells of this
      // second library.
      result.loaded = false;
    } else {
      if (!options.modelShortcutFolder.empty())
        log("RemoveInvalidShortcuts2(" + options.modelShortcutFolder + ")",
            model(options.modelShortcutFolder.c_str(), options.shortcutSuffix.c_str(), options.models.c_str()));
      if (!options.shortcutFolder.empty())
        log("RemoveInvalidShortcuts(" + options.shortcutFolder + ")", invalid(options.shortcutFolder.c_str()));
    }
    if (shortcuts) FreeLibrary(shortcuts);
  }
  // TRUE has the profile's file deleted as well as its registration.
  if (!options.colourProfile.empty())
    log("package: UninstallColorProfile(" + options.colourProfile + ")",
        UninstallColorProfileA(nullptr, options.colourProfile.c_str(), TRUE));
  return result;
}

}  // namespace qvuninsthost
