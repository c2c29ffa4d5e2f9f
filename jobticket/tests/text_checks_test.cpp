// The text checks of the job header: length rules with their cuts, blanks,
// the character repertoire of a description option, and the checks that
// keep a value from ending a line or a quoted value.
#include <gtest/gtest.h>

#include <string>

#include "JclText.h"
#include "fake_settings.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace {

using Kzpf::CheckTextByRule;
using Kzpf::CheckWideTextByRule;

constexpr uint32_t kDocumentRule = 0x000E000F;  // cut, keep two-byte characters, refuse blanks

struct RuleCase {
  const char* name;
  const char* acp;
  std::string text;
  uint32_t flags;
  uint16_t minimum;
  uint16_t maximum;
  bool passes;
  WORD code;
  size_t length;  // after the check
};

class TextRules : public qvtest::FreshMachine, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(TextRules, CheckAndCut) {
  const RuleCase& c = GetParam();
  qvplat::SetMachineSetting("acp", c.acp);
  std::string text = c.text;
  WORD code = 99;
  EXPECT_EQ(CheckTextByRule(&text, c.flags, c.minimum, c.maximum, &code), c.passes);
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(text.size(), c.length);
  EXPECT_EQ(text, c.text.substr(0, c.length));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextRules,
    ::testing::Values(
        RuleCase{"long_name_cut", "1252", std::string(300, 'a'), kDocumentRule, 0, 260, true, 0, 260},
        // The lead byte at the limit takes its character out whole.
        RuleCase{"lead_byte_at_limit", "932", std::string(259, 'a') + "\x82\xA0" + "bb", kDocumentRule, 0, 260, true,
                 0, 259},
        // In a code page without lead bytes, 0xE9 is a letter and stays.
        RuleCase{"latin_letter_at_limit", "1252", std::string(259, 'a') + "\xE9" + "bb", kDocumentRule, 0, 260, true,
                 0, 260},
        RuleCase{"spaces", "1252", "    ", kDocumentRule, 0, 260, false, 1, 4},
        RuleCase{"full_width_spaces", "932", "\x81\x40\x81\x40", kDocumentRule, 0, 260, false, 1, 4},
        RuleCase{"empty", "1252", "", kDocumentRule, 0, 260, false, 0, 0},
        RuleCase{"length_only_too_long", "1252", "abcdef", 0x10000, 0, 5, false, 3, 6},
        RuleCase{"length_only_fits", "1252", "abcde", 0x10000, 0, 5, true, 0, 5},
        RuleCase{"too_long_without_cut", "1252", "abcdef", 0x000C000F, 0, 5, false, 3, 6},
        RuleCase{"too_short", "1252", "ab", 0x000C000F, 3, 5, false, 2, 2},
        // The end row of the table: no limits at all.
        RuleCase{"unknown_rule", "1252", std::string(400, 'x'), 0, 0, 0, true, 0, 400}),
    [](const auto& info) { return std::string(info.param.name); });

class TextChecks : public qvtest::FreshMachine {};

TEST_F(TextChecks, WideTextIsCheckedInItsAnsiForm) {
  std::u16string name = u"Report \x4E00";  // not in code page 1252
  WORD code = 0;
  EXPECT_FALSE(CheckWideTextByRule(&name, kDocumentRule, 0, 64, &code));
  EXPECT_EQ(code, 1);

  std::u16string longName(70, u'\xE9');
  EXPECT_TRUE(CheckWideTextByRule(&longName, kDocumentRule, 0, 64, &code));
  EXPECT_EQ(longName, std::u16string(64, u'\xE9'));
}

TEST_F(TextChecks, BlankTexts) {
  EXPECT_TRUE(Kzpf::IsBlankText("   "));
  EXPECT_FALSE(Kzpf::IsBlankText(""));
  EXPECT_FALSE(Kzpf::IsBlankText(" a "));
  qvplat::SetMachineSetting("acp", "932");
  EXPECT_TRUE(Kzpf::IsBlankText(" \x81\x40 "));
  EXPECT_FALSE(Kzpf::IsBlankText(" \x81"));      // a lead byte at the end
  EXPECT_FALSE(Kzpf::IsBlankText("\x82\xA0"));  // a two-byte letter
}

TEST_F(TextChecks, CutNeverSplitsATwoByteCharacter) {
  std::string text = "ab\x82\xA0" "c";
  EXPECT_TRUE(Kzpf::CutAnsiText(&text, 3, 932));
  EXPECT_EQ(text, "ab");
  text = "ab\x82\xA0" "c";
  EXPECT_TRUE(Kzpf::CutAnsiText(&text, 4, 932));
  EXPECT_EQ(text, "ab\x82\xA0");
  EXPECT_FALSE(Kzpf::CutAnsiText(&text, 10, 932));
}

