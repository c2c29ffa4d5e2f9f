// The constraint-handler wrappers: what a wrapper passes on to the handler it
// wraps, what its own check decides, and the output-bin handler's choice of
// the bin from the finishing and output settings.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CstHandlerOverride.h"
#include "DeviceModelMgr.h"
#include "FakeCstHandler.h"
#include "Feature.h"
#include "manager_fake_models.h"

namespace Kzpf {
namespace {

using cstfake::FakeCstHandler;
using managertest::FakeModel;
using managertest::TextBlock;

// Every bin the output-bin handler can choose.
const std::vector<std::string> kAllBins = {
    "CenterTray",   "CenterTrayALT", "CenterTrayUpper", "CenterTrayLower", "FinisherTray", "SideTray",
    "TopTray",      "HCSTray",       "HCSTopTray",      "PerfectBindingTray", "BookletTray", "FoldTray",
    "MainBin1",     "MainBin3",      "MainBin10"};

// A manager whose features answer from a public-kind model that the test
// fills with the settings of one case.
class OutputBinTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }

  // A new manager with no settings.
  void Fresh() {
    mgr_ = std::make_unique<CDeviceModelMgr>();
    keywords_.clear();
    model_ = new FakeModel;
    ASSERT_EQ(mgr_->GetContainer()->SetModel(kModelKindPublic, std::unique_ptr<CDeviceModel>(model_)), nullptr);
  }

  void Set(const std::string& feature, const std::string& value) {
    if (mgr_->FindFeature(feature.c_str()) == nullptr) {
      const char* keyword = keywords_.emplace_back(feature).c_str();
      mgr_->EnterFeature(keyword,
                         std::make_unique<CFeature>(mgr_.get(), mgr_->GetContainer(), keyword, kModelKindPublic, 0));
    }
    model_->values[feature] = value;
  }

  // The pairs the output-bin handler records for the current settings.
  CstFeatureOptionList Resolve() {
    CCstHandler_OutputBin handler(&wrapped_, mgr_.get());
    CFinalSolutionsInfo solutions;
    EXPECT_TRUE(handler.ResolveChange(nullptr, 0, "Ignored", "Ignored", solutions));
    return solutions.GetSolutions();
  }
  // The bin chosen for the settings ("" when nothing is recorded).
  std::string Chosen() {
    CstFeatureOptionList pairs = Resolve();
    if (pairs.empty()) return "";
    EXPECT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs.front().feature, "OutputBin");
    return pairs.front().option;
  }

  FakeCstHandler wrapped_;
  // The manager goes before the keywords its features borrow.
  std::list<std::string> keywords_;
  std::unique_ptr<CDeviceModelMgr> mgr_;
  FakeModel* model_ = nullptr;  // owned by the manager's container
};

