// Profile (INI) files, read afresh on every call and rewritten whole on
// every change: a temporary file beside the original is renamed over it,
// so a reader sees either the old or the new file, never half of one.
#include "win/ini.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/file_lock.h"
#include "qvplat/text.h"
#include "qvplat/machine.h"
#include "win/text.h"

namespace {

using std::u16string;
using std::u16string_view;
namespace fs = std::filesystem;

enum class Encoding { Ansi, Utf16, Utf8 };

struct Profile {
  Encoding encoding = Encoding::Ansi;  // a new file is written in the ANSI code page
  bool crlf = true;
  std::vector<u16string> lines;
};

constexpr u16string_view kBlanks = u" \t\r\v\f";

u16string_view Trim(u16string_view s) {
  size_t first = s.find_first_not_of(kBlanks);
  if (first == u16string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

u16string_view TrimRight(u16string_view s) {
  size_t last = s.find_last_not_of(kBlanks);
  return last == u16string_view::npos ? u16string_view() : s.substr(0, last + 1);
}

u16string_view View(const char16_t* s) { return s ? u16string_view(s) : u16string_view(); }

bool HasLineBreak(const char16_t* s) { return View(s).find_first_of(u"\r\n") != u16string_view::npos; }

// "[name]" lines start a section; the name is what stands between the
// brackets, without blanks.
bool IsHeader(u16string_view line, u16string_view* name) {
  u16string_view t = Trim(line);
  if (t.empty() || t[0] != u'[') return false;
  size_t close = t.find(u']');
  *name = Trim(t.substr(1, close == u16string_view::npos ? u16string_view::npos : close - 1));
  return true;
}

struct Entry {
  u16string_view key, value;
  bool hasValue = false;
};

// "key=value" lines (or a bare "key"); blank lines, comments and headers are
// no entries.
bool IsEntry(u16string_view line, Entry* entry) {
  u16string_view t = Trim(line);
  if (t.empty() || t[0] == u';' || t[0] == u'[') return false;
  size_t eq = t.find(u'=');
  if (eq == u16string_view::npos)
    *entry = Entry{t, {}, false};
  else
    *entry = Entry{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)), true};
  return true;
}

// A section: its header line and the body lines [header + 1, end).
struct Section {
  u16string_view name;
  size_t header, end;
};

std::vector<Section> SectionsOf(const Profile& p) {
  std::vector<Section> sections;
  for (size_t i = 0; i < p.lines.size(); ++i) {
    u16string_view name;
    if (!IsHeader(p.lines[i], &name)) continue;
    if (!sections.empty()) sections.back().end = i;
    sections.push_back(Section{name, i, p.lines.size()});
  }
  return sections;
}

// Every section of the name, in file order (a name may appear twice).
std::vector<Section> SectionsNamed(const Profile& p, u16string_view name) {
  std::vector<Section> found;
  for (auto& s : SectionsOf(p))
    if (qvplat::EqualNoCase(s.name, name)) found.push_back(s);
  return found;
}

std::optional<u16string> FindValue(const Profile& p, u16string_view section, u16string_view key) {
  for (auto& s : SectionsNamed(p, section)) {
    for (size_t i = s.header + 1; i < s.end; ++i) {
      Entry e;
      if (IsEntry(p.lines[i], &e) && qvplat::EqualNoCase(e.key, key)) return u16string(e.value);
    }
  }
  return std::nullopt;
}

void AddDistinct(std::vector<u16string>* names, u16string_view name) {
  if (name.empty()) return;  // would end the double-NUL list early
  for (auto& n : *names)
    if (qvplat::EqualNoCase(n, name)) return;
  names->emplace_back(name);
}

std::vector<u16string> SectionNames(const Profile& p) {
  std::vector<u16string> names;
  for (auto& s : SectionsOf(p)) AddDistinct(&names, s.name);
  return names;
}

std::vector<u16string> KeyNames(const Profile& p, u16string_view section) {
  std::vector<u16string> names;
  for (auto& s : SectionsNamed(p, section)) {
    for (size_t i = s.header + 1; i < s.end; ++i) {
      Entry e;
      if (IsEntry(p.lines[i], &e)) AddDistinct(&names, e.key);
    }
  }
  return names;
}

std::vector<u16string> SectionLines(const Profile& p, u16string_view section) {
  std::vector<u16string> lines;
  for (auto& s : SectionsNamed(p, section)) {
    for (size_t i = s.header + 1; i < s.end; ++i) {
      Entry e;
      if (!IsEntry(p.lines[i], &e)) continue;
      u16string line(e.key);
      if (e.hasValue) {
        line += u'=';
        line += e.value;
      }
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

u16string Unquote(u16string_view v) {
  if (v.size() >= 2 && (v[0] == u'"' || v[0] == u'\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
  return u16string(v);
}

// ---- Encodings ------------------------------------------------------------------

u16string FromAnsi(const char* data, size_t size) {
  if (!size) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, data, static_cast<int>(size), nullptr, 0);
  u16string out(n > 0 ? static_cast<size_t>(n) : 0, u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, data, static_cast<int>(size), out.data(), n);
  return out;
}

std::string ToAnsi(u16string_view s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::optional<u16string> Widen(const char* s) {
  if (!s) return std::nullopt;
  return FromAnsi(s, std::strlen(s));
}

const char16_t* Ptr(const std::optional<u16string>& s) { return s ? s->c_str() : nullptr; }

void Decode(const std::string& bytes, Profile* p) {
  u16string text;
  auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    p->encoding = Encoding::Utf16;
    text.resize((bytes.size() - 2) / 2);
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(b[2 + 2 * i] | (b[3 + 2 * i] << 8));
  } else if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    p->encoding = Encoding::Utf8;
    text = qvplat::FromUtf8(std::string_view(bytes).substr(3));
  } else {
    p->encoding = Encoding::Ansi;
    text = FromAnsi(bytes.data(), bytes.size());
  }
  size_t firstBreak = text.find(u'\n');
  p->crlf = firstBreak == u16string::npos || (firstBreak > 0 && text[firstBreak - 1] == u'\r');
  p->lines.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == u16string::npos) end = text.size();
    u16string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    p->lines.emplace_back(line);
    start = end + 1;
  }
}

std::string Encode(const Profile& p) {
  u16string text;
  for (auto& line : p.lines) {
    text += line;
    text += p.crlf ? u"\r\n" : u"\n";
  }
  switch (p.encoding) {
    case Encoding::Utf16: {
      std::string out = "\xFF\xFE";
      for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
      }
      return out;
    }
    case Encoding::Utf8: return "\xEF\xBB\xBF" + qvplat::ToUtf8(text);
    default: return ToAnsi(text);
  }
}

// ---- Files ----------------------------------------------------------------------

DWORD ErrorOf(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC: return ERROR_DISK_FULL;
    case EISDIR: return ERROR_ACCESS_DENIED;
    default: return ERROR_WRITE_FAULT;
  }
}

