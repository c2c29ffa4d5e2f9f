// The feature base: the customisation overlay, the reads and writes across
// the models, and the option list filtered by the feature's macro.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Feature.h"
#include "KzText.h"
#include "TableModelMgr.h"
#include "feature_doubles.h"
#include "qvplat/machine.h"

using namespace Kzpf;
using featuretest::FakeModel;

namespace {

std::string Text(DWORD type, const BYTE* data, DWORD size) {
  EXPECT_EQ(type, kAttrTypeString);
  EXPECT_NE(data, nullptr);
  if (!data || size == 0) return {};
  EXPECT_EQ(data[size - 1], 0) << "the size counts the terminator";
  return std::string(reinterpret_cast<const char*>(data), size - 1);
}

class FeatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    description_ = container_.Put(kModelKindPlugIn);
    core_ = container_.Put(kModelKindCore);
  }

  // A description feature "MediaType" with options and description entries.
  std::unique_ptr<CFeature_PlugIn> MakeMedia(std::map<std::string, std::string> entries) {
    entries.emplace("DefaultOption", "Plain");
    DxdNodeKey node = description_->Add("MediaType", {"Plain", "Thick", "Label"}, entries);
    description_->values["MediaType"] = "Plain";
    return std::make_unique<CFeature_PlugIn>(&manager_, &container_, "MediaType", node, 0);
  }

  std::string Attribute(CFeature& feature, const char* name) {
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    EXPECT_EQ(feature.GetAttribute(name, &type, &data, &size), S_OK) << name;
    return Text(type, data, size);
  }

  std::string Value(CFeature& feature) {
    const char* option = nullptr;
    EXPECT_EQ(feature.GetValue(&option), S_OK);
    return option ? option : "<null>";
  }

  featuretest::TestManager manager_;
  featuretest::TestContainer container_;
  FakeModel* description_ = nullptr;
  FakeModel* core_ = nullptr;
};

TEST_F(FeatureTest, DriverThatIsNotCustomised) {
  auto feature = MakeMedia({{"*CustomizeFlag:", "NotChange"}, {"*CustomizedDefault:", "Label"}});
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  ASSERT_EQ(feature->GetAttribute("*CustomizeFlag:", &type, &data, &size), S_OK);
  EXPECT_EQ(type, kAttrTypeString);
  EXPECT_EQ(size, 5u);
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "None");
  EXPECT_EQ(feature->CustomizeFlags(), kCustomizeNone);
  EXPECT_EQ(Attribute(*feature, "DefaultOption"), "Plain");
  DWORD result = 7;
  EXPECT_EQ(feature->SetValue("Thick", &result), S_OK);
  EXPECT_EQ(Value(*feature), "Thick");
}

TEST_F(FeatureTest, NotChangeFeatureIsLockedToItsCustomisedDefault) {
  manager_.customized = true;
  auto feature = MakeMedia({{"*CustomizeFlag:", "NotChange"}, {"*CustomizedDefault:", "Label"}});
  EXPECT_TRUE(feature->IsLocked());
  EXPECT_EQ(Attribute(*feature, "*CustomizeFlag:"), "NotChange");
  EXPECT_EQ(Attribute(*feature, "DefaultOption"), "Label");
  EXPECT_EQ(Attribute(*feature, "*FactoryDefault:"), "Plain");

  // The stored value differs: reads give the customised default.
  EXPECT_EQ(Value(*feature), "Label");
  const char* option = nullptr;
  EXPECT_EQ(feature->GetValue(nullptr, 0, &option), S_OK);
  EXPECT_STREQ(option, "Label");

  DWORD result = 0;
  EXPECT_EQ(feature->SetValue("Thick", &result), S_FALSE);
  PRINT_FEATURE_OPTION pair{"MediaType", "Thick"};
  EXPECT_EQ(feature->SetValue(nullptr, 0, FALSE, &pair, 1, nullptr, &result), S_FALSE);
  BYTE bytes[2] = {1, 2};
  EXPECT_EQ(feature->SetValue(bytes, 2), E_FAIL);
  EXPECT_EQ(description_->values["MediaType"], "Plain");
  EXPECT_TRUE(description_->binary.empty());

  EXPECT_EQ(feature->SetValue("Label", &result), S_OK);
  EXPECT_EQ(description_->values["MediaType"], "Label");
}

TEST_F(FeatureTest, CustomisedDefaultWithoutLock) {
  manager_.customized = true;
  auto feature = MakeMedia({{"*CustomizeFlag:", "DefaultOption"}, {"*CustomizedDefault:", "Thick"}});
  EXPECT_EQ(feature->CustomizeFlags(), kCustomizeDefault);
  EXPECT_EQ(Attribute(*feature, "DefaultOption"), "Thick");
  EXPECT_EQ(Value(*feature), "Plain");
  DWORD result = 0;
  EXPECT_EQ(feature->SetValue("Label", &result), S_OK);
  EXPECT_EQ(Value(*feature), "Label");
}

