/*
 * Loads a library named by the device description and asks it for the job-owner text. A request
 * reads the settings through the manager, loads the library on first need and calls the entry
 * point that fits the setting. The binding record carries the module handle and entry points
 * between calls, so the caller sets its manager first and frees it at the end. A separate routine
 * trims ANSI text to a byte limit.
 */
#include "JobOwnerHelper.h"

#include <cstring>

#include "DeviceModelMgr.h"
#include "KzText.h"

namespace Kzpf {
namespace {

constexpr DWORD kPathChars = 260;

// Any function of this module: its address names the module the plug-in
// code is linked into.
void ModuleAnchor() {}

std::u16string OwnFolder() {
  HMODULE self = nullptr;
  // Looking the module up by an address inside it finds the plug-in even when the process is some
  // other program. The reference count is left unchanged, so self must not be freed.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ModuleAnchor), &self)) {
    return {};
  }
  WCHAR path[kPathChars] = {};
  const DWORD length = GetModuleFileNameW(self, path, kPathChars);
  // A length equal to the buffer size means the path was cut off, so no folder may be taken from
  // it.
  if (length == 0 || length >= kPathChars) return {};
  std::u16string folder(path, length);
  const size_t slash = folder.rfind(u'\\');
  return slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1);
}

template <typename F>
void Bind(HMODULE library, const char* name, F& entry) {
  entry = reinterpret_cast<F>(GetProcAddress(library, name));
}

}  // namespace

bool IsBareLibraryName(const std::u16string& name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (c == u'\\' || c == u'/' || c == u':' || c < 0x20) return false;
  }
  return true;
}

bool LoadJobOwnerHelper(JobOwnerHelperBinding& binding) {
  if (binding.library != nullptr) return true;
  if (binding.manager == nullptr) return false;
  std::string value;
  if (FAILED(binding.manager->GetGlobalAttribute(std::string("*DHDLL:"), value))) return false;
  const std::u16string name = Utf8ToWide(value);
  // Only a file beside the plug-in: a folder in the name would let the
  // description choose whose code runs in every printing application.
  if (!IsBareLibraryName(name)) return false;
  const std::u16string folder = binding.folder.empty() ? OwnFolder() : binding.folder;
  if (folder.empty()) return false;
  const std::u16string path = folder + name;
  if (path.size() >= kPathChars) return false;
  // With a full path, this flag makes the library's own folder, not the application's, the first
  // one searched for its dependencies.
  const HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) return false;
  binding.library = library;
  Bind(library, "DHIsValidJobOwnerStringCodeAndLengthW", binding.isValidJobOwner);
  Bind(library, "DHGetQJTLStringOfJobOwnerFromInputW", binding.jobOwnerFromInput);
  Bind(library, "DHGetQJTLStringOfJobOwnerStringFromUserHostName", binding.jobOwnerFromUserHost);
  Bind(library, "DHGetQJTLStringOfHostAddress", binding.hostAddress);
  Bind(library, "DHGetQJTLStringOfNup", binding.nup);
  return true;
}

bool GetJobOwnerFromHelper(JobOwnerHelperBinding& binding, char* out, uint16_t capacity) {
  if (binding.manager == nullptr || out == nullptr) return false;
  std::string option;
  // The administrator's setting wins: the user's is read only when this read fails, not when it
  // succeeds with an empty text.
  if (FAILED(binding.manager->GetValue(std::string("SpecifyJobOwnerName_Admin"), option))) {
    option.clear();
    if (FAILED(binding.manager->GetValue(std::string("SpecifyJobOwnerName_User"), option))) option.clear();
  }
  uint16_t size = capacity;
  uint16_t spare = 0;
  if (option == "LoginName") {
    if (!LoadJobOwnerHelper(binding) || binding.jobOwnerFromUserHost == nullptr) return false;
    return binding.jobOwnerFromUserHost(5, 1, nullptr, out, &size, &spare) != 0;
  }
  if (option == "EnterName") {
    std::u16string name;
    if (FAILED(binding.manager->GetValue(std::string("JobOwnerName_User"), name))) return false;
    if (!LoadJobOwnerHelper(binding) || binding.jobOwnerFromInput == nullptr) return false;
    return binding.jobOwnerFromInput(5, name.c_str(), 1, nullptr, out, &size, &spare) != 0;
  }
  if (capacity > 0) out[0] = 0;
  return false;
}

void FreeJobOwnerHelper(JobOwnerHelperBinding& binding) {
  if (binding.library != nullptr) FreeLibrary(binding.library);
  // LoadJobOwnerHelper takes a non-null handle as loaded, so the handle is cleared with the entry
  // points, which would otherwise lead into unloaded code.
  binding.library = nullptr;
  binding.isValidJobOwner = nullptr;
  binding.jobOwnerFromInput = nullptr;
  binding.jobOwnerFromUserHost = nullptr;
  binding.hostAddress = nullptr;
  binding.nup = nullptr;
}

int CountAnsiBytes(int limit, char* text) {
  if (text == nullptr) return 0;
  const UINT codePage = GetACP();
  int count = 0;
  for (char* at = text; *at != 0;) {
    // A lead byte takes its trail byte along, unless the text ends there:
    // a lone lead byte before the terminator is one byte.
    const int width = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(*at)) && at[1] != 0 ? 2 : 1;
    // The whole character must fit. One single-byte character followed by two double-byte ones is
    // cut to 3 bytes at a limit of 4, because 3 + 2 exceeds it.
    if (count + width > limit) {
      *at = 0;
      break;
    }
    count += width;
    at += width;
  }
  return 1;
}

}  // namespace Kzpf
