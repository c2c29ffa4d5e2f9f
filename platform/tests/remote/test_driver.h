// The remote tests' driver: three files staged in a PC's print$ folder and
// added by their names, as the remote installer adds a level-3 driver; and
// the queue the tests add with it.
#pragma once

#include "windows.h"
#include "win/winspool.h"

namespace qvtest {

// The driver's record at a level that carries the files (DRIVER_INFO_3A,
// DRIVER_INFO_8A), under `name`.
template <class Info = DRIVER_INFO_3A>
inline Info RemoteTestDriver(const char* name = "QV P7410") {
  Info driver{};
  driver.cVersion = 3;
  driver.pName = const_cast<LPSTR>(name);
  driver.pEnvironment = const_cast<LPSTR>("Windows x64");
  driver.pDriverPath = const_cast<LPSTR>("qvdrv.dll");
  driver.pConfigFile = const_cast<LPSTR>("qvui.dll");
  driver.pDataFile = const_cast<LPSTR>("qv.gpd");
  driver.pDependentFiles = const_cast<LPSTR>("\0");
  driver.pDefaultDataType = const_cast<LPSTR>("RAW");
  return driver;
}

// The queue "QV P7410 PCL" of that driver on LPT1:, printing raw.
inline PRINTER_INFO_2A RemoteTestPrinter() {
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>("QV P7410 PCL");
  info.pPortName = const_cast<LPSTR>("LPT1:");
  info.pDriverName = const_cast<LPSTR>("QV P7410");
  info.pPrintProcessor = const_cast<LPSTR>("WinPrint");
  info.pDatatype = const_cast<LPSTR>("RAW");
  info.Priority = 1;
  return info;
}

}  // namespace qvtest
