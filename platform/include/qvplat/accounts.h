// The accounts that the machine's processes and threads act as, for the
// access checks of the registry's protected keys (RegSetKeySecurity).
//
// A process acts as the machine's user (setting "user", CurrentUserName).
// A thread acts as another account inside a RunAs scope; threads it makes
// with CreateThread act as that account too. "SYSTEM" is the account of the
// spooler's own work (its calls into print monitors) and of services.
#pragma once

#include <string>
#include <string_view>

namespace qvplat {

inline constexpr char16_t kSystemAccount[] = u"SYSTEM";

// The account the calling thread acts as.
std::u16string CurrentAccount();
// Whether the account is an administrator: SYSTEM always; another account
// when the machine setting "administrators" (names separated by ",", any
// letter case) lists it, or, without that setting, when it is the machine's
// user.
bool IsAdministrator(std::u16string_view account);

// The SID of an account in its text form: the well-known one of SYSTEM
// ("S-1-5-18"), else "S-1-5-21-1340177-2015-7410-<n>" with n from the
// account's name (any letter case gives the same SID).
std::u16string AccountSid(std::u16string_view account);
// The account of a SID text: SYSTEM, the machine's user, an administrator
// the setting names, or an account whose SID this process has given out;
// empty when none is known.
std::u16string AccountOfSid(std::u16string_view sid);

// The calling thread acts as `account` while the scope lives.
class RunAs {
 public:
  explicit RunAs(std::u16string account);
  ~RunAs();
  RunAs(const RunAs&) = delete;
  RunAs& operator=(const RunAs&) = delete;

 private:
  std::u16string previous_;
};

// The account a RunAs scope of the calling thread names (empty: none), which
// CreateThread hands to the threads it makes.
std::u16string ThreadAccount();

}  // namespace qvplat
