// The public DEVMODE fields that a feature of the data file may set
// (*DevmodeField:), and the core driver's private part inside a DEVMODE.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qvcoredrv/CoreDriver.h"

namespace qvcoredrv {

struct DevmodeField {
  const char* name;
  size_t offset;  // in DEVMODEW
  size_t width;   // 2 (short) or 4 (DWORD)
  DWORD bit;      // dmFields bit
};

const DevmodeField* FindDevmodeField(std::string_view name);
// The feature sets dmPaperSize: its options' display names become dmFormName.
bool IsPaperSizeField(const std::vector<std::string>& fields);

// The selected option of every feature, read from a DEVMODE after checking it
// whole (CheckDevmode); false with the reason otherwise.
bool ReadSelections(const CoreDriverData& data, const DEVMODEW* devmode, DWORD size, std::vector<BYTE>* selections,
                    std::string* why);
// Writes the selections and the public fields of the features into a DEVMODE
// that ReadSelections accepted.
void WriteSelections(const CoreDriverData& data, DEVMODEW* devmode, const std::vector<BYTE>& selections);

}  // namespace qvcoredrv
