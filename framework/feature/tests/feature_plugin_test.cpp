// The description-data feature: its own options and attributes, and a
// feature mapped onto a feature of the core driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Feature.h"
#include "feature_doubles.h"

using namespace Kzpf;
using featuretest::FakeModel;

namespace {

// Runs each test for both core kinds: the parameter is true for Unidrv and false for Pscript.
class PlugInFeatureTest : public ::testing::TestWithParam<bool> {
 protected:
  // The core kind is set before any feature is made. Both models belong to container_; the members
  // below only borrow them.
  void SetUp() override {
    container_.unidrv = GetParam();
    description_ = container_.Put(kModelKindPlugIn);
    core_ = container_.Put(kModelKindCore);
  }
  // The attribute name that carries the mapping depends on the core kind. The same name serves the
  // feature (its core keyword) and each option (its core option).
  const char* MapKey() const { return GetParam() ? "*GPDKeywordMap:" : "*PPDKeywordMap:"; }

  // "Duplex" mapped onto the core's "CoreDuplex": None -> NONE, Long ->
  // VERTICAL, Short -> HORIZONTAL (the core lacks it).
  std::unique_ptr<CFeature_PlugIn> MakeDuplex() {
    // The feature has to exist before its option attributes can be set on it.
    DxdNodeKey node = description_->Add("Duplex", {"None", "Long", "Short"}, {{MapKey(), "CoreDuplex"}});
    description_->SetOptionAttribute("Duplex", "None", MapKey(), "NONE");
    description_->SetOptionAttribute("Duplex", "Long", MapKey(), "VERTICAL");
    description_->SetOptionAttribute("Duplex", "Short", MapKey(), "HORIZONTAL");
    core_->Add("CoreDuplex", {"NONE", "VERTICAL"}, {{"DisplayName", "Two-sided"}});
    // The core's current setting, which a read through the map has to return as "Long".
    core_->values["CoreDuplex"] = "VERTICAL";
    return std::make_unique<CFeature_PlugIn>(&manager_, &container_, "Duplex", node, 0);
  }

  // Copies the texts at once, so the result does not depend on the model's pointer arrays
  // afterwards.
  static std::vector<std::string> List(CFeature& feature) {
    const char* const* options = nullptr;
    DWORD count = 0;
    EXPECT_EQ(feature.GetOptionList(&options, &count), S_OK);
    return std::vector<std::string>(options, options + count);
  }

