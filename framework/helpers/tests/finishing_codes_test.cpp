// The finishing position codes over tables of settings: the effective
// orientation, the staple, punch and folding codes, and the tray numbers of
// the per-tray keywords.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "DataMgr.h"
#include "FinishingCodes.h"
#include "featurestate_fake_manager.h"

namespace Kzpf {
namespace {

using helperstest::FakeManager;
using Settings = std::map<std::string, std::string>;

// A setting left out of the table is one the manager cannot read.
struct BaseCase {
  Settings settings;
  const char* expected;
};

TEST(FinishingPositionBase, NUpLayoutsThatTurnThePageSwapTheOrientation) {
  // 2Up and 6Up turn the page; None, 4Up, 9Up and 16Up do not. In the last row both settings are
  // missing: the orientation counts as landscape, the missing N-up turns it, and the result is
  // Portrait.
  const BaseCase cases[] = {
      {{{"Orientation", "Portrait"}, {"MultipleUp", "None"}}, "Portrait"},
      {{{"Orientation", "Portrait"}, {"MultipleUp", "4Up"}}, "Portrait"},
      {{{"Orientation", "Portrait"}, {"MultipleUp", "16Up"}}, "Portrait"},
      {{{"Orientation", "Portrait"}, {"MultipleUp", "2Up"}}, "Landscape"},
      {{{"Orientation", "Portrait"}}, "Landscape"},  // unreadable N-up turns
      {{{"Orientation", "Landscape"}, {"MultipleUp", "9Up"}}, "Landscape"},
      {{{"Orientation", "Landscape"}, {"MultipleUp", "6Up"}}, "Portrait"},
      {{{"MultipleUp", "None"}}, "Landscape"},  // anything but Portrait counts as landscape
      {{}, "Portrait"},
  };
  for (const auto& c : cases) {
    FakeManager mgr;
    mgr.values = c.settings;
    // The message is built only when the check fails, so the entries that operator[] adds for
    // missing settings come after the call under test and do not disturb it.
    EXPECT_EQ(GetFinishingPositionBase(&mgr), c.expected)
        << "Orientation=" << mgr.values["Orientation"] << " MultipleUp=" << mgr.values["MultipleUp"];
  }
  EXPECT_EQ(GetFinishingPositionBase(nullptr), "Portrait");
}

struct CodeCase {
  const char* name;
  Settings settings;
  WORD expected;
};

// Settings for a portrait page without N-up and without mixed sizes.
Settings Plain(Settings extra, bool landscape = false) {
  // EnableMixSizePrint has to be given as False here, since stapling takes a missing setting for
  // mixed sizes and would not reach the position codes.
  Settings s{{"Orientation", landscape ? "Landscape" : "Portrait"},
             {"MultipleUp", "None"},
             {"EnableMixSizePrint", "False"},
             {"FoldingType", "Off"}};
  for (auto& [k, v] : extra) s[k] = v;
  return s;
}

// The checks have an order. An unreadable staple menu gives 0 even with a stapling fold; then that
// fold gives 11 even when the menu is Off; then mixed sizes give 9 for one staple and 10 for two.
// Only after that do position and orientation count.
TEST(StaplePositionCode, FollowsTheMenuTheFoldingAndTheOrientation) {
  // In a position name the part after P_ holds for portrait and the part after L_ for landscape.
  // One staple gives TL 2, TR 4, BR 6 and BL 8, so P_TL_L_TR is 2 in portrait, 4 in landscape, and
  // also 4 for a portrait page that 2Up turns. Two staples give L 1, T 3, R 5 and B 7; Staple4
  // gives L 12, T 13, R 14 and B 15. A missing edge is coded like P_R_L_B: Staple4 gives 14 in
  // portrait and 15 in landscape.
  const CodeCase cases[] = {
      {"staple menu unreadable", {{"FoldingType", "BiFoldAndStapleMultiple"}}, 0},
      {"bi-fold and staple wins over Off", Plain({{"StapleInMenu", "Off"}, {"FoldingType", "BiFoldAndStapleMultiple"}}),
       11},
      {"mixed sizes absent, one staple", {{"StapleInMenu", "Staple1"}}, 9},
      {"mixed sizes, two staples", Plain({{"StapleInMenu", "Staple2"}, {"EnableMixSizePrint", "True"}}), 10},
      {"mixed sizes, off", Plain({{"StapleInMenu", "Off"}, {"EnableMixSizePrint", "Yes"}}), 0},
      {"off", Plain({{"StapleInMenu", "Off"}}), 0},
      // One staple by position and orientation.
      {"P_TL_L_TL portrait", Plain({{"StapleInMenu", "Staple1"}, {"1Staple", "P_TL_L_TL"}}), 2},
      {"P_TL_L_TL landscape", Plain({{"StapleInMenu", "Staple1"}, {"1Staple", "P_TL_L_TL"}}, true), 2},
      {"P_TL_L_TR portrait", Plain({{"StapleInMenu", "Staple1"}, {"1Staple", "P_TL_L_TR"}}), 2},
      {"P_TL_L_TR landscape", Plain({{"StapleInMenu", "Staple1"}, {"1Staple", "P_TL_L_TR"}}, true), 4},
      {"P_TL_L_TR portrait 2-up",
       Plain({{"StapleInMenu", "Staple1"}, {"1Staple", "P_TL_L_TR"}, {"MultipleUp", "2Up"}}), 4},
      {"P_BL_L_TL portrait", Plain({{"StapleInMenu", "Staple1"}, {"1Staple", "P_BL_L_TL"}}), 8},
      {"P_BL_L_TL landscape", Plain({{"StapleInMenu", "Staple1"}, {"1Staple", "P_BL_L_TL"}}, true), 2},
      {"P_TR_L_BR portrait", Plain({{"StapleInMenu", "Staple1"}, {"1Staple", "P_TR_L_BR"}}), 4},
      {"P_TR_L_BR landscape", Plain({{"StapleInMenu", "Staple1"}, {"1Staple", "P_TR_L_BR"}}, true), 6},
      {"P_BR_L_BL portrait", Plain({{"StapleInMenu", "Staple1"}, {"1Staple", "P_BR_L_BL"}}), 6},
      {"unknown one-staple position landscape", Plain({{"StapleInMenu", "Staple1"}}, true), 8},
      // Two staples and other stapling by edge.
      {"P_L_L_T 2 portrait", Plain({{"StapleInMenu", "Staple2"}, {"2Staple", "P_L_L_T"}}), 1},
      {"P_L_L_T 2 landscape", Plain({{"StapleInMenu", "Staple2"}, {"2Staple", "P_L_L_T"}}, true), 3},
      {"P_T_L_R 2 portrait", Plain({{"StapleInMenu", "Staple2"}, {"2Staple", "P_T_L_R"}}), 3},
      {"P_T_L_R 2 landscape", Plain({{"StapleInMenu", "Staple2"}, {"2Staple", "P_T_L_R"}}, true), 5},
      {"P_B_L_L 2 portrait", Plain({{"StapleInMenu", "Staple2"}, {"2Staple", "P_B_L_L"}}), 7},
      {"P_B_L_L 2 landscape", Plain({{"StapleInMenu", "Staple2"}, {"2Staple", "P_B_L_L"}}, true), 1},
      {"P_R_L_B 2 portrait", Plain({{"StapleInMenu", "Staple2"}, {"2Staple", "P_R_L_B"}}), 5},
      {"P_R_L_B 2 landscape", Plain({{"StapleInMenu", "Staple2"}, {"2Staple", "P_R_L_B"}}, true), 7},
      {"P_L_L_T 4 portrait", Plain({{"StapleInMenu", "Staple4"}, {"2Staple", "P_L_L_T"}}), 12},
      {"P_L_L_T 4 landscape", Plain({{"StapleInMenu", "Staple4"}, {"2Staple", "P_L_L_T"}}, true), 13},
      {"P_T_L_R 4 landscape", Plain({{"StapleInMenu", "Staple4"}, {"2Staple", "P_T_L_R"}}, true), 14},
      {"P_B_L_L 4 portrait", Plain({{"StapleInMenu", "Staple4"}, {"2Staple", "P_B_L_L"}}), 15},
      {"P_B_L_L 4 landscape", Plain({{"StapleInMenu", "Staple4"}, {"2Staple", "P_B_L_L"}}, true), 12},
      {"unknown edge 4 portrait", Plain({{"StapleInMenu", "Staple4"}}), 14},
      {"unknown edge 4 landscape", Plain({{"StapleInMenu", "Staple4"}}, true), 15},
  };
  for (const auto& c : cases) {
    FakeManager mgr;
    mgr.values = c.settings;
    EXPECT_EQ(GetStaplePositionCode(&mgr), c.expected) << c.name;
  }
  EXPECT_EQ(GetStaplePositionCode(nullptr), 0);
}

TEST(PunchPositionCode, TakesMixedSizesOnlyForAnExplicitTrue) {
  // The punched edge is read from 2Staple, the setting that stapling also uses, with the codes L
  // 1, T 2, R 3 and B 4: P_L_L_T is 1 in portrait and 2 in landscape. A missing edge is coded like
  // P_R_L_B, so it gives 4 in landscape. Mixed sizes give 5 whatever the edge, but None in the
  // punch menu wins over them and gives 0.
  const CodeCase cases[] = {
      {"punch menu unreadable", Plain({{"EnableMixSizePrint", "True"}}), 0},
      {"mixed sizes", Plain({{"PunchHoleInMenu", "2Holes"}, {"EnableMixSizePrint", "True"}}), 5},
      {"mixed sizes, no punching", Plain({{"PunchHoleInMenu", "None"}, {"EnableMixSizePrint", "True"}}), 0},
      // Stapling would count these as mixed sizes; punching does not.
      {"mixed sizes absent", {{"PunchHoleInMenu", "2Holes"}, {"2Staple", "P_L_L_T"}, {"Orientation", "Portrait"},
                              {"MultipleUp", "None"}}, 1},
      {"mixed sizes neither True nor False", Plain({{"PunchHoleInMenu", "2Holes"}, {"EnableMixSizePrint", "Yes"},
                                                   {"2Staple", "P_T_L_R"}}), 2},
      {"none", Plain({{"PunchHoleInMenu", "None"}}), 0},
      {"P_L_L_T portrait", Plain({{"PunchHoleInMenu", "2Holes"}, {"2Staple", "P_L_L_T"}}), 1},
      {"P_L_L_T landscape", Plain({{"PunchHoleInMenu", "2Holes"}, {"2Staple", "P_L_L_T"}}, true), 2},
      {"P_T_L_R landscape", Plain({{"PunchHoleInMenu", "2Holes"}, {"2Staple", "P_T_L_R"}}, true), 3},
      {"P_B_L_L portrait", Plain({{"PunchHoleInMenu", "2Holes"}, {"2Staple", "P_B_L_L"}}), 4},
      {"P_B_L_L landscape", Plain({{"PunchHoleInMenu", "2Holes"}, {"2Staple", "P_B_L_L"}}, true), 1},
      {"other edge portrait", Plain({{"PunchHoleInMenu", "3Holes"}, {"2Staple", "P_R_L_B"}}), 3},
      {"other edge landscape", Plain({{"PunchHoleInMenu", "3Holes"}}, true), 4},
  };
  for (const auto& c : cases) {
    FakeManager mgr;
    mgr.values = c.settings;
    EXPECT_EQ(GetPunchPositionCode(&mgr), c.expected) << c.name;
  }
}

TEST(FoldingCode, MapsTheFoldingTypeAndLetsTheHalfSheetZFoldWin) {
  // ZFoldHalfSheet On wins over the folding type, so it gives 1 over Off and over a tri-fold
  // alike, and 6 when mixed sizes are True. The rows without EnableMixSizePrint give 1, so here,
  // unlike for stapling, a missing setting is not taken for mixed sizes.
  const CodeCase cases[] = {
      {"off", {{"FoldingType", "Off"}}, 0},
      {"unreadable", {}, 0},
      {"unknown type", {{"FoldingType", "Gate"}}, 0},
      {"bi-fold single inside", {{"FoldingType", "BiFoldSingleInside"}}, 4},
      {"bi-fold single outside", {{"FoldingType", "BiFoldSingleOutside"}}, 4},
      {"bi-fold multiple", {{"FoldingType", "BiFoldMutiple"}}, 5},
      {"bi-fold and staple", {{"FoldingType", "BiFoldAndStapleMultiple"}}, 5},
      {"C tri-fold", {{"FoldingType", "CTriFoldSingleOutside"}}, 3},
      {"Z tri-fold", {{"FoldingType", "ZTriFoldSingleInside"}}, 2},
      {"half-sheet Z-fold over Off", {{"FoldingType", "Off"}, {"ZFoldHalfSheet", "On"}}, 1},
      {"half-sheet Z-fold over a tri-fold", {{"FoldingType", "CTriFoldSingleInside"}, {"ZFoldHalfSheet", "On"}}, 1},
      {"half-sheet Z-fold, mixed sizes", {{"ZFoldHalfSheet", "On"}, {"EnableMixSizePrint", "True"}}, 6},
      {"half-sheet off", {{"FoldingType", "ZTriFoldSingleOutside"}, {"ZFoldHalfSheet", "Off"}}, 2},
  };
  for (const auto& c : cases) {
    FakeManager mgr;
    mgr.values = c.settings;
    EXPECT_EQ(GetFoldingCode(&mgr), c.expected) << c.name;
  }
}

TEST(MapTrayNumber, SkipsTheTrayNumbersTheCompositionLacks) {
  struct Case {
    const char* composition;  // null: unreadable
    DWORD position;
    DWORD expected;
  };
  // 4TrayHC leaves out the numbers 3 and 4, so position 3 becomes 5; 3Tray leaves out 5, so
  // position 4 stays 4 and 5 becomes 6. Two positions can share a number, as 4 and 5 of 4TrayHC
  // both give 6. Position 0 becomes 1 for both compositions, but an unreadable one passes the
  // position through, so there 0 stays 0.
  const Case cases[] = {
      {"4TrayHC", 0, 1}, {"4TrayHC", 1, 1}, {"4TrayHC", 2, 2}, {"4TrayHC", 3, 5}, {"4TrayHC", 4, 6},
      {"4TrayHC", 5, 6}, {"4TrayHC", 6, 7}, {"3Tray", 0, 1},   {"3Tray", 4, 4},   {"3Tray", 5, 6},
      {"3Tray", 6, 7},   {"", 2, 2},        {nullptr, 0, 0},   {nullptr, 6, 6},
  };
  for (const auto& c : cases) {
    FakeManager mgr;
    if (c.composition != nullptr) mgr.values["TrayComposition"] = c.composition;
    CDataMgr data;
    data.SetDeviceModelMgr(&mgr);
    EXPECT_EQ(MapTrayNumber(&data, c.position), c.expected)
        << (c.composition ? c.composition : "(unreadable)") << " position " << c.position;
  }
  // Without a data manager the position comes back unchanged, as with an unreadable composition.
  EXPECT_EQ(MapTrayNumber(nullptr, 3), 3u);
}

}  // namespace
}  // namespace Kzpf
