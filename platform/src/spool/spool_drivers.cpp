// Printer drivers and ports. A driver is a key below its environment's
// "Drivers\Version-3" key whose values name its files (bare file names, as
// the spooler keeps them); the files are in the environment's version folder
// (C:\Windows\System32\spool\drivers\x64\3), and the DRIVER_INFO records give
// them as full paths there. Installers stage files in the environment's
// driver folder (GetPrinterDriverDirectory); adding the driver moves them on.
#include <filesystem>
#include <system_error>

#include "kernel/files.h"
#include "win/files.h"
#include "internal/driver_events.h"
#include "internal/driver_store.h"
#include "internal/spool.h"
#include "internal/spool_remote.h"
#include "qvplat/wow64.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace fs = std::filesystem;
using namespace qvplat;
using namespace qvplat::spool;

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::u16string Str(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }

template <class Info>
Info* FillHead(Packer& p, size_t index, const DriverRecord& d, const std::u16string& folder) {
  auto path = [&](const std::u16string& file) { return file.empty() ? file : folder + file; };
  Info* info = p.Slot<Info>(index);
  info->cVersion = d.version;
  info->pName = p.String(d.name);
  info->pEnvironment = p.String(d.env->name);
  info->pDriverPath = p.String(path(d.driverFile));
  info->pDataFile = p.String(path(d.dataFile));
  info->pConfigFile = p.String(path(d.configFile));
  return info;
}

// The level-3 fields, which levels 6 and 8 begin with.
template <class Info>
Info* FillLevel3(Packer& p, size_t index, const DriverRecord& d, const std::u16string& folder) {
  auto* info = FillHead<Info>(p, index, d, folder);
  info->pHelpFile = d.helpFile.empty() ? nullptr : p.String(folder + d.helpFile);
  std::vector<std::u16string> dependents;
  for (auto& file : d.dependentFiles) dependents.push_back(folder + file);
  info->pDependentFiles = p.MultiSz(dependents);
  info->pMonitorName = p.OptString(d.monitor);
  info->pDefaultDataType = p.OptString(d.datatype);
  return info;
}

void FillDriver(Packer& p, DWORD level, size_t index, const DriverRecord& d) {
  std::u16string folder = VersionFolder(*d.env) + u"\\";
  if (level == 1) {
    p.Slot<DRIVER_INFO_1W>(index)->pName = p.String(d.name);
  } else if (level == 2) {
    FillHead<DRIVER_INFO_2W>(p, index, d, folder);
  } else if (level == 3) {
    FillLevel3<DRIVER_INFO_3W>(p, index, d, folder);
  } else if (level == 6) {
    FillDriverExtras(p, FillLevel3<DRIVER_INFO_6W>(p, index, d, folder), d);
  } else {
    FillDriverExtras(p, FillLevel3<DRIVER_INFO_8W>(p, index, d, folder), d);
  }
}

bool IsPath(std::u16string_view s) { return s.find_first_of(u"\\/:") != std::u16string_view::npos; }

fs::path HostPath(std::u16string_view winPath, bool forWriting = false) {
  bool ok = false;
  std::string host = forWriting ? ToHostPathForWriting(winPath, &ok) : ToHostPath(winPath, &ok);
  return ok ? fs::path(host) : fs::path();
}

// One driver file to put in place: where it comes from, where it goes, and
// whether the copy there is replaced.
struct FilePlan {
  std::u16string name;  // the bare name the driver's key keeps
  fs::path source;      // empty: the version folder's file stays as it is
  fs::path target;
  bool staged = false;  // the source is an installer's copy in the driver folder
  bool replace = false;
  bool retime = false;  // installed as it is but for its time, which becomes the source's
};

bool NewerThan(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  auto ta = fs::last_write_time(a, ea), tb = fs::last_write_time(b, eb);
  return !ea && !eb && ta > tb;
}

