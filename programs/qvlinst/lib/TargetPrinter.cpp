// The engine's state, its small exports and the model INI with the work
// lists (TargetPrinter.h).
#include "TargetPrinter.h"

#include <cstring>

#include "FieldText.h"
#include "qvinst/SystemKind.h"
#include "win/winspool.h"

namespace qvlinst {
namespace {

// Holds the engine's single instance, takes in the caller's printer records and turns them into
// work lists with the help of the model INI. InitializePrinterInfo merges models and queue records
// into the engine's own lists and stores the INI path. GetInstallNumber then filters those records
// into the accepted queues and collects the drivers they need, one record for each driver name. A
// separate path, CountPrinters, matches the INI's driver names against the printers already
// installed. Nearly all of it reads through modelIni_ and iniFolder_, so the path has to be stored
// first.
constexpr size_t kRecordWordOffset = offsetof(LogicalPrinterInfo, installWord);

// A view of the caller's own records, not a copy: writing through it changes them. A null at
// either level gives an empty view.
template <class Record>
std::span<Record> Records(const qvinst::RecordVector* const* vector) {
  if (!vector || !*vector) return {};
  return qvinst::RecordsOf<Record>(**vector);
}

// Two queue records that ask for the same queue (their flags word aside).
bool SameQueue(const LogicalPrinterInfo& a, const LogicalPrinterInfo& b) {
  // Compares raw bytes up to installWord, so bytes behind a text's terminating zero count as well.
  // Whatever lies from installWord on is ignored.
  return std::memcmp(&a, &b, kRecordWordOffset) == 0;
}

}  // namespace

// Kinds count from 1, so kind 4 gives "FAX". Anything outside 1 to 6 gives null, which callers
// must test; a new key needs the upper bound raised with it.
const char* DriverKindKey(int kind) {
  static const char* const kKeys[] = {"PCL", "PS_COLOR", "PS_MONO", "FAX", "HB", "XPS"};
  return kind >= 1 && kind <= 6 ? kKeys[kind - 1] : nullptr;
}

namespace {
CTargetPrinter* g_engine = nullptr;
}  // namespace

CTargetPrinter& Engine() {
  // Made at the first use, and again at the first use after DestroyEngine.
  if (!g_engine) g_engine = new CTargetPrinter();
  return *g_engine;
}

void DestroyEngine() {
  delete g_engine;
  // Without this, Engine would hand out the deleted object. References taken earlier are no longer
  // valid.
  g_engine = nullptr;
}

CTargetPrinter::CTargetPrinter() {
  osCode_ = qvinst::GetOsCode();
  environmentKind_ = qvinst::GetEnvironmentKind(osCode_);
}

CTargetPrinter::~CTargetPrinter() {
  // Puts back the Setup key's SourcePath value, but only if it was saved before.
  if (sourcePathSaved_) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", 0, KEY_SET_VALUE,
                      &key) == ERROR_SUCCESS) {
      // The size of a REG_SZ value includes its terminating zero, hence the one added.
      RegSetValueExA(key, "SourcePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(savedSourcePath_.c_str()),
                     static_cast<DWORD>(savedSourcePath_.size() + 1));
      RegCloseKey(key);
    }
  }
  FreeINFFile();
}

qvinst::ServiceTimings CTargetPrinter::Timings() const {
  // Static because the returned timings carry only a pointer to it, which must stay valid after
  // this call.
  static qvplat::Pace pace(u"SOFTWARE\\Quorvel\\Driver Install");
  qvinst::ServiceTimings t;
  t.pace = &pace;
  return t;
}

qvinst::Expander CTargetPrinter::ExpanderOf() const {
  // The three NT kinds use the expand tool and everything else Lz32.
  const int kind = environmentKind_;
  return kind == qvinst::kEnvNt4 || kind == qvinst::kEnvX86 || kind == qvinst::kEnvX64 ? qvinst::Expander::kExpandTool
                                                                                        : qvinst::Expander::kLz32;
}

std::string CTargetPrinter::CreatedName(size_t index) const {
  // The name a queue really got is preferred. Before its creation the entry is empty and the
  // planned name stands in; an index past both lists gives an empty string.
  if (index < createdNames_.size() && !createdNames_[index].empty()) return createdNames_[index];
  return index < accepted_.size() ? Field(accepted_[index].queueName, qvinst::kNameChars) : std::string();
}

