// Driver packages: an INF with the files it installs, uploaded into the
// machine's driver store and installed from there. A package is the INF's
// folder (its regular files, not its subfolders); the store keeps each in a
// folder of its own named after the INF, the architecture and a hash of the
// package's content, so an upload of the same package finds its copy and a
// changed package gets a new one. An installed driver remembers the store's
// INF it came from ("InfPath" in its key), which keeps the package from
// being deleted while the driver is there.
//
// The INF is read as the installers read it, through the profile reader:
// the models of [Manufacturer] (decorated for the architecture), the model's
// install section and its data section, and the CopyFiles lists.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "internal/driver_store.h"
#include "internal/inf_text.h"
#include "internal/spool.h"
#include "qvplat/compressed.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/files.h"
#include "win/icm.h"
#include "win/ini.h"
#include "win/winspool.h"

namespace fs = std::filesystem;

namespace qvspool_packages {

using namespace qvplat;
using namespace qvplat::spool;

HRESULT Hr(DWORD error) { return HRESULT_FROM_WIN32(error); }

// Driver packages are of the NT environments only: null for Windows 9x's.
const Environment* PackageEnvironment(const char16_t* name) {
  const Environment* env = FindEnvironment(name);
  return env && env->version == std::u16string_view(u"3") ? env : nullptr;
}

std::u16string StoreFolder() { return SystemDir() + u"\\DriverStore\\FileRepository"; }

// The architecture's name in store folders and the INF decorations.
const char16_t* ArchOf(const Environment& env) {
  return EqualNoCase(env.name, u"Windows x64") ? u"amd64" : u"x86";
}

fs::path Host(std::u16string_view winPath, bool forWriting = false) {
  bool ok = false;
  std::string host = forWriting ? ToHostPathForWriting(winPath, &ok) : ToHostPath(winPath, &ok);
  return ok ? fs::path(host) : fs::path();
}

std::u16string_view TrimBlanks(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
  return s;
}

// The INF as SetupAPI's calls read it (internal/inf_text.h); one that
// cannot be read has no models.
InfText ReadInf(const std::u16string& path) {
  InfText inf;
  DWORD error = 0;
  UINT line = 0;
  if (!inf.Load(path, &error, &line)) return InfText();
  return inf;
}

std::u16string ValueOf(const InfText& inf, std::u16string_view section, std::u16string_view key) {
  return inf.Value(section, key).value_or(std::u16string());
}

// The fields of the first line keyed `key` in `section`.
std::vector<std::u16string> FieldsOf(const InfText& inf, std::u16string_view section, std::u16string_view key) {
  if (const InfSection* s = inf.Find(section))
    for (const InfLine& line : s->lines)
      if (line.hasKey && EqualNoCase(line.key, key)) return line.fields;
  return {};
}

bool HasLines(const InfText& inf, std::u16string_view section) {
  const InfSection* s = inf.Find(section);
  return s && !s->lines.empty();
}

// What one model of the INF installs.
struct Model {
  std::u16string installSection, driverFile, dataFile, configFile, helpFile, datatype;
  std::u16string monitorName, monitorFile;
  std::vector<std::u16string> files;  // every file CopyFiles names for the driver folder, once
  std::vector<std::u16string> colorFiles;  // those of sections bound for the colour folder (23, 66003)
};

bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && EqualNoCase(s.substr(0, prefix.size()), prefix);
}

// The install section of the driver's model line for the architecture; empty
// when the INF has no such model.
std::u16string InstallSectionOf(const InfText& inf, std::u16string_view driverName, const Environment& env) {
  const std::u16string decoration = env.name == std::u16string_view(u"Windows x64") ? u"NTamd64" : u"NTx86";
  const InfSection* makers = inf.Find(u"Manufacturer");
  if (!makers) return {};
  for (const InfLine& maker : makers->lines) {
    const std::vector<std::u16string>& items = maker.fields;
    if (items.empty() || items[0].empty()) continue;
    std::vector<std::u16string> sections;
    for (size_t i = 1; i < items.size(); ++i)
      if (StartsWithNoCase(items[i], decoration)) sections.push_back(items[0] + u"." + items[i]);
    // An undecorated models section serves 32-bit systems only.
    if (decoration == u"NTx86") sections.push_back(items[0]);
    for (auto& section : sections)
      if (const InfSection* models = inf.Find(section))
        for (const InfLine& model : models->lines)
          if (model.hasKey && EqualNoCase(model.key, driverName) && !model.fields.empty() && !model.fields[0].empty())
            return model.fields[0];
  }
  return {};
}

