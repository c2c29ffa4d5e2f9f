// A remote PC's print system as the remote installer takes stock of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PrintInventory.h"
#include "RemoteAccess.h"
#include "remote_pcs.h"
#include "windows.h"

namespace qvrinst {
namespace {

// Registers two drivers and one shared queue on a test PC through the print API, then checks that
// CRemotePrintInventory reads them back. The administrator's connection comes first, since the PC
// answers no inventory call without it, and driver files are put in place before the driver that
// names them is added. The collect calls fill lists kept in one inventory object, which is cleared
// before the connection is closed and two of the same queries must fail.
bool WriteRemote(const std::string& path, const std::string& text) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
  CloseHandle(h);
  // WriteFile can succeed with fewer bytes than asked, so the count is compared too.
  return ok && put == text.size();
}

bool Has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

class InventoryTest : public qvtest::RemotePcTest {};

TEST_F(InventoryTest, DriversMonitorsPortsQueuesAndShares) {
  ASSERT_TRUE(StartPc(qvtest::PcDescription()));
  ASSERT_EQ(ConnectAdminShare("\\\\PC-A", "Admin-A1", "Administrator"), static_cast<DWORD>(NO_ERROR));
  for (const char* env : {"Windows x64", "Windows NT x86"}) {
    std::string folder;
    // Each environment has its own driver folder on the PC, so the three files are written once
    // for x64 and once for x86.
    ASSERT_EQ(GetRemoteDriverDirectory("\\\\PC-A", env, &folder), 1);
    for (const char* file : {"qvdrv.dll", "qvui.dll", "qv.gpd"}) ASSERT_TRUE(WriteRemote(folder + "\\" + file, file));
    DRIVER_INFO_3A driver{};
    driver.cVersion = 3;
    driver.pName = const_cast<LPSTR>(std::string(env) == "Windows x64" ? "QV x64" : "QV x86");
    driver.pEnvironment = const_cast<LPSTR>(env);
    driver.pDriverPath = const_cast<LPSTR>("qvdrv.dll");
    driver.pConfigFile = const_cast<LPSTR>("qvui.dll");
    driver.pDataFile = const_cast<LPSTR>("qv.gpd");
    // The list is a run of strings closed by an empty one; this literal holds two zero bytes, so
    // it names no files.
    driver.pDependentFiles = const_cast<LPSTR>("\0");
    ASSERT_TRUE(AddPrinterDriverA(const_cast<LPSTR>("\\\\PC-A"), 3, reinterpret_cast<BYTE*>(&driver))) << env;
  }
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>("QV Queue");
  info.pShareName = const_cast<LPSTR>("QVSHARE");
  info.pPortName = const_cast<LPSTR>("LPT1:");
  info.pDriverName = const_cast<LPSTR>("QV x64");
  info.pPrintProcessor = const_cast<LPSTR>("WinPrint");
  info.Attributes = PRINTER_ATTRIBUTE_SHARED;
  HANDLE printer = AddPrinterA(const_cast<LPSTR>("\\\\PC-A"), 2, reinterpret_cast<BYTE*>(&info));
  ASSERT_NE(printer, nullptr);
  ClosePrinter(printer);

  CRemotePrintInventory inventory;
  ASSERT_EQ(inventory.CollectDrivers("\\\\PC-A", 1), 1);  // an x86 PC's view: no x64 environment asked
  ASSERT_EQ(inventory.drivers.size(), 1u);
  EXPECT_EQ(inventory.drivers[0].name, "QV x86");
  EXPECT_EQ(inventory.drivers[0].processorKind, 1);
  EXPECT_EQ(inventory.drivers[0].version, 3u);
  // The x86 driver found before stays at index 0 and this call adds two more, 1 + 2 = 3, with x64
  // last.
  ASSERT_EQ(inventory.CollectDrivers("\\\\PC-A", 2), 1);  // appended
  ASSERT_EQ(inventory.drivers.size(), 3u);
  EXPECT_EQ(inventory.drivers[2].name, "QV x64");
  EXPECT_EQ(inventory.drivers[2].processorKind, 2);
  ASSERT_EQ(inventory.CollectMonitors("\\\\PC-A"), 1);
  EXPECT_FALSE(inventory.monitors.empty());
  ASSERT_EQ(inventory.CollectPorts("\\\\PC-A"), 1);
  EXPECT_TRUE(Has(inventory.ports, "LPT1:"));
  ASSERT_EQ(inventory.CollectPrinters("\\\\PC-A"), 1);
  EXPECT_EQ(inventory.printers, std::vector<std::string>{"QV Queue"});
  ASSERT_EQ(inventory.CollectShares("\\\\PC-A"), 1);
  EXPECT_EQ(inventory.printShares, std::vector<std::string>{"QVSHARE"});
  for (const char* share : {"ADMIN$", "C$", "print$", "QVSHARE"}) EXPECT_TRUE(Has(inventory.shares, share)) << share;
  inventory.Clear();
  EXPECT_TRUE(inventory.shares.empty() && inventory.drivers.empty());
  EXPECT_EQ(DisconnectAdminShare("\\\\PC-A"), static_cast<DWORD>(NO_ERROR));
  // Without a logon the PC tells nothing.
  EXPECT_EQ(inventory.CollectDrivers("\\\\PC-A", 2), 0);
  EXPECT_EQ(inventory.CollectShares("\\\\PC-A"), 0);
}

}  // namespace
}  // namespace qvrinst
