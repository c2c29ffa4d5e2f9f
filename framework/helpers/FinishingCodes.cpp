/*
 * Reduces finishing settings to position and folding codes, and tray list positions to tray
 * numbers. The staple and punch functions first read their own menu setting, then get the
 * effective orientation from GetFinishingPositionBase, and use it to choose between the two edges
 * or corners that a position keyword stands for. The order of the tests is the order of
 * precedence, so moving one changes the code returned when several settings apply at once. The
 * last position in each chain has no test of its own and also receives unknown and unreadable
 * texts.
 */
#include "FinishingCodes.h"

#include "DataMgr.h"
#include "DeviceModelMgr.h"

namespace Kzpf {

namespace {

// The text value; empty when it cannot be read. `ok`, when given, tells
// whether it could.
std::string Read(IDeviceModelMgr* manager, const char* feature, bool* ok = nullptr) {
  std::string value;
  const bool read = manager != nullptr && SUCCEEDED(manager->GetValue(std::string(feature), value));
  if (!read) value.clear();
  if (ok != nullptr) *ok = read;
  return value;
}

bool IsPortrait(const std::string& base) { return base == kFinishingPortrait; }

}  // namespace

// Portrait with "2Up" gives Landscape, and Portrait with "4Up" stays Portrait. Any orientation
// other than "Portrait", an empty one included, is handled as landscape, and an unreadable
// "MultipleUp" counts as turning the page.
std::string GetFinishingPositionBase(IDeviceModelMgr* manager) {
  const std::string orientation = Read(manager, "Orientation");
  const std::string nup = Read(manager, "MultipleUp");
  // 2-up, 6-up and the like lay the pages out across the sheet, which turns
  // them; the square layouts keep the orientation.
  const bool turned = nup != "None" && nup != "4Up" && nup != "9Up" && nup != "16Up";
  if (orientation == "Portrait") return turned ? kFinishingLandscape : kFinishingPortrait;
  return turned ? kFinishingPortrait : kFinishingLandscape;
}

WORD GetStaplePositionCode(IDeviceModelMgr* manager) {
  const std::string mix = Read(manager, "EnableMixSizePrint");
  bool stapleRead = false;
  const std::string staple = Read(manager, "StapleInMenu", &stapleRead);
  if (!stapleRead) return kPositionNone;

  const std::string folding = Read(manager, "FoldingType");
  const std::string one = Read(manager, "1Staple");
  const std::string two = Read(manager, "2Staple");
  const bool portrait = IsPortrait(GetFinishingPositionBase(manager));

  // Folding with staples is tested before "Off" and before mixed sizes, so it yields its code
  // whatever the staple menu says.
  if (folding == "BiFoldAndStapleMultiple") return kStapleBiFold;
  // Anything but "False" counts as mixed sizes here, an unreadable setting included. The position
  // keywords are then ignored, and only one staple is told apart from the other choices.
  if (mix != "False") {
    if (staple == "Off") return kPositionNone;
    return staple == "Staple1" ? kStapleOneMixedSizes : kStapleOtherMixedSizes;
  }
  if (staple == "Off") return kPositionNone;

  if (staple == "Staple1") {
    // The keyword names the corner for portrait after "P_" and for landscape after "L_".
    // "P_TL_L_TR" is therefore top left (2) on a portrait page and top right (4) on a landscape
    // one; the first keyword needs no test because both corners agree.
    if (one == "P_TL_L_TL") return kStapleTopLeft;
    if (one == "P_TL_L_TR") return portrait ? kStapleTopLeft : kStapleTopRight;
    if (one == "P_BL_L_TL") return portrait ? kStapleBottomLeft : kStapleTopLeft;
    if (one == "P_TR_L_BR") return portrait ? kStapleTopRight : kStapleBottomRight;
    return portrait ? kStapleBottomRight : kStapleBottomLeft;  // "P_BR_L_BL"
  }

  const bool twoStaples = staple == "Staple2";
  // Same scheme with edges: "P_L_L_T" with "Staple2" gives the left edge (1) in portrait and the
  // top edge (3) in landscape. Other staple counts give 12 and 13.
  if (two == "P_L_L_T") {
    if (twoStaples) return portrait ? kStapleLeftEdge : kStapleTopEdge;
    return portrait ? kStapleMultiLeftEdge : kStapleMultiTopEdge;
  }
  if (two == "P_T_L_R") {
    if (twoStaples) return portrait ? kStapleTopEdge : kStapleRightEdge;
    return portrait ? kStapleMultiTopEdge : kStapleMultiRightEdge;
  }
  if (two == "P_B_L_L") {
    if (twoStaples) return portrait ? kStapleBottomEdge : kStapleLeftEdge;
    return portrait ? kStapleMultiBottomEdge : kStapleMultiLeftEdge;
  }
  // "P_R_L_B"
  if (twoStaples) return portrait ? kStapleRightEdge : kStapleBottomEdge;
  return portrait ? kStapleMultiRightEdge : kStapleMultiBottomEdge;
}

WORD GetPunchPositionCode(IDeviceModelMgr* manager) {
  const std::string mix = Read(manager, "EnableMixSizePrint");
  bool punchRead = false;
  const std::string punch = Read(manager, "PunchHoleInMenu", &punchRead);
  if (!punchRead) return kPositionNone;

  // Punching has no position keyword of its own here: the holes go to the edge that the two-staple
  // setting names.
  const std::string two = Read(manager, "2Staple");
  const bool portrait = IsPortrait(GetFinishingPositionBase(manager));

  // Unlike stapling, punching counts as mixed sizes only for an explicit
  // "True".
  if (mix == "True" && punch != "None") return kPunchMixedSizes;
  if (punch == "None") return kPositionNone;
  if (two == "P_L_L_T") return portrait ? kPunchLeftEdge : kPunchTopEdge;
  if (two == "P_T_L_R") return portrait ? kPunchTopEdge : kPunchRightEdge;
  if (two == "P_B_L_L") return portrait ? kPunchBottomEdge : kPunchLeftEdge;
  return portrait ? kPunchRightEdge : kPunchBottomEdge;  // "P_R_L_B"
}

WORD GetFoldingCode(IDeviceModelMgr* manager) {
  const std::string folding = Read(manager, "FoldingType");
  const std::string halfSheet = Read(manager, "ZFoldHalfSheet");
  const std::string mix = Read(manager, "EnableMixSizePrint");

  // A folding type that matches none of the names below keeps kFoldNone.
  WORD code = kFoldNone;
  if (folding == "BiFoldSingleInside" || folding == "BiFoldSingleOutside") {
    code = kFoldBiFoldSingle;
  } else if (folding == "BiFoldMutiple" || folding == "BiFoldAndStapleMultiple") {
    code = kFoldBiFoldMultiple;
  } else if (folding == "CTriFoldSingleInside" || folding == "CTriFoldSingleOutside") {
    code = kFoldCTriFold;
  } else if (folding == "ZTriFoldSingleInside" || folding == "ZTriFoldSingleOutside") {
    code = kFoldZTriFold;
  }
  // The half-sheet Z-fold is a setting of its own and wins over the folding
  // type.
  if (halfSheet == "On") code = mix == "True" ? kFoldZHalfSheetMixedSizes : kFoldZHalfSheet;
  return code;
}

DWORD MapTrayNumber(IDataMgr* dataMgr, DWORD trayPosition) {
  std::string composition;
  if (dataMgr == nullptr || FAILED(dataMgr->GetValue(std::string("TrayComposition"), composition))) {
    return trayPosition;
  }
  // Position 0 becomes tray 1 for any composition that can be read; when it cannot be read, 0 is
  // returned as it came.
  if (trayPosition == 0) return 1;
  if (composition == "4TrayHC") {
    // The high-capacity unit takes the places of trays 3 and 4: the lists
    // skip tray number 4.
    if (trayPosition <= 2) return trayPosition;
    if (trayPosition <= 4) return trayPosition + 2;
    return trayPosition + 1;
  }
  // Positions 1 to 4 keep their number and 5 becomes 6, so number 5 is not given out in this
  // branch.
  if (trayPosition <= 4) return trayPosition;
  return trayPosition + 1;
}

}  // namespace Kzpf
