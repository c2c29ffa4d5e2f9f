// The selected model's driver installed from the media (its files staged,
// the newer ones copied, its registry lines, language monitor, driver,
// colour profile and support link, its INF registered), and a printer made
// for it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvinst/SystemKind.h"
#include "windows.h"
#include "win/setupapi_inf.h"

using qvez::Text;

namespace {

constexpr char kOverwriteRefused[] = "Unable to overwrite driver.\nRestart your computer and try again.";
constexpr char kInfUnreadable[] = "Unable to read the installation file.";

std::string InJoin(const std::string& folder, const std::string& name) {
  if (name.empty()) return folder;
  if (folder.empty()) return name;
  char joined[MAX_PATH];
  return KZEz_PathCat(folder.c_str(), name.c_str(), joined) ? joined : "";
}

std::string InDriverFolder() {
  char folder[MAX_PATH] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &needed))
    return {};
  return folder;
}

bool InHasExtension(const std::string& name, const char* extension) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && lstrcmpiA(name.c_str() + dot, extension) == 0;
}

bool StartsWithText(const std::string& text, const std::string& head) {
  return text.size() >= head.size() && lstrcmpiA(text.substr(0, head.size()).c_str(), head.c_str()) == 0;
}

}  // namespace

const char* CKZEzInst::Environment() const {
  if (KZEz_Is9xKind(osKind_)) return "Windows 4.0";
  // The system's own: a 64-bit Windows's whether this build runs there
  // natively or under WOW64 (the driver install's rule), else 32-bit NT's.
  return qvinst::IsWow64() ? "Windows x64" : "Windows NT x86";
}

int CKZEzInst::IsDriverRegistryLine(HKEY root, const char* subkey) const {
  // The family's own keys, and the driver's key of the spooler.
  const std::string key = Text(subkey);
  if (key.find("..") != std::string::npos) return 0;
  if ((root == HKEY_LOCAL_MACHINE || root == HKEY_CURRENT_USER) && StartsWithText(key, "Software\\Quorvel\\"))
    return 1;
  const std::string driverKey = std::string("System\\CurrentControlSet\\Control\\Print\\Environments\\") +
                                Environment() + "\\Drivers\\Version-3\\" + modelName_;
  return root == HKEY_LOCAL_MACHINE && (lstrcmpiA(key.c_str(), driverKey.c_str()) == 0 ||
                                        StartsWithText(key, driverKey + "\\"));
}

int CKZEzInst::WriteRegistryLine(const char* line) {
  HKEY root = nullptr;
  char subkey[MAX_PATH], name[MAX_PATH], value[MAX_PATH];
  DWORD flags = 0;
  if (!SplitAddRegistry(line, &root, subkey, name, value, &flags) || !IsDriverRegistryLine(root, subkey)) {
    SilentMessageBox(2, kInfUnreadable);
    return 0;
  }
  // The INF's type flags: a number, an expandable text, else a text.
  int ok = 0;
  if ((flags & 0xFFFF0001u) == 0x00010001u) {
    ok = KZEz_SetRegDword(root, subkey, name, std::strtoul(value, nullptr, 0));
  } else if (flags == 0x00020000u) {
    HKEY key = nullptr;
    ok = RegCreateKeyExA(root, subkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) == ERROR_SUCCESS &&
         RegSetValueExA(key, name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value),
                        static_cast<DWORD>(std::strlen(value) + 1)) == ERROR_SUCCESS;
    if (key) RegCloseKey(key);
  } else if (flags == 0) {
    ok = KZEz_SetRegString(root, subkey, name, value);
  } else {
    SilentMessageBox(2, kInfUnreadable);
    return 0;
  }
  if (!ok) SilentMessageBox(-1, nullptr);
  return ok;
}

