#include "qvdrvinst/Media.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "qvdrvinst/DriverInstall.h"
#include "qvplat/text.h"
#include "windows.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace qvdrvinst {
namespace {

// The shipped INF's own sections whose lists the media's INF rewrites.
constexpr const char* kInstallSection = "P7410.Install";
constexpr const char* kFilesSection = "P7410.Files";
constexpr const char* kColorSection = "P7410.Color";
constexpr const char* kSourceFilesSection = "SourceDisksFiles";

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file.string() + ": cannot be read");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& file, const void* data, size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error(file.string() + ": cannot be written");
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A text's lines without their ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// The section a header line opens ("[name]"), else empty.
std::string HeaderOf(const std::string& line) {
  const std::string t = Trimmed(line);
  if (t.size() < 2 || t.front() != '[') return {};
  const size_t close = t.find(']');
  return close == std::string::npos ? std::string() : t.substr(1, close - 1);
}

bool IsEntry(const std::string& line) {
  const std::string t = Trimmed(line);
  return !t.empty() && t.front() != ';';
}

// The range [begin, end) of a section's lines after its header; begin is
// lines.size() when the section is missing.
std::pair<size_t, size_t> SectionRange(const std::vector<std::string>& lines, const std::string& section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (Lower(HeaderOf(lines[i])) != Lower(section)) continue;
    size_t end = i + 1;
    while (end < lines.size() && HeaderOf(lines[end]).empty()) ++end;
    return {i + 1, end};
  }
  return {lines.size(), lines.size()};
}

// Replaces a section's entries (its comments and blank lines stay) with new
// ones, at the place of its first entry.
void ReplaceEntries(std::vector<std::string>* lines, const std::string& section, const std::vector<std::string>& entries) {
  auto [begin, end] = SectionRange(*lines, section);
  if (begin == lines->size()) {
    lines->push_back("");
    lines->push_back("[" + section + "]");
    lines->insert(lines->end(), entries.begin(), entries.end());
    return;
  }
  size_t at = end;
  for (size_t i = begin; i < end; ++i)
    if (IsEntry((*lines)[i])) {
      at = i;
      break;
    }
  // The entries' place: before the blank lines and comments that end the
  // section (they belong to the next one).
  if (at == end)
    while (at > begin && !IsEntry((*lines)[at - 1])) --at;
  std::vector<std::string> kept(lines->begin() + static_cast<ptrdiff_t>(begin), lines->begin() + static_cast<ptrdiff_t>(at));
  kept.insert(kept.end(), entries.begin(), entries.end());
  for (size_t i = at; i < end; ++i)
    if (!IsEntry((*lines)[i])) kept.push_back((*lines)[i]);
  lines->erase(lines->begin() + static_cast<ptrdiff_t>(begin), lines->begin() + static_cast<ptrdiff_t>(end));
  lines->insert(lines->begin() + static_cast<ptrdiff_t>(begin), kept.begin(), kept.end());
}

void SetValue(std::vector<std::string>* lines, const std::string& section, const std::string& key,
              const std::string& value, bool remove) {
  auto [begin, end] = SectionRange(*lines, section);
  if (begin == lines->size()) {
    if (remove) return;
    lines->push_back("");
    lines->push_back("[" + section + "]");
    lines->push_back(key + "=" + value);
    return;
  }
  for (size_t i = begin; i < end; ++i) {
    const std::string& line = (*lines)[i];
    const size_t eq = line.find('=');
    if (!IsEntry(line) || eq == std::string::npos || Lower(Trimmed(line.substr(0, eq))) != Lower(key)) continue;
    if (remove) lines->erase(lines->begin() + static_cast<ptrdiff_t>(i));
    else (*lines)[i] = key + "=" + value;
    return;
  }
  if (remove) return;
  size_t at = end;
  while (at > begin && !IsEntry((*lines)[at - 1])) --at;
  lines->insert(lines->begin() + static_cast<ptrdiff_t>(at), key + "=" + value);
}

// A name the INF and INIs carry: ANSI, without the characters that would
// end or change its field.
std::string CheckedName(const std::u16string& name, const char* what) {
  if (name.find_first_of(u"\"\r\n%[]") != std::u16string::npos)
    throw std::runtime_error(std::string(what) + " " + qvplat::ToUtf8(name) +
                             " holds a character an INF cannot carry (\" % [ ] or a line break)");
  return qvplat::ToAnsi(name);
}