// A name without a path is in the Windows folder (and no name at all is
// win.ini there).
std::string HostPathOf(const char16_t* file, bool forWriting = false) {
  u16string name = file && *file ? u16string(file) : u16string(u"win.ini");
  if (name.find_first_of(u"\\/:") == u16string::npos) name = qvplat::WindowsDir() + u"\\" + name;
  bool ok = false;
  std::string host = forWriting ? qvplat::ToHostPathForWriting(name, &ok) : qvplat::ToHostPath(name, &ok);
  return ok ? host : std::string();
}

enum class Loaded { Ok, Missing, Failed };

Loaded Load(const std::string& host, Profile* p) {
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Loaded::Missing;
    SetLastError(ErrorOf(errno));
    return Loaded::Failed;
  }
  std::string bytes;
  char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n > 0) {
      bytes.append(chunk, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int err = errno;
      close(fd);
      if (err == EISDIR) return Loaded::Missing;
      SetLastError(ErrorOf(err));
      return Loaded::Failed;
    }
  }
  close(fd);
  Decode(bytes, p);
  return Loaded::Ok;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The copies a writer killed before its rename left beside the file: each
// names its writer's process, and one whose process has ended goes. Called
// under the file's write lock, so no running writer is between its copy and
// its rename but this one.
void RemoveKilledWritersCopies(const fs::path& target) {
  const std::string prefix = "." + target.filename().string() + ".qvtmp-";
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(target.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789-") != std::string::npos) continue;
    const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove(entry.path(), ec);
  }
}

bool Save(const std::string& host, const Profile& p) {
  fs::path target(host);
  RemoveKilledWritersCopies(target);
  static std::atomic<unsigned> counter{0};
  fs::path temp = target.parent_path() / ("." + target.filename().string() + ".qvtmp-" + std::to_string(getpid()) +
                                          "-" + std::to_string(counter++));
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetLastError(ErrorOf(errno));
    return false;
  }
  struct stat st;
  if (stat(host.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);  // the file keeps its mode
  int err = 0;
  if (!WriteAll(fd, Encode(p)) || fsync(fd) != 0) err = errno ? errno : EIO;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(temp.c_str(), host.c_str()) == 0) return true;
  if (!err) err = errno;
  unlink(temp.c_str());
  SetLastError(ErrorOf(err));
  return false;
}

