// Where each package file goes on a remote PC, the utilities' folder there,
// and whether its drives have room.
#include <windows.h>

#include "PathText.h"
#include "RemoteAccess.h"
#include "RemoteSetupData.h"

namespace qvrinst {
namespace {

const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kSuiteName[] = "Quorvel Printer Software";
const char kVersionKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// The dot is part of the result, so the comparisons are with ".INF" and not "INF"; a name without
// a dot gives an empty text.
std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool Is(const std::string& a, const char* b) { return lstrcmpiA(a.c_str(), b) == 0; }

// The folder below the environment root that holds a class's files. Class 4 shares '3' with class
// 3.
char VersionDigit(int osClass) { return osClass == 0 ? '0' : osClass == 2 ? '2' : '3'; }

uint64_t RoundedBytes(uint64_t megabytes) {
  const uint64_t bytes = megabytes << 20;
  return (bytes + 32767) / 32768 * 32768;
}

// The caller's free bytes on \\pc\share\, 4 GB and more as 0xFFFFFFFF; 0 unread.
uint64_t FreeOn(const std::string& pc, const std::string& share) { return GetRemoteFreeBytes(pc, share); }

// `view32` picks the 32-bit view of the registry. One byte of the zeroed buffer is held back from
// the read, so the text stays terminated.
std::string ProgramFilesDir(const std::string& pc, int view32) {
  char value[260] = {};
  CRemoteRegistry registry;
  const int r = view32 ? registry.GetValue32(pc, kHiveLocalMachine, kVersionKey, "ProgramFilesDir", value,
                                             sizeof value - 1, kTypeAny, 0)
                       : registry.GetValue(pc, kHiveLocalMachine, kVersionKey, "ProgramFilesDir", value,
                                           sizeof value - 1, kTypeAny, 0);
  // A folder of the PC's own drives only (see the suite's folder below).
  return r == 1 && IsDriveRootText(value) && IsValidFolderText(value) ? std::string(value) : std::string();
}

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Each line is a veto, and a package passes when none applies. With osKind 3 and the PC's own
// architecture a class 2 package is admitted and a class 4 one is not; versionClass 4 turns the
// class 2 one away too. The first line leaves out the PC's own driver, which is no additional one.
bool AdmitsAdditionalDriver(const DriverPackage& p, int osKind, int architecture, int versionClass) {
  if (p.osClass == osKind && p.architecture == architecture) return false;
  if (osKind == 2 && p.osClass >= 3) return false;
  if (architecture == 1 && p.architecture == 2) return false;
  if (osKind < 4 && p.osClass >= 4) return false;
  if (versionClass == 4 && p.osClass < 3) return false;
  return true;
}

// Fills each file's destinations, which the copying then walks, and points the utilities' folder
// at a suite already installed. It has to run before the copying: a file with no destinations is
// passed over there.
bool CRemoteSetupData::BuildDestinations(const std::string& pc, int architecture, int osKind, int utilitySelection,
                                         std::string* destinationTemplate) {
  std::string win9x, x86, x64;
  if (!GetRemoteDriverDirectory(pc, "Windows 4.0", &win9x) || !GetRemoteDriverDirectory(pc, "Windows NT x86", &x86))
    return false;
  if (architecture == 2) {
    if (!GetRemoteDriverDirectory(pc, "Windows x64", &x64)) return false;
  } else {
    // Here the x64 folder is not asked for but derived as the neighbour of the x86 one:
    // "...\W32X86" becomes "...\x64". If the last part has another name there is nothing to derive
    // it from, and the call fails.
    std::string folder = x86;
    RemoveTrailingBackslash(folder);
    const size_t slash = FindLastChar(folder, '\\');
    if (slash == std::string::npos || !Is(folder.substr(slash + 1), "w32x86")) return false;
    x64 = folder.substr(0, slash + 1) + "x64";
  }
  RemoveTrailingBackslash(win9x);
  RemoveTrailingBackslash(x86);
  RemoveTrailingBackslash(x64);
  // The share names are added straight to `pc`, so it must already begin with its two backslashes.
  const std::string system32 = pc + "\\ADMIN$\\system32", color = pc + "\\print$\\color";
  const std::string infFolder = pc + "\\ADMIN$\\INF";
  for (DriverPackage& p : drivers) {
    // Class 0 is tested first and takes its own folder whatever the package's architecture.
    const std::string root = p.osClass == 0 ? win9x : p.architecture == 2 ? x64 : x86;
    const bool own = p.osClass == osKind && p.architecture == architecture;
    for (PackageFile& f : p.files) {
      f.destinations.clear();
      const std::string ext = Extension(f.targetName);
      auto add = [&f](const std::string& folder, int state) { f.destinations.push_back({folder, state}); };
      if (!Is(ext, ".INF") && !Is(ext, ".ICM")) {
        // The root and the version folder are separate states because CopyPackageFiles handles
        // them in separate rounds.
        add(root, FileDestination::kEnvironmentRoot);
        add(root + "\\" + VersionDigit(p.osClass), FileDestination::kFinal);
        if (!p.monitorFile.empty() && Is(f.targetName, p.monitorFile.c_str()) && own)
          add(system32, FileDestination::kFinal);
      } else if (Is(ext, ".ICM")) {
        // Only these pairs of osKind and class give a colour profile a destination; with other
        // pairs the list stays empty and CopyFile does nothing for the file.
        if (osKind == 3 && p.osClass == 3) add(color, FileDestination::kFinal);
        if (osKind == 3 && p.osClass == 0) {
          add(win9x, FileDestination::kEnvironmentRoot);
          add(win9x + "\\0\\Color", FileDestination::kFinal);
        }
        if (osKind == 2 && p.osClass == 0) {
          add(win9x, FileDestination::kEnvironmentRoot);
          add(win9x + "\\0", FileDestination::kFinal);
        }
        if (osKind == 4 && p.osClass == 4) add(color, FileDestination::kFinal);
      } else if (p.osClass == osKind) {
        // An INF's only destination, which CopyPackageFiles reads as destinations[0] when it looks
        // for an identical one. For a package of another class the list stays empty.
        add(infFolder, FileDestination::kFinal);
      }
    }
  }
  for (PortMonitorPackage& m : portMonitors)
    if (m.osClass == osKind && m.architecture == architecture)
      for (PackageFile& f : m.files) f.destinations.push_back({system32, FileDestination::kFinal});
  if (utilitySelection > 0) {
    std::string installed;
    const int found = FindInstalledSuite(pc, &installed);
    if (found < 0) return false;
    if (found == 1) *destinationTemplate = installed;
    // Comes after the installed folder was taken over, so that one is turned into the
    // %ProgramFiles% form too. A folder outside Program Files is left as it is.
    if (architecture == 2) ToProgramFilesTemplate(pc, destinationTemplate);
  }
  return true;
}

// Gives 1 with the folder, 0 when no usable entry was found or the keys could not be listed, and
// -1 when reading a value failed. An entry with the right name but a location that is not accepted
// does not end the search.
int CRemoteSetupData::FindInstalledSuite(const std::string& pc, std::string* folder) {
  CRemoteRegistry registry;
  std::vector<std::string> keys;
  if (!registry.ListSubkeys32(pc, kHiveLocalMachine, kUninstallKey, &keys)) return 0;
  for (const std::string& key : keys) {
    const std::string path = std::string(kUninstallKey) + "\\" + key;
    char name[260] = {};
    const int read =
        registry.GetValue32(pc, kHiveLocalMachine, path, "DisplayName", name, sizeof name - 1, kTypeAny, 0);
    if (read < 0) return -1;
    if (read == 0 || !Is(name, kSuiteName)) continue;
    char location[260] = {};
    const int at = registry.GetValue32(pc, kHiveLocalMachine, path, "InstallLocation", location, sizeof location - 1,
                                       kTypeAny, 0);
    if (at < 0) return -1;
    // The PC's word for where the suite is: taken only as a folder of its
    // own drives (no other computer's path, none that climbs out with "..").
    if (at == 1 && IsDriveRootText(location) && IsValidFolderText(location)) {
      *folder = location;
      return 1;
    }
  }
  return 0;
}

bool CRemoteSetupData::ExpandProgramFiles(const std::string& pc, const std::string& templ, std::string* folder,
                                          int view32) {
  // Upper works byte by byte and keeps the length, so a position found in the raised copy is also
  // right in `templ`.
  const size_t at = Upper(templ).find("%PROGRAMFILES%");
  if (at == std::string::npos) {
    *folder = templ;
    return true;
  }
  std::string dir = ProgramFilesDir(pc, view32);
  if (dir.empty()) return false;
  // What follows the variable brings its own backslash; this keeps "C:\Program Files\" and "\X"
  // from giving two. The 14 below is the length of "%PROGRAMFILES%".
  RemoveTrailingBackslash(dir);
  *folder = templ.substr(0, at) + dir + templ.substr(at + 14);
  return true;
}

bool CRemoteSetupData::ToProgramFilesTemplate(const std::string& pc, std::string* folder) {
  std::string upper = Upper(*folder);
  // With a backslash ending both texts only whole folder names match: "C:\PROGRAM FILES (X86)\Q\"
  // does not begin with "C:\PROGRAM FILES\".
  AddTrailingBackslash(upper);
  for (int view32 : {0, 1}) {
    std::string dir = Upper(ProgramFilesDir(pc, view32));
    if (dir.empty()) continue;
    AddTrailingBackslash(dir);
    if (upper.rfind(dir, 0) != 0) continue;
    // Cuts one character short of `dir`, so the backslash stays with the rest: for "C:\Program
    // Files\Q" `dir` has 17 characters, the cut is at 16 and the rest is "\Q". It is taken from
    // the folder as given, not from the raised copy.
    const std::string rest = folder->size() >= dir.size() - 1 ? folder->substr(dir.size() - 1) : std::string();
    *folder = "%ProgramFiles%" + rest;
    return true;
  }
  return false;
}

// Gives 1 when there is room, -1 when the destination drive is short, -2 when the system drive is,
// -3 when both are or the one drive they share is, and -4 when the free space could not be read.
// The sizes are added up in megabytes and turned into bytes at the end.
int CRemoteSetupData::CheckFreeSpace(const std::string& pc, int architecture, int osKind, int versionClass,
                                     const std::string& systemShare, const std::string& destinationTemplate,
                                     int utilitySelection,
                                     const std::vector<qvinst::LogicalPrinterInfo>& printers) const {
  uint64_t systemMb = 0, destinationMb = 0;
  for (const DriverPackage& p : drivers) {
    if (p.osClass != osKind || p.architecture != architecture) continue;
    systemMb += static_cast<uint64_t>(p.sizeMb);
    // Additional drivers count only in setupMode 1, and then only for a driver that some shared
    // printer in the list uses.
    if (setupMode != 1) continue;
    bool shared = false;
    for (const auto& printer : printers)
      if (printer.share && Is(p.driverName, printer.driverName)) {
        shared = true;
        break;
      }
    if (!shared) continue;
    // The other packages with the same driver name are added, as far as AdmitsAdditionalDriver
    // lets them onto this PC.
    for (const DriverPackage& other : drivers)
      if (&other != &p && Is(other.driverName, p.driverName.c_str()) &&
          AdmitsAdditionalDriver(other, osKind, architecture, versionClass))
        systemMb += static_cast<uint64_t>(other.sizeMb);
  }
  for (const PortMonitorPackage& m : portMonitors)
    if (m.osClass == osKind && m.architecture == architecture) systemMb += static_cast<uint64_t>(m.sizeMb);
  if (utilitySelection > 0)
    for (const PackageFile& entry : spaceList) {
      if (entry.sourcePath == kUtilitySystemSizeMarker) systemMb += entry.size;
      else destinationMb += entry.size;
    }
  const uint64_t systemNeed = systemMb ? RoundedBytes(systemMb) : 0;
  const uint64_t destinationNeed = destinationMb ? RoundedBytes(destinationMb) : 0;
  const uint64_t systemFree = FreeOn(pc, systemShare);
  if (systemFree == 0) return -4;
  // "C:\X" has ":\" at 1, so the letter before it makes the share "C$". A template that still
  // starts with %ProgramFiles% has no drive letter, and its need is charged to the system drive
  // below.
  const size_t drive = destinationTemplate.find(":\\");
  if (drive != std::string::npos && drive > 0 && utilitySelection > 0) {
    const std::string destinationShare = std::string(1, destinationTemplate[drive - 1]) + "$";
    if (!Is(destinationShare, systemShare.c_str())) {
      const uint64_t destinationFree = FreeOn(pc, destinationShare);
      if (destinationFree == 0) return -4;
      // Both drives are judged before anything is returned, so that -3 can tell that the two are
      // short together.
      const bool systemShort = systemFree < systemNeed, destinationShort = destinationFree < destinationNeed;
      if (systemShort && destinationShort) return -3;
      if (systemShort) return -2;
      if (destinationShort) return -1;
      return 1;
    }
  }
  // Everything lands on one drive here, so the needs are added: 30 MB and 50 MB ask for 80 MB
  // free.
  return systemFree >= systemNeed + destinationNeed ? 1 : -3;
}

}  // namespace qvrinst
