// The rules of a description and the handler over them: which change
// triggers a rule, what it reports, how a resolution follows solutions from
// rule to rule (and where it stops), what the forced rules add, and the
// levels the dialogs read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CstConstraint.h"
#include "CstDMM.h"
#include "CstHandler.h"
#include "TableModelMgr.h"
#include "fresh_machine.h"
#include "cst_rule_text.h"

namespace Kzpf {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

using csttest::Array;

// Turns the feature and option entries into plain pairs, so that a test compares a whole list with
// one ==. The order is kept, so an expected list must name its entries in the order the handler
// reports them.
Pairs PairsOf(const CstFeatureOptionList& list) {
  Pairs out;
  for (const CstFeatureOption& e : list) out.emplace_back(e.feature, e.option);
  return out;
}

// Builds a small device model and puts a real handler over a description written as text. A test
// calls Handler() first, since Check() and Resolve() use the handler it stores. Settings changed
// before Handler() are what the rules see at loading; settings changed after it are what a check
// sees.
class RulesTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    // Many tests set nothing and rely on the first option being the starting value: PaperSize A4,
    // Orientation Portrait, Duplex None, Collate On, X x0 and Y y0. Reordering a list here changes
    // which conditions hold.
    settings_.Add("PaperSize", {"A4", "A5", "A6", "Letter"});
    settings_.Add("Orientation", {"Portrait", "Landscape"});
    settings_.Add("Duplex", {"None", "DuplexLongEdge", "DuplexShortEdge"});
    settings_.Add("Collate", {"On", "Off"});
    settings_.Add("X", {"x0", "x1", "x2"});
    settings_.Add("Y", {"y0", "y1", "y2"});
  }

  ICstHandler& Handler(const std::string& text) {
    description_ = cstfake::CompileDescriptionText(text);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that return
    // void.
    EXPECT_NE(description_, nullptr);
    handler_ = CCstHandler::Create(description_.get(), &settings_);
    EXPECT_NE(handler_, nullptr);
    return *handler_;
  }
  // Asks for the reasons of one change without a DEVMODE and leaves the last argument of
  // CheckChange at its default. Solutions in the answer stand in the order in which the rule lists
  // them.
  CWhyCstInfo Check(const std::string& feature, const std::string& option) {
    CWhyCstInfo why;
    handler_->CheckChange(nullptr, 0, feature, option, why);
    return why;
  }
  // Runs the whole cascade for one change. The pairs are filled whatever the result, because a
  // failed resolution can still report settings, and they come in the order of the feature names,
  // not in the order in which the cascade reached them.
  bool Resolve(const std::string& feature, const std::string& option, Pairs* pairs) {
    CFinalSolutionsInfo solutions;
    const bool result = handler_->ResolveChange(nullptr, 0, feature, option, solutions);
    *pairs = PairsOf(solutions.GetSolutions());
    return result;
  }

  // Members are destroyed in reverse order of declaration, so the handler goes before the
  // description and the settings it was given pointers to. Keep it last.
  cstfake::TableModelMgr settings_;
  std::unique_ptr<CDeviceDescription_PlugIn_bin> description_;
  std::unique_ptr<ICstHandler> handler_;
};

