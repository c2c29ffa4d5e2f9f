// The manager's dispatch of a feature keyword over feature objects of the
// public-devmode kind, on models whose answers the tests set: what a missing
// feature object answers, answers that callers can tell apart, texts that are
// never stale, the attribute forms and the settings sets.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "CstRecords.h"
#include "DeviceModelMgr.h"
#include "Feature.h"
#include "TableModelMgr.h"
#include "manager_fake_models.h"
#include "qvplat/machine.h"

namespace Kzpf {
namespace {

using managertest::FakeModel;
using managertest::IntsBlock;
using managertest::TextBlock;
using managertest::WideBlock;

// A manager with one model of the public-devmode kind and the feature
// objects a test enters over it.
class ManagerDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = new FakeModel;
    ASSERT_EQ(mgr_.GetContainer()->SetModel(kModelKindPublic, std::unique_ptr<CDeviceModel>(model_)), nullptr);
  }

  // `keyword` must be a literal: the object borrows it.
  CFeature* AddFeature(const char* keyword) {
    auto feature = std::make_unique<CFeature>(&mgr_, mgr_.GetContainer(), keyword, kModelKindPublic, 0);
    CFeature* entered = feature.get();
    EXPECT_TRUE(mgr_.EnterFeature(keyword, std::move(feature)));
    return entered;
  }

  CDeviceModelMgr mgr_;
  FakeModel* model_ = nullptr;  // owned by the manager's container
};

TEST_F(ManagerDispatch, KeywordWithoutFeatureObjectAnswersNothing) {
  const char* option = "stale";
  EXPECT_EQ(mgr_.GetValue("Unknown", &option), E_FAIL);
  EXPECT_EQ(option, nullptr);
  EXPECT_EQ(mgr_.SetValue("Unknown", "x", nullptr), E_FAIL);
  EXPECT_EQ(mgr_.GetInputType("Unknown"), 11);
  EXPECT_EQ(mgr_.IsPrinterProperty("Unknown"), 0);
  const char* const* options = nullptr;
  DWORD count = 0;
  EXPECT_EQ(mgr_.GetOptionList("Unknown", &options, &count, 0), E_FAIL);
  PRINT_FEATURE_OPTION pair{"Unknown", "x"};
  EXPECT_EQ(mgr_.SetValueEx(nullptr, 0, FALSE, &pair, 1, nullptr, nullptr), E_FAIL);
  // No core model: even raw attributes have nowhere to go.
  std::vector<std::string> values;
  EXPECT_EQ(mgr_.GetFeatureAttribute(std::string("Unknown"), std::string("*Name:"), values), E_FAIL);
  EXPECT_TRUE(values.empty());
}

