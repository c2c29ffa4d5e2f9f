// Printer driver removal: the driver deleted in every environment and
// version it is installed in, its files that no other driver uses and its
// hardware-ID folder recorded for DeleteUsedFile, the spooler restarted, and
// its language monitor deleted once nothing else needs it. On Windows 8 and
// later the drivers are first named and then removed together with their
// printers.
#include <cstdio>
#include <cstring>

#include "Uninst.h"
#include "qvinst/InfFiles.h"
#include "qvinst/SystemKind.h"
#include "qvplat/text.h"
#include "win/sysinfo.h"
#include "win/winspool.h"

namespace qvuninst {

namespace {

using qvplat::EqualNoCase;

struct Row {
  const char* environment;
  DWORD version;
};
constexpr Row kRows[] = {{"Windows NT x86", 3}, {"Windows NT x86", 2}, {"Windows 4.0", 0}, {"Windows x64", 3}};

bool IsNativeRow(const Row& row) {
  const State& lib = Lib();
  if (lib.generation < 3) return row.version == 2 && std::strcmp(row.environment, "Windows NT x86") == 0;
  return row.version == 3 && std::strcmp(row.environment, lib.wow64 ? "Windows x64" : "Windows NT x86") == 0;
}

// The drivers of an environment at level 3: 0 listed, -2 an environment the
// system does not know, -1 another failure.
int EnumerateDrivers(const char* environment, std::vector<BYTE>* buffer, DWORD* count) {
  auto env = Writable(environment);
  DWORD needed = 0;
  *count = 0;
  if (!EnumPrinterDriversA(nullptr, env.data(), 3, nullptr, 0, &needed, count)) {
    if (GetLastError() == ERROR_INVALID_ENVIRONMENT) return -2;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return -1;
  }
  buffer->assign(needed ? needed : 1, 0);
  return EnumPrinterDriversA(nullptr, env.data(), 3, buffer->data(), needed, &needed, count) ? 0 : -1;
}

const DRIVER_INFO_3A* Entries(const std::vector<BYTE>& buffer) {
  return reinterpret_cast<const DRIVER_INFO_3A*>(buffer.data());
}

std::vector<std::string> SplitMultiString(const char* list) {
  std::vector<std::string> out;
  if (!list) return out;
  for (const char* at = list; *at; at += std::strlen(at) + 1) out.emplace_back(at);
  return out;
}

bool HasExtension(const std::string& file, const char* extension) {
  const size_t dot = file.rfind('.');
  return dot != std::string::npos && EqualNoCase(file.substr(dot), extension);
}

// The description cache the driver compiles beside its description files
// at its first use: named by a ".dxdc" dependent when it lists one (a file
// of the list anyway), else the driver's name made a plain file name with
// ".dxdc". None for a driver without description files.
std::string DescriptionCache(const DRIVER_INFO_3A& entry, const std::vector<std::string>& dependents) {
  for (const auto& file : dependents)
    if (HasExtension(file, ".dxdc") && file.find('\\') != std::string::npos) return {};
  std::string first;
  for (const auto& group : {std::vector<const char*>{".dxdb", ".dxd"}, {".dxdt"}, {".dxds"}}) {
    for (const auto& file : dependents)
      for (const char* extension : group)
        if (first.empty() && HasExtension(file, extension)) first = file;
    if (!first.empty()) break;
  }
  const size_t slash = first.rfind('\\');
  if (slash == std::string::npos || !entry.pName || !*entry.pName) return {};
  std::string name = entry.pName;
  for (char& c : name)
    if (c == '\\' || c == '/' || c == ':') c = '_';
  return first.substr(0, slash + 1) + name + ".dxdc";
}

std::vector<std::string> DriverFileList(const DRIVER_INFO_3A& entry) {
  std::vector<std::string> files = SplitMultiString(entry.pDependentFiles);
  if (std::string cache = DescriptionCache(entry, files); !cache.empty()) files.push_back(std::move(cache));
  if (Lib().generation >= 3)
    for (const char* field : {entry.pConfigFile, entry.pDataFile, entry.pDriverPath, entry.pHelpFile})
      if (field && *field) files.emplace_back(field);
  return files;
}

bool FileSharedWithOtherDriver(const std::string& name, const std::string& file, const DRIVER_INFO_3A* entries,
                               DWORD count, DWORD version) {
  for (DWORD i = 0; i < count; ++i) {
    const DRIVER_INFO_3A& e = entries[i];
    if (e.cVersion != version || EqualNoCase(Text(e.pName), name)) continue;
    if (Lib().generation >= 3)
      for (const char* field : {e.pConfigFile, e.pDataFile, e.pDriverPath, e.pHelpFile})
        if (field && EqualNoCase(field, file)) return true;
    for (const auto& dependent : SplitMultiString(e.pDependentFiles))
      if (EqualNoCase(dependent, file)) return true;
  }
  return false;
}

int MonitorUsedByOtherDriver(const std::string& name, const std::string& monitor, DWORD version,
                             const char* environment) {
  std::vector<BYTE> buffer;
  DWORD count = 0;
  if (EnumerateDrivers(environment, &buffer, &count) != 0) return -1;
  for (DWORD i = 0; i < count; ++i) {
    const DRIVER_INFO_3A& e = Entries(buffer)[i];
    if (e.cVersion == version && !EqualNoCase(Text(e.pName), name) && EqualNoCase(Text(e.pMonitorName), monitor))
      return 1;
  }
  return 0;
}

// A plain file name: what the library may join to a folder of the system's.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:*?\"<>|") == std::string::npos;
}

// The monitor's module: a plain file name the system folder holds.
bool MonitorDllName(const std::string& monitor, std::string* dll) {
  if (!ReadRegistryText(HKEY_LOCAL_MACHINE, std::string(kMonitorsKey) + "\\" + monitor, "Driver", MAX_PATH, dll))
    return false;
  return PlainName(*dll);
}

int MonitorDllShared(const std::string& monitor, const std::string& dll) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMonitorsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    char name[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  RegCloseKey(key);
  for (const auto& name : names) {
    std::string other;
    if (!ReadRegistryText(HKEY_LOCAL_MACHINE, std::string(kMonitorsKey) + "\\" + name, "Driver", MAX_PATH, &other) ||
        other.empty())
      continue;
    if (EqualNoCase(other, dll) && !EqualNoCase(name, monitor)) return 1;
  }
  return 0;
}

std::string DriverDirectory(const char* environment) {
  auto env = Writable(environment);
  char folder[MAX_PATH] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryA(nullptr, env.data(), 1, reinterpret_cast<BYTE*>(folder), MAX_PATH, &needed))
    return {};
  return std::string(folder, strnlen(folder, MAX_PATH));
}

