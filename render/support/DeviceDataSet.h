// The printer model's device data as the renderer keeps it (the definition
// file and its companion, found among the driver's dependent files), the
// spooler queries several parts need, and the font substitution table: the
// printer's own "FontSubTable" printer data, else a table built from the
// device data's font records. A table is a block of UTF-16 strings, pairs of
// a TrueType face and the device font that replaces it, each ended by a NUL,
// the block by an empty string; it is global memory freed by the caller.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "DeviceData.h"

namespace kzr {

struct DeviceDataSet {
  DeviceDataStream primary;
  DeviceDataStream companion;
};

DeviceDataSet* LoadDeviceData(HANDLE printer);
// 1 when both streams held data.
int FreeDeviceData(DeviceDataSet* set);
// The first dependent file ending ".ddd" (any case), or empty.
std::u16string FindDeviceDataFile(HANDLE printer);
// The model's configuration file: the device data file's name with the
// extension "cfg", in the renderer's folder; empty without a header.
std::u16string GetModelConfigPath(DeviceDataSet* set);

WCHAR* GetFontSubstTable(HANDLE printer);
int ReadFontSubstTableData(HANDLE printer, BYTE* buffer, DWORD* size);
WCHAR* BuildFontSubstTable(DeviceDataSet* set);
// The device font that replaces the face (exact match), or null.
const WCHAR* FindFontSubst(const WCHAR* table, const WCHAR* face);

// The spooler's blocks by the two-call size protocol; empty on failure.
std::vector<BYTE> GetDriverInfo(HANDLE printer, DWORD level);
std::vector<BYTE> GetPrinterInfo5(HANDLE printer);
// The driver's folder with its trailing backslash, or empty.
std::u16string GetDriverDirectory(HANDLE printer);
// The driver folder joined with the library that "*RMNieDLL:" (1),
// "*RMNieIFDLL:" (4) or "*RMMMRDLL:" (5) names; empty when either is missing.
struct RendererContext;
std::u16string MakeDriverFilePath(RendererContext* context, HANDLE printer, int kind);

}  // namespace kzr
