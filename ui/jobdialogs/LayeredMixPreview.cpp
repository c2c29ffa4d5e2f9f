/*
 * Turns the mixed-size settings into a stack of picture layers. Settings are read as texts,
 * reduced to small table indexes, and the indexes then select rows holding a picture number and a
 * place. The control keeps the last computed indexes and compares them with fresh ones on each
 * update, so it invalidates its picture only on a difference. The index formulas and the tables
 * that take them apart again are two halves of one layout and have to change together.
 */
#include "LayeredMixPreview.h"

#include <map>
#include <utility>

#include "DataMgr.h"
#include "MixedSizeControls.h"

namespace Kzpf {
namespace {

// ---- Codes of the settings ---------------------------------------------------------

// A listed paper that belongs to no family.
constexpr int kListedPaper = 1000;

// One table for every setting the picture reads; a value not in it keeps
// the setting's default.
const std::map<std::string, int>& MixCodeTable() {
  static const std::map<std::string, int> table = [] {
    // Texts of different settings share this table, so a code has meaning only beside its setting.
    // "Staple4" shares the code of "Staple2", and "2Hole" has the same 0 as "None", which is why
    // callers must tell those two apart by other means.
    std::map<std::string, int> made = {
        {"Portrait", 1}, {"Landscape", 2}, {"On", 1},   {"Off", 0},      {"Staple1", 1},    {"Staple2", 2},
        {"Staple4", 2},  {"None", 0},      {"2Hole", 0}, {"3Hole", 2},   {"4Hole", 1},      {"Letter", 1},
        {"Tabloid", 3},  {"A3", 8},        {"A4", 9},    {"B4", 12},     {"B5", 13},        {"8KAI", 257},
        {"16KAI", 258},  {"8KAI_GCO", 282}, {"16KAI_GCO", 283}};
    for (const char* paper :
         {"Kanban_S", "Kanban", "Kanban_L", "Tag", "Tag_L", "A1", "A2", "A5", "A6", "ISO_B5", "B6", "ISO_B6",
          "DT_S_A3", "SRA3", "S_A4", "A4_Cover", "4x6", "5x7", "Statement", "Executive", "8x10", "846x124", "Folio",
          "Legal", "Letter_Cover", "10x11", "11x15", "12x18", "12x19", "126x192", "13x18", "13x19", "Postcard",
          "Postcard_Double", "JEnv_Kaku2", "JEnv_Chou3", "JEnv_Chou3_YOU", "Env_YOU2", "Env_YOU3", "Env_YOU4",
          "Env_C4", "Env_C5", "Env_COM10", "Env_DL", "Env_MONARCH", "LONG", "LONG_A", "LONG_Ax3", "LONG_Ax4",
          "LONG_B", "LONG_Bx3", "LONG_Bx4", "SpecifySize", "JEnv_Kaku20", "JEnv_Kaku6", "JEnv_Chou4"}) {
      // Listing a paper matters: "Legal" gets 1000 and later counts as a big sheet without a
      // family, whereas a paper missing from the table takes the caller's fallback and is handled
      // as "A4".
      made.emplace(paper, kListedPaper);
    }
    return made;
  }();
  return table;
}

// `found` separates a value whose code happens to equal the fallback from one that is not in the
// table.
int MixCode(const std::string& value, int fallback, bool* found = nullptr) {
  const auto it = MixCodeTable().find(value);
  if (found != nullptr) *found = it != MixCodeTable().end();
  return it != MixCodeTable().end() ? it->second : fallback;
}

// These codes run opposite to the shared table, where "Portrait" is 1 and "Landscape" 2. They fill
// the two lowest bits of the shape index, so they must stay within 0 to 3; "Off" and unknown texts
// give 0.
int MixRotationCode(const std::string& value) {
  if (value == "Landscape") return 1;
  if (value == "Portrait") return 2;
  if (value == "All") return 3;
  return 0;
}

// Family of a paper code (-1 none) and whether it is the big size.
std::pair<int, bool> PaperFamilyOf(int paper) {
  // Families pair a big and a small size: 0 is A3 with A4, 1 is B4 with B5, 2 is Tabloid with
  // Letter, 3 is 8KAI with 16KAI. A code outside these has no family yet still reports big.
  switch (paper) {
    case 1: return {2, false};
    case 3: return {2, true};
    case 8: return {0, true};
    case 9: return {0, false};
    case 12: return {1, true};
    case 13: return {1, false};
    case 257:
    case 282: return {3, true};
    case 258:
    case 283: return {3, false};
    default: return {-1, true};
  }
}

// The results must match the size texts from which KeyMap builds its keys, letter for letter; a
// paper without an abbreviation gives an empty text.
std::string SizeAbbreviation(const std::string& paper) {
  if (paper == "A3" || paper == "A4" || paper == "B4" || paper == "B5") return paper;
  if (paper == "Tabloid") return "L11";
  if (paper == "Letter") return "LT";
  if (paper == "8KAI" || paper == "8KAI_GCO") return "8K";
  if (paper == "16KAI" || paper == "16KAI_GCO") return "16K";
  return std::string();
}

std::string MixOrientationLetter(const std::string& value) { return value == "Portrait" ? "p" : "l"; }

// ---- Layer tables ------------------------------------------------------------------

FinishingLayer MixRow(int32_t id, int32_t x, int32_t y) { return {id, x, y, 3}; }

// Rows come from a function, so literal and computed tables are used alike. An index must lie
// within 0 to size - 1, which AddTable checks before calling, and a row with id 0 means that
// nothing is drawn.
struct MixTable {
  int size;
  FinishingLayer (*row)(int index);
};

const MixTable kPlain{2, [](int i) { return MixRow(i == 0 ? 56568 : 56569, 0, 0); }};
// The base index is 4 for a Z-fold, plus 2 for a big sheet, plus 1 when turned. Odd entries
// therefore are the turned ones and sit at their own place.
const MixTable kBaseA{8, [](int i) {
                     static constexpr int32_t ids[8] = {24034, 24035, 24036, 24037, 24038, 24039, 24036, 24037};
                     return i % 2 == 0 ? MixRow(ids[i], 32, 31) : MixRow(ids[i], 40, 19);
                   }};
// Rows 4 and 5 repeat rows 0 and 1, because a Z-fold changes this layer only for a big sheet.
const MixTable kBaseB{8, [](int i) {
                     static constexpr FinishingLayer rows[8] = {{24036, 27, 26, 3}, {24037, 35, 14, 3},
                                                                {24120, 27, 26, 3}, {24121, 35, 14, 3},
                                                                {24036, 27, 26, 3}, {24037, 35, 14, 3},
                                                                {24122, 27, 14, 3}, {24123, 23, 14, 3}};
                     return rows[i];
                   }};

// The shape index's parts.
struct MixShape {
  // Undoes the sum made in ComputeMixLayerState. Index 149 is 128 + 16 + 4 + 1: Z-fold, a big
  // sheet of family 0, the big sheet landscape, the small one portrait, rotation code 1.
  int rotation, bigLandscape, smallLandscape, big, family, zFold;
  explicit MixShape(int i)
      : rotation(i & 3), bigLandscape((i >> 2) & 1), smallLandscape((i >> 3) & 1), big((i >> 4) & 1),
        family((i >> 5) & 3), zFold((i >> 7) & 1) {}
};

// Four indexes that differ in the rotation share a place and two pictures:
// the first for no turn and the turn the sheet already has, the second for
// the others.
int32_t ByMixRotation(int32_t first, const MixShape& s) {
  // With the big sheet landscape, rotation codes 1 and 3 take the second picture; otherwise 2 and
  // 3 do.
  const bool second = s.bigLandscape != 0 ? (s.rotation == 1 || s.rotation == 3) : s.rotation >= 2;
  return first + (second ? 1 : 0);
}

// A 256-entry table: `drawn` says which groups of four have pictures, which
// are numbered from `first` in index order.
template <bool (*drawn)(const MixShape&)>
int32_t MixGroupPicture(int index, int32_t first) {
  // Each drawn group before this one uses up two numbers. With ShapeADrawn and index 36, groups 0,
  // 1 and 8 come earlier, so 24040 grows by 6 to 24046.
  int32_t number = first;
  for (int group = 0; group < index / 4; ++group) {
    if (drawn(MixShape(group * 4))) number += 2;
  }
  return ByMixRotation(number, MixShape(index));
}

// These two predicates also fix the numbering: letting one more group be drawn shifts the picture
// numbers of the groups after it.
bool ShapeADrawn(const MixShape& s) { return s.zFold != 0 || (s.big == 0 && s.smallLandscape == 0); }
bool ShapeBDrawn(const MixShape& s) { return s.zFold == 0 && s.big != 0 && s.smallLandscape == 0; }

const MixTable kShapeA{256, [](int i) {
                      const MixShape s(i);
                      if (!ShapeADrawn(s)) return MixRow(0, 0, 0);
                      // A landscape big sheet moves the layer 5 left and 13 down, and the family
                      // adds up to 3 more down. Index 36 lands at 75, 58.
                      const int32_t x = (s.zFold != 0 ? 97 : 80) - 5 * s.bigLandscape;
                      const int32_t y = (s.zFold != 0 ? 87 : 44) + 13 * s.bigLandscape + s.family;
                      return MixRow(MixGroupPicture<ShapeADrawn>(i, 24040), x, y);
                    }};
// Index 52 is a big landscape B4 without Z-fold; groups 4, 5 and 12 are drawn before it, which
// gives picture 24130 at 63, 27.
const MixTable kShapeB{256, [](int i) {
                      const MixShape s(i);
                      if (!ShapeBDrawn(s)) return MixRow(0, 0, 0);
                      return MixRow(MixGroupPicture<ShapeBDrawn>(i, 24124), 68 - 5 * s.bigLandscape, 26 + s.family);
                    }};
// Every index has a picture: the small sheet's outline by its family, the
// big one's from the pictures the other tables share.
const MixTable kShapeC{256, [](int i) {
                      const MixShape s(i);
                      if (s.big == 0) {
                        // Four families with two pictures each make the step of 8 for a Z-fold, so
                        // small sheets use 24140 to 24155.
                        return MixRow(ByMixRotation(24140 + 2 * s.family + 8 * s.zFold, s), 35 + 3 * s.family, 53);
                      }
                      // Removes the big bit, which is set throughout this branch, so that the
                      // remaining bits count from 0 to 31. Index 149 gives (4 << 2) | 1 = 17 and
                      // picture 24043 + 34 = 24077. The rotation test here does not depend on the
                      // orientation, unlike ByMixRotation.
                      const int32_t group = ((i >> 5) << 2) | ((i >> 2) & 3);  // among the big ones
                      return MixRow(24043 + 2 * group + (s.rotation >= 2 ? 1 : 0), 48, 63);
                    }};
// Index 0 draws the only row; kMixIndexNone lies outside the table and draws nothing.
const MixTable kZFold{1, [](int) { return MixRow(24156, 52, 39); }};
// Three rows for each mix of big and turned, the first of them empty for no staple. A big sheet
// that is not turned, with code 2, has index 6 + 2 = 8 and gets 23805 at 32, 42.
const MixTable kStaple{12, [](int i) {
                      static constexpr FinishingLayer rows[12] = {
                          {0, 0, 0, 3},      {23806, 29, 28, 3}, {23805, 29, 42, 3}, {0, 0, 0, 3},
                          {23806, 37, 16, 3}, {23807, 51, 16, 3}, {0, 0, 0, 3},      {23806, 30, 29, 3},
                          {23805, 32, 42, 3}, {0, 0, 0, 3},      {23806, 38, 17, 3}, {23807, 51, 19, 3}};
                      return rows[i];
                    }};
// Four columns for each mix of big and turned: none, "2Hole", "3Hole", "4Hole". An A4 portrait
// sheet with "3Hole" has index 2 and gets 23827 at 30, 36.
const MixTable kPunch{16, [](int i) {
                     static constexpr FinishingLayer rows[16] = {
                         {0, 0, 0, 3},      {23823, 30, 53, 3}, {23827, 30, 36, 3}, {23825, 30, 36, 3},
                         {0, 0, 0, 3},      {23828, 62, 17, 3}, {23832, 45, 17, 3}, {23830, 45, 17, 3},
                         {0, 0, 0, 3},      {23823, 34, 53, 3}, {23827, 34, 36, 3}, {23825, 34, 36, 3},
                         {0, 0, 0, 3},      {23828, 62, 21, 3}, {23832, 45, 21, 3}, {23830, 45, 21, 3}};
                     return rows[i];
                   }};

// The pictures of a Z-folded pair without staples or punch holes, by key.
const std::map<std::string, FinishingLayer>& KeyMap() {
  // Keys are put together from the binding side, a size or a fixed letter, orientation letters and
  // a final "r" for a turned image. MixComposer::Run builds the same texts, so a changed spelling
  // on one side makes lookups miss and the tables take over.
  static const std::map<std::string, FinishingLayer> map = [] {
    std::map<std::string, FinishingLayer> made;
    const auto add = [&made](const std::string& key, FinishingLayer layer) { made[key] = layer; };
    static const char* const bigs[4] = {"A3", "B4", "8K", "L11"};
    static const char* const smalls[4] = {"A4", "B5", "16K", "LT"};
    // A pattern over the four sizes, with consecutive numbers from `first`.
    const auto run = [&](const char* side, bool bigSizes, const char* tail, int32_t first, int32_t x, int32_t y) {
      // With first 26114 and tail "lpr", "lA3lpr" gets 26114 and "lL11lpr" gets 26117.
      for (int i = 0; i < 4; ++i) {
        add(std::string(side) + (bigSizes ? bigs[i] : smalls[i]) + tail, MixRow(first + i, x, y));
      }
    };
    // A pattern with a number and a place of its own per size.
    const auto each = [&](const char* side, bool bigSizes, const char* tail, const int32_t (&ids)[4],
                          const int32_t (&xs)[4], int32_t y) {
      for (int i = 0; i < 4; ++i) {
        add(std::string(side) + (bigSizes ? bigs[i] : smalls[i]) + tail, MixRow(ids[i], xs[i], y));
      }
    };
    add("lbp", MixRow(26113, 23, 44));
    add("rbl", MixRow(26179, 68, 14));
    add("lsl", MixRow(26112, 40, 44));
    add("lsp", MixRow(26178, 63, 31));
    run("l", true, "lpr", 26114, 96, -1);
    run("l", true, "ll", 26118, 96, -1);
    run("l", false, "plr", 26122, 101, 11);
    run("l", false, "pp", 26126, 101, 11);
    run("l", true, "ppr", 26130, 18, 87);
    run("l", true, "plr", 26134, 18, 87);
    run("r", false, "lpr", 26138, 31, 87);
    run("r", false, "llr", 26142, 31, 87);
    run("l", true, "lp", 26146, 96, -1);
    run("l", true, "llr", 26150, 96, -1);
    run("l", false, "pl", 26154, 101, 11);
    run("l", false, "ppr", 26158, 101, 11);
    run("l", true, "pp", 26162, 18, 87);
    run("l", true, "pl", 26166, 18, 87);
    run("r", false, "lp", 26170, 31, 85);
    run("r", false, "ll", 26174, 31, 85);
    add("lpu", MixRow(24036, 80, 27));
    add("llu", MixRow(24037, 35, 62));
    add("rll", MixRow(24036, 75, 31));
    add("lpl", MixRow(24037, 40, 51));
    // The sizes here run A4, B5, 16K, LT while the family numbers put Letter before 16KAI, so the
    // last two ids are swapped against plain counting. They are the same pictures that kShapeC
    // uses for small sheets.
    static constexpr int32_t evenIds[4] = {24140, 24142, 24146, 24144};
    static constexpr int32_t oddIds[4] = {24141, 24143, 24147, 24145};
    static constexpr int32_t portraitXs[4] = {89, 92, 89, 93};
    static constexpr int32_t landscapeXs[4] = {52, 55, 52, 56};
    each("l", false, "p", evenIds, portraitXs, 53);
    each("l", false, "pr", oddIds, portraitXs, 53);
    each("l", false, "l", oddIds, landscapeXs, 80);
    each("l", false, "lr", evenIds, landscapeXs, 80);
    static constexpr int32_t bigEven[4] = {24148, 24150, 24154, 24152};
    static constexpr int32_t bigOdd[4] = {24149, 24151, 24155, 24153};
    static constexpr int32_t at70[4] = {70, 70, 70, 70};
    static constexpr int32_t at41[4] = {41, 41, 41, 41};
    each("r", true, "l", bigEven, at70, 41);
    each("r", true, "lr", bigOdd, at70, 41);
    each("l", true, "p", bigOdd, at41, 51);
    each("l", true, "pr", bigEven, at41, 51);
    add("rl", MixRow(26180, 104, 41));
    return made;
  }();
  return map;
}

// Collects the layers in stacking order. It holds references to the state and the settings, which
// must outlive it, and Run moves the result out, so one object serves one call.
class MixComposer {
 public:
  MixComposer(const MixLayerState& state, const MixLayerSettings& settings) : s_(state), v_(settings) {}

