// The resolution follow-up of a customised driver: locked features are not
// moved by a resolution, the flags say why a change was refused, and a
// refused paper size brings a replacement that the locks allow.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ConstraintAction.h"
#include "CstDMM.h"
#include "CstFollowUp.h"
#include "CstHandler.h"
#include "CstHandlerOverride.h"
#include "TableModelMgr.h"
#include "fresh_machine.h"
#include "cst_rule_text.h"

namespace Kzpf {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

using csttest::Array;

// Keeps the feature and option of each solution in the stored order and drops the rest, so that a
// result can be compared with a plain list. The expected lists below are in order of feature name.
Pairs PairsOf(const CFinalSolutionsInfo& solutions) {
  Pairs out;
  for (const CstFeatureOption& e : solutions.GetSolutions()) out.emplace_back(e.feature, e.option);
  return out;
}

// Changing to A5 or A6 ends two-sided printing; A6 may not be printed on
// two sides at all, and neither may Legal.
const std::string kPaperRules =
    Array("SmallEndsDuplex", {"LIST(Duplex.DuplexLongEdge,NORMAL,NONE)", "LIST(PaperSize.LIST(A5,A6),CHANGE,LIST(Duplex.None))"}) +
    Array("NoDuplexOnA6", {"LIST(Duplex.DuplexLongEdge,NORMAL,NONE)", "LIST(PaperSize.LIST(A6,Legal),NOTALLOW,NONE)"});

// This fixture works below the data manager: tests call the resolving functions directly and read
// the solutions and flags, so no messages are involved. Rules is not called in SetUp, and a test
// must call it before using handler_.
class FollowUpTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    settings_.Add("PaperSize", {"A4", "A5", "A6", "Legal", "Letter"});
    settings_.Add("Duplex", {"None", "DuplexLongEdge"});
    settings_.Add("Orientation", {"Portrait", "Landscape"});
    settings_.Add("MarginShiftPosition", {"None", "Top"});
    settings_.Add("MultipleUp", {"None", "2Up"});
    settings_.Add("ImageOrder", {"LeftToRight", "RightToLeft"});
    // The options of this entry are matched against feature names. One test below adds Duplex to
    // them to make a blocked change raise the second flag.
    settings_.Add("InstallableOptionList", {"Tray3"});
    settings_.Get("PaperSize").attributes["DefaultOption"] = {"A4"};
  }

  void Rules(const std::string& text) {
    description_ = cstfake::CompileDescriptionText(text);
    ASSERT_NE(description_, nullptr);
    handler_ = CCstHandler::Create(description_.get(), &settings_);
    ASSERT_NE(handler_, nullptr);
  }
  bool Resolve(const std::string& feature, const std::string& option, CFinalSolutionsInfo& solutions) {
    return ResolveChangeWithFollowUp(handler_.get(), nullptr, 0, feature, option, solutions);
  }

  // The handler was given the addresses of the settings and the description, so it is declared
  // last and destroyed first.
  cstfake::TableModelMgr settings_;
  std::unique_ptr<CDeviceDescription_PlugIn_bin> description_;
  std::unique_ptr<ICstHandler> handler_;
};

TEST_F(FollowUpTest, DriverThatIsNotCustomisedResolvesAsTheHandler) {
  ASSERT_NO_FATAL_FAILURE(Rules(kPaperRules));
  settings_.Set("Duplex", "DuplexLongEdge");
  CFinalSolutionsInfo followed;
  CFinalSolutionsInfo plain;
  EXPECT_TRUE(Resolve("PaperSize", "A5", followed));
  EXPECT_TRUE(handler_->ResolveChange(nullptr, 0, "PaperSize", "A5", plain));
  // The two results are compared with each other and then with a written list, so that both going
  // wrong in the same way would still be noticed.
  EXPECT_EQ(PairsOf(followed), PairsOf(plain));
  EXPECT_EQ(PairsOf(followed), (Pairs{{"Duplex", "None"}, {"PaperSize", "A5"}}));
  EXPECT_FALSE(followed.GetLockedFeatureFlag());
}

TEST_F(FollowUpTest, LockedFeatureRefusesAChangeThatWouldMoveIt) {
  ASSERT_NO_FATAL_FAILURE(Rules(kPaperRules));
  settings_.Set("Duplex", "DuplexLongEdge");
  settings_.Lock("Duplex", "DuplexLongEdge");
  CFinalSolutionsInfo solutions;
  // No rule is needed for this refusal: the request would itself take Duplex away from its locked
  // option.
  EXPECT_FALSE(Resolve("Duplex", "None", solutions)) << "the locked feature itself";
  EXPECT_TRUE(solutions.GetLockedFeatureFlag());
  EXPECT_FALSE(solutions.GetInstallableOptionFlag());
  // A replacement belongs to a refused paper size, and this request was for Duplex.
  EXPECT_EQ(solutions.alternativePaperSize, 0);

  // A solution that sets a locked feature to its locked option stays.
  CFinalSolutionsInfo kept;
  EXPECT_TRUE(Resolve("Duplex", "DuplexLongEdge", kept));
  EXPECT_EQ(PairsOf(kept), (Pairs{{"Duplex", "DuplexLongEdge"}}));
}

