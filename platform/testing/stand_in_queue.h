// Queues of a driver that is only a record: the spooler of a fresh machine
// takes a version-3 x64 driver whose files ("render.dll", "main.dxd") are
// never loaded, which is all a test of ports, status, listing or removal
// needs of a queue. Each helper fails the calling test where the spooler
// refuses, with its error.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "windows.h"

namespace qvtest {

inline void AddStandInDriver(const std::u16string& name) {
  std::u16string driverName = name, env = u"Windows x64", file = u"render.dll", data = u"main.dxd";
  DRIVER_INFO_3W driver{};
  driver.cVersion = 3;
  driver.pName = driverName.data();
  driver.pEnvironment = env.data();
  driver.pDriverPath = file.data();
  driver.pDataFile = data.data();
  driver.pConfigFile = file.data();
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver))) << GetLastError();
}

// The queue's open handle (the caller closes it), or nullptr with a failure
// of the calling test. A share name makes it a shared queue.
inline HANDLE AddStandInQueue(const std::u16string& name, const std::u16string& port, const std::u16string& driver,
                              const std::u16string& share = {}) {
  std::u16string printer = name, portName = port, driverName = driver, processor = u"winprint", shareName = share;
  PRINTER_INFO_2W info{};
  info.pPrinterName = printer.data();
  info.pPortName = portName.data();
  info.pDriverName = driverName.data();
  info.pPrintProcessor = processor.data();
  if (!share.empty()) {
    info.pShareName = shareName.data();
    info.Attributes = PRINTER_ATTRIBUTE_SHARED;
  }
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  EXPECT_NE(h, nullptr) << "adding the queue " << std::string(name.begin(), name.end()) << ": " << GetLastError();
  return h;
}

// As above, for a queue the test only needs to exist.
inline void AddClosedStandInQueue(const std::u16string& name, const std::u16string& port,
                                  const std::u16string& driver, const std::u16string& share = {}) {
  if (HANDLE h = AddStandInQueue(name, port, driver, share)) ClosePrinter(h);
}

// One document of raw bytes on an open queue; its job id, 0 with a failure
// of the calling test where the spooler refuses it.
inline DWORD PrintRaw(HANDLE printer, const std::string& data, const std::u16string& document = u"Quarterly report") {
  std::u16string name = document;
  DOC_INFO_1W doc{name.data(), nullptr, nullptr};
  const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
  EXPECT_NE(job, 0u) << GetLastError();
  if (job == 0) return 0;
  DWORD written = 0;
  EXPECT_TRUE(WritePrinter(printer, const_cast<char*>(data.data()), static_cast<DWORD>(data.size()), &written));
  EXPECT_EQ(written, data.size());
  EXPECT_TRUE(EndDocPrinter(printer));
  return job;
}

}  // namespace qvtest