TEST_F(FeatureTest, CustomisedDefaultFallsBackToTheDescriptionDefault) {
  manager_.customized = true;
  auto feature = MakeMedia({{"*CustomizeFlag:", "NotChange"}});
  EXPECT_EQ(Attribute(*feature, "*CustomizedDefault:"), "Plain");
  EXPECT_EQ(Value(*feature), "Plain");
}

TEST_F(FeatureTest, CustomisedDriverFeatureWithoutFlagIsNotCustomised) {
  manager_.customized = true;
  auto feature = MakeMedia({});
  EXPECT_EQ(feature->CustomizeFlags(), kCustomizeNone);
  EXPECT_EQ(Attribute(*feature, "*CustomizeFlag:"), "None");
}

// A protected default is stored scrambled; the overlay answers it decoded,
// with the size of the decoded text.
TEST_F(FeatureTest, EncryptedCustomisedDefaultIsDecoded) {
  manager_.customized = true;
  std::string stored = EncodeScrambledText("12345678");
  ASSERT_FALSE(stored.empty());
  auto feature = MakeMedia({{"*CustomizeFlag:", "NotChange"},
                            {"*CustomizedDefault:", stored},
                            {"*Security:", "Encrypt"}});
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  ASSERT_EQ(feature->GetAttribute("DefaultOption", &type, &data, &size), S_OK);
  EXPECT_EQ(type, kAttrTypeString);
  EXPECT_EQ(size, 9u);
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "12345678");
  EXPECT_EQ(Value(*feature), "12345678");
}

TEST_F(FeatureTest, ReadsAndWritesGoToTheFirstModelThatAnswers) {
  auto* pub = container_.Put(kModelKindPublic);
  pub->values["Collate"] = "On";
  CFeature feature(&manager_, &container_, "Collate", kModelKindPublic, 0);
  EXPECT_EQ(Value(feature), "On");

  core_->values["Collate"] = "Off";
  EXPECT_EQ(Value(feature), "Off");

  core_->refuseWrites.insert("Collate");
  DWORD result = 9;
  EXPECT_EQ(feature.SetValue("Off", &result), S_OK);
  EXPECT_EQ(description_->writes, std::vector<std::string>{"Collate=Off"});
  EXPECT_TRUE(core_->writes.empty());

  const char* option = "stale";
  CFeature unknown(&manager_, &container_, "Nothing", kModelKindPublic, 0);
  EXPECT_EQ(unknown.GetValue(&option), E_FAIL);
  EXPECT_EQ(option, nullptr);
  BYTE buffer[4];
  DWORD size = sizeof(buffer);
  EXPECT_EQ(unknown.GetValue(buffer, &size), E_FAIL);

  featuretest::TestContainer empty;
  CFeature lonely(&manager_, &empty, "Collate", kModelKindPublic, 0);
  EXPECT_EQ(lonely.SetValue("On", &result), E_FAIL);
  EXPECT_EQ(lonely.GetValue(&option), E_FAIL);
}

// A model that answers S_OK without giving a text (as the base model does)
// has not answered: the next model is asked, and without one the read fails
// rather than report success with no value.
TEST_F(FeatureTest, SuccessWithoutTextIsNoAnswer) {
  featuretest::TestContainer container;
  container.SetModel(kModelKindPlugIn, std::make_unique<CDeviceModel>());
  CFeature feature(&manager_, &container, "Collate", kModelKindPublic, 0);
  const char* option = "stale";
  EXPECT_EQ(feature.GetValue(&option), E_FAIL);
  EXPECT_EQ(option, nullptr);

  container.Put(kModelKindPublic)->values["Collate"] = "On";
  EXPECT_EQ(Value(feature), "On");
}

TEST_F(FeatureTest, BadArgumentsAreRefused) {
  auto feature = MakeMedia({});
  DWORD type = 0, size = 0, result = 0;
  const BYTE* data = nullptr;
  EXPECT_EQ(feature->GetAttribute(nullptr, &type, &data, &size), E_INVALIDARG);
  EXPECT_EQ(feature->GetAttribute("DefaultOption", &type, nullptr, &size), E_INVALIDARG);
  EXPECT_EQ(feature->GetValue(static_cast<const char**>(nullptr)), E_INVALIDARG);
  EXPECT_EQ(feature->SetValue(static_cast<const char*>(nullptr), &result), E_INVALIDARG);
  EXPECT_EQ(feature->SetValue(nullptr, 0, FALSE, nullptr, 0, nullptr, &result), E_INVALIDARG);
  const char* const* options = nullptr;
  EXPECT_EQ(feature->GetOptionList(&options, nullptr), E_INVALIDARG);
}

