// Paper and locale queries: display names with sizes in the user's units,
// the regional rules, booklet papers, DPI scaling, paper dimensions of the
// current option and the edge modes of perfect binding.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <windows.h>

#include "PaperQueries.h"
#include "fresh_machine.h"
#include "installed_p7410.h"
#include "paper_programmed_manager.h"
#include "qvplat/machine.h"

namespace {

using papertest::ProgrammedManager;

// The rows sit on both sides of the range edges. Letter paper is expected at 50 and 54 but not at
// 49 or 55, and 593 is a gap between 592 and 594. Zero and a negative code belong to neither
// group.
TEST(PaperCountries, LetterAndTrueTypeCountriesFollowTheirRanges) {
  struct Case {
    int country;
    bool letter, trueType;
  };
  // Each row is country, letter, trueType. No row has both flags set, so mixing up the two
  // functions would show.
  const Case cases[] = {
      {0, false, false},  {1, true, false},    {2, true, false},    {3, false, false},   {7, false, true},
      {30, false, true},  {49, false, false},  {50, true, false},   {54, true, false},   {55, false, false},
      {56, true, false},  {59, true, false},   {60, false, false},  {359, false, true},  {499, false, false},
      {500, true, false}, {592, true, false},  {593, false, false}, {594, true, false},  {599, true, false},
      {600, false, false}, {-1, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Kzpf::IsLetterSizeCountry(c.country), c.letter) << c.country;
    EXPECT_EQ(Kzpf::IsTrueTypeDownloadCountryCode(c.country), c.trueType) << c.country;
  }
}

class PaperLocale : public qvtest::FreshMachine {};

// The locale is changed before each query within one process, so the answer has to follow the
// current setting: a result remembered from "en-US" would fail at "de-DE".
TEST_F(PaperLocale, TheMachinesLocaleDecidesTheRegionalRules) {
  struct Case {
    const char* locale;
    bool letter;
  };
  // Brazil (55) measures metric paper though its code sits among the
  // American ones.
  for (const Case& c : {Case{"en-US", true}, Case{"de-DE", false}, Case{"pt-BR", false}, Case{"en-GB", false},
                        Case{"ja-JP", false}}) {
    qvplat::SetMachineSetting("locale", c.locale);
    EXPECT_EQ(Kzpf::IsLetterSizeLocale(), c.letter) << c.locale;
    // None of these five locales belongs to a TrueType download country, so this covers the
    // negative answer; the positive one is covered by the country codes above.
    EXPECT_FALSE(Kzpf::IsTrueTypeDownloadCountry()) << c.locale;
  }
}

class PaperNames : public kzfwtest::InstalledP7410 {};

// Width and length are in micrometres. Inches come in tenths and millimetres whole, both cut off
// and not rounded: 210000 / 25400 is 8.27 and shows as 8.2, 297000 gives 11.69 and shows as 11.6,
// and 215900 shows as 215 mm. A length of 999 micrometres therefore shows as 0 mm.
TEST_F(PaperNames, SizesAreShownInTheUnitsOfTheUsersLocale) {
  struct Case {
    const char* locale;
    const char16_t* separator;
    uint32_t width, length;
    const char16_t* expected;
  };
  const Case cases[] = {
      {"en-US", u".", 215900, 279400, u"Paper (8.5 x 11 in)"},
      {"en-US", u",", 215900, 279400, u"Paper (8,5 x 11 in)"},
      {"en-US", u".", 210000, 297000, u"Paper (8.2 x 11.6 in)"},
      // A locale without a separator keeps the "." rather than run the
      // digits together ("85").
      {"en-US", u"", 215900, 279400, u"Paper (8.5 x 11 in)"},
      // The separator is text, never part of the format.
      {"en-US", u"%1", 215900, 279400, u"Paper (8%15 x 11 in)"},
      // Sizes beyond 429 m do not wrap around in the inch conversion.
      {"en-US", u".", 0xFFFFFFFFu, 0, u"Paper (169093.2 x 0 in)"},
      {"de-DE", u",", 215900, 279400, u"Paper (215 x 279 mm)"},
      {"de-DE", u",", 210000, 297000, u"Paper (210 x 297 mm)"},
      {"de-DE", u",", 0xFFFFFFFFu, 999, u"Paper (4294967 x 0 mm)"},
  };
  // Locale and separator are set independently: the locale picks the unit, while the decimal
  // separator is the one passed in, as the "en-US" row with a comma shows.
  for (const Case& c : cases) {
    qvplat::SetMachineSetting("locale", c.locale);
    EXPECT_EQ(Kzpf::FormatPaperNameWithSize(printer(), u"Paper", c.separator, c.width, c.length), c.expected)
        << c.locale << " " << c.width;
  }
}

// With a null handle the size is dropped altogether, although the separator and both measures are
// given.
TEST_F(PaperNames, WithoutADescriptionThePlainNameIsShown) {
  EXPECT_EQ(Kzpf::FormatPaperNameWithSize(nullptr, u"Paper", u".", 215900, 279400), u"Paper");
}

// The last argument counts tenths: 110 is 11.0 and prints as "11" without a fraction, 85 prints
// with one.
TEST(PaperTenths, WholeValuesNeedNoFormatText) {
  EXPECT_EQ(Kzpf::FormatTenthsValue(nullptr, u"", u",", 110), u"11");
  EXPECT_EQ(Kzpf::FormatTenthsValue(nullptr, u"", u",", 0), u"0");
  // Without the format text the separator still separates.
  EXPECT_EQ(Kzpf::FormatTenthsValue(nullptr, u"", u",", 85), u"8,5");
  // An empty separator falls back to "." here as well, so 85 cannot be misread as eighty-five.
  EXPECT_EQ(Kzpf::FormatTenthsValue(nullptr, u"", u"", 85), u"8.5");
}

// The test framework builds a new fixture object for each test, so values programmed in one test
// do not reach the next.
class PaperBooklet : public qvtest::FreshMachine {
 protected:
  // The paper starts as "untouched", so a call that reports success without writing its output
  // shows up in the comparison. A failed call is recorded but does not stop the test.
  std::string Booklet(const std::string& page, const std::string& output) {
    std::string paper = "untouched";
    EXPECT_TRUE(Kzpf::GetBookletPaper(&manager, page, output, &paper));
    return paper;
  }
  ProgrammedManager manager;
};

// With fitting on, a page and output that form a pair of the device's class give the page paper,
// and anything else gives the output paper. With fitting off, a pair still gives the page paper,
// but the fallback is the regional default: A3 for an A3 device, A4 otherwise.
TEST_F(PaperBooklet, PairsOfTheDevicesClassKeepThePagePaper) {
  qvplat::SetMachineSetting("locale", "de-DE");
  struct Case {
    const char* a3Device;  // null: not readable
    const char* fit;
    const char* page;
    const char* output;
    const char* expected;
  };
  // Whether A4 on A3 is a pair depends on the device class: the "True" row keeps A4, while the
  // "False" row falls back to the output paper A3.
  const Case cases[] = {
      {nullptr, "On", "A4", "A3", "A4"},        // an unreadable device class is an A3 device
      {"True", "On", "A4", "A3", "A4"},
      {"True", "On", "A4", "Letter", "Letter"},  // no pair: the output paper
      {"True", "On", "A4", "A3PaperFromTray", "A4"},  // from a tray: the page paper is known
      {"True", "Off", "B5", "B4", "B5"},
      {"True", "Off", "Postcard", "A4", "A3"},  // regional default of an A3 device
      {"False", "On", "A4", "A3", "A3"},         // not a pair of the A4 class
      {"False", "On", "A5", "A4", "A5"},
      {"False", "Off", "B5", "A4", "A4"},
      {"False", nullptr, "Statement", "Letter", "Statement"},  // unreadable fit counts as on
  };
  for (const Case& c : cases) {
    // Without this reset a null column would leave the previous row's value in place and the
    // unreadable cases would not be tested.
    manager.values.clear();
    if (c.a3Device != nullptr) manager.values["pfsst_A3Device"] = c.a3Device;
    if (c.fit != nullptr) manager.values["BookletFitToNewPage"] = c.fit;
    EXPECT_EQ(Booklet(c.page, c.output), c.expected) << c.page << " on " << c.output;
  }
}

TEST_F(PaperBooklet, LetterCountriesDefaultToLetterPapers) {
  qvplat::SetMachineSetting("locale", "en-US");
  manager.values["BookletFitToNewPage"] = "Off";
  // The device class is not programmed yet, so the device counts as an A3 device and gets the
  // larger default; setting "False" below brings the default down to Letter.
  EXPECT_EQ(Booklet("Postcard", "A4"), "Tabloid");
  manager.values["pfsst_A3Device"] = "False";
  // The output paper is A4, so an answer of Letter shows that the default comes from the locale
  // and not from the output.
  EXPECT_EQ(Booklet("B5", "A4"), "Letter");
}

// A missing capability key sets no limit, as the first expectation shows. The keys are then
// changed step by step on the same manager, so the order of these lines matters.
TEST_F(PaperBooklet, SignatureLimitsTurnUnsupportedPapersIntoA4) {
  qvplat::SetMachineSetting("locale", "en-US");
  manager.values["BookletFitToNewPage"] = "On";
  EXPECT_EQ(Booklet("Tabloid", "Tabloid"), "Tabloid");
  manager.globals["*CapSupport_PSSignatureSizeTabloid:"] = "False";
  EXPECT_EQ(Booklet("Tabloid", "Tabloid"), "A4");
  // The Tabloid limit hits Letter pages as well as Tabloid ones, while Statement pages depend on
  // the Letter limit.
  EXPECT_EQ(Booklet("Letter", "Letter"), "A4");
  EXPECT_EQ(Booklet("Statement", "Letter"), "Statement");
  manager.globals["*CapSupport_PSSignatureSizeLetter:"] = "False";
  EXPECT_EQ(Booklet("Statement", "Letter"), "A4");
  manager.globals["*CapSupport_PSSignatureSizeTabloid:"] = "True";
  // The Letter limit is still "False" here, which shows that a Letter page is governed by the
  // Tabloid key.
  EXPECT_EQ(Booklet("Letter", "Letter"), "Letter");
}

// The result is length * dpi / 96, cut towards zero: 7 * 120 / 96 is 8.75 and gives 8, and -7
// gives -8. Results outside the int range stop at its ends; INT_MIN at -96 would be 2147483648,
// one more than INT_MAX.
TEST(PaperDpi, LengthsScaleWithTheResolutionAndStayInRange) {
  struct Case {
    int dpi, length, expected;
  };
  const Case cases[] = {
      {144, 10, 15}, {96, 26, 26}, {120, 7, 8}, {120, -7, -8}, {0, 100, 0},
      {192, INT_MAX, INT_MAX}, {192, INT_MIN, INT_MIN}, {-96, INT_MIN, INT_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(Kzpf::ScaleLengthForDpi(c.dpi, c.length), c.expected) << c.dpi;
  EXPECT_EQ(Kzpf::DpiCapsIndex(Kzpf::kLogPixelsX), Kzpf::kLogPixelsX);
  EXPECT_EQ(Kzpf::DpiCapsIndex(Kzpf::kLogPixelsY), Kzpf::kLogPixelsY);
  EXPECT_EQ(Kzpf::DpiCapsIndex(0), Kzpf::kLogPixelsY);
}

// The attribute is in micrometres and the result in tenths of a millimetre, a division by 100. A4R
// lists 297000 first, so the expected 2100 and 2970 also prove that the two are put in order.
TEST(PaperDimension, TheCurrentOptionsDimensionInTenthsSmallerFirst) {
  ProgrammedManager manager;
  manager.values["BodyPaperSize"] = "A4R";
  manager.optionAttributes[{"A4R", "PaperDimension"}] = {"297000", "210000"};
  int smaller = -1, larger = -1;
  EXPECT_TRUE(Kzpf::GetOptionPaperDimension(&manager, "BodyPaperSize", &smaller, &larger));
  EXPECT_EQ(smaller, 2100);
  EXPECT_EQ(larger, 2970);

  // The first value is too large for an int even after the division and becomes INT_MAX; 215999 is
  // cut to 2159, not rounded up to 2160.
  manager.optionAttributes[{"A4R", "PaperDimension"}] = {"99999999999999", "215999"};
  EXPECT_TRUE(Kzpf::GetOptionPaperDimension(&manager, "BodyPaperSize", &smaller, &larger));
  EXPECT_EQ(smaller, 2159);
  EXPECT_EQ(larger, INT_MAX);

  struct Failing {
    const char* why;
    std::vector<std::string> values;
  };
  for (const Failing& f : {Failing{"one value", {"297000"}}, Failing{"no attribute", {}}}) {
    manager.optionAttributes.clear();
    // An empty list is left unprogrammed, so the manager answers E_FAIL; storing it would give
    // S_OK with no values, which is a different case.
    if (!f.values.empty()) manager.optionAttributes[{"A4R", "PaperDimension"}] = f.values;
    // Starting from -1 shows that the failing call itself sets both outputs to zero.
    smaller = larger = -1;
    EXPECT_FALSE(Kzpf::GetOptionPaperDimension(&manager, "BodyPaperSize", &smaller, &larger)) << f.why;
    EXPECT_EQ(smaller, 0) << f.why;
    EXPECT_EQ(larger, 0) << f.why;
  }
  smaller = larger = -1;
  // No current option is programmed for "FinishingSize", so there is no option whose dimension
  // could be looked up.
  EXPECT_FALSE(Kzpf::GetOptionPaperDimension(&manager, "FinishingSize", &smaller, &larger));
  EXPECT_EQ(smaller, 0);
  EXPECT_FALSE(Kzpf::GetOptionPaperDimension(nullptr, "FinishingSize", &smaller, &larger));
}

// Equal sizes mean no trimming, a smaller width alone is "FACE", and both measures smaller is
// "FULLBLEED". Any other combination is refused with an empty keyword.
TEST(PaperEdgeMode, TheFinishedSizeDecidesTheTrimming) {
  struct Case {
    int bodyWidth, bodyLength, finishedWidth, finishedLength;
    const char* keyword;
  };
  const Case cases[] = {
      {2100, 2970, 2100, 2970, "OFF"},
      {2100, 2970, 2000, 2970, "FACE"},
      {2100, 2970, 2000, 2900, "FULLBLEED"},
      {2100, 2970, 2100, 2900, ""},  // only the length trimmed
      {2100, 2970, 2000, 3000, ""},  // finished longer than the body
      {2100, 2970, 2200, 2970, ""},
  };
  for (const Case& c : cases) {
    // The old text has to be gone after a refusal too, since the rows with an empty keyword
    // compare against "".
    std::string keyword = "stale";
    // Success is expected exactly when the row names a keyword.
    EXPECT_EQ(Kzpf::GetEdgeModeKeyword(c.bodyWidth, c.bodyLength, c.finishedWidth, c.finishedLength, &keyword),
              *c.keyword != '\0')
        << c.finishedWidth << "x" << c.finishedLength;
    EXPECT_EQ(keyword, c.keyword);
  }
}

}  // namespace