// Decides how one file comes into the version folder, as the copy flags say:
// APD_COPY_ALL_FILES replaces every file, APD_COPY_NEW_FILES (and no flag)
// only an older one; APD_STRICT_UPGRADE refuses a driver whose file is not
// newer than the installed one, APD_STRICT_DOWNGRADE one whose file is not
// older. A full path names its source; a bare name is the file an installer
// put in the environment's driver folder, else the one already installed
// (or none yet: a driver may be registered before all its files are built).
DWORD PlanFile(const Environment& env, const WCHAR* given, DWORD copyFlags, FilePlan* plan) {
  std::u16string file = Str(given);
  std::u16string name = FileNameOf(file);
  if (name.empty()) return ERROR_INVALID_PARAMETER;
  plan->name = name;
  plan->target = HostPath(VersionFolder(env) + u"\\" + name, true);
  if (plan->target.empty()) return ERROR_ACCESS_DENIED;  // a link leads out of the machine
  std::error_code ec;
  if (IsPath(file)) {
    plan->source = HostPath(file);
    if (plan->source.empty() || !fs::is_regular_file(plan->source, ec)) return ERROR_FILE_NOT_FOUND;
    fs::path staging = HostPath(DriverFolder(env));
    plan->staged = fs::equivalent(plan->source.parent_path(), staging, ec) && StaysInsideMachine(plan->source);
  } else {
    fs::path staged = HostPath(DriverFolder(env) + u"\\" + name, true);
    if (!staged.empty() && fs::is_regular_file(staged, ec)) {
      plan->source = staged;
      plan->staged = true;
    }
  }
  const bool installed = fs::is_regular_file(plan->target, ec);
  if (plan->source.empty()) return ERROR_SUCCESS;  // installed, or named now and placed later
  if (!installed) {
    plan->replace = true;
    return ERROR_SUCCESS;
  }
  if (fs::equivalent(plan->source, plan->target, ec)) {
    plan->source.clear();
    plan->staged = false;
    return ERROR_SUCCESS;
  }
  if ((copyFlags & APD_STRICT_UPGRADE) && !NewerThan(plan->source, plan->target))
    return ERROR_PRINTER_DRIVER_ALREADY_INSTALLED;
  if ((copyFlags & APD_STRICT_DOWNGRADE) && !NewerThan(plan->target, plan->source))
    return ERROR_PRINTER_DRIVER_ALREADY_INSTALLED;
  plan->replace = (copyFlags & APD_COPY_ALL_FILES) || NewerThan(plan->source, plan->target);
  // A file installed as it is is not copied again (a driver's modules are
  // large): of the same size and time (copies carry their source's time),
  // or of the same bytes, when it takes the source's time.
  if (plan->replace && fs::file_size(plan->source, ec) == fs::file_size(plan->target, ec) && !ec) {
    const bool sameTime = fs::last_write_time(plan->source, ec) == fs::last_write_time(plan->target, ec) && !ec;
    if (sameTime || SameFileBytes(plan->source, plan->target)) {
      plan->replace = false;
      plan->retime = !sameTime;
    }
  }
  return ERROR_SUCCESS;
}

// Copies one planned file: through a temporary file renamed over the old one,
// so a process killed meanwhile leaves the old file or the new one, and with
// the source's time, which the next upgrade's comparison reads.
DWORD ApplyFile(const FilePlan& plan) {
  std::error_code ec;
  if (plan.replace) {
    fs::create_directories(plan.target.parent_path(), ec);
    fs::path temp = plan.target;
    temp += ".qvnew";
    fs::remove(temp, ec);  // a leftover of a killed install, or a link planted there
    // The copy keeps the source's time and leaves no part of the file when it
    // fails; its error is the disk's (a full disk says so).
    if (!CopyFileW(FromUtf8(plan.source.string()).c_str(), FromUtf8(temp.string()).c_str(), FALSE))
      return GetLastError();
    fs::rename(temp, plan.target, ec);
    if (ec) {
      const DWORD error = files::ErrorFromErrno(ec.value(), plan.target.string());
      fs::remove(temp, ec);
      return error;
    }
  }
  if (plan.retime) fs::last_write_time(plan.target, fs::last_write_time(plan.source, ec), ec);
  return ERROR_SUCCESS;
}

bool DriverInUse(std::u16string_view name) {
  for (auto& printer : LocalPrinterNames()) {
    PrinterRecord r;
    if (ReadPrinter(PrinterHandle(PrinterHandle::Kind::Printer, printer, 0), &r) && EqualNoCase(r.driver, name))
      return true;
  }
  for (auto& connection : ConnectionNames()) {
    PrinterRecord r;
    if (ReadPrinter(PrinterHandle(PrinterHandle::Kind::Connection, connection, 0), &r) && EqualNoCase(r.driver, name))
      return true;
  }
  return false;
}

std::vector<DriverRecord> DriversOf(const Environment& env) {
  std::vector<DriverRecord> drivers;
  Key key = Key::Open(HKEY_LOCAL_MACHINE, DriversKeyPath(env));
  for (auto& name : key.SubkeyNames()) {
    DriverRecord d;
    if (ReadDriver(env, name, &d)) drivers.push_back(std::move(d));
  }
  return drivers;
}

}  // namespace

