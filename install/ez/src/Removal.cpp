// Removing what an installation made (a printer with its profile
// association, per-user data and share; a driver with the files no other
// driver uses, its family's temporary and registry data and its colour
// profile), file and folder deletion, and the spooler's start and restart.
// The spooler's stop and start with its dependants are the driver install's
// (qvinst), with this tool's waits.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvinst/Services.h"
#include "windows.h"

using qvez::Text;

namespace {

// DelDriver shows this for ERROR_PRINTER_DRIVER_IN_USE. Other failures of the deletion go through
// SilentMessageBox instead.
constexpr char kDriverInUse[] =
    "Unable to delete the selected printer driver as it is currently in use.\n"
    "Restart your computer and use the Uninstall Tool to delete the driver.";
constexpr char kCannotStop[] = "Unable to cancel the spooler service.";
constexpr char kCannotStart[] = "Unable to start the spooler service.";
// Opened under both roots. Under the machine root it is the KOVA family's shared key, with driver
// values on 9x and the Stamps, Paper Margin and DirectFax subkeys. DelDriverAddRegistryKOVA also
// deletes the key of the same path under the current user.
constexpr char kKovaKey[] = "SOFTWARE\\Quorvel\\Quorvel Printer Driver";
// Parent of the per-printer keys of the current user. DelPrinterAddRegistry removes one printer's
// subkey, and DelDriverAddRegistryKOVA removes the whole tree once no KOVA model is installed.
constexpr char kKovaUserKey[] = "Software\\Quorvel\\Quorvel Printer Driver Data";
constexpr char kQtl2Key[] = "SOFTWARE\\Quorvel\\KZ QTL2 Printer Driver";

// The result is limited to MAX_PATH. A join that KZEz_PathCat refuses comes back as an empty
// string, not as a cut path.
std::string RmJoin(const std::string& folder, const std::string& name) {
  char joined[MAX_PATH];
  return KZEz_PathCat(folder.c_str(), name.c_str(), joined) ? joined : "";
}

// Compares without regard to case, as driver names and Windows paths need. A null on either side
// is no match, not even with another null, so optional fields of the spooler's records can be
// passed in unchecked.
bool SameText(const char* a, const char* b) { return a && b && lstrcmpiA(a, b) == 0; }

// The installed drivers at level 3.
bool Drivers3(std::vector<BYTE>* buffer, DWORD* count) {
  DWORD needed = 0;
  *count = 0;
  // The first call has no buffer and serves to learn the size. It succeeds with needed at 0 when
  // there is nothing to list, and fails with needed at 0 on a real error, so its result tells the
  // two apart.
  const BOOL none = EnumPrinterDriversA(nullptr, nullptr, 3, nullptr, 0, &needed, count);
  if (needed == 0) return *count = 0, none != FALSE;  // no driver at all is an answer too
  // The strings of the records lie in this same buffer behind the structures. Callers must keep
  // the vector alive and unchanged while they read pointers from it.
  buffer->assign(needed, 0);
  return EnumPrinterDriversA(nullptr, nullptr, 3, buffer->data(), needed, &needed, count) != FALSE;
}

// Splits a list of strings that ends with an empty one: "a.dll\0b.dll\0\0" gives two items. A null
// list, which a driver without dependent files may have, gives none.
std::vector<std::string> MultiSz(const char* list) {
  std::vector<std::string> items;
  for (const char* p = list; p && *p; p += std::strlen(p) + 1) items.emplace_back(p);
  return items;
}

// File name without folder and last extension: "C:\d\kz.ab.dll" gives "kz.ab". Without a dot,
// rfind returns npos and substr keeps the whole name.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.substr(0, name.rfind('.'));
}

// Replaces the last extension or appends one if there is none. A dot before the last backslash
// belongs to a folder, so "C:\v1.0\help" with ".gid" becomes "C:\v1.0\help.gid" and not
// "C:\v1.gid".
std::string WithExtension(const std::string& path, const char* extension) {
  const size_t slash = path.find_last_of('\\');
  const size_t dot = path.rfind('.');
  return (dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path : path.substr(0, dot)) +
         extension;
}

