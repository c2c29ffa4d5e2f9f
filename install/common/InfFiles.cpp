// INF reading and driver file copying (qvinst/InfFiles.h).
#include "internal/ansi_text.h"
#include "qvinst/InfFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qvinst/ChildProcess.h"
#include "qvinst/SystemKind.h"
#include "win/lzexpand.h"
#include "win/version.h"

namespace qvinst {
namespace {

// Reads driver INF files through the Windows profile calls and puts the driver files they name in
// place. The lookups run from manufacturer to models section, to install section, and from there
// to the data section and the CopyFiles list, with ReadInfValue and ReadInfKeys underneath. Path
// helpers, version comparison and expansion of compressed media files form a second layer, in
// which DecompressToFolder serves the version, date and copy functions. No state is kept in memory
// between calls; results leave as return values or out parameters. PreCopyDriver9x joins both
// layers: it decides about each listed file first, then copies, leaving files in use to a rename
// at restart.
constexpr DWORD kValueChars = MAX_PATH;  // 259 characters and the NUL



// An empty path fails as well, so a caller that tests Fits needs no separate check for it.
bool Fits(const std::string& path) { return !path.empty() && path.size() <= kMaxPathChars; }

// The result keeps its dot, as callers compare it with texts such as ".dll". A dot in a folder
// name does not count: "C:\a.b\file" gives an empty text, "C:\a.b\ps.drv" gives ".drv".
std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  const size_t slash = name.find_last_of('\\');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return name.substr(dot);
}

// The short form of a path; the path itself when it has none and is short
// enough for the LZ calls' buffers.
bool ShortForm(const std::string& path, size_t longest, std::string* out) {
  char buffer[MAX_PATH] = {};
  const DWORD n = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
  // The call answers 0 on failure and the size it needs when the buffer is too small, so only a
  // value between the two means the buffer holds a full path.
  if (n > 0 && n < sizeof buffer) {
    *out = buffer;
    return true;
  }
  // The limit counts characters without the NUL: with longest at 128, a path of 127 characters
  // still passes as it is.
  if (path.size() >= longest) return false;
  *out = path;
  return true;
}

bool Normal(const std::string& path) { return SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL) != FALSE; }