// One driver installation as its steps hand it on.
struct CKZEzInst::DriverInstall {
  struct Entry {
    std::string source, folder, target;
  };
  _KZPRTINS_INFO info;
  bool nt = false;
  char staging[MAX_PATH] = {};  // the media's files expanded
  std::vector<Entry> all;       // every file of the driver
  std::vector<Entry> copies;    // the ones missing or older where they go
  std::string driverFolder;     // the system's printer driver folder (NT)
  char manufacturer[MAX_PATH] = {};
};

int CKZEzInst::InstallDriver() {
  if (!infPath_[0]) return 0;
  DriverInstall run;
  run.nt = KZEz_IsNtKind(osKind_);
  if (!StageDriverFiles(run) || !CopyNewerDriverFiles(run) || !PlaceNtDriverFiles(run) || !AddDriver(run) ||
      !LinkColorProfileAndSupport(run) || !RemoveStagedFiles(run))
    return 0;
  return KeepInfCopy(run);
}

// The model's files (and its language monitor's) expanded from the media
// into a folder of their own.
int CKZEzInst::StageDriverFiles(DriverInstall& run) {
  char system[MAX_PATH] = {};
  if (!GetSystemDirectoryA(system, sizeof system)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  _KZPRTINS_INFO& info = run.info;
  KZEzStringList sources, folders, targets;
  if (!GetDataSection(infPath_, modelName_, &info) || !GetCopyFiles(infPath_, modelName_, sources, folders, targets))
    return 0;
  if (!info.MonitorName.empty()) {
    sources.push_back(info.MonitorFile);
    folders.emplace_back(system);
    targets.push_back(info.MonitorFile);
  }
  if (!CreateTempDir(run.staging)) return 0;
  for (const std::string& source : sources) {
    char sub[MAX_PATH] = {};
    GetSourceDisksSubPath(source.c_str(), infFolder_, sub);
    if (CopyFiles(InJoin(infFolder_, sub).c_str(), run.staging, source.c_str(), nullptr).empty()) return 0;
  }
  if (IsUseCoreDriverInf(modelName_, infPath_) &&
      !GetCoreDriverFiles(infPath_, modelName_, run.staging, sources, targets, folders))
    return 0;
  for (size_t i = 0; i < sources.size(); ++i) run.all.push_back({sources[i], folders[i], targets[i]});
  return 1;
}

// Each file missing or older where it goes is copied there.
int CKZEzInst::CopyNewerDriverFiles(DriverInstall& run) {
  const char* staging = run.staging;
  for (DriverInstall::Entry e : run.all) {
    const bool exists = KZEz_IsExistFile(InJoin(e.folder, e.target).c_str());
    int need = 0;
    if (!GetNeedDriverFileCopy(staging, e.folder.c_str(), e.source.c_str(), e.target.c_str(), &need)) return 0;
    if (exists && need == 0) continue;
    if (const size_t commas = e.source.find(",,,"); commas != std::string::npos) e.source.resize(commas);
    if (need == 1 && !IsDriverFileWritable(e.folder.c_str(), e.target.c_str())) {
      // The installed file in use goes (now or at the restart) so that the
      // new one can take its name; the staged source stays to be copied.
      if (!run.nt || !DeleteExistFile(InJoin(e.folder, e.target).c_str())) {
        KZEz_MessageBox(nullptr, kOverwriteRefused, MB_ICONERROR);
        return 0;
      }
    }
    run.copies.push_back(e);
  }
  for (const DriverInstall::Entry& e : run.copies)
    if (CopyFiles(staging, e.folder.c_str(), e.source.c_str(), e.target.c_str()).empty()) {
      // A monitor in use stays: it may serve other printers, and this run
      // has not added it yet.
      if (run.nt) KZEz_MessageBox(nullptr, kOverwriteRefused, MB_ICONERROR);
      return 0;
    }
  return 1;
}

// NT's driver folder holds every file of the driver for the spooler to take,
// and the data file's versioned copy follows the new one.
int CKZEzInst::PlaceNtDriverFiles(DriverInstall& run) {
  if (!run.nt) return 1;
  const char* staging = run.staging;
  run.driverFolder = InDriverFolder();
  if (run.driverFolder.empty()) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  for (const DriverInstall::Entry& e : run.all)
    if (e.folder == run.driverFolder && !KZEz_IsExistFile(InJoin(e.folder, e.target).c_str()) &&
        CopyFiles(staging, e.folder.c_str(), e.source.c_str(), e.target.c_str()).empty())
      return 0;
  for (const DriverInstall::Entry& e : run.copies) {
    if (lstrcmpiA(e.source.c_str(), run.info.DataFile.c_str()) != 0) continue;
    char versioned[MAX_PATH] = {};
    GetVersionCheckPath(e.folder.c_str(), versioned);
    if (KZEz_IsExistDir(versioned)) {
      if (CopyFiles(staging, versioned, e.source.c_str(), e.target.c_str()).empty()) return 0;
      if (InHasExtension(e.target, ".xpd")) {
        const std::string bxa = e.target.substr(0, e.target.rfind('.')) + ".bxa";
        if (!DeleteExistFile(InJoin(versioned, bxa).c_str())) return 0;
      }
    }
    break;
  }
  return 1;
}

// The INF's registry lines, the language monitor and the driver itself.
int CKZEzInst::AddDriver(DriverInstall& run) {
  _KZPRTINS_INFO& info = run.info;
  KZEzStringList lines;
  if (GetAddRegistry(infPath_, modelName_, lines))
    for (const std::string& line : lines)
      if (!WriteRegistryLine(line.c_str())) return 0;
  if (!info.MonitorName.empty()) {
    MONITOR_INFO_2A monitor{};
    monitor.pName = info.MonitorName.data();
    monitor.pEnvironment = const_cast<char*>(Environment());
    monitor.pDLLName = info.MonitorFile.data();
    if (!AddMonitorA(nullptr, 2, reinterpret_cast<BYTE*>(&monitor)) &&
        GetLastError() != ERROR_PRINT_MONITOR_ALREADY_INSTALLED && GetLastError() != ERROR_ALREADY_EXISTS) {
      SilentMessageBox(-1, nullptr);
      return 0;
    }
  }
  // The dependent files, grown as they come: a long list is never cut.
  std::string dependents;
  for (const DriverInstall::Entry& e : run.all) {
    if (osKind_ == kKzEzOsNt5 && e.folder != run.driverFolder) continue;
    if (InHasExtension(e.target, ".icm")) {
      if (osKind_ == kKzEzOsNt5) continue;
      dependents += InJoin("COLOR", e.target) + '\0';
      continue;
    }
    dependents += e.target + '\0';
  }
  dependents += '\0';
  DRIVER_INFO_3A driver{};
  // The driver generation of the system: 3 (user mode) from Windows 2000
  // on, 2 on NT 4.0, 0 on Windows 9x.
  driver.cVersion = osKind_ == kKzEzOsNt5 ? 3 : osKind_ == kKzEzOsNt4 ? 2 : 0;
  driver.pName = modelName_;
  driver.pEnvironment = const_cast<char*>(Environment());
  driver.pDriverPath = info.DriverFile.data();
  driver.pDataFile = info.DataFile.data();
  driver.pConfigFile = info.ConfigFile.data();
  driver.pHelpFile = info.HelpFile.empty() ? nullptr : info.HelpFile.data();
  driver.pDependentFiles = dependents.data();
  driver.pMonitorName = info.MonitorName.empty() ? nullptr : info.MonitorName.data();
  driver.pDefaultDataType = info.DefaultDataType.empty() ? nullptr : info.DefaultDataType.data();
  if (!AddPrinterDriverA(nullptr, 3, reinterpret_cast<BYTE*>(&driver))) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

// The model's colour profile for the driver's printers, and the maker's
// support address.
int CKZEzInst::LinkColorProfileAndSupport(DriverInstall& run) {
  char profile[MAX_PATH] = {};
  if (!GetColorProfile(profile)) return 0;
  if (profile[0]) {
    if (char* comma = std::strchr(profile, ',')) *comma = '\0';
    KZEzStringList printers;
    if (!InstallColorProfile(profile) || !GetPrinterUsePrinterDriver(modelName_, printers)) return 0;
    for (const std::string& printer : printers)
      if (!AssociateColorProfile(profile, printer.c_str())) return 0;
  }
  char url[MAX_PATH] = {};
  GetManufacturer(run.manufacturer);
  GetOemUrl(run.manufacturer, url);
  return !(run.manufacturer[0] && url[0] && !SetOemUrl(run.manufacturer, url));
}

// The copies the spooler has taken (Windows 2000 and later) and the staging
// folder go.
int CKZEzInst::RemoveStagedFiles(DriverInstall& run) {
  if (osKind_ == kKzEzOsNt5)
    for (const DriverInstall::Entry& e : run.all)
      if (e.folder == run.driverFolder && !DeleteExistFile(InJoin(e.folder, e.target).c_str())) return 0;
  return DeleteExistDir(run.staging) ? 1 : 0;
}

// The INF kept where the system finds it again: Windows 9x's INF\OTHER
// under the maker's name, else the system's own copy (oem<N>.inf), by which
// it knows the driver package.
int CKZEzInst::KeepInfCopy(DriverInstall& run) {
  if (!run.nt) {
    char windows[MAX_PATH] = {};
    if (!GetWindowsDirectoryA(windows, sizeof windows)) return 0;
    const std::string other = InJoin(windows, "INF\\OTHER");
    if (!KZEz_IsExistDir(other.c_str()) && !KZEz_MkDir(other.c_str())) {
      SilentMessageBox(-1, nullptr);
      return 0;
    }
    const std::string name = std::string(run.manufacturer) + infFile_;
    return KZEz_CopyFile(infPath_, InJoin(other, name).c_str(), silent_);
  }
  if (!SetupCopyOEMInfA(infPath_, infFolder_, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr) &&
      GetLastError() != ERROR_FILE_EXISTS) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

int CKZEzInst::CreatePrinter(const char* printer, const char* port, const char* comment) {
  if (IsExistPrinter(printer)) {
    // Another queue of that name is the user's: it goes only when asked.
    if (silent_) {
      KZEz_SetExitCode(5);
      return 0;
    }
    char text[MAX_PATH + 80];
    std::snprintf(text, sizeof text, "The printer %s already exists. Do you want to replace it?", printer);
    if (KZEz_MessageBox(nullptr, text, MB_ICONQUESTION | MB_YESNO) != IDYES) return 0;
    if (!DelPrinter(printer, drvKind_)) return 0;
  }
  DWORD needed = 0, count = 0;
  EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &count);
  const bool anyBefore = needed != 0;
  std::string name = Text(printer), portName = Text(port), remark = Text(comment), processor = "winprint",
              type = "RAW";
  PRINTER_INFO_2A info{};
  info.pPrinterName = name.data();
  info.pPortName = portName.data();
  info.pDriverName = modelName_;
  info.pComment = remark.data();
  info.pPrintProcessor = processor.data();
  info.pDatatype = type.data();
  if (osKind_ == kKzEzOsNt5) info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  HANDLE handle = AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&info));
  if (!handle) {
    if (silent_) KZEz_SetExitCode(5);
    else KZEz_LastErrorMessageBox(nullptr);
    return 0;
  }
  ClosePrinter(handle);
  if (!anyBefore && SetDefaultPrinterKZ(printer) != 1) return 0;
  char profile[MAX_PATH] = {};
  if (!GetColorProfile(profile)) return 0;
  if (profile[0]) {
    if (char* comma = std::strchr(profile, ',')) *comma = '\0';
    if (!AssociateColorProfile(profile, printer)) return 0;
  }
  return KZEz_IsNtKind(osKind_) ? 1 : SetDefaultDevmode_95(printer);
}