// ---- The small exports -------------------------------------------------------------------
int CTargetPrinter::InitializePrinterInfo(const qvinst::RecordVector* const* models,
                                          const qvinst::RecordVector* const* printers, const char* modelIni,
                                          int postScript) {
  // An over-long model INI path is refused before anything is taken.
  if (modelIni_.empty() && modelIni && std::strlen(modelIni) > qvinst::kMaxPathChars) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  // A lock that cannot be released ends the call before any record is taken.
  if (!FreeINFFile()) return 0;
  // The caller's model indices, as indices of the engine's list: a record
  // handed over again is the one already there, so a second call makes no
  // second queue for the same printer.
  std::vector<int> mapped;
  for (const DiscoveredPrinterInfo& model : Records<DiscoveredPrinterInfo>(models)) {
    // The whole record must match byte for byte. If the engine holds two models and the caller
    // passes the second of them and a new one, mapped becomes 1, 2, and a queue with foundIndex 1
    // is stored with 2.
    int at = -1;
    for (size_t i = 0; i < models_.size() && at < 0; ++i)
      if (std::memcmp(&models_[i], &model, sizeof model) == 0) at = static_cast<int>(i);
    if (at < 0) {
      models_.push_back(model);
      at = static_cast<int>(models_.size() - 1);
    }
    mapped.push_back(at);
  }
  for (LogicalPrinterInfo& printer : Records<LogicalPrinterInfo>(printers)) {
    // Clears the word in the caller's record too, since the loop runs over a view of it.
    printer.installWord = 0;
    LogicalPrinterInfo copy = printer;
    if (copy.foundIndex >= 0 && static_cast<size_t>(copy.foundIndex) < mapped.size())
      copy.foundIndex = mapped[static_cast<size_t>(copy.foundIndex)];
    bool known = false;
    // The list grows inside the loop, so a record repeated within one call is dropped as well.
    for (const LogicalPrinterInfo& p : printers_) known = known || SameQueue(p, copy);
    if (!known) printers_.push_back(copy);
  }
  if (modelIni_.empty() && modelIni && *modelIni) StoreModelIni(modelIni);  // its length checked above
  postScript_ = postScript;
  DWORD needed = 0, count = 0;
  // Only the size is asked for: a need of more than zero bytes means that at least one local
  // printer is there.
  EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  // GetInstallNumber reads the first of these and then leaves the user's default printer alone.
  if (needed != 0) hadLocalPrinter_ = defaultChosen_ = 1;
  return 1;
}

// GetInstallNumber asks for extra drivers for shared queues only when the mode is 1.
int CTargetPrinter::SetSetupMode(int mode) { return setupMode_ = mode; }

int CTargetPrinter::SetDefaultDuplexMode(int mode) { return defaultDuplex_ = mode; }

// No size is passed, so the buffer must have room for kNameChars characters and the zero. The name
// is the planned one; a number added when the queue was created does not show here.
int CTargetPrinter::GetCreatePrinterName(int index, char* buffer) {
  if (!buffer || index < 0 || static_cast<size_t>(index) >= accepted_.size()) return 0;
  const std::string name = Field(accepted_[static_cast<size_t>(index)].queueName, qvinst::kNameChars);
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return 1;
}

// With nothing locked this is a success. A handle that fails to close twice makes the result 0,
// but the list is emptied all the same, so a later call returns 1.
int CTargetPrinter::FreeINFFile() {
  if (!infsLocked_) return 1;
  int result = 1;
  for (HANDLE h : lockedInfs_) {
    if (h == INVALID_HANDLE_VALUE) continue;
    if (!CloseHandle(h) && !CloseHandle(h)) result = 0;
  }
  lockedInfs_.clear();
  infsLocked_ = false;
  return result;
}

// ---- The model INI -------------------------------------------------------------------------
// A path over 259 characters is refused, never cut: a cut path names
// another file, or a folder beside the media.
bool CTargetPrinter::StoreModelIni(const std::string& path) {
  if (path.size() > qvinst::kMaxPathChars) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  // The path and its folder are set together, because MediaPath resolves against the folder.
  // Closing backslashes are dropped, since LocateInf adds its own separator.
  modelIni_ = path;
  qvinst::SplitPath(modelIni_, &iniFolder_, nullptr);
  while (!iniFolder_.empty() && iniFolder_.back() == '\\') iniFolder_.pop_back();
  return true;
}

