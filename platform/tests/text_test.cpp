/*
 * Pins the Win32 text calls and the qvplat helpers to exact results: code-page conversion, wide
 * printf formatting, bounded copies, case mapping and comparison. Decode and Encode run the
 * query-then-convert pair and turn a failed query into the text "<fail>", so the conversion tests
 * can compare one value for success and failure alike. Tests that change a machine setting, the
 * ANSI code page or the user name, are built on the TextTest fixture; the plain TEST cases set
 * none. Error codes are read straight after the call that sets them, because a later call may
 * overwrite them.
 */
#include <map>
#include <string>

#include <windows.h>

#include "fresh_machine.h"
#include "qvplat/text.h"
#include "win/strsafe.h"

using qvtest::FreshMachine;

namespace {

// MultiByteToWideChar through the size protocol: query, then convert.
std::u16string Decode(UINT cp, const std::string& bytes, DWORD flags = 0, DWORD* error = nullptr) {
  // A successful query may leave the last error alone, so clearing it keeps an older failure from
  // showing up in *error.
  SetLastError(0);
  // The explicit length means no NUL is counted: the single byte 0xFF gives n = 1. An empty string
  // passes length 0, which the API rejects, so it comes back as "<fail>" and not as an empty
  // string.
  int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (error) *error = GetLastError();
  if (n == 0) return u"<fail>";
  std::u16string out(static_cast<size_t>(n), u'\0');
  // The second call has to write exactly as many units as the query promised. A mismatch is
  // recorded, but out is still returned.
  EXPECT_EQ(MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
  return out;
}

// Goes the other way with the same two calls. Both receive usedDefault, so the caller sees the
// flag as the converting call left it. With CP_UTF8 the pointer must stay null, or the query fails
// and "<fail>" comes back.
std::string Encode(UINT cp, const std::u16string& text, BOOL* usedDefault = nullptr, const char* defaultChar = nullptr) {
  int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, defaultChar, usedDefault);
  if (n == 0) return "<fail>";
  std::string out(static_cast<size_t>(n), '\0');
  EXPECT_EQ(WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out.data(), n, defaultChar,
                                usedDefault),
            n);
  return out;
}

}  // namespace

class TextTest : public FreshMachine {};