// Only files of the suite's own places are recorded: below the
// environment's driver folder, or directly in the system folder (monitors).
bool MayRecord(const std::string& file, const std::string& driverDir, const std::string& system) {
  if (PathInside(file, driverDir)) return true;
  const size_t slash = file.rfind('\\');
  return slash != std::string::npos && EqualNoCase(file.substr(0, slash), system) && PathInside(file, system);
}

bool CollectDriverFiles(const std::string& name, const std::vector<BYTE>& buffer, DWORD count, const Row& row,
                        std::vector<std::string>* files, std::vector<MonitorRecord>* monitors) {
  // The folders are asked for only when the environment holds the driver:
  // asking makes the environment's driver folder.
  std::string driverDir, system;
  for (DWORD i = 0; i < count; ++i) {
    const DRIVER_INFO_3A& entry = Entries(buffer)[i];
    if (entry.cVersion != row.version || !EqualNoCase(Text(entry.pName), name)) continue;
    if (driverDir.empty()) {
      driverDir = DriverDirectory(row.environment);
      system = SystemFolder();
      if (driverDir.empty() || system.empty()) return false;
    }
    for (const auto& file : DriverFileList(entry)) {
      if (FileSharedWithOtherDriver(name, file, Entries(buffer), count, row.version)) continue;
      if (!MayRecord(file, driverDir, system)) continue;
      files->push_back(file);
      std::string folder, fileName;
      qvinst::SplitPath(file, &folder, &fileName);
      const size_t dot = fileName.rfind('.');
      const std::string base = dot == std::string::npos ? fileName : fileName.substr(0, dot);
      const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
      for (auto [from, to] : {std::pair{".hlp", ".gid"}, std::pair{".xpd", ".bxa"}, std::pair{".ppd", ".abd"}})
        if (EqualNoCase(extension, from)) files->push_back(qvinst::JoinPath(folder, base + to));
      files->push_back(qvinst::JoinPath(driverDir, fileName));
    }
    const std::string monitor = Text(entry.pMonitorName);
    if (IsNativeRow(row) && !monitor.empty()) {
      std::string dll;
      if (MonitorUsedByOtherDriver(name, monitor, row.version, row.environment) == 0 && MonitorDllName(monitor, &dll)) {
        bool listed = false;
        for (const auto& m : *monitors) listed = listed || EqualNoCase(m.name, monitor);
        if (!listed) monitors->push_back({monitor, qvinst::JoinPath(system, dll), dll});
      }
    }
  }
  return true;
}