  std::vector<FinishingLayer> Run() {
    if (s_.mixedActive == 0) {
      AddTable(kPlain, v_.orientation == "Portrait" ? 0 : 1);
      return std::move(layers_);
    }
    // Key pictures need the exact texts "Off" and "None"; an unreadable setting is empty and leads
    // to the tables instead.
    const bool keys = s_.zFoldSide != 0 && v_.staple == "Off" && v_.punch == "None";
    const std::string side = s_.zFoldSide == 1 ? "l" : "r";
    const std::string o = MixOrientationLetter(v_.orientation), m = MixOrientationLetter(v_.mixOrientation);
    // Yields the "r" of a key when the image rotation covers the given orientation, by name or
    // through "All".
    const auto turn = [&](const std::string& value) {
      return v_.rotation == value || v_.rotation == "All" ? std::string("r") : std::string();
    };
    // Key adds its layer itself and reports success, so the table is used only after a miss. A
    // left-bound big portrait sheet looks up "lpl", a small landscape one "lsl". The order of
    // these statements is the order of the stack.
    if (!(keys && Key(side + (v_.big ? o + "l" : "s" + o)))) AddTable(kBaseA, s_.baseIndex);
    // This key describes the partner sheet. A right-bound A3 landscape with an A4 portrait partner
    // and rotation "Portrait" asks for "rA4lpr" and gets 26138 at 31, 87; with rotation "Off" it
    // asks for "rA4lp".
    if (!(keys && Key(side + SizeAbbreviation(v_.partnerPaper) + o + m + turn(v_.mixOrientation)))) {
      AddTable(kShapeA, s_.shapeIndex);
    }
    if (!(keys && Key(side + (v_.small ? o + "u" : "b" + o)))) AddTable(kBaseB, s_.baseIndex);
    // Needs no key, since this table is empty for every Z-fold index.
    AddTable(kShapeB, s_.shapeIndex);
    if (!(keys && Key(side + SizeAbbreviation(v_.paperSize) + o + turn(v_.orientation)))) AddTable(kShapeC, s_.shapeIndex);
    // Tried without the `keys` condition, so staples and punch holes do not rule it out. Among the
    // keys of just a side and an orientation only "rl" exists; other cases go on to the table.
    if (!(v_.big && s_.zFoldSide != 0 && Key(side + o))) AddTable(kZFold, s_.zFoldIndex);
    AddTable(kStaple, s_.stapleIndex);
    AddTable(kPunch, s_.punchIndex);
    return std::move(layers_);
  }

