// Finding resources: every module carries its resources as one exported
// directory (internal/resources_format.h), written by the resource compiler.
// A module's directory is its own symbol: dladdr must place it inside the
// module, so that a module that links another never serves that one's
// resources, and a data-file module (no exports for GetProcAddress) still
// serves its own.
#include "kernel/resources.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvplat/resources_format.h"
#include "qvplat/text.h"
#include "win/locale.h"
#include "win/resources.h"

namespace qvplat::res {
namespace {

thread_local LANGID t_uiLanguage = 0;  // 0: the machine's default

uintptr_t BaseOf(const void* address) {
  Dl_info info{};
  if (!address || !dladdr(address, &info) || !info.dli_fbase) return 0;
  return reinterpret_cast<uintptr_t>(info.dli_fbase);
}

uintptr_t ProgramBase() { return BaseOf(reinterpret_cast<void*>(getauxval(AT_ENTRY))); }

// A validated view of one module's directory.
struct View {
  const uint8_t* base = nullptr;
  const DirectoryEntry* entries = nullptr;
  uint32_t count = 0;

  // The counted name that a named key points at.
  std::u16string_view Name(uint32_t key) const {
    uint32_t offset = key & ~kNamedKey;
    uint16_t length;
    std::memcpy(&length, base + offset, sizeof length);
    return {reinterpret_cast<const char16_t*>(base + offset + 2), length};
  }
};

// Checks what the lookups rely on, so that a damaged directory is refused
// instead of read out of bounds. `size` is what the module's symbol holds:
// every other bound of the header is checked against its total size, so that
// size must not claim more.
bool Validate(const uint8_t* p, uint64_t size, View* view) {
  if (size < sizeof(DirectoryHeader)) return false;
  DirectoryHeader h;
  std::memcpy(&h, p, sizeof h);
  if (h.magic != kDirectoryMagic || h.version != kDirectoryVersion || h.headerSize != sizeof(DirectoryHeader) ||
      h.entrySize != sizeof(DirectoryEntry) || h.entryOffset != sizeof(DirectoryHeader) || h.totalSize > size)
    return false;
  uint64_t entriesEnd = uint64_t{h.entryOffset} + uint64_t{h.entryCount} * sizeof(DirectoryEntry);
  if (entriesEnd > h.totalSize || uint64_t{h.namesOffset} + h.namesSize > h.totalSize || h.namesOffset % 2)
    return false;
  auto* entries = reinterpret_cast<const DirectoryEntry*>(p + h.entryOffset);
  auto keyOk = [&](uint32_t key) {
    if (!(key & kNamedKey)) return key != 0 && key <= 0xFFFF;
    uint64_t offset = key & ~kNamedKey;
    if (offset < h.namesOffset || offset + 2 > uint64_t{h.namesOffset} + h.namesSize || offset % 2) return false;
    uint16_t length;
    std::memcpy(&length, p + offset, sizeof length);
    return offset + 2 + uint64_t{length} * 2 <= uint64_t{h.namesOffset} + h.namesSize;
  };
  for (uint32_t i = 0; i < h.entryCount; ++i) {
    const DirectoryEntry& e = entries[i];
    if (!keyOk(e.type) || !keyOk(e.name) || e.dataOffset % kDataAlignment ||
        uint64_t{e.dataOffset} + e.dataSize > h.totalSize)
      return false;
  }
  view->base = p;
  view->entries = entries;
  view->count = h.entryCount;
  return true;
}

// The directory of the module mapped at `base`. The error tells a handle
// that names no module from a module without resources.
bool DirectoryAt(uintptr_t base, View* view, DWORD* error) {
  Dl_info info{};
  if (!base || !dladdr(reinterpret_cast<void*>(base), &info) || reinterpret_cast<uintptr_t>(info.dli_fbase) != base) {
    *error = ERROR_MOD_NOT_FOUND;
    return false;
  }
  *error = ERROR_RESOURCE_DATA_NOT_FOUND;
  void* dl = base == ProgramBase() ? dlopen(nullptr, RTLD_LAZY) : dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (!dl) return false;
  void* symbol = dlsym(dl, kDirectorySymbol);
  dlclose(dl);  // the module stays loaded: its owner holds it
  if (!symbol || BaseOf(symbol) != base) return false;
  // The directory's bytes are the symbol's: its size bounds every read.
  Dl_info where{};
  void* entry = nullptr;
  if (!dladdr1(symbol, &where, &entry, RTLD_DL_SYMENT) || !entry) return false;
  return Validate(static_cast<const uint8_t*>(symbol), static_cast<const ElfW(Sym)*>(entry)->st_size, view);
}

// Windows marks the handles of data-file loads in their low bits.
uintptr_t ModuleBase(HMODULE module) {
  return module ? reinterpret_cast<uintptr_t>(module) & ~uintptr_t{3} : ProgramBase();
}

// A type or name argument: an id (MAKEINTRESOURCE or "#123") or a name.
struct Wanted {
  bool named = false;
  uint16_t id = 0;
  std::u16string name;  // upper case
};

bool ParseWanted(LPCWSTR p, Wanted* out) {
  if (IS_INTRESOURCE(p)) {
    out->id = static_cast<uint16_t>(reinterpret_cast<ULONG_PTR>(p));
    return out->id != 0;
  }
  std::u16string_view s(p);
  if (!s.empty() && s[0] == u'#') {
    uint32_t v = 0;
    if (s.size() == 1 || s.size() > 6) return false;
    for (char16_t c : s.substr(1)) {
      if (c < u'0' || c > u'9') return false;
      v = v * 10 + static_cast<uint32_t>(c - u'0');
    }
    if (v == 0 || v > 0xFFFF) return false;
    out->id = static_cast<uint16_t>(v);
    return true;
  }
  if (s.empty()) return false;
  out->named = true;
  out->name = ToUpper(s);
  return true;
}

bool KeyMatches(const View& v, uint32_t key, const Wanted& w) {
  if (!(key & kNamedKey)) return !w.named && key == w.id;
  return w.named && v.Name(key) == w.name;
}

// The entries of one type and name, adjacent in the sorted table.
struct Range {
  const DirectoryEntry* first = nullptr;
  const DirectoryEntry* last = nullptr;  // one past
};

bool FindRange(const View& v, const Wanted& type, const Wanted* name, Range* out, DWORD* error) {
  bool typeSeen = false;
  for (uint32_t i = 0; i < v.count; ++i) {
    const DirectoryEntry& e = v.entries[i];
    if (!KeyMatches(v, e.type, type)) continue;
    typeSeen = true;
    if (name && !KeyMatches(v, e.name, *name)) continue;
    uint32_t j = i;
    while (j < v.count && KeyMatches(v, v.entries[j].type, type) && (!name || v.entries[j].name == e.name)) ++j;
    out->first = &e;
    out->last = v.entries + j;
    return true;
  }
  *error = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
  return false;
}

const DirectoryEntry* WithLanguage(const Range& r, LANGID language) {
  for (auto* e = r.first; e != r.last; ++e)
    if (e->language == language) return e;
  return nullptr;
}

// The thread's UI language, then its primary language as neutral, then
// neutral, then English (US), then whatever the resource has first.
const DirectoryEntry* ChooseLanguage(const Range& r) {
  LANGID ui = ThreadUiLanguage();
  const LANGID order[] = {ui, MAKELANGID(PRIMARYLANGID(ui), SUBLANG_NEUTRAL), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                          MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)};
  for (LANGID l : order)
    if (auto* e = WithLanguage(r, l)) return e;
  return r.first;
}

const DirectoryEntry* FindEntry(HMODULE module, LPCWSTR type, LPCWSTR name, bool anyLanguage, LANGID language,
                                View* view) {
  Wanted wantedType, wantedName;
  if (!type || !name || !ParseWanted(type, &wantedType) || !ParseWanted(name, &wantedName)) {
    SetLastError(!type ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  DWORD error = 0;
  Range range;
  if (!DirectoryAt(ModuleBase(module), view, &error) || !FindRange(*view, wantedType, &wantedName, &range, &error)) {
    SetLastError(error);
    return nullptr;
  }
  const DirectoryEntry* e = anyLanguage ? ChooseLanguage(range) : WithLanguage(range, language);
  if (!e) SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
  return e;
}

HRSRC Find(HMODULE module, LPCWSTR type, LPCWSTR name, bool anyLanguage, LANGID language) {
  View view;
  return const_cast<DirectoryEntry*>(FindEntry(module, type, name, anyLanguage, language, &view));
}

// The entry an HRSRC names, found through the module that holds its address.
bool EntryOf(HRSRC info, View* view, const DirectoryEntry** entry) {
  DWORD error = 0;
  if (!info || !DirectoryAt(BaseOf(info), view, &error)) return false;
  auto at = reinterpret_cast<uintptr_t>(info);
  auto first = reinterpret_cast<uintptr_t>(view->entries);
  if (at < first || at >= first + uintptr_t{view->count} * sizeof(DirectoryEntry) ||
      (at - first) % sizeof(DirectoryEntry))
    return false;
  *entry = reinterpret_cast<const DirectoryEntry*>(at);
  return true;
}

}  // namespace

LANGID ThreadUiLanguage() { return t_uiLanguage ? t_uiLanguage : GetUserDefaultUILanguage(); }

bool FindData(HMODULE module, LPCWSTR name, LPCWSTR type, const uint8_t** data, DWORD* size) {
  View view;
  const DirectoryEntry* e = FindEntry(module, type, name, true, 0, &view);
  if (!e) return false;
  *data = view.base + e->dataOffset;
  *size = e->dataSize;
  return true;
}

bool FindInDirectory(const uint8_t* directory, uint64_t directorySize, LPCWSTR type, LPCWSTR name,
                     const uint8_t** data, DWORD* size, DWORD* error) {
  View view;
  Wanted wantedType, wantedName;
  Range range;
  if (!Validate(directory, directorySize, &view)) {
    *error = ERROR_RESOURCE_DATA_NOT_FOUND;
    return false;
  }
  if (!ParseWanted(type, &wantedType) || !ParseWanted(name, &wantedName)) {
    *error = ERROR_RESOURCE_NAME_NOT_FOUND;
    return false;
  }
  if (!FindRange(view, wantedType, &wantedName, &range, error)) return false;
  const DirectoryEntry* e = ChooseLanguage(range);
  *data = view.base + e->dataOffset;
  *size = e->dataSize;
  return true;
}

}  // namespace qvplat::res

using namespace qvplat::res;

extern "C" {

HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) { return Find(module, type, name, true, 0); }

HRSRC WINAPI FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  return Find(module, type, name, language == MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), language);
}

