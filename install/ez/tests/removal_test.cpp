// Removal: a printer with its per-user data, a driver with the files no
// other driver uses and its family's registry data, folders, and the
// spooler's restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ez_machine.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "windows.h"
#include "win/winsvc.h"

namespace {

class EzRemoval : public qvez_test::EzMachine {
 protected:
  // A driver with its own file and the dependent files given.
  void AddDriver(const std::string& name, const std::vector<std::string>& dependents) {
    for (const std::string& d : dependents) Put(DriverFolder() + "\\" + d, d);
    const std::string own = name + ".dll";
    Put(DriverFolder() + "\\" + own, "driver");
    InstallDriver(name, own, own, own, dependents);
  }
  static bool Listed(const char* driver) {
    DWORD needed = 0, count = 0;
    EnumPrinterDriversA(nullptr, nullptr, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + 1);
    EnumPrinterDriversA(nullptr, nullptr, 1, buffer.data(), needed, &needed, &count);
    const auto* d = reinterpret_cast<const DRIVER_INFO_1A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
      if (lstrcmpiA(d[i].pName, driver) == 0) return true;
    return false;
  }
};

TEST_F(EzRemoval, ADriverTakesOnlyTheFilesNoOtherDriverUses) {
  AddDriver("Model 25", {"shared.dll", "own25.dll"});
  AddDriver("Model 26", {"shared.dll", "own26.dll"});
  CKZEzInst inst;
  inst.SetSilentMode(1);
  const KZEzStringList k25{"Model 25"}, k26{"Model 26"};
  inst.SetSupportModelList(25, &k25);
  inst.SetSupportModelList(26, &k26);
  KZEz_SetRegString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvel\\Quorvel Printer Driver", "x", "1");
  KZEz_SetRegString(HKEY_CURRENT_USER, "Software\\Quorvel\\Quorvel Printer Driver Data", "x", "1");
  KZEzStringList files;
  ASSERT_TRUE(inst.GetDriverUseFiles("Model 25", files));
  ASSERT_GE(files.size(), 2u);

  ASSERT_TRUE(inst.DelPrinterDriver("Model 25", 25, 0));
  EXPECT_FALSE(Listed("Model 25"));
  const std::string folder = DriverFolder() + "\\3";
  EXPECT_TRUE(KZEz_IsExistFile((folder + "\\shared.dll").c_str()));
  EXPECT_FALSE(KZEz_IsExistFile((folder + "\\own25.dll").c_str()));
  // Another KOVA driver stays: the family's keys stay.
  EXPECT_TRUE(KZEz_IsExistRegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvel\\Quorvel Printer Driver"));

  ASSERT_TRUE(inst.DelPrinterDriver("Model 26", 26, 0)) << KZEz_GetExitCode() << " " << GetLastError();
  EXPECT_FALSE(KZEz_IsExistFile((folder + "\\shared.dll").c_str()));
  EXPECT_FALSE(KZEz_IsExistRegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorvel\\Quorvel Printer Driver"));
  EXPECT_FALSE(KZEz_IsExistRegKey(HKEY_CURRENT_USER, "Software\\Quorvel\\Quorvel Printer Driver Data"));
}

TEST_F(EzRemoval, APrinterWithItsPerUserData) {
  const char* driver = "Quorvel Printer P7410 PCL6";
  InstallDriver(driver);
  AddQueue("QV P7410", driver, nullptr);
  HANDLE h = nullptr;
  PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterA(const_cast<char*>("QV P7410"), &h, &all));
  std::string path = "Software\\Quorvel\\Quorvel Print Driver Data\\id-1";
  ASSERT_EQ(SetPrinterDataExA(h, "PrinterDriverData", "UserEntrySubPath", REG_SZ,
                              reinterpret_cast<BYTE*>(path.data()), static_cast<DWORD>(path.size() + 1)),
            0u);
  ClosePrinter(h);
  ASSERT_TRUE(KZEz_SetRegString(HKEY_CURRENT_USER, (path + "\\Favorite").c_str(), "a", "b"));
  CKZEzInst inst;
  inst.SetSilentMode(1);
  EXPECT_FALSE(inst.DelPrinter("No such printer", 36));
  ASSERT_TRUE(inst.DelPrinter("QV P7410", 36));
  EXPECT_FALSE(inst.IsExistPrinter("QV P7410"));
  EXPECT_FALSE(KZEz_IsExistRegKey(HKEY_CURRENT_USER, path.c_str()));
}

TEST_F(EzRemoval, FoldersAndTheSpoolersRestart) {
  CKZEzInst inst;
  inst.SetSilentMode(1);
  EXPECT_TRUE(inst.DeleteExistDir("C:\\Nowhere"));
  Put("C:\\Work\\a.txt", "a");
  Put("C:\\Work\\Sub\\b.txt", "b");
  KZEz_SetExitCode(0);
  EXPECT_FALSE(inst.DeleteExistDir("C:\\Work"));
  EXPECT_EQ(KZEz_GetExitCode(), -1);
  EXPECT_FALSE(KZEz_IsExistFile("C:\\Work\\a.txt"));
  EXPECT_TRUE(inst.DeleteExistDir("C:\\Work\\Sub"));
  EXPECT_TRUE(inst.DeleteExistDir("C:\\Work"));

  ASSERT_TRUE(inst.RebootSpooler());
  ASSERT_TRUE(inst.InitSpooler());
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE spooler = OpenServiceA(manager, "Spooler", SERVICE_ALL_ACCESS);
  ASSERT_NE(spooler, nullptr);
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(spooler, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  CloseServiceHandle(spooler);
  CloseServiceHandle(manager);
}

}  // namespace