 private:
  void AddTable(const MixTable& table, int index) {
    // Rejects kMixIndexNone too, as 0x7FFF is beyond the size of every table.
    if (index < 0 || index >= table.size) return;
    const FinishingLayer row = table.row(index);
    if (row.id != 0) layers_.push_back(row);
  }
  bool Key(const std::string& key) {
    const auto it = KeyMap().find(key);
    if (it == KeyMap().end()) return false;
    layers_.push_back(it->second);
    return true;
  }

  const MixLayerState& s_;
  const MixLayerSettings& v_;
  std::vector<FinishingLayer> layers_;
};

std::string MixText(IDataMgr& data, const char* feature) {
  std::string value;
  if (FAILED(data.GetValue(std::string(feature), value))) value.clear();
  return value;
}

}  // namespace

// Reduces the texts to the indexes that select table rows. An A3 landscape with a portrait
// partner, rotation "Portrait" and a Z-fold gives base index 4 + 2 = 6 and shape index 2 + 4 + 16
// + 128 = 150. Unknown orientations count as portrait.
MixLayerState ComputeMixLayerState(const MixLayerSettings& v) {
  const int o = MixCode(v.orientation, 1), m = MixCode(v.mixOrientation, 1), paper = MixCode(v.paperSize, 9);
  const int stapleCode = MixCode(v.staple, 0), rotation = MixRotationCode(v.rotation), zFold = MixCode(v.zFold, 0) != 0;
  bool punchFound = false;
  const int punchCode = MixCode(v.punch, 0, &punchFound);
  // This `big` comes from the paper code and drives the indexes; the flags v.small and v.big come
  // from macros and decide below whether the mixed picture is active.
  const auto [family, big] = PaperFamilyOf(paper);
  int turned = 0, bigLandscape = 0, smallLandscape = 0;
  if (big) {
    // "Orientation" belongs to the chosen paper and "MixPageOrientation" to its partner, so which
    // of them describes the big sheet depends on the paper. `turned` means portrait for a big
    // sheet but landscape for a small one.
    turned = o == 1;
    bigLandscape = o != 1;
    smallLandscape = m != 1;
  } else {
    turned = smallLandscape = o != 1;
    bigLandscape = m != 1;
  }
  const int staple = stapleCode == 1 ? 1 : stapleCode == 2 ? 2 : 0;
  int punch = 0;
  // The text has to be compared as well, because "None" and "2Hole" share code 0; an unknown text
  // draws no holes.
  if (punchFound && v.punch != "None") punch = punchCode == 0 ? 1 : punchCode == 2 ? 2 : 3;
  MixLayerState s;
  s.baseIndex = static_cast<uint16_t>(4 * zFold + 2 * big + turned);
  // The parts occupy separate bits and reach at most 255, the last row of the shape tables. A
  // paper without a family skips all three.
  s.shapeIndex = family < 0 ? kMixIndexNone
                            : static_cast<uint16_t>(rotation + 4 * bigLandscape + 8 * smallLandscape + 16 * big +
                                                    32 * family + 128 * zFold);
  s.zFoldIndex = zFold && big && bigLandscape ? 0 : kMixIndexNone;
  s.stapleIndex = static_cast<uint16_t>(3 * turned + 6 * big + staple);
  s.punchIndex = static_cast<uint16_t>(punch + 4 * turned + 8 * big);
  s.mixedActive = v.enabled && (v.small || v.big) ? 1 : 0;
  // Any binding text other than "LeftBind", even an empty one, counts as the other side.
  s.zFoldSide = zFold ? (v.zFoldOrientation == "LeftBind" ? 1 : 2) : 0;
  return s;
}

std::vector<FinishingLayer> ComposeMixLayers(const MixLayerState& state, const MixLayerSettings& settings) {
  return MixComposer(state, settings).Run();
}

MixLayerSettings ReadMixLayerSettings(IDataMgr& data) {
  MixLayerSettings v;
  v.orientation = MixText(data, "Orientation");
  v.mixOrientation = MixText(data, "MixPageOrientation");
  v.paperSize = MixText(data, "PaperSize");
  v.staple = MixText(data, "StapleInMenu");
  v.rotation = MixText(data, "ImageRotation");
  v.zFold = MixText(data, "ZFoldHalfSheet");
  v.punch = MixText(data, "PunchHoleInMenu");
  v.zFoldOrientation = MixText(data, "ZFoldHalfSheetOrientation");
  // Without a partner the name is cleared, so no leftover text enters a key.
  if (!GetMixedSizePairPaper(v.paperSize, v.partnerPaper)) v.partnerPaper.clear();
  v.enabled = MixText(data, "EnableMixSizePrint") == "True";
  v.small = IsCurrentPaperSizeInMacro(data, "@CM_PaperSize_Small");
  v.big = IsCurrentPaperSizeInMacro(data, "@CM_PaperSize_Big");
  return v;
}

LRESULT CBitmapCtrl_MixBitmap_KOVA::Update(CMsgInfo&) {
  GetChangeFlags();
  // The first state must exist before the picture is drawn, since BuildLayers adds nothing without
  // one. That first state normally equals the fresh one below, so no extra redraw follows.
  if (layerState_ == nullptr) {
    layerState_ = std::make_unique<MixLayerState>(ComputeMixLayerState(ReadMixLayerSettings(GetDataMgr())));
  }
  Subclass();
  Refresh();
  const MixLayerState fresh = ComputeMixLayerState(ReadMixLayerSettings(GetDataMgr()));
  if (!(fresh == *layerState_)) {
    *layerState_ = fresh;
    InvalidatePicture();
  }
  return 1;
}

void CBitmapCtrl_MixBitmap_KOVA::BuildLayers() {
  if (layerState_ == nullptr) return;
  for (const FinishingLayer& layer : ComposeMixLayers(*layerState_, ReadMixLayerSettings(GetDataMgr()))) {
    AddLayer(layer.id, layer.x, layer.y);
  }
}

}  // namespace Kzpf