  featuretest::TestManager manager_;
  featuretest::TestContainer container_;
  FakeModel* description_ = nullptr;
  FakeModel* core_ = nullptr;
};

// Two steps show in each read: the value is fetched from "CoreDuplex", then VERTICAL is looked up
// among the option maps and comes back as "Long".
TEST_P(PlugInFeatureTest, MappedReadsTranslateTheCoreOption) {
  auto feature = MakeDuplex();
  EXPECT_EQ(feature->GetMappedKeyword(), "CoreDuplex");
  const char* option = nullptr;
  ASSERT_EQ(feature->GetValue(&option), S_OK);
  EXPECT_STREQ(option, "Long");
  // The devmode overload must translate in the same way as the plain read.
  ASSERT_EQ(feature->GetValue(nullptr, 0, &option), S_OK);
  EXPECT_STREQ(option, "Long");
  core_->values["CoreDuplex"] = "UNMAPPED";
  ASSERT_EQ(feature->GetValue(&option), S_OK);
  EXPECT_STREQ(option, "UNMAPPED") << "a core option the map does not name is returned as it is";
}

// The write runs the map the other way: the keyword becomes "CoreDuplex" and None becomes NONE
// before the core sees the pair.
TEST_P(PlugInFeatureTest, MappedWritesGoToTheCoreUnderItsNames) {
  auto feature = MakeDuplex();
  DWORD result = 5;
  EXPECT_EQ(feature->SetValue("None", &result), S_OK);
  EXPECT_EQ(core_->writes, std::vector<std::string>{"CoreDuplex=NONE"});
  PRINT_FEATURE_OPTION pairs[] = {{"Duplex", "Long"}, {"Other", "X"}};
  DWORD written = 0;
  EXPECT_EQ(feature->SetValue(nullptr, 0, FALSE, pairs, 2, &written, &result), S_OK);
  EXPECT_EQ(core_->writes.back(), "CoreDuplex=VERTICAL");
  EXPECT_EQ(core_->writes.size(), 2u) << "only the first pair, translated";
  // A successful core write ends the matter. The description gets no copy under its own names, and
  // the second pair "Other" does not reach it either.
  EXPECT_TRUE(description_->writes.empty());
}

// Under Unidrv a failed core write falls back to the writes across the
// models with the description's own names; under Pscript it fails.
TEST_P(PlugInFeatureTest, FailedCoreWrite) {
  auto feature = MakeDuplex();
  // Refuses only the mapped name, so a later write of "Duplex" can still succeed.
  core_->refuseWrites.insert("CoreDuplex");
  DWORD result = 0;
  PRINT_FEATURE_OPTION pair{"Duplex", "Long"};
  if (GetParam()) {
    EXPECT_EQ(feature->SetValue("None", &result), S_OK);
    // The null count pointer checks that the caller need not ask how many pairs were written.
    EXPECT_EQ(feature->SetValue(nullptr, 0, FALSE, &pair, 1, nullptr, &result), S_OK);
    // Both overloads fall back, and the pairs arrive untranslated: "Duplex=Long", not
    // "CoreDuplex=VERTICAL".
    EXPECT_EQ(description_->writes, (std::vector<std::string>{"Duplex=None", "Duplex=Long"}));
  } else {
    EXPECT_EQ(feature->SetValue("None", &result), E_FAIL);
    EXPECT_EQ(feature->SetValue(nullptr, 0, FALSE, &pair, 1, nullptr, &result), E_FAIL);
    EXPECT_TRUE(description_->writes.empty());
  }
}

// The list is the description's options in their order, less those whose core name is absent.
// Short maps to HORIZONTAL, the core lists only NONE and VERTICAL, so Short drops out.
TEST_P(PlugInFeatureTest, MappedOptionsAreThoseTheCoreHas) {
  auto feature = MakeDuplex();
  EXPECT_EQ(List(*feature), (std::vector<std::string>{"None", "Long"}));

  // With no options of its own the mapped feature has nothing to filter, and the core's names are
  // listed as they are.
  DxdNodeKey node = description_->Add("Tray", {}, {{MapKey(), "InputSlot"}});
  core_->Add("InputSlot", {"Auto", "Tray1"});
  CFeature_PlugIn tray(&manager_, &container_, "Tray", node, 0);
  EXPECT_EQ(List(tray), (std::vector<std::string>{"Auto", "Tray1"})) << "no description options: the core's";
}

TEST_P(PlugInFeatureTest, OptionMapsBothWays) {
  auto feature = MakeDuplex();
  std::string core;
  EXPECT_TRUE(feature->MapOptionToCore("Long", &core));
  EXPECT_EQ(core, "VERTICAL");
  // An option without a map entry returns false, yet the output is still filled with the input
  // text, so a caller can go on with the untranslated name.
  EXPECT_FALSE(feature->MapOptionToCore("Sideways", &core));
  EXPECT_EQ(core, "Sideways");
  const char* option = "HORIZONTAL";
  // HORIZONTAL translates to Short although the core does not list it: this lookup rests on the
  // description's map alone, not on the core's options.
  EXPECT_TRUE(feature->MapOptionFromCore(&option));
  EXPECT_STREQ(option, "Short");
  option = "DIAGONAL";
  // On failure the caller's pointer keeps its old text.
  EXPECT_FALSE(feature->MapOptionFromCore(&option));
  EXPECT_STREQ(option, "DIAGONAL");
}

TEST_P(PlugInFeatureTest, MappedFeatureWithoutDisplayNameShowsTheCoresName) {
  auto feature = MakeDuplex();
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  ASSERT_EQ(feature->GetAttribute("DisplayName", &type, &data, &size), S_OK);
  // The type tells the two sources apart: the description model would answer a wide "unknown",
  // while the core's "Two-sided" is narrow text.
  EXPECT_EQ(type, kAttrTypeString);
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "Two-sided");