// A file of the package is named by its name alone: "..\..\x.dll" or
// "C:\x.dll" in an INF would install a file from outside the package.
bool IsPlainFileName(std::u16string_view name) {
  return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"\\/:") == std::u16string_view::npos;
}

// The model's install section and files; ERROR_UNKNOWN_PRINTER_DRIVER when
// the INF has no such model, ERROR_BAD_PATHNAME when a file it names is no
// plain file name.
DWORD ReadModel(const InfText& inf, std::u16string_view driverName, const Environment& env, Model* m) {
  std::u16string section = InstallSectionOf(inf, driverName, env);
  if (section.empty()) return ERROR_UNKNOWN_PRINTER_DRIVER;
  for (const char16_t* deco : {u".NTamd64", u".NTx86", u".NT"}) {
    if (deco == std::u16string_view(u".NTamd64") && env.name != std::u16string_view(u"Windows x64")) continue;
    if (deco == std::u16string_view(u".NTx86") && env.name == std::u16string_view(u"Windows x64")) continue;
    if (HasLines(inf, section + deco)) {
      section += deco;
      break;
    }
  }
  m->installSection = section;
  auto pick = [&](const std::u16string& from, std::u16string_view key) { return ValueOf(inf, from, key); };
  m->dataFile = pick(section, u"DataFile");
  if (m->dataFile.empty()) m->dataFile = section;
  const std::u16string dataSection = pick(section, u"DataSection");
  auto fromData = [&](std::u16string_view key) {
    std::u16string v = dataSection.empty() ? std::u16string() : pick(dataSection, key);
    return v.empty() ? pick(section, key) : v;
  };
  m->driverFile = fromData(u"DriverFile");
  if (m->driverFile.empty()) m->driverFile = section;
  m->configFile = fromData(u"ConfigFile");
  if (m->configFile.empty()) m->configFile = m->driverFile;
  m->helpFile = fromData(u"HelpFile");
  m->datatype = fromData(u"DefaultDataType");
  // "name,file" installs the monitor from the package; a name alone is a
  // monitor the system has.
  auto monitor = FieldsOf(inf, section, u"LanguageMonitor");
  if (!monitor.empty()) m->monitorName = monitor[0];
  if (monitor.size() >= 2) m->monitorFile = monitor[1];
  auto add = [&](std::vector<std::u16string>* list, std::u16string file) {
    file = std::u16string(TrimBlanks(file));
    if (file.empty()) return;
    for (auto& f : *list)
      if (EqualNoCase(f, file)) return;
    list->push_back(file);
  };
  for (auto& item : FieldsOf(inf, section, u"CopyFiles")) {
    if (item.empty() || EqualNoCase(item, u"MONITOR")) continue;
    if (item[0] == u'@') {
      add(&m->files, item.substr(1));
      continue;
    }
    // A file section: each line names a file (its first field is the
    // name it is installed as); [DestinationDirs] sends a section to the
    // colour folder (23 or 66003) or, as any other, to the driver's.
    const std::u16string destination = ValueOf(inf, u"DestinationDirs", item);
    auto* list = destination == u"66003" || destination == u"23" ? &m->colorFiles : &m->files;
    if (const InfSection* files = inf.Find(item))
      for (const InfLine& line : files->lines)
        add(list, line.hasKey ? line.key : line.fields.empty() ? std::u16string() : line.fields[0]);
  }
  for (const std::u16string* named : {&m->dataFile, &m->driverFile, &m->configFile})
    if (!IsPlainFileName(*named)) return ERROR_BAD_PATHNAME;
  for (const std::u16string* named : {&m->helpFile, &m->monitorFile})
    if (!named->empty() && !IsPlainFileName(*named)) return ERROR_BAD_PATHNAME;
  for (const auto* list : {&m->files, &m->colorFiles})
    for (const auto& file : *list)
      if (!IsPlainFileName(file)) return ERROR_BAD_PATHNAME;
  return ERROR_SUCCESS;
}

