// The target expressions of the rules: what each kind of term names and
// matches, how combinations bind, the paper-dimension tests and the macros
// of the description.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CstDMM.h"
#include "CstTarget.h"
#include "DxdAccess.h"
#include "TableModelMgr.h"
#include "fresh_machine.h"

namespace Kzpf {
namespace {

using Options = std::vector<std::string>;

// Parses single target expressions against a small model and asks them directly, without rules or
// a handler. Most tests run with no description, so the access pointer is null; tests that
// evaluate a macro call Describe() first.
class TermTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    settings_.Add("PaperSize", {"A4", "A5", "B5", "Letter", "A3"});
    settings_.Add("OutputPaperSize", {"SameAsPaperSize", "A4", "A5", "B5", "Letter", "A3"});
    settings_.Add("Duplex", {"None", "DuplexLongEdge"});
  }

  // Compiles the description that macro terms look their macros up in.
  void Describe(const std::string& text) {
    description_ = cstfake::CompileDescriptionText(text);
    // ASSERT leaves this helper but not the test that called it, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(description_, nullptr);
    access_ = std::make_unique<CDXDAccess>(description_.get());
  }

  // Gives a freshly parsed term on each call. That matters for terms that remember something from
  // their first use, such as paper bounds: a test of that must hold on to one term.
  std::unique_ptr<CTarget> Term(const std::string& feature, const std::string& text) {
    return ParseConstraintExpression(feature, text, access_.get(), &dmm_);
  }
  // Runs the term over a copy of the given list and returns the result. The operator in front of
  // the text decides whether options are added, removed or kept, so a test of '-' or '*' has to
  // supply a starting list.
  Options Applied(const std::string& feature, const std::string& text, Options list = {}) {
    auto term = Term(feature, text);
    EXPECT_NE(term, nullptr) << text;
    if (term) term->Apply(list);
    return list;
  }
  // A text that does not parse counts as no match, so an expected false does not by itself show
  // that the term was built.
  bool Matches(const std::string& feature, const std::string& text, const std::string& option) {
    auto term = Term(feature, text);
    return term && term->Matches(option);
  }

  cstfake::TableModelMgr settings_;
  // Takes the address of settings_, which therefore has to be declared first. The access object
  // likewise stands after the description it points into, so that it is destroyed before it.
  CCstDMM dmm_{&settings_};
  std::unique_ptr<CDeviceDescription_PlugIn_bin> description_;
  std::unique_ptr<CDXDAccess> access_;
};

TEST_F(TermTest, KindsFollowTheFirstCharacter) {
  const struct {
    const char* text;
    int kind;
  } cases[] = {{".A4", kCstTargetOptions},          {"LIST(A4)", kCstTargetOptions},
               {":START", kCstTargetTrigger},        {"&LIST(A4)", kCstTargetPreviousValue},
               {"$<=8", kCstTargetTextLength},       {"#>=5", kCstTargetNumber},
               {"^<=WIDTH(2970)", kCstTargetPaperDimensions}, {"-#RANGE(1,2)", kCstTargetNumber},
               {"@CM_Sizes", kCstTargetOptions}};
  // The leading operator is taken off before the kind is read: "-#RANGE(1,2)" is a number term and
  // ".A4" an option list. A macro reports the kind of an option list because its result is one.
  for (const auto& c : cases) {
    auto term = Term("PaperSize", c.text);
    ASSERT_NE(term, nullptr) << c.text;
    EXPECT_EQ(term->GetKind(), c.kind) << c.text;
  }
  // The kind can't tell a macro from a plain list, so the class is checked, here with a '.' in
  // front of the '@'.
  EXPECT_NE(dynamic_cast<CTarget_Macro*>(Term("PaperSize", ".@CM_Sizes").get()), nullptr);
}

