// CryptStringToBinaryW's Base64: sizes first, then the bytes; what is not
// Base64 and buffers too small are refused with their errors.
#include <gtest/gtest.h>
#include <windows.h>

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
