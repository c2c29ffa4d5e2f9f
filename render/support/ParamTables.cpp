// The definition table is written as runs of numbers with one type each, in
// the stored order of each range; the offsets of the defaults are laid out
// once, when the table is first asked for: the public DEVMODE fields at
// their DEVMODEW offsets, the private parameters one after the other behind
// them, flags of a run as bits of shared 32-bit words, and every text or
// block whose default is empty on one zeroed area at the end of its group's
// block.
#include "ParamTables.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "ProcessState.h"

namespace kzr {
namespace {

// Block sizes in bytes for groups 0, 1 and 2. They are fixed by hand, not worked out from the
// tables, so after parameters are added each cursor in Tables() must still end below its group's
// zeroed area. That area must hold the longest empty text of the group: 258, 522 and 346 bytes,
// against areas of 260, 524 and 348.
constexpr size_t kGroupSize[3] = {1616, 4280, 6160};
// The zeroed area that empty texts and blocks share, at the end of each block.
constexpr size_t kZeroArea[3] = {260, 524, 348};

// A run of consecutive numbers that share their properties. A storage of 0 keeps the value in its
// declared type, and any other storage code decides the width instead: {0x0108, 0x0108, 8, 3, 0}
// declares a byte but occupies two. maxLength counts bytes, not characters, and is 0 for plain
// numbers.
struct Item {
  uint16_t first, last, type, storage, maxLength;
};

// Range 13: the public DEVMODE fields.
constexpr Item kPublic[] = {{0x0001, 0x0001, 6, 0, 64}, {0x0002, 0x0005, 3, 0, 0}, {0x0006, 0x0006, 5, 0, 0},
                            {0x0007, 0x000D, 2, 0, 0},  {0x000E, 0x000E, 5, 0, 0}, {0x000F, 0x0012, 2, 0, 0},
                            {0x0013, 0x0013, 6, 0, 64}, {0x0014, 0x0015, 2, 0, 0}, {0x0016, 0x0019, 5, 0, 0}};
// Numbers left out here, such as 0x0121 and 0x0122, have no definition, and Find returns null for
// them. The words of 0x0104 and 0x0105 also carry the first 64 flags of kRange6.
constexpr Item kRange1[] = {
    {0x0101, 0x0102, 3, 0, 0}, {0x0103, 0x0103, 6, 0, 64}, {0x0104, 0x0105, 5, 0, 0}, {0x0106, 0x0107, 3, 0, 0},
    {0x0108, 0x0108, 8, 3, 0}, {0x0109, 0x010A, 3, 0, 0},  {0x010B, 0x010B, 8, 3, 0}, {0x010C, 0x010D, 3, 0, 0},
    {0x010E, 0x010E, 8, 3, 0}, {0x010F, 0x010F, 3, 0, 0},  {0x0110, 0x0110, 8, 3, 0}, {0x0111, 0x0111, 5, 0, 0},
    {0x0112, 0x011D, 2, 0, 0}, {0x011E, 0x0120, 8, 3, 0},  {0x0123, 0x0127, 8, 3, 0}, {0x0128, 0x0128, 3, 0, 0},
    {0x0129, 0x012A, 6, 0, 66}, {0x012B, 0x012B, 6, 0, 130}, {0x012C, 0x012C, 8, 3, 0}, {0x012D, 0x012D, 5, 0, 0},
    {0x012E, 0x012E, 8, 3, 0}, {0x012F, 0x012F, 3, 0, 0}};
// 0x0135 has to come before 0x0137, which takes over its offset.
constexpr Item kRange2[] = {
    {0x0130, 0x0130, 9, 0, 92}, {0x0131, 0x0131, 6, 0, 64}, {0x0132, 0x0133, 10, 0, 0}, {0x0134, 0x0134, 8, 0, 0},
    {0x0135, 0x0137, 10, 0, 0}, {0x0138, 0x013E, 8, 0, 0},  {0x013F, 0x013F, 10, 0, 0}, {0x0140, 0x0143, 8, 3, 0},
    {0x0144, 0x0144, 3, 0, 0},  {0x0145, 0x0145, 8, 3, 0},  {0x0146, 0x0147, 3, 0, 0},  {0x0148, 0x0148, 8, 3, 0},
    {0x0149, 0x0149, 6, 0, 49}, {0x014A, 0x014C, 8, 3, 0},  {0x014D, 0x014D, 3, 0, 0},  {0x014E, 0x0150, 8, 3, 0},
    {0x0152, 0x0152, 6, 0, 18}, {0x0153, 0x0153, 8, 3, 0},  {0x0154, 0x0154, 6, 0, 18}, {0x0155, 0x0157, 8, 3, 0},
    {0x0158, 0x0158, 3, 0, 0},  {0x0159, 0x0159, 8, 3, 0},  {0x015A, 0x015A, 8, 0, 0},  {0x015C, 0x015F, 3, 0, 0}};
constexpr Item kRange3[] = {
    {0x0160, 0x0164, 3, 0, 0},   {0x0165, 0x0165, 9, 0, 92}, {0x0166, 0x0166, 6, 0, 64}, {0x0167, 0x0168, 10, 0, 0},
    {0x0169, 0x0169, 8, 0, 0},   {0x016A, 0x016C, 10, 0, 0}, {0x016D, 0x0173, 8, 0, 0},  {0x0174, 0x0174, 10, 0, 0},
    {0x0175, 0x0175, 5, 0, 0},   {0x0176, 0x0177, 6, 0, 258}, {0x0178, 0x0179, 8, 3, 0}, {0x017B, 0x017B, 8, 3, 0},
    {0x017C, 0x017C, 3, 0, 0},   {0x017D, 0x017F, 8, 3, 0},  {0x0180, 0x0181, 3, 0, 0},  {0x0182, 0x0183, 8, 3, 0},
    {0x0184, 0x0185, 3, 0, 0},   {0x0186, 0x0187, 8, 3, 0},  {0x0188, 0x018F, 5, 0, 0}};
// 0x0190 completes the group of three that 0x018E and 0x018F begin in kRange3, so this list must
// directly follow that one in kRanges.
constexpr Item kRange4[] = {{0x0190, 0x0193, 5, 0, 0}, {0x0194, 0x0196, 8, 3, 0}, {0x0197, 0x019B, 3, 0, 0},
                            {0x019C, 0x019D, 8, 3, 0}, {0x019E, 0x019E, 3, 0, 0}, {0x01B3, 0x01B4, 6, 0, 10},
                            {0x01B5, 0x01BF, 8, 0, 0}};
constexpr Item kRange5[] = {
    {0x01C0, 0x01C4, 8, 0, 0}, {0x01C5, 0x01C5, 3, 0, 0}, {0x01C6, 0x01C7, 8, 0, 0}, {0x01C8, 0x01C8, 8, 3, 0},
    {0x01C9, 0x01CB, 8, 0, 0}, {0x01CC, 0x01CD, 2, 0, 0}, {0x01CE, 0x01CE, 5, 0, 0}, {0x01CF, 0x01D3, 8, 0, 0},
    {0x01D4, 0x01D6, 3, 0, 0}, {0x01D7, 0x01D7, 8, 0, 0}, {0x01D8, 0x01D8, 3, 0, 0}, {0x01D9, 0x01DA, 8, 0, 0},
    {0x01DB, 0x01DB, 3, 0, 0}, {0x01DC, 0x01DC, 8, 0, 0}, {0x01DD, 0x01DD, 5, 0, 0}, {0x01DE, 0x01DE, 3, 0, 0},
    {0x01DF, 0x01E0, 8, 0, 0}, {0x01E1, 0x01E2, 3, 0, 0}, {0x01E3, 0x01E3, 8, 3, 0}};
// The storage codes here have no say in where the flags lie, because the constructor tests for a
// flag run before it looks at the width.
constexpr Item kRange6[] = {{0x0501, 0x0503, 1, 0, 0}, {0x0504, 0x0504, 1, 5, 0}, {0x0505, 0x050F, 1, 0, 0},
                            {0x0510, 0x0516, 1, 8, 0}, {0x0517, 0x0529, 1, 0, 0}, {0x052A, 0x052A, 1, 3, 0},
                            {0x052B, 0x0533, 1, 0, 0}, {0x0534, 0x0534, 1, 3, 0}, {0x0535, 0x0560, 1, 0, 0}};
// 0x0725 is the one text of this list with room of its own; the others share the zeroed area of
// group 1.
constexpr Item kRange7[] = {
    {0x0701, 0x0702, 3, 0, 0},   {0x0703, 0x0703, 6, 0, 258}, {0x0704, 0x0704, 3, 0, 0},   {0x0705, 0x0705, 6, 0, 82},
    {0x0706, 0x0706, 6, 0, 166}, {0x0707, 0x0707, 6, 0, 522}, {0x0708, 0x070C, 3, 0, 0},   {0x070D, 0x070D, 6, 0, 10},
    {0x070E, 0x070E, 6, 0, 58},  {0x070F, 0x0714, 3, 0, 0},   {0x0715, 0x0715, 6, 0, 10},  {0x0716, 0x0717, 3, 0, 0},
    {0x0718, 0x0718, 6, 0, 120}, {0x0719, 0x071A, 6, 0, 42},  {0x071B, 0x071C, 6, 0, 82},  {0x071D, 0x071D, 6, 0, 418},
    {0x071E, 0x071F, 6, 0, 62},  {0x0720, 0x0720, 3, 0, 0},   {0x0721, 0x0724, 4, 0, 0},   {0x0725, 0x0725, 6, 0, 256},
    {0x0726, 0x0726, 6, 0, 258}, {0x0727, 0x0727, 6, 0, 50},  {0x0728, 0x0729, 6, 0, 258}, {0x072A, 0x073D, 3, 0, 0},
    {0x073E, 0x073E, 6, 0, 2},   {0x073F, 0x073F, 5, 0, 0},   {0x0740, 0x0740, 3, 0, 0},   {0x0741, 0x0741, 6, 0, 522},
    {0x0742, 0x0742, 6, 0, 58},  {0x0743, 0x0744, 3, 0, 0},   {0x0745, 0x0746, 8, 0, 0},   {0x0747, 0x0748, 2, 0, 0},
    {0x0749, 0x0749, 6, 0, 58},  {0x074A, 0x074B, 3, 0, 0},   {0x074C, 0x074C, 6, 0, 62},  {0x074D, 0x0753, 5, 0, 0},
    {0x0754, 0x0754, 6, 0, 258}, {0x0755, 0x0755, 6, 0, 50},  {0x0756, 0x0756, 2, 0, 0},   {0x0757, 0x0757, 5, 0, 0},
    {0x0758, 0x0758, 8, 0, 0}};
// These 256 flags pack into eight 32-bit words.
constexpr Item kRange8[] = {{0x0901, 0x0A00, 1, 0, 0}};
constexpr Item kRange9[] = {{0x1001, 0x1040, 1, 0, 0}, {0x1101, 0x110B, 8, 0, 0}, {0x110C, 0x110E, 3, 0, 0},
                            {0x110F, 0x1111, 8, 0, 0}, {0x1112, 0x1113, 3, 0, 0}};
constexpr Item kRange10[] = {{0x1201, 0x1220, 1, 0, 0}};
// The flags in this list and in kRange12 lie outside the packed runs, so each of them takes a
// whole 32-bit word.
constexpr Item kRange11[] = {
    {0x1401, 0x1401, 6, 0, 66}, {0x1403, 0x1403, 3, 0, 0},  {0x1406, 0x1407, 3, 0, 0},  {0x1409, 0x1409, 6, 0, 50},
    {0x140A, 0x140A, 6, 0, 10}, {0x140B, 0x140C, 3, 0, 0},  {0x140E, 0x1411, 3, 0, 0},  {0x1412, 0x1412, 8, 0, 0},
    {0x1415, 0x1415, 6, 0, 12}, {0x1416, 0x1416, 3, 0, 0},  {0x1417, 0x1417, 6, 0, 12}, {0x1418, 0x141A, 3, 0, 0},
    {0x141B, 0x141B, 6, 0, 258}, {0x141C, 0x141C, 6, 0, 26}, {0x141D, 0x141D, 8, 0, 0}, {0x141E, 0x141E, 6, 0, 66},
    {0x1420, 0x1420, 6, 0, 26}, {0x1421, 0x1421, 8, 0, 0},  {0x1423, 0x1425, 3, 0, 0},  {0x1427, 0x1429, 6, 0, 34},
    {0x142A, 0x142D, 8, 0, 0},  {0x142E, 0x142F, 6, 0, 66}, {0x1430, 0x1435, 1, 0, 0},  {0x1436, 0x1436, 6, 0, 66},
    {0x1437, 0x1437, 6, 0, 34}, {0x1438, 0x1438, 6, 0, 66}, {0x1439, 0x1439, 8, 0, 0},  {0x143A, 0x143A, 3, 0, 0},
    {0x143B, 0x143C, 6, 0, 50}, {0x143D, 0x143E, 6, 0, 34}, {0x143F, 0x143F, 8, 0, 0},  {0x1440, 0x1440, 6, 0, 50},
    {0x1441, 0x1441, 6, 0, 34}, {0x1442, 0x1442, 1, 0, 0},  {0x1443, 0x144E, 3, 0, 0},  {0x144F, 0x1451, 1, 0, 0},
    {0x1452, 0x1452, 8, 0, 0},  {0x1453, 0x1453, 1, 0, 0},  {0x1454, 0x1456, 8, 0, 0},  {0x1457, 0x1457, 6, 0, 26},
    {0x1458, 0x1459, 6, 0, 346}};
// Range 12, in its stored (not numeric) order.
constexpr Item kRange12[] = {
    {0x1601, 0x160A, 3, 0, 0},  {0x160B, 0x160F, 6, 0, 30}, {0x1610, 0x1610, 1, 0, 0},  {0x1611, 0x1611, 3, 0, 0},
    {0x1612, 0x1612, 1, 0, 0},  {0x1613, 0x1613, 3, 0, 0},  {0x1614, 0x1614, 8, 0, 0},  {0x1615, 0x1616, 3, 0, 0},
    {0x2009, 0x2009, 1, 0, 0},  {0x200A, 0x200C, 3, 0, 0},  {0x200D, 0x200D, 5, 0, 0},  {0x200E, 0x200E, 1, 0, 0},
    {0x200F, 0x200F, 5, 0, 0},  {0x1801, 0x18B4, 3, 0, 0},  {0x1901, 0x1914, 6, 0, 50}, {0x1701, 0x1728, 3, 0, 0},
    {0x1729, 0x173C, 6, 0, 64}, {0x2010, 0x2010, 3, 0, 0},  {0x2011, 0x2011, 6, 0, 44}, {0x2012, 0x2012, 3, 0, 0},
    {0x2013, 0x2013, 8, 0, 0},  {0x2014, 0x2014, 6, 0, 66}, {0x2015, 0x2015, 6, 0, 84}, {0x2016, 0x2016, 8, 0, 0},
    {0x2017, 0x2017, 3, 0, 0}};

// A range of numbers and the runs that fill it. Offsets are dealt out in the order of kRanges and
// of the items within each range, so inserting or moving an entry can shift what comes after it in
// the same group. A range may reach past its last item: 0x0759 to 0x075F belong to a range but
// have no definition.
struct RangeSpec {
  uint16_t group, first, last;
  const Item* items;
  size_t count;
};
#define QV_RANGE(g, a, b, items) {g, a, b, items, sizeof(items) / sizeof(items[0])}
// Ranges 1 to 5 share the list of the private parameters they hold.
constexpr RangeSpec kRanges[] = {
    QV_RANGE(0, 0x0101, 0x012F, kRange1),   QV_RANGE(0, 0x0130, 0x015F, kRange2),
    QV_RANGE(0, 0x0160, 0x018F, kRange3),   QV_RANGE(0, 0x0190, 0x01BF, kRange4),
    QV_RANGE(0, 0x01C0, 0x01E3, kRange5),   QV_RANGE(0, 0x0501, 0x0560, kRange6),
    QV_RANGE(1, 0x0701, 0x075F, kRange7),   QV_RANGE(1, 0x0901, 0x0A00, kRange8),
    QV_RANGE(2, 0x1001, 0x1113, kRange9),   QV_RANGE(2, 0x1201, 0x1220, kRange10),
    QV_RANGE(2, 0x1401, 0x145C, kRange11),  QV_RANGE(2, 0x1601, 0x2017, kRange12),
    QV_RANGE(0, 0x0001, 0x0019, kPublic)};
#undef QV_RANGE

// Bytes that a number occupies in its block. Texts and blocks give 0 because their size comes from
// maxLength. kParamFloat gives 0 as well, so a float cannot be placed through allocate without a
// case here.
size_t StorageWidth(uint16_t type) {
  switch (type) {
    case 1: case 4: case 5: case 10: return 4;
    case 2: case 3: return 2;
    case 8: return 1;
    default: return 0;
  }
}

// Flags in these runs are packed 32 to a word. The bounds must agree with the start values that
// the constructor derives for the same runs.
bool InFlagRun(uint16_t n) {
  return (n >= 0x0501 && n <= 0x0560) || (n >= 0x0901 && n <= 0x0A00) || (n >= 0x1001 && n <= 0x1040) ||
         (n >= 0x1201 && n <= 0x1220);
}

// Texts whose default is not empty in one of the images.
bool HasOwnText(uint16_t n) {
  // Every private text that FillDefaults sets must be listed here. Otherwise SetText would write
  // into the shared zeroed area, and each empty text of the group would then show that value. The
  // public texts and the user paper names get their places from earlier branches of the
  // constructor.
  return n == 0x0001 || n == 0x0013 || n == 0x0103 || n == 0x0725 || n == 0x1401 || n == 0x141E ||
         (n >= 0x1729 && n <= 0x173C);
}

// Takes only 0x0001 to 0x0019. The default case stands for 0x0019, so a number outside that span
// would silently land on dmDitherType.
uint64_t PublicOffset(uint16_t n) {
  switch (n) {
    case 0x0001: return offsetof(DEVMODEW, dmDeviceName);
    case 0x0002: return offsetof(DEVMODEW, dmSpecVersion);
    case 0x0003: return offsetof(DEVMODEW, dmDriverVersion);
    case 0x0004: return offsetof(DEVMODEW, dmSize);
    case 0x0005: return offsetof(DEVMODEW, dmDriverExtra);
    case 0x0006: return offsetof(DEVMODEW, dmFields);
    case 0x0007: return offsetof(DEVMODEW, dmOrientation);
    case 0x0008: return offsetof(DEVMODEW, dmPaperSize);
    case 0x0009: return offsetof(DEVMODEW, dmPaperLength);
    case 0x000A: return offsetof(DEVMODEW, dmPaperWidth);
    case 0x000B: return offsetof(DEVMODEW, dmScale);
    case 0x000C: return offsetof(DEVMODEW, dmCopies);
    case 0x000D: return offsetof(DEVMODEW, dmDefaultSource);
    case 0x000E: return offsetof(DEVMODEW, dmLogPixels);
    case 0x000F: return offsetof(DEVMODEW, dmColor);
    case 0x0010: return offsetof(DEVMODEW, dmDuplex);
    case 0x0011: return offsetof(DEVMODEW, dmTTOption);
    case 0x0012: return offsetof(DEVMODEW, dmCollate);
    case 0x0013: return offsetof(DEVMODEW, dmFormName);
    case 0x0014: return offsetof(DEVMODEW, dmPrintQuality);
    case 0x0015: return offsetof(DEVMODEW, dmYResolution);
    case 0x0016: return offsetof(DEVMODEW, dmICMMethod);
    case 0x0017: return offsetof(DEVMODEW, dmICMIntent);
    case 0x0018: return offsetof(DEVMODEW, dmMediaType);
    default: return offsetof(DEVMODEW, dmDitherType);
  }
}

// Owns the definitions, the default images and the cache template, all filled by the constructor.
// The entries in ranges point into the buffers of lists, so the lists must not change afterwards,
// and a copied Tables would still point into the original.
struct Tables {
  std::vector<std::vector<ParamDefinition>> lists;
  std::vector<ParamRange> ranges;
  std::vector<uint8_t> group0[2], group1, group2[2];  // [0] colour, [1] monochrome
  JobParamEntry cacheTemplate[kJobParamCacheSize];

