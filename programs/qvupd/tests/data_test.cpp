// The update data of the wizard: the per-user choices of each product and
// the registered drivers; and the texts of a run's results (the status
// lines, the version lines of both environments, the result page).
#include <gtest/gtest.h>
#include <windows.h>

#include "core/UpdateRun.h"
#include "fresh_machine.h"
#include "qvupd/Printers.h"
#include "qvupd/Registry.h"
#include "resource.h"

namespace data_test {

using namespace qvupd;

void Row(const std::u16string& driver, const std::u16string& model, const char16_t* aio = nullptr) {
  CReg key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, (std::u16string(kPrintersKey) + u"\\" + driver).c_str(), nullptr, 0,
                       KEY_ALL_ACCESS),
            ERROR_SUCCESS);
  key.SetStringValue(model.c_str(), u"PrinterModel");
  key.SetStringValue(u"P7410", u"ModelNumber");
  if (aio) key.SetStringValue(aio, u"AIONAME");
}

DWORD StoredChoice(const std::u16string& model, const char16_t* product) {
  CReg key;
  DWORD value = 0;
  if (key.Open(HKEY_CURRENT_USER, (std::u16string(kChoiceKey) + u"\\" + model).c_str(), KEY_READ) != ERROR_SUCCESS)
    return 99;
  if (key.QueryDWordValue(&value, product) != ERROR_SUCCESS) return 98;
  return value;
}

class UpdateDataTest : public qvtest::FreshMachine {};

TEST_F(UpdateDataTest, TheChoicesAreReadAsStoredAndNewModelsJoinThem) {
  Row(u"Quorvel Printer P7410 PCL6", u"Quorvel P7410");
  Row(u"Quorvel Printer P7410 PS", u"Quorvel P7410");
  Row(u"Quorvel Printer P5000", u"Quorvel P5000", u"P5000 AIO");
  std::vector<std::u16string> models;
  EXPECT_EQ(ListRegisteredModels(&models), 2);
  std::vector<std::u16string> tools;
  EXPECT_EQ(ListToolModels(&tools), 1);
  EXPECT_EQ(tools.front(), u"Quorvel P5000");

  CUpdateInfoData data;
  EXPECT_EQ(LoadModelChoices(&data), 0);  // the key is new
  EXPECT_TRUE(data.choicesFw.empty());
  EXPECT_EQ(BuildProductLists(&data), 1);
  // Firmware is chosen for a new model, the other products are not.
  EXPECT_EQ(IsProductSelected(data.choicesFw, u"quorvel p7410"), 1);
  EXPECT_EQ(IsProductSelected(data.choicesDrv, u"Quorvel P7410"), 0);
  EXPECT_EQ(IsProductSelected(data.choicesVqa, u"Quorvel P5000"), 0);
  EXPECT_EQ(IsProductSelected(data.choicesVqa, u"Quorvel P7410"), -1);
  for (CUpdateInfo& e : data.choicesDrv)
    if (e.model == u"Quorvel P7410") e.state = 1;
  EXPECT_TRUE(SaveProductSelection(u"FW", data.choicesFw));
  EXPECT_TRUE(SaveProductSelection(u"DRV", data.choicesDrv));
  EXPECT_FALSE(SaveProductSelection(u"SSW", {}));
  EXPECT_EQ(StoredChoice(u"Quorvel P7410", u"DRV"), 1u);

  // Read back: every stored choice stands as the user left it.
  CUpdateInfoData again;
  EXPECT_EQ(LoadModelChoices(&again), 1);
  EXPECT_EQ(IsProductSelected(again.choicesDrv, u"Quorvel P7410"), 1);
  EXPECT_EQ(IsProductSelected(again.choicesFw, u"Quorvel P5000"), 1);
  EXPECT_EQ(BuildProductLists(&again), 1);  // the service software's list had nothing
  EXPECT_EQ(BuildProductLists(&again), 0);

  // A model no longer registered loses its choices, and its empty key goes.
  CReg key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kPrintersKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
  ASSERT_EQ(key.DeleteKey(u"Quorvel Printer P5000"), ERROR_SUCCESS);
  key.Close();
  CUpdateInfoData third;
  LoadModelChoices(&third);
  EXPECT_EQ(IsProductSelected(third.choicesFw, u"Quorvel P5000"), -1);
  EXPECT_EQ(StoredChoice(u"Quorvel P5000", u"FW"), 99u);
  std::vector<std::u16string> chosen;
  EXPECT_TRUE(CollectSelectedModels(third.choicesFw, &chosen));
  EXPECT_EQ(chosen, std::vector<std::u16string>{u"Quorvel P7410"});

  // The check settings: the user's, else the machine's, else once a month.
  EXPECT_EQ(ReadCheckSettings(&third), 0);
  EXPECT_EQ(third.checkDays, 30);
  CReg user;
  ASSERT_EQ(user.Create(HKEY_CURRENT_USER, kUpdaterKey, nullptr, 0, KEY_ALL_ACCESS), ERROR_SUCCESS);
  user.SetDWordValue(0, u"UPDATE");
  user.SetDWordValue(90, u"DAY");
  EXPECT_EQ(ReadCheckSettings(&third), 1);
  EXPECT_EQ(third.checkUpdate, 0);
  EXPECT_EQ(third.checkDays, 90);
}

