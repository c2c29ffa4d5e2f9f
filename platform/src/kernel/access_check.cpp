// Access checks: whether a descriptor's access list grants rights to the
// account of an impersonation token, by the layer's one reading of access
// lists (registry/key_security.h), and the token duplication that gives one.
#include <optional>
#include <string>

#include "internal/tokens.h"
#include "qvplat/text.h"
#include "registry/key_security.h"
#include "win/securitybase.h"

extern "C" {

// Answers whether a security descriptor grants a set of rights to the account behind an
// impersonation token. AccessCheck expects specific rights, so a caller turns generic bits into
// them with MapGenericMask first, and a token that is not an impersonation token goes through
// DuplicateToken first. The token is reduced to an account name and the descriptor to text, and
// AccessGrantedTo decides from those two. Failures are reported through the thread's last error.
void WINAPI MapGenericMask(PDWORD AccessMask, PGENERIC_MAPPING GenericMapping) {
  if (!AccessMask || !GenericMapping) return;
  // Rights already in the mask are kept. With GenericRead 0x20019, a mask of 0x80000002 grows to
  // 0x8002001B and is stored as 0x2001B once the generic bits are stripped.
  DWORD mask = *AccessMask;
  if (mask & GENERIC_READ) mask |= GenericMapping->GenericRead;
  if (mask & GENERIC_WRITE) mask |= GenericMapping->GenericWrite;
  if (mask & GENERIC_EXECUTE) mask |= GenericMapping->GenericExecute;
  if (mask & GENERIC_ALL) mask |= GenericMapping->GenericAll;
  *AccessMask = mask & ~static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

BOOL WINAPI DuplicateToken(HANDLE ExistingTokenHandle, SECURITY_IMPERSONATION_LEVEL ImpersonationLevel,
                           PHANDLE DuplicateTokenHandle) {
  if (!DuplicateTokenHandle || ImpersonationLevel < SecurityAnonymous || ImpersonationLevel > SecurityDelegation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The null second argument means either kind of token is accepted here. The level is checked
  // against its range above, and only the account is passed on.
  auto account = qvplat::TokenAccount(ExistingTokenHandle, nullptr);
  if (!account) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return qvplat::OpenAccountToken(*account, true, DuplicateTokenHandle);
}

BOOL WINAPI AccessCheck(PSECURITY_DESCRIPTOR pSecurityDescriptor, HANDLE ClientToken, DWORD DesiredAccess,
                        PGENERIC_MAPPING GenericMapping, PPRIVILEGE_SET PrivilegeSet, LPDWORD PrivilegeSetLength,
                        LPDWORD GrantedAccess, LPBOOL AccessStatus) {
  if (!pSecurityDescriptor || !GenericMapping || !PrivilegeSetLength || !GrantedAccess || !AccessStatus) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool impersonation = false;
  auto account = qvplat::TokenAccount(ClientToken, &impersonation);
  if (!account) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Tested apart from the handle, so that a valid token of the wrong kind gets its own error.
  if (!impersonation) {
    SetLastError(ERROR_NO_IMPERSONATION_TOKEN);
    return FALSE;
  }
  if (DesiredAccess & (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL)) {
    SetLastError(ERROR_GENERIC_NOT_MAPPED);
    return FALSE;
  }
  // Also serves as a size query: a null buffer or a short length gets the needed size back, before
  // any result is written.
  if (*PrivilegeSetLength < sizeof(PRIVILEGE_SET) || !PrivilegeSet) {
    *PrivilegeSetLength = sizeof(PRIVILEGE_SET);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  PrivilegeSet->PrivilegeCount = 0;
  PrivilegeSet->Control = 0;
  std::optional<std::u16string> sddl = qvplat::reg::WindowsDescriptorText(pSecurityDescriptor);
  // The second reader is tried only when the first yields no text; the descriptor is refused when
  // both fail.
  if (!sddl) sddl = qvplat::reg::DescriptorText(pSecurityDescriptor);
  if (!sddl) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  const qvplat::reg::GenericMapping map{GenericMapping->GenericRead, GenericMapping->GenericWrite,
                                        GenericMapping->GenericExecute, GenericMapping->GenericAll};
  const bool granted = qvplat::reg::AccessGrantedTo(*sddl, DesiredAccess, map, *account);
  *GrantedAccess = granted ? DesiredAccess : 0;
  *AccessStatus = granted ? TRUE : FALSE;
  // A denial is a completed check: the call still returns TRUE, and AccessStatus carries the
  // answer. Rights are granted whole or not at all.
  if (!granted) SetLastError(ERROR_ACCESS_DENIED);
  return TRUE;
}

BOOL WINAPI GetFileSecurityA(LPCSTR lpFileName, SECURITY_INFORMATION RequestedInformation,
                             PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD nLength, LPDWORD lpnLengthNeeded) {
  // Tested here because the name is converted before the wide call sees it.
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string name = qvplat::FromAnsi(lpFileName);
  return GetFileSecurityW(name.c_str(), RequestedInformation, pSecurityDescriptor, nLength, lpnLengthNeeded);
}

}  // extern "C"
