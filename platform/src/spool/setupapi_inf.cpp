// SetupAPI's INF calls (win/setupapi_inf.h) over the INF reader of
// internal/inf_text.h.
#include "win/setupapi_inf.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal/driver_store.h"
#include "internal/inf_text.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/files.h"
#include "win/icm.h"
#include "win/sysinfo.h"
#include "win/winspool.h"

namespace qvplat::spool {
namespace {

// What an HINF points to: the parsed INF and the directory ids set for it. SetupOpenInfFileW
// creates it and SetupCloseInfFile deletes it. Contexts refer to its lines by section and line
// number.
struct InfObject {
  InfText text;
  std::map<DWORD, std::u16string> directories;  // SetupSetDirectoryId
};

// Guards the table of open INFs, not the objects in it. Code that calls Infs() holds this lock.
std::mutex g_infLock;
std::set<InfObject*>& Infs() {
  // Allocated once and not freed, so the table still exists while other static objects are
  // destroyed at exit.
  static auto* infs = new std::set<InfObject*>;
  return *infs;
}

// Checks a handle against the table before anything reads through it. Closed handles, null and
// INVALID_HANDLE_VALUE all come back as nullptr.
InfObject* Resolve(HINF h) {
  std::lock_guard guard(g_infLock);
  auto* object = static_cast<InfObject*>(h);
  return Infs().count(object) ? object : nullptr;
}

BOOL InfFail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Wide turns null into an empty text and WidePtr turns it back into null, so the W call can still
// tell a missing argument from an empty one. The pointer refers to w, which has to outlive the
// call.
std::u16string Wide(LPCSTR s) { return s ? FromAnsi(s) : std::u16string(); }
const char16_t* WidePtr(LPCSTR s, const std::u16string& w) { return s ? w.c_str() : nullptr; }

// A text into a caller's buffer with the SetupAPI size rule.
template <class Char>
BOOL Deliver(const std::basic_string<Char>& text, Char* buffer, DWORD size, PDWORD required) {
  // Set before any check, so the caller learns the size even when the call fails. It counts
  // characters with the terminator: "abc" gives 4.
  if (required) *required = static_cast<DWORD>(text.size() + 1);
  // No buffer and size 0 is a successful size query; no buffer with a size is an error.
  if (!buffer) return size == 0 ? TRUE : InfFail(ERROR_INVALID_USER_BUFFER);
  if (size < text.size() + 1) return InfFail(ERROR_INSUFFICIENT_BUFFER);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return TRUE;
}

// Turns a context into its line, checking the handle and both numbers each time because the
// structure is in the caller's hands. The line belongs to the INF, so the pointer is good only
// while the handle stays open.
const InfLine* LineOf(PINFCONTEXT context) {
  if (!context) return nullptr;
  InfObject* inf = Resolve(context->Inf);
  if (!inf) return nullptr;
  const auto& sections = inf->text.Sections();
  if (context->Section >= sections.size() || context->Line >= sections[context->Section].lines.size()) return nullptr;
  return &sections[context->Section].lines[context->Line];
}

// A line without a key is matched by its first field, which lets plain lists such as file sections
// be searched by name.
bool KeyMatches(const InfLine& line, std::u16string_view key) {
  if (line.hasKey) return EqualNoCase(line.key, key);
  return !line.fields.empty() && EqualNoCase(line.fields[0], key);
}

// Searches from the given line to the end of one section; a null key takes the first line there.
// The section number must be valid. Since the start position is passed by value, out may be the
// very context the search started from. It is written only on a match.
BOOL FindFrom(InfObject* inf, UINT section, UINT line, const char16_t* key, PINFCONTEXT out) {
  const auto& lines = inf->text.Sections()[section].lines;
  for (UINT i = line; i < lines.size(); ++i)
    if (!key || KeyMatches(lines[i], key)) {
      out->Inf = out->CurrentInf = inf;
      out->Section = section;
      out->Line = i;
      return TRUE;
    }
  return InfFail(ERROR_LINE_NOT_FOUND);
}

std::u16string FolderOf(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

std::u16string NameOf(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The folder a directory id stands for.
std::u16string DirectoryOf(InfObject& inf, long id) {
  // Ids set by the caller come first, so SetupSetDirectoryIdW can also redirect the built-in ones
  // below. An unknown id gives an empty folder.
  if (auto it = inf.directories.find(static_cast<DWORD>(id)); it != inf.directories.end()) return it->second;
  switch (id) {
    case DIRID_WINDOWS: return WindowsDir();
    case DIRID_SYSTEM: return SystemDir();
    case DIRID_DRIVERS: return SystemDir() + u"\\drivers";
    case DIRID_INF: return WindowsDir() + u"\\INF";
    case DIRID_HELP: return WindowsDir() + u"\\Help";
    case DIRID_FONTS: return WindowsDir() + u"\\Fonts";
    case DIRID_COLOR: return SystemDir() + u"\\spool\\drivers\\color";
    case DIRID_PROGRAM_FILES: return u"C:\\Program Files";
    case DIRID_PRINTERDRIVER: {
      WCHAR dir[MAX_PATH] = {};
      DWORD needed = 0;
      // The size is passed in bytes, as the spooler call expects, not in characters.
      if (GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed))
        return dir;
      return {};
    }
    default: return {};
  }
}

// The destination folder of a file section ("DestinationDirs": the
// section's own line, else DefaultDestDir, else the system folder).
std::u16string DestinationOf(InfObject& inf, std::u16string_view fileSection) {
  const InfSection* dirs = inf.text.Find(u"DestinationDirs");
  const InfLine* chosen = nullptr;
  if (dirs) {
    // The loop has no break, so when a section is listed twice the later line wins; the default
    // below works the same way.
    for (auto& l : dirs->lines)
      if (l.hasKey && EqualNoCase(l.key, fileSection)) chosen = &l;
    if (!chosen)
      for (auto& l : dirs->lines)
        if (l.hasKey && EqualNoCase(l.key, u"DefaultDestDir")) chosen = &l;
  }
  if (!chosen || chosen->fields.empty()) return SystemDir();
  const long id = std::strtol(ToUtf8(chosen->fields[0]).c_str(), nullptr, 10);
  // For DIRID_ABSOLUTE the folder starts empty and the line's second field is the whole path. For
  // other ids that field is a subfolder: DIRID_SYSTEM with "x" gives the system folder followed by
  // `\x`.
  std::u16string folder = id == DIRID_ABSOLUTE ? std::u16string() : DirectoryOf(inf, id);
  if (chosen->fields.size() >= 2 && !chosen->fields[1].empty())
    folder = folder.empty() ? chosen->fields[1] : folder + u"\\" + chosen->fields[1];
  return folder;
}

// The files of the install section's CopyFiles or DelFiles: (target folder,
// installed name, source name).
struct FileEntry {
  std::u16string folder, target, source;
};

// Resolves one directive into a flat list that Install can go through. Each field names a file
// section or, after "@", a single file. Lines of the same directive add up in the order of the
// INF, and names of sections that do not exist are passed over.
std::vector<FileEntry> FilesOf(InfObject& inf, std::u16string_view section, std::u16string_view directive) {
  std::vector<FileEntry> out;
  const InfSection* install = inf.text.Find(section);
  if (!install) return out;
  for (auto& line : install->lines) {
    if (!line.hasKey || !EqualNoCase(line.key, directive)) continue;
    for (auto& item : line.fields) {
      if (item.empty()) continue;
      if (item[0] == u'@') {
        const std::u16string file = item.substr(1);
        // A single file has no section of its own, so the default entry's name is looked up
        // directly; source and target share one name.
        out.push_back({DestinationOf(inf, u"DefaultDestDir"), file, file});
        continue;
      }
      const InfSection* files = inf.text.Find(item);
      if (!files) continue;
      const std::u16string folder = DestinationOf(inf, item);
      for (auto& f : files->lines) {
        // The installed name comes first and the name on the media second. "a.dll,a.dl_" installs
        // a.dl_ as a.dll, and "a.dll" or "a.dll,,x" uses a.dll for both.
        std::u16string target = f.hasKey ? f.key : (f.fields.empty() ? std::u16string() : f.fields[0]);
        std::u16string source = f.fields.size() >= 2 && !f.fields[1].empty() && !f.hasKey ? f.fields[1] : target;
        if (!target.empty()) out.push_back({folder, target, source});
      }
    }
  }
  return out;
}

// HKR stands for the key the caller passed in. If that is null the result is the same as for an
// unknown name, and AddRegistry then stops with ERROR_INVALID_DATA.
HKEY RootOf(std::u16string_view name, HKEY relative) {
  if (EqualNoCase(name, u"HKLM")) return HKEY_LOCAL_MACHINE;
  if (EqualNoCase(name, u"HKCU")) return HKEY_CURRENT_USER;
  if (EqualNoCase(name, u"HKCR")) return HKEY_CLASSES_ROOT;
  if (EqualNoCase(name, u"HKU")) return HKEY_USERS;
  if (EqualNoCase(name, u"HKR")) return relative;
  return nullptr;
}

// Carries out the AddReg lines of a section. It stops at the first error, and what was written
// before stays. A missing section counts as nothing to do.
DWORD AddRegistry(InfObject& inf, std::u16string_view section, HKEY relative) {
  const InfSection* install = inf.text.Find(section);
  if (!install) return ERROR_SUCCESS;
  for (auto& line : install->lines) {
    if (!line.hasKey || !EqualNoCase(line.key, u"AddReg")) continue;
    for (auto& name : line.fields) {
      const InfSection* reg = inf.text.Find(name);
      if (!reg) continue;
      for (auto& l : reg->lines) {
        std::vector<std::u16string> f = l.fields;
        // If the reader split the line at an equals sign, the key is put back in front so that the
        // positions hold: root, subkey, value name, flags, data.
        if (l.hasKey) f.insert(f.begin(), l.key);
        if (f.size() < 2) continue;
        HKEY root = RootOf(f[0], relative);
        if (!root) return ERROR_INVALID_DATA;
        HKEY key = nullptr;
        LONG rc = RegCreateKeyExW(root, f[1].c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
        // With two fields only the key is created. With three the value is written as an empty
        // string, since flags default to 0 and the data to nothing.
        if (f.size() >= 3) {
          const DWORD flags = f.size() >= 4 ? static_cast<DWORD>(std::strtoul(ToUtf8(f[3]).c_str(), nullptr, 0)) : 0;
          const std::u16string data = f.size() >= 5 ? f[4] : std::u16string();
          // An empty value name is passed as null, which addresses the key's default value.
          const char16_t* value = f[2].empty() ? nullptr : f[2].c_str();
          // This test must come before the next one, because the DWORD type also has the
          // 0x00010000 bit that selects a multi-string. Flags 0x00010001 write a DWORD, 0x00010000
          // a multi-string.
          if ((flags & 0xFFFF0001) == 0x00010001) {
            DWORD v = static_cast<DWORD>(std::strtoul(ToUtf8(data).c_str(), nullptr, 0));
            rc = RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
          } else if (flags & 0x00010000) {
            std::u16string multi;
            // Every field from the fifth on is one string with its own terminator, and one more
            // ends the list: "a" and "b" make 5 characters, written as 10 bytes.
            for (size_t i = 4; i < f.size(); ++i) multi += f[i] + u'\0';
            multi += u'\0';
            rc = RegSetValueExW(key, value, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()),
                                static_cast<DWORD>(multi.size() * 2));
          } else {
            rc = RegSetValueExW(key, value, 0, (flags & 0x00020000) ? REG_EXPAND_SZ : REG_SZ,
                                reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>((data.size() + 1) * 2));
          }
        }
        // Closed before the result is tested, so the key is not left open when a write fails.
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
      }
    }
  }
  return ERROR_SUCCESS;
}

// Runs the parts chosen by flags in a fixed order: deletions, copies, then registry entries. The
// first error ends the install and nothing already done is undone.
DWORD Install(InfObject& inf, std::u16string_view section, UINT flags, HKEY relative, const std::u16string& root,
              UINT copyFlags) {
  if (!inf.text.Find(section)) return ERROR_SECTION_NOT_FOUND;
  if (flags & SPINST_FILES) {
    // Without a source root the files are taken from the folder of the INF itself.
    const std::u16string sourceRoot = root.empty() ? FolderOf(inf.text.Path()) : root;
    for (auto& f : FilesOf(inf, section, u"DelFiles")) {
      const std::u16string target = f.folder + u"\\" + f.target;
      // A file that is not there is no error; one that exists and cannot be deleted ends the
      // install.
      if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteFileW(target.c_str()))
        return GetLastError();
    }
    for (auto& f : FilesOf(inf, section, u"CopyFiles")) {
      if (f.folder.empty()) return ERROR_PATH_NOT_FOUND;
      // The result is not tested, since the folder often exists already. This makes just the last
      // level; if a parent is missing, the copy below reports the failure.
      CreateDirectoryW(f.folder.c_str(), nullptr);
      const std::u16string target = f.folder + u"\\" + f.target;
      const bool exists = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
      // The two flags are opposites: SP_COPY_NOOVERWRITE skips files that exist,
      // SP_COPY_REPLACEONLY skips those that do not. A skipped file does not fail the install.
      if (exists && (copyFlags & SP_COPY_NOOVERWRITE)) continue;
      if (!exists && (copyFlags & SP_COPY_REPLACEONLY)) continue;
      if (DWORD error = CopyMediaFile(sourceRoot + u"\\" + f.source, target)) return error;
    }
  }
  if (flags & SPINST_REGISTRY)
    if (DWORD error = AddRegistry(inf, section, relative)) return error;
  return ERROR_SUCCESS;
}

// ---- The INF folder's copies ----------------------------------------------------------
// oem<n>.inf beside oem<n>.pnf: our own record of where it came from and, on
// Windows Vista and later, its driver store copy ("source=", "store=" lines).
std::u16string InfFolder() { return WindowsDir() + u"\\INF"; }
std::u16string OemInf(int n) { return InfFolder() + u"\\oem" + FromUtf8(std::to_string(n)) + u".inf"; }

// A file that cannot be read and an empty file both give an empty text, so callers that must tell
// them apart check for the file themselves.
std::string ReadFileText(const std::u16string& path) {
  bool ok = false;
  std::ifstream in(ToHostPath(path, &ok), std::ios::binary);
  if (!ok || !in) return {};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads one value from the record beside an INF copy, or an empty text if there is none. The path
// must end in a four-character extension, which is swapped for .pnf.
std::u16string PnfValue(const std::u16string& infCopy, std::string_view key) {
  std::u16string pnf = infCopy.substr(0, infCopy.size() - 4) + u".pnf";
  std::string text = ReadFileText(pnf);
  size_t at = text.find(std::string(key) + "=");
  if (at == std::string::npos) return {};
  size_t end = text.find('\n', at);
  // For "store=abc" and a line break, at is 0 and end is 9; the value starts at 6 and has 9 - 0 -
  // 5 - 1 = 3 characters.
  return FromUtf8(text.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1));
}

// Goes through the INF folder's oem<n>.inf copies until `match` takes one
// (then named in *found); the first free number, or -1 when none is free.
int WalkOemInfs(const std::function<bool(const std::u16string&)>& match, std::u16string* found) {
  // Makes sure the folder exists before a caller copies into the number returned; that it exists
  // already is the usual case.
  CreateDirectoryW(InfFolder().c_str(), nullptr);
  int free = -1;
  for (int n = 0; n < 10000; ++n) {
    const std::u16string candidate = OemInf(n);
    if (GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) {
      if (free < 0) free = n;
      // Numbers may have gaps, so the search goes on past the first free one, but not through all
      // 10000. With 3 free, it ends at the first unused number above 19.
      if (n > free + 16) break;
      continue;
    }
    // The walk stops at a match, perhaps before it has met a free number. The result can then be
    // -1 although numbers are free, so callers look at *found first.
    if (match(candidate)) {
      *found = candidate;
      break;
    }
  }
  return free;
}

bool VistaOrLater() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  return GetVersionExW(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion >= 6;
}

// Copies an INF into the INF folder under an oem name, or reuses an equal copy, and records its
// origin. *copy is also set when the call fails because SP_COPY_NOOVERWRITE found an equal copy.
BOOL CopyOemInf(const std::u16string& source, DWORD style, std::u16string* copy) {
  const std::string bytes = ReadFileText(source);
  if (GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES) return InfFail(ERROR_FILE_NOT_FOUND);
  InfText text;
  DWORD error = 0;
  UINT line = 0;
  // The parsed text is not used further; loading it refuses a file that is not a readable INF
  // before anything is staged or copied.
  if (!text.Load(source, &error, &line)) return InfFail(error);
  auto sameText = [&](const std::u16string& c) { return ReadFileText(c) == bytes; };
  std::u16string same;
  if (style & SP_COPY_NOOVERWRITE) {
    WalkOemInfs(sameText, &same);
    if (!same.empty()) {
      *copy = same;
      return InfFail(ERROR_FILE_EXISTS);
    }
  }
  std::string record = "source=" + ToUtf8(source) + "\n";
  // The same INF copied before keeps its name; on Windows Vista and later
  // the copy stands for one package of the driver store, where the
  // spooler's package installs take it from, so a changed package of the
  // same INF gets a copy of its own while its older one is still there. The
  // package is staged first: what it replaces in the store takes its copy
  // here with it.
  std::function<bool(const std::u16string&)> match = sameText;
  if (VistaOrLater()) {
    WCHAR stored[MAX_PATH] = {};
    ULONG length = MAX_PATH;
    HRESULT hr = UploadToStore(nullptr, source.c_str(), nullptr, 0, stored, &length);
    if (FAILED(hr))
      return InfFail((hr & 0xFFFF0000) == 0x80070000 ? static_cast<DWORD>(hr & 0xFFFF) : ERROR_GEN_FAILURE);
    record += "store=" + ToUtf8(stored) + "\n";
    const std::u16string package = stored;
    // package is captured by value because the function object is used after this block has ended;
    // sameText lives as long as the function and is captured by reference.
    match = [&, package](const std::u16string& c) {
      if (!sameText(c)) return false;
      const std::u16string before = PnfValue(c, "store");
      // An equal copy may be taken over if it has no store record, already stands for this
      // package, or names a package that no longer exists.
      return before.empty() || EqualNoCase(before, package) ||
             GetFileAttributesW(before.c_str()) == INVALID_FILE_ATTRIBUTES;
    };
  }
  const int free = WalkOemInfs(match, &same);
  if (!same.empty()) {
    *copy = same;
  } else {
    if (free < 0) return InfFail(ERROR_FILE_EXISTS);
    *copy = OemInf(free);
    // The last error is the one CopyFileW set, so it is left as it is.
    if (!CopyFileW(source.c_str(), copy->c_str(), FALSE)) return FALSE;
  }
  bool ok = false;
  // Written for a reused copy as well, so that its record names the latest source and package.
  std::ofstream(ToHostPathForWriting(copy->substr(0, copy->size() - 4) + u".pnf", &ok), std::ios::trunc) << record;
  return TRUE;
}

}  // namespace

// Removes every oem copy recorded for one store package, one per round, until the walk finds no
// more. stored must not be empty, since a copy without a store line reads as an empty value and
// would match.
void ForgetOemInfsOf(const std::u16string& stored) {
  for (;;) {
    std::u16string copy;
    WalkOemInfs([&](const std::u16string& c) { return EqualNoCase(PnfValue(c, "store"), stored); }, &copy);
    if (copy.empty()) return;
    DeleteFileW((copy.substr(0, copy.size() - 4) + u".pnf").c_str());
    // Giving up here keeps the loop from coming back to a copy that cannot be deleted.
    if (!DeleteFileW(copy.c_str())) return;
  }
}

// Makes sure a store package has an oem copy. The match is by the recorded package alone, not by
// the INF's text, so calling it again for the same package changes nothing.
DWORD LeaveOemInfFor(const std::u16string& source, const std::u16string& stored) {
  std::u16string same;
  const int free =
      WalkOemInfs([&](const std::u16string& c) { return EqualNoCase(PnfValue(c, "store"), stored); }, &same);
  if (!same.empty()) return ERROR_SUCCESS;
  if (free < 0) return ERROR_FILE_EXISTS;
  const std::u16string copy = OemInf(free);
  // TRUE makes the copy fail if the name has been taken since the walk, instead of overwriting
  // another INF.
  if (!CopyFileW(source.c_str(), copy.c_str(), TRUE)) return GetLastError();
  bool ok = false;
  std::ofstream pnf(ToHostPathForWriting(copy.substr(0, copy.size() - 4) + u".pnf", &ok), std::ios::trunc);
  pnf << "source=" << ToUtf8(source) << "\n" << "store=" << ToUtf8(stored) << "\n";
  // A copy without its record could not be traced to its package later, so it is deleted again if
  // the record cannot be written.
  if (!ok || !pnf.flush()) {
    DeleteFileW(copy.c_str());
    return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

}  // namespace qvplat::spool

using namespace qvplat::spool;
using qvplat::EqualNoCase;
using qvplat::SystemDir;
using qvplat::ToAnsi;
using qvplat::ToUtf8;

extern "C" {

// Loads and checks the INF before entering it in the table. ErrorLine is set only when loading
// fails. Failure is INVALID_HANDLE_VALUE, not null.
HINF WINAPI SetupOpenInfFileW(LPCWSTR FileName, LPCWSTR, DWORD InfStyle, PUINT ErrorLine) {
  if (!FileName || !*FileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string path = FileName;
  // A bare name is one of the INF folder's.
  if (path.find_first_of(u"\\/:") == std::u16string::npos) path = InfFolder() + u"\\" + path;
  auto inf = std::make_unique<InfObject>();
  DWORD error = 0;
  UINT line = 0;
  if (!inf->text.Load(path, &error, &line)) {
    if (ErrorLine) *ErrorLine = line;
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // A style of 0 accepts any INF; otherwise one common bit is enough.
  if (InfStyle && !(InfStyle & inf->text.Style())) {
    SetLastError(ERROR_WRONG_INF_STYLE);
    return INVALID_HANDLE_VALUE;
  }
  // From here the table stands for the ownership: the object lives until SetupCloseInfFile takes
  // it out.
  std::lock_guard guard(g_infLock);
  InfObject* object = inf.release();
  Infs().insert(object);
  return object;
}

HINF WINAPI SetupOpenInfFileA(LPCSTR FileName, LPCSTR InfClass, DWORD InfStyle, PUINT ErrorLine) {
  const std::u16string name = Wide(FileName), cls = Wide(InfClass);
  return SetupOpenInfFileW(WidePtr(FileName, name), WidePtr(InfClass, cls), InfStyle, ErrorLine);
}

// Only the caller whose erase succeeds goes on to delete, so an unknown or already closed handle
// is ignored. The object is deleted after the lock is released.
void WINAPI SetupCloseInfFile(HINF InfHandle) {
  InfObject* object = nullptr;
  {
    std::lock_guard guard(g_infLock);
    object = static_cast<InfObject*>(InfHandle);
    if (!Infs().erase(object)) return;
  }
  delete object;
}

BOOL WINAPI SetupGetInfInformationW(LPCVOID InfSpec, DWORD SearchControl, PSP_INF_INFORMATION ReturnBuffer,
                                    DWORD ReturnBufferSize, PDWORD RequiredSize) {
  DWORD style = 0;
  if (SearchControl == INFINFO_INF_SPEC_IS_HINF) {
    InfObject* inf = Resolve(const_cast<PVOID>(InfSpec));
    if (!inf) return InfFail(ERROR_INVALID_HANDLE);
    style = inf->text.Style();
  } else {
    if (!InfSpec) return InfFail(ERROR_INVALID_PARAMETER);
    // When the spec is a file name, the INF is opened just to read its style and closed again; its
    // open error is passed on as the last error.
    HINF h = SetupOpenInfFileW(static_cast<LPCWSTR>(InfSpec), nullptr, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    style = Resolve(h)->text.Style();
    SetupCloseInfFile(h);
  }
  const DWORD size = sizeof(SP_INF_INFORMATION);
  if (RequiredSize) *RequiredSize = size;
  if (!ReturnBuffer) return TRUE;
  if (ReturnBufferSize < size) return InfFail(ERROR_INSUFFICIENT_BUFFER);
  ReturnBuffer->InfStyle = style;
  ReturnBuffer->InfCount = 1;
  ReturnBuffer->VersionData[0] = 0;
  return TRUE;
}

BOOL WINAPI SetupGetInfInformationA(LPCVOID InfSpec, DWORD SearchControl, PSP_INF_INFORMATION ReturnBuffer,
                                    DWORD ReturnBufferSize, PDWORD RequiredSize) {
  // Here InfSpec is a handle, not text, and must not be converted.
  if (SearchControl == INFINFO_INF_SPEC_IS_HINF)
    return SetupGetInfInformationW(InfSpec, SearchControl, ReturnBuffer, ReturnBufferSize, RequiredSize);
  const std::u16string name = Wide(static_cast<LPCSTR>(InfSpec));
  return SetupGetInfInformationW(InfSpec ? name.c_str() : nullptr, SearchControl, ReturnBuffer, ReturnBufferSize,
                                 RequiredSize);
}

// Looks in the first section of that name and not in later ones. A missing section and a missing
// line give different errors; an existing section without lines gives ERROR_LINE_NOT_FOUND.
BOOL WINAPI SetupFindFirstLineW(HINF InfHandle, LPCWSTR Section, LPCWSTR Key, PINFCONTEXT Context) {
  InfObject* inf = Resolve(InfHandle);
  if (!inf || !Section || !Context) return InfFail(ERROR_INVALID_PARAMETER);
  const auto& sections = inf->text.Sections();
  for (UINT i = 0; i < sections.size(); ++i)
    if (EqualNoCase(sections[i].name, Section)) return FindFrom(inf, i, 0, Key, Context);
  return InfFail(ERROR_SECTION_NOT_FOUND);
}

BOOL WINAPI SetupFindFirstLineA(HINF InfHandle, LPCSTR Section, LPCSTR Key, PINFCONTEXT Context) {
  const std::u16string section = Wide(Section), key = Wide(Key);
  return SetupFindFirstLineW(InfHandle, WidePtr(Section, section), WidePtr(Key, key), Context);
}

BOOL WINAPI SetupFindNextLine(PINFCONTEXT ContextIn, PINFCONTEXT ContextOut) {
  // LineOf also proves that the handle is live, which the cast in the next statement relies on.
  if (!LineOf(ContextIn) || !ContextOut) return InfFail(ERROR_INVALID_PARAMETER);
  return FindFrom(static_cast<InfObject*>(ContextIn->Inf), ContextIn->Section, ContextIn->Line + 1, nullptr,
                  ContextOut);
}

BOOL WINAPI SetupFindNextMatchLineW(PINFCONTEXT ContextIn, LPCWSTR Key, PINFCONTEXT ContextOut) {
  if (!LineOf(ContextIn) || !ContextOut) return InfFail(ERROR_INVALID_PARAMETER);
  return FindFrom(static_cast<InfObject*>(ContextIn->Inf), ContextIn->Section, ContextIn->Line + 1, Key, ContextOut);
}

BOOL WINAPI SetupFindNextMatchLineA(PINFCONTEXT ContextIn, LPCSTR Key, PINFCONTEXT ContextOut) {
  const std::u16string key = Wide(Key);
  return SetupFindNextMatchLineW(ContextIn, WidePtr(Key, key), ContextOut);
}

// An existing section without lines gives 0; a missing section or a bad handle gives -1.
LONG WINAPI SetupGetLineCountW(HINF InfHandle, LPCWSTR Section) {
  InfObject* inf = Resolve(InfHandle);
  if (!inf || !Section) return -1;
  const InfSection* s = inf->text.Find(Section);
  return s ? static_cast<LONG>(s->lines.size()) : -1;
}

LONG WINAPI SetupGetLineCountA(HINF InfHandle, LPCSTR Section) {
  const std::u16string section = Wide(Section);
  return SetupGetLineCountW(InfHandle, WidePtr(Section, section));
}

// The key is not counted, so valid field numbers run from 1 to this count, with 0 for the key. An
// invalid context also gives 0.
DWORD WINAPI SetupGetFieldCount(PINFCONTEXT Context) {
  const InfLine* line = LineOf(Context);
  return line ? static_cast<DWORD>(line->fields.size()) : 0;
}

BOOL WINAPI SetupGetStringFieldW(PINFCONTEXT Context, DWORD FieldIndex, LPWSTR ReturnBuffer, DWORD ReturnBufferSize,
                                 PDWORD RequiredSize) {
  const InfLine* line = LineOf(Context);
  if (!line) return InfFail(ERROR_INVALID_PARAMETER);
  std::u16string text;
  // Field 0 is the key, and a line without one gives an empty text, not an error. Fields count
  // from 1, so index 1 reads fields[0].
  if (FieldIndex == 0) text = line->hasKey ? line->key : std::u16string();
  else if (FieldIndex <= line->fields.size()) text = line->fields[FieldIndex - 1];
  else return InfFail(ERROR_INVALID_PARAMETER);
  return Deliver(text, ReturnBuffer, ReturnBufferSize, RequiredSize);
}

BOOL WINAPI SetupGetStringFieldA(PINFCONTEXT Context, DWORD FieldIndex, LPSTR ReturnBuffer, DWORD ReturnBufferSize,
                                 PDWORD RequiredSize) {
  // Asks for the length first, then fetches the text. For "abc" needed is 4 and the terminator is
  // cut off again. The size the caller sees is that of the converted text, which may differ from
  // the wide one.
  DWORD needed = 0;
  if (!SetupGetStringFieldW(Context, FieldIndex, nullptr, 0, &needed)) return FALSE;
  std::u16string wide(needed, u'\0');
  SetupGetStringFieldW(Context, FieldIndex, wide.data(), needed, &needed);
  wide.resize(needed ? needed - 1 : 0);
  return Deliver(ToAnsi(wide), ReturnBuffer, ReturnBufferSize, RequiredSize);
}

BOOL WINAPI SetupGetIntField(PINFCONTEXT Context, DWORD FieldIndex, PINT IntegerValue) {
  const InfLine* line = LineOf(Context);
  if (!line || !IntegerValue) return InfFail(ERROR_INVALID_PARAMETER);
  std::u16string text = FieldIndex == 0 ? line->key : FieldIndex <= line->fields.size() ? line->fields[FieldIndex - 1]
                                                                                        : std::u16string();
  const std::string digits = ToUtf8(text);
  char* end = nullptr;
  // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0: "0x10" gives 16 and "010"
  // gives 8. Text left after the number, as in "12a", makes it invalid.
  long v = std::strtol(digits.c_str(), &end, 0);
  if (digits.empty() || *end) return InfFail(ERROR_INVALID_DATA);
  *IntegerValue = static_cast<INT>(v);
  return TRUE;
}

BOOL WINAPI SetupGetLineTextA(PINFCONTEXT Context, HINF InfHandle, LPCSTR Section, LPCSTR Key, LPSTR ReturnBuffer,
                              DWORD ReturnBufferSize, PDWORD RequiredSize) {
  INFCONTEXT found{};
  // With a context, the handle, section and key are ignored. Without one they are used to find the
  // line.
  if (!Context) {
    if (!SetupFindFirstLineA(InfHandle, Section, Key, &found)) return FALSE;
    Context = &found;
  }
  const InfLine* line = LineOf(Context);
  if (!line) return InfFail(ERROR_INVALID_PARAMETER);
  std::u16string text;
  // The fields are joined with commas and the key is left out: a line x = a,b gives "a,b".
  for (size_t i = 0; i < line->fields.size(); ++i) text += (i ? u"," : u"") + line->fields[i];
  return Deliver(ToAnsi(text), ReturnBuffer, ReturnBufferSize, RequiredSize);
}

HSPFILEQ WINAPI SetupOpenFileQueue() {
  // The queue's work is done at once by the section install; the handle is
  // kept for the calls that name it.
  return new int(0);
}

BOOL WINAPI SetupCloseFileQueue(HSPFILEQ QueueHandle) {
  if (!QueueHandle || QueueHandle == INVALID_HANDLE_VALUE) return InfFail(ERROR_INVALID_HANDLE);
  delete static_cast<int*>(QueueHandle);
  return TRUE;
}

// Adds or replaces a folder for one id in this INF alone; null removes it, so that a built-in
// meaning applies again. Call it before the install, which looks the folders up as it runs.
BOOL WINAPI SetupSetDirectoryIdW(HINF InfHandle, DWORD Id, LPCWSTR Directory) {
  InfObject* inf = Resolve(InfHandle);
  if (!inf) return InfFail(ERROR_INVALID_HANDLE);
  if (Directory) inf->directories[Id] = Directory;
  else inf->directories.erase(Id);
  return TRUE;
}

BOOL WINAPI SetupSetDirectoryIdA(HINF InfHandle, DWORD Id, LPCSTR Directory) {
  const std::u16string dir = Wide(Directory);
  return SetupSetDirectoryIdW(InfHandle, Id, WidePtr(Directory, dir));
}

// The context is a mere token for the callbacks below, which ignore it; it has to be given back to
// SetupTermDefaultQueueCallback to be freed.
PVOID WINAPI SetupInitDefaultQueueCallback(HWND) { return new int(1); }
void WINAPI SetupTermDefaultQueueCallback(PVOID Context) { delete static_cast<int*>(Context); }
UINT WINAPI SetupDefaultQueueCallbackA(PVOID, UINT, UINT_PTR, UINT_PTR) { return FILEOP_DOIT; }
UINT WINAPI SetupDefaultQueueCallbackW(PVOID, UINT, UINT_PTR, UINT_PTR) { return FILEOP_DOIT; }

// Does the whole install before returning. The window, callback and device arguments are not used,
// so a callback is not asked about single files.
BOOL WINAPI SetupInstallFromInfSectionW(HWND, HINF InfHandle, LPCWSTR SectionName, UINT Flags, HKEY RelativeKeyRoot,
                                        LPCWSTR SourceRootPath, UINT CopyFlags, PSP_FILE_CALLBACK_W, PVOID, PVOID,
                                        PVOID) {
  InfObject* inf = Resolve(InfHandle);
  if (!inf) return InfFail(ERROR_INVALID_HANDLE);
  if (!SectionName) return InfFail(ERROR_INVALID_PARAMETER);
  DWORD error = Install(*inf, SectionName, Flags, RelativeKeyRoot, SourceRootPath ? SourceRootPath : u"", CopyFlags);
  return error ? InfFail(error) : TRUE;
}

BOOL WINAPI SetupInstallFromInfSectionA(HWND Owner, HINF InfHandle, LPCSTR SectionName, UINT Flags,
                                        HKEY RelativeKeyRoot, LPCSTR SourceRootPath, UINT CopyFlags,
                                        PSP_FILE_CALLBACK_A, PVOID Context, PVOID DeviceInfoSet,
                                        PVOID DeviceInfoData) {
  const std::u16string section = Wide(SectionName), root = Wide(SourceRootPath);
  // The ANSI callback is replaced by null, as its type does not fit the wide call, which makes no
  // use of one anyway.
  return SetupInstallFromInfSectionW(Owner, InfHandle, WidePtr(SectionName, section), Flags, RelativeKeyRoot,
                                     WidePtr(SourceRootPath, root), CopyFlags, nullptr, Context, DeviceInfoSet,
                                     DeviceInfoData);
}

BOOL WINAPI SetupCopyOEMInfW(LPCWSTR SourceInfFileName, LPCWSTR, DWORD, DWORD CopyStyle, LPWSTR DestinationInfFileName,
                             DWORD DestinationInfFileNameSize, PDWORD RequiredSize,
                             LPWSTR* DestinationInfFileNameComponent) {
  if (!SourceInfFileName || !*SourceInfFileName) return InfFail(ERROR_INVALID_PARAMETER);
  std::u16string copy;
  BOOL ok = CopyOemInf(SourceInfFileName, CopyStyle, &copy);
  // ERROR_FILE_EXISTS does not end the call yet, so that the caller can be told the name of the
  // copy already there.
  if (!ok && GetLastError() != ERROR_FILE_EXISTS) return FALSE;
  // Kept now, because delivering the name may set another last error.
  const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  if (DestinationInfFileName || RequiredSize) {
    // The INF has been copied by this point, so a buffer that is too small fails the call but
    // leaves the copy in place.
    if (!Deliver(copy, DestinationInfFileName, DestinationInfFileNameSize, RequiredSize)) return FALSE;
    if (DestinationInfFileName && DestinationInfFileNameComponent)
      *DestinationInfFileNameComponent = DestinationInfFileName + (copy.size() - NameOf(copy).size());
  }
  return error ? InfFail(error) : TRUE;
}

BOOL WINAPI SetupCopyOEMInfA(LPCSTR SourceInfFileName, LPCSTR OEMSourceMediaLocation, DWORD OEMSourceMediaType,
                             DWORD CopyStyle, LPSTR DestinationInfFileName, DWORD DestinationInfFileNameSize,
                             PDWORD RequiredSize, LPSTR* DestinationInfFileNameComponent) {
  const std::u16string source = Wide(SourceInfFileName), media = Wide(OEMSourceMediaLocation);
  WCHAR wide[MAX_PATH] = {};
  DWORD needed = 0;
  BOOL ok = SetupCopyOEMInfW(WidePtr(SourceInfFileName, source), WidePtr(OEMSourceMediaLocation, media),
                             OEMSourceMediaType, CopyStyle, wide, MAX_PATH, &needed, nullptr);
  const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  // On ERROR_FILE_EXISTS the wide call has still filled in the name, so it is converted and
  // delivered before the error is returned.
  if (!ok && error != ERROR_FILE_EXISTS) return FALSE;
  const std::string copy = ToAnsi(wide);
  if (DestinationInfFileName || RequiredSize) {
    if (!Deliver(copy, DestinationInfFileName, DestinationInfFileNameSize, RequiredSize)) return FALSE;
    if (DestinationInfFileName && DestinationInfFileNameComponent) {
      char* slash = std::strrchr(DestinationInfFileName, '\\');
      *DestinationInfFileNameComponent = slash ? slash + 1 : DestinationInfFileName;
    }
  }
  return error ? InfFail(error) : TRUE;
}

BOOL WINAPI SetupGetInfDriverStoreLocationW(LPCWSTR FileName, PVOID, LPCWSTR, LPWSTR ReturnBuffer,
                                            DWORD ReturnBufferSize, PDWORD RequiredSize) {
  if (!FileName || !*FileName) return InfFail(ERROR_INVALID_PARAMETER);
  // Runs before the lookup, so that the answer reflects the store after this step.
  qvplat::spool::FinishCutStoreRemovals();
  std::u16string path = FileName;
  if (path.find_first_of(u"\\/:") == std::u16string::npos) path = InfFolder() + u"\\" + path;
  const std::u16string storeRoot = SystemDir() + u"\\DriverStore\\FileRepository\\";
  std::u16string store;
  // A path already inside the store is its own answer. Otherwise the record beside the INF names
  // the package; the length test keeps PnfValue from cutting an extension off a shorter path.
  if (path.size() > storeRoot.size() && EqualNoCase(std::u16string_view(path).substr(0, storeRoot.size()), storeRoot))
    store = path;
  else if (path.size() > 4)
    store = PnfValue(path, "store");
  // A record can outlive its package, so the stored file has to exist for the location to be
  // given.
  if (store.empty() || GetFileAttributesW(store.c_str()) == INVALID_FILE_ATTRIBUTES) return InfFail(ERROR_NOT_FOUND);
  return Deliver(store, ReturnBuffer, ReturnBufferSize, RequiredSize);
}

BOOL WINAPI SetupGetInfDriverStoreLocationA(LPCSTR FileName, PVOID AlternatePlatformInfo, LPCSTR LocaleName,
                                            LPSTR ReturnBuffer, DWORD ReturnBufferSize, PDWORD RequiredSize) {
  const std::u16string name = Wide(FileName), locale = Wide(LocaleName);
  WCHAR wide[MAX_PATH] = {};
  DWORD needed = 0;
  if (!SetupGetInfDriverStoreLocationW(WidePtr(FileName, name), AlternatePlatformInfo, WidePtr(LocaleName, locale),
                                       wide, MAX_PATH, &needed))
    return FALSE;
  return Deliver(ToAnsi(wide), ReturnBuffer, ReturnBufferSize, RequiredSize);
}

// Returns the error code itself, with 0 for success, and does not set the last error itself.
// CompressionType is written only after a successful copy.
DWORD WINAPI SetupDecompressOrCopyFileW(LPCWSTR SourceFileName, LPCWSTR TargetFileName, PUINT CompressionType) {
  if (!SourceFileName || !TargetFileName) return ERROR_INVALID_PARAMETER;
  bool compressed = false;
  DWORD error = CopyMediaFile(SourceFileName, TargetFileName, &compressed);
  if (!error && CompressionType) *CompressionType = compressed ? FILE_COMPRESSION_WINLZA : FILE_COMPRESSION_NONE;
  return error;
}

DWORD WINAPI SetupDecompressOrCopyFileA(LPCSTR SourceFileName, LPCSTR TargetFileName, PUINT CompressionType) {
  if (!SourceFileName || !TargetFileName) return ERROR_INVALID_PARAMETER;
  // The converted names are temporaries that last until the end of this statement, which covers
  // the whole call.
  return SetupDecompressOrCopyFileW(Wide(SourceFileName).c_str(), Wide(TargetFileName).c_str(), CompressionType);
}

}  // extern "C"
