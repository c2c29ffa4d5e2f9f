// What a remote installation carries: the drivers of each model by page
// description language, Windows class and architecture, the port monitor's
// files, the utilities chosen and the room they need, as the set-up INI and
// the port-monitor INI of the media's set-up folder describe them, and the
// files and results each remote PC's procedure collects.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qvinst/discovery_records.h"

namespace qvrinst {

class CRemotePrintInventory;

// The Windows classes of driver packages, with the digit of their INI keys.
enum DriverOsClass : int { kClass9x = 0, kClassNt4 = 2, kClassNt5Up = 3, kClassNtOther = 4 };
char OsDigit(int osClass);

// The utilities of the selection given to the master procedure.
enum UtilityBits : int {
  kUtilStatusMonitor = 0x1, kUtilStatusAutoRun = 0x2, kUtilUsersGuide = 0x4, kUtilReorder = 0x8,
  kUtilUninstaller = 0x10, kUtilAddressBook = 0x40, kUtilScanButtons = 0x80, kUtilPaperPort = 0x100,
  kUtilLauncher = 0x200,
};
// The bit of a set-up INI component name; 0 for a name it does not know.
int UtilityBit(const std::string& component);

inline constexpr char kUtilitySystemSizeMarker[] = "<<UTILITY_SYSTEM_SIZE>>";

struct FileDestination {
  enum State : int { kEnvironmentRoot = 0, kFinal = 1, kDeferred = 2, kRenameAtRestart = 3, kRestartOnly = 4 };
  std::string folder;  // a UNC path on the remote PC
  int state = kEnvironmentRoot;
};

struct PackageFile {
  std::string sourcePath;  // subfolder, then the full media path; in the space list a folder or the marker
  std::vector<FileDestination> destinations;
  std::string sourceName, targetName;
  uint32_t size = 0;  // bytes; megabytes in the space list
  uint32_t versionHigh = 0, versionLow = 0;
  uint32_t timeHigh = 0, timeLow = 0;
  void Clear() { *this = PackageFile(); }
};

struct ColorProfileInfo {
  std::string fileName;
  uint32_t values[3] = {0, 0, 0};  // 0, then the header's device manufacturer and model
};

struct DriverPackage {
  int osClass = 0, architecture = 0;
  std::string section, pdl, driverName;
  std::string driverFile, configFile, dataFile, helpFile, monitorName, monitorFile, hardwareId, oemUrl,
      manufacturer, provider;
  std::string infName, remoteInfName, driverFolder;
  FILETIME driverDate{};
  uint64_t driverVersion = 0;
  std::vector<ColorProfileInfo> profiles;
  std::vector<PackageFile> files;
  int copied = 0;
  int sizeMb = 0;
  void Clear() { *this = DriverPackage(); }
};

struct PortMonitorPackage {
  int osClass = 0, architecture = 1;
  std::string monitorName, monitorFile;
  int sizeMb = 0;
  std::vector<PackageFile> files;
  void Clear() { *this = PortMonitorPackage(); }
};

struct InstallResult {
  std::string key;
  int value = 0;
};

class CRemoteSetupData {
 public:
  CRemoteSetupData() { Reset(); }
  virtual ~CRemoteSetupData() = default;

  void Reset();
  // The set-up INI: driver packages of every printer to install (their
  // driver names written into the records), the chosen utilities' sizes.
  // False on a missing INI or key, a driver kind outside 1 to 5, or a
  // driver folder outside the media.
  bool ReadSetupIni(const std::string& setupFolder, const std::string& masterTempFolder, const std::string& iniName,
                    const std::vector<qvinst::DiscoveredPrinterInfo>& models,
                    std::vector<qvinst::LogicalPrinterInfo>* printers, int utilitySelection);
  // The port-monitor INI's packages; false when it is missing or malformed
  // (a source folder outside the media, a file name that is not bare).
  bool ReadPortMonitorIni(const std::string& setupFolder, const std::string& iniName);
  // Whether the set-up INI has a driver of its first model for a PC of
  // that OS kind and architecture.
  bool CheckSetupIni(int remoteOsKind, int remoteArchitecture, const std::string& iniPath) const;

  // ---- The packages completed from the media -----------------------------------------------
  // Each driver package's files and driver data from its INF's model; false
  // on a missing or unusable INF, a model it lacks or a file not on its media.
  bool ReadDriverInfs(const std::string& setupFolder);
  // Every file expanded once into the temp folder, measured and deleted;
  // false on a file missing under both names or a failed expansion.
  bool CollectPortMonitorFiles(const std::string& setupFolder, const std::string& tempFolder);
  bool CollectDriverFiles(const std::string& setupFolder, const std::string& tempFolder);
  static bool MeasureFile(const std::string& sourceFolder, const std::string& tempFolder,
                          const std::string& sourceName, const std::string& targetName, PackageFile* file,
                          ColorProfileInfo* profile);
  // The path, or the media's compressed name (last character "_"); "" for neither.
  static std::string FindSourceFile(const std::string& path);
  // "month/day/year,a.b.c.d": the date and the spooler's version layout.
  static void ParseDriverVer(const std::string& text, FILETIME* date, uint64_t* version);
  static bool ReadIccDeviceIds(const std::string& path, uint32_t values[3]);
  static uint32_t GetFileSize(const std::string& path);

