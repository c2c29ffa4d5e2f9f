/*
 * Turns library names from a description into loaded resource DLLs and reads strings from them. A
 * handler splits a comma list, asks the one shared table for each name in its own folder, and
 * takes the first library that serves. The table keeps the outcome of each load it attempts,
 * failed ones included, so callers only borrow its handles and must not free them. The description
 * helpers go from a key or a "RESDLL." reference through an option to a file name, which can then
 * serve as a list.
 */
#include "ResourceHandler.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "KzText.h"
#include "Locks.h"
#include "ProcessState.h"
#include "win/resources.h"

namespace Kzpf {

namespace {

// The libraries are mapped for their resources: no entry point, no imports.
constexpr DWORD kResourceLoadFlags = DONT_RESOLVE_DLL_REFERENCES | LOAD_WITH_ALTERED_SEARCH_PATH;
constexpr int kStringBufferChars = 8192;

// Only the space character is trimmed; tabs stay. For "  a.dll " first is 2 and last is 6, so 5
// characters are kept. A text of nothing but spaces gives an empty string.
std::u16string TrimBlanks(std::u16string_view text) {
  size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return {};
  size_t last = text.find_last_not_of(u' ');
  return std::u16string(text.substr(first, last - first + 1));
}

// A plain file name: nothing that could lead out of the folder.
bool IsPlainFileName(const std::u16string& name) {
  if (name.empty()) return false;
  if (name.find_first_of(u"\\/:") != std::u16string::npos) return false;
  // Two dots in a row are refused anywhere in the name, so "a..b.dll" fails as well as "..".
  return name.find(u"..") == std::u16string::npos;
}

// "C:\..." or "\\server\share\...".
bool IsAbsoluteFolder(const std::u16string& folder) {
  // "C:\" alone is enough, but "C:dir" is not: Windows resolves it against the current directory
  // of that drive.
  if (folder.size() >= 3 && folder[1] == u':' && folder[2] == u'\\') {
    char16_t d = folder[0];
    return (d >= u'A' && d <= u'Z') || (d >= u'a' && d <= u'z');
  }
  // The third character must begin a server name. This keeps out the device and verbatim prefixes
  // "\\.\" and "\\?\".
  return folder.size() > 2 && folder[0] == u'\\' && folder[1] == u'\\' && folder[2] != u'\\' && folder[2] != u'.' &&
         folder[2] != u'?';
}

}  // namespace

// ---- CResourceAccess -----------------------------------------------------------

CResourceAccess& CResourceAccess::Instance() {
  return *ProcessObject<CResourceAccess, ResourceLock>::Get(
      [] { return std::unique_ptr<CResourceAccess>(new CResourceAccess); });
}

CResourceAccess::~CResourceAccess() {
  for (auto& [key, module] : modules_) {
    // Each non-null entry stands for one successful LoadLibraryExW, so one FreeLibrary balances
    // it. Null entries are remembered failures.
    if (module != nullptr) FreeLibrary(module);
  }
}

HMODULE CResourceAccess::GetModule(const std::u16string& folder, const std::u16string& name) {
  // The lock is held through the load as well, so two threads asking for the same library cannot
  // both miss the table and load it twice.
  CCriticalSection2Lock hold(ResourceLock());
  auto key = std::make_pair(folder, name);
  auto it = modules_.find(key);
  // A stored null counts as a hit too, which is what stops a second attempt. Keys compare exactly,
  // so names that differ only in case get entries of their own.
  if (it != modules_.end()) return it->second;
  // Without a usable folder nothing is remembered: a later handler with the
  // description's folder may still load the library.
  if (!IsAbsoluteFolder(folder)) return nullptr;
  HMODULE module = nullptr;
  if (IsPlainFileName(name)) {
    std::u16string path = folder;
    // Calling back() needs a non-empty string, which the folder check above has ensured.
    if (path.back() != u'\\') path += u'\\';
    path += name;
    module = LoadLibraryExW(path.c_str(), nullptr, kResourceLoadFlags);
  }
  // A refused name is stored as null just like a failed load. The key is moved only here, after
  // its last use.
  modules_.emplace(std::move(key), module);
  return module;
}

// Folder() returns a copy and releases the lock before the other overload takes it, so a folder
// change in between does not affect this request.
HMODULE CResourceAccess::GetModule(const std::u16string& name) { return GetModule(Folder(), name); }

void CResourceAccess::SetFolder(const std::u16string& folder) {
  CCriticalSection2Lock hold(ResourceLock());
  folder_ = folder;
}

std::u16string CResourceAccess::Folder() {
  CCriticalSection2Lock hold(ResourceLock());
  return folder_;
}

// ---- CResourceHandler ----------------------------------------------------------

CResourceHandler::CResourceHandler(const std::u16string& folder)
    : access_(&CResourceAccess::Instance()), folder_(folder) {
  access_->SetFolder(folder);
}

HMODULE CResourceHandler::LoadModule(const std::u16string& list, DWORD number, const WCHAR* type) {
  for (const std::u16string& name : SplitLibraryList(list)) {
    HMODULE module = access_->GetModule(folder_, name);
    if (module == nullptr) continue;
    // With number 0, loading is enough and type is ignored. Otherwise a library without the
    // resource is passed over for the next name; 0x10005 is looked up as 5.
    if (number == 0 || FindResourceW(module, MAKEINTRESOURCEW(number & 0xFFFF), type) != nullptr) return module;
  }
  return nullptr;
}

void CResourceHandler::SetResourceFolder(const std::u16string& folder) {
  folder_ = folder;
  access_->SetFolder(folder);
}

bool CResourceHandler::LoadDefaultDllString(CDeviceDescription_PlugIn* description, DWORD number,
                                            std::u16string* out) {
  // Only a successful read fills the list, so a failure is tried again on the next call. Once
  // filled, the description is no longer consulted.
  if (defaultStringLibraries_.empty()) {
    std::u16string libraries;
    if (!GetDefaultResourceDllName(description, "String", &libraries) || libraries.empty()) return false;
    defaultStringLibraries_ = libraries;
  }
  return LoadStringFromList(defaultStringLibraries_, number, out);
}

bool CResourceHandler::LoadStringFromList(const std::u16string& list, DWORD number, std::u16string* out) {
  if (out == nullptr) return false;
  std::unique_ptr<WCHAR[]> buffer;
  for (const std::u16string& name : SplitLibraryList(list)) {
    // Names are passed one at a time with number 0, so a library that loads but lacks the string
    // does not end the search.
    HMODULE module = LoadModule(name, 0, nullptr);
    if (module == nullptr) continue;
    if (!buffer) buffer = std::make_unique<WCHAR[]>(kStringBufferChars);
    int length = LoadStringW(module, number, buffer.get(), kStringBufferChars);
    // LoadStringW returns 0 for a missing string and for an empty one, so both move on to the next
    // library.
    if (length > 0) {
      out->assign(buffer.get(), static_cast<size_t>(length));
      return true;
    }
  }
  return false;
}

// ---- Lists and the description's libraries -------------------------------------------

std::vector<std::u16string> SplitLibraryList(const std::u16string& list) {
  std::vector<std::u16string> names;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(u',', start);
    // For "a.dll, b.dll" the first piece is 5 characters from 0, and the next starts at 6. At the
    // last name comma is npos; the huge count that results is clamped by substr to the end of the
    // text. An empty list gives one empty name, which GetModule refuses.
    names.push_back(TrimBlanks(std::u16string_view(list).substr(start, comma - start)));
    if (comma == std::u16string::npos) break;
    start = comma + 1;
  }
  return names;
}