TEST_F(FollowUpTest, RefusedPaperSizeBringsAReplacement) {
  ASSERT_NO_FATAL_FAILURE(Rules(kPaperRules));
  settings_.Set("Duplex", "DuplexLongEdge");
  settings_.Lock("Duplex", "DuplexLongEdge");
  settings_.Get("PaperSize").attributes["DefaultOption"] = {"A4"};

  // The paper size in use can stay: no replacement.
  CFinalSolutionsInfo stays;
  // A5 would set Duplex to None, which the lock forbids. A4, the size in use, is not refused with
  // two-sided printing, so it remains and the flag is 0.
  EXPECT_FALSE(Resolve("PaperSize", "A5", stays));
  EXPECT_TRUE(stays.GetLockedFeatureFlag());
  EXPECT_EQ(stays.alternativePaperSize, 0);

  // The paper size in use cannot be kept with the locked duplex: the
  // default replaces it, or else the first usable paper size.
  settings_.Set("PaperSize", "A6");
  CFinalSolutionsInfo replaced;
  EXPECT_FALSE(Resolve("PaperSize", "A5", replaced));
  EXPECT_EQ(replaced.alternativePaperSize, 1);
  // The solutions now hold the replacement alone. Neither the refused A5 nor the Duplex change it
  // would have brought may remain, or a caller applying them would break the lock.
  EXPECT_EQ(PairsOf(replaced), (Pairs{{"PaperSize", "A4"}}));

  // Legal is refused with two-sided printing just as A6 is, so the default is passed over and the
  // options are tried in order. A4 comes first and fits, which gives the same size as before by
  // another route.
  settings_.Get("PaperSize").attributes["DefaultOption"] = {"Legal"};
  CFinalSolutionsInfo first;
  EXPECT_FALSE(Resolve("PaperSize", "A5", first));
  EXPECT_EQ(PairsOf(first), (Pairs{{"PaperSize", "A4"}}));
  EXPECT_EQ(first.alternativePaperSize, 1);

  // Any other feature: no replacement, the flag is cleared.
  settings_.Add("Collate", {"On", "Off"});
  ASSERT_NO_FATAL_FAILURE(Rules(kPaperRules + Array("CollateEndsDuplex", {"LIST(Collate.Off,CHANGE,LIST(Duplex.None))"})));
  CFinalSolutionsInfo other;
  // Starting from 1 proves that resolving resets the flag; from 0 the check would pass even if it
  // were left untouched.
  other.alternativePaperSize = 1;
  EXPECT_FALSE(Resolve("Collate", "Off", other));
  EXPECT_EQ(other.alternativePaperSize, 0);
}

TEST_F(FollowUpTest, BlockedInstallableOptionSetsItsFlag) {
  ASSERT_NO_FATAL_FAILURE(Rules(kPaperRules));
  settings_.Set("Duplex", "DuplexLongEdge");
  settings_.Lock("Duplex", "DuplexLongEdge");
  // Duplex is now both locked and listed as installable, so a single refusal has to raise both
  // flags.
  settings_.Get("InstallableOptionList").options.push_back("Duplex");
  CFinalSolutionsInfo solutions;
  EXPECT_FALSE(Resolve("PaperSize", "A5", solutions));
  EXPECT_TRUE(solutions.GetLockedFeatureFlag());
  EXPECT_TRUE(solutions.GetInstallableOptionFlag());
}

TEST_F(FollowUpTest, OrientationThatShiftsTheMarginIsAcceptedWithoutLookingAtLocks) {
  ASSERT_NO_FATAL_FAILURE(Rules(Array("Shift", {"LIST(Orientation.Landscape,CHANGE,LIST(MarginShiftPosition.Top,Duplex.None))"})));
  settings_.Set("Duplex", "DuplexLongEdge");
  settings_.Lock("Duplex", "DuplexLongEdge");
  CFinalSolutionsInfo solutions;
  EXPECT_TRUE(Resolve("Orientation", "Landscape", solutions));
  // The solution that contradicts the lock is still in the result: Duplex is locked to
  // DuplexLongEdge and yet None is kept. The MarginShiftPosition solution in the rule is what
  // leads to this early acceptance.
  EXPECT_TRUE(solutions.HasSolution("Duplex", "None"));
}

