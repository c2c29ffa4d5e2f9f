// The field block of the device-data interface: many fields moved in one
// piece, by their external ids. Little-endian:
//
//   0  2  count     entries
//   2  2  reserved  neither read nor written
//   4  4  dataSize  bytes of the value area
//   8     entries   12 bytes each: id (2), type (2: 1 integer, 2 text,
//                   3 font), size (4), offset (4) into the value area
//         values    dataSize bytes
//
// An integer is 4 bytes, a text is ANSI text of its size with its NUL
// (shorter text padded with NUL), a font a LOGFONTA of 60 bytes.
#pragma once

#include <cstdint>

#include <windows.h>

namespace Kzpf {

class CDeviceModelMgrDdm;

inline constexpr DWORD kDdmBlockHeader = 8;
inline constexpr DWORD kDdmBlockEntry = 12;
inline constexpr WORD kDdmBlockInteger = 1;
inline constexpr WORD kDdmBlockText = 2;
inline constexpr WORD kDdmBlockFont = 3;

// The size of the block of every field the manager offers (0 when it could
// not be laid out: more than 65535 fields, or 4 GB).
DWORD DdmFieldBlockSize(CDeviceModelMgrDdm& manager);

// Fills the `size` bytes at `block` with every field's entry and value, in
// the manager's order. kDdmOk, or kDdmFailed when `size` is not the block's
// size (nothing written) or a value would not fit.
int32_t ReadDdmFieldBlock(CDeviceModelMgrDdm& manager, DEVMODEW* devmode, DWORD devmodeSize, BYTE* block,
                          DWORD size);

// Applies the block of `size` bytes to the fields. `postScript` says that
// the plug-in runs under the PostScript core driver. kDdmFailed when the
// sizes do not add up (nothing applied); otherwise every entry is tried and
// the answer is kDdmOk. An entry that cannot be taken (no internal id, an
// offset or size outside the value area, a text without its NUL, a type
// that is none of the three, a field that refuses the value, or an output
// colour taken back) leaves its setting as it was. The block is only read.
int32_t WriteDdmFieldBlock(CDeviceModelMgrDdm& manager, DEVMODEW* devmode, DWORD devmodeSize, const BYTE* block,
                           DWORD size, bool postScript);

}  // namespace Kzpf
