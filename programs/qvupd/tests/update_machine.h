// The machine of the updater's end-to-end tests: an older P7410 driver and
// its queue on a standard TCP/IP port or on USB to the printer simulator,
// an update server of the test's own (Python's http.server or pyftpdlib on
// loopback) with signed packages and the description or listing that
// offers them, and what the tests compare: the installed version, the
// printer's versions, the queue's bidirectional support, the update log.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PrintingMachine.h"
#include "core/UpdateRun.h"
#include "local_server.h"
#include "p7410_version.h"
#include "qvdrvinst/DriverInstall.h"
#include "qvpkg/Package.h"
#include "qvplat/devices.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvupd/Pace.h"
#include "qvupd/Registry.h"
#include "qvupd/Scramble.h"
#include "resource.h"
#include "updater_records.h"
#include "win/locale.h"
#include "win/winspool.h"

namespace update_test {

namespace fs = std::filesystem;
using namespace qvupd;
using qvupd_testing::LogBytes;
using qvupd_testing::ServeFrom;
using qvupd_testing::SetDword;
using qvupd_testing::SetString;
using qvupd_testing::SetXData;
using qvupd_testing::StoredDword;
using qvupd_testing::When;

constexpr char16_t kModel[] = u"Quorvel P7410";
constexpr char kDeviceFirmware[] = "201402010000";
constexpr char kDeviceEngine[] = "1.0.5";
constexpr char kNewFirmware[] = "201405010000";
constexpr char kNewEngine[] = "1.0.6";

// What the page would be told, recorded; a hook may act at a step.
class RecordingHost : public RunHost {
 public:
  void Range(int low, int high) override { ranges.emplace_back(low, high); }
  void Step(int position, UINT id) override {
    steps.emplace_back(position, id);
    if (onStep) onStep(position, id);
  }
  int Message(UINT id, UINT) override {
    messages.push_back(id);
    return IDOK;
  }
  void Animate(bool on) override { animations.push_back(on); }
  void ShowFrame(bool shown) override { frames.push_back(shown); }
  void Done() override { ++done; }