TEST_F(TermTest, CombinationsAreTellNumbersAndRangesApart) {
  EXPECT_TRUE(IsLogicExpression("A+B"));
  EXPECT_TRUE(IsLogicExpression(".LIST(A4)*.LIST(A5)"));
  // A '-' with a digit after it is the sign of a number and not an operator, here as in
  // RANGE(-5,10) and "#>-3". With a letter after it, as in "Pre-Printed", the scan does take it
  // for one.
  EXPECT_FALSE(IsLogicExpression("A-5"));
  EXPECT_FALSE(IsLogicExpression("RANGE(-5,10)"));
  EXPECT_FALSE(IsLogicExpression("#>-3"));
  // With '?' only operators outside parentheses count.
  EXPECT_FALSE(IsLogicExpression("^<=WIDTH?(SHORTEDGE(PaperSize)+100)"));
  // The '+' between the two terms stands outside all parentheses, so this text is a combination in
  // spite of its '?'.
  EXPECT_TRUE(IsLogicExpression("^<=WIDTH?(100)+^>=LENGTH?(200)"));
}

TEST_F(TermTest, OptionListsApplyByTheirOperator) {
  EXPECT_EQ(Applied("PaperSize", ".A4"), Options{"A4"});
  EXPECT_TRUE(Matches("PaperSize", ".A4", "A4"));
  EXPECT_FALSE(Matches("PaperSize", ".A4", "A5"));
  // The empty item is left out; removal takes what the term names.
  EXPECT_EQ(Applied("PaperSize", "-LIST(A4,,B5)", {"A4", "B5", "Letter"}), Options{"Letter"});
  // The intersection keeps the order of the incoming list, Letter before A5, and not the order in
  // the term.
  EXPECT_EQ(Applied("PaperSize", "*LIST(A5,Letter)", {"A4", "Letter", "A5"}), (Options{"Letter", "A5"}));
  // A4 is already there and is not added twice; A5 goes to the end.
  EXPECT_EQ(Applied("PaperSize", "+LIST(A5,A4)", {"A4"}), (Options{"A4", "A5"}));
  // Negated: every option of the feature but those named.
  EXPECT_EQ(Applied("PaperSize", "!LIST(A4,B5,Letter)"), (Options{"A5", "A3"}));
  EXPECT_TRUE(Matches("PaperSize", "!LIST(A4)", "A5"));
  EXPECT_FALSE(Matches("PaperSize", "!LIST(A4)", "A4"));
}

TEST_F(TermTest, WordsStandForValues) {
  // The source of the word DEFAULT: the attribute of the feature that the word refers to, so
  // Duplex and PaperSize each need their own.
  settings_.Get("Duplex").attributes["*FactoryDefault:"] = {"None"};
  settings_.Get("PaperSize").attributes["*FactoryDefault:"] = {"Letter"};
  settings_.Get("PaperSize").selectorLists[28] = {"User1", "User2"};
  settings_.Set("Duplex", "DuplexLongEdge");
  settings_.Set("PaperSize", "B5");
  settings_.Set("OutputPaperSize", "A3");
  dmm_.SetTrialValue("PaperSize", "A5");  // trial values are not what CURRENT names
  // Bare DEFAULT and CURRENT refer to the term's own feature, Duplex here. The longer words below
  // name a paper feature whatever the term's feature is.
  EXPECT_EQ(Applied("Duplex", "LIST(DEFAULT,CURRENT)"), (Options{"None", "DuplexLongEdge"}));
  EXPECT_EQ(Applied("Duplex", "LIST(DEFAULT_PAPERSIZE,CURRENT_PAPERSIZE,CURRENT_OUTPUTPAPERSIZE)"),
            (Options{"Letter", "B5", "A3"}));
  // One word may stand for several options; both entries of the selector list come out.
  EXPECT_EQ(Applied("Duplex", "USER_PAPERSIZE"), (Options{"User1", "User2"}));
  // A word whose value cannot be read names nothing.
  settings_.Get("Duplex").readable = false;
  EXPECT_EQ(Applied("Duplex", "LIST(CURRENT,None)"), Options{"None"});
}

