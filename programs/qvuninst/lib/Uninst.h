// The uninstaller library's engine: what the installation package's calls
// share between them (the system's classification taken at load, the lists
// of files and folders recorded for deletion, the drivers named for one
// removal, the printers listed per driver) and the small file, registry,
// process and spooler services the removals use. Texts are ANSI; names and
// paths live in MAX_PATH buffers at the exported edge.
#pragma once

#include <string>
#include <vector>

#include "qvinst/Services.h"
#include "qvplat/pace.h"
#include "windows.h"

namespace qvuninst {

// ---- Small text helpers the removals share ---------------------------------------------------
inline std::string Text(const char* s) { return s ? std::string(s) : std::string(); }
// A NUL-terminated copy for the calls that take a non-const text.
inline std::vector<char> Writable(const std::string& text) {
  std::vector<char> out(text.begin(), text.end());
  out.push_back('\0');
  return out;
}
// Whether the list holds the item, ignoring case.
bool Listed(const std::vector<std::string>& list, const std::string& item);

// The waits of this library (the pauses after a queue went, the service
// polls) follow its own pace key.
inline constinit qvplat::Pace kPace{u"SOFTWARE\\Quorvel\\Uninstaller"};

// The coarse classification: -1 unknown, 0 Windows 9x, 1 NT 3.51, 2 NT 4.0,
// 3 NT 5.x, 4 NT 6 and later.
int ClassifyGeneration();
// The fine one: 0 Windows 95 ... 15 Server 2012 R2 and later, -1 unknown.
int ClassifyRelease();
// Whether the system is a 64-bit one (qvinst::IsWow64).
bool ProcessIsWow64();

struct DriverPrinters {
  std::string driver;
  std::vector<std::string> printers;
};

// The library's process-wide state, made at load.
struct State {
  int generation = -1;
  int release = -1;
  bool wow64 = false;
  std::vector<std::string> usedFiles;    // deleted by DeleteUsedFile, first to last
  std::vector<std::string> usedFolders;  // removed by DeleteUsedFile, last to first
  std::vector<std::string> pendingDrivers;
  std::vector<DriverPrinters> printerCache;
  bool resumed = false;                // a killed run's work looked at
  unsigned nextEntry = 0;              // the journal's next value name (0: not read yet)
  std::vector<std::string> openStops;  // the journal entries of the spooler stops not yet undone
};
State& Lib();
void ResetState();  // tests: the state as a fresh load makes it

// ---- Files --------------------------------------------------------------------------------
// A file (not a folder) the system finds by this path: short names resolve,
// wildcards do not match anything.
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// True when the file is gone now (or was not there).
bool DeleteFileNow(const std::string& path);
// True when the file is not there or its deletion waits for the restart:
// Windows 9x through WININIT.INI's [Rename] section, the NT family through
// the delayed moves.
bool DeleteFileAtRestart(const std::string& path);
// 0 removed, 1 removal deferred to the restart, -1 not a folder or neither.
int RemoveFolderNowOrAtRestart(const std::string& path);
// The position of the last backslash that is not the trail byte of a
// double-byte character of the active code page; npos when none.
size_t FindLastBackslash(const std::string& text);
// The system folder ("C:\Windows\System32"), the Windows folder; empty on failure.
std::string SystemFolder();
std::string WindowsFolder();
// Whether `path` names a file directly inside `folder` or below it, with no
// "." or ".." component and no drive or stream colon after the folder.
bool PathInside(const std::string& path, const std::string& folder);

// ---- Registry --------------------------------------------------------------------------
bool RegistryKeyExists(HKEY root, const std::string& path);
// The key and everything below it; true when it was not there.
bool DeleteRegistryTree(HKEY root, const std::string& path);
// The key and then each parent it leaves empty (no subkey, no value), up to
// the one below "SOFTWARE"/"Software": a tree the suite made for itself goes whole.
// With `goneCounts` a key already gone still has its empty parents removed
// (a run killed between the two).
void DeleteKeyAndEmptyParents(HKEY root, std::string key, bool goneCounts = false);
// A text value; false when missing, not a text, or not shorter than `limit` bytes.
bool ReadRegistryText(HKEY root, const std::string& path, const char* value, size_t limit, std::string* text);

// ---- Processes ---------------------------------------------------------------------------
// How long one child may run before the library stops waiting for it.
inline constexpr DWORD kChildLimitMs = 600000;
// Runs the program by its full path with the whole command line, hidden, in
// a new console, and waits for it (bounded); false when it did not start or
// did not end in time.
bool RunHidden(const std::string& application, const std::string& commandLine);

// ---- File-system redirection ---------------------------------------------------------------
// Turns WOW64's file-system redirection off for its life (nothing without WOW64).
class FsRedirectionGuard {
 public:
  explicit FsRedirectionGuard(bool wow64);
  ~FsRedirectionGuard();
  FsRedirectionGuard(const FsRedirectionGuard&) = delete;
  FsRedirectionGuard& operator=(const FsRedirectionGuard&) = delete;