// Takes the plain file when it is there and otherwise its compressed name in the same folder, so
// "ps.dll" is looked for as "ps.dl_" next. Neither being there is a failure before the destination
// is touched.
bool ExpandWithTool(const std::string& source, const std::string& destination) {
  std::string from = source;
  if (!FileExists(from)) {
    std::string folder, name;
    SplitPath(source, &folder, &name);
    from = folder + "\\" + CompressedName(name);
    if (!FileExists(from)) return false;
  }
  // A read-only file from an earlier install would stop the tool from writing. The answer is
  // ignored because the destination may not exist yet.
  SetFileAttributesA(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
  std::string line;
  // Beyond the two paths the line needs 12 characters: the word EXPAND, two spaces and four
  // quotes. The 16 extra ones cover these and a NUL.
  if (!FormatCommandLine(&line, kMaxPathChars * 2 + 16, "EXPAND \"%s\" \"%s\"", from.c_str(), destination.c_str()))
    return false;
  // Starts as a failure, so an exit code that is never filled in does not read as success.
  DWORD code = 1;
  if (!RunAndWait(SystemProgram("expand.exe"), line, &code) || code != 0) return false;
  // Setting the attributes fails when the file is missing, so this last step also proves that the
  // tool made the destination.
  return Normal(destination);
}

// LZCopy expands a compressed source and copies a plain one unchanged, so this one path serves
// both kinds of media file. The caller has already chosen which of the two names to pass.
bool ExpandWithLz(const std::string& source, const std::string& destination, size_t longest) {
  std::string from, to;
  if (!ShortForm(source, longest, &from)) return false;
  // The destination may not exist yet: its folder's short form then.
  if (FileExists(destination)) SetFileAttributesA(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
  // A file that does not exist yet has no short form to ask for, so a new destination goes through
  // as the path itself and must be shorter than longest.
  if (!ShortForm(destination, longest, &to)) return false;
  OFSTRUCT in{}, out{};
  // The LZ open call takes a writable character pointer, hence copies of both names with their own
  // NUL.
  std::vector<char> src(from.begin(), from.end()), dst(to.begin(), to.end());
  src.push_back('\0');
  dst.push_back('\0');
  const INT hin = LZOpenFileA(src.data(), &in, OF_READ);
  // LZ handles are plain integers whose negative values are error codes; 0 or above is a usable
  // handle.
  if (hin < 0) return false;
  const INT hout = LZOpenFileA(dst.data(), &out, OF_CREATE);
  if (hout < 0) {
    LZClose(hin);
    return false;
  }
  const LONG copied = LZCopy(hin, hout);
  LZClose(hin);
  LZClose(hout);
  // Both handles are closed by now, which the delete of the half-written destination depends on.
  if (copied < 0) {
    DeleteFileA(to.c_str());
    return false;
  }
  return Normal(destination);
}

// The value's data as text, or false.
bool QueryMultiSz(HKEY key, const char* name, std::vector<std::string>* entries) {
  DWORD size = 0, type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  // The two spare zero bytes end the last text even when the stored data has no NUL of its own, so
  // the strlen walk below stays inside the buffer.
  std::vector<char> data(size + 2, '\0');
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
    return false;
  // Read by the data's size: a deletion's target is an empty text inside
  // the list, which only the list's final empty text ends.
  for (const char* p = data.data(); p < data.data() + size; p += std::strlen(p) + 1) entries->emplace_back(p);
  while (!entries->empty() && entries->back().empty() && entries->size() % 2 == 1) entries->pop_back();
  return true;
}

}  // namespace

// ---- Profile-style reading ---------------------------------------------------------------
std::string ReadInfValue(const std::string& infPath, const std::string& section, const std::string& key,
                         const std::string& fallback) {
  char buffer[kValueChars] = {};
  // A null key name makes the profile call list the section's key names instead of one value,
  // which is what an empty key asks for here.
  const DWORD n = GetPrivateProfileStringA(section.c_str(), key.empty() ? nullptr : key.c_str(), fallback.c_str(),
                                           buffer, sizeof buffer, infPath.c_str());
  // Built by length, not up to the first NUL, because a list of key names has NULs between its
  // entries. Such a list is returned untouched on the next line.
  std::string value(buffer, n);
  if (value.empty() || key.empty()) return value;
  // The trailing comment has to go first, since the quotes are recognised only at both ends of the
  // trimmed value: "Acme" ; maker is cut, trimmed and then unquoted to Acme. A fallback comes back
  // through the same buffer and is treated alike.
  if (const size_t semicolon = value.find(';'); semicolon != std::string::npos) value.resize(semicolon);
  value = Trim(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

// Gives the key names in file order. A missing section gives an empty list, the same as a section
// without keys.
std::vector<std::string> ReadInfKeys(const std::string& infPath, const std::string& section) {
  std::vector<char> buffer(32767, '\0');
  const DWORD n = GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer.data(),
                                           static_cast<DWORD>(buffer.size()), infPath.c_str());
  std::vector<std::string> keys;
  // The names lie one after another, each with its NUL, so a step is the name's length plus one.
  // The walk ends at the first empty name or after the n characters reported.
  for (const char* p = buffer.data(); p < buffer.data() + n && *p; p += std::strlen(p) + 1) keys.emplace_back(p);
  return keys;
}

// The first empty item ends the list: "a,,b" gives just "a". No returned item is therefore empty,
// and callers may look at an item's first character without a check. With trim set, an item of
// blanks ends the list too.
std::vector<std::string> SplitList(const std::string& text, bool trim) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (trim) item = Trim(item);
    if (item.empty()) break;
    items.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// Accepts a bare name that stays in its folder when joined to one. Two dots in a row are refused
// anywhere, so "a..b" fails as well. The cast matters: characters above 127 may be negative as
// plain char and would count as control characters.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name.find("..") != std::string::npos) return false;
  for (const char c : name)
    if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 32) return false;
  return true;
}

std::string ResolveInfString(const std::string& text, const std::string& infPath) {
  // A lone "%" is both first and last character, so the length test keeps it from being taken for
  // a token.
  if (text.size() < 2 || text.front() != '%' || text.back() != '%') return text;
  const std::string value = ReadInfValue(infPath, "Strings", text.substr(1, text.size() - 2));
  // A token without an entry in [Strings] comes back with its percent signs, so callers get a text
  // rather than an empty answer.
  return value.empty() ? text : value;
}

// Only the first line of [Manufacturer] is read; an INF that lists several makers is known by its
// first.
std::string GetInfManufacturer(const std::string& infPath) {
  const auto keys = ReadInfKeys(infPath, "Manufacturer");
  return keys.empty() ? std::string() : ResolveInfString(Trim(keys.front()), infPath);
}

