/*
 * Reports the machine's name to Windows callers from the "computername" setting. Each exported
 * call picks a form of that name and passes it to CopyName, which checks the size, copies the text
 * and sets the last error. The two calls differ in the error they give for a short buffer.
 */
#include <cstring>

#include "kernel/computer_name.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/security.h"

namespace qvplat {

namespace {
std::u16string ComputerNameSetting() { return FromUtf8(MachineSetting("computername", "P7410-PC")); }
}  // namespace

std::u16string NetBiosComputerName() {
  std::u16string name = ToUpper(ComputerNameSetting());
  // The cut comes after the upper-casing, so the limit applies to the text that is returned.
  if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
  return name;
}

}  // namespace qvplat

namespace {

BOOL CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD size, DWORD tooSmall) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The terminator counts here but not in the size reported on success: "P7410-PC" needs 9 and
  // reports 8.
  DWORD needed = static_cast<DWORD>(name.size() + 1);
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(tooSmall);
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), needed * sizeof(WCHAR));
  *size = needed - 1;
  return TRUE;
}

}  // namespace

extern "C" {

BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
  return CopyName(qvplat::NetBiosComputerName(), lpBuffer, nSize, ERROR_BUFFER_OVERFLOW);
}

BOOL WINAPI GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer, LPDWORD nSize) {
  std::u16string name;
  switch (NameType) {
    case ComputerNameNetBIOS:
    case ComputerNamePhysicalNetBIOS:
      name = qvplat::NetBiosComputerName();
      break;
    case ComputerNameDnsHostname:
    case ComputerNamePhysicalDnsHostname:
    case ComputerNameDnsFullyQualified:
    case ComputerNamePhysicalDnsFullyQualified:
      name = qvplat::FromUtf8(qvplat::MachineSetting("computername", "P7410-PC"));
      break;
    // The machine has no DNS domain: the name stays empty and the call succeeds given room for the
    // terminator.
    case ComputerNameDnsDomain:
    case ComputerNamePhysicalDnsDomain:
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  return CopyName(name, lpBuffer, nSize, ERROR_MORE_DATA);
}

}  // extern "C"
