// Colour profiles of the colour-management library (win/icm.h): installed
// into the machine's colour folder and listed under the ICM key, associated
// with a printer through its printer data.
#include <string>
#include <vector>

#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/files.h"
#include "win/icm.h"
#include "win/registry.h"
#include "win/winspool.h"

namespace {

constexpr char16_t kInstalledKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ProfileAssociations";
constexpr char16_t kProfilesValue[] = u"Color Profiles";

BOOL IcmFail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool LocalMachine(PCWSTR machine) { return !machine || !*machine; }

std::u16string ColourFolder() {
  WCHAR folder[MAX_PATH] = {};
  DWORD size = sizeof folder;
  return GetColorDirectoryW(nullptr, folder, &size) ? std::u16string(folder) : std::u16string();
}

std::u16string LeafOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

bool PlainName(const std::u16string& name) {
  return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"\\/:") == std::u16string::npos;
}

// The printer's associated profiles and the open printer, or false.
bool ReadAssociations(HANDLE printer, std::vector<std::u16string>* names) {
  DWORD type = 0, needed = 0;
  std::vector<BYTE> data(4096);
  const DWORD rc = GetPrinterDataExW(printer, u"PrinterDriverData", kProfilesValue, &type, data.data(),
                                     static_cast<DWORD>(data.size()), &needed);
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  if (rc != ERROR_SUCCESS) return false;
  const auto* text = reinterpret_cast<const char16_t*>(data.data());
  for (const char16_t* p = text; p < text + needed / 2 && *p; p += std::char_traits<char16_t>::length(p) + 1)
    names->emplace_back(p);
  return true;
}

bool WriteAssociations(HANDLE printer, const std::vector<std::u16string>& names) {
  std::u16string multi;
  for (const auto& n : names) multi += n + u'\0';
  multi += u'\0';
  return SetPrinterDataExW(printer, u"PrinterDriverData", kProfilesValue, REG_MULTI_SZ,
                           reinterpret_cast<LPBYTE>(multi.data()), static_cast<DWORD>(multi.size() * 2)) == ERROR_SUCCESS;
}

BOOL ChangeAssociation(PCWSTR machine, PCWSTR profile, PCWSTR device, bool add) {
  if (!LocalMachine(machine)) return IcmFail(ERROR_NOT_SUPPORTED);
  if (!profile || !device || !PlainName(LeafOf(profile))) return IcmFail(ERROR_INVALID_PARAMETER);
  const std::u16string name = LeafOf(profile);
  if (add && GetFileAttributesW((ColourFolder() + u"\\" + name).c_str()) == INVALID_FILE_ATTRIBUTES)
    return IcmFail(ERROR_FILE_NOT_FOUND);
  std::u16string deviceName = device;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(deviceName.data(), &printer, &defaults)) return FALSE;
  std::vector<std::u16string> names;
  bool ok = ReadAssociations(printer, &names);
  if (ok) {
    std::vector<std::u16string> kept;
    for (const auto& n : names)
      if (!qvplat::EqualNoCase(n, name)) kept.push_back(n);
    if (add) kept.push_back(name);
    ok = WriteAssociations(printer, kept);
  }
  ClosePrinter(printer);
  return ok ? TRUE : IcmFail(ERROR_CANTWRITE);
}

std::u16string ProfileWide(LPCSTR s) { return s ? qvplat::FromAnsi(s) : std::u16string(); }

// The ANSI forms: each name widened, a null name kept null.
BOOL ChangeAssociationA(LPCSTR pMachineName, LPCSTR pProfileName, LPCSTR pDeviceName, bool associate) {
  const std::u16string machine = ProfileWide(pMachineName), profile = ProfileWide(pProfileName), device = ProfileWide(pDeviceName);
  return ChangeAssociation(pMachineName ? machine.c_str() : nullptr, pProfileName ? profile.c_str() : nullptr,
                           pDeviceName ? device.c_str() : nullptr, associate);
}

}  // namespace

