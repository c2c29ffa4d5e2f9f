// The paper texts the summaries and tray menus share: custom sizes, whose
// dimensions come from the settings and are checked and computed in 64 bits,
// and the bracketed part of a name, whose delimiters come from the model's
// strings.
#include <gtest/gtest.h>

#include <string>

#include "PaperTexts.h"

namespace Kzpf {
namespace {

TEST(PaperTexts, ACustomSizeIsShownInItsUnitsOrNotAtAll) {
  const struct {
    const char* value;
    bool inches;
    const char16_t* shown;
  } cases[] = {
      {"*Size:210000,297000", false, u"210x297mm"},
      {"*Size:210000,297000", true, u"8.2x11.6\""},
      {"*Size:215900,279400", true, u"8.5x11.0\""},
      {"*Size:215900,279400", false, u"215x279mm"},
      // Past 32 bits the inch arithmetic wrapped; ten metres is the limit.
      {"*Size:10000000,10000000", true, u"393.7x393.7\""},
      {"*Size:10000001,297000", false, u""},
      {"*Size:99999999999999999999,297000", false, u""},
      {"*Size:-210000,297000", false, u""},
      {"*Size:210000", false, u""},
      {"*Size,210000:297000", false, u""},
      {"*Size:,297000", false, u""},
      {"*Size:21x,297000", false, u""},
      {"A4", false, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCustomSize(c.value, c.inches), c.shown) << c.value;
}

TEST(PaperTexts, ACustomSizesDimensionsAreDigitsOfAtMostTenMetres) {
  EXPECT_EQ(ParseCustomSize("*Size:210000,297000"), std::make_pair(int64_t{210000}, int64_t{297000}));
  EXPECT_EQ(ParseCustomSize("*Size:0,10000000"), std::make_pair(int64_t{0}, int64_t{10000000}));
  for (const char* refused : {"*Size:4294967296,1", "*Size:-1,1", "*Size:1,", "*Size:,1", "*Size:1 ,2", "*Size:12",
                              "Size:1,2", "*Size:1,2,3"}) {
    EXPECT_FALSE(ParseCustomSize(refused).has_value()) << refused;
  }
}

TEST(PaperTexts, TheLastBracketedPartGoesOnlyForACompletePair) {
  const struct {
    const char16_t* text;
    const char16_t* delimiters;
    const char16_t* left;
  } cases[] = {
      {u"A4 (210 x 297 mm)", u"()", u"A4"},
      {u"Letter [8.5x11] Plain", u"[]", u"Letter Plain"},
      {u"A (1) B (2)", u"()", u"A (1) B"},
      {u"A4)(", u"()", u"A4)("},
      {u"A4 (210", u"()", u"A4 (210"},
      // A delimiter string too short for its pair takes nothing out.
      {u"A4 (210 x 297 mm)", u"(", u"A4 (210 x 297 mm)"},
      {u"A4 (210 x 297 mm)", u"", u"A4 (210 x 297 mm)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RemoveBracketedPart(c.text, c.delimiters), c.left) << "case " << (&c - cases);
  }
}

}  // namespace
}  // namespace Kzpf
