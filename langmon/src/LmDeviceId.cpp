// The printer's IEEE 1284 device ID and the binary status block behind its
// "STS:" field, turned into status variables and into the port's own values
// (receive buffer, options and trays of the "LM_" answers, end-of-job
// signals).
#include <cstring>
#include <vector>

#include "LangMon.h"

namespace qvlm {

namespace {

// ---- Tables ---------------------------------------------------------------------------
struct Run {
  // Both ends are inclusive, so a single device code is written with first equal to last.
  uint16_t first, last;
  uint8_t code;
};
// The runs follow each other without gap or overlap from device code 0 to 366, and StatusCodeOf
// takes the first that matches. Device code 243, for example, falls in {243, 243, 29} and becomes
// status code 29. An edit that moves one boundary has to move its neighbour too, or codes fall
// through to the untranslated return.
constexpr Run kCodeRuns[] = {
    {0, 32, 7},      {33, 34, 0},     {35, 44, 7},     {45, 45, 0},     {46, 49, 7},     {50, 55, 0},
    {56, 60, 7},     {61, 61, 0},     {62, 63, 7},     {64, 64, 0},     {65, 65, 7},     {66, 68, 0},
    {69, 70, 7},     {71, 71, 12},    {72, 72, 7},     {73, 74, 0},     {75, 75, 7},     {76, 76, 13},
    {77, 77, 22},    {78, 85, 0},     {86, 88, 7},     {89, 89, 0},     {90, 90, 58},    {91, 92, 7},
    {93, 93, 4},     {94, 95, 7},     {96, 110, 9},    {111, 119, 41},  {120, 124, 0},   {125, 131, 19},
    {132, 140, 0},   {141, 141, 19},  {142, 145, 0},   {146, 146, 19},  {147, 148, 0},   {149, 152, 19},
    {153, 157, 0},   {158, 159, 19},  {160, 160, 0},   {161, 164, 19},  {165, 165, 0},   {166, 166, 19},
    {167, 169, 0},   {170, 170, 14},  {171, 173, 0},   {174, 174, 14},  {175, 178, 0},   {179, 179, 14},
    {180, 182, 0},   {183, 183, 14},  {184, 187, 0},   {188, 188, 13},  {189, 191, 0},   {192, 192, 13},
    {193, 200, 0},   {201, 202, 21},  {203, 205, 0},   {206, 206, 26},  {207, 217, 0},   {218, 218, 14},
    {219, 221, 0},   {222, 222, 14},  {223, 228, 0},   {229, 229, 21},  {230, 230, 0},   {231, 233, 16},
    {234, 234, 0},   {235, 237, 63},  {238, 238, 10},  {239, 240, 0},   {241, 241, 10},  {242, 242, 39},
    {243, 243, 29},  {244, 244, 28},  {245, 245, 39},  {246, 247, 46},  {248, 250, 0},   {251, 251, 38},
    {252, 252, 28},  {253, 253, 58},  {254, 254, 33},  {255, 255, 34},  {256, 261, 35},  {262, 264, 36},
    {265, 265, 34},  {266, 273, 36},  {274, 275, 7},   {276, 280, 54},  {281, 299, 58},  {300, 300, 64},
    {301, 302, 41},  {303, 304, 44},  {305, 305, 4},   {306, 310, 46},  {311, 311, 58},  {312, 312, 44},
    {313, 314, 56},  {315, 317, 0},   {318, 318, 49},  {319, 321, 0},   {322, 322, 49},  {323, 327, 0},
    {328, 328, 50},  {329, 329, 0},   {330, 330, 52},  {331, 333, 0},   {334, 335, 58},  {336, 338, 0},
    {339, 341, 58},  {342, 342, 41},  {343, 343, 44},  {344, 359, 58},  {360, 361, 0},   {362, 364, 58},
    {365, 365, 1},   {366, 366, 0},
};

// The three words are what ApplyStatusCode stores as "PrinterStatus"; the icon goes to
// "IconState". The error flag masks used on "PrinterStatus" test bits of these same words.
struct StatusCodeEntry {
  uint16_t code;
  uint32_t icon;
  uint32_t words[3];
};
// Looked up by code, so the order of the rows carries no meaning. Codes without a row, such as 0,
// give all-zero words and icon 0. The row 65535 serves blocks whose layout is not format 8, which
// ApplyBlock gives the code 0xFFFF.
constexpr StatusCodeEntry kStatusCodes[] = {
    {7, 1, {0, 0x80, 0}},          {9, 1, {0, 0, 0x8000000}},   {10, 1, {0, 0, 0x8000}},
    {11, 1, {0, 0, 0x8000}},       {12, 1, {0x200, 0, 0}},      {13, 1, {0, 0, 0x2000}},
    {14, 1, {0x8000, 0, 0}},       {15, 1, {0, 0x80000000u, 0}}, {16, 1, {0x4000, 0, 0}},
    {17, 1, {0, 0x4, 0}},          {18, 1, {0, 0x8, 0}},        {19, 1, {0, 0, 0x10000}},
    {20, 1, {0, 0, 0x10000}},      {21, 1, {0, 0, 0x4000}},     {50, 2, {0, 0, 0x3}},
    {53, 2, {0, 0x800000, 0x1}},   {30, 2, {0, 0x1000000, 0}},  {22, 1, {0, 0, 0x4000}},
    {23, 1, {0, 0, 0x4000}},       {24, 1, {0, 0, 0x4000}},     {25, 1, {0, 0, 0x4000}},
    {26, 1, {0, 0, 0x4000}},       {28, 1, {0, 0, 0x4000000}},  {29, 1, {0, 0, 0x40000}},
    {60, 2, {0x100, 0, 0x1}},      {31, 1, {0x20, 0, 0}},       {33, 1, {0, 0, 0x200000}},
    {34, 1, {0x1000, 0, 0}},       {35, 1, {0x2000, 0, 0}},     {36, 1, {0x40, 0, 0}},
    {27, 1, {0, 0x200000, 0}},     {38, 1, {0, 0, 0x1000000}},  {39, 1, {0, 0, 0x40000000}},
    {40, 1, {0, 0, 0x800000}},     {41, 1, {0, 0, 0x1000}},     {43, 2, {0, 0, 0x201}},
    {44, 0, {0, 0, 0x11}},         {45, 0, {0, 0, 0x11}},       {46, 0, {0, 0, 0x9}},
    {48, 2, {0, 0, 0x801}},        {49, 2, {0, 0, 0x3}},        {51, 2, {0, 0, 0x20001}},
    {52, 2, {0, 0, 0x20001}},      {54, 2, {0, 0x20000, 0x1}},  {55, 0, {0, 0, 0x1}},
    {56, 0, {0, 0, 0x41}},         {4, 0, {0, 0, 0x1}},         {58, 0, {0, 0, 0x1}},
    {61, 1, {0, 0, 0x20000000}},   {62, 0, {0, 0, 0x80}},       {65535, 2, {0x80000, 0x200, 0}},
    {63, 2, {0x200, 0, 0}},        {64, 2, {0x200, 0, 0}},
};

// One paper code feeds two consumers: paperSize goes into "PrinterBinConfig" and "ErrNoPaper2",
// while reportSize, width and height go into the port's input tray records. Width and height are
// tenths of a millimetre, with -1 where the entry has no fixed size.
struct PaperSizeEntry {
  uint8_t code;
  int16_t paperSize;
  uint16_t reportSize;
  int16_t width, height;
  uint8_t flags;
};
// The last row, code 0, is the fallback PaperOf returns by position, so new rows go above it.
constexpr PaperSizeEntry kPaperSizes[] = {
    {1, 8, 24, 4200, 2970, 3},         {2, 9, 25, 2970, 2100, 3},       {3, 11, 26, 2100, 1480, 3},
    {4, 12, 85, 3640, 2570, 3},        {5, 13, 86, 2570, 1820, 3},      {6, 1, 1, 2794, 2159, 3},
    {7, 4, 10001, 4318, 2794, 3},      {8, 41, 10002, 3302, 2159, 3},   {9, 5, 2, 3556, 2159, 3},
    {10, 1234, 10012, 4530, 3280, 3},  {11, 58, 10009, 4572, 3048, 3},  {12, 1236, 10011, 4572, 3200, 3},
    {13, 7, 10014, 2667, 1842, 3},     {14, 34, 46, 2500, 1760, 3},     {15, 43, 10003, 1480, 1000, 3},
    {16, 69, 10015, 2000, 1480, 3},    {17, 20, 5, 2413, 1048, 3},      {18, 37, 12, 1905, 984, 3},
    {19, 28, 66, 2290, 1620, 3},       {20, 27, 70, 2200, 1100, 3},     {21, 31, 10015, 1620, 1140, 3},
    {22, 1237, 10015, 1480, 980, 3},   {23, 91, 10015, 2350, 1050, 3},  {24, 1239, 10015, 2350, 1200, 3},
    {25, 256, 10004, -1, -1, 1},       {26, 1238, 10015, -1, -1, 1},    {27, 73, 10015, 2350, 1200, 3},
    {28, 9, 25, 2100, 2970, 2},        {29, 1, 1, 2159, 2794, 2},       {30, 37, 12, 984, 1905, 2},
    {31, 27, 70, 1100, 2200, 2},       {32, 31, 10015, 1140, 1620, 2},  {33, 1237, 10015, 980, 1480, 2},
    {34, -1, 10000, -1, -1, 3},        {35, 6, 10, 2159, 1397, 3},      {36, 70, 27, 1480, 1050, 3},
    {37, 88, 47, 1820, 1280, 3},       {0, -1, 10000, -1, -1, 3},
};

// Code 0 is passed over in the search and ends at the same fallback row as an unknown code, so the
// returned reference is valid for any input.
const PaperSizeEntry& PaperOf(uint32_t code) {
  for (const PaperSizeEntry& e : kPaperSizes)
    if (e.code == code && e.code != 0) return e;
  return kPaperSizes[sizeof(kPaperSizes) / sizeof(kPaperSizes[0]) - 1];
}

// published is the media number put into the status variables, report the one put into the input
// tray records.
struct MediaEntry {
  uint8_t code, published, report;
};
constexpr MediaEntry kMedia[] = {
    {1, 0, 1},    {2, 42, 32},  {3, 6, 3},    {4, 1, 4},    {5, 39, 5},   {6, 4, 6},    {7, 5, 7},    {8, 23, 8},
    {9, 10, 9},   {10, 13, 10}, {11, 12, 11}, {12, 24, 12}, {13, 19, 13}, {14, 3, 14},  {15, 7, 15},  {16, 18, 33},
    {17, 29, 17}, {18, 25, 18}, {19, 26, 19}, {20, 33, 20}, {21, 2, 2},   {22, 31, 22}, {23, 35, 23}, {24, 32, 24},
    {25, 41, 25}, {26, 34, 26}, {27, 36, 27}, {28, 37, 28}, {29, 51, 29}, {30, 38, 30}, {31, 40, 31},
};
// An unknown code, 0 included, is published as 15 and reported as 0.
MediaEntry MediaOf(uint32_t code) {
  for (const MediaEntry& e : kMedia)
    if (e.code == code) return e;
  return {0, 15, 0};
}

// ---- Block access (big-endian in the printer's block, host order after decoding) ---------
uint16_t U16(const BYTE* b, size_t at) {
  // Copied bytewise because several fields sit at odd offsets, such as 15 and 17. The result is
  // right only once DecodeStatusBlock has put that offset into host order.
  uint16_t v;
  std::memcpy(&v, b + at, 2);
  return v;
}
uint32_t U32(const BYTE* b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b + at, 4);
  return v;
}
void SwapU16(BYTE* b, size_t at) {
  // The value is built from the bytes by shifts, so the result does not depend on the host's byte
  // order. Swapping the same offset a second time would undo the conversion on a little-endian
  // host.
  uint16_t v = static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
  std::memcpy(b + at, &v, 2);
}
void SwapU32(BYTE* b, size_t at) {
  uint32_t v = (static_cast<uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
  std::memcpy(b + at, &v, 4);
}

// Sets a fixed-size variable when its bytes differ; marks it changed only
// with `mark`. True when the value changed.
bool Put(PortContext* port, const char* name, const void* value, bool mark) {
  // No length is passed along, so the caller's buffer has to cover the whole fixed size of the
  // variable. An unknown name and an unchanged value both return false.
  StatusVariableRecord* r = FindStatusVariable(name, port->statusVariables, port, false);
  if (!r) return false;
  if (!SetVariableValue(r, value, false)) return false;
  if (mark) r->changed = 1;
  return true;
}

int SetText(PortContext* port, const char* name, size_t fieldSize, const char* text, size_t length) {
  // Zeroed first so that the bytes behind a short text are the same on each call; leftovers there
  // would make an unchanged name look changed. The text is cut at 63 characters, which leaves room
  // for the terminator.
  char value[64] = {};
  CopyBounded(value, std::min<size_t>(fieldSize, sizeof value), text, std::min<size_t>(length, 63));
  PortLock guard(port);
  return Put(port, name, value, true) ? 1 : 0;
}

// Turns the block's three tray words and its feed word into the bin table, the input tray records,
// the current feeder and the paper-out detail. It returns the status code, which may differ from
// the one passed in, so the caller has to go on with the returned value.
uint16_t ApplyTrays(BYTE* block, PortContext* port, bool mark, uint16_t statusCode) {
  static constexpr size_t kSlotOffsets[3] = {30, 36, 42};
  static constexpr uint16_t kTrayNumbers[3] = {2001, 1, 2};
  // A 4-byte count followed by up to three entries of 12 bytes, the same entry layout
  // ResetDisplayValues writes.
  BYTE bins[40] = {};
  uint32_t count = 0;
  int8_t levels[3] = {};
  uint16_t trays[3] = {};
  InputTrayRecords records{};
  for (int i = 0; i < 3; ++i) {
    uint16_t w = U16(block, kSlotOffsets[i]);
    // Bits 14-15 hold the kind, 12-13 the level code, 7-11 the media and 0-5 the paper. The word
    // 0x9102 in the second slot gives kind 2, level code 1, media 2 and paper 2: tray 1, kind
    // number 1, level -3, published media 42 and paper size 9.
    uint32_t kind = (w >> 14) & 3, levelCode = (w >> 12) & 3, media = (w >> 7) & 0x1F, paper = w & 0x3F;
    const PaperSizeEntry& p = PaperOf(paper);
    MediaEntry m = MediaOf(media);
    // Kind 0 means no entry for this slot. Entries are packed, so levels and trays are indexed by
    // count and not by slot: with the second slot absent, tray 2 sits at index 1.
    if (kind != 0) {
      static constexpr uint16_t kKinds[4] = {0, 2001, 1, 3};
      static constexpr int8_t kLevel2001[4] = {0, -2, 0, -2};
      static constexpr int8_t kLevelOther[4] = {-3, -3, 0, -2};
      uint16_t kindNumber = kKinds[kind];
      int8_t level = kindNumber == 2001 ? kLevel2001[levelCode] : kLevelOther[levelCode];
      BYTE* e = bins + 4 + count * 12;
      uint16_t paperSize = static_cast<uint16_t>(p.paperSize);
      uint32_t flags = p.flags;
      std::memcpy(e, &kTrayNumbers[i], 2);
      std::memcpy(e + 2, &kindNumber, 2);
      std::memcpy(e + 4, &paperSize, 2);
      e[6] = static_cast<BYTE>(level);
      e[7] = m.published;
      std::memcpy(e + 8, &flags, 4);
      levels[count] = level;
      trays[count] = kTrayNumbers[i];
      ++count;
    }
    // The records are filled for all three slots, absent ones too, and stay at their slot's index;
    // records.count below still counts just the slots with a kind.
    uint32_t fields[8] = {static_cast<uint32_t>(i + 1), 3, static_cast<uint32_t>(i + 1), m.report,
                          p.reportSize, static_cast<uint32_t>(static_cast<int32_t>(p.width)),
                          static_cast<uint32_t>(static_cast<int32_t>(p.height)), p.flags};
    std::memcpy(records.trays[i], fields, 32);
  }
  // The first record has its leading pair {1, 3} replaced by {1, 5}; its other six fields stay as
  // the loop wrote them.
  uint32_t first[2] = {1, 5};
  std::memcpy(records.trays[0], first, 8);
  records.count = count;
  std::memcpy(bins, &count, 4);
  port->inputTrays = records;
  Put(port, "PrinterBinConfig", bins, mark);

  // The feed word packs its fields differently from the tray words: bits 13-15 the slot, 8-12 the
  // media, 0-5 the paper. 0x2102 means slot 1 (tray 1), media 1 and paper 2.
  uint16_t feed = U16(block, 48);
  uint32_t slot = (feed >> 13) & 7;
  uint16_t feedTray = slot < 3 ? kTrayNumbers[slot] : 0;
  // Index into the packed lists. It stays 0, the first entry, when the feed word names a tray that
  // has no entry.
  uint32_t feeding = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (trays[i] == feedTray) {
      feeding = i;
      break;
    }
  // Without a queued job the last feeder is left standing, and with no entries trays[0] would hold
  // no tray number.
  if (port->jobQueueHead && count) {
    uint32_t feeder = trays[feeding];
    Put(port, "CurrentFeeder", &feeder, mark);
  }
  // Layout: tray and paper size as 16-bit values, media in byte 4, byte 5 left zero, flags in
  // bytes 6-7.
  BYTE noPaper[8] = {};
  const PaperSizeEntry& p = PaperOf(feed & 0x3F);
  uint16_t paperSize = static_cast<uint16_t>(p.paperSize), flags = p.flags;
  std::memcpy(noPaper, &feedTray, 2);
  std::memcpy(noPaper + 2, &paperSize, 2);
  noPaper[4] = MediaOf((feed >> 8) & 0x1F).published;
  std::memcpy(noPaper + 6, &flags, 2);
  // Cleared for each block, then set again below only if this block still shows the idle paper-out
  // case.
  port->idleCode28Flag = 0;
  // count is tested first because levels[0] is also 0 when there are no entries, which would read
  // as an empty tray.
  bool empty = count && levels[feeding] == 0;
  // Code 28 on an empty feeding tray splits by the queue: with no job it stays 28 and raises the
  // flag, with a job waiting it becomes 40. EndPaperWait makes the way back from 40 to 28 when the
  // queue empties before the next block arrives.
  if (!port->jobQueueHead) {
    if (empty && statusCode == 28) port->idleCode28Flag = 1;
  } else if (statusCode == 28 && empty) {
    statusCode = 40;
  }
  Put(port, "ErrNoPaper2", noPaper, mark);
  return statusCode;
}

// Each option bit is mirrored both in the "PrinterOptConfig" list and in a port field. Bits 0, 1
// and 2 control options 1, 7001 and 3001.
void ApplyOptions(BYTE* block, PortContext* port) {
  uint16_t options = U16(block, 50);
  if (options & 1)
    AddOption(1, 1, 0, port);
  else
    RemoveOption(1, 1, port);
  port->duplexModule = options & 1;
  if (options & 2)
    AddOption(7001, 7001, 1, port);
  else
    RemoveOption(7001, 7001, port);
  port->hardDisk = (options >> 1) & 1;
  if (options & 4)
    AddOption(3001, 3001, 1, port);
  else
    RemoveOption(3001, 3001, port);
  // Taken from bit 14, not from bit 2, which controls option 3001 just above.
  port->ramDisk = (options >> 14) & 1;
  // Options 8008 and 8012 exclude each other, so adding one removes the other; the values 0 and 3
  // remove both. The two bits come from the word at 17, which also carries the toner state.
  switch ((U16(block, 17) >> 5) & 3) {
    case 1:
      AddOption(8008, 8008, 1, port);
      RemoveOption(8012, 8012, port);
      break;
    case 2:
      RemoveOption(8008, 8008, port);
      AddOption(8012, 8012, 1, port);
      break;
    default:
      RemoveOption(8008, 8008, port);
      RemoveOption(8012, 8012, port);
      break;
  }
}

void ApplySupplyState(BYTE* block, PortContext* port, bool mark) {
  // The two halves were put into host order separately, so they are joined by hand: words 0x0001
  // and 0x0002 give 0x00010002. The detail was swapped as one 32-bit value and is read whole.
  uint32_t hw = (static_cast<uint32_t>(U16(block, 4)) << 16) | U16(block, 6), detail = U32(block, 8);
  Put(port, "ErrHWError", &hw, mark);
  Put(port, "ErrHWErrorDetail", &detail, mark);
  BYTE states[8];
  for (int slot = 0; slot < 8; ++slot) {
    // Only slots 3 and 7 have a word in the block. The 3 used for the others comes out as state 0
    // in both branches.
    uint32_t w = slot == 3 ? U16(block, 17) : slot == 7 ? U16(block, 19) : 3;
    uint32_t s;
    if (slot < 4) {
      static constexpr uint32_t kLow[4] = {1, 10, 255, 0};
      s = kLow[w & 3];
      // Bits are tested in order of precedence, but bit 2 gives way when the low bits already gave
      // 10, and the later bits are then still looked at. The word 0x15 starts as 10, passes over
      // bit 2 and ends as 12 through bit 4.
      if ((w & 4) && s != 10 && s != 2)
        s = 3;
      else if (w & 8)
        s = 11;
      else if (w & 0x10)
        s = 12;
      else if (w & 0x80)
        s = 7;
    } else {
      // Low bits 0, 1, 2 and 3 start as 1, 2, 3 and 0. The 3 is an intermediate value that becomes
      // 255 below, unless bit 2 has already replaced it with 16.
      s = (w & 3) == 3 ? 0 : (w & 3) + 1;
      // Byte 62 is the note ApplyBlock leaves there: 255 unless the status code is 23 to 26. A
      // state 2 therefore survives only with one of those four codes.
      if (s == 2 && block[62] == 255) s = 10;
      if (w & 4) s = 16;
      if (s == 3) s = 255;
      // State 1 is final here; the higher bits refine the other states alone.
      if (s != 1) {
        if (w & 0x10)
          s = 11;
        else if (w & 0x20)
          s = 12;
        else if (w & 0x40)
          s = 7;
        else if (w & 0x80)
          s = 5;
      }
    }
    // Comes last so that it overrides the states above. 0x77 in the high byte is the special
    // remain value that SetRemain shows as 254 for toner; together with low bits 3 or 1 it selects
    // 6 or 17.
    if ((w & 0x7F03) == 0x7703)
      s = 6;
    else if ((w & 0x7F03) == 0x7701)
      s = 17;
    states[slot] = static_cast<BYTE>(s);
  }
  Put(port, "ErrSupplies", states, mark);
  Put(port, "ErrSupplies2", states + 4, mark);
  static constexpr uint32_t kPeriodic[8] = {1, 2, 10, 0, 0, 0, 0, 0};
  // The state goes into bits 16-23 of the value: a field of 1 looks up 2 and publishes 0x20000.
  uint32_t periodic = kPeriodic[U16(block, 23) & 7] << 16;
  Put(port, "ErrPeriodicChange", &periodic, mark);
  uint32_t consumables = 0xFFFFFF00u;
  Put(port, "ErrConsumables", &consumables, mark);
  port->blockSizeKb = block[60];
  // The count is signed, so a byte of 0x80 or more is negative and leaves no free bytes. Ten free
  // blocks of 4 KB give 40960 bytes.
  port->freeBlocks = static_cast<int8_t>(block[61]);
  port->freeBytes = port->freeBlocks > 0 ? static_cast<uint32_t>(port->freeBlocks) * port->blockSizeKb * 1024u : 0;
}

void SetRemain(PortContext* port, const char* name, uint16_t word, bool toner, bool mark) {
  // The remain value is bits 8-14, so 0x3203 reads as 50. Two values are not amounts: 0x7F becomes
  // 255, and 0x77 becomes 254 for toner while the drum keeps it as 119. The result goes into the
  // last of the four bytes.
  uint32_t r = (word >> 8) & 0x7F;
  if (toner && r == 0x77) r = 254;
  if (r == 0x7F) r = 255;
  BYTE value[4] = {100, 100, 100, static_cast<BYTE>(r)};
  Put(port, name, value, mark);
}

// Derives the end-of-job signals from the code and then stores the code's words and icon. It only
// notes in idleEnd which jobs are due to end; EndJobsOnIdle does the ending once ApplyBlock has
// released the port's lock.
void ApplyStatusCode(BYTE* block, PortContext* port, uint16_t code) {
  ResetLmValues(port);
  port->printerIdle = (code == 49 || code == 50 || code == 55 || code == 56 || code == 58) ? 1 : 0;
  // While a job is open and not cancelled, an idle reading says nothing about its end, so it is
  // passed over.
  if ((code == 49 || code == 50 || code == 55 || code == 56 || code == 58) &&
      !(Has(port, kJobOpen) && !Has(port, kJobCancelled))) {
    port->jobEndSeen = 1;
    if (port->trailerDone) {
      bool ended = false;
      if (!port->pollWakeEvent) {
        // With a poll wake event the idle reading has to hold until the paced 3000 ms since
        // jobEndTick are over; without one the first idle reading ends the jobs. The unsigned tick
        // difference stays right when GetTickCount wraps.
        ended = true;
      } else if (port->jobEndTick && GetTickCount() - port->jobEndTick >= Paced(3000) && !port->jobEnded) {
        ended = true;
      }
      if (ended) {
        port->idleEnd |= kIdleEndAllJobs;
        port->trailerDone = 0;
        port->jobEndTick = 0;
        port->jobEnded = 1;
      } else {
        port->jobEnded = 0;
      }
    }
    // Jobs still queued with none open get some patience: idle readings raise the count from 0 to
    // 1 and 2, and the next one asks for their tracking to end. An empty queue or an open job
    // starts the count again.
    if (!port->jobQueueHead || Has(port, kJobOpen)) {
      port->idleReportCount = 0;
    } else if (port->idleReportCount == 2) {
      port->idleEnd |= kIdleEndTracking;
      port->idleReportCount = 0;
    } else {
      ++port->idleReportCount;
    }
  }
  if (code == 7) port->jobEndSeen = 1;
  if (block[13] == 2 && code != 46 && !port->jobQueueHead) port->jobEndSeen = 1;
  // Bit 0x4 of "JobStatus" is also set by EndJobTracking on a cancel, so another code must not
  // clear it while the cancelled state lasts.
  if (code == 4)
    UpdateJobStatusBits(port, 0x4, true);
  else if (!Has(port, kJobCancelled))
    UpdateJobStatusBits(port, 0x4, false);
  // These zeros are what gets stored when the code has no row in the table.
  uint32_t words[3] = {0, 0, 0}, icon = 0;
  for (const StatusCodeEntry& e : kStatusCodes)
    if (e.code == code) {
      std::memcpy(words, e.words, sizeof words);
      icon = e.icon;
      break;
    }
  // Stored and marked whether or not the words changed and whatever the block's format, so a block
  // of another format shows the row for 65535.
  StoreWords(port, words);
  MarkChanged(port, "PrinterStatus");
  Put(port, "IconState", &icon, true);
}

// The code of the block last applied (0xFFFF for a block of another format).
int ApplyBlock(BYTE* block, PortContext* port, uint16_t* statusCode) {
  // Held over the whole block so that no other thread sees half of it applied. AddOption,
  // RemoveOption and HasOption take the same lock again on this thread, so it has to be
  // re-entrant.
  PortLock guard(port);
  uint32_t device = U32(block, 0);
  bool hadFw = false;
  if (StatusVariableRecord* r = FindStatusVariable("FWStatus", port->statusVariables, port, false)) {
    // Remembered before the value is set, because it becomes the return value when the block is
    // held back below.
    hadFw = r->value != nullptr;
    SetVariableValue(r, &device, true);
    r->changed = 1;
  }
  bool format8 = block[12] == 8;
  // Device codes from 367 up have no run and pass through, cut to 16 bits.
  uint16_t code = format8 ? (device < 367 ? StatusCodeOf(device) : static_cast<uint16_t>(device)) : 0xFFFF;
  // For another format the values are still stored, but those passed through Put with this flag
  // are not marked as changed.
  bool mark = format8;
  // Byte 62 is overwritten as a note for ApplySupplyState: 0 to 3 for status codes 23 to 26, else
  // 255. Whatever was decoded into that byte is lost.
  block[62] = 255;
  if (format8) {
    if (code >= 23 && code <= 26) block[62] = static_cast<BYTE>(code - 23);
    // Bit 14 added here moves to bit 30 when "ErrJamZone" is built: zone 0x0005 becomes 0x4005 and
    // then 0x40000005.
    if (code == 38) {
      uint16_t zone = U16(block, 56) | 0x4000;
      std::memcpy(block + 56, &zone, 2);
    }
  }
  *statusCode = code;
  port->statusCodeFlag = (code == 21 || code == 49 || code == 51) ? 1 : 0;
  // While replies are held, the block gets no further than "FWStatus", the status code and its
  // flag; supplies, trays, options and "PrinterStatus" keep their earlier values.
  if (Has(port, kReplyHold)) return hadFw ? 1 : 0;
  // Byte 14 is the memory only in the layout of format 8: a block of
  // another format leaves the memory the printer last reported.
  [[maybe_unused]] bool changed = false;
  if (format8) {
    // Byte 14 counts steps of 32 MB, with 0 standing for 16 MB: 4 gives 128 MB, published as
    // 131072 KB.
    uint32_t m = block[14] ? block[14] * 32u : 16u;
    port->memoryMb = m;
    port->memoryKb = m * 1024;
    uint32_t kb = m * 1024;
    changed = Put(port, "PrinterMemory", &kb, true);
  }
  // The block's bits are inverted: a set bit 0, 1 or 8 clears that flag, so 0x0103 yields no flag
  // at all.
  uint32_t cover = (~static_cast<uint32_t>(U16(block, 15))) & 0x103;
  changed |= Put(port, "ErrCoverOpen", &cover, mark);
  SetRemain(port, "TonerRemain", U16(block, 17), true, mark);
  SetRemain(port, "DrumRemain", U16(block, 19), false, mark);
  uint32_t jam = U32(block, 52);
  changed |= Put(port, "ErrPaperJam", &jam, mark);
  uint32_t zone = U16(block, 56);
  zone = (zone & ~0x4000u) | ((zone & 0x4000u) << 16);
  changed |= Put(port, "ErrJamZone", &zone, mark);
  // Has to run before ApplyStatusCode, since it may turn 28 into 40 and the stored words must be
  // those of the final code.
  code = ApplyTrays(block, port, mark, code);
  ApplyOptions(block, port);
  ApplySupplyState(block, port, mark);
  port->blockApplied = format8 ? 1 : 0;
  ApplyStatusCode(block, port, code);
  *statusCode = format8 ? code : 0xFFFF;
  return 1;
}

// Returns a copy, so the list can be rebuilt and stored without reading from the value being
// replaced. A missing variable or value gives an empty list.
std::vector<BYTE> ReadOptions(PortContext* port) {
  std::vector<BYTE> list;
  StatusVariableRecord* r = FindStatusVariable("PrinterOptConfig", port->statusVariables, port, false);
  if (r && r->value) {
    int32_t size = VariableSize(r);
    list.assign(static_cast<BYTE*>(r->value), static_cast<BYTE*>(r->value) + size);
  }
  return list;
}

// Eight bytes without padding, exactly one entry of "PrinterOptConfig", which lets entries be
// copied in and out as raw bytes.
struct OptionEntry {
  uint16_t option, value;
  uint32_t flag;
};

std::vector<OptionEntry> Entries(const std::vector<BYTE>& list) {
  std::vector<OptionEntry> out;
  if (list.size() < 4) return out;
  uint32_t count = 0;
  std::memcpy(&count, list.data(), 4);
  // The stored count is not relied on alone: a 20-byte value that claims five entries yields the
  // two that fit.
  for (uint32_t i = 0; i < count && 4 + (i + 1) * 8 <= list.size(); ++i) {
    OptionEntry e;
    std::memcpy(&e, list.data() + 4 + i * 8, 8);
    out.push_back(e);
  }
  return out;
}

// Looks for a neighbouring pair whose options enclose the new one in descending order: 3001 goes
// between 7001 and 1. Where no such pair exists, as in a list of fewer than two entries, the entry
// is appended.
void Insert(std::vector<OptionEntry>& list, OptionEntry e) {
  for (size_t i = 0; i + 1 < list.size(); ++i)
    if (list[i].option >= e.option && list[i + 1].option < e.option) {
      list.insert(list.begin() + static_cast<long>(i) + 1, e);
      return;
    }
  list.push_back(e);
}

void StoreOptions(PortContext* port, const std::vector<OptionEntry>& entries) {
  std::vector<BYTE> value(4 + entries.size() * 8);
  uint32_t count = static_cast<uint32_t>(entries.size());
  std::memcpy(value.data(), &count, 4);
  // An empty list is stored as the 4-byte zero count alone; the copy is skipped because data() may
  // then be null.
  if (count) std::memcpy(value.data() + 4, entries.data(), entries.size() * 8);
  StoreVariable(port, "PrinterOptConfig", value.data(), static_cast<int32_t>(value.size()));
}

// Points into the constant table, so the result stays valid; null means the code has no row.
const uint32_t* WordsOfCode(uint16_t code) {
  for (const StatusCodeEntry& e : kStatusCodes)
    if (e.code == code) return e.words;
  return nullptr;
}

}  // namespace

// SetPrinterStatusBusy calls this before it stores the words, and the change lives in the caller's
// array until then. All three words must equal those of code 40, so {0, 0, 0x800000} becomes {0,
// 0, 0x4000000} while a reading with any other bit is left alone. Both codes share the same icon,
// so "IconState" needs no update.
bool EndPaperWait(PortContext* port, uint32_t words[3]) {
  // Paper out reads as "no paper" (40) only because a job waited on the
  // empty feeding tray: without one it is the printer's own "paper not in
  // the tray" (28), the idle reading the spooler's port shows as paper out.
  const uint32_t* waiting = WordsOfCode(40);
  const uint32_t* idle = WordsOfCode(28);
  if (port->jobQueueHead || !waiting || !idle || std::memcmp(words, waiting, 12) != 0) return false;
  std::memcpy(words, idle, 12);
  port->idleCode28Flag = 1;
  return true;
}

uint16_t StatusCodeOf(uint32_t deviceCode) {
  for (const Run& run : kCodeRuns)
    if (deviceCode >= run.first && deviceCode <= run.last) return run.code;
  return static_cast<uint16_t>(deviceCode);
}

void AddOption(uint16_t option, uint16_t value, uint32_t flag, PortContext* port) {
  PortLock guard(port);
  // The flag is not compared: an option already listed with this value keeps the flag it has.
  if (HasOption(option, value, port)) return;
  std::vector<OptionEntry> rebuilt;
  // Passing each old entry through Insert applies the same placement rule on every rebuild.
  for (const OptionEntry& e : Entries(ReadOptions(port))) Insert(rebuilt, e);
  Insert(rebuilt, {option, value, flag});
  StoreOptions(port, rebuilt);
}

// Removes every entry that has both numbers, whatever its flag. The list is rebuilt and stored
// even when nothing matched.
void RemoveOption(uint16_t option, uint16_t value, PortContext* port) {
  PortLock guard(port);
  std::vector<OptionEntry> rebuilt;
  for (const OptionEntry& e : Entries(ReadOptions(port)))
    if (!(e.option == option && e.value == value)) Insert(rebuilt, e);
  StoreOptions(port, rebuilt);
}

bool HasOption(uint16_t option, uint16_t value, PortContext* port) {
  PortLock guard(port);
  for (const OptionEntry& e : Entries(ReadOptions(port)))
    if (e.option == option && e.value == value) return true;
  return false;
}

// Touches no values; it records the current tick and that a stamp exists.
void ResetLmValues(PortContext* port) {
  port->lmStampTick = GetTickCount();
  port->lmStamped = 1;
}

// Decodes the base64 text up to ';' or the end of the string into the fixed block and puts the
// multi-byte fields into host order. On a return of 0 the block may be partly filled and must not
// be used.
int DecodeStatusBlock(const char* text, BYTE block[kStatusBlockSize]) {
  std::memset(block, 0, kStatusBlockSize);
  auto digit = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  size_t end = 0;
  while (text[end] && text[end] != ';') ++end;
  size_t out = 0, i = 0;
  while (i < end && out < kStatusBlockSize) {
    if (digit(text[i]) < 0) {  // outside the alphabet where a group starts: skipped
      ++i;
      continue;
    }
    int d[4] = {0, 0, 0, 0};
    int have = 0;
    for (; have < 4 && i < end; ++have, ++i) {
      if (text[i] == '=') break;
      d[have] = digit(text[i]);
      // Inside a group a foreign character rejects the whole text, because the bits after it could
      // no longer be lined up.
      if (d[have] < 0) return 0;
    }
    while (i < end && text[i] == '=') ++i;
    // A single digit carries 6 bits, less than one byte, so decoding stops there.
    if (have < 2) break;
    uint32_t v = (d[0] << 18) | (d[1] << 12) | (d[2] << 6) | d[3];
    BYTE bytes[3] = {static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v)};
    // A group of n digits yields n - 1 bytes: "AAEC" gives 00 01 02, while "AQ==" has two digits
    // and gives the one byte 01.
    for (int k = 0; k < have - 1 && out < kStatusBlockSize; ++k) block[out++] = bytes[k];
  }
  // A block shorter than its layout keeps zeros in the rest.
  for (size_t at : {0, 8, 25, 32, 38, 44, 52}) SwapU32(block, at);
  // Each offset read through U16 or U32 must be in one of these two lists, under its own width. A
  // newly read field needs its offset added here, or it comes out in the printer's byte order.
  for (size_t at : {4, 6, 15, 17, 19, 21, 23, 30, 36, 42, 48, 50, 56}) SwapU16(block, at);
  return out > 0 ? 1 : 0;
}