std::string CTargetPrinter::Ini(const std::string& section, const std::string& key, const std::string& fallback) const {
  char value[MAX_PATH] = {};
  // The fallback comes back when the file, section or key is missing. The buffer holds 259
  // characters and the zero; a longer value is cut.
  const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), value, sizeof value,
                                           modelIni_.c_str());
  return std::string(value, n);
}

// Whether the section lists the key at all (an empty value is there, a
// missing key is not): the profile functions strip a default's blanks, so a
// default of one blank cannot tell the two apart.
bool CTargetPrinter::IniHasKey(const std::string& section, const std::string& key) const {
  std::vector<char> keys(4096);
  for (;;) {
    // A null key name asks for all the section's keys, each ended by a zero, with one more zero
    // after the last.
    const DWORD n = GetPrivateProfileStringA(section.c_str(), nullptr, "", keys.data(), static_cast<DWORD>(keys.size()),
                                             modelIni_.c_str());
    // A list that did not fit returns the buffer size less 2. With 4096 bytes, 4094 means cut and
    // the buffer doubles, while 4093 is complete. Growth ends at 1 MiB.
    if (n + 2 < keys.size() || keys.size() >= 1u << 20) break;
    keys.resize(keys.size() * 2);
  }
  // The empty string behind the last key ends the walk, and an empty section ends it at once.
  for (const char* k = keys.data(); *k; k += std::strlen(k) + 1)
    if (SameText(k, key)) return true;
  return false;
}

// A folder or file the model INI names, made absolute against its folder. It
// must stay inside the media (the model INI's folder): a value leading
// elsewhere is none.
std::string CTargetPrinter::MediaPath(const std::string& value) const {
  return qvinst::PathInsideMedia(iniFolder_, value);
}

// Two steps within one section: "Printer" lists keys, and the value of each key is a model name. A
// key without a value makes the result false, though the other names are still collected.
bool CTargetPrinter::LoadModelNames() {
  modelNames_.clear();
  bool complete = true;
  for (const std::string& key : qvinst::SplitList(Ini("Setting", "Printer"))) {
    const std::string model = Ini("Setting", key);
    if (model.empty()) complete = false;
    else modelNames_.push_back(model);
  }
  return complete && !modelNames_.empty();
}

bool CTargetPrinter::LoadDriverNameList() {
  // Model names already loaded are used again, so the INI's list is read only when there are none.
  if (modelNames_.empty() && !LoadModelNames()) return false;
  driverNames_.clear();
  for (const std::string& model : modelNames_) {
    const std::string pdl = Ini(model, "PDL");
    // A model without a PDL list fails the whole load, whereas a listed kind without a driver name
    // is merely passed over.
    if (pdl.empty()) return false;
    for (const std::string& kind : qvinst::SplitList(pdl)) {
      const std::string driver = Ini(model, kind);
      if (!driver.empty()) driverNames_.push_back(driver);
    }
  }
  return true;
}

bool CTargetPrinter::IsListedModel(const std::string& model) const {
  for (const std::string& m : modelNames_)
    if (m == model) return true;
  return false;
}

// The driver name comes from the model's section under the key of the queue's driver kind. The
// record is changed only when a name was found.
bool CTargetPrinter::ReadDriverName(LogicalPrinterInfo* printer, const DiscoveredPrinterInfo& model) const {
  const char* key = DriverKindKey(static_cast<int>(printer->driverKind));
  if (!key) return false;
  const std::string driver = Ini(Field(model.modelName, qvinst::kNameChars), key);
  if (driver.empty()) return false;
  SetField(printer->driverName, qvinst::kNameChars, driver);
  return true;
}

bool CTargetPrinter::IsKindInstallable(int kind) const {
  if (kind == 1 || kind == 4 || kind == 5 || kind == 6) return true;
  // The two PostScript kinds need an x86 or x64 environment, or the caller's postScript setting.
  if (kind == 2 || kind == 3)
    return environmentKind_ == qvinst::kEnvX86 || environmentKind_ == qvinst::kEnvX64 || postScript_ != 0;
  return false;
}

