// A PJL query through a printer's spooler port: the language monitor of the
// port answers the printer-data value "GetPJL:" followed by the framed
// query's bytes, two to a UTF-16 unit and ended by a zero byte, with the
// printer's reply text. The road for a program that may not open the port's
// device or socket itself while the spooler owns it.
#pragma once

#include <string>

namespace qvconnect {

// The value name that carries `commands` (framed here).
std::u16string SpoolerPjlValueName(const std::u16string& commands);

// The reply of the printer behind the queue `printerName`; false when the
// queue cannot be opened, the query cannot be carried (text the code page
// cannot hold, a query too long for the value name), or the answer is
// empty.
bool QueryPjlThroughSpooler(const std::u16string& printerName, const std::u16string& commands,
                            std::u16string* reply);

}  // namespace qvconnect
