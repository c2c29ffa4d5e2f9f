// The system pseudo-features and the core driver's features.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SystemFeatures.h"
#include "TableModelMgr.h"
#include "feature_doubles.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

using namespace Kzpf;

namespace {

// Fixture on a machine reset by its base. Only the description model is put in the container; a
// test that needs a core model adds it itself.
class SystemFeatureTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    // The base must set up first, before the fixture adds its own state.
    qvtest::FreshMachine::SetUp();
    container_.Put(kModelKindPlugIn);
  }

  static std::vector<std::string> List(CFeature& feature) {
    const char* const* options = nullptr;
    DWORD count = 0;
    EXPECT_EQ(feature.GetOptionList(&options, &count), S_OK);
    return std::vector<std::string>(options, options + count);
  }
  // Folds a failed read and a null option into the text "E_FAIL", so tables can state failures
  // next to real option names.
  static std::string Value(CFeature& feature) {
    const char* option = nullptr;
    HRESULT hr = feature.GetValue(&option);
    return hr == S_OK && option ? option : "E_FAIL";
  }

  featuretest::TestManager manager_;
  featuretest::TestContainer container_;
};

// Version 6.1 counts as WindowsVista, while 4.0 and 5.3 have no option and fail. For major version
// 5 the minor number decides: 0, 1 and 2 give three different names.
TEST_F(SystemFeatureTest, OSTypeNamesTheWindowsGeneration) {
  CFeature_OSType feature(&manager_, &container_, "OSType", kModelKindPlugIn, 0);
  const struct {
    const char* version;
    const char* option;
  } cases[] = {{"5.0.2195", "Windows2000"}, {"5.1.2600", "WindowsXP"}, {"5.2.3790", "Windows2003"},
               {"6.1.7601", "WindowsVista"}, {"4.0.1381", "E_FAIL"},   {"5.3.1", "E_FAIL"}};
  for (const auto& c : cases) {
    // The same feature object is asked after each change, so an answer remembered from the first
    // case would fail the second.
    qvplat::SetMachineSetting("winver", c.version);
    EXPECT_EQ(Value(feature), c.option) << c.version;
  }
  // The option list does not depend on the current version: it is complete although the last
  // setting, 5.3.1, has no value.
  EXPECT_EQ(List(feature),
            (std::vector<std::string>{"Windows2000", "WindowsXP", "Windows2003", "WindowsVista", "Windows10OrLater"}));
}

TEST_F(SystemFeatureTest, CPUTypeIsTheNativeArchitecture) {
  CFeature_CPUType feature(&manager_, &container_, "CPUType", kModelKindPlugIn, 0);
  EXPECT_EQ(Value(feature), "AMD64");
  const char* option = nullptr;
  DEVMODEW devmode{};
  // The devmode overload gives the machine's answer even for a zeroed structure.
  EXPECT_EQ(feature.GetValue(&devmode, sizeof(devmode), &option), S_OK);
  EXPECT_STREQ(option, "AMD64");
}

TEST_F(SystemFeatureTest, MacrosFilterOSTypeAndCPUTypeButNotPluginType) {
  // The compiled description carries one macro per feature, each naming a single option.
  auto description = cstfake::CompileDescriptionText(cstfake::MacroText(
      {{"CM_OSType", "WindowsVista"}, {"CM_CPUType", "Intelx86"}, {"CM_PluginType", "UniDrv"}}));
  ASSERT_NE(description, nullptr);
  // The manager receives a bare pointer, so the local description has to stay alive while the
  // features are read.
  manager_.SetDeviceDescription(description.get());
  CFeature_OSType os(&manager_, &container_, "OSType", kModelKindPlugIn, 0);
  CFeature_CPUType cpu(&manager_, &container_, "CPUType", kModelKindPlugIn, 0);
  CFeature_PluginType plugin(&manager_, &container_, "PluginType", kModelKindPlugIn, 0);
  EXPECT_EQ(List(os), std::vector<std::string>{"WindowsVista"});
  EXPECT_EQ(List(cpu), std::vector<std::string>{"Intelx86"});
  // CM_PluginType is set as well, yet both options remain.
  EXPECT_EQ(List(plugin), (std::vector<std::string>{"PScript", "UniDrv"}));
}

TEST_F(SystemFeatureTest, PluginTypeFollowsTheCoreKind) {
  CFeature_PluginType feature(&manager_, &container_, "PluginType", kModelKindPlugIn, 0);
  EXPECT_EQ(Value(feature), "PScript");
  // Changed under a living feature: the core kind has to be asked for on each read, not fixed at
  // construction.
  container_.unidrv = true;
  EXPECT_EQ(Value(feature), "UniDrv");
}

// All three write overloads fail, even for an option the feature offers. Of the attributes tried,
// only "*CustomizeFlag:" answers, with "None".
TEST_F(SystemFeatureTest, SystemFeaturesRefuseWritesAndHaveNoAttributes) {
  CFeature_PluginType feature(&manager_, &container_, "PluginType", kModelKindPlugIn, 0);
  DWORD result = 0, type = 0, size = 0;
  const BYTE* data = nullptr;
  EXPECT_EQ(feature.SetValue("UniDrv", &result), E_FAIL);
  PRINT_FEATURE_OPTION pair{"PluginType", "UniDrv"};
  EXPECT_EQ(feature.SetValue(nullptr, 0, FALSE, &pair, 1, nullptr, &result), E_FAIL);
  BYTE byte = 1;
  EXPECT_EQ(feature.SetValue(&byte, 1), E_FAIL);
  EXPECT_EQ(feature.GetAttribute("DisplayName", &type, &data, &size), E_FAIL);
  EXPECT_EQ(feature.GetOptionAttribute("UniDrv", "DisplayName", &type, &data, &size), E_FAIL);
  EXPECT_EQ(feature.GetAttribute("*CustomizeFlag:", &type, &data, &size), S_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "None");
  EXPECT_EQ(feature.GetInputType(), kInputTypeNone);
  EXPECT_EQ(feature.IsPrinterProperty(), 0);
}

// "OpenGroupType" decides: InstallableOptions gives 2, another group gives 1. A keyword the core
// lacks, whose attribute read fails, also gives 1 and not an error.
TEST_F(SystemFeatureTest, CoreFeaturePropertyKind) {
  featuretest::FakeModel* core = container_.Put(kModelKindCore);
  core->Add("Unit", {"Installed"}, {{"OpenGroupType", "InstallableOptions"}});
  core->Add("Resolution", {"600dpi"}, {{"OpenGroupType", "Quality"}});
  CFeature_GpdPpd unit(&manager_, &container_, "Unit", kModelKindCore, 0);
  CFeature_GpdPpd resolution(&manager_, &container_, "Resolution", kModelKindCore, 0);
  CFeature_GpdPpd missing(&manager_, &container_, "Missing", kModelKindCore, 0);
  EXPECT_EQ(unit.IsPrinterProperty(), 2);
  EXPECT_EQ(resolution.IsPrinterProperty(), 1);
  EXPECT_EQ(missing.IsPrinterProperty(), 1);
  EXPECT_EQ(unit.GetInputType(), kInputTypeComboBox);
  EXPECT_EQ(List(resolution), std::vector<std::string>{"600dpi"});
}

}  // namespace
