// Test helper of the plug-in's tests: the printer simulator plugged in as the
// USB printer of port USB001 (asked through the local printer-information
// library, which is put among the driver's files), and the queue moved to a
// port.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PrinterSim.h"
#include "installed_p7410.h"
#include "qvplat/devices.h"
#include "qvplat/text.h"
#include "win/winspool.h"

namespace kzuitest {

// The simulator with two trays and 1 GB of memory, as USB001's printer.
inline void PlugUsbPrinter(std::unique_ptr<qvsim::PrinterSimulator>& device) {
  ASSERT_NO_FATAL_FAILURE(kzfwtest::InstallDriverModule("kzpii.so", u"kzpii.dll"));
  const std::string name = "@qv-usb-printer-" + std::to_string(GetCurrentProcessId());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\USB Monitor\\Ports\\USB001", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string wide = qvplat::FromUtf8(name);
  RegSetValueExW(key, u"Device", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                 static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  qvsim::SimulatorOptions options;
  options.rawPort = 0;
  options.snmpPort = 0;
  options.usbDevice = name;
  options.configLines = {"IN TRAYS [2 ENUMERATED]", "\tINTRAY1", "\tINTRAY2", "MEMORY=1048576"};
  device = std::make_unique<qvsim::PrinterSimulator>(options);
  std::string why;
  ASSERT_TRUE(device->Start(&why)) << why;
  ASSERT_TRUE(qvplat::AddUsbPrinter({u"USB\\VID_2A7B&PID_7410\\QV7410S0001", 1, wide, u"USB001", u"Printer P7410"}));
}

inline void MovePrinterTo(HANDLE printer, const std::u16string& port) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  ASSERT_TRUE(GetPrinterW(printer, 2, info.data(), needed, &needed));
  auto* record = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
  std::u16string name = port;
  record->pPortName = name.data();
  ASSERT_TRUE(SetPrinterW(printer, 2, info.data(), 0)) << GetLastError();
}

}  // namespace kzuitest