// The folder the driver's hardware ID names inside the environment's driver
// folder: only a plain name after the value's last backslash, so that an
// empty, "." or ".." tail never names the driver folder or its parent.
std::string HardwareIdFolder(const std::string& name, const Row& row) {
  char path[512];
  std::snprintf(path, sizeof path, "SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\%s\\Drivers\\%s\\%s",
                row.environment, ("version-" + std::to_string(row.version)).c_str(), name.c_str());
  std::string id;
  if (!ReadRegistryText(HKEY_LOCAL_MACHINE, path, "HardwareID", MAX_PATH, &id) || id.empty()) return {};
  const size_t slash = FindLastBackslash(id);
  if (slash == std::string::npos) return {};
  const std::string tail = id.substr(slash + 1);
  if (!PlainName(tail)) return {};
  const std::string driverDir = DriverDirectory(row.environment);
  if (driverDir.empty()) return {};
  return driverDir + "\\" + tail;
}

bool WalkFolder(const std::string& folder, std::vector<std::string>* folders, std::vector<std::string>* files) {
  if (!FolderExists(folder)) return false;
  folders->push_back(folder);
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  std::vector<std::string> subfolders;
  do {
    const std::string entry = found.cFileName;
    if (entry == "." || entry == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) WalkFolder(folder + "\\" + entry, folders, files);
    else files->push_back(folder + "\\" + entry);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return true;
}

void RemoveEulaKey(const std::string& name) {
  DeleteKeyAndEmptyParents(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvel\\Quorvel PostScript Printer Driver\\EULA\\" + name);
}

int RemoveDriver(const std::string& name) {
  State& lib = Lib();
  bool nativeRemoved = true, allExamined = true, monitorsDeleted = true;
  std::vector<MonitorRecord> monitors;
  for (const Row& row : kRows) {
    std::vector<BYTE> buffer;
    DWORD count = 0;
    const int code = EnumerateDrivers(row.environment, &buffer, &count);
    if (code == -2) continue;
    if (code == -1) {
      allExamined = false;
      continue;
    }
    std::vector<std::string> files;
    const size_t monitorsBefore = monitors.size();
    if (!CollectDriverFiles(name, buffer, count, row, &files, &monitors)) {
      allExamined = false;
      continue;
    }
    bool present = false;
    for (DWORD i = 0; i < count; ++i)
      present = present || (Entries(buffer)[i].cVersion == row.version && EqualNoCase(Text(Entries(buffer)[i].pName), name));
    if (!present) continue;
    const std::string hardwareFolder = HardwareIdFolder(name, row);
    // The hardware-ID folder as it is now, walked before the driver goes.
    std::vector<std::string> folders, found;
    if (hardwareFolder.empty() || Listed(lib.usedFolders, hardwareFolder) ||
        !WalkFolder(hardwareFolder, &folders, &found))
      folders.clear(), found.clear();
    // What this row leaves to delete is known to a second run before the
    // spooler deletes the driver: a kill after that loses none of it.
    journal::Fields entry{journal::kDriver, name, row.environment, std::to_string(row.version), journal::kFiles};
    entry.insert(entry.end(), files.begin(), files.end());
    entry.insert(entry.end(), found.begin(), found.end());
    entry.push_back(journal::kFolders);
    entry.insert(entry.end(), folders.begin(), folders.end());
    entry.push_back(journal::kMonitors);
    for (size_t m = monitorsBefore; m < monitors.size(); ++m)
      entry.insert(entry.end(), {monitors[m].name, monitors[m].dllPath, monitors[m].dllName});
    const std::string entryName = journal::Add(entry);
    auto env = Writable(row.environment);
    auto driver = Writable(name);
    const bool deleted =
        lib.generation < 3
            ? DeletePrinterDriverA(nullptr, env.data(), driver.data()) != FALSE
            : DeletePrinterDriverExA(nullptr, env.data(), driver.data(), DPD_DELETE_SPECIFIC_VERSION, row.version) !=
                  FALSE;
    if (deleted) {
      lib.usedFiles.insert(lib.usedFiles.end(), files.begin(), files.end());
      if (row.version == 2 && std::strcmp(row.environment, "Windows NT x86") == 0) RemoveEulaKey(name);
      lib.usedFolders.insert(lib.usedFolders.end(), folders.begin(), folders.end());
      lib.usedFiles.insert(lib.usedFiles.end(), found.begin(), found.end());
    } else {
      journal::Remove(entryName);
      allExamined = false;
      if (IsNativeRow(row)) nativeRemoved = false;
    }
  }
  if (!nativeRemoved) return -1;
  std::vector<std::string> stopped;
  if (!StopSpooler(&stopped) || !StartSpooler(stopped)) return -2;
  for (const auto& monitor : monitors)
    if (!FinishMonitorRemoval(monitor, false, &lib.usedFiles)) monitorsDeleted = false;
  if (!allExamined) return -1;
  return monitorsDeleted ? 0 : -2;
}

bool IsWsdPort(const std::string& port) {
  DWORD needed = 0, count = 0;
  EnumPortsA(nullptr, 2, nullptr, 0, &needed, &count);
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed, 0);
  if (!EnumPortsA(nullptr, 2, buffer.data(), needed, &needed, &count)) return false;
  const auto* ports = reinterpret_cast<const PORT_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (ports[i].pPortName && EqualNoCase(ports[i].pPortName, port))
      return ports[i].pMonitorName && std::strstr(ports[i].pMonitorName, "WSD") != nullptr;
  return false;
}

DWORD CleanupPort(const std::string& port) {
  if (port.size() >= MAX_PATH) return ERROR_INVALID_PARAMETER;
  std::u16string object = u",XcvPort " + qvplat::FromAnsi(port);
  HANDLE xcv = nullptr;
  if (!OpenPrinterW(object.data(), &xcv, nullptr)) return GetLastError();
  DWORD needed = 0, status = 0;
  XcvDataW(xcv, u"CleanupPort", nullptr, 0, nullptr, 0, &needed, &status);
  ClosePrinter(xcv);
  return status;
}

int RemovePendingDrivers() {
  State& lib = Lib();
  const bool wow64 = qvinst::IsWow64();
  int remaining = 0;
  {
    FsRedirectionGuard redirection(wow64);
    std::vector<std::string> printers, ports;
    DWORD needed = 0, count = 0;
    EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed ? needed : 1, 0);
    for (const auto& pending : lib.pendingDrivers) {
      if (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) continue;
      const auto* list = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
      for (DWORD i = 0; i < count; ++i) {
        if (!list[i].pDriverName || !EqualNoCase(list[i].pDriverName, pending)) continue;
        printers.push_back(Text(list[i].pPrinterName));
        if (list[i].pPortName && IsWsdPort(list[i].pPortName)) ports.push_back(list[i].pPortName);
      }
    }
    for (const auto& printer : printers) {
      auto n = Writable(printer);
      PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
      HANDLE handle = nullptr;
      if (!OpenPrinterA(n.data(), &handle, &defaults)) continue;
      DeletePrinter(handle);
      ClosePrinter(handle);
    }
    for (const auto& port : ports) {
      if (CleanupPort(port) != ERROR_BUSY) continue;
      std::vector<std::string> stopped;
      if (StopSpooler(&stopped)) StartSpooler(stopped);
      CleanupPort(port);
    }
    for (const auto& pending : lib.pendingDrivers) RemoveDriver(pending);
    const char* native = qvinst::EnvironmentName(qvinst::GetEnvironmentKind(qvinst::GetOsCode()));
    auto env = Writable(native ? native : "Windows x64");
    needed = 0;
    EnumPrinterDriversA(nullptr, env.data(), 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> drivers(needed ? needed : 1, 0);
    if (EnumPrinterDriversA(nullptr, env.data(), 1, drivers.data(), needed, &needed, &count)) {
      const auto* list = reinterpret_cast<const DRIVER_INFO_1A*>(drivers.data());
      for (DWORD i = 0; i < count; ++i)
        for (const auto& pending : lib.pendingDrivers)
          if (list[i].pName && EqualNoCase(list[i].pName, pending)) ++remaining;
    }
  }
  lib.pendingDrivers.clear();
  return remaining > 0 ? -1 : 0;
}

}  // namespace