int CKZEzInst::GetColorProfile(char* out) {
  out[0] = '\0';
  if (!KZEz_HasColorProfiles(osKind_)) return 1;
  const std::string key = "\"" + std::string(modelName_) + "\"";
  char value[MAX_PATH] = {};
  for (const char* section : {"QUORVEL.NTamd64", "QVIDPF.NTamd64", "QVIDPF", "QUORVEL"})
    if (KZEz_GetPrivateProfileString(section, key.c_str(), "", value, sizeof value, infPath_)) break;
  if (!value[0]) {
    SilentMessageBox(2, kInfUnreadable);
    return 0;
  }
  std::string install = value;
  install = install.substr(0, install.find(','));
  char copy[MAX_PATH] = {};
  if (!KZEz_GetPrivateProfileString(install.c_str(), "CopyFiles", "", copy, sizeof copy, infPath_)) {
    SilentMessageBox(2, kInfUnreadable);
    return 0;
  }
  std::string colour;
  for (const char* p = copy; colour.empty();) {
    const char* comma = std::strchr(p, ',');
    std::string item(p, comma ? comma - p : std::strlen(p));
    const size_t first = item.find_first_not_of(" \t");
    item = first == std::string::npos ? std::string() : item.substr(first, item.find_last_not_of(" \t") - first + 1);
    if (item.empty()) return 1;
    if (item[0] != '@') {
      const UINT number = GetPrivateProfileIntA("DestinationDirs", item.c_str(), 0, infPath_);
      if (number == 23 || number == 66003) colour = item;
    }
    if (!comma) break;
    p = comma + 1;
  }
  if (colour.empty()) return 1;
  char lines[MAX_PATH] = {};
  GetPrivateProfileSectionA(colour.c_str(), lines, sizeof lines, infPath_);
  KZEz_TrimString(lines);
  if (!lines[0]) {
    SilentMessageBox(2, kInfUnreadable);
    return 0;
  }
  // The profile is copied into the colour folder under this name.
  if (std::strpbrk(lines, "\\/:") || std::strstr(lines, "..")) {
    SilentMessageBox(2, kInfUnreadable);
    return 0;
  }
  std::strcpy(out, lines);
  return 1;
}

