/*
 * Changes a printer queue's stored settings on a remote PC, where the model's row in a name table
 * decides which bytes or values are touched. The driver data lies in the registry in numbered
 * pieces: a read joins them into one buffer, an edit function checks the buffer's length and
 * alters it in memory, and a write cuts it again at the sizes the registry still reports. Rows 21
 * and 22 take separate registry values for colour access instead. Colour access writes the
 * registry first and goes on to the queue's DEVMODE only when that gave 1. Apart from constant
 * tables, nothing is kept between calls.
 */
#include "ColorModelData.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "HostNames.h"
#include "RemoteAccess.h"
#include "RemotePorts.h"
#include "ScrambledText.h"
#include "win/devmode.h"

#ifndef QVRINST_COLOR_MODELS
#define QVRINST_COLOR_MODELS ""
#endif

namespace qvrinst {
namespace {

// A driver data larger than this is no colour model's: refused before any
// memory is taken for it.
constexpr DWORD kMaxDriverData = 1u << 20;
// Both the size stored for CACPassword and the limit on the scrambled text. No byte is set aside
// for a terminator, so a form of exactly 26 bytes still fits.
constexpr size_t kPasswordValueBytes = 26;

// One installed option carried to one bit of the dword at offset 8: the `to` bit is set when
// `from` is set in the options word and cleared when it is not.
struct BitMove {
  uint32_t from, to;
};

struct Mapping {
  std::vector<BitMove> bits;
  // Tray code at 3050: the first condition that holds gives its code. With
  // `byValue` the options word's 0xFF0000 part must equal the condition.
  std::vector<std::pair<uint32_t, uint8_t>> tray;
  bool byValue = false;
  // One more than the highest offset written: 3051 covers the tray byte at 3050, M3's 4467 covers
  // its byte at 4466. It is the only length ApplyOptionsMapping tests before it indexes, so a
  // mapping given a higher offset needs a higher number here.
  size_t needed = 3051;  // bytes the mapping touches
};

// Entry 0 is an empty mapping, so the numbers 1 to 10 index the table directly and anything else
// gets the empty one. The tables are static, which keeps the returned reference valid for the
// whole run.
const Mapping& MappingOf(int mapping) {
  // The order of the pairs is their priority, because the first that holds wins: with 0x10000 and
  // 0x40000 both set the code is 1, not 3.
  static const std::vector<std::pair<uint32_t, uint8_t>> six = {{0x10000, 1}, {0x20000, 2},  {0x40000, 3},
                                                                {0x80000, 4}, {0x100000, 5}, {0x200000, 6}};
  static const std::vector<std::pair<uint32_t, uint8_t>> five = {
      {0x10000, 1}, {0x20000, 2}, {0x40000, 3}, {0x80000, 4}, {0x100000, 5}};
  // There is no pair for 0x20000 here, so an options word with that tray bit alone leaves the byte
  // at 3050 as the driver had it.
  static const std::vector<std::pair<uint32_t, uint8_t>> four = {
      {0x10000, 1}, {0x40000, 3}, {0x80000, 4}, {0x100000, 5}};
  static const std::vector<std::pair<uint32_t, uint8_t>> byValue4 = {
      {0x10000, 1}, {0x30000, 3}, {0x40000, 4}, {0x50000, 5}};
  static const Mapping kMappings[] = {
      {},
      {{{0x1, 0x40}, {0x2, 0x4000000}, {0x10, 0x20000000}}, six, false, 4437},                            // M1
      {{{0x2, 0x4000000}, {0x4, 0x4}, {0x10, 0x100}, {0x20, 0x40000000}}, five, false, 3051},            // M2
      {{{0x1, 0x40}, {0x2, 0x4000000}}, six, false, 4467},                                               // M3
      {{{0x1, 0x40}, {0x2, 0x4000000}, {0x10, 0x100}}, four, false, 3051},                               // M4
      {{{0x2, 0x4000000}, {0x4, 0x4}, {0x10, 0x100}, {0x20, 0x40000000}}, four, false, 3051},            // M5
      {{{0x2, 0x4000000}}, {{0x10000, 1}, {0x40000, 3}}, false, 3051},                                   // M6
      {{{0x1, 0x40}, {0x2, 0x4000000}, {0x4, 0x4}, {0x10, 0x100}}, four, false, 3051},                   // M7
      {{{0x2, 0x4000000}, {0x4, 0x4}}, byValue4, true, 4437},                                            // M8
      {{{0x2, 0x4000000}}, {{0x10000, 1}, {0x40000, 4}}, true, 4430},                                    // M9
      {{{0x2, 0x4000000}, {0x4, 0x4}}, byValue4, true, 4430},                                            // M10
  };
  return kMappings[mapping >= 1 && mapping <= 10 ? mapping : 0];
}

// Built byte by byte, lowest first, so `at` needs no alignment: 40 00 00 04 gives 0x04000040. The
// caller must have checked that at + 3 lies inside the data.
uint32_t Dword(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8 | uint32_t{d[at + 2]} << 16 | uint32_t{d[at + 3]} << 24;
}
void SetDword(std::vector<uint8_t>* d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*d)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// 5 both, 3 the first alone, 4 the second alone, else 0.
uint8_t PairCode(uint32_t options, uint32_t first, uint32_t second) {
  const bool a = options & first, b = options & second;
  return a && b ? 5 : a ? 3 : b ? 4 : 0;
}

// Empty fields are kept, because a name's position is its row: "A||C" gives three names and leaves
// C in row 3. The end of the text closes the last name, so at least one is returned.
std::vector<std::string> SplitNames(const char* text) {
  std::vector<std::string> names;
  std::string current;
  for (const char* p = text;; ++p) {
    if (*p == '|' || *p == '\0') {
      names.push_back(current);
      current.clear();
      if (!*p) break;
    } else {
      current += *p;
    }
  }
  return names;
}

std::string PieceName(int piece) { return "PrinterData" + std::to_string(piece); }

// The driver data of a listed model's queue, read whole.
int ReadDriverData(const std::string& pc, const std::string& printer, std::vector<uint8_t>* data, int* pieces) {
  CRemoteRegistry registry;
  const std::string key = PrinterDriverDataKey(printer);
  DWORD total = 0;
  if (registry.GetValue(pc, kHiveLocalMachine, key, "PrinterDataSize", &total, sizeof total, kTypeAny, 4) != 1)
    return 0;
  // A total of 0 has to stop here: the loop that reads the pieces would not run at all and would
  // report success with an empty buffer.
  if (total == 0 || total > kMaxDriverData) return 0;
  // The buffer gets its full length before the read, since ReadChunkedPrinterData takes
  // data->size() as the total to reach.
  data->assign(total, 0);
  return ReadChunkedPrinterData(pc, key, data, pieces);
}

}  // namespace

const ColorModelTable& ColorModelTable::Built() {
  static const ColorModelTable table(SplitNames(QVRINST_COLOR_MODELS));
  return table;
}

// The row is the index plus one. Names past the 22nd are not looked at, an empty slot keeps its
// number without matching anything, and of two equal names the first wins.
int ColorModelTable::RowOf(const std::string& model) const {
  if (model.empty()) return 0;
  for (size_t i = 0; i < names_.size() && i < static_cast<size_t>(kColorModelRows); ++i)
    if (!names_[i].empty() && names_[i].size() == model.size() && lstrcmpiA(names_[i].c_str(), model.c_str()) == 0)
      return static_cast<int>(i) + 1;
  return 0;
}

// Index 0 is a filler so that a row indexes the table directly: row 5 gives 4. Rows 8, 17, 21 and
// 22 hold 0, which ApplyModelOptions takes as nothing to do.
int OptionsMappingOf(int row) {
  static const int kMappings[kColorModelRows + 1] = {0, 1, 2, 3, 3, 4, 5, 4, 0, 6, 7, 4,
                                                     8, 9, 9, 9, 9, 0, 10, 10, 10, 0, 0};
  return row >= 1 && row <= kColorModelRows ? kMappings[row] : 0;
}

// The tests run upwards and each relies on the ones before it: row 9 has passed 6, 7 and 8 and so
// falls to 'D', while 21 and 22 are what is left for 'S'.
char ColorAccessLayoutOf(int row) {
  if (row < 1 || row > kColorModelRows) return 0;
  if (row <= 6) return 'A';
  if (row == 7) return 'B';
  if (row == 8) return 'C';
  if (row <= 20) return 'D';
  return 'S';
}

bool ApplyOptionsMapping(int mapping, uint32_t options, std::vector<uint8_t>* data) {
  if (mapping < 1 || mapping > 10) return false;
  const Mapping& m = MappingOf(mapping);
  if (data->size() < m.needed) return false;
  uint32_t dw8 = Dword(*data, 8);
  // Each target bit follows its source both ways, so an option that is gone is cleared too. M1
  // with options 0x3 sets 0x40 and 0x4000000 and clears 0x20000000; bits outside the list stay.
  for (const BitMove& move : m.bits) dw8 = options & move.from ? dw8 | move.to : dw8 & ~move.to;
  SetDword(data, 8, dw8 | 0x80000000u);
  for (const auto& [condition, code] : m.tray) {
    // By value the whole field counts: M8 with 0x30000 gives code 3, where a bit test would stop
    // at 0x10000 and give 1. If no condition holds, the byte at 3050 is left alone.
    const bool holds = m.byValue ? (options & 0xFF0000u) == condition : (options & condition) != 0;
    if (holds) {
      (*data)[3050] = code;
      break;
    }
  }
  const uint32_t small = options & 0xFF0u;
  switch (mapping) {
    case 1: (*data)[4436] = PairCode(options, 0x20, 0x40); break;
    // Two separate pairs, one byte each: options 0x60 has 0x40 as the first of one pair and 0x20
    // as the second of the other, so 4436 becomes 3 and 4466 becomes 4.
    case 3:
      (*data)[4436] = PairCode(options, 0x40, 0x80);
      (*data)[4466] = PairCode(options, 0x10, 0x20);
      break;
    case 8:
      (*data)[4436] = options & 0x1000 ? 1 : 0;
      // The field is stored as a count of 0x10 steps: 0x30 gives 3 and 0x40 gives 4. A larger
      // value leaves the byte as it was read.
      if (small <= 0x40 && small % 0x10 == 0) (*data)[4429] = static_cast<uint8_t>(small / 0x10);
      break;
    case 9:
    case 10:
      // Just two values are known here, 0 and 0x10, stored as 0 and 1; with another one the byte
      // keeps the driver's setting.
      if (small == 0 || small == 0x10) (*data)[4429] = small ? 1 : 0;
      break;
    default: break;
  }
  return true;
}

// Only the password mode is told apart; a different mode switches the control on without one.
// `block` is read in password mode alone, and layouts A, B and C take its first 26 bytes, D all
// 28.
bool ApplyColorAccessLayout(char layout, uint32_t mode, const uint8_t block[28], std::vector<uint8_t>* data) {
  const bool password = mode == qvinst::kColourWithPassword;
  size_t enable = 0, blockAt = 0, blockBytes = 26;
  switch (layout) {
    case 'A': case 'C': enable = 4437; blockAt = 4440; break;
    case 'B': enable = 4736; blockAt = 4738; break;
    case 'D': enable = 5397; blockAt = 5400; blockBytes = 28; break;
    default: return false;
  }
  // The block ends beyond everything else a layout writes, so this one test covers the enable
  // bytes and the flag dwords as well. For 'A' it asks for 4440 + 26 = 4466 bytes, with or without
  // a password.
  if (data->size() < blockAt + blockBytes) return false;
  if (layout == 'A') SetDword(data, 8, Dword(*data, 8) | 0x80000000u);
  if (layout == 'C') SetDword(data, 8, Dword(*data, 8) | 0x20u);
  if (layout == 'B') SetDword(data, 4444, Dword(*data, 4444) | 0x2u);
  if (layout == 'D') SetDword(data, 4444, Dword(*data, 4444) | 0x1000u);
  (*data)[enable] = 1;
  (*data)[enable + 1] = password ? 1 : 0;
  if (password) std::memcpy(data->data() + blockAt, block, blockBytes);
  return true;
}

std::string PrinterDriverDataKey(const std::string& printer) {
  return "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + printer + "\\PrinterDriverData";
}

// With a total of 2500 and pieces of 1000, 1000 and 500, the offset goes 0, 1000, 2000, 2500 and
// `pieces` ends as 4. WriteChunkedPrinterData takes that number as its exclusive bound and so
// writes pieces 1 to 3.
int ReadChunkedPrinterData(const std::string& pc, const std::string& key, std::vector<uint8_t>* data,
                           int* pieces) {
  CRemoteRegistry registry;
  size_t offset = 0;
  int piece = 1;
  while (offset < data->size()) {
    DWORD size = 0;
    if (registry.GetValueSize(pc, kHiveLocalMachine, key, PieceName(piece), &size) != 1 || size == 0) return 0;
    // The pieces must add up to the total: one running past it is refused.
    if (size > data->size() - offset) return 0;
    if (registry.GetValue(pc, kHiveLocalMachine, key, PieceName(piece), data->data() + offset, size, kTypeBinary,
                          size) != 1)
      return 0;
    offset += size;
    ++piece;
  }
  *pieces = piece;
  return 1;
}

// The sizes are asked for again instead of being carried over from the read, so the cuts match as
// long as the pieces have not changed in between. PrinterDataSize is not written, which holds
// because the edits never change the buffer's length. A 0 can come after earlier pieces were
// stored.
int WriteChunkedPrinterData(const std::string& pc, const std::string& key, const std::vector<uint8_t>& data,
                            int pieces) {
  CRemoteRegistry registry;
  size_t offset = 0;
  for (int piece = 1; piece < pieces; ++piece) {
    DWORD size = 0;
    if (registry.GetValueSize(pc, kHiveLocalMachine, key, PieceName(piece), &size) != 1 || size == 0) return 0;
    if (size > data.size() - offset) return 0;
    if (registry.SetValue(pc, kHiveLocalMachine, key, PieceName(piece), kTypeBinary, data.data() + offset, size) != 1)
      return 0;
    offset += size;
  }
  return 1;
}

int ApplyModelOptions(const std::string& pc, const std::string& printer, uint32_t options, const std::string& model,
                      const ColorModelTable& table) {
  const int mapping = OptionsMappingOf(table.RowOf(model));
  if (mapping == 0) return 1;
  std::vector<uint8_t> data;
  int pieces = 0;
  if (!ReadDriverData(pc, printer, &data, &pieces)) return 0;
  if (!ApplyOptionsMapping(mapping, options, &data)) return 0;
  return WriteChunkedPrinterData(pc, PrinterDriverDataKey(printer), data, pieces);
}

int WriteColorAccessData(const std::string& pc, const std::string& printer, const qvinst::LogicalPrinterInfo& record,
                         const std::string& model, const ColorModelTable& table) {
  const char layout = ColorAccessLayoutOf(table.RowOf(model));
  if (layout == 0) return 0;
  // This must branch off before the read: these rows do not use the buffer, and
  // ApplyColorAccessLayout returns false for 'S'.
  if (layout == 'S') return WriteColorAccessSettings(pc, printer, record);
  std::vector<uint8_t> data;
  int pieces = 0;
  if (!ReadDriverData(pc, printer, &data, &pieces)) return 0;
  if (!ApplyColorAccessLayout(layout, record.colourMode, record.complementedPassword, &data)) return 0;
  const int written = WriteChunkedPrinterData(pc, PrinterDriverDataKey(printer), data, pieces);
  std::fill(data.begin(), data.end(), uint8_t{0});  // the access block does not outlive the write
  return written;
}

int WriteColorAccessSettings(const std::string& pc, const std::string& printer,
                             const qvinst::LogicalPrinterInfo& record) {
  const bool password = record.colourMode == qvinst::kColourWithPassword;
  // Zeroed first, since all 26 bytes are written: a shorter scrambled form is followed by zeros.
  char value[kPasswordValueBytes] = {};
  // The password is encoded before the first SetValue, so one that is refused leaves the registry
  // as it was.
  if (password) {
    // The length is bounded by the field's size, because a full field may have no terminator.
    const std::string text(record.colourPassword, strnlen(record.colourPassword, sizeof record.colourPassword));
    std::string encoded;
    const int ok = EncodeScrambledText(text, &encoded);
    // The drivers read 26 bytes: a longer form is refused, never cut.
    const bool fits = ok == 1 && encoded.size() <= kPasswordValueBytes;
    if (fits) std::memcpy(value, encoded.data(), encoded.size());
    std::fill(encoded.begin(), encoded.end(), '\0');
    if (!fits) return 0;
  }
  CRemoteRegistry registry;
  const std::string key = PrinterDriverDataKey(printer) + "\\DriverSettings";
  // The chain writes in this order and stops at the first failure, leaving the later values as
  // they were; CACPassword comes last.
  const bool written =
      registry.SetValue(pc, kHiveLocalMachine, key, "EnableFewColorPrint", kTypeSz, "Off", 0) == 1 &&
      registry.SetValue(pc, kHiveLocalMachine, key, "CACMode", kTypeSz, "True", 0) == 1 &&
      registry.SetValue(pc, kHiveLocalMachine, key, "CACVisible", kTypeSz, password ? "True" : "False", 0) == 1 &&
      (password ? registry.SetValue(pc, kHiveLocalMachine, key, "CACPassword", kTypeSz, value, sizeof value)
                : registry.SetValue(pc, kHiveLocalMachine, key, "CACPassword", kTypeSz, "", 0)) == 1;
  // Written through a volatile pointer, since plain stores to an array about to go out of use may
  // be dropped by the compiler.
  volatile char* wipe = value;
  for (size_t i = 0; i < sizeof value; ++i) wipe[i] = 0;
  return written ? 1 : 0;
}

// The letter chooses the branch in ApplyDefaultSettings: '1' and '0' differ only in the byte at
// 796, 'Q' uses offsets of its own.
char DefaultSettingsOf(int row) {
  if (row >= 1 && row <= 11) return '1';
  if (row >= 12 && row <= 20) return '0';
  if (row == 21 || row == 22) return 'Q';
  return 0;
}

bool ApplyDefaultSettings(char settings, std::vector<uint8_t>* devmode) {
  // Checked before the cast, so that dmSize and dmDriverExtra are themselves inside the buffer
  // when they are read.
  if (devmode->size() < sizeof(DEVMODEW)) return false;
  auto* dm = reinterpret_cast<DEVMODEW*>(devmode->data());
  const size_t total = size_t{dm->dmSize} + dm->dmDriverExtra;
  // The driver's private offsets must lie inside the settings it gave.
  if (total > devmode->size() || total <= (settings == 'Q' ? 1493u : 796u)) return false;
  dm->dmPrintQuality = 600;
  dm->dmYResolution = 600;
  dm->dmColor = DMCOLOR_MONOCHROME;
  uint8_t* d = devmode->data();
  if (settings == 'Q') {
    // Only the low 16 bits become 1 here and the upper half stays as the driver gave it; the other
    // settings replace the whole field.
    dm->dmICMMethod = (dm->dmICMMethod & 0xFFFF0000u) | 1u;
    d[1097] = 1;
    d[1493] = 0;
    return true;
  }
  dm->dmICMMethod = 1;
  SetDword(devmode, 288, Dword(*devmode, 288) & ~0x4000u);
  d[316] = 1;
  // 1025 is 0x0401, stored low byte first: 1 at 318 and 4 at 319.
  d[318] = static_cast<uint8_t>(1025 & 0xFF);
  d[319] = static_cast<uint8_t>(1025 >> 8);
  d[796] = settings == '1' ? 1 : 0;
  return true;
}

int SetColorAccessDefaults(const std::string& pc, const std::string& printer, const std::string& model,
                           const ColorModelTable& table) {
  const bool nt4 = GetLocalOsKind() == kLocalOsNt4;
  // On NT 4.0 the table is not asked, so a model without a row gets '1' here and does not fail.
  const char settings = nt4 ? '1' : DefaultSettingsOf(table.RowOf(model));
  if (settings == 0) return 0;
  return EditRemoteDevmode(pc, printer, nt4, [&](std::vector<BYTE>* devmode) {
    return ApplyDefaultSettings(settings, devmode);
  });
}

int ApplyColorAccess(const std::string& pc, const std::string& printer, const qvinst::LogicalPrinterInfo& record,
                     const std::string& model, const ColorModelTable& table) {
  return WriteColorAccessData(pc, printer, record, model, table) == 1 &&
                 SetColorAccessDefaults(pc, printer, model, table) == 1
             ? 1
             : 0;
}

}  // namespace qvrinst
