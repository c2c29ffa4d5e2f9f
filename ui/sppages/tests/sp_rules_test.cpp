// The special-pages check: the flags a run raises for the entries of the
// list, the shape the rules share (one raise per run, a fresh start each
// run), the size macros of custom sizes, and the constraint manager's
// forbidden options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SPConstraintMgr.h"
#include "SPListViewDisplayInfo.h"
#include "SPRuleEvaluator.h"
#include "sp_fake_dm.h"

namespace {

using namespace Kzpf;

// The rules read their custom-size limits from the description; here from
// a table.
class TableEvaluator : public CSPRuleEvaluator {
 public:
  TableEvaluator(IDataMgr* dm, std::map<std::string, std::string> texts) : CSPRuleEvaluator(dm), texts_(std::move(texts)) {}

 protected:
  // A macro missing from the table returns false and leaves the output string untouched, so a
  // caller must test the result before it reads the text.
  bool SizeMacroText(const std::string& macro, std::string* text) override {
    const auto it = texts_.find(macro);
    if (it == texts_.end()) return false;
    *text = it->second;
    return true;
  }

 private:
  std::map<std::string, std::string> texts_;
};

// Entries and flags travel by different routes: Add puts entries into the sheet list taken from
// the process-wide map, while Run hands the evaluator only dm_ and reads the flags back from it.
// The list outlives a test, so it is emptied before and after each one; dm_ is new for each test.
class SPRules : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = GetSPDisplayInfo(GetSPDisplayInfoMap(), &dm_, kSPListOfSheet);
    list_->Reset();
    // Every macro admits A4 and plain paper unless a test says otherwise.
    for (const char* macro : kMacros) dm_.macroResults[macro] = {"A4", "Plain"};
  }
  void TearDown() override { list_->Reset(); }

  void Add(std::unique_ptr<CSPElement> e) { list_->MutableEntries().push_back(std::move(e)); }
  static std::unique_ptr<CSPElement> Cover(int kind, const char* printing, const char* size = "A4",
                                           const char* type = "Plain", const char* inserter = "Off",
                                           const char* option = "FrontOnly") {
    return std::make_unique<CSP_CoverElement>(option, size, "White", type, printing, inserter, "Millimeter", 0, 0, kind, 0);
  }
  // A custom size needs "SpecifySize" as its size together with the last two arguments, length
  // first and then width: 2970, 2100 is a length of 2970. Fixed sizes leave both at 0.
  static std::unique_ptr<CSPElement> Insert(const char* size = "A4", const char* type = "Plain",
                                            const char* inserter = "Off", int length = 0, int width = 0) {
    return std::make_unique<CSP_InsertElement>("After", size, "White", type, inserter, "Millimeter", 1, 2, length,
                                               width, 0);
  }
  // The third argument is the duplex mode, where Insert has the inserter in the same place; both
  // are plain strings, so a mix-up still compiles.
  static std::unique_ptr<CSPElement> Exception(const char* size = "A4", const char* type = "Plain",
                                               const char* duplex = "None", int length = 0, int width = 0) {
    return std::make_unique<CSP_ExceptionElement>(size, "White", type, "Millimeter", length, width, duplex, 3, 4, 0);
  }
  // Runs the check; the raised flags.
  std::vector<std::string> Run(std::map<std::string, std::string> sizeMacros = {}) {
    // A new evaluator serves each run, but the flag values stay in dm_ between runs. A flag left
    // at "True" therefore goes away only if ApplyRules itself resets it, which is what the tests
    // of a second run depend on.
    TableEvaluator evaluator(&dm_, std::move(sizeMacros));
    evaluator.ApplyRules();
    std::vector<std::string> raised;
    // Flags are collected in the order of RuleFlags(), so a comparison with a whole vector also
    // fixes that order. A flag never written reads as an empty string from the map and counts as
    // not raised.
    for (const char* flag : CSPRuleEvaluator::RuleFlags()) {
      if (dm_.values[flag] == "True") raised.push_back(flag);
    }
    return raised;
  }
  static bool Has(const std::vector<std::string>& raised, const char* flag) {
    return std::find(raised.begin(), raised.end(), flag) != raised.end();
  }

  // SetUp gives each of these the same two results, a size and a type, so one table serves size
  // and type macros alike. Macros left out, such as @CM_PaperSize_Cannot_Invert and
  // @CM_PaperType_Tab, have no result until a test sets one.
  static constexpr const char* kMacros[] = {
      "@CM_PaperType_CanSelectWhen_Punch", "@CM_PaperType_CanSelectWhen_CoilPunch",
      "@CM_PaperSize_CanSelectWhen_LEF_PunchHole2", "@CM_PaperSize_CanSelectWhen_SEF_PunchHole2",
      "@CM_PaperSize_CanSelectWhen_LEF_PunchHole3", "@CM_PaperSize_CanSelectWhen_SEF_PunchHole3",
      "@CM_PaperSize_CanSelectWhen_LEF_PunchHole4", "@CM_PaperSize_CanSelectWhen_SEF_PunchHole4",
      "@CM_PaperSize_CanSelectWhen_LEF_PunchHole_Coil", "@CM_PaperSize_CanSelectWhen_SEF_PunchHole_Coil",
      "@CM_PaperSize_Fixed_CanSelectWhen_SEF_Staple2", "@CM_PaperSize_Fixed_CanSelectWhen_LEF_Staple2",
      "@CM_PaperType_CanSelectWhen_Staple", "@CM_PaperSize_Fixed_CanSelectWhen_LEF_Staple1",
      "@CM_PaperSize_Fixed_CanSelectWhen_SEF_Staple1", "@CM_PaperSize_CanSelectWhen_FoldingType_CTriFold",
      "@CM_PaperSize_CanSelectWhen_FoldingType_BiFold", "@CM_PaperType_CanSelectWhen_FoldingType_CTriFold",
      "@CM_PaperType_CanSelectWhen_FoldingType_BiFold", "@CM_PaperType_CanSelectWhen_FoldingType_FoldAndStaple",
      "@CM_PaperSize_CanOutput_OutputMethod_Top", "@CM_PaperSize_CanOutput_OutputMethod_LargeStack",
      "@CM_PaperSize_CanOutput_OutputMethod_HCStack", "@CM_PaperSize_CanOutput_OutputMethod_FaceUp",
      "@CM_PaperSize_CanOutput_OutputMethod_FaceDown", "@CM_PaperSize_CanOutput_OutputMethod_MailBin",
      "@CM_PaperSize_Small", "@CM_PaperSize_Big", "@CM_PaperType_CanSelectWhen_Duplex",
      "@CM_PaperType_CanOutput_OutputMethod_FaceUp", "@CM_PaperType_CanOutput_OutputMethod_Top",
      "@CM_PaperType_CanOutput_OutputMethod_LargeStack", "@CM_PaperType_CanOutput_OutputMethod_HCStack",
      "@CM_PaperType_CanOutput_OutputMethod_FaceDown", "@CM_PaperType_CanOutput_OutputMethod_MailBin",
      "@CM_PaperSize_CanSelectWhen_BookletFinishing", "@CM_PaperType_CanOutput_OutputMethod_None",
      "@CM_PaperSize_Can_LEF_Rear_Staple", "@CM_PaperSize_Can_SEF_Rear_Staple",
      "@CM_PaperSize_Can_LEF_Rear_Staple_And_Only_SEF", "@CM_PaperSize_Can_SEF_Rear_Staple_And_Only_LEF",
      "@CM_PaperType_CanSelectWhen_ZFoldHalfSheet", "@CM_PaperType_CanSelectWhen_PrefectFinishing"};

  sptest::FakeSPDataMgr dm_;
  CSP_ListViewDisplayInfo* list_ = nullptr;
};

