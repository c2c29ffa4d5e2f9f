// The accounts of the machine's processes and threads (qvplat/accounts.h).
#include "qvplat/accounts.h"

#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace qvplat {

namespace {
thread_local std::u16string t_account;  // empty: the process's account
}  // namespace

std::u16string CurrentAccount() { return t_account.empty() ? CurrentUserName() : t_account; }

std::u16string ThreadAccount() { return t_account; }

bool IsAdministrator(std::u16string_view account) {
  if (CompareNoCase(account, kSystemAccount) == 0) return true;
  const std::string listed = MachineSetting("administrators", "\x01");
  if (listed == "\x01") return CompareNoCase(account, CurrentUserName()) == 0;
  const std::u16string names = FromUtf8(listed);
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(u',', start);
    if (end == std::u16string::npos) end = names.size();
    std::u16string_view name(names.data() + start, end - start);
    while (!name.empty() && name.front() == u' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
    if (!name.empty() && CompareNoCase(name, account) == 0) return true;
    start = end + 1;
  }
  return false;
}

RunAs::RunAs(std::u16string account) : previous_(t_account) { t_account = std::move(account); }

RunAs::~RunAs() { t_account = previous_; }

}  // namespace qvplat