// Expands the first manufacturer line into section names. "%M%=Acme,NTx86,NTamd64" gives "Acme",
// "Acme.NTx86" and "Acme.NTamd64", the undecorated name first. GetModelsSection hands this list to
// SelectModelsSection for the choice.
std::vector<std::string> GetModelsEntries(const std::string& infPath) {
  const auto keys = ReadInfKeys(infPath, "Manufacturer");
  if (keys.empty()) return {};
  std::string key = keys.front();
  if (const size_t comma = key.find(','); comma != std::string::npos) key.resize(comma);
  // The value is looked up under the key as it is written in the INF, percent signs included;
  // resolving it first would miss the line.
  const auto items = SplitList(ReadInfValue(infPath, "Manufacturer", Trim(key)), true);
  if (items.empty()) return {};
  std::vector<std::string> entries{items.front()};
  for (size_t i = 1; i < items.size(); ++i) entries.push_back(items.front() + "." + items[i]);
  return entries;
}

std::string GetModelsSection(const std::string& infPath, int osCode, int environmentKind) {
  return SelectModelsSection(GetModelsEntries(infPath), osCode, environmentKind);
}

std::string GetInstallSection(const std::string& infPath, const std::string& modelsSection, const std::string& model) {
  // The model's name is quoted because its key in the models section carries the quotes. From
  // "Model A"=INST_A,id the text before the comma, INST_A, is the install section; a model not
  // listed gives an empty text.
  std::string value = ReadInfValue(infPath, modelsSection, "\"" + model + "\"");
  if (const size_t comma = value.find(','); comma != std::string::npos) value.resize(comma);
  return Trim(value);
}

bool ReadDriverSetupInfo(const std::string& infPath, const std::string& modelsSection, const std::string& model,
                         DriverSetupInfo* info) {
  const std::string install = GetInstallSection(infPath, modelsSection, model);
  if (install.empty()) return false;
  // Filled apart from *info and copied over at the end, so a false answer leaves the caller's
  // record as it was.
  DriverSetupInfo d;
  // The install section's own name stands in for a missing DataFile, and likewise for DriverFile
  // below.
  d.dataFile = ReadInfValue(infPath, install, "DataFile", install);
  const std::string dataSection = ReadInfValue(infPath, install, "DataSection");
  if (dataSection.empty()) return false;
  (void)ReadInfValue(infPath, install, "Include");
  std::string monitor = ReadInfValue(infPath, install, "LanguageMonitor");
  // The token is resolved before the split because the string it stands for may hold both parts,
  // the monitor's name and its file, with a comma between them.
  if (!monitor.empty() && monitor.front() == '%') monitor = ResolveInfString(monitor, infPath);
  const auto parts = SplitList(monitor, true);
  if (!parts.empty()) d.monitorName = parts[0];
  if (parts.size() >= 2) d.monitorFile = parts[1];
  d.driverFile = ReadInfValue(infPath, dataSection, "DriverFile", install);
  d.helpFile = ReadInfValue(infPath, dataSection, "HelpFile");
  // The defaults chain: without ConfigFile the driver file is used, and without DriverFile as well
  // that is the install section's name.
  d.configFile = ReadInfValue(infPath, dataSection, "ConfigFile", d.driverFile);
  d.defaultDataType = ReadInfValue(infPath, dataSection, "DefaultDataType");
  *info = d;
  return true;
}

std::string ReadOemUrl(const std::string& manufacturer, const std::string& infPath) {
  if (manufacturer.empty()) return {};
  // Keys are compared after their tokens are resolved, but the address is read with the raw key,
  // the form the section holds. The first match wins, and the comparison with the manufacturer is
  // exact.
  for (const std::string& key : ReadInfKeys(infPath, "OEM URLS"))
    if (ResolveInfString(Trim(key), infPath) == manufacturer) return ReadInfValue(infPath, "OEM URLS", key);
  return {};
}

// Flattens the CopyFiles line into file names. "@a.ppd, FILES" gives "a.ppd" followed by the names
// listed in [FILES]. The names are returned unchecked; PreCopyDriver9x tests them with
// IsPlainFileName before it uses any.
std::vector<std::string> ReadCopyFiles(const std::string& infPath, const std::string& installSection) {
  std::vector<std::string> files;
  for (const std::string& item : SplitList(ReadInfValue(infPath, installSection, "CopyFiles"), true)) {
    if (item.front() == '@') {
      files.push_back(Trim(item.substr(1)));
      continue;
    }
    if (SameText(item, "MONITOR")) continue;
    for (const std::string& line : ReadInfKeys(infPath, item)) {
      std::string name = Trim(line);
      // A file line can carry more fields after the name, as in "ps.dll,,,2"; the part before the
      // first comma is the name.
      if (const size_t comma = name.find(','); comma != std::string::npos) name = Trim(name.substr(0, comma));
      if (!name.empty()) files.push_back(name);
    }
  }
  return files;
}

