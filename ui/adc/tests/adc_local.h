// Test fixture of the device-configuration tests: the P7410 installed on
// port USB001 with the printer-information library among the driver's files,
// and the printer simulator plugged in as that port's USB printer (Plug).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HostFlag.h"
#include "PrinterSim.h"
#include "installed_p7410.h"
#include "qvplat/devices.h"
#include "qvplat/machine.h"
#include "win/winspool.h"

namespace adctest {

// A P7410 on a USB port is asked through the local library over its own
// device: the printer simulator plugged in as the printer of USB001.
class LocalP7410 : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    if (HasFatalFailure()) return;
    Kzpf::SetPscriptHostFlag(Kzpf::kHostUnidrv);
    ASSERT_NO_FATAL_FAILURE(kzfwtest::InstallDriverModule("kzpii.so", u"kzpii.dll"));
    // The USB port of the printer's device, as the USB monitor keeps it.
    usbDevice_ = "@qv-adc-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++tests_);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\USB Monitor\\Ports\\USB001", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string device = qvplat::FromUtf8(usbDevice_);
    RegSetValueExW(key, u"Device", 0, REG_SZ, reinterpret_cast<const BYTE*>(device.c_str()),
                   static_cast<DWORD>((device.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    ASSERT_NO_FATAL_FAILURE(MovePrinterTo(u"USB001"));
    ASSERT_NO_FATAL_FAILURE(core_.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  }
  void TearDown() override {
    core_.Reset();
    if (device_) device_->Stop();
    device_.reset();
    kzfwtest::InstalledP7410::TearDown();
  }
  void MovePrinterTo(const std::u16string& port) {
    DWORD needed = 0;
    GetPrinterW(printer(), 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(printer(), 2, info.data(), needed, &needed));
    auto* record = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    std::u16string name = port;
    record->pPortName = name.data();
    ASSERT_TRUE(SetPrinterW(printer(), 2, info.data(), 0)) << GetLastError();
  }
  void Plug(qvsim::SimulatorOptions options) {
    options.rawPort = 0;
    options.snmpPort = 0;
    options.usbDevice = usbDevice_;
    if (device_) device_->Stop();
    device_ = std::make_unique<qvsim::PrinterSimulator>(options);
    std::string why;
    ASSERT_TRUE(device_->Start(&why)) << why;
    if (std::exchange(plugged_, true)) return;
    ASSERT_TRUE(qvplat::AddUsbPrinter({u"USB\\VID_2A7B&PID_7410\\QV7410S0001", 1,
                                       qvplat::FromUtf8(options.usbDevice), u"USB001", u"Printer P7410"}));
  }
  std::string Setting(const char* feature) {
    std::string value;
    return SUCCEEDED(core_.manager->GetValue(std::string(feature), value)) ? value : "?";
  }
  kzfwtest::InstalledManager core_;
  std::unique_ptr<qvsim::PrinterSimulator> device_;
  std::string usbDevice_;
  bool plugged_ = false;
  static inline int tests_ = 0;
};

}  // namespace adctest
