// Protected registry keys: an access list from its text form, checked
// against the account the calling thread acts as, for opening the key and
// for reaching it through a path below another key.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/sddl.h"

namespace {

constexpr const char16_t* kParent = u"SOFTWARE\\Test";
constexpr const char16_t* kKey = u"SOFTWARE\\Test\\Secret";

class RegistrySecurity : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    qvplat::SetMachineSetting("user", "Admin");
    qvplat::SetMachineSetting("administrators", "admin, Second");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD value = 7;
    ASSERT_EQ(RegSetValueExW(key, u"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:P(A;;KA;;;SY)(A;;KA;;;BA)", SDDL_REVISION_1,
                                                                     &sd, nullptr));
    ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
    LocalFree(sd);
    RegCloseKey(key);
  }

  // What each way of reaching the key answers for the calling thread.
  struct Answers {
    LONG open, read, write, create;
  };
  static Answers Try() {
    Answers a{};
    HKEY key = nullptr;
    a.open = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key);
    if (key) RegCloseKey(key);
    DWORD value = 0, size = 4;
    a.read = RegGetValueW(HKEY_LOCAL_MACHINE, kKey, u"Value", RRF_RT_REG_DWORD, nullptr, &value, &size);
    DWORD other = 8;
    a.write = RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, u"Other", REG_DWORD, &other, 4);
    // A subkey not made before (an existing one is a key of its own).
    static int made = 0;
    std::u16string below = std::u16string(kKey) + u"\\Below" + static_cast<char16_t>(u'A' + made++ % 26);
    HKEY sub = nullptr;
    a.create = RegCreateKeyExW(HKEY_LOCAL_MACHINE, below.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
    if (sub) RegCloseKey(sub);
    return a;
  }
};

TEST_F(RegistrySecurity, AProtectedKeyIsOnlyForTheAccountsItsListGrants) {
  // An administrator (named in any letter case) and SYSTEM reach it every way.
  Answers admin = Try();
  EXPECT_EQ(admin.open, ERROR_SUCCESS);
  EXPECT_EQ(admin.read, ERROR_SUCCESS);
  EXPECT_EQ(admin.write, ERROR_SUCCESS);
  EXPECT_EQ(admin.create, ERROR_SUCCESS);

  qvplat::SetMachineSetting("user", "Guest");
  Answers guest = Try();
  EXPECT_EQ(guest.open, ERROR_ACCESS_DENIED);
  EXPECT_EQ(guest.read, ERROR_ACCESS_DENIED);
  EXPECT_EQ(guest.write, ERROR_ACCESS_DENIED);
  EXPECT_EQ(guest.create, ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey), ERROR_ACCESS_DENIED);
  // Its neighbours stay open to everybody.
  HKEY parent = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kParent, 0, KEY_READ, &parent), ERROR_SUCCESS);
  RegCloseKey(parent);

  {
    qvplat::RunAs system(qvplat::kSystemAccount);
    EXPECT_EQ(Try().open, ERROR_SUCCESS);
    // A thread made meanwhile acts as SYSTEM too.
    LONG seen = -1;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
          *static_cast<LONG*>(p) = Try().read;
          return 0;
        },
        &seen, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(seen, ERROR_SUCCESS);
  }
  EXPECT_EQ(Try().open, ERROR_ACCESS_DENIED);
}

TEST_F(RegistrySecurity, DescriptorsAndTheirText) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  for (const char16_t* bad : {u"", u"D:(A;;KA;;;XX)", u"D:(A;;KQ;;;SY)", u"D:(X;;KA;;;SY)", u"D:(A;;KA;;SY)",
                              u"O:SYD:(A;;KA;;;SY)", u"D:(A;;KA;;;SY"}) {
    EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(bad, SDDL_REVISION_1, &sd, nullptr))
        << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // A block that is not a descriptor is refused, and the protection stays.
  BYTE junk[32] = {1, 2, 3};
  EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, junk), ERROR_INVALID_PARAMETER);
  DWORD size = 0;
  EXPECT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> block(size);
  ASSERT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, block.data(), &size), ERROR_SUCCESS);
  // What was read back protects another key alike.
  HKEY other = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test\\Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &other, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetKeySecurity(other, DACL_SECURITY_INFORMATION, block.data()), ERROR_SUCCESS);
  RegCloseKey(other);
  // A handle without WRITE_DAC cannot change it.
  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &reader), ERROR_SUCCESS);
  EXPECT_EQ(RegSetKeySecurity(reader, DACL_SECURITY_INFORMATION, block.data()), ERROR_ACCESS_DENIED);
  RegCloseKey(reader);
  RegCloseKey(key);

  qvplat::SetMachineSetting("user", "Guest");
  HKEY probe = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test\\Other", 0, KEY_READ, &probe), ERROR_ACCESS_DENIED);
  // A key made again after a delete has no protection of its former self.
  qvplat::SetMachineSetting("user", "Admin");
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &probe, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(probe);
  qvplat::SetMachineSetting("user", "Guest");
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &probe), ERROR_SUCCESS);
  RegCloseKey(probe);
}

}  // namespace

namespace {

// Group membership as the account's own programs ask it: the built-in
// Administrators only for the machine's administrators.
TEST_F(RegistrySecurity, TokenMembershipFollowsTheAccountsGroups) {
  struct Case {
    const char16_t* account;  // empty: the machine's user
    const char16_t* sid;
    BOOL member;
  } cases[] = {
      {u"", u"S-1-5-32-544", TRUE},       {u"Guest", u"S-1-5-32-544", FALSE}, {u"Guest", u"S-1-5-32-545", TRUE},
      {u"Guest", u"S-1-1-0", TRUE},        {u"SYSTEM", u"S-1-5-32-544", TRUE}, {u"SYSTEM", u"S-1-5-32-545", FALSE},
      {u"Second", u"S-1-5-32-544", TRUE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qvplat::ToUtf8(std::u16string(c.account) + u" " + c.sid));
    std::optional<qvplat::RunAs> scope;
    if (*c.account) scope.emplace(c.account);
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(c.sid, &sid));
    BOOL member = 2;
    EXPECT_TRUE(CheckTokenMembership(nullptr, sid, &member));
    EXPECT_EQ(member, c.member);
    LocalFree(sid);
  }
  BOOL member = FALSE;
  EXPECT_FALSE(CheckTokenMembership(nullptr, nullptr, &member));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
