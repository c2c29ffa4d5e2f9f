// The accounts of the machine's processes and threads (qvplat/accounts.h).
#include "qvplat/accounts.h"

#include "internal/process_start.h"

#include <map>
#include <mutex>
#include <vector>

#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace qvplat {

namespace {
// Tracks which account the current thread acts as and translates between account names and SIDs. A
// RunAs object switches the thread's account for its own lifetime; CurrentAccount falls back from
// that to the inherited account and then to the user's name. SIDs are computed from names by a
// hash, so the way back works by hashing candidate names again or by looking in the map that RunAs
// fills. That map is shared by the process's threads under g_sidsLock, while the acting account
// belongs to one thread.
thread_local std::u16string t_account;  // empty: the process's account
}  // namespace

// A process started by CreateProcessW acts as the account its maker acted as.
std::u16string CurrentAccount() {
  if (!t_account.empty()) return t_account;
  const std::u16string& inherited = Inherited().account;
  return inherited.empty() ? CurrentUserName() : inherited;
}

std::u16string ThreadAccount() { return t_account; }

bool IsAdministrator(std::u16string_view account) {
  if (CompareNoCase(account, kSystemAccount) == 0) return true;
  // The default is a marker, so that an absent setting (the current user is the administrator)
  // differs from an empty one, which lists nobody.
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
    // Steps past the comma. For "ann, bob" the names start at 0 and 4, and the blank before "bob"
    // is trimmed.
    start = end + 1;
  }
  return false;
}

namespace {

std::mutex g_sidsLock;
std::map<std::u16string, std::u16string>& KnownSids() {
  static auto* sids = new std::map<std::u16string, std::u16string>;  // outlives static destructors
  return *sids;
}

std::vector<std::u16string> AdministratorNames() {
  std::vector<std::u16string> out;
  const std::u16string names = FromUtf8(MachineSetting("administrators", ""));
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find(u',', start);
    if (end == std::u16string::npos) end = names.size();
    std::u16string name = names.substr(start, end - start);
    while (!name.empty() && name.front() == u' ') name.erase(0, 1);
    while (!name.empty() && name.back() == u' ') name.pop_back();
    if (!name.empty()) out.push_back(name);
    start = end + 1;
  }
  return out;
}

}  // namespace

std::u16string AccountSid(std::u16string_view account) {
  if (CompareNoCase(account, kSystemAccount) == 0) return u"S-1-5-18";
  // FNV-1a over the upper-cased name: stable on every machine and process.
  uint32_t hash = 2166136261u;
  for (char16_t c : ToUpper(std::u16string(account))) {
    hash = (hash ^ (c & 0xFF)) * 16777619u;
    hash = (hash ^ (c >> 8)) * 16777619u;
  }
  // The last part lies between 1000 and 1000999.
  return FromUtf8("S-1-5-21-1340177-2015-7410-" + std::to_string(1000 + hash % 1000000));
}

std::u16string AccountOfSid(std::u16string_view sid) {
  if (sid == u"S-1-5-18") return kSystemAccount;
  // Names that can be known without the map come first; the first whose SID matches is returned.
  // An unknown SID gives an empty string.
  std::vector<std::u16string> candidates = {CurrentUserName(), CurrentAccount()};
  for (auto& name : AdministratorNames()) candidates.push_back(name);
  for (auto& name : candidates)
    if (AccountSid(name) == sid) return name;
  std::lock_guard guard(g_sidsLock);
  auto it = KnownSids().find(std::u16string(sid));
  return it == KnownSids().end() ? std::u16string() : it->second;
}

// The former account is saved first, so nested objects restore correctly when destroyed in reverse
// order on the same thread. An empty account returns the thread to the process's account.
RunAs::RunAs(std::u16string account) : previous_(t_account) {
  if (!account.empty()) {
    // An account a thread acts as is one the machine knows from now on.
    std::u16string sid = AccountSid(account);
    std::lock_guard guard(g_sidsLock);
    // Copies the name, which is moved from below; an existing entry for the SID stays.
    KnownSids().emplace(sid, account);
  }
  t_account = std::move(account);
}

RunAs::~RunAs() { t_account = previous_; }

}  // namespace qvplat
