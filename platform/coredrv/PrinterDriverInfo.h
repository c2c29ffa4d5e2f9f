// The driver record of a printer as the spooler gives it, which both plug-in
// hosts read to find the module they load.
#pragma once

#include <string>
#include <vector>

#include "win/winspool.h"

namespace qvcoredrv {

// The printer's DRIVER_INFO_2W, held in `info`; null, with the cause in
// `error`, when the spooler cannot give it.
inline const DRIVER_INFO_2W* ReadPrinterDriver(HANDLE printer, std::vector<BYTE>& info, std::string* error) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  info.assign(needed ? needed : 1, 0);
  if (!GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) {
    if (error) *error = "the printer's driver cannot be read (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  return reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
}

}  // namespace qvcoredrv
