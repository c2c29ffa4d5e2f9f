// The remote tests' driver: three files staged in a PC's print$ folder and
// added by their names, as the remote installer adds a level-3 driver.
#pragma once

#include "windows.h"
#include "win/winspool.h"

namespace qvtest {

inline DRIVER_INFO_3A RemoteTestDriver() {
  DRIVER_INFO_3A driver{};
  driver.cVersion = 3;
  driver.pName = const_cast<LPSTR>("QV P7410");
  driver.pEnvironment = const_cast<LPSTR>("Windows x64");
  driver.pDriverPath = const_cast<LPSTR>("qvdrv.dll");
  driver.pConfigFile = const_cast<LPSTR>("qvui.dll");
  driver.pDataFile = const_cast<LPSTR>("qv.gpd");
  driver.pDependentFiles = const_cast<LPSTR>("\0");
  driver.pDefaultDataType = const_cast<LPSTR>("RAW");
  return driver;
}

}  // namespace qvtest
