// The check engine on a machine with the printer on TCP/IP and USB and the
// test's own update server: the three routes end to end, what the log
// says, and the checks' own faults mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "check_machine.h"
#include "core/Checker.h"
#include "qvupd/Engine.h"
#include "qvupd/Printers.h"
#include "win/sddl.h"

namespace check_test {

using namespace qvupdr;

class EngineTest : public CheckMachine {
 protected:
  void SetUp() override {
    CheckMachine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    PreparePrinters(firmware_, engine_);
  }
  const char* firmware_ = kDeviceFirmware;
  const char* engine_ = kDeviceEngine;
  int Requests() const {
    const std::string log = HttpLog();
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }
};

class RouteTest : public EngineTest, public ::testing::WithParamInterface<Route> {};

TEST_P(RouteTest, BothQueuesPrintersAreOfferedTheNewerFirmwareAndTheCheckIsLogged) {
  Offer(GetParam());
  if (IsSkipped() || HasFatalFailure()) return;
  CUpdateChecker engine;
  std::u16string offer;
  ASSERT_EQ(engine.RunUpdateCheck(&offer), 1);
  EXPECT_EQ(offer, u"[Quorvel P7410]\r\n Firmware\r\n\r\n");
  ASSERT_EQ(engine.Results().size(), 1u);
  const CUpdateInfoData& record = engine.Results()[0];
  EXPECT_EQ(record.ModuleFlags, kBitFirmware);
  EXPECT_EQ(record.DescriptionLoaded, GetParam() == Route::kListingHttp ? 0 : 1);
  ASSERT_EQ(record.Printers.size(), 2u);
  for (const CUpdatePrinterInfo& p : record.Printers) {
    SCOPED_TRACE(qvplat::ToUtf8(p.PrinterName));
    EXPECT_EQ(p.PortKind, p.PortName == u"USB001" ? 0 : 1);
    EXPECT_EQ(p.FirmwareStatus, kUpdateFound);
    EXPECT_EQ(p.FirmwareVersionForm, 2);
    EXPECT_EQ(p.DeviceFwHigh, 201402u);
    EXPECT_EQ(p.DeviceFwLow, 10000u);
    EXPECT_EQ(p.OfferedFwHigh, 201405u);
    EXPECT_EQ(p.OfferedMcuVersion, (Version4{{1, 0, 6, 0}}));
    EXPECT_EQ(p.DeviceMcuVersion, (Version4{{1, 0, 5, 0}}));
  }
  EXPECT_EQ(Log(), LogBytes(CheckEntry(engine.StartTime(), engine.EndTime(),
                                       u"There are new updates for your Quorvel printer.")));
  // The check's folder went with it.
  char16_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((std::u16string(temp) + u"Quorvel*").c_str(), &found);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

INSTANTIATE_TEST_SUITE_P(Routes, RouteTest,
                         ::testing::Values(Route::kDescriptionHttp, Route::kDescriptionFtp, Route::kListingHttp),
                         [](const auto& info) {
                           return info.param == Route::kDescriptionHttp  ? "DescriptionHttp"
                                  : info.param == Route::kDescriptionFtp ? "DescriptionFtp"
                                                                          : "ListingHttp";
                         });

// A stop ends a check at once while the server it waits for sends nothing,
// and a check that could not fetch the index at all is no check that found
// nothing: both are logged as not completed.
TEST_F(EngineTest, AStopDuringASilentServerAndAnIndexOutOfReachAreNotCompletedChecks) {
  StartHttp();
  if (HasFatalFailure()) return;
  const std::u16string notCompleted = u"The search was not completed successfully";
  struct Case {
    const char* location;
    bool stop;
  } cases[] = {{"silent", true}, {"missing", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    fs::remove(root() / "c" / "log" / "updater.log");
    SetXData(0, "FWUpdater.xml");
    SetXData(1, base_ + c.location);
    CUpdateChecker engine;
    std::u16string offer;
    std::chrono::steady_clock::time_point stopped;
    std::thread stopper;
    if (c.stop)
      stopper = std::thread([&] {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             HttpLog().find("/silent") == std::string::npos && std::chrono::steady_clock::now() < end;)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stopped = std::chrono::steady_clock::now();
        engine.RequestCancel();
      });
    EXPECT_EQ(engine.RunUpdateCheck(&offer), 0);
    const auto ended = std::chrono::steady_clock::now();
    if (stopper.joinable()) stopper.join();
    if (c.stop) {
      EXPECT_LT(ended - stopped, std::chrono::seconds(2));
    }
    EXPECT_TRUE(offer.empty());
    EXPECT_EQ(Log(), LogBytes(CheckEntry(engine.StartTime(), engine.EndTime(), notCompleted)));
  }
}

// A USB printer whose device another driver than the printer class driver
// runs is still asked, by its port number.
class VendorUsbEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    usbService_ = u"vendorusb";
    EngineTest::SetUp();
  }
};

