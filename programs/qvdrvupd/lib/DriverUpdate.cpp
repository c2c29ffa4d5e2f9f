/*
 * Compares an installed printer driver with the versions an update INI names and installs the
 * variants a caller selects. An export call goes to the one CInstall object, whose Begin fills
 * ini_ with the INI's path, folder and model section; the call then adds a kind key and, where it
 * installs or compares, a driver name. Installing passes ini_ by reference to a CDriverSetup,
 * which finds the variant's INF and hands it to printui or to the spooler's package functions.
 * Step results are codes: 0 and kRestartPending mean the driver went in, the negative ones name
 * the stage that stopped.
 */
#include "DriverUpdate.h"

#include <algorithm>
#include <cstring>

#include "qvinst/ChildProcess.h"
#include "qvinst/InfFiles.h"
#include "qvinst/Services.h"
#include "qvinst/SystemKind.h"
#include "win/setupapi.h"
#include "win/winspool.h"

namespace qvdrvupd {
namespace {

CInstall* g_engine = nullptr;

using UploadFn = HRESULT(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, DWORD, HWND, LPSTR, PULONG);
using InstallFn = HRESULT(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPCSTR, DWORD);
using RedirectionFn = BOOLEAN(WINAPI*)(BOOLEAN);

constexpr size_t kPrintUiChars = 2047;

// The text that follows the kind key in the INI's key names. nullptr for an unknown variant, which
// LocateInf tests for; IsExistPrinterDriver skips variant 0 before it asks.
const char* Suffix(int variant) {
  switch (variant) {
    case kVariant0: return "x860";
    case kVariant2: return "x862";
    case kVariant4: return "x863";
    case kVariant8: return "x643";
    default: return nullptr;
  }
}

// Variants 2 and 4 share the x86 environment, so the environment alone does not tell them apart.
// Variant 0 has none, which ends an install step before it starts.
const char* EnvironmentOf(int variant) {
  return variant == kVariant8 ? "Windows x64" : variant == kVariant2 || variant == kVariant4 ? "Windows NT x86" : nullptr;
}

bool In(int code, std::initializer_list<int> codes) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

bool SameTextNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

bool CopyOemInf(const std::string& inf) {
  char copied[MAX_PATH] = {};
  return SetupCopyOEMInfA(inf.c_str(), nullptr, SPOST_PATH, 0, copied, sizeof copied, nullptr, nullptr) != FALSE;
}

}  // namespace

// ---- The update INI -----------------------------------------------------------------------
std::string UpdateIni::Read(const std::string& section, const std::string& key) const {
  // The returned count leaves out the terminator, so a missing key gives an empty string, which is
  // what callers test for. A value longer than 259 characters comes back cut.
  char value[MAX_PATH] = {};
  const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value, sizeof value, path.c_str());
  return std::string(value, n);
}

std::string UpdateIni::Inside(const std::string& value) const { return qvinst::PathInsideMedia(folder, value); }

// ---- CDriverSetup -------------------------------------------------------------------------
CDriverSetup::CDriverSetup(const UpdateIni& ini) : ini_(ini) {
  osCode_ = qvinst::GetOsCode();
  environmentKind_ = qvinst::GetEnvironmentKind(osCode_);
}

// Reads two keys of the model section. For kind key "PS_COLOR" and variant 8, "PS_COLORx643" names
// the folder and "PS_COLORx643INF" the file, of which only the part before the first comma counts:
// "a.inf,x" gives "a.inf". A value without a comma, or starting with one, is refused.
bool CDriverSetup::LocateInf(int variant) {
  // A step never goes on with another variant's INF.
  infPath_.clear();
  const char* suffix = variant == kVariant0 ? nullptr : Suffix(variant);
  if (!suffix) return false;
  const std::string key = ini_.kindKey + suffix;
  const std::string folder = ini_.Inside(ini_.Read(ini_.modelSection, key));
  if (folder.empty()) return false;
  const std::string inf = ini_.Read(ini_.modelSection, key + "INF");
  const size_t comma = inf.find(',');
  if (comma == std::string::npos || comma == 0) return false;
  const std::string path = qvinst::JoinPath(folder, inf.substr(0, comma));
  // The joined path has to come back from Inside unchanged, so the file name is held to the media
  // folder just as the folder value is.
  if (path.size() > qvinst::kMaxPathChars || ini_.Inside(path) != path || !qvinst::FileExists(path))
    return false;
  infPath_ = path;
  return true;
}

// Taken anew by each step, since one setup object can run several. A failed read leaves an empty
// list, not the list of the step before.
void CDriverSetup::NoteRenamesBefore() {
  if (!qvinst::ReadPendingRenames(&renamesBefore_)) renamesBefore_.clear();
}