TEST_F(TextTest, SizeProtocolOfTheConversions) {
  // -1: the source ends in a NUL and the counts include it.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, nullptr, 0), 3);
  // "h", U+00E9 and the NUL take three units, so two is one short and the call fails instead of
  // truncating.
  WCHAR small[2];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  WCHAR exact[3];
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, exact, 3), 3);
  EXPECT_EQ(std::u16string(exact), u"h\u00e9");

  // U+20AC takes three UTF-8 bytes and the NUL a fourth; the three-byte buffer below would hold
  // the character but not its terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20ac", -1, nullptr, 0, nullptr, nullptr), 4);
  char narrow[3];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20ac", -1, narrow, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // Bad arguments.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "x", 0, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "x", 1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // UTF-8 has no default character to report, so passing a place for the flag is itself the error,
  // even though "x" converts without trouble.
  BOOL used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"x", 1, nullptr, 0, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The flag is known but does not apply to UTF-8, hence ERROR_INVALID_FLAGS and not
  // ERROR_INVALID_PARAMETER.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "x", 1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST_F(TextTest, InvalidUtf8BecomesReplacementOrFailsWhenStrict) {
  // One column serves two expectations: lenient is the result without flags, and a U+FFFD in it
  // means that the strict conversion must fail.
  struct Case {
    // Built from a literal that ends at its first NUL, so a row cannot hold a zero byte. Literals
    // are split before a letter such as "A" because a hex escape would take it in as another
    // digit.
    std::string bytes;
    std::u16string lenient;
  } cases[] = {
      {"a\xC3", u"a\uFFFD"},                         // cut short
      {"\xE2\x82" "A", u"\uFFFD" "A"},               // one replacement for the valid prefix
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                  // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},        // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xFF", u"\uFFFD"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},            // valid: a surrogate pair
  };
  for (auto& c : cases) {
    EXPECT_EQ(Decode(CP_UTF8, c.bytes), c.lenient) << c.bytes.size();
    DWORD error = 0;
    std::u16string strict = Decode(CP_UTF8, c.bytes, MB_ERR_INVALID_CHARS, &error);
    // This works only while no row encodes U+FFFD itself: the bytes EF BF BD are valid and would
    // convert in strict mode too.
    if (c.lenient.find(u'\uFFFD') != std::u16string::npos) {
      EXPECT_EQ(strict, u"<fail>");
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    } else {
      EXPECT_EQ(strict, c.lenient);
    }
  }
  // A lone surrogate has no UTF-8 form.
  EXPECT_EQ(Encode(CP_UTF8, u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xD800", 1, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST_F(TextTest, WindowsCodePagesRoundTrip) {
  // These are the defaults of a machine with no "acp" setting; the CP_ACP line below relies on
  // 1252.
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 437u);
  EXPECT_EQ(Decode(1252, "\x80\xE9\x81"), u"\u20AC\u00E9\u0081");  // 0x81 is a hole of 1252: a C1 control
  EXPECT_EQ(Encode(CP_ACP, u"\u20AC\u00E9"), "\x80\xE9");
  EXPECT_EQ(Decode(1250, "\x8A"), u"\u0160");
  EXPECT_EQ(Decode(1251, "\xC0"), u"\u0410");
  // Each character of a single-byte page goes back to the lowest byte that
  // stands for it (the first 256 characters and the others alike).
  for (const UINT page : {1252u, 1251u, 437u, 850u}) {
    // Maps each decoded character to the byte that Encode is expected to choose for it.
    std::map<std::u16string, std::string> lowest;
    // Counting down makes the lowest byte the last one written: if two bytes decode alike, the
    // smaller overwrites the larger. The loop stops at 1, so the NUL byte is not covered.
    for (int b = 255; b >= 1; --b) lowest[Decode(page, std::string(1, static_cast<char>(b)))] = std::string(1, char(b));
    for (const auto& [character, byte] : lowest) {
      // Also catches a failed decode, since "<fail>" is six units long.
      ASSERT_EQ(character.size(), 1u) << page << " " << int(uint8_t(byte[0]));
      // The character stands both first and after an "x", so its mapping must not depend on where
      // it is in the text.
      EXPECT_EQ(Encode(page, character + u"x" + character), byte + "x" + byte) << page << " " << int(uint8_t(byte[0]));
    }
  }

  // Shift-JIS: one and two bytes per character.
  std::u16string japanese = u"A\u3042\u6F22\uFF71";
  // Four characters become six bytes: one for "A", two each for U+3042 and U+6F22, and one for the
  // half-width U+FF71.
  std::string sjis = Encode(932, japanese);
  EXPECT_EQ(sjis, "A\x82\xA0\x8A\xBF\xB1");
  EXPECT_EQ(Decode(932, sjis), japanese);
  // A lead byte without its trail byte.
  EXPECT_EQ(Decode(932, "A\x82"), u"A\u30FB");
  DWORD error = 0;
  EXPECT_EQ(Decode(932, "A\x82", MB_ERR_INVALID_CHARS, &error), u"<fail>");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

  EXPECT_TRUE(IsDBCSLeadByteEx(932, 0x81));
  EXPECT_TRUE(IsDBCSLeadByteEx(932, 0xE0));
  EXPECT_FALSE(IsDBCSLeadByteEx(932, 0x41));
  EXPECT_FALSE(IsDBCSLeadByteEx(932, 0xB1));  // half-width katakana is a single byte
  EXPECT_FALSE(IsDBCSLeadByte(0x81));          // the machine's page is 1252
  EXPECT_TRUE(IsValidCodePage(932));
  EXPECT_TRUE(IsValidCodePage(CP_UTF8));
  EXPECT_FALSE(IsValidCodePage(12345));
}

TEST_F(TextTest, UnmappableCharactersUseTheDefaultCharacter) {
  BOOL used = FALSE;
  EXPECT_EQ(Encode(1252, u"a\u4E00b", &used), "a?b");
  EXPECT_TRUE(used);
  // used is still TRUE from the call before, so the next check proves that a conversion without
  // substitutions clears it.
  EXPECT_EQ(Encode(1252, u"ab", &used), "ab");
  EXPECT_FALSE(used);
  EXPECT_EQ(Encode(1252, u"\U0001F600", &used, "*"), "*");  // a surrogate pair is one character
  // No best-fit: a full-width solidus must not turn into a path separator.
  EXPECT_EQ(Encode(1252, u"..\uFF0Fetc"), "..?etc");
  // U+00E9 exists in 1252 but not in 932, and it must become "?" and not a plain "e".
  EXPECT_EQ(Encode(932, u"\u00E9", &used), "?");
  EXPECT_TRUE(used);
}