TEST_F(TermTest, OutputPaperSizeListsGainSameAsPaperSize) {
  // The extra option appears when the current paper size is itself in the list: SameAsPaperSize
  // then means a size the list names. With A5 set, LIST(A4,A5) gains it and LIST(A4) does not.
  settings_.Set("PaperSize", "A5");
  EXPECT_EQ(Applied("OutputPaperSize", "LIST(A4,A5)"), (Options{"A4", "A5", "SameAsPaperSize"}));
  EXPECT_EQ(Applied("OutputPaperSize", "LIST(A4)"), Options{"A4"});
  dmm_.SetTrialValue("PaperSize", "A4");  // the trial value counts
  EXPECT_EQ(Applied("OutputPaperSize", "LIST(A4)"), (Options{"A4", "SameAsPaperSize"}));
  EXPECT_EQ(Applied("PaperSize", "LIST(A4)"), Options{"A4"});  // other features never
}

TEST_F(TermTest, PreviousValueLooksAtTheCommittedValue) {
  // Committed A4 and trial A5 differ, so each check shows which of the two is read.
  settings_.Set("PaperSize", "A4");
  dmm_.SetTrialValue("PaperSize", "A5");
  // The option passed in plays no part: the term looks at the stored value, and so even a text
  // that is no paper size matches.
  EXPECT_TRUE(Matches("PaperSize", "&LIST(A4)", "anything"));
  EXPECT_FALSE(Matches("PaperSize", "&LIST(A5)", "A5"));
  // Negated, the term asks for a committed value other than A4. It is A4, so the answer is false.
  EXPECT_FALSE(Matches("PaperSize", "&!LIST(A4)", "A4"));
}

TEST_F(TermTest, TextLengthsCountUtf16Units) {
  // UserName is not in the model; a length term needs no option list.
  auto atMost8 = Term("UserName", "$<=8");
  EXPECT_TRUE(atMost8->TestText(u"12345678"));
  EXPECT_FALSE(atMost8->TestText(u"123456789"));
  // Each of the four characters lies outside the basic plane and takes a surrogate pair, so the
  // text is 4 x 2 = 8 units long, exactly the limit.
  EXPECT_TRUE(atMost8->TestText(u"\U0001F600\U0001F600\U0001F600\U0001F600"));  // 8 units
  // Length terms answer through TestText() alone; as an option match, even a text of the right
  // length is refused.
  EXPECT_FALSE(atMost8->Matches("12345678"));
  // Without a comparison there is no limit.
  EXPECT_TRUE(Term("UserName", "$")->TestText(u"any text at all"));
  EXPECT_TRUE(Term("UserName", "$>2")->TestText(u"abc"));
  EXPECT_FALSE(Term("UserName", "$<3")->TestText(u"abc"));
  EXPECT_TRUE(Term("UserName", "$>=3")->TestText(u"abc"));
}

// Values are compared as decimals, not as text or whole numbers: 10.5 lies outside RANGE(1,10) and
// 2.9 is below 3. Both ends of a range belong to it. "#5" has no comparison and matches nothing,
// not even 5.
TEST_F(TermTest, NumbersCompareAsDecimals) {
  const struct {
    const char* text;
    const char* value;
    bool holds;
  } cases[] = {{"#RANGE(1,10)", "1", true},  {"#RANGE(1,10)", "10", true}, {"#RANGE(1,10)", "10.5", false},
               {"#RANGE(-5,10)", "-5", true}, {"#>=5", "4.5", false},       {"#>=5", "5", true},
               {"#>5", "5", false},           {"#<3", "2.9", true},         {"#<=3", "3", true},
               {"#!<=3", "3", false},         {"#5", "5", false}};
  for (const auto& c : cases) EXPECT_EQ(Matches("Copies", c.text, c.value), c.holds) << c.text << " " << c.value;
}

