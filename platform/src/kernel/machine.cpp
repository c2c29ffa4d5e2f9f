#include "qvplat/machine.h"
#include "qvplat/wow64.h"
#include "qvplat/text.h"
#include "win/text.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/files.h"
#include "internal/machine_settings.h"
#include "internal/process_start.h"

namespace fs = std::filesystem;

namespace qvplat {
namespace {

// The machine's lock and root outlive every static destructor: threads the
// layer detached (a child's reaper, a key watch) can still ask for the root
// while the process exits.
std::mutex& MachineLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
fs::path& RootPath() {
  static auto* root = new fs::path;
  return *root;
}

// The account's home folder: $HOME, else the account's entry in the user
// database; never a shared folder such as /tmp, where another account could
// have made (or linked) the machine's folder first. Empty when neither is
// known.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}
bool g_prepared = false;  // well-known folders made for the root
// A process started by CreateProcessW begins in the folder it was handed.
std::u16string InitialDirectory() {
  const std::u16string& dir = Inherited().currentDir;
  return dir.size() >= 2 && dir[1] == u':' ? dir : std::u16string(u"C:\\");
}
std::u16string g_currentDir = InitialDirectory();

fs::path DefaultRoot() {
  if (const char* env = std::getenv("QV_MACHINE"); env && *env) return fs::path(env);
  const std::string home = HomeFolder();
  // An account without any home keeps it where it works (the programs that
  // make the machine ask for QV_MACHINE then).
  std::error_code ec;
  return (home.empty() ? fs::current_path(ec) : fs::path(home)) / ".p7410-machine";
}

const fs::path& RootLocked() {
  if (RootPath().empty()) RootPath() = DefaultRoot();
  return RootPath();
}

// The settings file as last read. The layer asks for a setting on most calls
// (the user, the code page of every text conversion), so the file is not
// looked at on each: this process's own writes (SetMachineSetting,
// MachineSettingsWritten) take effect at once, and another process's write is
// seen at most kSettingsRecheck later, when the file is looked at again and
// read anew if it is another one or has changed.
constexpr std::chrono::milliseconds kSettingsRecheck{500};

struct SettingsCache {
  fs::path root;  // the machine folder whose machine.conf they are
  bool valid = false;
  bool present = false;
  struct stat seen {};
  std::chrono::steady_clock::time_point checked;
  uint64_t version = 0;  // changes whenever `settings` may have
  std::map<std::string, std::string> settings;
};
SettingsCache& Settings() {
  static auto* cache = new SettingsCache;  // used under MachineLock(); outlives static destructors
  return *cache;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

const std::map<std::string, std::string>& ReadSettings(const fs::path& root) {
  SettingsCache& cache = Settings();
  // Most calls find the settings just looked at: the folder's name is
  // compared as text, and no path is built for it.
  const auto now = std::chrono::steady_clock::now();
  const bool sameRoot = cache.valid && cache.root.native() == root.native();
  if (sameRoot && now - cache.checked < kSettingsRecheck) return cache.settings;
  const fs::path file = root / "machine.conf";
  struct stat st {};
  const bool present = stat(file.c_str(), &st) == 0;
  cache.checked = now;
  if (sameRoot && cache.present == present && (!present || SameFile(cache.seen, st))) return cache.settings;
  std::map<std::string, std::string> settings;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos || line.empty() || line[0] == '#') continue;
    settings[line.substr(0, eq)] = line.substr(eq + 1);
  }
  cache.root = root;
  cache.present = present;
  cache.seen = st;
  cache.settings = std::move(settings);
  cache.valid = true;
  ++cache.version;
  return cache.settings;
}

// Drive letters name their folders in lower case.
char16_t FoldCase(char16_t c) { return qvplat::LowerChar(c); }

// File names compare as Windows compares them: by their upper-cased units.
bool SameName(std::u16string_view a, std::u16string_view b) { return qvplat::EqualNoCase(a, b); }

// Appends one component to `dir`, using an existing entry whose name differs
// only in case when there is no exact one.
fs::path AppendComponent(const fs::path& dir, const std::string& name) {
  fs::path exact = dir / name;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(exact, ec))) return exact;
  std::u16string wanted = FromUtf8(name);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (SameName(FromUtf8(entry), wanted)) return dir / entry;
  }
  return exact;
}

