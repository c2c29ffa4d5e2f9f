#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/memory.h"
#include "win/text.h"

namespace {

std::string Narrow(std::u16string_view s) { return qvplat::ToUtf8(s); }

// Formats with an argument array into a buffer big enough.
std::u16string WithArray(const char16_t* message, std::vector<DWORD_PTR> args, DWORD flags = 0) {
  char16_t out[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY | flags, message, 0, 0, out,
                           512, reinterpret_cast<va_list*>(args.data()));
  EXPECT_NE(n, 0u) << Narrow(message) << " error " << GetLastError();
  return n ? std::u16string(out, n) : u"<failed>";
}

// Formats with a va_list, as a variadic caller does.
std::u16string WithList(const char16_t* message, ...) {
  va_list args;
  va_start(args, message);
  char16_t out[256];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING, message, 0, 0, out, 256, &args);
  va_end(args);
  return n ? std::u16string(out, n) : u"<failed>";
}

DWORD_PTR P(const char16_t* s) { return reinterpret_cast<DWORD_PTR>(s); }

// The ANSI code page is the machine's.
class FormatMessageTest : public qvtest::FreshMachine {};

TEST_F(FormatMessageTest, InsertsAndEscapesFromAnArgumentArray) {
  struct Case {
    const char16_t* message;
    std::vector<DWORD_PTR> args;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"%1 (%2 x %3 mm)", {P(u"A4"), P(u"210"), P(u"297")}, u"A4 (210 x 297 mm)"},
      {u"%1.%2", {P(u"8"), P(u"5")}, u"8.5"},
      {u"%2 before %1, %1 again", {P(u"one"), P(u"two")}, u"two before one, one again"},
      {u"%1!d!.%2!d! in", {85, 3}, u"85.3 in"},
      {u"[%1!5s!][%1!-5s!][%1!.2s!]", {P(u"abc")}, u"[  abc][abc  ][ab]"},
      {u"%1!04X! %2!u! %3!c!", {0xbe, 4000000000u, 'Z'}, u"00BE 4000000000 Z"},
      {u"%1!I64d!", {static_cast<DWORD_PTR>(-5000000000LL)}, u"-5000000000"},
      {u"%1!S!", {reinterpret_cast<DWORD_PTR>("narrow")}, u"narrow"},
      {u"%10", {1, 2, 3, 4, 5, 6, 7, 8, 9, P(u"tenth")}, u"tenth"},
      {u"100%% done%0 never shown", {}, u"100% done"},
      {u"a%nb%rc%td%.%!% e", {}, u"a\r\nb\rc\td.! e"},
      {u"line one\r\nline two", {}, u"line one\r\nline two"},
      {u"trailing %", {}, u"trailing %"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithArray(c.message, c.args), c.expected) << Narrow(c.message);
}

TEST_F(FormatMessageTest, AVaListIsReadInInsertOrderWhateverTheOrderOfUse) {
  EXPECT_EQ(WithList(u"%2 then %1", u"first", u"second"), u"second then first");
  EXPECT_EQ(WithList(u"%1!d! of %2!s! (%3!I64u!)", 7, u"ten", 1ULL << 40), u"7 of ten (1099511627776)");
}

TEST_F(FormatMessageTest, IgnoreInsertsCopiesThemAndMissingArgumentsAreRefused) {
  char16_t out[64];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, u"%1 and %2!d! 50%%", 0, 0,
                           out, 64, nullptr);
  EXPECT_EQ(std::u16string(out, n), u"%1 and %2!d! 50%");

  struct Refusal {
    const char16_t* message;
    const char* why;
  };
  std::vector<DWORD_PTR> args = {1, 2};
  for (const Refusal& r : {Refusal{u"%1!d", "unterminated conversion"}, Refusal{u"%1!f!", "floating point"},
                           Refusal{u"%1!*s!", "width from an argument"}, Refusal{u"%1!I64s!", "sized string"}}) {
    SetLastError(0);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, r.message, 0, 0, out, 64,
                             reinterpret_cast<va_list*>(args.data())),
              0u)
        << r.why;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << r.why;
  }
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"needs %1", 0, 0, out, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(FormatMessageTest, ACallersBufferIsNeverOverrunAndAnAllocatedOneIsLocalMemory) {
  std::vector<DWORD_PTR> args = {P(u"0123456789")};
  char16_t out[16];
  std::fill(std::begin(out), std::end(out), u'#');
  // "0123456789." and its NUL need 12 characters.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, u"%1.", 0, 0, out, 11,
                           reinterpret_cast<va_list*>(args.data())),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(out[11], u'#');
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, u"%1.", 0, 0, out, 12,
                           reinterpret_cast<va_list*>(args.data())),
            11u);
  EXPECT_EQ(std::u16string(out), u"0123456789.");

  // The message box's way: allocate, from a string (0x500), with an array.
  LPWSTR allocated = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           u"<%1>", 0, 0, reinterpret_cast<LPWSTR>(&allocated), 100,
                           reinterpret_cast<va_list*>(args.data()));
  ASSERT_EQ(n, 12u);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(std::u16string(allocated), u"<0123456789>");
  EXPECT_GE(LocalSize(allocated), 100 * sizeof(WCHAR));  // at least nSize characters
  EXPECT_EQ(LocalFree(allocated), nullptr);
}

TEST_F(FormatMessageTest, SystemTextsOfErrorNumbers) {
  char16_t out[256];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_ACCESS_DENIED,
                           0, out, 256, nullptr);
  EXPECT_EQ(std::u16string(out, n), u"Access is denied.\r\n");
  n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_BAD_EXE_FORMAT, 0,
                     out, 256, nullptr);
  EXPECT_EQ(std::u16string(out, n), u"%1 is not a valid Win32 application.\r\n");
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x2BADBEEF, 0, out, 256, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE, nullptr, 1, 0, out, 256, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));

  // The ANSI form: allocated, narrow output and narrow inserts.
  LPSTR text = nullptr;
  n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, n), "The system cannot find the file specified.\r\n");
  LocalFree(text);
  char narrow[64];
  std::vector<DWORD_PTR> args = {reinterpret_cast<DWORD_PTR>("abc"), P(u"wide")};
  n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, "%1/%2!S!", 0, 0, narrow, 64,
                     reinterpret_cast<va_list*>(args.data()));
  EXPECT_EQ(std::string(narrow, n), "abc/wide");
}

}  // namespace
