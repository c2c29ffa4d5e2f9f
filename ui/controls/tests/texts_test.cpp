// The decimal texts of the decimal boxes and the inserts into the model's
// texts, as tables; and the mnemonic codes of the shortcuts.
#include <gtest/gtest.h>

#include <string>

#include "Controls.h"
#include "HotKey.h"
#include "KzText.h"

namespace Kzpf {
namespace {

// The value is a whole number in units of 1/scale, so "12,5" at scale 10 gives 125 and "3.1" at
// scale 100 gives 310. Too many decimals are refused, not rounded. A trailing separator is
// accepted, a leading one is not, and "-0,5" keeps its sign although its whole part is zero.
TEST(DecimalText, ParsesWithTheUsersSeparatorAndRefusesWhatIsNoNumber) {
  const struct {
    const char16_t* text;
    const char16_t* separator;
    int32_t scale;
    int digits;
    bool ok;
    int32_t value;
  } cases[] = {
      {u"12,5", u",", 10, 1, true, 125},
      {u"12,55", u",", 10, 1, false, 0},
      {u",5", u",", 10, 1, false, 0},
      {u"1,2,3", u",", 10, 1, false, 0},
      {u"12,", u",", 10, 1, true, 120},
      {u"12", u",", 10, 1, true, 120},
      {u"-0,5", u",", 10, 1, true, -5},
      {u"1.00", u".", 100, 2, true, 100},
      {u"3.1", u".", 100, 2, true, 310},
  };
  for (const auto& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(ParseDecimalText(c.text, value, c.scale, c.digits, c.separator, false), c.ok)
        << WideToUtf8(c.text);
    // The value is compared only after a successful parse; what a refused text leaves in it is not
    // checked.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << WideToUtf8(c.text);
    }
  }
}

// Digits beyond those shown are cut off: -3 at scale 100 is -0.03 and prints as "-0.0", still with
// its sign. With omitZero a zero fraction goes together with its separator, so 120 at scale 10
// gives "12".
TEST(DecimalText, FormatsTruncatingWithTheSignOfTheValue) {
  const struct {
    int32_t value, scale;
    int digits;
    const char16_t* separator;
    bool omitZero;
    const char16_t* text;
  } cases[] = {
      {-3, 100, 1, u".", false, u"-0.0"},   {125, 10, 1, u",", false, u"12,5"}, {100, 100, 2, u",", false, u"1,00"},
      {72, 1, 0, u".", false, u"72"},       {120, 10, 1, u".", true, u"12"},    {1234, 1000, 3, u".", false, u"1.234"},
      {-1999, 100, 2, u".", false, u"-19.99"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDecimalText(c.value, c.scale, c.digits, c.separator, c.omitZero), c.text) << c.value;
  }
  // Rounding to the digits shown: half away from zero, within the range.
  EXPECT_EQ(CEditBox_Decimal::RoundToDigits(254, 1000, -1000, 100, 1), 259);
  // Half a shown step, here 5, is added away from zero and the last digit stays, because the
  // truncating format then cuts -259 to -2.5.
  EXPECT_EQ(CEditBox_Decimal::RoundToDigits(-254, 1000, -1000, 100, 1), -259);
  // Adding 5 would give 1003, past the limit of 1000, so the value stays as it was.
  EXPECT_EQ(CEditBox_Decimal::RoundToDigits(998, 1000, 0, 100, 1), 998);
  // A value already past the limit comes back as the limit.
  EXPECT_EQ(CEditBox_Decimal::RoundToDigits(5000, 1000, 0, 100, 1), 1000);
}

TEST(ModelTexts, PlaceholdersAreFilledNeverReadAsAFormat) {
  const struct {
    const char16_t* text;
    std::vector<std::u16string> inserts;
    // The limit counts one character more than the text may hold: 300 letters with a limit of 128
    // leave 127.
    size_t max;
    std::u16string out;
  } cases[] = {
      {u"Width %s", {u"(1 to 5 mm)"}, 256, u"Width (1 to 5 mm)"},
      {u"%s to %s %s", {u"1", u"5", u"mm"}, 128, u"1 to 5 mm"},
      // Directives the data should not hold stay as they are.
      {u"%n%x %d%s %%", {u"A"}, 256, u"%n%x %dA %"},
      // More placeholders than inserts: the rest stay empty.
      {u"%s-%s", {u"A"}, 256, u"A-"},
      {u"%s", {std::u16string(300, u'x')}, 128, std::u16string(127, u'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(SubstituteInserts(c.text, c.inserts, c.max), c.out) << WideToUtf8(c.text);
}

// A letter gives the code of its capital and a digit its own; 0 means the character gets no
// shortcut.
TEST(HotKeys, MnemonicsMatchTheirKeyInEitherCaseButNeverDOrH) {
  const struct {
    char c;
    WORD key;
  } cases[] = {{'5', '5'}, {'z', 'Z'}, {'Z', 'Z'}, {'y', 'Y'}, {'d', 0}, {'H', 0}, {'&', 0}, {' ', 0}};
  for (const auto& c : cases) EXPECT_EQ(HotKeyCodeOf(c.c), c.key) << c.c;
}

}  // namespace
}  // namespace Kzpf
