// Driver package and device removal: the OEM INFs that list a model go once
// no installed driver carries one of their models (by the method of the
// Windows release), their co-installer recorded for DeleteUsedFile; the
// device entries go through the device-console program, one ID at a time.
#include <cstring>

#include "Uninst.h"
#include "qvinst/InfFiles.h"
#include "qvplat/text.h"
#include "win/setupapi_inf.h"
#include "win/sysinfo.h"
#include "win/winspool.h"

namespace qvuninst {

namespace {

using qvplat::EqualNoCase;

// The version-1 alternate platform record SetupGetInfDriverStoreLocationA takes.
struct AltPlatformInfo {
  DWORD cbSize;
  DWORD Platform;
  DWORD MajorVersion;
  DWORD MinorVersion;
  WORD ProcessorArchitecture;
  WORD Reserved;
};
// Four DWORDs and two WORDs come to 4 * 4 + 2 * 2 = 20 bytes. DriverStoreInfPath passes the record
// to the Setup API with this size in cbSize, so a packing change that added padding has to stop
// the build here.
static_assert(sizeof(AltPlatformInfo) == 20);

// Keeps an INF open for one scope. The class name "Printer" makes the open fail for an INF of
// another class, so callers test ok() before they use get(). Copying is barred because two owners
// would close the same handle twice.
class Inf {
 public:
  explicit Inf(const std::string& name) : handle_(SetupOpenInfFileA(name.c_str(), "Printer", INF_STYLE_WIN4, nullptr)) {}
  ~Inf() {
    if (ok()) SetupCloseInfFile(handle_);
  }
  Inf(const Inf&) = delete;
  Inf& operator=(const Inf&) = delete;
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HINF get() const { return handle_; }

