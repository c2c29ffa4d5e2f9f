// The watermark stores over the installed P7410 queue: the user store's key
// path worked out through a real data manager, its keys and their order; the
// record read from and written to the settings; the catalogue's reading of
// font constants.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include <windows.h>

#include "DataMgr.h"
#include "DxdSingleton.h"
#include "KzText.h"
#include "UserRegistry.h"
#include "WaterMark.h"
#include "WatermarkInfo.h"
#include "WatermarkPrint.h"
#include "installed_p7410.h"

namespace Kzpf {
namespace {

class WatermarkInstalled : public kzfwtest::InstalledP7410 {};

TEST_F(WatermarkInstalled, UserStoreLiesUnderTheDriversKey) {
  // The stand-in Unidrv core over its own default DEVMODE, a data manager on top.
  kzfwtest::InstalledManager made;
  ASSERT_NO_FATAL_FAILURE(made.Start(printer(), description(), "P7410.gpd", u"P7410", 0, /*withDataMgr=*/true));
  const std::u16string driverKey = GetDriverRegKeyPath(printer());
  ASSERT_FALSE(driverKey.empty());
  CWaterMarkUserDef store(made.data.get(), u"WaterMark");
  EXPECT_EQ(store.GetKeyPath(), driverKey + u"\\WaterMark");
  EXPECT_TRUE(CWaterMarkUserDef(nullptr, u"WaterMark").GetKeyPath().empty());
}

TEST(WatermarkCatalogue, FontAttributesNameConstantsOrNumbers) {
  const struct {
    const char* text;
    int32_t constant;  // LookupConstant
    int32_t flags;     // ParseFlags
  } cases[] = {
      {"FW_BOLD", 700, 700},
      {"650", 650, 650},
      {"Bold", 0, 0},
      {"FW_EXTRALIGHT", 200, 200},
      {"CLIP_DFA_OVERRIDE", 64, 64},
      {"MAC_CHARSET", 77, 77},
      {"VARIABLE_PITCH|FF_SWISS", 0, 34},
      {"||FF_ROMAN|", 0, 16},
      {"FIXED_PITCH|FF_MODERN", 0, 49},
      {"", 0, 0},
      {"|||", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CWaterMarkPreDef::LookupConstant(c.text), c.constant) << c.text;
    EXPECT_EQ(CWaterMarkPreDef::ParseFlags(c.text), c.flags) << c.text;
  }
}

class WatermarkSettings : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(made_.Start(printer(), description(), "P7410.gpd", u"P7410", 0, /*withDataMgr=*/true));
  }
  IDeviceModelMgr* manager() { return made_.manager.get(); }
  std::string Setting(const char* feature) {
    std::string value;
    manager()->GetValue(std::string(feature), value);
    return value;
  }
  kzfwtest::InstalledManager made_;
};

TEST_F(WatermarkSettings, TheRecordTakesTheSettingsCodesAndGivesThemBack) {
  ASSERT_EQ(manager()->SetValue(std::string("wmAngle"), 65535), S_OK);
  ASSERT_EQ(manager()->SetValue(std::string("wmRepeatOnWholePage"), std::string("On")), S_OK);
  ASSERT_EQ(manager()->SetValue(std::string("wmPosition"), std::string("RightTop")), S_OK);
  CWatermarkInfo info(manager());
  WatermarkData record{};
  ASSERT_TRUE(info.GetWatermarkData(&record));
  EXPECT_EQ(record.angle, -1) << "the low 16 bits";
  EXPECT_TRUE(record.repeatOnWholePage);
  EXPECT_EQ(record.position, 2);

  // A type outside the table writes no type, and the rest all the same.
  record.type = 5;
  record.border = 2;
  std::memcpy(record.text, u"HELLO", 12);
  info.Data() = record;
  EXPECT_TRUE(info.SetWatermarkData());
  EXPECT_EQ(Setting("wmType"), "Text");
  EXPECT_EQ(Setting("wmBorder"), "Square");
  EXPECT_EQ(Setting("wmAngle"), "-1");
  EXPECT_EQ(Setting("wmRepeatOnWholePage"), "On");
  std::u16string text;
  ASSERT_EQ(manager()->GetValue(std::string("wmText"), text), S_OK);
  EXPECT_EQ(text, u"HELLO");

  // A time stamp gets its text from the clock.
  ASSERT_EQ(manager()->SetValue(std::string("wmType"), std::string("TimeStamp")), S_OK);
  ASSERT_EQ(manager()->SetValue(std::string("wmTimeFormat"), std::string("Date")), S_OK);
  WatermarkData stamp{};
  ASSERT_TRUE(info.GetWatermarkData(&stamp));
  EXPECT_EQ(stamp.timeFormat, 1);
  EXPECT_NE(stamp.text[0], u'\0');
}

