// Access tokens, as security_descriptors.cpp keeps them, for the kernel's
// other security calls (access_check.cpp).
#pragma once

#include <optional>
#include <string>

#include "win/base.h"

namespace qvplat {

// The account a token handle names and whether it is an impersonation
// token; none (the last error set) for a handle that is no token.
std::optional<std::u16string> TokenAccount(HANDLE token, bool* impersonation);
// A new token handle of the account.
BOOL OpenAccountToken(const std::u16string& account, bool impersonation, PHANDLE token);

}  // namespace qvplat