TEST_F(SPRules, APaperEveryMacroAdmitsRaisesOnlyThePresenceFlagsOfItsKind) {
  EXPECT_EQ(Run(), std::vector<std::string>{}) << "an empty list";
  Add(Exception());
  EXPECT_EQ(Run(), (std::vector<std::string>{"SP_CNST_6586", "SP_CNST_6589", "SP_CNST_6595", "SP_CNST_6598",
                                             "SP_CNST_6601", "SP_CNST_6604", "SP_CNST_7019", "SP_CNST_7031"}));
  list_->Reset();
  Add(Cover(kSPFrontCover, "Blank", "A4", "Plain", "Off", "Both"));
  const auto raised = Run();
  for (const char* flag : {"SP_CNST_6551", "SP_CNST_6548", "SP_CNST_6553", "SP_CNST_7017", "SP_CNST_6618_COVER",
                           "SP_CNST_8975", "SP_CNST_7031"}) {
    EXPECT_TRUE(Has(raised, flag)) << flag;
  }
  EXPECT_FALSE(Has(raised, "SP_CNST_6614")) << "cover option Both";
  // With the seven flags found above, a count of seven proves that no other flag was raised,
  // without tying the check to their order.
  EXPECT_EQ(raised.size(), 7u);
  // The fake records which argument a macro was evaluated with; this paper-type macro is expected
  // to get PaperSize, despite its name.
  EXPECT_EQ(dm_.macroArguments["@CM_PaperType_CanSelectWhen_Staple"], "PaperSize");
}

