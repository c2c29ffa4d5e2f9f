// The resets that follow a load of settings, by storage kind: which features
// return to their defaults, what the stores' record states decide for kind
// 8, the customised defaults of a customised driver, and what a feature
// without a readable default keeps.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DeviceModelMgr.h"
#include "Feature.h"
#include "manager_fake_models.h"

namespace Kzpf {
namespace {

using managertest::FakeModel;
using managertest::TextBlock;

// The description model's part in the resets: the states of the settings
// store's records, and which (store index, feature) were asked.
class StateModel : public FakeModel {
 public:
  std::map<std::string, DWORD> states;  // feature -> state; unlisted: not kept
  std::vector<std::pair<DWORD, std::string>> asked;
  DWORD GetStorageState(DWORD index, const char* feature) override {
    asked.emplace_back(index, feature);
    auto it = states.find(feature);
    return it == states.end() ? kStorageStateNotKept : it->second;
  }
};

class CustomizedManager : public CDeviceModelMgr {
 public:
  bool customized = false;
  bool IsCustomizedDriver() override { return customized; }
};

const std::vector<std::string> kResetTable = {"AccountingSystem", "wmLogfont", "FormFolder", "RegionalPaperSetting",
                                              "SwitchPaperSize"};
const std::vector<std::string> kPaperList = {"SPPaperSize", "SPPaperSize2nd", "wmPreviewPaperSize", "Units"};

// A manager whose features answer from a public-kind model: every feature
// of the reset table and the paper list starts at "Changed" with the default
// "Default".
class Resets : public ::testing::Test {
 protected:
  void SetUp() override {
    public_ = new FakeModel;
    ASSERT_EQ(mgr_.GetContainer()->SetModel(kModelKindPublic, std::unique_ptr<CDeviceModel>(public_)), nullptr);
    states_ = new StateModel;
    ASSERT_EQ(mgr_.GetContainer()->SetModel(kModelKindPlugIn, std::unique_ptr<CDeviceModel>(states_)), nullptr);
    for (const auto* list : {&kResetTable, &kPaperList}) {
      for (const std::string& feature : *list) Add(feature, "Default");
    }
  }

  // A feature with a current value "Changed" and, unless empty, a default.
  void Add(const std::string& feature, const std::string& defaultOption,
           const std::map<std::string, std::string>& attributes = {}) {
    const char* keyword = keywords_.emplace_back(feature).c_str();
    public_->values[feature] = "Changed";
    if (!defaultOption.empty()) public_->featureAttributes[{feature, "DefaultOption"}] = TextBlock(defaultOption);
    for (const auto& [key, text] : attributes) public_->featureAttributes[{feature, key}] = TextBlock(text);
    ASSERT_TRUE(mgr_.EnterFeature(
        keyword, std::make_unique<CFeature>(&mgr_, mgr_.GetContainer(), keyword, kModelKindPublic, 0)));
  }

  // The features now at their defaults.
  std::set<std::string> ResetOnes() {
    std::set<std::string> reset;
    for (const auto& [feature, value] : public_->values) {
      if (value != "Changed") reset.insert(feature);
    }
    return reset;
  }

  static std::set<std::string> Of(std::initializer_list<const std::vector<std::string>*> lists) {
    std::set<std::string> all;
    for (const auto* list : lists) all.insert(list->begin(), list->end());
    return all;
  }

