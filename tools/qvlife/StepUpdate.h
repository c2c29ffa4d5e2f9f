// Step 6's helpers: the printer's PJL answer read apart from the updater
// (StepUpdateDevice.cpp, on the host's sockets), and the package's
// installation of the updater, which the quick launch utility (step 5)
// starts too.
#pragma once

#include <string>

namespace qvlife {

// The answer of the printer at `address` (TCP 9100) to one PJL line, up to
// its form feed; empty when it gave none.
std::string AskPrinterPjl(const std::string& address, const std::string& line);
// The text after "NAME=" up to its line's end; empty without it.
std::string PjlValue(const std::string& answer, const std::string& name);

// The package's installation of the updater beside the suite: its two
// programs in their folder, the values naming its packages' programs and
// its log, and the driver's row of its printer table (which the quick
// launch utility's Updater button looks for). False with the reason.
bool LayOutUpdater(std::string* why);

}  // namespace qvlife
