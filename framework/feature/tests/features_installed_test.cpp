// The special features of the installed P7410 queue, built by the manager
// over the description, the stand-in core driver and the public DEVMODE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "ComputedFeatures.h"
#include "DerivedFeatures.h"
#include "DeviceModelMgr.h"
#include "KzText.h"
#include "installed_p7410.h"
#include "qvplat/machine.h"

namespace Kzpf {
namespace {

class SpecialInstalled : public kzfwtest::InstalledP7410 {};

TEST_F(SpecialInstalled, TheQueuesSpecialFeaturesAnswerThroughTheManager) {
  qvplat::SetMachineSetting("locale", "en-US");
  kzfwtest::InstalledManager made;
  ASSERT_NO_FATAL_FAILURE(made.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  CDeviceModelMgr& mgr = *made.manager;

  // The shipped default "0" of the watermark font reads as the font that
  // the string libraries give.
  ASSERT_NE(dynamic_cast<CFeature_LogFont*>(mgr.FindFeature("wmLogfont")), nullptr);
  std::string font;
  ASSERT_EQ(mgr.GetValue(std::string("wmLogfont"), font), S_OK);
  ASSERT_EQ(font.size(), 184u);
  EXPECT_EQ(font.substr(0, 8), "48000000") << "height 72";
  EXPECT_EQ(font.substr(56, 20), "41007200690061006c00") << "face Arial";
  ASSERT_EQ(mgr.SetValue(std::string("wmLogfont"), std::string("0")), S_OK);
  std::string stored;
  ASSERT_EQ(mgr.GetValue(std::string("wmLogfont"), stored), S_OK);
  EXPECT_EQ(stored, font);

  // "Units" defaults to the user's measurement system, not the
  // description's "Millimeter".
  ASSERT_NE(dynamic_cast<CFeature_Units*>(mgr.FindFeature("Units")), nullptr);
  DWORD type = 0, size = 0;
  const BYTE* value = nullptr;
  ASSERT_EQ(mgr.GetFeatureAttribute("Units", "DefaultOption", &type, &value, &size), S_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(value), "Inches");

  // Under Unidrv "TrueTypeFont" is the regional feature; with "PDLKind"
  // "PCL" a United States user substitutes printer fonts.
  ASSERT_NE(dynamic_cast<CFeature_TrueTypeFont*>(mgr.FindFeature("TrueTypeFont")), nullptr);
  ASSERT_EQ(mgr.GetFeatureAttribute("TrueTypeFont", "DefaultOption", &type, &value, &size), S_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(value), "UseTrueTypeFontReplacePrinterFont");

  // "InputBin" maps onto the core driver's own input bin under Unidrv.
  ASSERT_NE(dynamic_cast<CFeature_InputBin*>(mgr.FindFeature("InputBin")), nullptr);
  ASSERT_EQ(mgr.SetValue(std::string("InputBin"), std::string("Tray1")), S_OK);
  std::string bin;
  ASSERT_EQ(mgr.GetValue(std::string("InputBin"), bin), S_OK);
  EXPECT_EQ(bin, "Tray1");

  // Without the maker's accounting tool the printer's own accounting is on,
  // the job counted to the user's login name; the owner's own password is
  // kept only in its protected form and only 4 to 16 characters long.
  ASSERT_NE(dynamic_cast<CFeature_AccountingSystem*>(mgr.FindFeature("AccountingSystem")), nullptr);
  ASSERT_EQ(mgr.GetFeatureAttribute("AccountingSystem", "DefaultOption", &type, &value, &size), S_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(value), "Standard");
  std::string owner;
  ASSERT_EQ(mgr.GetValue(std::string("SpecifyJobOwnerName_User"), owner), S_OK);
  EXPECT_EQ(owner, "LoginName");
  std::vector<std::string> lengths;
  ASSERT_EQ(
      mgr.GetFeatureAttribute(std::string("JobOwnerNamePassword_User"), std::string("*MinLength:"), lengths), S_OK);
  EXPECT_EQ(lengths, std::vector<std::string>{"4"});
}

}  // namespace
}  // namespace Kzpf
