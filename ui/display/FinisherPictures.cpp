/*
 * Decision tables that turn the current finishing settings into bitmap ids, with 0 wherever no row
 * fits. Every decision goes through IsFeatureOptionEqual, which reads the setting afresh from the
 * data manager, so nothing is cached and a result holds just for the settings at the time of the
 * call. Picture A tries folding, half-sheet Z-fold, booklet, staples and collation in that order,
 * and the first that applies decides alone, even when its table ends in 0. Picture B looks at the
 * punching, with separate ids when the half-sheet Z-fold is on.
 */
#include "FinisherPictures.h"

#include <initializer_list>
#include <utility>

#include "DataMgr.h"

namespace Kzpf {

namespace finisher_pictures {

using Row = std::pair<const char*, int32_t>;

// The id of the row whose option the feature reads, 0 for none.
int32_t ByValue(IDataMgr& data, const char* feature, std::initializer_list<Row> rows) {
  // Rows are tried in order and the match is exact, so an option missing from the table gives 0
  // rather than a nearest picture.
  for (const Row& row : rows) {
    if (IsFeatureOptionEqual(data, feature, row.first)) return row.second;
  }
  return 0;
}

// Which edge a half-sheet Z-fold binds: the left with mixed sizes fitted to
// the orientation whatever the orientation setting says.
enum class Side { kLeft, kRight, kNone };
Side ZFoldSide(IDataMgr& data, bool mixed) {
  if (mixed || IsFeatureOptionEqual(data, "ZFoldHalfSheetOrientation", "LeftBind")) return Side::kLeft;
  if (IsFeatureOptionEqual(data, "ZFoldHalfSheetOrientation", "RightBind")) return Side::kRight;
  return Side::kNone;
}
// kNone, from an orientation that is neither bind or cannot be read, ends as 0 here.
int32_t BySide(Side side, int32_t left, int32_t right) {
  return side == Side::kLeft ? left : side == Side::kRight ? right : 0;
}

// Handles both fold and staples, since picture A has one bitmap for the two together.
int32_t ZFoldPicture(IDataMgr& data, bool mixed) {
  const Side side = ZFoldSide(data, mixed);
  if (IsFeatureOptionEqual(data, "StapleInMenu", "Off")) {
    // With holes punched and no staples this stays 0, and FinisherPictureB shows the folded sheet
    // with its holes.
    return IsFeatureOptionEqual(data, "PunchHoleInMenu", "None") ? BySide(side, 55252, 55239) : 0;
  }
  if (IsFeatureOptionEqual(data, "StapleInMenu", "Staple1")) {
    // Mixed sizes ignore the staple position: `mixed` implies this setting and forces the left
    // side, giving 55240, while mixed sizes without the fit and with RightBind give 55241.
    if (IsFeatureOptionEqual(data, "EnableMixSizePrint", "True")) return BySide(side, 55240, 55241);
    if (side == Side::kLeft) {
      return ByValue(data, "1Staple", {{"P_TL_L_TL", 55240}, {"P_BL_L_TL", 55240}, {"P_BR_L_BL", 55243}});
    }
    if (side == Side::kRight) {
      return ByValue(data, "1Staple", {{"P_TL_L_TL", 55241}, {"P_TL_L_TR", 55241}, {"P_TR_L_BR", 55242}});
    }
    return 0;
  }
  if (IsFeatureOptionEqual(data, "StapleInMenu", "Staple2")) return BySide(side, 55244, 55245);
  if (IsFeatureOptionEqual(data, "StapleInMenu", "Staple4")) return BySide(side, 55246, 55247);
  return 0;
}

int32_t StaplePicture(IDataMgr& data) {
  if (IsFeatureOptionEqual(data, "StapleInMenu", "Staple1")) {
    return ByValue(data, "1Staple",
                   {{"P_TL_L_TL", 58014}, {"P_TL_L_TR", 55122}, {"P_BL_L_TL", 55120}, {"P_TR_L_BR", 55123},
                    {"P_BR_L_BL", 55121}});
  }
  if (IsFeatureOptionEqual(data, "StapleInMenu", "Staple2")) {
    return ByValue(data, "2Staple", {{"P_L_L_T", 55151}, {"P_T_L_R", 55152}, {"P_B_L_L", 55153}, {"P_R_L_B", 55154}});
  }
  if (IsFeatureOptionEqual(data, "StapleInMenu", "Staple4")) {
    // Four staples take their position from "2Staple" as well; P_T_L_R is 55152 with two staples
    // and 58007 with four.
    return ByValue(data, "2Staple", {{"P_L_L_T", 58005}, {"P_T_L_R", 58007}, {"P_B_L_L", 58004}, {"P_R_L_B", 58006}});
  }
  return 0;
}

bool IsTwoOrThreeHoles(IDataMgr& data) {
  return IsFeatureOptionEqual(data, "HolePunchingSettings", "2_Holes") ||
         IsFeatureOptionEqual(data, "HolePunchingSettings", "3_Holes") ||
         IsFeatureOptionEqual(data, "HolePunchingSettings", "2_3_Holes");
}

int32_t PunchPicture(IDataMgr& data) {
  const bool kz = IsFeatureOptionEqual(data, "pfsst_FeatureSet", "KZ");
  bool twoHoles = false;
  // Outside the "KZ" set, coil punching counts as twoHoles even when the hole setting is "None".
  if (IsTwoOrThreeHoles(data) || (!kz && IsFeatureOptionEqual(data, "HolePunchingSettings", "None") &&
                                  IsFeatureOptionEqual(data, "CoilPunch", "True"))) {
    twoHoles = true;
  } else if (IsFeatureOptionEqual(data, "HolePunchingSettings", "2_4_Holes")) {
    // "2_4_Holes" leaves the choice to the punch menu: a coil punch takes the first table,
    // anything else the second. With "KZ" it is the second throughout, so P_L_L_T gives 55193 even
    // for "CoilPunch".
    twoHoles = !kz && (IsFeatureOptionEqual(data, "PunchHoleInMenu", "CoilPunch") ||
                       IsFeatureOptionEqual(data, "PunchHoleInMenu", "CoilPunchTab"));
  } else {
    return 0;
  }
  if (IsFeatureOptionEqual(data, "PunchHoleInMenu", "None")) return 0;
  if (twoHoles) {
    return ByValue(data, "2Staple", {{"P_L_L_T", 55189}, {"P_T_L_R", 55190}, {"P_B_L_L", 55191}, {"P_R_L_B", 55192}});
  }
  return ByValue(data, "2Staple", {{"P_L_L_T", 55193}, {"P_T_L_R", 55194}, {"P_B_L_L", 55195}, {"P_R_L_B", 55196}});
}

}  // namespace finisher_pictures

using namespace finisher_pictures;

// A failed read makes the negated "Off" tests below true, so an unreadable setting enters its
// branch and, matching no row there, yields 0.
bool IsFeatureOptionEqual(IDataMgr& data, const std::string& feature, const std::string& option) {
  std::string value;
  return SUCCEEDED(data.GetValue(feature, value)) && value == option;
}

bool IsMixedSizeFitToOrientation(IDataMgr& data) {
  return IsFeatureOptionEqual(data, "pfsst_MixSizeSettingPattern", "Second") &&
         IsFeatureOptionEqual(data, "FitToOrientation", "On") && IsFeatureOptionEqual(data, "EnableMixSizePrint", "True");
}

int32_t FinisherPictureA(IDataMgr& data) {
  const bool mixed = IsMixedSizeFitToOrientation(data);
  // Any value but "Off" ends the search here, so an unlisted fold hides staples and collation too.
  if (!IsFeatureOptionEqual(data, "FoldingType", "Off")) {
    return ByValue(data, "FoldingType",
                   {{"BiFoldSingleInside", 55678}, {"BiFoldSingleOutside", 55679}, {"BiFoldMutiple", 55680},
                    {"BiFoldAndStapleMultiple", 55681}, {"CTriFoldSingleInside", 55682},
                    {"CTriFoldSingleOutside", 55683}, {"ZTriFoldSingleInside", 55684},
                    {"ZTriFoldSingleOutside", 55685}});
  }
  if (IsFeatureOptionEqual(data, "ZFoldHalfSheet", "On")) return ZFoldPicture(data, mixed);
  if (!IsFeatureOptionEqual(data, "BookletFinishing", "Off")) {
    return ByValue(data, "BookletFinishing", {{"Fold", 55680}, {"FoldAndStaple", 55681}});
  }
  if (!IsFeatureOptionEqual(data, "StapleInMenu", "Off")) return StaplePicture(data);
  // Collation is the last resort, shown when nothing is folded, stapled or punched.
  if (IsFeatureOptionEqual(data, "PunchHoleInMenu", "None")) {
    return ByValue(data, "Collate", {{"On", 10022}, {"Off", 10023}});
  }
  return 0;
}

int32_t FinisherPictureB(IDataMgr& data) {
  const bool mixed = IsMixedSizeFitToOrientation(data);
  // The Z-fold branch never reaches PunchPicture: its ids depend on the bind side, not on the
  // "2Staple" position. Two or three holes bound left give 55248, "2_4_Holes" 55250.
  if (IsFeatureOptionEqual(data, "ZFoldHalfSheet", "On")) {
    if (IsFeatureOptionEqual(data, "PunchHoleInMenu", "None")) return 0;
    const Side side = ZFoldSide(data, mixed);
    if (IsTwoOrThreeHoles(data)) return BySide(side, 55248, 55249);
    if (IsFeatureOptionEqual(data, "HolePunchingSettings", "2_4_Holes")) return BySide(side, 55250, 55251);
    return 0;
  }
  if (IsFeatureOptionEqual(data, "PunchHoleInMenu", "None")) return 0;
  return PunchPicture(data);
}

}  // namespace Kzpf