 private:
  bool disabled_ = false;
  PVOID old_ = nullptr;
};

// ---- The spooler --------------------------------------------------------------------------------
qvinst::ServiceTimings SpoolerTimings();
// Stops the running dependants of the Spooler and the Spooler; on a failed
// stop those already stopped are started again and false. *stopped gets
// what was stopped, for StartSpooler.
bool StopSpooler(std::vector<std::string>* stopped);
bool StartSpooler(const std::vector<std::string>& stopped);

// ---- Work begun, kept for a second run ------------------------------------------------------
// What a run has begun that a kill could leave half done, kept as values of
// the uninstaller's own key, each a REG_MULTI_SZ written whole (the first
// field its kind): the services a spooler stop stopped, until they run again;
// a driver's files, folders and monitors, written before the spooler deletes
// the driver; a queue's per-user key, before the queue goes; the DPU
// monitor's files, before the monitor goes; an OEM INF's co-installer and
// driver store copy, before the package goes. A later load that finds them
// finishes that work as the killed run would have (FinishUnfinishedWork), and
// DeleteUsedFile, once it has worked through the lists, takes them away.
namespace journal {
inline constexpr char kKey[] = "SOFTWARE\\Quorvel\\Uninstaller\\Unfinished";
inline constexpr char kServices[] = "services";  // service names
inline constexpr char kDriver[] = "driver";      // name, environment, version, |files, |folders, |monitors
inline constexpr char kPrinter[] = "printer";    // queue name, per-user key
inline constexpr char kMonitor[] = "monitor";    // monitor name, |files
inline constexpr char kPackage[] = "package";    // INF folder, INF name, store INF, environment, |files
inline constexpr char kLeft[] = "files";         // |files, |folders: what is left to delete
inline constexpr char kFiles[] = "|files";
inline constexpr char kFolders[] = "|folders";
inline constexpr char kMonitors[] = "|monitors";  // name, module path, module name, for each
using Fields = std::vector<std::string>;
// The entry's value name, empty when it could not be written (the work
// then goes on as before, known to this run only).
std::string Add(const Fields& fields);
// Removes the entry; the key goes with its last one.
void Remove(const std::string& entry);
// The entries in the order they were written.
std::vector<std::pair<std::string, Fields>> Entries();
// The texts after a section's marker, up to the next marker.
Fields Section(const Fields& fields, const char* marker);
// Removes every entry but those of services not yet running again.
void ClearDone();
}  // namespace journal

// Once per load, before an export's own work: starts the services a killed
// run left stopped, deletes the per-user keys of queues that went, takes the
// monitors of drivers that went away, finishes a driver store copy whose INF
// went, and puts what is left to delete at the head of the deletion lists.
void FinishUnfinishedWork();

// ---- Shared by the removals and the finishing of a killed run's work -----------------------
inline constexpr char kMonitorsKey[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
struct MonitorRecord {
  std::string name, dllPath, dllName;
};
// 1 a driver of that name and version is installed for the environment, 0
// not, -1 the drivers cannot be listed.
int DriverInstalled(const std::string& name, const char* environment, DWORD version);
// Deletes the language monitor and, unless another monitor names its module,
// appends the module (and its WOW64 copy) to `files`; with `goneCounts` a
// monitor already gone counts as deleted. False when it was not deleted.
bool FinishMonitorRemoval(const MonitorRecord& monitor, bool goneCounts, std::vector<std::string>* files);
// The spooler's deletion of a driver store copy (bound by name).
void DeleteStorePackage(const std::string& storeInf, const std::string& environment);

// ---- The exports' work ---------------------------------------------------------------------------
int DeleteUsedFile();
int RebootSpooler();

// Printer drivers.
int CheckDriverInstalled(const char* name);
int UninstallPrinterDriver(const char* name);

// Queues and ports.
int GetNumberOfPrinters(const char* driver);
int GetPrinterName(int index, const char* driver, char* buffer);
int GetPrinterJobNumber(const char* printer);
int DeleteLogicalPrinter(const char* printer);
int DeleteDPUPort();

// Driver packages and devices.
int DeleteOemInfFile(const char* model);
int DeletePnPRegistryKey(const char* ignored, const char* ids, const char* folder, const char* key);

// The dialog colour hook (one window at a time).
int UIHook(HWND window);
int UIUnhook();

// The per-user key of a printer's driver data below HKEY_CURRENT_USER, or
// empty (exposed for its tests).
std::string UserDataKeyPath(const std::string& printer);
// The models an INF lists (every models section its manufacturer line
// names, decorated ones included), without repeats; false when it cannot
// be read.
bool InfModels(const std::string& infName, std::vector<std::string>* models);
// "oem12.inf" -> "oem12.pnf", the extension ignoring case.
std::string PrecompiledName(const std::string& infName);

}  // namespace qvuninst