// A restart is pending when this step queued renames of its own: entries of
// "PendingFileRenameOperations" that were not there when it began.
int CDriverSetup::RestartCheck() const { return qvinst::RenamesQueuedSince(renamesBefore_) ? kRestartPending : 0; }

bool CDriverSetup::DriverListed(const char* environment) const {
  return qvinst::DriverListed(ini_.driverName, environment);
}

// The second argument has no effect here; the variant alone decides. Every exit after the kernel32
// load has to release it.
int CDriverSetup::InstallWithPrintUi(int variant, bool) {
  const char* environment = EnvironmentOf(variant);
  if (!environment) return -9;
  if (!LocateInf(variant)) return kNoInf;
  HMODULE kernel = nullptr;
  RedirectionFn redirect = nullptr;
  const bool on64 = environmentKind_ == qvinst::kEnvX64;
  if (on64) {
    kernel = LoadLibraryA(qvinst::SystemProgram("kernel32.dll").c_str());
    if (!kernel) return -1;
    redirect = reinterpret_cast<RedirectionFn>(GetProcAddress(kernel, "Wow64EnableWow64FsRedirection"));
    if (!redirect) {
      FreeLibrary(kernel);
      return -2;
    }
  }
  std::string line;
  // Windows 2000 is given fixed architecture and version words. Other systems get /K with the
  // environment's name and version "3". The environment is still needed on Windows 2000, for the
  // listing check after the run.
  const bool win2000 = In(osCode_, {qvinst::kOsWin2000, qvinst::kOsWin2000Server});
  const bool formed =
      win2000 ? qvinst::FormatCommandLine(&line, kPrintUiChars,
                                          "rundll32.exe printui.dll,PrintUIEntry /ia /f \"%s\" /h \"%s\" /v \"%s\" /m \"%s\"",
                                          infPath_.c_str(), "intel", "windows 2000", ini_.driverName.c_str())
              : qvinst::FormatCommandLine(&line, kPrintUiChars,
                                          "rundll32.exe printui.dll,PrintUIEntry /ia /K /f \"%s\" /h \"%s\" /v \"%s\" /m \"%s\"",
                                          infPath_.c_str(), environment, "3", ini_.driverName.c_str());
  if (!formed) {
    if (kernel) FreeLibrary(kernel);
    return kLineRefused;
  }
  // Must come before the run, or renames that printui queues would already be in the list and no
  // restart would be reported.
  NoteRenamesBefore();
  // On 64-bit Windows a 32-bit process that opens System32 is sent to SysWOW64. Redirection is off
  // only around the run, so that the system's own rundll32 starts, and must be on again before
  // this thread loads anything else.
  if (redirect) redirect(FALSE);
  DWORD code = 1;
  const bool started = qvinst::RunAndWait(qvinst::SystemProgram("rundll32.exe"), line, &code);
  if (redirect) redirect(TRUE);
  if (kernel) FreeLibrary(kernel);
  // printui's start and its exit code count, and the driver must be listed.
  if (!started) return kPrintUiNotStarted;
  if (code != 0 || !DriverListed(environment)) return kPrintUiFailed;
  return RestartCheck();
}

// The native route copies the INF into the system and then installs by driver name alone. The
// cross route uploads the package to the spooler and installs from the path the upload returns.
// Variant 2 has no package route and gives kNoInf.
int CDriverSetup::InstallFromPackage(int variant, bool cross) {
  const char* environment = EnvironmentOf(variant);
  if (!environment || variant == kVariant2) return kNoInf;
  if (!LocateInf(variant)) return kNoInf;
  NoteRenamesBefore();
  if (!cross && !CopyOemInf(infPath_)) return -1;
  HMODULE spool = LoadLibraryA(qvinst::SystemProgram("winspool.drv").c_str());
  if (!spool) return -2;
  // Looked up at run time because older Windows versions lack these functions; there the step ends
  // with -6 instead of the library failing to load.
  auto install = reinterpret_cast<InstallFn>(GetProcAddress(spool, "InstallPrinterDriverFromPackageA"));
  auto upload = reinterpret_cast<UploadFn>(GetProcAddress(spool, "UploadPrinterDriverPackageA"));
  int result = 0;
  if (!install || !upload) {
    result = -6;
  } else if (!cross) {
    // The variant's environment, named: without one the spooler takes the
    // caller's (x86 for the 32-bit package on 64-bit Windows).
    if (install(nullptr, nullptr, ini_.driverName.c_str(), environment, 0) != S_OK) result = -3;
  } else {
    char uploaded[MAX_PATH] = {};
    // In characters: the buffer's size going in, the length of the uploaded path coming out.
    ULONG chars = MAX_PATH;
    if (upload(nullptr, infPath_.c_str(), environment, UPDP_UPLOAD_ALWAYS, nullptr, uploaded, &chars) != S_OK)
      result = -5;
    else if (install(nullptr, uploaded, ini_.driverName.c_str(), environment, 0) != S_OK)
      result = -4;
  }
  FreeLibrary(spool);
  return result != 0 ? result : RestartCheck();
}