TEST_F(VendorUsbEngineTest, TheUsbQueuesPrinterIsAskedWhateverDriverRunsIt) {
  Offer(Route::kDescriptionHttp);
  if (IsSkipped() || HasFatalFailure()) return;
  CUpdateChecker engine;
  std::u16string offer;
  ASSERT_EQ(engine.RunUpdateCheck(&offer), 1);
  ASSERT_EQ(engine.Results().size(), 1u);
  for (const CUpdatePrinterInfo& p : engine.Results()[0].Printers) {
    SCOPED_TRACE(qvplat::ToUtf8(p.PrinterName));
    EXPECT_EQ(p.FirmwareStatus, kUpdateFound);
  }
}

TEST_F(EngineTest, UpToDateOrSwitchedOffNothingIsOffered) {
  StartHttp();
  ASSERT_FALSE(HasFatalFailure());
  Offer(Route::kDescriptionHttp, {Firmware(Route::kDescriptionHttp, kDeviceFirmware, kDeviceEngine)});
  ASSERT_FALSE(HasFatalFailure());
  CUpdateChecker engine;
  std::u16string offer;
  EXPECT_EQ(engine.RunUpdateCheck(&offer), 0);
  EXPECT_TRUE(offer.empty());
  EXPECT_EQ(engine.Results()[0].Printers[0].FirmwareStatus, kNothingToDo);
  EXPECT_EQ(Log(), LogBytes(CheckEntry(engine.StartTime(), engine.EndTime(), u"Update is not necessary.")));
  // The user switched the model's firmware check off: no request, no entry.
  SetDword(HKEY_CURRENT_USER, std::u16string(kModelSwitchKey) + u"\\" + kModel, u"FW", 0);
  const int before = Requests();
  const std::string log = Log();
  EXPECT_EQ(engine.RunUpdateCheck(&offer), 0);
  EXPECT_EQ(Requests(), before);
  EXPECT_EQ(Log(), log);
}

// A model checked by the description only (ADDFUNC bit 1) that the
// description does not name has nothing to do, and its key is read with
// read access alone: the installation may protect it.
TEST_F(EngineTest, ADescriptionOnlyModelTheDescriptionDoesNotNameHasNothingToDo) {
  Offer(Route::kListingHttp);
  ASSERT_FALSE(HasFatalFailure());
  const std::u16string key = std::u16string(kModelSwitchKey) + u"\\" + kModel;
  SetDword(HKEY_LOCAL_MACHINE, key, u"ADDFUNC", 2);
  CReg protect;
  ASSERT_EQ(protect.Open(HKEY_LOCAL_MACHINE, key.c_str(), KEY_ALL_ACCESS), ERROR_SUCCESS);
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:P(A;;KR;;;WD)", SDDL_REVISION_1, &sd, nullptr));
  ASSERT_EQ(RegSetKeySecurity(protect.GetKey(), DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
  LocalFree(sd);
  protect.Close();
  CUpdateChecker engine;
  std::u16string offer;
  EXPECT_EQ(engine.RunUpdateCheck(&offer), 0);
  EXPECT_EQ(engine.Results()[0].Printers[0].FirmwareStatus, kNothingToDo);
  // The listing was never asked for.
  EXPECT_EQ(HttpLog().find("GET /p/"), std::string::npos) << HttpLog();
}

// The listing offers twelve-digit firmware: a device that reports the V
// form is not offered it every day for want of halves to compare.
class VFormEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    firmware_ = "V1.02.3";
    engine_ = kNewEngine;
    EngineTest::SetUp();
  }
};

TEST_F(VFormEngineTest, AVFormDeviceIsNotComparedWithTheListingsTwelveDigits) {
  Offer(Route::kListingHttp);
  ASSERT_FALSE(HasFatalFailure());
  CUpdateChecker engine;
  std::u16string offer;
  EXPECT_EQ(engine.RunUpdateCheck(&offer), 0) << qvplat::ToUtf8(offer);
  const CUpdatePrinterInfo& p = engine.Results()[0].Printers[0];
  EXPECT_EQ(p.FirmwareStatus, kNothingToDo);
  EXPECT_EQ(p.FirmwareVersionForm, 3);
  EXPECT_EQ(p.DeviceFwVersion, (Version4{{1, 2, 3, 0}}));
}