// Builds the INF's full path from two entries of the model's section, or returns an empty string.
// The entries come from iniPath, but the folder is resolved against the stored model INI's folder.
std::string CTargetPrinter::LocateInf(const std::string& iniPath, const std::string& model, int kind,
                                      int environmentKind) const {
  const char* kindKey = DriverKindKey(kind);
  if (!kindKey) return {};
  const char* suffix = qvinst::ModelIniSuffix(environmentKind);
  // With kind 1 and no suffix the folder is read from "PCL" and the file from "PCLINF"; a suffix
  // goes in right after the kind's key.
  const std::string key = std::string(kindKey) + (suffix ? suffix : "");
  auto read = [&](const std::string& k) {
    char value[MAX_PATH] = {};
    const DWORD n = GetPrivateProfileStringA(model.c_str(), k.c_str(), "", value, sizeof value, iniPath.c_str());
    return std::string(value, n);
  };
  const std::string folder = MediaPath(read(key));
  if (folder.empty()) return {};
  const std::string inf = read(key + "INF");
  const size_t comma = inf.find(',');
  // The file name is what stands before the first comma, so "abc.inf,x" gives "abc.inf". A value
  // without a comma, or with nothing before it, names no file.
  if (comma == std::string::npos || comma == 0) return {};
  const std::string path = folder + "\\" + inf.substr(0, comma);
  // A path that is too long is given up, never cut, as a cut one would name another file.
  return path.size() <= qvinst::kMaxPathChars ? path : std::string();
}

int CTargetPrinter::FindDriverRecord(const std::string& driverName) const {
  for (size_t i = 0; i < drivers_.size(); ++i)
    if (drivers_[i].driverName == driverName) return static_cast<int>(i);
  return -1;
}

int CTargetPrinter::ComputeFollowUpFlags(int kind) const {
  // The value 4 is for x64 and every kind but the two PostScript ones; all other cases give 0.
  return environmentKind_ == qvinst::kEnvX64 && (kind == 1 || kind == 4 || kind == 5 || kind == 6) ? 4 : 0;
}

int CTargetPrinter::GetInstallNumber() {
  if (!LoadDriverNameList()) return 0;
  // The accepted list is made anew: a second call makes no second queue.
  accepted_.clear();
  createdNames_.clear();
  for (const LogicalPrinterInfo& record : printers_) {
    // The driver name and default flag go into a copy, so printers_ stays as it was handed over
    // and the list can be made again.
    LogicalPrinterInfo copy = record;
    if (!copy.install || !IsKindInstallable(static_cast<int>(copy.driverKind))) continue;
    if (copy.foundIndex < 0 || static_cast<size_t>(copy.foundIndex) >= models_.size()) continue;
    const DiscoveredPrinterInfo& model = models_[static_cast<size_t>(copy.foundIndex)];
    const std::string modelName = Field(model.modelName, qvinst::kNameChars);
    // ReadDriverName must come before the driver lookup below, which uses the name it fills in.
    if (!IsListedModel(modelName) || !ReadDriverName(&copy, model)) continue;
    const std::string driverName = Field(copy.driverName, qvinst::kNameChars);
    const int kind = static_cast<int>(copy.driverKind);
    const bool shared = setupMode_ == 1 && copy.share != 0;
    // drivers_ is not cleared between calls. This lookup is what keeps a driver from being listed
    // twice, within a call or across calls.
    const int found = FindDriverRecord(driverName);
    if (found < 0) {
      DriverInstallRecord d;
      d.model = modelName;
      d.driverName = driverName;
      d.driverKind = kind;
      d.existingPrinter = static_cast<int>(copy.existingQueue);
      d.infPath = LocateInf(modelIni_, modelName, kind, environmentKind_);
      d.extraDrivers = shared ? 1 : 0;
      d.followUp = shared ? ComputeFollowUpFlags(kind) : 0;
      drivers_.push_back(d);
    } else if (drivers_[static_cast<size_t>(found)].extraDrivers == 0 && shared) {
      // The driver was first listed for a queue that is not shared, and now a shared queue needs
      // it too. The record is raised to include the extra drivers, and a later unshared queue does
      // not lower it again.
      DriverInstallRecord& d = drivers_[static_cast<size_t>(found)];
      d.extraDrivers = static_cast<int>(copy.share);
      d.followUp = ComputeFollowUpFlags(d.driverKind);
    }
    // With no local printer before, the first queue becomes the default
    // (the same one when the list is made again).
    if (!hadLocalPrinter_ && accepted_.empty()) {
      copy.isDefault = 1;
      defaultChosen_ = 1;
    }
    accepted_.push_back(copy);
    // Keeps both lists the same length, with an empty name until CreatePrinter fills it in.
    createdNames_.emplace_back();
  }
  return static_cast<int>(accepted_.size());
}