bool ReadResourceDllName(CDXDAccess& reader, const char* key, std::u16string* out) {
  if (key == nullptr || out == nullptr) return false;
  DxdNodeKey node, feature, option, name;
  std::string optionName, fileName;
  // The key's value is an option name, not a file name, hence the further lookups. The result is
  // written only after all of them succeed.
  if (!reader.FindChild(nullptr, key, 0, &node) || !reader.GetNodeText(&node, &optionName)) return false;
  if (!reader.FindEntry(nullptr, "*Feature:", "RESDLL", &feature)) return false;
  if (!reader.FindEntry(&feature, "*Option:", optionName.c_str(), &option)) return false;
  if (!reader.FindChild(&option, "*Name:", 0, &name) || !reader.GetNodeText(&name, &fileName)) return false;
  *out = Utf8ToWide(fileName);
  return true;
}

bool GetDefaultResourceDll(CDXDAccess& reader, const char* kind, std::u16string* out) {
  if (kind == nullptr || out == nullptr) return false;
  // Read from the reader's own description every time: a process may hold
  // the descriptions of several drivers, each naming its own libraries.
  if (std::strcmp(kind, "String") == 0) return ReadResourceDllName(reader, "*DefaultStringDLL:", out);
  if (std::strcmp(kind, "Layout") == 0) return ReadResourceDllName(reader, "*DefaultLayoutDLL:", out);
  return false;
}

bool GetDefaultResourceDllName(CDeviceDescription_PlugIn* description, const char* kind, std::u16string* out) {
  if (description == nullptr) return false;
  CDXDAccess reader(description);
  return GetDefaultResourceDll(reader, kind, out);
}

bool ResolveResDllReference(CDeviceDescription_PlugIn* description, const std::string& text, std::u16string* library,
                            DWORD* id) {
  if (description == nullptr || library == nullptr || id == nullptr) return false;
  static constexpr char kPrefix[] = "RESDLL.";
  size_t at = text.find(kPrefix);
  if (at == std::string::npos) return false;
  // The array size counts the terminating NUL, hence the minus one. In "RESDLL.StringRes.120" the
  // option starts at 7 and the dot is at 16, giving "StringRes" and "120".
  size_t optionStart = at + sizeof(kPrefix) - 1;
  size_t dot = text.find('.', optionStart);
  if (dot == std::string::npos) return false;
  const std::string option = text.substr(optionStart, dot - optionStart);
  const std::string idText = text.substr(dot + 1);

  CDXDAccess reader(description);
  DxdNodeKey feature, entry;
  if (!reader.FindEntry(nullptr, "*Feature:", "RESDLL", &feature)) return false;
  if (!reader.FindEntry(&feature, "*Option:", option.c_str(), &entry)) return false;
  std::string fileName;
  // The result is not checked: an option without a name leaves fileName empty, and the reference
  // still counts as resolved.
  reader.GetValue(&entry, "*Name:", 0, &fileName);
  *library = Utf8ToWide(fileName);
  ParseDecimalDword(idText.c_str(), id);  // writes only a well-formed id
  return true;
}

}  // namespace Kzpf