extern "C" {

BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                              LPDWORD pcbNeeded) {
  if (IsRemotePrinter(hPrinter)) return RemoteGetDriver(hPrinter, pEnvironment, Level, pDriverInfo, cbBuf, pcbNeeded);
  // Drivers load their description through this call many times: the
  // printer and its driver are read in one transaction, and only the printer's
  // driver name of its record.
  return ReadTogether([&]() -> BOOL {
    auto printer = ResolveHandleAs<PrinterHandle>(hPrinter);
    if (!printer || printer->kind == PrinterHandle::Kind::Server) return Fail(ERROR_INVALID_HANDLE);
    if (!CheckBufferArgs(pDriverInfo, cbBuf, pcbNeeded)) return FALSE;
    size_t size = DriverInfoSize(Level);
    if (!size) return Fail(ERROR_INVALID_LEVEL);
    const Environment* env = FindEnvironment(pEnvironment);
    if (!env) return FALSE;
    ValueSet record;
    if (printer->Deleted() || !record.Read(printer->Root(), printer->KeyPath(), u"Printer Driver"))
      return Fail(ERROR_INVALID_PRINTER_NAME);
    DriverRecord driver;
    if (!ReadDriver(*env, record.StringOr(u"Printer Driver"), &driver)) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
    return PackRecords(size, pDriverInfo, cbBuf, pcbNeeded, [&](Packer& p) { FillDriver(p, Level, 0, driver); });
  });
}

BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                       DWORD cbBuf, LPDWORD pcbNeeded) {
  if (IsRemoteServer(pName)) return RemoteDriverDirectory(pName, pEnvironment, Level, pDriverDirectory, cbBuf, pcbNeeded);
  if (!IsLocalServerName(pName)) return Fail(ERROR_INVALID_NAME);
  if (!CheckBufferArgs(pDriverDirectory, cbBuf, pcbNeeded)) return FALSE;
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  const Environment* env = FindEnvironment(pEnvironment);
  if (!env) return FALSE;
  std::u16string folder = DriverFolder(*env);
  std::error_code ec;
  fs::create_directories(HostPath(folder), ec);
  return PackRecords(0, pDriverDirectory, cbBuf, pcbNeeded, [&](Packer& p) { p.String(folder); });
}

BOOL WINAPI EnumPrinterDriversW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (IsRemoteServer(pName))
    return RemoteEnum(kRemoteDrivers, pName, 0, pEnvironment, Level, pDriverInfo, cbBuf, pcbNeeded, pcReturned);
  if (!pcReturned) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
  if (!SpoolerRunning()) return FALSE;
  if (!IsLocalServerName(pName)) return Fail(ERROR_INVALID_NAME);
  if (!CheckBufferArgs(pDriverInfo, cbBuf, pcbNeeded)) return FALSE;
  size_t size = DriverInfoSize(Level);
  if (!size) return Fail(ERROR_INVALID_LEVEL);
  std::vector<DriverRecord> drivers;
  if (pEnvironment && EqualNoCase(pEnvironment, u"all")) {
    for (auto& env : Environments())
      for (auto& d : DriversOf(env)) drivers.push_back(std::move(d));
  } else {
    const Environment* env = FindEnvironment(pEnvironment);
    if (!env) return FALSE;
    drivers = DriversOf(*env);
  }
  BOOL ok = PackRecords(size * drivers.size(), pDriverInfo, cbBuf, pcbNeeded, [&](Packer& p) {
    for (size_t i = 0; i < drivers.size(); ++i) FillDriver(p, Level, i, drivers[i]);
  });
  if (ok) *pcReturned = static_cast<DWORD>(drivers.size());
  return ok;
}