// Counts installed printers whose driver the model INI names for this kind; -1 stands for an
// error. The given path becomes the engine's model INI, replacing one stored earlier.
int CTargetPrinter::CountPrinters(const char* modelIni, const char* kindKey, bool olderOnly) {
  if (!modelIni || !kindKey || !StoreModelIni(modelIni)) return -1;
  modelNames_.clear();
  if (!LoadModelNames()) return -1;
  std::vector<std::string> names;
  for (const std::string& model : modelNames_) {
    // A model without the kind ends the count with none; one whose value is
    // empty is an INI that cannot be read.
    if (!IniHasKey(model, kindKey)) return 0;
    const std::string driver = Ini(model, kindKey);
    if (driver.empty()) return -1;
    names.push_back(driver);
  }
  DWORD needed = 0, count = 0;
  // Connections to other machines' printers are counted along with local queues.
  EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &needed, &count);
  if (needed == 0) return 0;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, buffer.data(), needed, &needed, &count))
    return -1;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  int total = 0;
  for (DWORD i = 0; i < count; ++i) {
    const std::string driver = info[i].pDriverName ? info[i].pDriverName : "";
    for (const std::string& name : names) {
      if (!SameText(name, driver)) continue;
      if (!olderOnly) {
        ++total;
        continue;
      }
      // One matching printer whose driver is not older, or cannot be checked, ends the whole count
      // with -1.
      if (IsInstalledDriverOlder(info[i].pPrinterName ? info[i].pPrinterName : "", kindKey) != 1) return -1;
      ++total;
    }
  }
  return total;
}

int CTargetPrinter::GetPrinterNumber(const char* modelIni, const char* kindKey) {
  return CountPrinters(modelIni, kindKey, false);
}

int CTargetPrinter::GetExistPrinterNumber(const char* modelIni, const char* kindKey) {
  return CountPrinters(modelIni, kindKey, true);
}

// Gives 1 when the installed driver is older than the media's, 0 when it is not and -1 when that
// cannot be told. The media's version is looked up through modelNames_, so these must be loaded
// before.
int CTargetPrinter::IsInstalledDriverOlder(const std::string& printerName, const std::string& kindKey) {
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  std::vector<char> name(printerName.begin(), printerName.end());
  name.push_back('\0');
  if (!OpenPrinterA(name.data(), &printer, &defaults)) return -1;
  DWORD needed = 0;
  GetPrinterDriverA(printer, nullptr, 3, nullptr, 0, &needed);
  // At least one byte, so that the buffer is never empty even when the size query failed.
  std::vector<BYTE> buffer(needed ? needed : 1);
  const bool read = needed && GetPrinterDriverA(printer, nullptr, 3, buffer.data(), needed, &needed);
  ClosePrinter(printer);
  if (!read) return -1;
  const auto* driver = reinterpret_cast<const DRIVER_INFO_3A*>(buffer.data());
  const char* suffix = qvinst::ModelIniSuffix(environmentKind_);
  if (!suffix || !driver->pDriverPath) return -1;
  // The first model whose section has the variant's version names it.
  std::string version;
  for (const std::string& model : modelNames_) {
    version = Ini(model, kindKey + suffix + "VER");
    if (!version.empty()) break;
  }
  const auto items = qvinst::SplitList(version, true);
  // The first item is the version and the last the file that carries it, so fewer than two cannot
  // be compared.
  if (items.size() < 2) return -1;
  std::string folder;
  qvinst::SplitPath(driver->pDriverPath, &folder, nullptr);
  // The file is looked for beside the installed driver, in the folder of its driver path.
  const std::string installed = qvinst::GetFileVersionText(folder + "\\" + items.back(), ExpanderOf());
  // A file without a version is older than the media's, which carries one.
  if (installed.empty()) return 1;
  // Equal versions are not older: 2.1 on the media against 2.0 installed gives 1, against 2.1 it
  // gives 0.
  return qvinst::CompareVersionText(items.front(), installed) > 0 ? 1 : 0;
}

}  // namespace qvlinst