// Serialises the writers of one file across the processes of the machine
// (and the threads of this one: each lock opens its own file description).
// The lock files live in the machine folder, away from the INI files.
class WriteLock {
 public:
  explicit WriteLock(const std::string& host) : lock_(LockPath(host), O_RDWR | O_CREAT, 0666) {}
  bool held() const { return lock_.held(); }

 private:
  static std::string LockPath(const std::string& host) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a of the path, without regard to case
    for (unsigned char c : host) {
      hash ^= (c >= 'A' && c <= 'Z') ? c + 32 : c;
      hash *= 1099511628211ull;
    }
    fs::path dir = qvplat::MachineRoot() / ".ini-locks";
    std::error_code ec;
    fs::create_directories(dir, ec);
    char name[40];
    std::snprintf(name, sizeof(name), "%016llx.lock", static_cast<unsigned long long>(hash));
    return (dir / name).string();
  }
  qvplat::FileLock lock_;
};

// Reads the file, lets `edit` change it and writes it back when it did.
template <class Edit>
BOOL Modify(const char16_t* file, Edit&& edit) {
  std::string host = HostPathOf(file, true);
  if (host.empty()) {
    SetLastError(HostPathOf(file).empty() ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  WriteLock lock(host);
  if (!lock.held()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  Profile p;
  Loaded loaded = Load(host, &p);
  if (loaded == Loaded::Failed) return FALSE;
  if (!edit(p)) return TRUE;  // nothing to change (nor a file to make)
  return Save(host, p) ? TRUE : FALSE;
}

// ---- Edits ------------------------------------------------------------------

u16string HeaderLine(u16string_view section) { return u"[" + u16string(section) + u"]"; }

// The end of a section's body without the blank lines that part it from the
// next section.
size_t LastFilled(const Profile& p, const Section& s) {
  size_t at = s.end;
  while (at > s.header + 1 && Trim(p.lines[at - 1]).empty()) --at;
  return at;
}

// Just after the last entry of a section (or its header): where a new key
// goes, ahead of the comments and blank lines that lead to the next section.
size_t AfterLastEntry(const Profile& p, const Section& s) {
  size_t at = s.header + 1;
  for (size_t i = s.header + 1; i < s.end; ++i) {
    Entry e;
    if (IsEntry(p.lines[i], &e)) at = i + 1;
  }
  return at;
}

bool SetEntry(Profile& p, u16string_view section, u16string_view key, u16string_view value) {
  auto sections = SectionsNamed(p, section);
  if (sections.empty()) {
    p.lines.push_back(HeaderLine(section));
    p.lines.push_back(u16string(key) + u"=" + u16string(value));
    return true;
  }
  for (auto& s : sections) {
    for (size_t i = s.header + 1; i < s.end; ++i) {
      Entry e;
      if (!IsEntry(p.lines[i], &e) || !qvplat::EqualNoCase(e.key, key)) continue;
      u16string line = u16string(e.key) + u"=" + u16string(value);  // the key keeps its spelling
      if (p.lines[i] == line) return false;
      p.lines[i] = std::move(line);
      return true;
    }
  }
  size_t at = AfterLastEntry(p, sections.front());
  p.lines.insert(p.lines.begin() + static_cast<ptrdiff_t>(at), u16string(key) + u"=" + u16string(value));
  return true;
}

bool DeleteEntry(Profile& p, u16string_view section, u16string_view key) {
  auto sections = SectionsNamed(p, section);
  bool changed = false;
  for (auto s = sections.rbegin(); s != sections.rend(); ++s) {
    for (size_t i = s->end; i-- > s->header + 1;) {
      Entry e;
      if (IsEntry(p.lines[i], &e) && qvplat::EqualNoCase(e.key, key)) {
        p.lines.erase(p.lines.begin() + static_cast<ptrdiff_t>(i));
        changed = true;
      }
    }
  }
  return changed;
}

bool DeleteSection(Profile& p, u16string_view section) {
  auto sections = SectionsNamed(p, section);
  for (auto s = sections.rbegin(); s != sections.rend(); ++s)
    p.lines.erase(p.lines.begin() + static_cast<ptrdiff_t>(s->header), p.lines.begin() + static_cast<ptrdiff_t>(s->end));
  return !sections.empty();
}

bool ReplaceSection(Profile& p, u16string_view section, const std::vector<u16string>& lines) {
  auto sections = SectionsNamed(p, section);
  if (sections.empty()) {
    p.lines.push_back(HeaderLine(section));
    p.lines.insert(p.lines.end(), lines.begin(), lines.end());
    return true;
  }
  const Section& s = sections.front();
  auto first = p.lines.begin() + static_cast<ptrdiff_t>(s.header + 1);
  p.lines.erase(first, p.lines.begin() + static_cast<ptrdiff_t>(LastFilled(p, s)));
  p.lines.insert(p.lines.begin() + static_cast<ptrdiff_t>(s.header + 1), lines.begin(), lines.end());
  return true;
}

// ---- Answers ----------------------------------------------------------------

// What GetPrivateProfileString hands back: one string, or a list.
struct Answer {
  bool list = false;
  u16string text;
  std::vector<u16string> items;
};

Loaded Read(const char16_t* file, Profile* p) {
  std::string host = HostPathOf(file);
  Loaded loaded = host.empty() ? Loaded::Missing : Load(host, p);
  if (loaded == Loaded::Missing) SetLastError(ERROR_FILE_NOT_FOUND);
  return loaded;
}

Answer Lookup(const char16_t* section, const char16_t* key, const char16_t* fallback, const char16_t* file) {
  Profile p;
  Read(file, &p);
  Answer a;
  if (!section) {
    a.list = true;
    a.items = SectionNames(p);
  } else if (!key) {
    a.list = true;
    a.items = KeyNames(p, section);
  } else if (auto value = FindValue(p, section, key)) {
    a.text = Unquote(*value);
  } else {
    a.text = u16string(TrimRight(View(fallback)));
  }
  return a;
}

// The copy rules of the profile functions: a string cut short ends with a
// NUL and returns nSize - 1; a list cut short ends with two and returns
// nSize - 2.
template <class Char>
DWORD CopyString(std::basic_string_view<Char> s, Char* buffer, DWORD size) {
  if (!buffer || !size) return 0;
  size_t n = s.size() < size ? s.size() : size - 1;
  if (n) std::memcpy(buffer, s.data(), n * sizeof(Char));
  buffer[n] = 0;
  return static_cast<DWORD>(n);
}

template <class Char>
DWORD CopyList(const std::vector<std::basic_string<Char>>& items, Char* buffer, DWORD size) {
  if (!buffer || !size) return 0;
  std::basic_string<Char> all;
  for (auto& item : items) {
    all += item;
    all += Char(0);
  }
  if (all.size() + 1 <= size) {
    if (!all.empty()) std::memcpy(buffer, all.data(), all.size() * sizeof(Char));
    buffer[all.size()] = 0;
    if (all.empty() && size > 1) buffer[1] = 0;
    return static_cast<DWORD>(all.size());
  }
  if (size < 2) {
    buffer[0] = 0;
    return 0;
  }
  std::memcpy(buffer, all.data(), (size - 2) * sizeof(Char));
  buffer[size - 2] = 0;
  buffer[size - 1] = 0;
  return size - 2;
}

DWORD CopyList(const std::vector<u16string>& items, LPWSTR buffer, DWORD size) {
  return CopyList<char16_t>(items, buffer, size);
}

UINT ParseNumber(u16string_view s) {
  size_t i = 0;
  while (i < s.size() && kBlanks.find(s[i]) != u16string_view::npos) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  uint32_t value = 0;
  if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    for (i += 2; i < s.size(); ++i) {
      char16_t c = s[i];
      uint32_t digit;
      if (c >= u'0' && c <= u'9') digit = c - u'0';
      else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
      else break;
      value = value * 16 + digit;
    }
  } else {
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) value = value * 10 + (s[i] - u'0');
  }
  return negative ? 0u - value : value;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

}  // namespace

extern "C" {

DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                      LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  Answer a = Lookup(lpAppName, lpKeyName, lpDefault, lpFileName);
  return a.list ? CopyList(a.items, lpReturnedString, nSize)
                : CopyString<char16_t>(a.text, lpReturnedString, nSize);
}

DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                      DWORD nSize, LPCSTR lpFileName) {
  auto app = Widen(lpAppName), key = Widen(lpKeyName), fallback = Widen(lpDefault), file = Widen(lpFileName);
  Answer a = Lookup(Ptr(app), Ptr(key), Ptr(fallback), Ptr(file));
  if (!a.list) return CopyString<char>(ToAnsi(a.text), lpReturnedString, nSize);
  std::vector<std::string> items;
  for (auto& item : a.items) items.push_back(ToAnsi(item));
  return CopyList<char>(items, lpReturnedString, nSize);
}

