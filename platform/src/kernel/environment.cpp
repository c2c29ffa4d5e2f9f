// The environment blocks of the simulated machine, their expansion, and the
// process's command line.
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/process_start.h"
#include "registry/regkey.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/environment.h"
#include "win/memory.h"
#include "win/modules.h"
#include "win/security.h"

namespace {

struct NoCaseLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const { return qvplat::CompareNoCase(a, b) < 0; }
};

// Name -> value; a name keeps the spelling it was first set with.
using Block = std::map<std::u16string, std::u16string, NoCaseLess>;

void Put(Block& block, const std::u16string& name, std::u16string value) {
  auto it = block.find(name);
  if (it == block.end()) block.emplace(name, std::move(value));
  else it->second = std::move(value);
}

// "%name%" -> value wherever `lookup` knows the name. At a '%' the text up to
// the next '%' is the name; an unknown name is copied with its opening '%'
// and the scan goes on at the closing one, which may open the next name.
template <class Lookup>
std::u16string Expand(std::u16string_view src, Lookup lookup) {
  std::u16string out;
  size_t i = 0;
  while (i < src.size()) {
    if (src[i] != u'%') {
      out += src[i++];
      continue;
    }
    size_t close = src.find(u'%', i + 1);
    if (close == std::u16string_view::npos) {
      out.append(src.substr(i));
      break;
    }
    std::u16string name(src.substr(i + 1, close - i - 1));
    if (const std::u16string* value = name.empty() ? nullptr : lookup(name)) {
      out += *value;
      i = close + 1;
    } else {
      out += u'%';
      out += name;
      i = close;
    }
  }
  return out;
}

std::u16string ExpandIn(const Block& block, std::u16string_view src) {
  return Expand(src, [&](const std::u16string& name) -> const std::u16string* {
    auto it = block.find(name);
    return it == block.end() ? nullptr : &it->second;
  });
}

// Adds the string values of a registry key; REG_EXPAND_SZ against the block.
void AddRegistryValues(Block& block, HKEY root, const char16_t* path) {
  qvplat::regkey::Key key = qvplat::regkey::Key::Open(root, path);
  if (!key) return;
  for (const auto& name : key.ValueNames()) {
    if (name.empty()) continue;
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) continue;
    if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
    auto value = key.String(name.c_str());
    if (!value) continue;
    Put(block, name, type == REG_EXPAND_SZ ? ExpandIn(block, *value) : *value);
  }
}

std::u16string ComputerName() {
  char16_t name[64];
  DWORD size = 64;
  return GetComputerNameW(name, &size) ? std::u16string(name) : std::u16string(u"P7410-PC");
}

Block SystemBlock() {
  Block b;
  const std::u16string windows = qvplat::WindowsDir();
  Put(b, u"SystemDrive", u"C:");
  Put(b, u"SystemRoot", windows);
  Put(b, u"windir", windows);
  Put(b, u"ComputerName", ComputerName());
  Put(b, u"OS", u"Windows_NT");
  Put(b, u"PROCESSOR_ARCHITECTURE", u"AMD64");
  Put(b, u"Path", qvplat::SystemDir() + u";" + windows);
  Put(b, u"ProgramData", u"C:\\ProgramData");
  Put(b, u"ALLUSERSPROFILE", u"C:\\ProgramData");
  Put(b, u"ProgramFiles", u"C:\\Program Files");
  Put(b, u"ProgramFiles(x86)", u"C:\\Program Files (x86)");
  Put(b, u"PUBLIC", u"C:\\Users\\Public");
  Put(b, u"TEMP", windows + u"\\Temp");
  Put(b, u"TMP", windows + u"\\Temp");
  AddRegistryValues(b, HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");
  return b;
}

Block UserBlock() {
  Block b = SystemBlock();
  const std::u16string profile = qvplat::UserProfileDir();
  Put(b, u"USERNAME", qvplat::CurrentUserName());
  Put(b, u"USERPROFILE", profile);
  Put(b, u"HOMEDRIVE", profile.substr(0, 2));
  Put(b, u"HOMEPATH", profile.substr(2));
  Put(b, u"APPDATA", profile + u"\\AppData\\Roaming");
  Put(b, u"LOCALAPPDATA", profile + u"\\AppData\\Local");
  Put(b, u"TEMP", qvplat::TempDir());
  Put(b, u"TMP", qvplat::TempDir());
  AddRegistryValues(b, HKEY_CURRENT_USER, u"Environment");
  return b;
}

// The process's own changes, for the machine they were made on.
struct ProcessChanges {
  std::mutex lock;
  std::string machine;
  std::map<std::u16string, std::optional<std::u16string>, NoCaseLess> changes;
};

ProcessChanges& Changes() {
  static ProcessChanges* changes = new ProcessChanges;  // used until the process ends
  return *changes;
}

// A process started by CreateProcessW begins with the block it was handed.
Block BaseBlock() {
  const auto& start = qvplat::Inherited();
  if (!start.environment) return UserBlock();
  Block b;
  for (const auto& [name, value] : *start.environment) Put(b, name, value);
  return b;
}

Block ProcessBlock() {
  Block b = BaseBlock();
  auto& c = Changes();
  std::lock_guard guard(c.lock);
  if (c.machine != qvplat::MachineRoot().string()) {
    c.changes.clear();
    c.machine = qvplat::MachineRoot().string();
  }
  for (auto& [name, value] : c.changes) {
    if (value) Put(b, name, *value);
    else b.erase(name);
  }
  return b;
}

// ---- The command line -------------------------------------------------------------------
// One argument quoted so that CommandLineToArgvW gives it back.
std::u16string Quote(const std::u16string& arg) {
  if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string::npos) return arg;
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (char16_t ch : arg) {
    if (ch == u'\\') {
      ++backslashes;
      continue;
    }
    if (ch == u'"') out.append(backslashes * 2 + 1, u'\\');
    else out.append(backslashes, u'\\');
    backslashes = 0;
    out += ch;
  }
  out.append(backslashes * 2, u'\\');
  return out + u"\"";
}