void PrepareLocked(const fs::path& root) {
  if (g_prepared) return;
  g_prepared = true;
  const auto& settings = ReadSettings(root);
  const auto user_it = settings.find("user");
  const std::string user = user_it == settings.end() ? "User" : user_it->second;
  const char* folders[] = {"c/Windows/System32/spool/drivers/x64/3",
                           "c/Windows/System32/spool/drivers/color",
                           "c/Windows/System32/config",
                           "c/Windows/Temp",
                           "c/Windows/Fonts",
                           "c/Windows/inf",
                           "c/Program Files",
                           "c/Program Files (x86)",
                           "c/ProgramData",
                           "c/Users/Public/Documents"};
  std::error_code ec;
  for (const char* f : folders) fs::create_directories(root / f, ec);
  // The system's own programs, as markers naming the built programs (see
  // CreateProcessW); an x64 machine has their 32-bit forms in SysWOW64.
  const auto processor = settings.find("processor");
  const bool x64 = processor == settings.end() || processor->second != "x86";
  for (const char* folder : {"c/Windows/System32", "c/Windows/SysWOW64"}) {
    const bool wow = std::string_view(folder).ends_with("SysWOW64");
    if (wow && !x64) continue;
    fs::create_directories(root / folder, ec);
    for (auto [file, built] : {std::pair{"expand.exe", "qvexpand"}, std::pair{"rundll32.exe", "qvrundll32"}}) {
      const fs::path program = root / folder / file;
      if (fs::exists(program, ec)) continue;
      std::ofstream(program) << "#qvprogram " << built << "\n" << (wow ? "#qvbits 32\n" : "");
    }
    const fs::path pnputil = root / folder / "pnputil.exe";
    if (!wow && !fs::exists(pnputil, ec)) std::ofstream(pnputil) << "#qvprogram qvpnputil\n";
  }
  fs::create_directories(root / "c/Users" / user / "AppData/Local/Temp", ec);
  fs::create_directories(root / "c/Users" / user / "AppData/Roaming", ec);
  fs::create_directories(root / "c/Users" / user / "Documents", ec);
  fs::create_directories(root / "c/Users" / user / "Desktop", ec);
}

std::string SettingLocked(std::string_view key, std::string_view fallback) {
  const auto& settings = ReadSettings(RootLocked());
  auto it = settings.find(std::string(key));
  return it == settings.end() ? std::string(fallback) : it->second;
}

}  // namespace

// The layer's own UTF-8 forms are the codec of the code-page functions.
std::string ToUtf8(std::u16string_view s) { return Encode(CP_UTF8, s); }
std::u16string FromUtf8(std::string_view s) { return Decode(CP_UTF8, s); }

fs::path MachineRoot() {
  std::lock_guard guard(MachineLock());
  fs::path root = RootLocked();
  PrepareLocked(root);
  return root;
}

void UseMachine(const fs::path& root) {
  std::lock_guard guard(MachineLock());
  std::error_code ec;
  fs::create_directories(root, ec);
  RootPath() = fs::absolute(root, ec);
  Settings().valid = false;
  g_prepared = false;
  g_currentDir = u"C:\\";
  setenv("QV_MACHINE", RootPath().c_str(), 1);
  PrepareLocked(RootPath());
}