TEST_F(RulesTest, ConditionsOfAnArrayDecideWhetherARuleApplies) {
  // In array A the record on PaperSize is the condition for the record on Orientation, and the
  // other way round: a rule applies when the changed feature fits one record and the other records
  // of the array hold. The model has no Staple, which array B uses.
  Handler(Array("A", {"LIST(PaperSize.A5,NORMAL,NONE)", "LIST(Orientation.Landscape,SILENTCHANGE,LIST(Collate.Off))"}) +
          Array("B", {"LIST(Duplex.DuplexLongEdge,NOTALLOW,NONE)", "LIST(Staple.On,NORMAL,NONE)"}));
  EXPECT_EQ(Check("Orientation", "Landscape").GetKind(), kCstNormal) << "PaperSize is A4";

  // A trial value of the condition's feature counts.
  handler_->GetCstDMM()->SetTrialValue("PaperSize", "A5");
  CWhyCstInfo why;
  // Called directly because Check() has no way to pass the final false. The trial value A5 set
  // above has to count here, although the committed PaperSize is still A4.
  handler_->CheckChange(nullptr, 0, "Orientation", "Landscape", why, false);
  EXPECT_EQ(why.GetKind(), kCstSilentChange);
  // The reason is the condition that held, not the change that was asked for.
  EXPECT_EQ(PairsOf(why.GetReasons()), (Pairs{{"PaperSize", "A5"}}));
  EXPECT_EQ(PairsOf(why.GetSolutions()), (Pairs{{"Collate", "Off"}}));
  handler_->GetCstDMM()->ClearTrialValues();

  // A condition on a feature the model does not have is no condition.
  why = Check("Duplex", "DuplexLongEdge");
  EXPECT_EQ(why.GetKind(), kCstNotAllow);
  EXPECT_TRUE(why.GetSolutions().empty());
  // Array B names DuplexLongEdge alone, so another option of the same feature passes.
  EXPECT_EQ(Check("Duplex", "DuplexShortEdge").GetKind(), kCstNormal);
}

TEST_F(RulesTest, SolutionsResolveAtLoadingOrWhenTheRuleApplies) {
  settings_.Get("Collate").attributes["*FactoryDefault:"] = {"On"};
  // Set before the description is loaded, so that Orientation.CURRENT is fixed as Landscape; the
  // switch to Portrait after loading must not show in the solution.
  settings_.Set("Orientation", "Landscape");
  Handler(Array("A", {"LIST(Duplex.DuplexLongEdge,CHANGE,"
                      "LIST(Orientation.CURRENT,Collate.DEFAULT,PaperSize.CURRENT_PAPERSIZE,X.NONESUCH,Y),WARN_7)"}));
  settings_.Set("Orientation", "Portrait");
  // Also changed after loading, but CURRENT_PAPERSIZE is read when the rule applies, so Letter is
  // expected and not the A4 of loading time. X.NONESUCH is passed on as written although X has no
  // such option.
  settings_.Set("PaperSize", "Letter");
  const CWhyCstInfo why = Check("Duplex", "DuplexLongEdge");
  EXPECT_EQ(why.GetKind(), kCstChange);
  EXPECT_EQ(why.GetMessageId(), "WARN_7");
  // CURRENT is the value at loading; an item without a value sets nothing.
  EXPECT_EQ(PairsOf(why.GetSolutions()),
            (Pairs{{"Orientation", "Landscape"}, {"Collate", "On"}, {"PaperSize", "Letter"}, {"X", "NONESUCH"}}));
}

TEST_F(RulesTest, MarkedAddsSolutionsButNotItsKind) {
  Handler(Array("A", {"LIST(Duplex.DuplexLongEdge,MARKED,LIST(Collate.Off),M)"}));
  const CWhyCstInfo why = Check("Duplex", "DuplexLongEdge");
  // MARKED has the number 5, above CHANGE with 2, yet the kind stays at 0. The message and the
  // solution are reported all the same, so a caller can't take kCstNormal to mean that there is
  // nothing to set.
  EXPECT_EQ(why.GetKind(), kCstNormal);
  EXPECT_EQ(why.GetMessageId(), "M");
  EXPECT_EQ(PairsOf(why.GetSolutions()), (Pairs{{"Collate", "Off"}}));
}