// Expects a block from DecodeStatusBlock and alters it while applying. Publishing the marked
// variables and calling EndJobsOnIdle, as ParseDeviceId does, is left to the caller.
int ApplyStatusBlock(BYTE* block, PortContext* port) {
  uint16_t code = 0;
  return ApplyBlock(block, port, &code);
}

int SetManufacturer(const char* text, size_t length, PortContext* port) {
  return SetText(port, "PrinterManufacturer", 32, text, length);
}

int SetModel(const char* text, size_t length, PortContext* port) {
  // The port keeps the text as the printer sent it, even when a longer name is published below.
  CopyBounded(port->deviceModel, sizeof port->deviceModel, text, length);
  // The exact length is required so that a longer model name with the same beginning is published
  // unchanged.
  if (length == 13 && std::strncmp(text, "Printer P7410", 13) == 0) {
    static const char kFull[] = "Quorvel Printer P7410";
    return SetText(port, "PrinterModel", 64, kFull, sizeof kFull - 1);
  }
  return SetText(port, "PrinterModel", 64, text, length);
}

int SetEmulations(const char* text, PortContext* port) {
  static constexpr struct {
    const char* name;
    uint32_t number;
  } kNames[] = {{"NPDL", 0}, {"NMPS-C", 5}};
  uint32_t numbers[32];
  uint32_t count = 0;
  // Stops at 32 numbers, the size of the array. Names are compared at the current position and
  // need not be terminated.
  for (const char* p = text; *p && *p != ';' && count < 32;) {
    if (*p == ',') {
      ++p;
      continue;
    }
    bool matched = false;
    for (const auto& e : kNames) {
      size_t n = std::strlen(e.name);
      if (std::strncmp(p, e.name, n) == 0) {
        // Insertion keeps the numbers ascending whatever order the printer lists them in:
        // "NMPS-C,NPDL" finds 5, then puts 0 before it, and stores count 2 with {0, 5} in 12
        // bytes. A repeated name is stored twice.
        uint32_t at = count;
        while (at > 0 && numbers[at - 1] > e.number) {
          numbers[at] = numbers[at - 1];
          --at;
        }
        numbers[at] = e.number;
        ++count;
        p += n;
        matched = true;
        break;
      }
    }
    // Moves on by one character, not to the next comma, so a known name is also found behind an
    // unknown prefix.
    if (!matched) ++p;
  }
  BYTE value[4 + 32 * 4];
  std::memcpy(value, &count, 4);
  std::memcpy(value + 4, numbers, count * 4);
  PortLock guard(port);
  return StoreVariable(port, "EmulationInfo", value, static_cast<int32_t>(4 + count * 4)) ? 1 : 0;
}

