// The machine of the checker's tests: the P7410 driver with one queue on a
// standard TCP/IP port and one on USB, both to the printer simulator, which
// reports older firmware than the test's update server offers; the
// driver's row in the updater's printer table; and the server (Python's
// http.server or pyftpdlib on loopback) with the update description or a
// package listing.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PrintingMachine.h"
#include "local_server.h"
#include "qvdrvinst/DriverInstall.h"
#include "qvpkg/Package.h"
#include "qvplat/devices.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvupd/Pace.h"
#include "qvupd/Registry.h"
#include "updater_records.h"
#include "win/locale.h"
#include "win/winspool.h"

namespace check_test {

namespace fs = std::filesystem;
using qvupd::CReg;
using qvupd::kUpdaterKey;
using qvupd_testing::LogBytes;
using qvupd_testing::ServeFrom;
using qvupd_testing::SetDword;
using qvupd_testing::SetString;
using qvupd_testing::SetXData;
using qvupd_testing::When;

inline constexpr char16_t kModel[] = u"Quorvel P7410";
inline constexpr char16_t kUsbQueue[] = u"P7410 USB";
inline constexpr char kDeviceFirmware[] = "201402010000";
inline constexpr char kDeviceEngine[] = "1.0.5";
inline constexpr char kNewFirmware[] = "201405010000";
inline constexpr char kNewEngine[] = "1.0.6";

// Where the offer comes from: the description over HTTP or FTP, or the
// package listing (HTML links) when the description does not name the model.
enum class Route { kDescriptionHttp, kDescriptionFtp, kListingHttp };

// One checker entry of the log.
inline std::u16string CheckEntry(const SYSTEMTIME& start, const SYSTEMTIME& end, const std::u16string& summary) {
  return std::u16string(50, u'=') + u"\r\n" + When(start) + u" Start Search\r\n" + summary + u"\r\n" + When(end) +
         u" End Search\r\n\r\n";
}

class CheckMachine : public lmtest::PrintingMachine {
 protected:
  void SetUp() override {
    PrintingMachine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    qvupd::UpdaterPace().SetPercent(1);
    served_ = root() / "served";
    fs::create_directories(served_ / "d");
    fs::create_directories(served_ / "p");
    fs::create_directories(root() / "c" / "log");
    SetString(HKEY_LOCAL_MACHINE, kUpdaterKey, u"UpdaterLogPath", u"C:\\log\\updater.log");
    SetDword(HKEY_LOCAL_MACHINE, kUpdaterKey, u"NRETRY", 1);
  }
  void TearDown() override {
    http_.reset();
    ftp_.reset();
    qvupd::UpdaterPace().SetPercent(0);
    PrintingMachine::TearDown();
  }

  // The driver with its queue "P7410" on TCP/IP and "P7410 USB" on USB001,
  // the simulator on both, the driver's row of the printer table.
  void PreparePrinters(const char* firmware = kDeviceFirmware, const char* engine = kDeviceEngine) {
    // The USB port's key before the spooler's first call, which reads it.
    const std::u16string print = u"SYSTEM\\CurrentControlSet\\Control\\Print";
    SetString(HKEY_LOCAL_MACHINE, print + u"\\Monitors\\USB Monitor\\Ports\\USB001", u"Device",
              qvplat::FromUtf8(UsbDeviceName()));
    Install(u"IP_127.0.0.1", /*bidi=*/true);
    if (HasFatalFailure()) return;
    qvsim::SimulatorOptions defaults;
    qvplat::UsbPrinterDevice usb{u"USB\\VID_2A7B&PID_7410\\" + qvplat::FromUtf8(defaults.serialNumber), 1,
                                 qvplat::FromUtf8(UsbDeviceName()), u"USB001", u"Printer P7410"};
    usb.service = usbService_;
    ASSERT_TRUE(qvplat::AddUsbPrinter(usb));
    PRINTER_INFO_2W info{};
    info.pPrinterName = const_cast<LPWSTR>(kUsbQueue);
    info.pPortName = const_cast<LPWSTR>(u"USB001");
    info.pDriverName = const_cast<LPWSTR>(qvdrvinst::kDriverName);
    info.pPrintProcessor = const_cast<LPWSTR>(u"WinPrint");
    info.pDatatype = const_cast<LPWSTR>(u"RAW");
    HANDLE queue = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(queue, nullptr) << GetLastError();
    ClosePrinter(queue);
    qvsim::SimulatorOptions options;
    options.firmwareVersion = firmware;
    options.engineVersion = engine;
    options.usbDevice = UsbDeviceName();  // the same printer on both queues
    StartPrinter(options);
    if (HasFatalFailure()) return;
    const std::u16string row = std::u16string(qvupd::kUpdaterKey) + u"\\Printers\\" + qvdrvinst::kDriverName;
    SetString(HKEY_LOCAL_MACHINE, row, u"PrinterModel", kModel);
    SetString(HKEY_LOCAL_MACHINE, row, u"ModelNumber", u"P7410");
  }