  std::vector<std::pair<int, int>> ranges;
  std::vector<std::pair<int, UINT>> steps;
  std::vector<UINT> messages;
  std::vector<bool> animations, frames;
  int done = 0;
  std::function<void(int, UINT)> onStep;
};

inline std::u16string Utf16(const std::string& text) { return qvplat::FromUtf8(text); }

// The driver's configuration file (its Windows path).
inline std::u16string ConfigFile() {
  DWORD needed = 0, count = 0;
  EnumPrinterDriversW(nullptr, nullptr, 3, nullptr, 0, &needed, &count);
  std::vector<BYTE> list(needed ? needed : 1);
  if (!needed || !EnumPrinterDriversW(nullptr, nullptr, 3, list.data(), needed, &needed, &count)) return {};
  const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(list.data());
  for (DWORD i = 0; i < count; ++i)
    if (info[i].pName && std::u16string(info[i].pName) == qvdrvinst::kDriverName && info[i].pConfigFile)
      return info[i].pConfigFile;
  return {};
}

inline Version4 InstalledVersion() {
  Version4 v;
  GetInstalledDriverVersion(qvdrvinst::kDriverName, kEnvironmentX64, &v);
  return v;
}

inline bool Bidi(const std::u16string& printer) {
  HANDLE h = nullptr;
  std::u16string name = printer;
  if (!OpenPrinterW(name.data(), &h, nullptr)) return false;
  DWORD needed = 0;
  GetPrinterW(h, 5, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  const bool ok = needed && GetPrinterW(h, 5, info.data(), needed, &needed);
  ClosePrinter(h);
  return ok && (reinterpret_cast<PRINTER_INFO_5W*>(info.data())->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI);
}

inline std::u16string Text(UINT id) { return CRsrcEx().String(id); }

// Routes of a run: the description over HTTP or FTP, or the listing (HTML
// links or an FTP folder) when the server has no description.
enum class Route { kDescriptionHttp, kDescriptionFtp, kListingHttp, kListingFtp };

class UpdateMachine : public lmtest::PrintingMachine {
 protected:
  void SetUp() override {
    PrintingMachine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    UpdaterPace().SetPercent(1);
    signer_ = qvpkg::MakeSigner(root() / "keys", "publisher");
    qvplat::SetMachineSetting("trustedpublishers", signer_.certificate.string());
    served_ = root() / "served";
    fs::create_directories(served_ / "d");
    fs::create_directories(served_ / "p");
    fs::create_directories(root() / "c" / "log");
    SetString(HKEY_LOCAL_MACHINE, kUpdaterKey, kDriverInstallerValue, u"setup.exe");
    SetString(HKEY_LOCAL_MACHINE, kUpdaterKey, kFirmwareToolValue, u"FWTOOL.EXE");
    SetString(HKEY_LOCAL_MACHINE, kUpdaterKey, u"UpdaterLogPath", u"C:\\log\\updater.log");
    SetDword(HKEY_LOCAL_MACHINE, kUpdaterKey, u"NRETRY", 1);
  }
  void TearDown() override {
    http_.reset();
    ftp_.reset();
    UpdaterPace().SetPercent(0);
    PrintingMachine::TearDown();
  }

  // The older driver on a queue of the port, the printer on it, the
  // driver's row of the updater's printer table.
  void PreparePrinter(const std::u16string& port) {
    Install(port, /*bidi=*/true);
    if (port.rfind(u"USB", 0) == 0) {
      qvsim::SimulatorOptions defaults;
      ASSERT_TRUE(qvplat::AddUsbPrinter({u"USB\\VID_2A7B&PID_7410\\" + Utf16(defaults.serialNumber), 1,
                                         Utf16(UsbDeviceName()), port, u"Printer P7410"}));
    }
    qvsim::SimulatorOptions options;
    options.firmwareVersion = kDeviceFirmware;
    options.engineVersion = kDeviceEngine;
    StartPrinter(options);
    if (HasFatalFailure()) return;
    // The driver's files carry its version: the installed one is older.
    const std::u16string config = ConfigFile();
    ASSERT_FALSE(config.empty());
    bool ok = false;
    const fs::path host = qvplat::ToHostPath(config, &ok);
    ASSERT_TRUE(ok);
    std::string ui = qvpkg::ReadFile(qvplat::ModuleOutputDir() / "kzdrvui.so");
    const uint16_t older[4] = {6, 7, 2, 1};
    ASSERT_TRUE(qvpkg::StampVersion(&ui, older));
    qvpkg::WriteFile(host, ui);
    fs::copy_file(qvplat::ModuleOutputDir() / "qvdrvlang.so", host.parent_path() / "qvdrvlang.dll",
                  fs::copy_options::overwrite_existing);
    // An older driver's files are older: the spooler replaces only older ones.
    const auto olderTime = fs::last_write_time(qvplat::ModuleOutputDir() / "kzdrvui.so") - std::chrono::hours(24);
    fs::last_write_time(host, olderTime);
    fs::last_write_time(host.parent_path() / "qvdrvlang.dll", olderTime);
    ASSERT_EQ(InstalledVersion(), (Version4{{6, 7, 2, 1}}));
    const std::u16string row = std::u16string(kPrintersKey) + u"\\" + qvdrvinst::kDriverName;
    SetString(HKEY_LOCAL_MACHINE, row, u"PrinterModel", kModel);
    SetString(HKEY_LOCAL_MACHINE, row, u"ModelNumber", u"P7410");
    SetString(HKEY_LOCAL_MACHINE, row, u"DrvLangFile", u"qvdrvlang.dll");
    SetDword(HKEY_LOCAL_MACHINE, row, u"DrvLangStrID", 24000);
  }

  std::string DriverPackage(int resultCode = 0, int reboot = 0) {
    qvpkg::DriverPackageOptions options;
    options.resultCode = resultCode;
    options.reboot = reboot;
    return qvpkg::DriverPackage(options, signer_);
  }
  std::string FirmwarePackage(const std::string& firmware, const std::string& engine) {
    qvpkg::FirmwarePackageOptions options;
    options.firmware = qvsim::FirmwareJob(std::string(60000, 'F'), firmware, engine);
    return qvpkg::FirmwarePackage(options, signer_, qvplat::ModuleOutputDir() / "qvfwsend");
  }

  void StartHttp(std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"--root", served_.string()});
    http_ = std::make_unique<qvtest::LocalServer>("python3", "http_server.py", extra);
    ASSERT_NE(http_->port(), 0);
    base_ = "http://127.0.0.1:" + std::to_string(http_->port()) + "/";
  }
  void StartFtp() {
    ftp_ = std::make_unique<qvtest::LocalServer>(qvtest::SystemPython(), "ftp_server.py",
                                                 std::vector<std::string>{"--root", served_.string(), "--port", "21"});
    ASSERT_EQ(ftp_->port(), 21);
  }