// [Version]'s DriverVer ("mm/dd/yyyy,w.x.y.z") as numbers that order as
// the dates and versions do; zeros where it has none.
struct DriverVersion {
  std::array<unsigned long, 7> parts{};  // year, month, day, then the version's four
  bool operator<(const DriverVersion& o) const { return parts < o.parts; }
};

DriverVersion DriverVersionOf(const InfText& inf) {
  DriverVersion v;
  const auto fields = FieldsOf(inf, u"Version", u"DriverVer");
  auto numbers = [](std::u16string_view text, char16_t sep) {
    std::vector<unsigned long> out;
    for (size_t start = 0; start <= text.size();) {
      size_t end = text.find(sep, start);
      if (end == std::u16string_view::npos) end = text.size();
      unsigned long n = 0;
      for (char16_t c : text.substr(start, end - start))
        if (c >= u'0' && c <= u'9') n = n * 10 + (c - u'0');
      out.push_back(n);
      start = end + 1;
    }
    return out;
  };
  if (!fields.empty()) {
    auto date = numbers(fields[0], u'/');
    if (date.size() == 3) v.parts = {date[2], date[0], date[1]};
  }
  if (fields.size() >= 2) {
    auto version = numbers(fields[1], u'.');
    for (size_t i = 0; i < 4 && i < version.size(); ++i) v.parts[3 + i] = version[i];
  }
  return v;
}

// The name a compressed file of the package had: from its header when the
// compressor stored the last character, else the name the INF gives a file
// of that compressed name ("x.dl_" for "x.dll").
std::string ExpandedNameIn(const InfText& inf, const std::string& compressed, char missing) {
  if (missing) return ExpandedName(compressed, missing);
  const std::u16string wanted = FromUtf8(compressed);
  for (const InfSection& section : inf.Sections())
    for (const InfLine& line : section.lines) {
      std::vector<std::u16string> names = line.fields;
      if (line.hasKey) names.push_back(line.key);
      for (const std::u16string& name : names)
        if (name.size() == wanted.size() && !EqualNoCase(name, wanted) && EqualNoCase(CompressedFileName(name), wanted))
          return ToUtf8(name);
    }
  return compressed;
}

// Copies one file of a package into the store's new folder: a compressed
// file (SZDD, "x.dl_") goes in expanded under the name it had, unless the
// package has that file plain as well.
DWORD StoreFile(const fs::path& from, const fs::path& folder, const std::vector<fs::path>& package,
                const InfText& inf) {
  // The header says whether it is compressed; only then is the file read
  // whole (a driver's modules are large).
  std::ifstream in(from, std::ios::binary);
  std::vector<char> bytes(14);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (IsSzdd(bytes)) {
    std::error_code ec;
    bytes.resize(static_cast<size_t>(fs::file_size(from, ec)));
    in.clear();
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (ec || in.gcount() != static_cast<std::streamsize>(bytes.size())) return ERROR_READ_FAULT;
    std::vector<char> expanded;
    char missing = 0;
    if (!ExpandSzdd(bytes, &expanded, &missing)) return ERROR_INVALID_DATA;
    const std::string name = ExpandedNameIn(inf, from.filename().string(), missing);
    for (const fs::path& other : package)
      if (other != from && EqualNoCase(FromUtf8(other.filename().string()), FromUtf8(name))) return ERROR_SUCCESS;
    {
      std::ofstream out(folder / name, std::ios::binary);
      out.write(expanded.data(), static_cast<std::streamsize>(expanded.size()));
      if (!out.good()) return ERROR_WRITE_FAULT;
    }
    // The expanded file carries the compressed one's time, as the media's
    // other readers expand it.
    fs::last_write_time(folder / name, fs::last_write_time(from, ec), ec);
    return ERROR_SUCCESS;
  }
  std::u16string source = FromUtf8(from.string()), target = FromUtf8((folder / from.filename()).string());
  return CopyFileW(source.c_str(), target.c_str(), FALSE) ? ERROR_SUCCESS : GetLastError();
}