TEST_F(UpdateDataTest, TheRegisteredDriversAreFoundByAnyOfTheirFields) {
  Row(u"Quorvel Printer P7410 PCL6", u"Quorvel P7410");
  Row(u"Quorvel Printer P7410 PS", u"Quorvel P7410");
  CUpdateSupport support;
  ASSERT_EQ(support.ReadPrinterRecords(), 0);
  ASSERT_EQ(support.Rows().size(), 2u);
  CSupportObject query;
  query.printerModel = u"QUORVEL P7410";
  size_t cursor = 0;
  ASSERT_TRUE(support.FindNextSupport(&query, &cursor));
  EXPECT_EQ(query.driverName, u"Quorvel Printer P7410 PCL6");
  query.Reset();
  query.printerModel = u"Quorvel P7410";
  ASSERT_TRUE(support.FindNextSupport(&query, &cursor));
  EXPECT_EQ(query.driverName, u"Quorvel Printer P7410 PS");
  EXPECT_FALSE(support.FindNextSupport(&query, &cursor));
  EXPECT_EQ(FindModelPrinters(support, u"Quorvel P7410", nullptr), 0u);
  EXPECT_EQ(IsAnyPrinterBusy(support, u"Quorvel P7410"), 0);

  std::vector<CUpdateDriverInfo> drivers;
  BuildDriverList({u"a", u"b"}, &drivers);
  drivers[1].result32 = kResultNotNecessary;
  SetStatusAll(&drivers, kResultFailed, false);
  EXPECT_EQ(drivers[0].result32, kResultFailed);
  EXPECT_EQ(drivers[1].result32, kResultNotNecessary);
  SetStatusAll(&drivers, kResultCancelled, false);  // a cancel overwrites
  EXPECT_EQ(drivers[1].result64, kResultCancelled);
}

CUpdateDriverInfo Driver(Version4 installed32, Version4 installed64, int result32, int result64) {
  CUpdateDriverInfo d;
  d.driverName = u"Quorvel Printer P7410 PCL6";
  d.installed32 = installed32;
  d.installed64 = installed64;
  d.result32 = result32;
  d.result64 = result64;
  d.offered32 = Version4{{6, 7, 2, 2}};
  d.offered64 = Version4{{6, 7, 2, 3}};
  return d;
}

TEST(RunTextTest, StatusAndVersionLines) {
  EXPECT_EQ(FormatStatusLine(IDS_LABEL_DRIVER, kResultUpdated), u"Printer Driver:  The update was completed successfully");
  EXPECT_EQ(FormatStatusLine(IDS_LABEL_FIRMWARE, kResultNotOffered), u"Firmware:  ");
  const Version4 old{{6, 7, 2, 1}};
  CUpdateInfoData data;
  data.descriptionRoute = 1;
  // Both environments, both updated to different versions: shown apart.
  data.drivers = {Driver(old, old, kResultUpdated, kResultUpdated)};
  EXPECT_EQ(FormatVersionDetails(data, kModuleDriver),
            u"    Quorvel Printer P7410 PCL6(x86)\r\n        6.7.2.1 -> 6.7.2.2\r\n"
            u"    Quorvel Printer P7410 PCL6(x64)\r\n        6.7.2.1 -> 6.7.2.3\r\n");
  // Nothing updated, the same versions: the x86 lines alone.
  data.drivers = {Driver(old, old, kResultNotNecessary, kResultNotNecessary)};
  EXPECT_EQ(FormatVersionDetails(data, kModuleDriver), u"    Quorvel Printer P7410 PCL6\r\n        6.7.2.1 -> 6.7.2.1\r\n");
  EXPECT_EQ(DriverStatus(data), kResultNotNecessary);
  // Only x64 installed; nothing installed at all.
  data.drivers = {Driver({}, old, 0, kResultRestart), Driver({}, {}, kResultFailed, kResultFailed)};
  EXPECT_EQ(FormatVersionDetails(data, kModuleDriver),
            u"    Quorvel Printer P7410 PCL6\r\n        6.7.2.1 -> 6.7.2.3\r\n"
            u"    Quorvel Printer P7410 PCL6\r\n        Unknown Version\r\n");
  EXPECT_EQ(DriverStatus(data), kResultFailed);
  data.drivers.pop_back();
  EXPECT_EQ(DriverStatus(data), kResultUpdated);
  EXPECT_TRUE(RestartNeeded(data));
  // The listing route counts the x86 result alone.
  data.descriptionRoute = 0;
  data.drivers = {Driver({}, old, kResultNotNecessary, kResultCancelled)};
  EXPECT_EQ(DriverStatus(data), kResultNotNecessary);

  // Firmware lines: the offered value after only when updated.
  data.firmwareForm = kFirmwareTwelveDigits;
  data.deviceHigh = 201402;
  data.deviceLow = 10000;
  data.offeredHigh = 201405;
  data.offeredLow = 10000;
  data.deviceMcu = Version4{{1, 0, 5, 0}};
  data.offeredMcu = Version4{{1, 0, 6, 0}};
  data.resultFirmware = kResultFailed;
  EXPECT_EQ(FormatVersionDetails(data, kModuleFirmware),
            u"    Firmware Version\r\n        201402010000 -> 201402010000\r\n"
            u"    Engine Version\r\n        1.0.5 -> 1.0.5\r\n");
  data.resultFirmware = kResultUpdated;
  data.drivers.clear();
  EXPECT_EQ(FormatFinishText(data),
            u"Firmware:  The update was completed successfully\r\n"
            u"    Firmware Version\r\n        201402010000 -> 201405010000\r\n"
            u"    Engine Version\r\n        1.0.5 -> 1.0.6\r\n");
  data.firmwareForm = kFirmwareInvalid;
  data.deviceMcu = Version4{};
  EXPECT_EQ(FormatVersionDetails(data, kModuleFirmware),
            u"    Firmware Version\r\n        Unknown Version\r\n    Engine Version\r\n        Unknown Version\r\n");
  data.refusals = {{u"P7410_FW.exe", kRunUnsigned}};
  EXPECT_NE(FormatFinishText(data).find(u"    P7410_FW.exe was not run: it carries no valid signature"),
            std::u16string::npos);
  data.afterFirmware = 2;
  EXPECT_TRUE(LaterModuleRemains(data));
}