TEST_F(RulesTest, NotSameAsPaperSizeNeverMatchesNorListsSameAsPaperSize) {
  settings_.Add("OutputPaperSize", {"SameAsPaperSize", "A4", "A5"});
  // The suffix belongs to the rule's feature name and not to the setting: the rule still answers
  // for OutputPaperSize. Of the two options it lists, SameAsPaperSize is dropped, which leaves one
  // constrained option.
  Handler(Array("A", {"LIST(OutputPaperSize_NotSameAsPaperSize.LIST(A4,SameAsPaperSize),NOTALLOW,NONE)"}));
  EXPECT_EQ(Check("OutputPaperSize", "A4").GetKind(), kCstNotAllow);
  EXPECT_EQ(Check("OutputPaperSize", "SameAsPaperSize").GetKind(), kCstNormal);
  CCstOptionsInfo options;
  handler_->GetConstrainedOptions(nullptr, 0, "OutputPaperSize", options);
  // ASSERT, since front() on an empty list is undefined.
  ASSERT_EQ(options.GetList().size(), 1u);
  EXPECT_EQ(options.GetList().front().option, "A4");
}

// Records that cannot be read are skipped: they neither apply nor count as
// conditions of their array.
TEST_F(RulesTest, UnreadableRecordsAreSkipped) {
  // One fault per array: two fields where three are needed, an unknown keyword beside a good
  // record, a record without its LIST(...), and an unknown keyword beside a rule on a whole
  // feature.
  Handler(Array("TooFew", {"LIST(Duplex.DuplexLongEdge,NOTALLOW)"}) +
          Array("UnknownKeyword", {"LIST(PaperSize.A4,FORBID,NONE)", "LIST(Collate.Off,NOTALLOW,NONE)"}) +
          Array("NoParenthesis", {"Duplex.DuplexShortEdge,NOTALLOW,NONE"}) +
          Array("Whole", {"LIST(Orientation,HIDE,NONE,X)", "LIST(PaperSize.A4,BOGUS,NONE)"}));
  EXPECT_EQ(Check("Duplex", "DuplexLongEdge").GetKind(), kCstNormal);
  EXPECT_EQ(Check("Duplex", "DuplexShortEdge").GetKind(), kCstNormal);
  EXPECT_EQ(Check("PaperSize", "A4").GetKind(), kCstNormal);
  settings_.Set("PaperSize", "Letter");  // the skipped record is no condition
  // If the FORBID record counted as a condition, its A4 would fail against Letter and this check
  // would give kCstNormal.
  EXPECT_EQ(Check("Collate", "Off").GetKind(), kCstNotAllow);
  handler_->UpdateConstraintLevels();
  // Orientation is named without an option, so the rule gives the feature a level instead of
  // judging one value. The BOGUS record beside it asks for A4 while PaperSize is Letter, so HIDE
  // also shows that this record is no condition.
  EXPECT_EQ(handler_->GetConstraintLevel("Orientation"), kCstHide);
  EXPECT_EQ(handler_->GetConstraintLevel("PaperSize"), 0);

  // The outer LIST( ) is taken off and the rest is split at commas outside inner parentheses: the
  // comma in LIST(A6,A5) stays inside the first field, which gives three fields and not four.
  const std::vector<std::string> fields = SplitConstraintValue("LIST(PaperSize.LIST(A6,A5),CHANGE,LIST(Duplex.None))");
  EXPECT_EQ(fields, (std::vector<std::string>{"PaperSize.LIST(A6,A5)", "CHANGE", "LIST(Duplex.None)"}));
}

// Pins the numbers behind the keywords, since kinds are compared by strength elsewhere.
// DIMOUTNOTALLOW is the one keyword whose kind depends on the model: 9 without the policy, 6 with
// it.
TEST_F(RulesTest, ActionKeywordsReadAsTheirKinds) {
  const struct {
    const char* keyword;
    int32_t kind;
  } cases[] = {{"NORMAL", 0},  {"SILENTCHANGE", 1}, {"CHANGE", 2},   {"SELECTIONCHANGE", 3},
               {"SELECTION", 4}, {"MARKED", 5},      {"NOTALLOW", 6}, {"SHOW", 7},
               {"CHECKED", 8}, {"DIMOUT", 9},       {"HIDE", 10},    {"DIMOUTNOTALLOW", 9}};
  CCstDMM dmm(&settings_);
  for (const auto& c : cases) {
    // No row expects -1, so a parse that returns true without setting the kind is caught.
    int32_t kind = -1;
    EXPECT_TRUE(ParseConstraintAction(c.keyword, &dmm, kind)) << c.keyword;
    EXPECT_EQ(kind, c.kind) << c.keyword;
  }
  // Set after the loop on purpose, because the table expects DIMOUTNOTALLOW to read as 9.
  settings_.globals["*DimoutNotAllowPolicy:"] = "NOTALLOW";
  int32_t kind = -1;
  EXPECT_TRUE(ParseConstraintAction("DIMOUTNOTALLOW", &dmm, kind));
  EXPECT_EQ(kind, kCstNotAllow);
  // Keywords are case-sensitive.
  EXPECT_FALSE(ParseConstraintAction("normal", &dmm, kind));
}