// A 64-bit FNV-1a hash of the package for the store folder's name: the INF's
// text and each file's name, size and last-write time (a file changed in
// its content gets a new time: the package a new folder), which spares
// reading a driver's large modules at every upload.
std::u16string PackageHash(const std::vector<fs::path>& files) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](const char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      h ^= static_cast<unsigned char>(data[i]);
      h *= 1099511628211ull;
    }
  };
  for (auto& f : files) {
    std::string name = ToUtf8(ToLower(FromUtf8(f.filename().string())));
    mix(name.data(), name.size() + 1);
    std::error_code ec;
    if (EqualNoCase(FromUtf8(f.extension().string()), u".inf")) {
      std::ifstream in(f, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      mix(bytes.data(), bytes.size());
      continue;
    }
    const uint64_t size = fs::file_size(f, ec);
    const int64_t time = fs::last_write_time(f, ec).time_since_epoch().count();
    mix(reinterpret_cast<const char*>(&size), sizeof size);
    mix(reinterpret_cast<const char*>(&time), sizeof time);
  }
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string out;
  for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(h >> shift) & 0xF];
  return out;
}

// The store folder holding the INF of that Windows path; empty when the
// path is no INF in a package folder of the store.
fs::path StorePackageOf(std::u16string_view infPath) {
  fs::path inf = Host(infPath);
  std::error_code ec;
  if (inf.empty() || !fs::is_regular_file(inf, ec)) return {};
  fs::path folder = fs::canonical(inf, ec).parent_path();
  fs::path store = fs::canonical(Host(StoreFolder()), ec);
  if (ec || store.empty() || folder.parent_path() != store) return {};
  return folder;
}

// Every driver installed from the package in that store folder.
bool PackageInUse(const fs::path& package) {
  for (auto& env : Environments()) {
    Key drivers = Key::Open(HKEY_LOCAL_MACHINE, DriversKeyPath(env));
    for (auto& name : drivers.SubkeyNames()) {
      Key driver = Key::Open(drivers.get(), name);
      std::u16string inf = driver ? driver.StringOr(u"InfPath") : std::u16string();
      if (inf.empty()) continue;
      std::error_code ec;
      fs::path host = Host(inf);
      if (!host.empty() && fs::equivalent(fs::path(host).parent_path(), package, ec)) return true;
    }
  }
  return false;
}

// The store's packages, each by its INF's Windows path.
std::vector<std::u16string> StoreInfs() {
  std::vector<std::u16string> infs;
  std::error_code ec;
  for (auto& folder : fs::directory_iterator(Host(StoreFolder()), ec)) {
    if (!folder.is_directory(ec)) continue;
    for (auto& file : fs::directory_iterator(folder.path(), ec))
      if (file.is_regular_file(ec) && EqualNoCase(FromUtf8(file.path().extension().string()), u".inf"))
        infs.push_back(StoreFolder() + u"\\" + FromUtf8(folder.path().filename().string()) + u"\\" +
                       FromUtf8(file.path().filename().string()));
  }
  std::sort(infs.begin(), infs.end());
  return infs;
}

// Copies the language monitor's file to the system folder and registers
// the monitor, unless it is there already.
DWORD InstallMonitor(const fs::path& package, const Model& m) {
  if (m.monitorName.empty()) return ERROR_SUCCESS;
  Key existing = Key::Open(HKEY_LOCAL_MACHINE, Join(kMonitorsKey, m.monitorName));
  if (existing && existing.String(u"Driver")) return ERROR_SUCCESS;
  // A monitor named without its file is the system's own: the driver
  // install says whether it is there.
  if (m.monitorFile.empty()) return ERROR_SUCCESS;
  std::u16string file = FileNameOf(m.monitorFile);
  if (file.empty()) return ERROR_INVALID_PARAMETER;
  std::u16string source = FromUtf8((package / ToUtf8(file)).string());
  std::u16string target = SystemDir() + u"\\" + file;
  if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) return GetLastError();
  std::u16string name = m.monitorName;
  MONITOR_INFO_2W info{name.data(), nullptr, file.data()};
  if (!AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&info)) &&
      GetLastError() != ERROR_PRINT_MONITOR_ALREADY_INSTALLED)
    return GetLastError();
  return ERROR_SUCCESS;
}

