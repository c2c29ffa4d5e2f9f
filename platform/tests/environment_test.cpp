/*
 * Checks how %NAME% references expand and how the buffers and sizes of these calls behave. The
 * same texts go through the call that takes a user token, once with a null token and once with a
 * non-null one, and through the call that uses the process's own variables. The tests then change
 * the registry and the process environment and look at which of the three results follows. The
 * helpers turn a failed call into the text "<failed>", so a failure shows up as an ordinary
 * mismatch.
 */
#include <gtest/gtest.h>

#include <string>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/environment.h"
#include "win/registry.h"

namespace {

class EnvironmentTest : public qvtest::FreshMachine {
 protected:
  // The variable lives in the process and not in the machine's folder, so it is removed here; a
  // test that stopped halfway would otherwise leave it to the next one. The base class cleans up
  // last.
  void TearDown() override {
    SetEnvironmentVariableW(u"QV_EXTRA", nullptr);
    qvtest::FreshMachine::TearDown();
  }
  // ExpandEnvironmentStringsForUserW into a buffer of 260, as the driver does.
  static std::u16string ForUser(HANDLE token, const char16_t* text) {
    char16_t out[260];
    if (!ExpandEnvironmentStringsForUserW(token, text, out, 260)) return u"<failed>";
    return out;
  }
  // The call returns the length with its NUL, 0 on failure, or the size needed when the buffer is
  // too small. Only results from 1 to 260 therefore mean that the buffer holds the text.
  static std::u16string Process(const char16_t* text) {
    char16_t out[260];
    DWORD n = ExpandEnvironmentStringsW(text, out, 260);
    return n && n <= 260 ? std::u16string(out) : u"<failed>";
  }
  // Creates the key if needed and stores a string value. The size is in bytes and counts the NUL:
  // the 11 characters of D:\UserTemp give 24 bytes. A failed assertion leaves this helper only,
  // not the test that called it.
  static void SetRegistryValue(HKEY root, const char16_t* path, const char16_t* name, DWORD type,
                               const std::u16string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // No real token: the value 1 merely has to differ from null to ask for the user's variables.
  HANDLE userToken_ = reinterpret_cast<HANDLE>(static_cast<intptr_t>(1));
};

TEST_F(EnvironmentTest, WithoutATokenTheSystemsVariablesWithOneTheUsers) {
  const std::u16string user = qvplat::CurrentUserName();
  struct Case {
    const char16_t* text;
    std::u16string system, forUser;
  };
  // Names that belong to a user, such as USERPROFILE, stay unexpanded in the system column,
  // because without a token there is no user to take them from.
  const Case cases[] = {
      // The temporary-folder patterns, tried in this order.
      {u"%TMP%\\", u"C:\\Windows\\Temp\\", u"C:\\Users\\" + user + u"\\AppData\\Local\\Temp\\"},
      {u"%TEMP%\\", u"C:\\Windows\\Temp\\", u"C:\\Users\\" + user + u"\\AppData\\Local\\Temp\\"},
      {u"%windir%\\", u"C:\\Windows\\", u"C:\\Windows\\"},
      {u"%SYSTEMROOT%|%SystemDrive%", u"C:\\Windows|C:", u"C:\\Windows|C:"},
      {u"%USERPROFILE%", u"%USERPROFILE%", u"C:\\Users\\" + user},
      {u"%APPDATA%;%LOCALAPPDATA%", u"%APPDATA%;%LOCALAPPDATA%",
       u"C:\\Users\\" + user + u"\\AppData\\Roaming;C:\\Users\\" + user + u"\\AppData\\Local"},
      // Unknown names and lone percent signs stay; the closing '%' of an
      // unknown name may open the next one.
      {u"%NOPE%\\x 50% %%", u"%NOPE%\\x 50% %%", u"%NOPE%\\x 50% %%"},
      {u"%NOPE%windir%", u"%NOPEC:\\Windows", u"%NOPEC:\\Windows"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ForUser(nullptr, c.text), c.system) << qvplat::ToUtf8(c.text);
    EXPECT_EQ(ForUser(userToken_, c.text), c.forUser) << qvplat::ToUtf8(c.text);
    // The untouched process environment is expected to match the user's.
    EXPECT_EQ(Process(c.text), c.forUser) << qvplat::ToUtf8(c.text);
  }
}

TEST_F(EnvironmentTest, TheMachinesRegistryAndTheProcessChangeTheBlocks) {
  // The value is of the expandable type, so the reference inside it is resolved too and TMP
  // becomes C:\SysTmp. TEMP was not set here and keeps its default.
  SetRegistryValue(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", u"TMP",
                   REG_EXPAND_SZ, u"%SystemDrive%\\SysTmp");
  SetRegistryValue(HKEY_CURRENT_USER, u"Environment", u"TEMP", REG_SZ, u"D:\\UserTemp");
  EXPECT_EQ(ForUser(nullptr, u"%TMP%|%TEMP%"), u"C:\\SysTmp|C:\\Windows\\Temp");
  EXPECT_EQ(ForUser(userToken_, u"%TEMP%"), u"D:\\UserTemp");

  EXPECT_TRUE(SetEnvironmentVariableW(u"QV_EXTRA", u"x"));
  // Names are matched without regard to case.
  EXPECT_EQ(Process(u"%qv_extra%"), u"x");
  EXPECT_EQ(ForUser(userToken_, u"%QV_EXTRA%"), u"%QV_EXTRA%");  // the process's own change only
  char16_t value[8];
  EXPECT_EQ(GetEnvironmentVariableW(u"QV_EXTRA", value, 8), 1u);
  EXPECT_EQ(std::u16string(value), u"x");
  EXPECT_EQ(GetEnvironmentVariableW(u"QV_EXTRA", value, 1), 2u);  // too small: the size with the NUL
  // A null value deletes the variable, which is why the next lookup returns 0 with its own error
  // code.
  EXPECT_TRUE(SetEnvironmentVariableW(u"QV_EXTRA", nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(u"QV_EXTRA", value, 8), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  // An equals sign separates name from value, so a name may not contain one.
  EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));
}

TEST_F(EnvironmentTest, BuffersAreNeverOverrun) {
  // "C:\Windows\" is 11 characters and its NUL.
  char16_t out[16];
  // The '#' filler shows writes past the size given: the element just behind that size must still
  // hold it.
  std::fill(std::begin(out), std::end(out), u'#');
  // Eleven elements would hold the text but not its NUL, so the call fails; twelve are enough.
  EXPECT_FALSE(ExpandEnvironmentStringsForUserW(nullptr, u"%windir%\\", out, 11));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(out[11], u'#');
  EXPECT_TRUE(ExpandEnvironmentStringsForUserW(nullptr, u"%windir%\\", out, 12));
  EXPECT_EQ(std::u16string(out), u"C:\\Windows\\");

  std::fill(std::begin(out), std::end(out), u'#');
  EXPECT_EQ(ExpandEnvironmentStringsW(u"%windir%\\", out, 4), 12u);  // the size needed
  EXPECT_EQ(out[4], u'#');
  // A null buffer of size 0 is the way to ask for the length before allocating.
  EXPECT_EQ(ExpandEnvironmentStringsW(u"%windir%\\", nullptr, 0), 12u);
}

}  // namespace
