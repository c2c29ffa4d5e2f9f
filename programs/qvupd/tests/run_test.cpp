// The update run end to end on the machine of update_machine.h, run as the
// progress page runs it: packages refused before they run (not the
// described file, no hash, another publisher, damaged after signing),
// nothing older offered, a name that leaves the work folder not fetched, a
// cancel during the download, a restart asked by the package and a failed
// installer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "update_machine.h"

namespace run_test {

using namespace update_test;

using Clock = std::chrono::steady_clock;

// How many connections to the port wait for their handshake (SYN-SENT in the
// table of TCP sockets of the test's network).
int SynSent(unsigned short port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  char remote[64];
  unsigned state = 0;
  int n = 0;
  while (std::getline(table, line)) {
    if (std::sscanf(line.c_str(), "%*s %*s %63s %x", remote, &state) != 2) continue;
    const char* colon = std::strchr(remote, ':');
    if (colon && std::strtoul(colon + 1, nullptr, 16) == port && state == 2) ++n;
  }
  return n;
}

// Whether the server's log holds the text yet.
bool Logged(const fs::path& log, const std::string& text) {
  std::ifstream in(log, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  return all.find(text) != std::string::npos;
}

class UpdateRunTest : public UpdateMachine {};

// The printers of the registered drivers: a driver's row names it exactly.
TEST_F(UpdateRunTest, TheSupportedPrintersAreThoseOfARowsExactDriverName) {
  PreparePrinter(u"IP_127.0.0.1");
  if (HasFatalFailure()) return;
  std::vector<std::u16string> printers;
  ASSERT_TRUE(GetSupportedPrinters(&printers));
  EXPECT_EQ(printers, std::vector<std::u16string>{lmtest::kPrinter});
  CReg key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kPrintersKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteTreeW(key.GetKey(), qvdrvinst::kDriverName), ERROR_SUCCESS);
  key.Close();
  SetString(HKEY_LOCAL_MACHINE, std::u16string(kPrintersKey) + u"\\quorvel printer p7410 pcl6", u"PrinterModel", kModel);
  printers.clear();
  ASSERT_TRUE(GetSupportedPrinters(&printers));
  EXPECT_TRUE(printers.empty()) << "a row of the name in another case";
}

// ---- Refusals

TEST_F(UpdateRunTest, APackageThatIsNotTheDescribedFileNeverRuns) {
  PreparePrinter(u"IP_127.0.0.1");
  if (HasFatalFailure()) return;
  StartHttp();
  const std::string driver = DriverPackage(), firmware = FirmwarePackage(kNewFirmware, kNewEngine);
  // Another package of the same publisher in the described one's place:
  // signed, of the size the description gives, not of its hash.
  const std::string other = DriverPackage(0, 1);
  Serve("P7410_DRV.exe", other);
  Serve("P7410_FW.exe", firmware);
  qvpkg::DescribedModule drv = Module("drv", "P7410_DRV.exe", driver, Route::kDescriptionHttp);
  drv.size = other.size();
  qvpkg::DescribedModule fw = Module("fw", "P7410_FW.exe", firmware, Route::kDescriptionHttp);
  fw.sha256.clear();  // no hash: not run either
  Describe(Route::kDescriptionHttp, {drv, fw});
  CUpdateInfoData data = Data();
  RecordingHost host;
  RunUpdate(&data, &host);
  EXPECT_EQ(DriverStatus(data), kResultFailed);
  EXPECT_EQ(data.resultFirmware, kResultFailed);
  EXPECT_EQ(InstalledVersion(), (Version4{{6, 7, 2, 1}}));
  EXPECT_EQ(printer().FirmwareUpdates(), 0);
  ASSERT_EQ(data.refusals.size(), 2u);
  EXPECT_EQ(data.refusals[0].package, u"P7410_DRV.exe");
  EXPECT_EQ(data.refusals[0].reason, kRunHashMismatch);
  EXPECT_EQ(data.refusals[1].package, u"P7410_FW.exe");
  EXPECT_EQ(data.refusals[1].reason, kRunNoHash);
  const std::u16string failed = Text(IDS_RESULT_FAILED);
  const std::u16string expected =
      std::u16string(50, u'=') + u"\r\n" + When(data.startTime) + u" Start Update\r\n" + u"Printer Driver:  " + failed +
      u"\r\n    Quorvel Printer P7410 PCL6\r\n        6.7.2.1 -> 6.7.2.1\r\n" + u"Firmware:  " + failed +
      u"\r\n    Firmware Version\r\n        201402010000 -> 201402010000\r\n" +
      u"    Engine Version\r\n        1.0.5 -> 1.0.5\r\n" +
      u"    P7410_DRV.exe was not run: it is not the file the update description names.\r\n" +
      u"    P7410_FW.exe was not run: it is not the file the update description names.\r\n" + When(data.endTime) +
      u" End Update\r\n\r\n";
  EXPECT_EQ(Log(), LogBytes(expected));
  EXPECT_EQ(WorkFolders(), 0);
}

TEST_F(UpdateRunTest, AListedPackageOfAnotherPublisherNeverRuns) {
  PreparePrinter(u"IP_127.0.0.1");
  if (HasFatalFailure()) return;
  StartHttp();
  const qvpkg::Signer stranger = qvpkg::MakeSigner(root() / "keys", "stranger");
  qvpkg::DriverPackageOptions options;
  Serve("P7410_DRV_ENG_6-7-2-2_0-0-0-0.exe", qvpkg::DriverPackage(options, stranger));
  // The publisher's own firmware package, one byte changed after signing.
  std::string damaged = FirmwarePackage(kNewFirmware, kNewEngine);
  damaged[damaged.size() / 3] ^= 0x20;
  Serve("P7410_FW_201405010000_1-0-6.exe", damaged);
  Locate(Route::kListingHttp);
  CUpdateInfoData data = Data();
  RecordingHost host;
  RunUpdate(&data, &host);
  EXPECT_EQ(DriverStatus(data), kResultFailed);
  EXPECT_EQ(data.resultFirmware, kResultFailed);
  EXPECT_EQ(InstalledVersion(), (Version4{{6, 7, 2, 1}}));
  ASSERT_EQ(data.refusals.size(), 2u);
  EXPECT_EQ(data.refusals[0].reason, kRunUnsigned);
  EXPECT_EQ(data.refusals[1].reason, kRunUnsigned);
  EXPECT_EQ(data.refusals[1].package, u"P7410_FW_201405010000_1-0-6.exe");
  EXPECT_TRUE(Bidi(lmtest::kPrinter));
}

TEST_F(UpdateRunTest, NothingOlderIsOfferedAndANameThatLeavesTheFolderIsNotFetched) {
  PreparePrinter(u"IP_127.0.0.1");
  if (HasFatalFailure()) return;
  StartHttp();
  const std::string driver = DriverPackage(), firmware = FirmwarePackage("201405010000", "1.0.4");
  Serve("P7410_DRV.exe", driver);
  Serve("P7410_FW.exe", firmware);
  qvpkg::DescribedModule drv = Module("drv", "P7410_DRV.exe", driver, Route::kDescriptionHttp);
  drv.ver64 = "6.7.2.0";  // older than the installed one
  qvpkg::DescribedModule fw = Module("fw", "P7410_FW.exe", firmware, Route::kDescriptionHttp);
  fw.mcuver = "1.0.4";  // newer firmware, older engine: it would take the engine back
  Describe(Route::kDescriptionHttp, {drv, fw});
  CUpdateInfoData data = Data();
  RecordingHost host;
  RunUpdate(&data, &host);
  EXPECT_EQ(DriverStatus(data), kResultNotNecessary);
  EXPECT_EQ(data.resultFirmware, kResultNotNecessary);
  EXPECT_EQ(printer().FirmwareUpdates(), 0);

  // A newer driver under a name that leaves the work folder: not fetched.
  drv = Module("drv", "..\\P7410_DRV.exe", driver, Route::kDescriptionHttp);
  Describe(Route::kDescriptionHttp, {drv});
  CUpdateInfoData again = Data(true, false);
  RecordingHost second;
  RunUpdate(&again, &second);
  EXPECT_EQ(DriverStatus(again), kResultFailed);
  EXPECT_EQ(InstalledVersion(), (Version4{{6, 7, 2, 1}}));
  EXPECT_FALSE(fs::exists(root() / "c" / "P7410_DRV.exe"));
  EXPECT_EQ(WorkFolders(), 0);
  // The log says which name was refused and why.
  ASSERT_EQ(again.refusals.size(), 1u);
  EXPECT_EQ(again.refusals[0].package, u"..\\P7410_DRV.exe");
  EXPECT_EQ(again.refusals[0].reason, kRunBadName);
  const std::string why = LogBytes(u"    ..\\P7410_DRV.exe was not fetched: it is no plain file name of the update's "
                                   u"folder.\r\n").substr(2);
  EXPECT_NE(Log().find(why), std::string::npos);
}

// A package whose installer reports success while the driver stays as it
// was has not updated the driver: the result is read from what is
// installed, and the log says the version stayed.
TEST_F(UpdateRunTest, AnInstallerThatReportsSuccessWithoutInstallingIsAFailure) {
  PreparePrinter(u"IP_127.0.0.1");
  if (HasFatalFailure()) return;
  StartHttp();
  qvpkg::DriverPackageOptions options;
  options.install = false;
  const std::string driver = qvpkg::DriverPackage(options, signer_);
  Serve("P7410_DRV.exe", driver);
  Describe(Route::kDescriptionHttp, {Module("drv", "P7410_DRV.exe", driver, Route::kDescriptionHttp)});
  CUpdateInfoData data = Data(true, false);
  RecordingHost host;
  RunUpdate(&data, &host);
  EXPECT_EQ(InstalledVersion(), (Version4{{6, 7, 2, 1}}));
  EXPECT_EQ(DriverStatus(data), kResultFailed);
  const std::string stayed =
      LogBytes(u"Printer Driver:  " + Text(IDS_RESULT_FAILED) + u"\r\n    Quorvel Printer P7410 PCL6\r\n"
               u"        6.7.2.1 -> 6.7.2.1\r\n").substr(2);
  EXPECT_NE(Log().find(stayed), std::string::npos);
}

TEST_F(UpdateRunTest, ACancelDuringTheDownloadLeavesNoFileAndIsLogged) {
  PreparePrinter(u"IP_127.0.0.1");
  if (HasFatalFailure()) return;
  StartHttp({"--rate", "200000"});
  const std::string big = qvpkg::Sign(qvpkg::MakePackage({{"pad.bin", std::string(4 << 20, 'x')}}), signer_);
  Serve("P7410_DRV.exe", big);
  Describe(Route::kDescriptionHttp, {Module("drv", "P7410_DRV.exe", big, Route::kDescriptionHttp)});
  CUpdateInfoData data = Data(true, false);
  RecordingHost host;
  std::thread canceller;
  host.onStep = [&](int position, UINT) {
    if (position != 2) return;
    // The Cancel button, half a second into the download.
    canceller = std::thread([this] {
      Sleep(500);
      CancelRun();
    });
  };
  RunUpdate(&data, &host);
  if (canceller.joinable()) canceller.join();
  EXPECT_EQ(DriverStatus(data), kResultCancelled);
  EXPECT_EQ(InstalledVersion(), (Version4{{6, 7, 2, 1}}));
  EXPECT_EQ(WorkFolders(), 0);
  const std::string log = Log();
  const std::string cancelled = LogBytes(u"Printer Driver:  " + Text(IDS_RESULT_CANCELLED) + u"\r\n").substr(2);
  EXPECT_NE(log.find(cancelled), std::string::npos);
}

// A cancel ends the run within two seconds whatever the server is stuck at:
// the connection, the answer's head, a package's body, the FTP greeting,
// the listing; the run ends cancelled, as its log says, with nothing left.
TEST_F(UpdateRunTest, ACancelEndsTheRunAtOnceWhateverTheServerIsStuckAt) {
  PreparePrinter(u"IP_127.0.0.1");
  if (HasFatalFailure()) return;
  enum Stage { kConnect, kHead, kBody, kFtpGreeting, kFtpListing };
  const fs::path log = root() / "stall.log";
  for (Stage stage : {kConnect, kHead, kBody, kFtpGreeting, kFtpListing}) {
    SCOPED_TRACE(stage);
    fs::remove(log);
    http_.reset();
    ftp_.reset();
    std::unique_ptr<qvtest::LocalServer> listener;
    std::function<bool()> stuck;
    switch (stage) {
      case kConnect: {
        listener = std::make_unique<qvtest::LocalServer>("python3", "stalled_listener.py",
                                                         std::vector<std::string>{"--mode", "unaccepted"});
        SetXData(0, "FWUpdater.xml");
        SetXData(1, "http://127.0.0.1:" + std::to_string(listener->port()) + "/d");
        const int filling = SynSent(listener->port());
        stuck = [filling, port = listener->port()] { return SynSent(port) > filling; };
        break;
      }
      case kHead:
        StartHttp({"--log", log.string()});
        SetXData(0, "FWUpdater.xml");
        SetXData(1, base_ + "silent");
        stuck = [log] { return Logged(log, "/silent"); };
        break;
      case kBody: {
        StartHttp({"--log", log.string()});
        const std::string driver = DriverPackage();
        qvpkg::DescribedModule drv = Module("drv", "65536", driver, Route::kDescriptionHttp);
        drv.http = base_ + "stall/";  // 64 KiB of the package, then silence
        Describe(Route::kDescriptionHttp, {drv});
        stuck = [log] { return Logged(log, "/stall/65536"); };
        break;
      }
      case kFtpGreeting:
        listener = std::make_unique<qvtest::LocalServer>(
            "python3", "stalled_listener.py",
            std::vector<std::string>{"--mode", "silent", "--port", "21", "--log", log.string()});
        Locate(Route::kDescriptionFtp);
        stuck = [log] { return Logged(log, "stalled"); };
        break;
      case kFtpListing:
        ftp_ = std::make_unique<qvtest::LocalServer>(
            qvtest::SystemPython(), "ftp_server.py",
            std::vector<std::string>{"--root", served_.string(), "--port", "21", "--stall", "list", "--log",
                                     log.string()});
        Locate(Route::kDescriptionFtp);
        stuck = [log] { return Logged(log, "stalled"); };
        break;
    }
    CUpdateInfoData data = Data(true, false);
    RecordingHost host;
    std::atomic<bool> cancelled{false};
    Clock::time_point cancelAt;
    std::thread canceller([&] {
      for (auto end = Clock::now() + std::chrono::seconds(30); !stuck() && Clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      cancelAt = Clock::now();
      cancelled = true;
      CancelRun();
    });
    RunUpdate(&data, &host);
    const auto ended = Clock::now();
    canceller.join();
    ASSERT_TRUE(cancelled);
    EXPECT_LT(ended - cancelAt, std::chrono::seconds(2));
    EXPECT_EQ(DriverStatus(data), kResultCancelled);
    EXPECT_EQ(host.done, 1);
    EXPECT_EQ(WorkFolders(), 0);
    const std::string cancelledLine = LogBytes(u"Printer Driver:  " + Text(IDS_RESULT_CANCELLED) + u"\r\n").substr(2);
    EXPECT_NE(Log().find(cancelledLine), std::string::npos);
    flags_.Reset();
  }
  EXPECT_EQ(InstalledVersion(), (Version4{{6, 7, 2, 1}}));
}

// A server that never stops sending fills no disk: a package is read up to
// the size its description gives, the index up to a bound of its own; the
// part read goes, and the product fails.
TEST_F(UpdateRunTest, ADownloadEndsAtTheSizeItsDescriptionGives) {
  PreparePrinter(u"IP_127.0.0.1");
  if (HasFatalFailure()) return;
  StartHttp();
  const std::string driver = DriverPackage();
  for (bool endlessIndex : {false, true}) {
    SCOPED_TRACE(endlessIndex ? "the index" : "a package");
    qvpkg::DescribedModule drv = Module("drv", "P7410_DRV.exe", driver, Route::kDescriptionHttp);
    drv.http = base_ + "endless/";
    drv.size = 2772;
    Describe(Route::kDescriptionHttp, {drv});
    if (endlessIndex) SetXData(1, base_ + "endless");
    CUpdateInfoData data = Data(true, false);
    RecordingHost host;
    // Should it never end, the test ends it.
    std::atomic<bool> ran{false};
    std::thread watchdog([&] {
      for (auto end = Clock::now() + std::chrono::seconds(20); !ran && Clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!ran) {
        ADD_FAILURE() << "the download never ended";
        CancelRun();
      }
    });
    RunUpdate(&data, &host);
    ran = true;
    watchdog.join();
    EXPECT_EQ(DriverStatus(data), kResultFailed);
    EXPECT_EQ(WorkFolders(), 0);
    flags_.Reset();
  }
  EXPECT_EQ(InstalledVersion(), (Version4{{6, 7, 2, 1}}));
}

TEST_F(UpdateRunTest, ARestartAskedByThePackageAndAFailedInstallerAreItsResults) {
  PreparePrinter(u"IP_127.0.0.1");
  if (HasFatalFailure()) return;
  StartHttp();
  for (int restart : {1, 0}) {
    const std::string driver = restart ? DriverPackage(0, 1) : DriverPackage(7, 0);
    Serve("P7410_DRV.exe", driver);
    Describe(Route::kDescriptionHttp, {Module("drv", "P7410_DRV.exe", driver, Route::kDescriptionHttp)});
    if (!restart) {
      // The driver went back for the second round.
      const uint16_t older[4] = {6, 7, 2, 1};
      bool ok = false;
      const fs::path host = qvplat::ToHostPath(ConfigFile(), &ok);
      std::string ui = qvpkg::ReadFile(host);
      ASSERT_TRUE(qvpkg::StampVersion(&ui, older));
      qvpkg::WriteFile(host, ui);
    }
    CUpdateInfoData data = Data(true, false);
    RecordingHost host;
    RunUpdate(&data, &host);
    ASSERT_EQ(data.drivers.size(), 1u);
    EXPECT_EQ(data.drivers[0].result64, restart ? kResultRestart : kResultFailed);
    EXPECT_EQ(RestartNeeded(data), restart == 1);
  }
}

}  // namespace run_test
