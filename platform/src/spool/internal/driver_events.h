// What the spooler tells a printer's driver through the core driver's UI
// module ("qvcoreui.dll", loaded once per process and kept).
#pragma once

#include <string>

#include "win/modules.h"

namespace qvplat::spool {

struct Environment;

// An entry of the core driver's UI module, or null (with the error set).
FARPROC CoreUiEntry(const char* name);
// The initialise event for a queue just added.
void TellDriverOfNewPrinter(const std::u16string& printerName);
// The upgrade call for each local queue of a driver that was replaced.
void TellDriverOfUpgrade(const std::u16string& driverName);

}  // namespace qvplat::spool
