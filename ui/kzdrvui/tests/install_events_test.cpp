// The printer events of the driver install, through the core driver's UI
// and the plug-in module.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PrinterData.h"
#include "fresh_machine.h"
#include "qvdrvinst/DriverInstall.h"
#include "qvplat/machine.h"
#include "win/winspool.h"

namespace {

class InstallEvents : public qvtest::FreshMachine {
 protected:
  qvdrvinst::InstallResult Install() {
    qvdrvinst::InstallOptions options;
    std::error_code ec;
    options.dataDir = qvdrvinst::FindShippedData(std::filesystem::read_symlink("/proc/self/exe", ec).parent_path());
    for (const char* module : {"kzdrvui.so", "kzp7410s.so", "kzp7410l.so", "kzp7410b.so"})
      options.modules.push_back(qvplat::ModuleOutputDir() / module);
    return qvdrvinst::InstallP7410(options);
  }
  struct PrinterValues {
    std::u16string subPath, library, id;
    std::vector<BYTE> storedDefault;
  };
  PrinterValues Read(const std::u16string& name) {
    PrinterValues values;
    std::u16string printerName = name;
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    EXPECT_TRUE(OpenPrinterW(printerName.data(), &printer, &access)) << GetLastError();
    if (printer == nullptr) return values;
    EXPECT_TRUE(Kzpf::GetPrinterDataString(printer, nullptr, u"UserEntrySubPath", &values.subPath));
    EXPECT_TRUE(Kzpf::GetPrinterDataString(printer, nullptr, u"ResourseStringdll", &values.library));
    Kzpf::GetPrinterDataBinary(printer, nullptr, u"Default OEM DevMode", &values.storedDefault);
    EXPECT_TRUE(Kzpf::GetPrinterId(printer, &values.id));
    ClosePrinter(printer);
    return values;
  }
};

TEST_F(InstallEvents, ANewQueueGetsItsPluginDataAndAnUpdateKeepsIt) {
  qvdrvinst::InstallResult installed;
  ASSERT_NO_THROW(installed = Install());
  ASSERT_TRUE(installed.skippedModules.empty()) << installed.skippedModules.front();
  const PrinterValues first = Read(installed.printerName);
  EXPECT_NE(first.subPath.find(u"\\" + first.id), std::u16string::npos) << qvplat::ToUtf8(first.subPath);
  EXPECT_EQ(first.library, u"kzp7410s.dll");
  // The shipped driver has no devmode image: the first DEVMODE made stores
  // the default, not the install.
  EXPECT_TRUE(first.storedDefault.empty());

  ASSERT_NO_THROW(Install());
  const PrinterValues second = Read(installed.printerName);
  EXPECT_EQ(second.subPath, first.subPath);
  EXPECT_EQ(second.library, first.library);
  EXPECT_EQ(second.storedDefault, first.storedDefault);
}

}  // namespace