  // The module of a package in the description, with its size and hash.
  qvpkg::DescribedModule Module(const std::string& kind, const std::string& file, const std::string& bytes,
                                Route route) {
    qvpkg::DescribedModule m;
    m.kind = kind;
    m.file = file;
    ServeFrom(&m, route == Route::kDescriptionFtp, "p", base_ + "p");
    m.size = bytes.size();
    m.sha256 = qvpkg::Sha256Hex(bytes);
    if (kind == "drv") {
      m.driverName = qvplat::ToUtf8(qvdrvinst::kDriverName);
      m.ver64 = P7410_VERSION_TEXT;
    } else {
      m.essver = kNewFirmware;
      m.mcuver = kNewEngine;
    }
    return m;
  }

  // The description's index and the model's document on the server, the
  // built-in locations pointing at them.
  void Describe(Route route, const std::vector<qvpkg::DescribedModule>& modules) {
    qvpkg::DescribedModel model;
    model.key = "Quorvel_P7410";
    model.file = "P7410.xml";
    ServeFrom(&model, route == Route::kDescriptionFtp, "d", base_ + "d/");
    const std::string index = qvpkg::IndexDocument({model});
    const std::string document = qvpkg::ModelDocument(qvplat::ToUtf8(kModel), modules);
    std::string error;
    ASSERT_TRUE(qvpkg::ValidateDescription(index, qvpkg::IndexSchema(), &error)) << error;
    qvpkg::WriteFile(served_ / "d" / "FWUpdater.xml", qvpkg::ScrambleDescription(index));
    qvpkg::WriteFile(served_ / "d" / "P7410.xml", qvpkg::ScrambleDescription(document));
    Locate(route);
  }
  void Locate(Route route) {
    SetXData(0, "FWUpdater.xml");
    if (route == Route::kDescriptionHttp || route == Route::kListingHttp) {
      SetXData(1, base_ + "d");
    } else {
      SetXData(2, "127.0.0.1");
      SetXData(3, "d");
      SetXData(4, "qv");
      SetXData(5, "secret");
    }
    if (route == Route::kListingHttp) {
      // The description's index knows other models only.
      qvpkg::DescribedModel other;
      other.key = "Quorvel_P5000";
      other.file = "P5000.xml";
      other.http = base_ + "d/";
      qvpkg::WriteFile(served_ / "d" / "FWUpdater.xml", qvpkg::ScrambleDescription(qvpkg::IndexDocument({other})));
      SetString(HKEY_LOCAL_MACHINE, kUpdaterKey, u"HTTP", Utf16(base_ + "p/"));
    }
    if (route == Route::kListingFtp) {
      SetString(HKEY_LOCAL_MACHINE, kUpdaterKey, u"FTP", u"127.0.0.1");
      SetString(HKEY_LOCAL_MACHINE, kUpdaterKey, u"FTPDIR", u"p");
    }
  }
  void Serve(const std::string& name, const std::string& bytes) { qvpkg::WriteFile(served_ / "p" / name, bytes); }
  // The listing's page of links (the server lists the folder itself).
  void StartServer(Route route) {
    if (route == Route::kDescriptionFtp || route == Route::kListingFtp) StartFtp();
    else StartHttp();
  }

  CUpdateInfoData Data(bool drivers = true, bool firmware = true) {
    CUpdateInfoData data;
    data.model = kModel;
    data.printer = lmtest::kPrinter;
    data.startMode = 1;
    data.choicesDrv = {{kModel, drivers ? 1 : 2}};
    data.choicesFw = {{kModel, firmware ? 1 : 2}};
    data.support.ReadPrinterRecords();
    GetLocalTime(&data.startTime);
    return data;
  }

  void RunUpdate(CUpdateInfoData* data, RecordingHost* host) {
    CFtpSession ftp;
    CHttpSession http;
    CXmlData xml;
    CUpdateRun run(*data, flags_, ftp, http, xml, *host);
    {
      std::lock_guard<std::mutex> lock(cancelLock_);
      cancel_ = [&] {
        flags_.stop = 1;
        http.Cancel();
        ftp.Cancel();
      };
    }
    run.Run();
    // A cancel under way finishes first: the run it stops may end while it
    // still reaches the sessions, which go when this returns.
    std::lock_guard<std::mutex> lock(cancelLock_);
    cancel_ = nullptr;
  }
  // The Cancel button of the run RunUpdate runs, from any thread; nothing
  // once that run has ended.
  void CancelRun() {
    std::lock_guard<std::mutex> lock(cancelLock_);
    if (cancel_) cancel_();
  }