  std::list<std::string> keywords_;  // the features borrow their keywords
  CustomizedManager mgr_;
  FakeModel* public_ = nullptr;    // owned by the container
  StateModel* states_ = nullptr;   // owned by the container
};

TEST_F(Resets, ALoadResetsTheGroupOfItsStorageKind) {
  struct Case {
    DWORD kind;
    bool flag;
    std::set<std::string> reset;
  };
  const std::set<std::string> none;
  const std::vector<Case> cases = {
      {2, false, Of({&kPaperList})},  {1, false, Of({&kPaperList})}, {3, false, Of({&kPaperList})},
      {4, false, none},               {4, true, Of({&kPaperList})},  {0, false, none},
      {5, false, none},               {9, true, Of({&kPaperList})},  {7, false, Of({&kResetTable})},
      {7, true, Of({&kResetTable})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + (c.flag ? " with" : " without") + " the flag");
    for (auto& [feature, value] : public_->values) value = "Changed";
    mgr_.LoadSettings(nullptr, c.kind, false, c.flag);
    EXPECT_EQ(ResetOnes(), c.reset);
    for (const std::string& feature : c.reset) EXPECT_EQ(public_->values[feature], "Default");
    EXPECT_EQ(mgr_.GetLoadedStorageKind(), static_cast<int>(c.kind));
  }
}

TEST_F(Resets, KindEightResetsOnlyWhatItsStoreDoesNotKeep) {
  states_->states = {{"AccountingSystem", 1}, {"wmLogfont", 0}, {"FormFolder", 2}, {"RegionalPaperSetting", 3}};
  // "SwitchPaperSize" is not listed: the store does not keep it (3).
  mgr_.LoadSettings(nullptr, 8, false, true);
  EXPECT_EQ(ResetOnes(), (std::set<std::string>{"wmLogfont", "RegionalPaperSetting", "SwitchPaperSize"}));
  // Each row asks the store of its own index, in table order.
  EXPECT_EQ(states_->asked, (std::vector<std::pair<DWORD, std::string>>{{1, "AccountingSystem"},
                                                                         {5, "wmLogfont"},
                                                                         {5, "FormFolder"},
                                                                         {7, "RegionalPaperSetting"},
                                                                         {7, "SwitchPaperSize"}}));
}

TEST_F(Resets, AFeatureWithoutReadableDefaultKeepsItsValue) {
  Add("NoDefault", "");
  public_->featureAttributes.erase({"Units", "DefaultOption"});
  mgr_.ResetToDefault("NoDefault");
  mgr_.ResetToDefault("NotAFeature");
  mgr_.ResetToDefault(nullptr);
  mgr_.LoadSettings(nullptr, 2, false, false);
  EXPECT_EQ(public_->values["NoDefault"], "Changed");
  EXPECT_EQ(public_->values["Units"], "Changed");
  EXPECT_EQ(public_->values["SPPaperSize"], "Default");
}

// A customised driver also returns features with a customised default to
// it: every one after kinds 7 and 8, only the memory-only (TEMPORARY) ones
// after the other kinds; a driver that is not customised resets none.
TEST_F(Resets, ACustomisedDriverResetsItsCustomisedDefaults) {
  const std::map<std::string, std::string> customised = {{"*CustomizeFlag:", "DefaultOption"},
                                                         {"*CustomizedDefault:", "Custom"}};
  auto with = [&](const char* oemType) {
    std::map<std::string, std::string> attributes = customised;
    attributes["*OEMDataType:"] = oemType;
    return attributes;
  };
  // Features read their customisation when they are made, on a customised
  // driver.
  mgr_.customized = true;
  Add("TempCustom", "Factory", with("TEMPORARY"));
  Add("StoredCustom", "Factory", with("OEMDM"));
  Add("TempPlain", "Factory", {{"*OEMDataType:", "TEMPORARY"}});

  struct Case {
    bool customized;
    DWORD kind;
    std::map<std::string, std::string> expected;
  };
  const std::vector<Case> cases = {
      {false, 0, {{"TempCustom", "Changed"}, {"StoredCustom", "Changed"}, {"TempPlain", "Changed"}}},
      {false, 7, {{"TempCustom", "Changed"}, {"StoredCustom", "Changed"}, {"TempPlain", "Changed"}}},
      {true, 0, {{"TempCustom", "Custom"}, {"StoredCustom", "Changed"}, {"TempPlain", "Changed"}}},
      {true, 4, {{"TempCustom", "Custom"}, {"StoredCustom", "Changed"}, {"TempPlain", "Changed"}}},
      {true, 7, {{"TempCustom", "Custom"}, {"StoredCustom", "Custom"}, {"TempPlain", "Changed"}}},
      {true, 8, {{"TempCustom", "Custom"}, {"StoredCustom", "Custom"}, {"TempPlain", "Changed"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.customized ? "customised, kind " : "not customised, kind ") + std::to_string(c.kind));
    for (auto& [feature, value] : public_->values) value = "Changed";
    mgr_.customized = c.customized;
    mgr_.LoadSettings(nullptr, c.kind, false, false);
    for (const auto& [feature, value] : c.expected) EXPECT_EQ(public_->values[feature], value) << feature;
  }
  EXPECT_TRUE(mgr_.ResetIfCustomizedDefault("TempCustom"));
  EXPECT_FALSE(mgr_.ResetIfCustomizedDefault("TempPlain"));
  EXPECT_FALSE(mgr_.ResetIfCustomizedDefault(nullptr));
}

TEST(ResolveManager, ReinitializeBeforeAnyInitializeFails) {
  CDeviceModelMgr mgr;
  EXPECT_EQ(mgr.Reinitialize(3, 0, 0), E_FAIL);
  EXPECT_EQ(mgr.GetInitializeMode(), 3);
  // Not initialised: even a Pscript core would not be asked.
  const char* option = nullptr;
  EXPECT_EQ(mgr.GetValue("%PSMemory", &option), E_FAIL);
}

TEST(ResolveManager, AuxValuesAndStateKeepWhatWasStored) {
  CDeviceModelMgr mgr;
  WORD word = 1;
  DWORD dword = 1;
  mgr.GetAuxValues(&word, &dword);
  EXPECT_EQ(word, 0);
  EXPECT_EQ(dword, 0u);
  mgr.SetAuxValues(0xBEEF, 0xDEADBEEF);
  mgr.GetAuxValues(&word, &dword);
  EXPECT_EQ(word, 0xBEEF);
  EXPECT_EQ(dword, 0xDEADBEEFu);
  EXPECT_FALSE(mgr.SkipPrintTimeResolution());
  EXPECT_EQ(mgr.GetLoadedStorageKind(), kStorageKindNotLoaded);
  mgr.SetLoadedStorageKind(5);
  EXPECT_EQ(mgr.GetLoadedStorageKind(), 5);
}

}  // namespace
}  // namespace Kzpf