TEST_F(SPRules, EachRuleLooksAtItsOwnKindPrintingAndInserter) {
  dm_.macroResults["@CM_PaperSize_CanSelectWhen_SEF_PunchHole2"] = {"A3"};  // A4: long edge first only
  dm_.macroResults["@CM_PaperSize_CanSelectWhen_LEF_PunchHole2"] = {"A4"};
  // Plain is now outside the punch and Z-fold type lists, so entries on plain paper can break
  // those rules while their size is still judged by the lists above.
  dm_.macroResults["@CM_PaperType_CanSelectWhen_Punch"] = {"Thick"};
  dm_.macroResults["@CM_PaperType_CanSelectWhen_ZFoldHalfSheet"] = {"Thick"};
  struct Case {
    const char* name;
    std::unique_ptr<CSPElement> (*make)();
    std::vector<const char*> raised;
    std::vector<const char*> kept;
  };
  // In the first case A4 is in the long-edge list {A4} but not in the short-edge list {A3}, so the
  // two directions give different flags. B5 in the inserter case is in neither, nor in the coil
  // lists, which still hold A4 and Plain, and so SP_CNST_6651_COIL is expected too.
  const Case cases[] = {
      {"blank fed cover, A4 only long edge first",
       [] { return Cover(kSPFrontCover, "Blank"); },
       {"SP_CNST_6697_2HOLES", "SP_CNST_7109_2HOLES", "SP_CNST_6624"},
       {"SP_CNST_6626_2HOLES", "SP_CNST_7108_2HOLES", "SP_CNST_6700_2HOLES"}},
      {"printed cover: no punch size rule", [] { return Cover(kSPFrontCover, "Printed"); },
       {"SP_CNST_6624", "SP_CNST_6618_OPTION"}, {"SP_CNST_6697_2HOLES", "SP_CNST_6626_2HOLES"}},
      {"cover from the inserter", [] { return Cover(kSPFrontCover, "Blank", "A4", "Plain", "On"); },
       {"SP_CNST_6868", "SP_CNST_9040", "SP_CNST_7645"}, {"SP_CNST_6697_2HOLES", "SP_CNST_6624"}},
      {"insert from the inserter, its size in neither list", [] { return Insert("B5", "Plain", "On"); },
       {"SP_CNST_6651_2HOLES", "SP_CNST_6651_COIL", "SP_CNST_7645"},
       {"SP_CNST_6644", "SP_CNST_6646_2HOLES", "SP_CNST_6648_2HOLES", "SP_CNST_8905"}},
      {"back cover printed", [] { return Cover(kSPBackCover, "Printed"); }, {"SP_CNST_SC16251"}, {}},
      {"front cover printed on the back", [] { return Cover(kSPFrontCover, "Back"); }, {"SP_CNST_7915"},
       {"SP_CNST_SC16251"}},
      {"front cover printed on both sides", [] { return Cover(kSPFrontCover, "Both"); }, {},
       {"SP_CNST_7915", "SP_CNST_SC16251"}},
      {"exception outside the Z-fold half-sheet list", [] { return Exception(); },
       {"SP_CNST_7183_HCSTACK", "SP_CNST_7183_MAILBIN", "SP_CNST_7183_NONE", "SP_CNST_6681"},
       {"SP_CNST_7181_HCSTACK", "SP_CNST_7185_HCSTACK"}},
      {"two-sided exception on short edge", [] { return Exception("A4", "Plain", "DuplexShortEdge"); },
       {"SP_CNST_8980"}, {}},
      {"thin paper, exactly", [] { return Insert("A4", "Thin"); }, {"SP_CNST_6624_6644_6681_THIN_PAPER"}, {}},
      {"thin paper in another case", [] { return Insert("A4", "thin"); }, {}, {"SP_CNST_6624_6644_6681_THIN_PAPER"}},
  };
  for (const Case& c : cases) {
    list_->Reset();
    Add(c.make());
    const auto raised = Run();
    for (const char* flag : c.raised) EXPECT_TRUE(Has(raised, flag)) << c.name << ": " << flag;
    for (const char* flag : c.kept) EXPECT_FALSE(Has(raised, flag)) << c.name << ": " << flag;
  }
  list_->Reset();
  Add(Cover(kSPFrontCover, "Blank", "A4", "Plain", "On"));
  // The same cover raised SP_CNST_6868 in the table above. The level stays in dm_ for the rest of
  // the test, so this step has to follow the loop, where the inserter cases expect it to be
  // offered.
  dm_.levels["SPTray8Inserter"] = 10;
  const auto hidden = Run();
  EXPECT_FALSE(Has(hidden, "SP_CNST_6868")) << "the inserter is not offered";
  EXPECT_TRUE(Has(hidden, "SP_CNST_9040"));
}

