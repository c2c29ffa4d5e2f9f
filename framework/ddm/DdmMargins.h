// The margins entries of the device-data interface. The description keeps
// printer margins per paper size in margin-entry features (the option list
// of "MarginsEntryList"): a general entry (its name holds "_OtherSize", base
// "Margins", paper value "0") and paper entries (their names hold
// "_PaperSize"; the base is the part before it, the value a PaperSize
// option, "NotDefined" while the entry is free). An entry's margins are the
// features base + "_Left", "_Top", "_Right", "_Bottom".
//
// Papers are named by their paper value: the decimal text of the paper
// size's device-data number. The margins register holds four 16-bit values
// m0..m3: Left, Top, Right, Bottom with "Orientation" "Portrait", else
// Bottom, Left, Top, Right.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

class CDeviceModelMgrDdm;

using DdmMarginsRegister = std::array<WORD, 4>;

// The bound papers' values in entry order, then "0": a string list (each
// text with its NUL, one more NUL at the end).
std::string DdmMarginsEntryList(CDeviceModelMgrDdm& manager, DEVMODEW* devmode, DWORD devmodeSize,
                                const std::vector<std::string>& entries);

// The operations on an entry by paper value (bounded by the caller). Each
// answers a device-data result: kDdmOk, kDdmFailed, and for Store also
// kDdmNoPaperSize when the value names no paper size. Load replaces the
// register only when all four margins were read.
int32_t LoadDdmMarginsEntry(CDeviceModelMgrDdm& manager, DEVMODEW* devmode, DWORD devmodeSize,
                            const std::vector<std::string>& entries, const std::string& paper,
                            DdmMarginsRegister* margins);
// Writes the register into the paper's entry, binding the first free paper
// entry when none is bound to it yet.
int32_t StoreDdmMarginsEntry(CDeviceModelMgrDdm& manager, DEVMODEW* devmode, DWORD devmodeSize,
                             const std::vector<std::string>& entries, const std::string& paper,
                             const DdmMarginsRegister& margins);
// Frees the paper entry bound to the paper; the general entry is never freed.
int32_t FreeDdmMarginsEntry(CDeviceModelMgrDdm& manager, DEVMODEW* devmode, DWORD devmodeSize,
                            const std::vector<std::string>& entries, const std::string& paper);

}  // namespace Kzpf