// Copies a file with its time; a copy that fails (a full disk) leaves no
// part of it and names the disk's error.
void CopyWithTime(const fs::path& source, const fs::path& target) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw std::runtime_error("cannot read " + source.string() + ": " + std::strerror(errno));
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int error = out < 0 ? errno : 0;
  std::vector<char> buffer(1 << 20);
  while (!error) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0) error = errno;
    if (n <= 0) break;
    for (ssize_t done = 0; !error && done < n;) {
      const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) error = errno;
      else done += w;
    }
  }
  if (out >= 0 && close(out) != 0 && !error) error = errno;
  close(in);
  std::error_code ec;
  if (error) {
    fs::remove(target, ec);
    const std::string why = error == ENOSPC || error == EDQUOT ? ErrorText(ERROR_DISK_FULL) : std::strerror(error);
    throw std::runtime_error("cannot place " + source.string() + " as " + target.string() + ": " + why);
  }
  fs::last_write_time(target, fs::last_write_time(source, ec), ec);
}

// Puts a file into the media: a hard link where the file system allows,
// else a copy keeping its time.
void Place(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_hard_link(source, target, ec);
  if (!ec) return;
  CopyWithTime(source, target);
}

// The compressed form's name ("x.dll" -> "x.dl_", "x" -> "x._").
std::string CompressedName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name + "._";
  if (dot + 1 == name.size()) return name + "_";
  if (name.size() - dot - 1 < 3) return name + "_";
  return name.substr(0, name.size() - 1) + "_";
}