// ---- Paths and files ---------------------------------------------------------------------
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  // The folder comes back without its backslash, so "C:\x.inf" splits into "C:" and "x.inf", and
  // callers add the backslash when joining again. Either output may be null when it is not wanted.
  const size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos) {
    if (folder) folder->clear();
    if (name) *name = path;
    return;
  }
  if (folder) *folder = path.substr(0, slash);
  if (name) *name = path.substr(slash + 1);
}

// Each leading "..\" takes one folder off the base: "D:\a\b" with "..\c.inf" gives "D:\a\c.inf".
// One leading backslash or ".\" of the relative part is dropped first.
std::string JoinPath(const std::string& base, const std::string& relative) {
  std::string b = base;
  while (!b.empty() && b.back() == '\\') b.pop_back();
  std::string rest = relative;
  if (!rest.empty() && rest.front() == '\\') rest.erase(0, 1);
  if (rest.rfind(".\\", 0) == 0) rest.erase(0, 2);
  const std::string whole = rest;
  while (rest.rfind("..\\", 0) == 0) {
    const size_t slash = b.find_last_of('\\');
    if (slash == std::string::npos) return b + "\\" + whole;
    b.resize(slash);
    rest.erase(0, 3);
  }
  return b + "\\" + rest;
}

// Unlike JoinPath, a relative part that starts with a drive letter replaces the base, and a "..\"
// too many is dropped: "D:\a" with "..\..\x" gives "D:\x".
std::string JoinRelativePath(const std::string& base, const std::string& relative) {
  if (relative.size() >= 2 && std::isalpha(static_cast<unsigned char>(relative[0])) && relative[1] == ':')
    return relative;
  std::string b = base;
  while (!b.empty() && b.back() == '\\') b.pop_back();
  std::string rest = relative;
  while (rest.rfind("..\\", 0) == 0) {
    const size_t slash = b.find_last_of('\\');
    if (slash != std::string::npos) b.resize(slash);
    rest.erase(0, 3);
  }
  return b + "\\" + rest;
}

// An empty answer means refused. JoinRelativePath may lead anywhere, by a drive letter or by
// "..\", so the joined path is checked rather than the value.
std::string PathInsideMedia(const std::string& mediaFolder, const std::string& value) {
  std::string folder = mediaFolder;
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  if (value.empty() || folder.empty()) return {};
  const std::string path = JoinRelativePath(folder, value);
  // The closing backslash is part of the prefix; without it "D:\media2\x" would pass for a file in
  // "D:\media".
  const std::string inside = folder + "\\";
  if (path.size() <= inside.size() || !SameText(path.substr(0, inside.size()), inside)) return {};
  // The prefix alone does not settle it: "sub\..\..\x" still begins with the media folder and
  // climbs out further on. Dots left inside the path are therefore refused outright.
  if (path.find("\\..\\") != std::string::npos || path.find("\\.\\") != std::string::npos ||
      (path.size() >= 3 && path.compare(path.size() - 3, 3, "\\..") == 0) || path.size() > kMaxPathChars)
    return {};
  return path;
}