TEST_F(TermTest, CombinationsBindStarTighter) {
  // A or (B and C); (A and not B) or C.
  EXPECT_EQ(Applied("PaperSize", "LIST(A4)+LIST(A5,B5)*LIST(B5,A3)"), (Options{"A4", "B5"}));
  // A4 is the telling case: read strictly from left to right, the last LIST(B5,A3) would cut it
  // out.
  for (const char* option : {"A4", "B5"}) {
    EXPECT_TRUE(Matches("PaperSize", "LIST(A4)+LIST(A5,B5)*LIST(B5,A3)", option)) << option;
  }
  // A5 is in the second list but not in the third, and the first does not name it.
  EXPECT_FALSE(Matches("PaperSize", "LIST(A4)+LIST(A5,B5)*LIST(B5,A3)", "A5"));
  EXPECT_TRUE(Matches("PaperSize", "LIST(A4,A5)-LIST(A5)+LIST(B5)", "A4"));
  // The removal works on the part before it, so A5 is gone, while B5 is added afterwards and
  // stays.
  EXPECT_FALSE(Matches("PaperSize", "LIST(A4,A5)-LIST(A5)+LIST(B5)", "A5"));
  EXPECT_TRUE(Matches("PaperSize", "LIST(A4,A5)-LIST(A5)+LIST(B5)", "B5"));
  // The '!' covers the whole group: B5 is in neither list and matches, A5 is in one and does not.
  EXPECT_TRUE(Matches("PaperSize", "!(LIST(A4)+LIST(A5))", "B5"));
  EXPECT_FALSE(Matches("PaperSize", "!(LIST(A4)+LIST(A5))", "A5"));
}

// A text that the first scan takes for a combination but that has no
// operator outside parentheses is an option list, not a combination of
// itself without end.
TEST_F(TermTest, SelfSplittingTextIsReadAsAList) {
  settings_.Add("Media", {"Plain", "Pre-Printed"});
  // The '-' in "Pre-Printed" has a letter after it, so the quick scan says yes. The parser must
  // then find that the '-' lies within the parentheses and fall back to a list, or it would split
  // the same text again and again.
  EXPECT_TRUE(IsLogicExpression("LIST(Plain,Pre-Printed)"));
  EXPECT_EQ(Applied("Media", "LIST(Plain,Pre-Printed)"), (Options{"Plain", "Pre-Printed"}));
  EXPECT_TRUE(Matches("Media", ".LIST(Pre-Printed)", "Pre-Printed"));
  EXPECT_FALSE(Matches("Media", ".LIST(Pre-Printed)", "Plain"));
}

