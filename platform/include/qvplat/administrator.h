// Whether the process's account counts as one of the machine's
// administrators: the token's own answer (CheckTokenMembership), so a token
// holding the Administrators group for deny only does not count.
#pragma once

#include <windows.h>

namespace qvplat {

inline bool IsAdministrator() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &administrators))
    return false;
  BOOL member = FALSE;
  const bool ok = CheckTokenMembership(nullptr, administrators, &member) != FALSE;
  FreeSid(administrators);
  return ok && member;
}

}  // namespace qvplat
