// The printer data files the savers and loaders share: each kind's size
// slot, its entry of the version-up record, and the file read and write that
// follow the data folder rule (a folder: the file named after its kind; none:
// a temporary file named in the current version-up record).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvez/inst.h"
#include "windows.h"

namespace qvez {

struct DataKind {
  const char* name;
  int slot;    // index in _KZEZ_FILESIZE_INFO
  int record;  // entry of the version-up record; -1: none
};

inline constexpr DataKind kDevMode{"DEVMODE", 0, 0}, kNonDev{"NONDEV", 1, 1}, kSpInfo{"SPINFO", 2, 3},
    kTmbInfo{"TMBINFO", 3, 2}, kPaperMargin{"PAPERMARGIN", 4, 4}, kDevModeUser{"DEVMODE_USER", 5, 5},
    kNonDevUser{"NONDEV_USER", 6, 6}, kSpInfoUser{"SPINFO_USER", 7, 8}, kTmbInfoUser{"TMBINFO_USER", 8, 7},
    kPaperMarginUser{"PAPERMARGIN_USER", 9, 9}, kPrinterData{"PRINTERDATA", 10, 10}, kFont{"FONT", 11, 11},
    kPrivateEnv{"PRIVATEENV", 12, 12}, kFax{"FAX", 13, 13}, kUserInfo{"USERINFO", 14, 14},
    kUserInfo2{"USERINFO2", 15, 15}, kStamps{"STAMPS", 16, 16}, kFaxSendList{"FAXSENDLIST", 17, 17},
    kDefinePaper{"DEFINEPAPER", 18, 18}, kSenderInfo{"SENDERINFO", 19, 19}, kFavorite{"FAVORITE", 20, 20},
    kCustomForms{"CUSTOMFORMS", 21, -1}, kDriverSettings{"DRIVERSETTINGS", 22, -1},
    kDriverSettingsUser{"DRIVERSETTINGS_USER", 23, -1}, kCommonCustomForms{"COMMON_CUSTOMFORMS", 24, -1};

bool ReadDword(HKEY key, const char* name, DWORD* value);
bool WriteBinary(HKEY key, const char* name, const BYTE* bytes, size_t size);
bool WriteDword(HKEY key, const char* name, DWORD value);
// The chunks name1, name2, ... gathered until they make `size` bytes (one
// value `single` when given); false when a chunk is missing or the bytes do
// not come to the size.
bool Gather(HKEY key, const char* chunkFormat, const char* single, DWORD size, std::vector<BYTE>* out);
// The bytes as chunks of at most 768 bytes (one value `single` when given).
bool Scatter(HKEY key, const char* chunkFormat, const char* single, const std::vector<BYTE>& bytes);

// A registry value's bytes; false when it is missing or cannot be read.
bool ReadRegValue(HKEY key, const char* name, std::vector<BYTE>* bytes, DWORD* type = nullptr);

// folder\<pattern formatted with index + 1> written anew, or read for
// `size` bytes.
bool WriteNamedFile(const char* folder, const char* pattern, int index, const std::vector<BYTE>& bytes);
bool ReadNamedFile(const char* folder, const char* pattern, int index, uint32_t size, std::vector<BYTE>* bytes);

}  // namespace qvez
