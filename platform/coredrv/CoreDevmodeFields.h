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
// Takes an application's public fields into the options, as the core driver
// does before it hands a DEVMODE to its plug-ins: a feature whose public
// fields are all marked in dmFields and equal one option's values selects
// that option; any other value of those fields (a resolution of 0, an
// orientation of 7) is replaced by the values of the option that stays
// selected. Paper sizes are left alone: a size without an option of its own is
// the plug-in's custom size. False, changing nothing, for a DEVMODE that
// ReadSelections refuses.
bool MergePublicFields(const CoreDriverData& data, DEVMODEW* devmode, DWORD size);

}  // namespace qvcoredrv