bool FileExists(const std::string& path) {
  // Wildcards are refused because the search would accept them and report some other file as this
  // one.
  if (!Fits(path) || path.find_first_of("*?") != std::string::npos) return false;
  WIN32_FIND_DATAA found{};
  HANDLE h = FindFirstFileA(path.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  std::string name;
  SplitPath(path, nullptr, &name);
  // A folder of that name does not count. The name found must also match the one asked for, so a
  // file addressed by its 8.3 alias is not reported when its real name differs.
  return !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && SameText(found.cFileName, name);
}

// A file that is not there counts as deleted, so callers can repeat the call. The attributes are
// reset first because Windows does not delete a read-only file.
bool DeleteFileIfExists(const std::string& path) {
  if (!FileExists(path)) return true;
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileA(path.c_str()) != FALSE;
}

bool IsFileWritable(const std::string& path) {
  if (!FileExists(path)) return true;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // Cleared for the test, or a read-only mark would look like a file in use. The old attributes
  // are put back once the handle is closed.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  const bool writable = h != INVALID_HANDLE_VALUE;
  if (writable) CloseHandle(h);
  if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(path.c_str(), attributes);
  return writable;
}

bool IsValidPath(const std::string& path) {
  if (path.size() < 3) return false;
  const bool unc = path[0] == '\\' && path[1] == '\\';
  const bool drive = std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\';
  if (!unc && !drive) return false;
  // Starts after the two backslashes of a share or after "C:\".
  size_t start = unc ? 2 : 3;
  while (start < path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    if (!component.empty() && component.find_first_not_of(' ') == std::string::npos) return false;
    start = end + 1;
  }
  return true;
}

bool FolderExists(const std::string& path) {
  if (!IsValidPath(path) || path.size() > kMaxPathChars) return false;
  // A drive root has no "." entry, so the search below would find nothing on an empty drive. The
  // root is reported as present without asking the drive.
  if (path.size() == 3 && path[1] == ':') return true;
  std::string pattern = path;
  if (pattern.back() != '\\') pattern += '\\';
  // Any folder below a root holds at least the "." entry, so this pattern finds an empty folder
  // too.
  pattern += "*.*";
  if (pattern.size() > kMaxPathChars) return false;
  WIN32_FIND_DATAA found{};
  HANDLE h = FindFirstFileA(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}

bool CreateFolderTree(const std::string& path) {
  if (!IsValidPath(path) || path.size() > kMaxPathChars) return false;
  const bool unc = path[0] == '\\';
  size_t at = 3;
  if (unc) {
    // \\server\share: the server part is never made.
    at = path.find('\\', 2);
    if (at == std::string::npos) return false;
    ++at;
  }
  // Makes the path one level at a time: "C:\a\b" tries "C:\a" and then the whole path. For a share
  // the first part tried is "\\server\share". A part ending in a backslash was handled in the
  // round before and is passed over.
  for (;;) {
    size_t end = path.find('\\', at);
    const std::string part = path.substr(0, end);
    // A part another program made meanwhile is there; a file of its name
    // is no folder, and the tree is not made.
    if (!part.empty() && part.back() != '\\' && !FolderExists(part) && !CreateDirectoryA(part.c_str(), nullptr) &&
        (GetLastError() != ERROR_ALREADY_EXISTS || !FolderExists(part)))
      return false;
    if (end == std::string::npos) return true;
    at = end + 1;
  }
}

// The compressed form has "_" for its last character: "ps.dll" becomes "ps.dl_".
std::string CompressedName(const std::string& name) {
  std::string out = name;
  if (!out.empty()) out.back() = '_';
  return out;
}

std::string MakeTempFileName(const std::string& folder) {
  char temp[MAX_PATH] = {};
  std::string in = folder;
  if (in.empty()) {
    const DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n >= sizeof temp) return {};
    in = temp;
  }
  char name[MAX_PATH] = {};
  // With 0 as its number the call also creates an empty file to reserve the name. The caller owns
  // that file: it is written over, or deleted before another file is moved to its name.
  if (!GetTempFileNameA(in.c_str(), "$$$", 0, name)) return {};
  return name;
}

// For text that is put between double quotes, where a quote of its own would end it early.
bool QuotableText(const std::string& text) { return text.find('"') == std::string::npos; }

// ---- Versions ------------------------------------------------------------------------------
int CompareVersionText(const std::string& a, const std::string& b) {
  if (SameText(a, b)) return 0;
  auto items = [](const std::string& s) {
    std::vector<unsigned long> out;
    size_t start = 0;
    for (;;) {
      const size_t end = s.find_first_of(".,", start);
      out.push_back(std::strtoul(s.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str(),
                                 nullptr, 10));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  };
  const auto x = items(a), y = items(b);
  for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const unsigned long p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
    if (p != q) return p > q ? 1 : -1;
  }
  return 0;
}

std::string GetFileVersionText(const std::string& path, Expander expander) {
  std::string folder, name;
  SplitPath(path, &folder, &name);
  // The file is read from an expanded temporary copy, because on the media it may exist just in
  // compressed form. The delete at the end must be reached on each path from here on.
  const std::string temp = DecompressToFolder(folder, "", name, expander);
  if (temp.empty()) return {};
  std::string version;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(temp.c_str(), &handle);
  std::vector<BYTE> block(size ? size : 1);
  if (size && GetFileVersionInfoA(temp.c_str(), 0, size, block.data())) {
    void* data = nullptr;
    UINT length = 0;
    if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &data, &length) && length >= 4) {
      const WORD* pair = static_cast<const WORD*>(data);
      char query[64];
      // The translation block starts with language and code page as two words. With 0x0409 and
      // 0x04B0 the query becomes \StringFileInfo\040904B0\FileVersion. Just the first pair is
      // tried.
      std::snprintf(query, sizeof query, "\\StringFileInfo\\%04X%04X\\FileVersion", pair[0], pair[1]);
      if (VerQueryValueA(block.data(), query, &data, &length) && length > 0)
        version.assign(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), length));
    }
  }
  DeleteFileA(temp.c_str());
  return version;
}

