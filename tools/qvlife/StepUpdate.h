// Step 6's helpers of its own: the printer's PJL answer read apart from
// the updater (StepUpdateDevice.cpp, on the host's sockets).
#pragma once

#include <string>

namespace qvlife {

// The answer of the printer at `address` (TCP 9100) to one PJL line, up to
// its form feed; empty when it gave none.
std::string AskPrinterPjl(const std::string& address, const std::string& line);
// The text after "NAME=" up to its line's end; empty without it.
std::string PjlValue(const std::string& answer, const std::string& name);

}  // namespace qvlife