// WIDTH means the shorter edge and LENGTH the longer, whichever way the paper is written, so A5,
// stored as 2970 x 2100, is tested like A4. RATIO is long by short: 3100 / 2000 = 1.55 for Letter,
// about 1.41 for A4.
TEST_F(TermTest, PaperDimensionsCompareShortWithShortAndLongWithLong) {
  settings_.SetDimensions("PaperSize", "A4", 2100, 2970);
  settings_.SetDimensions("PaperSize", "A5", 2970, 2100);  // landscape-written
  settings_.SetDimensions("PaperSize", "B5", 2159, 2790);
  settings_.SetDimensions("PaperSize", "Letter", 2000, 3100);
  // Pairs of bounds are read as short edge, then long edge, and are not sorted: "^>(2100,2000)"
  // fails for A4 because 2100 is not above 2100. RANGE takes the two lower bounds first and then
  // the two upper ones, ends included. With '?', B5's 2159 counts as 2100 and so passes
  // "<=WIDTH?(2100)".
  const struct {
    const char* text;
    const char* paper;
    bool holds;
  } cases[] = {
      {"^<=WIDTH(2970)", "A4", true},   {"^<WIDTH(2100)", "A4", false},     {"^>=LENGTH(2970)", "A4", true},
      {"^>RATIO(1.5)", "Letter", true}, {"^>RATIO(1.5)", "A4", false},      {"^>=(2100,2970)", "A4", true},
      {"^>=(2100,2970)", "A5", true},   {"^>(2100,2000)", "A4", false},
      {"^RANGE(1000,1480,2970,4200)", "A4", true},  {"^RANGE(2100,2970,2100,2970)", "A5", true},
      {"^RANGE(2101,1480,2970,4200)", "A4", false},
      // Approximate: the edges count in whole hundreds for widths and lengths.
      {"^<=WIDTH(2100)", "B5", false},  {"^<=WIDTH?(2100)", "B5", true},    {"^<=RATIO?(1.2924)", "B5", true},
      {"^!<=WIDTH(2100)", "A4", false}, {"^SIZE(1,2)", "A4", false},        {"^>WIDTH(1)", "A3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Matches("PaperSize", c.text, c.paper), c.holds) << c.text << " " << c.paper;
  // A3 has no readable dimensions: no dimension term matches it, negated or not.
  EXPECT_FALSE(Matches("PaperSize", "^!>WIDTH(1)", "A3"));
  // Listed: every paper size that holds (A5 is 2100 wide, written the other way round).
  EXPECT_EQ(Applied("PaperSize", "^<=WIDTH(2100)"), (Options{"A4", "A5", "Letter"}));
}

TEST_F(TermTest, ApproximateBoundsUseTheEdgesOfOtherPaperSizes) {
  settings_.SetDimensions("PaperSize", "A4", 2100, 2970);
  settings_.SetDimensions("PaperSize", "B5", 1820, 2570);
  // Both features need dimensions: the bound is read from PaperSize, while the options tested
  // belong to OutputPaperSize.
  settings_.SetDimensions("OutputPaperSize", "A4", 2100, 2970);
  settings_.SetDimensions("OutputPaperSize", "B5", 1820, 2570);
  settings_.SetDimensions("OutputPaperSize", "A3", 2970, 4200);
  settings_.Set("PaperSize", "A4");
  // The bound is the short edge of A4, 2100. B5 with 1820 and A4 itself fit; A3 with 2970 does
  // not.
  auto fits = Term("OutputPaperSize", "^<=WIDTH?(SHORTEDGE(PaperSize))");
  EXPECT_TRUE(fits->Matches("B5"));
  EXPECT_TRUE(fits->Matches("A4"));
  EXPECT_FALSE(fits->Matches("A3"));
  // The bound is 2970 + 1000 = 3970, which A3 reaches with its 4200 and A4 misses.
  auto longer = Term("OutputPaperSize", "^>=LENGTH?(LONGEDGE(PaperSize)+1000)");
  EXPECT_TRUE(longer->Matches("A3"));
  EXPECT_FALSE(longer->Matches("A4"));
  // Bounds are fixed at the first use.
  settings_.Set("PaperSize", "B5");
  // Were the bound read again, it would now be B5's 1820, and A4 with 2100 would fail.
  EXPECT_TRUE(fits->Matches("A4"));
}

// Each macro serves one path of the evaluation: overlapping cases with a return after the switch,
// a switch on a global, a switch that can't be read, the "*Macro:" form, a macro that returns
// itself, and a switch whose one case does not fit and has no return behind it. Renaming one
// breaks the tests that look it up by name.
constexpr char kMacros[] =
    "*ConstraintMacro: CM_Sizes\n{\n"
    "    *Switch: Duplex\n    {\n"
    "        *Case: LIST(DuplexLongEdge)\n        {\n            *Return: LIST(A4,Letter)\n        }\n"
    "        *Case: LIST(DuplexLongEdge,None)\n        {\n            *Return: LIST(A5)\n        }\n"
    "    }\n"
    "    *Return: LIST(A3)\n"
    "}\n"
    "*ConstraintMacro: CM_ByModel\n{\n"
    "    *Switch: $Model\n    {\n"
    "        *Case: LIST(P7410)\n        {\n            *Return: B5\n        }\n"
    "    }\n"
    "}\n"
    "*ConstraintMacro: CM_Unreadable\n{\n"
    "    *Switch: Tray\n    {\n"
    "        *Case: LIST(E_FAIL)\n        {\n            *Return: A4\n        }\n"
    "    }\n"
    "}\n"
    "*Macro: CM_Old\n{\n    *Return: LIST(Letter)\n}\n"
    "*ConstraintMacro: CM_Loop\n{\n    *Return: @CM_Loop\n}\n"
    "*ConstraintMacro: CM_NoResult\n{\n    *Switch: Duplex\n    {\n        *Case: Nothing\n"
    "        {\n            *Return: A4\n        }\n    }\n}\n";

TEST_F(TermTest, MacrosFollowTheirSwitchesAndCases) {
  // Stops the test if the description did not compile; the ASSERT inside the helper would only
  // leave the helper.
  ASSERT_NO_FATAL_FAILURE(Describe(kMacros));
  settings_.globals["*Model:"] = "P7410";
  // The first case that holds the switch's value wins, even when a later
  // one lists it too.
  settings_.Set("Duplex", "DuplexLongEdge");
  EXPECT_EQ(Applied("PaperSize", "@CM_Sizes"), (Options{"A4", "Letter"}));
  // None is in the second case alone, and the switch reads the trial value before the committed
  // one.
  dmm_.SetTrialValue("Duplex", "None");
  EXPECT_EQ(Applied("PaperSize", "@CM_Sizes"), Options{"A5"});
  dmm_.SetTrialValue("Duplex", "Other");
  EXPECT_EQ(Applied("PaperSize", "@CM_Sizes"), Options{"A3"});  // no case: the macro's return
  EXPECT_TRUE(Matches("PaperSize", ".@CM_Sizes", "A3"));
  // The macro yields A3, so its negation refuses A3.
  EXPECT_FALSE(Matches("PaperSize", "!@CM_Sizes", "A3"));
  // "$Model": the global "*Model:" when no feature of that name answers.
  EXPECT_EQ(Applied("PaperSize", "@CM_ByModel"), Options{"B5"});
  // An unreadable switch reads "E_FAIL"; "*Macro:" entries serve too.
  EXPECT_EQ(Applied("PaperSize", "@CM_Unreadable"), Options{"A4"});
  EXPECT_EQ(Applied("PaperSize", "@CM_Old"), Options{"Letter"});
}

// "No result" is kept apart from "an empty list". A negated empty list would match all options; a
// negated macro without a result must match none, or a missing macro would make a rule fit
// everything.
TEST_F(TermTest, MacrosWithoutResultMatchNothing) {
  ASSERT_NO_FATAL_FAILURE(Describe(kMacros));
  // A macro that returns itself ends at the depth limit.
  for (const char* text : {"@CM_Missing", "@CM_NoResult", "@CM_Loop"}) {
    auto term = Term("PaperSize", text);
    auto* macro = dynamic_cast<CTarget_Macro*>(term.get());
    ASSERT_NE(macro, nullptr) << text;
    Options list;
    // The return value carries the difference: false means that no return was reached, and the
    // caller's list stays empty.
    EXPECT_FALSE(macro->CollectOptions(list)) << text;
    EXPECT_TRUE(list.empty()) << text;
    EXPECT_FALSE(Matches("PaperSize", text, "A4")) << text;
  }
  EXPECT_FALSE(Matches("PaperSize", "!@CM_Missing", "A4"));
  EXPECT_FALSE(Matches("PaperSize", "!@CM_NoResult", "A4"));
}

TEST_F(TermTest, SwitchReadingsAreRecordedWhileAMapIsRegistered) {
  ASSERT_NO_FATAL_FAILURE(Describe(kMacros));
  settings_.Set("Duplex", "DuplexLongEdge");
  CMacroSwitchMap readings;
  // The map belongs to the caller, and the manager keeps a pointer to it.
  dmm_.SetSwitchMap(&readings);
  Applied("PaperSize", "@CM_Sizes");
  // Taken off before the local map goes out of scope, since dmm_ belongs to the fixture and lives
  // longer.
  dmm_.SetSwitchMap(nullptr);
  EXPECT_EQ(readings.GetMap(), (std::map<std::string, std::string>{{"Duplex", "DuplexLongEdge"}}));
  std::string feature;
  std::string value;
  // Gives the feature a macro switches on and its present value, without a map being registered.
  EXPECT_TRUE(Term("PaperSize", "@CM_Sizes")->GetFirstSwitch(feature, value));
  EXPECT_EQ(feature, "Duplex");
  EXPECT_EQ(value, "DuplexLongEdge");
  // The first part of this combination has no switch, so the search has to go on into the macro
  // beside it.
  EXPECT_TRUE(Term("PaperSize", "LIST(A4)+@CM_Sizes")->GetFirstSwitch(feature, value));
  // CM_Old returns without a switch, so there is nothing to report.
  EXPECT_FALSE(Term("PaperSize", "@CM_Old")->GetFirstSwitch(feature, value));
}

}  // namespace
}  // namespace Kzpf