  std::string Log() const { return qvpkg::ReadFile(root() / "c" / "log" / "updater.log"); }
  // The temporary folders of runs left behind.
  static int WorkFolders() {
    char16_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((std::u16string(temp) + u"Quorvel*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do ++n;
    while (FindNextFileW(h, &found));
    FindClose(h);
    return n;
  }

  // The whole entry of a run that updated both.
  std::u16string UpdatedEntry(const CUpdateInfoData& data) {
    const std::u16string done = Text(IDS_RESULT_DONE);
    return std::u16string(50, u'=') + u"\r\n" + When(data.startTime) + u" Start Update\r\n" +
           u"Printer Driver:  " + done + u"\r\n" + u"    Quorvel Printer P7410 PCL6\r\n" +
           u"        6.7.2.1 -> " + Utf16(P7410_VERSION_TEXT) + u"\r\n" + u"Firmware:  " + done + u"\r\n" +
           u"    Firmware Version\r\n        201402010000 -> 201405010000\r\n" +
           u"    Engine Version\r\n        1.0.5 -> 1.0.6\r\n" + When(data.endTime) + u" End Update\r\n\r\n";
  }

  void ExpectUpdated(const CUpdateInfoData& data, const std::u16string& port) {
    ASSERT_EQ(data.drivers.size(), 1u);
    EXPECT_EQ(DriverStatus(data), kResultUpdated);
    EXPECT_EQ(data.resultFirmware, kResultUpdated);
    EXPECT_EQ(InstalledVersion(), (Version4{{6, 7, 2, 2}}));
    EXPECT_EQ(printer().FirmwareUpdates(), 1);
    EXPECT_EQ(printer().FirmwareRefusals(), 0);
    EXPECT_EQ(printer().FirmwareVersion(), kNewFirmware);
    EXPECT_EQ(printer().EngineVersion(), kNewEngine);
    EXPECT_TRUE(data.refusals.empty());
    EXPECT_TRUE(Bidi(lmtest::kPrinter)) << "the queue on " << qvplat::ToUtf8(port) << " lost its bidi support";
    EXPECT_EQ(Log(), LogBytes(UpdatedEntry(data)));
    EXPECT_EQ(WorkFolders(), 0);
    // The queue kept its name and port, now on the newer driver.
    std::u16string name = lmtest::kPrinter;
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(h, 2, info.data(), needed, &needed));
    ClosePrinter(h);
    EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pPortName), port);
  }

  // The newer driver and firmware on the server, as the route offers them.
  void OfferUpdates(Route route) {
    StartServer(route);
    if (HasFatalFailure()) return;
    const std::string driver = DriverPackage(), firmware = FirmwarePackage(kNewFirmware, kNewEngine);
    if (route == Route::kDescriptionHttp || route == Route::kDescriptionFtp) {
      Serve("P7410_DRV.exe", driver);
      Serve("P7410_FW.exe", firmware);
      Describe(route, {Module("drv", "P7410_DRV.exe", driver, route), Module("fw", "P7410_FW.exe", firmware, route)});
    } else {
      // Older and other names beside them: the newest of each kind is taken.
      Serve("P7410_DRV_ENG_6-7-2-2_0-0-0-0.exe", driver);
      Serve("P7410_DRV_ENG_6-7-2-0_0-0-0-0.exe", "not this one");
      Serve("P7410_DRV_DEU_6-7-3-0_0-0-0-0.exe", "not this language");
      Serve("P7410_FW_201405010000_1-0-6.exe", firmware);
      Serve("P7410_FW_201403010000_1-0-6.exe", "not this one");
      Locate(route);
    }
  }

  // The user's stored choices: the check settings and the model's
  // products, so that the settings dialog does not open by itself.
  static void StoreChoices(const std::u16string& model, DWORD firmware, DWORD drivers) {
    SetDword(HKEY_CURRENT_USER, kUpdaterKey, u"UPDATE", 1);
    SetDword(HKEY_CURRENT_USER, kUpdaterKey, u"DAY", 30);
    const std::u16string key = std::u16string(kChoiceKey) + u"\\" + model;
    SetDword(HKEY_CURRENT_USER, key, u"FW", firmware);
    SetDword(HKEY_CURRENT_USER, key, u"DRV", drivers);
    SetDword(HKEY_CURRENT_USER, key, u"SSW", 2);
  }

  qvpkg::Signer signer_;
  fs::path served_;
  std::unique_ptr<qvtest::LocalServer> http_, ftp_;
  std::string base_;
  RunFlags flags_;
  std::mutex cancelLock_;
  std::function<void()> cancel_;
};

}  // namespace update_test