// Drivers and programs count as versioned by their extension alone; a .dll is expanded and looked
// into. *ok goes false when that expansion fails, which keeps "no version" apart from "could not
// tell".
bool HasVersionInfo(const std::string& path, Expander expander, bool* ok) {
  *ok = true;
  const std::string ext = ExtensionOf(path);
  if (SameText(ext, ".drv") || SameText(ext, ".exe")) return true;
  if (!SameText(ext, ".dll")) return false;
  std::string folder, name;
  SplitPath(path, &folder, &name);
  const std::string temp = DecompressToFolder(folder, "", name, expander);
  if (temp.empty()) {
    *ok = false;
    return false;
  }
  DWORD handle = 0;
  const bool has = GetFileVersionInfoSizeA(temp.c_str(), &handle) != 0;
  DeleteFileA(temp.c_str());
  return has;
}

// A plain file is opened directly; otherwise its compressed form is expanded to a temporary copy,
// whose time is read. That copy is deleted after its handle is closed.
bool GetLastWriteTime(const std::string& path, Expander expander, FILETIME* time) {
  std::string file = path, temp;
  if (!FileExists(path)) {
    std::string folder, name;
    SplitPath(path, &folder, &name);
    temp = DecompressToFolder(folder, "", name, expander);
    if (temp.empty()) return false;
    file = temp;
  }
  HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  bool ok = h != INVALID_HANDLE_VALUE && GetFileTime(h, nullptr, nullptr, time);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!temp.empty()) DeleteFileA(temp.c_str());
  return ok;
}

// The return value says whether the comparison could be made, and *copy whether the file is to be
// copied. On NT 4 an installed driver file is looked for in the "2" subfolder, on later x86 and
// x64 systems in "3". The monitor's file, plain files and, on those later systems, a folder named
// color stay at the destination itself.
bool IsSourceNewer(const std::string& sourceFolder, const std::string& destinationFolder, const std::string& name,
                   bool plain, const DriverSetupInfo& info, int environmentKind, Expander expander, bool* copy) {
  *copy = true;
  std::string destination = destinationFolder;
  if (!SameText(name, info.monitorFile) && !plain) {
    std::string last;
    SplitPath(destinationFolder, nullptr, &last);
    if (environmentKind == kEnvNt4) destination += "\\2";
    else if ((environmentKind == kEnvX86 || environmentKind == kEnvX64) && !SameText(last, "color"))
      destination += "\\3";
  }
  const std::string installed = destination + "\\" + name, media = sourceFolder + "\\" + name;
  return IsFileNewer(media, installed, expander, copy);
}

bool IsFileNewer(const std::string& media, const std::string& installed, Expander expander, bool* copy) {
  *copy = true;
  // Nothing installed means copy, without opening the media file.
  if (!FileExists(installed)) return true;
  bool okMedia = true, okInstalled = true;
  const bool versionedMedia = HasVersionInfo(media, expander, &okMedia);
  const bool versionedInstalled = HasVersionInfo(installed, expander, &okInstalled);
  if (!okMedia || !okInstalled) return false;
  if (versionedMedia && versionedInstalled) {
    const std::string a = GetFileVersionText(media, expander), b = GetFileVersionText(installed, expander);
    // On a false answer *copy is still true, so callers have to test the return value first.
    if (a.empty() || b.empty()) return false;
    // An equal version is not copied again; the media has to be strictly newer. The same holds for
    // the times below.
    if (CompareVersionText(a, b) <= 0) *copy = false;
    return true;
  }
  // Reached when at least one side has no version, since a version and a date cannot be compared
  // with each other.
  FILETIME a{}, b{};
  if (!GetLastWriteTime(media, expander, &a) || !GetLastWriteTime(installed, expander, &b)) return false;
  if (CompareFileTime(&a, &b) <= 0) *copy = false;
  return true;
}

// ---- Copies -------------------------------------------------------------------------------
bool CopyCompressedFile(const std::string& source, const std::string& destination, Expander expander) {
  if (!Fits(source) || !Fits(destination)) return false;
  // The tool's path looks for the compressed name itself; for the LZ calls that choice is made
  // below.
  if (expander == Expander::kExpandTool) return ExpandWithTool(source, destination);
  std::string from = source;
  if (!FileExists(from)) {
    std::string folder, name;
    SplitPath(source, &folder, &name);
    from = folder + "\\" + CompressedName(name);
  }
  return ExpandWithLz(from, destination, 128);
}