TEST_F(FollowUpTest, PagesPerSheetKeepsALockedImageOrderWhenTheRestFits) {
  ASSERT_NO_FATAL_FAILURE(Rules(Array("Order", {"LIST(MultipleUp.2Up,CHANGE,LIST(ImageOrder.RightToLeft,Duplex.DuplexLongEdge))"})));
  settings_.Lock("ImageOrder", "LeftToRight");
  CFinalSolutionsInfo solutions;
  EXPECT_TRUE(Resolve("MultipleUp", "2Up", solutions));
  // The rule asks for RightToLeft, but the order is locked to LeftToRight. That one solution is
  // dropped, the remaining ones are checked together with the locked order, and they fit, so the
  // change goes through without an ImageOrder entry.
  EXPECT_EQ(PairsOf(solutions), (Pairs{{"Duplex", "DuplexLongEdge"}, {"MultipleUp", "2Up"}}));
  EXPECT_FALSE(solutions.GetLockedFeatureFlag());
  // The check works with trial values in the data the handler reads. Any left behind would
  // influence what is resolved afterwards.
  EXPECT_TRUE(handler_->GetCstDMM()->GetTrialValues().empty());

  // When the locked order does not fit with the rest, the change is refused.
  ASSERT_NO_FATAL_FAILURE(
      Rules(Array("Order", {"LIST(MultipleUp.2Up,CHANGE,LIST(ImageOrder.RightToLeft,Duplex.DuplexLongEdge))"}) +
            Array("NoLeftToRightDuplex", {"LIST(Duplex.DuplexLongEdge,NORMAL,NONE)",
                                          "LIST(ImageOrder.LeftToRight,NOTALLOW,NONE)"})));
  CFinalSolutionsInfo refused;
  // The added rule forbids LeftToRight together with DuplexLongEdge, which the first rule brings,
  // so dropping the image order no longer helps.
  EXPECT_FALSE(Resolve("MultipleUp", "2Up", refused));
  EXPECT_TRUE(refused.GetLockedFeatureFlag());
}

// A wrapper that replaces nothing resolves as its handler, but always with
// the follow-up: the locked feature refuses the change it would bring.
TEST_F(FollowUpTest, WrapperResolvesWithTheFollowUp) {
  ASSERT_NO_FATAL_FAILURE(Rules(kPaperRules));
  settings_.Set("Duplex", "DuplexLongEdge");
  settings_.Lock("Duplex", "DuplexLongEdge");
  CCstHandler_Override wrapper(handler_.get());
  CFinalSolutionsInfo plain;
  // The handler alone accepts the change despite the lock. This is the contrast for the wrapper,
  // which refuses the same request.
  EXPECT_TRUE(handler_->ResolveChange(nullptr, 0, "PaperSize", "A5", plain));
  CFinalSolutionsInfo wrapped;
  EXPECT_FALSE(wrapper.ResolveChange(nullptr, 0, "PaperSize", "A5", wrapped));
  EXPECT_TRUE(wrapped.GetLockedFeatureFlag());
  CWhyCstInfo why;
  std::unique_ptr<CConstraintAction> action(wrapper.CreateAction("PaperSize", "A5", why));
  ASSERT_NE(action, nullptr);
  // The kind comes from the rule and is still CHANGE; the lock takes effect when the action
  // resolves through the wrapper it is given.
  EXPECT_EQ(action->GetKind(), kCstChange);
  EXPECT_FALSE(action->ExecuteSilently("PaperSize", "A5", &settings_, &wrapper));
  // A4 can stay with two-sided printing, so the refusal brings no replacement and nothing is
  // written.
  EXPECT_TRUE(settings_.writes.empty());
  EXPECT_EQ(wrapper.GetCstDMM(), handler_->GetCstDMM());
}

TEST_F(FollowUpTest, OptionsListedAtARefusingLevelAreNotSelectable) {
  ASSERT_NO_FATAL_FAILURE(Rules(kPaperRules));
  settings_.Set("Duplex", "DuplexLongEdge");
  // A6 stands in two rules, at CHANGE in one and at NOTALLOW in the other. The refusing level
  // decides.
  EXPECT_FALSE(IsOptionSelectable(handler_.get(), nullptr, 0, "PaperSize", "A6"));
  EXPECT_TRUE(IsOptionSelectable(handler_.get(), nullptr, 0, "PaperSize", "A5")) << "CHANGE is allowed";
  EXPECT_TRUE(IsOptionSelectable(handler_.get(), nullptr, 0, "PaperSize", "Letter")) << "not listed";
  settings_.Set("Duplex", "None");
  // With Duplex at None the NORMAL condition of both rules fails, so A6 becomes selectable again.
  EXPECT_TRUE(IsOptionSelectable(handler_.get(), nullptr, 0, "PaperSize", "A6"));
}

}  // namespace
}  // namespace Kzpf