// The end of the port's jobs that an idle status called for. A printer
// that tells its jobs' ends itself (USB) reads idle the moment it printed
// the last one, its report of that job's end already sent: the replies
// waiting in the channel are read first, and a job they end is not ended
// again as unreported.
void EndJobsOnIdle(PortContext* port) {
  const uint32_t due = port->idleEnd;
  // Taken and cleared before any job is ended, so that a request raised meanwhile is kept for the
  // next call and this one is not carried out twice.
  port->idleEnd = 0;
  if (!due) return;
  const bool hadJobs = port->jobQueueHead != nullptr;
  if (hadJobs && IsKind(port, kKindBidi) && !IsKind(port, kKindNetwork) && Has(port, kLowerOpen))
    ReadReplies(port, 0);
  if (hadJobs && !port->jobQueueHead) return;
  if (due & kIdleEndAllJobs) EndAllJobs(port);
  // The queue is looked at again because EndAllJobs may have emptied it. The cancel argument takes
  // effect only for a job that is still open with its header sent.
  if ((due & kIdleEndTracking) && port->jobQueueHead) EndJobTracking(port, true);
}

// Walks the fields separated by ';' and acts on those it knows; the last one needs no ';'. *code
// is written only for a status block of another format, so the caller has to set it beforehand.
void ParseDeviceId(const char* deviceId, PortContext* port, uint32_t* code) {
  for (const char* field = deviceId; field && *field;) {
    const char* end = std::strchr(field, ';');
    size_t length = end ? static_cast<size_t>(end - field) : std::strlen(field);
    auto key = [&](const char* k) { return std::strncmp(field, k, std::strlen(k)) == 0; };
    if (key("MANUFACTURER:")) {
      SetManufacturer(field + 13, length - 13, port);
    } else if (key("MFG:")) {
      SetManufacturer(field + 4, length - 4, port);
    } else if (key("MDL:")) {
      SetModel(field + 4, length - 4, port);
    } else if (key("CMD:")) {
      SetEmulations(field + 4, port);
    } else if (key("STS:")) {
      BYTE block[kStatusBlockSize];
      // A field that does not decode is skipped whole, leaving the last status in place.
      if (DecodeStatusBlock(field + 4, block)) {
        uint16_t status = 0;
        int changed = ApplyBlock(block, port, &status);
        if (status == 0xFFFF) *code = 0xFFFF;
        // The new status is published before EndJobsOnIdle runs, as ending jobs changes and
        // publishes variables of its own.
        if (changed) {
          PublishChangedVariables(port);
          UpdatePortStatus(port);
        }
        EndJobsOnIdle(port);
      }
    }
    field = end ? end + 1 : nullptr;
  }
}

// Takes just the maker and model names and leaves any "STS:" field alone, so it can neither change
// the status nor end a job. "MODEL:" is accepted here as well as "MDL:".
void ParseIdentity(const char* deviceId, PortContext* port) {
  int changed = 0;
  for (const char* field = deviceId; field && *field;) {
    const char* end = std::strchr(field, ';');
    size_t length = end ? static_cast<size_t>(end - field) : std::strlen(field);
    auto key = [&](const char* k) { return std::strncmp(field, k, std::strlen(k)) == 0; };
    if (key("MFG:"))
      changed |= SetManufacturer(field + 4, length - 4, port);
    else if (key("MANUFACTURER:"))
      changed |= SetManufacturer(field + 13, length - 13, port);
    else if (key("MDL:"))
      changed |= SetModel(field + 4, length - 4, port);
    else if (key("MODEL:"))
      changed |= SetModel(field + 6, length - 6, port);
    field = end ? end + 1 : nullptr;
  }
  // Published once after all fields, so a changed maker and model go out together.
  if (changed) PublishChangedVariables(port);
}

}  // namespace qvlm
