/*
 * Builds a path from a shell folder and up to two names loaded through the resource handler, where
 * a name that does not load shortens the path instead of failing the call.
 */
#include "DefaultFolder.h"

#include "win/shlobj.h"

namespace Kzpf {

namespace {

// The driver's own folder below the all-users documents folder.
constexpr DWORD kDriverFolderString = 20836;

std::u16string ShellFolder(int csidl) {
  WCHAR path[MAX_PATH] = {};
  // SHGFP_TYPE_CURRENT asks for the folder's present place, which may have been redirected from
  // the default one.
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  path[MAX_PATH - 1] = 0;
  return path;
}

}  // namespace

DefaultFolderPath::DefaultFolderPath(CDeviceDescription_PlugIn* description, DWORD stringNumber)
    : resources_(description != nullptr ? description->GetSourcePath() : std::u16string()),
      description_(description),
      stringNumber_(stringNumber) {}

std::u16string DefaultFolderPath::GetPath() {
  std::u16string path = ShellFolder(CSIDL_COMMON_DOCUMENTS);
  std::u16string part;
  if (resources_.LoadDefaultDllString(description_, kDriverFolderString, &part) && !part.empty()) {
    path += u"\\" + part;
  }
  // Emptied so that the driver folder's name cannot be left over as the last part.
  part.clear();
  if (stringNumber_ != 0 && resources_.LoadDefaultDllString(description_, stringNumber_, &part) && !part.empty()) {
    path += u"\\" + part;
  }
  return path;
}

std::u16string GetPersonalFolderPath() { return ShellFolder(CSIDL_PERSONAL); }

}  // namespace Kzpf
