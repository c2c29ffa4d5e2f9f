/*
 * Turns the stored special-pages bytes into a list of items and refuses the whole record at the
 * first broken rule instead of returning part of it. The parser goes from kind byte to kind byte,
 * checks each item against its fixed length before reading fields, and advances by the item's own
 * length byte. The feature table and the number reader are for translating option values to codes;
 * the parser returns the codes untranslated. No state is kept between calls.
 */
#include "SPSummaryRecord.h"

#include <algorithm>

namespace Kzpf {

namespace {

// Built from single bytes because fields can lie at odd offsets; 0x2C, 0x01 gives 300.
uint16_t ItemWord(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// Rows must stay in the order of SpecialPagesCodeKind. Paper size is the only two-byte code, hence
// its wider mask.
const SpecialPagesCodeFeatures kSpecialPagesCodeFeatures[kSPCodeKinds] = {
    {0xFF, {"CoverOptions", nullptr}},
    {0xFFFF, {"SPPaperSize", "SPPaperSize2nd"}},
    {0xFF, {"SPPaperColor", "SPPaperColor2nd"}},
    {0xFF, {"SPPaperType", "SPPaperType2nd"}},
    {0xFF, {"CoverPrintingOptions", "BackCoverPrintingOptions"}},
    {0xFF, {"InsertOptions", nullptr}},
    {0xFF, {"ExceptionDuplex", nullptr}},
    {0xFF, {"SPTray8Inserter", "SPTray8Inserter2nd"}},
    {0xFF, {"Units", nullptr}},
};

size_t SpecialPageItemLength(uint8_t kind) {
  switch (kind) {
    case kSpecialPageFrontCover:
    case kSpecialPageBackCover:
      return 14;
    case kSpecialPageInsert:
      return 17;
    case kSpecialPageException:
      return 16;
    default:
      return 0;
  }
}

uint32_t SpecialPagesCodeNumber(const std::string& text) {
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Clamping at every digit keeps the next multiplication within 32 bits, however long the text
    // is. "12ab" gives 12.
    value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(c - '0'), 0xFFFFFFu);
  }
  return value;
}

std::vector<SpecialPageItem> ParseSpecialPagesRecord(const BYTE* record, size_t size, std::string* why) {
  auto refuse = [why](const char* reason) {
    if (why != nullptr) *why = reason;
    return std::vector<SpecialPageItem>{};
  };
  std::vector<SpecialPageItem> items;
  // Four bytes hold only the header; even an empty list needs a fifth for the end byte.
  if (record == nullptr || size <= 4) return refuse("too short");
  size_t offset = 4;
  // Indexed by kind, 1 or 2; slot 0 stays unused.
  size_t covers[3] = {0, 0, 0};
  size_t inserts = 0;
  size_t exceptions = 0;
  while (true) {
    if (offset >= size) return refuse("no end record");
    const uint8_t kind = record[offset];
    // Tested before the length byte is read, because the end record is a single byte.
    if (kind == kSpecialPageEnd) {
      // The end item makes a valid empty list return one item, while a refused record returns
      // none.
      items.push_back(SpecialPageItem{});
      return items;
    }
    const size_t fixed = SpecialPageItemLength(kind);
    if (fixed == 0) return refuse("a record of an unknown kind");
    // The offset is below the size here, so the subtraction cannot wrap; passing also guarantees
    // that the length byte exists.
    if (size - offset < fixed) return refuse("a record runs past the end");
    const size_t length = record[offset + 1];
    if (length < fixed) return refuse("a record's length is shorter than its kind needs");
    const BYTE* r = record + offset;
    SpecialPageItem item;
    item.kind = kind;
    if (kind == kSpecialPageFrontCover || kind == kSpecialPageBackCover) {
      if (++covers[kind] > 1) return refuse("more than one cover of a kind");
      item.coverOption = r[2];
      item.paperSize = ItemWord(r + 3);
      item.paperColor = r[5];
      item.paperType = r[6];
      item.printingOption = r[7];
      item.tray8Inserter = r[8];
      item.units = r[9];
      item.customLength = ItemWord(r + 10);
      item.customWidth = ItemWord(r + 12);
    } else if (kind == kSpecialPageInsert) {
      if (++inserts > kSpecialPagesMaxInserts) return refuse("more than 250 inserts");
      item.insertOption = r[2];
      item.paperSize = ItemWord(r + 3);
      item.paperColor = r[5];
      item.paperType = r[6];
      item.tray8Inserter = r[7];
      item.units = r[8];
      item.quantity = ItemWord(r + 9);
      item.firstPage = ItemWord(r + 11);
      item.customLength = ItemWord(r + 13);
      item.customWidth = ItemWord(r + 15);
    } else {
      if (++exceptions > kSpecialPagesMaxExceptions) return refuse("more than 250 exceptions");
      item.paperSize = ItemWord(r + 2);
      item.paperColor = r[4];
      item.paperType = r[5];
      item.duplex = r[6];
      item.units = r[7];
      item.firstPage = ItemWord(r + 8);
      item.lastPage = ItemWord(r + 10);
      item.customLength = ItemWord(r + 12);
      item.customWidth = ItemWord(r + 14);
      // A range the add dialog would refuse is refused here too.
      if (item.firstPage == 0 || item.lastPage < item.firstPage) return refuse("an exception's pages are reversed");
    }
    items.push_back(item);
    // A longer item is accepted and its extra bytes skipped: a cover with length 16 has 14 bytes
    // read and 2 passed over. A length reaching beyond the record is refused on the next round as
    // having no end record.
    offset += length;
  }
}

}  // namespace Kzpf