// ---- CInstall -------------------------------------------------------------------------------
CInstall& Engine() {
  // Created on first use and kept until DestroyEngine. A reference obtained earlier is dead after
  // that, and the next call builds a new engine.
  if (!g_engine) g_engine = new CInstall();
  return *g_engine;
}

void DestroyEngine() {
  delete g_engine;
  g_engine = nullptr;
}

CInstall::CInstall() {
  osCode_ = qvinst::GetOsCode();
  environmentKind_ = qvinst::GetEnvironmentKind(osCode_);
}

// Clears the values of the previous call first, so the kind key and driver name must be set after
// it. With "0=ModelA" under [Setting], later reads go to section [ModelA].
bool CInstall::Begin(const char* updateIni) {
  ini_ = UpdateIni{};
  if (!updateIni || !*updateIni || std::strlen(updateIni) > qvinst::kMaxPathChars) return false;
  ini_.path = updateIni;
  qvinst::SplitPath(ini_.path, &ini_.folder, nullptr);
  while (!ini_.folder.empty() && ini_.folder.back() == '\\') ini_.folder.pop_back();
  ini_.modelSection = ini_.Read("Setting", "0");
  return !ini_.modelSection.empty();
}

// Returns 1 when the driver is installed in either environment; result receives the variants for
// which the INI has a newer version. A failed enumeration returns 0 and leaves result at 0, even
// if the first environment had a match.
int CInstall::IsExistPrinterDriver(const char* updateIni, const char* kindKey, int32_t* result) {
  if (result) *result = 0;
  if (!Begin(updateIni)) return 0;
  ini_.kindKey = kindKey ? kindKey : "";
  ini_.driverName = ini_.Read(ini_.modelSection, ini_.kindKey);
  if (ini_.driverName.empty()) return 0;
  int bits = 0;
  bool installed = false;
  const qvinst::Expander expander =
      environmentKind_ == qvinst::kEnv9x ? qvinst::Expander::kLz32 : qvinst::Expander::kExpandTool;
  for (const char* environment : {"Windows x64", "Windows NT x86"}) {
    std::vector<char> env(environment, environment + std::strlen(environment) + 1);
    DWORD needed = 0, count = 0;
    // Asks for the size only. No bytes needed means nothing to look at in this environment.
    EnumPrinterDriversA(nullptr, env.data(), 3, nullptr, 0, &needed, &count);
    if (!needed) continue;
    std::vector<BYTE> buffer(needed);
    if (!EnumPrinterDriversA(nullptr, env.data(), 3, buffer.data(), needed, &needed, &count)) return 0;
    const auto* drivers = reinterpret_cast<const DRIVER_INFO_3A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      if (!drivers[i].pName || ini_.driverName != drivers[i].pName) continue;
      installed = true;
      const bool x64 = std::strcmp(environment, "Windows x64") == 0;
      // Version 3 is variant 8 under x64 and variant 4 under x86. Any other version than 0, 2 or 3
      // counts as installed but is not compared.
      const int variant = drivers[i].cVersion == 0   ? kVariant0
                          : drivers[i].cVersion == 2 ? kVariant2
                          : drivers[i].cVersion == 3 ? (x64 ? kVariant8 : kVariant4)
                                                     : 0;
      if (!variant) continue;
      // The first field is the INI's version, the last a file name looked up in the folder of the
      // installed driver file. For "2.1,a.dll" the version of a.dll there is compared with 2.1.
      const auto fields = qvinst::SplitList(ini_.Read(ini_.modelSection, ini_.kindKey + Suffix(variant) + "VER"), true);
      const std::string version = fields.empty() ? std::string() : fields.front();
      std::string installedVersion;
      if (fields.size() >= 2 && drivers[i].pDriverPath) {
        std::string folder;
        qvinst::SplitPath(drivers[i].pDriverPath, &folder, nullptr);
        installedVersion = qvinst::GetFileVersionText(folder + "\\" + fields.back(), expander);
      }
      if (qvinst::CompareVersionText(version, installedVersion) > 0) bits |= variant;
    }
  }
  // Keeps only variants this system can update. On x64, bits 14 (2, 4 and 8) become 12, or 8 for
  // the kind "PS_COLOR", whatever its case.
  switch (environmentKind_) {
    case qvinst::kEnvNt4: bits &= kVariant2; break;
    case qvinst::kEnvX86: bits &= kVariant4; break;
    case qvinst::kEnvX64:
      bits &= SameTextNoCase(ini_.kindKey, "PS_COLOR") ? kVariant8 : kVariant4 | kVariant8;
      break;
    default: break;
  }
  if (result) *result = bits;
  return installed ? 1 : 0;
}

