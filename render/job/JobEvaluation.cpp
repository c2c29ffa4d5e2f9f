#include "JobEvaluation.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "DeviceParams.h"
#include "PdevJob.h"
#include "Support.h"

namespace kzr {
namespace {

namespace f = Kzpf::ddm;

std::string Option(RendererContext* c, const char* feature) {
  char buffer[256] = {};
  return Kzpf::PdevGetFeatureValue(c->pdev, feature, sizeof(buffer), buffer) ? std::string(buffer) : std::string();
}
bool Capability(RendererContext* c, const char* keyword) {
  char buffer[32] = {};
  return Kzpf::PdevGetDeviceValue(c->pdev, keyword, sizeof(buffer), buffer) && std::strcmp(buffer, "True") == 0;
}
bool HasText(RendererContext* c, Kzpf::DdmField<Kzpf::DdmText> field) {
  uint8_t value[8] = {};
  uint16_t type = kParamText;
  uint32_t width = 8;
  if (GetDeviceParam(field.id, c, &type, &width, value) != kParamOk) return false;
  const WCHAR* text = nullptr;
  std::memcpy(&text, value, sizeof(text));
  return text != nullptr && text[0] != 0;
}

}  // namespace

int EvaluateJobRecord(RendererContext* c, uint32_t version, EvaluatedJob* j) {
  if (c == nullptr || j == nullptr) return -1;
  if (version < 0x02000000 || version > 0x02010000) return -1;
  j->streamVersion = version;
  const uint64_t colour = ReadParam(c, f::OutputColor), automatic = ReadParam(c, f::AutomaticColour);
  if (colour == 0 || (colour >= 4 && colour <= 9)) j->colourMode = 0;
  else if (colour == 1) j->colourMode = 1;
  else if (colour == 2) j->colourMode = 2;
  else if (colour == 3) j->colourMode = automatic == 0 ? 2 : 0;
  else return -1;
  j->automaticColour = automatic != 0;
  const uint64_t duplex = ReadParam(c, f::Duplex);
  if (duplex == 1) j->duplex = 1;
  else if (duplex == 2 || duplex == 3) j->duplex = 2;
  else return -1;
  // Settings that carry no N-up (the value 0) print one page per side.
  uint64_t nup = ReadParam(c, f::MultipleUp);
  if (nup == 0) nup = 1;
  if (nup != 1 && nup != 2 && nup != 4 && nup != 8 && nup != 9 && nup != 16 && nup != 32) return -1;
  j->nup = static_cast<uint16_t>(nup);
  j->ignoreEndPageWithoutStart = ReadParam(c, f::IgnoreEndPageWithoutStart) != 0;
  const uint64_t layout = ReadParam(c, f::PageLayout);
  j->poster = layout == 1;
  if (j->poster) {
    // Columns in the high byte, rows in the low one. One column of two rows
    // lies across two upright sheets (the page turned on them); the longer
    // strips stand one sheet above the other.
    const uint64_t tiles = ReadParam(c, f::PosterTiles);
    if (tiles == 0x0202 || tiles == 0x0303 || tiles == 0x0404) {
      j->posterAcross = j->posterDown = static_cast<uint16_t>(tiles & 0xFF);
    } else if (tiles == 0x0102) {
      j->posterAcross = 2, j->posterDown = 1;
    } else if (tiles == 0x0103 || tiles == 0x0104) {
      j->posterAcross = 1, j->posterDown = static_cast<uint16_t>(tiles & 0xFF);
    } else {
      return -1;
    }
    j->posterOption = ReadParam(c, f::PosterOption) != 0;
  }
  if (layout > 2) return -1;
  j->booklet = layout == 2;
  if (j->booklet) {
    const uint64_t kind = ReadParam(c, f::BookletKind);
    if (kind > 2) return -1;
    j->bookletKind = static_cast<uint32_t>(kind);
    if (kind == 1) j->bookletSubset = static_cast<uint16_t>(ReadParam(c, f::BookletSubsetOfKind1));
    if (kind == 2) j->bookletSubset = static_cast<uint16_t>(ReadParam(c, f::BookletSubsetOfKind2));
  }
  j->comboBookletFinishing =
      j->booklet && j->bookletKind == 1 && Capability(c, "*CapSupport_XJCL_BKTP:") &&
      (Capability(c, "*CapSupport_COMBO_BKLT_FINISHING:") ? ReadParamChecked(c, f::ComboBookletFinishing) == 2
                                                           : ReadParam(c, f::BookletFinishing) != 0);
  // Stamps.
  if (HasText(c, f::StampName) && (HasText(c, f::StampText) || HasText(c, f::StampExtraText))) {
    if (ReadParam(c, f::StampAtHeader) == 0) j->footerStamping = 1;
    else j->headerStamping = 1;
    j->firstPageOnly = static_cast<uint32_t>(ReadParam(c, f::StampFirstPageOnly));
    j->stampValue = static_cast<uint32_t>(ReadParam(c, f::StampValue));
  }
  j->paperChangeDetection = ReadParam(c, f::OutputPaperSize) == 0x010B;
  j->sourceRecheck = 1;
  if (j->nup > 1 || j->booklet) j->paperChangeDetection = j->sourceRecheck = 0;
  j->sideRequest[0] = ReadParam(c, f::FrontSideRequest) == 1;
  j->sideRequest[1] = ReadParam(c, f::BackSideRequest) == 1;
  j->formCreation = ReadParam(c, f::FormCreation) == 1;
  j->formOverlay = ReadParam(c, f::FormOverlay) == 1 && HasText(c, f::FormOverlayName);
  j->firstSheetMode = 0;
  if (Capability(c, "*CapSupport_INTERPOSER_BY_PDL:") && ReadParamChecked(c, f::FirstSheet) == 1) {
    const uint64_t mode = ReadParamChecked(c, f::FirstSheetMode);
    if (mode == 0) j->firstSheetMode = 2;
    else if (mode == 1) j->firstSheetMode = 1;
    else if (mode == 3) j->firstSheetMode = 3;
    else return -1;
  }
  static constexpr Kzpf::DdmField<uint8_t> kItemShown[6] = {f::ItemShown1, f::ItemShown2, f::ItemShown3,
                                                             f::ItemShown4, f::ItemShown5, f::ItemShown6};
  static constexpr Kzpf::DdmField<uint16_t> kItemPosition[6] = {f::ItemPosition1, f::ItemPosition2,
                                                                f::ItemPosition3, f::ItemPosition4,
                                                                f::ItemPosition5, f::ItemPosition6};
  for (int i = 0; i < 6; ++i) {
    j->itemPositions[i] = -1;
    if (ReadParamChecked(c, kItemShown[i]) == 1) {
      j->itemPositions[i] = static_cast<int16_t>(ReadParam(c, kItemPosition[i]));
      j->itemsRequested = 1;
    }
  }
  j->bookletHeaderFooterSwitch = j->itemsRequested && ReadParamChecked(c, f::PageLayout) == 2 &&
                                 ReadParamChecked(c, f::MultipleUp) == 1 &&
                                 Capability(c, "*CapSupport_SWITCH_BOOKLET_HEADERFOOTER:");
  j->stapleCode = static_cast<uint16_t>(ReadParamChecked(c, f::StapleEdge));
  j->mixedSizeCode = static_cast<uint16_t>(ReadParamChecked(c, f::PunchEdge));
  // A copy count the application set (SETCOPYCOUNT) stands before the setting.
  j->copies = c->copies != 0 ? c->copies : static_cast<uint16_t>(ReadParamChecked(c, f::Copies));
  j->collate = ReadParamChecked(c, f::Collate) == 1;
  j->rendererCollates = j->copies != 1 && j->collate && CheckDeviceFlagPair(c->pdev, c, c->pdev) == 2;
  // A read that fails is no reverse order.
  const uint64_t reverse = ReadParamChecked(c, f::PageOrder);
  j->reverseOrder = reverse != kParamError && reverse != 0 ? 1 : 0;
  j->manualDuplex = j->duplex == 2 && Option(c, "pfsst_ManualDuplex") == "True" && ReadParam(c, f::ManualDuplex) != 0;
  // While the job data's second trust-marking part is at hand, trust
  // marking counts as 1 for this evaluation.
  const uint64_t marking = c->trustMarkingData[1].data != nullptr ? 1 : ReadParamChecked(c, f::TrustMarking);
  j->trustMarking = marking != 0 && marking != kParamError && c->jobSettings.trustMarking;
  j->headerAtEnd = j->comboBookletFinishing || j->trustMarking;
  j->storePages = j->rendererCollates || j->reverseOrder || j->manualDuplex || j->trustMarking;
  j->firstSheetSource = static_cast<uint16_t>(ReadParamChecked(c, f::FirstSheetSource));
  // The job type of the job data.
  char type[256] = {};
  const bool typed = c->pdev != nullptr && Kzpf::PdevGetJobType(type, c->pdev->GetDocumentInfo());
  static constexpr const char* kTypes[] = {"SecurePrint", "SamplePrint", "SaveToMailBox", "PrivateMailBox",
                                           "PublicMailBox", "Fax", "DelayedPrint"};
  j->jobType = 0;
  for (uint32_t i = 0; typed && i < 7; ++i)
    if (std::strcmp(type, kTypes[i]) == 0) j->jobType = i + 1;
  const std::string emphasis = Option(c, "UniversalEmphasisPrint");
  j->emphasisMode = emphasis == "ShadeRedTextLight" ? 1 : emphasis == "ShadeRedTextDark" ? 2 : emphasis == "UnderlineRedText" ? 3 : 0;
  j->trimImages = ReadParamChecked(c, f::TrimImages) != 0 && ReadParamChecked(c, f::TrimImages) != kParamError;
  j->dualColourOn = Option(c, "DualColorPrint") == "On";
  j->dualColour = 0;
  if (j->dualColourOn) {
    static constexpr const char* kDual[] = {"DualColorRed", "DualColorBlue", "DualColorGreen", "DualColorCyan",
                                            "DualColorMagenta", "DualColorYellow"};
    const std::string output = Option(c, "OutputColor");
    for (uint32_t i = 0; i < 6; ++i)
      if (output == kDual[i]) j->dualColour = i + 1;
  }
  j->dualColourSaturation = j->dualColourOn && Option(c, "DualColorMode") == "Saturation";
  const std::string method = Option(c, "TransparentProcessMethod");
  if (method == "Type1") j->transparencyMethod = 1;
  else if (method == "Type2") j->transparencyMethod = 3;
  else if (method == "Type3") j->transparencyMethod = 2;
  else if (method == "Type4") j->transparencyMethod = 0;
  const std::string staple = Option(c, "StapleInMenu"), punch = Option(c, "PunchHoleInMenu");
  j->stapleOn = !staple.empty() && staple != "Off";
  j->punchOn = !punch.empty() && punch != "None";
  // The job-info comment.
  j->jobInfoComment = Option(c, "pfsst_PJLJobInfoCommentExtention") == "On";
  if (j->jobInfoComment) {
    const std::string mix = Option(c, "MixPageSize_RM");
    const bool large = mix == "A3" || mix == "B4" || mix == "Tabloid" || mix == "8KAI" || mix == "8KAI_GCO";
    const bool second = Option(c, "pfsst_MixSizeSettingPattern") == "Second" && Option(c, "FitToOrientation") == "On";
    const bool portrait = Option(c, "Orientation") == "Portrait";
    uint16_t code = j->stapleCode;
    if (code == 0x0306) {
      const std::string up = Option(c, "MultipleUp");
      const bool swap = up == "2Up" || up == "6Up" || up == "8Up" || up == "32Up";
      code = (portrait != swap) ? 0x0103 : 0x0203;
    } else if (code == 0x0606 || code == 0x0707) {
      if (second) {
        const bool pattern1 = Option(c, "BindPosition") == "Pattern1";
        if (staple == "Staple1") code = pattern1 ? (large ? 0x0103 : 0x0104) : (large ? 0x0203 : 0x0103);
        else code = large ? 0x0303 : 0x0101;
      } else if (staple == "Staple1") {
        code = portrait ? 0x0103 : 0x0203;
      } else if (staple == "Staple2") {
        code = large ? 0x0303 : (portrait ? 0x0101 : 0x0202);
      } else if (staple == "Staple4") {
        code = large ? 0x0B0B : (portrait ? 0x0909 : 0x0A0A);
      }
    }
    j->jobInfoStapleCode = code;
    uint16_t mixed = j->mixedSizeCode;
    if (mixed == 0x0606) mixed = large ? 0x0303 : (second ? 0x0101 : (portrait ? 0x0101 : 0x0202));
    j->jobInfoMixedSizeCode = mixed;
    const uint64_t pattern = ReadParamChecked(c, f::MixSizePattern);
    j->jobInfoSizePattern = pattern == 0 ? 1 : (second ? 3 : 2);
  }
  return 0;
}

int EvaluateLayoutRecord(RendererContext* c, const EvaluatedJob& j, EvaluatedLayout* l) {
  if (c == nullptr || l == nullptr) return -1;
  const uint64_t turn = ReadParamChecked(c, f::Turn180);
  if (turn > 3) return -1;
  l->turn180 = static_cast<uint8_t>(turn);
  const uint64_t duplex = ReadParam(c, f::Duplex);
  if (duplex == 1) l->duplexBinding = 0;
  else if (duplex == 2) l->duplexBinding = 2;
  else if (duplex == 3) l->duplexBinding = 1;
  else return -1;
  if (j.poster || j.booklet || j.jobType == 3) l->duplexBinding = 0;
  const uint64_t edge = ReadParam(c, f::ImageShiftEdge);
  static constexpr int kEdges[9] = {0, 1, 2, 1, 4, 3, 3, 2, 4};
  if (edge > 8) return -1;
  l->shiftEdge = static_cast<uint32_t>(kEdges[edge]);
  if (j.poster || j.booklet || (Capability(c, "*CapSupport_CONST_BOXPRINT:") && j.jobType == 3)) l->shiftEdge = 0;
  l->shiftAcross = l->shiftEdge ? static_cast<int16_t>(ReadParam(c, f::ImageShiftAcross)) : 0;
  l->shiftDown = l->shiftEdge ? static_cast<int16_t>(ReadParam(c, f::ImageShiftDown)) : 0;
  l->zoomOn = static_cast<uint32_t>(ReadParam(c, f::Zoom));
  l->zoomPercent = l->zoomOn ? static_cast<uint16_t>(ReadParam(c, f::ZoomPercent)) : 100;
  if (l->zoomPercent < 25 || l->zoomPercent > 400) return -1;
  l->scaleAcross = l->scaleDown = 10000;
  l->shiftKeepsOppositeEdge = static_cast<uint32_t>(ReadParam(c, f::ShiftKeepsOppositeEdge));
  const uint64_t order = ReadParam(c, f::NupOrder);
  if (order > 6) return -1;
  l->nupOrder = static_cast<uint32_t>(order);
  l->nup = j.nup;
  l->nupRotates = j.nup == 2 || j.nup == 8 || j.nup == 32;
  switch (j.nup) {
    case 2: l->gridAcross = 1, l->gridDown = 2; break;
    case 4: l->gridAcross = 2, l->gridDown = 2; break;
    case 8: l->gridAcross = 2, l->gridDown = 4; break;
    case 9: l->gridAcross = 3, l->gridDown = 3; break;
    case 16: l->gridAcross = 4, l->gridDown = 4; break;
    case 32: l->gridAcross = 4, l->gridDown = 8; break;
    default: l->gridAcross = l->gridDown = 1; break;
  }
  uint64_t orientation = ReadParam(c, f::NupOrientation);
  if (orientation == 0) orientation = ReadParam(c, f::Orientation);
  if (orientation != 1 && orientation != 2) return -1;
  l->landscape = orientation == 2;
  l->sheetRotated = l->landscape != l->nupRotates;
  const int16_t resolution = GetParamShort(c, f::Resolution.id);
  l->resolutionAcross = l->resolutionDown = static_cast<uint16_t>(resolution > 0 ? resolution : 600);
  l->bookletNup = j.booklet && j.nup > 1;
  if (j.booklet) {
    l->creepOn = static_cast<uint32_t>(ReadParam(c, f::Creep));
    l->value050B = static_cast<uint32_t>(ReadParam(c, f::CenterMargin));
    l->creepMarginOn = static_cast<uint32_t>(ReadParam(c, f::CreepMarginOn));
    if (l->value050B != 0) l->value0144 = static_cast<uint16_t>(ReadParam(c, f::CenterMarginWidth));
    const uint64_t binding = ReadParam(c, f::BookletBinding);
    if (binding > 1) return -1;
    l->bookletBinding = binding == 0 ? 1 : 2;
  }
  const uint64_t alignment = ReadParamChecked(c, f::Alignment);
  l->alignment = alignment >= 1 && alignment <= 4 ? static_cast<uint32_t>(alignment) : 0;
  l->marginExtent[0] = ReadParamChecked(c, f::MarginExtent) == 1 ? 1 : 0;
  l->marginExtent[1] = 0;
  const uint64_t extra = ReadParamChecked(c, f::ExtraShift);
  l->extraShift = extra == 1 || extra == 2 ? static_cast<uint32_t>(extra) : 0;
  if (l->extraShift == 1) {
    l->extraAcross = static_cast<int16_t>(ReadParam(c, f::ExtraShiftAcross));
    l->extraDown = static_cast<int16_t>(ReadParam(c, f::ExtraShiftDown));
  }
  // Overrides: poster, N-up, zoom.
  if (j.poster) {
    l->nupOrder = 0, l->nup = 1, l->nupRotates = 0, l->alignment = 0;
    l->sheetRotated = l->landscape;
    if (j.posterAcross < 1 || j.posterAcross > 4 || j.posterDown < 1 || j.posterDown > 4) return -1;
    l->tilesAcross = j.posterAcross, l->tilesDown = j.posterDown;
  } else {
    l->tilesAcross = l->tilesDown = 1;
  }
  if (l->nup != 1) l->zoomOn = 0, l->zoomPercent = 100, l->scaleAcross = l->scaleDown = 10000;
  if (l->zoomOn) l->shiftKeepsOppositeEdge = 0;
  if (j.booklet && l->creepOn) {
    // The creep of the paper in use, kept inside the range the description allows.
    const char* range = "NormalPaperCreepSize";
    switch (ReadParam(c, f::CreepSource)) {
      case 0: l->creepSize = static_cast<uint16_t>(ReadParam(c, f::NormalPaperCreep)); break;
      case 1:
        l->creepSize = static_cast<uint16_t>(ReadParam(c, f::ThickPaperCreep));
        range = "ThickPaperCreepSize";
        break;
      case 2:
        l->creepSize = static_cast<uint16_t>(ReadParam(c, f::CreepSize));
        range = "CreepSize";
        break;
      default: l->creepSize = 0; break;
    }
    int low = 0, high = 0;
    if (GetFeatureRange(c->pdev, range, &low, &high))
      l->creepSize = static_cast<uint16_t>(std::clamp(static_cast<int>(l->creepSize), low, std::max(low, high)));
    if (l->creepMarginOn) {
      l->creepMargin = static_cast<uint16_t>(ReadParam(c, f::CreepMargin));
      if (GetFeatureRange(c->pdev, "CreepMarginSize", &low, &high) && (l->creepMargin < low || l->creepMargin > high))
        return -1;
    }
  }
  return 0;
}

int ComputePageRotationCode(const EvaluatedJob& j, const EvaluatedLayout& l, int32_t* code, bool atStart) {
  if (code == nullptr) return -1;
  const uint32_t r = l.bookletNup ? l.sheetRotated : l.paperOrientation;
  if (j.booklet) {
    if (!atStart) return 0;
    if (l.bookletBinding == 1) *code = r == 0 ? 3 : (r == 1 ? 2 : 0);
    else if (l.bookletBinding == 2) *code = r == 1 ? 1 : (r == 0 ? 4 : 0);
    else *code = 0;
    return 0;
  }
  uint32_t rotation = 0;
  if (l.nup < 2) {
    if (j.poster && l.tilesAcross == 2 && l.tilesDown == 1) {
      *code = l.paperOrientation == 0 ? 3 : (l.paperOrientation == 1 ? 1 : 0);
      return 0;
    }
    rotation = l.paperOrientation;
  } else {
    if (!atStart) return 0;
    rotation = l.sheetRotated;
  }
  *code = rotation == 0 ? 1 : (rotation == 1 ? 3 : 0);
  return 0;
}

}  // namespace kzr