// Whether the store took the package of `a` after that of `b`.
bool StoredLater(const std::u16string& a, const std::u16string& b) {
  std::error_code ea, eb;
  const auto ta = fs::last_write_time(StorePackageOf(a), ea), tb = fs::last_write_time(StorePackageOf(b), eb);
  return !ea && !eb && ta > tb;
}

// The package's colour profiles into the colour folder, a newer one over an
// older one.
DWORD CopyColorFiles(const fs::path& package, const Model& m) {
  if (m.colorFiles.empty()) return ERROR_SUCCESS;
  DWORD size = 0;
  GetColorDirectoryW(nullptr, nullptr, &size);
  std::u16string folder(size / 2 + 1, u'\0');
  size = static_cast<DWORD>(folder.size() * 2);
  if (!GetColorDirectoryW(nullptr, folder.data(), &size)) return GetLastError();
  folder.resize(std::char_traits<char16_t>::length(folder.c_str()));
  CreateDirectoryW(folder.c_str(), nullptr);
  for (const std::u16string& file : m.colorFiles) {
    const fs::path source = package / ToUtf8(file);
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return ERROR_FILE_NOT_FOUND;
    const std::u16string target = folder + u"\\" + file;
    const fs::path host = Host(target);
    if (!host.empty() && fs::is_regular_file(host, ec) && fs::last_write_time(host, ec) >= fs::last_write_time(source, ec))
      continue;
    if (!CopyFileW(FromUtf8(source.string()).c_str(), target.c_str(), FALSE)) return GetLastError();
  }
  return ERROR_SUCCESS;
}

// The model of the INF's models sections for `env` whose line lists one of
// the hardware IDs (its fields after the install section), with its
// manufacturer's name; false when it has none.
bool ModelForIds(const InfText& inf, const Environment& env, const std::vector<std::u16string>& ids,
                 std::u16string* model, std::u16string* manufacturer) {
  const std::u16string decoration = env.name == std::u16string_view(u"Windows x64") ? u"NTamd64" : u"NTx86";
  const InfSection* makers = inf.Find(u"Manufacturer");
  if (!makers) return false;
  for (const InfLine& maker : makers->lines) {
    const std::vector<std::u16string>& items = maker.fields;
    if (items.empty() || items[0].empty()) continue;
    std::vector<std::u16string> sections;
    for (size_t i = 1; i < items.size(); ++i)
      if (StartsWithNoCase(items[i], decoration)) sections.push_back(items[0] + u"." + items[i]);
    if (decoration == u"NTx86") sections.push_back(items[0]);
    for (auto& section : sections)
      if (const InfSection* models = inf.Find(section))
        for (const InfLine& line : models->lines) {
          if (!line.hasKey || line.key.empty()) continue;
          for (size_t f = 1; f < line.fields.size(); ++f)
            for (const std::u16string& id : ids)
              if (!id.empty() && EqualNoCase(std::u16string(TrimBlanks(line.fields[f])), id)) {
                *model = line.key;
                *manufacturer = maker.hasKey ? maker.key : items[0];
                return true;
              }
        }
  }
  return false;
}

}  // namespace qvspool_packages

bool qvplat::spool::FindStoreModel(const std::vector<std::u16string>& hardwareIds, StoreModel* found) {
  using namespace qvspool_packages;
  bool any = false;
  DriverVersion newest{};
  for (const std::u16string& candidate : StoreInfs()) {
    const InfText inf = ReadInf(candidate);
    std::u16string model, manufacturer;
    if (!ModelForIds(inf, *NativeEnvironment(), hardwareIds, &model, &manufacturer)) continue;
    const DriverVersion version = DriverVersionOf(inf);
    if (any && (version < newest || (!(newest < version) && !StoredLater(candidate, found->inf)))) continue;
    *found = {candidate, model, manufacturer};
    newest = version;
    any = true;
  }
  return any;
}

