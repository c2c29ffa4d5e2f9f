// Finishing position codes: the stapling, hole-punching and folding settings
// reduced to small numbers that name where on the sheet the finishing goes,
// the effective orientation those positions are measured against, and the
// tray number that per-tray feature keywords ("PaperDirection_Tray" + n)
// carry. The output-tray checks of the constraint engine and the finishing
// preview keep the codes in their own records and pick messages and pictures
// by them.
//
// Nothing is kept between calls: every call reads the feature values anew.
// A value that cannot be read counts as an empty text, which equals no
// keyword below (a null manager reads nothing); the exceptions are stated
// with the function.
#pragma once

#include <string>

#include <windows.h>

namespace Kzpf {

class IDataMgr;
class IDeviceModelMgr;

// Effective orientations.
inline constexpr const char* kFinishingPortrait = "Portrait";
inline constexpr const char* kFinishingLandscape = "Landscape";

// Sheet positions shared by the staple and punch codes.
inline constexpr WORD kPositionNone = 0;
inline constexpr WORD kStapleLeftEdge = 1;
inline constexpr WORD kStapleTopLeft = 2;
inline constexpr WORD kStapleTopEdge = 3;
inline constexpr WORD kStapleTopRight = 4;
inline constexpr WORD kStapleRightEdge = 5;
inline constexpr WORD kStapleBottomRight = 6;
inline constexpr WORD kStapleBottomEdge = 7;
inline constexpr WORD kStapleBottomLeft = 8;
inline constexpr WORD kStapleOneMixedSizes = 9;
inline constexpr WORD kStapleOtherMixedSizes = 10;
inline constexpr WORD kStapleBiFold = 11;
// Stapling other than one or two staples ("Staple4", ...), by edge.
inline constexpr WORD kStapleMultiLeftEdge = 12;
inline constexpr WORD kStapleMultiTopEdge = 13;
inline constexpr WORD kStapleMultiRightEdge = 14;
inline constexpr WORD kStapleMultiBottomEdge = 15;

inline constexpr WORD kPunchLeftEdge = 1;
inline constexpr WORD kPunchTopEdge = 2;
inline constexpr WORD kPunchRightEdge = 3;
inline constexpr WORD kPunchBottomEdge = 4;
inline constexpr WORD kPunchMixedSizes = 5;

inline constexpr WORD kFoldNone = 0;
inline constexpr WORD kFoldZHalfSheet = 1;
inline constexpr WORD kFoldZTriFold = 2;
inline constexpr WORD kFoldCTriFold = 3;
inline constexpr WORD kFoldBiFoldSingle = 4;
inline constexpr WORD kFoldBiFoldMultiple = 5;
inline constexpr WORD kFoldZHalfSheetMixedSizes = 6;

// "Portrait" or "Landscape": the orientation ("Orientation") turned once more
// when the N-up setting ("MultipleUp") turns the page (anything but "None",
// "4Up", "9Up" and "16Up").
std::string GetFinishingPositionBase(IDeviceModelMgr* manager);

// The staple code of the current settings; 0 when "StapleInMenu" cannot be
// read.
WORD GetStaplePositionCode(IDeviceModelMgr* manager);

// The punch code of the current settings; 0 when "PunchHoleInMenu" cannot be
// read.
WORD GetPunchPositionCode(IDeviceModelMgr* manager);

// The folding code of the current settings.
WORD GetFoldingCode(IDeviceModelMgr* manager);

// The tray number of the per-tray keywords for a position of a tray list, by
// "TrayComposition"; the position itself when that cannot be read.
DWORD MapTrayNumber(IDataMgr* dataMgr, DWORD trayPosition);

}  // namespace Kzpf