TEST_F(OutputBinTest, TheBinFollowsTheFinishingAndOutputSettings) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    std::map<std::string, std::string> globals;
    const char* bin;
  };
  const std::vector<Case> cases = {
      {"mailbox job with the A finisher, whatever the output method",
       {{"JobType", "SaveToMailBox"}, {"Finisher", "AFinisher"}, {"OutputMethod", "FaceUp"}},
       {},
       "FinisherTray"},
      {"mailbox job with the B finisher", {{"JobType", "SaveToMailBox"}, {"Finisher", "BFinisher"}}, {},
       "CenterTrayALT"},
      {"mail bin 10", {{"Finisher", "None"}, {"OutputMethod", "MailBin10"}}, {}, "MainBin10"},
      {"mail bin 3", {{"Finisher", "DFinisher"}, {"OutputMethod", "MailBin3"}}, {}, "MainBin3"},
      {"face up", {{"Finisher", "DFinisher"}, {"OutputMethod", "FaceUp"}}, {}, "SideTray"},
      {"face down, no finisher, inner tray",
       {{"Finisher", "None"}, {"OutputMethod", "FaceDown"}, {"InnerOutputTray", "True"}},
       {},
       "CenterTrayUpper"},
      {"top without a finisher", {{"Finisher", "None"}, {"OutputMethod", "Top"}}, {}, "CenterTray"},
      {"no finisher, stacker, perfect binding",
       {{"Finisher", "None"}, {"Stacker", "True"}, {"EnablePerfectBinding", "True"}},
       {},
       "PerfectBindingTray"},
      {"no finisher, stacker", {{"Finisher", "None"}, {"Stacker", "True"}}, {}, "HCSTopTray"},
      {"no finisher, no stacker, inner tray",
       {{"Finisher", "None"}, {"Stacker", "False"}, {"InnerOutputTray", "True"}},
       {},
       "CenterTrayLower"},
      {"light finisher, offset stacking without catch tray",
       {{"Finisher", "Light"}, {"OffsetStacking", "On"}},
       {},
       "FinisherTray"},
      {"light finisher, no offset stacking", {{"Finisher", "Light"}, {"OffsetStacking", "None"}}, {}, "CenterTray"},
      {"C finisher, fold and staple",
       {{"Finisher", "CFinisher"}, {"OffsetStacking", "None"}, {"StapleInMenu", "Off"},
        {"FoldingType", "BiFoldAndStapleMultiple"}},
       {},
       "BookletTray"},
      {"C finisher, its default bin the centre tray",
       {{"Finisher", "CFinisher"}, {"OffsetStacking", "None"}},
       {{"*CapSupport_CFIN_DEFAULTOUTBIN_CENTER:", "True"}},
       "CenterTrayALT"},
      {"C finisher, plain", {{"Finisher", "CFinisher"}, {"OffsetStacking", "None"}}, {}, "TopTray"},
      {"C finisher, stapled",
       {{"Finisher", "CFinisher"}, {"EnableMixSizePrint", "False"}, {"StapleInMenu", "Staple1"}},
       {},
       "FinisherTray"},
      {"D finisher, C tri-fold",
       {{"Finisher", "DFinisher"}, {"OffsetStacking", "None"}, {"FoldingType", "CTriFoldSingleInside"}},
       {},
       "FoldTray"},
      {"D finisher with stacker, nothing else",
       {{"Finisher", "DFinisher"}, {"Stacker", "True"}, {"OffsetStacking", "None"}},
       {},
       "HCSTopTray"},
      {"D finisher with stacker and an interposer cover",
       {{"Finisher", "DFinisher"}, {"Stacker", "True"}, {"OffsetStacking", "None"}, {"AddFrontCover", "On"},
        {"FrontCoverTray", "Interposer"}},
       {},
       "TopTray"},
      {"SB finisher, offset stacking with catch tray",
       {{"Finisher", "SBFinisher"}, {"OffsetStacking", "On"}, {"OffsetCatchTray", "True"}},
       {},
       "CenterTrayALT"},
      {"SB finisher, offset stacking used for offset",
       {{"Finisher", "SBFinisher"}, {"OffsetStacking", "On"}, {"OffsetCatchTray", "True"}},
       {{"*SBFinisherType:", "USEFOROFFSET"}},
       "FinisherTray"},
      {"A finisher without its side tray", {{"Finisher", "AFinisher"}, {"SideOutputTray", "False"}}, {},
       "FinisherTray"},
      {"an unknown finisher", {{"Finisher", "ZFinisher"}}, {}, "CenterTray"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Set("OutputBin", "Unset");
    model_->options["OutputBin"] = kAllBins;
    for (const auto& [feature, value] : c.settings) Set(feature, value);
    for (const auto& [key, text] : c.globals) model_->globalAttributes[key] = TextBlock(text);
    EXPECT_EQ(Chosen(), c.bin);
  }
}

// The A finisher's side tray takes only the paper sizes the rules let out
// there; the macro is asked through the wrapper for the job's paper feature.
TEST_F(OutputBinTest, TheAFinisherSideTrayTakesOnlyThePaperTheRulesAllow) {
  Set("OutputBin", "CenterTray");
  model_->options["OutputBin"] = kAllBins;
  Set("Finisher", "AFinisher");
  Set("PDLKind", "PCL");
  Set("FitToNewPage", "Off");
  Set("PaperSize", "A3");
  const std::string macro = "@CM_PaperSize_All_CanOutput_OutputBin_AFinisher";

  EXPECT_EQ(Chosen(), "FinisherTray");  // the macro gives no result
  wrapped_.SetMacroResult(macro, "PaperSize", {"A4", "Letter"});
  EXPECT_EQ(Chosen(), "SideTray");
  Set("PaperSize", "Letter");
  EXPECT_EQ(Chosen(), "FinisherTray");

  // With fit-to-page the output size decides.
  Set("FitToNewPage", "On");
  Set("OutputPaperSize", "A3");
  wrapped_.SetMacroResult(macro, "OutputPaperSize", {"A4"});
  EXPECT_EQ(Chosen(), "SideTray");
  bool askedForOutputSize = false;
  for (const auto& call : wrapped_.Calls()) {
    if (call.operation == "EvaluateMacro" && call.feature == "OutputPaperSize" && call.option == macro) {
      askedForOutputSize = true;
    }
  }
  EXPECT_TRUE(askedForOutputSize);
}