  // Option attributes the description lacks come from the core option.
  core_->SetOptionAttribute("CoreDuplex", "VERTICAL", "*Icon:", "duplex.ico");
  // The description option "Long" has no icon, so the request has to be translated to VERTICAL on
  // "CoreDuplex" before it finds "duplex.ico".
  ASSERT_EQ(feature->GetOptionAttribute("Long", "*Icon:", &type, &data, &size), S_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "duplex.ico");
}

// Both models hold a "Toner" with different options and values. A shared keyword is no mapping:
// without the map attribute, options, value and display name come from the description.
TEST_P(PlugInFeatureTest, UnmappedFeatureKeepsToTheDescription) {
  DxdNodeKey node = description_->Add("Toner", {"Normal", "Save"});
  core_->Add("Toner", {"Other"});
  core_->values["Toner"] = "Other";
  description_->values["Toner"] = "Save";
  CFeature_PlugIn feature(&manager_, &container_, "Toner", node, 0);
  EXPECT_TRUE(feature.GetMappedKeyword().empty());
  EXPECT_EQ(List(feature), (std::vector<std::string>{"Normal", "Save"}));
  const char* option = nullptr;
  ASSERT_EQ(feature.GetValue(&option), S_OK);
  EXPECT_STREQ(option, "Save");
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  ASSERT_EQ(feature.GetAttribute("DisplayName", &type, &data, &size), S_OK);
  EXPECT_EQ(type, kAttrTypeWideString) << "the description's own \"unknown\"";

  // A binary value written through the feature must read back through it. The length passed in is
  // the room in the buffer, here 2 bytes.
  BYTE bytes[] = {0xAB, 0x01};
  EXPECT_EQ(feature.SetValue(bytes, 2), S_OK);
  BYTE back[2] = {};
  DWORD length = sizeof(back);
  EXPECT_EQ(feature.GetValue(back, &length), S_OK);
  EXPECT_EQ(back[0], 0xAB);
}

// "*InputType:" decides when present, and an unknown kind such as Slider falls back to the combo
// box. "*Action:" counts only without an input type, as the case with both entries shows.
TEST_P(PlugInFeatureTest, InputTypeAndPropertyKind) {
  const struct {
    std::map<std::string, std::string> entries;
    BYTE input;
  } cases[] = {
      {{{"*InputType:", "PickOne"}}, kInputTypeComboBox},
      {{{"*InputType:", "Integer"}}, kInputTypeUpDown},
      {{{"*InputType:", "Text"}}, kInputTypeEditBox},
      {{{"*InputType:", "Slider"}}, kInputTypeComboBox},
      {{{"*Action:", "OpenDialog"}}, kInputTypePushButton},
      {{{"*InputType:", "Text"}, {"*Action:", "OpenDialog"}}, kInputTypeEditBox},
      {{}, kInputTypeComboBox},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case needs its own keyword, F0, F1 and so on: a repeated one would return the node of
    // the first case and test its attributes again.
    std::string keyword = "F" + std::to_string(n++);
    CFeature_PlugIn feature(&manager_, &container_, keyword.c_str(), description_->Add(keyword, {}, c.entries), 0);
    EXPECT_EQ(feature.GetInputType(), c.input) << keyword;
    EXPECT_EQ(feature.IsPrinterProperty(), 1) << keyword;
  }
  // The "*Featuretype:" entry raises the kind from 1 to 2. The features above, which lack it, give
  // 1.
  CFeature_PlugIn installable(&manager_, &container_, "Opt",
                              description_->Add("Opt", {}, {{"*Featuretype:", "PRINTER_PROPERTY"}}), 0);
  EXPECT_EQ(installable.IsPrinterProperty(), 2);
  // The base class on a public devmode field answers 0 and no input control, so the values above
  // come from the derived class.
  CFeature plain(&manager_, &container_, "dmCopies", kModelKindPublic, 0);
  EXPECT_EQ(plain.IsPrinterProperty(), 0);
  EXPECT_EQ(plain.GetInputType(), kInputTypeNone);
}

// Bool() supplies false and true; the lambda turns them into readable suffixes, Pscript and
// Unidrv, for the test names.
INSTANTIATE_TEST_SUITE_P(Cores, PlugInFeatureTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Unidrv" : "Pscript"; });

}  // namespace
