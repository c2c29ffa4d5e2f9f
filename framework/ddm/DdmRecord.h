// The record of the device-data interface: escape 4608 on a printer DC of
// the printer, whose input buffer is one record that the driver answers in
// place. Little-endian:
//
//   0  4  result     signed: 1 success, or one of the negative codes below
//   4  2  group      0 control, 1 size query, 2 read, 3 write
//   6  2  operation  within the group
//   8  4  flags      option bits; only the low byte is looked at
//  12  4  size       bytes of data at 16; size queries answer here
//  16     data
//
// The record comes from another program: every size in it is checked
// against the bytes the caller really handed over before anything is read
// or written.
#pragma once

#include <cstdint>
#include <cstring>

#include <windows.h>

namespace Kzpf {

inline constexpr int kDdmEscape = 4608;

inline constexpr DWORD kDdmRecordResult = 0;
inline constexpr DWORD kDdmRecordGroup = 4;
inline constexpr DWORD kDdmRecordOperation = 6;
inline constexpr DWORD kDdmRecordFlags = 8;
inline constexpr DWORD kDdmRecordSize = 12;
inline constexpr DWORD kDdmRecordHeader = 16;

// Groups and the control operations.
inline constexpr WORD kDdmGroupControl = 0;
inline constexpr WORD kDdmGroupSize = 1;
inline constexpr WORD kDdmGroupRead = 2;
inline constexpr WORD kDdmGroupWrite = 3;
inline constexpr WORD kDdmOpCreate = 1000;
inline constexpr WORD kDdmOpOpen = 1001;
inline constexpr WORD kDdmOpCommit = 1002;
// Operations of the size, read and write groups.
inline constexpr WORD kDdmOpFields = 1;
inline constexpr WORD kDdmOpDevmode = 2;
inline constexpr WORD kDdmOpFontSubstitution = 3;
inline constexpr WORD kDdmOpTrustMark = 4;
inline constexpr WORD kDdmOpWatermarkNames = 5;
inline constexpr WORD kDdmOpWatermark = 6;
inline constexpr WORD kDdmOpMarginsList = 9;
inline constexpr WORD kDdmOpMarginsEntry = 10;
inline constexpr WORD kDdmOpMarginsRegister = 11;
inline constexpr WORD kDdmOpDeviceOptions = 12;

// Results.
inline constexpr int32_t kDdmOk = 1;
inline constexpr int32_t kDdmTooSmall = -5;
inline constexpr int32_t kDdmWrongDevmodeSize = -8;
inline constexpr int32_t kDdmFailed = -10;
inline constexpr int32_t kDdmNoPaperSize = -21;
inline constexpr int32_t kDdmNoWatermark = -22;
// Device options update: the printer cannot be opened, no request, and the
// retrieval's results 1 to 8 as -27 to -34.
inline constexpr int32_t kDdmPrinterNotOpened = -26;
inline constexpr int32_t kDdmNoRequest = -28;
inline constexpr int32_t kDdmRetrievalFirst = -27;
// A device-configuration retrieval's result as the answer of the update: 0
// success, 1 to 8 the codes from -27 down, anything else a failure.
inline constexpr int32_t DdmRetrievalResult(int32_t retrieval) {
  if (retrieval == 0) return kDdmOk;
  if (retrieval >= 1 && retrieval <= 8) return kDdmRetrievalFirst - (retrieval - 1);
  return kDdmFailed;
}

// Little-endian reads and writes at an offset of a byte buffer.
inline WORD GetLe16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline DWORD GetLe32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
inline void PutLe16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
inline void PutLe32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace Kzpf
