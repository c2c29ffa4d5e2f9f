#include "SystemServices.h"

#include <memory>
#include <vector>

#include "win/security.h"
#include "win/shlwapi.h"
#include "win/winspool.h"

namespace qvinst {

namespace {

BYTE Classify(const OSVERSIONINFOEXW& v, bool extended) {
  const BYTE product = extended ? v.wProductType : 0;
  const WORD suite = extended ? v.wSuiteMask : 0;
  const bool workstation = product == VER_NT_WORKSTATION;
  if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    if (v.dwMajorVersion != 4) return 0;
    switch (v.dwMinorVersion) {
      case 0: return 1;
      case 10: return HIWORD(v.dwBuildNumber) == 0x45A ? 3 : 2;
      case 90: return 3;
      default: return 0;
    }
  }
  if (v.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
  if (v.dwMajorVersion > 6) return 255;
  switch (v.dwMajorVersion) {
    case 3: return v.dwMinorVersion == 51 ? 11 : 0;
    case 4: return 12;
    case 5:
      if (v.dwMinorVersion == 0) return workstation ? 13 : 14;
      if (v.dwMinorVersion == 1 || (v.dwMinorVersion == 2 && workstation)) return (suite & 0x200) ? 15 : 16;
      if (v.dwMinorVersion == 2) return 17;
      return 255;
    case 6:
      if (v.dwMinorVersion == 0) return workstation ? 18 : 19;
      if (v.dwMinorVersion == 1) return workstation ? 20 : 21;
      return 255;
    default: return 0;
  }
}

// Everybody may wait on the mutex (SYNCHRONIZE), enough to see that the
// set-up runs; its creator keeps every right.
struct WaitOnlyDescriptor {
  SECURITY_DESCRIPTOR sd{};
  BYTE acl[256] = {};
  BYTE everyone[SECURITY_MAX_SID_SIZE] = {};
  BYTE self[SECURITY_MAX_SID_SIZE] = {};
  bool Build() {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID sid = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &sid)) return false;
    CopySid(sizeof everyone, everyone, sid);
    FreeSid(sid);
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    DWORD got = 0;
    const BOOL ok = GetTokenInformation(token, TokenUser, user, sizeof user, &got);
    CloseHandle(token);
    if (!ok) return false;
    CopySid(sizeof self, self, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
    auto* list = reinterpret_cast<PACL>(acl);
    return InitializeAcl(list, sizeof acl, ACL_REVISION) &&
           AddAccessAllowedAce(list, ACL_REVISION, MUTEX_ALL_ACCESS, self) &&
           AddAccessAllowedAce(list, ACL_REVISION, SYNCHRONIZE, everyone) &&
           InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&sd, TRUE, list, FALSE);
  }
};

}  // namespace

BYTE GetOsCode() {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v))) return Classify(v, true);
  OSVERSIONINFOEXW plain{};
  plain.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&plain))) return Classify(plain, false);
  return 0;
}

DWORD GetOsMajorVersion() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  return GetVersionExW(&v) ? v.dwMajorVersion : 0;
}

HANDLE CreateSingleInstanceMutex(BYTE osCode, const std::u16string& name) {
  if (osCode == 0) return nullptr;
  const std::u16string full = osCode > 12 ? u"Global\\" + name : name;
  auto descriptor = std::make_unique<WaitOnlyDescriptor>();
  if (!descriptor->Build()) return nullptr;
  SECURITY_ATTRIBUTES sa{sizeof sa, &descriptor->sd, FALSE};
  HANDLE mutex = CreateMutexW(&sa, TRUE, full.c_str());
  if (!mutex) return nullptr;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return nullptr;
  }
  return mutex;
}

std::u16string GetParentFolder(const std::u16string& path) {
  if (path.size() >= MAX_PATH) return {};
  char16_t buffer[MAX_PATH] = {};
  std::copy(path.begin(), path.end(), buffer);
  PathRemoveFileSpecW(buffer);
  return buffer;
}

bool AppendPath(std::u16string& path, const std::u16string& more) {
  if (path.size() >= MAX_PATH) return false;
  char16_t buffer[MAX_PATH] = {};
  std::copy(path.begin(), path.end(), buffer);
  if (!PathAppendW(buffer, more.c_str())) return false;
  path = buffer;
  return true;
}

bool FileExists(const std::u16string& path) { return PathFileExistsW(path.c_str()) != FALSE; }

bool MakeUniquePrinterName(const std::u16string& base, std::u16string* out, const std::u16string& copyWord,
                           bool allowRenaming) {
  if (base.empty() || !out) return false;
  *out = base;
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_NAME, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  if (!EnumPrintersW(PRINTER_ENUM_NAME, nullptr, 2, buffer.data(), needed, &needed, &count)) return false;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  auto taken = [&](const std::u16string& name) {
    for (DWORD i = 0; i < count; ++i) {
      if (printers[i].pPrinterName && *printers[i].pPrinterName && name == printers[i].pPrinterName) return true;
      if (printers[i].pShareName && *printers[i].pShareName && name == printers[i].pShareName) return true;
    }
    return false;
  };
  for (int n = 1; n < 5000; ++n) {
    if (!taken(*out)) return true;
    if (!allowRenaming) return false;
    char16_t name[600];
    wsprintfW(name, u"%s (%s%d)", base.c_str(), copyWord.c_str(), n);
    *out = name;
  }
  return false;
}

}  // namespace qvinst
