// Driver packages: an INF with the files it installs, uploaded into the
// machine's driver store and installed from there. A package is the INF's
// folder (its regular files, not its subfolders); the store keeps each in a
// folder of its own named after the INF, the architecture and a hash of the
// package. An upload of a package the store holds as it is (the same files,
// each of the same size and time or the same bytes) finds that copy, however
// often the media are laid out again; a changed package gets a folder of its
// own and replaces the older copies of that INF and architecture, each of
// which goes (with its INF folder copy) once no installed driver uses it. An
// installed driver remembers the store's INF it came from ("InfPath" in its
// key), which keeps the package from being deleted while the driver is there.
//
// The INF is read as the installers read it, through the profile reader:
// the models of [Manufacturer] (decorated for the architecture), the model's
// install section and its data section, and the CopyFiles lists.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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

// Each line of the INF's models sections for the architecture with its
// manufacturer's line, until `visit` answers true; whether one did.
template <class Visit>
bool ForEachModelLine(const InfText& inf, const Environment& env, Visit visit) {
  const std::u16string decoration = env.name == std::u16string_view(u"Windows x64") ? u"NTamd64" : u"NTx86";
  const InfSection* makers = inf.Find(u"Manufacturer");
  if (!makers) return false;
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
        for (const InfLine& line : models->lines)
          if (visit(maker, line)) return true;
  }
  return false;
}