TEST_F(WatermarkSettings, TheUserStoreKeepsOrderDenseAndNamesInHex) {
  CWaterMarkUserDef store(made_.data.get(), u"WaterMark");
  IDataMgr* data = made_.data.get();
  for (const char16_t* name : {u"A", u"B", u"C"}) {
    ASSERT_EQ(manager()->SetValue(std::string("wmText"), std::u16string(name) + u" text"), S_OK);
    ASSERT_EQ(store.Write(data, name), S_OK);
  }
  ASSERT_EQ(store.Delete(u"B"), S_OK);
  EXPECT_EQ(store.Delete(u"B"), E_FAIL);
  ASSERT_EQ(store.Write(data, u"D\\E"), S_OK) << "a backslash is only a character of the name";
  ASSERT_EQ(manager()->SetValue(std::string("wmText"), std::u16string(u"again")), S_OK);
  ASSERT_EQ(store.Write(data, u"A"), S_OK);
  std::vector<std::u16string> names;
  ASSERT_EQ(store.Enumerate(&names), S_OK);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"C", u"D\\E"}));
  EXPECT_EQ(store.GetCount(), 3u);

  CCurrentUserRegAccess key(store.GetKeyPath() + u"\\" + WideToHex(u"A"));
  EXPECT_EQ(WideToHex(u"AB"), u"00410042");
  std::u16string text;
  ASSERT_TRUE(key.ReadString(u"wmText", &text));
  EXPECT_EQ(text, u"again") << "written again in its place";

  ASSERT_EQ(store.Load(data, u"C"), S_OK);
  std::u16string name;
  ASSERT_EQ(manager()->GetValue(std::string("wmName"), name), S_OK);
  EXPECT_EQ(name, u"C");
  ASSERT_EQ(manager()->GetValue(std::string("wmText"), text), S_OK);
  EXPECT_EQ(text, u"C text");
  EXPECT_EQ(store.Load(data, u"B"), E_FAIL);
  ASSERT_EQ(store.DeleteKey(u"D\\E"), S_OK);
  EXPECT_FALSE(store.Exists(u"D\\E"));
}

