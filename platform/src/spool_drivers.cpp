// Printer drivers and ports. A driver is a key below its environment's
// "Drivers\Version-3" key whose values name its files (bare file names, as
// the spooler keeps them); the files are in the environment's version folder
// (C:\Windows\System32\spool\drivers\x64\3), and the DRIVER_INFO records give
// them as full paths there.
#include <filesystem>
#include <system_error>

#include "internal/spool.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace fs = std::filesystem;
using namespace qvplat;
using namespace qvplat::spool;

namespace {

// Sets the thread's last error and gives FALSE, so an entry point can report a failure in one
// return statement. After ResolvePrinter, CheckBufferArgs or FindEnvironment fails, callers return
// plain FALSE instead and leave the last error as it stands.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// A null pointer becomes the empty string, so callers need only one test for both.
std::u16string Str(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }

// Fixed bytes of one record, without the strings it points to. Zero doubles as the mark of an
// unsupported level, which callers turn into ERROR_INVALID_LEVEL.
size_t DriverInfoSize(DWORD level) {
  switch (level) {
    case 1: return sizeof(DRIVER_INFO_1W);
    case 2: return sizeof(DRIVER_INFO_2W);
    case 3: return sizeof(DRIVER_INFO_3W);
    default: return 0;
  }
}

// Fills the members that DRIVER_INFO_2W and DRIVER_INFO_3W share, and returns the record so that
// level 3 can go on with its tail. `folder` must end in a backslash, since it is put straight
// before each bare file name.
template <class Info>
Info* FillHead(Packer& p, size_t index, const DriverRecord& d, const std::u16string& folder) {
  // An empty name stays empty; joined, it would give the folder itself as if it were a driver
  // file.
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

// Any level but 1 and 2 gets the DRIVER_INFO_3W layout, so callers must have refused unknown
// levels with DriverInfoSize first.
void FillDriver(Packer& p, DWORD level, size_t index, const DriverRecord& d) {
  std::u16string folder = VersionFolder(*d.env) + u"\\";
  if (level == 1) {
    p.Slot<DRIVER_INFO_1W>(index)->pName = p.String(d.name);
  } else if (level == 2) {
    FillHead<DRIVER_INFO_2W>(p, index, d, folder);
  } else {
    auto* info = FillHead<DRIVER_INFO_3W>(p, index, d, folder);
    info->pHelpFile = d.helpFile.empty() ? nullptr : p.String(folder + d.helpFile);
    std::vector<std::u16string> dependents;
    for (auto& file : d.dependentFiles) dependents.push_back(folder + file);
    info->pDependentFiles = p.MultiSz(dependents);
    info->pMonitorName = p.OptString(d.monitor);
    info->pDefaultDataType = p.OptString(d.datatype);
  }
}

// A colon counts too: "C:a.dll" is a path, "a.dll" a bare name. PlaceFile chooses between copying
// and moving by this.
bool IsPath(std::u16string_view s) { return s.find_first_of(u"\\/:") != std::u16string_view::npos; }

// Gives an empty path when ToHostPath reports failure; PlaceFile answers an empty source with
// ERROR_FILE_NOT_FOUND.
fs::path HostPath(std::u16string_view winPath) {
  bool ok = false;
  std::string host = ToHostPath(winPath, &ok);
  return ok ? fs::path(host) : fs::path();
}

// Puts one driver file in place and gives its bare name. A full path is
// copied into the version folder; a bare name is taken from the version
// folder, or moved there from the environment's folder where installers copy
// files first.
DWORD PlaceFile(const Environment& env, const WCHAR* given, DWORD copyFlags, std::u16string* fileName) {
  std::u16string file = Str(given);
  std::u16string name = FileNameOf(file);
  if (name.empty()) return ERROR_INVALID_PARAMETER;
  *fileName = name;
  std::error_code ec;
  fs::path versionDir = HostPath(VersionFolder(env));
  fs::create_directories(versionDir, ec);
  fs::path target = HostPath(VersionFolder(env) + u"\\" + name);
  fs::path source;
  if (IsPath(file)) {
    source = HostPath(file);
    if (source.empty() || !fs::is_regular_file(source, ec)) return ERROR_FILE_NOT_FOUND;
  } else {
    // A file already in the version folder wins over a staged one, and the copy flags play no part
    // for bare names.
    if (fs::exists(target, ec)) return ERROR_SUCCESS;
    fs::path staged = HostPath(DriverFolder(env) + u"\\" + name);
    if (!fs::is_regular_file(staged, ec)) return ERROR_SUCCESS;  // named now, placed later
    // The staged file leaves the environment's folder; a later driver that names it finds it in
    // the version folder by the test above.
    fs::rename(staged, target, ec);
    return ec ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
  }
  // The caller may name the file where it already lies. Copying a file onto itself is an error for
  // copy_file, so this counts as done.
  if (fs::exists(target, ec) && fs::equivalent(source, target, ec)) return ERROR_SUCCESS;
  // With APD_COPY_NEW_FILES alone, an installed file of the same age or newer is kept.
  // APD_COPY_ALL_FILES switches this test off, and so does leaving out both flags; the copy then
  // overwrites what is there.
  if ((copyFlags & APD_COPY_NEW_FILES) && !(copyFlags & APD_COPY_ALL_FILES) && fs::exists(target, ec) &&
      fs::last_write_time(target, ec) >= fs::last_write_time(source, ec))
    return ERROR_SUCCESS;
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  return ec ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

// Looks through the local printers, then the connections, comparing names without regard to case.
// A printer whose record can't be read counts as not using the driver. The environment plays no
// part in the comparison.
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

// Each subkey is one driver. A subkey that ReadDriver refuses is left out, so one bad entry
// doesn't fail the whole listing.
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

// Goes from the handle to the printer's record, then to the driver named there, looked up in the
// requested environment. The same printer can thus have a driver in one environment and give
// ERROR_UNKNOWN_PRINTER_DRIVER in another.
BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                              LPDWORD pcbNeeded) {
  auto printer = ResolvePrinter(hPrinter);
  if (!printer) return FALSE;
  if (!CheckBufferArgs(pDriverInfo, cbBuf, pcbNeeded)) return FALSE;
  size_t size = DriverInfoSize(Level);
  if (!size) return Fail(ERROR_INVALID_LEVEL);
  const Environment* env = FindEnvironment(pEnvironment);
  if (!env) return FALSE;
  PrinterRecord record;
  if (!ReadPrinter(*printer, &record)) return Fail(ERROR_INVALID_PRINTER_NAME);
  DriverRecord driver;
  if (!ReadDriver(*env, record.driver, &driver)) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  return PackRecords(size, pDriverInfo, cbBuf, pcbNeeded, [&](Packer& p) { FillDriver(p, Level, 0, driver); });
}

BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                       DWORD cbBuf, LPDWORD pcbNeeded) {
  if (!IsLocalServerName(pName)) return Fail(ERROR_INVALID_NAME);
  if (!CheckBufferArgs(pDriverDirectory, cbBuf, pcbNeeded)) return FALSE;
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  const Environment* env = FindEnvironment(pEnvironment);
  if (!env) return FALSE;
  std::u16string folder = DriverFolder(*env);
  std::error_code ec;
  // Makes the folder so that an installer can copy files into it at once; PlaceFile later moves
  // them on when a driver names them bare. The path is returned even if the folder can't be made.
  fs::create_directories(HostPath(folder), ec);
  // There is no fixed record at this level, hence the size 0: the buffer holds just the string.
  return PackRecords(0, pDriverDirectory, cbBuf, pcbNeeded, [&](Packer& p) { p.String(folder); });
}

BOOL WINAPI EnumPrinterDriversW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (!pcReturned) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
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
  // The fixed part covers all records together: three drivers at level 2 take 3 *
  // sizeof(DRIVER_INFO_2W) bytes besides their strings. The count, zeroed on entry, is set only on
  // success.
  BOOL ok = PackRecords(size * drivers.size(), pDriverInfo, cbBuf, pcbNeeded, [&](Packer& p) {
    for (size_t i = 0; i < drivers.size(); ++i) FillDriver(p, Level, i, drivers[i]);
  });
  if (ok) *pcReturned = static_cast<DWORD>(drivers.size());
  return ok;
}