TEST_F(SPRules, AFlagOnceRaisedInARunStaysAndTheNextRunStartsAfresh) {
  // A fixed size that cannot be inverted, then a custom size within the
  // limits of the custom macro: the violation stays.
  dm_.macroResults["@CM_PaperSize_Cannot_Invert"] = {"A3"};
  // The limits are on a larger scale than the entries' numbers: 2970 by 2100 is expected to pass a
  // minimum of 10000, so the rule has to convert before it compares.
  const std::map<std::string, std::string> limits = {
      {"@CM_PaperSize_Custom_CanInvert", "X^(10000,10000,300000,400000)^>=WIDTH(250000)^>=LENGTH(350000)-Y"},
      {"@CM_PaperSize_Custom_CanSelectWhen_Staple", "^(10000,10000,300000,400000)-"}};
  Add(Insert("A3"));
  // The offending A3 comes first and the acceptable custom size second, so a rule that wrote its
  // flag anew for each entry would end on the second result and lose the violation.
  Add(Insert("SpecifySize", "Plain", "Off", 2970, 2100));
  EXPECT_TRUE(Has(Run(limits), "SP_CNST_PaperSize_CannotInvert"));
  list_->Reset();
  Add(Insert("SpecifySize", "Plain", "Off", 2970, 2100));
  EXPECT_FALSE(Has(Run(limits), "SP_CNST_6627")) << "a custom size within the staple limits";
  // A custom size beyond the staple limits is told silently.
  list_->Reset();
  // Only the length differs from the entry that passed, 5000 in place of 2970, so it is the length
  // that breaks the limit.
  Add(Insert("SpecifySize", "Plain", "Off", 5000, 2100));
  // Earlier runs in this test may have written silently too; clearing the record leaves only the
  // writes of the next run for the search below.
  dm_.silentWrites.clear();
  EXPECT_TRUE(Has(Run(limits), "SP_CNST_6627"));
  EXPECT_NE(std::find(dm_.silentWrites.begin(), dm_.silentWrites.end(), "SP_CNST_6627"), dm_.silentWrites.end());
  // The list emptied: the next run clears what the last one raised.
  list_->Reset();
  EXPECT_EQ(Run(limits), std::vector<std::string>{});
}