// The current watermark against its stored copy: unchanged right after it
// is saved, changed by any one setting, put back by loading it; and the
// whole store emptied at once.
TEST_F(WatermarkSettings, TheCurrentWatermarkIsSavedComparedAndLoadedByItsName) {
  CWaterMarkUserDef store(made_.data.get(), u"WaterMark");
  IDataMgr* data = made_.data.get();
  EXPECT_EQ(store.DeleteAll(), S_OK) << "an empty store";
  ASSERT_EQ(manager()->SetValue(std::string("wmName"), std::u16string(u"Draft")), S_OK);
  ASSERT_EQ(manager()->SetValue(std::string("wmText"), std::u16string(u"DRAFT")), S_OK);
  EXPECT_TRUE(store.IsModified(data)) << "not stored yet";
  store.SaveOrLoadCurrent(data, /*load=*/false);
  ASSERT_TRUE(store.Exists(u"Draft"));
  EXPECT_FALSE(store.IsModified(data));

  struct Change {
    const char* setting;
    std::string value;  // narrow settings and numbers as text
  } changes[] = {{"wmAngle", "30"}, {"wmPosition", "RightTop"}, {"wmBorder", "Square"}};
  for (const Change& c : changes) {
    std::string before;
    ASSERT_EQ(manager()->GetValue(std::string(c.setting), before), S_OK);
    ASSERT_NE(before, c.value) << c.setting;
    ASSERT_EQ(manager()->SetValue(std::string(c.setting), c.value), S_OK) << c.setting;
    EXPECT_TRUE(store.IsModified(data)) << c.setting;
    store.SaveOrLoadCurrent(data, /*load=*/true);
    EXPECT_FALSE(store.IsModified(data)) << c.setting;
    std::string after;
    manager()->GetValue(std::string(c.setting), after);
    EXPECT_EQ(after, before) << c.setting;
  }
  ASSERT_EQ(manager()->SetValue(std::string("wmText"), std::u16string(u"FINAL")), S_OK);
  EXPECT_TRUE(store.IsModified(data)) << "the text";

  // A watermark without a name is not written over the store's key.
  ASSERT_EQ(manager()->SetValue(std::string("wmName"), std::u16string()), S_OK);
  EXPECT_EQ(store.Write(data, u""), E_FAIL);
  ASSERT_EQ(store.Write(data, u"Second"), S_OK);
  EXPECT_EQ(store.GetCount(), 2u);
  EXPECT_EQ(store.DeleteAll(), S_OK);
  EXPECT_EQ(store.GetCount(), 0u);
  EXPECT_FALSE(store.Exists(u"Draft"));
  EXPECT_EQ(store.DeleteAll(), S_OK);
}

TEST_F(WatermarkSettings, ThePostScriptOfTheWatermarkIsDrawnOnADcOfThePrinter) {
  ASSERT_EQ(manager()->SetValue(std::string("wmType"), std::string("Text")), S_OK);
  ASSERT_EQ(manager()->SetValue(std::string("wmText"), std::u16string(u"DRAFT")), S_OK);
  ASSERT_EQ(manager()->SetValue(std::string("wmAngle"), 45), S_OK);
  CWMJobGenerator generator;
  const std::string text =
      generator.RenderWatermarkPostScript(manager(), 210000, 297000, RECT{4000, 4000, 206000, 293000}, printer(), nullptr);
  EXPECT_NE(text.find("newpath"), std::string::npos);
  EXPECT_NE(text.find("fill\r\ngrestore"), std::string::npos);
  EXPECT_EQ(text.find("--"), std::string::npos);
  EXPECT_EQ(generator.RenderWatermarkPostScript(manager(), 210000, 297000, RECT{}, nullptr, nullptr), "")
      << "no printer";
}

TEST_F(WatermarkSettings, APrintedPagesWatermarkIsDrawnWithGdiOnThePrintDc) {
  ASSERT_EQ(manager()->SetValue(std::string("wmType"), std::string("Text")), S_OK);
  ASSERT_EQ(manager()->SetValue(std::string("wmText"), std::u16string(u"DRAFT")), S_OK);
  ASSERT_EQ(manager()->SetValue(std::string("wmAngle"), 45), S_OK);
  ASSERT_EQ(manager()->SetValue(std::string("wmPosition"), std::string("Center")), S_OK);
  HDC hdc = CreateCompatibleDC(nullptr);
  BITMAPINFO bmi{};
  bmi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 800, -1100, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  uint32_t* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(hdc, &bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  HGDIOBJ old = SelectObject(hdc, bitmap);
  std::fill(bits, bits + 800 * 1100, 0xFFFFFFu);
  PageInfo info;
  info.stampThisPage = 1;
  info.frame[2] = 800;
  info.frame[3] = 1100;
  int sent = 0;
  DecorationTarget target{hdc, [](HDC, int, int, void* user) { return ++*static_cast<int*>(user); }, &sent};
  ASSERT_TRUE(DrawPrintWatermark(manager(), target, info));
  EXPECT_EQ(sent, 0) << "a placed watermark at absolute coordinates";
  int inked = 0;
  for (int i = 0; i < 800 * 1100; ++i) inked += (bits[i] & 0xFFFFFF) != 0xFFFFFF;
  EXPECT_GT(inked, 100) << "the watermark on the page";
  SelectObject(hdc, old);
  DeleteObject(bitmap);
  DeleteDC(hdc);
}

}  // namespace
}  // namespace Kzpf