int DriverInstalled(const std::string& name, const char* environment, DWORD version) {
  std::vector<BYTE> buffer;
  DWORD count = 0;
  const int code = EnumerateDrivers(environment, &buffer, &count);
  if (code == -2) return 0;
  if (code != 0) return -1;
  for (DWORD i = 0; i < count; ++i)
    if (Entries(buffer)[i].cVersion == version && EqualNoCase(Text(Entries(buffer)[i].pName), name)) return 1;
  return 0;
}

bool FinishMonitorRemoval(const MonitorRecord& monitor, bool goneCounts, std::vector<std::string>* files) {
  auto monitorName = Writable(monitor.name);
  const bool gone = goneCounts && !RegistryKeyExists(HKEY_LOCAL_MACHINE, std::string(kMonitorsKey) + "\\" + monitor.name);
  if (!gone && !DeleteMonitorA(nullptr, nullptr, monitorName.data())) return false;
  if (MonitorDllShared(monitor.name, monitor.dllName) != 0) return true;
  files->push_back(monitor.dllPath);
  if (Lib().wow64) {
    char wow[MAX_PATH] = {};
    const UINT n = GetSystemWow64DirectoryA(wow, MAX_PATH);
    if (n > 0 && n < MAX_PATH) files->push_back(qvinst::JoinPath(std::string(wow, n), monitor.dllName));
  }
  return true;
}

