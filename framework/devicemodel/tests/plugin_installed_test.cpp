// The description-data device model over the shipped P7410 description, as
// the installed queue loads it, with the shipped resource libraries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "DeviceModelPlugIn.h"
#include "installed_p7410.h"

using namespace Kzpf;

namespace {

// Checks the description-data model against real data, where the names and references have to
// resolve through the libraries that the queue installs. Each test builds its own model from the
// fixture's description() and printer(). One walks the feature nodes and their option lists and
// turns each display-name query into text through WideAnswer; the other reads a few known
// attributes directly from the blocks the model hands back.
class PlugInInstalledTest : public kzfwtest::InstalledP7410 {};

// The wide text that an attribute query answers.
template <typename Query>
std::u16string WideAnswer(Query query) {
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  // The size counts bytes and includes the terminator. Below 2 the length worked out on the return
  // line would wrap round; exactly 2 is an empty text.
  if (FAILED(query(&type, &data, &size)) || type != kAttrTypeWideString || data == nullptr || size < 2) {
    return u"<failed>";
  }
  return std::u16string(reinterpret_cast<const char16_t*>(data), size / 2 - 1);
}

}  // namespace

TEST_F(PlugInInstalledTest, EveryFeatureAndOptionHasADisplayNameFromTheStringLibrary) {
  CDeviceModel_PlugIn model(description(), nullptr, printer());
  std::vector<DxdNodeKey> features;
  ASSERT_EQ(model.EnumFeatureNodes(&features), S_OK);
  ASSERT_FALSE(features.empty());
  int named = 0;
  for (const DxdNodeKey& feature : features) {
    const std::string keyword = description()->GetText(&feature);
    DxdNodeKey nameId;
    // A feature that states no library name is skipped, so it neither fails the test nor counts in
    // `named`.
    if (FAILED(description()->FindChild(&feature, &nameId, "*rcNameID:", 0))) continue;
    const std::u16string name = WideAnswer([&](DWORD* type, const BYTE** data, DWORD* size) {
      return model.GetFeatureAttributeOfNode(&feature, "DisplayName", type, data, size);
    });
    // "unknown" arrives with S_OK, so only comparing the text catches a name that did not resolve.
    EXPECT_NE(name, u"unknown") << keyword;
    EXPECT_NE(name, u"<failed>") << keyword;
    ++named;
    const char* const* options = nullptr;
    DWORD count = 0;
    ASSERT_EQ(model.GetOptionListOfNode(&feature, &options, &count), S_OK) << keyword;
    for (DWORD i = 0; i < count; ++i) {
      const std::u16string option = WideAnswer([&](DWORD* type, const BYTE** data, DWORD* size) {
        return model.GetOptionAttributeOfNode(&feature, options[i], "DisplayName", type, data, size);
      });
      EXPECT_NE(option, u"<failed>") << keyword << "." << options[i];
    }
  }
  // Without this the test would pass if the loop had skipped every feature.
  EXPECT_GT(named, 0);

  EXPECT_EQ(WideAnswer([&](DWORD* type, const BYTE** data, DWORD* size) {
              return model.GetFeatureAttribute("Orientation", "DisplayName", type, data, size);
            }),
            u"Orientation");
  EXPECT_EQ(WideAnswer([&](DWORD* type, const BYTE** data, DWORD* size) {
              return model.GetOptionAttribute("Orientation", "Landscape", "DisplayName", type, data, size);
            }),
            u"Landscape");
}

TEST_F(PlugInInstalledTest, TheQueueAnswersItsModelAttributes) {
  CDeviceModel_PlugIn model(description(), nullptr, printer());
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  ASSERT_EQ(model.GetGlobalAttribute("ColorDevice", &type, &data, &size), S_OK);
  EXPECT_EQ(type, kAttrTypeBoolean);
  EXPECT_EQ(data[0], 0) << "a monochrome printer";
  ASSERT_EQ(model.GetGlobalAttribute("Product", &type, &data, &size), S_OK);
  // Product is a block without a terminator, so the string is built from the size.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "Quorvel P7410");
  ASSERT_EQ(model.GetOptionAttribute("Orientation", "Portrait", "*Icon:", &type, &data, &size), S_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "kzp7410b.dll=3001");
  ASSERT_EQ(model.GetFeatureAttribute("Duplex", "DefaultOption", &type, &data, &size), S_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "None");
}