DWORD WINAPI GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  Profile p;
  Read(lpFileName, &p);
  return CopyList(lpAppName ? SectionLines(p, lpAppName) : std::vector<u16string>(), lpReturnedString, nSize);
}

DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName) {
  Profile p;
  Read(lpFileName, &p);
  return CopyList(SectionNames(p), lpszReturnBuffer, nSize);
}

UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  if (!lpAppName || !lpKeyName) return static_cast<UINT>(nDefault);
  Answer a = Lookup(lpAppName, lpKeyName, nullptr, lpFileName);
  return a.text.empty() ? static_cast<UINT>(nDefault) : ParseNumber(a.text);
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  auto app = Widen(lpAppName), key = Widen(lpKeyName), file = Widen(lpFileName);
  return GetPrivateProfileIntW(Ptr(app), Ptr(key), nDefault, Ptr(file));
}

BOOL WINAPI GetPrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct,
                                     LPCWSTR szFile) {
  if (!lpszSection || !lpszKey || (!lpStruct && uSizeStruct)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Profile p;
  if (Read(szFile, &p) != Loaded::Ok) return FALSE;
  auto value = FindValue(p, lpszSection, lpszKey);
  if (!value) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  u16string text = Unquote(*value);
  if (text.size() != 2 * (static_cast<size_t>(uSizeStruct) + 1)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  std::vector<BYTE> bytes(uSizeStruct + 1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    bytes[i] = static_cast<BYTE>(high * 16 + low);
  }
  BYTE sum = 0;
  for (UINT i = 0; i < uSizeStruct; ++i) sum = static_cast<BYTE>(sum + bytes[i]);
  if (sum != bytes[uSizeStruct]) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (uSizeStruct) std::memcpy(lpStruct, bytes.data(), uSizeStruct);
  return TRUE;
}

BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
  // All three null asks to flush a cache; there is none, and Windows
  // answers FALSE.
  if (!lpAppName && !lpKeyName && !lpString) return FALSE;
  // A line break would add lines of its own to the file.
  if (!lpAppName || HasLineBreak(lpAppName) || HasLineBreak(lpKeyName) || HasLineBreak(lpString)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  u16string_view section(lpAppName);
  if (!lpKeyName) return Modify(lpFileName, [&](Profile& p) { return DeleteSection(p, section); });
  u16string_view key(lpKeyName);
  if (!lpString) return Modify(lpFileName, [&](Profile& p) { return DeleteEntry(p, section, key); });
  u16string_view value(lpString);
  return Modify(lpFileName, [&](Profile& p) { return SetEntry(p, section, key, value); });
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName) {
  auto app = Widen(lpAppName), key = Widen(lpKeyName), value = Widen(lpString), file = Widen(lpFileName);
  return WritePrivateProfileStringW(Ptr(app), Ptr(key), Ptr(value), Ptr(file));
}

BOOL WINAPI WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (!lpAppName || HasLineBreak(lpAppName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  u16string_view section(lpAppName);
  if (!lpString) return Modify(lpFileName, [&](Profile& p) { return DeleteSection(p, section); });
  std::vector<u16string> lines;
  for (const char16_t* line = lpString; *line; line += std::char_traits<char16_t>::length(line) + 1) {
    if (HasLineBreak(line)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    lines.emplace_back(line);
  }
  return Modify(lpFileName, [&](Profile& p) { return ReplaceSection(p, section, lines); });
}

BOOL WINAPI WritePrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct,
                                       LPCWSTR szFile) {
  if (!lpszSection || !lpszKey) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!lpStruct) return WritePrivateProfileStringW(lpszSection, lpszKey, nullptr, szFile);
  static const char16_t kHex[] = u"0123456789ABCDEF";
  auto* bytes = static_cast<const BYTE*>(lpStruct);
  u16string text;
  BYTE sum = 0;
  auto put = [&](BYTE b) {
    text += kHex[b >> 4];
    text += kHex[b & 0xF];
  };
  for (UINT i = 0; i < uSizeStruct; ++i) {
    put(bytes[i]);
    sum = static_cast<BYTE>(sum + bytes[i]);
  }
  put(sum);
  return WritePrivateProfileStringW(lpszSection, lpszKey, text.c_str(), szFile);
}

DWORD WINAPI GetProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize) {
  return GetPrivateProfileStringW(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, u"win.ini");
}

BOOL WINAPI WriteProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString) {
  return WritePrivateProfileStringW(lpAppName, lpKeyName, lpString, u"win.ini");
}

}  // extern "C"