  Tables() {
    // Next free byte of each group. Group 0 starts behind the DEVMODEW, whose bytes belong to the
    // public fields.
    size_t cursor[3] = {sizeof(DEVMODEW), 0, 0};
    // The 20 user paper records (width, length, 64-byte name) come first in group 2.
    constexpr size_t kUserPaperBase = 0;
    // The records take 20 * 68 = 1360 bytes, so the first value placed by the cursor in group 2
    // comes at 1360 or later.
    cursor[2] = kUserPaperBase + 20 * 68;
    uint64_t flagWord[3][16] = {};  // the word offset of each 32-flag part of a run
    bool flagWordSet[3][16] = {};
    uint64_t shared0135 = 0;
    uint64_t word0188 = 0;
    auto align = [](size_t& c, size_t a) { c = (c + a - 1) / a * a; };
    // Hands out the next aligned place, with an alignment of at most 4: from a cursor at 5, a
    // width of 2 gives offset 6 and leaves the cursor at 8. The width must not be 0, since align
    // divides by it.
    auto allocate = [&](uint16_t group, size_t width) {
      align(cursor[group], width >= 4 ? 4 : width);
      const uint64_t at = cursor[group];
      cursor[group] += width;
      return at;
    };
    uint64_t offset0104 = 0, offset0105 = 0;

    for (const RangeSpec& spec : kRanges) {
      std::vector<ParamDefinition> list;
      for (size_t i = 0; i < spec.count; ++i) {
        const Item& item = spec.items[i];
        // The counter is wider than the parameter numbers, so even a run that ended at 0xFFFF
        // would stop.
        for (uint32_t n = item.first; n <= item.last; ++n) {
          const uint16_t number = static_cast<uint16_t>(n);
          const uint16_t stored = item.storage ? item.storage : item.type;
          ParamDefinition d{number, item.type, item.storage, 0, item.maxLength};
          // The zeroed area starts at 1356 in group 0, 3756 in group 1 and 5812 in group 2.
          const size_t zeroArea = kGroupSize[spec.group] - kZeroArea[spec.group];
          if (spec.group == 0 && number <= 0x0019) {
            d.offset = PublicOffset(number);
          } else if (number >= 0x1701 && number <= 0x173C) {
            // Three runs of 20 numbers are woven into the records: widths at byte 0, lengths at
            // byte 2, names at byte 4. For example, 0x1716 is a length with index 1, so its offset
            // is 68 + 2 = 70.
            const unsigned index = number <= 0x1714 ? number - 0x1701 : number <= 0x1728 ? number - 0x1715 : number - 0x1729;
            const unsigned field = number <= 0x1714 ? 0 : number <= 0x1728 ? 2 : 4;
            d.offset = kUserPaperBase + index * 68 + field;
          } else if (InFlagRun(number)) {
            // The tests go from the highest run down, so the first match is the start of the run
            // that holds the number.
            uint16_t start = number >= 0x1201 ? 0x1201 : number >= 0x1001 ? 0x1001 : number >= 0x0901 ? 0x0901 : 0x0501;
            const unsigned part = static_cast<unsigned>((number - start) / 32);
            // Each run has its own slots within its group. 0x0941 lies 64 after 0x0901, which
            // makes it part 2 and slot 4; the last flag, 0x0A00, reaches slot 9 of the 16.
            const unsigned slot = (start == 0x0901 ? 2 : start == 0x1001 ? 4 : start == 0x1201 ? 8 : 0) + part;
            // Flags 0x0501 to 0x0520 are a second view of the word at 0x0104, and 0x0521 to 0x0540
            // of the word at 0x0105. Both offsets must be known by now, so kRange1 has to precede
            // kRange6 in kRanges.
            if (start == 0x0501 && part == 0) {
              d.offset = offset0104;
            } else if (start == 0x0501 && part == 1) {
              d.offset = offset0105;
            } else {
              // The first flag of a part reserves the word and the other 31 reuse it. The
              // definition records only the word's offset, not which bit belongs to the flag.
              if (!flagWordSet[spec.group][slot]) {
                flagWord[spec.group][slot] = allocate(spec.group, 4);
                flagWordSet[spec.group][slot] = true;
              }
              d.offset = flagWord[spec.group][slot];
            }
          } else if (stored == kParamText || stored == kParamBlock) {
            // Texts on the zeroed area all have the same offset, so nothing may ever be written
            // through it.
            d.offset = HasOwnText(number) ? allocate(spec.group, item.maxLength) : zeroArea;
          } else if (number == 0x0137) {
            d.offset = shared0135;
          } else if (number >= 0x0188 && number <= 0x0193) {
            // Three consecutive numbers share one word: 0x0188 to 0x018A the first, 0x0191 to
            // 0x0193 the fourth. word0188 is declared outside the range loop because the third
            // group, from 0x018E, runs on into the next range.
            if ((number - 0x0188) % 3 == 0) word0188 = allocate(0, 4);
            d.offset = word0188;
          } else {
            d.offset = allocate(spec.group, StorageWidth(stored));
            if (number == 0x0135) shared0135 = d.offset;
            if (number == 0x0104) offset0104 = d.offset;
            if (number == 0x0105) offset0105 = d.offset;
          }
          list.push_back(d);
        }
      }
      // Number 0 ends the list; Find walks on until it meets it.
      list.push_back({0, 0, 0, 0, 0});
      lists.push_back(std::move(list));
    }
    // The pointers are taken only once every list has its final length, since appending to a list
    // could move its buffer.
    for (size_t i = 0; i < lists.size(); ++i)
      ranges.push_back({kRanges[i].group, kRanges[i].first, kRanges[i].last, lists[i].data()});
    ranges.push_back({0, 0, 0, nullptr});

    // The images must have their full size, and the range table must be complete, before
    // FillDefaults runs: Set and SetText look offsets up through Find and write straight into
    // these blocks.
    for (int m = 0; m < 2; ++m) {
      group0[m].assign(kGroupSize[0], 0);
      group2[m].assign(kGroupSize[2], 0);
    }
    group1.assign(kGroupSize[1], 0);
    FillDefaults();
    FillCacheTemplate();
  }

