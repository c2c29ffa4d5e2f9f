// The packages copied to a remote PC where its copies are older, with the
// files in use deferred until its spooler is stopped and, failing that,
// replaced at its restart.
#include <windows.h>

#include <cstring>
#include <set>

#include "PathText.h"
#include "RemoteAccess.h"
#include "RemoteFiles.h"
#include "RemoteSetupData.h"
#include "win/setupapi_inf.h"

namespace qvrinst {
namespace {

const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// Only the part from the last dot counts, in either case: "a.inf" is one, "a.inf.bak" is not.
bool IsInfName(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && lstrcmpiA(name.substr(dot).c_str(), ".INF") == 0;
}

// 1 the file (by its measured stamps) is newer than the one at `path`, 2
// older, 0 equal; by versions alone when `versionsOnly`.
int CompareWithExisting(const PackageFile& file, const std::string& path, bool versionsOnly) {
  FileVersion there;
  GetFileVersionNumbers(path, &there);
  FILETIME written{};
  GetLastWriteFileTime(path, &written);
  const FileVersion ours{file.versionHigh, file.versionLow};
  if (versionsOnly) return CompareVersionNumbers(ours, there);
  return CompareFileStamps(ours, FILETIME{file.timeLow, file.timeHigh}, there, written);
}

}  // namespace

// One pass over those destinations of the file whose state fits the two flags. Gives 1 when a copy
// was tried, even if it failed and was put off, 0 when everything there was current or out of this
// pass, and -1 when a folder could not be made. Failures are recorded in each destination's state
// and in the lists `deferred` and `renameAtRestart`.
int CRemoteSetupData::CopyFile(const std::string& pc, bool firstPass, PackageFile* file, bool rootPass,
                               bool fullCompare) {
  (void)pc;
  bool attempted = false;
  for (FileDestination& d : file->destinations) {
    // A root destination that fails changes from kEnvironmentRoot to kDeferred, so the retry,
    // which runs with rootPass false, still picks it up.
    if (rootPass != (d.state == FileDestination::kEnvironmentRoot)) continue;
    if (firstPass ? d.state == FileDestination::kDeferred : d.state != FileDestination::kDeferred) continue;
    if (CreateFolderTree(d.folder) < -1) return -1;
    std::string target;
    JoinFolderAndName(d.folder, file->targetName, &target);
    if (IsPlainFile(target)) {
      // The environment root is judged by version numbers alone unless fullCompare asks for the
      // file times too.
      const bool versionsOnly = d.state == FileDestination::kEnvironmentRoot && !fullCompare;
      const int compared = CompareWithExisting(*file, target, versionsOnly);
      if (d.state == FileDestination::kDeferred && compared != 1) {
        // Another copy of the name in the tree that is not older needs the
        // restart without a rename of this one.
        std::vector<std::string> same;
        FindFilesByName(d.folder, file->targetName, &same);
        for (const std::string& other : same)
          if (lstrcmpiA(other.c_str(), target.c_str()) != 0 && CompareWithExisting(*file, other, false) != 1) {
            d.state = FileDestination::kRestartOnly;
            // The entry keeps the list from being empty, but RegisterRenamesAtRestart passes over
            // its state. That is how it can return 1 with no rename registered.
            renameAtRestart.push_back(*file);
            break;
          }
      }
      if (compared == 2) continue;
      // Equal stamps are not enough: a copy there that is shorter than ours, 800 bytes against
      // 1000 say, is replaced all the same.
      if (compared == 0 && GetFileSize(target) >= file->size) continue;
    }
    // This is an input to the call: 0 is FILE_COMPRESSION_NONE, which has the source copied as it
    // stands and not expanded.
    UINT kind = 0;
    if (SetupDecompressOrCopyFileA(file->sourcePath.c_str(), target.c_str(), &kind) == NO_ERROR) {
      // A read-only attribute on the new copy would make a later replacement fail, so it is taken
      // off.
      const DWORD a = GetFileAttributesA(target.c_str());
      if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(target.c_str(), a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    } else if (firstPass) {
      // The state is changed before the file is added, because the list holds a copy and the retry
      // reads the state from that copy. A file with two failing destinations is listed twice, the
      // second entry carrying both.
      d.state = FileDestination::kDeferred;
      deferred.push_back(*file);
    } else {
      d.state = FileDestination::kRenameAtRestart;
      renameAtRestart.push_back(*file);
    }
    attempted = true;
  }
  return attempted ? 1 : 0;
}

// Copies in two rounds, first to the folders other than the environment root, then to the root.
// The first round's result decides whether the second runs and how strictly it compares, so the
// two cannot be swapped or merged.
int CRemoteSetupData::CopyPackageFiles(const std::string& pc, int architecture, int osKind, int versionClass,
                                       DriverPackage* package, bool driverInstalled) {
  const bool own = package->osClass == osKind && package->architecture == architecture;
  bool copied = false;
  for (PackageFile& file : package->files) {
    if (IsInfName(file.targetName)) {
      // An INF goes over only with the package for the PC's own system and architecture, and only
      // up to versionClass 1.
      if (!own || versionClass > 1) continue;
      // If the same INF already lies in the target folder under another name, the file takes that
      // name, and CopyFile then compares it with its own copy there and adds no second one. The
      // new name stays in the package for the second round.
      std::string identical;
      if (!file.destinations.empty() && FindIdenticalInf(file.destinations[0].folder, file.sourcePath, &identical))
        file.targetName = identical;
      else if (!package->remoteInfName.empty())
        file.targetName = package->remoteInfName;
    }
    const int r = CopyFile(pc, true, &file, false, false);
    if (r < 0) return -1;
    copied = copied || r == 1;
  }
  // An installed driver with nothing newer to copy ends here without a look at the environment
  // root, except with osKind 2, where the root is still checked.
  if (!copied && driverInstalled && osKind != 2) {
    package->copied = 0;
    return 0;
  }
  bool rootCopied = false;
  for (PackageFile& file : package->files) {
    if (IsInfName(file.targetName) && (!own || versionClass > 1)) continue;
    // `copied` goes in as fullCompare: once the first round has tried a copy, the root's files are
    // compared by time as well as by version.
    const int r = CopyFile(pc, true, &file, true, copied);
    if (r < 0) return -1;
    rootCopied = rootCopied || r == 1;
  }
  package->copied = copied || rootCopied ? 1 : 0;
  // 0 only for an installed driver with nothing copied; a driver not yet installed gives 1 even
  // when all its files were current.
  return package->copied || !driverInstalled ? 1 : 0;
}

int CRemoteSetupData::CopyPortMonitorPackages(const std::string& pc, int architecture, int osKind) {
  for (PortMonitorPackage& m : portMonitors) {
    if (m.osClass != osKind || m.architecture != architecture) continue;
    for (PackageFile& file : m.files)
      if (CopyFile(pc, true, &file, false, false) < 0) return -1;
  }
  // `deferred` is shared with the driver packages, so files put off by an earlier CopyPackageFiles
  // make this 0 too.
  return deferred.empty() ? 1 : 0;
}

int CRemoteSetupData::RetryDeferredFiles(const std::string& pc) {
  // Each entry carries its deferred destinations; a retry that fails again
  // leaves them for the restart.
  for (PackageFile& file : deferred) CopyFile(pc, false, &file, false, false);
  return 1;
}

int CRemoteSetupData::RegisterRenamesAtRestart(const std::string& pc) {
  if (renameAtRestart.empty()) return 0;
  std::string text;
  std::set<std::string> registered;  // a file listed once per destination is renamed once
  for (PackageFile& file : renameAtRestart)
    for (FileDestination& d : file.destinations) {
      if (d.state != FileDestination::kRenameAtRestart) continue;
      std::string target, free, freeLocal, targetLocal;
      JoinFolderAndName(d.folder, file.targetName, &target);
      if (!registered.insert(target).second) continue;
      if (!MakeNumberedName(target, &free)) return -1;
      // The PC carries out the renames itself while starting, so the list needs its own local
      // paths; the copy below still goes by the network path.
      if (!UncToRemoteLocalPath(free, &freeLocal) || !UncToRemoteLocalPath(target, &targetLocal)) return -1;
      // Each rename is a pair of NUL-ended names, the new file and then its target. The "!" lets
      // the target be replaced where it exists.
      text += "\\??\\" + freeLocal + '\0' + "!\\??\\" + targetLocal + '\0';
      UINT kind = 0;
      // The new files are put in place before the registry is touched: a copy that fails returns
      // while no registered rename names it.
      if (SetupDecompressOrCopyFileA(file.sourcePath.c_str(), free.c_str(), &kind) != NO_ERROR) return -1;
    }
  // Entries were listed but none wanted a rename, so the restart is still reported with 1.
  if (text.empty()) return 1;
  CRemoteRegistry registry;
  DWORD size = 0;
  std::string old;
  const int sized = registry.GetValueSize(pc, kHiveLocalMachine, kSessionManager, "PendingFileRenameOperations", &size);
  if (sized < 0) return -1;
  if (sized == 1) {
    old.assign(size, '\0');
    if (registry.GetValue(pc, kHiveLocalMachine, kSessionManager, "PendingFileRenameOperations", old.data(), size,
                          kTypeMultiSz, 0) != 1)
      return -1;
    while (!old.empty() && old.back() == '\0') old.pop_back();
    if (!old.empty()) old += '\0';
  }
  // The additional NUL closes the multi-string and is counted in the size passed on.
  const std::string value = old + text + '\0';
  return registry.SetValue(pc, kHiveLocalMachine, kSessionManager, "PendingFileRenameOperations", kTypeMultiSz,
                           value.data(), static_cast<DWORD>(value.size())) == 1
             ? 1
             : -1;
}

int CRemoteSetupData::CopySetupToRemote(const std::string& pc, const std::string& systemShare,
                                        const std::string& destinationTemplate) const {
  const std::string work = GetRemoteWorkFolder(pc, systemShare, destinationTemplate);
  if (work.empty()) return -1;
  // The helper starts what lies here as the PC's service account: the
  // folder is closed to the PC's other users before anything is put in.
  if (CreateFolderTree(work) < -1 || !KeepForAdministrators(work)) return -1;
  for (const PackageFile& entry : spaceList) {
    // This entry carries only a size for CheckFreeSpace; there is no folder behind it to copy.
    if (entry.sourcePath == kUtilitySystemSizeMarker) continue;
    if (!CopyFolderTree(entry.sourcePath, work)) return -1;
  }
  return 1;
}

bool CRemoteSetupData::CopyFolderTree(const std::string& source, const std::string& target) {
  if (CreateFolderTree(target) < -1) return false;
  std::string pattern;
  JoinFolderAndName(source, "*.*", &pattern);
  WIN32_FIND_DATAA d{};
  HANDLE find = FindFirstFileA(pattern.c_str(), &d);
  if (find == INVALID_HANDLE_VALUE) return true;
  bool ok = true;
  do {
    const std::string name = d.cFileName;
    // `continue` goes to the loop's condition, so the search still moves on to the next entry.
    if (name == "." || name == "..") continue;
    std::string from, to;
    JoinFolderAndName(source, name, &from);
    JoinFolderAndName(target, name, &to);
    // A failure clears `ok`, which the condition tests before asking for another entry, so the
    // copy stops there and the handle is still closed below.
    ok = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? CopyFolderTree(from, to) : CopyFileWithFolder(from, to) == 0;
  } while (ok && FindNextFileA(find, &d));
  FindClose(find);
  return ok;
}

// Goes by content and not by name, since Windows stores installed third-party INFs under names
// such as oem1.inf.
bool CRemoteSetupData::FindIdenticalInf(const std::string& folder, const std::string& sourceInf, std::string* name) {
  std::string pattern;
  JoinFolderAndName(folder, "*.INF", &pattern);
  WIN32_FIND_DATAA d{};
  HANDLE find = FindFirstFileA(pattern.c_str(), &d);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string path;
    JoinFolderAndName(folder, d.cFileName, &path);
    if (FilesIdentical(path, sourceInf)) {
      *name = d.cFileName;
      found = true;
    }
  } while (!found && FindNextFileA(find, &d));
  FindClose(find);
  return found;
}

bool CRemoteSetupData::FilesIdentical(const std::string& a, const std::string& b) {
  if (GetFileSize(a) != GetFileSize(b)) return false;
  // Sharing is for reading only, so a file that another program has open for writing cannot be
  // opened here and counts as different.
  HANDLE fa = CreateFileA(a.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE fb = CreateFileA(b.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  bool same = fa != INVALID_HANDLE_VALUE && fb != INVALID_HANDLE_VALUE;
  while (same) {
    char ba[128], bb[128];
    DWORD na = 0, nb = 0;
    // The lengths are compared before the bytes, so memcmp never looks past what was read from
    // either file.
    if (!ReadFile(fa, ba, sizeof ba, &na, nullptr) || !ReadFile(fb, bb, sizeof bb, &nb, nullptr) || na != nb ||
        std::memcmp(ba, bb, na) != 0) {
      same = false;
      break;
    }
    // A short read marks the end: 300 bytes come as 128, 128 and 44, while 256 need a third read
    // that returns 0.
    if (na < sizeof ba) break;
  }
  if (fa != INVALID_HANDLE_VALUE) CloseHandle(fa);
  if (fb != INVALID_HANDLE_VALUE) CloseHandle(fb);
  return same;
}

}  // namespace qvrinst