TEST_F(FeatureTest, NeedOptionUpdateAndTextAttributes) {
  DxdNodeKey node = description_->Add("PaperSize", {"A4"}, {{"*Featuretype:", "DOC_PROPERTY"}});
  CFeature_PlugIn feature(&manager_, &container_, "PaperSize", node, 1);
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  ASSERT_EQ(feature.GetAttribute("NeedOptionUpdate", &type, &data, &size), S_OK);
  EXPECT_EQ(type, kAttrTypeBoolean);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(*data, 1);

  const char* text = nullptr;
  EXPECT_EQ(feature.GetAttributeText("*Featuretype:", &text), S_OK);
  EXPECT_STREQ(text, "DOC_PROPERTY");
  // A boolean byte is no C-string.
  text = "stale";
  EXPECT_EQ(feature.GetAttributeText("NeedOptionUpdate", &text), E_FAIL);
  EXPECT_EQ(text, nullptr);
}

TEST_F(FeatureTest, TestDMFieldsReadsThePublicMask) {
  CFeature feature(&manager_, &container_, "Orientation", kModelKindPublic, 0);
  EXPECT_FALSE(feature.TestDMFields(nullptr, 0, DM_ORIENTATION));  // no public model
  FakeModel* pub = container_.Put(kModelKindPublic);
  EXPECT_FALSE(feature.TestDMFields(nullptr, 0, DM_ORIENTATION));  // no "DMFields"
  pub->values["DMFields"] = "3";
  EXPECT_TRUE(feature.TestDMFields(nullptr, 0, DM_PAPERSIZE));
  EXPECT_FALSE(feature.TestDMFields(nullptr, 0, DM_COPIES));
  pub->values["DMFields"] = "3x";
  EXPECT_FALSE(feature.TestDMFields(nullptr, 0, DM_PAPERSIZE));
}

// ---- The macro filter ---------------------------------------------------------

// The macros come from descriptions of the test's own, which it hands the
// manager in turn.
class FeatureMacroTest : public FeatureTest {
 protected:
  void SetUp() override {
    FeatureTest::SetUp();
    machine_ = qvplat::CreateFreshMachine("test");
    ASSERT_FALSE(machine_.empty());
  }
  void TearDown() override {
    manager_.SetDeviceDescription(nullptr);
    descriptions_.clear();
    std::error_code ec;
    std::filesystem::remove_all(machine_, ec);
  }
  // A description with these macros becomes the manager's.
  void Macros(const std::vector<std::pair<std::string, std::string>>& macros) {
    descriptions_.push_back(cstfake::CompileDescriptionText(cstfake::MacroText(macros)));
    ASSERT_NE(descriptions_.back(), nullptr);
    manager_.SetDeviceDescription(descriptions_.back().get());
  }
  std::vector<std::string> List(CFeature& feature) {
    const char* const* options = nullptr;
    DWORD count = 99;
    EXPECT_EQ(feature.GetOptionList(&options, &count), S_OK);
    return std::vector<std::string>(options, options + count);
  }

 private:
  std::filesystem::path machine_;
  std::vector<std::unique_ptr<CDeviceDescription_PlugIn_bin>> descriptions_;
};

TEST_F(FeatureMacroTest, OptionListKeepsWhatTheMacroAllowsInDescriptionOrder) {
  auto feature = MakeMedia({});
  EXPECT_EQ(List(*feature), (std::vector<std::string>{"Plain", "Thick", "Label"}));

  auto filtered = MakeMedia({});
  Macros({{"CM_MediaType", "LIST(Label,Plain,Other)"}});
  EXPECT_EQ(List(*filtered), (std::vector<std::string>{"Plain", "Label"}));
  Macros({{"CM_MediaType", "LIST(Thick)"}});
  EXPECT_EQ(List(*filtered), (std::vector<std::string>{"Plain", "Label"})) << "kept from the first call";
}

TEST_F(FeatureMacroTest, EmptyListIsComputedAgain) {
  Macros({{"CM_MediaType", "LIST()"}});
  auto feature = MakeMedia({});
  EXPECT_TRUE(List(*feature).empty());
  Macros({{"CM_MediaType", "LIST(Thick)"}});
  EXPECT_EQ(List(*feature), std::vector<std::string>{"Thick"});
}

TEST_F(FeatureMacroTest, IsOptionEnabledByMacroRemovesWhatTheMacroDoesNotName) {
  auto feature = MakeMedia({});
  std::vector<const char*> options{"A4", "Letter", "A5"};
  EXPECT_EQ(feature->IsOptionEnabledByMacro("PaperSize", &options), S_OK);
  EXPECT_EQ(options.size(), 3u) << "no macro: unchanged";
  Macros({{"CM_PaperSize", "LIST(A5,A4)"}});
  EXPECT_EQ(feature->IsOptionEnabledByMacro("PaperSize", &options), S_OK);
  ASSERT_EQ(options.size(), 2u);
  EXPECT_STREQ(options[0], "A4");
  EXPECT_STREQ(options[1], "A5");
}

}  // namespace