  // Takes the first range that covers the number and scans its list. A gap inside that range gives
  // null at once, without trying later ranges. Number 0 is never found, because the closing entry
  // has a null list.
  const ParamDefinition* Find(uint16_t number) const {
    for (const ParamRange& r : ranges) {
      if (r.list == nullptr) break;
      if (number < r.first || number > r.last) continue;
      for (const ParamDefinition* d = r.list; d->number != 0; ++d)
        if (d->number == number) return d;
      return nullptr;
    }
    return nullptr;
  }

  // Group 1 has a single block, so a default set there for one model would show up in the other as
  // well.
  std::vector<uint8_t>& Block(uint16_t group, int model) {
    return group == 0 ? group0[model] : group == 1 ? group1 : group2[model];
  }

  // Writes a value into both models' images, or into one (model 0 colour, 1 mono).
  void Set(uint16_t number, uint32_t value, int model = -1) {
    // The result of Find is not tested, so the number must be one that the tables define. The low
    // bytes of the value are copied: 0x0124 is declared a byte but stored as a short, so two bytes
    // go in. Flags of a packed run do not belong here, as the copy would overwrite their
    // neighbours in the word.
    const ParamDefinition* d = Find(number);
    uint16_t group = GroupOf(number);
    const size_t width = StorageWidth(d->storage ? d->storage : d->type);
    for (int m = 0; m < 2; ++m) {
      if (model >= 0 && m != model) continue;
      std::memcpy(Block(group, m).data() + d->offset, &value, width);
    }
  }
  void SetText(uint16_t number, std::u16string_view text, int model = -1) {
    const ParamDefinition* d = Find(number);
    uint16_t group = GroupOf(number);
    for (int m = 0; m < 2; ++m) {
      if (model >= 0 && m != model) continue;
      uint8_t* at = Block(group, m).data() + d->offset;
      // Clearing the whole field first and copying at most maxLength - 2 bytes keeps a terminating
      // zero. A 64-byte field therefore takes 31 UTF-16 units, and a longer text is cut without
      // notice.
      std::memset(at, 0, d->maxLength);
      std::memcpy(at, text.data(), std::min<size_t>(text.size() * 2, d->maxLength - 2u));
    }
  }
  // Must agree with the group column of kRanges, because an offset means something only inside the
  // block of its own group.
  static uint16_t GroupOf(uint16_t number) {
    if (number < 0x0700) return 0;
    if (number < 0x1000) return 1;
    return 2;
  }