// The extension is passed with its dot, and case is ignored.
bool HasExtension(const std::string& path, const char* extension) {
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && lstrcmpiA(path.c_str() + dot, extension) == 0;
}

// At level 1 the spooler writes the path as a plain string into the buffer, so no structure is
// needed. An empty result means failure, and the spooler's error is still there for the caller to
// report.
std::string RmDriverFolder() {
  char folder[MAX_PATH] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &needed))
    return {};
  return folder;
}

}  // namespace

// One set of waits for InitSpooler and RebootSpooler. The Ms fields are milliseconds, so stop and
// start each have a limit of 30 seconds; startAttempts is a count.
qvinst::ServiceTimings qvez::SpoolerTimings() {
  qvinst::ServiceTimings t;
  t.stopLimitMs = 30000;
  t.startLimitMs = 30000;
  t.longestHintMs = 5000;
  t.zeroHintMs = 1000;
  t.settleMs = 1000;
  t.startAttempts = 15;
  return t;
}

// A silent run gets the code and drops the text; otherwise the text is shown and the code dropped.
// Failures that have to be told apart in both modes therefore need a distinct code as well as a
// distinct text.
void CKZEzInst::Report(int code, const char* text) const {
  if (silent_) {
    KZEz_SetExitCode(code);
    return;
  }
  KZEz_MessageBox(GetActiveWindow(), text, MB_ICONERROR);
}

// ---- Files and folders ----------------------------------------------------------------------------

int CKZEzInst::DeleteExistFile(const char* path) {
  // A file that cannot be deleted now, for example because it is loaded, is handed over for
  // deletion at the next restart. That counts as success, so a return of 1 does not prove that the
  // file is gone.
  if (KZEz_RmFile(path) || KZEz_RmFileOnReboot(path)) return 1;
  char text[MAX_PATH + 40];
  std::snprintf(text, sizeof text, "Unable to delete file %s.", Text(path).c_str());
  Report(-1, text);
  return 0;
}

// Empties the folder first because Windows removes only empty folders. It stops at the first file
// that resists, and files deleted before that stay deleted. Unlike DeleteExistFile it does not
// fall back on the next restart, since the folder could not be removed now anyway.
int CKZEzInst::DeleteExistDir(const char* folder) {
  KZEzStringList files;
  GetFileInDirectory(folder, "*.*", files);
  char text[MAX_PATH + 40];
  for (const std::string& name : files) {
    const std::string path = RmJoin(Text(folder), name);
    if (!KZEz_RmFile(path.c_str())) {
      std::snprintf(text, sizeof text, "Unable to delete file %s.", path.c_str());
      Report(-1, text);
      return 0;
    }
  }
  if (!KZEz_RmDir(folder)) {
    std::snprintf(text, sizeof text, "Unable to delete folder %s.", Text(folder).c_str());
    Report(-1, text);
    return 0;
  }
  return 1;
}

// Best effort: files that cannot be deleted are left behind and nothing is returned. The object is
// made silent for the duration so that the listing shows no message box, and the caller's mode is
// put back at the end. A return added in between would leave the object silent.
void CKZEzInst::DeleteTempFiles(const char* pattern) {
  const int silent = silent_;
  silent_ = 1;
  char temp[MAX_PATH] = {};
  if (GetTempPathA(sizeof temp, temp)) {
    KZEzStringList files;
    GetFileInDirectory(temp, pattern, files);
    for (const std::string& name : files) KZEz_RmFile(RmJoin(temp, name).c_str());
  }
  silent_ = silent;
}

// ---- Printers ---------------------------------------------------------------------------------------

int CKZEzInst::GetPrinterUsePrinterDriver(const char* driver, KZEzStringList& out) const {
  DWORD needed = 0, count = 0;
  // PRINTER_ENUM_LOCAL leaves out printers the user is merely connected to on NT systems. A needed
  // size of 0 is taken as having no printers, hence success.
  EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  if (needed == 0) return 1;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (SameText(printers[i].pDriverName, driver)) out.emplace_back(printers[i].pPrinterName);
  return 1;
}

