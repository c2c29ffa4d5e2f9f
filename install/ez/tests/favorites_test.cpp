// Favourites counted for the families that have them, a missing favourite
// recorded as none, user settings of other kinds, and a printer made again
// from its own settings.
#include <gtest/gtest.h>

#include <string>

#include "ez_machine.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "windows.h"

namespace {

constexpr char kFavDriver[] = "Quorvel Printer P7410 PCL6";

class EzFavorites : public qvez_test::EzMachine {
 protected:
  void SetUp() override {
    EzMachine::SetUp();
    InstallDriver(kFavDriver);
    AddQueue("KOVA", kFavDriver, "second floor");
    HANDLE h = nullptr;
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(const_cast<char*>("KOVA"), &h, &all));
    std::string id = "ID42";
    ASSERT_EQ(SetPrinterDataExA(h, "PrinterDriverData", "PrnID", REG_SZ, reinterpret_cast<BYTE*>(id.data()),
                                static_cast<DWORD>(id.size() + 1)),
              0u);
    ClosePrinter(h);
    for (const char* n : {"01", "02", "04"})
      ASSERT_TRUE(KZEz_SetRegString(HKEY_CURRENT_USER,
                                    (std::string("Software\\Quorvel\\Quorvel Printer Driver Data\\ID42\\Favorite\\UserSel") + n)
                                        .c_str(),
                                    "Name", n));
  }
};

TEST_F(EzFavorites, CountedWithoutGapsForTheFamiliesThatHaveThem) {
  struct Case {
    int kind, count;
  } cases[] = {{18, 2}, {1, 2}, {3, 0}, {36, 0}, {12, 0}};
  for (const Case& c : cases) {
    CKZEzInst inst;
    inst.SetDrvKind(c.kind);
    int count = -1;
    ASSERT_TRUE(inst.GetFavoriteNum("KOVA", &count));
    EXPECT_EQ(count, c.count) << c.kind;
  }
  CKZEzInst inst;
  inst.SetDrvKind(18);
  KZEZ_FAVORITE_INFO record{11, 22, 33};
  ASSERT_TRUE(inst.SaveFavorite("KOVA", 2, "C:\\Disk", &record));  // UserSel03 is not there
  EXPECT_EQ(record.FAVORITE, 0);
  EXPECT_EQ(record.DEVMODE, 0);
  EXPECT_EQ(record.PAPERMARGIN, 0);
  KZEzStringList* names = nullptr;
  KZEzUIntArray* sizes = nullptr;
  inst.GetFavoriteFilesInfo(&names, &sizes);
  EXPECT_TRUE(names->empty());

  int settings = -1;
  ASSERT_TRUE(inst.GetUserSettingNum(&settings));
  EXPECT_EQ(settings, 0);
}

TEST_F(EzFavorites, APrinterMadeAgainKeepsItsSettingsAndStaysTheDefault) {
  CKZEzInst inst;
  inst.SetSilentMode(1);
  ASSERT_EQ(inst.SetDefaultPrinterKZ("KOVA"), 1);
  ASSERT_TRUE(inst.RemakePrinter("KOVA"));
  EXPECT_TRUE(inst.IsExistPrinter("KOVA"));
  EXPECT_FALSE(inst.IsExistPrinter("KOVA (KZ$)"));
  char comment[MAX_PATH] = {}, current[MAX_PATH] = {};
  ASSERT_TRUE(inst.GetPrinterComment("KOVA", comment));
  EXPECT_STREQ(comment, "second floor");
  inst.GetDefaultPrinterKZ(current);
  EXPECT_STREQ(current, "KOVA");
  EXPECT_FALSE(inst.RemakePrinter("Nobody"));
}

}  // namespace