HRESULT qvplat::spool::UploadToStore(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment, DWORD dwFlags,
                                     LPWSTR pszDestInfPath, PULONG pcchDestInfPath) {
  using namespace qvspool_packages;
  if (!IsLocalServerName(pszServer)) return Hr(ERROR_INVALID_NAME);
  if (!pszInfPath || !*pszInfPath || !pcchDestInfPath) return E_INVALIDARG;
  if (dwFlags & ~DWORD(UPDP_SILENT_UPLOAD | UPDP_UPLOAD_ALWAYS | UPDP_CHECK_DRIVERSTORE)) return E_INVALIDARG;
  const Environment* env = PackageEnvironment(pszEnvironment);
  if (!env) return Hr(ERROR_INVALID_ENVIRONMENT);
  fs::path inf = Host(pszInfPath);
  std::error_code ec;
  if (inf.empty() || !fs::is_regular_file(inf, ec)) return Hr(ERROR_FILE_NOT_FOUND);

  std::vector<fs::path> files;
  for (auto& entry : fs::directory_iterator(inf.parent_path(), ec))
    if (entry.is_regular_file(ec)) files.push_back(entry.path());
  if (ec) return Hr(ERROR_ACCESS_DENIED);
  std::sort(files.begin(), files.end());
  const std::u16string infName = FromUtf8(inf.filename().string());
  const std::u16string folderName = ToLower(infName) + u"_" + ArchOf(*env) + u"_" + PackageHash(files);
  const std::u16string dest = StoreFolder() + u"\\" + folderName + u"\\" + infName;
  if (*pcchDestInfPath < dest.size() + 1 || !pszDestInfPath) {
    *pcchDestInfPath = static_cast<ULONG>(dest.size() + 1);
    return Hr(ERROR_INSUFFICIENT_BUFFER);
  }

  fs::path target = Host(StoreFolder() + u"\\" + folderName, true);
  if (target.empty()) return Hr(ERROR_ACCESS_DENIED);
  if (!fs::is_directory(target, ec) || (dwFlags & UPDP_UPLOAD_ALWAYS)) {
    // Copied beside the store's folder and moved in whole: a process killed
    // meanwhile leaves the old package or the new one, never a part.
    fs::path temp = target;
    temp += ".qvnew";
    fs::remove_all(temp, ec);
    fs::create_directories(temp, ec);
    if (ec) return Hr(ERROR_ACCESS_DENIED);
    const InfText infText = ReadInf(pszInfPath);
    for (auto& f : files)
      if (const DWORD error = StoreFile(f, temp, files, infText)) {
        fs::remove_all(temp, ec);
        return Hr(error);
      }
    fs::remove_all(target, ec);
    fs::rename(temp, target, ec);
    if (ec) {
      fs::remove_all(temp, ec);
      return Hr(ERROR_ACCESS_DENIED);
    }
  }
  std::copy(dest.begin(), dest.end(), pszDestInfPath);
  pszDestInfPath[dest.size()] = 0;
  *pcchDestInfPath = static_cast<ULONG>(dest.size() + 1);
  return S_OK;
}

extern "C" {

// Every package the store takes leaves its copy in the INF folder, as the
// removals (pnputil -d, SetupUninstallOEMInf) find packages by those copies.
HRESULT WINAPI UploadPrinterDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment,
                                           DWORD dwFlags, HWND, LPWSTR pszDestInfPath, PULONG pcchDestInfPath) {
  const HRESULT hr =
      qvplat::spool::UploadToStore(pszServer, pszInfPath, pszEnvironment, dwFlags, pszDestInfPath, pcchDestInfPath);
  if (hr != S_OK) return hr;
  if (const DWORD error = qvplat::spool::LeaveOemInfFor(pszInfPath, pszDestInfPath)) return HRESULT_FROM_WIN32(error);
  return S_OK;
}

