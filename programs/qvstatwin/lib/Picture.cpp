/*
 * Works out which bitmaps make up the printer picture for a status row, and where they go.
 * PictureLayers starts with the base trays, then picks one source of further layers by row: a
 * group table matched by shared bits or by equal key, the tray records, a case number from
 * SupplyCase, or the items of kStatusRows. The configuration is first normalised by
 * DrawnConfiguration, and its first byte decides whether second-tray layers are kept. Nothing is
 * drawn here; the result is a list in the order the layers were added.
 */
#include "Picture.h"

#include <initializer_list>

#include "StatusTable.h"
#include "StatusWindowResources.h"

namespace qvstatwin {

namespace {

// A layer and the configurations it is drawn for: every one, or only those
// with the second tray (first byte 2).
struct Layer {
  UINT bitmap;
  int x, y;
  bool secondTray = false;
};
// The key is a bit mask in the cover and jam tables, but a plain number compared for equality in
// the paper, tray and supply tables. 0x80000000 marks the catch-all group where a table has one.
struct Group {
  uint32_t key;
  std::vector<Layer> layers;
};

constexpr int kFrontX = 136, kMarkX = 128, kMarkY = 51;

const std::vector<Group> kCovers = {
    {1, {{IDB_COVER, kFrontX, 24}, {IDB_MARK_ERROR, kMarkX, kMarkY}}},
    {4, {{IDB_COVER, 40, 24}, {IDB_MARK_ERROR, 60, kMarkY}}},
    {2, {{IDB_COVER, 150, 24}, {IDB_COVER, 150, 54}, {IDB_MARK_ERROR, 170, kMarkY}}},
    {8, {{IDB_COVER, 30, 60}, {IDB_MARK_ERROR, 40, 70}}},
    {0x80000000u, {{IDB_COVER, kFrontX, 24}, {IDB_COVER, 40, 24}, {IDB_MARK_ERROR, kMarkX, kMarkY}}},
};
// The keys are masks of several bits that don't overlap, so a single zone bit selects at most one
// group.
const std::vector<Group> kJams = {
    {0x371F, {{IDB_JAM, 52, 60}, {IDB_MARK_ERROR, 100, kMarkY}}},
    {0x40000000u, {{IDB_JAM, 52, 96}, {IDB_MARK_ERROR, 100, 80}}},
    {0x1F000000u, {{IDB_JAM, 52, 78}, {IDB_MARK_ERROR, 100, 66}}},
    {0x80000000u, {{IDB_JAM, 52, 60}}},
};
// Paper sources by tray id: tray 2, tray 1, the multi-purpose feeder.
const std::vector<Group> kPaperD = {
    {2, {{IDB_PAPER_TRAY2, 30, 126, true}, {IDB_MARK_ERROR, kMarkX, 110, true}, {IDB_MARK_WARNING, 60, 110, true}}},
    {1, {{IDB_PAPER_TRAY1, 30, 100}, {IDB_MARK_ERROR, kMarkX, 84}, {IDB_MARK_WARNING, 60, 84}}},
    {2001, {{IDB_JAM, 52, 60}, {IDB_MARK_ERROR, 160, kMarkY}, {IDB_MARK_WARNING, 60, kMarkY}}},
    {0x80000000u, {{IDB_PAPER_TRAY1, 30, 100}, {IDB_MARK_WARNING, kMarkX, 84}}},
};
// Differs from kPaperD only in source 2001, which has no warning mark here.
const std::vector<Group> kPaperE = {
    {2, {{IDB_PAPER_TRAY2, 30, 126, true}, {IDB_MARK_ERROR, kMarkX, 110, true}, {IDB_MARK_WARNING, 60, 110, true}}},
    {1, {{IDB_PAPER_TRAY1, 30, 100}, {IDB_MARK_ERROR, kMarkX, 84}, {IDB_MARK_WARNING, 60, 84}}},
    {2001, {{IDB_JAM, 52, 60}, {IDB_MARK_ERROR, 160, kMarkY}}},
    {0x80000000u, {{IDB_PAPER_TRAY1, 30, 100}, {IDB_MARK_WARNING, kMarkX, 84}}},
};
const std::vector<Group> kTrayStates = {
    {2, {{IDB_PAPER_TRAY2, 30, 126, true}, {IDB_MARK_WARNING, kMarkX, 110, true}}},
    {1, {{IDB_PAPER_TRAY1, 30, 100}, {IDB_MARK_WARNING, kMarkX, 84}}},
};

// Supplies by case: a toner slot (8-11), a drum slot (12-15), the
// periodic parts (3, 4), the waste box (5), the consumables in general.
std::vector<Layer> SupplyLayers(uint32_t d) {
  if (d >= 8 && d <= 11) return {{IDB_SUPPLY, 60, 40}, {IDB_MARK_ERROR, kMarkX, kMarkY}};
  if (d >= 12 && d <= 15) return {{IDB_SUPPLY, 60, 62}, {IDB_MARK_ERROR, kMarkX, kMarkY}};
  if (d == 3 || d == 4) return {{IDB_SUPPLY, 110, 62}, {IDB_MARK_WARNING, kMarkX, kMarkY}};
  if (d == 5) return {{IDB_SUPPLY, 30, 62}, {IDB_MARK_WARNING, kMarkX, kMarkY}};
  return {{IDB_SUPPLY, 60, 40}, {IDB_SUPPLY, 60, 62}, {IDB_MARK_ERROR, kMarkX, kMarkY}};
}
// Builds the groups from case numbers returned by SupplyCase. A case left out of the list adds no
// layers to the picture.
std::vector<Group> SupplyTable(std::initializer_list<uint32_t> keys) {
  std::vector<Group> t;
  for (uint32_t k : keys) t.push_back({k, SupplyLayers(k)});
  return t;
}
const std::vector<Group> kSuppliesA = SupplyTable({1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16});
// Case 9, for example, is not listed, so row 13 with that case shows the base trays alone.
const std::vector<Group> kSuppliesB = SupplyTable({2, 12, 13, 14, 15, 16});
const std::vector<Group> kSuppliesC = SupplyTable({1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 5, 16});

// Zero and all ones both count as no value reported.
bool Missing(uint32_t v) { return v == 0 || v == 0xFFFFFFFFu; }

// The one key sharing bits with `v`, else the catch-all.
uint32_t SingleMatch(const std::vector<Group>& table, uint32_t v) {
  // What comes back on a single match is v itself, not the key, so callers must test shared bits
  // again. In kCovers, 4 meets one key and is returned; 5 meets keys 1 and 4 and gives the
  // catch-all, as does 0x10, which meets none.
  if (Missing(v)) return 0x80000000u;
  int matches = 0;
  for (const Group& g : table)
    if (g.key != 0x80000000u && (g.key & v)) ++matches;
  return matches == 1 ? v : 0x80000000u;
}

}  // namespace

std::array<uint8_t, 3> DrawnConfiguration(const std::array<uint8_t, 3>& c) {
  // Accepts a first byte of 1 or 2, a second of 1 and a third of 0 or 1. Otherwise the whole
  // triple is replaced: {3, 1, 0} becomes {2, 1, 1}.
  if (c[0] < 1 || c[0] > 2 || c[1] != 1 || c[2] > 1) return {2, 1, 1};
  return c;
}

int GaugeColumn(uint8_t level) {
  // The tests run in order, so each one relies on those above it having failed. Levels above 100
  // get a column of their own.
  if (level > 100) return 11;
  if (level == 0) return 10;
  if (level <= 10) return 9;
  if (level <= 25) return 8;
  if (level <= 30) return 7;
  // Integer division makes steps of ten: 45 gives 6 - 14 / 10 = 5, and 100 gives 6 - 69 / 10 = 0.
  return 6 - (level - 31) / 10;  // 31-40 six ... 91-100 none
}

// Reduces the supply values to one case: 8-11 or 12-15 for a single slot of supplies or supplies2,
// 1 or 2 for several slots of the same word, 3 to 5 for the periodic and consumables bytes, 16 for
// a mixture or no match.
int SupplyCase(uint16_t row, uint32_t supplies, uint32_t supplies2, uint32_t periodic, uint32_t consumables) {
  uint8_t s[4], d[4];
  // Slot k is byte k counted from the lowest, so slot 0 is the low byte.
  for (int k = 0; k < 4; ++k) s[k] = static_cast<uint8_t>(supplies >> (8 * k)), d[k] = static_cast<uint8_t>(supplies2 >> (8 * k));
  auto some = [](const uint8_t* b, std::initializer_list<uint8_t> values) {
    for (int k = 0; k < 4; ++k)
      for (uint8_t v : values)
        if (b[k] == v) return true;
    return false;
  };
  // Same test as some, but returns a mask with bit k set for each matching slot.
  auto set = [](const uint8_t* b, std::initializer_list<uint8_t> values) {
    unsigned bits = 0;
    for (int k = 0; k < 4; ++k)
      for (uint8_t v : values)
        if (b[k] == v) bits |= 1u << k;
    return bits;
  };
  int e = 0;
  bool Y = false, V = false, X = false, W = false;
  unsigned SF = 0, DF = 0;
  // e is the value looked for in every word; the flags add further values for some rows. The SF
  // and DF lists must name the same values as the flags, or the slot count below would miss a
  // match.
  switch (row) {
    case 11: e = 1; break;
    case 12:
      e = 7, Y = some(s, {11}), V = some(s, {12}), X = some(d, {11}), W = some(d, {12});
      SF = set(s, {11, 12}), DF = set(d, {11, 12});
      break;
    case 13: e = 5; break;
    case 16:
      e = 2, Y = some(s, {10}), V = some(s, {17}), X = some(d, {10});
      SF = set(s, {10, 17}), DF = set(d, {10});
      break;
    case 17: e = 9; break;
    case 35:
      e = 3, Y = some(s, {16}), X = some(d, {16}), W = some(d, {11});
      SF = set(s, {16}), DF = set(d, {16, 11});
      break;
    case 36:
      e = 3, Y = some(s, {10}), X = some(d, {10});
      SF = set(s, {10}), DF = set(d, {10});
      break;
    default: return 16;
  }
  const uint8_t E = static_cast<uint8_t>(e);
  bool o = some(s, {E}), m = some(d, {E});
  SF |= set(s, {E}), DF |= set(d, {E});
  bool h = static_cast<uint8_t>(periodic >> 8) == E, g = static_cast<uint8_t>(periodic >> 16) == E;
  bool f = static_cast<uint8_t>(consumables) == E;
  // Gives base + k when exactly one bit is set, otherwise the fallback.
  auto single = [](unsigned bits, int base, int otherwise) {
    for (int k = 0; k < 4; ++k)
      if (bits == 1u << k) return base + k;
    return otherwise;
  };
  // In row 12, supplies 0x00000B00 with the rest zero has 11 in slot 1, so SF is 2 and the case is
  // 9. With 0x000B0700, slots 1 and 2 both match, SF is 6 and the case is 1.
  if ((o || Y || V) && !(m || X || W || h || g || f)) return single(SF, 8, 1);
  if (!o && !(Y || V || h || g || f) && (m || X || W)) return single(DF, 12, 2);
  const bool others = o || Y || V || m || X || W;
  // Cases 3 to 5 need their byte to be the sole match; any second source falls through to 16.
  if (h && !others && !g && !f) return 3;
  if (g && !others && !h && !f) return 4;
  if (f && !others && !h && !g) return 5;
  return 16;
}

std::vector<PictureLayer> PictureLayers(const PictureInputs& in) {
  const std::array<uint8_t, 3> config = DrawnConfiguration(in.configuration);
  std::vector<PictureLayer> out;
  // Second-tray layers are dropped unless the normalised first byte is 2.
  auto add = [&](const std::vector<Layer>& layers) {
    for (const Layer& l : layers)
      if (!l.secondTray || config[0] == 2) out.push_back({l.bitmap, l.x, l.y});
  };
  auto addGroups = [&](const std::vector<Group>& table, auto matches) {
    for (const Group& g : table)
      if (matches(g.key)) add(g.layers);
  };
  // Added before the row is examined, so rows that match nothing below still show the trays.
  add({{IDB_BASE_TRAY, 30, 100}, {IDB_BASE_TRAY2, 30, 126, true}});
  const uint16_t u = in.row;
  if (u == 9) {
    uint32_t n = SingleMatch(kCovers, in.coverOpen);
    addGroups(kCovers, [&](uint32_t key) { return (key & n) != 0; });
  } else if (u == 15 || u == 25) {
    // Both sources are merged before matching. A jamZone of 0x10 alone selects the first jam
    // group; together with paperJam 0x01000000 it meets two keys and gives the catch-all.
    uint32_t m = Missing(in.paperJam) ? 0 : in.paperJam & 0x1F000000u;
    if (!Missing(in.jamZone)) m |= in.jamZone;
    m = SingleMatch(kJams, m);
    addGroups(kJams, [&](uint32_t key) { return (key & m) != 0; });
  } else if (u == 18 || u == 19 || u == 27) {
    uint32_t t = in.noPaper & 0xFFFF;
    // No usable id selects the catch-all, while an id that is in neither table, such as 3, adds
    // nothing.
    if (t == 0 || t == 0xFFFF) t = 0x80000000u;
    addGroups(u == 27 ? kPaperE : kPaperD, [&](uint32_t key) { return key == t; });
  } else if (u == 26) {
    // Zero becomes the largest value so that no group is skipped below; a feeder of 1 leaves out
    // the group with key 2.
    uint32_t o = in.currentFeeder ? in.currentFeeder : 0xFFFFFFFFu;
    // The buffer holds a 32-bit count, then 12-byte records. The count is capped at the whole
    // records that fit: 30 bytes allow (30 - 4) / 12 = 2.
    size_t count = in.bins && in.binSize >= 4 ? std::min<size_t>(ReadLe32(in.bins), (in.binSize - 4) / 12) : 0;
    for (const Group& g : kTrayStates) {
      if (g.key > o) continue;
      for (size_t i = 0; i < count; ++i) {
        const BYTE* r = in.bins + 4 + 12 * i;
        if (ReadLe16(r) == g.key && r[6] == 253) {
          add(g.layers);
          // One matching record is enough; repeated records for a tray must not add its layers
          // twice.
          break;
        }
      }
    }
  } else if (u == 11 || u == 12 || u == 13 || u == 16 || u == 17 || u == 35 || u == 36) {
    // The rows in this condition are the ones SupplyCase handles, so a new row has to be added in
    // both places.
    uint32_t d = static_cast<uint32_t>(SupplyCase(u, in.supplies, in.supplies2, in.periodic, in.consumables));
    addGroups(u == 11 ? kSuppliesA : u == 13 ? kSuppliesB : kSuppliesC, [&](uint32_t key) { return key == d; });
  } else if (u < kStatusRowCount) {
    const StatusRow& r = kStatusRows[u];
    for (int i = 0; i < r.pictureCount && r.pictureItems; ++i) {
      const PictureItem& item = r.pictureItems[i];
      // Configurations are stored as triples, at most five, ended early by a zero first byte. The
      // normalised first byte is 1 or 2, so it can't be confused with that end mark.
      for (int t = 0; t + 2 < 16 && item.configurations[t]; t += 3)
        if (item.configurations[t] == config[0] && item.configurations[t + 1] == config[1] &&
            item.configurations[t + 2] == config[2]) {
          out.push_back({item.bitmap, item.x, item.y});
          // Adds an item once even if its list repeats the configuration.
          break;
        }
    }
  }
  return out;
}

}  // namespace qvstatwin
