// The module loader: "name.dll" is one of our ELF shared objects, loaded with
// dlopen. An HMODULE is the address where the object is mapped.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal/files.h"
#include "internal/process_start.h"
#include "kernel/modules.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/modules.h"
#include "win/text.h"

namespace fs = std::filesystem;

namespace qvplat {
namespace {

using DllMainProc = BOOL (*)(HINSTANCE, DWORD, LPVOID);

struct Module {
  void* dl = nullptr;
  std::string hostPath;
  std::u16string name;  // the file name Windows knows it by ("kzrender.dll")
  int refs = 0;
  bool dataFile = false;  // mapped for its data: no DllMain, no exports
  bool pinned = false;
  bool initialized = false;  // DllMain(DLL_PROCESS_ATTACH) has succeeded
  int imageHold = -1;        // keeps the file from deletion while loaded (files::HoldImage)
};

// Like the loader lock of Windows: held while DllMain runs, and recursive so
// that DllMain may load other modules.
std::recursive_mutex g_lock;
std::map<uintptr_t, Module>& Modules() {
  static auto* modules = new std::map<uintptr_t, Module>;  // outlives static destructors
  return *modules;
}

// Modules every Windows process has; their exports are the layer's own.
bool IsSystemModule(std::u16string_view name) {
  static const char16_t* const names[] = {u"kernel32.dll", u"kernelbase.dll", u"ntdll.dll",    u"user32.dll",
                                          u"advapi32.dll", u"gdi32.dll",      u"shell32.dll",  u"shlwapi.dll",
                                          u"ole32.dll",    u"oleaut32.dll",   u"version.dll",  u"msvcrt.dll",
                                          u"comctl32.dll", u"comdlg32.dll",   u"userenv.dll",  u"setupapi.dll",
                                          u"psapi.dll",    u"wininet.dll",    u"msxml6.dll",   u"wtsapi32.dll",
                                          u"mpr.dll",      u"winspool.drv", u"mscms.dll"};
  for (auto* n : names)
    if (EqualNoCase(name, n)) return true;
  return false;
}

uintptr_t BaseOf(const void* address) {
  Dl_info info{};
  if (!address || !dladdr(address, &info) || !info.dli_fbase) return 0;
  return reinterpret_cast<uintptr_t>(info.dli_fbase);
}

uintptr_t BaseOfHandle(void* dl) {
  struct link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
  return BaseOf(map->l_ld);
}

uintptr_t ProgramBase() { return BaseOf(reinterpret_cast<void*>(getauxval(AT_ENTRY))); }
uintptr_t LayerBase() { return BaseOf(reinterpret_cast<void*>(&ProgramBase)); }

std::string ProgramPath() {
  // A program started by CreateProcessW is the machine's file it was started from.
  if (!Inherited().imageHostPath.empty()) return Inherited().imageHostPath;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return {};
  return std::string(self, static_cast<size_t>(n));
}

// The file of any object mapped at `base`.
std::string ObjectPath(uintptr_t base) {
  if (base == ProgramBase()) return ProgramPath();
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(base), &info) && info.dli_fname && *info.dli_fname &&
      reinterpret_cast<uintptr_t>(info.dli_fbase) == base)
    return info.dli_fname;
  return {};
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "name" -> "name.dll"; "name." -> "name"; a name with an extension stays.
std::u16string WithExtension(std::u16string name) {
  size_t slash = name.find_last_of(u"\\/");
  std::u16string_view last = std::u16string_view(name).substr(slash == std::u16string::npos ? 0 : slash + 1);
  if (!last.empty() && last.back() == u'.') name.pop_back();
  else if (last.find(u'.') == std::u16string_view::npos) name += u".dll";
  return name;
}

std::u16string FileName(std::u16string_view path) {
  size_t slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// A symbol defined by the object at `base` itself.
void* OwnSymbol(void* dl, uintptr_t base, const char* name) {
  dlerror();
  void* sym = dlsym(dl, name);
  if (!sym || BaseOf(sym) != base) return nullptr;
  return sym;
}

void* LookupExport(void* dl, uintptr_t base, const char* name) {
  if (auto* table = static_cast<const QvExportEntry*>(OwnSymbol(dl, base, "QvModuleExports"))) {
    for (auto* e = table; e->name; ++e)
      if (std::strcmp(e->name, name) == 0) return e->proc;
  }
  return OwnSymbol(dl, base, name);
}

// "_Name@8" -> "Name" (also "@Name@8" of fastcall); empty when not decorated.
std::string Undecorate(const char* name) {
  std::string s(name);
  size_t at = s.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 >= s.size()) return {};
  for (size_t i = at + 1; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return {};
  s.erase(at);
  if (!s.empty() && (s[0] == '_' || s[0] == '@')) s.erase(0, 1);
  return s;
}

// Where a bare name is searched, in order.
std::vector<std::string> Candidates(const std::u16string& name, DWORD flags) {
  std::vector<std::string> out;
  bool restricted = (flags & (LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                              LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_USER_DIRS)) != 0;
  bool app = !restricted || (flags & (LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
  bool sys = !restricted || (flags & (LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
  if (app) {
    fs::path programDir = fs::path(ProgramPath()).parent_path();
    std::u16string winDir = ToWindowsPath(programDir);
    if (!winDir.empty() && winDir[0] != u'/') out.push_back(ToHostPath(winDir + u"\\" + name));
    else out.push_back((programDir / ToUtf8(name)).string());
  }
  if (sys) out.push_back(ToHostPath(SystemDir() + u"\\" + name));
  if (!restricted) {
    out.push_back(ToHostPath(WindowsDir() + u"\\" + name));
    out.push_back(ToHostPath(CurrentWindowsDirectory() + u"\\" + name));
  }
  // Last, the build's own modules: name.so in the output folder.
  std::u16string stem = name.substr(0, name.find_last_of(u'.'));
  fs::path outDir = ModuleOutputDir();
  out.push_back((outDir / (ToUtf8(ToLower(stem)) + ".so")).string());
  out.push_back((outDir / (ToUtf8(stem) + ".so")).string());
  return out;
}

DWORD LoadError(const char* message) {
  std::string text = message ? message : "";
  if (text.find("invalid ELF header") != std::string::npos || text.find("file too short") != std::string::npos ||
      text.find("wrong ELF class") != std::string::npos || text.find("ELF file") != std::string::npos ||
      text.find("not an ELF") != std::string::npos)
    return ERROR_BAD_EXE_FORMAT;
  if (text.find("undefined symbol") != std::string::npos) return ERROR_PROC_NOT_FOUND;
  return ERROR_MOD_NOT_FOUND;
}

// Whether every part of the ELF object that the loader maps lies inside
// the file. The loader maps segments by their offsets and would map a file
// cut short (an install that ran out of disk) as it is, and the first touch
// of a page past its end would kill the process (SIGBUS).
bool WholeImage(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // dlopen says why it cannot be opened
  struct stat st {};
  Elf64_Ehdr header{};
  bool whole = fstat(fd, &st) == 0 && pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
  const auto size = static_cast<uint64_t>(st.st_size);
  auto inside = [&](uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; };
  if (whole && std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    close(fd);
    return true;  // not ELF: dlopen refuses it with its own reason
  }
  whole = whole && header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_phentsize == sizeof(Elf64_Phdr) &&
          inside(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr));
  for (uint16_t i = 0; whole && i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    whole = pread(fd, &segment, sizeof segment, static_cast<off_t>(header.e_phoff + i * sizeof segment)) ==
                static_cast<ssize_t>(sizeof segment) &&
            (segment.p_type != PT_LOAD || inside(segment.p_offset, segment.p_filesz));
  }
  // The section table is read for the resources and the symbols.
  whole = whole && (header.e_shnum == 0 || inside(header.e_shoff, uint64_t{header.e_shnum} * header.e_shentsize));
  close(fd);
  return whole;
}

DllMainProc EntryOf(const Module& m, uintptr_t base) {
  return reinterpret_cast<DllMainProc>(OwnSymbol(m.dl, base, "DllMain"));
}

// Runs DllMain(DLL_PROCESS_ATTACH) once; a refusal unloads the module again.
bool Initialize(uintptr_t base) {
  Module& m = Modules()[base];
  if (m.initialized || m.dataFile) return true;
  DllMainProc entry = EntryOf(m, base);
  if (entry && !entry(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_ATTACH, nullptr)) {
    entry(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_DETACH, nullptr);
    return false;
  }
  m.initialized = true;
  return true;
}

HMODULE Load(const std::u16string& requested, DWORD flags) {
  std::lock_guard guard(g_lock);
  bool dataFile = (flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE |
                            LOAD_LIBRARY_AS_IMAGE_RESOURCE)) != 0;
  std::u16string name = WithExtension(requested);
  for (auto& c : name)
    if (c == u'/' && name[0] != u'/') c = u'\\';
  bool hasPath = name.find_first_of(u"\\/:") != std::u16string::npos;

  std::string file;
  if (hasPath) {
    std::string host = ToHostPath(name);
    if (IsRegularFile(host)) file = host;
    // A system library named by its full path in the system folder (as
    // installers load them, never from elsewhere) is the layer's own.
    const size_t slash = name.find_last_of(u"\\/");
    const std::u16string folder = name.substr(0, slash), leaf = name.substr(slash + 1);
    const bool systemFolder = EqualNoCase(folder, SystemDir()) || EqualNoCase(folder, WindowsDir() + u"\\SysWOW64");
    if (file.empty() && IsSystemModule(leaf) && systemFolder) return reinterpret_cast<HMODULE>(LayerBase());
    // The layer's stand-in modules (ws2_32, netapi32 ...) are the system
    // folder's libraries of their names.
    if (file.empty() && systemFolder) {
      const std::u16string stem = leaf.substr(0, leaf.find_last_of(u'.'));
      for (const std::string& candidate : {(ModuleOutputDir() / (ToUtf8(ToLower(stem)) + ".so")).string(),
                                           (ModuleOutputDir() / (ToUtf8(stem) + ".so")).string()})
        if (IsRegularFile(candidate)) {
          file = candidate;
          break;
        }
    }
  } else {
    // A module of that name already loaded is the one.
    for (auto& [base, m] : Modules()) {
      if (EqualNoCase(m.name, name) && !(m.dataFile && !dataFile)) {
        ++m.refs;
        return reinterpret_cast<HMODULE>(base);
      }
    }
    for (auto& candidate : Candidates(name, flags)) {
      if (IsRegularFile(candidate)) {
        file = candidate;
        break;
      }
    }
    if (file.empty() && IsSystemModule(name)) return reinterpret_cast<HMODULE>(LayerBase());
  }
  if (file.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (!WholeImage(file)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  dlerror();
  void* dl = dlopen(file.c_str(), (dataFile ? RTLD_LAZY : RTLD_NOW) | RTLD_LOCAL);
  if (!dl) {
    SetLastError(LoadError(dlerror()));
    return nullptr;
  }
  uintptr_t base = BaseOfHandle(dl);
  if (!base) {
    dlclose(dl);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  auto it = Modules().find(base);
  if (it != Modules().end()) {
    dlclose(dl);  // the module holds its own reference already
    ++it->second.refs;
    if (!dataFile && it->second.dataFile) {
      it->second.dataFile = false;
      if (!Initialize(base)) {
        --it->second.refs;
        it->second.dataFile = true;
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
      }
    }
    return reinterpret_cast<HMODULE>(base);
  }
  Module m;
  m.dl = dl;
  m.hostPath = file;
  m.name = hasPath ? FromUtf8(fs::path(file).filename().string()) : FileName(name);
  m.refs = 1;
  m.dataFile = dataFile;
  m.imageHold = files::HoldImage(file);
  Modules()[base] = m;
  if (!Initialize(base)) {
    if (m.imageHold >= 0) close(m.imageHold);
    Modules().erase(base);
    dlclose(dl);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(base);
}

// The handle and base to search for symbols of a module; `release` is set
// when the handle was opened here and must be closed.
void* SymbolScope(HMODULE module, uintptr_t* base, bool* release) {
  *release = false;
  *base = module ? reinterpret_cast<uintptr_t>(module) : ProgramBase();
  {
    std::lock_guard guard(g_lock);
    auto it = Modules().find(*base);
    if (it != Modules().end()) return it->second.dataFile ? nullptr : it->second.dl;
  }
  if (*base == ProgramBase()) return dlopen(nullptr, RTLD_NOW);
  std::string path = ObjectPath(*base);
  if (path.empty()) return nullptr;
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  *release = dl != nullptr;
  return dl;
}

}  // namespace

std::string ModuleHostPath(HMODULE module) {
  uintptr_t base = module ? reinterpret_cast<uintptr_t>(module) : ProgramBase();
  {
    std::lock_guard guard(g_lock);
    auto it = Modules().find(base);
    if (it != Modules().end()) return it->second.hostPath;
  }
  return ObjectPath(base);
}

void* ModuleSymbol(HMODULE module, const char* name) {
  uintptr_t base = 0;
  bool release = false;
  void* dl = SymbolScope(module, &base, &release);
  if (!dl) return nullptr;
  void* sym = OwnSymbol(dl, base, name);
  if (release) dlclose(dl);
  return sym;
}

}  // namespace qvplat

extern "C" {

HMODULE WINAPI LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
  if (!name || file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!*name) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return qvplat::Load(name, flags);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR name) { return LoadLibraryExW(name, nullptr, 0); }

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryExW(qvplat::FromAnsi(name).c_str(), nullptr, 0);
}

HMODULE WINAPI LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryExW(qvplat::FromAnsi(name).c_str(), file, flags);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  auto base = reinterpret_cast<uintptr_t>(module);
  std::unique_lock guard(qvplat::g_lock);
  auto& modules = qvplat::Modules();
  auto it = modules.find(base);
  if (it == modules.end()) {
    if (module && (base == qvplat::LayerBase() || base == qvplat::ProgramBase())) return TRUE;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  qvplat::Module& m = it->second;
  if (m.pinned || --m.refs > 0) return TRUE;
  if (m.initialized) {
    if (auto entry = qvplat::EntryOf(m, base)) entry(reinterpret_cast<HINSTANCE>(base), DLL_PROCESS_DETACH, nullptr);
  }
  void* dl = m.dl;
  if (m.imageHold >= 0) close(m.imageHold);
  modules.erase(it);
  dlclose(dl);
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  // A "name" whose high bits are zero is an ordinal; our modules export none.
  if ((reinterpret_cast<ULONG_PTR>(name) >> 16) == 0) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  uintptr_t base = 0;
  bool release = false;
  void* dl = qvplat::SymbolScope(module, &base, &release);
  if (!dl) {
    SetLastError(module && !qvplat::ModuleHostPath(module).empty() ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* proc = qvplat::LookupExport(dl, base, name);
  if (!proc) {
    std::string plain = qvplat::Undecorate(name);
    if (!plain.empty()) proc = qvplat::LookupExport(dl, base, plain.c_str());
  }
  if (release) dlclose(dl);
  if (!proc) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(proc);
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  std::string host = qvplat::ModuleHostPath(module);
  if (host.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::u16string path = qvplat::ToWindowsPath(host);
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), (size - 1) * sizeof(WCHAR));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(path.size());
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
  if (!name) return GetModuleHandleW(nullptr);
  return GetModuleHandleW(qvplat::FromAnsi(name).c_str());
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR name) {
  if (!name) return reinterpret_cast<HMODULE>(qvplat::ProgramBase());
  std::u16string wanted = qvplat::WithExtension(name);
  bool hasPath = wanted.find_first_of(u"\\/:") != std::u16string::npos;
  {
    std::lock_guard guard(qvplat::g_lock);
    for (auto& [base, m] : qvplat::Modules()) {
      bool match = hasPath ? qvplat::EqualNoCase(qvplat::ToWindowsPath(m.hostPath), qvplat::files::FullPathText(wanted))
                           : qvplat::EqualNoCase(m.name, wanted);
      if (match && !m.dataFile) return reinterpret_cast<HMODULE>(base);
    }
  }
  if (!hasPath && qvplat::IsSystemModule(wanted)) return reinterpret_cast<HMODULE>(qvplat::LayerBase());
  std::string program = qvplat::ProgramPath();
  if (!hasPath && qvplat::EqualNoCase(qvplat::FromUtf8(fs::path(program).filename().string()), wanted))
    return reinterpret_cast<HMODULE>(qvplat::ProgramBase());
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module) {
  if (!module || ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) && (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) ||
      (flags & ~static_cast<DWORD>(7))) {
    if (module) *module = nullptr;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HMODULE found;
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    found = reinterpret_cast<HMODULE>(qvplat::BaseOf(name));
    if (!found) SetLastError(ERROR_MOD_NOT_FOUND);
  } else {
    found = GetModuleHandleW(name);
  }
  *module = found;
  if (!found) return FALSE;
  std::lock_guard guard(qvplat::g_lock);
  auto it = qvplat::Modules().find(reinterpret_cast<uintptr_t>(found));
  if (it != qvplat::Modules().end()) {
    if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) it->second.pinned = true;
    else if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) ++it->second.refs;
  }
  return TRUE;
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE) { return TRUE; }

}  // extern "C"