HRESULT WINAPI InstallPrinterDriverFromPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszDriverName,
                                                LPCWSTR pszEnvironment, DWORD dwFlags) {
  using namespace qvspool_packages;
  if (!IsLocalServerName(pszServer)) return Hr(ERROR_INVALID_NAME);
  if (!pszDriverName || !*pszDriverName) return E_INVALIDARG;
  if (dwFlags & ~DWORD(IPDFP_COPY_ALL_FILES)) return E_INVALIDARG;
  const Environment* env = PackageEnvironment(pszEnvironment);
  if (!env) return Hr(ERROR_INVALID_ENVIRONMENT);

  // Without an INF, the store's first package that has the driver.
  std::vector<std::u16string> candidates;
  if (pszInfPath && *pszInfPath) {
    if (StorePackageOf(pszInfPath).empty()) return Hr(ERROR_FILE_NOT_FOUND);  // installs come from the store only
    candidates.emplace_back(pszInfPath);
  } else {
    candidates = StoreInfs();
  }
  // Of several packages with the driver, the one of the newest DriverVer.
  std::u16string infPath;
  Model model;
  DWORD read = ERROR_UNKNOWN_PRINTER_DRIVER;
  DriverVersion newest{};
  for (auto& candidate : candidates) {
    const InfText inf = ReadInf(candidate);
    Model found;
    const DWORD error = ReadModel(inf, pszDriverName, *env, &found);
    if (error == ERROR_UNKNOWN_PRINTER_DRIVER) continue;
    const DriverVersion version = DriverVersionOf(inf);
    // Of equal versions, the package the store took last (a rebuilt
    // driver's files under the same INF).
    if (!infPath.empty() && (version < newest || (!(newest < version) && !StoredLater(candidate, infPath)))) continue;
    read = error;
    infPath = candidate;
    model = std::move(found);
    newest = version;
  }
  if (read != ERROR_SUCCESS) return Hr(read);
  const fs::path package = StorePackageOf(infPath);
  if (DWORD error = InstallMonitor(package, model)) return Hr(error);

  const std::u16string folder = infPath.substr(0, infPath.rfind(u'\\') + 1);
  // A driver file the package lacks is named bare: the one the version
  // folder has, or none yet (as AddPrinterDriverEx takes a driver whose
  // files are placed later).
  auto full = [&](const std::u16string& file) {
    if (file.empty()) return file;
    std::error_code ec;
    return fs::is_regular_file(package / ToUtf8(file), ec) ? folder + file : file;
  };
  std::u16string name = pszDriverName, envName = env->name, driver = full(model.driverFile),
                 data = full(model.dataFile), config = full(model.configFile), help = full(model.helpFile),
                 monitor = model.monitorName, datatype = model.datatype, dependents;
  for (auto& file : model.files) {
    bool main = false;
    for (const std::u16string* f : {&model.driverFile, &model.configFile, &model.helpFile, &model.monitorFile})
      main = main || EqualNoCase(*f, file);
    if (!main) dependents += full(file) + u'\0';
  }
  dependents += u'\0';
  DRIVER_INFO_3W info{};
  info.cVersion = 3;
  info.pName = name.data();
  info.pEnvironment = envName.data();
  info.pDriverPath = driver.data();
  info.pDataFile = data.data();
  info.pConfigFile = config.data();
  info.pHelpFile = help.empty() ? nullptr : help.data();
  info.pDependentFiles = dependents.data();
  info.pMonitorName = monitor.empty() ? nullptr : monitor.data();
  info.pDefaultDataType = datatype.empty() ? nullptr : datatype.data();
  const DWORD copy = (dwFlags & IPDFP_COPY_ALL_FILES) ? APD_COPY_ALL_FILES : APD_COPY_NEW_FILES;
  if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), copy)) return Hr(GetLastError());
  if (DWORD error = CopyColorFiles(package, model)) return Hr(error);
  Key key = Key::Open(HKEY_LOCAL_MACHINE, DriverKeyPath(*env, name), KEY_ALL_ACCESS);
  if (!key || key.SetString(u"InfPath", infPath) != ERROR_SUCCESS) return Hr(ERROR_CANTWRITE);
  return S_OK;
}

HRESULT WINAPI DeletePrinterDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment) {
  using namespace qvspool_packages;
  if (!IsLocalServerName(pszServer)) return Hr(ERROR_INVALID_NAME);
  if (!pszInfPath || !*pszInfPath) return E_INVALIDARG;
  if (!PackageEnvironment(pszEnvironment)) return Hr(ERROR_INVALID_ENVIRONMENT);
  // Only a package folder of the store goes, never the folder of an INF
  // elsewhere.
  fs::path package = StorePackageOf(pszInfPath);
  if (package.empty()) return Hr(ERROR_FILE_NOT_FOUND);
  if (PackageInUse(package)) return Hr(ERROR_PRINTER_DRIVER_PACKAGE_IN_USE);
  std::error_code ec;
  fs::remove_all(package, ec);
  return ec ? Hr(ERROR_ACCESS_DENIED) : S_OK;
}

}  // extern "C"
