// The rows of the printer chooser: each candidate with its model and
// connection, sorted by name, the ones the status manager does not report
// as available left out. Building them waits for the status console (up to
// 2 s a printer), so the chooser builds them off its window's thread.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace qvlaunch {

struct PrinterRow {
  std::u16string name, model, connection;
  bool available = false;
};

std::vector<PrinterRow> BuildPrinterRows(const std::vector<std::u16string>& names, bool filter);

// The address the standard TCP/IP port monitor holds for a port; false when
// its configuration channel cannot be opened or does not answer.
bool GetTcpPortAddress(const std::u16string& port, std::u16string& address);
// 2 IPv4, 23 IPv6, 0 when the text is no address; `numeric` its numeric form.
int NormalizeIpAddress(const std::u16string& text, std::u16string& numeric);
bool IsPrinterAvailable(const std::u16string& printer);

}  // namespace qvlaunch