  // Writes only the defaults that are not zero, or that differ between the models; whatever is not
  // named here keeps the zero from the constructor.
  void FillDefaults() {
    constexpr int kColour = 0, kMono = 1;
    SetText(0x0001, u"KZ Varimex Color 1", kColour);
    SetText(0x0001, u"KZ Varimex 3", kMono);
    SetText(0x0103, u"KZ Varimex Color 1", kColour);
    SetText(0x0103, u"KZ Varimex 3", kMono);
    Set(0x0002, 0x0401);
    Set(0x0003, 0x5230);
    Set(0x0101, 0x5230);
    Set(0x0701, 0x5230);
    // dmSize is 220, the size of a full DEVMODEW, which is also where the private parameters
    // start.
    Set(0x0004, 220);
    Set(0x0005, 1384);
    // The bits DM_PAPERLENGTH (4) and DM_PAPERWIDTH (8) are clear, so the paper is given by
    // dmPaperSize 9, DMPAPER_A4. The length and width below are filled in to match, in tenths of a
    // millimetre: 2970 is 297 mm.
    Set(0x0006, 0x0781FF13);
    Set(0x0007, 1);
    Set(0x0008, 9);
    Set(0x0009, 2970);
    Set(0x000A, 2100);
    Set(0x000B, 100);
    Set(0x000C, 1);
    Set(0x000D, 15);
    Set(0x000F, 2, kColour);
    Set(0x000F, 1, kMono);
    Set(0x0010, 1);
    Set(0x0011, 3);
    Set(0x0012, 1);
    SetText(0x0013, u"A4");
    Set(0x0014, 300, kColour);
    Set(0x0014, 600, kMono);
    Set(0x0015, 300, kColour);
    Set(0x0015, 600, kMono);
    Set(0x0016, 1);
    Set(0x0017, 1);
    Set(0x0018, 1);
    Set(0x0019, 0);
    Set(0x0102, 0x21C4);
    Set(0x010E, 0, kColour);
    Set(0x010E, 1, kMono);
    Set(0x010F, 0x0108, kColour);
    Set(0x010F, 0x0001, kMono);
    Set(0x015E, 200, kColour);
    Set(0x015E, 300, kMono);
    Set(0x01C7, 3, kColour);
    Set(0x01C7, 0, kMono);
    // TrueType faces are replaced by the printer fonts that the font
    // substitution table names for them, never by likeness alone.
    Set(0x0124, 2);
    // The default device font: Courier, the first resident font.
    Set(0x0180, 0x1001);
    SetText(0x0725, u"C:\\Ostel Brenlow\\form");
    Set(0x0740, 1000);
    Set(0x0747, 2100);
    Set(0x0748, 2970);
    // Only the monochrome image gets this text. The field has its own room in both images, so in
    // the colour one it stays empty.
    SetText(0x1401, u"UnknownUser", kMono);
    SetText(0x141E, u"UnknownUser", kMono);
    Set(0x1411, 1, kColour);
    Set(0x1411, 3, kMono);
    Set(0x200D, 0x01020008, kColour);
    Set(0x200D, 0x01010904, kMono);
    // Fills records 1 to 20, the last one through 0x1714, 0x1728 and 0x173C. Each starts as A4,
    // with its number at the end of the name.
    for (uint16_t n = 1; n <= 20; ++n) {
      Set(static_cast<uint16_t>(0x1700 + n), 2100);
      Set(static_cast<uint16_t>(0x1714 + n), 2970);
      SetText(static_cast<uint16_t>(0x1728 + n), u"ユーザー定義" + NumberText(n));
    }
  }