TEST_F(RulesTest, ForcedRulesHideTheNormalOnesInTheShortCheckOnly) {
  // Both rules fit the same change. The short check reports the forced SILENTCHANGE (1) and leaves
  // out the NOTALLOW (6) of the normal rule; the check with switches looks at both and reports the
  // stronger.
  Handler(Array("Normal", {"LIST(Duplex.DuplexLongEdge,NOTALLOW,NONE)"}) +
          Array("Forced", {"LIST(Duplex.DuplexLongEdge,SILENTCHANGE,LIST(Collate.On))"}, true));
  const CWhyCstInfo shortCheck = Check("Duplex", "DuplexLongEdge");
  EXPECT_EQ(shortCheck.GetKind(), kCstSilentChange);
  CWhyCstInfo both;
  handler_->CheckChangeWithSwitches(nullptr, 0, "Duplex", "DuplexLongEdge", both);
  EXPECT_EQ(both.GetKind(), kCstNotAllow);
  EXPECT_TRUE(handler_->GetCstDMM()->GetTrialValues().empty());
}

TEST_F(RulesTest, ResolutionFollowsSolutionsFromRuleToRule) {
  // Expected path: PaperSize A6 sets Duplex None by A, and that sets Collate Off by B. C then
  // fits, as X is x0, but SHOW adds no X to the result.
  Handler(Array("A", {"LIST(PaperSize.A6,CHANGE,LIST(Duplex.None))"}) +
          Array("B", {"LIST(Duplex.None,SILENTCHANGE,LIST(Collate.Off,Orientation.Portrait))"}) +
          Array("C", {"LIST(Collate.Off,SHOW,LIST(X.x1))", "LIST(X.x0,NORMAL,NONE)"}));
  // Duplex starts as None. Without this line the solution of A would already hold, would not be
  // followed, and rule B would not be reached.
  settings_.Set("Duplex", "DuplexLongEdge");
  Pairs pairs;
  // Orientation is Portrait already: that solution is not followed (nor
  // listed); SHOW does not stop the cascade, and its solution is not
  // followed either.
  EXPECT_TRUE(Resolve("PaperSize", "A6", &pairs));
  EXPECT_EQ(pairs, (Pairs{{"Collate", "Off"}, {"Duplex", "None"}, {"PaperSize", "A6"}}));
  EXPECT_TRUE(handler_->GetCstDMM()->GetTrialValues().empty());
}

TEST_F(RulesTest, ARuleThatRefusesStopsTheCascade) {
  // B refuses Duplex None while Collate is On. The refusal comes in the second step and still
  // undoes the whole change, so not even PaperSize is reported. With Collate Off the condition
  // fails and the same change goes through.
  Handler(Array("A", {"LIST(PaperSize.A6,CHANGE,LIST(Duplex.None))"}) +
          Array("B", {"LIST(Duplex.None,NOTALLOW,NONE)", "LIST(Collate.On,NORMAL,NONE)"}));
  Pairs pairs;
  settings_.Set("Duplex", "DuplexLongEdge");
  EXPECT_FALSE(Resolve("PaperSize", "A6", &pairs));
  EXPECT_TRUE(pairs.empty());
  settings_.Set("Collate", "Off");
  EXPECT_TRUE(Resolve("PaperSize", "A6", &pairs));
}