int CheckDriverInstalled(const char* name) {
  if (!name) return 0;
  for (const char* environment : {"Windows NT x86", "Windows 4.0", "Windows x64"}) {
    auto env = Writable(environment);
    DWORD needed = 0, count = 0;
    if (!EnumPrinterDriversA(nullptr, env.data(), 1, nullptr, 0, &needed, &count) &&
        GetLastError() == ERROR_INVALID_ENVIRONMENT)
      continue;
    std::vector<BYTE> buffer(needed ? needed : 1, 0);
    if (!EnumPrinterDriversA(nullptr, env.data(), 1, buffer.data(), needed, &needed, &count)) return 0;
    const auto* list = reinterpret_cast<const DRIVER_INFO_1A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
      if (list[i].pName && EqualNoCase(list[i].pName, name)) return 1;
  }
  return 0;
}

int UninstallPrinterDriver(const char* name) {
  State& lib = Lib();
  if (lib.release >= 12) {
    // Only the empty name starts the removal; a missing one is refused.
    if (!name) return -1;
    if (*name) {
      lib.pendingDrivers.emplace_back(name);
      return 0;
    }
    return RemovePendingDrivers();
  }
  if (lib.generation == -1 || !name) return -1;
  FsRedirectionGuard redirection(lib.wow64);
  return RemoveDriver(name);
}

}  // namespace qvuninst