  static std::u16string NumberText(unsigned n) {
    std::u16string text;
    // Digits come out lowest first and are put in front: 20 gives 0, then 20. The do loop makes 0
    // come out as one digit rather than as an empty text.
    do {
      text.insert(text.begin(), static_cast<char16_t>(u'0' + n % 10));
      n /= 10;
    } while (n);
    return text;
  }

  void FillCacheTemplate() {
    struct Entry {
      uint16_t number, type;
      uint32_t value;
    };
    // These values are written out apart from the default images and need not equal them: 0x0014
    // is 600 here, while the colour image holds 300. A change in one place does not reach the
    // other.
    static constexpr Entry kTemplate[] = {{0x01C7, 8, 3}, {0x010E, 8, 0}, {0x01C6, 8, 0},   {0x0537, 1, 0},
                                          {0x015A, 8, 11}, {0x0014, 2, 600}, {0x0015, 2, 600}, {0x0124, 8, 2},
                                          {0x0011, 2, 3}, {0x051B, 1, 0},  {0x01D3, 8, 0},   {0x0123, 8, 0},
                                          {0, 0, 0}};
    // The loop runs by the cache size, so kTemplate must have exactly that many entries, counting
    // the closing zero one. Each entry is cleared first, which leaves the fields not set here at
    // zero.
    for (int i = 0; i < kJobParamCacheSize; ++i) {
      cacheTemplate[i] = {};
      cacheTemplate[i].number = kTemplate[i].number;
      cacheTemplate[i].type = kTemplate[i].type;
      std::memcpy(cacheTemplate[i].value, &kTemplate[i].value, 4);
    }
  }
};

const Tables& TheTables() {
  // Made once; freed at exit or when the module is unloaded.
  return *Kzpf::ProcessObject<Tables>::Get([] { return std::make_unique<Tables>(); });
}

}  // namespace

const ParamRange* ParamRangeTable() { return TheTables().ranges.data(); }

// The base to which a definition's offset is added. The model makes no difference for group 1, and
// an unknown group gives null, matching the size of 0 below.
const uint8_t* DefaultImageBlock(uint16_t group, bool monochrome) {
  const Tables& t = TheTables();
  const int m = monochrome ? 1 : 0;
  if (group == 0) return t.group0[m].data();
  if (group == 1) return t.group1.data();
  if (group == 2) return t.group2[m].data();
  return nullptr;
}

size_t DefaultImageBlockSize(uint16_t group) { return group < 3 ? kGroupSize[group] : 0; }

const JobParamEntry* JobParamCacheTemplate() { return TheTables().cacheTemplate; }

}  // namespace kzr