// The result page holds the log's version lines under each kind that was
// updated: every record and every installed side, not only what moved.
struct FinishCase {
  const char* name;
  std::vector<CUpdateDriverInfo> drivers;
  int firmwareResult;
  Version4 deviceMcu, offeredMcu;
  std::u16string expected;
};

TEST(RunTextTest, TheResultPageShowsTheLogsLinesOfAnUpdatedKind) {
  const Version4 old{{6, 7, 2, 1}}, older{{6, 7, 2, 0}};
  const std::u16string done = u"The update was completed successfully";
  const std::u16string head = u"    Quorvel Printer P7410 PCL6";
  CUpdateDriverInfo other = Driver({}, old, kResultNotNecessary, kResultNotNecessary);
  other.driverName = u"Quorvel Printer P7410 PS";
  const std::vector<FinishCase> cases = {
      {"a record not updated beside one updated",
       {Driver({}, old, kResultNotNecessary, kResultUpdated), other},
       0, {}, {},
       u"Printer Driver:  " + done + u"\r\n" + head + u"\r\n        6.7.2.1 -> 6.7.2.3\r\n" +
           u"    Quorvel Printer P7410 PS\r\n        6.7.2.1 -> 6.7.2.1\r\n"},
      {"the side not updated of a driver for both environments",
       {Driver(older, old, kResultNotNecessary, kResultUpdated)},
       0, {}, {},
       u"Printer Driver:  " + done + u"\r\n" + head + u"(x86)\r\n        6.7.2.0 -> 6.7.2.0\r\n" + head +
           u"(x64)\r\n        6.7.2.1 -> 6.7.2.3\r\n"},
      {"a record of no known version",
       {Driver({}, old, kResultNotNecessary, kResultUpdated), Driver({}, {}, kResultFailed, kResultFailed)},
       0, {}, {},
       u"Printer Driver:  The update was not completed successfully\r\n" + head +
           u"\r\n        6.7.2.1 -> 6.7.2.3\r\n" + head + u"\r\n        Unknown Version\r\n"},
      {"nothing updated: no version lines",
       {Driver({}, old, kResultNotNecessary, kResultNotNecessary)},
       kResultNotNecessary, {{1, 0, 5, 0}}, {{1, 0, 5, 0}},
       u"Printer Driver:  Update is not necessary\r\nFirmware:  Update is not necessary\r\n"},
      {"only the main firmware moved: the engine line too",
       {}, kResultUpdated, {{1, 0, 5, 0}}, {{1, 0, 5, 0}},
       u"Firmware:  " + done + u"\r\n    Firmware Version\r\n        201402010000 -> 201405010000\r\n" +
           u"    Engine Version\r\n        1.0.5 -> 1.0.5\r\n"},
      {"a firmware result 5 keeps its lines",
       {}, kResultRestart, {{1, 0, 5, 0}}, {{1, 0, 6, 0}},
       u"Firmware:  " + done + u"\r\n    Firmware Version\r\n        201402010000 -> 201402010000\r\n" +
           u"    Engine Version\r\n        1.0.5 -> 1.0.5\r\n"},
  };
  for (const FinishCase& c : cases) {
    SCOPED_TRACE(c.name);
    CUpdateInfoData data;
    data.descriptionRoute = 1;
    data.drivers = c.drivers;
    data.resultFirmware = c.firmwareResult;
    data.firmwareForm = kFirmwareTwelveDigits;
    data.deviceHigh = 201402;
    data.deviceLow = 10000;
    data.offeredHigh = 201405;
    data.offeredLow = 10000;
    data.deviceMcu = c.deviceMcu;
    data.offeredMcu = c.offeredMcu;
    EXPECT_EQ(FormatFinishText(data), c.expected);
  }
}

}  // namespace data_test