DWORD WINAPI SizeofResource(HMODULE, HRSRC info) {
  View view;
  const DirectoryEntry* e = nullptr;
  if (!EntryOf(info, &view, &e)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return e->dataSize;
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC info) {
  View view;
  const DirectoryEntry* e = nullptr;
  if (!EntryOf(info, &view, &e)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<uint8_t*>(view.base + e->dataOffset);
}

LPVOID WINAPI LockResource(HGLOBAL data) { return data; }

BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }

BOOL WINAPI EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW proc, LONG_PTR param) {
  Wanted wantedType;
  if (!proc || !type || !ParseWanted(type, &wantedType)) {
    SetLastError(!proc ? ERROR_INVALID_PARAMETER : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  View view;
  DWORD error = 0;
  Range range;
  if (!DirectoryAt(ModuleBase(module), &view, &error) || !FindRange(view, wantedType, nullptr, &range, &error)) {
    SetLastError(error);
    return FALSE;
  }
  for (auto* e = range.first; e != range.last; ++e) {
    if (e != range.first && e->name == (e - 1)->name) continue;  // the same name in another language
    BOOL more;
    if (e->name & kNamedKey) {
      std::u16string name(view.Name(e->name));
      more = proc(module, type, name.data(), param);
    } else {
      more = proc(module, type, MAKEINTRESOURCEW(e->name), param);
    }
    if (!more) {
      SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
      return FALSE;
    }
  }
  return TRUE;
}

// The languages one resource is held in, in the directory's order (by id).
BOOL WINAPI EnumResourceLanguagesW(HMODULE module, LPCWSTR type, LPCWSTR name, ENUMRESLANGPROCW proc,
                                   LONG_PTR param) {
  Wanted wantedType, wantedName;
  if (!proc || !type || !name || !ParseWanted(type, &wantedType) || !ParseWanted(name, &wantedName)) {
    SetLastError(!proc ? ERROR_INVALID_PARAMETER : !type ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_RESOURCE_NAME_NOT_FOUND);
    return FALSE;
  }
  View view;
  DWORD error = 0;
  Range range;
  if (!DirectoryAt(ModuleBase(module), &view, &error) || !FindRange(view, wantedType, &wantedName, &range, &error)) {
    SetLastError(error);
    return FALSE;
  }
  for (auto* e = range.first; e != range.last; ++e)
    if (!proc(module, type, name, e->language, param)) {
      SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
      return FALSE;
    }
  return TRUE;
}

LANGID WINAPI GetThreadUILanguage() { return ThreadUiLanguage(); }

LANGID WINAPI SetThreadUILanguage(LANGID language) {
  t_uiLanguage = language;
  return ThreadUiLanguage();
}

}  // extern "C"