TEST_F(SPRules, MacrosTheDescriptionLacksAdmitNothingAndListsAreExact) {
  dm_.macroResults.erase("@CM_PaperType_CanSelectWhen_Staple");
  dm_.macroResults["@CM_PaperType_Tab"] = {"Tab1"};
  Add(Insert("A4", "tab1"));
  const auto raised = Run();
  EXPECT_TRUE(Has(raised, "SP_CNST_6623")) << "a missing macro admits no paper type";
  EXPECT_FALSE(Has(raised, "SP_CNST_PaperType_Tab")) << "case-sensitive";
  TableEvaluator evaluator(&dm_, {});
  // This evaluator has not applied any rules, so the macro has no evaluated list. Both questions
  // then answer false, which means that one is not the negation of the other: an unknown list
  // neither admits a paper nor rejects it.
  EXPECT_FALSE(evaluator.IsOutsideMacroList("@CM_NotEvaluated", "A4"));
  EXPECT_FALSE(evaluator.IsInMacroList("@CM_NotEvaluated", "A4"));
}

TEST(SPSizeMacro, TextsGiveTheirLimitsAndComparisons) {
  struct Case {
    const char* text;
    // Later text wins: in the second row WIDTH(7) with > replaces WIDTH(5) with >=. In the third,
    // WIDTH LENGTH(8) counts as a width limit of 8 with <=. In the fourth, the overlong number
    // stops at 2147483647 and x reads as 0. The unclosed WIDTH(5 sets no limit, yet the four sizes
    // before it are kept.
    SizeMacroLimits expected;
  } cases[] = {
      {"A^(1,2,3,4)^>=WIDTH(5)^<LENGTH(6)-B", {1, 2, 3, 4, 5, 6, ">=", "<"}},
      {"^(1,2,3,4)^>=WIDTH(5)^>WIDTH(7)", {1, 2, 3, 4, 7, 0, ">", ""}},
      {"^(1,2,3,4)^=WIDTH(5)^<=WIDTH LENGTH(8)", {1, 2, 3, 4, 8, 0, "<=", ""}},
      {"^( 7, +8,99999999999999,x)-", {7, 8, 2147483647, 0, 0, 0, "", ""}},  // numbers saturate
      {"^(1,2,3,4)^>WIDTH(5", {1, 2, 3, 4, 0, 0, "", ""}},  // a condition without its ")" ends the parse
      {"", {}},
  };
  for (const Case& c : cases) {
    SizeMacroLimits l;
    ParseSizeMacroText(c.text, l);
    EXPECT_EQ(std::vector<int>({l.minimumWidth, l.minimumLength, l.maximumWidth, l.maximumLength, l.widthLimit,
                                l.lengthLimit}),
              std::vector<int>({c.expected.minimumWidth, c.expected.minimumLength, c.expected.maximumWidth,
                                c.expected.maximumLength, c.expected.widthLimit, c.expected.lengthLimit}))
        << c.text;
    EXPECT_EQ(l.widthOperator, c.expected.widthOperator) << c.text;
    EXPECT_EQ(l.lengthOperator, c.expected.lengthOperator) << c.text;
  }
  EXPECT_TRUE(CSPRuleEvaluator::CompareSizeLimit(">=", 5, 5));
  EXPECT_FALSE(CSPRuleEvaluator::CompareSizeLimit(">", 5, 5));
  EXPECT_FALSE(CSPRuleEvaluator::CompareSizeLimit("<", 5, 5));
  EXPECT_TRUE(CSPRuleEvaluator::CompareSizeLimit("<=", 5, 9));
  // An empty operator, as the parser leaves it when the text has no such condition, sets no limit
  // and so passes.
  EXPECT_TRUE(CSPRuleEvaluator::CompareSizeLimit("", 5, 9));
}

