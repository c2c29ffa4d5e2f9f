/*
 * Pins down the text helpers with tables of inputs and exact results: number parsing, hexadecimal
 * and Base64 forms, scrambling, interface texts, a small arithmetic evaluator and character
 * conversions. The parsers and codecs report failure in different ways, so the tests also check
 * what is left in the output afterwards, using sentinel values that a stray write would change.
 * Encoders are paired with their decoders in round trips, and damaged input is tried separately.
 * Only the conversions and the user name need a machine, so they alone use a fixture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "KzText.h"
#include "buffer_calls.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

using namespace Kzpf;

namespace {

// An optional is used because 0 is a valid result: {"", 0u} means success with zero, while nullopt
// means the parse is refused.
struct DwordCase {
  const char* text;
  std::optional<DWORD> expected;  // nullopt: the parse fails
};

// Takes the parser as a function pointer so that the decimal, hexadecimal and prefixed parsers
// share one check of both the return value and the output.
void ExpectDwordParser(bool (*parse)(const char*, DWORD*), const std::vector<DwordCase>& cases) {
  for (const auto& c : cases) {
    DWORD out = 0xDEADBEEF;
    bool ok = parse(c.text, &out);
    // A null text is one of the cases and can't be streamed as a string, hence the substitute.
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(ok, c.expected.has_value());
    EXPECT_EQ(out, c.expected.value_or(0xDEADBEEF));  // untouched on failure
  }
}

}  // namespace

// 4294967295 is the largest DWORD and one more must fail instead of wrapping to 0. Null and empty
// texts succeed with 0, but a sign, a blank or a trailing letter refuses the whole text.
TEST(Numbers, DecimalDword) {
  ExpectDwordParser(ParseDecimalDword, {{"4294967295", 4294967295u},
                                        {"4294967296", std::nullopt},
                                        {"9999999999", std::nullopt},
                                        {"", 0u},
                                        {nullptr, 0u},
                                        {"007", 7u},
                                        {"1a", std::nullopt},
                                        {" 1", std::nullopt},
                                        {"+1", std::nullopt}});
}

TEST(Numbers, DecimalInt) {
  struct Case {
    const char* text;
    std::optional<int32_t> expected;
  };
  // Both ends of the range are tried with their first value outside. A lone minus sign counts as
  // 0, whereas a plus sign is refused.
  for (const Case& c : std::vector<Case>{{"-2147483648", INT32_MIN},
                                         {"-2147483649", std::nullopt},
                                         {"2147483647", INT32_MAX},
                                         {"2147483648", std::nullopt},
                                         {"-", 0},
                                         {"-000", 0},
                                         {"+5", std::nullopt},
                                         {"-1x", std::nullopt},
                                         {nullptr, 0},
                                         {"-42", -42}}) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    // The sentinel 12345 is also the fallback in the comparison below, so a refused text must
    // leave it in place.
    int32_t out = 12345;
    EXPECT_EQ(ParseDecimalInt(c.text, &out), c.expected.has_value());
    EXPECT_EQ(out, c.expected.value_or(12345));
  }
}

TEST(Numbers, HexAndPrefixed) {
  // Here null fails while an empty text gives 0, unlike the decimal parser, which accepts both.
  // The prefix is not understood: in "0x1" the x is simply not a digit.
  ExpectDwordParser(ParseHexDword, {{"FFFFFFFF", 0xFFFFFFFFu},
                                    {"ffffffff0", std::nullopt},
                                    {"", 0u},
                                    {"1aB", 0x1ABu},
                                    {"0x1", std::nullopt},
                                    {"12g", std::nullopt},
                                    {nullptr, std::nullopt}});
  // Accepts the prefix in either case and needs at least one digit behind it. Nine digits are too
  // many for 32 bits, so 0x123456789 fails instead of losing its top digit.
  ExpectDwordParser(ParseHexOrDecimalDword, {{"0x1f", 31u},
                                             {"0X1F", 31u},
                                             {"0x", std::nullopt},
                                             {"31", 31u},
                                             {"0x123456789", std::nullopt},
                                             {nullptr, std::nullopt}});
}

TEST(Numbers, StringToNumberReadsLikeStrtoul) {
  struct Case {
    const char* text;
    DWORD expected;
  };
  // In contrast to the strict parsers this one has no failure: it skips leading blanks, stops at
  // the first character it can't use and returns 0 if it found no number. Values too large stick
  // at 0xFFFFFFFF, and negative ones wrap, so -5 becomes 2^32 - 5, or 0xFFFFFFFB.
  for (const Case& c : std::vector<Case>{{"0x1F", 31},
                                         {"0Xff", 255},
                                         {"  12abc", 12},
                                         {"abc", 0},
                                         {"", 0},
                                         {nullptr, 0},
                                         {"+7", 7},
                                         {"-1", 0xFFFFFFFFu},
                                         {"-5", 0xFFFFFFFBu},
                                         {"99999999999", 0xFFFFFFFFu},
                                         {"0x1FFFFFFFF", 0xFFFFFFFFu},
                                         {"0xg", 0},
                                         {"1969", 1969},
                                         {"0x7B1", 1969}}) {
    EXPECT_EQ(StringToNumber(c.text), c.expected) << (c.text ? c.text : "(null)");
  }
}

TEST(Numbers, IntToStringAndPoints) {
  // Written as a subtraction because 2147483648 does not fit an int before the minus sign is
  // applied.
  EXPECT_EQ(IntToString(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(IntToString(0), "0");
  // 254 tenths of a millimetre are one inch, or 72 points. Other lengths are rounded to the
  // nearest point: 352 * 72 / 254 is 99.78 and gives 100, and 10 gives 2.83, so 3.
  EXPECT_EQ(TenthsMmToPoints(254), 72);
  EXPECT_EQ(TenthsMmToPoints(352), 100);
  EXPECT_EQ(TenthsMmToPoints(10), 3);
  EXPECT_EQ(TenthsMmToPoints(-254), -72);
  // Large lengths do not overflow on the way.
  EXPECT_EQ(TenthsMmToPoints(10000000), 2834646);
}

TEST(HexForms, WideHexRoundTripAndDamagedGroups) {
  EXPECT_EQ(WideToHex(u"A\u20AC"), u"004120ac");
  EXPECT_EQ(HexToWide(u"004120ac"), u"A\u20AC");
  EXPECT_EQ(HexToWide(u"004120AC"), u"A\u20AC");
  // Four digits make one character. The first group is sound and kept, and decoding ends at the
  // damaged second one. A length that is not a multiple of four, as in the next case, yields
  // nothing at all, not even the sound first group.
  EXPECT_EQ(HexToWide(u"00412x0c"), u"A");
  EXPECT_EQ(HexToWide(u"00412"), u"");
  EXPECT_EQ(WideToHex(u""), u"");
  // The mix has a character outside the 16-bit range, which takes two units and so eight digits,
  // and the highest unit value.
  std::u16string any = u"x\u00e9\U0001F600\uFFFF";
  // The NUL is added separately because the literal would end there; it must survive the round
  // trip like any other unit.
  any.push_back(u'\0');
  EXPECT_EQ(HexToWide(WideToHex(any)), any);
}

TEST(HexForms, BytesRoundTripAndStrictDecoding) {
  const BYTE bytes[] = {0x00, 0x7F, 0x80, 0xFF};
  EXPECT_EQ(BytesToHex(bytes, 4), "007f80ff");

  BYTE out[4] = {};
  // size goes in as the room in the buffer and comes back as the number of bytes.
  DWORD size = 4;
  ASSERT_EQ(HexToBytes("007F80ff", out, &size), S_OK);
  EXPECT_EQ(std::memcmp(out, bytes, 4), 0);
  EXPECT_EQ(size, 4u);

  // An odd length reads its last digit as a byte of its own.
  BYTE odd[2] = {};
  // Three digits make two bytes: 0a as a pair and the remaining 1 as 0x01, not as 0x10.
  size = 2;
  ASSERT_EQ(HexToBytes("0a1", odd, &size), S_OK);
  EXPECT_EQ(odd[0], 0x0A);
  EXPECT_EQ(odd[1], 0x01);

  // Anything that is not a hex digit fails the whole call and copies nothing.
  for (const char* bad : {"0g", "1 ", " 1", "-1", "+f", "zz00", "00zz"}) {
    BYTE guard[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // In "00zz" the first pair is valid, so the untouched guard shows that the text is checked
    // before anything is copied.
    size = 4;
    EXPECT_EQ(HexToBytes(bad, guard, &size), E_FAIL) << bad;
    EXPECT_EQ(guard[0], 0xAA) << bad;
  }

  // Too small or missing buffer: the needed size, nothing copied.
  BYTE small[1] = {0xAA};
  // Two bytes are needed and one is offered, so size is raised to 2 and the caller can try again
  // with enough room.
  size = 1;
  EXPECT_EQ(HexToBytes("0102", small, &size), E_OUTOFMEMORY);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(small[0], 0xAA);
  // A null buffer with size 0 is the way to ask for the needed length. An empty text needs no
  // bytes and therefore succeeds even so.
  size = 0;
  EXPECT_EQ(HexToBytes("01", nullptr, &size), E_OUTOFMEMORY);
  EXPECT_EQ(size, 1u);
  size = 0;
  EXPECT_EQ(HexToBytes("", nullptr, &size), S_OK);
}

TEST(HexForms, UrlEncode) {
  // A blank becomes a plus sign, and everything else except letters and digits is escaped byte by
  // byte.
  EXPECT_EQ(UrlEncode("John Doe&Co"), "John+Doe%26Co");
  // Hyphen and underscore are escaped too, though many encoders leave them alone. The accented
  // letter is two bytes in UTF-8 and gives two escapes.
  EXPECT_EQ(UrlEncode("a-b_\xC3\xA9"), "a%2Db%5F%C3%A9");
  EXPECT_EQ(UrlEncode("Az09"), "Az09");
}

TEST(UiTexts, RemoveMnemonics) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  };
  // A complete "(&P)" goes with its brackets, but without the closing bracket only the & is
  // dropped. A doubled && stands for one real &. In "a&&&b" the first two make that & and the
  // third is the marker of b, which leaves "a&b".
  for (const Case& c : std::vector<Case>{{u"&Print", u"Print"},
                                         {u"Print(&P)", u"Print"},
                                         {u"Save && Close", u"Save & Close"},
                                         {u"Open(&", u"Open(&"},
                                         {u"Open(&x", u"Open(x"},
                                         {u"A(&B)C(&D)", u"AC"},
                                         {u"a&&&b", u"a&b"}}) {
    EXPECT_EQ(RemoveMnemonics(c.in), c.out) << qvplat::ToUtf8(c.in);
  }
}

TEST(UiTexts, TextBeforePlaceholder) {
  EXPECT_EQ(GetTextBeforePlaceholder(u"Cannot print on %s paper."), u"Cannot print on ");
  // A word that touches the placeholder is dropped with it, so the result ends at the blank before
  // A4. In the line-break case nothing after the break is returned, and the word just before the
  // break goes as well.
  EXPECT_EQ(GetTextBeforePlaceholder(u"The size A4%s"), u"The size ");
  EXPECT_EQ(GetTextBeforePlaceholder(u"First line\nsecond %s"), u"First ");
  EXPECT_EQ(GetTextBeforePlaceholder(u"Word"), u"Word");
}

TEST(Evaluator, GrammarAndWhatIsLeftUnread) {
  struct Case {
    const char* text;
    double value;
    bool fullyRead;
  };
  // The value and the flag are independent: a text that breaks off still gives the value read so
  // far, so "3 4" is 3 and "(2+3" is 5, both marked as not fully read. Division by zero leaves the
  // left side, so 7/0 is 7 and counts as read.
  for (const Case& c : std::vector<Case>{{"2 + 3 * 4", 14, true},
                                         {"(2+3)*4", 20, true},
                                         {"(2+3", 5, false},
                                         {"7/0", 7, true},
                                         {"-1.5*2", -3, true},
                                         {"2*-3", -3, true},
                                         {"3 4", 3, false},
                                         {"abc", 0, false},
                                         {"", 0, true},
                                         {"\t10 / 4 ", 2.5, true},
                                         {"1.2.3", 1.2, false},
                                         {"((1+1))*(2)", 4, true}}) {
    // Starts as the opposite of the expected answer, so an Evaluate that never set the flag would
    // fail.
    bool fullyRead = !c.fullyRead;
    EXPECT_DOUBLE_EQ(ArithmeticParser::Evaluate(c.text, &fullyRead), c.value) << c.text;
    EXPECT_EQ(fullyRead, c.fullyRead) << c.text;
  }
}

TEST(Evaluator, CallerDrivenStateAndDeepNesting) {
  ArithmeticParser parser;
  parser.expression = "1+1";
  // A caller who drives the parser directly must set the position back to 0 with each new
  // expression, or reading would go on from where the last one stopped.
  parser.position = 0;
  EXPECT_DOUBLE_EQ(parser.ParseExpression(), 2);
  EXPECT_TRUE(parser.IsFullyRead());
  parser.expression = "(1";
  parser.position = 0;
  EXPECT_DOUBLE_EQ(parser.ParseExpression(), 1);
  // The value is complete but the closing bracket is absent, which alone is enough to clear the
  // flag.
  EXPECT_FALSE(parser.IsFullyRead());
  parser.expression = "2";
  parser.position = 0;
  EXPECT_DOUBLE_EQ(parser.ParseExpression(), 2);
  EXPECT_TRUE(parser.IsFullyRead());  // a new evaluation forgets the last one

  // Hostile nesting stops at a limit instead of exhausting the stack.
  std::string deep(100000, '(');
  deep += "1";
  // Preset to true so that the refusal has to be reported actively.
  bool fullyRead = true;
  EXPECT_DOUBLE_EQ(ArithmeticParser::Evaluate(deep, &fullyRead), 0);
  EXPECT_FALSE(fullyRead);
  // 200 levels are still within the limit, and the division after the last bracket shows that
  // reading goes on normally: 6 / 2 is 3.
  std::string fine = std::string(200, '(') + "6" + std::string(200, ')') + "/2";
  EXPECT_DOUBLE_EQ(ArithmeticParser::Evaluate(fine, &fullyRead), 3);
  EXPECT_TRUE(fullyRead);
}

TEST(Scrambler, SelfInverseWithTheRepeatingKey) {
  const auto& key = ScrambleKey();
  // Five bytes are one more than the key has, so the last one shows where the key starts over.
  const BYTE zeros[5] = {};
  BYTE out[5] = {};
  int written = -1;
  ASSERT_EQ(ScrambleBytes(zeros, 5, out, &written, 5), kCodecOk);
  EXPECT_EQ(written, 5);
  // Zero bytes show the key: bytes 0, 1, 2, 3, then 0 again.
  EXPECT_EQ(std::vector<BYTE>(out, out + 5), (std::vector<BYTE>{key[0], key[1], key[2], key[3], key[0]}));
  BYTE back[5] = {};
  // The same call undoes itself, so there is no separate routine for unscrambling.
  ASSERT_EQ(ScrambleBytes(out, 5, back, &written, 5), kCodecOk);
  EXPECT_EQ(std::memcmp(back, zeros, 5), 0);
}

TEST(Scrambler, ArgumentsAndShortBuffers) {
  BYTE in[6] = {1, 2, 3, 4, 5, 6};
  BYTE out[8];
  int written = -1;
  // The last argument is the room in the output. Null pointers and lengths of zero have separate
  // codes, and the two are tried one at a time.
  EXPECT_EQ(ScrambleBytes(nullptr, 1, out, &written, 8), kCodecNullArgument);
  EXPECT_EQ(ScrambleBytes(in, 1, nullptr, &written, 8), kCodecNullArgument);
  EXPECT_EQ(ScrambleBytes(in, 1, out, nullptr, 8), kCodecNullArgument);
  EXPECT_EQ(ScrambleBytes(in, 0, out, &written, 8), kCodecBadLength);
  EXPECT_EQ(ScrambleBytes(in, 1, out, &written, 0), kCodecBadLength);

  // Filled with a known pattern so that each byte written shows.
  std::memset(out, qvtest::kUntouched, sizeof out);
  // Output is produced in groups of four. A room of three can't take even the first group, so
  // nothing is written and the count is 0.
  EXPECT_EQ(ScrambleBytes(in, 4, out, &written, 3), kCodecBufferTooSmall);
  EXPECT_EQ(written, 0);
  EXPECT_TRUE(qvtest::Untouched(out, 0, sizeof out));
  // Here the first four bytes fit in five, but the remaining two do not. The call fails with a
  // partial result, and written tells how much of it is valid.
  EXPECT_EQ(ScrambleBytes(in, 6, out, &written, 5), kCodecBufferTooSmall);
  EXPECT_EQ(written, 4);  // the first group fitted
  EXPECT_TRUE(qvtest::Untouched(out, 4, sizeof out));
}

TEST(Base64, EncodesStandardForm) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The inputs end with no, two or one padding characters. The fifth splits into the values 62,
  // 63, 62 and 63, which stand for + and / in the standard alphabet.
  for (const Case& c : std::vector<Case>{{"abc", "YWJj"},
                                         {"a", "YQ=="},
                                         {"ab", "YWI="},
                                         {std::string(1, '\0'), "AA=="},
                                         {"\xFB\xFF\xBF", "+/+/"},
                                         {"Hello, World", "SGVsbG8sIFdvcmxk"}}) {
    char out[32];
    int written = -1;
    ASSERT_EQ(Base64Encode(reinterpret_cast<const BYTE*>(c.in.data()), static_cast<int>(c.in.size()), out,
                           &written, sizeof out),
              kCodecOk);
    // The text is built from the reported length, so the check does not depend on a terminator.
    EXPECT_EQ(std::string(out, static_cast<size_t>(written)), c.out);
  }

  // One character short: refused, nothing written.
  char small[8];
  std::memset(small, '#', sizeof small);
  int written = -1;
  // Four bytes need two groups, or eight characters. Unlike the scrambler, the encoder checks the
  // whole size first and leaves no partial output.
  EXPECT_EQ(Base64Encode(reinterpret_cast<const BYTE*>("abcd"), 4, small, &written, 7), kCodecBufferTooSmall);
  EXPECT_EQ(std::string(small, 8), std::string(8, '#'));
}

TEST(Base64, DecodesWithBlanksAndPadding) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Blanks may stand anywhere, even between padding characters, and a single = is accepted where
  // two belong. A NUL ends the text early: in the last row the length of 12 covers the rest, which
  // is ignored. Blanks alone succeed with zero bytes.
  for (const Case& c : std::vector<Case>{{"YWJj", "abc"},
                                         {"YW Jj", "abc"},
                                         {" \tY\nW\rJ\vj\f ", "abc"},
                                         {"YQ==", "a"},
                                         {"YQ=", "a"},
                                         {"YQ = = ", "a"},
                                         {"YWI=", "ab"},
                                         {"AA==", std::string(1, '\0')},
                                         {"YWJjZA==", "abcd"},
                                         {"    ", ""},
                                         {std::string("YQ==\0garbage", 12), "a"}}) {
    BYTE out[32];
    int written = -1;
    ASSERT_EQ(Base64Decode(c.in.data(), static_cast<int>(c.in.size()), out, &written, sizeof out), kCodecOk)
        << c.in;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(written)), c.out) << c.in;
  }
}

TEST(Base64, RefusesWhatItCannotRead) {
  // Refused are foreign characters, padding after fewer than two characters, groups left
  // incomplete without padding, and anything but blanks after the padding, even a second valid
  // text.
  for (const char* bad : {"YW*j", "YWJ\xFF", "Y===", "=AAA", "YWJ", "YW", "Y", "YQ==YQ==", "YWI=x", "YQ=x"}) {
    BYTE out[32];
    int written = -1;
    EXPECT_EQ(Base64Decode(bad, static_cast<int>(std::strlen(bad)), out, &written, sizeof out), kCodecBadInput)
        << bad;
  }
  // The text ends at its given length: bytes behind it are never read, so a
  // length that cuts a group short is refused rather than completed from them.
  const char text[] = "YWJjZA==";
  BYTE out[32];
  int written = -1;
  // Five characters are one full group and the single letter Z, although the rest of the group
  // does follow in memory.
  EXPECT_EQ(Base64Decode(text, 5, out, &written, sizeof out), kCodecBadInput);
  ASSERT_EQ(Base64Decode(text, 4, out, &written, sizeof out), kCodecOk);
  EXPECT_EQ(written, 3);

  // The room is judged by the text length before decoding: eight characters ask for six bytes, so
  // five are refused even though the result has only four.
  EXPECT_EQ(Base64Decode(text, 8, out, &written, 5), kCodecBufferTooSmall);  // needs 3 * ceil(8 / 4)
  EXPECT_EQ(Base64Decode(nullptr, 8, out, &written, 8), kCodecNullArgument);
  EXPECT_EQ(Base64Decode(text, 0, out, &written, 8), kCodecBadLength);
}

TEST(ProtectedText, RoundTripsAndRefusesDamage) {
  // Lengths one to four go through each padding form, and the later texts add multi-byte
  // characters and characters that mean something in files and URLs.
  for (std::string text : {"a", "ab", "abc", "abcd", "secret password", "\xE4\xB8\xAD\xE6\x96\x87", "p%\"=+/"}) {
    std::string encoded = EncodeScrambledText(text);
    EXPECT_FALSE(encoded.empty());
    EXPECT_NE(encoded, text);
    EXPECT_EQ(DecodeScrambledText(encoded), text);
  }
  std::string long_text(1000, 'x');
  EXPECT_EQ(DecodeScrambledText(EncodeScrambledText(long_text)), long_text);
  EXPECT_EQ(EncodeScrambledText(""), "");
  // Empty is also the answer to text that can't be decoded, so a caller can't tell damage from an
  // empty original.
  EXPECT_EQ(DecodeScrambledText(""), "");
  EXPECT_EQ(DecodeScrambledText("not base64!"), "");
  // The decoded text ends at its first NUL.
  std::string withNul("ab\0cd", 5);
  EXPECT_EQ(DecodeScrambledText(EncodeScrambledText(withNul)), "ab");
}

TEST(DeviceCapabilities, AnsweredByCore) {
  EXPECT_TRUE(IsHandledDeviceCapability(6, false));   // DC_BINS with Unidrv
  EXPECT_FALSE(IsHandledDeviceCapability(6, true));   // and not with PostScript
  EXPECT_TRUE(IsHandledDeviceCapability(30, true));   // DC_STAPLE with both
  EXPECT_TRUE(IsHandledDeviceCapability(33, false));  // DC_NUP
  // Includes the direct neighbours 31 and 34 of the handled numbers, zero and a negative one. None
  // may be claimed for either driver kind.
  for (int index : {0, 1, 8, 14, 31, 34, 36, 100, -1}) {
    EXPECT_FALSE(IsHandledDeviceCapability(index, false)) << index;
    EXPECT_FALSE(IsHandledDeviceCapability(index, true)) << index;
  }
}

// These tests depend on machine settings, the ANSI code page and the user name, so each needs a
// machine in its initial state.
class Conversions : public qvtest::FreshMachine {};

TEST_F(Conversions, Utf8AnsiAndWide) {
  const std::u16string wide = u"Gr\u00fc\u00dfe \u20ac \U0001F600";
  // The literal is split before the e because a hexadecimal escape takes every digit that follows,
  // and e is one.
  EXPECT_EQ(WideToUtf8(wide), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToWide(WideToUtf8(wide)), wide);
  EXPECT_EQ(Utf8ToWide(""), u"");
  // The machine's ANSI code page is 1252 unless set otherwise.
  EXPECT_EQ(AnsiToWide("caf\xE9"), u"caf\u00e9");
  EXPECT_EQ(WideToAnsi(u"caf\u00e9"), "caf\xE9");
  EXPECT_EQ(AnsiToUtf8("caf\xE9"), "caf\xC3\xA9");
  // The system routines read up to the first NUL.
  EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), u"ab");

  std::unique_ptr<WCHAR[]> text;
  // The returned count includes the terminator: the euro sign, the exclamation mark and the NUL
  // make 3.
  EXPECT_EQ(MultiByteToWideAlloc("\xE2\x82\xAC!", CP_UTF8, &text), 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text.get()), u"\u20ac!");
  // A null source returns 0 and also empties the pointer, so the text from the call before is not
  // left behind.
  EXPECT_EQ(MultiByteToWideAlloc(nullptr, CP_UTF8, &text), 0);
  EXPECT_EQ(text, nullptr);
}

TEST_F(Conversions, CurrentUserName) {
  std::u16string name;
  ASSERT_TRUE(GetCurrentUserName(&name));
  EXPECT_EQ(name, u"User");
  // The setting is given in UTF-8 and comes back as UTF-16. The second call must see the new
  // value, so the name can't be remembered from the first.
  qvplat::SetMachineSetting("user", "Ren\xC3\xA9");
  ASSERT_TRUE(GetCurrentUserName(&name));
  EXPECT_EQ(name, u"Ren\u00e9");
  EXPECT_FALSE(GetCurrentUserName(nullptr));
}