BOOL WINAPI AddPrinterDriverExW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags) {
  if (IsRemoteServer(pName)) return RemoteAddDriver(pName, Level, pDriverInfo, dwFileCopyFlags);
  if (!SpoolerRunning()) return FALSE;
  if (!IsLocalServerName(pName)) return Fail(ERROR_INVALID_NAME);
  if (!IsDriverAddLevel(Level)) return Fail(ERROR_INVALID_LEVEL);
  if (!pDriverInfo) return Fail(ERROR_INVALID_PARAMETER);
  // A DRIVER_INFO_2W is the head of a DRIVER_INFO_3W, and that of levels 6
  // and 8; the tail is read only at level 3 and up.
  const auto* head = reinterpret_cast<const DRIVER_INFO_2W*>(pDriverInfo);
  const auto* full = Level >= 3 ? reinterpret_cast<const DRIVER_INFO_3W*>(pDriverInfo) : nullptr;
  std::u16string name = Str(head->pName);
  if (name.empty() || name.size() > 255 || name.find_first_of(u"\\,") != std::u16string::npos)
    return Fail(ERROR_INVALID_PARAMETER);
  const Environment* env = FindEnvironment(head->pEnvironment);
  if (!env) return FALSE;
  // The version the environment's drivers have here: 3, or 2 for an NT 4.0
  // spooler's NT drivers (the 9x environment's drivers come as version 3 too).
  const DWORD version = env->version[0] == u'2' ? 2 : 3;
  if (head->cVersion != version) return Fail(ERROR_INVALID_PARAMETER);
  if (!head->pDriverPath || !*head->pDriverPath || !head->pDataFile || !*head->pDataFile || !head->pConfigFile ||
      !*head->pConfigFile)
    return Fail(ERROR_INVALID_PARAMETER);

  DriverRecord d;
  d.name = name;
  d.env = env;
  std::vector<FilePlan> plans;
  auto plan = [&](const WCHAR* given, std::u16string* fileName) -> DWORD {
    FilePlan p;
    if (DWORD err = PlanFile(*env, given, dwFileCopyFlags, &p)) return err;
    if (fileName) *fileName = p.name;
    plans.push_back(std::move(p));
    return ERROR_SUCCESS;
  };
  if (DWORD err = plan(head->pDriverPath, &d.driverFile)) return Fail(err);
  if (DWORD err = plan(head->pDataFile, &d.dataFile)) return Fail(err);
  if (DWORD err = plan(head->pConfigFile, &d.configFile)) return Fail(err);
  if (full) {
    if (full->pHelpFile && *full->pHelpFile)
      if (DWORD err = plan(full->pHelpFile, &d.helpFile)) return Fail(err);
    const WCHAR* p = full->pDependentFiles;
    while (p && *p) {
      std::u16string file;
      if (DWORD err = plan(p, &file)) return Fail(err);
      bool seen = false;
      for (auto& f : d.dependentFiles) seen = seen || EqualNoCase(f, file);
      if (!seen) d.dependentFiles.push_back(file);
      p += std::char_traits<char16_t>::length(p) + 1;
    }
    d.monitor = Str(full->pMonitorName);
    d.datatype = Str(full->pDefaultDataType);
  }
  TakeDriverExtras(Level, pDriverInfo, &d);
  // Every file is checked before any is copied, so a refused driver changes nothing.
  for (auto& p : plans)
    if (DWORD err = ApplyFile(p)) return Fail(err);

  // A driver added again replaces the old one whole, in one transaction;
  // its queues are told of the upgrade after.
  const bool replacing = static_cast<bool>(Key::Open(HKEY_LOCAL_MACHINE, DriverKeyPath(*env, name)));
  BOOL ok = InOneTransaction([&]() -> DWORD {
    Key envKey = Key::Create(HKEY_LOCAL_MACHINE, Join(kEnvironmentsKey, env->name));
    if (envKey) envKey.SetString(u"Directory", env->folder);
    LONG rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, DriverKeyPath(*env, name).c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return static_cast<DWORD>(rc);
    Key key = Key::Create(HKEY_LOCAL_MACHINE, DriverKeyPath(*env, name), nullptr, &rc);
    if (!key) return static_cast<DWORD>(rc);
    LONG results[] = {key.SetString(u"Driver", d.driverFile),
                      key.SetString(u"Data File", d.dataFile),
                      key.SetString(u"Configuration File", d.configFile),
                      key.SetString(u"Help File", d.helpFile),
                      key.SetMultiSz(u"Dependent Files", d.dependentFiles),
                      key.SetString(u"Monitor", d.monitor),
                      key.SetString(u"Datatype", d.datatype),
                      key.SetDword(u"Version", version),
                      WriteDriverExtras(key, d)};
    for (LONG r : results)
      if (r != ERROR_SUCCESS) return static_cast<DWORD>(r);
    return ERROR_SUCCESS;
  });
  if (!ok) return FALSE;
  // The installer's copies have served: none stays behind in the driver folder.
  std::error_code ec;
  for (auto& p : plans)
    if (p.staged) fs::remove(p.source, ec);
  if (replacing && env == &Environments()[IsX86Machine() ? 1 : 0]) TellDriverOfUpgrade(name);
  return TRUE;
}

BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo) {
  return AddPrinterDriverExW(pName, Level, pDriverInfo, APD_COPY_NEW_FILES);
}