TEST(SPConstraints, ForbiddenOptionsBlockTheEntriesThatUseThemAndUndo) {
  sptest::FakeSPDataMgr dm;
  CSPConstraintMgr* manager = CSPConstraintMgr::GetInstance();
  CSP_InsertElement insert("After", "A4", "White", "Thick", "On", "Millimeter", 1, 2, 0, 0, 0);
  CSP_ExceptionElement exception("A4", "White", "Plain", "Millimeter", 0, 0, "DuplexLongEdge", 3, 4, 0);
  CSP_CoverElement cover("FrontOnly", "A4", "White", "Plain", "PrintFront", "Off", "Millimeter", 0, 0, kSPFrontCover, 0);
  manager->RefreshAllLists(nullptr);
  EXPECT_FALSE(manager->IsElementConstrained(&dm, &insert)) << "nothing refreshed yet";

  // Levels 9 and 10 count as forbidden and 8 does not, so Thick blocks the insert while Plain
  // leaves the cover free.
  dm.constrained["SPPaperType"] = {{"Thick", 9}, {"Plain", 8}};
  dm.constrained["ExceptionDuplex"] = {{"DuplexLongEdge", 10}};
  dm.constrained["SPTray8Inserter"] = {{"On", 10}};  // no list of its own
  dm.values["IsOpenAddInsertsDialog"] = "True";
  dm.values["IsOpenAddCoversDialog"] = "False";
  manager->RefreshAllLists(&dm);
  // The second refresh checks that lists are replaced and not added to: Thick must appear once in
  // the list below. It also checks that the dialog flags set above survive repeated refreshes.
  manager->RefreshAllLists(&dm);
  EXPECT_EQ(manager->GetList(CSPConstraintMgr::kPaperTypes), std::list<std::string>{"Thick"}) << "level 8 left out";
  EXPECT_EQ(dm.values["IsOpenAddInsertsDialog"], "True");
  EXPECT_EQ(dm.values["IsOpenAddCoversDialog"], "False");
  EXPECT_EQ(dm.values["IsOpenAddExceptionsDialog"], "") << "read back as it was";
  EXPECT_TRUE(manager->IsElementConstrained(&dm, &insert));
  EXPECT_TRUE(manager->IsElementConstrained(&dm, &exception));
  EXPECT_FALSE(manager->IsElementConstrained(&dm, &cover)) << "a cover's duplex option is never tested";

  CSP_ListViewDisplayInfo list;
  dm.byteSizes["SpecialPagesSummary"] = kSPRecordSize;
  list.LoadFromSettings(&dm);
  list.MutableEntries().push_back(insert.Clone());
  list.SetLastOperation(kSPOpDelete);
  ASSERT_TRUE(list.DeleteAll(&dm));
  EXPECT_FALSE(list.CanUndo(&dm)) << "the deleted insert uses a forbidden paper type";
  dm.constrained.clear();
  // Clearing dm alone is not enough, since the manager answers from the lists filled at its last
  // refresh. After this one Thick is no longer forbidden and the same deletion can be undone.
  manager->RefreshAllLists(&dm);
  EXPECT_TRUE(list.CanUndo(&dm));
}

}  // namespace