// Four rules that keep changing X and Y to values they do not hold yet end
// at the depth limit; two that set a feature back to what the cascade gave
// it end at once.
TEST_F(RulesTest, CyclesEndAtTheDepthLimit) {
  // The path is x1, y1, x2, y2 and back to x1. Each step finds another value in its feature, so
  // nothing but the depth limit ends it.
  Handler(Array("X1", {"LIST(X.x1,CHANGE,LIST(Y.y1))"}) + Array("Y1", {"LIST(Y.y1,CHANGE,LIST(X.x2))"}) +
          Array("X2", {"LIST(X.x2,CHANGE,LIST(Y.y2))"}) + Array("Y2", {"LIST(Y.y2,CHANGE,LIST(X.x1))"}));
  Pairs pairs;
  EXPECT_FALSE(Resolve("X", "x1", &pairs));
  EXPECT_TRUE(pairs.empty());

  // Here Y.y1 asks for X.x1, which the cascade has just set. That solution already holds, so there
  // is no further step and the resolution succeeds.
  Handler(Array("X", {"LIST(X.x1,CHANGE,LIST(Y.y1))"}) + Array("Y", {"LIST(Y.y1,CHANGE,LIST(X.x1))"}));
  EXPECT_TRUE(Resolve("X", "x1", &pairs));
  EXPECT_EQ(pairs, (Pairs{{"X", "x1"}, {"Y", "y1"}}));
}

TEST_F(RulesTest, ForcedChangesInACycleEndToo) {
  // From x1 the rules give Y y1, then X x2 with Y y2, then X x1 again, and the first rule still
  // fits because X is not x0. No state satisfies all three, so the forced pass can't settle.
  Handler(Array("X", {"LIST(X.!x0,SILENTCHANGE,LIST(Y.y1))"}, true) +
          Array("Y", {"LIST(Y.!y0,SILENTCHANGE,LIST(X.x2,Y.y2))"}, true) +
          Array("Z", {"LIST(Y.y2,SILENTCHANGE,LIST(X.x1))"}, true));
  Pairs pairs;
  // The result is left unchecked: what counts is that the call comes back and leaves no trial
  // values behind.
  Resolve("X", "x1", &pairs);  // returns: the forced pass stops at the depth limit
  EXPECT_TRUE(handler_->GetCstDMM()->GetTrialValues().empty());
  EXPECT_EQ(Check("X", "x1").GetKind(), kCstSilentChange);
}

TEST_F(RulesTest, ACascadeThatMovesTheChangedFeatureFails) {
  // A6 sets Duplex None, and that sets PaperSize to A5, the very feature the user changed.
  Handler(Array("A", {"LIST(PaperSize.A6,CHANGE,LIST(Duplex.None))"}) +
          Array("B", {"LIST(Duplex.None,CHANGE,LIST(PaperSize.A5))"}));
  settings_.Set("Duplex", "DuplexLongEdge");
  Pairs pairs;
  EXPECT_FALSE(Resolve("PaperSize", "A6", &pairs));
  // Unlike a refusal, this failure keeps its pairs: they show where the cascade ended, with A5 in
  // place of the A6 asked for.
  EXPECT_EQ(pairs, (Pairs{{"Duplex", "None"}, {"PaperSize", "A5"}}));
}

// The form the customisation file's enforced settings take: any other
// option is set back.
TEST_F(RulesTest, EnforcedSettingIsSetBackByTheForcedPass) {
  // A single solution may stand without LIST( ). The '!' makes the rule fit all options of Duplex
  // but the enforced one.
  Handler(Array("PreConfig_1", {"LIST(Duplex.!DuplexLongEdge,SILENTCHANGE,Duplex.DuplexLongEdge)"}, true));
  settings_.Set("Duplex", "DuplexLongEdge");
  EXPECT_EQ(Check("Duplex", "None").GetKind(), kCstSilentChange);
  Pairs pairs;
  // False because the requested None did not survive the forced pass; the pair tells the caller
  // what the feature goes back to.
  EXPECT_FALSE(Resolve("Duplex", "None", &pairs));
  EXPECT_EQ(pairs, (Pairs{{"Duplex", "DuplexLongEdge"}}));
}

