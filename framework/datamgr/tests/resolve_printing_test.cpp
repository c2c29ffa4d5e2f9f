// The print-time preparation of a job's settings on the installed P7410
// queue: the load for printing, the output bin, the solutions of
// "Printing" = "START" applied, and what a job whose settings cannot be
// prepared answers. The constraint engine is the programmable fake handler,
// adopted as the manager's own, or the queue's own rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "CstHandler.h"
#include "DeviceModelMgr.h"
#include "FakeCstHandler.h"
#include "installed_p7410.h"
#include "qvcoredrv/CoreDriver.h"
#include "win/printcore.h"

namespace Kzpf {
namespace {

using cstfake::FakeCstHandler;

class PrintTime : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    if (HasFatalFailure()) return;
    // The stand-in Unidrv core over its own default DEVMODE.
    ASSERT_NO_FATAL_FAILURE(made_.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
    core_ = made_.core.get();
    mgr_ = made_.manager.get();
  }
  void TearDown() override {
    made_.Reset();
    kzfwtest::InstalledP7410::TearDown();
  }

  // A fake handler adopted as the manager's own (the manager owns it).
  FakeCstHandler* AdoptFake() {
    auto fake = std::make_unique<FakeCstHandler>();
    FakeCstHandler* raw = fake.get();
    mgr_->AdoptConstraintHandler(std::move(fake));
    return raw;
  }

  std::string Value(const char* feature) {
    std::string value;
    return SUCCEEDED(mgr_->GetValue(std::string(feature), value)) ? value : "<unreadable>";
  }