// mscompress writes "x_" beside "x" in the SZDD form with no last character
// of the name (0.4 damages files of fewer than 16 bytes: those stay plain).
void Compress(const fs::path& file) {
  std::error_code ec;
  if (fs::file_size(file, ec) < 16) return;
  // Started without a shell: the file's name goes to it as it is.
  std::string program = "mscompress", path = file.string();
  char* argv[] = {program.data(), path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int status = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("mscompress failed on " + file.string());
  fs::path made = file;
  made += "_";
  fs::rename(made, file.parent_path() / CompressedName(file.filename().string()), ec);
  if (!ec) fs::remove(file, ec);
  if (ec) throw std::runtime_error("compressing " + file.string() + ": " + ec.message());
}

// The description's kinds in the order the driver lists them (as the
// shipped INF does).
int DescriptionRank(const std::string& name) {
  const std::string ext = Lower(fs::path(name).extension().string());
  if (ext == ".dxd" || ext == ".dxdb") return 0;
  if (ext == ".dxdt") return 1;
  if (ext == ".dxds") return 2;
  if (ext == ".dxi") return 3;
  if (ext == ".cfg") return 4;
  if (ext == ".ddd" || ext == ".cdd") return 5;
  if (ext == ".chm") return 6;
  return -1;
}

void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

std::string WithIniValue(const std::string& text, const std::string& section, const std::string& key,
                         const std::string& value, bool remove) {
  std::vector<std::string> lines = Lines(text);
  SetValue(&lines, section, key, value, remove);
  return Joined(lines);
}

std::string MediaInf(const std::string& shippedInf, const std::vector<std::string>& files,
                     const std::u16string& driverName, const std::u16string& monitorName) {
  std::vector<std::string> lines = Lines(shippedInf);
  const std::string shippedName = "\"" + qvplat::ToUtf8(kDriverName) + "\"";
  if (!driverName.empty()) {
    const std::string name = "\"" + CheckedName(driverName, "the driver name") + "\"";
    for (std::string& line : lines)
      if (Trimmed(line).rfind(shippedName, 0) == 0) line = name + Trimmed(line).substr(shippedName.size());
  }
  std::vector<std::string> driverFiles, colorFiles, sourceFiles;
  bool hasCoreData = false;
  // The core driver's data is the driver's data file, copied as its own
  // file and none of its dependents: it is in no copy list.
  for (const std::string& file : files) {
    sourceFiles.push_back(file + "=1");
    if (Lower(file) == Lower(kCoreDataFile)) hasCoreData = true;
    else (Lower(fs::path(file).extension().string()) == ".icm" ? colorFiles : driverFiles).push_back(file);
  }
  SetValue(&lines, kInstallSection, "DataFile", hasCoreData ? kCoreDataFile : kMainDescription, false);
  // The language monitor: installed from the media when they carry its
  // file (under the name given, else its own), else one the system has by
  // the name given; none without either. The name goes in as it is, as not
  // every reader of the INF looks names up in [Strings].
  const bool carriesMonitor = std::any_of(files.begin(), files.end(),
                                          [](const std::string& f) { return Lower(f) == Lower(kMonitorFile); });
  std::string monitor = monitorName.empty() ? (carriesMonitor ? qvplat::ToUtf8(kMonitorName) : std::string())
                                            : CheckedName(monitorName, "the monitor name");
  if (carriesMonitor) monitor += std::string(",") + kMonitorFile;
  SetValue(&lines, kInstallSection, "LanguageMonitor", monitor, monitor.empty());
  ReplaceEntries(&lines, kFilesSection, driverFiles);
  ReplaceEntries(&lines, kColorSection, colorFiles);
  ReplaceEntries(&lines, kSourceFilesSection, sourceFiles);
  return Joined(lines);
}

std::vector<uint8_t> GrayProfile() {
  // Tags: the description, the media white point, the grey tone curve and
  // the copyright, each on a 4-byte boundary after the 128-byte header and
  // the tag table.
  const std::string description = "P7410 Gray";
  const std::string copyright = "No copyright, use freely";
  std::vector<uint8_t> desc(12 + description.size() + 1 + 8 + 3 + 67, 0);
  std::copy_n("desc", 4, desc.begin());
  Put32(&desc, 8, static_cast<uint32_t>(description.size() + 1));
  std::copy(description.begin(), description.end(), desc.begin() + 12);
  std::vector<uint8_t> wtpt(20, 0);
  std::copy_n("XYZ ", 4, wtpt.begin());
  Put32(&wtpt, 8, 0x0000F6D6);  // D50 in s15.16
  Put32(&wtpt, 12, 0x00010000);
  Put32(&wtpt, 16, 0x0000D32D);
  std::vector<uint8_t> trc(14, 0);
  std::copy_n("curv", 4, trc.begin());
  Put32(&trc, 8, 1);
  trc[12] = 0x02;  // gamma 2.2 in u8.8
  trc[13] = 0x33;
  std::vector<uint8_t> cprt(8 + copyright.size() + 1, 0);
  std::copy_n("text", 4, cprt.begin());
  std::copy(copyright.begin(), copyright.end(), cprt.begin() + 8);

  const std::pair<const char*, const std::vector<uint8_t>*> tags[] = {
      {"desc", &desc}, {"wtpt", &wtpt}, {"kTRC", &trc}, {"cprt", &cprt}};
  std::vector<uint8_t> out(128 + 4 + 12 * std::size(tags), 0);
  Put32(&out, 128, static_cast<uint32_t>(std::size(tags)));
  for (size_t i = 0; i < std::size(tags); ++i) {
    while (out.size() % 4) out.push_back(0);
    std::copy_n(tags[i].first, 4, out.begin() + static_cast<ptrdiff_t>(132 + 12 * i));
    Put32(&out, 132 + 12 * i + 4, static_cast<uint32_t>(out.size()));
    Put32(&out, 132 + 12 * i + 8, static_cast<uint32_t>(tags[i].second->size()));
    out.insert(out.end(), tags[i].second->begin(), tags[i].second->end());
  }
  while (out.size() % 4) out.push_back(0);
  Put32(&out, 0, static_cast<uint32_t>(out.size()));
  Put32(&out, 8, 0x02100000);  // version 2.1
  std::copy_n("prtrGRAYXYZ ", 12, out.begin() + 12);
  const uint16_t date[] = {2026, 12, 1, 0, 0, 0};
  for (size_t i = 0; i < std::size(date); ++i) {
    out[24 + 2 * i] = static_cast<uint8_t>(date[i] >> 8);
    out[25 + 2 * i] = static_cast<uint8_t>(date[i]);
  }
  std::copy_n("acspMSFT", 8, out.begin() + 36);
  Put32(&out, 68, 0x0000F6D6);
  Put32(&out, 72, 0x00010000);
  Put32(&out, 76, 0x0000D32D);
  return out;
}

Media LayOutMedia(const MediaOptions& options, const fs::path& root) {
  std::error_code ec;
  if (!fs::is_regular_file(options.dataDir / kMainDescription, ec))
    throw std::runtime_error((options.dataDir / kMainDescription).string() + ": no such description file");
  // The INF and INIs: the data folder's, else the shipped ones.
  // (A data folder of description files only takes them from the source
  // tree or the build's copy beside the program.)
  const fs::path programDir = fs::read_symlink("/proc/self/exe", ec).parent_path();
  auto shipped = [&](const char* name) {
    for (const fs::path& folder : {options.dataDir, FindShippedData(programDir), programDir / ".." / ".." / "data" / "P7410",
                                   programDir / ".." / "data" / "P7410"}) {
      const fs::path file = (folder / name).lexically_normal();
      if (fs::is_regular_file(file, ec)) return file;
    }
    throw std::runtime_error(std::string(name) + ": not in the data folder " + options.dataDir.string() +
                             " nor the shipped one");
  };
  const fs::path infTemplate = shipped(kInfName), modelTemplate = shipped(kModelIniName),
                 updateTemplate = shipped(kUpdateIniName);

  // The files of a variant: the description by kind and name (the main file
  // first), the modules in the order given, the plug-ins after them, the core
  // driver's data last.
  std::vector<fs::path> description;
  for (fs::directory_iterator it(options.dataDir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && DescriptionRank(it->path().filename().string()) >= 0 &&
        it->path().filename() != kMainDescription)
      description.push_back(it->path());
  if (ec) throw std::runtime_error(options.dataDir.string() + ": " + ec.message());
  std::sort(description.begin(), description.end(), [](const fs::path& a, const fs::path& b) {
    const int ra = DescriptionRank(a.filename().string()), rb = DescriptionRank(b.filename().string());
    return ra != rb ? ra < rb : a.filename() < b.filename();
  });
  description.insert(description.begin(), options.dataDir / kMainDescription);

  Media media;
  std::vector<std::pair<fs::path, std::string>> sources;  // host file, installed name
  for (const fs::path& file : description) sources.emplace_back(file, file.filename().string());
  std::vector<std::pair<fs::path, std::string>> plugins;
  for (const fs::path& module : options.modules) {
    if (!fs::is_regular_file(module, ec)) {
      media.skippedModules.push_back(module);
      continue;
    }
    const std::string installed = module.stem().string() + ".dll";
    auto named = [&](const auto& entry) { return Lower(entry.second) == Lower(installed); };
    // A module named twice (the built set and a caller's own list) is one file.
    if (std::any_of(sources.begin(), sources.end(), named) || std::any_of(plugins.begin(), plugins.end(), named))
      continue;
    const std::string lower = Lower(installed);
    (lower == Lower(qvplat::ToUtf8(kRenderPlugin)) || lower == Lower(qvplat::ToUtf8(kUiPlugin)) ? plugins : sources)
        .emplace_back(module, installed);
  }
  sources.insert(sources.end(), plugins.begin(), plugins.end());
  if (const fs::path core = options.dataDir / kCoreDataFile; fs::is_regular_file(core, ec))
    sources.emplace_back(core, kCoreDataFile);
  for (const auto& source : sources) media.files.push_back(source.second);
  if (options.colourProfile) media.files.push_back(kProfileName);

  fs::remove_all(root, ec);
  fs::create_directories(root, ec);
  if (ec) throw std::runtime_error(root.string() + ": " + ec.message());
  media.root = root;
  const std::string inf = MediaInf(ReadText(infTemplate), media.files, options.driverName, options.monitorName);
  const std::vector<uint8_t> profile = GrayProfile();
  for (const std::string& variant : options.variants) {
    const fs::path folder = root / variant;
    fs::create_directories(folder, ec);
    if (ec) throw std::runtime_error(folder.string() + ": " + ec.message());
    WriteBytes(folder / kInfName, inf.data(), inf.size());
    for (const auto& [file, name] : sources) Place(file, folder / name);
    if (options.colourProfile) WriteBytes(folder / kProfileName, profile.data(), profile.size());
    if (options.compressed)
      for (const std::string& name : media.files) Compress(folder / name);
    media.variantFolders.push_back(folder);
  }

  // The INIs: the driver's name, the device-data library and the profile.
  std::string model = ReadText(modelTemplate), update = ReadText(updateTemplate);
  if (!options.driverName.empty()) {
    const std::string name = CheckedName(options.driverName, "the driver name");
    model = WithIniValue(model, kModelName, "PCL", name);
    update = WithIniValue(update, kModelName, "PCL", name);
    const std::string shippedName = qvplat::ToUtf8(kDriverName);
    for (const char* variant : {"x643", "x863"}) {
      update = WithIniValue(update, kModelName, shippedName + variant, "", true);
      update = WithIniValue(update, kModelName, name + variant, std::string(variant) + "\\" + kInfName);
    }
  }
  if (options.deviceDataLibrary.empty()) {
    model = WithIniValue(model, "DDMIF", "DLLPATH", "", true);
  } else {
    Place(options.deviceDataLibrary, root / kDeviceDataLibraryName);
    model = WithIniValue(model, "DDMIF", "DLLPATH", kDeviceDataLibraryName);
  }
  model = WithIniValue(model, "ICC Profile", "PrnICMName", options.colourProfile ? kProfileName : "NoICCProfile");
  // Only the variants laid out are named.
  for (const char* variant : {"x643", "x863"}) {
    if (std::find(options.variants.begin(), options.variants.end(), variant) != options.variants.end()) continue;
    for (const char* suffix : {"", "INF", "VER"}) {
      model = WithIniValue(model, kModelName, std::string("PCL") + variant + suffix, "", true);
      update = WithIniValue(update, kModelName, std::string("PCL") + variant + suffix, "", true);
    }
  }
  media.modelIni = root / kModelIniName;
  media.updateIni = root / kUpdateIniName;
  WriteBytes(media.modelIni, model.data(), model.size());
  WriteBytes(media.updateIni, update.data(), update.size());
  return media;
}

}  // namespace qvdrvinst
