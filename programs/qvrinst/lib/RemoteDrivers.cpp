// The printer drivers on a remote PC: the packages copied and registered
// with its spooler by server name at the level its Windows takes, their
// values and colour profiles written into its registry, the copies the copy
// step left in the environment roots cleaned up.
#include <windows.h>

#include "HostNames.h"
#include "PathText.h"
#include "PrintInventory.h"
#include "RemoteAccess.h"
#include "RemotePorts.h"
#include "RemoteSetupData.h"

namespace qvrinst {
namespace {

// Each colour profile has one binary value under this key, named by the profile's file name.
// RegisterDriverColorProfiles reads and writes it.
const char kIcmKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\prtr";

bool SameNoCase(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

// The result keeps its dot, so "a.b.icm" gives ".icm". A name without a dot gives an empty text,
// which matches neither extension that BuildDependentFiles tests.
std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The texts a record points to, kept alive while the call runs.
struct DriverTexts {
  // The spooler records hold bare pointers into these strings. A string must not be changed once
  // its pointer is taken, because growing it can move its bytes.
  std::string server, name, environment, driver, data, config, help, dependents, monitor, type = "RAW";
  std::string previous, manufacturer, oemUrl, hardwareId, provider, processor = "winprint", profiles;
};

// An empty text yields a pointer to a lone zero, not null. OrNull is for the fields where null
// says that there is none.
LPSTR Ptr(std::string& text) { return text.data(); }
LPSTR OrNull(std::string& text) { return text.empty() ? nullptr : text.data(); }

// Gathers the texts of one package for one call. The platform class matters just for the dependent
// files, whose treatment of .ICM files depends on it.
DriverTexts TextsOf(const std::string& pc, const DriverPackage& p, int platformClass, const char* environment) {
  DriverTexts t;
  t.server = pc;
  t.name = p.driverName;
  t.environment = environment;
  t.driver = p.driverFile;
  t.data = p.dataFile;
  t.config = p.configFile;
  t.help = p.helpFile;
  t.dependents = CRemotePrinterSetup::BuildDependentFiles(platformClass, p);
  t.monitor = p.monitorName;
  // The record wants a list closed by two zeros. The added zero ends the name and the string's own
  // terminator ends the list, so "ABC" is followed by two zero bytes.
  t.previous = p.driverName + std::string(1, '\0');
  t.manufacturer = p.manufacturer;
  t.oemUrl = p.oemUrl;
  t.hardwareId = p.hardwareId;
  t.provider = p.provider;
  // Each name gets its own closing zero here. AddDriverLevel8 adds the zero that ends the list,
  // and the other levels do not use this text.
  for (const ColorProfileInfo& c : p.profiles) t.profiles += c.fileName + std::string(1, '\0');
  return t;
}

// The level-3 fields, with which the records of levels 6 and 8 begin.
template <class Info>
void FillHead(Info* head, DWORD version, DriverTexts& t) {
  // The package's class doubles as the driver version, so class 3 registers as a version-3 driver.
  // InstallDriver compares the inventory's versions with the same number.
  head->cVersion = version;
  head->pName = Ptr(t.name);
  head->pEnvironment = Ptr(t.environment);
  head->pDriverPath = Ptr(t.driver);
  head->pDataFile = Ptr(t.data);
  head->pConfigFile = Ptr(t.config);
  head->pHelpFile = OrNull(t.help);
  head->pDependentFiles = Ptr(t.dependents);
  head->pMonitorName = OrNull(t.monitor);
  head->pDefaultDataType = Ptr(t.type);
}

// Serves both DRIVER_INFO_6A and DRIVER_INFO_8A, whose fields share these names. Date and version
// are copied in, while the texts stay in t, which must outlive the record.
template <class Info>
void FillLevel6(Info* info, const DriverPackage& p, DriverTexts& t) {
  FillHead(info, static_cast<DWORD>(p.osClass), t);
  info->pszzPreviousNames = Ptr(t.previous);
  info->ftDriverDate = p.driverDate;
  info->dwlDriverVersion = p.driverVersion;
  info->pszMfgName = Ptr(t.manufacturer);
  info->pszOEMUrl = Ptr(t.oemUrl);
  info->pszHardwareID = Ptr(t.hardwareId);
  info->pszProvider = Ptr(t.provider);
}

// The spooler's answer to an AddPrinterDriver: 0 or its error code.
int AddDriver(DriverTexts& t, DWORD level, void* record) {
  // Clearing the last error keeps an older code from being taken for this call's. A failure that
  // leaves no code becomes ERROR_GEN_FAILURE, so 0 means success and nothing else.
  SetLastError(0);
  if (AddPrinterDriverA(Ptr(t.server), level, static_cast<LPBYTE>(record))) return 0;
  const DWORD error = GetLastError();
  return error ? static_cast<int>(error) : static_cast<int>(ERROR_GEN_FAILURE);
}

// The spooler does not know the level (it has not refused the driver).
bool LevelUnknown(int error) { return error == ERROR_INVALID_LEVEL; }

const char* Level6Environment(const DriverPackage& p) {
  return p.architecture == 1 ? "Windows NT x86" : "Windows x64";
}

// The driver's key on the PC, by its Windows class and processor.
std::string DriverKey(const DriverPackage& p) {
  const char* base = "SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\";
  // The class is tested before the architecture: classes 0 and 2 each have one place whatever the
  // processor. Class 3 with architecture 2 and the name "X" ends in "Windows
  // x64\Drivers\Version-3\X".
  const std::string env = p.osClass == 0   ? "Windows 4.0\\Drivers\\Version-0\\"
                          : p.osClass == 2 ? "Windows NT x86\\Drivers\\Version-2\\"
                          : p.architecture == 2 ? "Windows x64\\Drivers\\Version-3\\"
                                                : "Windows NT x86\\Drivers\\Version-3\\";
  return base + env + p.driverName;
}

// The values are written in turn and the first failure ends the chain. Those already written stay
// in the key.
bool WriteDriverValues(const std::string& pc, const DriverPackage& p) {
  CRemoteRegistry registry;
  const std::string key = DriverKey(p);
  auto text = [&](const char* name, const std::string& value) {
    // The size counts the closing zero, which a registry string should include: "ABC" is written
    // as 4 bytes.
    return registry.SetValue(pc, kHiveLocalMachine, key, name, kTypeSz, value.c_str(),
                             static_cast<DWORD>(value.size() + 1)) == 1;
  };
  return text("Provider", p.provider) &&
         registry.SetValue(pc, kHiveLocalMachine, key, "DriverDate", kTypeBinary, &p.driverDate, 8) == 1 &&
         registry.SetValue(pc, kHiveLocalMachine, key, "DriverVersion", kTypeBinary, &p.driverVersion, 8) == 1 &&
         text("HardwareID", p.hardwareId) && text("Manufacturer", p.manufacturer) && text("OEM URL", p.oemUrl);
}

// A PC spooler that answered "invalid level" to level 6 or 8 gets the
// level-3 record of the same texts, and the values the level carried in the
// driver's key.
int AddDriverHead(const std::string& pc, const DriverPackage& p, DriverTexts& t) {
  DRIVER_INFO_3A head{};
  FillHead(&head, static_cast<DWORD>(p.osClass), t);
  const int r = AddDriver(t, 3, &head);
  // The values are written after the spooler has taken the driver. If they fail, ERROR_CANTWRITE
  // goes back, which InstallDriver counts as a failure even for a driver that was present before.
  return r == 0 && !WriteDriverValues(pc, p) ? static_cast<int>(ERROR_CANTWRITE) : r;
}

}  // namespace

// Builds the zero-separated list of the files that go with the driver. With a.dll, b.inf and
// c.icm, platform class 3 and package class 0 give a.dll and Color\c.icm, while package class 3
// gives a.dll alone. Other combinations list c.icm by its plain name. With no files the result
// still reads as an empty list, because the added zero is followed by the string's own.
std::string CRemotePrinterSetup::BuildDependentFiles(int platformClass, const DriverPackage& package) {
  std::string list;
  for (const PackageFile& f : package.files) {
    const std::string ext = ExtensionOf(f.targetName);
    if (SameNoCase(ext, ".INF")) continue;
    if (SameNoCase(ext, ".ICM")) {
      if (platformClass == 3 && package.osClass == 3) continue;
      if (platformClass == 3 && package.osClass == 0) {
        // The zero is added as a character. As a string literal it would add nothing, and the
        // names would run together.
        list += "Color\\" + f.targetName + '\0';
        continue;
      }
    }
    list += f.targetName + '\0';
  }
  return list + '\0';
}

// Unlike levels 6 and 8 this has no lower level to fall back to, so the spooler's code goes back
// as it is. Date, version and provider have no field at this level, and InstallDriver writes them
// itself.
int CRemotePrinterSetup::AddDriverLevel3(const std::string& pc, int platformClass, const DriverPackage& package) {
  DriverTexts t = TextsOf(pc, package, platformClass, package.osClass == 0 ? "Windows 4.0" : "Windows NT x86");
  DRIVER_INFO_3A info{};
  FillHead(&info, static_cast<DWORD>(package.osClass), t);
  return AddDriver(t, 3, &info);
}

int CRemotePrinterSetup::AddDriverLevel6(const std::string& pc, int platformClass, const DriverPackage& package) {
  DriverTexts t = TextsOf(pc, package, platformClass, Level6Environment(package));
  DRIVER_INFO_6A info{};
  FillLevel6(&info, package, t);
  const int r = AddDriver(t, 6, &info);
  // Just an unknown level leads to the level-3 record. Other errors go back unchanged, so a
  // refused driver is not offered a second time.
  return LevelUnknown(r) ? AddDriverHead(pc, package, t) : r;
}

int CRemotePrinterSetup::AddDriverLevel8(const std::string& pc, int platformClass, const DriverPackage& package) {
  DriverTexts t = TextsOf(pc, package, platformClass, Level6Environment(package));
  DRIVER_INFO_8A info{};
  FillLevel6(&info, package, t);
  info.pszPrintProcessor = Ptr(t.processor);
  // The closing zero must be added before the pointer is taken, since appending may move the text.
  // Without profiles the list is then still two zeros.
  t.profiles += '\0';
  info.pszzColorProfiles = Ptr(t.profiles);
  const int r = AddDriver(t, 8, &info);
  return LevelUnknown(r) ? AddDriverHead(pc, package, t) : r;
}

// Answers 1 when every profile has been dealt with, also for an empty list, and 0 at the first
// registry failure. Profiles handled before the failure keep their values.
int CRemotePrinterSetup::RegisterDriverColorProfiles(const std::string& pc,
                                                     const std::vector<ColorProfileInfo>& profiles) {
  CRemoteRegistry registry;
  for (const ColorProfileInfo& c : profiles) {
    BYTE value[12] = {};
    const int read = registry.GetValue(pc, kHiveLocalMachine, kIcmKey, c.fileName, value, sizeof value, kTypeBinary,
                                       sizeof value);
    if (read < 0) return 0;
    // What the PC already holds for this profile is left as it is, so a second installation does
    // not overwrite it.
    if (read == 1) continue;
    if (registry.SetValue(pc, kHiveLocalMachine, kIcmKey, c.fileName, kTypeBinary, c.values, sizeof c.values) != 1)
      return 0;
  }
  return 1;
}

// A PC of platform class 2 keeps its root copies and gets them stamped, while on the others they
// are deleted. Nothing is reported, so the clean-up cannot change InstallDriver's result.
void CRemotePrinterSetup::CleanUpDriverCopies(const std::string& pc, int platformClass,
                                              const DriverPackage& package) {
  (void)pc;
  const std::vector<PackageFile> files = package.files;
  if (platformClass == 2)
    CRemoteSetupData::StampRootCopies(files);
  else
    CRemoteSetupData::RemoveRootCopies(files);
}

bool CRemoteSetupData::RemoveRootCopies(const std::vector<PackageFile>& files) {
  for (const PackageFile& f : files)
    for (const FileDestination& d : f.destinations) {
      // Destinations in other states are the driver's working files and must not be touched here.
      if (d.state != FileDestination::kEnvironmentRoot) continue;
      std::string path;
      JoinFolderAndName(d.folder, f.targetName, &path);
      const DWORD a = GetFileAttributesA(path.c_str());
      if (a == INVALID_FILE_ATTRIBUTES) continue;
      // DeleteFile refuses a read-only file, so the attribute goes first. The other attributes are
      // kept.
      if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path.c_str(), a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
      DeleteFileA(path.c_str());
    }
  return true;
}

bool CRemoteSetupData::StampRootCopies(const std::vector<PackageFile>& files) {
  // The time NT 4.0's spooler gives the copies it keeps in the root.
  const SYSTEMTIME st{1980, 6, 0, 3, 6, 0, 0, 0};
  // The time above reads as 3 June 1980, 06:00 UTC. The third field is the day of the week, which
  // the conversion ignores.
  FILETIME stamp{};
  SystemTimeToFileTime(&st, &stamp);
  for (const PackageFile& f : files)
    for (const FileDestination& d : f.destinations) {
      if (d.state != FileDestination::kEnvironmentRoot) continue;
      std::string path;
      JoinFolderAndName(d.folder, f.targetName, &path);
      // Opened without sharing and without creating: a copy that is missing or open elsewhere is
      // skipped.
      HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) continue;
      FILETIME created{}, accessed{}, written{};
      // The last access time alone decides. If it already equals the stamp nothing is written,
      // otherwise all three times are set.
      if (GetFileTime(h, &created, &accessed, &written) && CompareFileTime(&accessed, &stamp) != 0)
        SetFileTime(h, &stamp, &stamp, &stamp);
      CloseHandle(h);
    }
  return true;
}

// Answers 0 or -1. The record level follows from the package, the PC's version class and the
// Windows this program itself runs on. A driver counts as present when version, architecture and
// name all match.
int CRemotePrinterSetup::InstallDriver(const std::string& pc, int processorKind, int platformClass,
                                       int versionClass, std::vector<InstalledDriver>* drivers,
                                       const std::vector<std::string>& monitors, const DriverPackage& package) {
  (void)processorKind;
  (void)monitors;
  bool present = false;
  for (const InstalledDriver& d : *drivers)
    present = present || (d.version == static_cast<uint32_t>(package.osClass) &&
                          d.processorKind == package.architecture && SameNoCase(d.name, package.driverName));
  // A present driver whose files were not copied again needs no registration. With new files it is
  // registered once more.
  if (present && !package.copied) return 0;

  const int local = GetLocalOsKind();
  bool ok = false, level8 = false;
  if (local == kLocalOsNt4 || package.osClass == 0 || package.osClass == 2) {
    const int r = AddDriverLevel3(pc, platformClass, package);
    // Registering a present driver again may fail with these codes and still count as done. For a
    // driver new to the PC any error is a failure.
    ok = r == 0 || (present && ((platformClass == 2 && r == ERROR_SHARING_VIOLATION) ||
                                (platformClass >= 3 && r == ERROR_FILE_NOT_FOUND)));
    // The level-3 record has no room for provider, date, version and the other descriptive values,
    // so they go straight into the driver's key.
    if (ok && platformClass >= 3) ok = WriteDriverValues(pc, package);
  } else if (local >= kLocalOsNt6 && versionClass == 4) {
    const int r = AddDriverLevel8(pc, platformClass, package);
    ok = r == 0 || (present && r == ERROR_FILE_NOT_FOUND);
    level8 = true;
  } else {
    const int r = AddDriverLevel6(pc, platformClass, package);
    ok = r == 0 || (present && r == ERROR_FILE_NOT_FOUND);
  }
  // The records of levels 3 and 6 have no field for colour profiles, so class 3 profiles are
  // registered separately.
  if (ok && !level8 && platformClass == 3 && package.osClass == 3 && !package.profiles.empty())
    ok = RegisterDriverColorProfiles(pc, package.profiles) == 1;
  // The list is kept up to date, so a later package with the same version, architecture and name
  // is seen as present.
  if (ok && !present) drivers->push_back({static_cast<uint32_t>(package.osClass), package.architecture, package.driverName});
  CleanUpDriverCopies(pc, platformClass, package);
  return ok ? 0 : -1;
}

// Copies and registers the packages made for the PC's own class and architecture, then those for
// its other clients. Answers -1 at the first failure, 0 when files are still deferred and 1
// otherwise. CRemotePCProc::Run takes 0 as the need to restart the spooler.
int CRemoteSetupData::CopyDriverPackages(const std::string& pc, int architecture, int osKind, int versionClass,
                                         const std::vector<qvinst::LogicalPrinterInfo>& printers,
                                         CRemotePrintInventory* inventory) {
  CRemotePrinterSetup setup;
  // Reads the inventory at the moment of the call, so drivers added by InstallDriver earlier in
  // the loop count too.
  auto installed = [&](const DriverPackage& p) {
    for (const InstalledDriver& d : inventory->drivers)
      if (d.version == static_cast<uint32_t>(p.osClass) && d.processorKind == p.architecture &&
          SameNoCase(d.name, p.driverName))
        return true;
    return false;
  };
  for (DriverPackage& p : drivers) {
    if (p.osClass != osKind || p.architecture != architecture) continue;
    if (CopyPackageFiles(pc, architecture, osKind, versionClass, &p, installed(p)) < 0) return -1;
    // The driver's record names this monitor, so the monitor is installed before the driver.
    if (!p.monitorName.empty() && !p.monitorFile.empty() &&
        setup.InstallPortMonitor(pc, architecture, p.monitorName, p.monitorFile, inventory->monitors, false) < 0)
      return -1;
    if (setup.InstallDriver(pc, architecture, osKind, versionClass, &inventory->drivers, inventory->monitors, p) < 0)
      return -1;

    // A shared printer of this driver serves the PC's other Windows too.
    bool shared = false;
    for (const qvinst::LogicalPrinterInfo& r : printers)
      if (SameNoCase(r.driverName, p.driverName) && r.share) {
        // The first shared printer of this driver settles the question, and it counts just in
        // setup mode 1.
        shared = setupMode == 1;
        break;
      }
    if (shared)
      for (DriverPackage& other : drivers) {
        // The address comparison leaves out the package just installed. Both loops hold references
        // into the same vector, so nothing in them may add or remove packages.
        if (&other == &p || !SameNoCase(other.driverName, p.driverName) ||
            !AdmitsAdditionalDriver(other, osKind, architecture, versionClass))
          continue;
        if (CopyPackageFiles(pc, architecture, osKind, versionClass, &other, installed(other)) < 0) return -1;
        if (setup.InstallDriver(pc, architecture, osKind, versionClass, &inventory->drivers, inventory->monitors,
                                other) < 0)
          return -1;
      }

    // On an x86 PC of class 3, a version-2 driver of the same name means that printers may still
    // hang on it. They are refreshed once the new driver is registered.
    if (architecture == 1 && osKind == 3)
      for (const InstalledDriver& d : inventory->drivers)
        if (d.version == 2 && SameNoCase(d.name, p.driverName) &&
            !setup.RefreshPrintersOfDriver(pc, osKind, versionClass, p))
          return -1;
  }
  return deferred.empty() ? 1 : 0;
}

}  // namespace qvrinst