  kzfwtest::InstalledManager made_;
  qvcoredrv::CoreDriverInstance* core_ = nullptr;
  CDeviceModelMgr* mgr_ = nullptr;
};

TEST_F(PrintTime, AJobGetsTheSolutionsOfPrintingStart) {
  FakeCstHandler* cst = AdoptFake();
  // The rules of the queue's description: the printer's own bin name
  // follows the output tray when printing starts.
  cst->SetResolveResult("Printing", "START", true, {{"Printing", "START"}, {"PJLOutputBin", "SIDETRAY"}});
  ASSERT_EQ(mgr_->SetValue(std::string("OutputBin"), std::string("RearTray")), S_OK);
  ASSERT_EQ(Value("PJLOutputBin"), "MAINTRAY");

  EXPECT_TRUE(mgr_->ResolveForPrinting());

  EXPECT_EQ(Value("PJLOutputBin"), "SIDETRAY");
  // The queue has no finisher: the output-bin rules choose the centre tray,
  // which this printer does not have, so its own bin stays.
  EXPECT_EQ(Value("OutputBin"), "RearTray");
  // Loaded for printing, without marking the settings loaded.
  EXPECT_EQ(mgr_->GetLoadedStorageKind(), 4);
  EXPECT_FALSE(mgr_->AreSettingsLoaded());

  std::vector<std::string> resolved;
  for (const auto& call : cst->Calls()) {
    if (call.operation != "ResolveChange") continue;
    resolved.push_back(call.feature + "=" + call.option);
    EXPECT_EQ(call.devmode, nullptr);
  }
  EXPECT_EQ(resolved, std::vector<std::string>{"Printing=START"});
}

TEST_F(PrintTime, ReapplyingAfterAChangeKeepsItAndDerivesFromIt) {
  FakeCstHandler* cst = AdoptFake();
  cst->SetResolveResult("Printing", "START", true, {{"PJLOutputBin", "SIDETRAY"}});
  // The job's mailbox choice changed the output tray just before printing.
  ASSERT_EQ(mgr_->SetValue(std::string("OutputBin"), std::string("RearTray")), S_OK);
  const int loadedBefore = mgr_->GetLoadedStorageKind();
  EXPECT_TRUE(mgr_->ReapplySettings());
  EXPECT_EQ(Value("OutputBin"), "RearTray");
  EXPECT_EQ(Value("PJLOutputBin"), "SIDETRAY");
  // Nothing was loaded again.
  EXPECT_EQ(mgr_->GetLoadedStorageKind(), loadedBefore);
}

TEST_F(PrintTime, AJobWhoseRulesCannotBeResolvedIsReportedAndNotApplied) {
  FakeCstHandler* cst = AdoptFake();
  cst->SetResolveResult("Printing", "START", false, {{"PJLOutputBin", "SIDETRAY"}});
  EXPECT_FALSE(mgr_->ResolveForPrinting());
  EXPECT_EQ(Value("PJLOutputBin"), "MAINTRAY");
}

// Without a handler of its own the manager makes one over the queue's
// description, whose forced rules set the printer's bin name and take a job
// off Tray 3 when that tray is not installed.
TEST_F(PrintTime, TheQueuesOwnRulesPrepareTheJob) {
  ASSERT_EQ(mgr_->GetOwnConstraintHandler(), nullptr);
  ASSERT_EQ(mgr_->SetValue(std::string("OutputBin"), std::string("RearTray")), S_OK);
  ASSERT_EQ(mgr_->SetValue(std::string("InputBin"), std::string("Tray3")), S_OK);
  ASSERT_EQ(Value("TrayComposition"), "2Tray");
  EXPECT_TRUE(mgr_->ResolveForPrinting());
  EXPECT_NE(mgr_->GetOwnConstraintHandler(), nullptr);
  EXPECT_EQ(Value("OutputBin"), "RearTray");
  EXPECT_EQ(Value("PJLOutputBin"), "SIDETRAY");
  EXPECT_EQ(Value("InputBin"), "Auto");
  // Tray 3 is hidden as an option, not the whole feature.
  EXPECT_TRUE(mgr_->PrepareConstraintHandler());
  EXPECT_TRUE(mgr_->IsFeatureShown("InputBin"));
}

// A held job is listed at the printer under a name: a sample print's is the
// one typed in its dialog, a secure print's (whose dialog has no name box)
// the document's own, as long as the job header lets it be.
TEST_F(PrintTime, AHeldJobsNameFollowsItsJobType) {
  const struct {
    const char* jobType;
    const char* nameFrom;
  } cases[] = {{"SamplePrint", "Manual"}, {"SecurePrint", "DocName"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jobType);
    ASSERT_EQ(mgr_->SetValue(std::string("RetrieveDocType"), std::string(c.jobType) == "SamplePrint" ? "DocName"
                                                                                                     : "Manual"),
              S_OK);
    ASSERT_EQ(mgr_->SetValue(std::string("JobType"), std::string(c.jobType)), S_OK);
    EXPECT_TRUE(mgr_->ResolveForPrinting());
    EXPECT_EQ(Value("RetrieveDocType"), c.nameFrom);
  }
  std::vector<std::string> length;
  ASSERT_EQ(mgr_->GetOptionAttribute(std::string("PJLInfo"), std::string("JOBNAME"), std::string("*MaxLength:"),
                                     length),
            S_OK);
  EXPECT_EQ(length, std::vector<std::string>{"24"});
}

TEST_F(PrintTime, AManagerWithoutItsPrinterPreparesNothing) {
  AdoptFake();
  CDeviceModelMgr* mgr = mgr_;
  mgr->SetPrinterHandle(nullptr);  // the description cannot be found
  CFinalSolutionsInfo solutions;
  EXPECT_FALSE(mgr->CollectPrintTimeSolutions(solutions));
  EXPECT_TRUE(solutions.GetSolutions().empty());
}

TEST_F(PrintTime, ApplySolutionsSetsEveryPairInOrder) {
  CFinalSolutionsInfo solutions;
  solutions.SetSolution("Printing", "START");  // a pseudo feature: nothing to set
  solutions.SetSolution("OutputBin", "RearTray");
  solutions.SetSolution("PJLOutputBin", "SIDETRAY");
  EXPECT_TRUE(mgr_->ApplySolutions(solutions));
  EXPECT_EQ(Value("OutputBin"), "RearTray");
  EXPECT_EQ(Value("PJLOutputBin"), "SIDETRAY");
}

TEST_F(PrintTime, TheLevelsOfTheOwnHandlerDecideWhatIsShown) {
  FakeCstHandler* cst = AdoptFake();
  cst->SetConstraintLevel("InputBin", kCstDimout);
  cst->SetConstraintLevel("Duplex", kCstChecked);
  EXPECT_FALSE(mgr_->IsFeatureShown("InputBin"));
  EXPECT_TRUE(mgr_->IsFeatureShown("Duplex"));
  EXPECT_TRUE(mgr_->IsFeatureShown("PaperSize"));
}

TEST_F(PrintTime, ReinitializeHandsTheNewDevmodeOnAndKeepsTheFeatures) {
  CFeature* paper = mgr_->FindFeature("PaperSize");
  ASSERT_NE(paper, nullptr);
  qvcoredrv::CoreDriverInstance other(kzfwtest::ShippedDataFile("P7410.gpd"), u"P7410");
  ASSERT_TRUE(other.Ok()) << other.Error();
  mgr_->SetPublicDevmode(other.Devmode());
  EXPECT_EQ(mgr_->Reinitialize(5, 0, 0), S_OK);
  EXPECT_EQ(mgr_->GetInitializeMode(), 5);
  EXPECT_EQ(mgr_->GetPublicDevmode(), other.Devmode());
  EXPECT_EQ(mgr_->FindFeature("PaperSize"), paper);
  EXPECT_EQ(mgr_->GetCoreHelperUni(), core_->Uni());
  EXPECT_EQ(mgr_->GetCoreHelperPS(), nullptr);
  mgr_->SetPublicDevmode(core_->Devmode());
  EXPECT_EQ(mgr_->Reinitialize(0, 0, 0), S_OK);
}

}  // namespace
}  // namespace Kzpf
