// The manager over the installed P7410 queue: the description model, the
// stand-in core driver of either kind and the public DEVMODE. What reaches
// the core driver for a keyword without a feature object, what a second
// Initialize keeps, and the answers of a real feature list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DeviceModelMgr.h"
#include "Feature.h"
#include "installed_p7410.h"
#include "qvcoredrv/CoreDriver.h"
#include "win/printcore.h"

namespace Kzpf {
namespace {

using qvcoredrv::CoreDriverInstance;

class ManagerInstalled : public kzfwtest::InstalledP7410 {};

TEST_F(ManagerInstalled, KeywordsWithoutFeatureObjectReachOnlyThePscriptCore) {
  // "%PSMemory" is a feature of the Pscript core that gets no object.
  kzfwtest::InstalledManager ps;
  ASSERT_NO_FATAL_FAILURE(ps.Start(printer(), description(), "P7410.ppd", u"P7410", 0));
  CDeviceModelMgr& mgr = *ps.manager;
  ASSERT_EQ(mgr.FindFeature("%PSMemory"), nullptr);

  std::string value;
  EXPECT_EQ(mgr.GetValue(std::string("%PSMemory"), value), S_OK);
  EXPECT_EQ(value, "4096");
  DWORD result = 0;
  EXPECT_EQ(mgr.SetValue("%PSMemory", "8192", &result), S_OK);
  EXPECT_EQ(mgr.GetValue(std::string("%PSMemory"), value), S_OK);
  EXPECT_EQ(value, "8192");
  EXPECT_EQ(GetCoreDriverKind(), kCoreKindPscript);

  kzfwtest::InstalledManager uni;
  ASSERT_NO_FATAL_FAILURE(uni.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  CDeviceModelMgr& gpd = *uni.manager;
  EXPECT_EQ(GetCoreDriverKind(), kCoreKindUnidrv);
  EXPECT_EQ(gpd.GetValue(std::string("%PSMemory"), value), E_FAIL);
  EXPECT_TRUE(value.empty());
  EXPECT_EQ(gpd.SetValue("%PSMemory", "8192", &result), E_FAIL);
}

TEST_F(ManagerInstalled, NothingReachesTheCoreBeforeASuccessfulInitialize) {
  CoreDriverInstance ps(kzfwtest::ShippedDataFile("P7410.ppd"), u"P7410");
  ASSERT_TRUE(ps.Ok()) << ps.Error();
  CDeviceModelMgr mgr;
  mgr.SetCoreHelperPS(ps.PS());
  // No description: the feature build fails, the core model stays.
  EXPECT_EQ(mgr.Initialize(0, 0, 0), E_FAIL);
  ASSERT_NE(mgr.GetModel(kModelKindCore), nullptr);
  const char* option = nullptr;
  EXPECT_EQ(mgr.GetValue("%PSMemory", &option), E_FAIL);
  DWORD result = 0;
  EXPECT_EQ(mgr.SetValue("%PSMemory", "8192", &result), E_FAIL);
}

TEST_F(ManagerInstalled, ASecondInitializeKeepsTheFeaturesAndTakesTheNewDevmode) {
  kzfwtest::InstalledManager uni;
  ASSERT_NO_FATAL_FAILURE(uni.Start(printer(), description(), "P7410.gpd", u"P7410", 1));
  CDeviceModelMgr& mgr = *uni.manager;
  CFeature* paper = mgr.FindFeature("PaperSize");
  ASSERT_NE(paper, nullptr);
  const char* const* list = nullptr;
  int count = 0;
  ASSERT_EQ(mgr.GetFeatureList(&list, &count), S_OK);

  CoreDriverInstance other(kzfwtest::ShippedDataFile("P7410.gpd"), u"P7410");
  ASSERT_TRUE(other.Ok()) << other.Error();
  mgr.SetPublicDevmode(other.Devmode());
  EXPECT_EQ(mgr.Initialize(2, 0, 0), S_OK);
  EXPECT_EQ(mgr.GetInitializeMode(), 2);
  EXPECT_EQ(mgr.FindFeature("PaperSize"), paper);
  const char* const* again = nullptr;
  int againCount = 0;
  ASSERT_EQ(mgr.GetFeatureList(&again, &againCount), S_OK);
  EXPECT_EQ(againCount, count);
  EXPECT_EQ(mgr.GetPublicDevmode(), other.Devmode());
  EXPECT_NE(mgr.GetTmbInfo(), nullptr);
}

TEST_F(ManagerInstalled, TheQueuesFeaturesAnswerThroughTheManager) {
  kzfwtest::InstalledManager uni;
  ASSERT_NO_FATAL_FAILURE(uni.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  CDeviceModelMgr& mgr = *uni.manager;

  std::vector<std::string> features;
  ASSERT_EQ(mgr.GetFeatureList(features), S_OK);
  ASSERT_FALSE(features.empty());
  EXPECT_LE(mgr.GetFirstCoreIndex(), features.size());

  std::vector<std::string> options;
  ASSERT_EQ(mgr.GetOptionList(std::string("PaperSize"), options, 0), S_OK);
  ASSERT_FALSE(options.empty());
  EXPECT_EQ(mgr.IsOptionAvailable("PaperSize", options.front().c_str()), 0);
  EXPECT_EQ(mgr.IsOptionAvailable("PaperSize", "NoSuchPaper"), static_cast<int>(options.size()));
  EXPECT_EQ(mgr.IsOptionAvailable("NoSuchFeature", options.front().c_str()), kOptionListUnavailable);

  std::u16string name;
  EXPECT_TRUE(mgr.GetFeatureDisplayName(std::string("PaperSize"), name));
  EXPECT_FALSE(name.empty());

  // A menu action brings its target along.
  std::vector<std::string> action;
  EXPECT_EQ(mgr.GetFeatureAttribute(std::string("JobTypeSetup"), std::string("*Action:"), action), S_OK);
  EXPECT_EQ(action, (std::vector<std::string>{"OpenDialog", "DLG_D002_SecurePrint"}));

  // A change reads back, and the settings set holds it.
  std::string target = options.back();
  EXPECT_EQ(mgr.SetValue(std::string("PaperSize"), target), S_OK);
  std::string value;
  EXPECT_EQ(mgr.GetValue(std::string("PaperSize"), value), S_OK);
  EXPECT_EQ(value, target);
  std::unique_ptr<SettingsMap> all = mgr.GetAllSettings();
  EXPECT_EQ((*all)["PaperSize"], target);

  // Storing and loading pass the kind on and record it.
  EXPECT_TRUE(mgr.SaveSettings(printer(), 0));
  mgr.LoadSettings(printer(), 3, true, false);
  EXPECT_EQ(mgr.GetLoadedStorageKind(), 3);
  EXPECT_TRUE(mgr.AreSettingsLoaded());
}

// A reset device context's manager takes the old one's constraint handler
// and the handler then reads this manager's settings: the old manager may
// go at once (the sanitizer build sees any read through it).
TEST_F(ManagerInstalled, TheConstraintHandlerMovesToTheNewManager) {
  kzfwtest::InstalledManager old, fresh;
  ASSERT_NO_FATAL_FAILURE(old.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  ASSERT_NO_FATAL_FAILURE(fresh.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  EXPECT_FALSE(fresh.manager->TakeOverConstraintHandler(*old.manager)) << "nothing to move yet";
  ASSERT_TRUE(old.manager->PrepareConstraintHandler());
  ICstHandler* handler = old.manager->GetOwnConstraintHandler();
  ASSERT_NE(handler, nullptr);
  EXPECT_FALSE(old.manager->TakeOverConstraintHandler(*old.manager));
  ASSERT_TRUE(fresh.manager->TakeOverConstraintHandler(*old.manager));
  EXPECT_EQ(fresh.manager->GetOwnConstraintHandler(), handler);
  EXPECT_EQ(old.manager->GetOwnConstraintHandler(), nullptr);
  old.Reset();
  EXPECT_TRUE(fresh.manager->PrepareConstraintHandler());
  EXPECT_EQ(fresh.manager->GetOwnConstraintHandler(), handler) << "kept, not made again";
  std::vector<std::string> keywords;
  ASSERT_EQ(fresh.manager->GetFeatureList(keywords), S_OK);
  for (const std::string& keyword : keywords) fresh.manager->IsFeatureShown(keyword);
}

}  // namespace
}  // namespace Kzpf