  void StartHttp() {
    http_ = std::make_unique<qvtest::LocalServer>(
        "python3", "http_server.py",
        std::vector<std::string>{"--root", served_.string(), "--log", (root() / "http.log").string()});
    ASSERT_NE(http_->port(), 0);
    base_ = "http://127.0.0.1:" + std::to_string(http_->port()) + "/";
  }
  void StartFtp() {
    ftp_ = std::make_unique<qvtest::LocalServer>(qvtest::SystemPython(), "ftp_server.py",
                                                 std::vector<std::string>{"--root", served_.string(), "--port", "21"});
    if (ftp_->port() != 21) GTEST_SKIP() << "no FTP server on port 21 here";
  }
  // The requests the HTTP server has seen, one line each.
  std::string HttpLog() const {
    std::error_code ec;
    return fs::exists(root() / "http.log", ec) ? qvpkg::ReadFile(root() / "http.log") : std::string();
  }

  // A firmware module of the model's document.
  qvpkg::DescribedModule Firmware(Route route, const std::string& firmware = kNewFirmware,
                                  const std::string& engine = kNewEngine) {
    qvpkg::DescribedModule m;
    m.kind = "fw";
    m.file = "P7410_FW.exe";
    ServeFrom(&m, route == Route::kDescriptionFtp, "p", base_ + "p");
    m.size = 8;
    m.sha256 = qvpkg::Sha256Hex("firmware");
    m.essver = firmware;
    m.mcuver = engine;
    return m;
  }

  // The server offers newer firmware by the route; its built-in locations
  // point at it.
  void Offer(Route route, std::vector<qvpkg::DescribedModule> modules = {}) {
    if (route == Route::kDescriptionFtp) {
      if (!ftp_) StartFtp();
    } else if (!http_) {
      StartHttp();
    }
    if (IsSkipped() || HasFatalFailure()) return;
    qvpkg::DescribedModel model;
    model.key = "Quorvel_P7410";
    model.file = "P7410.xml";
    ServeFrom(&model, route == Route::kDescriptionFtp, "d", base_ + "d/");
    if (route == Route::kListingHttp) {
      // The index knows other models only; the listing has the packages.
      model.key = "Quorvel_P5000";
      model.file = "P5000.xml";
      qvpkg::WriteFile(served_ / "p" / "P7410_FW_201405010000_1-0-6.exe", "firmware");
      qvpkg::WriteFile(served_ / "p" / "P7410_FW_201403010000_1-0-6.exe", "older");
      SetString(HKEY_LOCAL_MACHINE, kUpdaterKey, u"HTTP", qvplat::FromUtf8(base_ + "p/"));
    }
    if (modules.empty()) modules.push_back(Firmware(route));
    qvpkg::WriteFile(served_ / "d" / "FWUpdater.xml", qvpkg::ScrambleDescription(qvpkg::IndexDocument({model})));
    qvpkg::WriteFile(served_ / "d" / "P7410.xml",
                     qvpkg::ScrambleDescription(qvpkg::ModelDocument(qvplat::ToUtf8(kModel), modules)));
    SetXData(0, "FWUpdater.xml");
    if (route == Route::kDescriptionFtp) {
      SetXData(2, "127.0.0.1");
      SetXData(3, "d");
      SetXData(4, "qv");
      SetXData(5, "secret");
    } else {
      SetXData(1, base_ + "d");
    }
  }

  std::string Log() const {
    std::error_code ec;
    return fs::exists(root() / "c" / "log" / "updater.log", ec) ? qvpkg::ReadFile(root() / "c" / "log" / "updater.log")
                                                                : std::string();
  }

  fs::path served_;
  std::unique_ptr<qvtest::LocalServer> http_, ftp_;
  std::string base_;
  // The driver service that runs the USB printer's device.
  std::u16string usbService_ = u"usbprint";
};

}  // namespace check_test