 private:
  HINF handle_;
};

// Asks for the length first, then reads into a buffer of that size; the length includes the
// terminator, which strnlen leaves out of the result. Field 0 is the line's key and the values
// count from 1. On failure *text keeps its old content.
bool StringField(INFCONTEXT* line, DWORD field, std::string* text) {
  DWORD needed = 0;
  if (!SetupGetStringFieldA(line, field, nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return false;
  std::vector<char> buffer(needed ? needed : 1, '\0');
  if (!SetupGetStringFieldA(line, field, buffer.data(), needed, &needed)) return false;
  text->assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
  return true;
}

// A name the library may pass on a command line or join to a folder: no
// blank, quote or path separator.
bool PlainToken(const std::string& text) {
  return !text.empty() && text != "." && text != ".." &&
         text.find_first_of(" \t\"\\/:*?<>|") == std::string::npos;
}

// Adds the key of each line in a models section, the text left of the equals sign, and skips names
// already listed. A missing section gives false. A failed read also gives false, but the models
// added before it stay in the list.
bool ModelsOfSection(HINF inf, const std::string& section, std::vector<std::string>* models) {
  INFCONTEXT line{};
  if (!SetupFindFirstLineA(inf, section.c_str(), nullptr, &line)) return false;
  do {
    std::string model;
    if (!StringField(&line, 0, &model)) return false;
    if (!Listed(*models, model)) models->push_back(model);
  } while (SetupFindNextLine(&line, &line));
  return true;
}

// Looks at version 3 drivers of both environments. A failed enumeration answers true, as if a
// driver were found: InfListsModel then says no and the INF stays, so an unknown state never leads
// to a removal.
bool InstalledDriverCarries(const std::vector<std::string>& models) {
  for (const char* environment : {"Windows NT x86", "Windows x64"}) {
    std::vector<char> env(environment, environment + std::strlen(environment) + 1);
    DWORD needed = 0, count = 0;
    if (!EnumPrinterDriversA(nullptr, env.data(), 3, nullptr, 0, &needed, &count) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
      return true;
    std::vector<BYTE> buffer(needed ? needed : 1, 0);
    if (!EnumPrinterDriversA(nullptr, env.data(), 3, buffer.data(), needed, &needed, &count)) return true;
    const auto* list = reinterpret_cast<const DRIVER_INFO_3A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
      if (list[i].cVersion == 3 && list[i].pName && Listed(models, list[i].pName)) return true;
  }
  return false;
}

// The INF has to list the model, and none of its models may still have an installed driver. With
// models A and B in one INF, removing A while B's driver is installed leaves the INF in place.
bool InfListsModel(const std::string& name, const std::string& model) {
  std::vector<std::string> models;
  if (!InfModels(name, &models) || !Listed(models, model)) return false;
  return !InstalledDriverCarries(models);
}

// The co-installer's path in the system folder, or empty.
std::string CoInstallerFile(const std::string& name) {
  std::string file;
  {
    // The inner scope closes the INF before the path is built, so this function holds no handle on
    // it when DeleteOemInfFile goes on to remove it.
    Inf inf(name);
    if (!inf.ok()) return {};
    INFCONTEXT line{};
    if (!SetupFindFirstLineA(inf.get(), "CoInst.CopyFile", nullptr, &line)) return {};
    // A file list's line is mostly a bare name: its first field, no key.
    if ((!StringField(&line, 0, &file) || file.empty()) && !StringField(&line, 1, &file)) return {};
  }
  // Only a module of the system folder itself is recorded.
  if (!PlainToken(file)) return {};
  const std::string system = SystemFolder();
  return system.empty() ? std::string() : qvinst::JoinPath(system, file);
}

// Asks for x86 first and for AMD64 only when that answer is ERROR_NOT_FOUND. *environment follows
// the architecture tried last and belongs with the path, as DeleteStorePackage needs the pair. It
// is set even when the lookup then fails, while *path is written only on success.
bool DriverStoreInfPath(const std::string& name, std::string* path, std::string* environment) {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return false;
  AltPlatformInfo platform{sizeof(AltPlatformInfo), VER_PLATFORM_WIN32_NT, version.dwMajorVersion,
                           version.dwMinorVersion, PROCESSOR_ARCHITECTURE_INTEL, 0};
  *environment = "Windows NT x86";
  DWORD needed = 0;
  if (!SetupGetInfDriverStoreLocationA(name.c_str(), &platform, "", nullptr, 0, &needed) &&
      GetLastError() == ERROR_NOT_FOUND) {
    platform.ProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    *environment = "Windows x64";
    needed = 0;
    SetupGetInfDriverStoreLocationA(name.c_str(), &platform, "", nullptr, 0, &needed);
  }
  // No length was reported: either both architectures failed, or the first failed with an error
  // other than ERROR_NOT_FOUND and the second was not tried.
  if (needed == 0) return false;
  std::vector<char> buffer(needed, '\0');
  if (!SetupGetInfDriverStoreLocationA(name.c_str(), &platform, "", buffer.data(), needed, &needed)) return false;
  path->assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
  return true;
}

// Picks the way of removal by release: plain deletion up to 5, SetupUninstallOEMInfA for 6 and 7,
// the driver store package for 8 to 11, pnputil above that. It reports no result; DeleteOemInfFile
// checks afterwards whether the INF is still there.
void RemoveOemInf(const std::string& infFolder, const std::string& name) {
  const int release = Lib().release;
  if (release <= 5) {
    DeleteFileNow(infFolder + PrecompiledName(name));
    DeleteFileNow(infFolder + name);
  } else if (release <= 7) {
    if (HMODULE setupapi = LoadLibraryA("setupapi.dll")) {
      using UninstallFn = BOOL(WINAPI*)(LPCSTR, DWORD, PVOID);
      // The function is looked up at run time, so a setupapi.dll without it leaves the INF alone
      // instead of keeping the library from loading.
      if (auto uninstall = reinterpret_cast<UninstallFn>(GetProcAddress(setupapi, "SetupUninstallOEMInfA")))
        uninstall(name.c_str(), SUOI_FORCEDELETE, nullptr);
      FreeLibrary(setupapi);
    }
  } else if (release <= 11) {
    std::string package, environment;
    if (!DriverStoreInfPath(name, &package, &environment)) return;
    DeleteStorePackage(package, environment);
  } else {
    // Under WOW64 a 32-bit process that names the system folder is led to SysWOW64. The guard
    // therefore comes before the path is built and lasts until RunHidden has returned.
    FsRedirectionGuard redirection(Lib().wow64);
    const std::string system = SystemFolder();
    if (system.empty() || !PlainToken(name)) return;
    const std::string pnputil = qvinst::JoinPath(system, "pnputil.exe");
    RunHidden(pnputil, "\"" + pnputil + "\" -d " + name);
  }
}

void RemoveDevice(const std::string& id, const std::string& folder) {
  // An ID with a blank or a quote would split into further arguments.
  if (id.empty() || id.find_first_of(" \t\"") != std::string::npos) return;
  // The folder is joined as it stands, so the caller has to pass it with its trailing backslash.
  const std::string program = folder + (Lib().wow64 ? "qvdevc64.exe" : "qvdevcon.exe");
  if (program.size() >= MAX_PATH || program.find('"') != std::string::npos) return;
  RunHidden(program, "\"" + program + "\" remove " + id);
}

}  // namespace

// Turns "oem12.inf" into "oem12.pnf", whatever the case of the extension. A name that does not end
// in .inf comes back unchanged.
std::string PrecompiledName(const std::string& infName) {
  if (infName.size() >= 4 && EqualNoCase(infName.substr(infName.size() - 4), ".inf"))
    return infName.substr(0, infName.size() - 4) + ".pnf";
  return infName;
}

// Reads the first line of [Manufacturer] only: field 1 is the base section name and the later
// fields are its decorations. The list is emptied first, and the result is true if at least one
// section was read to its end.
bool InfModels(const std::string& infName, std::vector<std::string>* models) {
  models->clear();
  Inf inf(infName);
  if (!inf.ok()) return false;
  INFCONTEXT line{};
  std::string base;
  if (!SetupFindFirstLineA(inf.get(), "Manufacturer", nullptr, &line) || !StringField(&line, 1, &base)) return false;
  // The undecorated section and each decorated one the line names
  // ("Quorvel,NTamd64" -> [Quorvel], [Quorvel.NTamd64]).
  std::vector<std::string> sections{base};
  for (DWORD field = 2; field <= SetupGetFieldCount(&line); ++field) {
    std::string decoration;
    if (StringField(&line, field, &decoration) && !decoration.empty()) sections.push_back(base + "." + decoration);
  }
  bool any = false;
  // The call stands left of the || so that it runs for each section; the other way round, the
  // first success would skip the remaining ones.
  for (const auto& section : sections) any = ModelsOfSection(inf.get(), section, models) || any;
  return any;
}

// Returns 1 when the release, the model or the Windows folder is not known, otherwise 0, even if
// no INF matched or one could not be removed.
int DeleteOemInfFile(const char* model) {
  if (Lib().release == -1 || !model) return 1;
  const std::string windows = WindowsFolder();
  if (windows.empty()) return 1;
  const std::string infFolder = windows + "\\inf\\";
  // The names are gathered and the search closed before anything is deleted, so removals do not
  // change the folder under a running search.
  std::vector<std::string> names;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA((infFolder + "oem*.inf").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  for (const auto& name : names) {
    if (!InfListsModel(name, model)) continue;
    const std::string coInstaller = CoInstallerFile(name);
    // The package's co-installer and driver store copy are known to a second
    // run before its INF, which names them, goes.
    std::string store, environment;
    // Below release 8 there is no store path to record. An empty store field tells
    // FinishUnfinishedWork to skip the store copy and take only the files.
    if (Lib().release >= 8 && !DriverStoreInfPath(name, &store, &environment)) store.clear();
    // FinishUnfinishedWork reads these fields by position: 1 and 2 joined give the INF's path, 3
    // and 4 go to DeleteStorePackage, and the file list follows its marker. A change of order has
    // to be made in both places.
    journal::Fields entry{journal::kPackage, infFolder, name, store, environment, journal::kFiles};
    if (!coInstaller.empty()) entry.push_back(coInstaller);
    const std::string entryName = journal::Add(entry);
    if (!coInstaller.empty()) Lib().usedFiles.push_back(coInstaller);
    RemoveOemInf(infFolder, name);
    // An INF that stays is found again by the next run's search.
    if (FileExists(infFolder + name)) journal::Remove(entryName);
  }
  return 0;
}

void DeleteStorePackage(const std::string& storeInf, const std::string& environment) {
  if (HMODULE spooler = LoadLibraryA("winspool.drv")) {
    using DeletePackageFn = HRESULT(WINAPI*)(LPCSTR, LPCSTR, LPCSTR);
    if (auto del = reinterpret_cast<DeletePackageFn>(GetProcAddress(spooler, "DeletePrinterDriverPackageA")))
      del(nullptr, storeInf.c_str(), environment.c_str());
    FreeLibrary(spooler);
  }
}

// Removes the devices in a comma-separated ID list, but spares the last one while the given key
// exists below HKLM. With "A,B" and an existing key, A is removed and B stays; with an empty key
// string both are removed. An empty item between commas is passed over by RemoveDevice.
int DeletePnPRegistryKey(const char*, const char* ids, const char* folder, const char* key) {
  if (!ids || !folder || !key) return 1;
  std::vector<std::string> list;
  std::string text = ids;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    list.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (i + 1 == list.size() && *key && RegistryKeyExists(HKEY_LOCAL_MACHINE, key)) continue;
    RemoveDevice(list[i], folder);
  }
  return 0;
}

}  // namespace qvuninst