// An entry newer only in its engine version and older in its firmware does
// not take the best firmware back: the offer is the newest firmware.
TEST_F(EngineTest, AnEntryNewerOnlyInItsEngineDoesNotDisplaceTheBestFirmware) {
  StartHttp();
  ASSERT_FALSE(HasFatalFailure());
  Offer(Route::kDescriptionHttp, {Firmware(Route::kDescriptionHttp, kNewFirmware, kDeviceEngine),
                                  Firmware(Route::kDescriptionHttp, "201401010000", "1.0.7")});
  ASSERT_FALSE(HasFatalFailure());
  CUpdateChecker engine;
  std::u16string offer;
  ASSERT_EQ(engine.RunUpdateCheck(&offer), 1);
  const CUpdatePrinterInfo& p = engine.Results()[0].Printers[0];
  EXPECT_EQ(p.OfferedFwHigh, 201405u);
  EXPECT_EQ(p.OfferedMcuVersion, (Version4{{1, 0, 5, 0}}));
}

TEST_F(EngineTest, AMissingModelDocumentIsNothingToDoAfterOneRequest) {
  Offer(Route::kDescriptionHttp);
  ASSERT_FALSE(HasFatalFailure());
  std::filesystem::remove(served_ / "d" / "P7410.xml");
  SetDword(HKEY_LOCAL_MACHINE, kUpdaterKey, u"NRETRY", 3);
  CUpdateChecker engine;
  std::u16string offer;
  EXPECT_EQ(engine.RunUpdateCheck(&offer), 0);
  EXPECT_EQ(engine.Results()[0].Printers[0].FirmwareStatus, kNothingToDo);
  const std::string log = HttpLog();
  size_t asked = 0;
  for (size_t at = log.find("/d/P7410.xml"); at != std::string::npos; at = log.find("/d/P7410.xml", at + 1)) ++asked;
  EXPECT_EQ(asked, 1u) << log;
  EXPECT_EQ(Log(), LogBytes(CheckEntry(engine.StartTime(), engine.EndTime(), u"Update is not necessary.")));
}

TEST_F(EngineTest, PortKindsFollowTheMonitorThenTheNamesPrefix) {
  struct Case {
    const char16_t* port;
    int kind;
  } cases[] = {{u"IP_127.0.0.1", 1}, {u"USB001", 0}, {u"usb001", 0}, {u"No such port", -1}};
  for (const Case& c : cases) EXPECT_EQ(GetPortKind(c.port), c.kind) << qvplat::ToUtf8(c.port);
}

TEST_F(EngineTest, TwoChecksInOneSecondGetTwoWorkFoldersOfTheirOwn) {
  CUpdateChecker engine;
  std::u16string a, b;
  ASSERT_EQ(engine.CreateWorkFolder(&a), 1);
  ASSERT_EQ(engine.CreateWorkFolder(&b), 1);
  EXPECT_NE(a, b);
  qvupd::DeleteFolderTree(a);
  qvupd::DeleteFolderTree(b);
  EXPECT_EQ(engine.CreateWorkFolder(nullptr), 0);
}

TEST_F(EngineTest, TheDriverTableIsSearchedWithoutRegardToCaseAndTheCursorStaysOnTheHit) {
  const std::u16string printers = std::u16string(kUpdaterKey) + u"\\Printers\\";
  SetString(HKEY_LOCAL_MACHINE, printers + u"Other PCL6", u"PrinterModel", u"Quorvel P7410");
  CUpdateSupport table;
  ASSERT_EQ(table.Drivers.size(), 2u);
  CSupportObject query;
  query.PrinterModel = u"QUORVEL p7410";
  size_t at = 0;
  ASSERT_EQ(table.FindNext(&query, at), 1);
  const std::u16string first = query.DriverName;
  EXPECT_EQ(table.FindNext(&query, at), 1);
  EXPECT_EQ(query.DriverName, first);
  query.Reset();
  query.PrinterModel = u"quorvel p7410";
  ++at;
  ASSERT_EQ(table.FindNext(&query, at), 1);
  EXPECT_NE(query.DriverName, first);
  query.Reset();
  query.PrinterModel = u"quorvel p7410";
  ++at;
  EXPECT_EQ(table.FindNext(&query, at), 0);
  query.Reset();
  query.LangStringId = 1033;  // no row has the value
  at = 0;
  EXPECT_EQ(table.FindNext(&query, at), 0);
  EXPECT_EQ(table.Models(), std::vector<std::u16string>{u"Quorvel P7410"});
}

