// A machine with the printer simulator on loopback (TCP 9100 and its SNMP
// agent) in a network of the test's own and on a USB device plugged in as
// the printer of port USB001, the SNMP library in the tool box's folder,
// and the tool box's pauses shortened.
#pragma once

#include "win/winsock2.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "PrinterSim.h"
#include "core/Pace.h"
#include "core/ToolSnmp.h"
#include "fresh_machine.h"
#include "qvplat/devices.h"
#include "qvplat/machine.h"
#include "ui_driver.h"

namespace qvtb::testing {

// Lets the windows work until `done` holds; false when `ms` passed first.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    qvtest::ui::Pump();
    Sleep(10);
  }
  return true;
}

// Runs `script` once from a timer, that is from inside the modal loop the
// caller is about to enter.
inline void RunInModalLoop(std::function<void()> script) {
  static std::function<void()> pending;
  pending = std::move(script);
  SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto run = std::move(pending);
    if (run) run();
  });
}

class ToolBoxMachine : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    std::string why;
    if (!qvsim::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
    // Net-SNMP stays loaded for the life of the process (its start-up table
    // is a known leak the checker excuses while the library is loaded).
    static HMODULE keep = LoadLibraryW(u"qvsnmp.dll");
    ASSERT_NE(keep, nullptr);
    const std::u16string folder = u"C:\\Program Files\\Quorvel\\Tool Box\\";
    bool ok = false;
    std::filesystem::path host = qvplat::ToHostPathForWriting(folder + u"QVSNMP.DLL", &ok);
    ASSERT_TRUE(ok);
    std::filesystem::create_directories(host.parent_path());
    std::error_code ec;
    const std::filesystem::path built = std::filesystem::path(QV_MODULE_PATH_VALUE) / "qvsnmp.so";
    std::filesystem::create_hard_link(built, host, ec);
    if (ec) std::filesystem::copy_file(built, host, ec);
    ASSERT_FALSE(ec) << ec.message();
    SetProgramFolder(folder);
    ResetSnmpVersion();
    SetPacePercent(3);
    // As the program does at its start.
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
    winsock_ = true;
  }

  void TearDown() override {
    if (printer_) printer_->Stop();
    printer_.reset();
    SetProgramFolder(u"");
    SetPacePercent(0);
    if (winsock_) WSACleanup();
    qvtest::FreshMachine::TearDown();
  }

  qvsim::PrinterSimulator& StartPrinter(qvsim::SimulatorOptions options = {}) {
    options.printTime = std::chrono::milliseconds(50);
    // Back before the tool box's paced wait after a restart ends.
    options.rebootTime = std::chrono::milliseconds(100);
    if (options.objectId.empty()) options.objectId = std::string(".") + kModelObjectId;
    if (options.macAddress.empty()) options.macAddress = "00:80:92:AB:CD:EF";
    static int counter = 0;
    if (options.usbDevice.empty())
      options.usbDevice = "@qv-toolbox-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    printer_ = std::make_unique<qvsim::PrinterSimulator>(options);
    std::string why;
    EXPECT_TRUE(printer_->Start(&why)) << why;
    EXPECT_TRUE(qvplat::AddUsbPrinter({u"USB\\VID_2A7B&PID_7410\\" + qvplat::FromUtf8(options.serialNumber), 1,
                                       qvplat::FromUtf8(options.usbDevice), u"USB001", u"Printer P7410"}));
    return *printer_;
  }

  std::unique_ptr<qvsim::PrinterSimulator> printer_;
  bool winsock_ = false;
};

}  // namespace qvtb::testing