TEST_F(OutputBinTest, NothingIsRecordedForTheCurrentBinOrABinThePrinterLacks) {
  Set("Finisher", "None");
  Set("Stacker", "True");
  Set("OutputBin", "HCSTopTray");
  model_->options["OutputBin"] = kAllBins;
  EXPECT_TRUE(Resolve().empty());  // already the chosen bin

  // A printer with only its own two bins keeps its setting instead of being
  // set to a bin it does not have.
  Set("OutputBin", "RearTray");
  model_->options["OutputBin"] = {"TopTray", "RearTray"};
  EXPECT_TRUE(Resolve().empty());
  Set("OutputMethod", "Top");
  Set("Finisher", "Light");
  EXPECT_EQ(Chosen(), "TopTray");
}

// A wrapper that replaces the full check: the wrapper's own short check and
// its CreateAction go through the replacement; the wrapped handler is not
// asked to check.
class RefusingWrapper : public CCstHandler_Override {
 public:
  using CCstHandler_Override::CCstHandler_Override;
  using CCstHandler_Override::CheckChange;
  bool CheckChange(const DEVMODEW*, DWORD, const std::string& feature, const std::string& option, CWhyCstInfo& why,
                   bool clear) override {
    checked.push_back(feature + "=" + option + (clear ? " clear" : ""));
    why.SetKind(kCstNotAllow);
    return true;
  }
  std::vector<std::string> checked;
};

TEST(CstHandlerWrapper, AReplacedCheckDecidesForTheWrapperOnly) {
  FakeCstHandler wrapped;
  RefusingWrapper wrapper(&wrapped);
  CWhyCstInfo why;
  std::unique_ptr<CConstraintAction> action(wrapper.CreateAction("Duplex", "DuplexLongEdge", why));
  ASSERT_NE(action, nullptr) << "the wrapper hands out the action of its own check's kind";
  EXPECT_EQ(action->GetKind(), kCstNotAllow);
  EXPECT_EQ(wrapper.checked, (std::vector<std::string>{"Duplex=DuplexLongEdge clear"}));
  EXPECT_EQ(why.GetKind(), kCstNotAllow);
  for (const auto& call : wrapped.Calls()) EXPECT_NE(call.operation, "CheckChange");

  // The wrapped handler's own CreateAction keeps its own check.
  CWhyCstInfo direct;
  std::unique_ptr<CConstraintAction> made = wrapped.CreateAction("Duplex", "DuplexLongEdge", direct);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetKind(), kCstNormal);
  EXPECT_EQ(wrapper.checked.size(), 1u);
}

TEST(CstHandlerWrapper, AWrapperPassesEveryQuestionOnAndLeavesTheHandlerUsable) {
  FakeCstHandler wrapped;
  wrapped.SetConstraintLevel("InputBin", kCstHide);
  wrapped.SetMacroResult("@CM_X", "PaperSize", {"A4"});
  wrapped.SetResolveResult("Duplex", "DuplexLongEdge", true, {{"Duplex", "DuplexLongEdge"}, {"PaperType", "Plain"}});
  {
    auto wrapper = std::make_unique<CCstHandler_Override>(&wrapped);
    EXPECT_EQ(wrapper->GetWrappedHandler(), &wrapped);
    EXPECT_TRUE(wrapper->UpdateConstraintLevels());
    EXPECT_EQ(wrapper->GetConstraintLevel("InputBin"), kCstHide);
    std::vector<std::string> options;
    EXPECT_TRUE(wrapper->EvaluateMacro("@CM_X", "PaperSize", options));
    EXPECT_EQ(options, std::vector<std::string>{"A4"});
    CFinalSolutionsInfo solutions;
    EXPECT_TRUE(wrapper->ResolveChange(nullptr, 0, "Duplex", "DuplexLongEdge", solutions));
    EXPECT_TRUE(solutions.HasSolution("PaperType", "Plain"));
    EXPECT_FALSE(wrapper->IsKindAllowed(kCstNotAllow));
    EXPECT_EQ(wrapper->GetCstDMM(), nullptr);
    CWhyCstInfo why;
    EXPECT_TRUE(wrapper->CheckChangeWithSwitches(nullptr, 0, "Duplex", "None", why));
  }
  // The wrapper is gone; the handler answers as before.
  EXPECT_EQ(wrapped.GetConstraintLevel("InputBin"), kCstHide);
  EXPECT_EQ(wrapped.Calls().back().operation, "GetConstraintLevel");
}

}  // namespace
}  // namespace Kzpf
