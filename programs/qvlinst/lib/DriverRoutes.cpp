// The driver installation routes and the Plug and Play preparation
// (InstallPrinterDriver, CopyDriverFile_PnP).

#include "TargetPrinter.h"
#include "qvinst/ChildProcess.h"
#include "qvinst/InfFiles.h"
#include "qvinst/Services.h"
#include "qvinst/SystemKind.h"
#include "win/setupapi.h"
#include "win/winspool.h"

namespace qvlinst {
namespace {

// This is 259 characters, a MAX_PATH buffer less its terminating zero.
constexpr size_t kCommandChars = MAX_PATH - 1;

using UploadFn = HRESULT(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, DWORD, HWND, LPSTR, PULONG);
using InstallFn = HRESULT(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPCSTR, DWORD);
using RedirectionFn = BOOLEAN(WINAPI*)(BOOLEAN);

// This decides only how the additional x86 driver goes in; the main driver's route asks
// UsesDriverPackages instead.
bool IsPackageX64(int osCode) {
  return osCode == 107 || osCode == 108 || osCode == 111 || osCode == 112 || osCode == 115 || osCode == 116;
}

// The print system's package calls, bound from the system folder's spooler
// library for the length of one route.
class PackageCalls {
 public:
  // A spooler library without these entries leaves the pointers null, so a route must ask Bound()
  // before it calls either. The pointers die with the object, which frees the library.
  PackageCalls() : module_(LoadLibraryA(qvinst::SystemProgram("winspool.drv").c_str())) {
    if (module_) {
      upload = reinterpret_cast<UploadFn>(GetProcAddress(module_, "UploadPrinterDriverPackageA"));
      install = reinterpret_cast<InstallFn>(GetProcAddress(module_, "InstallPrinterDriverFromPackageA"));
    }
  }
  ~PackageCalls() {
    if (module_) FreeLibrary(module_);
  }
  PackageCalls(const PackageCalls&) = delete;
  PackageCalls& operator=(const PackageCalls&) = delete;
  bool Bound() const { return upload && install; }
  UploadFn upload = nullptr;
  InstallFn install = nullptr;