std::u16string HostCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::u16string> args;
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(qvplat::FromUtf8(std::string_view(all).substr(start, end - start)));
    start = end + 1;
  }
  std::u16string line;
  char16_t program[1024];
  DWORD n = GetModuleFileNameW(nullptr, program, 1024);
  std::u16string first = n && n < 1024 ? std::u16string(program, n) : (args.empty() ? u"" : args[0]);
  // The program name knows no escapes: only quotes around it.
  line = first.find_first_of(u" \t") == std::u16string::npos && !first.empty() ? first : u"\"" + first + u"\"";
  for (size_t i = 1; i < args.size(); ++i) line += u" " + Quote(args[i]);
  return line;
}

struct CommandLine {
  std::mutex lock;
  std::list<std::u16string> lines;  // every line handed out stays valid
};

CommandLine& CommandLines() {
  static CommandLine* c = new CommandLine;  // used until the process ends
  return *c;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> args;
  size_t i = 0;
  std::u16string arg;
  if (i < line.size() && line[i] == u'"') {
    size_t close = line.find(u'"', 1);
    if (close == std::u16string_view::npos) close = line.size();
    arg = line.substr(1, close - 1);
    i = close < line.size() ? close + 1 : close;
  } else {
    while (i < line.size() && !IsBlank(line[i])) arg += line[i++];
  }
  args.push_back(std::move(arg));

  while (true) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    arg.clear();
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      if (line[i] == u'\\') {
        size_t run = 0;
        while (i < line.size() && line[i] == u'\\') ++run, ++i;
        if (i < line.size() && line[i] == u'"') {
          arg.append(run / 2, u'\\');
          if (run % 2) {
            arg += u'"';
            ++i;
          }
          // An even run leaves the quote to the code below.
        } else {
          arg.append(run, u'\\');
        }
        continue;
      }
      if (line[i] == u'"') {
        if (!quoted) {
          quoted = true;
          ++i;
        } else if (i + 1 < line.size() && line[i + 1] == u'"') {
          arg += u'"';
          quoted = false;
          i += 2;
        } else {
          quoted = false;
          ++i;
        }
        continue;
      }
      arg += line[i++];
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace

namespace qvplat {

std::vector<std::pair<std::u16string, std::u16string>> CurrentEnvironmentBlock() {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  for (auto& [name, value] : ProcessBlock()) out.emplace_back(name, value);
  return out;
}

void SetProcessCommandLine(const char16_t* commandLine) {
  auto& c = CommandLines();
  std::lock_guard guard(c.lock);
  c.lines.emplace_back(commandLine ? commandLine : u"");
}

}  // namespace qvplat

extern "C" {

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  if (!lpName || !*lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Block b = ProcessBlock();
  auto it = b.find(lpName);
  if (it == b.end()) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::u16string& v = it->second;
  if (!lpBuffer || nSize < v.size() + 1) return static_cast<DWORD>(v.size() + 1);
  std::memcpy(lpBuffer, v.c_str(), (v.size() + 1) * sizeof(WCHAR));
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(v.size());
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
  if (!lpName || !*lpName || std::u16string_view(lpName).find(u'=') != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ProcessBlock();  // drops the changes of another machine
  auto& c = Changes();
  std::lock_guard guard(c.lock);
  if (lpValue) c.changes[lpName] = std::u16string(lpValue);
  else c.changes[lpName] = std::nullopt;
  return TRUE;
}

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
  if (!lpSrc || (nSize && !lpDst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string out = ExpandIn(ProcessBlock(), lpSrc);
  DWORD needed = static_cast<DWORD>(out.size() + 1);
  if (needed <= nSize) std::memcpy(lpDst, out.c_str(), needed * sizeof(WCHAR));
  return needed;
}

BOOL WINAPI ExpandEnvironmentStringsForUserW(HANDLE hToken, LPCWSTR lpSrc, LPWSTR lpDest, DWORD dwSize) {
  if (!lpSrc || !lpDest) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string out = ExpandIn(hToken ? UserBlock() : SystemBlock(), lpSrc);
  if (out.size() + 1 > dwSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpDest, out.c_str(), (out.size() + 1) * sizeof(WCHAR));
  return TRUE;
}

LPWSTR WINAPI GetCommandLineW() {
  auto& c = CommandLines();
  std::lock_guard guard(c.lock);
  if (c.lines.empty())
    c.lines.push_back(qvplat::Inherited().present ? qvplat::Inherited().commandLine : HostCommandLine());
  return c.lines.back().data();
}

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
  if (!lpCmdLine || !pNumArgs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::u16string> args;
  if (!*lpCmdLine) {
    char16_t program[1024];
    DWORD n = GetModuleFileNameW(nullptr, program, 1024);
    args.emplace_back(program, n < 1024 ? n : 0);
  } else {
    args = SplitCommandLine(lpCmdLine);
  }
  size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
  for (auto& a : args) bytes += (a.size() + 1) * sizeof(WCHAR);
  auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, bytes));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto** argv = reinterpret_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<WCHAR*>(block + (args.size() + 1) * sizeof(LPWSTR));
  for (size_t i = 0; i < args.size(); ++i) {
    argv[i] = text;
    std::memcpy(text, args[i].c_str(), (args[i].size() + 1) * sizeof(WCHAR));
    text += args[i].size() + 1;
  }
  argv[args.size()] = nullptr;
  *pNumArgs = static_cast<int>(args.size());
  return argv;
}

}  // extern "C"
