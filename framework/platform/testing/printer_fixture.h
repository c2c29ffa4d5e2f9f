// A fresh machine with the model's driver installed through the spooler and
// printer queues made on it, for the tests of the printer-data code and the
// per-user store.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "KzFile.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/winspool.h"

namespace pdtest {

inline constexpr const char16_t* kDriverName = u"Quorvel P7410";
inline constexpr const char16_t* kDriverKey = u"Software\\Quorvel\\Quorvel Print Driver Data";

// The driver's dependent files, in the order the spooler lists them.
inline const std::vector<std::u16string>& DependentFiles() {
  static const std::vector<std::u16string> files = {u"P7410.dxd", u"old.dxdm.bak", u"P7410_DEVMODE.DXDM",
                                                    u"kzres.dll", u"second.dxdm"};
  return files;
}

class PrinterTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    for (const char16_t* name : {u"kzrender.dll", u"P7410.gpd", u"kzdrvui.dll"}) WriteDriverFile(name, "stub");
    for (const std::u16string& name : DependentFiles()) {
      if (name != u"P7410.dxd") WriteDriverFile(name, "stub");
    }
    WriteDriverFile(u"P7410.dxd", "*RegSubKey: \"Quorvel\\Quorvel Print Driver Data\"\n*ModelName: P7410\n");

    std::u16string dependent;
    for (const std::u16string& name : DependentFiles()) dependent.append(name).push_back(u'\0');
    dependent.push_back(u'\0');
    std::u16string driverName = kDriverName, environment = u"Windows x64", driverPath = u"kzrender.dll",
                   dataFile = u"P7410.gpd", configFile = u"kzdrvui.dll";
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = driverName.data();
    info.pEnvironment = environment.data();
    info.pDriverPath = driverPath.data();
    info.pDataFile = dataFile.data();
    info.pConfigFile = configFile.data();
    info.pDependentFiles = dependent.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) << GetLastError();
  }

  void TearDown() override {
    for (HANDLE h : handles_) ClosePrinter(h);
    handles_.clear();
    qvtest::FreshMachine::TearDown();
  }

  // A new local queue on the driver, with an administering handle (closed at
  // the end of the test).
  HANDLE AddQueue(const std::u16string& name) {
    std::u16string printerName = name, port = u"LPT1:", driver = kDriverName, processor = u"WinPrint";
    PRINTER_INFO_2W info{};
    info.pPrinterName = printerName.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = processor.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    EXPECT_NE(h, nullptr) << GetLastError();
    if (h != nullptr) handles_.push_back(h);
    return h;
  }

  // Another handle on an existing queue (closed at the end of the test).
  HANDLE Open(const std::u16string& name, ACCESS_MASK access = PRINTER_ALL_ACCESS) {
    std::u16string printerName = name;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(printerName.data(), &h, &defaults)) << GetLastError();
    if (h != nullptr) handles_.push_back(h);
    return h;
  }

  static void WriteDriverFile(const std::u16string& name, const std::string& bytes) {
    Kzpf::CKzFile file;
    const std::u16string path = qvplat::SpoolDriversDir() + u"\\" + name;
    ASSERT_TRUE(file.Open(path.c_str(), Kzpf::CKzFile::kWrite));
    ASSERT_EQ(file.Write(bytes.data(), static_cast<DWORD>(bytes.size())), bytes.size());
  }

 private:
  std::vector<HANDLE> handles_;
};

}  // namespace pdtest
