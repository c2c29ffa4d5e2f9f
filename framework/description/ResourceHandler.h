// The driver's resource libraries: DLLs that hold only the texts, pictures
// and dialog templates of the user interface, installed beside the
// description files and named by the description (the options of the
// pseudo-feature RESDLL, "*DefaultStringDLL:", "*DefaultLayoutDLL:").
//
// A library list is a wide text of file names separated by ','; each name is
// trimmed of spaces. Every library is loaded once per process for each
// folder, by its absolute path in the description's folder, mapped for its
// resources only (its entry point does not run); a library that fails to load
// is remembered as missing and not tried again. A name that could reach
// outside the folder (a path separator, a drive colon or "..") is refused,
// as is a folder that is not an absolute path: a library is never looked for
// through the module search path. Libraries stay loaded until the process
// ends.
//
// Handlers may be used from any thread; the shared table is guarded by
// ResourceLock, and strings and resources are looked up outside it.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "DeviceDescription.h"
#include "DxdAccess.h"

namespace Kzpf {

class IResourceHandler {
 public:
  virtual ~IResourceHandler() = default;
  // The first library of the list that loads and, unless `number` is 0,
  // holds the resource of that number (its low 16 bits) and type; or null.
  virtual HMODULE LoadModule(const std::u16string& list, DWORD number, const WCHAR* type) = 0;
  virtual void SetResourceFolder(const std::u16string& folder) = 0;
  // String `number` of the description's default string libraries.
  virtual bool LoadDefaultDllString(CDeviceDescription_PlugIn* description, DWORD number, std::u16string* out) = 0;
  // String `number` from the first library of the list that holds it; `out`
  // is left as it was when none does. Strings are cut at 8191 characters.
  virtual bool LoadStringFromList(const std::u16string& list, DWORD number, std::u16string* out) = 0;
};

// The process's table of loaded resource libraries.
class CResourceAccess {
 public:
  // The one instance, made on first use; its libraries are freed at exit.
  static CResourceAccess& Instance();

  CResourceAccess(const CResourceAccess&) = delete;
  CResourceAccess& operator=(const CResourceAccess&) = delete;
  // Frees every library it loaded.
  virtual ~CResourceAccess();

  // The library `name` in `folder` (loaded on first request), or null.
  HMODULE GetModule(const std::u16string& folder, const std::u16string& name);
  // The same in the folder that the latest handler set.
  HMODULE GetModule(const std::u16string& name);
  void SetFolder(const std::u16string& folder);
  std::u16string Folder();

 private:
  CResourceAccess() = default;

  std::u16string folder_;
  // (folder, name) -> handle; null for a library that did not load
  std::map<std::pair<std::u16string, std::u16string>, HMODULE> modules_;
};

class CResourceHandler : public IResourceHandler {
 public:
  // `folder` is the description's source folder (GetSourcePath); it becomes
  // this handler's folder and the shared one.
  explicit CResourceHandler(const std::u16string& folder);

  HMODULE LoadModule(const std::u16string& list, DWORD number, const WCHAR* type) override;
  void SetResourceFolder(const std::u16string& folder) override;
  // Fills the handler's default string library list from the description on
  // first use (false when the description names none), then loads from it.
  bool LoadDefaultDllString(CDeviceDescription_PlugIn* description, DWORD number, std::u16string* out) override;
  bool LoadStringFromList(const std::u16string& list, DWORD number, std::u16string* out) override;

 private:
  CResourceAccess* access_;
  std::u16string defaultStringLibraries_;
  std::u16string folder_;
};

// The names of a library list, each trimmed of spaces (empty names kept).
std::vector<std::u16string> SplitLibraryList(const std::u16string& list);

// The description's default library of `kind`: "String" (from
// "*DefaultStringDLL:") or "Layout" (from "*DefaultLayoutDLL:"); false for any
// other kind or when the description does not name one.
bool GetDefaultResourceDll(CDXDAccess& reader, const char* kind, std::u16string* out);
// The same through a reader made on the spot.
bool GetDefaultResourceDllName(CDeviceDescription_PlugIn* description, const char* kind, std::u16string* out);
// The file name of the library that the top-level `key` names through an
// option of the RESDLL pseudo-feature ("*DefaultStringDLL: StringRes" ->
// RESDLL's option StringRes -> its "*Name:"). A key whose value is itself a
// file name is not accepted.
bool ReadResourceDllName(CDXDAccess& reader, const char* key, std::u16string* out);

// A resource reference "RESDLL.<option>.<id>" anywhere in `text`: the file
// name of the option's library (empty when the option has no "*Name:") and
// the id (left as it was when the id text is not decimal digits). False when
// the text holds no such reference or RESDLL has no such option.
bool ResolveResDllReference(CDeviceDescription_PlugIn* description, const std::string& text, std::u16string* library,
                            DWORD* id);

}  // namespace Kzpf