extern "C" {

BOOL WINAPI InstallColorProfileW(PCWSTR pMachineName, PCWSTR pProfileName) {
  if (!LocalMachine(pMachineName)) return IcmFail(ERROR_NOT_SUPPORTED);
  if (!pProfileName || !*pProfileName) return IcmFail(ERROR_INVALID_PARAMETER);
  const std::u16string given = pProfileName, name = LeafOf(given), folder = ColourFolder();
  if (!PlainName(name) || folder.empty()) return IcmFail(ERROR_INVALID_PARAMETER);
  const std::u16string target = folder + u"\\" + name;
  const bool named = given.find_first_of(u"\\/") != std::u16string::npos;
  if (named && !qvplat::EqualNoCase(given, target) && !CopyFileW(given.c_str(), target.c_str(), FALSE)) return FALSE;
  if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) return IcmFail(ERROR_FILE_NOT_FOUND);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kInstalledKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return IcmFail(ERROR_CANTWRITE);
  const LONG rc = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(target.c_str()),
                                 static_cast<DWORD>((target.size() + 1) * 2));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? TRUE : IcmFail(static_cast<DWORD>(rc));
}

BOOL WINAPI InstallColorProfileA(LPCSTR pMachineName, LPCSTR pProfileName) {
  const std::u16string machine = ProfileWide(pMachineName), profile = ProfileWide(pProfileName);
  return InstallColorProfileW(pMachineName ? machine.c_str() : nullptr, pProfileName ? profile.c_str() : nullptr);
}

BOOL WINAPI UninstallColorProfileW(PCWSTR pMachineName, PCWSTR pProfileName, BOOL bDelete) {
  if (!LocalMachine(pMachineName)) return IcmFail(ERROR_NOT_SUPPORTED);
  if (!pProfileName || !PlainName(LeafOf(pProfileName))) return IcmFail(ERROR_INVALID_PARAMETER);
  const std::u16string name = LeafOf(pProfileName), file = ColourFolder() + u"\\" + name;
  // A profile is installed when it is listed, or when its file is in the
  // colour folder: from Vista on the folder is the system's list, and a
  // driver's installation (a remote one through the print share) puts its
  // profiles there without listing them.
  LONG rc = ERROR_FILE_NOT_FOUND;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstalledKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    rc = RegDeleteValueW(key, name.c_str());
    RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS && GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
    return IcmFail(ERROR_FILE_NOT_FOUND);
  if (bDelete) DeleteFileW(file.c_str());
  return TRUE;
}

BOOL WINAPI UninstallColorProfileA(LPCSTR pMachineName, LPCSTR pProfileName, BOOL bDelete) {
  const std::u16string machine = ProfileWide(pMachineName), profile = ProfileWide(pProfileName);
  return UninstallColorProfileW(pMachineName ? machine.c_str() : nullptr, pProfileName ? profile.c_str() : nullptr,
                                bDelete);
}

BOOL WINAPI AssociateColorProfileWithDeviceW(PCWSTR pMachineName, PCWSTR pProfileName, PCWSTR pDeviceName) {
  return ChangeAssociation(pMachineName, pProfileName, pDeviceName, true);
}

BOOL WINAPI AssociateColorProfileWithDeviceA(LPCSTR pMachineName, LPCSTR pProfileName, LPCSTR pDeviceName) {
  return ChangeAssociationA(pMachineName, pProfileName, pDeviceName, true);
}

BOOL WINAPI DisassociateColorProfileFromDeviceW(PCWSTR pMachineName, PCWSTR pProfileName, PCWSTR pDeviceName) {
  return ChangeAssociation(pMachineName, pProfileName, pDeviceName, false);
}

BOOL WINAPI DisassociateColorProfileFromDeviceA(LPCSTR pMachineName, LPCSTR pProfileName, LPCSTR pDeviceName) {
  return ChangeAssociationA(pMachineName, pProfileName, pDeviceName, false);
}

}  // extern "C"
