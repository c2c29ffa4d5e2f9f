// The spooler's records as another computer's spooler exchanges them over
// its RPC interface (spoolss). A record the caller hands in travels as an
// NDR structure of its level (its texts behind it, a MULTI_SZ with its
// length in units, its DEVMODE apart in a container); a record the server
// answers with travels flat in the caller's buffer: the 32-bit layout of
// the Win32 record, each pointer the offset of its data from the record's
// start, the data behind all records. Here both forms are turned to and
// from the layer's own records (by their shapes, internal/spool_shapes.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "internal/spool_shapes.h"
#include "net/ndr.h"

namespace qvplat::spool {

// What a record is of.
enum class Record : uint32_t { kPrinter = 1, kDriver = 2, kPort = 3, kMonitor = 4 };
Shape ShapeOf(Record what, DWORD level);

// A record apart: its fixed bytes in the layer's layout (pointers zero)
// and what each pointer of its shape points to, in the shape's order.
struct WireRecord {
  std::vector<BYTE> fixed;
  std::vector<std::optional<std::vector<BYTE>>> parts;
};
WireRecord FromRecord(const Shape& shape, const BYTE* record);
// The records laid out by the size protocol of the W calls.
BOOL PackWireRecords(const Shape& shape, const std::vector<WireRecord>& records, LPBYTE out, DWORD cbBuf,
                     LPDWORD pcbNeeded);
// One record in a block of its own, for a call that takes a record.
std::vector<BYTE> Unpacked(const Shape& shape, const WireRecord& record);
// The DEVMODE part of a record (PRINTER_INFO_2, 8 and 9), if it has one.
std::optional<std::vector<BYTE>>* DevmodePart(Record what, DWORD level, WireRecord* record);

// ---- The flat answers -------------------------------------------------------------------------
// Whether the level has a flat layout here.
bool HasFlatLayout(Record what, DWORD level);
// `count` records of a flat answer; false when one's offsets or data lie
// outside the buffer or its data is not what its pointer's kind must be.
bool FromFlat(Record what, DWORD level, const std::vector<uint8_t>& flat, uint32_t count,
              std::vector<WireRecord>* out);
std::vector<uint8_t> ToFlat(Record what, DWORD level, const std::vector<WireRecord>& records);

// ---- The structures handed in -----------------------------------------------------------------
// Whether the level has an NDR structure here.
bool HasRpcLayout(Record what, DWORD level);
// The structure and its texts behind it (the caller has written the
// pointer to it). A DEVMODE goes apart (DevmodePart).
void PutRpcRecord(net::ndr::Writer& w, Record what, DWORD level, const WireRecord& record);
bool GetRpcRecord(net::ndr::Reader& r, Record what, DWORD level, WireRecord* out);

// A part as its pointer's kind must be: zero-terminated UTF-16, or a
// DEVMODE whose own sizes tell its length.
bool SoundPart(Kind kind, const std::vector<BYTE>& bytes);

}  // namespace qvplat::spool