TEST_F(ManagerDispatch, NullArgumentsAreRefused) {
  const char* const* list = nullptr;
  int count = 0;
  DWORD options = 0;
  const WCHAR* name = nullptr;
  EXPECT_EQ(mgr_.GetFeatureList(nullptr, &count), E_INVALIDARG);
  EXPECT_EQ(mgr_.GetFeatureList(&list, nullptr), E_INVALIDARG);
  EXPECT_EQ(mgr_.GetOptionList(nullptr, &list, &options, 0), E_INVALIDARG);
  EXPECT_EQ(mgr_.GetFeatureDisplayName(nullptr, &name), E_INVALIDARG);
  EXPECT_EQ(mgr_.GetOptionDisplayName("PaperSize", nullptr, &name), E_INVALIDARG);
  EXPECT_EQ(mgr_.GetValue(static_cast<const char*>(nullptr), nullptr), E_FAIL);
  EXPECT_EQ(mgr_.GetValue(nullptr, 0, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(mgr_.SetValueEx(nullptr, 0, FALSE, nullptr, 0, nullptr, nullptr), E_INVALIDARG);
}

// IsOptionAvailable: the position of the option, the list's length for an
// option not in it, and -1 (never a position) when there is nothing to look
// in, so that "first option" and "no feature" no longer share the answer 0.
struct AvailabilityCase {
  const char* feature;
  const char* option;
  int expected;
};

class ManagerAvailability : public ManagerDispatch, public ::testing::WithParamInterface<AvailabilityCase> {};

TEST_P(ManagerAvailability, AnswersCallersCanTellApart) {
  AddFeature("PaperSize");
  AddFeature("NoList");
  AddFeature("EmptyList");
  model_->options["PaperSize"] = {"A4", "A5", "B5", "A5"};
  model_->options["EmptyList"] = {};
  const AvailabilityCase& c = GetParam();
  EXPECT_EQ(mgr_.IsOptionAvailable(c.feature, c.option), c.expected);
  EXPECT_EQ(mgr_.IsOptionAvailable(std::string(c.feature), std::string(c.option)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManagerAvailability,
    ::testing::Values(AvailabilityCase{"PaperSize", "A4", 0}, AvailabilityCase{"PaperSize", "A5", 1},
                      AvailabilityCase{"PaperSize", "Letter", 4}, AvailabilityCase{"PaperSize", "a4", 4},
                      AvailabilityCase{"Unknown", "A4", kOptionListUnavailable},
                      AvailabilityCase{"NoList", "A4", kOptionListUnavailable},
                      AvailabilityCase{"EmptyList", "A4", kOptionListUnavailable}));

TEST_F(ManagerDispatch, FailedReadsNeverLeaveAStaleText) {
  AddFeature("Collate");  // the model holds no value for it

  const char* option = "stale";
  EXPECT_EQ(mgr_.GetValue("Collate", &option), E_FAIL);
  EXPECT_EQ(option, nullptr);
  option = "stale";
  EXPECT_EQ(mgr_.GetValue(nullptr, 0, "Collate", &option), E_FAIL);
  EXPECT_EQ(option, nullptr);
  std::string narrow = "stale";
  EXPECT_EQ(mgr_.GetValue(std::string("Collate"), narrow), E_FAIL);
  EXPECT_TRUE(narrow.empty());
  int number = 7;
  EXPECT_EQ(mgr_.GetValue(std::string("Collate"), number), E_FAIL);
  EXPECT_EQ(number, 0);
  std::u16string wide = u"kept";
  EXPECT_EQ(mgr_.GetValue(std::string("Collate"), wide), E_FAIL);
  EXPECT_EQ(wide, u"kept");
}

TEST_F(ManagerDispatch, AnswersWithoutDataAreNoAnswers) {
  // The model says S_OK but hands out nothing, as the base model does for
  // what it does not hold: that must not come back as success.
  AddFeature("Watermark");
  model_->silentAttributes = true;
  const WCHAR* name = u"stale";
  EXPECT_EQ(mgr_.GetFeatureDisplayName("Watermark", &name), E_FAIL);
  EXPECT_EQ(name, nullptr);
  std::u16string display = u"kept";
  EXPECT_FALSE(mgr_.GetFeatureDisplayName(std::string("Watermark"), display));
  EXPECT_EQ(display, u"kept");

  DWORD type = 99;
  const BYTE* data = reinterpret_cast<const BYTE*>("stale");
  DWORD size = 6;
  EXPECT_EQ(mgr_.GetFeatureAttribute("Watermark", "*Name:", &type, &data, &size), E_FAIL);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  std::string global = "stale";
  EXPECT_EQ(mgr_.GetGlobalAttribute(std::string("*ModelID:"), global), E_FAIL);
  EXPECT_TRUE(global.empty());
}

TEST_F(ManagerDispatch, GlobalAttributesSkipModelsThatDoNotHoldThem) {
  // Kind 0 answers S_OK without data; kind 2 holds the attribute.
  auto* silent = new FakeModel;
  silent->silentAttributes = true;
  ASSERT_EQ(mgr_.GetContainer()->SetModel(kModelKindPlugIn, std::unique_ptr<CDeviceModel>(silent)), nullptr);
  model_->globalAttributes["*ModelID:"] = TextBlock("0x7B4");
  model_->globalAttributes["*Resolution:"] = IntsBlock(kAttrTypeDword, {600});

  std::string text;
  EXPECT_EQ(mgr_.GetGlobalAttribute(std::string("*ModelID:"), text), S_OK);
  EXPECT_EQ(text, "0x7B4");
  // The text form refuses what is not text.
  EXPECT_EQ(mgr_.GetGlobalAttribute(std::string("*Resolution:"), text), E_INVALIDARG);
}

TEST_F(ManagerDispatch, DisplayNamesAreTheFeatureObjectsWideTexts) {
  AddFeature("Duplex");
  model_->featureAttributes[{"Duplex", "DisplayName"}] = WideBlock(u"2-sided");
  model_->optionAttributes[{"Duplex", "None", "DisplayName"}] = WideBlock(u"Off");
  model_->optionAttributes[{"Duplex", "Long", "DisplayName"}] = TextBlock("narrow");

  std::u16string name;
  EXPECT_TRUE(mgr_.GetFeatureDisplayName(std::string("Duplex"), name));
  EXPECT_EQ(name, u"2-sided");
  EXPECT_TRUE(mgr_.GetOptionDisplayName(std::string("Duplex"), std::string("None"), name));
  EXPECT_EQ(name, u"Off");
  // A narrow block is not a display name.
  const WCHAR* text = nullptr;
  EXPECT_EQ(mgr_.GetOptionDisplayName("Duplex", "Long", &text), E_FAIL);
  EXPECT_EQ(text, nullptr);
}

TEST_F(ManagerDispatch, NumbersReadAsTheLibraryDoesWithinTheIntRange) {
  AddFeature("Copies");
  struct {
    const char* text;
    int value;
  } cases[] = {{" -12abc", -12}, {"+7", 7}, {"abc", 0}, {"", 0}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}};
  for (const auto& c : cases) {
    model_->values["Copies"] = c.text;
    int value = 1;
    EXPECT_EQ(mgr_.GetValue(std::string("Copies"), value), S_OK) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  EXPECT_EQ(mgr_.SetValue(std::string("Copies"), -42), S_OK);
  EXPECT_EQ(model_->values["Copies"], "-42");
}

TEST_F(ManagerDispatch, WideValuesTravelAsUtf8) {
  AddFeature("JobName");
  model_->values["JobName"] = "";
  EXPECT_EQ(mgr_.SetValue(std::string("JobName"), std::u16string(u"R\u00e9sum\u00e9")), S_OK);
  EXPECT_EQ(model_->values["JobName"], "R\xc3\xa9sum\xc3\xa9");
  std::u16string back;
  EXPECT_EQ(mgr_.GetValue(std::string("JobName"), back), S_OK);
  EXPECT_EQ(back, u"R\u00e9sum\u00e9");
}

// A manager of a customised driver.
class CustomizedMgr : public CDeviceModelMgr {
 public:
  bool IsCustomizedDriver() override { return true; }
};

TEST(ManagerLocks, LockedRefusalIsNotReportedAsSuccess) {
  CustomizedMgr mgr;
  auto* model = new FakeModel;
  ASSERT_EQ(mgr.GetContainer()->SetModel(kModelKindPublic, std::unique_ptr<CDeviceModel>(model)), nullptr);
  // The customisation locks the feature to "A4".
  model->featureAttributes[{"PaperSize", "*CustomizeFlag:"}] = TextBlock("NotChange");
  model->featureAttributes[{"PaperSize", "*CustomizedDefault:"}] = TextBlock("A4");
  model->values["PaperSize"] = "A4";
  mgr.EnterFeature("PaperSize", std::make_unique<CFeature>(&mgr, mgr.GetContainer(), "PaperSize", kModelKindPublic, 0));

  EXPECT_EQ(mgr.SetValue(std::string("PaperSize"), std::string("A5")), S_FALSE);
  EXPECT_TRUE(model->writes.empty());
  EXPECT_EQ(mgr.SetValue(std::string("PaperSize"), std::string("A4")), S_OK);
  EXPECT_EQ(model->writes.size(), 1u);
}

TEST_F(ManagerDispatch, RectangleAndSizeAttributesReadAsNumbers) {
  AddFeature("PaperSize");
  model_->optionAttributes[{"PaperSize", "A4", "ImageableArea"}] = IntsBlock(kAttrTypeRect, {10, 20, 30, 40});
  model_->optionAttributes[{"PaperSize", "A4", "PaperDimension"}] = IntsBlock(kAttrTypeSize, {210000, 297000});
  // Blocks too short for what they claim to be are refused, not read past.
  model_->optionAttributes[{"PaperSize", "A5", "ImageableArea"}] = IntsBlock(kAttrTypeRect, {10, 20});
  model_->optionAttributes[{"PaperSize", "A5", "PaperDimension"}] = IntsBlock(kAttrTypeSize, {148000});

  std::vector<std::string> values;
  EXPECT_EQ(mgr_.GetOptionAttribute("PaperSize", "A4", "ImageableArea", values), S_OK);
  EXPECT_EQ(values, (std::vector<std::string>{"20", "40", "30", "10"}));
  values.clear();
  EXPECT_EQ(mgr_.GetOptionAttribute("PaperSize", "A4", "PaperDimension", values), S_OK);
  EXPECT_EQ(values, (std::vector<std::string>{"210000", "297000"}));
  values.clear();
  EXPECT_EQ(mgr_.GetOptionAttribute("PaperSize", "A5", "ImageableArea", values), E_FAIL);
  EXPECT_EQ(mgr_.GetOptionAttribute("PaperSize", "A5", "PaperDimension", values), E_FAIL);
  EXPECT_EQ(mgr_.GetOptionAttribute("PaperSize", "B5", "PaperDimension", values), E_FAIL);
  EXPECT_TRUE(values.empty());
}

TEST_F(ManagerDispatch, AttributeTextsAreSplitAndResolved) {
  AddFeature("Staple");
  model_->featureAttributes[{"Staple", "*Bitmap:"}] = TextBlock("staple.bmp=@CM_StapleIcon");
  model_->featureAttributes[{"Staple", "*Bitmap2:"}] = TextBlock("plain");
  model_->featureAttributes[{"Staple", "*Target:"}] = TextBlock("@CM_StapleTarget");
  model_->featureAttributes[{"Staple", "*Other:"}] = TextBlock("@CM_Unknown");
  model_->optionAttributes[{"Staple", "On", "*Weight:"}] = IntsBlock(kAttrTypeDword, {3});

  // The macros of a description of the test's own, written in a machine
  // of its own.
  const std::filesystem::path machine = qvplat::CreateFreshMachine("test");
  ASSERT_FALSE(machine.empty());
  auto macros = cstfake::CompileDescriptionText(cstfake::MacroText({{"CM_StapleTarget", "LIST(first,second)"}}));
  ASSERT_NE(macros, nullptr);
  mgr_.SetDeviceDescription(macros.get());

  std::vector<std::string> values;
  EXPECT_EQ(mgr_.GetFeatureAttribute(std::string("Staple"), std::string("*Bitmap:"), values), S_OK);
  EXPECT_EQ(values, (std::vector<std::string>{"staple.bmp", "@CM_StapleIcon"}));
  values.clear();
  EXPECT_EQ(mgr_.GetFeatureAttribute(std::string("Staple"), std::string("*Bitmap2:"), values), S_OK);
  EXPECT_EQ(values, (std::vector<std::string>{"plain", "plain"}));
  values.clear();
  // A macro text takes the macro's first result; one that is no macro stays.
  EXPECT_EQ(mgr_.GetFeatureAttribute(std::string("Staple"), std::string("*Target:"), values), S_OK);
  EXPECT_EQ(mgr_.GetFeatureAttribute(std::string("Staple"), std::string("*Other:"), values), S_OK);
  EXPECT_EQ(values, (std::vector<std::string>{"first", "@CM_Unknown"}));
  values.clear();
  EXPECT_EQ(mgr_.GetOptionAttribute("Staple", "On", "*Weight:", values), S_OK);
  EXPECT_EQ(values, std::vector<std::string>{"3"});
  mgr_.SetDeviceDescription(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(machine, ec);
}

TEST_F(ManagerDispatch, SettingsSetsReadWhatReadsAndWriteWhatDiffers) {
  AddFeature("PaperSize");
  AddFeature("Duplex");
  AddFeature("Collate");  // no value: left out of the set
  model_->values = {{"PaperSize", "A4"}, {"Duplex", "None"}};
  mgr_.FeatureKeywords() = {"PaperSize", "Duplex", "Collate"};

  std::unique_ptr<SettingsMap> all = mgr_.GetAllSettings();
  EXPECT_EQ(*all, (SettingsMap{{"Duplex", "None"}, {"PaperSize", "A4"}}));

  mgr_.ApplySettings({{"Duplex", "DuplexLongEdge"}, {"PaperSize", "A4"}, {"Unknown", "x"}});
  EXPECT_EQ(model_->writes, (std::vector<std::pair<std::string, std::string>>{{"Duplex", "DuplexLongEdge"}}));
}

TEST_F(ManagerDispatch, PublicDevmodeFeaturesJoinTheMapButNotTheList) {
  CFeature* paper = AddFeature("PaperSize");
  model_->featureList = {"PaperSize", "dmCopies"};
  model_->values["dmCopies"] = "3";

  mgr_.AddPublicDevmodeFeatures();
  EXPECT_EQ(mgr_.FindFeature("PaperSize"), paper);
  ASSERT_NE(mgr_.FindFeature("dmCopies"), nullptr);
  EXPECT_TRUE(mgr_.FeatureKeywords().empty());
  std::string copies;
  EXPECT_EQ(mgr_.GetValue(std::string("dmCopies"), copies), S_OK);
  EXPECT_EQ(copies, "3");
}

TEST_F(ManagerDispatch, AKeywordKeepsItsFirstObject) {
  CFeature* first = AddFeature("PaperSize");
  EXPECT_FALSE(mgr_.EnterFeature(
      "PaperSize", std::make_unique<CFeature>(&mgr_, mgr_.GetContainer(), "PaperSize", kModelKindPublic, 0)));
  EXPECT_EQ(mgr_.FindFeature("PaperSize"), first);
}

TEST(Manager, FreshManagerState) {
  CDeviceModelMgr mgr;
  EXPECT_EQ(mgr.GetLoadedStorageKind(), kStorageKindNotLoaded);
  EXPECT_FALSE(mgr.AreSettingsLoaded());
  EXPECT_FALSE(mgr.IsCustomizedDriver());
  EXPECT_EQ(mgr.GetTmbInfo(), nullptr);
  EXPECT_FALSE(mgr.SaveSettings(nullptr, 0));
  // A load without models still records its kind and the loaded flag.
  mgr.LoadSettings(nullptr, 2, true, false);
  EXPECT_EQ(mgr.GetLoadedStorageKind(), 2);
  EXPECT_TRUE(mgr.AreSettingsLoaded());
  // Without a constraint handler every feature counts as shown.
  EXPECT_TRUE(mgr.IsFeatureShown("PaperSize"));
}

}  // namespace
}  // namespace Kzpf