// Returns the full path of the expanded file, or an empty text on failure. An empty destination
// folder asks for a temporary file, which the caller then has to delete or move away.
std::string DecompressToFolder(const std::string& sourceFolder, const std::string& destinationFolder,
                               const std::string& name, Expander expander) {
  std::string source = sourceFolder + "\\" + name;
  if (!Fits(source)) return {};
  std::string destination;
  const bool temporary = destinationFolder.empty();
  if (temporary) {
    destination = MakeTempFileName();
    if (destination.empty()) return {};
  } else {
    destination = destinationFolder + "\\" + name;
    if (!Fits(destination)) return {};
  }
  bool ok;
  if (expander == Expander::kExpandTool) {
    ok = ExpandWithTool(source, destination);
  } else {
    if (!FileExists(source)) source = sourceFolder + "\\" + CompressedName(name);
    ok = ExpandWithLz(source, destination, 100);
  }
  if (!ok) {
    // Just the file made here is removed; a named destination is left to the expander that wrote
    // it.
    if (temporary) DeleteFileA(destination.c_str());
    return {};
  }
  return destination;
}

// Moves the file aside and back under its own name, which fails when something holds it against
// renaming. A missing file passes. The temporary name lies in the same folder, so both moves stay
// on one volume.
bool RefreshFile(const std::string& folder, const std::string& name) {
  const std::string path = folder + "\\" + name;
  if (!FileExists(path)) return true;
  const std::string temp = MakeTempFileName(folder);
  if (temp.empty()) return false;
  // The reserved empty file has to go, because a move without the replace flag does not overwrite
  // an existing one.
  DeleteFileA(temp.c_str());
  if (!MoveFileExA(path.c_str(), temp.c_str(), MOVEFILE_COPY_ALLOWED)) return false;
  return MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_COPY_ALLOWED) != FALSE;
}

// An empty name stands for a file the driver does not have, and nothing is in its way. On the NT
// family a colour profile must also survive the move in RefreshFile, not just open for writing.
bool CanReplaceFile(const std::string& folder, const std::string& name, bool ntFamily) {
  if (name.empty()) return true;
  if (!IsFileWritable(folder + "\\" + name)) return false;
  if (ntFamily && SameText(ExtensionOf(name), ".icm")) return RefreshFile(folder, name);
  return true;
}

namespace {

// The file expanded from the source folder and moved under a temporary name
// into the destination folder: the copy a rename at restart puts in place
// (MoveFileEx allowing a copy on NT, MoveFile on 9x); empty when it fails.
std::string StageWaitingCopy(const std::string& sourceFolder, const std::string& destinationFolder,
                             const std::string& name, Expander expander, bool nt) {
  const std::string decompressed = DecompressToFolder(sourceFolder, "", name, expander);
  if (decompressed.empty()) return "";
  std::string waiting = MakeTempFileName(destinationFolder);
  if (!waiting.empty()) {
    DeleteFileA(waiting.c_str());
    const BOOL moved = nt ? MoveFileExA(decompressed.c_str(), waiting.c_str(), MOVEFILE_COPY_ALLOWED)
                          : MoveFileA(decompressed.c_str(), waiting.c_str());
    if (moved) return waiting;
  }
  // Covers both a missing waiting name and a failed move, so no expanded copy stays in the
  // temporary folder.
  DeleteFileA(decompressed.c_str());
  return "";
}

}  // namespace

bool ReplaceAtRestart9x(const std::string& sourceFolder, const std::string& destinationFolder, const std::string& name,
                        Expander expander) {
  const std::string waiting = StageWaitingCopy(sourceFolder, destinationFolder, name, expander, false);
  if (waiting.empty()) return false;
  // WININIT.INI is worked through before long file names are available, so both sides of the
  // rename are given in short form.
  std::string target = destinationFolder + "\\" + name, shortTarget, shortWaiting;
  if (SameText(name, "nul")) shortTarget = target;
  else if (!ShortForm(target, MAX_PATH, &shortTarget)) return false;
  if (!ShortForm(waiting, MAX_PATH, &shortWaiting)) return false;
  return AppendWininitRename(shortTarget, shortWaiting);
}