// The install section of the driver's model line for the architecture; empty
// when the INF has no such model.
std::u16string InstallSectionOf(const InfText& inf, std::u16string_view driverName, const Environment& env) {
  std::u16string section;
  ForEachModelLine(inf, env, [&](const InfLine&, const InfLine& model) {
    if (!model.hasKey || !EqualNoCase(model.key, driverName) || model.fields.empty() || model.fields[0].empty())
      return false;
    section = model.fields[0];
    return true;
  });
  return section;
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

// One file of a package as the store keeps it: a compressed file of the
// media ("x.dl_") expanded under the name it had, with the compressed file's
// time, unless the package has that file plain as well.
struct StoreEntry {
  fs::path source;
  std::string name;  // in the store
  bool compressed = false;
  std::uintmax_t size = 0;  // in the store (a compressed file's expanded size)
  fs::file_time_type time;  // the source's, which the store's copy carries
};

// What the store keeps of the package's files. Only the header of each file
// is read (a driver's modules are large); one that cannot be read is taken
// as plain, and its copy says why it cannot be.
std::vector<StoreEntry> PlanPackage(const std::vector<fs::path>& files, const InfText& inf) {
  std::vector<StoreEntry> entries;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> header(14);
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    header.resize(static_cast<size_t>(in.gcount()));
    std::error_code ec;
    StoreEntry entry{file, file.filename().string(), IsSzdd(header), 0, fs::last_write_time(file, ec)};
    if (entry.compressed) {
      // The SZDD header: the name's stored last character, then the
      // expanded length (little-endian).
      entry.name = ExpandedNameIn(inf, entry.name, header[9]);
      for (int i = 13; i >= 10; --i) entry.size = (entry.size << 8) | static_cast<unsigned char>(header[i]);
      const bool plainToo = std::any_of(files.begin(), files.end(), [&](const fs::path& other) {
        return other != file && EqualNoCase(FromUtf8(other.filename().string()), FromUtf8(entry.name));
      });
      if (plainToo) continue;
    } else {
      entry.size = fs::file_size(file, ec);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool IsInf(const fs::path& file) { return EqualNoCase(FromUtf8(file.extension().string()), u".inf"); }

// The expanded bytes of a compressed file of the package.
DWORD Expanded(const fs::path& from, std::vector<char>* expanded) {
  std::vector<char> bytes;
  {
    std::ifstream in(from, std::ios::binary);
    std::error_code ec;
    bytes.resize(static_cast<size_t>(fs::file_size(from, ec)));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (ec || in.gcount() != static_cast<std::streamsize>(bytes.size())) return ERROR_READ_FAULT;
  }
  char missing = 0;
  return ExpandSzdd(bytes, expanded, &missing) ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

// Whether the store's file `stored` is the entry as the store keeps it: of
// the same size, and of the same time (the store's copies carry their
// source's) or the same bytes. The INF, the package's own description, is
// always compared by its bytes.
bool KeptAsItIs(const StoreEntry& entry, const fs::path& stored) {
  std::error_code ec;
  if (!fs::is_regular_file(stored, ec) || fs::file_size(stored, ec) != entry.size || ec) return false;
  if (!IsInf(stored) && fs::last_write_time(stored, ec) == entry.time && !ec) return true;
  if (!entry.compressed) return SameFileBytes(entry.source, stored);
  std::vector<char> expanded;
  if (Expanded(entry.source, &expanded)) return false;
  std::ifstream in(stored, std::ios::binary);
  std::vector<char> bytes(expanded.size());
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return in.gcount() == static_cast<std::streamsize>(bytes.size()) && bytes == expanded;
}

// Whether a store folder holds the package as it is: the same files, each
// kept as it is.
bool HoldsPackage(const fs::path& folder, const std::vector<StoreEntry>& entries) {
  std::error_code ec;
  size_t files = 0;
  for (auto& file : fs::directory_iterator(folder, ec)) {
    if (!file.is_regular_file(ec)) continue;
    ++files;
    const std::u16string name = FromUtf8(file.path().filename().string());
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [&](const StoreEntry& e) { return EqualNoCase(FromUtf8(e.name), name); });
    if (entry == entries.end() || !KeptAsItIs(*entry, file.path())) return false;
  }
  return !ec && files == entries.size();
}

// Copies one file of a package into the store's new folder.
DWORD StoreFile(const StoreEntry& entry, const fs::path& folder) {
  if (entry.compressed) {
    std::vector<char> expanded;
    if (const DWORD error = Expanded(entry.source, &expanded)) return error;
    {
      std::ofstream out(folder / entry.name, std::ios::binary);
      out.write(expanded.data(), static_cast<std::streamsize>(expanded.size()));
      if (!out.good()) return ERROR_WRITE_FAULT;
    }
    // The expanded file carries the compressed one's time, as the media's
    // other readers expand it.
    std::error_code ec;
    fs::last_write_time(folder / entry.name, entry.time, ec);
    return ERROR_SUCCESS;
  }
  std::u16string source = FromUtf8(entry.source.string()), target = FromUtf8((folder / entry.name).string());
  return CopyFileW(source.c_str(), target.c_str(), FALSE) ? ERROR_SUCCESS : GetLastError();
}

// A 64-bit FNV-1a hash of the package for a new store folder's name: the
// INF's text and each file's name, size and last-write time, which spares
// reading a driver's large modules to name it (whether the store holds the
// package already is told by HoldsPackage).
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

// The name the copies of one package share in the store: the folder's name
// up to its hash ("p7410.inf_amd64_"), that is the INF's name and the
// architecture; empty for a folder that is no package's (a copy under way).
std::string CopiesPrefix(const fs::path& folder) {
  const std::string name = folder.filename().string();
  const size_t cut = name.rfind('_');
  if (cut == std::string::npos || name.size() - cut - 1 != 16 ||
      name.find_first_not_of("0123456789abcdef", cut + 1) != std::string::npos)
    return {};
  return name.substr(0, cut + 1);
}

// The store's copies of one package (the folders of that CopiesPrefix), the
// copy taken last first: a folder's time is when the store took it.
std::vector<std::pair<fs::file_time_type, fs::path>> CopiesOf(const std::string& prefix) {
  std::vector<std::pair<fs::file_time_type, fs::path>> copies;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(Host(StoreFolder()), ec))
    if (entry.is_directory(ec) && CopiesPrefix(entry.path()) == prefix) {
      std::error_code et;
      const auto time = fs::last_write_time(entry.path(), et);
      copies.emplace_back(et ? fs::file_time_type::min() : time, entry.path());
    }
  std::sort(copies.rbegin(), copies.rend());
  return copies;
}

// The older copies of the package in `folder` go once no installed driver
// uses them; the copy the store took last stays. Each that goes takes its
// INF folder copy with it, as that copy leads removals to the package.
// A store copy leaves marked: the mark first, then the INF folder's copies
// that name its INFs, its other files, its INFs, and the mark and the folder
// last. A removal cut short (a kill) is finished by the next operation of
// the store (FinishCutStoreRemovals), before anything reads the store: a
// half-removed copy is never taken for a package, nor an INF folder copy
// left naming a copy that went. False when something stayed.
constexpr char kRemovalMark[] = ".qvremoving";

bool RemoveStoreCopy(const fs::path& copy) {
  std::ofstream(copy / kRemovalMark).close();
  const std::u16string stored = StoreFolder() + u"\\" + FromUtf8(copy.filename().string()) + u"\\";
  std::error_code ec;
  std::vector<fs::path> infs, others;
  for (auto& file : fs::directory_iterator(copy, ec)) {
    if (file.path().filename() == kRemovalMark) continue;
    (file.is_regular_file(ec) && IsInf(file.path()) ? infs : others).push_back(file.path());
  }
  if (ec) return false;
  for (const auto& inf : infs) ForgetOemInfsOf(stored + FromUtf8(inf.filename().string()));
  bool removed = true;
  for (const auto& file : others) removed = fs::remove_all(file, ec) != static_cast<std::uintmax_t>(-1) && removed;
  for (const auto& inf : infs) removed = fs::remove(inf, ec) && removed;
  if (!removed) return false;
  fs::remove(copy / kRemovalMark, ec);
  fs::remove(copy, ec);
  return !ec;
}

void RemoveOlderCopies(const fs::path& folder) {
  const std::string prefix = CopiesPrefix(folder);
  if (prefix.empty()) return;
  const auto copies = CopiesOf(prefix);
  for (const auto& [time, copy] : copies) {
    if (time >= copies.front().first || PackageInUse(copy)) continue;
    RemoveStoreCopy(copy);
  }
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
  return ForEachModelLine(inf, env, [&](const InfLine& maker, const InfLine& line) {
    if (!line.hasKey || line.key.empty()) return false;
    for (size_t f = 1; f < line.fields.size(); ++f)
      for (const std::u16string& id : ids)
        if (!id.empty() && EqualNoCase(std::u16string(TrimBlanks(line.fields[f])), id)) {
          *model = line.key;
          *manufacturer = maker.hasKey ? maker.key : maker.fields[0];
          return true;
        }
    return false;
  });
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

bool qvplat::spool::SameFileBytes(const fs::path& a, const fs::path& b) {
  std::ifstream ia(a, std::ios::binary), ib(b, std::ios::binary);
  if (!ia || !ib) return false;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    ia.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    ib.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (ia.gcount() != ib.gcount() || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(ia.gcount())) != 0)
      return false;
    if (!ia || !ib) return !ia && !ib;
  }
}

void qvplat::spool::FinishCutStoreRemovals() {
  using namespace qvspool_packages;
  std::error_code ec;
  std::vector<fs::path> cut;
  for (auto& entry : fs::directory_iterator(Host(StoreFolder()), ec)) {
    std::error_code em;
    if (entry.is_directory(em) && fs::exists(entry.path() / kRemovalMark, em)) cut.push_back(entry.path());
  }
  for (const auto& copy : cut) RemoveStoreCopy(copy);
}

void qvplat::spool::RemoveUnusedOlderCopies(const std::u16string& storeInf) {
  using namespace qvspool_packages;
  FinishCutStoreRemovals();
  const fs::path package = StorePackageOf(storeInf);
  if (!package.empty()) RemoveOlderCopies(package);
}

HRESULT qvplat::spool::UploadToStore(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment, DWORD dwFlags,
                                     LPWSTR pszDestInfPath, PULONG pcchDestInfPath) {
  using namespace qvspool_packages;
  FinishCutStoreRemovals();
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
  const InfText infText = ReadInf(pszInfPath);
  const std::vector<StoreEntry> entries = PlanPackage(files, infText);
  const std::string prefix = ToUtf8(ToLower(infName) + u"_" + ArchOf(*env) + u"_");
  // A copy the store holds as it is serves again, whatever times the media
  // laid out anew give their files; the copy taken last is looked at first.
  fs::path held;
  for (const auto& copy : CopiesOf(prefix))
    if (HoldsPackage(copy.second, entries)) {
      held = copy.second;
      break;
    }
  const std::u16string folderName =
      held.empty() ? FromUtf8(prefix) + PackageHash(files) : FromUtf8(held.filename().string());
  const std::u16string dest = StoreFolder() + u"\\" + folderName + u"\\" + infName;
  if (*pcchDestInfPath < dest.size() + 1 || !pszDestInfPath) {
    *pcchDestInfPath = static_cast<ULONG>(dest.size() + 1);
    return Hr(ERROR_INSUFFICIENT_BUFFER);
  }

  fs::path target = Host(StoreFolder() + u"\\" + folderName, true);
  if (target.empty()) return Hr(ERROR_ACCESS_DENIED);
  if (held.empty() || (dwFlags & UPDP_UPLOAD_ALWAYS)) {
    // Copied beside the store's folder and moved in whole: a process killed
    // meanwhile leaves the old package or the new one, never a part.
    fs::path temp = target;
    temp += ".qvnew";
    fs::remove_all(temp, ec);
    fs::create_directories(temp, ec);
    if (ec) return Hr(ERROR_ACCESS_DENIED);
    for (const StoreEntry& entry : entries)
      if (const DWORD error = StoreFile(entry, temp)) {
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
  // Taken now, found again or new: the copy taken last, which replaces the
  // older ones.
  fs::last_write_time(target, fs::file_time_type::clock::now(), ec);
  RemoveOlderCopies(target);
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
  qvplat::spool::FinishCutStoreRemovals();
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
  // The package the driver came from before, which it may leave now.
  const std::u16string before = [&] {
    Key installed = Key::Open(HKEY_LOCAL_MACHINE, DriverKeyPath(*env, name));
    return installed ? installed.StringOr(u"InfPath") : std::u16string();
  }();
  if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), copy)) return Hr(GetLastError());
  if (DWORD error = CopyColorFiles(package, model)) return Hr(error);
  Key key = Key::Open(HKEY_LOCAL_MACHINE, DriverKeyPath(*env, name), KEY_ALL_ACCESS);
  if (!key || key.SetString(u"InfPath", infPath) != ERROR_SUCCESS) return Hr(ERROR_CANTWRITE);
  RemoveOlderCopies(package);
  if (!before.empty() && !EqualNoCase(before, infPath)) qvplat::spool::RemoveUnusedOlderCopies(before);
  return S_OK;
}

HRESULT WINAPI DeletePrinterDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment) {
  using namespace qvspool_packages;
  qvplat::spool::FinishCutStoreRemovals();
  if (!IsLocalServerName(pszServer)) return Hr(ERROR_INVALID_NAME);
  if (!pszInfPath || !*pszInfPath) return E_INVALIDARG;
  if (!PackageEnvironment(pszEnvironment)) return Hr(ERROR_INVALID_ENVIRONMENT);
  // Only a package folder of the store goes, never the folder of an INF
  // elsewhere.
  fs::path package = StorePackageOf(pszInfPath);
  if (package.empty()) return Hr(ERROR_FILE_NOT_FOUND);
  if (PackageInUse(package)) return Hr(ERROR_PRINTER_DRIVER_PACKAGE_IN_USE);
  // The INF folder's copy goes with the package, as Windows removes both.
  return RemoveStoreCopy(package) ? S_OK : Hr(ERROR_ACCESS_DENIED);
}

}  // extern "C"