  // ---- Destinations on a remote PC and its room ------------------------------------------
  // Every package file's destination folders on the PC (its driver
  // folders, print$\color, ADMIN$\system32, ADMIN$\INF); with utilities,
  // an installed suite's folder replaces the template (on x64 as a
  // "%ProgramFiles%" template). False when a driver folder is not told.
  bool BuildDestinations(const std::string& pc, int architecture, int osKind, int utilitySelection,
                         std::string* destinationTemplate);
  // 1 and the suite's install folder, 0 none, -1 a registry error.
  static int FindInstalledSuite(const std::string& pc, std::string* folder);
  // The template with "%ProgramFiles%" replaced by the PC's folder of that
  // view (0 native, 1 32-bit).
  static bool ExpandProgramFiles(const std::string& pc, const std::string& templ, std::string* folder, int view32);
  static bool ToProgramFilesTemplate(const std::string& pc, std::string* folder);
  // 1 room enough; -1 the destination drive short, -2 the system drive,
  // -3 both (or the one drive used), -4 the room cannot be read.
  int CheckFreeSpace(const std::string& pc, int architecture, int osKind, int versionClass,
                     const std::string& systemShare, const std::string& destinationTemplate, int utilitySelection,
                     const std::vector<qvinst::LogicalPrinterInfo>& printers) const;

  // ---- Copies to the remote PC ------------------------------------------------------------
  // A package's files to their final folders, then (when something was
  // copied, the driver is new or the PC is NT 4.0) to the environment
  // roots: -1 a folder cannot be made, 0 nothing to do, 1 copied.
  int CopyPackageFiles(const std::string& pc, int architecture, int osKind, int versionClass, DriverPackage* package,
                       bool driverInstalled);
  // One file to the destinations of its pass where the PC's copy is older;
  // one in use is deferred (first pass) or left for the restart (retry).
  // -1 a folder cannot be made, 0 nothing copied, 1 a copy was tried.
  int CopyFile(const std::string& pc, bool firstPass, PackageFile* file, bool rootPass, bool fullCompare);
  // Step 13: every package of the PC's class and processor copied, its
  // language monitor and driver installed, the other Windows' drivers of a
  // shared printer's driver added (set-up mode 1): -1 failure, 0 files
  // were deferred, 1.
  int CopyDriverPackages(const std::string& pc, int architecture, int osKind, int versionClass,
                         const std::vector<qvinst::LogicalPrinterInfo>& printers, CRemotePrintInventory* inventory);
  // The copies the copy step left in the environment root folders: removed
  // (their read-only mark cleared first), or on NT 4.0 stamped with the
  // spooler's fixed time.
  static bool RemoveRootCopies(const std::vector<PackageFile>& files);
  static bool StampRootCopies(const std::vector<PackageFile>& files);
  // -1, 0 files were deferred, 1.
  int CopyPortMonitorPackages(const std::string& pc, int architecture, int osKind);
  // The deferred files once more (the PC's spooler stopped); 1.
  int RetryDeferredFiles(const std::string& pc);
  // Files still in use go in under free names, renamed over their targets
  // at the PC's restart (its PendingFileRenameOperations, the pairs already
  // there kept): -1 failure, 0 nothing to do, 1 the PC must restart.
  int RegisterRenamesAtRestart(const std::string& pc);
  // The set-up folder and the master temp folder (the job files) into the
  // PC's working folder: 1, or -1.
  int CopySetupToRemote(const std::string& pc, const std::string& systemShare,
                        const std::string& destinationTemplate) const;
  static bool CopyFolderTree(const std::string& source, const std::string& target);
  // A file directly in `folder` with the same bytes as the INF.
  static bool FindIdenticalInf(const std::string& folder, const std::string& sourceInf, std::string* name);
  // Same size and bytes; a file that cannot be read is different.
  static bool FilesIdentical(const std::string& a, const std::string& b);

  // ---- The utilities' silent set-up on the remote PC ----------------------------------------
  // qvriiss.iss in the local temp folder: the package's dialogs answered
  // with the destination and the chosen components; false when
  // "%ProgramFiles%" cannot be expanded.
  bool WriteResponseFile(const std::string& pc, const std::string& tempFolder, const std::string& productCode,
                         const std::string& destinationTemplate, int utilitySelection);
  // The helper's path as the PC's "CreateProcess" value, the SHA-256 of the
  // media's set-up program (the set-up folder's "setup.exe", first of the
  // space list) as "CreateProcessHash", and qvriinf.ini (the package's
  // command line) in the local temp folder; false when the program cannot
  // be read.
  bool WriteJobFile(const std::string& pc, const std::string& systemShare, const std::string& tempFolder,
                    const std::string& destinationTemplate, int language);
  // "\\pc\C$\...\TEMP" below the destination, or "".
  static std::string GetRemoteWorkFolder(const std::string& pc, const std::string& systemShare,
                                         const std::string& destinationTemplate);
  // The result INI's "Reboot" once the package has written it; -1 no
  // working folder, -2 none after about five minutes.
  int WaitForResultFile(const std::string& pc, const std::string& systemShare,
                        const std::string& destinationTemplate);
  // Its [Install] results and "Reboot" appended to `results`; the "Reboot" value.
  int ReadResultFile(const std::string& folder);

  int setupMode = 1, duplexMode = 1;
  std::vector<PortMonitorPackage> portMonitors;
  std::vector<DriverPackage> drivers;
  std::vector<PackageFile> deferred, renameAtRestart, spaceList;
  std::vector<InstallResult> results;
};

// The folder a set-up folder's relative folder names ("..\" climbs from the
// set-up folder), when it stays inside the media folder (the folder that
// holds the set-up folder, or its drive or share when the set-up folder is
// the root; no "." or ".." left); false otherwise.
bool MediaFolder(const std::string& setupFolder, const std::string& relative, std::string* folder);

// Whether a package of another Windows class or architecture goes to a PC
// with its own driver, for a shared printer's other clients.
bool AdmitsAdditionalDriver(const DriverPackage& package, int osKind, int architecture, int versionClass);

}  // namespace qvrinst