bool AppendWininitRename(const std::string& target, const std::string& source) {
  char windows[MAX_PATH] = {};
  const UINT n = GetWindowsDirectoryA(windows, sizeof windows);
  if (n == 0 || n >= sizeof windows) return false;
  const std::string ini = std::string(windows) + "\\WININIT.INI";
  // The section read whole: a buffer from 1023 bytes, grown by 1024 up to
  // 32767. A section that does not fit even then is left as it is: written
  // back cut, it would lose the renames queued before.
  std::vector<char> section;
  DWORD got = 0;
  bool whole = false;
  for (DWORD size = 1023; size <= 32767 && !whole; size += 1024) {
    section.assign(size, '\0');
    got = GetPrivateProfileSectionA("rename", section.data(), size, ini.c_str());
    // A section that is cut off reports the size less 2: 1021 for the first buffer of 1023.
    // Anything smaller proves that the whole section was read.
    whole = got + 2 < size;
  }
  if (!whole) return false;
  std::string text(section.data(), got);
  // The text read ends with the NUL of its last entry, so the new line can follow directly. The
  // target stands on the left and the waiting file on the right.
  text += target + "=" + source;
  text.push_back('\0');
  // The first NUL ends the entry and this one ends the list. The write then replaces the whole
  // section, which is why the older entries are passed along.
  text.push_back('\0');
  return WritePrivateProfileSectionA("rename", text.c_str(), ini.c_str()) != FALSE;
}

bool ReplaceAtRestartNt(const std::string& sourceFolder, const std::string& destinationFolder, const std::string& name,
                        Expander expander) {
  const std::string waiting = StageWaitingCopy(sourceFolder, destinationFolder, name, expander, true);
  if (waiting.empty()) return false;
  const std::string target = destinationFolder + "\\" + name;
  // The order counts: restart operations run in the order they were queued, and the move does not
  // replace an existing file. The old file's deletion must come before the new one's move.
  return MoveFileExA(target.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) &&
         MoveFileExA(waiting.c_str(), target.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT);
}

bool PreCopyDriver9x(const std::string& infPath, const std::string& modelsSection, const std::string& model,
                     const std::string& driverFolder, int environmentKind) {
  DriverSetupInfo info;
  if (!ReadDriverSetupInfo(infPath, modelsSection, model, &info)) return false;
  const std::string install = GetInstallSection(infPath, modelsSection, model);
  std::string mediaFolder;
  // The files to copy are expected beside the INF, so its folder is the media folder.
  SplitPath(infPath, &mediaFolder, nullptr);
  std::vector<std::string> queued;
  const std::vector<std::string> files = ReadCopyFiles(infPath, install);
  // A name that is no file name of the folder refuses the INF before anything is copied.
  if (!std::all_of(files.begin(), files.end(), [](const std::string& f) { return IsPlainFileName(f); })) return false;
  for (const std::string& file : files) {
    bool copy = false;
    // A comparison that cannot be made stops the whole copy before any queued file has been
    // written.
    if (!IsSourceNewer(mediaFolder, driverFolder, file, false, info, environmentKind, Expander::kLz32, &copy))
      return false;
    if (!copy) continue;
    if (!FileExists(driverFolder + "\\" + file) || CanReplaceFile(driverFolder, file, false))
      queued.push_back(file);
    else if (!ReplaceAtRestart9x(mediaFolder, driverFolder, file, Expander::kLz32))
      return false;
  }
  // Copies start once each file has been decided on, so a refusal in the loop above leaves the
  // replaceable files untouched.
  for (const std::string& file : queued)
    if (DecompressToFolder(mediaFolder, driverFolder, file, Expander::kLz32).empty()) return false;
  return true;
}

bool ReadPendingRenames(std::vector<std::string>* entries) {
  entries->clear();
  HKEY key = nullptr;
  const LONG rc =
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key);
  // No key yet is no delayed move; a key that cannot be read says nothing.
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  if (rc != ERROR_SUCCESS) return false;
  // The result is left out on purpose: without the value there are no delayed moves, and the empty
  // list says so.
  QueryMultiSz(key, "PendingFileRenameOperations", entries);
  RegCloseKey(key);
  return true;
}

bool RenamesQueuedSince(const std::vector<std::string>& before) {
  std::vector<std::string> now;
  // When the list cannot be read the answer is yes, as if something had been queued.
  if (!ReadPendingRenames(&now)) return true;
  // Empty entries are passed over because they mark deletions and say nothing about which file is
  // meant. An entry that was not in the earlier list is a new one.
  for (const std::string& entry : now)
    if (!entry.empty() && std::find(before.begin(), before.end(), entry) == before.end()) return true;
  return false;
}

}  // namespace qvinst
