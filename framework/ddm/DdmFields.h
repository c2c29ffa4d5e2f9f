// The device-data fields other components read by name: each one an
// internal id of the translation table (DdmIds.cpp, which checks at compile
// time that every field below is translated and that no id is named twice)
// with the type its readers take it in. The renderer reads its device
// parameters through these names, never through bare numbers.
#pragma once

#include <cstdint>

#include <windows.h>

namespace Kzpf {

// The type of a field read as UTF-16 text.
struct DdmText {};

// A field read as T: uint8_t, uint16_t or uint32_t for a number taken in 1,
// 2 or 4 bytes, DdmText for a text.
template <typename T>
struct DdmField {
  // This is the only data member. T is a tag that takes no storage, so DdmField<uint8_t> and
  // DdmField<uint16_t> hold the same thing and differ only at compile time. A reader written as a
  // template can deduce T from its argument, so the width need not be stated again, and perhaps
  // differently, at each call. Copies, for instance, carries 0x000C with uint16_t, and Turn180
  // carries 0x01B5 with uint8_t. The number belongs to the internal numbering; an external id from
  // a field block must be translated before it can be compared with it. 0 means "no field" in both
  // numberings, so it cannot serve here.
  WORD id;
};

// name, internal id, the type the field is read as.
#define KZ_DDM_FIELDS(X)                                                                 \
  X(DmFields, 0x0006, uint32_t)                                                          \
  X(Orientation, 0x0007, uint16_t)                                                       \
  X(Copies, 0x000C, uint16_t)                                                            \
  X(Duplex, 0x0010, uint16_t)                                                            \
  X(Collate, 0x0012, uint16_t)                                                           \
  X(Resolution, 0x0014, uint16_t)                                                        \
  X(OutputPaperSize, 0x0106, uint16_t)                                                   \
  X(ZoomPercent, 0x0107, uint16_t)                                                       \
  X(NupOrder, 0x0108, uint16_t)                                                          \
  X(ImageShiftEdge, 0x010B, uint16_t)                                                    \
  X(ImageShiftAcross, 0x010C, uint16_t)                                                  \
  X(ImageShiftDown, 0x010D, uint16_t)                                                    \
  X(OutputColor, 0x010E, uint16_t)                                                       \
  X(ImageQuality, 0x010F, uint16_t)                                                      \
  X(ColourMatchingMode, 0x0125, uint16_t)                                                \
  X(NupOrientation, 0x0126, uint16_t)                                                    \
  X(MultipleUp, 0x0127, uint16_t)                                                        \
  X(PosterTiles, 0x0128, uint16_t)                                                       \
  X(StampName, 0x0129, DdmText)                                                          \
  X(StampText, 0x012B, DdmText)                                                          \
  X(PageLayout, 0x0141, uint16_t)                                                        \
  X(BookletBinding, 0x0142, uint16_t)                                                    \
  X(BookletSubsetOfKind2, 0x0143, uint16_t)                                              \
  X(CenterMarginWidth, 0x0144, uint16_t)                                                 \
  X(StapleEdge, 0x0146, uint16_t)                                                        \
  X(FormCreation, 0x0150, uint16_t)                                                      \
  X(FormOverlay, 0x0153, uint16_t)                                                       \
  X(FormOverlayName, 0x0154, DdmText)                                                    \
  X(PunchEdge, 0x0158, uint16_t)                                                         \
  /* counts only at 600 dpi */                                                          \
  X(ResolutionBound, 0x015A, uint16_t)                                                   \
  X(ItemPosition1, 0x015F, uint16_t)                                                     \
  X(ItemPosition2, 0x0160, uint16_t)                                                     \
  X(ItemPosition3, 0x0161, uint16_t)                                                     \
  X(ItemPosition4, 0x0162, uint16_t)                                                     \
  X(ItemPosition5, 0x0163, uint16_t)                                                     \
  X(ItemPosition6, 0x0164, uint16_t)                                                     \
  X(Alignment, 0x017E, uint16_t)                                                         \
  X(MarginExtent, 0x0183, uint16_t)                                                      \
  X(FirstSheet, 0x0194, uint16_t)                                                        \
  X(FirstSheetSource, 0x0197, uint16_t)                                                  \
  X(Turn180, 0x01B5, uint8_t)                                                            \
  X(BookletKind, 0x01BE, uint8_t)                                                        \
  X(ExtraShift, 0x01CB, uint8_t)                                                         \
  X(ExtraShiftAcross, 0x01CC, uint16_t)                                                  \
  X(ExtraShiftDown, 0x01CD, uint16_t)                                                    \
  X(ComboBookletFinishing, 0x01D1, uint8_t)                                              \
  X(CreepSource, 0x01E0, uint8_t)                                                        \
  X(CreepSize, 0x01E1, uint16_t)                                                         \
  X(CreepMargin, 0x01E2, uint16_t)                                                       \
  X(Zoom, 0x0501, uint32_t)                                                              \
  X(ShiftKeepsOppositeEdge, 0x0503, uint32_t)                                            \
  X(PosterOption, 0x0505, uint32_t)                                                      \
  X(StampFirstPageOnly, 0x0506, uint32_t)                                                \
  X(StampValue, 0x0507, uint32_t)                                                        \
  X(StampAtHeader, 0x0508, uint32_t)                                                     \
  X(AutomaticColour, 0x0509, uint32_t)                                                   \
  X(CenterMargin, 0x050B, uint32_t)                                                      \
  X(CreepMarginOn, 0x050C, uint32_t)                                                     \
  X(FrontSideRequest, 0x050D, uint32_t)                                                  \
  X(BackSideRequest, 0x050E, uint32_t)                                                   \
  X(ItemShown1, 0x0510, uint8_t)                                                         \
  X(ItemShown2, 0x0511, uint8_t)                                                         \
  X(ItemShown3, 0x0512, uint8_t)                                                         \
  X(ItemShown4, 0x0513, uint8_t)                                                         \
  X(ItemShown5, 0x0514, uint8_t)                                                         \
  X(ItemShown6, 0x0515, uint8_t)                                                         \
  X(PageOrder, 0x0520, uint32_t)                                                         \
  X(BookletFinishing, 0x0530, uint32_t)                                                  \
  X(MixSizePattern, 0x0532, uint32_t)                                                    \
  X(IgnoreEndPageWithoutStart, 0x0536, uint32_t)                                         \
  X(TrustMarking, 0x053B, uint16_t)                                                      \
  X(FirstSheetMode, 0x053C, uint16_t)                                                    \
  /* with DeviceCollatesB: both on, the printer collates */                             \
  X(DeviceCollatesA, 0x0540, uint32_t)                                                   \
  X(Creep, 0x0553, uint32_t)                                                             \
  X(ManualDuplex, 0x0555, uint32_t)                                                      \
  X(StampExtraText, 0x0741, DdmText)                                                     \
  X(BookletSubsetOfKind1, 0x110C, uint16_t)                                              \
  X(NormalPaperCreep, 0x1112, uint16_t)                                                  \
  X(ThickPaperCreep, 0x1113, uint16_t)                                                   \
  /* a fixed value while form creation is on */                                         \
  X(FormCreationBound, 0x200D, uint32_t)                                                 \
  X(DeviceCollatesB, 0x200E, uint32_t)                                                   \
  /* 10000 (100.00 %) when nothing answers */                                           \
  X(ScaleAcross, 0x723C, uint32_t)                                                       \
  X(ScaleDown, 0x723D, uint32_t)                                                         \
  X(TrimImages, 0x7245, uint32_t)

namespace ddm {
// Turns one row of the list into one constant: X(Copies, 0x000C, uint16_t) becomes inline
// constexpr DdmField<uint16_t> Copies{0x000C}. Being inline, it is one object shared by every file
// that includes the header; being constexpr, its id can stand in compile-time checks. The braces
// refuse narrowing, so an id above 0xFFFF stops the build instead of losing its high bits. A name
// used twice also stops the build here, as a redefinition. An id used twice under two names does
// not, because the two constants are independent; that case is left to the check beside the
// translation table.
#define KZ_DDM_FIELD_CONSTANT(name, id, type) inline constexpr DdmField<type> name{id};
// Expands the whole list, one declaration per row, so the order of the rows does not matter here.
// The constants sit in their own namespace because names as general as Copies, Zoom or Alignment
// could clash inside Kzpf. The helper macro is dropped right after use, while KZ_DDM_FIELDS stays
// defined, so that an including file can apply its own X to the same rows. When a row is added,
// each line but the last must end in a backslash, and a remark inside the list must use the block
// form: a line comment would run on through the backslashes and swallow the rows after it.
KZ_DDM_FIELDS(KZ_DDM_FIELD_CONSTANT)
#undef KZ_DDM_FIELD_CONSTANT
}  // namespace ddm

}  // namespace Kzpf
