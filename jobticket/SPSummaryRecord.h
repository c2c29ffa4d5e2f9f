// The special-pages record: the value of "SpecialPagesSummary" that the
// special-pages dialogs write and the KTIF ticket writer reads. One reader
// and one table of code features serve both, so that every code decodes as
// it was encoded. All numbers little-endian; zeros after the end byte.
//   0  4  number of entries (written, never read)
//   then one item per entry: kind, length, fields; kind 0 ends the items.
//   cover (kind 1 front, 2 back), 14 bytes: cover option, size (2), colour,
//     type, printing option, inserter tray, units, length (2), width (2)
//   insert (3), 17 bytes: insert option, size (2), colour, type, inserter
//     tray, units, quantity (2), page (2), length (2), width (2)
//   exception (4), 16 bytes: size (2), colour, type, duplex, units,
//     first page (2), last page (2), length (2), width (2)
// Codes are the "*Value:" numbers of the options in the description; a
// front and a back cover share one code space per property.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

enum SpecialPageKind : uint8_t {
  kSpecialPageEnd = 0,
  kSpecialPageFrontCover = 1,
  kSpecialPageBackCover = 2,
  kSpecialPageInsert = 3,
  kSpecialPageException = 4,
};

constexpr size_t kSpecialPagesMaxInserts = 250;
constexpr size_t kSpecialPagesMaxExceptions = 250;
// 2 covers, 250 inserts and 250 exceptions: the size the description
// declares for "SpecialPagesSummary" unless it says otherwise.
constexpr size_t kSpecialPagesRecordSize = 4 + 2 * 14 + 250 * 17 + 250 * 16 + 1;
static_assert(kSpecialPagesRecordSize == 8283);

// The fixed length of an item of `kind`; 0 for a kind that is not known.
size_t SpecialPageItemLength(uint8_t kind);

// One item as read; fields its kind does not have stay 0.
struct SpecialPageItem {
  uint8_t kind = kSpecialPageEnd;
  uint8_t coverOption = 0;
  uint8_t insertOption = 0;
  uint16_t paperSize = 0;
  uint8_t paperColor = 0;
  uint8_t paperType = 0;
  uint8_t printingOption = 0;
  uint8_t tray8Inserter = 0;
  uint8_t duplex = 0;
  uint8_t units = 0;
  uint16_t quantity = 0;
  uint16_t firstPage = 0;  // inserts: the page after which
  uint16_t lastPage = 0;
  uint16_t customLength = 0;  // 0.1 mm
  uint16_t customWidth = 0;
};

// The items of a record, the end item last; empty when the record cannot be
// read: an unknown kind, an item running past `size` or with a length byte
// below its kind's (which would also never move on), no end item inside the
// size, more than one front or back cover, more than 250 inserts or
// exceptions, or an exception whose pages are reversed or start at 0. `why`
// (optional) names the fault.
std::vector<SpecialPageItem> ParseSpecialPagesRecord(const BYTE* record, size_t size, std::string* why = nullptr);

// The properties stored as codes, and the features whose options number
// them, in the order their "*Value:" numbers are read (a later option with
// the same number wins).
enum SpecialPagesCodeKind : int {
  kSPCodeCover,
  kSPCodeSize,
  kSPCodeColor,
  kSPCodeType,
  kSPCodePrinting,
  kSPCodeInsert,
  kSPCodeDuplex,
  kSPCodeInserter,
  kSPCodeUnits,
  kSPCodeKinds
};
struct SpecialPagesCodeFeatures {
  uint16_t mask;  // the code's width in the record
  const char* features[2];  // the second may be null
};
extern const SpecialPagesCodeFeatures kSpecialPagesCodeFeatures[kSPCodeKinds];

// The number of a "*Value:" text: its leading decimal digits (none: 0),
// saturated.
uint32_t SpecialPagesCodeNumber(const std::string& text);

}  // namespace Kzpf
