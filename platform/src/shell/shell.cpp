#include <cstring>
#include <filesystem>
#include <system_error>

#include "qvplat/machine.h"
#include "win/shlobj.h"

namespace {

// The Windows path of a folder id, empty for an unknown one.
std::u16string FolderOf(int id) {
  using namespace qvplat;
  switch (id) {
    case CSIDL_WINDOWS: return WindowsDir();
    case CSIDL_SYSTEM: return SystemDir();
    case CSIDL_PROGRAM_FILES: return u"C:\\Program Files";
    case CSIDL_COMMON_APPDATA: return u"C:\\ProgramData";
    case CSIDL_COMMON_DOCUMENTS: return CommonDocumentsDir();
    case CSIDL_PROFILE: return UserProfileDir();
    case CSIDL_PERSONAL: return UserProfileDir() + u"\\Documents";
    case CSIDL_APPDATA: return UserProfileDir() + u"\\AppData\\Roaming";
    case CSIDL_LOCAL_APPDATA: return UserProfileDir() + u"\\AppData\\Local";
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return UserProfileDir() + u"\\Desktop";
    default: return {};
  }
}

}  // namespace

extern "C" {

HRESULT WINAPI SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR pszPath) {
  if (!pszPath) return E_INVALIDARG;
  pszPath[0] = u'\0';
  std::u16string folder = FolderOf(csidl & ~CSIDL_FLAG_MASK);
  if (folder.empty() || folder.size() >= MAX_PATH) return E_INVALIDARG;
  if (!(csidl & CSIDL_FLAG_DONT_VERIFY)) {
    bool ok = false;
    std::filesystem::path host = qvplat::ToHostPath(folder, &ok);
    std::error_code ec;
    if (ok && (csidl & CSIDL_FLAG_CREATE)) std::filesystem::create_directories(host, ec);
    if (!ok || !std::filesystem::is_directory(host, ec)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  std::memcpy(pszPath, folder.c_str(), (folder.size() + 1) * sizeof(WCHAR));
  return S_OK;
}

BOOL WINAPI SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate) {
  return SUCCEEDED(SHGetFolderPathW(hwnd, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr, SHGFP_TYPE_CURRENT, pszPath));
}

}  // extern "C"