TEST_F(TextTest, AnsiCodePageFollowsTheMachine) {
  // The setting counts from the next call on, and it moves the OEM page as well: both become 932
  // instead of the default 1252 and 437.
  qvplat::SetMachineSetting("acp", "932");
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(GetOEMCP(), 932u);
  EXPECT_EQ(Decode(CP_ACP, "\x82\xA0"), u"\u3042");
  EXPECT_TRUE(IsDBCSLeadByte(0x82));
  // A value that names no code page falls back to 1252; the earlier 932 does not linger.
  qvplat::SetMachineSetting("acp", "nonsense");
  EXPECT_EQ(GetACP(), 1252u);
}

TEST(Format, ConversionsOfTheWidePrintf) {
  // Passing the arguments by value lets string literals and arrays decay to pointers, as they
  // would in a C variadic call.
  auto F = [](const char16_t* fmt, auto... args) { return qvplat::Format(fmt, args...); };
  // In a wide format %s takes wide text and %S narrow text, while the l and h prefixes fix the
  // width whatever the letter.
  EXPECT_EQ(F(u"%s|%ls|%S|%hs", u"wide", u"wl", "narrow", "hs"), u"wide|wl|narrow|hs");
  EXPECT_EQ(F(u"%c%C%lc", u'w', 'n', u'\u00e9'), u"wn\u00e9");
  // The width includes the sign: -42 in %05d gives "-0042", five characters in all.
  EXPECT_EQ(F(u"[%5d][%-5d][%05d][%+d]", 42, 42, -42, 7), u"[   42][42   ][-0042][+7]");
  EXPECT_EQ(F(u"%08X %x %#x", 0xBEEFu, 255u, 255u), u"0000BEEF ff 0xff");
  // LONG and DWORD are 32 bits in Win32, so %ld and %lu must read 32 bits even where the host's
  // long is wider.
  EXPECT_EQ(F(u"%ld %lu", static_cast<LONG>(-1), static_cast<DWORD>(4000000000u)), u"-1 4000000000");
  EXPECT_EQ(F(u"%I64d %lld %I64u", INT64_MIN, 5LL, UINT64_MAX),
            u"-9223372036854775808 5 18446744073709551615");
  EXPECT_EQ(F(u"%i %u %%", -3, 3u), u"-3 3 %");
  // A star takes its number from the arguments ahead of the value: 4 then 1 gives "   1", and 3
  // then "x" gives "x  ".
  EXPECT_EQ(F(u"%.3s|%*d|%-*s|", u"abcdef", 4, 1, 3, u"x"), u"abc|   1|x  |");
  const char raw[2] = {'a', 'b'};  // no NUL: the precision bounds the read
  EXPECT_EQ(F(u"%.2S", raw), u"ab");
  // The casts give each null a character pointer type; a bare nullptr would be deduced as
  // nullptr_t.
  EXPECT_EQ(F(u"%s %S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)), u"(null) (null)");
  EXPECT_EQ(F(u"%.2f %e", 3.14159, 1000.0), u"3.14 1.000000e+03");
  EXPECT_EQ(F(u"%p", reinterpret_cast<void*>(0x12AB)), u"00000000000012AB");
  EXPECT_EQ(F(u"%S", "caf\xE9"), u"caf\u00e9");  // narrow text in the ANSI page
  // Storing the count of characters so far would change this to 1.
  int count = 77;
  EXPECT_EQ(F(u"a%nb", &count), u"ab");  // %n writes nothing
  EXPECT_EQ(count, 77);
  EXPECT_EQ(F(u"100%"), u"100%");
}

TEST(Format, WsprintfAndStrsafeAlwaysTerminate) {
  std::u16string longText(2000, u'x');
  WCHAR big[1100];
  // The fill makes it visible where writing stopped.
  for (auto& c : big) c = u'#';
  // wsprintfW is limited to 1024 units with the NUL, so 1023 characters arrive although big has
  // room for more.
  EXPECT_EQ(wsprintfW(big, u"%s", longText.c_str()), 1023);
  EXPECT_EQ(big[1023], 0);
  EXPECT_EQ(big[1024], u'#');
  EXPECT_EQ(wsprintfW(big, u"%d-%s", 5, u"ok"), 4);
  EXPECT_EQ(std::u16string(big), u"5-ok");

  WCHAR five[5];
  // Five units hold four characters and the NUL, so the call reports failure and still leaves the
  // terminated prefix "abcd".
  EXPECT_EQ(StringCchPrintfW(five, 5, u"%s", u"abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(five), u"abcd");
  EXPECT_EQ(StringCchPrintfW(five, 5, u"%d", 1234), S_OK);
  EXPECT_EQ(std::u16string(five), u"1234");

  EXPECT_EQ(StringCchCopyW(five, 5, u"abcdefgh"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(five), u"abcd");
  EXPECT_EQ(StringCchCopyW(five, 5, u"ab"), S_OK);
  EXPECT_EQ(StringCchCatW(five, 5, u"cdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(five), u"abcd");
  // A marker: with a size of 0 not even a terminator may be written.
  five[0] = u'z';
  EXPECT_EQ(StringCchCopyW(five, 0, u"a"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(five[0], u'z');  // no room: untouched
  EXPECT_EQ(StringCbCopyW(five, 6, u"abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);  // 6 bytes = 3 characters
  EXPECT_EQ(std::u16string(five), u"ab");

  // With no NUL inside the given size, both calls below must stop at the bound and report an
  // invalid parameter.
  WCHAR unterminated[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(StringCchCatW(unterminated, 3, u"d"), STRSAFE_E_INVALID_PARAMETER);
  // A nonzero start shows that a failed length call sets the result to 0.
  size_t length = 99;
  EXPECT_EQ(StringCchLengthW(unterminated, 3, &length), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(StringCchLengthW(u"abc", 4, &length), S_OK);
  EXPECT_EQ(length, 3u);
  // The size and the result are both in bytes: 8 covers three characters and the NUL, and 6 leaves
  // the NUL out.
  EXPECT_EQ(StringCbLengthW(u"abc", 8, &length), S_OK);
  EXPECT_EQ(length, 6u);
}

TEST(Strings, HelpersAndComparison) {
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenW(u"abc"), 3);
  WCHAR buf[8];
  // The count includes the NUL, so 4 copies three characters.
  lstrcpynW(buf, u"abcdef", 4);
  EXPECT_EQ(std::u16string(buf), u"abc");
  lstrcatW(lstrcpyW(buf, u"ab"), u"cd");
  EXPECT_EQ(std::u16string(buf), u"abcd");
  char nbuf[4];
  lstrcpynA(nbuf, "abcdef", 4);
  EXPECT_STREQ(nbuf, "abc");

  // Linguistic order: case matters only between otherwise equal strings.
  EXPECT_LT(lstrcmpW(u"a", u"B"), 0);
  // Code units would order these the other way round, since "A" is 0x41 and "a" is 0x61.
  EXPECT_LT(lstrcmpW(u"a", u"A"), 0);
  EXPECT_EQ(lstrcmpiW(u"Stra\u00dfe\u00c9", u"STRA\u00dfE\u00e9"), 0);
  EXPECT_LT(lstrcmpiW(u"abc", u"ABD"), 0);
  EXPECT_EQ(lstrcmpiA("Hello", "hELLO"), 0);
  // The count 3 cuts off the "X", while -1 measures the other string up to its NUL.
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, u"abcX", 3, u"ABC", -1), CSTR_EQUAL);
  // Ordinal comparison uses code units: 0x61 is above 0x42. Ignoring case compares "A" with "B"
  // and turns the result round.
  EXPECT_EQ(CompareStringOrdinal(u"a", -1, u"B", -1, FALSE), CSTR_GREATER_THAN);
  EXPECT_EQ(CompareStringOrdinal(u"a", -1, u"B", -1, TRUE), CSTR_LESS_THAN);
  // Zero means failure here, not equality, which is CSTR_EQUAL.
  EXPECT_EQ(CompareStringW(0, 0, nullptr, -1, u"x", -1), 0);

  WCHAR text[] = u"stra\u00dfe \u00e9\u0444";
  CharUpperW(text);
  EXPECT_EQ(std::u16string(text), u"STRA\u00dfE \u00c9\u0424");
  // Only the first four units change, so the capitals after U+00DF stay.
  CharLowerBuffW(text, 4);
  EXPECT_EQ(std::u16string(text), u"stra\u00dfE \u00c9\u0424");
  // A pointer value that fits in 16 bits is taken as a single character and returned the same way,
  // not dereferenced.
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(u'q')))),
            static_cast<ULONG_PTR>(u'Q'));
  const WCHAR* end = u"";
  EXPECT_EQ(CharNextW(end), end);
}

TEST(CaseTable, OneComparisonForEveryKindOfName) {
  // The one table: scripts beyond Latin-1, titlecase digraphs, the final
  // sigma; never a non-ASCII unit equal to an ASCII letter; surrogates and
  // units without a case untouched.
  struct Case {
    const char16_t* a;
    const char16_t* b;
    // Expected of all four comparisons in the loop, so that the wide, UTF-8, linguistic and
    // ordinal forms cannot drift apart.
    bool equal;
  } cases[] = {
      {u"\u0561\u0562", u"\u0531\u0532", true},  // Armenian
      {u"\u10D0", u"\u1C90", true},                // Georgian
      {u"\u01C6", u"\u01C4", true},                // dz with caron: lower and upper
      {u"\u03C2", u"\u03A3", true},                // final sigma
      {u"\u00FF", u"\u0178", true},
      {u"\uFF41", u"\uFF21", true},                // full-width
      {u"f\u0131le", u"FILE", false},               // dotless i is not I
      {u"\u017Fet", u"SET", false},                 // long s is not S
      {u"\u212Aey", u"key", false},                 // Kelvin sign is not k
      {u"\u0130", u"i", false},
      {u"\U0001F600", u"\U0001F600", true},
      {u"\u00DF", u"SS", false},                    // one-to-one mappings only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qvplat::ToUtf8(c.a));
    EXPECT_EQ(qvplat::EqualNoCase(c.a, c.b), c.equal);
    EXPECT_EQ(qvplat::EqualNoCase(qvplat::ToUtf8(c.a), qvplat::ToUtf8(c.b)), c.equal);  // the UTF-8 form agrees
    EXPECT_EQ(lstrcmpiW(c.a, c.b) == 0, c.equal);
    EXPECT_EQ(CompareStringOrdinal(c.a, -1, c.b, -1, TRUE) == CSTR_EQUAL, c.equal);
  }
  EXPECT_EQ(qvplat::ToUpper(u"\u0561\u03C2"), u"\u0531\u03A3");
  // U+212A stays as it is, because lowering it to "k" would make it equal to an ASCII letter.
  EXPECT_EQ(qvplat::ToLower(u"\u0531\u212A"), u"\u0561\u212A");
  // UTF-8: bytes that are not UTF-8 keep their place and their value.
  EXPECT_EQ(qvplat::ToUpper(std::string_view("*include:\xE9z")), "*INCLUDE:\xE9Z");
  EXPECT_EQ(qvplat::ToUpper(std::string_view("\xC3\xA9t\xC3\xA9")), "\xC3\x89T\xC3\x89");
  // A lone 0xE9 is not UTF-8 and must not be read as the Latin-1 form of the character that C3 A9
  // encodes.
  EXPECT_FALSE(qvplat::EqualNoCase(std::string_view("\xE9"), std::string_view("\xC3\xA9")));
  EXPECT_LT(qvplat::CompareNoCase(std::string_view("abc"), std::string_view("ABD")), 0);
  EXPECT_GT(qvplat::CompareNoCase(std::string_view("abcd"), std::string_view("ABC")), 0);
  EXPECT_TRUE(qvplat::StartsWithNoCase(u"Global\\Name", u"GLOBAL\\"));
  // A text shorter than the prefix never matches, even when all of it agrees.
  EXPECT_FALSE(qvplat::StartsWithNoCase(u"Glob", u"GLOBAL\\"));
}

TEST_F(TextTest, UserNameFollowsTheSizeProtocol) {
  qvplat::SetMachineSetting("user", "Anna");
  // "Anna" and its NUL need 5. The failed call stores that number here, which is why the second
  // call succeeds without size being set again.
  DWORD size = 2;
  WCHAR name[16];
  EXPECT_FALSE(GetUserNameW(name, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 5u);
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(std::u16string(name), u"Anna");
  EXPECT_EQ(size, 5u);
}
