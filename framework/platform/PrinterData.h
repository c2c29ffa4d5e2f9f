// Per-printer, machine-wide data of the driver: typed reads, writes and
// deletes on the printer's data key "PrinterDriverData" (and its subkeys)
// through the spooler, and the printer identity "PRNID" that names the
// printer in the per-user store.
//
// A subkey argument that is null or empty addresses "PrinterDriverData",
// any other "PrinterDriverData\<subkey>". Every call goes straight to the
// spooler; results are true only when the spooler answered ERROR_SUCCESS.
// Out texts are untouched on failure; out lists and vectors are emptied
// before the read. Nothing throws.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "win/winspool.h"

namespace Kzpf {

using WideList = std::list<std::u16string>;

// The printer-data key and the identity value.
inline constexpr const char16_t* kPrinterDriverDataKey = u"PrinterDriverData";
inline constexpr const char16_t* kPrinterIdValue = u"PRNID";

// ---- Reads --------------------------------------------------------------------------
// REG_SZ of at least one byte; the characters up to the first NUL or the end.
bool GetPrinterDataString(HANDLE printer, const WCHAR* subkey, const WCHAR* name, std::u16string* out);
// REG_MULTI_SZ of at least one byte; the entries up to the first empty one.
bool GetPrinterDataMultiSz(HANDLE printer, const WCHAR* subkey, const WCHAR* name, WideList* out);
// A value of at most 4 bytes, of any type (a shorter one is zero-extended).
bool GetPrinterDataDword(HANDLE printer, const WCHAR* subkey, const WCHAR* name, DWORD* out);
// REG_BINARY of at least one byte.
bool GetPrinterDataBinary(HANDLE printer, const WCHAR* subkey, const WCHAR* name, std::vector<BYTE>* out);
// REG_BINARY of at least one byte into the caller's buffer. When the value is
// larger than *size, *size becomes the value's size and nothing is read;
// otherwise the value is read and *size is left as it was.
bool GetPrinterDataBinaryBuffer(HANDLE printer, const WCHAR* subkey, const WCHAR* name, DWORD* size, BYTE* buffer);
// A value of any type directly under "PrinterDriverData", in a new buffer, and
// its size; null for a missing or empty value.
std::unique_ptr<BYTE[]> GetPrinterDataAlloc(HANDLE printer, const WCHAR* name, DWORD* size);

// ---- Writes and deletes -------------------------------------------------------------
// REG_SZ with its terminator.
bool SetPrinterDataString(HANDLE printer, const WCHAR* subkey, const WCHAR* name, const std::u16string& text);
// REG_MULTI_SZ: every entry with its terminator, then one more NUL (an empty
// list is a single NUL).
bool SetPrinterDataMultiSz(HANDLE printer, const WCHAR* subkey, const WCHAR* name, const WideList& entries);
bool SetPrinterDataDword(HANDLE printer, const WCHAR* subkey, const WCHAR* name, DWORD value);
// REG_BINARY of the bytes, which are taken over: the vector is empty
// afterwards. An empty vector writes a value of 0 bytes.
bool SetPrinterDataBytes(HANDLE printer, const WCHAR* subkey, const WCHAR* name, std::vector<BYTE>&& bytes);
// REG_BINARY; false without a call for an empty name, a null buffer or size 0.
bool SetPrinterDataBinary(HANDLE printer, const WCHAR* subkey, const WCHAR* name, const void* buffer, DWORD size);
// The same directly under "PrinterDriverData"; false for a null or empty name.
bool SetPrinterDataBinaryRaw(HANDLE printer, const WCHAR* name, const void* buffer, DWORD size);
// False without a call for an empty name.
bool DeletePrinterDataValue(HANDLE printer, const WCHAR* subkey, const WCHAR* name);

// ---- Identity ---------------------------------------------------------------------------
// The printer's identity: the driver name, ":" and a UUID in 8-4-4-4-12
// lower-case hexadecimal digits. Made and stored on the first call; the
// stored text never changes afterwards. Processes that make one at the same
// moment agree on a single stored text (creation is serialised machine-wide
// and every caller answers what was stored). `out` may be null.
bool GetPrinterId(HANDLE printer, std::u16string* out);
// Writes the text as "PRNID" (REG_SZ) under "PrinterDriverData".
bool StorePrinterId(HANDLE printer, const std::u16string& id);
// The stored identity without making one: ERROR_SUCCESS with the text;
// ERROR_FILE_NOT_FOUND when there is none (also for a value that is empty or
// not REG_SZ, which GetPrinterId would replace); any other number is the
// spooler's error and tells nothing about the identity.
DWORD QueryStoredPrinterId(HANDLE printer, std::u16string* out);

}  // namespace Kzpf