 private:
  HMODULE module_;
};

bool CopyOemInf(const std::string& inf) {
  // The path the system gave its copy is dropped; callers go on with the driver's name and their
  // own INF path.
  char copied[MAX_PATH] = {};
  return SetupCopyOEMInfA(inf.c_str(), nullptr, SPOST_PATH, 0, copied, sizeof copied, nullptr, nullptr) != FALSE;
}

}  // namespace

// ---- Restart -------------------------------------------------------------------------------
// A restart is pending when this run queued file renames: entries of
// "PendingFileRenameOperations" that were not there when the route began.
void CTargetPrinter::NoteRenamesBefore() {
  // Each route calls this before it changes anything, so that renames left by other programs are
  // not taken for its own. A list that cannot be read counts as empty.
  if (!qvinst::ReadPendingRenames(&renamesBefore_)) renamesBefore_.clear();
}

// The answer is about the route that last called NoteRenamesBefore, since it compares with the
// list kept there.
bool CTargetPrinter::IsRestartPending() const { return qvinst::RenamesQueuedSince(renamesBefore_); }

bool CTargetPrinter::DriverListed(const std::string& driverName, const char* environment) const {
  return qvinst::DriverListed(driverName, environment);
}

// ---- InstallPrinterDriver --------------------------------------------------------------------
int CTargetPrinter::InstallPrinterDriver() {
  // The records' results are joined as bits. A negative one from the main route ends the loop at
  // once, so the records after it are not installed.
  int result = 0;
  for (const DriverInstallRecord& record : drivers_) {
    // A record with an existing printer skips the main driver but can still get the additional x86
    // driver below.
    if (record.existingPrinter == 0) {
      int route;
      if (qvinst::UsesDriverPackages(osCode_)) route = InstallFromPackage(record);
      else if (environmentKind_ == qvinst::kEnvX64) route = InstallWithPrintUi64(record);
      else route = InstallWithPrintUi(record, false);
      result |= route;
      if (result < 0) return result;
    }
    // Both conditions are needed, and the second tests one bit: a followUp of 6 contains 4, a
    // followUp of 3 does not.
    if (record.extraDrivers && (record.followUp & 4)) {
      const bool ok = IsPackageX64(osCode_) ? InstallX86DriverFromPackage(record) == 0
                                            : InstallX86DriverWithPrintUi(record) == 0;
      // The failure of the additional driver is kept as one flag; the code its route gave is not
      // passed on.
      if (!ok) result |= kX86DriverFailed;
    }
  }
  return result;
}

int CTargetPrinter::InstallFromPackage(DriverInstallRecord record) {
  if (record.driverName.empty() || record.infPath.empty()) return kPackageFailed;
  // The list is taken before the INF is copied, so that everything this route queues counts as
  // new.
  NoteRenamesBefore();
  // The install call below gets a driver name and no INF path, so the system must already know the
  // INF by then.
  if (!CopyOemInf(record.infPath)) return kPackageFailed;
  PackageCalls calls;
  if (!calls.Bound()) return kPackageFailed;
  // The system's own environment, named: without one the spooler takes the
  // caller's, and the 32-bit package on 64-bit Windows got the x86 driver
  // alone, under which no queue can be made.
  if (calls.install(nullptr, nullptr, record.driverName.c_str(), qvinst::EnvironmentName(environmentKind_), 0) != S_OK)
    return kPackageFailed;
  return IsRestartPending() ? kRestartPending : 0;
}

int CTargetPrinter::InstallX86DriverFromPackage(DriverInstallRecord record) {
  hostEnvironmentKind_ = environmentKind_;
  // The record is a copy, so its INF path can be replaced by the x86 one without changing the
  // entry in drivers_.
  record.infPath = LocateInf(modelIni_, record.model, record.driverKind, qvinst::kEnvX86);
  // A variant the media lack is no driver installed.
  if (record.infPath.empty()) return kPackageFailed;
  // From here until the value is put back, the object describes an x86 environment. A return added
  // in between would leave it so for the records that follow.
  const int saved = environmentKind_;
  environmentKind_ = qvinst::kEnvX86;
  PackageCalls calls;
  // This value stands when the package calls could not be bound, and so becomes kPackageFailed.
  HRESULT hr = E_FAIL;
  if (calls.Bound()) {
    char uploaded[MAX_PATH] = {};
    ULONG chars = MAX_PATH;
    // The upload writes the package's path in the driver store into the buffer, and the install
    // step must be given that path rather than the media's. The count goes in as the buffer's size
    // in characters.
    hr = calls.upload(nullptr, record.infPath.c_str(), "Windows NT x86", UPDP_UPLOAD_ALWAYS, nullptr, uploaded, &chars);
    if (hr == S_OK) hr = calls.install(nullptr, uploaded, record.driverName.c_str(), "Windows NT x86", 0);
  }
  environmentKind_ = saved;
  return hr == S_OK ? 0 : kPackageFailed;
}

// Runs a printui line and checks what it did: its start, its exit code and
// the driver in the spooler's list.
int CTargetPrinter::RunPrintUi(const std::string& line, const DriverInstallRecord& record, const char* environment) {
  // The code starts as a failure, so an exit code that was not filled in does not pass for
  // success.
  DWORD code = 1;
  if (!qvinst::RunAndWait(qvinst::SystemProgram("rundll32.exe"), line, &code)) return kPrintUiNotStarted;
  // An exit code of 0 is not enough: the driver must also be listed for the environment it was
  // meant for.
  if (code != 0 || !DriverListed(record.driverName, environment)) return kPrintUiFailed;
  return 0;
}

int CTargetPrinter::InstallWithPrintUi(DriverInstallRecord record, bool additional) {
  if (record.driverName.empty() || record.infPath.empty()) return kNoDriverOrInf;
  std::string line;
  // Windows 2000 gets its own words for the architecture and version and no /K; the other systems
  // get the spooler's environment name and version 3.
  const bool win2000 = osCode_ == qvinst::kOsWin2000 || osCode_ == qvinst::kOsWin2000Server;
  const bool formed =
      win2000 ? qvinst::FormatCommandLine(&line, kCommandChars,
                                          "rundll32.exe printui.dll,PrintUIEntry /ia /f \"%s\" /h \"%s\" /v \"%s\" /m \"%s\"",
                                          record.infPath.c_str(), "intel", "windows 2000", record.driverName.c_str())
              : qvinst::FormatCommandLine(&line, kCommandChars,
                                          "rundll32.exe printui.dll,PrintUIEntry /ia /K /f \"%s\" /h \"%s\" /v \"%s\" /m \"%s\"",
                                          record.infPath.c_str(), "Windows NT x86", "3", record.driverName.c_str());
  // A name or path that cannot stand quoted, or a line over its limit, is
  // no line to run.
  if (!formed) return kNoDriverOrInf;
  // The list is taken only once the line is formed and just before it runs, so it covers what
  // printui queues.
  NoteRenamesBefore();
  const int run = RunPrintUi(line, record, "Windows NT x86");
  if (run != 0) return run;
  // The host's kind is read from its own field because environmentKind_ says x86 while an
  // additional driver is installed. InstallX86DriverWithPrintUi sets both before it calls here.
  if (additional && hostEnvironmentKind_ == qvinst::kEnvX64) {
    // The 32-bit driver's language monitor must not be left as a 32-bit
    // file in the 64-bit system folder.
    qvinst::DriverSetupInfo info;
    const std::string models = qvinst::GetModelsSection(record.infPath, osCode_, environmentKind_);
    if (!qvinst::ReadDriverSetupInfo(record.infPath, models, record.driverName, &info)) return kInfReadFailed;
    if (!info.monitorFile.empty()) {
      const std::string copy = qvinst::SystemProgram(info.monitorFile.c_str());
      // A copy that is not there is fine. One that cannot be deleted fails the route, although the
      // driver itself is already listed.
      if (qvinst::FileExists(copy) && !qvinst::DeleteFileIfExists(copy)) return kMonitorCopyNotDeleted;
    }
  }
  return IsRestartPending() ? kRestartPending : 0;
}

int CTargetPrinter::InstallWithPrintUi64(DriverInstallRecord record) {
  if (record.driverName.empty() || record.infPath.empty()) return kNoDriverOrInf;
  HMODULE kernel = LoadLibraryA(qvinst::SystemProgram("kernel32.dll").c_str());
  if (!kernel) return kKernelNotLoaded;
  // The switch is bound by name because not every Windows has it; without it this route cannot
  // reach the 64-bit printui and gives up before anything is changed.
  auto redirect = reinterpret_cast<RedirectionFn>(GetProcAddress(kernel, "Wow64EnableWow64FsRedirection"));
  if (!redirect) {
    FreeLibrary(kernel);
    return kNoRedirectionSwitch;
  }
  std::string line;
  // The line is formed while redirection is still on, so a line that cannot be formed needs only
  // the library freed.
  if (!qvinst::FormatCommandLine(&line, kCommandChars,
                                 "rundll32.exe printui.dll,PrintUIEntry /ia /K /f \"%s\" /h \"%s\" /v \"%s\" /m \"%s\"",
                                 record.infPath.c_str(), "Windows x64", "3", record.driverName.c_str())) {
    FreeLibrary(kernel);
    return kNoDriverOrInf;
  }
  NoteRenamesBefore();
  // The 64-bit printui of the 64-bit system folder installs the 64-bit driver.
  redirect(FALSE);
  const int run = RunPrintUi(line, record, "Windows x64");
  // Redirection goes back on before the result is looked at, so no return can skip it. The setting
  // belongs to the thread, and later loads from the system folder by this 32-bit code depend on
  // it.
  redirect(TRUE);
  FreeLibrary(kernel);
  if (run != 0) return run;
  return IsRestartPending() ? kRestartPending : 0;
}

int CTargetPrinter::InstallX86DriverWithPrintUi(DriverInstallRecord record) {
  // The real kind must be noted before environmentKind_ is changed below, as the check of the
  // language monitor relies on it.
  hostEnvironmentKind_ = environmentKind_;
  driverFolder_ = qvinst::PrinterDriverFolder();
  colourFolder_ = qvinst::ColourFolder(osCode_, environmentKind_);
  qvinst::EnsureForeignDriverFolder(driverFolder_, qvinst::kEnvX86, hostEnvironmentKind_ == qvinst::kEnvX64);
  record.infPath = LocateInf(modelIni_, record.model, record.driverKind, qvinst::kEnvX86);
  if (record.infPath.empty()) return kNoDriverOrInf;
  // As in the package route, the kind is x86 only during the call and is put back whatever the
  // call returns.
  const int saved = environmentKind_;
  environmentKind_ = qvinst::kEnvX86;
  const int result = InstallWithPrintUi(record, true);
  environmentKind_ = saved;
  return result;
}

// ---- CopyDriverFile_PnP ------------------------------------------------------------------------
int CTargetPrinter::CopyDriverFilePnP(const char* modelIni) {
  // The result is 1 for success and 0 for failure, unlike the install routes, where 0 is success.
  if (!modelIni || !StoreModelIni(modelIni)) return 0;
  // These two systems need no preparation here: the call succeeds with no INF copied and none held
  // open.
  if (osCode_ == qvinst::kOsWin95 || osCode_ == qvinst::kOsNt4) return 1;
  modelNames_.clear();
  if (!LoadModelNames()) return 0;
  for (const std::string& model : modelNames_) {
    // The INF may come back empty; each branch below checks for that before it uses the path.
    const std::string inf = LocateInf(modelIni_, model, 1, environmentKind_);
    const std::string driver = Ini(model, "PCL");
    // One model without a PCL driver name fails the whole call, and what was done for the models
    // before it stays in place.
    if (driver.empty()) return 0;
    if (environmentKind_ == qvinst::kEnv9x) {
      driverFolder_ = qvinst::PrinterDriverFolder();
      const std::string models = qvinst::GetModelsSection(inf, osCode_, environmentKind_);
      if (inf.empty() || !qvinst::PreCopyDriver9x(inf, models, driver, driverFolder_, environmentKind_)) return 0;
      char windows[MAX_PATH] = {};
      const UINT n = GetWindowsDirectoryA(windows, sizeof windows);
      // A result as large as the buffer or larger means that the path did not fit, so the buffer
      // cannot be used.
      if (n == 0 || n >= sizeof windows) return 0;
      const std::string other = std::string(windows) + "\\INF\\OTHER";
      if (!qvinst::CreateFolderTree(other)) return 0;
      const std::string maker = qvinst::GetInfManufacturer(inf);
      std::string infFolder, infName;
      qvinst::SplitPath(inf, &infFolder, &infName);
      // The maker's name is put straight before the file name: with maker "Maker" and "x.inf" the
      // copy is "Makerx.inf". An older copy is overwritten.
      if (!CopyFileA(inf.c_str(), (other + "\\" + maker + infName).c_str(), FALSE)) return 0;
      HKEY key = nullptr;
      if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", 0, nullptr, 0,
                          KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 0;
      // The value is saved only once. By the second model SourcePath already holds the driver
      // folder written below, and reading it again would lose the machine's own value.
      if (!sourcePathSaved_) {
        char saved[MAX_PATH] = {};
        // One byte is held back, so the zeroed buffer stays terminated even if the stored text has
        // no zero of its own.
        DWORD size = sizeof saved - 1;
        if (RegQueryValueExA(key, "SourcePath", nullptr, nullptr, reinterpret_cast<BYTE*>(saved), &size) ==
            ERROR_SUCCESS) {
          savedSourcePath_ = saved;
          sourcePathSaved_ = true;
        }
      }
      const bool written = RegSetValueExA(key, "SourcePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(driverFolder_.c_str()),
                                          static_cast<DWORD>(driverFolder_.size() + 1)) == ERROR_SUCCESS;
      RegCloseKey(key);
      if (!written) return 0;
      // The usbprint.inf that lies beside the model's INF gets the same prefix; if it is missing
      // there, the call fails.
      if (!CopyFileA((infFolder + "\\usbprint.inf").c_str(), (other + "\\" + maker + "usbprint.inf").c_str(), FALSE))
        return 0;
    } else if (environmentKind_ == qvinst::kEnvX86 || environmentKind_ == qvinst::kEnvX64) {
      // On these systems the INF is handed to the system, which makes its own copy; no folder or
      // registry value is touched here.
      if (inf.empty() || !CopyOemInf(inf)) return 0;
    }
  }
  // The INFs held open (no sharing) until FreeINFFile: the language INIs'
  // variants first, then the model INI's own around the last model.
  std::vector<std::string> paths;
  static const char* const kLetters[] = {"L", "M", "N"};
  static const char* const kCodes[] = {"en", "fr", "de", "it", "sm", "da", "nl", "no", "sv", "ja", "sc"};
  std::vector<std::string> languageInis;
  // The first letter takes only the first 9 codes, so "ja" and "sc" exist for M and N alone. That
  // makes 9 + 11 + 11 = 31 names, the first ending in "\\qvid1Len.ini".
  for (int letter = 0; letter < 3; ++letter)
    for (int code = 0; code < (letter == 0 ? 9 : 11); ++code)
      languageInis.push_back(iniFolder_ + "\\qvid1" + kLetters[letter] + kCodes[code] + ".ini");
  for (const std::string& model : modelNames_)
    for (const std::string& ini : languageInis) {
      // A language INI that the media lack is skipped and is no failure.
      if (!qvinst::FileExists(ini)) continue;
      // Each INI found can add up to 10 INFs for a model, five kinds in two environments; those
      // not located are left out.
      for (int kind : {1, 2, 4, 6, 5})
        for (int env : {qvinst::kEnvX86, qvinst::kEnvX64}) {
          const std::string inf = LocateInf(ini, model, kind, env);
          if (!inf.empty()) paths.push_back(inf);
        }
    }
  if (!modelNames_.empty()) {
    const std::string& last = modelNames_.back();
    auto nameOf = [&](int env) {
      std::string folder, name;
      qvinst::SplitPath(LocateInf(modelIni_, last, 1, env), &folder, &name);
      return std::pair{folder, name};
    };
    // Each round cuts the last part off the folder, so one level turns "C:\\a\\b" into "C:\\a" and
    // two levels leave the drive.
    auto up = [](std::string folder, int levels) {
      for (int i = 0; i < levels; ++i) qvinst::SplitPath(folder, &folder, nullptr);
      return folder;
    };
    // The INF's name is joined to folders above the one it was found in: one level up for x86, one
    // and two levels up for x64. These paths are not checked for existence.
    if (auto [folder, name] = nameOf(qvinst::kEnvX86); !name.empty()) paths.push_back(up(folder, 1) + "\\" + name);
    if (auto [folder, name] = nameOf(qvinst::kEnvX64); !name.empty()) {
      paths.push_back(up(folder, 1) + "\\" + name);
      paths.push_back(up(folder, 2) + "\\" + name);
    }
  }
  // Files held by an earlier call are released first; as they are open without sharing, opening
  // them again would fail.
  if (!FreeINFFile()) return 0;
  // A path that cannot be opened, or that is listed twice, does not fail the call: its
  // INVALID_HANDLE_VALUE goes into the list like a handle, so code that walks the list must expect
  // it.
  for (const std::string& path : paths)
    lockedInfs_.push_back(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  infsLocked_ = true;
  return 1;
}

}  // namespace qvlinst