// The return value is the code of the last step run, while done collects the variants that went
// in. With flags 12 on system 107, a first step ending in -5 and a second in 0 return 0 with done
// 8. A flag without a route on this system is passed over.
int CInstall::UpdatePrinterDriver(const char* updateIni, const char* kindKey, int flags, int32_t* done) {
  if (done) *done = 0;
  if (!Begin(updateIni)) return -1;
  ini_.kindKey = kindKey ? kindKey : "";
  ini_.driverName = ini_.Read(ini_.modelSection, ini_.kindKey);
  if (ini_.driverName.empty()) return 0;
  // Holds a reference to ini_, not a copy, so ini_ must stay as it is until the last step ends.
  CDriverSetup setup(ini_);
  const int os = osCode_;
  const bool xp = In(os, {13, 14, 15, 16, 17}), vista = In(os, {18, 19, 20, 21, 22}), xp64 = In(os, {102, 103}),
             vista64 = In(os, {107, 108, 111, 112, 115, 116});
  int result = 0, doneBits = 0;
  auto step = [&](int bit, int code) {
    result = code;
    if (code == 0 || code == kRestartPending) doneBits |= bit;
  };
  if (flags & kVariant2) {
    if (os == qvinst::kOsNt4) step(kVariant2, setup.UpdateByFileCopy());
    else if (xp || xp64) step(kVariant2, setup.InstallWithPrintUi(kVariant2, true));
  }
  if (flags & kVariant4) {
    if (xp) step(kVariant4, setup.InstallWithPrintUi(kVariant4, false));
    else if (vista) step(kVariant4, setup.InstallFromPackage(kVariant4, false));
    else if (xp64) step(kVariant4, setup.InstallWithPrintUi(kVariant4, true));
    else if (vista64) step(kVariant4, setup.InstallFromPackage(kVariant4, true));
  }
  if (flags & kVariant8) {
    if (In(os, {15, 16, 17})) step(kVariant8, setup.InstallWithPrintUi(kVariant8, true));
    else if (vista) step(kVariant8, setup.InstallFromPackage(kVariant8, true));
    else if (xp64) step(kVariant8, setup.InstallWithPrintUi(kVariant8, false));
    else if (vista64) step(kVariant8, setup.InstallFromPackage(kVariant8, false));
  }
  if (done) *done = doneBits;
  return result;
}

// The key gets the native variant's suffix, "x863" or "x643", or none on other systems. Unlike in
// LocateInf, the whole value is the INF's path, with no comma part.
int CInstall::RegisterINFFile(const char* updateIni, const char* name) {
  if (In(osCode_, {1, 2, 3, 12})) return 0;
  if (!Begin(updateIni)) return 0;
  const std::string base = name ? name : "";
  const std::string key = environmentKind_ == qvinst::kEnvX86   ? base + "x863"
                          : environmentKind_ == qvinst::kEnvX64 ? base + "x643"
                                                                : base;
  registeredInf_ = ini_.Inside(ini_.Read(ini_.modelSection, key));
  if (registeredInf_.empty() || !qvinst::FileExists(registeredInf_)) return 0;
  return CopyOemInf(registeredInf_) ? 1 : 0;
}

// The kind comes from the model section's "PDL" value instead of the caller, and that value is in
// turn the key of the driver name.
int CInstall::RegisterPrinterDriver(const char* updateIni, int) {
  if (In(osCode_, {1, 2, 3, 12})) return 0;
  if (!Begin(updateIni)) return 0;
  ini_.kindKey = ini_.Read(ini_.modelSection, "PDL");
  if (ini_.kindKey.empty()) return 0;
  ini_.driverName = ini_.Read(ini_.modelSection, ini_.kindKey);
  if (ini_.driverName.empty()) return 0;
  // The native variant with its own INF: the 64-bit one on a 64-bit
  // system, else the 32-bit user-mode one.
  const int variant = environmentKind_ == qvinst::kEnvX64 ? kVariant8 : kVariant4;
  CDriverSetup setup(ini_);
  const int code = qvinst::UsesDriverPackages(osCode_) ? setup.InstallFromPackage(variant, false)
                                                       : setup.InstallWithPrintUi(variant, false);
  // Only a plain 0 becomes 1; a step that ends with kRestartPending returns 0.
  return code == 0 ? 1 : 0;
}

}  // namespace qvdrvupd
