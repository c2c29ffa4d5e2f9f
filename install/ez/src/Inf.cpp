// The installer object's INF reading: the usable INF files of the media, the
// models they offer and the selected one, and what the copy and install
// steps read from the INF: the install record, the files to copy with their
// folders, the core-driver sections and files of NTPRINT.INF, the media
// location of a file, the registry lines, and the manufacturer's texts.
//
// Every file name the INF gives is joined to a folder of this machine or of
// the media, so a name holding a path of its own is refused: the INF would
// otherwise choose where a driver file is read from or written to.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "internal.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvinst/ChildProcess.h"
#include "windows.h"

namespace {

// The order is a preference: ModelKeys stops at the first of these sections that has keys and does
// not merge the later ones.
constexpr const char* kModelsSections[] = {"QUORVEL.NTamd64", "QVIDPF.NTamd64", "QVIDPF", "QUORVEL"};
constexpr char kReadFailed[] = "Unable to read the installation file.";
constexpr char kPathFileWrong[] = "The path description file is not correct.";
// SetDriverPathIn formats this text, so it must keep exactly one %s, for the folder.
constexpr char kNoInfInFolder[] = "The correct installation file cannot be found in folder %s.";
constexpr char kInboxCoreGuid[] = "{D20EA372-DD35-4950-9ED8-A6335AFE79F0}";

// Takes off spaces and tabs at both ends and keeps those inside. For "  ab " first is 2 and the
// last kept position 3, so 3 - 2 + 1 = 2 characters remain. Text of blanks alone gives an empty
// string.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One value cleaned by the profile rule (KZEz_GetPrivateProfileString).
std::string Value(const std::string& inf, const std::string& section, const std::string& key, DWORD size = MAX_PATH,
                  const char* fallback = "") {
  std::vector<char> out(size);
  KZEz_GetPrivateProfileString(section.c_str(), key.c_str(), fallback, out.data(), size, inf.c_str());
  return out.data();
}

// One value as the profile reader gives it.
std::string RawValue(const std::string& inf, const std::string& section, const std::string& key, DWORD size) {
  std::vector<char> out(size);
  // The profile reader cuts a value to size - 1 characters and takes off one pair of enclosing
  // quotes.
  GetPrivateProfileStringA(section.c_str(), key.c_str(), "", out.data(), size, inf.c_str());
  return out.data();
}

bool HasKey(const std::string& inf, const std::string& section, const std::string& key) {
  // A value the file cannot hold marks a missing key.
  char out[8] = {};
  // Eight bytes are enough: a longer value is cut but still differs from the mark. A key that is
  // present with an empty value counts as existing.
  GetPrivateProfileStringA(section.c_str(), key.c_str(), "\x01", out, sizeof out, inf.c_str());
  return std::strcmp(out, "\x01") != 0;
}

// The block is a run of strings, each ended by a zero byte, with an empty string as the end: "a",
// "bc", "" gives two items. Without that closing empty string the loop would run past the buffer.
std::vector<std::string> SplitNul(const char* block) {
  std::vector<std::string> items;
  for (const char* p = block; *p; p += std::strlen(p) + 1) items.emplace_back(p);
  return items;
}

// The key names of a section, as written.
std::vector<std::string> Keys(const std::string& inf, const char* section, DWORD size = 10000) {
  // The reader is told size, so the two extra bytes stay zero and SplitNul finds its end even when
  // the list of names is cut. The null key below asks for all key names instead of one value.
  std::vector<char> out(size + 2);
  GetPrivateProfileStringA(section, nullptr, "", out.data(), size, inf.c_str());
  return SplitNul(out.data());
}

// The lines of a section, as written.
std::vector<std::string> Lines(const std::string& inf, const std::string& section, DWORD size = 1024) {
  // A section longer than size characters is cut, and its last line may then be incomplete. Raise
  // size when longer sections have to be read.
  std::vector<char> out(size + 2);
  GetPrivateProfileSectionA(section.c_str(), out.data(), size, inf.c_str());
  return SplitNul(out.data());
}

// The joined values of every line of the key ("a,b," for two lines).
std::string Joined(const std::string& inf, const std::string& section, const char* key, DWORD size = 1024) {
  std::vector<char> out(size + 1);
  // A null key is passed on as it is; GetModelSectionName uses that to read the Manufacturer
  // section without knowing its key names.
  if (KZEz_GetPrivateProfileStringMultiKey(section.c_str(), key, out.data(), size, inf.c_str()) == 0) return {};
  return out.data();
}

std::string KeyTrimmed(const std::string& key) {
  // KZEz_TrimString works in place on a C string, so the key is copied into a writable buffer with
  // its own terminator.
  std::vector<char> text(key.begin(), key.end());
  text.push_back('\0');
  KZEz_TrimString(text.data());
  return text.data();
}

// Model names stand in quotes as keys of the models sections, and the profile reader compares the
// key with its quotes, so a lookup needs them put back.
std::string Quoted(const std::string& model) { return "\"" + model + "\""; }

// A models line gives the install section first and hardware ids after it: "SEC1,ID1" gives
// "SEC1". Without a comma the whole text is taken.
std::string UpToComma(const std::string& text) { return Trim(text.substr(0, text.find(','))); }

// A file name the INF gives: a bare name, never a path or a climb.
bool IsBareName(const std::string& name) {
  // An empty name is refused too, so callers that allow a missing name test for it first. The ".."
  // is refused anywhere in the name, "a..b.dll" included.
  return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name.find("..") == std::string::npos;
}

// A media folder the INF gives, below the INF's own folder: no drive, no
// forward slash, no ".." component.
bool IsMediaFolder(const std::string& folder) {
  if (folder.find_first_of("/:") != std::string::npos) return false;
  size_t start = 0;
  while (start <= folder.size()) {
    // Each part between backslashes is compared as a whole, so "A..B" passes while "AMD64\.." is
    // refused at its second part, from 6 to 8. An empty folder passes and means the INF's own
    // folder.
    const size_t end = std::min(folder.find('\\', start), folder.size());
    if (folder.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

std::string PrinterDriverFolder() {
  char folder[MAX_PATH] = {};
  DWORD needed = 0;
  // Null server and null environment ask for this machine's own driver folder. A failure gives an
  // empty string, which the callers take as an error.
  if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &needed))
    return {};
  return folder;
}

std::string SystemFolder() {
  char folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(folder, sizeof folder);
  // When the buffer is too small the function returns the length it needs, so a result at or above
  // the buffer size is a failure as well as 0.
  if (length == 0 || length >= sizeof folder) return {};
  return folder;
}

std::string ColourFolder() {
  CDllCms cms;
  char folder[MAX_PATH] = {};
  DWORD size = sizeof folder;
  if (!cms.GetColorDirectoryA(nullptr, folder, &size)) return {};
  return folder;
}

// The running Windows' architecture token of a models section decoration.
bool IsArchitectureToken(const std::string& token) {
#if defined(__x86_64__) || defined(_WIN64)
  return lstrcmpiA(token.c_str(), "NTamd64") == 0;
#else
  // A 32-bit program asks whether it runs under WOW64, bound at run time.
  using IsWow64 = BOOL(WINAPI*)(HANDLE, PBOOL);
  // Stays false where kernel32 has no IsWow64Process, and the token is then compared with "NTx86".
  BOOL wow64 = FALSE;
  if (HMODULE kernel = GetModuleHandleA("kernel32.dll"))
    if (auto f = reinterpret_cast<IsWow64>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process"))))
      f(GetCurrentProcess(), &wow64);
  return lstrcmpiA(token.c_str(), wow64 ? "NTamd64" : "NTx86") == 0;
#endif
}

// One version mark of a decoration: 1 for no number, -1 for the system's
// own, the (negative) distance below it, or false when it is newer or below
// zero (no Windows has such a version; its distance would not fit a long).
bool VersionMark(const std::string& token, DWORD system, long* mark) {
  // With system 6, empty text gives 1, "6" gives -1, "5" gives 5 - 6 - 1 = -2, and "10" is
  // refused. Among numbered versions the greater mark is thus the nearer one, which the
  // comparisons in GetModelSectionName rely on.
  if (token.empty()) {
    *mark = 1;
    return true;
  }
  const long number = std::strtol(token.c_str(), nullptr, 0);
  if (number < 0 || number > static_cast<long>(system)) return false;
  *mark = number == static_cast<long>(system) ? -1 : number - static_cast<long>(system) - 1;
  return true;
}

// NTPRINT.INF's place in the driver store; empty when the system cannot tell.
std::string CoreDriverInf() {
  const std::string path = qvinst::SystemProgram("SetupApi.dll");
  HMODULE setupApi = path.empty() ? nullptr : LoadLibraryA(path.c_str());
  if (!setupApi) return {};
  using Locate = BOOL(WINAPI*)(LPCSTR, PVOID, LPCSTR, LPSTR, DWORD, PDWORD);
  // Looked up at run time because older Windows versions do not export it. A link-time import
  // would keep the program from starting there; this way the result is just empty.
  auto locate = reinterpret_cast<Locate>(reinterpret_cast<void*>(GetProcAddress(setupApi, "SetupGetInfDriverStoreLocationA")));
  char found[MAX_PATH] = {};
  DWORD needed = 0;
  const bool ok = locate && locate("NTPRINT.INF", nullptr, nullptr, found, sizeof found, &needed);
  FreeLibrary(setupApi);
  return ok ? found : std::string();
}

}  // namespace

// ---- The INF files and their models --------------------------------------------------------------

int CKZEzInst::SetDriverPath(int ignorePathFile, int* usedPathFile) {
  char program[MAX_PATH] = {};
  if (!KZEz_GetProgramDir(program)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return SetDriverPathIn(program, ignorePathFile, usedPathFile);
}

// Fills the shared INF list that GetModelNameList turns into models, which SelectModelName then
// searches, so the three are called in this order. Returns 1 when at least one INF passes all the
// tests below.
int CKZEzInst::SetDriverPathIn(const char* programFolder, int ignorePathFile, int* usedPathFile) {
  auto& infs = qvez::Lists().infs;
  // The list is emptied before anything can fail, so a failed search does not leave the INFs of an
  // earlier folder.
  infs.clear();
  lstrcpynA(sourceFolder_, programFolder ? programFolder : "", MAX_PATH);
  KZEzStringList folders;
  int fromPathFile = 0;
  CKZEzPath pathFile(programFolder);
  // When the path file is used its folders replace the program folder, which is then searched only
  // if the file lists it.
  if (!ignorePathFile && pathFile.IsExistPathFile()) {
    pathFile.GetDriverPathList(folders);
    fromPathFile = 1;
  } else {
    folders.emplace_back(programFolder);
  }
  if (folders.empty()) {
    SilentMessageBox(2, kPathFileWrong);
    return 0;
  }
  // Kinds 2 and 3 are the NT family, 0 and 1 the Windows 9x family. Any other value matches
  // neither signature below, so no INF would be accepted.
  const bool nt = osKind_ == 2 || osKind_ == 3;
  const bool nineX = osKind_ == 0 || osKind_ == 1;
  for (const std::string& folder : folders) {
    KZEzStringList files;
    GetFileInDirectory(folder.c_str(), "*.INF", files);
    for (const std::string& file : files) {
      const size_t dot = file.rfind('.');
      // The pattern "*.INF" can also match longer extensions such as ".INFO" through a file's
      // short name, so the real extension is compared again.
      if (dot == std::string::npos || lstrcmpiA(file.c_str() + dot, ".INF") != 0) continue;
      char path[MAX_PATH];
      if (!KZEz_PathCat(folder.c_str(), file.c_str(), path)) continue;
      const std::string signature = Value(path, "Version", "signature", 256);
      if (!((nt && signature == "$Windows NT$") || (nineX && signature == "$CHICAGO$"))) continue;
      int kind = -1;
      GetInfDrvKind(path, &kind);
      // The first test drops INFs without a known model. A drvKind_ of -1 means that no kind is
      // set yet; once SelectModelName has set one, a later search keeps only INFs of that kind.
      if (kind == -1 || (drvKind_ != -1 && drvKind_ != kind)) continue;
      const std::string devmode = Value(path, "DEVMODE", "Version", 256);
      // An INF that gives no version is accepted; one that gives a version must match the text for
      // its kind exactly.
      if (!devmode.empty() && devmode != DriverVersionText(kind)) continue;
      infs.emplace_back(path);
    }
  }
  if (!infs.empty()) {
    // Written only on success, and the pointer may be null.
    if (usedPathFile) *usedPathFile = fromPathFile;
    return 1;
  }
  if (fromPathFile) {
    SilentMessageBox(2, kPathFileWrong);
  } else {
    char text[MAX_PATH + 80];
    std::snprintf(text, sizeof text, kNoInfInFolder, programFolder);
    SilentMessageBox(2, text);
  }
  return 0;
}

namespace {

// The model keys of the first models section that has any, cleaned.
std::vector<std::string> ModelKeys(const std::string& inf) {
  for (const char* section : kModelsSections) {
    const std::vector<std::string> keys = Keys(inf, section);
    if (keys.empty()) continue;
    std::vector<std::string> models;
    for (const std::string& key : keys) models.push_back(KeyTrimmed(key));
    return models;
  }
  return {};
}

}  // namespace

void CKZEzInst::GetInfDrvKind(const char* inf, int* kind) {
  *kind = -1;
  // The break below leaves the loop over kinds, not this one, so the scan goes on to the last key
  // and the last known model decides the kind. An unknown key leaves the earlier result alone.
  for (const std::string& key : ModelKeys(inf)) {
    for (int k = 0; k <= 41; ++k) {
      // Some kind numbers may have no list of names and are passed over.
      const CKindModelNames* list = KZEzSupportModels().Find(k);
      if (!list) continue;
      bool found = false;
      for (const std::string& name : *list) found = found || name == key;
      if (found) {
        *kind = k;
        break;
      }
    }
  }
}

// Builds two lists side by side: modelInfs[i] is the INF that offers models[i], so both must
// always grow together. The returned pointer leads to the shared list, which the next call empties
// and fills again.
KZEzStringList* CKZEzInst::GetModelNameList() {
  auto& lists = qvez::Lists();
  lists.models.clear();
  lists.modelInfs.clear();
  for (const std::string& inf : lists.infs) {
    const std::vector<std::string> models = ModelKeys(inf);
    if (models.empty()) break;
    for (const std::string& model : models) {
      if (model.empty()) continue;
      lists.models.push_back(model);
      lists.modelInfs.push_back(inf);
    }
  }
  return &lists.models;
}

// Needs the lists of GetModelNameList. When several INFs offer the same model the first one wins.
// Each output may be null; one that is given must hold MAX_PATH characters and is emptied when the
// model is not found.
int CKZEzInst::GetInfByModelName(const char* model, char* inf, char* folder, char* file) const {
  const auto& lists = qvez::Lists();
  for (size_t i = 0; i < lists.models.size() && i < lists.modelInfs.size(); ++i) {
    if (lists.models[i] != qvez::Text(model)) continue;
    // The length is checked before the unbounded copies below; the folder and the file name are
    // parts of this same path.
    if (lists.modelInfs[i].size() >= MAX_PATH) break;
    char f[MAX_PATH] = {}, n[MAX_PATH] = {};
    KZEz_SplitFullPath(lists.modelInfs[i].c_str(), f, n);
    if (inf) std::strcpy(inf, lists.modelInfs[i].c_str());
    if (folder) std::strcpy(folder, f);
    if (file) std::strcpy(file, n);
    return 1;
  }
  for (char* out : {inf, folder, file})
    if (out) out[0] = '\0';
  return 0;
}

int CKZEzInst::SelectModelName(const char* model) {
  // The lookup writes straight into the members. On a refusal the comma expression empties the
  // three paths and yields 0, while modelName_ and drvKind_ keep their earlier values.
  if (!model || std::strlen(model) >= sizeof modelName_ || !GetInfByModelName(model, infPath_, infFolder_, infFile_))
    return infPath_[0] = infFolder_[0] = infFile_[0] = '\0', 0;
  std::strcpy(modelName_, model);
  // InstallSection chooses its way of lookup by this kind, so a model has to be selected before
  // its sections are read.
  GetInfDrvKind(infPath_, &drvKind_);
  return 1;
}

// ---- Sections of a model -----------------------------------------------------------------------

unsigned long CKZEzInst::GetModelSectionName(const char* inf, const char* key, char* out, unsigned long size) const {
  if (out && size) out[0] = '\0';
  const std::string joined = Joined(inf, "Manufacturer", nullptr);
  if (joined.empty()) return 0;
  // The joined text "QUORVEL,NTamd64,NTamd64.6.1," gives the base "QUORVEL" and the decorations
  // "NTamd64" and "NTamd64.6.1". The closing comma leaves an empty last item, which is dropped
  // after the loop.
  const size_t comma = joined.find(',');
  const std::string base = joined.substr(0, comma);
  std::vector<std::string> decorations;
  for (size_t at = comma; at != std::string::npos;) {
    const size_t next = joined.find(',', at + 1);
    decorations.push_back(joined.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next;
  }
  if (!decorations.empty() && decorations.back().empty()) decorations.pop_back();

  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  // If the version cannot be read, the zeroed record does not count as NT. No decoration then
  // qualifies, and the plain base section is used.
  if (!GetVersionExA(&version)) version = OSVERSIONINFOA{};
  const bool nt = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
  std::string best;
  long bestRank = 0, bestMajor = 0, bestMinor = 0;
  for (const std::string& decoration : decorations) {
    std::string tokens[3];
    size_t start = 0;
    // "NTamd64.6.1" gives "NTamd64", "6" and "1"; a plain "NTamd64" leaves the last two empty, and
    // fields after the third are ignored. A start beyond the end marks the text as used up.
    for (std::string& token : tokens) {
      if (start > decoration.size()) break;
      const size_t dot = decoration.find('.', start);
      token = decoration.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      start = dot == std::string::npos ? decoration.size() + 1 : dot + 1;
    }
    long rank = 0;
    // 2 is the running architecture, 1 a plain "NT", and 0 anything else, or any decoration when
    // the system is not NT.
    if (!tokens[0].empty() && nt) rank = IsArchitectureToken(tokens[0]) ? 2 : lstrcmpiA(tokens[0].c_str(), "NT") == 0;
    // A lower rank than the best one is dropped before any version is looked at, so "NT" cannot
    // displace an entry for the running architecture.
    if (rank == 0 || rank < bestRank) continue;
    long major = 0, minor = 0;
    if (!VersionMark(tokens[1], version.dwMajorVersion, &major)) continue;
    if (!VersionMark(tokens[2], version.dwMinorVersion, &minor)) continue;
    // A decoration competes with the best one chosen so far; the first that
    // qualifies is taken as it is (an exact "NTamd64.6.1" on Windows 6.1
    // too, which the starting marks would otherwise shut out).
    if (!best.empty() && major < bestMajor && bestMajor < 0) continue;
    // On Windows 6.1 "NTamd64.6.1" has the minor mark -1 and "NTamd64.6.0" has 0 - 1 - 1 = -2. The
    // second cannot displace the first, but the first displaces the second when it comes later.
    if (!best.empty() && major == -1 && minor < bestMinor && bestMinor != 1) continue;
    best = decoration;
    bestRank = rank;
    bestMajor = major;
    bestMinor = minor;
  }
  // With the base "QUORVEL" and the decoration "NTamd64.6.1" the section read is
  // "QUORVEL.NTamd64.6.1".
  const std::string section = best.empty() ? base : base + "." + best;
  return KZEz_GetPrivateProfileString(section.c_str(), key, "", out, size, inf);
}

// An iDPF driver has its models section chosen through the Manufacturer entry and the running
// Windows; other kinds read the fixed NTamd64 section. Both fall back to the undecorated section
// when that gives nothing. An empty result means that the model was not found.
std::string CKZEzInst::InstallSection(const char* inf, const char* model, unsigned long size) const {
  const std::string key = Quoted(qvez::Text(model));
  std::string value;
  if (IsiDPFDriver(drvKind_)) {
    std::vector<char> out(size + 1);
    if (GetModelSectionName(inf, key.c_str(), out.data(), size)) value = out.data();
  } else {
    value = Value(inf, "QUORVEL.NTamd64", key, size);
  }
  if (value.empty()) value = Value(inf, "QUORVEL", key, size);
  return UpToComma(value);
}

// Unlike InstallSection this neither looks at drvKind_ nor falls back to a fixed section, so it
// can be empty for a model that InstallSection finds. The core-driver questions are asked of this
// section.
std::string CKZEzInst::DecoratedInstallSection(const char* inf, const char* model, unsigned long size) const {
  const std::string key = Quoted(qvez::Text(model));
  std::vector<char> out(size + 1);
  if (!GetModelSectionName(inf, key.c_str(), out.data(), size)) return {};
  return UpToComma(out.data());
}

// The record is built in a local and handed over at the very end, so a failure leaves the caller's
// record as it was. A null info just checks that the INF can be used.
int CKZEzInst::GetDataSection(const char* inf, const char* model, _KZPRTINS_INFO* info) {
  const std::string install = InstallSection(inf, model, MAX_PATH);
  if (install.empty()) {
    SilentMessageBox(2, kReadFailed);
    return 0;
  }
  _KZPRTINS_INFO record;
  // An INF may leave the data file out; the install section's own name then stands for it.
  record.DataFile = Value(inf, install, "DataFile", MAX_PATH, install.c_str());
  const std::string monitor = Value(inf, install, "LanguageMonitor");
  // "Mon A,MONA.DLL" gives the monitor name "Mon A" and the file "MONA.DLL". Without a comma both
  // stay empty, and the driver counts as having no monitor.
  if (const size_t comma = monitor.find(','); comma != std::string::npos) {
    record.MonitorName = Trim(monitor.substr(0, comma));
    record.MonitorFile = Trim(monitor.substr(comma + 1));
  }
  // The monitor's file goes into the system folder under the name the INF
  // gives; the data file is the driver's own.
  if ((!record.MonitorFile.empty() && !IsBareName(record.MonitorFile)) || !IsBareName(record.DataFile)) {
    SilentMessageBox(2, kReadFailed);
    return 0;
  }
  std::string dataSection, dataInf = inf;
  if (IsUseCoreDriverInf(model, inf)) {
    // The core driver's files are the system's own: its data section in
    // NTPRINT.INF names them; the data file and the monitor stay the model's.
    std::string core;
    if (!GetCoreDriverDataSectionName(inf, model, core)) return 0;
    dataSection = core;
    dataInf = CoreDriverInf();
  } else {
    dataSection = Value(inf, install, "DataSection");
    if (dataSection.empty()) {
      SilentMessageBox(2, kReadFailed);
      return 0;
    }
  }
  // DriverFile has to be read before ConfigFile, whose fallback is the driver file just found.
  // DriverFile itself falls back to the install section's name.
  record.DriverFile = Value(dataInf, dataSection, "DriverFile", MAX_PATH, install.c_str());
  record.HelpFile = Value(dataInf, dataSection, "HelpFile");
  record.ConfigFile = Value(dataInf, dataSection, "ConfigFile", MAX_PATH, record.DriverFile.c_str());
  record.DefaultDataType = Value(dataInf, dataSection, "DefaultDataType");
  // These names may come from either INF, so they are tested whichever was read. Just the help
  // file has no fallback and may well be empty.
  for (const std::string* name : {&record.DriverFile, &record.ConfigFile, &record.HelpFile})
    if (!name->empty() && !IsBareName(*name)) {
      SilentMessageBox(2, kReadFailed);
      return 0;
    }
  if (info) *info = record;
  return 1;
}

// ---- Files to copy --------------------------------------------------------------------------------

namespace {

struct CopyFolders {
  std::string driver, system, colour;
};

// One copy-files line on the NT family: target, then the source part. A
// source part of further fields ("target,,,0x20": the source name left
// empty, a temporary name and flags) names its file in its first field, the
// target's own when that is empty.
enum class LineResult { kTaken, kSkipped, kEnd, kRefused };
// "A.DLL" gives that name for both; "A.DLL,A.DL_" gives the target first and the source second;
// "A.DLL,,,0x20" leaves the source empty, so the target's name is used. The outputs may be filled
// even when the line is not taken, so the caller must go by the result.
LineResult CopyLineNt(const std::string& line, std::string* source, std::string* target) {
  const size_t comma = line.find(',');
  if (comma == std::string::npos) {
    *source = *target = Trim(line);
  } else {
    // A comma as the very last character ends the list, as in "A.DLL,". A comma followed by blanks
    // alone skips just that line.
    if (comma + 1 == line.size()) return LineResult::kEnd;
    *target = Trim(line.substr(0, comma));
    const std::string part = Trim(line.substr(comma + 1));
    if (part.empty()) return LineResult::kSkipped;
    *source = Trim(part.substr(0, part.find(',')));
    if (source->empty()) *source = *target;
  }
  // The semicolon test drops comment lines. A line with a source but no target, such as ",B.DLL",
  // passes here and is refused by the next test.
  if (source->empty() || (!target->empty() && target->front() == ';')) return LineResult::kSkipped;
  if (!IsBareName(*source) || !IsBareName(*target)) return LineResult::kRefused;
  return LineResult::kTaken;
}

}  // namespace

// The three lists belong together by index: sources[i] is copied into folders[i] under the name
// targets[i]. New entries are appended to what the caller already has, and nothing is added unless
// the whole INF could be read.
int CKZEzInst::GetCopyFiles(const char* inf, const char* model, KZEzStringList& sources, KZEzStringList& folders,
                            KZEzStringList& targets) {
  CopyFolders dirs;
  dirs.driver = PrinterDriverFolder();
  // The system folder is left empty when the driver folder is missing, so the one test below
  // covers both.
  dirs.system = dirs.driver.empty() ? std::string() : SystemFolder();
  if (dirs.system.empty()) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  if (osKind_ == 1 || osKind_ == 3) {
    dirs.colour = ColourFolder();
    if (dirs.colour.empty()) {
      SilentMessageBox(-1, nullptr);
      return 0;
    }
  } else {
    // Windows 95 and NT 4.0 keep colour profiles with the driver.
    dirs.colour = dirs.driver;
  }
  const std::string install = InstallSection(inf, model, 1024);
  const std::string copyFiles = install.empty() ? std::string() : Joined(inf, install, "CopyFiles");
  if (copyFiles.empty()) {
    SilentMessageBox(2, kReadFailed);
    return 0;
  }
  KZEzStringList s, f, t;
  std::vector<std::string> sections;
  // An empty item ends the list: "A,B," gives A and B, while "A,,B" gives A alone. An item with
  // "@" is a single file for the driver folder; the others name sections, which are read
  // afterwards, so the "@" files come first in the result.
  for (size_t at = 0; at <= copyFiles.size();) {
    const size_t comma = std::min(copyFiles.find(',', at), copyFiles.size());
    const std::string item = Trim(copyFiles.substr(at, comma - at));
    if (item.empty()) break;
    at = comma + 1;
    if (item.front() == '@') {
      if (!IsBareName(item.substr(1))) {
        SilentMessageBox(2, kReadFailed);
        return 0;
      }
      s.push_back(item.substr(1));
      t.push_back(item.substr(1));
      f.push_back(dirs.driver);
    } else {
      sections.push_back(item);
    }
  }
  const bool nt = osKind_ == 2 || osKind_ == 3;
  for (const std::string& section : sections) {
    // A section without an entry gives 0 and keeps the driver folder. On Windows 9x 11, 66002 and
    // 66003 stay there as well, while 23 leads to the colour folder on both families.
    const UINT number = GetPrivateProfileIntA("DestinationDirs", section.c_str(), 0, inf);
    std::string folder = dirs.driver;
    if (number == 11 || number == 66002) folder = nt ? dirs.system : dirs.driver;
    else if (number == 23 || (number == 66003 && nt)) folder = dirs.colour;
    const std::vector<std::string> lines = Lines(inf, section);
    // A named section that is missing or empty fails the whole call, since a driver copied without
    // its files would not be complete.
    if (lines.empty()) {
      SilentMessageBox(2, kReadFailed);
      return 0;
    }
    bool ended = false;
    for (const std::string& line : lines) {
      if (ended) break;
      if (nt) {
        std::string source, target;
        // A continue in this switch moves on to the next line. kEnd sets the flag first, so that
        // pass leaves the loop; kTaken leaves just the switch and reaches the code that stores the
        // file.
        switch (CopyLineNt(line, &source, &target)) {
          case LineResult::kEnd: ended = true; continue;
          case LineResult::kSkipped: continue;
          case LineResult::kRefused: SilentMessageBox(2, kReadFailed); return 0;
          case LineResult::kTaken: break;
        }
        s.push_back(source);
        f.push_back(folder);
        t.push_back(target);
        continue;
      }
      // Windows 9x: every field a file of its own.
      for (size_t at = 0; at <= line.size();) {
        const size_t comma = std::min(line.find(',', at), line.size());
        const std::string name = Trim(line.substr(at, comma - at));
        if (name.empty()) {
          ended = true;
          break;
        }
        if (!IsBareName(name)) {
          SilentMessageBox(2, kReadFailed);
          return 0;
        }
        s.push_back(name);
        f.push_back(folder);
        t.push_back(name);
        at = comma + 1;
      }
    }
  }
  // Only now does the caller see anything, after the last point at which the call can fail.
  sources.insert(sources.end(), s.begin(), s.end());
  folders.insert(folders.end(), f.begin(), f.end());
  targets.insert(targets.end(), t.begin(), t.end());
  return 1;
}

// ---- Core drivers ------------------------------------------------------------------------------

int CKZEzInst::CheckGUID(const char* text) { return text && lstrcmpiA(text, kInboxCoreGuid) == 0; }

// The answer depends on the running Windows as well as the INF, because the section is chosen by
// decoration.
int CKZEzInst::IsUseCoreDriverInf(const char* model, const char* inf) const {
  const std::string install = DecoratedInstallSection(inf, model, 1024);
  return !install.empty() && !Joined(inf, install, "CoreDriverSections").empty();
}

// Appends the section names of the quoted groups: "{guid},S1,S2" gives S1 and S2 when the GUID is
// the one CheckGUID accepts. The result is 1 even when no group matched, so callers must be ready
// for an empty list.
int CKZEzInst::GetCoreDriverSectionList(const char* inf, const char* model, KZEzStringList& out) const {
  const std::string install = DecoratedInstallSection(inf, model, 1024);
  if (install.empty()) return 0;
  const std::string joined = Joined(inf, install, "CoreDriverSections");
  if (joined.empty()) return 0;
  for (size_t open = joined.find('"'); open != std::string::npos;) {
    const size_t close = joined.find('"', open + 1);
    // A group without its closing quote is dropped, and the groups before it are kept.
    if (close == std::string::npos) break;
    const std::string quoted = joined.substr(open + 1, close - open - 1);
    for (size_t at = 0; at <= quoted.size();) {
      const size_t comma = std::min(quoted.find(',', at), quoted.size());
      const std::string item = Trim(quoted.substr(at, comma - at));
      // The position moves on before the tests, because the continue for an accepted GUID would
      // otherwise read the same item again for ever.
      at = comma + 1;
      if (item.empty()) break;
      if (item.front() == '{') {
        if (CheckGUID(item.c_str())) continue;
        break;  // another GUID's sections are not the system's core drivers
      }
      out.push_back(item);
    }
    open = joined.find('"', close + 1);
  }
  return 1;
}

int CKZEzInst::GetCoreDrvInfFile(std::string& out) const {
  out = CoreDriverInf();
  return !out.empty();
}

// Takes the first listed section that has a DriverFile in NTPRINT.INF, so the order in the model's
// INF decides. The first two ways to fail show no message; only the search without a match does.
int CKZEzInst::GetCoreDriverDataSectionName(const char* inf, const char* model, std::string& out) {
  KZEzStringList sections;
  if (!GetCoreDriverSectionList(inf, model, sections)) return 0;
  const std::string ntprint = CoreDriverInf();
  if (ntprint.empty()) return 0;
  for (const std::string& section : sections)
    if (HasKey(ntprint, section, "DriverFile")) {
      out = section;
      return 1;
    }
  SilentMessageBox(2, kReadFailed);
  return 0;
}

// The last two lists come in the other order than in GetCopyFiles: targets before folders. Entries
// are added as the files are taken, so after a failure the lists may hold those taken up to then.
int CKZEzInst::GetCoreDriverFiles(const char* inf, const char* model, const char* tempFolder, KZEzStringList& sources,
                                  KZEzStringList& targets, KZEzStringList& folders) {
  const std::string driver = PrinterDriverFolder();
  if (driver.empty()) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  std::string colour = driver;
  if (osKind_ == 1 || osKind_ == 3) {
    colour = ColourFolder();
    if (colour.empty()) {
      SilentMessageBox(-1, nullptr);
      return 0;
    }
  }
  KZEzStringList sections;
  if (!GetCoreDriverSectionList(inf, model, sections)) return 0;
  const std::string ntprint = CoreDriverInf();
  if (ntprint.empty()) return 0;
  // Each file is taken from its place in the driver store into the
  // temporary folder, where the install step finds it beside the others.
  auto take = [&](const std::string& name, const std::string& folder, const std::string& target) {
    char from[MAX_PATH] = {};
    // The result is the folder the file lies in, not the file's own path; CopyFiles gets the name
    // separately.
    if (!GetSourceDisksPath(name.c_str(), from, ntprint.c_str())) return false;
    CopyFiles(from, tempFolder, name.c_str(), nullptr);
    sources.push_back(name);
    targets.push_back(target);
    folders.push_back(folder);
    return true;
  };
  for (const std::string& core : sections) {
    const std::string copyFiles = Joined(ntprint, core, "CopyFiles");
    // A core section without files of its own is passed over, whereas GetCopyFiles treats a
    // missing CopyFiles as an error.
    if (copyFiles.empty()) continue;
    std::vector<std::string> lists;
    for (size_t at = 0; at <= copyFiles.size();) {
      const size_t comma = std::min(copyFiles.find(',', at), copyFiles.size());
      const std::string item = Trim(copyFiles.substr(at, comma - at));
      if (item.empty()) break;
      at = comma + 1;
      if (item.front() != '@') {
        lists.push_back(item);
        continue;
      }
      if (!IsBareName(item.substr(1)) || !take(item.substr(1), driver, item.substr(1))) return 0;
    }
    for (const std::string& list : lists) {
      const UINT number = GetPrivateProfileIntA("DestinationDirs", list.c_str(), 0, ntprint.c_str());
      // Nothing goes to the system folder here: 23 and 66003 lead to the colour folder, and any
      // other number to the driver folder.
      const std::string& folder = number == 23 || number == 66003 ? colour : driver;
      const std::vector<std::string> lines = Lines(ntprint, list);
      if (lines.empty()) {
        SilentMessageBox(2, kReadFailed);
        return 0;
      }
      for (const std::string& line : lines) {
        std::string source, target;
        const LineResult result = CopyLineNt(line, &source, &target);
        // Ends this list alone; the remaining lists and core sections are still read.
        if (result == LineResult::kEnd) break;
        if (result == LineResult::kSkipped) continue;
        if (result == LineResult::kRefused || !take(source, folder, target)) return 0;
      }
    }
  }
  return 1;
}

// ---- Media locations -----------------------------------------------------------------------------

int CKZEzInst::GetSourceDisksPath(const char* file, char* out, const char* inf) const {
  out[0] = '\0';
  const std::string disk = RawValue(inf, "SourceDisksFiles", qvez::Text(file), MAX_PATH);
  if (disk.empty()) return 0;
  std::string entry = RawValue(inf, "SourceDisksNames.amd64", disk, MAX_PATH);
  // The section for the architecture comes first, and the general one is asked only when that has
  // no entry for the disk.
  if (entry.empty()) entry = RawValue(inf, "SourceDisksNames", disk, MAX_PATH);
  if (entry.empty()) return 0;
  std::vector<std::string> fields;
  for (size_t at = 0; at <= entry.size();) {
    const size_t comma = std::min(entry.find(',', at), entry.size());
    fields.push_back(KeyTrimmed(entry.substr(at, comma - at)));
    at = comma + 1;
  }
  // The folder is the fourth field: "Disk,,,AMD64" gives "AMD64". With fewer fields the last one
  // is used, so "Disk,,AMD64" gives the same. fields cannot be empty here, since entry is not.
  const std::string folder = fields.size() >= 4 && !fields[3].empty() ? fields[3] : fields.back();
  if (!IsMediaFolder(folder)) return 0;
  char infFolder[MAX_PATH] = {}, name[MAX_PATH] = {};
  KZEz_SplitFullPath(inf, infFolder, name);
  if (folder.empty()) return std::strcpy(out, infFolder), 1;
  return KZEz_PathCat(infFolder, folder.c_str(), out);
}

// Reads the selected INF and gives a path relative to the media, unlike GetSourceDisksPath, which
// gives a full one. An empty out can mean both that no subfolder is needed and that none could be
// found.
void CKZEzInst::GetSourceDisksSubPath(const char* file, const char* /*folder*/, char* out) const {
  out[0] = '\0';
  const std::string value = RawValue(infPath_, "SourceDisksFiles.amd64", qvez::Text(file), 512);
  if (value.empty()) return;
  const size_t comma = value.find(',');
  const std::string disk = value.substr(0, comma);
  const std::string sub = comma == std::string::npos ? std::string() : Trim(value.substr(comma + 1));
  if (!IsMediaFolder(sub)) return;
  const std::string entry = RawValue(infPath_, "SourceDisksNames", disk, 512);
  size_t third = std::string::npos;
  // Looks for the third comma, after which the disk's folder stands. In "Disk,,,DRV" the commas
  // are at 4, 5 and 6, so the folder is "DRV"; starting at -1 makes the first search begin at 0.
  for (int n = 0, at = -1; n < 3; ++n) {
    third = entry.find(',', at + 1);
    if (third == std::string::npos) break;
    at = static_cast<int>(third);
  }
  // A disk entry that is missing or has no fourth field adds nothing, and the file's own subfolder
  // is the whole answer.
  if (entry.empty() || third == std::string::npos) {
    if (sub.size() < MAX_PATH) std::strcpy(out, sub.c_str());
    return;
  }
  const std::string diskFolder = Trim(entry.substr(third + 1));
  if (!IsMediaFolder(diskFolder)) return;
  // With one part empty the other is taken alone, without a separator. When both are there, a disk
  // folder "DRV" and a file folder "SUB" are joined in that order.
  if (sub.empty() || diskFolder.empty()) {
    const std::string& only = sub.empty() ? diskFolder : sub;
    if (only.size() < MAX_PATH) std::strcpy(out, only.c_str());
    return;
  }
  KZEz_PathCat(diskFolder.c_str(), sub.c_str(), out);
}

// ---- Registry lines ------------------------------------------------------------------------------

int CKZEzInst::GetAddRegistry(const char* inf, const char* model, KZEzStringList& out) const {
  const std::string key = Quoted(qvez::Text(model));
  std::string install = UpToComma(Value(inf, "QUORVEL.NTamd64", key, 1024));
  if (install.empty()) install = UpToComma(Value(inf, "QUORVEL", key, 1024));
  if (install.empty()) return 0;
  const std::string section = Value(inf, install, "AddReg", 1024);
  if (section.empty()) return 0;
  const std::vector<std::string> lines = Lines(inf, section);
  // A section that is missing or begins with a blank line counts as having no registry lines, so a
  // result of 1 means that at least one was added.
  if (lines.empty() || Trim(lines.front()).empty()) return 0;
  for (const std::string& line : lines) {
    const std::string trimmed = Trim(line);
    // A blank line ends the list. The lines go out trimmed but otherwise as written;
    // SplitAddRegistry takes them apart.
    if (trimmed.empty()) break;
    out.push_back(trimmed);
  }
  return 1;
}

namespace {

std::string Unquoted(std::string text) {
  text = Trim(text);
  // The length test keeps a single quote character from being taken as both ends. One outer pair
  // is removed, and quotes inside stay.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

int CKZEzInst::SplitAddRegistry(const char* line, HKEY* root, char* subkey, char* valueName, char* value) {
  DWORD flags = 0;
  return SplitAddRegistry(line, root, subkey, valueName, value, &flags);
}

int CKZEzInst::SplitAddRegistry(const char* line, HKEY* root, char* subkey, char* valueName, char* value,
                                DWORD* flags) {
  std::string rest = qvez::Text(line);
  std::string fields[4];  // value, flags, value name, subkey
  // Fields are cut from the right: HKLM,"Soft\X","Name",0,"v" gives "v", 0, "Name" and "Soft\X",
  // and HKLM remains. Fewer than four commas are refused. With more, the remainder still holds a
  // comma, matches no root below and is refused too.
  for (std::string& field : fields) {
    const size_t comma = rest.rfind(',');
    if (comma == std::string::npos) return 0;
    field = rest.substr(comma + 1);
    rest.resize(comma);
  }
  const std::string rootName = Trim(rest);
  static const struct {
    const char* name;
    HKEY key;
  } roots[] = {{"HKCR", HKEY_CLASSES_ROOT}, {"HKCU", HKEY_CURRENT_USER}, {"HKLM", HKEY_LOCAL_MACHINE},
               {"HKU", HKEY_USERS}};
  HKEY found = nullptr;
  for (const auto& r : roots)
    if (rootName == r.name) found = r.key;
  if (!found) return 0;
  const std::string texts[3] = {Unquoted(fields[0]), Unquoted(fields[2]), Unquoted(fields[3])};
  // All lengths are checked before the first output is written, so a refused line leaves the
  // caller's buffers as they were. Each must hold MAX_PATH characters.
  for (const std::string& text : texts)
    if (text.size() >= MAX_PATH) return 0;
  *root = found;
  std::strcpy(value, texts[0].c_str());
  std::strcpy(valueName, texts[1].c_str());
  std::strcpy(subkey, texts[2].c_str());
  // Base 0 reads both notations: "0x10" is 16 and "10" is ten. An empty flags field means 0.
  const std::string flagText = Trim(fields[1]);
  *flags = flagText.empty() ? 0 : static_cast<DWORD>(std::strtoul(flagText.c_str(), nullptr, 0));
  return 1;
}

// ---- Texts of the selected INF ---------------------------------------------------------------------

namespace {

// "%name%" through [Strings] when it has the name; the text itself otherwise.
std::string Expanded(const std::string& inf, const std::string& text) {
  // The percent signs must enclose the whole text: "%MFG%" is looked up as MFG, while "by %MFG%"
  // is returned unchanged.
  if (text.size() < 2 || text.front() != '%' || text.back() != '%') return text;
  const std::string value = Value(inf, "Strings", text.substr(1, text.size() - 2));
  return value.empty() ? text : value;
}

// out must hold MAX_PATH characters. A longer text is cut to MAX_PATH - 1, and the result always
// has its terminator.
void CopyOut(char* out, const std::string& text) {
  const size_t n = std::min(text.size(), static_cast<size_t>(MAX_PATH - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

void CKZEzInst::GetDefineString(const char* token, char* out) const { CopyOut(out, Expanded(infPath_, qvez::Text(token))); }

void CKZEzInst::GetManufacturer(char* out) const {
  const std::vector<std::string> keys = Keys(infPath_, "Manufacturer");
  // Only the first key of the section counts, even when the INF lists several manufacturers.
  CopyOut(out, keys.empty() ? std::string() : Expanded(infPath_, Trim(keys.front())));
}

void CKZEzInst::GetOemUrl(const char* manufacturer, char* out) const {
  out[0] = '\0';
  if (!manufacturer || !*manufacturer) return;
  for (const std::string& key : Keys(infPath_, "OEM URLS")) {
    if (key.empty()) break;
    // The keys may be "%name%" tokens, so they are expanded before the comparison; the
    // manufacturer is expected in the form GetManufacturer gives. The comparison minds upper and
    // lower case.
    if (Expanded(infPath_, Trim(key)) == manufacturer) {
      // The value is read with the key as the file writes it, because the profile reader knows
      // nothing of the expanded name.
      CopyOut(out, RawValue(infPath_, "OEM URLS", key, MAX_PATH));
      return;
    }
  }
}

// ---- The iDPF driver's file names ------------------------------------------------------------------

int CKZEzInst::GetInstallDriverFileName_iDPF(const char* inf, const char* model, char* out) {
  out[0] = '\0';
  const std::string install = DecoratedInstallSection(inf, model, MAX_PATH);
  const std::string dataFile = install.empty() ? std::string() : UpToComma(Value(inf, install, "DataFile"));
  if (dataFile.empty()) {
    SilentMessageBox(2, kReadFailed);
    return 0;
  }
  // A data file "X.GPD" leads to the companion "X.INI". A name without a dot is kept whole and
  // gets the extension added.
  const std::string base = dataFile.substr(0, dataFile.rfind('.'));
  char companion[MAX_PATH];
  std::snprintf(companion, sizeof companion, "%s.%s", base.c_str(), "INI");
  if (!IsBareName(companion)) return 0;
  // The companion is read from a copy, whose path CopyFiles returns; an empty path means that the
  // copy failed.
  const std::string copy = CopyFiles(infFolder_, "", companion, nullptr);
  if (copy.empty()) return 0;
  const std::string name = Value(copy, "OEMFiles", "OEMDriverFile1");
  // The copy is deleted as soon as its one value is read, before the name is tested, so a refused
  // name does not leave it behind.
  KZEz_RmFile(copy.c_str());
  // The companion names the installed file of the driver folder.
  if (!IsBareName(name)) return 0;
  CopyOut(out, name);
  return 1;
}

// Goes the opposite way to a copy: the installed name is looked for among the targets, and the
// source at the same index is the file on the media. Case is ignored, the first match wins, and no
// match gives 0 without a message.
int CKZEzInst::GetSourceDriverFileName_iDPF(const char* inf, const char* model, char* out) {
  char installed[MAX_PATH];
  if (!GetInstallDriverFileName_iDPF(inf, model, installed)) return 0;
  KZEzStringList sources, folders, targets;
  if (!GetCopyFiles(inf, model, sources, folders, targets)) return 0;
  for (size_t i = 0; i < targets.size(); ++i)
    if (lstrcmpiA(targets[i].c_str(), installed) == 0) {
      CopyOut(out, sources[i]);
      return 1;
    }
  return 0;
}