fs::path CreateFreshMachine(std::string_view hint) {
  std::string pattern = (fs::temp_directory_path() / (std::string("qv-") + std::string(hint) + "-XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return {};
  fs::path root(buffer.data());
  UseMachine(root);
  return root;
}

std::string MachineSetting(std::string_view key, std::string_view fallback) {
  std::lock_guard guard(MachineLock());
  return SettingLocked(key, fallback);
}

void SetMachineSetting(std::string_view key, std::string_view value) {
  std::lock_guard guard(MachineLock());
  fs::path root = RootLocked();
  auto settings = ReadSettings(root);
  settings[std::string(key)] = std::string(value);
  Settings().valid = false;  // read anew below, whatever the write's outcome
  std::error_code ec;
  fs::create_directories(root, ec);
  fs::path tmp = root / ("machine.conf." + std::to_string(getpid()));
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (auto& [k, v] : settings) out << k << '=' << v << '\n';
  }
  fs::rename(tmp, root / "machine.conf", ec);
  ReadSettings(root);
  if (key == "user") {
    // The new user's folders now, not on some later call that might come
    // after the machine's folder is gone and make it anew.
    g_prepared = false;
    PrepareLocked(root);
  }
}

void MachineSettingsWritten() {
  std::lock_guard guard(MachineLock());
  Settings().valid = false;
}

uint64_t MachineSettingsVersion() {
  std::lock_guard guard(MachineLock());
  ReadSettings(RootLocked());
  return Settings().version;
}

std::u16string CurrentUserName() { return FromUtf8(MachineSetting("user", "User")); }

namespace {

// A Windows path mapped into the machine as it is spelt: the host path, and
// for a path inside the machine where its drive's folder ends in it (the
// components after it are what ToHostPath matches without regard to case
// when the spelt path is not there). Most file calls map a path, so it is
// built as one string, its components converted in one step.
struct SpeltPath {
  bool ok = false;
  bool host = false;  // given as a host path
  std::string exact;
  size_t baseLength = 0;
};

SpeltPath Spell(std::u16string_view winPath) {
  SpeltPath out;
  if (winPath.empty()) return out;
  std::u16string path(winPath);
  if (path.rfind(u"\\\\?\\", 0) == 0) path.erase(0, 4);
  if (path[0] == u'/') {
    // A host path; Windows code may have appended to it with backslashes.
    for (auto& c : path)
      if (c == u'\\') c = u'/';
    out.ok = true;
    out.host = true;
    out.exact = ToUtf8(path);
    return out;
  }
  for (auto& c : path)
    if (c == u'/') c = u'\\';

  const std::string root = MachineRoot().string();
  auto folder = [&root](std::string_view name) {
    std::string base = root;
    if (base.empty() || base.back() != '/') base += '/';
    base += name;
    return base;
  };
  auto driveFolder = [&folder](char16_t drive) { return folder(std::string(1, static_cast<char>(drive))); };
  std::string base;
  std::u16string rest;
  if (path.size() >= 2 && path[1] == u':') {
    char16_t drive = FoldCase(path[0]);
    if (drive < u'a' || drive > u'z') return out;
    base = driveFolder(drive);
    // A drive the settings map to a host folder (the media in a CD-ROM drive).
    if (drive != u'c')
      if (std::string mapped = MachineSetting(std::string("drive.") + static_cast<char>(drive) + ".path");
          !mapped.empty())
        base = mapped;
    rest = path.substr(2);
    if (rest.empty() || rest[0] != u'\\') {
      // "C:name" is relative to the current directory when it is on that drive.
      std::u16string cur = CurrentWindowsDirectory();
      if (FoldCase(cur[0]) == drive) rest = cur.substr(2) + u"\\" + rest;
    }
  } else if (path.rfind(u"\\\\", 0) == 0) {
    base = folder("unc");
    rest = path.substr(1);
  } else if (path[0] == u'\\') {
    std::u16string cur = CurrentWindowsDirectory();
    base = driveFolder(FoldCase(cur[0]));
    rest = path;
  } else {
    std::u16string cur = CurrentWindowsDirectory();
    base = driveFolder(FoldCase(cur[0]));
    rest = cur.substr(2) + u"\\" + path;
  }

  // Walk the components, resolving "." and ".." without leaving the drive.
  std::vector<std::u16string_view> parts;
  const std::u16string_view all(rest);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(u'\\', start);
    if (end == std::u16string_view::npos) end = all.size();
    std::u16string_view comp = all.substr(start, end - start);
    // Windows drops trailing dots and blanks of a name.
    while (!comp.empty() && comp != u"." && comp != u".." && (comp.back() == u' ' || comp.back() == u'.'))
      comp.remove_suffix(1);
    if (comp.empty() || comp == u".") {
    } else if (comp == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(comp);
    }
    start = end + 1;
  }
  // A 32-bit program's thread sees the 32-bit system folder (qvplat/wow64.h).
  if (parts.size() >= 2 && base == driveFolder(u'c')) RedirectSystemFolder(parts);
  std::u16string tail;
  for (std::u16string_view part : parts) {
    tail += u'/';
    tail += part;
  }
  out.baseLength = base.size();
  out.exact = std::move(base);
  out.exact += ToUtf8(tail);
  out.ok = true;
  return out;
}

}  // namespace

std::string SpeltHostPath(std::u16string_view winPath, bool* ok) {
  SpeltPath spelt = Spell(winPath);
  if (ok) *ok = spelt.ok;
  return spelt.ok ? std::move(spelt.exact) : std::string();
}

std::string ToHostPath(std::u16string_view winPath, bool* ok) {
  if (ok) *ok = false;
  SpeltPath spelt = Spell(winPath);
  if (!spelt.ok) return {};
  if (spelt.host) {
    if (ok) *ok = true;
    return std::move(spelt.exact);
  }
  // Most paths name an existing file exactly as it is spelt: one look at the
  // whole path settles that; otherwise each component is matched in turn.
  struct stat st;
  if (lstat(spelt.exact.c_str(), &st) == 0) {
    if (ok) *ok = true;
    return std::move(spelt.exact);
  }
  fs::path host = spelt.exact.substr(0, spelt.baseLength);
  const std::string_view tail = std::string_view(spelt.exact).substr(spelt.baseLength);
  for (size_t start = 1; start <= tail.size();) {  // the tail is "/part/part..."
    size_t end = std::min(tail.find('/', start), tail.size());
    host = AppendComponent(host, std::string(tail.substr(start, end - start)));
    start = end + 1;
  }
  if (ok) *ok = true;
  return host.string();
}