BOOL WINAPI DeletePrinterDriverExW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName, DWORD dwDeleteFlag,
                                   DWORD dwVersionFlag) {
  if (!IsLocalServerName(pName)) return Fail(ERROR_INVALID_NAME);
  if (!SpoolerRunning()) return FALSE;
  if (dwDeleteFlag & ~DWORD(DPD_DELETE_UNUSED_FILES | DPD_DELETE_SPECIFIC_VERSION | DPD_DELETE_ALL_FILES))
    return Fail(ERROR_INVALID_PARAMETER);
  const Environment* env = FindEnvironment(pEnvironment);
  if (!env) return FALSE;
  DriverRecord d;
  if (!pDriverName || !ReadDriver(*env, pDriverName, &d)) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  // Only version 3 drivers are kept: asking for another finds none.
  if ((dwDeleteFlag & DPD_DELETE_SPECIFIC_VERSION) && dwVersionFlag != d.version)
    return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  const bool deleteFiles = dwDeleteFlag & (DPD_DELETE_UNUSED_FILES | DPD_DELETE_ALL_FILES);
  std::vector<std::u16string> files;
  if (deleteFiles) {
    for (const std::u16string* f : {&d.driverFile, &d.dataFile, &d.configFile, &d.helpFile})
      if (!f->empty()) files.push_back(*f);
    files.insert(files.end(), d.dependentFiles.begin(), d.dependentFiles.end());
  }
  std::vector<std::u16string> doomed;
  // The checks and the delete in one transaction: no printer comes to use the
  // driver, and no driver to share its files, in between.
  BOOL ok = InOneTransaction([&]() -> DWORD {
    if (env == NativeEnvironment() && DriverInUse(d.name)) return ERROR_PRINTER_DRIVER_IN_USE;
    doomed.clear();
    for (const auto& file : files) {
      bool shared = false;
      for (const auto& other : DriversOf(*env)) {
        if (EqualNoCase(other.name, d.name)) continue;
        for (const std::u16string* f : {&other.driverFile, &other.dataFile, &other.configFile, &other.helpFile})
          shared = shared || EqualNoCase(*f, file);
        for (const auto& f : other.dependentFiles) shared = shared || EqualNoCase(f, file);
      }
      // Every file or none: a file another driver needs keeps this one whole.
      if (shared && (dwDeleteFlag & DPD_DELETE_ALL_FILES)) return ERROR_PRINTER_DRIVER_IN_USE;
      bool listed = false;
      for (const auto& f : doomed) listed = listed || EqualNoCase(f, file);
      if (!shared && !listed) doomed.push_back(file);
    }
    return static_cast<DWORD>(RegDeleteTreeW(HKEY_LOCAL_MACHINE, DriverKeyPath(*env, d.name).c_str()));
  });
  if (!ok) return FALSE;
  // Removed once the driver is gone from the registry: a failure in between
  // leaves an installed driver with all its files.
  std::error_code ec;
  for (const auto& file : doomed) {
    fs::path host = HostPath(VersionFolder(*env) + u"\\" + file, true);
    if (!host.empty()) fs::remove(host, ec);
  }
  // An older copy of the driver's package that only this driver used goes
  // with it; the package the store took last stays for the removals.
  if (!d.infPath.empty()) RemoveUnusedOlderCopies(d.infPath);
  return TRUE;
}

BOOL WINAPI DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName) {
  // The driver's files stay: another install may still name them.
  return DeletePrinterDriverExW(pName, pEnvironment, pDriverName, 0, 0);
}

BOOL WINAPI EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (IsRemoteServer(pName)) return RemoteEnum(kRemotePorts, pName, 0, nullptr, Level, pPort, cbBuf, pcbNeeded, pcReturned);
  if (!pcReturned) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
  if (!SpoolerRunning()) return FALSE;
  if (!IsLocalServerName(pName)) return Fail(ERROR_INVALID_NAME);
  if (!CheckBufferArgs(pPort, cbBuf, pcbNeeded)) return FALSE;
  if (Level != 1 && Level != 2) return Fail(ERROR_INVALID_LEVEL);
  auto ports = ListPorts();
  size_t size = Level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
  BOOL ok = PackRecords(size * ports.size(), pPort, cbBuf, pcbNeeded, [&](Packer& p) {
    for (size_t i = 0; i < ports.size(); ++i) {
      if (Level == 1) {
        p.Slot<PORT_INFO_1W>(i)->pName = p.String(ports[i].name);
        continue;
      }
      auto* info = p.Slot<PORT_INFO_2W>(i);
      info->pPortName = p.String(ports[i].name);
      info->pMonitorName = p.String(ports[i].monitor);
      info->pDescription = p.String(ports[i].description);
      info->fPortType = ports[i].type;
      info->Reserved = 0;
    }
  });
  if (ok) *pcReturned = static_cast<DWORD>(ports.size());
  return ok;
}

}  // extern "C"