TEST_F(EngineTest, TheUsersFirmwareSwitchIsOnWithoutAKeyAndWithOneOnly) {
  const std::u16string key = std::u16string(kModelSwitchKey) + u"\\" + kModel;
  std::vector<std::u16string> list = {u"left over"};
  ASSERT_EQ(AddModelIfCheckEnabled(u"FW", kModel, &list), 1);
  EXPECT_EQ(list, std::vector<std::u16string>{kModel});
  struct Case {
    DWORD value;
    bool added;
  } cases[] = {{0, false}, {2, false}, {1, true}};
  for (const Case& c : cases) {
    SetDword(HKEY_CURRENT_USER, key, u"FW", c.value);
    AddModelIfCheckEnabled(u"FW", kModel, &list);
    EXPECT_EQ(list.size(), c.added ? 1u : 0u) << c.value;
  }
  SetDword(HKEY_CURRENT_USER, key, u"DRV", 1);
  CReg user;
  ASSERT_EQ(user.Open(HKEY_CURRENT_USER, key.c_str(), KEY_ALL_ACCESS), ERROR_SUCCESS);
  user.DeleteValue(u"FW");
  AddModelIfCheckEnabled(u"FW", kModel, &list);
  EXPECT_TRUE(list.empty());  // a key without the value: off
  EXPECT_EQ(AddModelIfCheckEnabled(u"FW", kModel, nullptr), 0);
}

}  // namespace check_test

namespace check_test {

TEST_F(EngineTest, DriverLanguagesAreResolvedUntilADriverWithoutARow) {
  const std::u16string row = std::u16string(kUpdaterKey) + u"\\Printers\\" + qvdrvinst::kDriverName;
  SetString(HKEY_LOCAL_MACHINE, row, u"PDL", u"PCL6");
  CUpdateChecker engine;
  std::vector<CUpdateDriverInfo> drivers(3);
  drivers[0].DriverName = qvdrvinst::kDriverName;
  drivers[1].DriverName = u"No such driver";
  drivers[2].DriverName = qvdrvinst::kDriverName;
  EXPECT_EQ(engine.ResolveDriverLanguages(&drivers), 1);
  EXPECT_EQ(drivers[0].ModelKey, u"P7410_PCL6");
  EXPECT_EQ(drivers[0].X86Status, kCheckFailed);  // the row names no language data
  EXPECT_TRUE(drivers[2].ModelKey.empty());
  EXPECT_EQ(drivers[2].X86Status, 0);
  EXPECT_EQ(engine.ResolveDriverLanguages(nullptr), 0);
}

}  // namespace check_test

namespace check_test {

// A job waiting on the USB queue holds the firmware query back; a stop
// request ends the wait at once; network queues are never waited for.
TEST_F(EngineTest, TheUsbQueuesJobHoldsTheQueryBackUntilAStop) {
  HANDLE queue = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kUsbQueue), &queue, &all));
  ASSERT_TRUE(SetPrinterW(queue, 0, nullptr, PRINTER_CONTROL_PAUSE));
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"held"), nullptr, const_cast<LPWSTR>(u"RAW")};
  ASSERT_NE(StartDocPrinterW(queue, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  DWORD written = 0;
  char data[] = "job";
  WritePrinter(queue, data, 3, &written);
  EndDocPrinter(queue);
  std::vector<CUpdatePrinterInfo> printers(2);
  printers[0].PrinterName = lmtest::kPrinter;
  printers[0].PortKind = 1;
  printers[1].PrinterName = kUsbQueue;
  printers[1].PortKind = 0;
  CUpdateChecker engine;
  std::vector<CUpdatePrinterInfo> network(printers.begin(), printers.begin() + 1);
  EXPECT_EQ(engine.WaitForIdleUsbQueues(&network), 0);
  EXPECT_EQ(engine.WaitForIdleUsbQueues(nullptr), 0);
  ASSERT_EQ(qvupd::PrinterHasPendingJob(kUsbQueue), 1);
  std::atomic<int> result{-1};
  HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread waiting([&] {
    result = engine.WaitForIdleUsbQueues(&printers);
    SetEvent(finished);
  });
  // Still waiting a good while later (its passes last 300 ms here)...
  EXPECT_EQ(WaitForSingleObject(finished, 1000), static_cast<DWORD>(WAIT_TIMEOUT));
  // ...and over soon after the stop.
  engine.RequestCancel();
  EXPECT_EQ(WaitForSingleObject(finished, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  waiting.join();
  CloseHandle(finished);
  EXPECT_EQ(result.load(), 0);
  SetPrinterW(queue, 0, nullptr, PRINTER_CONTROL_PURGE);
  ClosePrinter(queue);
}

}  // namespace check_test