int CKZEzInst::InstallColorProfile(const char* profile) {
  if (!KZEz_HasColorProfiles(osKind_) || !profile || !*profile) return 1;
  CDllCms cms;
  char colour[MAX_PATH] = {};
  DWORD size = sizeof colour;
  if (!cms.GetColorDirectoryA(nullptr, colour, &size) ||
      !cms.InstallColorProfileA(nullptr, InJoin(colour, profile).c_str())) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

int CKZEzInst::AssociateColorProfile(const char* profile, const char* printer) {
  if (!KZEz_HasColorProfiles(osKind_) || !profile || !*profile) return 1;
  CDllCms cms;
  if (!cms.AssociateColorProfileWithDeviceA(nullptr, profile, printer)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

int CKZEzInst::SetOemUrl(const char* manufacturer, const char* url) {
  HKEY key = nullptr;
  if (!KZEz_OpenRegDriver(modelName_, &key, 0)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  auto put = [&](const char* name, const char* text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1)) == ERROR_SUCCESS;
  };
  const bool ok = put("Manufacturer", manufacturer) && put("OEM URL", url);
  RegCloseKey(key);
  if (!ok) SilentMessageBox(-1, nullptr);
  return ok;
}

int CKZEzInst::SetDefaultDevmode_95(const char* printer) {
  HANDLE handle = nullptr;
  PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterA(const_cast<char*>(printer), &handle, &all)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  const LONG size = DocumentPropertiesA(nullptr, handle, const_cast<char*>(printer), nullptr, nullptr, 0);
  std::vector<BYTE> devmode(size > 0 ? static_cast<size_t>(size) : 1);
  const bool ok = size > 0 && DocumentPropertiesA(nullptr, handle, const_cast<char*>(printer),
                                                  reinterpret_cast<DEVMODEA*>(devmode.data()), nullptr,
                                                  DM_OUT_BUFFER) > 0;
  ClosePrinter(handle);
  if (!ok) SilentMessageBox(-1, nullptr);
  return ok;
}