namespace {

// `path` with each symbolic link replaced by its target, component by
// component from the left, so that ".." after a link climbs from where the
// link leads. Empty when the links loop.
fs::path ResolveLinks(const fs::path& path, int* hops) {
  std::error_code ec;
  fs::path full = fs::absolute(path, ec);
  if (ec) return {};
  fs::path out = full.root_path();
  const fs::path relative = full.relative_path();
  for (auto it = relative.begin(), end = relative.end(); it != end; ++it) {
    const fs::path& part = *it;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      out = out.parent_path();
      continue;
    }
    fs::path next = out / part;
    if (fs::is_symlink(fs::symlink_status(next, ec))) {
      if (++*hops > 40) return {};
      fs::path target = fs::read_symlink(next, ec);
      if (ec) return {};
      fs::path rest;
      for (auto jt = std::next(it); jt != end; ++jt) rest /= *jt;
      return ResolveLinks((target.is_absolute() ? target : out / target) / rest, hops);
    }
    out = next;
  }
  return out;
}

bool Within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin(), f = folder.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

bool StaysInsideMachine(const fs::path& hostPath) {
  int hops = 0;
  fs::path root = ResolveLinks(MachineRoot(), &hops);
  hops = 0;
  fs::path resolved = ResolveLinks(hostPath, &hops);
  return !root.empty() && !resolved.empty() && Within(resolved, root);
}

std::string ToHostPathForWriting(std::u16string_view winPath, bool* ok) {
  std::string host = ToHostPath(winPath, ok);
  bool hostGiven = !winPath.empty() && winPath[0] == u'/';
  if (*ok && !hostGiven && !StaysInsideMachine(host)) *ok = false;
  return host;
}

std::u16string ToWindowsPath(const fs::path& hostPath) {
  std::error_code ec;
  fs::path abs = fs::absolute(hostPath, ec).lexically_normal();
  // A file of a drive the settings map to a host folder (the media in a
  // CD-ROM drive) has that drive's path, as ToHostPath gives it.
  for (char drive = 'd'; drive <= 'z'; ++drive) {
    const std::string mapped = MachineSetting(std::string("drive.") + drive + ".path");
    if (mapped.empty()) continue;
    const fs::path inside = abs.lexically_relative(fs::path(mapped).lexically_normal());
    if (inside.empty() || inside.string().rfind("..", 0) == 0) continue;
    std::u16string out = std::u16string(1, static_cast<char16_t>(drive - 32)) + u":";
    if (inside == ".") return out + u"\\";
    for (const auto& part : inside) out += u"\\" + FromUtf8(part.string());
    return out;
  }
  fs::path root = MachineRoot().lexically_normal();
  auto rel = abs.lexically_relative(root);
  std::string relText = rel.string();
  if (rel.empty() || relText.rfind("..", 0) == 0) {
    return FromUtf8(abs.generic_string());
  }
  auto it = rel.begin();
  std::string first = it->string();
  std::u16string out;
  if (first.size() == 1 && first[0] >= 'a' && first[0] <= 'z') {
    out = std::u16string(1, static_cast<char16_t>(first[0] - 32)) + u":";
  } else if (first == "unc") {
    out = u"\\";
  } else {
    return FromUtf8(abs.generic_string());
  }
  ++it;
  if (it == rel.end()) return out + u"\\";
  for (; it != rel.end(); ++it) out += u"\\" + FromUtf8(it->string());
  return out;
}

std::u16string CurrentWindowsDirectory() {
  std::lock_guard guard(MachineLock());
  return g_currentDir;
}

void SetCurrentWindowsDirectory(std::u16string_view dir) {
  std::lock_guard guard(MachineLock());
  g_currentDir = std::u16string(dir);
  if (g_currentDir.size() < 2 || g_currentDir[1] != u':') g_currentDir = u"C:\\";
}

fs::path ModuleOutputDir() {
  if (const char* env = std::getenv("QV_MODULE_PATH"); env && *env) return fs::path(env);
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return fs::current_path();
  self[n] = '\0';
  return fs::path(self).parent_path();
}

std::u16string WindowsDir() { return u"C:\\Windows"; }
std::u16string SystemDir() { return u"C:\\Windows\\System32"; }
std::u16string SpoolDriversDir() { return u"C:\\Windows\\System32\\spool\\drivers\\x64\\3"; }
std::u16string UserProfileDir() { return u"C:\\Users\\" + CurrentUserName(); }
std::u16string TempDir() { return UserProfileDir() + u"\\AppData\\Local\\Temp"; }
std::u16string CommonDocumentsDir() { return u"C:\\Users\\Public\\Documents"; }

}  // namespace qvplat
