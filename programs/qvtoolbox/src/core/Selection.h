// What the printer selection finds: network printers of this model (named
// by the end of their MAC address, one row per printer however many
// addresses it answered on), USB printers of this model with their serial
// numbers, and a typed address or host name checked to be a printer of
// this model.
#pragma once

#include <string>
#include <vector>

#include "core/ToolSnmp.h"

namespace qvtb {

// "Quorvel Printer P7410-" and the MAC suffix (none for "000000").
std::u16string DisplayName(const std::u16string& macSuffix);
// The last three bytes of a six-byte MAC as six upper-case hex digits.
std::u16string MacSuffix(const std::string& macBytes);
// Rows of one printer (same MAC suffix, not "000000") merged into the
// first: its IPv4 address first, then the IPv6 ones, joined by "/".
void MergeSamePrinters(std::vector<FoundNetworkPrinter>* found);
// Reads each row's MAC and names it; a row whose MAC cannot be read goes.
void NameFoundPrinters(std::vector<FoundNetworkPrinter>* found);
// A printer of this model on a USB port, with the serial number it gives.
struct FoundUsbPrinter {
  std::u16string port, model, serial;
};
// The printers of this model on the USB ports, each asked for its serial
// number with the queues of its port switched off meanwhile; a printer
// whose exchange fails is left out (`busy` counts those in use).
std::vector<FoundUsbPrinter> SearchUsbPrinters(int* busy);

// The numeric address of a typed address or host name whose printer is of
// this model; false otherwise.
bool ProbeTypedAddress(const std::u16string& typed, std::u16string* numeric);

}  // namespace qvtb
