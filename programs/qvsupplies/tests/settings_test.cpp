#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

#include "OrderSite.h"
#include "RegAccess.h"
#include "Settings.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace {

const std::u16string kRoot = u"SOFTWARE\\Quorvel\\Reorder";

void Put(HKEY root, const std::u16string& key, const std::u16string& name, DWORD type, const void* data, DWORD size) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(k);
}
void PutText(const std::u16string& key, const std::u16string& name, const std::u16string& text, DWORD type = REG_SZ) {
  Put(HKEY_LOCAL_MACHINE, key, name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
}
void PutNumber(const std::u16string& key, const std::u16string& name, DWORD value) {
  Put(HKEY_LOCAL_MACHINE, key, name, REG_DWORD, &value, 4);
}
void Drop(const std::u16string& key, const std::u16string& name) {
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  RegDeleteValueW(k, name.c_str());
  RegCloseKey(k);
}

// The tree an installation leaves: one model, two sites, five blocks.
void Install() {
  for (const char16_t* name : {u"SetupDir", u"ResourceDLLName", u"PhoneNumberXmlFileName", u"CommonDir"})
    PutText(kRoot, name, u"C:\\x");
  PutText(kRoot, u"URL01", u"https://order.example/");
  PutText(kRoot, u"SelectedURL", u"URL01");
  PutNumber(kRoot, u"URL01param", 1);
  PutNumber(kRoot, u"WaitBrowserTime", 3000);
  PutNumber(kRoot, u"WaitBrowserTimeEndPage", 1000);
  BYTE block[260] = {1, 2, 3};
  for (const char16_t* name : {u"XDATA0", u"XDATA1", u"XDATA2", u"XDATA3", u"XDATA4"})
    Put(HKEY_LOCAL_MACHINE, kRoot, name, REG_BINARY, block, sizeof block);
  PutNumber(kRoot + u"\\LC", u"default", 0x409);
  PutNumber(kRoot + u"\\LC", u"de", 0x407);
  PutNumber(kRoot + u"\\UILanguage", u"default", 1031);
  PutText(kRoot + u"\\UILanguage", u"xp", u"2,5,1");
  const std::u16string model = kRoot + u"\\MD\\P7410";
  PutText(model, u"ModelNumber", u"7410");
  PutText(model, u"ModelName", u"P7410");
  PutText(model, u"DriverName01", u"Quorvel Printer P7410 PCL6");
  PutText(model, u"ServiceTagBitmap", u"C:\\x\\tag.bmp");
}

class Settings : public qvtest::FreshMachine {};

TEST_F(Settings, TheMachinesTreeIsCompleteOrTheStartFails) {
  struct Case {
    const char* what;
    std::function<void()> change;
    bool ok;
  } cases[] = {
      {"as installed", [] {}, true},
      {"no URL01, a URL02", [] { Drop(kRoot, u"URL01"); PutText(kRoot, u"URL02", u"https://b.example/"); }, false},
      {"only DriverName05",
       [] { Drop(kRoot + u"\\MD\\P7410", u"DriverName01"); PutText(kRoot + u"\\MD\\P7410", u"DriverName05", u"d"); }, true},
      {"only DriverName10",
       [] { Drop(kRoot + u"\\MD\\P7410", u"DriverName01"); PutText(kRoot + u"\\MD\\P7410", u"DriverName10", u"d"); }, false},
      {"SetupDir expandable", [] { PutText(kRoot, u"SetupDir", u"%X%", REG_EXPAND_SZ); }, false},
      {"a wait missing", [] { Drop(kRoot, u"WaitBrowserTime"); }, false},
      {"a block missing", [] { Drop(kRoot, u"XDATA3"); }, false},
      {"a text over 520 bytes", [] { PutText(kRoot, u"CommonDir", std::u16string(300, u'c')); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kRoot.c_str());
    Install();
    c.change();
    qvsupplies::Settings s;
    EXPECT_EQ(s.ReadMachine(), c.ok);
    // The download blocks are kept whole or not at all.
    EXPECT_TRUE(s.machineBlocks.size() == 5 || s.machineBlocks.empty());
    if (std::string(c.what) == "as installed") {
      EXPECT_EQ(s.machineBlocks.at(u"XDATA2").size(), 260u);
      EXPECT_EQ(s.locales, std::vector<uint32_t>{0x407});
      EXPECT_EQ(s.localeDefault, 0x409u);
      EXPECT_EQ(s.FallbackLanguage(), 1031);
      EXPECT_EQ(s.osPatterns, std::vector<std::u16string>{u"2,5,1"});
      ASSERT_EQ(s.models.size(), 1u);
      EXPECT_EQ(s.models[0].at(u"ModelNumber"), u"7410");
      EXPECT_EQ(*s.MachineNumber(u"URL01param"), 1u);
      EXPECT_EQ(s.MachineString(u"URL01param"), nullptr);
    }
  }
}

TEST_F(Settings, AFirstStartWritesTheUsersDefaultsAndALaterOneKeepsThem) {
  qvsupplies::Settings s;
  ASSERT_TRUE(s.ReadUser(86400 * 365));  // 1971-01-01 00:00:00 UTC
  qvsupplies::Settings again;
  ASSERT_TRUE(again.ReadUser(0));
  EXPECT_EQ(again.userStrings.at(u"LastCheckDateTime"), u"19710101000000");
  EXPECT_EQ(again.userNumbers.at(u"UpdateStatus"), 1u);
  EXPECT_EQ(again.userNumbers.at(u"CheckIntervalDate"), 0u);
}

TEST_F(Settings, MachineWritesGoThroughTheStatusManagerWholeOrNotAtAll) {
  Install();
  qvsupplies::RegAccess machine(HKEY_LOCAL_MACHINE, kRoot);
  EXPECT_TRUE(machine.WriteString(u"SelectedURL", u"URL01"));
  std::u16string text;
  EXPECT_TRUE(machine.ReadString(u"SelectedURL", &text));
  EXPECT_EQ(text, u"URL01");
  // Too long for the manager, or a name it cannot take: refused, the old value stays.
  EXPECT_FALSE(machine.WriteString(u"SelectedURL", std::u16string(256, u'U')));
  EXPECT_FALSE(machine.WriteString(std::u16string(256, u'S'), u"URL01"));
  // 255 characters go whole (here options kept under a service tag, which
  // the manager writes, as it does the chosen site).
  EXPECT_TRUE(qvsupplies::RegAccess(HKEY_LOCAL_MACHINE, kRoot + u"\\ServiceTag")
                  .WriteString(u"ab12cd3", std::u16string(255, u'U')));
  // The chosen site names a listed one, nothing else.
  EXPECT_FALSE(machine.WriteString(u"SelectedURL", u"URL09"));
  EXPECT_TRUE(machine.ReadString(u"SelectedURL", &text));
  EXPECT_EQ(text, u"URL01");

  uint64_t wide = 5;
  Put(HKEY_LOCAL_MACHINE, kRoot, u"Wide", REG_QWORD, &wide, 8);
  uint32_t number = 9;
  EXPECT_FALSE(machine.ReadDword(u"Wide", &number));
  EXPECT_EQ(number, 0u);
  std::vector<std::u16string> keys;
  EXPECT_FALSE(qvsupplies::RegAccess(HKEY_LOCAL_MACHINE, kRoot + u"\\Gone").EnumSubKeys(&keys));
  EXPECT_TRUE(keys.empty());
}

TEST_F(Settings, TheSelectedSiteItsKindAndTheTagsStoredOptions) {
  Install();
  PutText(kRoot, u"URL02", u"https://plain.example/");
  PutNumber(kRoot, u"URL02param", 0);
  PutNumber(kRoot, u"URL03param", 5);
  EXPECT_EQ(qvsupplies::SiteKind(u"URL01"), 1);
  EXPECT_EQ(qvsupplies::SiteKind(u"URL02"), 2);
  EXPECT_EQ(qvsupplies::SiteKind(u"URL03"), 0);
  EXPECT_EQ(qvsupplies::SiteKind(u"URL04"), 0);
  ASSERT_TRUE(qvsupplies::SelectedSite().has_value());
  EXPECT_EQ(qvsupplies::SelectedSite()->address, u"https://order.example/");
  PutText(kRoot, u"SelectedURL", u"URL09");
  EXPECT_FALSE(qvsupplies::SelectedSite().has_value());

  PutText(kRoot + u"\\ServiceTag", u"QV7410A", u"/LP:\"P7410\" /ST:\"QV7410A\" /DL:\"1\" /KCMY:\"00\" /KTS:");
  qvsupplies::CommandLineOptions o = qvsupplies::LoadServiceTagOptions(u"QV7410A");
  EXPECT_EQ(o.keys(), (std::vector<std::u16string>{u"DL", u"KCMY", u"KTS"}));
  EXPECT_EQ(*o.Find(u"KCMY"), u"00");
  EXPECT_TRUE(qvsupplies::LoadServiceTagOptions(u"OTHER").keys().empty());
}

}  // namespace
