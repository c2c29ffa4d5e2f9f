// The check records' status rule, the offer text, the dialog languages and
// the stored base time, each as a table.
#include <gtest/gtest.h>

#include "core/Checker.h"
#include "core/Schedule.h"

namespace records_test {

using namespace qvupdr;

TEST(StatusRule, DecidedResultsSurviveUnforcedWritesACancelOrAForcedWriteReplacesThem) {
  struct Case {
    int32_t before;
    int status, force;
    int32_t after;
  } cases[] = {
      {0, 3, 0, 3},   {1, 3, 0, 1},   {-1, 1, 0, -1}, {1, 2, 0, 2},  {3, 2, 0, 2},
      {1, -1, 1, -1}, {3, 1, 2, 3},  // only 1 forces
  };
  for (const Case& c : cases) {
    int32_t field = c.before;
    ApplyStatus(&field, c.status, c.force);
    EXPECT_EQ(field, c.after) << c.before << " <- " << c.status << " force " << c.force;
  }
}

TEST(StatusRule, SetStatusTouchesOnlyTheKindsOfTheRecordsBits) {
  CUpdateInfoData record;
  record.ModuleFlags = kBitDriver | kBitFirmware;
  CUpdateDriverInfo driver;
  driver.X86Status = 1;
  record.Drivers.push_back(driver);
  record.Printers.resize(2);
  record.Printers[1].FirmwareStatus = -1;
  record.VqaStatus = 1;
  record.SetStatus(3, 0);
  EXPECT_EQ(record.Drivers[0].X86Status, 1);
  EXPECT_EQ(record.Drivers[0].X64Status, 3);
  EXPECT_EQ(record.Printers[0].FirmwareStatus, 3);
  EXPECT_EQ(record.Printers[1].FirmwareStatus, -1);
  EXPECT_EQ(record.VqaStatus, 1);
  EXPECT_EQ(record.SoftwareStatus, 0);
  record.SetStatus(-1, 1);
  EXPECT_EQ(record.Drivers[0].X86Status, -1);
  EXPECT_EQ(record.Printers[0].FirmwareStatus, -1);
  EXPECT_EQ(record.VqaStatus, 1);
  // A copy keeps every number, the form and the result too.
  record.Printers[0].FirmwareVersionForm = 3;
  const CUpdateInfoData copy = record;
  EXPECT_EQ(copy.Printers[0].FirmwareVersionForm, 3);
  EXPECT_EQ(copy.Printers[0].FirmwareStatus, -1);
  record.Clear();
  EXPECT_TRUE(record.Printers.empty());
  EXPECT_EQ(record.ModuleFlags, 0);
}

TEST(OfferText, EachModelWithAFoundUpdateGetsItsLinesWhateverItsBits) {
  CUpdateChecker engine;
  std::u16string offer = u"old";
  EXPECT_EQ(engine.BuildUpdateOfferText(&offer), 0);
  EXPECT_TRUE(offer.empty());
  EXPECT_EQ(engine.HasEnabledModules(), 0);
  CUpdateInfoData first, second, third;
  first.Model = u"Quorvel P7410";
  first.ModuleFlags = kBitFirmware;
  first.Printers.resize(2);
  first.Printers[0].FirmwareStatus = 3;
  first.Printers[1].FirmwareStatus = 1;
  second.Model = u"Quorvel P5000";  // bits 0: left out of the log, not of the offer
  second.Printers.resize(1);
  second.Printers[0].FirmwareStatus = 1;
  second.ZhlStatus = 1;
  third.Model = u"Quorvel P3000";
  third.ModuleFlags = kBitFirmware;
  third.Printers.resize(1);
  third.Printers[0].FirmwareStatus = 3;
  engine.Results() = {first, second, third};
  EXPECT_EQ(engine.HasEnabledModules(), 1);
  EXPECT_EQ(engine.BuildUpdateOfferText(&offer), 1);
  EXPECT_EQ(offer, u"[Quorvel P7410]\r\n Firmware\r\n\r\n[Quorvel P5000]\r\n Firmware\r\n Trelvik Manager\r\n\r\n");
  EXPECT_EQ(engine.BuildUpdateOfferText(nullptr), 0);
}

TEST(DialogLanguage, EveryLanguageMapsToOneOfTheDialog) {
  struct Case {
    LANGID given, dialog;
  } cases[] = {{2057, 1033}, {1033, 1033}, {1046, 1046}, {2070, 2070}, {1038, 1033}, {3079, 1031},
               {1041, 1041}, {2052, 2052}, {1028, 2052}, {1053, 1053}, {0, 1033}};
  for (const Case& c : cases) EXPECT_EQ(MapToDialogLanguage(c.given), c.dialog) << c.given;
}

// The updater writes "%08x%08x"; anything that is not 1 to 16 hexadecimal
// digits is no time at all (it used to become a far-off time that held
// every check back).
TEST(BaseTime, OnlyOneToSixteenHexadecimalDigitsAreATime) {
  struct Case {
    const char* text;
    uint64_t value;
  } cases[] = {{"01d0a1b2c3d4e5f6", 0x01d0a1b2c3d4e5f6ull}, {"01D0A1B2C3D4E5F6", 0x01d0a1b2c3d4e5f6ull},
               {"ff", 0xff},  {"", 0}, {"01d0a1b2c3d4e5f6a", 0}, {"01d0xyz", 0}, {" 01d0", 0}, {"-1", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseBaseTime(c.text), c.value) << c.text;
}

}  // namespace records_test