TEST_F(RulesTest, ForcedLevelsReplaceNormalOnesUnlessTheyWouldLowerAStrongLevel) {
  // The forced DIMOUT (9) replaces HIDE (10) although it is lower, but the forced SELECTIONCHANGE
  // (3) must not pull Collate down from DIMOUT (9).
  Handler(Array("N1", {"LIST(Duplex,HIDE,NONE)"}) + Array("F1", {"LIST(Duplex,DIMOUT,NONE)"}, true) +
          Array("N2", {"LIST(Collate,DIMOUT,NONE)"}) + Array("F2", {"LIST(Collate,SELECTIONCHANGE,NONE)"}, true) +
          Array("N3", {"LIST(Orientation,CHANGE,NONE)", "LIST(PaperSize.A5,NORMAL,NONE)"}));
  handler_->UpdateConstraintLevels();
  EXPECT_EQ(handler_->GetConstraintLevel("Duplex"), kCstDimout);
  EXPECT_EQ(handler_->GetConstraintLevel("Collate"), kCstDimout);
  EXPECT_EQ(handler_->GetConstraintLevel("Orientation"), 0) << "its condition does not hold";
  settings_.Set("PaperSize", "A5");
  EXPECT_EQ(handler_->GetConstraintLevel("Orientation"), 0) << "the cache keeps the last update";
  handler_->UpdateConstraintLevels();
  EXPECT_EQ(handler_->GetConstraintLevel("Orientation"), kCstChange);
  // Kinds can't be sorted into allowed and refused by a threshold: SHOW (7) is allowed although it
  // is above NOTALLOW (6).
  EXPECT_FALSE(handler_->IsKindAllowed(kCstNotAllow));
  EXPECT_TRUE(handler_->IsKindAllowed(kCstShow));
}

TEST_F(RulesTest, MacrosEvaluateThroughTheHandlerAndWithout) {
  const std::string macro =
      "*ConstraintMacro: CM_NoConstraintMessageFeatures\n{\n    *Return: LIST(Collate,X)\n}\n";
  // CM_Sizes is defined after the array that uses it, so the lookup may not depend on the order of
  // the description.
  Handler(macro + Array("A", {"LIST(Duplex.DuplexLongEdge,CHANGE,LIST(PaperSize.@CM_Sizes))"}) +
          "*ConstraintMacro: CM_Sizes\n{\n    *Return: LIST(Letter,A4)\n}\n");
  // The entry already in the list shows that results are appended and that a caller's list is not
  // cleared.
  std::vector<std::string> options{"kept"};
  EXPECT_TRUE(handler_->EvaluateMacro("@CM_NoConstraintMessageFeatures", "", options));
  EXPECT_EQ(options, (std::vector<std::string>{"kept", "Collate", "X"}));
  // A text without '@' is not a macro, and a missing macro is a failure too. Neither touches the
  // list, which the count of 3 below confirms.
  EXPECT_FALSE(handler_->EvaluateMacro("LIST(A4)", "", options));
  EXPECT_FALSE(handler_->EvaluateMacro("@CM_Missing", "", options));
  EXPECT_EQ(options.size(), 3u);

  std::vector<std::string> direct;
  // The same evaluation without a handler: the description and the settings are all it needs.
  EXPECT_TRUE(EvaluateConstraintMacro(description_.get(), &settings_, "@CM_Sizes", "PaperSize", direct));
  EXPECT_EQ(direct, (std::vector<std::string>{"Letter", "A4"}));
  // A macro solution is the first option of its result.
  EXPECT_EQ(PairsOf(Check("Duplex", "DuplexLongEdge").GetSolutions()), (Pairs{{"PaperSize", "Letter"}}));
}

}  // namespace
}  // namespace Kzpf
