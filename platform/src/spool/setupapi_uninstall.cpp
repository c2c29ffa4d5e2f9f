// SetupAPI's removal of an OEM INF: the INF folder's "oem<N>.inf" and its
// precompiled ".pnf" (win/setupapi_inf.h).
#include <string>

#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"
#include "win/setupapi_inf.h"

namespace {

// "oem<digits>.inf", ignoring case.
bool IsOemInfName(std::u16string_view name) {
  if (name.size() < 8 || !qvplat::StartsWithNoCase(name, u"oem") ||
      !qvplat::EqualNoCase(name.substr(name.size() - 4), u".inf"))
    return false;
  for (char16_t c : name.substr(3, name.size() - 7))
    if (c < u'0' || c > u'9') return false;
  return true;
}

}  // namespace

extern "C" {

BOOL WINAPI SetupUninstallOEMInfW(LPCWSTR InfFileName, DWORD, PVOID) {
  if (!InfFileName || !IsOemInfName(InfFileName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string name = InfFileName;
  const std::u16string inf = qvplat::WindowsDir() + u"\\INF\\" + name;
  const std::u16string pnf = inf.substr(0, inf.size() - 4) + u".pnf";
  if (GetFileAttributesW(inf.c_str()) == INVALID_FILE_ATTRIBUTES) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  DeleteFileW(pnf.c_str());
  if (!DeleteFileW(inf.c_str())) return FALSE;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI SetupUninstallOEMInfA(LPCSTR InfFileName, DWORD Flags, PVOID Reserved) {
  if (!InfFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string name = qvplat::FromAnsi(InfFileName);
  return SetupUninstallOEMInfW(name.c_str(), Flags, Reserved);
}

}  // extern "C"
