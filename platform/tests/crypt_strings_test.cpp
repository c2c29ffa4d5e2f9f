// CryptStringToBinaryW's Base64: sizes first, then the bytes; what is not
// Base64 and buffers too small are refused with their errors.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/wincrypt.h"

namespace {

TEST(CryptStringsTest, Base64DecodesWithItsSizeFirst) {
  struct {
    const char16_t* text;
    bool ok;
    std::string bytes;
  } cases[] = {
      {u"AQID", true, std::string("\x01\x02\x03", 3)},
      {u"AQI=", true, std::string("\x01\x02", 2)},
      {u"AQ==", true, std::string("\x01", 1)},
      {u"AQ ID\r\n", true, std::string("\x01\x02\x03", 3)},  // white space between groups
      {u"", true, std::string()},
      {u"A", false, {}},
      {u"AQ=D", false, {}},  // data after padding
      {u"A!ID", false, {}},
  };
  for (const auto& c : cases) {
    DWORD size = 0;
    BOOL sized = CryptStringToBinaryW(c.text, 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr);
    ASSERT_EQ(sized != FALSE, c.ok) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
      continue;
    }
    std::string out(size, '\0');
    ASSERT_TRUE(CryptStringToBinaryW(c.text, 0, CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(out.data()), &size,
                                     nullptr, nullptr));
    EXPECT_EQ(out.substr(0, size), c.bytes);
  }
  BYTE small[1];
  DWORD size = sizeof small;
  EXPECT_FALSE(CryptStringToBinaryW(u"AQID", 4, CRYPT_STRING_BASE64, small, &size, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 3u);
  EXPECT_FALSE(CryptStringToBinaryW(u"AQID", 4, CRYPT_STRING_HEX, small, &size, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace

// Data protection: what one process protects with the machine's key comes
// back whole, the stored form does not hold the clear bytes, and a blob
// that was changed, or is read with other entropy or on another machine,
// is refused.
class DataProtection : public qvtest::FreshMachine {};

std::string Unprotected(const std::string& blob, const std::string& entropy, DWORD* error) {
  DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
  DATA_BLOB extra{static_cast<DWORD>(entropy.size()), reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, entropy.empty() ? nullptr : &extra, nullptr, nullptr, 0, &out)) {
    *error = GetLastError();
    return "(refused)";
  }
  std::string clear(reinterpret_cast<char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return clear;
}

TEST_F(DataProtection, ProtectedDataComesBackOnlyWhole) {
  const std::string secret = "7podLuWKIxaN52ocos9y";
  DATA_BLOB in{static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
  DATA_BLOB out{};
  ASSERT_TRUE(CryptProtectData(&in, u"pass phrase", nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out));
  const std::string blob(reinterpret_cast<char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  EXPECT_EQ(blob.find(secret), std::string::npos);
  const auto key = std::filesystem::status(root() / "protect.key");
  EXPECT_EQ(key.permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  std::string changed = blob;
  changed.back() ^= 1;
  struct Case {
    const char* what;
    std::string blob, entropy, expected;
    DWORD error;
  } cases[] = {
      {"as protected", blob, "", secret, 0},
      {"one byte changed", changed, "", "(refused)", ERROR_INVALID_DATA},
      {"other entropy", blob, "salt", "(refused)", ERROR_INVALID_DATA},
      {"not a protected blob", secret, "", "(refused)", ERROR_INVALID_DATA},
      {"cut short", blob.substr(0, 10), "", "(refused)", ERROR_INVALID_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DWORD error = 0;
    EXPECT_EQ(Unprotected(c.blob, c.entropy, &error), c.expected);
    EXPECT_EQ(error, c.error);
  }
  // Another machine has another key.
  const std::filesystem::path other = qvplat::CreateFreshMachine("other");
  qvplat::UseMachine(other);
  DWORD error = 0;
  EXPECT_EQ(Unprotected(blob, "", &error), "(refused)");
  qvplat::UseMachine(root());
  std::filesystem::remove_all(other);
}