TEST(LineValues, HostileTextsAreNotSafe) {
  for (const char* hostile : {"ann\r\n@PJL SET HOLD=OFF", "ann\n", "a\"b", "tab\there", "bell\a", "del\x7F"}) {
    EXPECT_FALSE(Kzpf::IsSafeLineText(std::string_view(hostile))) << hostile;
  }
  EXPECT_FALSE(Kzpf::IsSafeLineText(std::string_view("nul\0inside", 10)));
  EXPECT_FALSE(Kzpf::IsSafeLineText(std::u16string_view(u"ann\x000A")));
  EXPECT_TRUE(Kzpf::IsSafeLineText(std::string_view("Ann O'Neil @ \xE9quipe \\ 42")));

  EXPECT_TRUE(Kzpf::IsWordValue("MAINTRAY"));
  EXPECT_TRUE(Kzpf::IsWordValue("-5"));
  for (const char* notWord : {"", "-", "TWO WORDS", "A=B", "X\nY", "\"Q\""}) {
    EXPECT_FALSE(Kzpf::IsWordValue(notWord)) << notWord;
  }
  EXPECT_TRUE(Kzpf::IsNumberValue("12"));
  EXPECT_TRUE(Kzpf::IsNumberValue("-1"));
  for (const char* notNumber : {"", "1a", "12 ", "1\n@PJL", "0x10", "+3"}) {
    EXPECT_FALSE(Kzpf::IsNumberValue(notNumber)) << notNumber;
  }
}

TEST(HexByteList, ReadsCommaSeparatedNumbers) {
  const struct {
    const char* text;
    std::vector<BYTE> bytes;
  } kCases[] = {
      {"20,7E", {0x20, 0x7E}},
      {"81,40,9F,FC", {0x81, 0x40, 0x9F, 0xFC}},
      {"0,41", {0x41}},            // zero is not a byte of the list
      {"141", {0x41}},             // the low byte
      {"20 ,7E", {0x20, 0x7E}},    // up to the next comma is dropped
      {"zz,21", {0x21}},
      {"", {}},
  };
  for (const auto& c : kCases) {
    std::vector<BYTE> list;
    Kzpf::AppendHexByteList(c.text, &list);
    EXPECT_EQ(list, c.bytes) << c.text;
  }
}

class Repertoire : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    settings_.values["pfsst_FeatureSet"] = "KZ";
    settings_.OptionAttribute("pfsst_FeatureSet", "KZ", "*CodePage:", {"932"});
  }
  jobtest::FakeSettings settings_;
};

TEST_F(Repertoire, RangesAndInhibitedCharacters) {
  settings_.OptionAttribute("PJLInfo", "CNAM", "*MinMaxSb:", {"20,7E"});
  settings_.OptionAttribute("PJLInfo", "CNAM", "*InhibitCharsSb:", {"22,5C"});
  settings_.OptionAttribute("PJLInfo", "CNAM", "*MinMaxDb:", {"82,9F,82,F1"});
  settings_.OptionAttribute("PJLInfo", "CNAM", "*InhibitCharsDb:", {"82,A2"});
  const Kzpf::CCheckStringCode check(&settings_, "PJLInfo", "CNAM");
  EXPECT_TRUE(check.IsAllowed("PC-7 lab"));
  EXPECT_FALSE(check.IsAllowed("PC\\7"));         // inhibited
  EXPECT_FALSE(check.IsAllowed("PC\x7F"));        // outside the single-byte range
  EXPECT_TRUE(check.IsAllowed("PC\x82\xA0"));     // hiragana a, in the double-byte range
  EXPECT_FALSE(check.IsAllowed("PC\x82\xA2"));    // inhibited double-byte character
  EXPECT_FALSE(check.IsAllowed("PC\x83\x41"));    // katakana, outside the range
  EXPECT_FALSE(check.IsAllowed("PC\x82"));        // a lead byte without its trail
  EXPECT_TRUE(check.IsAllowedWide(u"PC\x3042"));  // the same hiragana a as wide text
  EXPECT_FALSE(check.IsAllowedWide(u"PC\x00E9"));  // no form in code page 932
}

TEST_F(Repertoire, AnOptionWithoutRangesAllowsEverything) {
  const Kzpf::CCheckStringCode check(&settings_, "PJLInfo", "JOBNAME");
  EXPECT_TRUE(check.IsAllowed("any\x7F text"));
  EXPECT_TRUE(check.IsAllowedWide(u"any \x00E9 text"));
}

TEST_F(Repertoire, ACapabilityIsTrueOnlyWhenItReadsTrueExactly) {
  settings_.Capability("DOCMON");
  settings_.globals["*CapSupport_UTF8:"] = "true";
  settings_.globals["*CapSupport_JBA:"] = "TRUE";
  EXPECT_TRUE(Kzpf::IsDxdFlagTrue(&settings_, "CapSupport_DOCMON"));
  for (const char* flag : {"CapSupport_UTF8", "CapSupport_JBA", "CapSupport_NONE"}) {
    EXPECT_FALSE(Kzpf::IsDxdFlagTrue(&settings_, flag)) << flag;
  }
  EXPECT_FALSE(Kzpf::IsDxdFlagTrue(nullptr, "CapSupport_DOCMON"));
}

TEST_F(Repertoire, AnUnevenDoubleByteListMatchesNothing) {
  settings_.OptionAttribute("PJLInfo", "JOAU", "*MinMaxSb:", {"20,7E"});
  settings_.OptionAttribute("PJLInfo", "JOAU", "*MinMaxDb:", {"82,9F,82"});
  const Kzpf::CCheckStringCode check(&settings_, "PJLInfo", "JOAU");
  EXPECT_TRUE(check.IsAllowed("abc"));
  EXPECT_FALSE(check.IsAllowed("\x82\xA0"));
}

}  // namespace
