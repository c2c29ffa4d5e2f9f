/*
 * Finds a library by a name from the string resources and a configured folder, loads it and hands
 * out its handle and entry point. One record, guarded by one mutex, holds the settings and the
 * loaded library. The folder has to be set before LoadPrinterDll can succeed, and GetOupmFunction
 * returns null until a load has bound the entry. Unloading clears the handle and entry but keeps
 * the settings, so a later load can follow.
 */
#include "KzpsPrinterDll.h"

#include <mutex>
#include <new>

#include "KzpsLog.h"
#include "qvplat/text.h"

namespace Kzps {

namespace {

constexpr int kMaxBaseName = 256;

struct PrinterDll {
  std::mutex lock;
  HMODULE resourceModule = nullptr;
  std::u16string folder;  // full, with a trailing backslash; empty until set
  HMODULE library = nullptr;
  FARPROC entry = nullptr;
};

PrinterDll& State() {
  // Used until the process ends, so never destroyed; kept in the module's
  // own storage, so that a plug-in unloaded and loaded again for every job
  // leaves no state behind on the heap.
  alignas(PrinterDll) static unsigned char storage[sizeof(PrinterDll)];
  static PrinterDll* state = new (storage) PrinterDll;
  return *state;
}

bool IsFullPath(const std::u16string& p) {
  // "C:\x" passes, but "C:x" does not: it depends on the drive's current folder. The UNC test also
  // turns away the "\\?\" and "\\.\" prefixes.
  bool drive = p.size() >= 3 && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')) && p[1] == u':' &&
               p[2] == u'\\';
  bool unc = p.size() > 2 && p[0] == u'\\' && p[1] == u'\\' && p[2] != u'\\' && p[2] != u'?' && p[2] != u'.';
  return drive || unc;
}

bool IsPlainFileName(const std::u16string& name) {
  return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"\\/:") == std::u16string::npos;
}

bool BuildPath(const std::u16string& folder, const std::u16string& baseName, std::u16string* path) {
  if (folder.empty() || !IsPlainFileName(baseName)) return false;
  *path = folder + baseName + u".fpl";
  return true;
}

}  // namespace

void SetPrinterDllResourceModule(HMODULE module) {
  auto& s = State();
  std::lock_guard guard(s.lock);
  s.resourceModule = module;
}

bool SetPrinterDllFolder(const std::u16string& folder) {
  if (!folder.empty() && !IsFullPath(folder)) return false;
  auto& s = State();
  std::lock_guard guard(s.lock);
  // BuildPath joins without adding a separator, so the stored folder must end in one. A library
  // already bound stays in use after the folder changes, until it is unloaded.
  s.folder = folder.empty() || folder.back() == u'\\' ? folder : folder + u"\\";
  return true;
}

std::u16string GetPrinterDllFolder() {
  auto& s = State();
  std::lock_guard guard(s.lock);
  return s.folder;
}

bool BuildPrinterDllPath(std::u16string* path, const std::u16string& baseName) {
  if (!path) return false;
  return BuildPath(GetPrinterDllFolder(), baseName, path);
}

bool LoadPrinterDll() {
  auto& s = State();
  std::lock_guard guard(s.lock);
  if (s.library && s.entry) return true;

  WCHAR name[kMaxBaseName + 1] = {};
  HMODULE resources = s.resourceModule ? s.resourceModule : GetModuleHandleW(nullptr);
  int length = LoadStringW(resources, kPrinterDllNameStringId, name, kMaxBaseName + 1);
  if (length <= 0) return false;

  std::u16string path;
  // Uses s.folder directly because the mutex is already held and is not recursive:
  // BuildPrinterDllPath would lock it again through GetPrinterDllFolder.
  bool built = BuildPath(s.folder, std::u16string(name, static_cast<size_t>(length)), &path);

  // A library still held here has no entry point, or the early return would have been taken. It is
  // freed even when no path could be built, but kept when the name string is missing.
  if (s.library) {
    FreeLibrary(s.library);
    s.library = nullptr;
    s.entry = nullptr;
  }

  HMODULE library = nullptr;
  DWORD error = ERROR_BAD_PATHNAME;  // no full path to load by
  if (built) {
    library = LoadLibraryExW(path.c_str(), nullptr, 0);
    // Read at once, before string work or logging can overwrite the thread's last error.
    error = GetLastError();
  }
  if (!library) {
    std::u16string shown = built ? path : s.folder + std::u16string(name, static_cast<size_t>(length)) + u".fpl";
    KzpsLog(kLogError, __FILE__, __LINE__, __func__, "Cannot load the Printer DLL [name = %S, err = %d].",
            shown.c_str(), static_cast<int>(error));
    return false;
  }
  s.library = library;
  s.entry = GetProcAddress(library, kPrinterDllEntryName);
  return s.entry != nullptr;
}

HMODULE GetPrinterDllModule() {
  auto& s = State();
  std::lock_guard guard(s.lock);
  return s.library;
}

FARPROC GetOupmFunction() {
  auto& s = State();
  std::lock_guard guard(s.lock);
  // The lock covers only this read. The pointer is valid while the library stays loaded, so
  // callers must not let UnloadPrinterDll run during a call through it.
  return s.entry;
}

void UnloadPrinterDll() {
  auto& s = State();
  std::lock_guard guard(s.lock);
  if (s.library) FreeLibrary(s.library);
  s.library = nullptr;
  s.entry = nullptr;
}

}  // namespace Kzps
