// What the feature model relies on of the handler interface today: the short
// check is the full check with its clearing flag set (through the virtual
// table, so a replacement of the full form takes part), the resolution that
// every caller uses reaches the handler, the base silent action applies what
// the resolution gives, and without a description there is no macro.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ConstraintAction.h"
#include "CstHandler.h"
#include "DeviceModelMgr.h"
#include "FakeCstHandler.h"

namespace Kzpf {
namespace {

using cstfake::FakeCstHandler;

TEST(CstHandler, ShortCheckIsTheFullCheckWithClearingSet) {
  FakeCstHandler handler;
  CWhyCstInfo programmed;
  programmed.SetKind(kCstChange);
  programmed.AddSolution("Collate", "Off", kCstChange);
  handler.SetCheckResult("Orientation", "Landscape", programmed);

  DEVMODEW devmode{};
  CWhyCstInfo why;
  ICstHandler& base = handler;
  EXPECT_TRUE(base.CheckChange(&devmode, sizeof devmode, "Orientation", "Landscape", why));

  ASSERT_EQ(handler.Calls().size(), 1u);
  const cstfake::FakeCstCall& call = handler.Calls().front();
  EXPECT_EQ(call.operation, "CheckChange");
  EXPECT_TRUE(call.clear);
  EXPECT_EQ(call.devmode, &devmode);
  EXPECT_EQ(call.devmodeSize, sizeof devmode);
  EXPECT_EQ(call.feature, "Orientation");
  EXPECT_EQ(call.option, "Landscape");
  EXPECT_EQ(why.GetKind(), kCstChange);
  ASSERT_EQ(why.GetSolutions().size(), 1u);
}

// A handler that replaces only the full check: the short form and the action
// it creates follow the replacement.
class RefusingHandler : public FakeCstHandler {
 public:
  using FakeCstHandler::CheckChange;
  bool CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature, const std::string& option,
                   CWhyCstInfo& why, bool clear) override {
    FakeCstHandler::CheckChange(devmode, devmodeSize, feature, option, why, clear);
    why.SetKind(kCstNotAllow);
    return true;
  }
};

TEST(CstHandler, ReplacingTheFullCheckChangesTheShortCheckAndTheAction) {
  RefusingHandler handler;
  CWhyCstInfo why;
  ICstHandler& base = handler;
  base.CheckChange(nullptr, 0, "Duplex", "None", why);
  EXPECT_EQ(why.GetKind(), kCstNotAllow);

  CWhyCstInfo actionWhy;
  std::unique_ptr<CConstraintAction> action = base.CreateAction("Duplex", "None", actionWhy);
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->GetKind(), kCstNotAllow);
}

TEST(CstHandler, FollowUpResolutionIsTheHandlersResolution) {
  FakeCstHandler handler;
  handler.SetResolveResult("PaperSize", "A5", false, {{"PaperSize", "A4", 0}, {"Duplex", "None", 0}});

  CFinalSolutionsInfo solutions;
  EXPECT_FALSE(ResolveChangeWithFollowUp(&handler, nullptr, 0, "PaperSize", "A5", solutions));
  ASSERT_EQ(handler.Calls().size(), 1u);
  EXPECT_EQ(handler.Calls().front().operation, "ResolveChange");
  EXPECT_EQ(solutions.GetSolutions().size(), 2u);
  EXPECT_TRUE(solutions.HasSolution("PaperSize", "A4"));

  CFinalSolutionsInfo unchanged;
  EXPECT_TRUE(ResolveChangeWithFollowUp(&handler, nullptr, 0, "Duplex", "DuplexLongEdge", unchanged));
  EXPECT_TRUE(unchanged.HasSolution("Duplex", "DuplexLongEdge"));

  CFinalSolutionsInfo none;
  EXPECT_FALSE(ResolveChangeWithFollowUp(nullptr, nullptr, 0, "Duplex", "None", none));
}

// A manager that only records the value writes.
class RecordingMgr : public CDeviceModelMgr {
 public:
  using CDeviceModelMgr::SetValue;
  HRESULT SetValue(const std::string& feature, const std::string& value) override {
    writes.emplace_back(feature, value);
    return S_OK;
  }
  std::vector<std::pair<std::string, std::string>> writes;
};

class PlainAction : public CConstraintAction {
 public:
  PlainAction() : CConstraintAction(kCstSilentChange) {}
  bool Execute(const std::string&, const std::string&, IDeviceModelMgr*, CWhyCstInfo&, ICstHandler*,
               CCstMessageCreator*) override {
    return false;
  }
};

TEST(CstHandler, SilentActionAppliesTheResolvedPairsOnlyWhenItMayChange) {
  using Writes = std::vector<std::pair<std::string, std::string>>;
  FakeCstHandler handler;
  handler.SetResolveResult("Orientation", "Landscape", true,
                           {{"Orientation", "Landscape", 0}, {"Collate", "Off", 0}});
  handler.SetResolveResult("Duplex", "None", false, {{"Staple", "None", 0}});
  handler.SetResolveResult("PaperSize", "A3", false, {{"PaperSize", "A4", 0}}, /*alternativePaperSize=*/true);
  PlainAction action;

  RecordingMgr accepted;
  EXPECT_TRUE(action.ExecuteSilently("Orientation", "Landscape", &accepted, &handler));
  EXPECT_EQ(accepted.writes, (Writes{{"Orientation", "Landscape"}, {"Collate", "Off"}}));

  RecordingMgr refused;
  EXPECT_FALSE(action.ExecuteSilently("Duplex", "None", &refused, &handler));
  EXPECT_TRUE(refused.writes.empty());

  // A refused change whose follow-up chose a replacement paper size still
  // applies that replacement.
  RecordingMgr replaced;
  EXPECT_FALSE(action.ExecuteSilently("PaperSize", "A3", &replaced, &handler));
  EXPECT_EQ(replaced.writes, (Writes{{"PaperSize", "A4"}}));
}

TEST(CstHandler, MacroEvaluationWithoutDescriptionAnswersNoMacro) {
  std::vector<std::string> options{"kept"};
  EXPECT_FALSE(EvaluateConstraintMacro(nullptr, nullptr, "@CM_PaperSize", "", options));
  EXPECT_EQ(options, std::vector<std::string>{"kept"});
  EXPECT_EQ(CCstHandler::Create(nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace Kzpf