// Deletes the current user's data of one printer; other users' data is out of reach through
// HKEY_CURRENT_USER. A printer without an id has nothing stored, which counts as success.
int CKZEzInst::DelPrinterAddRegistry(const char* printer, int kind) const {
  char id[MAX_PATH] = {};
  std::string path;
  if (IsiDPFDriver(kind)) {
    if (!KZEz_GetPrnIDReg(printer, id) || !id[0]) return 1;
    // For these kinds the looked-up text is itself the full key path. For the others it is just
    // the last part, below kKovaUserKey.
    path = id;
  } else {
    // The test for an empty id matters here: with an empty one the path would end at kKovaUserKey
    // itself, and the data of the other printers would go too.
    if (!KZEz_GetPrnID(printer, id) || !id[0]) return 1;
    path = std::string(kKovaUserKey) + "\\" + id;
  }
  return KZEz_DelRegKey(HKEY_CURRENT_USER, path.c_str());
}

// The driver name leads to the colour profile and so is read first. Profile association and
// per-user data are dealt with while the printer still exists, and the printer itself goes last. A
// failure returns 0 at once and does not put back what earlier steps removed.
int CKZEzInst::DelPrinter(const char* printer, int kind) {
  const std::string driver = GetDriverName(printer);
  if (driver.empty()) return 0;
  char profile[MAX_PATH] = {};
  // An empty profile with a return of 1 means there is nothing to disassociate; a return of 0
  // means the lookup itself failed.
  if (!GetDeleteColorProfile(driver.c_str(), profile)) return 0;
  if (profile[0]) {
    CDllCms cms;
    // The result is not looked at, so a profile that was not associated does not stop the removal.
    cms.DisassociateColorProfileFromDeviceA(nullptr, profile, printer);
  }
  if (!DelPrinterAddRegistry(printer, kind)) return 0;
  if (KZEz_IsNtKind(osKind_)) {
    int connection = 0;
    if (!IsNetworkSharedPrinter(Text(printer), &connection)) return 0;
    if (connection) {
      // A connection is just this user's link to a printer on another machine. Removing it leaves
      // the server's printer alone, and the opening, share and deletion steps below do not apply.
      if (!DeletePrinterConnectionA(const_cast<char*>(printer))) {
        SilentMessageBox(-1, nullptr);
        return 0;
      }
      Sleep(1500);
      return 1;
    }
  }
  HANDLE handle = nullptr;
  // The default access of OpenPrinter allows printing but not deletion, so full access is asked
  // for by name.
  PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterA(const_cast<char*>(printer), &handle, &all)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  DWORD needed = 0;
  GetPrinterA(handle, 2, nullptr, 0, &needed);
  // At least one byte keeps data() usable when the size query gave 0. If the printer's details
  // cannot be read, the share step is skipped and the deletion still goes ahead.
  std::vector<BYTE> info(needed ? needed : 1);
  if (needed && GetPrinterA(handle, 2, info.data(), needed, &needed)) {
    const auto* i2 = reinterpret_cast<const PRINTER_INFO_2A*>(info.data());
    if ((i2->Attributes & PRINTER_ATTRIBUTE_SHARED) && i2->pShareName && *i2->pShareName) {
      CDllSvrApi svr;
      // SVRAPI.DLL is the share library of Windows 9x. Where it does not load, the explicit
      // removal of the share is skipped. Its result is ignored either way.
      if (svr.IsLoaded()) svr.NetShareDel(nullptr, i2->pShareName, 0);
    }
  }
  const bool deleted = DeletePrinter(handle) != FALSE;
  // Taken before ClosePrinter, which may overwrite it, and set again below so that the message
  // reports why the deletion failed.
  const DWORD error = GetLastError();
  ClosePrinter(handle);
  if (!deleted) {
    SetLastError(error);
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

// ---- Drivers ----------------------------------------------------------------------------------------

int CKZEzInst::DelDriver(const char* driver) {
  BOOL ok = FALSE;
  if (osKind_ == kKzEzOsNt5) {
    CDllSpool spool;
    ok = spool.DeletePrinterDriverExA(nullptr, nullptr, const_cast<char*>(driver), DPD_DELETE_UNUSED_FILES, 0);
  } else {
    ok = DeletePrinterDriverA(nullptr, nullptr, const_cast<char*>(driver));
  }
  if (ok) return 1;
  if (GetLastError() == ERROR_PRINTER_DRIVER_IN_USE) Report(-1, kDriverInUse);
  else SilentMessageBox(-1, nullptr);
  return 0;
}

// Collects the driver's files from the spooler's record, so it must run before DelDriver. A driver
// that is not listed gives an empty list and success. The four main files are added on kKzEzOsNt5
// alone; elsewhere the dependent files are relied on.
int CKZEzInst::GetDriverUseFiles(const char* driver, KZEzStringList& out) const {
  std::vector<BYTE> buffer;
  DWORD count = 0;
  if (!Drivers3(&buffer, &count)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  const auto* drivers = reinterpret_cast<const DRIVER_INFO_3A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    if (!SameText(drivers[i].pName, driver)) continue;
    if (osKind_ == kKzEzOsNt5)
      for (const char* f : {drivers[i].pDriverPath, drivers[i].pConfigFile, drivers[i].pHelpFile, drivers[i].pDataFile})
        if (f && *f) out.emplace_back(f);
    for (const std::string& dependent : MultiSz(drivers[i].pDependentFiles)) {
      out.push_back(dependent);
      // The sister file kzzdha32 is not taken from the record but derived from this one, with the
      // same folder and extension.
      if (lstrcmpiA(BaseName(dependent).c_str(), "kzzdhb32") == 0) {
        // Reduces to the position after the last backslash. For "C:\d\kzzdhb32.dll" the backslash
        // is at 4, so at is 5 and the result is "C:\d\kzzdha32.dll". Without a backslash npos + 1
        // wraps to 0, and the folder part is empty.
        const size_t at = dependent.size() - (dependent.size() - dependent.find_last_of('\\') - 1);
        const size_t dot = dependent.rfind('.');
        out.push_back(dependent.substr(0, at) + "kzzdha32" +
                      (dot == std::string::npos || dot < at ? std::string() : dependent.substr(dot)));
      }
    }
    break;
  }
  return 1;
}

// The return value says whether the question could be answered, and *used holds the answer. Keep
// the two apart: a failed listing must not read as an unused file, or DelDriverFiles would delete
// it.
int CKZEzInst::IsFileUsedOtherPrinterDriver(const char* driver, const char* file, int* used) const {
  *used = 0;
  std::vector<BYTE> buffer;
  DWORD count = 0;
  if (!Drivers3(&buffer, &count)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  const auto* drivers = reinterpret_cast<const DRIVER_INFO_3A*>(buffer.data());
  for (DWORD i = 0; i < count && !*used; ++i) {
    // The driver being removed does not count as a user of its own files, so the answer is the
    // same before and after DelDriver.
    if (SameText(drivers[i].pName, driver)) continue;
    if (osKind_ == kKzEzOsNt5)
      for (const char* f : {drivers[i].pDriverPath, drivers[i].pConfigFile, drivers[i].pHelpFile, drivers[i].pDataFile})
        if (SameText(f, file)) *used = 1;
    for (const std::string& dependent : MultiSz(drivers[i].pDependentFiles))
      if (SameText(dependent.c_str(), file)) *used = 1;
  }
  return 1;
}

// Deletes the collected files that no remaining driver lists. A failed check or deletion ends the
// loop with 0 and leaves the rest of the files in place.
int CKZEzInst::DelDriverFiles(const char* driver, const KZEzStringList& files) {
  const std::string folder = RmDriverFolder();
  if (folder.empty()) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  const bool nt = KZEz_IsNtKind(osKind_);
  for (const std::string& file : files) {
    int used = 0;
    if (!IsFileUsedOtherPrinterDriver(driver, file.c_str(), &used)) return 0;
    if (used) continue;
    const size_t slash = file.find_last_of('\\');
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    // On NT systems the list's own path is used. On 9x the file name alone is kept and looked for
    // in the driver folder.
    const std::string path = nt ? file : RmJoin(folder, name);
    // The file and its companions. On NT "D\3\kz.hlp", with D the driver folder, gives
    // "D\3\kz.hlp", "D\3\kz.gid" and "D\kz.hlp".
    std::vector<std::string> doomed{path};
    // Windows Help creates the .gid index beside a help file when it is first opened, so no driver
    // record lists it.
    if (HasExtension(path, ".hlp")) doomed.push_back(WithExtension(path, ".gid"));
    if (nt && HasExtension(path, ".xpd")) doomed.push_back(WithExtension(path, ".bxa"));
    // The driver folder asked for at level 1 lacks the version subfolder that installed files lie
    // in, so a copy directly in it is a separate file.
    if (nt) doomed.push_back(RmJoin(folder, name));
    for (const std::string& d : doomed)
      if (!DeleteExistFile(d.c_str())) return 0;
  }
  return 1;
}

int CKZEzInst::DelDriverTempFiles(const char* /*driver*/, int kind, int flag) {
  char system[MAX_PATH] = {};
  if (!GetSystemDirectoryA(system, sizeof system)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  const bool nt = KZEz_IsNtKind(osKind_);
  // The whole folder goes, so this depends on the caller passing flag 1 and not on the kind alone.
  if (IsPLIDriver(kind) && flag == 1 && !DeleteExistDir(RmJoin(system, nt ? "kzt" : "kzpli").c_str())) return 0;
  if (osKind_ == kKzEzOsNt5 || (osKind_ == kKzEzOsNt4 && IsKOVADriver(kind)))
    if (!DeleteExistFile(RmJoin(system, "kzltkova.tmp").c_str())) return 0;
  return 1;
}

namespace {

// Whether a driver of any of these models is installed.
bool AnyInstalled(const KZEzStringList& models) {
  std::vector<BYTE> buffer;
  DWORD needed = 0, count = 0;
  EnumPrinterDriversA(nullptr, nullptr, 1, nullptr, 0, &needed, &count);
  if (!needed) return false;
  buffer.assign(needed, 0);
  if (!EnumPrinterDriversA(nullptr, nullptr, 1, buffer.data(), needed, &needed, &count)) return false;
  const auto* drivers = reinterpret_cast<const DRIVER_INFO_1A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    for (const std::string& m : models)
      if (SameText(drivers[i].pName, m.c_str())) return true;
  return false;
}

}  // namespace

KZEzStringList CKZEzInst::ModelsOfKinds(const std::vector<int>& kinds) {
  KZEzStringList all, one;
  for (int kind : kinds) {
    GetSupportModelList(kind, one);
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

// Sends the driver to its family's cleanup; the first family that matches wins. Kinds outside the
// three have no such data and succeed.
int CKZEzInst::DelDriverAddRegistry(const char* driver, int kind, int flag) {
  if (IsPLIDriver(kind)) return DelDriverAddRegistryPLI(driver, flag);
  if (IsKOVADriver(kind)) return DelDriverAddRegistryKOVA(driver, kind, flag);
  if (IsQTL2Driver(kind)) return DelDriverAddRegistryQTL2(driver);
  return 1;
}

int CKZEzInst::DelDriverAddRegistryPLI(const char* driver, int flag) {
  // The name must not be empty: the key would then end at "Software\Quorvel\", the parent shared
  // with the other families' keys.
  if (flag != 1 || !KZEz_IsNtKind(osKind_) || !driver || !*driver) return 1;
  const std::string key = std::string("Software\\Quorvel\\") + driver;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    if (!KZEz_DelRegKey(root, key.c_str())) {
      SilentMessageBox(-1, nullptr);
      return 0;
    }
  return 1;
}

// Shared keys go only when the last model needing them is gone, and a separate group of models
// decides for each key. The driver is expected to be out of the spooler's list by now, as
// DelPrinterDriver arranges.
int CKZEzInst::DelDriverAddRegistryKOVA(const char* driver, int kind, int flag) {
  auto fail = [&] {
    SilentMessageBox(-1, nullptr);
    return 0;
  };
  std::vector<int> kovaKinds;
  // Goes through the kinds 0 to 41, the same upper bound as the option table in
  // KZEz_VersionUpOption. A new kind beyond it would be missed here, and its installed drivers
  // would not protect the shared keys.
  for (int k = 0; k <= 41; ++k)
    if (IsKOVADriver(k)) kovaKinds.push_back(k);
  const KZEzStringList kova = ModelsOfKinds(kovaKinds);
  if (!AnyInstalled(kova) &&
      (!KZEz_DelRegKey(HKEY_LOCAL_MACHINE, kKovaKey) || !KZEz_DelRegKey(HKEY_CURRENT_USER, kKovaUserKey)))
    return fail();
  // On 9x each driver also has a value under its own name in the family key. It is looked for
  // first, so a value that is already gone, for instance with the whole key above, is not an
  // error.
  if (KZEz_Is9xKind(osKind_) && driver && KZEz_IsExistRegValue(HKEY_LOCAL_MACHINE, kKovaKey, driver) &&
      !KZEz_DelRegValue(HKEY_LOCAL_MACHINE, kKovaKey, driver))
    return fail();
  const KZEzStringList old = ModelsOfKinds({3, 4, 6});
  if (kind >= 1 && kind <= 6 && !AnyInstalled(old) &&
      !KZEz_DelRegKey(HKEY_LOCAL_MACHINE, "Software\\Quorvel\\Quorvel Printer Driver\\Stamps"))
    return fail();
  if (kind == 3 || kind == 4 || kind == 6) {
    bool any = false;
    for (const std::string& m : old) any = any || IsExistPrinterDriver(m.c_str());
    if (!any && !KZEz_DelRegKey(HKEY_LOCAL_MACHINE, "Software\\Quorvel\\Quorvel Printer Driver\\Paper Margin"))
      return fail();
  }
  if (flag == 1) {
    // True if a model that is on both the fax list and the KOVA list is still installed. In that
    // case the DirectFax data stays.
    bool any = false;
    for (const std::string& fax : GetSupportFAXModelList())
      for (const std::string& m : kova)
        if (fax == m && IsExistPrinterDriver(fax.c_str())) any = true;
    if (!any && (!KZEz_DelRegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvel\\Quorvel Printer Driver\\DirectFax") ||
                 !KZEz_DelRegKey(HKEY_CURRENT_USER, kKovaKey)))
      return fail();
  }
  return 1;
}

int CKZEzInst::DelDriverAddRegistryQTL2(const char* driver) {
  auto fail = [&] {
    SilentMessageBox(-1, nullptr);
    return 0;
  };
  // The family key goes with the last model of kinds 12 to 17. While another one is installed,
  // just the driver's own subkey and value below are removed.
  if (!AnyInstalled(ModelsOfKinds({12, 13, 14, 15, 16, 17})) && !KZEz_DelRegKey(HKEY_LOCAL_MACHINE, kQtl2Key))
    return fail();
  // Without a name the subkey path would end at the family key, which may still serve other
  // drivers.
  if (driver && *driver) {
    if (!KZEz_DelRegKey(HKEY_LOCAL_MACHINE, (std::string(kQtl2Key) + "\\" + driver).c_str())) return fail();
    if (KZEz_Is9xKind(osKind_) && KZEz_IsExistRegValue(HKEY_LOCAL_MACHINE, kQtl2Key, driver) &&
        !KZEz_DelRegValue(HKEY_LOCAL_MACHINE, kQtl2Key, driver))
      return fail();
  }
  return 1;
}

// Finds the profile by name: the base name of the driver's data file plus ".icm", so a data file
// "kzx.ppd" leads to "kzx.icm". The name without folder goes to out, which must hold MAX_PATH
// characters. An empty out with a return of 1 covers systems without colour profiles, a driver
// that is not listed and a profile that is not in the colour folder.
int CKZEzInst::GetDeleteColorProfile(const char* driver, char* out) const {
  out[0] = '\0';
  if (!KZEz_HasColorProfiles(osKind_)) return 1;
  std::vector<BYTE> buffer;
  DWORD count = 0;
  if (!Drivers3(&buffer, &count)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  const auto* drivers = reinterpret_cast<const DRIVER_INFO_3A*>(buffer.data());
  std::string data;
  for (DWORD i = 0; i < count; ++i)
    if (SameText(drivers[i].pName, driver)) {
      data = Text(drivers[i].pDataFile);
      break;
    }
  if (data.empty()) return 1;
  char profile[MAX_PATH];
  std::snprintf(profile, sizeof profile, "%s%s", BaseName(data).c_str(), ".icm");
  CDllCms cms;
  char colour[MAX_PATH] = {};
  DWORD size = sizeof colour;
  if (!cms.GetColorDirectoryA(nullptr, colour, &size)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  // Only a profile that is really there is handed out, so callers can take a non-empty name as
  // something to remove.
  if (KZEz_IsExistFile(RmJoin(colour, profile).c_str())) std::strcpy(out, profile);
  return 1;
}

// Needs the driver's record to find the data file, so it must run before DelDriver; afterwards it
// would find no profile and report success.
int CKZEzInst::DelDriverColorProfile(const char* driver) {
  if (!KZEz_HasColorProfiles(osKind_)) return 1;
  char profile[MAX_PATH];
  if (!GetDeleteColorProfile(driver, profile)) return 0;
  if (!profile[0]) return 1;
  CDllCms cms;
  char colour[MAX_PATH] = {};
  DWORD size = sizeof colour;
  if (!cms.GetColorDirectoryA(nullptr, colour, &size)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  // TRUE deletes the profile file as well as its registration. The result is ignored, so a profile
  // that stays does not hold up the driver's removal.
  cms.UninstallColorProfileA(nullptr, RmJoin(colour, profile).c_str(), TRUE);
  return 1;
}

// The order matters. Profile and file list come from the driver's record and are read while it
// exists. The driver goes next, because its files cannot be freed while the spooler still lists
// it, and files and shared registry data follow once it no longer counts. A step that fails ends
// the run with earlier steps already done, so a driver in use keeps its files but may have lost
// its colour profile.
int CKZEzInst::DelPrinterDriver(const char* driver, int kind, int flag) {
  if (!DelDriverColorProfile(driver)) return 0;
  KZEzStringList files;
  if (!GetDriverUseFiles(driver, files)) return 0;
  if (!DelDriver(driver)) return 0;
  if (!DelDriverFiles(driver, files)) return 0;
  if (!DelDriverTempFiles(driver, kind, flag)) return 0;
  return DelDriverAddRegistry(driver, kind, flag);
}

// ---- The spooler ------------------------------------------------------------------------------------

int CKZEzInst::InitSpooler() {
  if (!KZEz_IsNtKind(osKind_)) return 1;
  if (qvinst::StartServices({"Spooler"}, qvez::SpoolerTimings())) return 1;
  Report(-1, kCannotStart);
  return 0;
}

int CKZEzInst::RebootSpooler() {
  // Filled by StopServices with what it really stopped, so that services which were not running
  // before are not started afterwards.
  std::vector<std::string> stopped;
  const qvinst::ServiceTimings timings = qvez::SpoolerTimings();
  // A stop that fails part way starts again what it stopped: the spooler
  // is never left down by a restart that could not be made.
  if (!qvinst::StopServices(qvinst::SpoolerAndDependents(), timings, &stopped)) {
    Report(-1, kCannotStop);
    return 0;
  }
  // Gives the stopped services a second to let go of their files before they start again.
  Sleep(timings.settleMs);
  if (!qvinst::StartServices(stopped, timings)) {
    Report(-1, kCannotStart);
    return 0;
  }
  return 1;
}