// Checks the arguments, places the files, then writes the registry entry. All files are placed
// before the old entry is deleted, so a missing source file leaves an installed driver's entry as
// it was.
BOOL WINAPI AddPrinterDriverExW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags) {
  if (!IsLocalServerName(pName)) return Fail(ERROR_INVALID_NAME);
  if (Level != 2 && Level != 3) return Fail(ERROR_INVALID_LEVEL);
  if (!pDriverInfo) return Fail(ERROR_INVALID_PARAMETER);
  // A DRIVER_INFO_2W is the head of a DRIVER_INFO_3W; the tail is read only at level 3.
  const auto* head = reinterpret_cast<const DRIVER_INFO_2W*>(pDriverInfo);
  const auto* full = Level == 3 ? reinterpret_cast<const DRIVER_INFO_3W*>(pDriverInfo) : nullptr;
  std::u16string name = Str(head->pName);
  // The name becomes one registry key: a backslash would split it in two, and 255 characters is
  // the registry's limit for a key name.
  if (name.empty() || name.size() > 255 || name.find_first_of(u"\\,") != std::u16string::npos)
    return Fail(ERROR_INVALID_PARAMETER);
  if (head->cVersion != 3) return Fail(ERROR_INVALID_PARAMETER);
  const Environment* env = FindEnvironment(head->pEnvironment);
  if (!env) return FALSE;
  if (!head->pDriverPath || !*head->pDriverPath || !head->pDataFile || !*head->pDataFile || !head->pConfigFile ||
      !*head->pConfigFile)
    return Fail(ERROR_INVALID_PARAMETER);

  DriverRecord d;
  d.name = name;
  d.env = env;
  if (DWORD err = PlaceFile(*env, head->pDriverPath, dwFileCopyFlags, &d.driverFile)) return Fail(err);
  if (DWORD err = PlaceFile(*env, head->pDataFile, dwFileCopyFlags, &d.dataFile)) return Fail(err);
  if (DWORD err = PlaceFile(*env, head->pConfigFile, dwFileCopyFlags, &d.configFile)) return Fail(err);
  if (full) {
    if (full->pHelpFile && *full->pHelpFile)
      if (DWORD err = PlaceFile(*env, full->pHelpFile, dwFileCopyFlags, &d.helpFile)) return Fail(err);
    const WCHAR* p = full->pDependentFiles;
    // The list is a multi-string, ended by an empty name. Stepping by length + 1 passes the
    // terminator: after "a.dll" the pointer moves 6 units.
    while (p && *p) {
      std::u16string file;
      if (DWORD err = PlaceFile(*env, p, dwFileCopyFlags, &file)) return Fail(err);
      bool seen = false;
      // Entries such as "C:\one\a.dll" and "A.DLL" give the same file, which the registry lists
      // once. Both have been through PlaceFile by then.
      for (auto& f : d.dependentFiles) seen = seen || EqualNoCase(f, file);
      if (!seen) d.dependentFiles.push_back(file);
      p += std::char_traits<char16_t>::length(p) + 1;
    }
    d.monitor = Str(full->pMonitorName);
    d.datatype = Str(full->pDefaultDataType);
  }

  Key envKey = Key::Create(HKEY_LOCAL_MACHINE, Join(kEnvironmentsKey, env->name));
  if (envKey) envKey.SetString(u"Directory", env->folder);
  // A driver added again replaces the old one whole.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, DriverKeyPath(*env, name).c_str());
  LONG rc = ERROR_SUCCESS;
  Key key = Key::Create(HKEY_LOCAL_MACHINE, DriverKeyPath(*env, name), nullptr, &rc);
  if (!key) return Fail(static_cast<DWORD>(rc));
  // The initializers run in order, so every value is attempted before the loop below reports the
  // first failure.
  LONG results[] = {key.SetString(u"Driver", d.driverFile),
                    key.SetString(u"Data File", d.dataFile),
                    key.SetString(u"Configuration File", d.configFile),
                    key.SetString(u"Help File", d.helpFile),
                    key.SetMultiSz(u"Dependent Files", d.dependentFiles),
                    key.SetString(u"Monitor", d.monitor),
                    key.SetString(u"Datatype", d.datatype),
                    key.SetDword(u"Version", 3)};
  for (LONG r : results)
    if (r != ERROR_SUCCESS) return Fail(static_cast<DWORD>(r));
  return TRUE;
}

BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo) {
  // With this flag PlaceFile keeps an installed file unless a source given by full path is newer.
  return AddPrinterDriverExW(pName, Level, pDriverInfo, APD_COPY_NEW_FILES);
}

BOOL WINAPI DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName) {
  if (!IsLocalServerName(pName)) return Fail(ERROR_INVALID_NAME);
  const Environment* env = FindEnvironment(pEnvironment);
  if (!env) return FALSE;
  DriverRecord d;
  if (!pDriverName || !ReadDriver(*env, pDriverName, &d)) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  // Printer records name a driver without its environment, so the test applies to the default
  // environment only; the same name in another one can be deleted while printers use it.
  if (env == FindEnvironment(nullptr) && DriverInUse(d.name)) return Fail(ERROR_PRINTER_DRIVER_IN_USE);
  // Only the registry entry goes. The files stay in the version folder, where other drivers may
  // name them too.
  LONG rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, DriverKeyPath(*env, d.name).c_str());
  return rc == ERROR_SUCCESS ? TRUE : Fail(static_cast<DWORD>(rc));
}

// Follows the same course as EnumPrinterDriversW: the count is zeroed first and set only once the
// records are packed. Level 1 records carry just the port's name.
BOOL WINAPI EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (!pcReturned) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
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
